/*
 * Shows click statistics as a strength trace, dots on the strong points, a threshold line and two
 * legend values. Construction builds the scale draws, buffers and graphs. After that, addData()
 * copies a record into the buffers, sets the dots and legends at once and asks for a frame, while
 * replot() is what hands the buffered trace to its graph. Both share m_traceCount, which says how
 * much of the fixed-size buffers is valid. The time span and base strength range feed the axis
 * scales and the zoomer, so a change of span has to reach both.
 */
#include "plots/KvlClickPlot.h"

#include <algorithm>
#include <cmath>

#include <qcustomplot.h>

#include "plots/CCommonFreqScaleDraw.h"
#include "plots/CCommonPlotZoomer.h"
#include "plots/KvlPlotSupport.h"

namespace {
const QColor kAxisText(255, 255, 155);
} // namespace

KvlClickPlot::KvlClickPlot(uint32_t sampleRate, int timeLength, QWidget *parent)
    : CKvlComPlot(parent, {.picker = true, .zoomer = true})
    , m_thresholdColor(plotColor(7))
    , m_sampleRate(sampleRate)
    , m_timeLength(std::max(1, timeLength))
    , m_thresholdTitle(QStringLiteral("Click Strength (SNR) Threshold"))
    , m_strengthTitle(QStringLiteral("Click Strength (SNR)"))
{
    // Comes last because it reads the clamped span, the threshold colour and the titles set in the
    // initialiser list.
    setUpPlot();
}

KvlClickPlot::~KvlClickPlot() = default;

// Meant to run once, from the constructor: each call creates five more graphs and new scale draws.
// The graph pointers are null until their line here is reached, which setThreshold() checks for.
void KvlClickPlot::setUpPlot()
{
    setPlotType(KvlPlotClick);
    m_plot->setAccessibleName(QStringLiteral("blackBG"));
    setAxisColor(m_plot, kAxisText, m_yAxis);
    setAxisColor(m_plot, kAxisText, m_xAxis);

    m_yScaleDraw = QSharedPointer<CCommonFreqScaleDraw>::create(0.0, true, m_plot, m_yAxis);
    kvlPlotAxis(m_plot, m_yAxis)->setTicker(m_yScaleDraw);
    m_yScaleDraw->setUnit(QString());
    m_yScaleDraw->setRefMin(m_yMin);
    m_yScaleDraw->setRefMax(m_yMax);
    m_yScaleDraw->setScale(false, -1.0, 10.0, 100.0);

    m_xScaleDraw = QSharedPointer<CCommonFreqScaleDraw>::create(0.0, false, m_plot, m_xAxis);
    kvlPlotAxis(m_plot, m_xAxis)->setTicker(m_xScaleDraw);
    m_xScaleDraw->setRefMin(0.0);
    m_xScaleDraw->setRefMax(m_timeLength);
    m_xScaleDraw->setScale(false, 0.0, m_timeLength, 100.0);
    m_xScaleDraw->setUnit(QStringLiteral("Sec"));

    // Gives both buffers their full size; addData() copies into them without growing them.
    resetXYData();
    m_snrCurve = newTitledGraph(m_xAxis, m_yAxis, QPen(plotColor(6)), m_strengthTitle);
    m_thresholdCurve = newTitledGraph(m_xAxis, m_yAxis,
                                      QPen(m_thresholdColor, 1.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin),
                                      m_thresholdTitle);
    // Has to follow the creation of the threshold graph, since setThreshold() returns early
    // without one.
    setThreshold(m_lineThreshold);
    m_clickCurve = newTitledGraph(m_xAxis, m_yAxis, QPen(Qt::yellow), QStringLiteral("Click"));
    // Clicks are isolated points, so they are drawn as discs with no line joining them.
    m_clickCurve->setLineStyle(QCPGraph::lsNone);
    m_clickCurve->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(Qt::yellow), QColor(Qt::yellow), 4));
    addLgndPltItem(Qt::AlignLeft);
    // This graph and the next get no points in this class; they carry the legend texts that
    // updateLegends() rewrites.
    m_countCurve = newTitledGraph(m_xAxis, m_yAxis, QPen(Qt::green), QStringLiteral("Click Count"));
    m_meanIciCurve = newTitledGraph(m_xAxis, m_yAxis, QPen(Qt::red), QStringLiteral("Mean ICI"));
    updateLegends();
    enforceYAxisMin(m_yMin);
    // The last argument is a height, not an upper bound: from -1 to 10 makes 11.
    if (m_zoomer)
        m_zoomer->setZoomAndStack(0.0, m_yBaseMin, m_timeLength, m_yBaseMax - m_yBaseMin);
}

void KvlClickPlot::resetXYData()
{
    m_xData.assign(m_numPoints, 0.0);
    m_yData.assign(m_numPoints, 0.0);
    m_traceCount = 0;
}

void KvlClickPlot::enforceYAxisMin(double minimum)
{
    const double upper = kvlPlotAxis(m_plot, m_yAxis)->range().upper;
    m_yScaleDraw->setScale(false, minimum, upper, 100.0);
}

