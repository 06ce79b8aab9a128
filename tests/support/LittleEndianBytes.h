#pragma once

#include <cstddef>
#include <cstdint>

// Little-endian values read back from bytes as a device sends them or a file holds them. Test side:
// written from the byte layouts, independent of the library's own readers. Bytes is any container of
// char or uint8_t with operator[].
template<class Bytes>
uint16_t leU16At(const Bytes &b, size_t at)
{
    return static_cast<uint16_t>(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

template<class Bytes>
uint32_t leU32At(const Bytes &b, size_t at)
{
    return uint32_t(leU16At(b, at)) | (uint32_t(leU16At(b, at + 2)) << 16);
}
