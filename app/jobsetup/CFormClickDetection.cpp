/*
 * Moves click-log settings between the tab's widgets and a job's record. Loading fills the
 * widgets, writes the checked folder back and opens the gate m_isJobLoaded; from then on the edit
 * handlers only raise m_isModified, and the values stay in the widgets until applyToJob writes
 * them all through writeToJob. A browsed folder is the exception and goes to the job at once. Job
 * writes go through the setup model's editJob.
 */
#include "CFormClickDetection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include <limits>

#include "SetupTabFields.h"
#include "app/common/GuiFunctions.h"
#include "app/jobsetup/CModelJobSetup.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "ui_cformclickdetection.h"

using namespace SetupTabFields;

namespace {

// Only marked for translation here; tr() looks it up when shown, so the context string must stay
// equal to the class name.
const char *const kNoJob = QT_TRANSLATE_NOOP(
    "CFormClickDetection",
    "Please, setup new job. Current job is unavailable or you haven't added any devices.");

} // namespace

CFormClickDetection::CFormClickDetection(QWidget *parent, std::shared_ptr<TarnJobController> jobController)
    : QWidget(parent)
    , ui(new Ui_CFormClickDetection)
    , m_jobController(std::move(jobController))
    , m_setup(std::make_unique<CModelJobSetup>(m_jobController))
{
    ui->setupUi(this);
    // Runs before the connections exist, so a value moved by setting the record range triggers no
    // handler.
    initUi();
    setConnections();
}

// Defined here because m_setup is a unique_ptr to a class the header only forward-declares, and
// deleting it needs the full type.
CFormClickDetection::~CFormClickDetection()
{
    delete ui;
}

void CFormClickDetection::initUi()
{
    // The format and index widgets are neither filled from the job nor written to it by this
    // class.
    ui->cmbClickLogFormat_2->setEnabled(false);
    ui->lbClickLogNextIndex_2->hide();
    ui->spbClickLogNextIndex_2->hide();
    // The job keeps the record count in 16 bits: a larger count must not wrap to a small one.
    ui->spbClickLogNumsRecords_2->setRange(60, std::numeric_limits<uint16_t>::max());
}

void CFormClickDetection::setConnections()
{
    connect(ui->chbClickLog_2, &QCheckBox::toggled, this, &CFormClickDetection::usingEdited);
    connect(ui->btnClickLogBrowse_2, &QToolButton::clicked, this, [this] {
        const QString dir = browseFolder();
        if (m_isJobLoaded && !dir.isEmpty() && m_setup->editJob(m_setup->targetJob(), [&dir](TarnJob &job) {
                job.clickDetectSettings().setClickOutputDir(dir);
            }))
            m_isModified = true;
    });
    // editingFinished comes on Return or loss of focus, not on each keystroke, and setText never
    // emits it.
    for (QLineEdit *edit : {ui->lneClickLogDir_2, ui->lneClickLogPrefix_2, ui->lneClickLogComment_2})
        connect(edit, &QLineEdit::editingFinished, this, &CFormClickDetection::paramsEdited);
    for (QSpinBox *spin : {ui->spbClickLogNumsRecords_2, ui->spbClickLogNextIndex_2})
        connect(spin, &QSpinBox::valueChanged, this, &CFormClickDetection::paramsEdited);
}

void CFormClickDetection::setElEnabled(bool on)
{
    setAllEnabled({ui->btnClickLogBrowse_2, ui->lneClickLogDir_2, ui->lbClickLogPrefix_2,
                   ui->lneClickLogPrefix_2, ui->lblClickLogComment_2, ui->lneClickLogComment_2,
                   ui->lbClickLogNumsRecords_2, ui->spbClickLogNumsRecords_2, ui->lbClickLogFormat_2},
                  on);
}

void CFormClickDetection::usingEdited()
{
    setElEnabled(ui->chbClickLog_2->isChecked());
    paramsEdited();
}

void CFormClickDetection::showError(const QString &text)
{
    showStatusMessage(m_statusBar, text, 4);
}

