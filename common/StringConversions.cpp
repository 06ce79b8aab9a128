/*
 * Parses hex numbers and GUID text without reporting errors: bad or absent digits become 0. A GUID
 * is split at its dashes, and its groups then go through the hex parser, whole or two digits at a
 * time.
 */
#include "common/StringConversions.h"

#include <cctype>
#include <sstream>

uint32_t fromStringToHex(const std::string &text)
{
    constexpr uint64_t kMax32 = 0xFFFFFFFFu;
    std::istringstream is(text);
    // Read as 64 bits so that values beyond 32 can be recognised and saturated.
    unsigned long long value = 0;
    is >> std::hex >> value;
    if (is.fail())
        return value == ~0ULL ? uint32_t(kMax32) : 0; // overflow saturates, anything else fails to 0

    // The stream rule is that of a 32-bit unsigned long: saturate beyond 32 bits, and a leading minus
    // negates the magnitude modulo 2^32.
    size_t first = 0;
    // The stream skipped leading blanks too, so the sign has to be looked for after them.
    while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    if (first < text.size() && text[first] == '-') {
        // The stream has already negated in 64 bits, and this undoes it: "-2" has magnitude 2 and
        // returns 0xFFFFFFFE.
        const uint64_t magnitude = 0 - uint64_t(value);
        return magnitude > kMax32 ? uint32_t(kMax32) : uint32_t(0 - uint32_t(magnitude));
    }
    return value > kMax32 ? uint32_t(kMax32) : uint32_t(value);
}

std::vector<std::string> split(const std::string &text, const std::string &delimiter)
{
    // Only the first character of the delimiter counts.
    const char delim = delimiter.empty() ? '\0' : delimiter[0];
    std::vector<std::string> parts;
    size_t cut = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == delim) {
            parts.push_back(text.substr(cut, i - cut));
            cut = i + 1;
        }
    }
    // The rest is added even when empty, so the result has at least one part; "a--" gives "a", ""
    // and "".
    parts.push_back(text.substr(cut));
    return parts;
}

GUID fromStringToGUID(const std::string &text)
{
    GUID guid;
    const std::vector<std::string> parts = split(text, "-");
    auto part = [&](size_t i) {
        return i < parts.size() ? parts[i] : std::string();
    };
    auto byteAt = [](const std::string &s, size_t pos) {
        return pos < s.size() ? uint8_t(fromStringToHex(s.substr(pos, 2))) : uint8_t(0);
    };
    guid.Data1 = fromStringToHex(part(0));
    // The cast keeps the low 16 bits: "12345" becomes 0x2345.
    guid.Data2 = uint16_t(fromStringToHex(part(1)));
    guid.Data3 = uint16_t(fromStringToHex(part(2)));
    const std::string fourth = part(3);
    // "89ab" gives 0x89 and 0xAB; positions past the end give 0.
    guid.Data4[0] = byteAt(fourth, 0);
    guid.Data4[1] = byteAt(fourth, 2);
    // With fewer than five groups these six bytes stay 0.
    const std::string last = parts.size() >= 5 ? parts.back() : std::string();
    for (size_t i = 0; i < 6; ++i)
        guid.Data4[2 + i] = byteAt(last, 2 * i);
    return guid;
}
