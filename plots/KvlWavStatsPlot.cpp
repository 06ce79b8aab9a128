/*
 * Turns a stream of level records into curves that are redrawn as a whole after each record.
 * addData shifts every trace's array by one, writes the new levels at index 0, repeats them over
 * missing time, and then hands the arrays to the curves. While the plot is paused, records go to a
 * buffer instead, and setPause replays them through addData in order of arrival. The arrays must
 * have been sized by setUpPlot before the first record comes in.
 */
#include "plots/KvlWavStatsPlot.h"

#include <cmath>

#include <qcustomplot.h>

#include "plots/CCommonPlotZoomer.h"
#include "plots/KvlPlotSupport.h"
#include "qtcommon/logging/KvlLogCategories.h"
#include "qtcommon/settings/CChartsSettings.h"

namespace {

const QString kCurveLayer = QStringLiteral("kvlCurves");
constexpr int kPleasingSpline = 5;

// The layer of the statistics curves, just above the plottables' own: the curves are drawn over the
// threshold lines.
QCPLayer *curveLayer(QCustomPlot *plot)
{
    // Layer names are unique within a QCustomPlot, so a layer made earlier is reused.
    if (QCPLayer *existing = plot->layer(kCurveLayer))
        return existing;
    plot->addLayer(kCurveLayer, plot->layer(QStringLiteral("main")), QCustomPlot::limAbove);
    return plot->layer(kCurveLayer);
}

QCPScatterStyle::ScatterShape shapeOf(TraceCurves kind)
{
    switch (kind) {
    case SPLrms:
        return QCPScatterStyle::ssDisc;
    case Peak:
        return QCPScatterStyle::ssDiamond;
    case CumSEL:
        return QCPScatterStyle::ssSquare;
    // PkPk would land here, but setUpPlot gives it the star without asking this function.
    default:
        return QCPScatterStyle::ssTriangle;
    }
}

// Six-pointed star: two triangles, as the peak-to-peak markers are drawn.
QPainterPath sixPointedStar()
{
    QPainterPath path;
    for (int t = 0; t < 2; ++t) {
        QPolygonF triangle;
        for (int k = 0; k < 3; ++k) {
            // The first triangle has its corners at 90, 210 and 330 degrees, the second at 270, 30
            // and 150. The sine is negated because y grows downwards when painting.
            const double angle = (90.0 + 180.0 * t + 120.0 * k) * M_PI / 180.0;
            triangle << QPointF(0.5 * std::cos(angle), -0.5 * std::sin(angle));
        }
        // Repeating the first corner closes the outline; otherwise the third edge would not be
        // stroked.
        triangle << triangle.first();
        path.addPolygon(triangle);
    }
    // Both triangles turn the same way, so winding fill also covers their overlap. The default
    // odd-even rule would leave the middle hollow.
    path.setFillRule(Qt::WindingFill);
    return path;
}

} // namespace

