/*
 * Checks job settings tags in their two outside forms, the length-prefixed bytes and the
 * "$KEY=value" text. The byte tests compare serialize with literal hex, feed hand-made streams to
 * the static create readers, and then join both ends in a round trip. The text tests do the same
 * with toString and fromString, and one of them walks the whole key-name table. Table-driven tests
 * hold their tags through the base class pointer, so a single test body can exercise different tag
 * classes. No state passes from one test to the next.
 */
#include <QtTest>

#include <stdexcept>

#include "hyiface/device/HylJobSettingsTag.h"

using Bytes = std::vector<uint8_t>;
// Qt Test looks a column's type up in the meta-type system and expects the streamed value to have
// exactly that type. The rows below therefore convert their derived pointers to this base pointer
// before streaming them.
Q_DECLARE_METATYPE(std::shared_ptr<HylJobSettingsTag>)

namespace {

// Returns just the bytes the tag wrote. The length has to start at zero because serialize adds to
// it instead of setting it. The buffer is fixed, so a tag used here must fit in 256 bytes, length
// prefix included.
Bytes serialized(const HylJobSettingsTag &tag)
{
    uint8_t buffer[256] = {};
    uint64_t length = 0;
    tag.serialize(&length, buffer);
    return Bytes(buffer, buffer + length);
}

// Spaced lowercase hex makes a failed comparison readable byte by byte, and the expected strings
// in the table must use the same spelling.
QByteArray hex(const Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toHex(' ');
}

} // namespace

class TestJobSettingsTag : public QObject
{
    Q_OBJECT
private slots:
    // A serialized tag is a 16-bit little-endian value length followed by the value; the key is
    // not part of it. The value 1000 is 0x3E8, so it gives length 04 00 and then e8 03 00 00.
    void wireBytes_data()
    {
        QTest::addColumn<std::shared_ptr<HylJobSettingsTag>>("tag");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("accum 1000") << std::shared_ptr<HylJobSettingsTag>(std::make_shared<HylFftAccumTag>(
            1000)) << QByteArray("04 00 e8 03 00 00");
        QTest::newRow("start -1") << std::shared_ptr<HylJobSettingsTag>(std::make_shared<HylLogStartTimeTag>(
            -1)) << QByteArray("04 00 ff ff ff ff");
        QTest::newRow("dev type -1") << std::shared_ptr<HylJobSettingsTag>(std::make_shared<GtnDevTypeTag>(
            HylDeviceType(-1))) << QByteArray("04 00 ff ff ff ff");
        // An empty list still writes its 16-bit count, so the length is 2 and not 0.
        QTest::newRow("no serials") << std::shared_ptr<HylJobSettingsTag>(
            std::make_shared<GtnDeviceListTag>())
                                    << QByteArray("02 00 00 00");
        // The count and one serial take 4 bytes; two zero bytes follow and are included in the
        // length, which becomes 6. The count stays 1, and that is how a reader tells the padding
        // from a serial.
        QTest::newRow("one serial, padded") << std::shared_ptr<HylJobSettingsTag>(
            std::make_shared<GtnDeviceListTag>(std::vector<uint16_t>{0x1234}))
                                            << QByteArray("06 00 01 00 34 12 00 00");
        QTest::newRow("two serials, no pad") << std::shared_ptr<HylJobSettingsTag>(
            std::make_shared<GtnDeviceListTag>(std::vector<uint16_t>{0x1234, 0x0001}))
                                             << QByteArray("06 00 02 00 34 12 01 00");
        // The address given to setGtnAddr goes out first and is included in the count, so a tag
        // without members still announces one address. 0xC0A8010A is written low byte first as 0a
        // 01 a8 c0.
        auto host = std::make_shared<GtnDeviceIpListTag>();
        host->setGtnAddr(0xC0A8010A);
        QTest::newRow("host only") << std::shared_ptr<HylJobSettingsTag>(host)
                                   << QByteArray("06 00 01 00 0a 01 a8 c0");
        // Two addresses make a value of 2 + 2 * 4 = 10 bytes, hence the length 0a 00, and no
        // padding follows.
        auto members = std::make_shared<GtnDeviceIpListTag>(std::vector<uint32_t>{0x0A000002});
        members->setGtnAddr(0x0A000001);
        QTest::newRow("host and member") << std::shared_ptr<HylJobSettingsTag>(members)
                                         << QByteArray("0a 00 02 00 01 00 00 0a 02 00 00 0a");
    }

