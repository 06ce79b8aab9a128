#include <QtTest>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <liquid/liquid.h>

#include "acoustics/KvlIirFilter.h"

using Kind = KvlIirFilter::Kind;
using Band = KvlIirFilter::Band;
Q_DECLARE_METATYPE(KvlIirFilter::Kind)
Q_DECLARE_METATYPE(KvlIirFilter::Band)

namespace {

double db(std::complex<double> h)
{
    return 20 * std::log10(std::abs(h));
}

double chebyshevT(int n, double x)
{
    return std::abs(x) <= 1 ? std::cos(n * std::acos(x)) : std::cosh(n * std::acosh(std::abs(x)));
}

// Magnitude in dB of the order-4 analog prototype mapped by the bilinear transform: frequency f of the rate
// sits at tan(πf) rad/s, the corner at tan(π·cutOff).
double prototypeDb(Kind kind, Band band, double cutOff, double f, double rippleDb, double stopDb)
{
    double x = std::tan(std::numbers::pi * f) / std::tan(std::numbers::pi * cutOff);
    if (band == Band::HighPass)
        x = 1 / x;
    double power = 0;
    switch (kind) {
    case Kind::Butterworth:
        power = 1 / (1 + std::pow(x, 8));
        break;
    case Kind::ChebyshevI: {
        const double eps2 = std::pow(10.0, 0.1 * rippleDb) - 1;
        power = 1 / (1 + eps2 * std::pow(chebyshevT(4, x), 2));
        break;
    }
    case Kind::ChebyshevII: {
        const double d2 = 1 / (std::pow(10.0, 0.1 * stopDb) - 1);
        const double t2 = std::pow(chebyshevT(4, 1 / x), 2);
        power = d2 * t2 / (1 + d2 * t2);
        break;
    }
    }
    return 10 * std::log10(power);
}

// Response of liquid-dsp's second-order-section design (its single-precision coefficients).
double liquidDb(Kind kind, Band band, double cutOff, double f, double rippleDb, double stopDb)
{
    float b[6], a[6];
    const auto type = kind == Kind::Butterworth  ? LIQUID_IIRDES_BUTTER
                      : kind == Kind::ChebyshevI ? LIQUID_IIRDES_CHEBY1
                                                 : LIQUID_IIRDES_CHEBY2;
    liquid_iirdes(type, band == Band::LowPass ? LIQUID_IIRDES_LOWPASS : LIQUID_IIRDES_HIGHPASS,
                  LIQUID_IIRDES_SOS, 4, float(cutOff), 0, float(rippleDb), float(stopDb), b, a);
    const std::complex<double> zInv = std::polar(1.0, -2 * std::numbers::pi * f);
    std::complex<double> h = 1;
    for (int s = 0; s < 2; ++s)
        h *= (double(b[3 * s]) + zInv * (double(b[3 * s + 1]) + zInv * double(b[3 * s + 2])))
             / (double(a[3 * s]) + zInv * (double(a[3 * s + 1]) + zInv * double(a[3 * s + 2])));
    return db(h);
}

} // namespace

class TestIirFilter : public QObject
{
    Q_OBJECT

private slots:
    void designProperties_data();
    void designProperties();
    void matchesPrototype_data();
    void matchesPrototype();
    void highPassKeepsSineOnLargeOffset();
    void refusedDesigns_data();
    void refusedDesigns();
    void stateCarriesAcrossCalls();
};

void TestIirFilter::designProperties_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Band>("band");
    QTest::addColumn<double>("atCutOffDb");
    QTest::addColumn<double>("passRefDb"); // at DC (low-pass) or half the rate (high-pass)

    QTest::newRow("Butterworth low-pass") << Kind::Butterworth << Band::LowPass << -3.0103 << 0.0;
    QTest::newRow("Butterworth high-pass") << Kind::Butterworth << Band::HighPass << -3.0103 << 0.0;
    QTest::newRow("Chebyshev I low-pass") << Kind::ChebyshevI << Band::LowPass << -1.0 << -1.0;
    QTest::newRow("Chebyshev I high-pass") << Kind::ChebyshevI << Band::HighPass << -1.0 << -1.0;
    QTest::newRow("Chebyshev II low-pass") << Kind::ChebyshevII << Band::LowPass << -80.0 << 0.0;
    QTest::newRow("Chebyshev II high-pass") << Kind::ChebyshevII << Band::HighPass << -80.0 << 0.0;
}

