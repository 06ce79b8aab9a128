/*
 * Shows a device's logging settings in editors and writes the user's edits back to the job's
 * settings. showDevice fills the editors from the device; an edit first runs the handler that
 * adjusts dependent editors, then storeToJob, which has the settings model apply writeEditors to a
 * settings record. The accumulation label belongs to that data path: it is computed from the rates
 * and read back as a number when storing. In an array job, updateArrayEnabling decides last which
 * rate and recording editors stay open. The remaining code shows clocks, synchronisation status
 * and the controller's warnings.
 */
#include "app/devicepanel/CFormDeviceDataLog.h"

#include <QDateTime>
#include <QGraphicsColorizeEffect>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTimeZone>

#include <cmath>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CModelDeviceLink.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/devicepanel/DevicePanelForms.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/device/KvlDevice.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/BoxLater.h"

namespace {

constexpr int kFormatAdviceSec = 15;
constexpr int kFormatWarningSec = 45;
// These two must equal the item data fillOptionLists gives the 16 and 24 bit little endian
// entries, since the format box is compared with them.
constexpr HylWavDataFormat kLe16 = 130;
constexpr HylWavDataFormat kLe24 = 131;

const QString kFormatAdvice
    = QStringLiteral("Kelvane recommends using for waveform logging 24 or 16 bit little endian data.");
const QString kFormatWarning = QStringLiteral("Kelvane recommends using 24 bit little endian data to work.");

// Works for both byte orders, because the 128 that sets the little endian values apart becomes
// 1024, a multiple of 256, and drops out. Format 130 gives 1040 % 256 = 16, and format 2 gives 16
// as well; 131 gives 24.
int bitDepth(int format)
{
    return (format * 8) % 256;
}

// Tells a setting the device reported from one that is absent. showDevice leaves an editor as it
// is for an absent key instead of showing a default as if the device had sent it.
bool holds(const HylJobSettings &s, JobTagKey key)
{
    return s.map().count(key) != 0;
}

// A value without an entry leaves the current choice in place, so the box can go on showing
// something other than what was asked for.
void selectByData(QComboBox *combo, int value)
{
    const int index = combo->findData(value);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

// The log mode a pair of boxes shows: the epoch box means recording only while an epoch trigger is met.
HylLogMode logModeOf(const QCheckBox *recording, const QCheckBox *epoch)
{
    // The epoch box wins even when the recording box is not ticked. Code that switches recording
    // off therefore has to untick the epoch box too, as wavRecordingClicked and
    // fftRecordingClicked do.
    return epoch->isChecked() ? HYL_LOG_ON_EPOCH : recording->isChecked() ? HYL_LOG_ON : HYL_LOG_OFF;
}

QString clockText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

// Both pointers have to be valid: the set-up steps called from here use them without a check. The
// option lists are filled before the signals are connected, so that filling them stores nothing
// into the job.
CFormDeviceDataLog::CFormDeviceDataLog(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
                                       std::shared_ptr<CModelDeviceSettings> model)
    : QWidget(parent)
    , ui(new Ui_CFormDeviceDataLog)
    , m_jobController(std::move(jobController))
    , m_model(std::move(model))
{
    ui->setupUi(this);
    fillOptionLists();
    setConnections();
}

CFormDeviceDataLog::~CFormDeviceDataLog()
{
    delete ui;
    m_linkModel.reset();
    m_model.reset();
    m_jobController.reset();
}

void CFormDeviceDataLog::setStatusBar(QStatusBar *statusBar)
{
    m_statusBar = statusBar;
    m_model->statusBar() = statusBar;
}

void CFormDeviceDataLog::setLinkModel(std::shared_ptr<CModelDeviceLink> linkModel)
{
    m_linkModel = linkModel;
    m_model->setLinkModel(std::move(linkModel));
}

void CFormDeviceDataLog::setAdvancedVisible(bool visible)
{
    ui->chbAdvanced->setVisible(visible);
}

void CFormDeviceDataLog::status(const QString &text, unsigned level, int lifetimeSec) const
{
    showStatusMessage(m_statusBar, text, level, lifetimeSec);
}

// ---- construction ----

void CFormDeviceDataLog::fillOptionLists()
{
    // The item data is the interval in hundredths of a second: 25 is 0.25 s, 6000 is one minute.
    // updateAccumulations and setAccumulations convert with the same factor. The entries must stay
    // in ascending order, because setAccumulations searches them from the longest down.
    const QList<QPair<QString, int>> rates{{"1/4 sec", 25},  {"1/2 sec", 50}, {"1 sec", 100},
                                           {"2 sec", 200},   {"5 sec", 500},  {"10 sec", 1000},
                                           {"30 sec", 3000}, {"1 min", 6000}};
    for (const auto &[text, value] : rates)
        ui->cmbUpdateRate->addItem(text, value);
    const QList<QPair<QString, int>> formats{{"16-bit Big Endian", 2},      {"24-bit Big Endian", 3},
                                             {"32-bit Big Endian", 4},      {"16-bit Little Endian", 130},
                                             {"24-bit Little Endian", 131}, {"32-bit Little Endian", 132}};
    {
        const QSignalBlocker blocker(ui->cmbDataFormat);
        for (const auto &[text, value] : formats)
            ui->cmbDataFormat->addItem(text, value);
        selectByData(ui->cmbDataFormat, kLe24);
    }
    {
        const QSignalBlocker blocker(ui->cmbGain);
        for (int gain = 0; gain <= 48; gain += 6)
            ui->cmbGain->addItem(QString::number(gain) + QStringLiteral(" dB"), gain);
        // The format chosen above is 24 bit, for which the gain is locked at 0 dB;
        // dataFormatChanged opens the box for a 16 bit format.
        ui->cmbGain->setEnabled(false);
        ui->cmbGain->setCurrentIndex(0);
    }
    for (QWidget *w : {static_cast<QWidget *>(ui->cmbGain), static_cast<QWidget *>(ui->cmbDataFormat)}) {
        auto *effect = new QGraphicsColorizeEffect(w);
        effect->setColor(QColor(Qt::blue));
        w->setGraphicsEffect(effect);
    }
    ui->chbDutyCycle->setChecked(false);
    ui->grbLoggingDelay->setChecked(false);
    // A start time goes to the device as signed 32-bit seconds: no later day can be chosen.
    ui->deStartDate->setMaximumDate(QDate(2038, 1, 18));
    ui->deStartDate->setDate(QDate::currentDate());
    ui->teStartTime->setTime(QTime(0, 0));
    // Needs the update rates filled in above. It gives the accumulation label a number from the
    // start, which writeEditors later reads back.
    updateAccumulations();
    const QList<QPair<QString, int>> syncs{{"Sync In - Falling Edge", AUX_SYNC_IN_FALLING},
                                           {"Sync In - Rising Edge", AUX_SYNC_IN_RISING},
                                           {"Sync Out - Falling Edge", AUX_SYNC_OUT_FALLING},
                                           {"Sync Disabled", AUX_SYNC_DISABLED}};
    for (const auto &[text, value] : syncs)
        ui->cmbSyncType->addItem(text, value);
    for (const auto &[text, value] : QList<QPair<QString, int>>{
             {"Mean", HYL_FFT_MEAN}, {"Peak", HYL_FFT_PEAK}, {"Filtered", HYL_FFT_FILTERED}})
        ui->cmbProcMode->addItem(text, value);
    // The spin box clamps to this range, so a device's reference level of -200 would be shown, and
    // on the next edit stored, as -180.
    ui->spbSpectrRefLevel->setRange(-180, -120);
    setArrayCheckLogFromJob();
    ui->chbAdvanced->hide();
    auto *refEffect = new QGraphicsColorizeEffect(ui->spbSpectrRefLevel);
    refEffect->setColor(QColor(Qt::blue));
    ui->spbSpectrRefLevel->setGraphicsEffect(refEffect);
}

void CFormDeviceDataLog::setConnections()
{
    // Boxes connected through clicked or activated react to the user alone. Those connected
    // through valueChanged, currentIndexChanged or dateTimeChanged also react to changes made by
    // code, which is why showDevice blocks their signals. In the combined handlers the store comes
    // last, so that writeEditors sees the dependent editors already adjusted.
    const auto store = [this] {
        storeToJob();
    };
    connect(ui->chbWavRecording, &QCheckBox::clicked, this, [this](bool on) {
        wavRecordingClicked(on);
        storeToJob();
    });
    connect(ui->chbWavEpoch, &QCheckBox::clicked, this, store);
    connect(ui->cmbWavSampRate, &QComboBox::activated, this, [this](int index) {
        wavRateActivated(index);
        storeToJob();
    });
    connect(ui->sbWavFileLen, &QSpinBox::valueChanged, this, store);
    connect(ui->cmbDataFormat, &QComboBox::currentIndexChanged, this, [this] {
        dataFormatChanged();
        storeToJob();
    });
    connect(ui->cmbGain, &QComboBox::currentIndexChanged, this, store);
    connect(ui->chbDutyCycle, &QCheckBox::clicked, this, [this](bool on) {
        ui->sbPeriod->setEnabled(on);
        ui->sbActiveTime->setEnabled(on);
        ui->chbIgnoreTimeChange->setEnabled(on);
        storeToJob();
    });
    connect(ui->chbIgnoreTimeChange, &QCheckBox::clicked, this, store);
    connect(ui->sbPeriod, &QSpinBox::valueChanged, this, store);
    connect(ui->sbActiveTime, &QSpinBox::valueChanged, this, store);
    connect(ui->chbFftRecording, &QCheckBox::clicked, this, [this](bool on) {
        fftRecordingClicked(on);
        storeToJob();
    });
    connect(ui->chbFftEpoch, &QCheckBox::clicked, this, store);
    // No store here: specRateActivated stores by itself, after it has brought the waveform rate
    // into step.
    connect(ui->cmbSpecSampRate, &QComboBox::activated, this,
            [this](int index) { specRateActivated(index); });
    connect(ui->sbSpecFileLen, &QSpinBox::valueChanged, this, store);
    connect(ui->cmbProcMode, &QComboBox::activated, this, store);
    connect(ui->cmbUpdateRate, &QComboBox::activated, this, [this] {
        updateAccumulations();
        storeToJob();
    });
    connect(ui->spbSpectrRefLevel, &QSpinBox::valueChanged, this, store);
    // Called once by hand, because clicked is not emitted for the state the box starts with.
    setAdvancedMode(ui->chbAdvanced->isChecked());
    connect(ui->chbAdvanced, &QCheckBox::clicked, this, &CFormDeviceDataLog::setAdvancedMode);
    connect(ui->grbLoggingDelay, &QGroupBox::clicked, this, [this](bool on) {
        startDelayClicked(on);
        storeToJob();
    });
    connect(ui->deStartDate, &QDateTimeEdit::dateTimeChanged, this, store);
    connect(ui->teStartTime, &QDateTimeEdit::dateTimeChanged, this, store);
    connect(ui->cmbSyncType, &QComboBox::activated, this, [this] {
        syncActivated();
        storeToJob();
    });
    connect(ui->chbDecodePpsTime, &QCheckBox::clicked, this, store);
    connect(ui->chbAllowWake, &QCheckBox::clicked, this, store);
    TarnJobController *ctrl = m_jobController.get();
    connect(ctrl, &TarnJobController::responseTimeSync, this, &CFormDeviceDataLog::responseTimeSync);
    connect(ctrl, &TarnJobController::devTimeUpdated, this, [this] { updateDeviceTime(); });
    m_model->connectButton(&CModelDeviceSettings::syncDeviceTimeToPc, ui->pbSetTimeUsingPC);
    connect(ctrl, &TarnJobController::jobSettingsArentReady, this,
            &CFormDeviceDataLog::showJobSettingsWarning);
    connect(ui->chbArrayCheckLog, &QCheckBox::toggled, this, &CFormDeviceDataLog::setArrayCheckLogToJob);
    connect(m_model.get(), &CModelDeviceSettings::signalNewJob, this,
            &CFormDeviceDataLog::setArrayCheckLogFromJob);
    m_model->connectButton(&CModelDeviceSettings::applyDeviceSettings, ui->btnApplyDataLog);
    connect(ctrl, &TarnJobController::signalDataFormatNoLE24, this, &CFormDeviceDataLog::dataFormatNoLE24);
}

// ---- showing a device ----

void CFormDeviceDataLog::setEditorsEnabled(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->chbWavRecording, ui->chbFftRecording, ui->grbWaveformData, ui->grbSpectrumData,
             ui->cmbWavSampRate, ui->cmbSpecSampRate, ui->grbLoggingDelay, ui->grbSynchronisationType,
             ui->grbWakeFromStandby, ui->chbAdvanced, ui->chbArrayCheckLog, ui->btnApplyDataLog,
             ui->grbDeviceTime})
        w->setEnabled(on);
    // The loop enables the start delay group regardless of what is recorded, so the states that
    // depend on the recording boxes have to be derived again afterwards.
    if (on)
        deriveRecordingEnables();
}

