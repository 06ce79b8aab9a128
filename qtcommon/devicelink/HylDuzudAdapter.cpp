/*
 * Finds, readdresses and resets devices over the network. Commands go out as UDP broadcasts, one
 * datagram per local IPv4 address, while a single address can be asked over a connected UDP socket
 * or over TCP. UDP answers are decoded datagram by datagram, pass through messageReceived to
 * handleDuzudMsg and leave as signals about a found, changed or reset device. TCP enquiries report
 * through their own socket objects, which may run in threads of their own; the destructor waits
 * for those threads because they call into the adapter.
 */
#include "qtcommon/devicelink/HylDuzudAdapter.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

#include "qtcommon/devicelink/CTcpSocProc.h"
#include "qtcommon/devicelink/CUdpSocProc.h"
#include "qtcommon/logging/KvlLogCategories.h"

namespace {

// A whole datagram fits: frames are decoded one datagram at a time.
constexpr uint64_t kRxBytes = 65536;
constexpr size_t kFrameBytes = 4096;

// Text for the error code of a rejected network change. Code 0 means accepted and is handled by
// the caller; an unlisted code gives an empty string.
QString rejectionReason(int16_t code)
{
    switch (code) {
    case 1:
        return QStringLiteral("The IP address was invalid.");
    case 2:
        return QStringLiteral("The subnet was invalid.");
    case 3:
        return QStringLiteral("The gateway address was invalid.");
    case 4:
        return QStringLiteral("The IP address was a broadcast address.");
    case 5:
        return QStringLiteral("The IP address given was the same as the device's existing address.");
    case 6:
        return QStringLiteral("The address acquisition mode was invalid.");
    case -1:
        return QStringLiteral("An error occured in the device.");
    default:
        return QString();
    }
}

QByteArray serialized(const std::shared_ptr<HylDuzudCommandPayload> &payload)
{
    QByteArray frame(int(kFrameBytes), '\0');
    uint64_t length = 0;
    HylDuzudCommand(payload).serialize(&length, reinterpret_cast<uint8_t *>(frame.data()));
    // The buffer starts at full size and is cut to the length the serializer reports, so no zero
    // padding is sent.
    frame.truncate(int(std::min<uint64_t>(length, kFrameBytes)));
    return frame;
}

} // namespace

HylDuzudAdapter::HylDuzudAdapter()
    : m_rxBuffer(kRxBytes)
    , m_enquiryAddress(QStringLiteral("0.0.0.0"))
    , m_interfaces(&HylDuzudAdapter::systemInterfaces)
    , m_bcastAddress(QHostAddress::Broadcast)
{
    // Threaded enquiries report their failures from their own threads: whoever listens does so queued.
    static const bool registered = [] {
        // Queued connections can carry these argument types only once they are registered; the
        // static initializer does it once per process, with the first adapter.
        qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
        qRegisterMetaType<QHostAddress>("QHostAddress");
        return true;
    }();
    (void)registered;
    // The signal is overloaded, so the variant that carries the interface address is picked
    // explicitly.
    connect(this, qOverload<std::shared_ptr<HylDuzudCommand>, uint32_t>(&HylDuzudAdapter::messageReceived),
            this, &HylDuzudAdapter::handleDuzudMsg);
}

HylDuzudAdapter::~HylDuzudAdapter()
{
    for (const QPointer<CTcpSocThread> &thread : std::as_const(m_enquiryThreads)) {
        if (!thread)
            continue;
        // Ends the thread's event loop, also one that has not started yet.
        thread->quit();
        // A finished thread deletes itself through deleteLater, which is carried out by the event
        // loop of the thread that created it. While the destructor blocks that same thread here,
        // the object therefore stays valid.
        thread->wait();
    }
}

QList<HylNetIfaceAddr> HylDuzudAdapter::systemInterfaces()
{
    QList<HylNetIfaceAddr> result;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        QHostAddress last;
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                last = entry.ip();
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                result.append({entry.ip(), iface.index(), last});
    }
    return result;
}

void HylDuzudAdapter::setInterfaceSource(std::function<QList<HylNetIfaceAddr>()> source)
{
    // An empty source restores the system list; calling an empty std::function would throw.
    m_interfaces = source ? std::move(source) : std::function<QList<HylNetIfaceAddr>()>(&systemInterfaces);
}

// The port also applies to single-address UDP enquiries; the address is used for broadcasts alone.
void HylDuzudAdapter::setBroadcastTarget(const QHostAddress &address, quint16 port)
{
    m_bcastAddress = address;
    m_bcastPort = port;
}

// ---- broadcasts ---------------------------------------------------------------------------------

