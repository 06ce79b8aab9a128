#include "acoustics/KvlImpulseKernels.h"

#include <algorithm>
#include <cmath>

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

Envelope reduce(const Envelope &e, uint32_t curFs)
{
    Envelope out;
    return reduceInto(e, curFs, out) ? out : e;
}

bool reduceInto(const Envelope &e, uint32_t curFs, Envelope &out)
{
    out.clear();
    if (e.size() <= 2000)
        return false;
    const std::size_t size = e.size();
    const auto scaled = std::size_t(double(size) * 0.0005);
    const std::size_t w = scaled > 20 ? scaled : 20;
    double h = 0;
    std::ptrdiff_t k = -1;
    // The first largest entry of a window [s, s + w), wanted whenever the previous one has left it, from
    // blocks of w entries aligned at 0: the window is the end of s's block from s on and the start of the
    // next block up to s + w − 1. The first largest of each end comes from one backward pass over the
    // block, made the first time the block needs it; the first largest of the growing start is carried
    // from step to step. Each entry is read a bounded number of times whatever the envelope's shape (a
    // falling one needs a new window maximum at every step), with selects in place of the branches of a
    // monotonic queue, which guessed wrong for about every entry of a noisy envelope. The earlier of equal
    // values wins everywhere: the end's entries come before the start's.
    std::vector<uint32_t> tail(w); // tail[j]: the first largest of [b + j, b + w), block b = tailBlock
    std::size_t tailBlock = size;  // none yet
    std::size_t headArg = 0;       // the first largest of [b + w, s + w − 1], for s not at a block start
    double headValue = 0;
    std::size_t r = 0, b = 0; // s = b + r, 0 <= r < w
    for (std::size_t s = 0; s + w < size; ++s) {
        if (s != 0 && ++r == w) {
            r = 0;
            b += w;
        }
        const double v = e[s + w - 1].value;
        const bool longer = r == 1 || (r > 1 && v > headValue);
        headArg = longer ? s + w - 1 : headArg;
        headValue = longer ? v : headValue;
        std::ptrdiff_t candidate = -1;
        double hc = 0;
        if (k < std::ptrdiff_t(s)) {
            if (tailBlock != b) {
                std::size_t best = b + w - 1;
                tail[w - 1] = uint32_t(best);
                for (std::size_t j = w - 1; j-- > 0;) {
                    best = e[b + j].value >= e[best].value ? b + j : best;
                    tail[j] = uint32_t(best);
                }
                tailBlock = b;
            }
            const std::size_t end = tail[r];
            candidate = std::ptrdiff_t(r != 0 && headValue > e[end].value ? headArg : end);
            hc = e[std::size_t(candidate)].value;
        } else if (e[s + w].value > h) {
            candidate = std::ptrdiff_t(s + w);
            hc = e[s + w].value;
        }
        if (candidate < 0)
            continue;
        const double pos = e[std::size_t(candidate)].position;
        if (out.empty()) {
            if (candidate != 0)
                out.push_back({e[0].position, hc});
            out.push_back({pos, hc});
        } else if (out.back().position != pos) {
            out.push_back({pos, hc});
        }
        k = candidate;
        h = hc;
    }
    out.push_back({e[size - 1].position, h});
    if (curFs > 8000 && out.size() < 875) {
        out.clear();
        return false;
    }
    return true;
}

float median(const Envelope &w)
{
    if (w.empty())
        return 0;
    std::vector<float> values(w.size());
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