// The file lengths also ask whether their recording box is itself enabled, since enableRates may
// have locked it for a secondary device of an array. The start delay is offered as soon as either
// kind of data is recorded.
void CFormDeviceDataLog::deriveRecordingEnables()
{
    const bool wav = ui->chbWavRecording->isChecked();
    const bool fft = ui->chbFftRecording->isChecked();
    ui->sbWavFileLen->setEnabled(wav && ui->chbWavRecording->isEnabled());
    ui->chbWavEpoch->setEnabled(wav);
    ui->chbDutyCycle->setEnabled(wav);
    ui->sbSpecFileLen->setEnabled(fft && ui->chbFftRecording->isEnabled());
    ui->chbFftEpoch->setEnabled(fft);
    ui->grbLoggingDelay->setEnabled(wav || fft);
}

void CFormDeviceDataLog::clearView()
{
    setEditorsEnabled(false);
    resetTimeLabels();
    // Lets the "not ready" warning appear again for the device shown next, even if it is the same
    // one.
    m_notReadyShown = false;
}

// Without a device nothing changes; with an unconnected one, or without a job, only the clock
// labels are reset and the editors keep their contents. Otherwise the steps build on each other:
// enable everything, fill in the values, derive the dependent states, then apply the array's
// restrictions.
void CFormDeviceDataLog::showDevice(std::shared_ptr<KvlDevice> device, bool isCurrent)
{
    if (!device)
        return;
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (device->cncPortStatus() != HYL_CONN_CONNECTED || !job) {
        resetTimeLabels();
        return;
    }
    const auto hyl = std::dynamic_pointer_cast<HylDevice>(device);
    const HylDeviceId id = hyl ? HylDeviceId(*hyl) : HylDeviceId();
    // The warning is given once per shown device, so a change of device allows it again, while
    // refreshing the same one does not.
    if (!(id == m_shownId))
        m_notReadyShown = false;
    m_shownId = id;
    if (isCurrent)
        status(QStringLiteral("Device ") + QString::fromStdString(device->friendlyName())
                   + QStringLiteral(" data logging settings"),
               0);

    setEditorsEnabled(true);
    // Here array stands for one device type, for which synchronisation, wake-up and advanced mode
    // are closed. The job's array regime is a separate matter, handled in updateArrayEnabling.
    const bool array = device->devType() == HYL_DEV_QVR;
    ui->grbWakeFromStandby->setEnabled(!array);
    ui->grbSynchronisationType->setEnabled(!array);
    ui->chbAdvanced->setEnabled(!array);
    if (array)
        ui->chbAdvanced->setChecked(false);

    const HylJobSettings s = device->jobSettings();
    // Only a user's edit is stored: the view is filled with the editors' signals blocked.
    const QSignalBlocker b1(ui->sbWavFileLen), b2(ui->sbPeriod), b3(ui->sbActiveTime), b4(ui->sbSpecFileLen),
        b5(ui->spbSpectrRefLevel), b6(ui->cmbDataFormat), b7(ui->cmbGain), b8(ui->deStartDate),
        b9(ui->teStartTime);
    // The rate boxes need no blocker, because they are connected through activated, which Qt does
    // not emit for changes made by code.
    if (holds(s, WAVE_SAMPLE_RATE)) {
        ui->cmbWavSampRate->setHylDevType(device->devType());
        ui->cmbWavSampRate->setSampleRate(s.wavRate());
    }
    ui->chbWavRecording->setChecked(s.wavLogMode() != HYL_LOG_OFF);
    if (holds(s, WAVE_LOG_LENGTH))
        ui->sbWavFileLen->setValue(int(s.wavLogLen()));
    // Must follow the setting of the recording box, because setDataFormat unticks it again for a
    // format other than 16 or 24 bit little endian.
    setDataFormat(s.wavDataFormat());
    setGain(int(s.wavGain()));
    // The format's rule for the gain, without resetting the gain the device reported: a 16-bit device's
    // gain stays editable, a deeper format's does not, whatever the previous device had.
    ui->cmbGain->setEnabled(bitDepth(ui->cmbDataFormat->currentData().toInt()) == 16);
    ui->chbDutyCycle->setEnabled(s.wavLogMode() != HYL_LOG_OFF);
    if (holds(s, DUTY_RUN_TIME))
        ui->sbActiveTime->setValue(int(s.dutyCycleActive()));
    if (holds(s, DUTY_CYCLE_TIME))
        ui->sbPeriod->setValue(int(s.dutyCyclePeriod()));
    if (holds(s, DUTY_IGNORE_TIME_CHANGE))
        ui->chbIgnoreTimeChange->setChecked(s.dutyCycleIgn() != 0);
    // An active time as long as the period means logging without a pause, so the duty cycle shows
    // as off. writeEditors stores the off state as 1 and 1 to match. A period of 60 with 20 active
    // ticks the box.
    if (s.dutyCyclePeriod() == s.dutyCycleActive()) {
        ui->chbDutyCycle->setChecked(false);
        ui->sbActiveTime->setEnabled(false);
        ui->sbPeriod->setEnabled(false);
    } else {
        ui->chbDutyCycle->setChecked(true);
    }
    ui->chbWavEpoch->setChecked(s.wavLogMode() == HYL_LOG_ON_EPOCH);
    ui->chbWavEpoch->setEnabled(s.wavLogMode() != HYL_LOG_OFF);
    if (holds(s, FFT_SAMPLE_RATE)) {
        ui->cmbSpecSampRate->setHylDevType(device->devType());
        ui->cmbSpecSampRate->setSampleRate(s.fftRate());
    }
    ui->chbFftRecording->setChecked(s.fftLogMode() != HYL_LOG_OFF);
    if (holds(s, FFT_LOG_LENGTH))
        ui->sbSpecFileLen->setValue(int(s.fftLogLen()));
    if (holds(s, FFT_TYPE))
        selectByData(ui->cmbProcMode, int(s.fftProcType()));
    // Comes after the spectrum rate has been set, because the update interval is worked out from
    // the rate that box shows.
    if (holds(s, FFT_ACCUM))
        setAccumulations(s.fftAccum(), device->serial());
    ui->chbFftEpoch->setChecked(s.fftLogMode() == HYL_LOG_ON_EPOCH);
    ui->chbFftEpoch->setEnabled(s.fftLogMode() != HYL_LOG_OFF);
    ui->spbSpectrRefLevel->setValue(int(s.fftRef()));
    // The recording boxes now show this device: the editors that depend on them follow.
    deriveRecordingEnables();

    // Has to come after deriveRecordingEnables, which knows nothing of arrays and would open file
    // lengths that are closed here for a secondary device.
    updateArrayEnabling(device, job);

    // A start time of -1 means no delay: the group is unticked and the editors show 1970-01-01
    // 00:00. Other values are seconds since 1970 in UTC, the form writeEditors stores.
    if (holds(s, LOG_START_TIME)) {
        const int32_t start = s.wavLogStartTime();
        const QDateTime shown = QDateTime::fromSecsSinceEpoch(start != -1 ? start : 0, Qt::UTC);
        ui->grbLoggingDelay->setChecked(start != -1);
        ui->deStartDate->setDate(shown.date());
        ui->teStartTime->setTime(shown.time());
    }
    // One value carries both the synchronisation type, taken out with the mask, and the wake-up
    // bit tested further down. writeEditors puts the two together again.
    const int aux = int(s.auxFunc());
    setPpsText(aux & AUX_SYNC_TYPE_MASK);
    const int syncItem = ui->cmbSyncType->findData(aux & AUX_SYNC_TYPE_MASK);
    // A type without an entry is shown as the last one, so "Sync Disabled" has to stay at the end
    // of the list.
    ui->cmbSyncType->setCurrentIndex(syncItem >= 0 ? syncItem : ui->cmbSyncType->count() - 1);
    ui->chbDecodePpsTime->setChecked(s.auxMsg() != AUX_MSG_PPS_PLAIN);
    // The same rule as choosing the synchronisation: with none, the PPS time box is not offered.
    syncActivated();
    if (!hyl)
        ui->lblSyncTime->setText(QStringLiteral("Sync Time"));
    ui->chbAllowWake->setChecked((aux & AUX_WAKE_FROM_STANDBY) != 0);
    updateDeviceTime();
}

