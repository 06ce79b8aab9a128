// Live stream chains of a device: its sensor, WAV and FFT stream adapters in their worker threads, the
// wave and local spectrum processors, the loggers, and every connection between them, the controller
// and the registered spectrum consumers; and the handling of a lost stream.
//
// A chain is built once per connection. The controller's maps are GUI-thread data: every clean-up
// and the lost-stream handling run there. Calls into a worker reach it in its own thread, except the
// setters used while an object is being wired up, before any payload can reach it.

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include "acoustics/KvlEpochProcessor.h"
#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "common/KvlAssert.h"
#include "common/KvlLog.h"
#include "qtcommon/devicelink/HylDeviceController.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtcommon/devicelink/QvrStreamAdapter.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtcommon/logging/KvlWavLogger.h"
#include "qtgui/job/TarnDeviceChain.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/job/TarnJobControllerWiring.h"
#include "qtgui/widgets/CJobTableModel.h"

namespace {

constexpr int kAliveCheckMs = 1000;
constexpr int kStartUpRerunMs = 100;

constexpr auto kDirectOnce = Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection);

// Member id of an array device as its loggers and processors are keyed: type, serial number and
// network settings of the member, with the array's serial number as its host.
HylDeviceId memberKey(const HylDeviceId &member)
{
    HylDeviceId key(member.devType(), member.serialNo(), member.netHostInfo());
    key.setHostDevNo(member.hostDevNo());
    return key;
}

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

} // namespace

void TarnJobController::endStreamChains()
{
    QList<HylStreamAdapter *> adapters;
    for (StreamerMap *map : {&m_wavStreamers, &m_fftStreamers, &m_sensStreamers}) {
        adapters.append(map->values());
        map->clear();
    }
    // A chain's adapters go through their chain, which asks in their own threads whether each is still
    // there; any other (an array's web adapter, on this thread) goes here.
    using Chain = TarnDeviceChain;
    const auto adopted = [this](const HylStreamAdapter *adapter) {
        return std::any_of(m_wiring->chains.cbegin(), m_wiring->chains.cend(), [adapter](const auto &entry) {
            return entry.second->adopted(adapter, Chain::WavStreamer)
                   || entry.second->adopted(adapter, Chain::FftStreamer)
                   || entry.second->adopted(adapter, Chain::SensStreamer);
        });
    };
    const TarnWiring::EndDeadline end(*m_wiring, m_threadQuitWaitMs);
    for (HylStreamAdapter *adapter : std::as_const(adapters))
        if (!adopted(adapter))
            TarnWiring::deleteInItsThread(adapter, end.msLeft());
    // The chains' own adapters go first in their chains' ends (endChains), their processors and loggers
    // behind them.
}

void TarnJobController::initializeDataStreams(const HylDeviceId &devId)
{
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
    if (!controller || !controller->device())
        return;
    // Job settings are reported more than once while the job connects (each report and the start-up
    // rerun below): the first builds the chain, the others find it built.
    if (m_builtChains.contains(devId))
        return;
    m_builtChains.insert(devId, true);
    connect(
        this, &TarnJobController::disconnectJobRqst, this, [this, devId] { m_builtChains.remove(devId); },
        kDirectOnce);

    const QString host = QString::fromStdString(controller->device()->netHostInfo().ipAddress().toString());
    // Each part of the chain asks the device's description whether the job needs it.
    KvlWavLogger *wavLogger = createWAVLoggers(devId);
    createOtherSensorsStream(devId, wavLogger, host);
    createWAVStreamer(devId, wavLogger, controller, host);
    QList<KvlSpecLogger *> specLoggers;
    createSpecFFTLoggers(devId, &specLoggers);
    createFFTStreamer(devId, &specLoggers, controller, host);
    handleTriggersUpdated(devId, host);

    if (devId.devType() != HYL_DEV_QVR && !controller->settingsReady()) {
        const std::weak_ptr<KvlDeviceController> weak = controller;
        QTimer::singleShot(kStartUpRerunMs, this, [weak] {
            if (const std::shared_ptr<KvlDeviceController> held = weak.lock())
                held->startUpProc();
        });
    }
}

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
            [this, devId, port] { handleStreamSilent(devId, port); }, Qt::QueuedConnection);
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
    connect(this, &TarnJobController::disconnectJobRqst, adapter, &QObject::deleteLater,
            Qt::QueuedConnection);
    return adapter;
}