    void wireBytes()
    {
        QFETCH(std::shared_ptr<HylJobSettingsTag>, tag);
        QFETCH(QByteArray, expected);
        QCOMPARE(hex(serialized(*tag)), expected);
    }

    // Tags can be appended to one buffer with a running length, but the caller has to move the
    // write pointer. Each tag here takes 2 + 4 = 6 bytes, so the second starts at offset 6 and the
    // length ends at 12.
    void serializeAddsToTheCallersLength()
    {
        uint8_t buffer[16];
        uint64_t length = 0;
        HylFftAccumTag(1000).serialize(&length, buffer);
        HylFftAccumTag(1000).serialize(&length, buffer + length);
        QCOMPARE(length, uint64_t(12));
    }

    // The create functions expect the value without its length prefix and return a raw pointer
    // that the caller must delete. In the first stream 0x7D00 is 32000, and the fifth byte, 0xEE,
    // is left unread.
    void scalarReaderTakesLittleEndianAndKeepsOnlyWholeValues()
    {
        const uint8_t full[] = {0x00, 0x7D, 0x00, 0x00, 0xEE};
        std::unique_ptr<HylSpecSampRateTag> rate(HylSpecSampRateTag::create(full, sizeof full));
        QCOMPARE(rate->rate(), 32000u);
        QCOMPARE(rate->tagKey(), FFT_SAMPLE_RATE);

        const uint8_t negative[] = {0x4C, 0xFF, 0xFF, 0xFF};
        std::unique_ptr<HylSpecRefTag> ref(HylSpecRefTag::create(negative, sizeof negative));
        QCOMPARE(ref->reference(), -180);

        // Three bytes cannot fill a 32-bit value. The reader still returns a tag, but its value is
        // 0 and not a number pieced together from the bytes present.
        const uint8_t cut[] = {0x01, 0x02, 0x03};
        std::unique_ptr<HylFftAccumTag> accum(HylFftAccumTag::create(cut, sizeof cut));
        QCOMPARE(accum->value(), 0u);
    }

    void listReadersStopAtTheEndOfTheStream()
    {
        // The count promises three serials, but after the first one only a single byte is left.
        // The reader keeps the whole serial and drops the half.
        const uint8_t serials[] = {0x03, 0x00, 0x34, 0x12, 0x01};
        std::unique_ptr<GtnDeviceListTag> list(GtnDeviceListTag::create(serials, sizeof serials));
        QCOMPARE(list->deviceList(), std::vector<uint16_t>{0x1234});

        const uint8_t noCount[] = {0x05};
        list.reset(GtnDeviceListTag::create(noCount, sizeof noCount));
        QVERIFY(list->deviceList().empty());

        // The first address is read even when the count is 0, as it belongs to the host. The
        // second is present in the stream but not covered by either count, so the member list
        // stays empty.
        for (uint8_t count : {0, 1}) {
            const uint8_t ips[] = {count, 0x00, 0x0A, 0x01, 0xA8, 0xC0, 0x0B, 0x01, 0xA8, 0xC0};
            std::unique_ptr<GtnDeviceIpListTag> ip(GtnDeviceIpListTag::create(ips, sizeof ips));
            QCOMPARE(ip->gtnAddr(), 0xC0A8010Au);
            QVERIFY(ip->addrList().empty());
        }
        // With a count of 3 the stream ends two bytes into the third address. The first becomes
        // the host address, the second the only member, and the cut one is dropped.
        const uint8_t three[] = {0x03, 0x00, 0x0A, 0x01, 0xA8, 0xC0, 0x0B, 0x01, 0xA8, 0xC0, 0x0C, 0x01};
        std::unique_ptr<GtnDeviceIpListTag> ip(GtnDeviceIpListTag::create(three, sizeof three));
        QCOMPARE(ip->addrList(), std::vector<uint32_t>{0xC0A8010B});
    }

