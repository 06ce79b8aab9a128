#pragma once

#include <cstdint>
#include <memory>

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QRectF>

#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/KvlDevice.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "kvlplots_export.h"
#include "plots/CCommonPlotZoomer.h"
#include "plots/KvlTitleLegendItem.h"

class QCustomPlot;
class QCPItemText;
class QCPLegend;
class QCPAbstractPlottable;
class QCPGraph;
class CCommonFreqScaleDraw;
class KvlPlotGrid;

// Kind of a plot; the chart view finds and casts plots by it.
enum KvlPlotType : int32_t {
    KvlPlotSpectrogram = 0,
    KvlPlotFFT = 1,
    KvlPlotOctave = 2,
    KvlPlotWave = 3,
    KvlPlotWavStats = 4,
    KvlPlotClick = 5,
    KvlPlotImpDB = 7,
    KvlPlotImpMPA = 8,
    KvlPlotNone = 9,
};

// The colours the plots give their curves, markers and threshold lines by index: 0 white, 1 yellow,
// 2 green, 3 violet, 4 cyan, 5 magenta, 6 sky blue, 7 amber, 8 lime, 9 spring green, 10 azure; any
// other index light grey rgb(192, 192, 192).
KVLPLOTS_EXPORT QColor plotColor(int index);

// Base of every plot: a frame holding one QCustomPlot (its "canvas") with a background grid set apart
// from the axes, a centred "DATA DISABLED" label, optionally a cross-hair picker and a zoomer whose
// zoomed signal ends in handleZoom, and the identity of what it shows (plot kind, device). It fixes
// the operations through which the chart view drives all plots alike and the scale operations the
// plot kinds share.
//
// The data area and the legends are black ("blackBG") in both colour themes, as the curve colours
// are made for black; the frame around them and the axes follow the widget's palette and change with
// it. The label's size follows the plot's height (and stays within its width). Slots
// dispatch through their virtual operations, so queued and string-based calls reach the subclass.
// Mouse releases on the canvas are reported by mouseBtnRelease after the zoomer has handled them.
// GUI thread only: payloads and records reach the plots there.
// What a plot adds to its data area.
struct SComPlotTools
{
    bool ownCanvas = false; // mouse tracking on the data area
    bool picker = false;    // the cursor readout
    bool zoomer = false;
};

class KVLPLOTS_EXPORT CKvlComPlot : public QFrame
{
    Q_OBJECT
public:
    CKvlComPlot(QWidget *parent, const SComPlotTools &tools);
    ~CKvlComPlot() override;

    KvlPlotType plotType() const { return m_plotType; }
    void setPlotType(KvlPlotType type) { m_plotType = type; }
    HylDeviceId devId() const { return m_devId; }
    void setDevId(const HylDeviceId &devId) { m_devId = devId; }
    CCommonPlot::Zoomer *zoomer() const { return m_zoomer; }
    CCommonPlot::Picker *picker() const { return m_picker; }
    // The QCustomPlot inside the frame: the widget that takes the mouse and carries the canvas name.
    QCustomPlot *canvas() const { return m_plot; }
    // Width in pixels of the data area: the axis rectangle of the QCustomPlot.
    int canvasWidth() const;
    KvlPlotGrid *grid() const { return m_grid; }
    // The legend made by addLgndPltItem or addLegend; null before.
    QCPLegend *legend() const { return m_legend; }
    bool isLabelDisabledShown() const;
    KvlDataScale deviceScale() const { return m_deviceScale; }

    // Drawing streamed data on the frame clock (KvlFrameClock): off, a plot draws each payload as it
    // comes; on, it draws at most once a frame and only while shown. The chart view turns it on.
    void setFrameClocked(bool on);
    bool isFrameClocked() const { return m_frameClocked; }
    // A frame's drawing is waiting (with the frame clock on).
    bool isFramePending() const { return m_framePending; }
    // The frame clock's tick: draws the waiting frame when the plot is shown (true), else keeps it for
    // when the plot is shown again (false).
    bool drawFrame();
    // Whether any of the plot can be seen now: visible, in a window that is not minimised, and not
    // clipped away by the widgets around it.
    bool isShownNow() const;

