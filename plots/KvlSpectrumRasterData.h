#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <Qt>

#include "hyiface/device/KvlDevice.h"
#include "kvlplots_export.h"

// Levels as 32-bit floats in blocks of fixed size: growing never moves a stored level, and an index is
// one shift and one mask away from its level. Plain container; any thread, no locks.
class KVLPLOTS_EXPORT KvlSegmentedFloats
{
public:
    static constexpr unsigned kBlockShift = 16;
    static constexpr std::size_t kBlockSize = std::size_t(1) << kBlockShift;

    std::size_t size() const { return m_size; }
    float operator[](std::size_t i) const { return m_blocks[i >> kBlockShift][i & (kBlockSize - 1)]; }
    float &operator[](std::size_t i) { return m_blocks[i >> kBlockShift][i & (kBlockSize - 1)]; }
    // Grows with zeros or shrinks; levels below the new size stay where they are.
    void resize(std::size_t size);

private:
    std::vector<std::unique_ptr<float[]>> m_blocks;
    std::size_t m_size = 0;
};

// The records of a spectrogram: a ring of spectra (one row of bin levels per record, stored exactly as the
// stream delivered them) that grows in steps of 720 records up to two hours of data at the record interval
// and then overwrites its oldest record, a pause buffer of the same layout that collects records while the
// display is paused and hands them to the ring in order on resume, and a noise-filter flag per record.
// Reading adds the level offset of the device's scale and gives NaN outside the held records and bins.
//
// Time coordinates are seconds before the newest record (0 at the newest), bin coordinates are bin numbers:
// bin k covers k .. k + 1. Memory is bounded by 7200 / time delta rows of bins in each of the two buffers.
// GUI thread only (the plot colours its image from it on the GUI thread, so nothing changes it meanwhile).
class KVLPLOTS_EXPORT KvlSpectrumRasterData
{
public:
    struct Interval
    {
        double minValue = 0.0;
        double maxValue = 0.0;
    };

    // span in seconds (at most 7200), seconds per record (1.0 when below 0.01), bins per record.
    KvlSpectrumRasterData(unsigned int spanSeconds, double timeDelta, unsigned int numBins);

    // Level in dB at x seconds before the newest record and bin coordinate y; NaN outside the held
    // records or bins. Stored levels are truncated to whole dB before the offset is added.
    double value(double x, double y) const;
    // Ring position of the record shown at x seconds before the newest one, or -1 for none.
    int64_t recordAt(double x) const;
    // Number (counted from 0 since the last clear) of the record shown at x, or -1 for none; and the
    // ring position of a held record's number.
    int64_t recordNumberAt(double x) const;
    uint64_t positionOf(uint64_t number) const { return m_numRecs > m_maxRecs ? number % m_maxRecs : number; }
    // Changes when the records are cleared or their layout changes: numbers then name other records.
    uint64_t generation() const { return m_generation; }
    // Bin shown at bin coordinate y, or -1 outside the bins.
    int binAt(double y) const;
    // The level of a ring position and bin as value() reads it (no range checks).
    double levelAt(uint64_t position, unsigned bin) const
    {
        const float stored = m_values[position * m_numBins + bin];
        // A level beyond any integer (or NaN from a damaged computation) reads as 0 rather than as
        // whatever an out-of-range conversion gives.
        const int32_t whole = std::abs(stored) < 2.0e9f ? int32_t(stored) : 0;
        return double(float(int16_t(whole)) + m_levelOffset);
    }

    void setInterval(Qt::Axis axis, const Interval &interval);
    Interval interval(Qt::Axis axis) const;
    // Noise-filtered levels are final (offset 0); else the scale's level offset.
    void setDeviceScale(const KvlDataScale &scale, bool filtered);
    float levelOffset() const { return m_levelOffset; }
    // Span and bins per vertical pixel; the time delta of the construction is kept. The capacity grows by
    // a step only while the ring (or pause buffer) is more than 95 % used.
    void setDataParams(unsigned int spanSeconds, double timeDelta, unsigned int numBins, double binsPerPixel);
    // Adds a record (levels given as doubles when not null, else as bytes 0..255) to the ring, or to the
    // pause buffer with toBuffer. Levels beyond the bin count are dropped; bins beyond the given levels keep
    // what the row held.
    void addSpectrumRecord(const unsigned char *bytes, unsigned int numBytes, const double *levels,
                           unsigned int numLevels, bool toBuffer, bool filtered);
    // Moves the paused records into the ring in arrival order (the newest ring's worth survive).
    void addBuffData();
    // Empties the ring and the pause buffer and returns to the capacity of the span.
    void clearPlotData();
    void dataValuesIncrease();

    void setRecsPerPixel(double recsPerPixel) { m_recsPerPixel = recsPerPixel; }
    double recsPerPixel() const { return m_recsPerPixel; }
    double binsPerPixel() const { return m_binsPerPixel; }
    unsigned int numBins() const { return m_numBins; }
    uint64_t numRecs() const { return m_numRecs; }
    uint64_t bufRecs() const { return m_bufRecs; }
    unsigned int maxRecs() const { return m_maxRecs; }
    unsigned int maxTotalRecs() const { return m_maxTotalRecs; }
    unsigned int spanSeconds() const { return m_spanSeconds; }
    double timeDelta() const { return m_timeDelta; }
    uint64_t valuesSize() const { return m_valuesSize; }
    const KvlSegmentedFloats &valueMatrix() const { return m_values; }
    const std::vector<uint8_t> &filtered() const { return m_filteredFlags; }

private:
    // Ring or pause-buffer position of the count-th record, the buffer grown so that its row fits.
    uint64_t slot(uint64_t count, bool toBuffer);
    void computeTotalRecs();
    // Capacity and buffers for the span's records.
    void sizeForSpan();

    unsigned int m_maxSeconds = 7200;
    unsigned int m_maxTotalRecs = 0;
    KvlSegmentedFloats m_values;
    KvlSegmentedFloats m_bufValues;
    std::vector<uint8_t> m_filteredFlags;
    std::vector<uint8_t> m_bufFilteredFlags;
    unsigned int m_numBins;
    uint64_t m_numRecs = 0;
    uint64_t m_bufRecs = 0;
    unsigned int m_maxRecs = 0;
    uint64_t m_valuesSize = 0;
    unsigned int m_growStep = 720;
    double m_timeDelta;
    double m_freqWidth = 1.0;
    float m_levelOffset = 48.0f;
    double m_recsPerPixel = 1.0;
    double m_binsPerPixel = 1.0;
    unsigned int m_spanSeconds;
    Interval m_x;
    Interval m_y;
    Interval m_z;
    uint64_t m_generation = 0;
};
