/*
 * Turns device operations into command payloads, and answers into changes of the device record and
 * signals about them. Commands leave through adapterCmdReady for an adapter that lives in a thread
 * of its own; answers come back through links guarded by m_baseLinked and end in handleResponse.
 * Queued job set-ups and triggers wait in m_cmdQueue until a delayed release emits them. The last
 * payload of each command code is kept, so that handleCorruptAnswer can decide on a resend. The
 * factory at the end picks the controller class from the device type.
 */
#include "qtcommon/devicelink/KvlDeviceController.h"

#include <QThread>

#include "common/KvlLog.h"
#include "hyiface/protocol/HylControlMessage.h"
#include "hyiface/protocol/HylEnquireCmd.h"
#include "hyiface/protocol/HylEnquireTrigger.h"
#include "hyiface/protocol/HylResetCmd.h"
#include "hyiface/protocol/HylSetTimeCmd.h"
#include "qtcommon/devicelink/DepotDeviceController.h"
#include "qtcommon/devicelink/GtnDeviceController.h"
#include "qtcommon/devicelink/HylDeviceController.h"
#include "qtcommon/devicelink/QvrDeviceController.h"

namespace {

constexpr HylDeviceType kQvrType = HYL_DEV_QVR;

// Requests that only read from the device (enquiries, file reads, listings): sent again, they change
// nothing there. Every other command the device may already have carried out when its answer came spoilt.
bool isRepeatable(uint8_t code)
{
    switch (code) {
    case HYL_CMD_ENQUIRE:
    case HYL_CMD_ENQUIRE_SETUP:
    case HYL_CMD_READ_FILE:
    case HYL_CMD_DIR_LISTING:
    case HYL_CMD_FILE_SIZE:
    case HYL_CMD_ENQUIRE_TRIGGERS:
    case HYL_CMD_ENQUIRE_BATT:
    case HYL_CMD_ENQUIRE_SYNC:
        return true;
    default:
        return false;
    }
}

// What to send again for a command whose answer came spoilt: the same request when it only reads, a set
// time built anew with the computer's clock now (sent as it was, it would set the device's clock back by
// as long as the spoilt answer took), nothing for any other command.
std::shared_ptr<HylControlMsgPayload> repeatable(const std::shared_ptr<HylControlMsgPayload> &sent,
                                                 int64_t now)
{
    if (!sent)
        return nullptr;
    if (isRepeatable(sent->commandCode()))
        return sent;
    const auto setTime = std::dynamic_pointer_cast<const HylSetTimeCmd>(sent);
    if (!setTime)
        return nullptr;
    // All ones only reads the clock.
    if (setTime->time() == -1)
        return sent;
    // The low 32 bits go into a signed int: 1700000000 passes unchanged, while 2147483648 becomes
    // -2147483648.
    return std::make_shared<HylSetTimeCmd>(int(int32_t(uint32_t(uint64_t(now) & 0xFFFFFFFFu))));
}

bool isEventTrigger(const std::shared_ptr<HylTrigger> &trigger)
{
    // Both the test type and the class must fit; setupTriggers relies on this for its static_cast
    // to HylTrigger_5_6. A null trigger gives false.
    return trigger
           && (trigger->testType() == TRIG_TEST_BAND_ABOVE || trigger->testType() == TRIG_TEST_BAND_BELOW)
           && dynamic_cast<const HylTrigger_5_6 *>(trigger.get());
}

} // namespace

KvlDeviceController::KvlDeviceController(std::shared_ptr<HylDevice> device, HylConnectionType connType,
                                         QObject *parent)
    : QObject(parent)
    , m_connType(connType)
{
    m_device
        = device ? std::shared_ptr<KvlDevice>(std::move(device)) : std::make_shared<HylDevice>(HYL_DEV_NONE);
    // This type gets no adapter and no thread here, which is why later code tests m_adapter and
    // m_adapterThread before use.
    if (m_device->devType() == kQvrType)
        return;
    init(connType);
}

