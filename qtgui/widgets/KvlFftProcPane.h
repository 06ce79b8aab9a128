#pragma once

#include <QList>
#include <QWidget>

#include "hyiface/device/HylTypes.h"
#include "kvlqtgui_export.h"

class HylJobSettings;

namespace Ui {
class KvlFftProcPane;
}

// Edits how a device processes its spectra: the processing mode, the update rate and, as an advanced
// setting, the reference level. The device takes the number of spectra accumulated per result, not a
// rate: the pane shows the accumulations that the chosen rate needs at the spectrum sample rate
// (ceil(rate / hop * interval), hop from FFT_Params_WAV) and maps a stored count back onto the
// nearest offered rate. Before the first setSampleRate the rate is 0 and the pane shows 0
// accumulations. GUI thread only.
class KVLQTGUI_EXPORT KvlFftProcPane : public QWidget
{
    Q_OBJECT

public:
    explicit KvlFftProcPane(QWidget *parent = nullptr);
    ~KvlFftProcPane() override;

    HylFftProc procMode() const;
    // A mode no entry holds leaves the selection unchanged.
    void setProcMode(HylFftProc mode);
    // Seconds between two results.
    float updateRate() const;
    // Selects the offered rate and recomputes the accumulations; any other value changes nothing.
    void setUpdateRate(float seconds);
    SampRate sampleRate() const { return m_sampleRate; }
    // Stores the spectrum sample rate and recomputes the accumulations.
    void setSampleRate(SampRate rate);
    // dBV, -200 to 200.
    int referenceLvl() const;
    void setReferenceLvl(unsigned int level);
    bool showAdvanced() const { return m_showAdvanced; }
    // Shows or hides the reference-level row.
    void setShowAdvanced(bool show);
    // The count shown; 0 when the label holds no number.
    int fftAccum() const;
    // Shows the count and selects the largest offered rate not above the interval it fills; a count
    // that fits no offered rate keeps the selection (diagnostic "Warning: Invalid number of
    // accumulations."). The label keeps the count as given.
    void setFftAccum(unsigned int count);
    void recalcAccums();
    // Copies the reference level, processing type and accumulations that the job holds, with the
    // sample rate set before.
    void setJobSettings(const HylJobSettings &settings);

private:
    Ui::KvlFftProcPane *m_ui;
    SampRate m_sampleRate = SampRate(0);
    bool m_showAdvanced = false;
};
