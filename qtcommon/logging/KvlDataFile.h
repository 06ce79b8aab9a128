#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <QDeadlineTimer>
#include <QList>
#include <QMap>
#include <QPointer>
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
// its file there and emits startMTimer, which runs the first tick at once and starts the timer; the
// event loop then runs the later ticks, so every tick - reading a record and emitting its payloads -
// runs in the reader's thread, never in the player's. The timer controls (start, pause, resume,
// period, exit) may be called from any thread and take effect in the reader's thread. Destroying a
// reader ends the event loop and waits for the thread.
//
// The reader keeps its own clock: tick k is due tickDueMs(k) after the start, one period after the
// previous one, so a file's samples are handed on at their pace from its first tick on and its end is
// found when the samples have run out, not a period later.
class KVLQTCOMMON_EXPORT KvlDataThread : public QThread
{
    Q_OBJECT
public:
    explicit KvlDataThread(const QString &fileName, QObject *parent = nullptr);
    ~KvlDataThread() override;

    QString fileName() const { return m_fileName; }
    qint64 timerTime() const { return m_interval.load(); }
    QTimer *timer() const { return m_timer; }
    // Ticks run so far, and when tick k is due on the reader's clock (ms after its first tick); a pause
    // or a new period starts the count anew from the tick after it.
    quint64 ticksRun() const { return m_ticksRun.load(); }
    qint64 tickDueMs(quint64 tick) const;

public slots:
    void slotStartTimer();
    // Takes the period only when it differs from both the stored and the timer's interval.
    void setTimerTime(qint64 ms);
    void pause();
    void resume();
    virtual void exitThread();
    // One tick, in the reader's thread: what the timer runs. A derived reader reads its next record.
    void tickNow();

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
    // Reads and emits the next record; called in the reader's thread by tickNow.
    virtual void readRecord() {}

    QTimer *m_timer;
    QString m_fileName;
    std::atomic<qint64> m_interval{500};

private:
    // Starts the timer with the schedule counted from the next tick, due one period from now.
    void restartSchedule(bool tickAtOnce);

    std::atomic<quint64> m_ticksRun{0};
    std::atomic<quint64> m_scheduleTick{0};
    std::atomic<qint64> m_scheduleMs{0};
    std::atomic<qint64> m_scheduleInterval{500};
    qint64 m_clockStartNs = -1; // the reader thread's; -1 until the first tick
};

// Player base: makes a stored log behave like a live device stream. Re-emits what its reader produces
// under the signals of a stream adapter, paces the reader, and keeps the epoch log of the replay. Used
// from one thread (the one that creates its readers); takes no lock.
//
// Each start of a reader is one run, and each run reports its end - streamFileFinished, then
// threadFinished - exactly once: when its reader has read the file to its end or was stopped. A run
// replaced by a new start, or cut off by the player's destruction, reports nothing, and none of its
// payloads still on their way is passed on. The player owns its reader: it deletes it once it has
// reported its end, and stops, restarts and destruction may come at any moment.
//
// A run that read its file to the end may be continued by the next file of the same recording: the
// continuation, asked after streamFileFinished, starts the next run and answers true, and the stream
// goes on - threadFinished, which takes down what consumes the stream, comes only at the end of the
// last run. A stopped run is never continued.
class KVLQTCOMMON_EXPORT KvlDataFile : public QObject
{
    Q_OBJECT
public:
    explicit KvlDataFile(QObject *parent = nullptr);
    // Ends a running reader and waits for it, without reporting its end.
    ~KvlDataFile() override;

    void setReplayVel(ReplayFILEVelocity vel, int numChannels);
    void setAdjacent(bool adjacent, int numChannels);
    void setRegFFTMode(FFTMode mode) { m_fftMode = mode; }
    void setRegWAVEMode(WAVEMode mode) { m_wavMode = mode; }
    void calcTimerTime(int numChannels);

    // Asks the reader to end; its end is reported once it has.
    void processStop();
    // Asked at the end of a run that read its file to the end; see the class comment.
    void setContinuation(std::function<bool()> next) { m_continuation = std::move(next); }
    // Ends the reader and waits for it until deadline; once it has ended, its last payloads and its end
    // are reported before this returns. Returns whether the reader has ended (true when there was none).
    bool stopReader(QDeadlineTimer deadline = QDeadlineTimer(5000));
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
    KvlDataThread *reader() const { return m_reader.data(); }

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

protected:
    bool readerRunning() const;
    void applyTimerTime();
    // Starts a new run with reader, which the player now owns: a reader still running is ended first,
    // without reporting its end.
    void startReader(KvlDataThread *reader);
    // Ends the current reader without reporting its end; derived destructors call it while their
    // members, which the reader's queued payloads reach, are still there.
    void dropReader();
    // A run's reader has ended (its thread joined), before the run reports its end: what the reader noted
    // of its file is taken here. stopped: the run was asked to end before the file's end.
    virtual void readerFinished(KvlDataThread * /*reader*/, bool /*stopped*/) {}

    QPointer<KvlDataThread> m_reader;
    qint64 m_timerTime = 500;
    qint64 m_baseTime = 500;
    ReplayFILEVelocity m_velocity = ReplayRealTime;
    FFTMode m_fftMode = FFT_DISP_SPECTRUM;
    WAVEMode m_wavMode = WAVE_DISP_SPECTROGRAM;
    qint64 m_curTime = 0;
    KvlEpochLog m_epochLog;
    KvlEpochLog m_epochBuff;
    QList<HylDeviceId> m_channelDevices;
    HylDeviceId m_hostDevId;
    bool m_adjacent = false;
    int32_t m_dataOffset = 0;
    uint8_t m_blockDivider = 1;

private:
    void readerEnded(KvlDataThread *reader);
    // Connects what reader emits to this run only.
    void setConnections(KvlDataThread *reader, uint64_t run);

    uint64_t m_run = 0;
    bool m_stopAsked = false;
    std::function<bool()> m_continuation;
};
