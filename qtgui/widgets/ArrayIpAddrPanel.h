#pragma once

#include <QWidget>

#include <cstdint>
#include <vector>

#include "common/KvlNetHostInfo.h"
#include "kvlqtgui_export.h"
#include "qtgui/widgets/KvlHostFields.h"
#include "qtgui/widgets/KvlIpAddrTblMdl.h"

namespace Ui {
class ArrayIpAddrPanel;
}

// Edits an array's network plan: the controller's address, subnet mask, gateway and (hidden) DNS server
// with the address rules and a red error line, and the table of channel addresses with Add, Remove and
// Auto Config. GUI thread only.
class KVLQTGUI_EXPORT ArrayIpAddrPanel : public QWidget
{
    Q_OBJECT

public:
    explicit ArrayIpAddrPanel(QWidget *parent = nullptr);
    ~ArrayIpAddrPanel() override;

    void setArrHostInfo(const KvlNetHostInfo &info);
    const KvlNetHostInfo &netArrHostInfo() const { return m_arrHostInfo; }
    const std::vector<uint32_t> &chanAddrList() const { return m_addrModel.addrList(); }
    void setChanAddrList(const std::vector<uint32_t> &addrs) { m_addrModel.setAddrList(addrs); }
    bool isGatewayEnabled() const;
    bool isDnsEnabled() const;
    void setError(const QString &text);
    void clearError();
    // The default plan: controller 192.168.101.10/255.255.255.0 without gateway or DNS, and four channels
    // at .11 to .14.
    void autoConfig();

private:
    void addAddress();
    void removeAddress();

    Ui::ArrayIpAddrPanel *m_ui;
    KvlNetHostInfo m_arrHostInfo;
    KvlIpAddrTblMdl m_addrModel;
    KvlHostFields m_fields;
};
