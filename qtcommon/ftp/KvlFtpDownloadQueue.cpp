/*
 * Moves requests from a waiting list to a list of active handlers and runs each one's download or
 * removal over the request's own FTP client. A handler writes arriving bytes to a part file, which
 * becomes the local file only after a completion without error. The request's complete signal goes
 * to the handler first and then to the queue, which lets the handler go. Pausing keeps the
 * handlers, so that startQueuedRequests can resume them before it starts waiting requests.
 * Requests belong to others and may vanish at any time, hence the null checks.
 */
#include "qtcommon/ftp/KvlFtpDownloadQueue.h"

#include "qtcommon/logging/KvlLogCategories.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

// ---- handler ----

KvlFtpDownloadHandler::KvlFtpDownloadHandler(KvlFtpDownloadRequest *request)
    : QObject(nullptr)
    , m_request(request)
    , m_requestId(request->requestId())
{
    // The part file is opened before any transfer starts, so an unwritable folder is known early.
    // A removal has no file, and m_file stays null for it.
    if (request->workRegime() == KvlFtpDownloadRequest::WorkDownload) {
        m_fileProblem = request->nameProblem();
        if (m_fileProblem.isEmpty()) {
            m_localPath = request->localPath();
            m_file = new QFile(partPath(m_localPath));
            if (!openFile()) {
                // The text is built before the delete because it reads the file object. With
                // m_file null, the later file steps return at once.
                m_fileProblem
                    = tr("Cannot write the file %1: %2").arg(m_file->fileName(), m_file->errorString());
                delete m_file;
                m_file = nullptr;
            }
        }
    }
    connect(request, &KvlFtpDownloadRequest::readyRead, this, &KvlFtpDownloadHandler::readFtpData);
}

KvlFtpDownloadHandler::~KvlFtpDownloadHandler()
{
    delete m_file;
}

bool KvlFtpDownloadHandler::openFile()
{
    if (!m_file)
        return false;
    // A download folder that does not exist yet (the default one on a first run) is made.
    QDir().mkpath(QFileInfo(m_file->fileName()).absolutePath());
    // Truncating matters on resume: the transfer begins again at its first byte, so bytes from
    // before the pause must go.
    return m_file->open(QIODevice::WriteOnly | QIODevice::Truncate);
}

// Deletes the part file on disk but keeps the QFile object until the destructor. Since the file is
// then closed, later calls of readFtpData write nothing.
void KvlFtpDownloadHandler::discardFile()
{
    if (!m_file)
        return;
    m_file->close();
    m_file->remove();
}

void KvlFtpDownloadHandler::readFtpData()
{
    if (m_cancelled || m_paused || !m_request
        || m_request->workRegime() != KvlFtpDownloadRequest::WorkDownload || !m_file || !m_file->isOpen())
        return;
    const QByteArray bytes = m_request->ftp()->readAll();
    if (bytes.isEmpty())
        return;
    // Flushing each block brings errors such as a full disk to light here, while the request can
    // still be failed.
    if (m_file->write(bytes) != bytes.size() || !m_file->flush()) {
        const QString text
            = tr("Writing the file %1 failed: %2").arg(m_file->fileName(), m_file->errorString());
        KVL_WARNING("ftp") << text;
        emit fileError(m_requestId, text);
        // Stop the transfer rather than report a truncated file as downloaded.
        m_request->fail(text);
    }
}

void KvlFtpDownloadHandler::handleDownloadComplete(int id, bool error)
{
    handleProcComplete(id, error, QStringLiteral("Download"));
}

void KvlFtpDownloadHandler::handleRemoveComplete(int id, bool error)
{
    handleProcComplete(id, error, QStringLiteral("Remove"));
}

