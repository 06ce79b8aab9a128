/*
 * Keeps a scrolling history of sound levels and impulse outlines and turns the visible part into
 * curves. addData copies a record's levels into a ring whose index 0 is the newest sample, fills
 * missing seconds at the ambient level, then lets drawContinuation finish an impulse left over
 * from the previous record and drawBoxes add the new ones. Ages are seconds before the end of the
 * newest record: the ring ages by moving m_clock, the point stores by adding to each age.
 * replotCalc picks what the zoom rectangle shows, thins it and widens the level range. Records
 * arriving during a pause are held and replayed.
 */
#include "plots/KvlImpPlotMPA.h"

#include <algorithm>
#include <cmath>

#include <qcustomplot.h>

#include "hyiface/device/FftParams.h"
#include "hyiface/protocol/HylStreamType.h"
#include "plots/CCommonFreqScaleDraw.h"
#include "plots/CCommonPlotZoomer.h"
#include "plots/KvlPlotSupport.h"
#include "qtcommon/settings/CChartsSettings.h"

namespace {

constexpr int kBoxDropStep = 20;
// drawBoxes appends two markers per impulse, so dropping two at a time keeps the pairs whole.
constexpr int kMarkerDropStep = 2;
// With more visible box points than this, replotCalc empties the box curve and draws the markers
// instead.
constexpr int kMaxDrawnBoxes = 5999;
constexpr uint32_t kDefaultRate = 32000;
// The ring's clock is brought back once it passes this many seconds.
constexpr double kClockRebase = 64.0;
// The processor's header for the impulse path.
const QColor kAxisText(255, 255, 155);

// Age within its record of a sample index counted from the start of the record's second.
float ageOf(uint32_t sample, uint32_t rate)
{
    // At rate 32000, sample 8000 has age 0.75 s; a sample equal to the rate lies at the record's
    // end, age 0.
    return (float(rate) - float(sample)) / float(rate);
}

// Smallest and largest level of level[from, to) with their first indices, folded into the running ones
// (which win ties: they come first). Four independent lanes keep the comparisons from waiting on each
// other; ties between lanes go to the lower index.
void runExtremes(const float *level, uint32_t from, uint32_t to, float &vMin, uint32_t &pMin, float &vMax,
                 uint32_t &pMax)
{
    // The run must not be empty, since level[from] is read at once. Strict comparisons keep the
    // first of equal values within a lane.
    constexpr int kLanes = 4;
    float lo[kLanes], hi[kLanes];
    uint32_t loAt[kLanes], hiAt[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        lo[l] = hi[l] = level[from];
        loAt[l] = hiAt[l] = from;
    }
    uint32_t p = from;
    for (; p + kLanes <= to; p += kLanes) {
        for (int l = 0; l < kLanes; ++l) {
            const float v = level[p + l];
            const bool above = v > hi[l], below = v < lo[l];
            hi[l] = above ? v : hi[l];
            hiAt[l] = above ? p + l : hiAt[l];
            lo[l] = below ? v : lo[l];
            loAt[l] = below ? p + l : loAt[l];
        }
    }
    for (; p < to; ++p) {
        const float v = level[p];
        if (v > hi[0] || (v == hi[0] && p < hiAt[0])) {
            hi[0] = v;
            hiAt[0] = p;
        }
        if (v < lo[0] || (v == lo[0] && p < loAt[0])) {
            lo[0] = v;
            loAt[0] = p;
        }
    }
    for (int l = 0; l < kLanes; ++l) {
        // In 0, 0, 9, 0, 0, 9, 0, 0 lane 1 finds the 9 at index 5 and is folded before lane 2,
        // which finds the one at 2; the index test then brings the result back to 2. An extreme
        // from outside this run is left alone on a tie.
        if (hi[l] > vMax || (hi[l] == vMax && hiAt[l] < pMax && pMax >= from && pMax < to)) {
            vMax = hi[l];
            pMax = hiAt[l];
        }
        if (lo[l] < vMin || (lo[l] == vMin && loAt[l] < pMin && pMin >= from && pMin < to)) {
            vMin = lo[l];
            pMin = loAt[l];
        }
    }
}

} // namespace

// ---- KvlImpPointStore ---------------------------------------------------------------------------------

KvlImpPointStore::KvlImpPointStore(int capacity, int dropStep, double maxAge)
    : m_age(std::size_t(capacity), 0.0)
    , m_level(std::size_t(capacity), 0.0)
    , m_kind(std::size_t(capacity), KvlImpSegment::Threshold)
    , m_dropStep(std::clamp(dropStep, 1, capacity))
    , m_maxAge(maxAge)
{}

// Moves the remaining points to the front, so an index taken before the call is n too high after
// it. n is capped at the count, so asking for too many just empties the store.
void KvlImpPointStore::dropFront(int n)
{
    n = std::min(n, m_count);
    std::copy(m_age.begin() + n, m_age.begin() + m_count, m_age.begin());
    std::copy(m_level.begin() + n, m_level.begin() + m_count, m_level.begin());
    std::copy(m_kind.begin() + n, m_kind.begin() + m_count, m_kind.begin());
    m_count -= n;
}

// The write comes before the capacity test and relies on the previous append having left a free
// slot. As m_dropStep is at least 1, that holds: a store of 7200 with step 1 ends each append with
// at most 7199 points.
void KvlImpPointStore::append(double age, double level, KvlImpSegment kind)
{
    m_age[m_count] = age;
    m_level[m_count] = level;
    m_kind[m_count] = kind;
    ++m_count;
    if (m_count >= capacity()) {
        dropFront(m_dropStep);
        // Counts only points lost to capacity, not those lost to age. pntContr takes it as the
        // shift between its running marks and present indices.
        m_dropped += m_dropStep;
    }
    if (m_maxAge > 0.0) {
        // The front is taken to be the oldest point, so the scan stops at the first one young
        // enough. A maximum age of 0, as the markers have, switches this off.
        int old = 0;
        while (old < m_count && m_age[old] > m_maxAge)
            ++old;
        if (old > 0)
            dropFront(old);
    }
}

