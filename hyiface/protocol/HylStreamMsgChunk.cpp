/*
 * Turns the big-endian bytes of a stream into chunk objects, with one deserialize per chunk
 * layout. Except for the data and trigger-status chunks, each goes through readRecord, which
 * allocates a zeroed record, fills it from the stream and converts the header's length; the caller
 * then converts its own multi-byte fields and hands the record to a chunk that owns it. The data
 * chunk parses its header by hand and keeps its samples in wire byte order. peekChunk leaves the
 * stream on the type letter, which is where each deserialize has to start, because it reads the
 * header again.
 */
#include "hyiface/protocol/HylStreamMsgChunk.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "common/BigEndian.h"

namespace {

// Stream chunks are big-endian on the wire whatever the host is.
template<typename T>
void fromBigEndian(T &value)
{
    // Only integers can be swapped this way; the unsigned counterpart used below does not exist
    // for a floating-point type.
    static_assert(std::is_integral_v<T>);
    // On a big-endian host, or for a single byte, the value is already right and the function
    // compiles to nothing.
    if constexpr (std::endian::native == std::endian::little && sizeof(T) > 1) {
        using U = std::make_unsigned_t<T>;
        // The swap works on the bit pattern, so signed values go through the unsigned type of the
        // same width. The wire bytes FF 9C load as 0x9CFF on a little-endian host, swap to 0xFF9C
        // and come back as -100 in an int16_t.
        U u = static_cast<U>(value);
        if constexpr (sizeof(T) == 2)
            u = __builtin_bswap16(u);
        else if constexpr (sizeof(T) == 4)
            u = __builtin_bswap32(u);
        else
            u = __builtin_bswap64(u);
        value = static_cast<T>(u);
    }
}

// Reads a whole fixed-size chunk, header included. A chunk cut off by the end of the payload keeps
// what arrived; the rest of the record reads as zero.
template<class Rec>
Rec *readRecord(ByteStream *stream)
{
    // The stream writes raw bytes over the object, which is only defined for trivially copyable
    // types. Default member initializers do not break that, but a string or smart pointer member
    // would.
    static_assert(std::is_trivially_copyable_v<Rec>);
    auto *rec = new Rec;
    // Clears the defaults that the member initializers have just set. Without this, a chunk cut
    // off after its first byte would show the default version and not zero.
    std::memset(static_cast<void *>(rec), 0, sizeof(Rec));
    stream->read(reinterpret_cast<char *>(rec), sizeof(Rec));
    // The length is converted here, once, for each record read this way. Converting it again in a
    // caller would turn it back to wire order on a little-endian host.
    fromBigEndian(rec->length);
    return rec;
}

// Serves both key versions: their multi-byte fields are the same, and what version 1 adds is
// single bytes. The two halves of the sequence number are swapped separately, as the high word
// already comes first in the record.
template<class Rec>
void swapKey(Rec *rec)
{
    fromBigEndian(rec->timeStamp);
    fromBigEndian(rec->seqNumHigh);
    fromBigEndian(rec->seqNumLow);
}

// Covers both device versions. The model, the three firmware bytes and the version-1 channel are
// single bytes and need no conversion.
template<class Rec>
void swapDevice(Rec *rec)
{
    fromBigEndian(rec->serialNo);
    fromBigEndian(rec->sensitivity);
}

// Covers both FFT versions. A 16-bit or 32-bit field added to these records has to be added here
// too, or it stays in wire order on little-endian hosts.
template<class Rec>
void swapFft(Rec *rec)
{
    fromBigEndian(rec->sampleRate);
    fromBigEndian(rec->numPoints);
    fromBigEndian(rec->refLevel);
    fromBigEndian(rec->procType);
    fromBigEndian(rec->samplesBtwFfts);
    fromBigEndian(rec->accumCount);
    fromBigEndian(rec->weighting);
}

} // namespace

// The type letter comes first on the wire, so it is consumed with get, the version behind it is
// only peeked at, and one unget puts the letter back. The output parameters are in the opposite
// order, version before type.
void peekChunk(ByteStream *stream, uint8_t *version, uint8_t *type)
{
    *type = static_cast<uint8_t>(stream->get());
    *version = static_cast<uint8_t>(stream->peek());
    stream->unget();
}

