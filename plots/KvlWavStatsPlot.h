#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <QList>
#include <QVariant>

#include "hyiface/logfiles/StatisticsRecords.h"
#include "plots/CKvlComStatsPlot.h"
#include "plots/CKvlSplineGraph.h"

class CChartsSettings;

// Kind of a wave-statistics curve.
enum TraceCurves : int32_t {
    SPLrms = 0,
    Peak = 1,
    PkPk = 2,
    Reserved3 = 3,
    CumSEL = 4,
};

// What a read-out legend shows of a curve: its title, its newest level and its colour.
struct KVLPLOTS_EXPORT KvlLegendData
{
    QString title;
    double value = 0.0;
    QColor colour;
};

// A wave-statistics curve: a pleasing-spline graph with its colour and running maximum.
class KVLPLOTS_EXPORT WaveStatsCurve : public CKvlSplineGraph
{
    Q_OBJECT
public:
    WaveStatsCurve(QCPAxis *keyAxis, QCPAxis *valueAxis);

    QColor colour() const { return m_colour; }
    void setColour(const QColor &colour) { m_colour = colour; }
    float maximum() const { return m_maximum; }
    void setMaximum(float maximum) { m_maximum = maximum; }
    // The title and the level of the first sample (the newest record), 0 without samples.
    KvlLegendData legendData() const;

private:
    QColor m_colour;
    float m_maximum = 0.0f;
};

// One curve with its levels, newest record at index 0.
struct SWaveStatsTrace
{
    TraceCurves kind;
    WaveStatsCurve *curve; // owned by the plot's QCustomPlot
    std::vector<double> values;
};

// Time plot of one device's wave statistics: SPL rms, peak, peak-to-peak and cumulative SEL of every
// record as four curves ("SPLrms", "Peak", "Pk-Pk", "cumSEL") over a sliding window of the newest
// records (the capacity is the time length the plot was built with), gaps in the record times filled
// with the next record's levels (at most one window per gap), legend titles with the current value and
// maximum coloured by the thresholds, pause with the records kept (at most one window of them) and
// added on resume, and scrolling through the kept records. Records arrive on the GUI thread.
class KVLPLOTS_EXPORT KvlWavStatsPlot : public CKvlComStatsPlot
{
    Q_OBJECT
public:
    // timeLength in seconds, timeInterval in tenths of a second between records. The parent only
    // decides whether the plot shows a SEL threshold line; the plot is made without a parent widget.
    KvlWavStatsPlot(unsigned int timeLength, int timeInterval, const CChartsSettings &settings,
                    QWidget *parent = nullptr);
    ~KvlWavStatsPlot() override;

    void setUpPlot(const CChartsSettings &settings);
    void setPause(bool pause);
    bool isPause() const { return m_pause; }
    void resetPlotData() override;
    void setMaxKeepInterv(int interval, bool infinite);
    // Record interval in tenths of a second; 0 or less is refused. The time positions are rebuilt.
    void setTimeInterval(int timeInterval);
    // Seconds covered by the kept records.
    double maxTime() const;
    void scroll(double position);
    SWaveStatsTrace *curveByName(TraceCurves kind) const;
    void showCurve(QCPAbstractPlottable *item, bool on);
    // A linear amplitude in dB with the device scale; 0 for values not above 1e-9.
    float scale_dB(float value) const;

    unsigned int numRecs() const { return m_numRecs; }
    qsizetype pausedRecords() const { return qsizetype(m_pauseBuf.size()); }
    const std::vector<SWaveStatsTrace *> &traces() const { return m_traces; }
    QList<KvlLegendData> legendData() const;

signals:
    // The curves' titles and newest levels after every record, for a read-out legend.
    void legendDataChanged(const QList<KvlLegendData> &data);

public slots:
    // Shows or hides the plottable that itemInfo holds (a QCPAbstractPlottable pointer).
    void legendChecked(const QVariant &itemInfo, bool on);
    void addData(std::shared_ptr<SWavStatistics> statData);
    // Levels come as the wave processor's statistics (addData), never as stream payloads.
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId) override {}
    void handleStreamData(std::shared_ptr<HylStreamDataPayload>, HylDeviceId) override {}
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    void replot() override;

private:
    void addTrace(TraceCurves kind, const QString &name, const QColor &colour);
    void shiftValues();
    unsigned int capacity() const { return m_initTimeLength; }
    // Takes the levels of a record that a full pause buffer drops into the curves' maxima.
    void keepMaxima(const SWavStatistics &record);
    void keepPeak(int64_t time, double peak, SWaveStatsTrace *trace);

    QColor m_peakColor;
    QColor m_pkPkColor;
    QColor m_splColor;
    QColor m_cumSELColor;
    QColor m_peakAlarmColor;
    unsigned int m_numRecs = 0;
    unsigned int m_penWidth = 2;
    int64_t m_lastTime = 0;
    std::vector<SWaveStatsTrace *> m_traces;
    std::map<int64_t, double> m_peakByTime;
    unsigned int m_maxKeepInterv = 160;
    bool m_isInfinitKeepInterv = true;
    std::vector<std::shared_ptr<SWavStatistics>> m_pauseBuf;
    bool m_pause = false;
};
