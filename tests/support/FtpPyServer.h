#pragma once

#include <QProcess>
#include <QString>

// A real FTP server (python3-pyftpdlib) serving a folder on a loopback address. Empty and anonymous logins
// may read and write; a named user with a password can be added. Started by the test, stopped when this
// object is destroyed (or when the test process dies: the server exits when its standard input closes).
class FtpPyServer
{
public:
    FtpPyServer() = default;
    ~FtpPyServer();
    FtpPyServer(const FtpPyServer &) = delete;
    FtpPyServer &operator=(const FtpPyServer &) = delete;

    // Set before start().
    QString user;
    QString password;
    // ABOR is read only once the running transfer has ended: its reply goes out first, then
    // "225 No transfer to ABOR.".
    bool lateAbor = false;
    // When above 0, each data connection sends this many bytes at a time, then pauses for about two
    // seconds: a larger file is seen in progress.
    int throttleBytesPerSec = 0;
    // When set, every reply the server sends is appended to this file, one per line.
    QString repliesLog;

    // Starts serving root on address:port (port 0: any free port). False, with a reason, on failure.
    bool start(const QString &address, quint16 port, const QString &root, QString *why = nullptr);
    void stop();
    quint16 port() const { return m_port; }
    QString address() const { return m_address; }

private:
    QProcess m_process;
    QString m_address;
    quint16 m_port = 0;
};
