// kvl-test: netns
// A subnet scan connects to all 256 addresses of 127.0.0.x: it runs in a network namespace of its own,
// where only this test's device listens.
#include <QtTest>

#include "qtcommon/devicelink/CTcpSocProc.h"
#include "qtcommon/devicelink/HylDuzudAdapter.h"
#include "support/SimControlPeer.h"

class TestDuzudScan : public QObject
{
    Q_OBJECT
private slots:
    void scanFindsTheDeviceAndEndsEveryThread()
    {
        SimIdentity identity;
        identity.serial = 777;
        SimControlPeer peer(QHostAddress(QStringLiteral("127.0.0.7")), identity);
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));

        HylDuzudAdapter adapter;
        // The scan below is given its own 2000, so 1234 serves to show afterwards that the
        // adapter's setting is unchanged.
        adapter.setTimeWait(1234);
        QList<double> steps;
        QList<std::shared_ptr<HylDevice>> found;
        connect(&adapter, &HylDuzudAdapter::scanNetWorkStep, this, [&](double s) { steps << s; });
        connect(&adapter, &HylDuzudAdapter::deviceFound, this,
                [&](std::shared_ptr<HylDevice> d) { found << d; });
        adapter.scanNetWork(QStringLiteral("127.0.0."), 2000);

        // Compared without waiting, so the steps must all be signalled before scanNetWork returns.
        // Step n reports n/256: the first is 1/256 = 0.00390625, the last 256/256 = 1.
        QCOMPARE(steps.size(), 256);
        QCOMPARE(steps.first(), 0.00390625);
        QCOMPARE(steps.last(), 1.0);
        QCOMPARE(adapter.timeWait(), 1234u);
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 10000);
        QCOMPARE(found[0]->serial(), uint16_t(777));
        QCOMPARE(found[0]->netHostInfo().ipAddress().toString(), std::string("127.0.0.7"));
        // Finding the device does not mean that the other connection attempts are over, so the
        // thread count gets a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(CTcpSocThread::liveCount(), 0, 10000);
    }
};

QTEST_GUILESS_MAIN(TestDuzudScan)
#include "tst_duzudscan.moc"
