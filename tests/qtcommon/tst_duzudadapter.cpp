/*
 * Drives the adapter that finds and configures devices over the network, partly by handing it
 * ready-made datagrams and partly by real enquiries to loopback addresses. Datagram tests build an
 * answer with the encoder, pass it in through feed() and check the signals straight after, with no
 * socket or event loop between. TCP tests let the adapter connect to a simulated device, or to an
 * address where nothing listens, and wait for the signals with QTRY_COMPARE. Each test makes its
 * own adapter, but the count of live socket threads is shared by the whole process, so the tests
 * that start threads wait for it to return to zero before they end.
 */
#include <QtTest>

#include "qtcommon/devicelink/CTcpSocProc.h"
#include "qtcommon/devicelink/CUdpSocProc.h"
#include "qtcommon/devicelink/HylDuzudAdapter.h"
#include "support/ControlEncoder.h"
#include "support/DuzudEncoder.h"
#include "support/SimControlPeer.h"

namespace {

// The tests that open or name an address each use their own last number, so a peer or a late
// connection of one test cannot meet another. The number must stay within 0 to 255 to give a valid
// IPv4 address.
QHostAddress address(int n)
{
    return QHostAddress(QStringLiteral("127.0.36.%1").arg(n));
}

DuzudEncoder::NetSettings settings(uint8_t type, uint16_t serial)
{
    DuzudEncoder::NetSettings s;
    s.deviceType = type;
    s.serial = serial;
    s.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    s.ip = 0xC0A80105;
    s.mask = 0xFFFFFF00;
    s.gateway = 0xC0A80101;
    return s;
}

void feed(HylDuzudAdapter &adapter, const QByteArray &datagram, uint32_t ifaceAddr = 0x7F000001)
{
    adapter.takeDatagram(reinterpret_cast<const uint8_t *>(datagram.constData()), uint64_t(datagram.size()),
                         ifaceAddr);
}

using DevicePtr = std::shared_ptr<HylDevice>;

} // namespace