void KvlImpPointStore::ageBy(double seconds)
{
    for (int i = 0; i < m_count; ++i)
        m_age[i] += seconds;
}

void KvlImpPointStore::clear()
{
    std::fill(m_age.begin(), m_age.end(), 0.0);
    std::fill(m_level.begin(), m_level.end(), 0.0);
    // Only the first m_count entries are points, so the kinds may keep their old values.
    m_count = 0;
    m_dropped = 0;
}

// ---- KvlImpPlotMPA ------------------------------------------------------------------------------------

KvlImpPlotMPA::KvlImpPlotMPA(uint32_t timeLength, int32_t recordInterval, uint32_t span, uint32_t bandwidth,
                             bool showSELThresh, const CChartsSettings &settings, bool setUp, QWidget *parent)
    : CKvlComStatsPlot(timeLength, recordInterval, false, showSELThresh, parent)
    , m_levelColor(plotColor(6))
    , m_impulseColor(plotColor(5))
    , m_imp90Color(255, 0, 119)
    , m_threshColor(plotColor(1))
    , m_zoomMin(m_minLevel)
    , m_zoomMax(m_maxLevel)
    , m_boxes(kBoxCapacity, kBoxDropStep, kMaxAge)
    , m_markers(kMarkerCapacity, kMarkerDropStep, 0.0)
    , m_recordInterval(m_timeInterval)
    , m_impTextColor(245, 245, 245)
{
    // The rate follows from the bandwidth until a stream header brings its own in
    // handleStreamEventHdr. A result below 1, as for bandwidth 0, falls back to the default,
    // because the rate is used as a divisor.
    const double rate = double(bandwidth) * FFT_Params_WAV.snapshot().rateToBandwidth;
    m_sampleRate = rate >= 1.0 ? uint32_t(rate) : kDefaultRate;
    // A derived plot passes false and takes these steps in its own constructor: a call made from
    // here could not reach its overrides, as that part of the object does not exist yet.
    if (!setUp)
        return;
    timeScaleChanged(span);
    setUpPlot(settings);
}

KvlImpPlotMPA::~KvlImpPlotMPA() = default;

void KvlImpPlotMPA::createCurve(QPointer<QCPGraph> &slot, const QColor &colour, const QString &title)
{
    // Set-up can run again, so the earlier graph goes before its successor is made; on the first
    // run the slot is null and the delete does nothing.
    delete slot.data();
    slot = newTitledGraph(m_timeAxis, m_curveAxis, QPen(colour), title);
}

void KvlImpPlotMPA::setCurvSymbol(QCPGraph *curve, const QColor &colour, int size,
                                  QCPScatterStyle::ScatterShape shape)
{
    if (curve)
        curve->setScatterStyle(QCPScatterStyle(
            shape, QPen(colour, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin), QBrush(colour), size));
}

void KvlImpPlotMPA::setUpPlot(const CChartsSettings &settings)
{
    setPlotType(KvlPlotImpMPA);
    resetXYData();
    m_plot->setAccessibleName(QStringLiteral("blackBG"));
    setAxisColor(m_plot, kAxisText, m_curveAxis);
    setPowerScalePar(QStringLiteral("µPa"), 0.0, 0.01, false);
    createCurve(m_levelCurve, m_levelColor, QStringLiteral("Sound Pressure"));
    if (settings.isChartMarkers())
        setCurvSymbol(m_levelCurve, m_levelColor, 2, QCPScatterStyle::ssDisc);
    resetToFirstZoomStack();

    QCPAxis *time = kvlPlotAxis(m_plot, m_timeAxis);
    QCPAxis *value = kvlPlotAxis(m_plot, m_curveAxis);
    // These curves start without data and supply the titles: drawBoxes later puts the impulse
    // count into one of them, and replotCalc gives m_threshCurve its segments.
    auto legendOnly = [&](QPointer<CImpCurve> &slot, const QString &title, const QColor &colour) {
        slot = new CImpCurve(time, value, title);
        slot->setPen(QPen(colour));
        KvlPlotTitle plotTitle;
        plotTitle.text = title;
        plotTitle.textColour = colour;
        setPlottableTitle(slot, plotTitle);
    };
    legendOnly(m_impLegend, QStringLiteral("Impulse"), m_impulseColor);
    legendOnly(m_imp90Legend, QStringLiteral("Impulse 90%"), m_imp90Color);
    legendOnly(m_threshCurve, QStringLiteral("Detect Threshold"), m_threshColor);
    m_threshCurve->setAntialiased(true);
    m_threshCurve->setTreshColor(m_threshColor);
    m_threshCurve->setImpColor(m_impulseColor);
    // The markers have no legend entry: they stand in for the boxes when those get too many.
    m_shortCurve = new CShortImpCurve(time, value, QString());
    m_shortCurve->setPen(QPen(m_imp90Color));
    m_shortCurve->setAntialiased(true);

    QCPLegend *legend = nullptr;
    switch (settings.lgndAlignment()) {
    case Qt::AlignLeft:
    case Qt::AlignRight:
        legend = addLgndPltItem(settings.lgndAlignment());
        break;
    case Qt::AlignTop:
    case Qt::AlignBottom:
        // A legend above or below the plot skips the row spacing and margins that the side legends
        // get further down.
        addLegend(settings.lgndAlignment());
        return;
    default:
        legend = addLgndPltItem(Qt::AlignLeft);
        break;
    }
    if (legend) {
        legend->setRowSpacing(2);
        legend->setMargins(QMargins(5, 0, 5, 0));
    }
}

