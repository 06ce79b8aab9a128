#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

#include "SimPeer.h"

// One member hydrophone (type 15) of a simulated array device (type 16), as its WebSocket records and
// the array's HTTP replies describe it.
struct SimQvrMember
{
    uint16_t serial = 101;
    uint8_t channel = 1;
    uint16_t temperature = 215; // tenths of a degree
    uint16_t bandWidth = 4;     // also the number of spectrum bins sent
    int32_t refLevel = -120;
    uint32_t sampleRate = 64000;
    int16_t sensitivity = -170; // dB
    uint16_t accumCount = 8;
    uint16_t numPoints = 1024;
    QByteArray bins; // spectrum bytes; empty: bandWidth bytes counting up from 0x10
};

// The array device's binary WebSocket record: a 32-byte little-endian header, then the bins.
QByteArray simQvrRecord(const SimQvrMember &member, uint32_t seqNum);

// One HTTP request as the array device received it.
struct SimHttpRequest
{
    qint64 steadyMs = 0;
    QByteArray method;
    QByteArray target; // as sent, percent-encoded
    QString path;      // "/cgi-bin/Status.cgi"
    QString query;     // percent-decoded text after "?" (empty when there was none)
    bool hasQuery = false;
};

// The array device's web server on address:80 (HTTP/1.1, one request per connection). It answers the
// CGI paths with comma-separated "key":value bodies built from its serial, members and settings:
//   /cgi-bin/DataCollection.cgi   the configuration (a write with "data=" answers the serial only)
//   /cgi-bin/Status.cgi           the serial and the members' serials in "devs":[{"devSerial":N},...]
//   /cgi-bin/Operation.cgi        the serial and "currentTime" (after a "synctime" the time sent)
// setReply() replaces the answer of a path (status code and body, empty bodies too). Faults: Silent (no
// answer; the connection stays open), Late (`arg` ms). Binding port 80 needs a network namespace.
class SimQvrHttpPeer : public SimPeer
{
    Q_OBJECT
public:
    SimQvrHttpPeer(const QHostAddress &address, uint16_t serial, quint16 port = 80,
                   QObject *parent = nullptr);
    ~SimQvrHttpPeer() override;

    void setMembers(const QList<SimQvrMember> &members);
    void setReply(const QString &path, int status, const QByteArray &body);
    void clearReplies();
    // The configuration body (pieces "key":value joined by ","): wavSampRate 64000 and the rest.
    void setConfigBody(const QByteArray &body);
    QList<SimHttpRequest> requests() const;
    qint64 clock() const;

signals:
    void requestReceived(const SimHttpRequest &request);

private:
    struct Private;
    void onConnection();
    QByteArray answer(const SimHttpRequest &request, int *status);
    std::unique_ptr<Private> d;
};

// The array device's record stream: a WebSocket server on address:51675. Each client gets one record per
// member as soon as it connects, then again every periodMs (0: only once). sendMessage() sends any bytes
// as a binary message (short ones, a bandWidth beyond the bins, unknown serials). With setSilent(true)
// it sends nothing. It keeps the close code each client closed with. Faults: Refuse (connections refused
// until clearFaults()); disconnectClients() drops every connection as a lost link does, without a close
// handshake.
class SimQvrWebSocketPeer : public SimPeer
{
    Q_OBJECT
public:
    explicit SimQvrWebSocketPeer(const QHostAddress &address, quint16 port = 51675,
                                 QObject *parent = nullptr);
    ~SimQvrWebSocketPeer() override;

    void setMembers(const QList<SimQvrMember> &members);
    void setSilent(bool silent);
    void setPeriodMs(int periodMs);
    // To every connected client.
    void sendMessage(const QByteArray &message);
    void disconnectClients();
    QList<int> closeCodes() const;
    int recordsSent() const;

protected:
    void faultsChanged(bool cleared) override;

private:
    struct Private;
    void onConnection();
    void sendRecords();
    std::unique_ptr<Private> d;
};
