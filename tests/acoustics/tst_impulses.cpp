#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

#include "acoustics/KvlIirFilter.h"
#include "acoustics/KvlImpulseKernels.h"
#include "acoustics/KvlWaveStatistics.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "support/LogCapture.h"
#include "support/WavePayloads.h"
#include "support/WaveSignal.h"

using namespace KvlImpulse;

namespace {

const HylDeviceId kDevice(HylDeviceType(5), 1234);
constexpr uint32_t kRate = 64000;
constexpr int32_t kNoise = 200;   // counts
constexpr double kBurst = 200000; // counts: about 60 dB above the noise floor
constexpr int32_t kFirstSecond = 1700000000;

// A processor of a 64000 S/s, 24-bit mono stream with the default impulse settings (200 ms longest impulse,
// 10 ms shortest, 50 ms hold, thresholds 20 and 10 dB above the ambient) and no weighting, fed whole seconds
// of samples in payloads of 16000, each second one event-key second later. Each payload's sampleNum is its
// offset into its second; its key is its own first sample, or with keyPerBlock false the second's first.
// The stream may start phase samples into a second, its first sample numbered base; a scan stream's keys
// number their own blocks, its sampleNums run on from the stream's start.
struct Rig
{
    KvlWaveStreamProcessor proc{kDevice};
    std::vector<SImpulseStatistics> records;
    int lengthWarnings = 0;
    int ambientBelow = 0;
    int octRecords = 0;
    int32_t time = kFirstSecond;
    bool keyPerBlock = true;
    bool scan = false;
    uint64_t phase = 0;
    uint64_t base = 0;

    explicit Rig(int timeWindow = 120, int fftMode = 7, int weighting = IR_FILTER_NONE)
    {
        QObject::connect(
            &proc, &KvlWaveStreamProcessor::impStatsReady,
            [this](std::shared_ptr<SImpulseStatistics> r, HylDeviceId) { records.push_back(*r); });
        QObject::connect(&proc, &KvlWaveStreamProcessor::impLengthWarning, [this] { ++lengthWarnings; });
        QObject::connect(&proc, &KvlWaveStreamProcessor::signalAmbientLevelBelow, [this] { ++ambientBelow; });
        QObject::connect(&proc, &KvlWaveStreamProcessor::impOctStatsReady,
                         [this](std::shared_ptr<SImpulseOctStatistics>, HylDeviceId) { ++octRecords; });
        SSELSettings se;
        se.IRFilterPar().irType = weighting;
        se.m_timeWindow = timeWindow;
        proc.setSEParams(FFTMode(fftMode), WAVEMode(0), se, 0);
        WavePayloads::Header h;
        h.rate = kRate;
        proc.handleStreamEventHdr(WavePayloads::header(h), kDevice);
    }