// The two rate boxes follow enable in any case. With withRecording, the recording boxes follow it
// only if the job keeps logging alike across the array; otherwise they stay open, so that each
// device can be set on its own. A file length is open only while its recording box is ticked.
void CFormDeviceDataLog::enableRates(bool enable, bool withRecording, const std::shared_ptr<TarnJob> &job)
{
    ui->cmbWavSampRate->setEnabled(enable);
    ui->cmbSpecSampRate->setEnabled(enable);
    if (!withRecording)
        return;
    const bool wav = ui->chbWavRecording->isChecked();
    const bool fft = ui->chbFftRecording->isChecked();
    if (job->isArrayCheckLog()) {
        ui->chbWavRecording->setEnabled(enable);
        ui->chbFftRecording->setEnabled(enable);
        ui->sbWavFileLen->setEnabled(enable && wav);
        ui->sbSpecFileLen->setEnabled(enable && fft);
    } else {
        ui->chbWavRecording->setEnabled(true);
        ui->chbFftRecording->setEnabled(true);
        ui->sbWavFileLen->setEnabled(wav);
        ui->sbSpecFileLen->setEnabled(fft);
    }
}

// Outside the array regime the rates are open. With a known primary, only the primary can be
// edited. Failing that, the model's first device takes its place: it keeps its present state, and
// another device is locked if the first has a serial number and a type. With a first serial of 0
// there is nobody to follow, so the device shown is opened.
void CFormDeviceDataLog::updateArrayEnabling(const std::shared_ptr<KvlDevice> &device,
                                             const std::shared_ptr<TarnJob> &job)
{
    if (!device || !job)
        return;
    if (!job->isArrayRegime()) {
        enableRates(true, false, job);
        return;
    }
    if (const std::shared_ptr<HylDevice> primary = m_model->primaryDevice()) {
        enableRates(primary.get() == device.get(), true, job);
        return;
    }
    const HylDeviceId first = m_model->firstDeviceId();
    const auto hyl = std::dynamic_pointer_cast<HylDevice>(device);
    const HylDeviceId id = hyl ? HylDeviceId(*hyl) : HylDeviceId();
    const bool valid = first.serialNo() != 0 && first.devType() != HYL_DEV_NONE;
    if (first == id)
        return;
    enableRates(!valid, true, job);
}

