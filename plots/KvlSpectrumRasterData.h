#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <Qt>

#include "hyiface/device/KvlDevice.h"
#include "kvlplots_export.h"

// Values in blocks of fixed size: growing never moves a stored value, and an index is one shift and one
// mask away from its value. Plain container; any thread, no locks.
template<typename T>
class KvlSegmentedArray
{
public:
    static constexpr unsigned kBlockShift = 16;
    static constexpr std::size_t kBlockSize = std::size_t(1) << kBlockShift;

    std::size_t size() const { return m_size; }
    T operator[](std::size_t i) const { return m_blocks[i >> kBlockShift][i & (kBlockSize - 1)]; }
    T &operator[](std::size_t i) { return m_blocks[i >> kBlockShift][i & (kBlockSize - 1)]; }
    // Grows with zeros or shrinks (releasing the blocks no longer needed); values below the new size stay
    // where they are.
    void resize(std::size_t size)
    {
        const std::size_t blocks = (size + kBlockSize - 1) >> kBlockShift;
        if (size > m_size && m_size < m_blocks.size() * kBlockSize) {
            // The last block may hold stale values past the old size: they come back as zeros.
            const std::size_t end = std::min(size, m_blocks.size() * kBlockSize);
            for (std::size_t i = m_size; i < end; ++i)
                (*this)[i] = T();
        }
        while (m_blocks.size() < blocks)
            m_blocks.emplace_back(new T[kBlockSize]());
        m_blocks.resize(blocks);
        m_size = size;
    }

private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
    std::size_t m_size = 0;
};

// Levels as the spectrogram reads them back: whole decibels in 16 bits.
using KvlSegmentedLevels = KvlSegmentedArray<int16_t>;

// The records of a spectrogram: a ring of spectra (one row of bin levels per record, stored as whole
// decibels in 16 bits, the precision they are read back at) that grows in steps of 720 records up to its
// cap and then overwrites its oldest record, a pause buffer of the same layout that exists only while the
// display is paused and hands its records to the ring in order on resume, and a noise-filter flag per
// record.
//
// The history covers two hours at the record interval within a fixed budget of memory. When two hours of
// rows fit the budget, the ring holds them all, exactly. Otherwise the split follows the time scale the
// plot shows and its width in pixels. When the shown scale fits, the ring holds it exactly (at least half
// the budget), and each record the ring overwrites is merged into a second ring of history rows, each the
// per-bin maximum of a fixed number of neighbouring records (a power of two, as small as the rest of the
// budget allows), so that a peak stays visible however far back it lies. When the shown scale does not
// fit, no history row merges more records than one pixel column of that scale covers and the ring holds
// as many of the newest records exactly as the rest of the budget allows; where even that exceeds the
// budget, half of it holds the newest records exactly and the rest is merged as above. A change of scale or
// width that changes this plan moves what is held into the new layout: levels already merged stay merged
// (merged again where the new rows are coarser), and a record the new ring holds takes its history row's
// levels. Reading adds the level offset of the device's scale and gives NaN outside the held records and
// bins.
//
// Time coordinates are seconds before the newest record (0 at the newest), bin coordinates are bin numbers:
// bin k covers k .. k + 1. Records are numbered from 0 since the last clear; a merged history row answers
// for every record it holds. GUI thread only (the plot colours its image from it on the GUI thread, so
// nothing changes it meanwhile).
class KVLPLOTS_EXPORT KvlSpectrumRasterData
{
public:
    struct Interval
    {
        double minValue = 0.0;
        double maxValue = 0.0;
    };

    // Bytes of levels one spectrogram's history may take (ring and merged history together): 16 devices of
    // 16384-point spectra stay well within 2 GB in all; at that length a scale of up to 27 minutes is held
    // exactly, and longer scales at pixel resolution on plots up to about 1300 pixels wide.
    static constexpr uint64_t kDefaultHistoryBudget = uint64_t(80) << 20;

    // span in seconds (at most 7200), seconds per record (1.0 when below 0.01), bins per record.
    KvlSpectrumRasterData(unsigned int spanSeconds, double timeDelta, unsigned int numBins);

