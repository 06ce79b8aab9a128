/*
 * Talks to the server on the control connection: it sends the queued lines one at a time, reads
 * the replies and lets them decide whether the next line goes out, the command ends or an error is
 * emitted. queueCommands starts the chain, sendNextCommand and handleReply carry it on, and
 * finished ends it. Two waits interrupt it: a transfer line is held until the passive data
 * connection is open, and a completion reply is held until the data connection has closed. The
 * reply state, the two waiting flags and the abort state tell what is outstanding, and the
 * watchdog is run from them.
 */
#include "qtcommon/ftp/QFtpPI.h"

#include "qtcommon/ftp/QFtp.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QRegularExpression>

QFtpPI::QFtpPI(QObject *parent)
    : QObject(parent)
    , dataTransfer(this, this)
    , m_controlSocket(this)
{
    m_controlSocket.setObjectName(QStringLiteral("QFtpPI_socket"));
    // Devices are reached directly on the local network; a proxy configured for the desktop must not
    // carry (or see) their traffic.
    m_controlSocket.setProxy(QNetworkProxy::NoProxy);
    connect(&m_controlSocket, &QTcpSocket::hostFound, this, &QFtpPI::hostFound);
    connect(&m_controlSocket, &QTcpSocket::connected, this, &QFtpPI::connected);
    connect(&m_controlSocket, &QTcpSocket::disconnected, this, &QFtpPI::connectionClosed);
    connect(&m_controlSocket, &QTcpSocket::readyRead, this, &QFtpPI::readyRead);
    connect(&m_controlSocket, &QTcpSocket::errorOccurred, this, &QFtpPI::error);
    connect(&dataTransfer, &QFtpDTP::connectState, this, &QFtpPI::dtpConnectState);
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &QFtpPI::watchdogFired);
}

// The member sockets are destroyed after this body and may signal their closing; without the
// disconnects those signals would reach a half-destroyed object.
QFtpPI::~QFtpPI()
{
    m_watchdog.stop();
    m_controlSocket.disconnect(this);
    dataTransfer.disconnect(this);
}

// A running countdown keeps its old length, since updateWatchdog does not restart an active timer;
// the new value counts from the next activity. Zero stops the timer at once.
void QFtpPI::setInactivityTimeout(int ms)
{
    m_inactivityMs = ms;
    updateWatchdog();
}

// Tells whether something is owed by the server. An idle connection is not busy and may stay
// silent for any length of time.
bool QFtpPI::isBusy() const
{
    const auto st = m_controlSocket.state();
    if (st == QAbstractSocket::HostLookupState || st == QAbstractSocket::ConnectingState)
        return true;
    if (st != QAbstractSocket::ConnectedState)
        return false;
    return m_replyState == AwaitingGreeting || m_replyState == AwaitingReply || m_awaitingDataConnection
           || m_awaitingDataClose || m_abortState != NoAbort;
}

void QFtpPI::updateWatchdog()
{
    if (isBusy() && m_inactivityMs > 0) {
        // An active timer is left alone, so calls that are mere changes of state do not extend the
        // server's time. noteActivity stops it first and thereby grants the full time again.
        if (!m_watchdog.isActive())
            m_watchdog.start(m_inactivityMs);
    } else {
        m_watchdog.stop();
    }
}

void QFtpPI::noteActivity()
{
    m_watchdog.stop();
    updateWatchdog();
}

void QFtpPI::watchdogFired()
{
    if (!isBusy())
        return;
    const QString text = QFtp::tr("Connection timed out to host %1").arg(m_peerName);
    // The server's state is unknown now: fail the command, then drop the connection so that no late reply
    // is taken for the answer to a later command.
    m_awaitingDataConnection = false;
    // Must be false before the data connection is aborted: its DataClosed comes back into
    // dtpConnectState, which would otherwise handle the waiting completion reply and end the
    // command as a success.
    m_awaitingDataClose = false;
    m_abortState = NoAbort;
    m_replyText.clear();
    dataTransfer.abortDataConnection();
    emit errors(QFtp::ConnectionRefused, text);
    dropConnection();
    updateWatchdog();
}

