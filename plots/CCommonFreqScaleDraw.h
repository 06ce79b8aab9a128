#pragma once

#include <memory>

#include <QPointer>
#include <QString>
#include <QVector>

#include <qcustomplot.h>

#include "kvlplots_export.h"

class KvlOverlayPainter;

// Ticker of every plot axis that shows frequencies or levels. It knows its plot and axis (ids of
// KvlPlotAxisId), applies the axis interval and scale type itself, builds its own major ticks (a fixed
// number of ticks that shrinks its step with the zoom), labels them with an optional kilo suffix, puts
// the unit after the label at the first tick, and can push the two end labels outward (or inward, with a
// negative shift) along the axis; those two labels are drawn by the ticker's own painter on the plot.
//
// The axis holds the ticker through a shared pointer (QCPAxis::setTicker). Its scale division - the
// interval and the major ticks last built - is what the axis shows; when the axis range is set by other
// means the ticker falls back to QCustomPlot's automatic ticks for that range, labelled by label().
// GUI thread only.
class KVLPLOTS_EXPORT CCommonFreqScaleDraw : public QCPAxisTicker
{
public:
    CCommonFreqScaleDraw();
    // labelShift in pixels; plot not owned; axis a KvlPlotAxisId.
    CCommonFreqScaleDraw(double labelShift, bool vertical, QCustomPlot *plot, int axis);
    ~CCommonFreqScaleDraw() override;

    // Store only; nothing is redrawn.
    void setScaleMin(double v) { m_scaleMin = v; }
    void setRefMin(double v) { m_refMin = v; }
    void setScaleMax(double v) { m_scaleMax = v; }
    void setRefMax(double v) { m_refMax = v; }
    void setKiloFormat(bool on) { m_kiloFormat = on; }
    void setAxis(int axis) { m_axis = axis; }
    void setUnit(const QString &unit) { m_unit = unit; }

    double scaleMin() const { return m_scaleMin; }
    double refMin() const { return m_refMin; }
    double scaleMax() const { return m_scaleMax; }
    double refMax() const { return m_refMax; }
    double labelShift() const { return m_labelShift; }
    bool isVertical() const { return m_vertical; }
    bool kiloFormat() const { return m_kiloFormat; }
    QCustomPlot *plot() const { return m_plot; }
    int axis() const { return m_axis; }
    QString unit() const { return m_unit; }

    // Applies min .. max (raised to the logarithmic floor when log) to the axis, with a logarithmic or
    // linear scale, and builds the major ticks. The step is accepted for symmetry with other axes and
    // not used: the ticks come from the reference range. False without a plot (the range is still kept).
    bool setScale(bool log, double min, double max, double step);
    // Replaces the scale division by scaleMin .. scaleMax with the draw's own major ticks; false without
    // a plot.
    bool buildMajorTicks(bool log);
    // Raises min to the lowest start of a logarithmic axis: never below 1.0001, a ten-thousandth of max,
    // or the value about five pixels (vertical) or one pixel (horizontal) from the start of the axis.
    // Before the plot is laid out (no pixels yet) the pixel rule is left out. Without a plot nothing.
    void applyLogFloor(double &min, double max) const;
    // Takes the first and last major tick of the current scale division as the reference range.
    void takeRefRangeFromTicks();

    // Label text of a frequency: without kilo the nearest integer; with kilo, values above 999.9 in
    // thousands with "k", one decimal where the value is not within 0.05 of an integer
    // (1000 "1k", 1500 "1.5k", 999 "999", 20.3 "20.3", 20.04 "20").
    static QString formatFreqLabel(double value, bool kilo);
    // Label of a tick; the label at (or within a tenth of a tick step of) the first major tick carries
    // ", " and the unit.
    virtual QString label(double value) const;

    // Major ticks of a division over scaleMin .. scaleMax whose step follows the reference range: the
    // reference span's tenth, rounded down to its leading digit (2400 -> 2000), scaled by the zoom. An
    // empty interval or reference range gives only the end ticks, never a NaN.
    static QVector<double> computeMajorTicks(bool log, double scaleMin, double scaleMax, double refMin,
                                             double refMax);

    // The current scale division: the interval the axis shows and its major ticks. setScaleDiv puts one
    // in place as it stands (it shows while the axis range is that interval).
    void setScaleDiv(const QCPRange &interval, const QVector<double> &majorTicks);
    QCPRange divisionInterval() const { return m_divInterval; }
    QVector<double> majorTicks() const { return m_divTicks; }

    // State of the end labels shared with their painter (opaque outside the ticker).
    struct EndLabels;

    void generate(const QCPRange &range, const QLocale &locale, QChar formatChar, int precision,
                  QVector<double> &ticks, QVector<double> *subTicks, QVector<QString> *tickLabels) override;

private:
    void ensureEndLabelPainter();

    double m_scaleMin = 0.0;
    double m_refMin = 0.0;
    double m_scaleMax = 0.0;
    double m_refMax = 0.0;
    double m_labelShift = 0.0;
    bool m_vertical = true;
    bool m_kiloFormat = true;
    QPointer<QCustomPlot> m_plot;
    int m_axis = 0;
    QString m_unit = QStringLiteral("Hz");

    QCPRange m_divInterval;
    QVector<double> m_divTicks;
    bool m_haveDivision = false;
    // Shared with the painter of the end labels, which may outlive the ticker (it belongs to the plot).
    std::shared_ptr<EndLabels> m_endLabels;
    QPointer<KvlOverlayPainter> m_endLabelPainter;
};
