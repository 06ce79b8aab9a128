#include "plots/KvlSpectrumRasterData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

KvlSpectrumRasterData::KvlSpectrumRasterData(unsigned int spanSeconds, double timeDelta, unsigned int numBins)
    : m_numBins(numBins)
    , m_timeDelta(timeDelta < 0.01 ? 1.0 : timeDelta)
    , m_spanSeconds(std::min(spanSeconds, 7200u))
{
    computeTotalRecs();
    sizeForSpan();
    m_y = {0.0, double(m_numBins)};
    m_x = {0.0, 0.0};
    m_z = {0.0, 127.0};
}

void KvlSpectrumRasterData::sizeForSpan()
{
    // Levels and flags that stay are not cleared: no record counts them.
    m_maxRecs = unsigned(std::min({7200.0, std::ceil(m_spanSeconds / m_timeDelta), double(m_ringCap)}));
    m_valuesSize = uint64_t(m_maxRecs) * m_numBins;
    m_values.resize(m_valuesSize);
    m_filteredFlags.resize(m_maxRecs, 0);
}

KvlSpectrumRasterData::Plan KvlSpectrumRasterData::plan() const
{
    const uint64_t total = m_maxTotalRecs;
    const uint64_t rowBytes = uint64_t(m_numBins) * sizeof(int16_t);
    const uint64_t budgetRows = rowBytes != 0 ? m_budget / rowBytes : UINT64_MAX;
    if (total <= budgetRows)
        return {unsigned(total), 1, 0};
    // Rows for the records beyond a ring of `cap` at `factor` records a row, one more than they need: the
    // newest row is still filling.
    auto rowsBeyond = [total](uint64_t cap, uint64_t factor) {
        return (total - cap + factor - 1) / factor + 1;
    };
    const uint64_t rows = std::max<uint64_t>(budgetRows, 3);
    const uint64_t shown = std::min<uint64_t>(total, uint64_t(std::ceil(m_spanSeconds / m_timeDelta)));
    // The rest of the two hours beyond a ring of `cap` is merged into what is left, as few records to a row
    // as fit.
    auto coarser = [&](uint64_t cap) {
        uint64_t factor = 2;
        while (rowsBeyond(cap, factor) > rows - cap)
            factor *= 2;
        return Plan{unsigned(cap), unsigned(factor), unsigned(rowsBeyond(cap, factor))};
    };
    // The shown records fit exactly, with at least half the budget.
    if (shown + 2 <= rows)
        return coarser(std::min(std::max({uint64_t(1), shown, rows / 2}), rows - 2));
    // Merging up to the records one pixel column shows keeps the scale's far end at the resolution it is
    // drawn at; the ring takes what is left. Where even that does not fit, half the budget stays exact.
    const double perPixel = m_plotWidth > 0 ? double(shown) / m_plotWidth : 1.0;
    const uint64_t factor = std::max<uint64_t>(2, uint64_t(perPixel));
    if (1 + rowsBeyond(1, factor) > rows)
        return coarser(rows / 2);
    // The largest ring that fits: ring and rows together grow with the ring.
    uint64_t low = 1;
    uint64_t high = rows - 2;
    while (low < high) {
        const uint64_t mid = (low + high + 1) / 2;
        if (mid + rowsBeyond(mid, factor) <= rows)
            low = mid;
        else
            high = mid - 1;
    }
    return {unsigned(low), unsigned(factor), unsigned(rowsBeyond(low, factor))};
}

void KvlSpectrumRasterData::computeTotalRecs()
{
    m_maxTotalRecs = unsigned(std::ceil(m_maxSeconds / m_timeDelta));
    const Plan next = plan();
    m_ringCap = next.ringCap;
    m_mergeFactor = next.mergeFactor;
    m_mergedRows = next.mergedRows;
}

void KvlSpectrumRasterData::setPlotWidth(int pixels)
{
    if (pixels == m_plotWidth)
        return;
    m_plotWidth = std::max(0, pixels);
    replan();
}

