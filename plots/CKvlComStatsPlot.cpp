/*
 * Sets up a level-over-time plot for periodic records, drawn by age with the newest at the right,
 * plus dashed threshold lines and legend titles that change colour near a threshold. The record
 * interval and time span give a table of ages at which records can be placed. Changing the span or
 * scrolling moves the window and redraws the threshold lines to cover it. The level axis either
 * takes a range from level bounds and step or is fitted to the data at each replot. Zoom
 * rectangles are accepted only inside the visible window.
 */
#include "plots/CKvlComStatsPlot.h"

#include <cmath>

#include <QResizeEvent>

#include <qcustomplot.h>

#include "plots/CCommonFreqScaleDraw.h"
#include "plots/CCommonPlotZoomer.h"
#include "plots/KvlPlotGrid.h"
#include "plots/KvlPlotSupport.h"
#include "qtcommon/logging/KvlLogCategories.h"

namespace {
const QColor kLevelAxisColour(255, 155, 0);
const QColor kPeakNearColour(255, 174, 0);
// Intervals count tenths of a second, so 10 is one record per second.
constexpr int kDefaultInterval = 10;
} // namespace

CKvlComStatsPlot::CKvlComStatsPlot(unsigned int timeLength, int timeInterval, bool powerScale,
                                   bool showSELThresh, QWidget *parent)
    : CKvlComPlot(parent, {.picker = true, .zoomer = true})
    , m_initTimeLength(std::max(1u, timeLength))
    , m_timeLength(m_initTimeLength)
    , m_timeInterval(timeInterval > 0 ? timeInterval : kDefaultInterval)
    , m_powerScale(powerScale)
    , m_showSELThresh(showSELThresh)
    , m_selThreshColor(plotColor(7))
    , m_pkThreshColor(plotColor(2))
{
    if (timeInterval <= 0)
        KVL_WARNING("plots") << "CKvlComStatsPlot: record interval " << timeInterval
                             << " refused, one record per second taken";
    setUpPlot();
}

CKvlComStatsPlot::~CKvlComStatsPlot() = default;

void CKvlComStatsPlot::setUpPlot()
{
    m_timeLength = m_initTimeLength;
    QCPAxis *time = kvlPlotAxis(m_plot, m_timeAxis);
    time->setVisible(false);
    // Age grows to the left: the newest record sits at the right end, under the time axis' 0.
    time->setRangeReversed(true);
    time->setRange(0, m_timeLength);

    QCPAxis *value = kvlPlotAxis(m_plot, m_valueAxis);
    m_scaleDraw = QSharedPointer<CCommonFreqScaleDraw>::create(0.0, true, m_plot, m_valueAxis);
    value->setTicker(m_scaleDraw);
    m_scaleDraw->setAxis(m_valueAxis);
    if (m_powerScale) {
        setAxisColor(m_plot, kLevelAxisColour, m_valueAxis);
        setPowerScalePar(QStringLiteral("dB"), -180.0, 180.0, false);
    }
    m_plot->yAxis2->setVisible(false);
    setTimeScale();
}

void CKvlComStatsPlot::setTimeScale()
{
    // A span of 60 s with interval 10 gives 60 positions 0.5, 1.5 .. 59.5, the middle of each
    // record's time; interval 5 gives 120 from 0.25 in steps of 0.5. Interval 20 would give 30,
    // which is raised to the initial span.
    const double dt = m_timeInterval * 0.1;
    qsizetype n = m_timeInterval == 10 ? qsizetype(m_timeLength) : qsizetype(m_timeLength / dt);
    // Every record the plot keeps has a position, whatever the span and the interval.
    n = std::max<qsizetype>(n, m_initTimeLength);
    m_timePos.resize(n);
    for (qsizetype i = 0; i < n; ++i)
        m_timePos[i] = (i + 0.5) * dt;
}

bool CKvlComStatsPlot::setRecordInterval(int timeInterval)
{
    if (timeInterval <= 0)
        return false;
    m_timeInterval = timeInterval;
    setTimeScale();
    return true;
}

void CKvlComStatsPlot::setAxisScales()
{
    // Bounds 100 and 180 with step 10 give an axis from 90 to 200. Without the power scale the
    // range is left to replot.
    if (m_powerScale)
        kvlPlotAxis(m_plot, m_valueAxis)->setRange(m_minLevel - m_levelStep, m_maxLevel + 2 * m_levelStep);
    kvlPlotAxis(m_plot, m_timeAxis)->setRange(0, std::max(1u, m_timeLength));
    if (m_powerScale && m_zoomer)
        m_zoomer->setFirstStack(0, m_minLevel - m_levelStep, m_timeLength,
                                (m_maxLevel - m_minLevel) + 2 * m_levelStep);
}

