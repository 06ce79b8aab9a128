/*
 * Runs FTP operations one after another from a queue. Each public operation builds a command,
 * appends it and returns its id at once; only the head of the queue is in progress. Starting the
 * head hands its lines to the interpreter, whose finished, error and connection signals lead to
 * finishHead or failHead. These emit commandFinished, remove the head, and then start the next
 * command or emit done when the queue is empty. A failure first drops everything still waiting.
 * Slots may call back into the client during these signals, so the head is checked again after
 * several of them.
 */
#include "qtcommon/ftp/QFtp.h"

#include "qtcommon/ftp/QFtpPI.h"
#include "qtcommon/logging/KvlLogCategories.h"

#include <QAtomicInt>
#include <QDebug>
#include <QIODevice>
#include <QTimer>

namespace {

// Shared by all clients, so command ids differ between clients too. The first id is 1; currentId
// uses 0 for an empty queue.
QAtomicInt g_commandCounter(0);

// FTP ends a command at a line break, so one inside an argument would make the server read the
// rest as another command.
bool hasLineBreak(const QString &s)
{
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
}

} // namespace

// One entry of the queue. The lines are FTP text ready to send, except for ConnectToHost and
// SetProxy, where they hold the host and the port as plain strings.
struct QFtpQueuedCommand
{
    QFtpQueuedCommand(QFtp::Command cmd, const QStringList &lines)
        : command(cmd)
        , lines(lines)
    {}
    ~QFtpQueuedCommand()
    {
        // Only the byte array made by put is deleted; a device belongs to the caller.
        if (ownsData)
            delete data.ba;
    }

    int id = g_commandCounter.fetchAndAddOrdered(1) + 1;
    QFtp::Command command;
    QStringList lines;
    // ownsData tells which member is valid: true means ba, false means device, which may be null.
    // Reading the other one would misinterpret the pointer.
    union {
        QIODevice *device;
        QByteArray *ba;
    } data{nullptr};
    bool ownsData = false;
    // Keeps a command from being started twice, and tells a connection loss during the command
    // from one before it.
    bool started = false;
    // Set by abort(): the command ends as failed whatever the server answers (a server may answer ABOR
    // only after the whole transfer, with a success reply for data the caller has thrown away).
    bool aborted = false;
    // Set when an argument would break the command line: the command fails when it starts.
    QString refusal;
};

class QFtpPrivate
{
public:
    explicit QFtpPrivate(QFtp *q)
        : client(q)
    {}
    // Commands still queued are freed without any signal.
    ~QFtpPrivate() { qDeleteAll(queue); }

    int enqueue(QFtpQueuedCommand *cmd, std::initializer_list<QString> args = {});
    // Evaluated when a transfer is queued, not when it runs.
    QString modeLine() const
    {
        return transferMode == QFtp::Passive ? QStringLiteral("PASV\r\n") : QStringLiteral("PORT\r\n");
    }
    static QString typeLine(QFtp::TransferType type)
    {
        return type == QFtp::Binary ? QStringLiteral("TYPE I\r\n") : QStringLiteral("TYPE A\r\n");
    }

    QFtpPI interpreter;
    QList<QFtpQueuedCommand *> queue;
    // True while QUIT has been answered but the connection is not yet reported as closed; the
    // Close command stays at the head meanwhile.
    bool closeAwaitsState = false;
    QFtp::State state = QFtp::Unconnected;
    QFtp::TransferMode transferMode = QFtp::Passive;
    QFtp::Error error = QFtp::NoError;
    QString errorString;
    // Target host and port, kept only when a proxy is in use, because the login must then name
    // them.
    QString host;
    quint16 port = 0;
    QString proxyHost;
    quint16 proxyPort = 0;
    QFtp *client;
    QTimer closeTimer;
};

