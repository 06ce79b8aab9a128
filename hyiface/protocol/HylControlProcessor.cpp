/*
 * Cuts a ring of received bytes into control frames and decodes them, one state per part of the
 * frame. A frame goes from st_sync through st_readPayload to st_crc, or to st_skipCrc when its
 * code is not decoded; a matching CRC leads to st_endMsg, everything else back to st_sync.
 * m_header, m_crc and m_pending hand the frame on from state to state. The states behind st_sync
 * consume nothing until their whole part is buffered, so they can simply be entered again after
 * more bytes have come in.
 */
#include "hyiface/protocol/HylControlProcessor.h"

#include <vector>

#include "common/ByteStream.h"
#include "common/Crc16.h"
#include "common/KvlLog.h"
#include "common/LittleEndian.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "hyiface/protocol/HylEnquireCmd.h"
#include "hyiface/protocol/HylEnquireTimeSync.h"
#include "hyiface/protocol/HylEnquireTrigger.h"
#include "hyiface/protocol/HylJobSetupCmd.h"
#include "hyiface/protocol/HylResetCmd.h"
#include "hyiface/protocol/HylSetTimeCmd.h"
#include "hyiface/protocol/HylTrigger.h"

namespace {

// The cast is unchecked: every event dispatched to this machine must be a ControlResponseEvent.
const ControlResponseEvent *responseEvent(const StateEvent *event)
{
    return static_cast<const ControlResponseEvent *>(event);
}

void printCode(const char *text, uint8_t code)
{
    KVL_WARNING("control") << text << "0x" << std::hex << unsigned(code) << std::dec;
}

template<class T>
std::shared_ptr<HylControlMsgPayload> read(const uint8_t *bytes, uint16_t length)
{
    return std::shared_ptr<HylControlMsgPayload>(DeserializationFactory<T>::create(bytes, length));
}

} // namespace

ControlResponseEvent::ControlResponseEvent(CircularByteBuffer &buffer)
    : m_buffer(buffer)
{}
ControlResponseEvent::~ControlResponseEvent() = default;

uint64_t ControlResponseEvent::bytesAvailable() const
{
    return m_buffer.size();
}

uint64_t ControlResponseEvent::getn(int count, uint8_t *out) const
{
    // A negative count must not reach the cast, which would turn it into a huge unsigned one.
    return count > 0 ? m_buffer.read(out, static_cast<uint64_t>(count)) : 0;
}

uint8_t ControlResponseEvent::peek(uint64_t offset) const
{
    return m_buffer.peek(offset);
}

uint64_t ControlResponseEvent::capacity() const
{
    return m_buffer.capacity();
}

HylControlProcessor::HylControlProcessor()
    : FiniteStateMachine(toState(&HylControlProcessor::st_sync))
{
    addEndState(toState(&HylControlProcessor::st_endMsg));
}

HylControlProcessor::~HylControlProcessor() = default;

void HylControlProcessor::checkL(const ControlResponseEvent *event)
{
    // When the "*" has already been taken, three bytes would complete the header, but waiting for
    // four cannot stall: even a frame without payload has five bytes behind its "*".
    if (event->bytesAvailable() < 4) {
        m_outOfData = true;
        return;
    }
    syncStep(event);
}

// Continues the running value in m_crc, so that header and payload can be fed separately as they
// arrive.
void HylControlProcessor::updateCrc(const uint8_t *bytes, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i)
        m_crc = crcUpdate(bytes[i], m_crc);
}

void HylControlProcessor::st_sync(const StateEvent *event)
{
    checkL(responseEvent(event));
}

void HylControlProcessor::syncStep(const ControlResponseEvent *event)
{
    // A "*" already in the slot was found by an earlier dispatch that lacked the rest of the
    // header, so the search is not repeated.
    if (m_header[0] != '*') {
        for (;;) {
            event->getn(1, m_header);
            if (m_header[0] == '*')
                break;
            // The byte just read was no "*", and three bytes or fewer cannot hold a whole header.
            if (event->bytesAvailable() <= 3) {
                m_outOfData = true;
                return;
            }
        }
    }
    // The "*" stays in its slot until the code and length behind it have arrived.
    if (event->bytesAvailable() <= 2)
        return;

    // The code is at offset 0 and the length at 1 and 2, low byte first: 0x2C, 0x01 gives 300. The
    // bytes are only peeked at, so that after a rejected length they are still in the ring to be
    // searched.
    const uint16_t length = static_cast<uint16_t>(event->peek(1) | (event->peek(2) << 8));
    if (length > event->capacity()) {
        // The ring can never hold such a payload, so waiting for it would block the channel for good.
        // Take the "*" for noise and search on from the next byte.
        KVL_WARNING("control") << "HylControlProcessor: frame length " << length
                               << " exceeds the receive buffer of " << event->capacity()
                               << " bytes, searching for the next frame";
        m_header[0] = ' ';
        return;
    }
    event->getn(3, m_header + 1);
    transition(toState(&HylControlProcessor::st_readPayload));
    // The checksum starts anew with each frame and includes the "*", so it must be taken before
    // the slot is cleared below.
    m_crc = 0;
    updateCrc(m_header, 4);
    // A fresh "*" must be found before the next header is taken.
    m_header[0] = ' ';
}

