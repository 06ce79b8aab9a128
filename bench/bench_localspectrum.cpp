// Local spectra at 512000 S/s, 24 bits, one second of a 1 kHz tone in noise in payloads of 21840 samples:
// (1) the local spectrum processor (byte ring, unpacking, DC removal, windowing, FFTs, accumulation, dB
// spectra and their payloads) against numpy's real-FFT chain on the same samples (KvlNumpyPeer: unpacking,
// DC removal, window, rfft, powers, means, dB), with FFTs of 1024 and 16384 points at half overlap, goal
// <= 1.2x. Each side times its own CPU (the processor its thread's, numpy its process's), so neither the
// pipe nor Python's start counts. The processor's spectra are checked against numpy's first, every bin
// from 1.5 kHz to below the Nyquist within 0.05 dB (the low ones differ by the DC removal: the processor
// takes the mean of whole cuts, numpy of each frame); (2) its CPU time per second of data as
// "core_percent", budget 5 % of one core.
// kvl-bench: links KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Core
// kvl-bench: support WavePayloads
#include <cmath>
#include <random>
#include <vector>

#include "bench/BenchLocalSpectrum.h"
#include "bench/BenchNumpy.h"
#include "bench/BenchPairs.h"
#include "bench/BenchWaveSecond.h"

namespace {

constexpr uint32_t kRate = 512000;
constexpr double kToleranceDb = 0.05;
// Below this the DC removals differ (the processor takes the mean of whole cuts, numpy of each frame), and
// at 16384 points with it the lowest bins.
constexpr double kCheckedFromHz = 1500;

const std::vector<int32_t> &counts()
{
    static const std::vector<int32_t> c = [] {
        std::vector<int32_t> v(kRate);
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, 300.0);
        for (uint32_t i = 0; i < kRate; ++i)
            v[i] = int32_t(std::lround(2e5 * std::sin(2 * M_PI * 1000.0 * i / kRate) + noise(random)));
        return v;
    }();
    return c;
}

KvlNumpyPeer &numpy()
{
    static KvlNumpyPeer peer([] {
        std::vector<uint8_t> bytes;
        for (const int32_t v : counts())
            for (int k = 0; k < 3; ++k)
                bytes.push_back(uint8_t(uint32_t(v) >> (8 * k)));
        return bytes;
    }());
    return peer;
}

// The processor's spectra of one second from rest against numpy's; empty when they agree.
std::string checkSpectra(KvlLocalSpectrumProcessor &proc, const KvlBenchSecond &second, uint32_t n)
{
    std::vector<std::vector<double>> ours;
    const auto keep = QObject::connect(&proc, &KvlLocalSpectrumProcessor::streamDataReady,
                                       [&](std::shared_ptr<HylStreamDataPayload> p, HylDeviceId) {
                                           const double *d = p->data()->dData().get();
                                           ours.emplace_back(d, d + n / 2 + 1);
                                       });
    for (const auto &p : second)
        proc.handleStreamData(p, proc.devId());
    QObject::disconnect(keep);
    const auto reference = numpy().spectra(n, proc.accumCount());
    if (reference.empty())
        return "numpy gave no spectra: " + numpy().error();
    if (ours.size() < reference.size())
        return "the processor made " + std::to_string(ours.size()) + " spectra, numpy "
               + std::to_string(reference.size());
    // The processor's dB are re 1 nV at 6 V full scale, Hann-corrected; numpy's are of counts².
    const double offset = -20 * std::log10(double(n)) - 20 * std::log10(16777216.0 / 6e9)
                          + KvlLocalSpectrumProcessor::kTwoDb + KvlLocalSpectrumProcessor::kHannCorrection;
    const uint32_t first = uint32_t(std::ceil(kCheckedFromHz * n / kRate));
    for (std::size_t s = 0; s < reference.size(); ++s)
        for (uint32_t k = first; k < n / 2; ++k)
            if (std::fabs(ours[s][k] - offset - reference[s][k]) > kToleranceDb)
                return "spectrum " + std::to_string(s) + " bin " + std::to_string(k) + ": "
                       + std::to_string(ours[s][k] - offset) + " dB against numpy's "
                       + std::to_string(reference[s][k]);
    return {};
}

void processorSecond(benchmark::State &state, uint32_t n)
{
    auto proc = kvlBenchLocalProcessor(kRate, n);
    const KvlBenchSecond second = kvlBenchPayloads(counts());
    if (const std::string wrong = checkSpectra(*proc, second, n); !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        const double start = kvlThreadCpuSeconds();
        for (const auto &p : second)
            proc->handleStreamData(p, proc->devId());
        const double spent = kvlThreadCpuSeconds() - start;
        state.SetIterationTime(spent);
        cpu += spent;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
    state.counters["core_percent"] = 100.0 * cpu / double(state.iterations());
}

void numpySecond(benchmark::State &state, uint32_t n)
{
    const uint32_t accum = kvlBenchLocalProcessor(kRate, n)->accumCount();
    for (auto _ : state) {
        const double spent = numpy().timePass(n, accum);
        if (spent < 0) {
            state.SkipWithError(("numpy peer: " + numpy().error()).c_str());
            break;
        }
        state.SetIterationTime(spent);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}

void registerLocalSpectrum()
{
    for (const uint32_t n : {1024u, 16384u}) {
        const std::string points = std::to_string(n);
        auto pair = kvlBenchPair(
            "LocalSpectrum512kSps24bit/" + points, [n](benchmark::State &s) { processorSecond(s, n); },
            "numpy rfft chain", [n](benchmark::State &s) { numpySecond(s, n); }, 1.2, KvlBenchClock::Own);
        pair.measured->Unit(benchmark::kMillisecond);
        pair.limit->Unit(benchmark::kMillisecond);
    }
    kvlBenchBudget("LocalSpectrum512kSps24bit/1024", "core_percent", 5.0, "% of one core");
}

} // namespace

KVL_BENCH_REGISTER(registerLocalSpectrum);
