/*
 * Checks a frequency axis's tick positions, label texts and lower log limit, and the spline fitter
 * and graph drawn on such plots. Pure calculations are tested through tables of rows, while
 * drawing is tested by showing a plot, replotting it, rendering it to an image and counting or
 * locating pixels of a known colour. Tests that render need that order, because ticks and labels
 * are only worked out during a replot. No state is shared between the tests: each builds its own
 * plot, draw or fitter.
 */
#include <cmath>

#include <QtTest>

#include "PlotTestSupport.h"
#include "plots/CCommonFreqScaleDraw.h"
#include "plots/CKvlSplineFitter.h"
#include "plots/CKvlSplineGraph.h"
#include "plots/KvlPlotSupport.h"

using Ticks = QVector<double>;

// Qt Test finds the tests by the private slots: a slot ending in _data is not a test itself but
// fills the table for the slot of the same name, which then runs once per row. A renamed test
// therefore needs its _data slot renamed with it.
class TestFreqScaleDraw : public QObject
{
    Q_OBJECT
private slots:
    void majorTicks_data();
    void majorTicks();
    void formatFreqLabel_data();
    void formatFreqLabel();
    void labelsCarryUnitAtFirstTick();
    void applyLogFloor();
    void setScaleShowsTicksOnAxis();
    void endLabelsShiftInward();
    void setAxisColorPaintsAxis();
    void splineKinds_data();
    void splineKinds();
    void splineGraphDrawsCurveThroughPoints();
    void splineGraphOnColumnsLooksTheSame_data();
    void splineGraphOnColumnsLooksTheSame();
};

void TestFreqScaleDraw::majorTicks_data()
{
    QTest::addColumn<bool>("log");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("refMin");
    QTest::addColumn<double>("refMax");
    QTest::addColumn<Ticks>("expected");

    // Both lists hold 13 ticks: halving the shown range against the same reference halves the
    // step, so the number of intervals stays at 12.
    Ticks full, half;
    for (int i = 0; i <= 12; ++i) {
        full << i * 2000.0;
        half << i * 1000.0;
    }
    QTest::newRow("0..24000 step 2000") << false << 0.0 << 24000.0 << 0.0 << 24000.0 << full;
    QTest::newRow("zoomed to half: step 1000") << false << 0.0 << 12000.0 << 0.0 << 24000.0 << half;
    // A reference span of 5 gives a step of 5 / 10 = 0.5, hence 11 ticks with both ends included.
    QTest::newRow("small reference: tenth of range")
        << false << 0.0 << 5.0 << 0.0 << 5.0 << Ticks{0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5};
    // The reference span is 0 - 30 = -30 and its tenth -3, yet the ticks must still climb from 0
    // to 30 in steps of 3.
    QTest::newRow("reversed reference: step from the negative tenth")
        << false << 0.0 << 30.0 << 30.0 << 0.0 << Ticks{0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30};
    // In these three rows no usable step exists. One tick remains when the range is empty too;
    // otherwise just the two ends come back, in the order given, so 10..0 yields 10, 0.
    QTest::newRow("empty range and reference") << false << 0.0 << 0.0 << 0.0 << 0.0 << Ticks{0};
    QTest::newRow("empty reference") << false << 0.0 << 10.0 << 5.0 << 5.0 << Ticks{0, 10};
    QTest::newRow("reversed range") << false << 10.0 << 0.0 << 0.0 << 10.0 << Ticks{10, 0};
    // The log ticks are an uneven list rather than a computed step, with the range's own ends, 40
    // and 20000, as first and last tick.
    QTest::newRow("log 40..20000") << true << 40.0 << 20000.0 << 40.0 << 20000.0
                                   << Ticks{40,   200,  600,   1000,  2000,  3000,  4000, 5000,
                                            7000, 9000, 11000, 13000, 15000, 18000, 20000};
}

