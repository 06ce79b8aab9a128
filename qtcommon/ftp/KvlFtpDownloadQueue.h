#pragma once

#include "kvlqtcommon_export.h"
#include "qtcommon/ftp/KvlFtpDownloadRequest.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QFile;

// Drives one started request: owns the local file of a download and writes the downloaded bytes into it as
// they arrive. The bytes go to "<local path>.part", which becomes the local file only when the download has
// completed without error; a failed or cancelled download leaves no file that looks complete. The request is
// watched, not owned: a request its owner deleted is never touched again.
class KVLQTCOMMON_EXPORT KvlFtpDownloadHandler : public QObject
{
    Q_OBJECT
public:
    explicit KvlFtpDownloadHandler(KvlFtpDownloadRequest *request);
    ~KvlFtpDownloadHandler() override;

    KvlFtpDownloadRequest *request() const { return m_request.data(); }
    int requestId() const { return m_requestId; }
    bool isPaused() const { return m_paused; }
    bool isCancelled() const { return m_cancelled; }
    // Empty when the local file is ready for writing (or none is needed); otherwise why it is not.
    QString fileProblem() const { return m_fileProblem; }
    static QString partPath(const QString &localPath) { return localPath + QLatin1String(".part"); }

    void pause();
    void resume();
    void cancel();

signals:
    void fileError(int id, const QString &text);

public slots:
    void readFtpData();
    void handleDownloadComplete(int id, bool error);
    void handleRemoveComplete(int id, bool error);
    void handleProcComplete(int id, bool error, const QString &what);

private:
    bool openFile();
    void discardFile();

    QPointer<KvlFtpDownloadRequest> m_request;
    int m_requestId;
    QFile *m_file = nullptr;
    QString m_localPath;
    bool m_paused = false;
    bool m_cancelled = false;
    QString m_fileProblem;
};

// Runs the transfer requests: keeps those not yet started in order, starts them while fewer than the
// maximum are in progress, pauses and resumes all transfers at once, cancels everything and announces when
// no work is left. Its owner calls startQueuedRequests repeatedly while the queue should run and deletes
// each request after its completion; the queue never deletes a request and never uses one that is gone.
// Lives in the GUI thread.
class KVLQTCOMMON_EXPORT KvlFtpDownloadQueue : public QObject
{
    Q_OBJECT
public:
    KvlFtpDownloadQueue();
    ~KvlFtpDownloadQueue() override;

    void push_back(KvlFtpDownloadRequest *request);
    void remove(int id);
    KvlFtpDownloadRequest *requestAtPos(int pos) const;
    KvlFtpDownloadRequest *requestById(int id) const;
    int positionOf(int id) const;
    void setQueueIndexes(int row);

    int numInProgress() const { return int(m_active.size()); }
    int numPending() const { return int(m_pending.size()); }
    int numRequests() const { return numInProgress() + numPending(); }
    bool isInProgress(int id) const;
    bool isRunning() const { return m_running; }
    int maxDownloads() const { return m_maxDownloads; }
    void setMaxDownloads(int max) { m_maxDownloads = max; }
    QString destDir() const { return m_destDir; }
    void setDestDir(const QString &dir) { m_destDir = dir; }
    bool downloadTaskComplete() const { return m_active.isEmpty(); }
    bool isAllQueueHasWork() const;

    void startQueuedRequests();
    void startNext();
    void pause();
    void cancelAll();

    static QString defaultDestDir();

signals:
    void requestQueued(int id);
    void requestRemoved(int id);
    void signalProcTaskComplete(int len);

public slots:
    void handleDownloadComplete(int id, bool error);
    void handleRemoveComplete(int id, bool error);
    void handleProcComplete(int id, bool error, const QString &text);

private:
    void dropDeletedPending();

    QList<QPointer<KvlFtpDownloadRequest>> m_pending;
    QList<std::shared_ptr<KvlFtpDownloadHandler>> m_active;
    bool m_running = false;
    int m_maxDownloads = 3;
    int m_scanPos = 0;
    QString m_destDir;
};
