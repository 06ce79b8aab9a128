#pragma once

#include <QDialog>
#include <QLabel>
#include <QLibrary>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "app/common/ProgramSettings.h"
#include "app/devicepanel/CFormRetrieveData.h"
#include "app/shell/CDlgEpochMes.h"
#include "app/shell/NetworkInterfaces.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylTypes.h"
#include "qtcommon/settings/TarnDeviceSettings.h"
#include "tarn2app_export.h"

class CDlgSplash;
class CFormChart;
class CFormDeviceSetup;
class CFormTarnSetup;
class CJobTableModel;
class CModelChart;
class CModelDeviceSettings;
class QMenu;
class TarnJob;
class TarnJobController;
class IDesktopOpener;
class IPowerEvents;
class IProcessStarter;
class InstanceSlots;
class Ui_MainWindow;

// What the main window asks of the platform; empty members get the real services. Tests put recorders
// in their place and their own instance-lock folder.
struct TARN2APP_EXPORT ShellServices
{
    std::unique_ptr<IProcessStarter> starter;
    std::unique_ptr<IDesktopOpener> opener;
    std::unique_ptr<IPowerEvents> powerEvents;
    QString instanceFolder; // empty: the runtime folder
    // Base name of the sensors plug-in beside the program (tests name a stub of their own).
    QString sensorsPlugin = QStringLiteral("KvlSensors");
    // Where the user guide lies (empty: the program's own folder).
    QString guideFolder;
    int splashDelayMs = 750; // the start-up dialog's wait before the initialisation

    // Job connection watch: the computer's network interfaces (empty: the platform's) and its timings.
    NetworkLister networkInterfaces;
    int netCheckIntervalMs = 5000;  // period of the network check
    int netReconnectDelayMs = 3000; // from the network's return to the reconnect
    int jobConnectDelayMs = 200;    // from an applied job set-up to connecting the job
};

