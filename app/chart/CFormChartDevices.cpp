// The Charts page's per-device and per-level parts: the device switch and value panels, the level
// controls that follow the reference type, the FFT length, signal power and filter labels, the ambient
// noise filter with its calibration, and the device time.

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/chart/CAnimButton.h"
#include "app/chart/CDevControlsWidget.h"
#include "app/chart/CDevValuesWidget.h"
#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/common/GuiFunctions.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "qtgui/job/TarnJob.h"
#include "ui_cformchart.h"

namespace {

// Keeps the level controls, labels and noise calibration in step with the chart model and the job
// on show. Reference type changes go through setRefType, which sets the range of the level
// controls, writes the unit and rebuilds the signal power title. A calibration lives in the
// checked state of btnAmbFilterCalc: ambientFilterCalc starts or stops the stream or replay that
// supplies the noise, then runCalibrationTimer arms or stops the timer whose timeout calls
// endCalibration. Reports that the noise log stopped reach the same endCalibration.
// m_calibStreamingWasOn carries over from start to end whether streaming was already on.
const QString kImgDir = QStringLiteral(":/res/KvlQtCommon/img");
constexpr int kDefaultCalibrationSec = 20;
constexpr int kNoNoiseFilterLifetimeSec = 15;

// The unit points to a string literal, so it stays valid after the struct is copied; it holds a
// non-ASCII µ and has to be decoded as UTF-8, as setRefType does.
struct RefTypeRange
{
    const char *unit;
    int minimum;
    int maximum;
};

// Level range and unit of a reference type; REF_DB_UPA reaches lower while the noise filter subtracts.
RefTypeRange refTypeRange(int refType, bool ambientFilterOn)
{
    switch (refType) {
    case REF_DB_UPA:
        return {"dB re 1 µPa", ambientFilterOn ? -50 : 20, 180};
    case REF_DB_UPA2_HZ:
        return {"dB re µPa^2/Hz", 0, 180};
    case REF_DBV:
        return {"dBV", -180, 0};
    case REF_DBV2_HZ:
        return {"dBV^2/Hz", -180, 0};
    // An unlisted type gets the REF_DB_UPA unit and its range without the filter, so the controls
    // still receive a usable range.
    default:
        return {"dB re 1 µPa", 20, 180};
    }
}

// Truncated toward zero, within the range of int.
int truncatedInt(double value)
{
    // The clamp comes before the cast because converting a double outside int's range is
    // undefined. -12.7 gives -12 and 1e12 gives INT_MAX. NaN would pass through the clamp, so
    // callers check isfinite first.
    return static_cast<int>(std::clamp(std::trunc(value), double(INT_MIN), double(INT_MAX)));
}

// Reads the shared parameters at the moment of the call; a label already written does not follow a
// later change until one of the label methods runs again.
QString fftLengthText(bool wav)
{
    return wav ? QStringLiteral("FFT Length (WAV): ") + QString::number(FFT_Params_WAV.snapshot().ptsPerFft)
               : QStringLiteral("FFT Length: ") + QString::number(FFT_Params_FFT.snapshot().ptsPerFft);
}

} // namespace

// ---- level controls ----

void CFormChart::setRefType(int refType)
{
    // The checkbox is read here, so a change of the filter needs another call before the range
    // follows it.
    const RefTypeRange range = refTypeRange(refType, ui->chbAmbNoiseFilter->isChecked());
    // Setting a range also pulls the current value into it: a level of 100 under 20 to 180 becomes
    // 0 when the type changes to dBV with its -180 to 0. Both controls get the same limits so that
    // they can show the same level.
    ui->sbRefDb->setRange(range.minimum, range.maximum);
    ui->sliRefDb->setRange(range.minimum, range.maximum);
    const QString unit = QString::fromUtf8(range.unit);
    ui->lblRefType->setText(unit);
    const std::shared_ptr<TarnJob> job = shownJob();
    // Without a job there is no power band to read, and the title keeps its last text.
    if (job)
        setSignalPowerTitle(ui->lblSignalPowerTitle, unit, job);
}

void CFormChart::setSignalPowerTitle(QLabel *label, const QString &unit, const std::shared_ptr<TarnJob> &job)
{
    QString title = QStringLiteral("Signal Power (") + unit + QLatin1Char(')');
    const CSignalPowerSettings &power = job->signPowerSet();
    if (power.isEnabled()) {
        // The band reads with thousands separators of English (United States), for every later
        // default-locale text of the program too.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Constructed after setDefault, so it picks up the English grouping. For a wave band of 10
        // to 20000 and the unit dBV the title reads "Signal Power (dBV) (10 - 20,000 (Hz))".
        const QLocale locale;
        // The job's commanded stream picks the band; a stream other than waves takes the FFT
        // limits.
        const bool wave = job->regComStream() == TarnDeviceSettings::StreamWaves;
        const int low = wave ? power.minFreqWave() : power.minFreqFFT();
        const int high = wave ? power.maxFreqWave() : power.maxFreqFFT();
        title += QStringLiteral(" (") + locale.toString(low) + QStringLiteral(" - ") + locale.toString(high)
                 + QStringLiteral(" (Hz))");
    }
    label->setText(title);
}

