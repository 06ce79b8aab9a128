/*
 * Receives binary records over a WebSocket and passes them on as parsed structures.
 * openConnection() connects to the stored address, each binary message goes through
 * readWebStream() and serialize(), and a record with a complete header leaves through
 * signalWebSocBinMesReceived(). Socket errors other than an unfinished operation close the
 * connection, and nothing here reconnects by itself.
 */
#include "qtcommon/devicelink/CQVRWebSocket.h"

#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>

#include "common/KvlLog.h"
#include "qtcommon/logging/KvlLogCategories.h"

namespace {

const int kRecordMetaType = qRegisterMetaType<CQVRWebSocket::QVR_STREAM_STR>();

// Reads a little-endian integer whatever the host's byte order; offset + sizeof(T) must not pass
// the end of bytes. Starting from the highest byte, hex 34 12 gives 0x12, then 0x1234. The value
// is built unsigned and cast at the end, so FE FF read as int16_t is -2.
template<typename T>
T leAt(const QByteArray &bytes, int offset)
{
    using U = std::make_unsigned_t<T>;
    U value = 0;
    for (int i = int(sizeof(T)) - 1; i >= 0; --i)
        value = U((value << 8) | uint8_t(bytes[offset + i]));
    return T(value);
}

} // namespace

// Fills the fields from message, not the reverse; on false they are left untouched. The last field
// ends at byte 32, so kHeaderBytes must not be less.
bool CQVRWebSocket::QVR_STREAM_STR::serialize()
{
    if (message.size() < kHeaderBytes)
        return false;
    channel = uint8_t(message[1]);
    serialNo = leAt<uint16_t>(message, 2);
    temperature = leAt<uint16_t>(message, 4);
    seqNum = leAt<uint32_t>(message, 6);
    bandWidth = leAt<uint16_t>(message, 10);
    refLevel = leAt<int32_t>(message, 12);
    sampleRate = leAt<uint32_t>(message, 16);
    sensitivity = leAt<int16_t>(message, 20);
    spare22 = leAt<uint16_t>(message, 22);
    accumCount = leAt<uint16_t>(message, 24);
    spare28 = leAt<uint16_t>(message, 28);
    numPoints = leAt<uint16_t>(message, 30);
    return true;
}

// Counts one byte per bin, capped at what arrived: bandWidth 400 with 300 bytes after the header
// gives 300. The size check keeps the subtraction from going below zero and wrapping.
uint32_t CQVRWebSocket::QVR_STREAM_STR::spectrumBins() const
{
    if (message.size() < kHeaderBytes)
        return 0;
    return std::min<uint32_t>(bandWidth, uint32_t(message.size() - kHeaderBytes));
}

CQVRWebSocket::CQVRWebSocket(const QString &origin, QWebSocketProtocol::Version version, QObject *parent)
    : QWebSocket(origin, version, parent)
{
    connect(this, &QWebSocket::connected, this, &CQVRWebSocket::webSocketConnected);
    connect(this, &QWebSocket::disconnected, this, &CQVRWebSocket::closeConnection);
    // Qt 6.4 names the error signal "error"; errorOccurred came later.
    connect(this, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &CQVRWebSocket::handleError);
    connect(this, &QWebSocket::binaryMessageReceived, this, &CQVRWebSocket::readWebStream);
}

CQVRWebSocket::~CQVRWebSocket()
{
    // The base closes the socket as it goes and reports that; this part is gone by then.
    disconnect(this, nullptr, this, nullptr);
}

void CQVRWebSocket::handleError(QAbstractSocket::SocketError err)
{
    if (err != QAbstractSocket::UnfinishedSocketOperationError)
        closeConnection();
    KVL_DEBUG("qvr") << "WebSocket error: " << errorString();
}

// After closing a socket that was in use, a further call is needed to connect.
void CQVRWebSocket::openConnection()
{
    // A socket that was open or opening is only closed: Qt 6.4 may finish the close at once, and the
    // call must not then open a second connection.
    const bool wasInUse = state() != QAbstractSocket::UnconnectedState;
    closeConnection();
    if (wasInUse || state() != QAbstractSocket::UnconnectedState)
        return;
    const QUrl url(QStringLiteral("ws://") + m_hAddress.toString() + QStringLiteral(":")
                   + QString::number(kWebPort));
    open(QNetworkRequest(url));
}

// Does nothing when unconnected, so the error and disconnected handlers can both call it.
void CQVRWebSocket::closeConnection()
{
    if (state() != QAbstractSocket::UnconnectedState)
        close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void CQVRWebSocket::webSocketConnected()
{
    emit signalWebSocketConnected();
}

void CQVRWebSocket::readWebStream(const QByteArray &message)
{
    QVR_STREAM_STR record;
    record.message = message;
    if (!record.serialize()) {
        KVL_DEBUG("qvr") << "WebSocket message of " << message.size() << " bytes is shorter than a record";
        return;
    }
    emit signalWebSocBinMesReceived(record);
}
