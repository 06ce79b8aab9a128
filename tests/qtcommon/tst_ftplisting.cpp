/*
 * Checks how FTP directory lines become entries, which entries the filters let through, and how
 * the client moves listings and files over its data connection. The parser and filter tests call
 * QFtpDTP and QUrlInfo directly, with no network. The later tests start a scripted peer, queue
 * connect, login and one transfer on a QFtp, then let runToDone() spin the event loop that serves
 * both sides. Results are read from signal spies, from the peer's record of what it received, or
 * from the buffers. Settings such as the time range or the transfer mode are made before the
 * commands are queued.
 */
#include <QtTest>

#include "qtcommon/ftp/QFtp.h"
#include "qtcommon/ftp/QFtpDTP.h"
#include "qtcommon/ftp/QUrlInfo.h"
#include "support/FtpScriptedPeer.h"

#include <QBuffer>

namespace {

// Dates printed in a listing are read as local time, so expected values for them are built here;
// dates taken from a file name are built with utc().
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The listed date has no year while the name carries 2024-03-15 10:15:00, so a test can tell from
// the result which of the two was used.
const QByteArray kRecLine = "-rw-r--r--   1 user  group   512 Mar 15 10:15 ABCD1234_20240315_101500.wav\r\n";

// Runs the client until its queue has run empty; returns the error flag of done().
bool runToDone(QFtp &ftp, int timeoutMs = 10000)
{
    // The commands are queued before this spy exists, so the helper counts on done() coming no
    // earlier than the event loop that wait() runs.
    QSignalSpy done(&ftp, &QFtp::done);
    // A timeout is reported like an error, so a hanging client fails the tests that expect
    // success. A test that expects an error must also look at the error itself, as
    // listingErrorLineFailsTheList() does.
    if (!done.wait(timeoutMs))
        return true;
    return done.first().first().toBool();
}

} // namespace

class TestFtpListing : public QObject
{
    Q_OBJECT
private slots:
    // Sockets and timers of a finished test are released with deferred deletion: let it happen now.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Rows for lines in the style of "ls -l". No user name is passed for them, so readable and
    // writable follow the last three permission letters: 0644 ends in r--, which gives true and
    // false.
    void unixLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<bool>("isSymLink");
        // QTest checks the type of a row's value against its column, hence the qint64(...) casts
        // in the rows; a bare 512 would be an int and stop the test.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<QDateTime>("created");

