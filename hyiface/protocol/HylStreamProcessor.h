#pragma once

#include <cstdint>
#include <memory>

#include "common/CircularByteBuffer.h"
#include "common/FiniteStateMachine.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamType.h"
#include "hyiface_export.h"

// Polymorphic base of the messages received on the device links.
class HYIFACE_EXPORT HylMessage
{
public:
    virtual ~HylMessage();
};

// One decoded stream frame. Consumers tell the payload kind by its dynamic type.
class HYIFACE_EXPORT HylStreamMessage : public HylMessage
{
public:
    explicit HylStreamMessage(std::shared_ptr<HylStreamMessagePayload> payload);
    ~HylStreamMessage() override;

    std::shared_ptr<HylStreamMessagePayload> payload() const { return m_payload; }

private:
    std::shared_ptr<HylStreamMessagePayload> m_payload;
};

// The receive buffer of one stream connection, as the frame reader sees it. The reader takes bytes
// from the buffer only through this event; the device link owns the buffer.
class HYIFACE_EXPORT StreamInputEvent : public StateEvent
{
public:
    explicit StreamInputEvent(CircularByteBuffer &buffer);
    ~StreamInputEvent() override;

    uint64_t bytesAvailable() const { return m_buffer.size(); }
    // Takes up to count bytes; returns the number taken.
    int64_t getn(int count, uint8_t *out) const;
    // The byte offset places after the read position, without taking it (offset < bytesAvailable()).
    uint8_t peek(uint64_t offset) const;
    uint64_t capacity() const { return m_buffer.capacity(); }

private:
    CircularByteBuffer &m_buffer;
};

// Reader of one stream connection: finds the frames ("code", "*", 16-bit big-endian length,
// payload) in the bytes received, decodes each payload and stamps it with the stream's type.
//
// The caller, for every block received: appends it to the buffer, calls notifyDataAvailable(), then
// dispatches one StreamInputEvent over the buffer until outOfData(), taking message() each time
// isAtEndState() is true.
class HYIFACE_EXPORT HylStreamProcessor : public FiniteStateMachine
{
public:
    explicit HylStreamProcessor(HylStreamType type);
    ~HylStreamProcessor();

    HylStreamProcessor(const HylStreamProcessor &) = delete;
    HylStreamProcessor &operator=(const HylStreamProcessor &) = delete;

    bool outOfData() const { return m_outOfData; }
    void notifyDataAvailable() { m_outOfData = false; }
    std::shared_ptr<HylStreamMessage> message() const { return m_message; }
    HylStreamType streamType() const { return m_streamType; }

    void st_sync(const StateEvent *event);
    void st_readPayload(const StateEvent *event);
    void st_endMsg(const StateEvent *event);

    // Largest payload a frame can announce.
    static constexpr uint32_t MaxPayload = 0xFFFF;
    // Receive buffer capacity that holds a largest frame whole, header included.
    static constexpr uint64_t MinBufferCapacity = MaxPayload + 4;

private:
    uint8_t m_code = 0;
    uint8_t m_sync = 0;
    uint16_t m_length = 0;
    std::shared_ptr<HylStreamMessage> m_message;
    HylStreamType m_streamType;
    bool m_outOfData = false;
    // Scratch for the payload being decoded, allocated once for the largest frame.
    std::unique_ptr<uint8_t[]> m_payloadBuffer;
};
