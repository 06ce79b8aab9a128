#include "plots/CKvlSplineGraph.h"

#include <cmath>

CKvlSplineGraph::CKvlSplineGraph(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPGraph(keyAxis, valueAxis)
{
    setAdaptiveSampling(false);
}

void CKvlSplineGraph::drawLinePlot(QCPPainter *painter, const QVector<QPointF> &lines) const
{
    if (!m_fitter || lineStyle() != lsLine || lines.size() < 3 || painter->pen().style() == Qt::NoPen
        || painter->pen().color().alpha() == 0) {
        QCPGraph::drawLinePlot(painter, lines);
        return;
    }
    applyDefaultAntialiasingHint(painter);
    painter->setBrush(Qt::NoBrush);
    // A NaN value breaks the curve: each run of finite points is fitted on its own.
    QPolygonF run;
    auto flush = [&]() {
        if (run.size() >= 2)
            painter->drawPath(m_fitter->fitCurvePath(run));
        else if (run.size() == 1)
            painter->drawPoint(run.first());
        run.clear();
    };
    for (const QPointF &p : lines) {
        if (std::isfinite(p.x()) && std::isfinite(p.y()))
            run.append(p);
        else
            flush();
    }
    flush();
}
