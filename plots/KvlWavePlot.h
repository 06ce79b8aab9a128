#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <QSharedPointer>
#include <QVector>

#include "plots/CKvlComPlot.h"

class QCPGraph;

// Raw waveform of one device: the samples of the last timeLength seconds in volts over seconds, redrawn
// with every payload (one second each). The live buffer holds timeLength seconds at the full rate, as a
// ring of one-second blocks (a payload replaces the oldest block, nothing moves); the view decimates it
// to bucket minima and maxima (at most 3000 points, so every peak is drawn) or draws every sample when
// zoomed in, with symbols under 250 points. A history of 500 points per second (at most 7200 seconds)
// lets the paused plot scroll back. The value axis ranges itself with hysteresis from the full scale of
// the stream header. Payloads are read, never copied whole per redraw. GUI thread only.
class KVLPLOTS_EXPORT KvlWavePlot : public CKvlComPlot
{
    Q_OBJECT
public:
    // Seconds of history kept at most.
    static constexpr int kMaxHistorySeconds = 7200;

    KvlWavePlot(unsigned int sampleRate, int timeLength, QWidget *parent = nullptr);
    ~KvlWavePlot() override;

    void setUpPlot();
    void setAxisScales(bool replot);
    // Visible seconds, at least 1; reallocates the live buffer and empties the history.
    void setTimeLength(int seconds);
    int timeLength() const { return m_timeLength; }
    void setPause(bool pause, unsigned long long position);
    bool isPause() const { return m_pause; }
    // Shows the history from t seconds (rounded) before the pause position, or the live view under
    // half a second.
    void scroll(double seconds);
    void setSampleRate(unsigned int rate);
    unsigned int sampleRate() const { return m_sampleRate; }
    void resetVData();
    void resetXYData();

    // Sample i of the live buffer: 0 .. rate - 1 the newest second, then the second before, and so on.
    double bufferAt(qsizetype i) const;
    qsizetype bufferSize() const { return qsizetype(m_buffer.size()); }
    QCPGraph *curve() const { return m_curve; }
    CCommonFreqScaleDraw *xScaleDraw() const { return m_xScaleDraw.data(); }
    CCommonFreqScaleDraw *yScaleDraw() const { return m_yScaleDraw.data(); }
    double yMax() const { return m_yMax; }
    double yMin() const { return m_yMin; }
    double dataMin() const { return m_dataMin; }
    double dataMax() const { return m_dataMax; }
    qsizetype historySize() const { return qsizetype(m_history.size()); }
    // The history entry of a second (500 values), null when there is none.
    std::shared_ptr<double[]> historyAt(uint64_t timeStamp) const;
    uint64_t displayTime() const { return m_displayTime; }

    void setDeviceScale(KvlDataScale scale) override;
    void resetPlotData() override;
    void setLevelRef_dB(double) override {}
    void setLevelStep_dB(double) override {}
    void timeScaleChanged(double) override {}

public slots:
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> eventHdr,
                              HylDeviceId devId) override;
    void handleStreamData(std::shared_ptr<HylStreamDataPayload> data, HylDeviceId devId) override;
    // A notice carries no samples: nothing to draw.
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    void replot() override;
    void handleZoom(const QRectF &rect) override;

private:
    // Physical index of buffer sample i.
    qsizetype physical(qsizetype i) const;
    // Smallest and largest buffer sample of i in [first, last), folded into min and max as a plain loop
    // over the samples would (NaN samples passed over).
    void minMax(qsizetype first, qsizetype last, double &min, double &max) const;
    // The same within one block: offsets [from, to) of the block at physical start blockStart.
    void blockMinMax(qsizetype blockStart, qsizetype from, qsizetype to, double &min, double &max) const;
    // Brings the chunk extremes of the block at physical start blockStart up to date with its samples.
    void summariseBlock(qsizetype blockStart);
    // Chunk extremes for the whole buffer (after it was sized or cleared).
    void summariseAll();
    void drawHistory();
    void drawLive();
    // Hands the points (x descending as collected) to the curve and ranges the value axis.
    void showPoints(double blockMin, double blockMax);

    QSharedPointer<CCommonFreqScaleDraw> m_yScaleDraw;
    QSharedPointer<CCommonFreqScaleDraw> m_xScaleDraw;
    QCPGraph *m_curve = nullptr;
    int m_valueAxis = 0;
    int m_timeAxis = 2;
    QVector<double> m_xData;
    QVector<double> m_yData;
    std::vector<double> m_buffer;
    // The smallest and largest sample of every chunk of kChunk samples of each block (the last chunk of a
    // block may be shorter; +inf and -inf for a chunk without a number): a redraw takes a bucket's extremes
    // from the chunks it covers whole and reads samples only at its two ends, instead of the whole window
    // each second when only one block of it is new.
    static constexpr qsizetype kChunk = 256;
    std::vector<double> m_chunkMin;
    std::vector<double> m_chunkMax;
    qsizetype m_head = 0; // physical start of the newest block
    unsigned int m_numPoints = 3000;
    unsigned int m_sampleRate;
    int m_timeLength;
    double m_bufMargin = 0.1;
    double m_yMax = 3.0;
    double m_yMin = -3.0;
    double m_yRange = 6.0;
    double m_dataMin = 3.0;
    double m_dataMax = -3.0;
    std::shared_ptr<double[]> m_samples;
    uint64_t m_seqNum = 0;
    uint64_t m_timeStamp = 0;
    uint64_t m_hdrSeqNum = 0;
    uint64_t m_hdrTimeStamp = 0;
    std::map<uint64_t, std::shared_ptr<double[]>> m_history;
    uint64_t m_pausePos = 0;
    uint64_t m_displayTime = 0;
    bool m_pause = false;
    unsigned int m_historyPoints = 500;
};
