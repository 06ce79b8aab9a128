#pragma once

#include <QList>
#include <QWidget>

#include "hyiface/device/HylJobSettings.h"
#include "hyiface/device/HylTypes.h"
#include "kvlqtgui_export.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QSpinBox;
class QTimeEdit;
class SampleRateSelector;

// What the job settings panels of the hydrophone, the Gantry Unit and the Depot Station share: the
// editors of rates, recording, file lengths, duty cycle, data format, gain, processing, update
// interval, accumulations, reference level and start time, the rules that keep them consistent and
// the "Advanced" switch in the top right corner. A panel hands over its form's editors once and makes
// public the accessors its kind offers. GUI thread only.
class KVLQTGUI_EXPORT JobSettingsPanelBase : public QWidget
{
    Q_OBJECT

public:
    ~JobSettingsPanelBase() override;

    // Shows or hides the advanced labels and editors.
    void setShowAdvanced(bool show);
    // Enables or disables the gain list and selects "0 dB".
    void setGainEnabled(bool enabled);
    // Recomputes the accumulations per result from the spectrum rate and the update interval.
    void recalcAccums();
    // Shows the count and selects the update interval it fills (see JobPanelKit::showAccumulations).
    void setFftAccum(unsigned int count);

protected:
    // The editors of a panel's form. The recording-mode lists are null where toggle switches stand
    // in for them; the start-delay group is null where the start time always applies.
    struct Editors
    {
        SampleRateSelector *wavRate = nullptr;
        SampleRateSelector *specRate = nullptr;
        QComboBox *wavLogMode = nullptr;
        QComboBox *specLogMode = nullptr;
        QSpinBox *wavFileLen = nullptr;
        QSpinBox *specFileLen = nullptr;
        QSpinBox *period = nullptr;
        QSpinBox *active = nullptr;
        QComboBox *dataFormat = nullptr;
        QComboBox *gain = nullptr;
        QComboBox *procMode = nullptr;
        QComboBox *updateRate = nullptr;
        QLabel *accum = nullptr;
        QSpinBox *referenceLevel = nullptr;
        QGroupBox *startDelay = nullptr;
        QDateEdit *startDate = nullptr;
        QTimeEdit *startTime = nullptr;
        QList<QWidget *> advanced; // shown only while the switch is on
        QList<QWidget *> marked;   // tinted blue
    };

    explicit JobSettingsPanelBase(QWidget *parent);

    // The editors that every panel's form names alike, with the data format, gain and reference level
    // (and their labels) as advanced, blue-marked editors.
    template<typename Form>
    static Editors commonEditors(Form *ui)
    {
        Editors editors;
        editors.wavRate = ui->cbWavSampRate;
        editors.specRate = ui->cbSpecSampRate;
        editors.wavFileLen = ui->sbWavFileLen;
        editors.specFileLen = ui->sbSpecFileLen;
        editors.period = ui->sbPeriod;
        editors.active = ui->sbActiveTime;
        editors.dataFormat = ui->cbDataFormat;
        editors.gain = ui->cbGain;
        editors.procMode = ui->cbProcMode;
        editors.updateRate = ui->cbUpdateRate;
        editors.accum = ui->lblAccumVal;
        editors.referenceLevel = ui->sbReferenceLev;
        editors.advanced
            = {ui->lblDataFormat, ui->cbDataFormat, ui->lblGain, ui->cbGain, ui->lblRef, ui->sbReferenceLev};
        editors.marked = {ui->cbGain, ui->cbDataFormat, ui->sbReferenceLev};
        return editors;
    }

    // Fills the lists ("24-bit Little Endian" selected, gain disabled at "0 dB"), hides the advanced
    // editors, marks them blue, creates the "Advanced" switch and computes the accumulations.
    void initializeEditors(const Editors &editors);
    // Switch to advanced editors, data format to the gain rule, update interval and spectrum rate to
    // the accumulations.
    void connectEditors();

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
    // dB, kept to 8 bits.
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

