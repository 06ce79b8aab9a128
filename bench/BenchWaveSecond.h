#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/BenchPairs.h"
#include "hyiface/device/HylDeviceId.h"
#include "support/WavePayloads.h"

using KvlBenchSecond = std::vector<std::shared_ptr<HylStreamDataPayload>>;

// Counts as the stream adapter hands them on: 24-bit payloads of 21840 samples (the largest a device
// sends), numbered from first.
inline KvlBenchSecond kvlBenchPayloads(const std::vector<int32_t> &counts, uint64_t first = 0)
{
    constexpr std::size_t kPayload = 21840;
    KvlBenchSecond payloads;
    for (std::size_t done = 0; done < counts.size(); done += kPayload) {
        const std::size_t n = std::min(kPayload, counts.size() - done);
        WavePayloads::Data d;
        d.seq = first + done;
        payloads.push_back(WavePayloads::data(
            std::vector<int32_t>(counts.begin() + long(done), counts.begin() + long(done + n)), d));
    }
    return payloads;
}

// One second of a 24-bit waveform stream of a slow sine, for the stream processors' benchmarks.
inline KvlBenchSecond kvlBenchWaveSecond(uint32_t rate)
{
    std::vector<int32_t> counts(rate);
    for (uint32_t i = 0; i < rate; ++i)
        counts[i] = int32_t(1e5 * std::sin(0.003 * double(i)));
    return kvlBenchPayloads(counts);
}

// Feeds the second to the processor once per iteration; reports its CPU time per second of data as
// "core_percent".
template<class Processor>
void kvlBenchFeedSecond(benchmark::State &state, Processor &proc, const HylDeviceId &id, uint32_t rate,
                        const KvlBenchSecond &second)
{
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

template<class Processor>
void kvlBenchFeedSecond(benchmark::State &state, Processor &proc, const HylDeviceId &id, uint32_t rate)
{
    kvlBenchFeedSecond(state, proc, id, rate, kvlBenchWaveSecond(rate));
}