void TarnJobController::handleStreamLost(const HylDeviceId &devId)
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    if (const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId)) {
        for (HylPort port : {HYL_PORT_FFT_STREAM, HYL_PORT_WAV_STREAM, HylPort(51681)})
            controller->updateStreamStatus(port, HylPortConnStatus(4));
        const std::shared_ptr<KvlDevice> device = controller->devicePtr();
        if (device && device->netStat() != HYL_NET_UNREACHABLE) {
            device->setNetStat(HYL_NET_UNREACHABLE);
            if (m_statusModel)
                m_statusModel->deviceUpdated(devId);
        }
    }
    deviceNotice(devId, "lost", "stream", "connection to stream lost.");
}

void TarnJobController::connectStreamHandler(HylStreamAdapter *adapter, IStreamHandler *handler,
                                             QObject *context)
{
    KVL_ASSERT(adapter && handler, return );
    TarnWiring::feed(*m_wiring, adapter, handler, context ? context : this, TarnWiring::FeedStream);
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

void TarnJobController::createWAVStreamer(const HylDeviceId &devId, KvlWavLogger *wavLogger,
                                          std::shared_ptr<KvlDeviceController> controller,
                                          const QString &host)
{
    if (!m_job || m_wavStreamers.contains(devId)) {
        // The logger registered for a device whose adapter exists records for that adapter: it stays.
        // Any other goes; its thread stays in its map until the controller ends the threads.
        const bool registered = wavLogger && wavLoggers().value(devId) == wavLogger;
        if (wavLogger && !(registered && m_job)) {
            m_workers.leave(TarnDeviceChain::WavLogger, devId, wavLogger);
            wavLogger->deleteLater();
        }
        return;
    }
    const TarnDeviceChain::Description needs = describeDevice(devId);
    if (!wavLogger && !needs.needs(TarnDeviceChain::WavStreamer))
        return;
    KVL_ASSERT(controller && controller->device(), return );

    HylStreamAdapter *adapter = createStream(HylStreamWaveform, devId, HYL_PORT_WAV_STREAM, host);
    TarnDeviceChain &chain = *m_wiring->chains.at(devId);
    adapter->updateDeviceInfo(deviceCopy(*controller));
    m_wavStreamers.insert(devId, adapter);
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
        // The entries of the processor and its loggers go as the disconnection is requested: the adapter,
        // and the processor and loggers behind it, go in their own threads meanwhile, and whatever the
        // maps name is handed settings, a comment, or a chain built again, before a clean-up queued by
        // their end could reach this thread. A newer processor or logger of the device keeps its own entry.
        const std::function<void()> dropLoggers = dropWaveProcLoggers(devId);
        const auto drop = [this, devId, held = QPointer<QObject>(proc), dropLoggers] {
            m_workers.leave(TarnDeviceChain::WaveProc, devId, held);
            dropLoggers();
        };
        connect(this, &TarnJobController::disconnectJobRqst, this, drop, kDirectOnce);
        connect(adapter, &QObject::destroyed, this, drop, Qt::QueuedConnection);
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
    connect(
        this, &TarnJobController::disconnectJobRqst, this,
        [this, devId] {
            m_wavStreamers.remove(devId);
            m_workers.leave(TarnDeviceChain::WavLogger, devId);
        },
        kDirectOnce);

    if (!needs.needs(TarnDeviceChain::SpectrumProc))
        return;
    KvlLocalSpectrumProcessor *spec = createSpectrumProc(deviceCopy(*controller), m_job->checkWAVEReg(devId),
                                                         m_job->regComFFTMode(), false);
    // The processor goes once its map entry has: below.
    chain.feedWorker(adapter, spec, TarnWiring::FeedStream | TarnWiring::FeedDelivered, false);
    connect(
        adapter, &QObject::destroyed, this,
        [this, spec = QPointer<KvlLocalSpectrumProcessor>(spec)] {
            // A new connection's start may have taken it with the rest of its chain.
            if (!spec)
                return;
            m_workers.leave(TarnDeviceChain::SpectrumProc, spec->devId(), spec.data());
            spec->deleteLater();
        },
        Qt::QueuedConnection);
    if (auto *hyl = dynamic_cast<HylDeviceController *>(controller.get()))
        connect(hyl, &HylDeviceController::enquireResponseExt, spec,
                &KvlLocalSpectrumProcessor::updateDeviceInfo, Qt::QueuedConnection);
    createAudioConnections(&m_audio, spec, adapter, nullptr, devId, m_job);
    if (needs.needs(TarnDeviceChain::EpochProc))
        createEpochProcessor(devId, controller, nullptr, spec, adapter, true);
}

void TarnJobController::createFFTStreamer(const HylDeviceId &devId, QList<KvlSpecLogger *> *specLoggers,
                                          std::shared_ptr<KvlDeviceController> controller,
                                          const QString &host)
{
    KVL_ASSERT(specLoggers, return );
    if (!m_job || m_fftStreamers.contains(devId))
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
        connect(this, &TarnJobController::disconnectJobRqst, web, &QObject::deleteLater,
                Qt::QueuedConnection);
        adapter = web;
    } else {
        adapter = createStream(HylStreamSpectrum, devId, HYL_PORT_FFT_STREAM, host);
    }
    connect(adapter, &HylStreamAdapter::signalNoNoiseFltr, this, &TarnJobController::signalNoNoiseFltr,
            Qt::DirectConnection);
    adapter->updateDeviceInfo(deviceCopy(*controller));
    adapter->setNoiseFiltMode(m_noiseFiltMode, m_job->logSettings().fftOutputDir());
    m_fftStreamers.insert(devId, adapter);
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
    connect(
        this, &TarnJobController::disconnectJobRqst, this,
        [this, devId, qvr] {
            m_fftStreamers.remove(devId);
            if (!qvr) {
                m_workers.leave(TarnDeviceChain::SpecLogger, devId);
                return;
            }
            for (const HylDeviceId &member : devId.cDevIdList())
                m_workers.leave(TarnDeviceChain::SpecLogger, memberKey(member));
        },
        kDirectOnce);

    if (!streamSpectra || !needs.needs(TarnDeviceChain::EpochProc))
        return;
    if (!qvr) {
        createEpochProcessor(devId, controller, nullptr, nullptr, adapter, false);
        return;
    }
    for (const HylDeviceId &member : devId.cDevIdList())
        createEpochProcessor(member, controller, nullptr, nullptr, adapter, false);
}

