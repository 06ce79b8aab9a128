/*
 * Plays the server side of an FTP session from the event loop, with no blocking waits. Control
 * lines go from onControlReadyRead() to handleLine(), which answers through reply() and starts
 * transfers through sendData() or receiveUpload(). Both of these hand their work to
 * withDataSocket(), which runs it once a data connection exists, whichever side opens it. Sends
 * and split replies advance by timers, and m_generation tells a late timer that its session was
 * dropped. Test switches are mostly read at the moment of use, so a test can change them between
 * commands.
 */
#include "FtpScriptedPeer.h"

#include <QNetworkProxy>
#include <QTimer>

#include "ThreadQuiesce.h"

FtpScriptedPeer::FtpScriptedPeer(QObject *parent)
    : QObject(parent)
{
    kvlQuiesceThreadsAtExit();
    m_server.setProxy(QNetworkProxy::NoProxy);
    m_dataServer.setProxy(QNetworkProxy::NoProxy);
    connect(&m_server, &QTcpServer::newConnection, this, &FtpScriptedPeer::onNewControl);
    // The client may connect before or after its transfer command. If the command came first, its
    // work is waiting here and runs now; otherwise the socket stays in m_data for withDataSocket()
    // to find.
    connect(&m_dataServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_dataServer.nextPendingConnection()) {
            dataPeers << s->peerAddress();
            if (m_data)
                m_data->deleteLater();
            m_data = s;
            if (m_pendingDataWork) {
                auto work = std::move(m_pendingDataWork);
                // Cleared before the call, because a moved-from function has no defined content
                // and the work may itself store a new one.
                m_pendingDataWork = nullptr;
                work(s);
            }
        }
    });
}

FtpScriptedPeer::~FtpScriptedPeer()
{
    // The sockets are deleted here, while the members still exist: closing them can emit
    // disconnected, whose upload handler uses files and the reply queue.
    ++m_generation;
    delete m_data.data();
    delete m_control.data();
}

bool FtpScriptedPeer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

// Gives each verb as the client spelled it; the upper-casing in handleLine() does not apply here.
QByteArrayList FtpScriptedPeer::verbsReceived() const
{
    QByteArrayList verbs;
    for (const QByteArray &l : received)
        verbs << l.split(' ').first();
    return verbs;
}

void FtpScriptedPeer::onNewControl()
{
    while (QTcpSocket *s = m_server.nextPendingConnection()) {
        ++controlConnections;
        if (m_control)
            m_control->deleteLater();
        m_control = s;
        connect(s, &QTcpSocket::readyRead, this, &FtpScriptedPeer::onControlReadyRead);
        reply(greeting);
    }
}

void FtpScriptedPeer::onControlReadyRead()
{
    while (m_control && m_control->canReadLine()) {
        QByteArray line = m_control->readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        received << line;
        // Emitted before the line is handled, so a directly connected slot can still change files
        // or switches for this very command.
        emit lineReceived(line);
        handleLine(line);
    }
}

// Sends bytes at once, or queues them when they must be split or when earlier pieces are still
// waiting; writing directly in that case would overtake them. The optional callback runs after the
// bytes have been written to the socket, in either path. A null socket drops both the bytes and
// the callback.
void FtpScriptedPeer::write(QTcpSocket *s, const QByteArray &bytes, bool split, std::function<void()> then)
{
    if (!s)
        return;
    if (!split && m_pieces.isEmpty()) {
        s->write(bytes);
        s->flush();
        if (then)
            then();
        return;
    }
    // Pieces of at most 5 bytes, so that line ends and reply codes fall across reads; one queue keeps
    // the replies in order.
    for (int i = 0; i < bytes.size(); i += 5)
        m_pieces.append({QPointer<QTcpSocket>(s), bytes.mid(i, 5), {}});
    if (then)
        m_pieces.append({QPointer<QTcpSocket>(s), QByteArray(), then});
    if (!m_pumping)
        pumpPieces();
}