QList<CUdpSocProc *> HylDuzudAdapter::getUdpSockets()
{
    QList<CUdpSocProc *> sockets;
    for (const HylNetIfaceAddr &entry : m_interfaces()) {
        auto *socket = new CUdpSocProc(this, m_socketLifetimeMs);
        connect(socket, &QIODevice::readyRead, this, &HylDuzudAdapter::readUdpSocket);
        // Port 0 lets the system choose a free port, which bcastCommand then writes into the
        // payload as the port to answer to.
        if (!socket->bind(entry.address, 0))
            continue; // left to its lifetime timer
        socket->setInterface(entry.ifaceIndex, entry.ifaceAddress);
        sockets.append(socket);
    }
    return sockets;
}

// Sends the payload once from each socket that could be bound. The frame is serialized anew inside
// the loop because the response port differs from socket to socket. Without a usable interface
// nothing is sent and no timeout follows.
void HylDuzudAdapter::bcastCommand(std::shared_ptr<HylDuzudCommandPayload> payload)
{
    if (!payload)
        return;
    for (CUdpSocProc *socket : getUdpSockets()) {
        // The payload is shared: each datagram carries the port of the socket that sends it.
        payload->setResponsePort(socket->localPort());
        const QByteArray frame = serialized(payload);
        connect(socket, &QIODevice::readyRead, socket, &CUdpSocProc::StartTimer);
        // Each socket has its own timer, so a broadcast over three addresses can reach timeout
        // three times.
        connect(socket->timer(), &QTimer::timeout, this, &HylDuzudAdapter::timeout);
        // On Linux a datagram to 255.255.255.255 leaves by the routing table's choice, not by the bound
        // address: the interface index given with the datagram sends it out of the interface the
        // socket stands for. Devices whose address lies outside that subnet still hear it.
        QNetworkDatagram datagram(frame, m_bcastAddress, m_bcastPort);
        // Qt uses index 0 for an unknown interface; the datagram then goes out without one and the
        // system chooses.
        if (socket->interfaceIndex() > 0)
            datagram.setInterfaceIndex(uint(socket->interfaceIndex()));
        socket->writeDatagram(datagram);
        socket->StartTimer();
    }
}

void HylDuzudAdapter::netEnquire(const HylDevice &device)
{
    auto enquiry = std::make_shared<HylNetworkEnqireCmd>();
    enquiry->setNetInfo(device.netHostInfo());
    enquiry->setSerialNo(device.serial());
    enquiry->setDeviceType(device.devType());
    bcastCommand(enquiry);
}

void HylDuzudAdapter::netEnquire(HylDeviceType devType, uint16_t serialNo)
{
    auto enquiry = std::make_shared<HylNetworkEnqireCmd>();
    enquiry->setDeviceType(devType);
    enquiry->setSerialNo(serialNo);
    bcastCommand(enquiry);
}

// The datagram is broadcast, so the type and serial number in the payload, not the destination
// address, tell which device is meant.
void HylDuzudAdapter::changeNetSettings(uint16_t serialNo, HylDeviceType devType,
                                        const KvlNetHostInfo &netInfo)
{
    bcastCommand(std::make_shared<HylChangeNetworkCmd>(devType, serialNo, netInfo));
}

void HylDuzudAdapter::resetDevice(const KvlMacAddr &mac)
{
    bcastCommand(std::make_shared<HylResetDeviceCmd>(mac));
}

// ---- answers ------------------------------------------------------------------------------------

void HylDuzudAdapter::readUdpSocket()
{
    // An answer on either kind of UDP socket ends the run of unanswered enquiries counted in
    // netEnqUDPConnected.
    m_unanswered.clear();
    // sender() is set only while a signal is being delivered, so this slot has to be reached
    // through readyRead and not by a plain call.
    auto *socket = qobject_cast<QUdpSocket *>(sender());
    if (!socket) {
        KVL_WARNING("duzud")
            << "HylDuzudAdapter::readUdpSocket(): WARNING! qobject_cast<QUdpSocket*>(sender() failed. "
               "UDP Socket wasy not read and not get destroyed.";
        return;
    }
    // Answers to a broadcast are taken from any sender: discovery must find devices whose address is
    // wrong for this network. The single-address enquiry socket is connected to the enquired address,
    // so it hears that address only.
    auto *broadcastSocket = qobject_cast<CUdpSocProc *>(socket);
    // 0 stands for an unknown interface and is what answers on the single-address socket carry.
    uint32_t ifaceAddr = 0;
    if (broadcastSocket && !broadcastSocket->interfaceAddress().isNull())
        ifaceAddr = broadcastSocket->interfaceAddress().toIPv4Address();
    else
        KVL_DEBUG("duzud") << "INVALID INTERFACE! void HylDuzudAdapter::readUdpSocket()";
    // Several datagrams may be waiting behind one readyRead, so the socket is drained before
    // returning.
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        const QByteArray bytes = datagram.data();
        takeDatagram(reinterpret_cast<const uint8_t *>(bytes.constData()), uint64_t(bytes.size()), ifaceAddr);
    }
    // The single-address socket is closed once it has been read, and netEnquireUDPIPAddr connects
    // it again. Broadcast sockets stay open, as more devices may still answer.
    if (!broadcastSocket) {
        socket->disconnectFromHost();
        socket->close();
    }
}

