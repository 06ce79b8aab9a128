#pragma once

#include <QWidget>

#include "hyiface/device/HylJobSettings.h"
#include "hyiface/device/HylTypes.h"
#include "kvlqtgui_export.h"

class QCheckBox;

namespace Ui {
class HylJobSettingsPanel;
}

// Editor of a single hydrophone's job set-up: waveform and spectrum recording, rates, file lengths,
// duty cycle, start delay, time synchronisation and wake from standby. setJobSettings shows the tags
// a record holds; jobSettings builds a new record from the widgets. Gain applies to 16-bit data only,
// the accumulations per result follow the spectrum rate and update interval, and the advanced editors
// stay hidden until the "Advanced" switch is on. Start times are edited in UTC and kept at most
// 0x7FFFFFFF. GUI thread only.
class KVLQTGUI_EXPORT HylJobSettingsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit HylJobSettingsPanel(QWidget *parent = nullptr);
    ~HylJobSettingsPanel() override;

    HylJobSettings jobSettings() const;
    void setJobSettings(const HylJobSettings &settings);
    void setShowAdvanced(bool show);
    // Enables or disables the gain list and selects "0 dB".
    void setGainEnabled(bool enabled);

    SampRate wavSampleRate() const;
    void setWavSampleRate(SampRate rate);
    HylLogMode wavLogMode() const;
    void setWavLogMode(HylLogMode mode);
    unsigned int wavFileLen() const;
    void setWavFileLen(unsigned int minutes);
    SampRate specSampleRate() const;
    void setSpecSampleRate(SampRate rate);
    HylLogMode specLogMode() const;
    void setSpecLogMode(HylLogMode mode);
    unsigned int specFileLen() const;
    void setSpecFileLen(unsigned int minutes);
    HylFftProc procMode() const;
    void setProcMode(HylFftProc mode);
    // dBV, shown signed.
    unsigned int referenceLvl() const;
    void setReferenceLvl(unsigned int level);
    unsigned int gain() const;
    void setGain(unsigned int gainDb);
    HylWavDataFormat dataFormat() const;
    void setDataFormat(HylWavDataFormat format);
    HylWavBitDepth bitDepth() const;
    // True for little-endian samples.
    bool byteOrder() const;
    unsigned int dutyCyclePeriod() const;
    void setDutyCyclePeriod(unsigned int minutes);
    unsigned int dutyCycleActive() const;
    void setDutyCycleActive(unsigned int minutes);
    // The accumulations shown; 0 when the label holds no number.
    unsigned int fftAccum() const;
    // Shows the count and selects the update interval it fills (see JobPanelKit::showAccumulations).
    void setFftAccum(unsigned int count);

    void recalcAccums();
    // "Encode time in PPS" for a master sync value (odd), else "Decode time from PPS".
    void updatePpsLabel(int syncValue);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void initializePanel();
    void createConnections();
    void applySyncType(int syncValue);

    Ui::HylJobSettingsPanel *m_ui;
    bool m_showAdvanced = false;
    QCheckBox *m_advanced = nullptr;
};
