/*
 * Carries the data side of one FTP transfer at a time, over a socket opened to the server or
 * accepted from it. The source or target is set first, then the connection is made, and the
 * socket's signals drive the rest: incoming bytes go to a device, to the listing parser or stay
 * for the reader, and outgoing blocks follow as bytesWritten comes in. The way of incoming data
 * depends on the interpreter's current line, so that line must still be set while data arrives.
 * The end of the connection goes back through connectState, and the interpreter waits for it
 * before it acts on a completion reply.
 */
#include "qtcommon/ftp/QFtpDTP.h"

#include "qtcommon/ftp/QFtpPI.h"
#include "qtcommon/logging/KvlLogCategories.h"

#include <QDebug>
#include <QIODevice>
#include <QLocale>
#include <QNetworkProxy>
#include <QRegularExpression>

namespace {

// Captures type, permissions, owner, group, size, date and name, in this order; parseListLine uses
// the numbers 1 to 7. The date is taken as three words with their spacing kept, for example "Mar
// 5 10:20".
const QRegularExpression &unixListLine()
{
    static const QRegularExpression re(
        QStringLiteral("^([\\-dl])([a-zA-Z\\-]{9,9})\\s+\\d+\\s+(\\S*)\\s+(\\S*)\\s+(\\d+)\\s+(\\S+\\s+\\S+"
                       "\\s+\\S+)\\s+(\\S.*)"));
    return re;
}

// Captures date with time, "<DIR>" or the size, and the name, as in "03-05-24  10:20AM  <DIR>
// calls". The two spaces inside the date are part of the format that parseListLine reads it with.
const QRegularExpression &dosListLine()
{
    static const QRegularExpression re(QStringLiteral(
        "^(\\d\\d-\\d\\d-\\d\\d\\d?\\d?\\ \\ \\d\\d:\\d\\d[AP]M)\\s+(<DIR>|\\d+)\\s+(\\S.*)$"));
    return re;
}

// Unix listings show the year only for older entries; newer ones give the time of day instead, and the
// year is the one that puts the entry no later than a day from now.
QDateTime parseUnixDate(const QString &captured, const QDateTime &now)
{
    QString text = captured;
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    const QLocale c = QLocale::c();
    // The spacing of the listing is kept in the text, so one-digit and two-digit days need formats
    // of their own. The loop knows the forms without a year by their positions 1 and 3; a change
    // of order must change that test too.
    static const char *const formats[]
        = {"MMM dd  yyyy", "MMM dd hh:mm", "MMM  d  yyyy", "MMM  d hh:mm", "MMM  d yyyy", "MMM dd yyyy"};
    for (int i = 0; i < 6; ++i) {
        const QString format = QLatin1String(formats[i]);
        const bool yearless = (i == 1 || i == 3);
        if (!yearless) {
            QDateTime dt = c.toDateTime(text, format);
            if (dt.isValid())
                return dt;
            continue;
        }
        // Read with the candidate year written in, so that February 29 of a leap year is a valid date.
        const QString withYear = format + QLatin1String(" yyyy");
        QDateTime dt = c.toDateTime(text + QLatin1Char(' ') + QString::number(now.date().year()), withYear);
        if (!dt.isValid())
            continue;
        // On 2 January 2024 "Dec 31 10:00" first reads as 31 December 2024, far more than 86400
        // seconds ahead, and so becomes 31 December 2023. The day of tolerance leaves room for a
        // server clock or time zone ahead of ours.
        if (now.secsTo(dt) > 86400) {
            const QDateTime earlier
                = c.toDateTime(text + QLatin1Char(' ') + QString::number(now.date().year() - 1), withYear);
            if (!earlier.isValid())
                continue;
            dt = earlier;
        }
        return dt;
    }
    return {};
}

} // namespace

QFtpDTP::QFtpDTP(QFtpPI *interpreter, QObject *parent)
    : QObject(parent)
    , listener(this)
    , interpreter(interpreter)
{
    listener.setObjectName(QStringLiteral("QFtpDTP active state server"));
    listener.setProxy(QNetworkProxy::NoProxy);
    connect(&listener, &QTcpServer::newConnection, this, &QFtpDTP::setupSocket);
}

