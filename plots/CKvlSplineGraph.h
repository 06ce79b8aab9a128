#pragma once

#include <optional>

#include <qcustomplot.h>

#include "kvlplots_export.h"
#include "plots/CKvlSplineFitter.h"

// A graph whose line is drawn as the fitter's cubic path through the data points (in pixels, x as the
// parameter), as the spectrum and wave-statistics plots show their curves. Without a fitter, or with a
// line style other than lsLine, it draws as a plain QCPGraph. The data is taken as given: the graph
// never thins points that share a pixel column (adaptive sampling off), and callers hand their keys in
// ascending order (setData with alreadySorted). Owned by its plot. GUI thread only.
class KVLPLOTS_EXPORT CKvlSplineGraph : public QCPGraph
{
    Q_OBJECT
public:
    CKvlSplineGraph(QCPAxis *keyAxis, QCPAxis *valueAxis);

    void setCurveFitter(std::optional<CKvlSplineFitter> fitter) { m_fitter = fitter; }
    const std::optional<CKvlSplineFitter> &curveFitter() const { return m_fitter; }

protected:
    void drawLinePlot(QCPPainter *painter, const QVector<QPointF> &lines) const override;

private:
    std::optional<CKvlSplineFitter> m_fitter;
};
