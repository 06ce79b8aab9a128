#pragma once

#include "kvlqtcommon_export.h"
#include "qtcommon/ftp/QUrlInfo.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

class QIODevice;
class QFtpPrivate;

// Asynchronous FTP client. Each queuing call returns at once with a command id; the commands run one
// after another on the caller's thread and report their start, progress and end through signals.
// Listings are delivered in batches through listInfoS and hold only recordings (".wav", ".txt") and
// folders, created within the range set by setTimeRange unless the range is ignored.
//
// Arguments that would be written into a command line must not contain CR or LF: such a command fails
// when it starts, and nothing of it is sent.
class KVLQTCOMMON_EXPORT QFtp : public QObject
{
    Q_OBJECT
public:
    enum State { Unconnected, LookingUpHost, Connecting, Connected, LoggedIn, Closing };
    Q_ENUM(State)
    enum Error { NoError, UnknownError, HostNotFound, ConnectionRefused, NotConnected };
    Q_ENUM(Error)
    enum Command {
        None,
        SetTransferMode,
        SetProxy,
        ConnectToHost,
        Login,
        Close,
        List,
        Cd,
        Get,
        Put,
        Remove,
        Mkdir,
        Rmdir,
        Rename,
        RawCommand
    };
    Q_ENUM(Command)
    enum TransferMode { Active, Passive };
    enum TransferType { Binary, Ascii };

    explicit QFtp(QObject *parent = nullptr);
    ~QFtp() override;

    int setProxy(const QString &host, quint16 port);
    int connectToHost(const QString &host, quint16 port = 21);
    int login(const QString &user = QString(), const QString &password = QString());
    int close();
    int setTransferMode(TransferMode mode);
    int list(const QString &dir = QString());
    int cd(const QString &dir);
    int get(const QString &file, QIODevice *dev = nullptr, TransferType type = Binary);
    int put(const QByteArray &data, const QString &file, TransferType type = Binary);
    int put(QIODevice *dev, const QString &file, TransferType type = Binary);
    int remove(const QString &file);
    int mkdir(const QString &dir);
    int rmdir(const QString &dir);
    int rename(const QString &oldname, const QString &newname);
    int rawCommand(const QString &command);

    void setTimeRange(QDateTime from, QDateTime to, bool ignoreRange);

    qint64 bytesAvailable() const;
    qint64 read(char *data, qint64 maxlen);
    QByteArray readAll();

    int currentId() const;
    QIODevice *currentDevice() const;
    Command currentCommand() const;
    bool hasPendingCommands() const;
    void clearPendingCommands();

    State state() const;
    Error error() const;
    QString errorString() const;

    // How long a running command may go without a word from the server before it fails (ms; 0: never).
    void setInactivityTimeout(int ms);

signals:
    void stateChanged(int);
    void listInfo(const QUrlInfo &);
    void listInfoS(const QList<QUrlInfo> &ilst);
    void readyRead();
    void dataTransferProgress(qint64, qint64);
    void rawCommandReply(int, const QString &);
    void commandStarted(int);
    void commandFinished(int, bool);
    void done(bool);

public slots:
    void abort();

private slots:
    void _q_startNextCommand();
    void _q_piFinished(const QString &);
    void _q_piError(int, const QString &);
    void _q_piConnectState(int);
    void _q_piFtpReply(int, const QString &);

private:
    friend class QFtpPrivate;
    void finishHead();
    void failHead(int kind, const QString &text, bool resetInterpreter);

    QFtpPrivate *d;
};
