/*
 * Shows and edits what a job records on the computer: wave, FFT, epoch, screenshot and
 * accelerometer/magnetometer files, each with its switch and folder, plus the noise filter time.
 * Loading a job fills the widgets with the switches' signals blocked and writes the checked
 * folders back. After that, a finished field edit sends the whole form through applyLogParams into
 * the target job, while a recording switch or a browsed folder first stores just its own value.
 * Nothing is written through targetJob until a job has been loaded. The page that owns this tab
 * reads m_isEdited to know whether there is something to save.
 */
#include "CFormTarnLogging.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include "SetupTabFields.h"
#include "app/common/GuiFunctions.h"
#include "app/jobsetup/CModelJobSetup.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "ui_cformtarnlogging.h"

using namespace SetupTabFields;

CFormTarnLogging::CFormTarnLogging(QWidget *parent, std::shared_ptr<TarnJobController> jobController)
    : QWidget(parent)
    , ui(new Ui_CFormTarnLogging)
    , m_jobController(std::move(jobController))
    , m_setup(std::make_unique<CModelJobSetup>(m_jobController))
{
    // Defaults are set before the signals are connected; otherwise a change of the format boxes in
    // initUi could already mark the tab as edited.
    ui->setupUi(this);
    initUi();
    setConnections();
}

CFormTarnLogging::~CFormTarnLogging()
{
    delete ui;
}

// Null until a job has been loaded, because until then the widgets show the form's defaults and a
// signal from them must not reach a job.
std::shared_ptr<TarnJob> CFormTarnLogging::targetJob() const
{
    return m_isJobLoaded ? m_setup->targetJob() : nullptr;
}

void CFormTarnLogging::initUi()
{
    // Index 0 is the format without a running number, so the number fields are hidden here just as
    // formatChanged does for 0.
    ui->cmbWAVFileNameFormat->setCurrentIndex(0);
    ui->spWAVFileNameNextIndex->hide();
    ui->lbWAVFileNameNextIndex->hide();
    ui->cmbFFTFileNameFormat->setCurrentIndex(0);
    ui->spFFTFileNameNextIndex->hide();
    ui->lbFFTFileNameNextIndex->hide();
    // Only date/time file names are written: the format stays fixed.
    ui->cmbWAVFileNameFormat->setEnabled(false);
    ui->cmbFFTFileNameFormat->setEnabled(false);
    ui->cmbTarnEpochFileNameFormat->setEnabled(false);
    // Stays hidden until the user presses Ctrl+T or a job with wave time logging switched on is
    // loaded.
    ui->chbWavTimeLog->hide();
    // The spin box raises smaller values to this minimum: a job with 5 is shown as 10, and the
    // next applyLogParams stores 10 in that job.
    ui->spbNoiseFilterTime->setMinimum(10);
}

