#pragma once

#include <QByteArrayList>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A scripted FTP server on a loopback address for the client's tests. It answers the commands the client
// sends with plain RFC 959 replies and serves files and a listing over a passive (or active) data
// connection; switches make it misbehave as a device or a broken server may: replies written in pieces,
// the completion reply before the data, EPSV refused, a verb left unanswered, the connection closed in the
// middle of a transfer, a server-chosen passive reply, a stranger connecting to the active-mode listener.
// One control connection at a time; lives in the test's thread.
class FtpScriptedPeer : public QObject
{
    Q_OBJECT
public:
    explicit FtpScriptedPeer(QObject *parent = nullptr);
    ~FtpScriptedPeer() override;

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    QHostAddress address() const { return m_server.serverAddress(); }

    // What the peer serves.
    QByteArray greeting = "220 Scripted peer ready\r\n";
    QHash<QByteArray, QByteArray> files;   // name -> content (RETR, SIZE, DELE, STOR)
    QByteArrayList listingChunks;          // LIST data, one element per write, with a pause between
    QHash<QByteArray, QByteArray> replies; // verb -> reply bytes that replace the usual answer

    // How it misbehaves.
    bool splitReplies = false;       // every reply goes out in small pieces with pauses
    bool refuseEpsv = false;         // "500" to EPSV (and EPRT)
    bool completeBeforeData = false; // the 226 goes out before the data
    QSet<QByteArray> silentVerbs;    // these verbs get no answer at all
    QSet<QByteArray> closeOnVerbs;   // the control connection is closed when one of these arrives
    qint64 closeAfterDataBytes = -1; // data and control closed after this many data bytes, sent or received
    int dataChunkBytes = 0;          // >0: file data written in chunks of this size with pauses
    int pauseMs = 40;                // pause between pieces, chunks and listing writes
    QHostAddress activeIntruder;
    QHostAddress passiveHostInReply;
    bool abortLeavesDataOpen = false; // ABOR answered (426, 226 in one write) with the data socket left open
                                      // // the 227 reply names this host instead of the peer's own // active
                                      // mode: first connect to the client from this address

    QByteArrayList received;       // every line received, without its line end
    QList<QHostAddress> dataPeers; // peers of the passive data connections accepted
    int controlConnections = 0;
    bool intruderWasDropped = false;

    QByteArrayList verbsReceived() const;
    void closeControl();

signals:
    void lineReceived(const QByteArray &line);
    void transferFinished();

private:
    void onNewControl();
    void onControlReadyRead();
    void handleLine(const QByteArray &line);
    void reply(const QByteArray &bytes);
    void write(QTcpSocket *s, const QByteArray &bytes, bool split, std::function<void()> then = {});
    void withDataSocket(std::function<void(QTcpSocket *)> work);
    void pumpPieces();
    void sendData(const QByteArray &data, const QByteArrayList &chunks);
    void finishTransfer(QTcpSocket *data);
    void receiveUpload(const QByteArray &name);
    void dropEverything();

    QTcpServer m_server;
    QTcpServer m_dataServer;
    QPointer<QTcpSocket> m_control;
    QPointer<QTcpSocket> m_data;
    QHostAddress m_activeHost;
    quint16 m_activePort = 0;
    bool m_activeMode = false;
    bool m_transferRunning = false;
    QByteArray m_renameFrom;
    std::function<void(QTcpSocket *)> m_pendingDataWork;
    int m_generation = 0;
    struct Piece
    {
        QPointer<QTcpSocket> socket;
        QByteArray bytes;
        std::function<void()> then;
    };
    QList<Piece> m_pieces;
    bool m_pumping = false;
};
