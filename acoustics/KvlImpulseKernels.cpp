#include "acoustics/KvlImpulseKernels.h"

#include <algorithm>
#include <cmath>

#include "common/KvlCpuFeatures.h"

#if defined(KVL_HAS_AVX2_VARIANTS) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace KvlImpulse {

Envelope envelope(std::span<const float> samples, double scale, double mean, uint32_t curFs)
{
    Envelope e;
    envelopeInto(samples, scale, mean, curFs, e);
    return e;
}

void envelopeInto(std::span<const float> samples, double scale, double mean, uint32_t curFs, Envelope &e)
{
    e.clear();
    const std::size_t n = samples.size();
    const float *x = samples.data();
    const auto entry = [&](std::size_t position, float sample) {
        e.push_back({double(position), std::abs(double(sample) * scale - mean)});
    };
    if (curFs >= 1000) {
        const std::size_t group = curFs > 1999 ? 4 : 2;
        const std::size_t whole = n - n % group;
        e.reserve(n / group + 1);
        const bool falling = scale < 0;
        for (std::size_t j = 0; j < whole; j += group) {
            float top = x[j];
            for (std::size_t g = 1; g < group; ++g)
                top = falling ? std::min(top, x[j + g]) : std::max(top, x[j + g]);
            entry(j, top);
        }
        if (n % group != 0)
            entry(n - 1, x[n - 1]);
    } else {
        const std::size_t count = std::min<std::size_t>(curFs, n);
        e.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            entry(i, x[i]);
    }
}

std::size_t envelopeGroup(uint32_t curFs)
{
    return curFs >= 1000 ? (curFs > 1999 ? 4 : 2) : 0;
}

void envelopeFromTops(std::span<const float> samples, std::span<const float> tops, double scale, double mean,
                      uint32_t curFs, Envelope &e)
{
    const std::size_t group = envelopeGroup(curFs);
    const std::size_t n = samples.size();
    if (group == 0 || tops.size() < n / group) {
        envelopeInto(samples, scale, mean, curFs, e);
        return;
    }
    const std::size_t whole = n / group;
    e.resize(whole + (n % group != 0 ? 1 : 0));
    Entry *out = e.data();
    const float *top = tops.data();
    for (std::size_t j = 0; j < whole; ++j)
        out[j] = {double(j * group), std::abs(double(top[j]) * scale - mean)};
    if (n % group != 0)
        out[whole] = {double(n - 1), std::abs(double(samples[n - 1]) * scale - mean)};
}

Layout::Layout(std::size_t samples, uint32_t curFs)
    : samples(samples)
    , group(envelopeGroup(curFs))
    , whole(group != 0 ? samples / group : 0)
    , entries(group != 0 ? whole + (samples % group != 0 ? 1 : 0) : std::min<std::size_t>(curFs, samples))
{}

void envelopeValues(std::span<const float> samples, std::span<const float> tops, double scale, double mean,
                    uint32_t curFs, std::vector<double> &values)
{
    const Layout layout(samples.size(), curFs);
    values.resize(layout.entries);
    double *out = values.data();
    if (layout.group != 0 && tops.size() >= layout.whole) {
        // The arithmetic of envelopeFromTops, entry for entry; without the positions beside the values the
        // loop runs in vectors.
        const float *top = tops.data();
        for (std::size_t j = 0; j < layout.whole; ++j)
            out[j] = std::abs(double(top[j]) * scale - mean);
        if (layout.entries > layout.whole)
            out[layout.whole] = std::abs(double(samples.back()) * scale - mean);
        return;
    }
    // No tops: envelopeInto's groups, from the samples.
    const float *x = samples.data();
    const auto value = [&](float sample) {
        return std::abs(double(sample) * scale - mean);
    };
    if (layout.group == 0) {
        for (std::size_t i = 0; i < layout.entries; ++i)
            out[i] = value(x[i]);
        return;
    }
    const bool falling = scale < 0;
    for (std::size_t j = 0; j < layout.whole; ++j) {
        float top = x[j * layout.group];
        for (std::size_t g = 1; g < layout.group; ++g)
            top = falling ? std::min(top, x[j * layout.group + g]) : std::max(top, x[j * layout.group + g]);
        out[j] = value(top);
    }
    if (layout.entries > layout.whole)
        out[layout.whole] = value(samples.back());
}

