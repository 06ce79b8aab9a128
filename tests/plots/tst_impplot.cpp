#include <algorithm>
#include <cmath>
#include <vector>

#include <QtTest>

#include "PlotTestSupport.h"
#include "plots/CCommonPlotZoomer.h"
#include "plots/CImpCurve.h"
#include "plots/KvlImpPlotDB.h"
#include "plots/KvlImpPlotMPA.h"
#include "qtcommon/settings/CChartsSettings.h"
#include "support/GuiRender.h"

namespace {

// A bandwidth of 12800 Hz gives the plots a sample rate of 32000 (the WAV rate factor 2.5).
constexpr uint32_t kBandwidth = 12800;
constexpr uint32_t kRate = 32000;
constexpr int kLevels = 500;
// Pressures are the dB values times this: well above 1000 µPa, as real pressures are.
constexpr double kPa = 100.0;
const HylDeviceId kDevice(HylDeviceType(5), 1234);

SImpulseStatistics::SIMP impulse(uint32_t start, uint32_t start90, uint32_t end90, uint32_t end,
                                 double peakDb, double selDb = 0)
{
    SImpulseStatistics::SIMP imp;
    imp.startSample = start;
    imp.start90 = start90;
    imp.end90 = end90;
    imp.endSample = end;
    imp.peakDb = peakDb;
    imp.peak = peakDb * kPa;
    imp.selDb = selDb;
    return imp;
}

// One second of levels: flat at level with a peak of level + 10 at sample 250; thresholds 120 / 110 dB.
std::shared_ptr<SImpulseStatistics> record(uint32_t time, float level = 100.0f,
                                           std::vector<SImpulseStatistics::SIMP> impulses = {})
{
    auto r = std::make_shared<SImpulseStatistics>();
    r->timeStamp = time;
    r->numPoints = kLevels;
    for (int i = 0; i < kLevels; ++i) {
        const float v = i == 250 ? level + 10.0f : level;
        r->levelTrace[i] = v;
        r->pressureTrace[i] = float(v * kPa);
        r->positionTrace[i] = float(i * 64 + 32);
    }
    r->detectThreshDb = 120.0;
    r->resetThreshDb = 110.0;
    r->detectThresh = 120.0 * kPa;
    r->resetThresh = 110.0 * kPa;
    r->windowSelDb = 140.0;
    r->impulses = std::move(impulses);
    return r;
}

// Plots as the chart view makes them: reset right after construction, one device, 60 s in view.
std::unique_ptr<KvlImpPlotMPA> pressurePlot(uint32_t span = 60)
{
    auto plot = std::make_unique<KvlImpPlotMPA>(7200, 10, span, kBandwidth, false, CChartsSettings(), true);
    plot->setDevId(kDevice);
    plot->resetPlotData();
    return plot;
}

std::unique_ptr<KvlImpPlotDB> dbPlot()
{
    auto plot = std::make_unique<KvlImpPlotDB>(7200, 10, 60, kBandwidth, CChartsSettings());
    plot->setDevId(kDevice);
    plot->setSELThresh(160);
    plot->resetPlotData();
    return plot;
}

// Ages are single precision, as the level samples' own.
bool near(double a, double b)
{
    return qAbs(a - b) < 1e-6;
}

QString kindsOf(const KvlImpPointStore &store, int from = 0)
{
    QString text;
    for (int i = from; i < store.count(); ++i)
        text += QStringLiteral("TIM")[int(store.kinds()[i])];
    return text;
}

// A bare plot with a black data area filling the widget, x 0 .. 4 and y 100 .. 200.
std::unique_ptr<QCustomPlot> curveCanvas()
{
    auto plot = PlotTest::shownPlot(400, 200, true);
    plot->setBackground(Qt::black);
    plot->xAxis->grid()->setVisible(false);
    plot->yAxis->grid()->setVisible(false);
    plot->xAxis->setRange(0, 4);
    plot->yAxis->setRange(100, 200);
    return plot;
}

} // namespace

