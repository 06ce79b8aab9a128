#pragma once

#include <QWidget>

#include <cstdint>

#include "hyiface/device/HylTypes.h"
#include "kvlqtgui_export.h"

class HylJobSettings;

namespace Ui {
class KvlWavSettingsPane;
}

// Edits a device's waveform logging: log mode, log file length (1 to 99 min) and, as advanced settings,
// the sample data format and the gain, which applies to 16-bit data only and returns to 0 dB at every
// change of format. GUI thread only.
class KVLQTGUI_EXPORT KvlWavSettingsPane : public QWidget
{
    Q_OBJECT

public:
    explicit KvlWavSettingsPane(QWidget *parent = nullptr);
    ~KvlWavSettingsPane() override;

    HylLogMode logMode() const;
    // A mode no entry holds leaves the selection unchanged.
    void setLogMode(HylLogMode mode);
    int logFileLen() const;
    void setLogFileLen(unsigned int minutes);
    HylWavDataFormat dataFormat() const;
    void setDataFormat(HylWavDataFormat format);
    uint8_t bitDepth() const;
    // True for little-endian samples.
    bool byteOrder() const;
    uint8_t gain() const;
    void setGain(unsigned int gainDb);
    // Enables or disables the gain list and selects "0 dB".
    void setGainEnabled(bool enabled);
    void setShowAdvanced(bool show);
    bool isAdvancedEnabled() const { return m_showAdvanced; }
    // Log mode by position and log length, from the job's waveform getters.
    void setWavSettings(const HylJobSettings &settings);
    // Log mode, log length, data format, then gain, as far as the job holds them.
    void setJobSettings(const HylJobSettings &settings);

private:
    Ui::KvlWavSettingsPane *m_ui;
    bool m_showAdvanced = false;
};
