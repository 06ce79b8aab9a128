// A whole simulated device and the kvl-devsim program: discovery answers read back by the system's
// network-configuration reader, a job set-up that changes the stream, trigger lines that the epoch
// parser reads, and the program answering the enquiry vector and streaming until SIGTERM.
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <csignal>

#include "common/CircularByteBuffer.h"
#include "hyiface/protocol/HylControlProcessor.h"
#include "hyiface/protocol/HylDuzudCommand.h"
#include "hyiface/protocol/HylDuzudProcessor.h"
#include "hyiface/protocol/HylEnquireCmd.h"
#include "qtcommon/logging/SActiveTrigger.h"
#include "support/ControlEncoder.h"
#include "support/LittleEndianBytes.h"
#include "support/SimDevice.h"
#include "support/ThreadQuiesce.h"

namespace {

// The payload is 11 bytes: type, serial, six zero bytes, then the port the answer must go to. Type
// 0 with serial 0 serves as the wildcard in discoveryAnswers.
QByteArray wRequest(uint8_t type, uint16_t serial, quint16 responsePort)
{
    QByteArray p;
    ControlEncoder::appendU8(p, type);
    ControlEncoder::appendU16(p, serial);
    p.append(QByteArray(6, '\0'));
    ControlEncoder::appendU16(p, responsePort);
    return ControlEncoder::frame('W', p);
}

QByteArray xRequest(uint8_t type, uint16_t serial, quint16 responsePort, uint32_t ip)
{
    QByteArray p;
    ControlEncoder::appendU8(p, type);
    ControlEncoder::appendU16(p, serial);
    p.append(QByteArray(6, '\0'));
    ControlEncoder::appendU16(p, responsePort);
    ControlEncoder::appendU8(p, 2);
    for (uint32_t v : {ip, 0xFFFFFF00u, 0u, 0u})
        ControlEncoder::appendU32(p, v);
    return ControlEncoder::frame('X', p);
}

// Answers on one UDP socket, decoded by the network-configuration reader.
struct UdpHost
{
    QUdpSocket socket;
    CircularByteBuffer ring{16384};
    HylDuzudProcessor reader;
    QList<std::shared_ptr<HylDuzudCommandPayload>> answers;
    int datagrams = 0;

    UdpHost()
    {
        socket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        // Runs only while an event loop turns, so answers grows inside the QTRY_ waits and not
        // between them. The lambda keeps this, so a UdpHost must stay where it was built.
        QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] {
            // Drain the socket: Qt does not emit readyRead again while a datagram is left unread.
            while (socket.hasPendingDatagrams()) {
                // Sized to the waiting datagram, since readDatagram drops whatever does not fit.
                QByteArray d(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(d.data(), d.size());
                ++datagrams;
                ring.write(reinterpret_cast<const uint8_t *>(d.constData()), uint64_t(d.size()));
                DuzudMessageEvent event(ring);
                // The loop for the previous datagram ended with this flag set; left so, the next
                // loop would not run.
                reader.setOutOfData(false);
                while (!reader.outOfData()) {
                    reader.dispatch(&event);
                    // A dispatch need not complete a frame, so a payload is taken only at the end
                    // state. Two frames in one datagram pass here twice and give two answers.
                    if (reader.isAtEndState() && reader.message())
                        answers.append(reader.message()->payload());
                }
            }
        });
    }
};

} // namespace

class TestSimDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { kvlQuiesceThreadsAtExit(); }
    void discoveryAnswers();
    void jobSetupChangesTheStream();
    void triggerLinesParse();
    void programAnswersStreamsAndEnds();
};

