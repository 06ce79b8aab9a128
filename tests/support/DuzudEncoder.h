#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

// Network-configuration ("Duzud") datagrams as a device writes and reads them, straight from the byte
// layouts: little-endian numbers, IPv4 addresses as their host-order value (192.168.0.1 is 01 00 A8 C0).
// The discovery simulator answers with these; it shares no code with the program's readers.
namespace DuzudEncoder {

using Mac = std::array<uint8_t, 6>;

struct NetSettings
{
    uint8_t deviceType = 5;
    uint16_t serial = 0;
    Mac mac{};
    uint8_t addressMode = 2; // 1 DHCP, 2 static
    uint32_t ip = 0;         // host order, e.g. 0xC0A80001 for 192.168.0.1
    uint32_t mask = 0;
    uint32_t gateway = 0;
    uint32_t dns = 0;
};

// "*", code, uint16 length, payload, CRC-16/ARC: one datagram.
QByteArray frame(char code, const QByteArray &payload);

// Answer to "W" (26-byte payload).
QByteArray networkAnswer(const NetSettings &s);
// Answer to "X" (28-byte payload) with the device's verdict (0 = accepted).
QByteArray changeNetworkAnswer(const NetSettings &s, int16_t error);
// Answer to "Y": "MAC=" and the octets in upper-case hex, last octet first.
QByteArray resetAnswer(const Mac &mac);

// A request as the device sees it. Empty when the datagram is not one well-formed frame.
struct Request
{
    char code = 0;
    uint8_t deviceType = 0;
    uint16_t serial = 0;
    Mac mac{};
    uint16_t responsePort = 0;
    NetSettings settings; // "X": the settings asked for
    QByteArray text;      // "Y": the request text
};
std::optional<Request> decodeRequest(const QByteArray &datagram);

} // namespace DuzudEncoder
