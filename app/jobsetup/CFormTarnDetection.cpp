/*
 * Binds the detection tab's widgets to a job along two write paths. Edits run through
 * paramsEdited(), which checks the numbers and writes only the sound-exposure recording values
 * into the target job, while the impulse values stay in the widgets until apply() collects them.
 * The CModelSEL keeps a sound-exposure record of its own that has to agree with the job's, so the
 * recording values are written to both. m_isJobLoaded keeps edits out of any job until
 * loadJobSettings() has filled the tab once, and m_isEdited gathers what isModified() reports.
 * Loading silences the widgets and then sets by hand the enabled states their handlers would have
 * set.
 */
#include "CFormTarnDetection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>

#include <limits>
#include <vector>

#include "CModelJobSetup.h"
#include "CModelSEL.h"
#include "CModelTriggers.h"
#include "SetupTabFields.h"
#include "app/common/GuiFunctions.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "ui_cformtarndetection.h"

using namespace SetupTabFields;

// Members are initialised in the order the class declares them, so m_jobController already holds
// the moved pointer when m_setup is built from it. The parameter itself is empty by then and must
// not be used in the body.
CFormTarnDetection::CFormTarnDetection(QWidget *parent, std::shared_ptr<TarnJobController> jobController)
    : QWidget(parent)
    , ui(new Ui_CFormTarnDetection)
    , m_jobController(std::move(jobController))
    , m_setup(std::make_unique<CModelJobSetup>(m_jobController))
{
    ui->setupUi(this);
    m_modelSEL = std::make_shared<CModelSEL>(m_jobController, false, this);
    // Ranges and hidden fields are set before the connections exist, because setRange() can change
    // a box's value and would then call the edit handlers.
    initUi();
    setConnections();
}

CFormTarnDetection::~CFormTarnDetection()
{
    // Frees only the structure of widget pointers; the widgets are children of this form and go
    // with the QWidget base.
    delete ui;
}

std::shared_ptr<TarnJob> CFormTarnDetection::targetJob() const
{
    return m_setup->targetJob();
}

void CFormTarnDetection::initUi()
{
    ui->cmbImpLogFormat->setEnabled(false);
    ui->lbImpLogNextIndex->hide();
    ui->spbImpLogNextIndex->hide();
    // These ranges also bound what a load can show: setValue() clamps a job's number to them, and
    // the next apply() writes the clamped number back.
    ui->spbDetectThresh->setRange(0, 300);
    ui->spbResetThresh->setRange(0, 300);
    ui->spbPreDetect->setRange(0, 1000);
    ui->spbPostDetect->setRange(0, 1000);
    // Half of this box runs from 50 to 500 while the pre- and post-detection boxes go up to 1000,
    // so the ranges alone cannot keep the times valid and checkValues() has to compare them.
    ui->spbMaxImpInterval->setRange(100, 1000);
    ui->spbSELThresh->setRange(0, 300);
    ui->spbSPLBandThresh->setRange(0, 300);
    ui->spbAmbientLevel->setRange(0, 300);
    // The job keeps the record count in 16 bits: a larger count must not wrap to a small one.
    ui->spbImpLogNumsRecords->setRange(60, std::numeric_limits<uint16_t>::max());
    // Index 0 is the choice that needs no next index. It is set before its handler is connected,
    // so the two index widgets are hidden here by hand.
    ui->cmbSoundExposureFileNameFormat->setCurrentIndex(0);
    ui->spSoundExposureFileNameNextIndex->hide();
    ui->lbSoundExposureFileNameNextIndex->hide();
    ui->cmbSoundExposureFileNameFormat->setEnabled(false);
    m_modelSEL->findWidgets(ui->grbSoundExposure);
}