void QFtpPI::dropConnection()
{
    // The state is read before abort(), after which it would be unconnected in any case. It
    // decides whether there was a connection whose end must be reported; an attempt that was still
    // looking up or connecting is dropped without that signal.
    const auto st = m_controlSocket.state();
    if (st == QAbstractSocket::UnconnectedState)
        return;
    // Cleared first, since abort() can call connectionClosed at once, and that would put off its
    // report while this flag is set.
    m_awaitingDataClose = false;
    m_closePending = false;
    m_controlSocket.abort();
    if ((st == QAbstractSocket::ConnectedState || st == QAbstractSocket::ClosingState) && !m_closeReported)
        reportClosed();
    updateWatchdog();
}

void QFtpPI::openControlConnection(const QString &host, quint16 port)
{
    // Kept for the error texts, because the socket may not have a peer name when the attempt
    // fails.
    m_peerName = host;
    m_closePending = false;
    emit connectState(QFtp::LookingUpHost);
    m_controlSocket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    updateWatchdog();
}

void QFtpPI::hostFound()
{
    emit connectState(QFtp::Connecting);
}

void QFtpPI::connected()
{
    // The server speaks first, so a reply is due although no line has been sent. Leftovers of an
    // earlier connection are cleared here as well.
    m_replyState = AwaitingGreeting;
    m_closeReported = false;
    m_replyText.clear();
    m_abortState = NoAbort;
    // Turns off the delay that gathers small packets; command lines are short and are each
    // followed by a wait for the answer.
    m_controlSocket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    emit connectState(QFtp::Connected);
    noteActivity();
}

void QFtpPI::connectionClosed()
{
    if (m_awaitingDataClose) {
        // A completion reply waits for the data connection; report the close once that reply is handled,
        // so a transfer that ended properly is not failed by the server closing right after it.
        m_closePending = true;
        return;
    }
    m_controlSocket.close();
    reportClosed();
}

// Can be reached from several places for the same connection, and reports its end once. The flag
// is set before the signal, so a slot that leads back here does not cause a second report.
void QFtpPI::reportClosed()
{
    if (m_closeReported)
        return;
    m_closeReported = true;
    m_closePending = false;
    m_awaitingDataConnection = false;
    updateWatchdog();
    emit connectState(QFtp::Unconnected);
}

void QFtpPI::delayedCloseFinished()
{
    emit connectState(QFtp::Unconnected);
}

// Reports failures to connect. Other socket errors emit nothing here; the loss of an open
// connection is reported through connectionClosed.
void QFtpPI::error(QAbstractSocket::SocketError e)
{
    const QString peer = m_controlSocket.peerName().isEmpty() ? m_peerName : m_controlSocket.peerName();
    if (e == QAbstractSocket::HostNotFoundError) {
        m_watchdog.stop();
        emit errors(QFtp::HostNotFound, QFtp::tr("Host %1 not found").arg(peer));
    } else if (e == QAbstractSocket::ConnectionRefusedError) {
        m_watchdog.stop();
        emit errors(QFtp::ConnectionRefused, QFtp::tr("Connection refused to host %1").arg(peer));
    } else if (e == QAbstractSocket::SocketTimeoutError) {
        m_watchdog.stop();
        emit errors(QFtp::ConnectionRefused, QFtp::tr("Connection timed out to host %1").arg(peer));
    }
}

// False means that lines of an earlier command are still waiting and nothing was taken. True does
// not promise success: without an idle connection the error is emitted and the lines are dropped.
// The lines must carry their own line ends, as they are written unchanged, apart from the PORT and
// PASV forms.
bool QFtpPI::queueCommands(const QStringList &cmds)
{
    if (!m_commandLines.isEmpty())
        return false;
    if (m_controlSocket.state() != QAbstractSocket::ConnectedState || m_replyState != Idle) {
        emit errors(QFtp::NotConnected, QFtp::tr("Not connected"));
        return true;
    }
    m_commandLines = cmds;
    sendNextCommand();
    return true;
}

