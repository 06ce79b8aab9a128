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
    HylStreamAdapter *adapter = m_sensStreamers.value(devId);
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
    if (streaming && adapter->streamType() == HylStreamType(3) && !sameDuration) {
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
