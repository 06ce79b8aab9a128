/*
 * Feeds synthetic records to the octave-band plot and the click-strength plot, then reads back
 * their curves, labels, legends, axes and rendered pixels. The helpers in the unnamed namespace
 * build the records, and each test constructs its own plot, so no plot state passes from one test
 * to the next. Table-driven tests take their rows from the slot of the same name ending in _data.
 * The two render tests show a real widget and count coloured pixels in a grab of its canvas; the
 * others work on plots that are never shown.
 */
#include <QtTest>

#include <cmath>

#include "PlotTestSupport.h"
#include "plots/CCommonFreqScaleDraw.h"
#include "plots/CCommonPlotZoomer.h"
#include "plots/CurveTracker.h"
#include "plots/KvlClickPlot.h"
#include "plots/KvlOctavePlot.h"
#include "plots/KvlPlotSupport.h"
#include "support/GuiRender.h"

namespace {

// The two lists may differ in length: octaveUnequalLists depends on their reaching the plot as
// given.
std::shared_ptr<SImpulseOctStatistics> bands(std::vector<float> levels, std::vector<float> freqs)
{
    auto r = std::make_shared<SImpulseOctStatistics>();
    r->bandLevels = std::move(levels);
    r->bandFreqs = std::move(freqs);
    return r;
}

// Levels rise by one per band, so a band can be told by its level: by default band 5 holds 105.
// Frequencies go up in one-third octaves from 25 Hz, so band 3 is at 50 Hz.
std::shared_ptr<SImpulseOctStatistics> thirtyBands(float level = 100.0f)
{
    std::vector<float> levels, freqs;
    for (int i = 0; i < 30; ++i) {
        levels.push_back(level + i);
        freqs.push_back(float(25.0 * std::pow(2.0, i / 3.0)));
    }
    return bands(levels, freqs);
}

// A trace of count points over one second, strengths given for the first points, 0.5 elsewhere.
std::shared_ptr<SClickStatistics> trace(int count, std::vector<double> strengths = {}, uint64_t clicks = 0,
                                        double meanInterval = 0)
{
    auto r = std::make_shared<SClickStatistics>();
    // The count is stored unclamped while the loop below fills the whole arrays, so
    // clickTraceCount can pass -3 or 5000 and leave the clamping to the plot.
    r->numPoints = count;
    for (int i = 0; i < SClickStatistics::kTracePoints; ++i) {
        r->timeTrace[i] = i * 0.001;
        r->snrTrace[i] = i < int(strengths.size()) ? strengths[size_t(i)] : 0.5;
    }
    r->clickCount = clicks;
    r->meanInterval = meanInterval;
    return r;
}

// Returns the titles in legend order, which the tests compare as a whole list. A plot without a
// legend gives an empty list, and legend items of another type are skipped.
QStringList legendTexts(const CKvlComPlot &plot)
{
    QStringList texts;
    for (int i = 0; plot.legend() && i < plot.legend()->itemCount(); ++i)
        if (auto *item = qobject_cast<KvlTitleLegendItem *>(plot.legend()->item(i)))
            texts << item->title().text;
    return texts;
}

} // namespace

// QtTest pairs a test with its rows by name alone, so a test and its _data slot must be renamed
// together; otherwise QFETCH finds no data.
class TestOctaveClickPlot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { GuiRender::pinStyleAndFont(); }
    void octaveAxisAndThresholdLine();
    void octaveLabels_data();
    void octaveLabels();
    void octaveUnequalLists_data();
    void octaveUnequalLists();
    void octaveLegendAndReadout();
    void octaveNoDataCheck();
    void octaveRender_data();
    void octaveRender();
    void clickDots_data();
    void clickDots();
    void clickLegend();
    void clickTraceCount_data();
    void clickTraceCount();
    void clickSpanAndZoom();
    void clickRender_data();
    void clickRender();
};

