/*
 * Drives the common plot base through a minimal subclass and checks palette lookup, meta-object
 * layout, grid lines, axis scaling, zoom reporting and theme colours. Tests that need a plot build
 * their own, and two constructor flags decide whether it gets a picker and a zoomer. Tests that
 * read pixels first show the plot and wait until it is exposed, so that the layout is settled
 * before axis coordinates become pixel positions. Counters in the subclass and signal spies then
 * tell which virtual calls and signals a step caused.
 */
#include <QtTest>

#include "PlotTestSupport.h"
#include "plots/CCommonFreqScaleDraw.h"
#include "plots/CCommonPlotZoomer.h"
#include "plots/CKvlComPlot.h"
#include "plots/KvlPlotGrid.h"
#include "plots/KvlPlotSupport.h"

// The smallest concrete plot: counts the virtual calls that reach it.
class MinimalPlot : public CKvlComPlot
{
    Q_OBJECT
public:
    MinimalPlot(bool picker, bool zoomer)
        : CKvlComPlot(nullptr, {.picker = picker, .zoomer = zoomer})
    {}
    void resetPlotData() override {}
    void setLevelRef_dB(double) override {}
    void setLevelStep_dB(double) override {}
    void timeScaleChanged(double) override {}
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId) override {}
    void handleStreamData(std::shared_ptr<HylStreamDataPayload>, HylDeviceId) override {}
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    // Counts first, then hands the rectangle to recalcZoom() as a real plot would, so the signals
    // of a zoom can be tested as well as the call itself.
    void handleZoom(const QRectF &rect) override
    {
        ++zooms;
        recalcZoom(rect, false);
    }
    // Must forward to the base: the tests that render after replot() need the picture drawn, not
    // just the call counted.
    void replot() override
    {
        ++replots;
        CKvlComPlot::replot();
    }
    int zooms = 0;
    int replots = 0;
};

class TestComPlot : public QObject
{
    Q_OBJECT
private slots:
    void plotColour_data();
    void plotColour();
    void metaObjectOrderAndVirtualSlots();
    void plotWithoutPickerOrZoomer();
    void labelDisabledShowsOnceInYellow();
    void gridLinesSplitRangeInSix();
    void rescaleVoltage_data();
    void rescaleVoltage();
    void calcSetAxisScales();
    void mouseReleaseReportsZoomAfterZoomer();
    void themeColours_data();
    void themeColours();
};

void TestComPlot::plotColour_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("0 white") << 0 << QColor(255, 255, 255);
    QTest::newRow("4 cyan") << 4 << QColor(0, 255, 255);
    QTest::newRow("7 amber") << 7 << QColor(255, 196, 0);
    QTest::newRow("10 azure") << 10 << QColor(0, 128, 255);
    // Indices 10 and 11 pin the upper edge of the palette: 10 still has a colour of its own, while
    // 11, negative and far larger indices share one light grey.
    QTest::newRow("11") << 11 << QColor(192, 192, 192);
    QTest::newRow("-1") << -1 << QColor(192, 192, 192);
    QTest::newRow("100") << 100 << QColor(192, 192, 192);
}

void TestComPlot::plotColour()
{
    QFETCH(int, index);
    QFETCH(QColor, colour);
    QCOMPARE(plotColor(index), colour);
}

void TestComPlot::metaObjectOrderAndVirtualSlots()
{
    const QMetaObject &meta = CKvlComPlot::staticMetaObject;
    QStringList methods;
    // Starting at methodOffset() leaves out the methods inherited from the base classes, so the
    // list holds just what this class declares. The comparison is by position: reordering, adding
    // or removing a signal or slot there fails the test.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        methods << QString::fromLatin1(meta.method(i).name());
    QCOMPARE(methods,
             (QStringList{"signalZoomChart", "mouseBtnRelease", "handleStreamEventHdr", "handleStreamData",
                          "handleStreamNotify", "replot", "showLabelDisabled", "handleZoom"}));
    MinimalPlot plot(false, false);
    // The call by name finds the slot declared in the base and must still arrive in the override.
    // It would stay in the base if the slot were not virtual.
    QVERIFY(QMetaObject::invokeMethod(&plot, "replot"));
    QCOMPARE(plot.replots, 1);
    QVERIFY(QMetaObject::invokeMethod(&plot, "handleZoom", Q_ARG(QRectF, QRectF(0, 0, 1, 1))));
    QCOMPARE(plot.zooms, 1);
    QCOMPARE(plot.plotType(), KvlPlotNone);
    QCOMPARE(plot.deviceScale().sensitivity, -170.0f);
    QCOMPARE(plot.deviceScale().refLevel, -180.0f);
}

