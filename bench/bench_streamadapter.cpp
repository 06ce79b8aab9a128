// The stream adapter's reception path as every socket read takes it: the bytes appended to the
// connection's ring, frames decoded, checked and emitted. "StreamAdapterReceive" takes 64 KiB WAV data
// frames (24-bit); "StreamAdapterSpectrum" takes spectra of 410 one-byte bins, which are also converted
// to dB and summed into the total power over the signal-power band. "QvrStreamAdapterRecord" takes an
// array member's WebSocket record of 410 bins, decoded and turned into its event header and spectrum
// payload. The limit is memcpy of the same bytes.
// kvl-bench: links KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Network Qt6::WebSockets
// kvl-bench: support StreamEncoder
#include "bench/BenchPairs.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/devicelink/QvrStreamAdapter.h"
#include "support/StreamEncoder.h"

namespace {

std::vector<uint8_t> wavFrame()
{
    using namespace StreamEncoder;
    const Bytes key = eventKey(1, 1700000000, 1);
    const uint16_t samples = uint16_t((0xFFFF - key.size() - 12) / 3);
    Bytes pcm(size_t(samples) * 3);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = uint8_t(i * 131 + 7);
    return frame('1', cat({key, dataChunk(0, 1, 0x83, samples, pcm)}));
}

std::vector<uint8_t> spectrumFrame()
{
    using namespace StreamEncoder;
    Bytes bins(410);
    for (size_t i = 0; i < bins.size(); ++i)
        bins[i] = uint8_t(i * 7);
    return frame('1', cat({eventKey(1, 1700000000, 1), dataChunk(0, 1, 0x81, uint16_t(bins.size()), bins)}));
}

void receive(benchmark::State &state, const std::vector<uint8_t> &frame, HylStreamType type)
{
    HylStreamAdapter adapter(type, 51678, HylDeviceId(HylDeviceType(5), 1234), 1000, false);
    for (auto _ : state)
        adapter.takeReceived(frame.data(), frame.size());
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
    QvrStreamAdapter adapter(HylStreamSpectrum, 51675, HylDeviceId(HylDeviceType(16), 700), 1000);
    const QByteArray bytes(reinterpret_cast<const char *>(message.data()), qsizetype(message.size()));
    for (auto _ : state) {
        CQVRWebSocket::QVR_STREAM_STR record;
        record.message = bytes;
        record.serialize();
        adapter.readStream(record);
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
        "StreamAdapterReceive/64KiB", [](benchmark::State &s) { receive(s, wav, HylStreamWaveform); },
        "memcpy", [](benchmark::State &s) { kvlBenchMemcpy(s, wav); });
    kvlBenchPair(
        "StreamAdapterSpectrum/410bins", [](benchmark::State &s) { receive(s, spectrum, HylStreamSpectrum); },
        "memcpy", [](benchmark::State &s) { kvlBenchMemcpy(s, spectrum); });
}

} // namespace

KVL_BENCH_REGISTER(registerStreamAdapter);
