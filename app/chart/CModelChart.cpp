/*
 * Runs the chart panel of a hydrophone job: it starts, pauses and stops streaming through one
 * shared job controller and hands what the devices send to the plots. Plots are kept in one map
 * per plot kind, keyed by device id, and a payload reaches a plot by its stream type and that id.
 * The regime in m_streamRegime ties the parts together, since it decides which notifications
 * count, how time stamps are read and whether pausing acts on the job or on replayed files. Times
 * go out as a signal that the class also receives itself to move its time axes. Display settings
 * are held here and copied to the current job, or to the file job when there is no current one.
 */
#include "app/chart/CModelChart.h"

#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QTimeZone>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/chart/CSpectrScrollBar.h"
#include "app/chart/ChartJobState.h"
#include "app/common/GuiFunctions.h"
#include "app/common/InstanceSlots.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/KvlDevice.h"
#include "plots/CKvlComPlot.h"
#include "plots/KvlClickPlot.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlImpPlotDB.h"
#include "plots/KvlImpPlotMPA.h"
#include "plots/KvlOctavePlot.h"
#include "plots/KvlSpectrumPlot.h"
#include "plots/KvlTimeScaleDraw.h"
#include "plots/KvlTimeScaleWidget.h"
#include "plots/KvlWavStatsPlot.h"
#include "plots/KvlWavePlot.h"
#include "qtcommon/logging/KvlFFTFile.h"
#include "qtcommon/logging/KvlLogCategories.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/widgets/BoxLater.h"

using namespace ChartJobState;

namespace {

// The plain and the scan variant count alike. Callers use this to choose between a real map
// look-up and the map's end, so a payload of another type never finds a spectrum plot.
bool isSpectrumStream(HylStreamType type)
{
    return type == HylStreamSpectrum || type == HylStreamSpectrumScan;
}

} // namespace

// The controller must not be null, because initConnections calls it without a test. The widgets
// come first: the connections need the scroll bar that setupWidgets creates.
CModelChart::CModelChart(QWidget *parent, std::shared_ptr<TarnJobController> jobController, bool vertical)
    : QWidget(parent)
    , m_jobController(std::move(jobController))
{
    setupWidgets(vertical);
    initConnections();
}

// The order matters: the live job stops and this handler is taken off before the replay readers
// end, so no stream payload arrives while members are going away. The controller's replay chains
// and file adapters go last, once the readers no longer feed them.
CModelChart::~CModelChart()
{
    m_replayTimer.stop();
    if (m_jobController) {
        if (isLiveState(m_jobController->jobState()))
            m_jobController->stopJob();
        // The handler was registered by address in initConnections. Qt drops signal connections
        // with the object, but it knows nothing of this entry.
        m_jobController->removeSpectrumStreamHandler(this);
    }
    // The readers' ends still take down the controller's replay chains; the model no longer hears them.
    for (KvlDataFile *file :
         {static_cast<KvlDataFile *>(m_fftFile.get()), static_cast<KvlDataFile *>(m_wavFile.get())}) {
        if (file)
            disconnect(file, nullptr, this, nullptr);
    }
    // The disconnect above must come first: ending a reader can make it signal, and the slots of
    // this half destroyed object must not run then.
    endReplayReaders();
    if (m_jobController) {
        takeDownReplayChains();
        // A file stopped before it played never reported its end: its adapter goes with its entry.
        if (m_fftFile) {
            // The id is read from the reader, so the reader object has to outlive its own end. A
            // file that has no id yet has nothing to remove.
            if (const std::shared_ptr<HylDeviceId> id = m_fftFile->devId())
                m_jobController->removeDevIdStreams(*id);
        }
        if (m_wavFile) {
            if (const std::shared_ptr<HylDeviceId> id = m_wavFile->devId(0))
                m_jobController->removeDevIdStreams(*id);
        }
    }
}

// The widgets are children of this one, so Qt deletes them with it. The grid gets its controller
// and modes before rebuildLayout, which then lays out the empty grid with them.
void CModelChart::setupWidgets(bool vertical)
{
    m_plotGrid = new CModelChartPlotGridWidget(this, vertical);
    m_plotGrid->setJobController(m_jobController);
    m_plotGrid->setPlotSizeMode(CReferencesSettings::PlotsShrinkToFit);
    m_plotGrid->setPlotGroupMode(CReferencesSettings::GroupByChannel);
    m_plotGrid->rebuildLayout();

    m_timeScale = new KvlTimeScaleWidget(this, false);
    m_timeScale->updateDateTime(QDateTime::currentDateTime());
    m_timeScale->timeScaleDraw()->setDelta(1.0);
    m_timeScale->setContentsMargins(0, 0, 0, 3);
    m_timeScale->setStyleSheet(QStringLiteral("border-bottom: 1px solid rgb(100, 100, 100)"));

    const QDateTime now = QDateTime::currentDateTime();
    m_utcOffsetHours = now.timeZone().offsetFromUtc(now) / 3600;

    // Climbs to the root of the parent chain as it stands during construction. The cast leaves
    // m_topWindow null when the root is not a widget, and without a parent the root is this
    // object.
    QObject *top = this;
    while (top->parent())
        top = top->parent();
    m_topWindow = qobject_cast<QWidget *>(top);

    m_spectrScrollBar = new CSpectrScrollBar(Qt::Horizontal, this);
}

// Joins the controller to this object in two ways: stream payloads come through the handler
// interface, statistics and state changes through signals. It must run once only, since a second
// run would connect each slot again and deliver everything twice.
void CModelChart::initConnections()
{
    TarnJobController *ctrl = m_jobController.get();
    ctrl->addSpectrumStreamHandler(this);
    connect(ctrl, &TarnJobController::waveStatsReady, this, &CModelChart::handleWaveStats);
    connect(ctrl, &TarnJobController::impStatsReady, this, &CModelChart::handleImpStats);
    connect(ctrl, &TarnJobController::impLengthWarning, this, &CModelChart::handleImpLengthWarning);
    connect(ctrl, &TarnJobController::impOctStatsReady, this, &CModelChart::handleImpOctStats);
    connect(ctrl, &TarnJobController::clickStatsReady, this, &CModelChart::handleClickStats);
    connect(ctrl, &TarnJobController::jobSettingsReady, this, &CModelChart::checkBuildChartPlots);
    // The lambda drops the new state and passes false, so a state change takes the same path as
    // jobSettingsReady with a fixed argument.
    connect(ctrl, &TarnJobController::stateChanged, this,
            [this](TarnJobCtrlState) { checkBuildChartPlots(false); });
    connect(ctrl, &TarnJobController::signalJobTrigChanged, this, &CModelChart::buildChartPlots);
    connect(ctrl, &TarnJobController::signalTrigUdated, this, &CModelChart::handleTriggersUpdated);
    connect(ctrl, &TarnJobController::signalStreamTrigStatus, this, &CModelChart::handleStreamTrigStatus);
    // The object listens to its own signal: the stream handlers only emit a time, and the panel's
    // axes follow it in the same way as any outside listener.
    connect(this, &CModelChart::signalDataReceived, this, &CModelChart::handleDataReceived);
    connect(this, &CModelChart::signalCursorReadout, this, &CModelChart::showCursorReadout);
    connect(ctrl, &TarnJobController::headerError, this, &CModelChart::handleHeaderError);
    connect(ctrl, &TarnJobController::signalTotalPower, this, &CModelChart::signalTotalPower);
    connect(ctrl, &TarnJobController::streamErrorMsg, this, &CModelChart::streamErrorMsg);
    connect(ctrl, &TarnJobController::signalNoNoiseFltr, this, &CModelChart::noNoiseFltr);
    connect(&m_screenshotTimer, &QTimer::timeout, this, &CModelChart::screenShot);
    connect(m_spectrScrollBar, &QScrollBar::valueChanged, this, &CModelChart::spctrScroll);
}

void CModelChart::status(const QString &text, unsigned level, int lifetimeSec) const
{
    showStatusMessage(m_statusBar, text, level, lifetimeSec);
}

void CModelChart::setWarningNotifier(WarningNotifier notifier)
{
    m_warningNotifier = std::move(notifier);
}

// A notifier given to setWarningNotifier takes the text instead of the message box. Without one
// the box is queued, so the call returns before the user has seen it.
void CModelChart::showWarning(const QString &title, const QString &text) const
{
    if (m_warningNotifier) {
        m_warningNotifier(title, text);
        return;
    }
    // A stream's failure asked for it: the box waits for the event loop and runs no loop of its own.
    showBoxLater(new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok),
                 const_cast<CModelChart *>(this));
}