void TestComPlot::plotWithoutPickerOrZoomer()
{
    MinimalPlot plot(false, false);
    QVERIFY(!plot.zoomer());
    QVERIFY(!plot.picker());
    QSignalSpy zoomChart(&plot, &CKvlComPlot::signalZoomChart);
    QSignalSpy released(&plot, &CKvlComPlot::mouseBtnRelease);
    // Without a zoomer nobody is told of the zoom, yet the grid is still divided: 0 to 60 gives
    // seven positions, 10 apart.
    plot.recalcZoom(QRectF(0, 0, 60, 1), false);
    QCOMPARE(zoomChart.count(), 0);
    QCOMPARE(plot.grid()->xDiv(), (QVector<double>{0, 10, 20, 30, 40, 50, 60}));
    // Has no result to compare. The step passes if the call copes with a missing zoomer.
    plot.resetToFirstZoomStack(QRectF(0, 0, 1, 1));
    QTest::mouseClick(plot.canvas(), Qt::LeftButton);
    QCOMPARE(released.count(), 0);
}

void TestComPlot::labelDisabledShowsOnceInYellow()
{
    MinimalPlot plot(true, true);
    plot.resize(600, 400);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    // Created after the window is exposed, so redraws caused by showing it are not counted. Of the
    // two calls that follow, only the first may redraw.
    QSignalSpy redraws(plot.canvas(), &QCustomPlot::afterReplot);
    plot.showLabelDisabled();
    plot.showLabelDisabled();
    QCOMPARE(redraws.count(), 1);
    QVERIFY(plot.isLabelDisabledShown());
    const QImage image = PlotTest::render(&plot, "complot-data-disabled");
    const QPoint centre = plot.canvas()->axisRect()->rect().center();
    // Looks in a box of 120 by 40 pixels around the centre of the data area. Only a minimum of
    // yellow pixels is asked for, as the exact shape of the letters depends on the font.
    QVERIFY(
        PlotTest::countColour(image, QRect(centre - QPoint(60, 20), QSize(120, 40)), QColor(245, 230, 70), 10)
        > 100);
    // The whole label fits: nothing of it at the sides of the data area.
    const QRect area = plot.canvas()->axisRect()->rect();
    // The wider tolerance of 60 also catches the blended edge pixels of letters, so even a faint
    // rest of the label in the outer 8 columns fails.
    QCOMPARE(PlotTest::countColour(image, QRect(area.left(), area.top(), 8, area.height()),
                                   QColor(245, 230, 70), 60),
             0);
    QCOMPARE(PlotTest::countColour(image, QRect(area.right() - 8, area.top(), 8, area.height()),
                                   QColor(245, 230, 70), 60),
             0);
}

void TestComPlot::gridLinesSplitRangeInSix()
{
    MinimalPlot plot(false, false);
    plot.resize(620, 300);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QCustomPlot *canvas = plot.canvas();
    canvas->xAxis->setRange(0, 60);
    // The upper bound comes first here. The division is only visible in the picture after the
    // replot that follows.
    plot.calcScaleDivX(60, 0);
    plot.replot();
    const QImage image = PlotTest::render(&plot, "complot-grid");
    const QRect area = canvas->axisRect()->rect();
    // Counts the pixels of a column that are brighter than the black ground. Two rows at either
    // end are skipped to keep the frame out of the count.
    auto lit = [&](int x) {
        int count = 0;
        for (int y = area.top() + 2; y < area.bottom() - 2; ++y)
            count += qGray(image.pixel(x, y)) > 20;
        return count;
    };
    // The line at 0 lies under the left axis' backbone; the others cut the data area.
    for (int k = 1; k <= 6; ++k) {
        // The line at 60 falls on the end of the range, so its column is held inside the data
        // area. Rounding may put a line one pixel further right, which is why the next column is
        // tried too.
        const int x = std::min(int(std::floor(canvas->xAxis->coordToPixel(10 * k))), area.right());
        QVERIFY2(std::max(lit(x), lit(std::min(x + 1, area.right()))) > area.height() / 2,
                 qPrintable(QString::number(k)));
        // Halfway between two lines, at 5, 15 and so on, the column must be dark. This rules out
        // extra lines that the check above would not notice.
        QCOMPARE(lit(int(canvas->xAxis->coordToPixel(10 * k - 5))), 0);
    }
}

