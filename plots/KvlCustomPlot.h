#pragma once

#include <functional>
#include <vector>

#include <QPointer>

#include <qcustomplot.h>

#include "kvlplots_export.h"

// A layerable that can tell when it draws nothing, so that the plot need not compose a buffer that holds
// nothing else: an overlay with nothing to show, a curve drawn elsewhere.
class KVLPLOTS_EXPORT KvlLayerContent
{
public:
    virtual ~KvlLayerContent() = default;
    virtual bool drawsNothing() const = 0;
};

// The QCustomPlot of the plots. Its paint event composes only what the update asked for (a layer repainted
// in place updates only the pixels it changed) and only the paint buffers that hold something: a plot has a
// buffer per layer that redraws alone (its data, the overlays of mouse pickers and rubber bands), and most of
// them are empty most of the time. Every pixel it paints is covered by the opaque background, so nothing
// under the widget needs painting first. GUI thread only.
class KVLPLOTS_EXPORT KvlCustomPlot : public QCustomPlot
{
    Q_OBJECT
public:
    explicit KvlCustomPlot(QWidget *parent = nullptr);

    // Sets the background brush; the widget paints every pixel itself when the brush is opaque.
    void setOpaqueBackground(const QBrush &brush);
    // Buffers the last paint event composed.
    int buffersComposed() const { return m_buffersComposed; }
    // A buffered layer whose only layerable draws itself onto the widget where the layer's buffer would
    // be composed: for a picture kept apart (an image), which then need not be copied into the buffer
    // first. The buffer is left out of the widget's picture (replots still fill it, unseen). opaque tells
    // where the picture covers the widget with opaque pixels now: what lies under it there is not
    // composed. A null compose function ends it.
    void setComposedLayer(QCPLayer *layer, std::function<void(QCPPainter *)> compose,
                          std::function<QRegion()> opaque = {});
    bool composes(const QCPLayer *layer) const;
    // Replots a buffered layer alone, as QCPLayer::replot does, but repaints the widget only where the
    // layer's picture held something before or holds something now (nothing at all for a layer that stays
    // empty), not the whole widget. Falls back on QCPLayer::replot where that cannot be told or where a
    // buffer other than the layer's waits to be drawn again.
    void replotLayerWhereDrawn(QCPLayer *layer);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Whether a buffer holds anything now: one of its layers is visible and has a visible layerable that
    // draws something.
    std::vector<const QCPAbstractPaintBuffer *> buffersInUse() const;
    // Where the first paint buffer is opaque for sure: the data areas it fills with an opaque brush.
    QRegion opaqueFirstBufferRegion() const;
    // Where a buffer's picture is not fully transparent (squares of a few pixels), worked out again only
    // when the picture changed; the whole viewport for a buffer that is not a pixmap.
    QRegion drawnRegion(const QCPAbstractPaintBuffer *buffer);
    // The picture of a pixmap buffer read as RGB32, for drawing where it is opaque; null for another kind
    // of buffer. It shares the buffer's pixels: it must go before the buffer is painted on.
    static QImage opaqueView(const QCPAbstractPaintBuffer *buffer);
    // Clears a pixmap buffer to transparent where its picture holds something (drawn: its drawnRegion).
    void clearDrawn(QCPPaintBufferPixmap *buffer, const QRegion &drawn);

    struct Composed
    {
        QPointer<QCPLayer> layer;
        std::function<void(QCPPainter *)> compose;
        std::function<QRegion()> opaque;
    };
    std::vector<Composed> m_composed;
    struct Drawn
    {
        const QCPAbstractPaintBuffer *buffer;
        qint64 key;
        QRegion region;
    };
    std::vector<Drawn> m_drawn;
    int m_buffersComposed = 0;
};
