// The stream reader finding its way back after the faults devices make: a stream of genuine frames (event
// headers, data frames of fuzzed samples, status, notifications) with short junk between them (any bytes,
// "*" and frame codes among them) and frames cut off mid-way (a piece of their samples lost, the next
// frame's bytes in its place), arriving in fuzzed pieces. Besides not crashing, every block of samples the
// reader passes on must be samples some frame sent: no junk, no header bytes, no mix of two frames.
// One fault at a time: junk right behind a cut frame would stand where the next frame's start must, and
// no reader could tell those bytes from the samples the frame lost. Nor do samples hold a "*" (it is
// changed to "+"): frames carry no checksum, and samples that happen to hold a whole plausible frame look
// as the next frame does in a cut frame's place. The reader takes the frame holding them for cut (it would
// rather lose a frame than pass on bytes that were no samples), and whatever it then made of them, no
// reader could tell the two apart.
// kvl-fuzz: links HyIface KvlCommon
// kvl-fuzz: support StreamEncoder
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "common/CircularByteBuffer.h"
#include "fuzz/FuzzScript.h"
#include "fuzz/FuzzSeeds.h"
#include "hyiface/protocol/HylStreamProcessor.h"
#include "support/StreamEncoder.h"

namespace {

using StreamEncoder::Bytes;

// Junk shorter than the shortest frame: a frame the reader finds in junk must reach into genuine frames.
// Pieces of junk in a row make one run, kept as short: a whole frame in junk would be one as good as any.
constexpr size_t kMaxJunk = 7;
// A data frame's bytes before its samples: frame header, event key, data chunk header.
constexpr size_t kSamplesAt = 4 + 16 + 12;

void fail(const char *what)
{
    std::cerr << what << std::endl;
    std::abort();
}

bool sentAsSamples(const uint8_t *bytes, size_t n, const std::vector<Bytes> &sent)
{
    return std::any_of(sent.begin(), sent.end(), [&](const Bytes &s) {
        return n == 0 || std::search(s.begin(), s.end(), bytes, bytes + n) != s.end();
    });
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    // Byte 0: how the stream is cut into pieces; then one step per byte: 0 a data frame (samples count,
    // width, the sample bytes), 1 junk (length, bytes), 2 the next data frame cut (offset, length), 3 an
    // event header, 4 a status frame, 5 a notification.
    std::vector<KvlFuzzSeed> seeds;
    KvlFuzzSeed clean{7, 3, 0, 4, 1, 1, 2, 3, 4, 5, 6, 7, 8, 0, 2, 0, 0x2A, 0x31, 0x2A, 0x00, 0x10};
    seeds.push_back(clean);
    KvlFuzzSeed junk{13, 0, 2, 1, 0x10, 0x20, 1, 4, 'A', '*', 0xF0, 0x00, 0, 2, 1, 9, 9, 9, 9, 9, 9};
    seeds.push_back(junk);
    KvlFuzzSeed cut{64, 3, 2, 4, 3, 0, 8, 1};
    for (int i = 0; i < 24; ++i)
        cut.push_back(uint8_t(i * 11));
    kvlFuzzAppend(cut, {0, 8, 1, 1, 2, 3, 4, 5, 6, 7, 8, 5});
    seeds.push_back(cut);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace StreamEncoder;
    if (size < 1)
        return 0;
    FuzzScript s(data, size);
    const size_t pieceBase = 1 + s.byte() % 97;

    Bytes stream;
    std::vector<Bytes> sent; // samples of every data frame
    size_t cutAt = 0, cutCount = 0;
    bool afterCut = false; // the last frame was cut: a whole frame comes next
    size_t junkRun = 0;    // junk since the last frame
    int32_t time = 1700000000;
    for (int steps = 0; !s.done() && steps < 64; ++steps) {
        switch (s.byte() % 6) {
        case 0: {
            const uint16_t count = uint16_t(1 + s.byte() % 64);
            const uint8_t width = uint8_t(2 + s.byte() % 2);
            Bytes samples = s.bytes(size_t(count) * width);
            std::replace(samples.begin(), samples.end(), uint8_t('*'), uint8_t('+'));
            Bytes f = frame('1', cat({eventKey(0, time, uint64_t(steps) * 100),
                                      dataChunk(uint32_t(steps), 1, uint8_t(0x80 | width), count, samples)}));
            if (cutCount > 0) {
                // A piece of the samples lost on the way.
                const size_t from = kSamplesAt + cutAt % samples.size();
                const size_t n = std::min(cutCount, f.size() - from);
                f.erase(f.begin() + std::ptrdiff_t(from), f.begin() + std::ptrdiff_t(from + n));
                cutCount = 0;
                afterCut = true;
                junkRun = 0;
                sent.push_back(samples);
                stream.insert(stream.end(), f.begin(), f.end());
                break;
            }
            afterCut = false;
            junkRun = 0;
            sent.push_back(samples);
            stream.insert(stream.end(), f.begin(), f.end());
            break;
        }
        case 1: {
            const Bytes junk = s.bytes(1 + s.byte() % kMaxJunk);
            if (!afterCut && junkRun + junk.size() <= kMaxJunk) {
                stream.insert(stream.end(), junk.begin(), junk.end());
                junkRun += junk.size();
            }
            break;
        }
        case 2:
            cutAt = s.byte();
            cutCount = 1 + s.byte() % 40;
            break;
        case 3: {
            afterCut = false;
            junkRun = 0;
            ++time;
            const Bytes f = frame('2', cat({eventKey(0, time, 0), deviceInfo(0, 5, {1, 2, 3}, 1234, -1700),
                                            streamStatus(215, 450, 87, 1, 1, 0), wavSetup(8000, 0, 0x83, 0),
                                            amplScaling(0, 0, 3, 8388607, 0, 1000, -1000)}));
            stream.insert(stream.end(), f.begin(), f.end());
            break;
        }
        case 4: {
            afterCut = false;
            junkRun = 0;
            const Bytes f
                = frame('5', cat({tempHumid(200, 450), trigStatus(1, {1, 0, 0, 0, 0}), endOfStatus()}));
            stream.insert(stream.end(), f.begin(), f.end());
            break;
        }
        case 5: {
            afterCut = false;
            junkRun = 0;
            const Bytes f = frame('0', notify(s.byte() % 6));
            stream.insert(stream.end(), f.begin(), f.end());
            break;
        }
        }
    }
    // A whole frame last: whatever came before has a frame after it.
    const Bytes last = frame('0', notify(3));
    stream.insert(stream.end(), last.begin(), last.end());

    CircularByteBuffer ring(HylStreamProcessor::MinBufferCapacity);
    HylStreamProcessor reader(HylStreamWaveform);
    StreamInputEvent event(ring);
    bool lastSeen = false;
    const auto take = [&] {
        uint64_t guard = 4 * (ring.size() + 16);
        while (!reader.outOfData()) {
            reader.dispatch(&event);
            if (reader.isAtEndState() && reader.message()) {
                const auto payload = reader.message()->payload();
                lastSeen = false;
                if (const auto *d = dynamic_cast<const HylStreamDataPayload *>(payload.get())) {
                    const auto chunk = d->data();
                    const auto *v0 = dynamic_cast<const HylStreamDataChunkV0 *>(chunk.get());
                    if (!v0)
                        fail("a data frame without its samples");
                    const uint32_t n = HylStreamDataChunkV0::sampleBytes(v0->numChannels(), v0->format(),
                                                                         v0->numSamples());
                    if (v0->isCorrupted() || !sentAsSamples(v0->data().get(), n, sent))
                        fail("bytes passed on as samples that no frame sent as samples");
                } else if (const auto *note = dynamic_cast<const HylStreamNotifyPayload *>(payload.get())) {
                    lastSeen = note->errorCode() == 3;
                }
            }
            if (guard-- == 0)
                fail("stream reader makes no progress");
        }
    };
    size_t offset = 0;
    for (unsigned pieceNo = 0; offset < stream.size(); ++pieceNo) {
        const size_t piece
            = std::min(1 + (pieceBase * 7 + pieceNo * 13) % (pieceBase + 1), stream.size() - offset);
        offset += ring.write(stream.data() + offset, piece);
        reader.notifyDataAvailable();
        take();
    }
    if (reader.isHoldingFrame()) {
        reader.drain();
        take();
    }
    // The last frame is whole and nothing follows it: it must be read.
    if (!lastSeen)
        fail("the stream's last whole frame was not read");
    return 0;
}