// At a cut-off of 0.1: the corner conventions of each kind, the ripple band of Chebyshev I, and the same
// response as liquid-dsp's design of the same kind (its conventions are the ones the settings speak of).
void TestIirFilter::designProperties()
{
    QFETCH(Kind, kind);
    QFETCH(Band, band);
    QFETCH(double, atCutOffDb);
    QFETCH(double, passRefDb);
    const double c = 0.1, ripple = 1.0, stop = 80.0;

    KvlIirFilter filter;
    QCOMPARE(filter.setup(kind, band, c, ripple, stop), KvlIirFilter::Design::Ok);
    QVERIFY(filter.isDesigned());
    QVERIFY(std::abs(db(filter.response(c)) - atCutOffDb) < 1e-3);
    QVERIFY(std::abs(db(filter.response(band == Band::LowPass ? 0.0 : 0.5)) - passRefDb) < 1e-3);

    for (double f = 0.005; f < 0.5; f += 0.005) {
        const double ours = db(filter.response(f));
        const bool pass = band == Band::LowPass ? f < c : f > c;
        if (kind == Kind::ChebyshevI && pass)
            QVERIFY2(ours <= 1e-9 && ours >= -ripple - 1e-9, qPrintable(QString::number(f)));
        if (kind == Kind::ChebyshevII && !pass)
            QVERIFY2(ours <= -stop + 1e-6, qPrintable(QString::number(f)));
        const double theirs = liquidDb(kind, band, c, f, ripple, stop);
        // liquid-dsp designs in single precision: its Chebyshev II is up to 0.08 dB off the exact prototype
        // here (even above 0 dB), so only the corner conventions above are compared for that kind.
        if (theirs > -60 && kind != Kind::ChebyshevII)
            QVERIFY2(std::abs(ours - theirs) < 0.01,
                     qPrintable(QString("f %1: %2 vs %3").arg(f).arg(ours).arg(theirs)));
    }
}

void TestIirFilter::matchesPrototype_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Band>("band");
    QTest::addColumn<double>("cutOff");

    // The weighting cut-offs: 1-s intervals at 512000 and at 64000 S/s, the impulse block at 64000 S/s, and
    // ordinary audio cut-offs.
    for (double c : {20.0 / (512000 * 0.4), 20.0 / (64000 * 0.4), 20.0 / (76800 * 0.4), 0.01, 0.1, 0.45}) {
        for (Kind kind : {Kind::Butterworth, Kind::ChebyshevI, Kind::ChebyshevII})
            for (Band band : {Band::LowPass, Band::HighPass})
                QTest::addRow("kind %d band %d c %g", int(kind), int(band), c) << kind << band << c;
    }
}

// Within 0.05 dB of the analog prototype's bilinear mapping down to 1e-4 of the rate, wherever the response
// is above -60 dB (below, a tenth of a dB is no longer a meaningful figure).
void TestIirFilter::matchesPrototype()
{
    QFETCH(Kind, kind);
    QFETCH(Band, band);
    QFETCH(double, cutOff);

    KvlIirFilter filter;
    QCOMPARE(filter.setup(kind, band, cutOff, 1.0, 80.0), KvlIirFilter::Design::Ok);
    for (double ratio : {0.05, 0.3, 0.7, 0.9, 1.0, 1.1, 1.5, 3.0, 20.0}) {
        const double f = cutOff * ratio;
        if (f >= 0.5)
            continue;
        const double expected = prototypeDb(kind, band, cutOff, f, 1.0, 80.0);
        if (expected < -60)
            continue;
        const double ours = db(filter.response(f));
        QVERIFY2(std::abs(ours - expected) < 0.05,
                 qPrintable(QString("f/c %1: %2 dB, prototype %3 dB").arg(ratio).arg(ours).arg(expected)));
    }
}