// Records that something changed, without copying a value. Edits before the first load are
// ignored, and without a target job the flag stays as it was.
void CFormClickDetection::paramsEdited()
{
    if (!m_isJobLoaded)
        return;
    if (!m_setup->targetJob()) {
        showError(tr(kNoJob));
        return;
    }
    m_setup->logParamsEdited();
    m_isModified = true;
}

void CFormClickDetection::loadJobSettings(const std::shared_ptr<TarnJob> &job)
{
    if (!job)
        return;
    const CClickDetectSettings &record = job->clickDetectSettings();
    const bool on = record.logClickMode() == HYL_LOG_ON;
    QString dir;
    {
        // Filling the widgets is no edit of the user's: their reactions stay quiet.
        const QSignalBlocker quietSwitch(ui->chbClickLog_2);
        // The line edits need no blocker, because setting their text does not emit the signal
        // connected here.
        const QSignalBlocker quietRecords(ui->spbClickLogNumsRecords_2);
        ui->chbClickLog_2->setChecked(on);
        // A mode other than 0 and 1 shows as off, yet its folder is what a recording would use.
        dir = checkedFolder(isOn(record.logClickMode()), record.clickOutputDir(), ui->lneClickLogDir_2,
                            tr("The Folder for Logging Click Files doesn't Exist!"));
        ui->lneClickLogPrefix_2->setText(record.clickPrefix());
        ui->lneClickLogComment_2->setText(record.clickComment());
        // The spin box clamps to its range: a stored count of 20 shows as 60, and the next apply
        // writes 60 to the job.
        ui->spbClickLogNumsRecords_2->setValue(record.logClickLength());
    }
    m_setup->editJob(job, [&dir](TarnJob &loaded) { loaded.clickDetectSettings().setClickOutputDir(dir); });
    // The blocked switch did not run usingEdited, so the dependent widgets are enabled or disabled
    // here.
    setElEnabled(on);
    m_isJobLoaded = true;
    m_isModified = false;
    // Comes after the folder write-back, so a folder replaced during loading does not count as a
    // change to the job.
    m_setup->setModified(job, false);
}

void CFormClickDetection::loadCurrentJob()
{
    if (std::shared_ptr<TarnJob> job = m_setup->targetJob())
        loadJobSettings(job);
}

void CFormClickDetection::applyToJob(const std::shared_ptr<TarnJob> &job)
{
    if (!m_setup->editJob(job, [this](TarnJob &edited) { writeToJob(edited); }))
        return;
    m_setup->setModified(job, m_isModified);
    m_setup->logParamsEdited();
}

void CFormClickDetection::writeToJob(TarnJob &job)
{
    CClickDetectSettings &record = job.clickDetectSettings();
    record.setLogClickMode(modeOf(ui->chbClickLog_2));
    // The mode must be set before this, because the folder check reads it back from the record.
    record.setClickOutputDir(checkedFolder(isOn(record.logClickMode()), ui->lneClickLogDir_2->text(),
                                           ui->lneClickLogDir_2,
                                           tr("The Folder for Logging Click Files doesn't exist!")));
    record.setClickPrefix(ui->lneClickLogPrefix_2->text());
    record.setClickComment(ui->lneClickLogComment_2->text());
    // The range set in initUi ends at 65535, so the cast to 16 bits loses nothing.
    record.setLogClickLength(static_cast<uint16_t>(ui->spbClickLogNumsRecords_2->value()));
}

bool CFormClickDetection::apply()
{
    std::shared_ptr<TarnJob> job = m_setup->targetJob();
    if (!job) {
        showError(tr(kNoJob));
        return false;
    }
    applyToJob(job);
    // Cleared only after applyToJob, which passes this flag on to the job; clearing it earlier
    // would always pass false.
    m_isModified = false;
    return true;
}

QString CFormClickDetection::browseFolder()
{
    QString dir = pickFolder(ui->lneClickLogDir_2, this, m_jobController, m_isJobLoaded);
    m_isModified = true;
    return dir;
}
