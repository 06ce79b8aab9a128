/*
 * Checks the wav statistics plot from the outside: axes, threshold lines, titles, the sliding
 * window of records, gap filling, pausing and the readout legend. Plots come mainly from
 * statsPlot(), records made by record() go in through addData(), and the results are read back
 * from curve values, titles, the zoomer or a rendered image. The x axis is age in seconds, so the
 * newest record has index 0 in a curve's values and lies at the right end of the reversed axis.
 * Tests share no plot, so their order does not matter. A test with a matching _data() function
 * runs once for each row of that table.
 */
#include <QtTest>

#include "PlotTestSupport.h"
#include "plots/CCommonPlotZoomer.h"
#include "plots/KvlPlotGrid.h"
#include "plots/KvlPlotSupport.h"
#include "plots/KvlWavStatsLegend.h"
#include "plots/KvlWavStatsPlot.h"
#include "qtcommon/settings/CChartsSettings.h"

namespace {

// Builds a record from a time in seconds and an SPL. A level left at 0 is derived from the SPL:
// 100 gives peak 110, pk-pk 115 and cumulative SEL 105. A true 0 dB can therefore not be passed
// for these three levels, and callers use 0 to mean "no special value".
std::shared_ptr<SWavStatistics> record(int64_t time, float spl, float peak = 0, float pkPk = 0,
                                       float cumSel = 0)
{
    auto r = std::make_shared<SWavStatistics>();
    r->timeStamp = time;
    r->splRmsDb = spl;
    r->peakDb = peak ? peak : spl + 10;
    r->pkPkDb = pkPk ? pkPk : spl + 15;
    r->selCumDb = cumSel ? cumSel : spl + 5;
    return r;
}

// A plot as the chart view makes it: with a parent (so with the SEL threshold line), thresholds set.
std::unique_ptr<KvlWavStatsPlot> statsPlot(unsigned capacity = 160, int interval = 10,
                                           const CChartsSettings &settings = CChartsSettings())
{
    QWidget parent;
    auto plot = std::make_unique<KvlWavStatsPlot>(capacity, interval, settings, &parent);
    // Later tests count on 160 for both thresholds: thresholds() expects it to survive a refused
    // 0, and cumSELTitleLooksAlarmed() picks its levels around it.
    plot->setSELThresh(160);
    plot->setPkThresh(160);
    return plot;
}

// Returns a copy, so a result taken before further addData() calls keeps its values. Index 0 is
// the newest record. The curve pointer is used unchecked, so the plot must have a curve of this
// kind.
std::vector<double> valuesOf(const KvlWavStatsPlot &plot, TraceCurves kind)
{
    return plot.curveByName(kind)->values;
}

} // namespace

class TestWavStatsPlot : public QObject
{
    Q_OBJECT
private slots:
    void timePositions_data();
    void timePositions();
    void levelAxisAndZoomBase();
    void thresholds();
    void titles_data();
    void titles();
    void cumSELTitleLooksAlarmed();
    void resizeAndScroll();
    void windowKeepsCapacity();
    void gapFilling_data();
    void gapFilling();
    void peakKeepInterval();
    void pauseEqualsNoPause();
    void rescaleRule();
    void readoutLegend();
    void rendersCurvesInBothThemes_data();
    void rendersCurvesInBothThemes();
};

void TestWavStatsPlot::timePositions_data()
{
    // The interval is in tenths of a second, and a position is the middle of its record's time
    // slot.
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("last");
    // Slots of 1 s: the first centre is 0.5 and the last is 159 + 0.5 = 159.5.
    QTest::newRow("one per second") << 10 << 160 << 0.5 << 159.5;
    // Halving the interval doubles the table, because the 160 s span is kept: 160 * 10 / 5 = 320
    // slots of 0.5 s, the first centred at 0.25.
    QTest::newRow("two per second") << 5 << 320 << 0.25 << 159.75;
    QTest::newRow("ten per second") << 1 << 1600 << 0.05 << 159.95;
    // Fewer positions than records would be read past: the table covers the capacity.
    QTest::newRow("one per two seconds") << 20 << 160 << 1.0 << 319.0;
    // The refused 0 leaves the same table as an interval of 10.
    QTest::newRow("interval 0 refused") << 0 << 160 << 0.5 << 159.5;
}

