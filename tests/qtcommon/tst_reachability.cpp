// kvl-test: netns
// Reachability of devices: port probes against listeners on the test's own 127.0.0.N, and ICMP echoes inside
// the test's network namespace (where it may make a target silent, or take loopback away).
#include <QtTest>

#include "common/KvlNetHostInfo.h"
#include "qtcommon/devicelink/HylConnectionChecker.h"
#include "qtcommon/devicelink/IpChecker.h"
#include "qtcommon/devicelink/KvlPingHelper.h"
#include "support/LogCapture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

uint32_t ip(const char *text)
{
    return QHostAddress(QLatin1String(text)).toIPv4Address();
}

// The default type is probed with a TCP connection; the array kind, which is not, has to be passed
// explicitly.
HylDevice device(uint16_t serial, const char *address, HylDeviceType type = HylDeviceType(5))
{
    return HylDevice(serial, type, KvlNetHostInfo(ip(address)), HylJobTagMap{});
}

// A listening socket whose accept queue is full and that never accepts: a further connection attempt's
// handshake never completes.
class StalledListener
{
public:
    // Binds, listens and then fills the queue with connections of its own. Failures end up in
    // m_ok, which a test has to check through ok() before relying on the stall. The fillers
    // connect asynchronously, so this needs a running application whose events qWaitFor() can
    // process.
    explicit StalledListener(const char *address, quint16 port)
    {
        // A plain socket, because a QTcpServer would accept the waiting connections as soon as the
        // event loop ran, and the queue would empty.
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(ip(address));
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0
               && ::listen(m_fd, 0) == 0;
        for (int i = 0; m_ok && i < 3; ++i) {
            auto *filler = new QTcpSocket;
            filler->connectToHost(QHostAddress(QLatin1String(address)), port);
            m_fillers.emplace_back(filler);
        }
        // The fillers' handshakes take the queue: with a backlog of 0, one finished handshake fills it.
        m_ok = m_ok && QTest::qWaitFor([this] { return queued() > 0; }, 10000);
    }
    // The descriptor is still -1 if socket() failed, and must not be closed then.
    ~StalledListener()
    {
        m_fillers.clear();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_ok; }

private:
    // The finished handshakes waiting in the accept queue (what a listener's TCP_INFO counts as unacked).
    int queued() const
    {
        tcp_info info{};
        socklen_t size = sizeof info;
        // A failed query counts as an empty queue, so the wait in the constructor runs out and
        // ok() returns false.
        return ::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 ? int(info.tcpi_unacked) : 0;
    }

    int m_fd = -1;
    bool m_ok = false;
    // Kept for the listener's whole life, so that the connections filling its queue stay open
    // during the test.
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
};

bool writeProc(const char *path, const char *value)
{
    QFile file(QString::fromLatin1(path));
    // QFile buffers, so write() can succeed before the kernel has seen the value. A refusal by the
    // proc entry shows up in flush(), which is why its result counts too.
    return file.open(QIODevice::WriteOnly) && file.write(value) > 0 && file.flush();
}

} // namespace

// Some tests change state shared by the whole process or namespace: the echo setting, a route, the
// echo function. Each puts it back before comparing results, because a failed QCOMPARE returns
// from the test at once and would skip the clean-up.
class TestReachability : public QObject
{
    Q_OBJECT

private slots:
    void probeOutcomes_data();
    void probeOutcomes();
    void deviceWithoutAddressIsReportedAtOnce();
    void stalledHandshakeIsReportedOnceAtTheTimeOut();
    void echoOfALiveAddress();
    void echoOfASilentAddress();
    void echoThatCannotBeSent();
    void concurrentIpChecks();
};

void TestReachability::probeOutcomes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("listen");
    QTest::addColumn<int>("network");
    QTest::addColumn<int>("port");
    QTest::newRow("open port") << 5 << true << int(HYL_NET_REACHABLE) << int(HYL_CONN_AVAILABLE);
    // With no listener, loopback rejects the connection at once, so this outcome comes from the
    // refusal and not from the time-out. The host is then reported unreachable as well, although
    // its address exists.
    QTest::newRow("refused") << 5 << false << int(HYL_NET_UNREACHABLE) << int(HYL_CONN_UNAVAILABLE);
    // UDP has no handshake: the array kind is reported reachable with nothing listening.
    QTest::newRow("array kind, nothing listening")
        << int(HYL_DEV_QVR) << false << int(HYL_NET_REACHABLE) << int(HYL_CONN_AVAILABLE);
}

