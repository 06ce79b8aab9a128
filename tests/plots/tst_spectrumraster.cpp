#include <cmath>

#include <QtTest>

#include "PlotTestSupport.h"

#include "plots/KvlSpectrumRasterData.h"

namespace {

// A record whose bins all hold `level` (as a byte).
void add(KvlSpectrumRasterData &raster, uint8_t level, bool toBuffer = false, bool filtered = false)
{
    const std::vector<uint8_t> bins(raster.numBins(), level);
    raster.addSpectrumRecord(bins.data(), unsigned(bins.size()), nullptr, 0, toBuffer, filtered);
}

float stored(const KvlSpectrumRasterData &raster, uint64_t position, unsigned bin = 0)
{
    return raster.valueMatrix()[position * raster.numBins() + bin];
}

// Records of 1000 bins in a history budget of `rows` rows, read without a level offset.
std::unique_ptr<KvlSpectrumRasterData> budgeted(unsigned span, double delta, uint64_t rows)
{
    auto raster = std::make_unique<KvlSpectrumRasterData>(span, delta, 1000);
    raster->setHistoryBudget(rows * 1000 * 2);
    raster->setDeviceScale(PlotTest::dataScale(0.0f, 0.0f, 0.0f, 1), false);
    return raster;
}

// Rows of `bins` bins the default budget holds: a raster of few bins given that many rows plans as one of
// `bins` bins does, and is quick to fill.
uint64_t defaultRows(unsigned bins)
{
    return KvlSpectrumRasterData::kDefaultHistoryBudget / (uint64_t(bins) * 2);
}

// Record r holds r (modulo the 16-bit range) in its one bin: a merged row holds its newest record's level.
void addNumbered(KvlSpectrumRasterData &raster, uint64_t r, bool toBuffer = false)
{
    const double level = double(r % 30000);
    raster.addSpectrumRecord(nullptr, 0, &level, 1, toBuffer, false);
}

// Every record inside the shown scale is exact, or merged with no more records than one pixel column
// shows (when `atPixels`); the history reaches two hours back and stays within the budget.
void checkShown(const KvlSpectrumRasterData &raster, double span, int width, bool atPixels)
{
    const uint64_t count = raster.numRecs();
    const uint64_t shown = std::min<uint64_t>(count, uint64_t(std::ceil(span / raster.timeDelta())));
    const double perPixel = std::ceil(span / raster.timeDelta()) / width;
    if (atPixels)
        QVERIFY2(raster.mergeFactor() == 1 || raster.isExact(count - shown)
                     || raster.mergeFactor() <= perPixel,
                 qPrintable(QStringLiteral("merged %1 to a row at %2 records a pixel")
                                .arg(raster.mergeFactor())
                                .arg(perPixel)));
    // A merged row holds the records of its group that have left the ring.
    const uint64_t firstExact = count - std::min<uint64_t>(raster.maxRecs(), count);
    for (uint64_t n = count - shown; n < count; ++n) {
        uint64_t from = n;
        uint64_t to = n;
        if (!raster.isExact(n)) {
            from = n / raster.mergeFactor() * raster.mergeFactor();
            to = std::min(from + raster.mergeFactor(), firstExact) - 1;
        }
        uint64_t level = 0;
        for (uint64_t k = from; k <= to; ++k)
            level = std::max(level, k % 30000);
        QCOMPARE(raster.storedOf(n, 0), int16_t(level));
    }
    QVERIFY(raster.levelsHeld() * 2 <= raster.historyBudget());
    QVERIFY(raster.recordNumberAt(7200.0 - 2.0 * raster.timeDelta()) >= 0);
}

} // namespace

