// A live device's chain, built in one place and read from top to bottom: which kinds of worker the device
// gets in the current job (TarnDeviceChain::describe), then the wiring of each kind, in the order
// initializeDataStreams runs them as the device's job settings come in: its WAV logger, its sensor
// stream and sensor logger, its waveform stream with the wave processor, that processor's loggers and the
// local spectrum processor, its spectrum loggers and spectrum stream, and last what watches its triggers
// (the epoch processor, its logger and the device's epoch stream). A wiring that runs again later on its
// own (triggers reported, battery logging switched on, a replayed file's processors) asks the
// description again, or finds its worker made.
//
// Everything here runs on the GUI thread. The workers live in threads of their device's chain: every
// call that reaches one from another thread (its sources' data and stops, the job's settings changes) is
// queued into its own thread, behind what was sent before, so a logger is never entered from two threads
// and nothing recorded is lost or written twice. The setters called while a worker is made run before it
// moves into its thread, where nothing else can reach it yet. The controller's maps are GUI-thread data:
// every clean-up queued by a worker's end runs there.

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "acoustics/KvlEpochProcessor.h"
#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "common/KvlAssert.h"
#include "hyiface/device/FftParams.h"
#include "qtcommon/devicelink/HylDeviceController.h"
#include "qtcommon/devicelink/HylEpochStreamAdapter.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtcommon/devicelink/QvrStreamAdapter.h"
#include "qtcommon/logging/KvlEpochLogger.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtcommon/logging/KvlWavLogger.h"
#include "qtgui/job/TarnDeviceChain.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/job/TarnJobControllerWiring.h"
#include "qtgui/job/TarnReplayChain.h"

using TarnWiring::connectOnce;

namespace {

bool logs(HylLogMode mode)
{
    return mode == HYL_LOG_ON;
}

constexpr int kAliveCheckMs = 1000;
constexpr int kStartUpRerunMs = 100;

// A copy of the controller's device, as the adapters and processors keep it.
HylDevice deviceCopy(const KvlDeviceController &controller)
{
    const KvlDevice *device = controller.device();
    if (const auto *hyl = dynamic_cast<const HylDevice *>(device))
        return *hyl;
    return HylDevice(device->serial(), device->devType(), device->netHostInfo(), device->jobSettings().map());
}

// Commands and answers between a hydrophone's command channel and one of its stream adapters: the
// adapter is reached in its own thread.
void connectCommandChannel(TarnJobController *ctrl, KvlDeviceController *controller,
                           HylStreamAdapter *adapter)
{
    auto *hyl = dynamic_cast<HylDeviceController *>(controller);
    if (!hyl)
        return;
    QObject::connect(hyl, &HylDeviceController::dataCollected, adapter,
                     &HylStreamAdapter::handleDataCollectMessage, Qt::QueuedConnection);
    QObject::connect(hyl, &HylDeviceController::enquireResponseExt, adapter,
                     &HylStreamAdapter::updateDeviceInfo, Qt::QueuedConnection);
    // Queued as the answers are: the adapter takes the channel's end after the last of them.
    QObject::connect(
        hyl, &KvlDeviceController::channelClosed, adapter,
        [adapter](const HylDeviceId &, HylChannel chan) {
            if (chan == HYL_CHAN_COMMAND)
                adapter->endDataCollectRun();
        },
        Qt::QueuedConnection);
    QObject::connect(ctrl, &TarnJobController::startDataCollect, hyl,
                     &HylDeviceController::startDevDataCollect, Qt::UniqueConnection);
    QObject::connect(ctrl, &TarnJobController::stopDataCollect, hyl, &HylDeviceController::stopDataCollect,
                     Qt::UniqueConnection);
}

// Hundredths of a second between spectra computed locally, for a stream whose rate is not known yet.
constexpr int kLocalUpdateRate = 25;

// The job the settings come from: the current job, else the file job.
std::shared_ptr<TarnJob> settingsJob(const std::shared_ptr<TarnJob> &current,
                                     const std::shared_ptr<TarnJob> &file)
{
    return current ? current : file;
}

// Sound-exposure and impulse parameters of the job, and its regime changes, which reach the processor
// in its thread.
void bindWaveProcToJob(KvlWaveStreamProcessor *proc, TarnJob &job, FFTMode fftMode, WAVEMode waveMode)
{
    proc->setSEParams(fftMode, waveMode, SSELSettings(job.SELSettings()), 0.0);
    proc->setImpulseParams(job.impDetectSettings());
    QObject::connect(&job, &TarnJob::signalSetRegFFTMode, proc, &KvlWaveStreamProcessor::setFFTReg);
    QObject::connect(&job, &TarnJob::signalSetRegWAVEMode, proc, &KvlWaveStreamProcessor::setWAVEReg);
}

// Sets a processor to the job's settings for its device: signal power, regimes, noise filter, rate.
void bindToJob(KvlLocalSpectrumProcessor *proc, TarnJob &job, const HylDevice &device,
               NOISE_FILTER_MODE noiseMode)
{
    proc->setSignalPowerSet(job.signPowerSet());
    proc->setWAVEReg(job.checkWAVEReg(device.deviceId()));
    proc->setFFTReg(job.regComFFTMode());
    proc->setNoiseFiltMode(noiseMode, job.logSettings().fftOutputDir());
    proc->setSampleRate(device.jobSettings().realWavRate());
}

constexpr int kEpochAliveCheckMs = 1000;
constexpr int kEpochStartDelayMs = 10;

} // namespace

// ---- what the device gets ----

QList<TarnDeviceChain::Role> TarnDeviceChain::loggersOf(TarnJob *job, TarnJob *fileJob)
{
    const auto logsIn = [job, fileJob](auto mode) {
        return (job && logs(mode(*job))) || (fileJob && logs(mode(*fileJob)));
    };
    QList<Role> loggers;
    if (logsIn([](TarnJob &j) { return j.SELSettings().logSoundExposureMode(); }))
        loggers << SelLogger;
    if (logsIn([](TarnJob &j) { return j.impDetectSettings().logImpulseMode(); }))
        loggers << ImpLogger;
    if (logsIn([](TarnJob &j) { return j.clickDetectSettings().logClickMode(); }))
        loggers << ClickLogger;
    if (logsIn([](TarnJob &j) { return j.epochSettings().logEpochDevMode(); })
        || logsIn([](TarnJob &j) { return j.epochSettings().logEpochProgMode(); }))
        loggers << EpochLogger;
    return loggers;
}

