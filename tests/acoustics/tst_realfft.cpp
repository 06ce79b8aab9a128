/*
 * Checks the real-input transforms KvlRealFft and KvlRealFftPair against slower or independent
 * calculations of the same spectra. Table rows name a length and the kinds of signal; frame()
 * turns them into samples, which go both to the class under test and to a reference. The reference
 * is the defining sum in double, a split of KvlComplexFft output written out by hand, the pair's
 * own unwindowed path, or liquid-dsp. Comparisons with the sum and with liquid-dsp allow an error
 * relative to the largest bin, while those between two routes through the single-precision code
 * must agree bit for bit.
 */
#include <QtTest>

#include <liquid/liquid.h>

#include <algorithm>
#include <bit>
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
    // 5.3 cycles fit in the frame, so the peak lies between bins 5 and 6 and leaks into the others
    // instead of leaving them empty. The constant 4e4 puts energy in bin 0 as well.
    if (kind == Frame::Tone)
        for (uint32_t i = 0; i < n; ++i)
            x[i] = float(3e5 * std::sin(2 * std::numbers::pi * 5.3 * i / n) + 4e4);
    if (kind == Frame::Noise || kind == Frame::Quiet) {
        const auto v = WaveSignal::noise(n, kind == Frame::Noise ? 100000 : 10, kind == Frame::Noise ? 7 : 9);
        // x keeps its n elements, so the noise must not be longer than n.
        std::copy(v.begin(), v.end(), x.begin());
    }
    return x;
}

// X[k], k = 0 … n/2, by the defining sum in double.
std::vector<std::complex<double>> dft(const std::vector<float> &x)
{
    const std::size_t n = x.size();
    std::vector<std::complex<double>> X(n / 2 + 1);
    // The product k * j is reduced modulo n before it becomes an angle, which keeps the angle
    // within one turn and its rounding small. With n = 256, k = 128 and j = 255 the product 32640
    // leaves 128, an angle of -pi. The cost grows with the square of n: 400 points already take
    // 201 * 400 = 80400 terms.
    for (std::size_t k = 0; k < X.size(); ++k)
        for (std::size_t j = 0; j < n; ++j)
            X[k] += double(x[j]) * std::polar(1.0, -2 * std::numbers::pi * double((k * j) % n) / double(n));
    return X;
}

std::vector<double> dftPowers(const std::vector<float> &x)
{
    std::vector<double> p;
    for (const auto &v : dft(x))
        p.push_back(std::norm(v));
    return p;
}

} // namespace

// QtTest runs the private slots as tests and calls the slot of the same name ending in _data first
// to fill the rows, so the two must be renamed together. Each QFETCH must match a column in name
// and type.
class TestRealFft : public QObject
{
    Q_OBJECT

private slots:
    void pairMatchesEachFrameAlone_data();
    void pairMatchesEachFrameAlone();
    void pairSplitsAsOneBinAtATime_data();
    void pairSplitsAsOneBinAtATime();
    void windowedPackingAsFramesWindowedFirst_data();
    void windowedPackingAsFramesWindowedFirst();
    void realTransformMatchesTheSum_data();
    void realTransformMatchesTheSum();
    void sameSpectraAsLiquidDspsTransform_data();
    void sameSpectraAsLiquidDspsTransform();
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
    // A single scale serves both frames, because rounding errors of the louder one spill into the
    // quieter one when they share a transform. In the "loud and quiet" row the quiet frame is
    // therefore judged against the tone's peak.
    const double scale = std::max(*std::max_element(ra.begin(), ra.end()),
                                  alone ? 0.0 : *std::max_element(rb.begin(), rb.end()));
    KvlRealFftPair fft(n);
    QCOMPARE(fft.size(), n);
    // No power can be negative, so a bin still at -1 was not written. Without a second frame, pb
    // must stay that way throughout.
    std::vector<float> pa(n / 2 + 1, -1.0f), pb(n / 2 + 1, -1.0f);
    fft.powers(xa.data(), alone ? nullptr : xb.data(), pa.data(), pb.data());
    for (uint32_t k = 0; k <= n / 2; ++k) {
        QVERIFY2(std::fabs(pa[k] - ra[k]) <= 1e-5 * scale, qPrintable(QStringLiteral("a, bin %1").arg(k)));
        if (alone)
            QCOMPARE(pb[k], -1.0f);
        else if (b == Frame::Zeros)
            QCOMPARE(pb[k], 0.0f);
        else
            QVERIFY2(std::fabs(pb[k] - rb[k]) <= 1e-5 * scale,
                     qPrintable(QStringLiteral("b, bin %1").arg(k)));
        // Stricter than the tolerance above: residue from the other frame would pass there but
        // fails here.
        if (a == Frame::Zeros)
            QCOMPARE(pa[k], 0.0f);
    }
}