        // A fixed "now" keeps the rows independent of the day they run: seen from June 1 2026,
        // "Mar 15 10:15" lies in the past and belongs to 2026.
        const QDateTime now = local(2026, 6, 1, 12, 0);
        QTest::newRow("recording: name gives the creation time")
            << kRecLine << now << "ABCD1234_20240315_101500.wav" << false << false << qint64(512) << 0644
            << true << false << local(2026, 3, 15, 10, 15) << utc(2024, 3, 15, 10, 15, 0);
        // From March 14 09:00 to March 15 10:15 is 25 hours 15 minutes, over the one-day
        // allowance, so the year drops to 2025. The creation time still comes from the name.
        QTest::newRow("year-less date more than a day ahead is last year")
            << kRecLine << local(2026, 3, 14, 9, 0) << "ABCD1234_20240315_101500.wav" << false << false
            << qint64(512) << 0644 << true << false << local(2025, 3, 15, 10, 15)
            << utc(2024, 3, 15, 10, 15, 0);
        // Two hours later the gap is 23 hours 15 minutes. A server clock or zone slightly ahead
        // must not push a fresh file back by a year.
        QTest::newRow("year-less date less than a day ahead is this year")
            << kRecLine << local(2026, 3, 14, 11, 0) << "ABCD1234_20240315_101500.wav" << false << false
            << qint64(512) << 0644 << true << false << local(2026, 3, 15, 10, 15)
            << utc(2024, 3, 15, 10, 15, 0);
        // "ABC" is too short a prefix for the name to be read as a recording, so created falls
        // back to the listed local time and equals modified.
        QTest::newRow("three characters before the underscore keep the listed date")
            << QByteArray("-rw-r--r--   1 user  group   512 Mar 15 10:15 ABC_20240315_101500.wav") << now
            << "ABC_20240315_101500.wav" << false << false << qint64(512) << 0644 << true << false
            << local(2026, 3, 15, 10, 15) << local(2026, 3, 15, 10, 15);
        // The prefix is long enough here, but "2024031" is one digit short of a date, so the name
        // is again ignored as a source of time.
        QTest::newRow("seven date digits keep the listed date")
            << QByteArray("-rw-r--r--   1 user  group   512 Mar 15 10:15 ABCD1234_2024031_101500.wav") << now
            << "ABCD1234_2024031_101500.wav" << false << false << qint64(512) << 0644 << true << false
            << local(2026, 3, 15, 10, 15) << local(2026, 3, 15, 10, 15);
        // With a year in place of the clock time the entry is dated at midnight. Mode 0755 ends in
        // r-x, so the folder is readable but not writable.
        QTest::newRow("directory with a year")
            << QByteArray("drwxr-xr-x   2 user  group  4096 Jan  5  2023 Data") << now << "Data" << true
            << false << qint64(4096) << 0755 << true << false << local(2023, 1, 5) << local(2023, 1, 5);
        QTest::newRow("link counts as a directory, name cut before the arrow")
            << QByteArray("lrwxrwxrwx   1 user  group    11 Dec 24  2025 latest -> Data/x.wav") << now
            << "latest" << true << true << qint64(11) << 0777 << true << true << local(2025, 12, 24)
            << local(2025, 12, 24);
        // Qt's date parser assumes 1900 when the text has no year, and 1900 has no February 29, so
        // this date can be read only together with a real year.
        QTest::newRow("February 29 without a year in a leap year")
            << QByteArray("-rw-rw-rw-   1 u  g   7 Feb 29 08:00 leap.txt") << local(2028, 3, 1, 0, 0)
            << "leap.txt" << false << false << qint64(7) << 0666 << true << true << local(2028, 2, 29, 8, 0)
            << local(2028, 2, 29, 8, 0);
        // A date that can't be read does not reject the line: name, size and rights are still
        // delivered, and both times stay invalid. Mode 0640 gives others nothing, so readable is
        // false too.
        QTest::newRow("no date that any format reads")
            << QByteArray("-rw-r-----   1 u  g   9 Foo 99 99:99 odd.wav") << now << "odd.wav" << false
            << false << qint64(9) << 0640 << false << false << QDateTime() << QDateTime();
        // Dots, slash and backslash come through unchanged, so a caller can't take name() for a
        // bare file name.
        QTest::newRow("names are kept as given")
            << QByteArray("-rw-r--r--   1 u  g   5 Jan  5  2023 ../../etc/x\\y.wav") << now
            << "../../etc/x\\y.wav" << false << false << qint64(5) << 0644 << true << false
            << local(2023, 1, 5) << local(2023, 1, 5);
    }

    void unixLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QDateTime, now);
        QUrlInfo info;
        QVERIFY(QFtpDTP::parseListLine(line, QString(), &info, now));
        QTEST(info.name(), "name");
        QTEST(info.isDir(), "isDir");
        QFETCH(bool, isDir);
        // File and folder exclude each other in the parser's result, also for the link row, which
        // counts as a folder and therefore not as a file.
        QCOMPARE(info.isFile(), !isDir);
        QTEST(info.isSymLink(), "isSymLink");
        QTEST(info.size(), "size");
        QTEST(info.permissions(), "permissions");
        QTEST(info.isReadable(), "readable");
        QTEST(info.isWritable(), "writable");
        QTEST(info.lastModified(), "modified");
        QTEST(info.created(), "created");
    }

    // The same parser yields two kinds of time. Under a zone that is not UTC a mix-up shows as a
    // shift of an hour, which a machine running on UTC would hide.
    void listedDatesAreLocalNamesAreUtc()
    {
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // The C library reads TZ again only when told to; without this call the old zone could
        // stay in force.
        tzset();
        QUrlInfo dir, rec;
        const bool dirOk
            = QFtpDTP::parseListLine("drwxr-xr-x   2 u  g  4096 Jan  5  2023 Data", QString(), &dir);
        // No "now" is given, so the year guessed for the listed date depends on today. That is
        // harmless here because only the time taken from the name is checked.
        const bool recOk = QFtpDTP::parseListLine(kRecLine, QString(), &rec);
        // Local times are converted while the zone is still in force.
        const QDateTime dirUtc = dir.created().toUTC(), recUtc = rec.created().toUTC();
        // The zone is put back before the checks, since a failing QVERIFY returns at once and
        // would leave Berlin time on for the tests that follow.
        qputenv("TZ", oldTz);
        tzset();
        QVERIFY(dirOk && recOk);
        // January 5 2023 00:00 in Berlin is one hour ahead of UTC, hence 23:00 on January 4.
        QCOMPARE(dirUtc, utc(2023, 1, 4, 23, 0, 0));
        QCOMPARE(recUtc, utc(2024, 3, 15, 10, 15, 0));
    }

    // Mode 0600 grants rights to the owner alone. Passing "me", the owner in the line, must give
    // both flags; passing no user falls back to the last three letters, which are all dashes.
    void ownerBitsCountForTheUser()
    {
        QUrlInfo info;
        QVERIFY(QFtpDTP::parseListLine("-rw-------   1 me  g   5 Jan  5  2023 a.wav", QStringLiteral("me"),
                                       &info, local(2026, 1, 1)));
        QVERIFY(info.isReadable());
        QVERIFY(info.isWritable());
        // The same object is parsed into again, so the flags left true by the first call must be
        // overwritten.
        QVERIFY(QFtpDTP::parseListLine("-rw-------   1 me  g   5 Jan  5  2023 a.wav", QString(), &info,
                                       local(2026, 1, 1)));
        QVERIFY(!info.isReadable());
        QVERIFY(!info.isWritable());
    }

    // Rows in the DOS style, month-day-year with a 12-hour clock. Such lines carry no permission
    // letters, so the expected rights are derived from the kind of entry and the file's ending.
    void dosLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("isSymLink");
        QTest::addColumn<QDateTime>("modified");

        // A <DIR> mark takes the place of the size, which is reported as 0, and a folder is
        // expected not to be writable.
        QTest::newRow("directory") << QByteArray("03-15-24  10:15AM       <DIR>          Data") << "Data"
                                   << true << qint64(0) << 0666 << false << false
                                   << local(2024, 3, 15, 10, 15);
        // The .exe ending is what raises the mode from 0666 to 0777, and 02:30PM becomes 14:30.
        QTest::newRow("program file, afternoon")
            << QByteArray("03-15-24  02:30PM               1024 setup.exe") << "setup.exe" << false
            << qint64(1024) << 0777 << true << false << local(2024, 3, 15, 14, 30);
        // Together with the next row this fixes the turning point for two-digit years: 70 still
        // maps to 2070, 71 to 1971. The blank inside the name must survive too.
        QTest::newRow("year 70 is 2070")
            << QByteArray("12-31-70  11:59PM                 10 a b.wav") << "a b.wav" << false << qint64(10)
            << 0666 << true << false << local(2070, 12, 31, 23, 59);
        // 12:00AM is midnight, not noon. The .LNK ending marks a link whatever its case, but
        // unlike a Unix link it doesn't count as a folder.
        QTest::newRow("year 71 is 1971")
            << QByteArray("01-01-71  12:00AM                 10 Short.LNK") << "Short.LNK" << false
            << qint64(10) << 0666 << true << true << local(1971, 1, 1, 0, 0);
    }

    void dosLines()
    {
        QFETCH(QByteArray, line);
        QUrlInfo info;
        QVERIFY(QFtpDTP::parseListLine(line, QString(), &info));
        QTEST(info.name(), "name");
        QTEST(info.isDir(), "isDir");
        QTEST(info.size(), "size");
        QTEST(info.permissions(), "permissions");
        QTEST(info.isWritable(), "writable");
        QTEST(info.isSymLink(), "isSymLink");
        QVERIFY(info.isReadable());
        QTEST(info.lastModified(), "modified");
        // DOS lines fill in only the modified time. Since the range filter looks at created, these
        // entries pass it only where undated entries are admitted.
        QVERIFY(!info.created().isValid());
    }

    void linesThatDoNotParse_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("line end only") << QByteArray("\r\n");
        QTest::newRow("total line") << QByteArray("total 24\r\n");
        // No entry for the parser, yet not ignored by the client: on the data connection such a
        // line makes the whole listing fail, see listingErrorLineFailsTheList().
        QTest::newRow("ls error") << QByteArray("ls: Data: No such file or directory\r\n");
        // A type character must be followed by nine letters; here the last group is "r-", which
        // leaves eight.
        QTest::newRow("eight permission letters") << QByteArray("-rw-r--r-  1 u g 5 Jan  5  2023 a.wav");
        QTest::newRow("no name") << QByteArray("-rw-r--r--   1 u g 5 Jan  5  2023");
    }

    void linesThatDoNotParse()
    {
        QFETCH(QByteArray, line);
        QUrlInfo info;
        QVERIFY(!QFtpDTP::parseListLine(line, QString(), &info));
        // A setter turns an entry valid, as urlInfoValueSemantics() shows with setSize(), so this
        // also proves that a rejected line leaves the caller's object untouched.
        QVERIFY(!info.isValid());
    }

    void nameAndRangeFilters()
    {
        // Both flags are set because an entry becomes a file by default as soon as a setter is
        // used; setDir(true) is paired with setFile(false) so that a folder isn't both.
        auto entry = [](const QString &name, bool dir, const QDateTime &created) {
            QUrlInfo i;
            i.setName(name);
            i.setDir(dir);
            i.setFile(!dir);
            i.setCreated(created);
            return i;
        };
        const QDateTime from = utc(2024, 3, 1, 0, 0, 0), to = utc(2024, 3, 31, 23, 59, 59);
        for (const char *n : {"x.wav", "notes.txt"})
            QVERIFY2(QFtpDTP::passesNameTest(entry(QLatin1String(n), false, from)), n);
        // The match is case-sensitive, looks at the end of the name and needs the dot, so "x.WAV",
        // "x.txt.bak" and a plain "wav" are all refused.
        for (const char *n : {"x.WAV", "x.csv", "x.txt.bak", "wav"})
            QVERIFY2(!QFtpDTP::passesNameTest(entry(QLatin1String(n), false, from)), n);
        QVERIFY(QFtpDTP::passesNameTest(entry(QStringLiteral("Data"), true, from)));

        // Before setTimeRange() is called the filter works the other way round from what one may
        // expect: an undated entry passes and a dated one does not.
        QFtpDTP neverSet(nullptr);
        QVERIFY(neverSet.passesTimeTest(entry(QStringLiteral("a.wav"), false, QDateTime())));
        QVERIFY(!neverSet.passesTimeTest(entry(QStringLiteral("a.wav"), false, from)));

        QFtpDTP dtp(nullptr);
        // Both ends belong to the range: an entry at exactly from or to passes, one second outside
        // fails. The third argument decides about undated entries, first refused and then, with
        // true, accepted.
        dtp.setTimeRange(from, to, false);
        QVERIFY(dtp.passesTimeTest(entry(QStringLiteral("a.wav"), false, from)));
        QVERIFY(dtp.passesTimeTest(entry(QStringLiteral("a.wav"), false, to)));
        QVERIFY(!dtp.passesTimeTest(entry(QStringLiteral("a.wav"), false, from.addSecs(-1))));
        QVERIFY(!dtp.passesTimeTest(entry(QStringLiteral("a.wav"), false, to.addSecs(1))));
        QVERIFY(!dtp.passesTimeTest(entry(QStringLiteral("a.wav"), false, QDateTime())));
        dtp.setTimeRange(from, to, true);
        QVERIFY(dtp.passesTimeTest(entry(QStringLiteral("a.wav"), false, QDateTime())));
    }

    void urlInfoValueSemantics()
    {
        QUrlInfo invalid;
        QVERIFY(!invalid.isValid());
        QCOMPARE(invalid.name(), QString());
        QVERIFY(!invalid.isFile() && !invalid.isReadable());
        QVERIFY(invalid == QUrlInfo());

        // One setter call is enough to make an entry valid, and the fields not set take defaults:
        // a readable, writable file that is neither folder nor executable.
        QUrlInfo a;
        a.setSize(5);
        QVERIFY(a.isValid());
        QVERIFY(a.isFile() && a.isReadable() && a.isWritable() && !a.isDir() && !a.isExecutable());
        QVERIFY(a != invalid);

        // Changing the copy must not reach the source, whose name is still empty afterwards.
        QUrlInfo b(a);
        b.setName(QStringLiteral("b"));
        QCOMPARE(a.name(), QString());
        a = b;
        QVERIFY(a == b);
        // Assigning an invalid entry must clear a valid one, not merely leave its old values in
        // place.
        a = invalid;
        QVERIFY(!a.isValid());

        // The name is the last part of the URL's path with its escapes resolved, so
        // "my%20file.wav" is expected as "my file.wav".
        const QUrlInfo fromUrl(QUrl(QStringLiteral("ftp://h/Data/my%20file.wav")), 0644, QString(), QString(),
                               1, {}, {}, {}, false, true, false, true, true, false);
        QCOMPARE(fromUrl.name(), QStringLiteral("my file.wav"));

        // Two copies of b that differ in nothing but the creation time. Key 1 therefore orders
        // them, key 0 finds them equal, and a key the comparison doesn't know, 7, never reports
        // "greater".
        QUrlInfo older = b, newer = b;
        older.setCreated(utc(2024, 1, 1, 0, 0, 0));
        newer.setCreated(utc(2024, 1, 2, 0, 0, 0));
        QVERIFY(QUrlInfo::greaterThan(newer, older, 1));
        QVERIFY(!QUrlInfo::greaterThan(older, newer, 1));
        QVERIFY(QUrlInfo::lessThan(older, newer, 1));
        QVERIFY(!QUrlInfo::greaterThan(older, newer, 7));
        QVERIFY(QUrlInfo::equal(older, newer, 0));
        QVERIFY(!QUrlInfo::equal(older, newer, 1));
    }

    // The data connection, end to end through the client against the scripted peer.

    void listingArrivesInBatchesOfAcceptedEntries()
    {
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        // Of the first chunk kRecLine is kept and the .WAV name dropped. The second holds nothing
        // acceptable. In the third the folder, dated March 1 12:00, is kept and the file of April
        // 1 lies past the end.
        peer.listingChunks = {kRecLine + "-rw-r--r--   1 u g 9 Mar 15 10:15 ABCD1234_20240316_000000.WAV\r\n",
                              "total 3\r\n-rw-r--r--   1 u g 9 Mar 15 10:15 notes.csv\r\n",
                              "drwxr-xr-x   2 u g 4096 Mar 15 10:15 ABCD_20240301_120000\r\n"
                              "-rw-r--r--   1 u g 7 Mar 15 10:15 ABCD1234_20240401_000000.txt\r\n"
                              "-rw-r--r--   1 u g 7 Mar 15 10:15 ABCD1234_20240310_000000.txt"};
        QFtp ftp;
        ftp.setTimeRange(utc(2024, 3, 1, 12, 0, 0), utc(2024, 3, 31, 0, 0, 0), false);
        QSignalSpy batches(&ftp, &QFtp::listInfoS);
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.login();
        ftp.list(QStringLiteral("Data"));
        QVERIFY(!runToDone(ftp));

        QStringList names;
        for (const auto &args : batches) {
            const auto batch = args.first().value<QList<QUrlInfo>>();
            QVERIFY(!batch.isEmpty());
            for (const QUrlInfo &i : batch)
                names << i.name();
        }
        // The last line has no line end and is never parsed; the folder is created exactly at the start.
        QCOMPARE(names, QStringList({"ABCD1234_20240315_101500.wav", "ABCD_20240301_120000"}));
        // The middle chunk has no accepted entry and so yields no batch, which leaves two at most.
        // TCP may join the chunks on the way, and then a single batch is right as well.
        QVERIFY(batches.size() >= 1 && batches.size() <= 2);
        QVERIFY(peer.received.contains("LIST Data"));
    }

    void listingErrorLineFailsTheList()
    {
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.listingChunks = {"ls: Data: No such file or directory\r\n"};
        QFtp ftp;
        // Without limits and with undated entries admitted, the failure can't be blamed on the
        // filter.
        ftp.setTimeRange({}, {}, true);
        QSignalSpy finished(&ftp, &QFtp::commandFinished);
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.login();
        const int listId = ftp.list(QStringLiteral("Data"));
        QVERIFY(runToDone(ftp));
        // The failed listing is the last command to finish, so its id and error flag are in the
        // final emission.
        QCOMPARE(finished.last().at(0).toInt(), listId);
        QCOMPARE(finished.last().at(1).toBool(), true);
        QCOMPARE(ftp.error(), QFtp::UnknownError);
        QCOMPARE(ftp.errorString(),
                 QStringLiteral("Listing directory failed:\nls: Data: No such file or directory\r\n"));
    }

    // The rows combine the two ways to receive data with the order in which the closing 226 reply
    // and the data arrive. The reply travels on another connection, so it may overtake the data,
    // and the client must not end the download on it alone.
    void downloadToDeviceAndToBuffer_data()
    {
        QTest::addColumn<bool>("toDevice");
        QTest::addColumn<bool>("completeBeforeData");
        QTest::addColumn<bool>("split");
        QTest::newRow("device") << true << false << false;
        QTest::newRow("buffer") << false << false << false;
        QTest::newRow("device, 226 before the data") << true << true << false;
        QTest::newRow("buffer, 226 before the data, split replies") << false << true << true;
    }

    void downloadToDeviceAndToBuffer()
    {
        QFETCH(bool, toDevice);
        QFETCH(bool, completeBeforeData);
        QFETCH(bool, split);
        // The i / 251 term keeps the pattern from repeating every 256 bytes: position 0 holds 0
        // but position 256 holds 1. Lost, doubled or swapped pieces therefore show up in the
        // comparison.
        QByteArray content(200000, Qt::Uninitialized);
        for (int i = 0; i < content.size(); ++i)
            content[i] = char((i * 7 + i / 251) & 0xff);
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.files["rec.wav"] = content;
        peer.dataChunkBytes = 65536;
        peer.completeBeforeData = completeBeforeData;
        peer.splitReplies = split;

        QFtp ftp;
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QByteArray received;
        connect(&ftp, &QFtp::readyRead, &ftp, [&] { received += ftp.readAll(); });
        QSignalSpy progress(&ftp, &QFtp::dataTransferProgress);
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.login();
        // With a device the client writes into it; with nullptr the bytes wait in the client until
        // readAll() fetches them.
        ftp.get(QStringLiteral("rec.wav"), toDevice ? &sink : nullptr);
        QVERIFY(!runToDone(ftp));
        // Bytes that came in after the last readyRead() was handled are still held by the client
        // and must be fetched once more.
        if (!toDevice)
            received += ftp.readAll();
        QCOMPARE(toDevice ? sink.data() : received, content);
        QCOMPARE(progress.first().at(1).toLongLong(), qint64(content.size()));
        QCOMPARE(progress.last().at(0).toLongLong() <= content.size(), true);
    }

    void uploadGoesOutInBlocksOf16KiB()
    {
        QByteArray content(100000, 'u');
        // One odd byte far inside the data reveals blocks sent in the wrong order, which a run of
        // equal letters would hide.
        content[70000] = 'x';
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        QFtp ftp;
        // Unlike the download sinks, this buffer is handed to the client without being opened
        // here. It works directly on content, which must outlive the transfer.
        QBuffer source(&content);
        qint64 last = 0, largestStep = 0;
        connect(&ftp, &QFtp::dataTransferProgress, &ftp, [&](qint64 done, qint64 total) {
            QCOMPARE(total, qint64(content.size()));
            // Progress is cumulative, so the difference to the previous value is the size of one
            // step. With blocks of 16384 bytes, 100000 bytes make six full steps and one of 1696.
            largestStep = qMax(largestStep, done - last);
            last = done;
        });
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.login();
        ftp.put(&source, QStringLiteral("up.wav"));
        QVERIFY(!runToDone(ftp));
        QCOMPARE(peer.files.value("up.wav"), content);
        QCOMPARE(last, qint64(content.size()));
        QVERIFY(largestStep <= QFtpDTP::kUploadBlockBytes);
        QVERIFY(peer.verbsReceived().contains("ALLO"));
    }

    void passiveDataGoesToTheControlPeerOnly()
    {
        // The reply names a host where nothing listens: a client that followed it would fail.
        FtpScriptedPeer peer;
        QVERIFY(peer.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
        peer.files["a.wav"] = "abc";
        // The client is expected to take just the port from the reply and to connect to the
        // address it already uses for commands.
        peer.passiveHostInReply = QHostAddress(QStringLiteral("127.0.0.77"));
        QFtp ftp;
        QByteArray received;
        connect(&ftp, &QFtp::readyRead, &ftp, [&] { received += ftp.readAll(); });
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.login();
        ftp.get(QStringLiteral("a.wav"));
        QVERIFY(!runToDone(ftp));
        received += ftp.readAll();
        QCOMPARE(received, QByteArray("abc"));
        QCOMPARE(peer.dataPeers, QList<QHostAddress>({QHostAddress(QStringLiteral("127.0.0.1"))}));
    }

    // In active mode the client listens and the server connects to it, so another host may reach
    // the port first. The client must drop that connection and still take the file from its
    // control peer.
    void activeModeAcceptsOnlyThePeer()
    {
        FtpScriptedPeer peer;
        QVERIFY(peer.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
        peer.files["a.wav"] = QByteArray(5000, 'a');
        peer.activeIntruder = QHostAddress(QStringLiteral("127.0.0.9"));
        QFtp ftp;
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        ftp.setTransferMode(QFtp::Active);
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.login();
        ftp.get(QStringLiteral("a.wav"), &sink);
        QVERIFY(!runToDone(ftp));
        QCOMPARE(sink.data(), QByteArray(5000, 'a'));
        QVERIFY(peer.verbsReceived().contains("PORT"));
        // The peer may notice the closed connection only after done() was emitted, so the check
        // keeps the event loop running until it does.
        QTRY_VERIFY(peer.intruderWasDropped);
    }
};

QTEST_GUILESS_MAIN(TestFtpListing)
#include "tst_ftplisting.moc"
