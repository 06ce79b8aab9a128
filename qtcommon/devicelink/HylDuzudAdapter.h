#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "common/CircularByteBuffer.h"
#include "common/KvlMacAddr.h"
#include "common/KvlNetHostInfo.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/protocol/HylDuzudCommand.h"
#include "hyiface/protocol/HylDuzudProcessor.h"
#include "kvlqtcommon_export.h"

class CUdpSocProc;
class CTcpSocProc;
class CTcpSocThread;
class QUdpSocket;

// One local IPv4 address a broadcast goes out from: the address, the index of its interface and that
// interface's last IPv4 address (what answers heard there report as the computer's address).
struct HylNetIfaceAddr
{
    QHostAddress address;
    int ifaceIndex = 0;
    QHostAddress ifaceAddress;
};

// The computer's side of the network-configuration protocol: broadcasts discovery enquiries, network
// changes and resets (UDP 62726) from every usable IPv4 address, reads the answers and reports them as
// signals; enquires single addresses over UDP or TCP (command port 50000) and scans subnets.
//
// Lives in the thread that created it (the GUI thread) and has no thread of its own; its sockets,
// buffer and reader are touched only there. TCP enquiries may run in threads of their own: their
// results are emitted as this adapter's deviceFound / deviceFoundIP / signalSocketError from those
// threads, so receivers in other threads get them queued.
class KVLQTCOMMON_EXPORT HylDuzudAdapter : public QObject
{
    Q_OBJECT
public:
    HylDuzudAdapter();
    ~HylDuzudAdapter() override;

    static constexpr quint16 kDuzudPort = 62726;

    // New bound broadcast sockets, one per usable local IPv4 address; children of the adapter.
    QList<CUdpSocProc *> getUdpSockets();
    void bcastCommand(std::shared_ptr<HylDuzudCommandPayload> payload);
    void netEnquire(const HylDevice &device);
    void netEnquire(HylDeviceType devType, uint16_t serialNo);
    void changeNetSettings(uint16_t serialNo, HylDeviceType devType, const KvlNetHostInfo &netInfo);
    void resetDevice(const KvlMacAddr &mac);

    void readUdpSocket();
    // The decoding behind every datagram read: one datagram at a time, credited to the interface
    // address (host order, 0 unknown). A frame must lie wholly inside its datagram.
    void takeDatagram(const uint8_t *bytes, uint64_t count, uint32_t ifaceAddr);
    void handleDuzudMsg(std::shared_ptr<HylDuzudCommand> msg, uint32_t ifaceAddr);

    void netEnquireUDPIPAddr(const QHostAddress &address, bool, bool);
    void netEnqUDPConnected();
    void netEnquireTCPIPAddr(const QHostAddress &address, bool clearList, bool threaded);
    void setConnectionTCPIP(const std::shared_ptr<CTcpSocProc> &socket, bool direct, bool tcpRegime);
    void scanNetWork(const QString &prefix, uint32_t waitMs);

    uint32_t timeWait() const { return m_timeWait; }
    void setTimeWait(uint32_t ms) { m_timeWait = ms; }
    bool tcpRegime() const { return m_tcpRegime; }
    void setTcpRegime(bool on) { m_tcpRegime = on; }
    int directEnquiries() const { return int(m_tcpSockets.size()); }

    // Where the addresses of the broadcasts come from, and where broadcasts go. By default the up,
    // running, non-loopback interfaces, and 255.255.255.255:62726; tests set their own.
    void setInterfaceSource(std::function<QList<HylNetIfaceAddr>()> source);
    void setBroadcastTarget(const QHostAddress &address, quint16 port);
    // How long a broadcast socket accepts answers (10000 ms).
    void setSocketLifetimeMs(int ms) { m_socketLifetimeMs = ms; }
    static QList<HylNetIfaceAddr> systemInterfaces();

signals:
    void messageReceived(std::shared_ptr<HylDuzudCommand> msg, uint32_t ifaceAddr);
    void messageReceived(std::shared_ptr<HylDuzudCommand> msg);
    void deviceFound(std::shared_ptr<HylDevice> dev);
    void deviceFoundIP(std::shared_ptr<HylDevice> dev);
    void deviceChanged(std::shared_ptr<HylDevice> dev);
    void deviceReset(KvlMacAddr mac);
    void error(QString errStr);
    void signalSocketError(QAbstractSocket::SocketError socketError, QHostAddress hAddress);
    void timeout();
    void timeoutIP();
    void scanNetWorkStep(double step);

public slots:
    void errorHandle(QAbstractSocket::SocketError socketError, QHostAddress hAddress);

private:
    HylDuzudProcessor m_duzudProcessor;
    CircularByteBuffer m_rxBuffer;
    QList<std::shared_ptr<CTcpSocProc>> m_tcpSockets;
    // Threaded enquiries still running: their start reaches into the adapter, so the adapter ends
    // them before it goes.
    QList<QPointer<CTcpSocThread>> m_enquiryThreads;
    std::shared_ptr<QUdpSocket> m_udpSocket;
    QHostAddress m_enquiryAddress;
    uint32_t m_timeWait = 1000;
    bool m_tcpRegime = false;
    QList<bool> m_unanswered;

    std::function<QList<HylNetIfaceAddr>()> m_interfaces;
    QHostAddress m_bcastAddress;
    quint16 m_bcastPort = kDuzudPort;
    int m_socketLifetimeMs = 10000;
};
