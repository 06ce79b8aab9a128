/*
 * Builds the job setup page and moves a job's title data between its fields and the job. A loaded
 * job fills the fields and, on request, the tabs; an edited field goes straight back into the job
 * that shownJob picks, while m_isDetailsEdited records that there is something to save. Apply lets
 * the edited epoch, detection and click detection tabs hand over their values first, then writes
 * the job to the last-job path, and only then announces it. Jobs are changed and saved through
 * m_setup, and the loaded job is remembered by weak pointers, so the page does not keep it alive.
 */
#include "CFormTarnJobDetails.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QTextEdit>

#include "CFormClickDetection.h"
#include "CFormTarnDetection.h"
#include "CFormTarnEpoch.h"
#include "CFormTarnLogging.h"
#include "CFormUDPDataServer.h"
#include "CModelJobSetup.h"
#include "app/common/GuiFunctions.h"
#include "app/common/ProgramSettings.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "ui_cformtarnjobdetails.h"

CFormTarnJobDetails::CFormTarnJobDetails(QWidget *parent, std::shared_ptr<TarnJobController> jobController)
    : QWidget(parent)
    , ui(new Ui_CFormTarnJobDetails)
    , m_jobController(std::move(jobController))
    , m_setup(std::make_unique<CModelJobSetup>(m_jobController))
{
    // The order matters: initUi adds tabs to the widget that setupUi creates, and it also loads
    // the current job before the edit signals are connected.
    ui->setupUi(this);
    initUi();
    setConnections();
}

CFormTarnJobDetails::~CFormTarnJobDetails()
{
    // Frees only the struct of widget pointers; the widgets, the tabs among them, are deleted by
    // their Qt parents.
    delete ui;
}

void CFormTarnJobDetails::initUi()
{
    setContentsMargins(1, 1, 1, 1);
    // The file dialogs start at the last-job path until a Save As succeeds, which then puts the
    // user's own path here.
    if (m_jobFileName.isEmpty())
        m_jobFileName = SProgramSettings::lastJobPath();
    QTabWidget *tabs = ui->tabWdgJobSetup;
    m_formLogging = new CFormTarnLogging(tabs, m_jobController);
    tabs->addTab(m_formLogging, pageTitles.value(5));
    m_formEpoch = new CFormTarnEpoch(tabs, m_jobController);
    tabs->addTab(m_formEpoch, pageTitles.value(7));
    m_formDetection = new CFormTarnDetection(tabs, m_jobController);
    tabs->addTab(m_formDetection, pageTitles.value(6));
    m_formClickDetection = new CFormClickDetection(tabs, m_jobController);
    tabs->addTab(m_formClickDetection, pageTitles.value(14));
    m_formUDPDataServer = new CFormUDPDataServer(m_jobController, tabs);
    tabs->addTab(m_formUDPDataServer, pageTitles.value(15));
    tabs->setCurrentIndex(0);
    // Must come after the tabs are created, because loading the job calls into the five tab
    // pointers.
    loadCurrentJob();
}

void CFormTarnJobDetails::setConnections()
{
    // A line edit does not emit editingFinished on setText, so filling these fields in loadJob
    // stores nothing. The description has only textChanged, which fires on programmatic changes
    // too and therefore has to be blocked there.
    for (QLineEdit *edit : {ui->leJobName, ui->leOperator, ui->leClient, ui->lePersonnel})
        connect(edit, &QLineEdit::editingFinished, this, &CFormTarnJobDetails::jobDetailsEdited);
    connect(ui->teDescription, &QTextEdit::textChanged, this, &CFormTarnJobDetails::jobDetailsEdited);
    connect(ui->btnSaveAs, &QPushButton::clicked, this, &CFormTarnJobDetails::saveJobAs);
    connect(ui->btnOpenJob, &QPushButton::clicked, this, &CFormTarnJobDetails::openJob);
    connect(ui->btnApply, &QPushButton::clicked, this, &CFormTarnJobDetails::applyJob);
}

void CFormTarnJobDetails::setStatusBar(QStatusBar *statusBar)
{
    m_statusBar = statusBar;
    m_formEpoch->setStatusBar(statusBar);
    m_formDetection->setStatusBar(statusBar);
    m_formClickDetection->setStatusBar(statusBar);
}

void CFormTarnJobDetails::setCurrentTab(QWidget *page)
{
    ::setCurrentTab(ui->tabWdgJobSetup, page);
}

void CFormTarnJobDetails::setModelDataServer(std::shared_ptr<CModelDataServer> model)
{
    m_formUDPDataServer->setModelDataServer(std::move(model));
}

void CFormTarnJobDetails::loadJob(std::shared_ptr<TarnJob> job, bool loadTabs)
{
    if (!job)
        return;
    const TarnJobDetails &details = job->jobDetails();
    {
        // The description's change would store the fields at once into the current job, which need not be
        // the job loaded here.
        const QSignalBlocker quiet(ui->teDescription);
        ui->leJobName->setText(details.jobName());
        ui->leOperator->setText(details.operatorName());
        ui->leClient->setText(details.client());
        ui->lePersonnel->setText(details.personnel());
        ui->teDescription->setText(details.description());
    }
    if (loadTabs) {
        m_formLogging->loadJobSettings(job);
        m_formDetection->loadJobSettings(job);
        m_formEpoch->loadJobSettings(job);
        m_formClickDetection->loadJobSettings(job);
        m_formUDPDataServer->loadJob(job);
    }
    // Both pointers must be set before shownJob is called below, since it decides by them.
    m_loadedJob = job;
    m_currentAtLoad = m_jobController ? m_jobController->currentJob() : nullptr;
    if (m_isJobLoaded) {
        // A later load counts as an edit of the title data, so that the next Apply saves the job; the
        // fields are stored only into the job they came from.
        if (job == shownJob())
            storeJobDetails(job);
        m_isDetailsEdited = true;
    }
    // Set at the end, so that the first load neither stores the fields nor marks them as edited.
    m_isJobLoaded = true;
}