KvlDeviceController::KvlDeviceController(HylConnectionType connType, QObject *parent)
    : QObject(parent)
    , m_device(std::make_shared<HylDevice>(HYL_DEV_NONE))
    , m_connType(connType)
{
    m_adapter = new HylCommandAdapter(connType);
    createBaseConnections();
}

void KvlDeviceController::init(HylConnectionType connType)
{
    m_adapter = new HylCommandAdapter(connType);
    // Set while the adapter still belongs to this thread: once createBaseConnections has moved it,
    // a direct call would race with its own thread.
    m_adapter->setIpAddr(m_device->netHostInfo().ipAddress());
    createBaseConnections();
}

// Cuts the links, stops the clock and then waits for the adapter's thread. The wait must come
// before the delete, because destroying a QThread that still runs aborts the program.
KvlDeviceController::~KvlDeviceController()
{
    m_device.reset();
    if (m_adapter)
        disConnectBaseConnections();
    m_clockTimer.stop();
    if (m_adapterThread) {
        m_adapterThread->quit();
        m_adapterThread->wait();
        // The thread has ended and deleted the adapter; its object can go now.
        delete m_adapterThread;
        m_adapterThread = nullptr;
    }
    m_adapter = nullptr;
    m_cmdQueue.clear();
}

void KvlDeviceController::createBaseConnections()
{
    if (!m_adapter)
        return;
    m_adapterThread = new QThread;
    // From here on signals reach the adapter as queued calls in its own thread; those emitted
    // before start() wait in its event queue.
    m_adapter->moveToThread(m_adapterThread);
    HylCommandAdapter *adapter = m_adapter;

    connect(this, qOverload<QString>(&KvlDeviceController::requestOpenAdapter), adapter,
            &HylCommandAdapter::openIpConnection);
    connect(this, qOverload<QString, uint32_t>(&KvlDeviceController::requestOpenAdapter), adapter,
            &HylCommandAdapter::openSerConnection);
    connect(this, &KvlDeviceController::requestCloseAdapter, adapter, &HylCommandAdapter::closeConnection);
    connect(this, &KvlDeviceController::signalStopCollect, adapter, &HylCommandAdapter::setDataScanConf);
    connect(this, &KvlDeviceController::adapterCmdReady, adapter, &HylCommandAdapter::sendCommand);
    // Answers go through a check of the link, so none reaches the controller once it is cut, even one
    // already queued; the handler itself is virtual, so a kind's override receives them.
    m_baseLinks = {
        connect(adapter, &HylCommandAdapter::commandResponse, this,
                [this](std::shared_ptr<const HylControlMsgPayload> resp) {
                    if (m_baseLinked)
                        handleAdapterResponse(std::move(resp));
                }),
        connect(adapter, &HylCommandAdapter::signalErrorResponse, this,
                [this](std::string text) {
                    if (m_baseLinked)
                        handleErrorResponse(std::move(text));
                }),
        connect(adapter, &HylCommandAdapter::connectionOpen, this,
                [this] {
                    if (m_baseLinked)
                        handleAdapterConnection();
                }),
        connect(adapter, &HylCommandAdapter::connectionClosed, this,
                [this] {
                    if (m_baseLinked)
                        handleAdapterClosed();
                }),
        connect(this, &KvlDeviceController::setDataScanConf, adapter, &HylCommandAdapter::setDataScanConf),
        connect(adapter, &HylCommandAdapter::answerCorrupt, this,
                [this](quint8 code) {
                    if (m_baseLinked)
                        handleCorruptAnswer(code);
                }),
    };
    // Kept for a resend should the answer come spoilt.
    connect(this, &KvlDeviceController::adapterCmdReady, this,
            [this](const std::shared_ptr<HylControlMsgPayload> &payload) {
                if (payload)
                    m_lastSent[payload->commandCode()] = payload;
            });
    m_baseLinked = true;
    // This link is not in m_baseLinks and has no flag test, so errors are still relayed after
    // disConnectBaseConnections.
    connect(adapter, &HylCommandAdapter::error, this, &KvlDeviceController::error);
    connect(adapter, &QObject::destroyed, this, &KvlDeviceController::disConnectBaseConnections);
    connect(this, &QObject::destroyed, m_adapterThread, &QThread::quit);
    connect(m_adapterThread, &QThread::finished, m_adapterThread, &QObject::deleteLater);
    // deleteLater suits the adapter because deferred deletions are carried out as the thread
    // finishes, in the adapter's own thread.
    connect(m_adapterThread, &QThread::finished, adapter, &QObject::deleteLater);
    connect(&m_clockTimer, &QTimer::timeout, this, &KvlDeviceController::tickDeviceTime);
    m_adapterThread->start(QThread::InheritPriority);
}

