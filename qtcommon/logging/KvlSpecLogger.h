#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylJobSettings.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/device/SSELSettings.h"
#include "hyiface/logfiles/KvlSpecWriter.h"
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"
#include "hyiface/logfiles/StatisticsRecords.h"
#include "hyiface/protocol/HylBlockNumbering.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/logging/KvlNoiseFilter.h"

// Records one device's spectrum stream into spectrum/event text logs: a log header from each stream
// event header, one spectrum line per data payload. The writer (KvlSpecWriter) decides when a file
// starts; the logger fills the records and reports new files, progress and failures.
//
// In the noise-calibration mode (setFFTMode(FFT_LOG_NOISE_CALIBRATION)) every logged spectrum is also added
// to a KvlNoiseFilter, the log takes the filter's fixed name, and stopping turns the sums into the curve.
//
// A write failure is reported once through loggingFailed (what the system said of it, when it said
// anything, then the advice on a line of its own), followed by loggingStopped; the logger then
// takes no more data until stopLogging() is called, after which the next event header starts afresh.
//
// No locks: calls must reach a logger from one thread at a time. Payloads and statistics are only read.
class KVLQTCOMMON_EXPORT KvlSpecLogger : public QObject
{
    Q_OBJECT
public:
    KvlSpecLogger(int fileLenSecs, QString logPath, QString prefix, QObject *parent = nullptr);
    // Closes the current file as it stands; emits nothing.
    ~KvlSpecLogger() override;

    void processStreamEvent(SpecStreamEvent *event);

    void setFFTMode(FFTMode mode);
    void setTypeMode(FFTMode mode);
    FFTMode typeMode() const { return m_typeMode; }
    void setDevId(const HylDeviceId &id);
    HylDeviceId devId() const { return m_devId; }
    void setIfDeviceFFT(bool deviceFFT);
    void prepareNoiseLog();
    std::shared_ptr<KvlNoiseFilter> noiseFilter() const { return m_noiseFilter; }
    KvlSpectrumFileHeader *fileHeader() { return &m_headerTemplate; }
    void setComment(const QString &comment) { m_comment = comment; }
    void setAdjacentT(uint64_t time) { m_adjacentT = time; }
    void setSELSettings(const SSELSettings &settings) { m_selSettings = settings; }
    void setImpSettings(const SImpDetectSettings &settings) { m_impSettings = settings; }
    void setMaxNumRecs(int maxRecs, bool timeType);
    int maxNumRecs() const { return m_maxNumRecs; }
    float updateRate() const { return m_updateRate; }
    // Record limit of one file of the given length for the job's spectrum rate.
    void calcMaxNumRecs(const HylJobSettings &job, int minutes);
    void setLogPath(const QString &logPath);
    QString logPath() const { return m_logPath; }
    QString prefix() const { return m_prefix; }
    int fileLenSecs() const { return m_fileLenSecs; }

    // The file writer, for tests and for the subclasses.
    KvlSpecWriter &writer() { return *m_writer; }

signals:
    void loggingStopped();
    void newFileCreated(QString name);
    void dataTime(QDateTime dtime);
    void logProgress(uint32_t secs);
    void loggingFailed(QString msg);

public slots:
    void handleEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> payload, HylDeviceId devId,
                        std::shared_ptr<HylDevice> device);
    void handleData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId devId);
    void stopLogging();
    void handleWriteError();

protected:
    // Data of another device is dropped; a serial of 0 accepts every device.
    bool acceptsDevice(const HylDeviceId &id) const;
    bool isNoiseMode() const { return m_typeMode == FFT_LOG_NOISE_CALIBRATION && m_noiseFilter; }
    // Hands one record to the writer, then reports the progress of the current file.
    void logRecord(KvlSpectrumEventData *record, SENSOR_LOG_TYPE logType = SENSOR_LOG_ACCEL_MAG);
    void setWriterTimeType(bool timeType) { m_writer->setTimeType(timeType); }
    void setWriterMaxNumRecs(int maxRecs);
    // Copies the template's computer, user, client, job name and personnel into a header.
    void fillFromTemplate(KvlSpectrumFileHeader &header) const;

    HylDeviceId m_devId;
    KvlSpectrumFileHeader m_headerTemplate;
    std::unique_ptr<KvlSpecWriter> m_writer;
    QString m_prefix;
    int m_fileLenSecs;
    QString m_logPath;
    float m_secsPerRec = 0;
    FFTMode m_typeMode = FFT_LOG_SPECTRUM;
    uint64_t m_adjacentT = 0;
    SSELSettings m_selSettings;
    SImpDetectSettings m_impSettings;
    QString m_comment;
    float m_temperature = 0;
    float m_humidity = 0;
    uint32_t m_ptsPerRec = 0;
    bool m_ifDeviceFFT = true;
    std::shared_ptr<KvlNoiseFilter> m_noiseFilter;

