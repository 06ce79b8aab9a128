#pragma once

#include "kvlqtcommon_export.h"
#include "qtcommon/ftp/QFtpDTP.h"

#include <QObject>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

// Protocol interpreter of the FTP client: owns the control connection, sends the running command's wire
// lines one at a time, assembles single- and multi-line replies, sets up the data connection of each
// transfer and handles the abort of a transfer. Reports to the client through four signals, delivered
// synchronously; the client may send its next command from within them. Lives in the client's thread.
//
// A command never waits for ever: when the server sends nothing (control or data) for the inactivity
// time-out while a reply, a greeting or a data connection is awaited, the command fails with
// "Connection timed out to host %1" and the control connection is dropped.
class KVLQTCOMMON_EXPORT QFtpPI : public QObject
{
    Q_OBJECT
public:
    enum ReplyState { AwaitingGreeting = 0, Idle = 1, AwaitingReply = 2, Succeeded = 3, Failed = 4 };
    enum AbortState { NoAbort = 0, AbortSent = 1, AbortAnswered = 2 };

    static constexpr int kDefaultInactivityTimeoutMs = 30000;

    explicit QFtpPI(QObject *parent = nullptr);
    ~QFtpPI() override;

    void openControlConnection(const QString &host, quint16 port);
    bool queueCommands(const QStringList &cmds);
    void abortTransfer();
    void resetCommands();
    // Drops the control connection at once (reported as Unconnected when it was open).
    void dropConnection();

    const QString &currentLine() const { return m_currentLine; }
    AbortState abortState() const { return m_abortState; }
    ReplyState replyState() const { return m_replyState; }
    QHostAddress controlPeerAddress() const { return m_controlSocket.peerAddress(); }
    QAbstractSocket::SocketState controlState() const { return m_controlSocket.state(); }

    void setInactivityTimeout(int ms);
    int inactivityTimeout() const { return m_inactivityMs; }
    // Any sign of life on the data connection counts as activity.
    void noteActivity();

    bool rawCommandActive = false;
    bool extendedTransfer = true;
    QFtpDTP dataTransfer;

signals:
    void connectState(int);
    void finished(const QString &);
    void errors(int, const QString &);
    void rawFtpReply(int, const QString &);

private slots:
    void hostFound();
    void connected();
    void connectionClosed();
    void delayedCloseFinished();
    void readyRead();
    void error(QAbstractSocket::SocketError e);
    void dtpConnectState(int s);
    void watchdogFired();

private:
    bool sendNextCommand();
    bool handleReply();
    void updateWatchdog();
    bool isBusy() const;
    void reportClosed();

    QTcpSocket m_controlSocket;
    QString m_replyText;
    int m_replyCode[3] = {0, 0, 0};
    ReplyState m_replyState = AwaitingGreeting;
    AbortState m_abortState = NoAbort;
    QStringList m_commandLines;
    QString m_currentLine;
    bool m_awaitingDataConnection = false;
    bool m_awaitingDataClose = false;
    bool m_closePending = false;
    bool m_closeReported = true;
    bool m_reading = false;
    QString m_peerName;
    QTimer m_watchdog;
    int m_inactivityMs = kDefaultInactivityTimeoutMs;
};
