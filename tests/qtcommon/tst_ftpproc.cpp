// kvl-test: netns
// The blocking FTP client always talks to port 21, so the server runs in this test's own network
// namespace on 127.0.0.5:21; 127.0.0.9 has nothing listening (a closed port).
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qtcommon/ftp/CFtpProc.h"
#include "support/FtpPyServer.h"
#include "support/FtpScriptedPeer.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

namespace {

const QString kServer = QStringLiteral("127.0.0.5");
const QString kClosed = QStringLiteral("127.0.0.9");
// The scripted peer needs port 21 as well, and a separate loopback address lets it listen while
// m_server keeps running on kServer.
const QString kScripted = QStringLiteral("127.0.0.6");

// Runs fn with both standard streams sent into a file and returns what was written there.
template<typename Fn>
QByteArray captureStdStreams(const QString &path, Fn fn)
{
    // Text buffered before the switch belongs to the real streams; without this flush it would be
    // written into the file and counted as output of fn.
    std::fflush(stdout);
    std::fflush(stderr);
    // The copies keep the real streams reachable while descriptors 1 and 2 point at the file.
    // Working on descriptors catches output from C code as well as from C++ streams.
    const int saved1 = ::dup(1);
    const int saved2 = ::dup(2);
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    // fn has to return normally, since an exception would skip the lines that restore the streams.
    fn();
    // What fn left in the buffers must go out while the file is still in place, or it would land
    // on the real streams and be missed.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved1, 1);
    ::dup2(saved2, 2);
    ::close(saved1);
    ::close(saved2);
    ::close(fd);
    return readFile(path);
}

QString fileLine(int size, const char *date, const char *name)
{
    // The date and the name are filled in by one arg() call, which replaces both marks in a single
    // pass, so a "%" in a name is not taken for another mark.
    return QStringLiteral("-rw-r--r--   1 owner group %1 %2 %3")
        .arg(size)
        .arg(QLatin1String(date), QLatin1String(name));
}

// Builds the date text expected in a kind 2 result. The listing lines have no year, so the current
// one is used: month 1, day 5, "10:00" gives "2026-Jan-05-10:00:00" in 2026.
QString listingDate(int month, int day, const QString &time)
{
    return QDateTime(QDate(QDate::currentDate().year(), month, day),
                     QTime::fromString(time, QStringLiteral("hh:mm")), Qt::UTC)
        .toString(QStringLiteral("yyyy-MMM-dd-hh:mm:ss"));
}

} // namespace