    // Feeds the samples in payloads of 16000, one event-key second per 64000 samples.
    void feed(const std::vector<int32_t> &samples, std::size_t payload = 16000)
    {
        for (std::size_t at = 0; at < samples.size(); at += payload) {
            const std::size_t n = std::min(payload, samples.size() - at);
            const uint64_t fed = uint64_t(time - kFirstSecond) * kRate + at;
            const uint64_t first = fed + phase; // in the stream's seconds
            const uint64_t offset = first % kRate;
            WavePayloads::Data d;
            d.time = kFirstSecond + int32_t(first / kRate);
            d.seq = base + fed - (keyPerBlock || scan ? 0 : offset);
            d.sampleNum = int64_t(scan ? fed : offset);
            d.streamType = scan ? HylStreamWaveformScan : HylStreamWaveform;
            proc.handleStreamData(
                WavePayloads::data(std::vector<int32_t>(samples.begin() + std::ptrdiff_t(at),
                                                        samples.begin() + std::ptrdiff_t(at + n)),
                                   d),
                kDevice);
        }
        time += int32_t(samples.size() / kRate);
    }
};

std::vector<int32_t> seconds(double count)
{
    return WaveSignal::noise(std::size_t(count * kRate), kNoise);
}

// The peak-hold reduction as it reads, scanning each window whose peak has left it: the reference the
// reduction must give entry for entry, however it finds the peaks.
Envelope reduceByScanning(const Envelope &e)
{
    const std::size_t size = e.size();
    const std::size_t w = std::max<std::size_t>(20, std::size_t(double(size) * 0.0005));
    Envelope out;
    double h = 0;
    std::ptrdiff_t k = -1;
    for (std::size_t s = 0; s + w < size; ++s) {
        std::ptrdiff_t candidate = -1;
        double hc = 0;
        if (k < std::ptrdiff_t(s)) {
            candidate = std::ptrdiff_t(s);
            hc = e[s].value;
            for (std::size_t m = s + 1; m < s + w; ++m) {
                if (e[m].value > hc) {
                    hc = e[m].value;
                    candidate = std::ptrdiff_t(m);
                }
            }
        } else if (e[s + w].value > h) {
            candidate = std::ptrdiff_t(s + w);
            hc = e[s + w].value;
        }
        if (candidate < 0)
            continue;
        const double pos = e[std::size_t(candidate)].position;
        if (out.empty()) {
            if (candidate != 0)
                out.push_back({e[0].position, hc});
            out.push_back({pos, hc});
        } else if (out.back().position != pos) {
            out.push_back({pos, hc});
        }
        k = candidate;
        h = hc;
    }
    out.push_back({e[size - 1].position, h});
    return out;
}

// The envelope as the samples, scaled into doubles first, give it: the reference for the envelope that
// scales only what it keeps.
Envelope envelopeOfScaled(const std::vector<float> &samples, double scale, double mean, uint32_t curFs)
{
    std::vector<double> x(samples.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = double(samples[i]) * scale;
    Envelope e;
    const std::size_t n = x.size();
    if (curFs >= 1000) {
        const std::size_t group = curFs > 1999 ? 4 : 2;
        for (std::size_t j = 0; j + group <= n; j += group) {
            double top = x[j];
            for (std::size_t g = 1; g < group; ++g)
                top = std::max(top, x[j + g]);
            e.push_back({double(j), std::abs(top - mean)});
        }
        if (n % group != 0)
            e.push_back({double(n - 1), std::abs(x[n - 1] - mean)});
    } else {
        for (std::size_t i = 0; i < std::min<std::size_t>(curFs, n); ++i)
            e.push_back({double(i), std::abs(x[i] - mean)});
    }
    return e;
}

} // namespace

class TestImpulses : public QObject
{
    Q_OBJECT

private slots:
    // kernels
    void envelopeGroups_data();
    void envelopeGroups();
    void envelopeAsOfScaledSamples_data();
    void envelopeAsOfScaledSamples();
    void scanAsSeparatePasses_data() { envelopeAsOfScaledSamples_data(); }
    void scanAsSeparatePasses();
    void reductionWindow();
    void reductionAsScanned_data();
    void reductionAsScanned();
    void splitIndexBrackets();
    void octaveWindow_data();
    void octaveWindow();
    void thirdOctaveBands();
    // processor
    void sizingAndBlockStarts();
    void recordsAreNumberedByTheirFirstSample_data();
    void recordsAreNumberedByTheirFirstSample();
    void weightingFollowsOnFromEachBlocksStart();
    void detection_data();
    void detection();
    void impulseIntoTheLookAhead();
    void ambientQueue();
    void fixedAmbientLevel();
    void windowedExposure();
    void gapFlushesPaddedBlocks();
    void oversizedSpillStaysInTheBlock();
    void impulseTimeBeyondTheBuffers();
    void primeFftSizeIsNotPlanned();
    void recordsAlikeWhetherTheGatheringUnpacks();
    void processorsOfAThreadShareTheAnalysisWork();
};

void TestImpulses::envelopeGroups_data()
{
    QTest::addColumn<uint32_t>("rate");
    QTest::addColumn<double>("scale");
    QTest::addColumn<std::vector<float>>("x");
    QTest::addColumn<std::vector<double>>("positions");
    QTest::addColumn<std::vector<double>>("values");

    // The group's largest signed value, not its largest magnitude; a last partial group gives the last
    // sample.
    QTest::newRow("fours, signed maximum")
        << 64000u << 1.0 << std::vector<float>{1, -9, 3, 2, -1, -2, -3, -4, 5} << std::vector<double>{0, 4, 8}
        << std::vector<double>{3, 1, 5};
    QTest::newRow("pairs at 1000 S/s") << 1000u << 1.0 << std::vector<float>{1, 4, -2, -6, 7}
                                       << std::vector<double>{0, 2, 4} << std::vector<double>{4, 2, 7};
    QTest::newRow("samples below 1000 S/s") << 3u << 1.0 << std::vector<float>{-1, 2, -3, 9}
                                            << std::vector<double>{0, 1, 2} << std::vector<double>{1, 2, 3};
    // The largest scaled value: a negative scale turns the smallest sample into it.
    QTest::newRow("fours, negative scale")
        << 64000u << -0.5 << std::vector<float>{1, -9, 3, 2, -1, -2, -3, -4} << std::vector<double>{0, 4}
        << std::vector<double>{4.5, 2};
}

void TestImpulses::envelopeGroups()
{
    QFETCH(uint32_t, rate);
    QFETCH(double, scale);
    QFETCH(std::vector<float>, x);
    QFETCH(std::vector<double>, positions);
    QFETCH(std::vector<double>, values);
    const Envelope e = envelope(x, scale, 0.0, rate);
    QCOMPARE(e.size(), positions.size());
    for (std::size_t i = 0; i < e.size(); ++i) {
        QCOMPARE(e[i].position, positions[i]);
        QCOMPARE(e[i].value, values[i]);
    }
}

void TestImpulses::envelopeAsOfScaledSamples_data()
{
    QTest::addColumn<std::vector<float>>("samples");
    QTest::addColumn<double>("scale");
    QTest::addColumn<uint32_t>("rate");
    const auto floats = [](const std::vector<int32_t> &v) {
        return std::vector<float>(v.begin(), v.end());
    };
    const std::vector<float> noise = floats(WaveSignal::noise(76803, 3000000, 5));
    std::vector<float> burst = floats(WaveSignal::noise(76800, 200, 6));
    for (std::size_t i = 30000; i < 32000; ++i)
        burst[i] += float(7000000 * std::sin(double(i) * 0.3));
    std::vector<float> tone(50001);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(std::round(8388607 * std::sin(double(i) * 0.01)));
    const double a = 6.0 / 16777216.0; // a 6-V span over 24 bits
    QTest::newRow("noise, 24-bit scale") << noise << a << 512000u;
    QTest::newRow("burst in noise") << burst << a << 64000u;
    QTest::newRow("full-scale tone, pairs") << tone << a << 1500u;
    QTest::newRow("tone, scale of 1/3") << tone << 1.0 / 3.0 << 512000u;
    QTest::newRow("noise, negative scale") << noise << -a << 512000u;
    QTest::newRow("burst, per sample") << burst << a << 999u;
}

// Entry for entry the envelope of the samples scaled into doubles first, whatever the signal and scale.
void TestImpulses::envelopeAsOfScaledSamples()
{
    QFETCH(std::vector<float>, samples);
    QFETCH(double, scale);
    QFETCH(uint32_t, rate);
    double sum = 0;
    for (float v : samples)
        sum += double(v) * scale;
    const double mean = sum / double(samples.size());
    const Envelope expected = envelopeOfScaled(samples, scale, mean, rate);
    const Envelope got = envelope(samples, scale, mean, rate);
    QCOMPARE(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        QVERIFY2(got[i].position == expected[i].position && got[i].value == expected[i].value,
                 qPrintable(QStringLiteral("entry %1").arg(i)));
}

// The block scan taken while the work copy is written (weighted, or copied) gives the same copy, the same
// sum and the same envelope as the passes it stands for: weighting, then a sum, then envelopeInto.
void TestImpulses::scanAsSeparatePasses()
{
    QFETCH(std::vector<float>, samples);
    QFETCH(double, scale);
    QFETCH(uint32_t, rate);
    const std::size_t n = samples.size();
    for (const bool weighted : {false, true}) {
        KvlIirFilter separate, fused;
        for (KvlIirFilter *f : {&separate, &fused})
            QCOMPARE(f->setup(KvlIirFilter::Kind::Butterworth, KvlIirFilter::Band::HighPass, 0.01),
                     KvlIirFilter::Design::Ok);
        std::vector<float> before(samples), after(n);
        std::vector<float> tops(envelopeGroup(rate) != 0 ? n / envelopeGroup(rate) : 0);
        BlockScan scan(scale, envelopeGroup(rate), tops.data());
        if (weighted) {
            QVERIFY(KvlWaveStats::weight(separate, samples, before));
            QVERIFY(KvlWaveStats::weight(fused, samples, after, [&scan](float y) { scan.take(y); }));
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                after[i] = samples[i];
                scan.take(samples[i]);
            }
        }
        QVERIFY(before == after);
        double sum = 0;
        for (const float v : before)
            sum += double(v) * scale;
        QCOMPARE(scan.sum, sum);
        const Envelope expected = envelope(before, scale, sum / double(n), rate);
        Envelope got(3); // storage kept from an earlier block
        envelopeFromTops(after, tops, scale, scan.sum / double(n), rate, got);
        QCOMPARE(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            QVERIFY2(got[i].position == expected[i].position && got[i].value == expected[i].value,
                     qPrintable(QStringLiteral("weighted %1, entry %2").arg(weighted).arg(i)));
        // The values alone, from the tops or (none given) from the samples, and the layout's positions.
        const Layout layout(n, rate);
        QCOMPARE(layout.entries, expected.size());
        for (const bool fromTops : {true, false}) {
            std::vector<double> values(5, -1.0); // storage kept from an earlier block
            envelopeValues(after, fromTops ? std::span<const float>(tops) : std::span<const float>(), scale,
                           scan.sum / double(n), rate, values);
            QCOMPARE(values.size(), expected.size());
            std::size_t i = 0;
            while (i < values.size() && values[i] == expected[i].value
                   && layout.position(i) == expected[i].position)
                ++i;
            QVERIFY2(i == values.size(), qPrintable(QStringLiteral("weighted %1, from tops %2, entry %3")
                                                        .arg(weighted)
                                                        .arg(fromTops)
                                                        .arg(i)));
        }
    }
}

// A 76800-sample block at 64000 S/s: 19200 envelope entries, peak-hold window 20 (19200 × 0.0005 = 9.6).
// The reduction keeps every local peak that holds for a window and ends with the last position.
void TestImpulses::reductionWindow()
{
    Envelope e(19200);
    for (std::size_t i = 0; i < e.size(); ++i)
        e[i] = {double(4 * i), (i % 40 == 7) ? 10.0 : 1.0};
    const Envelope w = reduce(e, 64000);
    QVERIFY(w.size() < e.size());
    QCOMPARE(w.back().position, e.back().position);
    for (std::size_t i = 7; i < e.size(); i += 40) {
        const double position = e[i].position;
        QVERIFY(std::any_of(w.begin(), w.end(),
                            [&](const Entry &x) { return x.position == position && x.value == 10.0; }));
    }
    for (std::size_t i = 1; i < w.size(); ++i)
        QVERIFY(w[i].position > w[i - 1].position);

    // Short envelopes stay as they are; a reduction too coarse above 8000 S/s gives way to the full envelope.
    const Envelope shortOne(e.begin(), e.begin() + 2000);
    QCOMPARE(reduce(shortOne, 64000).size(), std::size_t(2000));
    // One peak per window: one entry per window is left.
    Envelope sparse(4000);
    for (std::size_t i = 0; i < sparse.size(); ++i)
        sparse[i] = {double(i), i % 20 == 0 ? 10.0 : 1.0};
    QCOMPARE(reduce(sparse, 64000).size(), std::size_t(4000));
    QVERIFY(reduce(sparse, 8000).size() < 875);
}

void TestImpulses::reductionAsScanned_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("entries");
    for (const char *shape :
         {"sine", "sawtooth about its mean", "falling", "rising", "plateaus of equal peaks", "noise"})
        QTest::newRow(shape) << QString::fromLatin1(shape) << 128000;
    // Windows of 20 (the least) and 96 (1.5 s), and block counts that leave a partial last window.
    QTest::newRow("noise, 20001 entries") << QStringLiteral("noise") << 20001;
    QTest::newRow("plateaus, 50017 entries") << QStringLiteral("plateaus of equal peaks") << 50017;
    QTest::newRow("falling, 192000 entries") << QStringLiteral("falling") << 192000;
    QTest::newRow("noise, 192013 entries") << QStringLiteral("noise") << 192013;
}

// The envelopes of one second at 512000 S/s (128000 entries, window 64) and others whose peaks leave the
// window at every step, or tie: the reduction keeps the same entries as scanning every window.
void TestImpulses::reductionAsScanned()
{
    QFETCH(QString, shape);
    QFETCH(int, entries);
    Envelope e(static_cast<std::size_t>(entries));
    uint32_t seed = 12345;
    for (std::size_t i = 0; i < e.size(); ++i) {
        double v = 0;
        if (shape == QLatin1String("sine"))
            v = std::abs(std::sin(double(i) * 2 * M_PI / 128.0));
        else if (shape == QLatin1String("sawtooth about its mean"))
            v = std::abs(double(i % 20000) - 10000.0);
        else if (shape == QLatin1String("falling"))
            v = double(e.size() - i);
        else if (shape == QLatin1String("rising"))
            v = double(i);
        else if (shape == QLatin1String("plateaus of equal peaks"))
            v = double((i / 50) % 3) + (i % 7 == 0 ? 1.0 : 0.0);
        else
            v = double((seed = seed * 1664525u + 1013904223u) >> 8);
        e[i] = {double(4 * i), v};
    }
    const Envelope expected = reduceByScanning(e);
    // From the envelope, and from its values alone at the positions of 512000 S/s (four samples apart).
    std::vector<double> values(e.size());
    for (std::size_t i = 0; i < e.size(); ++i)
        values[i] = e[i].value;
    Envelope fromValues(7); // storage kept from an earlier block
    QVERIFY(reduceValues(values, Layout(4 * e.size(), 512000), 512000, fromValues));
    for (const Envelope &got : {reduce(e, 512000), fromValues}) {
        QCOMPARE(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].position, expected[i].position);
            QCOMPARE(got[i].value, expected[i].value);
        }
    }
}

