// Processors of a device: the wave stream processor with its wave statistics, impulse and click
// loggers, and the epoch processor with its epoch logger and the relays of its trigger reports.
//
// Everything here runs on the GUI thread. Processors and loggers work in worker threads of their own,
// so every call that reaches them from another thread (the job's mode and settings changes, the
// controller's measurement duration, data of their sources) is delivered in their own thread through
// a queued connection: a logger is never entered from two threads, and a data payload, the stream's
// stop and a settings change arrive in the order they were sent.

#include <QHostAddress>

#include <algorithm>
#include <cmath>

#include "acoustics/KvlEpochProcessor.h"
#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "hyiface/device/FftParams.h"
#include "qtcommon/devicelink/HylDeviceController.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtcommon/logging/KvlEpochLogger.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtgui/job/TarnDeviceChain.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/job/TarnJobControllerWiring.h"

using TarnWiring::connectOnce;

namespace {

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

} // namespace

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

// ---- wave stream processor ----

KvlWaveStreamProcessor *TarnJobController::createWAVProcessor(const HylDeviceId &devId, QThread *thread,
                                                              FFTMode fftMode, WAVEMode waveMode,
                                                              std::shared_ptr<KvlDeviceController> controller,
                                                              bool fileStream)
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
    // In the device's own processor thread the device's chain makes it; a replay thread's file ends it.
    KvlWaveStreamProcessor *proc = nullptr;
    if (thread && thread == thrWaveProcs().value(devId)) {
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

// ---- epoch processor ----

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
        connectOnce(
            this, &TarnJobController::disconnectJobRqst, this,
            [this, devId, held = QPointer<QObject>(proc)] {
                m_workers.leave(TarnDeviceChain::EpochProc, devId, held);
            },
            Qt::DirectConnection);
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
    // The thread stays in its map, for the next connection's logger or the controller's end.
    connectOnce(
        this, &TarnJobController::disconnectJobRqst, this,
        [this, devId, held = QPointer<QObject>(logger)] {
            m_workers.leave(TarnDeviceChain::EpochLogger, devId, held);
        },
        Qt::DirectConnection);
}
