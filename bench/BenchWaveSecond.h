#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/BenchPairs.h"
#include "hyiface/device/HylDeviceId.h"
#include "support/WavePayloads.h"

// One second of a 24-bit waveform stream as the stream adapter hands it on, for the stream processors'
// benchmarks: payloads of 21840 samples of a slow sine, numbered from 0.
inline std::vector<std::shared_ptr<HylStreamDataPayload>> kvlBenchWaveSecond(uint32_t rate)
{
    constexpr uint32_t kPayload = 21840;
    std::vector<std::shared_ptr<HylStreamDataPayload>> second;
    for (uint32_t done = 0; done < rate; done += kPayload) {
        const uint32_t n = std::min(kPayload, rate - done);
        std::vector<int32_t> counts(n);
        for (uint32_t i = 0; i < n; ++i)
            counts[i] = int32_t(1e5 * std::sin(0.003 * double(done + i)));
        WavePayloads::Data d;
        d.seq = done;
        second.push_back(WavePayloads::data(counts, d));
    }
    return second;
}

// Feeds the second to the processor once per iteration; reports its CPU time per second of data as
// "core_percent".
template<class Processor>
void kvlBenchFeedSecond(benchmark::State &state, Processor &proc, const HylDeviceId &id, uint32_t rate)
{
    const auto second = kvlBenchWaveSecond(rate);
    double cpu = 0;
    for (auto _ : state) {
        const double start = kvlProcessCpuSeconds();
        for (const auto &payload : second)
            proc.handleStreamData(payload, id);
        cpu += kvlProcessCpuSeconds() - start;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * rate);
    state.counters["core_percent"] = 100.0 * cpu / double(state.iterations());
}
