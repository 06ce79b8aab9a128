#include "hyiface/protocol/HylSampleUnpack.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Readers of one sample at byte position p. They assemble the value from bytes, which keeps the
// byte order explicit and lets the destination overlap the source.
inline int32_t s16le(const uint8_t *p)
{
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}
inline int32_t s16be(const uint8_t *p)
{
    return int16_t(uint16_t((p[0] << 8) | p[1]));
}
inline int32_t s24le(const uint8_t *p)
{
    const uint32_t u = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    return int32_t(u << 8) >> 8; // sign-extend bit 23
}
inline int32_t s24be(const uint8_t *p)
{
    const uint32_t u = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
    return int32_t(u << 8) >> 8;
}
inline int32_t s32le(const uint8_t *p)
{
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}
inline int32_t s32be(const uint8_t *p)
{
    return int32_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

// Writes value i of count from the last to the first; the value is read completely before the store,
// and a store never reaches bytes of a value not yet read.
template<typename T, typename Read>
void convertBackwards(const uint8_t *src, T *dst, uint64_t count, unsigned width, Read read)
{
    for (uint64_t i = count; i-- > 0;) {
        const T value = read(src + i * width);
        std::memcpy(reinterpret_cast<uint8_t *>(dst) + i * sizeof(T), &value, sizeof(T));
    }
}

} // namespace

void unpack_24le2f(const uint8_t *src, float *dst, int count, float scale)
{
    if (count <= 0 || !src || !dst)
        return;
    convertBackwards(src, dst, uint64_t(count), 3, [scale](const uint8_t *p) { return float(s24le(p)) * scale; });
}

void unpack_24be2f(const uint8_t *src, float *dst, int count, float scale)
{
    if (count <= 0 || !src || !dst)
        return;
    convertBackwards(src, dst, uint64_t(count), 3, [scale](const uint8_t *p) { return float(s24be(p)) * scale; });
}

void unpack_16le2f(const int16_t *src, float *dst, int count, float scale)
{
    if (count <= 0 || !src || !dst)
        return;
    convertBackwards(reinterpret_cast<const uint8_t *>(src), dst, uint64_t(count), 2,
                     [scale](const uint8_t *p) { return float(s16le(p)) * scale; });
}

void unpack_16be2f(const int16_t *src, float *dst, int count, float scale)
{
    if (count <= 0 || !src || !dst)
        return;
    convertBackwards(reinterpret_cast<const uint8_t *>(src), dst, uint64_t(count), 2,
                     [scale](const uint8_t *p) { return float(s16be(p)) * scale; });
}

template<typename T>
void unpackWAVData(const uint8_t *src, T *dst, uint32_t count, unsigned int bitDepth, bool isBigEndian,
                   unsigned int channels)
{
    if (!src || !dst)
        return;
    const uint64_t n = uint32_t(count * channels);
    auto as = [](int32_t v) { return static_cast<T>(v); };
    switch (bitDepth) {
    case 8:
        convertBackwards(src, dst, n, 1, [&](const uint8_t *p) { return as(p[0]); });
        break;
    case 16:
        if (isBigEndian)
            convertBackwards(src, dst, n, 2, [&](const uint8_t *p) { return as(s16be(p)); });
        else
            convertBackwards(src, dst, n, 2, [&](const uint8_t *p) { return as(s16le(p)); });
        break;
    case 24:
        if (isBigEndian)
            convertBackwards(src, dst, n, 3, [&](const uint8_t *p) { return as(s24be(p)); });
        else
            convertBackwards(src, dst, n, 3, [&](const uint8_t *p) { return as(s24le(p)); });
        break;
    case 32:
        if (isBigEndian)
            convertBackwards(src, dst, n, 4, [&](const uint8_t *p) { return as(s32be(p)); });
        else
            convertBackwards(src, dst, n, 4, [&](const uint8_t *p) { return as(s32le(p)); });
        break;
    default:
        break;
    }
}

template HYIFACE_EXPORT void unpackWAVData<double>(const uint8_t *, double *, uint32_t, unsigned int, bool,
                                                   unsigned int);
template HYIFACE_EXPORT void unpackWAVData<float>(const uint8_t *, float *, uint32_t, unsigned int, bool,
                                                  unsigned int);
template HYIFACE_EXPORT void unpackWAVData<int>(const uint8_t *, int *, uint32_t, unsigned int, bool, unsigned int);

float calcMean(const float *data, int count, int first)
{
    if (count == 0)
        return std::numeric_limits<float>::quiet_NaN();
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += data[first - 1 + i];
    return float(sum / count);
}

float calcRms(const float *data, int count, int first)
{
    if (count == 0)
        return std::numeric_limits<float>::quiet_NaN();
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const float v = data[first - 1 + i];
        sum += v * v;
    }
    return float(std::sqrt(sum / count));
}

float calcStdDev(const float *data, float mean, int count, int first)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const float d = data[first - 1 + i] - mean;
        sum += d * d;
    }
    if (count == 1) // no spread from a single value: infinite, or undefined when it is the mean
        return sum > 0.0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    if (count == 0)
        return 0.0f;
    return float(std::sqrt(sum / (count - 1)));
}

std::pair<float, float> findMinMax(const float *data, int count, int first)
{
    float lo = FLT_MAX;
    float hi = -FLT_MAX;
    for (int i = 0; i < count; ++i) {
        const float v = data[first - 1 + i];
        if (v < lo)
            lo = v;
        if (v > hi)
            hi = v;
    }
    return {lo, hi};
}
