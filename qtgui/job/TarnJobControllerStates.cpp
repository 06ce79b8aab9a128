// The state machine: its events, their dispatch by state, and the job operations.

#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "common/KvlAssert.h"
#include "common/KvlLog.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "qtcommon/devicelink/HylDeviceController.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtcommon/devicelink/QvrDeviceController.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/job/TarnJobControllerWiring.h"
#include "qtgui/widgets/CJobTableModel.h"

namespace {

// Drives a job from being set, through connecting, to ready, running and paused, and back. Device
// and connection events enter through dispatch, which picks a handler by the current state and
// drops events that the state has no use for; user operations call the handlers directly. Progress
// is kept as flag bits per channel in m_channelFlags, and the job becomes ready once the channels
// hold the bits asked for. The expected order is setJob, connectJob, then startJob. Starting a job
// chooses for each device between collecting its log and live streams.
bool isHylController(const std::shared_ptr<KvlDeviceController> &controller)
{
    return dynamic_cast<HylDeviceController *>(controller.get()) != nullptr;
}

bool isQvrController(const std::shared_ptr<KvlDeviceController> &controller)
{
    return dynamic_cast<QvrDeviceController *>(controller.get()) != nullptr;
}

// The array controller that sets its clock over its web connection; null for any other.
QvrDeviceController *qvrClockController(const std::shared_ptr<KvlDeviceController> &controller)
{
    auto *qvr = dynamic_cast<QvrDeviceController *>(controller.get());
    return qvr && qvr->isEnabledQvrCgiCon() ? qvr : nullptr;
}

} // namespace

// ---- dispatch of device and connection events ----

void TarnJobController::dispatch(const TarnJobDeviceEvent<JobEvDeviceFound> &ev)
{
    // A find that arrives in any other state is dropped, so late answers to an enquiry do not
    // touch the channel flags.
    if (m_state == TarnJobStateInitializing)
        st_initializingJob(ev);
}

void TarnJobController::dispatch(const TarnJobConnEvent<JobEvStreamConnected> &ev)
{
    // Pending, running and error states ignore a connected stream. handleStreamConnected stops the
    // streams, so it must not be reached while the job is running.
    switch (m_state) {
    case TarnJobStateInitializing:
        st_initializingJob(ev);
        break;
    case TarnJobStateReady:
    case TarnJobStatePaused:
        st_ready(ev);
        break;
    default:
        break;
    }
}

void TarnJobController::dispatch(const TarnJobConnEvent<JobEvSensorStreamConnected> &ev)
{
    if (m_state == TarnJobStateReady || m_state == TarnJobStatePaused)
        st_ready(ev);
}

void TarnJobController::dispatch(const TarnJobConnEvent<JobEvStreamStopped> &ev)
{
    // In ready or paused the flag is cleared here, and the branch below then merely erases the
    // stored stop notice for this device and port.
    if (m_state == TarnJobStateReady || m_state == TarnJobStatePaused)
        st_ready(ev);
    // While the job streams only the device stops a stream (a busy or logging notification, an array's
    // WebSocket closed): that stream is started again after a wait, the other streams go on.
    if (m_state == TarnJobStateRunning
        && (ev.port() == HYL_PORT_WAV_STREAM || ev.port() == HYL_PORT_FFT_STREAM
            || ev.port() == kArrayStreamPort))
        retryStream(ev.devId(), ev.port(), streamStopReason(ev.devId(), ev.port()));
    else
        m_stopNotices.erase({ev.devId(), ev.port()});
}

void TarnJobController::dispatch(const TarnJobConnEvent<JobEvCmdChannelOpen> &ev)
{
    if (m_state == TarnJobStateInitializing)
        st_initializingJob(ev);
}

void TarnJobController::dispatch(const TarnJobConnEvent<JobEvJobSettings> &ev)
{
    // Settings mean different things by state: while initializing they carry the connection
    // forward, while ready, paused or running they only refresh rates and displays.
    switch (m_state) {
    case TarnJobStateInitializing:
        st_initializingJob(ev);
        break;
    case TarnJobStateReady:
    case TarnJobStatePaused:
        st_ready(ev);
        break;
    case TarnJobStateRunning:
        st_runningJob(ev);
        break;
    default:
        break;
    }
}

void TarnJobController::dispatch(const TarnJobConnEvent<JobEvTriggersRead> &ev)
{
    if (m_state == TarnJobStateInitializing)
        st_initializingJob(ev);
}

// ---- handlers ----

void TarnJobController::st_noJob(TarnJobCtrlEvent<JobEvSetJob>)
{
    changeState(TarnJobStatePending);
}