TarnDeviceChain::Description TarnDeviceChain::describe(TarnJob &job, TarnJob *fileJob,
                                                       const HylDeviceId &devId, bool deviceTriggers)
{
    Description d{devId, {}, {}};
    for (const HylDeviceId &served : devId.membersOrSelf())
        d.served << served;
    QList<Role> &w = d.workers;
    const CLogSettings &log = job.logSettings();
    using Regime = TarnDeviceSettings::JobDevStreamRegime;
    const Regime regime = job.regStream(devId);
    // Nothing is asked of an array on ports it does not serve: it has no sensor or waveform stream, nor
    // what would be made of one; its spectra are its only stream.
    const bool streamPorts = servesStreamPorts(devId);

    if (streamPorts) {
        w << SensStreamer;
        if (logs(log.logAccMagMode()))
            w << SensLogger;
        if (logs(log.logWAVEMode()))
            w << WavLogger;
    }
    if (logs(log.logFftMode()))
        w << SpecLogger;

    // Waveforms come for their plots, their recording, the statistics logged from them, or the
    // statistics served to the data server's clients; their processor comes with them.
    const bool logsFromWaves = logs(log.logWAVEMode()) || logs(job.SELSettings().logSoundExposureMode())
                               || logs(job.impDetectSettings().logImpulseMode());
    if (streamPorts
        && (regime == TarnDeviceSettings::StreamWaves || logsFromWaves
            || job.srvStreamSettings().isStatsStream()))
        w << WavStreamer << WaveProc;
    const QList<Role> processorLoggers = loggersOf(&job, fileJob);
    if (w.contains(WaveProc))
        for (Role role : {SelLogger, ImpLogger, ClickLogger})
            if (processorLoggers.contains(role))
                w << role;
    if (streamPorts && regime == TarnDeviceSettings::StreamWaves)
        w << SpectrumProc;
    if (regime == TarnDeviceSettings::StreamSpectra || w.contains(SpecLogger))
        w << FftStreamer;

    // Triggers are watched on the spectra the plots show: computed here from the waveforms, or the
    // device's own.
    const bool triggers = job.hasActiveTriggers() || deviceTriggers || w.contains(WaveProc)
                          || (fileJob && fileJob->hasActiveTriggers());
    if (triggers && (w.contains(SpectrumProc) || regime == TarnDeviceSettings::StreamSpectra)) {
        w << EpochProc;
        if (processorLoggers.contains(EpochLogger))
            w << EpochLogger;
    }
    if (deviceTriggers)
        w << EpochStreamer;
    return d;
}

bool TarnDeviceChain::servesStreamPorts(const HylDeviceId &devId)
{
    return devId.devType() != HYL_DEV_QVR;
}

TarnDeviceChain::Description TarnJobController::describeDevice(const HylDeviceId &devId) const
{
    if (!m_job)
        return {devId, {}, {}};
    const std::shared_ptr<HylDevice> device = devByDevID(devId);
    return TarnDeviceChain::describe(*m_job, m_fileJob.get(), devId, device && device->hasActiveTriggers());
}

// ---- the chain, role after role ----

void TarnJobController::initializeDataStreams(const HylDeviceId &devId)
{
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
    if (!controller || !controller->device())
        return;
    // Job settings are reported more than once while the job connects (each report and the start-up
    // rerun below): the first builds the chain, the others find it built. The connection's end takes the
    // chain, and the next connection builds it afresh.
    TarnDeviceChain &chain = chainOf(devId);
    if (chain.built())
        return;
    chain.setBuilt();

    const QString host = QString::fromStdString(controller->device()->netHostInfo().ipAddress().toString());
    // Each wiring below asks the device's description whether the job needs its kinds, and is wired to
    // what the wirings before it made.
    // WavLogger: fed by the waveform stream, told of the sensor stream's status records.
    KvlWavLogger *wavLogger = createWAVLoggers(devId);
    // SensStreamer, SensLogger.
    createOtherSensorsStream(devId, wavLogger, host);
    // WavStreamer; WaveProc with its SelLogger, ImpLogger and ClickLogger; SpectrumProc, and the
    // EpochProc that watches its spectra.
    createWAVStreamer(devId, wavLogger, controller, host);
    // SpecLogger: one for each member of an array.
    QList<KvlSpecLogger *> specLoggers;
    createSpecFFTLoggers(devId, &specLoggers);
    // FftStreamer, and the EpochProc that watches the device's own spectra.
    createFFTStreamer(devId, &specLoggers, controller, host);
    // EpochProc where none was made yet, EpochLogger, EpochStreamer.
    handleTriggersUpdated(devId, host);

    if (devId.devType() != HYL_DEV_QVR && !controller->settingsReady()) {
        const std::weak_ptr<KvlDeviceController> weak = controller;
        QTimer::singleShot(kStartUpRerunMs, this, [weak] {
            if (const std::shared_ptr<KvlDeviceController> held = weak.lock())
                held->startUpProc();
        });
    }
}

// ---- stream adapters ----