namespace {

// The index of the first value above h in v[from, to), or to.
std::size_t firstAboveScalar(const double *v, std::size_t from, std::size_t to, double h)
{
    for (std::size_t t = from; t < to; ++t)
        if (v[t] > h)
            return t;
    return to;
}

#ifdef KVL_HAS_AVX2_VARIANTS
KVL_TARGET_AVX2 std::size_t firstAboveAvx2(const double *v, std::size_t from, std::size_t to, double h)
{
    // Sixteen values a step: one test of the four comparisons' lanes together, as most steps find none.
    const __m256d limit = _mm256_set1_pd(h);
    std::size_t t = from;
    for (; t + 16 <= to; t += 16) {
        const __m256d a = _mm256_cmp_pd(_mm256_loadu_pd(v + t), limit, _CMP_GT_OQ);
        const __m256d b = _mm256_cmp_pd(_mm256_loadu_pd(v + t + 4), limit, _CMP_GT_OQ);
        const __m256d c = _mm256_cmp_pd(_mm256_loadu_pd(v + t + 8), limit, _CMP_GT_OQ);
        const __m256d d = _mm256_cmp_pd(_mm256_loadu_pd(v + t + 12), limit, _CMP_GT_OQ);
        if (_mm256_movemask_pd(_mm256_or_pd(_mm256_or_pd(a, b), _mm256_or_pd(c, d))) != 0)
            break;
    }
    return firstAboveScalar(v, t, to, h);
}
#endif

#ifdef __SSE2__
std::size_t firstAboveSse2(const double *v, std::size_t from, std::size_t to, double h)
{
    const __m128d limit = _mm_set1_pd(h);
    std::size_t t = from;
    for (; t + 8 <= to; t += 8) {
        const __m128d a = _mm_cmpgt_pd(_mm_loadu_pd(v + t), limit);
        const __m128d b = _mm_cmpgt_pd(_mm_loadu_pd(v + t + 2), limit);
        const __m128d c = _mm_cmpgt_pd(_mm_loadu_pd(v + t + 4), limit);
        const __m128d d = _mm_cmpgt_pd(_mm_loadu_pd(v + t + 6), limit);
        if (_mm_movemask_pd(_mm_or_pd(_mm_or_pd(a, b), _mm_or_pd(c, d))) != 0)
            break;
    }
    return firstAboveScalar(v, t, to, h);
}
#endif

// The index of the first largest value of v[from, to) (from < to): the largest value, then the first
// index that holds it.
std::size_t firstLargestScalar(const double *v, std::size_t from, std::size_t to)
{
    std::size_t best = from;
    for (std::size_t i = from + 1; i < to; ++i)
        best = v[i] > v[best] ? i : best;
    return best;
}

#ifdef KVL_HAS_AVX2_VARIANTS
KVL_TARGET_AVX2 std::size_t firstLargestAvx2(const double *v, std::size_t from, std::size_t to)
{
    if (to - from < 16)
        return firstLargestScalar(v, from, to);
    __m256d a = _mm256_loadu_pd(v + from), b = _mm256_loadu_pd(v + from + 4);
    std::size_t i = from + 8;
    for (; i + 8 <= to; i += 8) {
        a = _mm256_max_pd(a, _mm256_loadu_pd(v + i));
        b = _mm256_max_pd(b, _mm256_loadu_pd(v + i + 4));
    }
    // The last eight values again (overlapping is harmless for a maximum).
    a = _mm256_max_pd(a, _mm256_loadu_pd(v + to - 8));
    b = _mm256_max_pd(b, _mm256_loadu_pd(v + to - 4));
    a = _mm256_max_pd(a, b);
    const __m128d half = _mm_max_pd(_mm256_castpd256_pd128(a), _mm256_extractf128_pd(a, 1));
    const double top = std::max(_mm_cvtsd_f64(half), _mm_cvtsd_f64(_mm_unpackhi_pd(half, half)));
    const __m256d t = _mm256_set1_pd(top);
    for (i = from; i + 4 <= to; i += 4) {
        const int mask = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(v + i), t, _CMP_EQ_OQ));
        if (mask != 0)
            return i + std::size_t(__builtin_ctz(unsigned(mask)));
    }
    for (; i < to; ++i)
        if (v[i] == top)
            return i;
    return firstLargestScalar(v, from, to); // not reached for numbers
}
#endif

#ifdef __SSE2__
std::size_t firstLargestSse2(const double *v, std::size_t from, std::size_t to)
{
    if (to - from < 8)
        return firstLargestScalar(v, from, to);
    __m128d a = _mm_loadu_pd(v + from), b = _mm_loadu_pd(v + from + 2);
    std::size_t i = from + 4;
    for (; i + 4 <= to; i += 4) {
        a = _mm_max_pd(a, _mm_loadu_pd(v + i));
        b = _mm_max_pd(b, _mm_loadu_pd(v + i + 2));
    }
    a = _mm_max_pd(a, _mm_loadu_pd(v + to - 4));
    b = _mm_max_pd(b, _mm_loadu_pd(v + to - 2));
    a = _mm_max_pd(a, b);
    const double top = std::max(_mm_cvtsd_f64(a), _mm_cvtsd_f64(_mm_unpackhi_pd(a, a)));
    const __m128d t = _mm_set1_pd(top);
    for (i = from; i + 2 <= to; i += 2) {
        const int mask = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(v + i), t));
        if (mask != 0)
            return i + std::size_t(__builtin_ctz(unsigned(mask)));
    }
    for (; i < to; ++i)
        if (v[i] == top)
            return i;
    return firstLargestScalar(v, from, to);
}
#endif

