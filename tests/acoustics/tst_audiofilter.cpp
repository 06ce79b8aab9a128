#include <QtTest>

#include <cmath>
#include <numbers>
#include <vector>

#include "acoustics/CIRFilter.h"
#include "support/LogCapture.h"
#include "support/PcmBytes.h"

namespace {

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(uint8_t(v)));
    return b;
}

std::vector<float> tone(std::size_t n, double f, double amplitude, double offset = 0)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = float(offset + amplitude * std::sin(2 * std::numbers::pi * f * double(i)));
    return v;
}

std::vector<float> run(CIRFilter &filter, CIRFilter::FilterFn fn, std::vector<float> in)
{
    std::vector<float> out(in.size());
    float *target = out.data();
    (filter.*fn)(in.data(), &target, unsigned(in.size()));
    return out;
}

double peak(const std::vector<float> &v, std::size_t from)
{
    double p = 0;
    for (std::size_t i = from; i < v.size(); ++i)
        p = std::max(p, std::abs(double(v[i])));
    return p;
}

} // namespace

class TestAudioFilter : public QObject
{
    Q_OBJECT

private slots:
    void bytesToFloats_data();
    void bytesToFloats();
    void blocksAreSummed();
    void scaleAndPacking_data();
    void scaleAndPacking();
    void iirChoice();
    void parametersWaitForTheRate();
    void resampleOneSecond();
    void catmullRomFollowsARamp();
    void dcBlockerRemovesDcAtItsScale();
    void kaiserAttenuatesTheStopBand();
    void invalidParametersPlayUnfiltered_data();
    void invalidParametersPlayUnfiltered();
    void floatFormatWritesNothing();
};

void TestAudioFilter::bytesToFloats_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::vector<float>>("values");

    QTest::newRow("8-bit unsigned: silence is 128")
        << 1 << bytesOf({0x80, 0x00, 0xFF}) << std::vector<float>{128, 0, 255};
    QTest::newRow("16-bit little-endian")
        << 2 << bytesOf({0x34, 0x12, 0xFF, 0xFF}) << std::vector<float>{0x1234, -1};
    QTest::newRow("24-bit: the upper two bytes")
        << 3 << bytesOf({0x00, 0x80, 0xFF, 0x77, 0x34, 0x12}) << std::vector<float>{-128, 0x1234};
    QTest::newRow("32-bit: the upper two bytes")
        << 4 << bytesOf({0x11, 0x22, 0x34, 0x12, 0, 0, 0, 0x80}) << std::vector<float>{0x1234, -32768};
    QTest::newRow("a trailing part sample is left")
        << 2 << bytesOf({0x01, 0x00, 0x05}) << std::vector<float>{1};
}

void TestAudioFilter::bytesToFloats()
{
    QFETCH(int, size);
    QFETCH(QByteArray, bytes);
    QFETCH(std::vector<float>, values);

    CIRFilter filter;
    filter.setSampleRate(8000);
    filter.setSampleSizeBytes(uchar(size));
    std::vector<float> out(values.size() + 1, -7.0f); // the guard value past count stays
    QCOMPARE(filter.conv2Float(&bytes, out.data(), unsigned(values.size()), 1), unsigned(8000 * size));
    QCOMPARE(std::vector<float>(out.begin(), out.end() - 1), values);
    QCOMPARE(out.back(), -7.0f);
}

// Several one-second blocks in one array add up sample by sample into one second.
void TestAudioFilter::blocksAreSummed()
{
    CIRFilter filter;
    filter.setSampleRate(3);
    filter.setSampleSizeBytes(2);
    QByteArray bytes = le16Bytes({1, 2, 3, 10, 20, 30, 100, 200});
    std::vector<float> out(3);
    filter.conv2Float(&bytes, out.data(), 3, 3);
    QCOMPARE(out, (std::vector<float>{111, 222, 33}));
}

void TestAudioFilter::scaleAndPacking_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("format");
    QTest::addColumn<std::vector<float>>("in");
    QTest::addColumn<QByteArray>("out");

    const int i16 = QAudioFormat::Int16, i32 = QAudioFormat::Int32, u8 = QAudioFormat::UInt8;
    QTest::newRow("scale 3 multiplies by 9")
        << 3 << i16 << std::vector<float>{100, -7} << le16Bytes({900, -63});
    QTest::newRow("scale -3 divides by 3")
        << -3 << i16 << std::vector<float>{300, -7.5f} << le16Bytes({100, -2});
    QTest::newRow("scale 0 truncates") << 0 << i16 << std::vector<float>{1.9f, -1.9f} << le16Bytes({1, -1});
    QTest::newRow("gain held to 16 bits, never wrapped")
        << 3 << i16 << std::vector<float>{20000, -20000} << le16Bytes({32767, -32768});
    QTest::newRow("32-bit little-endian")
        << 0 << i32 << std::vector<float>{-2} << bytesOf({0xFE, 0xFF, 0xFF, 0xFF});
    QTest::newRow("8-bit held to 0 … 255")
        << 2 << u8 << std::vector<float>{100, -5, 20} << bytesOf({255, 0, 80});
}