class TestSpectrumRaster : public QObject
{
    Q_OBJECT
private slots:
    void construction_data()
    {
        QTest::addColumn<unsigned>("span");
        QTest::addColumn<double>("delta");
        QTest::addColumn<unsigned>("heldSpan");
        QTest::addColumn<double>("heldDelta");
        QTest::addColumn<unsigned>("maxRecs");
        QTest::addColumn<unsigned>("cap");
        QTest::newRow("60 s of 1 s") << 60u << 1.0 << 60u << 1.0 << 60u << 7200u;
        QTest::newRow("delta below 0.01 s") << 60u << 0.005 << 60u << 1.0 << 60u << 7200u;
        QTest::newRow("span beyond two hours") << 10000u << 1.0 << 7200u << 1.0 << 7200u << 7200u;
        QTest::newRow("quarter-second records") << 60u << 0.25 << 60u << 0.25 << 240u << 28800u;
    }
    void construction()
    {
        QFETCH(unsigned, span);
        QFETCH(double, delta);
        KvlSpectrumRasterData raster(span, delta, 512);
        QTEST(raster.spanSeconds(), "heldSpan");
        QTEST(raster.timeDelta(), "heldDelta");
        QTEST(raster.maxRecs(), "maxRecs");
        QTEST(raster.maxTotalRecs(), "cap");
        QCOMPARE(raster.valuesSize(), uint64_t(raster.maxRecs()) * 512);
        QCOMPARE(raster.valueMatrix().size(), raster.valuesSize());
        QCOMPARE(raster.interval(Qt::ZAxis).minValue, 0.0);
        QCOMPARE(raster.interval(Qt::ZAxis).maxValue, 127.0);
        QCOMPARE(raster.interval(Qt::YAxis).maxValue, 512.0);
    }

    void growsThenWraps()
    {
        KvlSpectrumRasterData raster(60, 1.0, 4);
        for (int i = 0; i < 60; ++i)
            add(raster, uint8_t(i));
        QCOMPARE(raster.maxRecs(), 60u);
        add(raster, 60);
        QCOMPARE(raster.maxRecs(), 780u);
        QCOMPARE(stored(raster, 60), 60.0f);
        QCOMPARE(stored(raster, 0), 0.0f); // growth moved nothing
        for (int i = 61; i < 7200; ++i)
            add(raster, uint8_t(i % 251));
        QCOMPARE(raster.maxRecs(), 7200u);
        add(raster, 250);
        QCOMPARE(raster.numRecs(), uint64_t(7201));
        QCOMPARE(stored(raster, 0), 250.0f);
        QCOMPARE(stored(raster, 1), 1.0f);
        // The newest record reads at the right edge, the oldest still held at the left.
        raster.setDeviceScale(PlotTest::dataScale(0.0f, 0.0f, 0.0f, 1), false);
        QCOMPARE(raster.value(0.5, 0.5), 250.0);
        QCOMPARE(raster.value(7199.5, 0.5), 1.0);
        QCOMPARE(raster.recordAt(7199.5), int64_t(1));
        QVERIFY(std::isnan(raster.value(7200.5, 0.5)));
        // Memory stays at one ring of rows.
        QCOMPARE(raster.valueMatrix().size(), size_t(7200 * 4));
    }

