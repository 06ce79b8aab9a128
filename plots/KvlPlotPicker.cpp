/*
 * Turns mouse and Escape events on a plot into a selection, and paints its rubber band and tracker
 * text on the overlay layer. eventFilter passes events to the widget handlers, which drive begin,
 * move and end in that order; end hands an accepted selection to accept, which emits it in plot
 * coordinates. Positions are held in widget pixels and converted when needed. Each step calls
 * updateOverlay, which has the overlay painter call back into paintOverlay. The picker starts
 * disabled and reacts only after setEnabled(true).
 */
#include "plots/KvlPlotPicker.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <qcustomplot.h>

#include "plots/KvlPlotSupport.h"

namespace {
// Gap between the cursor and the tracker text, in pixels.
constexpr int kTrackerGap = 6;
} // namespace

KvlPlotPicker::KvlPlotPicker(int xAxis, int yAxis, QCustomPlot *canvas)
    : QObject(canvas)
    , m_canvas(canvas)
    , m_xAxis(xAxis)
    , m_yAxis(yAxis)
    , m_rubberBandPen(Qt::black)
    , m_trackerPen(Qt::black)
{
    if (!canvas)
        return;
    m_trackerFont = canvas->font();
    canvas->installEventFilter(this);
    m_overlay = new KvlOverlayPainter(
        canvas, [this](QCPPainter *painter) { paintOverlay(painter); }, this);
    // What paintOverlay draws: the rubber band of an active selection, the tracker.
    m_overlay->setShowsFunction(
        [this] { return m_enabled && ((m_active && m_rubberBand != NoRubberBand) || isTrackerShown()); });
    if (QCPAxis *x = xAxisPtr())
        m_overlay->setClipAxisRect(x->axisRect());
}

KvlPlotPicker::~KvlPlotPicker() = default;

QCPAxis *KvlPlotPicker::xAxisPtr() const
{
    return kvlPlotAxis(m_canvas, m_xAxis);
}

QCPAxis *KvlPlotPicker::yAxisPtr() const
{
    return kvlPlotAxis(m_canvas, m_yAxis);
}

void KvlPlotPicker::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    // Cancelled while the picker still counts as enabled: listeners get activated(false) but no
    // selected signal.
    if (!on && m_active)
        end(false);
    m_enabled = on;
    // A widget that cannot take focus gets no key events, so Escape could not cancel a drag.
    if (on && m_canvas && m_canvas->focusPolicy() == Qt::NoFocus)
        m_canvas->setFocusPolicy(Qt::StrongFocus);
    setTrackerMode(m_trackerMode);
    updateOverlay();
}

void KvlPlotPicker::setTrackerMode(DisplayMode mode)
{
    m_trackerMode = mode;
    // Qt sends moves without a pressed button only while mouse tracking is on. Tracking stays on
    // after a later change of mode.
    if (m_canvas && m_enabled && (mode == AlwaysOn || m_machine == TrackerMachine))
        m_canvas->setMouseTracking(true);
}

void KvlPlotPicker::setStateMachine(Machine machine)
{
    if (m_active)
        end(false);
    m_machine = machine;
    setTrackerMode(m_trackerMode);
}

QRect KvlPlotPicker::canvasRect() const
{
    QCPAxis *x = xAxisPtr();
    return x ? x->axisRect()->rect() : QRect();
}

QPointF KvlPlotPicker::invTransform(const QPointF &pixel) const
{
    QCPAxis *x = xAxisPtr(), *y = yAxisPtr();
    if (!x || !y)
        return {};
    return {x->pixelToCoord(pixel.x()), y->pixelToCoord(pixel.y())};
}

QPointF KvlPlotPicker::transform(const QPointF &value) const
{
    QCPAxis *x = xAxisPtr(), *y = yAxisPtr();
    if (!x || !y)
        return {};
    return {x->coordToPixel(value.x()), y->coordToPixel(value.y())};
}

QString KvlPlotPicker::trackerTextF(const QPointF &pos) const
{
    return QString::asprintf("%.4f, %.4f", pos.x(), pos.y());
}

QSize KvlPlotPicker::trackerTextSize(const QString &text, const QFont &font) const
{
    return QFontMetrics(font).boundingRect(QRect(), Qt::AlignLeft, text).size() + QSize(4, 2);
}

QRect KvlPlotPicker::trackerRect(const QFont &font) const
{
    const QString text = trackerTextF(invTransform(m_trackerPos));
    if (text.isEmpty())
        return {};
    QRect rect(QPoint(0, 0), trackerTextSize(text, font));
    // Above and right of the cursor, flipped to the other side where the canvas ends.
    const QRect canvas = canvasRect();
    // With the cursor at (100, 50) the bottom left corner goes to (106, 44). If the text then
    // passes the right end of the canvas, its right edge moves to 94; if it passes the top, its
    // top moves to 56.
    rect.moveBottomLeft(m_trackerPos + QPoint(kTrackerGap, -kTrackerGap));
    if (rect.right() > canvas.right())
        rect.moveRight(m_trackerPos.x() - kTrackerGap);
    if (rect.top() < canvas.top())
        rect.moveTop(m_trackerPos.y() + kTrackerGap);
    return rect;
}

bool KvlPlotPicker::isTrackerShown() const
{
    // After a leave, m_trackerPos still holds the last point seen, so m_trackerInside has to be
    // tested as well.
    if (!m_enabled || !canvasRect().contains(m_trackerPos) || !m_trackerInside)
        return false;
    return m_trackerMode == AlwaysOn || (m_trackerMode == ActiveOnly && m_active);
}