int QFtpPrivate::enqueue(QFtpQueuedCommand *cmd, std::initializer_list<QString> args)
{
    // A refused command is queued all the same. The caller gets an id as usual and learns of the
    // refusal through commandFinished, in the order of the queue.
    for (const QString &a : args) {
        if (hasLineBreak(a)) {
            cmd->refusal = QFtp::tr("The argument contains a line break; the command was not sent");
            KVL_WARNING("ftp") << "FTP command \"" << cmd->command
                               << "\" refused: its argument contains a line break";
            break;
        }
    }
    queue.append(cmd);
    // Size 1 means that nothing was in progress. The start waits for the event loop, so the caller
    // has the id, and can queue more, before any signal. With five calls in a row only the first
    // posts a start; the others are started as their predecessors end.
    if (queue.size() == 1)
        QTimer::singleShot(0, client, &QFtp::_q_startNextCommand);
    return cmd->id;
}

QFtp::QFtp(QObject *parent)
    : QObject(parent)
    , d(new QFtpPrivate(this))
{
    d->errorString = tr("Unknown error");
    QFtpPI *pi = &d->interpreter;
    connect(pi, &QFtpPI::connectState, this, &QFtp::_q_piConnectState);
    connect(pi, &QFtpPI::finished, this, &QFtp::_q_piFinished);
    connect(pi, &QFtpPI::errors, this, &QFtp::_q_piError);
    connect(pi, &QFtpPI::rawFtpReply, this, &QFtp::_q_piFtpReply);
    QFtpDTP *dtp = &pi->dataTransfer;
    connect(dtp, &QFtpDTP::readyRead, this, &QFtp::readyRead);
    connect(dtp, &QFtpDTP::dataTransferProgress, this, &QFtp::dataTransferProgress);
    connect(dtp, &QFtpDTP::listInfo, this, &QFtp::listInfo);
    connect(dtp, &QFtpDTP::listInfoS, this, &QFtp::listInfoS);
    d->closeTimer.setSingleShot(true);
    connect(&d->closeTimer, &QTimer::timeout, this, [this] {
        // The server answered QUIT but keeps the connection open: drop it ourselves.
        if (d->closeAwaitsState)
            d->interpreter.dropConnection();
    });
}

QFtp::~QFtp()
{
    // Aborts while the private data and the connections are still whole. The disconnects that
    // follow stop the interpreter from calling back while it is destroyed.
    abort();
    QObject::disconnect(&d->interpreter, nullptr, this, nullptr);
    QObject::disconnect(&d->interpreter.dataTransfer, nullptr, this, nullptr);
    delete d;
}

int QFtp::setProxy(const QString &host, quint16 port)
{
    // Takes effect in queue order, so it must be queued before the connectToHost it is meant for.
    return d->enqueue(new QFtpQueuedCommand(SetProxy, {host, QString::number(port)}));
}

int QFtp::connectToHost(const QString &host, quint16 port)
{
    const int id = d->enqueue(new QFtpQueuedCommand(ConnectToHost, {host, QString::number(port)}), {host});
    d->interpreter.extendedTransfer = true;
    return id;
}

int QFtp::login(const QString &user, const QString &password)
{
    // Only a null string selects the anonymous default; an empty but non-null one is sent as it
    // is.
    const QString u = user.isNull() ? QStringLiteral("anonymous") : user;
    const QString p = password.isNull() ? QStringLiteral("anonymous@") : password;
    return d->enqueue(new QFtpQueuedCommand(Login, {QStringLiteral("USER ") + u + QLatin1String("\r\n"),
                                                    QStringLiteral("PASS ") + p + QLatin1String("\r\n")}),
                      {u, p});
}

int QFtp::close()
{
    return d->enqueue(new QFtpQueuedCommand(Close, {QStringLiteral("QUIT\r\n")}));
}

int QFtp::setTransferMode(TransferMode mode)
{
    // The mode changes at the call itself; the queued command only reports completion. A get
    // queued earlier keeps the PASV or PORT line it was built with.
    const int id = d->enqueue(new QFtpQueuedCommand(SetTransferMode, {}));
    d->transferMode = mode;
    d->interpreter.extendedTransfer = true;
    return id;
}