void TestFreqScaleDraw::majorTicks()
{
    QFETCH(bool, log);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, refMin);
    QFETCH(double, refMax);
    QFETCH(Ticks, expected);
    const Ticks ticks = CCommonFreqScaleDraw::computeMajorTicks(log, min, max, refMin, refMax);
    // QCOMPARE leaves the function when it fails, so the loop below can index expected with the
    // same i without running past its end.
    QCOMPARE(ticks.size(), expected.size());
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        QVERIFY2(std::isfinite(ticks[i]), qPrintable(QString::number(i)));
        QVERIFY2(std::abs(ticks[i] - expected[i]) < 1e-9, qPrintable(QString::number(ticks[i])));
    }
}

void TestFreqScaleDraw::formatFreqLabel_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("kilo");
    QTest::addColumn<QString>("text");
    QTest::newRow("1000") << 1000.0 << true << "1k";
    QTest::newRow("1500") << 1500.0 << true << "1.5k";
    QTest::newRow("12500") << 12500.0 << true << "12.5k";
    // The kilo form starts at 1000, so 999 stays as it is. Smaller values keep one decimal, with a
    // trailing zero dropped: 20.04 becomes 20, not 20.0.
    QTest::newRow("999") << 999.0 << true << "999";
    QTest::newRow("20.3") << 20.3 << true << "20.3";
    QTest::newRow("20.04") << 20.04 << true << "20";
    // Without kilo the value is rounded to a whole number and printed with six significant digits,
    // so a million switches to exponent form. The rounding of -0.3 must not leave a minus sign in
    // front of the zero.
    QTest::newRow("no kilo rounds") << 12500.4 << false << "12500";
    QTest::newRow("no kilo, a million") << 1234567.0 << false << "1.23457e+06";
    QTest::newRow("small negative is 0") << -0.3 << false << "0";
}

void TestFreqScaleDraw::formatFreqLabel()
{
    QFETCH(double, value);
    QFETCH(bool, kilo);
    QFETCH(QString, text);
    QCOMPARE(CCommonFreqScaleDraw::formatFreqLabel(value, kilo), text);
}

void TestFreqScaleDraw::labelsCarryUnitAtFirstTick()
{
    CCommonFreqScaleDraw draw;
    draw.setRefMin(0);
    draw.setRefMax(5000);
    draw.setScaleDiv(QCPRange(0, 5000), {0, 5000});
    QCOMPARE(draw.label(0), QStringLiteral("0, Hz"));
    // 400 is no tick, yet it carries the unit: the first tick is matched by nearness, not by
    // equality.
    QCOMPARE(draw.label(400), QStringLiteral("400, Hz"));
    QCOMPARE(draw.label(5000), QStringLiteral("5k"));

    draw.setUnit(QStringLiteral("dB"));
    // With an empty interval nearness has no width to work with, so 20 itself gets the unit and
    // 20.001 does not.
    draw.setScaleDiv(QCPRange(20, 20), {20});
    QCOMPARE(draw.label(20), QStringLiteral("20, dB"));
    QCOMPARE(draw.label(20.001), QStringLiteral("20"));

    // A reference range of 10 or less: three significant digits, never kilo.
    draw.setRefMax(10);
    draw.setScaleDiv(QCPRange(0, 10), {0, 5, 10});
    QCOMPARE(draw.label(1.23456), QStringLiteral("1.23"));
    QCOMPARE(draw.label(5), QStringLiteral("5"));
}

void TestFreqScaleDraw::applyLogFloor()
{
    auto plot = PlotTest::shownPlot(500, 300, true);
    // The expected floor depends on the pixel width, so the test first makes sure that the data
    // area fills all 500 pixels.
    QCOMPARE(plot->axisRect()->width(), 500);
    CCommonFreqScaleDraw horizontal(0.0, false, plot.get(), xBottom);
    double min = 10;
    horizontal.applyLogFloor(min, 20000);
    // The minimum rises from 10 to just above 20000 / 500 = 40, the maximum divided by the axis's
    // pixels.
    QVERIFY(std::abs(min - 40.0008) < 1e-9);

    // Within the floor, a minimum stays; below 1.0001 it never goes.
    min = 100;
    horizontal.applyLogFloor(min, 20000);
    QCOMPARE(min, 100.0);
    // Here the maximum divided by the pixels is only 2 / 500 = 0.004, so the fixed limit of 1.0001
    // decides. It keeps the logarithm of the minimum above zero.
    min = 0.5;
    horizontal.applyLogFloor(min, 2);
    QCOMPARE(min, 1.0001);

    // Before the first layout the axis has no pixels: the floor stays finite.
    QCustomPlot unlaid;
    CCommonFreqScaleDraw early(0.0, true, &unlaid, yLeft);
    min = 10;
    early.applyLogFloor(min, 20000);
    QVERIFY(std::isfinite(min));
    QCOMPARE(min, 10.0);
    min = 0;
    early.applyLogFloor(min, 0);
    QCOMPARE(min, 1.0001);

    // Without a plot nothing happens.
    CCommonFreqScaleDraw none;
    min = 0;
    none.applyLogFloor(min, 100);
    QCOMPARE(min, 0.0);
}