    // Level in dB at x seconds before the newest record and bin coordinate y; NaN outside the held
    // records or bins. Stored levels are whole dB (truncated towards zero) before the offset is added.
    double value(double x, double y) const;
    // Ring position of the exactly held record shown at x seconds before the newest one, or -1 for none.
    int64_t recordAt(double x) const;
    // Number (counted from 0 since the last clear) of the record shown at x, exactly held or merged, or -1
    // for none; and the ring position of an exactly held record's number.
    int64_t recordNumberAt(double x) const;
    // The same for a time t on the records' own time line, which does not move as records come: record n
    // covers t = n * timeDelta .. (n + 1) * timeDelta.
    int64_t recordNumberAtTime(double t) const;
    uint64_t positionOf(uint64_t number) const { return m_numRecs > m_maxRecs ? number % m_maxRecs : number; }
    // Whether a record number is held exactly in the ring (else it is merged or gone).
    bool isExact(uint64_t number) const
    {
        return number < m_numRecs && number >= m_numRecs - std::min<uint64_t>(m_maxRecs, m_numRecs);
    }
    // The oldest record number still held (exactly or merged); numRecs() when nothing is.
    uint64_t oldestHeld() const;
    // Whether the merged history row of a record number holds all its records (it changes no more).
    bool isMergeComplete(uint64_t number) const
    {
        const uint64_t merged = m_numRecs - std::min<uint64_t>(m_maxRecs, m_numRecs);
        return (number / m_mergeFactor + 1) * m_mergeFactor <= merged;
    }
    // The stored level (without the offset) of a held record number and bin, and the level as value()
    // reads it (no range checks).
    int16_t storedOf(uint64_t number, unsigned bin) const
    {
        return isExact(number) ? m_values[positionOf(number) * m_numBins + bin]
                               : m_merged[mergedRow(number) + bin];
    }
    double levelOf(uint64_t number, unsigned bin) const { return readLevel(storedOf(number, bin)); }
    // The noise-filter flag of a held record number.
    bool filteredOf(uint64_t number) const;
    // Changes when the records are cleared or their layout changes: numbers then name other records.
    uint64_t generation() const { return m_generation; }
    // Bin shown at bin coordinate y, or -1 outside the bins.
    int binAt(double y) const;
    // The level of a ring position and bin as value() reads it (no range checks).
    double levelAt(uint64_t position, unsigned bin) const
    {
        return readLevel(m_values[position * m_numBins + bin]);
    }
    // A level as it is stored: whole dB towards zero in 16 bits; a level beyond any integer (or NaN from a
    // damaged computation) is stored as 0 rather than as whatever an out-of-range conversion gives.
    static int16_t storedLevel(double level)
    {
        const float single = float(level);
        return int16_t(std::abs(single) < 2.0e9f ? int32_t(single) : 0);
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
    // Moves the paused records into the ring in arrival order (the newest ring's worth survive exactly, the
    // older ones are merged as empty records) and releases the pause buffer.
    void addBuffData();
    // Empties the ring, the merged history and the pause buffer and returns to the capacity of the span.
    void clearPlotData();
    void dataValuesIncrease();
    // Bytes of levels the history may take; clears the records.
    void setHistoryBudget(uint64_t bytes);
    uint64_t historyBudget() const { return m_budget; }

    // Width in pixels of the data area that shows the span (0 when not known yet): with the span, the
    // coarsest merging the shown records may take.
    void setPlotWidth(int pixels);
    int plotWidth() const { return m_plotWidth; }

    void setRecsPerPixel(double recsPerPixel) { m_recsPerPixel = recsPerPixel; }
    double recsPerPixel() const { return m_recsPerPixel; }
    double binsPerPixel() const { return m_binsPerPixel; }
    unsigned int numBins() const { return m_numBins; }
    uint64_t numRecs() const { return m_numRecs; }
    uint64_t bufRecs() const { return m_bufRecs; }
    unsigned int maxRecs() const { return m_maxRecs; }
    // Records of the two hours of history, and the most of them the ring holds exactly.
    unsigned int maxTotalRecs() const { return m_maxTotalRecs; }
    unsigned int ringCap() const { return m_ringCap; }
    // Records per merged history row (1 when nothing is merged) and the rows of merged history.
    unsigned int mergeFactor() const { return m_mergeFactor; }
    unsigned int mergedRows() const { return m_mergedRows; }
    unsigned int spanSeconds() const { return m_spanSeconds; }
    double timeDelta() const { return m_timeDelta; }
    uint64_t valuesSize() const { return m_valuesSize; }
    const KvlSegmentedLevels &valueMatrix() const { return m_values; }
    const std::vector<uint8_t> &filtered() const { return m_filteredFlags; }
    // Levels held in all buffers (ring, merged history, pause buffer).
    uint64_t levelsHeld() const { return m_values.size() + m_merged.size() + m_bufValues.size(); }

private:
    double readLevel(int16_t stored) const { return double(float(stored) + m_levelOffset); }
    // Ring or pause-buffer position of the count-th record, the buffer grown so that its row fits; a ring
    // record about to be overwritten is merged into the history first.
    uint64_t slot(uint64_t count, bool toBuffer);
    // Merges the record at a ring position (record number `number`) into its history row.
    void mergeRecord(uint64_t number, uint64_t position);
    uint64_t mergedRow(uint64_t number) const
    {
        return ((number / m_mergeFactor) % m_mergedRows) * uint64_t(m_numBins);
    }
    struct Plan
    {
        unsigned int ringCap = 0;
        unsigned int mergeFactor = 1;
        unsigned int mergedRows = 0;
        bool operator==(const Plan &) const = default;
    };
    // The split of the budget for the span and width.
    Plan plan() const;
    void computeTotalRecs();
    // Takes the plan for the span and width; held records move into its layout. While paused the pause
    // buffer's positions follow the ring's capacity: the move waits for the resume.
    void replan();
    template<typename Row>
    void mergeLevels(uint64_t number, Row row, uint8_t flag);
    // Capacity and buffers for the span's records.
    void sizeForSpan();

    unsigned int m_maxSeconds = 7200;
    unsigned int m_maxTotalRecs = 0;
    KvlSegmentedLevels m_values;
    KvlSegmentedLevels m_bufValues;
    KvlSegmentedLevels m_merged;
    std::vector<uint8_t> m_filteredFlags;
    std::vector<uint8_t> m_bufFilteredFlags;
    std::vector<uint8_t> m_mergedFlags;
    unsigned int m_numBins;
    uint64_t m_numRecs = 0;
    uint64_t m_bufRecs = 0;
    unsigned int m_maxRecs = 0;
    unsigned int m_ringCap = 0;
    unsigned int m_mergeFactor = 1;
    unsigned int m_mergedRows = 0;
    uint64_t m_budget = kDefaultHistoryBudget;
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
    int m_plotWidth = 0;
    // Records below this number were not kept by a change of layout.
    uint64_t m_firstHeld = 0;
    bool m_replanDue = false;
};