void TestAudioFilter::scaleAndPacking()
{
    QFETCH(int, scale);
    QFETCH(int, format);
    QFETCH(std::vector<float>, in);
    QFETCH(QByteArray, out);

    CIRFilter filter;
    filter.setScale(scale);
    filter.setCurFormat(QAudioFormat::SampleFormat(format));
    QByteArray packed("left over");
    filter.float2Int(&packed, in.data(), unsigned(in.size()));
    QCOMPARE(packed.toHex(' '), out.toHex(' '));
}

// Type 0/1/2 pick Butterworth, Chebyshev I, Chebyshev II; band type 0 the low-pass, anything else the
// high-pass; a type outside 0 … 2 the Butterworth high-pass.
void TestAudioFilter::iirChoice()
{
    const std::vector<float> input = tone(400, 0.02, 1000, 300);
    auto outputOf = [&](int type, int band) {
        CIRFilter filter;
        SIRFilterPar par;
        par.irType = 1;
        par.filterType = type;
        par.bandType = band;
        filter.setIRFilterPar(par);
        filter.setSampleRate(48000);
        return run(filter, &CIRFilter::IIRFilter, input);
    };
    QCOMPARE(outputOf(7, 0), outputOf(0, 1));
    QCOMPARE(outputOf(1, 2), outputOf(1, 1));
    QVERIFY(outputOf(1, 0) != outputOf(1, 1));
    QVERIFY(outputOf(2, 1) != outputOf(0, 1));
    // The low-pass keeps the offset, the high-pass removes it.
    auto meanOfLast = [](const std::vector<float> &v) {
        double sum = 0;
        for (std::size_t i = 200; i < v.size(); ++i)
            sum += v[i];
        return sum / double(v.size() - 200);
    };
    QVERIFY(std::abs(meanOfLast(outputOf(0, 0)) - 300) < 20);
    QVERIFY(std::abs(meanOfLast(outputOf(0, 1))) < 20);
}

// A new cut-off reaches the IIR filtering only with the next setSampleRate.
void TestAudioFilter::parametersWaitForTheRate()
{
    const std::vector<float> input = tone(300, 0.05, 1000);
    SIRFilterPar narrow, wide;
    narrow.irType = wide.irType = 1;
    narrow.normCutOffFreq = 0.1f;
    wide.normCutOffFreq = 0.3f;

    CIRFilter reference, changed, fresh;
    reference.setIRFilterPar(narrow);
    reference.setSampleRate(32000);
    changed.setIRFilterPar(narrow);
    changed.setSampleRate(32000);
    changed.setIRFilterPar(wide);
    QCOMPARE(run(changed, &CIRFilter::IIRFilter, input), run(reference, &CIRFilter::IIRFilter, input));

    changed.setSampleRate(32000);
    fresh.setIRFilterPar(wide);
    fresh.setSampleRate(32000);
    QCOMPARE(run(changed, &CIRFilter::IIRFilter, input), run(fresh, &CIRFilter::IIRFilter, input));
}

void TestAudioFilter::resampleOneSecond()
{
    CIRFilter filter;
    filter.setSampleRate(16000);
    filter.setSampleSizeBytes(2);
    QByteArray bytes = le16Bytes(std::vector<int>(16000, 5));
    QCOMPARE(bytes.size(), 32000);
    unsigned int n = 0;
    auto out = filter.resamplF(&bytes, n, 22050, 2);
    QCOMPARE(n, 22050u);
    QVERIFY(bytes.isEmpty());
    for (unsigned int i = 0; i < n; ++i)
        QCOMPARE(out[i], 5.0f);

    QByteArray none = le16Bytes({1, 2, 3});
    QVERIFY(!filter.resamplF(&none, n, 0, 2));
    QCOMPARE(n, 0u);
}

// Catmull-Rom through evenly spaced samples of a straight line stays on the line (away from the ends, where
// the missing neighbours are taken as the end sample).
void TestAudioFilter::catmullRomFollowsARamp()
{
    const int n = 100;
    std::vector<float> ramp(n);
    for (int i = 0; i < n; ++i)
        ramp[std::size_t(i)] = float(3 * i - 50);
    std::vector<float> out(250);
    CIRFilter filter;
    filter.procResampl(ramp.data(), out.data(), n, 250);
    for (int i = 3; i < 240; ++i) {
        const double t = double(i) / 250 * n;
        QVERIFY2(std::abs(out[std::size_t(i)] - (3 * t - 50)) < 1e-3, qPrintable(QString::number(i)));
    }
}

