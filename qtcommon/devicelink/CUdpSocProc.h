#pragma once

#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

#include <cstdint>

#include "kvlqtcommon_export.h"

// The socket of one local IPv4 address for one broadcast. It deletes itself when its lifetime ends
// (10 s by default), and earlier on an error or a disconnection. It knows the interface it stands for,
// so that its datagrams leave through that interface and answers are credited to it.
class KVLQTCOMMON_EXPORT CUdpSocProc : public QUdpSocket
{
    Q_OBJECT
public:
    explicit CUdpSocProc(QObject *parent, int lifetimeMs = 10000);
    ~CUdpSocProc() override;

    QTimer *timer() { return &m_lifetimeTimer; }

    // The interface the socket stands for: its index (0 unknown) and its last IPv4 address, which
    // answers heard on it report as the computer's address towards the device.
    void setInterface(int index, const QHostAddress &ifaceAddress);
    int interfaceIndex() const { return m_ifaceIndex; }
    QHostAddress interfaceAddress() const { return m_ifaceAddress; }

public slots:
    void StartTimer();

private:
    QTimer m_lifetimeTimer;
    int m_ifaceIndex = 0;
    QHostAddress m_ifaceAddress;
};
