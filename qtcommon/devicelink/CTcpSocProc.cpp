/*
 * Asks one address over TCP which device is there and reports a device record or a socket error.
 * connectIPAddr starts the wait timer and the connection, connectedProc sends the request, and
 * readTcpSocket feeds what arrives to takeAnswer, which sets m_answered once the enquiry is over.
 * CTcpSocThread gives one enquiry an event loop of its own: createSocket and then connectIP have
 * to run in the new thread, and a disconnection or an error ends the loop.
 */
#include "qtcommon/devicelink/CTcpSocProc.h"

#include <atomic>

#include "hyiface/protocol/HylControlMessage.h"
#include "hyiface/protocol/HylControlProcessor.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "hyiface/protocol/HylEnquireCmd.h"
#include "qtcommon/logging/KvlLogCategories.h"

namespace {

// Atomic because enquiry sockets may be constructed in several threads. Each socket copies the
// port when it is constructed, so a later setPort reaches only sockets made after it.
std::atomic<uint16_t> g_port{50000};
std::atomic<int> g_liveThreads{0};

// An answer frame is small; a peer that sends more than this without one is not a device.
constexpr uint64_t kAnswerBytes = 4096;

// toIPv4Address gives 0 for a peer that has no IPv4 form, so such a record would carry address 0.
KvlNetHostInfo peerOnly(const QHostAddress &peer)
{
    return KvlNetHostInfo(peer.toIPv4Address());
}

} // namespace

uint16_t CTcpSocProc::port()
{
    return g_port.load();
}

void CTcpSocProc::setPort(uint16_t port)
{
    g_port.store(port);
}

CTcpSocProc::CTcpSocProc(QObject *parent, const QHostAddress &address, uint32_t timeWaitMs, uint8_t command)
    : QTcpSocket(parent)
    , m_hostAddress(address)
    , m_port(port())
    , m_timeWait(timeWaitMs)
    , m_command(command)
{
    // The timer is a member without a parent, so moveToThread would leave it behind: the socket
    // has to be constructed in the thread that will run it.
    m_waitTimer.setSingleShot(true);
    connect(&m_waitTimer, &QTimer::timeout, this, &CTcpSocProc::timedOut, Qt::DirectConnection);
    connect(this, &QAbstractSocket::connected, this, &CTcpSocProc::connectedProc, Qt::DirectConnection);
    connect(this, &QAbstractSocket::disconnected, this, &CTcpSocProc::disconnectedProc, Qt::DirectConnection);
    connect(this, &QIODevice::bytesWritten, this, &CTcpSocProc::bytesWrittenProc, Qt::DirectConnection);
    connect(this, &QIODevice::readyRead, this, &CTcpSocProc::readTcpSocket, Qt::DirectConnection);
    connect(this, &QAbstractSocket::errorOccurred, this, &CTcpSocProc::error, Qt::DirectConnection);
}

CTcpSocProc::~CTcpSocProc()
{
    // The socket's own destructor closes a connection still open and reports it: by then this object's
    // slots are gone, so they hear no more of it.
    disconnect(this, nullptr, this, nullptr);
}

// Returns true as soon as the attempt has begun; the outcome comes by signal. Without replace, the
// stored wait and command are used, and connectedProc still compares the peer with the stored
// address.
bool CTcpSocProc::connectIPAddr(const QHostAddress &address, uint32_t timeWaitMs, uint8_t command,
                                bool replace)
{
    closePerform();
    if (replace) {
        close();
        m_hostAddress = address;
        m_timeWait = timeWaitMs;
        m_command = command;
    }
    // A repeated enquiry must not decode bytes left from the one before, nor be taken for
    // answered.
    m_received.clear();
    m_answered = false;
    // The wait bounds the whole enquiry: connecting, the request and the answer.
    m_waitTimer.start(int(std::min<uint32_t>(m_timeWait, uint32_t(INT32_MAX))));
    connectToHost(address, m_port, QIODevice::ReadWrite);
    return true;
}

