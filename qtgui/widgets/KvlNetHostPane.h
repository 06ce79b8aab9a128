#pragma once

#include <QFrame>

#include <memory>

#include "common/KvlNetHostInfo.h"
#include "hyiface/device/HylDevice.h"
#include "kvlqtgui_export.h"
#include "qtcommon/devicelink/HylDuzudAdapter.h"
#include "qtgui/widgets/KvlHostFields.h"
#include "qtgui/widgets/KvlIpEdit.h"

namespace Ui {
class KvlNetHostPane;
}

// Shows and edits one device's network settings: DHCP or a static address with mask, gateway and DNS,
// the device's MAC address and this computer's address as the device sees it. Applies the address rules
// while the user types; Refresh asks the device again through the pane's own discovery adapter (only
// the device's own answer is taken); Suggest IP pings this computer's /24 for a free address.
// GUI thread only.
class KVLQTGUI_EXPORT KvlNetHostPane : public QFrame
{
    Q_OBJECT

public:
    explicit KvlNetHostPane(QWidget *parent = nullptr);
    ~KvlNetHostPane() override;

    void setNetHostInfo(const KvlNetHostInfo &info);
    const KvlNetHostInfo &netHostInfo() const { return m_netHostInfo; }
    void setLocalIp(const KvlIpAddr &address);
    KvlIpAddr localIp() const { return m_localIp; }
    void setDevice(std::shared_ptr<HylDevice> device) { m_device = std::move(device); }
    // Enquires the pane's device (or, without one, a stand-in carrying the shown settings); the argument
    // is not consulted.
    void refreshDev(std::shared_ptr<HylDevice> device);
    void setError(const QString &text);
    void clearError();

    void onRefreshClicked();
    // The free-address search: pings this computer's /24 from .254 down and takes the first address
    // without a reply. A ping that cannot be sent stops the search with a message on the error line,
    // and an unknown local address (0.0.0.0) refuses it, so an address is only ever chosen on silence.
    void onSuggestClicked();

    // The adapter that sends the refresh enquiries (tests point it at a simulated device).
    HylDuzudAdapter &duzudAdapter() { return m_duzudAdapter; }

private:
    void takeFirstOctet(KvlIpOctet octet);
    void takeAddress();
    void takeSubnet();
    void takeMode();
    void takeAnswer(const std::shared_ptr<HylDevice> &answer);
    bool isOwnAnswer(const HylDevice &answer) const;

    Ui::KvlNetHostPane *m_ui;
    KvlHostFields m_fields;
    KvlNetHostInfo m_netHostInfo;
    KvlIpAddr m_localIp;
    HylDuzudAdapter m_duzudAdapter;
    std::shared_ptr<HylDevice> m_device;
    bool m_searching = false;
};
