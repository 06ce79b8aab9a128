#pragma once

#include <QProcess>
#include <QString>

// A real FTP server (pyftpdlib) on a loopback address for the tests, serving one local folder.
// Empty and anonymous logins may read and write; a named user with a password can be added.
// start() returns once the server listens; the destructor stops it.
class PyFtpServer
{
public:
    PyFtpServer(const QString &address, quint16 port, const QString &rootDir, const QString &user = QString(),
                const QString &password = QString());
    ~PyFtpServer();
    PyFtpServer(const PyFtpServer &) = delete;
    PyFtpServer &operator=(const PyFtpServer &) = delete;

    bool start(int timeoutMs = 15000);
    void stop();
    quint16 port() const { return m_port; }
    // What the server printed, for a failure message.
    QString output() const { return m_output; }

private:
    QProcess m_process;
    QString m_address;
    quint16 m_port;
    QString m_root;
    QString m_user;
    QString m_password;
    QString m_output;
};
