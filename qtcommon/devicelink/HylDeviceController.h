#pragma once

#include <cstdint>
#include <memory>

#include "hyiface/protocol/HylDataCollectCmd.h"
#include "qtcommon/devicelink/KvlDeviceController.h"

// Controller of the hydrophone kinds (types 5, 7 and 15). Besides the base commands it runs data
// collection: periodic data-collect requests ("C") that the adapter's scan mode sends, with the
// answers handed on through dataCollected. Lives in its creator's thread, as the base.
class KVLQTCOMMON_EXPORT HylDeviceController : public KvlDeviceController
{
    Q_OBJECT

public:
    // Scan-mask bits that choose the period: wave data (rate rule) wins over spectra (250 ms).
    static constexpr uint8_t kWaveBit = HYL_SCAN_WAVE;
    static constexpr uint8_t kSpectrumBit = HYL_SCAN_SPECTRUM;
    static constexpr int kSpectrumScanMs = 250;
    static constexpr int kFastRateScanMs = 30;

    HylDeviceController(std::shared_ptr<HylDevice> device, HylConnectionType connType,
                        QObject *parent = nullptr);
    explicit HylDeviceController(HylConnectionType connType, QObject *parent = nullptr);
    ~HylDeviceController() override;

    uint8_t scanMask() const { return m_scanMask; }
    // Scan period in ms for the current mask and the device's WAV rate r: with the wave bit,
    // p = ceil(1000 / (r / 1000)) (integer kHz) up to 32000, 4 p above, 30 from 512000; a rate below
    // 1000 has no such period and takes the spectrum period. Spectrum bit alone: 250. Otherwise 0.
    int32_t scanWait() const;
    // One data-collect request with the current mask.
    void sendDataCollectMsg();

public slots:
    void handleAdapterResponse(std::shared_ptr<const HylControlMsgPayload> resp) override;
    virtual void startDataCollect(uint8_t mask);
    // Starts data collection only when id names this controller's device (type and serial number).
    virtual void startDevDataCollect(const HylDeviceId &id, uint8_t mask);
    virtual void stopDataCollect();

signals:
    void enquireResponseExt(HylDevice device);
    void timeSyncStatus(HylDevice device);
    void batteryStatus(HylDevice device);
    void dataCollected(std::shared_ptr<const HylDataCollectCmd> msg);

private:
    uint8_t m_scanMask = 0;
};