    void readsLevelsWithOffset()
    {
        KvlSpectrumRasterData raster(60, 1.0, 3);
        QVERIFY(std::isnan(raster.value(0.5, 0.5)));
        QVERIFY(std::isnan(raster.value(30.0, 1.0)));
        raster.setDeviceScale(PlotTest::dataScale(-180.0f, -170.0f, 0.0f, 1), false); // -10 dB
        const uint8_t first[] = {200, 10, 0};
        raster.addSpectrumRecord(first, 3, nullptr, 0, false, false);
        const double second[] = {55.9, -3.7, 1e12}; // whole dB towards zero; an absurd level reads 0
        raster.addSpectrumRecord(nullptr, 0, second, 3, false, false);
        const uint8_t third[] = {30, 31, 32, 33, 34}; // more levels than bins
        raster.addSpectrumRecord(third, 5, nullptr, 0, false, false);

        QCOMPARE(raster.value(0.5, 0.5), 20.0);  // newest
        QCOMPARE(raster.value(1.5, 2.5), -10.0); // 1e12 -> 0
        QCOMPARE(raster.value(1.5, 0.5), 45.0);
        QCOMPARE(raster.value(1.5, 1.5), -13.0);
        QCOMPARE(raster.value(2.5, 0.5), 190.0); // oldest
        QCOMPARE(raster.value(2.5, 1.5), 0.0);
        QCOMPARE(raster.value(2.5, 2.9), -10.0);
        QVERIFY(std::isnan(raster.value(3.5, 0.5)));
        QVERIFY(std::isnan(raster.value(-0.5, 0.5)));
        // Bin k is shown over k .. k + 1 (the top edge belongs to the last bin); nothing outside.
        QCOMPARE(raster.binAt(0.0), 0);
        QCOMPARE(raster.binAt(0.99), 0);
        QCOMPARE(raster.binAt(1.0), 1);
        QCOMPARE(raster.binAt(3.0), 2);
        QCOMPARE(raster.binAt(3.01), -1);
        QCOMPARE(raster.binAt(-0.01), -1);
    }

    void levelOffset_data()
    {
        QTest::addColumn<int>("refType");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<float>("offset");
        // Reference level -180, sensitivity -170, bin offset 10.
        QTest::newRow("type 1") << 1 << false << -10.0f;
        QTest::newRow("type 2") << 2 << false << -20.0f;
        QTest::newRow("type 3") << 3 << false << -180.0f;
        QTest::newRow("type 4") << 4 << false << -190.0f;
        QTest::newRow("type 7") << 7 << false << -180.0f;
        QTest::newRow("noise-filtered") << 4 << true << 0.0f;
    }
    void levelOffset()
    {
        QFETCH(int, refType);
        QFETCH(bool, filtered);
        KvlSpectrumRasterData raster(60, 1.0, 8);
        raster.setDeviceScale(PlotTest::dataScale(-180.0f, -170.0f, 10.0f, refType), filtered);
        QTEST(raster.levelOffset(), "offset");
    }

    void pausedRecordsJoinInOrder()
    {
        KvlSpectrumRasterData raster(60, 1.0, 2);
        for (uint8_t i = 1; i <= 3; ++i)
            add(raster, i);
        for (uint8_t i = 11; i <= 15; ++i)
            add(raster, i, true, i % 2 == 0);
        QCOMPARE(raster.numRecs(), uint64_t(3));
        QCOMPARE(raster.bufRecs(), uint64_t(5));
        raster.addBuffData();
        QCOMPARE(raster.numRecs(), uint64_t(8));
        QCOMPARE(raster.bufRecs(), uint64_t(0));
        for (int p = 3; p < 8; ++p) {
            QCOMPARE(stored(raster, uint64_t(p), 1), float(8 + p));
            QCOMPARE(raster.filtered()[size_t(p)], uint8_t((8 + p) % 2 == 0));
        }
        raster.addBuffData(); // nothing buffered: nothing happens
        QCOMPARE(raster.numRecs(), uint64_t(8));
    }

    void pauseLongerThanTheRing()
    {
        // 100 s records: a ring of 72.
        KvlSpectrumRasterData raster(7200, 100.0, 1);
        add(raster, 1);
        for (int i = 0; i < 100; ++i)
            add(raster, uint8_t(100 + i), true);
        raster.addBuffData();
        QCOMPARE(raster.numRecs(), uint64_t(101));
        QCOMPARE(raster.maxRecs(), 72u);
        // The newest 72 paused records are held, in order, the newest at the right edge.
        raster.setDeviceScale(PlotTest::dataScale(0.0f, 0.0f, 0.0f, 1), false);
        QCOMPARE(raster.value(50.0, 0.5), 199.0);
        QCOMPARE(raster.value(7150.0, 0.5), 128.0);
        QVERIFY(std::isnan(raster.value(7250.0, 0.5)));
    }

