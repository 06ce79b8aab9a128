// Wave statistics at 512000 S/s. (1) One second's interval: the mirrored pre-roll, the Butterworth weighting
// and the one-pass energy, against the limit of the two second-order sections alone run over the same
// 1.15 s of samples in double. (2) The wave stream processor in FFT mode 2 with the weighting on, fed one
// second of 24-bit payloads of 21840 samples (unpacking, block assembly, statistics, and the impulse path,
// which runs in every mode: envelope, detection, trace): its CPU time per second of data, as "core_percent",
// against a budget of 5 % of one core per device (a second analysed in well under 100 ms); (3) the same in
// FFT mode 9, the click detector's 999 windows of three 1024-point FFTs per second added, against 10 %.
// Checked: the interval's variance against the same sections run by a bare loop over the mirrored pre-roll
// and the block (within 1e-6), and one statistics record (mode 2) or click record (mode 9) per second fed.
// Then a fresh processor is fed two seconds: in mode 2 its two records' values (deviations, levels relative
// to the peak, the cumulative exposure, counts, rate, time) against those of the same samples weighted by
// a bare loop of the sections over the first second's mirrored pre-roll (which only starts the filter) and
// the two seconds, the state carried on;
// in mode 9 its two click records: no click in a sine without clicks, the seconds' times. (4) The program's
// default, a spectrum display (mode 0), where the processor gathers the impulses alone: its CPU time per
// second, checked by an impulse record per second fed after the first, and by the records of three seconds
// fed to a fresh processor, value for value those of a processor that reads the samples for its statistics
// too.
// kvl-bench: links KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Core
// kvl-bench: support WavePayloads
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "acoustics/KvlIirFilter.h"
#include "acoustics/KvlWaveStatistics.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "bench/BenchBiquads.h"
#include "bench/BenchPairs.h"
#include "bench/BenchWaveSecond.h"
#include "hyiface/device/FftParams.h"
#include "support/WavePayloads.h"

namespace {

constexpr uint32_t kRate = 512000;
constexpr double kCutOff = 20.0 / (kRate * 0.4);

std::vector<float> signal(std::size_t n)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = float(2e5 + 1e4 * std::sin(0.01 * double(i)) + double(i % 97));
    return v;
}

// Empty when one fresh pass of the weighting and energy gives the variance a bare loop gives.
std::string checkInterval(const std::vector<float> &source)
{
    KvlIirFilter filter;
    filter.setup(KvlIirFilter::Kind::Butterworth, KvlIirFilter::Band::HighPass, kCutOff);
    std::vector<float> block = source;
    KvlWaveStats::weight(filter, block, block);
    KvlWaveStats::Moments m;
    const double variance = KvlWaveStats::energy(block, m);

    const uint32_t p = KvlWaveStats::preRollLength(kRate);
    std::vector<float> in(source.rend() - p - 1, source.rend() - 1); // samples p … 1, mirrored
    in.insert(in.end(), source.begin(), source.end());
    std::vector<float> out(in.size());
    KvlIirFilter design;
    design.setup(KvlIirFilter::Kind::Butterworth, KvlIirFilter::Band::HighPass, kCutOff);
    kvlBenchTwoSections(design, in.data(), out.data(), in.size());
    double sum = 0, sumSquares = 0;
    for (std::size_t i = p; i < out.size(); ++i) {
        sum += out[i];
        sumSquares += double(out[i]) * out[i];
    }
    const double n = kRate;
    const double expected = (sumSquares - sum * sum / n) / (n - 1);
    if (!(std::fabs(variance - expected) <= 1e-6 * expected))
        return "the interval's variance " + std::to_string(variance) + " is not the bare loop's "
               + std::to_string(expected);
    return {};
}

