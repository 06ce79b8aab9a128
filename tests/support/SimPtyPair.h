#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A serial link for the tests: socat joins two pseudo-terminals (raw, no echo) and links them as
// <folder>/ttyDevice and <folder>/ttyHost. The device simulator opens devicePath()
// (SimControlPeer::onSerialPort), the program under test hostPath(). Ptys ignore the baud rate.
// start() returns once both links exist; stop() and the destructor end socat.
class SimPtyPair
{
public:
    SimPtyPair();
    ~SimPtyPair();
    SimPtyPair(const SimPtyPair &) = delete;
    SimPtyPair &operator=(const SimPtyPair &) = delete;

    // The deadline is generous: on a busy computer starting socat alone can take seconds, and the
    // wait ends as soon as both links are there.
    bool start(int timeoutMs = 30000);
    // Ends socat, as a cable pulled: both ends see the link gone and the links vanish. start() joins
    // a new pair under the same paths.
    void stop();
    QString devicePath() const;
    QString hostPath() const;
    // What socat printed, for a failure message.
    QString output() const;

private:
    QTemporaryDir m_dir;
    QProcess m_socat;
};