// One host socket serves all steps and its answers pile up, so each index and expected size (1, 2,
// 3, 4, 6, 7) depends on the steps before it.
void TestSimDevice::discoveryAnswers()
{
    SimDeviceConfig cfg;
    cfg.address = QHostAddress(QStringLiteral("127.0.0.141"));
    cfg.identity.devType = 7;
    cfg.identity.serial = 700;
    cfg.streams = false;
    SimDevice dev(cfg);
    QVERIFY2(dev.isReady(), qPrintable(dev.errorString()));
    SimDiscoveryPeer *disc = dev.discovery();
    UdpHost host;
    const quint16 reply = host.socket.localPort();

    // Wildcard enquiry: the device's settings; one for another serial: nothing.
    host.socket.writeDatagram(wRequest(0, 0, reply), cfg.address, 62726);
    QTRY_COMPARE(host.answers.size(), 1);
    auto w = std::dynamic_pointer_cast<HylNetworkEnqireCmd>(host.answers[0]);
    QVERIFY(w);
    QCOMPARE(w->serialNo(), uint16_t(700));
    QCOMPARE(w->deviceType(), uint8_t(7));
    QCOMPARE(w->netInfo().ipAddress().toInt(), cfg.address.toIPv4Address());
    // Serial 701 is one off the device's 700. Silence cannot be waited for, so the test waits
    // until the device has recorded the request, then reads its answered flag.
    host.socket.writeDatagram(wRequest(7, 701, reply), cfg.address, 62726);
    QTRY_COMPARE(disc->requests().size(), 2);
    QVERIFY(!disc->requests()[1].answered);

    // A rejected change keeps the settings; an accepted one takes them.
    disc->setChangeVerdict(4);
    host.socket.writeDatagram(xRequest(7, 700, reply, 0x0A000002), cfg.address, 62726);
    QTRY_COMPARE(host.answers.size(), 2);
    QCOMPARE(std::dynamic_pointer_cast<HylChangeNetworkCmd>(host.answers[1])->error(), int16_t(4));
    QCOMPARE(disc->settings().ip, cfg.address.toIPv4Address());
    disc->setChangeVerdict(0);
    // Later requests still go to cfg.address: the accepted change alters the settings, not where
    // the device listens.
    host.socket.writeDatagram(xRequest(7, 700, reply, 0x0A000002), cfg.address, 62726);
    QTRY_COMPARE(host.answers.size(), 3);
    QCOMPARE(std::dynamic_pointer_cast<HylChangeNetworkCmd>(host.answers[2])->error(), int16_t(0));
    QCOMPARE(disc->settings().ip, 0x0A000002u);

    // Reset by MAC: the answer port comes from the text.
    const QByteArray y = "MAC=02:00:00:00:02:bc;PORT=" + QByteArray::number(reply);
    // The MAC ends in 02:bc, and 0x02BC is 700, the serial set above.
    host.socket.writeDatagram(ControlEncoder::frame('Y', y), cfg.address, 62726);
    QTRY_COMPARE(host.answers.size(), 4);
    const auto r = std::dynamic_pointer_cast<HylResetDeviceCmd>(host.answers[3]);
    QVERIFY(r);
    QCOMPARE(r->macAddress().toString(), std::string("02:00:00:00:02:bc"));

    // Two frames in one datagram are two answers; a late answer still comes.
    disc->addFault({SimFault::TwoFrames, 'W'});
    host.socket.writeDatagram(wRequest(0, 0, reply), cfg.address, 62726);
    QTRY_COMPARE(host.answers.size(), 6);
    // Taken once both frames are in, so the last check counts the late answer alone: one datagram
    // with one frame, which also shows that the TwoFrames fault no longer applies.
    const int datagrams = host.datagrams;
    disc->addFault({SimFault::Late, 'W', 1, 100, {}});
    host.socket.writeDatagram(wRequest(0, 0, reply), cfg.address, 62726);
    QTRY_COMPARE(host.answers.size(), 7);
    QCOMPARE(host.datagrams, datagrams + 1);
}

void TestSimDevice::jobSetupChangesTheStream()
{
    SimDeviceConfig cfg;
    cfg.address = QHostAddress(QStringLiteral("127.0.0.142"));
    cfg.wavRate = 8000;
    cfg.realTime = false;
    cfg.discovery = false;
    SimDevice dev(cfg);
    QVERIFY2(dev.isReady(), qPrintable(dev.errorString()));

    QTcpSocket control;
    control.connectToHost(cfg.address, 50000);
    QVERIFY(control.waitForConnected(5000));
    QByteArray d;
    ControlEncoder::appendU16(d, 20);
    ControlEncoder::appendU16(d, 1);
    ControlEncoder::appendU16(d, 14); // WAVE_SAMPLE_RATE
    // A tag is key, length, value: key 14, then 4 for the four bytes of the 32-bit rate.
    ControlEncoder::appendU16(d, 4);
    ControlEncoder::appendU32(d, 16000);
    control.write(ControlEncoder::frame('D', d));
    QTRY_COMPARE(dev.wav()->config().sampleRate, 16000);
    // Merged into what the device reported from the start (its stream settings).
    const QList<ControlEncoder::Tag> tags = dev.control()->jobTags();
    QCOMPARE(tags.size(), 3);
    // Looked up by key, so the order of the merged tags does not matter.
    const auto rate = std::find_if(tags.begin(), tags.end(), [](const auto &t) { return t.key == 14; });
    QVERIFY(rate != tags.end());
    QCOMPARE(leU32At(rate->value, 0), 16000u);
}