template<typename Row>
void KvlSpectrumRasterData::mergeLevels(uint64_t number, Row row, uint8_t flag)
{
    const uint64_t size = uint64_t(m_mergedRows) * m_numBins;
    if (m_merged.size() < size) {
        m_merged.resize(size);
        m_mergedFlags.resize(m_mergedRows, 0);
    }
    const uint64_t to = mergedRow(number);
    // A row starts with its first record, or with the first one kept when the layout changed.
    const bool first = number % m_mergeFactor == 0 || number == m_firstHeld;
    for (unsigned b = 0; b < m_numBins; ++b) {
        const int16_t level = row(b);
        int16_t &merged = m_merged[to + b];
        merged = first ? level : std::max(merged, level);
    }
    // The row takes the flag of its newest record, as its levels take the offset of the newest scale.
    m_mergedFlags[(number / m_mergeFactor) % m_mergedRows] = flag;
}

void KvlSpectrumRasterData::replan()
{
    if (m_bufRecs != 0) {
        m_replanDue = true;
        return;
    }
    m_replanDue = false;
    const Plan next = plan();
    if (next == Plan{m_ringCap, m_mergeFactor, m_mergedRows})
        return;
    const uint64_t count = m_numRecs;
    const uint64_t oldest = oldestHeld();
    // The held records are read from the old layout while the new one is filled.
    KvlSpectrumRasterData old(std::move(*this));
    m_values = {};
    m_merged = {};
    m_bufValues = {};
    m_filteredFlags.clear();
    m_mergedFlags.clear();
    m_ringCap = next.ringCap;
    m_mergeFactor = next.mergeFactor;
    m_mergedRows = next.mergedRows;
    m_firstHeld = oldest;
    const unsigned spanRecs = unsigned(std::min(7200.0, std::ceil(m_spanSeconds / m_timeDelta)));
    m_maxRecs = unsigned(std::min<uint64_t>(m_ringCap, std::max<uint64_t>({old.m_maxRecs, spanRecs, count})));
    m_valuesSize = uint64_t(m_maxRecs) * m_numBins;
    m_values.resize(m_valuesSize);
    m_filteredFlags.resize(m_maxRecs, 0);
    const uint64_t exactFrom = count - std::min<uint64_t>(m_maxRecs, count);
    for (uint64_t n = oldest; n < count; ++n) {
        const uint8_t flag = old.filteredOf(n) ? 1 : 0;
        const bool exact = old.isExact(n);
        const KvlSegmentedLevels &source = exact ? old.m_values : old.m_merged;
        const uint64_t from = exact ? old.positionOf(n) * m_numBins : old.mergedRow(n);
        if (n < exactFrom) {
            // The records of one old history row read the same: its levels go into a new row once.
            const bool again = n > oldest && !exact && !old.isExact(n - 1)
                               && (n - 1) / old.m_mergeFactor == n / old.m_mergeFactor
                               && (n - 1) / m_mergeFactor == n / m_mergeFactor;
            if (again)
                m_mergedFlags[(n / m_mergeFactor) % m_mergedRows] = flag;
            else
                mergeLevels(
                    n, [&source, from](unsigned b) { return source[from + b]; }, flag);
            continue;
        }
        const uint64_t row = positionOf(n) * m_numBins;
        for (unsigned b = 0; b < m_numBins; ++b)
            m_values[row + b] = source[from + b];
        m_filteredFlags[positionOf(n)] = flag;
    }
}

uint64_t KvlSpectrumRasterData::oldestHeld() const
{
    const uint64_t held = std::min<uint64_t>(m_maxRecs, m_numRecs);
    const uint64_t merged = m_numRecs - held;
    if (m_mergedRows == 0 || merged == 0)
        return std::max(merged, std::min(m_firstHeld, m_numRecs));
    const uint64_t newestRow = (merged - 1) / m_mergeFactor;
    const uint64_t oldestRow = newestRow >= m_mergedRows ? newestRow - m_mergedRows + 1 : 0;
    const uint64_t twoHours = m_numRecs > m_maxTotalRecs ? m_numRecs - m_maxTotalRecs : 0;
    return std::max({oldestRow * m_mergeFactor, twoHours, m_firstHeld});
}

