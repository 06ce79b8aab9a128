/*
 * Checks the text and time helpers of HylUtil: code-to-text lookups with their fallback texts, the
 * reverse lookups, UTC time stamps, size formatting and FFT timing arithmetic. The lookup rows
 * call the helpers while the table is being built, and the test body then compares plain strings.
 * Tests that depend on the zone set it through a TimeZoneScope before they call a helper.
 * localStamp() supplies the expected text for times that the stamp functions replace with the
 * current local time.
 */
#include <QtTest>

#include <ctime>
#include <locale>
#include <thread>

#include "hyiface/device/HylUtil.h"
#include "support/TimeZoneScope.h"

static std::string localStamp(const char *pattern)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's own struct, so this does not disturb the one that
    // HylUtil::currentTD() hands out.
    localtime_r(&now, &tm);
    char buf[64];
    // The formatted text must fit into 64 bytes with its terminator, because strftime leaves the
    // buffer contents unspecified otherwise and the result is not checked.
    std::strftime(buf, sizeof buf, pattern, &tm);
    return buf;
}

class TestHylUtil : public QObject
{
    Q_OBJECT
private slots:
    void lookups_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *name, const std::string &got, const char *expected) {
            QTest::newRow(name) << QString::fromStdString(got) << QString::fromUtf8(expected);
        };
        // Most groups of rows pair a known code with one just outside the table, so that an index
        // or range check that is off by one shows up.
        row("type -1", HylUtil::deviceTypeStr(HylDeviceType(-1)), "Unsupported device");
        row("type 0", HylUtil::deviceTypeStr(HylDeviceType(0)), "No device");
        row("type 18", HylUtil::deviceTypeStr(HylDeviceType(18)), "Hydrel PW");
        row("type 19", HylUtil::deviceTypeStr(HylDeviceType(19)), "Unrecognized Device");
        // The comma and the blank at the end belong to the name, and the reverse lookup needs them
        // too.
        row("type C", HylUtil::deviceTypeStr(HylDeviceType('C')), "FFT Txt File, ");
        row("type E", HylUtil::deviceTypeStr(HylDeviceType('E')), "Unrecognized Device");
        row("status 5", HylUtil::deviceStatusStr(HylDeviceStatus(5)), "Filesystem Fault");
        row("status 6", HylUtil::deviceStatusStr(HylDeviceStatus(6)), "Invalid Status");
        row("sync 8", HylUtil::syncStatusStr(HylSyncStatus(8)), "PPS Synchronized (RE)");
        row("sync 9", HylUtil::syncStatusStr(HylSyncStatus(9)), "Invalid Status");
        row("time 5", HylUtil::timeSrcString(HylTimeSource(5)), "GPS");
        // The bit 0x80 adds the PPS wrapper and the remaining bits name the source: 0x85 is 0x80 +
        // 5, and 5 is GPS. When the remaining bits are unknown, as in 0x89, the plain fallback
        // text appears without the wrapper.
        row("time 0x85", HylUtil::timeSrcString(HylTimeSource(0x85)), "PPS (GPS)");
        row("time 0x80", HylUtil::timeSrcString(HylTimeSource(0x80)), "PPS (Not Set)");
        row("time 9", HylUtil::timeSrcString(HylTimeSource(9)), "Invalid Time Source");
        row("time 0x89", HylUtil::timeSrcString(HylTimeSource(0x89)), "Invalid Time Source");
        row("hdd 3", HylUtil::hddStatString(ArrayStorageStat(3)), "Error");
        row("hdd 4", HylUtil::hddStatString(ArrayStorageStat(4)), "Invalid Status");
        row("cmd [", HylUtil::cmdCodeStr(HylCommandCode('[')), "EnquireSync");
        row("cmd Z", HylUtil::cmdCodeStr(HylCommandCode('Z')), "EnqireBatt");
        row("cmd G", HylUtil::cmdCodeStr(HylCommandCode('G')), "Unrecognized Command");
        row("cmd W", HylUtil::cmdCodeStr(HylCommandCode('W')), "Unrecognized Command");
        row("batt 3", HylUtil::chargeBattStatusStr(HylBattStatus(3)), "Not Charging");
        row("batt 4", HylUtil::chargeBattStatusStr(HylBattStatus(4)), "Invalid Status");
        row("ctl 5", HylUtil::contlCmdErrorStr(HylControlError(5)), "Not Connected Time Out");
        row("ctl -1", HylUtil::contlCmdErrorStr(HylControlError(-1)),
            "Invalid Control Command Error message");
        row("net 4", HylUtil::networkStatusStr(HylNetworkStatus(4)), "NotFound");
        row("net 5", HylUtil::networkStatusStr(HylNetworkStatus(5)), "Invalid Status");
        row("port 4", HylUtil::portConnStatusStr(HylPortConnStatus(4)), "ConnectionLost");
        row("port -1", HylUtil::portConnStatusStr(HylPortConnStatus(-1)), "Invalid Status");
        row("chan 0", HylUtil::chanTypeStr(HylChannel(0)), "Command");
        row("chan 1", HylUtil::chanTypeStr(HylChannel(1)), "Epoch");
        row("chan 2", HylUtil::chanTypeStr(HylChannel(2)), "Invalid Status");
        row("link 3", HylUtil::linkTypeStr(HylLinkType(3)), "Ethernet");
        row("link 8", HylUtil::linkTypeStr(HylLinkType(8)), "Serial Bt");
        row("link 9", HylUtil::linkTypeStr(HylLinkType(9)), "Link Type Unknown");
        row("link 200", HylUtil::linkTypeStr(HylLinkType(200)), "Link Type Unknown");
        row("board 3", HylUtil::linkTypeStr(t_eLINKBOARD(3)), "Ethernet");
        // The table has null entries at 9 and 10, so a range check alone is not enough: a
        // std::string must not be built from a null pointer.
        row("board 10", HylUtil::linkTypeStr(t_eLINKBOARD(10)), "Link Type Unknown");
        // This enumeration can be negative, so the lookup has to test the lower bound as well
        // before it indexes the table.
        row("board -1", HylUtil::linkTypeStr(t_eLINKBOARD(-1)), "Link Type Unknown");
    }
    void lookups()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    void reverseLookupsMatchExactly()
    {
        QCOMPARE(int(HylUtil::deviceType("Hydrel HF")), 5);
        // The reverse lookup is case-sensitive and wants the whole name; a miss gives -1.
        QCOMPARE(int(HylUtil::deviceType("hydrel hf")), -1);
        QCOMPARE(int(HylUtil::deviceType("FFT Txt File, ")), int('C'));
        QCOMPARE(int(HylUtil::deviceType("FFT Txt File")), -1);
        // Here -1 is the key of this very name and also the result for a miss, so a caller cannot
        // tell the two apart.
        QCOMPARE(int(HylUtil::deviceType("Unsupported device")), -1);
        QCOMPARE(int(HylUtil::deviceType("")), -1);
        QCOMPARE(int(HylUtil::linkType("Serial RS232")), 1);
        // A miss in the link names gives 0, not -1 as for device types.
        QCOMPARE(int(HylUtil::linkType("Link Type Unknown")), 0);
        QCOMPARE(int(HylUtil::linkType("Serial Bt")), 8);
        QCOMPARE(int(HylUtil::linkType("")), 0);
        QCOMPARE(int(HylUtil::linkType("ethernet")), 0);
    }

    void tablesAreComplete()
    {
        // The fixed sizes make an added or lost entry fail here even if no lookup row covers it.
        QCOMPARE(HylUtil::deviceTypeNames.size(), size_t(24));
        QCOMPARE(HylUtil::cmdCodeStrings.size(), size_t(23));
        // Key order: the unsupported device first, the replay pseudo-devices last.
        QCOMPARE(int(HylUtil::deviceTypeNames.begin()->first), -1);
        QCOMPARE(int(HylUtil::deviceTypeNames.rbegin()->first), int('D'));
        QVERIFY(HylUtil::linkTypeNames[9] == nullptr && HylUtil::linkTypeNames[10] == nullptr);
    }

    // The stamps are UTC whatever the machine's zone: checked in UTC and in two zones far from it.
    void stamps_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::newRow("UTC") << QByteArray("UTC");
        // In a POSIX zone string the sign is reversed: -13:30 means 13 hours 30 minutes ahead of
        // UTC.
        QTest::newRow("east of UTC") << QByteArray("KVL-13:30");
        // Daylight saving runs from the second Sunday in March to the first Sunday in November,
        // which covers the summer stamp checked below.
        QTest::newRow("west of UTC with DST") << QByteArray("EST5EDT,M3.2.0,M11.1.0");
    }
    void stamps()
    {
        QFETCH(QByteArray, tz);
        TimeZoneScope zone(tz.constData());
        // Zero is a valid time and gives the start of the epoch; the switch to the current time
        // begins at -1.
        QCOMPARE(HylUtil::wavDateStamp(0), std::string("1970-01-01T00:00:00+00"));
        QCOMPARE(HylUtil::specDateStamp(0), std::string("1970-01-01"));
        QCOMPARE(HylUtil::specTimeStamp(0), std::string("00:00:00"));
        QCOMPARE(HylUtil::dateTimeFname(std::string("log_"), 1700000000), std::string("log_20231114_221320"));
        QVERIFY(HylUtil::dateTimeFname(std::wstring(L"log_"), 1700000000)
                == std::wstring(L"log_20231114_221320"));
        QCOMPARE(HylUtil::dateTimeFname(std::string(""), 951782400), std::string("20000229_000000"));
        // The last second that can be broken down, and a summer time that a zone with DST would shift.
        QCOMPARE(HylUtil::wavDateStamp(32535215999), std::string("3000-12-31T23:59:59+00"));
        // A conversion through local time would print 08:00:00 in the zone with daylight saving,
        // which is four hours behind UTC at that time.
        QCOMPARE(HylUtil::wavDateStamp(1719835200), std::string("2024-07-01T12:00:00+00"));
    }

    // Times that cannot be broken down give the current local time, not a date before 1970.
    void timesOutOfRangeGiveLocalNow_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::newRow("-1") << qint64(-1);
        QTest::newRow("-86400") << qint64(-86400);
        // This is one second past the last value that stamps() still expects to be broken down.
        QTest::newRow("after 3000") << qint64(32535216000);
        QTest::newRow("max") << std::numeric_limits<qint64>::max();
    }
    void timesOutOfRangeGiveLocalNow()
    {
        QFETCH(qint64, time);
        // With a zone this far from UTC, a fallback that used the current UTC time would not match
        // the local stamp.
        TimeZoneScope zone("KVL-13:30");
        // Retry once when the second turns over between reading the clock and formatting.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The +00 is literal text in the pattern, so the expected string carries it although
            // its digits are local time.
            const std::string before = localStamp("%Y-%m-%dT%H:%M:%S+00");
            const std::string got = HylUtil::wavDateStamp(time);
            const std::string date = HylUtil::specDateStamp(time);
            const std::string clock = HylUtil::specTimeStamp(time);
            const std::string name = HylUtil::dateTimeFname(std::string("x"), time);
            // A mismatch on the first attempt may just be the clock ticking over; on the second
            // attempt the code goes on to the comparison and fails there.
            if (got != before && attempt == 0)
                continue;
            QCOMPARE(got, before);
            QCOMPARE(date, before.substr(0, 10));
            // Just the length is checked, since the seconds may have moved on after the first
            // stamp was taken.
            QCOMPARE(clock.size(), size_t(8));
            // Cutting year, month and day out of the stamp leaves out the dashes, giving "x" and
            // eight digits, which are the nine characters compared.
            QCOMPARE(name.substr(0, 9),
                     "x" + before.substr(0, 4) + before.substr(5, 2) + before.substr(8, 2));
            break;
        }
    }

    void currentTDIsLocalAndPerThread()
    {
        TimeZoneScope zone("KVL-13:30");
        std::tm *mine = HylUtil::currentTD();
        QVERIFY(mine);
        const std::time_t now = std::time(nullptr);
        std::tm expected{};
        localtime_r(&now, &expected);
        // The offset is 48600 seconds, positive because the zone lies east of UTC.
        QCOMPARE(mine->tm_gmtoff, long(13 * 3600 + 30 * 60));
        QCOMPARE(mine->tm_yday, expected.tm_yday);

        std::tm *other = nullptr;
        // The pointer refers to storage of a thread that has ended after join(), so it may be
        // compared but not dereferenced. The storage of this thread is still alive, so a separate
        // struct cannot share its address.
        std::thread([&other] { other = HylUtil::currentTD(); }).join();
        QVERIFY(other != mine);
    }

    void sizeString_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << quint64(0) << "0 B";
        QTest::newRow("99") << quint64(99) << "99 B";
        // Two significant digits are printed, so 100 needs an exponent. The unit changes at 1024
        // and not at 1000, which is why 1023 still reads 1e+03 B.
        QTest::newRow("100") << quint64(100) << "1e+02 B";
        QTest::newRow("1023") << quint64(1023) << "1e+03 B";
        QTest::newRow("1024") << quint64(1024) << "1 KB";
        QTest::newRow("1536") << quint64(1536) << "1.5 KB";
        QTest::newRow("102400") << quint64(102400) << "1e+02 KB";
        QTest::newRow("3 GB") << quint64(3) * 1024 * 1024 * 1024 << "3 GB";
        // The largest value lies just below 16 * 2^60, so it rounds to 16, and EB has to be in the
        // list of units.
        QTest::newRow("2^64-1") << std::numeric_limits<quint64>::max() << "16 EB";
    }
    void sizeString()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(HylUtil::sizeString(bytes)), expected);
    }

    // A decimal-comma locale made global by the program must not change the text.
    void sizeStringIgnoresTheGlobalLocale()
    {
        struct Comma : std::numpunct<char>
        {
            char do_decimal_point() const override { return ','; }
        };
        // The locale owns the facet and deletes it with its last copy. std::locale::global returns
        // the previous locale, which is kept for putting it back.
        const std::locale old = std::locale::global(std::locale(std::locale::classic(), new Comma));
        const std::string got = HylUtil::sizeString(1536);
        // The old locale returns before the comparison, because a failing QCOMPARE would leave the
        // function with the comma locale still global.
        std::locale::global(old);
        QCOMPARE(got, std::string("1.5 KB"));
    }

    void fftTiming()
    {
        // 1.0 * 64000 / 1024 is 62.5, which rounds up to 63; the next case, 0.5 * 64000 / 1000, is
        // exactly 32.
        QCOMPARE(HylUtil::fftAccums(1.0f, 64000, 1024), 63);
        QCOMPARE(HylUtil::fftAccums(0.5f, 64000, 1000), 32);
        QCOMPARE(HylUtil::fftAccums(0.0f, 64000, 1024), 0);
        // The interval is accumulations times points over rate: 63 * 1024 / 64000 = 1.008 seconds.
        // The update rate below is its reciprocal.
        QCOMPARE(HylUtil::fftUpdateIval(63, 64000, 1024), 1.008f);
        QVERIFY(qAbs(HylUtil::fftUpdateRate(63, 64000, 1024) - 0.99206f) < 1e-5f);
        // No points: the count saturates instead of converting infinity.
        QCOMPARE(HylUtil::fftAccums(1.0f, 64000, 0), std::numeric_limits<int>::max());
        // The product of points and accumulations is a signed 32-bit value.
        QVERIFY(HylUtil::fftUpdateIval(65535, 1, 65535) < 0.0f);
    }
};

QTEST_GUILESS_MAIN(TestHylUtil)
#include "tst_hylutil.moc"
