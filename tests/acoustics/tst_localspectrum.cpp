#include <QtTest>

#include <QSemaphore>
#include <QThread>

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "hyiface/device/FftParams.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "support/LogCapture.h"
#include "support/LoggerPayloads.h"
#include "support/WavePayloads.h"
#include "support/WaveSignal.h"

namespace {

constexpr uint32_t kRate = 32000;
constexpr uint32_t kN = 1024;
// Updates per second that give an accumulation count of 1 at 32000 S/s with 1024 points.
constexpr uint32_t kOneFftPerSpectrum = 32;

HylDevice makeDevice(HylDeviceType type = HylDeviceType(5), uint32_t rate = kRate, uint32_t fftAccum = 1,
                     HylFftProc proc = HylFftProc(4), uint32_t weight = 4)
{
    HylDevice device(type);
    device.setSerial(1234);
    device.setSensitivity(-170.6f);
    device.setTemperature(21.7f);
    device.setHumidity(300.0f);
    HylJobSettings job;
    job.setWavRate(SampRate(rate));
    job.setFftAccum(fftAccum);
    job.setFftProcType(proc);
    job.setFftWeight(weight);
    job.setFftRef(-40);
    device.setJobSettings(job);
    return device;
}

// Restores the process-wide FFT parameters when a test ends.
struct FftParamsScope
{
    FftParamsScope(uint32_t points = kN, uint32_t updates = kOneFftPerSpectrum)
    {
        FFT_Params_WAV.setPtsPerFftAndUpdates(points, updates);
    }
    ~FftParamsScope() { FFT_Params_WAV.setPtsPerFftAndUpdates(1024, 4); }
};

// A processor in the test's thread with everything it emits collected.
struct Rig
{
    KvlLocalSpectrumProcessor proc;
    std::vector<std::shared_ptr<HylStreamEventHeaderPayload>> headers;
    std::vector<std::shared_ptr<HylStreamDataPayload>> spectra;
    std::vector<double> totals;
    QStringList errors;
    std::vector<std::string> noNoise;
    std::vector<unsigned> notFit;
    std::vector<std::shared_ptr<KvlAudio::SData>> sound;
    uint64_t seq = 0;
    uint32_t rate = kRate;

    explicit Rig(const HylDevice &device = makeDevice())
        : proc(device)
    {
        using P = KvlLocalSpectrumProcessor;
        QObject::connect(&proc, &P::streamHeaderReady,
                         [this](std::shared_ptr<HylStreamEventHeaderPayload> h, HylDeviceId,
                                std::shared_ptr<HylDevice>) { headers.push_back(h); });
        QObject::connect(
            &proc, &P::streamDataReady,
            [this](std::shared_ptr<HylStreamDataPayload> p, HylDeviceId) { spectra.push_back(p); });
        QObject::connect(&proc, &P::signalTotalPower,
                         [this](const HylDeviceId &, double v) { totals.push_back(v); });
        QObject::connect(&proc, &P::signalError, [this](const QString &m) { errors << m; });
        QObject::connect(&proc, &P::signalNoNoiseFltr,
                         [this](std::string m, HylDeviceId) { noNoise.push_back(std::move(m)); });
        QObject::connect(&proc, &P::signalFFTLNotFit,
                         [this](unsigned n, HylDeviceId) { notFit.push_back(n); });
        QObject::connect(&proc, &P::signalSndData,
                         [this](std::shared_ptr<KvlAudio::SData> s, int) { sound.push_back(s); });
    }

    void header(WavePayloads::Header spec = {})
    {
        spec.rate = rate;
        proc.handleStreamEventHdr(WavePayloads::header(spec), proc.devId());
    }
    // Samples continuing the stream, stamped with the second they start in.
    void data(const std::vector<int32_t> &counts, WavePayloads::Data spec = {})
    {
        spec.seq = seq;
        spec.time = int32_t(1700000000 + seq / rate);
        seq += counts.size();
        proc.handleStreamData(WavePayloads::data(counts, spec), proc.devId());
    }
};

std::vector<int32_t> sine(std::size_t count, double amplitude, double hz, std::size_t start = 0)
{
    std::vector<int32_t> v(count, 0);
    WaveSignal::addBurst(v, start, count, amplitude, hz, kRate);
    return v;
}

// 24-bit counts at 6 V peak to peak to dB re 1 nV.
double countsToDbNv(double counts)
{
    return 20 * std::log10(counts * 6.0 / 16777216.0 * 1e9);
}

double powerSum(const double *db, int from, int to)
{
    double sum = 0;
    for (int k = from; k <= to; ++k)
        sum += std::pow(10.0, db[k] / 10);
    return 10 * std::log10(sum);
}

} // namespace

class TestLocalSpectrum : public QObject
{
    Q_OBJECT

private slots:
    void hannWindowIsSymmetric();
    void toneLevelsFromKnownRms();
    void spectraCountAcrossPayloadSizes_data();
    void spectraCountAcrossPayloadSizes();
    void spectraAreThoseOfTheirFrames_data();
    void spectraAreThoseOfTheirFrames();
    void processingTypes_data();
    void processingTypes();
    void headerCalibration_data();
    void headerCalibration();
    void lengthNotFittingRateStopsUntilSharedLengthAgrees();
    void otherBitDepthEmptiesRing();
    void scanStreamHasNoOverlap();
    void spectraComeEveryAnnouncedStep_data();
    void spectraComeEveryAnnouncedStep();
    void oneSecondGapReusesBytes();
    void replayLastEventFlushesSpectrum();
    void audioBlocksAfterOneSecond();
    void noiseFilterTexts();
    void synthesisedHeaderAndSampleNumbers_data();
    void synthesisedHeaderAndSampleNumbers();
    void spectraAreNumberedByTheirFramesEitherWay_data();
    void spectraAreNumberedByTheirFramesEitherWay();
    void aGapStartsTheAccumulationAfresh();
    void corruptedAndAdjacentReachOnePayload();
    void emptyBufferSendIsLogged();
    void biquadIsButterworthHighPass();
    void configurationFromGuiThreadIsDelivered();
    void loggedLikeDeviceSpectra();
    void ringPagesFollowTheStreamRate_data();
    void ringPagesFollowTheStreamRate();
};

