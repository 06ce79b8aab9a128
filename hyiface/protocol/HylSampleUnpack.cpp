#include "hyiface/protocol/HylSampleUnpack.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
void convertScalar(const uint8_t *src, T *dst, uint64_t count, unsigned width, Read read)
{
    for (uint64_t i = count; i-- > 0;) {
        const T value = read(src + i * width);
        std::memcpy(reinterpret_cast<uint8_t *>(dst) + i * sizeof(T), &value, sizeof(T));
    }
}

// The layouts the vector path converts: width and byte order of one sample.
enum class Layout { S16le, S16be, S24le, S24be, S32le, S32be };

constexpr unsigned widthOf(Layout l)
{
    return (l == Layout::S16le || l == Layout::S16be)   ? 2
           : (l == Layout::S24le || l == Layout::S24be) ? 3
                                                        : 4;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KVL_UNPACK_AVX2 1

// Converting one sample at a time costs several cycles per sample, ten times a copy of the output. With
// AVX2, eight samples are loaded, their bytes moved into place by one shuffle, sign-extended and
// converted together. The machine is asked once whether it has AVX2; without it the scalar loop runs.
bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// Eight samples starting at p as signed 32-bit integers. A 24-bit block reads 28 bytes (4 beyond its
// 24): the caller keeps such a read inside the source.
template<Layout L>
__attribute__((target("avx2"))) inline __m256i load8(const uint8_t *p)
{
    if constexpr (L == Layout::S16le || L == Layout::S16be) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if constexpr (L == Layout::S16be)
            v = _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
        return _mm256_cvtepi16_epi32(v);
    } else if constexpr (L == Layout::S24le || L == Layout::S24be) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        // Each sample's three bytes go to the top of its 32-bit lane; the arithmetic shift sign-extends.
        const __m256i toTop = L == Layout::S24le
                                  ? _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                                     0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11)
                                  : _mm256_setr_epi8(-1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,
                                                     2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9);
        return _mm256_srai_epi32(_mm256_shuffle_epi8(v, toTop), 8);
    } else {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        if constexpr (L == Layout::S32be)
            v = _mm256_shuffle_epi8(v,
                                    _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                                     2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
        return v;
    }
}

template<typename T>
__attribute__((target("avx2"))) inline void store8(T *dst, __m256i v, float scale)
{
    if constexpr (std::is_same_v<T, float>) {
        _mm256_storeu_ps(dst, _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(scale)));
    } else if constexpr (std::is_same_v<T, double>) {
        const __m256d lo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(v));
        const __m256d hi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1));
        _mm256_storeu_pd(dst, lo);
        _mm256_storeu_pd(dst + 4, hi);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), v);
    }
}

// Converts the blocks of eight below index blocks × 8, from the highest block down. Each block is read
// whole before it is written, and an output block never reaches the bytes of a lower input block, so
// the destination may start at the source's address (outputs are at least as wide as inputs).
template<Layout L, typename T>
__attribute__((target("avx2"))) void convertBlocksDown(const uint8_t *src, T *dst, uint64_t blocks,
                                                       float scale)
{
    constexpr unsigned width = widthOf(L);
    for (uint64_t b = blocks; b-- > 0;)
        store8(dst + b * 8, load8<L>(src + b * 8 * width), scale);
}

// The same from the lowest block up, for a destination apart from the source. A payload's samples come
// from memory, not from the cache: read in rising order, four blocks per step and the source fetched
// some cache lines ahead, they arrive at the pace of a copy, where the falling order and one block per
// step left the loads waiting on memory one line at a time.
template<Layout L, typename T>
__attribute__((target("avx2"))) void convertBlocksUp(const uint8_t *src, T *dst, uint64_t blocks, float scale)
{
    constexpr unsigned width = widthOf(L);
    constexpr uint64_t kAhead = 512; // bytes of source fetched ahead of the block converted
    uint64_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
        const uint8_t *s = src + b * 8 * width;
        _mm_prefetch(reinterpret_cast<const char *>(s + kAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(s + kAhead + 64), _MM_HINT_T0);
        const __m256i v0 = load8<L>(s);
        const __m256i v1 = load8<L>(s + 8 * width);
        const __m256i v2 = load8<L>(s + 16 * width);
        const __m256i v3 = load8<L>(s + 24 * width);
        store8(dst + b * 8, v0, scale);
        store8(dst + b * 8 + 8, v1, scale);
        store8(dst + b * 8 + 16, v2, scale);
        store8(dst + b * 8 + 24, v3, scale);
    }
    for (; b < blocks; ++b)
        store8(dst + b * 8, load8<L>(src + b * 8 * width), scale);
}
#endif

