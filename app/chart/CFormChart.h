#pragma once

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/common/ProgramSettings.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "qtcommon/settings/CReferencesSettings.h"
#include "qtgui/job/TarnJobController.h"
#include "tarn2app_export.h"

class CChartSplitter;
class CDevControlsWidget;
class CDevValuesWidget;
class CModelChart;
class CModelDataServer;
class CModelDeviceSettings;
class QAbstractButton;
class QLabel;
class QListWidgetItem;
class QStatusBar;
class TarnJob;
class Ui_CFormChart;

// The Charts page: streaming control, replay, the plot area with its side columns and the settings bar.
// Its widget tree is the Designer form cformchart.ui, re-arranged at construction into a vertical splitter
// (chart area, page tabs, settings bar). The page keeps no state machine of its own: the checked states of
// the start, pause and play buttons are its state, and every change of the controller's state or of the
// chart model's stream regime re-derives the other controls from them. GUI thread.
class TARN2APP_EXPORT CFormChart : public QMainWindow
{
    Q_OBJECT
public:
    // The page of the tab widget that became current.
    enum SplitterName { Other = 0, RealTime = 1, ReplayFiles = 2 };
    Q_ENUM(SplitterName)

    // Heights of the page tab widget: fixed on the Real Time page, the splitter's share when the Replay
    // Files page is expanded or collapsed (never less than the page needs whole), and the height above
    // which its expand buttons read checked (or above the page's least height, when that is more).
    static constexpr int kRealTimeTabHeight = 67;
    static constexpr int kReplayTabMaxHeight = 250;
    static constexpr int kCollapsedTabHeight = 52;
    static constexpr int kExpandedTabThreshold = 78;
    static constexpr int kRecBlinkIntervalMs = 500;
    static constexpr int kAutoScaleResetMs = 500;

    CFormChart(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
               SProgramSettings progSettings);
    ~CFormChart() override;

    Ui_CFormChart *form() const { return ui; }
    CChartSplitter *splitter() const { return m_splitter; }
    CDevControlsWidget *devControls() const { return m_devControls; }
    CDevValuesWidget *devValues() const { return m_devValues; }
    const std::shared_ptr<CModelChart> &modelChart() const { return m_modelChart; }
    const std::shared_ptr<CModelDataServer> &modelDataServer() const { return m_modelDataServer; }
    QTimer &recBlinkTimer() { return m_recBlinkTimer; }

    // ---- operations of the main window ----
    void setStatusBar(QStatusBar *statusBar);
    void setTimeUTC(bool utc);
    void setSpectrumSettingEnabled(bool enabled);
    void setModelDeviceSettings(std::shared_ptr<CModelDeviceSettings> model);
    void setJobStreamReg();
    void jobLoaded();
    void setDisplayFFT(int value);
    void setDisplayWAV(int value);
    void setPlotGrouping(int value);
    void setPlotSizeMode(int value);
    void setAudioChecked(bool checked);
    int currentTab() const;

signals:
    void signalJobStartStopChanged(bool isStart);
    void signalStreamRegWAVFFT(bool isWAV);
    void signalAudioOnOff(bool isOn);
    void signalAudioEnabled(bool bEnabled);
    void signalChartTabChanged(CFormChart::SplitterName splitName);
    void signalPlotGroupChanged(CReferencesSettings::PlotGrouping groupMode);
    void signalPlotSizeChanged(CReferencesSettings::PlotSizeMode sizeMode);

public slots:
    bool jobStartStop(bool bStart);
    void setJobInits();
    void expandCollapseDevContr(bool bChecked);
    void handleAudioEnabled(bool bChecked);
    bool startJob();
    bool jobPause(bool bPause);
    void handleJobStateChange(TarnJobCtrlState newState);
    void handleRgmChanged(int sRegime);
    void handleStreamRegWAVFFT(bool isWAV);
    void handleUTCTimeRegime(bool isUTC);
    void setTimeScale();
    void setExpandBtnsChck(bool bChecked);
    void checkDisplayMode();
    void expandCollapse(bool bChecked);
    void displayTimeUpdated(HylDevice hylDev);
    void epochMessages();
    void spectrMinMaxChanged(double min, double colorStep);
    void logPrmsEdited();
    void ambientFilterCalc(bool checked = false);
    void ambientFilterStart(bool checked);
    void noNoiseFltr(std::string msg, HylDeviceId devId);
    void handleNoiseLogStop(HylDeviceId devId = HylDeviceId());

public:
    // ---- streaming controls, pages, splitter and display combos ----
    void updateStreamButtons(bool update);
    void updateLiveControls(unsigned regime);
    void handleTabChanged();
    void moveSharedControls(QWidget *target);
    void setDisplayItemsForStream(bool isWAV);
    bool resetDisplayFFTForFFTStream();
    bool resetDisplayWAVForFFTStream();
    void updateDisplayDependentControls();

