#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Test programs fail the running test; programs without Qt Test (the fuzz seeds) stop at once.
#if __has_include(<QTest>)
#include <QTest>
#define KVL_LE_BOUNDS_FAIL(what) QTest::qFail((what), __FILE__, __LINE__)
#else
#define KVL_LE_BOUNDS_FAIL(what) (std::fprintf(stderr, "%s\n", (what)), std::abort())
#endif

// Little-endian values read back from bytes as a device sends them or a file holds them. Test side:
// written from the byte layouts, independent of the library's own readers. Bytes is any container of
// char or uint8_t with operator[] and size(). A value that lies beyond the bytes (a file shorter than
// expected) fails the running test and reads as 0 (stops a program without Qt Test), instead of reading
// past the container.

// True when n bytes at `at` lie within the container; otherwise records the failure.
template<class Bytes>
bool leBytesWithin(const Bytes &b, size_t at, size_t n)
{
    const size_t size = size_t(b.size());
    if (at <= size && n <= size - at)
        return true;
    const std::string what = "reading " + std::to_string(n) + " bytes at offset " + std::to_string(at)
                             + " of only " + std::to_string(size);
    KVL_LE_BOUNDS_FAIL(what.c_str());
    return false;
}

template<class Bytes>
uint16_t leU16At(const Bytes &b, size_t at)
{
    if (!leBytesWithin(b, at, 2))
        return 0;
    return static_cast<uint16_t>(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

template<class Bytes>
uint32_t leU32At(const Bytes &b, size_t at)
{
    if (!leBytesWithin(b, at, 4))
        return 0;
    return uint32_t(leU16At(b, at)) | (uint32_t(leU16At(b, at + 2)) << 16);
}