// The signals are cut before the socket is deleted, since its closing would otherwise call slots
// of an object that is being destroyed.
QFtpDTP::~QFtpDTP()
{
    if (socket) {
        socket->disconnect(this);
        delete socket.data();
    }
}

void QFtpDTP::setTimeRange(const QDateTime &from, const QDateTime &to, bool ignore)
{
    m_rangeFrom = from;
    m_rangeTo = to;
    m_ignoreRange = ignore;
}

// The pointer is cleared and the signals are cut before abort(), so the end of the old socket is
// not reported as the end of the transfer that takes its place.
void QFtpDTP::dropSocket()
{
    if (!socket)
        return;
    QTcpSocket *old = socket.data();
    socket = nullptr;
    old->disconnect(this);
    old->abort();
    // The old socket may be on the call stack of one of its own signals.
    old->deleteLater();
}

// Takes ownership of the socket and drops the one before it. Setting the parent matters for an
// accepted socket, which until then belongs to the listener.
void QFtpDTP::adoptSocket(QTcpSocket *s, const char *name)
{
    dropSocket();
    socket = s;
    s->setParent(this);
    s->setObjectName(QLatin1String(name));
    connect(s, &QTcpSocket::connected, this, &QFtpDTP::socketConnected);
    connect(s, &QTcpSocket::readyRead, this, &QFtpDTP::socketReadyRead);
    connect(s, &QTcpSocket::errorOccurred, this, &QFtpDTP::socketError);
    connect(s, &QTcpSocket::disconnected, this, &QFtpDTP::socketConnectionClosed);
    connect(s, &QTcpSocket::bytesWritten, this, &QFtpDTP::socketBytesWritten);
}

