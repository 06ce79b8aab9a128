/*
 * Lays out and paints a time axis and zooms it with the mouse wheel. Changes to the span, length,
 * borders, margin, spacing or title end in layoutScale(), which hands span and length to the draw,
 * measures the end labels and stores where the scale and title start; paintEvent() then works from
 * those stored positions. Two divisions are kept: m_shownDiv is what is measured and painted,
 * while m_scaleDiv is what the wheel zooms from. A division given to setScaleDiv() from outside
 * changes only the shown one. The label texts come from the draw, so their widths depend on its
 * base time and span.
 */
#include "plots/KvlTimeScaleWidget.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QStyleOption>
#include <QWheelEvent>

#include <qcustomplot.h>

#include "plots/CKvlComPlot.h"

namespace {
constexpr int kTickLength = 8;
constexpr int kBackbone = 1;
// Pixels between the border distance and the scale's start.
constexpr int kStartGap = 5;

// Span divided in `parts` equal steps from lower down to 0.
QVector<double> evenTicks(double span, int parts)
{
    QVector<double> ticks;
    // Includes both ends, so there is one tick more than parts: a span of 60 in 6 parts gives 60,
    // 50, 40, 30, 20, 10, 0.
    for (int k = 0; k <= parts; ++k)
        ticks.append(span - k * span / parts);
    return ticks;
}
} // namespace

KvlTimeScaleWidget::KvlTimeScaleWidget(QWidget *parent, bool manyChannels)
    : QWidget(parent)
    , m_isManyChannl(manyChannels)
    , m_draw(std::make_unique<KvlTimeScaleDraw>(QDateTime::currentDateTime(), 1.0, manyChannels))
{
    // Builds the first division and lays it out, which needs m_draw to exist already.
    setMaxSeconds(m_maxSeconds);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

KvlTimeScaleWidget::~KvlTimeScaleWidget() = default;

void KvlTimeScaleWidget::updateDateTime(const QDateTime &baseTime)
{
    updateDateTime(baseTime, baseTime.toMSecsSinceEpoch());
}

void KvlTimeScaleWidget::updateDateTime(const QDateTime &baseTime, qint64 epochMs)
{
    // The shown state has to be read before the draw takes the new time, as the comparison below
    // is between the two.
    const bool shownValid = m_draw->baseTime().isValid();
    const Qt::TimeSpec shownSpec = m_draw->baseTimeSpec();
    const qint64 shownSeconds = shownValid ? m_draw->baseMSecsSinceEpoch() / 1000 : 0;
    m_draw->updateDateTime(baseTime, epochMs);
    // The labels show whole seconds: a time in the same second and zone shows them as they are. Several
    // records a second reach the axis; it is painted with the next paint of the window.
    const Qt::TimeSpec spec = baseTime.timeSpec();
    // For a fixed offset or a named zone an equal spec does not mean an equal clock, so those are
    // always painted again. The draw has the new time even when painting is skipped.
    if (shownValid && shownSpec == spec && (spec == Qt::LocalTime || spec == Qt::UTC)
        && shownSeconds == epochMs / 1000)
        return;
    update();
}

void KvlTimeScaleWidget::setUTCTime(bool utc)
{
    if (m_utc == utc)
        return;
    m_utc = utc;
    // The draw can be reached through timeScaleDraw() and may have been switched already.
    if (m_draw->isUTCTime() != utc)
        m_draw->setUTCTime(utc);
    repaint();
}

// Also ends a zoom, since the full span replaces the zoomed division. m_maxSeconds is set first
// because the layout passes it to the draw, where it picks the label format.
void KvlTimeScaleWidget::setMaxSeconds(int seconds)
{
    m_maxSeconds = std::max(1, seconds);
    m_scaleDiv = {double(m_maxSeconds), 0.0, evenTicks(m_maxSeconds, 6)};
    setScaleDiv(m_scaleDiv);
}

void KvlTimeScaleWidget::setTimeScaleLength(int length)
{
    m_timeScaleLength = length;
    layoutScale(true);
}

void KvlTimeScaleWidget::setMinBorderDist(int start, int end)
{
    m_minBorderDist[0] = start;
    m_minBorderDist[1] = end;
}

void KvlTimeScaleWidget::getMinBorderDist(int &start, int &end) const
{
    start = m_minBorderDist[0];
    end = m_minBorderDist[1];
}

void KvlTimeScaleWidget::setBorderDist(int start, int end)
{
    if (start == m_borderDist[0] && end == m_borderDist[1])
        return;
    m_borderDist[0] = start;
    m_borderDist[1] = end;
    layoutScale(true);
}

void KvlTimeScaleWidget::setMargin(int margin)
{
    margin = std::max(0, margin);
    if (margin == m_margin)
        return;
    m_margin = margin;
    layoutScale(true);
}

void KvlTimeScaleWidget::setSpacing(int spacing)
{
    spacing = std::max(0, spacing);
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    layoutScale(true);
}

void KvlTimeScaleWidget::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    layoutScale(true);
}

