/*
 * Checks CIRFilter along the path of the sound: bytes to floats, IIR or FIR filtering, resampling,
 * then scaling and packing back to bytes. Each test builds its own filters, so no filter history
 * passes from one test to the next. Input comes from repeatable helpers (tones and scrambled
 * bytes), and expected values are literals, a second calculation written out in the test, or the
 * output of another filter set up for comparison. For the IIR filter the parameters have to be set
 * before the sample rate, because only setSampleRate brings them into effect.
 */
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// The frequency is in cycles per sample, not hertz: 0.02 gives a period of 50 samples, whatever
// rate the filter is set to.
std::vector<float> tone(std::size_t n, double f, double amplitude, double offset = 0)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = float(offset + amplitude * std::sin(2 * std::numbers::pi * f * double(i)));
    return v;
}

// The input is taken by value, so a test can run the same vector through several filters and still
// compare against it. The filter function expects the address of a pointer to the output, hence
// the extra variable.
std::vector<float> run(CIRFilter &filter, CIRFilter::FilterFn fn, std::vector<float> in)
{
    std::vector<float> out(in.size());
    float *target = out.data();
    (filter.*fn)(in.data(), &target, unsigned(in.size()));
    return out;
}

// Bytes 0 … 255 in a fixed scramble, so that every sample has its own value and sign.
QByteArray scrambledBytes(std::size_t count)
{
    QByteArray b;
    uint32_t x = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
        // platform. Bits 16 to 23 are used because the low bits of such a generator repeat after
        // short periods.
        x = x * 1103515245u + 12345u;
        b.append(char(uint8_t(x >> 16)));
    }
    return b;
}

// The bit patterns of floats: QCOMPARE of floats forgives the last bits.
std::vector<uint32_t> bitsOf(const float *v, std::size_t n)
{
    std::vector<uint32_t> bits(n);
    std::memcpy(bits.data(), v, n * sizeof(float));
    return bits;
}

