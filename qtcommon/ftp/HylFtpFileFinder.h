#pragma once

#include "kvlqtcommon_export.h"
#include "qtcommon/ftp/QUrlInfo.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

class KvlFtp;

// Lists the recordings kept on one or more devices: each device's folder "Data" is listed by an FTP client
// of its own with the recordings filter and the time range, and the entries are handed out in one list
// when every device has answered, or when none has sent an entry for 30 seconds. Each entry is handed out
// once per search. A device whose server refused the connection, the login or the listing is a failure,
// never an empty listing: once every device has answered, searchFailed names each such device with the
// server's own words, and filesFound follows only when some device did list its folder.
// Lives in the GUI thread; owns its clients.
class KVLQTCOMMON_EXPORT HylFtpFileFinder : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCollectIntervalMs = 30000;

    HylFtpFileFinder();
    ~HylFtpFileFinder() override;

    void initialize(bool ignoreRange);
    void findFilesInTimeRange(QList<QString> &addresses, QDateTime begin, QDateTime end);

    // For tests: the silence after which a search ends (kCollectIntervalMs unless set).
    void setCollectIntervalMs(int ms) { m_collectIntervalMs = ms; }
    int numClients() const { return int(m_clients.size()); }

signals:
    void filesFound(QList<QUrlInfo> &);
    void timeout();
    // One line per failed device: "<address>: <what failed>: <the server's reply>".
    void searchFailed(const QString &failures);

public slots:
    void handleListInfo(QUrlInfo info);
    void handleListInfoS(QList<QUrlInfo> ilst);
    void handleFileListDone(bool error);
    void handleCollectTimeout();

private:
    void deliver();

    QList<QUrlInfo> m_found;
    qint32 m_finishedCount = 0;
    QTimer m_collectTimer;
    QDateTime m_begin;
    QDateTime m_end;
    QList<KvlFtp *> m_clients;
    bool m_ignoreRange = false;
    int m_collectIntervalMs = kCollectIntervalMs;
    int m_delivered = 0;
    QStringList m_failures;
};
