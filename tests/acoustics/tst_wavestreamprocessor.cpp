#include <QtTest>

#include <QSemaphore>
#include <QThread>

#include <cmath>
#include <numbers>
#include <vector>

#include "acoustics/KvlWaveStreamProcessor.h"
#include "support/LogCapture.h"
#include "support/WavePayloads.h"

namespace {

const HylDeviceId kDevice(HylDeviceType(5), 1234);

// A processor of kDevice in the test's thread with everything it emits collected.
struct Rig
{
    KvlWaveStreamProcessor proc{kDevice};
    std::vector<SWavStatistics> stats;
    std::vector<std::shared_ptr<HylStreamDataPayload>> raw;
    std::vector<std::shared_ptr<HylStreamEventHeaderPayload>> headers;

    explicit Rig(uint8_t fftMode = 2, int intervalTenths = 10, int filterType = 0, int timeWindow = 120,
                 int cutOffHz = 20)
    {
        QObject::connect(&proc, &KvlWaveStreamProcessor::waveStatsReady,
                         [this](std::shared_ptr<SWavStatistics> s, HylDeviceId) { stats.push_back(*s); });
        QObject::connect(&proc, &KvlWaveStreamProcessor::streamDataReady,
                         [this](std::shared_ptr<HylStreamDataPayload> p, HylDeviceId) { raw.push_back(p); });
        QObject::connect(&proc, &KvlWaveStreamProcessor::streamHeaderReady,
                         [this](std::shared_ptr<HylStreamEventHeaderPayload> h, HylDeviceId,
                                std::shared_ptr<HylDevice>) { headers.push_back(h); });
        SSELSettings se;
        se.m_timeInterval = intervalTenths;
        se.m_timeWindow = timeWindow;
        se.IRFilterPar().irType = filterType;
        se.IRFilterPar().seCutOffFreq = cutOffHz;
        proc.setSEParams(FFTMode(fftMode), WAVEMode(0), se, 0);
    }

    void header(WavePayloads::Header spec = {})
    {
        proc.handleStreamEventHdr(WavePayloads::header(spec), kDevice);
    }
    void data(const std::vector<int32_t> &counts, WavePayloads::Data spec = {})
    {
        proc.handleStreamData(WavePayloads::data(counts, spec), kDevice);
    }
};

std::vector<int32_t> alternating(std::size_t count, int32_t amplitude)
{
    std::vector<int32_t> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = i % 2 ? -amplitude : amplitude;
    return v;
}

// Level offset of 24-bit counts at 6 V full scale and −170 dB sensitivity.
const double kOffset24 = 20 * std::log10(6.0 / 16777216.0) + 170.0;

// A processor of kDevice living in a worker thread of its own, as the job runs it.
struct InWorker
{
    QThread worker;
    KvlWaveStreamProcessor *proc = new KvlWaveStreamProcessor(kDevice);
    InWorker()
    {
        proc->moveToThread(&worker);
        QObject::connect(&worker, &QThread::finished, proc, &QObject::deleteLater);
        worker.start();
    }
    ~InWorker()
    {
        worker.quit();
        worker.wait();
    }
};

// Counts the processor's diagnostic lines while it lives.
struct WarningCounter
{
    LogCapture capture;
    int count() const { return int(capture.lines().size()); }
    void clear() { capture.clear(); }
};

} // namespace

class TestWaveStreamProcessor : public QObject
{
    Q_OBJECT

private slots:
    void republishedHeaderCodes_data();
    void republishedHeaderCodes();
    void headerOfAnotherDeviceChangesNothing();
    void headerChannelsAndScales();
    void identicalHeaderOnlyRepublishes();
    void capacitiesAt64000();
    void oversizedPayloadIgnored();
    void damagedHeaderRateRefused();
    void blocksAssembledAcrossPayloads();
    void onePayloadOfSeveralIntervals();
    void partialBlocks();
    void streamSoundExposureAddsStatistics();
    void notifyBeforeAnyHeader();
    void configurationFromAnotherThreadIsQueued();
    void recordsCrossThreads();
    void workedBlock();
    void steadyToneThroughTheHighPass();
    void exposureOfShortIntervals();
    void soundExposureWindows();
    void weightingByFilterType();
    void meanRemovedForShortIntervals();
    void weightingCutOffPinned();
    void invalidCutOffSkipsWeightingOnce();
    void rawWaveScaledNewestFirst();
    void multiChannelStaysInBounds();
    void reconfiguredProcessorAnalysesAsAFreshOne();
    void resetDataStartsTheWeightingAfresh();
};

