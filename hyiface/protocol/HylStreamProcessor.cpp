#include "hyiface/protocol/HylStreamProcessor.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/ByteStream.h"
#include "common/KvlLog.h"

namespace {
constexpr uint8_t FrameSync = '*';
constexpr uint64_t FrameHeaderSize = 4;
// Versions above this are no chunk at all: a device's chunks have versions 0 and 1.
constexpr int MaxChunkVersion = 3;

bool isFrameCode(int code)
{
    return code == '0' || code == '1' || code == '2' || code == '5';
}

enum class Check {
    Bad,    // no frame starts here
    Unsure, // plausible as far as the bytes at hand go
    Walked, // every chunk of the payload checked: plausible (the payload's bytes may not all be here)
};

// What the payload readers do at a chunk: the size they read (header included), or one of these.
constexpr int64_t NotAChunk = -1;  // a type the frame's code never holds, or an impossible version
constexpr int64_t RestDropped = 0; // the reader drops the rest of the payload here
constexpr int64_t NeedBytes = -2;  // the size lies in bytes not yet at hand

// Sizes as HylStreamMessagePayload's readers take them, from type and version, never from the chunk's
// length field, which devices fill as they like.
template<class At>
int64_t chunkSize(int code, int type, int version, const At &at, uint64_t pos)
{
    if (version > MaxChunkVersion)
        return NotAChunk;
    auto byVersion = [version](int64_t v0, int64_t v1) {
        return version == 0 ? v0 : version == 1 && v1 ? v1 : RestDropped;
    };
    if (code == '1' || code == '2') {
        if (type == 'A')
            return byVersion(16, 20);
    }
    if (code == '1') {
        if (type != 'B')
            return NotAChunk;
        if (version != 0)
            return RestDropped;
        const int channels = at(pos + 8);
        const int format = at(pos + 9);
        const int hi = at(pos + 10);
        const int lo = at(pos + 11);
        if (channels < 0 || format < 0 || hi < 0 || lo < 0)
            return NeedBytes;
        return 12
               + int64_t(HylStreamDataChunkV0::sampleBytes(uint8_t(channels), uint8_t(format),
                                                           uint16_t(hi << 8 | lo)));
    }
    if (code == '2') {
        switch (type) {
        case 'C':
        case 'G':
            return 24;
        case 'D':
            return byVersion(12, 16);
        case 'E':
            return 12;
        case 'F':
            return byVersion(20, 24);
        default:
            return NotAChunk;
        }
    }
    switch (type) { // '5'
    case 'H':
        return byVersion(8, 0);
    case 'I':
        return byVersion(16, 0);
    case 'K':
        return byVersion(20, 0);
    case 'L':
        return byVersion(12, 0);
    case 'J':
        return RestDropped;
    default:
        return NotAChunk;
    }
}

// Whether a frame starts at offset 0 of `at` (a byte, or -1 beyond the bytes at hand).
template<class At>
Check checkFrame(const At &at)
{
    const int code = at(0);
    const int sync = at(1);
    if (code < 0 || sync < 0)
        return Check::Unsure;
    if (sync != FrameSync || !isFrameCode(code))
        return Check::Bad;
    const int hi = at(2);
    const int lo = at(3);
    if (hi < 0 || lo < 0)
        return Check::Unsure;
    const uint64_t length = uint64_t(hi << 8 | lo);
    if (code == '0') {
        // A notification is a 32-bit code of a few values.
        if (length != 4)
            return Check::Bad;
        for (uint64_t i = 4; i < 7; ++i) {
            const int b = at(i);
            if (b < 0)
                return Check::Unsure;
            if (b != 0)
                return Check::Bad;
        }
        return Check::Walked;
    }
    if (length < HylChunkHeaderSize)
        return Check::Bad;
    uint64_t pos = 0;
    while (pos < length) {
        if (length - pos < HylChunkHeaderSize)
            return Check::Bad;
        const int type = at(FrameHeaderSize + pos);
        const int version = at(FrameHeaderSize + pos + 1);
        if (type < 0 || version < 0)
            return Check::Unsure;
        const int64_t size = chunkSize(code, type, version, at, FrameHeaderSize + pos);
        if (size == NotAChunk)
            return Check::Bad;
        if (size == NeedBytes)
            return Check::Unsure;
        if (size == RestDropped)
            return Check::Walked;
        pos += uint64_t(size);
    }
    return pos == length ? Check::Walked : Check::Bad;
}

enum class Cut { None, Found, Unsure };

// The search for frame starts inside every payload looks for the "*" alone, a block of 64 bytes at a
// time, and checks the code byte before it only where one shows: samples hold a "*" every few hundred
// bytes, so the search costs about one compare per byte, less than copying the payload does.
//
// The first block at or after `at` (blocks of 64 bytes, while at + 64 <= to) that holds a "*": its start,
// with bit i of *mask set for a "*" at bytes[start + i]; `at` past the last whole block when none does.
#if defined(__x86_64__)
__attribute__((target("avx2"))) uint64_t nextSyncBlockAvx2(const uint8_t *bytes, uint64_t at, uint64_t to,
                                                           uint64_t *mask)
{
    const __m256i sync = _mm256_set1_epi8(char(FrameSync));
    for (; at + 64 <= to; at += 64) {
        const __m256i a
            = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + at)), sync);
        const __m256i b
            = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + at + 32)), sync);
        if (_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_or_si256(a, b)))
            continue;
        *mask
            = uint64_t(uint32_t(_mm256_movemask_epi8(a))) | uint64_t(uint32_t(_mm256_movemask_epi8(b))) << 32;
        return at;
    }
    return at;
}
#endif

