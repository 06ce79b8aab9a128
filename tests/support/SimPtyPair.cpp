/*
 * Runs socat to join two raw ptys, each reachable through a link in this object's directory, so
 * that bytes written to one end come out of the other. start() returns true once both links exist,
 * and stop(), which the destructor also calls, ends the process and removes them.
 */
#include "SimPtyPair.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

SimPtyPair::SimPtyPair()
{
    m_socat.setProcessChannelMode(QProcess::MergedChannels);
}

SimPtyPair::~SimPtyPair()
{
    stop();
}

void SimPtyPair::stop()
{
    if (m_socat.state() != QProcess::NotRunning) {
        m_socat.terminate();
        if (!m_socat.waitForFinished(3000)) {
            m_socat.kill();
            m_socat.waitForFinished(3000);
        }
    }
    // A killed socat leaves its links behind.
    QFile::remove(devicePath());
    QFile::remove(hostPath());
}

QString SimPtyPair::devicePath() const
{
    return m_dir.filePath(QStringLiteral("ttyDevice"));
}

QString SimPtyPair::hostPath() const
{
    return m_dir.filePath(QStringLiteral("ttyHost"));
}

// Reading drains the buffer, so each call returns only what arrived since the last one.
QString SimPtyPair::output() const
{
    return QString::fromLocal8Bit(const_cast<QProcess &>(m_socat).readAll());
}

// The timeout applies to each of the two waits: 2000 can take about 4000 ms. After a false return
// socat may still run until stop().
bool SimPtyPair::start(int timeoutMs)
{
    if (!m_dir.isValid())
        return false;
    m_socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + devicePath(),
                                            QStringLiteral("pty,raw,echo=0,link=") + hostPath()});
    if (!m_socat.waitForStarted(timeoutMs))
        return false;
    // socat creates the links after it started; nothing signals it, so look for them.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(devicePath()) && QFileInfo::exists(hostPath()))
            return true;
        if (m_socat.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(10);
    }
    return false;
}
