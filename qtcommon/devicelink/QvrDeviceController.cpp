/*
 * Reads an array's configuration and fills its members, then reports the result. checkStatus
 * starts the file read, handleQvrConfigRead opens the WebSocket and starts the deadline, and
 * handleQvrDevListFilled finishes on whichever comes first, the adapter's signal or the timeout.
 * The running timer also serves as the mark that members are being filled. Requests over CGI are
 * separate from this path and depend on m_cgiConEnabled.
 */
#include "qtcommon/devicelink/QvrDeviceController.h"

#include <algorithm>

namespace {

// The base makes no framed command adapter for a device of the array type.
std::shared_ptr<HylDevice> arrayDeviceOrNew(const std::shared_ptr<QvrDevice> &device)
{
    return device ? std::static_pointer_cast<HylDevice>(device) : std::make_shared<QvrDevice>();
}

} // namespace

QvrDeviceController::QvrDeviceController(HylConnectionType connType, QObject *parent)
    : QvrDeviceController(nullptr, connType, parent)
{}

QvrDeviceController::QvrDeviceController(std::shared_ptr<QvrDevice> device, HylConnectionType connType,
                                         QObject *parent)
    : KvlDeviceController(arrayDeviceOrNew(device), connType, parent)
{
    // arrayDeviceOrNew took the pointer by const reference, so device is still intact here and can
    // be moved.
    init(std::move(device));
}

QvrDeviceController::~QvrDeviceController()
{
    // The members are destroyed only after this body, and QObject drops its connections later
    // still. Without the disconnect, a signal sent while the adapter goes down could reach a
    // controller that is already partly destroyed.
    m_cfgTimer.stop();
    if (m_qvrAdapter)
        disconnect(m_qvrAdapter.get(), nullptr, this, nullptr);
}

void QvrDeviceController::init(std::shared_ptr<QvrDevice> device)
{
    // Without a given device, an array device already held is kept; a new one is made only when
    // m_device is null or of another kind.
    if (device)
        m_device = std::move(device);
    else if (!std::dynamic_pointer_cast<QvrDevice>(m_device))
        m_device = std::make_shared<QvrDevice>();
    m_qvrAdapter = std::make_shared<HylQvrCommandAdapter>(HylConnectionType(0));
    // The timer is a repeating one, but handleQvrDevListFilled stops it as its first step, so one
    // start gives one timeout.
    m_cfgTimer.setSingleShot(false);
    connect(&m_cfgTimer, &QTimer::timeout, this, [this] {
        handleQvrDevListFilled();
        if (m_cfgTimer.isActive())
            m_cfgTimer.stop();
    });
    createConnections();
}

void QvrDeviceController::createConnections()
{
    HylQvrCommandAdapter *adapter = m_qvrAdapter.get();
    connect(adapter, &HylQvrCommandAdapter::connectionOpen, this,
            &KvlDeviceController::handleAdapterConnection);
    connect(adapter, &HylQvrCommandAdapter::connectionClosed, this,
            &KvlDeviceController::handleAdapterClosed);
    connect(adapter, &HylQvrCommandAdapter::signalQvrConfigRead, this,
            &QvrDeviceController::handleQvrConfigRead);
    // Every record after the last member was filled says so again; only the first, while the members
    // are being filled, counts.
    connect(adapter, &HylQvrCommandAdapter::signalQvrDevListFilled, this, [this] {
        if (m_cfgTimer.isActive())
            handleQvrDevListFilled();
    });
    connect(adapter, &HylQvrCommandAdapter::signalQvrTime, this, &QvrDeviceController::handleQvrTime);
    connect(adapter, &HylQvrCommandAdapter::signalResetQVR, this, &QvrDeviceController::handleResetQVR);
    connect(adapter, &HylQvrCommandAdapter::signalQVRSetConfigRead, this,
            &QvrDeviceController::handleQVRSetConfigRead);
    connect(adapter, &HylQvrCommandAdapter::signalQVRArrayRead, this,
            &QvrDeviceController::handleQVRArrayRead);
}

std::shared_ptr<QvrDevice> QvrDeviceController::qvrDevice() const
{
    // Gives null when m_device is not an array device, which is why callers test the result.
    return std::dynamic_pointer_cast<QvrDevice>(m_device);
}

void QvrDeviceController::checkStatus(QNetworkAccessManager *manager)
{
    m_qvrAdapter->setNetHostInfo(m_device->netHostInfo());
    m_qvrAdapter->setSerial(m_device->serial());
    // Members left from an earlier read must go first: handleQvrConfigRead takes an empty list to
    // mean no array, and handleQvrDevListFilled compares the filled count with the list's size.
    m_qvrAdapter->clearLists();
    if (!m_qvrAdapter->manager() && !m_netManager)
        m_netManager = manager;
    m_qvrAdapter->getFtpQvrFileConfig();
}

void QvrDeviceController::sendQvrEnquire() const
{
    // m_netManager is a QPointer, so this test also covers a manager that has been destroyed since
    // it was set.
    if (!m_cgiConEnabled || !m_netManager)
        return;
    if (!m_qvrAdapter->manager())
        m_qvrAdapter->setNetworkAccessManager(m_netManager);
    m_qvrAdapter->getCgiQvrConfig();
}

