/*
 * Checks the read-out that follows the cursor along the curves: its text for one graph, the joined
 * text of several, and the box drawn on the plot. Each test gets a fresh plot of 600 by 400 from
 * init(), fills it through addGraph() and puts a tracker on it. The text tests call the tracker
 * directly, while the last test sends mouse events and inspects the rendered pixels.
 */
#include <QtTest>

#include "PlotTestSupport.h"
#include "plots/CurveTracker.h"
#include "plots/KvlPlotSupport.h"

class TestCurveTracker : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readOut_data();
    void readOut();
    void textOfGraphs();
    void boxRidesOnFirstCurve();

private:
    // Keys must be given in ascending order: the last argument of setData() declares them sorted,
    // so they are not sorted again. The plot owns the graph, so the pointer is valid only until
    // cleanup().
    QCPGraph *addGraph(const QColor &colour, const QVector<double> &keys, const QVector<double> &values)
    {
        QCPGraph *graph = plot->addGraph();
        graph->setPen(QPen(colour));
        graph->setData(keys, values, true);
        return graph;
    }
    std::unique_ptr<QCustomPlot> plot;
};

void TestCurveTracker::init()
{
    plot = PlotTest::shownPlot(600, 400);
}

// Runs after each test and each data row, also after a failed check, so no graph or tracker
// carries over.
void TestCurveTracker::cleanup()
{
    plot.reset();
}

void TestCurveTracker::readOut_data()
{
    QTest::addColumn<bool>("interpolate");
    QTest::addColumn<QVector<double>>("keys");
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("value"); // empty: no read-out

    const QVector<double> two{0, 10};
    QTest::newRow("interpolated") << true << two << 2.5 << "5";
    QTest::newRow("nearest, first sample nearer") << false << two << 2.5 << "0";
    QTest::newRow("nearest, second sample nearer") << false << two << 7.5 << "20";
    // The cursor is 5 away from both samples; the one with the lower key wins.
    QTest::newRow("nearest, tie takes the first") << false << two << 5.0 << "0";
    QTest::newRow("on the last sample") << true << two << 10.0 << "20";
    QTest::newRow("on the first sample") << true << two << 0.0 << "0";
    // Outside the sampled keys there is no read-out, in either mode: nothing is extrapolated.
    QTest::newRow("left of the first sample") << true << two << -0.1 << "";
    QTest::newRow("right of the last sample") << false << two << 10.1 << "";
    // A single sample gives no read-out even with the cursor exactly on it.
    QTest::newRow("one sample") << true << QVector<double>{3} << 3.0 << "";
}

void TestCurveTracker::readOut()
{
    QFETCH(bool, interpolate);
    QFETCH(QVector<double>, keys);
    QFETCH(double, x);
    QFETCH(QString, value);
    // Each value is twice its key, so keys 0 and 10 hold 0 and 20, and interpolating at 2.5 gives
    // 5.
    QVector<double> values;
    for (double k : keys)
        values << 2 * k;
    QCPGraph *graph = addGraph(QColor(255, 196, 0), keys, values);
    CurveTracker tracker(plot.get(), interpolate);
    tracker.setValueSuffix(QStringLiteral(" dB re uPa"));
    const QString info = tracker.curveInfoAt(graph, x);
    if (value.isEmpty())
        QCOMPARE(info, QString());
    else
        QCOMPARE(info, QStringLiteral("<font color=#ffc400>") + value + QStringLiteral(" dB re uPa</font>"));
}

void TestCurveTracker::textOfGraphs()
{
    addGraph(Qt::red, {0, 10}, {0, 20});
    addGraph(Qt::cyan, {0, 4, 10}, {1.5, 2.5, 3});
    // Starts at key 20, so at cursor position 2 it adds neither text nor a line break.
    addGraph(Qt::green, {20, 30}, {1, 1});
    auto *tracker = new CurveTracker(plot.get(), true);
    tracker->setValueSuffix(QStringLiteral(" <i>dB</i>"));
    // At 2 the red curve reads 4, and the cyan one lies halfway between 1.5 and 2.5, so 2. The
    // suffix is escaped, so its tags show as text and are not taken as markup.
    QCOMPARE(tracker->trackerTextF(QPointF(2, 0)),
             QStringLiteral("<font color=#ff0000>4 &lt;i&gt;dB&lt;/i&gt;</font><br>"
                            "<font color=#00ffff>2 &lt;i&gt;dB&lt;/i&gt;</font>"));
    tracker->setCurveIndex(1);
    tracker->setValueSuffix(QString());
    QCOMPARE(tracker->trackerTextF(QPointF(2, 0)), QStringLiteral("<font color=#00ffff>2</font>"));
    tracker->setCurveIndex(2);
    QCOMPARE(tracker->trackerTextF(QPointF(2, 0)), QString());
}

void TestCurveTracker::boxRidesOnFirstCurve()
{
    plot->setBackground(Qt::white);
    plot->axisRect()->setBackground(Qt::white);
    plot->xAxis->setRange(0, 10);
    plot->yAxis->setRange(0, 20);
    // Grid lines would mix with the pixels counted below.
    plot->xAxis->grid()->setVisible(false);
    plot->yAxis->grid()->setVisible(false);
    addGraph(Qt::red, {0, 10}, {0, 20});
    addGraph(QColor(0, 160, 0), {0, 10}, {18, 18});
    auto *tracker = new CurveTracker(plot.get(), true);
    tracker->setStateMachine(CurveTracker::TrackerMachine);
    plot->replot();

    const QPoint at(int(plot->xAxis->coordToPixel(5)), int(plot->yAxis->coordToPixel(2)));
    QTest::mouseMove(plot.get(), at);
    QVERIFY(tracker->isActive());
    const QImage image = PlotTest::render(plot.get(), "curve-tracker");
    const QRect box = tracker->trackerRect(tracker->trackerFont());
    QVERIFY(!box.isEmpty());
    // The box's bottom edge lies on the first curve's value at the cursor (10), not at the cursor.
    QCOMPARE(box.bottom(), int(std::lround(plot->yAxis->coordToPixel(10))));
    // Dark translucent box: rgb(31, 31, 31) at alpha 200 over white.
    const int shade = 31 + (255 - 31) * 55 / 255;
    const QColor boxColour(shade, shade, shade);
    // The frame is cut off by 2 pixels. A third of the area is enough, as the text covers part of
    // the rest.
    QVERIFY(PlotTest::countColour(image, box.adjusted(2, 2, -2, -2), boxColour, 6)
            > box.width() * box.height() / 3);
    // Both read-outs are written in their curves' colours inside the box.
    QVERIFY(PlotTest::countColour(image, box, Qt::red, 90) > 5);
    QVERIFY(PlotTest::countColour(image, box, QColor(0, 160, 0), 90) > 5);
    // The vertical line of the tracker runs through the cursor's column.
    QVERIFY(PlotTest::countColour(
                image, QRect(at.x(), plot->axisRect()->top(), 1, box.top() - plot->axisRect()->top()),
                Qt::black, 30)
            > 20);

    // Sent directly, so it is handled before the next line and does not depend on where the real
    // pointer is.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(plot.get(), &leave);
    QVERIFY(!tracker->isActive());
    const QImage after = PlotTest::render(plot.get(), "curve-tracker-left");
    // Looks at the place where the box was, which must hold none of its colour any more.
    QCOMPARE(PlotTest::countColour(after, box.adjusted(2, 2, -2, -2), boxColour, 6), 0);
}

QTEST_MAIN(TestCurveTracker)
#include "tst_curvetracker.moc"