// Reports a failed stream in two stages: a status line at once, then connectionCheck after
// m_connCheckDelayMs, which warns only if the trouble has lasted.
void CModelChart::handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload> payload, HylDeviceId devId)
{
    if (!payload)
        return;
    const HylStreamType type = payload->m_streamType;
    // A notification counts only when its stream kind matches the live regime. A waveform error
    // during ChartRegimeLiveFft, and anything during idle or replay, is dropped here.
    const bool waves = (type == HylStreamWaveform || type == HylStreamWaveformScan)
                       && m_streamRegime == ChartRegimeLiveWav;
    const bool spectra = (type == HylStreamSpectrum || type == HylStreamSpectrumScan)
                         && m_streamRegime == ChartRegimeLiveFft;
    if (!waves && !spectra)
        return;

    const uint32_t code = payload->errorCode();
    // A stopped stream was stopped on purpose. Any other notification concerns this device alone: the
    // job controller starts its stream again after a wait while the other devices stream on.
    if (code == HYL_NOTIFY_STOPPED)
        return;

    const QString name = QString::fromStdString(devId.friendlyName());
    const QString advice
        = QStringLiteral("Program's trying to reconnect to ") + name
          + QStringLiteral(", but you can remove device from the job or restart the program.");
    const QString error = QString::fromStdString(payload->errorStrWide());
    // The advice promises attempts: a stream refused or timed out is started again only while the job
    // streams (a stopped or paused job starts it with the others when it streams again).
    const bool retried = (code == HYL_NOTIFY_NO_CONNECTION || code == HYL_NOTIFY_TIMEOUT)
                         && m_jobController->jobState() == TarnJobStateRunning;
    // With retried false the text ends in the device name alone, for instance for an error code
    // other than no connection or timeout, so no reconnection is promised.
    status(error + QLatin1Char(' ') + (retried ? advice : name), 3, kNotifyLifetimeSec);

    // The lambda keeps its own share of the payload and copies of the text and id, as the caller's
    // are gone when the timer fires. Giving this as context cancels the call if the chart is
    // destroyed first.
    QTimer::singleShot(m_connCheckDelayMs, Qt::CoarseTimer, this,
                       [this, payload, advice, devId]() { connectionCheck(payload, advice, devId); });
}

// Second stage of handleStreamNotify. By now the state may have changed completely, so the
// conditions are tested afresh instead of being carried over from the first stage.
void CModelChart::connectionCheck(std::shared_ptr<HylStreamNotifyPayload> payload, const QString &advice,
                                  const HylDeviceId &devId)
{
    // Plots built meanwhile mean the job came back.
    if (hasPlots())
        return;
    // Emitted before the retry test, so listeners learn of the lasting failure even when the user
    // gets no warning.
    emit signalSocketError();
    // Neither the warning nor the advice once the job controller no longer brings the device back: the
    // user stopped, disconnected or cleared the job, or took the device out of it, meanwhile.
    if (!m_jobController->isRetrying(devId))
        return;
    const QString error = QString::fromStdString(payload->errorStrWide());
    // Only a missing connection is worth a message box. A timeout or other code that the
    // controller is still retrying gets a second status line.
    if (payload->errorCode() == HYL_NOTIFY_NO_CONNECTION) {
        showWarning(QStringLiteral("Connection to hydrophone ") + QString::fromStdString(devId.friendlyName())
                        + QStringLiteral(" failed!"),
                    error + QLatin1Char(' ') + advice);
    } else {
        status(error + QLatin1Char(' ') + advice, 3);
    }
}

// The warning is of use only while impulses are on display, so it is dropped in the other FFT
// modes.
void CModelChart::handleImpLengthWarning()
{
    if (m_regFFTMode != FFT_DISP_IMPULSES_DB && m_regFFTMode != FFT_DISP_IMPULSES_UPA)
        return;
    status(
        QStringLiteral("Real impulses length is longer than max impulse length on the impulse setting panel. "
                       "Impulses length will be cut during the calculations. You can increase max impulse "
                       "length on the impulse setting panel."),
        3, kImpLengthLifetimeSec);
}

// ---- streaming control ----

bool CModelChart::startStreaming()
{
    // Returns true when the job runs, was started here or was asked to connect, and false without
    // a job or in any other state. The plots are emptied first, so even a call that returns false
    // clears the old data.
    resetData();
    // The scale works in whole seconds, so the setting is cut to an int before the comparison and
    // the scale is touched only on a real change.
    if (m_timeScale->maxSeconds() != static_cast<int>(m_timeScaleSec))
        m_timeScale->setMaxSeconds(static_cast<int>(m_timeScaleSec));

    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job)
        return false;
    // Stays off until stopStreaming turns it on again, also on the path below that only asks for a
    // connection.
    m_jobController->setEnabledQvrCgiCon(false);
    clearEpochLog();

    const TarnJobCtrlState state = m_jobController->jobState();
    // Nothing streams yet on this path. The request carries JobStartOnce, while the regime, update
    // timer and screenshots are left as they are.
    if (state == TarnJobStatePending || state == TarnJobStateInitializing) {
        m_jobController->connectJob(JobStartOnce);
        status(QStringLiteral("Device hasn't connected yet."), 3);
        return true;
    }
    // A job that is already running is reported as success without being started again.
    if (state != TarnJobStateReady && state != TarnJobStatePaused)
        return state == TarnJobStateRunning;

    m_jobController->startJob();
    checkDataRate();

    // The regime must follow the job's stream kind, because handleStreamNotify and
    // emitDataReceived drop what does not fit it. An unchanged regime is not set again, which
    // spares listeners a repeated signal.
    if (streamSetting(job) == TarnDeviceSettings::StreamWaves) {
        if (m_streamRegime != ChartRegimeLiveWav)
            setStreamRgm(ChartRegimeLiveWav);
    } else if (m_streamRegime != ChartRegimeLiveFft) {
        setStreamRgm(ChartRegimeLiveFft);
    }
    // resetData above has put the update timer to its long interval. Without this line the charts
    // would keep refreshing at that slow pace while streaming.
    m_jobController->setUpdateTimerInterval(kLiveUpdateIntervalMs, false);

    CLogSettings &log = job->logSettings();
    // The first picture is taken at once and the next after a full interval. A pause leaves the
    // timer running, so the test keeps a start from the paused state from adding an extra picture
    // and restarting the interval.
    if (log.screenshotMode() == HYL_LOG_ON && !m_screenshotTimer.isActive()) {
        screenShot();
        m_screenshotTimer.setInterval(screenshotIntervalMs(log.screenshotTime()));
        m_screenshotTimer.start();
    }
    m_spectrScrollBar->resetRange();
    return true;
}

// Acts on the open replay files or on the live job, never on both. Returns false only when there
// is neither a replay nor a job to act on.
bool CModelChart::pauseStreaming(bool pause)
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    // A job whose regime is not live also goes to the replay branch. With a job loaded and
    // ChartRegimeIdle, for example, a pause stops the audio and pauses any open file but does not
    // call pauseJob.
    const bool replay = isChartReplay(m_streamRegime) || (job && !isChartLive(m_streamRegime));
    if (replay) {
        if (pause) {
            m_jobController->stopAudio();
            if (m_fftFile)
                m_fftFile->processPause();
            if (m_wavFile)
                m_wavFile->processPause();
            emit signalFileForPlayPaused();
        } else {
            if (m_fftFile)
                m_fftFile->processResume();
            if (m_wavFile)
                m_wavFile->processResume();
            emit signalFileForPlayResumed();
        }
        return true;
    }
    if (!job)
        return false;

    if (pause) {
        m_jobController->pauseJob();
    } else {
        // Resuming starts a ready or paused job. One that is still connecting is asked to start
        // later, and in the remaining states the job is left alone while the plots are still
        // released below.
        const TarnJobCtrlState state = m_jobController->jobState();
        if (state == TarnJobStateReady || state == TarnJobStatePaused) {
            m_jobController->startJob();
        } else if (state == TarnJobStatePending || state == TarnJobStateInitializing) {
            m_jobController->connectJob(JobStartOnce);
            status(QStringLiteral("Device hasn't connected yet."), 3);
        }
        checkDataRate();
    }
    // The plots follow the controller, which has been told first. Octave plots have a separate
    // call because stopStreaming treats them differently.
    setPlotsPause(pause);
    setOctavePlotsPause(pause);
    return true;
}