void HylDuzudAdapter::takeDatagram(const uint8_t *bytes, uint64_t count, uint32_t ifaceAddr)
{
    m_rxBuffer.clear();
    m_rxBuffer.write(bytes, count);
    // The previous datagram's loop ended with this flag set; without the reset the loop below
    // would not run for this one.
    m_duzudProcessor.setOutOfData(false);
    DuzudMessageEvent event(m_rxBuffer);
    while (!m_duzudProcessor.outOfData()) {
        m_duzudProcessor.dispatch(&event);
        // The loop goes on after a complete message, so a datagram holding two frames emits twice.
        // An end state without a message is passed over.
        if (m_duzudProcessor.isAtEndState() && m_duzudProcessor.message())
            emit messageReceived(m_duzudProcessor.message(), ifaceAddr);
    }
    m_rxBuffer.clear();
}

// The payload's type decides what is reported; a null message or a payload of another type matches
// no branch and is dropped.
void HylDuzudAdapter::handleDuzudMsg(std::shared_ptr<HylDuzudCommand> msg, uint32_t ifaceAddr)
{
    const std::shared_ptr<HylDuzudCommandPayload> payload = msg ? msg->payload() : nullptr;
    if (const auto answer = std::dynamic_pointer_cast<HylNetworkEnqireCmd>(payload)) {
        std::shared_ptr<HylDevice> device = HylDevice::createDevice(HylDeviceType(answer->deviceType()));
        if (!device) {
            KVL_WARNING("duzud") << "network enquiry answer of device type " << int(answer->deviceType())
                                 << " serial " << answer->serialNo()
                                 << ": no device record for the type; skipped";
            return;
        }
        device->setSerial(answer->serialNo());
        device->setNetHostInfo(answer->netInfo());
        device->setCommsIfaceAddr(KvlIpAddr(ifaceAddr));
        emit deviceFound(device);
    } else if (const auto change = std::dynamic_pointer_cast<HylChangeNetworkCmd>(payload)) {
        // The record is built from the answer alone, with an empty job tag map, so it describes
        // identity and network settings and not the device's job.
        auto device = std::make_shared<HylDevice>(change->serialNo(), HylDeviceType(change->deviceType()),
                                                  change->netInfo(), HylJobTagMap());
        if (change->error() == 0) {
            emit deviceChanged(device);
        } else {
            emit error(QStringLiteral("The network configuration was rejected by ")
                       + QString::fromStdString(device->friendlyName()) + QStringLiteral(".\n\nReason: ")
                       + rejectionReason(change->error()));
        }
    } else if (const auto reset = std::dynamic_pointer_cast<HylResetDeviceCmd>(payload)) {
        emit deviceReset(reset->macAddress());
    }
}

// For threaded enquiries this runs in the enquiry thread, as the connection is direct, so it must
// not touch the adapter's members.
void HylDuzudAdapter::errorHandle(QAbstractSocket::SocketError socketError, QHostAddress hAddress)
{
    KVL_DEBUG("duzud") << "HylDuzudAdapter: socketError: " << int(socketError) << " " << hAddress.toString();
    emit signalSocketError(socketError, hAddress);
}

// ---- single-address enquiries -------------------------------------------------------------------

void HylDuzudAdapter::netEnquireUDPIPAddr(const QHostAddress &address, bool, bool)
{
    // The socket is created at the first enquiry and reused, so its signals are connected once and
    // an answer is not read twice.
    if (!m_udpSocket) {
        m_udpSocket = std::make_shared<QUdpSocket>();
        connect(m_udpSocket.get(), &QIODevice::readyRead, this, &HylDuzudAdapter::readUdpSocket);
        connect(m_udpSocket.get(), &QAbstractSocket::connected, this, &HylDuzudAdapter::netEnqUDPConnected);
    }
    // Remembered so that netEnqUDPConnected can tell whether the connection is still the one
    // wanted.
    m_enquiryAddress = address;
    m_udpSocket->disconnectFromHost();
    m_udpSocket->close();
    // Connected to the enquired address: only that address is heard on this socket.
    m_udpSocket->connectToHost(address, m_bcastPort, QIODevice::ReadWrite);
}