void KvlDeviceController::disConnectBaseConnections()
{
    // The flag stops answers already queued, the loop stops new ones; adapterCmdReady can still
    // reach the adapter, as its link is not in the list. A second call does no harm.
    m_baseLinked = false;
    for (QMetaObject::Connection &link : m_baseLinks)
        disconnect(link);
}

void KvlDeviceController::setDevice(std::shared_ptr<HylDevice> device)
{
    // Only the record changes. The adapter is not told; openChannel takes the address from the new
    // record the next time it runs. Null is accepted, hence the tests of m_device elsewhere.
    m_device = std::move(device);
}

void KvlDeviceController::openChannel(HylChannel chan)
{
    if (chan != HYL_CHAN_COMMAND)
        return;
    // A serial link needs no device, just port name and rate; otherwise the record's address is
    // used, or an empty string when there is no record.
    if (m_connType == HYL_CONNTYPE_SERIAL)
        emit requestOpenAdapter(m_serialPortName, m_baudRate);
    else if (m_device)
        emit requestOpenAdapter(QString::fromStdString(m_device->netHostInfo().ipAddress().toString()));
    else
        emit requestOpenAdapter(QString());
}

void KvlDeviceController::closeChannel(HylChannel chan)
{
    if (chan == HYL_CHAN_COMMAND)
        emit requestCloseAdapter();
}

void KvlDeviceController::closeAll()
{
    if (m_device && m_device->devType() == kQvrType)
        if (auto *array = dynamic_cast<QvrDeviceController *>(this))
            array->closeAll();
    emit requestCloseAdapter();
    // Without this the clock would go on counting for a closed device; the next good set-time
    // answer starts it again.
    m_clockTimer.stop();
}

void KvlDeviceController::clearConfigStat()
{
    if (m_device)
        m_device->setConfigStat(HYL_JOBCFG_CLEARED);
}

