/*
 * Turns a scan mask into a polling period and data-collect requests, and separates collected data
 * from the other answers. Commands leave as signals rather than direct calls. The stored mask
 * feeds both the period and the request, so it has to be set before either is made.
 */
#include "qtcommon/devicelink/HylDeviceController.h"

#include <cmath>

HylDeviceController::HylDeviceController(std::shared_ptr<HylDevice> device, HylConnectionType connType,
                                         QObject *parent)
    : KvlDeviceController(std::move(device), connType, parent)
{}

HylDeviceController::HylDeviceController(HylConnectionType connType, QObject *parent)
    : KvlDeviceController(connType, parent)
{}

HylDeviceController::~HylDeviceController() = default;

int32_t HylDeviceController::scanWait() const
{
    if (m_scanMask & kWaveBit) {
        const int64_t rate = m_device ? int64_t(uint32_t(m_device->jobSettings().wavRate())) : 0;
        const int64_t kHz = rate / 1000;
        // No period can be derived below 1 kHz (it would divide by zero): poll as for spectra.
        if (kHz <= 0)
            return kSpectrumScanMs;
        if (rate >= 512000)
            return kFastRateScanMs;
        // The rate is cut to whole kHz before the division. 44100 gives 44, 1000 / 44 = 22.7 is
        // rounded up to 23, and being above 32000 it becomes 92 ms; 16000 gives 63 ms.
        const auto period = int32_t(std::ceil(1.0 / double(kHz) * 1000.0));
        return rate <= 32000 ? period : 4 * period;
    }
    if (m_scanMask & kSpectrumBit)
        return kSpectrumScanMs;
    return 0;
}

void HylDeviceController::sendDataCollectMsg()
{
    emit adapterCmdReady(std::make_shared<HylDataCollectCmd>(m_scanMask));
}

void HylDeviceController::startDataCollect(uint8_t mask)
{
    m_scanMask = mask;
    emit setDataScanConf(uint16_t(scanWait()), mask);
    sendDataCollectMsg();
}

void HylDeviceController::startDevDataCollect(const HylDeviceId &id, uint8_t mask)
{
    if (m_device && id == m_device->deviceId())
        startDataCollect(mask);
}

void HylDeviceController::stopDataCollect()
{
    // The stored mask stays, so a later sendDataCollectMsg still asks for the last one.
    emit signalStopCollect(0, 0);
}

void HylDeviceController::handleAdapterResponse(std::shared_ptr<const HylControlMsgPayload> resp)
{
    static const char kHandler[]
        = "virtual void HylDeviceController::handleAdapterResponse(std::shared_ptr<const "
          "HylControlMsgPayload>)";
    if (resp && resp->commandCode() == HYL_CMD_COLLECT_DATA) {
        if (auto collected = std::dynamic_pointer_cast<const HylDataCollectCmd>(resp))
            emit dataCollected(std::move(collected));
        // Data-collect answers end here, cast or not; the base handling does not see them.
        return;
    }
    handleResponse(resp, kHandler);
    // Runs after handleResponse, so listeners get the record as that call left it.
    if (resp && resp->commandCode() == HYL_CMD_ENQUIRE && m_device) {
        if (const auto *device = dynamic_cast<const HylDevice *>(m_device.get()))
            emit enquireResponseExt(*device);
    }
}
