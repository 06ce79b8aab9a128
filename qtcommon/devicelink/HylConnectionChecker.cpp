#include "HylConnectionChecker.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

HylConnectionChecker::HylConnectionChecker(QObject *parent)
    : QObject(parent)
{}

void HylConnectionChecker::checkPort(const HylDevice &device, HylPort port)
{
    const uint32_t ip = device.netHostInfo().ipAddress().toInt();
    const QHostAddress host(ip);
    if (ip == 0 || host.isNull()) {
        emit netHostStatus(device, port, HYL_NET_NO_IP);
        emit portStatus(device, port, HYL_CONN_UNAVAILABLE);
        return;
    }

    // The array kind is probed over UDP, which has no handshake: such a probe reports the device reachable
    // whenever its address is valid. That is intended: the kind's controller finds out through its own HTTP
    // requests whether the device answers.
    QAbstractSocket *socket = device.devType() == HYL_DEV_QVR
                                  ? static_cast<QAbstractSocket *>(new QUdpSocket(this))
                                  : static_cast<QAbstractSocket *>(new QTcpSocket(this));
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(m_timeout);

    // Whatever comes first settles the probe; the rest of the attempt is abandoned, so that a slow host is
    // never reported twice (each report starts a new probe of the device).
    auto settled = std::make_shared<bool>(false);
    const auto report = [this, device, port, socket, timer, settled](bool reachable) {
        if (*settled)
            return;
        *settled = true;
        timer->stop();
        timer->deleteLater();
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        emit netHostStatus(device, port, reachable ? HYL_NET_REACHABLE : HYL_NET_UNREACHABLE);
        emit portStatus(device, port, reachable ? HYL_CONN_AVAILABLE : HYL_CONN_UNAVAILABLE);
    };
    connect(socket, &QAbstractSocket::connected, this, [report] { report(true); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [report] { report(false); });
    connect(timer, &QTimer::timeout, this, [report] { report(false); });
    timer->start();
    socket->connectToHost(host, quint16(port), QIODevice::ReadWrite);
}