class TestImpPlot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { GuiRender::pinStyleAndFont(); }
    void segmentCodes_data();
    void segmentCodes();
    void segmentsRendered();
    void markersOnlyWhereXAgree();
    void pointStoreCapacity_data();
    void pointStoreCapacity();
    void oneImpulseOutline();
    void recordWithoutImpulses();
    void recordLeftUntouched();
    void gaps_data();
    void gaps();
    void pendingEnd_data();
    void pendingEnd();
    void emptyRecordIgnored();
    void thinnedLevels();
    void thinnedLevelsOfAFullRing();
    void zoomBaseWidensOnce();
    void pauseHoldsCopies();
    void headerErrors();
    void renderPressurePlot_data();
    void renderPressurePlot();
    void dbExposurePoints();
    void dbAgeingAndReset();
    void dbZeroExposureChangesNothing();
};

void TestImpPlot::segmentCodes_data()
{
    QTest::addColumn<double>("code");
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("kind");
    QTest::newRow("threshold") << -120.0 << 120.0 << int(KvlImpSegment::Threshold);
    QTest::newRow("zero is threshold") << 0.0 << 0.0 << int(KvlImpSegment::Threshold);
    QTest::newRow("impulse") << 150.0 << 150.0 << int(KvlImpSegment::Impulse);
    QTest::newRow("1000 is impulse") << 1000.0 << 1000.0 << int(KvlImpSegment::Impulse);
    QTest::newRow("marked") << 1150.0 << 150.0 << int(KvlImpSegment::Marked);
}

void TestImpPlot::segmentCodes()
{
    QFETCH(double, code);
    QFETCH(double, level);
    QFETCH(int, kind);
    double decoded = -1;
    KvlImpSegment decodedKind = KvlImpSegment::Marked;
    CImpCurve::decode(code, decoded, decodedKind);
    QCOMPARE(decoded, level);
    QCOMPARE(int(decodedKind), kind);
}

void TestImpPlot::segmentsRendered()
{
    auto plot = curveCanvas();
    auto *curve = new CImpCurve(plot->xAxis, plot->yAxis, QStringLiteral("outline"));
    curve->setAntialiased(false);
    curve->setCodedData({0, 1, 1, 3, 3, 4}, {-120, -120, 150, 150, 1150, 1150});
    plot->replot();
    const QImage image = PlotTest::render(plot.get(), QStringLiteral("impcurve-segments"));
    const auto col = [&](double x) {
        return int(plot->xAxis->coordToPixel(x));
    };
    const auto row = [&](double y) {
        return int(plot->yAxis->coordToPixel(y));
    };
    const auto count = [&](const QRect &area, const QColor &colour) {
        return PlotTest::countColour(image, area, colour, 16);
    };
    const QColor marked(255, 0, 119);
    // Threshold: dotted yellow at 120 from x 0 to 1.
    const QRect threshold(col(0.1), row(120), col(0.9) - col(0.1), 1);
    QVERIFY(count(threshold, Qt::yellow) > 3);
    QVERIFY(count(threshold, Qt::yellow) < threshold.width() / 2 + 2);
    // A segment takes the pen of its first point: up from 120 to 150 at x 1 is still threshold-coloured.
    const QRect rise(col(1), row(148), 1, row(122) - row(148));
    QVERIFY(count(rise, Qt::yellow) > 2);
    QVERIFY(count(rise, Qt::yellow) < rise.height());
    // Impulse: dotted magenta along 150 from x 1 to 3.
    const QRect peak(col(1.1), row(150), col(2.9) - col(1.1), 1);
    QVERIFY(count(peak, Qt::magenta) > 10);
    QVERIFY(count(peak, Qt::magenta) < peak.width() / 2 + 2);
    QCOMPARE(count(peak, marked), 0);
    // Marked: solid rgb(255, 0, 119) along 150 from x 3 to 4, at 150 (not 1150).
    const QRect window(col(3.05), row(150), col(3.95) - col(3.05), 1);
    QCOMPARE(count(window, marked), window.width());
    QCOMPARE(count(QRect(0, 0, image.width(), row(150) - 2), marked), 0);

    // One point ends no segment: nothing is drawn.
    curve->setCodedData({1}, {1150});
    plot->replot();
    QVERIFY(GuiRender::isBlank(plot->grab().toImage()));
}

