// Noise-filter collection: one noise logger per device fed by the device's spectra (its FFT stream or its
// local spectrum processor, as the job's stream regime says), whose averaged curve goes to the feeding
// adapter or processor when the collection stops; and the switch of the ambient filter.

#include <QMetaObject>
#include <QPointer>

#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "common/KvlLog.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtcommon/logging/KvlFFTFile.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/job/TarnJobControllerWiring.h"

namespace {

constexpr int kNoiseMaxRecords = 10000;
constexpr FFTMode kNoiseLogMode = FFT_LOG_NOISE_CALIBRATION;

using Regime = TarnDeviceSettings::JobDevStreamRegime;

// Stops the logger in its own thread and returns once it has: its curve is averaged then, and no spectrum
// is being added while the curve is handed over. The wait is bounded: false when the logger's thread did
// not come to the stop in time, and its curve is not to be read.
bool stopInItsThread(KvlSpecLogger *logger, unsigned long timeoutMs)
{
    if (!logger)
        return false;
    if (TarnWiring::runInItsThread(
            logger, [logger] { logger->stopLogging(); }, timeoutMs))
        return true;
    KVL_WARNING("job", logger->devId().friendlyName())
        << "noise logger did not stop within " << timeoutMs << " ms; its curve is not used";
    return false;
}

} // namespace

