#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/FiniteStateMachine.h"
#include "hyiface/logfiles/KvlWavHeader.h"
#include "hyiface/logfiles/KvlWavInfoData.h"
#include "hyiface_export.h"

// Carries one WAV record to the writer. The driver owns the record and the event.
class HYIFACE_EXPORT WavStreamEvent : public StateEvent
{
public:
    WavStreamEvent(KvlWavEventData *data, int timeStamp, unsigned long long seqNum);
    ~WavStreamEvent() override;

    KvlWavEventData *data() const { return m_data; }
    bool isConsumed() const { return m_consumed; }
    void consume() const { m_consumed = true; }
    int timeStamp() const { return m_timeStamp; }
    unsigned long long seqNum() const { return m_seqNum; }

private:
    KvlWavEventData *m_data;
    mutable bool m_consumed = false;
    int32_t m_timeStamp;
    uint64_t m_seqNum;
};

enum WavWriteErr : int32_t {
    WavWriteNoError = 0,
    WavWriteOpenError = 1,
    WavWriteInfoError = 2,
    WavWriteFmtError = 3,
    WavWriteDataError = 4,
    WavWriteFinishError = 5,
};

// Writes WAV log files from a sequence of records: an INFO record opens a file, the set-up record
// writes its header, data records append samples. A file ends at the length limit, on a clock
// boundary, after lost samples, or when the set-up or the layout of the samples changes; its two
// size fields are then patched and the file closed on a thread of its own, so the driver never
// waits for the disk except when logging stops. A set-up record that changes the set-up, or a data
// record of another bit depth or channel count than the file's header, ends the file before it and
// starts the next one with it, under the latest INFO record: no sample is dropped on the way.
// Each time the buffered samples go to the file its sizes are brought up to date as well, so that a
// file left open by a crash or a power cut reads as the samples written to it, not as an empty one.
//
// A write that fails (a full disk) leaves no damaged file: finishing measures what reached the
// disk, keeps whole sample frames of it and patches the sizes to match; a file without its whole
// header, or without samples, is removed, whatever ended it. Lost samples read as WavWriteDataError.
// Finishing measures and patches the file through the handle it was written by: a file moved (or
// removed) while it was written is finished where it went, its sizes those of what it holds.
//
// The driver wraps each record in a WavStreamEvent and dispatches it until it is consumed, then
// reads errorCode(). Used from one thread.
class HYIFACE_EXPORT KvlWavWriter : public FiniteStateMachine
{
public:
    static constexpr uint32_t DataBufferSize = 0x80000;
    // The header (LIST, fmt and data chunk headers) must fit this many bytes: replay reads the
    // header of a file in one block of this size.
    static constexpr uint32_t HeaderBufferSize = 1025;

    KvlWavWriter();
    KvlWavWriter(unsigned int maxLength, std::wstring path);
    // Finishes a file still open (its sizes patched) and waits for every finishing task.
    ~KvlWavWriter();

    KvlWavWriter(const KvlWavWriter &) = delete;
    KvlWavWriter &operator=(const KvlWavWriter &) = delete;

    void setPath(const std::wstring &path) { m_path = path; }
    // Lengths below one second are taken as one second.
    void setMaxLength(int seconds) { m_maxLength = seconds < 1 ? 1 : seconds; }
    int maxLength() const { return m_maxLength; }
    void setBigEndian(bool big) { m_setup.setBigEndian(big); }
    void setStopLogging(bool stop) { m_stopLogging = stop; }
    bool isStopLogging() const { return m_stopLogging; }

    void finishFile();