void TestImpulses::splitIndexBrackets()
{
    Envelope w;
    for (int i = 0; i < 100; ++i)
        w.push_back({double(4 * i), 1});
    for (double d : {1.0, 5.0, 203.0, 395.0}) {
        const std::size_t k = splitIndex(w, d);
        QVERIFY(w[k - 1].position <= d && d <= w[k].position);
    }
    QCOMPARE(splitIndex(w, 1000), std::size_t(99));
    QCOMPARE(splitIndex(w, 0), std::size_t(0));
    QCOMPARE(splitIndex({}, 5), std::size_t(0));
}

void TestImpulses::octaveWindow_data()
{
    QTest::addColumn<uint32_t>("start");
    QTest::addColumn<uint32_t>("end");
    QTest::addColumn<qint64>("windowStart");

    QTest::newRow("the impulse and 11800 samples after it") << 100u << 1100u << qint64(100);
    QTest::newRow("near the end: the block's last 12800 samples") << 70000u << 71000u << qint64(64000);
    QTest::newRow("longer than the window: its first 12800") << 100u << 20000u << qint64(100);
}

void TestImpulses::octaveWindow()
{
    QFETCH(uint32_t, start);
    QFETCH(uint32_t, end);
    QFETCH(qint64, windowStart);
    QCOMPARE(octaveWindowStart(start, end, 76800, 12800), windowStart);
    QCOMPARE(octaveWindowStart(start, end, 12000, 12800), qint64(-1)); // never before the block
}