#if defined(__SSE2__)
uint64_t nextSyncBlockSse2(const uint8_t *bytes, uint64_t at, uint64_t to, uint64_t *mask)
{
    const __m128i sync = _mm_set1_epi8(char(FrameSync));
    const auto syncs = [&](uint64_t i) {
        return uint64_t(uint32_t(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i)), sync))));
    };
    for (; at + 64 <= to; at += 64) {
        const uint64_t m = syncs(at) | syncs(at + 16) << 16 | syncs(at + 32) << 32 | syncs(at + 48) << 48;
        if (m != 0) {
            *mask = m;
            return at;
        }
    }
    return at;
}
#endif

[[maybe_unused]] uint64_t nextSyncBlockPlain(const uint8_t *bytes, uint64_t at, uint64_t to, uint64_t *mask)
{
    for (; at + 64 <= to; at += 64) {
        uint64_t m = 0;
        for (unsigned i = 0; i < 64; ++i)
            if (bytes[at + i] == FrameSync)
                m |= uint64_t(1) << i;
        if (m != 0) {
            *mask = m;
            return at;
        }
    }
    return at;
}

using NextSyncBlock = uint64_t (*)(const uint8_t *, uint64_t, uint64_t, uint64_t *);

NextSyncBlock nextSyncBlockForThisCpu()
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return &nextSyncBlockAvx2;
#endif
#if defined(__SSE2__)
    return &nextSyncBlockSse2;
#else
    return &nextSyncBlockPlain;
#endif
}

// Calls f(at) for every "*" at bytes[from..to) that follows a frame code, in order, until f returns
// true; returns that position, or `to`. from >= 1.
template<class F>
uint64_t forEachFrameStart(const uint8_t *bytes, uint64_t from, uint64_t to, const F &f)
{
    static const NextSyncBlock nextSyncBlock = nextSyncBlockForThisCpu();
    uint64_t at = from;
    for (;;) {
        uint64_t mask = 0;
        at = nextSyncBlock(bytes, at, to, &mask);
        if (at + 64 > to)
            break;
        for (; mask != 0; mask &= mask - 1) {
            const uint64_t hit = at + uint64_t(__builtin_ctzll(mask));
            if (isFrameCode(bytes[hit - 1]) && f(hit))
                return hit;
        }
        at += 64;
    }
    for (; at < to; ++at)
        if (bytes[at] == FrameSync && isFrameCode(bytes[at - 1]) && f(at))
            return at;
    return to;
}