// ---- editing ----

void CFormDeviceDataLog::storeToJob()
{
    m_model->editDeviceSettings([this](HylJobSettings &s) { writeEditors(s); });
}

// Writes the whole set of editors whichever one was changed. It is not a pure reading: an
// unsuitable format makes it untick recording and adjust the editors that depend on it.
void CFormDeviceDataLog::writeEditors(HylJobSettings &s)
{
    s.setWavRate(ui->cmbWavSampRate->sampleRate());
    const int format = ui->cmbDataFormat->currentData().toInt();
    // Waveforms are recorded in 16 or 24 bit little endian only, so choosing 132, for example,
    // switches recording off. setChecked does not emit clicked, so this does not start a second
    // store from within the first.
    if (format != kLe16 && format != kLe24 && ui->chbWavRecording->isChecked()) {
        ui->chbWavRecording->setChecked(false);
        // The epoch box means recording too: it goes with it, or the next edit would store it again.
        wavRecordingClicked(false);
        status(kFormatAdvice, 2, kFormatAdviceSec);
    } else {
        s.setWavLogMode(logModeOf(ui->chbWavRecording, ui->chbWavEpoch));
    }
    // 16 bit little endian can be recorded and passes the check above, yet still brings this
    // recommendation.
    if (format != kLe24)
        status(kFormatWarning, 3, kFormatWarningSec);

    s.setWavLogLen(uint32_t(ui->sbWavFileLen->value()));
    s.setFftProcType(HylFftProc(uint16_t(ui->cmbProcMode->currentData().toInt())));
    // The label holds what setAccumulations or updateAccumulations wrote: plain decimal.
    s.setFftAccum(ui->lblAccumVal->text().toUInt());
    // Without a duty cycle, period and active time are stored as equal, which is how showDevice
    // recognises the off state.
    if (ui->chbDutyCycle->isChecked()) {
        s.setDutyCyclePeriod(uint32_t(ui->sbPeriod->value()));
        s.setDutyCycleActive(uint32_t(ui->sbActiveTime->value()));
        s.setDutyCycleIgn(ui->chbIgnoreTimeChange->isChecked() ? 1 : 0);
    } else {
        s.setDutyCyclePeriod(1);
        s.setDutyCycleActive(1);
        s.setDutyCycleIgn(0);
    }
    s.setWavDataFormat(HylWavDataFormat(format & 0xFF));
    s.setWavGain(uint32_t(ui->cmbGain->currentData().toInt()));
    s.setFftRate(ui->cmbSpecSampRate->sampleRate());
    s.setFftLogMode(logModeOf(ui->chbFftRecording, ui->chbFftEpoch));
    s.setFftLogLen(uint32_t(ui->sbSpecFileLen->value()));
    s.setFftRef(ui->spbSpectrRefLevel->value());
    // The group can still be ticked after both kinds of recording were switched off, which only
    // disables it. Asking for isEnabled as well makes such a leftover delay count as none.
    if (ui->grbLoggingDelay->isChecked() && ui->grbLoggingDelay->isEnabled()) {
        const QDateTime start(ui->deStartDate->date(), ui->teStartTime->time(), Qt::UTC);
        // The latest date allowed in the editor keeps this within 32 bits: 2038-01-18 23:59:59 UTC
        // is 2147471999, below the limit of 2147483647.
        s.setWavLogStartTime(int32_t(start.toSecsSinceEpoch()));
    } else {
        s.setWavLogStartTime(-1);
    }
    const int sync = ui->cmbSyncType->currentData().toInt();
    setPpsText(sync);
    s.setAuxFunc(AuxPinFunc(sync + (ui->chbAllowWake->isChecked() ? AUX_WAKE_FROM_STANDBY : 0)));
    s.setAuxMsg(ui->chbDecodePpsTime->isChecked() ? AUX_MSG_PPS_TIME : AUX_MSG_PPS_PLAIN);
}