// These destructors are defined out of line, so under the Itanium C++ ABI the vtables of the
// interfaces are emitted with this file and not in each user of the header.
HylStreamMsgChunk::~HylStreamMsgChunk() = default;
HylEventKeyChunk::~HylEventKeyChunk() = default;
HylStreamDataChunk::~HylStreamDataChunk() = default;
HylStreamStatusChunk::~HylStreamStatusChunk() = default;
HylDeviceInfoChunk::~HylDeviceInfoChunk() = default;
HylFftSetupChunk::~HylFftSetupChunk() = default;
HylAmplScalingChunk::~HylAmplScalingChunk() = default;
HylStreamTempHumidChunk::~HylStreamTempHumidChunk() = default;
HylStreamHeadStatusChunk::~HylStreamHeadStatusChunk() = default;
HylStreamBatteryChunk::~HylStreamBatteryChunk() = default;
HylStreamTrigStatusChunk::~HylStreamTrigStatusChunk() = default;
HylStreamHeadWavTestChunk::~HylStreamHeadWavTestChunk() = default;
HylStreamHeadWavTestChunkV0::~HylStreamHeadWavTestChunkV0() = default;

// ---- event key --------------------------------------------------------------------------------

HylEventKeyChunkV0::HylEventKeyChunkV0(stKEY_CHUNK_V0 *record)
    : HylEventKeyRecordChunk(record)
{}
HylEventKeyChunkV0::~HylEventKeyChunkV0() = default;

// Reads 16 bytes. The record from readRecord is a raw pointer until the constructor takes it over;
// from then on the chunk frees it.
HylEventKeyChunkV0 *HylEventKeyChunkV0::deserialize(ByteStream *stream)
{
    auto *rec = readRecord<stKEY_CHUNK_V0>(stream);
    swapKey(rec);
    return new HylEventKeyChunkV0(rec);
}

HylEventKeyChunkV1::HylEventKeyChunkV1(stKEY_CHUNK_V1 *record)
    : HylEventKeyRecordChunk(record)
{}
HylEventKeyChunkV1::~HylEventKeyChunkV1() = default;

// Reads 20 bytes, the version-0 layout followed by the channel and three reserved bytes. The
// channel is kept as it came, so a chunk cut off before it reports channel 0.
HylEventKeyChunkV1 *HylEventKeyChunkV1::deserialize(ByteStream *stream)
{
    auto *rec = readRecord<stKEY_CHUNK_V1>(stream);
    swapKey(rec);
    // The reserved bytes are not part of what the record keeps.
    std::memset(rec->reserved, 0, sizeof rec->reserved);
    return new HylEventKeyChunkV1(rec);
}

// ---- data -------------------------------------------------------------------------------------

HylStreamDataChunkV0::HylStreamDataChunkV0(uint32_t sampleNum, uint8_t numChannels, uint8_t format,
                                           uint16_t numSamples, uint8_t *buffer, bool corrupted)
    : m_sampleNum(sampleNum)
    , m_numChannels(numChannels)
    , m_format(format)
    , m_numSamples(numSamples)
    , m_corrupted(corrupted)
    , m_data(buffer)
{}

// Leaves m_numDSamps at 0; deserialize sets it after construction, and other callers do so through
// setNumDSamps or a Reset call.
HylStreamDataChunkV0::HylStreamDataChunkV0(uint32_t sampleNum, uint8_t numChannels, uint8_t format,
                                           uint16_t numSamples, uint32_t bufferSize, bool corrupted)
    : m_sampleNum(sampleNum)
    , m_numChannels(numChannels)
    , m_format(format)
    , m_numSamples(numSamples)
    , m_corrupted(corrupted)
    , m_data(std::make_shared_for_overwrite<uint8_t[]>(bufferSize))
{}

HylStreamDataChunkV0::~HylStreamDataChunkV0() = default;

// Swaps in a new byte buffer with unwritten contents. Holders of the old data() pointer keep the
// old buffer alive and do not see the new one. The sample count, format and double buffer stay as
// they were.
void HylStreamDataChunkV0::ResetI8(uint32_t count)
{
    m_data = std::make_shared_for_overwrite<uint8_t[]>(count);
    m_numDSamps = count;
}