    // ---- replay page, recording row, capture button and audio ----
    void playReplay();
    void updatePlayButtonLook();
    void updateReplayControls(unsigned regime);
    void updateRecIndication(const std::shared_ptr<TarnJob> &job, bool live);
    void updateRecPair(bool enabled, QAbstractButton *button, QWidget *label);
    void blinkJobIndicators(const std::shared_ptr<TarnJob> &job);
    void blinkRecIndicators();
    void startRecIndication(const std::shared_ptr<TarnJob> &job);
    void refreshRecIndication();
    bool checkReplayAudio();
    void updateAudioDeviceCombo();
    void setGainControlsEnabled(bool enabled);
    void setAudioControlsEnabled(bool enabled);

    // ---- device panels and level controls ----
    void setRefType(int refType);
    void setUIRef(float dBRef, int refStep);
    void setJobRefType(const std::shared_ptr<TarnJob> &job);
    void updateFFTLengthLabel();
    void handleFWFFTLenChanged();
    void refreshFFTLabelIfDiffer();
    void refreshFFTLabels();
    void updateFilterLabel();
    void fillDevicePanels();
    // "Signal Power (unit)", followed by the job's power band when its signal power is on.
    static void setSignalPowerTitle(QLabel *label, const QString &unit, const std::shared_ptr<TarnJob> &job);
    // Hidden unless a waveform stream shows a level display mode of a job whose sound-exposure filter is set.
    static void setFilterLabelText(const std::shared_ptr<TarnJob> &job, QLabel *label, int displayMode,
                                   unsigned regime);
    void refreshRefType();
    void runCalibrationTimer();
    // "Stop Cal" or "Start Cal" with its icon, by the calibration button's checked state.
    void updateCalibrationLook();
    QTimer &calibTimer() { return m_calibTimer; }
    // The calibration time in milliseconds, capped at the longest interval a timer takes.
    static int calibrationIntervalMs(qint64 seconds);
    // The device time label's text: the device name, its clock (seconds since 1970 UTC, the 32 unsigned
    // bits the device counts in) in local time or UTC, and the zone.
    static QString deviceTimeText(const std::string &deviceName, uint32_t deviceSeconds, bool timeUTC,
                                  int utcOffsetHours);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutForm();
    void layoutReplayPage();
    void applyColorTheme();
    void makeConnections();
    void makeReplayConnections();
    void makeAudioConnections();
    void status(const QString &text, unsigned level, int lifetimeSec = 0) const;
    void warnNoJob();
    // The current job, else the file job.
    std::shared_ptr<TarnJob> shownJob() const;
    std::shared_ptr<TarnJob> currentJob() const;
    std::shared_ptr<TarnJob> fileJob() const;
    TarnJobCtrlState ctrlState() const;
    unsigned regime() const;
    bool calibrating() const;
    void endCalibration();
    void setTabAreaHeight(int height);
    void handleDisplayFFTChanged(int index);
    void handleDisplayWAVChanged(int index);
    void handlePlotGroupingChanged(int index);
    void handlePlotSizeModeChanged(int index);
    void stopReplayForDisplayChange();
    void updateCalibrationControls();
    void fillReplayList(const QMap<QString, int> &playFiles, bool setActivePage);
    void handleReplayItemClicked();
    void handleReplayStopped();
    void handleFileVelocity(int index);
    void fillFromInitializingJob(const std::shared_ptr<TarnJob> &job);
    // Shows and enables each pair of the recording row by its flag; sound exposure, impulses and clicks
    // by the job's logging.
    void showRecPairs(const std::shared_ptr<TarnJob> &job, bool wav, bool fft, bool epoch);
    void updateCaptureButton();
    void handleGainSlider(int value);
    void handleGainSpinBox(double value);

    Ui_CFormChart *ui = nullptr;
    CChartSplitter *m_splitter = nullptr;
    QStatusBar *m_statusBar = nullptr; // the main window's, not owned
    std::shared_ptr<CModelChart> m_modelChart;
    std::shared_ptr<CModelDeviceSettings> m_modelDeviceSettings;
    std::shared_ptr<CModelDataServer> m_modelDataServer;
    CDevValuesWidget *m_devValues = nullptr;
    CDevControlsWidget *m_devControls = nullptr;
    const QString m_strStartStreams;
    const QString m_strStopStreams;
    const QString m_strPauseStreams;
    const QString m_strPause;
    const QString m_strResumeStreams;
    const QString m_strResume;
    QTimer m_recBlinkTimer;
    QTimer m_calibTimer;
    SProgramSettings m_progSettings;
    std::vector<int> m_refSteps;
    bool m_inSetTimeScale = false;   // setTimeScale re-entry guard: its range changes re-emit its signals
    bool m_timeScaleSeconds = false; // the last applied unit was seconds

    // ---- device panels, level controls, ambient noise filter and device time ----
    QMetaObject::Connection m_calibConnection; // the calibration timer's end, replaced by every start
    // Whether streaming ran when the calibration started; the start button's state at the first call.
    std::optional<bool> m_calibStreamingWasOn;
};