// Also called by writeEditors and setDataFormat when they untick recording themselves, as clicked
// is not emitted then. Switching off clears the epoch box, which would otherwise still mean
// recording to logModeOf. The start delay stays available while spectra are recorded.
void CFormDeviceDataLog::wavRecordingClicked(bool checked)
{
    ui->sbWavFileLen->setEnabled(checked);
    ui->chbWavEpoch->setEnabled(checked);
    if (checked) {
        ui->chbDutyCycle->setEnabled(true);
        const bool duty = ui->chbDutyCycle->isChecked();
        ui->sbPeriod->setEnabled(duty);
        ui->sbActiveTime->setEnabled(duty);
        ui->chbIgnoreTimeChange->setEnabled(duty);
        ui->grbLoggingDelay->setEnabled(true);
    } else {
        ui->chbWavEpoch->setChecked(false);
        for (QWidget *w : std::initializer_list<QWidget *>{ui->chbDutyCycle, ui->sbPeriod, ui->sbActiveTime,
                                                           ui->chbIgnoreTimeChange})
            w->setEnabled(false);
        ui->grbLoggingDelay->setEnabled(ui->chbFftRecording->isChecked());
    }
}

void CFormDeviceDataLog::fftRecordingClicked(bool checked)
{
    ui->sbSpecFileLen->setEnabled(checked);
    ui->chbFftEpoch->setEnabled(checked);
    if (checked) {
        ui->grbLoggingDelay->setEnabled(true);
    } else {
        // Cleared for the same reason as the waveform epoch box: a tick left here would be stored
        // as recording on epoch.
        ui->chbFftEpoch->setChecked(false);
        ui->grbLoggingDelay->setEnabled(ui->chbWavRecording->isChecked());
    }
}

