// Device settings checks, sends of job settings, the FFT length and the small job operations.

#include <QDateTime>
#include <QMetaObject>
#include <QTimer>

#include <deque>

#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "common/KvlAssert.h"
#include "common/KvlLog.h"
#include "hyiface/device/FftParams.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/job/TarnJobControllerWiring.h"

namespace {

// Takes device settings from the GUI side, adjusts them and passes them on to the device and to
// the workers that depend on them. The central path is updateMapSetup: it trims the tag map,
// merges it into the controller, pauses the timers, sends the map and then queues copies for the
// other array members. The format check ends in that same path, while the rate and FFT length
// checks update the shared FFT parameters and the job's power rates. Most small operations use the
// connected job and fall back to the file job. Workers with their own threads get changes through
// queued calls.
constexpr int kMemberSendStepMs = 150;
constexpr int kArrayPauseMs = 1000;
constexpr int kJobPauseMs = 2000;

// Removes mode and length of both log kinds together, so that a send made from the map carries no
// part of a log setting.
void dropLogTags(TarnJobController::JobTagMap &tags)
{
    for (const JobTagKey key : {FFT_LOG_MODE, FFT_LOG_LENGTH, WAVE_LOG_MODE, WAVE_LOG_LENGTH})
        tags.erase(key);
}

// Runs call in obj's thread, queued: workers take no lock for the settings the GUI thread hands them.
template<typename F>
void inWorkerThread(QObject *obj, F &&call)
{
    // A null object is skipped, so callers may pass map values unchecked. Qt drops a queued call
    // when its target object is destroyed first, so the raw pointer captured in the lambda is not
    // used after that.
    if (obj)
        QMetaObject::invokeMethod(obj, std::forward<F>(call), Qt::QueuedConnection);
}

} // namespace

// ---- job settings ----

void TarnJobController::updateMapSetup(const HylDeviceId &devId, const JobTagMap &tags,
                                       const SSetupSendOptions &options)
{
    // The send queues and the controller map are used here without a lock, which holds only while
    // the calls come in the controller's own thread.
    KVL_ASSERT(QThread::currentThread() == thread(), );
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
    if (!controller || !m_job)
        return;
    const HylJobSettings settings(tags);
    if (KvlDevice *device = controller->device()) {
        KvlSpecLogger *logger = specLoggers().value(devId);
        // The record limit depends on the accumulation, so it is worked out again only when that
        // differs. The comparison has to come before the merge below, while the device's settings
        // can still show the old value.
        if (logger && settings.fftAccum() != device->jobSettings().fftAccum()) {
            const int minutes = m_job->logSettings().logFftLength();
            inWorkerThread(logger,
                           [logger, settings, minutes] { logger->calcMaxNumRecs(settings, minutes); });
        }
    }

    JobTagMap copy = tags;
    const HylDeviceId first
        = m_job->channelDevices().isEmpty() ? HylDeviceId() : m_job->channelDevices().first();
    // Only the first channel of the job may keep its AUX_PIN tag under this option. With an empty
    // channel list, first is a default id, so an ordinary device loses the tag as well.
    if (options.dropAuxPin && !(devId == first))
        copy.erase(AUX_PIN);
    // In an array job without the array check log, the device's logging tags stay out of both the
    // merge and the send, unless the caller asks to keep them.
    if (!options.keepArrayLogTags && m_job->isArrayRegime() && !m_job->isArrayCheckLog())
        dropLogTags(copy);
    controller->mergeJobSettings(copy);
    // The periodic timers are paused before the settings go out, for 1000 ms in an array job and
    // 2000 ms in any other.
    stopAllTimers(m_job->isArrayRegime() ? kArrayPauseMs : kJobPauseMs, true);
    controller->sendJobSetup(copy, options.sendFlag);

    // The named device has been sent its map by now, so this affects the members' copies alone.
    // Even with keepArrayLogTags set, the members get log tags only when the array check log is
    // on.
    if (!m_job->isArrayCheckLog())
        dropLogTags(copy);
    if (!options.toArrayMembers || m_devControllers.size() < 2 || m_job->channelDevices().size() < 2
        || !m_job->isArrayRegime())
        return;
    copy.erase(AUX_PIN);
    TarnWiring::ControllerState &sends = *m_wiring;
    // A new call replaces whatever still waits from an earlier one, so members get the latest map.
    // Both queues are filled and emptied in step: entry n of one belongs to entry n of the other.
    sends.memberSendIds.clear();
    sends.memberSendTags.clear();
    int counter = 0;
    for (auto it = m_devControllers.cbegin(); it != m_devControllers.cend(); ++it) {
        const KvlDevice *device = it.value() ? it.value()->device() : nullptr;
        // Only the job's own channels: a device that merely answered the discovery on the same network
        // never receives the array's settings.
        if (!device || device->deviceId() == devId || !m_job->ifDevInJob(it.key()))
            continue;
        sends.memberSendIds.push_back(device->deviceId());
        sends.memberSendTags.push_back(copy);
        ++counter;
        // Sends are spread out, one member per step: the first goes after 150 ms, the second after
        // 300 ms, the third after 450 ms. The timer carries no id and takes whatever is at the
        // front when it fires.
        QTimer::singleShot(counter * kMemberSendStepMs, this, [this] {
            TarnWiring::ControllerState &pending = *m_wiring;
            // Timers of an earlier call still fire after its entries were cleared and may use up
            // entries of the newer call, so a later timer can find the queues empty.
            if (pending.memberSendIds.empty() || pending.memberSendTags.empty())
                return;
            const HylDeviceId id = pending.memberSendIds.front();
            const JobTagMap memberTags = pending.memberSendTags.front();
            pending.memberSendIds.pop_front();
            pending.memberSendTags.pop_front();
            // The controller is looked up again because the device may have gone during the delay.
            // A member whose settings already equal the map is not sent anything.
            const std::shared_ptr<KvlDeviceController> member = m_devControllers.value(id);
            if (member && member->device()
                && !(HylJobSettings(memberTags) == member->device()->jobSettings()))
                member->sendJobSetup(memberTags, true);
        });
    }
}

