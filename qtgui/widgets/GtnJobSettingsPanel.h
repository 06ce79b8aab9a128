#pragma once

#include "hyiface/device/ArrayJobSettings.h"
#include "hyiface/device/HylTypes.h"
#include "kvlqtgui_export.h"
#include "qtgui/widgets/JobSettingsPanelBase.h"

namespace Ui {
class GtnJobSettingsPanel;
}

// Editor of a Gantry Unit array's job set-up: the hydrophone panel's recording editors plus the member
// list and where the data is stored. With "Use Array Hard Drive for Data Storage" chosen the
// hydrophone-level tags carry the recording (control mode 0); otherwise, also with neither option
// chosen, the array-level tags do (control mode 1). setJobSettings reads only the
// hydrophone-level tags and the member list; it restores neither the storage choice nor the
// array-level recording tags. GUI thread only.
class KVLQTGUI_EXPORT GtnJobSettingsPanel : public ModeJobSettingsPanel
{
    Q_OBJECT

public:
    explicit GtnJobSettingsPanel(QWidget *parent = nullptr);
    ~GtnJobSettingsPanel() override;

    ArrayJobSettings jobSettings() const;
    void setJobSettings(const ArrayJobSettings &settings);

private:
    Ui::GtnJobSettingsPanel *m_ui;
};
