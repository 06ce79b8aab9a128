#pragma once

#include <concepts>
#include <cstdint>
#include <string>

#include "kvlcommon_export.h"

// IPv4 address held as one 32-bit number in host order: 192.168.0.1 is 0xC0A80001. Default 0.0.0.0.
class KVLCOMMON_EXPORT KvlIpAddr
{
public:
    KvlIpAddr(uint32_t value = 0);
    // Any other integer (a literal 0 above all) is a host-order value, not a null pointer.
    template<std::integral T>
    KvlIpAddr(T value)
        : m_address(static_cast<uint32_t>(value))
    {}
    // bytes[0] is the most significant byte (network order in); a null pointer gives 0.
    KvlIpAddr(const uint8_t *bytes);
    // Dotted-decimal text; text the platform's IPv4 conversion rejects gives 0.
    KvlIpAddr(const std::string &text);
    KvlIpAddr(const char *text);
    KvlIpAddr(const KvlIpAddr &other) = default;
    KvlIpAddr &operator=(const KvlIpAddr &other) = default;

    void setAddress(const uint8_t *bytes);
    void setAddress(uint32_t value);
    template<std::integral T>
    void setAddress(T value)
    {
        m_address = static_cast<uint32_t>(value);
    }
    void setAddress(const std::string &text);
    void setAddress(const char *text);

    uint32_t toInt() const { return m_address; }
    // New array of the 4 bytes in network order (most significant first); free with delete[].
    uint8_t *toArray() const;

    bool operator==(const KvlIpAddr &other) const { return m_address == other.m_address; }
    bool operator!=(const KvlIpAddr &other) const { return m_address != other.m_address; }

    // Dotted decimal, most significant byte first, no leading zeros.
    std::string toString() const;
    // New address owned by the caller; 0 when the text does not parse.
    static KvlIpAddr *fromString(const std::string &text);
    // Mask of the old address classes for a first octet: A 255.0.0.0, B 255.255.0.0, else 255.255.255.0.
    static uint32_t defaultMask(uint8_t firstOctet);

private:
    static uint32_t parse(const char *text);

    uint32_t m_address = 0;
};