// Undoes startStreaming. The CGI setting and the screenshot timer are reset even without a job,
// since startStreaming may have been left early.
void CModelChart::stopStreaming()
{
    m_jobController->setEnabledQvrCgiCon(true);
    if (m_screenshotTimer.isActive())
        m_screenshotTimer.stop();
    if (m_jobController->currentJob()) {
        m_jobController->stopJob();
        // Idle makes late payloads harmless for the axes: emitDataReceived sends no time in this
        // regime.
        if (m_streamRegime != ChartRegimeIdle)
            setStreamRgm(ChartRegimeIdle);
    }
    // Releasing the pause lets the scroll bar range take in all the records of the spectrograms,
    // so the user can look back over them. The octave plots are held instead.
    setPlotsPause(false);
    setOctavePlotsPause(true);
}

// Takes the job down and brings it up again, with streaming if it was running before. The stored
// plot parameters go first: without an entry devicePlotParamsChanged reports no change, so the
// reconnection is not judged by old values.
void CModelChart::reconnectJob()
{
    m_devPlotParams.clear();
    // Read before disconnectJob, which changes the state that decides whether streaming has to
    // resume.
    const TarnJobCtrlState state = m_jobController->jobState();
    m_jobController->disconnectJob();
    if (state == TarnJobStateRunning) {
        // Saved here because stopStreaming sets the regime to idle.
        const unsigned regime = m_streamRegime;
        stopStreaming();
        // After the delay the job may still be connecting, and startStreaming then returns before
        // it sets a regime. The saved value is therefore written back directly, without which live
        // time stamps and notifications would be dropped. This direct write sends no signal and
        // leaves the scales alone.
        QTimer::singleShot(m_restartDelayMs, this, [this, regime]() {
            startStreaming();
            m_streamRegime = regime;
        });
    } else {
        m_jobController->connectJob(JobStartNone);
    }
    m_jobController->setUpdateTimerInterval(kLiveUpdateIntervalMs, false);
}

// Device scales are renewed only on a change, while the signal goes out on each call. The member
// is set before updateDeviceScales because that method reads it.
unsigned CModelChart::setStreamRgm(unsigned regime)
{
    if (regime != m_streamRegime) {
        m_streamRegime = regime;
        updateDeviceScales();
    }
    emit signalStreamRgmChanged(static_cast<int>(m_streamRegime));
    // Idle and ChartRegimeUnremembered leave the last regime as it was, so it still tells what was
    // streamed or replayed before.
    if (regime != ChartRegimeIdle && regime != ChartRegimeUnremembered)
        m_lastStreamRegime = regime;
    return regime;
}

// Switches the job between waves and spectra by disconnecting, changing the setting and connecting
// again with JobStartNone. Nothing happens without a job or when the job already has that setting.
void CModelChart::changeStreamRegWAVFFT(unsigned setting)
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job || streamSetting(job) == static_cast<int>(setting))
        return;
    // Taken before the disconnect below, as it decides whether the new regime is live or idle.
    const TarnJobCtrlState state = m_jobController->jobState();
    job->setStreamReg(static_cast<TarnDeviceSettings::JobDevStreamRegime>(setting));
    m_jobController->disconnectJob();
    if (state == TarnJobStateRunning)
        setStreamRgm(setting == TarnDeviceSettings::StreamWaves ? ChartRegimeLiveWav : ChartRegimeLiveFft);
    else
        setStreamRgm(ChartRegimeIdle);

    // Spectrograms keep records of one period and one FFT length: another stream kind may need others.
    const bool periodsDiffer = !(m_defaultPlotParams.fftPeriod == m_defaultPlotParams.wavPeriod);
    // Differing periods clear everything only if spectrograms exist. Otherwise the FFT lengths
    // decide, and only in the modes that depend on them: with 1024 points for one stream kind and
    // 512 for the other, a shown spectrum is cleared, while equal lengths keep it.
    if (!m_spectrumPlots.isEmpty() && periodsDiffer) {
        clearPlots();
    } else if ((m_regWAVEMode == WAVE_DISP_SPECTROGRAM || m_regFFTMode == FFT_DISP_SPECTRUM
                || m_regFFTMode == FFT_DISP_MULTIPLE_FFT)
               && FFT_Params_FFT.snapshot().ptsPerFft != FFT_Params_WAV.snapshot().ptsPerFft) {
        clearPlots();
    }
    // A job without channel devices has nothing to connect to.
    if (!job->channelDevices().isEmpty())
        m_jobController->connectJob(JobStartNone);
    // Sent last, when the regime is set and plots that no longer fit are gone, so listeners see
    // the new arrangement.
    emit signalStreamRegWAVFFT(setting == TarnDeviceSettings::StreamWaves);
}

// Warns about the first device whose streamed and logged data are too much for the link and
// returns true, so one call shows at most one warning. False means that no checked device is over
// the limit.
bool CModelChart::checkDataRate()
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job)
        return false;
    for (const HylDeviceId &id : job->channelDevices()) {
        const std::shared_ptr<HylDevice> device = m_jobController->devByDevID(id);
        if (!device)
            continue;
        const HylJobSettings &s = device->jobSettings();
        // Only a device that logs waves, in a job that streams waves, is checked.
        if (s.wavLogMode() != HYL_LOG_ON || streamSetting(job) != TarnDeviceSettings::StreamWaves)
            continue;
        // Bytes per sample times sample rate, plus a share for the spectra or a fixed amount. With
        // 24 bits at 128000 samples per second this gives 3 * 128000 = 384000. FFT logging at rate
        // 128000 with 320 accumulations adds 400 + 600, making 385000; without FFT logging it is
        // 384500.
        uint32_t rate = (static_cast<uint32_t>(s.wavBitDepth()) / 8u) * static_cast<uint32_t>(s.wavRate());
        if (s.fftLogMode() == HYL_LOG_ON) {
            // A device that reports no accumulation yet averages one spectrum per update.
            const uint32_t accum = std::max<uint32_t>(s.fftAccum(), 1u);
            rate += static_cast<uint32_t>(s.fftRate()) / accum + 600u;
        } else {
            rate += 500u;
        }
        if (rate <= kMaxLinkDataRate)
            continue;
        const QString name = QString::fromStdString(id.friendlyName());
        status(
            name
                + QStringLiteral(" - Configured data rate exceeds the maximum suggested rate for the link.\n"
                                 "Data will likely be lost.\n"
                                 "Kelvane recommends reducing the data rate or turn off device logging."),
            3);
        showWarning(
            QStringLiteral("Configured data rate exceeds the maximum!"),
            name
                + QStringLiteral(" - Configured data rate exceeds the maximum suggested rate \n"
                                 "for the link. Data will likely be lost.\n"
                                 "Kelvane recommends reducing the data rate or turn off device logging."));
        return true;
    }
    return false;
}

void CModelChart::streamErrorMsg(QString msg)
{
    status(msg, 3, kStreamErrorLifetimeSec);
}

void CModelChart::noNoiseFltr(std::string, HylDeviceId) {}

void CModelChart::handleTrigActive(SActiveTrigger) {}

// Trigger changes rebuild the plots only in a live state. Otherwise the shown plots stay as they
// are.
void CModelChart::handleTriggersUpdated(HylDeviceId)
{
    if (isLiveState(m_jobController->jobState()))
        buildChartPlots();
}

// Finds one colour range for all devices when auto scaling is on. The device must have a
// spectrogram or FFT plot stored under its own id, otherwise its values are ignored.
void CModelChart::spectrMinMaxChanged(double min, double max, HylDeviceId devId)
{
    if (!m_autoScale || (!m_spectrumPlots.contains(devId) && !m_fftPlots.contains(devId)))
        return;
    m_spectrMinMax[devId] = {min, max};
    // The bounds start inverted, so the first stored range replaces both. The map has at least the
    // entry written just above, so they never stay inverted for lack of data.
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (const auto &[id, range] : m_spectrMinMax) {
        low = std::min(low, range.first);
        high = std::max(high, range.second);
    }
    // Five steps cover the range, and the extra 0.5 leaves headroom. Ranges of 20 to 90 and 30 to
    // 110 give low 20, high 110 and step 90 / 5 + 0.5 = 18.5, which reaches 112.5. Above a spread
    // of 197.5 the step is held at 40.
    const double step = (high - low) / 5.0 + 0.5;
    emit signalSpectrMinMaxChng(low, std::min(step, 40.0));
}

// ---- audio ----