// Writes one piece per call and leaves the rest to a timer, so "200 OK\r\n" leaves as "200 O" and
// "K\r\n". Callback entries run without a pause, and pieces whose socket is gone are skipped.
// While m_pumping is set a timer is pending, and write() must not start a second chain.
void FtpScriptedPeer::pumpPieces()
{
    m_pumping = false;
    while (!m_pieces.isEmpty()) {
        const Piece p = m_pieces.takeFirst();
        if (p.then) {
            p.then();
            continue;
        }
        if (!p.socket)
            continue;
        p.socket->write(p.bytes);
        p.socket->flush();
        if (!m_pieces.isEmpty()) {
            m_pumping = true;
            const int gen = m_generation;
            // With the default pauseMs of 40 the gap is 11 ms; the added 1 keeps it above zero for
            // tiny pauses.
            QTimer::singleShot(pauseMs / 4 + 1, this, [this, gen] {
                if (gen == m_generation)
                    pumpPieces();
            });
        }
        return;
    }
}

void FtpScriptedPeer::reply(const QByteArray &bytes)
{
    write(m_control, bytes, splitReplies);
}

void FtpScriptedPeer::closeControl()
{
    if (m_control)
        m_control->disconnectFromHost();
}

// Ends the session abruptly: abort() discards unsent bytes instead of flushing them. Raising the
// generation disarms timers already scheduled. The listening servers stay open, so a client can
// connect again.
void FtpScriptedPeer::dropEverything()
{
    ++m_generation;
    m_pieces.clear();
    m_pumping = false;
    m_transferRunning = false;
    m_pendingDataWork = nullptr;
    if (m_data)
        m_data->abort();
    if (m_control)
        m_control->abort();
}

// Runs the work with a connected data socket. In active mode the peer dials the client's announced
// address itself; in passive mode it uses the connection already there or stores the work until
// one arrives. Only one work can wait, so a later one replaces it.
void FtpScriptedPeer::withDataSocket(std::function<void(QTcpSocket *)> work)
{
    if (m_activeMode) {
        auto connectFrom = [this](const QHostAddress &from) {
            auto *s = new QTcpSocket(this);
            s->setProxy(QNetworkProxy::NoProxy);
            if (!from.isNull())
                s->bind(from);
            s->connectToHost(m_activeHost, m_activePort);
            return s;
        };
        if (!activeIntruder.isNull()) {
            QTcpSocket *stranger = connectFrom(activeIntruder);
            connect(stranger, &QTcpSocket::connected, stranger, [stranger] { stranger->write("INTRUDER"); });
            connect(stranger, &QTcpSocket::disconnected, this, [this, stranger] {
                intruderWasDropped = true;
                stranger->deleteLater();
            });
        }
        const int gen = m_generation;
        // The 200 ms head start lets the stranger reach the client's listener before the genuine
        // connection does.
        QTimer::singleShot(activeIntruder.isNull() ? 0 : 200, this, [this, gen, connectFrom, work] {
            if (gen != m_generation)
                return;
            // Bound to the control address, so the client sees the data connection come from the
            // same host as its control connection.
            QTcpSocket *s = connectFrom(address());
            if (m_data)
                m_data->deleteLater();
            m_data = s;
            connect(s, &QTcpSocket::connected, this, [s, work] { work(s); });
        });
        return;
    }
    if (m_data && m_data->state() == QAbstractSocket::ConnectedState) {
        work(m_data);
        return;
    }
    m_pendingDataWork = std::move(work);
}

// disconnectFromHost() first sends what is still buffered, and the close is what marks the end of
// the data for the client. The 226 is left out if it already went ahead of the data.
void FtpScriptedPeer::finishTransfer(QTcpSocket *data)
{
    m_transferRunning = false;
    if (data)
        data->disconnectFromHost();
    if (!completeBeforeData)
        reply("226 Transfer complete\r\n");
    emit transferFinished();
}

