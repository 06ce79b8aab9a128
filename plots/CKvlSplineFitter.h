#pragma once

#include <QPainterPath>
#include <QPolygonF>
#include <QVector>

#include "kvlplots_export.h"

// Curve fitter of the spectrum and wave-statistics plots: a piecewise cubic through (or, for the basis
// kind, along) the points, parametrised by x, as a path of cubic Bezier segments. Kinds:
//   0 PChip             monotone Hermite (Fritsch-Carlson tangents, shape-preserving ends)
//   1 Akima             Hermite with Akima's tangents (weighted by neighbouring slope changes)
//   2 natural cubic     C2 spline with zero curvature at both ends
//   3 Cardinal          Hermite with the chord through both neighbours as tangent (Catmull-Rom)
//   4 parabolic blend   Hermite with the slope of the parabola through each point and its neighbours
//   5 pleasing          Cardinal tangents, flat at local extremes and limited so that no segment
//                       overshoots its end points
//   6 basis             uniform cubic B-spline with the points as control points, clamped to the first
//                       and last point; it stays within the points' convex hull
// Kinds 0-5 pass through every point. Points that share an x are joined by a straight segment. Any
// other kind draws straight lines. Plain value class, any thread.
class KVLPLOTS_EXPORT CKvlSplineFitter
{
public:
    explicit CKvlSplineFitter(int kind = 5);

    int kind() const { return m_kind; }

    // Polygon of the fitted curve, flattened within about 0.5 units of the path.
    QPolygonF fitCurve(const QPolygonF &points) const;
    // The fitted curve: one move to the first point, then one cubic (or line) per interval.
    QPainterPath fitCurvePath(const QPolygonF &points) const;

    // Points on the fitted curve: the given points and, between two of them, one at every odd multiple of
    // half the step in x (a pixel column's centre for a step of 1 in pixels), so that straight lines
    // through them show the curve at that resolution. The Hermite kinds are evaluated exactly; the basis kind
    // is flattened.
    void sampleCurve(const QPolygonF &points, double step, QPolygonF &out) const;

    // Tangents dy/dx at every point for the Hermite kinds 0-5 (empty for other kinds), as used by
    // fitCurvePath.
    QVector<double> tangents(const QPolygonF &points) const;

private:
    int m_kind;
};