void TestReachability::probeOutcomes()
{
    QFETCH(int, type);
    QFETCH(bool, listen);
    QFETCH(int, network);
    QFETCH(int, port);

    QTcpServer server;
    if (listen)
        QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.3")), 2121));
    HylConnectionChecker checker;
    // Shorter than the 1000 ms of silence checked at the end, so a timer left running after the
    // result would fire within that window and be caught.
    checker.setConnectionTimeout(700);
    QSignalSpy net(&checker, &HylConnectionChecker::netHostStatus);
    QSignalSpy ports(&checker, &HylConnectionChecker::portStatus);
    checker.checkPort(device(77, "127.0.0.3", HylDeviceType(type)), HylPort(2121));
    // Waits for the port status alone and then expects the network status to be there already, so
    // the latter must not come later.
    QTRY_COMPARE(ports.count(), 1);
    QCOMPARE(net.count(), 1);
    QCOMPARE(net[0][0].value<HylDevice>().serial(), uint16_t(77));
    QCOMPARE(net[0][1].value<HylPort>(), HylPort(2121));
    QCOMPARE(int(net[0][2].value<HylNetworkStatus>()), network);
    QCOMPARE(int(ports[0][2].value<HylPortConnStatus>()), port);
    // Nothing more once the time-out has passed.
    QVERIFY(!ports.wait(1000));
    QCOMPARE(net.count(), 1);
}

void TestReachability::deviceWithoutAddressIsReportedAtOnce()
{
    HylConnectionChecker checker;
    // Both signals write to one list, because two separate spies would not show which came first.
    QStringList order;
    connect(&checker, &HylConnectionChecker::netHostStatus, this,
            [&](HylDevice, HylPort, HylNetworkStatus s) { order << QStringLiteral("net %1").arg(int(s)); });
    connect(&checker, &HylConnectionChecker::portStatus, this,
            [&](HylDevice, HylPort, HylPortConnStatus s) { order << QStringLiteral("port %1").arg(int(s)); });
    checker.checkPort(device(1, "0.0.0.0"), HYL_PORT_FTP);
    // Compared without waiting, so both signals have to be emitted inside checkPort() when there
    // is no address to probe.
    QCOMPARE(order, QStringList({QStringLiteral("net %1").arg(int(HYL_NET_NO_IP)),
                                 QStringLiteral("port %1").arg(int(HYL_CONN_UNAVAILABLE))}));
}

void TestReachability::stalledHandshakeIsReportedOnceAtTheTimeOut()
{
    StalledListener listener("127.0.0.4", 2121);
    QVERIFY(listener.ok());
    HylConnectionChecker checker;
    checker.setConnectionTimeout(1000);
    QCOMPARE(checker.connectionTimeout(), 1000);
    QSignalSpy ports(&checker, &HylConnectionChecker::portStatus);
    QElapsedTimer clock;
    clock.start();
    checker.checkPort(device(2, "127.0.0.4"), HylPort(2121));
    QVERIFY(ports.wait(5000));
    // The lower bound shows that the time-out ended the attempt, not an early refusal. The 100 ms
    // of slack allow for Qt's coarse timers, which may fire slightly early.
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(ports[0][2].value<HylPortConnStatus>(), HYL_CONN_UNAVAILABLE);
    // The abandoned attempt never reports again, however its handshake ends.
    QVERIFY(!ports.wait(2500));
}

void TestReachability::echoOfALiveAddress()
{
    LogCapture capture;
    QCOMPARE(KvlPingHelper::pingHost(KvlIpAddr(ip("127.0.0.1")), 1000), KvlPingReplied);
    // The log is searched piece by piece because the round-trip time in it differs from run to
    // run.
    QVERIFY2(QString::fromStdString(capture.text()).contains("Sent icmp message to 127.0.0.1\n"),
             capture.text().c_str());
    QVERIFY(QString::fromStdString(capture.text()).contains("Received 1 icmp message response \n"));
    QVERIFY(QString::fromStdString(capture.text()).contains("Received from 127.0.0.1\n"));
    QVERIFY(QString::fromStdString(capture.text()).contains(" milliseconds \n"));
}