void TestWavStatsPlot::timePositions()
{
    QFETCH(int, interval);
    QFETCH(int, count);
    QFETCH(double, first);
    QFETCH(double, last);
    auto plot = statsPlot(160, interval);
    QCOMPARE(plot->timePositions().size(), count);
    // Compared with a tolerance because steps such as 0.1 s have no exact binary form.
    QVERIFY(std::abs(plot->timePositions().first() - first) < 1e-9);
    QVERIFY(std::abs(plot->timePositions().last() - last) < 1e-9);
    // A later interval rebuilds the table; 0 and below are refused.
    plot->setTimeInterval(5);
    QCOMPARE(plot->timePositions().size(), 320);
    plot->setTimeInterval(-3);
    QCOMPARE(plot->timeInterval(), 5);
    QCOMPARE(plot->timePositions().size(), 320);
}

void TestWavStatsPlot::levelAxisAndZoomBase()
{
    auto plot = statsPlot();
    QCOMPARE(plot->plotType(), KvlPlotWavStats);
    plot->setLevelStep_dB(20);
    // QRectF takes a start and a size, QCPRange two bounds: 28 with height 160 is the same level
    // range as 28 to 188 below.
    QCOMPARE(plot->zoomer()->zoomBase(), QRectF(0, 28, 160, 160));
    QCOMPARE(plot->canvas()->yAxis->range(), QCPRange(28, 188));
    QCOMPARE(plot->canvas()->xAxis->range(), QCPRange(0, 160));
    // Reversed, so that age 0, the newest record, is on the right.
    QVERIFY(plot->canvas()->xAxis->rangeReversed());
    QCOMPARE(plot->canvas()->yAxis->tickLabelColor(), QColor(255, 155, 0));
    // The grid's horizontal lines are the value axis' ticks.
    QVERIFY(!plot->grid()->yDiv().isEmpty());
    for (double y : plot->grid()->yDiv())
        QVERIFY(y >= 28 && y <= 188);
    // A new span lays both threshold lines across it.
    plot->timeScaleChanged(60);
    // A threshold line is two points, and the one at index 1 carries the far end of the shown time
    // span. If it did not follow the span, the line would stop short of the edge or run past it.
    QCOMPARE(plot->pkThreshCurve()->data()->at(1)->key, 60.0);
    QCOMPARE(plot->selThreshCurve()->data()->at(1)->key, 60.0);
}

void TestWavStatsPlot::thresholds()
{
    auto plot = statsPlot();
    // A SEL threshold of 0 is ignored and the 160 from statsPlot() stays. The peak threshold
    // behaves differently: further down, 0 is accepted and drawn as a line at 0 dB.
    plot->setSELThresh(0);
    QCOMPARE(plot->selThresh(), 160);
    QCOMPARE(plot->plottableTitle(plot->selThreshCurve()).text, QStringLiteral("CumSEL Threshold: 160"));
    QCOMPARE(plot->selThreshCurve()->pen().color(), QColor(255, 196, 0));
    QCOMPARE(plot->selThreshCurve()->pen().style(), Qt::DashLine);

    // Built without a parent: no SEL line, the threshold only stored; the peak line at 0 dB exists.
    KvlWavStatsPlot bare(160, 10, CChartsSettings());
    bare.setSELThresh(150);
    QCOMPARE(bare.selThresh(), 150);
    QVERIFY(!bare.selThreshCurve());
    bare.setPkThresh(0);
    QVERIFY(bare.pkThreshCurve());
    QCOMPARE(bare.pkThreshCurve()->data()->size(), 2);
    QCOMPARE(bare.pkThreshCurve()->data()->at(0)->value, 0.0);
    // No time scale was set here, so the line ends at the initial span: capacity 160 at one record
    // per second.
    QCOMPARE(bare.pkThreshCurve()->data()->at(1)->key, 160.0);
    QCOMPARE(bare.plottableTitle(bare.pkThreshCurve()).text, QStringLiteral("Peak Threshold: 0"));
}

