#pragma once

#include <cstdint>
#include <memory>

#include "common/ByteStream.h"
#include "common/ISerializable.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "hyiface_export.h"

// Time-synchronisation record of the "[" answer (20 bytes, little-endian), fields in host order.
#pragma pack(push, 1)
struct stSYNC_CHUNK_V0
{
    uint8_t reserved[2] = {0, 0};
    uint8_t syncStatus = 0;    // a HylSyncStatus
    uint8_t sysTimeStatus = 0; // a HylTimeSource; bit 7 marks a PPS-disciplined source
    uint32_t offset = 0;       // clock offset in nanoseconds
    uint32_t PPSCount = 0;
    uint32_t TimeSincePPS = 0;
    uint32_t SysTime = 0;
};
#pragma pack(pop)
static_assert(sizeof(stSYNC_CHUNK_V0) == 20);

// ---- time synchronisation ("[") ---------------------------------------------------------------

class HYIFACE_EXPORT HylTimeSyncChunk : public HylStreamMsgChunk
{
public:
    ~HylTimeSyncChunk() override;
    virtual uint8_t syncStatus() const = 0;
    virtual uint8_t sysTimeStatus() const = 0;
    virtual uint32_t offset() const = 0;
    virtual uint32_t PPSCount() const = 0;
    virtual uint32_t TimeSincePPS() const = 0;
    virtual uint32_t SysTime() const = 0;
};

class HYIFACE_EXPORT HylTimeSyncChunkV0
    : public HylTimeSyncChunk
    , public DeserializationFactory<HylTimeSyncChunkV0>
{
public:
    // Adopts the record (allocated with new).
    explicit HylTimeSyncChunkV0(stSYNC_CHUNK_V0 *record);
    ~HylTimeSyncChunkV0() override;
    HylTimeSyncChunkV0(const HylTimeSyncChunkV0 &) = delete;
    HylTimeSyncChunkV0 &operator=(const HylTimeSyncChunkV0 &) = delete;

    uint8_t typecode() const override { return '['; }
    uint8_t version() const override { return 0; }
    uint8_t syncStatus() const override { return m_record->syncStatus; }
    uint8_t sysTimeStatus() const override { return m_record->sysTimeStatus; }
    uint32_t offset() const override { return m_record->offset; }
    uint32_t PPSCount() const override { return m_record->PPSCount; }
    uint32_t TimeSincePPS() const override { return m_record->TimeSincePPS; }
    uint32_t SysTime() const override { return m_record->SysTime; }

    // Reads the 20-byte record; bytes a short answer lacks read as 0.
    static HylTimeSyncChunkV0 *deserialize(ByteStream *stream);

private:
    std::unique_ptr<stSYNC_CHUNK_V0> m_record;
};