// At 64000 S/s with 200 ms (N = 12800, 5 Hz bins): the 1000 Hz band sums bins 178 … 223 over a width of
// 46.31 bins; a single bin of magnitude X there gives 20·log10(X · 10^(c/20) / √46.31). A silent spectrum
// gives no band. With a flat spectrum the 32000 Hz band is the last one looked at.
void TestImpulses::thirdOctaveBands()
{
    const int32_t n = 12800;
    const std::vector<float> centres = SImpDetectSettings().bands();
    QCOMPARE(centres.size(), std::size_t(40));
    const double c = -30.0;
    std::vector<float> spectrum(2 * n, 0.0f);
    spectrum[2 * 200] = 3e4f; // 1000 Hz
    Bands one = thirdOctaveLevels(spectrum, n, 64000, {1000.0f}, c, 1e-10);
    QCOMPARE(one.freqs, std::vector<float>{1000.0f});
    const double width = 1000 * 1.122462048309373 / 5 - 1000 / 1.122462048309373 / 5;
    QVERIFY(std::abs(width - 46.31) < 0.01);
    QVERIFY(std::abs(one.levels[0] - 20 * std::log10(3e4 * std::pow(10, c / 20) / std::sqrt(width))) < 1e-3);
    // Bins 178 and 223 belong to the band, 177 and 224 do not.
    for (auto [bin, inside] : {std::pair{178, true}, {223, true}, {177, false}, {224, false}}) {
        std::vector<float> s(2 * n, 0.0f);
        s[2 * std::size_t(bin) + 1] = 3e4f;
        QCOMPARE(thirdOctaveLevels(s, n, 64000, {1000.0f}, c, 1e-10).levels.size(),
                 std::size_t(inside ? 1 : 0));
    }

    QVERIFY(thirdOctaveLevels(std::vector<float>(2 * n, 0.0f), n, 64000, centres, c, 1e-10).levels.empty());
    // A real signal's half spectrum, bins 0 … n/2, is all it reads; one bin fewer gives nothing.
    const Bands flat
        = thirdOctaveLevels(std::vector<float>(2 * (n / 2 + 1), 1e3f), n, 64000, centres, c, 1e-10);
    QCOMPARE(flat.freqs.back(), 32000.0f);
    QVERIFY(
        thirdOctaveLevels(std::vector<float>(2 * (n / 2), 1e3f), n, 64000, centres, c, 1e-10).levels.empty());
}

