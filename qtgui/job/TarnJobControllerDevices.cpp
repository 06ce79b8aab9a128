// Device controllers of the job: their creation and wiring, their reports, the status update tick
// and the settings check.

#include <QPointer>

#include "common/KvlAssert.h"
#include "common/KvlLog.h"
#include "hyiface/device/HylUtil.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtcommon/devicelink/QvrDeviceController.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/job/TarnJobControllerWiring.h"
#include "qtgui/widgets/CJobTableModel.h"

namespace {

const char *const kArrayDifferText
    = "Some settings are different on the primary and secondary devices in the array. All settings except "
      "PPS will "
      "be set the same as the primary device settings for all secondary hydrophones.";

} // namespace

void TarnJobController::createDevController(std::shared_ptr<HylDevice> device)
{
    if (!device)
        return;
    const HylDeviceId devId = device->deviceId();
    if (m_devControllers.contains(devId)) {
        KVL_DEBUG("job") << "void TarnJobController::createDevController(std::shared_ptr<HylDevice>)"
                         << ": Warning! trying to create duplicate controllers " << devId.friendlyName();
        return;
    }
    const auto connType = HylConnectionType(m_job && m_job->controlType() == TarnJobCtrlSerial ? 1 : 0);
    const std::shared_ptr<KvlDeviceController> controller
        = KvlDeviceController::createController(device, connType);
    if (!controller)
        return;
    // A lost channel is the job's to open again, after its retry policy's waits (retryChannel).
    controller->setChannelReopensOnItsOwn(false);
    m_devControllers.insert(devId, controller);
    KvlDeviceController *raw = controller.get();
    // Every handler holds the controller while it runs: what it calls may drop the map's reference.
    const std::weak_ptr<KvlDeviceController> weak = controller;

    connect(raw, &KvlDeviceController::channelOpen, this, [this, weak](HylDeviceId id, HylChannel) {
        const auto hold = weak.lock();
        dispatch(TarnJobConnEvent<JobEvCmdChannelOpen>(id, HYL_PORT_COMMAND));
        handleChannelBack(id);
    });
    if (devId.devType() == HYL_DEV_QVR) {
        connect(raw, &KvlDeviceController::jobSettingsChanged, this,
                [this, weak](std::shared_ptr<KvlDevice> dev) {
                    const auto hold = weak.lock();
                    handleQvrSettingsChanged(dev);
                });
        if (auto *qvr = dynamic_cast<QvrDeviceController *>(raw))
            connectQvrReports(qvr);
    } else {
        connect(raw, &KvlDeviceController::jobSettingsChanged, this,
                [this, weak](std::shared_ptr<KvlDevice> dev) {
                    const auto hold = weak.lock();
                    if (!dev)
                        return;
                    dispatch(TarnJobConnEvent<JobEvJobSettings>(dev->deviceId(), HYL_PORT_COMMAND));
                    checkFFTLength(dev);
                    checkDevDataFormat(dev);
                });
        connect(raw, &KvlDeviceController::signalEnqTrig, this, [this, weak](std::shared_ptr<KvlDevice> dev) {
            const auto hold = weak.lock();
            if (dev)
                dispatch(TarnJobConnEvent<JobEvTriggersRead>(dev->deviceId(), HYL_PORT_COMMAND));
        });
        connect(raw, &KvlDeviceController::jobSetupGotFromDev, this, [this, weak](KvlDevice dev) {
            const auto hold = weak.lock();
            dispatch(TarnJobConnEvent<JobEvJobSettings>(dev.deviceId(), HYL_PORT_COMMAND));
        });
        connect(raw, &KvlDeviceController::jobSetupErr, this,
                [this, devId](std::shared_ptr<KvlDevice>, std::shared_ptr<HylJobSetupErr> err) {
                    deviceNotice(devId, "joberr", "control",
                                 "the device rejected the job set-up"
                                     + (err ? ": " + err->toString() : std::string()));
                });
        // A clock the device would not set (the user's "Set Time Using PC", or the job's own sync) or
        // report: otherwise only its time, unchanged, would show it.
        connect(raw, &KvlDeviceController::timeChangeErr, this, [this, devId](const KvlDevice &) {
            deviceNotice(devId, "clock", "control", "the device did not set or report its clock");
        });
        connect(raw, &KvlDeviceController::error, this, [this, weak, devId](HylControlError err, int code) {
            const auto hold = weak.lock();
            handleControllerError(devId, err, code);
        });
        connect(raw, &KvlDeviceController::signalErrorMes, this,
                [this, devId](const std::string &text) { deviceNotice(devId, "control", "control", text); });
        connect(raw, &KvlDeviceController::signalRecoveredMes, this, [this, devId](const std::string &text) {
            deviceNotice(devId, "control", "control", text, Notice::Recovery);
        });
    }
    connectToStatusModel(raw);
    // The connection's end closes its channels and lets it go (endConnection), and clears the table.
    if (!m_wiring->madeControllers.contains(devId))
        m_wiring->madeControllers.append(devId);
    if (m_statusModel)
        m_wiring->tableToClear = m_statusModel;
}

