#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kvlqtacoustics_export.h"

// Numeric kernels of the impulse path and its third-octave levels: plain functions over spans, used by
// KvlWaveStreamProcessor once per analysed block and per impulse.
namespace KvlImpulse {

// One envelope entry: a sample index within the block and a non-negative amplitude in scaled units.
struct Entry
{
    double position = 0;
    double value = 0;
};
using Envelope = std::vector<Entry>;

// Envelope of the scaled block x = double(samples) × scale about its mean m: above 1999 S/s one entry per
// group of four samples (the group's largest signed value of x, not magnitude), from 1000 to 1999 S/s per
// pair, below 1000 S/s per sample; a last partial group gives one more entry for the block's last sample.
// The scaled block is never made: as rounding keeps the order of products by one factor, the largest of x in
// a group is the largest sample's (the smallest's for a negative scale) times the scale.
KVLQTACOUSTICS_EXPORT Envelope envelope(std::span<const float> samples, double scale, double mean,
                                        uint32_t curFs);
// The same into `out`, whose storage a caller keeps from block to block (an envelope of a 1.5-s block at
// 512000 S/s is 3 MB, which made afresh costs its page faults every time).
KVLQTACOUSTICS_EXPORT void envelopeInto(std::span<const float> samples, double scale, double mean,
                                        uint32_t curFs, Envelope &out);

// Samples per envelope entry at curFs as envelopeInto groups them: 4 above 1999 S/s, 2 from 1000 S/s, 0
// (one entry per sample, no groups) below.
KVLQTACOUSTICS_EXPORT std::size_t envelopeGroup(uint32_t curFs);

// What the impulse analysis needs of its block, gathered in the pass that makes the block (the weighting
// filter's or the copy's) instead of two more passes over it: the sum of the scaled samples, added in
// sample order as a pass of its own would, and each whole group's largest sample (smallest for a negative
// scale), as envelopeInto picks them. tops must hold n / group values for a block of n samples.
struct BlockScan
{
    BlockScan(double scale, std::size_t group, float *tops)
        : scale(scale)
        , group(group)
        , falling(scale < 0)
        , tops(tops)
    {}
    void take(float y)
    {
        sum += double(y) * scale;
        if (group == 0)
            return;
        top = inGroup == 0 ? y : falling ? std::min(top, y) : std::max(top, y);
        if (++inGroup == group) {
            *tops++ = top;
            inGroup = 0;
        }
    }
    double scale;
    std::size_t group;
    bool falling;
    float *tops;
    double sum = 0;
    float top = 0;
    std::size_t inGroup = 0;
};

// envelopeInto from a BlockScan's tops of the same samples: the same entries, without reading the samples
// again (only the last one, for a partial group at the end).
KVLQTACOUSTICS_EXPORT void envelopeFromTops(std::span<const float> samples, std::span<const float> tops,
                                            double scale, double mean, uint32_t curFs, Envelope &out);

// Where the entries of envelopeInto's envelope of n samples at curFs lie: entry i at sample i × group, a
// last partial group's entry at the block's last sample; below 1000 S/s one entry per sample, at most curFs.
struct KVLQTACOUSTICS_EXPORT Layout
{
    Layout(std::size_t samples, uint32_t curFs);
    double position(std::size_t i) const
    {
        return group == 0 ? double(i) : i < whole ? double(i * group) : double(samples - 1);
    }
    std::size_t samples;
    std::size_t group;
    std::size_t whole;   // entries of whole groups
    std::size_t entries; // all entries
};

// The values alone of envelopeFromTops' entries (of envelopeInto's where no tops are given), in entry order:
// what the reduction, the median and the detection read, without the positions, which the layout gives.
KVLQTACOUSTICS_EXPORT void envelopeValues(std::span<const float> samples, std::span<const float> tops,
                                          double scale, double mean, uint32_t curFs,
                                          std::vector<double> &values);

// Peak-hold reduction of an envelope of more than 2000 entries (window max(20, trunc(|E| × 0.0005)));
// shorter envelopes are copied. Above 8000 S/s a reduction left with fewer than 875 entries gives way to the
// full envelope.
KVLQTACOUSTICS_EXPORT Envelope reduce(const Envelope &e, uint32_t curFs);
// The same into `out`; false (out then empty) where the result is the envelope itself, which is then not
// copied.
KVLQTACOUSTICS_EXPORT bool reduceInto(const Envelope &e, uint32_t curFs, Envelope &out);

// reduceInto of the envelope whose values and layout are given: the same entries, out of the values alone.
KVLQTACOUSTICS_EXPORT bool reduceValues(std::span<const double> values, const Layout &layout, uint32_t curFs,
                                        Envelope &out);

// The value at index trunc(|W| × 0.5) of the values sorted ascending (as floats); 0 for an empty envelope.
KVLQTACOUSTICS_EXPORT float median(const Envelope &w);
// The same, with the storage of its work kept by the caller.
KVLQTACOUSTICS_EXPORT float median(const Envelope &w, std::vector<float> &work);

// The index k with W[k − 1].position ≤ d ≤ W[k].position; |W| − 1 when d lies beyond the last position,
// 0 when before the first or for an empty envelope.
KVLQTACOUSTICS_EXPORT std::size_t splitIndex(const Envelope &w, double d);

// First sample of the third-octave window of n samples for the impulse [start, end) of a block of blockLen
// samples: the impulse's start when the impulse and the padding after it fit the block, else the start that
// ends the window at the block's last sample. −1 when the window cannot lie inside the block (n > blockLen).
KVLQTACOUSTICS_EXPORT int64_t octaveWindowStart(uint32_t start, uint32_t end, uint32_t blockLen, int32_t n);

// Third-octave band levels of one FFT spectrum of n points at curFs: per centre frequency (ascending), the
// bins from trunc(k(f / 2^(1/6))) up to min(trunc(k(f × 2^(1/6))), n / 2) (k(f) = f·n / curFs), each bin
// whose power exceeds floor adding |X|·10^(c/20); the sum divided by the square root of the band's width
// in bins, kept as 20·log10 when above 1. The loop stops at the first band whose lower edge lies above n / 2.
// spectrum holds interleaved real and imaginary parts of bins 0 … n/2 at least (a real signal's whole
// spectrum; the bins above mirror them).
struct Bands
{
    std::vector<float> levels; // dB
    std::vector<float> freqs;  // Hz
};
KVLQTACOUSTICS_EXPORT Bands thirdOctaveLevels(std::span<const float> spectrum, int32_t n, uint32_t curFs,
                                              const std::vector<float> &centres, double c, double floor);

} // namespace KvlImpulse
