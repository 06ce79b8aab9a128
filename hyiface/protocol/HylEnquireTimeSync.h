#pragma once

#include <cstdint>
#include <memory>

#include "common/ISerializable.h"
#include "hyiface/protocol/HylCommand.h"
#include "hyiface/protocol/HylTimeSyncChunk.h"
#include "hyiface_export.h"

// The time-synchronisation enquiry "[": as a request it carries nothing (the frame writer sends "["
// with an empty payload); as an answer it holds the device's synchronisation record.
class HYIFACE_EXPORT HylEnquireTimeSync
    : public HylControlMsgPayload
    , public DeserializationFactory<HylEnquireTimeSync>
{
public:
    // Adopts the record; a null record reads as all zero.
    explicit HylEnquireTimeSync(HylTimeSyncChunkV0 *record = nullptr);
    ~HylEnquireTimeSync() override;
    HylEnquireTimeSync(const HylEnquireTimeSync &) = delete;
    HylEnquireTimeSync &operator=(const HylEnquireTimeSync &) = delete;

    // Writes nothing.
    void serialize(uint64_t *length, uint8_t *buffer) const override;
    std::optional<uint64_t> serializedSize() const override { return uint64_t(0); }
    uint8_t commandCode() const override { return m_commandCode; }

    uint8_t syncStatus() const { return m_record->syncStatus(); }
    uint8_t sysTimeStatus() const { return m_record->sysTimeStatus(); }
    uint32_t offset() const { return m_record->offset(); }
    uint32_t SysTime() const { return m_record->SysTime(); }

    static HylEnquireTimeSync *deserialize(ByteStream *stream);

private:
    uint8_t m_commandCode = '[';
    std::unique_ptr<HylTimeSyncChunkV0> m_record;
};