void TestWavStatsPlot::titles_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("max");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<bool>("framed");
    QTest::addColumn<QColor>("border");
    // Peak titles against a threshold of 160; normal colour yellow, alarm magenta.
    QTest::newRow("far below") << 150.0 << 150.0 << QColor(Qt::yellow) << false << QColor();
    // 158 is 2 dB under the threshold: not yet an alarm, but close enough for white text and an
    // orange frame.
    QTest::newRow("within 3 dB") << 158.0 << 158.0 << QColor(Qt::white) << true << QColor(255, 174, 0);
    QTest::newRow("at the threshold") << 160.0 << 160.0 << QColor(Qt::magenta) << true << QColor(Qt::magenta);
    // Text and frame are decided separately. The text follows the present value, 150, and is back
    // to normal, while the frame follows the maximum, 161, and keeps showing that the threshold
    // was once passed.
    QTest::newRow("was above, now below")
        << 150.0 << 161.0 << QColor(Qt::yellow) << true << QColor(Qt::magenta);
}

void TestWavStatsPlot::titles()
{
    QFETCH(double, value);
    QFETCH(double, max);
    QFETCH(QColor, text);
    QFETCH(bool, framed);
    QFETCH(QColor, border);
    // The part in brackets appears when a maximum is given; the second call passes 0 and gets the
    // value alone. Numbers carry at most six significant digits, which turns 1234567 into
    // 1.23457e+06.
    QCOMPARE(CKvlComStatsPlot::titleText(QStringLiteral("Pk-Pk"), 121.5, 130.2),
             QStringLiteral("Pk-Pk: 121.5 (max: 130.2)"));
    QCOMPARE(CKvlComStatsPlot::titleText(QStringLiteral("SPLrms"), 1234567.0, 0.0),
             QStringLiteral("SPLrms: 1.23457e+06"));
    auto plot = statsPlot();
    QCPAbstractPlottable *peak = plot->curveByName(Peak)->curve;
    plot->pkSPLTitle(peak, QStringLiteral("Peak"), value, max, 160, Qt::yellow, Qt::magenta);
    const KvlPlotTitle title = plot->plottableTitle(peak);
    QCOMPARE(title.textColour, text);
    QCOMPARE(title.framed, framed);
    // The row without a frame holds an invalid border colour as a filler, so the border is
    // compared for framed titles alone.
    if (framed)
        QCOMPARE(title.borderColour, border);
    // Peak titles have no background of their own, unlike the cumulative SEL titles tested next.
    QVERIFY(!title.background.isValid());
}

