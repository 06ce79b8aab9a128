#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "hyiface/device/HylTypes.h"

// Stands for a device's FTP server where only the reachability probe matters: port 21 accepts and
// closes every connection. Binding port 21 needs root or a network namespace.
class FtpPortListener : public QTcpServer
{
public:
    explicit FtpPortListener(const QHostAddress &address)
    {
        listen(address, HYL_PORT_FTP);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                socket->deleteLater();
        });
    }
};
