#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/protocol/HylEnquireTimeSync.h"
#include "tarn2app_export.h"

class CModelDeviceLink;
class CModelDeviceSettings;
class KvlDevice;
class QMessageBox;
class QStatusBar;
class TarnJob;
class TarnJobController;
class Ui_CFormDeviceDataLog;

// The Data Settings tab: the recording settings of the device selected in the job table (waveform and
// spectrum recording, rates, file lengths, data format and gain, spectrum processing, update rate and
// reference level, duty cycle, delayed start, wake and PPS synchronisation), the device's and the
// computer's clocks and "Set Time Using PC". Every edit of a connected device goes at once into the
// current job's settings for it and marks them for the next "Apply Logging Settings"; nothing reaches
// the device before. Numbers the tab writes and reads back are plain decimal, whatever the locale.
// GUI thread only; controller signals from other threads reach it queued.
class TARN2APP_EXPORT CFormDeviceDataLog : public QWidget
{
    Q_OBJECT
public:
    CFormDeviceDataLog(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
                       std::shared_ptr<CModelDeviceSettings> model);
    ~CFormDeviceDataLog() override;

    Ui_CFormDeviceDataLog *form() const { return ui; }

    void setStatusBar(QStatusBar *statusBar);
    void setLinkModel(std::shared_ptr<CModelDeviceLink> linkModel);
    void setCheckSameFFTWAVRate(bool on) { m_checkSameRate = on; }
    void setAdvancedVisible(bool visible);
    void clearView();
    void showDevice(std::shared_ptr<KvlDevice> device, bool isCurrent);
    void setDataFormat(HylWavDataFormat format);
    void setGain(int gain);
    void setAccumulations(uint32_t accumulations, uint16_t serial);

public slots:
    void setArrayCheckLogFromJob();
    void setArrayCheckLogToJob();
    void dataFormatNoLE24(HylDeviceId devId, HylWavDataFormat dataFormat);
    void responseTimeSync(std::shared_ptr<const HylEnquireTimeSync> timeSync, std::shared_ptr<HylDevice> dev);

private:
    void setEditorsEnabled(bool on);
    // File lengths, epoch boxes, duty cycle and start delay enabled as the recording boxes are checked.
    void deriveRecordingEnables();
    void updateArrayEnabling(const std::shared_ptr<KvlDevice> &device, const std::shared_ptr<TarnJob> &job);
    void enableRates(bool enable, bool withRecording, const std::shared_ptr<TarnJob> &job);
    void setAdvancedMode(bool on);
    void setPpsText(int syncValue);
    void updateAccumulations();
    void resetTimeLabels();
    void fillOptionLists();
    void setConnections();
    // A user's edit goes to the job through the model (CModelDeviceSettings::editDeviceSettings).
    void storeToJob();
    // The editors' values into the device's settings record; a recording the data format cannot have is
    // switched off on the way.
    void writeEditors(HylJobSettings &s);
    void updateDeviceTime();
    void showJobSettingsWarning();
    void status(const QString &text, unsigned level, int lifetimeSec = 0) const;
    // Hop of the spectra computed from waveforms: points per FFT times overlap, truncated.
    static float spectrumHop();
    // Click rules of the recording boxes, the start delay, the synchronisation and the rates.
    void wavRecordingClicked(bool checked);
    void fftRecordingClicked(bool checked);
    void startDelayClicked(bool checked);
    void syncActivated();
    void dataFormatChanged();
    void wavRateActivated(int index);
    void specRateActivated(int index);

    Ui_CFormDeviceDataLog *ui = nullptr;
    std::shared_ptr<TarnJobController> m_jobController;
    std::shared_ptr<CModelDeviceSettings> m_model;
    std::shared_ptr<CModelDeviceLink> m_linkModel;
    QStatusBar *m_statusBar = nullptr;
    bool m_checkSameRate = false;
    int m_prevSpecRateIndex = -1;
    // The "settings aren't ready" box: one at a time, and once for the device shown.
    QPointer<QMessageBox> m_notReadyBox;
    bool m_notReadyShown = false;
    HylDeviceId m_shownId;
};