void CFormDeviceDataLog::startDelayClicked(bool checked)
{
    ui->deStartDate->setEnabled(checked);
    ui->teStartTime->setEnabled(checked);
    if (checked) {
        // Blocked because the two editors store on each change: without this, the job would
        // briefly get the new date with the old time. The caller stores once, after both are set.
        const QSignalBlocker b1(ui->deStartDate), b2(ui->teStartTime);
        ui->deStartDate->setDate(QDate::currentDate());
        ui->teStartTime->setTime(QTime(0, 0));
    }
}

void CFormDeviceDataLog::syncActivated()
{
    const bool disabled = ui->cmbSyncType->currentData().toInt() == AUX_SYNC_DISABLED;
    ui->chbDecodePpsTime->setEnabled(!disabled);
    ui->chbDecodePpsTime->setVisible(!disabled);
    ui->lblSyncTime->setVisible(!disabled);
}

// A new format starts again at 0 dB, and only 16 bit formats let the user raise it, so a deeper
// format is stored with a gain of 0. The gain box is blocked because the caller stores afterwards.
void CFormDeviceDataLog::dataFormatChanged()
{
    const QSignalBlocker blocker(ui->cmbGain);
    ui->cmbGain->setEnabled(bitDepth(ui->cmbDataFormat->currentData().toInt()) == 16);
    ui->cmbGain->setCurrentIndex(0);
}

// Couples the boxes by index, which gives equal rates only while both list the same rates in the
// same order. setCurrentIndex does not emit activated, so the two handlers do not call each other
// in turn.
void CFormDeviceDataLog::wavRateActivated(int index)
{
    if (index >= 0 && m_checkSameRate && index < ui->cmbWavSampRate->count()
        && index != ui->cmbSpecSampRate->currentIndex()) {
        // Remembered before the box changes: updateAccumulations compares the old index with the
        // new one to notice that the first rate was left.
        m_prevSpecRateIndex = ui->cmbSpecSampRate->currentIndex();
        ui->cmbSpecSampRate->setCurrentIndex(index);
        updateAccumulations();
    }
}

void CFormDeviceDataLog::specRateActivated(int index)
{
    updateAccumulations();
    if (index >= 0 && m_checkSameRate && index < ui->cmbSpecSampRate->count()
        && index != ui->cmbWavSampRate->currentIndex())
        ui->cmbWavSampRate->setCurrentIndex(index);
    storeToJob();
    // Updated last, because updateAccumulations above still needs the index from before this
    // choice.
    m_prevSpecRateIndex = index;
}

// The number of samples from the start of one spectrum to the next, cut to a whole number: 1023
// points with an overlap value of 0.5 give 511. Both factors come from one snapshot, so they
// belong together.
float CFormDeviceDataLog::spectrumHop()
{
    const SFFT_PARAMS p = FFT_Params_WAV.snapshot();
    return float(int(double(p.ptsPerFft) * p.overlap));
}

