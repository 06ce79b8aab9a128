// Local spectra at 512000 S/s with 1024-point FFTs at half overlap (999 FFTs per second). (1) The local
// spectrum processor fed one second of 24-bit payloads of 21840 samples: byte ring, unpacking, DC removal,
// windowing, FFTs, accumulation, dB spectra and their payloads, against the limit of the same 999 windowed
// single-precision FFTs alone; (2) its CPU time per second of data, as "core_percent", against a budget of
// 5 % of one core per device.
// kvl-bench: links KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Core
// kvl-bench: support WavePayloads
#include <liquid/liquid.h>

#include <cmath>
#include <complex>
#include <vector>

#include "bench/BenchLocalSpectrum.h"
#include "bench/BenchPairs.h"
#include "bench/BenchWaveSecond.h"
#include "support/WavePayloads.h"

namespace {

constexpr uint32_t kRate = 512000;
constexpr uint32_t kN = 1024;

void processorSecond(benchmark::State &state)
{
    auto proc = kvlBenchLocalProcessor(kRate, kN);
    const HylDeviceId id = proc->devId();
    kvlBenchFeedSecond(state, *proc, id, kRate);
}

void fftsAlone(benchmark::State &state)
{
    std::vector<float> samples(kRate);
    for (uint32_t i = 0; i < kRate; ++i)
        samples[i] = float(1e5 * std::sin(0.003 * double(i)));
    std::vector<float> window(kN);
    for (uint32_t i = 0; i < kN; ++i)
        window[i] = float(0.5 * (1 - std::cos(2 * M_PI * i / (kN - 1))));
    std::vector<std::complex<float>> in(kN), out(kN);
    fftplan plan
        = fft_create_plan(kN, reinterpret_cast<liquid_float_complex *>(in.data()),
                          reinterpret_cast<liquid_float_complex *>(out.data()), LIQUID_FFT_FORWARD, 0);
    for (auto _ : state) {
        for (uint32_t start = 0; start + kN <= kRate; start += kN / 2) {
            for (uint32_t k = 0; k < kN; ++k)
                in[k] = {samples[start + k] * window[k], 0.0f};
            fft_execute(plan);
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    fft_destroy_plan(plan);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}

void registerLocalSpectrum()
{
    auto pair = kvlBenchPair("LocalSpectrum512kSps24bit/1s", processorSecond, "999 windowed 1024-point FFTs",
                             fftsAlone, 3.0);
    pair.measured->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
    pair.limit->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
    kvlBenchBudget("LocalSpectrum512kSps24bit/1s", "core_percent", 5.0, "% of one core");
}

} // namespace

KVL_BENCH_REGISTER(registerLocalSpectrum);