// Runs CFtpProc against a real server process or thread of its own and, where a fault has to be
// staged, against the scripted peer. Most checks compare files in the served folder and the
// client's folder directly, so an upload is not judged by a download or the other way round.
class TestFtpProc : public QObject
{
    Q_OBJECT
private:
    // Declared before m_server and therefore destroyed after it, so the served folder outlives the
    // server object.
    QTemporaryDir m_tmp;
    QString m_root;  // served folder
    QString m_local; // the client's side
    // Answers while the test thread is blocked inside a CFtpProc call. The scripted peer can't do
    // that, which is why its tests put the client on a thread of its own.
    FtpPyServer m_server;

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_root = m_tmp.filePath(QStringLiteral("served"));
        m_local = m_tmp.filePath(QStringLiteral("local"));
        QVERIFY(QDir().mkpath(m_root));
        QVERIFY(QDir().mkpath(m_local));
        // Only passwordNeverReachesTheOutput() sets this login on the client; the other tests
        // leave the client's own login settings as they are.
        m_server.user = QStringLiteral("kvl");
        m_server.password = QStringLiteral("Zq9-hidden-pw");
        QString why;
        // A failure in initTestCase() makes QTest skip the remaining tests, so the server's own
        // reason is put into the message.
        QVERIFY2(m_server.start(kServer, 21, m_root, &why), qPrintable(why));
    }

    void cleanupTestCase() { m_server.stop(); }

    void uploadAndDownloadRoundTrip()
    {
        // The pattern runs through all byte values, line ends and zero included, so a transfer in
        // text mode or one that stops at a zero byte would be noticed.
        QByteArray payload(300000, Qt::Uninitialized);
        for (int i = 0; i < payload.size(); ++i)
            payload[i] = char((i * 131) ^ (i >> 7));
        const QString src = m_local + QStringLiteral("/firmware.bin");
        QVERIFY(writeFile(src, payload));

        CFtpProc ftp;
        ftp.setIpAddr(kServer);
        // Argument order follows the direction of travel: upLoad() takes the local path and then
        // the remote one, downLoad() the remote path first.
        QVERIFY(ftp.upLoad(src.toStdString(), "firmware.bin"));
        QCOMPARE(readFile(m_root + QStringLiteral("/firmware.bin")), payload);

        const QString back = m_local + QStringLiteral("/firmware.back");
        QSignalSpy errors(&ftp, &CFtpProc::signalError);
        QVERIFY(ftp.downLoad("firmware.bin", back.toStdString()));
        QCOMPARE(readFile(back), payload);
        QCOMPARE(errors.count(), 0);
    }

    // Names as devices and users write them: blanks, "#" and "%" (a "%41" that must not turn into "A").
    void namesWithBlanksAndSigns()
    {
        const QString folder = QStringLiteral("Data dir #1");
        // If such a path goes into a URL unescaped, "#" starts the fragment and cuts the name down
        // to "rec 1 ", and "%41" is decoded to "A".
        const QString name = QStringLiteral("rec 1 #2 %41.wav");
        QVERIFY(QDir().mkpath(m_root + QLatin1Char('/') + folder));
        QVERIFY(writeFile(m_root + QLatin1Char('/') + folder + QLatin1Char('/') + name, "blank"));
        const std::string remote = (folder + QLatin1Char('/') + name).toStdString();

        CFtpProc ftp;
        ftp.setIpAddr(kServer);
        QSignalSpy errors(&ftp, &CFtpProc::signalError);
        // The local name has the same signs, because escaping meant for the server must not leak
        // into the path on disk.
        const QString local = m_local + QStringLiteral("/got %41 #.wav");
        QVERIFY(ftp.downLoad(remote, local.toStdString()));
        QCOMPARE(readFile(local), QByteArray("blank"));
        QVERIFY(ftp.fileExists(remote));
        std::string listing;
        // The folder is passed with a closing slash, unlike the file paths given to the other
        // calls.
        QVERIFY(ftp.getList((folder + QLatin1Char('/')).toStdString(), listing));
        QVERIFY(QString::fromStdString(listing).contains(name));
        // "%20" is part of this name. Were it decoded on the way, the file would appear with a
        // blank and the next check would not find it.
        QVERIFY(ftp.upLoad(local.toStdString(), (folder + QStringLiteral("/up %20 #.bin")).toStdString()));
        QCOMPARE(readFile(m_root + QLatin1Char('/') + folder + QStringLiteral("/up %20 #.bin")),
                 QByteArray("blank"));
        QCOMPARE(errors.count(), 0);
    }

    // A transfer cut off part-way leaves an existing local file as it was, and no partial file beside it; a
    // complete one replaces it.
    void downloadCutOffKeepsTheLocalFile()
    {
        FtpScriptedPeer peer;
        QVERIFY(peer.listen(QHostAddress(kScripted), 21));
        peer.replies["PWD"] = "257 \"/\" is the current directory\r\n";
        peer.files["big.wav"] = QByteArray(200000, 'b');
        // The peer closes after 50000 of the 200000 bytes, so the client has already received part
        // of the file when the transfer breaks.
        peer.closeAfterDataBytes = 50000;
        const QString local = m_local + QStringLiteral("/cut.wav");
        QVERIFY(writeFile(local, "complete older copy"));

        auto download = [&] {
            // -1 means still running, 0 failed, 1 succeeded. The value is atomic because the
            // client's thread writes it while this one polls.
            std::atomic<int> result{-1};
            std::thread t([&] {
                CFtpProc ftp;
                ftp.setIpAddr(kScripted);
                result = ftp.downLoad("big.wav", local.toStdString()) ? 1 : 0;
            });
            // The scripted peer needs this thread's event loop while the blocking client runs.
            (void)QTest::qWaitFor([&] { return result >= 0; }, 20000);
            // Joined even if the wait ran out, as destroying a joinable std::thread ends the
            // program. The event loop stands still meanwhile, so the client must then finish by
            // its own limits.
            t.join();
            return result == 1;
        };
        QVERIFY(!download());
        QCOMPARE(readFile(local), QByteArray("complete older copy"));
        QVERIFY(!QFileInfo::exists(local + QStringLiteral(".part")));

        // A negative value switches the cut off, so the same peer now delivers the whole file and
        // the second run shows that a complete download does replace the old copy.
        peer.closeAfterDataBytes = -1;
        QVERIFY(download());
        QCOMPARE(readFile(local), peer.files.value("big.wav"));
        QVERIFY(!QFileInfo::exists(local + QStringLiteral(".part")));
    }

    // Covers a source that can't be opened and one that opens but fails on reading, two different
    // points at which the upload must give up.
    void uploadOfUnreadableLocalFileFails()
    {
        CFtpProc ftp;
        ftp.setIpAddr(kServer);
        QVERIFY(!ftp.upLoad((m_local + QStringLiteral("/no-such-file")).toStdString(), "x.bin"));
        // A folder opens but cannot be read: the transfer must fail, not send an empty file as a success.
        QVERIFY(!ftp.upLoad(m_local.toStdString(), "folder.bin"));
    }

    // A device that stops answering, or drops the connection part-way, ends the upload as failed within the
    // client's limits instead of holding the calling thread.
    void uploadToAStallingOrFailingServerFails_data()
    {
        QTest::addColumn<bool>("silentStore");
        QTest::addColumn<qint64>("cutAfterBytes");
        // Here the server accepts the login and then stays silent on STOR, so nothing but the
        // client's own time limit can end the call; -1 leaves the data connection uncut.
        QTest::newRow("no answer to STOR") << true << qint64(-1);
        QTest::newRow("connection dropped mid-upload") << false << qint64(60000);
    }
    void uploadToAStallingOrFailingServerFails()
    {
        QFETCH(bool, silentStore);
        QFETCH(qint64, cutAfterBytes);
        FtpScriptedPeer peer;
        QVERIFY(peer.listen(QHostAddress(kScripted), 21));
        peer.replies["PWD"] = "257 \"/\" is the current directory\r\n";
        if (silentStore)
            peer.silentVerbs.insert("STOR");
        peer.closeAfterDataBytes = cutAfterBytes;
        const QString src = m_local + QStringLiteral("/stalled.bin");
        QVERIFY(writeFile(src, QByteArray(400000, 's')));

        std::atomic<int> result{-1};
        std::thread t([&] {
            CFtpProc ftp;
            ftp.setIpAddr(kScripted);
            // Tight limits, so that the client gives up well before the 20 seconds this test waits
            // for it.
            ftp.setTimeouts(2000, 2);
            result = ftp.upLoad(src.toStdString(), "stalled.bin") ? 1 : 0;
        });
        // The scripted peer needs this thread's event loop while the blocking client runs.
        const bool ended = QTest::qWaitFor([&] { return result >= 0; }, 20000);
        // The join comes before the checks: a failing QVERIFY returns at once, and leaving the
        // function with a joinable thread would end the whole program.
        t.join();
        QVERIFY(ended);
        // QCOMPARE wants two values of the same type and an atomic can't be copied, hence the
        // conversion to int.
        QCOMPARE(int(result), 0);
        // Shows that the upload got as far as STOR, so the failure isn't one of connecting or
        // logging in.
        QVERIFY(peer.verbsReceived().contains("STOR"));
    }

    void existenceCheck()
    {
        QVERIFY(writeFile(m_root + QStringLiteral("/present.txt"), "here"));
        CFtpProc ftp;
        ftp.setIpAddr(kServer);
        // Filled during the fileExists() calls themselves, since signal and receiver share a
        // thread, and so complete when the calls return.
        QList<std::tuple<bool, std::string, QString, int>> seen;
        connect(&ftp, &CFtpProc::signalFileExists, this,
                [&](bool ok, const std::string &name, const QString &ip, int ind) {
                    seen.append({ok, name, ip, ind});
                });
        QSignalSpy errors(&ftp, &CFtpProc::signalError);

        QVERIFY(ftp.fileExists("present.txt"));
        QVERIFY(!ftp.fileExists("absent.txt")); // a missing file is an answer, not an error
        QCOMPARE(seen.size(), 2);
        // The signal repeats the name as asked for, the server's address and an index, which is 0
        // here because the test sets none.
        QCOMPARE(seen[0], std::make_tuple(true, std::string("present.txt"), kServer, 0));
        QCOMPARE(seen[1], std::make_tuple(false, std::string("absent.txt"), kServer, 0));
        QCOMPARE(errors.count(), 0);
    }

    void missingRemoteFileLeavesLocalFileAlone()
    {
        const QString local = m_local + QStringLiteral("/kept.cfg");
        QVERIFY(writeFile(local, "older content"));
        CFtpProc ftp;
        ftp.setIpAddr(kServer);
        QSignalSpy errors(&ftp, &CFtpProc::signalError);
        QVERIFY(!ftp.downLoad("absent.cfg", local.toStdString()));
        // Unlike fileExists(), where absence is a plain answer, a download of a missing file
        // reports one error, and it must not touch the local copy.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("Failed to work with the FTP device: 127.0.0.5"));
        QCOMPARE(readFile(local), QByteArray("older content"));
    }

    // No data arrives for an empty file. A client that opened its target on the first received
    // byte would keep the stale content and never create the fresh file, so both cases are tried.
    void emptyRemoteFileGivesEmptyLocalFile()
    {
        QVERIFY(writeFile(m_root + QStringLiteral("/empty.cfg"), QByteArray()));
        // A stale file from an earlier download must not survive as if it were the device's content.
        const QString stale = m_local + QStringLiteral("/stale.cfg");
        QVERIFY(writeFile(stale, "stale"));
        const QString fresh = m_local + QStringLiteral("/fresh.cfg");
        CFtpProc ftp;
        ftp.setIpAddr(kServer);
        QVERIFY(ftp.downLoad("empty.cfg", stale.toStdString()));
        QVERIFY(ftp.downLoad("empty.cfg", fresh.toStdString()));
        QVERIFY(QFileInfo::exists(stale));
        QCOMPARE(QFileInfo(stale).size(), 0);
        QVERIFY(QFileInfo::exists(fresh));
        QCOMPARE(QFileInfo(fresh).size(), 0);
    }

    void closedPortOrUnsetAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("closed port") << kClosed << kClosed;
        QTest::newRow("address never set") << QString() << QStringLiteral("0.0.0.0");
    }

    void closedPortOrUnsetAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        CFtpProc ftp;
        if (!address.isEmpty())
            ftp.setIpAddr(address);
        QCOMPARE(ftp.ipAddr(), shown);
        QSignalSpy errors(&ftp, &CFtpProc::signalError);
        QSignalSpy exists(&ftp, &CFtpProc::signalFileExists);
        QSignalSpy lists(&ftp, &CFtpProc::signalListReady);

        // Output arguments start with recognisable content, so a failed call that cleared or
        // changed them would be caught.
        std::string listing = "kept";
        QVERIFY(!ftp.getList("", listing));
        QCOMPARE(listing, std::string("kept"));
        QVERIFY(!ftp.fileExists("a.txt"));
        const QString local = m_local + QStringLiteral("/never.txt");
        QVERIFY(!ftp.downLoad("a.txt", local.toStdString()));
        QVERIFY(!QFileInfo::exists(local));
        QStringList files{QStringLiteral("untouched")};
        QVERIFY(!ftp.getListFTP(&files, nullptr, 1));
        QCOMPARE(files, QStringList{QStringLiteral("untouched")});

        const QString connectText = QStringLiteral("Failed to connect to FTP device: ") + shown;
        // One text for each failed call above, in order: getList(), fileExists(), downLoad() and
        // getListFTP(). The download words its failure differently from the other three, even
        // though the cause is the same.
        const QStringList expected{connectText, connectText,
                                   QStringLiteral("Failed to work with the FTP device: ") + shown,
                                   connectText};
        QStringList got;
        for (const auto &e : errors)
            got << e.at(0).toString();
        QCOMPARE(got, expected);
        // Without a connection nothing is known about the file, so no "does not exist" answer may
        // be sent; fileExists() returning false doesn't tell the two cases apart, the signals do.
        QCOMPARE(exists.count(), 0);
        QCOMPARE(lists.count(), 0);

        const QString src = m_local + QStringLiteral("/up.txt");
        QVERIFY(writeFile(src, "x"));
        // Comes after the error list was compared, so only the result of this call is checked, not
        // its message.
        QVERIFY(!ftp.upLoad(src.toStdString(), "up.txt"));
    }

    // Walks a whole list with one call. An entry is split at "<|>": its first part is the source
    // and its last the destination, so downloads are written remote to local and uploads local to
    // remote.
    void listWalkers()
    {
        QVERIFY(writeFile(m_root + QStringLiteral("/one.txt"), "one"));
        QVERIFY(writeFile(m_root + QStringLiteral("/three.txt"), "three"));
        const QString l1 = m_local + QStringLiteral("/w1.txt");
        const QString l2 = m_local + QStringLiteral("/w2.txt");
        const QString l3 = m_local + QStringLiteral("/w3.txt");

        CFtpProc ftp;
        ftp.setIpAddr(kServer);
        QSignalSpy finished(&ftp, &CFtpProc::signalLoadingFinished);

        // Three parts: first to third. No separator: skipped. The second transfer fails, so the
        // third is never tried and the failure names the second destination.
        ftp.setDownLoadList({QStringLiteral("one.txt<|>ignored<|>") + l1, QStringLiteral("no separator here"),
                             QStringLiteral("absent.txt<|>") + l2, QStringLiteral("three.txt<|>") + l3});
        QVERIFY(!ftp.downLoad());
        QCOMPARE(readFile(l1), QByteArray("one"));
        QVERIFY(!QFileInfo::exists(l3));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(finished.at(0).at(1).toString(), l2);

        // With no usable entry there is nothing that can fail: the walk succeeds and the signal
        // carries an empty destination.
        ftp.setDownLoadList({QStringLiteral("skipped"), QStringLiteral("also skipped")});
        QVERIFY(ftp.downLoad());
        QCOMPARE(finished.count(), 2);
        QCOMPARE(finished.at(1).at(0).toBool(), true);
        QCOMPARE(finished.at(1).at(1).toString(), QString());

        // The list set by setDownLoadList() serves upLoad() too. It holds paths, not content, so
        // l3 may be written after the list is set.
        ftp.setDownLoadList({l1 + QStringLiteral("<|>up1.txt"), l3 + QStringLiteral("<|>up3.txt")});
        QVERIFY(writeFile(l3, "local three"));
        QVERIFY(ftp.upLoad());
        QCOMPARE(readFile(m_root + QStringLiteral("/up3.txt")), QByteArray("local three"));
        QCOMPARE(finished.count(), 3);
        QCOMPARE(finished.at(2).at(0).toBool(), true);
        // On success the signal names the destination of the last transfer, where on failure it
        // named the one that broke.
        QCOMPARE(finished.at(2).at(1).toString(), QStringLiteral("up3.txt"));
    }

    void listingFromServerAndQvrLookup()
    {
        const QString data = m_root + QStringLiteral("/Data");
        for (const char *d : {"20240105_a", "20240107_b", "misc"}) {
            QVERIFY(QDir().mkpath(data + QLatin1Char('/') + QLatin1String(d)));
            // The listing reader takes only lines that begin with "drwxr" for folders. With a
            // strict umask mkpath() would leave "drwx------", and the folders would be read as
            // files.
            QVERIFY(QFile::setPermissions(data + QLatin1Char('/') + QLatin1String(d),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                              | QFileDevice::ExeOther));
        }
        QVERIFY(writeFile(data + QStringLiteral("/GTWdev_20240105_1000.wav"), "a"));
        QVERIFY(writeFile(data + QStringLiteral("/GTWdev_20240109_1000.wav"), "b"));
        // Lies one level down, so the listing of Data/ does not show it; it is there for the
        // lookup further below.
        QVERIFY(writeFile(data + QStringLiteral("/20240107_b/GTWdev1_20240107_103000.wav"), "c"));

        CFtpProc ftp;
        ftp.setIpAddr(kServer);
        ftp.setRetrieveDir(QStringLiteral("Data/"));
        // Files are bounded by date and time, folders by the date alone. GTWdev_20240105_1000.wav
        // and 20240105_a fall inside; the file of the 9th, the folder of the 7th and "misc" stay
        // out.
        ftp.setSBegin(QStringLiteral("20240101_0000"));
        ftp.setSEnd(QStringLiteral("20240106_0000"));
        ftp.setSBeginDate(QStringLiteral("20240101"));
        ftp.setSEndDate(QStringLiteral("20240106"));
        QSignalSpy ready(&ftp, &CFtpProc::signalListReady);
        QStringList files, dirs;
        QVERIFY(ftp.getListFTP(&files, &dirs, 0));
        QCOMPARE(files, QStringList{QStringLiteral("GTWdev_20240105_1000.wav")});
        QCOMPARE(dirs, QStringList{QStringLiteral("20240105_a")});
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.at(0).at(0).toString(), kServer);
        QCOMPARE(ftp.filesList(), files);

        // Under the earlier end date the folder 20240107_b would be out of range. The limit for
        // files still ends on January 6, yet the file of January 7 is expected to be found.
        ftp.setSEndDate(QStringLiteral("20240131"));
        const QDateTime at(QDate(2024, 1, 7), QTime(10, 30, 45), Qt::UTC);
        // 10:30:45 is looked up as 103000, which matches the file. One minute later gives 103100,
        // and "dev2" asks for a different name, so both of those fail.
        QVERIFY(ftp.fileQVRExists(QStringLiteral("dev1"), at)); // seconds are always "00"
        QVERIFY(!ftp.fileQVRExists(QStringLiteral("dev1"), at.addSecs(60)));
        QVERIFY(!ftp.fileQVRExists(QStringLiteral("dev2"), at));
    }

    void passwordNeverReachesTheOutput()
    {
        QVERIFY(writeFile(m_root + QStringLiteral("/secret-test.txt"), "x"));
        CFtpProc ftp;
        ftp.setIpAddr(kServer);
        ftp.setUser(QStringLiteral("kvl"));
        ftp.setPassword(QStringLiteral("Zq9-hidden-pw"));
        bool ok = false;
        std::string listing;
        // Must exist before the client runs, or the trace lines would not be collected.
        LogCapture log;
        // The trace goes through the diagnostics route only: nothing reaches the standard streams.
        const QByteArray out = captureStdStreams(m_tmp.filePath(QStringLiteral("trace.txt")), [&] {
            // The calls are chained so that one flag covers a listing, an existence check and a
            // download; each has its own session to trace.
            ok = ftp.getList("", listing) && ftp.fileExists("secret-test.txt")
                 && ftp.downLoad("secret-test.txt", (m_local + QStringLiteral("/s.txt")).toStdString());
        });
        const QByteArray trace = QByteArray::fromStdString(log.text());
        QVERIFY2(ok, trace.constData());
        QVERIFY2(out.isEmpty(), out.constData());
        // The user name must be found in the trace first. Otherwise the later check for the
        // password would also pass on an empty trace.
        bool userTraced = false;
        for (const LogCapture::Line &line : log.lines()) {
            if (line.text == "> USER kvl") {
                userTraced = true;
                QCOMPARE(line.area, std::string("ftp"));
                QCOMPARE(line.level, KvlLogLevel::Debug);
            }
        }
        QVERIFY2(userTraced, trace.constData());
        // The password is replaced by a fixed run of stars, so not even its length can be read
        // from the trace.
        QVERIFY(trace.contains("> PASS ****\n"));
        QVERIFY(!trace.contains("Zq9-hidden-pw"));
        QVERIFY(QByteArray::fromStdString(listing).contains("secret-test.txt"));
    }

    // Each thread has its own CFtpProc and its own target names, thread0_0.bin to thread3_3.bin,
    // so the 16 downloads share only the remote file and whatever the class keeps in common.
    void transfersFromSeveralThreadsAtOnce()
    {
        QVERIFY(writeFile(m_root + QStringLiteral("/shared.bin"), QByteArray(20000, 'z')));
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                CFtpProc ftp;
                ftp.setIpAddr(kServer);
                for (int i = 0; i < 4; ++i) {
                    const QString local = m_local + QStringLiteral("/thread%1_%2.bin").arg(t).arg(i);
                    // Failures are counted instead of checked here, since a QTest check inside the
                    // lambda would return from the lambda alone. The total is compared on the
                    // test's own thread after the joins.
                    if (!ftp.downLoad("shared.bin", local.toStdString()) || QFileInfo(local).size() != 20000)
                        ++failures;
                }
            });
        }
        for (auto &th : threads)
            th.join();
        QCOMPARE(failures.load(), 0);
    }

    void listingReader_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("dirs");

        // The first name gives the key "20240105_1000", inside the limits; the second,
        // "20240107_1000", is too late. The rest give no key: no underscore, a dot before the
        // underscore, and nothing between the two.
        QTest::newRow("kind 0: key between first _ and first .")
            << 0
            << QStringList{fileLine(10, "Jan 05 10:00", "GTW1_20240105_1000.wav"),
                           fileLine(10, "Jan 05 10:00", "GTW1_20240107_1000.wav"),
                           fileLine(10, "Jan 05 10:00", "nounderscore.wav"),
                           fileLine(10, "Jan 05 10:00", "a.b_20240105.wav"),
                           fileLine(10, "Jan 05 10:00", "x_.wav")}
            << QStringList{QStringLiteral("GTW1_20240105_1000.wav")} << QStringList{};
        // "20240105_x" is judged by "20240105", and "20240102" has no underscore, so the whole
        // name is the key. The "drwx------" line is taken as a file, and the last line also loses
        // its carriage return.
        QTest::newRow("folders: drwxr only, key before _, five fields ignored, last word is the name")
            << 1
            << QStringList{QStringLiteral("drwxr-xr-x   2 owner group 4096 Jan 05 10:00 20240105_x"),
                           QStringLiteral("drwxr-xr-x   2 owner group 4096 Jan 05 10:00 20240109_late"),
                           QStringLiteral("drwxr-xr-x   2 owner group 4096 Jan 05 10:00 20240102"),
                           QStringLiteral(
                               "drwx------   2 owner group 4096 Jan 05 10:00 GTW_20240103_0000.wav"),
                           QStringLiteral("drwxr-xr-x 2 owner 4096 20240103_five"),
                           QStringLiteral(
                               "-rw-r--r--   1 owner group 10 Jan 05 10:00 my GTW_20240104_0000.wav\r")}
            << QStringList{QStringLiteral("GTW_20240103_0000.wav"), QStringLiteral("GTW_20240104_0000.wav")}
            << QStringList{QStringLiteral("20240105_x"), QStringLiteral("20240102")};
        QTest::newRow("other kinds list no files")
            << 7 << QStringList{fileLine(10, "Jan 05 10:00", "GTW1_20240105_1000.wav")} << QStringList{}
            << QStringList{};
    }

    void listingReader()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, files);
        QFETCH(QStringList, dirs);
        CFtpProc ftp;
        ftp.setSBegin(QStringLiteral("20240101_0000"));
        ftp.setSEnd(QStringLiteral("20240106_0000"));
        ftp.setSBeginDate(QStringLiteral("20240101"));
        ftp.setSEndDate(QStringLiteral("20240106"));
        // Feeds the text straight to the reader, so no server is involved. Joining puts no line
        // end after the last line, and that line must be read all the same.
        ftp.readListing(lines.join(QLatin1Char('\n')).toStdString(), kind);
        QCOMPARE(ftp.filesList(), files);
        QCOMPARE(ftp.dirsList(), dirs);
    }

    // Kind 2 goes by the date in the listing, with 09:00 to 11:00 on January 5 as the range, and
    // returns entries of the form name;date;size.
    void listingReaderByListingDate_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("files");

        // one.wav and two.wav share 10:00 and appear once each. three.wav brings the new date
        // 10:05, so it is listed first with the old 10:00 and then again with its own date.
        QTest::newRow("a later date repeats the file at the last seen date")
            << QStringList{fileLine(11, "Jan 05 10:00", "one.wav"), fileLine(12, "Jan 05 10:00", "two.wav"),
                           fileLine(13, "Jan 05 10:05", "three.wav")}
            << QStringList{"one.wav;" + listingDate(1, 5, "10:00") + ";11",
                           "two.wav;" + listingDate(1, 5, "10:00") + ";12",
                           "three.wav;" + listingDate(1, 5, "10:00") + ";13",
                           "three.wav;" + listingDate(1, 5, "10:05") + ";13"};
        // end1.wav stands exactly at the end, 11:00, and is listed with 09:30, the last date seen
        // inside the range. end2.wav has the same time but comes after it and is dropped.
        QTest::newRow("first file at the end time takes the previous date, later ones nothing")
            << QStringList{fileLine(11, "Jan  5 09:30", "in.wav"), fileLine(12, "Jan 05 11:00", "end1.wav"),
                           fileLine(13, "Jan 05 11:00", "end2.wav")}
            << QStringList{"in.wav;" + listingDate(1, 5, "09:30") + ";11",
                           "end1.wav;" + listingDate(1, 5, "09:30") + ";12"};
        // 08:00 lies before the range and leaves no date to fall back on, so end.wav is given the
        // begin time, 09:00.
        QTest::newRow("end time with nothing in range takes the begin time")
            << QStringList{fileLine(11, "Jan 05 08:00", "early.wav"), fileLine(12, "Jan 05 11:00", "end.wav")}
            << QStringList{"end.wav;" + listingDate(1, 5, "09:00") + ";12"};
        // Neither "2023" as a time nor "Foo" as a month can be read, and a line without a date is
        // left out of this kind of list.
        QTest::newRow("a year in place of the time gives no date")
            << QStringList{fileLine(11, "Jan 05  2023", "old.wav"), fileLine(12, "Foo 05 10:00", "bad.wav")}
            << QStringList{};
    }

    void listingReaderByListingDate()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, files);
        // The range has to use the year the reader assumes for year-less lines, and the expected
        // texts from listingDate() use the current one too.
        const int year = QDate::currentDate().year();
        CFtpProc ftp;
        ftp.setDTBegin(QDateTime(QDate(year, 1, 5), QTime(9, 0), Qt::UTC));
        ftp.setDTEnd(QDateTime(QDate(year, 1, 5), QTime(11, 0), Qt::UTC));
        ftp.readListing(lines.join(QStringLiteral("\r\n")).toStdString(), 2);
        QCOMPARE(ftp.filesList(), files);
    }
};

QTEST_GUILESS_MAIN(TestFtpProc)
#include "tst_ftpproc.moc"
