#pragma once

#include <cstdint>

#include "common/ByteStream.h"
#include "common/ISerializable.h"
#include "hyiface_export.h"

// Kind of one data-collect chunk: the scan-mask bit of a base chunk, or the extended entry code shifted
// left by 8 bits for an extended chunk.
enum DataCollMask : uint16_t {
    DataCollHumidity = 0x0002,
    DataCollTemperature = 0x0004,
    DataCollSpectrum = 0x0010,
    DataCollWave = 0x0020,
    DataCollHeading = 0x0100,
    DataCollSpecTime = 0x1000,
    DataCollWavTime = 0x2000,
};

// One piece of a data-collect answer. All fields are little-endian on the wire. A reader given too few
// bytes leaves the unread fields 0 and never fails.
class HYIFACE_EXPORT DataCollChunk
{
public:
    virtual ~DataCollChunk();
    virtual DataCollMask typecode() const = 0;
};

// Relative humidity in tenths on the wire.
class HYIFACE_EXPORT DataCollHumidityChunk
    : public DataCollChunk
    , public DeserializationFactory<DataCollHumidityChunk>
{
public:
    explicit DataCollHumidityChunk(int16_t raw = 0)
        : m_humidity(raw)
    {}
    DataCollMask typecode() const override { return DataCollHumidity; }
    float humidity() const { return m_humidity / 10.0f; }
    static DataCollHumidityChunk *deserialize(ByteStream *stream);

private:
    int16_t m_humidity;
};

// Temperature in tenths of a degree on the wire.
class HYIFACE_EXPORT DataCollTemperatureChunk
    : public DataCollChunk
    , public DeserializationFactory<DataCollTemperatureChunk>
{
public:
    explicit DataCollTemperatureChunk(int16_t raw = 0)
        : m_temperature(raw)
    {}
    DataCollMask typecode() const override { return DataCollTemperature; }
    float temperature() const { return m_temperature / 10.0f; }
    static DataCollTemperatureChunk *deserialize(ByteStream *stream);

private:
    int16_t m_temperature;
};

// Raw accelerometer and magnetometer readings (extended entry 0x01, 12 bytes).
class HYIFACE_EXPORT DataCollHeadingChunk
    : public DataCollChunk
    , public DeserializationFactory<DataCollHeadingChunk>
{
public:
    DataCollMask typecode() const override { return DataCollHeading; }
    int16_t accX() const { return m_accX; }
    int16_t accY() const { return m_accY; }
    int16_t accZ() const { return m_accZ; }
    int16_t magX() const { return m_magX; }
    int16_t magY() const { return m_magY; }
    int16_t magZ() const { return m_magZ; }
    static DataCollHeadingChunk *deserialize(ByteStream *stream);

private:
    int16_t m_accX = 0, m_accY = 0, m_accZ = 0, m_magX = 0, m_magY = 0, m_magZ = 0;
};

// Time stamp of the spectrum or of the wave block (extended entries 0x10 and 0x20, 8 bytes each):
// samples from the start of the current second to the data's first sample, and the data's time in
// seconds since 1970-01-01 UTC.
class HYIFACE_EXPORT DataCollTimeChunk : public DataCollChunk
{
public:
    uint32_t sampsIntoSec() const { return m_sampsIntoSec; }
    int32_t time() const { return m_time; }

protected:
    void read(ByteStream *stream);

    uint32_t m_sampsIntoSec = 0;
    int32_t m_time = 0;
};

class HYIFACE_EXPORT DataCollSpecTimeChunk
    : public DataCollTimeChunk
    , public DeserializationFactory<DataCollSpecTimeChunk>
{
public:
    DataCollMask typecode() const override { return DataCollSpecTime; }
    static DataCollSpecTimeChunk *deserialize(ByteStream *stream);
};

class HYIFACE_EXPORT DataCollWavTimeChunk
    : public DataCollTimeChunk
    , public DeserializationFactory<DataCollWavTimeChunk>
{
public:
    DataCollMask typecode() const override { return DataCollWavTime; }
    static DataCollWavTimeChunk *deserialize(ByteStream *stream);
};

