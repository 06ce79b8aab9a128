// Sample unpacking: 16-, 24- and 32-bit samples in both byte orders converted to float, as many samples
// as the largest stream frame carries (65520 sample bytes: 32760, 21840 or 16380 samples). The sample bytes
// are read from copies spread beyond the last-level cache: a processor unpacks a payload that the stream
// reader decoded on the adapter's thread and queued to it, behind analyses whose buffers of a second and
// more pass through the cache meanwhile. The limit is memcpy of the output size: the same input bytes from
// the same copies, the rest of the output (floats are wider than 16- and 24-bit samples) from a buffer in
// cache, so that both sides read as much from memory and write as much. The output is checked against the
// samples read byte by byte before any ratio is printed. The goal (2x) is held on the median of the
// repetitions; the spread is shown beside it.
// kvl-bench: links HyIface KvlCommon
#include <cstring>

#include "bench/BenchPairs.h"
#include "hyiface/protocol/HylSampleUnpack.h"

namespace {

constexpr uint32_t kFrameSampleBytes = 65520;

uint32_t samplesOf(unsigned bits)
{
    return kFrameSampleBytes / (bits / 8);
}

// The sample bytes of a frame, the same at every depth.
std::vector<uint8_t> raw()
{
    std::vector<uint8_t> bytes(kFrameSampleBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 131 + 7);
    return bytes;
}

// Sample i of the bytes at the given depth as a signed count, read byte by byte.
double referenceCount(const std::vector<uint8_t> &bytes, unsigned bits, bool bigEndian, uint32_t i)
{
    const unsigned b = bits / 8;
    int64_t v = 0;
    for (unsigned k = 0; k < b; ++k)
        v |= int64_t(bytes[size_t(i) * b + (bigEndian ? k : b - 1 - k)]) << (8 * (b - 1 - k));
    if (v >= (int64_t(1) << (bits - 1)))
        v -= int64_t(1) << bits;
    return double(v);
}

bool matchesReference(const std::vector<uint8_t> &in, const std::vector<float> &out, unsigned bits,
                      bool bigEndian, double scale)
{
    for (uint32_t i = 0; i < out.size(); ++i)
        if (double(out[i]) != double(float(referenceCount(in, bits, bigEndian, i) * scale)))
            return false;
    return true;
}

// The frames as they arrive: one set of copies for every pair and both its sides, not filled again for
// each run.
KvlBenchCopies &arriving()
{
    static KvlBenchCopies copies(raw());
    return copies;
}

void copyOutput(benchmark::State &state, uint32_t samples)
{
    KvlBenchCopies &from = arriving();
    const std::size_t inBytes = from.size();
    const std::size_t outBytes = std::size_t(samples) * sizeof(float);
    const std::vector<uint8_t> rest(outBytes - inBytes, 1);
    std::vector<uint8_t> out(outBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), from.next(), inBytes);
        if (!rest.empty())
            std::memcpy(out.data() + inBytes, rest.data(), rest.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * samples));
}

void registerUnpack()
{
    for (unsigned bits : {16u, 24u, 32u}) {
        for (bool bigEndian : {false, true}) {
            const std::string name
                = "unpackWAVData<float>/" + std::to_string(bits) + (bigEndian ? "be" : "le");
            const uint32_t n = samplesOf(bits);
            kvlBenchPair(
                name,
                [bits, bigEndian, n](benchmark::State &state) {
                    KvlBenchCopies &in = arriving();
                    std::vector<float> out(n);
                    for (auto _ : state) {
                        unpackWAVData<float>(in.next(), out.data(), n, bits, bigEndian, 1);
                        benchmark::DoNotOptimize(out.data());
                        benchmark::ClobberMemory();
                    }
                    if (!matchesReference(raw(), out, bits, bigEndian, 1.0)) {
                        state.SkipWithError("the unpacked samples differ from the bytes");
                        return;
                    }
                    state.SetItemsProcessed(int64_t(state.iterations() * n));
                },
                "memcpy of the output", [n](benchmark::State &state) { copyOutput(state, n); }, 2.0);
        }
    }
    // The scaled converters of the processors' float path.
    struct Scaled
    {
        const char *name;
        unsigned bits;
        bool bigEndian;
        void (*fn)(const uint8_t *, float *, int);
    };
    const Scaled scaled[] = {
        {"unpack_24le2f", 24, false,
         [](const uint8_t *s, float *d, int n) {
             unpack_24le2f(s, d, n, 1.0f / 8388608);
         }},
        {"unpack_24be2f", 24, true,
         [](const uint8_t *s, float *d, int n) {
             unpack_24be2f(s, d, n, 1.0f / 8388608);
         }},
        {"unpack_16le2f", 16, false,
         [](const uint8_t *s, float *d, int n) {
             unpack_16le2f(reinterpret_cast<const int16_t *>(s), d, n, 1.0f / 32768);
         }},
        {"unpack_16be2f", 16, true,
         [](const uint8_t *s, float *d, int n) {
             unpack_16be2f(reinterpret_cast<const int16_t *>(s), d, n, 1.0f / 32768);
         }},
    };
    for (const Scaled &s : scaled) {
        const uint32_t n = samplesOf(s.bits);
        kvlBenchPair(
            s.name,
            [s, n](benchmark::State &state) {
                KvlBenchCopies &in = arriving();
                std::vector<float> out(n);
                for (auto _ : state) {
                    s.fn(in.next(), out.data(), int(n));
                    benchmark::DoNotOptimize(out.data());
                    benchmark::ClobberMemory();
                }
                if (!matchesReference(raw(), out, s.bits, s.bigEndian,
                                      1.0 / double(int64_t(1) << (s.bits - 1)))) {
                    state.SkipWithError("the unpacked samples differ from the bytes");
                    return;
                }
                state.SetItemsProcessed(int64_t(state.iterations() * n));
            },
            "memcpy of the output", [n](benchmark::State &state) { copyOutput(state, n); }, 2.0);
    }
}

} // namespace

KVL_BENCH_REGISTER(registerUnpack);
