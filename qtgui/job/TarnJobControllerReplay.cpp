// Replay chains: a recorded WAV or spectrum file played through the same consumers as a live device.
// The file's reader stands in for the device; a stream adapter in one of the two replay threads stands
// in for its stream socket; the end of the reader's thread ends the chain.
//
// Everything here runs on the GUI thread, and so do the clean-ups. Processors, loggers and adapters get
// the file's payloads and the clean-ups' deletions queued into their own threads, in the order the file
// sent them, so the last payloads of a file are handled before its chain goes.
//
// The file's end (threadFinished, emitted on the GUI thread) drops the maps' entries of the workers it
// takes at once, while it is being reported: the workers go in their own threads meanwhile, and the GUI
// thread hands whatever the maps name its settings queued, so an entry still there once a worker has gone
// would be handed a deleted object.

#include <QMetaObject>
#include <QPointer>

#include <cmath>

#include "acoustics/KvlEpochProcessor.h"
#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "common/KvlLog.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"
#include "hyiface/logfiles/KvlWavHeader.h"
#include "hyiface/logfiles/KvlWavInfoData.h"
#include "qtcommon/logging/KvlEpochLogger.h"
#include "qtcommon/logging/KvlFFTFile.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/job/TarnJobControllerWiring.h"
#include "qtgui/job/TarnReplayChain.h"

using TarnWiring::connectOnce;

namespace {

constexpr int kReplayAliveCheckMs = 1000;

// 10 log10(x) for a ratio from a file header; a header that gives no positive ratio would make every
// level and threshold infinite, so it counts as no correction.
float headerDb(double ratio, const char *what)
{
    if (!(ratio > 0.0) || !std::isfinite(ratio)) {
        KVL_WARNING("job") << "replayed file: " << what << " unusable; level scale without it";
        return 0.0f;
    }
    return float(10.0 * std::log10(ratio));
}

KvlDataScale fileScale(float volts, float sensitivity, float refLevel, double binRatio,
                       eReferenceType refType)
{
    const SFFT_PARAMS wav = FFT_Params_WAV.snapshot();
    KvlDataScale scale;
    scale.baseScale = volts;
    scale.sensitivity = sensitivity;
    scale.refLevel = refLevel;
    scale.binWidthDb = headerDb(binRatio / double(wav.ptsPerFft), "bin width");
    scale.bandCorrDb = float(10.0 * std::log10(double(wav.ptsBtwFft) * 0.8)) + scale.binWidthDb;
    scale.refType = refType;
    return scale;
}

// A file's stream payloads are announced by its replay adapter, in the adapter's thread.
template<typename Payload>
void feedReplayAdapter(KvlDataFile *source,
                       void (KvlDataFile::*signal)(std::shared_ptr<Payload>, HylDeviceId),
                       HylStreamAdapter *adapter)
{
    QObject::connect(source, signal, adapter, [adapter](std::shared_ptr<Payload> payload, HylDeviceId) {
        adapter->handleStreamMessagePayload(std::move(payload));
    });
}

} // namespace

TarnReplayChain &TarnJobController::replayChainOf(KvlDataFile *file)
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    std::unique_ptr<TarnReplayChain> &chain = m_wiring->replayChains[file];
    // A chain whose player has gone, and whose address a new player has since taken, is ended first.
    if (chain && !chain->file()) {
        const TarnWiring::EndDeadline end(*m_wiring, *m_threadQuitWaitMs);
        std::exchange(chain, nullptr)->end(end.deadline());
    }
    if (!chain)
        chain = std::make_unique<TarnReplayChain>(
            file, qobject_cast<KvlWAVFile *>(file) ? m_wavFileThread : m_fftFileThread,
            std::shared_ptr<const unsigned long>(m_threadQuitWaitMs), &m_workers);
    return *chain;
}

