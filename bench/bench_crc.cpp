// CRC-16 of control and network-configuration frames, per byte: over a whole block (calculateCrc) and one
// byte at a time as the control reader checks a frame while it arrives (crcUpdate). The limit is memcpy
// of the same bytes, the least any pass over them costs. Both forms must give the same CRC before any
// ratio is printed. Unlike the stream's bytes, these are in cache on both sides, as they are live: a
// command's CRC is taken over the frame just written, and the reader's over the bytes it has just copied
// out of its ring into the answer (a datagram's over the bytes just received); the copy from memory is
// bench_commandchannel's.
// kvl-bench: links KvlCommon
#include <cstring>
#include <vector>

#include "bench/BenchPairs.h"
#include "common/Crc16.h"

namespace {

std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    return bytes;
}

// Time per byte, shown in the table next to the throughput.
benchmark::Counter perByte(const benchmark::State &state, size_t n)
{
    return benchmark::Counter(static_cast<double>(state.iterations() * n),
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void memcpyLimit(benchmark::State &state, size_t n)
{
    const std::vector<uint8_t> in = pattern(n);
    std::vector<uint8_t> out(n);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
    state.counters["per_byte"] = perByte(state, n);
}

void registerCrc()
{
    // 64 bytes is a typical command frame; 65535 the largest length calculateCrc takes.
    for (size_t n : {size_t(64), size_t(1024), size_t(65535)}) {
        const std::string size = "/" + std::to_string(n);
        kvlBenchPair(
            "calculateCrc" + size,
            [n](benchmark::State &state) {
                const std::vector<uint8_t> in = pattern(n);
                uint16_t bytewise = 0;
                for (uint8_t b : in)
                    bytewise = crcUpdate(b, bytewise);
                uint16_t crc = 0;
                for (auto _ : state)
                    benchmark::DoNotOptimize(crc = calculateCrc(in.data(), static_cast<uint16_t>(n)));
                if (crc != bytewise) {
                    state.SkipWithError("the block CRC differs from the byte-wise CRC");
                    return;
                }
                state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
                state.counters["per_byte"] = perByte(state, n);
            },
            "memcpy", [n](benchmark::State &state) { memcpyLimit(state, n); });

        kvlBenchPair(
            "crcUpdate per byte" + size,
            [n](benchmark::State &state) {
                const std::vector<uint8_t> in = pattern(n);
                for (auto _ : state) {
                    uint16_t crc = 0;
                    for (uint8_t b : in)
                        crc = crcUpdate(b, crc);
                    benchmark::DoNotOptimize(crc);
                }
                state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
                state.counters["per_byte"] = perByte(state, n);
            },
            "memcpy", [n](benchmark::State &state) { memcpyLimit(state, n); });
    }
}

} // namespace

KVL_BENCH_REGISTER(registerCrc);
