/*
 * Runs a Python FTP server script as a child process and controls it through its standard streams.
 * start() turns the public fields into arguments, then blocks until the script prints a "READY"
 * line with its port. stop() closes the child's standard input and kills the process only if it
 * does not exit in time. The fields are read just once, in start(), so later changes do not reach
 * a running server.
 */
#include "FtpPyServer.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include "ThreadQuiesce.h"

FtpPyServer::~FtpPyServer()
{
    stop();
}

bool FtpPyServer::start(const QString &address, quint16 port, const QString &root, QString *why)
{
    kvlQuiesceThreadsAtExit();
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
                               ? QStringLiteral("/usr/bin/python3")
                               : QStringLiteral("python3");
    m_address = address;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral(KVL_TEST_SUPPORT_DIR "/pyftp_server.py"),
                     QStringLiteral("--host"),
                     address,
                     QStringLiteral("--port"),
                     QString::number(port),
                     QStringLiteral("--root"),
                     root};
    if (!user.isEmpty())
        args << QStringLiteral("--user") << user << QStringLiteral("--password") << password;
    if (lateAbor)
        args << QStringLiteral("--late-abor");
    if (throttleBytesPerSec > 0)
        args << QStringLiteral("--throttle") << QString::number(throttleBytesPerSec);
    if (!repliesLog.isEmpty())
        args << QStringLiteral("--replies") << repliesLog;
    m_process.start(python, args);
    if (!m_process.waitForStarted(5000)) {
        if (why)
            *why = QStringLiteral("cannot start %1: %2").arg(python, m_process.errorString());
        return false;
    }
    // One deadline covers all the reads together, so output arriving in dribbles cannot extend the
    // wait past 15 seconds.
    QDeadlineTimer deadline(15000);
    QByteArray out;
    while (!deadline.hasExpired()) {
        if (!m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        // Output is accumulated because the line may arrive in parts; it is parsed only once its
        // newline is there. "READY 2121\n" has its newline at 10, so four characters from offset 6
        // give 2121.
        out += m_process.readAllStandardOutput();
        const int at = out.indexOf("READY ");
        const int end = out.indexOf('\n', at);
        if (at >= 0 && end > at) {
            m_port = quint16(out.mid(at + 6, end - at - 6).trimmed().toUInt());
            return m_port != 0;
        }
    }
    if (why)
        *why = QStringLiteral("pyftpdlib did not start on %1:%2 (%3)")
                   .arg(address)
                   .arg(port)
                   .arg(QString::fromLocal8Bit(out));
    stop();
    return false;
}

void FtpPyServer::stop()
{
    // Makes a second call harmless, such as the destructor's after a failed start() has already
    // stopped the process.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}