    // Offsetting the data by 2 skips the length prefix, which create does not expect. Three
    // serials are an odd number, so the reader also has to stop by the count and not take the
    // padding for a fourth serial. The largest 16-bit and 32-bit values would show a sign error.
    void wireRoundTrip()
    {
        GtnDeviceListTag serials(std::vector<uint16_t>{7, 65535, 3});
        Bytes bytes = serialized(serials);
        std::unique_ptr<GtnDeviceListTag> backSerials(
            GtnDeviceListTag::create(bytes.data() + 2, bytes.size() - 2));
        QCOMPARE(backSerials->deviceList(), serials.deviceList());

        GtnDeviceIpListTag ips(std::vector<uint32_t>{1, 2, 0xFFFFFFFF});
        ips.setGtnAddr(0x7F000001);
        bytes = serialized(ips);
        std::unique_ptr<GtnDeviceIpListTag> backIps(
            GtnDeviceIpListTag::create(bytes.data() + 2, bytes.size() - 2));
        QCOMPARE(backIps->gtnAddr(), 0x7F000001u);
        QCOMPARE(backIps->addrList(), ips.addrList());

        bytes = serialized(GtnLogStartTimeTag(-123456));
        std::unique_ptr<GtnLogStartTimeTag> start(
            GtnLogStartTimeTag::create(bytes.data() + 2, bytes.size() - 2));
        QCOMPARE(start->time(), -123456);
    }

    // Duplicates are allowed, and a removal takes out only the first match: 5, 9, 5 becomes 9, 5.
    // Removing an entry that is not there changes nothing. The extra parentheses keep the macro
    // from splitting the braces at their comma.
    void listEditing()
    {
        GtnDeviceListTag list;
        list.addDevice(5);
        list.addDevice(9);
        list.addDevice(5);
        list.removeDevice(5);
        QCOMPARE(list.deviceList(), (std::vector<uint16_t>{9, 5}));
        list.removeDevice(42);
        QVERIFY(list.containsDevice(5));
        QVERIFY(!list.containsDevice(42));

        // The host address is kept apart from the member list. It does not show up in addrList,
        // and replacing the whole list leaves it at 77.
        GtnDeviceIpListTag ips(std::vector<uint32_t>{1, 2, 1});
        ips.setGtnAddr(77);
        ips.removeAddr(1);
        ips.removeAddr(99);
        QCOMPARE(ips.addrList(), (std::vector<uint32_t>{2, 1}));
        ips.setAddrList({3});
        QCOMPARE(ips.gtnAddr(), 77u);
    }

    void keyNames()
    {
        // Adding a key to the name table or removing one means changing this number too. A key
        // missing from the table gets a fallback name with its decimal value, so 0x8001 reads as
        // 32769.
        QCOMPARE(HylJobSettingsTag::m_keyNames.size(), size_t(38));
        QCOMPARE(HylJobSettingsTag::keyName(FFT_SAMPLE_RATE), std::string("FFT_SAMPLE_RATE"));
        QCOMPARE(HylJobSettingsTag::keyName(JobTagKey(0x8001)), std::string("Unrecognized Key (32769)"));
        QCOMPARE(HylFftAccumTag(3).keyString(), std::string("$FFT_ACCUM="));
    }

