/*
 * Draws two variants of a QCustomPlot curve as separate whole-pixel segments by overriding draw.
 * In the first, coded values are split by decode into a level and a kind, setSegments stores the
 * points and a parallel list of kinds, and draw picks the pen of each segment from the kind of its
 * starting point. The second has no kinds and joins only neighbouring points at the same key
 * pixel, which gives a set of separate strokes.
 */
#include "plots/CImpCurve.h"

namespace {

QPen dottedPen(const QColor &colour)
{
    return QPen(QBrush(colour, Qt::SolidPattern), 1.0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
}

// Pixel position of a point, truncated towards zero as the segments are drawn on whole pixels.
QPoint pixelOf(const QCPAxis *keyAxis, const QCPAxis *valueAxis, double key, double value)
{
    const double x = keyAxis->coordToPixel(key);
    const double y = valueAxis->coordToPixel(value);
    // With a vertical key axis the key gives the y pixel, so the two are swapped.
    const double xs = keyAxis->orientation() == Qt::Horizontal ? x : y;
    const double ys = keyAxis->orientation() == Qt::Horizontal ? y : x;
    return QPoint(int(xs), int(ys));
}

} // namespace

CImpCurve::CImpCurve(QCPAxis *keyAxis, QCPAxis *valueAxis, const QString &title)
    : QCPCurve(keyAxis, valueAxis)
{
    setName(title);
}

// The code carries the kind in its size and sign: 1045 is Marked at 45, 45 is Impulse at 45, -30
// is Threshold at 30. Exactly 1000 is still an Impulse, and 0 a Threshold at level 0.
void CImpCurve::decode(double code, double &level, KvlImpSegment &kind)
{
    if (code > 1000.0) {
        level = code - 1000.0;
        kind = KvlImpSegment::Marked;
    } else if (code > 0.0) {
        level = code;
        kind = KvlImpSegment::Impulse;
    } else {
        level = -code;
        kind = KvlImpSegment::Threshold;
    }
}

// Each array must hold at least count elements; a negative count clears the curve.
void CImpCurve::setSegments(const double *keys, const double *levels, const KvlImpSegment *kinds, int count)
{
    count = std::max(0, count);
    QVector<double> t(count), k(count), v(count);
    m_kinds.resize(count);
    for (int i = 0; i < count; ++i) {
        // The index serves as the curve parameter, by which QCPCurve orders its points. Keys may
        // therefore run backwards or repeat, the data is already sorted, and m_kinds[i] stays with
        // point i.
        t[i] = i;
        k[i] = keys[i];
        v[i] = levels[i];
        m_kinds[i] = kinds[i];
    }
    setData(t, k, v, true);
}

void CImpCurve::setCodedData(const QVector<double> &keys, const QVector<double> &codes)
{
    // The shorter list decides; surplus entries of the longer one are dropped.
    const int count = int(std::min(keys.size(), codes.size()));
    QVector<double> levels(count);
    QVector<KvlImpSegment> kinds(count);
    for (int i = 0; i < count; ++i)
        decode(codes[i], levels[i], kinds[i]);
    setSegments(keys.constData(), levels.constData(), kinds.constData(), count);
}

void CImpCurve::draw(QCPPainter *painter)
{
    QCPAxis *keyAxis = mKeyAxis.data();
    QCPAxis *valueAxis = mValueAxis.data();
    if (!keyAxis || !valueAxis)
        return;
    // The kinds live outside the data container, so the smaller size bounds the loop should the
    // two differ. N points give N - 1 segments, and the last point's kind is not used.
    const int count = int(std::min<qsizetype>(mDataContainer->size(), m_kinds.size()));
    auto it = mDataContainer->constBegin();
    applyDefaultAntialiasingHint(painter);
    for (int i = 0; i + 1 < count; ++i, ++it) {
        const auto next = it + 1;
        switch (m_kinds[i]) {
        case KvlImpSegment::Marked:
            // A plain colour gives a solid pen, which sets marked segments apart from the dotted
            // ones.
            painter->setPen(m_markColor);
            break;
        case KvlImpSegment::Impulse:
            painter->setPen(dottedPen(m_impColor));
            break;
        case KvlImpSegment::Threshold:
            painter->setPen(dottedPen(m_treshColor));
            break;
        }
        const QLine line(pixelOf(keyAxis, valueAxis, it->key, it->value),
                         pixelOf(keyAxis, valueAxis, next->key, next->value));
        painter->drawLines(&line, 1);
    }
}

CShortImpCurve::CShortImpCurve(QCPAxis *keyAxis, QCPAxis *valueAxis, const QString &title)
    : QCPCurve(keyAxis, valueAxis)
{
    setName(title);
}

void CShortImpCurve::draw(QCPPainter *painter)
{
    QCPAxis *keyAxis = mKeyAxis.data();
    QCPAxis *valueAxis = mValueAxis.data();
    // At least two points are needed for the loop to start with a valid pair.
    if (!keyAxis || !valueAxis || mDataContainer->size() < 2)
        return;
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    auto it = mDataContainer->constBegin();
    // Points (100, 0), (100, 50), (200, 0), (200, 30) give two strokes, at 100 and at 200; the
    // pair between them differs in key and is skipped.
    for (auto next = it + 1; next != mDataContainer->constEnd(); ++it, ++next) {
        // Only the pairs that share their x exactly: neighbouring pairs a fraction of a pixel apart stay
        // apart, so two markers never merge into a slanted line.
        if (keyAxis->coordToPixel(it->key) != keyAxis->coordToPixel(next->key))
            continue;
        const QPoint a = pixelOf(keyAxis, valueAxis, it->key, it->value);
        const QPoint b = pixelOf(keyAxis, valueAxis, next->key, next->value);
        const QLine line(a, b);
        painter->drawLines(&line, 1);
    }
}