void CModelChart::setAudio(bool enable, int device, bool deviceChosen)
{
    // Sets the audio state on the current job, then on the file job, and between the two lets
    // updateAudio open or stop the stream audio. Without a current job only the last two parts
    // have an effect.
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    const std::shared_ptr<HylDeviceId> fileId = m_wavFile ? m_wavFile->devId(0) : nullptr;
    // The serial is 0 when there is no WAV file or the file has no id. Its uses below are all
    // behind a test of m_wavFile.
    const int fileSerial = fileId ? fileId->serialNo() : 0;
    if (job) {
        job->setAudio(enable);
        // A negative device number counts as no valid choice unless it is kAudioAllDevices, and
        // then the branches below decide.
        if (deviceChosen && (device >= 0 || device == TarnJob::kAudioAllDevices)) {
            job->setAudioDev(device);
            if (m_streamRegime != ChartRegimeReplayWav) {
                // During WAV replay the choice is only stored in the job and takes no effect on
                // the sound being played.
                m_jobController->enableAudio(enable, device);
                if (enable && m_wavFile)
                    m_jobController->enableAudio(false, fileSerial);
            }
        } else if (m_streamRegime == ChartRegimeReplayWav) {
            // The job's own device is silenced while a WAV file is replayed, so that the two are
            // not heard together.
            if (!deviceChosen && devBySerial(job->audioDev()))
                m_jobController->enableAudio(false, job->audioDev());
        } else {
            const std::shared_ptr<KvlDevice> jobDevice = devBySerial(job->audioDev());
            // The job's device may sound only while waves are streamed live. In the other regimes
            // this switches it off even when enable is true.
            if (!deviceChosen && jobDevice)
                m_jobController->enableAudio(m_streamRegime == ChartRegimeLiveWav && enable,
                                             jobDevice->serial());
            if (enable && m_wavFile)
                m_jobController->enableAudio(!deviceChosen, fileSerial);
        }
    }
    updateAudio();
    // Creates the file job if there is none yet, so the fileJob() call below finds one to work on.
    setJobSettings();
    if (const std::shared_ptr<TarnJob> file = fileJob()) {
        file->setAudio(enable);
        if (m_wavFile) {
            file->setAudioDev(fileSerial);
            m_jobController->enableAudio(enable, fileSerial);
        }
    }
}

// Stream audio exists only while a job with audio switched on is running. All other cases stop it,
// so this can be called after any change of state or setting.
void CModelChart::updateAudio()
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (job && job->isAudio() && m_jobController->jobState() == TarnJobStateRunning)
        m_jobController->createStreamAudioCon();
    else
        m_jobController->stopAudio();
}

// Both jobs get the gain, so the volume stays the same when the user moves between live sound and
// a replayed file.
void CModelChart::setGain(double gain)
{
    if (const std::shared_ptr<TarnJob> job = m_jobController->currentJob())
        job->setGain(gain);
    if (const std::shared_ptr<TarnJob> file = fileJob())
        file->setGain(gain);
}

void CModelChart::setLocalWAVRecording(bool on)
{
    m_jobController->setLocalRecEnabled(HylStreamWaveform, on);
}

void CModelChart::setLocalFFTRecording(bool on)
{
    m_jobController->setLocalRecEnabled(HylStreamSpectrum, on);
}

// ---- display modes and colour scale ----

void CModelChart::setRefType(eReferenceType type)
{
    // The value is kept here too because there may be no job. updateDeviceScale reads it the next
    // time scales are worked out; this call does not rescale open plots itself.
    m_refType = type;
    if (const std::shared_ptr<TarnJob> job = shownJob())
        job->setRefType(type);
}

// Stores the mode here and in the shown job before signalling, so a listener that reads either one
// finds the new value.
void CModelChart::setRegFFTMode(FFTMode mode)
{
    m_regFFTMode = mode;
    if (const std::shared_ptr<TarnJob> job = shownJob())
        job->setRegFFTMode(mode);
    emit signalRegFFTChng(mode);
}

// Gives a job with no display at all a spectrogram and the multiple FFT plot. One chosen display
// is enough to leave the job alone. Only the job is written: the modes held here stay as they were
// and no signal is sent.
void CModelChart::ensureJobDisplays()
{
    const std::shared_ptr<TarnJob> job = shownJob();
    if (job && job->regComFFTMode() == FFT_DISP_NONE && job->regComWAVEMode() == WAVE_DISP_NONE) {
        job->setRegWAVEMode(WAVE_DISP_SPECTROGRAM);
        job->setRegFFTMode(FFT_DISP_MULTIPLE_FFT);
    }
}

// Writes to the shown job's settings only. The plot grid on screen is not rearranged by this, and
// the same holds for storePlotSizeMode.
void CModelChart::storePlotGrouping(CReferencesSettings::PlotGrouping mode)
{
    if (const std::shared_ptr<TarnJob> job = shownJob())
        job->refSettings().setPlotGroupMode(mode);
}

void CModelChart::storePlotSizeMode(CReferencesSettings::PlotSizeMode mode)
{
    if (const std::shared_ptr<TarnJob> job = shownJob())
        job->refSettings().setPlotSizeMode(mode);
}

// Changes the stored setting and nothing else. A switch that also reconnects the job and clears
// unfitting plots goes through changeStreamRegWAVFFT.
void CModelChart::setJobStreamRegime(bool waves)
{
    if (const std::shared_ptr<TarnJob> job = m_jobController->currentJob())
        job->setStreamReg(waves ? TarnDeviceSettings::StreamWaves : TarnDeviceSettings::StreamSpectra);
}

// Runs the callback directly on the shown job's settings and returns what it reports. False can
// also mean that there was no job, in which case the callback has not run.
bool CModelChart::editSignalPower(const std::function<bool(CSignalPowerSettings &power)> &edit)
{
    const std::shared_ptr<TarnJob> job = m_jobController ? shownJob() : nullptr;
    return job && edit(job->signPowerSet());
}

// The callback changes the shown job's settings in place and is not called when there is no job.
void CModelChart::editChartSettings(const std::function<void(CChartsSettings &chart)> &edit)
{
    if (const std::shared_ptr<TarnJob> job = m_jobController ? shownJob() : nullptr)
        edit(job->chrtSettings());
}

void CModelChart::setBiquadFFT(bool on)
{
    if (m_jobController)
        m_jobController->setBiquad_FFT(on);
}

// Works like setRegFFTMode, but also ties the scroll bar to the spectrogram, the one display it
// scrolls.
void CModelChart::setRegWAVEMode(WAVEMode mode)
{
    m_regWAVEMode = mode;
    if (const std::shared_ptr<TarnJob> job = shownJob())
        job->setRegWAVEMode(mode);
    emit signalRegWAVEChng(mode);
    m_spectrScrollBar->setVisible(mode == WAVE_DISP_SPECTROGRAM);
}

// Builds the colour bar inside the given container and ends by filling it with setColorScale. The
// container's font and current height set the sizes, so they should be final before the call.
void CModelChart::createColorScale(QWidget *container, int minimum, int step)
{
    m_colorScale = new QCustomPlot(container);
    m_colorScale->setAccessibleName(QStringLiteral("colorScale"));
    // A new QCustomPlot comes with a default axis rectangle. It has to go so that the colour scale
    // can take cell 0, 0.
    m_colorScale->plotLayout()->clear();
    m_colorBar = new QCPColorScale(m_colorScale);
    m_colorScale->plotLayout()->addElement(0, 0, m_colorBar);
    m_colorBar->setType(QCPAxis::atRight);

    const double ratio = widgetScreen(container)->devicePixelRatio();
    // Six text lines, divided by the pixel ratio, with 3 percent of the screen width as the upper
    // limit. A line height of 16 at ratio 1 gives 96, but a 1920 wide screen allows only 57.6, so
    // the width is 57. At ratio 2 the font gives 48, which is used.
    const double byFont = 6.0 * container->fontMetrics().height() / (ratio > 0.0 ? ratio : 1.0);
    const int width = static_cast<int>(std::min(0.03 * screenSize.width(), byFont));
    container->setFixedWidth(width);
    // Converting a double outside the int range is undefined in C++, so the value is limited
    // before the cast.
    const auto clampInt = [](double value) {
        return static_cast<int>(std::clamp(std::round(value), double(std::numeric_limits<int>::min()),
                                           double(std::numeric_limits<int>::max())));
    };
    // The container has its new fixed width by now. At 57 the plot is at least 54 wide and the bar
    // below is 17.
    m_colorScale->setMinimumSize(clampInt(0.95 * container->width()), clampInt(0.95 * container->height()));
    m_colorBar->setBarWidth(static_cast<int>(0.3 * container->width()));
    // Room above and below the bar for the half of the end labels that stands out of it, as a scale
    // widget keeps for its labels beyond its border distances.
    const int labelRoom = container->fontMetrics().height() / 2 + 1;
    // Automatic margins would overwrite the fixed ones at the next layout, so they are switched
    // off first.
    m_colorBar->setAutoMargins(QCP::msNone);
    m_colorBar->setMargins(QMargins(1, labelRoom, 1, labelRoom));
    m_colorScale->setContentsMargins(1, 1, 1, 1);

    QCPAxis *axis = m_colorBar->axis();
    axis->setBasePen(Qt::NoPen);
    axis->setTickPen(Qt::NoPen);
    axis->setSubTickPen(Qt::NoPen);

    // Refreshes the global colorTheme, which the next line reads.
    setColorThemeFromPlatform();
    const bool dark = colorTheme == ColorThemeDark;
    const QColor background(dark ? QStringLiteral("#454545") : QStringLiteral("#cccccc"));
    m_colorScale->setStyleSheet(dark ? QStringLiteral("background-color: #454545;")
                                     : QStringLiteral("background-color: #cccccc;"));
    // A QCustomPlot paints its own background: the style sheet alone does not reach it.
    m_colorScale->setBackground(background);
    axis->setTickLabelColor(dark ? QColor(Qt::white) : QColor(Qt::black));
    m_colorScale->setEnabled(true);
    setColorScale(minimum, step);
}