void TarnJobController::afterReplayChains(KvlDataFile *file, QObject *context, std::function<void()> done)
{
    if (!context || !done)
        return;
    // The file has ended: its workers go by their own clean-ups, and the chain with this hand-over.
    const auto found = m_wiring->replayChains.find(file);
    if (found == m_wiring->replayChains.end()) {
        TarnReplayChain::passThroughThreads(
            {qobject_cast<KvlWAVFile *>(file) ? m_wavFileThread : m_fftFileThread}, context, std::move(done));
        return;
    }
    // The chain lives on until done has run (or was dropped with context): its processors' threads, which
    // the hand-over passes through, end with it.
    const std::shared_ptr<TarnReplayChain> chain = std::move(found->second);
    m_wiring->replayChains.erase(found);
    chain->afterEnd(context, [chain, done = std::move(done)] { done(); });
}

KvlDataScale TarnJobController::wavFileScale(const KvlWavHeader &header, uint16_t serial,
                                             eReferenceType refType)
{
    const auto fmt = header.fmt();
    const auto info = header.info();
    if (!fmt || !info)
        return KvlDataScale();
    // Bytes per second over bits (not bytes) per sample: the replayed levels keep that convention.
    const double ratio = fmt->bitsPerSamp() ? double(fmt->bytesPerSec()) / double(fmt->bitsPerSamp()) : 0.0;
    return fileScale(info->voltsPk(), float(info->sensitivitySerial(short(serial))), -180.0f, ratio, refType);
}

KvlDataScale TarnJobController::fftFileScale(const KvlSpectrumFileHeader &header, eReferenceType refType)
{
    return fileScale(3.0f, header.sensitivity(), float(header.refLevelVolts()), double(header.numPts()),
                     refType);
}

eReferenceType TarnJobController::replayRefType(const std::shared_ptr<TarnJob> &job) const
{
    if (job)
        return job->regComRefType();
    return m_job ? m_job->regComRefType() : REF_DB_UPA;
}

bool TarnJobController::replayHasProgTriggers() const
{
    return (m_job && m_job->hasActiveTriggers()) || (m_fileJob && m_fileJob->hasActiveTriggers());
}

// ---- WAV files ----

void TarnJobController::initWAVFileStreams(KvlWAVFile *wavFile, std::shared_ptr<TarnJob> job, bool adjacent)
{
    if (!wavFile)
        return;
    // A file that continues the one before plays on through its chain.
    TarnReplayChain &chain = replayChainOf(wavFile);
    if (!adjacent)
        saveBuffClear();
    const QList<HylDeviceId> devices = job ? job->channelDevices() : wavFile->channelDevices();
    for (int i = 0; i < devices.size(); ++i) {
        const HylDeviceId devId(HYL_DEV_WAV_BIN_FILE, devices.at(i).serialNo());
        if (wavStreamers().contains(devId))
            continue;
        const std::shared_ptr<HylDevice> formed = wavFile->formDev(i);
        if (!formed) {
            KVL_WARNING("job") << "replayed file " << wavFile->fileName().toStdString()
                               << " describes no device " << i;
            continue;
        }
        const HylDevice device = *formed;

        // Shown in the index until the file's end, or the chain's, is reported; it goes behind the file's
        // last payloads.
        auto *adapter = new HylStreamAdapter(HylStreamWaveformFile, HYL_PORT_WAV_STREAM, devId,
                                             kReplayAliveCheckMs, true);
        chain.adopt(adapter, devId, TarnDeviceChain::WavStreamer);
        chain.followFile(adapter);
        for (IStreamHandler *handler : std::as_const(m_spectrumHandlers))
            connectStreamHandler(adapter, handler, nullptr);

        if (!adjacent) {
            m_cumSEL.try_emplace(devId, 0.0);
            m_cumImpSEL.try_emplace(devId, 0.0);
        }
        initWaveStreamProcForWAVFile(wavFile, job, devId, adjacent);
        KvlLocalSpectrumProcessor *proc = locSpecProcForWAVFile(wavFile, job, device, devId, adapter);
        specLoggerForWAVFile(wavFile, devId, proc);
    }
}

