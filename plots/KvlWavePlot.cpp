/*
 * Draws a sliding window of a sampled signal from a ring buffer made of blocks of m_sampleRate
 * values. handleStreamData overwrites the oldest block, sums it up in chunk minima and maxima, and
 * keeps a thinned copy of it by time stamp. replot then draws either the ring or, when scrolled
 * back, the thinned copies; both ways end in showPoints. Buffer, head and chunk extremes depend on
 * the sample rate and the time length, so a change of either has to be followed by resetVData
 * before anything is drawn.
 */
#include "plots/KvlWavePlot.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <qcustomplot.h>

#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "plots/CCommonFreqScaleDraw.h"
#include "plots/CCommonPlotZoomer.h"
#include "plots/KvlPlotSupport.h"

namespace {
const QColor kAxisColour(255, 155, 0);
constexpr unsigned kSymbolLimit = 250;
} // namespace

KvlWavePlot::KvlWavePlot(unsigned int sampleRate, int timeLength, QWidget *parent)
    : CKvlComPlot(parent, {.picker = true, .zoomer = true})
    , m_sampleRate(sampleRate)
    , m_timeLength(std::max(1, timeLength))
{
    // Has to come first: setAxisScales uses the scale draws that setUpPlot creates.
    setUpPlot();
    setAxisScales(false);
}

KvlWavePlot::~KvlWavePlot() = default;

void KvlWavePlot::setUpPlot()
{
    setPlotType(KvlPlotWave);
    m_plot->setAccessibleName(QStringLiteral("blackBG"));
    setAxisColor(m_plot, kAxisColour, m_valueAxis);
    setAxisColor(m_plot, kAxisColour, m_timeAxis);

    m_yScaleDraw = QSharedPointer<CCommonFreqScaleDraw>::create(0.0, true, m_plot, m_valueAxis);
    kvlPlotAxis(m_plot, m_valueAxis)->setTicker(m_yScaleDraw);
    m_yScaleDraw->setAxis(m_valueAxis);
    m_yScaleDraw->setUnit(QStringLiteral("V"));
    m_yScaleDraw->setRefMin(m_yMin);
    m_yScaleDraw->setRefMax(m_yMax);
    m_yScaleDraw->setScale(false, m_yMin, m_yMax, m_yRange * 0.1);

    m_xScaleDraw = QSharedPointer<CCommonFreqScaleDraw>::create(0.0, false, m_plot, m_timeAxis);
    kvlPlotAxis(m_plot, m_timeAxis)->setTicker(m_xScaleDraw);
    m_xScaleDraw->setAxis(m_timeAxis);
    m_xScaleDraw->setRefMin(0);
    m_timeLength = std::max(1, m_timeLength);
    m_xScaleDraw->setRefMax(m_timeLength);
    m_xScaleDraw->setScale(false, 0, m_timeLength, 100.0);
    m_xScaleDraw->setUnit(QStringLiteral("Sec"));

    resetXYData();

    // A repeated set-up replaces the curve; removePlottable also deletes the old one.
    if (m_curve)
        m_plot->removePlottable(m_curve);
    m_curve = new QCPGraph(kvlPlotAxis(m_plot, m_timeAxis), kvlPlotAxis(m_plot, m_valueAxis));
    m_curve->setPen(QPen(plotColor(6)));
    m_curve->setAntialiased(true);
    // Every bucket's minimum and maximum is drawn: QCustomPlot must not thin them again.
    m_curve->setAdaptiveSampling(false);
}