WaveStatsCurve::WaveStatsCurve(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : CKvlSplineGraph(keyAxis, valueAxis)
{}

KvlLegendData WaveStatsCurve::legendData() const
{
    // Read from the graph's own data, so the value is that of the last setData and not of a trace
    // array changed since.
    const auto samples = data();
    return {name(), samples->isEmpty() ? 0.0 : samples->constBegin()->value, m_colour};
}

KvlWavStatsPlot::KvlWavStatsPlot(unsigned int timeLength, int timeInterval, const CChartsSettings &settings,
                                 QWidget *parent)
    : CKvlComStatsPlot(timeLength, timeInterval, true, parent != nullptr, nullptr)
    , m_peakColor(plotColor(1))
    , m_pkPkColor(plotColor(2))
    , m_splColor(plotColor(0))
    , m_cumSELColor(plotColor(4))
    , m_peakAlarmColor(plotColor(5))
{
    setUpPlot(settings);
}

KvlWavStatsPlot::~KvlWavStatsPlot()
{
    // Only the trace records are deleted here; their curves go with the QCustomPlot.
    for (SWaveStatsTrace *trace : m_traces)
        delete trace;
}

void KvlWavStatsPlot::addTrace(TraceCurves kind, const QString &name, const QColor &colour)
{
    auto *curve = new WaveStatsCurve(kvlPlotAxis(m_plot, m_timeAxis), kvlPlotAxis(m_plot, m_valueAxis));
    curve->setAntialiased(true);
    curve->setLineStyle(QCPGraph::lsLine);
    curve->setCurveFitter(CKvlSplineFitter(kPleasingSpline));
    curve->setName(name);
    // The values start empty and get their size in setUpPlot. The trace has to be in the list
    // before curveByName can find it.
    m_traces.push_back(new SWaveStatsTrace{kind, curve, {}});
    SWaveStatsTrace *first = curveByName(kind);
    first->curve->setColour(colour);
    first->curve->setPen(QPen(colour, m_penWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    KvlPlotTitle title;
    title.text = name;
    title.textColour = colour;
    setPlottableTitle(first->curve, title);
}

void KvlWavStatsPlot::setUpPlot(const CChartsSettings &settings)
{
    setPlotType(KvlPlotWavStats);
    addTrace(SPLrms, QStringLiteral("SPLrms"), m_splColor);
    addTrace(Peak, QStringLiteral("Peak"), m_peakColor);
    addTrace(PkPk, QStringLiteral("Pk-Pk"), m_pkPkColor);
    addTrace(CumSEL, QStringLiteral("cumSEL"), m_cumSELColor);
    QCPLayer *layer = curveLayer(m_plot);
    for (SWaveStatsTrace *trace : m_traces) {
        trace->curve->setLayer(layer);
        // Every array has the full window length from the start: shiftValues and addData write by
        // index and never grow it.
        trace->values.assign(capacity(), 0.0);
        trace->curve->setVisible(true);
    }
    replot();

    if (settings.isChartMarkers()) {
        const double size = settings.markerSize();
        for (SWaveStatsTrace *trace : m_traces) {
            const QColor colour = trace->curve->colour();
            const QPen pen(colour, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
            QCPScatterStyle style = trace->kind == PkPk
                                        ? QCPScatterStyle(sixPointedStar(), pen, QBrush(colour), size)
                                        : QCPScatterStyle(shapeOf(trace->kind), pen, QBrush(colour), size);
            trace->curve->setScatterStyle(style);
        }
    }

    // Only the four exact values are matched; anything else, a combination of flags included, puts
    // the legend item on the left.
    switch (settings.lgndAlignment()) {
    case Qt::AlignLeft:
    case Qt::AlignRight:
        addLgndPltItem(settings.lgndAlignment());
        break;
    case Qt::AlignTop:
    case Qt::AlignBottom:
        addLegend(settings.lgndAlignment());
        break;
    default:
        addLgndPltItem(Qt::AlignLeft);
        break;
    }
}

SWaveStatsTrace *KvlWavStatsPlot::curveByName(TraceCurves kind) const
{
    for (SWaveStatsTrace *trace : m_traces)
        if (trace->kind == kind)
            return trace;
    return nullptr;
}

void KvlWavStatsPlot::shiftValues()
{
    // At most capacity() - 1 values move, so the last write stays inside the array and the oldest
    // value drops out of a full window. With a capacity of 60 and 60 records, indexes 0 to 58 move
    // to 1 to 59. The copy runs backwards because the ranges overlap. Index 0 keeps its value,
    // which the gap filling in addData relies on.
    const size_t count = std::min<size_t>(m_numRecs, capacity() - 1);
    for (SWaveStatsTrace *trace : m_traces)
        std::copy_backward(trace->values.begin(), trace->values.begin() + count,
                           trace->values.begin() + count + 1);
}

// Maintains the maximum over the last m_maxKeepInterv units of record time. Unlike the plain
// running maximum it can fall again, once a high peak has aged out.
void KvlWavStatsPlot::keepPeak(int64_t time, double peak, SWaveStatsTrace *trace)
{
    // Several records with the same time share one entry, which holds their highest peak.
    auto it = m_peakByTime.find(time);
    if (it == m_peakByTime.end() || it->second < peak)
        m_peakByTime[time] = peak;
    // The entry for this time exists by now, so the first key is never later than it and the
    // unsigned difference cannot wrap. With an interval of 160 and a time of 1000, entries before
    // 840 go and 840 itself stays.
    while (!m_peakByTime.empty() && uint64_t(time - m_peakByTime.begin()->first) > m_maxKeepInterv)
        m_peakByTime.erase(m_peakByTime.begin());
    // Starting from 0 means that the maximum never falls below 0, even if all kept peaks are
    // negative.
    double largest = 0.0;
    for (const auto &[key, value] : m_peakByTime)
        largest = std::max(largest, value);
    trace->curve->setMaximum(float(largest));
}

void KvlWavStatsPlot::addData(std::shared_ptr<SWavStatistics> statData)
{
    if (!statData)
        return;
    if (m_pause) {
        // A pause keeps at most one window of records: older ones would leave the window on resume
        // anyway; their levels still count for the maxima.
        if (!m_pauseBuf.empty() && m_pauseBuf.size() >= capacity()) {
            keepMaxima(*m_pauseBuf.front());
            m_pauseBuf.erase(m_pauseBuf.begin());
        }
        // The buffer holds its own copy, so later changes to the caller's record do not reach it.
        m_pauseBuf.push_back(std::make_shared<SWavStatistics>(*statData));
        return;
    }
    const int64_t t = statData->timeStamp;
    // The range before this record, compared at the end to decide on new axis scales.
    const double oldMin = m_minLevel, oldMax = m_maxLevel;
    if (m_numRecs > 0)
        shiftValues();

    auto take = [&](TraceCurves kind, float level) -> SWaveStatsTrace * {
        SWaveStatsTrace *trace = curveByName(kind);
        if (!trace)
            return nullptr;
        const double v = level;
        trace->values[0] = v;
        // The first record after a start or a reset begins the level range anew. This needs SPLrms
        // to be taken before the other kinds, whose levels then only widen the range.
        if (kind == SPLrms && m_numRecs == 0) {
            m_minLevel = m_maxLevel = v;
        } else {
            m_minLevel = std::min(m_minLevel, v);
            m_maxLevel = std::max(m_maxLevel, v);
        }
        if (v > trace->curve->maximum())
            trace->curve->setMaximum(float(v));
        return trace;
    };
    if (SWaveStatsTrace *trace = take(SPLrms, statData->splRmsDb))
        setCurveTitle(trace->curve, QStringLiteral("SPLrms"), trace->values[0], trace->curve->maximum(),
                      m_splColor);
    if (SWaveStatsTrace *trace = take(Peak, statData->peakDb)) {
        // Runs after take has raised the maximum, and replaces it with the highest peak still
        // inside the keep interval. The title below then shows that value.
        if (!m_isInfinitKeepInterv)
            keepPeak(t, trace->values[0], trace);
        pkSPLTitle(trace->curve, QStringLiteral("Peak"), trace->values[0], trace->curve->maximum(),
                   m_pkThresh, m_peakColor, m_peakAlarmColor);
    }
    if (SWaveStatsTrace *trace = take(PkPk, statData->pkPkDb))
        setCurveTitle(trace->curve, QStringLiteral("Pk-Pk"), trace->values[0], trace->curve->maximum(),
                      m_pkPkColor);
    if (SWaveStatsTrace *trace = take(CumSEL, statData->selCumDb)) {
        m_cumSEL = trace->values[0];
        cumSELTitle(trace->curve, QStringLiteral("cumSEL"), trace->values[0], trace->curve->maximum());
    }
    m_numRecs = std::min(m_numRecs + 1, capacity());

    // A last time of 0 means that there is no earlier record to measure a gap from.
    if (m_lastTime != 0) {
        // The newest levels fill the positions of missing records; a gap of more than a window fills
        // one window (a clock jump of days must not stall the display).
        const double f = 1.0 / (m_timeInterval * 0.1) + 1e-9;
        // f is the number of records per second, and the tiny addition keeps a whole product from
        // being truncated to one less. At an interval of 10 tenths, a step of 4 seconds gives a
        // gap of just over 3 and three fills; a step of 1 second gives 0 and none.
        const int32_t d = int32_t(t - m_lastTime);
        const double gap = (d - 1) * f;
        if (gap > f) {
            const double fills = std::min(std::trunc(gap), double(capacity()));
            for (int i = 0; i < int(fills); ++i) {
                shiftValues();
                m_numRecs = std::min(m_numRecs + 1, capacity());
            }
        }
    }
    m_lastTime = t;

    // Keys and values are cut to the same length.
    const qsizetype n = std::min<qsizetype>(m_numRecs, m_timePos.size());
    const QVector<double> keys(m_timePos.begin(), m_timePos.begin() + n);
    // The last argument tells the graph that the keys already ascend, so m_timePos has to be in
    // ascending order.
    for (SWaveStatsTrace *trace : m_traces)
        trace->curve->setData(keys, QVector<double>(trace->values.begin(), trace->values.begin() + n), true);
    // Comes after setData because legendData reads the levels back from the curves.
    emit legendDataChanged(legendData());

    // The axes are rescaled when the range widens or an end moves by more than 5 % of the larger
    // span. If 40 to 100 becomes 42 to 99 after a reset, the limit is 3 and the scales stay; 50 to
    // 90 rescales.
    const double w = std::max(oldMax - oldMin, m_maxLevel - m_minLevel);
    if (m_minLevel < oldMin || m_maxLevel > oldMax || std::abs(oldMin - m_minLevel) > 0.05 * w
        || std::abs(oldMax - m_maxLevel) > 0.05 * w)
        setAxisScales();
    m_scrolled = false;
    replot();
}

void KvlWavStatsPlot::keepMaxima(const SWavStatistics &record)
{
    const std::pair<TraceCurves, float> levels[] = {
        {SPLrms, record.splRmsDb}, {Peak, record.peakDb}, {PkPk, record.pkPkDb}, {CumSEL, record.selCumDb}};
    for (const auto &[kind, level] : levels) {
        SWaveStatsTrace *trace = curveByName(kind);
        if (!trace)
            continue;
        // With a limited keep interval the peak goes through the timed store, so that it can
        // expire later like a drawn one. The other maxima only rise.
        if (kind == Peak && !m_isInfinitKeepInterv)
            keepPeak(record.timeStamp, level, trace);
        else if (level > trace->curve->maximum())
            trace->curve->setMaximum(level);
    }
}

QList<KvlLegendData> KvlWavStatsPlot::legendData() const
{
    QList<KvlLegendData> data;
    for (SWaveStatsTrace *trace : m_traces)
        data.append(trace->curve->legendData());
    return data;
}

void KvlWavStatsPlot::setPause(bool pause)
{
    if (pause == m_pause)
        return;
    // The flag must be cleared before the replay, or addData would put each record straight back
    // into the buffer.
    m_pause = pause;
    if (pause)
        return;
    std::vector<std::shared_ptr<SWavStatistics>> buffered;
    buffered.swap(m_pauseBuf);
    for (const auto &record : buffered)
        addData(record);
    replot();
}

void KvlWavStatsPlot::resetPlotData()
{
    // The arrays keep their old values, but none is drawn again because only the first m_numRecs
    // are handed to the curves.
    m_numRecs = 0;
    m_lastTime = 0;
}

void KvlWavStatsPlot::setMaxKeepInterv(int interval, bool infinite)
{
    // A negative interval counts as 0, which drops every peak older than the current record.
    m_maxKeepInterv = unsigned(std::max(0, interval));
    m_isInfinitKeepInterv = infinite;
}

void KvlWavStatsPlot::setTimeInterval(int timeInterval)
{
    if (!setRecordInterval(timeInterval)) {
        KVL_WARNING("plots") << "KvlWavStatsPlot: record interval " << timeInterval << " refused";
        return;
    }
    // Threshold lines in use are set again at their present levels once the new interval has been
    // accepted.
    if (m_selThreshCurve)
        setSELThresh(m_selThresh);
    if (m_pkThreshCurve)
        setPkThresh(m_pkThresh);
}

double KvlWavStatsPlot::maxTime() const
{
    // 600 records at 10 tenths of a second give 600 seconds.
    return int32_t(m_numRecs * m_timeInterval) * 0.1;
}

void KvlWavStatsPlot::scroll(double position)
{
    CKvlComStatsPlot::scroll(position, maxTime());
}

void KvlWavStatsPlot::showCurve(QCPAbstractPlottable *item, bool on)
{
    if (!item)
        return;
    item->setVisible(on);
    replot();
}

void KvlWavStatsPlot::legendChecked(const QVariant &itemInfo, bool on)
{
    auto *item = itemInfo.value<QCPAbstractPlottable *>();
    // The pointer is only compared until the plot is found to hold it, so one to a plottable
    // already removed is ignored.
    for (int i = 0; item && i < m_plot->plottableCount(); ++i) {
        if (m_plot->plottable(i) == item) {
            showCurve(item, on);
            return;
        }
    }
}

float KvlWavStatsPlot::scale_dB(float value) const
{
    // The bound keeps zero and negative amplitudes away from the logarithm. With a scaled value of
    // 10 and a sensitivity of 0 the result is 20.
    if (value > 1e-9f)
        return 20.0f * std::log10(value * m_deviceScale.baseScale) - m_deviceScale.sensitivity;
    return 0.0f;
}

void KvlWavStatsPlot::replot()
{
    CKvlComStatsPlot::replot();
}
