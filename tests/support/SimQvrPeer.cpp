/*
 * Two servers stand in for an array device here: one answers HTTP requests from stored settings,
 * the other pushes binary records built by simQvrRecord(). Setters store values in Private under
 * its mutex, and the servers, sockets and timer live under peerContext(). An HTTP request is
 * recorded in onConnection(), announced by requestReceived and then answered through answer(). A
 * WebSocket client sets off sendRecords() when it connects, and one timer shared by the clients
 * repeats it.
 */
#include "SimQvrPeer.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// Lowest byte first: 64000 (0xFA00) in 4 bytes becomes 00 FA 00 00. Bits beyond `bytes` are
// dropped, and `out` must already reach offset + bytes, since nothing is appended.
void putLe(QByteArray &out, int offset, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[offset + i] = char(uint8_t(value >> (8 * i)));
}

} // namespace

// Fields sit at fixed offsets; bytes 22-23 and 26-29 are not written and stay zero from the fill.
// The bins follow as given, even when their number differs from bandWidth, so a test can make a
// record that claims more than it holds.
QByteArray simQvrRecord(const SimQvrMember &m, uint32_t seqNum)
{
    QByteArray out(32, '\0');
    out[0] = 'Q';
    out[1] = char(m.channel);
    putLe(out, 2, m.serial, 2);
    putLe(out, 4, m.temperature, 2);
    putLe(out, 6, seqNum, 4);
    putLe(out, 10, m.bandWidth, 2);
    // The cast keeps the two's complement bits: -120 goes out as 88 FF FF FF.
    putLe(out, 12, uint32_t(m.refLevel), 4);
    putLe(out, 16, m.sampleRate, 4);
    putLe(out, 20, uint16_t(m.sensitivity), 2);
    putLe(out, 24, m.accumCount, 2);
    putLe(out, 30, m.numPoints, 2);
    QByteArray bins = m.bins;
    // A bandWidth of 4 gives 10 11 12 13 (hex), and 0 leaves the header alone. The byte wraps to 0
    // after 240 bins.
    if (bins.isEmpty())
        for (int i = 0; i < m.bandWidth; ++i)
            bins.append(char(0x10 + i));
    return out + bins;
}

// ---- HTTP ---------------------------------------------------------------------------------------

struct SimQvrHttpPeer::Private
{
    mutable QMutex mutex;
    uint16_t serial = 0;
    QList<SimQvrMember> members;
    // Keyed by the path without its query, so one entry answers a path's reads and writes alike.
    QHash<QString, QPair<int, QByteArray>> replies;
    // A fragment without braces: answer() puts the serial and a comma before it and the closing
    // brace after it.
    QByteArray config = "\"wavSampRate\":64000,\"startTime\":0,\"wavBitDepth\":24,\"wavGain\":0,"
                        "\"wavEndian\":0,\"wavLogMode\":0,\"wavLogLen\":60,\"fftSampRate\":64000,"
                        "\"fftRef\":-120,\"fftPts\":1024,\"fftSampsBtwn\":512,\"fftProcType\":4,"
                        "\"fftAccum\":8,\"fftWeight\":1,\"fftLogMode\":0,\"fftLogLen\":60";
    QList<SimHttpRequest> requests;
    // Seconds added to the computer's clock. Keeping a difference, not a time, lets the simulated
    // clock run on after it was set.
    qint64 clockOffset = 0;
    QTcpServer *server = nullptr;
};

SimQvrHttpPeer::SimQvrHttpPeer(const QHostAddress &address, uint16_t serial, quint16 port, QObject *parent)
    : SimPeer(address, port, parent)
    , d(std::make_unique<Private>())
{
    // Stored before the server exists, so answer() can read it from the first request on.
    d->serial = serial;
    runInPeer([this] {
        d->server = new QTcpServer(peerContext());
        QObject::connect(d->server, &QTcpServer::newConnection, d->server, [this] { onConnection(); });
        listenOn(d->server);
    });
}