void CFormChart::setUIRef(float dBRef, int refStep)
{
    // The range has to be in place before the values: setValue clips to the range in force, so a
    // level for the new type could be cut to the old type's limits.
    setRefType(m_modelChart->refType());
    // A spectrum of zeros reports an infinite level: there is no reference to take from it.
    if (std::isfinite(dBRef)) {
        const int level = truncatedInt(dBRef);
        ui->sbRefDb->setValue(level);
        ui->sliRefDb->setValue(level);
    }
    const int count = ui->cmbRefStep->count();
    if (count == 0)
        return;
    // Picks the first step not below the wanted one, which relies on the items being in ascending
    // order. With steps 1, 2, 5 and 10, a wanted 3 selects 5, 0 selects 1, and 20 finds no match
    // and keeps the last, 10.
    int index = count - 1;
    if (refStep < ui->cmbRefStep->itemData(0).toInt()) {
        index = 0;
    } else {
        for (int i = 0; i < count; ++i) {
            if (ui->cmbRefStep->itemData(i).toInt() >= refStep) {
                index = i;
                break;
            }
        }
    }
    ui->cmbRefStep->setCurrentIndex(index);
}

void CFormChart::spectrMinMaxChanged(double min, double colorStep)
{
    // A color step that is not finite drops the whole update, the level included. An infinite
    // minimum alone does not: setUIRef then skips the level but still sets the range and the step.
    if (!std::isfinite(colorStep))
        return;
    setUIRef(float(min), truncatedInt(colorStep));
}

void CFormChart::setJobRefType(const std::shared_ptr<TarnJob> &job)
{
    if (!job)
        return;
    const eReferenceType type = job->regComRefType();
    // The model takes the type first because the later refreshes read it back from there, not from
    // the job.
    m_modelChart->setRefType(type);
    setRefType(int(type));
}

void CFormChart::refreshRefType()
{
    setRefType(m_modelChart->refType());
}

// ---- FFT length and filter labels ----

void CFormChart::updateFFTLengthLabel()
{
    // The job's commanded stream decides when there is a job, and anything but spectra counts as
    // WAV. The chart's regime is consulted only without one.
    const std::shared_ptr<TarnJob> job = currentJob();
    const bool wav
        = job ? job->regComStream() != TarnDeviceSettings::StreamSpectra : regime() != ChartRegimeLiveFft;
    ui->lblFftLength->setText(fftLengthText(wav));
}

// Rewrites the label during a replay, by the kind of file being replayed; in other regimes the
// label stays as it is.
void CFormChart::handleFWFFTLenChanged()
{
    const unsigned r = regime();
    if (isChartReplay(r))
        ui->lblFftLength->setText(fftLengthText(r == ChartRegimeReplayWav));
}

// With equal lengths the number is the same whichever stream it is taken from, so the label is
// left alone.
void CFormChart::refreshFFTLabelIfDiffer()
{
    if (FFT_Params_WAV.snapshot().ptsPerFft != FFT_Params_FFT.snapshot().ptsPerFft)
        handleFWFFTLenChanged();
}

void CFormChart::refreshFFTLabels()
{
    updateFFTLengthLabel();
    setRefType(m_modelChart->refType());
}

// The job is used without a check, so it must not be null; updateFilterLabel hides the label
// itself when there is no job.
void CFormChart::setFilterLabelText(const std::shared_ptr<TarnJob> &job, QLabel *label, int displayMode,
                                    unsigned regime)
{
    // Either source is enough: a WAV replay counts as a waveform stream even when the job is set
    // up for spectra.
    const bool waveStream = job->regComStream() == TarnDeviceSettings::StreamWaves
                            || regime == ChartRegimeLiveWav || regime == ChartRegimeReplayWav;
    const bool levelMode = displayMode == FFT_DISP_PKRMS || displayMode == FFT_DISP_IMPULSES_DB
                           || displayMode == FFT_DISP_IMPULSES_UPA;
    const SIRFilterPar &filter = job->SELSettings().IRFilterPar();
    if (!waveStream || !levelMode || filter.irType == IR_FILTER_NONE) {
        label->hide();
        return;
    }
    label->setText(QStringLiteral("Filter: ") + QString::fromStdString(job->SELSettings().strFilterType())
                   + QStringLiteral(", cutoff fr. (Hz): ") + QString::number(filter.cutOffFreq()));
    label->show();
}

