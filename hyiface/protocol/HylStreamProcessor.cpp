#include "hyiface/protocol/HylStreamProcessor.h"

#include <algorithm>
#include <cstring>

#include "common/ByteStream.h"
#include "common/KvlLog.h"

namespace {
constexpr uint8_t FrameSync = '*';
constexpr uint64_t FrameHeaderSize = 4;

bool isFrameCode(int code)
{
    return code == '0' || code == '1' || code == '2' || code == '5';
}

// A frame may start at offset `at`: a known code and the "*" (both bytes at hand).
bool startsFrame(const StreamInputEvent *event, uint64_t at)
{
    return isFrameCode(event->peek(at)) && event->peek(at + 1) == FrameSync;
}

uint64_t frameEnd(const StreamInputEvent *event, uint64_t at)
{
    return at + FrameHeaderSize + uint64_t(event->peek(at + 2) << 8 | event->peek(at + 3));
}

// A frame of a code this reader does not know may start at offset `at` (both bytes at hand).
bool startsOtherFrame(const StreamInputEvent *event, uint64_t at)
{
    const uint8_t code = event->peek(at);
    return !isFrameCode(code) && code != FrameSync && event->peek(at + 1) == FrameSync;
}

enum class Next {
    Frame,  // a frame starts there
    None,   // no frame starts there
    Unsure, // a frame may start there, but its bytes or those after it have not all come
};

// Where a frame ends at offset `at` and fewer than two bytes from there have come: while the stream pauses,
// a frame that ends where the bytes end counts as followed by one, and one that ends inside a frame code
// (the next frame's "*" still on its way) or beyond the bytes may yet be.
Next pastTheBytes(const StreamInputEvent *event, uint64_t at, uint64_t available, bool paused)
{
    if (!paused)
        return Next::Unsure;
    if (at == available)
        return Next::Frame;
    return at > available || isFrameCode(event->peek(at)) ? Next::Unsure : Next::None;
}

// What stands at offset `at`, where a frame that starts at offset `from` ends (two bytes at hand): a frame
// of a known code, or one of a code this reader does not know (a later firmware's) whose length leads to a
// frame of a known code, or to the end of what came once no more is to come. Only one unknown frame is
// taken between known ones: two in a row are what junk makes more easily than a device.
Next nextAt(const StreamInputEvent *event, uint64_t at, uint64_t from, uint64_t available, bool paused)
{
    if (startsFrame(event, at))
        return Next::Frame;
    if (!startsOtherFrame(event, at))
        return Next::None;
    if (at + FrameHeaderSize > available)
        return Next::Unsure;
    const uint64_t end = frameEnd(event, at);
    if (end - from + 2 > event->capacity())
        return Next::None; // no receive buffer shows both frames and what follows them
    if (end + 2 <= available)
        return startsFrame(event, end) ? Next::Frame : Next::None;
    return pastTheBytes(event, end, available, paused);
}

enum class Pair {
    Found,  // a frame start followed by another, or by the end of what came once no more is to come
    Unsure, // a frame start whose bytes, or the bytes after it, have not all come yet
    None,   // no frame start before the limit is followed by another
};

// The first frame start at an offset in [from, limit) that is followed by another frame start: what
// takes a reader back in step after junk, two frames in a row being what junk almost never makes. Only
// the frame bytes are judged, never a payload's. While the stream pauses, a frame that ends where the
// bytes end counts as followed. Looks no further than a start whose bytes have not all come and returns
// it as Unsure, unless the reader cannot wait for them (paused, or the buffer full): then such starts are
// passed over and *firstShort holds the first of them (`available` when there was none).
Pair findPair(const StreamInputEvent *event, uint64_t from, uint64_t limit, uint64_t available, bool paused,
              bool full, uint64_t *at, uint64_t *firstShort)
{
    *firstShort = available;
    const uint64_t syncTo = std::min(limit + 1, available);
    for (uint64_t sync = event->find(FrameSync, from + 1, syncTo); sync < syncTo;
         sync = event->find(FrameSync, sync + 1, syncTo)) {
        const uint64_t start = sync - 1;
        if (!isFrameCode(event->peek(start)))
            continue;
        uint64_t end = 0;
        bool whole = false;
        bool shortOfBytes = start + FrameHeaderSize > available;
        if (!shortOfBytes) {
            end = frameEnd(event, start);
            if (end - start + 2 > event->capacity())
                continue; // no receive buffer shows what follows it: no frame
            if (end + 2 <= available) {
                const Next next = nextAt(event, end, start, available, paused);
                whole = next == Next::Frame;
                shortOfBytes = next == Next::Unsure;
            } else if (paused && end == available) {
                whole = true;
            } else {
                shortOfBytes = true;
            }
        }
        if (whole) {
            *at = start;
            return Pair::Found;
        }
        if (!shortOfBytes)
            continue;
        if (!paused && !full) {
            *at = start;
            return Pair::Unsure;
        }
        *firstShort = std::min(*firstShort, start);
    }
    return Pair::None;
}

} // namespace

