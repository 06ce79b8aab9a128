/*
 * Copies the state of the computer's interfaces into plain records and decides from such a list
 * whether a network is present. The decision reads only the list it is given and makes no platform
 * call; an empty list gives false.
 */
#include "app/shell/NetworkInterfaces.h"

#include <QNetworkInterface>

#include <algorithm>

QList<NetInterfaceState> platformNetworkInterfaces()
{
    QList<NetInterfaceState> states;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = iface.flags();
        NetInterfaceState state;
        state.isUp = flags.testFlag(QNetworkInterface::IsUp);
        state.isRunning = flags.testFlag(QNetworkInterface::IsRunning);
        state.isLoopBack = flags.testFlag(QNetworkInterface::IsLoopBack);
        state.isPointToPoint = flags.testFlag(QNetworkInterface::IsPointToPoint);
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            state.addresses << entry.ip();
        states << state;
    }
    return states;
}

bool isNetworkAvailable(const QList<NetInterfaceState> &interfaces)
{
    const bool linkUp
        = std::any_of(interfaces.cbegin(), interfaces.cend(), [](const NetInterfaceState &iface) {
              return iface.isUp && iface.isRunning && !iface.isLoopBack && !iface.isPointToPoint;
          });
    if (!linkUp)
        return false;
    const QHostAddress localHost(QHostAddress::LocalHost);
    for (const NetInterfaceState &iface : interfaces) {
        if (!iface.isUp)
            continue;
        for (const QHostAddress &address : iface.addresses) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol && address != localHost)
                return true;
        }
    }
    return false;
}
