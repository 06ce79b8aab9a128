#pragma once

#include <QWidget>

#include "hyiface/device/HylTypes.h"
#include "kvlqtgui_export.h"

namespace Ui {
class HylSpecialFeaturesPanel;
}

// Edits a hydrophone's auxiliary-pin settings: the synchronisation type with whether the time travels
// in the PPS signal (AUX_PIN bits 0 to 4, AUX_MSG), and waking from standby by the shorting plug (AUX_PIN
// bit 5). The owner moves the values to and from the device's job settings. GUI thread only.
class KVLQTGUI_EXPORT HylSpecialFeaturesPanel : public QWidget
{
    Q_OBJECT

public:
    explicit HylSpecialFeaturesPanel(QWidget *parent = nullptr);
    ~HylSpecialFeaturesPanel() override;

    // The chosen synchronisation type, plus 0x20 when waking by the shorting plug is allowed.
    AuxPinFunc auxPinFunction() const;
    // A synchronisation type the list lacks (3 among them) is reported as "BAD SYNC TYPE!!" on the
    // debug output and shown as "Sync Disabled".
    void setAuxPinFunction(AuxPinFunc function);
    AuxPinMsg auxPinMessage() const;
    void setAuxPinMessage(AuxPinMsg message);
    // "Encode time in PPS" for a sync-out type (bit 0 set), else "Decode time from PPS".
    void updatePpsLabel(int syncType);

    bool showAdvanced() const { return m_showAdvanced; }
    void setShowAdvanced(bool show) { m_showAdvanced = show; }

private:
    void applySyncType(int syncType);

    Ui::HylSpecialFeaturesPanel *m_ui;
    bool m_showAdvanced = false;
};