// The values are stored even before the bar exists, so this may be called ahead of
// createColorScale. The range runs five steps up from the minimum: 40 with step 15 covers 40 to
// 115 and gets ticks at 40, 55, 70, 85, 100 and 115.
void CModelChart::setColorScale(int minimum, int step)
{
    m_colorMin = minimum;
    m_colorStep = step;
    if (!m_colorBar)
        return;
    const double lower = m_colorMin;
    const double upper = m_colorMin + 5.0 * m_colorStep;
    auto ticker = QSharedPointer<QCPAxisTickerText>::create();
    // Major ticks from the truncated lower bound up in whole steps, six at most and none past the top.
    const double first = std::trunc(lower);
    // A step of zero or less gives no ticks at all, which avoids piling six labels on one spot.
    for (int i = 0; i < 6 && m_colorStep > 0.0; ++i) {
        const double tick = std::trunc(first + i * m_colorStep);
        if (tick > upper)
            break;
        ticker->addTick(tick, QString::number(static_cast<int>(tick)));
    }
    m_colorBar->axis()->setTicker(ticker);
    m_colorBar->setDataRange(QCPRange(lower, upper));
    m_colorBar->setGradient(SpectrumColorMap());
    m_colorScale->replot();
}

// ---- jobs and devices ----

std::shared_ptr<TarnJob> CModelChart::shownJob() const
{
    // The current job goes before the file job, so settings changed while both exist reach the
    // current one. The result is null when there is neither, and callers have to test it.
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    return job ? job : m_jobController->fileJob();
}

std::shared_ptr<TarnJob> CModelChart::fileJob() const
{
    return m_jobController->fileJob();
}

void CModelChart::setFileJob(std::shared_ptr<TarnJob> job)
{
    m_jobController->setFileJob(std::move(job));
}

// Makes sure a file job exists and gives it the current job's filter, detector, power and output
// settings, so that replayed data is evaluated like live data. Without a current job the file job
// keeps its own values.
void CModelChart::setJobSettings()
{
    if (!m_jobController->fileJob()) {
        // Made as an array job: the replayed files are the channels of one recording, so signal power
        // stays on however many channels the files bring.
        m_jobController->setFileJob(std::make_shared<TarnJob>(true, QString(), instanceNumber));
    }
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job)
        return;
    const std::shared_ptr<TarnJob> file = m_jobController->fileJob();
    file->audioIrfilterPar() = job->audioIrfilterPar();
    file->SELSettings() = job->SELSettings();
    file->impDetectSettings() = job->impDetectSettings();
    file->clickDetectSettings() = job->clickDetectSettings();
    file->setSignalPowerSet(job->signPowerSet());
    file->logSettings().setFftOutputDir(job->logSettings().fftOutputDir());
    file->logSettings().setWavOutputDir(job->logSettings().wavOutputDir());
    file->setNoiseFiltTime(job->noiseFiltTime());
}

// Prepares the file job for replay. A null list keeps the channels it already has, while an empty
// list clears them and ends the call before the stream kind and display modes are written.
void CModelChart::setFileJobDevices(const QList<HylDeviceId> *devices)
{
    if (!m_jobController->fileJob())
        setJobSettings();
    const std::shared_ptr<TarnJob> file = m_jobController->fileJob();
    if (devices)
        file->setChannelDevices(*devices);
    if (file->channelDevices().isEmpty())
        return;
    // Only a replay regime sets the stream kind. In a live or idle regime the file job keeps the
    // kind it had.
    if (m_streamRegime == ChartRegimeReplayFft)
        file->setStreamReg(TarnDeviceSettings::StreamSpectra);
    else if (m_streamRegime == ChartRegimeReplayWav)
        file->setStreamReg(TarnDeviceSettings::StreamWaves);
    file->setRegFFTMode(m_regFFTMode);
    file->setRegWAVEMode(m_regWAVEMode);
}

bool CModelChart::hasQvrDevice() const
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job)
        return false;
    const QList<HylDeviceId> &devices = job->channelDevices();
    return std::any_of(devices.begin(), devices.end(),
                       [](const HylDeviceId &id) { return id.devType() == HYL_DEV_QVR; });
}

// Returns the first device of the current job that has this serial number and is known to the
// controller, or null. A matching id without a device does not end the search.
std::shared_ptr<KvlDevice> CModelChart::devBySerial(int serial) const
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job)
        return nullptr;
    // Only the low 16 bits take part in the comparison, so 65546 looks for serial 10.
    const auto wanted = static_cast<uint16_t>(serial & 0xFFFF);
    for (const HylDeviceId &id : job->channelDevices()) {
        if (id.serialNo() != wanted)
            continue;
        if (std::shared_ptr<HylDevice> device = m_jobController->devByDevID(id))
            return device;
    }
    return nullptr;
}

// Renews the plot scales of all channel devices. A missing job is reported to the user only in a
// live regime, since replay and idle can do without one.
void CModelChart::updateDeviceScales()
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job) {
        if (isChartLive(m_streamRegime))
            status(QStringLiteral("The job is empty. There is not any connected device."), 3);
        return;
    }
    for (const HylDeviceId &id : job->channelDevices()) {
        const std::shared_ptr<HylDevice> device = m_jobController->devByDevID(id);
        if (!device)
            continue;
        if (id.devType() == HYL_DEV_QVR) {
            if (const auto array = std::dynamic_pointer_cast<QvrDevice>(device)) {
                // An array is scaled through its members, each under its own id, and gets no scale
                // for itself. If the cast fails, the device is handled below like a single one.
                for (const std::shared_ptr<HylDevice> &member : *array->devList())
                    updateDeviceScale(member);
                continue;
            }
        }
        updateDeviceScale(device);
    }
}

// The device must really be a HylDevice, as the cast used to build its id is not checked at run
// time.
void CModelChart::updateDeviceScale(const std::shared_ptr<KvlDevice> &device)
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job || !device)
        return;
    const HylDeviceId id(*std::static_pointer_cast<HylDevice>(device));
    const HylJobSettings &s = device->jobSettings();
    // The job's setting for this device decides which rate is used, not the regime of the panel,
    // so devices in one job may differ.
    const bool spectra = job->regStream(id) == TarnDeviceSettings::StreamSpectra;
    const KvlDataScale scale = spectra
                                   ? device->getDataScale(m_refType, static_cast<double>(s.fftRate()), true)
                                   : device->getDataScale(m_refType, static_cast<double>(s.wavRate()), false);
    applyDeviceScale(id, scale);
}

// FFT plots get the scale together with the id, because one of them can carry the curves of
// several devices. The other kinds are looked up by id, and a device without such a plot is passed
// over.
void CModelChart::applyDeviceScale(const HylDeviceId &devId, const KvlDataScale &scale)
{
    for (const QPointer<CKvlComPlot> &plot : std::as_const(m_fftPlots)) {
        if (auto *fft = qobject_cast<KvlFFTPlot *>(plot.data()))
            fft->setDeviceScales(scale, devId);
    }
    for (PlotMap *map : {&m_spectrumPlots, &m_wavStatsPlots, &m_impDBPlots, &m_impMPAPlots, &m_clickPlots}) {
        if (CKvlComPlot *plot = map->value(devId))
            plot->setDeviceScale(scale);
    }
}

