#include <QtTest>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "acoustics/KvlClickKernels.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "support/WavePayloads.h"
#include "support/WaveSignal.h"

using namespace KvlClicks;

namespace {

const HylDeviceId kDevice(HylDeviceType(5), 1234);
constexpr uint32_t kRate = 512000;

// A processor of a 24-bit mono click stream (FFT mode 9) fed whole seconds in payloads of 32000 samples.
struct Rig
{
    KvlWaveStreamProcessor proc{kDevice};
    std::vector<SClickStatistics> records;
    int32_t time = 1700000000;

    explicit Rig(uint32_t rate = kRate)
    {
        QObject::connect(&proc, &KvlWaveStreamProcessor::clickStatsReady,
                         [this](std::shared_ptr<SClickStatistics> r, HylDeviceId) { records.push_back(*r); });
        proc.setSEParams(FFTMode(9), WAVEMode(0), SSELSettings(), 0);
        WavePayloads::Header h;
        h.rate = rate;
        proc.handleStreamEventHdr(WavePayloads::header(h), kDevice);
    }
    void feedSecond(const std::vector<int32_t> &samples)
    {
        for (std::size_t at = 0; at < samples.size(); at += 32000) {
            WavePayloads::Data d;
            d.time = time;
            proc.handleStreamData(
                WavePayloads::data(std::vector<int32_t>(samples.begin() + std::ptrdiff_t(at),
                                                        samples.begin() + std::ptrdiff_t(at + 32000)),
                                   d),
                kDevice);
        }
        ++time;
    }
};

// A second of faint noise with 135 kHz clicks (Hann-shaped, 64 samples, a tenth of full scale) at the given
// sample positions.
std::vector<int32_t> clickSecond(std::initializer_list<std::size_t> at)
{
    std::vector<int32_t> s = WaveSignal::noise(kRate, 80);
    for (std::size_t p : at) {
        for (std::size_t i = 0; i < 64; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / 63);
            s[p - 32 + i] += int32_t(
                std::lround(838860 * hann * std::sin(2 * std::numbers::pi * 135000 * double(i) / kRate)));
        }
    }
    return s;
}

// The naive transform with the +i kernel, packed as the fast one packs it.
std::vector<double> naivePacked(const std::vector<double> &x)
{
    const std::size_t n = x.size();
    std::vector<double> out(n);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0;
        for (std::size_t j = 0; j < n; ++j)
            sum += x[j] * std::polar(1.0, 2 * std::numbers::pi * double(j * k % n) / double(n));
        if (k == 0)
            out[0] = sum.real();
        else if (k == n / 2)
            out[1] = sum.real();
        else {
            out[2 * k] = sum.real();
            out[2 * k + 1] = sum.imag();
        }
    }
    return out;
}

} // namespace

class TestClicks : public QObject
{
    Q_OBJECT

private slots:
    void packedFftAgainstNaive();
    void bandTableShape();
    void zeroBlock();
    void oneClick();
    void twoClicksTwentyMsApart();
    void intervalAcrossBlocks();
    void otherRateGivesNoRecord();
    void partOfASecondEndingAnEvent();
    void twoChannelsStayInTheSecond();
};

void TestClicks::packedFftAgainstNaive()
{
    for (std::size_t n : {std::size_t(16), std::size_t(128), std::size_t(1024)}) {
        std::vector<double> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = std::sin(0.37 * double(i * i)) + 0.25 * double(i % 5);
        std::vector<double> fast = x;
        realFft(fast.data(), n, +1);
        const std::vector<double> slow = naivePacked(x);
        for (std::size_t i = 0; i < n; ++i)
            QVERIFY2(std::abs(fast[i] - slow[i]) < 1e-9 * double(n),
                     qPrintable(QString("n %1 i %2").arg(n).arg(i)));
        // The inverse gives back m times the signal.
        realFft(fast.data(), n, -1);
        for (std::size_t i = 0; i < n; ++i)
            QVERIFY(std::abs(fast[i] / double(n / 2) - x[i]) < 1e-12);
    }
}

void TestClicks::bandTableShape()
{
    const auto &b = bandTable();
    for (std::size_t k = 0; k < 512; ++k)
        if (k < 200 || k > 300)
            QCOMPARE(b[k], std::complex<float>());
    QCOMPARE(b[270], std::complex<float>(1.55732715f, -0.209152862f));
    QCOMPARE(b[240], std::complex<float>(0.257631034f, -0.0788533539f));
    QCOMPARE(b[300], std::complex<float>(0.268305331f, 0.0118420366f));
    float top = 0;
    std::size_t at = 0;
    for (std::size_t k = 0; k < 512; ++k)
        if (std::abs(b[k]) > top) {
            top = std::abs(b[k]);
            at = k;
        }
    QCOMPARE(at, std::size_t(270));
    QVERIFY(std::abs(top - 1.5713f) < 1e-4f);
    for (std::size_t k = 200; k <= 300; ++k)
        QCOMPARE(std::abs(b[k]) > top / 2, k >= 254 && k <= 286);
}

// Nothing above the absolute threshold: no clicks, each window's time is that of its first search
// position ((512·i − 255) / 512000 s), the ratios 0, the running total unchanged, the mean interval 0.
void TestClicks::zeroBlock()
{
    Rig rig;
    rig.feedSecond(std::vector<int32_t>(kRate, 0));
    QCOMPARE(rig.records.size(), std::size_t(1));
    const SClickStatistics &r = rig.records[0];
    QVERIFY(r.clicks.empty());
    QCOMPARE(r.clickCount, uint64_t(0));
    QCOMPARE(r.meanInterval, 0.0);
    QCOMPARE(r.numPoints, 1000);
    for (int i = 1; i < 1000; ++i) {
        QCOMPARE(r.timeTrace[i], double(float(512 * i - 255) * float(kTimeFactor)));
        QCOMPARE(r.snrTrace[i], 0.0);
    }
}

