// kvl-test: netns
// Retrieval against a second real server besides the pyftpdlib peer: Debian's vsftpd, run as the calling
// user in this test's own network namespace on 127.0.0.7:21 (the blocking client always uses port 21).
// vsftpd reads ABOR only once a transfer has ended, as some device servers do.
#include <QtTest>

#include "qtcommon/ftp/CFtpProc.h"
#include "qtcommon/ftp/QFtp.h"
#include "support/TestFiles.h"

#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

const QString kAddress = QStringLiteral("127.0.0.7");
const QString kVsftpd = QStringLiteral("/usr/sbin/vsftpd");

QByteArray pattern(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 29 + i / 101) & 0xff);
    return b;
}

} // namespace

class TestFtpDebianServer : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_tmp;
    QString m_root;
    QProcess m_server;

    // The replies the server logged, in order ("226 Transfer complete." ...).
    QStringList serverReplies() const
    {
        QStringList out;
        for (const QString &line :
             QString::fromUtf8(readFile(m_tmp.filePath(QStringLiteral("vsftpd.log")))).split('\n')) {
            const int at = line.indexOf(QStringLiteral("FTP response: Client \""));
            if (at < 0)
                continue;
            const int open = line.indexOf(QStringLiteral("\", \""), at);
            if (open >= 0 && line.endsWith(QLatin1Char('"')))
                out << line.mid(open + 4, line.size() - open - 5);
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY2(QFileInfo::exists(kVsftpd), "vsftpd is installed by scripts/install-deps.sh");
        m_root = m_tmp.filePath(QStringLiteral("root"));
        const QString empty = m_tmp.filePath(QStringLiteral("empty"));
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/Data dir #1")));
        QVERIFY(QDir().mkpath(empty));
        QVERIFY(writeFile(m_root + QStringLiteral("/Data dir #1/rec 1 %41.wav"), pattern(300000)));
        QVERIFY(writeFile(m_root + QStringLiteral("/small.wav"), pattern(4096)));
        QVERIFY(writeFile(m_root + QStringLiteral("/large.wav"), pattern(32 * 1024 * 1024)));
        const QString conf = m_tmp.filePath(QStringLiteral("vsftpd.conf"));
        const QStringList lines{
            QStringLiteral("listen=YES"), QStringLiteral("listen_ipv6=NO"),
            QStringLiteral("listen_address=") + kAddress, QStringLiteral("listen_port=21"),
            QStringLiteral("background=NO"),
            // No privilege separation and no chroot: the server runs as whoever runs the test.
            QStringLiteral("run_as_launching_user=YES"), QStringLiteral("seccomp_sandbox=NO"),
            QStringLiteral("anonymous_enable=YES"), QStringLiteral("no_anon_password=YES"),
            QStringLiteral("anon_root=") + m_root, QStringLiteral("local_enable=NO"),
            QStringLiteral("write_enable=NO"), QStringLiteral("secure_chroot_dir=") + empty,
            QStringLiteral("connect_from_port_20=NO"), QStringLiteral("xferlog_enable=YES"),
            QStringLiteral("xferlog_std_format=NO"), QStringLiteral("log_ftp_protocol=YES"),
            QStringLiteral("vsftpd_log_file=") + m_tmp.filePath(QStringLiteral("vsftpd.log"))};
        QVERIFY(writeFile(conf, lines.join(QLatin1Char('\n')).toUtf8() + '\n'));

        // The server ends when this test's end closes its standard input, also when the test crashes.
        m_server.setProcessChannelMode(QProcess::ForwardedChannels);
        m_server.start(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"),
                        QStringLiteral("\"$0\" \"$1\" & pid=$!; cat >/dev/null; kill $pid"), kVsftpd, conf});
        QVERIFY(m_server.waitForStarted(5000));
        const bool listening = QTest::qWaitFor(
            [] {
                QTcpSocket probe;
                probe.connectToHost(kAddress, 21);
                return probe.waitForConnected(200);
            },
            10000);
        QVERIFY2(listening, "vsftpd did not start listening");
    }

    void cleanupTestCase()
    {
        m_server.closeWriteChannel();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(3000);
    }

    // Names with a blank, "#" and a "%41" that must not turn into "A".
    void blockingClientWithEncodedNames()
    {
        CFtpProc ftp;
        ftp.setIpAddr(kAddress);
        // Devices take an empty user name as anonymous; this server wants the name itself.
        ftp.setUser(QStringLiteral("anonymous"));
        QSignalSpy errors(&ftp, &CFtpProc::signalError);
        const std::string remote = "Data dir #1/rec 1 %41.wav";
        const QString local = m_tmp.filePath(QStringLiteral("got.wav"));
        QVERIFY(ftp.downLoad(remote, local.toStdString()));
        QCOMPARE(readFile(local), pattern(300000));
        QVERIFY(ftp.fileExists(remote));
        std::string listing;
        QVERIFY(ftp.getList("Data dir #1/", listing));
        QVERIFY(QString::fromStdString(listing).contains(QStringLiteral("rec 1 %41.wav")));
        QCOMPARE(errors.count(), 0);
        QVERIFY(serverReplies().contains(
            QStringLiteral("150 Opening BINARY mode data connection for rec 1 %41.wav (300000 bytes).")));
    }

    void abortIsNeverASuccess_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("replies");
        // The whole file is out before the server reads ABOR.
        QTest::newRow("small file") << QStringLiteral("small.wav")
                                    << QStringList{QStringLiteral("226 Transfer complete."),
                                                   QStringLiteral("225 No transfer to ABOR.")};
        // The client closes the data connection: the server's writing fails, then it reads ABOR.
        QTest::newRow("large file") << QStringLiteral("large.wav")
                                    << QStringList{QStringLiteral("426 Failure writing network stream."),
                                                   QStringLiteral("225 No transfer to ABOR.")};
    }

    void abortIsNeverASuccess()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, replies);
        QFtp ftp;
        const auto aborted = abortOnFirstData(ftp);
        QList<QPair<int, bool>> finished;
        connect(&ftp, &QFtp::commandFinished, &ftp, [&](int id, bool error) {
            finished.append({id, error});
        });
        QSignalSpy done(&ftp, &QFtp::done);
        ftp.connectToHost(kAddress, 21);
        ftp.login();
        const int getId = ftp.get(file);
        QVERIFY(done.wait(20000));
        QVERIFY(*aborted);
        QCOMPARE(finished.last(), qMakePair(getId, true));
        QVERIFY2(ftp.errorString().startsWith(QStringLiteral("Downloading file failed:\n")),
                 qPrintable(ftp.errorString()));

        // Both replies to the abort are taken: the next command gets its own answer.
        const int cdId = ftp.cd(QStringLiteral("Data dir #1"));
        QVERIFY(done.wait(20000));
        QCOMPARE(finished.last(), qMakePair(cdId, false));

        QStringList seen;
        QTRY_VERIFY_WITH_TIMEOUT(
            (seen = serverReplies()).contains(QStringLiteral("250 Directory successfully changed.")), 5000);
        const qsizetype opened = seen.lastIndexOf(
            QRegularExpression(QStringLiteral("150 .* for ") + file + QStringLiteral(" .*")));
        QVERIFY2(opened >= 0, qPrintable(seen.join(QLatin1Char('\n'))));
        QCOMPARE(seen.mid(opened + 1, 3),
                 replies + QStringList{QStringLiteral("250 Directory successfully changed.")});
    }
};

QTEST_GUILESS_MAIN(TestFtpDebianServer)
#include "tst_ftpdebianserver.moc"
