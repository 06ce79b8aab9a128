/*
 * Holds six octets and converts them to and from colon-separated hex text; a null source gives all
 * zeros, but text that does not parse throws.
 */
#include "common/KvlMacAddr.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

KvlMacAddr::KvlMacAddr()
{
    std::memset(m_octets, 0, sizeof m_octets);
}

KvlMacAddr::KvlMacAddr(const uint8_t *octets)
{
    setOctets(octets);
}

void KvlMacAddr::setOctets(const uint8_t *octets)
{
    // memcpy must not be given a null source, hence the separate branch.
    if (octets)
        std::memcpy(m_octets, octets, sizeof m_octets);
    else
        std::memset(m_octets, 0, sizeof m_octets);
}

bool KvlMacAddr::operator==(const KvlMacAddr &other) const
{
    return std::memcmp(m_octets, other.m_octets, sizeof m_octets) == 0;
}

bool KvlMacAddr::empty() const
{
    for (uint8_t o : m_octets)
        if (o != 0)
            return false;
    return true;
}

std::string KvlMacAddr::toString() const
{
    // Twelve digits, five colons and the NUL make 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m_octets[0], m_octets[1], m_octets[2],
                  m_octets[3], m_octets[4], m_octets[5]);
    return text;
}

KvlMacAddr *KvlMacAddr::fromString(const std::string &text)
{
    uint8_t o[6] = {};
    // c_str() is NUL-terminated, so the scan never runs past the text.
    const int converted = std::sscanf(text.c_str(), "%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx", &o[0], &o[1],
                                      &o[2], &o[3], &o[4], &o[5]);
    // Scanning stops at the first mismatch: "00-1a" converts one field, and empty text returns
    // EOF, so both throw. Nothing has been allocated yet at this point.
    if (converted != 6)
        throw std::runtime_error(text + " is an invalid MAC address");
    return new KvlMacAddr(o);
}