int KvlTimeScaleWidget::titleHeightForWidth(int width) const
{
    if (m_title.isEmpty())
        return 0;
    // The 10000 pixels leave the height open, so the wrapped text alone decides it; a narrower
    // width gives more lines and a larger result.
    return QFontMetrics(font())
        .boundingRect(QRect(0, 0, std::max(1, width), 10000),
                      Qt::AlignHCenter | Qt::TextWordWrap | Qt::TextExpandTabs, m_title)
        .height();
}

void KvlTimeScaleWidget::setScaleDiv(const KvlTimeScaleDiv &div)
{
    if (div == m_shownDiv)
        return;
    m_shownDiv = div;
    layoutScale(true);
    emit scaleDivChanged();
}

int KvlTimeScaleWidget::labelWidth(double value, const QFont &font) const
{
    return QFontMetrics(font).horizontalAdvance(m_draw->label(value));
}

int KvlTimeScaleWidget::extent(const QFont &font) const
{
    return kBackbone + kTickLength + m_spacing + QFontMetrics(font).height();
}

void KvlTimeScaleWidget::getBorderDistHint(int &start, int &end) const
{
    start = end = 0;
    if (!m_shownDiv.ticks.isEmpty()) {
        // The labels at the ends reach half their width beyond the scale.
        start = (labelWidth(m_shownDiv.lower, font()) + 1) / 2;
        end = (labelWidth(m_shownDiv.upper, font()) + 1) / 2;
    }
    start = std::max(start, m_minBorderDist[0]);
    end = std::max(end, m_minBorderDist[1]);
}

int KvlTimeScaleWidget::dimForLength(int length, const QFont &font) const
{
    int dim = extent(font) + m_margin + 1;
    if (!m_title.isEmpty())
        dim += titleHeightForWidth(length) + m_spacing;
    return dim;
}

// Wide enough for the labels side by side, plus whatever the border distances add beyond the
// hints: a distance of 30 against a hint of 19 adds 11.
QSize KvlTimeScaleWidget::minimumSizeHint() const
{
    int hint0 = 0, hint1 = 0;
    getBorderDistHint(hint0, hint1);
    int minLength = 0;
    for (double tick : m_shownDiv.ticks)
        minLength += labelWidth(tick, font()) + m_spacing;
    int length = std::max(0, m_borderDist[0] - hint0) + std::max(0, m_borderDist[1] - hint1) + minLength;
    int dim = dimForLength(length, font());
    // Never narrower than high. The height is worked out again because a title may wrap into fewer
    // lines at the larger width.
    if (length < dim) {
        length = dim;
        dim = dimForLength(length, font());
    }
    const QMargins margins = contentsMargins();
    return QSize(length + 2 + margins.left() + margins.right(), dim + margins.top() + margins.bottom());
}

void KvlTimeScaleWidget::setScaleDraw(std::unique_ptr<KvlTimeScaleDraw> draw)
{
    if (!draw)
        return;
    // Converted before it is taken over, so that the layout measures labels in the widget's zone.
    // Pointers got earlier from timeScaleDraw() are invalid after the move.
    if (draw->isUTCTime() != m_utc)
        draw->setUTCTime(m_utc);
    m_draw = std::move(draw);
    layoutScale(true);
}

void KvlTimeScaleWidget::applyDraw()
{
    m_draw->setTimeScaleLength(m_timeScaleLength);
    m_draw->setMaxSeconds(m_maxSeconds);
}

