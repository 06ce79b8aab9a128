#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "common/ISerializable.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "hyiface_export.h"

class HylDevice;
class HylStreamEventHeaderPayload;

// Pads text in place with spaces to the next multiple of 4 characters.
HYIFACE_EXPORT void padString(std::string &text);

// Polymorphic base of every record handed to the WAV writer; the writer tells them apart by type.
class HYIFACE_EXPORT KvlWavEventData
{
public:
    virtual ~KvlWavEventData();
};

// The description a WAV log carries in its "LIST"/"INFO" chunk: where the samples came from. The
// body is little-endian in RIFX files too. serialize() writes into a caller's buffer of at least
// serializedSize() bytes; serialized() returns the body in a buffer of its own.
class HYIFACE_EXPORT KvlWavInfoData
    : public KvlWavEventData
    , public ISerializable
{
public:
    KvlWavInfoData();
    ~KvlWavInfoData() override;

    virtual long long timestamp() const { return m_time; }
    virtual void setTime(long long time) { m_time = static_cast<int32_t>(static_cast<uint32_t>(time)); }
    virtual unsigned long long seqNum() const { return m_seqNum; }
    virtual void setSeqNum(unsigned long long seqNum) { m_seqNum = seqNum; }
    virtual std::string deviceStr(unsigned char ch) const = 0;
    virtual void setDeviceType(HylDeviceType type, unsigned char ch) = 0;
    virtual HylDeviceType deviceType(unsigned char ch) const = 0;
    virtual void setSerialNo(unsigned short serialNo, unsigned char ch) = 0;
    virtual unsigned short serialNo(unsigned char ch) const = 0;
    virtual std::string hwRelease(unsigned char ch) const = 0;
    virtual std::string hwVersion(unsigned char ch) const = 0;
    virtual void setHwVersion(const std::string &version, unsigned char ch) = 0;
    virtual std::string filename() const { return m_filename; }
    virtual void setFilename(std::string name) { m_filename = std::move(name); }
    virtual std::string creatorStr() const { return m_creator; }
    virtual void setCreator(std::string creator) { m_creator = std::move(creator); }
    virtual float voltsPk() const { return float(m_voltsPk) * 0.1f; }
    virtual void setVoltsPk(float volts) { m_voltsPk = static_cast<int32_t>(volts * 10.0f); }
    virtual short sensitivity(unsigned char ch) const = 0;
    virtual short sensitivitySerial(short serial) const = 0;
    virtual void setSensitivity(short sensitivity, unsigned char ch) = 0;
    virtual short temperature(unsigned char ch) const = 0;
    virtual void setTemperature(short temperature, unsigned char ch) = 0;
    virtual unsigned short humidity(unsigned char ch) const = 0;
    virtual void setHumidity(unsigned short humidity, unsigned char ch) = 0;
    virtual unsigned char batteryPercent(unsigned char ch) const = 0;
    virtual void setBatteryPercent(unsigned char percent, unsigned char ch) = 0;
    virtual std::string modelStr(unsigned char ch) const = 0;
    virtual void setModelStr(std::string &model, unsigned char ch) = 0;
    virtual std::string datetimeStr() const;
    virtual unsigned char numChannels() const { return 1; }
    virtual int maxCount() const { return 0; }
    virtual void setMaxCount(int) {}
    virtual void setNumChannels(unsigned char) {}

    // What a record takes besides a stream's event header: who wrote the file and under which name,
    // and for a single hydrophone the device as its controller read it (firmware and model, which no
    // header carries) and the latest reading of its head status.
    struct StreamSource
    {
        std::string creator;
        std::string fileName;
        const HylDevice *device = nullptr;
        std::shared_ptr<HylStreamHeadStatusChunk> headStatus;
    };
    // The record a stream's event header opens a file with: a hydrophone's, or an array's with its host
    // at index 0 and one entry per channel. Sensitivities go from tenths of dB to whole dB (toward
    // zero); a scan stream's temperature, humidity and battery, sent in tenths of the record's units,
    // are scaled up. Null when the header lacks a chunk the record is built from: the device, status
    // or scaling chunk of a channel, an array's host, or the device of a single hydrophone.
    static std::unique_ptr<KvlWavInfoData> fromStreamHeader(const HylStreamEventHeaderPayload &header,
                                                            const StreamSource &source);

    // Writes the whole INFO body at buffer, which must hold serializedSize() bytes, and adds its
    // length to *length.
    void serialize(uint64_t *length, uint8_t *buffer) const override;
    uint64_t serializedSize() const { return serialized().size(); }
    virtual std::vector<uint8_t> serialized() const = 0;

protected:
    // Creation date text of the record's time ("YYYY-MM-DDThh:mm:ss+00"), empty without a UTC breakdown.
    std::string creationDate() const;
    // Reads what both kinds share (INAM, ISFT, ICRD); false for another ID.
    bool readCommon(const std::string &id, const std::string &text);

    int32_t m_time = 0;
    uint64_t m_seqNum = 0;
    std::string m_filename;
    std::string m_creator;
    int32_t m_voltsPk = 3;
};

