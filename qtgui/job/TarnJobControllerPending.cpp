// Operations that the state machine, the device controllers' wiring and the status tick call but
// whose own work is built with the stream chains, the settings sends and the trigger and sensor
// handling. Until then they do only what is written here; each goes from this file when its own
// file defines it.

#include "acoustics/KvlWaveStreamProcessor.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

void TarnJobController::initializeDataStreams(const HylDeviceId &devId)
{
    Q_UNUSED(devId);
}

void TarnJobController::setLocalRecEnabled(HylStreamType type, bool enabled)
{
    emit localRecordToggled(type, enabled);
}

void TarnJobController::devRatesUpdate(HylDeviceId devId)
{
    Q_UNUSED(devId);
}

void TarnJobController::checkFFTLength(std::shared_ptr<KvlDevice> device)
{
    Q_UNUSED(device);
}

void TarnJobController::checkDevDataFormat(std::shared_ptr<KvlDevice> device)
{
    Q_UNUSED(device);
}

void TarnJobController::updateMapSetup(const HylDeviceId &devId, const JobTagMap &tags, bool dropAuxPin,
                                       bool keepArrayLogTags, bool sendFlag, bool toArrayMembers)
{
    Q_UNUSED(devId);
    Q_UNUSED(tags);
    Q_UNUSED(dropAuxPin);
    Q_UNUSED(keepArrayLogTags);
    Q_UNUSED(sendFlag);
    Q_UNUSED(toArrayMembers);
}

void TarnJobController::updateMapSetup(const HylDeviceId &devId, const HylJobSettings &settings,
                                       bool dropAuxPin, bool keepArrayLogTags, bool sendFlag,
                                       bool toArrayMembers)
{
    updateMapSetup(devId, settings.map(), dropAuxPin, keepArrayLogTags, sendFlag, toArrayMembers);
}

void TarnJobController::handleTriggersUpdated(const HylDeviceId &devId, const QString &host)
{
    Q_UNUSED(devId);
    Q_UNUSED(host);
}

void TarnJobController::setupTriggers(const HylDeviceId &devId,
                                      std::vector<std::shared_ptr<HylTrigger>> triggers, bool enquireAfter)
{
    Q_UNUSED(devId);
    Q_UNUSED(triggers);
    Q_UNUSED(enquireAfter);
}

void TarnJobController::sensorsRequest(const HylDeviceId &devId, uint16_t reqBits, int duration)
{
    Q_UNUSED(devId);
    Q_UNUSED(reqBits);
    Q_UNUSED(duration);
}

bool TarnJobController::getLogWAVE() const
{
    if (!m_job)
        return false;
    return m_job->logSettings().logWAVEMode() == 1 || m_job->SELSettings().logSoundExposureMode() == 1
           || m_job->impDetectSettings().logImpulseMode() == 1;
}

bool TarnJobController::getLogFFT() const
{
    return m_job && m_job->logSettings().logFftMode() == 1;
}

void TarnJobController::saveBuffClear()
{
    m_cumSEL.clear();
    m_cumImpSEL.clear();
    m_dequeSEL.clear();
}

void TarnJobController::clearProcBuffers()
{
    for (KvlWaveStreamProcessor *proc : std::as_const(m_waveProcs)) {
        // The processor owns its buffers in its own thread.
        if (proc)
            QMetaObject::invokeMethod(
                proc, [proc] { proc->setBuffsToNull(); }, Qt::QueuedConnection);
    }
}
