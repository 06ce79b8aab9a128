#pragma once

#include <QFont>
#include <QObject>
#include <QPen>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include "kvlplots_export.h"

class QCustomPlot;
class QCPAxis;
class QCPPainter;
class QMouseEvent;
class QKeyEvent;
class KvlOverlayPainter;

// Mouse interaction on the data area (the "canvas") of a QCustomPlot: a selection that a state machine
// begins, moves and ends from mouse events, a rubber band that shows it and a tracker text that follows
// the cursor. Everything it draws is on the plot's buffered overlay layer, so a mouse move repaints only
// that layer. It watches the plot through an event filter and passes every event on. Child of the plot;
// GUI thread only. Axes are KvlPlotAxisId values.
class KVLPLOTS_EXPORT KvlPlotPicker : public QObject
{
    Q_OBJECT
public:
    enum RubberBand { NoRubberBand, RectRubberBand, CrossRubberBand, VLineRubberBand };
    enum DisplayMode { AlwaysOff, AlwaysOn, ActiveOnly };
    // DragPoint: a left press begins, moves follow, the release ends. DragRect: the same, selecting the
    // rectangle between press and release. Tracker: active whenever the cursor is over the canvas.
    enum Machine { DragPointMachine, DragRectMachine, TrackerMachine };

    KvlPlotPicker(int xAxis, int yAxis, QCustomPlot *canvas);
    ~KvlPlotPicker() override;

    QCustomPlot *canvas() const { return m_canvas; }
    int xAxis() const { return m_xAxis; }
    int yAxis() const { return m_yAxis; }
    QCPAxis *xAxisPtr() const;
    QCPAxis *yAxisPtr() const;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on);

    void setRubberBand(RubberBand band) { m_rubberBand = band; }
    RubberBand rubberBand() const { return m_rubberBand; }
    void setRubberBandPen(const QPen &pen) { m_rubberBandPen = pen; }
    QPen rubberBandPen() const { return m_rubberBandPen; }
    void setTrackerMode(DisplayMode mode);
    DisplayMode trackerMode() const { return m_trackerMode; }
    void setTrackerPen(const QPen &pen) { m_trackerPen = pen; }
    QPen trackerPen() const { return m_trackerPen; }
    void setTrackerFont(const QFont &font) { m_trackerFont = font; }
    QFont trackerFont() const { return m_trackerFont; }
    void setStateMachine(Machine machine);
    Machine stateMachine() const { return m_machine; }

    bool isActive() const { return m_active; }
    // The data area in plot widget pixels.
    QRect canvasRect() const;
    // Cursor position last seen, in plot widget pixels, and whether it is over the canvas.
    QPoint trackerPosition() const { return m_trackerPos; }
    bool isCursorOnCanvas() const { return m_trackerInside; }
    QPointF invTransform(const QPointF &pixel) const;
    QPointF transform(const QPointF &value) const;

    // Tracker text at a position in plot coordinates: "x, y" with four decimals.
    virtual QString trackerTextF(const QPointF &pos) const;
    // Where the tracker text goes: beside the cursor, kept inside the canvas.
    virtual QRect trackerRect(const QFont &font) const;

signals:
    // A finished selection: the rectangle between the first and last point (DragRect), or the point
    // (DragPoint), in plot coordinates.
    void selected(const QRectF &rect);
    void activated(bool on);
    void moved(const QPointF &pos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    virtual void widgetMousePressEvent(QMouseEvent *event);
    virtual void widgetMouseMoveEvent(QMouseEvent *event);
    virtual void widgetMouseReleaseEvent(QMouseEvent *event);
    virtual void widgetKeyPressEvent(QKeyEvent *event);
    virtual void widgetLeaveEvent();

    // Selection steps in plot widget pixels.
    virtual void begin(const QPoint &pos);
    virtual void move(const QPoint &pos);
    // Ends the selection; with ok the selection is accepted and handed to accept().
    virtual void end(bool ok);
    // Called with the selected pixel rectangle (start and end point) when a selection ends accepted.
    virtual void accept(const QPoint &start, const QPoint &end);

    virtual void drawRubberBand(QCPPainter *painter) const;
    virtual void drawTracker(QCPPainter *painter) const;
    // Size of the tracker text in pixels.
    virtual QSize trackerTextSize(const QString &text, const QFont &font) const;

    bool isTrackerShown() const;
    void updateOverlay();
    QPoint clampToCanvas(const QPoint &pos) const;
    QPoint selectionStart() const { return m_start; }
    QPoint selectionEnd() const { return m_end; }

private:
    void paintOverlay(QCPPainter *painter) const;

    QPointer<QCustomPlot> m_canvas;
    int m_xAxis;
    int m_yAxis;
    bool m_enabled = false;
    RubberBand m_rubberBand = NoRubberBand;
    QPen m_rubberBandPen;
    DisplayMode m_trackerMode = AlwaysOff;
    QPen m_trackerPen;
    QFont m_trackerFont;
    Machine m_machine = DragRectMachine;
    bool m_active = false;
    QPoint m_start;
    QPoint m_end;
    QPoint m_trackerPos;
    bool m_trackerInside = false;
    QPointer<KvlOverlayPainter> m_overlay;
};