void TarnJobController::st_pendingJob(TarnJobCtrlEvent<JobEvStop>)
{
    // A job that is not connected stays pending.
}

void TarnJobController::st_pendingJob(TarnJobCtrlEvent<JobEvConnect>)
{
    // The state must change first: found devices, opened channels and settings are accepted by
    // dispatch only while initializing.
    changeState(TarnJobStateInitializing);
    initializeJob();
}

// Gives up a connection without emitting jobStopped, since it serves the states in which no job is
// running. The state is changed first, so events raised while the connection is taken down find
// the job pending and are dropped.
void TarnJobController::backToPending()
{
    changeState(TarnJobStatePending);
    emit disconnectJobRqst();
    endConnection();
}

void TarnJobController::st_initializingJob(TarnJobCtrlEvent<JobEvStop>)
{
    backToPending();
}

void TarnJobController::st_initializingJob(TarnJobCtrlEvent<JobEvDisconnect>)
{
    backToPending();
}

// There is nothing to pause before the job is ready, so a pause here abandons the connection just
// as a stop does.
void TarnJobController::st_initializingJob(TarnJobCtrlEvent<JobEvPause>)
{
    backToPending();
}

void TarnJobController::st_initializingJob(TarnJobDeviceEvent<JobEvDeviceFound> ev)
{
    // The flag also ends the search for this device, as enquireDuzud skips channels that have it.
    setChannelFlag(ev.devId(), ChannelFound);
}

void TarnJobController::st_initializingJob(TarnJobConnEvent<JobEvStreamConnected> ev)
{
    m_updateTimer.setInterval(kShortTimerMs);
    m_timeSyncTimer.setInterval(kShortTimerMs);
    // connectJob stopped this timer, so the first stream to connect starts it again.
    if (!m_timeSyncTimer.isActive())
        m_timeSyncTimer.start();
    handleStreamConnected(ev);
}

void TarnJobController::st_initializingJob(TarnJobConnEvent<JobEvCmdChannelOpen> ev)
{
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(ev.devId());
    if (!controller)
        return;
    setChannelFlag(ev.devId(), ChannelCmdOpen);
    controller->startUpProc();
    // Readiness is tested here only when the device already has a waveform or spectrum streamer.
    // Otherwise the job stays initializing and a later event, such as the settings, decides.
    if ((wavStreamers().contains(ev.devId()) || fftStreamers().contains(ev.devId()))
        && isReadyAfter(ev.devId(), ChannelReadyCmd) && m_state != TarnJobStateReady)
        changeState(TarnJobStateReady);
}

// Moves the job to ready once. When the flags suffice, the test also refreshes the power rates,
// even if the job is ready already.
void TarnJobController::enterReadyWhen(const HylDeviceId &devId, int mask)
{
    if (isReadyAfter(devId, mask) && m_state != TarnJobStateReady)
        changeState(TarnJobStateReady);
}

// Settings are the point at which a device's data streams are set up. Three paths follow: Qvr
// arrays, devices on a serial line, and network devices, whose connected flags come later from
// their own stream events.
void TarnJobController::st_initializingJob(TarnJobConnEvent<JobEvJobSettings> ev)
{
    const HylDeviceId &devId = ev.devId();
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
    if (!controller)
        return;
    setChannelFlag(devId, ChannelSettingsReady);
    if (devId.devType() == HYL_DEV_QVR) {
        if (m_job)
            m_job->checkQVRDevId(devId);
        // Both streams are marked connected here without waiting for a stream event. The spectrum
        // mask is then enough for an array.
        setChannelFlag(devId, ChannelWavConnected | ChannelFftConnected);
        initializeDataStreams(devId);
        enterReadyWhen(devId, ChannelReadyFft);
        return;
    }
    if (m_job && m_job->controlType() == TarnJobCtrlSerial) {
        initializeDataStreams(devId);
        // On a serial line no network stream reports a connection, so the flags and the stream
        // status are set by hand. Without them the full mask below might never be met.
        setChannelFlag(devId, ChannelWavConnected | ChannelFftConnected);
        if (const std::shared_ptr<KvlDeviceController> held = m_devControllers.value(devId)) {
            held->updateStreamStatus(HYL_PORT_FFT_STREAM, HYL_CONN_CONNECTED);
            held->updateStreamStatus(HYL_PORT_WAV_STREAM, HYL_CONN_CONNECTED);
            enterReadyWhen(devId, ChannelReadyAll);
        }
        if (m_statusModel)
            m_statusModel->deviceUpdated(devId);
        return;
    }
    initializeDataStreams(devId);
    enterReadyWhen(devId, ChannelReadyAll);
    if (wavStreamers().contains(devId) || fftStreamers().contains(devId))
        enterReadyWhen(devId, ChannelReadyAll);
}

