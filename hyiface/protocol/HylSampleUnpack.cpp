#include "hyiface/protocol/HylSampleUnpack.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"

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

namespace {

// Sample bytes a data chunk holds, by its wire rule (the per-instant size is one byte on the wire).
uint64_t heldSampleBytes(const HylStreamDataChunk &chunk)
{
    const unsigned bytesPerSample = chunk.bitDepth() / 8u;
    return uint64_t((chunk.numChannels() * bytesPerSample) % 256u) * chunk.numSamples();
}

unsigned payloadChannels(const HylStreamDataPayload &payload)
{
    return payload.numChannels() ? payload.numChannels() : 1u;
}

} // namespace

template<typename T>
void unpackWAVData(const std::shared_ptr<const HylStreamDataPayload> &payload, T *dst, int count, int offset)
{
    if (!payload || !dst)
        return;
    const std::shared_ptr<const HylStreamDataChunk> chunk = payload->data();
    if (!chunk || !chunk->data())
        return;
    const unsigned bitDepth = chunk->bitDepth();
    const unsigned bytesPerSample = bitDepth / 8u;
    if (bytesPerSample == 0)
        return;
    const unsigned channels = payloadChannels(*payload);
    const uint64_t start = offset > 0 ? uint64_t(offset) : 0;
    const uint64_t numSamples = chunk->numSamples();
    if (start >= numSamples)
        return;
    const uint64_t remaining = numSamples - start;
    uint64_t n = (count > 0 && uint64_t(count) <= remaining) ? uint64_t(count) : remaining;
    // Never read past the sample bytes the chunk holds, whatever the channel count claims.
    const uint64_t heldValues = heldSampleBytes(*chunk) / bytesPerSample;
    if (start >= heldValues)
        return;
    n = std::min(n, (heldValues - start) / channels);
    unpackWAVData<T>(chunk->data().get() + start * bytesPerSample, dst, uint32_t(n), bitDepth, chunk->isBigEndian(),
                     channels);
}

template HYIFACE_EXPORT void unpackWAVData<double>(const std::shared_ptr<const HylStreamDataPayload> &, double *, int,
                                                   int);
template HYIFACE_EXPORT void unpackWAVData<float>(const std::shared_ptr<const HylStreamDataPayload> &, float *, int,
                                                  int);
template HYIFACE_EXPORT void unpackWAVData<int>(const std::shared_ptr<const HylStreamDataPayload> &, int *, int, int);

void unpackData(const std::shared_ptr<const HylStreamDataPayload> &payload, float *dst)
{
    if (!payload || !dst)
        return;
    const std::shared_ptr<const HylStreamDataChunk> chunk = payload->data();
    if (!chunk || !chunk->data())
        return;
    const unsigned bytesPerSample = chunk->bitDepth() / 8u;
    if (bytesPerSample == 0)
        return;
    uint64_t n = uint64_t(chunk->numSamples()) * payloadChannels(*payload);
    n = std::min(n, heldSampleBytes(*chunk) / bytesPerSample);
    const uint8_t *src = chunk->data().get();
    const bool big = chunk->isBigEndian();
    switch (chunk->bitDepth()) {
    case 24:
        (big ? unpack_24be2f : unpack_24le2f)(src, dst, int(n), 1.0f / 8388608.0f);
        break;
    case 16:
        (big ? unpack_16be2f : unpack_16le2f)(reinterpret_cast<const int16_t *>(src), dst, int(n), 1.0f / 32768.0f);
        break;
    case 32:
        // Signed 32-bit integers scaled to full scale like the narrower depths.
        if (big)
            convertBackwards(src, dst, n, 4, [](const uint8_t *p) { return float(double(s32be(p)) / 2147483648.0); });
        else
            convertBackwards(src, dst, n, 4, [](const uint8_t *p) { return float(double(s32le(p)) / 2147483648.0); });
        break;
    default:
        break;
    }
}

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
