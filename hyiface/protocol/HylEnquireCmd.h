#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/ISerializable.h"
#include "hyiface/protocol/HylCommand.h"
#include "hyiface_export.h"

// Type-specific part of an enquiry answer. enqVersion tells which groups of fields the device sent;
// a version newer than the reader knows is read as the newest one it knows.
class HYIFACE_EXPORT HylEnqDeviceData
{
public:
    virtual ~HylEnqDeviceData();
    uint8_t enqVersion() const { return m_enqVersion; }

protected:
    uint8_t m_enqVersion = 0;
};

// Hydrophone record. Sensitivity, temperature and humidity are in tenths of their units.
class HYIFACE_EXPORT HylEnqHFData
    : public HylEnqDeviceData
    , public DeserializationFactory<HylEnqHFData>
{
public:
    static HylEnqHFData *deserialize(ByteStream *stream);

    int16_t sensitivity() const { return m_sensitivity; }
    int16_t temperature() const { return m_temperature; }
    uint16_t humidity() const { return m_humidity; }
    uint8_t battStat() const { return m_battStat; }
    uint8_t battPercent() const { return m_battPercent; }
    uint8_t hardwareRev() const { return m_hardwareRev; }
    uint8_t linkType() const { return m_linkType; }
    std::string firmwareRel() const { return m_firmwareRel; }
    uint8_t syncStatus() const { return m_syncStatus; }
    uint8_t timeSrc() const { return m_timeSrc; }
    std::string modelString() const { return m_modelString; }

private:
    int16_t m_sensitivity = 0;
    int16_t m_temperature = 0;
    uint16_t m_humidity = 0;
    uint8_t m_battStat = 0;
    uint8_t m_battPercent = 0;
    uint8_t m_hardwareRev = 0;
    uint8_t m_linkType = 0;
    std::string m_firmwareRel;
    uint8_t m_syncStatus = 0;
    uint8_t m_timeSrc = 0;
    std::string m_modelString;
};

// Gantry-unit record.
class HYIFACE_EXPORT HylEnqGTNData
    : public HylEnqDeviceData
    , public DeserializationFactory<HylEnqGTNData>
{
public:
    static HylEnqGTNData *deserialize(ByteStream *stream);

    uint8_t hardwareRev() const { return m_hardwareRev; }
    uint8_t linkType() const { return m_linkType; }
    std::string firmwareRel() const { return m_firmwareRel; }

private:
    uint8_t m_hardwareRev = 0;
    uint8_t m_linkType = 0;
    std::string m_firmwareRel;
};

// Recorder record. On the wire the storage space comes first, unlike the field order here.
class HYIFACE_EXPORT HylEnqDepotData
    : public HylEnqDeviceData
    , public DeserializationFactory<HylEnqDepotData>
{
public:
    static HylEnqDepotData *deserialize(ByteStream *stream);

    uint8_t hardwareRev() const { return m_hardwareRev; }
    uint8_t linkType() const { return m_linkType; }
    uint8_t syncStatus() const { return m_syncStatus; }
    uint8_t hddStat() const { return m_hddStat; }
    uint64_t hddSpace() const { return m_hddSpace; }
    std::string modelString() const { return m_modelString; }
    uint8_t timeSrc() const { return m_timeSrc; }
    uint8_t battPercent() const { return m_battPercent; }

private:
    uint8_t m_hardwareRev = 0;
    uint8_t m_linkType = 0;
    uint8_t m_syncStatus = 0;
    uint8_t m_hddStat = 0;
    uint64_t m_hddSpace = 0;
    std::string m_modelString;
    uint8_t m_timeSrc = 0;
    uint8_t m_battPercent = 0;
};

// Device enquiry "E": the request has an empty payload; the answer describes the device.
class HYIFACE_EXPORT HylEnquireCmd
    : public HylControlMsgPayload
    , public DeserializationFactory<HylEnquireCmd>
{
public:
    HylEnquireCmd();
    ~HylEnquireCmd() override;

    void serialize(uint64_t *length, uint8_t *buffer) const override;
    std::optional<uint64_t> serializedSize() const override { return uint64_t(0); }
    uint8_t commandCode() const override { return 'E'; }
    static HylEnquireCmd *deserialize(ByteStream *stream);

    uint16_t serial() const { return m_serial; }
    uint8_t devType() const { return m_devType; }
    std::string firmwareVer() const { return m_firmwareVer; }
    std::string buildDate() const { return m_buildDate; }
    uint8_t status() const { return m_status; }
    // Empty for device types without a record; the consumer asks for the record kind it expects.
    std::shared_ptr<HylEnqDeviceData> deviceData() const { return m_deviceData; }

private:
    uint16_t m_serial = 0;
    uint8_t m_devType = 0;
    std::string m_firmwareVer;
    std::string m_buildDate;
    uint8_t m_status = 0;
    std::shared_ptr<HylEnqDeviceData> m_deviceData;
};
