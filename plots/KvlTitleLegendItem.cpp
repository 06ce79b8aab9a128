/*
 * Measures and draws a legend entry made of an icon and a title that may have a frame or
 * background. The legend's layout asks minimumOuterSizeHint() for the room needed and sets mRect;
 * draw() then places the icon at its left and the title in titleRect(). Size hint and title
 * rectangle use the same icon size, gap and padding, so a change to one must be made in the other.
 */
#include "plots/KvlTitleLegendItem.h"

KvlTitleLegendItem::KvlTitleLegendItem(QCPLegend *legend, QCPAbstractPlottable *plottable)
    : QCPAbstractLegendItem(legend)
    , m_plottable(plottable)
{
    setAntialiased(true);
    // The name is copied once; a later rename of the plottable does not reach the title.
    if (plottable)
        m_title.text = plottable->name();
}

QSize KvlTitleLegendItem::textSize() const
{
    const QFontMetrics metrics(mFont);
    return metrics.boundingRect(QRect(), Qt::TextDontClip, m_title.text).size();
}

int KvlTitleLegendItem::framePadding() const
{
    // Room for the rounded border, whose pen is a quarter of the text height wide.
    return m_title.framed || m_title.background.isValid() ? std::max(2, textSize().height() / 4 + 1) : 0;
}

// For a 32 x 18 icon, gap 7 and framed text of 50 x 16, the padding is 16 / 4 + 1 = 5, which gives
// 99 x 26 before the margins.
QSize KvlTitleLegendItem::minimumOuterSizeHint() const
{
    const QSize icon = mParentLegend ? mParentLegend->iconSize() : QSize(32, 18);
    const int gap = mParentLegend ? mParentLegend->iconTextPadding() : 7;
    const QSize text = textSize();
    const int pad = framePadding();
    return QSize(icon.width() + gap + text.width() + 2 * pad + mMargins.left() + mMargins.right(),
                 std::max(icon.height(), text.height() + 2 * pad) + mMargins.top() + mMargins.bottom());
}

QRect KvlTitleLegendItem::titleRect() const
{
    const QSize icon = mParentLegend ? mParentLegend->iconSize() : QSize(32, 18);
    const int gap = mParentLegend ? mParentLegend->iconTextPadding() : 7;
    const int pad = framePadding();
    const QSize text = textSize() + QSize(2 * pad, 2 * pad);
    // mRect already excludes the margins, so they are not added here.
    return QRect(QPoint(mRect.left() + icon.width() + gap, mRect.center().y() - text.height() / 2), text);
}

void KvlTitleLegendItem::draw(QCPPainter *painter)
{
    const QSize iconSize = mParentLegend ? mParentLegend->iconSize() : QSize(32, 18);
    const QRect icon(QPoint(mRect.left(), mRect.center().y() - iconSize.height() / 2), iconSize);
    // The plottable is a guarded pointer: once it is deleted, no branch matches and the title is
    // drawn without an icon.
    if (auto *graph = qobject_cast<QCPGraph *>(m_plottable.data())) {
        // The curve's line through the middle of the icon, and its symbol when it has one.
        painter->setPen(graph->pen());
        painter->drawLine(
            QLineF(icon.left(), icon.center().y() + 0.5, icon.right() + 1, icon.center().y() + 0.5));
        if (!graph->scatterStyle().isNone())
            graph->scatterStyle().drawShape(painter, QRectF(icon).center());
    } else if (auto *curve = qobject_cast<QCPCurve *>(m_plottable.data())) {
        // Outline curves (the impulse boxes, their legend-only entries) show their pen as a line.
        painter->setPen(curve->pen());
        painter->drawLine(
            QLineF(icon.left(), icon.center().y() + 0.5, icon.right() + 1, icon.center().y() + 0.5));
    } else if (m_plottable) {
        painter->setPen(m_plottable->pen());
        painter->setBrush(m_plottable->brush());
        // Takes a quarter off the top and bottom: an icon 18 high leaves a box 10 high.
        painter->drawRect(icon.adjusted(0, icon.height() / 4, 0, -icon.height() / 4));
    }

    const QRect box = titleRect();
    const double h = textSize().height();
    if (m_title.framed || m_title.background.isValid()) {
        painter->setPen(
            m_title.framed ? QPen(m_title.borderColour, 0.25 * h, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin)
                           : QPen(Qt::NoPen));
        // Set even without a background, or the brush left from the icon would fill the frame.
        painter->setBrush(m_title.background.isValid() ? QBrush(m_title.background) : QBrush(Qt::NoBrush));
        painter->drawRoundedRect(QRectF(box), 0.5 * h, 0.5 * h);
    }
    painter->setFont(mFont);
    // Replaces the border's pen, which would otherwise colour the text.
    painter->setPen(m_title.textColour);
    painter->drawText(box, Qt::AlignCenter | Qt::TextDontClip, m_title.text);
}