int QFtp::list(const QString &dir)
{
    // An empty directory sends a bare LIST, which lists the server's current directory.
    QStringList lines{QStringLiteral("TYPE A\r\n"), d->modeLine()};
    lines << (dir.isEmpty() ? QStringLiteral("LIST\r\n")
                            : QStringLiteral("LIST ") + dir + QLatin1String("\r\n"));
    return d->enqueue(new QFtpQueuedCommand(List, lines), {dir});
}

int QFtp::cd(const QString &dir)
{
    return d->enqueue(new QFtpQueuedCommand(Cd, {QStringLiteral("CWD ") + dir + QLatin1String("\r\n")}),
                      {dir});
}

int QFtp::get(const QString &file, QIODevice *dev, TransferType type)
{
    // SIZE comes after TYPE because the size can depend on the transfer type, and before RETR so
    // that the total is known when data arrives. A device is stored as a bare pointer and must
    // outlive the command.
    auto *c = new QFtpQueuedCommand(
        Get, {QFtpPrivate::typeLine(type), QStringLiteral("SIZE ") + file + QLatin1String("\r\n"),
              d->modeLine(), QStringLiteral("RETR ") + file + QLatin1String("\r\n")});
    c->data.device = dev;
    return d->enqueue(c, {file});
}

int QFtp::put(const QByteArray &data, const QString &file, TransferType type)
{
    auto *c = new QFtpQueuedCommand(
        Put, {QFtpPrivate::typeLine(type), d->modeLine(),
              QStringLiteral("ALLO ") + QString::number(data.size()) + QLatin1String("\r\n"),
              QStringLiteral("STOR ") + file + QLatin1String("\r\n")});
    // The command keeps its own array, so the caller's may change or vanish before the upload
    // runs.
    c->data.ba = new QByteArray(data);
    c->ownsData = true;
    return d->enqueue(c, {file});
}

int QFtp::put(QIODevice *dev, const QString &file, TransferType type)
{
    QStringList lines{QFtpPrivate::typeLine(type), d->modeLine()};
    // ALLO needs a size, which a sequential device cannot give, so the line is left out for it.
    if (dev && !dev->isSequential())
        lines << QStringLiteral("ALLO ") + QString::number(dev->size()) + QLatin1String("\r\n");
    lines << QStringLiteral("STOR ") + file + QLatin1String("\r\n");
    auto *c = new QFtpQueuedCommand(Put, lines);
    c->data.device = dev;
    return d->enqueue(c, {file});
}

int QFtp::remove(const QString &file)
{
    return d->enqueue(new QFtpQueuedCommand(Remove, {QStringLiteral("DELE ") + file + QLatin1String("\r\n")}),
                      {file});
}

int QFtp::mkdir(const QString &dir)
{
    return d->enqueue(new QFtpQueuedCommand(Mkdir, {QStringLiteral("MKD ") + dir + QLatin1String("\r\n")}),
                      {dir});
}

int QFtp::rmdir(const QString &dir)
{
    return d->enqueue(new QFtpQueuedCommand(Rmdir, {QStringLiteral("RMD ") + dir + QLatin1String("\r\n")}),
                      {dir});
}

int QFtp::rename(const QString &oldname, const QString &newname)
{
    // Both lines form one command, since RNTO is valid only straight after RNFR, and nothing else
    // can be queued between them.
    return d->enqueue(
        new QFtpQueuedCommand(Rename, {QStringLiteral("RNFR ") + oldname + QLatin1String("\r\n"),
                                       QStringLiteral("RNTO ") + newname + QLatin1String("\r\n")}),
        {oldname, newname});
}

int QFtp::rawCommand(const QString &command)
{
    // Trimming removes a line end the caller may have added: "NOOP\r\n" is accepted, while
    // "NOOP\r\nQUIT" still has an inner break and is refused.
    const QString trimmed = command.trimmed();
    return d->enqueue(new QFtpQueuedCommand(RawCommand, {trimmed + QLatin1String("\r\n")}), {trimmed});
}

