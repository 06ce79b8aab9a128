#pragma once

#include <QDialog>

#include <memory>

#include "tarn2app_export.h"

class CModelChart;
class CSignalPowerSettings;
class QLabel;
class TarnJob;
class Ui_CDlgAddChartOpt;

// The chart options dialog ("Charts Additional Options"): the spectrum and SEL chart options, the FFT
// parameters of the spectra computed on the computer from WAV data, and the signal power frequency
// ranges. It is preset from the chart model, the shared FFT_Params_WAV block and the current job (else
// the file job); "Ok" writes back what was edited, into the chart model, the FFT_Params_WAV block (its
// setters only), the job controller and the job's settings records, and tells the chart model through
// the four signals. "Cancel" changes nothing. A null chart model makes a dialog without jobs whose "Ok"
// writes only the shared block. Its widget tree is the Designer form cdlgaddchartopt.ui. GUI thread.
class TARN2APP_EXPORT CDlgAddChartOpt : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgAddChartOpt(std::shared_ptr<CModelChart> modelChart, QWidget *parent = nullptr);
    ~CDlgAddChartOpt() override;

    Ui_CDlgAddChartOpt *form() const { return m_ui; }

    // The last FFT length the stepping accepted; every dialog starts it at its FFT length box's value.
    static int prevFftLength() { return s_prevFftLength; }

signals:
    void signalFFTLenChanged();
    void signalPwrSetChanged();
    void sgnlRefreshRateChngd();
    void sgnlChartParamsChngd();

public slots:
    // Colours the two bands (invalid when the minimum is not below the maximum), follows "Set the Same
    // Ranges" and the band title; called by a band box or the same-range switch, or with setEdited, it
    // marks the dialog edited, and from a box or switch it shows the real range of the edited bands.
    void powerParEdited(bool setEdited = false);
    // Fills the full band of each rate into the four band boxes; the job is written only by "Ok".
    void setDefaultRanges();

private:
    void initControls();
    void makeConnections();
    void onPowerParEdited(bool setEdited, bool fromSignal);
    void refreshFftInfo(int length);
    void updateFftInfo(const std::shared_ptr<TarnJob> &job, int length);
    void onRefreshRateSelected(int index);
    void onFftLengthStepped(int value);
    void setRateTitle(uint32_t rate, QLabel *label, const QString &prefix);
    void updateRealRanges(const CSignalPowerSettings &settings);
    void applyOptions();
    bool applySignalPower();
    bool applyPowerLimits(CSignalPowerSettings &power);
    void applyChartSettings();
    void markEdited() { m_edited = true; }

    // The current job, else the file job; null without either (or without a chart model).
    std::shared_ptr<TarnJob> job() const;
    // The current job when it has per-device settings, else the file job when it has; else null.
    std::shared_ptr<TarnJob> jobWithDevices() const;
    // Whether the chart model's display modes show spectra that a switch applies to.
    bool upperSpectrumMode() const;
    bool lowerSpectrogramMode() const;

    Ui_CDlgAddChartOpt *m_ui = nullptr;
    std::shared_ptr<CModelChart> m_chartModel;
    int m_chosenRefType = 0;
    bool m_modelAutoScale = false;
    bool m_modelLogScaleFFT = false;
    bool m_modelLogScaleWAV = false;
    bool m_edited = false;
    bool m_fftLengthEdited = false;
    bool m_connected = false; // the controls' reactions are connected (construction is over)

    static int s_prevFftLength;
};
