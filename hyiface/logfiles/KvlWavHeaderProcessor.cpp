/*
 * Parses the head of a WAV file step by step, as a state machine whose events give access to a
 * circular byte buffer. st_init reads a chunk's tag and size and either passes over the chunk or
 * moves to the state that handles it; the LIST and "fmt " states return to st_init for the next
 * one. A state that lacks bytes sets m_needMore and stays current, so it resumes once the buffer
 * has been refilled. The "data" chunk ends the parse: st_dataSize builds the header from what was
 * collected and leaves the sample bytes in the buffer.
 */
#include "hyiface/logfiles/KvlWavHeaderProcessor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/LittleEndian.h"

namespace {
uint32_t readU32(const WavReadEvent *event)
{
    unsigned char b[4] = {0, 0, 0, 0};
    event->getn(4, b);
    return le::get<uint32_t>(b);
}

// The tag gets four bytes and no terminator, so compare it with memcmp, not with string functions.
bool readTag(const WavReadEvent *event, const char *expect, char *tag)
{
    event->getn(4, reinterpret_cast<unsigned char *>(tag));
    return expect && std::memcmp(tag, expect, 4) == 0;
}
} // namespace

WavReadEvent::WavReadEvent(CircularByteBuffer &buffer)
    : m_buffer(buffer)
{}
WavReadEvent::~WavReadEvent() = default;

// Consumes bytes although it is const, since the event only refers to the buffer. The test on n
// keeps a negative count from turning into a huge unsigned one.
int64_t WavReadEvent::getn(int n, unsigned char *out) const
{
    return n > 0 ? int64_t(m_buffer.read(out, uint64_t(n))) : 0;
}

KvlWavHeaderProcessor::KvlWavHeaderProcessor(int numChannels)
    : FiniteStateMachine(toState(&KvlWavHeaderProcessor::st_init))
    , m_numChannels(numChannels)
{
    addEndState(toState(&KvlWavHeaderProcessor::st_endHdr));
}

KvlWavHeaderProcessor::~KvlWavHeaderProcessor() = default;

// Bytes before the samples: 36 is 12 for the RIFF head plus 8 for each head of the LIST, "fmt "
// and "data" chunks. Without a LIST its 8 come off, so a 16-byte "fmt " alone gives 16 + 36 - 8 =
// 44.
uint32_t KvlWavHeaderProcessor::headerSize() const
{
    uint32_t size = m_listSize + m_fmtSize + 36 + m_skippedSize;
    if (m_listSize == 0)
        size -= 8;
    return size;
}

void KvlWavHeaderProcessor::st_init(const StateEvent *e)
{
    const auto *event = static_cast<const WavReadEvent *>(e);
    m_needMore = false;
    // The rest of a skipped chunk whose body had not fully arrived goes first.
    if (m_skipPending) {
        // These bytes must go before a tag is read, or chunk content would be taken for a tag.
        // They are already counted in m_skippedSize, so nothing is added here.
        std::vector<unsigned char> sink(m_skipPending);
        m_skipPending -= uint32_t(event->getn(int(m_skipPending), sink.data()));
        if (m_skipPending) {
            m_needMore = true;
            return;
        }
    }
    // 20 bytes cover the 12 of a RIFF head or the 8 of a chunk head, so the reads below need no
    // checks of their own.
    if (event->bytesAvailable() < 20) {
        m_needMore = true;
        return;
    }
    char tag[4];
    event->getn(4, reinterpret_cast<unsigned char *>(tag));
    if (std::memcmp(tag, "RIFF", 4) == 0 || std::memcmp(tag, "RIFX", 4) == 0) {
        m_bigEndian = std::memcmp(tag, "RIFX", 4) == 0;
        m_riffSize = readU32(event);
        char form[4];
        if (!readTag(event, "WAVE", form)) {
            m_errorCode = 1;
            transition(toState(&KvlWavHeaderProcessor::st_endHdr));
        }
        // No transition: the chunk after the RIFF head is read by this same state on its next run.
        return;
    }
    if (std::memcmp(tag, "LIST", 4) == 0) {
        m_listSize = readU32(event);
        transition(toState(&KvlWavHeaderProcessor::st_infoChunk));
        return;
    }
    if (std::memcmp(tag, "fmt ", 4) == 0) {
        m_fmtSize = readU32(event);
        transition(toState(&KvlWavHeaderProcessor::st_fmtChunk));
        return;
    }
    if (std::memcmp(tag, "data", 4) == 0) {
        m_dataSize = readU32(event);
        transition(toState(&KvlWavHeaderProcessor::st_dataSize));
        return;
    }
    // Other chunks ("fact", "PEAK", ...) are passed over; an odd size is followed by a pad byte.
    const uint32_t size = readU32(event);
    // Must precede the padding and the read: it keeps size + 1 from wrapping to 0 and the body
    // within the sink, whose extra byte is for the pad.
    if (size > MaxSkippedChunk) {
        m_errorCode = 1;
        transition(toState(&KvlWavHeaderProcessor::st_endHdr));
        return;
    }
    const uint32_t padded = size + (size & 1);
    m_skippedSize += 8 + padded;
    unsigned char sink[MaxSkippedChunk + 1];
    // A size of 13 is padded to 14 and adds 22 to m_skippedSize; if only 12 bytes are there, 2
    // stay pending for the next run.
    m_skipPending = padded - uint32_t(event->getn(int(padded), sink));
}