void TestOctaveClickPlot::octaveAxisAndThresholdLine()
{
    KvlOctavePlot plot(Qt::AlignRight);
    QCOMPARE(plot.plotType(), KvlPlotOctave);
    QVERIFY(!plot.zoomer());
    // The order of calls matters here: the threshold is set before any data, when the line ends at
    // 40.1. The 30 bands then move the axis end to 30.1, and only the second setSPLThresh brings
    // the line's end there too.
    plot.setSPLThresh(120);
    QCOMPARE(plot.splThreshCurve()->data()->at(1)->key, 40.1);
    QCOMPARE(plot.threshMarker()->position->coords(), QPointF(0, 120));
    QCOMPARE(plot.threshMarker()->text(), QStringLiteral("SPL Threshold"));
    plot.addData(thirtyBands());
    QCPAxis *band = kvlPlotAxis(plot.canvas(), xBottom);
    QCOMPARE(band->range().lower, 0.0);
    QCOMPARE(band->range().upper, 30.1);
    QCOMPARE(plot.splThreshCurve()->data()->at(1)->key, 40.1); // not re-laid until the next setSPLThresh
    // Each bar takes four points of the curve: 30 * 4 = 120.
    QCOMPARE(plot.barsCurve()->dataCount(), 120);
    // Band 0's bar is centred at 0.6 and 0.9 wide.
    QCOMPARE(plot.barsCurve()->data()->at(0)->key, 0.15);
    // Points 0 and 2 lie on the left and right edges: 0.6 - 0.45 = 0.15 and 0.6 + 0.45 = 1.05.
    QCOMPARE(plot.barsCurve()->data()->at(2)->key, 1.05);
    // The band axis shows no numbers: the frequency labels stand there.
    QVERIFY(plot.bandScaleDraw()->majorTicks().isEmpty());
    plot.setSPLThresh(130);
    QCOMPARE(plot.splThreshCurve()->data()->at(1)->key, 30.1);
}

void TestOctaveClickPlot::octaveLabels_data()
{
    QTest::addColumn<float>("level");
    QTest::addColumn<QString>("levelText");
    // The row values are wrapped in QColor because QtTest matches column types exactly; a bare
    // Qt::white would be a Qt::GlobalColor and be rejected.
    QTest::addColumn<QColor>("levelColour");
    QTest::addColumn<float>("freq");
    QTest::addColumn<QString>("freqText");
    // octaveLabels sets the threshold to 120. 119.9 stays white and 120 itself turns red, so the
    // comparison includes the threshold.
    QTest::newRow("below threshold, 500 Hz") << 119.9f << "119.9" << QColor(Qt::white) << 500.0f << "500Hz";
    QTest::newRow("at threshold, 800 Hz") << 120.0f << "120" << QColor(Qt::red) << 800.0f << "800Hz";
    // The level text keeps five significant digits and drops trailing zeros: 123.456 becomes
    // 123.46, and 120.0 becomes 120.
    QTest::newRow("five digits, 1 kHz") << 123.456f << "123.46" << QColor(Qt::red) << 1000.0f << "1kHz";
    QTest::newRow("whole kHz truncated") << 90.0f << "90" << QColor(Qt::white) << 1600.0f << "1kHz";
    QTest::newRow("20 kHz") << 90.0f << "90" << QColor(Qt::white) << 20000.0f << "20kHz";
    // The fraction is cut off below 1 kHz as well: 31.5 gives 31, where rounding would give 32.
    QTest::newRow("31.5 Hz") << 90.0f << "90" << QColor(Qt::white) << 31.5f << "31Hz";
}

