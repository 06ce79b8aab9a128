/*
 * Cuts a datagram into frames and turns each frame with a matching CRC into a command object. The
 * handlers consume bytes from the ring behind the event and name their successor: sync finds the
 * star and header, the payload state decodes by code, and the CRC state compares before the end
 * state leads back to sync. m_header and m_crc carry the frame from state to state, and the
 * decoded payload waits in m_pending until its CRC has matched.
 */
#include "hyiface/protocol/HylDuzudProcessor.h"

#include <vector>

#include "common/ByteStream.h"
#include "common/Crc16.h"
#include "common/KvlLog.h"
#include "common/LittleEndian.h"

namespace {

const DuzudMessageEvent *duzudEvent(const StateEvent *event)
{
    // The cast is unchecked, so this machine may only be dispatched DuzudMessageEvent objects.
    return static_cast<const DuzudMessageEvent *>(event);
}

uint16_t crcOver(uint16_t crc, const uint8_t *bytes, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        crc = crcUpdate(bytes[i], crc);
    return crc;
}

template<class T>
std::shared_ptr<HylDuzudCommand> read(const std::vector<uint8_t> &bytes)
{
    std::shared_ptr<HylDuzudCommandPayload> payload(
        DeserializationFactory<T>::create(bytes.data(), bytes.size()));
    return std::make_shared<HylDuzudCommand>(payload);
}

} // namespace

DuzudMessageEvent::DuzudMessageEvent(CircularByteBuffer &buffer)
    : m_buffer(buffer)
{}
DuzudMessageEvent::~DuzudMessageEvent() = default;

uint64_t DuzudMessageEvent::bytesAvailable() const
{
    return m_buffer.size();
}

uint64_t DuzudMessageEvent::getn(int count, uint8_t *out) const
{
    // The test keeps a negative count from becoming a huge unsigned one.
    return count > 0 ? m_buffer.read(out, static_cast<uint64_t>(count)) : 0;
}

void DuzudMessageEvent::discard() const
{
    m_buffer.clear();
}

HylDuzudProcessor::HylDuzudProcessor()
    : FiniteStateMachine(toState(&HylDuzudProcessor::st_sync))
{
    addEndState(toState(&HylDuzudProcessor::st_endMsg));
}

HylDuzudProcessor::~HylDuzudProcessor() = default;

// A null where ends the datagram without a log line. m_message is left as it was, so it may still
// hold an earlier command.
void HylDuzudProcessor::endOfDatagram(const DuzudMessageEvent *event, const char *where)
{
    if (where)
        KVL_WARNING("duzud") << "HylDuzudProcessor: datagram ends inside a frame's " << where
                             << ", frame dropped";
    event->discard();
    m_pending.reset();
    m_outOfData = true;
    transition(toState(&HylDuzudProcessor::st_sync));
}

void HylDuzudProcessor::st_sync(const StateEvent *e)
{
    const DuzudMessageEvent *event = duzudEvent(e);
    // Drops one byte at a time until a star has room for a whole header. With 00 2A 57 0B 00 the
    // first byte is dropped, 2A is the star, and the rest give code W and length 11.
    while (event->bytesAvailable() >= 4) {
        event->getn(1, m_header);
        if (m_header[0] != '*')
            continue;
        event->getn(3, m_header + 1);
        m_crc = crcOver(0, m_header, 4);
        transition(toState(&HylDuzudProcessor::st_readPayload));
        return;
    }
    // Too few bytes left in this datagram to hold a frame.
    endOfDatagram(event, nullptr);
}

void HylDuzudProcessor::st_readPayload(const StateEvent *e)
{
    const DuzudMessageEvent *event = duzudEvent(e);
    const uint16_t length = le::get<uint16_t>(m_header + 2);
    if (event->bytesAvailable() < length) {
        endOfDatagram(event, "payload");
        return;
    }
    std::vector<uint8_t> payload(length);
    event->getn(length, payload.data());
    // Decoding comes before the CRC check, so the result goes to m_pending and not yet to
    // m_message.
    m_crc = crcOver(m_crc, payload.data(), length);
    switch (m_header[1]) {
    case 'X':
        m_pending = read<HylChangeNetworkCmd>(payload);
        break;
    case 'Y':
        m_pending = read<HylResetDeviceCmd>(payload);
        break;
    case 'W':
        m_pending = read<HylNetworkEnqireCmd>(payload);
        break;
    default:
        KVL_WARNING("duzud") << "Unknown Duzud message received! Code=" << static_cast<char>(m_header[1]);
        // The CRC bytes of an unknown frame must still be consumed, or sync would search them for
        // a star.
        transition(toState(&HylDuzudProcessor::skipCrc));
        return;
    }
    transition(toState(&HylDuzudProcessor::st_crc));
}

void HylDuzudProcessor::skipCrc(const StateEvent *e)
{
    const DuzudMessageEvent *event = duzudEvent(e);
    if (event->bytesAvailable() < 2) {
        endOfDatagram(event, "CRC");
        return;
    }
    uint8_t bytes[2];
    event->getn(2, bytes);
    transition(toState(&HylDuzudProcessor::st_sync));
}

void HylDuzudProcessor::st_crc(const StateEvent *e)
{
    const DuzudMessageEvent *event = duzudEvent(e);
    if (event->bytesAvailable() < 2) {
        endOfDatagram(event, "CRC");
        return;
    }
    uint8_t bytes[2];
    event->getn(2, bytes);
    const uint16_t received = le::get<uint16_t>(bytes);
    // Moved out before the comparison, so a mismatch drops the command on return and leaves
    // m_message unchanged.
    std::shared_ptr<HylDuzudCommand> decoded = std::move(m_pending);
    m_pending.reset();
    if (received != m_crc) {
        KVL_WARNING("duzud") << "HylDuzudProcessor: warning bad CRC in message, typeCode: 0x" << std::hex
                             << unsigned(m_header[1]) << ", crc calc'd: 0x" << m_crc << ", crc msg: 0x"
                             << received << std::dec;
        transition(toState(&HylDuzudProcessor::st_sync));
        return;
    }
    m_message = std::move(decoded);
    transition(toState(&HylDuzudProcessor::st_endMsg));
}

// Consumes no bytes, so any frame behind this one is still in the ring for sync.
void HylDuzudProcessor::st_endMsg(const StateEvent *)
{
    transition(toState(&HylDuzudProcessor::st_sync));
}
