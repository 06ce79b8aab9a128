#include "plots/KvlCustomPlot.h"

#include <algorithm>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include "plots/KvlPlotSupport.h"

namespace {

// QCustomPlot keeps a layer's drawing into its buffer to itself.
struct LayerDrawAccess : QCPLayer
{
    static void draw(QCPLayer *layer) { (layer->*(&LayerDrawAccess::drawToPaintBuffer))(); }
};

// QCustomPlot keeps a pixmap buffer's picture to itself.
struct PixmapBufferAccess : QCPPaintBufferPixmap
{
    static const QPixmap &pixmap(const QCPPaintBufferPixmap *buffer)
    {
        return buffer->*(&PixmapBufferAccess::mBuffer);
    }
    static QPixmap &pixmap(QCPPaintBufferPixmap *buffer) { return buffer->*(&PixmapBufferAccess::mBuffer); }
};

// Side of the squares by which a buffer's drawn part is told, in device pixels.
constexpr int kContentTile = 16;

// Whether one of count pixels (at most kContentTile) has an alpha that is not 0. The pixels' bits are or-ed
// together without a branch, so that a whole square's row is a few vector instructions: most of a buffer
// is fully transparent and read to the end of every row, for every plot, at every replot.
bool anyAlpha(const QRgb *pixels, int count)
{
    QRgb any = 0;
    if (count == kContentTile) {
        for (int x = 0; x < kContentTile; ++x)
            any |= pixels[x];
    } else {
        for (int x = 0; x < count; ++x)
            any |= pixels[x];
    }
    return qAlpha(any) != 0;
}

// Where the picture has pixels that are not fully transparent, as squares of kContentTile device pixels
// in logical coordinates (rounded outward).
QRegion drawnPart(const QImage &image, qreal ratio)
{
    QRegion drawn;
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32)
        return QRect(QPoint(0, 0), (QSizeF(image.size()) / ratio).toSize() + QSize(1, 1));
    const int columns = (image.width() + kContentTile - 1) / kContentTile;
    std::vector<char> used(std::size_t(std::max(columns, 0)));
    for (int top = 0; top < image.height(); top += kContentTile) {
        std::fill(used.begin(), used.end(), 0);
        const int bottom = std::min(top + kContentTile, image.height());
        for (int y = top; y < bottom; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int c = 0; c < columns; ++c) {
                if (used[std::size_t(c)])
                    continue;
                const int from = c * kContentTile;
                if (anyAlpha(line + from, std::min(kContentTile, image.width() - from)))
                    used[std::size_t(c)] = 1;
            }
        }
        for (int c = 0; c < columns;) {
            if (!used[std::size_t(c)]) {
                ++c;
                continue;
            }
            int end = c;
            while (end < columns && used[std::size_t(end)])
                ++end;
            const QRectF device(c * kContentTile, top,
                                std::min(end * kContentTile, image.width()) - c * kContentTile, bottom - top);
            const QRectF logical(device.topLeft() / ratio, device.size() / ratio);
            drawn += logical.toAlignedRect();
            c = end;
        }
    }
    return drawn;
}

// Whether one of the layer's layerables draws something now.
bool drawsSomething(const QCPLayer *layer)
{
    const QList<QCPLayerable *> children = layer->children();
    return std::any_of(children.begin(), children.end(), [](const QCPLayerable *child) {
        if (!child->realVisibility())
            return false;
        if (const auto *content = dynamic_cast<const KvlLayerContent *>(child))
            return !content->drawsNothing();
        // QCustomPlot's own selection rectangle draws only while the user drags it.
        if (const auto *selection = qobject_cast<const QCPSelectionRect *>(child))
            return selection->isActive();
        return true;
    });
}

} // namespace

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
        if (drawsSomething(layer))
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

QRegion KvlCustomPlot::drawnRegion(const QCPAbstractPaintBuffer *buffer)
{
    const auto *pixmapBuffer = dynamic_cast<const QCPPaintBufferPixmap *>(buffer);
    if (!pixmapBuffer)
        return mViewport;
    const QPixmap &pixmap = PixmapBufferAccess::pixmap(pixmapBuffer);
    // A pixmap's key changes whenever it is painted on or filled: the part is found again only then.
    const qint64 key = pixmap.cacheKey();
    auto known = std::find_if(m_drawn.begin(), m_drawn.end(),
                              [buffer](const Drawn &d) { return d.buffer == buffer; });
    if (known == m_drawn.end()) {
        m_drawn.push_back({buffer, 0, {}});
        known = std::prev(m_drawn.end());
    } else if (known->key == key) {
        return known->region;
    }
    // A shallow copy, let go before the buffer is painted on again (which would copy it otherwise).
    known->region = drawnPart(pixmap.toImage(), pixmap.devicePixelRatio());
    known->key = key;
    return known->region;
}

