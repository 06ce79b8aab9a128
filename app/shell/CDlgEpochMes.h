#pragma once

#include <QCloseEvent>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

#include "app/jobsetup/CModelJobSetup.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtcommon/logging/SActiveTrigger.h"
#include "tarn2app_export.h"

class CDevContrMesWdg;
class CModelDeviceSettings;
class HylStatusDataPayload;
class KvlDevice;
class KvlFFTFile;
class KvlWAVFile;
class QGroupBox;
class QLabel;
class QTextEdit;
class TarnJob;
class TarnJobController;
class Ui_CDlgEpochMes;
struct SImpulseStatistics;

// The epoch-message monitor: a non-modal top-level window with one panel per device of the job. Type 0
// ("Epoch Messages") lists trigger activity lines and detected impulses and shows each device's device and
// program trigger states; type 1 ("Battery and Temperature/Humidity Status") asks the devices for their
// sensor data on a timer, shows one line per status message and switches the job's battery logging.
// In file mode (opened over the Charts page's replay tab) the panels belong to the replayed files' job and
// the stored lines come from the replayed file.
//
// Every panel widget carries the property "DevId" (a HylDeviceId); messages find their pane by it. The
// window writes no files. GUI thread only; the controller's signals reach it queued.
class TARN2APP_EXPORT CDlgEpochMes : public QDialog
{
    Q_OBJECT
public:
    enum MESSAGE_WIN_TYPE { EpochMessages = 0, BatteryStatus = 1 };

    using TriggerList = std::vector<std::shared_ptr<HylTrigger>>;

    // The update interval (hundredths of a second) and the event length (in update intervals) that a
    // trigger activity line reports.
    struct LineNumbers
    {
        int updateRate = 25;
        int eventUpdates = 4;
    };

    CDlgEpochMes(std::shared_ptr<TarnJobController> jobController,
                 std::shared_ptr<CModelDeviceSettings> modelDevSettings, bool isFileJob,
                 MESSAGE_WIN_TYPE mwType, std::shared_ptr<TarnJob> fileJob,
                 std::shared_ptr<KvlFFTFile> fftFile, std::shared_ptr<KvlWAVFile> wavFile,
                 QWidget *parent = nullptr);
    ~CDlgEpochMes() override;

    CDlgEpochMes(const CDlgEpochMes &) = delete;
    CDlgEpochMes &operator=(const CDlgEpochMes &) = delete;

    // Gives the window the state it had before its last state change (a minimised window comes back
    // as it was).
    void restoreWindowState();
    // The file job in file mode when there is one, otherwise the controller's current job (or none).
    std::shared_ptr<TarnJob> workJob() const;
    MESSAGE_WIN_TYPE winType() const { return m_mwType; }
    bool isFileMode() const { return m_isFileJob; }
    // 1000 events for type 0, 100 for type 1.
    int eventLimit() const { return m_maxEvents; }
    const QTimer &statusTimer() const { return m_timer; }
    // The device button column; null with fewer than two working devices.
    CDevContrMesWdg *devButtons() const;
    // The panes, trigger labels and panels in panel order.
    const QList<QTextEdit *> &messagePanes() const { return m_textEdits; }
    const QList<QLabel *> &devTriggerLabels() const { return m_devTrigLabels; }
    const QList<QLabel *> &progTriggerLabels() const { return m_progTrigLabels; }
    const QList<QGroupBox *> &devicePanels() const { return m_devGroups; }

    // Trims a pane to its last limit characters, limit being factor × the event limit, three times that
    // while "Show Last" is unchecked. The cursor ends at the end of the pane.
    void limitMesText(int factor, QTextEdit *pane);

    // The numbers of a trigger activity line. Outside file mode: 25 for a waveform job, else the spectrum
    // update interval of the device's job settings (0 when the device has no spectrum rate); the event
    // length follows the measured event duration (seconds) when both are above 0, else 4.
    static LineNumbers lineNumbers(bool fileMode, bool waveformJob, const KvlDevice *device,
                                   int measEventDur);
    // One status line (without its line feed) stamped with now; empty when the payload has neither a
    // temperature/humidity nor a battery reading.
    static QString statusLine(const HylStatusDataPayload &payload, const QDateTime &now);
    // The legend of the trigger status colours, shown as the trigger labels' tooltip.
    static QString triggerLegend();

signals:
    void signalDlgEpochClosed(QCloseEvent *event);

public slots:
    void closeDlg();
    void clearMes();
    void handleTrigActive(SActiveTrigger actTrig);
    void handleTrigActiveSt(SActiveTrigger actTrig);
    void closeEvent(QCloseEvent *event) override;
    void handleStreamTrigStatus(std::vector<std::shared_ptr<HylTrigger>> triggers, HylDeviceId devId);
    void fillEpochMess();
    void handleImp(std::shared_ptr<SImpulseStatistics> imps, HylDeviceId devId);
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> spStatus, HylDeviceId devId);
    void recBattery(Qt::CheckState state);

protected:
    void changeEvent(QEvent *event) override;

private:
    void initDevWidgets(bool firstBuild);
    void checkDevWidgets();
    void addDevPanel(const HylDeviceId &devId, QWidget *contents);
    void addTrigLabel(QLayout *layout, const HylDeviceId &devId, const QString &title,
                      QList<QLabel *> *labels);
    void connectAll();
    void updateDevTriggers(const HylDeviceId &devId, const TriggerList &triggers);
    void updateProgTriggers(const HylDeviceId &devId, const TriggerList &triggers);
    void setTriggerLabels(const QList<QLabel *> &labels, const HylDeviceId &devId,
                          const TriggerList &triggers, const QString &title);
    void checkDevLogMode(const KvlDevice &device);
    void showDevPanel(const HylDeviceId &devId, bool show);
    void pollStatus();
    void startBatteryTimer();
    void browseBatteryFolder();
    void setBatteryLength(int length);
    void setBatteryInterval(int seconds);
    // Appends text as plain text at the end of the device's panes.
    void appendToPane(QTextEdit *pane, const QString &text);
    QTextEdit *paneOf(const HylDeviceId &devId) const;

    Ui_CDlgEpochMes *ui = nullptr;
    std::shared_ptr<TarnJobController> m_jobController;
    std::shared_ptr<CModelDeviceSettings> m_modelDevSettings;
    // The window changes the job only through it: battery log settings, the replayed files' triggers.
    CModelJobSetup m_setup;
    QPointer<CDevContrMesWdg> m_devContrWdg;
    QList<QTextEdit *> m_textEdits;
    QList<QLabel *> m_progTrigLabels;
    QList<QLabel *> m_devTrigLabels;
    QList<QGroupBox *> m_devGroups;
    int m_trigFontSize = 14;
    int m_styleFontSize = 12;
    QString m_trigStyle;
    bool m_isFileJob = false;
    std::shared_ptr<TarnJob> m_fileJob;
    std::shared_ptr<KvlFFTFile> m_fftFile;
    std::shared_ptr<KvlWAVFile> m_wavFile;
    Qt::WindowStates m_winState;
    Qt::WindowStates m_prevWinState;
    QTimer m_timer;
    MESSAGE_WIN_TYPE m_mwType = EpochMessages;
    int m_maxEvents = 1000;
};