// Returns true when a line was written. PORT and PASV in the list are placeholders that get their
// final form here, when the local address is known.
bool QFtpPI::sendNextCommand()
{
    // The passive connection is still being opened. The line stays queued and goes out when
    // dtpConnectState calls again.
    if (m_awaitingDataConnection)
        return false;
    // No line is left, so the text of the last reply becomes the result of the whole command.
    if (m_commandLines.isEmpty()) {
        m_currentLine.clear();
        updateWatchdog();
        emit finished(m_replyText);
        return false;
    }
    m_currentLine = m_commandLines.first();
    const QHostAddress local = m_controlSocket.localAddress();
    const bool ipv6 = local.protocol() == QAbstractSocket::IPv6Protocol;
    if (m_currentLine.startsWith(QLatin1String("PORT"))) {
        int port = -1;
        if (ipv6 && extendedTransfer) {
            port = dataTransfer.openListener(local);
            if (port > 0)
                m_currentLine = QStringLiteral("EPRT |2|%1|%2|\r\n").arg(local.toString()).arg(port);
        } else if (!ipv6) {
            port = dataTransfer.openListener(local);
            if (port > 0) {
                // The address and the port go out as single bytes: port 50000 is sent as 195,80.
                const quint32 a = local.toIPv4Address();
                m_currentLine = QStringLiteral("PORT %1,%2,%3,%4,%5,%6\r\n")
                                    .arg((a >> 24) & 0xff)
                                    .arg((a >> 16) & 0xff)
                                    .arg((a >> 8) & 0xff)
                                    .arg(a & 0xff)
                                    .arg((port >> 8) & 0xff)
                                    .arg(port & 0xff);
            }
        }
        if (port <= 0) {
            // No listener, or IPv6 without the extended form: there is no address to offer the server.
            m_currentLine.clear();
            // The list is emptied before the error is emitted, so a slot that reacts to it finds
            // no lines of the failed command.
            m_commandLines.clear();
            emit errors(QFtp::ConnectionRefused, QFtp::tr("Connection refused for data connection"));
            updateWatchdog();
            return false;
        }
    } else if (m_currentLine.startsWith(QLatin1String("PASV")) && ipv6 && extendedTransfer) {
        // PASV can name an IPv4 address only. If the server refuses EPSV, handleReply puts PASV
        // back and switches the extended form off.
        m_currentLine = QStringLiteral("EPSV\r\n");
    }
    // Taken off the list before the reply comes, so that handleReply sees the line after the
    // current one at the front.
    m_commandLines.removeFirst();
    m_replyState = AwaitingReply;
    m_controlSocket.write(m_currentLine.toLatin1());
    noteActivity();
    return true;
}

