/*
 * Checks the zoomer and the picker that work on a QCustomPlot: the stack of zoom rectangles, the
 * corrections applied to it, and the control by mouse and keys. Stack index 0 is the base, higher
 * indexes are deeper zooms, and the current index decides which rectangle the axes show. Some
 * tests call the stack methods directly, others send Qt events and read the stack, the axis ranges
 * or a rendered image afterwards. init() builds a new plot and zoomer before every test and
 * cleanup() destroys the plot, so no zoom state passes from one test to the next.
 */
#include <QtTest>

#include "PlotTestSupport.h"
#include "plots/CCommonFreqScaleDraw.h"
#include "plots/CCommonPlotZoomer.h"
#include "plots/KvlPlotSupport.h"

using CCommonPlot::Picker;
using CCommonPlot::Zoomer;
using Stack = QList<QRectF>;

class TestZoomer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void createStartsAtAxesRanges();
    void setZoomAndStackIgnoresTinyWidth();
    void setFirstStackKeepsLevelsAndIndex();
    void correctWidthRects();
    void checkWHWidensEveryNarrowRect();
    void correctCurRect();
    void handleZoomSetsKiloAndClampsRange();
    void correctionArrivesNested();
    void mousePatterns();
    void smallSelections();
    void keys();
    void rubberBandRepaintsOverlayOnly();
    void pickerCrossHair();

private:
    // Turns axis coordinates into a widget position. The conversion to int cuts off the fraction,
    // so a point can be off by nearly a pixel; tests that compare mouse positions allow two
    // pixels.
    QPoint pixel(double x, double y) const
    {
        return QPoint(int(plot->xAxis->coordToPixel(x)), int(plot->yAxis->coordToPixel(y)));
    }
    // Axis units per pixel for the present range. A zoom changes the result, so tests read it
    // before they zoom.
    double unitsPerPixelX() const { return plot->xAxis->pixelToCoord(1) - plot->xAxis->pixelToCoord(0); }
    // Pixel rows count downwards while the axis grows upwards; the swapped operands keep the
    // result positive.
    double unitsPerPixelY() const { return plot->yAxis->pixelToCoord(0) - plot->yAxis->pixelToCoord(1); }
    std::unique_ptr<QCustomPlot> plot;
    // A plain pointer to the current plot's zoomer. It must not be used after cleanup(), and
    // init() sets it again.
    Zoomer *zoomer = nullptr;
};

void TestZoomer::init()
{
    plot = PlotTest::shownPlot(600, 400);
    // The ranges have to be set before create(), because the zoomer takes its base rectangle from
    // them.
    plot->xAxis->setRange(0, 100);
    plot->yAxis->setRange(0, 10);
    plot->replot();
    zoomer = Zoomer::create(xBottom, yLeft, plot.get());
}

void TestZoomer::cleanup()
{
    plot.reset();
}

void TestZoomer::createStartsAtAxesRanges()
{
    QCOMPARE(zoomer->zoomStack(), Stack{QRectF(0, 0, 100, 10)});
    QCOMPARE(zoomer->zoomRectIndex(), 0);
    QVERIFY(zoomer->isEnabled());
    QCOMPARE(zoomer->rubberBandPen().color(), QColor(Qt::green));
    QCOMPARE(zoomer->trackerMode(), Zoomer::ActiveOnly);
    QVERIFY(!zoomer->isMBReleased());
}

void TestZoomer::setZoomAndStackIgnoresTinyWidth()
{
    QSignalSpy zoomed(zoomer, &Zoomer::zoomed);
    // A width of 0.0005 is refused outright: the stack stays and no signal is sent.
    zoomer->setZoomAndStack(0, 0, 0.0005, 1);
    QCOMPARE(zoomer->zoomStack(), Stack{QRectF(0, 0, 100, 10)});
    QCOMPARE(zoomed.count(), 0);

    zoomer->setZoomAndStack(10, 1, 50, 5);
    // An accepted rectangle replaces the whole stack instead of adding a level. It holds start and
    // size, so y = 1 with height 5 gives the axis range 1 to 6.
    QCOMPARE(zoomer->zoomStack(), Stack{QRectF(10, 1, 50, 5)});
    QCOMPARE(plot->xAxis->range(), QCPRange(10, 60));
    QCOMPARE(plot->yAxis->range(), QCPRange(1, 6));
    QCOMPARE(zoomed.count(), 1);
}

