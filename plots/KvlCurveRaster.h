#pragma once

#include <vector>

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>

#include "kvlplots_export.h"

// Draws dense polylines (a point every pixel or two, as a spectrum of hundreds of bins shows them) into an
// image, one pixel column at a time: each column gets the rows the pen covers at its centre, the partly
// covered end rows blended by their share. A stroke with joins and antialiasing costs many times more and
// shows nothing more at that density.
//
// The image persists between pictures: a new picture wipes only what the last one drew, and
// changedRects() tell which parts of the image differ from the last picture, so that only those need
// copying onward. Both are kept per tile of columns by the rows drawn there: a curve crosses the image, but
// in each stretch of it only a few rows. Points are in the image's logical pixels; the image itself has the
// device pixel ratio it is given. Not thread-safe.
class KVLPLOTS_EXPORT KvlCurveRaster
{
public:
    // Starts a picture of the given logical size: an image of another size or ratio starts blank.
    void begin(const QSize &size, qreal devicePixelRatio);
    // A polyline through the points; a point with a non-finite coordinate breaks it. Lines beyond the image
    // are clipped. penWidth in logical pixels.
    void drawPolyline(const QPointF *points, qsizetype count, const QColor &colour, qreal penWidth);
    const QImage &image() const { return m_image; }
    // The logical rectangles that differ from the previous picture (the old lines wiped, the new drawn),
    // left to right; none where neither drew anything.
    const std::vector<QRect> &changedRects();

private:
    void fillColumns(int first, int last, QRgb colour);
    void resetTiles(std::size_t count);

    QImage m_image;
    qreal m_ratio = 1.0;
    // Rows covered per column by the polyline being drawn, in device pixels; top > bottom where none.
    std::vector<float> m_top;
    std::vector<float> m_bottom;
    // Device-pixel rows drawn per tile by the previous and the current picture; top > bottom where none.
    std::vector<int> m_previousTop;
    std::vector<int> m_previousBottom;
    std::vector<int> m_drawnTop;
    std::vector<int> m_drawnBottom;
    std::vector<QRect> m_changed;
};