// 64000 S/s, 200 ms: blocks of 76800 whose first 64000 are the analysed second; 12800 samples of look-ahead
// start the next block, so the second and third analysed seconds start exactly at 64000 and 128000. A spike
// 30003 samples into each second shows in every record's level trace at the envelope group 30000 (one sample
// of drift per second, 12799 kept for 12800, would move it to group 30004 and beyond). A burst in each second
// is an impulse with its third-octave levels.
void TestImpulses::sizingAndBlockStarts()
{
    Rig rig;
    QCOMPARE(rig.proc.impLen(), 76800u);
    QCOMPARE(rig.proc.octFftSize(), 12800);
    std::vector<int32_t> samples = seconds(4.2);
    for (std::size_t s = 0; s < 4; ++s) {
        WaveSignal::addBurst(samples, s * kRate + 10000, 2000, kBurst, 2000, kRate);
        samples[s * kRate + 30003] = int32_t(4 * kBurst);
    }
    rig.feed(samples);
    QCOMPARE(rig.records.size(), std::size_t(4));
    QCOMPARE(rig.proc.impFill(), 12800u);
    for (std::size_t r = 0; r < 4; ++r) {
        const SImpulseStatistics &rec = rig.records[r];
        QCOMPARE(rec.numPoints, 500);
        QCOMPARE(rec.positionTrace[0], 0.0f);
        const int loudest = int(std::max_element(rec.pressureTrace.get(), rec.pressureTrace.get() + 500)
                                - rec.pressureTrace.get());
        QCOMPARE(rec.positionTrace[loudest], 30000.0f);
        QCOMPARE(rec.timeStamp,
                 uint32_t(kFirstSecond + int32_t(r))); // the completing payload is one second on
        QVERIFY(!rec.impulses.empty());
        QVERIFY(std::abs(int(rec.impulses[0].startSample) - 10000) <= 8);
        QVERIFY(!rec.impulses[0].bandLevels.empty());
        QCOMPARE(rec.impulses[0].bandLevels.size(), rec.impulses[0].bandFreqs.size());
    }
    QCOMPARE(rig.records[2].seqNum, uint64_t(2) * kRate);
    QVERIFY(rig.octRecords >= 4);
}

// A record is numbered by the first sample of the block it analyses, whichever way the device numbers its
// blocks, wherever in a second the stream starts and in the next second the payload that completes the block
// starts (8000: the block's look-ahead ends in the second payload of a second), so that an impulse's number
// (its start in the block plus the record's number) is the sample it starts at. A stream that starts 32000
// samples into a second with keys per block counted from 0 numbered its first record 2^64 - 32000; with
// payloads of 32000 the numbering shows itself only in the stream's second second. Scan answers number
// their own blocks, their sampleNums running on.
void TestImpulses::recordsAreNumberedByTheirFirstSample_data()
{
    QTest::addColumn<bool>("keyPerBlock");
    QTest::addColumn<bool>("scan");
    QTest::addColumn<int>("phase");
    QTest::addColumn<qulonglong>("base");
    QTest::addColumn<int>("payload");
    for (bool perBlock : {false, true})
        for (int payload : {16000, 8000})
            QTest::addRow("keys per %s, payloads of %d", perBlock ? "block" : "second", payload)
                << perBlock << false << 0 << 0ull << payload;
    QTest::newRow("keys per second, started mid-second") << false << false << 32000 << 32000ull << 16000;
    QTest::newRow("keys per block from 0, started mid-second") << true << false << 32000 << 0ull << 16000;
    QTest::newRow("keys per block from 0, mid-second, payloads of 32000")
        << true << false << 32000 << 0ull << 32000;
    QTest::newRow("keys per block beyond 32 bits") << true << false << 20000 << 5000000000ull << 16000;
    QTest::newRow("scan from 0") << false << true << 0 << 0ull << 16000;
    QTest::newRow("scan from 0, started mid-second") << false << true << 32000 << 0ull << 16000;
}

void TestImpulses::recordsAreNumberedByTheirFirstSample()
{
    QFETCH(bool, keyPerBlock);
    QFETCH(bool, scan);
    QFETCH(int, phase);
    QFETCH(qulonglong, base);
    QFETCH(int, payload);
    Rig rig;
    rig.keyPerBlock = keyPerBlock;
    rig.scan = scan;
    rig.phase = uint64_t(phase);
    rig.base = base;
    std::vector<int32_t> samples = seconds(3.25);
    WaveSignal::addBurst(samples, 100000, 2000, kBurst, 2000, kRate);
    rig.feed(samples, std::size_t(payload));
    QCOMPARE(rig.records.size(), std::size_t(3));
    for (std::size_t r = 0; r < 3; ++r) {
        QCOMPARE(rig.records[r].timeStamp, uint32_t(kFirstSecond) + uint32_t(r));
        QCOMPARE(rig.records[r].seqNum, base + uint64_t(r) * kRate);
    }
    QCOMPARE(rig.records[1].impulses.size(), std::size_t(1));
    const uint64_t start = rig.records[1].seqNum + rig.records[1].impulses[0].startSample;
    QVERIFY2(start + 8 >= base + 100000 && start <= base + 100000 + 8,
             qPrintable(QString::number(start - base)));
}

