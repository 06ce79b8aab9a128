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

// Whether the network counts as present: an interface that is up and running, neither loopback nor
// point-to-point, itself holds an IPv4 address outside the loopback range. An address held by another
// interface does not count: a virtual bridge would otherwise keep a lost link "present".
TARN2APP_EXPORT bool isNetworkAvailable(const QList<NetInterfaceState> &interfaces);