void TestZoomer::setFirstStackKeepsLevelsAndIndex()
{
    zoomer->zoom(QRectF(10, 0, 50, 10));
    zoomer->zoom(QRectF(20, 0, 10, 10));
    // Steps back to the middle of three levels, so that the test can tell a kept index from one
    // reset to either end.
    zoomer->zoom(-1);
    QSignalSpy zoomed(zoomer, &Zoomer::zoomed);
    zoomer->setFirstStack(0, 0, 200, 20);
    QCOMPARE(zoomer->zoomStack(),
             (Stack{QRectF(0, 0, 200, 20), QRectF(10, 0, 50, 10), QRectF(20, 0, 10, 10)}));
    QCOMPARE(zoomer->zoomRectIndex(), 1);
    // The signal carries the current rectangle, not the new base, so the shown ranges do not jump.
    QCOMPARE(zoomed.last().first().toRectF(), QRectF(10, 0, 50, 10));
    QCOMPARE(plot->xAxis->range(), QCPRange(10, 60));

    // With the base alone it sets a new stack.
    zoomer->setZoomAndStack(0, 0, 100, 10);
    zoomer->setFirstStack(5, 0, 10, 10);
    QCOMPARE(zoomer->zoomStack(), Stack{QRectF(5, 0, 10, 10)});
}

void TestZoomer::correctWidthRects()
{
    zoomer->zoom(QRectF(10, 0, 50, 10));
    zoomer->zoom(QRectF(20, 0, 10, 10));
    zoomer->zoom(-1);
    // Multiplies the widths and leaves the left edges alone: 100, 50 and 10 become 200, 100 and
    // 20.
    zoomer->correctWidthRects(2.0, false);
    QCOMPARE(zoomer->zoomStack(),
             (Stack{QRectF(0, 0, 200, 10), QRectF(10, 0, 100, 10), QRectF(20, 0, 20, 10)}));
    QCOMPARE(zoomer->zoomRectIndex(), 1);

    // With true the deeper levels are dropped as well: the base shrinks from 200 to 100 and
    // becomes the current rectangle again.
    zoomer->correctWidthRects(0.5, true);
    QCOMPARE(zoomer->zoomStack(), Stack{QRectF(0, 0, 100, 10)});
    QCOMPARE(zoomer->zoomRectIndex(), 0);
    QCOMPARE(plot->xAxis->range(), QCPRange(0, 100));
}

void TestZoomer::checkWHWidensEveryNarrowRect()
{
    zoomer->setZoomStack({QRectF(0, 0, 100, 10), QRectF(50, 0, 5, 10), QRectF(2, 0, 5, 10)}, 1);
    // A width of 20 is above the minimum of 10, so the call returns true. It does so although the
    // stack holds narrower rectangles, which stay as they are.
    QVERIFY(zoomer->checkWH(QRectF(0, 0, 20, 10), 10, 1));
    QCOMPARE(zoomer->zoomStack().size(), 3);

    // A width of 5 fails, and now the whole stack is corrected, not just the rectangle passed in.
    // The new width is slightly above the minimum, so a second check does not fail on rounding.
    QVERIFY(!zoomer->checkWH(QRectF(50, 0, 5, 10), 10, 0));
    const Stack stack = zoomer->zoomStack();
    QCOMPARE(stack[0], QRectF(0, 0, 100, 10));
    // The right edge stays where the left one remains above 0, else the left edge.
    QCOMPARE(stack[1], QRectF(55 - 10.001, 0, 10.001, 10));
    QCOMPARE(stack[2], QRectF(2, 0, 10.001, 10));
    QCOMPARE(zoomer->zoomRectIndex(), 1);
}

