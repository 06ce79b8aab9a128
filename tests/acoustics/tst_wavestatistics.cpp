#include <QtTest>

#include <cmath>
#include <deque>
#include <vector>

#include "acoustics/KvlIirFilter.h"
#include "acoustics/KvlWaveStatistics.h"

using namespace KvlWaveStats;

class TestWaveStatistics : public QObject
{
    Q_OBJECT

private slots:
    void energyOfBlocks_data();
    void energyOfBlocks();
    void varianceOfLongBlocks();
    void levels();
    void preRollTruncates_data();
    void preRollTruncates();
    void weightingMirrorsThePreRoll();
    void overlappingBlocksFollowOnFromTheirStart();
    void windowIntervals_data();
    void windowIntervals();
    void selWindowKeepsNewestIntervals();
    void selWindowEdges();
};

void TestWaveStatistics::energyOfBlocks_data()
{
    QTest::addColumn<std::vector<float>>("block");
    QTest::addColumn<double>("variance");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");

    QTest::newRow("alternating 1000")
        << std::vector<float>{1000, -1000, 1000, -1000} << 4e6 / 3 << 0.0 << -1000.0 << 1000.0;
    QTest::newRow("all zero") << std::vector<float>(16, 0.0f) << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("negative mean") << std::vector<float>{-3, -5, -7} << 4.0 << -5.0 << -7.0 << -3.0;
    QTest::newRow("one sample has no variance") << std::vector<float>{42} << 0.0 << 42.0 << 42.0 << 42.0;
}

void TestWaveStatistics::energyOfBlocks()
{
    QFETCH(std::vector<float>, block);
    QFETCH(double, variance);
    QFETCH(double, mean);
    QFETCH(double, min);
    QFETCH(double, max);

    Moments m;
    QVERIFY(std::abs(energy(block, m) - variance) <= 1e-9 * std::max(1.0, variance));
    QVERIFY(std::abs(m.mean - mean) < 1e-9);
    QCOMPARE(m.min, min);
    QCOMPARE(m.max, max);
}

// n² formed in 32 bits wraps from n = 65536 (1-s intervals at 128 kHz and up): the variance of a ±1000
// square wave must still be 1e6 · n / (n − 1) at 128000 and 512000 samples.
void TestWaveStatistics::varianceOfLongBlocks()
{
    for (std::size_t n : {std::size_t(65536), std::size_t(128000), std::size_t(512000)}) {
        std::vector<float> block(n);
        for (std::size_t i = 0; i < n; ++i)
            block[i] = i % 2 ? -1000.0f : 1000.0f;
        Moments m;
        const double e = energy(block, m);
        const double expected = 1e6 * double(n) / double(n - 1);
        QVERIFY2(std::abs(e / expected - 1) < 1e-9, qPrintable(QString("n %1: %2").arg(n).arg(e)));
    }
}

// The worked block: 24-bit counts, 6 V full scale, −170 dB sensitivity give o = 41.0686 dB, and the four
// samples ±1000 give 102.318 dB rms; levels at or below the floor are 0, never −inf.
void TestWaveStatistics::levels()
{
    const double o = calcScaleRMS(24, 6.0) - (-170.0);
    QVERIFY(std::abs(o - 41.0686) < 1e-4);
    QVERIFY(std::abs(calcRMS(4e6 / 3, kLevelFloor, o) - 102.318) < 1e-3);
    QVERIFY(std::abs(amplitudeDb(2000, o) - 107.0892) < 1e-3);
    QVERIFY(std::abs(amplitudeDb(1000, o) - 101.0686) < 1e-3);
    QCOMPARE(calcRMS(0, kLevelFloor, o), 0.0);
    QCOMPARE(calcRMS(-1, kLevelFloor, o), 0.0); // negative variance from rounding: NaN rms, level 0
    QCOMPARE(amplitudeDb(-5, o), 0.0);
    QCOMPARE(amplitudeDb(std::nan(""), o), 0.0);
    QCOMPARE(amplitudeDb(1e-10, o), 0.0);
}

