#pragma once

#include <QLineF>
#include <QString>

#include "kvlplots_export.h"
#include "plots/KvlPlotPicker.h"

class QCPGraph;

// Read-out that follows the mouse on a plot's data area with a vertical line and shows, beside the
// cursor, the value each graph of the plot has at the cursor's x, one line per graph in the graph's pen
// colour, in a dark translucent box that rides on the first graph. It interpolates between the two
// samples around the cursor or, for bar-like curves, shows the nearer sample's value. By default it is
// shown while the left button is held; setStateMachine(TrackerMachine) makes it follow without a press.
// Child of its plot; GUI thread only.
class KVLPLOTS_EXPORT CurveTracker : public KvlPlotPicker
{
    Q_OBJECT
public:
    CurveTracker(QCustomPlot *canvas, bool interpolate);

    // Index of the one graph to report in the plot's graph order; negative: all graphs.
    void setCurveIndex(int index) { m_curveIndex = index; }
    int curveIndex() const { return m_curveIndex; }
    // Text after every value, such as " dB re uPa"; shown as plain text.
    void setValueSuffix(const QString &suffix) { m_valueSuffix = suffix; }
    QString valueSuffix() const { return m_valueSuffix; }

    // The graph's segment at x: the samples on either side when interpolating, else a horizontal line at
    // the nearer sample, half a sample spacing to each side. Null outside the graph's key range, or for a
    // graph with fewer than two distinct keys.
    QLineF curveLineAt(const QCPGraph *graph, double x) const;
    // "<font color=#rrggbb>value suffix</font>" of the graph at x; empty where the graph has no value.
    QString curveInfoAt(const QCPGraph *graph, double x) const;

    // Rich text: the graphs' read-outs joined by "<br>"; empty where no graph has a value.
    QString trackerTextF(const QPointF &pos) const override;
    QRect trackerRect(const QFont &font) const override;

protected:
    void drawTracker(QCPPainter *painter) const override;
    QSize trackerTextSize(const QString &text, const QFont &font) const override;

private:
    bool m_interpolate;
    int m_curveIndex = -1;
    QString m_valueSuffix;
};
