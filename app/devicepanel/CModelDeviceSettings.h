#pragma once

#include <QCursor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylTrigger.h"
#include "tarn2app_export.h"

class CJobTableModel;
class CModelDeviceLink;
class QAbstractButton;
class QNetworkAccessManager;
class QStatusBar;
class QTableView;
class QThread;
class QWidget;
class TarnJob;
class TarnJobController;

// The model behind the Device Settings page and its device tabs: every job change the device panel
// makes (a job for a list of devices, connect, disconnect, removal of devices, device settings and
// trigger lists, clocks and aliases) goes through it to the job controller. Shows nothing itself: its
// messages go to the status bar the data settings tab hands it, and are dropped while there is none.
//
// One instance, held by std::shared_ptr and shared by the page, its tabs, the link page's model and
// the main window. GUI thread only; controller signals that may come from worker threads reach it
// queued (it is their receiving context).
//
// The signal order fixes the meta-method indices 0 to 8 that the shell's connections rely on; the class
// declares no slots.
class TARN2APP_EXPORT CModelDeviceSettings : public QObject
{
    Q_OBJECT

public:
    using TriggerList = std::vector<std::shared_ptr<HylTrigger>>;
    // Sends one trigger list to one device. By default the controller's setupTriggers; tests record.
    using TriggerSetup
        = std::function<void(const HylDeviceId &devId, TriggerList triggers, bool enquireAfter)>;

    // The step between the delayed trigger set-ups of an array's channel devices.
    static constexpr int kTriggerStepMs = 100;

    CModelDeviceSettings(std::shared_ptr<TarnJobController> jobController,
                         std::shared_ptr<CJobTableModel> jobTableModel);
    ~CModelDeviceSettings() override;

    CModelDeviceSettings(const CModelDeviceSettings &) = delete;
    CModelDeviceSettings &operator=(const CModelDeviceSettings &) = delete;

    // ---- construction and wiring ----
    void setConnections();
    void setLinkModel(std::shared_ptr<CModelDeviceLink> linkModel) { m_linkModel = std::move(linkModel); }
    void setTableView(QTableView *view) { m_tableView = view; }
    std::shared_ptr<TarnJobController> jobController() const { return m_jobController; }
    std::shared_ptr<CJobTableModel> jobTableModel() const { return m_jobTableModel; }
    // The data settings tab writes its status bar here when it receives one.
    QStatusBar *&statusBar() { return m_statusBar; }
    QNetworkAccessManager *netManager() const { return m_netManager; }

    // ---- table views ----
    void setupJobTableView(QTableView *view);
    void attachJobTable(QTableView *view);
    static void resizeTableColumns(QTableView *view);
    void openDeviceWebserver(QTableView *view);
    int selectedIndex(QTableView *view) const;
    bool selectFirstDevice(QTableView *view);

    // ---- device queries ----
    std::shared_ptr<HylDevice> selectedDevice();
    std::shared_ptr<HylDevice> currentDevice(QTableView *view);
    std::shared_ptr<HylDevice> currentDevice() const { return m_currentDevice; }
    HylDeviceId firstDeviceId() const;
    std::shared_ptr<HylDevice> primaryDevice() const;
    std::shared_ptr<HylDevice> connectedDeviceInJob(const std::shared_ptr<TarnJob> &job) const;
    std::shared_ptr<HylDevice> connectedCurrentDevice() const;

    // ---- job operations ----
    void setNewJob(std::shared_ptr<TarnJob> job, bool connect);
    void createJobForDevices(const QList<HylDeviceId> &devices, bool arrayRegime, bool connect);
    void connectJob();
    void disconnectJob();
    void clearJob();
    void removeSelectedDevice(QTableView *view, bool connected);

    // ---- settings ----
    void setDevSetChanged(bool changed) { m_devSetChanged = changed; }
    bool isDevSetChanged() const { return m_devSetChanged; }
    // Stores a form's edit of the connected current device's settings in the current job: the controller
    // asks the devices less often while the user edits, edit runs on the job's record of the device, and
    // the job counts as modified with the device's settings due for applyDeviceSettings. Nothing runs
    // without such a device or record.
    void editDeviceSettings(const std::function<void(HylJobSettings &settings)> &edit);
    // Whether the current job checks the array's recording, when it differs from on.
    void setArrayCheckLog(bool on);
    void applyDeviceSettings();
    // Sends the list to the connected current device, or in array regime to the primary device at once
    // and to every other channel device of the job one step later each, in channel order. A later call
    // supersedes the delayed set-ups still waiting from an earlier one.
    void applyDeviceEpochSettings(const TriggerList &triggers);
    // The list once more to one device, through the controller, which enquires the device's list after it:
    // for a device that has not reported its list some time after an apply.
    void resendTriggers(const HylDeviceId &devId, const TriggerList &triggers);
    void clearDeviceTriggers();
    void syncDeviceTimeToPc();
    void setDeviceTime(int64_t secondsSinceEpoch);
    // Channel devices still waiting for their delayed trigger set-up, in sending order.
    const std::deque<HylDeviceId> &pendingTriggerDevices() const { return m_pendingTriggerDevices; }
    void setTriggerStepMs(int ms) { m_triggerStepMs = ms; }
    void setTriggerSetup(TriggerSetup setup) { m_triggerSetup = std::move(setup); }