// The sound-exposure weighting at 64000 S/s (20 / (64000 × 0.4)) on a 1 kHz sine of amplitude 1000 riding on
// a DC of 1e5 counts: the sine comes through within 0.1 % of the design's gain. A filter that keeps its state
// in single precision loses the sine under the offset.
void TestIirFilter::highPassKeepsSineOnLargeOffset()
{
    const double rate = 64000, c = 20.0 / (64000 * 0.4);
    KvlIirFilter filter;
    QCOMPARE(filter.setup(Kind::Butterworth, Band::HighPass, c), KvlIirFilter::Design::Ok);

    const int total = 2 * int(rate), settle = int(rate);
    std::vector<float> samples(static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i)
        samples[std::size_t(i)] = float(1e5 + 1000 * std::sin(2 * std::numbers::pi * 1000 * i / rate));
    filter.process(samples.data(), samples.data(), samples.size());

    double sumSq = 0;
    for (int i = settle; i < total; ++i)
        sumSq += double(samples[std::size_t(i)]) * samples[std::size_t(i)];
    const double amplitude = std::sqrt(2 * sumSq / (total - settle));
    const double expected = 1000 * std::abs(filter.response(1000 / rate));
    QVERIFY2(std::abs(amplitude / expected - 1) < 1e-3, qPrintable(QString::number(amplitude)));
}

void TestIirFilter::refusedDesigns_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("cutOff");
    QTest::addColumn<double>("ripple");
    QTest::addColumn<double>("stop");
    QTest::addColumn<KvlIirFilter::Design>("result");

    using D = KvlIirFilter::Design;
    QTest::newRow("cut-off 0") << Kind::Butterworth << 0.0 << 1.0 << 60.0 << D::CutOffOutOfRange;
    QTest::newRow("cut-off 0.5 (interval 0.1 s at 1000 S/s)")
        << Kind::Butterworth << 0.5 << 1.0 << 60.0 << D::CutOffOutOfRange;
    QTest::newRow("cut-off above half") << Kind::ChebyshevI << 0.7 << 1.0 << 60.0 << D::CutOffOutOfRange;
    QTest::newRow("negative cut-off") << Kind::Butterworth << -0.1 << 1.0 << 60.0 << D::CutOffOutOfRange;
    QTest::newRow("NaN cut-off") << Kind::Butterworth << std::nan("") << 1.0 << 60.0 << D::CutOffOutOfRange;
    QTest::newRow("ripple 0") << Kind::ChebyshevI << 0.1 << 0.0 << 60.0 << D::ParameterOutOfRange;
    QTest::newRow("attenuation 0") << Kind::ChebyshevII << 0.1 << 1.0 << 0.0 << D::ParameterOutOfRange;
}

// A refused design is a result, not an exception, and leaves the filter as it was: here never designed,
// so samples pass unchanged.
void TestIirFilter::refusedDesigns()
{
    QFETCH(Kind, kind);
    QFETCH(double, cutOff);
    QFETCH(double, ripple);
    QFETCH(double, stop);
    QFETCH(KvlIirFilter::Design, result);

    KvlIirFilter filter;
    QCOMPARE(filter.setup(kind, Band::HighPass, cutOff, ripple, stop), result);
    QVERIFY(!filter.isDesigned());
    for (double x : {1.0, -3.5, 1e6})
        QCOMPARE(filter.filter(x), x);
}

// Filtering in two calls gives what one call gives; reset() restarts from rest.
void TestIirFilter::stateCarriesAcrossCalls()
{
    std::vector<float> input(1000);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = float(std::sin(0.05 * double(i)) + (i % 7 == 0 ? 1 : 0));

    KvlIirFilter once, twice;
    once.setup(Kind::ChebyshevI, Band::LowPass, 0.05);
    twice.setup(Kind::ChebyshevI, Band::LowPass, 0.05);
    std::vector<float> a(input.size()), b(input.size());
    once.process(input.data(), a.data(), a.size());
    twice.process(input.data(), b.data(), 300);
    twice.process(input.data() + 300, b.data() + 300, b.size() - 300);
    QCOMPARE(a, b);

    once.reset();
    std::vector<float> again(input.size());
    once.process(input.data(), again.data(), again.size());
    QCOMPARE(again, a);
}

QTEST_APPLESS_MAIN(TestIirFilter)
#include "tst_iirfilter.moc"
