#pragma once

#include <cstdint>
#include <memory>

#include "common/CircularByteBuffer.h"
#include "common/FiniteStateMachine.h"
#include "hyiface/logfiles/KvlWavHeader.h"
#include "hyiface/logfiles/KvlWavInfoData.h"
#include "hyiface_export.h"

// The bytes of a WAV file the header reader parses, as its driver buffered them.
class HYIFACE_EXPORT WavReadEvent : public StateEvent
{
public:
    explicit WavReadEvent(CircularByteBuffer &buffer);
    ~WavReadEvent() override;

    uint64_t bytesAvailable() const { return m_buffer.size(); }
    // Takes up to n bytes; returns the number taken.
    int64_t getn(int n, unsigned char *out) const;

private:
    CircularByteBuffer &m_buffer;
};

// Parses the header of a WAV log file up to the "data" chunk header: the INFO record, the fmt
// record and the data size, the form's byte order and the header size. The driver buffers file
// bytes and dispatches a WavReadEvent while needMore() is false and the reader is not at its end
// state; at the end state it reads errorCode(), header(), headerSize() and isBigEndian().
class HYIFACE_EXPORT KvlWavHeaderProcessor : public FiniteStateMachine
{
public:
    // Largest chunk of another kind that is skipped; a larger one means the file is not ours.
    static constexpr uint32_t MaxSkippedChunk = 499;

    explicit KvlWavHeaderProcessor(int numChannels);
    ~KvlWavHeaderProcessor();

    std::shared_ptr<KvlWavHeader> header() const { return m_header; }
    int32_t errorCode() const { return m_errorCode; }
    void clearError() { m_errorCode = 0; }
    // Offset of the samples in the file: every chunk before the data, skipped ones included.
    uint32_t headerSize() const;
    uint32_t listChunkSize() const { return m_listSize; }
    bool isBigEndian() const { return m_bigEndian; }
    bool needMore() const { return m_needMore; }

    void st_init(const StateEvent *event);
    void st_infoChunk(const StateEvent *event);
    void st_fmtChunk(const StateEvent *event);
    void st_dataSize(const StateEvent *event);
    void st_endHdr(const StateEvent *event);

private:
    std::shared_ptr<KvlWavInfoData> m_info;
    std::shared_ptr<KvlWavFmtData> m_fmt;
    std::shared_ptr<KvlWavHeader> m_header;
    uint32_t m_riffSize = 0;
    uint32_t m_listSize = 0;
    uint32_t m_dataSize = 0;
    uint32_t m_fmtSize = KvlWavFmtData::BodySize;
    bool m_needMore = false;
    int32_t m_errorCode = 0;
    bool m_bigEndian = false;
    int32_t m_numChannels;
    // Bytes of a skipped chunk that had not arrived yet when its header was read.
    uint32_t m_skipPending = 0;
    // Bytes of the chunks passed over before the data (headers and pad bytes included).
    uint32_t m_skippedSize = 0;
};