// A steady 1002.5 Hz tone through the weighting (a 20 Hz setting: about 42 Hz on blocks of 1.2 s) reads one
// level from the first point of every block's trace to its last: the filter goes into each block in its state
// at the block's first sample, which the block before passed a look-ahead before its end. Carried on from
// that block's end instead, the first 20 ms of every later block read 1.28 dB high. A block that starts anew
// after a gap starts the filter afresh, as a fresh processor does with the same samples.
void TestImpulses::weightingFollowsOnFromEachBlocksStart()
{
    std::vector<int32_t> tone(std::size_t(5.2 * kRate), 0);
    WaveSignal::addBurst(tone, 0, tone.size(), 1e6, 1002.5, kRate);
    Rig rig(120, 7, IR_FILTER_IIR);
    rig.feed(tone);
    QCOMPARE(rig.records.size(), std::size_t(5));
    for (std::size_t r = 1; r < rig.records.size(); ++r) {
        const float *trace = rig.records[r].levelTrace.get();
        std::vector<float> rest(trace + 10, trace + SImpulseStatistics::kTracePoints);
        std::nth_element(rest.begin(), rest.begin() + std::ptrdiff_t(rest.size() / 2), rest.end());
        const float level = rest[rest.size() / 2];
        for (int p = 0; p < SImpulseStatistics::kTracePoints; ++p)
            QVERIFY2(std::abs(trace[p] - level) < 0.05,
                     qPrintable(QStringLiteral("block %1, point %2: %3 dB, the block %4 dB")
                                    .arg(r)
                                    .arg(p)
                                    .arg(double(trace[p]))
                                    .arg(double(level))));
    }

    // Three seconds missing: the payload that shows the gap is dropped, the next block starts with the one
    // after it.
    rig.time += 3;
    const std::vector<int32_t> after(tone.begin(), tone.begin() + std::ptrdiff_t(2.2 * kRate));
    rig.feed(after);
    Rig fresh(120, 7, IR_FILTER_IIR);
    fresh.feed(std::vector<int32_t>(after.begin() + 16000, after.end()));
    QVERIFY(!fresh.records.empty());
    const SImpulseStatistics &restarted = rig.records[rig.records.size() - fresh.records.size()];
    QVERIFY(!restarted.padded);
    QVERIFY(std::equal(restarted.levelTrace.get(),
                       restarted.levelTrace.get() + SImpulseStatistics::kTracePoints,
                       fresh.records.front().levelTrace.get()));
}

void TestImpulses::detection_data()
{
    QTest::addColumn<std::vector<int32_t>>("second");
    QTest::addColumn<int>("impulses");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<int>("minDuration"); // of the first impulse
    QTest::addColumn<int>("maxDuration");

    // R = 640 samples (10 ms), Q = 3200 (50 ms), M = 12800 (200 ms).
    std::vector<int32_t> shortBurst = seconds(1);
    WaveSignal::addBurst(shortBurst, 10000, 300, kBurst, 2000, kRate);
    QTest::newRow("burst shorter than R") << shortBurst << 0 << 0 << 0 << 0;

    std::vector<int32_t> dipped = seconds(1);
    WaveSignal::addBurst(dipped, 10000, 6000, kBurst, 2000, kRate);
    WaveSignal::silence(dipped, 12000, 1000);
    QTest::newRow("dip shorter than Q: one impulse") << dipped << 1 << 0 << 5900 << 6100;

    std::vector<int32_t> held = seconds(1);
    WaveSignal::addBurst(held, 10000, 2000, kBurst, 2000, kRate);
    WaveSignal::addBurst(held, 10000 + 2000 + 4000, 2000, kBurst, 2000, kRate);
    QTest::newRow("quiet longer than Q: two impulses") << held << 2 << 0 << 1900 << 2100;

    std::vector<int32_t> tooLong = seconds(1);
    WaveSignal::addBurst(tooLong, 10000, 20000, kBurst, 2000, kRate);
    // Cut at M and warned; what follows the cut (more than R of it) is found as a second impulse.
    QTest::newRow("longer than M: cut and warned") << tooLong << 2 << 1 << 12700 << 12900;
}

void TestImpulses::detection()
{
    QFETCH(std::vector<int32_t>, second);
    QFETCH(int, impulses);
    QFETCH(int, warnings);
    QFETCH(int, minDuration);
    QFETCH(int, maxDuration);

    Rig rig;
    rig.feed(seconds(1)); // an ambient second first
    second.resize(std::size_t(1.2 * kRate), 0);
    const std::vector<int32_t> tail = seconds(0.2);
    std::copy(tail.begin(), tail.end(), second.begin() + kRate);
    rig.feed(second);
    QCOMPARE(rig.records.size(), std::size_t(2));
    const SImpulseStatistics &r = rig.records[1];
    QCOMPARE(int(r.impulses.size()), impulses);
    QCOMPARE(rig.lengthWarnings, warnings);
    if (!r.impulses.empty()) {
        const int duration = int(r.impulses[0].endSample - r.impulses[0].startSample);
        QVERIFY2(duration >= minDuration && duration <= maxDuration, qPrintable(QString::number(duration)));
    }
    for (const auto &imp : r.impulses) {
        QVERIFY(imp.start90 >= imp.startSample && imp.end90 <= imp.endSample && imp.start90 < imp.end90);
        QVERIFY(imp.peakDb > r.detectThreshDb);
        QVERIFY(imp.selCumDb >= imp.selDb);
    }
    QVERIFY(std::abs(r.detectThreshDb - r.ambientDb - 20) < 1e-9);
    QVERIFY(std::abs(r.resetThreshDb - r.ambientDb - 10) < 1e-9);
}

// An impulse that starts near the end of the analysed second runs into the look-ahead: it is measured in
// full there, and the next block does not find its tail again.
void TestImpulses::impulseIntoTheLookAhead()
{
    Rig rig;
    std::vector<int32_t> samples = seconds(3.2);
    WaveSignal::addBurst(samples, kRate + 62000, 5000, kBurst, 2000, kRate);
    rig.feed(samples);
    QCOMPARE(rig.records.size(), std::size_t(3));
    QCOMPARE(rig.records[1].impulses.size(), std::size_t(1));
    const auto &imp = rig.records[1].impulses[0];
    QVERIFY(imp.startSample >= 61990 && imp.startSample <= 62000);
    QVERIFY(imp.endSample > 66900 && imp.endSample < 67100);
    QVERIFY(rig.records[2].impulses.empty());
}

