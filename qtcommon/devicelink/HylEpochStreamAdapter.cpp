/*
 * Turns the text a device sends into trigger records. Bytes read from the socket go through
 * takeLines, which cuts them at line feeds, and on to handleLine, which parses one line and sends
 * it out twice, as a record and as a stream payload. Reading and connecting are separate steps:
 * epochStart hooks up the reading and connects an idle socket, while stopStream only unhooks the
 * reading and leaves the socket as it is.
 */
#include "qtcommon/devicelink/HylEpochStreamAdapter.h"

#include <QTcpSocket>

#include <utility>

#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "qtcommon/devicelink/KvlBeep.h"
#include "qtcommon/logging/KvlLogCategories.h"

namespace {

// Shorter lines carry no trigger record (a device's shortest line is longer).
constexpr qsizetype kShortLine = 19;

bool isConnecting(QAbstractSocket::SocketState state)
{
    return state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState;
}

} // namespace

HylEpochStreamAdapter::HylEpochStreamAdapter(HylStreamType type, uint16_t port, HylDeviceId devId,
                                             int aliveCheckMs, bool withSocket)
    : HylEpochStreamAdapter(type, port, QString(), std::move(devId), aliveCheckMs, withSocket)
{}

HylEpochStreamAdapter::HylEpochStreamAdapter(HylStreamType type, uint16_t port, const QString &host,
                                             HylDeviceId devId, int aliveCheckMs, bool withSocket)
    : HylStreamAdapter(type, port, host, std::move(devId), aliveCheckMs, withSocket, 0)
{
    // Nothing of the framed streams' reception or liveness check applies to text lines.
    if (socket())
        disConnectStreamConnections();
}

HylEpochStreamAdapter::~HylEpochStreamAdapter()
{
    if (m_readConn)
        disconnect(m_readConn);
}

void HylEpochStreamAdapter::createConnections()
{
    if (socket())
        disConnectStreamConnections();
}

void HylEpochStreamAdapter::epochStart()
{
    QTcpSocket *s = socket();
    // Hooked up once: a second start with the connection still in place would otherwise run
    // readStream twice for one readyRead.
    if (!m_readConn)
        m_readConn = connect(s, &QIODevice::readyRead, this, &HylEpochStreamAdapter::readStream);
    // A socket that is connected, still connecting or closing is left alone; just the reading is
    // hooked up.
    const QAbstractSocket::SocketState state = s->state();
    if (state != QAbstractSocket::ConnectedState && !isConnecting(state)
        && state != QAbstractSocket::ClosingState)
        connectStream();
}

void HylEpochStreamAdapter::startStream()
{
    if (socket())
        epochStart();
}

void HylEpochStreamAdapter::startStreamDevId(HylDeviceId devId, int delay)
{
    if (streamingEnabled() || devId != this->devId() || !socket())
        return;
    const QAbstractSocket::SocketState state = socket()->state();
    // The base class's delayed start runs this class's startStream for the epoch stream type.
    if (!isConnecting(state) && state != QAbstractSocket::ConnectedState)
        delayConnectStream(delay, true);
    else
        epochStart();
}

void HylEpochStreamAdapter::startSensorsStreamDevId(HylDeviceId devId, int delay, uint16_t duration)
{
    if (duration != this->duration())
        setDuration(duration);
    startStreamDevId(std::move(devId), delay);
}

void HylEpochStreamAdapter::stopStream()
{
    if (m_readConn)
        disconnect(m_readConn);
    // Emptied so that the next epochStart hooks up the reading again.
    m_readConn = {};
}

void HylEpochStreamAdapter::readStream()
{
    QTcpSocket *s = socket();
    if (!s)
        return;
    const QByteArray bytes = s->readAll();
    if (!bytes.isEmpty())
        takeLines(bytes);
}

void HylEpochStreamAdapter::takeLines(const QByteArray &bytes)
{
    // Example: "ab\ncd" handles "ab" and keeps "cd"; a following "e\n" then completes and handles
    // "cde".
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = bytes.indexOf('\n', from);
        if (end < 0)
            break;
        // The limit counts the kept part and the new part together: 4000 kept bytes and 96 new
        // ones still pass, 97 do not.
        if (!m_skipToLineEnd && m_pending.size() + (end - from) <= kMaxLineBytes) {
            m_pending.append(bytes.constData() + from, end - from);
            handleLine(std::exchange(m_pending, QByteArray()));
        } else {
            dropLongLine();
        }
        // The line feed ends an overlong line too, so the next line starts with clean state.
        m_skipToLineEnd = false;
        m_pending.clear();
        from = end + 1;
    }
    if (m_skipToLineEnd || from >= bytes.size())
        return;
    // Checked before appending, so m_pending never grows past the limit. The message must come
    // before the flag is set, because dropLongLine is silent once it is.
    if (m_pending.size() + (bytes.size() - from) > kMaxLineBytes) {
        dropLongLine();
        m_pending.clear();
        m_skipToLineEnd = true;
        return;
    }
    m_pending.append(bytes.constData() + from, bytes.size() - from);
}

void HylEpochStreamAdapter::dropLongLine()
{
    // Said once per line, when it is first seen to be too long.
    if (!m_skipToLineEnd)
        KVL_DEBUG("stream", devId().friendlyName())
            << "Epoch line longer than " << int(kMaxLineBytes) << " bytes dropped";
}

void HylEpochStreamAdapter::handleLine(QByteArray bytes)
{
    QString line = QString::fromUtf8(bytes);
    if (line.size() <= kShortLine)
        return;
    // A NUL in front would spoil the parsing. It still counted in the length check above.
    if (line.at(0) == QChar(0))
        line.remove(0, 1);
    SActiveTrigger record(line, TrigDevice);
    // A record with this device's serial gets the adapter's own full id; one with another serial
    // keeps the id parsed from its line.
    if (record.devId.serialNo() == devId().serialNo())
        record.devId = devId();
    if (record.trigType == TrigNotATrigger) {
        KVL_DEBUG("stream", devId().friendlyName()) << "Unreadable epoch line dropped: " << line.left(80);
        return;
    }
    if (record.state == ACT_TRIG_STARTED && m_trigAlarm)
        kvlBeep();
    emit signalTrigActive(record);
    emit streamDataReady(makePayload(record), record.devId);
}

std::shared_ptr<HylStreamDataPayload> HylEpochStreamAdapter::makePayload(const SActiveTrigger &record)
{
    auto *key = new stKEY_CHUNK_V1;
    // The record's fields that mean nothing for a line of text get fixed values.
    key->typecode = 'A';
    key->version = 1;
    key->length = uint16_t(sizeof(stKEY_CHUNK_V1) - HylChunkHeaderSize);
    key->channel = 0;
    // Keeps the low 32 bits of the time; from 2147483648 on, the signed field turns negative.
    key->timeStamp = int32_t(uint32_t(uint64_t(record.time)));
    key->setSeqNum(record.seqNum);
    key->reserved[0] = record.trigger.trigNum();
    key->reserved[1] = record.state;
    key->reserved[2] = 0;
    auto data
        = std::make_shared<HylStreamDataChunkV0>(0u, uint8_t(0), uint8_t(0), uint16_t(0), uint32_t(0), false);
    auto payload = std::make_shared<HylStreamDataPayload>(std::make_shared<HylEventKeyChunkV1>(key), data);
    payload->m_streamType = HylStreamEpoch;
    return payload;
}