void CFormTarnDetection::setConnections()
{
    // For these boxes paramsEdited() stores none of their own values; it recolours them, logs the
    // edit and marks the tab edited, and apply() reads them later.
    for (QSpinBox *spin : {ui->spbDetectThresh, ui->spbResetThresh, ui->spbPostDetect, ui->spbPreDetect,
                           ui->spbMaxImpInterval, ui->spbSELThresh, ui->spbSPLBandThresh})
        connect(spin, &QSpinBox::valueChanged, this, &CFormTarnDetection::paramsEdited);
    connect(ui->chbUseAmbientLevel, &QCheckBox::toggled, this, &CFormTarnDetection::usingEdited);
    connect(ui->spbAmbientLevel, &QSpinBox::valueChanged, this, &CFormTarnDetection::paramsEdited);
    connect(ui->chbImpLog, &QCheckBox::toggled, this, &CFormTarnDetection::usingEdited);
    // Text set from code raises no editingFinished, so a browsed folder cannot rely on the line
    // edit's connection and is written into the job here. An empty result leaves the job's folder
    // as it was.
    connect(ui->btnImpLogBrowse, &QToolButton::clicked, this, [this] {
        const QString dir = browseFolder(ui->leImpLogDir);
        // The lambda holds dir by reference, so this form of the call depends on editJob() running
        // it before it returns.
        if (m_isJobLoaded && !dir.isEmpty() && m_setup->editJob(targetJob(), [&dir](TarnJob &job) {
                job.impDetectSettings().setImpulseOutputDir(dir);
            }))
            m_isEdited = true;
    });
    for (QLineEdit *edit : {ui->leImpLogDir, ui->leImpLogPrefix, ui->lneImpLogComment})
        connect(edit, &QLineEdit::editingFinished, this, &CFormTarnDetection::paramsEdited);
    for (QSpinBox *spin : {ui->spbImpLogNumsRecords, ui->spbImpLogNextIndex})
        connect(spin, &QSpinBox::valueChanged, this, &CFormTarnDetection::paramsEdited);
    connect(ui->btnSoundExposureBrowse, &QToolButton::clicked, this, [this] {
        const QString dir = browseFolder(ui->lneSoundExposureDir);
        // Into the file job as well when it is the only one: "Apply Job Setup" saves that job as it stands,
        // and the model writes its own record over the job's.
        if (m_isJobLoaded && !dir.isEmpty() && m_setup->editJob(targetJob(), [&dir](TarnJob &job) {
                job.SELSettings().setSoundExposureOutputDir(dir);
            })) {
            m_modelSEL->settings().setSoundExposureOutputDir(dir);
            m_isEdited = true;
        }
    });
    // A toggle writes only the mode. It bypasses paramsEdited(), so the folder check inside
    // writeSELogToJob() does not run at this moment but at the next edit that reaches it.
    connect(ui->chbSoundExposure, &QCheckBox::toggled, this, [this](bool on) {
        setSELogEnabled(on);
        m_isEdited = true;
        m_setup->logParamsEdited();
        m_modelSEL->setLogSoundExposureMode(ui->chbSoundExposure->isChecked());
    });
    // Brings the fields into step with the box's initial state. No job is loaded yet, so only the
    // model's record receives the mode.
    setSELogEnabled(ui->chbSoundExposure->isChecked());
    // editingFinished comes on Return or loss of focus, so the folder is not looked up after each
    // typed letter, which would report a half-written path as missing.
    for (QLineEdit *edit : {ui->lneSoundExposureDir, ui->lneSoundExposurePrefix})
        connect(edit, &QLineEdit::editingFinished, this, &CFormTarnDetection::paramsEdited);
    connect(ui->spSoundExposureNumsRecords, &QAbstractSpinBox::editingFinished, this,
            &CFormTarnDetection::paramsEdited);
    // With no selection (index -1) the visibility of the next-index widgets stays as it is, but
    // the change still counts as an edit.
    connect(ui->cmbSoundExposureFileNameFormat, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index == 0) {
            ui->spSoundExposureFileNameNextIndex->hide();
            ui->lbSoundExposureFileNameNextIndex->hide();
        } else if (index > 0) {
            ui->spSoundExposureFileNameNextIndex->show();
            ui->lbSoundExposureFileNameNextIndex->show();
        }
        m_isEdited = true;
    });
    for (QCheckBox *box : {ui->chbCumSE, ui->chbImpHistory})
        connect(box, &QCheckBox::toggled, this, &CFormTarnDetection::paramsEdited);
    m_modelSEL->setConnections();
}

// The enabled states are set before paramsEdited() is called, because that method returns early
// while no job is loaded and the fields must follow their boxes even then.
void CFormTarnDetection::usingEdited()
{
    setImpLogEnabled(ui->chbImpLog->isChecked());
    const bool useAmbient = ui->chbUseAmbientLevel->isChecked();
    ui->spbAmbientLevel->setEnabled(useAmbient);
    ui->lblAmbientLevel->setEnabled(useAmbient);
    paramsEdited();
}

// cmbImpLogFormat is not in this list and keeps the disabled state initUi() gave it.
void CFormTarnDetection::setImpLogEnabled(bool on)
{
    setAllEnabled({ui->btnImpLogBrowse, ui->leImpLogDir, ui->leImpLogPrefix, ui->lbImpLogPrefix,
                   ui->lneImpLogComment, ui->lblImpLogComment, ui->spbImpLogNumsRecords,
                   ui->lbImpLogNumsRecords, ui->lbImpLogFormat},
                  on);
}