SimQvrHttpPeer::~SimQvrHttpPeer()
{
    // Must run here: d is destroyed before the base class destructor starts, and the socket
    // handlers reach into it.
    shutdown();
}

void SimQvrHttpPeer::setMembers(const QList<SimQvrMember> &members)
{
    QMutexLocker lock(&d->mutex);
    d->members = members;
}

void SimQvrHttpPeer::setReply(const QString &path, int status, const QByteArray &body)
{
    QMutexLocker lock(&d->mutex);
    d->replies.insert(path, {status, body});
}

void SimQvrHttpPeer::clearReplies()
{
    QMutexLocker lock(&d->mutex);
    d->replies.clear();
}

void SimQvrHttpPeer::setConfigBody(const QByteArray &body)
{
    QMutexLocker lock(&d->mutex);
    d->config = body;
}

QList<SimHttpRequest> SimQvrHttpPeer::requests() const
{
    QMutexLocker lock(&d->mutex);
    return simRecordsCopy(d->requests);
}

qint64 SimQvrHttpPeer::clock() const
{
    QMutexLocker lock(&d->mutex);
    return QDateTime::currentSecsSinceEpoch() + d->clockOffset;
}

void SimQvrHttpPeer::onConnection()
{
    while (QTcpSocket *s = d->server->nextPendingConnection()) {
        s->setParent(peerContext());
        noteConnection(true);
        // Bytes of a request may come in several pieces, so they are gathered per connection. Both
        // handlers share the buffer, and the disconnected handler frees it.
        auto *buffer = new QByteArray;
        QObject::connect(s, &QTcpSocket::disconnected, s, [this, s, buffer] {
            delete buffer;
            noteConnection(false);
            s->deleteLater();
        });
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
            buffer->append(s->readAll());
            // Nothing is parsed until the blank line that ends the headers is there. Only the
            // request line is used; the rest is dropped.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray line = buffer->left(buffer->indexOf("\r\n"));
            buffer->clear();
            const QList<QByteArray> parts = line.split(' ');
            SimHttpRequest r;
            r.steadyMs = simSteadyMs();
            // value() gives an empty array for a missing part, so a malformed request line is
            // recorded with empty fields instead of failing an assertion.
            r.method = parts.value(0);
            r.target = parts.value(1);
            // The cut comes before the decoding, so an encoded %3F is not taken for the separator.
            // hasQuery tells "path?" from "path", which both leave the query empty.
            const qsizetype q = r.target.indexOf('?');
            r.path = QString::fromLatin1(q < 0 ? r.target : r.target.left(q));
            r.hasQuery = q >= 0;
            if (r.hasQuery)
                r.query = QUrl::fromPercentEncoding(r.target.mid(q + 1));
            {
                // Recorded before the faults are looked at, so a request left unanswered is listed
                // too. The lock must end with this block, because answer() takes the same
                // non-recursive mutex.
                QMutexLocker lock(&d->mutex);
                d->requests.append(r);
            }
            postToOwner([this, r] { emit requestReceived(r); });
            if (takeFault(0, {SimFault::Silent}))
                return;
            // answer() writes the status only for a setReply() entry or an unknown path; otherwise
            // this 200 stands.
            int status = 200;
            const QByteArray body = answer(r, &status);
            const QByteArray reason = status == 200 ? "OK" : "Error";
            const QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason
                                    + "\r\nContent-Type: text/plain\r\nContent-Length: "
                                    + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
            // Turns null once the socket is destroyed, which can happen before a delayed answer is
            // due.
            QPointer<QTcpSocket> socket(s);
            auto send = [socket, head, body] {
                if (!socket)
                    return;
                socket->write(head + body);
                // Closes only after the pending bytes are written, so the body still goes out
                // whole.
                socket->disconnectFromHost();
            };
            if (const std::optional<SimFault> late = takeFault(0, {SimFault::Late}))
                QTimer::singleShot(late->arg, s, send);
            else
                send();
        });
    }
}

