// Command channel in scan mode: data-collect answers of one 30 ms block of 512 kHz 24-bit samples (the
// shortest scan period, about 46 KB each) handed to the adapter one read per answer, as its socket
// delivers them: staged, moved to the parse ring, decoded and emitted. The answers are taken from copies
// spread beyond the last-level cache, as fresh bytes from a socket; the limit is memcpy of the same answer
// bytes from such copies. Every answer must come out (each is held until the next one starts: one more,
// after the timed ones, lets the last go), the last one's samples the bytes sent, or no ratio is printed.
// kvl-bench: links KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Network Qt6::SerialPort
// kvl-bench: support DataCollectEncoder
#include <QCoreApplication>

#include <cstring>
#include <string>

#include "bench/BenchPairs.h"
#include "hyiface/protocol/DataCollChunk.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "qtcommon/devicelink/HylCommandAdapter.h"
#include "support/DataCollectEncoder.h"

namespace {

constexpr int kRate = 512000;
constexpr int kBlockMs = 30;

DcWaveBlock waveBlock()
{
    DcWaveBlock wave;
    wave.sampleRate = kRate;
    wave.samples.resize(size_t(kRate / 1000 * kBlockMs) * 3);
    for (size_t i = 0; i < wave.samples.size(); ++i)
        wave.samples[i] = uint8_t(i * 131 + 7);
    return wave;
}

std::vector<uint8_t> answerFrame()
{
    return DataCollectEncoder().wave(waveBlock()).wavTime(0, 1700000000).frame();
}

// Empty when the answer carries the block's samples as sent.
std::string checkAnswer(const std::shared_ptr<const HylControlMsgPayload> &answer)
{
    const auto cmd = std::dynamic_pointer_cast<const HylDataCollectCmd>(answer);
    const auto chunk
        = cmd ? std::dynamic_pointer_cast<DataCollWavChunk>(cmd->getChunk(DataCollWave)) : nullptr;
    if (!chunk || !chunk->wavData())
        return "the last answer carries no wave block";
    const std::vector<uint8_t> sent = waveBlock().samples;
    if (chunk->numBytes() != sent.size() || std::memcmp(chunk->wavData(), sent.data(), sent.size()) != 0)
        return "the answer's samples differ from those sent";
    return {};
}

void receive(benchmark::State &state)
{
    // The adapter's scan timer needs an event dispatcher in this thread.
    static int argc = 1;
    static char name[] = "bench_commandchannel";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const std::vector<uint8_t> frame = answerFrame();
    KvlBenchCopies &arriving = kvlBenchCopiesOf(frame);
    HylCommandAdapter adapter(HylConnectionType(2)); // no transport: nothing is sent
    uint64_t answers = 0;
    std::shared_ptr<const HylControlMsgPayload> last;
    QObject::connect(&adapter, &HylCommandAdapter::commandResponse,
                     [&](std::shared_ptr<const HylControlMsgPayload> p) {
                         ++answers;
                         last = std::move(p);
                     });
    adapter.setDataScanConf(kBlockMs, 0x28);
    for (auto _ : state)
        adapter.processReceived(arriving.next(), frame.size());
    adapter.processReceived(frame.data(), frame.size());
    if (answers != uint64_t(state.iterations())) {
        state.SkipWithError("not every answer came out");
        return;
    }
    if (const std::string wrong = checkAnswer(last); !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * frame.size()));
}

void copy(benchmark::State &state)
{
    kvlBenchMemcpy(state, answerFrame());
}

void registerCommandChannel()
{
    kvlBenchPair("ScanModeReceive/512kHz-30ms", receive, "memcpy", copy);
}

} // namespace

KVL_BENCH_REGISTER(registerCommandChannel);