void TestComPlot::rescaleVoltage_data()
{
    QTest::addColumn<double>("dataMin");
    QTest::addColumn<double>("dataMax");
    QTest::addColumn<bool>("force");
    QTest::addColumn<double>("lower"); // bounds after the call (passed in: 0 and 10)
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("axisLower"); // NaN: axis untouched
    QTest::addColumn<double>("axisUpper");
    // NaN cannot be a real bound, so it can mark the rows in which the axis must keep its old
    // range.
    const double untouched = qQNaN();
    QTest::newRow("inside the band") << 1.0 << 9.0 << false << 0.0 << 10.0 << untouched << untouched;
    // A bound too wide moves in by a tenth of its gap: 0 + 0.1 * (6 - 0) = 0.6. The axis then gets
    // a margin of one hundredth of the data span on both sides: 0.01 * (9 - 6) = 0.03, so 0.57 to
    // 10.03.
    QTest::newRow("lower gap creeps in") << 6.0 << 9.0 << false << 0.6 << 10.0 << 0.57 << 10.03;
    QTest::newRow("lower widens at once") << -2.0 << 9.0 << false << -2.0 << 10.0 << -2.11 << 10.11;
    QTest::newRow("upper widens at once") << 1.0 << 12.0 << false << 0.0 << 12.0 << -0.11 << 12.11;
    // Here a lower gap of 1 does creep in, because the data span only 1. In the first row the same
    // gap stays, as the data span 8. The upper bound goes from 10 to 10 - 0.1 * 8 = 9.2.
    QTest::newRow("both creep in") << 1.0 << 2.0 << false << 0.1 << 9.2 << 0.09 << 9.21;
    QTest::newRow("upper creeps in") << 0.5 << 2.0 << false << 0.0 << 9.2 << -0.015 << 9.215;
    QTest::newRow("forced") << 1.0 << 9.0 << true << 0.0 << 10.0 << -0.08 << 10.08;
    // Data without any span give a margin of 0 and leave both bounds where they were, although the
    // upper gap is 10.
    QTest::newRow("flat data, forced") << 0.0 << 0.0 << true << 0.0 << 10.0 << 0.0 << 10.0;
}

void TestComPlot::rescaleVoltage()
{
    QFETCH(double, dataMin);
    QFETCH(double, dataMax);
    QFETCH(bool, force);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, axisLower);
    QFETCH(double, axisUpper);
    MinimalPlot plot(false, false);
    auto draw = QSharedPointer<CCommonFreqScaleDraw>::create(0.0, true, plot.canvas(), yLeft);
    plot.canvas()->yAxis->setTicker(draw);
    // A range that no row expects, so an untouched axis can be told from one that was set to the
    // passed bounds.
    plot.canvas()->yAxis->setRange(-100, 100);
    double L = 0, U = 10;
    // L and U are read and written by the call. The axis range is compared more loosely below than
    // these bounds.
    plot.rescaleVoltage(draw.data(), L, U, dataMin, dataMax, 0, 10, force);
    QVERIFY(std::abs(L - lower) < 1e-9);
    QVERIFY(std::abs(U - upper) < 1e-9);
    const QCPRange range = plot.canvas()->yAxis->range();
    if (qIsNaN(axisLower)) {
        QCOMPARE(range, QCPRange(-100, 100));
    } else {
        QVERIFY2(std::abs(range.lower - axisLower) < 1e-6 && std::abs(range.upper - axisUpper) < 1e-6,
                 qPrintable(QStringLiteral("%1 .. %2").arg(range.lower).arg(range.upper)));
    }
    // Without a draw the bounds still follow; nothing else happens.
    L = 0, U = 10;
    plot.rescaleVoltage(nullptr, L, U, dataMin, dataMax, 0, 10, force);
    QVERIFY(std::abs(L - lower) < 1e-9);
}

