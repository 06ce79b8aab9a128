/*
 * Writes control frames in two ways: HylControlMessage puts a header and CRC around the bytes of a
 * payload object, while HylMsgPayload writes a complete frame of its own from a command code. Both
 * serialize() methods start at buffer itself and only add to the caller's length, which is not
 * used as an offset. Each serializedSize() repeats the case distinctions of its serialize(), so
 * the two must change together.
 */
#include "hyiface/protocol/HylControlMessage.h"

#include "common/Crc16.h"
#include "common/KvlLog.h"
#include "common/LittleEndian.h"
#include "hyiface/protocol/HylDataCollectCmd.h"

namespace {

// CRC over any length; calculateCrc takes a 16-bit count and a frame may be one byte longer than that.
uint16_t crcOf(const uint8_t *bytes, uint64_t count)
{
    uint16_t crc = 0;
    for (uint64_t i = 0; i < count; ++i)
        crc = crcUpdate(bytes[i], crc);
    return crc;
}

} // namespace

HylControlMessage::HylControlMessage(std::shared_ptr<HylControlMsgPayload> payload)
    : m_payload(std::move(payload))
{}

HylControlMessage::~HylControlMessage() = default;

void HylControlMessage::serialize(uint64_t *length, uint8_t *buffer) const
{
    if (!m_payload)
        return;
    const uint8_t code = m_payload->commandCode();
    uint64_t payloadLength = 0;
    // The payload is written first, behind the space for the four header bytes, because the header
    // needs its length.
    if (code != 'R' && code != '[')
        m_payload->serialize(&payloadLength, buffer + 4);
    if (payloadLength > 0xFFFF) {
        KVL_WARNING("control") << "HylControlMessage: payload of " << payloadLength
                               << " bytes does not fit a control frame, not sent";
        return;
    }
    buffer[0] = '*';
    buffer[1] = code;
    le::put<uint16_t>(buffer + 2, static_cast<uint16_t>(payloadLength));
    const uint64_t frameLength = payloadLength + 4;
    // The CRC covers header and payload: with 3 payload bytes it is taken over 7 bytes, stored at
    // offset 7, and the frame is 9 bytes long.
    le::put<uint16_t>(buffer + frameLength, crcOf(buffer, frameLength));
    *length += frameLength + 2;
}

std::optional<uint64_t> HylControlMessage::serializedSize() const
{
    if (!m_payload)
        return std::nullopt;
    const uint8_t code = m_payload->commandCode();
    if (code == 'R' || code == '[')
        return uint64_t(6);
    const std::optional<uint64_t> payload = m_payload->serializedSize();
    if (!payload)
        return std::nullopt;
    return *payload + 6;
}

HylMsgPayload::HylMsgPayload(uint8_t commandCode)
    : HylMsgPayload(commandCode, defaultDataCollectFlags)
{}

HylMsgPayload::HylMsgPayload(uint8_t commandCode, uint8_t dataCollectFlags)
    : m_commandCode(commandCode)
    , m_dataCollectFlags(dataCollectFlags)
{}

HylMsgPayload::~HylMsgPayload() = default;

void HylMsgPayload::serialize(uint64_t *length, uint8_t *buffer) const
{
    uint64_t n = 0;
    buffer[n++] = '*';
    buffer[n++] = m_commandCode;
    if (m_commandCode != 'C') {
        le::append<uint16_t>(&n, buffer, 0);
    } else if (!(m_dataCollectFlags & HYL_SCAN_EXTENDED)) {
        le::append<uint16_t>(&n, buffer, 1);
        buffer[n++] = m_dataCollectFlags;
    } else {
        le::append<uint16_t>(&n, buffer, 2);
        buffer[n++] = m_dataCollectFlags;
        // The spectrum bit wins over the wave bit, so the second byte names one stream at most.
        // The default flags 0xFE contain both and give the bytes 0xFE, 0x10.
        buffer[n++] = (m_dataCollectFlags & HYL_SCAN_SPECTRUM) ? uint8_t(HYL_SCAN_SPECTRUM)
                                                               : uint8_t(m_dataCollectFlags & HYL_SCAN_WAVE);
    }
    le::append<uint16_t>(&n, buffer, calculateCrc(buffer, static_cast<uint16_t>(n)));
    *length += n;
}

std::optional<uint64_t> HylMsgPayload::serializedSize() const
{
    if (m_commandCode != 'C')
        return uint64_t(6);
    return uint64_t((m_dataCollectFlags & HYL_SCAN_EXTENDED) ? 8 : 7);
}

const uint8_t *HylMsgPayload::getMessage(uint64_t &length)
{
    // The longest frame has 8 bytes, so the 32 bytes of m_frame are enough.
    serialize(&length, m_frame);
    return m_frame;
}