void TarnJobController::initWaveStreamProcForWAVFile(KvlWAVFile *wavFile, std::shared_ptr<TarnJob> job,
                                                     HylDeviceId devId, bool adjacent)
{
    if (!wavFile)
        return;
    // Without a job argument the current job, then the defaults, stand in for it.
    const std::shared_ptr<TarnJob> modesJob = job ? job : m_job;
    const FFTMode fftMode = modesJob ? modesJob->regComFFTMode() : FFT_DISP_SPECTRUM;
    const WAVEMode waveMode = modesJob ? modesJob->regComWAVEMode() : WAVE_DISP_SPECTROGRAM;

    if (KvlWaveStreamProcessor *registered = waveProcs().value(devId)) {
        if (m_job) {
            registered->setSEParams(m_job->regComFFTMode(), m_job->regComWAVEMode(),
                                    SSELSettings(m_job->SELSettings()), 0.0);
            registered->setImpulseParams(m_job->impDetectSettings());
        } else {
            registered->setSEParams(fftMode, waveMode, SSELSettings(), 0.0);
            registered->setImpulseParams(CImpDetectSettings());
        }
        return;
    }

    KvlWaveStreamProcessor *proc = createWAVProcessorIn(&replayChainOf(wavFile), devId, m_wavFileThread,
                                                        fftMode, waveMode, nullptr, true);
    connectWAVFileStreamHandler(wavFile, proc, proc);
    connect(wavFile, &KvlDataFile::signalDeviceReady, proc, &KvlWaveStreamProcessor::updateDeviceInfo);

    if (!adjacent) {
        m_cumSEL[devId] = 0.0;
        m_cumImpSEL[devId] = 0.0;
    } else {
        if (const auto it = m_cumSEL.find(devId); it != m_cumSEL.end())
            proc->setCumSEL(it->second);
        if (const auto it = m_cumImpSEL.find(devId); it != m_cumImpSEL.end())
            proc->setCumImpSEL(it->second);
    }
    // The player keeps the replay's epoch lines on the GUI thread.
    connect(proc, &KvlWaveStreamProcessor::impStatsReady, wavFile, &KvlWAVFile::handleImp);

    // The entry goes as the file's end is reported, and those of the processor's loggers, which follow
    // it in their own threads, with it.
    const std::function<void()> dropLoggers = dropWaveProcLoggers(devId);
    replayChainOf(wavFile).onEnd(dropLoggers);
    connectOnce(
        wavFile, &KvlDataFile::threadFinished, this,
        [this, devId, held = QPointer<QObject>(proc), dropLoggers] {
            m_workers.leave(TarnDeviceChain::WaveProc, devId, held);
            dropLoggers();
        },
        Qt::DirectConnection);
    // The file's end reaches the processor behind the file's last payloads: its final cumulative levels
    // are read there, just before it goes, and saved on the GUI thread for the next adjacent file.
    const QPointer<TarnJobController> self(this);
    connectOnce(
        wavFile, &KvlDataFile::threadFinished, proc,
        [self, proc, devId] {
            const double cumSel = proc->cumSEL();
            const double cumImpSel = proc->cumImpSEL();
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, devId, cumSel, cumImpSel] {
                    // A newer processor of the device keeps its own levels.
                    if (!self || self->waveProcs().contains(devId))
                        return;
                    if (const auto it = self->m_cumSEL.find(devId); it != self->m_cumSEL.end())
                        it->second = cumSel;
                    if (const auto it = self->m_cumImpSEL.find(devId); it != self->m_cumImpSEL.end())
                        it->second = cumImpSel;
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    replayChainOf(wavFile).followFile(proc);
    proc->setAdjacent(adjacent);

    if (auto *statsLogger = qobject_cast<KvlWavStatsLogger *>(selLoggers().value(devId))) {
        if (!adjacent)
            m_adjacentRunStart = uint64_t(wavFile->timestamp());
        const uint64_t start = adjacent ? m_adjacentRunStart : 0;
        QMetaObject::invokeMethod(
            statsLogger, [statsLogger, start] { statsLogger->setAdjacentT(start); }, Qt::QueuedConnection);
    }
}

KvlLocalSpectrumProcessor *TarnJobController::locSpecProcForWAVFile(KvlWAVFile *wavFile,
                                                                    std::shared_ptr<TarnJob> job,
                                                                    HylDevice device, HylDeviceId devId,
                                                                    HylStreamAdapter *adapter)
{
    if (!wavFile)
        return nullptr;
    const std::shared_ptr<TarnJob> modesJob = m_job ? m_job : job;
    const FFTMode fftMode = modesJob ? modesJob->regComFFTMode() : FFT_DISP_SPECTRUM;
    const WAVEMode waveMode = modesJob ? modesJob->checkWAVEReg() : WAVE_DISP_SPECTROGRAM;

    // The replayed device's spectrum processor runs in its file's chain, never in a live device's.
    TarnReplayChain &chain = replayChainOf(wavFile);
    const HylDeviceId procId = device.deviceId();
    KvlLocalSpectrumProcessor *proc
        = createSpectrumProcIn(chain.processors(procId), device, waveMode, fftMode, true);
    // It leaves the index as the file's end is reported, and goes behind the file's last payloads.
    chain.followFile(proc);
    connectWAVFileStreamHandler(wavFile, proc, proc);
    if (adapter) {
        // The computed spectrum header and the file's notifications are announced by the replay adapter.
        connect(proc, &KvlLocalSpectrumProcessor::streamHeaderReady, adapter,
                [adapter](std::shared_ptr<HylStreamEventHeaderPayload> header, HylDeviceId,
                          std::shared_ptr<HylDevice>) {
                    adapter->handleStreamMessagePayload(std::move(header));
                });
        feedReplayAdapter<HylStreamNotifyPayload>(wavFile, &KvlDataFile::streamNotify, adapter);
    }
    createAudioConnections(&m_fileAudio, proc, nullptr, wavFile, devId, job);

    if (replayHasProgTriggers()) {
        KvlEpochProcessor *epoch
            = createEpochProcessorIn(&chain.processors(devId), devId, nullptr,
                                     std::make_shared<HylDevice>(device), proc, adapter, true);
        if (epoch) {
            addEpochToFileStreams(epoch, wavFile, devId, true);
            if (const auto header = wavFile->header())
                epoch->setDeviceScale(wavFileScale(*header, devId.serialNo(), replayRefType(job)));
        }
    }
    return proc;
}

void TarnJobController::specLoggerForWAVFile(KvlWAVFile *wavFile, HylDeviceId devId,
                                             KvlLocalSpectrumProcessor *proc)
{
    const auto logsWaveSpectra = [](const std::shared_ptr<TarnJob> &j) {
        return j && j->logSettings().logFftMode() == HYL_LOG_ON
               && j->logSettings().fftFromWAVE() == HYL_LOG_ON;
    };
    if (!wavFile || !proc || (!logsWaveSpectra(m_job) && !logsWaveSpectra(m_fileJob)))
        return;
    KvlSpecLogger *logger = createSpecLogger(devId, m_job ? m_job : m_fileJob);
    if (!logger)
        return;
    // Its spectra are the program's, computed from the file's waveform; said before the logger leaves for
    // its thread.
    logger->setIfDeviceFFT(false);
    // The logger is its file's, as its processor is: a live device's chain never holds it.
    TarnReplayChain &chain = replayChainOf(wavFile);
    chain.processors(devId).adopt(logger, TarnDeviceChain::SpecLogger);
    connect(proc, &KvlLocalSpectrumProcessor::streamHeaderReady, logger, &KvlSpecLogger::handleEventHdr);
    connect(proc, &KvlLocalSpectrumProcessor::streamDataReady, logger, &KvlSpecLogger::handleData);
    // The logger goes after its processor, so the spectra of the file's last payloads are written too.
    chain.processors(devId).follow(proc, logger);
}

void TarnJobController::connectWAVFileStreamHandler(KvlWAVFile *wavFile, IStreamHandler *handler,
                                                    QObject *context)
{
    if (!wavFile || !handler)
        return;
    TarnWiring::feed(*m_wiring, static_cast<KvlDataFile *>(wavFile), handler, context ? context : this,
                     TarnWiring::FeedHeaders | TarnWiring::FeedData | TarnWiring::FeedNotify);
}

void TarnJobController::addEpochToFileStreams(KvlEpochProcessor *proc, KvlDataFile *dataFile,
                                              const HylDeviceId &devId, bool localSpectra)
{
    if (!proc || !dataFile)
        return;
    proc->setStreamFile(true);
    proc->setWavFft(localSpectra);
    if (const auto replay = m_wiring->replayChains.find(dataFile); replay != m_wiring->replayChains.end())
        replay->second->followFile(proc);
    connect(dataFile, &KvlDataFile::streamFileFinished, proc, &KvlEpochProcessor::handleStreamFileStopped);
    connect(dataFile, &KvlDataFile::streamFileStarted, proc, &KvlEpochProcessor::handleStreamFileStarted);
    connect(proc, &KvlEpochProcessor::signalTrigActiveStr, dataFile, &KvlDataFile::handleTrigActiveStr);
    if (KvlEpochLogger *logger = epochLoggers().value(devId))
        connect(dataFile, &KvlDataFile::threadFinished, logger, &KvlEpochLogger::deleteDelay,
                Qt::QueuedConnection);
}

// ---- spectrum files ----

void TarnJobController::initFFTFileStreams(KvlFFTFile *fftFile, std::shared_ptr<TarnJob> job)
{
    if (!fftFile || !fftFile->fileHeader())
        return;
    TarnReplayChain &chain = replayChainOf(fftFile);
    const KvlSpectrumFileHeader &header = *fftFile->fileHeader();
    const HylDeviceId devId(HYL_DEV_FFT_TXT_FILE, header.devId().serialNo());
    if (fftStreamers().contains(devId))
        return;

    // Shown in the index until the file's end, or the chain's, is reported; it goes behind the file's
    // last payloads.
    auto *adapter
        = new HylStreamAdapter(HylStreamSpectrumFile, HYL_PORT_FFT_STREAM, devId, kReplayAliveCheckMs, true);
    chain.adopt(adapter, devId, TarnDeviceChain::FftStreamer);
    chain.followFile(adapter);
    for (IStreamHandler *handler : std::as_const(m_spectrumHandlers))
        connectStreamHandler(adapter, handler, nullptr);

    // The adapter takes the file's payloads as spectrum-stream payloads, in its own thread.
    connect(
        fftFile, &KvlDataFile::streamHeaderReady, adapter,
        [adapter](std::shared_ptr<HylStreamEventHeaderPayload> payload, HylDeviceId,
                  std::shared_ptr<HylDevice>) { adapter->handleStreamMessagePayload(std::move(payload)); });
    feedReplayAdapter<HylStreamDataPayload>(fftFile, &KvlDataFile::streamDataReady, adapter);
    feedReplayAdapter<HylStreamNotifyPayload>(fftFile, &KvlDataFile::streamNotify, adapter);
    // Once: a player replays file after file through here, and each connection more would pass every value
    // on once more.
    connect(fftFile, &KvlDataFile::signalTotalPower, this, &TarnJobController::signalTotalPower,
            Qt::UniqueConnection);
    connect(adapter, &HylStreamAdapter::signalNoNoiseFltr, this, &TarnJobController::signalNoNoiseFltr,
            Qt::QueuedConnection);

    HylDevice device(devId.serialNo(), devId.devType(), KvlNetHostInfo(), HylJobTagMap());
    HylJobSettings settings;
    settings.setFftRate(SampRate(header.sampleRate()));
    settings.setWavRate(SampRate(header.sampleRate()));
    settings.setFftAccum(header.accums());
    device.mergeJobSettings(settings);
    device.setSensitivity(header.sensitivity());
    device.setFirmwareRel(header.firmware());
    // Wired up before the file plays: no payload can reach the adapter yet.
    adapter->updateDeviceInfo(device);
    adapter->setNoiseFiltMode(m_noiseFiltMode, job ? job->logSettings().fftOutputDir() : QString());

    if (!replayHasProgTriggers())
        return;
    KvlEpochProcessor *epoch
        = createEpochProcessorIn(&chain.processors(devId), devId, nullptr,
                                 std::make_shared<HylDevice>(device), nullptr, nullptr, false);
    if (!epoch)
        return;
    addEpochToFileStreams(epoch, fftFile, devId, false);
    epoch->setDeviceScale(fftFileScale(header, replayRefType(job)));
    connect(fftFile, &KvlDataFile::streamDataReady, epoch, &KvlEpochProcessor::handleStreamData);
}