    // ---- other operations ----
    void setDeviceAlias(QTableView *view, QWidget *parent);
    void openAliasDialog(std::shared_ptr<HylDevice> device, QWidget *parent);
    void configureSelectedDevice(std::shared_ptr<CModelDeviceLink> linkModel, QWidget *parent);
    void connectButton(void (CModelDeviceSettings::*member)(), QAbstractButton *button);
    void emitDisconnectJob() { emit signalDisconnectJob(); }
    void emitCreateEpochMesDlg() { emit signalCreateEpochMesDlg(); }
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> status, HylDeviceId devId);

    // ---- device commands (each asks the user first; any answer but Yes sends nothing) ----
    // Reset of the connected current device, else of the selected row's device (connected or not).
    void resetDevice();
    // Low-power standby: the reset command, sent while the device runs without external power.
    void standbyDevice();
    void resetPassword();
    // Uploads a package the user picks into the selected device's "update/" folder by FTP, in a thread of
    // its own, then resets the device so that it applies it. A reset follows only a complete upload.
    void updateFirmware();
    bool isFirmwareUploading() const { return !m_firmwareThread.isNull(); }

    // ---- panels of the Device Info tab and the epoch-message monitor ----
    // Rich text for labels; style is the caller's style attribute of the opening "<p". Device-reported
    // strings are escaped; numbers are written in English (United States) form.
    struct TriggerCellStyles
    {
        QString grey, yellow, blue, green, lightGrey;
    };
    static QString deviceTimeHtml(const std::shared_ptr<KvlDevice> &device);
    static QString headStatusHtml(const std::shared_ptr<KvlDevice> &device, const QString &style);
    static QString statusHtml(const std::shared_ptr<HylDevice> &device, const QString &style);
    static QString recordingStatusHtml(const std::shared_ptr<HylDevice> &device, const QString &style);
    static QString propertiesHtml(const std::shared_ptr<HylDevice> &device, const QString &style);
    static QString propertiesShortHtml(const std::shared_ptr<QvrDevice> &device, const QString &style);
    static QString hostArrayHtml(const std::shared_ptr<QvrDevice> &device, const QString &style);
    static QString netConfigHtml(const std::shared_ptr<KvlDevice> &device, const QString &style);
    // Trigger numbers 0-4 shown as "1"-"5" in the colour of their regime; fontSize below 1 is 10 px.
    static QString triggersStatusHtml(const TriggerList &triggers, const QString &style, const QString &title,
                                      int fontSize, bool withLegend);
    static QString triggerNumberStyle(const QString &background, const QString &rgb, int fontSize,
                                      bool withBackground);
    static QString triggerCellStyle(const TriggerCellStyles &styles,
                                    const std::shared_ptr<HylTrigger_5_6> &trigger);
    static std::shared_ptr<HylTrigger_5_6> findTrigger(const TriggerList &triggers, int number);

    // Receivers of functor connections.
    void handleDevAdded(std::shared_ptr<HylDevice> dev);
    void handleAliasAccepted(std::shared_ptr<HylDevice> dev);

signals:
    void signalNewJob();
    void signalDisconnectJob();
    void signalDeviceRemoved(QList<HylDeviceId> channelDevices, bool bConnect = true);
    void signalTriggersUpdated();
    void signalNeedStopJob();
    void signalDevSetUpdated();
    void signalSetCursor(QCursor cursor);
    void signalCreateEpochMesDlg();

private:
    // The current job to "LastJob.ini"; a failed save is told on the status line.
    void saveLastJob();
    void sendTriggers(const HylDeviceId &devId, const TriggerList &triggers);
    QString firmwareHost(const HylDevice &device);
    void finishFirmwareUpdate(bool uploaded, const HylDeviceId &devId, const QString &fileName,
                              const QString &name);

    std::shared_ptr<TarnJobController> m_jobController;
    // Not an owner: the link page's model holds this model, and a strong reference back would keep
    // both, and the job controller they hold, alive past the window.
    std::weak_ptr<CModelDeviceLink> m_linkModel;
    std::shared_ptr<CJobTableModel> m_jobTableModel;
    std::shared_ptr<HylDevice> m_currentDevice;
    QTableView *m_tableView = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QNetworkAccessManager *m_netManager = nullptr;
    bool m_devSetChanged = false;

    // Delayed trigger set-ups: each carries its own device and list, and one of an earlier apply
    // (an older generation) is dropped when it fires.
    std::deque<HylDeviceId> m_pendingTriggerDevices;
    uint64_t m_triggerGeneration = 0;
    int m_triggerStepMs = kTriggerStepMs;
    TriggerSetup m_triggerSetup;

    // The running firmware upload's thread; empty while none runs.
    QPointer<QThread> m_firmwareThread;
};