void KvlWavePlot::setAxisScales(bool replotNow)
{
    if (m_sampleRate != 0) {
        m_xScaleDraw->setRefMin(0);
        m_xScaleDraw->setRefMax(m_timeLength);
        m_xScaleDraw->setScale(false, 0, m_timeLength, 100.0);
        if (m_zoomer) {
            const QRectF z = m_zoomer->zoomRect();
            // A view of three quarters of the time length or less gets the full voltage range as
            // its zoom base: for 10 seconds, a width of 7.5 or below. A wider view gets a base
            // that fits the data closely, provided the data lie within the voltage range.
            if (m_timeLength - z.width() >= 0.25 * m_timeLength)
                m_zoomer->setFirstStack(0, m_yMin, m_timeLength, m_yRange);
            else if (m_dataMin >= m_yMin && m_yRange >= m_dataMax - m_dataMin)
                m_zoomer->setFirstStack(0, m_dataMin, m_timeLength, m_dataMax - m_dataMin);
            else
                m_zoomer->setFirstStack(0, m_yMin, m_timeLength, m_yRange);
        }
    }
    if (replotNow)
        replot();
}

void KvlWavePlot::setTimeLength(int seconds)
{
    // Set before resetVData, which computes the buffer size from it. At least one second is kept
    // so that the window is never empty.
    m_timeLength = std::max(1, seconds);
    m_buffer.clear();
    resetVData();
    m_xScaleDraw->setRefMax(m_timeLength);
    m_xScaleDraw->setScale(false, 0, m_timeLength, 100.0);
    m_xScaleDraw->setUnit(QStringLiteral("Sec"));
    if (m_zoomer)
        m_zoomer->setZoomAndStack(0, m_yMin, m_timeLength, m_yRange);
    setAxisScales(false);
}

void KvlWavePlot::resetVData()
{
    // The size is always a whole number of blocks. The ring turns by blocks and minMax splits its
    // range at their borders, so a partial block would break both. A rate of 0 gives an empty
    // buffer, which replot and handleStreamData check for.
    const size_t size = size_t(int(m_timeLength + m_bufMargin)) * m_sampleRate;
    if (m_buffer.size() != size)
        m_buffer.assign(size, 0.0);
    else
        std::fill(m_buffer.begin(), m_buffer.end(), 0.0);
    m_head = 0;
    m_history.clear();
    // The chunk extremes must follow every change of the buffer, because minMax reads them in
    // place of the samples.
    summariseAll();
}

void KvlWavePlot::resetXYData()
{
    m_xData.fill(0.0, m_numPoints);
    m_yData.fill(0.0, m_numPoints);
    resetVData();
}

void KvlWavePlot::resetPlotData()
{
    m_history.clear();
    m_xData.fill(0.0, m_numPoints);
    m_yData.fill(0.0, m_numPoints);
    // The head stays where it is: with all samples at zero, its position makes no difference.
    std::fill(m_buffer.begin(), m_buffer.end(), 0.0);
    summariseAll();
}

void KvlWavePlot::setSampleRate(unsigned int rate)
{
    // An unchanged rate needs no new buffer, so only the contents are cleared.
    if (rate == m_sampleRate) {
        resetPlotData();
        return;
    }
    m_sampleRate = rate;
    resetVData();
}

void KvlWavePlot::setDeviceScale(KvlDataScale scale)
{
    CKvlComPlot::setDeviceScale(scale);
}

// Maps a logical index to its place in the ring; index 0 is the start of the newest block. One
// subtraction is enough as long as i is below the buffer size. With a size of 4000 and a head of
// 3000, index 1500 gives 4500 and so 500.
qsizetype KvlWavePlot::physical(qsizetype i) const
{
    const qsizetype size = qsizetype(m_buffer.size());
    const qsizetype p = m_head + i;
    return p < size ? p : p - size;
}

double KvlWavePlot::bufferAt(qsizetype i) const
{
    return m_buffer[size_t(physical(i))];
}

namespace {

// Folds the samples v[0 .. n) into lo and hi (a NaN sample compares false and is passed over).
void foldSamples(const double *v, qsizetype n, double &lo, double &hi)
{
    // Working on local copies spares a memory write per sample, since lo and hi could otherwise
    // overlap v as far as the compiler knows.
    double a = lo, b = hi;
    for (qsizetype k = 0; k < n; ++k) {
        a = v[k] < a ? v[k] : a;
        b = v[k] > b ? v[k] : b;
    }
    lo = a;
    hi = b;
}

} // namespace