// A setReply() entry is looked up first and skips the rest, so one for Operation.cgi also keeps
// the clock from being set. The caller must not hold the mutex.
QByteArray SimQvrHttpPeer::answer(const SimHttpRequest &r, int *status)
{
    QMutexLocker lock(&d->mutex);
    if (d->replies.contains(r.path)) {
        *status = d->replies.value(r.path).first;
        return d->replies.value(r.path).second;
    }
    // The brace stays open for the branches below to close. With serial 7 and one member 101,
    // Status.cgi answers {"serialNumber":"7","devs":[{"devSerial":101}]}.
    const QByteArray serial = "{\"serialNumber\":\"" + QByteArray::number(d->serial) + "\"";
    if (r.path == QLatin1String("/cgi-bin/DataCollection.cgi"))
        return r.query.startsWith(QLatin1String("data=")) ? serial + "}" : serial + "," + d->config + "}";
    if (r.path == QLatin1String("/cgi-bin/Status.cgi")) {
        QByteArrayList devs;
        for (const SimQvrMember &m : d->members)
            devs.append("{\"devSerial\":" + QByteArray::number(m.serial) + "}");
        return serial + ",\"devs\":[" + devs.join(',') + "]}";
    }
    if (r.path == QLatin1String("/cgi-bin/Operation.cgi")) {
        static const QRegularExpression newTime(QStringLiteral("\"newtime\":(\\d+)"));
        const QRegularExpressionMatch m = newTime.match(r.query);
        // If the computer's clock says 5000 and newtime is 1000, the offset becomes -4000, and 30
        // seconds later the answer is 1030. Without a newtime the request only reads the clock.
        if (m.hasMatch())
            d->clockOffset = m.captured(1).toLongLong() - QDateTime::currentSecsSinceEpoch();
        // Worked out in place because clock() would lock the mutex already held here.
        return serial + ",\"currentTime\":"
               + QByteArray::number(QDateTime::currentSecsSinceEpoch() + d->clockOffset) + "}";
    }
    *status = 404;
    return QByteArray();
}

// ---- WebSocket ----------------------------------------------------------------------------------

struct SimQvrWebSocketPeer::Private
{
    // Guards the values that setters and getters share with the peer. The client list and the
    // timer are used without it, so they may be touched only from code that runs in the peer.
    mutable QMutex mutex;
    QList<SimQvrMember> members;
    bool silent = false;
    int periodMs = 1000;
    QList<int> closeCodes;
    int recordsSent = 0;
    // One counter for all members, raised before use, so the first record carries 1. It is not
    // reset when clients come or go.
    uint32_t seq = 0;
    QWebSocketServer *server = nullptr;
    QList<QPointer<QWebSocket>> clients;
    QTimer *timer = nullptr;
};

SimQvrWebSocketPeer::SimQvrWebSocketPeer(const QHostAddress &address, quint16 port, QObject *parent)
    : SimPeer(address, port, parent)
    , d(std::make_unique<Private>())
{
    runInPeer([this] {
        d->server
            = new QWebSocketServer(QStringLiteral("sim-qvr"), QWebSocketServer::NonSecureMode, peerContext());
        QObject::connect(d->server, &QWebSocketServer::newConnection, d->server, [this] { onConnection(); });
        // QWebSocketServer is not a QTcpServer, so the outcome is reported here by hand. The
        // constructor's parameters hide address() and port(), hence this->.
        if (d->server->listen(this->address(), this->port()))
            setListening(true);
        else
            setListening(false, QStringLiteral("cannot listen on %1:%2: %3")
                                    .arg(this->address().toString())
                                    .arg(this->port())
                                    .arg(d->server->errorString()));
        // Created idle; onConnection() starts it when a client arrives.
        d->timer = new QTimer(peerContext());
        QObject::connect(d->timer, &QTimer::timeout, d->timer, [this] { sendRecords(); });
    });
}

SimQvrWebSocketPeer::~SimQvrWebSocketPeer()
{
    shutdown();
}