void TestWavStatsPlot::cumSELTitleLooksAlarmed()
{
    auto plot = statsPlot();
    plot->resize(700, 400);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    QCPAbstractPlottable *cumSel = plot->curveByName(CumSEL)->curve;
    // With the threshold at 160, the value 157.5 is 2.5 dB below and gives the yellow warning
    // background, while the maximum of 161 has passed it and gives the red frame.
    plot->cumSELTitle(cumSel, QStringLiteral("cumSEL"), 157.5, 161);
    const KvlPlotTitle title = plot->plottableTitle(cumSel);
    QCOMPARE(title.text, QStringLiteral("cumSEL: 157.5 (max: 161)"));
    QCOMPARE(title.textColour, QColor(Qt::black));
    QCOMPARE(title.background, QColor(Qt::yellow));
    QVERIFY(title.framed);
    QCOMPARE(title.borderColour, QColor(Qt::red));
    // The title's rectangle comes from the legend layout, so a replot has to take in the new text
    // before titleRect() is read.
    plot->replot();
    const QImage image = PlotTest::render(plot.get(), "wavstats-cumsel-title");
    const QRect box = plot->legendItem(cumSel)->titleRect();
    QVERIFY(!box.isEmpty());
    // The text covers part of the background, so a third of the box in yellow is enough.
    QVERIFY(PlotTest::countColour(image, box, Qt::yellow, 20) > box.width() * box.height() / 3);
    // The box is grown by 2 pixels on each side to take in the frame. More red pixels than the box
    // is wide means more than a single edge was drawn.
    QVERIFY(PlotTest::countColour(image, box.adjusted(-2, -2, 2, 2), Qt::red, 40) > box.width());
    QVERIFY(PlotTest::countColour(image, box, Qt::black, 60) > 20);

    // Far below: blue on green, no frame.
    plot->cumSELTitle(cumSel, QStringLiteral("cumSEL"), 100, 100);
    QCOMPARE(plot->plottableTitle(cumSel).background, QColor(Qt::green));
    QVERIFY(!plot->plottableTitle(cumSel).framed);
    // A level equal to the threshold already counts as reached: yellow on red. The maximum of 0
    // leaves the bracketed part out of the text.
    plot->cumSELTitle(cumSel, QStringLiteral("cumSEL"), 160, 0);
    QCOMPARE(plot->plottableTitle(cumSel).textColour, QColor(Qt::yellow));
    QCOMPARE(plot->plottableTitle(cumSel).background, QColor(Qt::red));
    QCOMPARE(plot->plottableTitle(cumSel).text, QStringLiteral("cumSEL: 160"));
}

void TestWavStatsPlot::resizeAndScroll()
{
    auto plot = statsPlot();
    // The spy is attached before resize() and show(), so that it also catches a signal sent while
    // the widget gets its first layout.
    QSignalSpy resized(plot.get(), &CKvlComStatsPlot::signalResize);
    plot->resize(860, 300);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    QVERIFY(!resized.isEmpty());
    QCOMPARE(resized.last().first().toInt(), 800);

    for (int i = 0; i < 100; ++i)
        plot->addData(record(1000 + i, 100));
    // The view must be shorter than the data for scrolling to have room: 60 s shown out of 100 s
    // recorded.
    plot->timeScaleChanged(60);
    QCOMPARE(plot->maxTime(), 100.0);
    // 500 lies outside the 100 s of data, and the view stays at the live end.
    plot->scroll(500);
    QCOMPARE(plot->scrollPos(), 0.0);
    plot->scroll(70);
    QVERIFY(plot->isScrolled());
    // 100 s of data and a scroll to 70 give position 100 - 70 = 30, so the 60 s view covers ages
    // 30 to 90. The zoomer, the axis and the threshold line must all agree on that window.
    QCOMPARE(plot->scrollPos(), 30.0);
    QCOMPARE(plot->zoomer()->zoomRect().x(), 30.0);
    QCOMPARE(plot->zoomer()->zoomRect().width(), 60.0);
    QCOMPARE(plot->canvas()->xAxis->range(), QCPRange(30, 90));
    QCOMPARE(plot->pkThreshCurve()->data()->at(1)->key, 90.0);
    // A zoom leaving the window is pulled back inside it.
    plot->zoomer()->zoom(QRectF(10, 50, 40, 20));
    // The requested rectangle starts at age 10, before the window's start at 30. It is moved, not
    // cut: the width of 40 and the levels stay as asked.
    QCOMPARE(plot->zoomer()->zoomRect(), QRectF(30, 50, 40, 20));
    // New data returns to the live view.
    plot->addData(record(1100, 100));
    QVERIFY(!plot->isScrolled());
}