void TarnJobController::st_initializingJob(TarnJobConnEvent<JobEvTriggersRead> ev)
{
    if (!m_devControllers.value(ev.devId()))
        return;
    setChannelFlag(ev.devId(), ChannelTrigEnquired);
    // The clocks are queried only when this trigger answer completes the last channel; earlier
    // answers just leave their flag.
    if (!isReadyAfter(ev.devId(), ChannelReadyAll))
        return;
    if (m_state != TarnJobStateReady)
        changeState(TarnJobStateReady);
    inqAllDevTime();
}

void TarnJobController::st_error(TarnJobCtrlEvent<JobEvSetJob>)
{
    changeState(TarnJobStatePending);
}

// Shared by the error and running states. Unlike backToPending it announces jobStopped, and does
// so before the disconnect request, with the state already pending.
void TarnJobController::stopFromErrorOrRunning()
{
    changeState(TarnJobStatePending);
    emit jobStopped();
    emit disconnectJobRqst();
    endConnection();
}

void TarnJobController::st_error(TarnJobCtrlEvent<JobEvDisconnect>)
{
    stopFromErrorOrRunning();
}

// Serves both a fresh start and a resume, since startJob calls it from ready and from paused. The
// state is running before jobStarted is emitted.
void TarnJobController::st_ready(TarnJobCtrlEvent<JobEvStart>)
{
    changeState(TarnJobStateRunning);
    emit jobStarted();
}

// From paused this ends the pause; from ready the state stays the same, yet jobStopped is still
// emitted.
void TarnJobController::st_ready(TarnJobCtrlEvent<JobEvStop>)
{
    changeState(TarnJobStateReady);
    emit jobStopped();
}

void TarnJobController::st_ready(TarnJobCtrlEvent<JobEvDisconnect>)
{
    backToPending();
}

void TarnJobController::st_ready(TarnJobConnEvent<JobEvStreamConnected> ev)
{
    handleStreamConnected(ev);
}

void TarnJobController::st_ready(TarnJobConnEvent<JobEvSensorStreamConnected>)
{
    // A sensor stream holds no channel flag.
}

// Only the started bit goes; the connected bit stays. Other ports have no started bit here, so
// they change nothing.
void TarnJobController::st_ready(TarnJobConnEvent<JobEvStreamStopped> ev)
{
    if (ev.port() == HYL_PORT_WAV_STREAM)
        clearChannelFlag(ev.devId(), ChannelWavStarted);
    else if (ev.port() == HYL_PORT_FFT_STREAM)
        clearChannelFlag(ev.devId(), ChannelFftStarted);
}

void TarnJobController::st_ready(TarnJobConnEvent<JobEvJobSettings> ev)
{
    handleJobSetReady(ev);
}

// Stopping keeps the connection: the job returns to ready and can be started again without
// connectJob.
void TarnJobController::st_runningJob(TarnJobCtrlEvent<JobEvStop>)
{
    changeState(TarnJobStateReady);
    emit jobStopped();
}

void TarnJobController::st_runningJob(TarnJobCtrlEvent<JobEvDisconnect>)
{
    stopFromErrorOrRunning();
}

void TarnJobController::st_runningJob(TarnJobCtrlEvent<JobEvPause>)
{
    changeState(TarnJobStatePaused);
    emit jobPaused();
}

void TarnJobController::st_runningJob(TarnJobConnEvent<JobEvJobSettings> ev)
{
    handleJobSetReady(ev);
}

// Records the connection in the flags, the controller and the status table, then tests readiness
// with the mask of the port that connected. Ports other than waveform and spectrum update the
// status but return before the stop signal and the readiness test.
void TarnJobController::handleStreamConnected(const TarnJobConnEvent<JobEvStreamConnected> &ev)
{
    const HylDeviceId &devId = ev.devId();
    if (ev.port() == HYL_PORT_WAV_STREAM)
        setChannelFlag(devId, ChannelWavConnected);
    else if (ev.port() == HYL_PORT_FFT_STREAM)
        setChannelFlag(devId, ChannelFftConnected);
    if (const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId))
        controller->updateStreamStatus(ev.port(), HYL_CONN_CONNECTED);
    if (m_statusModel)
        m_statusModel->deviceUpdated(devId);
    int mask = 0;
    if (ev.port() == HYL_PORT_FFT_STREAM)
        mask = ChannelReadyFft;
    else if (ev.port() == HYL_PORT_WAV_STREAM)
        mask = ChannelReadyWav;
    else
        return;
    // A stream that has just connected streams nothing until the job starts.
    emit stopWaveFFTStreams();
    enterReadyWhen(devId, mask);
}

