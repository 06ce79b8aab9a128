#pragma once

#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>

#include "hyiface/device/HylDevice.h"
#include "kvlqtcommon_export.h"

// One address enquiry over TCP: connects to the device's command port, sends one control request
// (the enquiry "E") and turns the answer into a device record. Lives and works in the thread that
// created it. The enquiry is bounded by its wait: a peer that accepts and then stays silent, or a
// connection that never completes, ends it with a time-out error after that many milliseconds.
class KVLQTCOMMON_EXPORT CTcpSocProc : public QTcpSocket
{
    Q_OBJECT
public:
    CTcpSocProc(QObject *parent, const QHostAddress &address, uint32_t timeWaitMs, uint8_t command);
    ~CTcpSocProc() override;

    bool connectIPAddr(const QHostAddress &address, uint32_t timeWaitMs, uint8_t command, bool replace);
    bool connectIPAddr();
    void closePerform();

    QHostAddress hostAddress() const { return m_hostAddress; }
    uint32_t timeWait() const { return m_timeWait; }

    // The answer path behind every read: adds the bytes to what this enquiry received and, once a
    // whole answer frame is there, reports the device and closes. True when the enquiry is over.
    bool takeAnswer(const uint8_t *bytes, uint64_t count);

    // The command port; tests may point enquiries elsewhere.
    static uint16_t port();
    static void setPort(uint16_t port);

signals:
    void deviceFound(std::shared_ptr<HylDevice> device);
    void signalSocketError(QAbstractSocket::SocketError socketError, QHostAddress hAddress);

public slots:
    void connectedProc();
    void disconnectedProc();
    void bytesWrittenProc(qint64 bytes);
    bool writeTcpSocket(uint8_t hylEnqCmd);
    void readTcpSocket();
    void error(QAbstractSocket::SocketError socketError);

private:
    void timedOut();

    QHostAddress m_hostAddress;
    uint16_t m_port;
    uint32_t m_timeWait;
    uint8_t m_command;
    uint8_t m_scanMask = 0;
    QTimer m_waitTimer;
    QByteArray m_received;
    bool m_answered = false;
};

// A thread that runs one TCP enquiry and ends with it; the finished thread deletes itself.
class KVLQTCOMMON_EXPORT CTcpSocThread : public QThread
{
    Q_OBJECT
public:
    CTcpSocThread(QObject *parent, const QHostAddress &address, uint32_t timeWaitMs, uint8_t command);
    ~CTcpSocThread() override;

    // In the new thread: the socket, owned by that thread.
    void createSocket();
    void connectIP();
    void disconnected();
    std::shared_ptr<CTcpSocProc> tcpSocProc() const { return m_tcpSocProc; }

    // Enquiry threads that exist now, in the whole program (any thread may ask).
    static int liveCount();

signals:
    void signalError(QAbstractSocket::SocketError socketError, QHostAddress hAddress);
    void deviceFound(std::shared_ptr<HylDevice> device);

public slots:
    void errorHandle(QAbstractSocket::SocketError socketError);

protected:
    void run() override;

private:
    std::shared_ptr<CTcpSocProc> m_tcpSocProc;
    QHostAddress m_hostAddress;
    uint32_t m_timeWait;
    uint8_t m_command;
};
