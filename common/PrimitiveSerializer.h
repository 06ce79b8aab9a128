#pragma once

#include <cstdint>
#include <cstring>

// Byte form of simple values. Only the byte-string form exists: a uint64 length n in the machine's
// byte order followed by the n bytes.
template<typename T>
struct PrimitiveSerializer;

template<>
struct PrimitiveSerializer<unsigned char *>
{
    // Size of the form of a NUL-terminated text: its characters plus 8 (the NUL is not stored).
    static uint64_t serialize_size(const uint8_t *text)
    {
        return (text ? std::strlen(reinterpret_cast<const char *>(text)) : 0) + sizeof(uint64_t);
    }

    // Copies the n bytes after the length into destination, which must hold at least n bytes, and
    // returns the position after them. Only for trusted bytes: n is taken from the source.
    static const uint8_t *deserialize(const uint8_t *source, uint8_t *&destination)
    {
        uint64_t n = 0;
        std::memcpy(&n, source, sizeof n);
        std::memcpy(destination, source + sizeof n, n);
        return source + sizeof n + n;
    }
};