void TestZoomer::correctCurRect()
{
    zoomer->zoom(QRectF(-20, 0, 50, 10));
    // The rectangle is moved into the limits with its width kept: -20 to 30 becomes 0 to 50, and
    // 80 to 130 below becomes 50 to 100.
    zoomer->correctCurRectLeftRight(QRectF(-20, 0, 50, 10), 0, 100);
    QCOMPARE(zoomer->zoomRect(), QRectF(0, 0, 50, 10));
    QCOMPARE(zoomer->zoomRectIndex(), 1);
    zoomer->correctCurRectLeftRight(QRectF(80, 0, 50, 10), 0, 100);
    QCOMPARE(zoomer->zoomRect(), QRectF(50, 0, 50, 10));
    // Inside the limits nothing changes.
    QSignalSpy zoomed(zoomer, &Zoomer::zoomed);
    zoomer->correctCurRectLeftRight(QRectF(50, 0, 50, 10), 0, 100);
    QCOMPARE(zoomed.count(), 0);

    zoomer->setZoomStack({QRectF(0, 0, 100, 10), QRectF(-20, -1, 50, 20)});
    // This variant cuts instead of moving: -20 to 30 becomes 0 to 30, and the levels -1 to 19
    // become 0 to 10.
    zoomer->correctCurRectLimits(QRectF(-20, -1, 50, 20), 0, 100, 0, 10);
    QCOMPARE(zoomer->zoomRect(), QRectF(0, 0, 30, 10));
}

void TestZoomer::handleZoomSetsKiloAndClampsRange()
{
    auto draw = QSharedPointer<CCommonFreqScaleDraw>::create(0.0, false, plot.get(), xBottom);
    plot->xAxis->setTicker(draw);
    zoomer->setZoomAndStack(0, 0, 24000, 10);
    // handleZoom() is called by hand here, without a connection to zoomed(), so its effect on the
    // scale and the axis is seen on its own.
    zoomer->handleZoom(QRectF(100, 0, 1500, 10), 10, 0, 24000, draw.data(), nullptr, false, false,
                       plot.get());
    QVERIFY(draw->kiloFormat());
    QCOMPARE(draw->refMin(), 100.0);
    QCOMPARE(draw->refMax(), 1600.0);
    QCOMPARE(plot->xAxis->range(), QCPRange(100, 1600));
    // Between the two calls both the right edge (1600, now 900) and the width (1500, now 800) drop
    // below 1000, and the kilo format is switched off again.
    zoomer->handleZoom(QRectF(100, 0, 800, 10), 10, 0, 24000, draw.data(), nullptr, false, false, plot.get());
    QVERIFY(!draw->kiloFormat());

    // Beyond the right end of the range the stack is clamped and the axis left to the nested call.
    zoomer->zoom(QRectF(23000, 0, 2000, 10));
    zoomer->handleZoom(QRectF(23000, 0, 2000, 10), 10, 0, 24000, draw.data(), nullptr, false, false, nullptr);
    // The right end of 25000 is cut to 24000 and the left edge stays, which leaves a width of
    // 1000. The base is not touched.
    QCOMPARE(zoomer->zoomRect(), QRectF(23000, 0, 1000, 10));
    QCOMPARE(zoomer->zoomBase(), QRectF(0, 0, 24000, 10));
}

void TestZoomer::correctionArrivesNested()
{
    int depth = 0;
    QList<QPair<int, double>> calls; // depth, width
    // handleZoom() may change the stack, which sends zoomed() again before the first call has
    // returned. The lambda records its depth on entry and, with a minus sign, on exit, so the list
    // shows the nesting.
    connect(zoomer, &Zoomer::zoomed, this, [&](const QRectF &rect) {
        ++depth;
        calls.append({depth, rect.width()});
        zoomer->handleZoom(rect, 10, 0, 100, nullptr, nullptr, false, false, plot.get());
        calls.append({-depth, rect.width()});
        --depth;
    });
    zoomer->zoom(QRectF(40, 0, 5, 10));
    // The outer call sees the 5-unit rectangle, widens the stack and gets the 10.001-unit one nested.
    QVERIFY(calls.size() >= 4);
    // The expected list is (1, 5), (2, 10.001), (-2, 10.001), (-1, 5). The outer call ends last
    // and still holds the old width of 5, so a handler must not use its rectangle as the current
    // one after handleZoom().
    QCOMPARE(calls.first(), qMakePair(1, 5.0));
    QCOMPARE(calls[1].first, 2);
    QVERIFY(std::abs(calls[1].second - 10.001) < 1e-9);
    QCOMPARE(calls.last(), qMakePair(-1, 5.0));
    QVERIFY(std::abs(zoomer->zoomRect().width() - 10.001) < 1e-9);
}

