#pragma once

// moc cannot read the C++20 concepts that the network value types use; it needs no more than the name.
#ifndef Q_MOC_RUN
#include "common/KvlNetHostInfo.h"
#else
class KvlNetHostInfo;
#endif
#include "kvlqtcommon_export.h"
#include "qtcommon/ftp/KvlFtp.h"

#include <QObject>
#include <QString>

#include <memory>

// One piece of work on one recorded file of one device: download it into the local folder, or remove it
// on the device. The request owns its FTP client, made when first asked for (a device's listing queues
// thousands of requests, each client is a tree of objects with a socket, and only a few run at a time),
// and queues the whole command sequence when started; it reports progress, client state, failure and
// completion with its id. Lives in the GUI thread; its owner
// deletes it (deleteLater) once it has completed.
//
// File names come from the device and are data: a name with "/", "\", "..", or a control character is
// refused (failed + complete with error) before anything is sent or written, and the local file always lies
// directly in the local folder.
class KVLQTCOMMON_EXPORT KvlFtpDownloadRequest : public QObject
{
    Q_OBJECT
public:
    enum WorkRegime : qint32 { WorkNone = 0, WorkDownload = 1, WorkRemove = 2 };
    Q_ENUM(WorkRegime)

    KvlFtpDownloadRequest(const KvlNetHostInfo &hostInfo, const QString &remoteName, const QString &remoteDir,
                          const QString &localDir, const QString &localName, const QString &remoteDate,
                          qint64 fileSize);
    ~KvlFtpDownloadRequest() override;

    int requestId() const { return m_requestId; }
    // The client, made on the first call.
    KvlFtp *ftp();
    const KvlNetHostInfo &hostInfo() const { return m_hostInfo; }
    QString remoteDir() const { return m_remoteDir; }
    QString remoteName() const { return m_remoteName; }
    QString localName() const { return m_localName; }
    QString localDir() const { return m_localDir; }
    QString remoteDate() const { return m_remoteDate; }
    qint64 fileSize() const { return m_fileSize; }
    WorkRegime workRegime() const { return m_workRegime; }
    int queueInd() const { return m_queueInd; }

    void setWorkRegime(WorkRegime work) { m_workRegime = work; }
    void setQueueInd(int ind) { m_queueInd = ind; }
    void setDestDir(const QString &dir) { m_localDir = dir; }

    bool operator==(const KvlFtpDownloadRequest &o) const { return m_requestId == o.m_requestId; }
    bool operator!=(const KvlFtpDownloadRequest &o) const { return m_requestId != o.m_requestId; }

    // The local file: the local name inside the local folder, joined with the platform's separator.
    QString localPath() const;
    int percentDownloaded() const;
    static int getNextId();

    // Empty when the remote and local names are safe to use; otherwise the reason, for the user.
    QString nameProblem() const;
    static bool isSafeFileName(const QString &name);

    void startDownload();
    void startRemove();
    // Aborts the transfer (if any) and reports failed ("Cancelled, <remote name>") and complete with error.
    void cancel();
    // Ends the request with an error found outside the client (e.g. the local file cannot be written):
    // the transfer is aborted, then failed and complete (with error) are emitted.
    void fail(const QString &errStr);
    // The transfer completed, but its bytes could not become the local file: told as failed, without a second
    // completion (the bytes are kept, and the text says where).
    void failAfterCompletion(const QString &errStr) { emit failed(m_requestId, errStr); }

    int currentCommandId() const { return m_currentCmdId; }
    void setCurrentCommandId(int id) { m_currentCmdId = id; }

signals:
    void progress(int id, qint64 done, qint64 total);
    void complete(int id, bool error);
    void newState(int id, int state);
    void failed(int id, const QString &errStr);
    void readyRead();

public slots:
    void handleCommandFinished(int cmdId, bool error);
    void handleDownloadProgress(qint64 done, qint64 total);
    void handleStateChange(int state);
    void handleDone(bool error);

private:
    bool refuseUnsafeNames();
    void clientDone(bool error);

    int m_requestId;
    KvlNetHostInfo m_hostInfo;
    std::unique_ptr<KvlFtp> m_ftp;
    QString m_remoteDir;
    QString m_remoteName;
    QString m_localName;
    QString m_localDir;
    QString m_remoteDate;
    qint64 m_fileSize;
    qint64 m_bytesDone = 0;
    int m_currentCmdId = 0;
    int m_queueInd = -1;
    WorkRegime m_workRegime = WorkNone;

    static QAtomicInt m_currentId;
};