void QFtpPI::readyRead()
{
    // A reply's handling can close the data connection, whose report asks for the waiting replies again;
    // the loop below is still reading them, and a nested pass would take the next reply for part of this one.
    if (m_awaitingDataClose || m_reading)
        return;
    m_reading = true;
    // Clears the flag on each way out of the function, including the early returns in the loop.
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_reading};
    noteActivity();
    while (m_controlSocket.canReadLine()) {
        QString line = QString::fromLatin1(m_controlSocket.readLine());
        // Text already present means that a multi-line reply was cut off in an earlier call; its
        // code is still in m_replyCode and this line continues it.
        if (m_replyText.isEmpty()) {
            // A line that cannot start a reply is dropped. Reading goes on with the next line at once:
            // waiting for the next arrival could wait for ever when the reply itself is already here.
            if (line.size() < 3)
                continue;
            int code[3];
            for (int i = 0; i < 3; ++i)
                code[i] = line.at(i).isDigit() ? line.at(i).digitValue() : -1;
            // A reply starts with three digits, the first from 1 to 5, the second from 0 to 5. The
            // code is stored after all three have passed, so a bad line leaves the old one intact.
            if (code[0] < 1 || code[0] > 5 || code[1] < 0 || code[1] > 5 || code[2] < 0 || code[2] > 9)
                continue;
            for (int i = 0; i < 3; ++i)
                m_replyCode[i] = code[i];
        }
        const QString code
            = QStringLiteral("%1%2%3").arg(m_replyCode[0]).arg(m_replyCode[1]).arg(m_replyCode[2]);
        const QString endMarker = code + QLatin1Char(' ');
        const QString contMarker = code + QLatin1Char('-');
        bool complete = true;
        // A reply ends with the line that has its code and a space. "230-Welcome", "Hello" and
        // "230 Done" give the lines "Welcome", "Hello" and "Done"; a line without the marker is
        // kept whole.
        while (line.left(4) != endMarker) {
            if (line.left(4) == contMarker)
                m_replyText += line.mid(4);
            else
                m_replyText += line;
            if (!m_controlSocket.canReadLine()) {
                complete = false;
                break;
            }
            line = QString::fromLatin1(m_controlSocket.readLine());
        }
        // The rest has not arrived yet. The text gathered so far stays and the next call goes on
        // from it.
        if (!complete)
            return;
        m_replyText += line.mid(4);
        if (m_replyText.endsWith(QLatin1String("\r\n")))
            m_replyText.chop(2);
        // False means the reply waits for the data connection to close; its text must then survive
        // for the second call of handleReply.
        if (handleReply())
            m_replyText.clear();
        if (m_awaitingDataClose)
            return;
    }
    updateWatchdog();
}

