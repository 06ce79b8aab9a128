#include "app/shell/NetworkInterfaces.h"

#include <QNetworkInterface>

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
    for (const NetInterfaceState &iface : interfaces) {
        if (!iface.isUp || !iface.isRunning || iface.isLoopBack || iface.isPointToPoint)
            continue;
        for (const QHostAddress &address : iface.addresses) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
                return true;
        }
    }
    return false;
}