void TestZoomer::mousePatterns()
{
    QSignalSpy zoomed(zoomer, &Zoomer::zoomed);
    // Taken before the drag, because the zoom changes the scale and with it the size of a pixel in
    // axis units.
    const double dx = unitsPerPixelX(), dy = unitsPerPixelY();
    QTest::mousePress(plot.get(), Qt::LeftButton, Qt::NoModifier, pixel(20, 8));
    QVERIFY(!zoomer->isMBReleased());
    QTest::mouseMove(plot.get(), pixel(40, 6));
    QTest::mouseMove(plot.get(), pixel(60, 2));
    QTest::mouseRelease(plot.get(), Qt::LeftButton, Qt::NoModifier, pixel(60, 2));
    // The flag turns true with the release; while the button is down it is false.
    QVERIFY(zoomer->isMBReleased());
    QCOMPARE(zoomer->zoomStack().size(), 2);
    const QRectF rect = zoomer->zoomRect();
    QVERIFY(std::abs(rect.left() - 20) < 2 * dx && std::abs(rect.right() - 60) < 2 * dx);
    // In axis units top() is the smaller level, so a drag from level 8 down to 2 gives top 2 and
    // bottom 8.
    QVERIFY(std::abs(rect.top() - 2) < 2 * dy && std::abs(rect.bottom() - 8) < 2 * dy);
    // One signal for the whole drag: the moves in between do not zoom.
    QCOMPARE(zoomed.count(), 1);
    QVERIFY(std::abs(plot->xAxis->range().lower - rect.left()) < 1e-9);

    // Adds a third level, so that the clicks have room to go back one level, forward one level and
    // straight to the base.
    zoomer->zoom(QRectF(30, 3, 10, 2));
    const QPoint centre = plot->axisRect()->rect().center();
    QTest::mouseClick(plot.get(), Qt::RightButton, Qt::NoModifier, centre);
    QCOMPARE(zoomer->zoomRectIndex(), 1);
    QTest::mouseClick(plot.get(), Qt::MiddleButton, Qt::ShiftModifier, centre);
    QCOMPARE(zoomer->zoomRectIndex(), 2);
    QTest::mouseClick(plot.get(), Qt::RightButton, Qt::ControlModifier, centre);
    QCOMPARE(zoomer->zoomRectIndex(), 0);
    QCOMPARE(plot->xAxis->range(), QCPRange(0, 100));
    // At the base a further step back does nothing; the index does not go below 0.
    QTest::mouseClick(plot.get(), Qt::RightButton, Qt::NoModifier, centre);
    QCOMPARE(zoomer->zoomRectIndex(), 0);
    // A left drag with a modifier is no selection.
    QTest::mousePress(plot.get(), Qt::LeftButton, Qt::ControlModifier, pixel(20, 8));
    QTest::mouseRelease(plot.get(), Qt::LeftButton, Qt::ControlModifier, pixel(60, 2));
    // Still three levels: the drag with Ctrl neither added a rectangle nor cut the stack.
    QCOMPARE(zoomer->zoomStack().size(), 3);
    QCOMPARE(zoomer->zoomRectIndex(), 0);
}