void QFtp::setTimeRange(QDateTime from, QDateTime to, bool ignoreRange)
{
    // Applied at once, not queued, so it can affect a listing that is already waiting.
    d->interpreter.dataTransfer.setTimeRange(from, to, ignoreRange);
}

qint64 QFtp::bytesAvailable() const
{
    return d->interpreter.dataTransfer.availableBytes();
}

qint64 QFtp::read(char *data, qint64 maxlen)
{
    return d->interpreter.dataTransfer.readBytes(data, maxlen);
}

QByteArray QFtp::readAll()
{
    return d->interpreter.dataTransfer.readAllBytes();
}

int QFtp::currentId() const
{
    // The head stays queued while its commandFinished is emitted, so a slot still sees the id of
    // the finishing command.
    return d->queue.isEmpty() ? 0 : d->queue.first()->id;
}

QIODevice *QFtp::currentDevice() const
{
    if (d->queue.isEmpty())
        return nullptr;
    const QFtpQueuedCommand *c = d->queue.first();
    // For an upload from a byte array the union holds no device, hence null.
    return c->ownsData ? nullptr : c->data.device;
}

QFtp::Command QFtp::currentCommand() const
{
    return d->queue.isEmpty() ? None : d->queue.first()->command;
}

bool QFtp::hasPendingCommands() const
{
    return d->queue.size() > 1;
}

void QFtp::clearPendingCommands()
{
    // The head is kept because it may be in progress. Dropped commands get no commandFinished;
    // whoever waits for one of them must also watch done.
    while (d->queue.size() > 1)
        delete d->queue.takeLast();
}

QFtp::State QFtp::state() const
{
    return d->state;
}

QFtp::Error QFtp::error() const
{
    return d->error;
}

QString QFtp::errorString() const
{
    return d->errorString;
}

void QFtp::setInactivityTimeout(int ms)
{
    d->interpreter.setInactivityTimeout(ms);
}

void QFtp::abort()
{
    if (d->queue.isEmpty())
        return;
    clearPendingCommands();
    QFtpQueuedCommand *c = d->queue.first();
    // The head is not removed here; finishHead later turns a flagged command into a failure. Close
    // is exempt, so it can still end as a success.
    if (c->started && c->command != Close)
        c->aborted = true;
    d->interpreter.abortTransfer();
}

