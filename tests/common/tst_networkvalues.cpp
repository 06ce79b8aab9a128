/*
 * Checks the value types for network settings: MAC addresses, IPv4 addresses and the host record
 * that combines them. Text, integer and byte forms are converted into each other and compared. Bad
 * input is treated differently by the two address types: a malformed MAC text throws, while a
 * malformed IP text gives the address 0. The host record is then built from both raw values and
 * address objects, and the two ways have to agree.
 */
#include <QtTest>

#include <memory>
#include <stdexcept>

#include "common/KvlIpAddr.h"
#include "common/KvlMacAddr.h"
#include "common/KvlNetHostInfo.h"

class TestNetworkValues : public QObject
{
    Q_OBJECT
private slots:
    void macParsesEitherCaseAndPrintsLowerCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printed");
        QTest::newRow("mixed case") << "00:1A:2b:3C:4d:5E"
                                    << "00:1a:2b:3c:4d:5e";
        QTest::newRow("one digit fields") << "0:1:2:3:4:5"
                                          << "00:01:02:03:04:05";
        // Six fields are read and whatever follows them is dropped, here ":99".
        QTest::newRow("trailing text ignored") << "ff:ee:dd:cc:bb:aa:99"
                                               << "ff:ee:dd:cc:bb:aa";
    }
    void macParsesEitherCaseAndPrintsLowerCase()
    {
        QFETCH(QString, text);
        QFETCH(QString, printed);
        // The parser returns a raw pointer that the caller has to delete, so it goes straight into
        // a unique_ptr.
        std::unique_ptr<KvlMacAddr> mac(KvlMacAddr::fromString(text.toStdString()));
        QCOMPARE(QString::fromStdString(mac->toString()), printed);
        QVERIFY(!mac->empty());
    }

    void macRejectsMalformedTextWithItsMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("five fields") << "00:1a:2b:3c:4d";
        QTest::newRow("empty") << "";
        QTest::newRow("not hex") << "zz:1a:2b:3c:4d:5e";
    }
    void macRejectsMalformedTextWithItsMessage()
    {
        QFETCH(QString, text);
        try {
            // The delete matters only if no exception comes: it frees the result before QFAIL ends
            // the test.
            delete KvlMacAddr::fromString(text.toStdString());
            QFAIL("no exception");
        } catch (const std::runtime_error &e) {
            // The message starts with the rejected text itself, so for empty input it begins with
            // a space.
            QCOMPARE(QString::fromUtf8(e.what()), text + " is an invalid MAC address");
        }
    }

    void macComparesEveryOctet()
    {
        const uint8_t a[] = {1, 2, 3, 4, 5, 6};
        // Differs from a in the last octet only, which a comparison that stops early would miss.
        uint8_t b[] = {1, 2, 3, 4, 5, 7};
        QVERIFY(KvlMacAddr(a) != KvlMacAddr(b));
        b[5] = 6;
        QVERIFY(KvlMacAddr(a) == KvlMacAddr(b));
        QVERIFY(KvlMacAddr().empty());
    }

    void ipFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QString>("printed");
        QTest::newRow("private address") << "192.168.0.1" << quint32(0xC0A80001) << "192.168.0.1";
        // No exception here: one octet above 255 makes the whole address 0, the same result as for
        // empty text.
        QTest::newRow("octet out of range") << "300.1.1.1" << quint32(0) << "0.0.0.0";
        QTest::newRow("empty") << "" << quint32(0) << "0.0.0.0";
        QTest::newRow("leading zero octets print without them")
            << "10.0.0.255" << quint32(0x0A0000FF) << "10.0.0.255";
    }
    void ipFromText()
    {
        QFETCH(QString, text);
        QFETCH(quint32, value);
        QFETCH(QString, printed);
        const KvlIpAddr ip(text.toStdString());
        QCOMPARE(ip.toInt(), value);
        QCOMPARE(QString::fromStdString(ip.toString()), printed);
        // The static parser and the constructor have to agree, also for the malformed rows.
        std::unique_ptr<KvlIpAddr> parsed(KvlIpAddr::fromString(text.toStdString()));
        QVERIFY(*parsed == ip);
    }

    void ipBytesAreNetworkOrder()
    {
        const KvlIpAddr ip("192.168.0.1");
        // toArray() hands over a new array. The [] form of unique_ptr is needed so that it is
        // released with delete[].
        std::unique_ptr<uint8_t[]> bytes(ip.toArray());
        QCOMPARE(bytes[0], uint8_t(192));
        QCOMPARE(bytes[1], uint8_t(168));
        QCOMPARE(bytes[2], uint8_t(0));
        QCOMPARE(bytes[3], uint8_t(1));
        // Reading the bytes back closes the circle: the pointer constructor expects the same order
        // that toArray() writes, with the first octet in front.
        QVERIFY(KvlIpAddr(bytes.get()) == ip);
        KvlIpAddr other(0);
        other.setAddress("192.168.0.1");
        QVERIFY(other == ip);
        // Bad text does not keep the earlier address but resets it to 0.
        other.setAddress("bad");
        QCOMPARE(other.toInt(), 0u);
    }

    void defaultMaskFollowsTheAddressClasses_data()
    {
        // The rows sit on both sides of each border: up to 127 the mask covers one octet, from 128
        // to 191 two, and from 192 three, up to and including 255.
        QTest::addColumn<int>("firstOctet");
        QTest::addColumn<quint32>("mask");
        QTest::newRow("0") << 0 << quint32(0xFF000000);
        QTest::newRow("127") << 127 << quint32(0xFF000000);
        QTest::newRow("128") << 128 << quint32(0xFFFF0000);
        QTest::newRow("191") << 191 << quint32(0xFFFF0000);
        QTest::newRow("192") << 192 << quint32(0xFFFFFF00);
        QTest::newRow("255") << 255 << quint32(0xFFFFFF00);
    }
    void defaultMaskFollowsTheAddressClasses()
    {
        QFETCH(int, firstOctet);
        QFETCH(quint32, mask);
        QCOMPARE(KvlIpAddr::defaultMask(uint8_t(firstOctet)), mask);
    }

    void hostInfoComparesEveryField()
    {
        const uint8_t mac[] = {0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
        const KvlNetHostInfo a(0xC0A80001, 0xFFFFFF00, 0xC0A800FE, 0x08080808, mac, 2);
        QCOMPARE(a.addressMode(), KvlAddressModeStatic);
        QCOMPARE(a.macAddress().toString(), std::string("00:1a:2b:3c:4d:5e"));

        KvlNetHostInfo modeDiffers(a);
        modeDiffers.setAddressMode(KvlAddressModeDhcp);
        // This check uses != and the next one negates ==, so both operators are exercised with a
        // single differing field.
        QVERIFY(modeDiffers != a);

        uint8_t lastOctet[] = {0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5f};
        KvlNetHostInfo macDiffers = a;
        macDiffers.setMacAddress(lastOctet);
        QVERIFY(!(macDiffers == a));

        // The same six values as in a, in the same order, but passed as address objects.
        const KvlNetHostInfo same(KvlIpAddr("192.168.0.1"), KvlIpAddr("255.255.255.0"),
                                  KvlIpAddr("192.168.0.254"), KvlIpAddr("8.8.8.8"), KvlMacAddr(mac),
                                  KvlAddressModeStatic);
        QVERIFY(same == a);

        // With the address alone, the mask and MAC stay zero and the mode is unknown, not static.
        const KvlNetHostInfo onlyAddress(0x0A000001u);
        QCOMPARE(onlyAddress.ipAddress().toInt(), 0x0A000001u);
        QCOMPARE(onlyAddress.subnetMask().toInt(), 0u);
        QVERIFY(onlyAddress.macAddress().empty());
        QCOMPARE(onlyAddress.addressMode(), KvlAddressModeUnknown);
        // A default record equals one made from a default address, so both constructors must fill
        // the remaining fields alike.
        QVERIFY(KvlNetHostInfo() == KvlNetHostInfo(KvlIpAddr()));
    }
};

QTEST_GUILESS_MAIN(TestNetworkValues)
#include "tst_networkvalues.moc"
