#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <QList>
#include <QMap>
#include <QString>
#include <QThread>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/settings/TarnDeviceSettings.h" // WAVEMode

class QTimer;

// Replay speed offered by the chart view: "Real Time", "x2", "x4" and "MAX".
enum ReplayFILEVelocity : uint8_t {
    ReplayRealTime = 0,
    ReplayDouble = 1,
    ReplayQuadruple = 2,
    ReplayMax = 3,
};

using KvlEpochLog = QMap<HylDeviceId, QList<QString>>;

// Reader base of a replay player. The reader object belongs to the thread that created it (the
// player's), but its tick timer belongs to the reader's own thread: run() of a derived reader opens
// its file there, emits startMTimer and runs the event loop, so every tick - reading a record and
// emitting its payloads - runs in the reader's thread, never in the player's. The timer controls
// (start, pause, resume, period, exit) may be called from any thread and take effect in the reader's
// thread. Destroying a reader ends the event loop and waits for the thread.
class KVLQTCOMMON_EXPORT KvlDataThread : public QThread
{
    Q_OBJECT
public:
    explicit KvlDataThread(const QString &fileName, QObject *parent = nullptr);
    ~KvlDataThread() override;

    QString fileName() const { return m_fileName; }
    qint64 timerTime() const { return m_interval.load(); }
    QTimer *timer() const { return m_timer; }

public slots:
    void slotStartTimer();
    // Takes the period only when it differs from both the stored and the timer's interval.
    void setTimerTime(qint64 ms);
    void pause();
    void resume();
    virtual void exitThread();

signals:
    void streamHeaderReady(std::shared_ptr<HylStreamEventHeaderPayload> pHeader, HylDeviceId devId,
                           std::shared_ptr<HylDevice> dev);
    void streamDataReady(std::shared_ptr<HylStreamDataPayload> pdata, HylDeviceId devId);
    void streamNotify(std::shared_ptr<HylStreamNotifyPayload> pNotify, HylDeviceId devId);
    void startMTimer();
    void signalTotalPower(HylDeviceId devId, double val);

protected:
    // Ends the event loop and waits for the thread; derived destructors call it before their members go.
    void stopAndWait();
    // Runs fn in the reader's thread: at once when called there, else queued to the timer.
    void inReaderThread(std::function<void()> fn);

    QTimer *m_timer;
    QString m_fileName;
    std::atomic<qint64> m_interval{500};
};

// Player base: makes a stored log behave like a live device stream. Re-emits what its reader produces
// under the signals of a stream adapter, paces the reader, and keeps the epoch log of the replay. Used
// from one thread (the one that creates its readers); takes no lock.
class KVLQTCOMMON_EXPORT KvlDataFile : public QObject
{
    Q_OBJECT
public:
    explicit KvlDataFile(QObject *parent = nullptr);
    // Asks a running reader to quit and waits for it.
    ~KvlDataFile() override;

    void setReplayVel(ReplayFILEVelocity vel, int numChannels);
    void setAdjacent(bool adjacent, int numChannels);
    void setRegFFTMode(FFTMode mode) { m_fftMode = mode; }
    void setRegWAVEMode(WAVEMode mode) { m_wavMode = mode; }
    void calcTimerTime(int numChannels);
    void setConnections();

    void processStop();
    void quitThread();
    void processPause();
    void pauseThread();
    void processResume();
    void resumeThread();

    qint64 curTime() const { return m_curTime; }
    QList<HylDeviceId> channelDevices() const { return m_channelDevices; }
    HylDeviceId devId(int index) const;
    bool containsDevId(const HylDeviceId &id) const { return m_channelDevices.contains(id); }
    HylDeviceId hostDevId() const { return m_hostDevId; }
    bool isAdjacent() const { return m_adjacent; }

    void addEpochMessg(const HylDeviceId &id, const QList<QString> &lines);
    void writeEpochBuff(KvlEpochLog &target, KvlEpochLog &source, bool adjacent);
    KvlEpochLog epochLogLists() const;
    void clearEpochLog();

    qint64 timerTime() const { return m_timerTime; }
    qint64 baseTime() const { return m_baseTime; }
    uint8_t blockDivider() const { return m_blockDivider; }
    ReplayFILEVelocity replayVel() const { return m_velocity; }
    KvlDataThread *reader() const { return m_reader; }

signals:
    void streamHeaderReady(std::shared_ptr<HylStreamEventHeaderPayload> pHeader, HylDeviceId devId,
                           std::shared_ptr<HylDevice> dev);
    void streamDataReady(std::shared_ptr<HylStreamDataPayload> pdata, HylDeviceId devId);
    void streamNotify(std::shared_ptr<HylStreamNotifyPayload> pNotify, HylDeviceId devId);
    void threadFinished();
    void streamFileStarted(QString mes, qint64 curTime);
    void streamFileFinished(qint64 curTime);
    void signalDeviceReady(HylDevice dev);
    void signalTotalPower(HylDeviceId devId, double val);

public slots:
    void handleDataReady(std::shared_ptr<HylStreamDataPayload> pdata, HylDeviceId devId);
    void handleHdrReady(std::shared_ptr<HylStreamEventHeaderPayload> pHeader, HylDeviceId devId,
                        std::shared_ptr<HylDevice> dev);
    void handleNotify(std::shared_ptr<HylStreamNotifyPayload> pNotify, HylDeviceId devId);
    void handleTrigActiveStr(QString mes, HylDeviceId devId);
    void handleTotalPower(HylDeviceId devId, double val);

private slots:
    void handleReaderFinished();

protected:
    bool readerRunning() const;
    void applyTimerTime();
    // Quits and waits for the current reader, then schedules it for deletion and forgets it.
    void dropReader();
    static void joinReader(KvlDataThread *reader);

    KvlDataThread *m_reader = nullptr;
    qint64 m_timerTime = 500;
    qint64 m_baseTime = 500;
    ReplayFILEVelocity m_velocity = ReplayRealTime;
    FFTMode m_fftMode = FFTMode(0);
    WAVEMode m_wavMode = WAVEMode(0);
    qint64 m_curTime = 0;
    KvlEpochLog m_epochLog;
    KvlEpochLog m_epochBuff;
    QList<HylDeviceId> m_channelDevices;
    HylDeviceId m_hostDevId;
    bool m_adjacent = false;
    int32_t m_dataOffset = 0;
    uint8_t m_blockDivider = 1;
};
