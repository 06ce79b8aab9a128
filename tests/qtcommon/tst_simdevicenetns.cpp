// kvl-test: netns
// A simulated device with what only a network namespace allows: its FTP server on port 21 (which the
// program probes before it opens the command channel) and discovery bound to the any-address.
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include "support/ControlEncoder.h"
#include "support/SimDevice.h"
#include "support/ThreadQuiesce.h"

class TestSimDeviceNetns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { kvlQuiesceThreadsAtExit(); }
    void ftpOnPort21AndDiscoveryOnAnyAddress();
};

void TestSimDeviceNetns::ftpOnPort21AndDiscoveryOnAnyAddress()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("Config")));
    SimDeviceConfig cfg;
    cfg.address = QHostAddress(QStringLiteral("127.0.0.51"));
    cfg.identity.serial = 51;
    cfg.streams = false;
    cfg.ftpRoot = root.path();
    cfg.discoveryBind = QHostAddress(QHostAddress::AnyIPv4);
    SimDevice dev(cfg);
    QVERIFY2(dev.isReady(), qPrintable(dev.errorString()));

    QTcpSocket ftp;
    ftp.connectToHost(cfg.address, 21);
    QVERIFY(ftp.waitForConnected(5000));
    QTRY_VERIFY(ftp.canReadLine());
    QVERIFY(ftp.readLine().startsWith("220"));
    // Only the device's own address: another loopback address has nothing on 21.
    QTcpSocket other;
    other.connectToHost(QHostAddress(QStringLiteral("127.0.0.52")), 21);
    QVERIFY(!other.waitForConnected(5000));

    // Bound to the any-address, discovery hears a datagram sent to any loopback address.
    QUdpSocket host;
    QVERIFY(host.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    QByteArray w;
    ControlEncoder::appendU8(w, 0);
    ControlEncoder::appendU16(w, 0);
    w.append(QByteArray(6, '\0'));
    ControlEncoder::appendU16(w, host.localPort());
    host.writeDatagram(ControlEncoder::frame('W', w), QHostAddress(QStringLiteral("127.0.0.99")), 62726);
    QTRY_VERIFY(host.hasPendingDatagrams());
    QCOMPARE(dev.discovery()->requests().size(), 1);
    QVERIFY(dev.discovery()->requests()[0].answered);
}

QTEST_GUILESS_MAIN(TestSimDeviceNetns)
#include "tst_simdevicenetns.moc"
