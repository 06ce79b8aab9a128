#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "common/ByteStream.h"

// Byte-order helpers for the little-endian control and network-configuration protocols. They assemble
// values byte by byte, so the host's own order never leaks onto the wire.
namespace le {

template<typename T>
inline void put(uint8_t *out, T value)
{
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    U v = static_cast<U>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        out[i] = static_cast<uint8_t>(v & 0xFF);
        if constexpr (sizeof(T) > 1)
            v = static_cast<U>(v >> 8);
    }
}

// Writes value at buffer + *length and advances *length past it.
template<typename T>
inline void append(uint64_t *length, uint8_t *buffer, T value)
{
    put(buffer + *length, value);
    *length += sizeof(T);
}

template<typename T>
inline T get(const uint8_t *in)
{
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (size_t i = sizeof(T); i-- > 0;) {
        if constexpr (sizeof(T) > 1)
            v = static_cast<U>(v << 8);
        v = static_cast<U>(v | in[i]);
    }
    return static_cast<T>(v);
}

// Reads a little-endian value. A short read consumes what is left and keeps the caller's default.
template<typename T>
inline bool read(ByteStream *stream, T &value)
{
    uint8_t bytes[sizeof(T)];
    stream->read(reinterpret_cast<char *>(bytes), sizeof(T));
    if (stream->gcount() != static_cast<std::streamsize>(sizeof(T)))
        return false;
    value = get<T>(bytes);
    return true;
}

// Skips up to count bytes; returns false when the stream held fewer.
inline bool skip(ByteStream *stream, uint64_t count)
{
    const uint64_t avail = stream->bytesAvailable();
    const uint64_t n = count < avail ? count : avail;
    if (n > 0)
        stream->ignore(static_cast<std::streamsize>(n));
    if (n < count) {
        stream->setstate(std::ios_base::failbit | std::ios_base::eofbit);
        return false;
    }
    return true;
}

// A fixed-size text field padded with NULs: the whole field is consumed, the text ends at the first NUL
// or at the field's end, and bytes a short payload does not deliver count as NUL.
inline std::string readTextField(ByteStream *stream, size_t size)
{
    std::string field(size, '\0');
    stream->read(field.data(), static_cast<std::streamsize>(size));
    const size_t got = static_cast<size_t>(stream->gcount());
    field.resize(got);
    const size_t nul = field.find('\0');
    if (nul != std::string::npos)
        field.resize(nul);
    return field;
}

// Text up to a NUL, which is consumed and not kept, or up to the end of the stream.
inline std::string readTextToNul(ByteStream *stream)
{
    std::string text;
    char c = 0;
    while (stream->bytesAvailable() > 0 && stream->get(c) && c != '\0')
        text.push_back(c);
    return text;
}

// Writes text into a fixed-size field, cut at the field's size and padded with NULs.
inline void appendTextField(uint64_t *length, uint8_t *buffer, const std::string &text, size_t size)
{
    uint8_t *out = buffer + *length;
    std::memset(out, 0, size);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a full field has no terminator by design
    std::memcpy(out, text.data(), text.size() < size ? text.size() : size);
    *length += size;
}

} // namespace le