bool KvlSpectrumRasterData::filteredOf(uint64_t number) const
{
    if (isExact(number)) {
        const uint64_t p = positionOf(number);
        return p < m_filteredFlags.size() && m_filteredFlags[p] != 0;
    }
    if (m_mergedRows == 0)
        return false;
    const uint64_t row = (number / m_mergeFactor) % m_mergedRows;
    return row < m_mergedFlags.size() && m_mergedFlags[row] != 0;
}

void KvlSpectrumRasterData::mergeRecord(uint64_t number, uint64_t position)
{
    if ((position + 1) * m_numBins > m_values.size())
        return;
    const uint64_t from = position * m_numBins;
    const uint8_t flag = position < m_filteredFlags.size() ? m_filteredFlags[position] : 0;
    mergeLevels(
        number, [this, from](unsigned b) { return m_values[from + b]; }, flag);
}

int64_t KvlSpectrumRasterData::recordNumberAt(double x) const
{
    const int64_t position = recordAt(x);
    if (position < 0) {
        // Beyond the ring: the merged history, counting back from the ring's oldest record.
        const uint64_t held = std::min<uint64_t>(m_maxRecs, m_numRecs);
        const double beyond = x - double(held) * m_timeDelta;
        if (m_mergedRows == 0 || held == 0 || !(beyond > 0.0) || m_numRecs == held)
            return -1;
        const double back = std::floor(beyond / m_timeDelta);
        const uint64_t oldest = oldestHeld();
        if (back >= double(m_numRecs - held - oldest))
            return -1;
        return int64_t(m_numRecs - held - 1 - uint64_t(back));
    }
    const uint64_t held = std::min<uint64_t>(m_maxRecs, m_numRecs);
    const uint64_t k = m_numRecs <= m_maxRecs
                           ? uint64_t(position)
                           : (uint64_t(position) + m_maxRecs - m_numRecs % m_maxRecs) % m_maxRecs;
    // A ring grown by a change of layout has room for records that were no longer held.
    const uint64_t number = m_numRecs - held + k;
    return number < m_firstHeld ? -1 : int64_t(number);
}

int64_t KvlSpectrumRasterData::recordNumberAtTime(double t) const
{
    if (!(t >= 0.0))
        return -1;
    const double number = std::floor(t / m_timeDelta);
    if (number >= double(m_numRecs) || number < double(oldestHeld()))
        return -1;
    return int64_t(number);
}

int64_t KvlSpectrumRasterData::recordAt(double x) const
{
    const uint64_t held = std::min<uint64_t>(m_maxRecs, m_numRecs);
    const double xSpan = double(held) * m_timeDelta;
    if (held == 0 || !(x >= 0.0 && x <= xSpan))
        return -1;
    // k counts from the oldest held record; x = 0 is the newest record's right edge.
    uint64_t k = uint64_t(std::floor((xSpan - x) / m_timeDelta));
    k = std::min(k, held - 1);
    if (m_numRecs <= m_maxRecs)
        return int64_t(k);
    return int64_t((m_numRecs + k) % m_maxRecs);
}

int KvlSpectrumRasterData::binAt(double y) const
{
    const double ySpan = m_numBins * m_freqWidth;
    if (m_numBins == 0 || !(y >= 0.0 && y <= ySpan))
        return -1;
    // Bin k is drawn over k .. k + 1; the top edge belongs to the last bin.
    return std::min(int(y / m_freqWidth), int(m_numBins) - 1);
}

double KvlSpectrumRasterData::value(double x, double y) const
{
    const int64_t number = recordNumberAt(x);
    const int bin = binAt(y);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (number < 0 || bin < 0)
        return nan;
    if (isExact(uint64_t(number))) {
        const uint64_t r = positionOf(uint64_t(number));
        return (r + 1) * m_numBins > m_values.size() ? nan : levelAt(r, unsigned(bin));
    }
    return mergedRow(uint64_t(number)) + m_numBins > m_merged.size()
               ? nan
               : levelOf(uint64_t(number), unsigned(bin));
}

