// Command channel in scan mode: data-collect answers of one 30 ms block of 512 kHz 24-bit samples (the
// shortest scan period, about 46 KB each) handed to the adapter one read per answer, as its socket
// delivers them: staged, moved to the parse ring, decoded and emitted. The limit is memcpy of the same
// answer bytes.
// kvl-bench: links KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Network Qt6::SerialPort
// kvl-bench: support DataCollectEncoder
#include <QCoreApplication>

#include <cstring>

#include "bench/BenchPairs.h"
#include "qtcommon/devicelink/HylCommandAdapter.h"
#include "support/DataCollectEncoder.h"

namespace {

constexpr int kRate = 512000;
constexpr int kBlockMs = 30;

std::vector<uint8_t> answerFrame()
{
    DcWaveBlock wave;
    wave.sampleRate = kRate;
    wave.samples.resize(size_t(kRate / 1000 * kBlockMs) * 3);
    for (size_t i = 0; i < wave.samples.size(); ++i)
        wave.samples[i] = uint8_t(i * 131 + 7);
    return DataCollectEncoder().wave(wave).wavTime(0, 1700000000).frame();
}

void receive(benchmark::State &state)
{
    // The adapter's scan timer needs an event dispatcher in this thread.
    static int argc = 1;
    static char name[] = "bench_commandchannel";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const std::vector<uint8_t> frame = answerFrame();
    HylCommandAdapter adapter(HylConnectionType(2)); // no transport: nothing is sent
    uint64_t answers = 0;
    QObject::connect(&adapter, &HylCommandAdapter::commandResponse,
                     [&answers](std::shared_ptr<const HylControlMsgPayload>) { ++answers; });
    adapter.setDataScanConf(kBlockMs, 0x28);
    for (auto _ : state)
        adapter.processReceived(frame.data(), frame.size());
    benchmark::DoNotOptimize(answers);
    state.SetBytesProcessed(int64_t(state.iterations() * frame.size()));
}

void copy(benchmark::State &state)
{
    const std::vector<uint8_t> frame = answerFrame();
    std::vector<uint8_t> out(frame.size());
    for (auto _ : state) {
        std::memcpy(out.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * frame.size()));
}

void registerCommandChannel()
{
    kvlBenchPair("ScanModeReceive/512kHz-30ms", receive, "memcpy", copy);
}

} // namespace

KVL_BENCH_REGISTER(registerCommandChannel);