void CFormDeviceDataLog::updateAccumulations()
{
    // The first sample rate is not combined with the shortest interval: "1/4 sec" is moved to "1/2
    // sec". On leaving that rate with "1/2 sec" selected, the interval goes back to "1/4 sec". The
    // update rate box listens to activated, so these changes do not call this method again.
    if (ui->cmbUpdateRate->currentIndex() == 0 && ui->cmbSpecSampRate->currentIndex() == 0) {
        ui->cmbUpdateRate->setCurrentIndex(1);
    } else if (m_prevSpecRateIndex == 0 && ui->cmbSpecSampRate->currentIndex() != 0
               && ui->cmbUpdateRate->currentIndex() == 1) {
        ui->cmbUpdateRate->setCurrentIndex(0);
    }
    const float hop = spectrumHop();
    const float rate = float(uint32_t(ui->cmbSpecSampRate->sampleRate()));
    const float seconds = float(ui->cmbUpdateRate->currentData().toInt()) * 0.01f;
    // No rate or no hop: nothing to divide by, and nothing sensible to show.
    if (rate <= 0.0f || hop < 1.0f) {
        ui->lblAccumVal->setText(QStringLiteral("0"));
        return;
    }
    ui->lblAccumVal->setText(QString::number(HylJobSettings::calcAccumsPerUpdate(rate, seconds, hop)));
}

// The reverse of updateAccumulations: finds the interval that belongs to a device's count. The
// label keeps the exact count even when the interval is only the nearest shorter one, so an
// unrelated edit does not change what the device had.
void CFormDeviceDataLog::setAccumulations(uint32_t accumulations, uint16_t serial)
{
    ui->lblAccumVal->setText(QString::number(accumulations));
    const float hop = spectrumHop();
    const float rate = float(uint32_t(ui->cmbSpecSampRate->sampleRate()));
    int index = -1;
    float seconds = 0.0f;
    if (rate > 0.0f && hop >= 1.0f) {
        seconds = HylJobSettings::calcFftUpdateRate(float(accumulations), rate, hop);
        const double keyD = std::trunc(double(seconds) * 100.0);
        // Capped before the conversion, since a double beyond the range of int must not be
        // converted. The cap is far above the longest entry of 6000, so such a value ends up at "1
        // min".
        const int key = keyD > 1e9 ? 1000000000 : int(keyD);
        index = ui->cmbUpdateRate->findData(key);
        // Without an exact entry, the longest interval not above the computed one is taken. 0.75 s
        // gives key 75; going down from 6000, the first entry that fits is 50, "1/2 sec". 0.2 s
        // gives 20, below the shortest entry of 25, and index stays -1.
        for (int i = ui->cmbUpdateRate->count() - 1; index < 0 && i >= 0; --i) {
            if (ui->cmbUpdateRate->itemData(i).toInt() <= key)
                index = i;
        }
    }
    if (index >= 0) {
        ui->cmbUpdateRate->setCurrentIndex(index);
        return;
    }
    // Also reached when the rate or hop gave nothing to compute with. seconds is then still 0, and
    // the part about how often a spectrum is made is left out.
    QString text = QStringLiteral("Invalid number of accumulations: ") + QString::number(accumulations);
    if (serial >= 1)
        text += QStringLiteral(" in device #") + QString::number(serial);
    // The device makes its spectra more often than any update rate the tab offers: the user is told how
    // often, and how to give the device one it offers.
    if (seconds > 0.0f)
        text += QStringLiteral(" (a spectrum every %1 s, more often than the shortest %2, %3)")
                    .arg(QString::number(double(seconds), 'g', 3), ui->lblUpdateRateFFT->text(),
                         ui->cmbUpdateRate->itemText(0));
    text += QStringLiteral(": choose an %1 and press %2")
                .arg(ui->lblUpdateRateFFT->text(), ui->btnApplyDataLog->text());
    status(text, 3);
}

// 24 bit little endian passes silently and 16 bit brings the recommendation only; another format
// also stops waveform recording in the view. showDevice calls this with the format box blocked, so
// the selection itself stores nothing.
void CFormDeviceDataLog::setDataFormat(HylWavDataFormat format)
{
    selectByData(ui->cmbDataFormat, format);
    if (format == kLe24)
        return;
    if (format != kLe16 && ui->chbWavRecording->isChecked()) {
        ui->chbWavRecording->setChecked(false);
        wavRecordingClicked(false);
        status(kFormatAdvice, 2, kFormatAdviceSec);
    }
    status(kFormatWarning, 3, kFormatWarningSec);
}

void CFormDeviceDataLog::setGain(int gain)
{
    selectByData(ui->cmbGain, gain);
}

void CFormDeviceDataLog::setPpsText(int syncValue)
{
    ui->chbDecodePpsTime->setText((syncValue & AUX_SYNC_OUT_BIT) != 0
                                      ? QStringLiteral("Encode time in PPS")
                                      : QStringLiteral("Decode time from PPS"));
}

// Only hides the editors: their values stay, and writeEditors still stores the format, gain and
// reference level in standard mode.
void CFormDeviceDataLog::setAdvancedMode(bool on)
{
    for (QWidget *w :
         std::initializer_list<QWidget *>{ui->lblDataFormat, ui->cmbDataFormat, ui->lblGain, ui->cmbGain,
                                          ui->lblSpectrRefLev, ui->spbSpectrRefLevel})
        w->setVisible(on);
    ui->chbAdvanced->setText(on ? QStringLiteral("Advanced") : QStringLiteral("Standard"));
}

// ---- array regime ----