// The ambient is the mean of the last ten seconds' medians; a padded second leaves them alone.
void TestImpulses::ambientQueue()
{
    Rig rig;
    rig.feed(seconds(11.2));
    QCOMPARE(rig.records.size(), std::size_t(11));
    QCOMPARE(rig.proc.ambientQueue().size(), std::size_t(10));
    const auto before = rig.proc.ambientQueue();
    rig.time += 2; // a gap: padded blocks
    rig.feed(seconds(1));
    QVERIFY(rig.records.size() > 11);
    QVERIFY(rig.records[11].padded);
    QCOMPARE(rig.proc.ambientQueue(), before);
}

void TestImpulses::fixedAmbientLevel()
{
    for (int threshold : {-5, 0}) {
        Rig rig;
        CImpDetectSettings imp;
        imp.setImpUseAmbientLvl(true);
        imp.setImpAmbientLvl(120);
        imp.setImpDetectThresh(threshold);
        rig.proc.setImpulseParams(imp);
        rig.feed(seconds(3.2));
        QCOMPARE(rig.records.size(), std::size_t(3));
        QCOMPARE(rig.ambientBelow, threshold < 0 ? 3 : 0);
        QCOMPARE(rig.records[0].ambientDb, 120.0);
    }
}

// Without a window the cumulative impulse exposure only grows; with 10 s, exposures of seconds more than
// 10 s old leave it, and when the last one goes it and the window level are 0.
void TestImpulses::windowedExposure()
{
    auto burstSeconds = [](int count) {
        std::vector<int32_t> s = seconds(count);
        WaveSignal::addBurst(s, 20000, 2000, kBurst, 2000, kRate);
        return s;
    };
    Rig ever(0);
    ever.feed(burstSeconds(1));
    ever.feed(seconds(1.2));
    const double first = ever.proc.cumImpSEL();
    QVERIFY(first > 0);
    ever.feed(burstSeconds(1));
    ever.feed(seconds(14));
    QVERIFY(ever.proc.cumImpSEL() > first);

    Rig windowed(10);
    windowed.feed(burstSeconds(1));
    windowed.feed(seconds(1.2));
    QVERIFY(windowed.proc.cumImpSEL() > 0);
    QVERIFY(windowed.proc.impWindowSelDb() != 0);
    windowed.feed(seconds(12));
    QCOMPARE(windowed.proc.cumImpSEL(), 0.0);
    QCOMPARE(windowed.proc.impWindowSelDb(), 0.0);
    QCOMPARE(windowed.records.back().windowSelDb, 0.0);
}

// A jump of the event-key time by 3 s: the partial block is flushed padded, two zero blocks follow, and the
// payload that revealed the gap is dropped.
void TestImpulses::gapFlushesPaddedBlocks()
{
    Rig rig;
    rig.feed(seconds(1.5));
    QCOMPARE(rig.records.size(), std::size_t(1));
    rig.time += 3;
    WavePayloads::Data d;
    d.time = rig.time;
    rig.proc.handleStreamData(WavePayloads::data(WaveSignal::noise(16000, kNoise), d), kDevice);
    QCOMPARE(rig.records.size(), std::size_t(4));
    for (std::size_t r = 1; r < 4; ++r) {
        QVERIFY(rig.records[r].padded);
        // The partial block goes on from the first; the zero blocks count on a second each.
        QCOMPARE(rig.records[r].seqNum, uint64_t(r) * kRate);
    }
    QCOMPARE(rig.proc.impFill(), 0u);
}

// A payload whose spill is larger than the room after the look-ahead fills and analyses as many blocks as it
// takes, never writing past the block (the address sanitizer watches).
void TestImpulses::oversizedSpillStaysInTheBlock()
{
    Rig rig;
    rig.feed(WaveSignal::noise(76000, kNoise), 19000);
    QCOMPARE(rig.records.size(), std::size_t(0));
    rig.feed(WaveSignal::noise(65535, kNoise), 65535);
    QCOMPARE(rig.records.size(), std::size_t(2));
    QCOMPARE(rig.proc.impFill(), 12800u + (65535u - 800u - 64000u));
}

// Where only the impulses read a payload's samples, the gathering unpacks them itself, into its block where
// they fit there: its records are those of a processor that unpacks every payload for its statistics too,
// value for value, over payloads that fit the block and payloads that spill past its end.
void TestImpulses::recordsAlikeWhetherTheGatheringUnpacks()
{
    std::vector<int32_t> signal = seconds(4);
    for (const double at : {0.3, 1.95, 3.1}) {
        const auto first = std::size_t(at * kRate);
        for (std::size_t i = 0; i < 3000; ++i)
            signal[first + i] += int32_t(kBurst * std::sin(double(i) * 0.3));
    }
    Rig alone;
    Rig withStatistics(120, FFT_PROC_STATISTICS);
    alone.feed(signal, 7000);
    withStatistics.feed(signal, 7000);
    QCOMPARE(alone.records.size(), std::size_t(3));
    QCOMPARE(withStatistics.records.size(), alone.records.size());
    std::size_t impulses = 0;
    for (std::size_t r = 0; r < alone.records.size(); ++r) {
        const SImpulseStatistics &a = alone.records[r], &b = withStatistics.records[r];
        QVERIFY(std::equal(a.levelTrace.get(), a.levelTrace.get() + SImpulseStatistics::kTracePoints,
                           b.levelTrace.get()));
        QVERIFY(a.ambient == b.ambient && a.maxLevelDb == b.maxLevelDb && a.windowSelDb == b.windowSelDb);
        QCOMPARE(a.impulses.size(), b.impulses.size());
        for (std::size_t i = 0; i < a.impulses.size(); ++i) {
            const SImpulseStatistics::SIMP &x = a.impulses[i], &y = b.impulses[i];
            QCOMPARE(x.startSample, y.startSample);
            QCOMPARE(x.endSample, y.endSample);
            QVERIFY(x.peakDb == y.peakDb && x.splRmsDb == y.splRmsDb && x.selDb == y.selDb);
            QVERIFY(x.bandLevels == y.bandLevels);
        }
        impulses += a.impulses.size();
    }
    QVERIFY2(impulses >= 2, qPrintable(QString::number(impulses)));
}

