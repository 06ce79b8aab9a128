#pragma once

#include <functional>

#include <QColor>
#include <QPointer>

#include <qcustomplot.h>

#include "kvlplots_export.h"
#include "plots/KvlCustomPlot.h"

// Axis ids of the plots: the left and right value axes, the bottom and top axes.
enum KvlPlotAxisId : int {
    yLeft = 0,
    yRight = 1,
    xBottom = 2,
    xTop = 3,
};

// The axis of a plot by its id; null without a plot or for an unknown id.
KVLPLOTS_EXPORT QCPAxis *kvlPlotAxis(const QCustomPlot *plot, int axisId);

// Colours an axis of a plot: backbone, ticks, tick labels and title. Nothing happens without a plot or
// for an unknown axis id; the plot is not redrawn.
KVLPLOTS_EXPORT void setAxisColor(QCustomPlot *plot, const QColor &colour, int axisId);

// The topmost layer of a plot, with its own paint buffer: the pickers, trackers and the zoomer's rubber
// band draw there, so a mouse move repaints that layer alone instead of the whole plot. Created on first
// use and then shared.
KVLPLOTS_EXPORT QCPLayer *kvlOverlayLayer(QCustomPlot *plot);

// The paint buffer a layer draws into (shared with its neighbours unless the layer is buffered); null
// before the plot's first replot.
KVLPLOTS_EXPORT QSharedPointer<QCPAbstractPaintBuffer> kvlLayerBuffer(QCPLayer *layer);

// Paints the only layerable of a buffered layer over the layer's last picture, without the clearing of
// the whole buffer that QCustomPlot's layer replot starts with: for an item that covers what it drew
// before (an image copied over the data area). paint gets the buffer's painter and returns the part of the
// plot (in its widget's pixels) it changed, which alone is updated on the widget. False, with nothing
// painted, when the layer has to be replotted the usual way (not buffered, shared, hidden, or the plot's
// buffers wait for a full replot).
KVLPLOTS_EXPORT bool kvlRepaintLayerInPlace(QCPLayerable *item,
                                            const std::function<QRegion(QCPPainter *)> &paint);
// The region to repaint for a change made of many small rectangles: their bounding rectangle when they
// cover at least half of it, as a paint composes each buffer once per rectangle of its region (a curve
// redrawn along the whole width changes a rectangle per few columns); else the region as it is.
KVLPLOTS_EXPORT QRegion kvlUpdateRegion(const QRegion &changed);
// Whether the layer of an item can be painted in place so: buffered, the item its only layerable and
// visible, and no full replot pending.
KVLPLOTS_EXPORT bool kvlLayerRepaintableInPlace(QCPLayerable *item);

// A layerable that draws through a function of its owner. It lives on the overlay layer (or on the
// layer it is given), is deleted with the owner passed in, and is never selectable.
class KVLPLOTS_EXPORT KvlOverlayPainter
    : public QCPLayerable
    , public KvlLayerContent
{
public:
    using DrawFunction = std::function<void(QCPPainter *)>;

    // owner: QObject parent (deletes the painter); layer empty: the overlay layer.
    KvlOverlayPainter(QCustomPlot *plot, DrawFunction draw, QObject *owner, const QString &layer = {});

    // Whether the draw function draws anything now (always, unless a function is given): an overlay
    // that shows nothing leaves its layer's buffer out of the picture.
    void setShowsFunction(std::function<bool()> shows) { m_shows = std::move(shows); }
    bool drawsNothing() const override { return m_shows && !m_shows(); }

    // Clipped to the given axis rect (default), or drawn anywhere on the plot when null.
    void setClipAxisRect(QCPAxisRect *rect) { m_clipRect = rect; }
    // Redraws only this painter's layer when it is buffered.
    void replotLayer();

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override;
    void draw(QCPPainter *painter) override;
    QRect clipRect() const override;

private:
    DrawFunction m_draw;
    std::function<bool()> m_shows;
    QPointer<QCPAxisRect> m_clipRect;
};