// Rebuilds the extremes of all blocks. Chunks never cross a block border, so a new second replaces
// its own entries and no others.
void KvlWavePlot::summariseAll()
{
    const qsizetype rate = qsizetype(m_sampleRate);
    const qsizetype blocks = rate ? qsizetype(m_buffer.size()) / rate : 0;
    // Rounded up: a rate of 1000 with chunks of 256 would give 4 chunks, the last with 232
    // samples.
    const qsizetype perBlock = (rate + kChunk - 1) / kChunk;
    m_chunkMin.assign(std::size_t(blocks * perBlock), 0.0);
    m_chunkMax.assign(std::size_t(blocks * perBlock), 0.0);
    for (qsizetype b = 0; b < blocks; ++b)
        summariseBlock(b * rate);
}

void KvlWavePlot::summariseBlock(qsizetype blockStart)
{
    const qsizetype rate = qsizetype(m_sampleRate);
    const qsizetype perBlock = (rate + kChunk - 1) / kChunk;
    const std::size_t first = std::size_t(blockStart / rate * perBlock);
    const double *v = m_buffer.data() + blockStart;
    for (qsizetype c = 0; c < perBlock; ++c) {
        // The infinities are neutral starting values: the first number replaces both, and a chunk
        // with only NaN samples keeps them.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        foldSamples(v + c * kChunk, std::min(kChunk, rate - c * kChunk), lo, hi);
        m_chunkMin[first + std::size_t(c)] = lo;
        m_chunkMax[first + std::size_t(c)] = hi;
    }
}

// Folds the samples [from, to) of one block into min and max, using the chunk extremes wherever a
// chunk lies entirely inside. Both positions count from the start of the block. For a rate of 1000
// and chunks of 256, the range 100 to 900 reads samples 100 to 255, chunks 1 and 2, then samples
// 768 to 899.
void KvlWavePlot::blockMinMax(qsizetype blockStart, qsizetype from, qsizetype to, double &min,
                              double &max) const
{
    const double *v = m_buffer.data() + blockStart;
    const qsizetype rate = qsizetype(m_sampleRate);
    const qsizetype firstWhole = (from + kChunk - 1) / kChunk;
    // A chunk is whole inside [from, to) when it ends by to (the block's last chunk ends at the block's end).
    qsizetype endWhole = to / kChunk;
    // Rounding down would leave out a short last chunk, though a range up to the block's end
    // covers it completely.
    if (to == rate)
        endWhole = (rate + kChunk - 1) / kChunk;
    // No whole chunk lies in the range, so the samples are read directly.
    if (firstWhole >= endWhole) {
        foldSamples(v + from, to - from, min, max);
        return;
    }
    // In order: the samples before the first whole chunk, the whole chunks, the samples after them. Each
    // chunk's extremes fold in as its samples would (+inf and -inf of a chunk without numbers change
    // nothing).
    foldSamples(v + from, firstWhole * kChunk - from, min, max);
    const qsizetype perBlock = (rate + kChunk - 1) / kChunk;
    const double *lows = m_chunkMin.data() + blockStart / rate * perBlock;
    const double *highs = m_chunkMax.data() + blockStart / rate * perBlock;
    double lo = min, hi = max;
    for (qsizetype c = firstWhole; c < endWhole; ++c) {
        lo = lows[c] < lo ? lows[c] : lo;
        hi = highs[c] > hi ? highs[c] : hi;
    }
    min = lo;
    max = hi;
    // The nominal end of a short last chunk lies beyond the block, hence the limit.
    const qsizetype tail = std::min(endWhole * kChunk, rate);
    if (tail < to)
        foldSamples(v + tail, to - tail, min, max);
}