void TarnJobController::createOtherSensorsStream(const HylDeviceId &devId, KvlWavLogger *wavLogger,
                                                 const QString &host)
{
    // A sensor stream aimed at an array would only fail to start, again with each start of its spectra.
    if (!TarnDeviceChain::servesStreamPorts(devId))
        return;
    // One sensor stream per device and connection: a second adapter would stream beside the first.
    if (HylStreamAdapter *existing = m_sensStreamers.value(devId)) {
        if (wavLogger)
            chainOf(devId, TarnDeviceChain::WavLogger)
                .link(existing, &HylStreamAdapter::streamStatusData, wavLogger,
                      &KvlWavLogger::handleStreamStatusData);
        return;
    }
    HylStreamAdapter *adapter = createStream(HylStreamSensor, devId, HylPort(51681), host);
    m_sensStreamers.insert(devId, adapter);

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
    connect(
        this, &TarnJobController::disconnectJobRqst, this, [this, devId] { m_sensStreamers.remove(devId); },
        kDirectOnce);
    connect(this, &TarnJobController::signalSetDuration, adapter, &HylStreamAdapter::setDuration,
            Qt::QueuedConnection);
    sensorsStreamStart(adapter, devId, 3, m_reqSensorData);
    if (describeDevice(devId).needs(TarnDeviceChain::SensLogger))
        createSensLogger(devId, adapter, SENSOR_LOG_ACCEL_MAG);
}
