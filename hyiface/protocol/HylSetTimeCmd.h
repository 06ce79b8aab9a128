#pragma once

#include <cstdint>

#include "common/ISerializable.h"
#include "hyiface/protocol/HylCommand.h"
#include "hyiface_export.h"

// Set time "A": one int32, seconds since 1970-01-01 UTC.
class HYIFACE_EXPORT HylSetTimeCmd
    : public HylControlMsgPayload
    , public DeserializationFactory<HylSetTimeCmd>
{
public:
    explicit HylSetTimeCmd(int time);
    ~HylSetTimeCmd() override;

    void serialize(uint64_t *length, uint8_t *buffer) const override;
    std::optional<uint64_t> serializedSize() const override { return uint64_t(4); }
    uint8_t commandCode() const override { return 'A'; }
    // An answer shorter than four bytes leaves the time at -1.
    static HylSetTimeCmd *deserialize(ByteStream *stream);

    int32_t time() const { return m_time; }

private:
    int32_t m_time;
};