void intervalStatistics(benchmark::State &state)
{
    const std::vector<float> source = signal(kRate);
    std::vector<float> block(kRate);
    KvlIirFilter filter;
    filter.setup(KvlIirFilter::Kind::Butterworth, KvlIirFilter::Band::HighPass, kCutOff);
    for (auto _ : state) {
        state.PauseTiming();
        block = source;
        state.ResumeTiming();
        KvlWaveStats::weight(filter, block, block);
        KvlWaveStats::Moments m;
        benchmark::DoNotOptimize(KvlWaveStats::energy(block, m));
        benchmark::ClobberMemory();
    }
    if (const std::string wrong = checkInterval(source); !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}

void biquadsAlone(benchmark::State &state)
{
    const std::vector<float> source = signal(KvlWaveStats::weightingBufferLength(kRate));
    std::vector<float> out(source.size());
    KvlIirFilter design;
    design.setup(KvlIirFilter::Kind::Butterworth, KvlIirFilter::Band::HighPass, kCutOff);
    for (auto _ : state) {
        kvlBenchTwoSections(design, source.data(), out.data(), source.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}

const HylDeviceId kId(HYL_DEV_HYDREL_HF, 1234);

void setUp(KvlWaveStreamProcessor &proc, FFTMode mode)
{
    SSELSettings se; // 1-s intervals, 120-s window, weighting on
    proc.setSEParams(mode, WAVE_DISP_SPECTROGRAM, se, 0);
    WavePayloads::Header header;
    header.rate = kRate;
    proc.handleStreamEventHdr(WavePayloads::header(header), kId);
}

std::string near(const char *what, double got, double expected, double tolerance)
{
    if (std::fabs(got - expected) <= tolerance)
        return {};
    return std::string(what) + " " + std::to_string(got) + ", expected " + std::to_string(expected);
}

// Empty when the statistics records of two seconds fed to a fresh processor are those of a bare reference.
std::string checkStatistics(const KvlBenchSecond &second)
{
    KvlWaveStreamProcessor proc(kId);
    setUp(proc, FFT_PROC_STATISTICS);
    std::vector<SWavStatistics> made;
    QObject::connect(&proc, &KvlWaveStreamProcessor::waveStatsReady,
                     [&made](const std::shared_ptr<SWavStatistics> &s, HylDeviceId) { made.push_back(*s); });
    for (int s = 0; s < 2; ++s)
        for (const auto &payload : second)
            proc.handleStreamData(payload, kId);
    if (made.size() != 2)
        return std::to_string(made.size()) + " statistics records for 2 seconds";

    // The same counts, the first second's samples p … 1 mirrored ahead of it to start the filter, then both
    // seconds, one run of the sections throughout: the second interval follows on from the first.
    std::vector<int32_t> counts(kRate);
    for (uint32_t i = 0; i < kRate; ++i)
        counts[i] = int32_t(1e5 * std::sin(0.003 * double(i))); // as kvlBenchWaveSecond
    const uint32_t p = KvlWaveStats::preRollLength(kRate);
    std::vector<float> in;
    for (uint32_t i = p; i >= 1; --i)
        in.push_back(float(counts[i]));
    for (int s = 0; s < 2; ++s)
        in.insert(in.end(), counts.begin(), counts.end());
    SSELSettings se;
    KvlIirFilter design;
    design.setup(KvlIirFilter::Kind::Butterworth, KvlIirFilter::Band::HighPass,
                 double(se.IRFilterPar().cutOffFreq())
                     / (double(kRate) * FFT_Params_WAV.snapshot().bandwidthToRate));
    std::vector<float> out(in.size());
    kvlBenchTwoSections(design, in.data(), out.data(), in.size());

    double exposures = 0;
    for (int s = 0; s < 2; ++s) {
        const SWavStatistics &r = made[std::size_t(s)];
        const float *w = out.data() + p + std::size_t(s) * kRate;
        double lo = w[0], hi = w[0], sum = 0, sumSquares = 0;
        for (uint32_t i = 0; i < kRate; ++i) {
            lo = std::min(lo, double(w[i]));
            hi = std::max(hi, double(w[i]));
            sum += w[i];
            sumSquares += double(w[i]) * w[i];
        }
        const double mean = sum / kRate;
        const double variance = (sumSquares - sum * sum / kRate) / (kRate - 1);
        exposures += variance; // a 1-s interval's exposure is its variance
        const double peak = std::max(hi - mean, mean - lo);
        // The record's dB share one offset (the full scale and sensitivity): taken from its peak.
        const double o = double(r.peakDb) - 20 * std::log10(peak);
        const std::string which = "second " + std::to_string(s) + ": ";
        for (const std::string &wrong :
             {near("maxDev", r.maxDev, hi - mean, 1e-4 * peak),
              near("minDev", r.minDev, lo - mean, 1e-4 * peak),
              near("splRmsDb", r.splRmsDb, 10 * std::log10(variance) + o, 1e-3),
              near("pkPkDb", r.pkPkDb, 20 * std::log10(hi - lo) + o, 1e-3),
              near("selCumDb", r.selCumDb, 10 * std::log10(exposures) + o, 1e-3),
              near("numSamples", r.numSamples, kRate, 0), near("sampleRate", r.sampleRate, kRate, 0),
              near("timeStamp", double(r.timeStamp), double(second.front()->eventKey()->timeStamp()), 0)})
            if (!wrong.empty())
                return which + wrong;
    }
    return {};
}

// Empty when the click records of two seconds of a sine fed to a fresh processor hold no click.
std::string checkClicks(const KvlBenchSecond &second)
{
    KvlWaveStreamProcessor proc(kId);
    setUp(proc, FFT_PROC_CLICKS);
    std::vector<SClickStatistics> made;
    QObject::connect(
        &proc, &KvlWaveStreamProcessor::clickStatsReady,
        [&made](const std::shared_ptr<SClickStatistics> &s, HylDeviceId) { made.push_back(*s); });
    for (int s = 0; s < 2; ++s)
        for (const auto &payload : second)
            proc.handleStreamData(payload, kId);
    if (made.size() != 2)
        return std::to_string(made.size()) + " click records for 2 seconds";
    for (const SClickStatistics &r : made)
        if (!r.clicks.empty() || r.clickCount != 0)
            return std::to_string(r.clicks.size()) + " clicks found in a sine without clicks";
    return {};
}

void processorSecond(benchmark::State &state, FFTMode mode)
{
    const HylDeviceId id = kId;
    KvlWaveStreamProcessor proc(id);
    setUp(proc, mode);
    int64_t records = 0;
    const auto count = [&records](auto, HylDeviceId) {
        ++records;
    };
    if (mode == FFT_PROC_CLICKS)
        QObject::connect(&proc, &KvlWaveStreamProcessor::clickStatsReady, count);
    else
        QObject::connect(&proc, &KvlWaveStreamProcessor::waveStatsReady, count);
    const KvlBenchSecond second = kvlBenchWaveSecond(kRate);
    kvlBenchFeedSecond(state, proc, id, kRate, second);
    if (records != int64_t(state.iterations())) {
        state.SkipWithError((std::to_string(records) + (mode == FFT_PROC_CLICKS ? " click" : " statistics")
                             + " records for " + std::to_string(state.iterations()) + " seconds")
                                .c_str());
        return;
    }
    const std::string wrong = mode == FFT_PROC_CLICKS ? checkClicks(second) : checkStatistics(second);
    if (!wrong.empty())
        state.SkipWithError(wrong.c_str());
}

// Empty when a processor that reads the samples for the impulses alone (the default spectrum display) makes
// the impulse records of one that reads them for its statistics too, value for value, over three seconds.
std::string checkImpulses(const KvlBenchSecond &second)
{
    std::vector<SImpulseStatistics> made[2];
    const FFTMode modes[2] = {FFT_DISP_SPECTRUM, FFT_PROC_STATISTICS};
    for (int m = 0; m < 2; ++m) {
        KvlWaveStreamProcessor proc(kId);
        setUp(proc, modes[m]);
        QObject::connect(
            &proc, &KvlWaveStreamProcessor::impStatsReady,
            [&made, m](std::shared_ptr<SImpulseStatistics> r, HylDeviceId) { made[m].push_back(*r); });
        for (int s = 0; s < 3; ++s)
            for (const auto &payload : second)
                proc.handleStreamData(payload, kId);
    }
    if (made[0].size() != 2 || made[1].size() != 2)
        return std::to_string(made[0].size()) + " and " + std::to_string(made[1].size())
               + " impulse records for three seconds, 2 expected";
    for (std::size_t r = 0; r < made[0].size(); ++r) {
        const SImpulseStatistics &a = made[0][r], &b = made[1][r];
        if (!std::equal(a.levelTrace.get(), a.levelTrace.get() + SImpulseStatistics::kTracePoints,
                        b.levelTrace.get())
            || a.ambient != b.ambient || a.maxLevelDb != b.maxLevelDb
            || a.impulses.size() != b.impulses.size())
            return "impulse record " + std::to_string(r)
                   + " differs from that of a processor that reads the samples for its statistics too";
    }
    return {};
}

void impulsesSecond(benchmark::State &state)
{
    KvlWaveStreamProcessor proc(kId);
    setUp(proc, FFT_DISP_SPECTRUM);
    int64_t records = 0;
    QObject::connect(&proc, &KvlWaveStreamProcessor::impStatsReady,
                     [&records](std::shared_ptr<SImpulseStatistics>, HylDeviceId) { ++records; });
    const KvlBenchSecond second = kvlBenchWaveSecond(kRate);
    kvlBenchFeedSecond(state, proc, kId, kRate, second);
    // Blocks of 1.2 s, one a second: a record for every second fed but the first.
    if (records != int64_t(state.iterations()) - 1) {
        state.SkipWithError((std::to_string(records) + " impulse records for "
                             + std::to_string(state.iterations()) + " seconds")
                                .c_str());
        return;
    }
    const std::string wrong = checkImpulses(second);
    if (!wrong.empty())
        state.SkipWithError(wrong.c_str());
}

void registerWaveStats()
{
    kvlBenchPair("WaveStatistics/1s-512kSps-weighted", intervalStatistics,
                 "two biquads in double over 1.15 s", biquadsAlone, 1.5);
    benchmark::RegisterBenchmark("WaveProcessor512kSps24bit/mode2-weighted",
                                 [](benchmark::State &s) { processorSecond(s, FFT_PROC_STATISTICS); })
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
    kvlBenchBudget("WaveProcessor512kSps24bit/mode2", "core_percent", 5.0, "% of one core");
    benchmark::RegisterBenchmark("WaveProcessor512kSps24bit/mode9-clicks",
                                 [](benchmark::State &s) { processorSecond(s, FFT_PROC_CLICKS); })
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
    kvlBenchBudget("WaveProcessor512kSps24bit/mode9", "core_percent", 10.0, "% of one core");
    benchmark::RegisterBenchmark("WaveProcessor512kSps24bit/mode0-impulses", impulsesSecond)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace

KVL_BENCH_REGISTER(registerWaveStats);