bool CTcpSocProc::connectIPAddr()
{
    return connectIPAddr(m_hostAddress, m_timeWait, m_command, false);
}

// Does nothing on an unconnected socket, so the end paths may call it again. The disconnected
// signal can be emitted inside this call, and its direct slots then run before it returns.
void CTcpSocProc::closePerform()
{
    if (state() != QAbstractSocket::UnconnectedState) {
        disconnectFromHost();
        close();
    }
}

void CTcpSocProc::connectedProc()
{
    if (isOpen() && peerAddress() == m_hostAddress) {
        writeTcpSocket(m_command);
        return;
    }
    // Something else answered at this address: say nothing to it.
    m_waitTimer.stop();
    closePerform();
}

void CTcpSocProc::disconnectedProc() {}

void CTcpSocProc::bytesWrittenProc(qint64) {}

bool CTcpSocProc::writeTcpSocket(uint8_t hylEnqCmd)
{
    if (!isOpen())
        return false;
    HylMsgPayload request(hylEnqCmd, m_scanMask);
    uint64_t length = 0;
    const uint8_t *frame = request.getMessage(length);
    // True means that the socket took the whole frame into its buffer, not that the peer has
    // received it.
    return write(reinterpret_cast<const char *>(frame), qint64(length)) == qint64(length);
}

void CTcpSocProc::readTcpSocket()
{
    uint8_t chunk[kAnswerBytes];
    // m_answered is tested before every read because takeAnswer closes the socket when the enquiry
    // ends.
    while (!m_answered && bytesAvailable() > 0) {
        const qint64 n = read(reinterpret_cast<char *>(chunk), qint64(sizeof chunk));
        if (n <= 0)
            break;
        if (takeAnswer(chunk, uint64_t(n)))
            break;
    }
}

bool CTcpSocProc::takeAnswer(const uint8_t *bytes, uint64_t count)
{
    if (m_answered)
        return true;
    // The answer may come in several reads: what arrived is decoded afresh with every part until a
    // whole frame is there; the enquiry's wait ends one that never completes.
    const uint64_t room = kAnswerBytes - uint64_t(m_received.size());
    // With 3000 bytes held and 2000 arriving, room is 1096: only those are added, and m_received
    // stops at 4096.
    m_received.append(reinterpret_cast<const char *>(bytes), qsizetype(std::min(count, room)));
    CircularByteBuffer ring(kAnswerBytes);
    ring.write(reinterpret_cast<const uint8_t *>(m_received.constData()), uint64_t(m_received.size()));
    HylControlProcessor reader;
    ControlResponseEvent event(ring);
    reader.setOutOfData(false);
    std::shared_ptr<const HylControlMsgPayload> payload;
    // A step may end without a complete message, so the reader is driven until it yields a payload
    // or runs out of bytes.
    do {
        reader.dispatch(&event);
        if (reader.isAtEndState() && reader.message() && reader.message()->payload()) {
            payload = reader.message()->payload();
            break;
        }
    } while (!reader.outOfData());

    if (!payload) {
        if (uint64_t(m_received.size()) < kAnswerBytes)
            return false;
        // A peer that fills the buffer without one answer frame is no device.
        m_answered = true;
        m_waitTimer.stop();
        closePerform();
        return true;
    }

    // Set before the signal and the close below, so that anything they trigger finds the enquiry
    // already over.
    m_answered = true;
    m_waitTimer.stop();
    std::shared_ptr<HylDevice> device;
    if (payload->commandCode() == HYL_CMD_ENQUIRE) {
        if (const auto answer = std::dynamic_pointer_cast<const HylEnquireCmd>(payload)) {
            device = HylDevice::createDevice(HylDeviceType(answer->devType()));
            if (device)
                device->updateDeviceInfo(*answer);
            else
                KVL_WARNING("duzud") << "TCP enquiry of " << m_hostAddress.toString() << ": device type "
                                     << int(answer->devType()) << " has no device record; answer skipped";
        }
    } else if (payload->commandCode() == HYL_CMD_COLLECT_DATA
               && std::dynamic_pointer_cast<const HylDataCollectCmd>(payload)) {
        // A data-collect answer names no device type, so the record has type 0 and only the
        // addresses set below.
        device = std::make_shared<HylDevice>(HylDeviceType(0));
    }
    if (device) {
        // Both addresses are read while the connection stands; Qt clears them on closing, so
        // closePerform has to come after.
        device->setNetHostInfo(peerOnly(peerAddress()));
        device->setCommsIfaceAddr(KvlIpAddr(localAddress().toIPv4Address()));
        emit deviceFound(device);
    }
    closePerform();
    return true;
}