void QFtpDTP::connectToPassivePort(const QString &host, quint16 port)
{
    // Bytes of an earlier download that nobody read must not turn up at the head of this one.
    leftover.clear();
    adoptSocket(new QTcpSocket(this), "QFtpDTP Passive state socket");
    // The data connection goes straight to the server, as the control connection does.
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

// A listener still open because no connection was accepted is used again; setupSocket closes it
// after the first accepted one.
int QFtpDTP::openListener(const QHostAddress &address)
{
    if (listener.isListening())
        return listener.serverPort();
    if (!listener.listen(address, 0))
        return -1;
    return listener.serverPort();
}

// The wait of 0 ms does not block. It takes in a connection that the system has already queued, so
// setupSocket runs now and not at the next turn of the event loop.
void QFtpDTP::acceptWaitingConnection()
{
    if (listener.isListening())
        listener.waitForNewConnection(0);
}

void QFtpDTP::setupSocket()
{
    const QHostAddress expected = interpreter->controlPeerAddress();
    while (QTcpSocket *s = listener.nextPendingConnection()) {
        // Only the server we talk to may deliver or take the data; anyone else is turned away.
        if (!s->peerAddress().isEqual(expected, QHostAddress::TolerantConversion)) {
            KVL_WARNING("ftp") << "FTP data connection from \"" << s->peerAddress().toString()
                               << "\" refused: not \"" << expected.toString() << '"';
            s->abort();
            s->deleteLater();
            continue;
        }
        adoptSocket(s, "QFtpDTP Active state socket");
        // One transfer has one data socket, so listening ends with the first accepted connection.
        // The socket arrives already connected and emits no connected signal, which is why the
        // counters are reset here as socketConnected does for passive mode.
        listener.close();
        bytesDone = 0;
        sentAnything = false;
        interpreter->noteActivity();
        // The server's preliminary reply came before its connection, and writeNextBlock left the
        // start of the upload to this point.
        if (pendingWrite) {
            pendingWrite = false;
            writeNextBlock();
        }
        return;
    }
}

// The pointer is kept, not the bytes: the array must live until writeNextBlock has handed it to
// the socket. Both kinds of target share one union, and targetIsData tells which member is in use.
void QFtpDTP::setSourceData(QByteArray *data)
{
    target.data = data;
    targetIsData = true;
}

void QFtpDTP::setTargetDevice(QIODevice *dev)
{
    target.dev = dev;
    targetIsData = false;
}

void QFtpDTP::clearTarget()
{
    target.dev = nullptr;
    targetIsData = false;
}

void QFtpDTP::setExpectedSize(qint64 total)
{
    bytesTotal = total;
    bytesDone = 0;
    emit dataTransferProgress(0, total);
}

// While connected, unread bytes wait in the socket; after the close they are in leftover, where
// socketConnectionClosed put them. The two read methods follow the same rule.
qint64 QFtpDTP::availableBytes() const
{
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        return socket->bytesAvailable();
    return leftover.size();
}

qint64 QFtpDTP::readBytes(char *data, qint64 maxlen)
{
    qint64 n = 0;
    if (socket && socket->state() == QAbstractSocket::ConnectedState) {
        n = socket->read(data, maxlen);
        if (n < 0)
            n = 0;
    } else {
        // With 100 bytes left over and maxlen 64, this call returns 64 and the next one the
        // remaining 36.
        n = qMin<qint64>(maxlen, leftover.size());
        memcpy(data, leftover.constData(), size_t(n));
        leftover.remove(0, n);
    }
    bytesDone += n;
    return n;
}

QByteArray QFtpDTP::readAllBytes()
{
    if (socket && socket->state() == QAbstractSocket::ConnectedState) {
        QByteArray ba = socket->readAll();
        bytesDone += ba.size();
        return ba;
    }
    QByteArray ba;
    ba.swap(leftover);
    return ba;
}

// No socket counts as unconnected, so a completion reply without a data connection is handled at
// once.
QAbstractSocket::SocketState QFtpDTP::socketState() const
{
    return socket ? socket->state() : QAbstractSocket::UnconnectedState;
}

// The flags and the target are cleared first because abort() can report the close before it
// returns. Unlike in dropSocket the signals stay connected, so the interpreter still hears
// DataClosed.
void QFtpDTP::abortDataConnection()
{
    resumeWriting = false;
    pendingWrite = false;
    clearTarget();
    if (socket)
        socket->abort();
}

void QFtpDTP::socketConnected()
{
    bytesDone = 0;
    sentAnything = false;
    interpreter->noteActivity();
    emit connectState(DataConnected);
}

// Other errors are not passed on here. The server closing the connection, for one, also arrives as
// an error, yet it is the normal end of a download and is reported by socketConnectionClosed.
void QFtpDTP::socketError(QAbstractSocket::SocketError e)
{
    if (e == QAbstractSocket::HostNotFoundError)
        emit connectState(DataHostNotFound);
    else if (e == QAbstractSocket::ConnectionRefusedError)
        emit connectState(DataRefused);
}

void QFtpDTP::socketConnectionClosed()
{
    if (!targetIsData)
        target.dev = nullptr;
    // What the socket still holds is saved, so a reader without a target device can fetch the tail
    // of the file after the close.
    if (socket && socket->isOpen())
        leftover = socket->readAll();
    else
        leftover.clear();
    emit connectState(DataClosed);
}

void QFtpDTP::socketReadyRead()
{
    if (!socket)
        return;
    interpreter->noteActivity();
    // With no command running, nobody asked for this data.
    if (interpreter->currentLine().isEmpty()) {
        socket->close();
        emit connectState(DataClosed);
        return;
    }
    // Data that was under way when ABOR was sent is drained and dropped; it must not reach the
    // device or the reader.
    if (interpreter->abortState() == QFtpPI::AbortSent) {
        socket->readAll();
        return;
    }
    if (interpreter->currentLine().startsWith(QLatin1String("LIST"))) {
        readListing();
        return;
    }
    if (!targetIsData && target.dev) {
        while (socket && socket->bytesAvailable() > 0) {
            const QByteArray ba = socket->readAll();
            if (ba.isEmpty())
                break;
            bytesDone += ba.size();
            target.dev->write(ba);
            emit dataTransferProgress(bytesDone, bytesTotal);
            // A slot called by the progress signal may have ended the transfer and cleared the
            // target, so the device is tested again before the next write.
            if (!target.dev)
                break;
        }
    } else {
        // Nothing is consumed here, so the waiting bytes are added for the report alone: 1000 read
        // and 500 waiting give 1500. The read methods add them to bytesDone later.
        emit dataTransferProgress(bytesDone + socket->bytesAvailable(), bytesTotal);
        emit readyRead();
    }
}

// Takes whole lines and leaves a partial one in the socket until its rest arrives, so one listing
// can come in several batches. All lines of a pass share the same present moment.
void QFtpDTP::readListing()
{
    QList<QUrlInfo> batch;
    const QDateTime now = QDateTime::currentDateTime();
    while (socket && socket->canReadLine()) {
        const QByteArray line = socket->readLine();
        QUrlInfo info;
        if (!parseListLine(line, QString(), &info, now)) {
            // A missing folder can be reported as a line of the listing itself. The text is kept
            // until the interpreter handles a positive reply and turns it into an error.
            if (line.endsWith("No such file or directory\r\n"))
                m_errorText = QString::fromLatin1(line);
            continue;
        }
        if (!passesNameTest(info) || !passesTimeTest(info))
            continue;
        batch.append(info);
    }
    if (!batch.isEmpty())
        emit listInfoS(batch);
}

bool QFtpDTP::passesNameTest(const QUrlInfo &info)
{
    const QString name = info.name();
    return name.endsWith(QLatin1String(".wav")) || name.endsWith(QLatin1String(".txt")) || info.isDir();
}

// Both ends belong to the range, and folders are tested like files.
bool QFtpDTP::passesTimeTest(const QUrlInfo &info) const
{
    if (m_ignoreRange)
        return true;
    const QDateTime created = info.created();
    return !(created < m_rangeFrom) && !(m_rangeTo < created);
}

// "cam1_20240305_102030.wav" gives 5 March 2024, 10:20:30 UTC. The part before the first
// underscore needs at least four characters and the date part at least eight; these tests also
// catch a missing underscore, whose index is -1.
QDateTime QFtpDTP::createdFromName(const QString &name)
{
    const qsizetype first = name.indexOf(QLatin1Char('_'));
    if (first < 4)
        return {};
    const QString rest = name.mid(first + 1);
    const qsizetype second = rest.indexOf(QLatin1Char('_'));
    if (second < 8)
        return {};
    const QDate date = QDate::fromString(rest.left(second), QStringLiteral("yyyyMMdd"));
    QString timeText = rest.mid(second + 1);
    const qsizetype dot = timeText.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        timeText.truncate(dot);
    const QTime time = QTime::fromString(timeText, QStringLiteral("hhmmss"));
    const QDateTime dt(date, time, Qt::UTC);
    // The time is checked separately because QDateTime replaces an invalid time by midnight when
    // the date is valid.
    return (date.isValid() && time.isValid()) ? dt : QDateTime();
}

// Tries the Unix form first, then the DOS form. On false, info is left untouched.
bool QFtpDTP::parseListLine(const QByteArray &line, const QString &userName, QUrlInfo *info,
                            const QDateTime &now)
{
    if (line.isEmpty())
        return false;
    const QString text = QString::fromLatin1(line).trimmed();

    QRegularExpressionMatch m = unixListLine().match(text);
    if (m.hasMatch()) {
        const QString type = m.captured(1);
        if (type == QLatin1String("d")) {
            info->setDir(true);
            info->setFile(false);
            info->setSymLink(false);
        } else if (type == QLatin1String("-")) {
            info->setDir(false);
            info->setFile(true);
            info->setSymLink(false);
        } else {
            // The listing does not tell what a link points to. It is marked as a folder as well,
            // so passesNameTest keeps it whatever its name.
            info->setDir(true);
            info->setFile(false);
            info->setSymLink(true);
        }
        QString name = m.captured(7);
        if (type == QLatin1String("l")) {
            // "latest.wav -> cam1.wav" is stored as "latest.wav".
            const qsizetype arrow = name.indexOf(QLatin1String(" ->"));
            if (arrow >= 0)
                name.truncate(arrow);
        }
        info->setName(name);
        info->setOwner(m.captured(3));
        info->setGroup(m.captured(4));
        info->setSize(m.captured(5).toLongLong());

        const QDateTime listed = parseUnixDate(m.captured(6), now);
        if (listed.isValid()) {
            info->setLastModified(listed);
            info->setCreated(listed);
        }
        // The time in the name wins over the listed one, which has no seconds and may lack the
        // time of day altogether. The modification date keeps the listed value.
        const QDateTime fromName = createdFromName(name);
        if (fromName.isValid())
            info->setCreated(fromName);

        // Each letter counts only at its own place: "rw-r--r--" gives 0400 + 0200 + 040 + 04 =
        // 0644. Other letters, such as "s", add nothing.
        static const int bits[9] = {0400, 0200, 0100, 040, 020, 010, 04, 02, 01};
        static const char letters[9] = {'r', 'w', 'x', 'r', 'w', 'x', 'r', 'w', 'x'};
        const QString perm = m.captured(2);
        int permissions = 0;
        for (int i = 0; i < 9; ++i) {
            if (perm.at(i) == QLatin1Char(letters[i]))
                permissions |= bits[i];
        }
        info->setPermissions(permissions);
        const bool ownerIsUser = info->owner() == userName;
        info->setReadable((permissions & 04) || ((permissions & 0400) && ownerIsUser));
        info->setWritable((permissions & 02) || ((permissions & 0200) && ownerIsUser));
        return true;
    }

    m = dosListLine().match(text);
    if (m.hasMatch()) {
        const QString name = m.captured(3);
        info->setName(name);
        info->setSymLink(name.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive));
        if (m.captured(2) == QLatin1String("<DIR>")) {
            info->setFile(false);
            info->setDir(true);
        } else {
            info->setFile(true);
            info->setDir(false);
            info->setSize(m.captured(2).toLongLong());
        }
        const QString ext = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
        const bool exe
            = ext == QLatin1String("exe") || ext == QLatin1String("bat") || ext == QLatin1String("com");
        // A DOS listing shows no permissions, so they are derived from the extension.
        info->setPermissions(exe ? 0777 : 0666);
        info->setReadable(true);
        info->setWritable(info->isFile());

        // A two-digit year is read in the 1900s: "24" gives 1924 and moves to 2024, while "71" to
        // "99" stay as they are.
        QDateTime dt = QLocale::c().toDateTime(m.captured(1), QStringLiteral("MM-dd-yy  hh:mmAP"));
        if (dt.isValid() && dt.date().year() < 1971)
            dt = dt.addYears(100);
        info->setLastModified(dt);
        return true;
    }
    return false;
}

