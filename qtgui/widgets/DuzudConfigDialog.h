#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

#include "common/KvlNetHostInfo.h"
#include "hyiface/device/HylDevice.h"
#include "kvlqtgui_export.h"
#include "qtcommon/devicelink/KvlPingHelper.h"

class IpChecker;
class QAbstractButton;
class QPushButton;
class KvlNetHostPane;

namespace Ui {
class DuzudConfigDialog;
}

// The modal dialog that changes one device's network settings. "Send to Device" accepts DHCP at once;
// a static address is first checked (no unusable address, a gateway inside the subnet or the user's
// consent, no other host answering it, or the user's consent) and the button stays disabled while the
// check runs. Each acceptance emits configAccepted once, with the device and the pane's settings; the
// owner sends them and deletes the dialog. GUI thread only.
class KVLQTGUI_EXPORT DuzudConfigDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DuzudConfigDialog(std::shared_ptr<HylDevice> device, QWidget *parent = nullptr);
    ~DuzudConfigDialog() override;

    std::shared_ptr<HylDevice> device() const { return m_device; }
    bool isValid() const { return true; }
    KvlNetHostPane *pane() const;
    QPushButton *sendButton() const { return m_sendButton; }

    // Why a static address cannot be sent (empty when it can): 0.0.0.0, loopback, multicast and above,
    // or the network or broadcast address of its subnet.
    static QString staticAddressProblem(const KvlNetHostInfo &info);

signals:
    void configAccepted(const HylDevice &device, const KvlNetHostInfo &netHostInfo);

public slots:
    void handleIpCheckResult(const KvlPingResult &rslt, const HylDevice &device,
                             const KvlNetHostInfo &netHostInfo);
    void onButtonBoxClicked(QAbstractButton *button);

private:
    void startCheck();

    Ui::DuzudConfigDialog *m_ui;
    std::shared_ptr<HylDevice> m_device;
    QPushButton *m_sendButton = nullptr;
    QPointer<IpChecker> m_checker;
};