// Folds the logical range [first, last) into min and max, which the caller must have set to
// starting values. Everything outside the range is left alone.
void KvlWavePlot::minMax(qsizetype first, qsizetype last, double &min, double &max) const
{
    // Run by run of the ring (up to its physical end, and on from its start), block by block.
    const qsizetype size = qsizetype(m_buffer.size());
    const qsizetype rate = qsizetype(m_sampleRate);
    while (first < last) {
        const qsizetype p = physical(first);
        const qsizetype blockStart = p / rate * rate;
        // A run ends at the range's end, the ring's end or the block's end, whichever comes first.
        // With a rate of 1000, a size of 3000 and a head of 2000, the range 500 to 1500 becomes
        // positions 2500 to 2999 and then 0 to 499.
        const qsizetype run = std::min({last - first, size - p, blockStart + rate - p});
        blockMinMax(blockStart, p - blockStart, p - blockStart + run, min, max);
        first += run;
    }
}

std::shared_ptr<double[]> KvlWavePlot::historyAt(uint64_t timeStamp) const
{
    const auto it = m_history.find(timeStamp);
    return it == m_history.end() ? nullptr : it->second;
}

void KvlWavePlot::handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> eventHdr,
                                       HylDeviceId devId)
{
    if (!eventHdr || eventHdr->m_streamType != HylStreamRawWave || devId != m_devId)
        return;
    const auto wav = eventHdr->streamSetupChunk().wavSetup();
    if (!wav)
        return;
    const auto scalings = eventHdr->amplScalingChunks();
    if (!scalings.empty() && scalings.front()) {
        // The two factors amount to one millionth: an amplitude of 2500000 becomes 2.5 on the
        // voltage axis.
        const double mx = scalings.front()->maxAmplitude() * 1000.0 / 1000000000.0;
        const double mn = scalings.front()->minAmplitude() * 1000.0 / 1000000000.0;
        if (mx != m_yMax || mn != m_yMin) {
            m_yMax = mx;
            m_yMin = mn;
            m_yRange = mx - mn;
        }
    }
    // A rate of 0 would leave no buffer to draw: such a header keeps the rate.
    if (wav->sampleRate() != m_sampleRate && wav->sampleRate() != 0) {
        m_sampleRate = wav->sampleRate();
        resetVData();
    }
    if (const auto &key = eventHdr->eventKey()) {
        m_hdrSeqNum = key->seqNum();
        m_hdrTimeStamp = m_displayTime = uint64_t(key->timeStamp());
    }
}