void TestRealFft::pairSplitsAsOneBinAtATime_data()
{
    // The same rows feed three tests. A new row needs n of at least 2, since the windowed test
    // divides by n - 1.
    pairMatchesEachFrameAlone_data();
}

// The powers are bit for bit those of the split taken one bin at a time, pairing bin k with bin n - k, over
// the same transform of both frames.
void TestRealFft::pairSplitsAsOneBinAtATime()
{
    QFETCH(uint32_t, n);
    QFETCH(Frame, a);
    QFETCH(Frame, b);
    QFETCH(bool, alone);
    const std::vector<float> xa = frame(a, n), xb = frame(b, n);
    KvlComplexFft reference;
    reference.resize(n, n);
    for (uint32_t k = 0; k < n; ++k)
        reference.in()[k] = {xa[k], alone ? 0.0f : xb[k]};
    reference.execute();
    const std::complex<float> *z = reference.out();
    KvlRealFftPair fft(n);
    std::vector<float> pa(n / 2 + 1), pb(n / 2 + 1);
    fft.powers(xa.data(), alone ? nullptr : xb.data(), pa.data(), pb.data());
    for (uint32_t k = 0; k <= n / 2; ++k) {
        float expectA, expectB;
        if (alone) {
            expectA = std::norm(z[k]);
            // Nothing is expected of b here, so pb is compared with itself;
            // pairMatchesEachFrameAlone checks that it stays unwritten.
            expectB = pb[k];
        } else {
            // With z = A + iB and both frames real, the conjugate of z[n - k] is A[k] - iB[k];
            // half the sum gives A and half the difference, divided by i, gives B. Bin 0 pairs
            // with itself, as index n would be past the end: z[0] = 3 + 4i yields powers 9 and 16.
            // Keep the order of operations, since an algebraically equal form may round
            // differently.
            const std::complex<float> zk = z[k], zn = z[k == 0 ? 0 : n - k];
            const float ar = 0.5f * (zk.real() + zn.real()), ai = 0.5f * (zk.imag() - zn.imag());
            const float br = 0.5f * (zk.imag() + zn.imag()), bi = 0.5f * (zn.real() - zk.real());
            expectA = ar * ar + ai * ai;
            expectB = br * br + bi * bi;
        }
        // Bit patterns: QCOMPARE of floats would forgive the last bits.
        QCOMPARE(std::bit_cast<uint32_t>(pa[k]), std::bit_cast<uint32_t>(a == Frame::Zeros ? 0.0f : expectA));
        // A frame of zeros must give positive zero, whatever residue the plain split leaves;
        // compared as bits, -0.0 would fail.
        QCOMPARE(std::bit_cast<uint32_t>(pb[k]),
                 std::bit_cast<uint32_t>(!alone && b == Frame::Zeros ? 0.0f : expectB));
    }
}

void TestRealFft::windowedPackingAsFramesWindowedFirst_data()
{
    pairMatchesEachFrameAlone_data();
}

// Frames in double packed with their window give bit for bit the powers of the same frames windowed first
// (each product in double, rounded to float) and given as floats.
void TestRealFft::windowedPackingAsFramesWindowedFirst()
{
    QFETCH(uint32_t, n);
    QFETCH(Frame, a);
    QFETCH(Frame, b);
    QFETCH(bool, alone);
    std::vector<double> da(n), db(n), window(n);
    std::vector<float> wa(n), wb(n);
    const std::vector<float> xa = frame(a, n), xb = frame(b, n);
    for (uint32_t k = 0; k < n; ++k) {
        da[k] = double(xa[k]) / 3; // values a float does not hold
        db[k] = double(xb[k]) / 3;
        // Rises from 0 at the first sample to 1 in the middle and back to 0 at the last: for n =
        // 63, k = 31 gives 0.5 * (1 - cos(pi)) = 1.
        window[k] = 0.5 * (1 - std::cos(2 * std::numbers::pi * k / (n - 1)));
        wa[k] = float(da[k] * window[k]);
        wb[k] = float(db[k] * window[k]);
    }
    KvlRealFftPair packed(n), reference(n);
    std::vector<float> pa(n / 2 + 1, -1.0f), pb(n / 2 + 1, -1.0f), ra(n / 2 + 1, -1.0f), rb(n / 2 + 1, -1.0f);
    packed.packWindowed(da.data(), alone ? nullptr : db.data(), window.data());
    // Works on what packWindowed left in the object, so it must follow that call, and the flag
    // must agree with whether a second frame was packed.
    packed.packedPowers(!alone, pa.data(), pb.data());
    reference.powers(wa.data(), alone ? nullptr : wb.data(), ra.data(), rb.data());
    // Compared as integers, values that differ only in the last bit or in the sign of zero count
    // as different.
    const auto bits = [](const std::vector<float> &v) {
        std::vector<uint32_t> out;
        for (const float x : v)
            out.push_back(std::bit_cast<uint32_t>(x));
        return out;
    };
    QCOMPARE(bits(pa), bits(ra));
    QCOMPARE(bits(pb), bits(rb));
}