// Acts on the reply in m_replyCode and m_replyText. Returns false when it must be handled again
// after the data connection has closed.
bool QFtpPI::handleReply()
{
    const int code = 100 * m_replyCode[0] + 10 * m_replyCode[1] + m_replyCode[2];

    // The completion reply can overtake the last data, as the two travel on different connections.
    // Ending the command now could cut the transfer short.
    if (code == 226 || (code == 250 && m_currentLine.startsWith(QLatin1String("RETR")))) {
        if (dataTransfer.socketState() != QAbstractSocket::UnconnectedState) {
            m_awaitingDataClose = true;
            updateWatchdog();
            return false;
        }
    }

    bool firstAfterAbort = false;
    // After ABOR the first reply is handled as the answer to the interrupted command. The second
    // one is swallowed, so that it is not taken for the answer to a later command.
    if (m_abortState == AbortSent) {
        m_abortState = AbortAnswered;
        firstAfterAbort = true;
    } else if (m_abortState == AbortAnswered) {
        m_abortState = NoAbort;
        return true;
    }

    switch (m_replyState) {
    case AwaitingGreeting:
        // Another code, such as 120 for a delay, leaves the state as it is, and the real greeting
        // is still awaited.
        if (m_replyCode[0] == 2) {
            m_replyState = Idle;
            emit rawFtpReply(code, m_replyText);
            emit finished(QFtp::tr("Connected to host %1").arg(m_controlSocket.peerName()));
        }
        return true;
    case AwaitingReply:
        // 202 says that the command was not carried out, so it counts as a failure despite its
        // first digit. A 3 asks for the next line, as 331 after USER asks for PASS. A 1 changes
        // nothing, because a final reply is still to come.
        if (code == 202 || m_replyCode[0] == 4 || m_replyCode[0] == 5)
            m_replyState = Failed;
        else if (m_replyCode[0] == 2)
            m_replyState = Succeeded;
        else if (m_replyCode[0] == 3)
            m_replyState = Idle;
        break;
    default:
        if (firstAfterAbort && m_replyState == Idle && !m_currentLine.isEmpty() && m_commandLines.isEmpty()) {
            // The abort came while no line was outstanding (the data connection was being opened and has
            // been dropped): the answer to ABOR ends the command.
            emit rawFtpReply(code, m_replyText);
            sendNextCommand();
        }
        return true;
    }

    emit rawFtpReply(code, m_replyText);

    QString malformed;
    // The reply to a raw command is passed on but not interpreted: a raw PASV, for example, opens
    // no data connection.
    if (rawCommandActive) {
        rawCommandActive = false;
    } else if (code == 227) {
        static const QRegularExpression re(QStringLiteral("(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"));
        const QRegularExpressionMatch m = re.match(m_replyText);
        if (m.hasMatch()) {
            // All six numbers must fit into a byte. The last two form the port: 195,80 gives 195 *
            // 256 + 80 = 50000.
            bool ok = true;
            int v[6];
            for (int i = 0; i < 6; ++i) {
                bool numOk = false;
                v[i] = m.captured(i + 1).toInt(&numOk);
                ok = ok && numOk && v[i] >= 0 && v[i] <= 255;
            }
            const int port = ok ? v[4] * 256 + v[5] : 0;
            if (!ok || port == 0) {
                malformed = QFtp::tr("Invalid passive mode reply: %1").arg(m_replyText);
            } else {
                // The data connection goes to the server we are talking to, whatever host the reply names.
                m_awaitingDataConnection = true;
                dataTransfer.connectToPassivePort(m_controlSocket.peerAddress().toString(), quint16(port));
            }
        }
    } else if (code == 229) {
        const qsizetype paren = m_replyText.indexOf(QLatin1Char('('));
        if (paren >= 0) {
            int port = 0;
            if (paren + 1 < m_replyText.size()) {
                // The character after the bracket is the separator. "(|||50000|)" splits into
                // three empty fields, "50000" and ")", so the port is field 3.
                const QChar delim = m_replyText.at(paren + 1);
                const QStringList fields = m_replyText.mid(paren + 1).split(delim);
                if (fields.size() >= 4) {
                    bool numOk = false;
                    port = fields.at(3).toInt(&numOk);
                    if (!numOk || port < 1 || port > 65535)
                        port = 0;
                }
            }
            if (port == 0) {
                malformed = QFtp::tr("Invalid extended passive mode reply: %1").arg(m_replyText);
            } else {
                // Set before the connection is opened; it makes sendNextCommand hold the transfer
                // line when this reply has been handled.
                m_awaitingDataConnection = true;
                dataTransfer.connectToPassivePort(m_controlSocket.peerAddress().toString(), quint16(port));
            }
        }
    } else if (code == 230) {
        // The server accepted the user without a password, so the PASS line that is still queued
        // is dropped.
        if (m_currentLine.startsWith(QLatin1String("USER ")) && !m_commandLines.isEmpty()
            && m_commandLines.first().startsWith(QLatin1String("PASS "))) {
            m_commandLines.removeFirst();
        }
        emit connectState(QFtp::LoggedIn);
    } else if (code == 213) {
        if (m_currentLine.startsWith(QLatin1String("SIZE "))) {
            bool ok = false;
            const qint64 total = m_replyText.simplified().toLongLong(&ok);
            // Zero stands for an unknown size, also when the reply holds no usable number.
            dataTransfer.setExpectedSize(ok && total > 0 ? total : 0);
        }
    } else if (m_replyCode[0] == 1 && m_currentLine.startsWith(QLatin1String("STOR "))) {
        // In active mode the server's connection may already be queued in the system; taking it in
        // first lets the first block go out at once.
        dataTransfer.acceptWaitingConnection();
        dataTransfer.writeNextBlock();
    }

    // The reply was positive, but without a usable port the transfer cannot go on.
    if (!malformed.isEmpty())
        m_replyState = Failed;

    if (m_replyState == Succeeded)
        m_replyState = Idle;

    if (m_replyState == Failed) {
        bool reported = false;
        // A refused EPSV or EPRT is not reported. The older form is put in front of the remaining
        // lines, and extendedTransfer stays false so that sendNextCommand does not turn it back.
        if (malformed.isEmpty() && m_currentLine.startsWith(QLatin1String("EPSV"))) {
            extendedTransfer = false;
            m_commandLines.prepend(QStringLiteral("PASV\r\n"));
        } else if (malformed.isEmpty() && m_currentLine.startsWith(QLatin1String("EPRT"))) {
            extendedTransfer = false;
            m_commandLines.prepend(QStringLiteral("PORT\r\n"));
        } else {
            reported = true;
            emit errors(QFtp::UnknownError, malformed.isEmpty() ? m_replyText : malformed);
        }
        // A slot called by the error signal may have reset the interpreter and sent a new line;
        // the state then belongs to that command and is left alone.
        if (m_replyState != AwaitingReply) {
            m_replyState = Idle;
            // After a reported failure the client has dropped the command; only a command that goes on
            // (a refused SIZE or ALLO) still has lines to send.
            if (!reported || !m_commandLines.isEmpty())
                sendNextCommand();
        }
        updateWatchdog();
        return true;
    }

    if (m_replyState == Idle) {
        // The server answered well, but the listing itself held an error line. It is cleared
        // before it is reported, so it cannot be charged to the next command.
        const QString dataError = dataTransfer.errorText();
        if (!dataError.isEmpty()) {
            dataTransfer.clearErrorText();
            emit errors(QFtp::UnknownError, dataError);
            if (m_replyState == Idle && !m_commandLines.isEmpty())
                sendNextCommand();
        } else {
            sendNextCommand();
        }
        updateWatchdog();
        return true;
    }
    updateWatchdog();
    return true;
}