void TestImpPlot::markersOnlyWhereXAgree()
{
    auto plot = curveCanvas();
    plot->xAxis->setRange(0, 10);
    const QColor marked(255, 0, 119);
    auto *curve = new CShortImpCurve(plot->xAxis, plot->yAxis, QString());
    curve->setPen(QPen(marked));
    curve->setAntialiased(false);
    curve->setData({5, 5, 7, 7, 8, 8.001}, {100, 130, 100, 140, 100, 150});
    plot->replot();
    const QImage image = PlotTest::render(plot.get(), QStringLiteral("impcurve-markers"));
    const auto col = [&](double x) {
        return int(plot->xAxis->coordToPixel(x));
    };
    const auto row = [&](double y) {
        return int(plot->yAxis->coordToPixel(y));
    };
    QVERIFY(PlotTest::rowsWithColour(image, col(5), marked).contains(row(125)));
    QVERIFY(PlotTest::rowsWithColour(image, col(7), marked).contains(row(135)));
    QVERIFY(!PlotTest::rowsWithColour(image, col(7), marked).contains(row(145)));
    // Neither the slanted step from (5, 130) to (7, 100) nor a pair a hair apart is drawn.
    QVERIFY(PlotTest::rowsWithColour(image, col(6), marked).isEmpty());
    QVERIFY(PlotTest::rowsWithColour(image, col(8), marked).isEmpty());
}

void TestImpPlot::pointStoreCapacity_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("maxAge");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("more");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("dropped");
    QTest::newRow("boxes") << 144000 << 20 << 7200.0 << 143999 << 1 << 143980 << 20;
    QTest::newRow("marker pairs") << 14400 << 2 << 0.0 << 14398 << 2 << 14398 << 2;
    QTest::newRow("exposure points") << 7200 << 1 << 7200.0 << 7199 << 1 << 7199 << 1;
}

void TestImpPlot::pointStoreCapacity()
{
    QFETCH(int, capacity);
    QFETCH(int, step);
    QFETCH(double, maxAge);
    QFETCH(int, before);
    QFETCH(int, more);
    QFETCH(int, after);
    QFETCH(int, dropped);
    KvlImpPointStore store(capacity, step, maxAge);
    for (int i = 0; i < before; ++i)
        store.append(0.5, i);
    QCOMPARE(store.count(), before);
    QCOMPARE(store.dropped(), 0);
    for (int i = 0; i < more; ++i)
        store.append(0.25, before + i);
    QCOMPARE(store.count(), after);
    QCOMPARE(store.dropped(), dropped);
    QCOMPARE(store.levels()[0], double(dropped)); // the oldest went first
    // Older than the maximum age: gone at the next append, when there is a maximum.
    store.ageBy(maxAge + 1.0);
    store.append(0.0, -1);
    QCOMPARE(store.count(), maxAge > 0 ? 1 : after + 1);
}

void TestImpPlot::oneImpulseOutline()
{
    auto plot = pressurePlot();
    plot->addData(record(10, 100.0f, {impulse(100, 120, 300, 400, 130)}));
    const KvlImpPointStore &boxes = plot->boxes();
    // Threshold start, rising edge, window start mark, window end mark, falling edge, threshold end.
    QCOMPARE(kindsOf(boxes), QStringLiteral("TIIMMMMMIIITT"));
    const double thr = 120 * kPa, L = 130 * kPa, rst = 110 * kPa;
    const QList<double> levels{thr, thr, L, L, thr, L, L, rst, L, L, rst, thr, thr};
    for (int i = 0; i < levels.size(); ++i)
        QCOMPARE(boxes.levels()[i], levels[i]); // true pressures, impulse-coloured: not 1000 µPa low
    QCOMPARE(boxes.ages()[0], double(plot->sampleAge(kLevels - 1)));
    QVERIFY(near(boxes.ages()[1], (32000.0 - 100) / 32000));
    QVERIFY(near(boxes.ages()[3], (32000.0 - 120) / 32000));
    QVERIFY(near(boxes.ages()[6], (32000.0 - 300) / 32000));
    QVERIFY(near(boxes.ages()[9], (32000.0 - 400) / 32000));
    QCOMPARE(boxes.ages()[12], double(plot->sampleAge(0)));
    QCOMPARE(plot->markers().count(), 2);
    QCOMPARE(plot->markers().levels()[0], rst);
    QCOMPARE(plot->markers().levels()[1], L);
    QCOMPARE(plot->impCount(), 1);
    QCOMPARE(plot->plottableTitle(plot->impLegend()).text, QStringLiteral("Impulse: 1"));
    QCOMPARE(plot->plottableTitle(plot->threshCurve()).text, QStringLiteral("Detect Threshold: 12000"));
    QCOMPARE(plot->plottableTitle(plot->levelCurve()).text,
             QStringLiteral("Sound Pressure: 11000 (max: 11000)"));
    QCOMPARE(plot->plottableTitle(plot->levelCurve()).textColour, plot->levelColor());
    QCOMPARE(plot->threshCurve()->dataCount(), 13);
}

