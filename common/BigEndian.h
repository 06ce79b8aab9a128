#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Byte-order helper for the big-endian stream protocol, the mirror of le::get: the value is assembled
// byte by byte, so the host's own order never leaks in.
namespace be {

template<typename T>
inline T get(const uint8_t *in)
{
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        if constexpr (sizeof(T) > 1)
            v = static_cast<U>(v << 8);
        v = static_cast<U>(v | in[i]);
    }
    return static_cast<T>(v);
}

} // namespace be
