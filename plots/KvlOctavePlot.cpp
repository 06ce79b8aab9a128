/*
 * Turns a record of band levels into a bar chart with text labels, a threshold line and a level
 * axis that rescales itself. addData does the main work: it sizes the band axis, builds the bar
 * outline, updates the labels and then calls replot, which refits the level axis before the base
 * class draws. The labels are pooled: they are created on demand, reused by band index and hidden
 * rather than deleted, with m_shownBands telling how many are in use. addData also stamps the time
 * of the record, which checkNoData compares with the clock to clear a plot that has gone quiet.
 */
#include "plots/KvlOctavePlot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QDateTime>

#include <qcustomplot.h>

#include "plots/CCommonFreqScaleDraw.h"
#include "plots/CurveTracker.h"
#include "plots/KvlPlotSupport.h"

namespace {

const QColor kAxisColour(255, 155, 0);
const QColor kTrackerPen(143, 143, 143);
constexpr double kBarHalfWidth = 0.45;
// Room above the highest bar for its level label.
constexpr double kLabelRoom = 0.1;

// Not-a-number and infinity become 0, and finite values are clamped before the cast, because
// converting a floating-point value outside the range of int is undefined behaviour.
int truncatedHz(float freqHz)
{
    if (!std::isfinite(freqHz))
        return 0;
    return int(std::clamp(double(freqHz), double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
}

} // namespace

KvlOctavePlot::KvlOctavePlot(Qt::AlignmentFlag legendAlignment, QWidget *parent)
    : CKvlComPlot(parent, {})
    , m_splThreshTitle(QStringLiteral("SPL Threshold"))
    , m_barsTitle(QStringLiteral("One-third octave"))
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    // Runs last because setUpPlot reads the two titles initialised above, and arrangeLegend
    // matches legend entries against them.
    setUpPlot(legendAlignment);
}

KvlOctavePlot::~KvlOctavePlot() = default;

void KvlOctavePlot::setUpPlot(Qt::AlignmentFlag legendAlignment)
{
    setPlotType(KvlPlotOctave);
    m_plot->setAccessibleName(QStringLiteral("blackBG"));
    setAxisColor(m_plot, kAxisColour, m_levelAxis);
    setAxisColor(m_plot, kAxisColour, m_bandAxis);

    m_levelScaleDraw = QSharedPointer<CCommonFreqScaleDraw>::create(0.0, true, m_plot, m_levelAxis);
    kvlPlotAxis(m_plot, m_levelAxis)->setTicker(m_levelScaleDraw);
    m_levelScaleDraw->setAxis(m_levelAxis);
    m_levelScaleDraw->setUnit(QStringLiteral("dB"));
    m_levelScaleDraw->setRefMin(0.0);
    m_levelScaleDraw->setRefMax(180.0);
    m_levelScaleDraw->setScale(false, 0.0, 180.0, 36.0);

    m_bandScaleDraw = QSharedPointer<CCommonFreqScaleDraw>::create(0.0, false, m_plot, m_bandAxis);
    kvlPlotAxis(m_plot, m_bandAxis)->setTicker(m_bandScaleDraw);
    m_bandScaleDraw->setAxis(m_bandAxis);
    m_bandScaleDraw->setUnit(QStringLiteral("Hz"));
    m_bandScaleDraw->setRefMin(0.0);
    m_bandScaleDraw->setRefMax(m_numBands + m_bandMargin);
    m_bandScaleDraw->setScale(false, 0.0, m_numBands + m_bandMargin, 1.0);
    // Needs m_bandScaleDraw, so it cannot move above the block that creates it.
    clearFreqTicks();

    const QColor barColour = plotColor(6);
    m_barsCurve = newTitledGraph(m_bandAxis, m_levelAxis, QPen(barColour), m_barsTitle);
    QColor fill = barColour;
    fill.setAlphaF(0.33);
    m_barsCurve->setBrush(QBrush(fill, Qt::SolidPattern));

    m_tracker = new CurveTracker(m_plot, false);
    m_tracker->setCurveIndex(0);
    m_tracker->setValueSuffix(QStringLiteral(" dB re uPa"));
    m_tracker->setStateMachine(KvlPlotPicker::TrackerMachine);
    m_tracker->setRubberBandPen(QPen(kTrackerPen));

    const QColor threshColour = plotColor(7);
    m_splThreshCurve = newTitledGraph(m_bandAxis, m_levelAxis,
                                      QPen(threshColour, 1.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin),
                                      m_splThreshTitle);

    addLgndPltItem(legendAlignment);
    arrangeLegend();

    // The timer is only configured here; addData or setTimePause(false) starts it.
    m_noDataTimer.setInterval(kNoDataIntervalMs);
    connect(&m_noDataTimer, &QTimer::timeout, this, &KvlOctavePlot::checkNoData);
}

QCPItemText *KvlOctavePlot::newLabel(const QColor &colour, Qt::Alignment alignment)
{
    auto *label = new QCPItemText(m_plot);
    label->setClipToAxisRect(true);
    // Tying the position to both axes makes setCoords take band and level values, so a label stays
    // with its bar when the level axis is rescaled.
    label->position->setAxes(kvlPlotAxis(m_plot, m_bandAxis), kvlPlotAxis(m_plot, m_levelAxis));
    label->setPositionAlignment(alignment);
    label->setColor(colour);
    label->setAntialiased(true);
    return label;
}

// A band at or beyond m_shownBands yields null even if a hidden label from a larger record still
// exists for it. levelLabel follows the same rule.
QCPItemText *KvlOctavePlot::freqLabel(int band) const
{
    return band >= 0 && band < m_shownBands ? m_freqLabels.value(band).data() : nullptr;
}

QCPItemText *KvlOctavePlot::levelLabel(int band) const
{
    return band >= 0 && band < m_shownBands ? m_levelLabels.value(band).data() : nullptr;
}

// Moves the line and creates the marker on the first call. Level labels already shown keep their
// colour until the next addData, which is where the comparison with the threshold is made.
void KvlOctavePlot::setSPLThresh(int thresh)
{
    m_splThresh = thresh;
    if (!m_splThreshCurve)
        return;
    m_splThreshCurve->setData({0.0, m_numBands + m_bandMargin}, {double(thresh), double(thresh)}, true);
    if (!m_threshMarker) {
        // Right of and above its point at the left edge.
        m_threshMarker = newLabel(plotColor(7), Qt::AlignLeft | Qt::AlignBottom);
        m_threshMarker->setText(m_splThreshTitle);
    }
    m_threshMarker->position->setCoords(0.0, thresh);
    arrangeLegend();
}

void KvlOctavePlot::arrangeLegend()
{
    QCPLegend *box = legend();
    if (!box)
        return;
    // Runs backwards because removing an entry shifts the indexes of those after it.
    for (int i = box->itemCount() - 1; i >= 0; --i) {
        const KvlTitleLegendItem *item = qobject_cast<KvlTitleLegendItem *>(box->item(i));
        // An entry of another type or without a plottable gets an empty title, matches neither
        // name and is removed.
        const QString title = item && item->plottable() ? plottableTitle(item->plottable()).text : QString();
        if (title != m_splThreshTitle && title != m_barsTitle)
            box->removeItem(i);
    }
}

QString KvlOctavePlot::freqText(float freqHz)
{
    // For example, 630.5 gives "630Hz" and 12500 gives "12kHz".
    const int hz = truncatedHz(freqHz);
    if (freqHz < 1000.0f)
        return QString::number(hz) + QStringLiteral("Hz");
    return QString::number(hz / 1000) + QStringLiteral("kHz");
}

void KvlOctavePlot::addData(std::shared_ptr<SImpulseOctStatistics> statData)
{
    if (!statData)
        return;
    m_lastDataTime = m_clock();
    // Starting a running QTimer restarts its interval, so without this test records arriving more
    // often than the interval would keep postponing the check.
    if (!m_noDataTimer.isActive())
        m_noDataTimer.start();
    const std::vector<float> &L = statData->bandLevels;
    const std::vector<float> &F = statData->bandFreqs;
    // Lists of unequal length show the bands both describe.
    const int n = int(std::min({L.size(), F.size(), std::size_t(kMaxBands)}));
    if (n != m_numBands) {
        m_numBands = n;
        m_bandScaleDraw->setRefMax(n + m_bandMargin);
        m_bandScaleDraw->setScale(false, 0.0, n + m_bandMargin, 1.0);
    }

    QVector<double> keys, values;
    keys.reserve(4 * n);
    values.reserve(4 * n);
    // Both lists grow together and never shrink, so one index is valid in both, and their size is
    // the largest band count so far.
    while (m_freqLabels.size() < n) {
        // Frequency above the bar's foot, level just under its top.
        m_freqLabels.append(newLabel(Qt::yellow, Qt::AlignHCenter | Qt::AlignBottom));
        m_levelLabels.append(newLabel(Qt::white, Qt::AlignHCenter | Qt::AlignTop));
    }
    for (int i = 0; i < n; ++i) {
        // With the margin of 0.1, band 0 is centred at 0.6 and runs from 0.15 to 1.05; band 1
        // starts at 1.15, leaving a gap of 0.1.
        const double c = i + m_bandMargin + 0.5;
        const double left = c - kBarHalfWidth, right = c + kBarHalfWidth;
        // Four points trace a bar: up its left side, across the top and down its right side.
        // Between bars the line runs along 0.
        keys << left << left << right << right;
        values << 0.0 << L[i] << L[i] << 0.0;
        QCPItemText *freq = m_freqLabels[i];
        freq->setText(freqText(F[i]));
        freq->position->setCoords(c, 0.0);
        freq->setVisible(true);
        QCPItemText *level = m_levelLabels[i];
        level->setText(QString::number(L[i], 'g', 5));
        // A level equal to the threshold already counts as reaching it: 120 against 120 is red.
        level->setColor(L[i] >= m_splThresh ? QColor(Qt::red) : QColor(Qt::white));
        level->position->setCoords(c, L[i]);
        level->setVisible(true);
    }
    // Hides labels left over from an earlier record with more bands.
    for (int i = n; i < m_freqLabels.size(); ++i) {
        m_freqLabels[i]->setVisible(false);
        m_levelLabels[i]->setVisible(false);
    }
    m_shownBands = n;
    // The true promises QCustomPlot that the keys are already in ascending order, which the
    // left-to-right loop ensures.
    m_barsCurve->setData(keys, values, true);
    arrangeLegend();
    replot();
}

// The threshold line, its marker and the band count stay, so the band axis keeps its width while
// the plot is empty.
void KvlOctavePlot::resetPlotData()
{
    m_barsCurve->data()->clear();
    for (int i = 0; i < m_freqLabels.size(); ++i) {
        m_freqLabels[i]->setVisible(false);
        m_levelLabels[i]->setVisible(false);
    }
    m_shownBands = 0;
    replot();
}

// Stopping the check keeps the last bars on display during a pause. Resuming does not renew
// m_lastDataTime, so bars that are still too old are cleared at the first check.
void KvlOctavePlot::setTimePause(bool pause)
{
    if (pause)
        m_noDataTimer.stop();
    else if (!m_noDataTimer.isActive())
        m_noDataTimer.start();
}

void KvlOctavePlot::checkNoData()
{
    // With the last record at second 100, a check at 104 keeps the bars and one at 105 clears
    // them.
    if (m_clock() - m_lastDataTime <= kNoDataSeconds)
        return;
    // Nothing is left to clear, so the timer rests until addData or setTimePause(false) starts it
    // again.
    m_noDataTimer.stop();
    resetPlotData();
}

void KvlOctavePlot::clearFreqTicks()
{
    // The band labels stand where the numbers would.
    m_bandScaleDraw->setScaleDiv(m_bandScaleDraw->divisionInterval(), {});
}

void KvlOctavePlot::levelAxisToData()
{
    // The level axis follows the bars and the threshold line from 0, with room for the level labels.
    bool found = false;
    double top = 0.0;
    for (QCPGraph *graph : {m_barsCurve.data(), m_splThreshCurve.data()}) {
        if (!graph || graph->dataCount() == 0)
            continue;
        bool ok = false;
        const QCPRange range = graph->getValueRange(ok);
        if (ok) {
            top = found ? std::max(top, range.upper) : range.upper;
            found = true;
        }
    }
    // Without data, or with no value above 0, the axis keeps its previous range rather than
    // collapsing to an empty or inverted one.
    if (!found || top <= 0.0)
        return;
    // Bars up to 95 with a threshold of 120 give an upper end of 132.
    const double upper = top * (1.0 + kLabelRoom);
    m_levelScaleDraw->setRefMin(0.0);
    m_levelScaleDraw->setRefMax(upper);
    m_levelScaleDraw->setScale(false, 0.0, upper, 36.0);
}

// Both adjustments must precede the base class call so that they show in this drawing.
void KvlOctavePlot::replot()
{
    clearFreqTicks();
    levelAxisToData();
    CKvlComPlot::replot();
}