void TestImpPlot::recordWithoutImpulses()
{
    auto plot = pressurePlot();
    plot->addData(record(10));
    QCOMPARE(kindsOf(plot->boxes()), QStringLiteral("TT"));
    QCOMPARE(plot->boxes().levels()[1], 120 * kPa);
    plot->addData(record(11));
    QCOMPARE(kindsOf(plot->boxes()), QStringLiteral("TTTT"));
    QVERIFY(near(plot->boxes().ages()[0], plot->sampleAge(2 * kLevels - 1))); // aged with its samples
    QCOMPARE(plot->markers().count(), 0);
}

void TestImpPlot::recordLeftUntouched()
{
    auto plot = pressurePlot();
    plot->addData(record(10));
    auto lost = record(11, 100.0f, {impulse(100, 120, 300, 400, 130)});
    lost->padded = true;
    for (int i = 0; i < kLevels; ++i)
        lost->pressureTrace[i] = 0.0f;
    const SImpulseStatistics before(*lost);
    plot->addData(lost);
    // The record is shared with the loggers: the plot reverses and fills its own copy.
    for (int i = 0; i < kLevels; ++i) {
        QCOMPARE(lost->pressureTrace[i], before.pressureTrace[i]);
        QCOMPARE(lost->levelTrace[i], before.levelTrace[i]);
        QCOMPARE(lost->positionTrace[i], before.positionTrace[i]);
    }
    // Lost data is drawn at the ambient level of the record before.
    QCOMPARE(plot->ambientLevel(), 0.3333 * 30000.0);
    QCOMPARE(double(plot->sampleLevel(0)), double(float(plot->ambientLevel())));
    QCOMPARE(double(plot->sampleLevel(kLevels + 1)), 100 * kPa);
    QVERIFY(near(plot->sampleAge(0), 0.001));
    QVERIFY(near(plot->sampleAge(kLevels), 1.001));
}

void TestImpPlot::gaps_data()
{
    QTest::addColumn<QList<uint>>("times");
    QTest::addColumn<uint>("samples");
    QTest::addColumn<double>("maxTime");
    QTest::addColumn<double>("oldestAge");
    const double oldest = (32000.0 - 32) / 32000;
    QTest::newRow("contiguous") << QList<uint>{10, 11, 12, 13, 14} << 2500u << 5.0 << oldest + 4;
    QTest::newRow("two missing seconds drawn contiguous")
        << QList<uint>{10, 13} << 1000u << 2.0 << oldest + 1;
    QTest::newRow("three missing seconds filled") << QList<uint>{10, 14} << 2500u << 5.0 << oldest + 4;
    QTest::newRow("gap after five records") << QList<uint>{10, 11, 12, 13, 17} << 4000u << 8.0 << oldest + 7;
    QTest::newRow("time running backwards") << QList<uint>{10, 5} << 1000u << 2.0 << oldest + 1;
}

void TestImpPlot::gaps()
{
    QFETCH(QList<uint>, times);
    QFETCH(uint, samples);
    QFETCH(double, maxTime);
    QFETCH(double, oldestAge);
    auto plot = pressurePlot();
    for (uint t : times)
        plot->addData(record(t));
    QCOMPARE(plot->sampleCount(), samples);
    QCOMPARE(plot->maxTime(), maxTime);
    QVERIFY2(qAbs(plot->sampleAge(samples - 1) - oldestAge) < 1e-3,
             qPrintable(QString::number(plot->sampleAge(samples - 1))));
    // Fill samples sit at the ambient level, between the two records.
    const uint filled = samples - kLevels * uint(times.size());
    for (uint i = kLevels; i < kLevels + filled; i += 97)
        QCOMPARE(double(plot->sampleLevel(i)), double(float(plot->ambientLevel())));
}