template<class At>
Cut findCut(const uint8_t *payload, uint64_t have, uint64_t length, uint64_t *scanned, bool noMoreBytes,
            const At &at)
{
    const uint8_t *const end = payload + have;
    auto candidate = [&](uint64_t start) {
        const auto from = [&at, start](uint64_t i) {
            return at(start + i);
        };
        const Check check = checkFrame(from);
        if (check == Check::Walked)
            return Cut::Found;
        return check == Check::Unsure && !noMoreBytes ? Cut::Unsure : Cut::None;
    };
    // A start that may yet prove a frame does not hide a whole one further on: the frame that holds both
    // was cut all the same. Until it is judged, the scan resumes at the first such start.
    uint64_t firstUnsure = 0;
    const uint64_t stop = forEachFrameStart(payload, std::max<uint64_t>(*scanned, 1), have, [&](uint64_t at) {
        const Cut found = candidate(FrameHeaderSize + at - 1);
        if (found == Cut::Unsure && firstUnsure == 0)
            firstUnsure = at;
        return found == Cut::Found;
    });
    if (stop < have)
        return Cut::Found;
    if (firstUnsure != 0) {
        *scanned = firstUnsure;
        return Cut::Unsure;
    }
    *scanned = have;
    // A start whose "*" is the first byte after the payload, perhaps not here yet.
    if (have == length && length > 0 && isFrameCode(end[-1])) {
        const int sync = at(FrameHeaderSize + length);
        if (sync == FrameSync)
            return candidate(FrameHeaderSize + length - 1);
        if (sync < 0 && !noMoreBytes)
            return Cut::Unsure;
    }
    return Cut::None;
}

} // namespace

HylMessage::~HylMessage() = default;

HylStreamMessage::HylStreamMessage(std::shared_ptr<HylStreamMessagePayload> payload)
    : m_payload(std::move(payload))
{}
HylStreamMessage::~HylStreamMessage() = default;

StreamInputEvent::StreamInputEvent(CircularByteBuffer &buffer)
    : m_buffer(buffer)
{}
StreamInputEvent::~StreamInputEvent() = default;

int64_t StreamInputEvent::getn(int count, uint8_t *out) const
{
    if (count <= 0)
        return 0;
    return static_cast<int64_t>(m_buffer.read(out, static_cast<uint64_t>(count)));
}

uint8_t StreamInputEvent::peek(uint64_t offset) const
{
    return m_buffer.peek(offset);
}

uint64_t StreamInputEvent::copy(uint64_t offset, uint64_t count, uint8_t *out) const
{
    return m_buffer.copy(offset, out, count);
}

const uint8_t *StreamInputEvent::inPlace(uint64_t offset, uint64_t count) const
{
    const uint64_t capacity = m_buffer.capacity();
    if (capacity == 0)
        return nullptr;
    const uint64_t position = (m_buffer.startIndex() + offset) % capacity;
    return position + count <= capacity ? m_buffer.atp(position) : nullptr;
}

void StreamInputEvent::skip(uint64_t count) const
{
    if (count > 0)
        m_buffer.moveStartIndex(int32_t(std::min<uint64_t>(count, m_buffer.size())));
}

HylStreamProcessor::HylStreamProcessor(HylStreamType type)
    : FiniteStateMachine(toState(&HylStreamProcessor::st_sync))
    , m_streamType(type)
    , m_payloadBuffer(std::make_unique_for_overwrite<uint8_t[]>(MaxPayload))
{
    addEndState(toState(&HylStreamProcessor::st_endMsg));
}

HylStreamProcessor::~HylStreamProcessor() = default;

