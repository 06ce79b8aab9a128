/*
 * Moves addresses between the editors and a KvlNetHostInfo that the caller owns, applying the
 * shared input rules on the way. show() goes from info to the editors; the take and switch methods
 * go the other way and write to info only when the input is accepted or a box is off. The widget
 * pointers must be set before any of these run.
 */
#include "qtgui/widgets/KvlHostFields.h"

#include <QCheckBox>
#include <QLabel>

#include "qtgui/widgets/KvlIpEdit.h"

namespace {

// Shows one optional address: a set address enables its editor and label and checks its box.
void showOptional(KvlIpEdit *edit, QCheckBox *box, QLabel *label, const KvlIpAddr &address)
{
    const bool set = address.toInt() != 0;
    if (set)
        edit->setIpAddress(address);
    else
        edit->clear();
    box->setChecked(set);
    edit->setEnabled(set);
    label->setEnabled(set);
}

// Returns whether the box is checked; an unchecked box has emptied its editor.
bool followBox(KvlIpEdit *edit, QCheckBox *box, QLabel *label)
{
    const bool on = box->isChecked();
    edit->setEnabled(on);
    label->setEnabled(on);
    if (!on)
        edit->clear();
    return on;
}

} // namespace

QString KvlHostFields::firstOctetError()
{
    return QStringLiteral("Please enter a value between 1 and 223, excluding 127.");
}

QString KvlHostFields::maskError()
{
    return QStringLiteral("The subnet mask is not valid.");
}

bool KvlHostFields::takeFirstOctet(KvlNetHostInfo &info) const
{
    const int first = ip->octetValue(KvlIpOctetFirst);
    // An empty octet reads as 0 and is refused too.
    if (first < 1 || first > 223 || first == 127)
        return false;
    const KvlIpAddr mask(KvlIpAddr::defaultMask(uint8_t(first)));
    // Filling the editor from code emits no editingFinished, so info needs its own update.
    subnet->setIpAddress(mask);
    info.setSubnet(mask);
    return true;
}

bool KvlHostFields::takeSubnet(KvlNetHostInfo &info) const
{
    if (!subnet->isValidMask())
        return false;
    info.setSubnet(subnet->ipAddress());
    return true;
}

void KvlHostFields::show(const KvlNetHostInfo &info) const
{
    ip->setIpAddress(info.ipAddress());
    subnet->setIpAddress(info.subnetMask());
    gateway->setIpAddress(info.gateway());
    showOptional(gateway, gatewayEnabled, gatewayLabel, info.gateway());
    showOptional(dns, dnsEnabled, dnsLabel, info.dns());
}

void KvlHostFields::switchGateway(KvlNetHostInfo &info) const
{
    if (!followBox(gateway, gatewayEnabled, gatewayLabel))
        info.setGateway(0u);
}

void KvlHostFields::switchDns(KvlNetHostInfo &info) const
{
    if (!followBox(dns, dnsEnabled, dnsLabel))
        info.setDns(0u);
}

void KvlHostFields::disconnectFrom(QObject *owner) const
{
    // The null signal and slot match every connection from the editor to owner, including lambdas
    // with owner as context.
    for (KvlIpEdit *edit : {ip, subnet, gateway, dns})
        QObject::disconnect(edit, nullptr, owner, nullptr);
}