// Shares the caller's buffer without copying it; count is taken on trust and has to fit what the
// buffer holds.
void HylStreamDataChunkV0::ResetI8(std::shared_ptr<uint8_t[]> buffer, uint32_t count)
{
    m_data = std::move(buffer);
    m_numDSamps = count;
}

// The count is in doubles, so 100 allocates 800 bytes with 8-byte doubles. The byte buffer is
// kept, but m_numDSamps now describes the double buffer, as both kinds of buffer share that one
// counter.
void HylStreamDataChunkV0::ResetD(uint32_t count)
{
    m_dData = std::make_shared_for_overwrite<double[]>(count);
    m_numDSamps = count;
}

void HylStreamDataChunkV0::ResetD(std::shared_ptr<double[]> buffer, uint32_t count)
{
    m_dData = std::move(buffer);
    m_numDSamps = count;
}

// The product of channels and bytes per sample wraps at 256, like the one-byte field it stands
// for. Four channels of format 0x83 give 4 * 3 = 12 bytes per instant, so 100 samples take 1200
// bytes; 100 channels of 3 bytes give 300, which wraps to 44. The result is at most 255 * 65535,
// which fits in 32 bits.
uint32_t HylStreamDataChunkV0::sampleBytes(uint8_t numChannels, uint8_t format, uint16_t numSamples)
{
    const uint32_t perInstant = (uint32_t(numChannels) * (format & 0x7Fu)) % 256u;
    return perInstant * numSamples;
}

// Reads a 12-byte header and then the samples, whose size is computed from the header fields and
// not from its length field. The samples are not byte-swapped; isBigEndian() tells consumers how
// to read them.
HylStreamDataChunkV0 *HylStreamDataChunkV0::deserialize(ByteStream *stream)
{
    uint8_t head[12] = {};
    stream->read(reinterpret_cast<char *>(head), sizeof head);
    // gcount describes only the latest read, so it has to be taken before the samples are read.
    const bool headComplete = stream->gcount() == static_cast<std::streamsize>(sizeof head);

    // The first four bytes are type, version and length, which are not kept: the class answers
    // typecode() and version() itself.
    const uint32_t sampleNum = be::get<uint32_t>(head + 4);
    const uint8_t numChannels = head[8];
    const uint8_t format = head[9];
    // A header cut short says nothing trustworthy about the samples: carry none.
    const uint16_t numSamples = headComplete ? be::get<uint16_t>(head + 10) : uint16_t(0);
    const uint32_t n = sampleBytes(numChannels, format, numSamples);

    // A short header gives n = 0, so the chunk starts out marked as corrupted, with an empty
    // buffer and nothing left to fill.
    auto *chunk = new HylStreamDataChunkV0(sampleNum, numChannels, format, numSamples, n, !headComplete);
    // At this point the counter holds the number of sample bytes, not of samples: 1200 for 100
    // instants of 12 bytes.
    chunk->m_numDSamps = n;
    uint8_t *out = chunk->m_data.get();
    stream->read(reinterpret_cast<char *>(out), n);
    const auto got = static_cast<uint32_t>(stream->gcount());
    // If 1000 of 1200 bytes arrive, the last 200 are zeroed. The buffer was allocated unwritten,
    // so they would otherwise hold leftover memory.
    if (got < n) {
        // Samples missing from a short payload must not reach the consumers as data: zero them
        // and mark the block.
        std::memset(out + got, 0, n - got);
        chunk->m_corrupted = true;
    }
    return chunk;
}

// ---- stream status ----------------------------------------------------------------------------

HylStreamStatusChunkV0::HylStreamStatusChunkV0(stSTATUS_CHUNK_V0 *record)
    : HylRecordChunk(record)
{}
HylStreamStatusChunkV0::~HylStreamStatusChunkV0() = default;

HylStreamStatusChunkV0 *HylStreamStatusChunkV0::deserialize(ByteStream *stream)
{
    auto *rec = readRecord<stSTATUS_CHUNK_V0>(stream);
    fromBigEndian(rec->temperature);
    fromBigEndian(rec->humidity);
    // Channel 0, which is also what a chunk cut off before this byte yields, is stored as 1, the
    // channel that version-0 key and device chunks report. Records passed straight to the
    // constructor do not get this treatment.
    if (rec->channel == 0)
        rec->channel = 1;
    return new HylStreamStatusChunkV0(rec);
}

