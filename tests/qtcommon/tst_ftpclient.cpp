/*
 * Drives the QFtp client, and in one place its QFtpPI control connection, against a scripted peer
 * and a real FTP server, with no outside host. A test sets the peer's canned replies or
 * misbehaviour first, queues commands on the client, and then lets runToDone() spin the event loop
 * until the queue is finished. Afterwards it checks three views of the same run: the command lines
 * the peer recorded, the signals and error text of the client, and the files left on the server
 * side. Queuing alone sends nothing, so spies and slots connected before runToDone() see the whole
 * run.
 */
#include <QtTest>

#include "qtcommon/ftp/QFtp.h"
#include "qtcommon/ftp/QFtpPI.h"
#include "support/FtpPyServer.h"
#include "support/FtpScriptedPeer.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QTemporaryDir>

namespace {

// Result of one run of the queue. The error flag has a meaning only together with finished: a wait
// that timed out gives false for both, so a test that must tell a timeout from success checks
// finished too.
struct Outcome
{
    bool finished = false;
    bool error = false;
};

// Runs the client until its queue has run empty.
Outcome runToDone(QFtp &ftp, int timeoutMs = 10000)
{
    // The spy is attached after the commands were queued. That works because done() comes from the
    // event loop, which first runs inside wait(); a done() emitted while queuing would be missed
    // here.
    QSignalSpy done(&ftp, &QFtp::done);
    if (!done.wait(timeoutMs))
        return {};
    // The argument of done() is the error flag for the whole queue, not for the last command
    // alone.
    return {true, done.first().first().toBool()};
}

// Repeatable test content in which lost, repeated or swapped blocks show up. The term i * 31 alone
// repeats after 256 bytes; i / 97 shifts it. Example: byte 0 is 0, while byte 256 is (7936 + 2) &
// 0xff = 2.
QByteArray pattern(int size)
{
    // Left uninitialized because the loop below writes all size bytes.
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 31 + i / 97) & 0xff);
    return b;
}

} // namespace

// QtTest runs the private slots in the order of declaration. A slot ending in _data fills the
// table for the test of the same name, which then runs once per row; cleanup() runs after each of
// these runs.
class TestFtpClient : public QObject
{
    Q_OBJECT
private slots:
    // Sockets and timers of a finished test are released with deferred deletion: let it happen now.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Must stay the first test: no command may be queued in this process before it.
    void commandIdsAreProcessWideFromOne()
    {
        // Both clients draw from one id counter, so the ids of a single client can have gaps: a
        // gets 1 and 3, b gets 2. The event loop does not run in this test, so the first command
        // stays at the head of its queue.
        QFtp a, b;
        QCOMPARE(a.cd(QStringLiteral("x")), 1);
        QCOMPARE(b.cd(QStringLiteral("y")), 2);
        QCOMPARE(a.list(), 3);
        QCOMPARE(a.currentId(), 1);
        QCOMPARE(a.currentCommand(), QFtp::Cd);
        // Pending means queued behind the current command. The list() waits behind the cd() in a,
        // while b holds nothing but its current command.
        QVERIFY(a.hasPendingCommands());
        QVERIFY(!b.hasPendingCommands());
        // Clearing drops what waits behind the head; the current command with id 1 stays, as the
        // last check shows.
        a.clearPendingCommands();
        QVERIFY(!a.hasPendingCommands());
        QCOMPARE(a.currentId(), 1);
    }

