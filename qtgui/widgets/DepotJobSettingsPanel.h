#pragma once

#include "hyiface/device/ArrayJobSettings.h"
#include "hyiface/device/HylTypes.h"
#include "kvlqtgui_export.h"
#include "qtgui/widgets/JobSettingsPanelBase.h"

namespace Ui {
class DepotJobSettingsPanel;
}

// Editor of a Depot Station multi-channel recorder's job set-up: rates, waveform and spectrum
// recording switches, file lengths, duty cycling (optionally of the spectrum data too), the start
// time (always applied), where the data is stored, the members' device type, battery conservation
// and the member list. settingsEdited tells the host form that the user changed a setting. Starts on
// today's local date at 12:00, edited as UTC. GUI thread only.
class KVLQTGUI_EXPORT DepotJobSettingsPanel : public JobSettingsPanelBase
{
    Q_OBJECT

public:
    explicit DepotJobSettingsPanel(QWidget *parent = nullptr);
    ~DepotJobSettingsPanel() override;

    ArrayJobSettings jobSettings() const;
    void setJobSettings(const ArrayJobSettings &settings);

    // The members' device type (5 or 7).
    HylDeviceType deviceType() const;
    // A type the list lacks keeps the selection and writes a warning to the debug output.
    void setDeviceType(HylDeviceType type);

    using JobSettingsPanelBase::bitDepth;
    using JobSettingsPanelBase::byteOrder;
    using JobSettingsPanelBase::dataFormat;
    using JobSettingsPanelBase::gain;
    using JobSettingsPanelBase::procMode;
    using JobSettingsPanelBase::setDataFormat;
    using JobSettingsPanelBase::setGain;
    using JobSettingsPanelBase::setProcMode;

signals:
    void settingsEdited();

private:
    void initializePanel();
    void createConnections();
    void applyDutyEnables();

    Ui::DepotJobSettingsPanel *m_ui;
};
