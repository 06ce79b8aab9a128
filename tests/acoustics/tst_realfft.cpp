#include <QtTest>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "acoustics/KvlRealFft.h"
#include "support/WaveSignal.h"

namespace {

enum class Frame { Zeros, Tone, Noise, Quiet };

std::vector<float> frame(Frame kind, uint32_t n)
{
    std::vector<float> x(n, 0.0f);
    if (kind == Frame::Tone)
        for (uint32_t i = 0; i < n; ++i)
            x[i] = float(3e5 * std::sin(2 * std::numbers::pi * 5.3 * i / n) + 4e4);
    if (kind == Frame::Noise || kind == Frame::Quiet) {
        const auto v = WaveSignal::noise(n, kind == Frame::Noise ? 100000 : 10, kind == Frame::Noise ? 7 : 9);
        std::copy(v.begin(), v.end(), x.begin());
    }
    return x;
}

// |X[k]|², k = 0 … n/2, by the defining sum in double.
std::vector<double> dftPowers(const std::vector<float> &x)
{
    const std::size_t n = x.size();
    std::vector<double> p(n / 2 + 1);
    for (std::size_t k = 0; k < p.size(); ++k) {
        std::complex<double> sum;
        for (std::size_t j = 0; j < n; ++j)
            sum += double(x[j]) * std::polar(1.0, -2 * std::numbers::pi * double((k * j) % n) / double(n));
        p[k] = std::norm(sum);
    }
    return p;
}

} // namespace

class TestRealFft : public QObject
{
    Q_OBJECT

private slots:
    void pairMatchesEachFrameAlone_data();
    void pairMatchesEachFrameAlone();
};

void TestRealFft::pairMatchesEachFrameAlone_data()
{
    QTest::addColumn<uint32_t>("n");
    QTest::addColumn<Frame>("a");
    QTest::addColumn<Frame>("b");
    QTest::addColumn<bool>("alone"); // b not given
    QTest::newRow("tone and noise") << 256u << Frame::Tone << Frame::Noise << false;
    QTest::newRow("noise and tone") << 256u << Frame::Noise << Frame::Tone << false;
    QTest::newRow("loud and quiet") << 256u << Frame::Tone << Frame::Quiet << false;
    QTest::newRow("tone and zeros") << 256u << Frame::Tone << Frame::Zeros << false;
    QTest::newRow("zeros and noise") << 256u << Frame::Zeros << Frame::Noise << false;
    QTest::newRow("one frame alone") << 256u << Frame::Noise << Frame::Zeros << true;
    QTest::newRow("not a power of two") << 250u << Frame::Tone << Frame::Noise << false;
    QTest::newRow("odd length") << 63u << Frame::Noise << Frame::Tone << false;
}

void TestRealFft::pairMatchesEachFrameAlone()
{
    // Each frame's spectrum as if transformed alone: within single-precision rounding of the louder frame
    // (the two share one transform), and a frame of zeros exactly zero.
    QFETCH(uint32_t, n);
    QFETCH(Frame, a);
    QFETCH(Frame, b);
    QFETCH(bool, alone);
    const std::vector<float> xa = frame(a, n), xb = frame(b, n);
    const std::vector<double> ra = dftPowers(xa), rb = dftPowers(xb);
    const double scale = std::max(*std::max_element(ra.begin(), ra.end()),
                                  alone ? 0.0 : *std::max_element(rb.begin(), rb.end()));
    KvlRealFftPair fft(n);
    QCOMPARE(fft.size(), n);
    std::vector<float> pa(n / 2 + 1, -1.0f), pb(n / 2 + 1, -1.0f);
    fft.powers(xa.data(), alone ? nullptr : xb.data(), pa.data(), pb.data());
    for (uint32_t k = 0; k <= n / 2; ++k) {
        QVERIFY2(std::fabs(pa[k] - ra[k]) <= 1e-5 * scale, qPrintable(QStringLiteral("a, bin %1").arg(k)));
        if (alone)
            QCOMPARE(pb[k], -1.0f);
        else if (b == Frame::Zeros)
            QCOMPARE(pb[k], 0.0f);
        else
            QVERIFY2(std::fabs(pb[k] - rb[k]) <= 1e-5 * scale, qPrintable(QStringLiteral("b, bin %1").arg(k)));
        if (a == Frame::Zeros)
            QCOMPARE(pa[k], 0.0f);
    }
}

QTEST_GUILESS_MAIN(TestRealFft)
#include "tst_realfft.moc"