// Starts at the given index so that a test can leave out the stretch in which the filter is still
// settling.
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
    void catmullRomPointByPoint_data();
    void catmullRomPointByPoint();
    void resampledSecondAgainstItsPlaces_data();
    void resampledSecondAgainstItsPlaces();
    void resampleToAFractionalRate();
    void filteringInPlace_data();
    void filteringInPlace();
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

    // The values are not centred: the unsigned byte 128 stays 128.0 instead of becoming 0.
    QTest::newRow("8-bit unsigned: silence is 128")
        << 1 << bytesOf({0x80, 0x00, 0xFF}) << std::vector<float>{128, 0, 255};
    QTest::newRow("16-bit little-endian")
        << 2 << bytesOf({0x34, 0x12, 0xFF, 0xFF}) << std::vector<float>{0x1234, -1};
    // The lowest byte of each sample is dropped: 00 80 FF keeps 80 FF, which is 0xFF80 or -128,
    // and 77 34 12 keeps 0x1234.
    QTest::newRow("24-bit: the upper two bytes")
        << 3 << bytesOf({0x00, 0x80, 0xFF, 0x77, 0x34, 0x12}) << std::vector<float>{-128, 0x1234};
    QTest::newRow("32-bit: the upper two bytes")
        << 4 << bytesOf({0x11, 0x22, 0x34, 0x12, 0, 0, 0, 0x80}) << std::vector<float>{0x1234, -32768};
    // Three bytes hold one whole 16-bit sample; the single byte 05 must not turn into a second
    // one.
    QTest::newRow("a trailing part sample is left")
        << 2 << bytesOf({0x01, 0x00, 0x05}) << std::vector<float>{1};
    // Long enough for the blocks of eight and a remainder, and a part sample at the end.
    for (const int size : {2, 3, 4}) {
        // 1001 samples are 125 blocks of eight and one left over. The extra byte makes the
        // incomplete sample: 3004 bytes for the 24-bit row.
        const QByteArray bytes = scrambledBytes(std::size_t(1001 * size + 1));
        std::vector<float> values;
        // The expected value is built from the last two bytes of each sample, low byte first: in
        // the 24-bit row sample 2 takes bytes 7 and 8.
        for (int i = 0; i < 1001; ++i)
            values.push_back(float(int16_t(uint16_t(uint8_t(bytes[i * size + size - 2]))
                                           | uint16_t(uint8_t(bytes[i * size + size - 1])) << 8)));
        QTest::addRow("1001 samples of %d bytes", size) << size << bytes << values;
    }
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
    // The return value is the byte length of one second, rate times sample size, and not the
    // number of samples converted: 16000 for the 16-bit rows, however short their input.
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
    // At a rate of 3 the eight samples form the blocks 1 2 3, 10 20 30 and 100 200. The last one
    // is a sample short, so the sums are 111, 222 and only 3 + 30 = 33.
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
    // A positive scale multiplies by its square, so 100 becomes 900; a negative one divides by its
    // plain magnitude.
    QTest::newRow("scale 3 multiplies by 9")
        << 3 << i16 << std::vector<float>{100, -7} << le16Bytes({900, -63});
    // -7.5 / 3 is -2.5, and packing cuts towards zero, so -2 is expected and not -3.
    QTest::newRow("scale -3 divides by 3")
        << -3 << i16 << std::vector<float>{300, -7.5f} << le16Bytes({100, -2});
    QTest::newRow("scale 0 truncates") << 0 << i16 << std::vector<float>{1.9f, -1.9f} << le16Bytes({1, -1});
    // 20000 times 9 is 180000, far outside 16 bits; the result has to stop at the limit and keep
    // its sign.
    QTest::newRow("gain held to 16 bits, never wrapped")
        << 3 << i16 << std::vector<float>{20000, -20000} << le16Bytes({32767, -32768});
    QTest::newRow("32-bit little-endian")
        << 0 << i32 << std::vector<float>{-2} << bytesOf({0xFE, 0xFF, 0xFF, 0xFF});
    // Scale 2 multiplies by 4: 400 is held to 255, -20 to 0, and 20 becomes 80.
    QTest::newRow("8-bit held to 0 … 255")
        << 2 << u8 << std::vector<float>{100, -5, 20} << bytesOf({255, 0, 80});
    // Long enough for the vector loop and a remainder; NaN plays 0.
    std::vector<float> many;
    std::vector<int> held;
    // 37 leaves a remainder for a loop of 4, 8 or 16 values. The ramp runs from -35995.5 to
    // 35995.5, so the first two and the last two values exceed 16 bits and are held at the limits,
    // while 16 steps from the middle, 31996, still fits.
    for (int i = 0; i < 37; ++i) {
        const float v = i == 5 ? std::nanf("") : float(i - 18) * 1999.75f;
        many.push_back(v);
        // NaN gets its expected 0 separately, since converting NaN to int is undefined in C++.
        held.push_back(i == 5 ? 0 : std::clamp(int(std::trunc(v)), -32768, 32767));
    }
    QTest::newRow("37 values, 16-bit") << 0 << i16 << many << le16Bytes(held);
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
    // Starts with content, so the comparison fails if the packed bytes are appended to it instead
    // of replacing it.
    QByteArray packed("left over");
    filter.float2Int(&packed, in.data(), unsigned(in.size()));
    QCOMPARE(packed.toHex(' '), out.toHex(' '));
}