    // Virtual operations of every plot (the slots below are the others).
    virtual void setDeviceScale(KvlDataScale scale);
    virtual void resetPlotData() = 0;
    virtual void setLevelRef_dB(double levelRef) = 0;
    virtual void setLevelStep_dB(double levelStep) = 0;
    // New visible time span in seconds.
    virtual void timeScaleChanged(double seconds) = 0;
    // A legend inside the data area, one column, light text, at the alignment given.
    virtual QCPLegend *addLgndPltItem(Qt::AlignmentFlag alignment);
    // A legend above (Qt::AlignTop) or else below the data area, in one row.
    virtual QCPLegend *addLegend(Qt::AlignmentFlag alignment);
    // Vertical grid lines cutting right .. left into six equal parts (right first).
    virtual void calcScaleDivX(double right, double left);

    // Announces the zoom rectangle with the zoomer's index (when there is a zoomer) and redivides the
    // grid over it. The flag is not looked at.
    void recalcZoom(const QRectF &rect, bool flag);
    // Automatic ranging of a level axis with hysteresis: lower and upper (updated in place) widen at
    // once to the data, narrow only when the data stay more than half their spread inside, by a tenth
    // per call; force applies them as given. Sets the axis through the draw with a margin of a
    // hundredth of the spread; nothing on the axis without a draw or inside the band.
    void rescaleVoltage(CCommonFreqScaleDraw *scaleDraw, double &lower, double &upper, double dataMin,
                        double dataMax, double curMin, double curMax, bool force);
    // Sets an axis through its scale draw (min raised to the logarithmic floor when log); nothing
    // without a draw. The last flag is not looked at.
    void calcSetAxisScales(double &min, double max, bool log, CCommonFreqScaleDraw *scaleDraw, bool flag);
    // Makes rect the only rectangle of the zoom stack (with a zoomer).
    void resetToFirstZoomStack(const QRectF &rect);

    // Title of a plottable in the legend (and its name); kept for a legend made later.
    void setPlottableTitle(QCPAbstractPlottable *plottable, const KvlPlotTitle &title);
    KvlPlotTitle plottableTitle(QCPAbstractPlottable *plottable) const;
    KvlTitleLegendItem *legendItem(QCPAbstractPlottable *plottable) const;

signals:
    void signalZoomChart(const QRectF &rect, int zoomIndex);
    void mouseBtnRelease(QRectF rect, int zoomIndex);

public slots:
    virtual void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> eventHdr,
                                      HylDeviceId devId)
        = 0;
    virtual void handleStreamData(std::shared_ptr<HylStreamDataPayload> data, HylDeviceId devId) = 0;
    virtual void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload> notify, HylDeviceId devId) = 0;
    // Redraws the plot.
    virtual void replot();
    // Shows the "DATA DISABLED" label and redraws; a shown label is left alone, without a redraw.
    virtual void showLabelDisabled();
    // Reaction to a new zoom rectangle (connected to the zoomer's zoomed).
    virtual void handleZoom(const QRectF &rect) = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Streamed data ask for their drawing here: done at once, or by the next frame with the frame clock.
    void requestFrame();
    // What a frame draws: the whole plot, unless a plot kind knows a cheaper way.
    virtual void frameDraw() { replot(); }
    // Colours of the frame and the axes from the palette; the data area stays black. Axes a subclass
    // coloured itself keep their colour.
    void applyThemeColours();
    // A graph on two axes (KvlPlotAxisId), antialiased, every sample drawn, its legend title in the pen's
    // colour.
    QCPGraph *newTitledGraph(int keyAxis, int valueAxis, const QPen &pen, const QString &title);

    QCustomPlot *m_plot = nullptr;
    QCPItemText *m_dataDisabledLabel = nullptr;
    KvlPlotGrid *m_grid = nullptr;
    QPointer<CCommonPlot::Picker> m_picker;
    QPointer<CCommonPlot::Zoomer> m_zoomer;
    KvlDataScale m_deviceScale;
    KvlPlotType m_plotType = KvlPlotNone;
    HylDeviceId m_devId;
    bool m_scrolled = false;
    double m_scrollPos = 0.0;

private:
    void init(bool ownCanvas, bool picker, bool zoomer);
    QCPLegend *adoptLegend(QCPLegend *legend);
    void fitLabelFont();
    void fitLegendColumns();

    QPointer<QCPLegend> m_legend;
    QColor m_themeText;
    bool m_frameClocked = false;
    bool m_framePending = false;
    bool m_frameQueued = false;
    QList<QPointer<QCPAbstractPlottable>> m_titled;
    QHash<const QCPAbstractPlottable *, KvlPlotTitle> m_titles;
};