    // Start time of the edits in seconds since the epoch; -1 (no delayed start) while a start-delay
    // group is unchecked.
    int32_t startTime() const;
    // Shows a stored start time; with a start-delay group, checks it unless the time is -1.
    void showStartTime(int32_t secs);

    // WAVE_SAMPLE_RATE, FFT_SAMPLE_RATE, FFT_TYPE and FFT_ACCUM from the editors.
    void writeRateTags(HylJobSettings &settings) const;
    // The data format, then the gain, and the reference level.
    void writeFormatTags(HylJobSettings &settings) const;
    // Shows the rate, recording, format, gain, duty-cycle, spectrum and start-time tags that the record
    // holds: the spectrum rate before the accumulations, the format before the gain.
    void showRecordingTags(const HylJobSettings &settings);
    // WAVE_BIT_DEPTH or WAVE_ENDIAN, then WAVE_GAIN, as the record holds them.
    void showFormatTags(const HylJobSettings &settings);
    // FFT_REF_LEVEL, FFT_TYPE and FFT_ACCUM, as the record holds them.
    void showProcessingTags(const HylJobSettings &settings);

    // Cuts every connection from the panel's child objects to the panel; destructors call it first.
    void disconnectChildren();

    QCheckBox *advancedSwitch() const { return m_advanced; }
    bool showAdvanced() const { return m_showAdvanced; }

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Editors m_editors;
    bool m_showAdvanced = false;
    QCheckBox *m_advanced = nullptr;
};

// The panels whose recording modes are lists ("Off", "On", "Epoch Trigger"): every field accessor is
// public. GUI thread only.
class KVLQTGUI_EXPORT ModeJobSettingsPanel : public JobSettingsPanelBase
{
public:
    using JobSettingsPanelBase::bitDepth;
    using JobSettingsPanelBase::byteOrder;
    using JobSettingsPanelBase::dataFormat;
    using JobSettingsPanelBase::dutyCycleActive;
    using JobSettingsPanelBase::dutyCyclePeriod;
    using JobSettingsPanelBase::fftAccum;
    using JobSettingsPanelBase::gain;
    using JobSettingsPanelBase::procMode;
    using JobSettingsPanelBase::referenceLvl;
    using JobSettingsPanelBase::setDataFormat;
    using JobSettingsPanelBase::setDutyCycleActive;
    using JobSettingsPanelBase::setDutyCyclePeriod;
    using JobSettingsPanelBase::setGain;
    using JobSettingsPanelBase::setProcMode;
    using JobSettingsPanelBase::setReferenceLvl;
    using JobSettingsPanelBase::setSpecFileLen;
    using JobSettingsPanelBase::setSpecLogMode;
    using JobSettingsPanelBase::setSpecSampleRate;
    using JobSettingsPanelBase::setWavFileLen;
    using JobSettingsPanelBase::setWavLogMode;
    using JobSettingsPanelBase::setWavSampleRate;
    using JobSettingsPanelBase::specFileLen;
    using JobSettingsPanelBase::specLogMode;
    using JobSettingsPanelBase::specSampleRate;
    using JobSettingsPanelBase::wavFileLen;
    using JobSettingsPanelBase::wavLogMode;
    using JobSettingsPanelBase::wavSampleRate;

protected:
    using JobSettingsPanelBase::JobSettingsPanelBase;

    // The common editors plus the recording-mode lists and a checkable start-delay group.
    template<typename Form>
    static Editors modeEditors(Form *ui, QDateEdit *startDate, QTimeEdit *startTime)
    {
        Editors editors = commonEditors(ui);
        editors.wavLogMode = ui->cbWavLogMode;
        editors.specLogMode = ui->cbSpecLogMode;
        editors.startDelay = ui->gbLoggingDelay;
        editors.startDate = startDate;
        editors.startTime = startTime;
        return editors;
    }
};
