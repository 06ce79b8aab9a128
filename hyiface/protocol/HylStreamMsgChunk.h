/*
 * Defines the packed wire records of the stream chunks and the classes through which the rest of
 * the program reads them. An interface derived from HylStreamMsgChunk describes one chunk type,
 * and a class per record layout implements it, with fixed answers where an older layout lacks a
 * field. HylRecordChunk supplies the shared part, ownership of the record and the type and version
 * taken from it; the sample data and WAV timing chunks keep plain members instead. To read a
 * chunk, peekChunk gives the type and version, the caller picks the class, and its deserialize
 * consumes the bytes and returns an object made with new.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "common/ByteStream.h"
#include "common/ISerializable.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface_export.h"

// Wire records of the stream chunks. Each holds the chunk's bytes as they came, header included, with
// the multi-byte fields converted to host order. The header's length field is kept but never
// interpreted: a chunk's size follows from its type and version. Builders of chunks that do not come
// off the wire (scan conversion, replay) fill these records and hand them to the chunk classes.
#pragma pack(push, 1)
struct stKEY_CHUNK_V0
{
    // The defaults here and in the records below matter to code that builds a record itself;
    // reading from the wire overwrites them.
    uint8_t typecode = 'A';
    uint8_t version = 0;
    uint16_t length = 0;
    int32_t timeStamp = 0;
    // Signed, and widened to 64 bits by the chunk class.
    uint32_t seqNumHigh = 0;
    uint32_t seqNumLow = 0;

    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 4294967298. Both words must already be in host order.
    uint64_t seqNum() const { return (uint64_t(seqNumHigh) << 32) | seqNumLow; }
    // The inverse of seqNum(): the casts keep 32 bits each, so 4294967298 is stored as high 1 and
    // low 2.
    void setSeqNum(uint64_t value)
    {
        seqNumHigh = uint32_t(value >> 32);
        seqNumLow = uint32_t(value);
    }
};

// The first 16 bytes match version 0 field for field, which lets both versions share one
// conversion helper and one accessor template.
struct stKEY_CHUNK_V1
{
    uint8_t typecode = 'A';
    uint8_t version = 1;
    uint16_t length = 0;
    int32_t timeStamp = 0;
    uint32_t seqNumHigh = 0;
    uint32_t seqNumLow = 0;
    uint8_t channel = 0;
    // Fills the record up to 20 bytes. deserialize clears these bytes, so what a device sent in
    // them is not visible later.
    uint8_t reserved[3] = {0, 0, 0};

    uint64_t seqNum() const { return (uint64_t(seqNumHigh) << 32) | seqNumLow; }
    void setSeqNum(uint64_t value)
    {
        seqNumHigh = uint32_t(value >> 32);
        seqNumLow = uint32_t(value);
    }
};

// Holds 24 bytes, of which the last 12 are reserved. The temperature is signed while the humidity
// is not, so the two must not be swapped or read through one type.
struct stSTATUS_CHUNK_V0
{
    uint8_t typecode = 'C';
    uint8_t version = 0;
    uint16_t length = 0;
    int16_t temperature = 0;
    uint16_t humidity = 0;
    uint8_t batteryPercent = 0;
    // Raw byte; the chunk class converts it to HylBattStatus when asked.
    uint8_t batteryStat = 0;
    uint8_t dataEpoch = 0;
    // deserialize turns 0 into 1 here, so the stored value can differ from the wire byte.
    uint8_t channel = 0;
    uint8_t reserved[12] = {};
};

struct stDEVICE_CHUNK_V0
{
    uint8_t typecode = 'D';
    uint8_t version = 0;
    uint16_t length = 0;
    uint8_t model = 0;
    // Three separate bytes and not one number, so they stay in wire order and are handed out as an
    // array.
    uint8_t fwVer[3] = {0, 0, 0};
    uint16_t serialNo = 0;
    int16_t sensitivity = 0;
};

// Version 0 plus a channel and three reserved bytes, for 16 bytes in all. The shared fields have
// to keep the same names in both, because swapDevice and HylDeviceInfoRecordChunk use them for
// either record.
struct stDEVICE_CHUNK_V1
{
    uint8_t typecode = 'D';
    uint8_t version = 1;
    uint16_t length = 0;
    uint8_t model = 0;
    uint8_t fwVer[3] = {0, 0, 0};
    uint16_t serialNo = 0;
    int16_t sensitivity = 0;
    uint8_t channel = 0;
    uint8_t reserved[3] = {0, 0, 0};
};

// This layout is used for every version of the set-up chunk, despite the V0 in its name.
struct stWAVE_SETUP_CHUNK_V0
{
    uint8_t typecode = 'E';
    uint8_t version = 0;
    uint16_t length = 0;
    uint32_t sampleRate = 0;
    int16_t gain = 0;
    // Same coding as in the data chunk: the low seven bits are bytes per sample, and a set top bit
    // means little-endian. 0x83 is 3-byte little-endian, 0x02 is 2-byte big-endian.
    uint8_t format = 0;
    uint8_t channel = 0;
};

// Has no channel field; the chunk class reports 0 in its place.
struct stFFT_SETUP_CHUNK_V0
{
    uint8_t typecode = 'F';
    uint8_t version = 0;
    uint16_t length = 0;
    uint32_t sampleRate = 0;
    uint16_t numPoints = 0;
    uint16_t refLevel = 0;
    uint16_t procType = 0;
    uint16_t samplesBtwFfts = 0;
    uint16_t accumCount = 0;
    uint16_t weighting = 0;
};

// The version-0 fields in the same order, then a channel and three bytes that bring the record to
// 24.
struct stFFT_SETUP_CHUNK_V1
{
    uint8_t typecode = 'F';
    uint8_t version = 1;
    uint16_t length = 0;
    uint32_t sampleRate = 0;
    uint16_t numPoints = 0;
    uint16_t refLevel = 0;
    uint16_t procType = 0;
    uint16_t samplesBtwFfts = 0;
    uint16_t accumCount = 0;
    uint16_t weighting = 0;
    uint8_t channel = 0;
    uint8_t reserved[3] = {0, 0, 0};
};

// The four single bytes after the header put the 32-bit fields at offset 8.
struct stAMPLITUDE_CHUNK_V0
{
    uint8_t typecode = 'G';
    uint8_t version = 0;
    uint16_t length = 0;
    uint8_t channel = 0;
    uint8_t units = 0;
    uint8_t reserved = 0;
    uint8_t bytesPerSamp = 0;
    // The counts are unsigned and the amplitudes below are signed; mixing them in one expression
    // converts the signed side to unsigned, so cast first.
    uint32_t maxCount = 0;
    uint32_t minCount = 0;
    int32_t maxAmplitude = 0;
    int32_t minAmplitude = 0;
};

struct stTEMPHUMID_CHUNK_V0
{
    uint8_t typecode = 'H';
    uint8_t version = 0;
    uint16_t length = 0;
    int16_t temperature = 0;
    uint16_t humidity = 0;
};

// Six signed 16-bit values after the header, three for each sensor. The copy operations of the
// chunk class copy this record as a whole.
struct stHEADING_CHUNK_V0
{
    uint8_t typecode = 'I';
    uint8_t version = 0;
    uint16_t length = 0;
    int16_t sAccelX = 0;
    int16_t sAccelY = 0;
    int16_t sAccelZ = 0;
    int16_t sMagX = 0;
    int16_t sMagY = 0;
    int16_t sMagZ = 0;
};

// Two single bytes followed by seven signed 16-bit values. With the header that makes 4 + 2 + 14 =
// 20 bytes.
struct stBATT_CHUNK_V0
{
    uint8_t typecode = 'K';
    uint8_t version = 0;
    uint16_t length = 0;
    uint8_t battStat = 0;
    uint8_t battPercent = 0;
    int16_t battCharge = 0;
    int16_t battCapacity = 0;
    int16_t battCurrent = 0;
    int16_t battVoltage = 0;
    int16_t battTemperature = 0;
    int16_t battBoardVoltage = 0;
    int16_t battMicroprocVoltage = 0;
};

struct stTRIG_CHUNK_V0
{
    uint8_t typecode = 'L';
    uint8_t version = 0;
    uint16_t length = 0;
    // The count as the device sent it. It can exceed the five entries of state, so loops over
    // state should use the chunk's numTrigs().
    uint8_t numTrigs = 0;
    uint8_t state[5] = {0, 0, 0, 0, 0};
    uint8_t reserved[2] = {0, 0};
};
#pragma pack(pop)

// deserialize reads exactly sizeof(record) bytes, so these sizes are part of the protocol. A
// record one byte too long would swallow the start of the next chunk, and padding would shift the
// fields; the checks stop the build in either case.
static_assert(sizeof(stKEY_CHUNK_V0) == 16 && sizeof(stKEY_CHUNK_V1) == 20);
static_assert(sizeof(stSTATUS_CHUNK_V0) == 24);
static_assert(sizeof(stDEVICE_CHUNK_V0) == 12 && sizeof(stDEVICE_CHUNK_V1) == 16);
static_assert(sizeof(stWAVE_SETUP_CHUNK_V0) == 12);
static_assert(sizeof(stFFT_SETUP_CHUNK_V0) == 20 && sizeof(stFFT_SETUP_CHUNK_V1) == 24);
static_assert(sizeof(stAMPLITUDE_CHUNK_V0) == 24);
static_assert(sizeof(stTEMPHUMID_CHUNK_V0) == 8 && sizeof(stHEADING_CHUNK_V0) == 16);
static_assert(sizeof(stBATT_CHUNK_V0) == 20 && sizeof(stTRIG_CHUNK_V0) == 12);

// Size of the header that every stream chunk starts with: type letter, version, 16-bit length.
constexpr uint64_t HylChunkHeaderSize = 4;

// Learns the type and version of the stream chunk at the stream's position without moving it.
// Callers make sure at least a chunk header is left.
HYIFACE_EXPORT void peekChunk(ByteStream *stream, uint8_t *version, uint8_t *type);

// Common base of the chunks, enough to tell which type and version an object is before casting it
// to a more specific interface.
class HYIFACE_EXPORT HylStreamMsgChunk
{
public:
    // Virtual, so a chunk can be deleted through a pointer to any of its interfaces.
    virtual ~HylStreamMsgChunk();
    virtual uint8_t typecode() const = 0;
    virtual uint8_t version() const = 0;
};

// What every chunk class kept as a wire record shares: it owns the record (allocated with new) and
// takes its type and version from the record's header.
template<class Chunk, class Interface, class Record>
class HylRecordChunk
    : public Interface
    , public DeserializationFactory<Chunk>
{
public:
    // Takes ownership, so the caller must not delete the record or give it to a second chunk. It
    // must not be null: the accessors dereference it without a check.
    explicit HylRecordChunk(Record *record)
        : m_record(record)
    {}
    // Comes from the record, so a chunk built by hand reports whatever type and version its
    // builder left there.
    uint8_t typecode() const override { return m_record->typecode; }
    uint8_t version() const override { return m_record->version; }

protected:
    // Makes the chunk classes move-only or non-copyable by default; a class that wants copies has
    // to duplicate the record itself, as the heading chunk does.
    std::unique_ptr<Record> m_record;
};

// ---- event key ("A") -------------------------------------------------------------------------

class HYIFACE_EXPORT HylEventKeyChunk : public HylStreamMsgChunk
{
public:
    ~HylEventKeyChunk() override;
    // Wider than the 32-bit wire field, so implementations sign-extend: a stored -1 is returned as
    // -1.
    virtual int64_t timeStamp() const = 0;
    virtual uint64_t seqNum() const = 0;
    // The answer for records without a channel: a version-0 key counts as channel 1.
    virtual uint8_t channel() const { return 1; }
    // Null when the record has no reserved bytes, so check before reading. Version 1 returns three
    // bytes.
    virtual const uint8_t *reserved() const { return nullptr; }

    // Marks set by the owner of a payload before it hands the payload on; the chunk is shared as
    // const, so they live outside its wire record.
    bool isLastEvent() const { return m_lastEvent; }
    // Const because holders have only const access to the chunk. There is no lock behind it, so
    // the mark belongs before the payload is handed on.
    void setLastEvent(bool last) const { m_lastEvent = last; }
    int32_t timeGap() const { return m_timeGap; }
    void setTimeGap(int32_t gap) const { m_timeGap = gap; }

private:
    // The marks start as "not last" with a gap of 0. They are not part of the wire record, and
    // deserialize leaves them at these values.
    mutable bool m_lastEvent = false;
    mutable int32_t m_timeGap = 0;
};

// The fields both versions of the record hold.
template<class Chunk, class Record>
class HylEventKeyRecordChunk : public HylRecordChunk<Chunk, HylEventKeyChunk, Record>
{
public:
    using HylRecordChunk<Chunk, HylEventKeyChunk, Record>::HylRecordChunk;
    // The base depends on template parameters, so m_record is only found through this->.
    int64_t timeStamp() const override { return this->m_record->timeStamp; }
    uint64_t seqNum() const override { return this->m_record->seqNum(); }
};

// Channel and reserved bytes are the interface's: version 0 has neither.
class HYIFACE_EXPORT HylEventKeyChunkV0 : public HylEventKeyRecordChunk<HylEventKeyChunkV0, stKEY_CHUNK_V0>
{
public:
    explicit HylEventKeyChunkV0(stKEY_CHUNK_V0 *record);
    ~HylEventKeyChunkV0() override;
    static HylEventKeyChunkV0 *deserialize(ByteStream *stream);
};

// Overrides the two defaults of the interface with the bytes that version 1 carries. Unlike the
// status chunk, a channel of 0 is passed on unchanged.
class HYIFACE_EXPORT HylEventKeyChunkV1 : public HylEventKeyRecordChunk<HylEventKeyChunkV1, stKEY_CHUNK_V1>
{
public:
    explicit HylEventKeyChunkV1(stKEY_CHUNK_V1 *record);
    ~HylEventKeyChunkV1() override;
    uint8_t channel() const override { return m_record->channel; }
    // Points into the record, so it is valid only as long as this chunk exists.
    const uint8_t *reserved() const override { return m_record->reserved; }
    static HylEventKeyChunkV1 *deserialize(ByteStream *stream);
};

// ---- data ("B") -------------------------------------------------------------------------------

class HYIFACE_EXPORT HylStreamDataChunk : public HylStreamMsgChunk
{
public:
    ~HylStreamDataChunk() override;
    // The non-const members below change the buffers and their bookkeeping only; number, channels,
    // format and sample count are fixed at construction.
    virtual uint32_t sampleNum() const = 0;
    virtual uint8_t numChannels() const = 0;
    virtual uint8_t bitDepth() const = 0;
    virtual bool isBigEndian() const = 0;
    virtual uint16_t numSamples() const = 0;
    // Returns a shared owner of the buffer, not a copy. Writing through it changes what other
    // holders see, while a later ResetI8 leaves them with the old buffer.
    virtual std::shared_ptr<uint8_t[]> data() const = 0;
    virtual void ResetI8(uint32_t count) = 0;
    virtual void ResetI8(std::shared_ptr<uint8_t[]> buffer, uint32_t count) = 0;
    // True when the header or the samples did not arrive in full, or when the builder of the chunk
    // said so.
    virtual bool isCorrupted() const = 0;
    virtual std::shared_ptr<double[]> dData() const = 0;
    virtual void ResetD(uint32_t count) = 0;
    virtual void ResetD(std::shared_ptr<double[]> buffer, uint32_t count) = 0;
    // One counter for both buffers: it follows the latest ResetI8, ResetD or setNumDSamps,
    // whichever buffer that concerned. After deserialize it is the size of data() in bytes.
    virtual uint32_t numDSamps() const = 0;
    virtual void setNumDSamps(uint32_t count) = 0;
    virtual bool isNoiseFiltered() const = 0;
    virtual void setNoiseFiltered(bool filtered) = 0;
};

// Carries the samples twice if needed: as the raw bytes of the wire, and as doubles once someone
// has called ResetD. Neither is derived from the other here; the code that resets a buffer also
// fills it.
class HYIFACE_EXPORT HylStreamDataChunkV0
    : public HylStreamDataChunk
    , public DeserializationFactory<HylStreamDataChunkV0>
{
public:
    // Adopts buffer, which must come from new uint8_t[].
    HylStreamDataChunkV0(uint32_t sampleNum, uint8_t numChannels, uint8_t format, uint16_t numSamples,
                         uint8_t *buffer, bool corrupted);
    // Allocates bufferSize bytes, left unwritten for the caller to fill.
    HylStreamDataChunkV0(uint32_t sampleNum, uint8_t numChannels, uint8_t format, uint16_t numSamples,
                         uint32_t bufferSize, bool corrupted);
    ~HylStreamDataChunkV0() override;

    // Fixed, since this class keeps no wire record to take the type and version from.
    uint8_t typecode() const override { return 'B'; }
    uint8_t version() const override { return 0; }
    uint32_t sampleNum() const override { return m_sampleNum; }
    uint8_t numChannels() const override { return m_numChannels; }
    // The cast to eight bits drops the byte-order flag: 0x83 * 8 is 0x418, which becomes 0x18, or
    // 24. The result is right up to 31 bytes per sample; 32 would wrap to 0.
    uint8_t bitDepth() const override { return uint8_t(m_format * 8); }
    // A clear top bit means big-endian, so format 0x03 is big-endian and 0x83 is little-endian.
    bool isBigEndian() const override { return (m_format & 0x80) == 0; }
    uint16_t numSamples() const override { return m_numSamples; }
    std::shared_ptr<uint8_t[]> data() const override { return m_data; }
    void ResetI8(uint32_t count) override;
    void ResetI8(std::shared_ptr<uint8_t[]> buffer, uint32_t count) override;
    bool isCorrupted() const override { return m_corrupted; }
    // Null until one of the ResetD calls has supplied a buffer.
    std::shared_ptr<double[]> dData() const override { return m_dData; }
    void ResetD(uint32_t count) override;
    void ResetD(std::shared_ptr<double[]> buffer, uint32_t count) override;
    uint32_t numDSamps() const override { return m_numDSamps; }
    // Changes the count alone. The buffers are not resized, so the count must not exceed what the
    // buffer in use holds.
    void setNumDSamps(uint32_t count) override { m_numDSamps = count; }
    bool isNoiseFiltered() const override { return m_noiseFiltered; }
    // Only records that filtering has been done; the samples are not touched. The Reset calls do
    // not clear it.
    void setNoiseFiltered(bool filtered) override { m_noiseFiltered = filtered; }

    uint8_t format() const { return m_format; }
    // Masks off the byte-order flag: 0x83 gives 3.
    uint8_t bytesPerSamp() const { return m_format & 0x7F; }
    // Sample bytes a chunk of this shape carries: the per-instant size is one byte on the wire.
    static uint32_t sampleBytes(uint8_t numChannels, uint8_t format, uint16_t numSamples);

    // Returns a chunk even for a short payload: missing samples are zeroed and isCorrupted() is
    // true.
    static HylStreamDataChunkV0 *deserialize(ByteStream *stream);

private:
    uint32_t m_sampleNum;
    uint8_t m_numChannels;
    uint8_t m_format;
    uint16_t m_numSamples;
    bool m_corrupted;
    // Shared, because data() hands out co-ownership. In wire byte order after deserialize.
    std::shared_ptr<uint8_t[]> m_data;
    std::shared_ptr<double[]> m_dData;
    // Stays 0 after either constructor, even though a byte buffer is already in place.
    uint32_t m_numDSamps = 0;
    bool m_noiseFiltered = false;
};

// ---- stream status ("C") ----------------------------------------------------------------------

class HYIFACE_EXPORT HylStreamStatusChunk : public HylStreamMsgChunk
{
public:
    ~HylStreamStatusChunk() override;
    virtual int16_t temperature() const = 0;
    virtual uint16_t humidity() const = 0;
    virtual uint8_t batteryPercent() const = 0;
    virtual HylBattStatus batteryStat() const = 0;
    virtual uint8_t dataEpoch() const = 0;
    virtual uint8_t channel() const = 0;
};

// Only forwards to the record. The values are returned as raw integers, without scaling.
class HYIFACE_EXPORT HylStreamStatusChunkV0
    : public HylRecordChunk<HylStreamStatusChunkV0, HylStreamStatusChunk, stSTATUS_CHUNK_V0>
{
public:
    explicit HylStreamStatusChunkV0(stSTATUS_CHUNK_V0 *record);
    ~HylStreamStatusChunkV0() override;
    int16_t temperature() const override { return m_record->temperature; }
    uint16_t humidity() const override { return m_record->humidity; }
    uint8_t batteryPercent() const override { return m_record->batteryPercent; }
    HylBattStatus batteryStat() const override { return HylBattStatus(m_record->batteryStat); }
    uint8_t dataEpoch() const override { return m_record->dataEpoch; }
    // At least 1 for a chunk read from the wire; a record passed to the constructor is reported as
    // it is.
    uint8_t channel() const override { return m_record->channel; }
    static HylStreamStatusChunkV0 *deserialize(ByteStream *stream);
};

// ---- device info ("D") ------------------------------------------------------------------------

class HYIFACE_EXPORT HylDeviceInfoChunk : public HylStreamMsgChunk
{
public:
    ~HylDeviceInfoChunk() override;
    virtual HylDeviceType model() const = 0;
    // Three bytes inside the record, without a terminator, valid for the life of the chunk.
    virtual const uint8_t *fwVer() const = 0;
    virtual uint16_t serialNo() const = 0;
    virtual int16_t sensitivity() const = 0;
    virtual uint8_t channel() const = 0;
};

// The fields both versions of the record hold.
template<class Chunk, class Record>
class HylDeviceInfoRecordChunk : public HylRecordChunk<Chunk, HylDeviceInfoChunk, Record>
{
public:
    using HylRecordChunk<Chunk, HylDeviceInfoChunk, Record>::HylRecordChunk;
    // The record keeps the raw model byte and the conversion is done on each call.
    HylDeviceType model() const override { return HylDeviceType(this->m_record->model); }
    const uint8_t *fwVer() const override { return this->m_record->fwVer; }
    uint16_t serialNo() const override { return this->m_record->serialNo; }
    int16_t sensitivity() const override { return this->m_record->sensitivity; }
};

class HYIFACE_EXPORT HylDeviceInfoChunkV0
    : public HylDeviceInfoRecordChunk<HylDeviceInfoChunkV0, stDEVICE_CHUNK_V0>
{
public:
    explicit HylDeviceInfoChunkV0(stDEVICE_CHUNK_V0 *record);
    ~HylDeviceInfoChunkV0() override;
    // The record has no channel; 1 is the same answer as that of a version-0 event key.
    uint8_t channel() const override { return 1; }
    static HylDeviceInfoChunkV0 *deserialize(ByteStream *stream);
};

// A version-1 chunk whose channel is ArrayMasterChannel describes the master unit of an array.
class HYIFACE_EXPORT HylDeviceInfoChunkV1
    : public HylDeviceInfoRecordChunk<HylDeviceInfoChunkV1, stDEVICE_CHUNK_V1>
{
public:
    // The highest value the channel byte can hold. Code that indexes by channel has to sort it out
    // first.
    static constexpr uint8_t ArrayMasterChannel = 255;

    explicit HylDeviceInfoChunkV1(stDEVICE_CHUNK_V1 *record);
    ~HylDeviceInfoChunkV1() override;
    // Passed on as it came, so both 0 and ArrayMasterChannel can be returned.
    uint8_t channel() const override { return m_record->channel; }
    static HylDeviceInfoChunkV1 *deserialize(ByteStream *stream);
};

// ---- WAV set-up ("E"): one layout for every version -------------------------------------------

class HYIFACE_EXPORT HylWavSetupChunk
    : public HylRecordChunk<HylWavSetupChunk, HylStreamMsgChunk, stWAVE_SETUP_CHUNK_V0>
{
public:
    // Derives straight from HylStreamMsgChunk, with no interface of its own, as a single layout
    // serves all versions. Its accessors are therefore not virtual.
    explicit HylWavSetupChunk(stWAVE_SETUP_CHUNK_V0 *record);
    ~HylWavSetupChunk() override;
    uint32_t sampleRate() const { return m_record->sampleRate; }
    int16_t gain() const { return m_record->gain; }
    // The flag in bit 7 falls away in the cast to eight bits, as in the data chunk: 0x82 * 8 is
    // 0x410, which becomes 16.
    uint8_t bitDepth() const { return uint8_t(m_record->format * 8); }
    bool isBigEndian() const { return (m_record->format & 0x80) == 0; }
    uint8_t channel() const { return m_record->channel; }
    uint8_t format() const { return m_record->format; }
    static HylWavSetupChunk *deserialize(ByteStream *stream);
};

// ---- FFT set-up ("F") -------------------------------------------------------------------------

class HYIFACE_EXPORT HylFftSetupChunk : public HylStreamMsgChunk
{
public:
    ~HylFftSetupChunk() override;
    virtual uint32_t sampleRate() const = 0;
    virtual uint16_t numPoints() const = 0;
    virtual uint16_t refLevel() const = 0;
    virtual uint16_t procType() const = 0;
    virtual uint16_t samplesBtwFfts() const = 0;
    virtual uint16_t accumCount() const = 0;
    virtual uint16_t weighting() const = 0;
    // 0 for version-0 chunks, whose record has no channel.
    virtual uint8_t channel() const = 0;
};

// The fields both versions of the record hold. Type and version are those of the class, not of the
// record's header.
template<class Chunk, class Record, uint8_t Version>
class HylFftSetupRecordChunk : public HylRecordChunk<Chunk, HylFftSetupChunk, Record>
{
public:
    using HylRecordChunk<Chunk, HylFftSetupChunk, Record>::HylRecordChunk;
    // Fixed by the class, so changing the type or version in a record does not change what the
    // chunk reports.
    uint8_t typecode() const override { return 'F'; }
    uint8_t version() const override { return Version; }
    uint32_t sampleRate() const override { return this->m_record->sampleRate; }
    uint16_t numPoints() const override { return this->m_record->numPoints; }
    uint16_t refLevel() const override { return this->m_record->refLevel; }
    uint16_t procType() const override { return this->m_record->procType; }
    uint16_t samplesBtwFfts() const override { return this->m_record->samplesBtwFfts; }
    uint16_t accumCount() const override { return this->m_record->accumCount; }
    uint16_t weighting() const override { return this->m_record->weighting; }
};

// The last template argument is the version to report and has to match the record type beside it.
class HYIFACE_EXPORT HylFftSetupChunkV0
    : public HylFftSetupRecordChunk<HylFftSetupChunkV0, stFFT_SETUP_CHUNK_V0, 0>
{
public:
    explicit HylFftSetupChunkV0(stFFT_SETUP_CHUNK_V0 *record);
    ~HylFftSetupChunkV0() override;
    // Differs from the version-0 key and device chunks, which answer 1. Code matching channels
    // across chunk types has to allow for that.
    uint8_t channel() const override { return 0; }
    static HylFftSetupChunkV0 *deserialize(ByteStream *stream);
};

class HYIFACE_EXPORT HylFftSetupChunkV1
    : public HylFftSetupRecordChunk<HylFftSetupChunkV1, stFFT_SETUP_CHUNK_V1, 1>
{
public:
    explicit HylFftSetupChunkV1(stFFT_SETUP_CHUNK_V1 *record);
    ~HylFftSetupChunkV1() override;
    uint8_t channel() const override { return m_record->channel; }
    static HylFftSetupChunkV1 *deserialize(ByteStream *stream);
};

// ---- amplitude scaling ("G") ------------------------------------------------------------------

class HYIFACE_EXPORT HylAmplScalingChunk : public HylStreamMsgChunk
{
public:
    ~HylAmplScalingChunk() override;
    virtual uint8_t channel() const = 0;
    virtual uint8_t units() const = 0;
    virtual uint8_t bytesPerSamp() const = 0;
    // Counts and amplitudes form two ranges, minimum to maximum; the class only delivers the end
    // points and does no scaling.
    virtual uint32_t maxCount() const = 0;
    virtual uint32_t minCount() const = 0;
    virtual int32_t maxAmplitude() const = 0;
    virtual int32_t minAmplitude() const = 0;
};

class HYIFACE_EXPORT HylAmplScalingChunkV0
    : public HylRecordChunk<HylAmplScalingChunkV0, HylAmplScalingChunk, stAMPLITUDE_CHUNK_V0>
{
public:
    explicit HylAmplScalingChunkV0(stAMPLITUDE_CHUNK_V0 *record);
    ~HylAmplScalingChunkV0() override;
    // deserialize has replaced 0 by 1, so a chunk from the wire names channel 1 or higher.
    uint8_t channel() const override { return m_record->channel; }
    uint8_t units() const override { return m_record->units; }
    uint8_t bytesPerSamp() const override { return m_record->bytesPerSamp; }
    uint32_t maxCount() const override { return m_record->maxCount; }
    uint32_t minCount() const override { return m_record->minCount; }
    int32_t maxAmplitude() const override { return m_record->maxAmplitude; }
    int32_t minAmplitude() const override { return m_record->minAmplitude; }
    static HylAmplScalingChunkV0 *deserialize(ByteStream *stream);
};

// ---- temperature and humidity ("H") -----------------------------------------------------------

class HYIFACE_EXPORT HylStreamTempHumidChunk : public HylStreamMsgChunk
{
public:
    ~HylStreamTempHumidChunk() override;
    virtual int16_t temperature() const = 0;
    virtual uint16_t humidity() const = 0;
    virtual HylStreamTempHumidChunk &operator=(const HylStreamTempHumidChunk &) { return *this; }
};

// Two fields of the record, returned in host order and without scaling. As with the other record
// chunks, the constructor takes over a record made with new.
class HYIFACE_EXPORT HylStreamTempHumidChunkV0
    : public HylRecordChunk<HylStreamTempHumidChunkV0, HylStreamTempHumidChunk, stTEMPHUMID_CHUNK_V0>
{
public:
    explicit HylStreamTempHumidChunkV0(stTEMPHUMID_CHUNK_V0 *record);
    ~HylStreamTempHumidChunkV0() override;
    int16_t temperature() const override { return m_record->temperature; }
    uint16_t humidity() const override { return m_record->humidity; }
    HylStreamTempHumidChunk &operator=(const HylStreamTempHumidChunk &) override { return *this; }
    static HylStreamTempHumidChunkV0 *deserialize(ByteStream *stream);
};

// ---- heading ("I") ----------------------------------------------------------------------------

class HylStreamHeadStatusChunkV0;

class HYIFACE_EXPORT HylStreamHeadStatusChunk : public HylStreamMsgChunk
{
public:
    ~HylStreamHeadStatusChunk() override;
    virtual int16_t sAccelX() const = 0;
    virtual int16_t sAccelY() const = 0;
    virtual int16_t sAccelZ() const = 0;
    virtual int16_t sMagX() const = 0;
    virtual int16_t sMagY() const = 0;
    virtual int16_t sMagZ() const = 0;
    virtual HylStreamHeadStatusChunk &operator=(const HylStreamHeadStatusChunk &) { return *this; }
};

// The one record chunk here that defines copying; both copy operations duplicate the record
// contents, so the copies are independent.
class HYIFACE_EXPORT HylStreamHeadStatusChunkV0
    : public HylRecordChunk<HylStreamHeadStatusChunkV0, HylStreamHeadStatusChunk, stHEADING_CHUNK_V0>
{
public:
    explicit HylStreamHeadStatusChunkV0(stHEADING_CHUNK_V0 *record);
    HylStreamHeadStatusChunkV0(const HylStreamHeadStatusChunkV0 &other);
    ~HylStreamHeadStatusChunkV0() override;
    int16_t sAccelX() const override { return m_record->sAccelX; }
    int16_t sAccelY() const override { return m_record->sAccelY; }
    int16_t sAccelZ() const override { return m_record->sAccelZ; }
    int16_t sMagX() const override { return m_record->sMagX; }
    int16_t sMagY() const override { return m_record->sMagY; }
    int16_t sMagZ() const override { return m_record->sMagZ; }
    HylStreamHeadStatusChunk &operator=(const HylStreamHeadStatusChunk &) override { return *this; }
    // Chosen when the argument is typed as this class; it copies the record. An argument typed as
    // the interface selects the overload above, which leaves this object unchanged.
    virtual HylStreamHeadStatusChunkV0 &operator=(const HylStreamHeadStatusChunkV0 &other);
    static HylStreamHeadStatusChunkV0 *deserialize(ByteStream *stream);
};

// ---- battery ("K") ----------------------------------------------------------------------------

class HYIFACE_EXPORT HylStreamBatteryChunk : public HylStreamMsgChunk
{
public:
    ~HylStreamBatteryChunk() override;
    virtual HylBattStatus battStat() const = 0;
    virtual uint8_t battPercent() const = 0;
    virtual int16_t battCharge() const = 0;
    virtual int16_t battCapacity() const = 0;
    virtual int16_t battCurrent() const = 0;
    virtual int16_t battVoltage() const = 0;
    virtual int16_t battTemperature() const = 0;
    virtual int16_t battBoardVoltage() const = 0;
    virtual int16_t battMicroprocVoltage() const = 0;
    virtual HylStreamBatteryChunk &operator=(const HylStreamBatteryChunk &) { return *this; }
};

// Hands out the record's values one by one. The seven 16-bit readings are signed, so negative ones
// survive, and they are not scaled here.
class HYIFACE_EXPORT HylStreamBatteryChunkV0
    : public HylRecordChunk<HylStreamBatteryChunkV0, HylStreamBatteryChunk, stBATT_CHUNK_V0>
{
public:
    explicit HylStreamBatteryChunkV0(stBATT_CHUNK_V0 *record);
    ~HylStreamBatteryChunkV0() override;
    HylBattStatus battStat() const override { return HylBattStatus(m_record->battStat); }
    uint8_t battPercent() const override { return m_record->battPercent; }
    int16_t battCharge() const override { return m_record->battCharge; }
    int16_t battCapacity() const override { return m_record->battCapacity; }
    int16_t battCurrent() const override { return m_record->battCurrent; }
    int16_t battVoltage() const override { return m_record->battVoltage; }
    int16_t battTemperature() const override { return m_record->battTemperature; }
    int16_t battBoardVoltage() const override { return m_record->battBoardVoltage; }
    int16_t battMicroprocVoltage() const override { return m_record->battMicroprocVoltage; }
    HylStreamBatteryChunk &operator=(const HylStreamBatteryChunk &) override { return *this; }
    static HylStreamBatteryChunkV0 *deserialize(ByteStream *stream);
};

// ---- trigger status ("L") ---------------------------------------------------------------------

class HYIFACE_EXPORT HylStreamTrigStatusChunk : public HylStreamMsgChunk
{
public:
    ~HylStreamTrigStatusChunk() override;
    virtual uint8_t numTrigs() const = 0;
    // The array has as many meaningful entries as numTrigs() says.
    virtual const uint8_t *state() const = 0;
    virtual const uint8_t *reserved() const = 0;
};

class HYIFACE_EXPORT HylStreamTrigStatusChunkV0
    : public HylRecordChunk<HylStreamTrigStatusChunkV0, HylStreamTrigStatusChunk, stTRIG_CHUNK_V0>
{
public:
    // The chunk has room for this many trigger states.
    static constexpr uint8_t MaxTrigs = 5;

    explicit HylStreamTrigStatusChunkV0(stTRIG_CHUNK_V0 *record);
    ~HylStreamTrigStatusChunkV0() override;
    // Callers walk state() up to this count, so a device reporting more triggers than the chunk
    // holds is clamped to what is there.
    uint8_t numTrigs() const override
    {
        // A reported 3 stays 3, while a reported 7 becomes 5, the length of the record's state
        // array. Changing that array means changing MaxTrigs with it.
        return m_record->numTrigs < MaxTrigs ? m_record->numTrigs : MaxTrigs;
    }
    const uint8_t *state() const override { return m_record->state; }
    const uint8_t *reserved() const override { return m_record->reserved; }
    // The count before clamping. Comparing it with numTrigs() shows whether the device had more
    // triggers than fit; it is not a bound for state().
    uint8_t reportedTrigs() const { return m_record->numTrigs; }
    static HylStreamTrigStatusChunkV0 *deserialize(ByteStream *stream);
};

// ---- WAV timing test record (in memory only, never on the wire) -------------------------------

class HYIFACE_EXPORT HylStreamHeadWavTestChunk : public HylStreamMsgChunk
{
public:
    ~HylStreamHeadWavTestChunk() override;
    virtual int64_t devTime() const = 0;
    virtual uint64_t compTime() const = 0;
    virtual uint64_t sizeData() const = 0;
    virtual void setSizeData(uint64_t size) = 0;
};

// Keeps its values in members of its own and has no deserialize, as there is no wire layout to
// read.
class HYIFACE_EXPORT HylStreamHeadWavTestChunkV0 : public HylStreamHeadWavTestChunk
{
public:
    HylStreamHeadWavTestChunkV0() = default;
    ~HylStreamHeadWavTestChunkV0() override;
    // Zero is none of the type letters, so this record cannot be mistaken for a chunk from the
    // stream.
    uint8_t typecode() const override { return 0; }
    uint8_t version() const override { return 0; }
    // Widens the 32-bit member, keeping its sign, the same way the event key does with its time
    // stamp.
    int64_t devTime() const override { return m_devTime; }
    uint64_t compTime() const override { return m_compTime; }
    uint64_t sizeData() const override { return m_sizeData; }
    void setSizeData(uint64_t size) override { m_sizeData = size; }

private:
    int32_t m_devTime = 0;
    uint64_t m_compTime = 0;
    uint64_t m_sizeData = 0;
};
