#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSharedPointer>
#include <QSize>

#include <qcustomplot.h>

#include "hyiface/protocol/HylTrigger.h"
#include "plots/CKvlComPlot.h"
#include "qtcommon/logging/SActiveTrigger.h"

class CFrequencyScaleDraw;
class CKvlSplineGraph;
class KvlFFTCurveLayer;
class QCPItemRect;
class QCPLayer;
class QCPItemText;

// One device's curve on the spectrum plot. The arrays are allocated once, when the device is added:
// freq and level hold every bin (freq at the bin centres, in Hz; level in dB), drawFreq and drawLevel
// the thinned or windowed points of the last redraw. The curve is removed from the plot with the last
// copy of the record.
struct KVLPLOTS_EXPORT plotCurve
{
    KvlDataScale scale;
    QColor color = Qt::green;
    bool newData = false;
    std::shared_ptr<double[]> freq;
    std::shared_ptr<double[]> level;
    std::shared_ptr<double[]> drawFreq;
    std::shared_ptr<double[]> drawLevel;
    double maxLevel = -180.0;
    double minLevel = 180.0;
    std::shared_ptr<CKvlSplineGraph> curve;
    double binWidth = 1.0;
};

// A trigger band as the spectrum plot shows it: the state it shows (0 inactive, 1 pre-event, 2 active,
// 3 post-event), its origin, the serial number of the device owning a device trigger (0 for program
// triggers), whether the device has reported its state, the evaluation record per device of the plot,
// and the band: the four corners (min frequency, edge), (min frequency, threshold), (max frequency,
// threshold), (max frequency, edge), filled between the threshold and baseLine. The band item is removed
// from the plot with the last copy of the record.
struct KVLPLOTS_EXPORT plotTrigger
{
    uint8_t state = 0;
    TrigType type = TrigProgram;
    int32_t serial = 0;
    bool devReported = false;
    std::map<HylDeviceId, HylTrigger_5_6::SEventTrigger> devEvents;
    QList<QPointF> bandPoints;
    double baseLine = 0.0;
    std::shared_ptr<QCPItemRect> band;
};

// Line plot of spectra: one spline curve per device (level in dB over frequency in Hz), the devices of a
// chart cell drawn over one another in the spectrum palette, with the event triggers of the job and of
// its devices as translucent bands coloured by state (grey inactive, blue pre-event, green active, amber
// post-event; device triggers cross-hatched) and a number marker at each band's low-frequency corner.
//
// Levels are the raw spectrum levels plus the level offset of the device's scale (none for spectra scaled
// on the computer). The level axis is fixed (reference minus one step up to reference plus six steps) or
// follows the data; the frequency axis is linear or logarithmic. A curve gets at most 1500 points per
// redraw: thinned by a stride when more bins are visible, the visible window plus a bin on each side when
// zoomed, with a dot at every bin when few are shown. Redraws are throttled to one per 250 ms, unless
// every device has delivered a spectrum since the last one. Dense plain curves are drawn by pixel columns
// on a buffered layer of their own under the bands and markers; while axes and size stay, a redraw paints
// that layer alone over its last picture, and the bands' layer only when a band or marker changed.
//
// Program triggers (and device triggers until the device reports them) are evaluated against every
// device's last spectrum whenever any spectrum arrives, without allocating; the plot works on copies of
// the triggers it is given, never on its caller's. While a program trigger is active the plot can beep.
// GUI thread only.
class KVLPLOTS_EXPORT KvlFFTPlot : public CKvlComPlot
{
    Q_OBJECT
public:
    using TriggerList = std::vector<std::shared_ptr<HylTrigger>>;
    using TriggerMap = std::map<std::shared_ptr<HylTrigger>, std::shared_ptr<plotTrigger>>;
    // Wall-clock milliseconds since the epoch; replaceable for tests of the redraw throttle.
    using Clock = std::function<qint64()>;

    // maxFreq in Hz (1000 when it truncates to 0), binWidth in Hz (1 when 0), numBins per curve.
    KvlFFTPlot(double maxFreq, double binWidth, unsigned int numBins, QWidget *parent = nullptr);
    ~KvlFFTPlot() override;

    // Adds the device's curve (once; a second call does nothing). A device with a higher upper frequency
    // than the plot's becomes the plot's reference for the frequency axis and bin width.
    void addDevId(const HylDeviceId &devId, double unused, unsigned int maxFreq, double binWidth);
    // Stores the device's scale (used from its next spectrum on) and the plot's; bands return to their
    // provisional extent until the next rebuild.
    void setDeviceScales(const KvlDataScale &scale, const HylDeviceId &devId);
    void setDeviceScale(KvlDataScale scale) override;
    double levelRef_dB() const { return m_levelRef; }
    double levelStep_dB() const { return m_levelStep; }
    void setLevelRef_dB(double levelRef) override;
    void setLevelStep_dB(double levelStep) override;
    void setLogScaleH(bool on);
    bool isLogScaleH() const { return m_logScaleH; }
    // Level axis following the data; switching it on with data present suggests the data's range.
    void setAutoScaleV(bool on);
    bool isAutoScaleV() const { return m_autoScaleV; }
    void setAxisScales();
    void setMinMaxY();
    void resetPlotData() override {}
    void timeScaleChanged(double) override {}
    // Clears the trigger activity and rebuilds the bands; the curves keep their last points.
    void resetData();