HylStreamAdapter *TarnJobController::createStream(HylStreamType type, const HylDeviceId &devId,
                                                  const HylPort &port, const QString &host)
{
    using Chain = TarnDeviceChain;
    const Chain::Role role = type == HylStreamSpectrum   ? Chain::FftStreamer
                             : type == HylStreamWaveform ? Chain::WavStreamer
                                                         : Chain::SensStreamer;
    HylStreamAdapter *adapter = chainOf(devId, role)
                                    .make<HylStreamAdapter>(
                                        role,
                                        [this, type, &devId](HylStreamAdapter &made) {
                                            if (type != HylStreamSpectrum || !m_job)
                                                return;
                                            if (const std::shared_ptr<HylDevice> device = devByDevID(devId))
                                                made.setDeviceScale(device->getDataScale(
                                                    m_job->refType(devId),
                                                    double(uint32_t(device->jobSettings().fftRate())), true));
                                            made.setSignalPowerSet(m_job->signPowerSet());
                                        },
                                        type, uint16_t(port), host, devId, kAliveCheckMs, true);
    if (type == HylStreamSpectrum) {
        connect(this, &TarnJobController::connectFFTStreamsRqst, adapter, &HylStreamAdapter::connectStream,
                Qt::QueuedConnection);
        connect(this, &TarnJobController::startSpectrumStreams, adapter, &HylStreamAdapter::delayStartStream,
                Qt::DirectConnection);
        connect(this, &TarnJobController::startSpectrumStreamsDevId, adapter,
                &HylStreamAdapter::startStreamDevId, Qt::QueuedConnection);
        connect(this, &TarnJobController::stopWaveFFTStreams, adapter, &HylStreamAdapter::stopStream,
                Qt::QueuedConnection);
        if (m_job && m_job->regStream(devId) == TarnDeviceSettings::StreamSpectra)
            connect(adapter, &HylStreamAdapter::signalTotalPower, this, &TarnJobController::signalTotalPower,
                    Qt::DirectConnection);
        // Changes made later on the GUI thread reach the adapter in its own thread.
        if (m_job)
            connect(m_job.get(), &TarnJob::signalSetRefType, adapter, &HylStreamAdapter::setRefType,
                    Qt::QueuedConnection);
        connect(this, &TarnJobController::signalSgnlPowerSet, adapter, &HylStreamAdapter::setSignalPowerSet,
                Qt::QueuedConnection);
    } else if (type == HylStreamWaveform) {
        connect(this, &TarnJobController::connectWAVStreamsRqst, adapter, &HylStreamAdapter::connectStream,
                Qt::QueuedConnection);
        connect(this, &TarnJobController::startWaveStreams, adapter, &HylStreamAdapter::delayStartStream,
                Qt::DirectConnection);
        connect(this, &TarnJobController::startWaveStreamsDevId, adapter, &HylStreamAdapter::startStreamDevId,
                Qt::QueuedConnection);
        connect(this, &TarnJobController::stopWaveFFTStreams, adapter, &HylStreamAdapter::stopStream,
                Qt::QueuedConnection);
    }

    connect(this, &TarnJobController::jobStopped, adapter, &HylStreamAdapter::stopStream,
            Qt::QueuedConnection);
    const bool sensor = type == HylStreamSensor || type == HylStreamSensorScan;
    connect(
        adapter, &HylStreamAdapter::streamConnected, this,
        [this, devId, port, sensor] {
            if (sensor)
                dispatch(TarnJobConnEvent<JobEvSensorStreamConnected>(devId, port));
            else
                dispatch(TarnJobConnEvent<JobEvStreamConnected>(devId, port));
        },
        Qt::QueuedConnection);
    connect(
        adapter, &HylStreamAdapter::streamStopped, this,
        [this, devId, port] { dispatch(TarnJobConnEvent<JobEvStreamStopped>(devId, port)); },
        Qt::QueuedConnection);
    if (!sensor) {
        // A stream being brought back, or one that had fallen silent, is back with its first second of
        // data.
        connect(
            adapter, &HylStreamAdapter::eventHeader, this,
            [this, devId, port] {
                if (m_retries.contains(devId) || m_silentStreams.contains(devId))
                    handleStreamBack(devId, port);
            },
            Qt::QueuedConnection);
        // Asked again by its own liveness check: it had fallen silent or lost its connection. A start
        // the program sends for another reason (unreadable data, a retry) says nothing of silence.
        connect(
            adapter, &HylStreamAdapter::streamSilent, this,
            [this, devId, port](bool connectionGone) { handleStreamSilent(devId, port, connectionGone); },
            Qt::QueuedConnection);
        // The device's notification comes before the stop it causes: the stop is told by its reason. One
        // after which the stream goes on, or ends without a stop (a time-out, a bad start, a stop asked
        // for), gives none.
        connect(
            adapter, &HylStreamAdapter::streamNotify, this,
            [this, devId, port](const std::shared_ptr<HylStreamNotifyPayload> &notify, const HylDeviceId &) {
                const uint32_t code = notify ? notify->errorCode() : HYL_NOTIFY_TIMEOUT;
                if (code == HYL_NOTIFY_TIMEOUT || code == HYL_NOTIFY_INVALID_START
                    || code == HYL_NOTIFY_STOPPED)
                    m_stopNotices.erase({devId, port});
                else
                    m_stopNotices[{devId, port}] = notify;
            },
            Qt::QueuedConnection);
    }
    for (IStreamHandler *handler : std::as_const(m_spectrumHandlers)) {
        TarnWiring::feed(*m_wiring, adapter, handler, this, TarnWiring::FeedNotify);
    }
    connect(adapter, &HylStreamAdapter::headerError, this, &TarnJobController::StreamHeaderError,
            Qt::DirectConnection);
    connect(adapter, &HylStreamAdapter::streamErrorMsg, this, &TarnJobController::streamErrorMsg,
            Qt::DirectConnection);
    connect(
        adapter, &HylStreamAdapter::streamConnectionLost, this,
        [this](QAbstractSocket::SocketError, HylDeviceId id) { handleStreamLost(id); }, Qt::QueuedConnection);
    return adapter;
}

void TarnJobController::connectStreamHandler(HylStreamAdapter *adapter, IStreamHandler *handler,
                                             QObject *context)
{
    KVL_ASSERT(adapter && handler, return );
    TarnWiring::feed(*m_wiring, adapter, handler, context ? context : this, TarnWiring::FeedStream);
}

// ---- WAV logger ----

KvlWavLogger *TarnJobController::createWAVLoggers(const HylDeviceId &devId)
{
    if (!describeDevice(devId).needs(TarnDeviceChain::WavLogger))
        return nullptr;
    // A chain built again for the device keeps the logger it records with.
    if (KvlWavLogger *logger = wavLoggers().value(devId))
        return logger;
    const CLogSettings &log = m_job->logSettings();
    auto *logger = chainOf(devId, TarnDeviceChain::WavLogger)
                       .make<KvlWavLogger>(
                           TarnDeviceChain::WavLogger,
                           [&log](KvlWavLogger &made) {
                               if (log.wavTimeLog() == HYL_LOG_ON)
                                   made.setWavTimeLog(log.wavTimeLog());
                           },
                           int(log.logWAVELength()) * 60, log.wavOutputDir(),
                           log.wavPrefix() + QString::number(devId.serialNo()));
    reportFailures(logger, devId);
    // Raised in the logger's thread; the device controllers are reached on the GUI thread.
    if (log.wavTimeLog() == HYL_LOG_ON)
        connect(logger, &KvlWavLogger::needToAdjustTime, this, &TarnJobController::needToAdjustTime,
                Qt::QueuedConnection);
    return logger;
}

// ---- sensor stream and sensor logger ----

void TarnJobController::createOtherSensorsStream(const HylDeviceId &devId, KvlWavLogger *wavLogger,
                                                 const QString &host)
{
    // A sensor stream aimed at an array would only fail to start, again with each start of its spectra.
    if (!TarnDeviceChain::servesStreamPorts(devId))
        return;
    // One sensor stream per device and connection: a second adapter would stream beside the first.
    if (HylStreamAdapter *existing = sensStreamers().value(devId)) {
        if (wavLogger)
            chainOf(devId, TarnDeviceChain::WavLogger)
                .link(existing, &HylStreamAdapter::streamStatusData, wavLogger,
                      &KvlWavLogger::handleStreamStatusData);
        return;
    }
    HylStreamAdapter *adapter = createStream(HylStreamSensor, devId, HYL_PORT_SENSOR_STREAM, host);

    // The device's status is GUI-thread data; the logger takes its copy in its own thread.
    connect(adapter, &HylStreamAdapter::streamStatusData, this, &TarnJobController::handleStreamStatusData,
            Qt::QueuedConnection);
    if (wavLogger)
        m_wiring->chains.at(devId)->link(adapter, &HylStreamAdapter::streamStatusData, wavLogger,
                                         &KvlWavLogger::handleStreamStatusData);
    if (m_job) {
        connect(this, &TarnJobController::startSpectrumStreams, adapter, &HylStreamAdapter::delayStartStream,
                Qt::DirectConnection);
        connect(this, &TarnJobController::startSpectrumStreamsDevId, adapter,
                &HylStreamAdapter::startStreamDevId, Qt::QueuedConnection);
    }
    connect(this, &TarnJobController::startSensorsStreamsDevId, adapter,
            &HylStreamAdapter::startSensorsStreamDevId, Qt::QueuedConnection);
    connect(this, &TarnJobController::stopSensorsStreams, adapter, &HylStreamAdapter::stopStream,
            Qt::QueuedConnection);
    connect(this, &TarnJobController::stopSensorsStreamsDevId, adapter, &HylStreamAdapter::stopStreamDevId,
            Qt::QueuedConnection);
    for (IStreamHandler *handler : std::as_const(m_spectrumHandlers))
        TarnWiring::feed(*m_wiring, adapter, handler, this, TarnWiring::FeedStatus);
    connect(this, &TarnJobController::signalSetDuration, adapter, &HylStreamAdapter::setDuration,
            Qt::QueuedConnection);
    sensorsStreamStart(adapter, devId, 3, m_reqSensorData);
    if (describeDevice(devId).needs(TarnDeviceChain::SensLogger))
        createSensLogger(devId, adapter, SENSOR_LOG_ACCEL_MAG);
}

