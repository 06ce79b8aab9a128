#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "common/ISerializable.h"
#include "hyiface/protocol/HylCommand.h"
#include "hyiface_export.h"

// One control frame (little-endian):
//   "*" | command code | uint16 payload length n | n payload bytes | uint16 CRC-16/ARC of the preceding bytes
// Requests are built by wrapping a payload; responses are produced by HylControlProcessor.
class HYIFACE_EXPORT HylControlMessage : public HylCommand
{
public:
    explicit HylControlMessage(std::shared_ptr<HylControlMsgPayload> payload);
    ~HylControlMessage() override;

    // Writes the whole frame at buffer and adds its size to *length. Trigger enquiries ("R") and
    // time-sync enquiries ("[") always go out with an empty payload, whatever the payload object holds.
    // Without a payload, or when the payload would not fit the 16-bit length field, nothing is written.
    // The frame's CRC is its last two bytes.
    void serialize(uint64_t *length, uint8_t *buffer) const override;

    std::shared_ptr<HylControlMsgPayload> payload() const { return m_payload; }
    // The bytes serialize() needs at buffer: the frame around the payload's own size. Nothing without a
    // payload, or when the payload cannot be written.
    std::optional<uint64_t> serializedSize() const;

    // Largest frame serialize() can produce.
    static constexpr uint64_t maxFrameSize = 4 + 0xFFFF + 2;

private:
    std::shared_ptr<HylControlMsgPayload> m_payload;
};

// A request made of nothing but its command code (for the data-collect code "C", one or two flag bytes
// follow). It writes its own complete frame, not a bare payload: carried inside a HylControlMessage it
// therefore becomes a frame nested in a frame, which is how the "U" and "V" requests travel.
class HYIFACE_EXPORT HylMsgPayload
    : public HylControlMsgPayload
    , public DeserializationFactory<HylMsgPayload>
{
public:
    // Flags used when the payload is made from a code alone.
    static constexpr uint8_t defaultDataCollectFlags = 0xFE;

    explicit HylMsgPayload(uint8_t commandCode);
    HylMsgPayload(uint8_t commandCode, uint8_t dataCollectFlags);
    ~HylMsgPayload() override;

    // The complete 6-, 7- or 8-byte frame for the code.
    void serialize(uint64_t *length, uint8_t *buffer) const override;
    std::optional<uint64_t> serializedSize() const override;
    uint8_t commandCode() const override { return m_commandCode; }
    uint8_t dataCollectFlags() const { return m_dataCollectFlags; }

    // Builds the frame in the payload's own buffer, adds its size to length (callers pass 0) and
    // returns the buffer, valid until the next call or the payload's end.
    const uint8_t *getMessage(uint64_t &length);

private:
    uint8_t m_commandCode;
    uint8_t m_frame[32] = {};
    uint8_t m_dataCollectFlags;
};