// The program's main window. Its constructor runs the start-up dialog modally; the dialog runs the
// initialisation (initAfterSplash) once, 750 ms after it opened or when it closes earlier, so the window
// is complete when the constructor returns. GUI thread only.
class TARN2APP_EXPORT MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    explicit MainWindow(ShellServices services, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The initialisation after the start-up dialog: geometry, instance number, pages, connections.
    // Runs once; later calls do nothing.
    void initAfterSplash(QWidget *splash);
    bool isInitialised() const { return m_initialised; }
    // Geometry of the closing window into the program settings.
    void storeGeometry();
    void readProgSettings() { m_progSettings.read(); }
    // False when "IniProg.ini" could not be written; why goes to *error.
    bool writeProgSettings(QString *error = nullptr) const
    {
        return m_progSettings.write(SProgramSettings::filePath(), error);
    }
    // Writes "IniProg.ini" as the window closes; a file that cannot be written (a full disk) is told in a
    // message box as the last job is, and the one there stays as it was.
    void saveProgSettingsAtClose();
    SProgramSettings &progSettings() { return m_progSettings; }
    std::shared_ptr<TarnJobController> jobController() const { return m_jobController; }
    std::shared_ptr<CJobTableModel> jobTableModel() const { return m_jobTableModel; }
    // "LastJob.ini" beside "IniProg.ini".
    static QString lastJobPath();
    int splashDelayMs() const { return m_splashDelayMs; }
    // The yellow "Not in Array Mode" label at the right of the status bar, made once.
    void showArrayModeLabel();
    QLabel *arrayModeLabel() const { return m_lblNotArrayMode; }

    // ---- sensors plug-in, device commands, epoch-message monitor, window title ----
    // Loads the sensors plug-in (once; it stays loaded) from the program's folder. With open, also shows
    // its dialog for the current job's channel devices, made on first use and shown again while it exists.
    // False when the library does not load (silently), or, with open, when there are no sensor streams
    // or the library has no factory (a warning in the status bar).
    bool loadSensorsPlugin(const QString &name, QWidget *parent, bool bOpen);
    // The "&Accelerometer/Magnetometer" entry of the Charts menu, only when the plug-in loads.
    void addSensorsMenuEntry();
    // The sensors dialog while it exists; the list of devices it was made for.
    QDialog *sensorsDialog() const { return m_dlgSensors.get(); }
    const QList<HylDeviceId> &sensorsDevices() const { return m_sensorsDevices; }
    // "Tarn II", two tabs, the job's titles and, from the second running copy on, its number.
    void setJobWindowTitle(std::shared_ptr<TarnJob> job);
    static QString jobWindowTitle(const TarnJob &job, int instance);
    // "Tarn II", the title of the program's own message boxes.
    static QString programTitle();
    // The "&Sound Exposure Settings" entry at the end of the Charts menu, unless it is there already.
    void addSoundExposureAction();
    // The epoch-message monitor while it exists.
    CDlgEpochMes *epochMonitor() const { return m_dlgEpochMes.get(); }
    // The box naming what the files last read held that could not be read, while it is open.
    QMessageBox *unreadableBox() const { return m_unreadableBox; }

signals:
    void signalEndInitProg();

public slots:
    void progInitDlg();
    void onActClose();
    void onActAbout();
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Shows the epoch-message monitor of that type (an existing one as it is); without a job a warning.
    void epochMessages(CDlgEpochMes::MESSAGE_WIN_TYPE mwType);
    void updateFirmware();
    void handleChartRgmChanged(int sRegime);
    void handleRetrRgmChanged(CFormRetrieveData::RetrievRegime retrRegime);
    void setStreamingMenu(bool isWAV);
    void AudioFilterSettings();
    void soundExposureSettings();

    // ---- menus, pages and actions (MainWindowMenus.cpp) ----
public:
    // The handler of a choice menu's entries; an entry's data names it by this number under "func".
    enum class ChoiceHandler : unsigned {
        ShowSpectrum,
        ShowSpectrogram,
        PlotGroup,
        PlotSize,
        StreamingRegime,
    };

    // Stores the entry's data map ("reg" the value, "menu" the menu, "func" the handler) and makes the
    // entry call the handler with (menu, entry, value) when triggered.
    void bindMenuAction(ChoiceHandler handler, QMenu *menu, QAction *action, unsigned value);
    // Enables every entry of the menu, then disables the given one (the current choice) unless null.
    void selectMenuAction(QMenu *menu, QAction *action);
    void onShowSpectrum(QMenu *menu, QAction *action, unsigned value);
    void onShowSpectrogram(QMenu *menu, QAction *action, unsigned value);
    void onPlotGroup(QMenu *menu, QAction *action, unsigned value);
    void onPlotSize(QMenu *menu, QAction *action, unsigned value);
    void onStreamingRegime(QMenu *menu, QAction *action, unsigned value);
    // The choice menus follow the Charts page: the entry of the value becomes the disabled one; a value
    // without an entry leaves every entry enabled.
    void setFFTMenu(FFTMode mode);
    void setWAVEMenu(WAVEMode mode);
    void setGroupMenu(int group);
    void setExpandMenu(int size);
    // The display entries that need waveforms (PkRMS, Wave, both impulse plots, Click).
    void setWaveDisplaysEnabled(bool on);
    void setAudioAction(bool on);
    void handleAudioOnOff(bool isOn);
    void showAdditionalOptions();
    // Brings the page to the front, and every tab widget on the way to it.
    void showTab(QWidget *page);

    CFormChart *formChart() const { return m_formChart; }
    CFormDeviceSetup *formDeviceSetup() const { return m_formDeviceSetup; }
    CFormTarnSetup *formTarnSetup() const { return m_formTarnSetup; }
    CModelChart *modelChart() const;

private:
    void runSplash();
    void countInstances();
    void createPages();
    void makeConnections();
    void connectMenuEntries();
    void connectPageSignals();
    void connectChoiceMenus();
    void showTabStatus(int index);
    void showRetrieveTab(CFormRetrieveData::RetrievRegime regime, void (CFormRetrieveData::*start)());
    void openUserGuide();
    void restart();

    Ui_MainWindow *ui = nullptr;
    SProgramSettings m_progSettings;
    std::shared_ptr<TarnJobController> m_jobController;
    std::shared_ptr<CJobTableModel> m_jobTableModel;
    QPointer<QLabel> m_lblNotArrayMode;
    QPointer<QMessageBox> m_unreadableBox;
    std::unique_ptr<IProcessStarter> m_starter;
    std::unique_ptr<IDesktopOpener> m_opener;
    // Suspend and resume of the computer; the job connection follows them once the job is wired.
    std::unique_ptr<IPowerEvents> m_powerEvents;
    std::unique_ptr<InstanceSlots> m_instanceSlots;
    int m_splashDelayMs = 750;
    bool m_initialised = false;

    // The three pages of mainTabWdg, owned by it.
    CFormChart *m_formChart = nullptr;
    CFormTarnSetup *m_formTarnSetup = nullptr;
    CFormDeviceSetup *m_formDeviceSetup = nullptr;

    // --- Job connection, network and power watch; current, last and file job ---
public:
    // The watch's connections to the controller, the pages, the actions and the power events, and the
    // network check timer started: made once, by the window's connection set-up (makeConnections).
    void makeJobWatchConnections();
    // Saves "LastJob.ini" as the window closes: the current job, else the file job, else the replay
    // list and folder of the files loaded for replay, else nothing. A save that failed is told in a
    // message box (the status line goes with the window); the old file then stands as it was.
    void saveLastJobAtClose();
    QTimer &netCheckTimer() { return m_netCheckTimer; }
    bool isNetworkConnectedFlag() const { return m_bNetworkConnected; }
    bool isPowerSuspended() const { return m_bPowerSuspended; }

public slots:
    void handleDevSetConection(bool bConnect);
    void setConnectAction(bool bConnect);
    void isNetworkConnected();
    void jobStartStopChanged(bool bStart);
    void onActJobStartStop(bool bStart);
    void handleJobApplied();
    // Returns what could not be read (and the start-up notices that go with it), for the caller to show once
    // the job is set up everywhere: a page that follows the job may put a status of its own.
    QStringList loadJob(const QString &path);
    void loadLastJob();
    void reloadLastJob();
    void clearJob(bool bActiveEnquire = false);
    void setJobDev(QList<HylDeviceId> channelList, bool bConnect = true);
    void applySoundExposureJob(std::shared_ptr<TarnJob> job);

private:
    bool hasJobWithDevices() const;
    void showDeviceSettings();
    void showStatus(const QString &text, unsigned level, int lifetimeSec = 0);
    // Saves the job to "LastJob.ini"; a save that failed (the old file then stands as it was) is told on the
    // status line, with why.
    bool saveLastJob(const std::shared_ptr<TarnJob> &job);
    // Tells in the status line and in a warning box what could not be read in the files just read
    // ("LastJob.ini: [Channels] Channel1 is not a number"); nothing when all was read. The box comes up with
    // the window (a job is read before the window shows) and stays until closed.
    void showUnreadable(const QStringList &problems);
    void powerOff();
    void powerOn();
    void handleConnectJobChanged(bool isConnected);
    void handleJobStartedConnection();
    void handleInquireLimit(const QHostAddress &host);
    void handleInquireConDelay(const HylDeviceId &devId);
    void stopStreamsOnRequest();

    NetworkLister m_networkInterfaces;
    QTimer m_netCheckTimer;
    int m_netCheckInterval = 5000;
    int m_netReconnectDelayMs = 3000;
    int m_jobConnectDelayMs = 200;
    bool m_bNetworkConnected = true;
    bool m_bPowerSuspended = false;

    // ---- sensors plug-in, device commands, epoch-message monitor, window title ----
    // The Special Features commands, the program-trigger switch, the epoch-message monitor's requests and
    // the program's triggers to the device, wired once after the pages are made.
    void connectMonitorAndCommands();
    // Reset, standby or password removal of the selected device, on its Special Features tab.
    void runSpecialFeature(void (CModelDeviceSettings::*command)());
    void onUpdateFirmwareAction();
    // The program's triggers off (checked) or on again, applied to the job.
    void disableProgTriggers(bool checked);
    // The program's triggers into the device, from the program epoch tab.
    void epochToDevice(std::vector<std::shared_ptr<HylTrigger>> triggers);
    void warnNoJob();
    QMenu *barMenu(const QString &objectName) const;
    std::shared_ptr<CModelDeviceSettings> deviceSettingsModel() const;

    QString m_sensorsPluginName;
    QString m_guideFolder;
    std::unique_ptr<QLibrary> m_libSensors;
    // The devices the plug-in's dialog was made for: the factory is handed its address, so the list
    // lives as long as the main window.
    QList<HylDeviceId> m_sensorsDevices;
    QMetaObject::Connection m_sensorsAcceptedConn;
    QMetaObject::Connection m_sensorsDisconnectConn;
    std::unique_ptr<CDlgEpochMes> m_dlgEpochMes;
    // Last, so that it goes first: the plug-in's dialog holds the job controller.
    std::unique_ptr<QDialog> m_dlgSensors;
};
