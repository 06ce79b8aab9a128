// The stream adapter's reception path as every socket read takes it: the bytes appended to the
// connection's ring, frames decoded, checked and emitted. "StreamAdapterReceive" takes 64 KiB WAV data
// frames (24-bit); "StreamAdapterSpectrum" takes spectra of 410 one-byte bins, which are also converted
// to dB and summed into the total power over the signal-power band. "QvrStreamAdapterRecord" takes an
// array member's WebSocket record of 410 bins, decoded and turned into its event header and spectrum
// payload. The bytes are taken from copies spread beyond the last-level cache, as fresh bytes from a socket;
// the limit is memcpy of the same bytes from such copies. Every frame or record must come out as a payload
// holding what was sent (the samples as sent, the bins in whole dB: byte b as (b + 1) / 2), or no ratio is
// printed. (An array member's record carries signed half-dB values, halved towards zero.)
// kvl-bench: links KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Network Qt6::WebSockets
// kvl-bench: support StreamEncoder
#include <cstring>
#include <string>

#include "bench/BenchPairs.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/devicelink/QvrStreamAdapter.h"
#include "support/StreamEncoder.h"

namespace {

std::vector<uint8_t> wavPcm()
{
    const std::size_t keyBytes = StreamEncoder::eventKey(1, 1700000000, 1).size();
    std::vector<uint8_t> pcm(size_t((0xFFFF - keyBytes - 12) / 3) * 3);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = uint8_t(i * 131 + 7);
    return pcm;
}

std::vector<uint8_t> wavFrame()
{
    using namespace StreamEncoder;
    const Bytes pcm = wavPcm();
    return frame('1',
                 cat({eventKey(1, 1700000000, 1), dataChunk(0, 1, 0x83, uint16_t(pcm.size() / 3), pcm)}));
}

std::vector<uint8_t> spectrumBins()
{
    std::vector<uint8_t> bins(410);
    for (size_t i = 0; i < bins.size(); ++i)
        bins[i] = uint8_t(i * 7);
    return bins;
}

std::vector<uint8_t> spectrumFrame()
{
    using namespace StreamEncoder;
    const Bytes bins = spectrumBins();
    return frame('1', cat({eventKey(1, 1700000000, 1), dataChunk(0, 1, 0x81, uint16_t(bins.size()), bins)}));
}

// The bins as the adapter hands them on: whole dB.
std::vector<uint8_t> wholeDb(std::vector<uint8_t> bins)
{
    for (uint8_t &b : bins)
        b = uint8_t((unsigned(b) + 1u) / 2u);
    return bins;
}

// Counts the payloads an adapter emits and keeps the last one.
struct Emitted
{
    uint64_t count = 0;
    std::shared_ptr<HylStreamDataPayload> last;

    explicit Emitted(HylStreamAdapter &adapter)
    {
        QObject::connect(&adapter, &HylStreamAdapter::streamDataReady,
                         [this](std::shared_ptr<HylStreamDataPayload> p, HylDeviceId) {
                             ++count;
                             last = std::move(p);
                         });
    }
    // Empty when every iteration made a payload and the last one holds `expected`.
    std::string check(uint64_t iterations, const std::vector<uint8_t> &expected) const
    {
        if (count != iterations)
            return std::to_string(count) + " payloads for " + std::to_string(iterations) + " inputs";
        const auto chunk = last ? last->data() : nullptr;
        if (!chunk || !chunk->data()
            || std::memcmp(chunk->data().get(), expected.data(), expected.size()) != 0)
            return "the last payload does not hold what was sent";
        return {};
    }
};

void receive(benchmark::State &state, const std::vector<uint8_t> &frame, HylStreamType type,
             const std::vector<uint8_t> &expected)
{
    HylStreamAdapter adapter(type, 51678, HylDeviceId(HYL_DEV_HYDREL_HF, 1234), 1000, false);
    Emitted emitted(adapter);
    KvlBenchCopies &arriving = kvlBenchCopiesOf(frame);
    for (auto _ : state)
        adapter.takeReceived(arriving.next(), frame.size());
    if (const std::string wrong = emitted.check(uint64_t(state.iterations()), expected); !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * frame.size()));
}

std::vector<uint8_t> qvrRecord()
{
    std::vector<uint8_t> message(32 + 410);
    message[2] = 101;
    message[10] = uint8_t(410 & 0xFF);
    message[11] = uint8_t(410 >> 8);
    for (size_t i = 32; i < message.size(); ++i)
        message[i] = uint8_t(i * 7);
    return message;
}

void receiveQvr(benchmark::State &state, const std::vector<uint8_t> &message)
{
    QvrStreamAdapter adapter(HylStreamSpectrum, 51675, HylDeviceId(HYL_DEV_QVR, 700), 1000);
    Emitted emitted(adapter);
    const QByteArray bytes(reinterpret_cast<const char *>(message.data()), qsizetype(message.size()));
    for (auto _ : state) {
        CQVRWebSocket::QVR_STREAM_STR record;
        record.message = bytes;
        record.serialize();
        adapter.readStream(record);
    }
    std::vector<uint8_t> bins(message.begin() + 32, message.end());
    for (uint8_t &b : bins)
        b = uint8_t(int8_t(int(int8_t(b)) / 2));
    if (const std::string wrong = emitted.check(uint64_t(state.iterations()), bins); !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * message.size()));
}

void registerStreamAdapter()
{
    static const std::vector<uint8_t> qvr = qvrRecord();
    kvlBenchPair(
        "QvrStreamAdapterRecord/410bins", [](benchmark::State &s) { receiveQvr(s, qvr); }, "memcpy",
        [](benchmark::State &s) { kvlBenchMemcpy(s, qvr); });
    static const std::vector<uint8_t> wav = wavFrame();
    static const std::vector<uint8_t> spectrum = spectrumFrame();
    kvlBenchPair(
        "StreamAdapterReceive/64KiB",
        [](benchmark::State &s) { receive(s, wav, HylStreamWaveform, wavPcm()); }, "memcpy",
        [](benchmark::State &s) { kvlBenchMemcpy(s, wav); });
    kvlBenchPair(
        "StreamAdapterSpectrum/410bins",
        [](benchmark::State &s) { receive(s, spectrum, HylStreamSpectrum, wholeDb(spectrumBins())); },
        "memcpy", [](benchmark::State &s) { kvlBenchMemcpy(s, spectrum); });
}

} // namespace

KVL_BENCH_REGISTER(registerStreamAdapter);