void CFormTarnLogging::setConnections()
{
    // Shared by the field edits and two of the check boxes; Qt drops the bool of toggled because
    // the slot takes no argument.
    const auto apply = &CFormTarnLogging::applyLogParams;
    auto onEdited = [this, apply](QLineEdit *edit) {
        connect(edit, &QLineEdit::editingFinished, this, apply);
    };
    auto onSpinEdited = [this, apply](QSpinBox *spin) {
        connect(spin, &QAbstractSpinBox::editingFinished, this, apply);
    };

    // The browse buttons pass a setter for their own folder, so choosing a folder stores that one
    // value and not the whole form.
    connect(ui->btnWAVBrowse, &QToolButton::clicked, this, [this] {
        browseFolder(ui->lneWAVDir,
                     [](TarnJob &job, const QString &dir) { job.logSettings().setWavOutputDir(dir); });
    });
    onEdited(ui->lneWAVDir);
    onEdited(ui->lneWAVPrefix);
    onSpinEdited(ui->spWAVLength);
    connect(ui->cmbWAVFileNameFormat, &QComboBox::currentIndexChanged, this,
            [this](int i) { formatChanged(i, ui->lbWAVFileNameNextIndex, ui->spWAVFileNameNextIndex); });
    connect(ui->chbWAVRecording, &QCheckBox::toggled, this, &CFormTarnLogging::wavSwitched);
    connect(ui->chbWavTimeLog, &QCheckBox::toggled, this, apply);
    // The toggled signal fires only on a change, so the state the form starts with has to be
    // applied by hand; the other groups below do the same.
    setWavWidgetsEnabled(ui->chbWAVRecording->isChecked());

    connect(ui->btnFFTBrowse, &QToolButton::clicked, this, [this] {
        browseFolder(ui->lneFFTDir,
                     [](TarnJob &job, const QString &dir) { job.logSettings().setFftOutputDir(dir); });
    });
    onEdited(ui->lneFFTDir);
    onEdited(ui->lneFFTPrefix);
    onEdited(ui->lneFFTLogComment);
    onSpinEdited(ui->spFFTNumsRecords);
    connect(ui->cmbFFTFileNameFormat, &QComboBox::currentIndexChanged, this,
            [this](int i) { formatChanged(i, ui->lbFFTFileNameNextIndex, ui->spFFTFileNameNextIndex); });
    connect(ui->chbFFTFromWAVE, &QCheckBox::toggled, this, apply);
    connect(ui->chbFFTRecording, &QCheckBox::toggled, this, &CFormTarnLogging::fftSwitched);
    setFftWidgetsEnabled(ui->chbFFTRecording->isChecked());

    connect(ui->btnTarnEpochMesBrowse, &QToolButton::clicked, this, [this] {
        browseFolder(ui->lneTarnEpochMesDir,
                     [](TarnJob &job, const QString &dir) { job.epochSettings().setEpochOutputDir(dir); });
    });
    // Both epoch switches share one handler; the first argument is true for the program's triggers
    // and false for the device's.
    connect(ui->chbTarnEpochMesLogProg, &QCheckBox::toggled, this,
            [this](bool on) { epochSwitched(true, on); });
    connect(ui->chbTarnEpochMesLogDev, &QCheckBox::toggled, this,
            [this](bool on) { epochSwitched(false, on); });
    setEpochWidgetsEnabled(ui->chbTarnEpochMesLogProg->isChecked() || ui->chbTarnEpochMesLogDev->isChecked());
    onEdited(ui->lneTarnEpochMesDir);
    onEdited(ui->lneTarnEpochPrefix);

    connect(ui->btnScreenshotBrowse, &QToolButton::clicked, this, [this] {
        browseFolder(ui->lneScreenshotDir,
                     [](TarnJob &job, const QString &dir) { job.logSettings().setScreenshotDir(dir); });
    });
    connect(ui->chbScreenshots, &QCheckBox::toggled, this, &CFormTarnLogging::screenshotsSwitched);
    setScreenshotWidgetsEnabled(ui->chbScreenshots->isChecked());
    onEdited(ui->lneScreenshotDir);
    onSpinEdited(ui->spScreenshotMinutes);

    connect(ui->btnAcclrMagntrBrowse, &QToolButton::clicked, this, [this] {
        browseFolder(ui->lneAcclrMagntrDir,
                     [](TarnJob &job, const QString &dir) { job.logSettings().setAccMagOutputDir(dir); });
    });
    connect(ui->chbAcclrMagntr, &QCheckBox::toggled, this, &CFormTarnLogging::accMagSwitched);
    setAccMagWidgetsEnabled(ui->chbAcclrMagntr->isChecked());
    onEdited(ui->lneAcclrMagntrDir);
    onSpinEdited(ui->spbAcclrMagntrNumsRecords);

    if (m_jobController) {
        // Only the text is replaced. Since setText does not emit editingFinished, a comment that
        // arrives from the controller is not written back to the job from here.
        connect(m_jobController.get(), &TarnJobController::fftCommentChanged, this,
                [this](const QString &comment) { ui->lneFFTLogComment->setText(comment); });
    }
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    // Window context lets the keys work wherever the focus is in this window, not just inside this
    // tab.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        // isHidden reports an explicit hide, independent of whether the tab is on screen at the
        // moment. The shortcut only reveals the box and never hides it again.
        if (ui->chbWavTimeLog->isHidden())
            ui->chbWavTimeLog->show();
    });
    onSpinEdited(ui->spbNoiseFilterTime);
}