void KvlSpectrumRasterData::setInterval(Qt::Axis axis, const Interval &interval)
{
    switch (axis) {
    case Qt::XAxis:
        m_x = interval;
        break;
    case Qt::YAxis:
        m_y = interval;
        break;
    case Qt::ZAxis:
        m_z = interval;
        break;
    }
}

KvlSpectrumRasterData::Interval KvlSpectrumRasterData::interval(Qt::Axis axis) const
{
    return axis == Qt::XAxis ? m_x : axis == Qt::YAxis ? m_y : m_z;
}

void KvlSpectrumRasterData::setDeviceScale(const KvlDataScale &scale, bool filtered)
{
    m_levelOffset = filtered ? 0.0f : scale.levelOffsetDb();
}

void KvlSpectrumRasterData::dataValuesIncrease()
{
    if (m_maxRecs >= m_numRecs + m_growStep && m_maxRecs >= m_bufRecs + m_growStep)
        return;
    m_maxRecs = std::min(m_maxRecs + m_growStep, m_ringCap);
    const uint64_t size = uint64_t(m_maxRecs) * m_numBins;
    // The pause buffer grows row by row as paused records come, and only then.
    if (m_valuesSize < size) {
        m_valuesSize = size;
        m_values.resize(std::max<uint64_t>(m_values.size(), size));
    } else if (m_numBins != 0) {
        const uint64_t rows = m_valuesSize / m_numBins;
        if (m_ringCap < rows) {
            m_maxRecs = m_ringCap;
            m_valuesSize = uint64_t(m_ringCap) * m_numBins;
            m_values.resize(m_valuesSize);
            m_bufValues.resize(std::min<uint64_t>(m_bufValues.size(), m_valuesSize));
        } else {
            m_maxRecs = unsigned(rows);
        }
    }
    if (m_filteredFlags.size() < m_maxRecs)
        m_filteredFlags.resize(m_maxRecs, 0);
}

uint64_t KvlSpectrumRasterData::slot(uint64_t count, bool toBuffer)
{
    if (count >= m_maxRecs && m_maxRecs < m_ringCap)
        dataValuesIncrease();
    const uint64_t p = count >= m_ringCap ? count % m_ringCap : count;
    // The ring's record at p leaves it now: into the merged history when there is one.
    if (!toBuffer && count >= m_ringCap && m_mergedRows != 0)
        mergeRecord(count - m_ringCap, p);
    KvlSegmentedLevels &target = toBuffer ? m_bufValues : m_values;
    const uint64_t needed = (p + 1) * m_numBins;
    if (target.size() < needed)
        target.resize(needed);
    m_valuesSize = std::max(m_valuesSize, needed);
    return p;
}

void KvlSpectrumRasterData::addSpectrumRecord(const unsigned char *bytes, unsigned int numBytes,
                                              const double *levels, unsigned int numLevels, bool toBuffer,
                                              bool filtered)
{
    const uint64_t count = toBuffer ? m_bufRecs : m_numRecs;
    const uint64_t p = slot(count, toBuffer);
    KvlSegmentedLevels &target = toBuffer ? m_bufValues : m_values;
    const uint64_t row = p * m_numBins;
    if (levels) {
        const unsigned n = std::min(m_numBins, numLevels);
        for (unsigned i = 0; i < n; ++i)
            target[row + i] = storedLevel(levels[i]);
    } else if (bytes) {
        const unsigned n = std::min(m_numBins, numBytes);
        for (unsigned i = 0; i < n; ++i)
            target[row + i] = int16_t(bytes[i]);
    }
    (toBuffer ? m_bufRecs : m_numRecs) = count + 1;
    std::vector<uint8_t> &flags = toBuffer ? m_bufFilteredFlags : m_filteredFlags;
    if (flags.size() < p + 1)
        flags.resize(std::max<std::size_t>(p + 1, flags.size() + m_growStep), 0);
    flags[p] = filtered ? 1 : 0;
}