void TestOctaveClickPlot::octaveLabels()
{
    QFETCH(float, level);
    QFETCH(QString, levelText);
    QFETCH(QColor, levelColour);
    QFETCH(float, freq);
    QFETCH(QString, freqText);
    KvlOctavePlot plot(Qt::AlignLeft);
    plot.setSPLThresh(120);
    // The band under test is the second one, so that its position also proves the offset by band:
    // 1 + 0.6 = 1.6. Band 0 is only a filler below the threshold.
    plot.addData(bands({80.0f, level}, {100.0f, freq}));
    QCOMPARE(plot.levelLabel(1)->text(), levelText);
    QCOMPARE(plot.levelLabel(1)->color(), levelColour);
    QCOMPARE(plot.levelLabel(1)->position->coords(), QPointF(1.6, double(level)));
    QCOMPARE(plot.freqLabel(1)->text(), freqText);
    QCOMPARE(plot.freqLabel(1)->color(), QColor(Qt::yellow));
    QCOMPARE(plot.freqLabel(1)->position->coords(), QPointF(1.6, 0.0));
}

void TestOctaveClickPlot::octaveUnequalLists_data()
{
    QTest::addColumn<int>("levels");
    QTest::addColumn<int>("freqs");
    QTest::addColumn<int>("shown");
    QTest::newRow("fewer frequencies") << 5 << 3 << 3;
    QTest::newRow("fewer levels") << 3 << 5 << 3;
    QTest::newRow("no bands") << 0 << 4 << 0;
    // More bands than labels kept apart from the threshold marker's key.
    QTest::newRow("600 bands") << 600 << 600 << 500;
}

// The plot shows as many bands as the shorter list has, up to 500: 5 levels with 3 frequencies
// give 3, and 600 of each give 500.
void TestOctaveClickPlot::octaveUnequalLists()
{
    QFETCH(int, levels);
    QFETCH(int, freqs);
    QFETCH(int, shown);
    KvlOctavePlot plot(Qt::AlignLeft);
    plot.addData(
        bands(std::vector<float>(size_t(levels), 100.0f), std::vector<float>(size_t(freqs), 500.0f)));
    QCOMPARE(plot.shownBands(), shown);
    QCOMPARE(plot.numBands(), shown);
    QCOMPARE(plot.barsCurve()->dataCount(), 4 * shown);
    // Bands count from 0, so this is the first index past the shown ones and must have no label.
    QVERIFY(!plot.levelLabel(shown));
    // The labels are kept from record to record, not made anew.
    const int items = plot.canvas()->itemCount();
    // The lists keep their lengths and change only their values, so any growth in the item count
    // would mean labels added anew for each record.
    plot.addData(bands(std::vector<float>(size_t(levels), 90.0f), std::vector<float>(size_t(freqs), 800.0f)));
    QCOMPARE(plot.canvas()->itemCount(), items);
}

void TestOctaveClickPlot::octaveLegendAndReadout()
{
    KvlOctavePlot plot(Qt::AlignLeft);
    plot.setSPLThresh(120);
    plot.addData(thirtyBands());
    QCOMPARE(legendTexts(plot), (QStringList{"One-third octave", "SPL Threshold"}));
    CurveTracker *tracker = plot.tracker();
    QCOMPARE(tracker->curveIndex(), 0);
    QCOMPARE(tracker->valueSuffix(), QStringLiteral(" dB re uPa"));
    // 5.55 falls inside band 5's bar, which runs from 5.15 to 6.05, and that band's level is 100 +
    // 5.
    QVERIFY(tracker->curveInfoAt(plot.barsCurve(), 5.55).contains(QStringLiteral("105 dB re uPa")));
}

void TestOctaveClickPlot::octaveNoDataCheck()
{
    KvlOctavePlot plot(Qt::AlignLeft);
    int64_t now = 1000;
    // The plot takes its time in seconds from this function, so raising now stands in for waiting.
    // The checks are called directly; the 10000 ms timer cannot fire because the test runs no
    // event loop.
    plot.setClock([&now] { return now; });
    QVERIFY(!plot.noDataTimer().isActive());
    plot.addData(thirtyBands());
    QVERIFY(plot.noDataTimer().isActive());
    QCOMPARE(plot.noDataTimer().interval(), 10000);
    // Four seconds after the record the bars must still stand; the fifth second, added below,
    // clears them.
    now += 4;
    plot.checkNoData();
    QCOMPARE(plot.barsCurve()->dataCount(), 120);
    now += 1;
    plot.checkNoData();
    QCOMPARE(plot.barsCurve()->dataCount(), 0);
    QVERIFY(!plot.levelLabel(0));
    // Clearing also stops the timer, as an empty plot has nothing left to check until the next
    // record.
    QVERIFY(!plot.noDataTimer().isActive());
    // Paused: no checks until the next record or the end of the pause.
    plot.addData(thirtyBands());
    plot.setTimePause(true);
    QVERIFY(!plot.noDataTimer().isActive());
    plot.setTimePause(false);
    QVERIFY(plot.noDataTimer().isActive());
    plot.setTimePause(true);
    // A record that arrives during the pause starts the timer again, without waiting for
    // setTimePause(false).
    plot.addData(thirtyBands());
    QVERIFY(plot.noDataTimer().isActive());
}