void KvlWavePlot::handleStreamData(std::shared_ptr<HylStreamDataPayload> data, HylDeviceId devId)
{
    if (!data || data->m_streamType != HylStreamRawWave || devId != m_devId)
        return;
    const auto chunk = data->data();
    if (!chunk || !chunk->dData())
        return;
    const uint32_t n = chunk->numDSamps();
    // A payload longer than a block raises the rate, which drops all kept data. From here on n is
    // at most m_sampleRate, so the copy below fits its block. A shorter payload does not lower the
    // rate.
    if (n > m_sampleRate) {
        m_sampleRate = n;
        resetVData();
    }
    // Also guards the divisions by the rate and the block count further down.
    if (m_sampleRate == 0 || m_buffer.empty())
        return;
    if (const auto key = data->eventKey()) {
        m_seqNum = key->seqNum();
        m_timeStamp = m_displayTime = uint64_t(key->timeStamp());
    } else if (m_timeStamp < m_hdrTimeStamp && m_seqNum < m_hdrSeqNum) {
        m_timeStamp = m_displayTime = m_hdrTimeStamp;
        m_seqNum = m_hdrSeqNum;
    }
    // Holding the pointer keeps the samples alive; replot also uses it to tell whether any data
    // have arrived.
    m_samples = chunk->dData();
    const double *samples = m_samples.get();

    // The first payload of a time stamp is the one kept in the history.
    if (m_history.find(m_timeStamp) == m_history.end()) {
        const uint32_t count = std::min(n, m_sampleRate);
        // The history takes every step-th sample, not extremes, so a short peak can be absent when
        // scrolling back. With 100 history points, 1000 samples give a step of 10. Points that a
        // short payload does not reach stay zero.
        const uint32_t step = count > m_historyPoints ? count / m_historyPoints : 1;
        auto entry = std::make_shared<double[]>(m_historyPoints);
        for (uint32_t j = 0; j < m_historyPoints && j * step < count; ++j)
            entry[j] = samples[j * step];
        m_history.emplace(m_timeStamp, std::move(entry));
        // A day of streaming must not grow without end: the oldest seconds go first.
        while (m_history.size() > size_t(kMaxHistorySeconds))
            m_history.erase(m_history.begin());
    }

    // The oldest block becomes the newest: the ring turns by one second instead of moving the data.
    const qsizetype blocks = qsizetype(m_buffer.size() / m_sampleRate);
    // Adding blocks before subtracting 1 keeps the remainder from going negative: of 12 blocks,
    // block 0 is followed by 11, then 10. All older samples thereby move up by one second in
    // logical index without being copied.
    m_head = ((m_head / m_sampleRate + blocks - 1) % blocks) * m_sampleRate;
    // A short payload fills the end of its block, the rest of the block is zeros. Chunk by chunk, each is
    // summed up while it is still in the cache from its copy.
    double *block = m_buffer.data() + m_head;
    const qsizetype rate = qsizetype(m_sampleRate);
    // With a rate of 1000 and 800 samples, the data start at position 200.
    const qsizetype from = n < m_sampleRate ? rate - qsizetype(n) : 0;
    std::fill(block, block + from, 0.0);
    const std::size_t firstChunk = std::size_t(m_head / rate * ((rate + kChunk - 1) / kChunk));
    for (qsizetype a = 0, c = 0; a < rate; a += kChunk, ++c) {
        const qsizetype b = std::min(a + kChunk, rate);
        if (b > from) {
            // In the chunk where the data begin, the copy starts at from and not at the chunk's
            // start. With from at 200 and chunks of 256, the first copy takes 56 samples, and the
            // next goes on at sample 56.
            const qsizetype at = std::max(a, from);
            std::memcpy(block + at, samples + (at - from), std::size_t(b - at) * sizeof(double));
        }
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        // Must follow the copy, as it reads the finished chunk, leading zeros included.
        foldSamples(block + a, b - a, lo, hi);
        m_chunkMin[firstChunk + std::size_t(c)] = lo;
        m_chunkMax[firstChunk + std::size_t(c)] = hi;
    }
    // A pause stops only the requests for drawing; the ring and the history go on filling.
    if (!m_pause)
        requestFrame();
}

void KvlWavePlot::replot()
{
    if (m_buffer.empty() || !m_samples || m_sampleRate == 0) {
        m_plot->replot();
        return;
    }
    // The live view applies when the display time is the newest second or, during a pause, the
    // pause position. Any other time means that the user has scrolled back.
    if (m_displayTime != m_timeStamp && (!m_pause || m_displayTime != m_pausePos))
        drawHistory();
    else
        drawLive();
    m_plot->replot();
}

