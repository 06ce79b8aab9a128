// kvl-test: netns
// Devices serve FTP on port 21 of their own loopback address (127.0.0.N), as real devices do.
#include <QtTest>

#include "common/KvlNetHostInfo.h"
#include "qtcommon/ftp/HylFtpFileFinder.h"
#include "qtcommon/ftp/KvlFtpDownloadQueue.h"
#include "qtcommon/ftp/KvlFtpDownloadRequest.h"
#include "support/FtpPyServer.h"
#include "support/FtpScriptedPeer.h"
#include "support/TestFiles.h"

#include <QHostAddress>
#include <QTemporaryDir>

#include <memory>

namespace {

// Parses dotted text to the 32-bit IPv4 number in host byte order. Text that is not an address
// gives 0, as toIPv4Address() does, so a typo in a test shows up as address 0, not as an error.
KvlNetHostInfo host(const char *address)
{
    return KvlNetHostInfo(uint32_t(QHostAddress(QLatin1String(address)).toIPv4Address()));
}

// Makes content that can be rebuilt from size and seed alone. 131 is odd, so i * 131 runs through
// all 256 byte values before repeating; i / 4093 then shifts the sequence a little every 4093
// bytes. A 4096-byte block that is lost or written twice therefore changes the comparison. With
// seed 1 the first bytes are 7 and 138. Size 0 gives an empty array.
QByteArray pattern(qint64 size, int seed)
{
    // The buffer starts with undefined bytes, so the loop has to write all of them.
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char((i * 131 + seed * 7 + i / 4093) & 0xff);
    return b;
}

// A device: a real FTP server on 127.0.0.N:21 serving a folder with "Data" in it.
struct Device
{
    // Declared before the server on purpose of lifetime: members are destroyed in reverse order,
    // so the server goes first and the folder it serves is deleted after it.
    QTemporaryDir root;
    FtpPyServer server;
    QString address;

    // The steps are chained with &&, so the server starts only once the folder and its "Data"
    // subfolder exist. *why is handed to the server alone: if making the folder fails, the result
    // is false and *why keeps its earlier value.
    bool start(const QString &addr, QString *why)
    {
        address = addr;
        return root.isValid() && QDir(root.path()).mkdir(QStringLiteral("Data"))
               && server.start(addr, 21, root.path(), why);
    }
    // Only builds the path and does not check that the file exists. An empty name gives the
    // "Data/" folder itself, which the finder test uses to make a subfolder there.
    QString data(const QString &name) const { return root.filePath(QStringLiteral("Data/") + name); }
};

// Plays the owner of the requests, as the download table does: takes each completed request out of the
// queue and deletes it later.
struct Owner
{
    // Not owned. The handlers in adopt() capture the address of this Owner, so it must stay in
    // place, neither copied nor destroyed, for as long as an adopted request can still emit.
    KvlFtpDownloadQueue *queue;
    // Ids in the order complete arrived. A failed or cancelled request is listed here as well as
    // in failedIds, so success means being here without a matching failure.
    QList<int> completed;
    QList<int> failedIds;
    QStringList failures;

    // Connects first and queues last, so no signal sent from push_back() onwards is missed. With
    // deleteOnComplete false the request stays in the queue after completing, which a test needs
    // to run the same request twice.
    void adopt(KvlFtpDownloadRequest *r, bool deleteOnComplete = true)
    {
        QObject::connect(r, &KvlFtpDownloadRequest::failed, r, [this](int id, const QString &text) {
            failedIds << id;
            failures << text;
        });
        QObject::connect(r, &KvlFtpDownloadRequest::complete, r, [this, r, deleteOnComplete](int id, bool) {
            completed << id;
            if (deleteOnComplete) {
                // Out of the queue first, then deleted, so that the queue holds no pointer to a
                // request that is about to go. deleteLater() is needed because this runs inside a
                // signal of r itself; a plain delete would destroy the sender in the middle of its
                // own emission.
                queue->remove(id);
                r->deleteLater();
            }
        });
        queue->push_back(r);
    }
};

} // namespace