HylMessage::~HylMessage() = default;

HylStreamMessage::HylStreamMessage(std::shared_ptr<HylStreamMessagePayload> payload)
    : m_payload(std::move(payload))
{}
HylStreamMessage::~HylStreamMessage() = default;

StreamInputEvent::StreamInputEvent(CircularByteBuffer &buffer)
    : m_buffer(buffer)
{}
StreamInputEvent::~StreamInputEvent() = default;

int64_t StreamInputEvent::getn(int count, uint8_t *out) const
{
    if (count <= 0)
        return 0;
    return static_cast<int64_t>(m_buffer.read(out, static_cast<uint64_t>(count)));
}

uint8_t StreamInputEvent::peek(uint64_t offset) const
{
    return m_buffer.peek(offset);
}

uint64_t StreamInputEvent::copy(uint64_t offset, uint64_t count, uint8_t *out) const
{
    return m_buffer.copy(offset, out, count);
}

const uint8_t *StreamInputEvent::inPlace(uint64_t offset, uint64_t count) const
{
    const uint64_t capacity = m_buffer.capacity();
    if (capacity == 0)
        return nullptr;
    const uint64_t position = (m_buffer.startIndex() + offset) % capacity;
    return position + count <= capacity ? m_buffer.atp(position) : nullptr;
}

uint64_t StreamInputEvent::find(uint8_t byte, uint64_t from, uint64_t to) const
{
    const uint64_t capacity = m_buffer.capacity();
    to = std::min<uint64_t>(to, m_buffer.size());
    while (from < to) {
        // The ring holds the bytes in at most two runs: search each with memchr.
        const uint64_t position = (m_buffer.startIndex() + from) % capacity;
        const uint64_t run = std::min(to - from, capacity - position);
        const uint8_t *bytes = m_buffer.atp(position);
        if (const void *hit = std::memchr(bytes, byte, run))
            return from + uint64_t(static_cast<const uint8_t *>(hit) - bytes);
        from += run;
    }
    return to;
}

void StreamInputEvent::skip(uint64_t count) const
{
    if (count > 0)
        m_buffer.moveStartIndex(int32_t(std::min<uint64_t>(count, m_buffer.size())));
}

HylStreamProcessor::HylStreamProcessor(HylStreamType type)
    : FiniteStateMachine(toState(&HylStreamProcessor::st_sync))
    , m_streamType(type)
    , m_payloadBuffer(std::make_unique_for_overwrite<uint8_t[]>(MaxPayload))
{
    addEndState(toState(&HylStreamProcessor::st_endMsg));
}

HylStreamProcessor::~HylStreamProcessor() = default;

