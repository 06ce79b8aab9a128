// The stream reader finding its way back after the faults devices make: a stream of genuine frames (event
// headers, data frames of fuzzed samples, status, notifications) with junk between them (any bytes, "*"
// and frame codes among them) and frames cut off mid-way (a piece of their samples lost, the next frame's
// bytes in its place), arriving in fuzzed pieces. Samples hold any byte, "*" and whole frame starts
// included. Besides not crashing, every genuine frame that neither follows nor precedes junk (or a cut
// frame) directly must come out once, with its bytes, in the order sent.
//
// One thing is left out of that promise, by the rule that makes a frame: frames carry no checksum, and a
// frame start in junk right where the stream expects the next frame, whose length leads exactly to
// another frame start, is a frame as good as any: the frames its length covers are its payload. So is a
// start of a code the reader does not know, there or where such a frame ends, whose length leads to the
// start of a known frame: a later firmware's frame, skipped whole. The harness works out where that
// happens and expects nothing of the frames so covered.
// kvl-fuzz: links HyIface KvlCommon
// kvl-fuzz: support StreamEncoder
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <vector>

#include "common/CircularByteBuffer.h"
#include "fuzz/FuzzScript.h"
#include "fuzz/FuzzSeeds.h"
#include "hyiface/protocol/HylStreamProcessor.h"
#include "support/StreamEncoder.h"

