// The analysis chain of one device streaming 24 bits at 512000 S/s, on one second of sound made once: a
// 1 kHz tone in white noise, four 30-ms impulses of a 3 kHz tone and twenty 135 kHz clicks between them, so
// that every detector does its real work (each benchmark checks first that the impulses and clicks are
// found). Each figure stands next to a limit doing the same work on the same samples, on CPU time, median of
// the repetitions: (1) the sound exposure of a 1-s interval with the weighting (`calculate`) against the two
// second-order
//     sections over the same n samples in a bare double loop, goal <= 2x;
// (2) the third-octave levels of one impulse (`CalcOneThirdOct`, 200 ms, N = 102400) against one complex
//     FFT of N points by the FFT the processors use (KvlComplexFft), goal <= 1.5x;
// (2b) the impulse analysis of one weighted 1.2-s block (`impulses`) against the weighting's two sections
//     over the same n samples, goal <= 3x;
// (2c) the envelope of that block out of the tops taken as it is weighted, its peak-hold reduction and the
//     median (`envelopeValues`, `reduceValues`, `median`) against one pass that scales every top into its
//     envelope value and keeps the largest, goal <= 4x; checked against the whole envelope reduced
//     (`envelopeFromTops`, `reduceInto`), entry for entry;
// (3) the click detector over one second (`extractClickWave`) against as many 1024-point liquid-dsp FFTs as
//     it runs (three per window, 999 windows), goal <= 2x;
// (4) local spectra of 1024 points over one second (`KvlLocalSpectrumProcessor`) against as many 1024-point
//     complex FFTs by KvlComplexFft as it has frames (1000: half overlap), goal <= 2x;
// (5) the audio filter (`CIRFilter`: 512000 -> 192000 S/s, Butterworth high-pass, Int16) against memcpy of
//     the input bytes plus the two sections over the output samples, goal <= 3x, on a second of a 40 kHz tone
//     that the high-pass keeps and a 500 Hz one it takes away, the output's level checked (BenchAudio.h);
//     both sides read the second from copies spread beyond the last-level cache, as the audio's thread
//     takes a second the local spectrum processor gathered on its own thread and queued to it.
// And the whole chain of a device per second of data, as "core_percent": the wave stream processor in FFT
// mode 2 (statistics and impulses) or 9 (clicks and impulses), local spectra and the audio filter, budget
// 5 % of one core for each mode.
// kvl-bench: links KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Multimedia
// kvl-bench: support WavePayloads
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "acoustics/KvlClickKernels.h"
#include "acoustics/KvlIirFilter.h"
#include "acoustics/KvlImpulseKernels.h"
#include "acoustics/KvlRealFft.h"
#include "acoustics/KvlWaveStatistics.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "bench/BenchAudio.h"
#include "bench/BenchBiquads.h"
#include "bench/BenchLocalSpectrum.h"
#include "bench/BenchPairs.h"
#include "bench/BenchWaveSecond.h"
#include "support/WavePayloads.h"