QPoint KvlPlotPicker::clampToCanvas(const QPoint &pos) const
{
    const QRect canvas = canvasRect();
    // std::clamp needs a lower bound not above the upper one, which an empty rectangle does not
    // give.
    if (canvas.isEmpty())
        return pos;
    return {std::clamp(pos.x(), canvas.left(), canvas.right()),
            std::clamp(pos.y(), canvas.top(), canvas.bottom())};
}

bool KvlPlotPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_canvas || !m_enabled)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        widgetMousePressEvent(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseMove:
        widgetMouseMoveEvent(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonRelease:
        widgetMouseReleaseEvent(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Key events arrive accepted, so the flag is cleared first. Afterwards it tells whether
        // the handler used the key, and only then is the event kept from the plot.
        key->ignore();
        widgetKeyPressEvent(key);
        return key->isAccepted();
    }
    case QEvent::Leave:
        widgetLeaveEvent();
        break;
    default:
        break;
    }
    return false;
}

void KvlPlotPicker::widgetMousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    m_trackerPos = pos;
    m_trackerInside = canvasRect().contains(pos);
    if (m_machine != TrackerMachine && event->button() == Qt::LeftButton
        && event->modifiers() == Qt::NoModifier && m_trackerInside && !m_active)
        begin(pos);
}

void KvlPlotPicker::widgetMouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    m_trackerPos = pos;
    m_trackerInside = canvasRect().contains(pos);
    // No button is involved here: entering the canvas begins and leaving it cancels. The entering
    // event also reaches move below, so activated(true) is followed at once by moved.
    if (m_machine == TrackerMachine) {
        if (m_trackerInside && !m_active)
            begin(pos);
        else if (!m_trackerInside && m_active)
            end(false);
    }
    // A drag that leaves the canvas goes on with its end point held at the edge. move repaints the
    // overlay itself.
    if (m_active)
        move(clampToCanvas(pos));
    else if (m_trackerMode == AlwaysOn)
        updateOverlay();
}

void KvlPlotPicker::widgetMouseReleaseEvent(QMouseEvent *event)
{
    if (m_active && m_machine != TrackerMachine && event->button() == Qt::LeftButton) {
        // The release point becomes the end point, with one more moved signal, before the
        // selection is accepted.
        move(clampToCanvas(event->position().toPoint()));
        end(true);
    }
}

void KvlPlotPicker::widgetKeyPressEvent(QKeyEvent *event)
{
    if (m_active && event->key() == Qt::Key_Escape) {
        end(false);
        event->accept();
    }
}

void KvlPlotPicker::widgetLeaveEvent()
{
    m_trackerInside = false;
    if (m_machine == TrackerMachine && m_active)
        end(false);
    updateOverlay();
}

void KvlPlotPicker::begin(const QPoint &pos)
{
    m_active = true;
    m_start = m_end = clampToCanvas(pos);
    emit activated(true);
    updateOverlay();
}

void KvlPlotPicker::move(const QPoint &pos)
{
    m_end = pos;
    emit moved(invTransform(pos));
    updateOverlay();
}

void KvlPlotPicker::end(bool ok)
{
    if (!m_active)
        return;
    // Cleared before the signals, so a slot that calls back finds the picker inactive and a nested
    // end does nothing. Listeners get activated(false) before selected.
    m_active = false;
    emit activated(false);
    if (ok)
        accept(m_start, m_end);
    updateOverlay();
}

void KvlPlotPicker::accept(const QPoint &start, const QPoint &end)
{
    // A drag can run in either direction on both axes, so the corners are put in order: (2, 8) and
    // (5, 3) become x 2, y 3, width 3, height 5. A point travels as the top left corner of a
    // rectangle with QSizeF's default, invalid size.
    if (m_machine == DragRectMachine)
        emit selected(QRectF(invTransform(start), invTransform(end)).normalized());
    else
        emit selected(QRectF(invTransform(end), QSizeF()));
}

void KvlPlotPicker::drawRubberBand(QCPPainter *painter) const
{
    if (!m_active || m_rubberBand == NoRubberBand)
        return;
    const QRect canvas = canvasRect();
    painter->setPen(m_rubberBandPen);
    painter->setBrush(Qt::NoBrush);
    switch (m_rubberBand) {
    case RectRubberBand:
        painter->drawRect(QRect(m_start, m_end).normalized());
        break;
    case CrossRubberBand:
        painter->drawLine(QPoint(canvas.left(), m_end.y()), QPoint(canvas.right(), m_end.y()));
        painter->drawLine(QPoint(m_end.x(), canvas.top()), QPoint(m_end.x(), canvas.bottom()));
        break;
    case VLineRubberBand:
        painter->drawLine(QPoint(m_end.x(), canvas.top()), QPoint(m_end.x(), canvas.bottom()));
        break;
    case NoRubberBand:
        break;
    }
}

void KvlPlotPicker::drawTracker(QCPPainter *painter) const
{
    const QString text = trackerTextF(invTransform(m_trackerPos));
    const QRect rect = trackerRect(m_trackerFont);
    if (text.isEmpty() || rect.isEmpty())
        return;
    painter->setFont(m_trackerFont);
    painter->setPen(m_trackerPen);
    painter->drawText(rect, Qt::AlignCenter, text);
}

void KvlPlotPicker::updateOverlay()
{
    if (m_overlay)
        m_overlay->replotLayer();
}

void KvlPlotPicker::paintOverlay(QCPPainter *painter) const
{
    // These conditions mirror the shows function set in the constructor. Change both together, or
    // the overlay may report that it draws nothing while it has something to show.
    if (!m_enabled)
        return;
    drawRubberBand(painter);
    if (isTrackerShown())
        drawTracker(painter);
}
