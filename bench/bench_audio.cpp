// The audio output's signal path for one second of a 512000 S/s, 24-bit stream on a device that plays at most
// 192000 S/s: bytes to floats, Catmull-Rom resampling to 192000, the Butterworth high-pass of the audio
// filter and packing into 16-bit samples with the gain. Its CPU time per second of sound, as "core_percent",
// against a budget of 1 % of one core (10 ms per second). The output is checked first: a 40 kHz tone kept
// at its filtered level, a 500 Hz one taken away (BenchAudio.h).
// kvl-bench: links KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Multimedia
#include <cmath>

#include "bench/BenchAudio.h"
#include "bench/BenchPairs.h"

namespace {

constexpr double kToneHz = 40000;
constexpr double kAmplitude = 2e6;

void audioSecond(benchmark::State &state)
{
    const QByteArray second = kvlBenchAudioSecond(kToneHz, kAmplitude);
    CIRFilter filter;
    kvlBenchSetUpAudio(filter);
    QByteArray out;
    double cpu = 0;
    for (auto _ : state) {
        QByteArray bytes = second;
        const double start = kvlProcessCpuSeconds();
        unsigned int n = 0;
        auto floats = filter.resamplF(&bytes, n, float(kKvlBenchAudioOutRate), 3);
        filter.filterProcF(floats.get(), &out, &CIRFilter::IIRFilter, n);
        benchmark::DoNotOptimize(out.data());
        cpu += kvlProcessCpuSeconds() - start;
    }
    if (const std::string wrong = kvlBenchAudioCheck(out, kToneHz, kAmplitude); !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKvlBenchAudioInRate);
    state.counters["core_percent"] = 100.0 * cpu / double(state.iterations());
}

void registerAudio()
{
    benchmark::RegisterBenchmark("Audio512kSpsTo192k/iir-int16", audioSecond)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
    kvlBenchBudget("Audio512kSpsTo192k", "core_percent", 1.0, "% of one core");
}

} // namespace

KVL_BENCH_REGISTER(registerAudio);