// Touches widgets only, which lets loadJobSettings() use it without writing a mode into the target
// job. Use setSELogEnabled() when the mode itself is to change.
void CFormTarnDetection::setSELogWidgetsEnabled(bool on)
{
    setAllEnabled({ui->btnSoundExposureBrowse, ui->lneSoundExposureDir, ui->lbSoundExposurePrefix,
                   ui->lneSoundExposurePrefix, ui->lbSoundExposureNumsRecords,
                   ui->spSoundExposureNumsRecords},
                  on);
}

void CFormTarnDetection::setSELogEnabled(bool on)
{
    setSELogWidgetsEnabled(on);
    const auto mode = on ? HYL_LOG_ON : HYL_LOG_OFF;
    // Without this condition the call made while connecting would overwrite a job's mode with the
    // box's initial state.
    if (m_isJobLoaded)
        m_setup->editJob(targetJob(),
                         [mode](TarnJob &job) { job.SELSettings().setLogSoundExposureMode(mode); });
    m_modelSEL->settings().setLogSoundExposureMode(mode);
}

void CFormTarnDetection::showError(const QString &text)
{
    showStatusMessage(m_statusBar, text, 4);
}

// Colours and reports but returns nothing, so a caller carries on whatever it finds. The boxes
// return to the normal colour on the first check that passes.
void CFormTarnDetection::checkValues()
{
    const QColor valid = CModelTriggers::normalFieldColour();
    const QColor invalid = CModelTriggers::warningFieldColour();
    // Equal values pass: 150 and 150 are accepted, while 149 against a reset of 150 marks both
    // boxes, since changing either one can settle it.
    const bool thresholdsOk = ui->spbDetectThresh->value() >= ui->spbResetThresh->value();
    setChildLineEditColor(ui->spbDetectThresh, thresholdsOk ? valid : invalid);
    setChildLineEditColor(ui->spbResetThresh, thresholdsOk ? valid : invalid);
    if (!thresholdsOk)
        showError(tr("The Detection Threshold must be no less than the Reset Threshold"));
    // A maximum of 250 gives 125, so a pre- or post-detection time of 125 passes and 126 is
    // marked. Both times are tested separately, not as a sum.
    const double halfMax = ui->spbMaxImpInterval->value() * 0.5;
    const bool preOk = ui->spbPreDetect->value() <= halfMax;
    setChildLineEditColor(ui->spbPreDetect, preOk ? valid : invalid);
    if (!preOk)
        showError(tr("The Pre-detection time must not exceed half the Max Impulse Length"));
    const bool postOk = ui->spbPostDetect->value() <= halfMax;
    setChildLineEditColor(ui->spbPostDetect, postOk ? valid : invalid);
    if (!postOk)
        showError(tr("The Post-detection time must not exceed half the Max Impulse Length"));
}

void CFormTarnDetection::paramsEdited()
{
    // Also keeps value changes made before the first load from marking the tab edited.
    if (!m_isJobLoaded)
        return;
    std::shared_ptr<TarnJob> job = targetJob();
    if (!job) {
        showError(tr("Please, setup new job. Current job is unavailable or you haven't added any devices."));
        return;
    }
    checkValues();
    // One handler serves both groups, so an edit of an impulse box rewrites the sound-exposure
    // recording values too and repeats their folder check.
    m_setup->editJob(job, [this](TarnJob &edited) { writeSELogToJob(edited); });
    m_setup->logParamsEdited();
    m_isEdited = true;
}

void CFormTarnDetection::writeSELogToJob(TarnJob &job)
{
    CSELSettings &jobRecord = job.SELSettings();
    CSELSettings &model = m_modelSEL->settings();
    // The mode goes in first because the folder check below reads it back from the job's record: a
    // missing folder matters only while recording is on.
    jobRecord.setLogSoundExposureMode(modeOf(ui->chbSoundExposure));
    const QString dir = checkedFolder(jobRecord.logSoundExposureMode() != HYL_LOG_OFF,
                                      ui->lneSoundExposureDir->text(), ui->lneSoundExposureDir,
                                      tr("The Folder for Logging Sound Exposure Files doesn't exist!"));
    const QString prefix = ui->lneSoundExposurePrefix->text();
    const auto length = static_cast<uint16_t>(ui->spSoundExposureNumsRecords->value());
    const bool cumStart = ui->chbCumSE->isChecked();
    // A recording value added to one record must be added to the other as well, hence the loop.
    // The model's mode is not among them; setSELogEnabled() keeps that one in step.
    for (CSELSettings *s : {&jobRecord, &model}) {
        s->setSoundExposureOutputDir(dir);
        s->setSEPrefix(prefix);
        s->setLogSELength(length);
        s->m_cumSEStart = cumStart;
    }
}