    // Queues 14 commands in one go and compares the complete dialogue, so an extra, missing or
    // reordered line fails the test. Connecting and setTransferMode() send no line of their own,
    // while others send several: a get() becomes TYPE I, SIZE, PASV and RETR.
    void wireLinesOfEveryCommand()
    {
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.files["a.wav"] = "abc";
        peer.listingChunks = {"-rw-r--r-- 1 u g 3 Jan  5  2023 a.wav\r\n"};
        QFtp ftp;
        QSignalSpy started(&ftp, &QFtp::commandStarted);
        QSignalSpy finished(&ftp, &QFtp::commandFinished);
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.login();
        ftp.list();
        ftp.list(QStringLiteral("Data"));
        ftp.cd(QStringLiteral("Data"));
        ftp.get(QStringLiteral("a.wav"));
        // The mode switch takes its place in the queue like any other command. The get() before it
        // must therefore still use PASV, and the put() after it PORT.
        const int modeId = ftp.setTransferMode(QFtp::Active);
        ftp.remove(QStringLiteral("a.wav"));
        ftp.mkdir(QStringLiteral("New"));
        ftp.rmdir(QStringLiteral("New"));
        ftp.put(QByteArray("xyz"), QStringLiteral("b.wav"));
        ftp.rename(QStringLiteral("b.wav"), QStringLiteral("c.wav"));
        // The surrounding blanks must be gone on the wire, where the plain line NOOP is expected.
        ftp.rawCommand(QStringLiteral("  NOOP  "));
        ftp.close();
        const Outcome o = runToDone(ftp);
        QVERIFY(o.finished);
        QVERIFY2(!o.error, qPrintable(ftp.errorString()));
        // Entry 17 is the PORT line. Its last two numbers depend on the port the client happened
        // to get, so the list compares that entry with itself and the prefix is checked separately
        // below.
        QCOMPARE(peer.received, QByteArrayList({"USER anonymous", "PASS anonymous@",
                                                "TYPE A",         "PASV",
                                                "LIST",           "TYPE A",
                                                "PASV",           "LIST Data",
                                                "CWD Data",       "TYPE I",
                                                "SIZE a.wav",     "PASV",
                                                "RETR a.wav",     "DELE a.wav",
                                                "MKD New",        "RMD New",
                                                "TYPE I",         peer.received.value(17),
                                                "ALLO 3",         "STOR b.wav",
                                                "RNFR b.wav",     "RNTO c.wav",
                                                "NOOP",           "QUIT"}));
        // The put was queued after the switch to active mode, the get before it.
        QVERIFY(peer.received.value(17).startsWith("PORT 127,0,0,1,"));
        // Finding the bytes under the new name shows both that the upload arrived over the active
        // data connection and that RNFR and RNTO took effect after it.
        QCOMPARE(peer.files.value("c.wav"), QByteArray("xyz"));
        QCOMPARE(started.size(), 14);
        QCOMPARE(finished.size(), 14);
        for (const auto &f : finished)
            QCOMPARE(f.at(1).toBool(), false);
        // Although setTransferMode() talks to no server, it must report commandFinished with its
        // own id, or a caller tracking ids would wait for it forever.
        QVERIFY(std::any_of(finished.begin(), finished.end(),
                            [&](const QList<QVariant> &f) { return f.at(0).toInt() == modeId; }));
        QCOMPARE(ftp.state(), QFtp::Unconnected);
    }

    // A 230 reply to USER means the login is complete. Sending PASS anyway would add a command
    // whose reply nobody planned for, so the dialogue must go straight on to CWD.
    void loginAcceptedAtUserSkipsPass()
    {
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.replies["USER"] = "230 Welcome without password\r\n";
        QFtp ftp;
        QSignalSpy states(&ftp, &QFtp::stateChanged);
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.login(QStringLiteral("operator"), QString(""));
        ftp.cd(QStringLiteral("Data"));
        QVERIFY(!runToDone(ftp).error);
        QCOMPARE(peer.received, QByteArrayList({"USER operator", "CWD Data"}));
        // The state must reach LoggedIn even though the step that normally leads there, the reply
        // to PASS, did not take place.
        QCOMPARE(states.last().first().toInt(), int(QFtp::LoggedIn));
    }

    void multiLineRepliesAcrossReads_data()
    {
        QTest::addColumn<bool>("split");
        QTest::newRow("whole") << false;
        QTest::newRow("in pieces of five bytes") << true;
    }

    // A reply opened by a code and a hyphen ends only at a line with the same code and a blank.
    // The parser must hold its state between reads, so the second row delivers the same replies in
    // small pieces that cut through codes and line ends.
    void multiLineRepliesAcrossReads()
    {
        QFETCH(bool, split);
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.splitReplies = split;
        peer.greeting = "220-Welcome\r\n220 Ready\r\n";
        // The middle line carries no code. It belongs to the reply and must be kept with its
        // leading blank, while the codes of the first and last line are stripped.
        peer.replies["STAT"] = "211-Status of peer\r\n continuing line\r\n211 End\r\n";

        // The greeting is checked on QFtpPI itself, because QFtp does not pass it on: its
        // rawCommandReply spy below counts one reply, the one to STAT.
        QFtpPI pi;
        QSignalSpy replies(&pi, &QFtpPI::rawFtpReply);
        QSignalSpy finished(&pi, &QFtpPI::finished);
        pi.openControlConnection(peer.address().toString(), peer.port());
        QVERIFY(finished.wait(5000));
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().at(0).toInt(), 220);
        QCOMPARE(replies.first().at(1).toString(), QStringLiteral("Welcome\r\nReady"));