// ---- device info ------------------------------------------------------------------------------

HylDeviceInfoChunkV0::HylDeviceInfoChunkV0(stDEVICE_CHUNK_V0 *record)
    : HylDeviceInfoRecordChunk(record)
{}
HylDeviceInfoChunkV0::~HylDeviceInfoChunkV0() = default;

HylDeviceInfoChunkV0 *HylDeviceInfoChunkV0::deserialize(ByteStream *stream)
{
    auto *rec = readRecord<stDEVICE_CHUNK_V0>(stream);
    swapDevice(rec);
    return new HylDeviceInfoChunkV0(rec);
}

HylDeviceInfoChunkV1::HylDeviceInfoChunkV1(stDEVICE_CHUNK_V1 *record)
    : HylDeviceInfoRecordChunk(record)
{}
HylDeviceInfoChunkV1::~HylDeviceInfoChunkV1() = default;

HylDeviceInfoChunkV1 *HylDeviceInfoChunkV1::deserialize(ByteStream *stream)
{
    auto *rec = readRecord<stDEVICE_CHUNK_V1>(stream);
    swapDevice(rec);
    return new HylDeviceInfoChunkV1(rec);
}

// ---- WAV set-up -------------------------------------------------------------------------------

HylWavSetupChunk::HylWavSetupChunk(stWAVE_SETUP_CHUNK_V0 *record)
    : HylRecordChunk(record)
{}
HylWavSetupChunk::~HylWavSetupChunk() = default;

// Reads the same 12-byte layout whatever version the header names; version() still reports the
// header's value.
HylWavSetupChunk *HylWavSetupChunk::deserialize(ByteStream *stream)
{
    auto *rec = readRecord<stWAVE_SETUP_CHUNK_V0>(stream);
    fromBigEndian(rec->sampleRate);
    fromBigEndian(rec->gain);
    return new HylWavSetupChunk(rec);
}

// ---- FFT set-up -------------------------------------------------------------------------------

HylFftSetupChunkV0::HylFftSetupChunkV0(stFFT_SETUP_CHUNK_V0 *record)
    : HylFftSetupRecordChunk(record)
{}
HylFftSetupChunkV0::~HylFftSetupChunkV0() = default;

// The header's type and version stay in the record, but this class and its version-1 sibling
// report their own fixed values.
HylFftSetupChunkV0 *HylFftSetupChunkV0::deserialize(ByteStream *stream)
{
    auto *rec = readRecord<stFFT_SETUP_CHUNK_V0>(stream);
    swapFft(rec);
    return new HylFftSetupChunkV0(rec);
}

HylFftSetupChunkV1::HylFftSetupChunkV1(stFFT_SETUP_CHUNK_V1 *record)
    : HylFftSetupRecordChunk(record)
{}
HylFftSetupChunkV1::~HylFftSetupChunkV1() = default;

HylFftSetupChunkV1 *HylFftSetupChunkV1::deserialize(ByteStream *stream)
{
    auto *rec = readRecord<stFFT_SETUP_CHUNK_V1>(stream);
    swapFft(rec);
    return new HylFftSetupChunkV1(rec);
}

// ---- amplitude scaling ------------------------------------------------------------------------

HylAmplScalingChunkV0::HylAmplScalingChunkV0(stAMPLITUDE_CHUNK_V0 *record)
    : HylRecordChunk(record)
{}
HylAmplScalingChunkV0::~HylAmplScalingChunkV0() = default;

HylAmplScalingChunkV0 *HylAmplScalingChunkV0::deserialize(ByteStream *stream)
{
    auto *rec = readRecord<stAMPLITUDE_CHUNK_V0>(stream);
    fromBigEndian(rec->maxCount);
    fromBigEndian(rec->minCount);
    fromBigEndian(rec->maxAmplitude);
    fromBigEndian(rec->minAmplitude);
    // Same rule as for the status chunk: consumers of a deserialized chunk never see channel 0.
    if (rec->channel == 0)
        rec->channel = 1;
    return new HylAmplScalingChunkV0(rec);
}

