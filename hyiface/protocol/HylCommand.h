#pragma once

#include <cstdint>
#include <optional>

#include "common/ISerializable.h"
#include "hyiface_export.h"

// A framed message: serialize() writes a whole frame (sync byte, code, length, payload, CRC).
class HYIFACE_EXPORT HylCommand : public ISerializable
{
public:
    ~HylCommand() override;
};

// Base of every payload carried inside a frame.
class HYIFACE_EXPORT HylCommandPayload : public ISerializable
{
public:
    ~HylCommandPayload() override;
};

// A payload of the control protocol; the frame writer asks it for the command code it travels under.
class HYIFACE_EXPORT HylControlMsgPayload : public HylCommandPayload
{
public:
    ~HylControlMsgPayload() override;
    virtual uint8_t commandCode() const = 0;
    // The bytes serialize() writes, for the frame writer's buffer; nothing when the payload cannot be
    // written (a job set-up that holds an empty tag).
    virtual std::optional<uint64_t> serializedSize() const = 0;
};
