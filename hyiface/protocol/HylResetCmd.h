/*
 * Carries a reset by its command code alone, so both directions agree on an empty body.
 */
#pragma once

#include <cstdint>

#include "common/ISerializable.h"
#include "hyiface/protocol/HylCommand.h"
#include "hyiface_export.h"

// Reset "Y": no payload either way.
class HYIFACE_EXPORT HylResetCmd
    : public HylControlMsgPayload
    , public DeserializationFactory<HylResetCmd>
{
public:
    HylResetCmd();
    ~HylResetCmd() override;

    void serialize(uint64_t *length, uint8_t *buffer) const override;
    // An engaged optional holding 0, which differs from an empty optional: the size is known.
    std::optional<uint64_t> serializedSize() const override { return uint64_t(0); }
    uint8_t commandCode() const override { return 'Y'; }
    // Allocates with new on each call; the stream's position stays unchanged.
    static HylResetCmd *deserialize(ByteStream *stream);
};
