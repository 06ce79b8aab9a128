#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include "acoustics/KvlAcousticsMetaTypes.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/KvlDevice.h"
#include "hyiface/logfiles/StatisticsRecords.h"
#include "hyiface/protocol/HylTrigger.h"
#include "kvlqtacoustics_export.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtcommon/logging/SActiveTrigger.h"

// Watches one device's spectra for event triggers and keeps that device's epoch log: lines for trigger
// starts, ends and active windows, for streaming starts and stops, and for every impulse found.
//
// Each enabled level trigger the program has to evaluate (the job's program triggers, and the device's own
// triggers until the device reports their state) is evaluated on every spectrum; a change of its regime
// becomes an SActiveTrigger record, logged and announced with signalTrigActive, or only announced with
// signalTrigActiveSt. Trigger records the device reports on its epoch stream (stream type 5) and trigger
// states of status frames are taken as the device's word. Triggers count from 0 in HylTrigger_5_6 and in
// status frames, from 1 in epoch-stream records and in the records of device triggers.
//
// Thread: lives in its device's worker thread and takes no lock but the log's. Every operation that changes
// it may be called from any thread: from another one it is delivered queued into the processor's thread.
// log() and the other queries are for that thread, or for a caller that knows the processor is idle;
// logLines() is for any thread.
//
// Triggers handed over in share mode stay the caller's (the device model's): the processor evaluates a
// private copy of each, so the caller's objects are never written from the worker thread. Whenever the
// regime of such a copy changes, trigRegimeChanged names the caller's object and the new regime, for the
// owner to apply in its own thread.
class KVLQTACOUSTICS_EXPORT KvlEpochProcessor
    : public QObject
    , public IStreamHandler
{
    Q_OBJECT
    Q_INTERFACES(IStreamHandler)

public:
    explicit KvlEpochProcessor(HylDeviceId devId, QObject *parent = nullptr);
    ~KvlEpochProcessor() override;
    KvlEpochProcessor(const KvlEpochProcessor &) = delete;
    KvlEpochProcessor &operator=(const KvlEpochProcessor &) = delete;

    // ---- configuration (any thread) ----
    // Bin i lies at (i + 0.5) × w Hz.
    void setBinWidth(double w);
    void setDeviceScale(const KvlDataScale &scale);
    // Hundredths of a second between spectra.
    void setUpdateRate(int rate);
    // Seconds of one measurement window; 0 or less counts no windows.
    void setMeasEventDur(int seconds);
    void setTrigAlarm(bool alarm);
    void setWavFft(bool wavFft);
    void setStreamFile(bool streamFile);
    // Replaces the watched triggers.
    void setTriggers(std::vector<std::shared_ptr<HylTrigger>> triggers, bool copy);
    // copy true: enabled level triggers are copied and become the processor's own; false (share mode):
    // every trigger is watched under the caller's object, evaluated on a private copy; one already watched
    // takes the caller's settings and starts unreported again.
    void addTriggers(std::vector<std::shared_ptr<HylTrigger>> triggers, bool copy);
    // Program triggers and device triggers the device has not reported go back to idle.
    void setTriggersInactive();

    // ---- queries (processor's thread) ----
    bool streamFile() const { return m_streamFile; }
    HylDeviceId devId() const { return m_devId; }
    const QStringList &log() const { return m_log; }
    // A copy of the log lines, for any thread: the processor's thread appends under a lock.
    QStringList logLines() const;
    // Some watched enabled level trigger is to be evaluated on spectra.
    bool checkActTrigNum() const;
    int eventDurCount() const { return m_eventDurCount; }
    uint32_t binCount() const { return m_binCount; }
    const double *binFreqs() const { return m_binFreqs.get(); }
    const KvlDataScale &dataScale() const { return m_dataScale; }
    int64_t curTime() const { return m_curTime; }
    // The trigger the processor evaluates for a watched one (a share-mode trigger's private copy);
    // null when it is not watched or is no level trigger.
    std::shared_ptr<const HylTrigger_5_6> evaluated(const std::shared_ptr<HylTrigger> &watched) const;

    // The level offset added to every raw bin and the shift of the thresholds, for a scale.
    static void levelScale(const KvlDataScale &scale, double &offset, float &thresholdShift);
    // The epoch-log line of the impulses of one second, one per impulse, in the C locale whatever the
    // user's locale is.
    static QString impulseLine(uint32_t timeStamp, const SImpulseStatistics::SIMP &imp);

signals:
    void signalTrigActive(SActiveTrigger actTrig);
    void signalTrigActiveStr(QString mes, HylDeviceId devId);
    void signalTrigActiveSt(SActiveTrigger actTrig);
    // A share-mode trigger's evaluated regime changed (0 idle, 1 pre-event, 2 active, 3 hold).
    void trigRegimeChanged(std::shared_ptr<HylTrigger> trigger, uint8_t regime, HylDeviceId devId);

public slots:
    // Connected by signature or functor: the order here (DataLost before Notify) is not the interface's.
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> payload,
                              HylDeviceId devId) override;
    void handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId devId) override;
    void handleStreamDataLost(HylDeviceId devId) override;
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload> payload, HylDeviceId devId) override;
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> payload, HylDeviceId devId) override;
    void resetData() override;
    void handleStreamStopped();
    void handleStreamFileStopped(int64_t curTime);
    void handleStreamStarted();
    void handleStreamFileStarted(QString mes, int64_t curTime);
    void handleImp(std::shared_ptr<SImpulseStatistics> imps, HylDeviceId devId);

private:
    // Appends a line under the log's lock; the processor's thread only.
    void appendLog(const QString &line);
    struct TrigEntry
    {
        std::shared_ptr<HylTrigger> key;      // the watched object, as handed over
        std::shared_ptr<HylTrigger_5_6> trig; // what is evaluated; null for other kinds
        bool shared = false;                  // trig is a private copy of key
        bool statusSeen = false;
        int64_t lastTime = 0;
        uint8_t reportedRegime = 0;
    };

    template<typename F>
    bool deliveredToOwnThread(F &&call);
    static std::vector<TrigEntry> makeEntries(const std::vector<std::shared_ptr<HylTrigger>> &triggers,
                                              bool copy);
    void insertEntries(std::vector<TrigEntry> entries);
    bool isEvaluated(const TrigEntry &e) const;
    void handleSpectrum(const HylStreamDataPayload &payload);
    void handleEpochRecord(const HylStreamDataPayload &payload);
    void evaluate(TrigEntry &e, double offset, float thresholdShift, int topFreq);
    SActiveTrigger makeRecord(int64_t time, int64_t offset, int32_t count, const HylTrigger_5_6 &t,
                              uint8_t state, TrigType kind) const;
    void emitRecord(const SActiveTrigger &record);
    void streamRecord(uint8_t state, const QString &mes, int64_t time);
    void reportRegimeChanges();

    std::vector<TrigEntry> m_trigs; // in the order added: the fixed order records come out in
    HylDeviceId m_devId;
    uint32_t m_binCount;
    std::shared_ptr<double[]> m_binFreqs;
    std::shared_ptr<double[]> m_binLevels;
    KvlDataScale m_dataScale;
    double m_binWidth = 1.0;
    int64_t m_curTime = 0;
    int64_t m_curSeq = 0;
    int m_measEventDur = 1;
    int m_updateRate = -1;
    int m_eventDurCount = 4;
    bool m_trigAlarm = false;
    bool m_wavFft = false;
    bool m_streamFile = false;
    QStringList m_log;
    mutable QMutex m_logMutex;
};
