/*
 * Places and labels the ticks of a frequency axis. setScale sets the axis range and computes the
 * major ticks, and generate hands them back with their labels as long as the axis still shows that
 * range; any other range gets automatic ticks. The tick step derives from a reference range, which
 * takeRefRangeFromTicks renews. When a label shift is set, generate blanks the two end labels and
 * stores them in a shared record, from which an overlay painter draws them at their shifted place.
 */
#include "plots/CCommonFreqScaleDraw.h"

#include <cmath>

#include "plots/KvlPlotSupport.h"

// The end labels, blanked in the ticks the axis draws and drawn here at their shifted place.
struct CCommonFreqScaleDraw::EndLabels
{
    struct Label
    {
        double value;
        QString text;
        bool atMin;
    };
    QPointer<QCustomPlot> plot;
    int axis = 0;
    double shift = 0.0;
    QVector<Label> labels;
};

namespace {

// More ticks than any readable axis holds: a division that asks for more shows only its ends.
constexpr double kMaxTickCount = 1000.0;

// The tolerance is ten times the widening setScale gives an empty range, so such a range still
// counts as the one that was set.
bool sameRange(const QCPRange &a, double lower, double upper)
{
    const double tolerance = 1e-8 * std::max({1.0, std::abs(lower), std::abs(upper)});
    return std::abs(a.lower - lower) <= tolerance && std::abs(a.upper - upper) <= tolerance;
}

QVector<double> endTicks(double min, double max)
{
    if (min == max)
        return {min};
    return {min, max};
}

// Draws the end labels where the axis would put them, shifted along the axis: the label at the
// interval's lower end away from the interval (left, or down on a vertical axis), the upper one the
// other way.
void paintEndLabels(QCPPainter *painter, const CCommonFreqScaleDraw::EndLabels &state);

} // namespace

CCommonFreqScaleDraw::CCommonFreqScaleDraw() = default;

CCommonFreqScaleDraw::CCommonFreqScaleDraw(double labelShift, bool vertical, QCustomPlot *plot, int axis)
    : m_labelShift(labelShift)
    , m_vertical(vertical)
    , m_plot(plot)
    , m_axis(axis)
{
    ensureEndLabelPainter();
}

CCommonFreqScaleDraw::~CCommonFreqScaleDraw()
{
    delete m_endLabelPainter.data();
}