void KvlWavHeaderProcessor::st_infoChunk(const StateEvent *e)
{
    const auto *event = static_cast<const WavReadEvent *>(e);
    m_needMore = false;
    // Nothing is consumed until the whole body has arrived, because create() needs it in one
    // piece.
    if (event->bytesAvailable() < m_listSize) {
        m_needMore = true;
        return;
    }
    std::vector<unsigned char> body(m_listSize);
    event->getn(int(m_listSize), body.data());
    m_info.reset();
    // The constructor's channel count decides, not that of the "fmt " chunk, which may not have
    // been read yet.
    if (m_numChannels <= 1) {
        m_info.reset(KvlWavInfoDataHF::create(body.data(), body.size()));
    } else {
        m_info.reset(KvlWavInfoDataGTN::create(body.data(), body.size()));
        m_info->setNumChannels(uint8_t(m_numChannels));
    }
    // Updates a header built earlier when a LIST follows it; otherwise st_dataSize attaches the
    // record.
    if (m_header)
        m_header->setInfo(m_info);
    transition(toState(&KvlWavHeaderProcessor::st_init));
}

void KvlWavHeaderProcessor::st_fmtChunk(const StateEvent *e)
{
    const auto *event = static_cast<const WavReadEvent *>(e);
    m_needMore = false;
    if (event->bytesAvailable() <= 7 || event->bytesAvailable() < m_fmtSize) {
        m_needMore = true;
        return;
    }
    std::vector<unsigned char> body(m_fmtSize);
    event->getn(int(m_fmtSize), body.data());
    m_fmt.reset(DeserializationFactory<KvlWavFmtData>::create(body.data(), body.size()));
    transition(toState(&KvlWavHeaderProcessor::st_init));
}

void KvlWavHeaderProcessor::st_dataSize(const StateEvent *e)
{
    const auto *event = static_cast<const WavReadEvent *>(e);
    if (event->bytesAvailable() <= 7) {
        m_needMore = true;
        return;
    }
    // A new object for each parse, so a header handed out before is not overwritten.
    m_header = std::make_shared<KvlWavHeader>();
    if (m_info) {
        m_header->setInfo(m_info);
    } else {
        // The limit of 255 fits the count into uint8_t; a plain cast would turn 300 into 44.
        if (m_fmt && m_fmt->numChannels() > 1)
            m_info
                = std::make_shared<KvlWavInfoDataGTN>(uint8_t(std::min<uint16_t>(m_fmt->numChannels(), 255)));
        else
            m_info = std::make_shared<KvlWavInfoDataHF>();
        // Unlike code 1, which ends the parse without building a header, code 2 comes with a
        // complete one whose info record holds defaults.
        m_errorCode = 2;
        m_header->setInfo(m_info);
    }
    m_header->setFmt(m_fmt);
    m_header->setDataSize(m_dataSize);
    transition(toState(&KvlWavHeaderProcessor::st_endHdr));
}

void KvlWavHeaderProcessor::st_endHdr(const StateEvent *)
{
    // Clears the flag that st_dataSize may have set while waiting, as that state does not reset
    // it.
    m_needMore = false;
    transition(toState(&KvlWavHeaderProcessor::st_init));
}