void TestOctaveClickPlot::octaveRender_data()
{
    GuiRender::addThemeRows();
}

void TestOctaveClickPlot::octaveRender()
{
    QFETCH(int, theme);
    KvlOctavePlot plot(Qt::AlignRight);
    GuiRender::applyTheme(&plot, GuiRender::Theme(theme));
    plot.resize(800, 360);
    plot.show();
    // The pixel positions used below come from the axes, so the window must have its final size
    // and layout first.
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.setSPLThresh(120);
    // Bands 3, 4 and 5 surround the threshold of 120: 119.9 just under it, 120 on it and 123.456
    // over it.
    std::vector<float> levels{95.5f, 101.25f, 108.0f, 119.9f, 120.0f, 123.456f, 112.0f, 104.0f};
    std::vector<float> freqs{250.0f, 315.0f, 400.0f, 500.0f, 630.0f, 800.0f, 1000.0f, 1250.0f};
    plot.addData(bands(levels, freqs));
    QApplication::processEvents();
    GuiRender::render(&plot, QStringLiteral("KvlOctavePlot-%1").arg(QTest::currentDataTag()));
    QCustomPlot *canvas = plot.canvas();
    const QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The level label stands just under the top of its bar.
    const auto labelArea = [&](int band) {
        // These are the bar's edges, 0.45 either side of its centre at band + 0.6. The area
        // reaches 20 pixels down from the top of the bar.
        const int x0 = int(canvas->xAxis->coordToPixel(band + 0.15));
        const int x1 = int(canvas->xAxis->coordToPixel(band + 1.05));
        return QRect(x0, int(canvas->yAxis->coordToPixel(levels[size_t(band)])), x1 - x0, 20);
    };
    // The level labels from the threshold up are red; 119.9 is not.
    QVERIFY(PlotTest::countColour(image, labelArea(4), Qt::red, 40) > 5);
    QVERIFY(PlotTest::countColour(image, labelArea(5), Qt::red, 40) > 5);
    QCOMPARE(PlotTest::countColour(image, labelArea(3), Qt::red, 40), 0);
    const QColor barEdge = plotColor(6);
    QVERIFY(PlotTest::countColour(image, canvas->axisRect()->rect(), barEdge, 10) > 50);
    // Gone after the no-data check.
    plot.setClock([] { return QDateTime::currentSecsSinceEpoch() + 60; });
    // The clock now runs 60 seconds ahead, far past the five seconds of octaveNoDataCheck, so one
    // direct call clears the plot.
    plot.checkNoData();
    const QImage cleared = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The legend's icon keeps the bar colour: look where the bars stood.
    const QRect bars(int(canvas->xAxis->coordToPixel(0.1)), canvas->axisRect()->top(),
                     int(canvas->xAxis->coordToPixel(4.1) - canvas->xAxis->coordToPixel(0.1)),
                     canvas->axisRect()->height());
    // The same rectangle must hold bar colour in the earlier image; otherwise a misplaced
    // rectangle would let the next check pass for nothing.
    QVERIFY(PlotTest::countColour(image, bars, barEdge, 10) > 50);
    QCOMPARE(PlotTest::countColour(cleared, bars, barEdge, 10), 0);
    // No red may remain anywhere in the data area, so the labels of bands 4 and 5 must go along
    // with the bars.
    QCOMPARE(PlotTest::countColour(cleared, canvas->axisRect()->rect(), Qt::red, 40), 0);
}

