#include "plots/KvlCustomPlot.h"

#include <algorithm>

#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>

#include "plots/KvlPlotSupport.h"

KvlCustomPlot::KvlCustomPlot(QWidget *parent)
    : QCustomPlot(parent)
{}

void KvlCustomPlot::setOpaqueBackground(const QBrush &brush)
{
    setBackground(brush);
    setAttribute(Qt::WA_OpaquePaintEvent, brush.isOpaque());
}

std::vector<const QCPAbstractPaintBuffer *> KvlCustomPlot::buffersInUse() const
{
    std::vector<const QCPAbstractPaintBuffer *> used;
    for (QCPLayer *layer : mLayers) {
        if (!layer->visible())
            continue;
        const QSharedPointer<QCPAbstractPaintBuffer> buffer = kvlLayerBuffer(layer);
        if (!buffer || std::find(used.begin(), used.end(), buffer.data()) != used.end())
            continue;
        const QList<QCPLayerable *> children = layer->children();
        const bool drawn = std::any_of(children.begin(), children.end(), [](const QCPLayerable *child) {
            if (!child->realVisibility())
                return false;
            if (const auto *content = dynamic_cast<const KvlLayerContent *>(child))
                return !content->drawsNothing();
            // QCustomPlot's own selection rectangle draws only while the user drags it.
            if (const auto *selection = qobject_cast<const QCPSelectionRect *>(child))
                return selection->isActive();
            return true;
        });
        if (drawn)
            used.push_back(buffer.data());
    }
    return used;
}

QRegion KvlCustomPlot::opaqueFirstBufferRegion() const
{
    QRegion opaque;
    if (!mBackgroundPixmap.isNull())
        return opaque;
    const QCPAbstractPaintBuffer *first = mPaintBuffers.first().data();
    for (QCPAxisRect *rect : axisRects()) {
        // An axis rect paints its background brush over its whole rectangle, on its own layer.
        QCPLayer *layer = rect->layer();
        if (layer && layer->visible() && rect->realVisibility() && rect->background().isNull()
            && rect->backgroundBrush().isOpaque() && kvlLayerBuffer(layer).data() == first)
            opaque += rect->rect();
    }
    return opaque;
}

void KvlCustomPlot::paintEvent(QPaintEvent *event)
{
    // A new device pixel ratio rebuilds the buffers, which the base class does.
    if (!qFuzzyCompare(mBufferDevicePixelRatio, devicePixelRatioF())) {
        QCustomPlot::paintEvent(event);
        return;
    }
    QCPPainter painter(this);
    if (!painter.isActive())
        return;
    // The painter is clipped to the update's region: only that part is composed, bottom up, each buffer
    // (and the background) only where no opaque composed picture above it covers it. The plot's
    // background is filled only where the first buffer does not cover it with an opaque data area.
    const QRegion dirty = event->region() & mViewport;
    const std::vector<const QCPAbstractPaintBuffer *> used = buffersInUse();
    struct Step
    {
        const QCPAbstractPaintBuffer *buffer;
        const Composed *composed;
        QRegion coveredAbove;
    };
    std::vector<Step> steps;
    for (const QSharedPointer<QCPAbstractPaintBuffer> &buffer : std::as_const(mPaintBuffers)) {
        if (std::find(used.begin(), used.end(), buffer.data()) == used.end())
            continue;
        const auto composed
            = std::find_if(m_composed.begin(), m_composed.end(), [&buffer](const Composed &c) {
                  return c.layer && kvlLayerBuffer(c.layer) == buffer;
              });
        steps.push_back({buffer.data(), composed != m_composed.end() ? &*composed : nullptr, {}});
    }
    QRegion covered;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        step->coveredAbove = covered;
        if (step->composed && step->composed->opaque)
            covered += step->composed->opaque();
    }
    // Draws within the part of the update not covered from above, a rectangle at a time: under a clip of
    // several rectangles the raster engine blends an image span by span, split over the thread pool,
    // where under one rectangle it copies or blends the rows straight.
    auto within = [&](const QRegion &coveredAbove, const auto &draw) {
        if (coveredAbove.isEmpty() && dirty.rectCount() <= 1) {
            draw();
            return;
        }
        const QRegion part = dirty - coveredAbove;
        for (const QRect &rect : part) {
            painter.setClipRect(rect);
            draw();
        }
        painter.setClipping(false);
    };
    // Where the first buffer, drawn up to date, is opaque: nothing under it shows there.
    QRegion firstOpaque;
    if (!mPaintBuffers.isEmpty() && !mPaintBuffers.first()->invalidated() && !used.empty()
        && used.front() == mPaintBuffers.first().data())
        firstOpaque = opaqueFirstBufferRegion();
    if (mBackgroundBrush.style() != Qt::NoBrush) {
        const QRegion fill = dirty - covered - firstOpaque;
        for (const QRect &rect : fill)
            painter.fillRect(rect, mBackgroundBrush);
    }
    within(covered, [&] { drawBackground(&painter); });
    // The buffers are premultiplied ARGB32 images. Copying one onto a picture of the same format is a
    // copy of rows; onto another (the RGB32 of a window without alpha, the offscreen platform's) the
    // raster engine converts span by span, split over the thread pool, where blending its opaque pixels
    // is a straight pass on this thread that leaves the same pixels.
    const QPaintDevice *target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const bool copiesRows
        = target && target->devType() == QInternal::Image
          && static_cast<const QImage *>(target)->format() == QImage::Format_ARGB32_Premultiplied;
    m_buffersComposed = 0;
    for (const Step &step : steps) {
        const bool solid = copiesRows && !step.composed && step.buffer == mPaintBuffers.first().data()
                           && !firstOpaque.isEmpty();
        if (solid) {
            // Its opaque pixels are copied rather than blended over what lies under them: the same
            // picture, and a plain copy of the rows.
            const QRegion part = dirty - step.coveredAbove;
            const QRegion copied = part & firstOpaque;
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect &rect : copied) {
                painter.setClipRect(rect);
                step.buffer->draw(&painter);
            }
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            for (const QRect &rect : part - copied) {
                painter.setClipRect(rect);
                step.buffer->draw(&painter);
            }
            painter.setClipping(false);
        } else {
            within(step.coveredAbove, [&] {
                if (step.composed)
                    step.composed->compose(&painter);
                else
                    step.buffer->draw(&painter);
            });
        }
        ++m_buffersComposed;
    }
}

void KvlCustomPlot::setComposedLayer(QCPLayer *layer, std::function<void(QCPPainter *)> compose,
                                     std::function<QRegion()> opaque)
{
    m_composed.erase(std::remove_if(m_composed.begin(), m_composed.end(),
                                    [layer](const Composed &c) { return !c.layer || c.layer == layer; }),
                     m_composed.end());
    if (layer && compose)
        m_composed.push_back({layer, std::move(compose), std::move(opaque)});
}

bool KvlCustomPlot::composes(const QCPLayer *layer) const
{
    return layer && std::any_of(m_composed.begin(), m_composed.end(), [layer](const Composed &c) {
               return c.layer == layer;
           });
}