// The DC blocker removes the offset; its output carries the FIR output scale, cut-off × coefficient scale
// (0.1 × 2 = 0.2 by default), like the Kaiser filter's: the blocker, of unit gain, plays 14 dB quieter.
void TestAudioFilter::dcBlockerRemovesDcAtItsScale()
{
    CIRFilter filter;
    SIRFilterPar par;
    par.irType = 2;
    par.isCDBlocker = true;
    filter.setIRFilterPar(par);
    const std::vector<float> out = run(filter, &CIRFilter::FIRFilter, tone(4000, 0.1, 1000, 5000));
    double mean = 0;
    for (std::size_t i = 2000; i < out.size(); ++i)
        mean += out[i];
    mean /= 2000;
    QVERIFY2(std::abs(mean) < 5, qPrintable(QString::number(mean)));
    QVERIFY2(std::abs(peak(out, 2000) - 200) < 10, qPrintable(QString::number(peak(out, 2000))));
}

void TestAudioFilter::kaiserAttenuatesTheStopBand()
{
    SIRFilterPar par;
    par.irType = 2;
    par.isCDBlocker = false; // Kaiser low-pass: 65 taps, cut-off 0.1, 80 dB
    CIRFilter pass, stop;
    pass.setIRFilterPar(par);
    stop.setIRFilterPar(par);
    const double passed = peak(run(pass, &CIRFilter::FIRFilter, tone(2000, 0.02, 1000)), 500);
    const double stopped = peak(run(stop, &CIRFilter::FIRFilter, tone(2000, 0.3, 1000)), 500);
    // The Kaiser taps sum to 1 / (2 × cut-off): the output scale 0.2 brings the pass band back to unit gain.
    QVERIFY2(std::abs(passed - 1000) < 20, qPrintable(QString::number(passed)));
    QVERIFY2(20 * std::log10(passed / stopped) > 60, qPrintable(QString::number(stopped)));
}

void TestAudioFilter::invalidParametersPlayUnfiltered_data()
{
    QTest::addColumn<int>("irType");
    QTest::addColumn<bool>("dcBlocker");
    QTest::addColumn<float>("cutOff");
    QTest::addColumn<int>("length");
    QTest::addColumn<float>("offset");

    QTest::newRow("IIR cut-off 0.7") << 1 << false << 0.7f << 65 << 0.0f;
    QTest::newRow("IIR cut-off 0") << 1 << false << 0.0f << 65 << 0.0f;
    QTest::newRow("DC blocker of length 0") << 2 << true << 0.1f << 0 << 0.0f;
    QTest::newRow("DC blocker of length 5000") << 2 << true << 0.1f << 5000 << 0.0f;
    QTest::newRow("Kaiser cut-off 0.6") << 2 << false << 0.6f << 65 << 0.0f;
    QTest::newRow("Kaiser offset 0.9") << 2 << false << 0.1f << 65 << 0.9f;
}

// Parameters no design accepts: no crash, no exception, the sound passes unchanged, said once.
void TestAudioFilter::invalidParametersPlayUnfiltered()
{
    QFETCH(int, irType);
    QFETCH(bool, dcBlocker);
    QFETCH(float, cutOff);
    QFETCH(int, length);
    QFETCH(float, offset);

    LogCapture log;
    CIRFilter filter;
    SIRFilterPar par;
    par.irType = irType;
    par.isCDBlocker = dcBlocker;
    par.normCutOffFreq = cutOff;
    par.filterLength = uint32_t(length);
    par.fracSampleOffset = offset;
    filter.setIRFilterPar(par);
    filter.setSampleRate(48000);
    const CIRFilter::FilterFn fn = irType == 1 ? &CIRFilter::IIRFilter : &CIRFilter::FIRFilter;
    const std::vector<float> input = tone(100, 0.05, 1000, 10);
    QCOMPARE(run(filter, fn, input), input);
    QCOMPARE(run(filter, fn, input), input);
    QCOMPARE(log.lines().size(), std::size_t(1));
}

void TestAudioFilter::floatFormatWritesNothing()
{
    CIRFilter filter;
    SIRFilterPar par;
    par.irType = 1;
    filter.setIRFilterPar(par);
    filter.setSampleRate(8000);
    filter.setCurFormat(QAudioFormat::Float);
    std::vector<float> in = tone(100, 0.01, 100);
    QByteArray out;
    filter.filterProcF(in.data(), &out, &CIRFilter::IIRFilter, unsigned(in.size()));
    QVERIFY(out.isEmpty());
}

QTEST_APPLESS_MAIN(TestAudioFilter)
#include "tst_audiofilter.moc"
