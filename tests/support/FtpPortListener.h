#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "hyiface/device/HylTypes.h"

// Stands for a device's FTP server where only the program's reachability probe of port 21 matters: it
// accepts and drops every connection, counting them. Binding port 21 needs root or a network namespace.
class FtpPortListener : public QTcpServer
{
public:
    explicit FtpPortListener(const QHostAddress &address)
    {
        listen(address, HYL_PORT_FTP);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++probes;
                socket->close();
                socket->deleteLater();
            }
        });
    }
    int probes = 0;
};
