/*
 * Runs HylDuzudAdapter against a simulated peer on loopback addresses and checks both what it
 * sends and what it signals. For broadcasts the adapter is given a made-up interface list and the
 * peer as its target, both set before the enquiry goes out. The peer keeps the requests it
 * received, to be compared or decoded, while its answers come back as adapter signals gathered in
 * local lists. The traffic needs a running event loop, hence the QTRY macros, which process events
 * until the value is right or time runs out.
 */
#include <QtTest>

#include <QUdpSocket>

#include "qtcommon/devicelink/HylDuzudAdapter.h"
#include "support/LogCapture.h"
#include "support/SimDiscoveryPeer.h"

namespace {

QHostAddress address(int n)
{
    return QHostAddress(QStringLiteral("127.0.37.%1").arg(n));
}

DuzudEncoder::NetSettings device(uint16_t serial)
{
    DuzudEncoder::NetSettings s;
    s.deviceType = 5;
    s.serial = serial;
    s.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    s.ip = 0xC0A80105;
    s.mask = 0xFFFFFF00;
    return s;
}

// The computer as the test sees it: two local addresses on two interfaces, broadcasts going to the
// simulated device's own address.
void twoInterfaces(HylDuzudAdapter &adapter, const SimDiscoveryPeer &peer)
{
    adapter.setInterfaceSource([] {
        return QList<HylNetIfaceAddr>{{address(11), 0, address(11)}, {address(12), 0, address(12)}};
    });
    adapter.setBroadcastTarget(peer.address(), peer.port());
}

using DevicePtr = std::shared_ptr<HylDevice>;

} // namespace

class TestDuzudBroadcast : public QObject
{
    Q_OBJECT
private slots:
    // One enquiry over two interfaces makes two requests and two answers, so the same serial is
    // reported twice and commsIfaceAddr is what tells the reports apart.
    void enquiryGoesOutFromEveryAddressAndEachAnswerNamesItsInterface()
    {
        SimDiscoveryPeer peer(address(1), device(4321));
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
        HylDuzudAdapter adapter;
        twoInterfaces(adapter, peer);
        QList<DevicePtr> found;
        connect(&adapter, &HylDuzudAdapter::deviceFound, this, [&](DevicePtr d) { found << d; });
        adapter.netEnquire(HylDeviceType(5), 4321);

        QTRY_COMPARE(peer.requests().size(), 2);
        QStringList senders;
        for (const SimDatagram &r : peer.requests()) {
            QCOMPARE(r.code, 'W');
            QCOMPARE(r.answerPort, r.senderPort); // each datagram names the port of its own socket
            senders << r.sender.toString();
        }
        // The two datagrams may arrive in either order, so the senders are sorted before they are
        // compared.
        senders.sort();
        QCOMPARE(senders, QStringList({"127.0.37.11", "127.0.37.12"}));

        QTRY_COMPARE(found.size(), 2);
        QStringList ifaces;
        for (const DevicePtr &d : found) {
            QCOMPARE(d->serial(), uint16_t(4321));
            ifaces << QString::fromStdString(d->commsIfaceAddr().toString());
        }
        ifaces.sort();
        QCOMPARE(ifaces, QStringList({"127.0.37.11", "127.0.37.12"}));
    }

    void enquiryByTypeAndSerialCarriesNoSettings()
    {
        SimDiscoveryPeer peer(address(2), device(4321));
        HylDuzudAdapter adapter;
        adapter.setInterfaceSource([] { return QList<HylNetIfaceAddr>{{address(13), 0, address(13)}}; });
        adapter.setBroadcastTarget(peer.address(), peer.port());
        // Type 7 and serial 99 differ from the peer's 5 and 4321, so finding them in the request
        // shows that they come from this call.
        adapter.netEnquire(HylDeviceType(7), 99);
        QTRY_COMPARE(peer.requests().size(), 1);
        const auto request = DuzudEncoder::decodeRequest(peer.requests().at(0).raw);
        // QVERIFY leaves the test if decoding failed, before the result is dereferenced below.
        QVERIFY(request);
        QCOMPARE(request->deviceType, uint8_t(7));
        QCOMPARE(request->serial, uint16_t(99));
        QCOMPARE(request->settings.ip, 0u);
        QCOMPARE(request->settings.mask, 0u);
    }