void TestWavStatsPlot::windowKeepsCapacity()
{
    auto plot = statsPlot();
    plot->addData(record(1000, 100, 110, 120, 90));
    // The level limits span all four curves: the minimum here is the cumulative SEL and the
    // maximum the pk-pk level.
    QCOMPARE(plot->minLevel(), 90.0);
    QCOMPARE(plot->maxLevel(), 120.0);
    // Together with the record above this makes 161 records for 160 places, so the first one drops
    // out.
    for (int i = 1; i <= 160; ++i)
        plot->addData(record(1000 + i, 100 + i % 7));
    QCOMPARE(plot->numRecs(), 160u);
    QCOMPARE(plot->maxTime(), 160.0);
    const auto spl = valuesOf(*plot, SPLrms);
    QCOMPARE(spl.size(), size_t(160));
    // The newest record is i = 160, and 160 % 7 = 6 gives 106; the oldest one kept is i = 1 with
    // 101. The order of the values is thus newest first.
    QCOMPARE(spl[0], double(100 + 160 % 7));
    QCOMPARE(spl[159], double(100 + 1 % 7));
    QCOMPARE(plot->curveByName(SPLrms)->curve->data()->size(), 160);
    QCOMPARE(plot->curveByName(SPLrms)->curve->data()->at(0)->key, 0.5);
    QCOMPARE(plot->plottableTitle(plot->curveByName(SPLrms)->curve).text,
             QStringLiteral("SPLrms: 106 (max: 106)"));
}

void TestWavStatsPlot::gapFilling_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<qint64>("gap");
    QTest::addColumn<unsigned>("records");
    // The number of copies is (gap - 1 s) times the records per second: (5 - 1) * 1 = 4, plus the
    // two real records makes 6.
    QTest::newRow("5 s at one per second: 4 copies") << 10 << qint64(5) << 6u;
    // A gap of 2 s is still taken as normal spacing and is not filled, although the formula would
    // give one copy.
    QTest::newRow("2 s: none") << 10 << qint64(2) << 2u;
    // (3 - 1) * 10 = 20 copies, plus the two real records.
    QTest::newRow("3 s at ten per second: 20 copies") << 1 << qint64(3) << 22u;
    QTest::newRow("backwards: none") << 10 << qint64(-50) << 2u;
    // The copies are limited to one window, so a long gap cannot grow the data beyond the
    // capacity.
    QTest::newRow("a day: one window") << 10 << qint64(86400) << 160u;
    // Expects the same 6 records as a gap of 5 s, which is the value in the low 32 bits of 2^40 +
    // 5.
    QTest::newRow("beyond 32 bits") << 10 << (qint64(1) << 40) + 5 << 6u;
}

void TestWavStatsPlot::gapFilling()
{
    QFETCH(int, interval);
    QFETCH(qint64, gap);
    QFETCH(unsigned, records);
    auto plot = statsPlot(160, interval);
    plot->addData(record(100000000, 80));
    plot->addData(record(100000000 + gap, 90));
    QCOMPARE(plot->numRecs(), records);
    const auto spl = valuesOf(*plot, SPLrms);
    // The copies repeat the record after the gap, not the one before it, so everything except the
    // oldest entry reads 90.
    for (unsigned i = 0; i + 1 < records; ++i)
        QCOMPARE(spl[i], 90.0);
    // When the copies fill the whole window, the 80 dB record has been pushed out and there is
    // nothing to compare.
    if (records < 160)
        QCOMPARE(spl[records - 1], 80.0);
}

void TestWavStatsPlot::peakKeepInterval()
{
    auto plot = statsPlot();
    // Keeps a maximum for 160 s. The record with 150 dB has time 1000, so it still counts at 1100
    // and no longer at 1170.
    plot->setMaxKeepInterv(160, false);
    plot->addData(record(1000, 100, 150));
    for (int i = 1; i <= 100; ++i)
        plot->addData(record(1000 + i, 100, 120));
    QCOMPARE(plot->curveByName(Peak)->curve->maximum(), 150.0f);
    // The peaks cycle through 130, 129 and 128, so the expected maximum is known once the 150 has
    // expired.
    for (int i = 101; i <= 170; ++i)
        plot->addData(record(1000 + i, 100, 130 - (i % 3)));
    // The 150 dB peak is more than 160 s old: the largest kept is 130.
    QCOMPARE(plot->curveByName(Peak)->curve->maximum(), 130.0f);
}

