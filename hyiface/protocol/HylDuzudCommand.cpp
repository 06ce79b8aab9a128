/*
 * Builds the Duzud requests that enquire or change a device's network settings or reset it, and
 * decodes the answers. HylDuzudCommand adds header and CRC around a payload object, which writes
 * only its own bytes; the deserialize() functions in turn expect a bare payload without a frame
 * and return a new object that the caller owns. In the two network commands request and answer
 * differ behind the MAC: the request goes on with the response port, the answer with the device's
 * settings. The reset command is plain text both ways.
 */
#include "hyiface/protocol/HylDuzudCommand.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/Crc16.h"
#include "common/KvlLog.h"
#include "common/LittleEndian.h"

namespace {

// Copies the six octets in the order they are stored, without the little-endian helpers used for
// the numbers, and moves the write position on.
void appendMac(uint64_t *n, uint8_t *buffer, const KvlMacAddr &mac)
{
    std::memcpy(buffer + *n, mac.octets(), 6);
    *n += 6;
}

// Sixteen bytes in the order address, mask, gateway, DNS, the same order in which readNetInfo()
// takes them from an answer.
void appendAddresses(uint64_t *n, uint8_t *buffer, const KvlNetHostInfo &info)
{
    le::append<uint32_t>(n, buffer, info.ipAddress().toInt());
    le::append<uint32_t>(n, buffer, info.subnetMask().toInt());
    le::append<uint32_t>(n, buffer, info.gateway().toInt());
    le::append<uint32_t>(n, buffer, info.dns().toInt());
}

// Reads the MAC, mode byte and four addresses of an answer; what the payload does not carry stays 0.
KvlNetHostInfo readNetInfo(ByteStream *stream, const uint8_t *mac)
{
    uint8_t mode = 0;
    uint32_t ip = 0, mask = 0, gateway = 0, dns = 0;
    le::read(stream, mode);
    le::read(stream, ip);
    le::read(stream, mask);
    le::read(stream, gateway);
    le::read(stream, dns);
    // The mode byte comes first in the stream but last in this call, behind the MAC that the
    // caller has read beforehand.
    return KvlNetHostInfo(ip, mask, gateway, dns, mac, mode);
}

void readMac(ByteStream *stream, uint8_t *mac)
{
    // The callers pass an uninitialised array, so it is cleared first; octets that a short answer
    // lacks then read as 0.
    std::memset(mac, 0, 6);
    stream->read(reinterpret_cast<char *>(mac), 6);
}

} // namespace

HylDuzudCommandPayload::~HylDuzudCommandPayload() = default;

HylDuzudCommand::HylDuzudCommand(std::shared_ptr<HylDuzudCommandPayload> payload)
    : m_payload(std::move(payload))
{}

HylDuzudCommand::~HylDuzudCommand() = default;

void HylDuzudCommand::serialize(uint64_t *length, uint8_t *buffer) const
{
    // Without a payload *length stays as it was, which is how the caller can tell that there is no
    // frame.
    if (!m_payload)
        return;
    uint64_t payloadLength = 0;
    // Written before the header, which needs the length that this call reports.
    m_payload->serialize(&payloadLength, buffer + 4);
    buffer[0] = '*';
    buffer[1] = m_payload->commandCode();
    le::put<uint16_t>(buffer + 2, static_cast<uint16_t>(payloadLength));
    const uint64_t frameLength = payloadLength + 4; // Duzud payloads are at most 32 bytes
    le::put<uint16_t>(buffer + frameLength, calculateCrc(buffer, static_cast<uint16_t>(frameLength)));
    *length += frameLength + 2;
}

HylNetworkEnqireCmd::HylNetworkEnqireCmd() = default;

HylNetworkEnqireCmd::HylNetworkEnqireCmd(uint8_t deviceType, uint16_t serialNo, const KvlNetHostInfo &netInfo)
    : m_deviceType(deviceType)
    , m_serialNo(serialNo)
    , m_netInfo(netInfo)
{}

HylNetworkEnqireCmd::~HylNetworkEnqireCmd() = default;

void HylNetworkEnqireCmd::serialize(uint64_t *length, uint8_t *buffer) const
{
    uint64_t n = 0;
    // The number of bytes follows from the type of each member, so changing a member's type
    // changes the layout of the request.
    le::append(&n, buffer, m_deviceType);
    le::append(&n, buffer, m_serialNo);
    // Only the MAC of m_netInfo goes out here; its addresses and mode are left out, as they are
    // what the answer brings.
    appendMac(&n, buffer, m_netInfo.macAddress());
    le::append(&n, buffer, m_responsePort);
    *length += n;
}

