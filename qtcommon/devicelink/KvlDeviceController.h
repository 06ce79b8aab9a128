#pragma once

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/device/KvlDevice.h"
#include "hyiface/protocol/HylCommand.h"
#include "hyiface/protocol/HylEnquireTimeSync.h"
#include "hyiface/protocol/HylJobSetupCmd.h"
#include "hyiface/protocol/HylTrigger.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/devicelink/HylCommandAdapter.h"

class HylSetTimeCmd;
class QThread;

// The program's handle on one device: it keeps the device model current, turns the job's calls into
// commands for the device's command adapter and the adapter's answers into model changes and signals.
//
// The controller lives in the thread that creates it (the GUI thread in the program). Its adapter runs
// in a worker thread of its own, reached only through queued connections; payloads cross as
// std::shared_ptr. Destroying the controller quits and waits for that thread, which deletes the
// adapter. A device of type 16 gets no adapter: its kind sets up a link of its own.
//
// Timed commands (job set-up release and enquiry, trigger set-up steps) are single shots in the
// controller's thread with the controller as context, so none fires after it is gone.
class KVLQTCOMMON_EXPORT KvlDeviceController : public QObject
{
    Q_OBJECT

public:
    // Runs an action delayMs from now in the controller's thread. Tests replace it to see the delays
    // asked for and to fire the actions themselves; the default is a single-shot timer.
    using SingleShot = std::function<void(int delayMs, std::function<void()> action)>;

    static constexpr int kClockPeriodMs = 1000;
    static constexpr int kJobSetupReleaseMs = 200;
    static constexpr int kJobSetupEnquiryMs = 400;
    static constexpr int kTriggerStepMs = 200;
    // A read or a set time whose answer fails its CRC is sent again, at most this many times in a row.
    static constexpr int kMaxCorruptRetries = 3;

    KvlDeviceController(std::shared_ptr<HylDevice> device, HylConnectionType connType,
                        QObject *parent = nullptr);
    explicit KvlDeviceController(HylConnectionType connType, QObject *parent = nullptr);
    ~KvlDeviceController() override;

    KvlDeviceController(const KvlDeviceController &) = delete;
    KvlDeviceController &operator=(const KvlDeviceController &) = delete;

    // The controller of the kind that belongs to the device's type (5, 7, 15 hydrophone, 8 gantry unit,
    // 13 recorder, 16 array, else the base), without a parent; the caller owns it. Empty, with a
    // diagnostic, when no device is given. A device whose class does not fit its type gives that type's
    // controller with a new device.
    static std::shared_ptr<KvlDeviceController> createController(std::shared_ptr<HylDevice> device,
                                                                 HylConnectionType connType);

    KvlDevice *device() const { return m_device.get(); }
    std::shared_ptr<KvlDevice> devicePtr() const { return m_device; }
    // The adapter keeps the address it was given at construction.
    void setDevice(std::shared_ptr<HylDevice> device);
    const uint32_t &baudRate() const { return m_baudRate; }
    void setBaudRate(const uint32_t &baudRate) { m_baudRate = baudRate; }
    QString serialPortName() const { return m_serialPortName; }
    void setSerialPortName(const QString &name) { m_serialPortName = name; }
    HylConnectionType connType() const { return m_connType; }
    // Only the command channel (0) is opened, closed and reported.
    void openChannel(HylChannel chan);
    void closeChannel(HylChannel chan);
    // For an array device (type 16) also stops its member deadline and closes its WebSocket.
    void closeAll();
    // Whether a serial command channel opens its port by itself after failed sends, and polls a port
    // that is gone (the default); off where the owner opens a lost channel again on its own schedule.
    void setChannelReopensOnItsOwn(bool reopens)
    {
        if (m_adapter)
            m_adapter->setReopensPortOnItsOwn(reopens);
    }
    // Whether the command channel last reported itself open. Any thread may ask.
    bool isCmdChanOpen() const { return m_cmdChanOpen.load(); }
    bool settingsReady() const { return m_settingsReady; }
    void setSettingsReady(bool ready) { m_settingsReady = ready; }
    void clearConfigStat();
    // Whether the device clock ticks (from the first set-time answer until closeAll).
    bool isClockRunning() const { return m_clockTimer.isActive(); }
    QDateTime deviceTimeUtc() const;
    QDateTime deviceTimeLocal() const;
    void createBaseConnections();
    // Whether an adapter (and its thread) exists: none for a device of type 16.
    bool hasAdapter() const { return m_adapter != nullptr; }