void KvlImpPlotMPA::resetXYData()
{
    // Stamps have a meaning only relative to m_clock, so both go back to zero together. The number
    // of chunks is rounded up to cover a shorter last one: 1000 samples in chunks of 300 would
    // need 4.
    m_sampleAge.reset(new float[m_sampleCapacity]());
    m_sampleLevel.reset(new float[m_sampleCapacity]());
    m_chunks.assign((m_sampleCapacity + kChunk - 1) / kChunk, ChunkExtremes());
    m_plotAge.assign(kPlotPoints, 0.0);
    m_plotLevel.assign(kPlotPoints, 0.0);
    m_ringHead = 0;
    m_clock = 0.0;
    m_boxes.clear();
}

float KvlImpPlotMPA::sampleAge(uint32_t index) const
{
    // An index beyond the held samples gives 0, which looks the same as a sample of age 0. A
    // caller that needs to tell them apart has to cap the index itself, as xAt in drawContinuation
    // does.
    if (!m_sampleAge || index >= heldSamples())
        return 0.0f;
    return float(m_clock - double(m_sampleAge[physical(index)]));
}

float KvlImpPlotMPA::sampleLevel(uint32_t index) const
{
    if (!m_sampleLevel || index >= heldSamples())
        return 0.0f;
    return m_sampleLevel[physical(index)];
}

// The ring stores the clock reading at which the sample had age 0, not the age: at clock 10 an age
// of 0.25 is stored as 9.75, and once the clock reads 11 sampleAge gives 1.25. Marking the chunk
// stale makes chunkExtremes scan it again; a write that skipped this would leave old extremes on
// the curve.
void KvlImpPlotMPA::setSample(uint32_t index, float level, float age)
{
    const uint32_t p = physical(index);
    m_sampleLevel[p] = level;
    m_sampleAge[p] = float(m_clock - double(age));
    m_chunks[p / kChunk].stale = true;
}

// Works out the extremes only when they are asked for, so a chunk written by many setSample calls
// is scanned once. The last chunk ends at the ring's capacity. The indices kept are physical ones,
// not ages or sample indices.
const KvlImpPlotMPA::ChunkExtremes &KvlImpPlotMPA::chunkExtremes(uint32_t chunk)
{
    ChunkExtremes &c = m_chunks[chunk];
    if (c.stale) {
        const float *level = m_sampleLevel.get();
        const uint32_t from = chunk * kChunk, to = std::min(from + kChunk, m_sampleCapacity);
        c.lo = c.hi = level[from];
        c.loAt = c.hiAt = from;
        runExtremes(level, from, to, c.lo, c.loAt, c.hi, c.hiAt);
        c.hasNaN = false;
        for (uint32_t p = from; p < to; ++p)
            c.hasNaN |= std::isnan(level[p]);
        c.stale = false;
    }
    return c;
}

void KvlImpPlotMPA::foldLevels(uint32_t from, uint32_t to, float &vMin, uint32_t &pMin, float &vMax,
                               uint32_t &pMax)
{
    const float *level = m_sampleLevel.get();
    // With chunks of 100, a run from 250 to 620 has firstWhole 3 and endWhole 6: 250 to 299 and
    // 600 to 619 are scanned, while chunks 3 to 5 come from their summaries.
    const uint32_t firstWhole = (from + kChunk - 1) / kChunk, endWhole = to / kChunk;
    // A NaN among the levels makes a pass's result depend on where its lanes start: such a run is passed
    // over whole, as before chunks were summarised.
    bool whole = firstWhole < endWhole;
    // Covers the partly used chunks at both ends too. Its calls also refresh the summaries that
    // the loop further down reads straight from m_chunks, so that loop depends on this one having
    // run to its end.
    for (uint32_t c = from / kChunk; whole && c < (to + kChunk - 1) / kChunk; ++c)
        whole = !chunkExtremes(c).hasNaN;
    if (!whole) {
        runExtremes(level, from, to, vMin, pMin, vMax, pMax);
        return;
    }
    if (from < firstWhole * kChunk)
        runExtremes(level, from, firstWhole * kChunk, vMin, pMin, vMax, pMax);
    // Every level folded so far comes before the chunks: the running extremes win ties.
    for (uint32_t c = firstWhole; c < endWhole; ++c) {
        const ChunkExtremes &e = m_chunks[c];
        if (e.hi > vMax) {
            vMax = e.hi;
            pMax = e.hiAt;
        }
        if (e.lo < vMin) {
            vMin = e.lo;
            pMin = e.loAt;
        }
    }
    if (endWhole * kChunk < to)
        runExtremes(level, endWhole * kChunk, to, vMin, pMin, vMax, pMax);
}

// Ages the whole ring at once by advancing the clock, without touching a stamp. Samples that
// belong to the new time have to be stamped after this call.
void KvlImpPlotMPA::ageSamples(double seconds)
{
    m_clock += seconds;
    if (m_clock >= kClockRebase)
        rebaseClock();
}

// Takes the same amount off clock and stamps, which leaves the ages as they are: at clock 64.5 a
// stamp of 64 means age 0.5, and after the shift by 64 they read 0.5 and 0. A clock left to grow
// would cost the float stamps their fine steps.
void KvlImpPlotMPA::rebaseClock()
{
    // A whole number of seconds leaves the stamps' rounding where the ages themselves would have it.
    const double shift = std::floor(m_clock);
    const uint32_t held = heldSamples();
    for (uint32_t i = 0; i < held; ++i)
        m_sampleAge[physical(i)] = float(double(m_sampleAge[physical(i)]) - shift);
    m_clock -= shift;
}

