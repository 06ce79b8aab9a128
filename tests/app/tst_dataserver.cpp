/*
 * Checks the UDP sentences that the data server sends for total power and wave statistics, using a
 * real socket on the loopback address. Fixture binds the socket, gives a job that port and builds
 * the server on the controller. A test then publishes values, through the controller's signals or
 * by calling the server directly, reads the datagram and takes it apart with decode(). The
 * settings belong to the job, so a test can change them between two values. To show that something
 * was not sent, most tests send a fence afterwards and expect it to arrive first.
 */
#include <QtTest>

#include <QThread>
#include <QUdpSocket>

#include <memory>

#include "app/chart/CModelDataServer.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtgui/job/TarnJob.h"
#include "support/TarnJobControllerTestAccess.h"

using Access = TarnJobControllerTestAccess;

namespace {

// The alias is set only if one is given; otherwise the id keeps the alias it was constructed with.
// The serial number has to fit 16 bits.
HylDeviceId dev(int serial, const std::string &alias = {})
{
    HylDeviceId id{HylDeviceType(HYL_DEV_HYDREL_HF), uint16_t(serial)};
    if (!alias.empty())
        id.setAlias(alias);
    return id;
}

std::shared_ptr<SWavStatistics> stats(float spl, float peak, float sel)
{
    auto s = std::make_shared<SWavStatistics>();
    s->splRmsDb = spl;
    s->peakDb = peak;
    s->selCumDb = sel;
    return s;
}

// A sentence read back from its bytes as a receiving program would: "$", the text up to "*", two hex
// digits of the XOR of that text, CR LF. fields: the text split at ",".
struct Sentence
{
    // Stays false until all checks in decode() have passed. Until then fields is empty, so
    // fields.value(n) gives an empty array rather than reading out of range.
    bool valid = false;
    QByteArray text;
    QList<QByteArray> fields;
};

Sentence decode(const QByteArray &datagram)
{
    Sentence s;
    const qsizetype star = datagram.indexOf('*');
    // Behind the star come two digits, CR and LF, so the size is the star's position plus 5. In
    // "$ABC0,1234,96.5*60" with its line end the star is at 15 and the size is 20. A datagram with
    // anything before or after the sentence fails here.
    if (!datagram.startsWith('$') || star < 0 || datagram.size() != star + 5 || !datagram.endsWith("\r\n"))
        return s;
    s.text = datagram.mid(1, star - 1);
    if (s.text.contains('$') || s.text.contains('*'))
        return s;
    // The XOR leaves out "$" and "*". For "ABC0,1234,96.5" it comes to 0x60, the digits of the
    // first example below.
    uint8_t x = 0;
    for (const char c : std::as_const(s.text))
        x ^= uint8_t(c);
    const QByteArray digits = datagram.mid(star + 1, 2);
    // Hex digits in lower case are refused: "5a" would not pass for "5A".
    if (digits != digits.toUpper())
        return s;
    bool ok = false;
    // toUInt() returns 0 for text that is no number, which could match a checksum of 0, so ok is
    // needed as well.
    if (digits.toUInt(&ok, 16) != x || !ok)
        return s;
    // split() keeps empty parts: "ABC1,1234,,140," gives five fields, the third and the last of
    // them empty.
    s.fields = s.text.split(',');
    s.valid = true;
    return s;
}

// A program listening on 127.0.0.1 at a free port, and the controller with a job whose data-server port
// is that port.
struct Fixture
{
    std::shared_ptr<TarnJobController> ctrl = std::make_shared<TarnJobController>();
    QUdpSocket rx;
    std::unique_ptr<CModelDataServer> server;

