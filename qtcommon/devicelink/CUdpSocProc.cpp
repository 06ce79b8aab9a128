/*
 * Limits the life of a broadcast socket: a timer started at construction, an error or a
 * disconnection each schedule its deletion.
 */
#include "qtcommon/devicelink/CUdpSocProc.h"

CUdpSocProc::CUdpSocProc(QObject *parent, int lifetimeMs)
    : QUdpSocket(parent)
{
    m_lifetimeTimer.setInterval(lifetimeMs);
    // deleteLater waits for the event loop, so the socket is not destroyed while still emitting
    // the signal that ends it.
    connect(&m_lifetimeTimer, &QTimer::timeout, this, &QObject::deleteLater);
    connect(this, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
    connect(this, &QAbstractSocket::errorOccurred, this, &QObject::deleteLater);
    m_lifetimeTimer.start();
}

CUdpSocProc::~CUdpSocProc()
{
    if (m_lifetimeTimer.isActive())
        m_lifetimeTimer.stop();
    if (state() != QAbstractSocket::UnconnectedState) {
        disconnectFromHost();
        close();
    }
}

void CUdpSocProc::setInterface(int index, const QHostAddress &ifaceAddress)
{
    m_ifaceIndex = index;
    m_ifaceAddress = ifaceAddress;
}

void CUdpSocProc::StartTimer()
{
    if (!m_lifetimeTimer.isActive())
        m_lifetimeTimer.start();
}