void TestWaveStreamProcessor::republishedHeaderCodes_data()
{
    QTest::addColumn<int>("fftMode");
    QTest::addColumn<int>("waveMode");
    QTest::addColumn<int>("code");

    QTest::newRow("mode 2") << 2 << 0 << 1;
    QTest::newRow("mode 3") << 3 << 0 << 4;
    QTest::newRow("mode 4") << 4 << 0 << 6;
    QTest::newRow("mode 5") << 5 << 0 << 6;
    QTest::newRow("mode 9") << 9 << 0 << 8;
    QTest::newRow("mode 7 keeps the header's") << 7 << 0 << 16;
    QTest::newRow("WAVE mode 1 in mode 2") << 2 << 1 << 6;
    QTest::newRow("WAVE mode 1 in mode 9") << 9 << 1 << 6;
}

void TestWaveStreamProcessor::republishedHeaderCodes()
{
    QFETCH(int, fftMode);
    QFETCH(int, waveMode);
    QFETCH(int, code);

    Rig rig;
    rig.proc.setSEParams(FFTMode(fftMode), WAVEMode(waveMode), SSELSettings(), 0);
    WavePayloads::Header spec;
    spec.channels = 3;
    spec.streamType = HylStreamWaveformScan;
    rig.header(spec);
    QCOMPARE(rig.headers.size(), std::size_t(1));
    QCOMPARE(int(rig.headers[0]->m_streamType), code);
    QCOMPARE(rig.headers[0]->numChannels(), uint8_t(1));
    QCOMPARE(rig.headers[0]->deviceInfoChunks().size(), std::size_t(3));
}

void TestWaveStreamProcessor::headerOfAnotherDeviceChangesNothing()
{
    Rig rig;
    rig.proc.handleStreamEventHdr(WavePayloads::header({}), HylDeviceId(HylDeviceType(5), 999));
    QCOMPARE(rig.headers.size(), std::size_t(1));
    QCOMPARE(rig.proc.sampleRate(), 0u);
    QVERIFY(rig.proc.chScales().empty());
    rig.data(WavePayloads::ramp(1000));
    QCOMPARE(rig.proc.statFill(), 0u);
}

// Channel count 0 configures one channel; chunks missing for a channel leave it at −170 dB and 6 V; the
// device's own sensitivity (tenths of dB) and amplitude span (µV) otherwise.
void TestWaveStreamProcessor::headerChannelsAndScales()
{
    {
        Rig rig;
        WavePayloads::Header spec;
        spec.channels = 0;
        spec.deviceInfoChunks = 1;
        spec.amplScalingChunks = 1;
        rig.header(spec);
        QCOMPARE(rig.proc.channelCount(), uint8_t(1));
        QCOMPARE(rig.proc.chScales().size(), std::size_t(1));
        QCOMPARE(rig.proc.chStats()[0].headerRate, 64000u);
    }
    Rig rig;
    WavePayloads::Header spec;
    spec.channels = 3;
    spec.deviceInfoChunks = 1;
    spec.amplScalingChunks = 2;
    spec.sensitivityTenths = -1655;
    spec.maxAmplitudeUv = 2500000;
    spec.minAmplitudeUv = -1500000;
    rig.header(spec);
    const auto &scales = rig.proc.chScales();
    QCOMPARE(scales.size(), std::size_t(3));
    QCOMPARE(scales[0].sensitivity, -165.5);
    QCOMPARE(scales[0].fullScaleRange, 4.0);
    QCOMPARE(scales[1].sensitivity, -170.0);
    QCOMPARE(scales[1].fullScaleRange, 4.0);
    QCOMPARE(scales[2].sensitivity, -170.0);
    QCOMPARE(scales[2].fullScaleRange, 6.0);
}

// With sound-exposure logging, the statistics stream and impulse logging all off, a second header of the
// same rate and channels only republishes: the partly filled interval goes on.
void TestWaveStreamProcessor::identicalHeaderOnlyRepublishes()
{
    Rig rig;
    rig.header();
    rig.data(WavePayloads::ramp(40000));
    QCOMPARE(rig.proc.statFill(), 40000u);
    rig.header();
    QCOMPARE(rig.headers.size(), std::size_t(2));
    QCOMPARE(rig.proc.statFill(), 40000u);
}

void TestWaveStreamProcessor::capacitiesAt64000()
{
    Rig rig;
    rig.header();
    QCOMPARE(rig.proc.procBufCapacity(), 96000u);
    QCOMPARE(rig.proc.waveBufCapacity(), 64000u);
    QCOMPARE(rig.proc.statBlockLen(), 64000);
    QCOMPARE(rig.proc.statBufCapacity(), 64000u);
    QCOMPARE(rig.proc.statFilterBufCapacity(), 73600u);
    QCOMPARE(rig.proc.impLen(), 76800u); // 1 s plus 200 ms of impulse look-ahead
}