void TestSimDevice::triggerLinesParse()
{
    SimDeviceConfig cfg;
    cfg.address = QHostAddress(QStringLiteral("127.0.0.143"));
    cfg.identity.serial = 321;
    cfg.discovery = false;
    SimDevice dev(cfg);
    ControlEncoder::LevelTrigger t;
    t.kind = 5;
    // The record counts triggers from 0 and the epoch lines from 1: trigNum 1 is 2 in epochLine
    // and fireTrigger, "Epoch 2" on the wire and index 1 in triggerStates.
    t.trigNum = 1; // the device's second trigger
    t.minFreq = 100;
    t.maxFreq = 2000;
    t.threshold = 120;
    t.duration = 5;
    dev.control()->setTriggers({ControlEncoder::levelTriggerRecord(t)});

    // Made and parsed without a socket. Frequencies, threshold and duration come from the record
    // given to setTriggers; number, state and sequence follow the arguments, with true read back
    // as state 2 and false as 6.
    const SActiveTrigger started(QString::fromLatin1(dev.epochLine(2, true, 17)), TrigType(1));
    QCOMPARE(int(started.trigType), 1);
    QCOMPARE(int(started.state), 2);
    QCOMPARE(started.devId.serialNo(), uint16_t(321));
    QCOMPARE(int(started.trigger.trigNum()), 2);
    QCOMPARE(started.seqNum, uint64_t(17));
    QCOMPARE(started.trigger.minFreq(), 100u);
    QCOMPARE(started.trigger.maxFreq(), 2000u);
    QCOMPARE(int(started.trigger.threshold()), 120);
    QCOMPARE(int(started.trigger.duration()), 5);
    const SActiveTrigger ended(QString::fromLatin1(dev.epochLine(2, false, 18)), TrigType(1));
    QCOMPARE(int(ended.state), 6);

    // On the wire: the epoch port needs no start message.
    QTcpSocket epoch;
    epoch.connectToHost(cfg.address, 51680);
    QVERIFY(epoch.waitForConnected(5000));
    // waitForConnected only means that the handshake is complete; the device may not have accepted
    // the socket yet, and a trigger fired before that would have no client to reach.
    QTRY_VERIFY(dev.epoch()->hasClient());
    dev.fireTrigger(2, true);
    QTRY_VERIFY(epoch.canReadLine());
    QVERIFY(epoch.readLine().contains(", Epoch 2, Seq "));
    QCOMPARE(int(dev.sensor()->config().triggerStates[1]), 2);
}

void TestSimDevice::programAnswersStreamsAndEnds()
{
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(KVL_DEVSIM_PATH), {"--address", "127.0.0.144", "--type", "5", "--serial", "4242",
                                                "--rate", "8000", "--fast", "--fault", "late:A:10"});
    QVERIFY(sim.waitForStarted(5000));
    QByteArray out;
    // Each read empties the pipe and the line may arrive in pieces, so the text is gathered in
    // out.
    QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAllStandardOutput()).contains("kvl-devsim: ready"), 20000);
    QVERIFY(out.contains("type 5 serial 4242 on 127.0.0.144"));

    QTcpSocket control;
    control.connectToHost(QHostAddress(QStringLiteral("127.0.0.144")), 50000);
    QVERIFY(control.waitForConnected(5000));
    control.write(QByteArray::fromHex("2A45000019CD"));
    QByteArray answer;
    QTRY_VERIFY((answer += control.readAll()).size() >= 38);
    QCOMPARE(answer.left(2), QByteArray("*E"));
    // A frame is four leading bytes, len bytes of payload and two of checksum, hence len + 6. The
    // casts keep bytes above 127 from turning negative where char is signed.
    const int len = uint8_t(answer[2]) | uint8_t(answer[3]) << 8;
    QTRY_VERIFY((answer += control.readAll()).size() >= len + 6);
    QCOMPARE(answer.size(), len + 6);
    QCOMPARE(ControlEncoder::crc16Arc(answer.left(4 + len)),
             uint16_t(uint8_t(answer[4 + len]) | uint8_t(answer[5 + len]) << 8));
    // Low byte first: 4242 is 0x1092 and arrives as 92 10, so 146 + 16 * 256 = 4242.
    QCOMPARE(uint16_t(uint8_t(answer[4]) | uint8_t(answer[5]) << 8), uint16_t(4242));
    QCOMPARE(int(answer[4 + 28]), 5);

    QTcpSocket wav;
    wav.connectToHost(QHostAddress(QStringLiteral("127.0.0.144")), 51678);
    QVERIFY(wav.waitForConnected(5000));
    wav.write(QByteArray::fromHex("332A000400000000"));
    QTRY_VERIFY(wav.bytesAvailable() > 1000);
    QCOMPARE(wav.read(2), QByteArray("2*"));

    ::kill(pid_t(sim.processId()), SIGTERM);
    QVERIFY(sim.waitForFinished(10000));
    // An unhandled SIGTERM would give CrashExit, so a normal exit with code 0 shows that the
    // program caught the signal and shut itself down.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY((out += sim.readAllStandardOutput()).contains("kvl-devsim: stopped"));
}

QTEST_GUILESS_MAIN(TestSimDevice)
#include "tst_simdevice.moc"