void TestWavStatsPlot::pauseEqualsNoPause()
{
    // Three plots get the same first ten records: one is never paused, one is paused for less than
    // a window, and one stays paused until far more than a window has arrived.
    auto reference = statsPlot(40);
    auto paused = statsPlot(40);
    auto bounded = statsPlot(40);
    for (int i = 0; i < 10; ++i) {
        reference->addData(record(1000 + i, 100 + i));
        paused->addData(record(1000 + i, 100 + i));
        bounded->addData(record(1000 + i, 100 + i));
    }
    paused->setPause(true);
    bounded->setPause(true);
    QVERIFY(paused->isPause());
    for (int i = 10; i < 40; ++i) {
        // The 170 dB peak arrives during the pause, so its maximum has to be found on resuming. 0
        // lets record() derive the peak.
        const float peakLevel = i == 12 ? 170.f : 0.f;
        // From i = 21 on the times are 3 s later, so 1020 is followed by 1024. This puts a gap
        // inside the pause, and resuming must fill it just as live data would.
        reference->addData(record(1000 + i + (i > 20 ? 3 : 0), 60 + i, peakLevel));
        paused->addData(record(1000 + i + (i > 20 ? 3 : 0), 60 + i, peakLevel));
    }
    // The 30 records received are counted, not the copies for the gap; those are added on
    // resuming.
    QCOMPARE(paused->pausedRecords(), 30);
    // The curves stay frozen while paused: the newest value is still that of i = 9.
    QCOMPARE(valuesOf(*paused, SPLrms)[0], 100.0 + 9);
    paused->setPause(false);
    QCOMPARE(paused->pausedRecords(), 0);
    QCOMPARE(paused->numRecs(), reference->numRecs());
    for (TraceCurves kind : {SPLrms, Peak, PkPk, CumSEL})
        QCOMPARE(valuesOf(*paused, kind), valuesOf(*reference, kind));
    // The title contains the maximum, so this also compares the maxima of the two plots.
    QCOMPARE(paused->legendData().first().title, reference->legendData().first().title);

    // A pause longer than the window keeps one window of records; the window and the maxima come out
    // as without the pause.
    for (int i = 40; i < 200; ++i) {
        const float peakLevel = i == 50 ? 175.f : 0.f;
        // 1003 + i continues the reference's shifted times without a gap: 1042 is followed by
        // 1043.
        reference->addData(record(1003 + i, 60 + i % 9, peakLevel));
        bounded->addData(record(1003 + i, 60 + i % 9, peakLevel));
    }
    QCOMPARE(bounded->pausedRecords(), 40);
    bounded->setPause(false);
    for (TraceCurves kind : {SPLrms, Peak, PkPk, CumSEL})
        QCOMPARE(valuesOf(*bounded, kind), valuesOf(*reference, kind));
    // The 175 dB peak at i = 50 is not among the last 40 records, i = 160 to 199, so the maximum
    // has to survive although its record was dropped from the pause buffer.
    QCOMPARE(bounded->curveByName(Peak)->curve->maximum(), 175.0f);
}

void TestWavStatsPlot::rescaleRule()
{
    auto plot = statsPlot();
    plot->addData(record(1000, 100, 140, 150, 110));
    // The axis leaves 20 dB on both sides of the data: levels from 100 to 150 give 80 to 170, a
    // height of 90.
    QCOMPARE(plot->zoomer()->zoomBase(), QRectF(0, 80, 160, 90));
    // Within 5 % of the range (and no widening): the axes stay.
    plot->resetPlotData();
    // The minimum moves from 100 to 101, so a new scale would start at 81. The change is too
    // small, and the old base stays.
    plot->addData(record(2000, 101, 140, 150, 110));
    QCOMPARE(plot->minLevel(), 101.0);
    QCOMPARE(plot->zoomer()->zoomBase(), QRectF(0, 80, 160, 90));
    // A widening re-scales at once.
    plot->addData(record(2001, 101, 160, 150, 110));
    // Now the maximum leaves the old data range, and both ends are set anew: 101 - 20 = 81 and 160
    // + 20 = 180, a height of 99. The 1 dB held back before is taken in as well.
    QCOMPARE(plot->zoomer()->zoomBase(), QRectF(0, 81, 160, 99));
}