void TarnJobController::handleJobSetReady(const TarnJobConnEvent<JobEvJobSettings> &ev)
{
    if (!m_devControllers.value(ev.devId()))
        return;
    if (m_statusModel)
        m_statusModel->deviceUpdated(ev.devId());
    // The job's rates come from the first channel alone, so they are refreshed whichever device
    // reported. The device's own processor and adapter follow in the next call.
    powerRatesUpdate();
    devRatesUpdate(ev.devId());
    emit jobSettingsReady(false);
}

// True when no channel lacks a bit of the mask: with a mask of 6, flags of 7 pass and flags of 4
// fail. An empty map also gives true. Success refreshes the power rates as a side effect.
bool TarnJobController::isAllChannelsReady(int mask)
{
    const auto need = static_cast<quint32>(mask);
    for (const quint32 flags : std::as_const(m_channelFlags)) {
        if ((flags & need) != need)
            return false;
    }
    powerRatesUpdate();
    return true;
}

// Like isAllChannelsReady, but for jobs that mix arrays with other devices, which do not reach the
// same flags.
bool TarnJobController::isReadyAfter(const HylDeviceId &devId, int mask)
{
    const bool array = devId.devType() == HYL_DEV_QVR;
    for (auto it = m_channelFlags.cbegin(); it != m_channelFlags.cend(); ++it) {
        const bool channelArray = it.key().devType() == HYL_DEV_QVR;
        quint32 need = static_cast<quint32>(mask);
        // The given mask applies to channels of the caller's kind. If a non-array device asks with
        // ChannelReadyWav, other non-array channels need that mask too, while a Qvr channel needs
        // ChannelReadyFft.
        if (channelArray != array)
            need = channelArray ? ChannelReadyFft : ChannelReadyAll;
        if ((it.value() & need) != need)
            return false;
    }
    powerRatesUpdate();
    return true;
}

// ---- job operations ----

void TarnJobController::newJobConnection(std::shared_ptr<TarnJob> job)
{
    // Must run while m_job is still the old job. If the same job is set again, it is disconnected
    // and then connected once, so its trigger signal is not passed on twice.
    if (m_job)
        disconnect(m_job.get(), &TarnJob::signalJobTrigChanged, this,
                   &TarnJobController::signalJobTrigChanged);
    if (job)
        connect(job.get(), &TarnJob::signalJobTrigChanged, this, &TarnJobController::signalJobTrigChanged);
}

void TarnJobController::setJob(std::shared_ptr<TarnJob> job)
{
    // A null job is ignored and the current one stays; this is not a way to clear the job.
    if (!job)
        return;
    // Comes before the assignment because it needs the old m_job, and because the next line moves
    // the pointer out of job.
    newJobConnection(job);
    m_job = std::move(job);
    if (m_statusModel) {
        m_statusModel->clearTable();
        m_statusModel->setChannelList(m_job->channelDevices());
    }
    // Only these two states react to a new job, both by going to pending. In the others the job is
    // replaced and the state is kept.
    if (m_state == TarnJobStateNoJob)
        st_noJob(TarnJobCtrlEvent<JobEvSetJob>());
    else if (m_state == TarnJobStateError)
        st_error(TarnJobCtrlEvent<JobEvSetJob>());
    emit jobChanged();
}

void TarnJobController::connectJob(int startMode)
{
    m_timeSyncTimer.stop();
    startUpdateTimer();
    m_startMode = startMode;
    // Connecting begins only from pending. In other states except error no new connection is begun
    // here, but jobStartedConnection is still emitted.
    if (m_state == TarnJobStatePending)
        st_pendingJob(TarnJobCtrlEvent<JobEvConnect>());
    if (m_state != TarnJobStateError)
        emit jobStartedConnection();
    else
        postWarning(QStringLiteral("Warning!"), QStringLiteral("There is a problem to connect to device."));
}

