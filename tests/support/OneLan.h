#pragma once

#include <QHostAddress>
#include <QList>

#include "app/shell/NetworkInterfaces.h"

// One wired interface that is up, in place of the machine's own: a network namespace of a test or a
// benchmark has only loopback, which the main window would take for a lost network.
inline QList<NetInterfaceState> oneLanUp()
{
    NetInterfaceState lan;
    lan.isUp = true;
    lan.isRunning = true;
    lan.addresses = {QHostAddress(QStringLiteral("192.168.1.20"))};
    return {lan};
}
