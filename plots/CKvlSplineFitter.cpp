#include "plots/CKvlSplineFitter.h"

#include <cmath>

namespace {

enum Kind {
    PChip = 0,
    Akima = 1,
    NaturalCubic = 2,
    Cardinal = 3,
    ParabolicBlending = 4,
    Pleasing = 5,
    Basis = 6
};

// Secant slopes of the n - 1 intervals; an interval of zero width has slope 0.
QVector<double> secants(const QPolygonF &p)
{
    QVector<double> m(std::max<qsizetype>(0, p.size() - 1));
    for (qsizetype i = 0; i + 1 < p.size(); ++i) {
        const double h = p[i + 1].x() - p[i].x();
        m[i] = h != 0.0 ? (p[i + 1].y() - p[i].y()) / h : 0.0;
    }
    return m;
}

double width(const QPolygonF &p, qsizetype i)
{
    return std::abs(p[i + 1].x() - p[i].x());
}

bool sameSign(double a, double b)
{
    return (a > 0 && b > 0) || (a < 0 && b < 0);
}

// Three-point end tangent that keeps the shape: zero when it points against the end interval, and at
// most three times that interval's slope when the slope changes sign next to it.
double shapePreservingEnd(double h0, double h1, double m0, double m1)
{
    if (h0 + h1 <= 0.0)
        return m0;
    double d = ((2 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
    if (!sameSign(d, m0))
        d = 0.0;
    else if (!sameSign(m0, m1) && std::abs(d) > std::abs(3 * m0))
        d = 3 * m0;
    return d;
}

QVector<double> pchipTangents(const QPolygonF &p, const QVector<double> &m)
{
    const qsizetype n = p.size();
    QVector<double> d(n, 0.0);
    for (qsizetype i = 1; i + 1 < n; ++i) {
        if (!sameSign(m[i - 1], m[i]))
            continue;
        const double h0 = width(p, i - 1), h1 = width(p, i);
        const double w1 = 2 * h1 + h0, w2 = h1 + 2 * h0;
        d[i] = (w1 + w2) / (w1 / m[i - 1] + w2 / m[i]);
    }
    if (n == 2) {
        d[0] = d[1] = m[0];
    } else {
        d[0] = shapePreservingEnd(width(p, 0), width(p, 1), m[0], m[1]);
        d[n - 1] = shapePreservingEnd(width(p, n - 2), width(p, n - 3), m[n - 2], m[n - 3]);
    }
    return d;
}

QVector<double> akimaTangents(const QPolygonF &p, const QVector<double> &m)
{
    const qsizetype n = p.size();
    if (n == 2)
        return {m[0], m[0]};
    // Slopes extended by two on each side by linear extrapolation of the slope sequence.
    QVector<double> s(n + 3);
    for (qsizetype i = 0; i < n - 1; ++i)
        s[i + 2] = m[i];
    s[1] = 2 * s[2] - s[3];
    s[0] = 2 * s[1] - s[2];
    s[n + 1] = 2 * s[n] - s[n - 1];
    s[n + 2] = 2 * s[n + 1] - s[n];
    QVector<double> d(n);
    for (qsizetype i = 0; i < n; ++i) {
        const double a = std::abs(s[i + 3] - s[i + 2]), b = std::abs(s[i + 1] - s[i]);
        d[i] = a + b > 0.0 ? (a * s[i + 1] + b * s[i + 2]) / (a + b) : 0.5 * (s[i + 1] + s[i + 2]);
    }
    return d;
}

QVector<double> naturalTangents(const QPolygonF &p, const QVector<double> &m)
{
    // Tridiagonal system in the tangents: 2 d0 + d1 = 3 m0; h_i d_{i-1} + 2 (h_{i-1} + h_i) d_i + h_{i-1}
    // d_{i+1} = 3 (h_i m_{i-1} + h_{i-1} m_i); d_{n-2} + 2 d_{n-1} = 3 m_{n-2}. Solved by elimination.
    const qsizetype n = p.size();
    QVector<double> a(n), b(n), c(n), r(n);
    b[0] = 2;
    c[0] = 1;
    r[0] = 3 * m[0];
    for (qsizetype i = 1; i + 1 < n; ++i) {
        const double h0 = width(p, i - 1), h1 = width(p, i);
        a[i] = h1;
        b[i] = 2 * (h0 + h1);
        c[i] = h0;
        r[i] = 3 * (h1 * m[i - 1] + h0 * m[i]);
    }
    a[n - 1] = 1;
    b[n - 1] = 2;
    r[n - 1] = 3 * m[n - 2];
    for (qsizetype i = 1; i < n; ++i) {
        if (b[i - 1] == 0.0)
            return QVector<double>(n, 0.0);
        const double f = a[i] / b[i - 1];
        b[i] -= f * c[i - 1];
        r[i] -= f * r[i - 1];
    }
    QVector<double> d(n);
    d[n - 1] = b[n - 1] != 0.0 ? r[n - 1] / b[n - 1] : 0.0;
    for (qsizetype i = n - 2; i >= 0; --i)
        d[i] = b[i] != 0.0 ? (r[i] - c[i] * d[i + 1]) / b[i] : 0.0;
    return d;
}

QVector<double> cardinalTangents(const QPolygonF &p, const QVector<double> &m)
{
    const qsizetype n = p.size();
    QVector<double> d(n);
    d[0] = m[0];
    d[n - 1] = m[n - 2];
    for (qsizetype i = 1; i + 1 < n; ++i) {
        const double h = p[i + 1].x() - p[i - 1].x();
        d[i] = h != 0.0 ? (p[i + 1].y() - p[i - 1].y()) / h : 0.0;
    }
    return d;
}

QVector<double> parabolicTangents(const QPolygonF &p, const QVector<double> &m)
{
    const qsizetype n = p.size();
    if (n == 2)
        return {m[0], m[0]};
    QVector<double> d(n);
    for (qsizetype i = 1; i + 1 < n; ++i) {
        const double h0 = width(p, i - 1), h1 = width(p, i);
        d[i] = h0 + h1 > 0.0 ? (h1 * m[i - 1] + h0 * m[i]) / (h0 + h1) : 0.0;
    }
    // At the ends, the slope of the parabola through the first (last) three points.
    const double h0 = width(p, 0), h1 = width(p, 1);
    d[0] = h0 + h1 > 0.0 ? ((2 * h0 + h1) * m[0] - h0 * m[1]) / (h0 + h1) : m[0];
    const double g0 = width(p, n - 2), g1 = width(p, n - 3);
    d[n - 1] = g0 + g1 > 0.0 ? ((2 * g0 + g1) * m[n - 2] - g0 * m[n - 3]) / (g0 + g1) : m[n - 2];
    return d;
}

QVector<double> pleasingTangents(const QPolygonF &p, const QVector<double> &m)
{
    QVector<double> d = cardinalTangents(p, m);
    const qsizetype n = p.size();
    for (qsizetype i = 0; i < n; ++i) {
        const double left = i > 0 ? m[i - 1] : m[i];
        const double right = i + 1 < n ? m[i] : m[i - 1];
        if (!sameSign(left, right)) {
            d[i] = 0.0;
            continue;
        }
        // Within three times the smaller neighbouring slope no Hermite segment leaves its end values.
        const double limit = 3 * std::min(std::abs(left), std::abs(right));
        if (std::abs(d[i]) > limit)
            d[i] = std::copysign(limit, d[i]);
    }
    return d;
}

void appendBasis(QPainterPath &path, const QPolygonF &points)
{
    // Clamped uniform cubic B-spline: the end points are tripled so that the curve starts and ends on
    // them; every segment, converted to Bezier form, has its control points inside the hull.
    QPolygonF c;
    c << points.first() << points.first() << points;
    c << points.last() << points.last();
    path.moveTo(points.first());
    for (qsizetype i = 0; i + 3 < c.size(); ++i) {
        const QPointF &b = c[i + 1], &cc = c[i + 2], &d = c[i + 3];
        path.cubicTo((2 * b + cc) / 3, (b + 2 * cc) / 3, (b + 4 * cc + d) / 6);
    }
}

} // namespace

CKvlSplineFitter::CKvlSplineFitter(int kind)
    : m_kind(kind)
{}

QVector<double> CKvlSplineFitter::tangents(const QPolygonF &points) const
{
    if (points.size() < 2)
        return QVector<double>(points.size(), 0.0);
    const QVector<double> m = secants(points);
    switch (m_kind) {
    case PChip:
        return pchipTangents(points, m);
    case Akima:
        return akimaTangents(points, m);
    case NaturalCubic:
        return naturalTangents(points, m);
    case Cardinal:
        return cardinalTangents(points, m);
    case ParabolicBlending:
        return parabolicTangents(points, m);
    case Pleasing:
        return pleasingTangents(points, m);
    default:
        return {};
    }
}

QPainterPath CKvlSplineFitter::fitCurvePath(const QPolygonF &points) const
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    if (points.size() > 2 && m_kind == Basis) {
        appendBasis(path, points);
        return path;
    }
    path.moveTo(points.first());
    const QVector<double> d = tangents(points);
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const QPointF &p0 = points[i], &p1 = points[i + 1];
        const double third = (p1.x() - p0.x()) / 3.0;
        if (d.isEmpty() || third == 0.0 || !std::isfinite(d[i]) || !std::isfinite(d[i + 1])) {
            path.lineTo(p1);
            continue;
        }
        path.cubicTo(QPointF(p0.x() + third, p0.y() + d[i] * third),
                     QPointF(p1.x() - third, p1.y() - d[i + 1] * third), p1);
    }
    return path;
}