void TarnJobController::initializeJob()
{
    if (!m_job)
        return;
    m_channelFlags.clear();
    m_devices.clear();
    // Probes and retries still pending from an earlier connection end here.
    ++m_connGeneration;
    m_probeDelayMs.clear();
    m_retries.clear();
    m_silentStreams.clear();
    m_noticeLimits.clear();
    // Each channel gets an entry with no bits set before any device answers. The readiness tests
    // walk this map, so a device that stays silent holds the job back instead of being overlooked.
    for (const HylDeviceId &devId : m_job->channelDevices())
        m_channelFlags.insert(devId, 0);
    clearStreamThreads();
    // Serial devices are looked for by the vendor id of the port, and the network enquiry with its
    // timer is not started at all.
    if (m_job->controlType() == TarnJobCtrlSerial) {
        m_serialScanner.scanPortVid(kSerialVendorId);
        return;
    }
    // The first enquiry goes out at once; the timer is then restarted with its count at zero for
    // the enquiries that follow.
    enquireDuzud();
    m_duzudTimer.stopIfActive();
    m_duzudTimer.start(kDuzudIntervalMs);
    m_duzudTimer.setCount(0);
    m_discoveryRetries = 0;
}

// Asks after the channels not yet found, so repeated calls reach fewer devices as the answers come
// in.
void TarnJobController::enquireDuzud()
{
    for (auto it = m_channelFlags.cbegin(); it != m_channelFlags.cend(); ++it) {
        if (it.value() & ChannelFound)
            continue;
        const HylDeviceId &devId = it.key();
        const uint32_t ip = devId.netHostInfo().ipAddress().toInt();
        // An address of 0 means none is known: the device is then searched for by type and serial
        // number.
        if (ip == 0) {
            m_duzudAdapter.netEnquire(devId.devType(), devId.serialNo());
            // The unspecified address would reach this computer itself: no direct enquiry.
            continue;
        }
        // With a known address the device is asked directly, an array over UDP and other devices
        // over TCP.
        if (devId.devType() == HYL_DEV_QVR)
            m_duzudAdapter.netEnquireUDPIPAddr(QHostAddress(ip), true, true);
        else
            m_duzudAdapter.netEnquireTCPIPAddr(QHostAddress(ip), true, true);
    }
}

void TarnJobController::startJob()
{
    // Recording is switched before the streams start: a stream that starts at once has its first
    // payloads recorded.
    if (m_job) {
        // Only the waveform log mode counts here. Sound exposure or impulse logging alone makes
        // getLogWAVE true, but does not switch on local waveform recording.
        setLocalRecEnabled(HylStreamWaveform, m_job->logSettings().logWAVEMode() == HYL_LOG_ON);
        setLocalRecEnabled(HylStreamSpectrum, m_job->logSettings().logFftMode() == HYL_LOG_ON);
    }
    // In other states there is no start and no jobStarted signal, though the buffers are still
    // cleared and the settings handed out below.
    if (m_state == TarnJobStateReady || m_state == TarnJobStatePaused)
        st_ready(TarnJobCtrlEvent<JobEvStart>());
    clearProcBuffers();
    for (auto it = spectrumProcs().cbegin(); it != spectrumProcs().cend(); ++it) {
        const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(it.key());
        KvlLocalSpectrumProcessor *proc = it.value();
        if (!controller || !proc || !controller->device())
            continue;
        // Copied here, so the processor's thread works on its own settings and does not read the
        // device object.
        const HylJobSettings settings = controller->device()->jobSettings();
        // The processor computes in its own thread: the settings reach it there.
        QMetaObject::invokeMethod(
            proc, [proc, settings] { proc->setDevSettings(settings); }, Qt::QueuedConnection);
    }
    m_contrErrorCounts.clear();
    saveBuffClear();
}

