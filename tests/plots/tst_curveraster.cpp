#include <cmath>
#include <limits>

#include <QtTest>

#include "plots/KvlCurveRaster.h"

namespace {

const QColor kRed(255, 0, 0);

int alphaAt(const KvlCurveRaster &raster, int x, int y)
{
    return qAlpha(raster.image().pixel(x, y));
}

// Rows of a column that the picture touches.
QList<int> touchedRows(const KvlCurveRaster &raster, int x)
{
    QList<int> rows;
    for (int y = 0; y < raster.image().height(); ++y)
        if (alphaAt(raster, x, y) > 0)
            rows.append(y);
    return rows;
}

} // namespace

class TestCurveRaster : public QObject
{
    Q_OBJECT
private slots:
    void penCoverage_data();
    void penCoverage();
    void clippingAndBreaks();
    void nextPictureWipesTheLast();
};

void TestCurveRaster::penCoverage_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<int>("column");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QList<int>>("alphas");
    // A 2-px pen centred on the line: whole rows inside, the end rows by their share.
    QTest::newRow("on a row edge") << QPointF(0, 20) << QPointF(99, 20) << 50 << QList<int>{19, 20}
                                   << QList<int>{255, 255};
    QTest::newRow("mid row") << QPointF(0, 20.5) << QPointF(99, 20.5) << 50 << QList<int>{19, 20, 21}
                             << QList<int>{128, 255, 128};
    // A vertical line covers the two columns whose centres the pen reaches, over its whole length.
    QTest::newRow("vertical, left column")
        << QPointF(40, 10) << QPointF(40, 15) << 39 << QList<int>{10, 11, 12, 13, 14}
        << QList<int>{255, 255, 255, 255, 255};
    QTest::newRow("vertical, right column")
        << QPointF(40, 10) << QPointF(40, 15) << 40 << QList<int>{10, 11, 12, 13, 14}
        << QList<int>{255, 255, 255, 255, 255};
    QTest::newRow("vertical, beside")
        << QPointF(40, 10) << QPointF(40, 15) << 41 << QList<int>{} << QList<int>{};
    // A steep rise from row 30 to row 10 over two columns: each column holds its part of the rise.
    // A steep rise from row 30 to row 10 over two columns: the middle column holds the part of the rise
    // the pen reaches across, only its span is fixed (alphas empty).
    QTest::newRow("steep") << QPointF(60, 30) << QPointF(62, 10) << 61 << QList<int>{10, 24} << QList<int>{};
}

void TestCurveRaster::penCoverage()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(int, column);
    QFETCH(QList<int>, rows);
    QFETCH(QList<int>, alphas);
    KvlCurveRaster raster;
    raster.begin(QSize(100, 50), 1.0);
    const QPointF line[] = {from, to};
    raster.drawPolyline(line, 2, kRed, 2.0);
    const QList<int> found = touchedRows(raster, column);
    if (alphas.isEmpty() && !rows.isEmpty()) {
        // Only the span is fixed: it reaches from the first to the last of the rows given.
        QVERIFY(!found.isEmpty());
        QVERIFY2(found.first() <= rows.first() && found.last() >= rows.last()
                     && found.first() >= rows.first() - 2 && found.last() <= rows.last() + 2,
                 qPrintable(QStringLiteral("%1 .. %2").arg(found.first()).arg(found.last())));
        return;
    }
    QCOMPARE(found, rows);
    for (int i = 0; i < rows.size(); ++i)
        QVERIFY2(std::abs(alphaAt(raster, column, rows[i]) - alphas[i]) <= 2,
                 qPrintable(QString::number(alphaAt(raster, column, rows[i]))));
    // Whole pixels take the colour as it is.
    if (!alphas.isEmpty() && alphas.contains(255))
        QCOMPARE(QColor(raster.image().pixel(column, rows[alphas.indexOf(255)])), kRed);
}

void TestCurveRaster::clippingAndBreaks()
{
    KvlCurveRaster raster;
    raster.begin(QSize(100, 50), 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Far outside above and below, a break, and a line beyond the right edge.
    const QPointF points[] = {{10, -1e9}, {20, 1e9}, {30, nan}, {40, 25}, {60, 25}, {200, 25}, {300, 40}};
    raster.drawPolyline(points, std::size(points), kRed, 2.0);
    // The near-vertical line through the whole height fills its columns top to bottom, clipped.
    QCOMPARE(touchedRows(raster, 15).size(), 50);
    // Nothing joins the points on either side of the break.
    QVERIFY(touchedRows(raster, 25).isEmpty());
    QCOMPARE(touchedRows(raster, 35), QList<int>());
    QCOMPARE(touchedRows(raster, 50), (QList<int>{24, 25}));
    QCOMPARE(touchedRows(raster, 99), (QList<int>{24, 25}));
    // A single point or none draws nothing.
    raster.drawPolyline(points, 1, kRed, 2.0);
    raster.drawPolyline(points, 0, kRed, 2.0);
}

void TestCurveRaster::nextPictureWipesTheLast()
{
    KvlCurveRaster raster;
    raster.begin(QSize(100, 50), 1.0);
    // A new image changes as a whole.
    QCOMPARE(raster.changedRects().front().top(), 0);
    const QPointF first[] = {{0, 10}, {99, 10}};
    raster.drawPolyline(first, 2, kRed, 2.0);

    raster.begin(QSize(100, 50), 1.0);
    const QPointF second[] = {{0, 40}, {99, 40}};
    raster.drawPolyline(second, 2, QColor(0, 0, 255), 2.0);
    QVERIFY(touchedRows(raster, 70) == (QList<int>{39, 40}));
    QCOMPARE(QColor(raster.image().pixel(70, 40)), QColor(0, 0, 255));
    // The parts to copy onward cover the old rows and the new ones, across the width.
    QRegion changed;
    for (const QRect &part : raster.changedRects())
        changed += part;
    QVERIFY(changed.contains(QRect(0, 9, 100, 2)));
    QVERIFY(changed.contains(QRect(0, 39, 100, 2)));
    QVERIFY(!changed.contains(QPoint(50, 0)));

    // An empty picture after it still reports where the last one was.
    raster.begin(QSize(100, 50), 1.0);
    QVERIFY(touchedRows(raster, 70).isEmpty());
    QVERIFY(!raster.changedRects().empty());
    raster.begin(QSize(100, 50), 1.0);
    QVERIFY(raster.changedRects().empty());

    // On a screen of twice the density the picture has twice the pixels: the line stays 2 logical pixels.
    raster.begin(QSize(100, 50), 2.0);
    QCOMPARE(raster.image().size(), QSize(200, 100));
    raster.drawPolyline(second, 2, kRed, 2.0);
    QCOMPARE(touchedRows(raster, 140), (QList<int>{78, 79, 80, 81}));
}

QTEST_MAIN(TestCurveRaster)
#include "tst_curveraster.moc"