HylNetworkEnqireCmd *HylNetworkEnqireCmd::deserialize(ByteStream *stream)
{
    auto *cmd = new HylNetworkEnqireCmd;
    uint8_t mac[6];
    le::read(stream, cmd->m_deviceType);
    le::read(stream, cmd->m_serialNo);
    readMac(stream, mac);
    // Replaces the whole host info at once, so the MAC has to be read before and handed in.
    cmd->m_netInfo = readNetInfo(stream, mac);
    return cmd;
}

HylChangeNetworkCmd::HylChangeNetworkCmd() = default;

HylChangeNetworkCmd::HylChangeNetworkCmd(uint8_t deviceType, uint16_t serialNo, const KvlNetHostInfo &netInfo)
    : m_deviceType(deviceType)
    , m_serialNo(serialNo)
    , m_netInfo(netInfo)
{}

HylChangeNetworkCmd::~HylChangeNetworkCmd() = default;

void HylChangeNetworkCmd::serialize(uint64_t *length, uint8_t *buffer) const
{
    uint64_t n = 0;
    le::append(&n, buffer, m_deviceType);
    le::append(&n, buffer, m_serialNo);
    appendMac(&n, buffer, m_netInfo.macAddress());
    le::append(&n, buffer, m_responsePort);
    // The mode travels as a single byte, directly before the addresses, as readNetInfo() expects
    // it.
    le::append(&n, buffer, static_cast<uint8_t>(m_netInfo.addressMode() & 0xFF));
    appendAddresses(&n, buffer, m_netInfo);
    *length += n;
}

HylChangeNetworkCmd *HylChangeNetworkCmd::deserialize(ByteStream *stream)
{
    auto *cmd = new HylChangeNetworkCmd;
    uint8_t mac[6];
    le::read(stream, cmd->m_deviceType);
    le::read(stream, cmd->m_serialNo);
    readMac(stream, mac);
    // The error field stands between MAC and mode. It has to be read at this point, or the mode
    // and all four addresses would be taken from the wrong place.
    le::read(stream, cmd->m_error);
    cmd->m_netInfo = readNetInfo(stream, mac);
    return cmd;
}

HylResetDeviceCmd::HylResetDeviceCmd() = default;

HylResetDeviceCmd::HylResetDeviceCmd(const KvlMacAddr &macAddress)
    : m_macAddress(macAddress)
{}

HylResetDeviceCmd::~HylResetDeviceCmd() = default;

void HylResetDeviceCmd::serialize(uint64_t *length, uint8_t *buffer) const
{
    const std::string mac = m_macAddress.toString();
    KVL_DEBUG("duzud") << mac << ";" << m_responsePort;
    // A 17-character MAC and a five-digit port make 4 + 17 + 6 + 5 = 32 characters, the most that
    // HylDuzudCommand::serialize() counts on.
    const std::string text = "MAC=" + mac + ";PORT=" + std::to_string(m_responsePort);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the command's length is given, no terminator
    std::memcpy(buffer, text.data(), text.size());
    *length += text.size();
}

HylResetDeviceCmd *HylResetDeviceCmd::deserialize(ByteStream *stream)
{
    auto *cmd = new HylResetDeviceCmd;
    // The answer carries no terminating NUL: scan a terminated copy of its 21 characters.
    char text[22] = {};
    // "MAC=" and six two-digit octets with five colons make 4 + 17 = 21 characters; the 22nd byte
    // remains 0 and ends the string for sscanf.
    stream->read(text, 21);
    unsigned char o[6] = {};
    // All six octets must convert. Otherwise the caller still gets an object, not a null pointer,
    // but with its MAC address left as constructed.
    if (std::sscanf(text, "MAC=%02hhX:%02hhX:%02hhX:%02hhX:%02hhX:%02hhX", &o[0], &o[1], &o[2], &o[3], &o[4],
                    &o[5])
        != 6) {
        KVL_WARNING("duzud") << "HylResetDeviceCmd::deserialize: no MAC address in the answer";
        return cmd;
    }
    // The device sends the octets last first.
    const uint8_t reversed[6] = {o[5], o[4], o[3], o[2], o[1], o[0]};
    // An answer of "MAC=06:05:04:03:02:01" is therefore stored as 01:02:03:04:05:06.
    cmd->m_macAddress.setOctets(reversed);
    KVL_DEBUG("duzud") << cmd->m_macAddress.toString();
    return cmd;
}
