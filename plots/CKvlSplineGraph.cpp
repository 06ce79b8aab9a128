/*
 * Draws a graph's line as smooth cubic segments in pixel space. drawLinePlot splits the pixel
 * points into runs at non-finite values, thins each longer run through reduceToColumns while that
 * is switched on, and paints the fitter's path for it. The mutable buffer and point count are
 * rewritten during this const draw.
 */
#include "plots/CKvlSplineGraph.h"

#include <algorithm>
#include <cmath>

CKvlSplineGraph::CKvlSplineGraph(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPGraph(keyAxis, valueAxis)
{
    setAdaptiveSampling(false);
}

void CKvlSplineGraph::drawLinePlot(QCPPainter *painter, const QVector<QPointF> &lines) const
{
    // Two points give a straight line with or without a fit, and an invisible pen needs none, so
    // the base class takes these cases.
    if (!m_fitter || lineStyle() != lsLine || lines.size() < 3 || painter->pen().style() == Qt::NoPen
        || painter->pen().color().alpha() == 0) {
        QCPGraph::drawLinePlot(painter, lines);
        return;
    }
    applyDefaultAntialiasingHint(painter);
    painter->setBrush(Qt::NoBrush);
    m_fittedPoints = 0;
    // A NaN value breaks the curve: each run of finite points is fitted on its own.
    QPolygonF run;
    auto flush = [&]() {
        const QPolygonF *points = &run;
        if (m_columnReduction && run.size() > 2) {
            reduceToColumns(run, m_reduced);
            points = &m_reduced;
        }
        m_fittedPoints += points->size();
        if (points->size() >= 2)
            painter->drawPath(m_fitter->fitCurvePath(*points));
        else if (points->size() == 1)
            painter->drawPoint(points->first());
        run.clear();
    };
    for (const QPointF &p : lines) {
        if (std::isfinite(p.x()) && std::isfinite(p.y()))
            run.append(p);
        else
            flush();
    }
    // The last run has no break after it to trigger its drawing.
    flush();
}

void CKvlSplineGraph::reduceToColumns(const QPolygonF &points, QPolygonF &reduced)
{
    reduced.clear();
    qsizetype i = 0;
    while (i < points.size()) {
        // The points of one pixel column: indices i .. end - 1.
        const double column = std::floor(points[i].x());
        qsizetype end = i + 1, low = i, high = i;
        while (end < points.size() && std::floor(points[end].x()) == column) {
            if (points[end].y() < points[low].y())
                low = end;
            if (points[end].y() > points[high].y())
                high = end;
            ++end;
        }
        // These indices never descend, so comparing with the previous one is enough to drop
        // repeats. A column with y values 4, 9, 6, 2, 5 keeps indices 0, 1, 3 and 4.
        qsizetype keep[] = {i, std::min(low, high), std::max(low, high), end - 1};
        qsizetype last = -1;
        for (qsizetype k : keep) {
            if (k != last)
                reduced.append(points[k]);
            last = k;
        }
        i = end;
    }
}