class TestFtpDownload : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test and each data row. Requests given to deleteLater() may still be waiting
    // if the test ended without returning to an event loop; this destroys them before the next
    // test starts.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Exercises a request on its own, without a queue or a server, so all signals checked here
    // come directly from the calls made.
    void requestBasics()
    {
        KvlFtpDownloadRequest a(host("127.0.0.2"), QStringLiteral("rec.wav"), QStringLiteral("Data"),
                                QStringLiteral("/dl/folder/"), QString(), QStringLiteral("2024-03-15"), 1024);
        // An empty local name falls back to the remote name. The folder ends in a slash here and
        // has none for b below; both must join with exactly one slash.
        QCOMPARE(a.localName(), QStringLiteral("rec.wav"));
        QCOMPARE(a.localPath(), QStringLiteral("/dl/folder/rec.wav"));
        QCOMPARE(a.queueInd(), -1);
        QCOMPARE(a.workRegime(), KvlFtpDownloadRequest::WorkNone);
        QCOMPARE(a.ftp()->hostInfo().ipAddress().toInt(),
                 QHostAddress(QStringLiteral("127.0.0.2")).toIPv4Address());

        // Asking for an id uses it up, so the next request made gets next + 1. This holds only
        // while no other request is created between the two lines.
        const int next = KvlFtpDownloadRequest::getNextId();
        KvlFtpDownloadRequest b(host("127.0.0.2"), QStringLiteral("x.wav"), QStringLiteral("Data"),
                                QStringLiteral("/dl"), QStringLiteral("y.wav"), QString(), 0);
        QCOMPARE(b.requestId(), next + 1);
        QCOMPARE(b.localPath(), QStringLiteral("/dl/y.wav"));
        QVERIFY(a != b && !(a == b) && a == a);

        QCOMPARE(b.percentDownloaded(), 0);
        QSignalSpy progress(&b, &KvlFtpDownloadRequest::progress);
        // 512 of 1024 is 50 percent. 1023 of 1024 is 99.9 and must read 99: the value is cut, not
        // rounded, so 100 cannot appear before the last byte is in.
        b.handleDownloadProgress(512, 1024);
        QCOMPARE(b.percentDownloaded(), 50);
        b.handleDownloadProgress(1023, 1024);
        QCOMPARE(b.percentDownloaded(), 99);
        QCOMPARE(b.fileSize(), qint64(1024));
        // The total reported by the transfer replaces the known size each time, first 0 to 1024
        // and now 1024 to 2000.
        b.handleDownloadProgress(700, 2000);
        QCOMPARE(b.fileSize(), qint64(2000));
        QCOMPARE(progress.last(), QList<QVariant>({b.requestId(), qint64(700), qint64(2000)}));

        QSignalSpy complete(&b, &KvlFtpDownloadRequest::complete);
        QSignalSpy failed(&b, &KvlFtpDownloadRequest::failed);
        // Cancelling works on a request that was never started, and a second cancel is not
        // swallowed: each call sends one complete and one failed, hence the counts of 2.
        b.cancel();
        b.cancel();
        // A cancel never reads as a success.
        QCOMPARE(complete.size(), 2);
        QCOMPARE(complete.first(), QList<QVariant>({b.requestId(), true}));
        QCOMPARE(failed.size(), 2);
        // The message names the remote file, x.wav, although this request saves under y.wav.
        QCOMPARE(failed.first(), QList<QVariant>({b.requestId(), QStringLiteral("Cancelled, x.wav")}));
        QCOMPARE(b.ftp()->state(), QFtp::Unconnected);

        KvlFtp fromText(QStringLiteral("not an address"));
        QCOMPARE(fromText.hostInfo().ipAddress().toInt(), 0u);
    }

    // In this network namespace no name server is reachable: a name lookup fails at once, without traffic.
    void unknownHostName()
    {
        QFtp ftp;
        ftp.connectToHost(QStringLiteral("no-such-device.invalid"), 21);
        ftp.login();
        // QFtp only queues its commands and runs them from the event loop, so a spy made after
        // connectToHost() and login() still sees done. The failed connect also drops the queued
        // login.
        QSignalSpy done(&ftp, &QFtp::done);
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(ftp.error(), QFtp::HostNotFound);
        QCOMPARE(ftp.errorString(),
                 QStringLiteral("Connecting to host failed:\nHost no-such-device.invalid not found"));
    }

    // The work column holds the number that is cast to WorkRegime: 1 downloads, 2 removes the file
    // on the device. An empty local name means the remote one is used.
    void unsafeNamesAreRefused_data()
    {
        QTest::addColumn<QString>("remoteName");
        QTest::addColumn<QString>("localName");
        QTest::addColumn<int>("work");
        QTest::newRow("slash") << "../../etc/passwd"
                               << "" << 1;
        QTest::newRow("backslash") << "..\\x.wav"
                                   << "" << 1;
        QTest::newRow("dot-dot alone") << ".."
                                       << "" << 1;
        // Two dots are refused anywhere in a name, even here where they would not lead out of the
        // folder.
        QTest::newRow("dot-dot inside") << "rec..wav"
                                        << "" << 1;
        // A hex escape takes in as many hex digits as follow it. The dot ends it here; a letter
        // from a to f in that place would become part of the character.
        QTest::newRow("control character") << QStringLiteral("rec\x01.wav") << "" << 1;
        // FTP commands end at a line break, so this name, sent as it is, would reach the device as
        // two commands, the second deleting another file.
        QTest::newRow("line break") << "rec.wav\r\nDELE other.wav"
                                    << "" << 2;
        // The remote name is harmless here, which shows that the local name is checked by itself.
        QTest::newRow("unsafe local name") << "rec.wav"
                                           << "sub/rec.wav" << 1;
        QTest::newRow("removal with a folder") << "Data/../rec.wav"
                                               << "" << 2;
    }

    // A refusal has to happen before any connection is made. The peer listens at the request's
    // address just to count connections, and the destination lies one level down in a temporary
    // folder so that a file written beside it would be seen too.
    void unsafeNamesAreRefused()
    {
        QFETCH(QString, remoteName);
        QFETCH(QString, localName);
        QFETCH(int, work);
        FtpScriptedPeer peer;
        QVERIFY(peer.listen(QHostAddress(QStringLiteral("127.0.0.9")), 21));
        QTemporaryDir base;
        const QString dest = base.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        KvlFtpDownloadQueue queue;
        queue.setDestDir(dest);
        Owner owner{&queue};
        auto *r = new KvlFtpDownloadRequest(host("127.0.0.9"), remoteName, QStringLiteral("Data"), QString(),
                                            localName, QString(), 10);
        r->setWorkRegime(KvlFtpDownloadRequest::WorkRegime(work));
        owner.adopt(r);
        // Must be in place before the start: the refusal is reported within startQueuedRequests()
        // itself, and the count is compared without running the event loop in between.
        QSignalSpy allDone(&queue, &KvlFtpDownloadQueue::signalProcTaskComplete);
        queue.startQueuedRequests();
        QCOMPARE(allDone.size(), 1);
        QCOMPARE(owner.failures.size(), 1);
        QVERIFY2(owner.failures.first().startsWith(QStringLiteral("The file name \"")),
                 qPrintable(owner.failures.first()));
        QVERIFY(owner.failures.first().contains(QStringLiteral("was refused")));
        QCOMPARE(queue.numInProgress(), 0);
        // Gives the event loop time to carry out a connection, had one been started. Without this
        // wait the count of 0 would prove nothing.
        QTest::qWait(100);
        QCOMPARE(peer.controlConnections, 0);
        QCOMPARE(QDir(dest).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(QDir(base.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({"dest"}));
    }

    void queueDownloadsAndRemovesFromSeveralDevices()
    {
        Device d[3];
        QString why;
        for (int i = 0; i < 3; ++i)
            QVERIFY2(d[i].start(QStringLiteral("127.0.0.%1").arg(i + 2), &why), qPrintable(why));
        // The content serves twice: it is written to the device at index dev, and is later what
        // the local copy must equal. The work numbers are those of WorkRegime, 0 meaning no work.
        struct Job
        {
            int dev;
            QString name;
            int work;
            QByteArray content;
        };
        // Seven jobs: five downloads, one removal and one without work. The sizes include an empty
        // file, and the last job checks that the queue reports its work finished although one
        // request is still waiting in it.
        QList<Job> jobs = {
            {0, QStringLiteral("ABCD0001_20240315_101500.wav"), 1, pattern(700000, 1)},
            {0, QStringLiteral("ABCD0001_20240315_111500.txt"), 1, pattern(1000, 2)},
            {1, QStringLiteral("ABCD0002_20240315_101500.wav"), 1, pattern(500000, 3)},
            {1, QStringLiteral("ABCD0002_20240315_111500.wav"), 2, pattern(10, 4)},
            {2, QStringLiteral("ABCD0003_20240315_101500.wav"), 1, pattern(0, 5)},
            {2, QStringLiteral("ABCD0003_20240315_121500.wav"), 1, pattern(90000, 6)},
            {2, QStringLiteral("ABCD0003_20240315_131500.wav"), 0, pattern(10, 7)},
        };
        for (const Job &j : jobs)
            QVERIFY(writeFile(d[j.dev].data(j.name), j.content));

        QTemporaryDir base;
        // None of these three folders exists yet; the downloads have to create the whole path.
        const QString destPath = base.filePath(QStringLiteral("made/on/demand"));
        KvlFtpDownloadQueue queue;
        QVERIFY(queue.defaultDestDir().endsWith(QStringLiteral("/Kelvane/qtcommon_tst_ftpdownload")));
        queue.setDestDir(destPath);
        const QDir dest(destPath);
        QCOMPARE(queue.maxDownloads(), 3);
        Owner owner{&queue};
        QList<int> ids;
        for (const Job &j : jobs) {
            // The local folder given here gives way to the queue's destination folder, which is
            // where the files are looked for at the end.
            auto *r = new KvlFtpDownloadRequest(host(qPrintable(d[j.dev].address)), j.name,
                                                QStringLiteral("Data"), QStringLiteral("/not/used"),
                                                QString(), QString(), j.content.size());
            r->setWorkRegime(KvlFtpDownloadRequest::WorkRegime(j.work));
            owner.adopt(r);
            ids << r->requestId();
        }
        QCOMPARE(queue.numPending(), 7);
        QCOMPARE(queue.positionOf(ids[6]), 6);

        QSignalSpy allDone(&queue, &KvlFtpDownloadQueue::signalProcTaskComplete);
        queue.startQueuedRequests();
        // Slots are filled from the front of the queue. With a maximum of 3, ids[2] is running and
        // ids[3] has to wait.
        QCOMPARE(queue.numInProgress(), 3);
        QVERIFY(queue.isInProgress(ids[0]) && queue.isInProgress(ids[2]) && !queue.isInProgress(ids[3]));
        // A request in progress is not removed from the queue by its id.
        QSignalSpy removed(&queue, &KvlFtpDownloadQueue::requestRemoved);
        queue.remove(ids[0]);
        QCOMPARE(removed.size(), 0);
        QVERIFY(queue.isInProgress(ids[0]));

        // Stands in for a caller that keeps asking the queue to go on. Each tick, every 50 ms, may
        // fill slots that have become free and then samples how many are in use, so most ends at 3
        // only if the limit is reached and not passed. Calling startQueuedRequests() while
        // transfers run must do them no harm.
        int most = 0;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &queue, [&] {
            queue.startQueuedRequests();
            most = qMax(most, queue.numInProgress());
        });
        poll.start(50);
        QVERIFY(allDone.wait(30000));
        poll.stop();
        QCOMPARE(allDone.first().first().toInt(), 1);
        QCOMPARE(most, 3);
        QVERIFY2(owner.failures.isEmpty(), qPrintable(owner.failures.join(QLatin1Char('\n'))));
        // Seven jobs less the one without work, which stays pending.
        QCOMPARE(owner.completed.size(), 6);
        QCOMPARE(queue.numPending(), 1);
        QCOMPARE(queue.requestById(ids[6])->workRegime(), KvlFtpDownloadRequest::WorkNone);

        for (const Job &j : jobs) {
            const QString local = dest.filePath(j.name);
            if (j.work == 1)
                QCOMPARE(readFile(local), j.content);
            else
                QVERIFY(!QFile::exists(local));
            // A download leaves the file on the device; only the job with work 2 makes it
            // disappear there.
            QCOMPARE(QFile::exists(d[j.dev].data(j.name)), j.work != 2);
        }
        // Data is received under the name with ".part" added, and none of these may be left once
        // the downloads have taken their final names.
        QCOMPARE(QDir(dest.path()).entryList({QStringLiteral("*.part")}, QDir::Files), QStringList());
        // This request never completes, so Owner does not delete it and the test has to.
        delete queue.requestById(ids[6]);
    }

    void pauseReadsAsFailedAndResumeRestartsFromTheFirstByte_data()
    {
        QTest::addColumn<bool>("lateAbor");
        QTest::addColumn<int>("size");
        // The file is large so that the transfer is still under way when the first data triggers
        // the pause. The other row is small for the opposite reason: its 4096 bytes are all sent
        // before the server looks at ABOR.
        QTest::newRow("server answers ABOR at once") << false << 48 * 1024 * 1024;
        // The device reads ABOR only once the file has gone out and answers "226 Transfer complete." then
        // "225 No transfer to ABOR.": the paused download must still read as failed.
        QTest::newRow("server reads ABOR after the transfer") << true << 4096;
    }

    // Pauses at the first data, checks that this counts as a failure without giving up the slot,
    // then starts the queue again and expects the same request to deliver the whole file.
    void pauseReadsAsFailedAndResumeRestartsFromTheFirstByte()
    {
        QFETCH(bool, lateAbor);
        QFETCH(int, size);
        Device dev;
        dev.server.lateAbor = lateAbor;
        QTemporaryDir logDir;
        dev.server.repliesLog = logDir.filePath(QStringLiteral("replies.log"));
        QString why;
        QVERIFY2(dev.start(QStringLiteral("127.0.0.2"), &why), qPrintable(why));
        const QByteArray content = pattern(size, 9);
        const QString name = QStringLiteral("ABCD0001_20240315_101500.wav");
        QVERIFY(writeFile(dev.data(name), content));

        QTemporaryDir dest;
        KvlFtpDownloadQueue queue;
        queue.setDestDir(dest.path());
        Owner owner{&queue};
        auto *r = new KvlFtpDownloadRequest(host("127.0.0.2"), name, QStringLiteral("Data"), QString(),
                                            QString(), QString(), content.size());
        r->setWorkRegime(KvlFtpDownloadRequest::WorkDownload);
        // The request must outlive its first completion, because the queue restarts this very
        // object. It is deleted by hand at the end.
        owner.adopt(r, false);
        const int id = r->requestId();
        bool paused = false;
        connect(r, &KvlFtpDownloadRequest::readyRead, &queue, [&] {
            // readyRead comes again in the second run. Without the flag the queue would be paused
            // each time and the download could not finish.
            if (!paused) {
                paused = true;
                queue.pause();
            }
        });
        queue.startQueuedRequests();
        // The aborted transfer completes while the queue is paused, as a failure: the handler stays.
        QTRY_COMPARE_WITH_TIMEOUT(owner.completed.size(), 1, 20000);
        QCOMPARE(owner.failedIds, QList<int>{id});
        QVERIFY2(owner.failures.first().startsWith(QStringLiteral("Downloading file failed:\n")),
                 qPrintable(owner.failures.first()));
        QVERIFY(owner.failures.first().endsWith(QStringLiteral(", ") + name));
        // One completion has been reported, yet the request still holds its slot. That is how the
        // queue knows what to restart.
        QCOMPARE(queue.numInProgress(), 1);
        QVERIFY(!queue.isRunning());
        // A broken-off transfer must not leave anything under the final name, where it would look
        // like a finished file.
        QVERIFY(!QFile::exists(dest.filePath(name)));

        QSignalSpy allDone(&queue, &KvlFtpDownloadQueue::signalProcTaskComplete);
        // The same call that starts a queue also ends a pause.
        queue.startQueuedRequests();
        QVERIFY(queue.isRunning());
        QVERIFY(allDone.wait(30000));
        // Two completions but a single failure: the second run succeeded.
        QCOMPARE(owner.completed, QList<int>({id, id}));
        QCOMPARE(owner.failedIds, QList<int>{id});
        // Comparing all bytes shows the restart began at the first one. Had the new data been
        // added behind what the first run left, size and content would both differ.
        QCOMPARE(readFile(dest.filePath(name)), content);
        QVERIFY(!QFile::exists(dest.filePath(name) + QStringLiteral(".part")));
        delete r;

        if (lateAbor) {
            QCOMPARE(owner.failures.first(), QStringLiteral("Downloading file failed:\nAborted, ") + name);
            // The server's log proves that it really took the late path. Without this check the
            // row could pass on an ordinary abort and test nothing new.
            const QByteArray replies = readFile(dev.server.repliesLog);
            QVERIFY2(replies.contains("226 Transfer complete.\n225 No transfer to ABOR.\n"),
                     replies.constData());
        }
    }

    // As above the queue is paused in mid-transfer, but here the owner removes and deletes the
    // request when the abort completes. Starting and cancelling afterwards must cope with the
    // request being gone.
    void pausedRequestDeletedByItsOwnerIsNeverTouched()
    {
        Device dev;
        QString why;
        QVERIFY2(dev.start(QStringLiteral("127.0.0.2"), &why), qPrintable(why));
        const QString name = QStringLiteral("ABCD0001_20240315_101500.wav");
        QVERIFY(writeFile(dev.data(name), pattern(32 * 1024 * 1024, 3)));
        QTemporaryDir dest;
        KvlFtpDownloadQueue queue;
        queue.setDestDir(dest.path());
        Owner owner{&queue};
        auto *r = new KvlFtpDownloadRequest(host("127.0.0.2"), name, QStringLiteral("Data"), QString(),
                                            QString(), QString(), 0);
        r->setWorkRegime(KvlFtpDownloadRequest::WorkDownload);
        owner.adopt(r, true);
        bool paused = false;
        connect(r, &KvlFtpDownloadRequest::progress, &queue, [&](int, qint64 done, qint64) {
            // Progress may be reported before any byte has arrived, so the pause waits for done to
            // be above 0.
            if (!paused && done > 0) {
                paused = true;
                queue.pause();
            }
        });
        // Turns null when the request is destroyed. The deferred deletion runs while QTRY_VERIFY
        // keeps the event loop going, so the steps below start only after the object is really
        // gone.
        QPointer<KvlFtpDownloadRequest> watch(r);
        queue.startQueuedRequests();
        QTRY_VERIFY_WITH_TIMEOUT(paused, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 20000);
        queue.startQueuedRequests();
        // Nothing is left to resume, and the slot must not stay taken by the deleted request.
        QCOMPARE(queue.numInProgress(), 0);
        queue.cancelAll();
        QCOMPARE(queue.numRequests(), 0);
    }

    // Three files from one device with two slots, so that cancelAll() meets both running requests
    // and one that has not started.
    void cancelAllOnARunningQueue()
    {
        Device dev;
        QString why;
        QVERIFY2(dev.start(QStringLiteral("127.0.0.3"), &why), qPrintable(why));
        QStringList names;
        for (int i = 0; i < 3; ++i) {
            names << QStringLiteral("ABCD0001_20240315_10150%1.wav").arg(i);
            QVERIFY(writeFile(dev.data(names.last()), pattern(16 * 1024 * 1024, i)));
        }
        QTemporaryDir dest;
        // A complete copy from an earlier run survives a cancelled new attempt.
        QVERIFY(writeFile(dest.filePath(names[0]), "earlier copy"));
        KvlFtpDownloadQueue queue;
        queue.setDestDir(dest.path());
        queue.setMaxDownloads(2);
        Owner owner{&queue};
        int receiving = 0;
        for (const QString &n : names) {
            auto *r = new KvlFtpDownloadRequest(host("127.0.0.3"), n, QStringLiteral("Data"), QString(),
                                                QString(), QString(), 0);
            r->setWorkRegime(KvlFtpDownloadRequest::WorkDownload);
            // Counts only progress reports that carry data, so that the cancel happens during a
            // transfer and not during login.
            QObject::connect(r, &KvlFtpDownloadRequest::progress, r,
                             [&receiving](int, qint64 done, qint64) { receiving += done > 0 ? 1 : 0; });
            owner.adopt(r);
        }
        queue.startQueuedRequests();
        QCOMPARE(queue.numInProgress(), 2);
        QCOMPARE(queue.numPending(), 1);
        // Cancelled while data flows.
        QVERIFY(QTest::qWaitFor([&receiving] { return receiving > 0; }, 20000));
        // Everything is reported before the call returns, including the request that never ran.
        // Owner takes each request out of the queue from inside its signal, so cancelAll() must
        // tolerate the queue changing while it works.
        queue.cancelAll();
        QCOMPARE(queue.numInProgress(), 0);
        QCOMPARE(queue.numPending(), 0);
        QCOMPARE(owner.completed.size(), 3);
        QCOMPARE(owner.failures.size(), 3);
        for (const QString &f : std::as_const(owner.failures))
            QVERIFY2(f.startsWith(QStringLiteral("Cancelled, ")), qPrintable(f));
        // Lets late events of the aborted connections arrive. The count must stay at 3: a request
        // reports its cancellation once and not again when its connection closes.
        QTest::qWait(200);
        QCOMPARE(owner.completed.size(), 3);
        // Neither a ".part" file nor a partial download remains, only the copy that was there
        // before.
        QCOMPARE(QDir(dest.path()).entryList(QDir::Files), QStringList({names[0]}));
        QCOMPARE(readFile(dest.filePath(names[0])), QByteArray("earlier copy"));
    }

    // Each case puts a request that must fail in front of a removal and allows one transfer at a
    // time. The removal can run only if the failure gives the slot back.
    void failuresFreeTheSlot()
    {
        Device dev;
        QString why;
        QVERIFY2(dev.start(QStringLiteral("127.0.0.2"), &why), qPrintable(why));
        QVERIFY(writeFile(dev.data(QStringLiteral("ok.wav")), "fine"));
        QTemporaryDir base;
        // A plain file where the last case wants a folder: "plainfile/sub" cannot be created, so
        // writing fails while the device itself works.
        QVERIFY(writeFile(base.filePath(QStringLiteral("plainfile")), "x"));

        // The text is the beginning that the failure message must have. Where the server's own
        // wording follows, the expected text stops at the line break.
        struct Case
        {
            const char *address;
            QString dir;
            QString name;
            QString dest;
            QString text;
        };
        const QList<Case> cases = {
            {"127.0.0.9", QStringLiteral("Data"), QStringLiteral("a.wav"), base.path(),
             QStringLiteral("Connecting to host failed:\nConnection refused to host 127.0.0.9, a.wav")},
            {"127.0.0.2", QStringLiteral("NoFolder"), QStringLiteral("ok.wav"), base.path(),
             QStringLiteral("Changing directory failed:\n")},
            {"127.0.0.2", QStringLiteral("Data"), QStringLiteral("missing.wav"), base.path(),
             QStringLiteral("Downloading file failed:\n")},
            {"127.0.0.2", QStringLiteral("Data"), QStringLiteral("ok.wav"),
             base.filePath(QStringLiteral("plainfile/sub")), QStringLiteral("Cannot write the file ")},
        };
        for (const Case &c : cases) {
            KvlFtpDownloadQueue queue;
            queue.setDestDir(c.dest);
            queue.setMaxDownloads(1);
            Owner owner{&queue};
            auto *r = new KvlFtpDownloadRequest(host(c.address), c.name, c.dir, QString(), QString(),
                                                QString(), 0);
            r->setWorkRegime(KvlFtpDownloadRequest::WorkDownload);
            owner.adopt(r);
            auto *next
                = new KvlFtpDownloadRequest(host("127.0.0.2"), QStringLiteral("ok.wav"),
                                            QStringLiteral("Data"), QString(), QString(), QString(), 0);
            next->setWorkRegime(KvlFtpDownloadRequest::WorkRemove);
            owner.adopt(next);
            QSignalSpy allDone(&queue, &KvlFtpDownloadQueue::signalProcTaskComplete);
            QTimer poll;
            connect(&poll, &QTimer::timeout, &queue, &KvlFtpDownloadQueue::startQueuedRequests);
            queue.startQueuedRequests();
            // Asks again every 50 ms, so the waiting removal starts once the slot is free.
            poll.start(50);
            QVERIFY2(allDone.wait(20000), c.address);
            QCOMPARE(owner.failures.size(), 1);
            QVERIFY2(owner.failures.first().startsWith(c.text), qPrintable(owner.failures.first()));
            // The failed request completes as well, so both ids are counted while only one failure
            // is listed.
            QCOMPARE(owner.completed.size(), 2);
            QVERIFY(!QFile::exists(dev.data(QStringLiteral("ok.wav"))));
            // The removal has just deleted the file; the next cases need it again, both for their
            // own request and for the removal behind it.
            QVERIFY(writeFile(dev.data(QStringLiteral("ok.wav")), "fine"));
            // Looks at the destination after a failure: no empty file and no ".part" may be left
            // in it.
            QCOMPARE(QDir(base.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                     QStringList({"plainfile"}));
        }
    }

    // The downloaded bytes are whole in "<name>.part" but cannot take the file's name (here a folder of that
    // name; on Windows, the previous download held open by a player): that is a failure the user hears of,
    // and the bytes stay where the message says.
    void aDownloadThatCannotTakeItsNameIsAFailure()
    {
        Device dev;
        QString why;
        QVERIFY2(dev.start(QStringLiteral("127.0.0.2"), &why), qPrintable(why));
        const QByteArray content = pattern(90000, 8);
        QVERIFY(writeFile(dev.data(QStringLiteral("taken.wav")), content));
        QTemporaryDir base;
        // The subfolder makes it possible to check at the end that the folder standing in the way
        // was left alone, contents included.
        QVERIFY(QDir(base.path()).mkpath(QStringLiteral("taken.wav/inside")));

        KvlFtpDownloadQueue queue;
        queue.setDestDir(base.path());
        Owner owner{&queue};
        auto *r = new KvlFtpDownloadRequest(host("127.0.0.2"), QStringLiteral("taken.wav"),
                                            QStringLiteral("Data"), QString(), QString(), QString(),
                                            content.size());
        r->setWorkRegime(KvlFtpDownloadRequest::WorkDownload);
        owner.adopt(r);
        QSignalSpy allDone(&queue, &KvlFtpDownloadQueue::signalProcTaskComplete);
        QTimer poll;
        connect(&poll, &QTimer::timeout, &queue, &KvlFtpDownloadQueue::startQueuedRequests);
        queue.startQueuedRequests();
        poll.start(50);
        QVERIFY(allDone.wait(20000));

        const QString part = base.filePath(QStringLiteral("taken.wav.part"));
        QCOMPARE(owner.failures.size(), 1);
        QVERIFY2(owner.failures.first().startsWith(QStringLiteral("Cannot move %1 to ").arg(part)),
                 qPrintable(owner.failures.first()));
        // Here, unlike after the other failures, the ".part" file has to stay: it holds the
        // complete download.
        QCOMPARE(readFile(part), content);
        QVERIFY(QFileInfo(base.filePath(QStringLiteral("taken.wav/inside"))).isDir());
    }

    // Checks positions, lookups and renumbering without any transfer. No Owner takes part, so the
    // test itself deletes the requests.
    void queueBookkeeping()
    {
        KvlFtpDownloadQueue queue;
        QList<KvlFtpDownloadRequest *> rs;
        QSignalSpy queued(&queue, &KvlFtpDownloadQueue::requestQueued);
        for (int i = 0; i < 5; ++i) {
            rs << new KvlFtpDownloadRequest(host("127.0.0.9"), QStringLiteral("r%1.wav").arg(i),
                                            QStringLiteral("Data"), QString(), QString(), QString(), 0);
            queue.push_back(rs.last());
            // push_back() gives the request its position, counted from 0, as its index.
            QCOMPARE(rs.last()->queueInd(), i);
        }
        QCOMPARE(queued.size(), 5);
        // An unknown id is answered with -1 or a null pointer, so callers have to check before
        // they use the result.
        QCOMPARE(queue.positionOf(99999), -1);
        QCOMPARE(queue.requestById(99999), nullptr);
        QCOMPARE(queue.requestAtPos(3), rs[3]);
        QVERIFY(!queue.isAllQueueHasWork());

        // Nothing starts with a maximum of 0, nor with work 0.
        queue.setMaxDownloads(0);
        rs[0]->setWorkRegime(KvlFtpDownloadRequest::WorkDownload);
        // One request out of five has work and the answer is already true. Despite its name, the
        // method tells whether any request has work, not whether all do.
        QVERIFY(queue.isAllQueueHasWork());
        queue.startQueuedRequests();
        QCOMPARE(queue.numInProgress(), 0);
        queue.setMaxDownloads(3);
        rs[0]->setWorkRegime(KvlFtpDownloadRequest::WorkNone);
        queue.startQueuedRequests();
        QCOMPARE(queue.numInProgress(), 0);

        QSignalSpy removed(&queue, &KvlFtpDownloadQueue::requestRemoved);
        // remove() only takes the request out of the list. The object still exists and is deleted
        // at the end of the test.
        queue.remove(rs[2]->requestId());
        QCOMPARE(removed.size(), 1);
        // Renumbers from position 2 onwards. After the removal the indexes were 0, 1, 3, 4; the
        // first two are right already and the others become 2 and 3.
        queue.setQueueIndexes(2);
        QList<int> inds;
        for (int i : {0, 1, 3, 4})
            inds << rs[i]->queueInd();
        QCOMPARE(inds, QList<int>({0, 1, 2, 3}));
        rs[0]->setQueueInd(7);
        // A start of -1 renumbers the whole queue, which puts the index spoiled to 7 back to 0.
        queue.setQueueIndexes(-1);
        QCOMPARE(rs[0]->queueInd(), 0);
        QCOMPARE(rs[4]->queueInd(), 3);

        // A request deleted by its owner without remove() is forgotten, never used.
        delete rs[1];
        // The deleted request is still counted here. The queue drops such entries at the next
        // startQueuedRequests(), so the count goes from 4 to 3 only after that call.
        QCOMPARE(queue.numPending(), 4);
        queue.startQueuedRequests();
        QCOMPARE(queue.numPending(), 3);

        QSignalSpy done(rs[0], &KvlFtpDownloadRequest::complete);
        // Also reports requests without work as completed. It empties the queue but deletes
        // nothing, so the pointers below are still valid.
        queue.cancelAll();
        QCOMPARE(done.size(), 1);
        for (int i : {0, 3, 4})
            delete rs[i];
        delete rs[2];
    }

    // Searches two devices that answer and one address that refuses, and expects one combined
    // delivery plus one failure message.
    void finderCollectsFromSeveralDevices()
    {
        Device d[2];
        QString why;
        for (int i = 0; i < 2; ++i)
            QVERIFY2(d[i].start(QStringLiteral("127.0.0.%1").arg(i + 2), &why), qPrintable(why));
        // Nothing here sets file times, so it is the date in the name that puts a file inside or
        // outside the range. The .csv file and the folder carry a matching date and must still be
        // left out.
        QVERIFY(writeFile(d[0].data(QStringLiteral("ABCD0001_20240315_101500.wav")), "a"));
        QVERIFY(writeFile(d[0].data(QStringLiteral("ABCD0001_20240320_000000.wav")), "late"));
        QVERIFY(writeFile(d[0].data(QStringLiteral("ABCD0001_20240315_101500.csv")), "c"));
        QVERIFY(QDir(d[0].data(QString())).mkdir(QStringLiteral("ABCD_20240315_120000")));
        // This file and the next lie exactly on the end and the beginning of the range; both
        // limits count as inside.
        QVERIFY(writeFile(d[1].data(QStringLiteral("EFGH0002_20240315_235959.txt")), "bb"));
        QVERIFY(writeFile(d[1].data(QStringLiteral("EFGH0002_20240315_000000.wav")), "ccc"));

        const QDateTime begin(QDate(2024, 3, 15), QTime(0, 0), Qt::UTC);
        const QDateTime end(QDate(2024, 3, 15), QTime(23, 59, 59), Qt::UTC);
        // Ignoring the range brings in the file of 20 March but nothing else: the .csv file and
        // the folder stay out in both rounds.
        for (bool ignore : {false, true}) {
            HylFtpFileFinder finder;
            QStringList names;
            int deliveries = 0;
            connect(&finder, &HylFtpFileFinder::filesFound, &finder, [&](QList<QUrlInfo> &found) {
                ++deliveries;
                for (const QUrlInfo &i : found)
                    names << i.name();
            });
            QSignalSpy timeouts(&finder, &HylFtpFileFinder::timeout);
            QSignalSpy failures(&finder, &HylFtpFileFinder::searchFailed);
            finder.initialize(ignore);
            // No server answers on 127.0.0.9: a failure said as such, the others' files delivered.
            QList<QString> addresses{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"),
                                     QStringLiteral("127.0.0.9")};
            finder.findFilesInTimeRange(addresses, begin, end);
            QTRY_COMPARE_WITH_TIMEOUT(deliveries, 1, 20000);
            names.sort();
            QStringList expected{"ABCD0001_20240315_101500.wav", "EFGH0002_20240315_000000.wav",
                                 "EFGH0002_20240315_235959.txt"};
            if (ignore)
                expected << "ABCD0001_20240320_000000.wav";
            expected.sort();
            QCOMPARE(names, expected);
            // Leaves time for a second delivery, which would be wrong, to show itself.
            QTest::qWait(100);
            QCOMPARE(deliveries, 1);
            QCOMPARE(timeouts.size(), 0);
            QCOMPARE(failures.size(), 1);
            const QString failure = failures.at(0).at(0).toString();
            QVERIFY2(failure.startsWith(QLatin1String("127.0.0.9: Connecting to host failed: ")),
                     qPrintable(failure));
            // The FTP error has a line break after "failed:". The finder turns it into a space so
            // that the message fits on one line.
            QVERIFY2(!failure.contains(QLatin1Char('\n')), qPrintable(failure));
        }
    }

    // Covers the collect timer and the entry filter without a network: the address list is empty
    // and entries are handed in directly.
    void finderTimeOutsAndEntryFilter()
    {
        HylFtpFileFinder finder;
        finder.setCollectIntervalMs(300);
        QSignalSpy found(&finder, &HylFtpFileFinder::filesFound);
        QSignalSpy timeouts(&finder, &HylFtpFileFinder::timeout);
        finder.initialize(false);
        QList<QString> none;
        finder.findFilesInTimeRange(none, QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC),
                                    QDateTime(QDate(2024, 3, 31), QTime(0, 0), Qt::UTC));
        // With no entries at all the search ends in a timeout alone, without delivering an empty
        // list.
        QVERIFY(timeouts.wait(2000));
        QCOMPARE(found.size(), 0);

        auto entry = [](const QString &name, bool dir, const QDateTime &created) {
            QUrlInfo i;
            i.setName(name);
            i.setDir(dir);
            i.setFile(!dir);
            i.setCreated(created);
            return i;
        };
        const QDateTime b(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC),
            e(QDate(2024, 3, 31), QTime(0, 0), Qt::UTC);
        QList<QUrlInfo> collected;
        connect(&finder, &HylFtpFileFinder::filesFound, &finder, [&](QList<QUrlInfo> &l) { collected += l; });
        // Forgets the timeout of the first search, so the counts below belong to the second one.
        timeouts.clear();
        // The gaps between entries stay well inside this interval however long a loaded machine stretches
        // them, and together they outlast it.
        finder.setCollectIntervalMs(1000);
        finder.initialize(false);
        finder.findFilesInTimeRange(none, b, e);
        // Same time as the next entry, so only the name can decide: the upper-case extension is
        // not accepted. Of the entries that follow, those at b and e pass, the one a second after
        // e does not, and a folder is let through by this method.
        finder.handleListInfo(entry(QStringLiteral("a.WAV"), false, b));
        finder.handleListInfo(entry(QStringLiteral("at-begin.wav"), false, b));
        finder.handleListInfo(entry(QStringLiteral("at-end.txt"), false, e));
        finder.handleListInfo(entry(QStringLiteral("after.wav"), false, e.addSecs(1)));
        finder.handleListInfo(entry(QStringLiteral("Folder"), true, b));
        // Entries arriving more often than the interval keep the search alive.
        for (int i = 0; i < 4; ++i) {
            // Four waits of 300 ms make 1200 ms, longer than the 1000 ms interval, while each gap
            // is well below it. No timeout may come in that time, which works only if arriving
            // entries restart the timer.
            QTest::qWait(300);
            // The batch method filters differently from the single one: it accepts a file without
            // a valid time and drops a folder whose time is in range.
            finder.handleListInfoS({entry(QStringLiteral("batch%1.wav").arg(i), false, QDateTime()),
                                    entry(QStringLiteral("skipped folder"), true, b)});
        }
        QCOMPARE(timeouts.size(), 0);
        QVERIFY(timeouts.wait(2000));
        QStringList names;
        for (const QUrlInfo &i : collected)
            names << i.name();
        // The entries are expected in the order they came in, and must have been delivered by the
        // time the timeout is seen.
        QCOMPARE(names, QStringList({"at-begin.wav", "at-end.txt", "Folder", "batch0.wav", "batch1.wav",
                                     "batch2.wav", "batch3.wav"}));
    }
};

// Runs the tests with a QCoreApplication, which supplies the event loop that sockets and timers
// need without requiring a display.
QTEST_GUILESS_MAIN(TestFtpDownload)
#include "tst_ftpdownload.moc"
