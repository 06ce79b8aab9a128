/*
 * Holds the records that describe a WAV file and its sample blocks, from recording set-up to
 * parsed header. The setters store what they are given without checking it or adjusting related
 * fields, so code that changes the bit depth of a format record must also set its blockAlign and
 * bytesPerSec. When a file is read, the format record is decoded from the chunk body and then
 * shared, together with the info record, through a KvlWavHeader. The size of a sample block is
 * computed from its fields, so these must agree with the bytes it points to.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/ByteStream.h"
#include "common/ISerializable.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/logfiles/KvlWavInfoData.h"
#include "hyiface_export.h"

// Recording set-up that starts a WAV file.
class HYIFACE_EXPORT KvlWavSetupData : public KvlWavEventData
{
public:
    ~KvlWavSetupData() override;

    uint32_t sampleRate() const { return m_sampleRate; }
    void setSampleRate(uint32_t rate) { m_sampleRate = rate; }
    int16_t gain() const { return m_gain; }
    void setGain(int16_t gain) { m_gain = gain; }
    uint8_t bitDepth() const { return m_bitDepth; }
    void setBitDepth(uint8_t bits) { m_bitDepth = bits; }
    bool isBigEndian() const { return m_bigEndian; }
    void setBigEndian(bool big) { m_bigEndian = big; }
    // Whole bytes only: 24 bits give 3, while 12 bits give 1 because the division drops the rest.
    uint8_t bytesPerSample() const { return m_bitDepth / 8; }

private:
    uint32_t m_sampleRate = 0;
    int16_t m_gain = 0;
    uint8_t m_bitDepth = 0;
    bool m_bigEndian = false;
};

// One block of interleaved samples for the "data" chunk. The bytes are borrowed from the stream
// payload they came in, which the caller keeps alive while the record is in use.
class HYIFACE_EXPORT KvlWavDataChunk : public KvlWavEventData
{
public:
    KvlWavDataChunk();
    ~KvlWavDataChunk() override;

    uint32_t sampleNum() const { return m_sampleNum; }
    void setSampleNum(uint32_t n) { m_sampleNum = n; }
    uint8_t numChannels() const { return m_numChannels; }
    void setNumChannels(uint8_t n) { m_numChannels = n; }
    bool isBigEndian() const { return m_bigEndian; }
    void setBigEndian(bool big) { m_bigEndian = big; }
    uint8_t bitDepth() const { return m_bitDepth; }
    void setBitDepth(uint8_t bits) { m_bitDepth = bits; }
    uint16_t numSamples() const { return m_numSamples; }
    void setNumSamples(uint16_t n) { m_numSamples = n; }
    const uint8_t *data() const { return m_data; }
    void setData(const uint8_t *data) { m_data = data; }
    // Bytes in the block: channels x bits x samples / 8.
    uint64_t dataSize() const { return uint64_t(m_numChannels) * m_bitDepth * m_numSamples / 8; }

private:
    uint32_t m_sampleNum = 0;
    uint8_t m_numChannels = 0;
    bool m_bigEndian = false;
    uint8_t m_bitDepth = 0;
    // Counted per channel, as dataSize() multiplies by the channel count: 2 channels of 16 bits
    // with 100 here make 400 bytes.
    uint16_t m_numSamples = 0;
    // Null until setData() is called. dataSize() does not look at it, so a non-zero size does not
    // prove that there are bytes to read.
    const uint8_t *m_data = nullptr;
};

// Contents of the "fmt " chunk (16 bytes, little-endian in RIFX files too).
class HYIFACE_EXPORT KvlWavFmtData
    : public KvlWavEventData
    , public ISerializable
    , public DeserializationFactory<KvlWavFmtData>
{
public:
    // Limits what deserialize() reads: of a longer body only the first 16 bytes count. Raising it
    // alone would decode no further field.
    static constexpr uint32_t BodySize = 16;

    ~KvlWavFmtData() override;

    uint16_t compCode() const { return m_compCode; }
    void setCompCode(uint16_t code) { m_compCode = code; }
    uint16_t numChannels() const { return m_numChannels; }
    void setNumChannels(uint16_t n) { m_numChannels = n; }
    uint32_t sampleRate() const { return m_sampleRate; }
    void setSampleRate(uint32_t rate) { m_sampleRate = rate; }
    uint32_t bytesPerSec() const { return m_bytesPerSec; }
    void setBytesPerSec(uint32_t n) { m_bytesPerSec = n; }
    uint16_t blockAlign() const { return m_blockAlign; }
    void setBlockAlign(uint16_t n) { m_blockAlign = n; }
    uint16_t bitsPerSamp() const { return m_bitsPerSamp; }
    void setBitsPerSamp(uint16_t n) { m_bitsPerSamp = n; }

    // The writer composes the "fmt " chunk itself: this writes nothing.
    void serialize(uint64_t *length, uint8_t *buffer) const override;
    // Returns a new object that the caller must delete or hand to a smart pointer, as the header
    // processor does. A short or empty body still gives an object, so getting one does not prove
    // that the chunk was complete.
    static KvlWavFmtData *deserialize(ByteStream *stream);

private:
    uint16_t m_compCode = 0;
    // Starts at 1, so a body too short to hold the channel count reads as mono, and the header
    // processor then picks KvlWavInfoDataHF if it has to supply an info record.
    uint16_t m_numChannels = 1;
    uint32_t m_sampleRate = 0;
    uint32_t m_bytesPerSec = 0;
    uint16_t m_blockAlign = 0;
    uint16_t m_bitsPerSamp = 0;
};

// What the header reader learned of a WAV file.
class HYIFACE_EXPORT KvlWavHeader
{
public:
    KvlWavHeader();
    ~KvlWavHeader();

    // Null when the header processor had read no "fmt " chunk by the time it reached "data", so
    // test it before use.
    std::shared_ptr<KvlWavFmtData> fmt() const { return m_fmt; }
    // Shares the record instead of copying it: a later change made through another holder shows in
    // this header too.
    void setFmt(std::shared_ptr<KvlWavFmtData> fmt) { m_fmt = std::move(fmt); }
    // The header processor supplies a default record when it has found no LIST chunk before the
    // data, so a non-null result does not show that the file carried one.
    std::shared_ptr<KvlWavInfoData> info() const { return m_info; }
    void setInfo(std::shared_ptr<KvlWavInfoData> info) { m_info = std::move(info); }
    uint32_t dataSize() const { return m_dataSize; }
    void setDataSize(uint32_t size) { m_dataSize = size; }
    bool isBigEndian() const { return m_bigEndian; }
    void setBigEndian(bool big) { m_bigEndian = big; }

private:
    std::shared_ptr<KvlWavFmtData> m_fmt;
    std::shared_ptr<KvlWavInfoData> m_info;
    // Byte count as stated by the "data" chunk; the header processor does not compare it with the
    // bytes that follow.
    uint32_t m_dataSize = 0;
    bool m_bigEndian = false;
};

// Timing of the stream event that starts a WAV file, for the time-test log.
class HYIFACE_EXPORT KvlWavTestInfoData : public KvlWavEventData
{
public:
    KvlWavTestInfoData();
    // With the copy operations and the destructor declared, the class gets no implicit move:
    // std::move on an object copies it, file name included.
    KvlWavTestInfoData(const KvlWavTestInfoData &) = default;
    KvlWavTestInfoData &operator=(const KvlWavTestInfoData &) = default;
    ~KvlWavTestInfoData() override;

    long long timestamp() const { return m_time; }
    // Keeps the low 32 bits and reads them as signed: 4294967295 comes back from timestamp() as
    // -1, while values within the range of int32_t are unchanged.
    void setTime(long long time) { m_time = static_cast<int32_t>(static_cast<uint32_t>(time)); }
    long long curTime() const { return m_curTime; }
    void setCurTime(long long time) { m_curTime = time; }
    unsigned long long seqNum() const { return m_seqNum; }
    void setSeqNum(unsigned long long seqNum) { m_seqNum = seqNum; }
    std::wstring filename() const { return m_filename; }
    void setFilename(std::wstring name) { m_filename = std::move(name); }
    HylDeviceType devType() const { return m_devType; }
    void setDevType(HylDeviceType type) { m_devType = type; }
    uint16_t serialNo() const { return m_serialNo; }
    void setSerialNo(uint16_t serialNo) { m_serialNo = serialNo; }

private:
    int32_t m_time = 0;
    int64_t m_curTime = 0;
    uint64_t m_seqNum = 0;
    std::wstring m_filename;
    HylDeviceType m_devType = HylDeviceType(0);
    uint16_t m_serialNo = 0;
};