void TestWaveStreamProcessor::oversizedPayloadIgnored()
{
    Rig rig;
    WavePayloads::Header spec;
    spec.rate = 32000;
    rig.header(spec);
    QCOMPARE(rig.proc.procBufCapacity(), 48000u);
    rig.data(WavePayloads::ramp(50000));
    QCOMPARE(rig.proc.statFill(), 0u);
    rig.data(WavePayloads::ramp(30000));
    QCOMPARE(rig.proc.statFill(), 30000u);
    QVERIFY(rig.stats.empty());
}

// A header whose rate is damaged on the wire configures no buffer beyond the limit: the stream is dropped
// (and said so), the program's memory is left alone, and a sound header afterwards works as ever.
void TestWaveStreamProcessor::damagedHeaderRateRefused()
{
    WarningCounter warnings;
    for (uint8_t mode : {uint8_t(2), uint8_t(3)}) {
        Rig rig(mode);
        WavePayloads::Header spec;
        spec.rate = 0xFFFFFFF0u;
        spec.channels = 255;
        rig.header(spec);
        rig.data(WavePayloads::ramp(1000));
        QVERIFY(rig.stats.empty() && rig.raw.empty());
        QCOMPARE(rig.proc.statFill(), 0u);
        // One line for the refused sizes (mode 2 also says that only channel 0 of 255 would be analysed).
        QCOMPARE(warnings.count(), mode == 2 ? 2 : 1);
        warnings.clear();

        WavePayloads::Header sound;
        sound.rate = 1000;
        rig.header(sound);
        rig.data(WavePayloads::ramp(1000));
        QCOMPARE(rig.stats.size() + rig.raw.size(), std::size_t(1));
    }
}

// Payloads of 40000 samples into 1-s blocks of 64000: the first second completes with the second payload
// (16000 spill), the second with the fourth; checked sample by sample on the raw wave, and by the intervals'
// levels on the statistics.
void TestWaveStreamProcessor::blocksAssembledAcrossPayloads()
{
    Rig raw(3);
    Rig stats(2);
    raw.header();
    stats.header();
    const std::vector<int32_t> counts = WavePayloads::ramp(160000, 1);
    for (int p = 0; p < 4; ++p) {
        const std::vector<int32_t> part(counts.begin() + 40000 * p, counts.begin() + 40000 * (p + 1));
        raw.data(part);
        stats.data(part);
        QCOMPARE(raw.raw.size(), std::size_t(p >= 1) + std::size_t(p >= 3));
        QCOMPARE(stats.stats.size(), std::size_t(p >= 1) + std::size_t(p >= 3));
    }
    QCOMPARE(raw.proc.waveFill(), 32000u);
    QCOMPARE(stats.proc.statFill(), 32000u);

    const double w = 6.0 / 16777216.0;
    for (int second = 0; second < 2; ++second) {
        const auto chunk = raw.raw[std::size_t(second)]->data();
        QCOMPARE(chunk->numDSamps(), 64000u);
        const double *samples = chunk->dData().get();
        for (int j = 0; j < 64000; ++j)
            QCOMPARE(samples[j], double(counts[std::size_t(64000 * second + 63999 - j)]) * w);
    }

    // Interval means 32000.5 and 96000.5 counts; the mean level is averaged with the previous interval's.
    const double t1 = 20 * std::log10(32000.5) + kOffset24;
    const double t2 = 20 * std::log10(96000.5) + kOffset24;
    QVERIFY(std::abs(stats.stats[0].meanDb - t1) < 1e-3);
    QVERIFY(std::abs(stats.stats[1].meanDb - (t1 + t2) / 2) < 1e-3);
    for (const SWavStatistics &s : stats.stats) {
        QCOMPARE(s.maxDev, 31999.5f);
        QCOMPARE(s.minDev, -31999.5f);
        QCOMPARE(s.numSamples, 64000u);
    }
}

// One payload holding three 0.2-s intervals and a bit: three records, the rest kept.
void TestWaveStreamProcessor::onePayloadOfSeveralIntervals()
{
    Rig rig(2, 2);
    rig.header();
    QCOMPARE(rig.proc.statBlockLen(), 12800);
    rig.data(WavePayloads::ramp(40000));
    QCOMPARE(rig.stats.size(), std::size_t(3));
    QCOMPARE(rig.proc.statFill(), 1600u);
    // Each interval is a ramp of 12800 counts one after the other: the same spread about its own mean.
    for (const SWavStatistics &s : rig.stats)
        QCOMPARE(s.maxDev, 6399.5f);
}

