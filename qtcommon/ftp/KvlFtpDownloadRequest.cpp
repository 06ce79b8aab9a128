/*
 * Turns one download or removal on an FTP server into a queued sequence: connect, log in, change
 * directory, do the work, close. The client is made on demand and its signals come back into the
 * handlers here. m_currentCmdId joins the two halves: it holds the id of the work command alone
 * while its outcome is awaited, and goes back to 0 before that outcome is emitted, so later client
 * signals find nothing left to report.
 */
#include "qtcommon/ftp/KvlFtpDownloadRequest.h"

#include "qtcommon/logging/KvlLogCategories.h"

#include <QDebug>
#include <QDir>
#include <QRegularExpression>

// The old value is returned and 1 added, so the first id is 1.
QAtomicInt KvlFtpDownloadRequest::m_currentId(0);

KvlFtpDownloadRequest::KvlFtpDownloadRequest(const KvlNetHostInfo &hostInfo, const QString &remoteName,
                                             const QString &remoteDir, const QString &localDir,
                                             const QString &localName, const QString &remoteDate,
                                             qint64 fileSize)
    : QObject(nullptr)
    , m_requestId(m_currentId.fetchAndAddOrdered(1) + 1)
    , m_hostInfo(hostInfo)
    , m_remoteDir(remoteDir)
    , m_remoteName(remoteName)
    , m_localName(localName.isEmpty() ? remoteName : localName)
    , m_localDir(localDir)
    , m_remoteDate(remoteDate)
    , m_fileSize(fileSize)
{}

KvlFtpDownloadRequest::~KvlFtpDownloadRequest()
{
    // The client is destroyed only after this body has run, and its destructor aborts, which can
    // emit signals. Disconnecting first keeps them from reaching a half-destroyed request.
    if (m_ftp)
        m_ftp->disconnect(this);
}

KvlFtp *KvlFtpDownloadRequest::ftp()
{
    if (m_ftp)
        return m_ftp.get();
    m_ftp = std::make_unique<KvlFtp>(m_hostInfo);
    connect(m_ftp.get(), &QFtp::commandFinished, this, &KvlFtpDownloadRequest::handleCommandFinished);
    connect(m_ftp.get(), &QFtp::stateChanged, this, &KvlFtpDownloadRequest::handleStateChange);
    connect(m_ftp.get(), &QFtp::dataTransferProgress, this, &KvlFtpDownloadRequest::handleDownloadProgress);
    connect(m_ftp.get(), &QFtp::readyRead, this, &KvlFtpDownloadRequest::readyRead);
    // A failure before the transfer command (no connection, login refused, no such folder) drops that
    // command; the client's done then ends the request, so that it never holds a transfer slot for ever.
    connect(m_ftp.get(), &QFtp::done, this, &KvlFtpDownloadRequest::clientDone);
    return m_ftp.get();
}

// Draws from the same counter as the constructor, so a number taken here is not given to a later
// request.
int KvlFtpDownloadRequest::getNextId()
{
    return m_currentId.fetchAndAddOrdered(1) + 1;
}

QString KvlFtpDownloadRequest::localPath() const
{
    return QDir(m_localDir).filePath(m_localName);
}

int KvlFtpDownloadRequest::percentDownloaded() const
{
    // An unknown size (0 or less) counts as 0 percent and avoids the division. Otherwise the
    // fraction is cut off: 999 of 1000 bytes give 99, not 100.
    if (m_fileSize <= 0)
        return 0;
    return int(double(m_bytesDone) / double(m_fileSize) * 100.0);
}