void TestReachability::echoOfASilentAddress()
{
    if (!writeProc("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1"))
        QSKIP("this namespace does not let the test silence echo replies");
    LogCapture capture;
    const KvlEchoOutcome outcome = KvlPingHelper::echo(KvlIpAddr(ip("127.0.0.1")), 200);
    const KvlPingResult result = KvlPingHelper::pingHost(KvlIpAddr(ip("127.0.0.1")), 200);
    // Restored before the first check, and after both calls, since each of them needs the silence.
    writeProc("/proc/sys/net/ipv4/icmp_echo_ignore_all", "0");
    QVERIFY(outcome.sent);
    // Sent but unanswered: the time-out code together with sent being true is what sets this case
    // apart from a request that never left.
    QCOMPARE(outcome.errorCode, KvlPingHelper::kTimedOutError);
    QCOMPARE(result, KvlPingNoReply);
    // Two requests were made but the text appears once: pingHost() writes the diagnostic, while
    // echo() just returns its outcome. The 11010 is the time-out code that Windows uses for
    // IcmpSendEcho.
    QCOMPARE(capture.text(),
             std::string("Call to IcmpSendEcho failed.\nIcmpSendEcho returned error: 11010\n"));
}

// Without a route the request never leaves: "could not send", not "no reply". The namespace's route to the
// rest of 127/8 is taken away for the moment (127.0.0.1 itself stays).
void TestReachability::echoThatCannotBeSent()
{
    // One list serves both the removal and the restoring, so the route put back is the one taken
    // away.
    const QStringList route = {"local", "127.0.0.0/8", "dev", "lo", "table", "local"};
    // A missing ip tool also gives a non-zero result, so the test is skipped then too.
    if (QProcess::execute(QStringLiteral("ip"), QStringList({"route", "del"}) + route) != 0)
        QSKIP("cannot change this namespace's routes");
    const KvlEchoOutcome outcome = KvlPingHelper::echo(KvlIpAddr(ip("127.0.0.99")), 200);
    QProcess::execute(QStringLiteral("ip"), QStringList({"route", "add"}) + route);
    QVERIFY(!outcome.sent);
    QCOMPARE(outcome.replies, 0);
    // When sending fails, the error code is the system's errno value and not one of the
    // Windows-style codes used for a time-out.
    QCOMPARE(outcome.errorCode, uint32_t(ENETUNREACH));
    QCOMPARE(
        KvlPingHelper::diagnostic(KvlIpAddr(ip("127.0.0.99")), outcome),
        QStringLiteral("Call to IcmpSendEcho failed.\nIcmpSendEcho returned error: %1").arg(ENETUNREACH));
}

void TestReachability::concurrentIpChecks()
{
    // Replaces the real echo for the whole process, so no packets are sent and the outcome depends
    // on the address alone. The function uses just its arguments and locals, which lets several
    // checks call it at the same time.
    KvlPingHelper::setEchoFunction([](const KvlIpAddr &address, uint32_t) {
        KvlEchoOutcome outcome;
        outcome.sent = true;
        if (address.toInt() == ip("127.0.0.8")) {
            outcome.replies = 1;
            outcome.replyFrom = address;
        } else {
            outcome.errorCode = KvlPingHelper::kTimedOutError;
        }
        return outcome;
    });
    IpChecker inUse(device(8, "127.0.0.8"), KvlNetHostInfo(ip("127.0.0.8")));
    IpChecker free(device(9, "127.0.0.9"), KvlNetHostInfo(ip("127.0.0.9")));
    QSignalSpy inUseSpy(&inUse, &IpChecker::ipCheckResult);
    QSignalSpy freeSpy(&free, &IpChecker::ipCheckResult);
    inUse.checkIpExistence();
    // Started before the first result is awaited, so that the two checks can overlap.
    free.checkIpExistence();
    QTRY_COMPARE(inUseSpy.count(), 1);
    QTRY_COMPARE(freeSpy.count(), 1);
    // An empty function ends the replacement. This must wait until both results are in, or a check
    // still under way could send a real echo.
    KvlPingHelper::setEchoFunction({});
    QCOMPARE(inUseSpy[0][0].value<KvlPingResult>(), KvlPingReplied);
    // Each result has to bring back its own device and address, which shows that overlapping
    // checks do not mix up their answers.
    QCOMPARE(inUseSpy[0][1].value<HylDevice>().serial(), uint16_t(8));
    QCOMPARE(inUseSpy[0][2].value<KvlNetHostInfo>().ipAddress().toInt(), ip("127.0.0.8"));
    QCOMPARE(freeSpy[0][0].value<KvlPingResult>(), KvlPingNoReply);
    QCOMPARE(freeSpy[0][1].value<HylDevice>().serial(), uint16_t(9));
    QCOMPARE(freeSpy[0][2].value<KvlNetHostInfo>().ipAddress().toInt(), ip("127.0.0.9"));
}

QTEST_GUILESS_MAIN(TestReachability)
#include "tst_reachability.moc"