void TestComPlot::calcSetAxisScales()
{
    MinimalPlot plot(false, false);
    double min = 10;
    // With no scale draw to act on, the call must leave the minimum as it was passed.
    plot.calcSetAxisScales(min, 20000, true, nullptr, false);
    QCOMPARE(min, 10.0);
    auto draw = QSharedPointer<CCommonFreqScaleDraw>::create(0.0, false, plot.canvas(), xBottom);
    plot.canvas()->xAxis->setTicker(draw);
    min = 100;
    plot.calcSetAxisScales(min, 20000, false, draw.data(), false);
    QCOMPARE(draw->refMin(), 100.0);
    QCOMPARE(draw->refMax(), 20000.0);
    QCOMPARE(plot.canvas()->xAxis->range(), QCPRange(100, 20000));
    QCOMPARE(plot.canvas()->xAxis->scaleType(), QCPAxis::stLinear);
    // The third argument chooses the logarithmic scale. The range starts at 100 because such an
    // axis cannot show zero.
    plot.calcSetAxisScales(min, 20000, true, draw.data(), false);
    QCOMPARE(plot.canvas()->xAxis->scaleType(), QCPAxis::stLogarithmic);
}

void TestComPlot::mouseReleaseReportsZoomAfterZoomer()
{
    MinimalPlot plot(true, true);
    plot.resize(600, 400);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QCustomPlot *canvas = plot.canvas();
    canvas->xAxis->setRange(0, 100);
    canvas->yAxis->setRange(0, 10);
    // Makes the full range the only entry of the zoom stack. The axes are set to the same range
    // first, so the drag below is translated on the scale the zoomer starts from.
    plot.resetToFirstZoomStack(QRectF(0, 0, 100, 10));
    QCOMPARE(plot.zoomer()->zoomStack(), QList<QRectF>{QRectF(0, 0, 100, 10)});
    // Clears whatever the set-up has counted, so that the drag alone accounts for the one zoom
    // expected.
    plot.zooms = 0;
    QSignalSpy released(&plot, &CKvlComPlot::mouseBtnRelease);
    QSignalSpy zoomChart(&plot, &CKvlComPlot::signalZoomChart);
    auto px = [&](double x, double y) {
        return QPoint(int(canvas->xAxis->coordToPixel(x)), int(canvas->yAxis->coordToPixel(y)));
    };
    // Drags from the upper left to the lower right corner of the wanted area; the value 8 lies
    // above 2 on the screen.
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, px(20, 8));
    QTest::mouseMove(canvas, px(60, 2));
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, px(60, 2));
    QCOMPARE(plot.zooms, 1);
    QCOMPARE(zoomChart.count(), 1);
    QCOMPARE(zoomChart.first().at(1).toInt(), 1);
    QCOMPARE(released.count(), 1);
    QCOMPARE(released.first().at(1).toInt(), 1);
    // The reported rectangle is the one the zoomer holds now, so the zoomer has to finish its zoom
    // before the release is signalled.
    QCOMPARE(released.first().at(0).toRectF(), plot.zoomer()->zoomRect());
    // The zoomer redraws through the plot's virtual replot.
    QVERIFY(plot.replots >= 1);
}

void TestComPlot::themeColours_data()
{
    PlotTest::addThemeRows();
}

void TestComPlot::themeColours()
{
    QFETCH(QColor, window);
    QFETCH(QColor, text);
    MinimalPlot plot(false, false);
    PlotTest::applyTheme(&plot, window, text);
    plot.resize(500, 300);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.canvas()->xAxis->setRange(0, 100);
    plot.replot();
    const QImage image
        = PlotTest::render(&plot, QStringLiteral("complot-theme-%1").arg(QTest::currentDataTag()));
    const QRect area = plot.canvas()->axisRect()->rect();
    // The data area stays black in each theme, while the corner of the widget takes the window
    // colour.
    QVERIFY(PlotTest::near(image.pixel(area.center()), Qt::black, 2));
    QVERIFY(PlotTest::near(image.pixel(2, 2), window, 2));
    // Tick labels of the bottom axis in the theme's text colour.
    QVERIFY(PlotTest::countColour(image, QRect(area.left(), area.bottom() + 4, area.width(), 30), text, 40)
            > 20);
}

QTEST_MAIN(TestComPlot)
#include "tst_comstatsplot.moc"
