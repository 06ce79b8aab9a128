#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QPointer>
#include <QSharedPointer>

#include "hyiface/logfiles/StatisticsRecords.h"
#include "plots/CKvlComPlot.h"

class QCPGraph;

// The click detector's output for one device: the click strength (signal-to-noise ratio) of the latest
// record over its seconds ("Click Strength (SNR)"), a dashed threshold line at 2.2987759, a yellow dot on
// every trace point above 1.5677891 ("Click"), and legend entries "Click Count: n" and "Mean ICI: xms".
// Each record replaces the trace, the dots and the legend values. Zoomed through the plot's zoomer: the
// strength range never below 10.01, the time range down to ten samples. Plot kind 5. GUI thread only;
// records arrive through queued connections.
class KVLPLOTS_EXPORT KvlClickPlot : public CKvlComPlot
{
    Q_OBJECT
public:
    // sampleRate in Hz (0: unknown), timeLength the span in seconds (below 1 taken as 1).
    KvlClickPlot(uint32_t sampleRate, int timeLength, QWidget *parent = nullptr);
    ~KvlClickPlot() override;

    void setUpPlot();
    void resetXYData();
    void setTimeLength(int seconds);
    void setSampleRate(uint32_t rate) { m_sampleRate = rate; }
    // Strength axis from minimum to its current upper bound.
    void enforceYAxisMin(double minimum);
    void setAxisScales(bool redraw);
    // The threshold line across the current span; 0 leaves it as it is.
    void setThreshold(float threshold);
    void updateLegends();

    void setDeviceScale(KvlDataScale scale) override { CKvlComPlot::setDeviceScale(scale); }
    void resetPlotData() override {}
    void setLevelRef_dB(double) override {}
    void setLevelStep_dB(double) override {}
    void timeScaleChanged(double) override {}

    int timeLength() const { return m_timeLength; }
    uint32_t sampleRate() const { return m_sampleRate; }
    int traceCount() const { return m_traceCount; }
    uint64_t clickCount() const { return m_clickCount; }
    double meanIci() const { return m_meanIci; }
    float lineThreshold() const { return m_lineThreshold; }
    float clickThreshold() const { return m_clickThreshold; }
    QCPGraph *snrCurve() const { return m_snrCurve; }
    QCPGraph *thresholdCurve() const { return m_thresholdCurve; }
    QCPGraph *clickCurve() const { return m_clickCurve; }
    QCPGraph *countCurve() const { return m_countCurve; }
    QCPGraph *meanIciCurve() const { return m_meanIciCurve; }
    CCommonFreqScaleDraw *xScaleDraw() const { return m_xScaleDraw.data(); }
    CCommonFreqScaleDraw *yScaleDraw() const { return m_yScaleDraw.data(); }

public slots:
    virtual void addData(std::shared_ptr<SClickStatistics> statData);
    // Clicks come as the wave processor's statistics (addData); no stream carries them to the plot.
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId) override {}
    void handleStreamData(std::shared_ptr<HylStreamDataPayload>, HylDeviceId) override {}
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    void replot() override;
    void handleZoom(const QRectF &rect) override;

private:
    QSharedPointer<CCommonFreqScaleDraw> m_yScaleDraw;
    QSharedPointer<CCommonFreqScaleDraw> m_xScaleDraw;
    QPointer<QCPGraph> m_snrCurve;
    QPointer<QCPGraph> m_thresholdCurve;
    QPointer<QCPGraph> m_clickCurve;
    QColor m_thresholdColor;
    int m_yAxis = 0;
    int m_xAxis = 2;
    std::vector<double> m_xData;
    std::vector<double> m_yData;
    uint32_t m_numPoints = SClickStatistics::kTracePoints;
    // Trace points of the latest record: only these are drawn.
    int m_traceCount = 0;
    uint32_t m_sampleRate;
    int m_timeLength;
    double m_yMax = 10.0;
    double m_yMin = -1.0;
    double m_yBaseMin = -1.0;
    double m_yBaseMax = 10.0;
    QString m_thresholdTitle;
    QString m_strengthTitle;
    QPointer<QCPGraph> m_countCurve;
    QPointer<QCPGraph> m_meanIciCurve;
    uint64_t m_clickCount = 0;
    double m_meanIci = 0.0;
    float m_lineThreshold = 2.2987759f;
    float m_clickThreshold = 1.5677891f;
};