void TestImpPlot::pendingEnd_data()
{
    QTest::addColumn<uint>("endSample");
    QTest::addColumn<double>("edgeAge");
    QTest::newRow("ends in the next second") << kRate + 3200 << 0.9;
    // Beyond the next second the search stops at the newest sample instead of reading before it.
    QTest::newRow("ends two seconds on") << 3 * kRate << 0.001;
}

void TestImpPlot::pendingEnd()
{
    QFETCH(uint, endSample);
    QFETCH(double, edgeAge);
    auto plot = pressurePlot();
    plot->addData(record(10, 100.0f, {impulse(100, 120, 300, endSample, 130)}));
    QCOMPARE(plot->pendingEnd(), int(endSample - kRate));
    QCOMPARE(kindsOf(plot->boxes()), QStringLiteral("TIIMMMMMI")); // no falling edge, no threshold end
    const int first = plot->boxes().count();
    plot->addData(record(11));
    QCOMPARE(plot->pendingEnd(), 0);
    // Peak line on, falling edge to the reset threshold, then the threshold line resumes.
    QCOMPARE(kindsOf(plot->boxes(), first), QStringLiteral("IIITTT"));
    QCOMPARE(plot->boxes().levels()[first + 2], 110 * kPa);
    QVERIFY2(qAbs(plot->boxes().ages()[first + 1] - edgeAge) < 3e-3,
             qPrintable(QString::number(plot->boxes().ages()[first + 1])));
}

void TestImpPlot::emptyRecordIgnored()
{
    auto plot = pressurePlot();
    auto empty = record(10);
    empty->numPoints = 0;
    plot->addData(empty);
    plot->addData(nullptr);
    QCOMPARE(plot->sampleCount(), 0u);
    QCOMPARE(plot->boxes().count(), 0);
    plot->addData(record(11));
    QCOMPARE(plot->sampleCount(), uint(kLevels));
}

void TestImpPlot::thinnedLevels()
{
    auto plot = pressurePlot(60);
    for (uint t = 0; t < 24; ++t)
        plot->addData(record(100 + t, 100.0f + t));
    // 12000 samples in view: step 4, each chunk's largest and smallest level in age order.
    QCPGraph *curve = plot->levelCurve();
    QVERIFY(curve->dataCount() >= 5998 && curve->dataCount() <= 6000);
    double top = 0;
    for (int i = 1; i < curve->dataCount(); ++i) {
        QVERIFY(curve->data()->at(i)->key >= curve->data()->at(i - 1)->key);
        top = std::max(top, curve->data()->at(i)->value);
    }
    QCOMPARE(top, (123 + 10) * kPa); // the peaks survive the thinning
}

void TestImpPlot::thinnedLevelsOfAFullRing()
{
    // The whole ring in view (two hours, buckets of 1200 levels): a long gap fills it at one ambient level
    // (every bucket a tie), then records of scattered levels turn it by a little more than a bucket each.
    // Every drawn point must be the first smallest or largest level of its bucket, at its age, as a plain
    // pass over the held levels finds them.
    auto plot = pressurePlot(7200);
    plot->addData(record(1000));
    plot->addData(record(9000));
    uint32_t x = 7;
    for (uint32_t t = 9001; t < 9009; ++t) {
        auto r = record(t);
        for (int i = 0; i < kLevels; ++i) {
            x = x * 1664525u + 1013904223u;
            r->pressureTrace[i] = float(90 + (x >> 24) % 40) * float(kPa); // ties among 40 values
        }
        plot->addData(r);
    }
    const uint32_t held = plot->heldSamples();
    QCOMPARE(held, KvlImpPlotMPA::kSampleCapacity);
    const uint32_t step = uint32_t(std::ceil(2.0 * held / KvlImpPlotMPA::kPlotPoints));
    std::vector<std::pair<double, double>> expected;
    for (uint32_t i = 0; i < held && expected.size() < KvlImpPlotMPA::kPlotPoints - 1; i += step) {
        uint32_t lo = i, hi = i;
        for (uint32_t j = i; j < std::min(i + step, held); ++j) {
            lo = plot->sampleLevel(j) < plot->sampleLevel(lo) ? j : lo;
            hi = plot->sampleLevel(j) > plot->sampleLevel(hi) ? j : hi;
        }
        for (uint32_t k : {lo, hi})
            expected.emplace_back(plot->sampleAge(k), plot->sampleLevel(k));
    }
    QCPGraph *curve = plot->levelCurve();
    QCOMPARE(curve->dataCount(), int(expected.size()));
    std::sort(expected.begin(), expected.end());
    for (int k = 0; k < curve->dataCount(); ++k) {
        // Ages as the plot keeps them are single precision: a thousandth of a second at two hours.
        const auto &[age, level] = expected[std::size_t(k)];
        if (qAbs(curve->data()->at(k)->key - age) > 1e-3 || curve->data()->at(k)->value != level)
            QFAIL(qPrintable(QStringLiteral("point %1: (%2, %3), not (%4, %5)")
                                 .arg(k)
                                 .arg(curve->data()->at(k)->key)
                                 .arg(curve->data()->at(k)->value)
                                 .arg(age)
                                 .arg(level)));
    }
}

