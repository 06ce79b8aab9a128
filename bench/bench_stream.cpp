// Stream frame decode: data frames of 1, 16 and 64 KiB (event key + 24-bit sample chunk) decoded into
// payloads by the stream reader from the connection's ring. "StreamDecode" starts with the frame in the
// ring, the next frame's start behind it (it is un-read again after each pass, which costs nothing);
// "StreamReceive+Decode" also puts it into the ring as the device link does, taking it from copies
// spread beyond the last-level cache, where a live stream's bytes come from. The limit is memcpy of the
// same frame bytes from such copies. Every pass must yield the frame's samples, and the last one's
// sample bytes must be those sent, or no ratio is printed.
// kvl-bench: links HyIface KvlCommon
// kvl-bench: support StreamEncoder
#include <cstring>

#include "bench/BenchPairs.h"
#include "common/CircularByteBuffer.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamProcessor.h"
#include "support/StreamEncoder.h"

namespace {

// Samples of the frame dataFrame(frameBytes) carries.
uint16_t frameSamples(size_t frameBytes)
{
    const size_t overhead = 4 + StreamEncoder::eventKey(0, 1700000000, 1).size() + 12;
    return uint16_t((std::min<size_t>(frameBytes, 4 + 0xFFFF) - overhead) / 3);
}

// The sample bytes of dataFrame(frameBytes), 24-bit little-endian.
std::vector<uint8_t> framePcm(size_t frameBytes)
{
    std::vector<uint8_t> pcm(size_t(frameSamples(frameBytes)) * 3);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = uint8_t(i * 131 + 7);
    return pcm;
}

// A data frame of about frameBytes bytes in all (at most the largest payload).
std::vector<uint8_t> dataFrame(size_t frameBytes)
{
    using namespace StreamEncoder;
    return frame('1', cat({eventKey(0, 1700000000, 1),
                           dataChunk(0, 1, 0x83, frameSamples(frameBytes), framePcm(frameBytes))}));
}

void decode(benchmark::State &state, size_t frameBytes, bool receive)
{
    const std::vector<uint8_t> frame = dataFrame(frameBytes);
    KvlBenchCopies *arriving = receive ? &kvlBenchCopiesOf(frame) : nullptr;
    CircularByteBuffer ring(HylStreamProcessor::MinBufferCapacity * 2);
    HylStreamProcessor reader(HylStreamWaveform);
    // A frame is taken once the next one's start shows: the decode-only pass keeps that start after it.
    const uint8_t nextStart[2] = {'1', '*'};
    if (!receive) {
        ring.write(frame.data(), frame.size());
        ring.write(nextStart, sizeof nextStart);
    }
    uint64_t decoded = 0;
    std::shared_ptr<const HylStreamDataPayload> last;
    const auto take = [&] {
        StreamInputEvent event(ring);
        while (!reader.outOfData()) {
            reader.dispatch(&event);
            if (!reader.isAtEndState())
                continue;
            benchmark::DoNotOptimize(reader.message().get());
            const auto payload
                = std::dynamic_pointer_cast<const HylStreamDataPayload>(reader.message()->payload());
            if (payload && payload->data()) {
                decoded += payload->data()->numSamples();
                last = payload;
            }
        }
    };
    for (auto _ : state) {
        if (receive)
            ring.write(arriving->next(), frame.size());
        else if (ring.size() == sizeof nextStart)
            ring.moveStartIndex(-int32_t(frame.size())); // the frame read last time, un-read
        reader.notifyDataAvailable();
        take();
    }
    // The last frame received waits for the next one's start: the stream pauses here.
    if (receive && reader.isHoldingFrame()) {
        reader.drain();
        take();
    }
    if (decoded != uint64_t(state.iterations()) * frameSamples(frameBytes)) {
        state.SkipWithError("the frames' samples were not all decoded");
        return;
    }
    const std::vector<uint8_t> pcm = framePcm(frameBytes);
    if (!last || !last->data()->data()
        || std::memcmp(last->data()->data().get(), pcm.data(), pcm.size()) != 0) {
        state.SkipWithError("the decoded sample bytes differ from those sent");
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * frame.size()));
}

void copy(benchmark::State &state, size_t frameBytes)
{
    kvlBenchMemcpy(state, dataFrame(frameBytes));
}

void registerStream()
{
    for (size_t kib : {1, 16, 64}) {
        const size_t bytes = kib * 1024;
        const std::string size = "/" + std::to_string(kib) + "KiB";
        kvlBenchPair(
            "StreamDecode" + size, [bytes](benchmark::State &s) { decode(s, bytes, false); }, "memcpy",
            [bytes](benchmark::State &s) { copy(s, bytes); }, kib == 64 ? 3.0 : 0.0);
        kvlBenchPair(
            "StreamReceive+Decode" + size, [bytes](benchmark::State &s) { decode(s, bytes, true); }, "memcpy",
            [bytes](benchmark::State &s) { copy(s, bytes); });
    }
}

} // namespace

KVL_BENCH_REGISTER(registerStream);
