#include "qtcommon/devicelink/HylCommandAdapter.h"

#include <QHostAddress>
#include <QMetaEnum>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include "hyiface/protocol/HylDataCollectCmd.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtcommon/logging/KvlLogCategories.h"

namespace {

const char kWrongRequestText[] = "Incorrect response from device because of wrong request.";

template<typename Enum>
const char *enumName(Enum value)
{
    const char *key = QMetaEnum::fromType<Enum>().valueToKey(int(value));
    return key ? key : "UnknownError";
}

} // namespace

HylCommandAdapter::HylCommandAdapter(HylConnectionType connType, QObject *parent)
    : QObject(parent)
    , m_readBuf(new uint8_t[kReadBytes])
    , m_connType(connType)
{
    m_reader.emplace();
    m_socket = new QTcpSocket(this);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    m_serial = new QSerialPort(this);
    m_scanTimer = new QTimer(this);

    connect(m_socket, &QTcpSocket::readyRead, this, &HylCommandAdapter::readStream);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        handOnStaged();
        emit connectionClosed();
    });
    connect(m_socket, &QTcpSocket::connected, this, &HylCommandAdapter::connectionOpen);
    connect(m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { emit error(HYL_CTL_NOT_CONNECTED, int(e)); });
    connect(m_serial, &QSerialPort::readyRead, this, &HylCommandAdapter::serialDataReady);
    connect(m_serial, &QSerialPort::bytesWritten, this, &HylCommandAdapter::serialDataWritten);
    connect(m_serial, &QSerialPort::readyRead, this, &HylCommandAdapter::readStream);
    connect(m_serial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::NoError)
            return;
        m_serialErrorSeen = true;
        KVL_DEBUG("control", logTag())
            << "Serial port error on " << m_serial->portName() << " " << enumName(e);
        emit error(HYL_CTL_SERIAL_PORT_ERROR, int(e));
        // A port that went away (the cable pulled, the device switched off) fails every read from then
        // on, as fast as the event loop turns: it is closed and reported closed once, and the job opens
        // it again after a wait, as it does a lost network channel.
        if ((e == QSerialPort::ReadError || e == QSerialPort::ResourceError) && m_serial->isOpen()) {
            m_serial->close();
            handOnStaged();
            emit connectionClosed();
        }
    });
    connect(m_scanTimer, &QTimer::timeout, this, &HylCommandAdapter::scanData);
}

HylCommandAdapter::~HylCommandAdapter()
{
    closeConnection();
}

void HylCommandAdapter::setConnType(const HylConnectionType &connType)
{
    if (isConnected())
        KVL_DEBUG("control", logTag())
            << "Warning HylCommandAdapter::setConnType called to changethe connection type while already "
               "connected. This can haveundefined consequences!";
    m_connType = connType;
}

void HylCommandAdapter::setIpAddr(const KvlIpAddr &address)
{
    m_host = QString::fromStdString(address.toString());
}

KvlIpAddr HylCommandAdapter::ipAddr() const
{
    return KvlIpAddr(m_host.toStdString());
}

void HylCommandAdapter::setSerialPortName(const QString &name)
{
    m_serial->setPortName(name);
}

QString HylCommandAdapter::serialPortName() const
{
    return m_serial->portName();
}

void HylCommandAdapter::setBaudRate(uint32_t baudRate)
{
    // A closed port has no buffers; clearing it would only raise a not-open error.
    if (m_serial->isOpen())
        m_serial->clear(QSerialPort::AllDirections);
    m_serial->setBaudRate(qint32(baudRate), QSerialPort::AllDirections);
}

int32_t HylCommandAdapter::baudRate() const
{
    return m_serial->baudRate(QSerialPort::AllDirections);
}

bool HylCommandAdapter::isConnected() const
{
    switch (m_connType) {
    case HYL_CONNTYPE_SERIAL:
        return m_serial->isOpen();
    case HYL_CONNTYPE_TCP:
        // A socket still connecting counts as open to the device layer, not as connected.
        return m_socket->state() == QAbstractSocket::ConnectedState
               && m_socket->peerAddress() == QHostAddress(m_host);
    }
    return false;
}

void HylCommandAdapter::clearReceiveRings()
{
    m_respBuf.clear();
    m_collectBuf.clear();
    m_reader.emplace();
    // A new transport's bytes start between frames.
    m_frameOwed = 0;
    m_headSeen = 0;
}