    plotCurve *crvPlot(const HylDeviceId &devId);
    const std::map<HylDeviceId, plotCurve> &plotCurves() const { return m_curves; }
    double maxY() const { return m_maxY; }
    double minY() const { return m_minY; }
    double axisMax() const { return m_axisMax; }
    double axisMin() const { return m_axisMin; }
    unsigned int maxFreq() const { return m_maxFreq; }
    double binWidth() const { return m_binWidth; }
    unsigned int numBins() const { return m_numBins; }
    unsigned int maxDrawPts() const { return m_maxDrawPts; }
    CFrequencyScaleDraw *xScaleDraw() const { return m_xScaleDraw.data(); }
    CFrequencyScaleDraw *yScaleDraw() const { return m_yScaleDraw.data(); }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Redraws made since construction (the data layer alone or the whole plot).
    int redraws() const { return m_redraws; }
    // Curves without symbols drawn by pixel columns (the default), or all stroked by Qt as their graphs
    // draw themselves: the two pictures are the same at screen resolution.
    void setCurvesByColumns(bool on);

    // Triggers. Only enabled level triggers (HylTrigger_5_6) are shown; others in a list are skipped.
    // Adds a band for each (adding a list twice shows each band twice).
    void addTriggers(const TriggerList &triggers, TrigType type, int serial);
    // Removes every band of both origins, then adds these.
    void setTriggers(const TriggerList &triggers, TrigType type, int serial);
    // True when the plot shows exactly the enabled triggers of the list for this origin and serial.
    bool checkTriggers(const TriggerList &triggers, TrigType type, int serial) const;
    bool hasDevTriggers() const;
    // The plot's copy of a trigger by number, origin (its event record's kind) and serial; null if none.
    std::shared_ptr<HylTrigger_5_6> trigger(int trigNum, TrigType type, int serial) const;
    TriggerMap plotTriggers() const { return m_triggers; }
    // The number marker of a trigger copy; null before the first rebuild.
    QCPItemText *marker(const std::shared_ptr<HylTrigger> &trigger) const;
    void setTriggersInactive();
    void rebuildTriggers();
    // Colours the band by its state and returns the fill colour.
    QColor setTrigColorMask(const std::shared_ptr<plotTrigger> &pt);
    // Evaluates every trigger for a spectrum of the given time (event key units).
    void checkActTriggers(long long time, unsigned long long seqNum);
    // Trigger states of a device as listed by the device's trigger status.
    void handleStreamTrigStatus(const TriggerList &triggers, HylDeviceId devId);
    virtual void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> payload, HylDeviceId devId);
    void setTrigAlarm(bool on) { m_trigAlarm = on; }
    void handleTriggersUpdated(const HylDeviceId &) {}

    // Text of a trigger state on the markers.
    static QString stateText(uint8_t state);
    // Colour of the band of a trigger state.
    static QColor stateColour(uint8_t state);

signals:
    void signalTrigActive(SActiveTrigger actTrig);
    void signalSpectrMinMaxChng(double min, double max, HylDeviceId devId);

public slots:
    void handleTrigActive(SActiveTrigger) {}
    // A spectrum carries all the plot draws: headers and notices change nothing on it.
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId) override {}
    void handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId devId) override;
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    void replot() override;
    void handleZoom(const QRectF &rect) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The trigger entry of a copy found by trigger(); end() when none.
    TriggerMap::const_iterator findTrigger(int trigNum, TrigType type, int serial) const;
    void handleEpochData(const HylStreamDataPayload &payload, const HylDeviceId &devId);
    void placeBand(plotTrigger &pt) const;
    // The plot's level offset for trigger thresholds (relative to reference type 1).
    float thresholdShift() const;
    void drawCurve(plotCurve &record, unsigned lo, unsigned hi, unsigned span, bool symbols);
    void followData();
    // rgb(255, 255, 155) on a dark frame, a dark olive on a light one.
    void applyAxisColour();

    QSharedPointer<CFrequencyScaleDraw> m_xScaleDraw;
    QSharedPointer<CFrequencyScaleDraw> m_yScaleDraw;
    std::map<HylDeviceId, plotCurve> m_curves;
    int m_yAxis = 0;
    int m_xAxis = 2;
    TriggerMap m_triggers;
    std::map<std::shared_ptr<HylTrigger>, std::shared_ptr<QCPItemText>> m_markers;
    unsigned int m_maxFreq;
    double m_binWidth;
    unsigned int m_numBins;
    unsigned int m_levelDivs = 5;
    unsigned int m_curvePenWidth = 2;
    unsigned int m_bandPenWidth = 1;
    double m_levelStep = 12.0;
    double m_levelRef = 48.0;
    double m_maxY = -180.0;
    double m_minY = 180.0;
    double m_maxHist[2] = {-180.0, -180.0};
    double m_minHist[2] = {180.0, 180.0};
    double m_axisMax = 180.0;
    double m_axisMin = -180.0;
    bool m_logScaleH = false;
    bool m_autoScaleV = false;
    qint64 m_lastReplotMs = 0;
    bool m_trigAlarm = false;
    unsigned int m_maxDrawPts;
    Clock m_clock;
    QCPLayer *m_dataLayer = nullptr;
    KvlFFTCurveLayer *m_curveLayer = nullptr;
    bool m_curvesByColumns = true;
    bool m_fullReplotNeeded = true;
    // Bands or markers changed since the data layer was last painted.
    bool m_marksChanged = true;
    int m_redraws = 0;
    QCPRange m_shownXRange;
    QCPRange m_shownYRange;
    QSize m_shownSize;
};
