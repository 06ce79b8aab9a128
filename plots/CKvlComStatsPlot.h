#pragma once

#include <QPointer>
#include <QSharedPointer>
#include <QVector>

#include "plots/CKvlComPlot.h"

class QCPGraph;

// Base of the time plots of statistics (wave statistics, impulses). The x axis is the age of the
// records in seconds (record i, 0 the newest, at (i + 0.5) record intervals), hidden: a separate time
// axis under the plot labels it, with the newest time at the right end, so the data area runs from
// the span on the left to 0 on the right. Built as a level plot (power scale) the value axis is in dB
// and follows the plotted levels with a margin of whole level steps. Adds two dashed threshold lines,
// curve titles that show the current value and maximum and change colour near a threshold, the table
// of time positions, scrolling through the kept records, and signalResize (width - 60) to align the
// time axis. The stream slots and resetPlotData do nothing here. GUI thread only.
class KVLPLOTS_EXPORT CKvlComStatsPlot : public CKvlComPlot
{
    Q_OBJECT
public:
    // timeLength in seconds (also the record capacity of the subclasses; at least 1); timeInterval in
    // tenths of a second between records (10: one per second; 0 or less is taken as 10).
    CKvlComStatsPlot(unsigned int timeLength, int timeInterval, bool powerScale, bool showSELThresh,
                     QWidget *parent);
    ~CKvlComStatsPlot() override;

    void setUpPlot();
    // Rebuilds the time positions: one per record interval over the span, and never fewer than the
    // record capacity.
    void setTimeScale();
    // Level range and time span onto the axes and the zoom base.
    void setAxisScales();
    void setPowerScalePar(const QString &unit, double min, double max, bool log);
    // Record interval in tenths of a second; 0 or less is refused (false). Rebuilds the time positions.
    bool setRecordInterval(int timeInterval);

    void timeScaleChanged(double seconds) override;
    void setLevelStep_dB(double levelStep) override;
    void setLevelRef_dB(double levelRef) override;
    void setDeviceScale(KvlDataScale scale) override;
    void resetPlotData() override {}

    virtual void setSELThresh(int thresh);
    virtual void setPkThresh(int thresh);
    virtual int timeAxis() const { return m_timeAxis; }

    // Moves the window to position seconds of a total: offset = total - position (at least 0).
    void scroll(double position, double totalTime);

    // Titles "name: value (max: maximum)", the maximum part left out when it is 0; 'g', 6 numbers.
    void setCurveTitle(QCPAbstractPlottable *curve, const QString &name, double value, double max,
                       QColor colour);
    void setCurveTitle(QCPAbstractPlottable *curve, const QString &name, double value, double max,
                       QColor colour, QColor borderColour, bool framed);
    void setCurveTitle(QCPAbstractPlottable *curve, const QString &name, double value, double max,
                       QColor colour, QColor background, QColor borderColour, bool framed);
    // Cumulative SEL title coloured by the SEL threshold: blue on green more than 3 dB below it, black
    // on yellow within 3 dB, yellow on red at or above; framed yellow or red when the maximum is within
    // 3 dB or at or above.
    void cumSELTitle(QCPAbstractPlottable *curve, const QString &name, double value, double max);
    // Peak title coloured by its threshold: normal colour, white within 3 dB, alarm colour at or above;
    // framed rgb(255, 174, 0) or in the alarm colour by the maximum.
    void pkSPLTitle(QCPAbstractPlottable *curve, const QString &name, double value, double max, double thresh,
                    QColor colour, QColor alarmColour);
    static QString titleText(const QString &name, double value, double max);

    const QVector<double> &timePositions() const { return m_timePos; }
    unsigned int initTimeLength() const { return m_initTimeLength; }
    unsigned int timeLength() const { return m_timeLength; }
    int timeInterval() const { return m_timeInterval; }
    int levelStep() const { return m_levelStep; }
    double minLevel() const { return m_minLevel; }
    double maxLevel() const { return m_maxLevel; }
    int selThresh() const { return m_selThresh; }
    int pkThresh() const { return m_pkThresh; }
    QCPGraph *selThreshCurve() const { return m_selThreshCurve; }
    QCPGraph *pkThreshCurve() const { return m_pkThreshCurve; }
    CCommonFreqScaleDraw *scaleDraw() const { return m_scaleDraw.data(); }
    bool isScrolled() const { return m_scrolled; }
    double scrollPos() const { return m_scrollPos; }

signals:
    void signalResize(int canvasWidth);

public slots:
    // Statistics plots are fed records (addData), never stream payloads.
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId) override {}
    void handleStreamData(std::shared_ptr<HylStreamDataPayload>, HylDeviceId) override {}
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    void replot() override;
    // Keeps zooming inside the shown time range.
    void handleZoom(const QRectF &rect) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void createThreshCurve(QPointer<QCPGraph> &slot, const QString &title, const QColor &colour);
    void setTreshCurve(double level, QCPGraph *curve);
    // The value axis' current ticks become the grid's horizontal lines.
    void gridFromValueAxis();

    unsigned int m_initTimeLength;
    unsigned int m_timeLength;
    int m_timeInterval;
    int m_levelStep = 20;
    double m_maxLevel = 168.0;
    double m_minLevel = 48.0;
    QSharedPointer<CCommonFreqScaleDraw> m_scaleDraw;
    int m_valueAxis = 0;
    int m_timeAxis = 2;
    QVector<double> m_timePos;
    bool m_powerScale;
    QPointer<QCPGraph> m_selThreshCurve;
    int m_selThresh = 160;
    bool m_showSELThresh;
    QColor m_selThreshColor;
    QPointer<QCPGraph> m_pkThreshCurve;
    int m_pkThresh = 160;
    QColor m_pkThreshColor;
    double m_cumSEL = 0.0;
    double m_cumSELMax = 0.0;
};
