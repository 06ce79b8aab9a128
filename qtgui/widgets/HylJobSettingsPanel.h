#pragma once

#include "hyiface/device/HylJobSettings.h"
#include "hyiface/device/HylTypes.h"
#include "kvlqtgui_export.h"
#include "qtgui/widgets/JobSettingsPanelBase.h"

namespace Ui {
class HylJobSettingsPanel;
}

// Editor of a single hydrophone's job set-up: waveform and spectrum recording, rates, file lengths,
// duty cycle, start delay, time synchronisation and wake from standby. setJobSettings shows the tags
// a record holds (and always the auxiliary pin settings); jobSettings builds a new record from the
// widgets. Start times are edited in UTC and kept at most 0x7FFFFFFF. GUI thread only.
class KVLQTGUI_EXPORT HylJobSettingsPanel : public ModeJobSettingsPanel
{
    Q_OBJECT

public:
    explicit HylJobSettingsPanel(QWidget *parent = nullptr);
    ~HylJobSettingsPanel() override;

    HylJobSettings jobSettings() const;
    void setJobSettings(const HylJobSettings &settings);

    // "Encode time in PPS" for a master sync value (odd), else "Decode time from PPS".
    void updatePpsLabel(int syncValue);

private:
    void initializePanel();
    void createConnections();
    void applySyncType(int syncValue);

    Ui::HylJobSettingsPanel *m_ui;
};