void TestWaveStatistics::preRollTruncates_data()
{
    QTest::addColumn<uint32_t>("n");
    QTest::addColumn<uint32_t>("preRoll");
    QTest::addColumn<uint32_t>("work");

    QTest::newRow("20 samples: 2, not 3") << 20u << 2u << 23u;
    QTest::newRow("1 s at 64000") << 64000u << 9599u << 73600u;
    QTest::newRow("0.4 s at 32000: 12800 × 1.15 truncates to 14719") << 12800u << 1919u << 14719u;
    QTest::newRow("1 sample") << 1u << 0u << 1u;
}

void TestWaveStatistics::preRollTruncates()
{
    QFETCH(uint32_t, n);
    QFETCH(uint32_t, preRoll);
    QFETCH(uint32_t, work);
    QCOMPARE(preRollLength(n), preRoll);
    QCOMPARE(weightingBufferLength(n), work);
    QVERIFY(weightingBufferLength(n) >= n + preRollLength(n));
}

// A filter without history sees the block's samples p … 1 first, then the block: the same as filtering
// that sequence by hand and keeping its last n values. The next block follows on from the state the first
// one left, without a pre-roll; after a reset the pre-roll comes again.
void TestWaveStatistics::weightingMirrorsThePreRoll()
{
    std::vector<float> block(20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = float(i * i) - 50.0f;

    KvlIirFilter filter, byHand;
    filter.setup(KvlIirFilter::Kind::Butterworth, KvlIirFilter::Band::HighPass, 0.05);
    byHand.setup(KvlIirFilter::Kind::Butterworth, KvlIirFilter::Band::HighPass, 0.05);

    // Samples 2 and 1, then the block, through the filter by hand; its outputs for the block.
    const auto byHandBlock = [&byHand](const std::vector<float> &b) {
        for (float x : {b[2], b[1]})
            byHand.filter(x);
        std::vector<float> expected(b.size());
        for (std::size_t i = 0; i < b.size(); ++i)
            expected[i] = float(byHand.filter(b[i]));
        return expected;
    };

    std::vector<float> out(block);
    QVERIFY(weight(filter, block, out));
    QCOMPARE(out, byHandBlock(block));

    // The next block, weighted in place, follows the first one: no pre-roll, the state goes on.
    std::vector<float> next(block.rbegin(), block.rend());
    std::vector<float> expected(next.size());
    for (std::size_t i = 0; i < next.size(); ++i)
        expected[i] = float(byHand.filter(next[i]));
    QVERIFY(weight(filter, next, next));
    QCOMPARE(next, expected);

    // A target shorter than the block: refused, nothing touched, the state left as it was.
    std::vector<float> untouched(block.begin(), block.end() - 1);
    QVERIFY(!weight(filter, block, untouched));
    QVERIFY(std::equal(untouched.begin(), untouched.end(), block.begin()));

    // After a reset the filter has no history: the pre-roll again.
    filter.reset();
    byHand.reset();
    QVERIFY(weight(filter, block, out));
    QCOMPARE(out, byHandBlock(block));
}

// Blocks of 30 samples, each starting 20 on (10 of overlap), weighted one after the other with the filter
// left at the next block's start: each block's values are those of the one run over the whole signal (after
// the first block's pre-roll), the overlap included. A next start beyond the block is refused.
void TestWaveStatistics::overlappingBlocksFollowOnFromTheirStart()
{
    std::vector<float> signal(70);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = float(100 * std::sin(0.7 * double(i)) + double(i % 5));
    KvlIirFilter filter, whole;
    filter.setup(KvlIirFilter::Kind::Butterworth, KvlIirFilter::Band::HighPass, 0.05);
    whole.setup(KvlIirFilter::Kind::Butterworth, KvlIirFilter::Band::HighPass, 0.05);
    std::vector<float> continuous(signal.size());
    QVERIFY(
        weight(whole, std::span<const float>(signal.data(), 30), std::span<float>(continuous.data(), 30)));
    for (std::size_t i = 30; i < signal.size(); ++i)
        continuous[i] = float(whole.filter(signal[i]));

    for (std::size_t start = 0; start < signal.size(); start += 20) {
        const std::size_t n = std::min<std::size_t>(30, signal.size() - start);
        std::vector<float> out(n);
        QVERIFY(weightOverlapping(filter, std::span<const float>(signal.data() + start, n), out,
                                  std::min<std::size_t>(20, n), [](float) {}));
        QVERIFY2(std::equal(out.begin(), out.end(), continuous.begin() + std::ptrdiff_t(start)),
                 qPrintable(QStringLiteral("block at %1").arg(start)));
    }

    std::vector<float> out(30);
    QVERIFY(!weightOverlapping(filter, std::span<const float>(signal.data(), 30), out, 31, [](float) {}));
}

void TestWaveStatistics::windowIntervals_data()
{
    QTest::addColumn<int>("windowS");
    QTest::addColumn<int>("intervalTenths");
    QTest::addColumn<qint64>("intervals");

    QTest::newRow("120 s at 1 s") << 120 << 10 << qint64(120);
    QTest::newRow("120 s at 0.3 s: 400, not 399") << 120 << 3 << qint64(400);
    QTest::newRow("120 s at 0.6 s") << 120 << 6 << qint64(200);
    QTest::newRow("120 s at 1.2 s") << 120 << 12 << qint64(100);
    QTest::newRow("120 s at 2.4 s") << 120 << 24 << qint64(50);
    QTest::newRow("120 s at 4.8 s") << 120 << 48 << qint64(25);
    QTest::newRow("1 s at 1 s") << 1 << 10 << qint64(1);
    QTest::newRow("10 s at 3 s truncates") << 10 << 30 << qint64(3);
    QTest::newRow("interval 0") << 120 << 0 << qint64(0);
}

void TestWaveStatistics::windowIntervals()
{
    QFETCH(int, windowS);
    QFETCH(int, intervalTenths);
    QFETCH(qint64, intervals);
    QCOMPARE(KvlWaveStats::windowIntervals(windowS, intervalTenths), intervals);
}

// A 120-s window of 1-s intervals keeps the newest 120 exposures in both queues; the level of an interval
// is the sum of the 120 before it plus its own.
void TestWaveStatistics::selWindowKeepsNewestIntervals()
{
    SelWindow window;
    std::deque<double> shared;
    double level = 0;
    for (int i = 1; i <= 200; ++i)
        level = window.add(double(i), 0.0, 120, 10, &shared);

    QCOMPARE(shared.size(), std::size_t(120));
    QCOMPARE(shared.front(), 81.0);
    QCOMPARE(shared.back(), 200.0);
    QCOMPARE(window.queue, shared);
    const double sumOfLast120 = (81.0 + 200.0) * 120 / 2;
    QVERIFY(std::abs(window.cumSEL - sumOfLast120) < 1e-6);
    const double levelSum = (80.0 + 200.0) * 121 / 2; // intervals 80 … 200
    QVERIFY(std::abs(level - 10 * std::log10(levelSum)) < 1e-9);

    // A restart copies the shared queue: the same sum goes on.
    SelWindow restarted{window.cumSEL, shared};
    restarted.add(201.0, 0.0, 120, 10, &shared);
    window.add(201.0, 0.0, 120, 10, nullptr);
    QVERIFY(std::abs(restarted.cumSEL - window.cumSEL) < 1e-6);
}

void TestWaveStatistics::selWindowEdges()
{
    // Window of one interval: the sum stays 0 and each level is the interval's own.
    SelWindow one;
    for (double e : {10.0, 1000.0, 100.0})
        QVERIFY(std::abs(one.add(e, 3.0, 1, 10, nullptr) - (3.0 + 10 * std::log10(e))) < 1e-12);
    QCOMPARE(one.cumSEL, 0.0);
    QVERIFY(one.queue.empty());

    // No window: the sum grows for ever, no queue.
    SelWindow ever;
    for (int i = 0; i < 500; ++i)
        ever.add(2.0, 0.0, 0, 10, nullptr);
    QCOMPARE(ever.cumSEL, 1000.0);
    QVERIFY(ever.queue.empty());

    // Silence: level 0 with no sum, the sum's own level once there is one; a negative exposure adds nothing.
    SelWindow quiet;
    QCOMPARE(quiet.add(0.0, 41.0, 0, 10, nullptr), 0.0);
    quiet.cumSEL = 100;
    QCOMPARE(quiet.add(0.0, 41.0, 0, 10, nullptr), 41.0 + 20.0);
    quiet.add(-5.0, 41.0, 0, 10, nullptr);
    QCOMPARE(quiet.cumSEL, 100.0);
}

QTEST_APPLESS_MAIN(TestWaveStatistics)
#include "tst_wavestatistics.moc"
