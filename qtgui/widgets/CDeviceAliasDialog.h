#pragma once

#include <QDialog>

#include <memory>

#include "hyiface/device/HylDevice.h"
#include "kvlqtgui_export.h"

namespace Ui {
class CDeviceAliasDialog;
}

// Edits the user alias of one device. Ok stores the trimmed text as the alias, then emits
// devAliasAccepted and accepted; Cancel emits rejected. Neither button closes the dialog: its owner
// destroys it on either signal. GUI thread only.
class KVLQTGUI_EXPORT CDeviceAliasDialog : public QDialog
{
    Q_OBJECT

public:
    // The device must not be empty.
    explicit CDeviceAliasDialog(std::shared_ptr<HylDevice> device, QWidget *parent = nullptr);
    ~CDeviceAliasDialog() override;

signals:
    void devAliasAccepted(std::shared_ptr<HylDevice> device);

public slots:
    void setAlias();

private:
    void initUI();
    void setConnection();

    Ui::CDeviceAliasDialog *m_ui;
    std::shared_ptr<HylDevice> m_device;
};
