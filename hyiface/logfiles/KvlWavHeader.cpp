/*
 * Defines the out-of-line members of the WAV record classes; the only real work here is decoding
 * the body of a "fmt " chunk.
 */
#include "hyiface/logfiles/KvlWavHeader.h"

#include "common/LittleEndian.h"

KvlWavSetupData::~KvlWavSetupData() = default;

KvlWavDataChunk::KvlWavDataChunk() = default;
KvlWavDataChunk::~KvlWavDataChunk() = default;

KvlWavFmtData::~KvlWavFmtData() = default;

// Leaves *length as it was, so a caller cannot take a size from it.
void KvlWavFmtData::serialize(uint64_t *, uint8_t *) const {}

// A field is set only if the bytes read reach its end, and bytes past the sixteenth are not read.
// With a body of 10 bytes sampleRate is set (8 needed) but bytesPerSec (12 needed) stays 0. The
// caller owns the result.
KvlWavFmtData *KvlWavFmtData::deserialize(ByteStream *stream)
{
    auto *fmt = new KvlWavFmtData;
    uint8_t b[BodySize] = {};
    stream->read(reinterpret_cast<char *>(b), sizeof b);
    const auto got = static_cast<uint32_t>(stream->gcount());
    auto u16 = [&](uint32_t at) {
        return le::get<uint16_t>(b + at);
    };
    auto u32 = [&](uint32_t at) {
        return le::get<uint32_t>(b + at);
    };
    // Fields the body does not reach keep their initial values.
    if (got >= 2)
        fmt->m_compCode = u16(0);
    if (got >= 4)
        fmt->m_numChannels = u16(2);
    if (got >= 8)
        fmt->m_sampleRate = u32(4);
    if (got >= 12)
        fmt->m_bytesPerSec = u32(8);
    if (got >= 14)
        fmt->m_blockAlign = u16(12);
    if (got >= 16)
        fmt->m_bitsPerSamp = u16(14);
    return fmt;
}

KvlWavHeader::KvlWavHeader() = default;
KvlWavHeader::~KvlWavHeader() = default;

KvlWavTestInfoData::KvlWavTestInfoData() = default;
KvlWavTestInfoData::~KvlWavTestInfoData() = default;
