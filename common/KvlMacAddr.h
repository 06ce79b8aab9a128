#pragma once

#include <cstdint>
#include <string>

#include "kvlcommon_export.h"

// Six-octet MAC address in transmission order, first octet first; default all zero.
class KVLCOMMON_EXPORT KvlMacAddr
{
public:
    KvlMacAddr();
    explicit KvlMacAddr(const uint8_t *octets);
    KvlMacAddr(const KvlMacAddr &other) = default;
    KvlMacAddr &operator=(const KvlMacAddr &other) = default;

    // Copies six octets (all zero for a null pointer).
    void setOctets(const uint8_t *octets);
    const uint8_t *octets() const { return m_octets; }

    bool operator==(const KvlMacAddr &other) const;
    bool operator!=(const KvlMacAddr &other) const { return !(*this == other); }
    bool empty() const;

    // Two lower-case hex digits per octet joined by ":", e.g. 00:1a:2b:3c:4d:5e.
    std::string toString() const;
    // Parses six ":"-separated hex fields of one or two digits (either case; text after the sixth
    // field is ignored). Returns a new address owned by the caller. Throws std::runtime_error with
    // "<text> is an invalid MAC address" when fewer than six fields convert.
    static KvlMacAddr *fromString(const std::string &text);

private:
    uint8_t m_octets[6];
};
