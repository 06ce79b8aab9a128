#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QPointer>
#include <QSharedPointer>
#include <QTimer>
#include <QVector>

#include "hyiface/logfiles/StatisticsRecords.h"
#include "plots/CKvlComPlot.h"
#include "plots/CurveTracker.h"

class QCPGraph;
class QCPItemText;

// One-third-octave band levels of the latest impulse of one device as bars: band i centred at
// i + 0.6 and 0.9 wide, its centre frequency at its foot ("500Hz", "1kHz": whole kHz, truncated) and its
// level at its top ('g', 5; red from the SPL threshold up, white below), a dashed "SPL Threshold" line
// with its marker, a legend of exactly "SPL Threshold" and "One-third octave", and a read-out of the bars
// following the mouse (" dB re uPa"). The labels are text items kept from record to record. When no
// record has come for more than 4 s, a check every 10 s clears the bars and labels. Not zoomable. Plot
// kind 2. GUI thread only; records arrive through queued connections.
class KVLPLOTS_EXPORT KvlOctavePlot : public CKvlComPlot
{
    Q_OBJECT
public:
    // Bands a record can show: level and frequency labels of every band stay apart from the threshold
    // marker's key (1000) as they would in a single keyed table.
    static constexpr int kMaxBands = 500;
    static constexpr int kNoDataIntervalMs = 10000;
    static constexpr int64_t kNoDataSeconds = 4;

    KvlOctavePlot(Qt::AlignmentFlag legendAlignment, QWidget *parent = nullptr);
    ~KvlOctavePlot() override;

    void setUpPlot(Qt::AlignmentFlag legendAlignment);
    void setSPLThresh(int thresh);
    void setTimePause(bool pause);
    void clearFreqTicks();
    // Keeps the legend to the threshold line and the bars.
    void arrangeLegend();
    // Wall-clock seconds since the epoch; replaceable so that the no-data check can be driven.
    void setClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }

    void resetPlotData() override;
    void setLevelRef_dB(double) override {}
    void setLevelStep_dB(double) override {}
    void timeScaleChanged(double) override {}

    int numBands() const { return m_numBands; }
    int splThresh() const { return m_splThresh; }
    int shownBands() const { return m_shownBands; }
    QCPGraph *barsCurve() const { return m_barsCurve; }
    QCPGraph *splThreshCurve() const { return m_splThreshCurve; }
    QCPItemText *freqLabel(int band) const;
    QCPItemText *levelLabel(int band) const;
    QCPItemText *threshMarker() const { return m_threshMarker; }
    CurveTracker *tracker() const { return m_tracker; }
    const QTimer &noDataTimer() const { return m_noDataTimer; }
    CCommonFreqScaleDraw *bandScaleDraw() const { return m_bandScaleDraw.data(); }
    static QString freqText(float freqHz);

public slots:
    virtual void addData(std::shared_ptr<SImpulseOctStatistics> statData);
    // Octave bands come as the wave processor's statistics (addData), never as stream payloads.
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId) override {}
    void handleStreamData(std::shared_ptr<HylStreamDataPayload>, HylDeviceId) override {}
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    void replot() override;
    void handleZoom(const QRectF &) override {}
    // The timer's check: clears the plot after more than 4 s without a record.
    void checkNoData();

private:
    QCPItemText *newLabel(const QColor &colour, Qt::Alignment alignment);
    void levelAxisToData();

    QSharedPointer<CCommonFreqScaleDraw> m_levelScaleDraw;
    QSharedPointer<CCommonFreqScaleDraw> m_bandScaleDraw;
    QPointer<QCPGraph> m_barsCurve;
    QPointer<QCPGraph> m_splThreshCurve;
    int m_levelAxis = 0;
    int m_bandAxis = 2;
    QVector<QPointer<QCPItemText>> m_freqLabels;
    QVector<QPointer<QCPItemText>> m_levelLabels;
    QPointer<QCPItemText> m_threshMarker;
    double m_bandMargin = 0.1;
    int m_numBands = 40;
    int m_splThresh = 120;
    QString m_splThreshTitle;
    QString m_barsTitle;
    int64_t m_lastDataTime = 0;
    QTimer m_noDataTimer;
    QPointer<CurveTracker> m_tracker;
    std::function<int64_t()> m_clock;
    int m_shownBands = 0;
};
