#pragma once

#include <QString>

#include "common/KvlNetHostInfo.h"

class KvlIpEdit;
class QCheckBox;
class QLabel;
class QObject;

// The address editors of one host's network settings and the input rules that the network host pane and
// the array address panel share. The editors belong to the form that holds them; this only points at
// them. GUI thread only.
struct KvlHostFields
{
    KvlIpEdit *ip = nullptr;
    KvlIpEdit *subnet = nullptr;
    KvlIpEdit *gateway = nullptr;
    KvlIpEdit *dns = nullptr;
    QCheckBox *gatewayEnabled = nullptr;
    QCheckBox *dnsEnabled = nullptr;
    QLabel *gatewayLabel = nullptr;
    QLabel *dnsLabel = nullptr;

    static QString firstOctetError();
    static QString maskError();

    // A first octet of 1 to 223 other than 127 puts its class's default mask into the subnet editor and
    // info, replacing any mask typed before; any other value changes nothing and gives false.
    bool takeFirstOctet(KvlNetHostInfo &info) const;
    // A contiguous subnet mask is stored; any other leaves info's mask and gives false.
    bool takeSubnet(KvlNetHostInfo &info) const;
    // Shows info's address, mask, gateway and DNS; a gateway or DNS of 0.0.0.0 is shown as an empty,
    // disabled editor with its box unchecked.
    void show(const KvlNetHostInfo &info) const;
    // The gateway (DNS) editor and label follow their box; unchecking empties the editor and stores 0.
    // Checking again restores nothing until the editor is edited.
    void switchGateway(KvlNetHostInfo &info) const;
    void switchDns(KvlNetHostInfo &info) const;
    // A focused editor still finishes its editing while the form is torn down: the form's destructor
    // cuts the editors from itself first, so that it no longer answers them.
    void disconnectFrom(QObject *owner) const;
};
