/*
 * Runs a Python script as a child process and waits for its "READY " line, which carries the port
 * that port() reports from then on. The child's input pipe stays open as its lifeline: stop()
 * closes it to ask for an exit, and both the destructor and a failed wait in start() go through
 * stop().
 */
#include "PyFtpServer.h"

#include <QDeadlineTimer>
#include <QFileInfo>

PyFtpServer::PyFtpServer(const QString &address, quint16 port, const QString &rootDir, const QString &user,
                         const QString &password)
    : m_address(address), m_port(port), m_root(rootDir), m_user(user), m_password(password)
{
}

PyFtpServer::~PyFtpServer()
{
    stop();
}

bool PyFtpServer::start(int timeoutMs)
{
    // Debian's interpreter carries python3-pyftpdlib; another python3 first on PATH may not.
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                : QStringLiteral("python3");
    QStringList args{QStringLiteral(KVL_TEST_SUPPORT_DIR "/pyftp_server.py"), QStringLiteral("--host"), m_address,
                     QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--root"), m_root};
    if (!m_user.isEmpty())
        args << QStringLiteral("--user") << m_user << QStringLiteral("--password") << m_password;
    // Warnings of the server go to the test's own error output; only READY is read from its output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(python, args);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_output = m_process.errorString();
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    QByteArray out;
    while (!deadline.hasExpired()) {
        // At least 1 ms, since the deadline may pass between the loop's test and this call.
        if (m_process.canReadLine() || m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("READY ")) {
                    // "READY 2121" gives 2121; a later start() would ask for this port again.
                    m_port = quint16(line.mid(6).toUInt());
                    return true;
                }
                out += line + '\n';
            }
        }
        // A child that died early ends the wait at once, after its complete lines were collected.
        if (m_process.state() != QProcess::Running)
            break;
    }
    m_output = QString::fromUtf8(out);
    stop();
    return false;
}

void PyFtpServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel(); // the server exits when its input closes
    // With the kill, stopping blocks for about 6 seconds at worst.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}
