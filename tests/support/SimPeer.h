#pragma once

#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QThread>

class QTcpServer;

#include <functional>
#include <optional>

// Base of the simulated device peers (SimControlPeer, SimStreamPeer, SimDiscoveryPeer).
//
// Every peer runs its sockets in a thread of its own, so a test that waits on a signal (QTRY_*,
// QSignalSpy::wait) never stalls the device. A peer listens before its constructor returns. Its public
// methods may be called from any thread; what it received is read back through copies (frames(), ...)
// and its signals are delivered in the thread that created the peer (queued), so QSignalSpy and
// QTRY_COMPARE work in the test thread as usual. All time stamps are simSteadyMs() values.
//
// Each device binds only its own loopback address 127.0.0.N with the device's real ports; ports below
// 1024 and the any-address (broadcasts) belong in tests marked "// kvl-test: netns".

// Milliseconds of the steady (monotonic) clock: the time base of every time stamp a peer records.
qint64 simSteadyMs();

// Something a peer does wrong on purpose, so that a test can assert what the user then sees.
// Faults queue up; each one spoils `times` matching answers (-1: every answer until clearFaults()).
struct SimFault
{
    enum Kind {
        Refuse,      // stop listening (TCP: connections refused; UDP: port closed) until clearFaults()
        Drop,        // close the connection instead of answering (stream: right after the next frame)
        Stall,       // read and send nothing for `arg` ms (0: until clearFaults()); the connection stays
        Garbage,     // write `bytes` (default "xy\x01z") in front of the answer / next frame
        BadCrc,      // answer with the CRC inverted
        Split,       // write the answer / next frame in two writes, the first of `arg` bytes, 30 ms apart
        TwoFrames,   // write the answer and then `bytes` (default: the answer again) in one write;
                     // stream: the next two frames in one write
        Undecodable, // answer with the request's code but `bytes` as payload (default: one byte 0xFF)
        Late,        // answer `arg` ms late
        Silent,      // no answer at all
        WrongRate,   // stream: the set-up chunks claim `arg` samples per second
        SequenceGap, // stream: the next event's sequence number jumps `arg` (default 1) events ahead
        Replace, // control: write `bytes` as they stand in place of the answer (e.g. a "C" frame to an "E")
        Cut,     // stream: write the next frame without `arg` bytes (default 1000) from its middle, as a
                 // device that writes a frame in pieces and loses one
        NotifyStart, // stream: answer the next start message with notification `arg` (default 5, "Device
                     // is logging") instead of data; 1, 3 and 5 then close the connection
        Repeat,      // stream: before the next event header, send the last second again: its header and
                     // its last `arg` data frames (0: all of them), as a device that sends a second twice
        HeaderTwice, // stream: the next event header sent twice in a row, before any data of its second
    };
    Kind kind = Silent;
    char code = 0; // control and discovery: the request code it applies to; 0 any
    int times = 1;
    int arg = 0;
    QByteArray bytes;
    int skip = 0; // the first `skip` matching answers (stream: frames of the code) pass unspoiled
};

// A copy of a peer's record list in storage of its own, made under the peer's lock. A plain copy would
// share the list's storage, which the peer's thread grows in place once it sees no copy left sharing it: a
// test still reading an element of its copy would race with that move.
template<typename T>
QList<T> simRecordsCopy(const QList<T> &records)
{
    return QList<T>(records.cbegin(), records.cend());
}

class SimPeer : public QObject
{
    Q_OBJECT
public:
    ~SimPeer() override;
    SimPeer(const SimPeer &) = delete;
    SimPeer &operator=(const SimPeer &) = delete;

    QHostAddress address() const { return m_address; }
    quint16 port() const { return m_port; }
    // False when the port could not be bound (already taken, below 1024 outside a namespace); see
    // errorString().
    bool isListening() const;
    QString errorString() const;

    // Thread-safe.
    void addFault(const SimFault &fault);
    void clearFaults();

    int connectionCount() const; // connections accepted since the start (serial: the port opened)
    bool hasClient() const;      // a connection is open now

signals:
    void clientConnected();
    void clientDisconnected();

protected:
    SimPeer(const QHostAddress &address, quint16 port, QObject *parent);

    // Runs fn in the peer thread and waits for it (directly when already there).
    void runInPeer(const std::function<void()> &fn);
    // Runs fn later in the thread that created the peer (for signals and owner-side bookkeeping).
    void postToOwner(const std::function<void()> &fn);
    // Parent for every object of the peer thread; deleted there by shutdown().
    QObject *peerContext() const { return m_context; }
    // Derived destructors call this first: deletes the peer objects in their thread and ends it.
    void shutdown();

    // Peer thread: the first queued fault of one of the kinds for this code, consumed once.
    std::optional<SimFault> takeFault(char code, std::initializer_list<SimFault::Kind> kinds);
    bool hasFault(SimFault::Kind kind) const;
    // Peer thread: called after the fault list changed; cleared is true after clearFaults().
    virtual void faultsChanged(bool cleared) { Q_UNUSED(cleared); }

    void setListening(bool listening, const QString &error = QString());
    // Peer thread: listens on address():port(), noting the outcome.
    void listenOn(QTcpServer *server);
    // Peer thread: counts a connection opened or closed and tells the owner.
    void noteConnection(bool opened);

private:
    QHostAddress m_address;
    quint16 m_port;
    QThread m_thread;
    QObject *m_context = nullptr;
    mutable QMutex m_mutex;
    QList<SimFault> m_faults;
    bool m_listening = false;
    QString m_error;
    int m_connections = 0;
    int m_open = 0;
};
