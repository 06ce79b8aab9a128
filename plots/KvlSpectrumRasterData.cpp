#include "plots/KvlSpectrumRasterData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

void KvlSegmentedFloats::resize(std::size_t size)
{
    const std::size_t blocks = (size + kBlockSize - 1) >> kBlockShift;
    if (size > m_size && m_size < m_blocks.size() * kBlockSize) {
        // The last block may hold stale levels past the old size: they come back as zeros.
        const std::size_t end = std::min(size, m_blocks.size() * kBlockSize);
        for (std::size_t i = m_size; i < end; ++i)
            (*this)[i] = 0.0f;
    }
    while (m_blocks.size() < blocks)
        m_blocks.emplace_back(new float[kBlockSize]());
    m_blocks.resize(blocks);
    m_size = size;
}

KvlSpectrumRasterData::KvlSpectrumRasterData(unsigned int spanSeconds, double timeDelta, unsigned int numBins)
    : m_numBins(numBins)
    , m_timeDelta(timeDelta < 0.01 ? 1.0 : timeDelta)
    , m_spanSeconds(std::min(spanSeconds, 7200u))
{
    sizeForSpan();
    m_y = {0.0, double(m_numBins)};
    m_x = {0.0, 0.0};
    m_z = {0.0, 127.0};
    computeTotalRecs();
}

void KvlSpectrumRasterData::sizeForSpan()
{
    // Levels and flags that stay are not cleared: no record counts them.
    m_maxRecs = unsigned(std::min(7200.0, std::ceil(m_spanSeconds / m_timeDelta)));
    m_valuesSize = uint64_t(m_maxRecs) * m_numBins;
    m_values.resize(m_valuesSize);
    m_bufValues.resize(m_valuesSize);
    m_filteredFlags.resize(m_maxRecs, 0);
    m_bufFilteredFlags.resize(m_maxRecs, 0);
}

void KvlSpectrumRasterData::computeTotalRecs()
{
    m_maxTotalRecs = unsigned(std::ceil(m_maxSeconds / m_timeDelta));
}

int64_t KvlSpectrumRasterData::recordNumberAt(double x) const
{
    const int64_t position = recordAt(x);
    if (position < 0)
        return -1;
    const uint64_t held = std::min<uint64_t>(m_maxRecs, m_numRecs);
    const uint64_t k = m_numRecs <= m_maxRecs
                           ? uint64_t(position)
                           : (uint64_t(position) + m_maxRecs - m_numRecs % m_maxRecs) % m_maxRecs;
    return int64_t(m_numRecs - held + k);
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
    const int64_t r = recordAt(x);
    const int bin = binAt(y);
    if (r < 0 || bin < 0 || (uint64_t(r) + 1) * m_numBins > m_values.size())
        return std::numeric_limits<double>::quiet_NaN();
    return levelAt(uint64_t(r), unsigned(bin));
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
    m_maxRecs = std::min(m_maxRecs + m_growStep, m_maxTotalRecs);
    const uint64_t size = uint64_t(m_maxRecs) * m_numBins;
    if (m_valuesSize < size) {
        m_valuesSize = size;
        m_values.resize(std::max<uint64_t>(m_values.size(), size));
        m_bufValues.resize(std::max<uint64_t>(m_bufValues.size(), size));
    } else if (m_numBins != 0) {
        const uint64_t rows = m_valuesSize / m_numBins;
        if (m_maxTotalRecs < rows) {
            m_maxRecs = m_maxTotalRecs;
            m_valuesSize = uint64_t(m_maxTotalRecs) * m_numBins;
            m_values.resize(m_valuesSize);
            m_bufValues.resize(m_valuesSize);
        } else {
            m_maxRecs = unsigned(rows);
        }
    }
    if (m_filteredFlags.size() < m_maxRecs)
        m_filteredFlags.resize(m_maxRecs, 0);
    if (m_bufFilteredFlags.size() < m_maxRecs)
        m_bufFilteredFlags.resize(m_maxRecs, 0);
}

uint64_t KvlSpectrumRasterData::slot(uint64_t count, bool toBuffer)
{
    if (count >= m_maxRecs && m_maxRecs < m_maxTotalRecs)
        dataValuesIncrease();
    const uint64_t p = count >= m_maxTotalRecs ? count % m_maxTotalRecs : count;
    KvlSegmentedFloats &target = toBuffer ? m_bufValues : m_values;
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
    KvlSegmentedFloats &target = toBuffer ? m_bufValues : m_values;
    const uint64_t row = p * m_numBins;
    if (levels) {
        const unsigned n = std::min(m_numBins, numLevels);
        for (unsigned i = 0; i < n; ++i)
            target[row + i] = float(levels[i]);
    } else if (bytes) {
        const unsigned n = std::min(m_numBins, numBytes);
        for (unsigned i = 0; i < n; ++i)
            target[row + i] = float(bytes[i]);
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
    // Only the newest ring's worth of the paused records can survive; the older ones still count.
    const uint64_t first = m_bufRecs > m_maxTotalRecs ? m_bufRecs - m_maxTotalRecs : 0;
    const uint64_t buffered = m_bufRecs;
    m_numRecs += first;
    for (uint64_t j = first; j < buffered; ++j) {
        const uint64_t src = j >= m_maxTotalRecs ? j % m_maxTotalRecs : j;
        const uint64_t p = slot(m_numRecs, false);
        for (unsigned b = 0; b < m_numBins; ++b)
            m_values[p * m_numBins + b] = m_bufValues[src * m_numBins + b];
        if (m_filteredFlags.size() < p + 1)
            m_filteredFlags.resize(std::max<std::size_t>(p + 1, m_filteredFlags.size() + m_growStep), 0);
        m_filteredFlags[p] = src < m_bufFilteredFlags.size() ? m_bufFilteredFlags[src] : 0;
        ++m_numRecs;
    }
    m_bufRecs = 0;
    dataValuesIncrease();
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
    }
    if (binsChanged || spanSeconds != m_spanSeconds) {
        m_spanSeconds = std::min(spanSeconds, m_maxSeconds);
        computeTotalRecs();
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
    computeTotalRecs();
    m_spanSeconds = std::min(m_spanSeconds, 7200u);
    m_numRecs = 0;
    m_bufRecs = 0;
    if (m_timeDelta < 0.01)
        m_timeDelta = 1.0;
    sizeForSpan();
    m_growStep = 720;
}