void TestImpPlot::zoomBaseWidensOnce()
{
    auto plot = pressurePlot();
    QSignalSpy spy(plot.get(), &KvlImpPlotMPA::signalResetToFirstZoom);
    plot->addData(record(10));
    QCOMPARE(plot->zoomMin(), 0.3333 * 30000);
    QCOMPARE(plot->zoomMax(), 120 * kPa);
    QCOMPARE(spy.count(), 0);
    plot->addData(record(11, 130.0f));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<HylDeviceId>(), kDevice);
    QCOMPARE(plot->zoomMax(), 140 * kPa);
    plot->addData(record(12, 130.0f));
    QCOMPARE(spy.count(), 1);
    plot->addData(record(13, 50.0f));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(plot->zoomMin(), 50 * kPa);
}

void TestImpPlot::pauseHoldsCopies()
{
    auto plot = pressurePlot();
    plot->addData(record(10));
    plot->setPause(true);
    plot->setPause(true);
    QVERIFY(plot->isPause());
    auto held = record(11, 100.0f, {impulse(100, 120, 300, 400, 130)});
    plot->addData(held);
    plot->addData(record(12));
    plot->addData(record(13));
    QCOMPARE(plot->heldRecords(), 3);
    QCOMPARE(plot->sampleCount(), uint(kLevels));
    held->pressureTrace[0] = 1.0f; // another consumer's change does not reach the held copy
    plot->setPause(false);
    QCOMPARE(plot->heldRecords(), 0);
    QCOMPARE(plot->sampleCount(), 4u * kLevels);
    QCOMPARE(plot->impCount(), 1);
    QCOMPARE(double(plot->sampleLevel(3 * kLevels - 1)), 100 * kPa);

    // A long pause holds at most the plot's kept time.
    plot->setPause(true);
    for (uint t = 0; t < KvlImpPlotMPA::kMaxAge + 1; ++t)
        plot->addData(record(100 + t));
    QCOMPARE(plot->heldRecords(), qsizetype(KvlImpPlotMPA::kMaxAge));
}

void TestImpPlot::headerErrors()
{
    auto plot = pressurePlot();
    plot->addData(record(10));
    plot->handleHeaderError(HylDeviceId(HylDeviceType(5), 999), 3);
    QCOMPARE(plot->lastRecordTime(), 10u);
    plot->handleHeaderError(kDevice, 3);
    QCOMPARE(plot->lastRecordTime(), 0u);
    plot->addData(record(20)); // no gap test after the error
    QCOMPARE(plot->sampleCount(), 2u * kLevels);
}

void TestImpPlot::renderPressurePlot_data()
{
    GuiRender::addThemeRows();
}

