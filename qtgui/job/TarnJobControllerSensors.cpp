// Sensor streams (temperature and humidity, accelerometer and magnetometer, time and battery, trigger
// status) requested from the devices, restarted when the request changes, and the job's battery logging.

#include <QMetaObject>
#include <QTimer>

#include "qtcommon/devicelink/HylDeviceController.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

namespace {

constexpr int kSensorStartDelayMs = 100;
constexpr int kSensorStreamDelayMs = 10;
constexpr int kDefaultRequestS = 3;

// The logger reads its parameters in its own thread: they reach it there, after what it has been sent.
void setSensorsLogParams(KvlSensorsLogger *logger, SENSOR_LOG_TYPE type, int maxRecs, const QString &folder)
{
    QMetaObject::invokeMethod(
        logger, [logger, type, maxRecs, folder] { logger->setLogParams(type, maxRecs, folder); },
        Qt::QueuedConnection);
}

} // namespace

void TarnJobController::sensorsStart(int duration)
{
    if (!m_job)
        return;
    for (const auto &controller : std::as_const(m_devControllers)) {
        if (!dynamic_cast<HylDeviceController *>(controller.get()) || !controller->device())
            continue;
        sensorsRequest(controller->device()->deviceId(), m_reqSensorData, duration);
    }
}

void TarnJobController::sensorsRequest(const HylDeviceId &devId, uint16_t reqBits, int duration)
{
    HylStreamAdapter *adapter = sensStreamers().value(devId);
    if (!adapter || adapter->isStreaming())
        return;
    const int requested = adapter->duration() == 0 ? 0 : duration < 0 ? kDefaultRequestS : duration;
    sensorsStreamStart(adapter, devId, requested, reqBits);
}

void TarnJobController::sensorsStreamReset(HylStreamAdapter *adapter, const HylDeviceId &devId, int duration,
                                           uint16_t reqBits)
{
    Q_UNUSED(devId);
    if (!adapter)
        return;
    const bool sameDuration = int(adapter->duration()) == duration;
    if (sameDuration && adapter->reqData() == reqBits)
        return;
    if (adapter->reqData() != reqBits) {
        // The adapter reads its request bits in its own thread.
        QMetaObject::invokeMethod(
            adapter, [adapter, reqBits] { adapter->setReqData(reqBits); }, Qt::QueuedConnection);
    }
    if (!sameDuration)
        emit signalSetDuration(quint16(duration));
}

void TarnJobController::sensorsStreamStart(HylStreamAdapter *adapter, const HylDeviceId &devId, int duration,
                                           uint16_t reqBits)
{
    if (!adapter)
        return;
    const bool streaming = adapter->isStreaming();
    const bool sameDuration = int(adapter->duration()) == duration;
    if (sameDuration && adapter->reqData() == reqBits && streaming)
        return;
    if (streaming && adapter->streamType() == HylStreamSensor && !sameDuration) {
        emit stopSensorsStreamsDevId(devId);
        sensorsStreamReset(adapter, devId, duration, reqBits);
    } else {
        sensorsStreamReset(adapter, devId, duration, reqBits);
        if (streaming && duration != 0)
            return; // the running stream goes on with the new request
    }
    QTimer::singleShot(kSensorStartDelayMs, this, [this, devId, duration] {
        emit startSensorsStreamsDevId(devId, kSensorStreamDelayMs, quint16(duration));
    });
}

void TarnJobController::sensorsLog(bool on)
{
    if (!m_job)
        return;
    CLogSettings &log = m_job->logSettings();
    log.setLogBatteryMode(on ? HYL_LOG_ON : HYL_LOG_OFF);
    const bool accMagLogged = log.logAccMagMode() == HYL_LOG_ON;
    const ControllerMap controllers = m_devControllers;
    for (const std::shared_ptr<KvlDeviceController> &controller : controllers) {
        if (!dynamic_cast<HylDeviceController *>(controller.get()) || !controller->devicePtr())
            continue;
        const HylDeviceId devId = controller->devicePtr()->deviceId();
        HylStreamAdapter *adapter = sensStreamers().value(devId);
        const bool hasLogger = sensLoggers().contains(devId);
        auto *logger = qobject_cast<KvlSensorsLogger *>(sensLoggers().value(devId));
        if (on) {
            if (hasLogger) {
                if (!logger)
                    continue;
                setSensorsLogParams(logger, SENSOR_LOG_BATTERY, log.logBatteryLength(), log.batteryDir());
                // Made once however often logging is switched on, so each record is logged once.
                if (adapter && !accMagLogged)
                    connect(adapter, &HylStreamAdapter::streamStatusData, logger,
                            &KvlSensorsLogger::handleDataReady,
                            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
            } else if (adapter) {
                createSensLogger(devId, adapter, SENSOR_LOG_BATTERY);
            } else {
                createOtherSensorsStream(
                    devId, wavLoggers().value(devId),
                    QString::fromStdString(controller->devicePtr()->netHostInfo().ipAddress().toString()));
                // The new stream makes an accelerometer/magnetometer logger only: the battery records
                // asked for now need theirs.
                if (HylStreamAdapter *made = sensStreamers().value(devId);
                    made && !sensLoggers().contains(devId))
                    createSensLogger(devId, made, SENSOR_LOG_BATTERY);
            }
            continue;
        }
        if (!logger)
            continue;
        // Unhooked before the stop is queued, so every record already sent is written before the file ends.
        if (adapter && !accMagLogged)
            disconnect(adapter, &HylStreamAdapter::streamStatusData, logger,
                       &KvlSensorsLogger::handleDataReady);
        QMetaObject::invokeMethod(logger, &KvlSpecLogger::stopLogging, Qt::QueuedConnection);
        // Back to the accelerometer/magnetometer limit createSensLogger gives: one record a second.
        setSensorsLogParams(logger, SENSOR_LOG_ACCEL_MAG, log.logAccMagLength() * 60, log.accMagOutputDir());
    }
}