void CTcpSocProc::error(QAbstractSocket::SocketError socketError)
{
    // Stopped first, so that a failed enquiry is not reported a second time as a time-out.
    m_waitTimer.stop();
    KVL_DEBUG("duzud") << "CTcpSocProc: socketError: " << int(socketError) << " " << m_hostAddress.toString();
    closePerform();
    emit signalSocketError(socketError, m_hostAddress);
}

void CTcpSocProc::timedOut()
{
    if (m_answered)
        return;
    // Reported like any failed enquiry, so that a threaded enquiry ends its thread.
    abort();
    // abort() reports no error by itself; this signal runs error(), which emits signalSocketError.
    emit errorOccurred(QAbstractSocket::SocketTimeoutError);
}

// ---- CTcpSocThread ------------------------------------------------------------------------------

CTcpSocThread::CTcpSocThread(QObject *parent, const QHostAddress &address, uint32_t timeWaitMs,
                             uint8_t command)
    : QThread(parent)
    , m_hostAddress(address)
    , m_timeWait(timeWaitMs)
    , m_command(command)
{
    ++g_liveThreads;
}

CTcpSocThread::~CTcpSocThread()
{
    // A QThread must not be destroyed while it runs, so this blocks until run() has returned; only
    // then does the count fall.
    quit();
    wait();
    --g_liveThreads;
}

int CTcpSocThread::liveCount()
{
    return g_liveThreads.load();
}

void CTcpSocThread::createSocket()
{
    // No parent: this thread object lives in the thread that created it, and a QObject's parent
    // must share its thread.
    m_tcpSocProc = std::make_shared<CTcpSocProc>(nullptr, m_hostAddress, m_timeWait, m_command);
}

void CTcpSocThread::connectIP()
{
    if (!m_tcpSocProc)
        return;
    // Direct, so that the slots run in the enquiry's thread, where the socket may be touched. Both
    // connections are made before connecting starts, so an early failure also ends the loop.
    connect(m_tcpSocProc.get(), &QAbstractSocket::disconnected, this, &CTcpSocThread::disconnected,
            Qt::DirectConnection);
    connect(m_tcpSocProc.get(), &QAbstractSocket::errorOccurred, this, &CTcpSocThread::errorHandle,
            Qt::DirectConnection);
    m_tcpSocProc->connectIPAddr();
}

void CTcpSocThread::disconnected()
{
    if (m_tcpSocProc)
        m_tcpSocProc->closePerform();
    exit(0);
}

void CTcpSocThread::errorHandle(QAbstractSocket::SocketError socketError)
{
    KVL_DEBUG("duzud") << "CTcpSocThread: socketError: " << int(socketError) << " "
                       << m_hostAddress.toString();
    emit signalError(socketError, m_hostAddress);
    if (m_tcpSocProc) {
        m_tcpSocProc->close();
        m_tcpSocProc->closePerform();
    }
    // Only the loop is ended here: the socket is still emitting the signal that led to this slot,
    // so run() destroys it after exec() returns.
    exit(0);
}

void CTcpSocThread::run()
{
    exec();
    // The socket belongs to this thread: it goes before the thread ends.
    m_tcpSocProc.reset();
}
