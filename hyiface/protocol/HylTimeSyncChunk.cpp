/*
 * Copies the wire record into one byte buffer and converts it field by field from little-endian;
 * the chunk returned to the caller owns the record.
 */
#include "hyiface/protocol/HylTimeSyncChunk.h"

#include "common/LittleEndian.h"

HylTimeSyncChunk::~HylTimeSyncChunk() = default;

HylTimeSyncChunkV0::HylTimeSyncChunkV0(stSYNC_CHUNK_V0 *record)
    : m_record(record ? record : new stSYNC_CHUNK_V0)
{}

HylTimeSyncChunkV0::~HylTimeSyncChunkV0() = default;

HylTimeSyncChunkV0 *HylTimeSyncChunkV0::deserialize(ByteStream *stream)
{
    // Zeroed beforehand because the number of bytes actually read is not looked at.
    uint8_t bytes[sizeof(stSYNC_CHUNK_V0)] = {};
    stream->read(reinterpret_cast<char *>(bytes), sizeof bytes);
    auto *record = new stSYNC_CHUNK_V0;
    record->reserved[0] = bytes[0];
    record->reserved[1] = bytes[1];
    record->syncStatus = bytes[2];
    record->sysTimeStatus = bytes[3];
    record->offset = le::get<uint32_t>(bytes + 4);
    record->PPSCount = le::get<uint32_t>(bytes + 8);
    record->TimeSincePPS = le::get<uint32_t>(bytes + 12);
    record->SysTime = le::get<uint32_t>(bytes + 16);
    return new HylTimeSyncChunkV0(record);
}
