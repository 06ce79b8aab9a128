#pragma once

#include <cstdint>
#include <memory>
#include <queue>
#include <vector>

#include <QPointer>

#include "hyiface/logfiles/StatisticsRecords.h"
#include "plots/CImpCurve.h"
#include "plots/CKvlComStatsPlot.h"

class CChartsSettings;
class QCPGraph;

// Points of an impulse plot's outline or marker curve, oldest first, with the ages in seconds. An append
// that fills the store to its capacity drops the dropStep oldest points; with a maximum age, leading
// points older than it are dropped as well. Fixed arrays: nothing is allocated after construction.
class KVLPLOTS_EXPORT KvlImpPointStore
{
public:
    KvlImpPointStore(int capacity, int dropStep, double maxAge);

    void append(double age, double level, KvlImpSegment kind = KvlImpSegment::Threshold);
    // Every held point grows older by seconds.
    void ageBy(double seconds);
    void clear();

    int count() const { return m_count; }
    int capacity() const { return int(m_age.size()); }
    // Points dropped by the capacity rule since the last clear (not those dropped by age).
    int dropped() const { return m_dropped; }
    const double *ages() const { return m_age.data(); }
    const double *levels() const { return m_level.data(); }
    const KvlImpSegment *kinds() const { return m_kind.data(); }

private:
    void dropFront(int n);

    std::vector<double> m_age;
    std::vector<double> m_level;
    std::vector<KvlImpSegment> m_kind;
    int m_count = 0;
    int m_dropStep;
    double m_maxAge;
    int m_dropped = 0;
};

// Time plot of one device's impulse statistics in sound pressure (µPa): the record's 500 level samples
// per second as "Sound Pressure" (at most 6000 drawn points for the visible range, min/max thinned), the
// detection threshold as a line with a box per impulse and its 90 % energy window ("Detect Threshold"),
// vertical markers instead when too many box points are visible, and the legend-only entries "Impulse"
// (with the impulses counted) and "Impulse 90%". x is the age in seconds (0 = end of the newest record).
// Keeps 3.6 million level samples (7200 s at 500 per second) in a ring, 144000 box points, 14400 marker
// points; missing records of three seconds or more are filled at the ambient level. Records are read,
// never written: the same record reaches loggers and processors in other threads. The dB fields are read
// by the KvlImpPlotDB subclass. GUI thread only.
class KVLPLOTS_EXPORT KvlImpPlotMPA : public CKvlComStatsPlot
{
    Q_OBJECT
public:
    static constexpr uint32_t kSampleCapacity = 3600000;
    static constexpr int kPlotPoints = 6000;
    static constexpr int kBoxCapacity = 144000;
    static constexpr int kMarkerCapacity = 14400;
    static constexpr double kMaxAge = 7200.0;

    // timeLength and span in seconds, record interval in tenths of a second, bandwidth in Hz (the sample
    // rate is bandwidth × the WAV rate factor, else 32000). setUp false leaves curves and span to the
    // subclass.
    KvlImpPlotMPA(uint32_t timeLength, int32_t recordInterval, uint32_t span, uint32_t bandwidth,
                  bool showSELThresh, const CChartsSettings &settings, bool setUp, QWidget *parent = nullptr);
    ~KvlImpPlotMPA() override;

    void setUpPlot(const CChartsSettings &settings);
    void replotCalc();
    void resetPlotData() override;
    void resetXYData();
    void timeScaleChanged(double seconds) override;
    using CKvlComPlot::resetToFirstZoomStack;
    void resetToFirstZoomStack();
    // dB plot only: a fixed detection threshold shown in the threshold title.
    void setDetectThresh(double thresh);
    void setPause(bool pause);
    bool isPause() const { return m_paused; }
    void scroll(double position);
    // Seconds covered since the last reset, gaps included.
    double maxTime() const;
    bool ifGap(uint64_t time, int &period, int &gap) const;

    // Index functions over an array of ages ordered oldest (largest) first.
    static int findLim(const double *arr, double v, int lo, int hi);
    static int indXCalc(const QRectF &rect, const double *arr, int lo, int hi, int &first, int &last);
    static void pntContr(std::queue<int> &q, int shift, int count, unsigned maxSize, int &outCount,
                         int &outStart);

    // What the plot holds, for the chart view and tests. Level index 0 is the newest sample.
    uint32_t sampleCount() const { return m_sampleCount; }
    uint32_t heldSamples() const { return std::min(m_sampleCount, m_sampleCapacity); }
    float sampleAge(uint32_t index) const;
    float sampleLevel(uint32_t index) const;
    uint32_t recordSamples() const { return m_recordSamples; }
    uint32_t sampleRate() const { return m_sampleRate; }
    uint64_t lastRecordTime() const { return m_lastRecordTime; }
    const KvlImpPointStore &boxes() const { return m_boxes; }
    const KvlImpPointStore &markers() const { return m_markers; }
    int pendingEnd() const { return m_pendingEnd; }
    int pending90Start() const { return m_pending90Start; }
    int pending90End() const { return m_pending90End; }
    double ambientLevel() const { return m_ambientLevel; }
    double detectThresh() const { return m_detectThresh; }
    double zoomMin() const { return m_zoomMin; }
    double zoomMax() const { return m_zoomMax; }
    double recordMax() const { return m_recordMax; }
    double levelMax() const { return m_levelMax; }
    int impCount() const { return m_impCount; }
    qsizetype heldRecords() const { return qsizetype(m_heldRecords.size()); }
    QCPGraph *levelCurve() const { return m_levelCurve; }
    CImpCurve *threshCurve() const { return m_threshCurve; }
    CImpCurve *impLegend() const { return m_impLegend; }
    CImpCurve *imp90Legend() const { return m_imp90Legend; }
    CShortImpCurve *shortCurve() const { return m_shortCurve; }
    QColor levelColor() const { return m_levelColor; }
    QColor impulseColor() const { return m_impulseColor; }
    QColor imp90Color() const { return m_imp90Color; }
    QColor threshColor() const { return m_threshColor; }

signals:
    void signalResetToFirstZoom(HylDeviceId devId);

public slots:
    virtual void addData(std::shared_ptr<SImpulseStatistics> statData);
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> eventHdr,
                              HylDeviceId devId) override;
    // Impulses come as the wave processor's statistics (addData); the header only dates them.
    void handleStreamData(std::shared_ptr<HylStreamDataPayload>, HylDeviceId) override {}
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    void replot() override;
    void handleHeaderError(HylDeviceId devId, unsigned int delta);