// Fills the form from the given job, which need not be the target job, and leaves it unmodified. A
// null job changes nothing, so the previous contents and marks stay.
void CFormTarnLogging::loadJobSettings(std::shared_ptr<TarnJob> job)
{
    if (!job)
        return;
    const CLogSettings &log = job->logSettings();
    const CEpochSettings &epoch = job->epochSettings();
    const bool wav = isOn(log.logWAVEMode());
    const bool fft = isOn(log.logFftMode());
    const bool epochProg = isOn(epoch.logEpochProgMode());
    const bool epochDev = isOn(epoch.logEpochDevMode());
    const bool screenshots = isOn(log.screenshotMode());
    const bool accMag = isOn(log.logAccMagMode());
    // Collected while the widgets are filled and written to the job in one edit afterwards.
    QString wavDir, fftDir, epochDir, screenshotDir, accMagDir;
    {
        // The switches' own reactions write into the current (else file) job, which need not be the job
        // loaded here: they stay quiet while the widgets are filled, and their enabling follows below.
        const QSignalBlocker blockWav(ui->chbWAVRecording), blockTime(ui->chbWavTimeLog),
            blockFft(ui->chbFFTRecording), blockFromWave(ui->chbFFTFromWAVE),
            blockProg(ui->chbTarnEpochMesLogProg), blockDev(ui->chbTarnEpochMesLogDev),
            blockShots(ui->chbScreenshots), blockAccMag(ui->chbAcclrMagntr);

        ui->chbWAVRecording->setChecked(wav);
        wavDir = checkedFolder(wav, log.wavOutputDir(), ui->lneWAVDir,
                               tr("The Folder for Logging WAV Files doesn't Exist!"));
        ui->lneWAVPrefix->setText(log.wavPrefix());
        // Text fields and spin boxes need no blocker: they are connected through editingFinished,
        // which setText and setValue do not emit.
        ui->spWAVLength->setValue(log.logWAVELength());

        ui->chbFFTRecording->setChecked(fft);
        fftDir = checkedFolder(fft, log.fftOutputDir(), ui->lneFFTDir,
                               tr("The Folder for Logging FFT Files doesn't Exist!"));
        ui->chbFFTFromWAVE->setChecked(isOn(log.fftFromWAVE()));
        ui->lneFFTPrefix->setText(log.fftPrefix());
        ui->lneFFTLogComment->setText(log.fftComment());
        ui->spFFTNumsRecords->setValue(log.logFftLength());

        ui->chbTarnEpochMesLogProg->setChecked(epochProg);
        ui->chbTarnEpochMesLogDev->setChecked(epochDev);
        // The program's and the device's epoch files share one folder, so it is checked when
        // either of them is on.
        epochDir = checkedFolder(epochProg || epochDev, epoch.epochOutputDir(), ui->lneTarnEpochMesDir,
                                 tr("The Folder for Logging Epoch Files doesn't Exist!"));
        ui->lneTarnEpochPrefix->setText(epoch.epochPrefix());

        ui->chbScreenshots->setChecked(screenshots);
        screenshotDir = checkedFolder(screenshots, log.screenshotDir(), ui->lneScreenshotDir,
                                      tr("The Folder for Screenshots Files doesn't Exist!"));
        ui->spScreenshotMinutes->setValue(log.screenshotTime());

        ui->chbAcclrMagntr->setChecked(accMag);
        accMagDir
            = checkedFolder(accMag, log.accMagOutputDir(), ui->lneAcclrMagntrDir,
                            tr("The Folder for Accelerometer and Magnetometer Data Files doesn't Exist!"));
        ui->spbAcclrMagntrNumsRecords->setValue(log.logAccMagLength());

        // The box shows this job's wave time logging: one left on by an earlier job would otherwise be
        // written into this job with its next edit.
        const bool wavTime = log.wavTimeLog() == HYL_LOG_ON;
        if (wavTime && ui->chbWavTimeLog->isHidden())
            ui->chbWavTimeLog->show();
        ui->chbWavTimeLog->setChecked(wavTime);
    }
    // The folders as checked: a recording that is on keeps a usable one.
    m_setup->editJob(job, [&](TarnJob &loaded) {
        CLogSettings &edited = loaded.logSettings();
        edited.setWavOutputDir(wavDir);
        edited.setFftOutputDir(fftDir);
        loaded.epochSettings().setEpochOutputDir(epochDir);
        edited.setScreenshotDir(screenshotDir);
        edited.setAccMagOutputDir(accMagDir);
    });
    setWavWidgetsEnabled(wav);
    setFftWidgetsEnabled(fft);
    setEpochWidgetsEnabled(epochProg || epochDev);
    setScreenshotWidgetsEnabled(screenshots);
    setAccMagWidgetsEnabled(accMag);
    ui->spbNoiseFilterTime->setValue(job->noiseFiltTime());

    // From here on targetJob gives a job. The marks are cleared last, after the folders were
    // written back, so that loading does not count as an edit.
    m_isJobLoaded = true;
    m_isEdited = false;
    m_setup->setModified(job, false);
}