    void textForms_data()
    {
        QTest::addColumn<std::shared_ptr<HylJobSettingsTag>>("tag");
        QTest::addColumn<QString>("text");
        // Taking the base pointer as a parameter converts the derived pointers on the way in, so
        // the rows need no casts to match the column type.
        auto row = [](const char *name, std::shared_ptr<HylJobSettingsTag> tag, const char *text) {
            QTest::newRow(name) << tag << QString(text);
        };
        row("unsigned", std::make_shared<HylFftAccumTag>(1000), "$FFT_ACCUM=1000");
        // 3000000000 is above the signed 32-bit limit of 2147483647, so printing it as signed
        // would give a negative number.
        row("unsigned high bit", std::make_shared<HylWavGainTag>(3000000000u), "$WAVE_GAIN=3000000000");
        row("signed", std::make_shared<HylLogStartTimeTag>(-1), "$LOG_START_TIME=-1");
        row("netmask", std::make_shared<GtnSubnetTag>(0xFFFFFF00), "$ARRAY_NETMASK=255.255.255.0");
        row("serials", std::make_shared<GtnDeviceListTag>(std::vector<uint16_t>{1234, 5678}),
            "$ARRAY_SERIALS=1234,5678");
        row("no serials", std::make_shared<GtnDeviceListTag>(), "$ARRAY_SERIALS=");
        auto ips = std::make_shared<GtnDeviceIpListTag>(std::vector<uint32_t>{0xC0A8010B});
        ips->setGtnAddr(0xC0A8010A);
        row("addresses", ips, "$ARRAY_IP_ADDR=192.168.1.10,192.168.1.11");
    }

