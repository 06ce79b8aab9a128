// Discovery, the three periodic timers and their pause, found devices, look-ups and channel flags.

#include <QPointer>

#include "common/KvlAssert.h"
#include "common/KvlLog.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtcommon/devicelink/QvrDeviceController.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/job/TarnJobControllerWiring.h"
#include "qtgui/widgets/CJobTableModel.h"

namespace {

QHostAddress configuredAddress(const HylDeviceId &devId)
{
    return QHostAddress(devId.netHostInfo().ipAddress().toInt());
}

} // namespace

// ---- discovery timer ----

void TarnJobController::restartDuzudTimer(int intervalMs, const QHostAddress &address)
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    stopDuzudTimer(address);
    m_duzudTimer.setCount(0);
    m_duzudTimer.start(intervalMs);
}

void TarnJobController::stopDuzudTimer(const QHostAddress &address)
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    if (!m_duzudTimer.isActive())
        return;
    m_duzudTimer.stop();
    if (!address.toString().isEmpty()) {
        emit duzudInquireLimit(address);
        return;
    }
    for (auto it = m_channelFlags.cbegin(); it != m_channelFlags.cend(); ++it) {
        if (!(it.value() & ChannelFound)) {
            emit duzudInquireLimit(configuredAddress(it.key()));
            return;
        }
    }
}

void TarnJobController::handleDuzudSocketError(QAbstractSocket::SocketError socketError,
                                               QHostAddress hAddress)
{
    emit signalDuzudSocketError(socketError, hAddress);
    if (static_cast<int>(socketError) < 0)
        return;
    // Only a discovery still running waits longer for its next enquiry. An enquiry that fails after the
    // job was disconnected (or its discovery paused or ended) starts none: the user would be told that
    // the program tries to reconnect, and a device answering later would be connected unasked.
    if (!m_duzudTimer.isActive())
        return;
    stopDuzudTimer(hAddress);
    m_duzudTimer.setCount(0);
    m_duzudTimer.start(kDuzudErrorIntervalMs);
}

void TarnJobController::duzudTimerTick()
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    const auto missing = std::find_if(m_channelFlags.cbegin(), m_channelFlags.cend(),
                                      [](quint32 flags) { return !(flags & ChannelFound); });
    if (missing == m_channelFlags.cend()) {
        m_duzudTimer.stopIfActive();
        m_duzudTimer.setCount(0);
        return;
    }
    const uint32_t count = m_duzudTimer.count();
    if (count < kDuzudMaxEnquiries) {
        if (count % 3 == 0 && count < 15)
            emit duzudInquireConDelay(missing.key());
        enquireDuzud();
        m_duzudTimer.setCount(count + 1);
        return;
    }
    stopDuzudTimer(QHostAddress());
    // The user is told the program goes on trying: so it does, one enquiry after each of the retry
    // policy's growing waits, each followed by the same report while the device stays away.
    ++m_discoveryRetries;
    m_duzudTimer.setCount(kDuzudMaxEnquiries - 1);
    m_duzudTimer.start(m_retryPolicy.delayMs(m_discoveryRetries));
}

// ---- status update and device-time timers ----

void TarnJobController::startUpdateTimer()
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    m_updateTimer.setInterval(kShortTimerMs);
    if (!m_updateTimer.isActive())
        m_updateTimer.start();
}

void TarnJobController::setUpdateTimerInterval(unsigned int intervalMs, bool report)
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    if (!m_updateTimer.isActive())
        return;
    if (m_updateTimer.interval() == kLongUpdateMs && intervalMs == static_cast<unsigned int>(kLongUpdateMs))
        return;
    if (!m_timeSyncTimer.isActive())
        return;
    if (m_job && m_job->isNewJobReg())
        return;
    for (const auto &controller : std::as_const(m_devControllers)) {
        if (!controller->settingsReady()) {
            if (report)
                emit jobSettingsArentReady();
            return;
        }
    }
    m_updateTimer.setInterval(static_cast<int>(qMin<unsigned int>(intervalMs, INT_MAX)));
    if (intervalMs <= static_cast<unsigned int>(kShortTimerMs)) {
        for (const auto &controller : std::as_const(m_devControllers))
            controller->setSettingsReady(false);
    }
}