// Stores the time logging switch, which writeToJob leaves out. It asks m_setup for the job
// directly, without the loaded test of targetJob; applyLogParams has made that test before it
// calls this.
void CFormTarnLogging::setWavTimeLog()
{
    m_setup->editJob(m_setup->targetJob(),
                     [this](TarnJob &job) { job.logSettings().setWavTimeLog(modeOf(ui->chbWavTimeLog)); });
}

// Called once the job holds the new mode or fields. The wave, FFT and epoch switches use it, while
// the screenshot and accelerometer switches store their mode without it.
void CFormTarnLogging::notifyLogParamsEdited()
{
    m_setup->logParamsEdited();
}

// One finished edit writes the whole form, not just the changed field. This relies on
// loadJobSettings having filled every widget written here; a widget left out there would carry an
// earlier job's value into this one.
void CFormTarnLogging::applyLogParams()
{
    std::shared_ptr<TarnJob> job = targetJob();
    if (!job)
        return;
    m_setup->editJob(job, [this](TarnJob &edited) { writeToJob(edited); });
    m_isEdited = true;
    m_setup->setModified(job, true);
    setWavTimeLog();
    notifyLogParamsEdited();
}

void CFormTarnLogging::writeToJob(TarnJob &job)
{
    CLogSettings &log = job.logSettings();
    CEpochSettings &epoch = job.epochSettings();
    // The modes are stored first because the folder checks below read them back from the job to
    // decide whether a folder is needed.
    log.setLogWAVEMode(modeOf(ui->chbWAVRecording));
    log.setLogFftMode(modeOf(ui->chbFFTRecording));
    log.setFftFromWAVE(modeOf(ui->chbFFTFromWAVE));
    epoch.setLogEpochProgMode(modeOf(ui->chbTarnEpochMesLogProg));
    epoch.setLogEpochDevMode(modeOf(ui->chbTarnEpochMesLogDev));

    log.setWavOutputDir(checkedFolder(isOn(log.logWAVEMode()), ui->lneWAVDir->text(), ui->lneWAVDir,
                                      tr("The Folder for Logging WAV Files doesn't exist!")));
    log.setFftOutputDir(checkedFolder(isOn(log.logFftMode()), ui->lneFFTDir->text(), ui->lneFFTDir,
                                      tr("The Folder for Logging FFT Files doesn't exist!")));
    epoch.setEpochOutputDir(checkedFolder(isOn(epoch.logEpochDevMode()) || isOn(epoch.logEpochProgMode()),
                                          ui->lneTarnEpochMesDir->text(), ui->lneTarnEpochMesDir,
                                          tr("The Folder for Logging Epoch Files doesn't exist!")));

    log.setWavPrefix(ui->lneWAVPrefix->text());
    log.setFftPrefix(ui->lneFFTPrefix->text());
    log.setFftComment(ui->lneFFTLogComment->text());
    epoch.setEpochPrefix(ui->lneTarnEpochPrefix->text());
    // The cast keeps only 16 bits, so the spin boxes must stay within 0 to 65535: a value of 70000
    // would be stored as 4464.
    log.setLogWAVELength(static_cast<unsigned short>(ui->spWAVLength->value()));
    log.setLogFftLength(static_cast<unsigned short>(ui->spFFTNumsRecords->value()));

    // As above, the mode comes before the folder, whose check reads it back.
    log.setScreenshotMode(modeOf(ui->chbScreenshots));
    log.setScreenshotDir(checkedFolder(isOn(log.screenshotMode()), ui->lneScreenshotDir->text(),
                                       ui->lneScreenshotDir,
                                       tr("The Folder for Logging Screenshots Files doesn't exist!")));
    log.setScreenshotTime(ui->spScreenshotMinutes->value());

    log.setLogAccMagMode(modeOf(ui->chbAcclrMagntr));
    log.setAccMagOutputDir(
        checkedFolder(isOn(log.logAccMagMode()), ui->lneAcclrMagntrDir->text(), ui->lneAcclrMagntrDir,
                      tr("The Folder for Logging Accelerometer and Magnetometer Data Files doesn't exist!")));
    log.setLogAccMagLength(ui->spbAcclrMagntrNumsRecords->value());

    // The noise filter time belongs to the job itself and not to its log or epoch settings.
    job.setNoiseFiltTime(ui->spbNoiseFilterTime->value());
}