// Sends the enquiry once the socket is connected. For UDP that means a peer address is set, not
// that a device answered.
void HylDuzudAdapter::netEnqUDPConnected()
{
    if (!m_udpSocket)
        return;
    if (!m_udpSocket->isOpen() && !m_udpSocket->open(QIODevice::ReadWrite)) {
        m_udpSocket->disconnectFromHost();
        m_udpSocket->close();
        return;
    }
    // A second enquiry may have replaced the address in the meantime; the connection to the
    // earlier one is then given up without sending.
    if (m_udpSocket->peerAddress() != m_enquiryAddress) {
        m_udpSocket->disconnectFromHost();
        m_udpSocket->close();
        return;
    }
    auto enquiry = std::make_shared<HylNetworkEnqireCmd>();
    enquiry->setResponsePort(m_udpSocket->localPort());
    m_udpSocket->write(serialized(enquiry));

    m_unanswered.append(true);
    // One entry is added per enquiry sent and an answer clears them all. The sixth enquiry in a
    // row without an answer raises the message, and the count starts again from zero.
    if (m_unanswered.size() > 5) {
        m_unanswered.clear();
        emit error(QStringLiteral("Please, check firewall permission to access this device (")
                   + m_enquiryAddress.toString() + QStringLiteral(") through network."));
    }
}

// Asks one address over TCP. Unthreaded sockets are held in m_tcpSockets until the list is
// cleared; clearList has no effect on a threaded enquiry.
void HylDuzudAdapter::netEnquireTCPIPAddr(const QHostAddress &address, bool clearList, bool threaded)
{
    if (!threaded) {
        if (clearList)
            m_tcpSockets.clear();
        auto socket = std::make_shared<CTcpSocProc>(nullptr, address, m_timeWait, uint8_t('E'));
        // Connected before the attempt starts, so that a failure reported at once is still heard.
        setConnectionTCPIP(socket, true, m_tcpRegime);
        socket->connectIPAddr();
        KVL_DEBUG("duzud") << "TcpSocket got: peer: " << socket->peerAddress().toString()
                           << ", local: " << socket->localAddress().toString();
        m_tcpSockets.append(socket);
        return;
    }
    auto *thread = new CTcpSocThread(nullptr, address, m_timeWait, uint8_t('E'));
    // Threads that have deleted themselves leave null pointers behind; they are dropped here so
    // the list does not grow with each scan.
    m_enquiryThreads.removeAll(nullptr);
    m_enquiryThreads.append(thread);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater, Qt::DirectConnection);
    // The regime is read here, in the adapter's thread; the enquiry thread touches no member.
    const bool regime = m_tcpRegime;
    // The direct connection makes the lambda run in the new thread, so the socket is created there
    // and belongs to that thread. A queued one would run it in the adapter's thread.
    connect(
        thread, &QThread::started, this,
        [this, thread, regime] {
            thread->createSocket();
            setConnectionTCPIP(thread->tcpSocProc(), true, regime);
            thread->connectIP();
        },
        Qt::DirectConnection);
    thread->start(QThread::InheritPriority);
}

// Passes a TCP socket's results on as the adapter's own signals; the regime chooses between
// deviceFoundIP and deviceFound. With a direct connection they are emitted in the thread the
// socket reports from.
void HylDuzudAdapter::setConnectionTCPIP(const std::shared_ptr<CTcpSocProc> &socket, bool direct,
                                         bool tcpRegime)
{
    if (!socket)
        return;
    const Qt::ConnectionType type = direct ? Qt::DirectConnection : Qt::AutoConnection;
    connect(socket.get(), &CTcpSocProc::deviceFound, this,
            tcpRegime ? &HylDuzudAdapter::deviceFoundIP : &HylDuzudAdapter::deviceFound, type);
    connect(socket.get(), &CTcpSocProc::signalSocketError, this, &HylDuzudAdapter::errorHandle, type);
}

void HylDuzudAdapter::scanNetWork(const QString &prefix, uint32_t waitMs)
{
    m_tcpSockets.clear();
    const uint32_t saved = m_timeWait;
    // The enquiry takes its waiting time from this member, so the scan's value is put in for the
    // loop and the former one restored for later enquiries.
    m_timeWait = waitMs;
    for (int i = 0; i < 256; ++i) {
        // Progress counts enquiries about to start, not answers: 0.5 is emitted at octet 127 and
        // 1.0 before the last enquiry.
        emit scanNetWorkStep(double(i + 1) / 256.0);
        netEnquireTCPIPAddr(QHostAddress(prefix + QString::number(i)), false, true);
    }
    m_timeWait = saved;
}