// Finds the next frame and takes its header, its payload left in place or copied out for st_readPayload.
//
// Frames carry no checksum; a frame is known by what surrounds it: a known code, the "*" and a length
// that leads to the next frame's start (or, once the stream pauses, to the end of what came). The bytes
// of a payload are never judged: whatever the samples hold, a frame whose successor stands where its
// length says is read whole. A frame not followed by one was cut off (the rest of it lost, the next
// frame's bytes in its place) or has junk behind it; either way its end is unknown and it is dropped,
// with what follows up to the next frame start that is followed by another, two frames in a row: one run
// of junk. Only there, where the stream was out of step, is a frame also looked into, for another pair
// that would show it to be junk itself. A start whose bytes have not all come is waited for, so the
// frames come out the same whatever way the connection splits the bytes. The successor may be a frame of
// a code not known here whose own length leads to a known frame: that frame is skipped whole next.
void HylStreamProcessor::st_sync(const StateEvent *e)
{
    const auto *event = static_cast<const StreamInputEvent *>(e);
    for (;;) {
        const uint64_t available = event->bytesAvailable();
        if (available < 2) {
            m_outOfData = true;
            m_holding = false;
            return;
        }
        const bool paused = m_draining;
        const bool full = available >= event->capacity();
        bool startHere = startsFrame(event, 0);
        bool shortHere = false; // a frame starts here whose bytes have not all come
        if (!startHere && m_afterFrame && startsOtherFrame(event, 0)) {
            // The frame taken last led here: a frame of a code not known here, skipped whole when a frame
            // of a known code follows it.
            const Next self
                = available < FrameHeaderSize ? Next::Unsure : nextAt(event, 0, 0, available, paused);
            if (self == Next::Frame) {
                skipOtherFrame(event);
                continue;
            }
            if (self == Next::Unsure && !paused) {
                waitForBytes();
                return;
            }
            shortHere = self == Next::Unsure;
        }
        if (startHere) {
            if (available < FrameHeaderSize) {
                waitForBytes();
                return;
            }
            const uint64_t end = frameEnd(event, 0);
            if (end + 2 > event->capacity()) {
                // A frame whose successor the receive buffer can never show: waiting for it would stall
                // the stream.
                KVL_WARNING("stream") << "Stream frame of " << (end - FrameHeaderSize)
                                      << " bytes exceeds the receive buffer; skipped.";
                startHere = false;
            } else if (const Next next = end + 2 <= available ? nextAt(event, end, 0, available, paused)
                                                              : pastTheBytes(event, end, available, paused);
                       next == Next::Frame) {
                // A frame found after junk is one only when no frame start followed by another lies inside
                // it: junk whose length happens to lead to a frame's start would swallow the frames inside.
                uint64_t inner = 0;
                uint64_t innerShort = 0;
                const Pair pair = m_afterJunk ? findPair(event, std::max<uint64_t>(m_searchFrom, 1), end,
                                                         available, paused, full, &inner, &innerShort)
                                              : Pair::None;
                if (pair == Pair::Unsure) {
                    m_searchFrom = inner;
                    waitForBytes();
                    return;
                }
                if (pair == Pair::None) {
                    takeFrame(event, end);
                    return;
                }
                dropJunk(event, inner, true);
                continue;
            } else if (next == Next::Unsure && !paused) {
                waitForBytes();
                return;
            } else {
                // Paused inside the frame, or right after its end with the next frame's bytes not all come.
                shortHere = next == Next::Unsure;
            }
        }
        // Out of step: up to the next frame start that is followed by another.
        uint64_t at = 0;
        uint64_t firstShort = 0;
        const Pair pair = findPair(event, std::max<uint64_t>(m_searchFrom, 1), available, available, paused,
                                   full, &at, &firstShort);
        if (pair == Pair::None) {
            if (shortHere) {
                // The stream paused inside a frame: it may yet come whole.
                m_searchFrom = std::min(firstShort, available - 1);
                waitForBytes();
                return;
            }
            // The last byte may be the code of a frame whose "*" is still on its way.
            at = std::min(firstShort, available - 1);
        }
        dropJunk(event, at, startHere);
    }
}

void HylStreamProcessor::waitForBytes()
{
    m_outOfData = true;
    // What a pause would settle: only a drain tells a frame's end from a frame cut off at the pause.
    m_holding = !m_draining;
}

