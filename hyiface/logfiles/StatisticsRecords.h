#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "hyiface_export.h"

// Statistics records made by the wave stream processor of the acoustics library and copied into the
// spectrum/event log records of this library. They live here so that both libraries can use them
// without a dependency cycle. Plain values held by std::shared_ptr once emitted; no virtual functions.

// Level statistics of one update of one channel (48 bytes, copied whole).
struct HYIFACE_EXPORT SWavStatistics
{
    int64_t timeStamp = 0;       // seconds since 1970-01-01 UTC (event key of the source payload)
    uint32_t sampleRate = 0;     // Hz
    uint32_t headerRate = 32000; // Hz, current at the stream header that created the record
    uint32_t numSamples = 0;     // samples of the channel in the update
    float peakDb = 0;            // "Peak (dB)"
    float pkPkDb = 0;            // "PkPk (dB)"
    float selCumDb = 0;          // "SELcum (dB)"
    float meanDb = 0;            // level of the mean (DC) value, dB
    float splRmsDb = 0;          // "SPLrms (dB)"
    float maxDev = std::numeric_limits<float>::lowest(); // largest sample minus the mean
    float minDev = std::numeric_limits<float>::max();    // smallest sample minus the mean
};

// Impulses found in one analysed second of one channel, with a 500-point level trace of that second.
// Copies never share a trace array; at most numPoints values (clamped to 0..500) are copied.
struct HYIFACE_EXPORT SImpulseStatistics
{
    static constexpr int kTracePoints = 500;

    // One impulse.
    struct SIMP
    {
        double peak = 0;               // pressure units
        double peakDb = 0;             // "Peak (dB)"
        double splRmsDb = 0;           // "SPLrms (dB)"
        double selDb = 0;              // "SEL (dB)"
        double selCumDb = 0;           // "SELcum (dB)"
        uint32_t startSample = 0;      // first sample, index in the analysed block
        uint32_t endSample = 0;        // one past the last sample
        uint32_t start90 = 0;          // first sample of the 90 % energy part
        uint32_t end90 = 0;            // last sample of the 90 % energy part
        uint32_t number = 0;           // running impulse number, "Impulse #"
        std::vector<float> bandLevels; // third-octave band levels, dB
        std::vector<float> bandFreqs;  // centre frequency of each band level, Hz
    };

    uint32_t timeStamp = 0; // seconds since 1970-01-01 UTC of the analysed second
    int32_t numPoints = 0;  // valid values in each trace
    uint64_t seqNum = 0;    // sample sequence number of the first sample of the second
    double ambient = 0;
    double detectThresh = 0;
    double resetThresh = 0;
    double ambientDb = 0;
    double detectThreshDb = 0;
    double resetThreshDb = 0;
    double windowSelDb = 0;
    double maxLevelDb = 0;
    std::shared_ptr<float[]> levelTrace;    // dB
    std::shared_ptr<float[]> pressureTrace; // pressure units
    std::shared_ptr<float[]> positionTrace; // sample index of each maximum
    bool padded = false;                    // analysed from zero-filled samples after a gap
    std::vector<SIMP> impulses;

    SImpulseStatistics();
    SImpulseStatistics(const SImpulseStatistics &other);
    SImpulseStatistics &operator=(const SImpulseStatistics &other);
    ~SImpulseStatistics();

    // numPoints limited to what a trace holds.
    int tracePoints() const;
};

// Third-octave levels of one impulse.
struct HYIFACE_EXPORT SImpulseOctStatistics
{
    std::vector<float> bandLevels; // dB
    std::vector<float> bandFreqs;  // Hz
};

// Clicks found in one block of a click stream, with per-sub-block traces of 1000 values.
// Copies never share a trace array; at most numPoints values (clamped to 0..1000) are copied.
struct HYIFACE_EXPORT SClickStatistics
{
    static constexpr int kTracePoints = 1000;

    // One click.
    struct SClick
    {
        double snr = 0;         // "Signal-to-noise Ratio (click)"
        double amplitudeDb = 0; // "Amplitude (dB)"
        int64_t timeStamp = 0;  // seconds since 1970-01-01 UTC
        double msec = 0;        // milliseconds within that second
        double interval = 0;    // ms since the previous click, "Inter-click Interval (ms)"
        double absTime = 0;     // ms since 1970-01-01 UTC
    };

    std::shared_ptr<double[]> timeTrace; // seconds within the block of each sub-block's maximum
    std::shared_ptr<double[]> snrTrace;  // signal-to-noise ratio per sub-block, or 0
    int32_t numPoints = kTracePoints;
    std::vector<SClick> clicks;
    uint64_t clickCount = 0; // running total, this block included
    double meanInterval = 0; // ms

    SClickStatistics();
    SClickStatistics(const SClickStatistics &other);
    SClickStatistics &operator=(const SClickStatistics &other);
    ~SClickStatistics();

    int tracePoints() const;
};