void TarnJobController::createSensLogger(const HylDeviceId &devId, const HylStreamAdapter *adapter,
                                         SENSOR_LOG_TYPE type)
{
    if (!m_job || !adapter)
        return;
    const CLogSettings &log = m_job->logSettings();
    const bool accMag = type == SENSOR_LOG_ACCEL_MAG;
    if (accMag ? log.logAccMagMode() != HYL_LOG_ON
               : type != SENSOR_LOG_BATTERY || log.logBatteryMode() != HYL_LOG_ON)
        return;

    auto *logger = static_cast<KvlSensorsLogger *>(sensLoggers().value(devId));
    TarnDeviceChain &chain = chainOf(devId, TarnDeviceChain::SensLogger);
    if (!logger) {
        const QString folder = accMag ? log.accMagOutputDir() : log.batteryDir();
        const QString prefix
            = (accMag ? QStringLiteral("AM") : QStringLiteral("BAT")) + QString::number(devId.serialNo());
        logger = chain.make<KvlSensorsLogger>(
            TarnDeviceChain::SensLogger,
            [&](KvlSensorsLogger &made) {
                // The battery record limit is the setting as stored; the acc/mag limit follows the file
                // length.
                made.setLogParams(type, accMag ? log.logAccMagLength() * 60 : log.logBatteryLength(), folder);
                setParamsSpecLogger(&made, devId);
                if (const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId))
                    if (const auto *device = dynamic_cast<const HylDevice *>(controller->device()))
                        made.setDevice(*device);
            },
            log.logAccMagLength() * 60, folder, prefix);
        reportFailures(logger, devId, TarnDeviceChain::SensLogger);
    }

    chain.link(adapter, &HylStreamAdapter::streamStatusData, logger, &KvlSensorsLogger::handleDataReady);
    chain.follow(adapter, logger);
    if (accMag || adapter->duration() == 0)
        chain.link(adapter, &HylStreamAdapter::streamStopped, logger, &KvlSpecLogger::stopLogging);
    chain.link(adapter, &HylStreamAdapter::streamIsContinuous, logger, &KvlSensorsLogger::readyToLogging);
    connect(this, &TarnJobController::devTimeUpdated, logger, &KvlSensorsLogger::devTimeUpdated,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

// ---- waveform stream ----

void TarnJobController::createWAVStreamer(const HylDeviceId &devId, KvlWavLogger *wavLogger,
                                          std::shared_ptr<KvlDeviceController> controller,
                                          const QString &host)
{
    if (!m_job || wavStreamers().contains(devId)) {
        // The logger registered for a device whose adapter exists records for that adapter: it stays.
        // Any other goes; its thread stays in its map until the controller ends the threads.
        const bool registered = wavLogger && wavLoggers().value(devId) == wavLogger;
        if (wavLogger && !(registered && m_job))
            chainOf(devId).dismiss(wavLogger);
        return;
    }
    const TarnDeviceChain::Description needs = describeDevice(devId);
    if (!wavLogger && !needs.needs(TarnDeviceChain::WavStreamer))
        return;
    KVL_ASSERT(controller && controller->device(), return );

    HylStreamAdapter *adapter = createStream(HylStreamWaveform, devId, HYL_PORT_WAV_STREAM, host);
    TarnDeviceChain &chain = *m_wiring->chains.at(devId);
    adapter->updateDeviceInfo(deviceCopy(*controller));
    if (m_state == TarnJobStateReady || m_state == TarnJobStateRunning)
        setLocalRecEnabled(HylStreamWaveform, m_job->logSettings().logWAVEMode() == HYL_LOG_ON);
    connectCommandChannel(this, controller.get(), adapter);

    KvlWaveStreamProcessor *proc = createWAVProcessor(
        devId, chainOf(devId, TarnDeviceChain::WaveProc).thread(TarnDeviceChain::WaveProc),
        m_job->regComFFTMode(), m_job->regComWAVEMode(), controller, false);
    if (proc) {
        chain.feedWorker(adapter, proc, TarnWiring::FeedStream | TarnWiring::FeedDelivered);
        // Relayed in the processor's thread, after the data it has still to process.
        chain.link(adapter, &HylStreamAdapter::streamStopped, proc, &KvlWaveStreamProcessor::streamStopped);
        proc->setCumSEL(0);
        if (m_job->SELSettings().cumSEStart()) {
            // In the adapter's thread, ahead of the new stream's data: the processor's setter queues
            // the reset before them. The state the GUI thread left comes through the shared flag, never
            // through the controller's members.
            connect(
                adapter, &HylStreamAdapter::streamStarted, proc,
                [resumed = m_wiring->resumedFromPause, proc](bool aliveTimeOut) {
                    if (!aliveTimeOut && !resumed->load(std::memory_order_relaxed))
                        proc->setStartSEZero();
                },
                Qt::DirectConnection);
        }
    }

    if (wavLogger) {
        // Queued: the stop comes after the data already on their way to the logger.
        chain.link(adapter, &HylStreamAdapter::streamStopped, wavLogger, &KvlWavLogger::stopLogging);
        // A connection lost (a device that restarts) ends the file: the samples that come once the
        // stream is back go into a new one, not on behind a gap the file would not show.
        chain.link(adapter, &HylStreamAdapter::socketError, wavLogger, &KvlWavLogger::stopLogging);
        // Likewise the command channel of a device whose waves come in data-collect answers.
        chain.link(adapter, &HylStreamAdapter::dataCollectRunEnded, wavLogger, &KvlWavLogger::stopLogging);
        // A stream started again (after a silence, or junk) numbers its samples anew: the logger must
        // not take its first second for one sent again. Queued behind the data read before the start.
        chain.link(adapter, &HylStreamAdapter::streamStarted, wavLogger, &KvlWavLogger::handleStreamStarted);
        chain.follow(adapter, wavLogger);
    }

    if (!needs.needs(TarnDeviceChain::SpectrumProc))
        return;
    KvlLocalSpectrumProcessor *spec = createSpectrumProc(deviceCopy(*controller), m_job->checkWAVEReg(devId),
                                                         m_job->regComFFTMode(), false);
    chain.feedWorker(adapter, spec, TarnWiring::FeedStream | TarnWiring::FeedDelivered);
    if (auto *hyl = dynamic_cast<HylDeviceController *>(controller.get()))
        connect(hyl, &HylDeviceController::enquireResponseExt, spec,
                &KvlLocalSpectrumProcessor::updateDeviceInfo, Qt::QueuedConnection);
    createAudioConnections(&m_audio, spec, adapter, nullptr, devId, m_job);
    if (needs.needs(TarnDeviceChain::EpochProc))
        createEpochProcessor(devId, controller, nullptr, spec, adapter, true);
}

std::function<void()> TarnJobController::dropWaveProcLoggers(const HylDeviceId &devId)
{
    QList<std::pair<TarnDeviceChain::Role, QPointer<QObject>>> held;
    for (TarnDeviceChain::Role role :
         {TarnDeviceChain::SelLogger, TarnDeviceChain::ImpLogger, TarnDeviceChain::ClickLogger})
        if (const QPointer<QObject> logger = m_workers.shown(role, devId))
            held.append({role, logger});
    return [index = &m_workers, devId, held] {
        for (const auto &[role, logger] : held)
            index->leave(role, devId, logger);
    };
}

// ---- wave processor and its loggers ----

KvlWaveStreamProcessor *TarnJobController::createWAVProcessor(const HylDeviceId &devId, QThread *thread,
                                                              FFTMode fftMode, WAVEMode waveMode,
                                                              std::shared_ptr<KvlDeviceController> controller,
                                                              bool fileStream)
{
    return createWAVProcessorIn(nullptr, devId, thread, fftMode, waveMode, std::move(controller), fileStream);
}

KvlWaveStreamProcessor *
TarnJobController::createWAVProcessorIn(TarnReplayChain *replay, const HylDeviceId &devId, QThread *thread,
                                        FFTMode fftMode, WAVEMode waveMode,
                                        std::shared_ptr<KvlDeviceController> controller, bool fileStream)
{
    // A device's chain may be built more than once while it connects: the registered processor keeps
    // its loggers, and no second set is made.
    if (KvlWaveStreamProcessor *registered = waveProcs().value(devId))
        return registered;

    // Set up before it can be reached from its thread.
    const auto setUp = [this, &controller, fileStream, fftMode, waveMode](KvlWaveStreamProcessor &made) {
        if (controller)
            if (const auto *device = dynamic_cast<const HylDevice *>(controller->device()))
                made.updateDeviceInfo(*device);
        if (fileStream && m_fileJob) {
            made.setLogSoundExposureMode(m_fileJob->SELSettings().logSoundExposureMode());
            bindWaveProcToJob(&made, *m_fileJob, fftMode, waveMode);
        } else if (!fileStream && m_job) {
            bindWaveProcToJob(&made, *m_job, m_job->regComFFTMode(), m_job->regComWAVEMode());
        } else {
            made.setSEParams(fftMode, waveMode, SSELSettings(), 0.0);
            made.setImpulseParams(CImpDetectSettings());
        }
    };
    // In the device's own processor thread the device's chain makes it; a replayed file's chain takes it
    // into its replay thread.
    KvlWaveStreamProcessor *proc = nullptr;
    if (replay) {
        proc = new KvlWaveStreamProcessor(devId);
        setUp(*proc);
        replay->adopt(proc, devId, TarnDeviceChain::WaveProc);
    } else if (thread && thread == thrWaveProcs().value(devId)) {
        proc = chainOf(devId, TarnDeviceChain::WaveProc)
                   .make<KvlWaveStreamProcessor>(TarnDeviceChain::WaveProc, setUp, devId);
    } else {
        proc = new KvlWaveStreamProcessor(devId);
        setUp(*proc);
        if (thread)
            proc->moveToThread(thread);
    }
    if (!fileStream && m_job)
        if (auto *hyl = dynamic_cast<HylDeviceController *>(controller.get()))
            connect(hyl, &HylDeviceController::enquireResponseExt, proc,
                    &KvlWaveStreamProcessor::updateDeviceInfo);

    connect(proc, &KvlWaveStreamProcessor::waveStatsReady, this, &TarnJobController::waveStatsReady,
            Qt::QueuedConnection);
    connect(proc, &KvlWaveStreamProcessor::impStatsReady, this, &TarnJobController::impStatsReady,
            Qt::QueuedConnection);
    connect(proc, &KvlWaveStreamProcessor::impOctStatsReady, this, &TarnJobController::impOctStatsReady,
            Qt::QueuedConnection);
    connect(proc, &KvlWaveStreamProcessor::impLengthWarning, this, &TarnJobController::impLengthWarning,
            Qt::QueuedConnection);
    connect(proc, &KvlWaveStreamProcessor::clickStatsReady, this, &TarnJobController::clickStatsReady,
            Qt::QueuedConnection);
    for (IStreamHandler *handler : std::as_const(m_spectrumHandlers))
        TarnWiring::feed(*m_wiring, proc, handler, this, TarnWiring::FeedHeaders | TarnWiring::FeedData);

    if (m_job && m_job->srvStreamSettings().isStatsStream())
        proc->setStreamSoundExposure(true);

    createWaveProcLoggers(proc, devId);
    return proc;
}

void TarnJobController::createWaveProcLoggers(KvlWaveStreamProcessor *proc, const HylDeviceId &devId)
{
    using Chain = TarnDeviceChain;
    const auto made = chainOf(devId).makeProcessorLoggers(proc, m_job.get(), m_fileJob.get());
    for (const auto &[role, logger] : made) {
        reportFailures(logger, devId, role);
        // The map entry goes with the processor, unless it shows a newer logger of the kind by then.
        connectOnce(
            proc, &QObject::destroyed, this,
            [this, role = role, devId, held = QPointer<QObject>(logger)] {
                m_workers.leave(role, devId, held);
            },
            Qt::QueuedConnection);
    }
    if (!m_job)
        return;
    // The processor passes its statistics on only in the modes the current job logs.
    for (const auto &[role, logger] : made) {
        if (role == Chain::SelLogger)
            proc->setLogSoundExposureMode(m_job->SELSettings().logSoundExposureMode());
        else if (role == Chain::ImpLogger)
            proc->setLogImpulseMode(m_job->impDetectSettings().logImpulseMode());
    }
}

// ---- local spectrum processor ----

KvlLocalSpectrumProcessor *TarnJobController::createSpectrumProc(const HylDevice &device, WAVEMode waveMode,
                                                                 FFTMode fftMode, bool file)
{
    return createSpectrumProcIn(chainOf(device.deviceId(), TarnDeviceChain::SpectrumProc), device, waveMode,
                                fftMode, file);
}

KvlLocalSpectrumProcessor *TarnJobController::createSpectrumProcIn(TarnDeviceChain &chain,
                                                                   const HylDevice &device, WAVEMode waveMode,
                                                                   FFTMode fftMode, bool file)
{
    const HylDeviceId id = device.deviceId();
    auto *proc = chain.make<KvlLocalSpectrumProcessor>(
        TarnDeviceChain::SpectrumProc, [](KvlLocalSpectrumProcessor &) {}, device);

    // The processor's setters deliver themselves into its thread, and every job or controller signal
    // reaches them queued: no setting changes while a frame is being computed.
    // The report of a missing noise curve is connected before the job's settings reach the processor:
    // its thread applies them at once and would report into no connection.
    if (m_job || m_fileJob)
        connect(proc, &KvlLocalSpectrumProcessor::signalNoNoiseFltr, this,
                &TarnJobController::signalNoNoiseFltr, Qt::DirectConnection);
    if (m_job) {
        bindToJob(proc, *m_job, device, m_noiseFiltMode);
        if (file && m_fileJob)
            proc->setWAVEReg(m_fileJob->checkWAVEReg(id));
        connect(m_job.get(), &TarnJob::signalSetRegWAVEMode, proc, &KvlLocalSpectrumProcessor::setWAVEReg,
                Qt::QueuedConnection);
        connect(m_job.get(), &TarnJob::signalSetRegFFTMode, proc, &KvlLocalSpectrumProcessor::setFFTReg,
                Qt::QueuedConnection);
        connect(this, &TarnJobController::signalSgnlPowerSet, proc,
                &KvlLocalSpectrumProcessor::setSignalPowerSet, Qt::QueuedConnection);
        connect(m_job.get(), &TarnJob::signalSetRefType, proc, &KvlLocalSpectrumProcessor::setRefType,
                Qt::QueuedConnection);
    } else if (m_fileJob) {
        bindToJob(proc, *m_fileJob, device, m_noiseFiltMode);
    } else {
        proc->setWAVEReg(waveMode);
        proc->setFFTReg(fftMode);
        proc->setSampleRate(device.jobSettings().realWavRate());
    }
    connectSpectrumProc(proc);
    connect(proc, &KvlLocalSpectrumProcessor::signalTotalPower, this, &TarnJobController::signalTotalPower,
            Qt::QueuedConnection);
    connect(proc, &KvlLocalSpectrumProcessor::signalFFTLNotFit, this, &TarnJobController::checkFFTLengthId,
            Qt::QueuedConnection);
    return proc;
}

void TarnJobController::connectSpectrumProc(KvlLocalSpectrumProcessor *proc)
{
    if (!proc)
        return;
    const QList<IStreamHandler *> handlers = m_spectrumHandlers;
    for (IStreamHandler *handler : handlers)
        TarnWiring::feed(*m_wiring, proc, handler, this,
                         TarnWiring::FeedHeaders | TarnWiring::FeedData | TarnWiring::FeedDataLost);
}

// ---- spectrum loggers and spectrum stream ----

void TarnJobController::createSpecFFTLoggers(const HylDeviceId &devId, QList<KvlSpecLogger *> *specLoggers)
{
    KVL_ASSERT(specLoggers, return );
    const TarnDeviceChain::Description needs = describeDevice(devId);
    if (!needs.needs(TarnDeviceChain::SpecLogger))
        return;
    for (const HylDeviceId &served : needs.served) {
        if (KvlSpecLogger *kept = this->specLoggers().value(served)) {
            specLoggers->append(kept);
            continue;
        }
        HylDeviceId loggerId(served.devType(), served.serialNo(), served.netHostInfo());
        loggerId.setHostDevNo(served.hostDevNo());
        // Each member of an array logs in a chain of its own.
        KvlSpecLogger *logger = createSpecLogger(loggerId, m_job);
        if (!logger)
            continue;
        chainOf(served, TarnDeviceChain::SpecLogger).adopt(logger, TarnDeviceChain::SpecLogger);
        specLoggers->append(logger);
    }
    if (specLoggers->isEmpty() || m_job->logSettings().fftFromWAVE() != HYL_LOG_ON)
        return;
    for (KvlSpecLogger *logger : std::as_const(*specLoggers)) {
        const HylStreamAdapter *adapter = wavStreamers().value(logger->devId());
        if (!adapter)
            continue;
        TarnDeviceChain &chain = chainOf(logger->devId(), TarnDeviceChain::SpecLogger);
        chain.link(adapter, &HylStreamAdapter::streamStopped, logger, &KvlSpecLogger::stopLogging);
        chain.follow(adapter, logger);
        // A kept logger may be recording already: the setting reaches it in its own thread.
        QMetaObject::invokeMethod(
            logger, [logger] { logger->setIfDeviceFFT(false); }, Qt::QueuedConnection);
    }
}

void TarnJobController::createFFTStreamer(const HylDeviceId &devId, QList<KvlSpecLogger *> *specLoggers,
                                          std::shared_ptr<KvlDeviceController> controller,
                                          const QString &host)
{
    KVL_ASSERT(specLoggers, return );
    if (!m_job || fftStreamers().contains(devId))
        return;
    const TarnDeviceChain::Description needs = describeDevice(devId);
    const bool streamSpectra = m_job->regStream(devId) == TarnDeviceSettings::StreamSpectra;
    if (!streamSpectra && specLoggers->isEmpty())
        return;
    KVL_ASSERT(controller && controller->device(), return );

    const bool qvr = devId.devType() == HYL_DEV_QVR;
    HylStreamAdapter *adapter = nullptr;
    if (qvr) {
        // The array's spectra come over its web socket, served on the GUI thread.
        auto *web = new QvrStreamAdapter(HylStreamSpectrum, kArrayStreamPort, host, devId, kAliveCheckMs);
        connect(this, &TarnJobController::startSpectrumStreams, web, &QvrStreamAdapter::startStream,
                Qt::QueuedConnection);
        // The job's start and its retries name the device; the base's start would look for a TCP socket.
        connect(this, &TarnJobController::startSpectrumStreamsDevId, web, &QvrStreamAdapter::startStreamDevId,
                Qt::QueuedConnection);
        connect(this, &TarnJobController::jobStopped, web, &QvrStreamAdapter::stopStream,
                Qt::QueuedConnection);
        connect(
            web, &HylStreamAdapter::streamConnected, this,
            [this, devId] { dispatch(TarnJobConnEvent<JobEvStreamConnected>(devId, kArrayStreamPort)); },
            Qt::DirectConnection);
        // A WebSocket the device closed is retried as any stopped stream is.
        connect(
            web, &HylStreamAdapter::streamStopped, this,
            [this, devId] { dispatch(TarnJobConnEvent<JobEvStreamStopped>(devId, kArrayStreamPort)); },
            Qt::DirectConnection);
        // ... and is back with the first record of a member.
        connect(
            web, &HylStreamAdapter::eventHeader, this,
            [this, devId] {
                if (m_retries.contains(devId))
                    handleStreamBack(devId, kArrayStreamPort);
            },
            Qt::DirectConnection);
        chainOf(devId).adoptHere(web, TarnDeviceChain::FftStreamer);
        adapter = web;
    } else {
        adapter = createStream(HylStreamSpectrum, devId, HYL_PORT_FFT_STREAM, host);
    }
    connect(adapter, &HylStreamAdapter::signalNoNoiseFltr, this, &TarnJobController::signalNoNoiseFltr,
            Qt::DirectConnection);
    adapter->updateDeviceInfo(deviceCopy(*controller));
    adapter->setNoiseFiltMode(m_noiseFiltMode, m_job->logSettings().fftOutputDir());
    setLocalRecEnabled(HylStreamSpectrum, m_job->logSettings().logFftMode() == HYL_LOG_ON);
    if (streamSpectra)
        for (IStreamHandler *handler : std::as_const(m_spectrumHandlers))
            connectStreamHandler(adapter, handler, nullptr);
    connectCommandChannel(this, controller.get(), adapter);
    if (!specLoggers->isEmpty() && m_job->logSettings().fftFromWAVE() == HYL_LOG_OFF) {
        for (KvlSpecLogger *logger : std::as_const(*specLoggers)) {
            // A member's logger is in the member's chain, fed by the array's adapter.
            TarnDeviceChain &chain = chainOf(logger->devId(), TarnDeviceChain::SpecLogger);
            chain.link(adapter, &HylStreamAdapter::streamStopped, logger, &KvlSpecLogger::stopLogging);
            // Spectra polled over the command channel end their file with the channel, as the waves do:
            // the device's spectra after its return go into a new file.
            chain.link(adapter, &HylStreamAdapter::dataCollectRunEnded, logger, &KvlSpecLogger::stopLogging);
            chain.follow(adapter, logger);
            QMetaObject::invokeMethod(
                logger, [logger] { logger->setIfDeviceFFT(true); }, Qt::QueuedConnection);
        }
    }

    if (!streamSpectra || !needs.needs(TarnDeviceChain::EpochProc))
        return;
    if (!qvr) {
        createEpochProcessor(devId, controller, nullptr, nullptr, adapter, false);
        return;
    }
    for (const HylDeviceId &member : devId.cDevIdList())
        createEpochProcessor(member, controller, nullptr, nullptr, adapter, false);
}

// ---- triggers: epoch processor, epoch logger, epoch stream ----

void TarnJobController::handleTriggersUpdated(const HylDeviceId &devId, const QString &host)
{
    const std::shared_ptr<HylDevice> device = devByDevID(devId);
    const bool deviceTriggers = device && device->hasActiveTriggers();
    const bool hasController = m_devControllers.contains(devId);

    if (m_job && epochProcs().contains(devId) && hasController && epochStreamers().contains(devId)
        && deviceTriggers) {
        updateEpochTriggers(devId, device);
        if (m_state == TarnJobStateRunning)
            emit startEpochStreamsDevId(devId, kEpochStartDelayMs);
        return;
    }

    if (m_job && !epochProcs().contains(devId) && hasController
        && (m_job->hasActiveTriggers() || deviceTriggers)) {
        const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
        if (fftStreamers().contains(devId) && m_job->regStream(devId) == TarnDeviceSettings::StreamSpectra)
            createEpochProcessor(devId, controller, {}, nullptr, fftStreamers().value(devId), false);
        else if (spectrumProcs().value(devId) && wavStreamers().value(devId))
            createEpochProcessor(devId, controller, {}, spectrumProcs().value(devId),
                                 wavStreamers().value(devId), true);
    }

    if (epochStreamers().contains(devId) || !deviceTriggers)
        return;
    createEpochStreamer(devId, host, device);
}

void TarnJobController::updateEpochTriggers(const HylDeviceId &devId,
                                            const std::shared_ptr<HylDevice> &device)
{
    KvlEpochProcessor *proc = epochProcs().value(devId);
    if (!proc)
        return;
    // The processor takes the lists in its own thread.
    if (m_job)
        proc->setTriggers(m_job->triggers(), true);
    if (device && device->hasActiveTriggers()) {
        if (m_job)
            proc->addTriggers(device->triggers(), false);
        else
            proc->setTriggers(device->triggers(), false);
    }
}

int TarnJobController::epochUpdateRate(const HylJobSettings &settings, bool localSpectra, bool replayedFile)
{
    if (localSpectra) {
        // The program's own spectra come as often as they are computed: a live stream's about twice as often
        // as a replayed file's. Whole hundredths down, so that a window's expected count is never short of
        // the spectra it holds.
        const uint32_t rate = settings.realWavRate();
        if (rate == 0)
            return kLocalUpdateRate;
        const double hundredths = std::floor(100.0 * double(calcLocalFftAccum(rate, replayedFile))
                                             * double(FFT_Params_WAV.snapshot().ptsBtwFft) / double(rate));
        return hundredths < 1.0 ? 1 : int(std::min(hundredths, 1.0e9));
    }
    const float seconds = HylJobSettings::calcFftUpdateRate(
        float(settings.fftAccum()), float(settings.fftRate()), float(FFT_Params_WAV.snapshot().ptsBtwFft));
    const float hundredths = seconds * 100.0f;
    // The processor divides durations by the rate: a spectrum period below 10 ms counts as 10 ms.
    if (!std::isfinite(hundredths) || hundredths < 1.0f)
        return 1;
    return int(std::min(hundredths, 1.0e9f));
}

double TarnJobController::epochBinWidth(const HylJobSettings &settings, bool localSpectra)
{
    const SFFT_PARAMS wav = FFT_Params_WAV.snapshot();
    if (wav.numBins == 0)
        return 1.0;
    if (localSpectra)
        return double(settings.wavRate()) * wav.bandwidthToRate / wav.numBins;
    // Device spectra: the device block's bandwidth, but the bin count the program displays.
    return double(settings.fftRate()) * FFT_Params_FFT.snapshot().bandwidthToRate / wav.numBins;
}

KvlEpochProcessor *TarnJobController::createEpochProcessor(const HylDeviceId &devId,
                                                           std::shared_ptr<KvlDeviceController> controller,
                                                           std::shared_ptr<HylDevice> device,
                                                           KvlLocalSpectrumProcessor *specProc,
                                                           HylStreamAdapter *adapter, bool localSpectra)
{
    return createEpochProcessorIn(nullptr, devId, std::move(controller), std::move(device), specProc, adapter,
                                  localSpectra);
}

KvlEpochProcessor *TarnJobController::createEpochProcessorIn(TarnDeviceChain *processors,
                                                             const HylDeviceId &devId,
                                                             std::shared_ptr<KvlDeviceController> controller,
                                                             std::shared_ptr<HylDevice> device,
                                                             KvlLocalSpectrumProcessor *specProc,
                                                             HylStreamAdapter *adapter, bool localSpectra)
{
    // Built once per device and connection: a second build would report every trigger event twice.
    if (KvlEpochProcessor *registered = epochProcs().value(devId))
        return registered;

    if (!device) {
        device = devByDevID(devId);
        if (!device && devId.devType() == HYL_DEV_PELLOW)
            device = devByIPAddr(QHostAddress(devId.netHostInfo().ipAddress().toInt()));
    }
    const bool needed = (m_job
                         && (m_job->hasActiveTriggers() || (device && device->hasActiveTriggers())
                             || waveProcs().contains(devId)))
                        || (m_fileJob && m_fileJob->hasActiveTriggers());
    if (!needed)
        return nullptr;
    const std::shared_ptr<TarnJob> job = settingsJob(m_job, m_fileJob);

    if (!device && controller)
        device = std::dynamic_pointer_cast<HylDevice>(controller->devicePtr());
    HylJobSettings jobSettings;
    if (controller && controller->device())
        jobSettings = controller->device()->jobSettings();
    else if (device)
        jobSettings = device->jobSettings();
    const bool live = !isReplayedFile(devId.devType());
    const int updateRate = epochUpdateRate(jobSettings, localSpectra, !live);

    TarnDeviceChain &chain = processors ? *processors : chainOf(devId, TarnDeviceChain::EpochProc);
    auto *proc = chain.make<KvlEpochProcessor>(
        TarnDeviceChain::EpochProc,
        [&](KvlEpochProcessor &made) {
            made.setWavFft(localSpectra);
            made.setBinWidth(epochBinWidth(jobSettings, localSpectra));
            made.setTriggers(job->triggers(), true);
            if (device && device->hasActiveTriggers())
                made.addTriggers(device->triggers(), false);
            made.setUpdateRate(updateRate);
            made.setMeasEventDur(job->epochSettings().measEventDur());
            made.setTrigAlarm(job->epochSettings().trigBeepAlarm());
            if (live && device)
                made.setDeviceScale(device->getDataScale(
                    job->refType(devId), double(localSpectra ? jobSettings.wavRate() : jobSettings.fftRate()),
                    !localSpectra));
        },
        devId);

    connect(this, &TarnJobController::signalMeasEventDur, proc, &KvlEpochProcessor::setMeasEventDur);
    connect(this, &TarnJobController::signalStreamStatusData, proc,
            &KvlEpochProcessor::handleStreamStatusData);

    // The spectra it watches come from the local spectrum processor or the device's stream.
    if (localSpectra) {
        chain.feedWorker(specProc, proc, TarnWiring::FeedData, false);
        if (KvlWaveStreamProcessor *waveProc = waveProcs().value(devId))
            chain.link(waveProc, &KvlWaveStreamProcessor::impStatsReady, proc, &KvlEpochProcessor::handleImp);
    } else if (live) {
        chain.feedWorker(adapter, proc, TarnWiring::FeedData, false);
    }

    if (live) {
        if (adapter) {
            chain.follow(adapter, proc);
            chain.link(adapter, &HylStreamAdapter::streamStopped, proc,
                       &KvlEpochProcessor::handleStreamStopped);
            chain.link(adapter, &HylStreamAdapter::streamStarted, proc,
                       &KvlEpochProcessor::handleStreamStarted);
        }
    }

    connectEpochRelays(proc);
    // A replayed file's logger is its file's, with the processor: a live device's chain never holds it.
    createEpochLogger(processors, proc, devId, job, adapter, updateRate);
    return proc;
}

void TarnJobController::connectEpochRelays(KvlEpochProcessor *proc)
{
    // The reports come from the processor's thread; the job's epoch settings and the controller's
    // listeners are the GUI thread's, so the relays run there.
    connect(
        proc, &KvlEpochProcessor::signalTrigActive, this,
        [this](SActiveTrigger actTrig) {
            if (actTrig.trigType == TrigProgram && m_job)
                m_job->epochSettings().handleTrigActive(actTrig);
            emit signalTrigActive(actTrig);
        },
        Qt::QueuedConnection);
    connect(
        proc, &KvlEpochProcessor::signalTrigActiveSt, this,
        [this](SActiveTrigger actTrig) {
            if (actTrig.trigType != TrigProgram)
                return;
            if (m_job)
                m_job->epochSettings().handleTrigActive(actTrig);
            emit signalTrigActiveSt(actTrig);
        },
        Qt::QueuedConnection);
    // A device trigger the processor evaluates on a private copy: its regime goes into the device's own
    // trigger here, where the device record lives.
    connect(
        proc, &KvlEpochProcessor::trigRegimeChanged, this,
        [](std::shared_ptr<HylTrigger> trigger, uint8_t regime, HylDeviceId) {
            if (const auto event = std::dynamic_pointer_cast<HylTrigger_5_6>(trigger))
                event->setStatus(TrigRegime(regime));
        },
        Qt::QueuedConnection);
}

void TarnJobController::createEpochLogger(TarnDeviceChain *processors, KvlEpochProcessor *proc,
                                          const HylDeviceId &devId, const std::shared_ptr<TarnJob> &job,
                                          HylStreamAdapter *adapter, int updateRate)
{
    if (!TarnDeviceChain::loggersOf(m_job.get(), m_fileJob.get()).contains(TarnDeviceChain::EpochLogger))
        return;
    TarnDeviceChain &chain = processors ? *processors : chainOf(devId, TarnDeviceChain::EpochLogger);
    KvlEpochLogger *logger = chain.makeEpochLogger(proc, *job, updateRate);
    reportFailures(logger, devId);
    connect(this, &TarnJobController::signalMeasEventDur, logger, &KvlEpochLogger::setMeasEventDur);
    if (isReplayedFile(devId.devType()))
        return;
    if (adapter) {
        chain.follow(adapter, logger);
        chain.link(adapter, &HylStreamAdapter::streamStopped, logger, &KvlEpochLogger::stopStreaming);
    }
}

void TarnJobController::createEpochStreamer(const HylDeviceId &devId, const QString &host,
                                            const std::shared_ptr<HylDevice> &device)
{
    if (m_job)
        updateEpochTriggers(devId, device);
    TarnDeviceChain &chain = chainOf(devId, TarnDeviceChain::EpochStreamer);
    auto *adapter = chain.make<HylEpochStreamAdapter>(
        TarnDeviceChain::EpochStreamer,
        [this](HylEpochStreamAdapter &made) {
            if (m_job)
                made.setTrigAlarm(m_job->epochSettings().trigBeepAlarm());
        },
        HylStreamEpoch, uint16_t(HYL_PORT_EPOCH_STREAM), host, devId, kEpochAliveCheckMs, true);

    // The device's epoch stream connects and starts with its data stream.
    if (wavStreamers().contains(devId)) {
        connect(this, &TarnJobController::connectWAVStreamsRqst, adapter, &HylStreamAdapter::connectStream,
                Qt::QueuedConnection);
        connect(this, &TarnJobController::startWaveStreams, adapter, &HylEpochStreamAdapter::startStream,
                Qt::QueuedConnection);
        connect(this, &TarnJobController::startWaveStreamsDevId, adapter,
                &HylEpochStreamAdapter::startStreamDevId, Qt::QueuedConnection);
    } else if (fftStreamers().contains(devId)) {
        connect(this, &TarnJobController::connectFFTStreamsRqst, adapter, &HylStreamAdapter::connectStream,
                Qt::QueuedConnection);
        connect(this, &TarnJobController::startSpectrumStreams, adapter, &HylEpochStreamAdapter::startStream,
                Qt::QueuedConnection);
        connect(this, &TarnJobController::startSpectrumStreamsDevId, adapter,
                &HylEpochStreamAdapter::startStreamDevId, Qt::QueuedConnection);
    }
    connect(this, &TarnJobController::jobStopped, adapter, &HylEpochStreamAdapter::stopStream,
            Qt::QueuedConnection);
    connect(this, &TarnJobController::stopEpochStreams, adapter, &HylEpochStreamAdapter::stopStream,
            Qt::QueuedConnection);
    connect(this, &TarnJobController::disconnectJobRqst, adapter, &HylStreamAdapter::disconnectStream,
            Qt::QueuedConnection);

    connect(this, &TarnJobController::startEpochStreamsDevId, adapter,
            &HylEpochStreamAdapter::startStreamDevId, Qt::QueuedConnection);
    connect(adapter, &HylEpochStreamAdapter::signalTrigActive, this, &TarnJobController::handleTrigActive,
            Qt::QueuedConnection);
    // Logger and processor take the adapter's reports in their own threads.
    chain.link(adapter, &HylEpochStreamAdapter::signalTrigActive, epochLoggers().value(devId),
               &KvlEpochLogger::handleTrigActive);
    chain.feedWorker(static_cast<HylStreamAdapter *>(adapter), epochProcs().value(devId),
                     TarnWiring::FeedData, false);
    for (IStreamHandler *handler : std::as_const(m_spectrumHandlers))
        TarnWiring::feed(*m_wiring, adapter, handler, this, TarnWiring::FeedData);

    if (m_state == TarnJobStateRunning)
        emit startEpochStreamsDevId(devId, kEpochStartDelayMs);
}