        QFtp ftp;
        QSignalSpy raw(&ftp, &QFtp::rawCommandReply);
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.rawCommand(QStringLiteral("STAT"));
        QVERIFY(!runToDone(ftp).error);
        QCOMPARE(raw.size(), 1);
        QCOMPARE(raw.first().at(0).toInt(), 211);
        QCOMPARE(raw.first().at(1).toString(), QStringLiteral("Status of peer\r\n continuing line\r\nEnd"));
    }

    // The line "x" has no code and 699 is outside the range of reply codes, so neither can open a
    // reply. Both must be skipped without ending the command, which then finishes with the 200.
    void linesThatCannotStartAReplyAreDropped()
    {
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.replies["NOOP"] = "x\r\n699 out of range\r\n200 Fine\r\n";
        QFtp ftp;
        // Shorter than the 5000 ms wait below, so a client that gets stuck on the bad lines ends
        // with an error of its own and not with a test timeout.
        ftp.setInactivityTimeout(2000);
        QSignalSpy raw(&ftp, &QFtp::rawCommandReply);
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.rawCommand(QStringLiteral("NOOP"));
        const Outcome o = runToDone(ftp, 5000);
        QVERIFY(o.finished && !o.error);
        QCOMPARE(raw.size(), 1);
        QCOMPARE(raw.first().at(0).toInt(), 200);
        QCOMPARE(raw.first().at(1).toString(), QStringLiteral("Fine"));
    }

    // The last two numbers of a 227 give the port as high * 256 + low, so 0,0 means port 0, which
    // cannot be connected to. The 20-digit number must be caught as an overflow and not wrap into
    // a valid value.
    void malformedPassiveRepliesFailCleanly_data()
    {
        QTest::addColumn<QByteArray>("pasvReply");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("227 number above 255") << QByteArray("227 Entering Passive Mode (127,0,0,1,300,1)\r\n")
                                              << "Listing directory failed:\nInvalid passive mode reply: ";
        QTest::newRow("227 port 0") << QByteArray("227 Entering Passive Mode (127,0,0,1,0,0)\r\n")
                                    << "Listing directory failed:\nInvalid passive mode reply: ";
        QTest::newRow("227 huge number")
            << QByteArray("227 Entering Passive Mode (127,0,0,1,99999999999999999999,1)\r\n")
            << "Listing directory failed:\nInvalid passive mode reply: ";
        // These rows answer PASV with a 229, so the client has to choose the format by the reply
        // code and not by the command it sent. The port is expected behind the third delimiter,
        // and the rows cut the text off at different points before it.
        QTest::newRow("229 without a port")
            << QByteArray("229 Entering Extended Passive Mode (|||)\r\n")
            << "Listing directory failed:\nInvalid extended passive mode reply: ";
        QTest::newRow("229 too few fields")
            << QByteArray("229 Extended (|\r\n")
            << "Listing directory failed:\nInvalid extended passive mode reply: ";
        QTest::newRow("229 bracket at the end")
            << QByteArray("229 Extended (\r\n")
            << "Listing directory failed:\nInvalid extended passive mode reply: ";
        // The largest port is 65535. Cut down to 16 bits, 70000 would become 4464 and the client
        // would connect to a wrong port without noticing.
        QTest::newRow("229 port out of range")
            << QByteArray("229 Extended (|||70000|)\r\n")
            << "Listing directory failed:\nInvalid extended passive mode reply: ";
        QTest::newRow("227 without numbers: no data connection, the wait is bounded")
            << QByteArray("227 Passive mode, somewhere\r\n")
            << "Listing directory failed:\nConnection timed out to host 127.0.0.1";
    }

    // Runs a listing whose PASV reply is unusable. The listing must fail with a text naming the
    // cause, and the cd() queued behind it must be dropped unsent.
    void malformedPassiveRepliesFailCleanly()
    {
        QFETCH(QByteArray, pasvReply);
        QFETCH(QString, errorStart);
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.replies["PASV"] = pasvReply;
        QFtp ftp;
        ftp.setInactivityTimeout(500);
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.login();
        ftp.list(QStringLiteral("Data"));
        ftp.cd(QStringLiteral("never sent"));
        const Outcome o = runToDone(ftp);
        QVERIFY(o.finished && o.error);
        QVERIFY2(ftp.errorString().startsWith(errorStart), qPrintable(ftp.errorString()));
        QVERIFY(!peer.received.contains("CWD never sent"));
        // UnknownError marks the rows in which the reply itself was rejected; the session goes on
        // after those. The row that runs into the inactivity timeout reports another error and
        // skips this part.
        if (ftp.error() == QFtp::UnknownError) {
            // The control connection is still usable.
            ftp.cd(QStringLiteral("Data"));
            QVERIFY(!runToDone(ftp).error);
            QCOMPARE(peer.received.last(), QByteArray("CWD Data"));
        }
    }

    void extendedPassiveOnIpv6_data()
    {
        QTest::addColumn<bool>("refuseEpsv");
        QTest::newRow("EPSV answered") << false;
        QTest::newRow("EPSV refused falls back to PASV for good") << true;
    }

    // Two downloads in one session show what the client remembers. If EPSV is refused, the first
    // download falls back to PASV and the second starts with PASV at once, giving EPSV, PASV,
    // PASV.
    void extendedPassiveOnIpv6()
    {
        QFETCH(bool, refuseEpsv);
        FtpScriptedPeer peer;
        if (!peer.listen(QHostAddress::LocalHostIPv6))
            QSKIP("no IPv6 loopback here");
        peer.refuseEpsv = refuseEpsv;
        peer.files["a.wav"] = pattern(3000);
        QFtp ftp;
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        ftp.connectToHost(QStringLiteral("::1"), peer.port());
        ftp.login();
        ftp.get(QStringLiteral("a.wav"), &sink);
        ftp.get(QStringLiteral("a.wav"));
        QVERIFY(!runToDone(ftp).error);
        QCOMPARE(sink.data(), peer.files.value("a.wav"));
        QByteArrayList modes;
        for (const QByteArray &l : peer.received)
            if (l == "EPSV" || l == "PASV")
                modes << l;
        QCOMPARE(modes,
                 refuseEpsv ? QByteArrayList({"EPSV", "PASV", "PASV"}) : QByteArrayList({"EPSV", "EPSV"}));
        QCOMPARE(peer.dataPeers.size(), 2);
        // Holds for both rows: after the fallback to PASV the data connection must still run over
        // the IPv6 loopback, although the 227 format has room for an IPv4 address only.
        QCOMPARE(peer.dataPeers.first(), QHostAddress(QHostAddress::LocalHostIPv6));
    }

    // SIZE is optional for a server, so its refusal must not fail the download. The client then
    // does not know the length, and the content check proves that it still receives all 40000
    // bytes.
    void downloadWithoutSizeSupport()
    {
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.files["a.wav"] = pattern(40000);
        peer.replies["SIZE"] = "502 SIZE not implemented\r\n";
        QFtp ftp;
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QSignalSpy progress(&ftp, &QFtp::dataTransferProgress);
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.login();
        ftp.get(QStringLiteral("a.wav"), &sink);
        QVERIFY(!runToDone(ftp).error);
        QCOMPARE(sink.data(), peer.files.value("a.wav"));
        QVERIFY(!progress.isEmpty());
        // A total of 0 stands for an unknown size. It must stay 0 through the whole transfer and
        // not turn into a guess or a running count.
        for (const auto &p : progress)
            QCOMPARE(p.at(1).toLongLong(), qint64(0));
    }

    // Without a device the client buffers the download itself. The bytes outlive done() and can be
    // fetched in parts, here 10 and then the remaining 4990.
    void readAllKeepsWhatArrivedAndNextCommandDiscardsIt()
    {
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.files["a.wav"] = pattern(5000);
        QFtp ftp;
        QSignalSpy readyRead(&ftp, &QFtp::readyRead);
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.login();
        ftp.get(QStringLiteral("a.wav"));
        QVERIFY(!runToDone(ftp).error);
        QVERIFY(!readyRead.isEmpty());
        QCOMPARE(ftp.bytesAvailable(), qint64(5000));
        char first[10];
        QCOMPARE(ftp.read(first, 10), qint64(10));
        QCOMPARE(QByteArray(first, 10) + ftp.readAll(), peer.files.value("a.wav"));

        ftp.get(QStringLiteral("a.wav"));
        // The cd() starts after the second download has ended, and starting it discards the unread
        // 5000 bytes. Callers must read before the next command begins.
        ftp.cd(QStringLiteral("x"));
        QVERIFY(!runToDone(ftp).error);
        QCOMPARE(ftp.bytesAvailable(), qint64(0));
    }

    void abortDuringDownload_data()
    {
        QTest::addColumn<bool>("dataLeftOpen");
        QTest::newRow("server closes the data connection") << false;
        // Both replies in one read while the data socket is still open: dropping the data socket must not
        // make the reading of replies start over inside itself (the 226 would be lost, the next reply
        // dropped).
        QTest::newRow("server leaves the data connection open") << true;
    }

    // Aborts a running download and then checks that the session is still in step: the get()
    // fails, the queue behind it is dropped, and later commands receive their own replies.
    void abortDuringDownload()
    {
        QFETCH(bool, dataLeftOpen);
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.abortLeavesDataOpen = dataLeftOpen;
        peer.files["big.wav"] = pattern(400000);
        // The 400000 bytes make 200 chunks with pauses, so the abort on the first data arrives
        // while most of the file is still to be sent.
        peer.dataChunkBytes = 2000;
        peer.pauseMs = 20;
        QFtp ftp;
        // Must be connected before the queue runs. The returned flag tells whether the abort
        // really happened; without checking it, a failure of another kind could pass for an
        // aborted download.
        const auto aborted = abortOnFirstData(ftp);
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.login();
        const int getId = ftp.get(QStringLiteral("big.wav"));
        ftp.cd(QStringLiteral("dropped by the abort"));
        QSignalSpy finished(&ftp, &QFtp::commandFinished);
        const Outcome o = runToDone(ftp);
        QVERIFY(*aborted);
        QVERIFY(o.finished && o.error);
        // The last command to finish is the get(), so the dropped cd() is not reported as finished
        // at all.
        QCOMPARE(finished.last().at(0).toInt(), getId);
        QCOMPARE(ftp.errorString(), QStringLiteral("Downloading file failed:\nTransfer aborted"));
        QVERIFY(peer.received.contains("ABOR"));
        QVERIFY(!peer.received.contains("CWD dropped by the abort"));
        // The second reply after ABOR is dropped; the one after it answers the next command.
        ftp.setInactivityTimeout(3000);
        ftp.cd(QStringLiteral("Data"));
        const Outcome next = runToDone(ftp);
        QVERIFY(next.finished);
        QVERIFY2(!next.error, qPrintable(ftp.errorString()));
        // If the replies were shifted by one, the first cd() could still succeed on a leftover
        // reply. A second one confirms that the dialogue is in step.
        ftp.cd(QStringLiteral("Data"));
        QVERIFY(!runToDone(ftp).error);
    }

    void abortWithEmptyQueueDoesNothing()
    {
        QFtp ftp;
        QSignalSpy any(&ftp, &QFtp::done);
        ftp.abort();
        QCOMPARE(any.size(), 0);
    }

    // Whoever reacts to the end of close() may reconnect or delete the client, so the move to
    // state 0 has to be reported before the final commandFinished and not after it.
    void closeFinishesAfterUnconnected()
    {
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        QFtp ftp;
        QStringList order;
        connect(&ftp, &QFtp::stateChanged, &ftp, [&](int s) { order << QStringLiteral("state %1").arg(s); });
        // A bool is written as 0 or 1, so "finished 0" means finished without an error.
        connect(&ftp, &QFtp::commandFinished, &ftp,
                [&](int, bool err) { order << QStringLiteral("finished %1").arg(err); });
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.close();
        QVERIFY(!runToDone(ftp).error);
        QCOMPARE(order, QStringList({"state 1", "state 2", "state 3", "finished 0", "state 5", "state 0",
                                     "finished 0"}));
    }

    void connectionErrorsAndTexts()
    {
        // Listening once and closing again yields a port number on which nothing listens, so the
        // connection attempt is refused at once and does not time out.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        QFtp ftp;
        ftp.connectToHost(QStringLiteral("127.0.0.1"), closedPort);
        ftp.login();
        QVERIFY(runToDone(ftp).error);
        QCOMPARE(ftp.error(), QFtp::ConnectionRefused);
        QCOMPARE(ftp.errorString(),
                 QStringLiteral("Connecting to host failed:\nConnection refused to host 127.0.0.1"));
        // A refused connection does not put the state back to Unconnected; it stays at the step
        // that was reached, and the test accepts either of the two.
        QVERIFY(ftp.state() == QFtp::LookingUpHost || ftp.state() == QFtp::Connecting);

        // A command queued without connectToHost() must fail with NotConnected and still lead to
        // done(), so callers do not wait in vain.
        QFtp idle;
        idle.login();
        QVERIFY(runToDone(idle).error);
        QCOMPARE(idle.error(), QFtp::NotConnected);
        QCOMPARE(idle.errorString(), QStringLiteral("Login failed:\nNot connected"));

        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        QFtp failing;
        failing.connectToHost(peer.address().toString(), peer.port());
        failing.login();
        failing.get(QStringLiteral("missing.wav"));
        QVERIFY(runToDone(failing).error);
        QCOMPARE(failing.error(), QFtp::UnknownError);
        // The part after the line break is the server's own reply text, put behind the client's
        // description of the failed command.
        QCOMPARE(failing.errorString(),
                 QStringLiteral("Downloading file failed:\nmissing.wav: No such file"));
    }

    void argumentsWithLineBreaksAreRefused_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("cd") << 0 << "Changing directory failed:\n";
        QTest::newRow("get") << 1 << "Downloading file failed:\n";
        QTest::newRow("remove") << 2 << "Removing file failed:\n";
        QTest::newRow("raw command") << 3 << "";
        QTest::newRow("login") << 4 << "Login failed:\n";
        QTest::newRow("rename") << 5 << "";
    }

    // FTP commands end at a line break, so an argument containing one would reach the server as
    // two commands, here with a DELE as the second. The cases cover CR LF together, a lone LF and
    // a lone CR.
    void argumentsWithLineBreaksAreRefused()
    {
        QFETCH(int, which);
        QFETCH(QString, prefix);
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.files["a.wav"] = "abc";
        QFtp ftp;
        ftp.connectToHost(peer.address().toString(), peer.port());
        // The login case queues its own login() with the bad password, which must be the first one
        // in the session.
        if (which != 4)
            ftp.login();
        const QString evil = QStringLiteral("a.wav\r\nDELE a.wav");
        switch (which) {
        case 0:
            ftp.cd(evil);
            break;
        case 1:
            ftp.get(evil);
            break;
        case 2:
            ftp.remove(evil);
            break;
        case 3:
            ftp.rawCommand(QStringLiteral("NOOP\nDELE a.wav"));
            break;
        case 4:
            ftp.login(QStringLiteral("anonymous"), QStringLiteral("x\rDELE a.wav"));
            break;
        case 5:
            ftp.rename(QStringLiteral("a.wav"), QStringLiteral("b\n.wav"));
            break;
        }
        QVERIFY(runToDone(ftp).error);
        QCOMPARE(ftp.error(), QFtp::UnknownError);
        QCOMPARE(ftp.errorString(),
                 prefix + QStringLiteral("The argument contains a line break; the command was not sent"));
        QVERIFY(!peer.verbsReceived().contains("DELE"));
        QCOMPARE(peer.files.value("a.wav"), QByteArray("abc"));
        const QByteArrayList sent = peer.verbsReceived();
        // The check has to come before the first line of a command, not before the line with the
        // bad argument. For rename only the target is bad, yet RNFR must not go out either; for
        // get not even the TYPE may be sent.
        for (const char *v : {"CWD", "TYPE", "NOOP", "RNFR", "RNTO"})
            QVERIFY2(!sent.contains(v), v);
    }

    // The error code tells the two families apart: a server that stays silent until the timeout
    // gives ConnectionRefused, one that closes the control connection gives NotConnected.
    void serverThatClosesOrStallsNeverHangs_data()
    {
        QTest::addColumn<int>("misbehaviour");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("no greeting") << 0 << int(QFtp::ConnectionRefused)
                                     << "Connecting to host failed:\nConnection timed out to host 127.0.0.1";
        QTest::newRow("RETR never answered")
            << 1 << int(QFtp::ConnectionRefused)
            << "Downloading file failed:\nConnection timed out to host 127.0.0.1";
        QTest::newRow("closed on PASS")
            << 2 << int(QFtp::NotConnected) << "Login failed:\nConnection closed by the server";
        QTest::newRow("closed in the middle of the data")
            << 3 << int(QFtp::NotConnected) << "Downloading file failed:\nConnection closed by the server";
        QTest::newRow("closed on accepting the greeting")
            << 4 << int(QFtp::NotConnected) << "Connecting to host failed:\nConnection closed by the server";
    }

    // Whatever the server does, done() must arrive with an error inside the wait, and the commands
    // queued behind the failed one must not keep the client busy.
    void serverThatClosesOrStallsNeverHangs()
    {
        QFETCH(int, misbehaviour);
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.files["a.wav"] = pattern(100000);
        peer.dataChunkBytes = 10000;
        switch (misbehaviour) {
        case 0:
            peer.greeting.clear();
            break;
        case 1:
            peer.silentVerbs << "RETR";
            break;
        case 2:
            peer.closeOnVerbs << "PASS";
            break;
        case 3:
            // The connection breaks after a quarter of the 100000 bytes. Data that has already
            // arrived must not make the download count as complete.
            peer.closeAfterDataBytes = 25000;
            break;
        case 4:
            peer.greeting.clear();
            break;
        }
        QFtp ftp;
        ftp.setInactivityTimeout(600);
        // Like case 0 this peer sends no greeting, but it closes the control connection after 100
        // ms. The timeout is raised to 5000 ms so that the close, not the timeout, ends the
        // attempt; it still lies below the 8000 ms wait.
        if (misbehaviour == 4) {
            QTimer::singleShot(100, &peer, [&peer] { peer.closeControl(); });
            ftp.setInactivityTimeout(5000);
        }
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.login();
        ftp.get(QStringLiteral("a.wav"));
        ftp.close();
        const Outcome o = runToDone(ftp, 8000);
        QVERIFY(o.finished);
        QVERIFY(o.error);
        QTEST(int(ftp.error()), "error");
        QTEST(ftp.errorString(), "text");
        // The state may settle after done() has been emitted, so it is polled here and not
        // compared once.
        QTRY_COMPARE(ftp.state(), QFtp::Unconnected);
    }

    // After the 221 the session is over even if the server leaves the socket open. The client has
    // to end the connection on its own and report success, and the short timeout keeps that well
    // inside the 5000 ms wait.
    void quitAnsweredButConnectionKeptOpen()
    {
        FtpScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.replies["QUIT"] = "221 Bye, but I stay\r\n";
        QFtp ftp;
        ftp.setInactivityTimeout(300);
        ftp.connectToHost(peer.address().toString(), peer.port());
        ftp.close();
        const Outcome o = runToDone(ftp, 5000);
        QVERIFY(o.finished);
        QVERIFY(!o.error);
        QCOMPARE(ftp.state(), QFtp::Unconnected);
    }

    // A server that reads ABOR only after its transfer has ended answers "226 Transfer complete." for the
    // whole file and then "225 No transfer to ABOR.": the download was aborted all the same and must read as
    // failed.
    void abortAnsweredOnlyAfterTheTransfer()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(writeFile(root.filePath(QStringLiteral("small.wav")), pattern(4096)));
        FtpPyServer server;
        server.lateAbor = true;
        server.repliesLog = root.filePath(QStringLiteral("replies.log"));
        QString why;
        // Port 0 lets the system choose a free port, which is read back with server.port() below.
        QVERIFY2(server.start(QStringLiteral("127.0.0.1"), 0, root.path(), &why), qPrintable(why));

        QFtp ftp;
        const auto aborted = abortOnFirstData(ftp);
        QList<QPair<int, bool>> finished;
        connect(&ftp, &QFtp::commandFinished, &ftp, [&](int id, bool error) {
            finished.append({id, error});
        });
        ftp.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        ftp.login();
        const int getId = ftp.get(QStringLiteral("small.wav"));
        const Outcome o = runToDone(ftp);
        QVERIFY(*aborted);
        QVERIFY(o.finished && o.error);
        QCOMPARE(finished.last(), qMakePair(getId, true));
        // Neither the 226 nor the 225 contains this word, so the text comes from the client: a
        // success reply has nothing usable to say about an aborted transfer.
        QCOMPARE(ftp.errorString(), QStringLiteral("Downloading file failed:\nAborted"));

        // The late 225 is the abort's second reply: dropped, so the next command gets its own answer.
        const int cdId = ftp.cd(QStringLiteral("/"));
        QVERIFY(!runToDone(ftp).error);
        QCOMPARE(finished.last(), qMakePair(cdId, false));

        QFile log(server.repliesLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> replies = log.readAll().split('\n');
        // Finds the last reply that opened a data transfer, 125 or 150. The three replies after it
        // must be the end of the transfer, the late answer to ABOR and the answer to the cd(),
        // which proves that the server really behaved in the way this test is about.
        qsizetype at = -1;
        for (qsizetype i = 0; i < replies.size(); ++i)
            if (replies.at(i).startsWith("125 ") || replies.at(i).startsWith("150 "))
                at = i;
        QVERIFY2(at >= 0, log.fileName().toUtf8());
        QCOMPARE(replies.mid(at + 1, 3),
                 QList<QByteArray>({"226 Transfer complete.", "225 No transfer to ABOR.",
                                    "250 \"/\" is the current directory."}));
    }

    void realServerEndToEnd_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("IPv4") << "127.0.0.1";
        QTest::newRow("IPv6, extended passive") << "::1";
    }

    // Runs a whole session against a real server, then compares the client's view with the files
    // on disk. The order of the queue matters: the listing comes before the remove, so the later
    // recording was still there when it was left out of the list.
    void realServerEndToEnd()
    {
        QFETCH(QString, address);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("Data")));
        const QByteArray rec = pattern(300000);
        QVERIFY(writeFile(root.filePath(QStringLiteral("Data/ABCD1234_20240315_101500.wav")), rec));
        QVERIFY(writeFile(root.filePath(QStringLiteral("Data/ABCD1234_20240317_000000.wav")), "later"));
        QVERIFY(writeFile(root.filePath(QStringLiteral("Data/notes.csv")), "a,b"));
        QTcpServer v6probe;
        if (address == QLatin1String("::1") && !v6probe.listen(QHostAddress::LocalHostIPv6))
            QSKIP("no IPv6 loopback here");
        v6probe.close();
        FtpPyServer server;
        QString why;
        QVERIFY2(server.start(address, 0, root.path(), &why), qPrintable(why));

        QFtp ftp;
        // The range covers 15 March 2024. All files were written just now, so the selection has to
        // come from the time in the name: 20240315_101500 lies inside, 20240317_000000 outside,
        // and notes.csv carries no time.
        ftp.setTimeRange(QDateTime(QDate(2024, 3, 15), QTime(0, 0), Qt::UTC),
                         QDateTime(QDate(2024, 3, 16), QTime(0, 0), Qt::UTC), false);
        QStringList listed;
        connect(&ftp, &QFtp::listInfoS, &ftp, [&](const QList<QUrlInfo> &batch) {
            for (const QUrlInfo &i : batch)
                listed << i.name() + QLatin1Char(' ') + QString::number(i.size());
        });
        QByteArray downloaded;
        // Fetched while it arrives, because the put() that follows the download would discard
        // unread bytes.
        connect(&ftp, &QFtp::readyRead, &ftp, [&] { downloaded += ftp.readAll(); });
        ftp.connectToHost(address, server.port());
        ftp.login();
        ftp.list(QStringLiteral("Data"));
        ftp.cd(QStringLiteral("Data"));
        ftp.get(QStringLiteral("ABCD1234_20240315_101500.wav"));
        ftp.put(QByteArray("uploaded"), QStringLiteral("up.txt"));
        ftp.rename(QStringLiteral("up.txt"), QStringLiteral("moved.txt"));
        // This file was filtered out of the listing; the time range limits what list() reports,
        // not what other commands can reach.
        ftp.remove(QStringLiteral("ABCD1234_20240317_000000.wav"));
        ftp.mkdir(QStringLiteral("Sub"));
        ftp.rmdir(QStringLiteral("Sub"));
        ftp.close();
        const Outcome o = runToDone(ftp, 20000);
        QVERIFY(o.finished);
        QVERIFY2(!o.error, qPrintable(ftp.errorString()));
        downloaded += ftp.readAll();
        QCOMPARE(listed, QStringList({QStringLiteral("ABCD1234_20240315_101500.wav 300000")}));
        QCOMPARE(downloaded, rec);
        QFile moved(root.filePath(QStringLiteral("Data/moved.txt")));
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), QByteArray("uploaded"));
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("Data/ABCD1234_20240317_000000.wav"))));
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("Data/Sub"))));
        QCOMPARE(ftp.state(), QFtp::Unconnected);

        QFtp missing;
        missing.connectToHost(address, server.port());
        missing.login();
        missing.list(QStringLiteral("NoSuchFolder"));
        QVERIFY(runToDone(missing, 10000).error);
        // Only the client's own prefix is compared, since the rest is wording chosen by the
        // server.
        QVERIFY2(missing.errorString().startsWith(QStringLiteral("Listing directory failed:\n")),
                 qPrintable(missing.errorString()));
    }
};

// Creates a QCoreApplication, which the sockets and timers need for their event loop, and requires
// no display.
QTEST_GUILESS_MAIN(TestFtpClient)
#include "tst_ftpclient.moc"