void KvlFtpDownloadHandler::handleProcComplete(int id, bool error, const QString &what)
{
    Q_UNUSED(id);
    // Aborting for a pause can itself end in a completion; it must not discard or move a file that
    // resume will reopen.
    if (m_paused)
        return;
    if (error && m_request)
        KVL_DEBUG("ftp") << what << " Error: " << m_request->ftp()->errorString();
    if (!m_file)
        return;
    if (error || m_cancelled) {
        discardFile();
        return;
    }
    if (!m_file->isOpen())
        return;
    // Bytes still buffered in the client belong to the file.
    readFtpData();
    m_file->close();
    // QFile::rename does not overwrite, so an earlier copy of the local file has to go first.
    QFile::remove(m_localPath);
    if (!m_file->rename(m_localPath)) {
        const QString text
            = tr("Cannot move %1 to %2: %3").arg(m_file->fileName(), m_localPath, m_file->errorString());
        KVL_WARNING("ftp") << text;
        emit fileError(m_requestId, text);
        // The request told its completion a moment ago; the user must not take the file for downloaded.
        if (m_request)
            m_request->failAfterCompletion(text);
    }
}

void KvlFtpDownloadHandler::pause()
{
    if (m_paused)
        return;
    // Set before the abort, so that a completion it triggers is already recognised as a pause. The
    // waiting commands are cleared first, or a queued close would run next and end the connection
    // that resume relies on.
    m_paused = true;
    if (m_request) {
        m_request->ftp()->clearPendingCommands();
        m_request->ftp()->abort();
    }
    if (m_file)
        m_file->close();
}

void KvlFtpDownloadHandler::resume()
{
    if (!m_paused || m_cancelled || !m_request)
        return;
    m_paused = false;
    KvlFtp *ftp = m_request->ftp();
    // The client is still connected, logged in and in the remote folder: only the transfer is queued again,
    // from its first byte.
    if (m_request->workRegime() == KvlFtpDownloadRequest::WorkRemove)
        m_request->setCurrentCommandId(ftp->remove(m_request->remoteName()));
    else
        m_request->setCurrentCommandId(ftp->get(m_request->remoteName(), nullptr, QFtp::Binary));
    // Pausing emptied the command list, so the close is queued afresh behind the transfer.
    ftp->close();
    if (m_request->workRegime() == KvlFtpDownloadRequest::WorkDownload && m_file && !openFile()) {
        m_request->fail(tr("Cannot write the file %1: %2").arg(m_file->fileName(), m_file->errorString()));
    }
}

void KvlFtpDownloadHandler::cancel()
{
    // Marked first: the request reports its cancellation as a completion without error, which must not
    // turn the partial download into the local file.
    m_cancelled = true;
    if (m_request)
        m_request->cancel();
    // Needed even though completion discards too: a handler cancelled while paused ignores its
    // completion, and only this call removes its part file.
    discardFile();
}

// ---- queue ----

KvlFtpDownloadQueue::KvlFtpDownloadQueue()
    : QObject(nullptr)
    , m_destDir(defaultDestDir())
{}

KvlFtpDownloadQueue::~KvlFtpDownloadQueue()
{
    // Requests can outlive the queue, so their completions are detached from it.
    for (const auto &h : std::as_const(m_active)) {
        if (KvlFtpDownloadRequest *r = h->request())
            r->disconnect(this);
    }
}

QString KvlFtpDownloadQueue::defaultDestDir()
{
    // The last folder is the program's file name up to its first dot, so tool.v2.exe gives "tool".
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1String("/Kelvane/")
           + QFileInfo(QCoreApplication::applicationFilePath()).baseName();
}

void KvlFtpDownloadQueue::dropDeletedPending()
{
    // Runs backwards so that a removal does not shift entries still to be checked. Removing index
    // 1 with m_scanPos at 3 moves it to 2, where the same request now stands.
    for (int i = int(m_pending.size()) - 1; i >= 0; --i) {
        if (m_pending.at(i).isNull()) {
            m_pending.removeAt(i);
            if (m_scanPos > i)
                --m_scanPos;
        }
    }
}

// Only queues the request; it waits until startQueuedRequests is called.
void KvlFtpDownloadQueue::push_back(KvlFtpDownloadRequest *request)
{
    if (!request)
        return;
    // Requests their owner deleted are dropped when the queue next runs, not here: a scan per request
    // would make queueing a long listing quadratic.
    request->setQueueInd(int(m_pending.size()));
    m_pending.append(request);
    emit requestQueued(request->requestId());
}

