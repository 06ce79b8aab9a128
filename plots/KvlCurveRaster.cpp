/*
 * Turns each polyline into one span of rows per pixel column, then blends the colour into those
 * spans. A picture starts with begin(), takes any number of drawPolyline() calls, and is read
 * through image() and changedRects() before the next begin(). The column spans are scratch space
 * that fillColumns() empties again after each polyline. The rows recorded per tile outlive the
 * picture: the next begin() wipes by them and keeps them as the previous state for comparison.
 */
#include "plots/KvlCurveRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// An empty column has its top at this value and its bottom at the negative, so the first min and
// max against it simply take the new row.
constexpr float kNone = std::numeric_limits<float>::max();
constexpr int kTileColumns = 32;
// Paired with a bottom of -1 it marks an empty tile: loops from top to bottom do not run, and min
// and max with another tile ignore it.
constexpr int kNoRow = std::numeric_limits<int>::max();

// Each channel of a premultiplied pixel times share / 256 (share 0 .. 256).
inline QRgb scaled(QRgb pixel, unsigned share)
{
    // Two channels are multiplied at once. Each has 16 bits of room and 255 * 256 still fits, so
    // nothing carries into its neighbour. A channel of 200 with share 128 becomes 100.
    const quint32 rb = ((pixel & 0x00ff00ffu) * share >> 8) & 0x00ff00ffu;
    const quint32 ag = (((pixel >> 8) & 0x00ff00ffu) * share) & 0xff00ff00u;
    return rb | ag;
}

// A premultiplied colour laid over a pixel with the share of the pixel it covers (0 .. 256).
inline void cover(QRgb &pixel, QRgb colour, unsigned share)
{
    if (share >= 256 && qAlpha(colour) == 255) {
        pixel = colour;
        return;
    }
    const QRgb over = scaled(colour, std::min(share, 256u));
    // No channel can overflow as long as both colours are premultiplied. An opaque colour at share
    // 128 gets alpha 127, and the pixel beneath keeps 129 / 256 of itself.
    pixel = over + scaled(pixel, 256u - qAlpha(over));
}

} // namespace

void KvlCurveRaster::resetTiles(std::size_t count)
{
    m_previousTop.assign(count, kNoRow);
    m_previousBottom.assign(count, -1);
    m_drawnTop.assign(count, kNoRow);
    m_drawnBottom.assign(count, -1);
}