namespace {

using StreamEncoder::Bytes;

constexpr size_t kMaxJunk = 16;
// A data frame's bytes before its samples: frame header, event key, data chunk header.
constexpr size_t kSamplesAt = 4 + 16 + 12;

void fail(const char *what)
{
    std::cerr << what << std::endl;
    std::abort();
}

bool isCode(uint8_t b)
{
    return b == '0' || b == '1' || b == '2' || b == '5';
}

// One piece of the stream as it was sent.
struct Piece
{
    enum Kind { Frame, Cut, Junk } kind = Junk;
    size_t at = 0;   // where it starts in the stream
    size_t size = 0; // its bytes
    uint64_t id = 0; // a genuine frame's number, which its payload carries
    Bytes samples;   // a data frame's
    char code = 0;
    bool expected = false; // must come out
};

// What identifies the genuine frame a payload was made from, when it was made of that frame alone.
std::optional<uint64_t> genuineId(const HylStreamMessagePayload *payload, const std::vector<Piece> &pieces)
{
    uint64_t id = 0;
    char code = 0;
    if (const auto *d = dynamic_cast<const HylStreamDataPayload *>(payload)) {
        if (!d->eventKey() || !d->data())
            return std::nullopt;
        id = d->eventKey()->seqNum();
        code = '1';
    } else if (const auto *h = dynamic_cast<const HylStreamEventHeaderPayload *>(payload)) {
        if (!h->eventKey() || h->deviceInfoChunks().size() != 1)
            return std::nullopt;
        id = h->eventKey()->seqNum();
        code = '2';
    } else if (const auto *st = dynamic_cast<const HylStatusDataPayload *>(payload)) {
        if (!st->temhumChunk() || !st->trigChunk())
            return std::nullopt;
        id = st->temhumChunk()->humidity();
        code = '5';
    } else if (const auto *n = dynamic_cast<const HylStreamNotifyPayload *>(payload)) {
        if (n->errorCode() < 1000)
            return std::nullopt;
        id = n->errorCode() - 1000;
        code = '0';
    }
    const auto it = std::find_if(pieces.begin(), pieces.end(),
                                 [&](const Piece &p) { return p.kind == Piece::Frame && p.id == id; });
    if (it == pieces.end() || it->code != code)
        return std::nullopt;
    if (const auto *d = dynamic_cast<const HylStreamDataPayload *>(payload)) {
        const auto *v0 = dynamic_cast<const HylStreamDataChunkV0 *>(d->data().get());
        if (!v0 || v0->isCorrupted()
            || HylStreamDataChunkV0::sampleBytes(v0->numChannels(), v0->format(), v0->numSamples())
                   != it->samples.size()
            || !std::equal(it->samples.begin(), it->samples.end(), v0->data().get()))
            return std::nullopt;
    }
    return id;
}

// Marks what may be lost: frames next to junk or right after a cut frame, and the frames covered by a frame
// start in junk (or a cut frame's start) at a place where a frame is expected, as long as each such
// start's length leads to another frame start, or to a frame of an unknown code that leads to one.
void markExpected(std::vector<Piece> &pieces, const Bytes &stream)
{
    for (size_t i = 0; i < pieces.size(); ++i) {
        Piece &p = pieces[i];
        const bool junkBefore = i > 0 && pieces[i - 1].kind != Piece::Frame;
        const bool junkAfter = i + 1 < pieces.size() && pieces[i + 1].kind == Piece::Junk;
        p.expected = p.kind == Piece::Frame && !junkBefore && !junkAfter;
    }
    const auto startsAt = [&](size_t at) {
        return at + 1 < stream.size() && isCode(stream[at]) && stream[at + 1] == '*';
    };
    const auto genuineStart = [&](size_t at) {
        return std::any_of(pieces.begin(), pieces.end(),
                           [at](const Piece &p) { return p.kind != Piece::Junk && p.at == at; });
    };
    const auto cover = [&](size_t from, size_t to) {
        for (Piece &p : pieces)
            if (p.at < to && p.at + p.size > from)
                p.expected = false;
    };
    const auto lengthEnd = [&](size_t at) {
        return at + 4 + (size_t(stream[at + 2]) << 8 | stream[at + 3]);
    };
    // Where the frame of an unknown code at `at` ends, when it is one (0 when not).
    const auto otherFrameEnd = [&](size_t at) -> size_t {
        if (at + 4 > stream.size() || isCode(stream[at]) || stream[at] == '*' || stream[at + 1] != '*')
            return 0;
        const size_t end = lengthEnd(at);
        return end == stream.size() || startsAt(end) ? end : 0;
    };
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece &first = pieces[i];
        if (first.kind == Piece::Frame)
            continue;
        size_t at = first.at;
        // A frame of an unknown code is one only where the frame before leads to it.
        if (i > 0 && pieces[i - 1].kind == Piece::Frame)
            if (const size_t end = otherFrameEnd(at)) {
                cover(at, std::min(end, stream.size()));
                at = end;
                if (end >= stream.size() || genuineStart(end))
                    continue;
            }
        for (int links = 0; startsAt(at) && at + 4 <= stream.size() && links < 1000; ++links) {
            size_t end = lengthEnd(at);
            if (end < stream.size() && !startsAt(end))
                if (const size_t other = otherFrameEnd(end)) {
                    cover(at, end);
                    at = end;
                    end = other;
                }
            if (end != stream.size() && !startsAt(end) && !(end + 1 == stream.size() && isCode(stream[end])))
                break;
            cover(at, std::min(end, stream.size()));
            if (end >= stream.size() || genuineStart(end))
                break;
            at = end;
        }
    }
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    // Byte 0: how the stream is cut into pieces; then one step per byte: 0 a data frame (samples count,
    // width, the sample bytes), 1 junk (length, bytes), 2 the next data frame cut (offset, length), 3 an
    // event header, 4 a status frame, 5 a notification.
    std::vector<KvlFuzzSeed> seeds;
    KvlFuzzSeed clean{7, 3, 0, 4, 1, 1, 2, 3, 4, 5, 6, 7, 8, 0, 2, 0, 0x2A, 0x31, 0x2A, 0x00, 0x10, 4, 5};
    seeds.push_back(clean);
    KvlFuzzSeed junk{13, 0, 2, 1, 0x10, 0x20, 1, 4, 'A', '*', 0xF0, 0x00, 0, 2, 1, 9, 9, 9, 9, 9, 9, 5};
    seeds.push_back(junk);
    KvlFuzzSeed cut{64, 3, 2, 4, 3, 0, 8, 1};
    for (int i = 0; i < 24; ++i)
        cut.push_back(uint8_t(i * 11));
    kvlFuzzAppend(cut, {0, 8, 1, 1, 2, 3, 4, 5, 6, 7, 8, 5, 0, 4, 0, '1', '*', 0, 4, '2', '*', 0, 0, 4});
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
    std::vector<Piece> pieces;
    size_t cutAt = 0, cutCount = 0;
    int32_t time = 1700000000;
    uint64_t nextId = 1;
    const auto add = [&](Piece::Kind kind, const Bytes &bytes, char code, Bytes samples = {}) {
        Piece p;
        p.kind = kind;
        p.at = stream.size();
        p.size = bytes.size();
        p.id = kind == Piece::Junk ? 0 : nextId++;
        p.samples = std::move(samples);
        p.code = code;
        pieces.push_back(std::move(p));
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    };
    for (int steps = 0; !s.done() && steps < 64; ++steps) {
        switch (s.byte() % 6) {
        case 0: {
            const uint16_t count = uint16_t(1 + s.byte() % 64);
            const uint8_t width = uint8_t(2 + s.byte() % 2);
            const Bytes samples = s.bytes(size_t(count) * width);
            Bytes f = frame('1', cat({eventKey(0, time, nextId),
                                      dataChunk(uint32_t(steps), 1, uint8_t(0x80 | width), count, samples)}));
            if (cutCount > 0) {
                // A piece of the samples lost on the way.
                const size_t from = kSamplesAt + cutAt % samples.size();
                const size_t n = std::min(cutCount, f.size() - from);
                f.erase(f.begin() + std::ptrdiff_t(from), f.begin() + std::ptrdiff_t(from + n));
                cutCount = 0;
                add(Piece::Cut, f, '1');
                break;
            }
            add(Piece::Frame, f, '1', samples);
            break;
        }
        case 1:
            add(Piece::Junk, s.bytes(1 + s.byte() % kMaxJunk), 0);
            break;
        case 2:
            cutAt = s.byte();
            cutCount = 1 + s.byte() % 40;
            break;
        case 3:
            ++time;
            add(Piece::Frame,
                frame('2', cat({eventKey(0, time, nextId), deviceInfo(0, 5, {1, 2, 3}, 1234, -1700),
                                streamStatus(215, 450, 87, 1, 1, 0), wavSetup(8000, 0, 0x83, 0),
                                amplScaling(0, 0, 3, 8388607, 0, 1000, -1000)})),
                '2');
            break;
        case 4:
            add(Piece::Frame,
                frame('5',
                      cat({tempHumid(200, uint16_t(nextId)), trigStatus(1, {1, 0, 0, 0, 0}), endOfStatus()})),
                '5');
            break;
        case 5:
            add(Piece::Frame, frame('0', notify(uint32_t(1000 + nextId))), '0');
            break;
        }
    }
    markExpected(pieces, stream);

    CircularByteBuffer ring(HylStreamProcessor::MinBufferCapacity);
    HylStreamProcessor reader(HylStreamWaveform);
    StreamInputEvent event(ring);
    uint64_t lastId = 0;
    std::vector<uint64_t> seen;
    const auto take = [&] {
        uint64_t guard = 4 * (ring.size() + 16);
        while (!reader.outOfData()) {
            reader.dispatch(&event);
            if (reader.isAtEndState() && reader.message())
                if (const auto id = genuineId(reader.message()->payload().get(), pieces)) {
                    if (*id <= lastId)
                        fail("a frame came out twice, or out of the order sent");
                    lastId = *id;
                    seen.push_back(*id);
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
    for (const Piece &p : pieces)
        if (p.expected && std::find(seen.begin(), seen.end(), p.id) == seen.end())
            fail("a whole frame away from any junk did not come out with its bytes");
    return 0;
}