void TestOctaveClickPlot::clickDots_data()
{
    QTest::addColumn<double>("strength");
    QTest::addColumn<int>("dots");
    // Kept as a float and widened to double in the rows, because the double literal 1.5677891 is a
    // slightly different number and could fall on the wrong side of the comparison.
    const float threshold = 1.5677891f;
    QTest::newRow("exactly the threshold") << double(threshold) << 0;
    // The next float up is the smallest step that must give a dot, which proves the comparison
    // strict.
    QTest::newRow("just above") << double(std::nextafter(threshold, 2.0f)) << 1;
    QTest::newRow("below") << 1.0 << 0;
    QTest::newRow("well above") << 5.0 << 1;
}

void TestOctaveClickPlot::clickDots()
{
    QFETCH(double, strength);
    QFETCH(int, dots);
    KvlClickPlot plot(32000, 10);
    // The neighbours 0.2 and 0.3 are below the threshold, so the only possible dot is the one at
    // index 1, at 0.001 s.
    plot.addData(trace(1000, {0.2, strength, 0.3}));
    QCOMPARE(plot.clickCurve()->dataCount(), dots);
    // With no dots the curve is empty and has no first point to read.
    if (dots)
        QCOMPARE(plot.clickCurve()->data()->at(0)->key, 0.001);
}

void TestOctaveClickPlot::clickLegend()
{
    KvlClickPlot plot(32000, 10);
    QCOMPARE(plot.plotType(), KvlPlotClick);
    // Without clicks the mean interval reads 0ms, even though the record carries 7.0.
    plot.addData(trace(1000, {}, 0, 7.0));
    QCOMPARE(plot.plottableTitle(plot.countCurve()).text, QStringLiteral("Click Count: 0"));
    QCOMPARE(plot.plottableTitle(plot.meanIciCurve()).text, QStringLiteral("Mean ICI: 0ms"));
    plot.addData(trace(1000, {3.0, 3.0, 3.0}, 3, 12.5));
    QCOMPARE(plot.plottableTitle(plot.countCurve()).text, QStringLiteral("Click Count: 3"));
    QCOMPARE(plot.plottableTitle(plot.meanIciCurve()).text, QStringLiteral("Mean ICI: 12.5ms"));
    QCOMPARE(plot.plottableTitle(plot.countCurve()).textColour, QColor(Qt::green));
    QCOMPARE(plot.plottableTitle(plot.meanIciCurve()).textColour, QColor(Qt::red));
    QCOMPARE(legendTexts(plot), (QStringList{"Click Strength (SNR)", "Click Strength (SNR) Threshold",
                                             "Click", "Click Count: 3", "Mean ICI: 12.5ms"}));
}

void TestOctaveClickPlot::clickTraceCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("drawn");
    // The drawn count is the record's count limited to 0 .. 1000.
    QTest::newRow("full") << 1000 << 1000;
    QTest::newRow("short: no tail of the record before") << 10 << 10;
    QTest::newRow("beyond the arrays") << 5000 << 1000;
    QTest::newRow("negative") << -3 << 0;
}

void TestOctaveClickPlot::clickTraceCount()
{
    QFETCH(int, count);
    QFETCH(int, drawn);
    KvlClickPlot plot(32000, 10);
    // Fills the plot with 1000 points that all earn a dot, so anything left over from this record
    // would show up in either count below.
    plot.addData(trace(1000, std::vector<double>(1000, 2.0)));
    plot.addData(trace(count));
    QCOMPARE(plot.snrCurve()->dataCount(), drawn);
    QCOMPARE(plot.clickCurve()->dataCount(), 0);
}

