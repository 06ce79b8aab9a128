#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "hyiface/logfiles/KvlSpectrumEventData.h"
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/logging/KvlDataFile.h"
#include "qtcommon/settings/CSignalPowerSettings.h"

// Reader of a spectrum log replay: one text line per tick becomes an event header, a total-power
// value over the signal-power band, and a spectrum data payload.
class KVLQTCOMMON_EXPORT KvlFFTDataThread : public KvlDataThread
{
    Q_OBJECT
public:
    KvlFFTDataThread(const QString &fileName, int64_t startPos, QObject *parent = nullptr);
    ~KvlFFTDataThread() override;

    void setFileHeader(std::shared_ptr<KvlSpectrumFileHeader> header) { m_header = std::move(header); }
    void setSignalPowerSet(const CSignalPowerSettings &settings);
    std::shared_ptr<KvlSpectrumFileHeader> fileHeader() const { return m_header; }
    std::shared_ptr<KvlSpectrumFileData> fileDate() const { return m_record; }
    int firstBin() const { return m_firstBin; }
    int lastBin() const { return m_lastBin; }

    void readRecord() override;

    // One line step of the reader: the line at readPos, which then moves past it. The file's last line
    // without its line end is read once (Skipped when it is cut short, fewer levels than it announces);
    // after the last line, and from then on, End.
    enum class LineStep { Read, Skipped, End };
    static LineStep nextLine(std::ifstream &in, int64_t &readPos, std::string &line);

    // The lines of the file that are no spectrum (a damaged line, levels other than the count it announces)
    // and were passed over: how many, and the numbers of the first few (1 for the file's first line). Read
    // once the reader has ended.
    int64_t passedOverCount() const { return m_passedOverCount; }
    const std::vector<int64_t> &passedOverLines() const { return m_passedOverLines; }

public slots:
    void formSignalReady();

protected:
    void run() override;

private:
    std::shared_ptr<KvlSpectrumFileHeader> m_header;
    std::shared_ptr<KvlSpectrumFileData> m_record;
    std::ifstream m_stream;
    CSignalPowerSettings m_powerSettings;
    int32_t m_firstBin = 0;
    int32_t m_lastBin = 0;
    int64_t m_readPos = 0;
    int64_t m_lineNumber = 0; // of the line at m_readPos
    int64_t m_passedOverCount = 0;
    std::vector<int64_t> m_passedOverLines;
};

// Plays a spectrum text log as the spectrum stream of the device that recorded it.
class KVLQTCOMMON_EXPORT KvlFFTFile : public KvlDataFile
{
    Q_OBJECT
public:
    explicit KvlFFTFile(const QString &fileName, QObject *parent = nullptr);
    ~KvlFFTFile() override;

    bool headerPrepare(bool resetEpoch);
    void processData();
    void setSignalPowerSet(const CSignalPowerSettings &settings);
    std::shared_ptr<KvlSpectrumFileHeader> fileHeader() const { return m_header; }
    std::shared_ptr<KvlSpectrumFileData> fileDate() const { return m_firstRecord; }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &name) { m_fileName = name; }
    std::shared_ptr<HylDeviceId> devId() const;
    int64_t dataOffset() const { return m_dataOffset; }
    // Why the last headerPrepare refused the file; empty when it did not.
    QString errorString() const { return m_errorString; }
    // The lines the last run that ended passed over (see KvlFFTDataThread::passedOverCount).
    int64_t passedOverCount() const { return m_passedOverCount; }
    const std::vector<int64_t> &passedOverLines() const { return m_passedOverLines; }

protected:
    void readerFinished(KvlDataThread *reader, bool stopped) override;

private:
    bool refuse(const QString &reason);

    std::shared_ptr<KvlSpectrumFileHeader> m_header;
    std::shared_ptr<KvlSpectrumFileData> m_firstRecord;
    std::ifstream m_stream;
    QString m_fileName;
    int64_t m_dataOffset = 0;
    std::optional<CSignalPowerSettings> m_powerSettings;
    QString m_errorString;
    int64_t m_passedOverCount = 0;
    std::vector<int64_t> m_passedOverLines;
};
