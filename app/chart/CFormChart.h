#pragma once

#include <QMainWindow>

#include <string>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "qtcommon/settings/CReferencesSettings.h"
#include "qtgui/job/TarnJobController.h"
#include "tarn2app_export.h"

class Ui_CFormChart;

// The Charts page: streaming control, replay, the plot area with its side columns and the settings bar.
// Its widget tree is the Designer form cformchart.ui; the combo boxes are filled by fillChartCombos.
// GUI thread.
class TARN2APP_EXPORT CFormChart : public QMainWindow
{
    Q_OBJECT
public:
    // The page of the tab widget that became current.
    enum SplitterName { Other = 0, RealTime = 1, ReplayFiles = 2 };
    Q_ENUM(SplitterName)

    explicit CFormChart(QWidget *parent = nullptr);
    ~CFormChart() override;

    Ui_CFormChart *form() const { return ui; }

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

private:
    Ui_CFormChart *ui = nullptr;
};