// ---- plots ----

int CModelChart::plotCount() const
{
    // Counts map entries and not living widgets, so an entry whose plot has already been deleted
    // still counts until its map is cleared.
    int count = 0;
    for (const PlotMap *map : {&m_spectrumPlots, &m_wavStatsPlots, &m_fftPlots, &m_wavePlots, &m_impDBPlots,
                               &m_impMPAPlots, &m_octavePlots, &m_clickPlots})
        count += int(map->size());
    return count;
}

bool CModelChart::hasPlots() const
{
    return plotCount() > 0;
}

// The plot goes into the map for look-up and into m_plots for removal. If the id already had a
// plot, the map loses the old one but m_plots still holds it, so clearPlots deletes it as well.
void CModelChart::registerPlot(PlotMap &map, const HylDeviceId &devId, CKvlComPlot *plot)
{
    map.insert(devId, plot);
    m_plots.append(plot);
}

// Takes down all plots and the state that belongs to them, leaving an empty grid. The grid lets go
// of the plots first, before their deletion is requested.
void CModelChart::clearPlots()
{
    m_plotGrid->clear();
    for (const QPointer<CKvlComPlot> &plot : std::as_const(m_plots)) {
        if (plot)
            plot->deleteLater();
    }
    m_plots.clear();
    // Registered plots were already met in m_plots. Qt allows deleteLater to be called again on a
    // waiting object and deletes it once.
    for (PlotMap *map : {&m_spectrumPlots, &m_wavStatsPlots, &m_fftPlots, &m_wavePlots, &m_impDBPlots,
                         &m_impMPAPlots, &m_octavePlots, &m_clickPlots})
        deletePlotsOfMap(*map);
    for (const QPointer<KvlTimeScaleWidget> &axis : std::as_const(m_plotTimeScales)) {
        if (axis)
            axis->deleteLater();
    }
    m_plotTimeScales.clear();
    m_plotGrid->setDevices({});
    m_plotGrid->rebuildLayout();
    // The parameters describe plots that are gone. Left in place, they would make
    // devicePlotParamsChanged compare the devices with them.
    m_devPlotParams.clear();
    m_spectrScrollBar->resetRange();
}

// Deletion waits for the event loop, so a plot may still be busy with an event when this runs.
// Clearing the map at once keeps later payloads from reaching it.
void CModelChart::deletePlotsOfMap(PlotMap &map)
{
    for (const QPointer<CKvlComPlot> &plot : std::as_const(map)) {
        if (plot)
            plot->deleteLater();
    }
    map.clear();
}

// Tells whether any plot in the map belongs to a device that is no longer there. An empty map has
// none.
bool CModelChart::mapHasStaleDevice(const QList<HylDeviceId> &devices, const PlotMap &map) const
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    for (auto it = map.keyBegin(); it != map.keyEnd(); ++it) {
        const HylDeviceId &key = *it;
        // An array's plot is out of date as soon as one member is missing: with members A, B and C
        // and a list holding only A and B, the result is true.
        if (key.devType() == HYL_DEV_QVR) {
            const std::vector<HylDeviceId> &members = key.cDevIdList();
            if (std::any_of(members.begin(), members.end(),
                            [&devices](const HylDeviceId &member) { return !devices.contains(member); }))
                return true;
        } else if (key.devType() == HYL_DEV_PELLOW) {
            // These devices are looked up through the number of their host in the current job, not
            // in the given list. Without a job they count as gone.
            if (!job || job->findSerialChanlDev(key.hostDevNo()) < 0)
                return true;
        } else if (!devices.contains(key)) {
            return true;
        }
    }
    return false;
}

// Tells whether the device lacks a plot that others already have. A plot kind with an empty map is
// not in use and so cannot be missing. A device that the job does not display never counts as
// missing.
bool CModelChart::isDevicePlotMissing(const HylDeviceId &devId) const
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job)
        return false;
    const bool shown = job->chartDisp(devId);
    for (const PlotMap *map : {&m_spectrumPlots, &m_wavStatsPlots, &m_wavePlots, &m_impDBPlots,
                               &m_impMPAPlots, &m_octavePlots, &m_clickPlots}) {
        if (!map->isEmpty() && !map->contains(devId) && shown)
            return true;
    }
    if (m_regFFTMode != FFT_DISP_MULTIPLE_FFT) {
        if (!m_fftPlots.isEmpty() && !m_fftPlots.contains(devId))
            return shown;
        return false;
    }
    // "Multiple FFT": one plot carries every device as a curve of its own.
    if (m_fftPlots.isEmpty())
        return false;
    // In this mode the device is searched among the curves of the first plot, since the map key
    // names only one of the devices it carries.
    const auto *multi = qobject_cast<const KvlFFTPlot *>(m_fftPlots.first().data());
    if (!multi)
        return false;
    if (multi->plotCurves().count(devId) == 0)
        return shown;
    return false;
}

// Compares the values stored when the plots were built with the device's present settings. A
// device without stored values, or no device, counts as unchanged.
bool CModelChart::devicePlotParamsChanged(const HylDeviceId &devId,
                                          const std::shared_ptr<KvlDevice> &device) const
{
    const auto entry = m_devPlotParams.constFind(devId);
    if (entry == m_devPlotParams.constEnd() || !device)
        return false;
    const SChartStreamParams &p = *entry;
    const HylJobSettings &s = device->jobSettings();
    const double realWav = s.realWavRate();
    const double realFft = s.realFftRate();
    // Rates of zero and bandwidths near zero mean that a value is not known yet, so this
    // comparison is skipped. The logging and accumulation tests below run all the same.
    if (realWav != 0.0 && realFft != 0.0 && std::abs(p.fftBandwidth) > 0.001
        && std::abs(p.wavBandwidth) > 0.001) {
        const double fftFactor = FFT_Params_FFT.snapshot().rateToBandwidth;
        const double wavFactor = FFT_Params_WAV.snapshot().rateToBandwidth;
        // A bandwidth times its factor must equal the real rate exactly. With a factor of 2, for
        // example, 50000 matches a rate of 100000, and any other rate asks for new plots.
        if (p.fftBandwidth * fftFactor != realFft || p.wavBandwidth * wavFactor != realWav)
            return true;
        if (const std::shared_ptr<TarnJob> job = m_jobController->currentJob()) {
            const TarnDeviceSettings::JobDevStreamRegime regime = job->regStream(devId);
            if (regime == TarnDeviceSettings::StreamSpectra && p.bandwidth * fftFactor != realFft)
                return true;
            if (regime == TarnDeviceSettings::StreamWaves && p.bandwidth * wavFactor != realWav)
                return true;
        }
    }
    // The stored flags are doubles, so the present modes are turned into 1.0 or 0.0 to be compared
    // directly.
    const double wavLogging = s.wavLogMode() == HYL_LOG_ON ? 1.0 : 0.0;
    const double fftLogging = s.fftLogMode() == HYL_LOG_ON ? 1.0 : 0.0;
    // A device that reports no accumulation count had its plots built with the count for its rate:
    // comparing the bare 0 would ask for new plots at every state change.
    const uint32_t accum = s.fftAccum() ? s.fftAccum() : calcFftAccum(static_cast<uint32_t>(s.wavRate()), 0);
    return p.accums != accum || p.wavLogging != wavLogging || p.fftLogging != fftLogging;
}

void CModelChart::setPlotsPause(bool pause)
{
    for (const QPointer<CKvlComPlot> &plot : std::as_const(m_spectrumPlots)) {
        auto *spectrogram = qobject_cast<KvlSpectrumPlot *>(plot.data());
        if (!spectrogram)
            continue;
        // Spectrograms take in records during a pause, but handleStreamData does not grow the
        // scroll range then. On release the range catches up, with the 64-bit record count limited
        // to INT_MAX before the cast.
        spectrogram->setPause(pause);
        if (!pause)
            m_spectrScrollBar->growRange(
                static_cast<int>(std::min<uint64_t>(spectrogram->numRecs(), INT_MAX)), true);
    }
    for (const QPointer<CKvlComPlot> &plot : std::as_const(m_wavStatsPlots)) {
        if (auto *stats = qobject_cast<KvlWavStatsPlot *>(plot.data()))
            stats->setPause(pause);
    }
    for (const PlotMap *map : {&m_impDBPlots, &m_impMPAPlots}) {
        for (const QPointer<CKvlComPlot> &plot : *map) {
            if (auto *imp = qobject_cast<KvlImpPlotMPA *>(plot.data()))
                imp->setPause(pause);
        }
    }
    for (const QPointer<CKvlComPlot> &plot : std::as_const(m_wavePlots)) {
        // The wave plot is also given the time that handleDataReceived last stored in the scroll
        // bar.
        if (auto *wave = qobject_cast<KvlWavePlot *>(plot.data()))
            wave->setPause(pause, static_cast<unsigned long long>(m_spectrScrollBar->lastTime()));
    }
}

