#pragma once

#include <QDialog>

#include "hyiface/device/ArrayJobSettings.h"
#include "kvlqtgui_export.h"

class ArrayIpAddrPanel;

namespace Ui {
class ArrayIpAddrDialog;
}

// "Array Network Configuration": edits the address tags of an array job in an ArrayIpAddrPanel.
// getAddressTags reads the panel as it stands, accepted or not. GUI thread only.
class KVLQTGUI_EXPORT ArrayIpAddrDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ArrayIpAddrDialog(QWidget *parent = nullptr);
    ~ArrayIpAddrDialog() override;

    // Fills the panel from the address tags the settings hold; absent ones show as 0.
    void setAddressTags(ArrayJobSettings settings);
    // A new array job holding only the address tags; gateway and DNS only when their boxes are checked.
    ArrayJobSettings getAddressTags() const;
    ArrayIpAddrPanel *panel() const;

private:
    Ui::ArrayIpAddrDialog *m_ui;
};
