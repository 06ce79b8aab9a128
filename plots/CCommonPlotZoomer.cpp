/*
 * Keeps a list of zoom rectangles in plot coordinates and sets the two axes to the one the index
 * selects. Mouse clicks, keys and finished selections end in zoom, moveBy or moveTo, which change
 * the list or the index, call rescale and then emit zoomed. The correcting methods go through
 * rewriteStack instead: they edit a copy, hand it to setZoomStack and restore the index, so a slot
 * that calls them from zoomed is entered again with the result. handleZoom is that reaction in
 * full: it corrects size and range first and configures the scale draws only for a rectangle that
 * needs no correction.
 */
#include "plots/CCommonPlotZoomer.h"

#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>

#include <qcustomplot.h>

#include "plots/CCommonFreqScaleDraw.h"

namespace CCommonPlot {

namespace {
// Selections under this size in both directions are clicks, not zooms; smaller ones are widened.
constexpr int kMinSelectPixels = 2;
constexpr int kMinZoomPixels = 11;

// The modifiers must match exactly: Control and Shift with a right click fits neither the Control
// case nor the plain one.
bool matches(const QMouseEvent *event, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    return event->button() == button && (event->modifiers() & Qt::KeyboardModifierMask) == modifiers;
}
} // namespace

Zoomer::Zoomer(int xAxis, int yAxis, QCustomPlot *canvas)
    : KvlPlotPicker(xAxis, yAxis, canvas)
{
    setStateMachine(DragRectMachine);
    setZoomBase();
}

Zoomer *Zoomer::create(int xAxis, int yAxis, QCustomPlot *canvas)
{
    auto *zoomer = new Zoomer(xAxis, yAxis, canvas);
    zoomer->setRubberBand(RectRubberBand);
    zoomer->setRubberBandPen(QPen(Qt::green));
    zoomer->setTrackerMode(ActiveOnly);
    zoomer->setTrackerPen(QPen(Qt::white));
    zoomer->setEnabled(true);
    zoomer->zoom(0);
    return zoomer;
}

QRectF Zoomer::zoomRect() const
{
    return m_index >= 0 && m_index < m_stack.size() ? m_stack[m_index] : QRectF();
}

QRectF Zoomer::zoomBase() const
{
    return m_stack.isEmpty() ? QRectF() : m_stack.first();
}

QSizeF Zoomer::minZoomSize() const
{
    // A base 20000 wide gives a minimum width of 0.2.
    return zoomBase().size() / 1e5;
}

void Zoomer::setZoomStack(const QList<QRectF> &stack, int index)
{
    if (stack.isEmpty())
        return;
    // An index past the end is treated like a negative one and selects the top element.
    if (index < 0 || index >= stack.size())
        index = static_cast<int>(stack.size()) - 1;
    // Read before the stack is replaced. When the rectangle shown stays the same there is no
    // redraw and no signal, which also lets a chain of corrections made from zoomed slots come to
    // rest.
    const QRectF shown = zoomRect();
    m_stack = stack;
    m_index = index;
    if (m_stack[m_index] != shown) {
        rescale();
        emit zoomed(zoomRect());
    }
}

void Zoomer::setZoomBase()
{
    QCPAxis *x = xAxisPtr(), *y = yAxisPtr();
    if (!x || !y)
        return;
    // The lower range end goes into y, so throughout this class top() is the lower plot value and
    // bottom() the upper one, the reverse of screen use. Without axes the stack stays as it was,
    // empty on construction.
    m_stack = {QRectF(x->range().lower, y->range().lower, x->range().size(), y->range().size())};
    m_index = 0;
}

void Zoomer::zoom(const QRectF &rect)
{
    const QRectF normal = rect.normalized();
    // Selecting the rectangle already shown must not add a level that looks the same as the one
    // below it.
    if (m_stack.isEmpty() || normal == zoomRect())
        return;
    // With four levels and index 1, two are kept, the new one becomes element 2 and the two upper
    // ones are gone.
    m_stack.resize(m_index + 1);
    m_stack.append(normal);
    ++m_index;
    rescale();
    emit zoomed(normal);
}

void Zoomer::zoom(int offset)
{
    if (m_stack.isEmpty())
        return;
    // A step beyond either end is clamped to it; when that leaves the index unchanged, showIndex
    // neither redraws nor emits.
    showIndex(offset == 0 ? 0 : std::clamp(m_index + offset, 0, int(m_stack.size()) - 1));
}

void Zoomer::showIndex(int index)
{
    if (index == m_index)
        return;
    // Must be set before rescale, which reads the rectangle through the index.
    m_index = index;
    rescale();
    emit zoomed(zoomRect());
}

void Zoomer::restoreIndex(int index)
{
    // Slots run by setZoomStack can change the stack in between, so the saved index is checked
    // against its present size.
    if (index >= 0 && index < m_stack.size())
        showIndex(index);
}

// The index is saved first because setZoomStack moves it to the top. With three levels and index
// 1, zoomed can therefore be emitted twice, first for element 2 and then for element 1; slots must
// cope with the passing one.
void Zoomer::rewriteStack(const std::function<void(QList<QRectF> &)> &edit)
{
    const int index = m_index;
    QList<QRectF> stack = m_stack;
    edit(stack);
    setZoomStack(stack);
    restoreIndex(index);
}

void Zoomer::rewriteShown(const std::function<void(QRectF &)> &edit)
{
    const int index = m_index;
    if (index < 0 || index >= m_stack.size())
        return;
    rewriteStack([&](QList<QRectF> &stack) { edit(stack[index]); });
}

void Zoomer::moveBy(double dx, double dy)
{
    const QRectF rect = zoomRect();
    moveTo(rect.topLeft() + QPointF(dx, dy));
}

void Zoomer::moveTo(const QPointF &pos)
{
    if (m_stack.isEmpty())
        return;
    const QRectF base = zoomBase();
    QRectF rect = zoomRect();
    // With a base of 0 to 1000 and a width of 200, a requested x of 900 becomes 800. For a
    // rectangle wider than the base the outer max wins and it starts at the base's left edge.
    const double x = std::max(base.left(), std::min(pos.x(), base.right() - rect.width()));
    const double y = std::max(base.top(), std::min(pos.y(), base.bottom() - rect.height()));
    if (x == rect.x() && y == rect.y())
        return;
    rect.moveTo(x, y);
    // The element is replaced in place, so panning adds no level and keeps those above. The signal
    // carries the local copy, which stays valid if a slot replaces the stack.
    m_stack[m_index] = rect;
    rescale();
    emit zoomed(rect);
}

void Zoomer::rescale()
{
    QCPAxis *x = xAxisPtr(), *y = yAxisPtr();
    if (!x || !y)
        return;
    const QRectF rect = zoomRect();
    x->setRange(rect.left(), rect.right());
    y->setRange(rect.top(), rect.bottom());
    if (m_replot)
        m_replot();
    else
        canvas()->replot();
}

void Zoomer::setZoomAndStack(double x, double y, double w, double h)
{
    if (std::abs(w) < 0.001)
        return;
    setZoomStack({QRectF(x, y, w, h)});
    setEnabled(true);
    zoom(0);
}

void Zoomer::setFirstStack(double x, double y, double w, double h)
{
    // A lone level is both base and shown rectangle, so it goes through setZoomAndStack, which
    // also enables the zoomer and ignores widths under 0.001. With more levels neither of these
    // applies.
    if (m_stack.size() < 2) {
        setZoomAndStack(x, y, w, h);
        return;
    }
    rewriteStack([&](QList<QRectF> &stack) { stack[0] = QRectF(x, y, w, h); });
}

void Zoomer::correctWidthRects(double factor, bool backToBase)
{
    if (m_stack.isEmpty())
        return;
    // Taken before setZoomStack, which moves the index to the top.
    const int index = m_index;
    QList<QRectF> stack = backToBase ? QList<QRectF>{m_stack.first()} : m_stack;
    for (QRectF &r : stack)
        r.setWidth(r.width() * factor);
    setZoomStack(stack);
    if (backToBase)
        zoom(0);
    else
        restoreIndex(index);
}

bool Zoomer::checkWH(const QRectF &rect, double minW, double minH)
{
    if (!(std::abs(minW) > std::abs(rect.width())) && !(std::abs(minH) > std::abs(rect.height())))
        return true;
    // The margin makes a widened rectangle pass the test above when it returns through zoomed,
    // even after rounding; without it the correction could repeat.
    const double W = minW * 1.0001, H = minH * 1.0001;
    rewriteStack([&](QList<QRectF> &stack) {
        for (QRectF &r : stack) {
            double x = r.x(), y = r.y(), w = r.width(), h = r.height();
            // With a minimum of 100, W is 100.01: x 950 and width 20 become 869.99 to 970, while x
            // 10 and width 20 become 10 to 110.01.
            if (W > w) {
                // Keep the right edge where that leaves the left one above 0, else keep the left edge.
                if (x + w - W > 0)
                    x = x + w - W;
                w = W;
            }
            if (H > h) {
                if (y + h - H > 0)
                    y = y + h - H;
                h = H;
            }
            r = QRectF(x, y, w > 0 ? w : W, h > 0 ? h : H);
        }
    });
    return false;
}

void Zoomer::correctCurRectLeftRight(const QRectF &rect, double left, double right)
{
    if (left <= rect.x() && rect.x() + rect.width() <= right)
        return;
    // The conditions test the rectangle passed in, the changes go to the shown one. With limits 0
    // to 1000, 900 to 1100 moves to 800 to 1000 at full width.
    rewriteShown([&](QRectF &c) {
        if (left > rect.x())
            c.moveLeft(left);
        if (rect.x() + rect.width() > right)
            c.moveLeft(right - c.width());
        if (c.width() <= 0 || c.width() > right - left)
            c.setWidth(right - left);
    });
}

void Zoomer::correctCurRectLimits(const QRectF &rect, double xMin, double xMax, double yMin, double yMax)
{
    if (xMin <= rect.x() && rect.x() + rect.width() <= xMax && yMin <= rect.y()
        && rect.y() + rect.height() <= yMax)
        return;
    rewriteShown([&](QRectF &c) {
        // setLeft/setTop keep the opposite edge.
        if (xMin > rect.x())
            c.setLeft(xMin);
        // Relies on the left edge being corrected already: -100 to 1100 with limits 0 and 1000
        // first becomes 0 to 1100, then gets the width 1000 - 0.
        if (rect.x() + rect.width() > xMax)
            c.setWidth(xMax - c.x());
        if (c.width() <= 0 || c.width() > xMax - xMin)
            c.setWidth(xMax - xMin);
        if (yMin > rect.y())
            c.setTop(yMin);
        if (rect.y() + rect.height() > yMax)
            c.setHeight(yMax - c.y());
        if (c.height() <= 0 || c.height() > yMax - yMin)
            c.setHeight(yMax - yMin);
    });
}

void Zoomer::clampStack(const QRectF &rect, double minW, double xMax)
{
    const double R = rect.x() + rect.width();
    rewriteStack([&](QList<QRectF> &stack) {
        for (QRectF &r : stack) {
            double x = r.x(), w = r.width();
            if (x >= 0 && x + w <= xMax)
                continue;
            if (x < 0) {
                // Cuts off the part below 0 and keeps the right edge: x -50 and width 300 become 0
                // to 250.
                w += x;
                x = 0;
                if (0 >= R - 2 * minW)
                    w = 2 * minW + rect.x();
            }
            // For xMax 1000, minW 100 and a rectangle of 950 to 1050, the cut leaves only 50; as
            // 950 is not below 1050 - 200, x moves to 850 and the width becomes 150.
            if (R > xMax) {
                w = xMax - x;
                if (x >= R - 2 * minW) {
                    x = R - 2 * minW;
                    w = xMax - x;
                }
            }
            if (w <= 0 || w > xMax)
                w = xMax;
            r = QRectF(x, r.y(), w, r.height());
        }
    });
}

void Zoomer::handleZoom(const QRectF &rect, double minW, double minH, double xMax,
                        CCommonFreqScaleDraw *xScaleDraw, CCommonFreqScaleDraw *yScaleDraw, bool xLog,
                        bool yLog, QCustomPlot *plot)
{
    // A widened stack comes back through a nested zoomed with the corrected rectangle.
    if (!checkWH(rect, minW, minH))
        return;
    if (xScaleDraw) {
        // The return leaves the scale draws alone; the corrected rectangle sets them when it
        // arrives through its own zoomed.
        if (rect.x() < 0 || rect.x() + rect.width() > xMax) {
            clampStack(rect, minW, xMax);
            return;
        }
        // The suffix depends on the span, not on the values: 5000 to 5800 spans 800 and is
        // labelled without it.
        xScaleDraw->setKiloFormat(rect.width() > 1000.0);
        double left = rect.x();
        const double right = rect.x() + rect.width();
        // Raised before it is stored, so the reference range starts where the logarithmic axis
        // does.
        if (xLog)
            xScaleDraw->applyLogFloor(left, right);
        xScaleDraw->setRefMin(left);
        xScaleDraw->setRefMax(right);
        xScaleDraw->setScale(xLog, left, right, 100.0);
    }
    if (yScaleDraw) {
        yScaleDraw->setKiloFormat(rect.height() > 1000.0);
        double bottom = rect.y();
        const double top = rect.y() + rect.height();
        if (yLog)
            yScaleDraw->applyLogFloor(bottom, top);
        yScaleDraw->setRefMin(bottom);
        yScaleDraw->setRefMax(top);
        yScaleDraw->setScale(yLog, bottom, top, 100.0);
    }
    // QCustomPlot lays its axes out on the next replot: nothing to update on the plot here.
    Q_UNUSED(plot);
}

void Zoomer::widgetMouseReleaseEvent(QMouseEvent *event)
{
    m_isMBReleased = event->type() == QEvent::MouseButtonRelease;
    // During a selection, or off the canvas, the release goes to the base picker and the shortcuts
    // do not apply.
    if (!isActive() && canvasRect().contains(event->position().toPoint())) {
        if (matches(event, Qt::RightButton, Qt::ControlModifier)) {
            zoom(0);
            return;
        }
        if (matches(event, Qt::RightButton, Qt::NoModifier)) {
            zoom(-1);
            return;
        }
        if (matches(event, Qt::MiddleButton, Qt::ShiftModifier)) {
            zoom(+1);
            return;
        }
    }
    KvlPlotPicker::widgetMouseReleaseEvent(event);
}

void Zoomer::widgetKeyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool select = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    // Steps are in screen pixels, so Up is negative.
    int dx = 0, dy = 0;
    if (key == Qt::Key_Left)
        dx = -1;
    else if (key == Qt::Key_Right)
        dx = 1;
    else if (key == Qt::Key_Up)
        dy = -1;
    else if (key == Qt::Key_Down)
        dy = 1;

