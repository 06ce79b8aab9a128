#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QPointer>
#include <QSharedPointer>

#include <qcustomplot.h>

#include "plots/CKvlComPlot.h"
#include "plots/KvlSpectrumRasterData.h"
#include "qtcommon/devicelink/IStreamHandler.h"

#include "plots/KvlTimeScaleWidget.h"

class FreqWAVScaleDraw;
class KvlTimeScaleDraw;

// Colours of the spectrogram: black at the bottom of the level range through blue (0.01), green (0.3) and
// yellow (0.6) to red (0.9 and above), interpolated in RGB; levels outside the range take the end colours,
// NaN (no record, no bin) is transparent.
class KVLPLOTS_EXPORT SpectrumColorMap : public QCPColorGradient
{
public:
    SpectrumColorMap();
};

// The spectrogram item: colours the visible part of its record ring straight into an image of the data
// area's pixels (one sample per pixel, at the pixel centre), without copying the ring into a matrix. Owns
// the ring. The image is a ring of pixel columns anchored in the records' time: new records colour the
// columns of the pixels they complete in place, and the drawing copies the ring in two parts, from the
// column of the left edge on. It colours only when its image was invalidated, the axes moved or the data
// area changed size. GUI thread only.
// The plot kinds' enumerator of the same name hides the class name outside this class: other code names it
// "class KvlPlotSpectrogram".
class KVLPLOTS_EXPORT KvlPlotSpectrogram : public QCPColorMap
{
public:
    KvlPlotSpectrogram(QCPAxis *keyAxis, QCPAxis *valueAxis);
    ~KvlPlotSpectrogram() override;

    void setRaster(std::unique_ptr<KvlSpectrumRasterData> raster);
    KvlSpectrumRasterData *raster() const { return m_raster.get(); }
    // The next draw brings the image up to date.
    void invalidateCache() { mMapImageInvalidated = true; }
    // The picture of the last draw, in the data area's pixels (top row = top of the data area, left column
    // = left edge): the ring put in order.
    QImage image() const;
    // The ring itself, and the ring column shown at the left edge of the data area.
    const QImage &ring() const { return mMapImage; }
    int ringOffset() const { return m_ringOffset; }
    // Images brought up to date since construction.
    int imagesColoured() const { return m_imagesColoured; }
    // Whether new records complete a pixel the image does not show yet (or the image waits for a draw).
    bool columnsDue() const;
    // Brings the image up to date for the plot's next paint: painted into its own layer's buffer over the
    // data area alone, which the image covers whole, or only made when the plot composes it onto its widget
    // itself (compose). False (nothing done) when the layer has to be replotted the usual way.
    bool repaintLayer();
    // Draws the image onto the plot's widget, over what lies under it.
    void compose(QCPPainter *painter);
    // Where the image, brought up to date, covers the widget with opaque pixels: the rows of the bins once
    // every column shows a record, else nothing.
    QRegion opaqueRegion();

protected:
    void updateMapImage() override;
    void draw(QCPPainter *painter) override;

private:
    static constexpr int64_t kNoPixel = INT64_MIN;
    // How a column shows its record: not at all, exactly, merged into a finished history row, or merged
    // into the history row still taking records.
    enum Form : uint8_t { kNone, kExact, kMerged, kMerging };
    struct Shown
    {
        int64_t record;
        Form form;
    };
    // What a ring column shows: the pixel of the time line, its record (-1 for none) and how.
    struct Column
    {
        int64_t pixel;
        int64_t record;
        Form form;
    };
    struct Fresh
    {
        int column;
        int64_t record;
    };
    // What decides how a pixel looks in the image.
    struct ImageKey
    {
        QSize size;
        double secondsPerPixel = 0.0;
        QCPRange valueRange;
        QCPRange dataRange;
        float levelOffset = 0.0f;
        uint64_t generation = 0;
        bool operator==(const ImageKey &other) const
        {
            return size == other.size && secondsPerPixel == other.secondsPerPixel
                   && valueRange == other.valueRange && dataRange == other.dataRange
                   && levelOffset == other.levelOffset && generation == other.generation;
        }
    };

    // The image up to date for the data area; false when there is nothing to draw.
    bool prepareImage();
    // Draws the columns from .. to (exclusive) of the picture, at their place in the data area.
    void drawRing(QCPPainter *painter, int from, int to) const;
    // The time-line pixel whose right edge is the data area's: the newest whole pixel of the records.
    int64_t rightEdgePixel() const;
    Shown shownAt(int64_t pixel, double secondsPerPixel) const;

    std::unique_ptr<KvlSpectrumRasterData> m_raster;
    std::vector<Column> m_columns;
    std::vector<Fresh> m_fresh;
    std::vector<int> m_rowBin;
    std::vector<double> m_line;
    std::vector<QRgb> m_freshColours;
    int64_t m_rightEdge = kNoPixel;
    int m_ringOffset = 0;
    // The picture's first column that shows a record, and the first of the columns up to the right edge
    // that all show one over opaque rows of bins (the width where there are none).
    int m_shownFrom = 0;
    int m_opaqueFrom = 0;
    // The first column that may have shown a record on the widget since the last repaint was asked for.
    int m_unsyncedFrom = 0;
    // The image's rows that show bins.
    QRect m_binRows;
    QRect m_paintedArea;
    QCPRange m_keyRange;
    ImageKey m_imageKey;
    int m_imagesColoured = 0;
};