// Writes the given chunks one per timer step; without any, data is cut by dataChunkBytes, so 10
// bytes at 4 go out as 4, 4 and 2. An empty file or listing still reaches finishTransfer() and
// closes normally.
void FtpScriptedPeer::sendData(const QByteArray &data, const QByteArrayList &chunksIn)
{
    QByteArrayList chunks = chunksIn;
    if (chunks.isEmpty()) {
        if (dataChunkBytes > 0) {
            for (int i = 0; i < data.size(); i += dataChunkBytes)
                chunks << data.mid(i, dataChunkBytes);
        } else {
            chunks << data;
        }
    }
    m_transferRunning = true;
    const int gen = m_generation;
    withDataSocket([this, gen, chunks](QTcpSocket *s) {
        if (gen != m_generation)
            return;
        QPointer<QTcpSocket> target(s);
        auto sent = std::make_shared<qint64>(0);
        auto step = std::make_shared<std::function<void(int)>>();
        // The step function holds itself only weakly, since a strong reference would be a cycle
        // that never frees. The pending timer's strong reference keeps it alive between steps.
        std::weak_ptr<std::function<void(int)>> weak = step;
        *step = [this, gen, target, chunks, sent, weak](int i) {
            // Checked on every step because the session may have been dropped, the socket deleted
            // or ABOR received during the pause.
            if (gen != m_generation || !target || !m_transferRunning)
                return;
            if (i >= chunks.size()) {
                finishTransfer(target);
                return;
            }
            QByteArray piece = chunks.at(i);
            // Cuts the chunk that reaches the limit: with a limit of 6 and chunks of 4, the second
            // is truncated to 2 bytes. The flush hands them to the system before the abort throws
            // away the buffer.
            if (closeAfterDataBytes >= 0 && *sent + piece.size() >= closeAfterDataBytes) {
                piece.truncate(int(closeAfterDataBytes - *sent));
                target->write(piece);
                target->flush();
                dropEverything();
                return;
            }
            *sent += piece.size();
            target->write(piece);
            target->flush();
            QTimer::singleShot(chunks.size() > 1 ? pauseMs : 0, this,
                               [self = weak.lock(), i] { (*self)(i + 1); });
        };
        (*step)(0);
    });
}

// Collects the upload until the client closes the data connection, which is how the end of a STOR
// is known. The file appears in files only then, or at the cut-off.
void FtpScriptedPeer::receiveUpload(const QByteArray &name)
{
    m_transferRunning = true;
    auto content = std::make_shared<QByteArray>();
    withDataSocket([this, name, content](QTcpSocket *s) {
        auto take = [this, s, name, content] {
            *content += s->readAll();
            // Cut off as a device that fails mid-upload: it keeps what had arrived.
            if (closeAfterDataBytes >= 0 && content->size() >= closeAfterDataBytes) {
                // Without this, the abort below would fire the disconnected handler and report a
                // completed transfer. Received data is not trimmed, so the stored file can exceed
                // the limit.
                s->disconnect(this);
                files[name] = *content;
                dropEverything();
            }
        };
        connect(s, &QTcpSocket::readyRead, this, take);
        connect(s, &QTcpSocket::disconnected, this, [this, s, name, content] {
            *content += s->readAll();
            files[name] = *content;
            m_transferRunning = false;
            reply("226 Transfer complete\r\n");
            emit transferFinished();
        });
        // Bytes that arrived before the signals were connected raise no new readyRead, so they are
        // fetched here.
        take();
    });
}