std::size_t firstLargest(const double *v, std::size_t from, std::size_t to)
{
#ifdef KVL_HAS_AVX2_VARIANTS
    if (kvlHaveAvx2())
        return firstLargestAvx2(v, from, to);
#endif
#ifdef __SSE2__
    return firstLargestSse2(v, from, to);
#else
    return firstLargestScalar(v, from, to);
#endif
}

std::size_t firstAbove(const double *v, std::size_t from, std::size_t to, double h)
{
#ifdef KVL_HAS_AVX2_VARIANTS
    if (kvlHaveAvx2())
        return firstAboveAvx2(v, from, to, h);
#endif
#ifdef __SSE2__
    return firstAboveSse2(v, from, to, h);
#else
    return firstAboveScalar(v, from, to, h);
#endif
}

// The peak-hold reduction over the values v[0, size) at the positions position(i), whose entries are the
// scan's (reduceByScanning in the tests): for each start s with s + w < size, a peak that has left the
// window [s, s + w) gives way to the window's first largest entry, and an entry s + w above the held peak
// takes its place; each new peak is kept once, at its position.
//
// Most starts do neither: the held peak stays and nothing passes it. Those starts are skipped together, by
// a search for the first value above the peak among those that come into the window until the peak leaves
// it (vector comparisons over a contiguous run). Where the peak has left, the window's first largest
// entry is searched in the window itself, in vectors, for the first few starts of each block of w entries
// (blocks aligned at 0), which is all most blocks need. Past them the blocks give it: the window is the end
// of s's block from s on and the start of the next block up to s + w − 1. The first largest of each end
// comes from one backward pass over the block, made the first time the block needs it; the first largest
// of the next block's start grows as far as the starts reach, within the block. Each entry is read a
// bounded number of times whatever the envelope's shape (a falling one needs a new window maximum at every
// step). The earlier of equal values wins everywhere: the end's entries come before the start's.
template<typename Position>
bool reduceCore(const double *v, std::size_t size, Position position, uint32_t curFs, Envelope &out)
{
    out.clear();
    if (size <= 2000)
        return false;
    const auto scaled = std::size_t(double(size) * 0.0005);
    const std::size_t w = scaled > 20 ? scaled : 20;
    const std::size_t last = size - w; // the starts s < last

    double h = 0;
    std::ptrdiff_t k = -1;
    const auto keep = [&](std::size_t candidate) {
        const double hc = v[candidate];
        const double pos = position(candidate);
        if (out.empty()) {
            if (candidate != 0)
                out.push_back({position(0), hc});
            out.push_back({pos, hc});
        } else if (out.back().position != pos) {
            out.push_back({pos, hc});
        }
        k = std::ptrdiff_t(candidate);
        h = hc;
    };

    std::vector<uint32_t> tail(w); // tail[j]: the first largest of [b + j, b + w), block b = tailBlock
    std::size_t tailBlock = size;  // none yet
    std::size_t headBlock = size;  // the first largest of [b + w, headEnd) is headArg, b = headBlock
    std::size_t headArg = 0, headEnd = 0;
    double headValue = 0;
    constexpr std::size_t kDirect = 8;
    std::size_t directBlock = size, direct = 0; // windows of block directBlock searched whole so far
    std::size_t s = 0;
    while (s < last) {
        if (std::ptrdiff_t(s) <= k) {
            // Until the peak leaves (s = k + 1), an entry s + w above it is the next peak.
            const std::size_t until = std::min(std::size_t(k) + 1, last);
            const std::size_t t = firstAbove(v, s + w, until + w, h);
            if (t == until + w) {
                s = until;
                continue;
            }
            keep(t);
            s = t - w + 1;
            continue;
        }
        const std::size_t r = s % w, b = s - r;
        // The first few windows of a block are searched whole, in vectors: most blocks need one or two. A
        // block that needs more (a falling envelope needs one at every start) takes the blocks' way.
        if (directBlock != b) {
            directBlock = b;
            direct = 0;
        }
        if (direct < kDirect) {
            ++direct;
            keep(firstLargest(v, s, s + w));
            ++s;
            continue;
        }
        if (tailBlock != b) {
            std::size_t best = b + w - 1;
            double top = v[best];
            tail[w - 1] = uint32_t(best);
            for (std::size_t j = w - 1; j-- > 0;) {
                const bool higher = v[b + j] >= top;
                best = higher ? b + j : best;
                top = higher ? v[b + j] : top;
                tail[j] = uint32_t(best);
            }
            tailBlock = b;
        }
        std::size_t candidate = tail[r];
        if (r != 0) {
            if (headBlock != b) {
                headBlock = b;
                headArg = b + w;
                headValue = v[headArg];
                headEnd = headArg + 1;
            }
            for (; headEnd < s + w; ++headEnd) {
                const bool higher = v[headEnd] > headValue;
                headArg = higher ? headEnd : headArg;
                headValue = higher ? v[headEnd] : headValue;
            }
            if (headValue > v[candidate])
                candidate = headArg;
        }
        keep(candidate);
        ++s;
    }
    out.push_back({position(size - 1), h});
    if (curFs > 8000 && out.size() < 875) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace

Envelope reduce(const Envelope &e, uint32_t curFs)
{
    Envelope out;
    return reduceInto(e, curFs, out) ? out : e;
}

bool reduceInto(const Envelope &e, uint32_t curFs, Envelope &out)
{
    if (e.size() <= 2000) {
        out.clear();
        return false;
    }
    std::vector<double> values(e.size());
    for (std::size_t i = 0; i < e.size(); ++i)
        values[i] = e[i].value;
    return reduceCore(
        values.data(), values.size(), [&e](std::size_t i) { return e[i].position; }, curFs, out);
}

bool reduceValues(std::span<const double> values, const Layout &layout, uint32_t curFs, Envelope &out)
{
    const std::size_t size = std::min(values.size(), layout.entries);
    return reduceCore(
        values.data(), size, [&layout](std::size_t i) { return layout.position(i); }, curFs, out);
}

float median(const Envelope &w)
{
    std::vector<float> work;
    return median(w, work);
}

float median(const Envelope &w, std::vector<float> &values)
{
    if (w.empty())
        return 0;
    values.resize(w.size());
    for (std::size_t i = 0; i < w.size(); ++i)
        values[i] = float(w[i].value);
    const std::size_t mid = std::size_t(double(w.size()) * 0.5);
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(mid), values.end());
    return values[mid];
}