// Scrolling spectrogram of one device's spectrum stream: time runs to the right (the newest record at the
// right edge, the time axis itself hidden: the time-axis widget under the plot shows it), bins run up the
// left axis labelled in hertz, levels are colours of SpectrumColorMap over the level reference and five
// level steps above it, shown by the colour bar on the right.
//
// It fills gaps in the stream with empty records so that the time axis stays true (never more than one
// ring's worth, and nothing for a stamp that goes back), keeps records while paused and shows them on
// resume, scrolls back through the held records handing the spectrum at the scroll position on as a
// payload, reads out level, frequency and time under the mouse, and suggests a new level range when the
// data leave the current one. The image is coloured again once per horizontal pixel's worth of records,
// on a layer of its own, so the axes and grid are not redrawn with it. GUI thread only: the chart view
// calls the stream operations from its own stream handling.
class KVLPLOTS_EXPORT KvlSpectrumPlot
    : public CKvlComPlot
    , public IStreamHandler
{
    Q_OBJECT
    Q_INTERFACES(IStreamHandler)
public:
    // spanSeconds: time span of the ring; timeDelta: seconds per record; maxFreq: Hz at the top of the
    // bins; numBins: bins per record.
    KvlSpectrumPlot(unsigned int spanSeconds, double timeDelta, double maxFreq, double numBins,
                    QWidget *parent = nullptr);
    ~KvlSpectrumPlot() override;

    void updateColors();
    double levelStep_dB() const { return m_levelStep; }
    double levelRef_dB() const { return m_levelRef; }
    void setLevelStep_dB(double levelStep) override;
    void setLevelRef_dB(double levelRef) override;
    void setAutoScaleV(bool on);
    void setLogScaleV(bool on);
    void setAxisScales();
    void setTimeScaleWidget(KvlTimeScaleWidget *widget) { m_timeScaleWidget = widget; }
    KvlTimeScaleWidget *timeScaleWidget() const { return m_timeScaleWidget; }
    void setPause(bool pause);
    bool isPause() const { return m_pause; }
    uint64_t numRecs() const;
    int timeAxis() const { return m_timeAxis; }
    void resetToFirstZoomStack();
    // Shows the view that ends n records before the newest and emits that record.
    void scroll(int records);
    // Emits the record n positions before the newest (the oldest held one beyond them) as a spectrum.
    void formScrollData(int records);
    // Emits the read-out for a position in plot widget pixels; false (and an empty text) off the data.
    bool calcCursor(const QPointF &pos);
    void setGridScales(double seconds);

    KvlSpectrumRasterData *rasterData() const { return m_rasterData; }
    class KvlPlotSpectrogram *spectrogram() const { return m_spectrogram; }
    QCPColorScale *colorScale() const { return m_colorScale; }
    FreqWAVScaleDraw *freqScaleDraw() const { return m_freqScaleDraw.data(); }
    KvlTimeScaleDraw *timeScaleDraw() const { return m_timeScaleDraw.get(); }
    double timeSpan() const { return m_timeSpan; }

    // CKvlComPlot
    void setDeviceScale(KvlDataScale scale) override;
    void resetPlotData() override;
    void timeScaleChanged(double seconds) override;

    // IStreamHandler and the operations added after the base's
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> header,
                              HylDeviceId devId) override;
    void handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId devId) override;
    // The spectrogram draws spectra only; notices, losses and status have no place on it.
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    void handleStreamDataLost(HylDeviceId) override {}
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload>, HylDeviceId) override {}
    void resetData() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void cursorReadout(QString readoutText);
    void signalResize(int canvasWidth);
    void signalSpectrMinMaxChng(double min, double max, HylDeviceId devId);
    void scrollFFTDataReady(std::shared_ptr<HylStreamDataPayload> spPayload, HylDeviceId devId);

public slots:
    void handleTimeScaleChanged(double lengthSeconds, bool bStartJob);
    void handleZoom(const QRectF &rect) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void init();
    void addRecord(const HylStreamDataChunk &chunk, bool corrupted);
    // Empty records for the gap before a record with this key; none for a stamp that goes back.
    void fillGap(const HylEventKeyChunk &key, const HylDeviceId &devId, bool filtered);
    void updateRecsPerPixel();
    void redrawImage();
    void frameDraw() override { redrawImage(); }

    class KvlPlotSpectrogram *m_spectrogram = nullptr;
    KvlSpectrumRasterData *m_rasterData = nullptr;
    std::unique_ptr<KvlTimeScaleDraw> m_timeScaleDraw;
    QPointer<KvlTimeScaleWidget> m_timeScaleWidget;
    int m_freqAxis = 0;
    int m_timeAxis = 2;
    int m_colorBarAxis = 1;
    QSharedPointer<FreqWAVScaleDraw> m_freqScaleDraw;
    QCPColorScale *m_colorScale = nullptr;
    QCPLayer *m_imageLayer = nullptr;
    double m_timeDelta;
    unsigned int m_spanSeconds;
    int m_levelStep = 20;
    int m_levelRef = 48;
    bool m_logScaleV = false;
    double m_maxFreq;
    double m_numBins;
    bool m_autoScaleV = false;
    KvlDataScale m_dataScale;
    double m_maxLevel = 0.0;
    double m_minLevel = 0.0;
    double m_timeSpan = 60.0;
    int64_t m_lastKey = 0;
    bool m_adjacent = false;
    bool m_pause = false;
    bool m_noiseFiltered = false;
    std::vector<unsigned char> m_zeros;
};