    void changeAndReset()
    {
        SimDiscoveryPeer peer(address(3), device(4321));
        HylDuzudAdapter adapter;
        adapter.setInterfaceSource([] { return QList<HylNetIfaceAddr>{{address(14), 0, address(14)}}; });
        adapter.setBroadcastTarget(peer.address(), peer.port());
        QList<DevicePtr> changed;
        QStringList errors;
        QList<KvlMacAddr> resets;
        connect(&adapter, &HylDuzudAdapter::deviceChanged, this, [&](DevicePtr d) { changed << d; });
        connect(&adapter, &HylDuzudAdapter::error, this, [&](QString e) { errors << e; });
        connect(&adapter, &HylDuzudAdapter::deviceReset, this, [&](KvlMacAddr m) { resets << m; });

        peer.setChangeVerdict(4);
        adapter.changeNetSettings(4321, HylDeviceType(5), KvlNetHostInfo(0xC0A801FFu));
        QTRY_COMPARE(errors.size(), 1);
        QVERIFY(errors[0].endsWith(QStringLiteral("Reason: The IP address was a broadcast address.")));
        // Checked once the error has arrived: a refused change must not be reported as done as
        // well.
        QVERIFY(changed.isEmpty());

        peer.setChangeVerdict(0);
        adapter.changeNetSettings(4321, HylDeviceType(5), KvlNetHostInfo(0xC0A80106u));
        QTRY_COMPARE(changed.size(), 1);

        const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
        adapter.resetDevice(KvlMacAddr(mac));
        QTRY_COMPARE(resets.size(), 1);
        QCOMPARE(resets[0], KvlMacAddr(mac));
    }

    void broadcastSocketsEndWithTheirLifetime()
    {
        SimDiscoveryPeer peer(address(4), device(4321));
        HylDuzudAdapter adapter;
        twoInterfaces(adapter, peer);
        // Has to precede the enquiry that opens the sockets. The peer answers as in the first
        // test, yet both sockets raise timeout, so the signal marks the end of a socket's 100 ms
        // and not a missing answer.
        adapter.setSocketLifetimeMs(100);
        QSignalSpy timeouts(&adapter, &HylDuzudAdapter::timeout);
        adapter.netEnquire(HylDeviceType(5), 4321);
        QTRY_COMPARE(timeouts.count(), 2);
        // Polled, because a socket may still be a child of the adapter at the moment its timeout
        // is signalled.
        QTRY_VERIFY(adapter.findChildren<QUdpSocket *>().isEmpty());
    }

    // The single-address enquiry hears the enquired address only; its socket stands for no interface.
    void udpEnquiryOfOneAddress()
    {
        SimDiscoveryPeer peer(address(5), device(4321));
        HylDuzudAdapter adapter;
        QList<DevicePtr> found;
        QStringList errors;
        connect(&adapter, &HylDuzudAdapter::deviceFound, this, [&](DevicePtr d) { found << d; });
        connect(&adapter, &HylDuzudAdapter::error, this, [&](QString e) { errors << e; });
        LogCapture log;
        for (int i = 0; i < 4; ++i)
            adapter.netEnquireUDPIPAddr(address(6), false, false); // nobody there: four unanswered
        adapter.netEnquireUDPIPAddr(peer.address(), false, false);
        QTRY_COMPARE(found.size(), 1);
        QCOMPARE(found[0]->commsIfaceAddr().toInt(), 0u);
        QVERIFY(log.text().find("INVALID INTERFACE!") != std::string::npos);
        const auto request = DuzudEncoder::decodeRequest(peer.requests().at(0).raw);
        QCOMPARE(request->deviceType, uint8_t(0));
        QCOMPARE(request->serial, uint16_t(0));
        // The answer started the count again: five more unanswered enquiries raise nothing yet.
        for (int i = 0; i < 5; ++i)
            adapter.netEnquireUDPIPAddr(address(6), false, false);
        QVERIFY(errors.isEmpty());
        // The sixth unanswered enquiry in a row raises the error, and does so inside the call, as
        // the count is compared without waiting. Had the answer not reset the count, the four
        // earlier enquiries would have brought the error up within the loop above.
        adapter.netEnquireUDPIPAddr(address(6), false, false);
        QCOMPARE(errors.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDuzudBroadcast)
#include "tst_duzudbroadcast.moc"
