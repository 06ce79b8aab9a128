#pragma once

#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

#include "common/FiniteStateMachine.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"
#include "hyiface_export.h"

// Carries one record of the spectrum/event text log to the writer. It does not own the record: the
// logger deletes both after the writer has consumed the event.
class HYIFACE_EXPORT SpecStreamEvent : public StateEvent
{
public:
    explicit SpecStreamEvent(KvlSpectrumEventData *data)
        : m_data(data)
    {}
    ~SpecStreamEvent() override;

    KvlSpectrumEventData *data() const { return m_data; }
    bool isConsumed() const { return m_consumed; }
    // Called by the writer's states, which see the event as const.
    void consume() const { m_consumed = true; }
    // Which sensor record the event may carry: 0 accelerometer and magnetometer, 1 battery.
    void setLogType(SENSOR_LOG_TYPE type) { m_logType = type; }
    SENSOR_LOG_TYPE logType() const { return m_logType; }

private:
    KvlSpectrumEventData *m_data;
    mutable bool m_consumed = false;
    SENSOR_LOG_TYPE m_logType = SENSOR_LOG_ACCEL_MAG;
};

// Writes spectrum/event text logs: opens each file in the log folder, writes its header, the column
// headings and the data lines, starts a new file by record count or on whole multiples of the file
// interval, and closes files. The logger dispatches each event until it is consumed and, after each
// dispatch, announces outputFileName() when isNewFile() is true.
//
// A file that cannot be opened is never announced: the writer sets errorCode() to 1, drops the event and
// waits for the next one that opens a file. A file whose header could not be written whole (a full disk)
// is removed, and errorCode() is 1; so it is when closing a file could not write its last lines, and a
// file a write failed in ends with its last whole line (one without any whole line is removed). Until
// finishFile(), the writer never overwrites a file it has
// written: a new file (rollover, set-up change) whose name was already used gets a "_2", "_3", ...
// suffix. A time split happens at most once per interval boundary, and an interval of 0 means no time
// split. Used by one thread at a time.
class HYIFACE_EXPORT KvlSpecWriter : public FiniteStateMachine
{
public:
    KvlSpecWriter(int fileIntervalSecs, const std::wstring &logPath);
    ~KvlSpecWriter();

    KvlSpecWriter(const KvlSpecWriter &) = delete;
    KvlSpecWriter &operator=(const KvlSpecWriter &) = delete;

    bool isNewFile() const;
    // Name of the current file without folder (base name + ".txt", plus a suffix after a rollover
    // onto a name already written).
    std::wstring outputFileName() const { return m_outputFileName; }
    uint32_t numRecs() const { return m_recordCount; }
    // 1 once a file could not be opened or written (also when closing it failed); never reset.
    uint32_t errorCode() const { return m_errorCode; }
    // What the system said when errorCode() became 1 (no space left, permission denied, ...); empty when it
    // said nothing, or there is no error.
    std::error_code errorCause() const
    {
        return m_cause ? std::error_code(m_cause, std::generic_category()) : std::error_code();
    }
    KvlSpectrumFileHeader &currHeader() { return m_currHeader; }
    void setlogPath(const std::wstring &path) { m_logPath = path; }
    void setTimeType(bool timeType) { m_timeType = timeType; }
    bool timeType() const { return m_timeType; }
    // Records per file in count mode; below 1 means no limit.
    void setMaxNumRecs(int maxRecs) { m_maxNumRecs = maxRecs; }
    int maxNumRecs() const { return m_maxNumRecs; }
    uint32_t fileInterval() const { return m_fileInterval; }
    // Seconds between two updates of the stream.
    void setUpdateRate(float secs) { m_updateRate = secs; }
    // Whether header's FFT set-up differs from the current header's.
    bool isSetupChanged(const KvlSpectrumFileHeader *header) const;
    void closeFile();
    // Closes the file and goes back to the initial state; the next file starts afresh (and may reuse
    // a name written before).
    void finishFile();

private:
    void st_init(const StateEvent *event);
    void st_newfile(const StateEvent *event);
    void st_header(const StateEvent *event);
    void st_data(const StateEvent *event);
    void st_finish(const StateEvent *event);

    bool isSensorRecord(const SpecStreamEvent *event) const;
    bool openFile(const std::wstring &name, bool append);
    // Closes the file for a rollover onto the next one; the event opens it from st_init.
    void rollOver(uint64_t boundary, bool timeSplit);
    void noteWriteState();
    // The first error: errorCode() 1, and the errno of the failure that just happened on this thread.
    void noteError();
    // After a failed write: the closed file is cut back to its last whole line.
    void keepWholeLines();
    // The current header as the file's first lines; a file it does not reach whole is removed.
    void writeHeader();

    std::ofstream m_file;
    std::wstring m_outputFileName;
    std::string m_filePath; // of the file open
    std::wstring m_logPath;
    uint32_t m_errorCode = 0;
    int m_cause = 0; // errno of the failure of m_errorCode
    uint32_t m_fileInterval;
    uint32_t m_recordCount = 0;
    int32_t m_maxNumRecs = 0;
    KvlSpectrumFileHeader m_currHeader;
    bool m_timeType = true;
    float m_updateRate = 0.25f;

    std::set<std::string> m_writtenPaths; // since the last finishFile()
    int64_t m_lastTimeSplit = -1;
};