// Affects waiting requests only, never an active one. Positions behind the removed request keep
// their gap until setQueueIndexes closes it.
void KvlFtpDownloadQueue::remove(int id)
{
    // From the back: a table empties itself from its last row, so each removal finds its request at once.
    for (int i = int(m_pending.size()) - 1; i >= 0; --i) {
        if (m_pending.at(i) && m_pending.at(i)->requestId() == id) {
            m_pending.removeAt(i);
            emit requestRemoved(id);
            return;
        }
    }
}

// Searches by the stored queue position, which is not the index in either list; an active request
// wins over a waiting one.
KvlFtpDownloadRequest *KvlFtpDownloadQueue::requestAtPos(int pos) const
{
    for (const auto &h : m_active)
        if (h->request() && h->request()->queueInd() == pos)
            return h->request();
    for (const auto &r : m_pending)
        if (r && r->queueInd() == pos)
            return r;
    return nullptr;
}

KvlFtpDownloadRequest *KvlFtpDownloadQueue::requestById(int id) const
{
    for (const auto &h : m_active)
        if (h->request() && h->requestId() == id)
            return h->request();
    for (const auto &r : m_pending)
        if (r && r->requestId() == id)
            return r;
    return nullptr;
}

int KvlFtpDownloadQueue::positionOf(int id) const
{
    const KvlFtpDownloadRequest *r = requestById(id);
    return r ? r->queueInd() : -1;
}

// A negative row renumbers the waiting requests from 0. Otherwise the gap left by a removed row is
// closed: for row 2, positions 0, 1, 3, 4 become 0, 1, 2, 3.
void KvlFtpDownloadQueue::setQueueIndexes(int row)
{
    if (row < 0) {
        int i = 0;
        for (const auto &r : m_pending)
            if (r)
                r->setQueueInd(i++);
        return;
    }
    for (const auto &h : m_active)
        if (KvlFtpDownloadRequest *r = h->request(); r && r->queueInd() > row)
            r->setQueueInd(r->queueInd() - 1);
    for (const auto &r : m_pending)
        if (r && r->queueInd() > row)
            r->setQueueInd(r->queueInd() - 1);
}

bool KvlFtpDownloadQueue::isInProgress(int id) const
{
    // Paused handlers count as well. The handler's own copy of the id is compared, so this works
    // after the request has been deleted.
    for (const auto &h : m_active)
        if (h->requestId() == id)
            return true;
    return false;
}

// True as soon as one waiting request has work to do, not only when all of them have.
bool KvlFtpDownloadQueue::isAllQueueHasWork() const
{
    for (const auto &r : m_pending)
        if (r && r->workRegime() != KvlFtpDownloadRequest::WorkNone)
            return true;
    return false;
}

void KvlFtpDownloadQueue::startQueuedRequests()
{
    if (!m_running) {
        m_running = true;
        // Handlers whose request is gone (deleted by its owner while paused) or that were cancelled have
        // nothing left to resume.
        for (int i = int(m_active.size()) - 1; i >= 0; --i) {
            if (!m_active.at(i)->request() || m_active.at(i)->isCancelled())
                m_active.removeAt(i);
        }
        // Iterates over a copy, because a resume that fails can complete its request and so take
        // the handler out of m_active.
        const auto handlers = m_active;
        for (const auto &h : handlers)
            h->resume();
    }
    dropDeletedPending();
    m_scanPos = 0;
    if (m_pending.isEmpty())
        return;
    // Each start removes an entry, so m_scanPos then points at the next one; entries without work
    // are stepped over and stay. With a limit of 2 and the list none, A, B, C, A and B start and C
    // is left at index 1.
    while (m_scanPos < m_pending.size()) {
        if (numInProgress() >= m_maxDownloads)
            return;
        startNext();
        if (m_pending.isEmpty())
            return;
    }
}