void TestFreqScaleDraw::setScaleShowsTicksOnAxis()
{
    auto plot = PlotTest::shownPlot(800, 300);
    auto draw = QSharedPointer<CCommonFreqScaleDraw>::create(0.0, false, plot.get(), xBottom);
    plot->xAxis->setTicker(draw);
    // The reference range goes in before setScale, which derives the ticks from it: 24000 gives a
    // step of 2000 and so 13 ticks.
    draw->setRefMin(0);
    draw->setRefMax(24000);
    QVERIFY(draw->setScale(false, 0, 24000, 100));
    // QCustomPlot refreshes an axis's tick and label vectors during a replot; read earlier, they
    // would still describe the previous scale.
    plot->replot();
    QCOMPARE(plot->xAxis->range(), QCPRange(0, 24000));
    QCOMPARE(plot->xAxis->tickVector().size(), 13);
    const QVector<QString> labels = plot->xAxis->tickVectorLabels();
    QCOMPARE(labels.first(), QStringLiteral("0, Hz"));
    QCOMPARE(labels[1], QStringLiteral("2k"));
    QCOMPARE(labels.last(), QStringLiteral("24k"));

    draw->takeRefRangeFromTicks();
    QCOMPARE(draw->refMax(), 24000.0);

    // A flat signal: an empty interval still gives a finite, non-empty axis.
    draw->setRefMin(0);
    draw->setRefMax(0);
    // QCPAxis::setRange ignores a range of zero size, so passing 0..0 straight on would leave the
    // old 0..24000 in place. The axis must get a widened range while the ticks stay at the single
    // value 0.
    QVERIFY(draw->setScale(false, 0, 0, 100));
    plot->replot();
    QVERIFY(plot->xAxis->range().size() > 0);
    QCOMPARE(plot->xAxis->tickVector(), QVector<double>{0.0});
    QCOMPARE(plot->xAxis->tickVectorLabels().first(), QStringLiteral("0, Hz"));

    // A range set by other means (a rescale) gets automatic ticks, labelled by the draw.
    plot->xAxis->setRange(0, 30);
    plot->replot();
    QVERIFY(plot->xAxis->tickVector().size() >= 2);
    for (double tick : plot->xAxis->tickVector())
        QVERIFY(tick >= 0 && tick <= 30);

    CCommonFreqScaleDraw detached;
    // Without a plot setScale reports false but still stores the limits, which is why scaleMax
    // reads 2 afterwards.
    QVERIFY(!detached.setScale(false, 1, 2, 100));
    QCOMPARE(detached.scaleMax(), 2.0);
    QVERIFY(!detached.buildMajorTicks(false));
}