void QvrDeviceController::sendSetQvrTime(qint64 seconds, QNetworkAccessManager *manager)
{
    if (!m_cgiConEnabled)
        return;
    // The adapter keeps the manager it already has; the argument counts only when it has none, and
    // m_netManager is not touched.
    if (!m_qvrAdapter->manager())
        m_qvrAdapter->setNetworkAccessManager(manager);
    m_qvrAdapter->sendSetTime(seconds);
}

void QvrDeviceController::setEnabledQvrCgiCon(bool enabled)
{
    m_cgiConEnabled = enabled;
    m_qvrAdapter->enableNetWork(enabled);
}

void QvrDeviceController::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    if (!m_netManager)
        m_netManager = manager;
}

void QvrDeviceController::closeAll()
{
    // With the timer stopped, a late signalQvrDevListFilled is ignored, because its connection
    // tests isActive.
    if (m_cfgTimer.isActive())
        m_cfgTimer.stop();
    m_qvrAdapter->closeConnection();
}

void QvrDeviceController::sendJobSetup(const HylJobTagMap &map, bool queued)
{
    Q_UNUSED(queued);
    const std::shared_ptr<QvrDevice> array = qvrDevice();
    if (!array || array->deviceId().cDevIdList().empty())
        return;
    m_qvrAdapter->cgiWriteJobSetup(map);
    m_device->setConfigStat(HYL_JOBCFG_SENT);
}

void QvrDeviceController::handleQvrConfigRead(bool bConfFile)
{
    // An empty list ends the attempt with signalQVRnoArray. It also guards the front() call below.
    if (m_qvrAdapter->hylDeviceList().empty()) {
        if (m_cfgTimer.isActive())
            m_cfgTimer.stop();
        m_qvrAdapter->closeConnection();
        emit signalQVRnoArray(m_device);
        return;
    }
    // The first member's job settings stand for the whole array.
    if (const std::shared_ptr<QvrDevice> array = qvrDevice())
        array->mergeJobSettings(m_qvrAdapter->hylDeviceList().front()->jobSettings());
    // When the flag is false the settings are merged and nothing more happens: no WebSocket is
    // opened and no deadline runs.
    if (bConfFile) {
        m_qvrAdapter->openConnection();
        // On a running timer setInterval begins the wait anew, so a second read during the wait
        // gets the full 2000 ms again.
        m_cfgTimer.setInterval(kMemberDeadlineMs);
        if (!m_cfgTimer.isActive())
            m_cfgTimer.start();
    }
}

void QvrDeviceController::handleQvrDevListFilled()
{
    if (m_cfgTimer.isActive())
        m_cfgTimer.stop();
    m_qvrAdapter->closeConnection();

    const std::vector<std::shared_ptr<HylDevice>> &members = m_qvrAdapter->hylDeviceList();
    if (!members.empty()) {
        size_t filled = 0;
        std::shared_ptr<PellowDevice> lastFilled;
        for (const std::shared_ptr<HylDevice> &member : members) {
            // A sensitivity of exactly 0 marks a member that no record has filled yet. With four
            // members of which three have a value, filled is 3 and the error signal below is sent.
            if (!member || member->sensitivity() == 0.0f)
                continue;
            ++filled;
            if (auto pellow = std::dynamic_pointer_cast<PellowDevice>(member))
                lastFilled = pellow;
        }
        if (const std::shared_ptr<QvrDevice> array = qvrDevice()) {
            // The members are handed over before the count is checked, so the array device holds
            // the list even when one of them stayed unfilled.
            array->setDevList(&members, array);
            if (lastFilled)
                array->setSensitivity(lastFilled->sensitivity());
        }
        if (filled != members.size()) {
            emit signalQVRErrorStream(m_device);
            return;
        }
    }
    setSettingsReady(false);
    emit jobSettingsChanged(m_device);
    emit enquireResponse(*m_device, true);
}

void QvrDeviceController::handleQvrTime(int serial, qint64 time)
{
    // A time for this array is stored in its device; one for another serial is passed on with that
    // serial.
    if (uint16_t(serial) == m_device->serial()) {
        m_device->setTimeUtc(int32_t(time));
        emit timeChanged(*m_device);
    } else {
        emit signalQvrTime(serial, time);
    }
}

void QvrDeviceController::handleResetQVR(HylDeviceId devId)
{
    if (devId.serialNo() == m_device->serial())
        emit signalResetQVR(devId);
}

void QvrDeviceController::handleQVRSetConfigRead(HylJobSettings &jobSettings, int serialQVR)
{
    // The settings travel as a non-const reference, which Qt cannot queue: receivers need a direct
    // connection and must copy what they want to keep. The same holds for the list in
    // handleQVRArrayRead.
    emit signalQVRSetConfigRead(jobSettings, serialQVR);
}

void QvrDeviceController::handleQVRArrayRead(std::vector<HylDeviceId> &devIdList, int serialQVR)
{
    emit signalQVRArrayRead(devIdList, serialQVR);
}