void CFormChart::updateFilterLabel()
{
    const std::shared_ptr<TarnJob> job = shownJob();
    if (!job) {
        ui->lblFilterInfo->hide();
        return;
    }
    setFilterLabelText(job, ui->lblFilterInfo, ui->cmbDisplayFFT->currentData().toInt(), regime());
}

// ---- device panels ----

void CFormChart::expandCollapseDevContr(bool bChecked)
{
    // Until the panel exists there is nothing to expand, so its scroll area and the expand button
    // both disappear.
    if (!m_devControls) {
        ui->saContrDev->hide();
        ui->btnExpandControls->hide();
        return;
    }
    ui->saContrDev->setVisible(bChecked);
    m_devControls->setVisible(bChecked);
    ui->btnExpandControls->setIcon(QIcon(
        kImgDir + (bChecked ? QStringLiteral("/expand_right.png") : QStringLiteral("/expand_left.png"))));
}

void CFormChart::fillDevicePanels()
{
    if (m_devControls)
        m_devControls->clearPanel(false);
    if (m_devValues)
        m_devValues->clearPanel();
}

// ---- ambient noise filter and calibration ----

void CFormChart::updateCalibrationLook()
{
    setCheckedButtonLook(ui->btnAmbFilterCalc, ui->btnAmbFilterCalc->isChecked(), QStringLiteral("Stop Cal"),
                         kImgDir + QStringLiteral("/media_icons/stop-filled-50.png"),
                         QStringLiteral("Start Cal"),
                         kImgDir + QStringLiteral("/media_icons/play-filled-50.png"));
}

void CFormChart::ambientFilterStart(bool checked)
{
    // Filter and calibration exclude each other. Here the running calibration wins and the box is
    // cleared again; in the other direction, ambientFilterCalc clears the box when a calibration
    // starts.
    if (checked && ui->btnAmbFilterCalc->isChecked()) {
        ui->chbAmbNoiseFilter->setChecked(false);
        return;
    }
    const unsigned r = regime();
    const int page = currentTab();
    if (page == RealTime) {
        m_modelChart->ambientFilterStart(checked, false);
    } else if (page == ReplayFiles) {
        // The second argument tells the model whether the filter runs on a replay. With no replay
        // running on this page, only the mode is set.
        if (isChartReplay(r))
            m_modelChart->ambientFilterStart(checked, true);
        else
            m_modelChart->setNoiseFiltrMode(checked ? NoiseFilterSubtract : NoiseFilterOff);
    }
    // Last, because the lower limit of REF_DB_UPA depends on the box: -50 with the filter on, 20
    // with it off.
    setRefType(m_modelChart->refType());
}

void CFormChart::ambientFilterCalc(bool checked)
{
    Q_UNUSED(checked); // the button's own state decides
    const bool starting = calibrating();
    updateCalibrationLook();
    // Fills the value on a first call that is not a start, so that the dereference further down
    // finds one.
    if (!m_calibStreamingWasOn)
        m_calibStreamingWasOn = ui->btnStartJob->isChecked();
    if (starting) {
        // Recorded anew at each start, and before the code below may check the start button
        // itself.
        m_calibStreamingWasOn = ui->btnStartJob->isChecked();
        if (ui->chbAmbNoiseFilter->isChecked())
            ui->chbAmbNoiseFilter->setChecked(false);
    }
    const int page = currentTab();
    if (page == RealTime) {
        m_modelChart->setNFiltCollectS(starting);
        if (!ui->btnStartJob->isChecked()) {
            ui->btnStartJob->setChecked(starting);
            if (!jobStartStop(starting) && starting) {
                // Streaming was refused (and said why): there is nothing to calibrate on.
                ui->btnStartJob->setChecked(false);
                ui->btnAmbFilterCalc->setChecked(false);
                m_modelChart->setNFiltCollectS(false);
                updateCalibrationLook();
            }
        } else if (!starting) {
            if (ui->btnPauseStream->isChecked())
                ui->btnPauseStream->setChecked(false);
            ui->btnPauseStream->setEnabled(true);
            // Streaming stops only if the calibration had started it. From idle, the start records
            // false and checks the button; at the end the button is still checked, the record says
            // false, and the job is stopped.
            if (!*m_calibStreamingWasOn) {
                ui->btnStartJob->setChecked(false);
                jobStartStop(false);
            }
        } else {
            // A paused stream would deliver nothing to collect, so it is resumed, and pausing
            // stays disabled until the calibration ends.
            if (ui->btnPauseStream->isChecked()) {
                ui->btnPauseStream->setChecked(false);
                jobPause(false);
            }
            ui->btnPauseStream->setEnabled(false);
        }
    } else if (page == ReplayFiles) {
        if (starting) {
            // Three cases: an idle page starts a replay, a paused replay is resumed, and one
            // already playing is simply used.
            if (!ui->btnPauseStream->isChecked() && !ui->btnPlay->isChecked()) {
                ui->btnPlay->setChecked(true);
                playReplay();
                // A replay that could not start has ended the calibration already.
                if (!calibrating())
                    return;
            } else if (ui->btnPauseStream->isChecked()) {
                ui->btnPauseStream->setChecked(false);
                jobPause(false);
                ui->btnPauseStream->setEnabled(false);
            }
            m_modelChart->setNFiltCollectF(true);
        } else {
            // Unlike live streaming, the replay is stopped here even if it was playing before the
            // calibration began.
            m_modelChart->setNFiltCollectF(false);
            ui->btnPlay->setChecked(false);
            updatePlayButtonLook();
            m_modelChart->stopFileReplay();
            ui->btnPauseStream->setEnabled(false);
        }
    } else {
        return;
    }
    // Reached at start, stop and refusal alike; the timer code reads the button again, so a
    // refused start ends up stopping the timer.
    runCalibrationTimer();
}