void TarnJobController::updateMapSetup(const HylDeviceId &devId, const HylJobSettings &settings,
                                       const SSetupSendOptions &options)
{
    updateMapSetup(devId, settings.map(), options);
}

// Brings a device to the LE24 waveform format. The signal goes out first with the format found,
// then the device's own settings are sent back with that one value changed.
void TarnJobController::checkDevDataFormat(std::shared_ptr<KvlDevice> device)
{
    if (!device)
        return;
    const HylWavDataFormat format = device->jobSettings().wavDataFormat();
    if (format == HYL_WAV_FORMAT_LE24)
        return;
    const HylDeviceId id = device->deviceId();
    emit signalDataFormatNoLE24(id, format);
    HylJobSettings settings = device->jobSettings();
    settings.setWavDataFormat(HYL_WAV_FORMAT_LE24);
    updateMapSetup(id, settings.map(), {.dropAuxPin = true, .sendFlag = true});
}

// Halves the shared FFT length until it no longer exceeds the device's waveform rate, with 1024 as
// the lowest bound. The parameters are shared, so a slow device shortens the length for the other
// devices too.
void TarnJobController::checkFFTLength(std::shared_ptr<KvlDevice> device)
{
    if (!device)
        return;
    const uint32_t n = FFT_Params_WAV.snapshot().ptsPerFft;
    const uint32_t rate = uint32_t(device->jobSettings().wavRate());
    // Nothing is done when the length already fits the rate or is 1024 or less, so this method
    // never lengthens the FFT.
    if (rate >= n || n <= 1024)
        return;
    const uint32_t bound = std::max<uint32_t>(rate, 1024);
    // With n = 65536 and a rate of 12000 the steps are 32768, 16384 and 8192, and 8192 is kept.
    // With n = 4096 and a rate of 500 the bound is 1024, so it stops at 1024.
    uint32_t m = n;
    do {
        m /= 2;
    } while (m > bound);
    // One locked update: the derived counts follow the length, and the processors take a snapshot and
    // rebuild in their own threads.
    FFT_Params_WAV.setPtsPerFft(m);
    emit signalFFTLenChanged();
}

// The given length only decides whether to check: when it differs from the shared one, the shared
// length is tested against the device's rate. The given value itself is not adopted.
void TarnJobController::checkFFTLengthId(uint32_t fftLength, HylDeviceId devId)
{
    const std::shared_ptr<HylDevice> device = devByDevID(devId);
    if (device && fftLength != FFT_Params_WAV.snapshot().ptsPerFft)
        checkFFTLength(device);
}

void TarnJobController::devRatesUpdate(HylDeviceId devId)
{
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
    const std::shared_ptr<KvlDevice> device = controller ? controller->devicePtr() : nullptr;
    if (!device)
        return;
    // Copied, because the queued call below runs later in another thread and must not read the
    // device object there.
    const HylJobSettings settings = device->jobSettings();
    if (KvlLocalSpectrumProcessor *proc = spectrumProcs().value(devId)) {
        // The length is corrected before the processor gets the settings, so that it does not take
        // the new rate together with an FFT length too long for it.
        checkFFTLength(device);
        proc->setDevSettings(settings); // delivered into the processor's thread
    }
    if (HylStreamAdapter *adapter = fftStreamers().value(devId))
        inWorkerThread(adapter, [adapter, settings] { adapter->setSampleRate(settings); });
}

// The rates of the first channel's device stand for the whole job. Nothing is changed or emitted
// until that device has a controller and a device object.
void TarnJobController::powerRatesUpdate()
{
    if (!m_job || m_job->channelDevices().isEmpty())
        return;
    const std::shared_ptr<KvlDeviceController> controller
        = m_devControllers.value(m_job->channelDevices().first());
    const KvlDevice *device = controller ? controller->device() : nullptr;
    if (!device)
        return;
    const HylJobSettings &settings = device->jobSettings();
    m_job->signPowerSet().setRates(int(settings.realWavRate()), int(settings.realFftRate()),
                                   m_job->isArrayRegime() || m_job->channelDevices().size() == 1);
    emit signalSgnlPowerSet(m_job->signPowerSet());
}