void CKvlComStatsPlot::setPowerScalePar(const QString &unit, double min, double max, bool log)
{
    m_scaleDraw->setUnit(unit);
    m_scaleDraw->setRefMin(min);
    m_scaleDraw->setRefMax(max);
    m_scaleDraw->setScale(log, min, max, 100.0);
}

void CKvlComStatsPlot::timeScaleChanged(double seconds)
{
    // Fractions are dropped, 90.7 becoming 90; anything below 1, negative included, becomes 1
    // before the unsigned conversion, so the time axis is never empty.
    m_timeLength = seconds >= 1.0 ? unsigned(seconds) : 1u;
    setAxisScales();
    if (m_selThreshCurve)
        setSELThresh(m_selThresh);
    if (m_pkThreshCurve)
        setPkThresh(m_pkThresh);
}

void CKvlComStatsPlot::gridFromValueAxis()
{
    QCPAxis *value = kvlPlotAxis(m_plot, m_valueAxis);
    QVector<double> ticks;
    // The axis's own ticker supplies the lines, so grid and labels agree; it is given the current
    // range, so setAxisScales has to run first. The null pointers leave out sub-ticks and label
    // texts.
    m_scaleDraw->generate(value->range(), locale(), QLatin1Char('g'), 6, ticks, nullptr, nullptr);
    m_grid->setYDiv(ticks);
}

void CKvlComStatsPlot::setLevelStep_dB(double levelStep)
{
    m_levelStep = int(levelStep);
    setAxisScales();
    gridFromValueAxis();
    replot();
}

void CKvlComStatsPlot::setLevelRef_dB(double)
{
    setAxisScales();
    gridFromValueAxis();
    replot();
}

void CKvlComStatsPlot::setDeviceScale(KvlDataScale scale)
{
    CKvlComPlot::setDeviceScale(scale);
}

void CKvlComStatsPlot::replot()
{
    if (!m_powerScale)
        kvlPlotAxis(m_plot, m_valueAxis)->rescale();
    m_plot->replot();
}

void CKvlComStatsPlot::createThreshCurve(QPointer<QCPGraph> &slot, const QString &title, const QColor &colour)
{
    if (slot)
        return;
    slot = newTitledGraph(m_timeAxis, m_valueAxis,
                          QPen(colour, 1.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin), title);
}

void CKvlComStatsPlot::setTreshCurve(double level, QCPGraph *curve)
{
    // With a span of 60 and a scroll offset of 30 the line runs from age 0 to 90 and so spans the
    // window 30 .. 90. The true flag promises keys in rising order.
    if (curve)
        curve->setData({0.0, m_timeLength + m_scrollPos}, {level, level}, true);
}

void CKvlComStatsPlot::setSELThresh(int thresh)
{
    // Zero leaves the previous threshold, line and title as they are.
    if (thresh == 0)
        return;
    // Stored even when no line is shown, since cumSELTitle measures against it.
    m_selThresh = thresh;
    if (m_showSELThresh && !m_selThreshCurve)
        createThreshCurve(m_selThreshCurve, QStringLiteral("CumSEL Threshold"), m_selThreshColor);
    if (m_selThreshCurve) {
        setTreshCurve(m_selThresh, m_selThreshCurve);
        setCurveTitle(m_selThreshCurve, QStringLiteral("CumSEL Threshold"), m_selThresh, 0.0,
                      m_selThreshColor);
    }
}

void CKvlComStatsPlot::setPkThresh(int thresh)
{
    m_pkThresh = thresh;
    createThreshCurve(m_pkThreshCurve, QStringLiteral("Peak Threshold"), m_pkThreshColor);
    setTreshCurve(m_pkThresh, m_pkThreshCurve);
    setCurveTitle(m_pkThreshCurve, QStringLiteral("Peak Threshold"), m_pkThresh, 0.0, m_pkThreshColor);
}

