#pragma once

#include <QHostAddress>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

// A veth pair inside the test's own network namespace (tests marked "// kvl-test: netns"), each end up
// and running with an IPv4 address of one /24 subnet: what the program takes for a real network (its
// network watch skips loopback, and dummy links are not available everywhere), and a path on which a
// broadcast from one end reaches a peer that listens on the other. Made without a Qt event loop, so it
// may come before the application object; the links go with the namespace.
//
//     NetnsVethPair link(QStringLiteral("kvlwalk"), QStringLiteral("10.77.0"));
//     QVERIFY2(link.isValid(), qPrintable(link.errorString()));
//     // link.hostAddress() is 10.77.0.1, link.peerAddress() 10.77.0.2
class NetnsVethPair
{
public:
    NetnsVethPair(const QString &name, const QString &subnet24, int upTimeoutMs = 10000)
        : m_host(name + QStringLiteral("0"))
        , m_peer(name + QStringLiteral("1"))
        , m_hostAddress(subnet24 + QStringLiteral(".1"))
        , m_peerAddress(subnet24 + QStringLiteral(".2"))
    {
        const QList<QStringList> commands{
            {"link", "add", m_host, "type", "veth", "peer", "name", m_peer},
            {"addr", "add", m_hostAddress.toString() + "/24", "dev", m_host},
            {"addr", "add", m_peerAddress.toString() + "/24", "dev", m_peer},
            {"link", "set", m_host, "up"},
            {"link", "set", m_peer, "up"},
        };
        for (const QStringList &args : commands) {
            if (!ip(args)) {
                m_error = QStringLiteral("ip %1 failed (not in a network namespace of the test's own?)")
                              .arg(args.join(QLatin1Char(' ')));
                return;
            }
        }
        // The carrier comes a moment after both ends are up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(upTimeoutMs);
        while (!(running(m_host) && running(m_peer))) {
            if (std::chrono::steady_clock::now() > deadline) {
                m_error = QStringLiteral("%1 and %2 are not running after %3 ms")
                              .arg(m_host, m_peer)
                              .arg(upTimeoutMs);
                return;
            }
            QThread::msleep(20);
        }
        m_valid = true;
    }

    bool isValid() const { return m_valid; }
    QString errorString() const { return m_error; }
    QHostAddress hostAddress() const { return m_hostAddress; }
    QHostAddress peerAddress() const { return m_peerAddress; }

private:
    static bool running(const QString &name)
    {
        const QNetworkInterface iface = QNetworkInterface::interfaceFromName(name);
        const auto wanted = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
        return iface.isValid() && (iface.flags() & wanted) == wanted;
    }

    static bool ip(const QStringList &args)
    {
        std::vector<QByteArray> bytes{QByteArrayLiteral("ip")};
        for (const QString &a : args)
            bytes.push_back(a.toLatin1());
        std::vector<char *> argv;
        for (QByteArray &b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    QString m_host;
    QString m_peer;
    QHostAddress m_hostAddress;
    QHostAddress m_peerAddress;
    QString m_error;
    bool m_valid = false;
};