void TestLocalSpectrum::hannWindowIsSymmetric()
{
    FftParamsScope params;
    Rig rig;
    const auto &w = rig.proc.window();
    QCOMPARE(w.size(), std::size_t(kN));
    QCOMPARE(w.front(), 0.0);
    QVERIFY(std::fabs(w.back()) < 1e-15);
    for (std::size_t i = 0; i < kN / 2; ++i)
        QVERIFY(std::fabs(w[i] - w[kN - 1 - i]) < 1e-12);
    QVERIFY(w[kN / 2] > 0.99999);
}

void TestLocalSpectrum::toneLevelsFromKnownRms()
{
    // A bin-centred tone: its power sits in three bins that together hold its RMS, Hann-corrected.
    FftParamsScope params;
    Rig rig;
    rig.header();
    const double amplitude = 100000;
    const int bin = 64;
    rig.data(sine(8 * kN, amplitude, bin * double(kRate) / kN));
    QVERIFY(rig.spectra.size() > 4);
    const double *s = rig.spectra.back()->data()->dData().get();
    const double rmsDb = countsToDbNv(amplitude / std::sqrt(2.0));
    // The window correction is kept to three decimals: 4.259 against 10·log10(8/3) = 4.2597.
    QVERIFY2(std::fabs(powerSum(s, bin - 1, bin + 1) - (rmsDb - 0.0007)) < 0.005,
             qPrintable(QString::number(powerSum(s, bin - 1, bin + 1) - rmsDb)));
    // The peak bin alone: the window's noise bandwidth of 1.5 bins below.
    QVERIFY(std::fabs(s[bin] - (rmsDb - 10 * std::log10(1.5))) < 0.01);
    // Total power in dB re 1 µPa at −170 dB re 1 V/µPa: the tone's own level, window-corrected as its bins
    // are (so that a replay of the logged spectra, which sums the bins, says the same).
    const double spl = rmsDb - 180 + 170;
    QVERIFY2(std::fabs(rig.totals.back() - (spl - 0.0007)) < 0.01,
             qPrintable(QString::number(rig.totals.back() - spl)));
}

void TestLocalSpectrum::spectraCountAcrossPayloadSizes_data()
{
    QTest::addColumn<int>("payload");
    QTest::addColumn<uint32_t>("fftAccum");
    QTest::newRow("1024") << 1024 << 1u;
    QTest::newRow("1000") << 1000 << 1u;
    QTest::newRow("333") << 333 << 1u;
    QTest::newRow("4000") << 4000 << 1u;
    QTest::newRow("job accumulation 3") << 1000 << 3u;
}

void TestLocalSpectrum::spectraCountAcrossPayloadSizes()
{
    // 2 s of samples make 62 whole frames: one FFT for the first, two for each further one, whatever the
    // payloads' size.
    QFETCH(int, payload);
    QFETCH(uint32_t, fftAccum);
    FftParamsScope params;
    Rig rig(makeDevice(HylDeviceType(5), kRate, fftAccum));
    rig.header();
    const auto samples = WaveSignal::noise(2 * kRate, 1000);
    for (std::size_t at = 0; at < samples.size(); at += payload)
        rig.data(std::vector<int32_t>(samples.begin() + at,
                                      samples.begin() + std::min<std::size_t>(samples.size(), at + payload)));
    QCOMPARE(rig.spectra.size(), std::size_t(1 + 61 * 2));
    QCOMPARE(rig.totals.size(), rig.spectra.size());
}

void TestLocalSpectrum::spectraAreThoseOfTheirFrames_data()
{
    QTest::addColumn<int>("payload");
    QTest::newRow("a cut per payload") << int(kN);
    QTest::newRow("payloads across cuts") << 700;
    QTest::newRow("several cuts per payload") << 5000;
}