void QFtpPI::dtpConnectState(int s)
{
    switch (s) {
    case QFtpDTP::DataConnected:
        // The transfer line that sendNextCommand held back can go out now.
        m_awaitingDataConnection = false;
        sendNextCommand();
        break;
    case QFtpDTP::DataClosed:
        if (m_awaitingDataClose) {
            // Second pass over the completion reply that was put off. The waiting flag stays set
            // during it, so that neither readyRead nor connectionClosed cuts in.
            if (!handleReply()) {
                updateWatchdog();
                return;
            }
            m_replyText.clear();
        }
        m_awaitingDataClose = false;
        // The server closed the control connection during the wait; its end is reported now that
        // the transfer has its result.
        if (m_closePending) {
            m_controlSocket.close();
            reportClosed();
            return;
        }
        // Replies that came in during the wait are still in the socket's buffer, and no new signal
        // would announce them.
        readyRead();
        break;
    case QFtpDTP::DataHostNotFound:
    case QFtpDTP::DataRefused:
        m_awaitingDataConnection = false;
        emit errors(QFtp::ConnectionRefused, QFtp::tr("Connection refused for data connection"));
        if (!m_commandLines.isEmpty())
            sendNextCommand();
        break;
    default:
        break;
    }
    updateWatchdog();
}

// Drops the unsent lines and asks the server to stop. A second call before the abort has been
// answered sends no further ABOR.
void QFtpPI::abortTransfer()
{
    m_commandLines.clear();
    if (m_abortState != NoAbort)
        return;
    if (m_controlSocket.state() != QAbstractSocket::ConnectedState)
        return;
    // Set before the data connection is closed, so that late data and the next replies are already
    // treated as part of the abort.
    m_abortState = AbortSent;
    m_controlSocket.write("ABOR\r\n");
    // The data connection is closed for every transfer, not only uploads: a server that takes ABOR only
    // once its transfer has ended then learns at once that the rest is not wanted. Whatever it answers,
    // the client reports the command as aborted.
    m_awaitingDataConnection = false;
    dataTransfer.abortDataConnection();
    noteActivity();
}

// Forgets the running command while the control connection stays open. The error text is cleared
// too, or it would be reported against the next command.
void QFtpPI::resetCommands()
{
    m_commandLines.clear();
    dataTransfer.abortDataConnection();
    dataTransfer.clearErrorText();
    m_awaitingDataConnection = false;
    m_currentLine.clear();
    m_replyState = Idle;
    updateWatchdog();
}