uint64_t HylCommandAdapter::walkFrames(const uint8_t *bytes, uint64_t count, bool toFrameEnd)
{
    uint64_t i = 0;
    while (i < count) {
        if (m_frameOwed > 0) {
            const uint64_t n = std::min<uint64_t>(m_frameOwed, count - i);
            m_frameOwed -= uint32_t(n);
            i += n;
            if (toFrameEnd && m_frameOwed == 0)
                return i;
        } else if (m_headSeen == 0) {
            // Between frames anything but a frame's "*" is noise, as the readers take it.
            if (bytes[i++] == '*')
                m_headSeen = 1;
        } else if (m_headSeen == 1) {
            // Answers carry codes "8" to "]": a "*" before any other byte was noise, and the byte may
            // begin the next frame itself.
            const uint8_t code = bytes[i];
            if (code >= '8' && code <= ']') {
                m_headSeen = 2;
                ++i;
            } else {
                m_headSeen = 0;
            }
        } else {
            m_headLength[m_headSeen - 2] = bytes[i++];
            if (++m_headSeen == 4) {
                // Payload and CRC.
                m_frameOwed = uint32_t(m_headLength[0] | (m_headLength[1] << 8)) + 2;
                m_headSeen = 0;
            }
        }
    }
    return i;
}