void TarnJobController::ambientFilterStart(bool start, bool file)
{
    m_noiseFiltMode = start ? NoiseFilterSubtract : NoiseFilterOff;
    const std::shared_ptr<TarnJob> job = (file || !m_job) ? m_fileJob : m_job;
    if (!job)
        return;
    const QString folder = job->logSettings().fftOutputDir();
    const NOISE_FILTER_MODE mode = m_noiseFiltMode;
    switch (job->regComStream()) {
    case TarnDeviceSettings::StreamWaves:
        for (KvlLocalSpectrumProcessor *proc : std::as_const(spectrumProcs()))
            if (proc)
                proc->setNoiseFiltMode(mode, folder); // delivered into the processor's thread
        break;
    case TarnDeviceSettings::StreamSpectra:
        for (HylStreamAdapter *adapter : std::as_const(fftStreamers()))
            if (adapter)
                QMetaObject::invokeMethod(
                    adapter, [adapter, mode, folder] { adapter->setNoiseFiltMode(mode, folder); },
                    Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

KvlSpecLogger *TarnJobController::createNoiseSpecLogger(const HylDeviceId &devId,
                                                        std::shared_ptr<TarnJob> job, StreamerMap *feeders,
                                                        bool deviceSpectra)
{
    KvlSpecLogger *logger = createSpecLogger(devId, job);
    if (!logger)
        return nullptr;
    logger->setFFTMode(kNoiseLogMode);
    logger->setComment(QStringLiteral("Noise"));
    logger->setMaxNumRecs(kNoiseMaxRecords, false);

    // A second collection replaces the first: the older logger is unhooked, stopped and goes. Its stop
    // counts against the deadline of the collection's start, however many devices it starts for.
    TarnDeviceChain &chain = chainOf(devId, TarnDeviceChain::NoiseLogger);
    if (KvlSpecLogger *older = noiseLoggers().value(devId)) {
        disconnectNoiseLogSpectr(older, devId);
        disconnectNoiseLogFFT(older, devId);
        const TarnWiring::EndDeadline end(*m_wiring, *m_threadQuitWaitMs);
        stopInItsThread(older, end.msLeft());
        chain.dismiss(older);
    }
    chain.adopt(logger, TarnDeviceChain::NoiseLogger);
    logger->prepareNoiseLog();

    if (HylStreamAdapter *feeder = feeders ? feeders->value(devId) : nullptr) {
        // The feeding stream stopped: handled on the GUI thread, which alone walks the logger map, and
        // only while this logger is still the device's.
        const QPointer<KvlSpecLogger> guard(logger);
        connect(
            feeder, &HylStreamAdapter::streamStopped, this,
            [this, guard, devId] {
                if (!guard || noiseLoggers().value(devId) != guard.data())
                    return;
                KvlSpecLogger *stopped = guard.data();
                const TarnWiring::EndDeadline end(*m_wiring, *m_threadQuitWaitMs);
                stopInItsThread(stopped, end.msLeft());
                emit signalNoiselogSopped(stopped->devId());
                chainOf(devId).dismiss(stopped);
            },
            Qt::QueuedConnection);
        chain.follow(feeder, logger);
    }
    logger->setIfDeviceFFT(deviceSpectra);
    return logger;
}

void TarnJobController::connectNoiseLogSpectr(KvlSpecLogger *logger, const HylDeviceId &devId)
{
    KvlLocalSpectrumProcessor *proc = spectrumProcs().value(devId);
    if (!logger || !proc)
        return;
    // Queued into the logger's thread: the logger takes no lock, and the processor goes on computing. The
    // device's chain keeps the feed, and its end drops it.
    TarnDeviceChain &chain = chainOf(devId);
    chain.link(proc, &KvlLocalSpectrumProcessor::streamHeaderReady, logger, &KvlSpecLogger::handleEventHdr);
    chain.link(proc, &KvlLocalSpectrumProcessor::streamDataReady, logger, &KvlSpecLogger::handleData);
}

void TarnJobController::disconnectNoiseLogSpectr(KvlSpecLogger *logger, const HylDeviceId &devId)
{
    KvlLocalSpectrumProcessor *proc = spectrumProcs().value(devId);
    if (!logger || !proc)
        return;
    disconnect(proc, &KvlLocalSpectrumProcessor::streamHeaderReady, logger, &KvlSpecLogger::handleEventHdr);
    disconnect(proc, &KvlLocalSpectrumProcessor::streamDataReady, logger, &KvlSpecLogger::handleData);
}

void TarnJobController::connectNoiseLogFFT(KvlSpecLogger *logger, const HylDeviceId &devId)
{
    HylStreamAdapter *adapter = fftStreamers().value(devId);
    if (!logger || !adapter)
        return;
    TarnDeviceChain &chain = chainOf(devId);
    chain.link(adapter, &HylStreamAdapter::eventHeader, logger, &KvlSpecLogger::handleEventHdr);
    chain.link(adapter, &HylStreamAdapter::streamDataReady, logger, &KvlSpecLogger::handleData);
}

void TarnJobController::disconnectNoiseLogFFT(KvlSpecLogger *logger, const HylDeviceId &devId)
{
    HylStreamAdapter *adapter = fftStreamers().value(devId);
    if (!logger || !adapter)
        return;
    disconnect(adapter, &HylStreamAdapter::eventHeader, logger, &KvlSpecLogger::handleEventHdr);
    disconnect(adapter, &HylStreamAdapter::streamDataReady, logger, &KvlSpecLogger::handleData);
}

void TarnJobController::startNFiltCollectS()
{
    if (!m_job)
        return;
    // The stops of the collections replaced count against one deadline, however many devices.
    const TarnWiring::EndDeadline end(*m_wiring, *m_threadQuitWaitMs);
    const Regime regime = m_job->regComStream();
    for (const auto &controller : std::as_const(m_devControllers)) {
        const KvlDevice *device = controller ? controller->device() : nullptr;
        if (!device)
            continue;
        const HylDeviceId id = device->deviceId();
        if (regime == TarnDeviceSettings::StreamWaves && wavStreamers().contains(id)) {
            const SampRate rate = device->jobSettings().wavRate();
            KvlSpecLogger *logger = createNoiseSpecLogger(
                id, m_job, m_workers.liveStreamers(TarnDeviceChain::WavStreamer), false);
            if (logger && logger->noiseFilter())
                logger->noiseFilter()->setRate(rate); // before the logger takes any spectrum
            connectNoiseLogSpectr(logger, id);
        } else if (regime == TarnDeviceSettings::StreamSpectra && fftStreamers().contains(id)) {
            const SampRate rate = device->jobSettings().fftRate();
            KvlSpecLogger *logger = createNoiseSpecLogger(
                id, m_job, m_workers.liveStreamers(TarnDeviceChain::FftStreamer), true);
            if (logger && logger->noiseFilter())
                logger->noiseFilter()->setRate(rate);
            connectNoiseLogFFT(logger, id);
        }
    }
}

void TarnJobController::startNFiltCollectF(std::shared_ptr<KvlWAVFile> wavFile,
                                           std::shared_ptr<KvlFFTFile> fftFile)
{
    Q_UNUSED(wavFile);
    if (!m_fileJob)
        return;
    const TarnWiring::EndDeadline end(*m_wiring, *m_threadQuitWaitMs);
    const Regime regime = m_fileJob->regComStream();
    for (const HylDeviceId &id : m_fileJob->channelDevices()) {
        KvlSpecLogger *logger = nullptr;
        if (regime == TarnDeviceSettings::StreamWaves && wavStreamers().contains(id)) {
            logger = createNoiseSpecLogger(id, m_fileJob,
                                           m_workers.liveStreamers(TarnDeviceChain::WavStreamer), false);
            connectNoiseLogSpectr(logger, id);
        } else if (regime == TarnDeviceSettings::StreamSpectra && fftStreamers().contains(id)) {
            logger = createNoiseSpecLogger(id, m_fileJob,
                                           m_workers.liveStreamers(TarnDeviceChain::FftStreamer), true);
            connectNoiseLogFFT(logger, id);
        }
        if (logger && logger->noiseFilter() && fftFile && fftFile->fileHeader())
            logger->noiseFilter()->setRate(SampRate(fftFile->fileHeader()->sampleRate()));
    }
}

void TarnJobController::stopNFiltCollect(std::shared_ptr<TarnJob> job)
{
    if (!job)
        return;
    const Regime regime = job->regComStream();
    // One deadline for every device's stop and the threads' end.
    const TarnWiring::EndDeadline end(*m_wiring, *m_threadQuitWaitMs);
    const QMap<HylDeviceId, KvlSpecLogger *> collecting = noiseLoggers();
    for (auto it = collecting.cbegin(); it != collecting.cend(); ++it) {
        KvlSpecLogger *logger = it.value();
        if (!logger)
            continue;
        const HylDeviceId &id = it.key();
        if (regime == TarnDeviceSettings::StreamWaves)
            disconnectNoiseLogSpectr(logger, id);
        else if (regime == TarnDeviceSettings::StreamSpectra)
            disconnectNoiseLogFFT(logger, id);
        // The curve is the logger's own once it has stopped: handed over whole, never while being summed.
        if (!stopInItsThread(logger, end.msLeft())) {
            chainOf(id).dismiss(logger);
            continue;
        }
        const std::shared_ptr<KvlNoiseFilter> filter = logger->noiseFilter();
        if (regime == TarnDeviceSettings::StreamWaves) {
            if (KvlLocalSpectrumProcessor *proc = spectrumProcs().value(id))
                proc->setNoiseFilter(filter); // delivered into the processor's thread
        } else if (regime == TarnDeviceSettings::StreamSpectra) {
            if (HylStreamAdapter *adapter = fftStreamers().value(id))
                QMetaObject::invokeMethod(
                    adapter, [adapter, filter] { adapter->setNoiseFilter(filter); }, Qt::QueuedConnection);
        }
        chainOf(id).dismiss(logger);
    }
    for (const HylDeviceId &id : noiseLoggers().keys())
        m_workers.leave(TarnDeviceChain::NoiseLogger, id);
    clearMapThr(&thrNoiseLoggers());
}

void TarnJobController::stopNFiltCollectS()
{
    stopNFiltCollect(m_job);
}

void TarnJobController::stopNFiltCollectF()
{
    stopNFiltCollect(m_fileJob);
}