void KvlCurveRaster::begin(const QSize &size, qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSize device = (QSizeF(size) * ratio).toSize();
    if (m_image.size() != device || m_ratio != ratio) {
        m_image = QImage(device, QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
        m_image.setDevicePixelRatio(ratio);
        m_ratio = ratio;
        const int width = std::max(0, m_image.width());
        m_top.assign(std::size_t(width), kNone);
        m_bottom.assign(m_top.size(), -kNone);
        // Rounds up, so a narrower last tile takes the remainder: 150 columns make 5 tiles, the
        // last of 22 columns.
        resetTiles(std::size_t((width + kTileColumns - 1) / kTileColumns));
        // Whatever was shown before had another size: all of it changes.
        if (!m_previousTop.empty()) {
            m_previousTop.assign(m_previousTop.size(), 0);
            m_previousBottom.assign(m_previousBottom.size(), m_image.height() - 1);
        }
        return;
    }
    // The drawn rows still describe the last picture here, so wiping must come before the swap
    // below. Zero bytes are fully transparent in the premultiplied format.
    for (std::size_t t = 0; t < m_drawnTop.size(); ++t) {
        const int left = int(t) * kTileColumns, count = std::min(kTileColumns, m_image.width() - left);
        for (int y = m_drawnTop[t]; y <= m_drawnBottom[t]; ++y)
            std::memset(reinterpret_cast<QRgb *>(m_image.scanLine(y)) + left, 0,
                        std::size_t(count) * sizeof(QRgb));
    }
    // The last picture's rows become the previous ones; the arrays swapped in hold older rows and
    // are emptied next.
    m_previousTop.swap(m_drawnTop);
    m_previousBottom.swap(m_drawnBottom);
    m_drawnTop.assign(m_drawnTop.size(), kNoRow);
    m_drawnBottom.assign(m_drawnBottom.size(), -1);
}

void KvlCurveRaster::drawPolyline(const QPointF *points, qsizetype count, const QColor &colour,
                                  qreal penWidth)
{
    const int width = m_image.width();
    if (width <= 0 || m_image.height() <= 0 || count < 2)
        return;
    // At least one device pixel thick in all, so a thin pen or one of width 0 still leaves a
    // visible line.
    const double half = std::max(0.5, penWidth * m_ratio / 2.0);
    int first = width, last = -1;
    for (qsizetype i = 1; i < count; ++i) {
        double x0 = points[i - 1].x() * m_ratio, y0 = points[i - 1].y() * m_ratio;
        double x1 = points[i].x() * m_ratio, y1 = points[i].y() * m_ratio;
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
            continue;
        // Ordered left to right so that the column range and the clamping below need only one
        // case.
        if (x1 < x0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const double dx = x1 - x0, dy = y1 - y0, length = std::sqrt(dx * dx + dy * dy);
        // A repeated point has no direction, and the divisions by length below would fail.
        if (length == 0.0)
            continue;
        // The pen's cross-section, perpendicular to the segment, reaches across columns by halfX and
        // stands out of the centre line by halfY in the column.
        const double halfX = half * std::abs(dy) / length, halfY = half * dx / length;
        // Takes the columns whose centre c + 0.5 the pen reaches: a level segment from x 2.2 to
        // 4.8 gives columns 2 to 4. Clamping happens in double, so far-off coordinates cannot
        // overflow the later conversion to int.
        const double from = std::max(std::ceil(x0 - halfX - 0.5), 0.0);
        const double to = std::min(std::floor(x1 + halfX - 0.5), double(width - 1));
        if (from > to)
            continue;
        const double slope = dx > 0 ? dy / dx : 0.0;
        for (int c = int(from); c <= int(to); ++c) {
            const double centre = c + 0.5;
            double ya, yb;
            if (dx > 0) {
                // For a 45 degree segment from (0, 0) to (10, 10) with half = 0.5, halfX and halfY
                // are about 0.354. Column 3 then spans y 3.146 to 3.854 on the centre line and
                // rows 2.793 to 4.207 with the pen.
                const double a = std::max(x0, centre - halfX), b = std::min(x1, centre + halfX);
                ya = y0 + (a - x0) * slope;
                yb = y0 + (b - x0) * slope;
            } else {
                ya = y0;
                yb = y1;
            }
            // Segments meeting in a column merge into one span, so a join is blended only once.
            // Rows between two segments that cross the same column are filled as well.
            m_top[std::size_t(c)] = std::min(m_top[std::size_t(c)], float(std::min(ya, yb) - halfY));
            m_bottom[std::size_t(c)] = std::max(m_bottom[std::size_t(c)], float(std::max(ya, yb) + halfY));
        }
        first = std::min(first, int(from));
        last = std::max(last, int(to));
    }
    if (first <= last)
        fillColumns(first, last, qPremultiply(colour.rgba()));
}

void KvlCurveRaster::fillColumns(int first, int last, QRgb colour)
{
    const int height = m_image.height();
    const qsizetype stride = m_image.bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb *bits = reinterpret_cast<QRgb *>(m_image.bits());
    for (int c = first; c <= last; ++c) {
        float &topRef = m_top[std::size_t(c)], &bottomRef = m_bottom[std::size_t(c)];
        const float top = std::max(topRef, 0.0f), bottom = std::min(bottomRef, float(height));
        // Emptied before the early exit below, so that a span lying outside the image does not
        // leak into the next polyline.
        topRef = kNone;
        bottomRef = -kNone;
        if (!(top < bottom))
            continue;
        // The last row touched, inclusive. A span from 2.25 to 5.5 covers rows 2 to 5 with shares
        // 192, 256, 256 and 128; one ending exactly at 5.0 stops at row 4.
        const int r0 = int(top), r1 = std::min(int(std::ceil(bottom)) - 1, height - 1);
        QRgb *pixel = bits + r0 * stride + c;
        // The coverages are never negative, where adding a half and truncating rounds to nearest (and
        // keeps this loop free of library calls).
        // NOLINTBEGIN(bugprone-incorrect-roundings)
        if (r0 == r1) {
            cover(*pixel, colour, unsigned((bottom - top) * 256.0f + 0.5f));
        } else {
            // The end rows are covered in part, the rows between them whole.
            cover(*pixel, colour, unsigned((float(r0 + 1) - top) * 256.0f + 0.5f));
            pixel += stride;
            if (qAlpha(colour) == 255) {
                for (int r = r0 + 1; r < r1; ++r, pixel += stride)
                    *pixel = colour;
            } else {
                for (int r = r0 + 1; r < r1; ++r, pixel += stride)
                    cover(*pixel, colour, 256);
            }
            cover(*pixel, colour, unsigned(std::min(bottom - float(r1), 1.0f) * 256.0f + 0.5f));
        }
        // NOLINTEND(bugprone-incorrect-roundings)
        const std::size_t tile = std::size_t(c / kTileColumns);
        // Recorded after clipping, so the rows lie inside the image, which begin() relies on when
        // it wipes them.
        m_drawnTop[tile] = std::min(m_drawnTop[tile], r0);
        m_drawnBottom[tile] = std::max(m_drawnBottom[tile], r1);
    }
}

// Each tile yields one rectangle spanning its old and new rows: rows 10 to 12 before and 15 to 18
// now give 10 to 18. The returned list is reused and changes with the next call.
const std::vector<QRect> &KvlCurveRaster::changedRects()
{
    m_changed.clear();
    for (std::size_t t = 0; t < m_drawnTop.size(); ++t) {
        const int top = std::min(m_drawnTop[t], m_previousTop[t]);
        const int bottom = std::max(m_drawnBottom[t], m_previousBottom[t]);
        if (top > bottom)
            continue;
        const int left = int(t) * kTileColumns, right = std::min(left + kTileColumns, m_image.width()) - 1;
        // Outward to whole logical pixels.
        const QRectF logical(QPointF(left, top) / m_ratio, QPointF(right + 1, bottom + 1) / m_ratio);
        m_changed.push_back(logical.toAlignedRect());
    }
    return m_changed;
}