bool KvlFtpDownloadRequest::isSafeFileName(const QString &name)
{
    // ".." is refused anywhere in the name, so "a..b" fails as well, while "a.b" passes.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1String("..")) || name == QLatin1String("."))
        return false;
    for (const QChar c : name) {
        // The category test adds the control characters from 0x80 to 0x9f, which the two numeric
        // tests do not cover.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString KvlFtpDownloadRequest::nameProblem() const
{
    // The remote name is checked first, so its problem is the one told when both are bad. Control
    // characters are shown as "?", so a line feed cannot split the message or the log line.
    for (const QString &name : {m_remoteName, m_localName}) {
        if (!isSafeFileName(name))
            return tr("The file name \"%1\" was refused: a name must not be empty nor contain \"/\", \"\\\", "
                      "\"..\" or control characters")
                .arg(QString(name).replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")),
                                           QStringLiteral("?")));
    }
    return {};
}

// True means the request has already been ended with failed and complete; the caller must return
// without touching the client.
bool KvlFtpDownloadRequest::refuseUnsafeNames()
{
    const QString problem = nameProblem();
    if (problem.isEmpty())
        return false;
    KVL_WARNING("ftp") << "FTP request " << m_requestId << ' ' << problem;
    m_currentCmdId = 0;
    emit failed(m_requestId, problem);
    emit complete(m_requestId, true);
    return true;
}

void KvlFtpDownloadRequest::startDownload()
{
    if (refuseUnsafeNames())
        return;
    KvlFtp &client = *ftp();
    client.connectToHost(client.addressText(), 21);
    client.login();
    client.cd(m_remoteDir);
    // Only this id is watched. Without a device the client does not write the bytes itself; they
    // are fetched from it after readyRead.
    m_currentCmdId = client.get(m_remoteName, nullptr, QFtp::Binary);
    // Runs after the transfer has finished, so complete is emitted before the connection is
    // closed.
    client.close();
}

void KvlFtpDownloadRequest::startRemove()
{
    if (refuseUnsafeNames())
        return;
    KvlFtp &client = *ftp();
    client.connectToHost(client.addressText(), 21);
    client.login();
    client.cd(m_remoteDir);
    m_currentCmdId = client.remove(m_remoteName);
    client.close();
}

void KvlFtpDownloadRequest::cancel()
{
    // A cancelled transfer has not happened: it is reported as failed, never as a success the owner
    // could take for a file on disk.
    fail(tr("Cancelled") + QLatin1String(", ") + m_remoteName);
}

void KvlFtpDownloadRequest::fail(const QString &errStr)
{
    // Forgotten first: the aborted command's own finish must not add a second report.
    m_currentCmdId = 0;
    if (m_ftp) { // a request never started has no transfer to abort
        m_ftp->clearPendingCommands();
        m_ftp->abort();
    }
    // Emitted without asking whether the request has already ended. After a completion,
    // failAfterCompletion is the call that adds no second complete.
    emit failed(m_requestId, errStr);
    emit complete(m_requestId, true);
}

void KvlFtpDownloadRequest::handleCommandFinished(int cmdId, bool error)
{
    // Connect, login, directory change and close finish here too, but their ids differ from the
    // watched one.
    if (m_currentCmdId == 0 || cmdId != m_currentCmdId)
        return;
    // Reported once: the client's done that follows must not report it again.
    m_currentCmdId = 0;
    // The text must be read now: the client resets it when its next command starts.
    if (error)
        emit failed(m_requestId, m_ftp->errorString() + QLatin1String(", ") + m_remoteName);
    emit complete(m_requestId, error);
}

void KvlFtpDownloadRequest::clientDone(bool error)
{
    // The normal end: the work command was reported earlier, and the done that follows the close
    // has nothing to add.
    if (m_currentCmdId == 0)
        return;
    // The watched command was dropped by an earlier failure.
    m_currentCmdId = 0;
    emit failed(m_requestId, m_ftp->errorString() + QLatin1String(", ") + m_remoteName);
    emit complete(m_requestId, true);
    Q_UNUSED(error);
}

void KvlFtpDownloadRequest::handleDownloadProgress(qint64 done, qint64 total)
{
    // The client's total replaces the size given at construction, so the percentage follows what
    // the server reports.
    m_fileSize = total;
    m_bytesDone = done;
    emit progress(m_requestId, done, total);
}

void KvlFtpDownloadRequest::handleStateChange(int state)
{
    Q_UNUSED(state);
    emit newState(m_requestId, int(m_ftp->state()));
}

void KvlFtpDownloadRequest::handleDone(bool error)
{
    if (error)
        emit failed(m_requestId, m_ftp->errorString());
    emit complete(m_requestId, error);
}
