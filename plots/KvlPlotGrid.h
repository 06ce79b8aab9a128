#pragma once

#include <QObject>
#include <QPen>
#include <QPointer>
#include <QVector>

#include "kvlplots_export.h"

class QCustomPlot;
class KvlOverlayPainter;

// Background grid of a plot, set apart from its axes: vertical lines at the x division and horizontal
// lines at the y division, in plot coordinates of the bottom and left axes, on the plot's grid layer and
// clipped to the data area. The divisions change only when set, whatever the axes show. Child of its
// plot; GUI thread only.
class KVLPLOTS_EXPORT KvlPlotGrid : public QObject
{
    Q_OBJECT
public:
    explicit KvlPlotGrid(QCustomPlot *plot);

    void setXDiv(const QVector<double> &ticks) { m_xDiv = ticks; }
    void setYDiv(const QVector<double> &ticks) { m_yDiv = ticks; }
    QVector<double> xDiv() const { return m_xDiv; }
    QVector<double> yDiv() const { return m_yDiv; }
    void enableX(bool on) { m_xEnabled = on; }
    void enableY(bool on) { m_yEnabled = on; }
    void setPen(const QPen &pen) { m_pen = pen; }
    QPen pen() const { return m_pen; }

private:
    QPointer<QCustomPlot> m_plot;
    QVector<double> m_xDiv;
    QVector<double> m_yDiv;
    bool m_xEnabled = true;
    bool m_yEnabled = true;
    QPen m_pen;
    QPointer<KvlOverlayPainter> m_painter;
};