bool CCommonFreqScaleDraw::setScale(bool log, double min, double max, double /*step*/)
{
    // Comes first because it may raise min, which both the range and the ticks below use.
    if (log)
        applyLogFloor(min, max);
    m_scaleMin = min;
    m_scaleMax = max;
    QCPAxis *axis = kvlPlotAxis(m_plot, m_axis);
    if (!axis)
        return false;
    axis->setScaleType(log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    // QCustomPlot refuses an empty or reversed range: an empty one is widened a little around its value.
    double lower = std::min(min, max), upper = std::max(min, max);
    if (lower == upper) {
        const double widen = 1e-9 * std::max(1.0, std::abs(lower));
        lower -= widen;
        upper += widen;
    }
    axis->setRange(lower, upper);
    buildMajorTicks(log);
    return true;
}

QVector<double> CCommonFreqScaleDraw::computeMajorTicks(bool log, double scaleMin, double scaleMax,
                                                        double refMin, double refMax)
{
    const double span = refMax - refMin;
    const double range = scaleMax - scaleMin;
    if (!std::isfinite(span) || !std::isfinite(range) || span == 0.0 || range <= 0.0)
        return endTicks(scaleMin, scaleMax);

    double step; // nice step in reference units
    const double tenth = std::trunc(span / 10.0);
    // A tenth of the span, cut to its first digit: a span of 25600 gives 2560 and a step of 2000.
    if (tenth >= 1.0) {
        const double magnitude = std::pow(10.0, std::floor(std::log10(tenth)));
        step = std::floor(tenth / magnitude) * magnitude;
    } else if (tenth == 0.0) {
        step = range / 10.0;
    } else {
        // A reversed reference gives a negative step, and the negative span cancels the sign in t.
        step = tenth;
    }
    // Fits the reference step to the scale: range / t equals span / step. A reference of 0 to
    // 20000 has step 2000; a scale of 0 to 1000 then gets t = 100 and the same 10 divisions.
    const double t = step * range / span;
    const double count = std::round(range / t);
    if (!std::isfinite(t) || t <= 0.0 || !(count >= 1.0) || count > kMaxTickCount)
        return endTicks(scaleMin, scaleMax);
    const int c = static_cast<int>(count);

    QVector<double> ticks{scaleMin};
    if (!log) {
        for (int i = 1; i < c; ++i)
            ticks.append(scaleMin + i * t);
    } else {
        // i runs through 1, 3, 6, 10, 15 and so on, so the gaps widen towards the top. For a scale
        // of 20 to 20000 with t = 1998 and c = 10, v starts at 400 and 1200, which stay; 2400 is
        // cut to 1998 and 4000 to 3996, whole multiples of t.
        for (int i = 1, inc = 2; i < 5 * c; i += inc, ++inc) {
            double v = (i / 5.0) / c * scaleMax;
            if (v > t)
                v = std::trunc(v / t) * t;
            else if (scaleMin > v)
                v += scaleMin;
            ticks.append(v);
        }
    }
    ticks.append(scaleMax);
    return ticks;
}

bool CCommonFreqScaleDraw::buildMajorTicks(bool log)
{
    if (!kvlPlotAxis(m_plot, m_axis))
        return false;
    m_divInterval = QCPRange(m_scaleMin, m_scaleMax);
    m_divTicks = computeMajorTicks(log, m_scaleMin, m_scaleMax, m_refMin, m_refMax);
    m_haveDivision = true;
    ensureEndLabelPainter();
    return true;
}

// Leaves the axis alone: generate shows this division only while the axis range agrees with the
// interval.
void CCommonFreqScaleDraw::setScaleDiv(const QCPRange &interval, const QVector<double> &majorTicks)
{
    m_divInterval = interval;
    m_divTicks = majorTicks;
    m_haveDivision = true;
}

void CCommonFreqScaleDraw::applyLogFloor(double &min, double max) const
{
    QCPAxis *axis = kvlPlotAxis(m_plot, m_axis);
    if (!axis)
        return;
    const double pixels = m_vertical ? axis->axisRect()->height() : axis->axisRect()->width();
    double floor = max * 0.0001;
    // Before the first layout the axis has no pixels: the pixel rule would give an infinite floor.
    if (pixels > 0 && max > 0) {
        // A width of 1000 pixels and a max of 20000 give 0.25 and a floor of about 20; a height of
        // 400 gives 0.02 and about 250.
        const double perUnit = pixels / max * (m_vertical ? 1.0 : 5.0);
        floor = std::max(floor, 5.0001 / perUnit);
    }
    // The min that results is at least 1.0001, as a logarithmic axis cannot start at zero or
    // below.
    if (floor > min || min < 1.0001)
        min = std::max(floor, 1.0001);
}

// Makes the present ticks the reference from which later divisions derive their step. Only a
// changed first tick causes it; a new upper end alone keeps the old reference.
void CCommonFreqScaleDraw::takeRefRangeFromTicks()
{
    if (!m_divTicks.isEmpty() && m_divTicks.first() != m_refMin) {
        m_refMin = m_divTicks.first();
        m_refMax = m_divTicks.last();
    }
}

QString CCommonFreqScaleDraw::formatFreqLabel(double value, bool kilo)
{
    // + 0.0 turns a rounded -0 into 0.
    if (!kilo)
        return QString::number(std::round(value) + 0.0, 'g', 6);
    QString suffix;
    if (value > 999.9) {
        suffix = QStringLiteral("k");
        // The small addition rounds halves up: 1250 becomes 1.251 and shows as "1.3k". 1030
        // becomes 1.031, lies within 0.05 of 1 and shows as "1k".
        value = value / 1000.0 + 0.001;
    }
    const double nearest = std::round(value) + 0.0;
    if (std::abs(value - nearest) > 0.05)
        return QStringLiteral("%1").arg(value, 0, 'f', 1) + suffix;
    return QString::number(nearest, 'g', 6) + suffix;
}

QString CCommonFreqScaleDraw::label(double value) const
{
    QString text
        = m_refMax - m_refMin > 10.0 ? formatFreqLabel(value, m_kiloFormat) : QString::number(value, 'g', 3);
    // Only the first tick carries the unit. It is matched within a tenth of the first gap, so with
    // ticks at 0 and 2000 a value less than 200 away from 0 gets it.
    bool unitHere = false;
    if (m_divTicks.size() >= 2)
        unitHere = std::abs(value - m_divTicks[0]) < 0.1 * std::abs(m_divTicks[1] - m_divTicks[0]);
    else if (m_divTicks.size() == 1)
        unitHere = std::abs(value - m_divTicks[0]) < 1e-05;
    if (unitHere)
        text += QStringLiteral(", ") + m_unit;
    return text;
}

void CCommonFreqScaleDraw::generate(const QCPRange &range, const QLocale &locale, QChar formatChar,
                                    int precision, QVector<double> &ticks, QVector<double> *subTicks,
                                    QVector<QString> *tickLabels)
{
    // A division applied through setScale shows as built; a range set by other means (a zoomer, an
    // automatic rescale) gets automatic ticks, which then are the division the labels refer to.
    const double lower = std::min(m_divInterval.lower, m_divInterval.upper);
    const double upper = std::max(m_divInterval.lower, m_divInterval.upper);
    const bool matches = m_haveDivision && sameRange(range, lower, upper);
    if (!matches) {
        QCPAxisTicker::generate(range, locale, formatChar, precision, ticks, nullptr, nullptr);
        m_divInterval = range;
        m_divTicks = ticks;
        // Automatic ticks stay in force until setScale or setScaleDiv sets a division again, even
        // if the axis returns to the old range.
        m_haveDivision = false;
    } else {
        ticks.clear();
        // Cutting to multiples of t can give the same tick twice in a row; such repeats are
        // dropped here, as are ticks outside the range.
        for (double tick : std::as_const(m_divTicks)) {
            if (tick >= range.lower - 1e-9 * range.size() && tick <= range.upper + 1e-9 * range.size()
                && (ticks.isEmpty() || tick != ticks.last()))
                ticks.append(tick);
        }
    }
    if (subTicks)
        subTicks->clear();

    // Emptied on each run, or the painter would go on drawing the labels of an earlier range.
    if (m_endLabels) {
        m_endLabels->labels.clear();
        m_endLabels->shift = m_labelShift;
        m_endLabels->axis = m_axis;
    }
    if (!tickLabels)
        return;
    tickLabels->clear();
    tickLabels->reserve(ticks.size());
    for (double tick : std::as_const(ticks)) {
        QString text = label(tick);
        // Exact comparison works because computeMajorTicks puts both limits in unchanged.
        const bool atMin = tick == m_scaleMin, atMax = tick == m_scaleMax;
        if (m_labelShift != 0.0 && m_endLabels && matches && (atMin || atMax) && !text.isEmpty()) {
            m_endLabels->labels.append({tick, text, atMin});
            // Blanked but still appended below, since labels belong to ticks by position.
            text.clear();
        }
        tickLabels->append(text);
    }
}

void CCommonFreqScaleDraw::ensureEndLabelPainter()
{
    if (!m_plot || m_endLabelPainter)
        return;
    if (!m_endLabels)
        m_endLabels = std::make_shared<EndLabels>();
    m_endLabels->plot = m_plot;
    m_endLabels->axis = m_axis;
    m_endLabels->shift = m_labelShift;
    // The callback holds a share of the state, which therefore stays valid even after this object
    // is gone.
    std::shared_ptr<EndLabels> state = m_endLabels;
    m_endLabelPainter = new KvlOverlayPainter(
        m_plot, [state](QCPPainter *painter) { paintEndLabels(painter, *state); }, m_plot,
        QStringLiteral("axes"));
    // The labels lie outside the axis rectangle, so clipping to it would cut them off.
    m_endLabelPainter->setClipAxisRect(nullptr);
}

namespace {

void paintEndLabels(QCPPainter *painter, const CCommonFreqScaleDraw::EndLabels &state)
{
    QCPAxis *axis = kvlPlotAxis(state.plot, state.axis);
    if (!axis || !axis->visible() || !axis->tickLabels() || state.labels.isEmpty())
        return;
    const QRect rect = axis->axisRect()->rect();
    const double out = axis->offset() + std::max(0, axis->tickLengthOut()) + axis->tickLabelPadding();
    painter->setFont(axis->tickLabelFont());
    painter->setPen(axis->tickLabelColor());
    const QFontMetrics metrics(axis->tickLabelFont());
    for (const auto &label : state.labels) {
        const double pixel = axis->coordToPixel(label.value);
        // The lower end is pushed away from the interval: left on a horizontal axis, down on a vertical one.
        const double along = label.atMin ? -state.shift : state.shift;
        const QSize size = metrics.boundingRect(label.text).size();
        QRectF box(QPointF(0, 0), QSizeF(size));
        switch (axis->axisType()) {
        case QCPAxis::atBottom:
            box.moveCenter(QPointF(pixel + along, 0));
            // QRect::bottom() is the last row inside the rectangle, hence the 1; the same holds
            // for right() below.
            box.moveTop(rect.bottom() + 1 + out);
            break;
        case QCPAxis::atTop:
            box.moveCenter(QPointF(pixel + along, 0));
            box.moveBottom(rect.top() - out);
            break;
        case QCPAxis::atLeft:
            // Screen y grows downward, so subtracting a positive shift moves the upper label up
            // and the lower one down.
            box.moveCenter(QPointF(0, pixel - along));
            box.moveRight(rect.left() - out);
            break;
        case QCPAxis::atRight:
            box.moveCenter(QPointF(0, pixel - along));
            box.moveLeft(rect.right() + 1 + out);
            break;
        }
        painter->drawText(box, Qt::AlignCenter | Qt::TextDontClip, label.text);
    }
}

} // namespace