    void longerSpanGrowsOnlyWhenNearlyFull()
    {
        KvlSpectrumRasterData half(60, 1.0, 4);
        for (int i = 0; i < 30; ++i)
            add(half, 1);
        half.setDataParams(120, 1.0, 4, 1.0);
        QCOMPARE(half.maxRecs(), 60u);

        KvlSpectrumRasterData full(60, 1.0, 4);
        for (int i = 0; i < 58; ++i)
            add(full, 1);
        full.setDataParams(120, 1.0, 4, 1.0);
        QCOMPARE(full.maxRecs(), 780u);
        QCOMPARE(full.binsPerPixel(), 1.0);

        // A clear returns to the span's capacity.
        full.clearPlotData();
        QCOMPARE(full.numRecs(), uint64_t(0));
        QCOMPARE(full.maxRecs(), 120u);
        QVERIFY(std::isnan(full.value(0.5, 0.5)));
    }

    void storesLevelsAsRead()
    {
        // Levels are kept as the whole dB they read back as, in 16 bits.
        KvlSpectrumRasterData raster(60, 1.0, 4);
        const double levels[] = {55.9, -3.7, 300.5, std::nan("")};
        raster.addSpectrumRecord(nullptr, 0, levels, 4, false, false);
        static_assert(sizeof(raster.valueMatrix()[0]) == 2);
        QCOMPARE(int(raster.valueMatrix()[0]), 55);
        QCOMPARE(int(raster.valueMatrix()[1]), -3);
        QCOMPARE(int(raster.valueMatrix()[2]), 300);
        QCOMPARE(int(raster.valueMatrix()[3]), 0);
    }

    void pauseBufferOnlyWhilePaused()
    {
        KvlSpectrumRasterData raster(60, 1.0, 100);
        const uint64_t ring = raster.levelsHeld();
        for (int i = 0; i < 700; ++i) // growth steps of the ring leave no pause buffer beside it
            add(raster, 1);
        QCOMPARE(raster.levelsHeld(), raster.valueMatrix().size());
        for (int i = 0; i < 3; ++i)
            add(raster, 2, true);
        QVERIFY(raster.levelsHeld() >= raster.valueMatrix().size() + 300);
        raster.addBuffData();
        QCOMPARE(raster.levelsHeld(), raster.valueMatrix().size());
        raster.clearPlotData();
        QCOMPARE(raster.levelsHeld(), ring);
    }

    // 1 s records of 1000 bins in a budget of 100 rows: 50 held exactly, 7150 merged 256 to a row.
    void mergesHistoryBeyondTheBudget()
    {
        const auto held = budgeted(30, 1.0, 100);
        KvlSpectrumRasterData &raster = *held;
        QCOMPARE(raster.ringCap(), 50u);
        QCOMPARE(raster.mergeFactor(), 256u);
        // Record r holds r % 200 in every bin but bin 7, which peaks at 250 in record 13000.
        std::vector<double> levels(1000);
        const uint64_t total = 2 * 7200;
        for (uint64_t r = 0; r < total; ++r) {
            std::fill(levels.begin(), levels.end(), double(r % 200));
            levels[7] = r == 13000 ? 250.0 : 0.0;
            raster.addSpectrumRecord(nullptr, 0, levels.data(), 1000, false, false);
        }
        QCOMPARE(raster.numRecs(), total);
        // Memory stays within the budget: the ring and the merged rows.
        QVERIFY(raster.levelsHeld() * 2 <= raster.historyBudget());
        // The ring's 50 s are exact.
        for (uint64_t back = 0; back < 50; ++back)
            QCOMPARE(raster.value(back + 0.5, 0.5), double((total - 1 - back) % 200));
        // Beyond the ring a row shows the maximum of its 256 records (14080 .. 14335), the peak included.
        QCOMPARE(raster.recordNumberAt(99.5), int64_t(total - 100));
        QVERIFY(!raster.isExact(total - 100));
        QCOMPARE(raster.value(99.5, 0.5), 199.0);
        QCOMPARE(raster.value(total - 1 - 13000 + 0.5, 7.5), 250.0);
        QCOMPARE(raster.value(total - 1 - 12500 + 0.5, 7.5), 0.0);
        // Two hours back and no further.
        QVERIFY(!std::isnan(raster.value(7199.5, 0.5)));
        QVERIFY(std::isnan(raster.value(7200.5, 0.5)));
    }