// Separate from setPlotsPause because stopStreaming releases the other plots while it holds these.
void CModelChart::setOctavePlotsPause(bool pause)
{
    for (const QPointer<CKvlComPlot> &plot : std::as_const(m_octavePlots)) {
        if (auto *octave = qobject_cast<KvlOctavePlot *>(plot.data()))
            octave->setTimePause(pause);
    }
}

// ---- routing of stream payloads and statistics ----

void CModelChart::handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> payload,
                                       HylDeviceId devId)
{
    if (!payload)
        return;
    // Uses a header in two ways: its time stamp may move the axes, and the header itself goes to
    // the plot that draws this stream type.
    const HylStreamType type = payload->m_streamType;
    const std::shared_ptr<const HylEventKeyChunk> key = payload->eventKey();
    // An iterator is kept instead of a second look-up. For types other than spectra it is the end,
    // which sends the header on to the branches below.
    const auto spectrogram
        = isSpectrumStream(type) ? m_spectrumPlots.constFind(devId) : m_spectrumPlots.constEnd();
    if (spectrogram != m_spectrumPlots.constEnd()) {
        if (CKvlComPlot *plot = spectrogram.value())
            plot->handleStreamEventHdr(payload, devId);
        // A header without an event key still reaches the plot but cannot move the time axes.
        if (key)
            emitDataReceived(devId, static_cast<int64_t>(key->timeStamp()));
        // The shared time scale appears with the first spectrum header, and only when the grid is
        // vertical.
        if (!m_timeScale->isVisible() && m_plotGrid->orientation() == Qt::Vertical)
            m_timeScale->show();
    } else if (m_wavStatsPlots.contains(devId)
               && (type == HylStreamWaveformScan || type == HylStreamWaveform)) {
        if (key)
            emitDataReceived(devId, static_cast<int64_t>(key->timeStamp()));
    } else if ((m_octavePlots.contains(devId) || m_impDBPlots.contains(devId)
                || m_impMPAPlots.contains(devId))
               && type == HylStreamImpulses) {
        if (key)
            emitDataReceived(devId, static_cast<int64_t>(key->timeStamp()));
    }
    // A replayed spectrum file feeds none of these plot kinds, so they are told to show their
    // disabled label instead of waiting for data.
    if (m_streamRegime == ChartRegimeReplayFft) {
        for (const PlotMap *map :
             {&m_wavStatsPlots, &m_impDBPlots, &m_impMPAPlots, &m_octavePlots, &m_clickPlots}) {
            if (CKvlComPlot *plot = map->value(devId))
                plot->showLabelDisabled();
        }
    }
    // The header is offered to all five maps, and deliverEventHdr lets through only the one whose
    // stream type fits.
    deliverEventHdr(m_wavePlots, HylStreamRawWave, payload, devId);
    deliverEventHdr(m_impDBPlots, HylStreamImpulses, payload, devId);
    deliverEventHdr(m_impMPAPlots, HylStreamImpulses, payload, devId);
    deliverEventHdr(m_octavePlots, HylStreamImpulseOctaves, payload, devId);
    deliverEventHdr(m_clickPlots, HylStreamClicks, payload, devId);
}

// The plot gets the header only when the stream type matches its kind. A mismatch is normal and
// ignored, except in FFT replay, where it means that the plot will get no data.
void CModelChart::deliverEventHdr(const PlotMap &map, HylStreamType type,
                                  const std::shared_ptr<HylStreamEventHeaderPayload> &payload,
                                  const HylDeviceId &devId)
{
    CKvlComPlot *plot = map.value(devId);
    if (!plot)
        return;
    if (payload->m_streamType == type)
        plot->handleStreamEventHdr(payload, devId);
    else if (m_streamRegime == ChartRegimeReplayFft)
        plot->showLabelDisabled();
}

// Hands spectra to the spectrogram and FFT plots, epochs to an FFT plot and raw waves to the wave
// plot. Payloads with two or more channels are dropped, with admit() deciding which of them are
// logged.
void CModelChart::handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId devId)
{
    if (!payload)
        return;
    if (payload->numChannels() >= 2) {
        if (m_multiChannelLog.admit())
            KVL_DEBUG("chart", devId.friendlyName())
                << "Multichannel spectrum stream data not supported yet!!" << m_multiChannelLog;
        return;
    }
    const HylStreamType type = payload->m_streamType;
    const bool paused = m_jobController->jobState() == TarnJobStatePaused;
    if (const auto plot
        = isSpectrumStream(type) ? m_spectrumPlots.constFind(devId) : m_spectrumPlots.constEnd();
        plot != m_spectrumPlots.constEnd()) {
        // The cast also covers a plot that was deleted meanwhile: its QPointer is null and so is
        // the result.
        if (auto *spectrogram = qobject_cast<KvlSpectrumPlot *>(plot.value().data())) {
            spectrogram->handleStreamData(payload, devId);
            // During a pause the spectrogram keeps recording while the scroll range stands still.
            // setPlotsPause makes up for it on release.
            if (!paused)
                m_spectrScrollBar->growRangeLater(
                    static_cast<int>(std::min<uint64_t>(spectrogram->numRecs(), INT_MAX)));
        }
    }
    if (!paused) {
        // In multiple FFT mode one plot takes the spectra of all devices, whatever id it is stored
        // under. In other modes the device needs a plot of its own. All FFT plots stand still
        // during a pause.
        if (m_regFFTMode == FFT_DISP_MULTIPLE_FFT && isSpectrumStream(type) && !m_fftPlots.isEmpty()) {
            if (auto *multi = qobject_cast<KvlFFTPlot *>(m_fftPlots.first().data()))
                multi->handleStreamData(payload, devId);
        } else if (const auto fft
                   = isSpectrumStream(type) ? m_fftPlots.constFind(devId) : m_fftPlots.constEnd();
                   fft != m_fftPlots.constEnd()) {
            if (auto *plot = qobject_cast<KvlFFTPlot *>(fft.value().data()))
                plot->handleStreamData(payload, devId);
        } else if (type == HylStreamEpoch) {
            // An epoch is matched by serial number alone and not by the whole device id, so it
            // finds the plot even where the rest of the id differs.
            if (KvlFFTPlot *fft = fftPlotBySerial(devId.serialNo()))
                fft->handleStreamData(payload, devId);
        }
    }
    if (type == HylStreamRawWave) {
        if (auto *wave = qobject_cast<KvlWavePlot *>(m_wavePlots.value(devId).data()))
            wave->handleStreamData(payload, devId);
    }
}

// Goes through the whole map because the key is the full id. The first match is taken, and null
// means no match or a plot that no longer exists.
KvlFFTPlot *CModelChart::fftPlotBySerial(uint16_t serial) const
{
    for (auto it = m_fftPlots.constBegin(); it != m_fftPlots.constEnd(); ++it) {
        if (it.key().serialNo() == serial)
            return qobject_cast<KvlFFTPlot *>(it.value().data());
    }
    return nullptr;
}

void CModelChart::handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> payload, HylDeviceId devId)
{
    if (m_jobController->jobState() == TarnJobStatePaused || m_fftPlots.isEmpty())
        return;
    // A single plot in multiple FFT mode takes the status of any device. Otherwise only the
    // device's own plot gets it, and a device without one is ignored.
    QPointer<CKvlComPlot> target = (m_regFFTMode == FFT_DISP_MULTIPLE_FFT && m_fftPlots.size() == 1)
                                       ? m_fftPlots.first()
                                       : m_fftPlots.value(devId);
    if (auto *fft = qobject_cast<KvlFFTPlot *>(target.data()))
        fft->handleStreamStatusData(payload, devId);
}