void TarnJobController::needToAdjustTime(HylDeviceId devId)
{
    // Read once before the loop, so if several controllers match they are all sent the same
    // second.
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    for (const auto &controller : std::as_const(m_devControllers)) {
        const KvlDevice *device = controller ? controller->device() : nullptr;
        // The match is by serial number and type instead of the whole id, so a difference
        // elsewhere in the id does not prevent it.
        if (device && device->serial() == devId.serialNo() && device->devType() == devId.devType())
            controller->sendSetTime(now);
    }
}

void TarnJobController::setEnabledQvrCgiCon(bool enabled)
{
    // Qvr recorders (type 16) are reached through their web interface, whose link the device link
    // library does not offer yet: there is no controller of that kind to switch.
    for (auto it = m_devControllers.cbegin(); it != m_devControllers.cend(); ++it) {
        const KvlDevice *device = it.value() ? it.value()->device() : nullptr;
        if (it.key().devType() == HYL_DEV_QVR && device && device->devType() == HYL_DEV_QVR)
            KVL_DEBUG("job") << "no web link to switch " << (enabled ? "on" : "off") << " for Qvr "
                             << it.key().serialNo();
    }
}

// ---- job and small operations ----

void TarnJobController::commentChanged(QString comment)
{
    const std::shared_ptr<TarnJob> job = m_job ? m_job : m_fileJob;
    if (!job)
        return;
    job->logSettings().setFftComment(comment);
    emit fftCommentChanged(comment);
    // These maps hold loggers that work in their own threads, so the comment is captured by value
    // and queued to each. Null entries are passed over by inWorkerThread.
    for (const auto *loggers : {&specLoggers(), &selLoggers(), &impLoggers(), &sensLoggers()})
        for (KvlSpecLogger *logger : *loggers)
            inWorkerThread(logger, [logger, comment] { logger->setComment(comment); });
}

void TarnJobController::logParamsEdited()
{
    emit signalLogPrmsEdited();
}

void TarnJobController::signlPowerChanged()
{
    const std::shared_ptr<TarnJob> job = m_job ? m_job : m_fileJob;
    if (job)
        emit signalSgnlPowerSet(job->signPowerSet());
}

void TarnJobController::updateDevStreamers()
{
    const std::shared_ptr<TarnJob> job = m_job ? m_job : m_fileJob;
    if (!job)
        return;
    const bool on = job->srvStreamSettings().isStatsStream();
    for (KvlWaveStreamProcessor *proc : std::as_const(waveProcs()))
        if (proc)
            proc->setStreamSoundExposure(on); // delivered into the processor's thread
}

// Refreshes the alias in whichever of the three workers the device has. The two processors are
// called directly, the adapter through its thread's queue.
void TarnJobController::updateDevStreamersById(const HylDeviceId &devId)
{
    if (KvlLocalSpectrumProcessor *proc = spectrumProcs().value(devId))
        proc->updateDevAliasInfo(devId);
    if (KvlWaveStreamProcessor *proc = waveProcs().value(devId))
        proc->updateDevAliasInfo(devId);
    if (HylStreamAdapter *adapter = fftStreamers().value(devId))
        inWorkerThread(adapter, [adapter, devId] { adapter->updateDevAliasInfo(devId); });
}

// Empties the accumulated exposure values. startJob calls this, so a job resumed from pause also
// begins with empty buffers.
void TarnJobController::saveBuffClear()
{
    m_cumSEL.clear();
    m_cumImpSEL.clear();
    m_dequeSEL.clear();
}

void TarnJobController::StreamHeaderError(QString text, HylDeviceId devId, unsigned int rate,
                                          unsigned int delta)
{
    emit headerError(text, devId, rate, delta);
}

void TarnJobController::handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> spStatus,
                                               HylDeviceId devId)
{
    const std::shared_ptr<HylDevice> device = devByDevID(devId);
    if (!device || !spStatus)
        return;
    // The device takes in the status before the signals go out, because the trigger state sent
    // below is read back from the device.
    device->procStreamData(*spStatus);
    emit signalStreamStatusData(spStatus, devId);
    emit signalStreamTrigStatus(device->triggers(), devId);
}

void TarnJobController::handleSignalPower(const HylDeviceId &devId, double value)
{
    emit signalTotalPower(devId, value);
}

// Sound exposure and impulse logging count as well as waveform logging. For a device in the
// spectra regime, any of the three makes startStreamsOnJobStarted ask for waveforms too.
bool TarnJobController::getLogWAVE() const
{
    if (!m_job)
        return false;
    return m_job->logSettings().logWAVEMode() == HYL_LOG_ON
           || m_job->SELSettings().logSoundExposureMode() == HYL_LOG_ON
           || m_job->impDetectSettings().logImpulseMode() == HYL_LOG_ON;
}

bool TarnJobController::getLogFFT() const
{
    return m_job && m_job->logSettings().logFftMode() == HYL_LOG_ON;
}