    // Spectra of 1024 and 16384 points (410 and 6554 bins) every 0.256 s, two hours and a quarter of them,
    // shown over a time scale and a width.
    void holdsTheShownScale_data()
    {
        QTest::addColumn<unsigned>("bins");
        QTest::addColumn<unsigned>("span");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<bool>("atPixels");
        QTest::newRow("1024 points, 2 h") << 410u << 7200u << 1300 << true << true;
        QTest::newRow("16384 points, 1 min") << 6554u << 60u << 1300 << false << true;
        QTest::newRow("16384 points, 20 min") << 6554u << 1200u << 1300 << false << true;
        QTest::newRow("16384 points, 30 min") << 6554u << 1800u << 1300 << false << true;
        QTest::newRow("16384 points, 1 h") << 6554u << 3600u << 1300 << false << true;
        QTest::newRow("16384 points, 2 h") << 6554u << 7200u << 1300 << false << true;
        QTest::newRow("16384 points, 2 h, 1920 px") << 6554u << 7200u << 1920 << false << true;
        QTest::newRow("16384 points, 2 h, 300 px") << 6554u << 7200u << 300 << false << true;
        // Pixel columns of 3.7 records: rows of 4 do not fit the budget, which keeps half of it exact.
        QTest::newRow("16384 points, 30 min, 1920 px") << 6554u << 1800u << 1920 << false << false;
    }
    void holdsTheShownScale()
    {
        QFETCH(unsigned, bins);
        QFETCH(unsigned, span);
        QFETCH(int, width);
        QFETCH(bool, exact);
        QFETCH(bool, atPixels);
        KvlSpectrumRasterData raster(span, 0.256, 1);
        raster.setHistoryBudget(defaultRows(bins) * 2);
        raster.setDeviceScale(PlotTest::dataScale(0.0f, 0.0f, 0.0f, 1), false);
        raster.setPlotWidth(width);
        QCOMPARE(raster.mergeFactor() == 1, exact);
        const uint64_t total = 28125 + 7000;
        for (uint64_t r = 0; r < total; ++r)
            addNumbered(raster, r);
        checkShown(raster, span, width, atPixels);
        if (span <= 1200)
            QVERIFY(raster.isExact(total - uint64_t(std::ceil(span / 0.256))));
    }