void KvlSpectrumRasterData::addBuffData()
{
    if (m_bufRecs == 0)
        return;
    // Only the newest ring's worth of the paused records can survive; the older ones still count, and
    // with a merged history they pass through the ring as empty records, so that the history keeps its
    // time line and what the ring held before the pause is merged on the way.
    const uint64_t first = m_bufRecs > m_ringCap ? m_bufRecs - m_ringCap : 0;
    const uint64_t buffered = m_bufRecs;
    if (m_mergedRows == 0) {
        m_numRecs += first;
    } else {
        for (uint64_t j = 0; j < first; ++j) {
            const uint64_t p = slot(m_numRecs, false);
            for (unsigned b = 0; b < m_numBins; ++b)
                m_values[p * m_numBins + b] = 0;
            if (p < m_filteredFlags.size())
                m_filteredFlags[p] = 0;
            ++m_numRecs;
        }
    }
    for (uint64_t j = first; j < buffered; ++j) {
        const uint64_t src = j >= m_ringCap ? j % m_ringCap : j;
        const uint64_t p = slot(m_numRecs, false);
        for (unsigned b = 0; b < m_numBins; ++b)
            m_values[p * m_numBins + b] = m_bufValues[src * m_numBins + b];
        if (m_filteredFlags.size() < p + 1)
            m_filteredFlags.resize(std::max<std::size_t>(p + 1, m_filteredFlags.size() + m_growStep), 0);
        m_filteredFlags[p] = src < m_bufFilteredFlags.size() ? m_bufFilteredFlags[src] : 0;
        ++m_numRecs;
    }
    m_bufRecs = 0;
    m_bufValues.resize(0);
    m_bufFilteredFlags = {};
    dataValuesIncrease();
    if (m_replanDue)
        replan();
}

void KvlSpectrumRasterData::setDataParams(unsigned int spanSeconds, double, unsigned int numBins,
                                          double binsPerPixel)
{
    if (m_timeDelta < 0.01)
        m_timeDelta = 1.0;
    m_binsPerPixel = binsPerPixel;
    const bool binsChanged = numBins != m_numBins;
    if (binsChanged) {
        m_numBins = numBins;
        ++m_generation;
        // Rows of another length: the merged history starts again.
        m_merged.resize(0);
        m_mergedFlags.clear();
    }
    if (binsChanged) {
        m_spanSeconds = std::min(spanSeconds, m_maxSeconds);
        computeTotalRecs();
        // Rows of another length fit another number of them into the budget.
        m_maxRecs = std::min(m_maxRecs, m_ringCap);
    } else if (spanSeconds != m_spanSeconds) {
        m_spanSeconds = std::min(spanSeconds, m_maxSeconds);
        replan();
    }
    const double needed
        = spanSeconds <= m_maxSeconds ? std::ceil(spanSeconds / m_timeDelta) : double(m_maxSeconds);
    if (m_maxRecs < needed && (m_numRecs > 0.95 * m_maxRecs || m_bufRecs > 0.95 * m_maxRecs))
        dataValuesIncrease();
    else if (binsChanged)
        dataValuesIncrease();
}

void KvlSpectrumRasterData::clearPlotData()
{
    ++m_generation;
    m_firstHeld = 0;
    m_replanDue = false;
    computeTotalRecs();
    m_spanSeconds = std::min(m_spanSeconds, 7200u);
    m_numRecs = 0;
    m_bufRecs = 0;
    if (m_timeDelta < 0.01)
        m_timeDelta = 1.0;
    sizeForSpan();
    m_bufValues.resize(0);
    m_bufFilteredFlags = {};
    m_merged.resize(0);
    m_mergedFlags = {};
    m_growStep = 720;
}

void KvlSpectrumRasterData::setHistoryBudget(uint64_t bytes)
{
    m_budget = bytes;
    clearPlotData();
}