// Triggers are passed on only in the plain spectrum mode, the same condition under which resetData
// puts them back.
void CModelChart::handleStreamTrigStatus(std::vector<std::shared_ptr<HylTrigger>> triggers, HylDeviceId devId)
{
    if (m_regFFTMode != FFT_DISP_SPECTRUM)
        return;
    if (auto *fft = qobject_cast<KvlFFTPlot *>(m_fftPlots.value(devId).data()))
        fft->handleStreamTrigStatus(triggers, devId);
}

// Statistics for a device without a plot are dropped before they can move the replay clock.
void CModelChart::handleWaveStats(std::shared_ptr<SWavStatistics> stats, HylDeviceId devId)
{
    if (!stats || !m_wavStatsPlots.contains(devId))
        return;
    if (auto *plot = qobject_cast<KvlWavStatsPlot *>(m_wavStatsPlots.value(devId).data()))
        plot->addData(stats);
    replayTimeFromRecord(stats->timeStamp);
}

void CModelChart::handleImpStats(std::shared_ptr<SImpulseStatistics> stats, HylDeviceId devId)
{
    if (!stats)
        return;
    if (m_impDBPlots.contains(devId)) {
        auto *plot = qobject_cast<KvlImpPlotDB *>(m_impDBPlots.value(devId).data());
        // The plot's own type is tested along with its class, so statistics go only to a plot set
        // up for that unit.
        if (plot && plot->plotType() == KvlPlotImpDB)
            plot->addData(stats);
    } else if (m_impMPAPlots.contains(devId)) {
        auto *plot = qobject_cast<KvlImpPlotMPA *>(m_impMPAPlots.value(devId).data());
        if (plot && plot->plotType() == KvlPlotImpMPA)
            plot->addData(stats);
    } else {
        return;
    }
    replayTimeFromRecord(stats->timeStamp);
}

// Octave data is refused during a pause and, unlike the other statistics, does not move the replay
// clock.
void CModelChart::handleImpOctStats(std::shared_ptr<SImpulseOctStatistics> stats, HylDeviceId devId)
{
    if (!stats || m_jobController->jobState() == TarnJobStatePaused)
        return;
    if (auto *plot = qobject_cast<KvlOctavePlot *>(m_octavePlots.value(devId).data()))
        plot->addData(stats);
}

void CModelChart::handleClickStats(std::shared_ptr<SClickStatistics> stats, HylDeviceId devId)
{
    if (auto *plot = qobject_cast<KvlClickPlot *>(m_clickPlots.value(devId).data()))
        plot->addData(stats);
}

void CModelChart::replayTimeFromRecord(int64_t seconds)
{
    // During WAV replay without a waveform plot the statistics are the only clock of the charts.
    if (m_streamRegime == ChartRegimeReplayWav && m_wavePlots.isEmpty())
        emit signalDataReceived(dateTimeFromSecs(seconds, true));
}

// Shows the loss to the user and passes delta to the device's impulse plot. When waves are logged,
// advice about storage and connection speed takes the place of errStr, as slow storage is then a
// likely cause.
void CModelChart::handleHeaderError(QString errStr, HylDeviceId devId, uint rate, uint delta)
{
    Q_UNUSED(rate);
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    const QString message
        = (job && job->logSettings().logWAVEMode() == HYL_LOG_ON)
              ? QStringLiteral(
                  "Warning! Streaming data was lost. If data is logging on the network (cloud) device "
                  "check speed connection, use a local disk for data storage or reduce data rate.")
              : QStringLiteral("Warning! Streaming data was lost. ") + errStr;
    status(QString::fromStdString(devId.friendlyName()) + QStringLiteral(" - ") + message, 3,
           kStreamErrorLifetimeSec);
    if (!m_impMPAPlots.isEmpty() && m_impMPAPlots.contains(devId)) {
        auto *plot = qobject_cast<KvlImpPlotMPA *>(m_impMPAPlots.value(devId).data());
        if (plot && plot->plotType() == KvlPlotImpMPA)
            plot->handleHeaderError(devId, delta);
    } else if (!m_impDBPlots.isEmpty() && m_impDBPlots.contains(devId)) {
        auto *plot = qobject_cast<KvlImpPlotDB *>(m_impDBPlots.value(devId).data());
        if (plot && plot->plotType() == KvlPlotImpDB)
            plot->handleHeaderError(devId, delta);
    }
}

// Only a device with a spectrogram gets this message, and it must still be known to the controller
// because the text uses its name.
void CModelChart::handleStreamDataLost(HylDeviceId devId)
{
    if (!m_spectrumPlots.contains(devId))
        return;
    const std::shared_ptr<HylDevice> device = m_jobController->devByDevID(devId);
    if (!device)
        return;
    status(QString::fromStdString(device->friendlyName())
               + QStringLiteral(
                   " - Configured data rate exceeds the maximum suggested rate for the link. Data will "
                   "likely be lost. Kelvane recommends reducing the data rate or turn off device logging."),
           3);
}

// Turns a record's seconds into the time that drives the axes, by the rules of the present regime.
// In idle and other regimes nothing is sent, so a late record cannot move them.
void CModelChart::emitDataReceived(const HylDeviceId &devId, int64_t seconds)
{
    // The flag given to dateTimeFromSecs is the UTC choice: false for FFT replay, true for WAV
    // replay and the job's own setting when live.
    switch (m_streamRegime) {
    case ChartRegimeReplayFft:
        emit signalDataReceived(dateTimeFromSecs(seconds, false));
        return;
    case ChartRegimeReplayWav:
        emit signalDataReceived(dateTimeFromSecs(seconds, true));
        return;
    case ChartRegimeLiveFft:
    case ChartRegimeLiveWav: {
        const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
        // Without a channel device there is no clock to follow, so the computer's present time is
        // used.
        if (!job || job->channelDevices().isEmpty()) {
            emit signalDataReceived(QDateTime::currentDateTime());
            return;
        }
        // Only the first channel device moves the time axes, so several devices do not pull them apart
        // (any device does while the first is not known).
        const HylDeviceId &clock = job->channelDevices().first();
        if (clock != devId && m_jobController->devByDevID(clock))
            return;
        emit signalDataReceived(dateTimeFromSecs(seconds, job->isTimeUTC()));
        return;
    }
    default:
        return;
    }
}

// Moves the panel's time scale and those of the plots together, so they show the same moment.
// During a pause the axes hold their position.
void CModelChart::handleDataReceived(const QDateTime &time)
{
    if (m_jobController->jobState() == TarnJobStatePaused)
        return;
    // Worked out once for every axis: a local time's takes a zone look-up.
    const qint64 epochMs = time.toMSecsSinceEpoch();
    m_timeScale->updateDateTime(time, epochMs);
    for (const QPointer<KvlTimeScaleWidget> &axis : std::as_const(m_plotTimeScales)) {
        if (axis)
            axis->updateDateTime(time, epochMs);
    }
    // Kept for setPlotsPause, which reads it back for the wave plots.
    m_spectrScrollBar->setLastTime(time);
}

// Empties the plots but keeps them, releases any pause and sets the controller's update timer to
// its long interval. Code that goes on to stream has to set the live interval afterwards, as
// startStreaming does.
void CModelChart::resetData()
{
    const bool fftMode = m_regFFTMode == FFT_DISP_SPECTRUM;
    for (auto it = m_fftPlots.constBegin(); it != m_fftPlots.constEnd(); ++it) {
        auto *fft = qobject_cast<KvlFFTPlot *>(it.value().data());
        if (!fft)
            continue;
        fft->resetData();
        if (!fftMode)
            continue;
        // The trigger bands of the device survive the reset.
        if (const std::shared_ptr<HylDevice> device = m_jobController->devByDevID(it.key()))
            fft->handleStreamTrigStatus(device->triggers(), it.key());
    }
    for (const PlotMap *map : {&m_spectrumPlots, &m_wavStatsPlots, &m_wavePlots, &m_impDBPlots,
                               &m_impMPAPlots, &m_octavePlots, &m_clickPlots})
        resetPlotsOfMap(*map);
    setPlotsPause(false);
    setOctavePlotsPause(false);
    // The timer is set only when its interval differs, so repeated resets do not disturb it.
    if (m_jobController->updateTimerInterval() != TarnJobController::kLongUpdateMs)
        m_jobController->setUpdateTimerInterval(TarnJobController::kLongUpdateMs, false);
}

void CModelChart::resetPlotsOfMap(const PlotMap &map)
{
    for (const QPointer<CKvlComPlot> &plot : map) {
        if (plot)
            plot->resetPlotData();
    }
}

// ---- building the plots of each device ----