std::size_t splitIndex(const Envelope &w, double d)
{
    if (w.empty())
        return 0;
    if (d > w.back().position)
        return w.size() - 1;
    // The first entry at or beyond d: with the one before it, it brackets d.
    const auto it = std::lower_bound(w.begin(), w.end(), d,
                                     [](const Entry &entry, double value) { return entry.position < value; });
    return std::size_t(it - w.begin());
}

int64_t octaveWindowStart(uint32_t start, uint32_t end, uint32_t blockLen, int32_t n)
{
    if (n <= 0 || int64_t(n) > int64_t(blockLen))
        return -1;
    const int64_t length = int64_t(end) + 1 - start;
    const int64_t pad = std::max<int64_t>(0, n - length);
    return int64_t(blockLen) - int64_t(end) > pad ? int64_t(start) : int64_t(blockLen) - n;
}

Bands thirdOctaveLevels(std::span<const float> spectrum, int32_t n, uint32_t curFs,
                        const std::vector<float> &centres, double c, double floor)
{
    Bands bands;
    if (n <= 0 || curFs == 0 || spectrum.size() < 2 * (std::size_t(n) / 2 + 1))
        return bands;
    constexpr double kEdge = 1.122462048309373; // 2^(1/6)
    const double binsPerHz = double(n) / double(curFs);
    const int half = n / 2;
    const double gain = std::pow(10.0, c / 20);
    for (const float f : centres) {
        const double loBin = f / kEdge * binsPerHz;
        const double hiBin = f * kEdge * binsPerHz;
        const int lo = int(loBin);
        if (lo > half)
            break;
        const int hi = std::min(int(hiBin), half);
        if (lo >= hi)
            continue;
        const double width = hiBin - loBin;
        double sum = 0;
        for (int j = std::max(lo, 0); j < hi && j < n; ++j) {
            const float re = spectrum[2 * std::size_t(j)], im = spectrum[2 * std::size_t(j) + 1];
            const float p = re * re + im * im;
            if (p > floor)
                sum += std::sqrt(double(p)) * gain;
        }
        if (width > 0)
            sum /= std::sqrt(width);
        if (sum <= 1)
            continue;
        bands.levels.push_back(float(sum > floor ? 20 * std::log10(sum) : 0));
        bands.freqs.push_back(f);
    }
    return bands;
}

} // namespace KvlImpulse