void TarnJobController::connectToStatusModel(KvlDeviceController *controller)
{
    KVL_ASSERT(controller, return );
    const std::weak_ptr<KvlDeviceController> weak
        = m_devControllers.value(controller->device() ? controller->device()->deviceId() : HylDeviceId());
    connect(controller, &KvlDeviceController::enquireResponse, this,
            [this, weak](KvlDevice dev, bool complete) {
                const auto hold = weak.lock();
                handleEnquiryAnswered(hold, dev, complete);
            });
    connect(controller, &KvlDeviceController::signalTrigUdated, this,
            [this, weak](std::shared_ptr<KvlDevice> dev) {
                const auto hold = weak.lock();
                handleDeviceTriggersUpdated(dev);
            });
    connect(controller, &KvlDeviceController::jobSettingsChanged, this,
            [this](std::shared_ptr<KvlDevice> dev) {
                if (m_statusModel && std::dynamic_pointer_cast<HylDevice>(dev))
                    m_statusModel->deviceUpdated(dev->deviceId());
            });
    connect(controller, &KvlDeviceController::enquireResponseTimeSync, this,
            &TarnJobController::responseTimeSync);
    connect(controller, &KvlDeviceController::timeChanged, this, [this, weak](KvlDevice) {
        // The signal carries the record cut to its base: the full device is the controller's own.
        const auto hold = weak.lock();
        if (const auto device = hold ? std::dynamic_pointer_cast<HylDevice>(hold->devicePtr()) : nullptr)
            emit devTimeUpdated(*device);
    });
    connect(controller, &KvlDeviceController::channelClosed, this,
            [this, weak](HylDeviceId id, HylChannel chan) {
                const auto hold = weak.lock();
                if (hold && hold->property(TarnWiring::kClosedByJobProperty).toBool()) {
                    // The job closed this channel itself: the report belongs to the connection let go.
                    hold->setProperty(TarnWiring::kClosedByJobProperty, false);
                    return;
                }
                handleChannelClosed(id, chan);
            });
}

// ---- reports of the device controllers ----