// Processors of one thread take turns with one set of work arrays for their blocks: each finds, bands and
// all, the impulses it finds alone, whatever another's block left in the arrays, and the three add one set
// at most.
void TestImpulses::processorsOfAThreadShareTheAnalysisWork()
{
    const auto secondsWithBursts = [](uint32_t seed, std::size_t at, double amplitude) {
        std::vector<int32_t> s = WaveSignal::noise(std::size_t(4.2 * kRate), kNoise, seed);
        WaveSignal::addBurst(s, at, 3000, amplitude, 2000, kRate);
        WaveSignal::addBurst(s, at + 2 * kRate, 6000, amplitude / 3, 5000, kRate);
        return s;
    };
    const std::vector<std::vector<int32_t>> streams{secondsWithBursts(1, kRate + 1000, kBurst),
                                                    secondsWithBursts(2, kRate + 30000, kBurst / 2),
                                                    secondsWithBursts(3, kRate + 50000, kBurst * 2)};
    std::vector<std::vector<SImpulseStatistics>> alone;
    for (const auto &stream : streams) {
        Rig rig(120, 7, IR_FILTER_IIR);
        rig.feed(stream);
        alone.push_back(rig.records);
    }
    const std::size_t before = KvlWaveStreamProcessor::impulseWorkSets();
    std::vector<std::unique_ptr<Rig>> rigs;
    for (std::size_t i = 0; i < streams.size(); ++i)
        rigs.push_back(std::make_unique<Rig>(120, 7, IR_FILTER_IIR));
    // A second of each in turn.
    for (std::size_t at = 0; at < streams[0].size(); at += kRate)
        for (std::size_t i = 0; i < rigs.size(); ++i) {
            const std::size_t n = std::min<std::size_t>(kRate, streams[i].size() - at);
            rigs[i]->feed(std::vector<int32_t>(streams[i].begin() + std::ptrdiff_t(at),
                                               streams[i].begin() + std::ptrdiff_t(at + n)));
        }
    QVERIFY(KvlWaveStreamProcessor::impulseWorkSets() <= before + 1);
    for (std::size_t i = 0; i < rigs.size(); ++i) {
        const std::vector<SImpulseStatistics> &shared = rigs[i]->records;
        QCOMPARE(shared.size(), alone[i].size());
        int impulses = 0;
        for (std::size_t r = 0; r < shared.size(); ++r) {
            QCOMPARE(shared[r].impulses.size(), alone[i][r].impulses.size());
            for (std::size_t k = 0; k < shared[r].impulses.size(); ++k) {
                const SImpulseStatistics::SIMP &a = shared[r].impulses[k], &b = alone[i][r].impulses[k];
                QCOMPARE(a.startSample, b.startSample);
                QCOMPARE(a.peakDb, b.peakDb);
                QVERIFY(!a.bandLevels.empty());
                QCOMPARE(a.bandLevels, b.bandLevels);
                ++impulses;
            }
        }
        QCOMPARE(impulses, 2);
    }
}

QTEST_GUILESS_MAIN(TestImpulses)
#include "tst_impulses.moc"

// 40 s of longest impulse at 512000 S/s: blocks of 20992000 samples and an FFT of 20480000 points are beyond
// what the processor makes. Formed in 64 bits they are refused, said once, and the stream's impulses are
// not analysed; a sound setting afterwards works again.
void TestImpulses::impulseTimeBeyondTheBuffers()
{
    LogCapture log;
    KvlWaveStreamProcessor proc(kDevice);
    int records = 0;
    QObject::connect(&proc, &KvlWaveStreamProcessor::impStatsReady,
                     [&](std::shared_ptr<SImpulseStatistics>, HylDeviceId) { ++records; });
    proc.setSEParams(FFTMode(7), WAVEMode(0), SSELSettings(), 0);
    proc.sewtMaxImpTime(40000);
    WavePayloads::Header h;
    h.rate = 512000;
    proc.handleStreamEventHdr(WavePayloads::header(h), kDevice);
    QCOMPARE(proc.octFftSize(), 0);
    QCOMPARE(log.lines().size(), std::size_t(1)); // one line for the configuration
    WavePayloads::Data d;
    for (int i = 0; i < 40; ++i)
        proc.handleStreamData(WavePayloads::data(WaveSignal::noise(16000, kNoise), d), kDevice);
    QCOMPARE(records, 0);

    proc.sewtMaxImpTime(200);
    QCOMPARE(proc.impLen(), 614400u);
    QCOMPARE(proc.octFftSize(), 102400);
}

// A damaged header rate of 65521 S/s (a prime) with 1000 ms of impulse time asks for a 65521-point FFT, whose
// plan would take the worker seconds: it is refused, said once; a rate of the table afterwards plans again.
void TestImpulses::primeFftSizeIsNotPlanned()
{
    LogCapture log;
    KvlWaveStreamProcessor proc(kDevice);
    proc.setSEParams(FFTMode(7), WAVEMode(0), SSELSettings(), 0);
    proc.sewtMaxImpTime(1000);
    WavePayloads::Header h;
    h.rate = 65521;
    proc.handleStreamEventHdr(WavePayloads::header(h), kDevice);
    QCOMPARE(proc.octFftSize(), 0);
    QCOMPARE(log.lines().size(), std::size_t(1));
    QVERIFY(QString::fromStdString(log.lines().front().text).contains("prime factor beyond 8191"));
    h.rate = 64000;
    proc.handleStreamEventHdr(WavePayloads::header(h), kDevice);
    QCOMPARE(proc.octFftSize(), 64000);
}
