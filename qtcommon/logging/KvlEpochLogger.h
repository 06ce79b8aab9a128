#pragma once

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>

#include <cstdint>

#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylTypes.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/logging/SActiveTrigger.h"

// The epoch (trigger event) text log of one device: one line per trigger activity record, one file
// per device and day. A record arriving while no file is open goes into the file already begun that
// day for that device, else into a new file named with the record's date and time. Every line is
// flushed at once; a file that cannot be opened or written ends logging with loggingFailed.
// Holds no locks: calls reach it from one thread at a time.
class KVLQTCOMMON_EXPORT KvlEpochLogger : public QObject
{
    Q_OBJECT
public:
    // The first argument is accepted and ignored.
    KvlEpochLogger(int, const QString &dir, int updateRate, QObject *parent = nullptr);
    ~KvlEpochLogger() override;

    void setDevId(const HylDeviceId &devId) { m_devId = devId; }
    void setFilePrefix(const QString &prefix) { m_prefix = prefix; }
    void setLogDevMode(HylLogMode mode) { m_devMode = mode; }
    void setLogProgMode(HylLogMode mode) { m_progMode = mode; }
    // Seconds; also sets the expected updates per duration when both numbers are positive.
    void setMeasEventDur(int seconds);

    // Makes sure a file is open for the record; false when none could be opened (or for a stop
    // record while none is open).
    bool fileCheck(const SActiveTrigger &actTrig, const QDateTime &dt);
    // Path of the open file; empty when none is open.
    QString logPath() const;
    int expUpdates() const { return m_expUpdates; }

public slots:
    void handleTrigActive(SActiveTrigger actTrig);
    void startLogging();
    void stopLogging();
    void stopStreaming();
    // Writes the closing line with the message and closes the file, when one is open.
    void fileClose(const QString &message);
    void deleteDelay();
    void handleWriteError();

signals:
    void loggingStopped();
    void loggingStarted();
    void newFileCreated(const QString &name);
    void dataTime(const QDateTime &dtime);
    void logProgress(uint32_t secs);
    void loggingFailed(const QString &msg);

private:
    QString newFilePath(uint16_t serial, const QDateTime &dt) const;
    // Writes UTF-8 text and flushes; on failure reports it and stops logging, returning false.
    bool writeLine(const QString &line);

    QFile m_file;
    QString m_dir;
    QString m_prefix = QStringLiteral("TNEpoch_");
    int m_updateRate;
    int m_measEventDur = 1;
    int m_expUpdates = 4;
    uint8_t m_lastState = 0;
    HylLogMode m_devMode{HYL_LOG_OFF};
    HylLogMode m_progMode{HYL_LOG_OFF};
    HylDeviceId m_devId;
    bool m_failing = false;
};