void KvlClickPlot::setThreshold(float threshold)
{
    if (threshold == 0.0f || !m_thresholdCurve)
        return;
    // Two points at the same height make the line. The span is at least 1, so the keys ascend and
    // the graph can be told that they are already sorted.
    m_thresholdCurve->setData({0.0, double(m_timeLength)}, {double(threshold), double(threshold)}, true);
}

void KvlClickPlot::updateLegends()
{
    KvlPlotTitle count;
    count.text = QStringLiteral("Click Count: ") + QString::number(m_clickCount);
    count.textColour = Qt::green;
    setPlottableTitle(m_countCurve, count);
    KvlPlotTitle ici;
    // Six significant digits: a mean of 123.456789 reads "Mean ICI: 123.457ms".
    ici.text = QStringLiteral("Mean ICI: ") + QString::number(m_meanIci, 'g', 6) + QStringLiteral("ms");
    ici.textColour = Qt::red;
    setPlottableTitle(m_meanIciCurve, ici);
}

void KvlClickPlot::addData(std::shared_ptr<SClickStatistics> statData)
{
    if (!statData)
        return;
    // The record's own count, held to the capacity of its arrays and of the plot's.
    const int count = std::clamp(statData->tracePoints(), 0, int(m_numPoints));
    const double *x = statData->timeTrace.get();
    const double *y = statData->snrTrace.get();
    // A record lacking either array counts as empty, so nothing is copied and the old trace and
    // dots disappear; its click count still reaches the legend.
    m_traceCount = x && y ? count : 0;
    std::copy(x, x + m_traceCount, m_xData.begin());
    std::copy(y, y + m_traceCount, m_yData.begin());
    m_clickCount = statData->clickCount;
    // Without clicks there is no interval to average, so the legend shows 0 whatever the record
    // holds.
    m_meanIci = m_clickCount != 0 ? statData->meanInterval : 0.0;

    QVector<double> dotX, dotY;
    for (int i = 0; i < m_traceCount; ++i) {
        // Strictly above: a point exactly at the click threshold gets no dot. This threshold is
        // separate from the height of the dashed line.
        if (m_yData[i] > m_clickThreshold) {
            dotX.append(m_xData[i]);
            dotY.append(m_yData[i]);
        }
    }
    m_clickCurve->setData(dotX, dotY);
    updateLegends();
    requestFrame();
}

void KvlClickPlot::replot()
{
    // The graph pointer turns null if the plot deletes the graph. With no valid points the graph
    // is set to empty vectors, which clears the curve.
    if (m_snrCurve) {
        // Only the latest record's points: a shorter record never shows the tail of an older one.
        m_snrCurve->setData(QVector<double>(m_xData.begin(), m_xData.begin() + m_traceCount),
                            QVector<double>(m_yData.begin(), m_yData.begin() + m_traceCount));
    }
    m_plot->replot();
}

void KvlClickPlot::setTimeLength(int seconds)
{
    m_timeLength = std::max(1, seconds);
    m_xScaleDraw->setRefMax(m_timeLength);
    m_xScaleDraw->setScale(false, 0.0, m_timeLength, 100.0);
    m_xScaleDraw->setUnit(QStringLiteral("Sec"));
    if (m_zoomer)
        m_zoomer->setZoomAndStack(0.0, m_yMin, m_timeLength, m_yMax);
    // Passes false so that the scales change without an immediate replot.
    setAxisScales(false);
}

void KvlClickPlot::setAxisScales(bool redraw)
{
    // With an unknown sample rate the scales and the zoomer's first entry stay as they are.
    if (m_sampleRate != 0) {
        m_xScaleDraw->setRefMin(0.0);
        m_xScaleDraw->setRefMax(m_timeLength);
        m_xScaleDraw->setScale(false, 0.0, m_timeLength, 100.0);
        if (m_zoomer)
            m_zoomer->setFirstStack(0.0, -1.0, m_timeLength, 11.0);
    }
    if (redraw)
        replot();
}

void KvlClickPlot::handleZoom(const QRectF &rect)
{
    if (!m_zoomer)
        return;
    // Ten samples at least; an unknown rate (0) sets no lower width.
    const double minW = m_sampleRate != 0 ? 10.0 / m_sampleRate : 0.0;
    // With the base range of -1 to 10 this gives 10 + 0.01 = 10.01.
    const double minH = m_yBaseMax - 0.01 * m_yBaseMin;
    QRectF shown = rect;
    // At index 0 of a filled zoom stack the requested rectangle is replaced by the whole view: the
    // full span, from -1 with a height of 11.
    if (!m_zoomer->zoomStack().isEmpty() && m_zoomer->zoomRectIndex() == 0)
        shown = QRectF(0.0, -1.0, m_timeLength, std::abs(m_yBaseMax - m_yBaseMin));
    m_zoomer->handleZoom(shown, minW, minH, m_timeLength, m_xScaleDraw.data(), m_yScaleDraw.data(), false,
                         false, m_plot);
}