void HylCommandAdapter::connectSocket()
{
    m_socket->connectToHost(m_host, kCommandPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

bool HylCommandAdapter::isScanTimerActive() const
{
    return m_scanTimer->isActive();
}

// The receive rings are emptied only when a transport is really opened: an answer under way on an
// open channel is read on whole, whoever asks for the channel again.
void HylCommandAdapter::openConnection()
{
    if (isConnected())
        return;
    switch (m_connType) {
    case HYL_CONNTYPE_SERIAL:
        clearReceiveRings();
        openSerialAndReport();
        break;
    case HYL_CONNTYPE_TCP:
        if (m_socket->state() == QAbstractSocket::UnconnectedState) {
            clearReceiveRings();
            connectSocket();
        }
        break;
    }
}

void HylCommandAdapter::openIpConnection(const QString &)
{
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        clearReceiveRings();
        connectSocket();
    }
}

void HylCommandAdapter::openSerConnection(const QString &portName, uint32_t baudRate)
{
    if (m_serial->isOpen() && m_serial->portName() == portName) {
        m_serial->setBaudRate(qint32(baudRate), QSerialPort::AllDirections);
        return;
    }
    clearReceiveRings();
    m_serial->setPortName(portName);
    m_serial->setBaudRate(qint32(baudRate), QSerialPort::AllDirections);
    openSerialAndReport();
}

void HylCommandAdapter::openSerialAndReport()
{
    const SerialOpen result = openSerial();
    if (result == SerialOpen::Opened) {
        emit connectionOpen();
        return;
    }
    KVL_DEBUG("control", logTag()) << "Failed to open port " << m_serial->portName();
    // A port that could not be opened has already said so through its own error report.
    if (result == SerialOpen::NotOpen || !m_serialErrorSeen)
        emit error(HYL_CTL_SERIAL_PORT_ERROR, serialError());
}

bool HylCommandAdapter::connectSerial()
{
    return openSerial() == SerialOpen::Opened;
}

HylCommandAdapter::SerialOpen HylCommandAdapter::openSerial()
{
    KVL_DEBUG("control", logTag()) << "opening port " << m_serial->portName();
    m_serialErrorSeen = false;
    if (!m_serial->open(QIODevice::ReadWrite))
        return SerialOpen::OpenFailed;
    if (!m_serial->isOpen())
        return SerialOpen::NotOpen;
    if (!m_serial->setDataBits(QSerialPort::Data8))
        KVL_DEBUG("control", logTag()) << "Serial port (setDataBits): " << m_serial->errorString();
    if (!m_serial->setParity(QSerialPort::NoParity))
        KVL_DEBUG("control", logTag()) << "Serial port (setParity): " << m_serial->errorString();
    if (!m_serial->setStopBits(QSerialPort::OneStop))
        KVL_DEBUG("control", logTag()) << "Serial port (setStopBits): " << m_serial->errorString();
    if (!m_serial->setFlowControl(QSerialPort::NoFlowControl))
        KVL_DEBUG("control", logTag()) << "Serial port (setFlowControl): " << m_serial->errorString();
    KVL_DEBUG("control", logTag()) << m_serial->portName() << " claims to be open";
    return SerialOpen::Opened;
}

void HylCommandAdapter::closeConnection()
{
    switch (m_connType) {
    case HYL_CONNTYPE_SERIAL:
        // Closing a port that is not open would only raise a not-open error.
        if (m_serial->isOpen())
            m_serial->close();
        handOnStaged();
        emit connectionClosed();
        break;
    case HYL_CONNTYPE_TCP:
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->close();
        break;
    }
}

std::string HylCommandAdapter::logTag() const
{
    return (m_connType == HYL_CONNTYPE_SERIAL ? m_serial->portName() : m_host).toStdString();
}

int HylCommandAdapter::socketError() const
{
    return int(m_socket->error());
}

int HylCommandAdapter::serialError() const
{
    return int(m_serial->error());
}

bool HylCommandAdapter::sendCommand(std::shared_ptr<HylControlMsgPayload> payload)
{
    if (!payload) {
        KVL_DEBUG("control", logTag()) << "HylCommandAdapter::sendCommand: no command to send";
        return false;
    }
    if (!isConnected()) {
        sendWhileNotConnected(*payload);
        return false;
    }
    if (payload->commandCode() == HYL_CMD_SET_TIME)
        m_notConnCount = 0;

    const bool serial = m_connType == HYL_CONNTYPE_SERIAL;
    uint64_t length = 0;
    const HylControlMessage message(payload);
    if (const std::optional<uint64_t> size = message.serializedSize()) {
        m_frameBuf.assign(*size, 0);
        message.serialize(&length, m_frameBuf.data());
    }
    if (length == 0) {
        KVL_DEBUG("control", logTag()) << "HylCommandAdapter::sendCommand: command "
                                       << char(payload->commandCode()) << " cannot be framed, not sent";
        emit error(serial ? HYL_CTL_SERIAL_WRITE_ERROR : HYL_CTL_SOCKET_WRITE_ERROR,
                   serial ? serialError() : socketError());
        return false;
    }
    const char *frame = reinterpret_cast<const char *>(m_frameBuf.data());

    if (serial) {
        if (m_serial->write(frame, qint64(length)) < qint64(length)) {
            KVL_DEBUG("control", logTag()) << "Error writing bytes. " << m_serial->portName();
            emit error(HYL_CTL_SERIAL_WRITE_ERROR, serialError());
            return false;
        }
        return true;
    }
    if (m_socket->state() == QAbstractSocket::ConnectedState
        && m_socket->write(QByteArray(frame, qsizetype(length))) == qint64(length))
        return true;
    emit error(HYL_CTL_SOCKET_WRITE_ERROR, socketError());
    KVL_DEBUG("control", logTag())
        << "Socket is not open: m_socket.error():" << enumName(m_socket->error())
        << " m_socket.state():" << enumName(m_socket->state()) << " " << m_host << " "
        << "bool HylCommandAdapter::sendCommand(std::shared_ptr<HylControlMsgPayload>)";
    return false;
}

void HylCommandAdapter::sendWhileNotConnected(const HylControlMsgPayload &payload)
{
    if (m_connType == HYL_CONNTYPE_SERIAL) {
        emit error(HYL_CTL_NOT_CONNECTED, serialError());
        // Its owner opens the port again after waits of its own: a port that is gone (the cable pulled)
        // opened here as well, every few failed sends, would be tried outside them.
        if (!m_reopensPort.load())
            return;
        if (m_notConnCount++ > 5) {
            emit error(HYL_CTL_NOT_CONNECTED_TIMEOUT, serialError());
            KVL_DEBUG("control", logTag())
                << "The port is not connected, will be closed: " << m_serial->portName() << " "
                << enumName(m_serial->error());
            closeConnection();
            openConnection();
        }
        return;
    }
    if (m_connType != HYL_CONNTYPE_TCP)
        return;

    const QAbstractSocket::SocketState state = m_socket->state();
    // A connection being made (the address lookup included) is no failure yet.
    const bool connecting
        = state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState;
    if (!connecting)
        emit error(HYL_CTL_NOT_CONNECTED, socketError());
    if (connecting || state == QAbstractSocket::ConnectedState)
        return;
    const bool hasPeer = !m_socket->peerAddress().isNull();
    // With a peer known, only the periodic clock enquiries count towards a reconnection.
    if (hasPeer && payload.commandCode() != HYL_CMD_SET_TIME)
        return;
    const uint32_t limit = hasPeer ? 15 : 5;
    if (m_notConnCount++ > limit) {
        emit error(HYL_CTL_NOT_CONNECTED_TIMEOUT, socketError());
        KVL_DEBUG("control", logTag()) << "The socket is not connected, will be closed: " << m_host << " "
                                       << enumName(m_socket->error());
        closeConnection();
        clearReceiveRings();
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            connectSocket();
    }
}

void HylCommandAdapter::readStream()
{
    QIODevice *device = nullptr;
    if (m_connType == HYL_CONNTYPE_TCP)
        device = m_socket;
    else if (m_connType == HYL_CONNTYPE_SERIAL)
        device = m_serial;
    if (!device)
        return;
    // Outside scan mode a read takes only what the answer ring can hold, so nothing is dropped; the
    // ring is drained by the parse of every read, so the channel goes on reading whatever comes.
    while (device->isOpen() && device->bytesAvailable() > 0) {
        const uint64_t limit = isCollectingData() ? kReadBytes : std::min(kReadBytes, m_respBuf.freeSpace());
        if (limit == 0)
            break;
        const qint64 n = device->read(reinterpret_cast<char *>(m_readBuf.get()), qint64(limit));
        if (n <= 0)
            break;
        processReceived(m_readBuf.get(), uint64_t(n));
    }
}

void HylCommandAdapter::processReceived(const uint8_t *bytes, uint64_t count)
{
    const bool scanMode = isCollectingData();
    // A read may begin inside a frame, with a sample byte that happens to be a "*": only one that
    // begins where a frame ended can start another answer. Taken for one, it would split the frame
    // under way between the two rings, and its false header would swallow the answers behind it.
    bool atFrameStart = m_frameOwed == 0 && m_headSeen == 0;
    if (!scanMode) {
        walkFrames(bytes, count, false);
        takeReceived(bytes, count, atFrameStart, true, false);
        count = 0;
    }
    // In scan mode the read's first answer decides where the read goes, as a whole; it is taken a frame
    // at a time all the same: the rings hold one whole answer, and a computer that fell behind reads many
    // at once, whose bytes past a ring's room would be lost. A data-collect answer further on in a staged
    // read hands on the one staged before it, so they keep their order.
    bool first = true;
    while (count > 0) {
        const uint64_t piece = walkFrames(bytes, count, true);
        const bool decides
            = first || (m_collecting && atFrameStart && piece >= 6 && bytes[0] == '*' && bytes[1] == 'C');
        takeReceived(bytes, piece, atFrameStart, decides, true);
        first = false;
        bytes += piece;
        count -= piece;
        atFrameStart = m_frameOwed == 0 && m_headSeen == 0;
    }

    // Any received data restarts a scan timer that a new period stopped, also a staged answer.
    if (isCollectingData() && m_keepConnection && !m_scanTimer->isActive())
        m_scanTimer->start(m_scanWait.load());
}

void HylCommandAdapter::takeReceived(const uint8_t *bytes, uint64_t count, bool atFrameStart, bool decides,
                                     bool scanMode)
{
    // A piece cut at a frame's end may be a whole frame without payload: six bytes.
    if (decides && atFrameStart && count >= 6 && bytes[0] == '*') {
        if (scanMode) {
            if (bytes[1] == 'C') {
                m_collecting = true;
                m_collectBuf.write(&m_stageBuf);
                m_stageBuf.clear();
            } else {
                m_collecting = false;
            }
        } else if (bytes[1] >= '8' && bytes[1] <= ']') {
            m_collecting = false;
        }
    }

    // The stage holds one answer, as large as a frame can be. Bytes that begin another frame behind a
    // whole staged answer without being a data-collect answer's start (a start cut short by the read's
    // end, an ordinary answer later in the read, noise) would spill past its room: the staged answer is
    // handed on first, and they go to the answer ring, whose reader takes answers of every kind.
    if (m_collecting && atFrameStart && m_stageBuf.size() > 0)
        handOnStaged();

    if (m_collecting) {
        m_stageBuf.write(bytes, count);
        if (m_collectBuf.size() > 0)
            parseStaged();
    } else {
        m_respBuf.write(bytes, count);
        parse(m_respBuf, *m_reader);
    }
}

void HylCommandAdapter::handOnStaged()
{
    m_collecting = false;
    if (m_stageBuf.size() == 0)
        return;
    m_collectBuf.clear();
    m_collectBuf.write(&m_stageBuf);
    m_stageBuf.clear();
    parseStaged();
}

void HylCommandAdapter::parseStaged()
{
    m_collectReader.emplace();
    m_parsingStaged = true;
    parse(m_collectBuf, *m_collectReader);
    m_parsingStaged = false;
    m_collectBuf.clear();
}

void HylCommandAdapter::parse(CircularByteBuffer &ring, HylControlProcessor &reader)
{
    ControlResponseEvent event(ring);
    reader.setOutOfData(false);
    while (!reader.outOfData()) {
        reader.dispatch(&event);
        if (const uint8_t spoilt = reader.takeBadCrcCode())
            emit answerCorrupt(spoilt);
        if (reader.isAtEndState()) {
            if (const std::shared_ptr<HylControlMessage> message = reader.message())
                handleMessage(message);
        }
    }
}

void HylCommandAdapter::handleMessage(const std::shared_ptr<HylControlMessage> &message)
{
    const std::shared_ptr<HylControlMsgPayload> payload = message->payload();
    if (!payload) {
        emit signalErrorResponse(kWrongRequestText);
        KVL_DEBUG("control", logTag()) << "nullptr == spPayload: "
                                       << "void HylCommandAdapter::readStream()";
    } else {
        if (payload->commandCode() == HYL_CMD_SETUP_TRIGGER) {
            if (const auto *trigger = dynamic_cast<const HylTrigger *>(payload.get())) {
                const std::string text = trigger->errorMes(true);
                if (!text.empty())
                    emit signalErrorResponse(text);
            }
        }
        if (const auto *collected = dynamic_cast<const HylDataCollectCmd *>(payload.get())) {
            // One that came behind another answer in its read is read at once; an earlier one still
            // staged goes first, or the collection's blocks would be told out of order.
            if (!m_parsingStaged && m_stageBuf.size() > 0)
                handOnStaged();
            m_scanTimer->stop();
            if (isCollectingData()) {
                if (collected->scanMask() & HYL_SCAN_ASK_AGAIN)
                    scanData();
                else
                    m_scanTimer->start(m_scanWait.load());
            }
        }
        emit commandResponse(payload);
    }
    if (!m_keepConnection && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->close();
}

void HylCommandAdapter::setDataScanConf(int scanWait, int8_t scanMask)
{
    const int32_t previousWait = m_scanWait.exchange(scanWait);
    m_scanMask.exchange(scanMask);
    if (scanWait <= 0) {
        // Leaving scan mode: the last answer of the collection may still be staged; hand it on now, as
        // no further data-collect answer will push it out. Outside scan mode nothing is staged. One still
        // arriving goes on in the answer ring, where the rest of it will follow.
        const bool underWay = m_collecting && (m_frameOwed > 0 || m_headSeen > 0);
        m_collecting = false;
        if (underWay) {
            m_respBuf.write(&m_stageBuf);
            m_stageBuf.clear();
        } else if (previousWait > 0) {
            handOnStaged();
        }
    }
    // The rings are kept: an answer under way when a collection starts or ends is read on whole.
    m_socket->setReadBufferSize(kScanSocketBufferBytes);
    if (scanWait > 0 && !m_scanTimer->isActive())
        m_scanTimer->start(scanWait);
    else if (m_scanTimer->isActive())
        m_scanTimer->stop();
}

void HylCommandAdapter::scanData()
{
    const int8_t mask = m_scanMask.load();
    if (mask == 0)
        return;
    // A port its owner opens again is not polled while it is closed: every request would fail. The
    // first data after the owner has opened it starts the timer again.
    if (m_connType == HYL_CONNTYPE_SERIAL && !m_reopensPort.load() && !m_serial->isOpen()) {
        m_scanTimer->stop();
        return;
    }
    sendCommand(std::make_shared<HylDataCollectCmd>(uint8_t(mask)));
}

void HylCommandAdapter::handleSocketDisconnect()
{
    KVL_DEBUG("control", logTag()) << "The CNC channel is disconnected for " << m_host;
}
