/*
 * Turns four raw bytes or dotted text into one host-order number and back; text goes through
 * parse, and null or rejected input ends as 0, which callers cannot tell from a real 0.0.0.0.
 */
#include "common/KvlIpAddr.h"

#include <arpa/inet.h>

#include <cstdio>

KvlIpAddr::KvlIpAddr(uint32_t value)
    : m_address(value)
{}

KvlIpAddr::KvlIpAddr(const uint8_t *bytes)
{
    setAddress(bytes);
}

KvlIpAddr::KvlIpAddr(const std::string &text)
    : m_address(parse(text.c_str()))
{}

KvlIpAddr::KvlIpAddr(const char *text)
    : m_address(parse(text))
{}

void KvlIpAddr::setAddress(const uint8_t *bytes)
{
    // Each byte is widened before its shift, because a promoted int could overflow at 24 bits.
    // Bytes 10, 1, 2, 3 give 0x0A010203.
    m_address = bytes ? (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8)
                            | uint32_t(bytes[3])
                      : 0;
}

void KvlIpAddr::setAddress(uint32_t value)
{
    m_address = value;
}

void KvlIpAddr::setAddress(const std::string &text)
{
    m_address = parse(text.c_str());
}

void KvlIpAddr::setAddress(const char *text)
{
    m_address = parse(text);
}

uint8_t *KvlIpAddr::toArray() const
{
    return new uint8_t[4]{uint8_t(m_address >> 24), uint8_t(m_address >> 16), uint8_t(m_address >> 8),
                          uint8_t(m_address)};
}

std::string KvlIpAddr::toString() const
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(m_address >> 24) & 0xFF,
                  unsigned(m_address >> 16) & 0xFF, unsigned(m_address >> 8) & 0xFF,
                  unsigned(m_address) & 0xFF);
    return text;
}

KvlIpAddr *KvlIpAddr::fromString(const std::string &text)
{
    return new KvlIpAddr(text);
}

uint32_t KvlIpAddr::defaultMask(uint8_t firstOctet)
{
    // 10 falls below 128, 172 below 192; 192 and above, 224 included, take the last mask.
    if (firstOctet < 128)
        return 0xFF000000u;
    if (firstOctet < 192)
        return 0xFFFF0000u;
    return 0xFFFFFF00u;
}

uint32_t KvlIpAddr::parse(const char *text)
{
    in_addr address{};
    if (!text || inet_pton(AF_INET, text, &address) != 1)
        return 0;
    // inet_pton stores network order, while m_address is in host order.
    return ntohl(address.s_addr);
}