void TestWavStatsPlot::readoutLegend()
{
    auto plot = statsPlot();
    KvlWavStatsLegend legend;
    QCOMPARE(legend.accessibleName(), QStringLiteral("readoutPanel"));
    // Connected before the record is added, because the labels are filled by the signal that
    // addData() causes.
    connect(plot.get(), &KvlWavStatsPlot::legendDataChanged, &legend, &KvlWavStatsLegend::updateLegend);
    plot->addData(record(1000, 5.5, 7, 8, 9));
    QCOMPARE(legend.labels().size(), 4);
    // The number after the title has two decimals and is padded to six characters, which keeps the
    // readings aligned: 5.50 gets two extra spaces, 123.46 below gets none.
    QCOMPARE(legend.labels().first()->text(), QStringLiteral("SPLrms: 5.5 (max: 5.5):   5.50"));
    QCOMPARE(legend.labels().first()->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    QCOMPARE(KvlWavStatsLegend::itemText({QStringLiteral("<b>x</b>"), 123.456, {}}),
             QStringLiteral("<b>x</b>: 123.46"));
    // Plain text makes a label show markup in a title literally instead of interpreting it.
    QCOMPARE(legend.labels().first()->textFormat(), Qt::PlainText);
}

void TestWavStatsPlot::rendersCurvesInBothThemes_data()
{
    PlotTest::addThemeRows();
}

void TestWavStatsPlot::rendersCurvesInBothThemes()
{
    QFETCH(QColor, window);
    QFETCH(QColor, text);
    CChartsSettings settings;
    settings.setLgndAlignment(Qt::AlignTop);
    auto plot = statsPlot(60, 10, settings);
    PlotTest::applyTheme(plot.get(), window, text);
    plot->resize(700, 420);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    // 60 records fill the 60 s window, so the curves cross the whole data area. The four levels
    // differ in shape or height, which keeps a curve from hiding behind another.
    for (int i = 0; i < 60; ++i)
        plot->addData(record(1000 + i, float(90 + 10 * std::sin(i / 6.0)), 140, 125, float(100 + i / 3.0)));
    plot->setLevelStep_dB(10);
    const QImage image
        = PlotTest::render(plot.get(), QStringLiteral("wavstats-%1").arg(QTest::currentDataTag()));
    const QRect area = plot->canvas()->axisRect()->rect();
    // Each curve in its colour inside the data area, newest records on the right.
    for (const QColor &colour : {plotColor(0), plotColor(1), plotColor(2), plotColor(4)})
        QVERIFY2(PlotTest::countColour(image, area, colour, 30) > 50, qPrintable(colour.name()));
    const QRect rightHalf(area.center().x(), area.top(), area.width() / 2, area.height());
    QVERIFY(PlotTest::countColour(image, rightHalf, plotColor(1), 30) > 20);
    // The level axis in orange, the legend above the data area in the theme's text colour ... and
    // the titles in their curves' colours.
    QVERIFY(PlotTest::countColour(image, QRect(0, area.top(), area.left(), area.height()),
                                  QColor(255, 155, 0), 40)
            > 20);
    QVERIFY(PlotTest::countColour(image, QRect(0, 0, image.width(), area.top()), plotColor(4), 60) > 10);
    // The bottom left corner lies outside the axes and legend and must show the theme's window
    // colour.
    QVERIFY(PlotTest::near(image.pixel(2, image.height() - 2), window, 2));
}

// The test class has Q_OBJECT and is declared in a .cpp file, so its moc output has to be included
// after it.
QTEST_MAIN(TestWavStatsPlot)
#include "tst_wavstatsplot.moc"