// Sends one step of the upload and is called again until the source is used up. A file of 40000
// bytes leaves as 16384, 16384 and 7232 bytes.
void QFtpDTP::writeNextBlock()
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        // Active mode: the server may connect only after its preliminary reply; write then.
        if (!socket && target.dev)
            pendingWrite = true;
        return;
    }
    if (targetIsData) {
        if (target.data) {
            if (target.data->isEmpty())
                emit dataTransferProgress(0, bytesTotal);
            else
                socket->write(*target.data);
        }
        // disconnectFromHost closes after the buffered bytes have gone out, and the close tells
        // the server that the file is complete.
        socket->disconnectFromHost();
        clearTarget();
        return;
    }
    if (!target.dev)
        return;
    resumeWriting = false;
    QByteArray block(kUploadBlockBytes, Qt::Uninitialized);
    const qint64 n = target.dev->read(block.data(), kUploadBlockBytes);
    if (n > 0) {
        socket->write(block.constData(), n);
        sentAnything = true;
    }
    // A sequential device ends with -1, whereas a read of 0 means nothing is there yet and keeps
    // the upload open. Other devices are asked with atEnd, which saves a further empty pass.
    if (n == -1 || (!target.dev->isSequential() && target.dev->atEnd())) {
        // An empty file causes no bytesWritten, so its progress is reported here.
        if (!sentAnything && socket->bytesToWrite() == 0)
            emit dataTransferProgress(0, bytesTotal);
        socket->disconnectFromHost();
        target.dev = nullptr;
    }
    resumeWriting = target.dev != nullptr;
}

// When a sequential source had nothing to give, no bytesWritten may follow to continue the upload;
// this slot starts it again.
void QFtpDTP::dataReadyRead()
{
    writeNextBlock();
}

void QFtpDTP::socketBytesWritten(qint64 bytes)
{
    interpreter->noteActivity();
    bytesDone += bytes;
    emit dataTransferProgress(bytesDone, bytesTotal);
    if (resumeWriting)
        writeNextBlock();
}
