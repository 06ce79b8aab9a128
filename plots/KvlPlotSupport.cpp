/*
 * Shared helpers for drawing on a plot: axis lookup by id, a common buffered overlay layer and
 * repainting of a single layer. The owner of a KvlOverlayPainter calls replotLayer, and the plot
 * comes back through draw to the owner's function. kvlRepaintLayerInPlace is the other path: it
 * paints over a layer's existing picture and updates just the changed region.
 */
#include "plots/KvlPlotSupport.h"

namespace {
const QString kOverlayLayer = QStringLiteral("kvlOverlay");

// QCustomPlot keeps a layer's buffer and the state of the plot's buffers to itself.
struct LayerAccess : QCPLayer
{
    static QSharedPointer<QCPAbstractPaintBuffer> buffer(QCPLayer *layer)
    {
        // Naming the member through the derived struct gives access to it, yet the pointer's type
        // belongs to QCPLayer, so it works on a plain layer. PlotAccess does the same for the
        // plot.
        return (layer->*(&LayerAccess::mPaintBuffer)).toStrongRef();
    }
};

struct PlotAccess : QCustomPlot
{
    static bool buffersInvalidated(QCustomPlot *plot)
    {
        return (plot->*(&PlotAccess::hasInvalidatedPaintBuffers))();
    }
};
} // namespace

QSharedPointer<QCPAbstractPaintBuffer> kvlLayerBuffer(QCPLayer *layer)
{
    return layer ? LayerAccess::buffer(layer) : nullptr;
}

QCPAxis *kvlPlotAxis(const QCustomPlot *plot, int axisId)
{
    if (!plot)
        return nullptr;
    switch (axisId) {
    case yLeft:
        return plot->yAxis;
    case yRight:
        return plot->yAxis2;
    case xBottom:
        return plot->xAxis;
    case xTop:
        return plot->xAxis2;
    default:
        return nullptr;
    }
}

void setAxisColor(QCustomPlot *plot, const QColor &colour, int axisId)
{
    QCPAxis *axis = kvlPlotAxis(plot, axisId);
    if (!axis)
        return;
    auto recolour = [&colour](QPen pen) {
        pen.setColor(colour);
        return pen;
    };
    axis->setBasePen(recolour(axis->basePen()));
    axis->setTickPen(recolour(axis->tickPen()));
    axis->setSubTickPen(recolour(axis->subTickPen()));
    axis->setTickLabelColor(colour);
    axis->setLabelColor(colour);
}

QCPLayer *kvlOverlayLayer(QCustomPlot *plot)
{
    if (!plot)
        return nullptr;
    if (QCPLayer *existing = plot->layer(kOverlayLayer))
        return existing;
    plot->addLayer(kOverlayLayer, plot->layer(plot->layerCount() - 1), QCustomPlot::limAbove);
    QCPLayer *layer = plot->layer(kOverlayLayer);
    // Replotting a layer that is not buffered replots the whole plot.
    layer->setMode(QCPLayer::lmBuffered);
    return layer;
}

QRegion kvlUpdateRegion(const QRegion &changed)
{
    constexpr int kFewRects = 4;
    if (changed.rectCount() <= kFewRects)
        return changed;
    // The rectangles of a region do not overlap, so their areas add up exactly. Ten of 10 by 30
    // cover 3000 of a 100 by 50 bound: 6000 reaches 5000, so the bound is used. At 10 by 20, 4000
    // does not.
    qint64 area = 0;
    for (const QRect &rect : changed)
        area += qint64(rect.width()) * rect.height();
    const QRect bounds = changed.boundingRect();
    return 2 * area >= qint64(bounds.width()) * bounds.height() ? QRegion(bounds) : changed;
}

bool kvlLayerRepaintableInPlace(QCPLayerable *item)
{
    // A second layerable on the layer would be painted over and not drawn again, hence the test
    // for a single child.
    QCPLayer *own = item ? item->layer() : nullptr;
    QCustomPlot *plot = item ? item->parentPlot() : nullptr;
    return own && plot && own->mode() == QCPLayer::lmBuffered && own->children().size() == 1
           && item->realVisibility() && !PlotAccess::buffersInvalidated(plot);
}

bool kvlRepaintLayerInPlace(QCPLayerable *item, const std::function<QRegion(QCPPainter *)> &paint)
{
    if (!kvlLayerRepaintableInPlace(item))
        return false;
    QCustomPlot *plot = item->parentPlot();
    const QSharedPointer<QCPAbstractPaintBuffer> buffer = LayerAccess::buffer(item->layer());
    QCPPainter *painter = buffer ? buffer->startPainting() : nullptr;
    if (!painter)
        return false;
    QRegion changed;
    if (painter->isActive())
        changed = paint(painter);
    // startPainting leaves the painter to its caller, and it must be gone before donePainting.
    delete painter;
    buffer->donePainting();
    buffer->setInvalidated(false);
    if (!changed.isEmpty())
        plot->update(kvlUpdateRegion(changed));
    return true;
}

KvlOverlayPainter::KvlOverlayPainter(QCustomPlot *plot, DrawFunction draw, QObject *owner,
                                     const QString &layer)
    : QCPLayerable(plot, QString())
    , m_draw(std::move(draw))
    , m_clipRect(plot ? plot->axisRect() : nullptr)
{
    // Ties the painter's lifetime to owner instead of the plot; parentPlot is stored separately
    // and stays the same.
    setParent(owner);
    setLayer(layer.isEmpty() ? kvlOverlayLayer(plot) : plot->layer(layer));
}

void KvlOverlayPainter::replotLayer()
{
    if (QCPLayer *own = layer())
        own->replot();
}

void KvlOverlayPainter::applyDefaultAntialiasingHint(QCPPainter *painter) const
{
    applyAntialiasingHint(painter, mAntialiased, QCP::aeOther);
}

void KvlOverlayPainter::draw(QCPPainter *painter)
{
    if (m_draw)
        m_draw(painter);
}

QRect KvlOverlayPainter::clipRect() const
{
    // The pointer also turns null when the axis rect is deleted; clipping then falls back to the
    // base class.
    if (m_clipRect)
        return m_clipRect->rect();
    return QCPLayerable::clipRect();
}