    // Port 0 lets the system pick a free port, so the socket has to be bound before setJob() reads
    // the port from it. Without the socket no test can work, so a failed bind ends the whole run.
    Fixture(bool withJob = true)
    {
        if (!rx.bind(QHostAddress::LocalHost, 0))
            qFatal("cannot bind a UDP socket on 127.0.0.1");
        if (withJob)
            setJob();
        server = std::make_unique<CModelDataServer>(ctrl);
    }
    ~Fixture()
    {
        // The server goes first, while the controller and the job it works with are still there.
        server.reset();
        Access::setJob(*ctrl, nullptr);
    }
    // Makes a job that sends to rx and puts it in the controller as the current one. It can also
    // be called later in a test, with the server already running.
    std::shared_ptr<TarnJob> setJob()
    {
        auto job = jobWith({dev(1234)});
        CServerStreamSettings &s = job->srvStreamSettings();
        s.setUDPServerPort(rx.localPort());
        s.setMessageID("ABC");
        s.setUseDevAlias(false);
        Access::setJob(*ctrl, job);
        return job;
    }
    // Needs a current job: after Fixture(false) it must not be called before setJob().
    CServerStreamSettings &settings() { return ctrl->currentJob()->srvStreamSettings(); }
    // Takes one datagram, waiting up to five seconds if none is there yet. On a timeout it returns
    // an empty array, which decode() reports as not valid.
    static QByteArray next(QUdpSocket &socket)
    {
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(5000))
            return {};
        // The buffer is made as large as the waiting datagram, since the part that does not fit is
        // lost on reading.
        QByteArray bytes(int(socket.pendingDatagramSize()), Qt::Uninitialized);
        socket.readDatagram(bytes.data(), bytes.size());
        return bytes;
    }
    QByteArray next() { return next(rx); }
    // A total power that is always sent: whatever arrives before it was sent before it.
    void fence()
    {
        // The switch is turned on for this one value and then put back, so a test that turned it
        // off finds it as it was.
        const bool power = settings().isStreamSgnPower();
        settings().setStreamSgnPower(true);
        server->streamTotalPower(dev(9), 1.0);
        settings().setStreamSgnPower(power);
    }
    // Serial number 9 is used for the fence alone, so the device field tells it from the values
    // under test.
    bool isFence(const QByteArray &bytes) { return decode(bytes).fields.value(1) == "9"; }
};

} // namespace

class TestDataServer : public QObject
{
    Q_OBJECT

private slots:
    // A signal that crosses threads has its arguments copied by Qt, which needs their types
    // registered; fromWorkerThread() depends on it.
    void initTestCase() { registerStreamMetaTypes(); }