QImage KvlCustomPlot::opaqueView(const QCPAbstractPaintBuffer *buffer)
{
    // The buffers are premultiplied ARGB32 images: blended onto the window, even where they are opaque,
    // and converted span by span where drawn with the source mode onto a window without alpha (the
    // RGB32 of the offscreen platform, of most X11 visuals). Where every pixel is opaque the same bits
    // read as RGB32, which the raster engine copies row by row onto either format.
    const auto *pixmapBuffer = dynamic_cast<const QCPPaintBufferPixmap *>(buffer);
    if (!pixmapBuffer)
        return {};
    // A shallow copy of the picture, let go before the buffer is painted on again.
    const QImage image = PixmapBufferAccess::pixmap(pixmapBuffer).toImage();
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return {};
    QImage view(image.constBits(), image.width(), image.height(), image.bytesPerLine(), QImage::Format_RGB32);
    view.setDevicePixelRatio(image.devicePixelRatio());
    return view;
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
    auto within = [&](const QRegion &coveredAbove, const auto &draw, const QRegion *drawn = nullptr) {
        if (coveredAbove.isEmpty() && dirty.rectCount() <= 1
            && (!drawn || drawn->contains(dirty.boundingRect()))) {
            draw();
            return;
        }
        const QRegion part = drawn ? (dirty - coveredAbove) & *drawn : dirty - coveredAbove;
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
    // Buffers QCustomPlot made anew leave their entries behind.
    m_drawn.erase(std::remove_if(m_drawn.begin(), m_drawn.end(),
                                 [this](const Drawn &d) {
                                     return std::none_of(
                                         mPaintBuffers.cbegin(), mPaintBuffers.cend(),
                                         [&d](const auto &b) { return b.data() == d.buffer; });
                                 }),
                  m_drawn.end());
    m_buffersComposed = 0;
    for (const Step &step : steps) {
        const QImage solid
            = !step.composed && step.buffer == mPaintBuffers.first().data() && !firstOpaque.isEmpty()
                  ? opaqueView(step.buffer)
                  : QImage();
        if (!solid.isNull()) {
            // Its opaque pixels are copied rather than blended over what lies under them: the same
            // picture, and a plain copy of the rows onto a window of either format.
            const QRegion part = dirty - step.coveredAbove;
            const QRegion copied = part & firstOpaque;
            for (const QRect &rect : copied) {
                painter.setClipRect(rect);
                painter.drawImage(QPointF(0, 0), solid);
            }
            for (const QRect &rect : part - copied) {
                painter.setClipRect(rect);
                step.buffer->draw(&painter);
            }
            painter.setClipping(false);
        } else if (step.composed) {
            within(step.coveredAbove, [&] { step.composed->compose(&painter); });
        } else {
            // Fully transparent pixels leave what lies under them as it is: only the buffer's drawn part
            // is composed (the axes' buffer, say, holds nothing inside the data area).
            const QRegion drawn = drawnRegion(step.buffer);
            within(
                step.coveredAbove, [&] { step.buffer->draw(&painter); }, &drawn);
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

void KvlCustomPlot::replotLayerWhereDrawn(QCPLayer *layer)
{
    if (!layer)
        return;
    const QSharedPointer<QCPAbstractPaintBuffer> buffer = kvlLayerBuffer(layer);
    // The layer's own buffer is marked for drawing again when items were made on it or taken off it (the
    // bands and markers are made anew when the levels jump): drawing it is what this does. Any other
    // buffer so marked waits for a whole replot.
    const bool othersInvalidated
        = std::any_of(mPaintBuffers.cbegin(), mPaintBuffers.cend(),
                      [&buffer](const auto &b) { return b != buffer && b->invalidated(); });
    if (layer->mode() != QCPLayer::lmBuffered || othersInvalidated || !buffer
        || !dynamic_cast<const QCPPaintBufferPixmap *>(buffer.data())) {
        layer->replot();
        return;
    }
    QRegion changed = drawnRegion(buffer.data());
    // Empty before and with nothing to draw now: the picture stays as it is.
    if (!buffer->invalidated() && changed.isEmpty() && (!layer->visible() || !drawsSomething(layer)))
        return;
    clearDrawn(static_cast<QCPPaintBufferPixmap *>(buffer.data()), changed);
    LayerDrawAccess::draw(layer);
    buffer->setInvalidated(false);
    changed += drawnRegion(buffer.data());
    changed &= mViewport;
    if (!changed.isEmpty())
        update(changed);
}

void KvlCustomPlot::clearDrawn(QCPPaintBufferPixmap *buffer, const QRegion &drawn)
{
    // A premultiplied picture is all zeros wherever its alpha is 0 (a fill with Qt::transparent leaves that,
    // and painting keeps it so): only the squares that hold something need clearing, not the whole buffer
    // of a plot whose curve covers a small part of it. A buffer made anew (its pixels never written) or
    // marked for drawing again, and any other format, is filled whole, as QCustomPlot does.
    QPixmap &pixmap = PixmapBufferAccess::pixmap(buffer);
    if (buffer->invalidated() || pixmap.isNull()
        || pixmap.toImage().format() != QImage::Format_ARGB32_Premultiplied) {
        buffer->clear(Qt::transparent);
        return;
    }
    if (drawn.isEmpty())
        return;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &rect : drawn)
        painter.fillRect(rect, Qt::transparent);
}

bool KvlCustomPlot::composes(const QCPLayer *layer) const
{
    return layer && std::any_of(m_composed.begin(), m_composed.end(), [layer](const Composed &c) {
               return c.layer == layer;
           });
}