void TestLocalSpectrum::spectraAreThoseOfTheirFrames()
{
    // Each spectrum (one frame each) against its frame taken apart here: frame 0 is cut 0, then each cut
    // makes two, the half kept from the cut before and its own first half, then the whole cut; every cut
    // less its DC (the mean of its own and the last cut's means), so one that jumps level shows in the low
    // bins of the frames that straddle it. The powers in double here, in single precision in the processor.
    QFETCH(int, payload);
    FftParamsScope params;
    Rig rig;
    rig.header();
    constexpr int kCuts = 6;
    std::vector<int32_t> samples = WaveSignal::noise(kCuts * kN, 1000);
    const auto tone = sine(samples.size(), 20000, 3210.0);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] += tone[i] + int32_t(10000 * (i / kN));
    for (std::size_t at = 0; at < samples.size(); at += std::size_t(payload))
        rig.data(
            std::vector<int32_t>(samples.begin() + std::ptrdiff_t(at),
                                 samples.begin() + std::ptrdiff_t(std::min(samples.size(), at + payload))));
    QCOMPARE(rig.spectra.size(), std::size_t(1 + 2 * (kCuts - 1)));

    std::vector<double> means(kCuts), dc(kCuts);
    for (int c = 0; c < kCuts; ++c) {
        double sum = 0;
        for (uint32_t i = 0; i < kN; ++i)
            sum += samples[c * kN + i];
        means[c] = sum / kN;
        dc[c] = c == 0 ? means[0] : (means[c - 1] + means[c]) / 2;
    }
    const auto less = [&](int cut, uint32_t i) {
        return double(samples[cut * kN + i]) - dc[cut];
    };
    std::vector<std::vector<double>> frames;
    for (int c = 0; c < kCuts; ++c) {
        if (c > 0) {
            std::vector<double> f(kN);
            for (uint32_t i = 0; i < kN / 2; ++i) {
                f[i] = less(c - 1, kN / 2 + i);
                f[kN / 2 + i] = less(c, i);
            }
            frames.push_back(f);
        }
        std::vector<double> f(kN);
        for (uint32_t i = 0; i < kN; ++i)
            f[i] = less(c, i);
        frames.push_back(f);
    }
    const double offset = -20 * std::log10(double(kN)) - 20 * std::log10(16777216.0 / (1e9 * 6.0))
                          + KvlLocalSpectrumProcessor::kTwoDb + KvlLocalSpectrumProcessor::kHannCorrection;
    for (std::size_t s = 0; s < frames.size(); ++s) {
        std::vector<double> x(kN);
        for (uint32_t i = 0; i < kN; ++i)
            x[i] = frames[s][i] * 0.5 * (1 - std::cos(2 * std::numbers::pi * i / (kN - 1)));
        std::vector<double> power(kN / 2 + 1);
        for (uint32_t k = 0; k <= kN / 2; ++k) {
            double re = 0, im = 0;
            for (uint32_t i = 0; i < kN; ++i) {
                const double a = 2 * std::numbers::pi * double((uint64_t(i) * k) % kN) / kN;
                re += x[i] * std::cos(a);
                im -= x[i] * std::sin(a);
            }
            power[k] = re * re + im * im;
        }
        const double peak = *std::max_element(power.begin(), power.end());
        const double *db = rig.spectra[s]->data()->dData().get();
        for (uint32_t k = 0; k <= kN / 2; ++k) {
            const double ours = std::pow(10.0, (db[k] - offset) / 10);
            // Single precision: an error of about 1e-6 of the largest amplitude in each bin.
            const double d = 1e-6 * std::sqrt(peak);
            QVERIFY2(std::fabs(ours - power[k]) <= 2 * std::sqrt(power[k]) * d + d * d + 1e-4 * power[k],
                     qPrintable(QStringLiteral("spectrum %1 bin %2: %3 against %4")
                                    .arg(s)
                                    .arg(k)
                                    .arg(ours, 0, 'g', 10)
                                    .arg(power[k], 0, 'g', 10)));
        }
    }
}

void TestLocalSpectrum::processingTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("keepsAveraging");
    QTest::newRow("mean") << 4 << false;
    QTest::newRow("peak") << 5 << false;
    QTest::newRow("filtered") << 6 << true;
    QTest::newRow("other") << 7 << false;
}

void TestLocalSpectrum::processingTypes()
{
    // Loud frames, then silence: only the filtered type still shows the tone; the others start every spectrum
    // empty, and a bin of no power reads 0 dB, the band its bare offset.
    QFETCH(int, type);
    QFETCH(bool, keepsAveraging);
    FftParamsScope params;
    Rig rig(makeDevice(HylDeviceType(5), kRate, 1, HylFftProc(type), 4));
    rig.header();
    rig.data(sine(4 * kN, 100000, 64 * double(kRate) / kN));
    rig.data(std::vector<int32_t>(4 * kN, 0));
    const double *s = rig.spectra.back()->data()->dData().get();
    if (keepsAveraging) {
        QVERIFY(s[64] > 100);
    } else {
        for (uint32_t k = 0; k <= kN / 2; ++k)
            QCOMPARE(s[k], 0.0);
        const double L = -20 * std::log10(double(kN));
        const double G = 20 * std::log10(16777216.0 / (1e9 * 6.0));
        QVERIFY(std::fabs(rig.totals.back()
                          - (-180 + 170 + L - G + KvlLocalSpectrumProcessor::kTwoDb
                             + KvlLocalSpectrumProcessor::kHannCorrection))
                < 1e-9);
    }
}

void TestLocalSpectrum::headerCalibration_data()
{
    QTest::addColumn<int>("infos");
    QTest::addColumn<int>("scalings");
    QTest::addColumn<int32_t>("maxUv");
    QTest::addColumn<double>("sensitivity");
    QTest::addColumn<double>("volts");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("both") << 1 << 1 << 3000000 << -170.0 << 6.0 << QStringList();
    QTest::newRow("none") << 0 << 0 << 3000000 << -170.0 << 6.0
                          << QStringList{"Couldn't read phones sensitivity value.",
                                         "Couldn't read VoltsPPk value."};
    QTest::newRow("tiny span") << 1 << 1 << -2999500 << -170.0 << 1.0 << QStringList();
}

void TestLocalSpectrum::headerCalibration()
{
    QFETCH(int, infos);
    QFETCH(int, scalings);
    QFETCH(int32_t, maxUv);
    QFETCH(double, sensitivity);
    QFETCH(double, volts);
    QFETCH(QStringList, errors);
    FftParamsScope params;
    Rig rig;
    WavePayloads::Header h;
    h.deviceInfoChunks = infos;
    h.amplScalingChunks = scalings;
    h.maxAmplitudeUv = maxUv;
    rig.header(h);
    QCOMPARE(rig.proc.sensitivity(), sensitivity);
    QCOMPARE(rig.proc.voltsPPk(), volts);
    QCOMPARE(rig.errors, errors);
}

