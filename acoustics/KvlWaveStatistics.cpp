/*
 * Computes block statistics and dB levels from raw samples and keeps a sliding sum of sound
 * exposure. The helpers hold no state of their own; what carries over between calls lies in the
 * caller's filter and SelWindow. Intervals must reach a SelWindow in time order, since its front
 * entry leaves first.
 */
#include "acoustics/KvlWaveStatistics.h"

#include <cmath>
#include <limits>

#include "acoustics/KvlIirFilter.h"

namespace KvlWaveStats {

double energy(std::span<const float> block, Moments &moments)
{
    EnergyScan scan(block.size());
    for (const float sample : block)
        scan.take(sample);
    return scan.finish(moments);
}

double calcRMS(double x, double floor, double offset)
{
    const double rms = std::sqrt(x);
    // A negative x makes rms NaN, which fails this test and gives 0.
    return rms > floor ? 20 * std::log10(rms) + offset : 0;
}

double calcScaleRMS(int bits, double x)
{
    return 20 * std::log10(x / std::pow(2.0, bits));
}

double amplitudeDb(double amplitude, double offset)
{
    return amplitude > kLevelFloor ? 20 * std::log10(amplitude) + offset : 0;
}

uint32_t preRollLength(uint32_t n)
{
    return uint32_t(double(n) * (1.15 - 1));
}

uint32_t weightingBufferLength(uint32_t n)
{
    return uint32_t(double(n) * 1.15);
}

void removeMean(std::span<float> block)
{
    if (block.empty())
        return;
    long double sum = 0;
    for (const float x : block)
        sum += x;
    const long double mean = sum / (long double)block.size();
    for (float &x : block)
        x = float(x - mean);
}

bool weight(KvlIirFilter &filter, std::span<const float> source, std::span<float> target)
{
    return weight(filter, source, target, [](float) {});
}

int64_t windowIntervals(int32_t timeWindowS, int32_t timeIntervalTenths)
{
    if (timeIntervalTenths <= 0)
        return 0;
    // Widened before the multiplication, so a long window cannot overflow 32 bits; 1 s at 3 tenths
    // gives 10 / 3 = 3.
    return int64_t(timeWindowS) * 10 / timeIntervalTenths;
}

double SelWindow::add(double exposure, double offsetDb, int32_t timeWindowS, int32_t timeIntervalTenths,
                      std::deque<double> *shared)
{
    const bool haveSum = cumSEL > kLevelFloor;
    const double sum = haveSum ? cumSEL + exposure : exposure;
    const double level = (haveSum || exposure > kLevelFloor) ? offsetDb + 10 * std::log10(sum) : 0;

    // A negative or NaN exposure is stored as 0 and still takes its place in the window.
    const double kept = exposure > 0 ? exposure : 0;
    if (timeWindowS <= 0) {
        cumSEL += kept;
        return level;
    }
    const int64_t m = windowIntervals(timeWindowS, timeIntervalTenths);
    if (m > 1) {
        cumSEL += kept;
        queue.push_back(kept);
        if (shared)
            shared->push_back(kept);
    } else {
        cumSEL = 0;
    }
    const auto limit = std::size_t(std::max<int64_t>(m, 0));
    if (shared)
        while (shared->size() > limit)
            shared->pop_front();
    // With M = 2 and exposures 4, 6, 10, the third call reports on 20, then drops 4 and leaves 16.
    while (queue.size() > limit) {
        // For M ≤ 1 the sum is already 0, so entries left from a longer window are just discarded.
        if (m > 1 && cumSEL > queue.front())
            cumSEL -= queue.front();
        queue.pop_front();
    }
    return level;
}

} // namespace KvlWaveStats