// INFO record of a file recorded from one hydrophone. The channel arguments are ignored.
class HYIFACE_EXPORT KvlWavInfoDataHF
    : public KvlWavInfoData
    , public DeserializationFactory<KvlWavInfoDataHF>
{
public:
    KvlWavInfoDataHF();
    ~KvlWavInfoDataHF() override;

    std::string deviceStr(unsigned char ch) const override;
    void setDeviceType(HylDeviceType type, unsigned char) override { m_devType = type; }
    HylDeviceType deviceType(unsigned char) const override { return m_devType; }
    void setSerialNo(unsigned short serialNo, unsigned char) override { m_serialNo = serialNo; }
    unsigned short serialNo(unsigned char) const override { return m_serialNo; }
    std::string hwRelease(unsigned char) const override { return m_hwRelease; }
    std::string hwVersion(unsigned char) const override { return m_hwVersion; }
    void setHwVersion(const std::string &version, unsigned char) override { m_hwVersion = version; }
    short sensitivity(unsigned char) const override { return m_sensitivity; }
    short sensitivitySerial(short serial) const override;
    void setSensitivity(short sensitivity, unsigned char) override { m_sensitivity = sensitivity; }
    short temperature(unsigned char) const override { return m_temperature; }
    void setTemperature(short temperature, unsigned char) override { m_temperature = temperature; }
    unsigned short humidity(unsigned char) const override { return m_humidity; }
    void setHumidity(unsigned short humidity, unsigned char) override { m_humidity = humidity; }
    unsigned char batteryPercent(unsigned char) const override { return m_batteryPercent; }
    void setBatteryPercent(unsigned char percent, unsigned char) override { m_batteryPercent = percent; }
    std::string modelStr(unsigned char) const override { return m_modelStr; }
    void setModelStr(std::string &model, unsigned char) override { m_modelStr = model; }
    int maxCount() const override { return m_maxCount; }
    void setMaxCount(int count) override { m_maxCount = count; }

    void setHwRelease(const std::string &release) { m_hwRelease = release; }
    // Keeps a copy of a version-0 reading; anything else leaves the record unchanged.
    void setHeadStatus(const std::shared_ptr<HylStreamHeadStatusChunk> &head);
    std::shared_ptr<const HylStreamHeadStatusChunk> headStatus() const { return m_headStatus; }

    // The comment text of the ICMT sub-chunk, before padding.
    std::string comment() const;

    std::vector<uint8_t> serialized() const override;
    static KvlWavInfoDataHF *deserialize(ByteStream *stream);

private:
    // The array kind reads a single hydrophone's comment with the same rules.
    friend class KvlWavInfoDataGTN;
    void readComment(const std::string &text);
    void readCommaComment(const std::string &text);
    void setLevelField(int position, double d);

    std::string m_modelStr;
    int32_t m_maxCount = 0;
    uint16_t m_serialNo = 0;
    HylDeviceType m_devType = HylDeviceType(0);
    std::string m_hwRelease;
    std::string m_hwVersion;
    int16_t m_sensitivity = -177;
    int16_t m_temperature = 0;
    uint16_t m_humidity = 0;
    uint8_t m_batteryPercent = 0;
    std::shared_ptr<HylStreamHeadStatusChunkV0> m_headStatus;
};

// INFO record of a file recorded from an array: the host unit at index 0 and the channel devices
// at indices 1 to numChannels.
class HYIFACE_EXPORT KvlWavInfoDataGTN
    : public KvlWavInfoData
    , public DeserializationFactory<KvlWavInfoDataGTN>
{
public:
    explicit KvlWavInfoDataGTN(unsigned char numChannels);
    ~KvlWavInfoDataGTN() override;

    std::string deviceStr(unsigned char ch) const override;
    void setDeviceType(HylDeviceType type, unsigned char ch) override;
    HylDeviceType deviceType(unsigned char ch) const override;
    void setSerialNo(unsigned short serialNo, unsigned char ch) override;
    unsigned short serialNo(unsigned char ch) const override;
    std::string hwRelease(unsigned char ch) const override;
    std::string hwVersion(unsigned char ch) const override;
    void setHwVersion(const std::string &version, unsigned char ch) override;
    short sensitivity(unsigned char ch) const override;
    short sensitivitySerial(short serial) const override;
    void setSensitivity(short sensitivity, unsigned char ch) override;
    short temperature(unsigned char ch) const override;
    void setTemperature(short temperature, unsigned char ch) override;
    unsigned short humidity(unsigned char ch) const override;
    void setHumidity(unsigned short humidity, unsigned char ch) override;
    unsigned char batteryPercent(unsigned char ch) const override;
    void setBatteryPercent(unsigned char percent, unsigned char ch) override;
    std::string modelStr(unsigned char ch) const override;
    void setModelStr(std::string &model, unsigned char ch) override;
    unsigned char numChannels() const override { return m_numChannels; }
    void setNumChannels(unsigned char count) override;

    void setHwRelease(const std::string &release, unsigned char ch);

    // Device text of an array INFO entry for a device type; empty for kinds an array does not hold.
    static std::string arrayDeviceStr(HylDeviceType type);
    std::string comment() const;

    std::vector<uint8_t> serialized() const override;
    static KvlWavInfoDataGTN *deserialize(ByteStream *stream);

private:
    struct Entry
    {
        uint16_t serialNo = 0;
        HylDeviceType devType = HylDeviceType(0);
        std::string hwRelease;
        std::string hwVersion;
        std::string modelStr;
        int16_t sensitivity = 0;
        int16_t temperature = 0;
        uint16_t humidity = 0;
        uint8_t batteryPercent = 0;
    };

    void createNewData();
    void releaseData();
    bool valid(unsigned char ch) const { return ch <= m_numChannels; }
    void readArtist(const std::string &text);
    void readComment(const std::string &text);
    void readProduct(const std::string &text);

    uint8_t m_numChannels;
    std::vector<Entry> m_entries; // numChannels + 1
};