class TestDuzudAdapter : public QObject
{
    Q_OBJECT
private slots:
    void networkEnquiryAnswerReportsTheDevice()
    {
        HylDuzudAdapter adapter;
        QList<DevicePtr> found;
        connect(&adapter, &HylDuzudAdapter::deviceFound, this, [&](DevicePtr d) { found << d; });
        feed(adapter, DuzudEncoder::networkAnswer(settings(5, 4321)), 0x0A000002);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0]->serial(), uint16_t(4321));
        QCOMPARE(found[0]->netHostInfo().ipAddress().toString(), std::string("192.168.1.5"));
        QCOMPARE(found[0]->commsIfaceAddr().toInt(), 0x0A000002u);

        // The record's class is the one the factory gives for the type.
        feed(adapter, DuzudEncoder::networkAnswer(settings(16, 7)));
        QCOMPARE(found.size(), 2);
        QVERIFY(dynamic_cast<QvrDevice *>(found[1].get()));
    }

    // Code 0 is the only acceptance. The unknown code 9 has an empty text, so the message it gives
    // stops after "Reason: " and is still reported as an error.
    void changeAnswers_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("accepted") << 0 << QString();
        QTest::newRow("1") << 1 << "The IP address was invalid.";
        QTest::newRow("2") << 2 << "The subnet was invalid.";
        QTest::newRow("3") << 3 << "The gateway address was invalid.";
        QTest::newRow("4") << 4 << "The IP address was a broadcast address.";
        QTest::newRow("5") << 5 << "The IP address given was the same as the device's existing address.";
        QTest::newRow("6") << 6 << "The address acquisition mode was invalid.";
        QTest::newRow("-1") << -1 << "An error occured in the device.";
        QTest::newRow("unknown code 9: no reason") << 9 << "";
    }
    void changeAnswers()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        HylDuzudAdapter adapter;
        QList<DevicePtr> changed;
        QStringList errors;
        connect(&adapter, &HylDuzudAdapter::deviceChanged, this, [&](DevicePtr d) { changed << d; });
        connect(&adapter, &HylDuzudAdapter::error, this, [&](QString e) { errors << e; });
        // Type 16 too: a change answer always gives a plain hydrophone-family record.
        feed(adapter, DuzudEncoder::changeNetworkAnswer(settings(16, 4321), int16_t(code)));
        // An answer leads to a changed device or to an error, not to both, so each branch also
        // checks that the other list stayed empty.
        if (code == 0) {
            QCOMPARE(changed.size(), 1);
            QVERIFY(!dynamic_cast<QvrDevice *>(changed[0].get()));
            QCOMPARE(changed[0]->serial(), uint16_t(4321));
            QVERIFY(errors.isEmpty());
        } else {
            QVERIFY(changed.isEmpty());
            // The message names the device by its friendly name, so the expected text takes the
            // name from a record with the same type and serial as the answer, 16 and 4321.
            const HylDevice device(4321, HylDeviceType(16), KvlNetHostInfo(), HylJobTagMap());
            QCOMPARE(errors, QStringList({QStringLiteral("The network configuration was rejected by ")
                                          + QString::fromStdString(device.friendlyName())
                                          + QStringLiteral(".\n\nReason: ") + text}));
        }
    }

    void resetAnswerAndDatagramRules()
    {
        HylDuzudAdapter adapter;
        QList<KvlMacAddr> resets;
        QList<DevicePtr> found;
        connect(&adapter, &HylDuzudAdapter::deviceReset, this, [&](KvlMacAddr m) { resets << m; });
        connect(&adapter, &HylDuzudAdapter::deviceFound, this, [&](DevicePtr d) { found << d; });
        const DuzudEncoder::Mac mac{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
        feed(adapter, DuzudEncoder::resetAnswer(mac));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(resets[0], KvlMacAddr(mac.data()));

        // Two frames in one datagram: two reports.
        const QByteArray answer = DuzudEncoder::networkAnswer(settings(5, 1));
        feed(adapter, answer + answer);
        QCOMPARE(found.size(), 2);
        // A frame split over two datagrams is dropped: each datagram stands alone.
        feed(adapter, answer.left(10));
        feed(adapter, answer.mid(10));
        QCOMPARE(found.size(), 2);
    }

    void noUsableInterfaceSendsNothing()
    {
        HylDuzudAdapter adapter;
        // An empty interface list stands in for a machine without a network. The enquiry must then
        // create no UDP socket under the adapter and give no timeout during the call.
        adapter.setInterfaceSource([] { return QList<HylNetIfaceAddr>(); });
        QSignalSpy timeouts(&adapter, &HylDuzudAdapter::timeout);
        adapter.netEnquire(HylDeviceType(5), 1234);
        QVERIFY(adapter.findChildren<CUdpSocProc *>().isEmpty());
        QCOMPARE(timeouts.count(), 0);
    }

    // Covers the enquiry run in the caller's thread and in one of its own, each with the TCP
    // regime off and on, and one answer that arrives in pieces.
    void tcpEnquiry_data()
    {
        QTest::addColumn<bool>("threaded");
        QTest::addColumn<bool>("regime");
        QTest::addColumn<bool>("split");
        QTest::newRow("direct") << false << false << false;
        QTest::newRow("direct, TCP regime") << false << true << false;
        QTest::newRow("threaded") << true << false << false;
        QTest::newRow("threaded, TCP regime") << true << true << false;
        QTest::newRow("answer in two parts") << false << false << true;
    }
    void tcpEnquiry()
    {
        QFETCH(bool, threaded);
        QFETCH(bool, regime);
        QFETCH(bool, split);
        SimIdentity identity;
        identity.serial = 4321;
        SimControlPeer peer(address(1), identity);
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
        if (split)
            peer.addFault({SimFault::Split, 'E', 1, 10});
        HylDuzudAdapter adapter;
        adapter.setTcpRegime(regime);
        QList<DevicePtr> found, foundIP;
        connect(&adapter, &HylDuzudAdapter::deviceFound, this, [&](DevicePtr d) { found << d; });
        connect(&adapter, &HylDuzudAdapter::deviceFoundIP, this, [&](DevicePtr d) { foundIP << d; });
        adapter.netEnquireTCPIPAddr(address(1), true, threaded);
        // The regime decides which signal carries the device: deviceFoundIP when it is on,
        // deviceFound when it is off. The other list must stay empty, or a listener to both would
        // see the device twice.
        QList<DevicePtr> &expected = regime ? foundIP : found;
        QTRY_COMPARE(expected.size(), 1);
        QCOMPARE((regime ? found : foundIP).size(), 0);
        QCOMPARE(expected[0]->serial(), uint16_t(4321));
        QCOMPARE(expected[0]->devType(), HylDeviceType(5));
        const KvlNetHostInfo net = expected[0]->netHostInfo();
        // The address in the record is the one the enquiry was sent to, while the mask and gateway
        // come out as zero.
        QCOMPARE(net.ipAddress().toInt(), address(1).toIPv4Address());
        QCOMPARE(net.subnetMask().toInt(), 0u);
        QCOMPARE(net.gateway().toInt(), 0u);
        // Exactly one request goes out even when the answer comes in two parts, so the reader has
        // to wait for the rest rather than ask again.
        QCOMPARE(peer.framesWithCode('E').size(), 1);
        QCOMPARE(peer.framesWithCode('E').at(0).raw, QByteArray::fromHex("2a45000019cd"));
        QTRY_COMPARE(CTcpSocThread::liveCount(), 0);
    }

    void dataCollectAnswerGivesADeviceOfType0()
    {
        // The answer is handed straight to the socket object, so no device has to listen at this
        // address. The enquiry was for 'E' but a 'C' answer is accepted too, and reported with
        // type 0.
        CTcpSocProc socket(nullptr, address(2), 1000, 'E');
        QList<DevicePtr> found;
        connect(&socket, &CTcpSocProc::deviceFound, this, [&](DevicePtr d) { found << d; });
        const QByteArray answer = ControlEncoder::frame('C', QByteArray(1, '\0'));
        QVERIFY(socket.takeAnswer(reinterpret_cast<const uint8_t *>(answer.constData()),
                                  uint64_t(answer.size())));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0]->devType(), HylDeviceType(0));
    }

    void refusedEnquiryReportsTheAddress_data()
    {
        QTest::addColumn<bool>("threaded");
        QTest::newRow("direct") << false;
        QTest::newRow("threaded") << true;
    }
    void refusedEnquiryReportsTheAddress()
    {
        QFETCH(bool, threaded);
        HylDuzudAdapter adapter;
        QSignalSpy errors(&adapter, &HylDuzudAdapter::signalSocketError);
        adapter.netEnquireTCPIPAddr(address(3), false, threaded); // nothing listens there
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).value<QAbstractSocket::SocketError>(),
                 QAbstractSocket::ConnectionRefusedError);
        // The address comes with the error, which lets a caller with several enquiries under way
        // tell which one failed.
        QCOMPARE(errors.at(0).at(1).value<QHostAddress>(), address(3));
        QTRY_COMPARE(CTcpSocThread::liveCount(), 0);
    }

    // A device that accepts and never answers holds no thread or socket beyond the enquiry's wait.
    void silentDeviceEndsTheEnquiryAfterTheWait()
    {
        // The peer does accept the connection, so the error expected is a timeout and not the
        // refusal of the test above.
        SimControlPeer peer(address(4));
        peer.addFault({SimFault::Silent, 'E', -1});
        HylDuzudAdapter adapter;
        // The wait has to end well inside the five seconds that QTRY_COMPARE allows by default.
        adapter.setTimeWait(200);
        QSignalSpy errors(&adapter, &HylDuzudAdapter::signalSocketError);
        adapter.netEnquireTCPIPAddr(address(4), false, true);
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).value<QAbstractSocket::SocketError>(),
                 QAbstractSocket::SocketTimeoutError);
        QTRY_COMPARE(CTcpSocThread::liveCount(), 0);
    }

    // Each UDP enquiry that gets no datagram back counts; the sixth in a row asks the user to check
    // that the firewall lets the device through, and the count starts again.
    void unansweredUdpEnquiries()
    {
        HylDuzudAdapter adapter;
        QSignalSpy errors(&adapter, &HylDuzudAdapter::error);
        // The seventh pass shows the restart: passes 1 to 5 give no error, the sixth gives one,
        // and a count that ran on would give a second at the seventh.
        for (int i = 1; i <= 7; ++i) {
            adapter.netEnquireUDPIPAddr(address(8), false, false);
            QCOMPARE(errors.count(), i >= 6 ? 1 : 0); // a UDP socket connects at once
        }
        QCOMPARE(
            errors.at(0).at(0).toString(),
            QStringLiteral(
                "Please, check firewall permission to access this device (127.0.36.8) through network."));
    }

    // Threaded enquiries still starting when the adapter goes: they end with it, never touching it
    // afterwards.
    void adapterGoesWhileThreadedEnquiriesStart()
    {
        // The adapter is destroyed straight after the four calls, when its threads may be at any
        // stage of starting. Twenty rounds, 80 enquiries in all, give the different timings a
        // chance to occur.
        for (int round = 0; round < 20; ++round) {
            auto adapter = std::make_unique<HylDuzudAdapter>();
            for (int i = 0; i < 4; ++i)
                adapter->netEnquireTCPIPAddr(address(9), true, true); // nothing listens there
            adapter.reset();
        }
        QTRY_COMPARE(CTcpSocThread::liveCount(), 0);
    }

    void clearListDropsEarlierDirectEnquiries()
    {
        HylDuzudAdapter adapter;
        // The second argument asks for the list to be cleared first. Two calls without it leave
        // two enquiries held; the third, with it, drops both and leaves only its own.
        adapter.netEnquireTCPIPAddr(address(5), false, false);
        adapter.netEnquireTCPIPAddr(address(6), false, false);
        QCOMPARE(adapter.directEnquiries(), 2);
        adapter.netEnquireTCPIPAddr(address(7), true, false);
        QCOMPARE(adapter.directEnquiries(), 1);
    }
};

// The sockets need an application object and its event loop but no display, so the main function
// without a GUI is enough.
QTEST_GUILESS_MAIN(TestDuzudAdapter)
#include "tst_duzudadapter.moc"
