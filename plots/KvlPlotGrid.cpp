#include "plots/KvlPlotGrid.h"

#include <qcustomplot.h>

#include "plots/KvlPlotSupport.h"

KvlPlotGrid::KvlPlotGrid(QCustomPlot *plot)
    : QObject(plot)
    , m_plot(plot)
    , m_pen(QColor(Qt::darkGray), 0.5, Qt::SolidLine)
{
    if (!plot)
        return;
    m_painter = new KvlOverlayPainter(
        plot,
        [this](QCPPainter *painter) {
            const QRect area = m_plot->axisRect()->rect();
            painter->setPen(m_pen);
            if (m_xEnabled) {
                for (double x : std::as_const(m_xDiv)) {
                    if (!m_plot->xAxis->range().contains(x))
                        continue;
                    // The line at the upper end of the range stays on the last pixel column.
                    const double px = std::min(m_plot->xAxis->coordToPixel(x), double(area.right()));
                    painter->drawLine(QLineF(px, area.top(), px, area.bottom()));
                }
            }
            if (m_yEnabled) {
                for (double y : std::as_const(m_yDiv)) {
                    if (!m_plot->yAxis->range().contains(y))
                        continue;
                    const double py = std::max(m_plot->yAxis->coordToPixel(y), double(area.top()));
                    painter->drawLine(QLineF(area.left(), py, area.right(), py));
                }
            }
        },
        this, QStringLiteral("grid"));
    // Crisp one-pixel lines, as a grid of half-pixel pens draws without antialiasing.
    m_painter->setAntialiased(false);
}
