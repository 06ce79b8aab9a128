#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <cstdint>

#include "hyiface/device/HylDeviceId.h"
#include "kvlqtgui_export.h"

namespace Ui {
class HylLogingCtrlWidget;
}

// Per-device strip that asks for recording of the device's waveform and spectrum streams on the computer:
// "Rec" and "Pause", a checkable group per stream kind, each with a readout of the running log. It records
// nothing itself: it emits start and stop requests, and its owner feeds progress, file names and data
// times back through the slots (queued from worker threads). Stops go spectrum first. GUI thread only.
class KVLQTGUI_EXPORT HylLogingCtrlWidget : public QWidget
{
    Q_OBJECT

public:
    explicit HylLogingCtrlWidget(const HylDeviceId &deviceId, QWidget *parent = nullptr);
    ~HylLogingCtrlWidget() override;

    HylDeviceId deviceId() const { return m_deviceId; }
    // The title keeps the name given at construction.
    void setDeviceId(const HylDeviceId &deviceId) { m_deviceId = deviceId; }
    bool isWaveformEnabled() const;
    bool isSpectrumEnabled() const;
    bool isRecording() const { return m_recording; }
    // Emits stopSpectrum, then stopWaveform; the recording state and the buttons stay as they are.
    void stopAll();

signals:
    void startWaveform();
    void stopWaveform();
    void startSpectrum();
    void stopSpectrum();
    void logSettingsChanged();

public slots:
    void updateWavProgress(uint32_t secs);
    void handleNewWavFile(QString name);
    void handleWavDataTime(QDateTime dtime);
    void updateFftProgress(uint32_t secs);
    void handleNewFftFile(QString name);
    void handleSpectrumDataTime(QDateTime dtime);

private:
    void onRecClicked();
    void onPauseClicked();

    Ui::HylLogingCtrlWidget *m_ui;
    HylDeviceId m_deviceId;
    bool m_recording = false;
};