// Fills the widgets silently, writes the checked folders back into the same job, restores the
// enabled states and only then opens the tab for edits. A null job changes nothing, so what was
// shown before stays.
void CFormTarnDetection::loadJobSettings(const std::shared_ptr<TarnJob> &job)
{
    if (!job)
        return;
    const CImpDetectSettings &imp = job->impDetectSettings();
    const CSELSettings &se = job->SELSettings();
    QString impulseDir, soundExposureDir;
    // Only HYL_LOG_ON ticks the impulse box, whereas for sound exposure any mode other than off
    // does.
    const bool impLog = imp.logImpulseMode() == HYL_LOG_ON;
    const bool seLog = se.logSoundExposureMode() != HYL_LOG_OFF;
    {
        // The widgets' reactions write into the current (else file) job, which need not be the job loaded
        // here: they stay quiet while the widgets are filled.
        std::vector<std::unique_ptr<QSignalBlocker>> quiet;
        // The line edits and spSoundExposureNumsRecords are not listed because this class connects
        // them to editingFinished, which setText() and setValue() do not raise. A widget connected
        // to a change signal has to be added here. The blockers end with the enclosing braces.
        for (QObject *o : std::initializer_list<QObject *>{
                 ui->spbDetectThresh, ui->spbResetThresh, ui->spbPreDetect, ui->spbPostDetect,
                 ui->spbMaxImpInterval, ui->spbSELThresh, ui->spbSPLBandThresh, ui->chbUseAmbientLevel,
                 ui->spbAmbientLevel, ui->chbImpLog, ui->spbImpLogNumsRecords, ui->chbSoundExposure,
                 ui->chbCumSE, ui->chbImpHistory})
            quiet.push_back(std::make_unique<QSignalBlocker>(o));

        ui->chbImpLog->setChecked(impLog);
        impulseDir
            = checkedFolder(imp.logImpulseMode() != HYL_LOG_OFF, imp.impulseOutputDir(), ui->leImpLogDir,
                            tr("The Folder for Logging Impulses Files doesn't Exist!"));
        ui->leImpLogPrefix->setText(imp.impulsePrefix());
        ui->lneImpLogComment->setText(imp.impulseComment());
        // The box starts at 60, so a job holding 10 records is shown as 60, and that is what
        // apply() would store.
        ui->spbImpLogNumsRecords->setValue(imp.logImpulseLength());
        ui->spbDetectThresh->setValue(imp.impDetectThresh());
        ui->spbResetThresh->setValue(imp.impResetThresh());
        ui->spbPreDetect->setValue(imp.impPreDetect());
        ui->spbPostDetect->setValue(imp.impPostDetect());
        ui->spbMaxImpInterval->setValue(imp.maxImpTime());
        ui->spbSELThresh->setValue(imp.impSELThresh());
        ui->spbSPLBandThresh->setValue(imp.impSPLBandThresh());
        ui->chbUseAmbientLevel->setChecked(imp.impUseAmbientLvl());
        ui->spbAmbientLevel->setValue(imp.impAmbientLvl());
        ui->chbImpHistory->setChecked(imp.isImpHistory());

        ui->chbSoundExposure->setChecked(seLog);
        soundExposureDir = checkedFolder(seLog, se.soundExposureOutputDir(), ui->lneSoundExposureDir,
                                         tr("The Folder for Logging Sounf Exposure Files doesn't Exist!"));
        ui->lneSoundExposurePrefix->setText(se.SEPrefix());
        ui->spSoundExposureNumsRecords->setValue(se.logSELength());
        ui->chbCumSE->setChecked(se.cumSEStart());
    }
    // The folders as checked: a log that is on keeps a usable one.
    m_setup->editJob(job, [&](TarnJob &loaded) {
        loaded.impDetectSettings().setImpulseOutputDir(impulseDir);
        loaded.SELSettings().setSoundExposureOutputDir(soundExposureDir);
    });
    // The toggled signals were blocked, so usingEdited() did not run and the enabled states are
    // set directly.
    setImpLogEnabled(impLog);
    ui->spbAmbientLevel->setEnabled(ui->chbUseAmbientLevel->isChecked());
    ui->lblAmbientLevel->setEnabled(ui->chbUseAmbientLevel->isChecked());
    setSELogWidgetsEnabled(seLog);
    // On the first load the flag is still false, so the check runs from the second load onwards.
    if (m_isJobLoaded)
        checkValues();

    // Set only once the widgets hold a job's values; from here on edits are written into the
    // target job.
    m_isJobLoaded = true;
    m_isEdited = false;
    // Comes after the folders were written through editJob(), so that showing a job does not leave
    // it marked as modified.
    m_setup->setModified(job, false);
    m_modelSEL->loadSettings(m_jobController);
}