void TarnJobController::connectQvrReports(QvrDeviceController *controller)
{
    const std::weak_ptr<KvlDeviceController> weak = m_devControllers.value(controller->device()->deviceId());
    const auto qvrId = [](int serial) {
        return HylDeviceId(HYL_DEV_QVR, uint16_t(serial & 0xFFFF));
    };
    connect(controller, &QvrDeviceController::signalQvrTime, this,
            [this, weak, qvrId](int serial, qint64 time) {
                const auto hold = weak.lock();
                const std::shared_ptr<HylDevice> device = devByDevID(qvrId(serial));
                if (!device)
                    return;
                device->setTimeUtc(int32_t(time));
                emit devTimeUpdated(*device);
            });
    connect(controller, &QvrDeviceController::signalResetQVR, this, [this](HylDeviceId id) {
        postWarning(
            QStringLiteral("Warning!"),
            QStringLiteral("QVR device ") + QString::number(id.serialNo())
                + QStringLiteral(" had setting distinguish from main device. It needs to reset this device "
                                 "to apply new settings."));
    });
    const auto arrayFault = [this](const std::shared_ptr<KvlDevice> &device, const QString &what) {
        if (!device)
            return;
        // The GUI sees the error state while the box is open; the channel is marked once it closes.
        changeState(TarnJobStateError);
        const HylDeviceId devId = device->deviceId();
        postWarning(QStringLiteral("Warning!"),
                    QStringLiteral("QVR device ") + QString::number(device->serial()) + what,
                    [this, devId] { setChannelFlag(devId, ChannelConnFailed); });
    };
    connect(controller, &QvrDeviceController::signalQVRErrorStream, this,
            [arrayFault](std::shared_ptr<KvlDevice> device) {
                arrayFault(device,
                           QStringLiteral(" has a streaming error. Please, check array or reset device."));
            });
    connect(controller, &QvrDeviceController::signalQVRnoArray, this,
            [arrayFault](std::shared_ptr<KvlDevice> device) {
                arrayFault(device, QStringLiteral(" doesn't have array. Please, set array for this device."));
            });
    connect(controller, &QvrDeviceController::signalQVRSetConfigRead, this,
            [this, weak, qvrId](HylJobSettings &settings, int serial) {
                const auto hold = weak.lock();
                const auto qvr = std::dynamic_pointer_cast<QvrDevice>(devByDevID(qvrId(serial)));
                if (!qvr)
                    return;
                if (!settings.checkSetupMap(qvr->jobSettings(), true)) {
                    qvr->mergeJobSettings(settings);
                    startUpdateTimer();
                }
                emit jobSettingsReady(false);
            });
    connect(controller, &QvrDeviceController::signalQVRArrayRead, this,
            [this, weak, qvrId](std::vector<HylDeviceId> &ids, int serial) {
                const auto hold = weak.lock();
                const auto qvr = std::dynamic_pointer_cast<QvrDevice>(devByDevID(qvrId(serial)));
                if (!qvr || !m_job)
                    return;
                qvr->setDevList(&ids, qvr);
                m_job->setDevIdListToChannelDev(qvr);
                emit jobSettingsReady(false);
                startUpdateTimer();
            });
}

void TarnJobController::handleQvrSettingsChanged(const std::shared_ptr<KvlDevice> &device)
{
    if (!device)
        return;
    const HylDeviceId devId = device->deviceId();
    if (devId.devType() == HYL_DEV_QVR) {
        const std::shared_ptr<HylDevice> stored = m_devices.value(devId);
        const auto storedQvr = std::dynamic_pointer_cast<QvrDevice>(stored);
        const auto reportedQvr = std::dynamic_pointer_cast<QvrDevice>(device);
        if (stored && stored != device && stored->devType() == HYL_DEV_QVR && storedQvr && reportedQvr)
            storedQvr->setDevList(reportedQvr->devList(), storedQvr);
        if (m_job)
            m_job->setDevIdListToChannelDev(device);
        startUpdateTimer();
    }
    dispatch(TarnJobConnEvent<JobEvJobSettings>(devId, HYL_PORT_COMMAND));
}

void TarnJobController::handleEnquiryAnswered(const std::shared_ptr<KvlDeviceController> &controller,
                                              const KvlDevice &device, bool complete)
{
    if (!complete)
        return;
    // The full record is the controller's own: the signal carries it cut to its base.
    const std::shared_ptr<KvlDevice> held = controller ? controller->devicePtr() : nullptr;
    HylDeviceId devId = device.deviceId();
    if (auto *qvr = dynamic_cast<QvrDevice *>(held.get()); qvr && device.devType() == HYL_DEV_QVR) {
        const HylDeviceId current = qvr->deviceId();
        const auto it = m_channelFlags.find(current);
        if (it != m_channelFlags.end()) {
            const quint32 flags = it.value();
            m_channelFlags.erase(it);
            m_channelFlags.insert(current, flags);
        }
        if (m_job && m_job->channelDevices().contains(current))
            m_job->replaceJobSettings(current);
        devId = current;
    }
    if (m_statusModel)
        m_statusModel->deviceUpdated(devId);
}

