/*
 * Pins down how HylDeviceId behaves as a value. Device type and serial number decide equality and
 * order, while the network host, alias, host device number and member list travel with the id
 * without affecting either. Further tests cover alias trimming, the two display names and the
 * independence of copied member lists. The last test shows how an array device is replaced by its
 * members while another device stands for itself.
 */
#include <QtTest>

#include <map>

#include "hyiface/device/HylDeviceId.h"

// Qt must know std::string as a metatype before it can be used as a test data column and read back
// with QFETCH.
Q_DECLARE_METATYPE(std::string)

class TestHylDeviceId : public QObject
{
    Q_OBJECT
private slots:
    void equalityAndMapKeysIgnoreTheRidingFields()
    {
        HylDeviceId a(HylDeviceType(2), 1234, KvlNetHostInfo(0xC0A80001u), "left");
        HylDeviceId b(HylDeviceType(2), 1234, KvlNetHostInfo(0xC0A80002u), "right");
        b.setHostDevNo(77);
        b.devIdList().push_back(HylDeviceId(HylDeviceType(15), 1));
        QVERIFY(a == b);
        QVERIFY(!(a != b));
        // std::map treats two keys as the same when neither is less than the other, so this has to
        // agree with operator==.
        QVERIFY(!(a < b) && !(b < a));
        QVERIFY(a != HylDeviceId(HylDeviceType(5), 1234));
        QVERIFY(a != HylDeviceId(HylDeviceType(2), 1235));

        std::map<HylDeviceId, int> map;
        map.emplace(a, 1);
        // emplace leaves an existing entry untouched. As b counts as the same key as a, the map
        // keeps the value 1 and the key with the alias "left".
        map.emplace(b, 2);
        QCOMPARE(map.size(), size_t(1));
        QCOMPARE(map.begin()->second, 1);
        QCOMPARE(map.begin()->first.alias(), std::string("left"));
    }

    void order()
    {
        // The type is compared first and as a signed number, which puts -1 ahead of 0. The serial
        // number decides within a type and is compared as a number, so 7 comes before 900, and
        // type 2 with serial 65535 still precedes type 18 with serial 5.
        const std::vector<HylDeviceId> sorted = {
            HylDeviceId(HylDeviceType(-1), 65535), HylDeviceId(HylDeviceType(0), 0),
            HylDeviceId(HylDeviceType(2), 1),      HylDeviceId(HylDeviceType(2), 7),
            HylDeviceId(HylDeviceType(2), 900),    HylDeviceId(HylDeviceType(2), 65535),
            HylDeviceId(HylDeviceType(18), 5),     HylDeviceId(HylDeviceType('D'), 0),
        };
        for (size_t i = 0; i < sorted.size(); ++i) {
            // Each pair is tried in both directions and each id against itself, so a comparison
            // that is not a strict order fails here.
            for (size_t j = 0; j < sorted.size(); ++j) {
                QCOMPARE(sorted[i] < sorted[j], i < j);
                QCOMPARE(sorted[i] == sorted[j], i == j);
            }
        }
    }

    void aliasTrimming_data()
    {
        QTest::addColumn<std::string>("given");
        QTest::addColumn<std::string>("stored");
        QTest::newRow("blanks around") << std::string("  word \r\n") << std::string("word");
        QTest::newRow("only blanks") << std::string(" \t \t") << std::string();
        QTest::newRow("empty") << std::string() << std::string();
        QTest::newRow("inner blanks stay") << std::string("\tmy  buoy\n") << std::string("my  buoy");
        // Trimming removes blanks, tabs, carriage returns and line feeds, which is a smaller set
        // than std::isspace accepts.
        QTest::newRow("vertical tab and form feed stay") << std::string("\v\fx\f") << std::string("\v\fx\f");
    }
    void aliasTrimming()
    {
        QFETCH(std::string, given);
        QFETCH(std::string, stored);
        HylDeviceId id;
        id.setAlias(given);
        QCOMPARE(id.alias(), stored);
        // Only setAlias trims; the constructor keeps the text.
        QCOMPARE(HylDeviceId(HylDeviceType(2), 1, KvlNetHostInfo(), given).alias(), given);
    }