// Lets the user pick a folder and marks the tab and the job as edited. A cancelled choice gives an
// empty string and leaves both marks alone.
QString CFormTarnLogging::selectFolder(QLineEdit *lineEdit)
{
    QString dir = selectDirectory(lineEdit, this);
    if (dir.isEmpty())
        return {};
    m_isEdited = true;
    m_setup->setModified(targetJob(), true);
    return dir;
}

void CFormTarnLogging::browseFolder(QLineEdit *lineEdit, const FolderSetter &store)
{
    const QString dir = selectFolder(lineEdit);
    if (dir.isEmpty())
        return;
    // Into the file job as well when it is the only one: "Apply Job Setup" saves that job as it stands.
    if (m_setup->editJob(targetJob(), [&](TarnJob &job) { store(job, dir); }))
        m_isEdited = true;
}

// Index 0 hides the running number and higher ones show it. An index of -1, a combo box without a
// selection, leaves both widgets as they are. In each case the tab counts as edited, but nothing
// is written to the job here.
void CFormTarnLogging::formatChanged(int index, QWidget *nextIndexLabel, QWidget *nextIndexBox)
{
    if (index == 0) {
        nextIndexLabel->hide();
        nextIndexBox->hide();
    } else if (index > 0) {
        nextIndexLabel->show();
        nextIndexBox->show();
    }
    m_isEdited = true;
}

void CFormTarnLogging::wavSwitched(bool on)
{
    setWavWidgetsEnabled(on);
    // Kept for the whole handler, so that the mode and the checked folder go into the same job.
    const std::shared_ptr<TarnJob> job = targetJob();
    m_setup->editJob(
        job, [on](TarnJob &edited) { edited.logSettings().setLogWAVEMode(on ? HYL_LOG_ON : HYL_LOG_OFF); });
    // If the box was on, this emits toggled and runs applyLogParams, which writes the whole form.
    // The recording switch is already off by then, so the mode stored above is not reversed.
    if (!on)
        ui->chbWavTimeLog->setChecked(false);
    m_isEdited = true;
    notifyLogParamsEdited();
    // The folder matters only when recording starts, so it is checked on switching on, and the
    // result is stored in the job.
    if (on && job) {
        const QString dir = checkedFolder(true, job->logSettings().wavOutputDir(), ui->lneWAVDir,
                                          tr("The Folder for Logging WAV Files doesn't Exist!"));
        m_setup->editJob(job, [&dir](TarnJob &edited) { edited.logSettings().setWavOutputDir(dir); });
    }
}

// Unlike wavSwitched, this does not check the folder on switching on; that happens in writeToJob
// with the next applyLogParams.
void CFormTarnLogging::fftSwitched(bool on)
{
    setFftWidgetsEnabled(on);
    m_setup->editJob(targetJob(),
                     [on](TarnJob &job) { job.logSettings().setLogFftMode(on ? HYL_LOG_ON : HYL_LOG_OFF); });
    // Taking data from the wave recording makes no sense to keep while FFT recording is off. If
    // the box was on, clearing it runs applyLogParams, which stores the cleared value.
    if (!on)
        ui->chbFFTFromWAVE->setChecked(false);
    m_isEdited = true;
    notifyLogParamsEdited();
}