// ---- temperature and humidity -----------------------------------------------------------------

HylStreamTempHumidChunkV0::HylStreamTempHumidChunkV0(stTEMPHUMID_CHUNK_V0 *record)
    : HylRecordChunk(record)
{}
HylStreamTempHumidChunkV0::~HylStreamTempHumidChunkV0() = default;

HylStreamTempHumidChunkV0 *HylStreamTempHumidChunkV0::deserialize(ByteStream *stream)
{
    auto *rec = readRecord<stTEMPHUMID_CHUNK_V0>(stream);
    fromBigEndian(rec->temperature);
    fromBigEndian(rec->humidity);
    return new HylStreamTempHumidChunkV0(rec);
}

// ---- heading ----------------------------------------------------------------------------------

HylStreamHeadStatusChunkV0::HylStreamHeadStatusChunkV0(stHEADING_CHUNK_V0 *record)
    : HylRecordChunk(record)
{}

// The base owns its record through a unique_ptr, which cannot be copied, so the copy gets a record
// of its own. Later changes to one object do not reach the other.
HylStreamHeadStatusChunkV0::HylStreamHeadStatusChunkV0(const HylStreamHeadStatusChunkV0 &other)
    : HylRecordChunk(new stHEADING_CHUNK_V0(*other.m_record))
{}

HylStreamHeadStatusChunkV0::~HylStreamHeadStatusChunkV0() = default;

// Overwrites the existing record in place, header included, with no new allocation. Pointers to
// this object stay valid.
HylStreamHeadStatusChunkV0 &HylStreamHeadStatusChunkV0::operator=(const HylStreamHeadStatusChunkV0 &other)
{
    if (this != &other)
        *m_record = *other.m_record;
    return *this;
}

HylStreamHeadStatusChunkV0 *HylStreamHeadStatusChunkV0::deserialize(ByteStream *stream)
{
    auto *rec = readRecord<stHEADING_CHUNK_V0>(stream);
    fromBigEndian(rec->sAccelX);
    fromBigEndian(rec->sAccelY);
    fromBigEndian(rec->sAccelZ);
    fromBigEndian(rec->sMagX);
    fromBigEndian(rec->sMagY);
    fromBigEndian(rec->sMagZ);
    return new HylStreamHeadStatusChunkV0(rec);
}

// ---- battery ----------------------------------------------------------------------------------

HylStreamBatteryChunkV0::HylStreamBatteryChunkV0(stBATT_CHUNK_V0 *record)
    : HylRecordChunk(record)
{}
HylStreamBatteryChunkV0::~HylStreamBatteryChunkV0() = default;

// The status and percentage bytes need no swap; the seven 16-bit values after them do.
HylStreamBatteryChunkV0 *HylStreamBatteryChunkV0::deserialize(ByteStream *stream)
{
    auto *rec = readRecord<stBATT_CHUNK_V0>(stream);
    fromBigEndian(rec->battCharge);
    fromBigEndian(rec->battCapacity);
    fromBigEndian(rec->battCurrent);
    fromBigEndian(rec->battVoltage);
    fromBigEndian(rec->battTemperature);
    fromBigEndian(rec->battBoardVoltage);
    fromBigEndian(rec->battMicroprocVoltage);
    return new HylStreamBatteryChunkV0(rec);
}

// ---- trigger status: taken byte for byte --------------------------------------------------------

HylStreamTrigStatusChunkV0::HylStreamTrigStatusChunkV0(stTRIG_CHUNK_V0 *record)
    : HylRecordChunk(record)
{}
HylStreamTrigStatusChunkV0::~HylStreamTrigStatusChunkV0() = default;

// Does without readRecord, so the length field stays in wire order. It is the only multi-byte
// field in this record; the rest are single bytes.
HylStreamTrigStatusChunkV0 *HylStreamTrigStatusChunkV0::deserialize(ByteStream *stream)
{
    auto *rec = new stTRIG_CHUNK_V0;
    std::memset(static_cast<void *>(rec), 0, sizeof *rec);
    stream->read(reinterpret_cast<char *>(rec), sizeof *rec);
    return new HylStreamTrigStatusChunkV0(rec);
}