// count values in layout L: the samples above the last whole vector block one by one, then the blocks,
// then the few below the first block. The blocks start where the destination is 32-byte aligned, so no
// vector store straddles two cache lines. scale multiplies float outputs only (1 leaves them exact);
// value turns one sample into T. Where the destination overlaps the source, all three parts go from the
// highest value down (in-place widening).
template<Layout L, typename T, typename Value>
void convert(const uint8_t *src, T *dst, uint64_t count, float scale, Value value)
{
    constexpr unsigned width = widthOf(L);
    uint64_t first = 0, blocks = 0;
#ifdef KVL_UNPACK_AVX2
    if (haveAvx2()) {
        const uintptr_t misalign = reinterpret_cast<uintptr_t>(dst) % 32;
        first = misalign % sizeof(T) == 0 ? ((32 - misalign) % 32) / sizeof(T) : 0;
        // A 24-bit block reads 4 bytes beyond its samples: the top block must leave two samples above it.
        const uint64_t spare = width == 3 ? 2 : 0;
        blocks = count > first + spare ? (count - first - spare) / 8 : 0;
    }
#endif
    const uint64_t top = blocks ? first + blocks * 8 : 0;
#ifdef KVL_UNPACK_AVX2
    // Apart from the source (the usual case) the blocks go up, in the order memory delivers them best;
    // overlapping it (in-place widening) they must go down.
    const auto *out = reinterpret_cast<const uint8_t *>(dst);
    const bool apart = out + count * sizeof(T) <= src || src + count * width <= out;
    if (blocks && apart) {
        convertScalar(src, dst, first, width, value);
        convertBlocksUp<L, T>(src + first * width, dst + first, blocks, scale);
        convertScalar(src + top * width, dst + top, count - top, width, value);
        return;
    }
#endif
    convertScalar(src + top * width, dst + top, count - top, width, value);
#ifdef KVL_UNPACK_AVX2
    if (blocks) {
        convertBlocksDown<L, T>(src + first * width, dst + first, blocks, scale);
        convertScalar(src, dst, first, width, value);
    }
#endif
    (void)scale;
}

} // namespace

void unpack_24le2f(const uint8_t *src, float *dst, int count, float scale)
{
    if (count <= 0 || !src || !dst)
        return;
    convert<Layout::S24le>(src, dst, uint64_t(count), scale,
                           [scale](const uint8_t *p) { return float(s24le(p)) * scale; });
}

void unpack_24be2f(const uint8_t *src, float *dst, int count, float scale)
{
    if (count <= 0 || !src || !dst)
        return;
    convert<Layout::S24be>(src, dst, uint64_t(count), scale,
                           [scale](const uint8_t *p) { return float(s24be(p)) * scale; });
}

void unpack_16le2f(const int16_t *src, float *dst, int count, float scale)
{
    if (count <= 0 || !src || !dst)
        return;
    convert<Layout::S16le>(reinterpret_cast<const uint8_t *>(src), dst, uint64_t(count), scale,
                           [scale](const uint8_t *p) { return float(s16le(p)) * scale; });
}

void unpack_16be2f(const int16_t *src, float *dst, int count, float scale)
{
    if (count <= 0 || !src || !dst)
        return;
    convert<Layout::S16be>(reinterpret_cast<const uint8_t *>(src), dst, uint64_t(count), scale,
                           [scale](const uint8_t *p) { return float(s16be(p)) * scale; });
}

template<typename T>
void unpackWAVData(const uint8_t *src, T *dst, uint32_t count, unsigned int bitDepth, bool isBigEndian,
                   unsigned int channels)
{
    if (!src || !dst)
        return;
    const uint64_t n = uint32_t(count * channels);
    auto as = [](int32_t v) {
        return static_cast<T>(v);
    };
    switch (bitDepth) {
    case 8:
        convertScalar(src, dst, n, 1, [&](const uint8_t *p) { return as(p[0]); });
        break;
    case 16:
        if (isBigEndian)
            convert<Layout::S16be>(src, dst, n, 1.0f, [&](const uint8_t *p) { return as(s16be(p)); });
        else
            convert<Layout::S16le>(src, dst, n, 1.0f, [&](const uint8_t *p) { return as(s16le(p)); });
        break;
    case 24:
        if (isBigEndian)
            convert<Layout::S24be>(src, dst, n, 1.0f, [&](const uint8_t *p) { return as(s24be(p)); });
        else
            convert<Layout::S24le>(src, dst, n, 1.0f, [&](const uint8_t *p) { return as(s24le(p)); });
        break;
    case 32:
        if (isBigEndian)
            convert<Layout::S32be>(src, dst, n, 1.0f, [&](const uint8_t *p) { return as(s32be(p)); });
        else
            convert<Layout::S32le>(src, dst, n, 1.0f, [&](const uint8_t *p) { return as(s32le(p)); });
        break;
    default:
        break;
    }
}

template HYIFACE_EXPORT void unpackWAVData<double>(const uint8_t *, double *, uint32_t, unsigned int, bool,
                                                   unsigned int);
template HYIFACE_EXPORT void unpackWAVData<float>(const uint8_t *, float *, uint32_t, unsigned int, bool,
                                                  unsigned int);
template HYIFACE_EXPORT void unpackWAVData<int>(const uint8_t *, int *, uint32_t, unsigned int, bool,
                                                unsigned int);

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
    unpackWAVData<T>(chunk->data().get() + start * bytesPerSample, dst, uint32_t(n), bitDepth,
                     chunk->isBigEndian(), channels);
}

template HYIFACE_EXPORT void unpackWAVData<double>(const std::shared_ptr<const HylStreamDataPayload> &,
                                                   double *, int, int);
template HYIFACE_EXPORT void unpackWAVData<float>(const std::shared_ptr<const HylStreamDataPayload> &,
                                                  float *, int, int);
template HYIFACE_EXPORT void unpackWAVData<int>(const std::shared_ptr<const HylStreamDataPayload> &, int *,
                                                int, int);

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
        (big ? unpack_16be2f : unpack_16le2f)(reinterpret_cast<const int16_t *>(src), dst, int(n),
                                              1.0f / 32768.0f);
        break;
    case 32: {
        // Signed 32-bit integers scaled to full scale like the narrower depths (2^-31 is exact).
        constexpr float k2m31 = 1.0f / 2147483648.0f;
        if (big)
            convert<Layout::S32be>(src, dst, n, k2m31,
                                   [](const uint8_t *p) { return float(s32be(p)) * k2m31; });
        else
            convert<Layout::S32le>(src, dst, n, k2m31,
                                   [](const uint8_t *p) { return float(s32le(p)) * k2m31; });
        break;
    }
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
