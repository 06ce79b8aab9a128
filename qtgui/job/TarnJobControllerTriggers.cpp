// Device triggers: trigger activity applied to the device or the job and relayed, the trigger commands
// (set up, enquire, clear) and the resets with their timer pauses, the epoch log look-ups and the epoch
// settings the chart view reaches through the controller.

#include "acoustics/KvlEpochProcessor.h"
#include "common/KvlLog.h"
#include "qtcommon/devicelink/HylDuzudAdapter.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtcommon/logging/KvlEpochLogger.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

namespace {

constexpr unsigned int kTriggerPauseMs = 2000;
constexpr unsigned int kTriggerSetPauseMs = 5000;
constexpr unsigned int kResetPauseMs = 2000;

} // namespace

void TarnJobController::handleTrigActive(SActiveTrigger actTrig)
{
    const SActiveTrigger event = actTrig;
    if (event.trigType == TrigDevice) {
        if (const std::shared_ptr<HylDevice> device = devByDevID(event.devId)) {
            // The number comes from the device's epoch stream: only a trigger the device has may change.
            const int number = int(event.trigger.trigNum());
            if (number >= 1 && std::size_t(number) <= device->triggers().size())
                device->updateTriggers(number - 1, event.trigger.trgRegime());
            else
                KVL_WARNING("job") << "trigger activity of " << event.devId.friendlyName()
                                   << " names trigger " << number << " of " << device->triggers().size()
                                   << "; not applied";
        }
    } else if (event.trigType == TrigProgram && m_job) {
        m_job->epochSettings().handleTrigActive(event);
    }
    emit signalTrigActive(event);
}

void TarnJobController::setupTriggers(const HylDeviceId &devId,
                                      std::vector<std::shared_ptr<HylTrigger>> triggers, bool enquireAfter)
{
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
    const std::shared_ptr<HylDevice> device = devByDevID(devId);
    if (!controller || !device || device->compareTriggers(triggers))
        return;
    stopAllTimers(kTriggerSetPauseMs, false);
    controller->setupTriggers(triggers, enquireAfter);
}

void TarnJobController::enquireTriggers(const HylDeviceId &devId)
{
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
    if (!controller)
        return;
    stopAllTimers(kTriggerPauseMs, false);
    controller->enquireTriggers();
}

void TarnJobController::enquireTriggers()
{
    if (m_devControllers.isEmpty())
        return;
    stopAllTimers(kTriggerPauseMs, false);
    for (const auto &controller : std::as_const(m_devControllers))
        if (controller)
            controller->enquireTriggers();
}

void TarnJobController::clearTriggers(const HylDeviceId &devId)
{
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
    if (!controller)
        return;
    stopAllTimers(kTriggerPauseMs, false);
    controller->clearTriggers();
}

void TarnJobController::resetDevice(const HylDeviceId &devId)
{
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
    if (!controller)
        return;
    if (devId.devType() != HYL_DEV_QVR) {
        stopAllTimers(kResetPauseMs, true);
        // The device drops its connections as it restarts: expected, and followed by the reconnection
        // every lost device gets.
        m_retries[devId].resetAsked = true;
        controller->resetDevice();
        return;
    }
    // A Qvr recorder is reset on the network level, by its MAC: the identity's, or the found device's
    // when the identity carries none; without either nothing goes out, so no other device is reset.
    KvlMacAddr mac = devId.netHostInfo().macAddress();
    if (mac == KvlMacAddr()) {
        if (const std::shared_ptr<HylDevice> device = devByDevID(devId))
            mac = device->netHostInfo().macAddress();
    }
    if (mac == KvlMacAddr()) {
        KVL_WARNING("job") << "no MAC address known for " << devId.friendlyName() << "; it is not reset";
        return;
    }
    stopAllTimers(kResetPauseMs, true);
    m_duzudAdapter.resetDevice(mac);
}

void TarnJobController::resetPassword(const HylDeviceId &devId)
{
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
    if (!controller)
        return;
    stopAllTimers(kResetPauseMs, true);
    controller->resetPassword();
}

QMap<HylDeviceId, QString> TarnJobController::epochLogFiles() const
{
    QMap<HylDeviceId, QString> files;
    for (auto it = epochLoggers().cbegin(); it != epochLoggers().cend(); ++it)
        if (it.value())
            files.insert(it.key(), it.value()->logPath());
    return files;
}

QMap<HylDeviceId, QStringList> TarnJobController::epochLogLists() const
{
    QMap<HylDeviceId, QStringList> lists;
    for (auto it = epochProcs().cbegin(); it != epochProcs().cend(); ++it) {
        const HylDeviceType type = it.key().devType();
        if (!it.value() || isReplayedFile(type))
            continue;
        // A copy taken under the processor's log lock: the GUI thread never waits on the processor's
        // thread, which may be waiting on the GUI thread.
        lists.insert(it.key(), it.value()->logLines());
    }
    return lists;
}

bool TarnJobController::hasEpochProc() const
{
    return !epochProcs().isEmpty();
}

void TarnJobController::setTrigBeepAlarm(bool on)
{
    if (m_job)
        m_job->epochSettings().setTrigBeepAlarm(on);
}

bool TarnJobController::trigBeepAlarm() const
{
    return m_job && m_job->epochSettings().trigBeepAlarm();
}

void TarnJobController::setMeasEventDur(int duration)
{
    if (m_job)
        m_job->epochSettings().setMeasEventDur(duration);
    emit signalMeasEventDur(duration);
}

int TarnJobController::measEventDur() const
{
    return m_job ? m_job->epochSettings().measEventDur() : -1;
}

void TarnJobController::setShowDevTriggers(bool on)
{
    if (!m_job)
        return;
    CEpochSettings &epoch = m_job->epochSettings();
    if (on && !epoch.showDevTriggers()) {
        epoch.setShowDevTriggers(true);
        emit signalSetShowDevTriggers(true);
    } else if (!on) {
        epoch.setShowDevTriggers(false);
    }
}

bool TarnJobController::showDevTriggers() const
{
    return m_job && m_job->epochSettings().showDevTriggers();
}