void KvlImpPlotMPA::pushSamples(uint32_t count)
{
    // Moves the head back so that the old index 0 becomes index count, and the caller then writes
    // indices 0 to count - 1 over the oldest slots. The capacity is added first to keep the
    // unsigned value from wrapping: capacity 100, head 10 and count 30 give head 80.
    m_ringHead = (m_ringHead + m_sampleCapacity - count % m_sampleCapacity) % m_sampleCapacity;
}

// Chooses the pressure or the dB fields once, so that addData can treat both modes alike. levels
// points at the record's own trace and must not outlive it; without a trace n becomes 0, on which
// addData gives up.
KvlImpPlotMPA::RecordView KvlImpPlotMPA::viewOf(const SImpulseStatistics &record) const
{
    RecordView view;
    view.n = uint32_t(record.tracePoints());
    if (m_pressureMode) {
        view.thr = record.detectThresh;
        view.rst = record.resetThresh;
        view.levels = record.pressureTrace.get();
    } else {
        view.thr = record.detectThreshDb;
        view.rst = record.resetThreshDb;
        view.levels = record.levelTrace.get();
    }
    if (!view.levels)
        view.n = 0;
    return view;
}

double KvlImpPlotMPA::peakOf(const SImpulseStatistics::SIMP &impulse) const
{
    return m_pressureMode ? impulse.peak : impulse.peakDb;
}