    void textForms()
    {
        QFETCH(std::shared_ptr<HylJobSettingsTag>, tag);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(tag->toString()), text);
    }

    // Every key's text form reads back into a tag of the same key that writes the same text.
    void textRoundTripOverAllKeys()
    {
        // The number grows with each key, so no two tags carry the same value and a mix-up between
        // them would show. It stays small enough for the last part of a dotted address and for a
        // 16-bit serial.
        int32_t value = 1;
        for (const auto &[key, name] : HylJobSettingsTag::m_keyNames) {
            std::string text = "$" + name + "=";
            // The text has to suit the key's own format: dotted address, serial list, address
            // list, signed number or unsigned number. A new key with a special format needs a
            // branch here, or it falls through to the plain number.
            if (key == ARRAY_NETMASK || key == ARRAY_GATEWAY || key == ARRAY_DNS)
                text += "10.1.2." + std::to_string(value);
            else if (key == ARRAY_SERIALS)
                text += "17,4," + std::to_string(value);
            else if (key == ARRAY_IP_ADDR)
                text += "10.0.0.1,10.0.0." + std::to_string(value);
            else if (key == LOG_START_TIME || key == FFT_REF_LEVEL || key == ARRAY_DEV_TYPE
                     || key == ARRAY_LOG_START_TIME)
                text += std::to_string(-value);
            else
                text += std::to_string(value * 1000 + 7);
            ++value;
            const auto tag = HylJobSettingsTag::fromString(text);
            QVERIFY2(tag, text.c_str());
            QCOMPARE(tag->tagKey(), key);
            QCOMPARE(tag->toString(), text);
        }
    }

    void fromStringParsing()
    {
        // Spaces are dropped everywhere, even inside the number, so this reads like
        // "$FFT_ACCUM=1000". The cast gives null both for a failed parse and for a tag of another
        // class, and QVERIFY catches either before the value is read.
        auto accum = std::dynamic_pointer_cast<HylFftAccumTag>(
            HylJobSettingsTag::fromString("  $ FFT_ACCUM = 1 000 "));
        QVERIFY(accum);
        QCOMPARE(accum->value(), 1000u);

        // A missing dollar sign, a key in the wrong case, empty text and an unknown key all give a
        // null pointer instead of an exception.
        QVERIFY(!HylJobSettingsTag::fromString("FFT_ACCUM=5"));
        QVERIFY(!HylJobSettingsTag::fromString("$fft_accum=5"));
        QVERIFY(!HylJobSettingsTag::fromString(""));
        QVERIFY(!HylJobSettingsTag::fromString("$NO_SUCH_KEY=5"));

        accum = std::dynamic_pointer_cast<HylFftAccumTag>(HylJobSettingsTag::fromString("$FFT_ACCUM=12abc"));
        QCOMPARE(accum->value(), 12u);
        // An int32 read keeps its bits in an unsigned tag.
        accum = std::dynamic_pointer_cast<HylFftAccumTag>(HylJobSettingsTag::fromString("$FFT_ACCUM=-1"));
        QCOMPARE(accum->value(), 0xFFFFFFFFu);

        auto start = std::dynamic_pointer_cast<HylLogStartTimeTag>(
            HylJobSettingsTag::fromString("$LOG_START_TIME=-5"));
        QCOMPARE(start->time(), -5);
        QCOMPARE(start->toString(), std::string("$LOG_START_TIME=-5"));

        auto mask = std::dynamic_pointer_cast<GtnSubnetTag>(
            HylJobSettingsTag::fromString("$ARRAY_NETMASK=255.255.255.0"));
        QCOMPARE(mask->value(), 4294967040u);
        // A malformed address gives 0 and does not throw, unlike a malformed number.
        mask = std::dynamic_pointer_cast<GtnSubnetTag>(HylJobSettingsTag::fromString("$ARRAY_NETMASK=x"));
        QCOMPARE(mask->value(), 0u);

        // A comma at the end adds no serial, whereas an empty item before another one is an error,
        // as the exception test below shows.
        auto serials = std::dynamic_pointer_cast<GtnDeviceListTag>(
            HylJobSettingsTag::fromString("$ARRAY_SERIALS=1,2,"));
        QCOMPARE(serials->deviceList(), (std::vector<uint16_t>{1, 2}));
        serials
            = std::dynamic_pointer_cast<GtnDeviceListTag>(HylJobSettingsTag::fromString("$ARRAY_SERIALS="));
        QVERIFY(serials->deviceList().empty());
        // Serials are cut to 16 bits without an error: 70000 - 65536 = 4464.
        serials = std::dynamic_pointer_cast<GtnDeviceListTag>(
            HylJobSettingsTag::fromString("$ARRAY_SERIALS=70000"));
        QCOMPARE(serials->deviceList(), std::vector<uint16_t>{4464});

        auto ips = std::dynamic_pointer_cast<GtnDeviceIpListTag>(
            HylJobSettingsTag::fromString("$ARRAY_IP_ADDR=10.0.0.1"));
        QCOMPARE(ips->gtnAddr(), 0x0A000001u);
        QVERIFY(ips->addrList().empty());
        ips = std::dynamic_pointer_cast<GtnDeviceIpListTag>(HylJobSettingsTag::fromString("$ARRAY_IP_ADDR="));
        QCOMPARE(ips->gtnAddr(), 0u);
        QVERIFY(ips->addrList().empty());
    }

    // A key without "=" is still recognized, so its empty value throws instead of giving null.
    // 3000000000 does not fit the int32 read and is out of range, although the tag itself holds an
    // unsigned value.
    void fromStringThrowsOnMalformedNumbers()
    {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, HylJobSettingsTag::fromString("$FFT_ACCUM=abc"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, HylJobSettingsTag::fromString("$FFT_ACCUM"));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, HylJobSettingsTag::fromString("$FFT_ACCUM=3000000000"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, HylJobSettingsTag::fromString("$ARRAY_SERIALS=1,,2"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, GtnDeviceListTag(std::string(",1")));
    }
};

QTEST_GUILESS_MAIN(TestJobSettingsTag)
#include "tst_jobsettingstag.moc"