// A payload that ends its event sends the partial second of raw wave; a partial statistics interval is
// never sent.
void TestWaveStreamProcessor::partialBlocks()
{
    Rig raw(3);
    Rig stats(2);
    raw.header();
    stats.header();
    WavePayloads::Data last;
    last.lastEvent = true;
    last.time = 1700000123;
    last.seq = 987654321;
    raw.data(WavePayloads::ramp(1000), last);
    stats.data(WavePayloads::ramp(1000), last);
    QVERIFY(stats.stats.empty());
    QCOMPARE(raw.raw.size(), std::size_t(1));
    const auto payload = raw.raw[0];
    QCOMPARE(payload->data()->numDSamps(), 1000u);
    QCOMPARE(payload->data()->numSamples(), uint16_t(1000));
    QCOMPARE(payload->eventKey()->timeStamp(), int64_t(1700000123));
    QCOMPARE(payload->eventKey()->seqNum(), uint64_t(987654321));
    QCOMPARE(raw.proc.waveFill(), 0u);
}

void TestWaveStreamProcessor::streamSoundExposureAddsStatistics()
{
    Rig rig(3);
    rig.header();
    rig.data(WavePayloads::ramp(64000));
    QVERIFY(rig.stats.empty());
    rig.proc.setStreamSoundExposure(true);
    QVERIFY(rig.proc.isStatsProc());
    rig.data(WavePayloads::ramp(64000));
    QCOMPARE(rig.stats.size(), std::size_t(1));
    rig.proc.setStreamSoundExposure(false); // keeps the buffers, stops the statistics
    rig.data(WavePayloads::ramp(64000));
    QCOMPARE(rig.stats.size(), std::size_t(1));
}

void TestWaveStreamProcessor::notifyBeforeAnyHeader()
{
    KvlWaveStreamProcessor proc(kDevice);
    std::shared_ptr<HylStreamNotifyPayload> seen;
    QObject::connect(&proc, &KvlWaveStreamProcessor::streamNotify,
                     [&](std::shared_ptr<HylStreamNotifyPayload> p, HylDeviceId) { seen = p; });
    auto notify = std::make_shared<HylStreamNotifyPayload>(3);
    proc.handleStreamNotify(notify, kDevice);
    QCOMPARE(seen, notify);
}

// A mode change from another thread reaches the processor in its own thread, between payloads: while the
// worker is busy, nothing changes; once it is free, the change is there.
void TestWaveStreamProcessor::configurationFromAnotherThreadIsQueued()
{
    InWorker rig;
    KvlWaveStreamProcessor *proc = rig.proc;

    QSemaphore busy, release;
    QMetaObject::invokeMethod(proc, [&] {
        busy.release();
        release.acquire();
    });
    busy.acquire();
    proc->setFFTReg(FFTMode(3));
    proc->setCumSEL(42.0);
    QCOMPARE(int(proc->FFTRegMode()), 2);
    QCOMPARE(proc->cumSEL(), 0.0);
    release.release();
    QTRY_COMPARE(int(proc->FFTRegMode()), 3);
    QTRY_COMPARE(proc->cumSEL(), 42.0);
}

// The processor in its worker thread, its statistics and raw wave received in this one through queued
// connections: the records and payloads travel as registered shared pointers.
void TestWaveStreamProcessor::recordsCrossThreads()
{
    InWorker rig;
    KvlWaveStreamProcessor *proc = rig.proc;

    QObject receiver;
    std::vector<std::shared_ptr<SWavStatistics>> stats;
    std::vector<std::shared_ptr<HylStreamEventHeaderPayload>> headers;
    QObject::connect(proc, &KvlWaveStreamProcessor::waveStatsReady, &receiver,
                     [&](std::shared_ptr<SWavStatistics> s, HylDeviceId id) {
                         QCOMPARE(id, kDevice);
                         stats.push_back(s);
                     });
    QObject::connect(
        proc, &KvlWaveStreamProcessor::streamHeaderReady, &receiver,
        [&](std::shared_ptr<HylStreamEventHeaderPayload> h, HylDeviceId, std::shared_ptr<HylDevice> dev) {
            QVERIFY(dev);
            headers.push_back(h);
        });
    WavePayloads::Header spec;
    spec.rate = 4;
    const auto header = WavePayloads::header(spec);
    const auto data = WavePayloads::data({1000, -1000, 1000, -1000});
    QMetaObject::invokeMethod(proc, [=] {
        proc->handleStreamEventHdr(header, kDevice);
        proc->handleStreamData(data, kDevice);
    });
    QTRY_COMPARE(stats.size(), std::size_t(1));
    QCOMPARE(headers.size(), std::size_t(1));
    QVERIFY(std::abs(stats[0]->splRmsDb - 102.318) < 1e-3);
}