void QFtp::_q_startNextCommand()
{
    if (d->queue.isEmpty())
        return;
    QFtpQueuedCommand *c = d->queue.first();
    // The posted start and a direct call from finishHead or failHead can both arrive for the same
    // head; the second does nothing.
    if (c->started)
        return;
    c->started = true;
    d->error = NoError;
    d->errorString = tr("Unknown error");
    // Unread bytes of the last download are dropped so that they cannot mix with the next one. A
    // caller must therefore read them no later than in its commandFinished slot.
    if (bytesAvailable() > 0)
        readAll();
    emit commandStarted(c->id);
    // A slot may have removed and deleted the command; the pointer is only compared here, not
    // followed.
    if (d->queue.isEmpty() || d->queue.first() != c)
        return;

    if (!c->refusal.isEmpty()) {
        // Nothing of this command reached the interpreter, so it needs no reset.
        failHead(UnknownError, c->refusal, false);
        return;
    }

    // Through a proxy the user name carries the real target: "USER bob" for host "device" and port
    // 2121 becomes "USER bob@device:2121". Port 21 is left out.
    if (c->command == Login && !d->proxyHost.isEmpty() && !c->lines.isEmpty()) {
        QString loginString = c->lines.first().trimmed() + QLatin1Char('@') + d->host;
        if (d->port && d->port != 21)
            loginString += QLatin1Char(':') + QString::number(d->port);
        c->lines.first() = loginString + QLatin1String("\r\n");
    }

    QFtpDTP &dtp = d->interpreter.dataTransfer;
    switch (c->command) {
    case SetTransferMode:
        // Needs no server, so it finishes within this call. That deletes the command and may start
        // the next one, so the function must return and not use c again.
        _q_piFinished(tr("Transfer mode set"));
        return;
    case SetProxy:
        d->proxyHost = c->lines.value(0);
        d->proxyPort = quint16(c->lines.value(1).toUInt());
        c->lines.clear();
        _q_piFinished(tr("Proxy set to %1:%2").arg(d->proxyHost).arg(d->proxyPort));
        return;
    case ConnectToHost:
        if (d->proxyHost.isEmpty()) {
            d->interpreter.openControlConnection(c->lines.value(0), quint16(c->lines.value(1).toUInt()));
        } else {
            d->host = c->lines.value(0);
            d->port = quint16(c->lines.value(1).toUInt());
            d->interpreter.openControlConnection(d->proxyHost, d->proxyPort);
        }
        // The lines are no FTP text here and must not reach queueCommands.
        return;
    case Close:
        // Set before QUIT is sent, so listeners see the closing state first; they may also change
        // the queue, hence the check below.
        d->state = Closing;
        emit stateChanged(Closing);
        if (d->queue.isEmpty() || d->queue.first() != c)
            return;
        break;
    case Get:
        if (c->data.device)
            dtp.setTargetDevice(c->data.device);
        break;
    case Put:
        if (c->ownsData) {
            dtp.setSourceData(c->data.ba);
            dtp.setExpectedSize(c->data.ba->size());
        } else if (QIODevice *dev = c->data.device) {
            if (dev->isOpen() || dev->open(QIODevice::ReadOnly)) {
                dtp.setTargetDevice(dev);
                if (dev->isSequential()) {
                    // The length is unknown, so 0 is expected, and the device's own signals drive
                    // the upload as data comes in.
                    dtp.setExpectedSize(0);
                    connect(dev, &QIODevice::readyRead, &dtp, &QFtpDTP::dataReadyRead);
                    connect(dev, &QIODevice::readChannelFinished, &dtp, &QFtpDTP::dataReadyRead);
                } else {
                    dtp.setExpectedSize(dev->size());
                }
            }
        }
        break;
    default:
        break;
    }
    d->interpreter.queueCommands(c->lines);
}

// Undoes the connections made for a sequential upload, so that data arriving on the device later
// cannot disturb another transfer. It reads the command and must run before the delete.
static void releaseDevice(QFtpQueuedCommand *c, QFtpDTP *dtp)
{
    if (c->command == QFtp::Put && !c->ownsData && c->data.device)
        QObject::disconnect(c->data.device, nullptr, dtp, nullptr);
}

void QFtp::finishHead()
{
    if (d->queue.isEmpty())
        return;
    QFtpQueuedCommand *c = d->queue.first();
    if (c->aborted) {
        failHead(UnknownError, tr("Aborted"), true);
        return;
    }
    // The answer to QUIT is not yet the end. The command waits for the state change, which calls
    // this method again, and the timer drops the connection if none comes. With a timeout of 0 or
    // less no timer runs.
    if (c->command == Close && d->state != Unconnected) {
        d->closeAwaitsState = true;
        const int wait = d->interpreter.inactivityTimeout();
        if (wait > 0)
            d->closeTimer.start(wait);
        return;
    }
    emit commandFinished(c->id, false);
    // The result guards the delete: if a slot caused the command to be removed already, it is not
    // freed a second time.
    if (d->queue.removeOne(c)) {
        releaseDevice(c, &d->interpreter.dataTransfer);
        delete c;
    }
    // A command queued by a slot of commandFinished is picked up here, and done then waits until
    // it has ended too.
    if (!d->queue.isEmpty())
        _q_startNextCommand();
    else
        emit done(false);
}

void QFtp::_q_piFinished(const QString &)
{
    finishHead();
}

