#pragma once

#include <cstdint>
#include <map>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include "hyiface/logfiles/KvlWavWriter.h"
#include "kvlqtcommon_export.h"

class QFile;
class KvlWAVFile;

// Joins the WAV logs that single-hydrophone devices recorded over the same periods into one
// multi-channel WAV file per start minute, one channel per device, and writes a merge log of every
// decision. Set it up (range, file length, output folder, files, channel map), then call startMerge
// once: it runs in the calling thread and lets the application process its events between blocks,
// so a slot of the same thread can call abortMerge. Every output file is finished (its sizes
// patched) when its entry ends, also on abort or after a write failure.
class KVLQTCOMMON_EXPORT KvlWavMerger : public QObject
{
    Q_OBJECT
public:
    using ChannelFiles = std::map<uint8_t, QList<KvlWAVFile *>>;
    using MergePlan = std::map<int64_t, ChannelFiles>;

    KvlWavMerger();
    ~KvlWavMerger() override;

    int fileLength() const { return m_fileLength; }
    void setFileLength(int minutes) { m_fileLength = minutes; }
    QDateTime startTime() const { return m_startTime; }
    void setStartTime(const QDateTime &time) { m_startTime = time; }
    QDateTime endTime() const { return m_endTime; }
    void setEndTime(const QDateTime &time) { m_endTime = time; }
    QString outputDir() const { return m_outputDir; }
    void setOutputDir(const QString &dir) { m_outputDir = dir; }

    void addFile(const QString &name) { m_fileNames.append(name); }
    QList<QString> fileList() const { return m_fileNames; }
    int numFiles() const { return int(m_fileNames.size()); }
    void removeFile(const QString &name);

    void setChannelDevice(uchar channel, ushort serial) { m_channelDevices[channel] = serial; }
    uchar deviceChannel(ushort serial) const;
    QList<ushort> getChannels() const;
    void setChannels(const QList<ushort> &serials);

    static ushort serialFromFname(const QString &name);
    static QDateTime datetimeFromFname(const QString &name);

    const MergePlan &mergePlan() const { return m_plan; }
    // The merge log actually opened by the last merge; empty before the first.
    QString logFileName() const;

public slots:
    void startMerge();
    void abortMerge() { m_abort = true; }

signals:
    void mergeComplete();
    void mergeStatusMsg(QString status);
    void mergeAborted();
    void mergeFailed(QString reason);
    void mergeProgress(uint8_t percent);

public:
    void initLog();
    void log(const QString &message);
    void buildMergePlan();
    void logMergePlan();
    void runMergePlan();
    void handleWriteError();

private:
    // Dispatches one record until the writer has taken it; false after a write error (reported).
    bool writeRecord(KvlWavEventData *record, int timeStamp);
    void finishOutput();

    MergePlan m_plan;
    QStringList m_fileNames;
    QList<KvlWAVFile *> m_openedFiles;
    std::map<uint8_t, uint16_t> m_channelDevices;
    KvlWavWriter m_writer;
    int m_fileLength = 0;
    QString m_outputDir;
    QTextStream m_log;
    QString m_logFileName;
    QDateTime m_startTime;
    QDateTime m_endTime;
    bool m_abort = false;
    bool m_running = false;
};