// 24-bit samples, 6 V, −170 dB: o = 41.0686 dB; the block 1000, −1000, 1000, −1000 (4 samples a second,
// 1-s intervals) gives 102.318 dB rms, 107.09 dB peak-to-peak, 101.07 dB peak and mean level 0; the interval
// of one second has the exposure E, so the cumulative level equals the rms level.
void TestWaveStreamProcessor::workedBlock()
{
    Rig rig;
    WavePayloads::Header spec;
    spec.rate = 4;
    rig.header(spec);
    QCOMPARE(rig.proc.statBlockLen(), 4);
    rig.data({1000, -1000, 1000, -1000});
    QCOMPARE(rig.stats.size(), std::size_t(1));
    const SWavStatistics &s = rig.stats[0];
    QVERIFY(std::abs(kOffset24 - 41.0686) < 1e-4);
    QVERIFY(std::abs(rig.proc.chScales()[0].countLevel - (kOffset24 - 170)) < 1e-9);
    QVERIFY(std::abs(s.splRmsDb - 102.318) < 1e-3);
    QVERIFY(std::abs(s.pkPkDb - 107.0892) < 1e-3);
    QVERIFY(std::abs(s.peakDb - 101.0686) < 1e-3);
    QCOMPARE(s.meanDb, 0.0f);
    QVERIFY(std::abs(s.selCumDb - 102.318) < 1e-3);
    QCOMPARE(s.timeStamp, int64_t(1700000000));
    QCOMPARE(s.sampleRate, 4u);
    QCOMPARE(s.numSamples, 4u);

    // Silence: every level 0; the cumulative level is then that of the sum so far.
    rig.data({0, 0, 0, 0});
    const SWavStatistics &quiet = rig.stats[1];
    QCOMPARE(quiet.splRmsDb, 0.0f);
    QCOMPARE(quiet.pkPkDb, 0.0f);
    QCOMPARE(quiet.peakDb, 0.0f);
    QCOMPARE(quiet.meanDb, 0.0f);
    QVERIFY(std::abs(quiet.selCumDb - 102.318) < 1e-3);

    // The mean level is averaged with the previous one once there is one; a negative mean has the level 0.
    rig.data({1005, -995, 1005, -995});
    const double t = 20 * std::log10(5.0) + kOffset24;
    QVERIFY(std::abs(rig.stats[2].meanDb - t) < 1e-3);
    rig.data({-5, -7, -5, -7});
    QVERIFY(std::abs(rig.stats[3].meanDb - t / 2) < 1e-3);
}

// The exposure of a half-second interval is half its energy: (n / curFs) in real division, not 4 / 8 = 0.
void TestWaveStreamProcessor::exposureOfShortIntervals()
{
    Rig rig(2, 5, 0, 0);
    WavePayloads::Header spec;
    spec.rate = 8;
    rig.header(spec);
    QCOMPARE(rig.proc.statBlockLen(), 4);
    rig.data({1000, -1000, 1000, -1000});
    QCOMPARE(rig.stats.size(), std::size_t(1));
    QVERIFY(std::abs(rig.stats[0].selCumDb - (kOffset24 + 10 * std::log10(0.5 * 4e6 / 3))) < 1e-3);
    QVERIFY(std::abs(rig.proc.cumSEL() - 0.5 * 4e6 / 3) < 1e-6);
}

// Window 120 s of 1-s intervals: the job's queue holds the last 120 exposures after 200 intervals; window
// 1 s: the sum is 0 after every interval; window 0: it grows until set to zero.
void TestWaveStreamProcessor::soundExposureWindows()
{
    WavePayloads::Header spec;
    spec.rate = 4;
    const double e = 4e6 / 3; // exposure of one ±1000 interval of one second

    Rig windowed(2, 10, 0, 120);
    auto shared = std::make_shared<std::deque<double>>();
    windowed.proc.setDequeSEL(shared);
    windowed.header(spec);
    for (int i = 0; i < 200; ++i)
        windowed.data(alternating(4, 1000));
    QCOMPARE(shared->size(), std::size_t(120));
    QVERIFY(std::abs(windowed.proc.cumSEL() - 120 * e) < 1e-3);
    QVERIFY(std::abs(windowed.stats.back().selCumDb - (kOffset24 + 10 * std::log10(121 * e))) < 1e-3);

    Rig one(2, 10, 0, 1);
    one.header(spec);
    for (int i = 0; i < 5; ++i) {
        one.data(alternating(4, 1000));
        QCOMPARE(one.proc.cumSEL(), 0.0);
        QVERIFY(std::abs(one.stats.back().selCumDb - 102.318) < 1e-3);
    }

    Rig ever(2, 10, 0, 0);
    ever.header(spec);
    for (int i = 0; i < 10; ++i)
        ever.data(alternating(4, 1000));
    QVERIFY(std::abs(ever.proc.cumSEL() - 10 * e) < 1e-3);
    ever.proc.setStartSEZero();
    QCOMPARE(ever.proc.cumSEL(), 0.0);
    ever.data(alternating(4, 1000));
    QVERIFY(std::abs(ever.stats.back().selCumDb - 102.318) < 1e-3);
}