void TarnJobController::handleDeviceTriggersUpdated(const std::shared_ptr<KvlDevice> &device)
{
    if (!std::dynamic_pointer_cast<HylDevice>(device))
        return;
    const HylDeviceId devId = device->deviceId();
    const QString host = QString::fromStdString(device->netHostInfo().ipAddress().toString());
    handleTriggersUpdated(devId, host);
    if (m_statusModel)
        m_statusModel->deviceTrigUpdated(devId);
    emit signalTrigUdated(devId);
    sensorsRequest(devId, m_reqSensorData, -1);
}

void TarnJobController::handleControllerError(const HylDeviceId &devId, HylControlError err, int code)
{
    const std::string text = "KvlDeviceController::error signal " + HylUtil::contlCmdErrorStr(err)
                             + " received from controller for " + devId.friendlyName();
    if (err == HYL_CTL_NOT_CONNECTED)
        KVL_DEBUG("job")
            << devId.friendlyName() << " lost connection: " << code
            << " void TarnJobController::handleControllerError(const HylDeviceId&, HylControlError, int)";
    // Each device counts its own errors: a link that keeps failing (a serial port that cannot be
    // opened fails every poll of it) is that device's trouble, never a reason to stop the others.
    if (m_contrErrorCounts.value(devId) == 0) {
        QTimer::singleShot(kErrorBurstMs, this, [this, devId] {
            const auto it = m_contrErrorCounts.find(devId);
            if (it != m_contrErrorCounts.end() && it.value() < 3)
                m_contrErrorCounts.erase(it);
        });
    }
    const int count = ++m_contrErrorCounts[devId];
    // A channel that timed out is its device's alone: the clocks of the others are still asked, and this
    // one is skipped while its channel is closed (inqAllDevTime).
    // A device whose link keeps failing would fill the status line: its reports pass a limit.
    if (admitNotice(devId, "error")) {
        KVL_DEBUG("job") << text;
        emit signalErrorMes(text);
    }
    // The channel is asked again after a wait, never at once: a device that refuses (one that is
    // restarting) would otherwise be asked in a tight loop. A serial port that cannot be opened (its
    // device not plugged in again yet) is such a refusal.
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
    if (err == HYL_CTL_NOT_CONNECTED
        || (err == HYL_CTL_SERIAL_PORT_ERROR && controller && !controller->isCmdChanOpen()))
        retryChannel(devId);
    if (count > kMaxControllerErrors) {
        m_contrErrorCounts.remove(devId);
        // A burst this long is the device's alone to pay for: an open channel that keeps failing is
        // closed and, like a lost one, opened again after the retry policy's wait; the other devices go
        // on recording.
        if (controller && controller->isCmdChanOpen())
            controller->closeChannel(HYL_CHAN_COMMAND);
        retryChannel(devId);
    }
}

void TarnJobController::handleChannelClosed(const HylDeviceId &devId, HylChannel)
{
    // Only this device is lost: the others go on, and this one is connected again on its own.
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
    if (!controller)
        return;
    if (const std::shared_ptr<KvlDevice> device = controller->devicePtr()) {
        if (device->netStat() != HYL_NET_UNREACHABLE) {
            device->setNetStat(HYL_NET_UNREACHABLE);
            if (m_statusModel)
                m_statusModel->deviceUpdated(devId);
        }
    }
    retryChannel(devId);
}

// ---- status update tick and settings check ----

void TarnJobController::updateTimerTick()
{
    const int interval = m_updateTimer.interval();
    const ControllerMap controllers = m_devControllers;
    for (auto it = controllers.cbegin(); it != controllers.cend(); ++it) {
        const std::shared_ptr<KvlDeviceController> &controller = it.value();
        if ((interval <= kShortTimerMs && !controller->settingsReady()) || interval > kLongUpdateMs)
            controller->startUpProc();
        const auto *sensLogger = dynamic_cast<KvlSensorsLogger *>(sensLoggers().value(it.key()));
        if (!(sensLogger && sensLogger->logType() == SENSOR_LOG_BATTERY))
            sensorsRequest(it.key(), m_reqSensorData, -1);
    }
    QTimer::singleShot(interval <= 200 ? interval / 2 : 100, this, &TarnJobController::checkDevSettings);
}