void QFtp::failHead(int kind, const QString &text, bool resetInterpreter)
{
    if (d->queue.isEmpty()) {
        KVL_WARNING("ftp") << "QFtpPrivate::_q_piError was called without pending command!";
        return;
    }
    QFtpQueuedCommand *c = d->queue.first();
    d->error = Error(kind);
    switch (c->command) {
    case ConnectToHost:
        d->errorString = tr("Connecting to host failed:\n%1").arg(text);
        break;
    case Login:
        d->errorString = tr("Login failed:\n%1").arg(text);
        break;
    case List:
        d->errorString = tr("Listing directory failed:\n%1").arg(text);
        break;
    case Cd:
        d->errorString = tr("Changing directory failed:\n%1").arg(text);
        break;
    case Get:
        d->errorString = tr("Downloading file failed:\n%1").arg(text);
        break;
    case Put:
        d->errorString = tr("Uploading file failed:\n%1").arg(text);
        break;
    case Remove:
        d->errorString = tr("Removing file failed:\n%1").arg(text);
        break;
    case Mkdir:
        d->errorString = tr("Creating directory failed:\n%1").arg(text);
        break;
    case Rmdir:
        d->errorString = tr("Removing directory failed:\n%1").arg(text);
        break;
    default:
        d->errorString = text;
        break;
    }
    if (resetInterpreter)
        d->interpreter.resetCommands();
    // Done before commandFinished is emitted, so commands queued by a slot in answer to the
    // failure survive and are started below in place of done.
    clearPendingCommands();
    // Ends a pending wait for the close, so that the timer cannot drop a connection opened later.
    d->closeAwaitsState = false;
    d->closeTimer.stop();
    emit commandFinished(c->id, true);
    if (d->queue.removeOne(c)) {
        releaseDevice(c, &d->interpreter.dataTransfer);
        delete c;
    }
    if (!d->queue.isEmpty())
        _q_startNextCommand();
    else
        emit done(true);
}

void QFtp::_q_piError(int kind, const QString &text)
{
    if (d->queue.isEmpty()) {
        KVL_WARNING("ftp") << "QFtpPrivate::_q_piError was called without pending command!";
        return;
    }
    const QFtpQueuedCommand *c = d->queue.first();
    // One command sends several lines, so the current line tells which of them the server
    // rejected.
    const QString &line = d->interpreter.currentLine();
    if (c->command == Get && line.startsWith(QLatin1String("SIZE "))) {
        // A server without SIZE still serves the file; only the expected total is unknown.
        d->interpreter.dataTransfer.setExpectedSize(0);
        return;
    }
    // ALLO only announces the size; the upload goes on when a server rejects it.
    if (c->command == Put && line.startsWith(QLatin1String("ALLO ")))
        return;
    failHead(kind, text, true);
}

void QFtp::_q_piConnectState(int s)
{
    d->state = State(s);
    emit stateChanged(s);
    // Each state change clears the wait; finishHead sets it again if the connection is still not
    // Unconnected.
    if (d->closeAwaitsState) {
        d->closeAwaitsState = false;
        d->closeTimer.stop();
        finishHead();
        return;
    }
    if (s != Unconnected || d->queue.isEmpty())
        return;
    // A head that has not started is left alone: it has not used the lost connection.
    QFtpQueuedCommand *c = d->queue.first();
    if (!c->started)
        return;
    // The server went away in the middle of a command: end it rather than leave it at the head for ever.
    if (c->command == Close)
        finishHead();
    else if (c->command != SetTransferMode && c->command != SetProxy)
        failHead(NotConnected, tr("Connection closed by the server"), true);
}

void QFtp::_q_piFtpReply(int code, const QString &text)
{
    // Replies to the other commands are not passed on; they show only in the outcome of the
    // command.
    if (currentCommand() == RawCommand) {
        d->interpreter.rawCommandActive = true;
        emit rawCommandReply(code, text);
    }
}