namespace {

std::vector<int32_t> sineOnOffset(std::size_t count, double rate, double hz, double amplitude, double offset)
{
    std::vector<int32_t> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = int32_t(
            std::lround(offset + amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
    return v;
}

} // namespace

// Filter types 1, 2 and 3 all run the same Butterworth weighting; type 0 none. A DC offset shows it.
void TestWaveStreamProcessor::weightingByFilterType()
{
    WavePayloads::Header spec;
    spec.rate = 1000;
    const auto counts = sineOnOffset(3000, 1000, 100, 1000, 50000);
    std::vector<std::vector<SWavStatistics>> results;
    for (int type = 0; type <= 3; ++type) {
        Rig rig(2, 10, type);
        rig.header(spec);
        for (std::size_t second = 0; second < 3; ++second)
            rig.data(
                std::vector<int32_t>(counts.begin() + 1000 * second, counts.begin() + 1000 * (second + 1)));
        QCOMPARE(rig.stats.size(), std::size_t(3));
        QCOMPARE(rig.proc.isSEWeighting(), type != 0);
        results.push_back(rig.stats);
    }
    for (int type = 2; type <= 3; ++type)
        for (int i = 0; i < 3; ++i)
            QCOMPARE(results[std::size_t(type)][std::size_t(i)].splRmsDb,
                     results[1][std::size_t(i)].splRmsDb);
    // Unweighted, the mean is the offset; weighted, it is gone by the third second.
    QVERIFY(std::abs(results[0][2].meanDb - (20 * std::log10(50000.0) + kOffset24)) < 0.01);
    QVERIFY(std::abs(results[1][2].maxDev + results[1][2].minDev) < 50);
    QVERIFY(std::abs(results[1][2].splRmsDb - (20 * std::log10(1000 / std::sqrt(2.0)) + kOffset24)) < 0.1);
}

// Intervals shorter than half a second have their mean removed before the weighting: 0.4 s does, 0.5 s
// does not. With a large offset and a low corner (1 Hz → 1 / (n × 0.4) of the rate), the filter's step
// response to the offset swamps the first interval unless the mean was removed.
void TestWaveStreamProcessor::meanRemovedForShortIntervals()
{
    WavePayloads::Header spec;
    spec.rate = 1000;
    const double sineDb = 20 * std::log10(100 / std::sqrt(2.0)) + kOffset24;
    for (int interval : {4, 5}) {
        Rig rig(2, interval, 1, 120, 1);
        rig.header(spec);
        rig.data(sineOnOffset(std::size_t(interval) * 100, 1000, 100, 100, 100000));
        QCOMPARE(rig.stats.size(), std::size_t(1));
        const double excess = rig.stats[0].splRmsDb - sineDb;
        if (interval == 4)
            QVERIFY2(std::abs(excess) < 1.0, qPrintable(QString::number(excess)));
        else
            QVERIFY2(excess > 20, qPrintable(QString::number(excess)));
    }
}

// The weighting's cut-off is the setting in Hz over (interval samples × 0.4): 20 Hz on 1-s intervals at
// 64000 S/s puts the −3 dB corner at 7.8125e-4 of the rate (50 Hz), at 0.2 s at 3.90625e-3 (250 Hz).
void TestWaveStreamProcessor::weightingCutOffPinned()
{
    for (auto [interval, corner] : {std::pair{10, 7.8125e-4}, std::pair{2, 3.90625e-3}}) {
        Rig rig(2, interval, 1);
        rig.header();
        QVERIFY(rig.proc.isSEWeighting());
        QVERIFY(std::abs(20 * std::log10(std::abs(rig.proc.seFilter().response(corner))) + 3.0103) < 1e-3);
    }
}

// 0.1-s intervals at 1000 S/s put the cut-off at 0.5: the weighting is skipped, said once, and the
// statistics go on.
void TestWaveStreamProcessor::invalidCutOffSkipsWeightingOnce()
{
    WarningCounter warnings;
    Rig rig(2, 1, 1);
    WavePayloads::Header spec;
    spec.rate = 1000;
    rig.header(spec);
    QVERIFY(!rig.proc.isSEWeighting());
    QCOMPARE(warnings.count(), 1);
    QCOMPARE(warnings.capture.lines()[0].area, std::string("dsp"));
    QCOMPARE(warnings.capture.lines()[0].device, kDevice.friendlyName());
    QVERIFY(warnings.capture.lines()[0].text.find("outside (0, 0.5)") != std::string::npos);
    spec.rate = 2000; // reconfigures: 200-sample intervals, cut-off 0.25, valid again
    rig.header(spec);
    QVERIFY(rig.proc.isSEWeighting());
    spec.rate = 1000;
    rig.header(spec);
    QCOMPARE(warnings.count(), 2);
    rig.header(spec);
    rig.proc.prepareFilterSE(100);
    QCOMPARE(warnings.count(), 2);
    rig.data(alternating(300, 1000));
    QCOMPARE(rig.stats.size(), std::size_t(3));
    QVERIFY(std::abs(rig.stats[0].splRmsDb - (10 * std::log10(1e6 * 100 / 99.0) + kOffset24)) < 1e-3);
}

void TestWaveStreamProcessor::rawWaveScaledNewestFirst()
{
    Rig rig(3);
    rig.header();
    WavePayloads::Data d;
    d.time = 1700000500;
    d.seq = (uint64_t(3) << 32) | 77;
    rig.data(WavePayloads::ramp(40000, -20000), d);
    rig.data(WavePayloads::ramp(24000, 20000), d);
    QCOMPARE(rig.raw.size(), std::size_t(1));
    const auto first = rig.raw[0];
    QCOMPARE(int(first->m_streamType), 4);
    QCOMPARE(first->eventKey()->timeStamp(), int64_t(1700000500));
    QCOMPARE(first->eventKey()->seqNum(), d.seq);
    QCOMPARE(first->data()->sampleNum(), 77u);
    QCOMPARE(first->data()->numDSamps(), 64000u);
    const double w = 6.0 / 16777216.0;
    QCOMPARE(first->data()->dData()[0], 43999 * w);
    QCOMPARE(first->data()->dData()[63999], -20000 * w);

    // The next second does not touch the samples of the first payload: each owns its own.
    const std::vector<double> before(first->data()->dData().get(), first->data()->dData().get() + 64000);
    rig.data(alternating(64000, 7));
    QCOMPARE(rig.raw.size(), std::size_t(2));
    QVERIFY(std::equal(before.begin(), before.end(), first->data()->dData().get()));
    QVERIFY(rig.raw[1]->data()->dData() != first->data()->dData());
}

// Two channels: the blocks are sized for both, but only channel 0 is analysed, and nothing is written
// beyond a second of samples (the address sanitizer would stop the test).
void TestWaveStreamProcessor::multiChannelStaysInBounds()
{
    WarningCounter warnings;
    Rig raw(3);
    Rig stats(2);
    WavePayloads::Header spec;
    spec.rate = 1000;
    spec.channels = 2;
    raw.header(spec);
    stats.header(spec);
    QCOMPARE(warnings.count(), 2);
    WavePayloads::Data d;
    d.channels = 2;
    for (int i = 0; i < 3; ++i) {
        raw.data(WavePayloads::ramp(2000), d);
        stats.data(WavePayloads::ramp(2000), d);
    }
    d.lastEvent = true;
    raw.data(WavePayloads::ramp(1200), d);
    QVERIFY(!raw.raw.empty());
    for (const auto &p : raw.raw)
        QVERIFY(p->data()->numDSamps() <= 1000u);
    QVERIFY(!stats.stats.empty());
    for (const auto &s : stats.stats)
        QCOMPARE(s.numSamples, 1000u);
}

// Brought down from larger blocks (a faster stream, a longer impulse time, the raw wave) to the statistics of
// a 64000 S/s stream, and cleared, a processor analyses as one made for that stream: the arrays it keeps
// are zeroed and sized as new ones would be.
void TestWaveStreamProcessor::reconfiguredProcessorAnalysesAsAFreshOne()
{
    Rig fresh(2);
    fresh.header();
    Rig reused(3);
    reused.proc.sewtMaxImpTime(2000);
    WavePayloads::Header fast;
    fast.rate = 128000;
    reused.header(fast);
    for (int p = 0; p < 3; ++p)
        reused.data(alternating(50000, 5000));
    QCOMPARE(reused.raw.size(), std::size_t(1));
    reused.proc.sewtMaxImpTime(200);
    SSELSettings se;
    se.m_timeInterval = 10;
    se.m_timeWindow = 120;
    se.IRFilterPar().irType = 0;
    se.IRFilterPar().seCutOffFreq = 20;
    reused.proc.setSEParams(FFTMode(2), WAVEMode(0), se, 0);
    reused.header();
    reused.proc.setBuffsToNull();
    QCOMPARE(reused.proc.statBufCapacity(), fresh.proc.statBufCapacity());
    QCOMPARE(reused.proc.impLen(), fresh.proc.impLen());

    const std::vector<int32_t> counts = WavePayloads::ramp(160000, 1);
    for (int p = 0; p < 4; ++p) {
        const std::vector<int32_t> part(counts.begin() + 40000 * p, counts.begin() + 40000 * (p + 1));
        fresh.data(part);
        reused.data(part);
    }
    QCOMPARE(fresh.stats.size(), std::size_t(2));
    QCOMPARE(reused.stats.size(), fresh.stats.size());
    for (std::size_t i = 0; i < fresh.stats.size(); ++i) {
        QCOMPARE(reused.stats[i].meanDb, fresh.stats[i].meanDb);
        QCOMPARE(reused.stats[i].maxDev, fresh.stats[i].maxDev);
        QCOMPARE(reused.stats[i].minDev, fresh.stats[i].minDev);
        QCOMPARE(reused.stats[i].numSamples, fresh.stats[i].numSamples);
    }
    QCOMPARE(reused.proc.statFill(), fresh.proc.statFill());
}

// A job's start restarts the blocks: the sound exposure's high-pass must not carry the last job's samples
// into the first interval, which then reads as a fresh processor's first interval does.
void TestWaveStreamProcessor::resetDataStartsTheWeightingAfresh()
{
    WavePayloads::Header spec;
    spec.rate = 1000;
    const auto counts = sineOnOffset(3000, 1000, 100, 1000, 50000);
    const std::vector<int32_t> last(counts.begin() + 2000, counts.end());
    Rig fresh(2, 10, 1);
    fresh.header(spec);
    fresh.data(last);
    Rig reused(2, 10, 1);
    reused.header(spec);
    for (std::size_t second = 0; second < 2; ++second)
        reused.data(
            std::vector<int32_t>(counts.begin() + 1000 * second, counts.begin() + 1000 * (second + 1)));
    reused.proc.resetData();
    reused.data(last);
    QCOMPARE(fresh.stats.size(), std::size_t(1));
    QCOMPARE(reused.stats.size(), std::size_t(3));
    const SWavStatistics &a = fresh.stats[0];
    const SWavStatistics &b = reused.stats[2];
    QCOMPARE(b.splRmsDb, a.splRmsDb);
    QCOMPARE(b.pkPkDb, a.pkPkDb);
    QCOMPARE(b.maxDev, a.maxDev);
    QCOMPARE(b.minDev, a.minDev);
}

// A steady 1 kHz tone at half of full scale (24 bits, 6 V, −170 dB: 1.5 V, 170.512 dB rms, 173.522 dB peak,
// 179.542 dB peak to peak) keeps its levels through the 20 Hz high-pass of the sound exposure, second after
// second: the filter must not add a turn of its own at the start of each interval (every interval read
// 175.02 dB peak and 180.46 dB peak to peak when each began with a mirrored pre-roll).
void TestWaveStreamProcessor::steadyToneThroughTheHighPass()
{
    for (int filter : {IR_FILTER_NONE, IR_FILTER_IIR}) {
        Rig rig(2, 10, filter);
        WavePayloads::Header spec;
        spec.rate = 48000;
        rig.header(spec);
        const std::vector<int32_t> tone = sineOnOffset(48000, 48000, 1000, 1 << 22, 0);
        for (int second = 0; second < 4; ++second) {
            WavePayloads::Data d;
            d.time = 1700000000 + second;
            d.seq = uint64_t(second) * 48000;
            rig.data(tone, d);
        }
        QCOMPARE(rig.stats.size(), std::size_t(4));
        // The filter's first interval starts it from a mirrored pre-roll, which leaves a turn of its own.
        for (std::size_t i = filter == IR_FILTER_NONE ? 0 : 1; i < rig.stats.size(); ++i) {
            const SWavStatistics &s = rig.stats[i];
            QVERIFY2(std::abs(s.splRmsDb - 170.512) < 0.01, qPrintable(QString::number(s.splRmsDb)));
            QVERIFY2(std::abs(s.peakDb - 173.522) < 0.02, qPrintable(QString::number(s.peakDb)));
            QVERIFY2(std::abs(s.pkPkDb - 179.542) < 0.02, qPrintable(QString::number(s.pkPkDb)));
        }
    }
}

QTEST_GUILESS_MAIN(TestWaveStreamProcessor)
#include "tst_wavestreamprocessor.moc"