bool KvlImpPlotMPA::ifGap(uint64_t time, int &period, int &gap) const
{
    // The interval counts tenths of a second, so 10 means a period of 1 s. With the last record at
    // 100 and this one at 105 the gap is 4, the seconds in between that no record covers.
    period = int(m_recordInterval * 0.1);
    // A record older than the last one counts as no gap; this also keeps the unsigned difference
    // below from wrapping.
    if (time < m_lastRecordTime) {
        gap = 0;
        return false;
    }
    const int64_t d = int64_t(time - m_lastRecordTime) - period;
    gap = int(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
    return m_lastRecordTime != 0 && gap > m_gapThresh;
}

void KvlImpPlotMPA::holdCopy(const std::shared_ptr<SImpulseStatistics> &statData)
{
    // Older held records would leave the kept time on resume anyway.
    if (m_heldRecords.size() >= kMaxHeldRecords)
        m_heldRecords.erase(m_heldRecords.begin());
    // Holds a copy of the struct, so that changes to the shared record's own fields during the
    // pause do not reach the replay.
    m_heldRecords.push_back(std::make_shared<SImpulseStatistics>(*statData));
}

void KvlImpPlotMPA::addData(std::shared_ptr<SImpulseStatistics> statData)
{
    if (!statData)
        return;
    if (m_paused) {
        holdCopy(statData);
        return;
    }
    const RecordView view = viewOf(*statData);
    const uint32_t n = view.n;
    // A record without level samples has nothing to place and no ambient level to estimate from.
    if (n == 0)
        return;
    const uint32_t R = m_sampleRate;

    // Missing records: from m_gapThresh + 1 seconds on, the hole is filled at the ambient level.
    uint32_t fill = 0;
    int period = 0, gap = 0;
    if (ifGap(statData->timeStamp, period, gap) && m_recordSamples > 0) {
        // Still uses the previous record's sample count: a gap of 4 at 3200 samples a record adds
        // 12800, capped at the ring's size. The product is taken in 64 bits, as a long gap would
        // overflow 32.
        fill = uint32_t(std::min<uint64_t>(uint64_t(gap) * m_recordSamples, m_sampleCapacity));
        if (m_sampleCount > 0 && m_sampleCapacity > fill)
            pushSamples(fill);
        // The clock moves before the filler is stamped, otherwise the filler would age together
        // with the old samples.
        ageSamples(gap);
        m_sampleCount = uint32_t(std::min<uint64_t>(uint64_t(m_sampleCount) + fill, UINT32_MAX));
        const double each = double(gap) / double(fill);
        for (uint32_t k = 0; k < fill; ++k)
            setSample(k, float(m_ambientLevel), float(k * each));
        m_boxes.ageBy(gap);
        m_markers.ageBy(gap);
    }
    // Replaced only now, because the gap fill needed the previous count.
    m_recordSamples = n;
    // In dB mode KvlImpPlotDB::addData still needs the old time for its own gap test, and stores
    // the new one itself.
    if (m_pressureMode)
        m_lastRecordTime = statData->timeStamp;

    // The plot's own copy of the levels: the record itself is shared with other consumers.
    std::vector<float> levels(view.levels, view.levels + n);
    // A padded record is drawn flat at the last ambient estimate and does not change that
    // estimate.
    if (statData->padded) {
        std::fill(levels.begin(), levels.end(), float(m_ambientLevel));
    } else {
        const auto at = [&](double fraction) {
            return levels[std::min<uint32_t>(n - 1, uint32_t(fraction * n))];
        };
        // Takes six samples across the record in three pairs and averages the quieter of each, so
        // a short impulse that hits one sample of a pair does not raise the estimate. Levels 10,
        // 40, 12, 11, 50, 13 give 10 + 11 + 13 = 34, about 11.3.
        const float sum
            = std::min(levels[0], at(0.2)) + std::min(at(0.6), at(0.4)) + std::min(levels[n - 1], at(0.8));
        m_ambientLevel = 0.3333 * double(sum);
    }

    const double thr = view.thr, rst = view.rst;
    if (thr != m_detectThresh)
        setCurveTitle(m_threshCurve, QStringLiteral("Detect Threshold"), thr, 0.0, m_threshColor);
    m_detectThresh = thr;

    // The first record, also after resetPlotData, starts the range as ambient level to threshold;
    // later records only widen it in replotCalc.
    if (m_sampleCount == 0) {
        m_maxLevel = thr;
        m_minLevel = m_ambientLevel;
        m_zoomMin = m_ambientLevel;
        m_zoomMax = thr;
        resetToFirstZoomStack();
    }
    // The first record needs no room made for it, and one that fills the whole ring rewrites each
    // slot anyway.
    if (m_sampleCount > 0 && m_sampleCapacity > n) {
        pushSamples(n);
        ageSamples(1.0);
    }

    m_recordMax = *std::max_element(levels.begin(), levels.end());
    m_levelMax
        = m_pressureMode ? std::max(m_levelMax, m_recordMax) : std::max(statData->maxLevelDb, m_recordMax);
    const float *positions = statData->positionTrace.get();
    for (uint32_t p = 0; p < n; ++p) {
        // Newest first: the record's last sample becomes index 0.
        const uint32_t src = n - 1 - p;
        // Without positions the samples are spread evenly over the second: at rate 32000 with 3200
        // samples, src 0 gets age 1, and src 3199 gets position 31990, age about 0.0003.
        const float pos = positions ? positions[src] : float(src) * float(R) / float(n);
        setSample(p, levels[src], (float(R) - pos) / float(R));
    }
    m_sampleCount = uint32_t(std::min<uint64_t>(uint64_t(m_sampleCount) + n, UINT32_MAX));
    // Older points age before new ones are appended, whose ages already count from this record's
    // end.
    m_boxes.ageBy(1.0);
    m_markers.ageBy(1.0);

    // k marks where the threshold line still has to start: at the record's oldest sample, unless
    // drawContinuation moves it past the end of a continued impulse.
    uint32_t k = n - 1;
    drawContinuation(n, fill, thr, rst, k);
    drawBoxes(*statData, n, thr, rst, k);
    pntContr(m_boxMarks, m_boxes.dropped(), m_boxes.count(), kBoxCapacity, m_boxWinCount, m_boxWinStart);
    m_scrolled = false;
    // In dB mode KvlImpPlotDB::addData calls replot once its exposure point is in, so a call here
    // would draw the plot twice.
    if (m_pressureMode)
        replot();
}

// Turns an offset into the second, in sample-rate units, into a sample index: first by proportion,
// then by walking until the sample ages reach the wanted age a, since a position trace may space
// samples unevenly. With R 32000, n 3200 and pending 8000 it starts at 3199 - 800 = 2399 and aims
// at age 0.75. Higher indices are older; limit bounds the walk in that direction.
uint32_t KvlImpPlotMPA::searchPending(int pending, uint32_t n, uint32_t limit) const
{
    const double R = m_sampleRate;
    // Clamped: an impulse that runs on beyond the next second, or a rate below the processor's, would
    // otherwise point before the newest sample.
    const double back = std::floor((double(n) / R) * pending + 0.5);
    const uint32_t k0 = uint32_t(std::clamp((double(n) - 1.0) - back, 0.0, double(n - 1)));
    const double a = (R - pending) / R;
    limit = std::min(limit, n - 1);
    uint32_t i = k0;
    if (sampleAge(k0) > a) {
        while (i > 0) {
            --i;
            if (sampleAge(i) <= a)
                break;
        }
    } else if (sampleAge(k0) < a && k0 < limit) {
        while (i < limit) {
            ++i;
            if (sampleAge(i) >= a)
                break;
        }
    }
    return i;
}

void KvlImpPlotMPA::drawContinuation(uint32_t n, uint32_t fill, double thr, double rst, uint32_t &k)
{
    const double Lp = m_pendingLevel;
    // The continuing impulse lies in the second after the previous record, which a gap fill moved back.
    const auto xAt = [&](uint32_t index) {
        // With n 3200 and a fill of 12800, index 3199 becomes 15999, right beside the previous
        // record's newest sample at 16000.
        return double(sampleAge(std::min(index + fill, heldSamples() - 1)));
    };
    if (m_pending90Start > 0) {
        appendBox(xAt(n - 1), Lp, KvlImpSegment::Impulse);
        k = searchPending(m_pending90Start, n, n - 1);
        appendBox(xAt(k), Lp, KvlImpSegment::Marked);
        appendBox(xAt(k), thr, KvlImpSegment::Marked);
        m_pending90Start = 0;
    }
    // The edges are taken in time order, and each search gets the k left by the one before as its
    // limit, so that the outline moves forward. A pending value is zeroed once drawn, or the next
    // record would draw it again.
    if (m_pending90End > 0) {
        appendBox(xAt(k), Lp, KvlImpSegment::Marked);
        k = searchPending(m_pending90End, n, k);
        appendBox(xAt(k), Lp, KvlImpSegment::Marked);
        appendBox(xAt(k), thr, KvlImpSegment::Marked);
        m_pending90End = 0;
    }
    if (m_pendingEnd > 0) {
        appendBox(xAt(k), Lp, KvlImpSegment::Impulse);
        k = searchPending(m_pendingEnd, n, k);
        appendBox(xAt(k), Lp, KvlImpSegment::Impulse);
        appendBox(xAt(k), rst, KvlImpSegment::Impulse);
        appendBox(xAt(k), thr, KvlImpSegment::Threshold);
        m_pendingEnd = 0;
        // The threshold line resumes one sample newer than the impulse's end, unless that end is
        // already the newest sample.
        if (k > 0)
            --k;
    }
}

// Appends an outline that runs forward in time: along the threshold, up to each peak, back down
// and on. An edge beyond this record's second cannot be placed yet; it is left in the m_pending
// fields for drawContinuation when the next record comes. The order of the appends is the order in
// which the line is drawn.
void KvlImpPlotMPA::drawBoxes(const SImpulseStatistics &record, uint32_t, double thr, double rst, uint32_t k)
{
    const uint32_t R = m_sampleRate;
    if (record.impulses.empty()) {
        appendBox(sampleAge(k), thr, KvlImpSegment::Threshold);
        appendBox(sampleAge(0), thr, KvlImpSegment::Threshold);
        return;
    }
    m_impCount += int(record.impulses.size());
    setCurveTitle(m_impLegend, QStringLiteral("Impulse"), m_impCount, 0.0, m_impTextColor);
    appendBox(sampleAge(k), thr, KvlImpSegment::Threshold);
    bool continues = false;
    for (const SImpulseStatistics::SIMP &impulse : record.impulses) {
        const double L = peakOf(impulse);
        // endSample counts from the start of this second: with R 32000 an end at 40000 leaves 8000
        // samples to be drawn with the next record.
        const bool thisContinues = impulse.endSample > R;
        if (thisContinues) {
            m_pendingLevel = L;
            m_pendingEnd = int(std::min<uint32_t>(impulse.endSample - R, INT32_MAX));
            continues = true;
        }
        const double xs = ageOf(impulse.startSample, R);
        appendBox(xs, thr, KvlImpSegment::Impulse);
        appendBox(xs, L, KvlImpSegment::Impulse);
        m_markers.append(xs, rst);
        m_markers.append(xs, L);
        if (impulse.start90 > R) {
            m_pending90Start = int(std::min<uint32_t>(impulse.start90 - R, INT32_MAX));
            if (impulse.end90 > R)
                m_pending90End = int(std::min<uint32_t>(impulse.end90 - R, INT32_MAX));
        } else {
            if (impulse.end90 > R)
                m_pending90End = int(std::min<uint32_t>(impulse.end90 - R, INT32_MAX));
            const double x90 = ageOf(impulse.start90, R);
            // Down to the threshold and up again, so the mark is a vertical line and the outline
            // goes on at the peak level.
            appendBox(x90, L, KvlImpSegment::Marked);
            appendBox(x90, thr, KvlImpSegment::Marked);
            appendBox(x90, L, KvlImpSegment::Marked);
            if (impulse.end90 <= R) {
                const double xe = ageOf(impulse.end90, R);
                appendBox(xe, L, KvlImpSegment::Marked);
                appendBox(xe, rst, KvlImpSegment::Marked);
                appendBox(xe, L, KvlImpSegment::Impulse);
            }
        }
        if (!thisContinues) {
            const double xe = ageOf(impulse.endSample, R);
            appendBox(xe, L, KvlImpSegment::Impulse);
            appendBox(xe, rst, KvlImpSegment::Impulse);
            appendBox(xe, thr, KvlImpSegment::Threshold);
        }
    }
    // An impulse that runs on keeps the outline open at its peak; drawContinuation closes it and
    // takes the threshold line up again.
    if (!continues)
        appendBox(sampleAge(0), thr, KvlImpSegment::Threshold);
}

void KvlImpPlotMPA::visibleLevels(uint32_t start, uint32_t end, uint32_t step, double &minLevel,
                                  double &maxLevel, int &points)
{
    const float *level = m_sampleLevel.get();
    const float *stamp = m_sampleAge.get();
    const auto out = [&](uint32_t p) {
        m_plotAge[points] = m_clock - double(stamp[p]);
        m_plotLevel[points] = level[p];
        ++points;
    };
    // A thinned chunk writes two points, so the loop goes on only while at least two slots are
    // free.
    for (uint32_t i = start; i < end && points < kPlotPoints - 1; i += step) {
        if (step == 1) {
            out(physical(i));
            continue;
        }
        // The largest and the smallest level of the chunk (the first of equal values), in age order.
        const uint32_t stop = std::min(i + step, end + 1);
        uint32_t pMin = physical(i), pMax = pMin;
        float vMin = level[pMin], vMax = vMin;
        // The chunk may wrap around the ring: two contiguous runs at most.
        uint32_t j = i;
        while (j < stop) {
            const uint32_t p0 = physical(j);
            const uint32_t run = std::min(stop - j, m_sampleCapacity - p0);
            foldLevels(p0, p0 + run, vMin, pMin, vMax, pMax);
            j += run;
        }
        const double aMin = m_clock - double(stamp[pMin]), aMax = m_clock - double(stamp[pMax]);
        // Indices run from new to old, so the extreme with the smaller age goes first.
        if (aMax < aMin) {
            out(pMax);
            out(pMin);
        } else {
            out(pMin);
            out(pMax);
        }
    }
    for (int q = 0; q < points; ++q) {
        minLevel = std::min(minLevel, m_plotLevel[q]);
        maxLevel = std::max(maxLevel, m_plotLevel[q]);
    }
}

void KvlImpPlotMPA::replotCalc()
{
    if (!m_sampleLevel || m_sampleCount == 0 || !m_zoomer)
        return;
    const QRectF rect = m_zoomer->zoomRect();
    const uint32_t N = heldSamples();
    const uint32_t n = m_recordSamples;
    const auto indexOf = [&](double edge) -> uint32_t {
        if (edge < 0.0)
            return 0;
        return uint32_t(std::min(std::floor(double(n) * edge), double(N - 1)));
    };
    const uint32_t i0 = indexOf(rect.left()), i1 = indexOf(rect.left() + rect.width());
    // One record's worth of samples is added on both sides, so that the curve runs beyond the
    // edges of the view. At 3200 samples a record, a view from 10 to 20 s reads indices 28800 to
    // 67200, if that many are held.
    const uint32_t start = i0 > n ? std::min(i0 - n, N - 1) : 0;
    const uint32_t end = std::min<uint64_t>(uint64_t(i1) + n, N - 1);
    const uint32_t count = end - start + 1;
    // Each chunk of step samples becomes two points, hence the factor 2: 38401 samples on 6000
    // plot points give step 13, so 2954 chunks and 5908 points.
    const uint32_t step
        = count > uint32_t(kPlotPoints) ? uint32_t(std::ceil(2.0 * count / double(kPlotPoints))) : 1;

    double visMin = std::numeric_limits<double>::max(), visMax = std::numeric_limits<double>::lowest();
    int points = 0;
    visibleLevels(start, end, step, visMin, visMax, points);
    m_levelCurve->setData(QVector<double>(m_plotAge.begin(), m_plotAge.begin() + points),
                          QVector<double>(m_plotLevel.begin(), m_plotLevel.begin() + points));

    int first = 0, last = 0;
    const int hi = std::min(m_boxWinCount, m_boxes.count()) - 1;
    const int shown
        = hi >= m_boxWinStart ? indXCalc(rect, m_boxes.ages(), m_boxWinStart, hi, first, last) : 0;
    if (shown > 0 && shown <= kMaxDrawnBoxes) {
        m_threshCurve->setSegments(m_boxes.ages() + last, m_boxes.levels() + last, m_boxes.kinds() + last,
                                   shown);
        m_shortCurve->data()->clear();
    } else {
        m_threshCurve->setSegments(nullptr, nullptr, nullptr, 0);
        if (m_markers.count() > 0 && shown > 0) {
            indXCalc(rect, m_markers.ages(), 0, m_markers.count() - 1, first, last);
            const int markers = first - last;
            m_shortCurve->setData(
                QVector<double>(m_markers.ages() + last, m_markers.ages() + last + markers),
                QVector<double>(m_markers.levels() + last, m_markers.levels() + last + markers));
        } else {
            m_shortCurve->data()->clear();
        }
    }

    // Counts the threshold as visible, which also gives both limits real values when no level
    // point was drawn.
    visMin = std::min(visMin, m_detectThresh);
    visMax = std::max(visMax, m_detectThresh);
    // Kept from before the range widens, because rescaleVoltage is given the old limits along with
    // the new ones.
    const double oldMin = m_minLevel, oldMax = m_maxLevel;
    m_minLevel = std::min(m_minLevel, visMin);
    m_maxLevel = std::max(m_maxLevel, visMax);
    bool widened = false;
    if (m_zoomMin > m_minLevel) {
        m_zoomMin = m_minLevel;
        m_zoomMax = std::max(m_zoomMax, m_maxLevel);
        widened = true;
    } else if (m_maxLevel > m_zoomMax) {
        m_zoomMax = m_maxLevel;
        widened = true;
    }
    if (widened) {
        resetToFirstZoomStack();
        emit signalResetToFirstZoom(m_devId);
    }

    if (m_zoomer->isMBReleased()) {
        const QRectF zoom = m_zoomer->zoomRect();
        double bottom = float(zoom.top()), top = float(zoom.top() + zoom.height());
        rescaleVoltage(m_scaleDraw.data(), bottom, top, bottom, top, oldMin, oldMax, true);
    } else {
        rescaleVoltage(m_scaleDraw.data(), m_minLevel, m_maxLevel, visMin, visMax, oldMin, oldMax, false);
    }

    if (m_pressureMode) {
        setCurveTitle(m_levelCurve, QStringLiteral("Sound Pressure"), m_recordMax, m_levelMax,
                      m_recordMax > m_detectThresh ? m_impulseColor : m_levelColor);
    } else {
        pkSPLTitle(m_levelCurve, QStringLiteral("Sound Pressure"), m_recordMax, m_levelMax, m_detectThresh,
                   m_levelColor, m_impulseColor);
    }
}

void KvlImpPlotMPA::replot()
{
    // In dB mode KvlImpPlotDB::replot calls replotCalc itself, since it has to add its curve
    // before the repaint.
    if (m_pressureMode)
        replotCalc();
    // The zoomer sets the axes from here on: the base's automatic value axis would undo its zoom.
    m_plot->replot();
}

void KvlImpPlotMPA::resetToFirstZoomStack()
{
    if (!m_scaleDraw)
        return;
    // The scale and the zoom base get the same limits, so a change of m_zoomMin or m_zoomMax takes
    // effect only after this method has run.
    m_scaleDraw->setRefMin(m_zoomMin);
    m_scaleDraw->setRefMax(m_zoomMax);
    CKvlComPlot::resetToFirstZoomStack(QRectF(0.0, m_zoomMin, m_timeLength, m_zoomMax - m_zoomMin));
}

void KvlImpPlotMPA::timeScaleChanged(double seconds)
{
    CKvlComStatsPlot::timeScaleChanged(seconds);
    if (!m_zoomer)
        return;
    if (m_scaleDraw) {
        m_scaleDraw->setRefMin(m_zoomMin);
        m_scaleDraw->setRefMax(m_zoomMax);
    }
    m_zoomer->setFirstStack(0.0, m_zoomMin, seconds, m_zoomMax - m_zoomMin);
    resetToFirstZoomStack();
}

void KvlImpPlotMPA::resetPlotData()
{
    m_boxes.clear();
    m_pendingEnd = m_pending90Start = m_pending90End = 0;
    // A count of 0 makes addData start a new level range with the next record, and a last time of
    // 0 keeps ifGap from seeing the pause before it as a gap.
    m_sampleCount = 0;
    m_lastRecordTime = 0;
    m_markers.clear();
    m_pendingLevel = 0.0;
    m_boxMarks = {};
    m_boxWinCount = m_boxWinStart = 0;
    m_zoomMin = 0.0;
    m_levelMax = 0.0;
    m_zoomMax = 0.01;
}

void KvlImpPlotMPA::setDetectThresh(double thresh)
{
    // Pressure mode takes its threshold from the records alone. In dB mode the value set here
    // lasts until the next record brings its own.
    if (m_pressureMode)
        return;
    if (thresh != m_detectThresh)
        setCurveTitle(m_threshCurve, QStringLiteral("Detect Threshold"), thresh, 0.0, m_threshColor);
    m_detectThresh = thresh;
}

void KvlImpPlotMPA::setPause(bool pause)
{
    if (pause == m_paused)
        return;
    // Cleared before the replay, or addData would put the records straight back on hold. Being
    // virtual, addData runs the derived plot's version for each of them, in order of arrival.
    m_paused = pause;
    if (pause)
        return;
    std::vector<std::shared_ptr<SImpulseStatistics>> held;
    held.swap(m_heldRecords);
    for (const auto &record : held)
        addData(record);
    replot();
}

double KvlImpPlotMPA::maxTime() const
{
    if (m_recordSamples == 0)
        return 0.0;
    // Whole records only: a record still filling adds no time.
    const uint32_t records = m_sampleCount / m_recordSamples;
    // With 32000 samples counted, 3200 a record and an interval of 10, that is 10 records and 10
    // s. The count includes gap filler and goes on past the ring's size.
    return double(records * uint32_t(m_recordInterval)) * 0.1;
}

void KvlImpPlotMPA::scroll(double position)
{
    if (m_recordSamples == 0)
        return;
    CKvlComStatsPlot::scroll(position, maxTime());
}

void KvlImpPlotMPA::handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> eventHdr, HylDeviceId)
{
    if (!eventHdr || eventHdr->m_streamType != HylStreamImpulses)
        return;
    const auto &wav = eventHdr->streamSetupChunk().wavSetup();
    // A rate of 0 is ignored, as ages are divided by it. The new rate applies to records placed
    // from now on; samples already in the ring keep their ages.
    if (wav && wav->sampleRate() != 0 && wav->sampleRate() != m_sampleRate)
        m_sampleRate = wav->sampleRate();
}