// Looks for the next plausible frame (see the class comment) and takes its header, with its payload
// copied out. Bytes are given up one at a time and only once they cannot start a frame: a candidate
// stays in the buffer while too few of its bytes have arrived to judge it, so a frame is found
// whatever way the connection splits its bytes.
void HylStreamProcessor::st_sync(const StateEvent *e)
{
    const auto *event = static_cast<const StreamInputEvent *>(e);
    for (;;) {
        const uint64_t available = event->bytesAvailable();
        if (available < 2) {
            m_outOfData = true;
            return;
        }
        const uint8_t code = event->peek(0);
        if (event->peek(1) != FrameSync || !isFrameCode(code)) {
            skipJunk(event, event->peek(1) == FrameSync ? JunkKind::UnknownCode : JunkKind::Bytes);
            continue;
        }
        if (available < FrameHeaderSize) {
            m_outOfData = true;
            return;
        }
        const uint16_t length = static_cast<uint16_t>((event->peek(2) << 8) | event->peek(3));
        if (FrameHeaderSize + length > event->capacity()) {
            // A frame the receive buffer can never hold whole: waiting for it would stall the stream.
            KVL_WARNING("stream") << "Stream frame of " << length
                                  << " bytes exceeds the receive buffer; skipped.";
            skipJunk(event, JunkKind::Bytes);
            continue;
        }
        const auto at = [event, available](uint64_t i) {
            return i < available ? int(event->peek(i)) : -1;
        };
        const Check check = checkFrame(at);
        if (check == Check::Bad) {
            skipJunk(event, JunkKind::Bytes);
            continue;
        }
        // The payload as far as it came, searched for the start of another frame as it comes in: a
        // cut frame is given up as soon as the frame that took its bytes shows. So is a frame whose chunks
        // have not all come yet: junk that looks like the start of a long frame would otherwise hold up
        // the frames behind it until bytes come that, at the end of a stream, never do.
        // Read in place where the payload does not wrap round the ring, else from a copy.
        const uint64_t have = std::min<uint64_t>(length, available - FrameHeaderSize);
        const uint8_t *payload = event->inPlace(FrameHeaderSize, length);
        if (!payload) {
            if (have > m_copied)
                event->copy(FrameHeaderSize + m_copied, have - m_copied, m_payloadBuffer.get() + m_copied);
            m_copied = have;
            payload = m_payloadBuffer.get();
        }
        const Cut cut
            = findCut(payload, have, length, &m_scanned, m_draining || available >= event->capacity(), at);
        if (cut == Cut::Found) {
            skipJunk(event, check == Check::Unsure ? JunkKind::Bytes : JunkKind::CutFrame);
            continue;
        }
        m_holding = have == length && cut == Cut::Unsure;
        if (check == Check::Unsure || have < length || cut == Cut::Unsure) {
            m_outOfData = true;
            return;
        }
        endJunkRun();
        // The bytes stay where they are until the payload is decoded by the next dispatch: the ring is
        // written only once the reader is out of data.
        m_payload = payload;
        event->skip(FrameHeaderSize + length);
        m_copied = m_scanned = 0;
        m_code = code;
        m_sync = FrameSync;
        m_length = length;
        transition(toState(&HylStreamProcessor::st_readPayload));
        return;
    }
}

void HylStreamProcessor::skipJunk(const StreamInputEvent *event, JunkKind kind)
{
    if (m_runBytes == 0)
        ++m_junkRuns;
    // What the run holds is named once: the first false frame of an unknown code, the first cut frame.
    const unsigned bit = 1u << unsigned(kind);
    if (kind != JunkKind::Bytes && !(m_runNamed & bit)) {
        if (kind == JunkKind::UnknownCode)
            KVL_WARNING("stream") << "Unknown message on stream. Code=" << static_cast<char>(event->peek(0));
        else
            KVL_WARNING("stream") << "Stream frame cut off (its bytes do not add up): dropped.";
        m_runNamed |= bit;
    }
    event->skip(1);
    m_copied = m_scanned = 0;
    m_holding = false;
    ++m_runBytes;
    ++m_skippedBytes;
}

void HylStreamProcessor::endJunkRun()
{
    if (m_runBytes == 0)
        return;
    KVL_WARNING("stream") << "Stream out of step: " << m_runBytes << " bytes skipped before the next frame.";
    m_runBytes = 0;
    m_runNamed = 0;
}

// The payload is whole and checked: st_sync found it.
void HylStreamProcessor::st_readPayload(const StateEvent *)
{
    ByteStream &stream = m_reader;
    stream.readFrom(m_payload, m_length);
    HylStreamMessagePayload *payload = nullptr;
    switch (m_code) {
    case '0':
        payload = HylStreamNotifyPayload::deserialize(&stream);
        break;
    case '1':
        payload = HylStreamDataPayload::deserialize(&stream);
        break;
    case '2':
        payload = HylStreamEventHeaderPayload::deserialize(&stream);
        break;
    default:
        payload = HylStatusDataPayload::deserialize(&stream);
        break;
    }
    payload->m_streamType = m_streamType;
    m_message = std::make_shared<HylStreamMessage>(std::shared_ptr<HylStreamMessagePayload>(payload));
    transition(toState(&HylStreamProcessor::st_endMsg));
}

void HylStreamProcessor::st_endMsg(const StateEvent *)
{
    transition(toState(&HylStreamProcessor::st_sync));
}