protected:
    // Fields of a record as this plot reads them (pressure or dB).
    struct RecordView
    {
        uint32_t n = 0;
        double thr = 0, rst = 0;
        const float *levels = nullptr;
    };
    RecordView viewOf(const SImpulseStatistics &record) const;
    double peakOf(const SImpulseStatistics::SIMP &impulse) const;
    void createCurve(QPointer<QCPGraph> &slot, const QColor &colour, const QString &title);
    void setCurvSymbol(QCPGraph *curve, const QColor &colour, int size, QCPScatterStyle::ScatterShape shape);
    void holdCopy(const std::shared_ptr<SImpulseStatistics> &statData);
    // Records are held on pause at most for the plot's kept time.
    static constexpr std::size_t kMaxHeldRecords = 7200;

    QPointer<QCPGraph> m_levelCurve;
    int m_curveAxis = 0;
    QColor m_levelColor;
    QColor m_impulseColor;
    QColor m_imp90Color;
    QColor m_threshColor;
    double m_ambientLevel = 0.0;
    uint32_t m_sampleCapacity = kSampleCapacity;
    double m_zoomMin;
    double m_zoomMax;
    double m_detectThresh = 0.0;
    uint32_t m_sampleCount = 0;
    uint32_t m_recordSamples = 0;
    uint64_t m_lastRecordTime = 0;
    uint32_t m_sampleRate = 32000;
    int m_pendingEnd = 0;
    int m_pending90Start = 0;
    int m_pending90End = 0;
    double m_pendingLevel = 0.0;
    KvlImpPointStore m_boxes;
    QPointer<CImpCurve> m_threshCurve;
    QPointer<CImpCurve> m_impLegend;
    QPointer<CImpCurve> m_imp90Legend;
    KvlImpPointStore m_markers;
    QPointer<CShortImpCurve> m_shortCurve;
    int m_boxWinCount = 0;
    int m_boxWinStart = 0;
    std::queue<int> m_boxMarks;
    int m_gapThresh = 2;
    int m_recordInterval;
    bool m_pressureMode = true;
    double m_recordMax = 0.0;
    double m_levelMax = 0.0;
    int m_impCount = 0;
    QColor m_impTextColor;
    bool m_paused = false;
    std::vector<std::shared_ptr<SImpulseStatistics>> m_heldRecords;

private:
    // The level samples are a ring: logical index 0 (the newest) sits at physical m_ringHead. An age is
    // m_clock - stamp, so ageing every kept sample is one addition to m_clock; the clock is brought back
    // near 0 now and then so that the single-precision stamps stay as exact as the ages themselves.
    uint32_t physical(uint32_t index) const { return (m_ringHead + index) % m_sampleCapacity; }
    void ageSamples(double seconds);
    void pushSamples(uint32_t count); // moves the kept samples count places towards the end
    void setSample(uint32_t index, float level, float age);
    void rebaseClock();
    // Index of the sample nearest to a pending part of an impulse (the continuation search).
    uint32_t searchPending(int pending, uint32_t n, uint32_t limit) const;
    void appendBox(double age, double level, KvlImpSegment kind) { m_boxes.append(age, level, kind); }
    void drawContinuation(uint32_t n, uint32_t fill, double thr, double rst, uint32_t &k);
    void drawBoxes(const SImpulseStatistics &record, uint32_t n, double thr, double rst, uint32_t k);
    void visibleLevels(uint32_t start, uint32_t end, uint32_t step, double &minLevel, double &maxLevel,
                       int &points);
    // Folds the levels of physical positions [from, to) into the running extremes as a plain pass would
    // (the first of equal values wins), taking whole chunks from their summaries.
    void foldLevels(uint32_t from, uint32_t to, float &vMin, uint32_t &pMin, float &vMax, uint32_t &pMax);

    std::shared_ptr<float[]> m_sampleAge; // stamps, see physical()
    std::shared_ptr<float[]> m_sampleLevel;
    // The extremes of every chunk of kChunk physical level positions, brought up to date when a redraw
    // needs them after a level of the chunk was set: a redraw of 3.6 million levels reads the few thousand
    // chunks it covers whole and only the levels at its buckets' ends, not every level each second.
    static constexpr uint32_t kChunk = 64;
    struct ChunkExtremes
    {
        float lo = 0.0f, hi = 0.0f;
        uint32_t loAt = 0, hiAt = 0;
        bool hasNaN = false;
        bool stale = true;
    };
    const ChunkExtremes &chunkExtremes(uint32_t chunk);
    std::vector<ChunkExtremes> m_chunks;
    std::vector<double> m_plotAge;
    std::vector<double> m_plotLevel;
    uint32_t m_ringHead = 0;
    double m_clock = 0.0;
};