void KvlImpPlotMPA::handleHeaderError(HylDeviceId devId, unsigned int)
{
    // Without a last time the next record is not tested for a gap, so the break after the error is
    // not filled.
    if (devId == m_devId)
        m_lastRecordTime = 0;
}

// ---- index functions ------------------------------------------------------------------------------

int KvlImpPlotMPA::findLim(const double *arr, double v, int lo, int hi)
{
    // Searches ages that fall as the index rises and settles for a point within 1 s of v, or one
    // whose neighbour lies on the other side of v. The result may therefore be a few points off,
    // and indXCalc walks on from it to the exact edge.
    if (hi <= lo)
        return lo;
    const auto brackets = [&](int i) {
        if (i < lo || i >= hi)
            return false;
        return (arr[i] <= v && v <= arr[i + 1]) || (arr[i + 1] <= v && v <= arr[i]);
    };
    if (std::abs(arr[lo] - v) < 1.0)
        return lo;
    if (std::abs(arr[hi] - v) < 1.0)
        return hi;
    int c = int(std::floor(hi * 0.5));
    c = std::clamp(c, lo, hi);
    if (brackets(c))
        return c;
    int lower = lo, upper = hi;
    // Halving ends in at most log2(hi) steps; the bound only guards against a disordered array.
    for (int guard = 0; guard < 64; ++guard) {
        if (std::abs(arr[c] - v) < 1.0)
            return c;
        int next;
        if (arr[c] > v + 1.01) {
            next = int(std::floor((upper + c) * 0.5));
            if (next >= hi)
                return next;
            if (upper - c <= 2)
                return c;
            lower = c;
        } else if (arr[c] < v - 1.01) {
            next = int(std::floor((c + lower) * 0.5));
            if (next >= hi)
                return next;
            if (c - lower <= 2)
                return lower;
            upper = c;
        } else {
            // Reached when the age is between 1 and 1.01 s away from v, where halving gives no
            // clear direction; the rest of the interval is then searched point by point.
            for (int i = lower; i < upper; ++i)
                if (brackets(i))
                    return i;
            return lower;
        }
        c = next;
        if (brackets(c))
            return c;
    }
    return c;
}