// Only the verb is upper-cased; the argument keeps its case and inner spaces, as file names need.
// Closing wins over silence, and silence over a scripted reply.
void FtpScriptedPeer::handleLine(const QByteArray &line)
{
    const int space = line.indexOf(' ');
    const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
    const QByteArray arg = space < 0 ? QByteArray() : line.mid(space + 1);

    if (closeOnVerbs.contains(verb)) {
        dropEverything();
        return;
    }
    if (silentVerbs.contains(verb))
        return;
    // A scripted reply replaces the whole command, side effects included: for RETR no data
    // follows, and for PASV the mode stays unchanged.
    if (replies.contains(verb)) {
        reply(replies.value(verb));
        return;
    }

    if (verb == "USER") {
        reply("331 Password required\r\n");
    } else if (verb == "PASS") {
        reply("230 Logged in\r\n");
    } else if (verb == "TYPE" || verb == "ALLO" || verb == "NOOP") {
        reply("200 OK\r\n");
    } else if (verb == "PASV" || verb == "EPSV") {
        if (verb == "EPSV" && refuseEpsv) {
            reply("500 EPSV not understood\r\n");
            return;
        }
        m_activeMode = false;
        // The data listener is opened on first use with any free port, and later passive commands
        // reuse it.
        if (!m_dataServer.isListening())
            m_dataServer.listen(address(), 0);
        const quint16 p = m_dataServer.serverPort();
        if (verb == "EPSV") {
            reply("229 Entering Extended Passive Mode (|||" + QByteArray::number(p) + "|)\r\n");
        } else {
            // The port is sent as high and low byte: 50000 becomes 195,80, as 195 * 256 + 80 =
            // 50000. PORT below reverses this.
            const quint32 a = (passiveHostInReply.isNull() ? address() : passiveHostInReply).toIPv4Address();
            reply("227 Entering Passive Mode (" + QByteArray::number((a >> 24) & 0xff) + ","
                  + QByteArray::number((a >> 16) & 0xff) + "," + QByteArray::number((a >> 8) & 0xff) + ","
                  + QByteArray::number(a & 0xff) + "," + QByteArray::number(p >> 8) + ","
                  + QByteArray::number(p & 0xff) + ")\r\n");
        }
    } else if (verb == "PORT") {
        const QByteArrayList n = arg.split(',');
        if (n.size() != 6) {
            reply("501 Syntax error\r\n");
            return;
        }
        m_activeHost = QHostAddress(QString::fromLatin1(n[0] + "." + n[1] + "." + n[2] + "." + n[3]));
        m_activePort = quint16(n[4].toInt() * 256 + n[5].toInt());
        m_activeMode = true;
        reply("200 PORT command successful\r\n");
    } else if (verb == "EPRT") {
        if (refuseEpsv) {
            reply("500 EPRT not understood\r\n");
            return;
        }
        const QByteArrayList f = arg.split(arg.isEmpty() ? '|' : arg.at(0));
        if (f.size() < 4) {
            reply("501 Syntax error\r\n");
            return;
        }
        m_activeHost = QHostAddress(QString::fromLatin1(f[2]));
        m_activePort = quint16(f[3].toInt());
        m_activeMode = true;
        reply("200 EPRT command successful\r\n");
    } else if (verb == "SIZE") {
        if (files.contains(arg))
            reply("213 " + QByteArray::number(files.value(arg).size()) + "\r\n");
        else
            reply("550 " + arg + ": No such file\r\n");
    } else if (verb == "RETR") {
        if (!files.contains(arg)) {
            reply("550 " + arg + ": No such file\r\n");
            return;
        }
        reply("150 Opening data connection\r\n");
        if (completeBeforeData)
            reply("226 Transfer complete\r\n");
        // Copied now, so a change to files during the delay does not alter this transfer. The 150
        // ms gives the client time to read the early 226 before data arrives.
        const QByteArray content = files.value(arg);
        QTimer::singleShot(completeBeforeData ? 150 : 0, this, [this, content] { sendData(content, {}); });
    } else if (verb == "LIST") {
        reply("150 Here comes the directory listing\r\n");
        if (completeBeforeData)
            reply("226 Directory send OK\r\n");
        QTimer::singleShot(completeBeforeData ? 150 : 0, this, [this] { sendData({}, listingChunks); });
    } else if (verb == "STOR") {
        reply("150 Ok to send data\r\n");
        receiveUpload(arg);
    } else if (verb == "ABOR") {
        if (m_transferRunning) {
            // Clearing the flag stops a running send at its next step, even when the data socket
            // is left open.
            m_transferRunning = false;
            if (abortLeavesDataOpen) {
                reply("426 Transfer aborted\r\n226 ABOR successful\r\n");
                return;
            }
            if (m_data)
                m_data->abort();
            reply("426 Transfer aborted\r\n");
            reply("226 ABOR successful\r\n");
        } else {
            reply("225 No transfer to abort\r\n");
        }
    } else if (verb == "CWD") {
        reply("250 Directory changed\r\n");
    } else if (verb == "DELE") {
        if (files.remove(arg))
            reply("250 Deleted\r\n");
        else
            reply("550 " + arg + ": No such file\r\n");
    } else if (verb == "MKD") {
        reply("257 Created\r\n");
    } else if (verb == "RMD") {
        reply("250 Removed\r\n");
    } else if (verb == "RNFR") {
        m_renameFrom = arg;
        reply("350 Ready for RNTO\r\n");
    } else if (verb == "RNTO") {
        files[arg] = files.take(m_renameFrom);
        reply("250 Renamed\r\n");
    } else if (verb == "QUIT") {
        // Closing is passed as the callback so that a split goodbye is written completely first.
        write(m_control, "221 Goodbye\r\n", splitReplies, [this] { closeControl(); });
    } else {
        reply("502 Command not implemented\r\n");
    }
}