void HylStreamProcessor::skipOtherFrame(const StreamInputEvent *event)
{
    if (!(m_runNamed & NamedUnknownCode)) {
        KVL_WARNING("stream") << "Unknown message on stream. Code=" << static_cast<char>(event->peek(0));
        m_runNamed |= NamedUnknownCode;
    }
    event->skip(frameEnd(event, 0));
    m_searchFrom = 0;
    m_holding = false;
    m_afterFrame = false;
}

void HylStreamProcessor::takeFrame(const StreamInputEvent *event, uint64_t end)
{
    endJunkRun();
    m_runNamed = 0;
    m_afterFrame = true;
    const uint64_t length = end - FrameHeaderSize;
    // The bytes stay where they are until the payload is decoded by the next dispatch: the ring is written
    // only once the reader is out of data. Where the payload wraps round the ring, it is read from a copy.
    m_payload = event->inPlace(FrameHeaderSize, length);
    if (!m_payload) {
        event->copy(FrameHeaderSize, length, m_payloadBuffer.get());
        m_payload = m_payloadBuffer.get();
    }
    m_code = event->peek(0);
    m_sync = FrameSync;
    m_length = uint16_t(length);
    event->skip(end);
    m_searchFrom = 0;
    m_holding = false;
    m_afterJunk = false;
    transition(toState(&HylStreamProcessor::st_readPayload));
}

// Drops the bytes before offset count as junk: one run until the next frame is taken, named once.
void HylStreamProcessor::dropJunk(const StreamInputEvent *event, uint64_t count, bool frameDropped)
{
    if (count == 0)
        return;
    if (m_runBytes == 0)
        ++m_junkRuns;
    if (frameDropped && !(m_runNamed & NamedCutFrame)) {
        KVL_WARNING("stream") << "Stream frame cut off (its length leads to no next frame): dropped.";
        m_runNamed |= NamedCutFrame;
    }
    if (!(m_runNamed & NamedUnknownCode)) {
        // A frame of a code no device sends: the first one is named.
        // The "*" may stand right after the last byte dropped.
        const uint64_t to = std::min(count + 1, event->bytesAvailable());
        for (uint64_t sync = event->find(FrameSync, 1, to); sync < to;
             sync = event->find(FrameSync, sync + 1, to)) {
            const uint8_t code = event->peek(sync - 1);
            if (!isFrameCode(code) && code != FrameSync) {
                KVL_WARNING("stream") << "Unknown message on stream. Code=" << static_cast<char>(code);
                m_runNamed |= NamedUnknownCode;
                break;
            }
        }
    }
    event->skip(count);
    m_runBytes += count;
    m_skippedBytes += count;
    m_searchFrom = 0;
    m_holding = false;
    m_afterJunk = true;
    m_afterFrame = false;
}

void HylStreamProcessor::endJunkRun()
{
    if (m_runBytes == 0)
        return;
    KVL_WARNING("stream") << "Stream out of step: " << m_runBytes << " bytes skipped before the next frame.";
    m_runBytes = 0;
    m_runNamed = 0;
}

// The payload is whole and checked: st_sync found it.
void HylStreamProcessor::st_readPayload(const StateEvent *)
{
    ByteStream &stream = m_reader;
    stream.readFrom(m_payload, m_length);
    HylStreamMessagePayload *payload = nullptr;
    switch (m_code) {
    case '0':
        payload = HylStreamNotifyPayload::deserialize(&stream);
        break;
    case '1':
        payload = HylStreamDataPayload::deserialize(&stream);
        break;
    case '2':
        payload = HylStreamEventHeaderPayload::deserialize(&stream);
        break;
    default:
        payload = HylStatusDataPayload::deserialize(&stream);
        break;
    }
    payload->m_streamType = m_streamType;
    m_message = std::make_shared<HylStreamMessage>(std::shared_ptr<HylStreamMessagePayload>(payload));
    transition(toState(&HylStreamProcessor::st_endMsg));
}

void HylStreamProcessor::st_endMsg(const StateEvent *)
{
    transition(toState(&HylStreamProcessor::st_sync));
}