void KvlTimeScaleWidget::layoutScale(bool updateGeometry)
{
    // Comes first because the span decides between the short and the long label format, and so the
    // widths measured next.
    applyDraw();
    int hint0 = 0, hint1 = 0;
    getBorderDistHint(hint0, hint1);
    const int start = std::max(m_borderDist[0], hint0) + kStartGap;
    // With no border distance or margin, spacing 2 and a first label 37 pixels wide, the scale
    // starts 19 + 5 + 2 = 26 pixels into the contents.
    m_scaleStart = contentsRect().left() + start + m_margin + m_spacing;
    m_titleOffset = m_margin + m_spacing + extent(font());
    if (updateGeometry) {
        // The parameter hides the method of the same name, hence the qualified call.
        QWidget::updateGeometry();
        update();
    }
}

double KvlTimeScaleWidget::transform(double value) const
{
    const double range = m_shownDiv.upper - m_shownDiv.lower;
    if (range == 0.0)
        return m_scaleStart;
    // The range is negative when lower is the span and upper 0: for 60 to 0 over 600 pixels, value
    // 45 gives -15 / -60 = 0.25, so 150 pixels after the start.
    return m_scaleStart + (value - m_shownDiv.lower) / range * m_timeScaleLength;
}

void KvlTimeScaleWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutScale(false);
    // Without a plot the scale keeps the length set before.
    if (m_plot) {
        m_timeScaleLength = m_plot->canvas()->axisRect()->width() - m_deltX;
        layoutScale(true);
    }
}

bool KvlTimeScaleWidget::event(QEvent *event)
{
    if (event->type() != QEvent::Wheel)
        return QWidget::event(event);
    const auto *wheel = static_cast<QWheelEvent *>(event);
    const int delta = wheel->angleDelta().y();
    // Whole notches count; a smaller turn gives 0 and a factor of 1.
    const int notches = std::abs(delta) / 120;
    double factor = std::pow(m_wheelBase, notches);
    // Turning up widens the span: one notch gives 1 / 0.5 = 2, one notch down 0.5.
    if (delta > 0)
        factor = 1.0 / factor;
    const double span = std::clamp(m_scaleDiv.lower * factor, 1.0, double(m_maxSeconds));
    // The factor is sent before clamping and before the division changes, so a directly connected
    // slot still reads the old division from scaleDiv().
    emit zoomed(factor);
    emit zoomedD(factor, this);
    // From a span of 60, one notch down gives 30 with ticks at 0, 7.5, 15, 22.5 and 30.
    m_scaleDiv = {span, factor * m_scaleDiv.upper, {0.0, span / 4, span / 2, 3 * span / 4, span}};
    setScaleDiv(m_scaleDiv);
    event->accept();
    return true;
}

void KvlTimeScaleWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    QStyleOption option;
    option.initFrom(this);
    // Lets a style sheet's background and border show on a widget that paints itself.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    const QRect contents = contentsRect();
    const int y0 = contents.top() + m_margin;
    painter.setPen(QPen(palette().color(QPalette::WindowText), kBackbone));
    painter.drawLine(m_scaleStart, y0, m_scaleStart + m_timeScaleLength, y0);
    const QFontMetrics metrics(font());
    for (double tick : std::as_const(m_shownDiv.ticks)) {
        const int x = int(std::lround(transform(tick)));
        painter.setPen(QPen(palette().color(QPalette::WindowText), kBackbone));
        painter.drawLine(x, y0, x, y0 + kTickLength);
        const QString text = m_draw->label(tick);
        // Also sets the right-hand limit of the clamp below. That limit is raised to the left edge
        // for a label wider than the contents, since std::clamp needs ordered bounds.
        const int width = metrics.horizontalAdvance(text);
        // Centred under its tick, but never beyond the widget's edges: the newest time at the right end
        // would otherwise lose its last digits to the plot's margin.
        const int left = std::clamp(x - width / 2 - 1, contents.left(),
                                    std::max(contents.left(), contents.right() - width - 1));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(left, y0 + kTickLength + m_spacing, width + 2, metrics.height()),
                         Qt::AlignCenter, text);
    }
    if (!m_title.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(contents.left(), contents.top() + m_titleOffset, contents.width(),
                               titleHeightForWidth(contents.width())),
                         Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap | Qt::TextExpandTabs, m_title);
    }
}