    // The sentences of the server's own examples, byte for byte and as a receiver reads them.
    void examples_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<double>("power");
        QTest::addColumn<QList<bool>>("on"); // SPL rms, peak, SEL cum
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("total power") << 0 << QByteArray("ABC") << 96.5 << QList<bool>{}
                                     << QByteArray("$ABC0,1234,96.5*60\r\n");
        // A statistic that is switched off leaves its field empty instead of dropping it, so the
        // others keep their places.
        QTest::newRow("statistics, peak off")
            << 1 << QByteArray("ABC") << 0.0 << QList<bool>{true, false, true}
            << QByteArray("$ABC1,1234,120.25,,140*5A\r\n");
        QTest::newRow("peak only") << 1 << QByteArray("ABC") << 0.0 << QList<bool>{false, true, false}
                                   << QByteArray("$ABC1,1234,,140,*40\r\n");
        // The added "j" (0x6A) turns the checksum 0x60 into 0x0A, which shows that the leading
        // zero is written.
        QTest::newRow("checksum below 0x10")
            << 0 << QByteArray("ABCj") << 96.5 << QList<bool>{} << QByteArray("$ABCj0,1234,96.5*0A\r\n");
        // Values carry six significant digits: 123456.7 is rounded to 123457, and 1234567 no
        // longer fits and turns to the exponent form.
        QTest::newRow("six digits, rounded")
            << 0 << QByteArray("ABC") << 123456.7 << QList<bool>{} << QByteArray("$ABC0,1234,123457*72\r\n");
        QTest::newRow("six digits, exponent") << 0 << QByteArray("ABC") << 1234567.0 << QList<bool>{}
                                              << QByteArray("$ABC0,1234,1.23457e+06*14\r\n");
    }
    void examples()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, id);
        QFETCH(double, power);
        QFETCH(QList<bool>, on);
        QFETCH(QByteArray, bytes);
        Fixture f;
        f.settings().setMessageID(id.toStdString());
        // Both kinds go through the controller's signals, so the connections the server made at
        // construction are tested too. The list in "on" is empty for total power and is read only
        // in the other branch.
        if (type == 0) {
            emit f.ctrl->signalTotalPower(dev(1234), power);
        } else {
            f.server->setStreamSPLrms(on.at(0));
            f.server->setStreamPeak(on.at(1));
            f.server->setStreamSELcum(on.at(2));
            // A peak that is switched off gets 150, a value found nowhere else, so it could not be
            // mistaken for the 140 of the SEL if it were sent.
            const float peak = on.at(1) ? 140.0f : 150.0f;
            emit f.ctrl->waveStatsReady(stats(120.25f, peak, 140.0f), dev(1234));
        }
        const QByteArray got = f.next();
        QCOMPARE(got, bytes);
        const Sentence s = decode(got);
        QVERIFY(s.valid);
        QCOMPARE(s.fields.size(), type == 0 ? 3 : 5);
        // The first field is the identifier with the type digit attached, such as "ABC1" for
        // statistics.
        QCOMPARE(s.fields.at(0), id + QByteArray::number(type));
    }

    // The device field, and identifiers or aliases carrying bytes that would break a sentence.
    void deviceField_data()
    {
        QTest::addColumn<bool>("useAlias");
        QTest::addColumn<QByteArray>("alias");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("idField");
        QTest::addColumn<QByteArray>("device");
        QTest::newRow("alias off") << false << QByteArray("Buoy") << QByteArray("ABC") << QByteArray("ABC0")
                                   << QByteArray("1234");
        QTest::newRow("alias on") << true << QByteArray("Buoy 3") << QByteArray("ABC") << QByteArray("ABC0")
                                  << QByteArray("Buoy 3");
        // Without an alias to show, the serial number is sent even though aliases are on.
        QTest::newRow("alias on, empty alias")
            << true << QByteArray() << QByteArray("ABC") << QByteArray("ABC0") << QByteArray("1234");
        // Each byte that has a meaning in the sentence, and each control byte, becomes one
        // underscore, so the length stays the same: "a,b*c$d" turns into "a_b_c_d".
        QTest::newRow("separators in alias") << true << QByteArray("a,b*c$d") << QByteArray("ABC")
                                             << QByteArray("ABC0") << QByteArray("a_b_c_d");
        QTest::newRow("line ends in alias") << true << QByteArray("N\r\n\t\x7f") << QByteArray("ABC")
                                            << QByteArray("ABC0") << QByteArray("N____");
        QTest::newRow("star in identifier")
            << false << QByteArray() << QByteArray("A*B,$\n") << QByteArray("A_B___0") << QByteArray("1234");
    }
    void deviceField()
    {
        QFETCH(bool, useAlias);
        QFETCH(QByteArray, alias);
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, idField);
        QFETCH(QByteArray, device);
        Fixture f;
        f.server->setUseDevAlias(useAlias);
        f.settings().setMessageID(id.toStdString());
        f.server->streamTotalPower(dev(1234, alias.toStdString()), 3.5);
        const Sentence s = decode(f.next());
        QVERIFY(s.valid);
        // Comparing the whole list also proves that a comma in an alias or identifier added no
        // field.
        QCOMPARE(s.fields, (QList<QByteArray>{idField, device, "3.5"}));
    }

    // Switches, port and job are read afresh for every value.
    void switchesAndPort()
    {
        Fixture f;
        f.server->setStreamSgnPower(false);
        f.server->streamTotalPower(dev(1234), 1.5);
        f.server->setStreamSPLrms(false); // all three statistics off
        f.server->handleWaveStatistics(stats(1, 2, 3), dev(1234));
        // Neither value above may go out, so the first datagram to arrive has to be the fence.
        f.fence();
        QVERIFY(f.isFence(f.next()));

        QUdpSocket other;
        QVERIFY(other.bind(QHostAddress::LocalHost, 0));
        f.server->setStreamSgnPower(true);
        f.server->streamTotalPower(dev(1234), 1.5);
        // The port changes between two values: 1.5 has to reach the old socket and 2.5 the new
        // one, with nothing more left at the old.
        f.server->setUDPServerPort(other.localPort());
        QCOMPARE(f.server->UDPServerPort(), other.localPort());
        f.server->streamTotalPower(dev(1234), 2.5);
        QCOMPARE(decode(f.next()).fields.value(2), QByteArray("1.5"));
        QCOMPARE(decode(Fixture::next(other)).fields.value(2), QByteArray("2.5"));
        QVERIFY(!f.rx.hasPendingDatagrams());
    }

    // Without any job nothing is sent and the accessors answer 0 or false; a job that comes later (the
    // program builds the server before it restores the last job) is served with the connections made at
    // construction, and the file job serves when there is no current job.
    void jobComesLater()
    {
        Fixture f(false);
        QCOMPARE(f.server->UDPServerPort(), uint16_t(0));
        QVERIFY(!f.server->isStreamSgnPower());
        QVERIFY(!f.server->isUseDevAlias());
        f.server->setStreamSgnPower(true); // nothing to set
        QSignalSpy errors(f.server.get(), &CModelDataServer::serverDataError);
        emit f.ctrl->signalTotalPower(dev(1234), 7.0);
        emit f.ctrl->waveStatsReady(stats(1, 2, 3), dev(1234));
        // fence() needs a current job, so silence is tested here by waiting 100 ms.
        QVERIFY(!f.rx.waitForReadyRead(100));
        QCOMPARE(errors.count(), 0);

        auto file = jobWith({dev(1234)});
        file->srvStreamSettings().setUDPServerPort(f.rx.localPort());
        file->srvStreamSettings().setMessageID("F");
        file->srvStreamSettings().setUseDevAlias(false);
        f.ctrl->setFileJob(file);
        emit f.ctrl->signalTotalPower(dev(1234), 7.0);
        const Sentence fromFile = decode(f.next());
        QVERIFY(fromFile.valid);
        QCOMPARE(fromFile.fields, (QList<QByteArray>{"F0", "1234", "7"}));

        // The file job is still set, but the new current job goes first: the identifier changes
        // from "F" to "ABC".
        f.setJob();
        f.server->setStreamPeak(true);
        emit f.ctrl->waveStatsReady(stats(1, 2, 3), dev(1234));
        QCOMPARE(decode(f.next()).fields, (QList<QByteArray>{"ABC1", "1234", "", "2", ""}));
        // The destructor clears only the current job, so the file job is taken out here.
        f.ctrl->setFileJob(nullptr);
    }

    // Values published from a worker thread reach the server on its own thread.
    void fromWorkerThread()
    {
        Fixture f;
        std::unique_ptr<QThread> worker(
            QThread::create([&f] { emit f.ctrl->signalTotalPower(dev(1234), 4.0); }));
        worker->start();
        // This thread runs no events while it waits, so the queued value is delivered only once
        // QTRY_VERIFY lets the event loop run. Waiting also makes sure that the worker is done
        // with f.
        QVERIFY(worker->wait(5000));
        QTRY_VERIFY(f.rx.hasPendingDatagrams());
        QCOMPARE(decode(f.next()).fields.value(2), QByteArray("4"));
    }

    // A datagram the socket cannot send is reported, and nothing goes out.
    void sendFailure()
    {
        Fixture f;
        QSignalSpy errors(f.server.get(), &CModelDataServer::serverDataError);
        // A UDP datagram over IPv4 holds at most 65507 bytes (65535 less 20 and 8 for the
        // headers), so the identifier alone is one byte too long.
        f.settings().setMessageID(std::string(65508, 'A'));
        f.server->streamTotalPower(dev(1234), 1.0);
        QVERIFY(errors.count() >= 1);
        QCOMPARE(errors.at(0).at(0).value<QAbstractSocket::SocketError>(),
                 QAbstractSocket::DatagramTooLargeError);
        // The fence uses the same identifier, so a short one has to be back before it can be sent.
        f.settings().setMessageID("ABC");
        f.fence();
        QVERIFY(f.isFence(f.next()));
    }
};

QTEST_MAIN(TestDataServer)
#include "tst_dataserver.moc"