void TestLocalSpectrum::lengthNotFittingRateStopsUntilSharedLengthAgrees()
{
    FftParamsScope params(4096, 4);
    Rig rig(makeDevice(HylDeviceType(5), 1000));
    rig.proc.recalcFFTPrm(4096);
    QCOMPARE(rig.notFit, std::vector<unsigned>{1024});
    QCOMPARE(rig.proc.numPtsFft(), 1024u);
    WavePayloads::Header h;
    h.rate = 1000;
    rig.proc.handleStreamEventHdr(WavePayloads::header(h), rig.proc.devId());
    rig.data(WaveSignal::noise(4 * 1024, 1000));
    QVERIFY(rig.spectra.empty());
    QCOMPARE(rig.proc.ringSize(), 0u);
    FFT_Params_WAV.setPtsPerFft(1024);
    rig.data(WaveSignal::noise(8 * 1024, 1000));
    QVERIFY(!rig.spectra.empty());
}

void TestLocalSpectrum::otherBitDepthEmptiesRing()
{
    FftParamsScope params;
    Rig rig;
    WavePayloads::Header h16;
    h16.bytesPerSample = 2;
    rig.header(h16);
    WavePayloads::Data d16;
    d16.bytesPerSample = 2;
    rig.data(WaveSignal::noise(500, 1000), d16);
    QCOMPARE(rig.proc.ringSize(), 1000u);
    rig.header(h16); // same depth: the ring stays
    QCOMPARE(rig.proc.ringSize(), 1000u);
    rig.header(); // 24-bit
    QCOMPARE(rig.proc.ringSize(), 0u);
}

void TestLocalSpectrum::scanStreamHasNoOverlap()
{
    FftParamsScope params;
    Rig rig;
    WavePayloads::Header h;
    h.streamType = HylStreamWaveformScan;
    rig.header(h);
    WavePayloads::Data d;
    d.streamType = HylStreamWaveformScan;
    rig.data(WaveSignal::noise(4 * kN, 1000), d);
    QCOMPARE(rig.spectra.size(), std::size_t(4));
}

// The charts step a spectrogram by the time the program's spectra announce (their accumulations in steps
// of ptsBtwFft samples): a live stream's, of half-overlapping frames, and a replayed file's, of frames one
// after the other, come that often, at the job's default four updates a second.
void TestLocalSpectrum::spectraComeEveryAnnouncedStep_data()
{
    QTest::addColumn<bool>("replay");
    QTest::newRow("live stream") << false;
    QTest::newRow("replayed file") << true;
}

void TestLocalSpectrum::spectraComeEveryAnnouncedStep()
{
    QFETCH(bool, replay);
    FftParamsScope params(1024, 4);
    Rig rig(makeDevice(replay ? HYL_DEV_WAV_BIN_FILE : HylDeviceType(5)));
    WavePayloads::Header h;
    WavePayloads::Data d;
    if (replay) {
        h.deviceType = HYL_DEV_WAV_BIN_FILE;
        h.streamType = d.streamType = HylStreamWaveformScan;
    }
    rig.header(h);
    const auto samples = WaveSignal::noise(8 * kRate, 1000);
    for (std::size_t at = 0; at < samples.size(); at += kN)
        rig.data(std::vector<int32_t>(samples.begin() + at, samples.begin() + at + kN), d);

    const uint32_t steps = calcLocalFftAccum(kRate, replay);
    QCOMPARE(steps, replay ? 16u : 8u);
    QVERIFY(!rig.headers.empty());
    QCOMPARE(uint32_t(rig.headers.back()->streamSetupChunk().fftSetup()->accumCount()), steps);
    const double expected = double(samples.size()) / (steps * FFT_Params_WAV.snapshot().ptsBtwFft);
    QVERIFY2(
        std::abs(double(rig.spectra.size()) - expected) < 1.0,
        qPrintable(QStringLiteral("%1 spectra in 8 s, %2 expected").arg(rig.spectra.size()).arg(expected)));
}

void TestLocalSpectrum::oneSecondGapReusesBytes()
{
    // 512 S/s, 1024 points: a payload two seconds after the previous one, with between one and two frames
    // in the ring, makes a frame of bytes already used, stamped with the missing second.
    FftParamsScope params(1024, 4);
    Rig rig(makeDevice(HylDeviceType(5), 512));
    WavePayloads::Header h;
    h.rate = 512;
    rig.proc.handleStreamEventHdr(WavePayloads::header(h), rig.proc.devId());
    const auto send = [&](std::size_t n, int32_t time, uint64_t seq) {
        WavePayloads::Data d;
        d.time = time;
        d.seq = seq; // each block's own running sample number, one block a second
        d.sampleNum = 0;
        rig.proc.handleStreamData(WavePayloads::data(WaveSignal::noise(n, 1000, uint32_t(seq + 1)), d),
                                  rig.proc.devId());
    };
    send(1024, 100, 0); // one frame, previous time 100
    send(512, 101, 1024);
    const std::size_t before = rig.spectra.size();
    send(1000, 102, 1536); // 1512 samples in the ring, stamped 2 s after 100? no: 1 s after 101
    QVERIFY(rig.spectra.size() > before);
    const std::size_t mid = rig.spectra.size();
    rig.headers.clear();
    send(1536, 104, 2536); // 2 s after 102 with 512 + 1536 samples? fill the ring between F and 2F
    QVERIFY(rig.spectra.size() > mid);
    bool stampedMissingSecond = false;
    for (const auto &hd : rig.headers)
        stampedMissingSecond |= hd->eventKey()->timeStamp() == 103;
    QVERIFY(stampedMissingSecond);
}