// Chooses how each device delivers its data: by collecting its log, where the scan mask has the
// stream, or by a live stream. The device's regime names the main stream, and job logging can add
// the second. Collection is requested inside the loop, while live streams are listed and started
// after it.
void TarnJobController::startStreamsOnJobStarted()
{
    if (!m_job)
        return;
    const bool logWave = getLogWAVE();
    const bool logFft = getLogFFT();
    enum Kind { Spectrum = 0, Wave = 1 };
    QList<QPair<HylDeviceId, Kind>> starts;
    const auto add = [&starts](const HylDeviceId &devId, Kind kind) {
        // Keeps a device and kind from being listed twice, which would request the same stream
        // twice.
        if (!starts.contains(qMakePair(devId, kind)))
            starts.append(qMakePair(devId, kind));
    };
    // A copy, since signals emitted in the loop may run handlers at once and these could change
    // the map.
    const ControllerMap controllers = m_devControllers;
    for (auto it = controllers.cbegin(); it != controllers.cend(); ++it) {
        const HylDeviceId &devId = it.key();
        // Each device is started as its chain was built: by its own stream regime.
        const TarnDeviceSettings::JobDevStreamRegime regime = m_job->regStream(devId);
        if (isHylController(it.value())) {
            const unsigned char mask = getScanMask(devId);
            if (regime == TarnDeviceSettings::StreamWaves) {
                // One collect request covers all streams in the mask. With both bits set no live
                // stream is needed; with waveforms alone and spectrum logging on, spectra are
                // added live.
                if (mask & HYL_SCAN_WAVE) {
                    emit startDataCollect(devId, mask);
                    if (logFft && !(mask & HYL_SCAN_SPECTRUM))
                        add(devId, Spectrum);
                } else {
                    add(devId, Wave);
                    if (logFft) {
                        // Waveforms run live here, and spectra come from the log if the mask has
                        // them. The mask is cut to the stream bits first, because the extended bit
                        // is set along with them and would spoil the comparison.
                        if ((mask & HYL_SCAN_STREAMS) == HYL_SCAN_SPECTRUM)
                            emit startDataCollect(devId, mask);
                        else
                            add(devId, Spectrum);
                    }
                }
            } else if (regime == TarnDeviceSettings::StreamSpectra) {
                // The mirror case: spectra are the main stream, and waveforms are added only when
                // getLogWAVE asks for them.
                if (mask & HYL_SCAN_SPECTRUM) {
                    emit startDataCollect(devId, mask);
                    if (logWave && !(mask & HYL_SCAN_WAVE))
                        add(devId, Wave);
                } else {
                    add(devId, Spectrum);
                    if (logWave) {
                        if ((mask & HYL_SCAN_STREAMS) == HYL_SCAN_WAVE)
                            emit startDataCollect(devId, mask);
                        else
                            add(devId, Wave);
                    }
                }
            }
        } else if (isQvrController(it.value())) {
            // An array gets a spectrum stream at most, either because that is its regime or
            // because the job logs spectra. No waveform stream is started for it.
            if (regime == TarnDeviceSettings::StreamSpectra
                || m_job->logSettings().logFftMode() == HYL_LOG_ON)
                add(devId, Spectrum);
        }
    }
    // The started flags are set when the stream is requested, not when data arrives. Streams
    // obtained by collection are not in this list and get no started flag here.
    for (const auto &[devId, kind] : std::as_const(starts)) {
        if (kind == Spectrum) {
            emit startSpectrumStreamsDevId(devId, kStreamStartDelayMs);
            setChannelFlag(devId, ChannelFftStarted);
        } else {
            emit startWaveStreamsDevId(devId, kStreamStartDelayMs);
            setChannelFlag(devId, ChannelWavStarted);
        }
    }
}

// Works out which streams are to be collected from the device's own log. Zero means nothing to
// collect, which is also the answer without a job or without settings for the device.
unsigned char TarnJobController::getScanMask(const HylDeviceId &devId)
{
    if (!m_job)
        return 0;
    const TarnDeviceSettings *settings = m_job->jobDevSettings(devId);
    if (!settings)
        return 0;
    // Compared with off instead of on, so other modes such as HYL_LOG_ON_EPOCH count as logging
    // too.
    const bool wav = settings->wavLogMode() != HYL_LOG_OFF;
    const bool fft = settings->fftLogMode() != HYL_LOG_OFF;
    // Each stream collected also asks for its time entry, which comes among the extended entries.
    constexpr unsigned char kSpectrumScan = HYL_SCAN_EXTENDED | HYL_SCAN_SPECTRUM;
    constexpr unsigned char kWaveScan = HYL_SCAN_EXTENDED | HYL_SCAN_WAVE;
    switch (m_job->regStream(devId)) {
    case TarnDeviceSettings::StreamSpectra: {
        // The main stream needs only the device's own log mode; the second also needs the job to
        // log it. If the device logs both but the job logs no waveforms, sound exposure or
        // impulses, the mask holds spectra alone.
        const bool wave = wav && getLogWAVE();
        return (fft ? kSpectrumScan : 0) | (wave ? kWaveScan : 0);
    }
    case TarnDeviceSettings::StreamWaves: {
        const bool spectra = fft && getLogFFT();
        return (wav ? kWaveScan : 0) | (spectra ? kSpectrumScan : 0);
    }
    default:
        return 0;
    }
}

// What a stop means depends on the state: a connection being made is given up, a running or paused
// job goes back to ready, and a pending job stays pending.
void TarnJobController::stopJob()
{
    switch (m_state) {
    case TarnJobStatePending:
        st_pendingJob(TarnJobCtrlEvent<JobEvStop>());
        break;
    case TarnJobStateInitializing:
        st_initializingJob(TarnJobCtrlEvent<JobEvStop>());
        break;
    case TarnJobStateReady:
    case TarnJobStatePaused:
        st_ready(TarnJobCtrlEvent<JobEvStop>());
        break;
    case TarnJobStateRunning:
        st_runningJob(TarnJobCtrlEvent<JobEvStop>());
        break;
    default:
        break;
    }
    // Local recording is switched off whatever the state was, including states in which the stop
    // itself did nothing.
    setLocalRecEnabled(HylStreamWaveform, false);
    setLocalRecEnabled(HylStreamSpectrum, false);
}