void TestRealFft::realTransformMatchesTheSum_data()
{
    QTest::addColumn<uint32_t>("n");
    QTest::addColumn<Frame>("x");
    QTest::newRow("tone, power of two") << 256u << Frame::Tone;
    QTest::newRow("noise, factors 2 and 5") << 400u << Frame::Noise;
    QTest::newRow("odd length") << 63u << Frame::Noise;
    QTest::newRow("two points") << 2u << Frame::Noise;
    // The smallest case: n / 2 is 0, so bin 0 alone is compared, and it equals the sample itself.
    QTest::newRow("one point") << 1u << Frame::Noise;
}

void TestRealFft::realTransformMatchesTheSum()
{
    // Real and imaginary parts of every bin up to the Nyquist.
    QFETCH(uint32_t, n);
    QFETCH(Frame, x);
    const std::vector<float> signal = frame(x, n);
    const std::vector<std::complex<double>> expected = dft(signal);
    double scale = 0;
    for (const auto &v : expected)
        scale = std::max(scale, std::abs(v));
    KvlRealFft fft(n);
    // Twice: the first transform's work leaves nothing behind for the second.
    for (int pass = 0; pass < 2; ++pass) {
        // The input is filled anew on each pass, so the test does not depend on transform()
        // preserving it.
        std::copy(signal.begin(), signal.end(), fft.input());
        const std::complex<float> *out = fft.transform();
        for (uint32_t k = 0; k <= n / 2; ++k)
            QVERIFY2(std::abs(std::complex<double>(out[k]) - expected[k]) <= 1e-5 * scale,
                     qPrintable(QStringLiteral("pass %1, bin %2").arg(pass).arg(k)));
    }
}

void TestRealFft::sameSpectraAsLiquidDspsTransform_data()
{
    QTest::addColumn<uint32_t>("n");
    QTest::addColumn<Frame>("x");
    QTest::newRow("local spectrum frame, tone") << 1024u << Frame::Tone;
    QTest::newRow("local spectrum frame, noise") << 1024u << Frame::Noise;
    QTest::newRow("impulse window, noise (2^12 x 5^2)") << 102400u << Frame::Noise;
    QTest::newRow("impulse window, tone") << 102400u << Frame::Tone;
    QTest::newRow("odd length, quiet") << 4095u << Frame::Quiet;
}

// The transforms once ran on liquid-dsp's own FFT: at the sizes the processors use, the spectra are those
// of liquid-dsp's complex transform of the real signal, within single-precision rounding of the largest bin.
void TestRealFft::sameSpectraAsLiquidDspsTransform()
{
    QFETCH(uint32_t, n);
    QFETCH(Frame, x);
    const std::vector<float> signal = frame(x, n);
    std::vector<std::complex<float>> in(n), expected(n);
    for (uint32_t k = 0; k < n; ++k)
        in[k] = {signal[k], 0.0f};
    // std::complex<float> is stored as a real float followed by an imaginary one, which lets the C
    // library work on these vectors directly. The plan keeps their addresses, so neither may be
    // resized before it has run.
    fftplan plan
        = fft_create_plan(n, reinterpret_cast<liquid_float_complex *>(in.data()),
                          reinterpret_cast<liquid_float_complex *>(expected.data()), LIQUID_FFT_FORWARD, 0);
    fft_execute(plan);
    fft_destroy_plan(plan);
    double scale = 0;
    for (uint32_t k = 0; k <= n / 2; ++k)
        scale = std::max(scale, double(std::abs(expected[k])));

    KvlRealFft fft(n);
    std::copy(signal.begin(), signal.end(), fft.input());
    const std::complex<float> *out = fft.transform();
    KvlRealFftPair pair(n);
    std::vector<float> powers(n / 2 + 1), other(n / 2 + 1);
    // Reversing a real signal changes only the phases of its spectrum. The second frame is thus as
    // loud as the first, and a scale taken from the signal alone fits the shared transform.
    const std::vector<float> reversed(signal.rbegin(), signal.rend());
    pair.powers(signal.data(), reversed.data(), powers.data(), other.data());
    for (uint32_t k = 0; k <= n / 2; ++k) {
        QVERIFY2(std::abs(std::complex<double>(out[k]) - std::complex<double>(expected[k])) <= 1e-5 * scale,
                 qPrintable(QStringLiteral("bin %1").arg(k)));
        // An error e in a magnitude m changes its square by about 2 * m * e, hence twice the
        // relative tolerance. With scale 100, an error of 0.001 in the largest bin moves its power
        // from 10000 to about 10000.2.
        QVERIFY2(std::fabs(double(powers[k]) - std::norm(std::complex<double>(expected[k])))
                     <= 2e-5 * scale * scale,
                 qPrintable(QStringLiteral("power of bin %1").arg(k)));
    }
}

// Creates a main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(TestRealFft)
#include "tst_realfft.moc"
