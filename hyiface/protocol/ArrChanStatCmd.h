/*
 * Declares a control message payload holding one signed 32-bit number, which deserialize returns
 * in a newly allocated object.
 */
#pragma once

#include <cstdint>

#include "common/ISerializable.h"
#include "hyiface/protocol/HylCommand.h"
#include "hyiface_export.h"

// One 32-bit value under command code 0.
class HYIFACE_EXPORT ArrChanStatCmd
    : public HylControlMsgPayload
    , public DeserializationFactory<ArrChanStatCmd>
{
public:
    explicit ArrChanStatCmd(int value);
    ~ArrChanStatCmd() override;

    void serialize(uint64_t *length, uint8_t *buffer) const override;
    // Must equal the number of bytes serialize writes and adds to the length.
    std::optional<uint64_t> serializedSize() const override { return uint64_t(4); }
    uint8_t commandCode() const override { return 0; }
    static ArrChanStatCmd *deserialize(ByteStream *stream);

    int32_t time() const { return m_value; }

private:
    int32_t m_value;
};
