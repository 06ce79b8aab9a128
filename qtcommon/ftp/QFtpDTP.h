#pragma once

#include "kvlqtcommon_export.h"
#include "qtcommon/ftp/QUrlInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class QFtpPI;
class QIODevice;

// Data connection of the FTP client: one data socket per transfer, opened towards the control
// connection's peer (passive) or accepted from that peer only (active). Downloads go to a device as
// they arrive or stay readable; uploads leave in blocks of at most 16 KiB; listings are parsed into
// entries, filtered to recordings and folders within a creation-time range, and delivered in batches.
// Lives in the client's thread; owned by the interpreter.
class KVLQTCOMMON_EXPORT QFtpDTP : public QObject
{
    Q_OBJECT
public:
    enum DataConnectState { DataConnected = 1, DataClosed = 2, DataHostNotFound = 3, DataRefused = 4 };

    static constexpr qint64 kUploadBlockBytes = 16384;

    explicit QFtpDTP(QFtpPI *interpreter, QObject *parent = nullptr);
    ~QFtpDTP() override;

    // Opens the data socket to host and port. The interpreter passes the control connection's peer,
    // never a host named in a reply.
    void connectToPassivePort(const QString &host, quint16 port);
    // Listens on the address (a free port); returns the port, or -1 when listening fails.
    int openListener(const QHostAddress &address);
    void acceptWaitingConnection();
    void writeNextBlock();

    void setSourceData(QByteArray *data);
    void setTargetDevice(QIODevice *dev);
    void clearTarget();
    void setExpectedSize(qint64 total);
    qint64 expectedSize() const { return bytesTotal; }
    void setBytesDone(qint64 done) { bytesDone = done; }

    qint64 availableBytes() const;
    qint64 readBytes(char *data, qint64 maxlen);
    QByteArray readAllBytes();
    QAbstractSocket::SocketState socketState() const;
    void abortDataConnection();

    QString errorText() const { return m_errorText; }
    void clearErrorText() { m_errorText.clear(); }

    void setTimeRange(const QDateTime &from, const QDateTime &to, bool ignore);
    QDateTime rangeFrom() const { return m_rangeFrom; }
    QDateTime rangeTo() const { return m_rangeTo; }
    bool ignoreRange() const { return m_ignoreRange; }

    // Parses one listing line (Unix or DOS form). now is the present moment that gives the year of a
    // date listed without one. False when the line matches neither form.
    static bool parseListLine(const QByteArray &line, const QString &userName, QUrlInfo *info,
                              const QDateTime &now = QDateTime::currentDateTime());
    // The creation time a recording's name carries ("<id>_yyyyMMdd_hhmmss..."), in UTC; invalid when none.
    static QDateTime createdFromName(const QString &name);
    // The name and time-range tests the listing applies.
    static bool passesNameTest(const QUrlInfo &info);
    bool passesTimeTest(const QUrlInfo &info) const;

signals:
    void listInfo(const QUrlInfo &);
    void listInfoS(const QList<QUrlInfo> &ilst);
    void readyRead();
    void dataTransferProgress(qint64, qint64);
    void connectState(int);

public slots:
    void dataReadyRead();
    void socketConnected();
    void socketReadyRead();
    void socketError(QAbstractSocket::SocketError e);
    void socketConnectionClosed();
    void socketBytesWritten(qint64 bytes);
    void setupSocket();

private:
    void adoptSocket(QTcpSocket *s, const char *name);
    void dropSocket();
    void readListing();

    QPointer<QTcpSocket> socket;
    QTcpServer listener;
    QFtpPI *interpreter;
    QString m_errorText;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    bool resumeWriting = false;
    union {
        QIODevice *dev;
        QByteArray *data;
    } target{nullptr};
    bool targetIsData = false;
    QByteArray leftover;
    QDateTime m_rangeFrom;
    QDateTime m_rangeTo;
    bool m_ignoreRange = false;
    bool sentAnything = false;
    bool pendingWrite = false;
};
