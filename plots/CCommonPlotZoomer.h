#pragma once

#include <functional>

#include <QList>
#include <QRectF>

#include "kvlplots_export.h"
#include "plots/KvlPlotPicker.h"

class CCommonFreqScaleDraw;

namespace CCommonPlot {

// Rubber-band zoomer with a zoom stack, on the data area of a plot. The stack holds rectangles in plot
// coordinates (x, y = lower left, width, height); element 0 is the zoom base and the zoom index selects
// the one shown. Mouse: a left drag selects a new rectangle (a selection under 2 x 2 pixels is refused,
// a smaller one widened to 11 x 11 around its centre and to a hundred-thousandth of the base), right
// click steps one level back, Control with right click returns to the base, Shift with middle click
// steps one level forward. Keys: Plus forward, Minus back, Escape aborts a selection or returns to the
// base, Return or Space begin and end a selection at the cursor, arrows move the selection's corner by
// a pixel or, without a selection, move the shown rectangle by a tenth inside the base.
//
// zoomed is emitted synchronously, after the axes are set and before the operation that changed the
// shown rectangle returns: a slot that corrects the stack gets the corrected rectangle through a nested
// zoomed. Child of its plot; GUI thread only.
class KVLPLOTS_EXPORT Zoomer : public KvlPlotPicker
{
    Q_OBJECT
public:
    // The stack starts as the axes' current ranges; no rubber band, no tracker, not enabled.
    Zoomer(int xAxis, int yAxis, QCustomPlot *canvas);
    // A zoomer with a green rubber band and a white tracker while selecting, enabled, at its base.
    static Zoomer *create(int xAxis, int yAxis, QCustomPlot *canvas);

    // Whether a mouse button has ever been released on the plot since the zoomer was made.
    bool isMBReleased() const { return m_isMBReleased; }

    QList<QRectF> zoomStack() const { return m_stack; }
    int zoomRectIndex() const { return m_index; }
    QRectF zoomRect() const;
    QRectF zoomBase() const;
    QSizeF minZoomSize() const;

    // Takes the stack and shows element index (the top one when negative); an empty stack is ignored.
    void setZoomStack(const QList<QRectF> &stack, int index = -1);
    // The axes' current ranges become the only rectangle.
    void setZoomBase();
    // Pushes a rectangle above the shown one (dropping the levels above it) and shows it.
    void zoom(const QRectF &rect);
    // Steps offset levels (0: to the base), within the stack.
    void zoom(int offset);
    // Moves the shown rectangle (plot units), kept inside the base.
    void moveBy(double dx, double dy);
    void moveTo(const QPointF &pos);
    // Sets the axes to the shown rectangle and redraws.
    void rescale();
    // How the plot is redrawn after a rescale; by default the QCustomPlot's own replot.
    void setReplotFunction(std::function<void()> replot) { m_replot = std::move(replot); }

    // The stack becomes the one rectangle, the zoomer is enabled and shows it; |w| < 0.001 is ignored.
    void setZoomAndStack(double x, double y, double w, double h);
    // Replaces the zoom base and keeps the levels above it and the index.
    void setFirstStack(double x, double y, double w, double h);
    // Multiplies every rectangle's width by factor (left edges kept); back to base drops the upper
    // levels first and shows the base.
    void correctWidthRects(double factor, bool backToBase);
    // True when rect is at least minW x minH; otherwise widens every stacked rectangle narrower or lower
    // than 1.0001 times the minimum and returns false.
    bool checkWH(const QRectF &rect, double minW, double minH);
    // Shifts the shown rectangle back inside left .. right, keeping its width where it fits.
    void correctCurRectLeftRight(const QRectF &rect, double left, double right);
    // Clips the shown rectangle to the limits.
    void correctCurRectLimits(const QRectF &rect, double xMin, double xMax, double yMin, double yMax);
    // Common reaction of the plots to a new zoom rectangle: minimum size, the x range 0 .. xMax, and
    // the axes set up through their scale draws (either may be null, as may the plot).
    void handleZoom(const QRectF &rect, double minW, double minH, double xMax,
                    CCommonFreqScaleDraw *xScaleDraw, CCommonFreqScaleDraw *yScaleDraw, bool xLog, bool yLog,
                    QCustomPlot *plot);

signals:
    void zoomed(const QRectF &rect);

protected:
    void widgetMouseReleaseEvent(QMouseEvent *event) override;
    void widgetKeyPressEvent(QKeyEvent *event) override;
    void accept(const QPoint &start, const QPoint &end) override;

private:
    // Shows the element at index again after the stack was rewritten (nothing when out of range).
    void restoreIndex(int index);
    // Every stack operation edits a copy, hands it back (showing the top) and restores the index.
    void rewriteStack(const std::function<void(QList<QRectF> &)> &edit);
    // The same on the shown element only; nothing when the index is outside the stack.
    void rewriteShown(const std::function<void(QRectF &)> &edit);
    void showIndex(int index);
    void clampStack(const QRectF &rect, double minW, double xMax);

    bool m_isMBReleased = false;
    QList<QRectF> m_stack;
    int m_index = 0;
    std::function<void()> m_replot;
};

// Cross-hair picker: while the left button is held a cross in rgb(125, 125, 125) follows the cursor;
// the cursor's coordinates ("%.4f, %.4f") follow it in rgb(225, 225, 225) as the tracker mode says.
class KVLPLOTS_EXPORT Picker : public KvlPlotPicker
{
    Q_OBJECT
public:
    Picker(int xAxis, int yAxis, RubberBand rubberBand, DisplayMode trackerMode, QCustomPlot *canvas);
};

} // namespace CCommonPlot
