#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/logfiles/KvlSpecWriter.h"
#include "hyiface/logfiles/KvlWavHeader.h"
#include "hyiface/logfiles/KvlWavWriter.h"
#include "hyiface/protocol/HylBlockNumbering.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/devicelink/IStreamHandler.h"

// Records the waveform stream of one device (a hydrophone, or an array behind its Gantry Unit) into
// WAV log files: each stream event header becomes an INFO record and a set-up record, each data
// payload a data record, and the WAV writer lays out the files and decides where one ends.
//
// In the WAV time-test mode (setWavTimeLog(1)) no audio is written: each event header adds one line
// to a "Wave Data Time Test" text log that shows how the device's sequence numbers and the
// computer's clock advanced since the previous header.
//
// A write failure is reported once through loggingFailed (the writer's error text and what the system
// said of it, then a line with the advice to check the disk when the disk is full, else an empty one),
// followed by loggingStopped; the logger then takes no more data until stopLogging()
// is called, after which the next event header opens a new file.
//
// Lives in the device's worker thread; no locks, so its calls must come from one thread at a time.
// Sample bytes go from the payload to the writer by pointer.
class KVLQTCOMMON_EXPORT KvlWavLogger : public QObject
{
    Q_OBJECT
public:
    // A file length below one second is taken as one second.
    KvlWavLogger(int fileLengthSecs, QString folder, QString prefix);
    // Closes the files as they stand; callers end logging with stopLogging() first.
    ~KvlWavLogger() override;

    HylLogMode wavTimeLog() const { return m_timeTestMode; }
    int fileLength() const { return m_fileLength; }
    QString folder() const { return m_folder; }
    // Set before the first header arrives.
    void setWavTimeLog(HylLogMode mode) { m_timeTestMode = mode; }

    void processWavStreamEvent(WavStreamEvent *event);
    void processSStreamEvent(SpecStreamEvent *event);

signals:
    void loggingStopped();
    void newFileCreated(QString name);
    void dataTime(QDateTime dtime);
    void logProgress(uint32_t secs, uint32_t maxLen);
    void loggingFailed(QString msg);
    void testDataReady(KvlWavTestInfoData testInfoData);
    void needToAdjustTime(HylDeviceId devId);

public slots:
    void handleWavEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> payload, HylDeviceId devId,
                           std::shared_ptr<HylDevice> device);
    void handleWavData(std::shared_ptr<HylStreamDataPayload> payload);
    // The headers and payloads of one pass of the adapter, in order, as the two above take them.
    void handleDelivery(std::shared_ptr<const HylStreamDelivery> delivery, HylDeviceId devId);
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> payload, HylDeviceId devId);
    void stopLogging();
    void handleWriteError();
    // The stream was started again (a start message sent): the device numbers its samples anew, so
    // the next header that does not follow on from the last sample recorded begins a new file even
    // when it matches a second recorded already.
    void handleStreamStarted();

private:
    void handleTimeTestHdr(const HylStreamEventHeaderPayload &payload, const HylDeviceId &devId);
    void finishLogging();
    void reportFailure(const QString &text);
    std::unique_ptr<KvlSpecWriter> makeTestWriter() const;

    KvlWavWriter m_writer;
    QString m_prefix;
    int m_fileLength;
    QString m_folder;
    uint8_t m_lastDataEpoch = 0;
    uint32_t m_fileStartStamp = 0;
    HylLogMode m_timeTestMode = HYL_LOG_OFF;
    int64_t m_lastTestSeq = 0;
    int64_t m_lastTestClock = 0;
    std::unique_ptr<KvlSpecWriter> m_testWriter;
    std::shared_ptr<HylStreamHeadStatusChunk> m_headStatus;
    bool m_writeFailed = false;
    HylBlockNumbering m_numbering;
    // The sample the next header of a device stream should start its second with: the one after the
    // last sample handed to the writer (while one was since the last header or stop).
    uint64_t m_nextSample = 0;
    bool m_haveNextSample = false;
    // The latest second a header of the stream named (while a sample is recorded), and whether the
    // stream was started again since: a header that goes back in samples is then a new run, not a
    // second sent again.
    int64_t m_lastHeaderTime = INT64_MIN;
    bool m_streamStarted = false;
    // The latest second recorded when the stream was started again; the old run's samples still on
    // their way when it was are at most this many seconds younger.
    int64_t m_startedAfter = INT64_MIN;
    static constexpr int64_t kInFlightSecs = 2;
};