void CFormTarnJobDetails::loadCurrentJob()
{
    if (std::shared_ptr<TarnJob> job = m_jobController ? m_jobController->currentJob() : nullptr)
        loadJob(job, true);
}

// Example: file job F is loaded while A is current, and F stays the shown job as long as A is
// current. Once B becomes current, F is neither B nor was it loaded under B, so the choice falls
// to targetJob. If there was no current job at the load, both sides of the comparison are null and
// F is shown until some job becomes current.
std::shared_ptr<TarnJob> CFormTarnJobDetails::shownJob() const
{
    const std::shared_ptr<TarnJob> loaded = m_loadedJob.lock();
    if (loaded && m_jobController) {
        const std::shared_ptr<TarnJob> current = m_jobController->currentJob();
        if (loaded == current || (loaded == m_jobController->fileJob() && current == m_currentAtLoad.lock()))
            return loaded;
    }
    return m_setup->targetJob();
}

void CFormTarnJobDetails::storeJobDetails(const std::shared_ptr<TarnJob> &job)
{
    m_setup->editJob(job, [this](TarnJob &edited) {
        TarnJobDetails &details = edited.jobDetails();
        details.setJobName(ui->leJobName->text());
        details.setOperatorName(ui->leOperator->text());
        details.setClient(ui->leClient->text());
        details.setPersonnel(ui->lePersonnel->text());
        details.setDescription(ui->teDescription->toPlainText());
    });
}

void CFormTarnJobDetails::jobDetailsEdited()
{
    std::shared_ptr<TarnJob> job = shownJob();
    // Before the first load the fields hold only the form's defaults, which must not overwrite a
    // job's title data.
    if (!job || !m_isJobLoaded)
        return;
    storeJobDetails(job);
    m_isDetailsEdited = true;
}

void CFormTarnJobDetails::openJob()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Open Job Setup File"), m_jobFileName,
                                                          tr("Config Files (*.ini)"));
    // An empty name means the dialog was cancelled. The path is only passed on; m_jobFileName
    // keeps its value.
    if (!fileName.isEmpty())
        emit fileJobOpenedSignal(fileName);
}

void CFormTarnJobDetails::saveJobAs()
{
    // The job is picked before the dialog opens and held by this pointer, so the one saved is the
    // one shown when the user pressed the button, even if the current job changes meanwhile.
    std::shared_ptr<TarnJob> job = shownJob();
    if (!job)
        return;
    const QString fileName = QFileDialog::getSaveFileName(this, tr("Save Job Setup File"), m_jobFileName,
                                                          tr("Config Files (*.ini)"));
    if (fileName.isEmpty())
        return;
    // The user's file keeps the devices the job was read with, also when they were not taken over.
    if (saveJob(job, fileName, CModelJobSetup::Save::AsRead))
        m_jobFileName = fileName;
}

bool CFormTarnJobDetails::saveJob(const std::shared_ptr<TarnJob> &job, const QString &path,
                                  CModelJobSetup::Save how)
{
    if (m_setup->saveJob(job, path, how))
        return true;
    // Why it was refused (the file unwritable, a UTF-16 file that would not read back unchanged), so that
    // the user knows what to change before trying again.
    const QString why = job->saveError();
    showStatusMessage(m_statusBar, jobNotSavedText(path, why), 4);
    QMessageBox::critical(this, tr("Error!"), jobNotSavedText(path, why, u'\n'));
    return false;
}

// Resets only the page's own mark and that of the logging tab, the two that applyJob reads as
// plain flags; m_isSaveFailed is kept, as only a save may change it.
void CFormTarnJobDetails::clearEditedFlags()
{
    m_isDetailsEdited = false;
    m_formLogging->m_isEdited = false;
}

void CFormTarnJobDetails::applyJob()
{
    // The three answers are taken once, so the early exit and the calls below decide by the same
    // state.
    const bool epochEdited = m_formEpoch->isTriggersEdited();
    const bool detectionEdited = m_formDetection->isModified();
    const bool clickEdited = m_formClickDetection->isModified();
    if (!m_isDetailsEdited && !m_formLogging->m_isEdited && !epochEdited && !detectionEdited && !clickEdited
        && !m_isSaveFailed) {
        clearEditedFlags();
        return;
    }
    // The first tab that refuses stops the apply; it says why itself.
    if (epochEdited && !m_formEpoch->applyProgTriggers())
        return;
    // Tabs handed over before a refusal stay handed over; nothing is written to the file, and the
    // page's own edited mark remains for the next Apply.
    if (detectionEdited && !m_formDetection->apply())
        return;
    if (clickEdited && !m_formClickDetection->apply())
        return;

    // Saving follows the tabs so that the file contains what they just handed over. Without a job
    // there is nothing to save, yet the signal below is still sent.
    if (const std::shared_ptr<TarnJob> job = shownJob()) {
        // A job opened from the user's file stays that file's: a later Save Job As over it keeps its lines.
        m_isSaveFailed = !saveJob(job, SProgramSettings::lastJobPath(), CModelJobSetup::Save::Copy);
        // The main window reconnects and says the job was updated: not when its file could not be written.
        if (m_isSaveFailed)
            return;
        m_setup->stopIfCurrent(job);
    }
    // The signal goes out before the marks are cleared: a directly connected slot that loads the
    // job back through loadJob sets the edited mark again, and clearing afterwards removes it.
    emit jobApplyedSignal();
    clearEditedFlags();
}