void TarnJobController::pauseJob()
{
    if (m_state == TarnJobStateInitializing)
        st_initializingJob(TarnJobCtrlEvent<JobEvPause>());
    else if (m_state == TarnJobStateRunning)
        st_runningJob(TarnJobCtrlEvent<JobEvPause>());
}

void TarnJobController::disconnectJob()
{
    // The timers are stopped before the channels are closed, so no enquiry or time query starts
    // from them during the teardown.
    m_duzudTimer.stopIfActive();
    m_duzudTimer.setCount(0);
    m_updateTimer.stop();
    m_timeSyncTimer.stop();
    // A pause pending now must not restart the timers, nor a probe reach a device, after this.
    cancelTimersResume();
    // Raising the number marks probes and retries already scheduled as belonging to an ended
    // connection, as initializeJob does when a new one begins.
    ++m_connGeneration;
    m_probeDelayMs.clear();
    m_retries.clear();
    m_silentStreams.clear();
    m_noticeLimits.clear();
    // A copy: closing a channel may reach handlers that change the map.
    const ControllerMap controllers = m_devControllers;
    for (const auto &controller : controllers) {
        // The mark is set before closeAll, so it is already there when closing raises signals. A
        // channel that was not open gets no mark.
        if (controller->isCmdChanOpen())
            controller->setProperty(TarnWiring::kClosedByJobProperty, true);
        controller->closeAll();
        controller->setSettingsReady(false);
    }
    // The state event comes last, when the channels are already closed. Without a job, or while
    // pending, there is nothing to leave.
    switch (m_state) {
    case TarnJobStateInitializing:
        st_initializingJob(TarnJobCtrlEvent<JobEvDisconnect>());
        break;
    case TarnJobStateError:
        st_error(TarnJobCtrlEvent<JobEvDisconnect>());
        break;
    case TarnJobStateReady:
    case TarnJobStatePaused:
        st_ready(TarnJobCtrlEvent<JobEvDisconnect>());
        break;
    case TarnJobStateRunning:
        st_runningJob(TarnJobCtrlEvent<JobEvDisconnect>());
        break;
    default:
        break;
    }
}

void TarnJobController::clearCurrentJob()
{
    if (!m_job)
        return;
    // The job object itself stays; only its channels go. Flags and devices are emptied along with
    // them, so none are left for channels the job no longer has.
    m_job->clearJobChannels();
    m_duzudTimer.stopIfActive();
    m_channelFlags.clear();
    m_devices.clear();
}

void TarnJobController::inqAllDevTime()
{
    const ControllerMap controllers = m_devControllers;
    for (const auto &controller : controllers) {
        // A controller that has no device yet counts as an ordinary device and is queried if its
        // command channel is open.
        const bool arrayDevice = controller->device() && controller->device()->devType() == HYL_DEV_QVR;
        // Null for an array without its web connection. Such an array is then passed over
        // altogether, because the branch below excludes arrays.
        if (QvrDeviceController *qvr = arrayDevice ? qvrClockController(controller) : nullptr)
            qvr->sendSetQvrTime(0, m_netManager);
        // A device whose channel is closed is skipped: the query would only fail. The job's retry opens
        // the channel again, and the device's clock is read anew when it is back.
        else if (!arrayDevice && controller->isCmdChanOpen())
            controller->sendSetTime(-1);
    }
}

void TarnJobController::setDeviceTime(const HylDeviceId &devId, int64_t time)
{
    if (m_devControllers.isEmpty())
        return;
    const auto setOne = [this, time](const std::shared_ptr<KvlDeviceController> &controller) {
        if (!controller || !controller->device())
            return;
        if (controller->device()->devType() != HYL_DEV_QVR)
            controller->sendSetTime(time);
        else if (QvrDeviceController *qvr = qvrClockController(controller))
            qvr->sendSetQvrTime(time, m_netManager);
    };
    // An array job keeps its members on one time, so the value goes to all controllers and devId
    // is not used. Otherwise only the named device is set.
    if (m_devControllers.size() >= 2 && m_job && m_job->channelDevices().size() > 1
        && m_job->isArrayRegime()) {
        const ControllerMap controllers = m_devControllers;
        for (const auto &controller : controllers)
            setOne(controller);
        return;
    }
    // An unknown id gives a null controller, which setOne passes over.
    setOne(m_devControllers.value(devId));
}