int CFormChart::calibrationIntervalMs(qint64 seconds)
{
    // The 64-bit product cannot wrap for an int number of seconds: 3000000 s gives 3000000000 ms,
    // which is cut to 2147483647. Negative times become 0.
    return int(std::clamp<qint64>(seconds * 1000, 0, INT_MAX));
}

void CFormChart::runCalibrationTimer()
{
    // Dropping the previous connection first keeps a single one alive, so a timeout calls
    // endCalibration once however many calibrations have run.
    disconnect(m_calibConnection);
    m_calibConnection = {};
    CAnimButton *button = ui->btnAmbFilterCalc;
    if (!button->isChecked()) {
        m_calibTimer.stop();
        button->stopAnimation();
        return;
    }
    m_calibTimer.stop();
    m_calibConnection = connect(&m_calibTimer, &QTimer::timeout, this, &CFormChart::endCalibration);
    const std::shared_ptr<TarnJob> job = shownJob();
    const int seconds = job ? job->noiseFiltTime() : kDefaultCalibrationSec;
    m_calibTimer.start(calibrationIntervalMs(seconds));
    // The button animation loops once per second of calibration time; without a job that is 20
    // loops beside a 20000 ms timer.
    button->setLoopCount(std::max(seconds, 0));
    button->startAnimation();
}

// Ends the calibration whichever device reports; playReplay also calls it, without a device, when
// a replay stops or fails to start.
void CFormChart::handleNoiseLogStop(HylDeviceId devId)
{
    Q_UNUSED(devId);
    endCalibration();
}

void CFormChart::noNoiseFltr(std::string msg, HylDeviceId devId)
{
    showStatusMessage(m_statusBar,
                      QString::fromStdString(devId.friendlyName()) + QStringLiteral(": ")
                          + QString::fromStdString(msg),
                      3, kNoNoiseFilterLifetimeSec);
    if (ui->chbAmbNoiseFilter->isChecked())
        ui->chbAmbNoiseFilter->setChecked(false);
}

// ---- device time ----

QString CFormChart::deviceTimeText(const std::string &deviceName, uint32_t deviceSeconds, bool timeUTC,
                                   int utcOffsetHours)
{
    const QDateTime time = dateTimeFromSecs(qint64(deviceSeconds), timeUTC);
    // In local time the offset follows directly, so -5 reads "(UTC-5)", while UTC reads plain
    // "(UTC)".
    const QString zone = timeUTC ? QString() : QString::number(utcOffsetHours);
    return QStringLiteral("  ") + QString::fromStdString(deviceName)
           + time.toString(QStringLiteral(":  yyyy-MM-dd hh:mm:ss")) + QStringLiteral(" (UTC") + zone
           + QStringLiteral(")  ");
}

void CFormChart::displayTimeUpdated(HylDevice hylDev)
{
    TarnJobController *controller = m_modelChart->jobController().get();
    const std::shared_ptr<TarnJob> job = controller->currentJob();
    if (!job || job->channelDevices().isEmpty())
        return;
    // The label follows the job's first channel device. The argument serves only to match that
    // device by name, and the clock is read from the controller's own object, so updates from
    // other devices change nothing.
    const HylDeviceId first = job->channelDevices().first();
    const std::shared_ptr<HylDevice> device = controller->devByDevID(first);
    if (!device || device->netStat() != HYL_NET_REACHABLE || device->cncPortStatus() != HYL_CONN_CONNECTED
        || device->friendlyName() != hylDev.friendlyName())
        return;
    // The device counts its clock in 32 unsigned bits; read as signed it would turn negative in 2038.
    const auto seconds = static_cast<uint32_t>(device->timeUtc());
    ui->lblDeviceTime->setText(
        deviceTimeText(first.friendlyName(), seconds, job->isTimeUTC(), m_modelChart->utcOffsetHours()));
}