    // Plus and Minus do nothing while a selection runs, and Escape drops the selection without
    // touching the stack.
    if (isActive()) {
        if (select)
            end(true);
        else if (dx || dy)
            move(clampToCanvas(selectionEnd() + QPoint(dx, dy)));
        else if (key == Qt::Key_Escape)
            end(false);
        else
            return;
        event->accept();
        return;
    }
    if (key == Qt::Key_Plus)
        zoom(+1);
    else if (key == Qt::Key_Minus)
        zoom(-1);
    else if (key == Qt::Key_Escape)
        zoom(0);
    else if (select)
        begin(isCursorOnCanvas() ? trackerPosition() : canvasRect().center());
    else if (dx || dy)
        // Pixels grow downwards, plot values upwards.
        moveBy(dx * zoomRect().width() / 10.0, -dy * zoomRect().height() / 10.0);
    else
        return;
    event->accept();
}

void Zoomer::accept(const QPoint &start, const QPoint &end)
{
    const int w = std::abs(end.x() - start.x()), h = std::abs(end.y() - start.y());
    // Only a selection small in both directions is refused: 1 x 50 pixels passes and is widened to
    // 11 x 50.
    if (w < kMinSelectPixels && h < kMinSelectPixels)
        return;
    QRectF pixels(0, 0, std::max(w, kMinZoomPixels), std::max(h, kMinZoomPixels));
    pixels.moveCenter((QPointF(start) + QPointF(end)) / 2.0);

    // Pixel rows grow downwards, so the top left pixel has the larger y value; normalized()
    // restores the lower value as top.
    QRectF rect = QRectF(invTransform(pixels.topLeft()), invTransform(pixels.bottomRight())).normalized();
    const QSizeF minSize = minZoomSize();
    if (minSize.isValid()) {
        // setSize keeps the top left corner, so the centre is saved and put back.
        const QPointF middle = rect.center();
        rect.setSize(rect.size().expandedTo(minSize));
        rect.moveCenter(middle);
    }
    zoom(rect);
}

// Unlike the Zoomer constructor, this one sets pens and modes and enables the picker itself, so it
// works without a further call.
Picker::Picker(int xAxis, int yAxis, RubberBand rubberBand, DisplayMode trackerMode, QCustomPlot *canvas)
    : KvlPlotPicker(xAxis, yAxis, canvas)
{
    setRubberBand(rubberBand);
    setTrackerMode(trackerMode);
    setTrackerPen(QPen(QColor(225, 225, 225)));
    setRubberBandPen(QPen(QColor(125, 125, 125)));
    setStateMachine(DragPointMachine);
    setEnabled(true);
}

} // namespace CCommonPlot