void TestLocalSpectrum::replayLastEventFlushesSpectrum()
{
    // A replayed file (type 68) whose last event ends one FFT short of a spectrum still yields it.
    FftParamsScope params(1024, 16); // accumulation count 2 at 32000 S/s
    Rig rig(makeDevice(HYL_DEV_WAV_BIN_FILE));
    QCOMPARE(rig.proc.accumCount(), 2);
    WavePayloads::Header h;
    h.deviceType = HYL_DEV_WAV_BIN_FILE;
    rig.header(h);
    rig.data(WaveSignal::noise(kN, 1000)); // one FFT: one short of a spectrum
    QVERIFY(rig.spectra.empty());
    WavePayloads::Data last;
    last.lastEvent = true;
    rig.data(WaveSignal::noise(100, 1000), last);
    QCOMPARE(rig.spectra.size(), std::size_t(1));
    // and its header announces twice the accumulation count
    QCOMPARE(rig.headers.size(), std::size_t(1));
    QCOMPARE(rig.headers[0]->streamSetupChunk().fftSetup()->accumCount(), 4);
}

void TestLocalSpectrum::audioBlocksAfterOneSecond()
{
    FftParamsScope params;
    Rig rig;
    rig.header();
    rig.proc.handleEnableAudio(true, 999, kRate); // another device
    rig.data(std::vector<int32_t>(kRate, 1));
    QVERIFY(rig.sound.empty());
    rig.proc.handleEnableAudio(true, KvlAudio::kAllDevices, kRate);
    rig.data(std::vector<int32_t>(kRate - 1, 1));
    QVERIFY(rig.sound.empty());
    rig.data(std::vector<int32_t>(5, 1));
    QCOMPARE(rig.sound.size(), std::size_t(1));
    QCOMPARE(rig.sound[0]->data.size(), qsizetype(3 * kRate));
    QCOMPARE(rig.sound[0]->size, int(3 * (kRate + 4)));
    QCOMPARE(rig.sound[0]->bytesPerSample, 3);
    QCOMPARE(rig.sound[0]->sampleRate, int(kRate));
    QCOMPARE(rig.sound[0]->timeStamp, 1700000001); // of the payload that completed it
    rig.proc.handleEnableAudio(false, 1234, kRate);
    rig.data(std::vector<int32_t>(2 * kRate, 1));
    QCOMPARE(rig.sound.size(), std::size_t(1));
}

void TestLocalSpectrum::noiseFilterTexts()
{
    FftParamsScope params;
    const QString empty = QDir::tempPath() + "/no-noise-filter-here";
    {
        Rig rig;
        rig.proc.setNoiseFiltMode(NoiseFilterSubtract, empty);
        QCOMPARE(rig.noNoise,
                 std::vector<std::string>{"There is no FFT ambient noise filter file or the device FFT "
                                          "sample rate isn't equal to the noise filter sample rate."});
        QCOMPARE(rig.proc.noiseFiltMode(), NoiseFilterOff);
    }
    {
        Rig rig;
        auto filter = std::make_shared<KvlNoiseFilter>(rig.proc.devId(), empty, SampRate(kRate));
        filter->setNumPts(512);
        rig.proc.setNoiseFilter(filter);
        rig.proc.setNoiseFiltMode(NoiseFilterSubtract, empty);
        QCOMPARE(rig.noNoise, std::vector<std::string>{
                                  "The program FFT length isn't equal to the noise filter FFT length."});
        QCOMPARE(rig.proc.noiseFiltMode(), NoiseFilterOff);
    }
    {
        Rig rig;
        auto filter = std::make_shared<KvlNoiseFilter>(rig.proc.devId(), empty, SampRate(kRate));
        filter->setNumPts(kN);
        filter->resizeData(int(kN / 2 + 1));
        for (auto &v : filter->data())
            v = 1.5f;
        rig.proc.setNoiseFilter(filter);
        filter->data()[0] = 99; // the processor keeps its own copy
        rig.proc.setNoiseFiltMode(NoiseFilterSubtract, empty);
        QVERIFY(rig.noNoise.empty());
        QVERIFY(rig.proc.isNoiseFiltered());
        rig.header();
        rig.data(std::vector<int32_t>(2 * kN, 0));
        QVERIFY(!rig.spectra.empty());
        QVERIFY(rig.spectra.back()->data()->isNoiseFiltered());
        QCOMPARE(rig.spectra.back()->data()->dData()[0], -1.5); // a bin of no power, corrected
        rig.proc.setSampleRate(16000);
        QCOMPARE(rig.noNoise,
                 std::vector<std::string>{"The device FFT sample rate isn't equal to the noise filter "
                                          "sample rate., noise filter has: 32000"});
        QCOMPARE(rig.proc.noiseFiltMode(), NoiseFilterOff);
    }
}

void TestLocalSpectrum::synthesisedHeaderAndSampleNumbers_data()
{
    QTest::addColumn<uint32_t>("fftAccum");
    QTest::newRow("job accumulation 1") << 1u;
    QTest::newRow("job accumulation 3") << 3u;
}