void KvlWavePlot::drawHistory()
{
    // Without an entry for the wanted second, the points drawn last stay on the curve.
    if (!historyAt(m_displayTime))
        return;
    // A view that would run past the newest second moves back to a full window, if the history
    // reaches that far. With a length of 10, a newest time of 1000 and a display time of 995, it
    // starts at 990.
    if (int32_t(m_timeStamp - m_displayTime) < m_timeLength && m_history.size() >= size_t(m_timeLength)) {
        if (historyAt(m_timeStamp - m_timeLength))
            m_displayTime = m_timeStamp - m_timeLength;
    }
    const unsigned span = m_historyPoints * unsigned(m_timeLength);
    // Thins the points towards m_numPoints: 60 seconds of 100 points with a limit of 1000 give a
    // step of 7. Each second starts again at its first point, which can add a few more, so the
    // loop checks the limit as well.
    const unsigned step = span > m_numPoints ? span / m_numPoints + 1 : 1;
    const auto first = historyAt(m_displayTime);
    double blockMin = first[0], blockMax = first[0];
    m_xData.clear();
    m_yData.clear();
    for (int s = m_timeLength - 1; s >= 0; --s) {
        const auto entry = historyAt(m_displayTime + uint64_t(s));
        // A missing second adds no points, and the line runs straight across it.
        if (!entry)
            continue;
        for (unsigned j = 0; j < m_historyPoints && unsigned(m_xData.size()) < m_numPoints; j += step) {
            const double y = entry[j];
            // In second 5 with 100 points, j = 0 lies at 6.0 and j = 50 at 5.5, so x falls as the
            // points are collected.
            m_xData.append((m_historyPoints - j) / double(m_historyPoints) + s);
            m_yData.append(y);
            blockMin = std::min(blockMin, y);
            blockMax = std::max(blockMax, y);
        }
    }
    showPoints(blockMin, blockMax);
}

void KvlWavePlot::drawLive()
{
    const QRectF z = m_zoomer ? m_zoomer->zoomRect() : QRectF(0, m_yMin, m_timeLength, m_yRange);
    const double sr = m_sampleRate;
    const qsizetype total = qsizetype(m_timeLength) * m_sampleRate;
    // The index grows as x falls, so the left edge of the view gives the end and the right edge
    // the start. For a rate of 1000, a length of 10 and a view from 2 to 5 seconds, that is 4999
    // to 8001. The extra sample on each side lets the line reach the edges of the view.
    qsizetype end = qsizetype(total - sr * z.x() + 1.0);
    qsizetype start = qsizetype(total - (z.x() + z.width()) * sr - 1.0);
    // A bound outside the window falls back to the window's own limit.
    if (start < 0 || start > total)
        start = 0;
    if (end > total || end < 0)
        end = total;
    // Leaves at least one sample whenever end is above 0, which bufferAt(start) needs.
    start = std::min(start, std::max<qsizetype>(end - 1, 0));
    const qsizetype n = end - start;
    if (n <= 0)
        return;
    double blockMin = bufferAt(start), blockMax = blockMin;
    m_xData.clear();
    m_yData.clear();
    // Each bucket yields two points, hence the factor 2: 10000 samples with a limit of 4000 points
    // give buckets of 5, which makes 2000 buckets.
    const qsizetype f = qsizetype(std::ceil(2.0 * double(n) / m_numPoints));
    if (n > qsizetype(m_numPoints) && f >= 2) {
        // Minimum and maximum of every bucket: neighbouring buckets share one sample, so no peak falls
        // between two of them.
        for (qsizetype b = start; b < end && unsigned(m_xData.size()) < m_numPoints; b += f) {
            double lo = bufferAt(b), hi = lo;
            minMax(b, std::min(b + f + 1, end), lo, hi);
            // The low goes at the bucket's first sample and the high one sample further, wherever
            // they really occurred. As a bucket spans at least two samples, x keeps falling from
            // one bucket to the next.
            m_xData.append((total - b) / sr);
            m_yData.append(lo);
            m_xData.append((total - b - 1) / sr);
            m_yData.append(hi);
            blockMin = std::min(blockMin, lo);
            blockMax = std::max(blockMax, hi);
        }
    } else {
        for (qsizetype i = start; i < end; ++i) {
            const double y = bufferAt(i);
            m_xData.append((total - i) / sr);
            m_yData.append(y);
            blockMin = std::min(blockMin, y);
            blockMax = std::max(blockMax, y);
        }
    }
    // Buckets narrower than a pixel draw a dense band of near-vertical strokes, whose edges smoothing
    // cannot soften but whose cost it multiplies: the curve is smoothed only where its points stand apart.
    m_curve->setAntialiased(m_xData.size() < m_plot->axisRect()->width());
    // Single samples are marked with discs only while there are few of them.
    if (unsigned(m_xData.size()) < kSymbolLimit)
        m_curve->setScatterStyle(QCPScatterStyle(
            QCPScatterStyle::ssDisc, QPen(plotColor(6), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin),
            QBrush(plotColor(6)), 5));
    else
        m_curve->setScatterStyle(QCPScatterStyle());
    showPoints(blockMin, blockMax);
}