namespace {

constexpr uint32_t kRate = 512000;
constexpr uint32_t kLocalN = 1024;
constexpr int kImpulses = 4;
constexpr int kClicks = 20;
const HylDeviceId kId(HYL_DEV_HYDREL_HF, 1234);

using Fft = std::vector<std::complex<float>>;

// The second, in counts of a 24-bit sample (full scale 2^23).
const std::vector<int32_t> &secondCounts()
{
    static const std::vector<int32_t> counts = [] {
        std::vector<double> x(kRate);
        std::mt19937 random(43);
        std::normal_distribution<double> noise(0.0, 300.0);
        for (uint32_t i = 0; i < kRate; ++i)
            x[i] = 2e4 * std::sin(2 * M_PI * 1000.0 * i / kRate) + noise(random);
        // Impulses: Hann-shaped so that their edges stay out of the click band.
        const uint32_t impulseLen = kRate * 30 / 1000;
        for (int k = 0; k < kImpulses; ++k) {
            const uint32_t start = uint32_t((0.1 + 0.22 * k) * kRate);
            for (uint32_t j = 0; j < impulseLen; ++j)
                x[start + j] += 1.5e6 * 0.5 * (1 - std::cos(2 * M_PI * j / (impulseLen - 1)))
                                * std::sin(2 * M_PI * 3000.0 * j / kRate);
        }
        // Clicks: 135 kHz under a Gaussian of 8 samples, 35 ms apart, none within an impulse (whose tone
        // would leak into the short spectrum that confirms a click).
        int clicks = 0;
        for (double t = 0.02; clicks < kClicks; t += 0.035) {
            if (std::fmod(t - 0.09, 0.22) < 0.05 && t > 0.09)
                continue;
            const std::size_t centre = std::size_t(t * kRate);
            for (int j = -40; j <= 40; ++j)
                x[centre + std::size_t(j)] += 3e5 * std::exp(-0.5 * (j / 8.0) * (j / 8.0))
                                              * std::sin(2 * M_PI * 135000.0 * j / kRate);
            ++clicks;
        }
        std::vector<int32_t> c(kRate);
        for (uint32_t i = 0; i < kRate; ++i)
            c[i] = int32_t(std::lround(std::clamp(x[i], -8388608.0, 8388607.0)));
        return c;
    }();
    return counts;
}

const KvlBenchSecond &second()
{
    static const KvlBenchSecond payloads = kvlBenchPayloads(secondCounts());
    return payloads;
}

// The second without its last sample: fed to a processor, it fills a one-second block up to one sample
// short, so that the analysis of that block can be called, timed, by itself.
const KvlBenchSecond &secondLessOne()
{
    static const KvlBenchSecond payloads = [] {
        std::vector<int32_t> counts = secondCounts();
        counts.pop_back();
        return kvlBenchPayloads(counts);
    }();
    return payloads;
}

// 24-bit little-endian bytes of the second, as the audio output takes them.
const QByteArray &secondBytes()
{
    static const QByteArray bytes = [] {
        QByteArray b;
        b.reserve(int(kRate * 3));
        for (const int32_t v : secondCounts())
            b.append(char(v)).append(char(v >> 8)).append(char(v >> 16));
        return b;
    }();
    return bytes;
}

// Samples as the detectors see them: counts over 2^23.
std::vector<float> secondFloats(double scale)
{
    std::vector<float> v;
    v.reserve(kRate);
    for (const int32_t c : secondCounts())
        v.push_back(float(c * scale));
    return v;
}

void feed(KvlWaveStreamProcessor &proc, const KvlBenchSecond &payloads)
{
    for (const auto &p : payloads)
        proc.handleStreamData(p, kId);
}

// A wave stream processor in the given FFT mode with the defaults of a job: 1-s intervals, weighting on,
// impulses up to 200 ms.
void configure(KvlWaveStreamProcessor &proc, FFTMode mode)
{
    SSELSettings se;
    se.IRFilterPar().irType = IR_FILTER_IIR;
    proc.setSEParams(mode, WAVE_DISP_SPECTROGRAM, se, 0);
    WavePayloads::Header header;
    header.rate = kRate;
    proc.handleStreamEventHdr(WavePayloads::header(header), kId);
}

// ---- (1) sound exposure ----

void selCalculate(benchmark::State &state)
{
    KvlWaveStreamProcessor proc(kId);
    configure(proc, FFT_PROC_STATISTICS);
    bool filled = proc.isSEWeighting();
    for (auto _ : state) {
        state.PauseTiming();
        proc.resetData();
        feed(proc, secondLessOne());
        filled = filled && proc.statFill() == kRate - 1;
        state.ResumeTiming();
        proc.calculate(1, kRate, second().back(), kId, true);
    }
    if (!filled)
        state.SkipWithError("the weighting is off or the statistics block was not filled");
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}

void selBiquads(benchmark::State &state)
{
    KvlWaveStreamProcessor proc(kId);
    configure(proc, FFT_PROC_STATISTICS);
    // The block alone, as the weighting runs it once the filter has its history (the mirrored pre-roll
    // only starts a filter).
    const std::vector<float> samples = secondFloats(1.0);
    std::vector<float> out(samples.size());
    for (auto _ : state) {
        kvlBenchTwoSections(proc.seFilter(), samples.data(), out.data(), samples.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}

// ---- (2) third-octave levels of an impulse ----

void impulseOctaves(benchmark::State &state)
{
    KvlWaveStreamProcessor proc(kId);
    configure(proc, FFT_PROC_STATISTICS);
    std::vector<SImpulseStatistics::SIMP> found;
    QObject::connect(&proc, &KvlWaveStreamProcessor::impStatsReady,
                     [&](std::shared_ptr<SImpulseStatistics> s, HylDeviceId) {
                         if (found.empty())
                             found = s->impulses;
                     });
    // Two seconds complete the first block of 1.2 s; its work copy stays for the levels.
    feed(proc, second());
    feed(proc, kvlBenchPayloads(secondCounts(), kRate));
    if (found.size() < 2 || proc.octFftSize() != int32_t(kRate / 5)) {
        state.SkipWithError("the impulses were not found");
        return;
    }
    SImpulseStatistics::SIMP imp = found.front();
    const double a = 6.0 / (1 << 24);
    for (auto _ : state) {
        proc.CalcOneThirdOct(&imp, 0, a, KvlWaveStats::kLevelFloor, true);
        benchmark::DoNotOptimize(imp.bandLevels.data());
    }
    if (imp.bandLevels.empty())
        state.SkipWithError("the impulse has no band levels");
    state.counters["impulses_in_block"] = double(found.size());
}

void impulseFft(benchmark::State &state)
{
    const uint32_t n = kRate / 5;
    const std::vector<float> x = secondFloats(6.0 / (1 << 24));
    KvlComplexFft fft;
    fft.resize(n, n);
    const uint32_t start = uint32_t(0.1 * kRate);
    for (uint32_t i = 0; i < n; ++i)
        fft.in()[i] = {x[start + i], 0.0f};
    for (auto _ : state) {
        fft.execute();
        benchmark::DoNotOptimize(fft.out());
        benchmark::ClobberMemory();
    }
}

// ---- (2b) the impulse analysis of a block ----

// One weighted impulse block (1.2 s: a second and the longest impulse time of look-ahead) through
// `impulses`: the weighting, the mean and envelope taken on the way, the reduction, the detection and the
// third-octave levels of the impulses it finds.
void impulseBlock(benchmark::State &state)
{
    KvlWaveStreamProcessor proc(kId);
    configure(proc, FFT_PROC_STATISTICS);
    std::size_t found = 0;
    QObject::connect(&proc, &KvlWaveStreamProcessor::impStatsReady,
                     [&](std::shared_ptr<SImpulseStatistics> s, HylDeviceId) { found = s->impulses.size(); });
    // Two seconds complete the first block; the gather buffer then holds a block of the signal.
    feed(proc, second());
    feed(proc, kvlBenchPayloads(secondCounts(), kRate));
    const auto payload = second().back();
    if (!proc.isSEWeighting() || found < 2) {
        state.SkipWithError("the weighting is off or the impulses were not found");
        return;
    }
    for (auto _ : state)
        proc.impulses(1, proc.impLen(), payload, kId, false);
    if (found < 2)
        state.SkipWithError("the impulses were not found in the measured block");
    state.counters["impulses_in_block"] = double(found);
    state.SetItemsProcessed(int64_t(state.iterations()) * proc.impLen());
}

// The weighting alone over the same block (the filter has its history: no pre-roll).
void impulseBlockBiquads(benchmark::State &state)
{
    KvlWaveStreamProcessor proc(kId);
    configure(proc, FFT_PROC_STATISTICS);
    std::vector<float> samples = secondFloats(1.0);
    samples.resize(proc.impLen(), 0.5f);
    std::vector<float> out(samples.size());
    for (auto _ : state) {
        kvlBenchTwoSections(proc.seFilter(), samples.data(), out.data(), samples.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * proc.impLen());
}

// ---- (2c) the envelope and its reduction ----

// A weighted 1.2-s block as the impulse analysis makes it: the group tops and the mean taken while the
// weighting writes it.
struct ScannedBlock
{
    std::vector<float> work;
    std::vector<float> tops;
    double mean = 0;
    double scale = 6.0 / (1 << 24);
};

const ScannedBlock &scannedBlock()
{
    static const ScannedBlock block = [] {
        ScannedBlock b;
        std::vector<float> source = secondFloats(1.0);
        const std::size_t n = kRate + kRate / 5;
        source.insert(source.end(), source.begin(), source.begin() + std::ptrdiff_t(n - kRate));
        b.work.resize(n);
        b.tops.resize(n / KvlImpulse::envelopeGroup(kRate));
        KvlIirFilter filter;
        filter.setup(KvlIirFilter::Kind::Butterworth, KvlIirFilter::Band::HighPass, 20.0 / (double(n) * 0.4));
        KvlImpulse::BlockScan scan(b.scale, KvlImpulse::envelopeGroup(kRate), b.tops.data());
        KvlWaveStats::weight(filter, source, b.work, [&scan](float y) { scan.take(y); });
        b.mean = scan.sum / double(n);
        return b;
    }();
    return block;
}

void envelopeReduction(benchmark::State &state)
{
    const ScannedBlock &b = scannedBlock();
    const KvlImpulse::Layout layout(b.work.size(), kRate);
    std::vector<double> values;
    KvlImpulse::Envelope reduced;
    std::vector<float> work;
    float mu = 0;
    for (auto _ : state) {
        KvlImpulse::envelopeValues(b.work, b.tops, b.scale, b.mean, kRate, values);
        KvlImpulse::reduceValues(values, layout, kRate, reduced);
        mu = KvlImpulse::median(reduced, work);
        benchmark::DoNotOptimize(mu);
    }
    KvlImpulse::Envelope full, expected;
    KvlImpulse::envelopeFromTops(b.work, b.tops, b.scale, b.mean, kRate, full);
    if (!KvlImpulse::reduceInto(full, kRate, expected) || reduced.size() != expected.size()
        || !std::equal(reduced.begin(), reduced.end(), expected.begin(),
                       [](const KvlImpulse::Entry &x, const KvlImpulse::Entry &y) {
                           return x.position == y.position && x.value == y.value;
                       })
        || mu != KvlImpulse::median(expected)) {
        state.SkipWithError("the reduction is not the whole envelope's");
        return;
    }
    state.counters["reduced_entries"] = double(reduced.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(b.work.size()));
}

void envelopeOnePass(benchmark::State &state)
{
    const ScannedBlock &b = scannedBlock();
    for (auto _ : state) {
        double top = 0;
        for (const float t : b.tops)
            top = std::max(top, std::abs(double(t) * b.scale - b.mean));
        benchmark::DoNotOptimize(top);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(b.work.size()));
}

// ---- (3) clicks ----

void clickSecond(benchmark::State &state)
{
    KvlWaveStreamProcessor proc(kId);
    configure(proc, FFT_PROC_CLICKS);
    feed(proc, secondLessOne());
    std::size_t clicks = 0;
    QObject::connect(&proc, &KvlWaveStreamProcessor::clickStatsReady,
                     [&](std::shared_ptr<SClickStatistics> s, HylDeviceId) { clicks = s->clicks.size(); });
    if (proc.clickFill() != kRate - 1) {
        state.SkipWithError("the click block was not filled");
        return;
    }
    for (auto _ : state)
        proc.extractClickWave(1, second().back(), kId);
    if (clicks != std::size_t(kClicks))
        state.SkipWithError("the clicks were not all found");
    state.counters["clicks_per_second"] = double(clicks);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}

void clickFfts(benchmark::State &state)
{
    using namespace KvlClicks;
    const std::vector<float> x = secondFloats(1.0 / (1 << 23));
    Fft in(kWindow), out(kWindow), back(kWindow);
    fftplan forward
        = fft_create_plan(kWindow, reinterpret_cast<liquid_float_complex *>(in.data()),
                          reinterpret_cast<liquid_float_complex *>(out.data()), LIQUID_FFT_FORWARD, 0);
    fftplan inverse
        = fft_create_plan(kWindow, reinterpret_cast<liquid_float_complex *>(out.data()),
                          reinterpret_cast<liquid_float_complex *>(back.data()), LIQUID_FFT_BACKWARD, 0);
    for (auto _ : state) {
        // One forward and two inverse transforms per window, as the detector's envelope takes them.
        for (std::size_t i = 1; i < kSubBlocks; ++i) {
            const float *window = x.data() + kSubBlock * (i - 1);
            for (std::size_t k = 0; k < kWindow; ++k)
                in[k] = {window[k], 0.0f};
            fft_execute(forward);
            fft_execute(inverse);
            fft_execute(inverse);
            benchmark::DoNotOptimize(back.data());
        }
        benchmark::ClobberMemory();
    }
    fft_destroy_plan(forward);
    fft_destroy_plan(inverse);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}

// ---- (4) local spectra ----

// FFTs a second takes once the ring carries half a frame over: one per half frame (at 512000 S/s they
// make 8 spectra of 125 FFTs each).
constexpr uint32_t kLocalFfts = kRate / (kLocalN / 2);

void localSpectra(benchmark::State &state)
{
    auto proc = kvlBenchLocalProcessor(kRate, kLocalN);
    uint64_t spectra = 0;
    QObject::connect(proc.get(), &KvlLocalSpectrumProcessor::streamDataReady,
                     [&](std::shared_ptr<HylStreamDataPayload>, HylDeviceId) { ++spectra; });
    const HylDeviceId id = proc->devId();
    for (const auto &p : second()) // the ring's carried-over half frame, as in a running stream
        proc->handleStreamData(p, id);
    spectra = 0;
    kvlBenchFeedSecond(state, *proc, id, kRate, second());
    const double perSecond = double(spectra) / double(state.iterations());
    state.counters["spectra_per_second"] = perSecond;
    if (perSecond < 1)
        state.SkipWithError("the local spectrum processor made no spectra");
}

void localFfts(benchmark::State &state)
{
    const std::vector<float> x = secondFloats(1.0);
    KvlComplexFft fft;
    fft.resize(kLocalN, kLocalN);
    std::complex<float> *in = fft.in();
    for (auto _ : state) {
        for (uint32_t k = 0; k < kLocalFfts; ++k) {
            const uint32_t start = std::min(k * (kLocalN / 2), kRate - kLocalN);
            for (uint32_t j = 0; j < kLocalN; ++j)
                in[j] = {x[start + j], 0.0f};
            fft.execute();
            benchmark::DoNotOptimize(fft.out());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}

// ---- (5) audio filter ----

constexpr double kAudioToneHz = 40000;
constexpr double kAudioAmplitude = 2e6;

const QByteArray &audioTone()
{
    static const QByteArray bytes = kvlBenchAudioSecond(kAudioToneHz, kAudioAmplitude);
    return bytes;
}

// The second as it reaches the audio: copies of it beyond the cache, one set for the filter and its limit.
KvlBenchCopies &audioSeconds()
{
    static KvlBenchCopies copies(std::vector<uint8_t>(audioTone().cbegin(), audioTone().cend()));
    return copies;
}

QByteArray nextAudioSecond()
{
    KvlBenchCopies &copies = audioSeconds();
    return QByteArray::fromRawData(reinterpret_cast<const char *>(copies.next()), qsizetype(copies.size()));
}

// One second through the audio output's path.
void audioSecond(CIRFilter &filter, const QByteArray &second, QByteArray &out)
{
    QByteArray bytes = second; // shared: resamplF's clearing only lets go of it
    unsigned int n = 0;
    auto floats = filter.resamplF(&bytes, n, float(kKvlBenchAudioOutRate), 3);
    filter.filterProcF(floats.get(), &out, &CIRFilter::IIRFilter, n);
}

void audioFilter(benchmark::State &state)
{
    CIRFilter filter;
    kvlBenchSetUpAudio(filter);
    QByteArray out;
    audioSeconds(); // made before the timing: filling the copies is no part of either side's work
    for (auto _ : state)
        audioSecond(filter, nextAudioSecond(), out);
    if (const std::string wrong = kvlBenchAudioCheck(out, kAudioToneHz, kAudioAmplitude); !wrong.empty())
        state.SkipWithError(wrong.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}

void audioLimit(benchmark::State &state)
{
    KvlBenchCopies &seconds = audioSeconds();
    std::vector<char> copy(seconds.size());
    KvlIirFilter design;
    design.setup(KvlIirFilter::Kind::Butterworth, KvlIirFilter::Band::HighPass,
                 SIRFilterPar().normCutOffFreq);
    std::vector<float> samples(kKvlBenchAudioOutRate), out(kKvlBenchAudioOutRate);
    const std::vector<float> x = secondFloats(1.0 / 256);
    for (uint32_t i = 0; i < kKvlBenchAudioOutRate; ++i)
        samples[i] = x[std::size_t(double(i) * kRate / kKvlBenchAudioOutRate)];
    for (auto _ : state) {
        std::memcpy(copy.data(), seconds.next(), copy.size());
        kvlBenchTwoSections(design, samples.data(), out.data(), samples.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}

// ---- the chain of one device ----

void chainSecond(benchmark::State &state, uint8_t mode)
{
    KvlWaveStreamProcessor wave(kId);
    configure(wave, FFTMode(mode));
    uint64_t records = 0;
    const auto count = [&records](auto, HylDeviceId) {
        ++records;
    };
    QObject::connect(&wave, &KvlWaveStreamProcessor::impStatsReady, count);
    QObject::connect(&wave, &KvlWaveStreamProcessor::clickStatsReady, count);
    QObject::connect(&wave, &KvlWaveStreamProcessor::waveStatsReady, count);
    auto local = kvlBenchLocalProcessor(kRate, kLocalN);
    const HylDeviceId localId = local->devId();
    CIRFilter audio;
    kvlBenchSetUpAudio(audio);
    QByteArray out;
    double cpu = 0;
    for (auto _ : state) {
        const double start = kvlProcessCpuSeconds();
        for (const auto &p : second()) {
            wave.handleStreamData(p, kId);
            local->handleStreamData(p, localId);
        }
        audioSecond(audio, secondBytes(), out);
        cpu += kvlProcessCpuSeconds() - start;
    }
    if (records == 0)
        state.SkipWithError("the wave stream processor made no records");
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
    state.counters["core_percent"] = 100.0 * cpu / double(state.iterations());
}

void timedOnCpu(const KvlBenchPair &pair)
{
    for (benchmark::internal::Benchmark *b : {pair.measured, pair.limit})
        b->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
}

void registerAnalysis()
{
    timedOnCpu(kvlBenchPair("Analysis/SEL-weighted-1s", selCalculate, "two sections over the block",
                            selBiquads, 2.0));
    timedOnCpu(kvlBenchPair("Analysis/impulse-third-octaves", impulseOctaves, "one 102400-point FFT",
                            impulseFft, 1.5));
    timedOnCpu(kvlBenchPair("Analysis/impulse-block-1.2s", impulseBlock, "two sections over the block",
                            impulseBlockBiquads, 3.0));
    timedOnCpu(kvlBenchPair("Analysis/impulse-envelope-reduction-1.2s", envelopeReduction,
                            "one pass over the envelope's values", envelopeOnePass, 4.0));
    timedOnCpu(kvlBenchPair("Analysis/clicks-1s", clickSecond, "2997 1024-point FFTs", clickFfts, 2.0));
    timedOnCpu(
        kvlBenchPair("Analysis/local-spectra-1s", localSpectra, "1000 1024-point FFTs", localFfts, 2.0));
    timedOnCpu(
        kvlBenchPair("Analysis/audio-filter-1s", audioFilter, "memcpy + two sections", audioLimit, 3.0));
    for (const uint8_t mode : {2, 9}) {
        benchmark::RegisterBenchmark(("AnalysisChain512kSps24bit/mode" + std::to_string(mode)).c_str(),
                                     [mode](benchmark::State &s) { chainSecond(s, mode); })
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond);
    }
    kvlBenchBudget("AnalysisChain512kSps24bit/mode2", "core_percent", 5.0, "% of one core");
    kvlBenchBudget("AnalysisChain512kSps24bit/mode9", "core_percent", 5.0, "% of one core");
}

} // namespace

KVL_BENCH_REGISTER(registerAnalysis);