    uint32_t length() const;
    uint32_t riffChunkSize() const { return m_infoSize + m_fmtSize + m_dataWritten + 28; }
    uint32_t dataWritten() const { return m_dataWritten; }
    std::wstring outputFileName() const { return m_outputFileName; }
    bool isNewFile() const;
    bool isFinishFile() const;
    bool isInitFile() const;
    // Also reports a failed patch or close of a file finished on its own thread.
    WavWriteErr errorCode() const;
    // What the system said when the error of errorCode() happened (no space left, permission denied,
    // ...); empty when it said nothing, or there is no error.
    std::error_code errorCause() const;
    // Whether a cause is a lack of room for the file: the disk or the user's quota full, or the file
    // beyond the size a file may have.
    static bool isNoRoom(const std::error_code &cause);
    void clearErr();
    static std::string errorStr(const WavWriteErr &code);
    static const std::map<int, std::string> m_errorStringMap;

    void st_init(const StateEvent *event);
    void st_newfile(const StateEvent *event);
    void st_infoChunk(const StateEvent *event);
    void st_fmtChunk(const StateEvent *event);
    void st_data(const StateEvent *event);
    void st_finish(const StateEvent *event);

private:
    struct Finisher
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void initBuff();
    void writeFile(const uint8_t *bytes, uint64_t count);
    void flushData();
    // Brings the file's two sizes up to date with the sample bytes handed to it so far: a file the
    // program leaves open when it or the computer stops still reads as the samples it holds.
    void writeSizesSoFar(uint32_t dataOnFile);
    // The fmt and data chunk headers of a file of this set-up, after the LIST chunk.
    void writeFmt(const KvlWavSetupData &setup);
    void reapFinishers(bool all);
    // What finishing a file needs to know of it.
    struct FileEnd
    {
        std::wstring path;
        uint32_t headerSize = 0; // bytes before the samples
        uint32_t dataSize = 0;   // sample bytes meant to be in the file
        uint32_t blockAlign = 1; // bytes of one sample frame
        bool writeFailed = false;
    };
    struct FinishState
    {
        std::atomic<bool> failed{false}; // a patch or close failed
        std::atomic<bool> lost{false};   // samples meant for a file are not in it
        std::atomic<int> cause{0};       // errno of the failure, 0 when the system named none
    };
    static void finishDelay(std::unique_ptr<std::ofstream> file, FileEnd end,
                            std::shared_ptr<FinishState> state, std::shared_ptr<std::atomic<bool>> done);
    // Notes the errno of a failure that just happened on this thread.
    void noteCause();
    // The INFO record of the file at hand: the record itself, or the copy kept to start the next
    // file after a change of bit depth.
    const KvlWavInfoData *infoOf(const class WavStreamEvent *event) const;
    // The samples' bit depth, and the largest count the kept INFO record of a hydrophone states.
    void setBitDepth(uint8_t bits);

    std::unique_ptr<std::ofstream> m_file;
    std::vector<uint8_t> m_headerBuffer;
    std::unique_ptr<uint8_t[]> m_dataBuffer;
    int32_t m_bufferedCount = 0;
    bool m_stopLogging = false;
    int32_t m_maxLength = 60;
    std::wstring m_path;
    std::wstring m_outputFileName;
    uint32_t m_dataWritten = 0;
    uint32_t m_infoSize = 0;
    KvlWavFmtData m_fmt;
    KvlWavSetupData m_setup;
    uint32_t m_fmtSize = KvlWavFmtData::BodySize;
    uint16_t m_formatTag = 1;
    uint64_t m_expectedSample = 0;
    uint32_t m_lostSamples = 0;
    WavWriteErr m_errorCode = WavWriteNoError;
    // The fmt and data chunk headers are in the file: only then are there sizes to patch.
    bool m_headerWritten = false;
    // Full path of the file being written.
    std::wstring m_filePath;
    // A write to the file failed.
    bool m_writeFailed = false;
    // A copy of the latest INFO record of the file being written, and whether the next file starts
    // from it (the layout changed within a second) instead of from an INFO record of the driver.
    std::unique_ptr<KvlWavInfoData> m_lastInfo;
    bool m_reopen = false;
    int m_cause = 0; // errno of the failure of m_errorCode
    std::shared_ptr<FinishState> m_finishState;
    std::vector<Finisher> m_finishers;
};