void CFormTarnLogging::epochSwitched(bool programs, bool on)
{
    // Both boxes are read because the argument describes only the one that changed: with the
    // device switch still on, turning the program switch off leaves the shared folder and prefix
    // usable.
    setEpochWidgetsEnabled(ui->chbTarnEpochMesLogProg->isChecked() || ui->chbTarnEpochMesLogDev->isChecked());
    m_setup->editJob(targetJob(), [programs, on](TarnJob &job) {
        CEpochSettings &epoch = job.epochSettings();
        if (programs)
            epoch.setLogEpochProgMode(on ? HYL_LOG_ON : HYL_LOG_OFF);
        else
            epoch.setLogEpochDevMode(on ? HYL_LOG_ON : HYL_LOG_OFF);
    });
    m_isEdited = true;
    notifyLogParamsEdited();
}

// Stores just the mode; the folder is checked when applyLogParams next writes the form.
void CFormTarnLogging::screenshotsSwitched(bool on)
{
    setScreenshotWidgetsEnabled(on);
    m_setup->editJob(targetJob(), [on](TarnJob &job) {
        job.logSettings().setScreenshotMode(on ? HYL_LOG_ON : HYL_LOG_OFF);
    });
    m_isEdited = true;
}

void CFormTarnLogging::accMagSwitched(bool on)
{
    setAccMagWidgetsEnabled(on);
    m_setup->editJob(targetJob(), [on](TarnJob &job) {
        job.logSettings().setLogAccMagMode(on ? HYL_LOG_ON : HYL_LOG_OFF);
    });
    m_isEdited = true;
}

// The file name format box is left out, so it stays disabled as initUi set it; only its label
// follows the switch. The time logging box is included, but enabling or disabling it does not
// change its check mark.
void CFormTarnLogging::setWavWidgetsEnabled(bool on)
{
    setAllEnabled({ui->btnWAVBrowse, ui->lneWAVDir, ui->lbWAVPrefix, ui->lneWAVPrefix,
                   ui->lbWAVFileNameFormat, ui->lbWAVLength, ui->spWAVLength, ui->lbWAVFileNameNextIndex,
                   ui->spWAVFileNameNextIndex, ui->chbWavTimeLog},
                  on);
}

// The list includes the running number widgets although they may be hidden: enabling a hidden
// widget does not show it.
void CFormTarnLogging::setFftWidgetsEnabled(bool on)
{
    setAllEnabled({ui->chbFFTFromWAVE, ui->btnFFTBrowse, ui->lneFFTDir, ui->lbFFTLogComment,
                   ui->lneFFTLogComment, ui->lbFFTPrefix, ui->lneFFTPrefix, ui->lbFFTFileNameFormat,
                   ui->lbFFTNumsRecords, ui->spFFTNumsRecords, ui->lbFFTFileNameNextIndex,
                   ui->spFFTFileNameNextIndex},
                  on);
}

// Callers pass whether either epoch switch is on. The switches themselves are not in the list,
// since a disabled one could not be turned on again.
void CFormTarnLogging::setEpochWidgetsEnabled(bool on)
{
    setAllEnabled(
        {ui->btnTarnEpochMesBrowse, ui->lneTarnEpochMesDir, ui->lbTarnEpochPrefix, ui->lneTarnEpochPrefix},
        on);
}

void CFormTarnLogging::setScreenshotWidgetsEnabled(bool on)
{
    setAllEnabled({ui->btnScreenshotBrowse, ui->lneScreenshotDir, ui->spScreenshotMinutes}, on);
}

// The switch is left out here too, so that the user can always turn the recording back on.
void CFormTarnLogging::setAccMagWidgetsEnabled(bool on)
{
    setAllEnabled({ui->btnAcclrMagntrBrowse, ui->lneAcclrMagntrDir, ui->spbAcclrMagntrNumsRecords}, on);
}