void TarnJobController::checkDevSettings()
{
    if (m_devControllers.isEmpty())
        return;
    bool allReady = true;
    bool changed = false;
    bool anyPassed = false;
    const ControllerMap controllers = m_devControllers;
    for (auto it = controllers.cbegin(); it != controllers.cend(); ++it) {
        const std::shared_ptr<KvlDeviceController> &controller = it.value();
        KvlDevice *device = controller->device();
        TarnDeviceSettings *jobSettings = m_job ? m_job->jobDevSettings(it.key()) : nullptr;
        if (!device || !jobSettings || device->jobSettings().map().empty()) {
            controller->setSettingsReady(false);
            allReady = false;
            continue;
        }
        // An array whose members are not known yet is not ready, whatever its mark says.
        const auto *qvrCtrl = dynamic_cast<const QvrDeviceController *>(controller.get());
        if (auto *qvr = dynamic_cast<QvrDevice *>(device);
            qvrCtrl && qvrCtrl->isEnabledQvrCgiCon() && qvr && qvr->devList()->empty()) {
            allReady = false;
            continue;
        }
        if (!(*jobSettings == device->jobSettings())) {
            jobSettings->mergeMap(device->jobSettings().map());
            changed = true;
        }
        controller->setSettingsReady(true);
        if (device->netStat() != HYL_NET_REACHABLE)
            device->setNetStat(HYL_NET_REACHABLE);
        anyPassed = true;
    }
    if (anyPassed) {
        if (changed)
            emit jobSettingsReady(allReady);
        if (m_job)
            m_job->setModified(false);
    }
    if (!allReady)
        return;

    if (m_job && m_devControllers.size() >= 2 && m_job->channelDevices().size() >= 2 && m_job->isArrayRegime()
        && m_devControllers.contains(m_job->channelDevices().first())) {
        const HylDeviceId primaryId = m_job->channelDevices().first();
        const std::shared_ptr<KvlDeviceController> primaryCtrl = m_devControllers.value(primaryId);
        if (const auto primaryDev = std::dynamic_pointer_cast<HylDevice>(primaryCtrl->devicePtr())) {
            // The comparison may adjust the devices it is given: the primary is compared as a copy.
            const HylDevice primaryCopy(*primaryDev);
            const HylDevice *primary = &primaryCopy;
            bool differs = false;
            const bool checkLog = m_job->isArrayCheckLog();
            for (auto it = controllers.cbegin(); it != controllers.cend(); ++it) {
                if (it.key() == primaryId || !it.value()->devicePtr())
                    continue;
                const std::shared_ptr<KvlDevice> device = it.value()->devicePtr();
                const bool sameType = device->devType() == primary->devType();
                const bool equal = sameType ? device->checkArray(*primary, checkLog, false)
                                            : device->checkArrayRates(*primary, checkLog, false);
                if (equal)
                    continue;
                if (sameType)
                    updateMapSetup(it.key(), device->jobSettings().map(),
                                   {.dropAuxPin = true, .keepArrayLogTags = checkLog, .sendFlag = true});
                else
                    updateMapSetup(it.key(), device->jobSettings(),
                                   {.dropAuxPin = true, .keepArrayLogTags = checkLog, .sendFlag = true});
                setupTriggers(it.key(), primary->triggers(), false);
                differs = true;
            }
            if (differs && m_job->isNewJobReg()) {
                postWarning(QStringLiteral("Warning!"), QString::fromLatin1(kArrayDifferText));
                m_job->setNewJobReg(false);
            }
        }
    }

    if (m_updateTimer.interval() != kLongUpdateMs)
        m_updateTimer.setInterval(kLongUpdateMs);
    if (m_timeSyncTimer.interval() != kLongTimeSyncMs)
        m_timeSyncTimer.setInterval(kLongTimeSyncMs);
    if (!m_timeSyncTimer.isActive()) {
        inqAllDevTime();
        m_timeSyncTimer.start();
    }
    if (m_job && m_job->isNewJobReg())
        m_job->setNewJobReg(false);
}