int KvlImpPlotMPA::indXCalc(const QRectF &rect, const double *arr, int lo, int hi, int &first, int &last)
{
    if (hi < lo) {
        first = last = lo;
        return 0;
    }
    const double left = rect.left(), right = rect.left() + rect.width();
    first = findLim(arr, left, lo, hi);
    last = findLim(arr, right, lo, hi);
    if (first < last)
        std::swap(first, last);
    // Both walks go on until a point lies on or beyond the edge, or the window ends, so that lines
    // reach the border of the view. For ages 100, 80, 60, 40, 20, 0 and a view from 10 to 45 s,
    // findLim gives 3 and 2; first moves on to 5, last stays at 2, and four points are shown.
    while (last > lo && arr[last] < right)
        --last;
    while (first < hi && arr[first] > left)
        ++first;
    return first - last + 1;
}

void KvlImpPlotMPA::pntContr(std::queue<int> &q, int shift, int count, unsigned maxSize, int &outCount,
                             int &outStart)
{
    // Until the queue holds maxSize marks, one per call, the window is the whole store.
    if (q.size() < maxSize) {
        q.push(count);
        outCount = count;
        outStart = 0;
        return;
    }
    const int f = q.front();
    q.push(count + shift);
    q.pop();
    // Marks count points since the start, so shift is taken off to get a present index. With f 10,
    // shift 20 and count 100 the start comes to -10 and the count to 110; the marked point has
    // been dropped, so they become 0 and 100.
    outCount = (count + shift) - f;
    outStart = f - shift;
    if (outStart < 0) {
        outCount += outStart;
        outStart = 0;
    }
}