void TarnJobController::setRemoteRecEnabled(HylDeviceId devId, HylStreamType type, bool enabled)
{
    if (!m_job || (type != HylStreamWaveform && type != HylStreamSpectrum))
        return;
    const bool wave = type == HylStreamWaveform;
    TarnDeviceSettings *settings = m_job->jobDevSettings(devId);
    HylLogMode mode = HYL_LOG_OFF;
    // A waveform mode of HYL_LOG_ON_EPOCH is kept when recording is enabled again; otherwise
    // enabling means plain HYL_LOG_ON.
    if (enabled)
        mode = wave && settings && settings->wavLogMode() == HYL_LOG_ON_EPOCH ? HYL_LOG_ON_EPOCH : HYL_LOG_ON;
    const StreamerMap adapters = wave ? wavStreamers() : fftStreamers();
    for (auto it = adapters.cbegin(); it != adapters.cend(); ++it) {
        HylStreamAdapter *adapter = it.value();
        const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(it.key());
        // Streams are switched only while the job runs. In other states just the log mode is
        // stored, further down.
        if (!adapter || m_state != TarnJobStateRunning || !controller)
            continue;
        if (enabled) {
            if (!isHylController(controller))
                continue;
            // Enabling replaces the live stream by collection from the device's log, and disabling
            // goes back to the live stream. The adapter's calls are queued because it works in its
            // own thread.
            QMetaObject::invokeMethod(adapter, "stopStream", Qt::QueuedConnection);
            emit startDataCollect(it.key(), getScanMask(it.key()));
        } else {
            if (isHylController(controller))
                emit stopDataCollect();
            QMetaObject::invokeMethod(adapter, "startStream", Qt::QueuedConnection);
        }
    }
    if (m_job && (settings = m_job->jobDevSettings(devId))) {
        if (wave)
            settings->setTag(std::make_shared<HylWavLogModeTag>(mode));
        else
            settings->setTag(std::make_shared<HylSpecLogModeTag>(mode));
    }
    emit remoteRecordToggled(type, enabled);
}

void TarnJobController::changeSEParams()
{
    for (KvlWaveStreamProcessor *proc : std::as_const(waveProcs())) {
        if (!proc)
            continue;
        // Values come from the connected job, else the two modes come from the file job. With
        // neither, the waveform mode is third octave and the processor keeps its own FFT mode.
        // Without a connected job, sel and imp keep their default-constructed values.
        FFTMode fftMode;
        WAVEMode waveMode;
        SSELSettings sel;
        CImpDetectSettings imp;
        if (m_job) {
            fftMode = m_job->regComFFTMode();
            waveMode = m_job->regComWAVEMode();
            sel = m_job->SELSettings();
            imp = m_job->impDetectSettings();
        } else {
            waveMode = m_fileJob ? m_fileJob->regComWAVEMode() : WAVE_DISP_THIRD_OCTAVE;
            fftMode = m_fileJob ? m_fileJob->regComFFTMode() : proc->FFTRegMode();
        }
        // The processor works in its own thread: the parameters are applied there.
        QMetaObject::invokeMethod(
            proc,
            [proc, fftMode, waveMode, sel, imp] {
                // Both calls share one queued step, so the processor handles no other queued event
                // between the new exposure parameters and the new impulse parameters.
                proc->setSEParams(fftMode, waveMode, sel, 0.0);
                proc->setImpulseParams(imp);
            },
            Qt::QueuedConnection);
    }
}

void TarnJobController::resetWaveProc()
{
    for (KvlWaveStreamProcessor *proc : std::as_const(waveProcs())) {
        if (proc)
            QMetaObject::invokeMethod(
                proc, [proc] { proc->resetData(); }, Qt::QueuedConnection);
    }
}

void TarnJobController::addSpectrumStreamHandler(IStreamHandler *handler)
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    // The list holds a plain pointer and does not own it: the handler has to stay alive until
    // removeSpectrumStreamHandler is called.
    m_spectrumHandlers.append(handler);
    // Indexing alone creates the handler's entry if there is none and leaves an existing one as it
    // is.
    m_wiring->registeredFeeds[handler];
}

void TarnJobController::removeSpectrumStreamHandler(IStreamHandler *handler)
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    // The chains built meanwhile feed the consumer with the controller as their context: those
    // connections go with it, and what they had queued is passed over.
    m_spectrumHandlers.removeAll(handler);
    // The handler is already off the list at this point, so what remains is to end the feeds made
    // for it earlier.
    TarnWiring::endRegisteredFeed(*m_wiring, handler);
}
