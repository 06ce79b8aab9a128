#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <span>
#include <utility>

#include "acoustics/KvlIirFilter.h"
#include "kvlqtacoustics_export.h"

// Numeric kernels of the wave statistics and sound exposure: plain functions over spans of raw counts, used
// by KvlWaveStreamProcessor once per statistics interval and per channel. Levels are in dB; a quantity at or
// below the floor 1e-10 gives the level 0, so no level is ever −inf. Exposures are counts² × seconds.
namespace KvlWaveStats {

constexpr double kLevelFloor = 1e-10;

// Min, max, mean and mean square of one pass over a block (see energy()).
struct Moments
{
    double min = 0;
    double max = 0;
    double mean = 0;       // Σ(x/n)
    double meanSquare = 0; // Σ(x/n)²
};

// One pass over the block: min and max (starting from the largest and the lowest finite double), mean and
// mean square; returns the unbiased variance (n²·meanSquare − mean²·n) / (n − 1), n² formed in double (a
// 32-bit product wraps from n = 65536). Fewer than two samples have no variance: 0.
KVLQTACOUSTICS_EXPORT double energy(std::span<const float> block, Moments &moments);

// energy() a sample at a time, for a caller whose own pass over the block takes it along: the same
// operations in the same order, so the same values, where a pass of its own would read the block again.
class EnergyScan
{
public:
    explicit EnergyScan(std::size_t n)
        : m_n(n)
        , m_k(n ? 1.0 / double(n) : 0.0)
    {}
    void take(float sample)
    {
        const double x = sample;
        m_min = std::min(m_min, x);
        m_max = std::max(m_max, x);
        const double scaled = x * m_k;
        m_mean += scaled;
        m_meanSquare += scaled * scaled;
    }
    // What energy() returns once the n samples were taken; moments as energy() gives them.
    double finish(Moments &moments) const
    {
        moments = {m_min, m_max, m_mean, m_meanSquare};
        if (m_n < 2)
            return 0;
        const double nd = double(m_n);
        return (nd * nd * m_meanSquare - m_mean * m_mean * nd) / double(uint32_t(m_n - 1));
    }

private:
    std::size_t m_n;
    double m_k;
    double m_min = std::numeric_limits<double>::max();
    double m_max = std::numeric_limits<double>::lowest();
    double m_mean = 0, m_meanSquare = 0;
};

// 20·log10(√x) + offset when √x > floor, else 0.
KVLQTACOUSTICS_EXPORT double calcRMS(double x, double floor, double offset);
// 20·log10(x / 2^bits): the level of x counts of a bits-deep sample.
KVLQTACOUSTICS_EXPORT double calcScaleRMS(int bits, double x);
// 20·log10(amplitude) + offset above the floor, else 0 (also for NaN).
KVLQTACOUSTICS_EXPORT double amplitudeDb(double amplitude, double offset);

// Mirrored pre-roll ahead of the weighting filter: trunc(n × (1.15 − 1)), the factor as the double
// 0.1499999999999999…, so 20 samples give 2, not 3.
KVLQTACOUSTICS_EXPORT uint32_t preRollLength(uint32_t n);
// Samples of a block of n and its pre-roll: trunc(n × 1.15); never below n + preRollLength(n).
KVLQTACOUSTICS_EXPORT uint32_t weightingBufferLength(uint32_t n);

// Subtracts the block's mean, summed in extended precision.
KVLQTACOUSTICS_EXPORT void removeMean(std::span<float> block);

// Weights source into target (both n samples; they may be the same) through the filter, whose state carries
// on from block to block. A filter without history yet (just designed or reset) first gets the block's
// samples p … 1 mirrored ahead of it (p = preRollLength(n)), so that it starts settled; later blocks follow
// the one before, and a mirror there would put a turn of the signal into the start of every block (a
// steady 1 kHz tone through the 20 Hz high-pass read 1.5 dB above its own peak). False, nothing done, when
// target is shorter than the block or the block no longer than its pre-roll.
KVLQTACOUSTICS_EXPORT bool weight(KvlIirFilter &filter, std::span<const float> source,
                                  std::span<float> target);
// The same, handing each weighted sample of the block (not of the pre-roll), as written to target, to
// each(value) in order.
template<typename Each>
bool weight(KvlIirFilter &filter, std::span<const float> source, std::span<float> target, Each &&each);

// The same for a block that the next one overlaps, the next block starting at sample next of this one
// (next <= n): the filter is left in its state at that sample, so that the next block follows on from its
// own first sample, not from this block's end, which lies further on. False, nothing done, also when next
// lies beyond the block.
template<typename Each>
bool weightOverlapping(KvlIirFilter &filter, std::span<const float> source, std::span<float> target,
                       std::size_t next, Each &&each)
{
    const auto n = uint32_t(source.size());
    const uint32_t p = preRollLength(n);
    if (target.size() < n || (p > 0 && n <= p) || next > n)
        return false;
    // The pre-roll first, read backwards from sample p where it lies (before target, which may be source,
    // is written), then the block straight from source to target: the filter keeps its state between the
    // runs, so this is the one run over pre-roll and block, with neither copied.
    if (!filter.hasHistory())
        filter.runBackwards(source.data() + p, p);
    filter.process(source.data(), target.data(), next, each);
    if (next == n)
        return true;
    const KvlIirFilter atNext = filter;
    filter.process(source.data() + next, target.data() + next, n - next, each);
    filter = atNext;
    return true;
}

template<typename Each>
bool weight(KvlIirFilter &filter, std::span<const float> source, std::span<float> target, Each &&each)
{
    return weightOverlapping(filter, source, target, source.size(), std::forward<Each>(each));
}

// Statistics intervals in the sound-exposure window: trunc(timeWindow s / (0.1 × timeInterval tenths)),
// computed on whole tenths so that binary rounding cannot lose an interval (120 s at 0.3 s is 400, not 399).
// 0 for an interval that is not positive.
KVLQTACOUSTICS_EXPORT int64_t windowIntervals(int32_t timeWindowS, int32_t timeIntervalTenths);

// The running exposure sum over the sound-exposure window, kept incrementally: add the new interval, take off
// those leaving the window. The window keeps the newest M interval exposures (M = windowIntervals), in this
// queue and in the job's shared queue alike, so a restart that copies the shared queue continues the same
// sum; the level reported with an interval is the sum before it plus the interval itself.
struct KVLQTACOUSTICS_EXPORT SelWindow
{
    double cumSEL = 0;
    std::deque<double> queue;

    // Level (o + 10·log10 of the sum before this interval plus it) of an interval of exposure L, then the
    // window update. A window of 0 or less accumulates for ever; M ≤ 1 keeps nothing (level = the interval's
    // own). shared, when given, keeps the newest M exposures too.
    double add(double exposure, double offsetDb, int32_t timeWindowS, int32_t timeIntervalTenths,
               std::deque<double> *shared);
};

} // namespace KvlWaveStats
