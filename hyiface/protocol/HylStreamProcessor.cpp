#include "hyiface/protocol/HylStreamProcessor.h"

#include "common/ByteStream.h"
#include "common/KvlLog.h"

namespace {
constexpr uint8_t FrameSync = '*';
constexpr uint64_t FrameHeaderSize = 4;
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

HylStreamProcessor::HylStreamProcessor(HylStreamType type)
    : FiniteStateMachine(toState(&HylStreamProcessor::st_sync))
    , m_streamType(type)
    , m_payloadBuffer(std::make_unique_for_overwrite<uint8_t[]>(MaxPayload))
{
    addEndState(toState(&HylStreamProcessor::st_endMsg));
}

HylStreamProcessor::~HylStreamProcessor() = default;

// Looks for a byte followed by "*" and takes the two as code and sync of a frame header. Stream
// frames carry no checksum, so this is the only test a frame start gets.
//
// Bytes are given up only once they cannot start a frame: a candidate code byte stays in the buffer
// while its header is incomplete, so a frame is found whatever way the connection splits its bytes.
void HylStreamProcessor::st_sync(const StateEvent *e)
{
    const auto *event = static_cast<const StreamInputEvent *>(e);
    for (;;) {
        const uint64_t available = event->bytesAvailable();
        if (available < 2) {
            m_outOfData = true;
            return;
        }
        if (event->peek(1) != FrameSync) {
            uint8_t skipped;
            event->getn(1, &skipped);
            continue;
        }
        if (available < FrameHeaderSize) {
            m_outOfData = true;
            return;
        }
        const uint16_t length = static_cast<uint16_t>((event->peek(2) << 8) | event->peek(3));
        if (length > event->capacity()) {
            // A frame the receive buffer can never hold whole (a stray "*" among other bytes):
            // waiting for it would stall the stream for good. Resume after the "*".
            KVL_WARNING("stream") << "Stream frame of " << length
                                  << " bytes exceeds the receive buffer; skipped.";
            uint8_t skipped[2];
            event->getn(2, skipped);
            continue;
        }
        uint8_t header[FrameHeaderSize];
        event->getn(FrameHeaderSize, header);
        m_code = header[0];
        m_sync = header[1];
        m_length = length;
        transition(toState(&HylStreamProcessor::st_readPayload));
        return;
    }
}

void HylStreamProcessor::st_readPayload(const StateEvent *e)
{
    const auto *event = static_cast<const StreamInputEvent *>(e);
    if (event->bytesAvailable() < m_length) {
        m_outOfData = true;
        return;
    }
    uint8_t *bytes = m_payloadBuffer.get();
    event->getn(m_length, bytes);

    ByteStream stream(bytes, m_length);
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
    case '5':
        payload = HylStatusDataPayload::deserialize(&stream);
        break;
    default:
        KVL_WARNING("stream") << "Unknown message on stream. Code=" << static_cast<char>(m_code);
        transition(toState(&HylStreamProcessor::st_sync));
        return;
    }
    payload->m_streamType = m_streamType;
    m_message = std::make_shared<HylStreamMessage>(std::shared_ptr<HylStreamMessagePayload>(payload));
    transition(toState(&HylStreamProcessor::st_endMsg));
}

void HylStreamProcessor::st_endMsg(const StateEvent *)
{
    transition(toState(&HylStreamProcessor::st_sync));
}