    void displayNames()
    {
        HylDeviceId id(HylDeviceType(2), 1234, KvlNetHostInfo(), "buoy");
        // The parentheses hold the alias as long as no host device number is set; once it is 77,
        // the number takes the place of the alias.
        QCOMPARE(id.friendlyName(), std::string("Hydrel LF #1234 (buoy)"));
        // The two-line form leaves the alias out and shows just a host device number in
        // parentheses.
        QCOMPARE(id.friendly2Name(), std::string("Hydrel LF\n #1234"));
        id.setHostDevNo(77);
        QCOMPARE(id.friendlyName(), std::string("Hydrel LF #1234 (77)"));
        QCOMPARE(id.friendly2Name(), std::string("Hydrel LF\n #1234\n (77)"));
        QCOMPARE(HylDeviceId().friendlyName(), std::string("No device #0"));
        QCOMPARE(HylDeviceId(HylDeviceType(19), 3).friendlyName(), std::string("Unrecognized Device #3"));
    }

    void copiesAreDeep()
    {
        HylDeviceId source(HylDeviceType(16), 300, KvlNetHostInfo(0x0A000001u));
        source.setHostDevNo(9);
        source.setAlias("array");
        for (uint16_t s : {11, 12, 13})
            source.devIdList().push_back(HylDeviceId(HylDeviceType(15), s));

        HylDeviceId copy(source);
        QCOMPARE(copy.cDevIdList().size(), size_t(3));
        QVERIFY(copy.netHostInfo() == source.netHostInfo());
        QCOMPARE(copy.hostDevNo(), uint16_t(9));
        QCOMPARE(copy.alias(), std::string("array"));
        // Editing a member and removing another one cover both ways in which a shared list would
        // show through in the source.
        copy.devIdList()[0].setAlias("changed");
        copy.devIdList().pop_back();
        QCOMPARE(source.cDevIdList().size(), size_t(3));
        QCOMPARE(source.cDevIdList()[0].alias(), std::string());

        HylDeviceId assigned;
        // Assignment has its own path for copying the list, so it is checked apart from the copy
        // constructor.
        assigned = source;
        assigned.devIdList().clear();
        QCOMPARE(source.cDevIdList().size(), size_t(3));

        HylDeviceId other;
        // Given a device, setDevIdList takes over that device's member list and not the device
        // itself, hence three entries and not one.
        other.setDevIdList(source);
        QCOMPARE(other.cDevIdList().size(), size_t(3));
        QCOMPARE(other.cDevIdList()[2].serialNo(), uint16_t(13));
        other.setDevIdList(std::vector<HylDeviceId>{HylDeviceId(HylDeviceType(15), 40)});
        QCOMPARE(other.cDevIdList().size(), size_t(1));
        // Replacing the list with a list that it holds itself must not read freed members.
        HylDeviceId nested(HylDeviceType(16), 1);
        nested.devIdList().push_back(source);
        // The argument is an element of the very list being replaced, so its members have to be
        // copied out before the old list is destroyed.
        nested.setDevIdList(nested.cDevIdList()[0]);
        QCOMPARE(nested.cDevIdList().size(), size_t(3));
    }

    void anArrayDeviceWorksThroughItsMembers()
    {
        HylDeviceId array(HYL_DEV_QVR, 300);
        // An array without members yields an empty list; it does not fall back to its own id.
        QVERIFY(array.membersOrSelf().empty());
        for (uint16_t s : {11, 12})
            array.devIdList().push_back(HylDeviceId(HYL_DEV_HYDREL_HF, s));
        const std::vector<HylDeviceId> members = array.membersOrSelf();
        QCOMPARE(members.size(), size_t(2));
        QCOMPARE(members[1].serialNo(), uint16_t(12));

        // Any other device stands for itself, even one that carries member ids.
        HylDeviceId single(HYL_DEV_PELLOW_GANTRY_UNIT, 7);
        single.devIdList().push_back(HylDeviceId(HYL_DEV_PELLOW, 8));
        // This comparison looks at type and serial number, so it proves that the result is the
        // device itself but says nothing about the member list it carries.
        QCOMPARE(single.membersOrSelf(), std::vector<HylDeviceId>{single});
    }
};

QTEST_GUILESS_MAIN(TestHylDeviceId)
#include "tst_hyldeviceid.moc"
