// Wave statistics at 512000 S/s. (1) One second's interval: the mirrored pre-roll, the Butterworth weighting
// and the one-pass energy, against the limit of the two second-order sections alone run over the same
// 1.15 s of samples in double. (2) The wave stream processor in FFT mode 2 with the weighting on, fed one
// second of 24-bit payloads of 21840 samples (unpacking, block assembly, statistics, and the impulse path,
// which runs in every mode: envelope, detection, trace): its CPU time per second of data, as "core_percent",
// against a budget of 5 % of one core per device (a second analysed in well under 100 ms); (3) the same in
// FFT mode 9, the click detector's 999 windows of three 1024-point FFTs per second added, against 10 %.
// Checked: the interval's variance against the same sections run by a bare loop over the mirrored pre-roll
// and the block (within 1e-6), and one statistics record (mode 2) or click record (mode 9) per second fed.
// kvl-bench: links KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Core
// kvl-bench: support WavePayloads
#include <cmath>
#include <string>
#include <vector>

#include "acoustics/KvlIirFilter.h"
#include "acoustics/KvlWaveStatistics.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "bench/BenchBiquads.h"
#include "bench/BenchPairs.h"
#include "bench/BenchWaveSecond.h"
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

void processorSecond(benchmark::State &state, FFTMode mode)
{
    const HylDeviceId id(HYL_DEV_HYDREL_HF, 1234);
    KvlWaveStreamProcessor proc(id);
    SSELSettings se; // 1-s intervals, 120-s window, weighting on
    proc.setSEParams(mode, WAVE_DISP_SPECTROGRAM, se, 0);
    WavePayloads::Header header;
    header.rate = kRate;
    proc.handleStreamEventHdr(WavePayloads::header(header), id);
    int64_t records = 0;
    const auto count = [&records](auto, HylDeviceId) {
        ++records;
    };
    if (mode == FFT_PROC_CLICKS)
        QObject::connect(&proc, &KvlWaveStreamProcessor::clickStatsReady, count);
    else
        QObject::connect(&proc, &KvlWaveStreamProcessor::waveStatsReady, count);
    kvlBenchFeedSecond(state, proc, id, kRate);
    if (records != int64_t(state.iterations()))
        state.SkipWithError((std::to_string(records) + (mode == FFT_PROC_CLICKS ? " click" : " statistics")
                             + " records for " + std::to_string(state.iterations()) + " seconds")
                                .c_str());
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
}

} // namespace

KVL_BENCH_REGISTER(registerWaveStats);