void CKvlComStatsPlot::scroll(double position, double totalTime)
{
    // The offset is the age at the window's right edge: position 240 of 300 gives 60, and a
    // position past the end gives 0.
    const double offset = std::max(0.0, totalTime - position);
    // Both are set before the zoomer and the threshold lines move, because handleZoom and
    // setTreshCurve read them.
    m_scrolled = true;
    m_scrollPos = offset;
    const QList<QRectF> stack = m_zoomer ? m_zoomer->zoomStack() : QList<QRectF>();
    if (!stack.isEmpty()) {
        m_zoomer->setZoomAndStack(offset, stack.first().y(), m_timeLength, stack.first().height());
    } else if (m_zoomer) {
        // With no stack to take the level range from, bounds 100 and 180 get a fifth of their
        // spread on both sides: 84 to 196.
        const double d = m_maxLevel - m_minLevel, m = 0.2 * d;
        m_zoomer->setZoomAndStack(offset, m_minLevel - m, m_timeLength, d + 2 * m);
    }
    setTreshCurve(m_selThresh, m_selThreshCurve);
    setTreshCurve(m_pkThresh, m_pkThreshCurve);
}

void CKvlComStatsPlot::handleZoom(const QRectF &rect)
{
    const double left = m_scrolled ? m_scrollPos : 0.0;
    const double right = left + m_timeLength;
    // A rectangle reaching outside goes back to the zoomer with the limits and is not announced.
    if (rect.x() < left || rect.x() + rect.width() > right) {
        if (m_zoomer)
            m_zoomer->correctCurRectLeftRight(rect, left, right);
        return;
    }
    recalcZoom(rect, m_powerScale);
}

void CKvlComStatsPlot::resizeEvent(QResizeEvent *event)
{
    emit signalResize(event->size().width() - 60);
    CKvlComPlot::resizeEvent(event);
}

QString CKvlComStatsPlot::titleText(const QString &name, double value, double max)
{
    QString text = name + QStringLiteral(": ") + QString::number(value, 'g', 6);
    if (max != 0.0)
        text += QStringLiteral(" (max: ") + QString::number(max, 'g', 6) + QLatin1Char(')');
    return text;
}

void CKvlComStatsPlot::setCurveTitle(QCPAbstractPlottable *curve, const QString &name, double value,
                                     double max, QColor colour)
{
    setCurveTitle(curve, name, value, max, colour, QColor(), QColor(), false);
}

void CKvlComStatsPlot::setCurveTitle(QCPAbstractPlottable *curve, const QString &name, double value,
                                     double max, QColor colour, QColor borderColour, bool framed)
{
    // The sixth argument here is the border colour, not the background, which stays unset.
    setCurveTitle(curve, name, value, max, colour, QColor(), borderColour, framed);
}

void CKvlComStatsPlot::setCurveTitle(QCPAbstractPlottable *curve, const QString &name, double value,
                                     double max, QColor colour, QColor background, QColor borderColour,
                                     bool framed)
{
    KvlPlotTitle title;
    title.text = titleText(name, value, max);
    title.textColour = colour;
    title.background = background;
    title.borderColour = borderColour;
    title.framed = framed;
    setPlottableTitle(curve, title);
}

void CKvlComStatsPlot::cumSELTitle(QCPAbstractPlottable *curve, const QString &name, double value, double max)
{
    // Against a threshold of 180, a value of 170 shows blue on green, 178 black on yellow and 180
    // yellow on red. The frame follows the maximum: none at 170, yellow at 178, red from 180 on.
    const double d = m_selThresh - value;
    QColor text = Qt::yellow, background = Qt::red;
    if (d > 3) {
        text = Qt::blue;
        background = Qt::green;
    } else if (d > 0) {
        text = Qt::black;
        background = Qt::yellow;
    }
    const double d2 = m_selThresh - max;
    setCurveTitle(curve, name, value, max, text, background, d2 > 0 ? QColor(Qt::yellow) : QColor(Qt::red),
                  d2 <= 3);
}

void CKvlComStatsPlot::pkSPLTitle(QCPAbstractPlottable *curve, const QString &name, double value, double max,
                                  double thresh, QColor colour, QColor alarmColour)
{
    // A margin above 3 keeps the curve's colour, 3 or less turns the text white, and reaching
    // thresh gives the alarm colour. The frame follows the maximum by the same limits.
    const double d = thresh - value;
    const QColor text = d > 3 ? colour : d > 0 ? QColor(Qt::white) : alarmColour;
    const double d2 = thresh - max;
    setCurveTitle(curve, name, value, max, text, d2 > 0 ? kPeakNearColour : alarmColour, d2 <= 3);
}