// ---- pause and resume of the timers ----

void TarnJobController::stopAllTimers(unsigned int pauseMs, bool flag)
{
    // The timers, the paused list and the resume arrangement are the controller's own thread's.
    KVL_ASSERT(QThread::currentThread() == thread(), );
    // Only what runs is paused: a timer its owner stopped (or never started) stays stopped. A second
    // pause before the resume keeps the timers the first one paused.
    if (!m_resumeTimer.isActive())
        m_pausedTimers.clear();
    for (QTimer *timer : {static_cast<QTimer *>(&m_duzudTimer), &m_updateTimer, &m_timeSyncTimer}) {
        if (timer->isActive()) {
            timer->stop();
            if (!m_pausedTimers.contains(timer))
                m_pausedTimers.append(timer);
        }
        if (timer == &m_duzudTimer)
            m_duzudTimer.setCount(0);
    }

    // One resume arrangement per controller: the connection of the resume timer to its action, and the
    // flag it was made with.
    TarnWiring::ControllerState &share = *m_wiring;
    if (!share.resumeMade) {
        share.resumeMade = true;
        share.resumeFlag = flag;
    }
    const int pause = static_cast<int>(qMin<unsigned int>(pauseMs, INT_MAX));
    const bool live = static_cast<bool>(share.resumeConnection);
    bool reconnect = false;
    if (flag && share.resumeFlag) {
        if (live) {
            if (!m_resumeTimer.isActive())
                m_resumeTimer.start(pause);
            return;
        }
        reconnect = true;
    } else if (!flag && m_resumeTimer.isActive()) {
        if (live)
            return; // the running countdown continues
        reconnect = true;
    }
    if (!reconnect) {
        share.resumeFlag = flag;
        if (live)
            QObject::disconnect(share.resumeConnection);
    }
    share.resumeConnection = connect(
        &m_resumeTimer, &QTimer::timeout, this, [this, flag] { resumeTimers(flag); }, Qt::DirectConnection);
    if (!m_resumeTimer.isActive())
        m_resumeTimer.start(pause);
}

void TarnJobController::resumeTimers(bool flag)
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    for (QTimer *timer : std::as_const(m_pausedTimers)) {
        if (timer->isActive())
            continue;
        if (timer == &m_updateTimer && flag)
            timer->start(kShortTimerMs);
        else
            timer->start();
    }
    m_pausedTimers.clear();
    m_resumeTimer.stop();
}

void TarnJobController::cancelTimersResume()
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    m_resumeTimer.stop();
    m_pausedTimers.clear();
}

// ---- found devices ----

void TarnJobController::handleDeviceFound(std::shared_ptr<HylDevice> device)
{
    KVL_ASSERT(device, return );
    if (m_job) {
        const int channel = m_job->findSerialChanlDev(device->serial());
        if (channel >= 0)
            device->setAlias(m_job->channelDevices().at(channel).alias());
    }
    const HylDeviceId devId = device->deviceId();
    m_devices.insert(devId, device);
    if (m_statusModel)
        m_statusModel->addDeviceToDevList(device);
    device->setNetStat(HYL_NET_PENDING);
    dispatch(TarnJobDeviceEvent<JobEvDeviceFound>(devId));
    m_probeDelayMs.remove(devId);
    m_connChecker.checkPort(*device, HYL_PORT_FTP);
}

