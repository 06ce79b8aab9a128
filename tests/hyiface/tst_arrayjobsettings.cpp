/*
 * Checks the array job settings, a map from tag numbers to shared tag objects with typed getters
 * and setters on top. Two list tags, the member serials and the IP addresses, are put in whenever
 * a map lacks them, while a missing scalar tag is read as its default. Copying a map copies
 * pointers, so objects built from one map share its list tags; networkTags() is the way to get
 * independent copies. The tests cover sharing, replacement and merging, which depend on that
 * difference.
 */
#include <QtTest>

#include <memory>
#include <sstream>

#include "common/KvlIpAddr.h"
#include "hyiface/device/ArrayJobSettings.h"

class TestArrayJobSettings : public QObject
{
    Q_OBJECT
private slots:
    void emptyMapGetsTheTwoListTagsAndDefaults()
    {
        // Braces are needed: with parentheses this line would declare a function instead of an
        // object.
        const ArrayJobSettings job{HylJobTagMap()};
        QCOMPARE(job.map().size(), size_t(2));
        QVERIFY(job.map().count(ARRAY_SERIALS));
        QVERIFY(job.map().count(ARRAY_IP_ADDR));
        QVERIFY(job.deviceList().empty());
        QVERIFY(job.addrList().empty());
        QCOMPARE(job.gtnAddress(), 0u);
        QCOMPARE(int(job.arrDevType()), 5);
        QCOMPARE(job.consvBatt(), 1u);
        QCOMPARE(job.arrWavLogLen(), 1u);
        QCOMPARE(job.arrFftLogLen(), 1u);
        QCOMPARE(job.gtnLogStartTime(), -1);
        QCOMPARE(uint32_t(job.arrCtrlMode()), 0u);
        QCOMPARE(uint32_t(job.arrWavLogMode()), 0u);
        // Seven unsigned defaults are checked at once, since the sum is zero when each of them is
        // zero.
        QCOMPARE(job.gtnSubnet() + job.gtnGateway() + job.gtnDns() + job.gtnDutyCyclePeriod()
                     + job.gtnDutyCycleActive() + job.gtnDutyCycleDataType() + job.arrEpochLogMode(),
                 0u);
        // One line for each tag in the map: the defaults read above appear nowhere, because
        // reading does not create tags.
        const std::string text = job.toString();
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), 2L);
    }

    void gettersReturnWhatTheSettersStored()
    {
        ArrayJobSettings job;
        job.setArrDevType(HylDeviceType(7));
        job.setArrCtrlMode(GtnControlMode(1));
        job.setArrWavLogMode(HylLogMode(1));
        job.setArrFftLogMode(HylLogMode(2));
        job.setArrEpochLogMode(3);
        job.setArrWavLogLen(60);
        job.setArrFftLogLen(30);
        job.setGtnSubnet(0xFFFFFF00);
        job.setGtnGateway(0xC0A80101);
        job.setGtnDns(0x08080808);
        job.setConsvBatt(0);
        job.setGtnLogStartTime(1700000000);
        job.setGtnDutyCyclePeriod(600);
        job.setGtnDutyCycleActive(60);
        job.setGtnDutyCycleDataType(2);
        job.setGtnAddress(0xC0A8010A);
        QCOMPARE(int(job.arrDevType()), 7);
        QCOMPARE(uint32_t(job.arrCtrlMode()), 1u);
        QCOMPARE(uint32_t(job.arrWavLogMode()), 1u);
        QCOMPARE(uint32_t(job.arrFftLogMode()), 2u);
        QCOMPARE(job.arrEpochLogMode(), 3u);
        QCOMPARE(job.arrWavLogLen(), 60u);
        QCOMPARE(job.arrFftLogLen(), 30u);
        QCOMPARE(job.gtnSubnet(), 0xFFFFFF00u);
        QCOMPARE(job.gtnGateway(), 0xC0A80101u);
        QCOMPARE(job.gtnDns(), 0x08080808u);
        QCOMPARE(job.consvBatt(), 0u);
        QCOMPARE(job.gtnLogStartTime(), 1700000000);
        QCOMPARE(job.gtnDutyCyclePeriod(), 600u);
        QCOMPARE(job.gtnDutyCycleActive(), 60u);
        QCOMPARE(job.gtnDutyCycleDataType(), 2u);
        QCOMPARE(job.gtnAddress(), 0xC0A8010Au);

        // A received map is read the same way.
        const ArrayJobSettings received(job.map());
        QCOMPARE(received.arrFftLogLen(), 30u);
        QCOMPARE(received.gtnLogStartTime(), 1700000000);
    }

    void listTagsAreSharedScalarsAreNot()
    {
        const ArrayJobSettings seed;
        // Both maps point to the seed's list tags, so a serial added through a is visible in b. A
        // scalar setter affects the map of its own object, so b still reads the default length of
        // 1.
        ArrayJobSettings a(seed.map());
        ArrayJobSettings b(seed.map());
        a.addDevice(17);
        QVERIFY(b.containsDevice(17));
        a.setArrWavLogLen(5);
        QCOMPARE(b.arrWavLogLen(), 1u);

        // Starting from empty maps, each object makes its own list tags and nothing is shared.
        ArrayJobSettings c{HylJobTagMap()};
        ArrayJobSettings d{HylJobTagMap()};
        c.addDevice(17);
        QVERIFY(!d.containsDevice(17));

        c.addDevice(17);
        // Serials are not made unique: adding 17 twice stores it twice, and one removal takes away
        // one entry.
        QCOMPARE(c.deviceList(), (std::vector<uint16_t>{17, 17}));
        c.removeDevice(17);
        QCOMPARE(c.deviceList(), (std::vector<uint16_t>{17}));
    }

    void setMapKeepsOrRestoresTheListTags()
    {
        ArrayJobSettings job;
        // Replacing the map with an empty one must not leave the object without its list tags,
        // which the list getters and setters work on.
        job.setMap(HylJobTagMap());
        QCOMPARE(job.map().size(), size_t(2));

        const ArrayJobSettings other;
        const auto serials = other.map().at(ARRAY_SERIALS);
        job.setMap(other.map());
        // Comparing the pointers shows that the given tag was adopted as it is, not copied.
        QCOMPARE(job.map().at(ARRAY_SERIALS), serials);
    }

    void networkTagsAreFreshCopies()
    {
        ArrayJobSettings job;
        job.setGtnAddress(KvlIpAddr("192.168.1.10").toInt());
        job.setAddrList({KvlIpAddr("192.168.1.11").toInt(), KvlIpAddr("192.168.1.12").toInt()});
        const HylJobTagMap net = job.networkTags();
        // Just the address list so far: scalar network tags that were not set are left out. Subnet
        // and DNS make it three further down.
        QCOMPARE(net.size(), size_t(1));
        const auto tag = std::dynamic_pointer_cast<GtnDeviceIpListTag>(net.at(ARRAY_IP_ADDR));
        QVERIFY(tag);
        QVERIFY(tag != job.map().at(ARRAY_IP_ADDR));
        // The array's own address is stored in the same tag as the member addresses, so one copied
        // tag carries both.
        QCOMPARE(tag->gtnAddr(), KvlIpAddr("192.168.1.10").toInt());
        QCOMPARE(tag->addrList(), job.addrList());
        job.setAddrList({});
        QCOMPARE(tag->addrList().size(), size_t(2)); // the copy keeps its own list

        job.setGtnSubnet(0xFFFF0000);
        job.setGtnDns(0x01010101);
        QCOMPARE(job.networkTags().size(), size_t(3));
    }

    void setNetworkTagsTakesOnlyWhatIsGiven()
    {
        ArrayJobSettings job;
        job.setGtnSubnet(0xFFFFFF00);
        job.setGtnDns(0x08080808);
        job.setGtnAddress(0x0A000001);
        // Kept to show later that a merge without an address list leaves the existing tag object
        // in place.
        const auto ipList = job.map().at(ARRAY_IP_ADDR);
        HylJobTagMap given;
        given[ARRAY_GATEWAY] = std::make_shared<GtnGatewayTag>(0x0A0000FE);
        // Not a network tag, so the merge must pass over it; the mode still reads as its default
        // of 0.
        given[ARRAY_CTRL_MODE] = std::make_shared<GtnControlModeTag>(1);
        job.setNetworkTags(given);
        QCOMPARE(job.gtnGateway(), 0x0A0000FEu);
        // The given gateway tag is taken over by pointer, unlike the copies that networkTags()
        // hands out.
        QVERIFY(job.map().at(ARRAY_GATEWAY) == given.at(ARRAY_GATEWAY));
        QCOMPARE(job.gtnSubnet(), 0xFFFFFF00u);
        QCOMPARE(job.gtnDns(), 0x08080808u);
        QVERIFY(job.map().at(ARRAY_IP_ADDR) == ipList);
        QCOMPARE(uint32_t(job.arrCtrlMode()), 0u);
    }

    void netmaskDifferenceAloneComparesEqual()
    {
        ArrayJobSettings a;
        ArrayJobSettings b;
        a.setGtnSubnet(0xFFFFFF00);
        b.setGtnSubnet(0xFFFF0000);
        // Equality ignores the mask value, so == cannot be used to find out whether the netmask
        // has changed.
        QVERIFY(a == b);
    }

    void foreignEntryInAListSlotIsReplacedWhenWritten()
    {
        HylJobTagMap map;
        // One slot holds a tag of another class and the other a null pointer. Both must read as an
        // empty list, and the first write must put a proper list tag there.
        map[ARRAY_SERIALS] = std::make_shared<GtnSubnetTag>(1);
        map[ARRAY_IP_ADDR] = nullptr;
        ArrayJobSettings job(map);
        QVERIFY(job.deviceList().empty());
        QVERIFY(!job.containsDevice(3));
        job.addDevice(3);
        job.setGtnAddress(0x0A000001);
        QVERIFY(job.containsDevice(3));
        QCOMPARE(job.gtnAddress(), 0x0A000001u);
    }
};

QTEST_GUILESS_MAIN(TestArrayJobSettings)
#include "tst_arrayjobsettings.moc"
