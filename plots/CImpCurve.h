#pragma once

#include <cstdint>

#include <QColor>
#include <QVector>

#include <qcustomplot.h>

#include "kvlplots_export.h"

// Kind of a segment of an impulse outline; it picks the segment's pen.
enum class KvlImpSegment : uint8_t {
    Threshold = 0, // threshold colour, dotted
    Impulse = 1,   // impulse colour, dotted
    Marked = 2,    // marked colour rgb(255, 0, 119), solid: the 90 % energy window
};

// Impulse outline drawn segment by segment: each segment takes its pen from the kind of its first point,
// so one curve shows the threshold line, the impulse boxes and their 90 % windows in three colours.
// Points are given either with their kinds (setSegments) or as coded levels (setCodedData): a code above
// 1000 is a marked segment at code - 1000, a code in (0, 1000] an impulse segment at the code, a code of
// 0 or below a threshold segment at -code. The curve holds the true levels, so axis ranges and the legend
// see real values. Everything else is plain QCPCurve; GUI thread only.
class KVLPLOTS_EXPORT CImpCurve : public QCPCurve
{
    Q_OBJECT
public:
    CImpCurve(QCPAxis *keyAxis, QCPAxis *valueAxis, const QString &title);

    void setTreshColor(const QColor &colour) { m_treshColor = colour; }
    void setImpColor(const QColor &colour) { m_impColor = colour; }
    QColor treshColor() const { return m_treshColor; }
    QColor impColor() const { return m_impColor; }
    QColor markColor() const { return m_markColor; }

    // Points with their segment kinds; the shorter of the lists decides the count.
    void setSegments(const double *keys, const double *levels, const KvlImpSegment *kinds, int count);
    void setCodedData(const QVector<double> &keys, const QVector<double> &codes);
    static void decode(double code, double &level, KvlImpSegment &kind);
    const QVector<KvlImpSegment> &kinds() const { return m_kinds; }

protected:
    void draw(QCPPainter *painter) override;

private:
    QColor m_treshColor = Qt::yellow;
    QColor m_impColor = Qt::magenta;
    QColor m_markColor = QColor(255, 0, 119);
    QVector<KvlImpSegment> m_kinds;
};

// Vertical markers: only the segments between consecutive points whose mapped x are exactly equal are
// drawn, with the curve's pen, so points given in pairs (x, base), (x, level) become a row of markers.
class KVLPLOTS_EXPORT CShortImpCurve : public QCPCurve
{
    Q_OBJECT
public:
    CShortImpCurve(QCPAxis *keyAxis, QCPAxis *valueAxis, const QString &title);

protected:
    void draw(QCPPainter *painter) override;

private:
    QColor m_color = QColor(255, 0, 119);
};