void KvlFtpDownloadQueue::startNext()
{
    if (!m_running || m_scanPos >= m_pending.size())
        return;
    QPointer<KvlFtpDownloadRequest> request = m_pending.at(m_scanPos);
    if (!request) {
        m_pending.removeAt(m_scanPos);
        return;
    }
    if (request->workRegime() == KvlFtpDownloadRequest::WorkNone) {
        ++m_scanPos;
        return;
    }
    m_pending.removeAt(m_scanPos);
    // Must precede the handler, whose constructor already asks the request for its local path.
    request->setDestDir(m_destDir);
    auto handler = std::make_shared<KvlFtpDownloadHandler>(request.data());
    m_active.append(handler);
    const bool download = request->workRegime() == KvlFtpDownloadRequest::WorkDownload;
    if (download) {
        // Qt calls slots in the order of connection. The handler has to come first, to finish its
        // file before the queue disconnects and releases it.
        connect(request, &KvlFtpDownloadRequest::complete, handler.get(),
                &KvlFtpDownloadHandler::handleDownloadComplete);
        connect(request, &KvlFtpDownloadRequest::complete, this,
                &KvlFtpDownloadQueue::handleDownloadComplete);
    } else {
        connect(request, &KvlFtpDownloadRequest::complete, handler.get(),
                &KvlFtpDownloadHandler::handleRemoveComplete);
        connect(request, &KvlFtpDownloadRequest::complete, this, &KvlFtpDownloadQueue::handleRemoveComplete);
    }
    // A name problem is not reported here; such a request goes on to its normal start. A file
    // problem is failed only now, after the connections, so that its completion reaches handler
    // and queue.
    const QString problem = request->nameProblem().isEmpty() ? handler->fileProblem() : QString();
    if (!problem.isEmpty()) {
        emit handler->fileError(request->requestId(), problem);
        request->fail(problem);
    } else if (download) {
        request->startDownload();
    } else {
        request->startRemove();
    }
}

void KvlFtpDownloadQueue::handleDownloadComplete(int id, bool error)
{
    handleProcComplete(id, error, QStringLiteral("Download"));
}

void KvlFtpDownloadQueue::handleRemoveComplete(int id, bool error)
{
    handleProcComplete(id, error, QStringLiteral("Remove"));
}

void KvlFtpDownloadQueue::handleProcComplete(int id, bool error, const QString &text)
{
    Q_UNUSED(error);
    Q_UNUSED(text);
    // Completions during a pause are ignored, which keeps the handlers in m_active for resuming.
    if (!m_running)
        return;
    for (int i = int(m_active.size()) - 1; i >= 0; --i) {
        if (m_active.at(i)->requestId() == id) {
            // The handler may be running the very call that led here; it dies when its last holder lets go.
            std::shared_ptr<KvlFtpDownloadHandler> keep = m_active.takeAt(i);
            if (KvlFtpDownloadRequest *r = keep->request())
                r->disconnect(keep.get());
        }
    }
    // The final signal waits for the last active handler and for waiting requests with work; those
    // without work do not hold it back. A failed request counts as finished, and no waiting
    // request is started from here.
    if (!m_active.isEmpty())
        return;
    dropDeletedPending();
    if (isAllQueueHasWork())
        return;
    emit signalProcTaskComplete(numPending());
}

void KvlFtpDownloadQueue::pause()
{
    // Cleared before the handlers abort, so that the completions this causes do not remove them.
    m_running = false;
    const auto handlers = m_active;
    for (const auto &h : handlers)
        if (!h->isPaused())
            h->pause();
}

void KvlFtpDownloadQueue::cancelAll()
{
    m_scanPos = 0;
    for (int i = int(m_pending.size()) - 1; i >= 0; --i) {
        // A slot reacting to a cancellation may shorten the list, so the index is checked again on
        // each pass. Waiting requests are cancelled but not taken out of the list here.
        if (i >= m_pending.size())
            continue;
        if (QPointer<KvlFtpDownloadRequest> r = m_pending.at(i))
            r->cancel();
    }
    for (int i = int(m_active.size()) - 1; i >= 0; --i) {
        if (i >= m_active.size())
            continue;
        // Holding a share keeps the handler alive when its own completion takes it out of m_active
        // during cancel.
        std::shared_ptr<KvlFtpDownloadHandler> keep = m_active.at(i);
        keep->cancel();
    }
    // A cancelled handler has nothing left to do, also when the queue is paused and its completion was
    // ignored: drop it, so that no later resume reaches a request its owner may have deleted.
    for (int i = int(m_active.size()) - 1; i >= 0; --i) {
        if (m_active.at(i)->isCancelled())
            m_active.removeAt(i);
    }
}