void TestLocalSpectrum::synthesisedHeaderAndSampleNumbers()
{
    // Each spectrum is numbered by its first frame's first sample: with one FFT a spectrum, the points
    // between FFTs apart, whatever the job's accumulation; a header opens the first spectrum and each
    // new second.
    QFETCH(uint32_t, fftAccum);
    FftParamsScope params;
    Rig rig(makeDevice(HylDeviceType(5), kRate, fftAccum));
    WavePayloads::Header h;
    h.time = 1700000000;
    rig.header(h);
    for (int i = 0; i < 40; ++i)
        rig.data(WaveSignal::noise(kN, 1000, uint32_t(i + 1)));
    QCOMPARE(rig.headers.size(), std::size_t(2));
    const auto &hd = *rig.headers[0];
    QCOMPARE(hd.m_streamType, HylStreamSpectrum);
    QCOMPARE(hd.eventKey()->typecode(), 'A');
    QCOMPARE(hd.eventKey()->timeStamp(), 1700000000);
    QCOMPARE(hd.numChannels(), 1);
    const auto info = hd.deviceInfoChunks().at(0);
    QCOMPARE(info->typecode(), 'D');
    QCOMPARE(info->serialNo(), 1234);
    QCOMPARE(info->sensitivity(), -1700);
    const auto status = hd.streamStatusChunks().at(0);
    QCOMPARE(status->typecode(), 'C');
    QCOMPARE(status->temperature(), 0); // from the WAV header's status chunk
    const auto fft = hd.streamSetupChunk().fftSetup();
    QVERIFY(fft && !hd.streamSetupChunk().wavSetup());
    QCOMPARE(fft->typecode(), 'F');
    QCOMPARE(fft->sampleRate(), kRate);
    QCOMPARE(fft->numPoints(), kN);
    QCOMPARE(int16_t(fft->refLevel()), -40);
    QCOMPARE(fft->procType(), 4);
    QCOMPARE(fft->samplesBtwFfts(), 512);
    QCOMPARE(fft->accumCount(), 1);
    QCOMPARE(fft->weighting(), 4);
    const auto ampl = hd.amplScalingChunks().at(0);
    QCOMPARE(ampl->typecode(), 'G');
    QCOMPARE(ampl->maxAmplitude(), -40 + 128);
    QCOMPARE(ampl->minAmplitude(), -40);

    const uint32_t step = 512;
    uint64_t headerSeq = rig.headers[0]->eventKey()->seqNum();
    std::size_t h2 = 0;
    for (std::size_t i = 0; i < rig.spectra.size(); ++i) {
        const auto &p = *rig.spectra[i];
        QCOMPARE(p.m_streamType, HylStreamSpectrum);
        QCOMPARE(p.data()->numSamples(), kN / 2 + 1);
        if (p.eventKey()->timeStamp() != rig.spectra[0]->eventKey()->timeStamp() && h2 == 0) {
            h2 = i;
            headerSeq = rig.headers[1]->eventKey()->seqNum();
            QCOMPARE(p.eventKey()->seqNum(), headerSeq);
        }
        const std::size_t inEvent = h2 ? i - h2 : i;
        QCOMPARE(p.data()->sampleNum(), uint32_t(inEvent * step));
    }
    QVERIFY(h2 > 0);
}

void TestLocalSpectrum::spectraAreNumberedByTheirFramesEitherWay_data()
{
    QTest::addColumn<bool>("keyPerBlock");
    QTest::newRow("key per second, sampleNum the offset") << false;
    QTest::newRow("key per block") << true;
}

// A continuous stream whichever way its device numbers blocks: every frame is used, spectrum k numbered
// by sample 512 k.
void TestLocalSpectrum::spectraAreNumberedByTheirFramesEitherWay()
{
    QFETCH(bool, keyPerBlock);
    FftParamsScope params;
    Rig rig(makeDevice(HylDeviceType(5), kRate, 3));
    WavePayloads::Header h;
    h.time = 1700000000;
    rig.header(h);
    for (uint32_t second = 0; second < 2; ++second) {
        for (uint32_t offset = 0; offset < kRate; offset += 1000) {
            const uint64_t first = uint64_t(second) * kRate;
            rig.proc.handleStreamData(LoggerPayloads::dataPayload(int32_t(1700000000 + second),
                                                                  first + (keyPerBlock ? offset : 0), offset,
                                                                  1000, 1, 0x83, int(offset % 4096)),
                                      rig.proc.devId());
        }
    }
    // Frames are cut from whole blocks of the frame's length: the last half frame waits for more.
    QCOMPARE(rig.spectra.size(), std::size_t(2 * kRate / kN * 2 - 1));
    for (std::size_t i = 0; i < rig.spectra.size(); ++i) {
        const auto &p = *rig.spectra[i];
        QCOMPARE(p.eventKey()->seqNum() + p.data()->sampleNum(), uint64_t(512 * i));
    }
}