// Type 0/1/2 pick Butterworth, Chebyshev I, Chebyshev II; band type 0 the low-pass, anything else the
// high-pass; a type outside 0 … 2 the Butterworth high-pass.
void TestAudioFilter::iirChoice()
{
    const std::vector<float> input = tone(400, 0.02, 1000, 300);
    // A new filter for every call starts without history, so two outputs differ only through the
    // type and band chosen.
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
    // Type 7 asks for band 0, the low-pass, and still has to match the Butterworth high-pass.
    QCOMPARE(outputOf(7, 0), outputOf(0, 1));
    QCOMPARE(outputOf(1, 2), outputOf(1, 1));
    QVERIFY(outputOf(1, 0) != outputOf(1, 1));
    QVERIFY(outputOf(2, 1) != outputOf(0, 1));
    // The low-pass keeps the offset, the high-pass removes it.
    auto meanOfLast = [](const std::vector<float> &v) {
        double sum = 0;
        // The tone has a period of 50 samples, so the last 200 hold four whole periods. The sine
        // then sums to nearly zero and the mean shows what is left of the offset of 300.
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
    // Set after the rate, so the wide cut-off must have no effect yet: the run below still equals
    // that of the narrow reference.
    changed.setIRFilterPar(wide);
    QCOMPARE(run(changed, &CIRFilter::IIRFilter, input), run(reference, &CIRFilter::IIRFilter, input));

    // Setting the same rate again is enough to take the parameters over. This filter has already
    // processed a block while the fresh one has not, so equal output also requires that its
    // history starts anew here.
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
    // 16000 samples of two bytes are exactly one second, all of which the call has to take out of
    // the array.
    QCOMPARE(bytes.size(), 32000);
    unsigned int n = 0;
    auto out = filter.resamplF(&bytes, n, 22050, 2);
    QCOMPARE(n, 22050u);
    QVERIFY(bytes.isEmpty());
    // The interpolation weights add up to 1, so a constant input must stay constant between the
    // samples too.
    for (unsigned int i = 0; i < n; ++i)
        QCOMPARE(out[i], 5.0f);

    // The count still holds 22050 from the call before, so the check for 0 shows that a refused
    // rate resets it as well as returning null.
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
    // Each output step is 0.4 input samples. Point 3 lies at 1.2 and is the first with a left
    // neighbour; its value is 3 · 1.2 - 50 = -46.4. The loop ends at 95.6, where both samples to
    // the right still exist.
    for (int i = 3; i < 240; ++i) {
        const double t = double(i) / 250 * n;
        QVERIFY2(std::abs(out[std::size_t(i)] - (3 * t - 50)) < 1e-3, qPrintable(QString::number(i)));
    }
}

void TestAudioFilter::catmullRomPointByPoint_data()
{
    QTest::addColumn<int>("inCount");
    QTest::addColumn<float>("outCount");
    // The small rows keep the ratio of the full rates, here 8 to 3, with far fewer points to
    // compare.
    QTest::newRow("512000 to 192000 in small") << 8000 << 3000.0f;
    QTest::newRow("48000 to 44100 in small") << 4800 << 4410.0f;
    QTest::newRow("up, 16000 to 22050 in small") << 1600 << 2205.0f;
    // The five points lie at 0, 1.8, 3.6, 5.4 and 7.2 of nine samples: the first lacks its left
    // neighbour and the last its second one to the right, so both edges occur in one short run.
    QTest::newRow("fewer points than a block") << 9 << 5.0f;
    QTest::newRow("up, 16000 to 22050") << 16000 << 22050.0f;
    // Near the end of 512000 samples a float can only step by 1/32, so the rounding of the place
    // itself matters in this row.
    QTest::newRow("512000 to 192000") << 512000 << 192000.0f;
}

// Every point is the Catmull-Rom value at its place, bit for bit, whichever loop took it: placed at
// (i / outCount) · inCount, the edge samples standing in for missing neighbours.
void TestAudioFilter::catmullRomPointByPoint()
{
    QFETCH(int, inCount);
    QFETCH(float, outCount);
    const QByteArray bytes = scrambledBytes(std::size_t(inCount) * 2);
    std::vector<float> in(static_cast<std::size_t>(inCount));
    for (int i = 0; i < inCount; ++i)
        in[std::size_t(i)]
            = float(int16_t(uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8));
    const std::size_t m = std::size_t(outCount);
    std::vector<float> out(m), expected(m);
    CIRFilter filter;
    filter.procResampl(in.data(), out.data(), inCount, outCount);
    const auto at = [&](int j) {
        return in[std::size_t(std::clamp(j, 0, inCount - 1))];
    };
    for (std::size_t i = 0; i < m; ++i) {
        // Divided first, then multiplied, all in single precision. Another order or a double would
        // round some places differently, and the comparison bit for bit would fail.
        const float t = float(i) / outCount * float(inCount);
        const int j = int(t);
        const float e = t - float(j);
        // The point lies between a and b, with c before a and d after b. A neighbour outside the
        // input is replaced by a, the sample at the point's own index: at the last sample but one,
        // d takes a and not the last sample.
        const float a = at(j), c = j > 0 ? at(j - 1) : a, b = j + 1 < inCount ? at(j + 1) : a,
                    d = j + 2 < inCount ? at(j + 2) : a;
        // At e = 0 the cubic gives a, and as e nears 1 it approaches b, so the curve passes
        // through the samples. The grouping of the terms is part of the expectation, since
        // floating-point sums change with their order.
        expected[i]
            = a
              + e
                    * (0.5f * (b - c)
                       + e * ((c - 2.5f * a + 2 * b - 0.5f * d) + e * (1.5f * (a - b) + 0.5f * (d - c))));
    }
    QCOMPARE(bitsOf(out.data(), m), bitsOf(expected.data(), m));
}

void TestAudioFilter::resampledSecondAgainstItsPlaces_data()
{
    QTest::addColumn<int>("inRate");
    QTest::addColumn<int>("outRate");
    QTest::addColumn<int>("sampleSize");
    QTest::newRow("16000 to 22050, 16-bit") << 16000 << 22050 << 2;
    QTest::newRow("512000 to 192000, 24-bit") << 512000 << 192000 << 3;
}

// A second of sound resampled and packed into 16-bit samples, against the interpolation done in double at
// each point's place (i / rate) · count, that place computed in single precision: no sample further off
// than the last bit that the arithmetic of the two may round differently. Points past the last input
// sample are silence.
void TestAudioFilter::resampledSecondAgainstItsPlaces()
{
    QFETCH(int, inRate);
    QFETCH(int, outRate);
    QFETCH(int, sampleSize);
    QByteArray bytes = scrambledBytes(std::size_t(inRate) * std::size_t(sampleSize));
    std::vector<double> in(static_cast<std::size_t>(inRate));
    for (int k = 0; k < inRate; ++k) {
        // Points at the upper two bytes of sample k, the part the conversion keeps: for 24-bit
        // data and k = 2 these are bytes 7 and 8.
        const char *p = bytes.constData() + std::ptrdiff_t(k) * sampleSize + sampleSize - 2;
        in[std::size_t(k)] = int16_t(uint16_t(uint8_t(p[0])) | uint16_t(uint8_t(p[1])) << 8);
    }
    CIRFilter filter;
    filter.setSampleRate(unsigned(inRate));
    filter.setSampleSizeBytes(uint8_t(sampleSize));
    QByteArray out;
    filter.resampl(&bytes, &out, float(outRate), sampleSize);
    // Two bytes for each output sample, whatever the input's sample size.
    QCOMPARE(out.size(), 2 * outRate);

    const int n = inRate;
    int worst = 0;
    int worstAt = -1;
    for (int i = 0; i < outRate; ++i) {
        // The place has to be rounded as a float even though the interpolation is in double: near
        // sample 512000 the rounding can move it by 1/64 of a sample, which between two distant
        // scrambled values is worth far more than one LSB.
        const float t = float(i) / float(outRate) * float(n);
        const int j = int(t);
        double expected = 0;
        if (j <= n - 1) {
            const double e = double(t) - j;
            // A neighbour beyond either end is the point's own sample.
            const double a = in[std::size_t(j)], c = j > 0 ? in[std::size_t(j - 1)] : a,
                         b = j + 1 < n ? in[std::size_t(j + 1)] : a,
                         d = j + 2 < n ? in[std::size_t(j + 2)] : a;
            expected
                = a
                  + e
                        * (0.5 * (b - c)
                           + e * ((c - 2.5 * a + 2 * b - 0.5 * d) + e * (1.5 * (a - b) + 0.5 * (d - c))));
        }
        // The cubic can overshoot its samples: halfway between two of 32767 whose outer neighbours
        // are -32768 it reaches about 40959, so the limit is needed here as in the packing. The
        // fraction is cut towards zero, not rounded.
        const int want = int(std::clamp(std::trunc(expected), -32768.0, 32767.0));
        const int got = int16_t(uint16_t(uint8_t(out[2 * i])) | uint16_t(uint8_t(out[2 * i + 1])) << 8);
        // Only the largest deviation and its place are kept, so a failure gives one message and
        // not thousands.
        if (std::abs(got - want) > worst) {
            worst = std::abs(got - want);
            worstAt = i;
        }
    }
    QVERIFY2(worst <= 1, qPrintable(QStringLiteral("%1 LSB off at point %2").arg(worst).arg(worstAt)));
}

// A rate with a fraction gives its whole number of samples and writes no further.
void TestAudioFilter::resampleToAFractionalRate()
{
    CIRFilter filter;
    filter.setSampleRate(300);
    filter.setSampleSizeBytes(2);
    QByteArray bytes = le16Bytes(std::vector<int>(300, 7));
    unsigned int n = 0;
    // 100.5 samples a second give 100 whole ones; the half is dropped, not rounded up.
    auto out = filter.resamplF(&bytes, n, 100.5f, 2);
    QCOMPARE(n, 100u);
    for (unsigned int i = 0; i < n; ++i)
        QCOMPARE(out[i], 7.0f);
}

void TestAudioFilter::filteringInPlace_data()
{
    QTest::addColumn<int>("irType");
    QTest::newRow("IIR") << 1;
    QTest::newRow("FIR") << 2;
}

// filterProcF filters the caller's block in place: the bytes are those of the filter run into another
// buffer and then packed.
void TestAudioFilter::filteringInPlace()
{
    QFETCH(int, irType);
    SIRFilterPar par;
    par.irType = irType;
    par.isCDBlocker = false;
    // Two filters with the same settings, because one filter used for both runs would carry the
    // history of the first into the second.
    CIRFilter inPlace, apart;
    for (CIRFilter *f : {&inPlace, &apart}) {
        f->setIRFilterPar(par);
        f->setSampleRate(48000);
    }
    const CIRFilter::FilterFn fn = irType == 1 ? &CIRFilter::IIRFilter : &CIRFilter::FIRFilter;
    std::vector<float> block = tone(1000, 0.05, 3000, 200);
    // Works on a copy of the block, which therefore still holds the unfiltered tone for
    // filterProcF below.
    std::vector<float> filtered = run(apart, fn, block);
    QByteArray expected, out;
    apart.float2Int(&expected, filtered.data(), unsigned(filtered.size()));
    inPlace.filterProcF(block.data(), &out, fn, unsigned(block.size()));
    // 1000 samples packed as 16-bit values.
    QCOMPARE(out.size(), qsizetype(2000));
    QCOMPARE(out, expected);
}

// The DC blocker removes the offset; its output carries the FIR output scale, cut-off × coefficient scale
// (0.1 × 2 = 0.2 by default), like the Kaiser filter's: the blocker, of unit gain, plays 14 dB quieter.
void TestAudioFilter::dcBlockerRemovesDcAtItsScale()
{
    // No sample rate is set here: the FIR path takes its parameters without it, unlike the IIR
    // filter.
    CIRFilter filter;
    SIRFilterPar par;
    par.irType = 2;
    par.isCDBlocker = true;
    filter.setIRFilterPar(par);
    const std::vector<float> out = run(filter, &CIRFilter::FIRFilter, tone(4000, 0.1, 1000, 5000));
    double mean = 0;
    // The first half is left out for settling. The remaining 2000 samples hold 200 periods of ten,
    // so the sine averages out; an offset that passed through at the scale of 0.2 would leave a
    // mean of 1000.
    for (std::size_t i = 2000; i < out.size(); ++i)
        mean += out[i];
    mean /= 2000;
    QVERIFY2(std::abs(mean) < 5, qPrintable(QString::number(mean)));
    // The expected amplitude is 1000 · 0.2 = 200. With ten samples to a period the nearest one can
    // miss the crest by 18 degrees and read about 190.2, which the tolerance of 10 still admits.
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
    // One tone lies well below the cut-off of 0.1 and the other well above it. Peaks are taken
    // from sample 500 on, long after the 65 taps have filled with signal.
    const double passed = peak(run(pass, &CIRFilter::FIRFilter, tone(2000, 0.02, 1000)), 500);
    const double stopped = peak(run(stop, &CIRFilter::FIRFilter, tone(2000, 0.3, 1000)), 500);
    // The Kaiser taps sum to 1 / (2 × cut-off): the output scale 0.2 brings the pass band back to unit gain.
    QVERIFY2(std::abs(passed - 1000) < 20, qPrintable(QString::number(passed)));
    // 60 dB is a ratio of 1000, so with about 1000 passed the stopped tone must stay below about
    // 1. The design asks for 80 dB, which leaves a margin.
    QVERIFY2(20 * std::log10(passed / stopped) > 60, qPrintable(QString::number(stopped)));
}

void TestAudioFilter::invalidParametersPlayUnfiltered_data()
{
    QTest::addColumn<int>("irType");
    QTest::addColumn<bool>("dcBlocker");
    QTest::addColumn<float>("cutOff");
    QTest::addColumn<int>("length");
    QTest::addColumn<float>("offset");

    // In cycles per sample a cut-off has to lie between 0 and 0.5, half the sample rate; 0.7, 0
    // and the 0.6 further down fall outside.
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

    // Created before the filter, so a message written while the parameters or the rate are set is
    // counted too.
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
    // The second run shows that the message is not repeated for each block: after both there must
    // be exactly one line.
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
    // Float is the one format here for which packing yields no bytes. The filter itself has valid
    // settings, so the empty result comes from the format and not from a refused design.
    filter.setCurFormat(QAudioFormat::Float);
    std::vector<float> in = tone(100, 0.01, 100);
    QByteArray out;
    filter.filterProcF(in.data(), &out, &CIRFilter::IIRFilter, unsigned(in.size()));
    QVERIFY(out.isEmpty());
}

// Runs the tests without an application object; none of them needs an event loop.
QTEST_APPLESS_MAIN(TestAudioFilter)
#include "tst_audiofilter.moc"