void CFormDeviceDataLog::setArrayCheckLogFromJob()
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job)
        return;
    ui->chbArrayCheckLog->setVisible(job->isArrayRegime());
    // toggled is emitted for changes made by code as well; unblocked, reading the job's flag would
    // write it straight back through setArrayCheckLogToJob.
    const QSignalBlocker blocker(ui->chbArrayCheckLog);
    ui->chbArrayCheckLog->setChecked(job->isArrayCheckLog());
}

void CFormDeviceDataLog::setArrayCheckLogToJob()
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job)
        return;
    // Has to precede updateArrayEnabling, which looks the flag up in the job to decide whether the
    // recording boxes are locked.
    m_model->setArrayCheckLog(ui->chbArrayCheckLog->isChecked());
    if (const std::shared_ptr<HylDevice> device = m_model->selectedDevice())
        updateArrayEnabling(device, job);
}

// ---- clocks ----

void CFormDeviceDataLog::resetTimeLabels()
{
    ui->lblDeviceTime->setText(QStringLiteral("Current Device Time:"));
    ui->lblPCTime->setText(QStringLiteral("Current PC Time:"));
}

// Shows both clocks in UTC whatever the computer's time zone. Without a connected current device
// the labels go back to their bare captions, so no old time stays on view.
void CFormDeviceDataLog::updateDeviceTime()
{
    const std::shared_ptr<HylDevice> device = m_model->currentDevice();
    if (!device || device->cncPortStatus() != HYL_CONN_CONNECTED) {
        resetTimeLabels();
        return;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    qint64 pcTime = now;
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    // A synced clock within a second of the computer's shows as the same time in both labels.
    if (job && job->logSettings().wavTimeLog() != HYL_LOG_ON && device->timeSync()
        && std::abs(qint64(device->timeUtc()) - now) <= 1)
        pcTime = device->timeUtc();
    const QChar q(u'"');
    const QString style
        = QStringLiteral("style=") + q
          + QStringLiteral("background-color: rgba(90, 107, 219, 0.9); color: white; font-size: 15px; ") + q;
    ui->lblDeviceTime->setText(
        (QStringLiteral("<p ") + style + QStringLiteral("><l>Current Device Time (%1): %2</l></p>"))
            .arg(QStringLiteral("UTC"), clockText(device->timeUtc())));
    ui->lblPCTime->setText(
        (QStringLiteral("<p ") + style + QStringLiteral("><l>Current PC Time (%1): %2</l></p>"))
            .arg(QStringLiteral("UTC"), clockText(pcTime)));
}

void CFormDeviceDataLog::responseTimeSync(std::shared_ptr<const HylEnquireTimeSync> timeSync,
                                          std::shared_ptr<HylDevice> dev)
{
    if (!m_jobController->currentJob() || !dev)
        return;
    const std::shared_ptr<HylDevice> selected = m_model->selectedDevice();
    // Answers also arrive for devices that are not selected; they are compared by id and dropped,
    // so the label describes the selected device.
    if (!selected || !(HylDeviceId(*dev) == HylDeviceId(*selected)))
        return;
    // A missing answer becomes -1 and is treated like a status without PPS: the label falls back
    // to its plain caption.
    const int sync = timeSync ? timeSync->syncStatus() : -1;
    if (sync == HYL_SYNC_SYNCING_TO_PPS || sync == HYL_SYNC_PPS_SYNCHRONIZED
        || sync == HYL_SYNC_SYNCING_TO_PPS_RE || sync == HYL_SYNC_PPS_SYNCHRONIZED_RE) {
        ui->lblSyncTime->setText(
            QString::fromStdString(HylUtil::syncStatusStr(HylSyncStatus(sync))) + QStringLiteral(" (")
            + QString::fromStdString(HylUtil::timeSrcString(HylTimeSource(timeSync->sysTimeStatus())))
            + QStringLiteral(") (Offset: ") + QString::number(timeSync->offset())
            + QStringLiteral(" nanosec)"));
    } else {
        ui->lblSyncTime->setText(QStringLiteral("Sync Time"));
    }
}

// ---- boxes ----

void CFormDeviceDataLog::showJobSettingsWarning()
{
    // Every edit asks the controller again: one box for the device shown, never one per step.
    if (m_notReadyBox || m_notReadyShown)
        return;
    // Stays set after the box is closed, so further edits do not bring it back; showing a
    // different device or clearing the view resets it.
    m_notReadyShown = true;
    // Shown once the controller's signal has returned, and without a nested event loop: the controller
    // and its devices carry on, and may go, while the box is open. A tab that goes takes the box along.
    auto *box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Warning"),
        QStringLiteral(
            "Devices settings aren't ready to edit. Please, wait a couple of seconds, then repeat."),
        QMessageBox::Ok, this);
    m_notReadyBox = box;
    showBoxLater(box, this);
}

void CFormDeviceDataLog::dataFormatNoLE24(HylDeviceId devId, HylWavDataFormat dataFormat)
{
    Q_UNUSED(dataFormat);
    // Copied here because the closing handler runs long after this call has returned, when the
    // devId argument no longer exists.
    const QString name = QString::fromStdString(devId.friendlyName());
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"),
                                name
                                    + QStringLiteral(": devices data format is not 24 bit little endian. "
                                                     "The program will set it to 24 bit little endian."),
                                QMessageBox::Ok, this);
    // A device's alias is the user's text, never markup.
    box->setTextFormat(Qt::PlainText);
    // The controller goes on setting the format while the box is open; the line follows its closing.
    showBoxLater(box, this, [this, name](int) {
        status(name + QStringLiteral(": devices data format set to 24 bit little endian."), 0);
    });
}
