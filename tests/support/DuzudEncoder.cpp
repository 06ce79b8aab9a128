/*
 * Builds a device's answers and parses the requests sent to it. Each answer collects its payload
 * field by field and goes through frame(), while decodeRequest() undoes the framing and then reads
 * fields at fixed offsets. The functions keep no state, so the order of the append calls alone
 * fixes the layout.
 */
#include "DuzudEncoder.h"

#include "ControlEncoder.h"
#include "LittleEndianBytes.h"

namespace DuzudEncoder {

namespace {

void appendHead(QByteArray &p, const NetSettings &s)
{
    ControlEncoder::appendU8(p, s.deviceType);
    ControlEncoder::appendU16(p, s.serial);
    for (uint8_t o : s.mac)
        ControlEncoder::appendU8(p, o);
}

void appendAddresses(QByteArray &p, const NetSettings &s)
{
    ControlEncoder::appendU32(p, s.ip);
    ControlEncoder::appendU32(p, s.mask);
    ControlEncoder::appendU32(p, s.gateway);
    ControlEncoder::appendU32(p, s.dns);
}

} // namespace

QByteArray frame(char code, const QByteArray &payload)
{
    return ControlEncoder::frame(code, payload);
}

QByteArray networkAnswer(const NetSettings &s)
{
    QByteArray p;
    appendHead(p, s);
    ControlEncoder::appendU8(p, s.addressMode);
    appendAddresses(p, s);
    return frame('W', p);
}

// The verdict sits between the MAC and the address mode, so every later field lies two bytes
// further on than in networkAnswer().
QByteArray changeNetworkAnswer(const NetSettings &s, int16_t error)
{
    QByteArray p;
    appendHead(p, s);
    ControlEncoder::appendU16(p, static_cast<uint16_t>(error));
    ControlEncoder::appendU8(p, s.addressMode);
    appendAddresses(p, s);
    return frame('X', p);
}

QByteArray resetAnswer(const Mac &mac)
{
    QByteArray text("MAC=");
    // Counts down because the text starts with the last octet: 00:11:22:33:44:55 becomes
    // "MAC=55:44:33:22:11:00".
    for (int i = 5; i >= 0; --i) {
        text += QByteArray::number(mac[size_t(i)], 16).rightJustified(2, '0').toUpper();
        if (i > 0)
            text += ':';
    }
    return frame('Y', text);
}

std::optional<Request> decodeRequest(const QByteArray &d)
{
    // Six bytes are the frame around an empty payload: marker, code, two length bytes, two CRC
    // bytes. Checking this first keeps the length read in bounds.
    if (d.size() < 6 || d[0] != '*')
        return std::nullopt;
    const int length = leU16At(d, 2);
    // The size must match exactly, so trailing bytes are refused too. The CRC covers everything
    // before it, header included.
    if (d.size() != length + 6 || ControlEncoder::crc16Arc(d.left(4 + length)) != leU16At(d, 4 + length))
        return std::nullopt;
    const QByteArray p = d.mid(4, length);
    Request r;
    r.code = d[1];
    if (r.code == 'Y') {
        r.text = p;
        return r;
    }
    // 11 is type 1, serial 2, MAC 6 and port 2; "X" adds mode 1 and four addresses of 4, giving
    // 28.
    if ((r.code == 'W' && length != 11) || (r.code == 'X' && length != 28)
        || (r.code != 'W' && r.code != 'X'))
        return std::nullopt;
    r.deviceType = uint8_t(p[0]);
    r.serial = leU16At(p, 1);
    for (int i = 0; i < 6; ++i)
        r.mac[size_t(i)] = uint8_t(p[3 + i]);
    r.responsePort = leU16At(p, 9);
    if (r.code == 'X') {
        r.settings.deviceType = r.deviceType;
        r.settings.serial = r.serial;
        r.settings.mac = r.mac;
        r.settings.addressMode = uint8_t(p[11]);
        r.settings.ip = leU32At(p, 12);
        r.settings.mask = leU32At(p, 16);
        r.settings.gateway = leU32At(p, 20);
        r.settings.dns = leU32At(p, 24);
    }
    return r;
}

} // namespace DuzudEncoder