    void setSingleShot(SingleShot singleShot);
    // The array kind's enquiry over CGI when this is its controller and its CGI link is on.
    void qvrProcEnquire() const;

public slots:
    virtual void sendEnquire() const;
    virtual void sendJobSetup(const HylJobTagMap &map, bool queued);
    virtual void enquireJobSetup() const;
    virtual void sendSetTime(int64_t time) const;
    virtual void resetDevice() const;
    // An array device (type 16) asks for its configuration over CGI instead (qvrProcEnquire).
    virtual void startUpProc();
    virtual void resetPassword() const;
    virtual void enquireTriggers() const;
    virtual void clearTriggers() const;
    virtual void enquireTimeSync() const;
    virtual void setupTriggers(std::vector<std::shared_ptr<HylTrigger>> triggers, bool enquireAfter);
    virtual void mergeJobSettings(const HylJobTagMap &map);
    virtual void handleAdapterResponse(std::shared_ptr<const HylControlMsgPayload> resp);
    virtual void handleErrorResponse(std::string errorMes);
    void updateStreamStatus(HylPort port, HylPortConnStatus status);
    void tickDeviceTime();
    void handleAdapterConnection();
    void handleAdapterClosed();
    void disConnectBaseConnections();

signals:
    void adapterCmdReady(std::shared_ptr<HylControlMsgPayload> payload) const;
    void requestOpenAdapter(QString addr);
    void requestOpenAdapter(QString port, uint32_t baudRate);
    void requestCloseAdapter();
    void signalStopCollect(int32_t scanWait, int8_t scanMask);
    void channelOpen(HylDeviceId devId, HylChannel chan);
    void channelClosed(HylDeviceId devId, HylChannel chan);
    void enquireResponse(KvlDevice device, bool bNeedUpdate = true);
    void jobSetupSentToDev(KvlDevice device);
    void jobSetupGotFromDev(KvlDevice device);
    void jobSetupReadFromDev(KvlDevice device);
    void jobSettingsChanged(std::shared_ptr<KvlDevice> device);
    void jobSetupErr(std::shared_ptr<KvlDevice> device, std::shared_ptr<HylJobSetupErr> error);
    void timeChanged(KvlDevice device);
    void timeChangeErr(KvlDevice device);
    void signalDevReset(KvlDevice device);
    void signalEnqTrig(std::shared_ptr<KvlDevice> device);
    void signalTrigUdated(std::shared_ptr<KvlDevice> device);
    void error(HylControlError err, int serr);
    void signalErrorMes(std::string errorMes);
    void setDataScanConf(uint16_t scanWait, uint8_t scanMask);
    void enquireResponseTimeSync(std::shared_ptr<const HylEnquireTimeSync> timeSync,
                                 std::shared_ptr<HylDevice> dev);
    // The good outcome of what signalErrorMes told: a command answered once it was sent again.
    void signalRecoveredMes(std::string text);

protected:
    // Seconds since 1970-01-01 UTC, the computer's clock that set-time answers are compared with.
    virtual int64_t currentTimeUtc() const;
    void schedule(int delayMs, std::function<void()> action) const;
    // The device's name, in front of every diagnostic line.
    std::string logTag() const;
    // The base handling of every answer; text names the handler in the missing-payload diagnostic.
    void handleResponse(const std::shared_ptr<const HylControlMsgPayload> &resp, const char *handlerName);

    std::shared_ptr<KvlDevice> m_device;
    HylCommandAdapter *m_adapter = nullptr;

private:
    // What a queued command belongs to: a release sends only entries of its own kind, and filling the
    // queue for one kind leaves the other kind's waiting entries in place.
    enum class QueueKind { JobSetup, Triggers };
    struct QueuedCommand
    {
        QueueKind kind;
        std::shared_ptr<HylControlMsgPayload> payload;
    };

    void init(HylConnectionType connType);
    void dropQueued(QueueKind kind);
    void enqueue(QueueKind kind, std::shared_ptr<HylControlMsgPayload> payload, int releaseMs);
    void release(QueueKind kind);
    void handleSetTimeAnswer(const HylSetTimeCmd &answer);
    // The adapter dropped an answer with this code for its CRC: a read or a set time is sent again.
    void handleCorruptAnswer(uint8_t code);

    QThread *m_adapterThread = nullptr;
    QString m_serialPortName;
    uint32_t m_baudRate = 0;
    HylConnectionType m_connType;
    uint32_t m_timeMatchCount = 0;
    uint32_t m_timeMatchMax = 0;
    std::deque<QueuedCommand> m_cmdQueue;
    QTimer m_clockTimer;
    bool m_settingsReady = false;
    std::atomic<bool> m_cmdChanOpen{false};
    SingleShot m_singleShot;
    // Answers, error texts, channel reports and scan settings between adapter and controller; removed
    // by disConnectBaseConnections, after which no answer reaches the controller.
    std::array<QMetaObject::Connection, 6> m_baseLinks;
    bool m_baseLinked = false;
    // The last command sent of each code, and how often in a row its answer came spoilt.
    std::map<uint8_t, std::shared_ptr<HylControlMsgPayload>> m_lastSent;
    std::map<uint8_t, int> m_corruptRetries;
};