void HylControlProcessor::st_readPayload(const StateEvent *e)
{
    const ControlResponseEvent *event = responseEvent(e);
    const uint16_t length = le::get<uint16_t>(m_header + 2);
    // Waits for the whole payload; syncStep() has already turned away lengths above the ring's
    // capacity.
    if (event->bytesAvailable() < length) {
        m_outOfData = true;
        return;
    }
    std::vector<uint8_t> payload(length);
    event->getn(length, payload.data());
    updateCrc(payload.data(), length);

    const uint8_t code = m_header[1];
    switch (code) {
    case 'A':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'R':
    case 'S':
    case 'Y':
    case '[':
        // Decoding comes before the CRC check, so the deserializers must cope with garbled bytes.
        // The result waits in m_pending, where message() does not show it.
        m_pending = std::make_shared<HylControlMessage>(decodePayload(code, payload.data(), length));
        transition(toState(&HylControlProcessor::st_crc));
        return;
    // This answer is dropped without a diagnostic line, unlike the codes below.
    case 'B':
        break;
    case 'H':
    case 'I':
    case 'J':
    case 'K':
    case 'L':
    case 'M':
    case 'N':
    case 'O':
    case 'Q':
    case 'T':
    case 'U':
    case 'V':
    case 'Z':
        printCode("One of the not handled Command response received! Code = ", code);
        break;
    default:
        printCode("Unknown Command response received! Code = ", code);
        break;
    }
    // The CRC of a dropped frame must still be consumed: a 0x2A among its two bytes would
    // otherwise be taken for the next "*".
    transition(toState(&HylControlProcessor::st_skipCrc));
}

void HylControlProcessor::st_crc(const StateEvent *e)
{
    const ControlResponseEvent *event = responseEvent(e);
    if (event->bytesAvailable() < 2) {
        m_outOfData = true;
        return;
    }
    uint8_t bytes[2];
    event->getn(2, bytes);
    const uint16_t received = le::get<uint16_t>(bytes);
    // m_pending is emptied whichever way the comparison goes, so a rejected frame leaves nothing
    // behind for the next one.
    std::shared_ptr<HylControlMessage> decoded = std::move(m_pending);
    m_pending.reset();
    if (received == m_crc) {
        m_message = std::move(decoded);
        transition(toState(&HylControlProcessor::st_endMsg));
        return;
    }
    KVL_WARNING("control") << "HylControlProcessor: warning bad CRC in message, "
                           << "typeCode: 0x" << std::hex << unsigned(m_header[1]) << ", "
                           << "crc calc'd: 0x" << m_crc << ", "
                           << "crc msg: 0x" << received << std::dec;
    // m_message still holds the previous response here; only the code of the spoilt frame is kept,
    // for takeBadCrcCode().
    m_badCrcCode = m_header[1];
    transition(toState(&HylControlProcessor::st_sync));
}

// The two bytes are not compared with m_crc, so a damaged frame with an undecoded code leaves no
// trace in takeBadCrcCode().
void HylControlProcessor::st_skipCrc(const StateEvent *e)
{
    const ControlResponseEvent *event = responseEvent(e);
    if (event->bytesAvailable() < 2) {
        m_outOfData = true;
        return;
    }
    uint8_t bytes[2];
    event->getn(2, bytes);
    transition(toState(&HylControlProcessor::st_sync));
}

// The dispatch that follows a finished message reads no bytes and only leaves the end state;
// m_message stays until the next good frame replaces it.
void HylControlProcessor::st_endMsg(const StateEvent *)
{
    transition(toState(&HylControlProcessor::st_sync));
}

std::shared_ptr<HylControlMsgPayload> HylControlProcessor::decodePayload(uint8_t code, const uint8_t *bytes,
                                                                         uint16_t length)
{
    // These cases must match the decoded codes listed in st_readPayload(): a code added only there
    // would be announced as a message with an empty payload.
    switch (code) {
    case 'A':
        return read<HylSetTimeCmd>(bytes, length);
    case 'C':
        return read<HylDataCollectCmd>(bytes, length);
    case 'D':
        return read<HylJobSetupCmd>(bytes, length);
    case 'E':
        return read<HylEnquireCmd>(bytes, length);
    case 'F':
        return read<HylJobSetupEnq>(bytes, length);
    case 'R':
        return read<HylEnquireTrigger>(bytes, length);
    case 'S':
        return read<HylTrigger>(bytes, length);
    case 'Y':
        return read<HylResetCmd>(bytes, length);
    case '[':
        return read<HylEnquireTimeSync>(bytes, length);
    default:
        // Only the decoded codes above come here.
        return {};
    }
}