void TestImpPlot::renderPressurePlot()
{
    QFETCH(int, theme);
    auto plot = pressurePlot(10);
    GuiRender::applyTheme(plot.get(), GuiRender::Theme(theme));
    plot->resize(640, 320);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    plot->addData(record(10));
    // Rising edge at 1.9 s, 90 % window 1.5 .. 1.4 s, falling edge at 1.1 s.
    auto loud = record(11, 100.0f, {impulse(3200, 16000, 19200, 28800, 130)});
    for (int i = 50; i < 450; ++i)
        loud->pressureTrace[i] = float((i == 250 ? 130 : 125) * kPa);
    plot->addData(loud);
    plot->addData(record(12));
    QApplication::processEvents();
    GuiRender::render(plot.get(), QStringLiteral("KvlImpPlotMPA-%1").arg(QTest::currentDataTag()));
    QCustomPlot *canvas = plot->canvas();
    const QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto col = [&](double age) {
        return int(canvas->xAxis->coordToPixel(age));
    };
    const int peakRow = int(canvas->yAxis->coordToPixel(130 * kPa));
    const int threshRow = int(canvas->yAxis->coordToPixel(120 * kPa));
    const auto count = [&](double from, double to, int row, const QColor &colour) {
        return PlotTest::countColour(
            image, QRect(std::min(col(from), col(to)), row, std::abs(col(to) - col(from)), 1), colour, 24);
    };
    const QColor marked(255, 0, 119);
    QVERIFY(count(1.85, 1.55, peakRow, Qt::magenta) > 3); // impulse colour at the true peak
    QVERIFY(count(1.48, 1.42, peakRow, marked) >= 2);     // the 90 % window, solid
    QVERIFY(count(2.9, 2.1, threshRow, Qt::yellow) > 3);  // threshold line, dotted
    QCOMPARE(count(1.85, 1.55, peakRow, marked), 0);
}

void TestImpPlot::dbExposurePoints()
{
    auto plot = dbPlot();
    QCOMPARE(plot->plotType(), KvlPlotImpDB);
    plot->addData(record(10, 100.0f,
                         {impulse(100, 200, 300, 4000, 125, 120), impulse(8000, 9000, 10000, 16000, 128, 135),
                          impulse(20000, 21000, 22000, 24000, 127, 135)}));
    const KvlImpPointStore &points = plot->cumSEPoints();
    QCOMPARE(points.count(), 1);
    QCOMPARE(points.levels()[0], 135.0);
    // At the end of the first of the two largest: sample 16000 of 32000 is level index 250.
    QCOMPARE(points.ages()[0], double(plot->sampleAge(kLevels - 1 - 250)));
    QCOMPARE(plot->cumSEL(), 135.0);
    plot->addData(record(11));
    QCOMPARE(points.count(), 2);
    QCOMPARE(points.levels()[1], 140.0);
    QCOMPARE(points.ages()[1], double(plot->sampleAge(0)));
    QCOMPARE(plot->cumSELMax(), 140.0);
    // An impulse ending beyond the record is placed at the newest sample; so is one far beyond.
    plot->addData(record(12, 100.0f, {impulse(100, 200, 300, 3 * kRate, 125, 150)}));
    QCOMPARE(points.levels()[2], 150.0);
    QCOMPARE(points.ages()[2], double(plot->sampleAge(0)));
    QCOMPARE(plot->cumSECurve()->dataCount(), 3);
    QCOMPARE(plot->plottableTitle(plot->cumSECurve()).text, QStringLiteral("Cumulative SE: 150 (max: 150)"));
    QVERIFY(plot->selThreshCurve());
}

void TestImpPlot::dbAgeingAndReset()
{
    auto plot = dbPlot();
    plot->addData(record(10));
    const double x = plot->cumSEPoints().ages()[0];
    plot->addData(record(14));
    QVERIFY(qAbs(plot->cumSEPoints().ages()[0] - (x + 3 + 1)) < 1e-9);
    plot->resetPlotData();
    QCOMPARE(plot->cumSEPoints().count(), 0);
    QCOMPARE(plot->cumSECurve()->dataCount(), 0);
    QCOMPARE(plot->zoomMax(), 180.0);
}

void TestImpPlot::dbZeroExposureChangesNothing()
{
    auto plot = dbPlot();
    auto zero = [](uint t) {
        auto r = record(t);
        r->windowSelDb = 0;
        return r;
    };
    plot->addData(zero(10));
    const double minLevel = plot->minLevel(), maxLevel = plot->maxLevel();
    const double zoomMin = plot->zoomMin(), zoomMax = plot->zoomMax();
    for (uint t = 11; t < 14; ++t)
        plot->addData(zero(t));
    QCOMPARE(plot->cumSEPoints().count(), 4);
    QCOMPARE(plot->minLevel(), minLevel);
    QCOMPARE(plot->maxLevel(), maxLevel);
    QCOMPARE(plot->zoomMin(), zoomMin);
    QCOMPARE(plot->zoomMax(), zoomMax);
}

QTEST_MAIN(TestImpPlot)
#include "tst_impplot.moc"