void TestZoomer::smallSelections()
{
    QSignalSpy zoomed(zoomer, &Zoomer::zoomed);
    const double pxX = unitsPerPixelX(), pxY = unitsPerPixelY();
    const QPoint start = pixel(50, 5);
    QTest::mousePress(plot.get(), Qt::LeftButton, Qt::NoModifier, start);
    // A movement of one pixel counts as a click and not as a selection, so nothing is zoomed.
    QTest::mouseRelease(plot.get(), Qt::LeftButton, Qt::NoModifier, start + QPoint(1, 1));
    QCOMPARE(zoomed.count(), 0);

    // A 5 x 3-pixel selection becomes 11 x 11 pixels around its centre.
    QTest::mousePress(plot.get(), Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(plot.get(), start + QPoint(5, 3));
    QTest::mouseRelease(plot.get(), Qt::LeftButton, Qt::NoModifier, start + QPoint(5, 3));
    QCOMPARE(zoomed.count(), 1);
    // The new width is divided by the pixel size from before the zoom, the scale in which the
    // selection was made.
    QVERIFY(std::abs(zoomer->zoomRect().width() / pxX - 11) < 0.01);
    QVERIFY(std::abs(zoomer->zoomRect().height() / pxY - 11) < 0.01);
}

void TestZoomer::keys()
{
    zoomer->zoom(QRectF(10, 0, 50, 10));
    zoomer->zoom(QRectF(20, 2, 10, 4));
    QTest::keyClick(plot.get(), Qt::Key_Minus);
    QCOMPARE(zoomer->zoomRectIndex(), 1);
    QTest::keyClick(plot.get(), Qt::Key_Plus);
    QCOMPARE(zoomer->zoomRectIndex(), 2);
    // Arrows move the shown rectangle by a tenth, inside the base.
    QTest::keyClick(plot.get(), Qt::Key_Right);
    // A tenth of the shown width of 10 is 1, so the left edge goes from 20 to 21. Upwards it is a
    // tenth of the height 4, from 2 to 2.4.
    QCOMPARE(zoomer->zoomRect(), QRectF(21, 2, 10, 4));
    QTest::keyClick(plot.get(), Qt::Key_Up);
    QCOMPARE(zoomer->zoomRect(), QRectF(21, 2.4, 10, 4));
    QTest::keyClick(plot.get(), Qt::Key_Escape);
    QCOMPARE(zoomer->zoomRectIndex(), 0);
    // At the base the rectangle already fills the permitted area, so an arrow key cannot move it.
    QTest::keyClick(plot.get(), Qt::Key_Left);
    QCOMPARE(zoomer->zoomRect(), QRectF(0, 0, 100, 10));

    // Return begins a selection at the cursor, arrows move its corner, Return ends it; Escape aborts.
    const double pxX = unitsPerPixelX();
    QTest::mouseMove(plot.get(), pixel(50, 5));
    QTest::keyClick(plot.get(), Qt::Key_Return);
    QVERIFY(zoomer->isActive());
    // One key press moves the corner by one pixel. 20 and 15 presses stay above the 11 pixels to
    // which small selections are enlarged, so the width can be checked exactly.
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(plot.get(), Qt::Key_Right);
    for (int i = 0; i < 15; ++i)
        QTest::keyClick(plot.get(), Qt::Key_Down);
    // Space ends the selection just as Return does.
    QTest::keyClick(plot.get(), Qt::Key_Space);
    QVERIFY(!zoomer->isActive());
    QVERIFY2(
        std::abs(zoomer->zoomRect().width() / pxX - 20) < 0.01,
        qPrintable(QStringLiteral("%1 %2").arg(zoomer->zoomRect().left()).arg(zoomer->zoomRect().width())));
    QVERIFY(std::abs(zoomer->zoomRect().left() - 50) < 2 * pxX);
    const qsizetype levels = zoomer->zoomStack().size();
    QTest::keyClick(plot.get(), Qt::Key_Return);
    // During a selection Escape drops it instead of going back to the base, and the stack keeps
    // its size.
    QTest::keyClick(plot.get(), Qt::Key_Escape);
    QVERIFY(!zoomer->isActive());
    QCOMPARE(zoomer->zoomStack().size(), levels);
}

void TestZoomer::rubberBandRepaintsOverlayOnly()
{
    // A black background makes the green band and the white text countable. The replot comes
    // before the spy is created, so it is not counted.
    plot->setBackground(Qt::black);
    plot->axisRect()->setBackground(Qt::black);
    plot->replot();
    QSignalSpy fullReplots(plot.get(), &QCustomPlot::afterReplot);
    QTest::mousePress(plot.get(), Qt::LeftButton, Qt::NoModifier, pixel(20, 8));
    QTest::mouseMove(plot.get(), pixel(50, 4));
    QTest::mouseMove(plot.get(), pixel(60, 2));
    // Dragging must not cause a full replot, which would be slow with much data; the band is drawn
    // on top of the finished plot.
    QCOMPARE(fullReplots.count(), 0);
    const QImage image = PlotTest::render(plot.get(), "zoomer-rubber-band");
    const QRect band = QRect(pixel(20, 8), pixel(60, 2)).normalized();
    // The band's left edge is green along its height; its inside is not; the tracker text is white.
    const int green
        = PlotTest::countColour(image, QRect(band.left() - 1, band.top(), 3, band.height()), Qt::green, 60);
    QVERIFY2(green >= band.height() - 2, qPrintable(QString::number(green)));
    // Shrunk by 10 pixels on each side to keep clear of the edges: the band is an outline without
    // a filling.
    QCOMPARE(PlotTest::countColour(image, band.adjusted(10, 10, -10, -10), Qt::green, 60), 0);
    QVERIFY(PlotTest::countColour(image, plot->axisRect()->rect(), Qt::white, 60) > 20);

    QTest::mouseRelease(plot.get(), Qt::LeftButton, Qt::NoModifier, pixel(60, 2));
    const QImage after = PlotTest::render(plot.get(), "zoomer-after-zoom");
    // Releasing the button must also remove the band from the picture, not just end the selection.
    QCOMPARE(PlotTest::countColour(after, plot->axisRect()->rect(), Qt::green, 60), 0);
}

void TestZoomer::pickerCrossHair()
{
    auto *picker = new Picker(xBottom, yLeft, Picker::CrossRubberBand, Picker::AlwaysOn, plot.get());
    QCOMPARE(picker->trackerTextF(QPointF(1.5, -2.25)), QStringLiteral("1.5000, -2.2500"));
    plot->setBackground(Qt::black);
    plot->axisRect()->setBackground(Qt::black);
    // Grid lines could cross the single pixel row and column examined below and upset the count.
    plot->xAxis->grid()->setVisible(false);
    plot->yAxis->grid()->setVisible(false);
    // The zoomer listens to the same mouse events and draws its own band and text, so it is
    // switched off while the picker is tested.
    zoomer->setEnabled(false);
    plot->replot();

    const QPoint at = pixel(30, 4);
    QTest::mouseMove(plot.get(), at);
    const QImage hover = PlotTest::render(plot.get(), "picker-hover");
    const QColor grey(125, 125, 125), light(225, 225, 225);
    const QRect area = plot->axisRect()->rect();
    // Hovering shows the tracker text, because the mode is AlwaysOn, but no cross hair; the lines
    // need a pressed button.
    QCOMPARE(PlotTest::countColour(hover, QRect(area.left(), at.y(), area.width(), 1), grey, 10), 0);
    QVERIFY(PlotTest::countColour(hover, plot->axisRect()->rect(), light, 30) > 20);

    QTest::mousePress(plot.get(), Qt::LeftButton, Qt::NoModifier, at);
    const QImage held = PlotTest::render(plot.get(), "picker-cross-hair");
    // The row under the cursor is one pixel high, so the line must lie exactly there. Half the
    // width is enough, which leaves room for the tracker text.
    QVERIFY(PlotTest::countColour(held, QRect(area.left(), at.y(), area.width(), 1), grey, 10)
            > area.width() / 2);
    QVERIFY(PlotTest::countColour(held, QRect(at.x(), area.top(), 1, area.height()), grey, 10)
            > area.height() / 2);
    QTest::mouseRelease(plot.get(), Qt::LeftButton, Qt::NoModifier, at);
    const QImage released = PlotTest::render(plot.get(), "picker-released");
    // The cross hair goes away with the release; the same row is free of grey again.
    QCOMPARE(PlotTest::countColour(released, QRect(area.left(), at.y(), area.width(), 1), grey, 10), 0);
}

QTEST_MAIN(TestZoomer)
#include "tst_zoomer.moc"
