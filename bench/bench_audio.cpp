// The audio output's signal path for one second of a 512000 S/s, 24-bit stream on a device that plays at most
// 192000 S/s: bytes to floats, Catmull-Rom resampling to 192000, the Butterworth high-pass of the audio
// filter and packing into 16-bit samples with the gain. Its CPU time per second of sound, as "core_percent",
// against a budget of 1 % of one core (10 ms per second).
// kvl-bench: links KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Multimedia
#include <cmath>

#include "acoustics/CIRFilter.h"
#include "bench/BenchPairs.h"

namespace {

constexpr int kRate = 512000;
constexpr int kDeviceRate = 192000;

void audioSecond(benchmark::State &state)
{
    QByteArray second;
    second.reserve(kRate * 3);
    for (int i = 0; i < kRate; ++i) {
        const int v = int(2e6 * std::sin(0.01 * i));
        second.append(char(v)).append(char(v >> 8)).append(char(v >> 16));
    }
    CIRFilter filter;
    SIRFilterPar par;
    par.irType = 1;
    filter.setIRFilterPar(par);
    filter.setSampleSizeBytes(3);
    filter.setSampleRate(kRate);
    filter.setScale(1);
    QByteArray out;
    double cpu = 0;
    for (auto _ : state) {
        QByteArray bytes = second;
        const double start = kvlProcessCpuSeconds();
        unsigned int n = 0;
        auto floats = filter.resamplF(&bytes, n, float(kDeviceRate), 3);
        filter.filterProcF(floats.get(), &out, &CIRFilter::IIRFilter, n);
        benchmark::DoNotOptimize(out.data());
        cpu += kvlProcessCpuSeconds() - start;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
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