void TestClicks::oneClick()
{
    Rig rig;
    rig.feedSecond(clickSecond({200000}));
    QCOMPARE(rig.records.size(), std::size_t(1));
    const SClickStatistics &r = rig.records[0];
    QCOMPARE(r.clicks.size(), std::size_t(1));
    const auto &click = r.clicks[0];
    QVERIFY2(std::abs(click.msec - 200000.0 / 512) < 0.1, qPrintable(QString::number(click.msec)));
    QCOMPARE(click.timeStamp, int64_t(1700000000));
    QCOMPARE(click.absTime, 1700000000.0 * 1000 + click.msec);
    QCOMPARE(click.interval, 0.0);
    QVERIFY(click.snr > kRatioThreshold);
    QVERIFY(click.amplitudeDb > 110);
    QCOMPARE(r.clickCount, uint64_t(1));
    QCOMPARE(r.meanInterval, 0.0); // no interval within the block, over one click
}

// The second click's interval is 20 ms, and so is the block's mean interval: the mean of the n − 1 intervals
// between its n clicks (a train of clicks 20 ms apart reads 20 ms, however many clicks a second holds).
void TestClicks::twoClicksTwentyMsApart()
{
    Rig rig;
    rig.feedSecond(clickSecond({100000, 100000 + 10240}));
    const SClickStatistics &r = rig.records[0];
    QCOMPARE(r.clicks.size(), std::size_t(2));
    QVERIFY(std::abs(r.clicks[1].interval - 20.0) < 0.05);
    QVERIFY(std::abs(r.meanInterval - r.clicks[1].interval) < 1e-9);
    QCOMPARE(r.clickCount, uint64_t(2));
}

// A click in a later block: its interval runs from the last click of the earlier one; the total runs on.
void TestClicks::intervalAcrossBlocks()
{
    Rig rig;
    rig.feedSecond(clickSecond({400000}));
    rig.feedSecond(clickSecond({})); // quiet second: no click, the total stays
    rig.feedSecond(clickSecond({100000}));
    QCOMPARE(rig.records.size(), std::size_t(3));
    QCOMPARE(rig.records[1].clickCount, uint64_t(1));
    const auto &later = rig.records[2].clicks.at(0);
    const double expected = 2000.0 + (100000.0 - 400000.0) / 512;
    QVERIFY2(std::abs(later.interval - expected) < 0.1, qPrintable(QString::number(later.interval)));
    QCOMPARE(rig.records[2].clickCount, uint64_t(2));
    QCOMPARE(rig.proc.totalClicks(), uint64_t(2));
}

void TestClicks::otherRateGivesNoRecord()
{
    Rig rig(256000);
    rig.feedSecond(clickSecond({100000}));
    QVERIFY(rig.records.empty());
}

// An event that ends 125 ms into a second: that part is analysed, one trace point per sub-block it holds,
// and nothing of the second before it, whose click lies beyond the part's end in the detector's samples,
// is found again.
void TestClicks::partOfASecondEndingAnEvent()
{
    Rig rig;
    rig.feedSecond(clickSecond({400000}));
    const std::vector<int32_t> part = clickSecond({40000});
    for (std::size_t at = 0; at < 64000; at += 32000) {
        WavePayloads::Data d;
        d.time = rig.time;
        d.lastEvent = at > 0;
        rig.proc.handleStreamData(
            WavePayloads::data(std::vector<int32_t>(part.begin() + std::ptrdiff_t(at),
                                                    part.begin() + std::ptrdiff_t(at + 32000)),
                               d),
            kDevice);
    }
    QCOMPARE(rig.records.size(), std::size_t(2));
    const SClickStatistics &r = rig.records[1];
    QCOMPARE(r.clicks.size(), std::size_t(1));
    QVERIFY2(std::abs(r.clicks[0].msec - 40000.0 / 512) < 0.1, qPrintable(QString::number(r.clicks[0].msec)));
    QCOMPARE(r.clickCount, uint64_t(2));
    QCOMPARE(rig.proc.totalClicks(), uint64_t(2));
    QCOMPARE(r.numPoints, 125);
}

// A two-channel click stream: the block holds both channels, but only one second (channel 0's place) is
// converted and analysed, never more than the second of samples there is room for (the address sanitizer
// watches).
void TestClicks::twoChannelsStayInTheSecond()
{
    KvlWaveStreamProcessor proc(kDevice);
    int records = 0;
    QObject::connect(&proc, &KvlWaveStreamProcessor::clickStatsReady,
                     [&](std::shared_ptr<SClickStatistics>, HylDeviceId) { ++records; });
    proc.setSEParams(FFTMode(9), WAVEMode(0), SSELSettings(), 0);
    WavePayloads::Header h;
    h.rate = kRate;
    h.channels = 2;
    proc.handleStreamEventHdr(WavePayloads::header(h), kDevice);
    WavePayloads::Data d;
    d.channels = 2;
    for (int p = 0; p < 32; ++p)
        proc.handleStreamData(WavePayloads::data(WaveSignal::noise(2 * 32000, 80, uint32_t(p)), d), kDevice);
    QCOMPARE(records, 1);
}

QTEST_GUILESS_MAIN(TestClicks)
#include "tst_clicks.moc"