void KvlWavePlot::showPoints(double blockMin, double blockMax)
{
    const double oldMin = m_dataMin, oldMax = m_dataMax;
    // These extremes only widen from one drawing to the next, while blockMin and blockMax describe
    // the present one. The rescaling gets both, along with the extremes before this drawing.
    m_dataMin = std::min(m_dataMin, blockMin);
    m_dataMax = std::max(m_dataMax, blockMax);
    rescaleVoltage(m_yScaleDraw.data(), m_dataMin, m_dataMax, blockMin, blockMax, oldMin, oldMax, false);
    // Collected from the newest sample backwards: x falls; the curve takes them in ascending order.
    std::reverse(m_xData.begin(), m_xData.end());
    std::reverse(m_yData.begin(), m_yData.end());
    // The final argument skips sorting and so depends on the reversal above.
    m_curve->setData(m_xData, m_yData, true);
}

void KvlWavePlot::setPause(bool pause, unsigned long long position)
{
    if (pause == m_pause)
        return;
    m_pause = pause;
    // The position is the time treated as live during the pause and the point from which scroll
    // counts back.
    if (pause)
        m_pausePos = position;
    else
        replot();
}

void KvlWavePlot::scroll(double seconds)
{
    if (!m_zoomer)
        return;
    // Rounds to about the nearest second: 1.4 gives 0, 1.5 gives 1 and 2.5 gives 2. Negative
    // results become 0 before the conversion to unsigned, where they would turn into huge values.
    const auto back = uint64_t(std::max(0.0, std::trunc(seconds - 0.499)));
    m_displayTime = (m_pause ? m_pausePos : m_timeStamp) - back;
    replot();
}

void KvlWavePlot::handleZoom(const QRectF &rect)
{
    if (!m_zoomer)
        return;
    // Zooming in stops at ten samples in width, 0.01 seconds at a rate of 1000, and at 1 % of the
    // data range in height.
    const double minW = m_sampleRate ? 10.0 / m_sampleRate : 0.0;
    const double minH = 0.01 * (m_dataMax - m_dataMin);
    // With an empty stack or above the base, the requested rectangle goes to the zoomer as it is.
    // At the base it is ignored, and only the current view is checked.
    if (m_zoomer->zoomStack().isEmpty() || m_zoomer->zoomRectIndex() != 0) {
        m_zoomer->handleZoom(rect, minW, minH, m_timeLength, m_xScaleDraw.data(), m_yScaleDraw.data(), false,
                             false, m_plot);
        return;
    }
    // At the base the view covers the whole time length and the whole data range.
    QRectF z = m_zoomer->zoomRect();
    bool widened = false;
    if (z.width() < m_timeLength) {
        // setX moves the left edge and keeps the right one, which changes the width, so the width
        // has to be set afterwards. The same holds for y and the height.
        z.setX(0);
        z.setWidth(m_timeLength);
        widened = true;
    }
    if (z.height() < m_dataMax - m_dataMin) {
        z.setY(m_dataMin);
        z.setHeight(m_dataMax - m_dataMin);
        widened = true;
    }
    // A view that already covers both ranges is left alone.
    if (widened)
        m_zoomer->handleZoom(z, minW, minH, m_timeLength, m_xScaleDraw.data(), m_yScaleDraw.data(), false,
                             false, m_plot);
}
