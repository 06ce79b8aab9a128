#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <string>

#include <curl/curl.h>

#include "kvlqtcommon_export.h"

// How getListFTP reads a listing; any other value lists no files.
using DEV_TYPE = int32_t;
// The two kinds whose recordings are dated by their file names (a Qvr's folders are listed as the second).
constexpr DEV_TYPE FTP_LIST_DATED_BY_NAME = 0;
constexpr DEV_TYPE FTP_LIST_QVR_DATED_BY_NAME = 1;
// Recordings dated by the listing's month, day and time columns.
constexpr DEV_TYPE FTP_LIST_DATED_BY_COLUMNS = 2;

// Blocking FTP client for single files (firmware uploads, the Qvr job configuration file, listings).
// Every operation runs libcurl's easy interface in the calling thread and returns when the transfer
// has ended. One object is used by one thread at a time; several objects may run in several threads.
class KVLQTCOMMON_EXPORT CFtpProc : public QObject
{
    Q_OBJECT
public:
    explicit CFtpProc(QObject *parent = nullptr);
    ~CFtpProc() override;

    QString ipAddr() const { return m_ipAddr; }
    void setIpAddr(const QString &ipAddr) { m_ipAddr = ipAddr; }
    QString user() const { return m_user; }
    void setUser(QString user) { m_user = std::move(user); }
    QString password() const { return m_password; }
    void setPassword(QString password) { m_password = std::move(password); }
    int dSerial() const { return m_dSerial; }
    void setDSerial(int serial) { m_dSerial = serial; }
    void setDTBegin(const QDateTime &dt) { m_dtBegin = dt; }
    void setDTEnd(const QDateTime &dt) { m_dtEnd = dt; }
    void setSBegin(const QString &s) { m_sBegin = s; }
    void setSEnd(const QString &s) { m_sEnd = s; }
    void setSBeginDate(const QString &s) { m_sBeginDate = s; }
    void setSEndDate(const QString &s) { m_sEndDate = s; }
    QString retrieveDir() const { return m_retrieveDir; }
    void setRetrieveDir(const QString &dir) { m_retrieveDir = dir; }
    QStringList downLoadList() const { return m_downLoadList; }
    void setDownLoadList(const QStringList &list) { m_downLoadList = list; }
    QStringList filesList() const { return m_filesList; }
    // Limits of every transfer: the connection must be up within connectTimeoutMs, the server must answer
    // each command and the data must keep moving (at least a byte a second) within stallSeconds; a device
    // that accepts and then goes silent ends the operation as failed instead of blocking for ever.
    void setTimeouts(int connectTimeoutMs, int stallSeconds)
    {
        m_connectTimeoutMs = connectTimeoutMs;
        m_stallSeconds = stallSeconds;
    }
    int connectTimeoutMs() const { return m_connectTimeoutMs; }
    int stallSeconds() const { return m_stallSeconds; }
    QStringList dirsList() const { return m_dirsList; }

    // Remote paths are plain names (blanks, "#", "%" and the like allowed); they are encoded for the URL
    // here. A download writes "<localFile>.part" and moves it onto localFile only when it completed.
    bool upLoad(const std::string &localFile, const std::string &remotePath);
    bool downLoad(const std::string &remotePath, const std::string &localFile);
    bool getList(const std::string &remotePath, std::string &listing);
    bool fileExists(const std::string &remotePath);

    // Walk the transfer list; each entry is a source, "<|>" and a destination.
    bool upLoad();
    bool downLoad();

    bool getListFTP(QStringList *files, QStringList *dirs, DEV_TYPE kind);
    bool fileQVRExists(const QString &name, const QDateTime &time);

    // The listing reader of getListFTP on a listing already fetched: stores the kind and refills the
    // file and folder lists.
    void readListing(const std::string &listing, DEV_TYPE kind);

    void initConnect(CURL *handle, const std::string &path);

    static size_t ftpFWrite(void *buffer, size_t size, size_t count, void *record);
    static size_t read_callback(char *buffer, size_t size, size_t count, void *file);
    static size_t WriteInStringCallback(void *buffer, size_t size, size_t count, void *string);

    // The file a download writes into before it becomes the local file.
    static std::string partPath(const std::string &localFile);

    // A local file being downloaded into; created when the first data arrives.
    struct FtpFile
    {
        const char *fileName = nullptr;
        FILE *stream = nullptr;
    };

signals:
    void signalListReady(const QString &ipAddr, QStringList *filesList, QStringList *dirsList);
    void signalLoadingFinished(bool succeed, const QString &fileName);
    void signalFileExists(bool succeed, const std::string &fileName, const QString &ipAddr, int ind);
    void signalError(const QString &error);

private:
    std::string url(const std::string &path) const;
    void applyLimits(CURL *handle) const;

    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kStallSeconds = 30;

    QStringList m_filesList;
    QStringList m_dirsList;
    QString m_ipAddr = QStringLiteral("0.0.0.0");
    int32_t m_dSerial = 0;
    QString m_user;
    QString m_password;
    QDateTime m_dtBegin;
    QDateTime m_dtEnd;
    QString m_sBegin;
    QString m_sEnd;
    QString m_sBeginDate;
    QString m_sEndDate;
    QString m_retrieveDir;
    QStringList m_downLoadList;
    DEV_TYPE m_devType = FTP_LIST_DATED_BY_COLUMNS;
    int m_connectTimeoutMs = kConnectTimeoutMs;
    int m_stallSeconds = kStallSeconds;
};