QPolygonF CKvlSplineFitter::fitCurve(const QPolygonF &points) const
{
    const QPainterPath path = fitCurvePath(points);
    QPolygonF polygon;
    // Qt flattens Bezier segments to about half a unit of its coordinates.
    for (const QPolygonF &part : path.toSubpathPolygons())
        polygon += part;
    return polygon;
}

void CKvlSplineFitter::sampleCurve(const QPolygonF &points, double step, QPolygonF &out) const
{
    out.clear();
    if (points.size() < 2) {
        out = points;
        return;
    }
    if (m_kind == Basis || !(step > 0.0)) {
        out = fitCurve(points);
        return;
    }
    const QVector<double> d = tangents(points);
    out.reserve(points.size() * 2);
    out.append(points.first());
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const QPointF &p0 = points[i], &p1 = points[i + 1];
        const double h = p1.x() - p0.x();
        if (d.isEmpty() || !(h > 0.0) || !std::isfinite(d[i]) || !std::isfinite(d[i + 1])) {
            out.append(p1);
            continue;
        }
        // The segment's cubic Bezier has its control points at the thirds of x: y is the Hermite cubic
        // of t = (x - x0) / h.
        const double m0 = d[i] * h, m1 = d[i + 1] * h;
        for (double x = (std::floor(p0.x() / step - 0.5) + 1.5) * step; x < p1.x(); x += step) {
            const double t = (x - p0.x()) / h, t2 = t * t, t3 = t2 * t;
            const double y = (2 * t3 - 3 * t2 + 1) * p0.y() + (t3 - 2 * t2 + t) * m0
                             + (-2 * t3 + 3 * t2) * p1.y() + (t3 - t2) * m1;
            out.append(QPointF(x, y));
        }
        out.append(p1);
    }
}