void TestOctaveClickPlot::clickSpanAndZoom()
{
    KvlClickPlot plot(32000, 10);
    plot.resize(600, 300);
    const auto thresholdEnd = [&] {
        return plot.thresholdCurve()->data()->at(1)->key;
    };
    // The threshold line starts at 2.2987759, a different number from the 1.5677891 that clickDots
    // tests the dots against.
    QCOMPARE(plot.thresholdCurve()->data()->at(0)->value, double(2.2987759f));
    QCOMPARE(thresholdEnd(), 10.0);
    QCOMPARE(plot.zoomer()->zoomBase(), QRectF(0, -1, 10, 11));
    plot.setTimeLength(30);
    QCOMPARE(plot.zoomer()->zoomBase(), QRectF(0, -1, 30, 11));
    QCOMPARE(thresholdEnd(), 10.0); // until the next setThreshold
    // A threshold of 0 is ignored: the line is not laid anew and still ends at 10, although the
    // span is already 30. The 3.0 below is accepted and takes it to 30.
    plot.setThreshold(0.0f);
    QCOMPARE(thresholdEnd(), 10.0);
    plot.setThreshold(3.0f);
    QCOMPARE(thresholdEnd(), 30.0);
    // A span of 0 is raised to 1.
    plot.setTimeLength(0);
    QCOMPARE(plot.timeLength(), 1);
    QCOMPARE(plot.zoomer()->zoomBase(), QRectF(0, -1, 1, 11));

    // A zoom narrower than ten samples or lower than 10.01 is widened.
    plot.zoomer()->zoom(QRectF(0.2, 0, 0.0001, 2));
    // Ten samples at 32000 a second last 0.0003125 s, more than the 0.0001 s asked for; the height
    // asked for was 2.
    QVERIFY(plot.zoomer()->zoomRect().width() >= 10.0 / 32000);
    QVERIFY(plot.zoomer()->zoomRect().height() >= 10.01);
    // Back at the base the whole span shows, whatever rectangle was reported.
    plot.zoomer()->zoom(0);
    QCOMPARE(kvlPlotAxis(plot.canvas(), xBottom)->range(), QCPRange(0, 1));
    // An unknown rate sets no lower width and never divides.
    plot.setSampleRate(0);
    // Ten samples divided by a rate of 0 would give an infinite width, which the next check would
    // catch.
    plot.zoomer()->zoom(QRectF(0.2, 0, 0.0001, 11));
    QVERIFY(std::isfinite(plot.zoomer()->zoomRect().width()));
}

void TestOctaveClickPlot::clickRender_data()
{
    GuiRender::addThemeRows();
}

void TestOctaveClickPlot::clickRender()
{
    QFETCH(int, theme);
    // A span of 1 s lets the 1000 points, 1 ms apart, fill the time axis; index 700 stands at 0.7.
    KvlClickPlot plot(32000, 1);
    GuiRender::applyTheme(&plot, GuiRender::Theme(theme));
    plot.resize(700, 320);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    std::vector<double> strengths(1000, 0.4);
    strengths[700] = 6.0;                // a click, clear of the legend
    strengths[600] = double(1.5677891f); // exactly the threshold: no dot
    strengths[800] = 1.2;
    plot.addData(trace(1000, strengths, 1, 0));
    QApplication::processEvents();
    GuiRender::render(&plot, QStringLiteral("KvlClickPlot-%1").arg(QTest::currentDataTag()));
    QCustomPlot *canvas = plot.canvas();
    const QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A box of 7 by 7 pixels centred on the point, enough to take in a dot despite rounding to
    // whole pixels.
    const auto around = [&](double x, double y) {
        return QRect(int(canvas->xAxis->coordToPixel(x)) - 3, int(canvas->yAxis->coordToPixel(y)) - 3, 7, 7);
    };
    QVERIFY(PlotTest::countColour(image, around(0.7, 6.0), Qt::yellow, 30) > 4);
    QCOMPARE(PlotTest::countColour(image, around(0.6, 1.5677891), Qt::yellow, 30), 0);
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it;
// without that the test would not link.
QTEST_MAIN(TestOctaveClickPlot)
#include "tst_octaveclickplot.moc"