// Leftmost and rightmost columns with dark text pixels in the band under the data area.
static QPair<int, int> labelExtent(QCustomPlot *plot, const QString &name)
{
    const QImage image = PlotTest::render(plot, name);
    const QRect area = plot->axisRect()->rect();
    // Start values outside the image on either side, so the first dark pixel replaces both. With
    // no dark pixel the result is the image width and -1.
    int left = image.width(), right = -1;
    // Starting 8 rows below the data area keeps the axis line along its edge out of the search.
    for (int y = area.bottom() + 8; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

void TestFreqScaleDraw::endLabelsShiftInward()
{
    QPair<int, int> extents[2];
    const double shifts[2] = {0.0, -5.0};
    for (int i = 0; i < 2; ++i) {
        auto plot = PlotTest::shownPlot(600, 200);
        // Automatic margins would override the ones set next and could differ between the two
        // plots. Fixed margins put both data areas at the same place, so the extents can be
        // compared directly.
        plot->axisRect()->setAutoMargins(QCP::msNone);
        plot->axisRect()->setMargins(QMargins(60, 10, 60, 40));
        // An axis title would lie in the searched band and could be taken for a tick label.
        plot->xAxis->setLabel(QString());
        auto draw = QSharedPointer<CCommonFreqScaleDraw>::create(shifts[i], false, plot.get(), xBottom);
        plot->xAxis->setTicker(draw);
        draw->setRefMax(24000);
        draw->setScale(false, 0, 24000, 100);
        plot->replot();
        if (i == 1) {
            // The axis itself draws the inner labels only; the end labels are ours.
            QVERIFY(plot->xAxis->tickVectorLabels().first().isEmpty());
            QVERIFY(plot->xAxis->tickVectorLabels().last().isEmpty());
        }
        extents[i] = labelExtent(plot.get(), i == 0 ? "scaledraw-shift-0" : "scaledraw-shift-minus5");
    }
    // A shift of -5 moves the left label 5 pixels to the right and the right label 5 to the left,
    // hence the swapped operands in the second check. One pixel is allowed for rounding.
    QVERIFY(std::abs(extents[1].first - extents[0].first - 5) <= 1);
    QVERIFY(std::abs(extents[0].second - extents[1].second - 5) <= 1);
}

void TestFreqScaleDraw::setAxisColorPaintsAxis()
{
    auto plot = PlotTest::shownPlot(400, 300);
    plot->setBackground(Qt::black);
    plot->axisRect()->setBackground(Qt::black);
    const QColor amber(255, 196, 0);
    setAxisColor(plot.get(), amber, yLeft);
    // A null plot and an axis number that names no axis must both be ignored; the count below the
    // data area further down also shows that the bottom axis was not coloured.
    setAxisColor(nullptr, amber, yLeft);
    setAxisColor(plot.get(), amber, 7);
    plot->replot();
    QCOMPARE(plot->yAxis->tickLabelColor(), amber);
    QCOMPARE(plot->yAxis->basePen().color(), amber);
    const QImage image = PlotTest::render(plot.get(), "scaledraw-axis-colour");
    const QRect area = plot->axisRect()->rect();
    // The strip left of the data area holds the left axis's labels, the one below it those of the
    // bottom axis. On black, amber can only come from a coloured axis.
    QVERIFY(PlotTest::countColour(image, QRect(0, area.top(), area.left(), area.height()), amber, 40) > 20);
    QCOMPARE(PlotTest::countColour(image, QRect(area.left(), area.bottom() + 1, area.width(), 40), amber, 40),
             0);
}

void TestFreqScaleDraw::splineKinds_data()
{
    QTest::addColumn<int>("kind");
    for (int kind = 0; kind <= 6; ++kind)
        QTest::newRow(qPrintable(QStringLiteral("kind %1").arg(kind))) << kind;
}

// Every kind: straight data stays straight; the interpolating kinds pass through every point; the
// monotone kinds (PChip, pleasing) never overshoot monotone data; the basis kind stays in the hull.
void TestFreqScaleDraw::splineKinds()
{
    QFETCH(int, kind);
    const CKvlSplineFitter fitter(kind);

    // All four points lie on y = 1 + x / 5, at uneven distances of 10, 15 and 5, so the fitter has
    // to take the spacing into account to stay straight.
    const QPolygonF line{{0, 1}, {10, 3}, {25, 6}, {30, 7}};
    for (const QPointF &p : fitter.fitCurve(line))
        QVERIFY2(std::abs(p.y() - (1 + p.x() / 5)) < 1e-9, qPrintable(QString::number(p.x())));

    // Flat stretches next to steep jumps of 50 and 48 are where a smooth curve tends to swing past
    // its points.
    const QPolygonF steps{{0, 0}, {10, 0}, {20, 50}, {30, 52}, {40, 100}, {45, 100}};
    const QPolygonF curve = fitter.fitCurve(steps);
    QCOMPARE(curve.first(), steps.first());
    QCOMPARE(curve.last(), steps.last());
    if (kind != 6) {
        // The point must be a vertex of the returned polygon; a curve that merely passes between
        // two vertices there does not count.
        for (const QPointF &p : steps)
            QVERIFY2(curve.contains(p), qPrintable(QString::number(p.x())));
    } else {
        for (const QPointF &p : curve)
            QVERIFY(p.y() >= -1e-9 && p.y() <= 100 + 1e-9 && p.x() >= 0 && p.x() <= 45);
    }
    if (kind == 0 || kind == 5) {
        // The steps never fall, so any overshoot would have to come back down and show as a drop
        // between neighbouring vertices.
        for (qsizetype i = 1; i < curve.size(); ++i)
            QVERIFY2(curve[i].y() >= curve[i - 1].y() - 1e-9, qPrintable(QString::number(curve[i].x())));
    }
    // Points that share an x are joined straight, without a NaN.
    const QPolygonF shared{{0, 0}, {5, 2}, {5, 4}, {10, 4}};
    for (const QPointF &p : fitter.fitCurve(shared))
        QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
    QVERIFY(fitter.fitCurvePath({}).isEmpty());
}

void TestFreqScaleDraw::splineGraphDrawsCurveThroughPoints()
{
    auto plot = PlotTest::shownPlot(400, 300, true);
    auto *graph = new CKvlSplineGraph(plot->xAxis, plot->yAxis);
    graph->setCurveFitter(CKvlSplineFitter(5));
    graph->setPen(QPen(Qt::red, 2));
    graph->setData({0, 1, 2, 3}, {0, 1, 0, 1}, true);
    plot->xAxis->setRange(0, 3);
    plot->yAxis->setRange(-0.5, 1.5);
    plot->replot();
    const QImage image = PlotTest::render(plot.get(), "spline-graph");

    // Reads the curve's value from the picture: the middle of the first and last red row in a
    // column is the centre of the pen stroke, turned back into an axis value. A column without red
    // gives NaN, and since comparisons with NaN are false, the check then fails instead of passing
    // unnoticed.
    auto valueAtColumn = [&](double x) {
        const QList<int> rows
            = PlotTest::rowsWithColour(image, int(plot->xAxis->coordToPixel(x)), Qt::red, 60);
        if (rows.isEmpty())
            return qQNaN();
        return plot->yAxis->pixelToCoord((rows.first() + rows.last()) / 2.0);
    };
    // Through the points...
    QVERIFY(std::abs(valueAtColumn(1.0) - 1.0) < 0.03);
    QVERIFY(std::abs(valueAtColumn(2.0) - 0.0) < 0.03);
    // ...and curved between them: the Hermite segment from (0, 0) with slope 1 to the flat peak at
    // (1, 1) is at 0.625 half-way, where a straight line would be at 0.5.
    QVERIFY2(std::abs(valueAtColumn(0.5) - 0.625) < 0.03, qPrintable(QString::number(valueAtColumn(0.5))));
}

void TestFreqScaleDraw::splineGraphOnColumnsLooksTheSame_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("gap");
    QTest::newRow("4 points a pixel") << 1600 << false;
    QTest::newRow("16 points a pixel, a NaN break") << 6400 << true;
    QTest::newRow("1.3 points a pixel") << 520 << false;
}

void TestFreqScaleDraw::splineGraphOnColumnsLooksTheSame()
{
    QFETCH(int, points);
    QFETCH(bool, gap);
    // A noisy spectrum with a peak, denser than the 400 pixels, drawn by the fitter on every point and on
    // the columns' points: the same rows are covered in every column, within the antialiased edge.
    QVector<double> x(points), y(points);
    // The noise is computed, not random, so both pictures get identical data. The remainder minus
    // 11 lies in -11..11, and with the sine's 20 and the peak's 30 the values stay between 19 and
    // 111, inside the 0..120 axis.
    for (int i = 0; i < points; ++i) {
        x[i] = i;
        y[i] = 50 + 20 * std::sin(i * 0.013) + ((i * 7919) % 23) - 11
               + (std::abs(i - points / 3) < 8 ? 30 : 0);
        // Both bounds are exclusive, so 39 points become NaN: 3201 to 3239 of 6400.
        if (gap && i > points / 2 && i < points / 2 + 40)
            y[i] = qQNaN();
    }
    QImage images[2];
    qsizetype fitted[2] = {0, 0};
    // Each pass builds a fresh plot with the same pen, data and ranges, so the column reduction is
    // the only difference between the two pictures.
    for (int reduced = 0; reduced < 2; ++reduced) {
        auto plot = PlotTest::shownPlot(400, 300, true);
        auto *graph = new CKvlSplineGraph(plot->xAxis, plot->yAxis);
        graph->setCurveFitter(CKvlSplineFitter(5));
        graph->setPen(QPen(Qt::red, 2));
        graph->setAntialiased(true);
        graph->setColumnReduction(reduced == 1);
        graph->setData(x, y, true);
        plot->xAxis->setRange(0, points - 1);
        plot->yAxis->setRange(0, 120);
        plot->replot();
        images[reduced]
            = PlotTest::render(plot.get(), QStringLiteral("spline-columns-%1-%2").arg(points).arg(reduced));
        fitted[reduced] = graph->fittedPoints();
    }
    // Without reduction every point except the NaN ones is fitted: 6400 - 39 = 6361.
    QCOMPARE(fitted[0], qsizetype(gap ? points - 39 : points));
    // At most four points per column, with one column to spare: 1604. In the 6400-point row this
    // is about a quarter of the full count.
    QVERIFY2(fitted[1] <= 4 * 401, qPrintable(QString::number(fitted[1])));
    // Per column: the rows the curve covers (first and last), in both pictures.
    QList<QPair<int, int>> extent[2];
    int ink = 0, differing = 0;
    for (int column = 0; column < 400; ++column) {
        for (int k = 0; k < 2; ++k) {
            const QList<int> rows = PlotTest::rowsWithColour(images[k], column, Qt::red, 90);
            extent[k].append(rows.isEmpty() ? qMakePair(-1, -1) : qMakePair(rows.first(), rows.last()));
        }
        for (int row = 0; row < 300; ++row) {
            const bool inked = PlotTest::near(images[0].pixel(column, row), Qt::red, 90);
            ink += inked ? 1 : 0;
            // Counts pixels red in exactly one of the two pictures, whichever it is, so lost and
            // added ink both raise the figure.
            differing += inked != PlotTest::near(images[1].pixel(column, row), Qt::red, 90) ? 1 : 0;
        }
    }
    // Per column, how far the covered rows' ends lie apart: the 2-pixel pen stroked around the points
    // next to a column reaches into it, and the curve through every point has more of them there.
    int worst = 0;
    for (int column = 0; column < 400; ++column) {
        const auto full = extent[0][column], onColumns = extent[1][column];
        // Stands before the skip below, so even at the ends and the break a column must be empty
        // in both pictures or in neither. Empty columns hold -1 twice and so count as 0 apart.
        QCOMPARE(onColumns.first < 0, full.first < 0);
        const int apart
            = std::max(std::abs(full.first - onColumns.first), std::abs(full.second - onColumns.second));
        // (The pen's ends at a break of the curve spill into the next column in their own way.)
        const bool runEnd = column < 3 || column > 396 || (gap && column > 197 && column < 205);
        if (runEnd)
            continue;
        worst = std::max(worst, apart);
    }
    const QString figures
        = QStringLiteral("worst %1 px, %2 of %3 pixels differ").arg(worst).arg(differing).arg(ink);
    QVERIFY2(worst <= 6, qPrintable(figures));
    // Few pixels differ at all (measured: 2.5 % of the curve's at 16 points a pixel).
    QVERIFY2(differing * 20 < ink, qPrintable(figures));
}

// The plots are widgets and need the application object that this macro creates. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestFreqScaleDraw)
#include "tst_freqscaledraw.moc"