// One block of wave samples. dataFormat: bits 0-6 the bits per sample (8, 16, 24, 32), bit 7 set for
// big-endian samples (the opposite of the stream chunks' convention). The chunk owns its sample
// buffer until takeWavData() hands it over.
class HYIFACE_EXPORT DataCollWavChunk
    : public DataCollChunk
    , public DeserializationFactory<DataCollWavChunk>
{
public:
    DataCollWavChunk() = default;
    ~DataCollWavChunk() override;
    DataCollWavChunk(const DataCollWavChunk &) = delete;
    DataCollWavChunk &operator=(const DataCollWavChunk &) = delete;

    DataCollMask typecode() const override { return DataCollWave; }
    uint16_t seqNum() const { return m_seqNum; }
    uint8_t dataFormat() const { return m_dataFormat; }
    uint16_t numBytes() const { return m_numBytes; }
    int8_t gain() const { return m_gain; }
    uint32_t sampleRate() const { return m_sampleRate; }
    int16_t sensitivity() const { return m_sensitivity; }
    int16_t fullScale_mV() const { return m_fullScale_mV; }
    // The samples, still owned by the chunk (null once handed over).
    uint8_t *wavData() const { return m_wavData; }
    // Hands the numBytes-byte buffer over (free it with delete[]); a second call returns null.
    uint8_t *takeWavData() const;
    static DataCollWavChunk *deserialize(ByteStream *stream);

private:
    uint16_t m_seqNum = 0;
    uint8_t m_dataFormat = 0;
    uint16_t m_numBytes = 0;
    int8_t m_gain = 0;
    uint32_t m_sampleRate = 0;
    int16_t m_sensitivity = 0;
    int16_t m_fullScale_mV = 0;
    mutable uint8_t *m_wavData = nullptr;
};

// One spectrum (one byte per bin) with its FFT set-up. The chunk owns its buffer until takeSpecData().
class HYIFACE_EXPORT DataCollSpecChunk
    : public DataCollChunk
    , public DeserializationFactory<DataCollSpecChunk>
{
public:
    DataCollSpecChunk() = default;
    ~DataCollSpecChunk() override;
    DataCollSpecChunk(const DataCollSpecChunk &) = delete;
    DataCollSpecChunk &operator=(const DataCollSpecChunk &) = delete;

    DataCollMask typecode() const override { return DataCollSpectrum; }
    uint16_t seqNum() const { return m_seqNum; }
    uint16_t numBytes() const { return m_numBytes; }
    int8_t gain() const { return m_gain; }
    uint32_t sampleRate() const { return m_sampleRate; }
    int16_t sensitivity() const { return m_sensitivity; }
    uint16_t procType() const { return m_procType; }
    // 0 unless the processing type is 4, 5 or 6.
    uint16_t accumsPerRslt() const { return m_accumsPerRslt; }
    uint16_t ptsPerFft() const { return m_ptsPerFft; }
    uint16_t ptsBtwFft() const { return m_ptsBtwFft; }
    uint16_t weight() const { return m_weight; }
    uint8_t *specData() const { return m_specData; }
    // Hands the numBytes-byte buffer over (free it with delete[]); a second call returns null.
    uint8_t *takeSpecData() const;
    static DataCollSpecChunk *deserialize(ByteStream *stream);

private:
    uint16_t m_seqNum = 0;
    uint16_t m_numBytes = 0;
    int8_t m_gain = 0;
    uint32_t m_sampleRate = 0;
    int16_t m_sensitivity = 0;
    uint16_t m_procType = 0;
    uint16_t m_accumsPerRslt = 0;
    uint16_t m_ptsPerFft = 0;
    uint16_t m_ptsBtwFft = 0;
    uint16_t m_weight = 0;
    mutable uint8_t *m_specData = nullptr;
};
