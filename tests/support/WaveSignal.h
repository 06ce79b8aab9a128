#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

// Synthetic waveforms in integer counts for the processors' tests: a noise floor, tone bursts of set start,
// length and amplitude, and dips to silence. Deterministic: the same call gives the same samples.
namespace WaveSignal {

// Uniform noise in [−amplitude, amplitude] counts.
inline std::vector<int32_t> noise(std::size_t count, int32_t amplitude, uint32_t seed = 12345)
{
    std::vector<int32_t> v(count);
    uint32_t state = seed;
    for (auto &x : v) {
        state = state * 1664525u + 1013904223u;
        x = amplitude ? int32_t(int64_t(state >> 8) % (2 * int64_t(amplitude) + 1)) - amplitude : 0;
    }
    return v;
}

// Adds a sine of frequency hz and the given amplitude over samples [start, start + length).
inline void addBurst(std::vector<int32_t> &v, std::size_t start, std::size_t length, double amplitude,
                     double hz, double rate)
{
    for (std::size_t i = start; i < start + length && i < v.size(); ++i)
        v[i] += int32_t(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i - start) / rate)));
}

// Silences samples [start, start + length).
inline void silence(std::vector<int32_t> &v, std::size_t start, std::size_t length)
{
    for (std::size_t i = start; i < start + length && i < v.size(); ++i)
        v[i] = 0;
}

} // namespace WaveSignal