// Samples lost between two payloads: the frames accumulated before the gap are not averaged with those
// after it. Every spectrum holds one side's tone only, and the first after the gap is numbered by the
// gap's first sample.
void TestLocalSpectrum::aGapStartsTheAccumulationAfresh()
{
    FftParamsScope params(kN, 4); // 16 frames a spectrum
    Rig rig;
    rig.header();
    constexpr int kBinBefore = 64;
    constexpr int kBinAfter = 160;
    const auto tone = [](int bin, std::size_t count) {
        return sine(count, 100000, bin * double(kRate) / kN);
    };
    // 1.3 s: whole accumulations, then a part of one.
    const std::size_t before = kRate + 3 * kRate / 10;
    const std::vector<int32_t> first = tone(kBinBefore, before);
    for (std::size_t at = 0; at < first.size(); at += 1000)
        rig.data(std::vector<int32_t>(first.begin() + std::ptrdiff_t(at),
                                      first.begin() + std::ptrdiff_t(std::min(first.size(), at + 1000))));
    const std::size_t spectraBefore = rig.spectra.size();
    QVERIFY(spectraBefore > 0);
    rig.seq += kRate; // a second lost
    const uint64_t gapEnd = rig.seq;
    const std::vector<int32_t> second = tone(kBinAfter, kRate);
    for (std::size_t at = 0; at < second.size(); at += 1000)
        rig.data(std::vector<int32_t>(second.begin() + std::ptrdiff_t(at),
                                      second.begin() + std::ptrdiff_t(at + 1000)));
    QVERIFY(rig.spectra.size() > spectraBefore + 2);

    for (std::size_t i = 0; i < rig.spectra.size(); ++i) {
        const auto &p = *rig.spectra[i];
        const uint64_t at = p.eventKey()->seqNum() + p.data()->sampleNum();
        const double *db = p.data()->dData().get();
        const bool after = at >= gapEnd;
        const double own = db[after ? kBinAfter : kBinBefore];
        const double other = db[after ? kBinBefore : kBinAfter];
        QVERIFY2(other < own - 60,
                 qPrintable(QStringLiteral("spectrum %1 at sample %2: %3 dB of the other side's tone, %4 dB "
                                           "of its own")
                                .arg(i)
                                .arg(at)
                                .arg(other)
                                .arg(own)));
        if (i == spectraBefore)
            QCOMPARE(at, gapEnd);
    }
}

void TestLocalSpectrum::corruptedAndAdjacentReachOnePayload()
{
    FftParamsScope params;
    Rig rig;
    auto header = WavePayloads::header({});
    header->setAdjacent(true);
    rig.proc.handleStreamEventHdr(header, rig.proc.devId());
    auto plain = WavePayloads::data(WaveSignal::noise(300, 1000));
    auto damaged = std::make_shared<HylStreamDataPayload>(
        plain->eventKey(), std::make_shared<HylStreamDataChunkV0>(0, 1, 3, 300, 900, true));
    damaged->m_streamType = HylStreamWaveform;
    rig.proc.handleStreamData(damaged, rig.proc.devId());
    rig.seq = 300;
    rig.data(WaveSignal::noise(8 * kN, 1000));
    QVERIFY(rig.spectra.size() > 3);
    QVERIFY(rig.spectra[0]->data()->isCorrupted());
    for (std::size_t i = 1; i < rig.spectra.size(); ++i)
        QVERIFY(!rig.spectra[i]->data()->isCorrupted());
    QVERIFY(rig.headers.at(0)->isAdjacent());
    rig.data(WaveSignal::noise(kRate, 1000));
    rig.data(WaveSignal::noise(kRate, 1000)); // a new second: another header
    QVERIFY(rig.headers.size() >= 2);
    QVERIFY(!rig.headers.back()->isAdjacent());
    QVERIFY(header->isAdjacent()); // the shared WAV header is left as it came
}

void TestLocalSpectrum::emptyBufferSendIsLogged()
{
    FftParamsScope params;
    Rig rig;
    LogCapture log;
    rig.proc.SendFftStreamData(0);
    QCOMPARE(rig.proc.fftBuffer()->ucCount, 0);
    QCOMPARE(rig.spectra.size(), std::size_t(1));
    QVERIFY(log.text().find("tries to reduce unsigned number when 0 == m_stFftBuffer->ucCount")
            != std::string::npos);
}

void TestLocalSpectrum::biquadIsButterworthHighPass()
{
    // The fixed biquad against a 2nd-order Butterworth high-pass at 0.008 of the rate, by its response: DC
    // is removed, a tone at 0.25 of the rate passes at unity gain, the corner is 3 dB down.
    FftParamsScope params;
    const auto gain = [](double f) {
        Rig rig;
        std::vector<double> x(20000), y(20000);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = f == 0 ? 1.0 : std::sin(2 * std::numbers::pi * f * double(i));
        rig.proc.FilterFftData(x.data(), y.data(), int(x.size()));
        double peak = 0;
        for (std::size_t i = 10000; i < y.size(); ++i)
            peak = std::max(peak, std::fabs(y[i]));
        return peak;
    };
    // liquid-dsp's design of that filter gives the same coefficients.
    float b[3], a[3];
    liquid_iirdes(LIQUID_IIRDES_BUTTER, LIQUID_IIRDES_HIGHPASS, LIQUID_IIRDES_TF, 2, 0.008f, 0.0f, 1.0f,
                  60.0f, b, a);
    const float expectB[3] = {0.965080986f, -1.930161973f, 0.965080986f};
    const float expectA[3] = {1.0f, -1.928942263f, 0.931381682f};
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(std::fabs(b[i] - expectB[i]) < 1e-5, qPrintable(QString::number(b[i], 'g', 10)));
        QVERIFY2(std::fabs(a[i] - expectA[i]) < 1e-5, qPrintable(QString::number(a[i], 'g', 10)));
    }
    QVERIFY(gain(0) < 1e-6);
    QVERIFY(std::fabs(gain(0.25) - 1.0) < 1e-3);
    QVERIFY(std::fabs(20 * std::log10(gain(0.008)) + 3.0103) < 0.05);
}