void SimQvrWebSocketPeer::setMembers(const QList<SimQvrMember> &members)
{
    QMutexLocker lock(&d->mutex);
    d->members = members;
}

void SimQvrWebSocketPeer::setSilent(bool silent)
{
    QMutexLocker lock(&d->mutex);
    d->silent = silent;
}

// Zero or less stops the repeats at once, and a running timer restarts with the new period. An
// idle timer is left alone: onConnection() reads the stored period when the next client connects.
void SimQvrWebSocketPeer::setPeriodMs(int periodMs)
{
    {
        QMutexLocker lock(&d->mutex);
        d->periodMs = periodMs;
    }
    runInPeer([this, periodMs] {
        if (periodMs <= 0)
            d->timer->stop();
        else if (d->timer->isActive())
            d->timer->start(periodMs);
    });
}

// Goes out even when silent is set, and does not count in recordsSent().
void SimQvrWebSocketPeer::sendMessage(const QByteArray &message)
{
    runInPeer([this, message] {
        for (const QPointer<QWebSocket> &c : d->clients)
            if (c)
                c->sendBinaryMessage(message);
    });
}

void SimQvrWebSocketPeer::disconnectClients()
{
    runInPeer([this] {
        // Works on a copy because abort() can emit disconnected at once, and that handler removes
        // the client from d->clients.
        const QList<QPointer<QWebSocket>> clients = d->clients;
        for (const QPointer<QWebSocket> &c : clients)
            if (c)
                c->abort();
    });
}

// Compares the faults now set with the listening state, so a repeated call changes nothing.
// Clients already in d->clients are left alone.
void SimQvrWebSocketPeer::faultsChanged(bool)
{
    const bool refuse = hasFault(SimFault::Refuse);
    if (refuse && d->server->isListening()) {
        d->server->close();
    } else if (!refuse && !d->server->isListening()) {
        if (d->server->listen(address(), port()))
            setListening(true);
        else
            setListening(false, d->server->errorString());
    }
}

QList<int> SimQvrWebSocketPeer::closeCodes() const
{
    QMutexLocker lock(&d->mutex);
    return simRecordsCopy(d->closeCodes);
}

int SimQvrWebSocketPeer::recordsSent() const
{
    QMutexLocker lock(&d->mutex);
    return d->recordsSent;
}

void SimQvrWebSocketPeer::onConnection()
{
    while (QWebSocket *c = d->server->nextPendingConnection()) {
        c->setParent(peerContext());
        d->clients.append(c);
        noteConnection(true);
        QObject::connect(c, &QWebSocket::disconnected, c, [this, c] {
            {
                QMutexLocker lock(&d->mutex);
                d->closeCodes.append(int(c->closeCode()));
            }
            d->clients.removeAll(c);
            noteConnection(false);
            c->deleteLater();
        });
        // Sends to the whole client list, so clients already connected get an extra round when
        // another joins.
        sendRecords();
        int period = 0;
        {
            QMutexLocker lock(&d->mutex);
            period = d->periodMs;
        }
        // Starting a running timer again would put off the next round for the earlier clients.
        if (period > 0 && !d->timer->isActive())
            d->timer->start(period);
    }
}

// Records are built once under the lock and sent after it is released, so the clients of one round
// get identical bytes and sequence numbers. A silent round uses up no numbers; a round without
// clients does.
void SimQvrWebSocketPeer::sendRecords()
{
    QList<QByteArray> records;
    {
        QMutexLocker lock(&d->mutex);
        if (d->silent)
            return;
        for (const SimQvrMember &m : d->members)
            records.append(simQvrRecord(m, ++d->seq));
    }
    for (const QPointer<QWebSocket> &c : d->clients) {
        if (!c)
            continue;
        for (const QByteArray &r : records)
            c->sendBinaryMessage(r);
        QMutexLocker lock(&d->mutex);
        // Counts per client: 3 members sent to 2 clients add 6.
        d->recordsSent += int(records.size());
    }
}
