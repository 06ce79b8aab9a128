#pragma once

#include <cstdint>
#include <memory>

#include "common/ByteStream.h"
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
    // Copies up to count bytes from offset places after the read position without taking them;
    // returns the number copied.
    uint64_t copy(uint64_t offset, uint64_t count, uint8_t *out) const;
    // The bytes from offset places after the read position on, where count of them lie in one piece in
    // the buffer (arrived or not); null where they wrap round its end.
    const uint8_t *inPlace(uint64_t offset, uint64_t count) const;
    // The offset of the first `byte` in [from, to) after the read position, or to.
    uint64_t find(uint8_t byte, uint64_t from, uint64_t to) const;
    // Drops up to count bytes from the read position.
    void skip(uint64_t count) const;
    uint64_t capacity() const { return m_buffer.capacity(); }

private:
    CircularByteBuffer &m_buffer;
};

// Reader of one stream connection: finds the frames ("code", "*", 16-bit big-endian length,
// payload) in the bytes received, decodes each payload and stamps it with the stream's type.
//
// Frames carry no checksum, so a frame is known by what stands around it, never by its payload: a
// known code, the "*", and a length that leads to the start of the next frame (or to the end of what
// came, once the stream pauses). Such a frame is read whole, its payload by the payload readers' own
// rules, whatever its samples hold. A frame not followed by one was either cut off by the device (the
// rest of it lost, the next frame's bytes in its place) or has junk behind it: it is dropped with the
// junk, up to the next frame start that is followed by another, and the whole counts as one run. So junk
// costs only itself and the frame it hit, and no payload is ever made of bytes that lie inside a frame
// handed on. A frame of a code the reader does not know (a later firmware's) is a frame too where the frame
// taken last leads to it and its own length leads to a known frame (or to the end of what came, once the
// stream pauses): it is skipped whole and named ("Unknown message on stream. Code=3"), and both neighbours
// are read. skippedBytes() and junkRuns() count what was given up as junk, for the owner's reporting.
//
// The caller, for every block received: appends it to the buffer, calls notifyDataAvailable(), then
// dispatches one StreamInputEvent over the buffer until outOfData(), taking message() each time
// isAtEndState() is true. When the bytes stop coming while the reader holds some back (isHoldingFrame),
// drain() lets it judge them as they are.
class HYIFACE_EXPORT HylStreamProcessor : public FiniteStateMachine
{
public:
    explicit HylStreamProcessor(HylStreamType type);
    ~HylStreamProcessor();

    HylStreamProcessor(const HylStreamProcessor &) = delete;
    HylStreamProcessor &operator=(const HylStreamProcessor &) = delete;

    bool outOfData() const { return m_outOfData; }
    void notifyDataAvailable()
    {
        m_outOfData = false;
        m_draining = false;
    }
    // The reader waits for bytes that tell where a frame ends (the rest of it, or the start of the next
    // one). When none come for a while, drain() lets the next dispatches judge what came as it is: a
    // frame that ends where the bytes end is whole.
    bool isHoldingFrame() const { return m_holding; }
    void drain()
    {
        m_outOfData = false;
        m_draining = true;
    }
    std::shared_ptr<HylStreamMessage> message() const { return m_message; }
    HylStreamType streamType() const { return m_streamType; }

    void st_sync(const StateEvent *event);
    void st_readPayload(const StateEvent *event);
    void st_endMsg(const StateEvent *event);

    // Bytes dropped as junk since the reader was made.
    uint64_t skippedBytes() const { return m_skippedBytes; }
    // Runs of junk between frames (a frame dropped whole counts as one) since the reader was made.
    uint64_t junkRuns() const { return m_junkRuns; }

    // Largest payload a frame can announce.
    static constexpr uint32_t MaxPayload = 0xFFFF;
    // Receive buffer capacity that holds a largest frame whole, header included, and the two bytes after
    // it that tell whether the next frame starts there.
    static constexpr uint64_t MinBufferCapacity = MaxPayload + 4 + 2;

private:
    void waitForBytes();
    // Takes the frame at the read position, which ends at offset end, for st_readPayload.
    void takeFrame(const StreamInputEvent *event, uint64_t end);
    // Skips the frame of a code not known here at the read position, naming it once a run.
    void skipOtherFrame(const StreamInputEvent *event);
    // Drops the bytes before offset count; frameDropped: a frame started at the read position.
    void dropJunk(const StreamInputEvent *event, uint64_t count, bool frameDropped);
    // Junk ended at a frame: reports the run once.
    void endJunkRun();

    enum : unsigned { NamedCutFrame = 1, NamedUnknownCode = 2 };

    uint8_t m_code = 0;
    uint8_t m_sync = 0;
    uint16_t m_length = 0;
    std::shared_ptr<HylStreamMessage> m_message;
    HylStreamType m_streamType;
    bool m_outOfData = false;
    // Scratch for the payload being decoded, allocated once for the largest frame.
    std::unique_ptr<uint8_t[]> m_payloadBuffer;
    // The payload of the frame found, in the ring or in m_payloadBuffer.
    const uint8_t *m_payload = nullptr;
    // What every payload is decoded from: one stream for all, a stream's set-up costs more than a small
    // payload's decoding.
    ByteStream m_reader{nullptr, 0};
    uint64_t m_skippedBytes = 0;
    uint64_t m_junkRuns = 0;
    uint64_t m_runBytes = 0; // bytes of the junk run going on
    unsigned m_runNamed = 0; // what of it was logged
    // At the same read position, no frame start below this offset is followed by another: where the
    // search for one goes on from.
    uint64_t m_searchFrom = 0;
    // Junk was dropped since the last frame taken.
    bool m_afterJunk = false;
    // The read position is where the last frame taken ends.
    bool m_afterFrame = false;
    bool m_holding = false;
    bool m_draining = false;
};