void TestLocalSpectrum::configurationFromGuiThreadIsDelivered()
{
    // Configuration reaches the worker between payloads: while the worker is held, a call from this thread
    // changes nothing; afterwards the regime gate stops the spectra.
    FftParamsScope params;
    QThread worker;
    auto *proc = new KvlLocalSpectrumProcessor(makeDevice());
    proc->moveToThread(&worker);
    QObject::connect(&worker, &QThread::finished, proc, &QObject::deleteLater);
    std::atomic<int> spectra = 0;
    QObject::connect(proc, &KvlLocalSpectrumProcessor::streamDataReady, proc,
                     [&](std::shared_ptr<HylStreamDataPayload>, HylDeviceId) { ++spectra; });
    worker.start();
    const HylDeviceId id = proc->devId();
    QSemaphore held, release;
    QMetaObject::invokeMethod(proc, [&] {
        held.release();
        release.acquire();
    });
    held.acquire();
    proc->setSampleRate(kRate);    // rebuilds every buffer: must wait for the worker
    proc->setWAVEReg(WAVEMode(2)); // local spectra off
    QMetaObject::invokeMethod(
        proc, [=] { proc->handleStreamData(WavePayloads::data(WaveSignal::noise(4 * kN, 1000)), id); });
    release.release();
    QSemaphore done;
    QMetaObject::invokeMethod(proc, [&] { done.release(); });
    done.acquire();
    QCOMPARE(spectra.load(), 0);
    proc->setWAVEReg(WAVEMode(0));
    QMetaObject::invokeMethod(
        proc, [=] { proc->handleStreamData(WavePayloads::data(WaveSignal::noise(4 * kN, 1000)), id); });
    QTRY_VERIFY(spectra.load() > 0);
    worker.quit();
    worker.wait();
}

void TestLocalSpectrum::loggedLikeDeviceSpectra()
{
    // The spectrum logger takes the synthesised stream as a device's own: one line per spectrum, its
    // sequence the event's plus the sample number, every bin written (the tone at bin 64 included).
    FftParamsScope params;
    QTemporaryDir dir;
    KvlSpecLogger logger(600, dir.path(), QStringLiteral("P"));
    Rig rig;
    logger.setDevId(rig.proc.devId());
    QObject::connect(&rig.proc, &KvlLocalSpectrumProcessor::streamHeaderReady, &logger,
                     &KvlSpecLogger::handleEventHdr);
    QObject::connect(&rig.proc, &KvlLocalSpectrumProcessor::streamDataReady, &logger,
                     &KvlSpecLogger::handleData);
    QSignalSpy files(&logger, &KvlSpecLogger::newFileCreated);
    rig.header();
    rig.data(sine(6 * kN, 100000, 2000));
    logger.stopLogging();
    QCOMPARE(files.count(), 1);
    const QByteArray text = LoggerPayloads::contents(dir.filePath(files.at(0).at(0).toString()));
    QList<QByteArray> lines = text.mid(text.indexOf("Data:\n") + 6).split('\n');
    lines.removeFirst();
    lines.removeAll(QByteArray());
    QCOMPARE(std::size_t(lines.size()), rig.spectra.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto fields = lines.at(i).split('\t');
        const auto &p = *rig.spectra[std::size_t(i)];
        QCOMPARE(fields.at(4).toULongLong(), p.eventKey()->seqNum() + p.data()->sampleNum());
        QCOMPARE(fields.at(5).toInt(), int(kN / 2 + 1));
        QVERIFY(std::fabs(fields.at(6 + 64).toDouble() - p.data()->dData()[64])
                <= 0.5); // whole dB in the text log
    }
}

void TestLocalSpectrum::ringPagesFollowTheStreamRate_data()
{
    QTest::addColumn<uint32_t>("rate");
    QTest::addColumn<uint32_t>("points");
    // The devices' highest rate and their lowest.
    QTest::newRow("512000 S/s") << 512000u << 1024u;
    QTest::newRow("1000 S/s") << 1000u << 256u;
}

// Eight seconds of a tone in payloads as a device sends them (at most 65535 bytes, else a tenth of a
// second): the ring's writes stay within its front part, a payload and the frames kept behind, where
// cycling through its capacity would make all of it resident, and every spectrum still shows the tone.
void TestLocalSpectrum::ringPagesFollowTheStreamRate()
{
    QFETCH(uint32_t, rate);
    QFETCH(uint32_t, points);
    FftParamsScope params(points, 4);
    Rig rig(makeDevice(HylDeviceType(5), rate));
    rig.rate = rate;
    rig.header();
    const std::size_t payload = std::min<std::size_t>(21845, rate / 10);
    uint64_t reach = 0;
    for (std::size_t at = 0; at < 8 * std::size_t(rate); at += payload) {
        // An eighth of the rate: bin points / 8.
        std::vector<int32_t> counts(payload);
        for (std::size_t i = 0; i < payload; ++i)
            counts[i] = int32_t(std::lround(1e6 * std::sin(std::numbers::pi / 4 * double(at + i))));
        rig.data(counts);
        reach = std::max(reach, rig.proc.ring().endIndex());
    }
    const uint64_t frame = uint64_t(points) * 3;
    QVERIFY2(reach <= KvlLocalSpectrumProcessor::kRingFrontBytes + 3 * frame + payload * 3,
             QByteArray::number(quint64(reach)).constData());
    QVERIFY(rig.spectra.size() >= 16);
    for (const auto &spectrum : rig.spectra) {
        const double *db = spectrum->data()->dData().get();
        QCOMPARE(std::max_element(db + 1, db + points / 2) - db, std::ptrdiff_t(points / 8));
    }
}

QTEST_GUILESS_MAIN(TestLocalSpectrum)
#include "tst_localspectrum.moc"
