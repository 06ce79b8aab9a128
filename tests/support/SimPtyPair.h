#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A serial link for the tests: socat joins two pseudo-terminals (raw, no echo) and links them as
// <folder>/ttyDevice and <folder>/ttyHost. The device simulator opens devicePath()
// (SimControlPeer::onSerialPort), the program under test hostPath(). Ptys ignore the baud rate.
// start() returns once both links exist; the destructor ends socat.
class SimPtyPair
{
public:
    SimPtyPair();
    ~SimPtyPair();
    SimPtyPair(const SimPtyPair &) = delete;
    SimPtyPair &operator=(const SimPtyPair &) = delete;

    bool start(int timeoutMs = 5000);
    QString devicePath() const;
    QString hostPath() const;
    // What socat printed, for a failure message.
    QString output() const;

private:
    QTemporaryDir m_dir;
    QProcess m_socat;
};