void TarnJobController::handleNetHostStatus(HylDevice device, HylPort port, HylNetworkStatus status)
{
    const HylDeviceId devId = device.deviceId();
    const std::shared_ptr<HylDevice> held = m_devices.value(devId);
    if (!held)
        return;
    held->setNetStat(status);
    if (m_statusModel)
        m_statusModel->deviceUpdated(devId);
    if (status != HYL_NET_REACHABLE) {
        // A job channel that does not answer is never connected: the user hears which one and why.
        if (m_job && m_job->ifDevInJob(devId))
            deviceNotice(devId, "probe", "job",
                         "does not answer on port " + std::to_string(port) + "; the program keeps trying");
        probeDevice(*held);
        return;
    }
    m_probeDelayMs.remove(devId);
    // Only a job channel gets a command channel: any host answering discovery is shown, never
    // commanded.
    if (!m_job || !m_job->ifDevInJob(devId)) {
        KVL_INFO("job", devId.friendlyName()) << "reachable, but not a channel of the job: no controller";
        return;
    }
    createDevController(held);
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
    if (!controller)
        return;
    // The array kind is reached over its web connection, every other kind over its command channel.
    auto *qvr = dynamic_cast<QvrDeviceController *>(controller.get());
    if (devId.devType() == HYL_DEV_QVR && qvr)
        qvr->checkStatus(m_netManager);
    else
        controller->openChannel(HYL_CHAN_COMMAND);
}

void TarnJobController::probeDevice(const HylDevice &device)
{
    // An unreachable device is probed again after a growing delay, and only while it still belongs to
    // the same connection of the job.
    const HylDeviceId devId = device.deviceId();
    int &delay = m_probeDelayMs[devId];
    delay = delay == 0 ? kProbeRetryFirstMs : qMin(delay + kProbeRetryFirstMs, kProbeRetryMaxMs);
    const uint64_t generation = m_connGeneration;
    QTimer::singleShot(delay, this, [this, devId, generation] {
        if (generation != m_connGeneration)
            return;
        const std::shared_ptr<HylDevice> held = m_devices.value(devId);
        if (held)
            m_connChecker.checkPort(*held, HYL_PORT_FTP);
    });
}

void TarnJobController::handleSerialDeviceFound(std::shared_ptr<HylDevice> device, QString portName,
                                                uint32_t baudRate)
{
    KVL_ASSERT(device, return );
    const HylDeviceId devId = device->deviceId();
    setChannelFlag(devId, ChannelFound);
    if (m_statusModel)
        m_statusModel->addDeviceToDevList(device);
    device->setNetStat(HYL_NET_REACHABLE);
    if (!m_job || !m_job->ifDevInJob(devId)) {
        KVL_INFO("job", devId.friendlyName())
            << "found on " << portName.toStdString() << ", but not a channel of the job: no controller";
        return;
    }
    createDevController(device);
    if (const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId)) {
        controller->setSerialPortName(portName);
        controller->setBaudRate(baudRate);
        controller->openChannel(HYL_CHAN_COMMAND);
    }
    dispatch(TarnJobDeviceEvent<JobEvDeviceFound>(devId));
}

// ---- look-ups ----

std::shared_ptr<HylDevice> TarnJobController::devByIPAddr(const QHostAddress &address) const
{
    const uint32_t ip = address.toIPv4Address();
    for (const auto &device : m_devices) {
        if (device && device->netHostInfo().ipAddress().toInt() == ip)
            return device;
    }
    return {};
}

std::shared_ptr<HylDevice> TarnJobController::devByDevID(const HylDeviceId &devId) const
{
    // Ids are equal by type and serial number: compared without building each device's id (with its
    // network settings, alias and members), as the chart does for every spectrum it is handed.
    for (const auto &device : m_devices) {
        if (device && device->devType() == devId.devType() && device->serial() == devId.serialNo())
            return device;
    }
    return {};
}

std::shared_ptr<KvlDeviceController> TarnJobController::devContrByID(const HylDeviceId &devId) const
{
    return m_devControllers.value(devId);
}

// ---- channel flags ----

void TarnJobController::setChannelFlag(const HylDeviceId &devId, uint32_t flags)
{
    const auto it = m_channelFlags.find(devId);
    if (it != m_channelFlags.end())
        it.value() |= flags;
}

void TarnJobController::clearChannelFlag(const HylDeviceId &devId, uint32_t flags)
{
    const auto it = m_channelFlags.find(devId);
    if (it != m_channelFlags.end())
        it.value() &= ~flags;
}
