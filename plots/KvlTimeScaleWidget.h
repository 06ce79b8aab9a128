#pragma once

#include <memory>

#include <QPointer>
#include <QVector>
#include <QWidget>

#include "kvlplots_export.h"
#include "plots/KvlTimeScaleDraw.h"

class CKvlComPlot;

// Division of the time axis: the interval from lower (the span in seconds, at the left end) to upper
// (0, the newest time, at the right end) and its major ticks.
struct KVLPLOTS_EXPORT KvlTimeScaleDiv
{
    double lower = 0.0;
    double upper = 0.0;
    QVector<double> ticks;

    bool operator==(const KvlTimeScaleDiv &other) const = default;
};

// The horizontal time axis under a device's time plots, painted here: a backbone, major ticks and
// clock-time labels centred under them (KvlTimeScaleDraw), the span counted back from the newest time at
// the right end. The scale is exactly as long as the plot's data area minus deltX pixels (5) and starts
// after the larger of the border distance and the first label's half width, plus 5 pixels, plus margin
// and spacing. The mouse wheel zooms the span by wheelBase (0.5) per notch between 1 s and the maximum and
// reports the factor through zoomed and zoomedD. GUI thread only.
class KVLPLOTS_EXPORT KvlTimeScaleWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KvlTimeScaleWidget(QWidget *parent = nullptr, bool manyChannels = false);
    ~KvlTimeScaleWidget() override;

    KvlTimeScaleDraw *timeScaleDraw() const { return m_draw.get(); }
    // Replaces the draw that labels the axis; null is ignored. The new draw is held in the widget's time
    // zone (UTC or local) and given its span and scale length; the division stays the widget's. The old
    // draw is deleted and the axis laid out and painted again.
    void setScaleDraw(std::unique_ptr<KvlTimeScaleDraw> draw);
    void updateDateTime(const QDateTime &baseTime);
    // The same with the time's milliseconds since the epoch, for a caller that gives one time to many
    // axes (working them out for a local time takes a zone look-up).
    void updateDateTime(const QDateTime &baseTime, qint64 epochMs);
    void setUTCTime(bool utc);
    bool isUTCTime() const { return m_utc; }
    // Span in seconds (at least 1), divided in six equal parts.
    void setMaxSeconds(int seconds);
    int maxSeconds() const { return m_maxSeconds; }
    void setTimeScaleLength(int length);
    int timeScaleLength() const { return m_timeScaleLength; }
    // The plot whose data area sets the scale length (guarded).
    void setPlot(CKvlComPlot *plot) { m_plot = plot; }
    CKvlComPlot *plot() const { return m_plot; }
    int deltX() const { return m_deltX; }
    bool isManyChannl() const { return m_isManyChannl; }
    void setIsManyChannl(bool many) { m_isManyChannl = many; }
    // Stored without a new layout; the chart view aligns the axis with the plot through them.
    void setMinBorderDist(int start, int end);
    void getMinBorderDist(int &start, int &end) const;

    void setBorderDist(int start, int end);
    int startBorderDist() const { return m_borderDist[0]; }
    int endBorderDist() const { return m_borderDist[1]; }
    void setMargin(int margin);
    int margin() const { return m_margin; }
    void setSpacing(int spacing);
    int spacing() const { return m_spacing; }
    void setTitle(const QString &title);
    QString title() const { return m_title; }
    int titleHeightForWidth(int width) const;
    // Takes the division when it differs from the shown one: new layout and scaleDivChanged.
    void setScaleDiv(const KvlTimeScaleDiv &div);
    KvlTimeScaleDiv scaleDiv() const { return m_shownDiv; }
    // Half widths of the labels at both ends, raised to the minimum border distances.
    void getBorderDistHint(int &start, int &end) const;
    int dimForLength(int length, const QFont &font) const;
    QSize sizeHint() const override { return minimumSizeHint(); }
    QSize minimumSizeHint() const override;
    void layoutScale(bool updateGeometry = true);
    // Pixel column of an axis value.
    double transform(double value) const;
    // Where the scale starts, in widget pixels.
    int scaleStart() const { return m_scaleStart; }

signals:
    void scaleDivChanged();
    void zoomed(double factor);
    void zoomedD(double factor, KvlTimeScaleWidget *otw);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Backbone, tick and label height for the font.
    int extent(const QFont &font) const;
    int labelWidth(double value, const QFont &font) const;
    void applyDraw();

    KvlTimeScaleDiv m_scaleDiv;
    QPointer<CKvlComPlot> m_plot;
    bool m_isManyChannl;
    bool m_utc = false;
    int m_timeScaleLength = 0;
    int m_maxSeconds = 60;
    int m_deltX = 5;
    double m_wheelBase = 0.5;

    std::unique_ptr<KvlTimeScaleDraw> m_draw;
    KvlTimeScaleDiv m_shownDiv;
    int m_borderDist[2] = {0, 0};
    int m_minBorderDist[2] = {0, 0};
    int m_margin = 0;
    int m_spacing = 2;
    int m_titleOffset = 0;
    int m_scaleStart = 0;
    QString m_title;
};