    void changeOfScaleKeepsWhatIsHeld()
    {
        // 16384-point spectra shown over 1 min, then 2 h, then 1 min again at 1300 px.
        KvlSpectrumRasterData raster(60, 0.256, 1);
        raster.setHistoryBudget(defaultRows(6554) * 2);
        raster.setDeviceScale(PlotTest::dataScale(0.0f, 0.0f, 0.0f, 1), false);
        raster.setPlotWidth(1300);
        uint64_t r = 0;
        for (; r < 30000; ++r)
            addNumbered(raster, r);
        const unsigned wideRing = raster.ringCap();
        const unsigned coarse = raster.mergeFactor();
        auto levels = [&raster] {
            std::vector<double> all;
            for (double x = 0.1; x < 7200.0; x += 0.256)
                all.push_back(raster.value(x, 0.5));
            return all;
        };
        const std::vector<double> before = levels();

        raster.setDataParams(7200, 0.256, 1, 1.0);
        // 21.6 records a pixel column.
        QCOMPARE(raster.mergeFactor(), 21u);
        QCOMPARE(raster.numRecs(), r);
        const std::vector<double> after = levels();
        QCOMPARE(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            // What was exact is now the maximum of its new row; what was merged stays as it was, or is
            // merged with its neighbours.
            QVERIFY2(after[i] >= before[i], qPrintable(QString::number(i)));
            QVERIFY(after[i] - before[i] < coarse + 21);
        }
        QVERIFY(raster.levelsHeld() * 2 <= raster.historyBudget());
        QVERIFY(raster.recordNumberAt(7200.0 - 2.0 * raster.timeDelta()) >= 0);
        // New records come at pixel resolution; after two hours all the scale shows is.
        for (; r < 30000 + 28125; ++r)
            addNumbered(raster, r);
        checkShown(raster, 7200, 1300, true);

        // Back to 1 min: rows of 8 again, each the maximum of what it takes.
        const std::vector<double> wide = levels();
        raster.setDataParams(60, 0.256, 1, 1.0);
        QCOMPARE(raster.ringCap(), wideRing);
        QCOMPARE(raster.mergeFactor(), coarse);
        const std::vector<double> narrow = levels();
        for (std::size_t i = 0; i < narrow.size(); ++i) {
            if (std::abs(narrow[i] - wide[i]) > 20000) // a row across the numbering's wrap from 29999 to 0
                continue;
            QVERIFY(narrow[i] >= wide[i] && narrow[i] - wide[i] < coarse + 21);
        }
        for (; r < 30000 + 28125 + 1000; ++r)
            addNumbered(raster, r);
        checkShown(raster, 60, 1300, true);
    }

    void widthChangedWhilePausedWaitsForTheResume()
    {
        KvlSpectrumRasterData raster(7200, 0.256, 1);
        raster.setHistoryBudget(defaultRows(6554) * 2);
        raster.setDeviceScale(PlotTest::dataScale(0.0f, 0.0f, 0.0f, 1), false);
        raster.setPlotWidth(1300);
        uint64_t r = 0;
        for (; r < 20000; ++r)
            addNumbered(raster, r);
        const unsigned factor = raster.mergeFactor();
        for (; r < 20100; ++r)
            addNumbered(raster, r, true);
        raster.setPlotWidth(600);
        QCOMPARE(raster.mergeFactor(), factor);
        raster.addBuffData();
        QVERIFY(raster.mergeFactor() > factor);
        QCOMPARE(raster.numRecs(), r);
        for (uint64_t back = 0; back < 100; ++back)
            QCOMPARE(raster.value(back * 0.256 + 0.1, 0.5), double(r - 1 - back));
        for (; r < 20000 + 28125; ++r)
            addNumbered(raster, r);
        checkShown(raster, 7200, 600, true);
    }

    void pauseBeyondTheRingKeepsTheTimeLine()
    {
        // 100 s records in a budget of 60 rows: 30 held exactly, the rest merged in pairs.
        const auto held = budgeted(3000, 100.0, 60);
        KvlSpectrumRasterData &raster = *held;
        QCOMPARE(raster.ringCap(), 30u);
        QCOMPARE(raster.mergeFactor(), 2u);
        for (int r = 0; r < 40; ++r)
            add(raster, 9);
        for (int r = 0; r < 40; ++r) // 10 more than the ring holds
            add(raster, uint8_t(100 + r), true);
        raster.addBuffData();
        QCOMPARE(raster.numRecs(), uint64_t(80));
        QCOMPARE(raster.value(50.0, 0.5), 139.0);
        QCOMPARE(raster.value(2950.0, 0.5), 110.0);
        // The 10 lost paused records read as empty, the records before the pause as they were.
        QCOMPARE(raster.value(3050.0, 0.5), 0.0);
        QCOMPARE(raster.value(3950.0, 0.5), 0.0);
        QCOMPARE(raster.value(4050.0, 0.5), 9.0);
        // Two hours (72 records) back and no further.
        QCOMPARE(raster.value(7150.0, 0.5), 9.0);
        QVERIFY(std::isnan(raster.value(7250.0, 0.5)));
    }
};

QTEST_APPLESS_MAIN(TestSpectrumRaster)
#include "tst_spectrumraster.moc"