void CFormTarnDetection::loadCurrentJob()
{
    if (std::shared_ptr<TarnJob> job = targetJob())
        loadJobSettings(job);
}

// The sound-exposure model keeps its own edit state, which clearing m_isEdited does not reset, so
// both are asked.
bool CFormTarnDetection::isModified() const
{
    return m_isEdited || m_modelSEL->isModified();
}

void CFormTarnDetection::applyToJob(const std::shared_ptr<TarnJob> &job)
{
    bool thresholdsChanged = false;
    m_setup->editJob(job, [&](TarnJob &edited) { thresholdsChanged = writeImpulsesToJob(edited); });
    // Reads m_isEdited before apply() clears it: the job's mark follows whether the tab was
    // edited, not the mere fact that it was written.
    m_setup->setModified(job, m_isEdited);
    m_setup->logParamsEdited();
    // Emitted after the edit is complete, so a receiver that reads the job finds the new
    // thresholds.
    if (thresholdsChanged)
        emit signlImpParChanged();
}

bool CFormTarnDetection::writeImpulsesToJob(TarnJob &job)
{
    CImpDetectSettings &imp = job.impDetectSettings();
    // As with the sound-exposure record, the mode must be stored before the folder, whose check
    // depends on it.
    imp.setLogImpulseMode(modeOf(ui->chbImpLog));
    imp.setImpulseOutputDir(checkedFolder(imp.logImpulseMode() != HYL_LOG_OFF, ui->leImpLogDir->text(),
                                          ui->leImpLogDir,
                                          tr("The Folder for Logging Impulses Files doesn't exist!")));
    imp.setImpulsePrefix(ui->leImpLogPrefix->text());
    imp.setImpulseComment(ui->lneImpLogComment->text());
    imp.setLogImpulseLength(static_cast<uint16_t>(ui->spbImpLogNumsRecords->value()));
    imp.setImpDetectThresh(ui->spbDetectThresh->value());
    imp.setImpResetThresh(ui->spbResetThresh->value());
    imp.setImpPreDetect(ui->spbPreDetect->value());
    imp.setImpPostDetect(ui->spbPostDetect->value());
    imp.setMaxImpTime(ui->spbMaxImpInterval->value());
    bool thresholdsChanged = false;
    // Only this threshold and the band one are compared, because they alone decide whether
    // signlImpParChanged() is sent. With 150 in the job and 150 in the box nothing is reported;
    // 151 is stored and reported.
    if (imp.impSELThresh() != ui->spbSELThresh->value()) {
        imp.setImpSELThresh(ui->spbSELThresh->value());
        thresholdsChanged = true;
    }
    if (imp.impSPLBandThresh() != ui->spbSPLBandThresh->value()) {
        imp.setImpSPLBandThresh(ui->spbSPLBandThresh->value());
        thresholdsChanged = true;
    }
    imp.setImpUseAmbientLvl(ui->chbUseAmbientLevel->isChecked());
    imp.setImpAmbientLvl(ui->spbAmbientLevel->value());
    imp.setImpHistory(ui->chbImpHistory->isChecked());
    return thresholdsChanged;
}

bool CFormTarnDetection::apply()
{
    std::shared_ptr<TarnJob> job = targetJob();
    // Leaving here keeps m_isEdited as it was, so edits still count as pending and can be applied
    // once a job exists.
    if (!job) {
        showError(tr("Please, setup new job. Current job is unavailable or you haven't added any devices."));
        return false;
    }
    applyToJob(job);
    // The model comes after the job's own values. Its result decides whether the parameters are
    // passed on and signlSELParChanged() is sent, independently of the impulse thresholds.
    if (m_modelSEL->applySettings()) {
        m_setup->changeSEParams();
        emit signlSELParChanged();
    }
    m_isEdited = false;
    return true;
}

QString CFormTarnDetection::browseFolder(QLineEdit *field)
{
    QString dir = pickFolder(field, this, m_jobController, m_isJobLoaded);
    m_isEdited = true;
    return dir;
}
