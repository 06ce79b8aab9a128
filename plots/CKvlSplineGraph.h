#pragma once

#include <optional>

#include <qcustomplot.h>

#include "kvlplots_export.h"
#include "plots/CKvlSplineFitter.h"

// A graph whose line is drawn as the fitter's cubic path through the data points (in pixels, x as the
// parameter), as the spectrum and wave-statistics plots show their curves. Without a fitter, or with a
// line style other than lsLine, it draws as a plain QCPGraph. The data is taken as given: the graph
// never thins points that share a pixel column (adaptive sampling off), and callers hand their keys in
// ascending order (setData with alreadySorted). Where the points are denser than the pixels, the fitter runs
// on each pixel column's first, lowest, highest and last point, in their order: a column of the picture
// then covers the same rows as the curve through every point, at a fraction of the cost. Owned by its
// plot. GUI thread only.
class KVLPLOTS_EXPORT CKvlSplineGraph : public QCPGraph
{
    Q_OBJECT
public:
    CKvlSplineGraph(QCPAxis *keyAxis, QCPAxis *valueAxis);

    void setCurveFitter(std::optional<CKvlSplineFitter> fitter) { m_fitter = fitter; }
    const std::optional<CKvlSplineFitter> &curveFitter() const { return m_fitter; }
    // Fitting on per-column points where the data are denser than the pixels (on by default).
    void setColumnReduction(bool on) { m_columnReduction = on; }
    // Points the fitter was given at the last draw.
    qsizetype fittedPoints() const { return m_fittedPoints; }

    // Each pixel column's first, lowest, highest and last point of a run of finite points, in order.
    static void reduceToColumns(const QPolygonF &points, QPolygonF &reduced);

protected:
    void drawLinePlot(QCPPainter *painter, const QVector<QPointF> &lines) const override;

private:
    std::optional<CKvlSplineFitter> m_fitter;
    bool m_columnReduction = true;
    mutable qsizetype m_fittedPoints = 0;
    mutable QPolygonF m_reduced;
};
