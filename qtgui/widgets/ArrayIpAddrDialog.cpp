/*
 * Carries an array job's address tags into the panel and back: the tags present become a
 * KvlNetHostInfo and a channel list, and reading builds a new settings object from the plan the
 * panel holds.
 */
#include "qtgui/widgets/ArrayIpAddrDialog.h"

#include "qtgui/widgets/ArrayIpAddrPanel.h"
#include "ui_arrayipaddrdialog.h"

ArrayIpAddrDialog::ArrayIpAddrDialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::ArrayIpAddrDialog)
{
    m_ui->setupUi(this);
    setWindowTitle(QStringLiteral("Array Network Configuration"));
}

ArrayIpAddrDialog::~ArrayIpAddrDialog()
{
    delete m_ui;
}

ArrayIpAddrPanel *ArrayIpAddrDialog::panel() const
{
    return m_ui->qwAddrPanel;
}

void ArrayIpAddrDialog::setAddressTags(ArrayJobSettings settings)
{
    const HylJobTagMap &tags = settings.map();
    KvlNetHostInfo info;
    // The channel list depends on the controller's address tag: without that tag the panel keeps
    // the channels it had.
    if (tags.count(ARRAY_IP_ADDR)) {
        info.setIpAddress(settings.gtnAddress());
        m_ui->qwAddrPanel->setChanAddrList(settings.addrList());
    }
    if (tags.count(ARRAY_NETMASK))
        info.setSubnet(settings.gtnSubnet());
    if (tags.count(ARRAY_GATEWAY))
        info.setGateway(settings.gtnGateway());
    if (tags.count(ARRAY_DNS))
        info.setDns(settings.gtnDns());
    m_ui->qwAddrPanel->setArrHostInfo(info);
}

ArrayJobSettings ArrayIpAddrDialog::getAddressTags() const
{
    const ArrayIpAddrPanel *panel = m_ui->qwAddrPanel;
    ArrayJobSettings settings{HylJobTagMap()};
    const KvlNetHostInfo &info = panel->netArrHostInfo();
    settings.setGtnAddress(info.ipAddress().toInt());
    settings.setGtnSubnet(info.subnetMask().toInt());
    // The box decides, not the value: a gateway still held in the plan is left out when its box is
    // unchecked.
    if (panel->isGatewayEnabled())
        settings.setGtnGateway(info.gateway().toInt());
    if (panel->isDnsEnabled())
        settings.setGtnDns(info.dns().toInt());
    settings.setAddrList(panel->chanAddrList());
    return settings;
}