QDateTime KvlDeviceController::deviceTimeUtc() const
{
    const int64_t seconds = m_device ? m_device->timeUtc() : 0;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

QDateTime KvlDeviceController::deviceTimeLocal() const
{
    return deviceTimeUtc().toLocalTime();
}

void KvlDeviceController::handleAdapterConnection()
{
    // The flag follows the link even without a device; the record is updated before the signal so
    // that listeners read the new status.
    m_cmdChanOpen = true;
    if (!m_device)
        return;
    m_device->setCncPortStatus(HYL_CONN_CONNECTED);
    emit channelOpen(m_device->deviceId(), HYL_CHAN_COMMAND);
}

void KvlDeviceController::handleAdapterClosed()
{
    m_cmdChanOpen = false;
    if (!m_device)
        return;
    m_device->setCncPortStatus(HYL_CONN_AVAILABLE);
    emit channelClosed(m_device->deviceId(), HYL_CHAN_COMMAND);
}

void KvlDeviceController::tickDeviceTime()
{
    if (!m_device)
        return;
    // Counts on from the last time the device reported, not from the computer's clock: after an
    // answer of 1000 the next ticks give 1001 and 1002. The next good answer overwrites any drift.
    m_device->setTimeUtc(m_device->timeUtc() + 1);
    emit timeChanged(*m_device);
}

void KvlDeviceController::updateStreamStatus(HylPort port, HylPortConnStatus status)
{
    if (m_device)
        m_device->setStreamStatus(port, status);
}

void KvlDeviceController::handleErrorResponse(std::string errorMes)
{
    emit signalErrorMes(std::move(errorMes));
}

void KvlDeviceController::setSingleShot(SingleShot singleShot)
{
    m_singleShot = std::move(singleShot);
}

void KvlDeviceController::schedule(int delayMs, std::function<void()> action) const
{
    if (m_singleShot) {
        // The actions capture this, so an installed function must not run one after the controller
        // is gone; the timer below has the controller as its context and drops the action by
        // itself.
        m_singleShot(delayMs, std::move(action));
        return;
    }
    QTimer::singleShot(delayMs, this, std::move(action));
}

std::string KvlDeviceController::logTag() const
{
    return m_device ? m_device->deviceId().friendlyName() : std::string();
}

int64_t KvlDeviceController::currentTimeUtc() const
{
    // Whole seconds, since handleSetTimeAnswer compares for equality with the device's time.
    return QDateTime::currentSecsSinceEpoch();
}

// ---- Commands

void KvlDeviceController::sendEnquire() const
{
    emit adapterCmdReady(std::make_shared<HylEnquireCmd>());
}

void KvlDeviceController::enquireJobSetup() const
{
    emit adapterCmdReady(std::make_shared<HylJobSetupEnq>(HylJobTagMap(), HylJobSetupCmd::tagBasedSetup));
}

void KvlDeviceController::sendSetTime(int64_t time) const
{
    // 0 asks the device for its clock, as all ones does.
    const uint32_t wire = time == 0 ? 0xFFFFFFFFu : uint32_t(uint64_t(time) & 0xFFFFFFFFu);
    // A time of 0 thus becomes -1 in the payload, the value repeatable() takes as a mere reading
    // of the clock, so such a request is resent unchanged.
    emit adapterCmdReady(std::make_shared<HylSetTimeCmd>(int(int32_t(wire))));
}

void KvlDeviceController::resetDevice() const
{
    emit adapterCmdReady(std::make_shared<HylResetCmd>());
}

void KvlDeviceController::resetPassword() const
{
    emit adapterCmdReady(std::make_shared<HylMsgPayload>(uint8_t('V')));
}

void KvlDeviceController::enquireTriggers() const
{
    emit adapterCmdReady(std::make_shared<HylMsgPayload>(uint8_t('R')));
}

void KvlDeviceController::clearTriggers() const
{
    emit adapterCmdReady(std::make_shared<HylMsgPayload>(uint8_t('U')));
}

void KvlDeviceController::enquireTimeSync() const
{
    emit adapterCmdReady(std::make_shared<HylMsgPayload>(uint8_t('[')));
}

void KvlDeviceController::qvrProcEnquire() const
{
    // Does nothing unless this object is a QvrDeviceController with isEnabledQvrCgiCon() true; the
    // base class has no enquiry of its own for this type.
    if (const auto *array = dynamic_cast<const QvrDeviceController *>(this);
        array && array->isEnabledQvrCgiCon())
        array->sendQvrEnquire();
}

void KvlDeviceController::startUpProc()
{
    if (m_device && m_device->devType() == kQvrType) {
        qvrProcEnquire();
        return;
    }
    sendEnquire();
    enquireJobSetup();
    enquireTriggers();
}

void KvlDeviceController::sendJobSetup(const HylJobTagMap &map, bool queued)
{
    auto command = std::make_shared<HylJobSetupCmd>(HylJobTagMap(map), HylJobSetupCmd::tagBasedSetup);
    if (queued) {
        dropQueued(QueueKind::JobSetup);
        enqueue(QueueKind::JobSetup, std::move(command), kJobSetupReleaseMs);
    } else {
        emit adapterCmdReady(std::move(command));
    }
    // Reads the settings back, with the delay counted from this call and not from the release; the
    // answer merges what the device reports into the record.
    schedule(kJobSetupEnquiryMs, [this] { enquireJobSetup(); });
    // Marks the set-up as sent even while it waits in the queue; the device's answer turns this
    // into accepted or rejected in handleResponse.
    if (m_device)
        m_device->setConfigStat(HYL_JOBCFG_SENT);
}

void KvlDeviceController::mergeJobSettings(const HylJobTagMap &map)
{
    if (m_device)
        m_device->mergeJobSettings(HylJobSettings(map));
}

void KvlDeviceController::setupTriggers(std::vector<std::shared_ptr<HylTrigger>> triggers, bool enquireAfter)
{
    // Triggers still waiting from an earlier call belong to an outdated list and must not mix with
    // this one.
    dropQueued(QueueKind::Triggers);
    if (triggers.empty()) {
        clearTriggers();
        if (enquireAfter)
            schedule(kTriggerStepMs, [this] { enquireTriggers(); });
        return;
    }

    // Counts the send slots, kTriggerStepMs apart. With 1, 2, 3 held and 1, 3 wanted, number 2 is
    // missing, so a clear goes out at once and takes slot 1, triggers 1 and 3 follow at steps 2
    // and 3, and the enquiry at step 4.
    int steps = 0;
    bool clearFirst = false;
    if (m_device && !m_device->triggers().empty()) {
        HylDevice wanted(m_device->devType());
        wanted.setTriggers(triggers);
        for (const std::shared_ptr<HylTrigger> &held : m_device->triggers()) {
            if (!isEventTrigger(held))
                continue;
            const auto *event = static_cast<const HylTrigger_5_6 *>(held.get());
            // One held event trigger that is no longer wanted forces the clear, as no command used
            // here removes a single trigger.
            if (!wanted.trigger(event->trigNum())) {
                clearFirst = true;
                break;
            }
        }
        if (clearFirst) {
            clearTriggers();
            steps = 1;
        }
    }

    bool sent = false;
    for (const std::shared_ptr<HylTrigger> &trigger : triggers) {
        if (!isEventTrigger(trigger))
            continue;
        const auto *event = static_cast<const HylTrigger_5_6 *>(trigger.get());
        // After a clear the held copies no longer count, so every wanted event trigger is sent;
        // otherwise one that compares equal to the held trigger is skipped and takes no slot.
        if (!clearFirst && m_device) {
            const std::shared_ptr<HylTrigger_5_6> held = m_device->trigger(event->trigNum());
            if (held && held->compare(trigger.get()))
                continue;
        }
        ++steps;
        // Copied, so that the queued command does not change with the caller's trigger while it
        // waits.
        enqueue(QueueKind::Triggers, std::make_shared<HylTrigger_5_6>(*event), steps * kTriggerStepMs);
        sent = true;
    }
    if (enquireAfter)
        schedule((steps + 1) * kTriggerStepMs, [this] { enquireTriggers(); });
    // Records the wanted list before the device has confirmed it; the answer to enquireTriggers
    // replaces it if the device holds something else.
    if (sent && m_device)
        m_device->setTriggers(triggers);
}

void KvlDeviceController::dropQueued(QueueKind kind)
{
    // Timers already set for dropped entries still fire; release() then sends the oldest entry of
    // the kind, or finds none and does nothing.
    std::erase_if(m_cmdQueue, [kind](const QueuedCommand &entry) { return entry.kind == kind; });
}

void KvlDeviceController::enqueue(QueueKind kind, std::shared_ptr<HylControlMsgPayload> payload,
                                  int releaseMs)
{
    // The entry must be in the queue before the release is scheduled, since an installed
    // single-shot function may run the action at once.
    m_cmdQueue.push_back({kind, std::move(payload)});
    schedule(releaseMs, [this, kind] { release(kind); });
}

void KvlDeviceController::release(QueueKind kind)
{
    for (auto it = m_cmdQueue.begin(); it != m_cmdQueue.end(); ++it) {
        if (it->kind != kind)
            continue;
        // Taken out before the signal, because a slot may change the queue and make the iterator
        // invalid. One call sends one entry, the oldest of its kind, which keeps triggers in their
        // order.
        std::shared_ptr<HylControlMsgPayload> payload = std::move(it->payload);
        m_cmdQueue.erase(it);
        emit adapterCmdReady(std::move(payload));
        return;
    }
}

// ---- Answers

void KvlDeviceController::handleAdapterResponse(std::shared_ptr<const HylControlMsgPayload> resp)
{
    handleResponse(resp, "virtual void KvlDeviceController::handleAdapterResponse(std::shared_ptr<const "
                         "HylControlMsgPayload>)");
}

void KvlDeviceController::handleCorruptAnswer(uint8_t code)
{
    const std::string name = std::string("'") + char(code) + "'";
    const auto sent = m_lastSent.find(code);
    // Data-collect requests repeat by themselves in scan mode.
    if (sent == m_lastSent.end() || !sent->second || code == HYL_CMD_COLLECT_DATA) {
        emit signalErrorMes("an answer " + name + " failed its CRC check and was dropped");
        return;
    }
    // A command that changes the device (a reset, a job set-up, a file written or deleted, a new baud
    // rate) is never sent twice: its answer came, so the device has most likely carried it out already.
    const std::shared_ptr<HylControlMsgPayload> again = repeatable(sent->second, currentTimeUtc());
    if (!again) {
        emit signalErrorMes("the answer to command " + name
                            + " failed its CRC check and was dropped; the command is not sent again");
        return;
    }
    // The count belongs to the command code and starts at 0. With a limit of 2, the first and
    // second spoilt answers each cause a resend, the third resets the count and gives up.
    int &tries = m_corruptRetries[code];
    if (tries >= kMaxCorruptRetries) {
        tries = 0;
        emit signalErrorMes("the answer to command " + name + " failed its CRC check "
                            + std::to_string(kMaxCorruptRetries + 1)
                            + " times; the command is not sent again");
        return;
    }
    ++tries;
    emit signalErrorMes("the answer to command " + name + " failed its CRC check; sending the command again ("
                        + std::to_string(tries) + " of " + std::to_string(kMaxCorruptRetries) + ")");
    // Goes out like a fresh command, so the lambda on adapterCmdReady stores it too; a rebuilt
    // set-time thereby replaces the old one.
    emit adapterCmdReady(again);
}

void KvlDeviceController::handleResponse(const std::shared_ptr<const HylControlMsgPayload> &resp,
                                         const char *handlerName)
{
    if (!resp) {
        KVL_DEBUG("control", logTag()) << "nullptr == resp: " << handlerName;
        return;
    }
    if (!m_device)
        return;
    // A good answer ends the series of retries for its code. The entry is erased even at 0, the
    // state left after giving up, but recovery is reported only above 0.
    if (const auto retried = m_corruptRetries.find(resp->commandCode()); retried != m_corruptRetries.end()) {
        if (retried->second > 0)
            emit signalRecoveredMes(std::string("command '") + char(resp->commandCode())
                                    + "' answered correctly after it was sent again");
        m_corruptRetries.erase(retried);
    }
    switch (resp->commandCode()) {
    case HYL_CMD_SET_TIME:
        if (const auto answer = std::dynamic_pointer_cast<const HylSetTimeCmd>(resp))
            handleSetTimeAnswer(*answer);
        break;
    case HYL_CMD_JOB_SETUP:
        if (const auto answer = std::dynamic_pointer_cast<const HylJobSetupCmd>(resp)) {
            if (answer->isError()) {
                m_device->setConfigStat(HYL_JOBCFG_REJECTED);
                const std::shared_ptr<HylJobSetupErr> err = answer->error();
                emit jobSetupErr(m_device, err);
                KVL_DEBUG("control", logTag())
                    << "JOB SETUP ERROR CODE: " << (err ? uint16_t(err->errorCode()) : 0);
            } else {
                m_device->mergeJobSettings(HylJobSettings(answer->jobSetup()));
                m_device->setConfigStat(HYL_JOBCFG_ACCEPTED);
                emit jobSetupGotFromDev(*m_device);
            }
        }
        break;
    case HYL_CMD_ENQUIRE:
        if (const auto answer = std::dynamic_pointer_cast<const HylEnquireCmd>(resp)) {
            const bool needUpdate = m_device->updateDeviceInfo(*answer);
            emit enquireResponse(*m_device, needUpdate);
        }
        break;
    case HYL_CMD_ENQUIRE_SETUP:
        if (const auto answer = std::dynamic_pointer_cast<const HylJobSetupEnq>(resp)) {
            // Read before the merge fills the record: m_settingsReady becomes true only if no
            // settings were held until now.
            const bool heldAny = !m_device->jobSettings().map().empty();
            const HylJobSettings read(answer->jobSetup());
            if (!(read == m_device->jobSettings())) {
                m_device->mergeJobSettings(read);
                m_settingsReady = !heldAny;
                emit jobSettingsChanged(m_device);
            }
            // Sent whether or not the settings differed, so a listener waiting for the read learns
            // that it is done; jobSettingsChanged tells of differences.
            emit jobSetupReadFromDev(*m_device);
        }
        break;
    case HYL_CMD_ENQUIRE_TRIGGERS:
        if (const auto answer = std::dynamic_pointer_cast<const HylEnquireTrigger>(resp)) {
            const std::list<std::shared_ptr<HylTrigger>> listed = answer->triggers();
            const std::vector<std::shared_ptr<HylTrigger>> read(listed.begin(), listed.end());
            if (!m_device->compareTriggers(read)) {
                m_device->setTriggers(read);
                emit signalTrigUdated(m_device);
            }
        }
        // Tells that the enquiry was answered, whether or not the list changed; signalTrigUdated
        // comes first when it did.
        emit signalEnqTrig(m_device);
        break;
    case HYL_CMD_RESET_DEVICE:
        emit signalDevReset(*m_device);
        break;
    case HYL_CMD_ENQUIRE_SYNC:
        if (const auto answer = std::dynamic_pointer_cast<const HylEnquireTimeSync>(resp))
            emit enquireResponseTimeSync(answer, std::dynamic_pointer_cast<HylDevice>(m_device));
        break;
    default:
        break;
    }
}

void KvlDeviceController::handleSetTimeAnswer(const HylSetTimeCmd &answer)
{
    // An answer of -1 is treated as a failure, so neither the stored time nor the match count is
    // touched.
    if (answer.time() == -1) {
        emit timeChangeErr(*m_device);
        return;
    }
    // The device counts as synchronised after two matches in a row with the computer's second:
    // match, miss, match gives counts 1, 0, 1 and no sync; match, match gives 2.
    if (!m_device->timeSync()) {
        if (int64_t(answer.time()) == currentTimeUtc()) {
            ++m_timeMatchCount;
            m_timeMatchMax = std::max(m_timeMatchMax, m_timeMatchCount);
        } else {
            m_timeMatchCount = 0;
        }
        if (m_timeMatchMax > 1)
            m_device->setTimeSync(true);
    }
    m_device->setTimeUtc(answer.time());
    emit timeChanged(*m_device);
    // Left alone when already running, so frequent answers do not keep putting off the next tick.
    if (!m_clockTimer.isActive()) {
        m_clockTimer.setInterval(kClockPeriodMs);
        m_clockTimer.start();
    }
}

// ---- Factory

std::shared_ptr<KvlDeviceController> KvlDeviceController::createController(std::shared_ptr<HylDevice> device,
                                                                           HylConnectionType connType)
{
    if (!device) {
        KVL_DEBUG("control") << "KvlDeviceController::createController: no device given";
        return {};
    }
    switch (device->devType()) {
    case HYL_DEV_HYDREL_HF:
    case HYL_DEV_HYDREL_AF:
    case HYL_DEV_PELLOW:
        return std::make_shared<HylDeviceController>(device, connType);
    case HYL_DEV_GANTRY_UNIT:
        return std::make_shared<GtnDeviceController>(std::dynamic_pointer_cast<GtnDevice>(device), connType);
    case HYL_DEV_POWER_CELL:
        return std::make_shared<DepotDeviceController>(std::dynamic_pointer_cast<DepotDevice>(device),
                                                       connType);
    case HYL_DEV_QVR:
        return std::make_shared<QvrDeviceController>(std::dynamic_pointer_cast<QvrDevice>(device), connType);
    default:
        // A type without a controller class of its own is served by this base class.
        return std::make_shared<KvlDeviceController>(device, connType);
    }
}
