#pragma once

#include <QHostAddress>
#include <QList>

#include <functional>

#include "tarn2app_export.h"

// What the network check of the main window needs to know of one network interface of the computer.
struct TARN2APP_EXPORT NetInterfaceState
{
    bool isUp = false;
    bool isRunning = false;
    bool isLoopBack = false;
    bool isPointToPoint = false;
    QList<QHostAddress> addresses; // the interface's own addresses
};

// Lists the computer's network interfaces; tests put a list of their own in place of the platform's.
using NetworkLister = std::function<QList<NetInterfaceState>()>;

// The platform's interfaces (QNetworkInterface::allInterfaces).
TARN2APP_EXPORT QList<NetInterfaceState> platformNetworkInterfaces();

// Whether the network counts as present: some interface is up and running, neither loopback nor
// point-to-point, and the computer holds an IPv4 address other than 127.0.0.1 on any interface that is up
// (the host's whole list of addresses, as the platform gives it, not only that interface's): a usable
// address may sit on a bridge, a bond or a tunnel over the link. An address left on an interface that is
// down does not count.
TARN2APP_EXPORT bool isNetworkAvailable(const QList<NetInterfaceState> &interfaces);