private:
    void finishLogging();
    // A writer that failed keeps its error: a fresh one with the same settings replaces it.
    void renewWriter();

    int m_maxNumRecs = 0;
    float m_updateRate = 0.25f;
    bool m_writeFailed = false;
    HylBlockNumbering m_numbering;
};

// Wave statistics of the acoustic processors, one line per update (file type 2).
class KVLQTCOMMON_EXPORT KvlWavStatsLogger : public KvlSpecLogger
{
    Q_OBJECT
public:
    KvlWavStatsLogger(int fileLenSecs, QString logPath, QString prefix, QObject *parent = nullptr);

public slots:
    void handleStatsReady(std::shared_ptr<SWavStatistics> stats, HylDeviceId devId);
    void handleSEChanged(SSELSettings selSettings);
};

// Impulses of the acoustic processors, one line per impulse (file type 4).
class KVLQTCOMMON_EXPORT KvlImpLogger : public KvlSpecLogger
{
    Q_OBJECT
public:
    KvlImpLogger(int fileLenSecs, QString logPath, QString prefix, QObject *parent = nullptr);

    void setTimeType(bool timeType) { setWriterTimeType(timeType); }
    void setMaxNumRecs(int maxRecs) { setWriterMaxNumRecs(maxRecs); }

public slots:
    void handleImpReady(std::shared_ptr<SImpulseStatistics> stats, HylDeviceId devId);
    void handleImpDetectChanged(SImpDetectSettings impSettings);
};

// Clicks of the acoustic processors, one line per click (file type 9).
class KVLQTCOMMON_EXPORT KvlClickLogger : public KvlSpecLogger
{
    Q_OBJECT
public:
    KvlClickLogger(int fileLenSecs, QString logPath, QString prefix, QObject *parent = nullptr);

    void setTimeType(bool timeType) { setWriterTimeType(timeType); }
    void setMaxNumRecs(int maxRecs) { setWriterMaxNumRecs(maxRecs); }

public slots:
    void handleClickReady(std::shared_ptr<SClickStatistics> stats, HylDeviceId devId);
};

// Accelerometer/magnetometer (kind 0, file type 6) or battery (kind 1, file type 7) records of the
// status stream, dated by the device's clock. Acc/mag records wait for readyToLogging; battery
// records do not.
class KVLQTCOMMON_EXPORT KvlSensorsLogger : public KvlSpecLogger
{
    Q_OBJECT
public:
    KvlSensorsLogger(int fileLenSecs, QString logPath, QString prefix, QObject *parent = nullptr);

    void setReady(bool ready) { m_ready = ready; }
    bool isReady() const { return m_ready; }
    void setLogType(SENSOR_LOG_TYPE kind) { m_logType = kind; }
    SENSOR_LOG_TYPE logType() const { return m_logType; }
    void setTimeType(bool timeType) { setWriterTimeType(timeType); }
    void setDevice(const HylDevice &device);
    void setLogParams(SENSOR_LOG_TYPE kind, int maxRecs, const QString &logPath);

public slots:
    void handleDataReady(std::shared_ptr<HylStatusDataPayload> pdata, HylDeviceId devId);
    void readyToLogging() { m_ready = true; }
    void devTimeUpdated(HylDevice hylDevice);

private:
    HylDevice m_device;
    bool m_ready = false;
    SENSOR_LOG_TYPE m_logType = SENSOR_LOG_ACCEL_MAG;
};
