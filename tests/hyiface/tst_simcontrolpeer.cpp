// The device simulator's command channel, read back by the system's control-frame reader: the bytes
// it answers with, and what each fault does to them on the wire.
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include "common/CircularByteBuffer.h"
#include "hyiface/protocol/DataCollChunk.h"
#include "hyiface/protocol/HylControlProcessor.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "hyiface/protocol/HylEnquireCmd.h"
#include "hyiface/protocol/HylEnquireTimeSync.h"
#include "hyiface/protocol/HylSetTimeCmd.h"
#include "support/ControlEncoder.h"
#include "support/SimControlPeer.h"
#include "support/SimPtyPair.h"
#include "support/ThreadQuiesce.h"

namespace {

const QHostAddress kDevice(QStringLiteral("127.0.0.31"));

// What a host reads: every chunk as it arrived, decoded by the control reader.
struct Host
{
    QIODevice *io = nullptr;
    QList<QByteArray> reads;
    QList<qint64> readMs; // simSteadyMs() of each read
    CircularByteBuffer ring{1 << 20};
    HylControlProcessor reader;
    QList<std::shared_ptr<HylControlMsgPayload>> answers;
    int emptyAnswers = 0;

    void attach(QIODevice *device)
    {
        io = device;
        QObject::connect(io, &QIODevice::readyRead, io, [this] {
            const QByteArray b = io->readAll();
            reads.append(b);
            readMs.append(simSteadyMs());
            ring.write(reinterpret_cast<const uint8_t *>(b.constData()), uint64_t(b.size()));
            ControlResponseEvent event(ring);
            reader.setOutOfData(false);
            while (!reader.outOfData()) {
                reader.dispatch(&event);
                if (reader.isAtEndState()) {
                    auto p = reader.message() ? reader.message()->payload() : nullptr;
                    if (p)
                        answers.append(p);
                    else
                        ++emptyAnswers;
                }
            }
        });
    }
    template<class T>
    std::shared_ptr<T> last() const
    {
        return answers.isEmpty() ? nullptr : std::dynamic_pointer_cast<T>(answers.last());
    }
};

QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

} // namespace

class TestSimControlPeer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { kvlQuiesceThreadsAtExit(); }
    void enquiryAnswerHoldsIdentity();
    void answersReadBack();
    void faultsOnTheWire_data();
    void faultsOnTheWire();
    void refuseDropAndStall();
    void serialLinkThroughPty();
    void dataCollectKeepsToTheClock_data();
    void dataCollectKeepsToTheClock();
};

void TestSimControlPeer::enquiryAnswerHoldsIdentity()
{
    SimIdentity id;
    id.devType = 5;
    id.serial = 4321;
    SimControlPeer dev(kDevice, id);
    QVERIFY2(dev.isListening(), qPrintable(dev.errorString()));

    QTcpSocket socket;
    Host host;
    host.attach(&socket);
    socket.connectToHost(kDevice, 50000);
    QVERIFY(socket.waitForConnected(5000));
    socket.write(hex("2A450000 19CD"));
    QTRY_COMPARE(host.answers.size(), 1);

    const auto e = host.last<HylEnquireCmd>();
    QVERIFY(e);
    QCOMPARE(e->serial(), uint16_t(4321));
    QCOMPARE(e->devType(), uint8_t(5));
    QVERIFY(std::dynamic_pointer_cast<HylEnqHFData>(e->deviceData()));

    const QList<SimFrame> frames = dev.frames();
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].code, 'E');
    QVERIFY(frames[0].crcOk);
    QVERIFY(frames[0].steadyMs <= simSteadyMs());
    QCOMPARE(dev.connectionCount(), 1);
}

// Requests as the host writes them (the known vectors where there are some) and what the reader
// makes of the answer.
void TestSimControlPeer::answersReadBack()
{
    SimControlPeer dev(kDevice);
    QVERIFY(dev.isListening());
    QTcpSocket socket;
    Host host;
    host.attach(&socket);
    socket.connectToHost(kDevice, 50000);
    QVERIFY(socket.waitForConnected(5000));

    // Set time 1000, then read the clock with all ones: the device keeps the time it was given.
    socket.write(ControlEncoder::frame('A', ControlEncoder::setTimePayload(1000)));
    QTRY_COMPARE(host.answers.size(), 1);
    QVERIFY(std::abs(host.last<HylSetTimeCmd>()->time() - 1000) <= 1);
    dev.setTimeAnswerAllOnes(true);
    socket.write(ControlEncoder::frame('A', ControlEncoder::setTimePayload(-1)));
    QTRY_COMPARE(host.answers.size(), 2);
    QCOMPARE(host.last<HylSetTimeCmd>()->time(), -1);

    // "[" with its known request vector.
    ControlEncoder::TimeSync sync;
    sync.syncStatus = 5;
    sync.timeSource = 0x85;
    sync.offsetNs = 10000;
    dev.setTimeSync(sync);
    socket.write(hex("2A5B0000 79CB"));
    QTRY_COMPARE(host.answers.size(), 3);
    QCOMPARE(host.last<HylEnquireTimeSync>()->syncStatus(), uint8_t(5));
    QCOMPARE(host.last<HylEnquireTimeSync>()->offset(), 10000u);

    // "U" and "V" as frames in a frame; "U" clears the held triggers; the answer is one the reader drops.
    dev.setTriggers({ControlEncoder::levelTriggerRecord({})});
    socket.write(hex("2A550600 2A550000 1808 6233"));
    QTRY_COMPARE(dev.framesWithCode('U').size(), 1);
    QCOMPARE(dev.framesWithCode('U')[0].payload, hex("2A5500001808"));
    QTRY_VERIFY(dev.triggers().isEmpty());
    socket.write(hex("2A560600 2A560000 E808 76C3"));
    QTRY_COMPARE(dev.framesWithCode('V').size(), 1);
    QVERIFY(dev.framesWithCode('V')[0].crcOk);

    // Data collect 0x38 at 8000 samples/s: the first block starts a second, the next one does not.
    dev.setDataCollect(8000, 24, SimSignal::sine(1000.0), 0);
    dev.setMoreAtOnce(1);
    socket.write(ControlEncoder::frame('C', hex("3830")));
    QTRY_COMPARE(host.answers.size(), 4);
    auto c = host.last<HylDataCollectCmd>();
    QVERIFY(c);
    QCOMPARE(c->scanMask(), uint8_t(0x38 | 0x80));
    const auto wave = std::dynamic_pointer_cast<const DataCollWavChunk>(c->getChunk(DataCollMask(0x20)));
    QVERIFY(wave);
    QCOMPARE(wave->sampleRate(), 8000u);
    QCOMPARE(wave->numBytes(), uint16_t(8000 / 2 * 3));
    const auto wavTime
        = std::dynamic_pointer_cast<const DataCollWavTimeChunk>(c->getChunk(DataCollMask(0x2000)));
    QVERIFY(wavTime);
    QCOMPARE(wavTime->sampsIntoSec(), 0u);
    QVERIFY(c->getChunk(DataCollMask(0x10)));
    QVERIFY(c->getChunk(DataCollMask(0x1000)));
    // The next block is due half a second after the first request: until then an answer holds neither
    // a block nor its time entry.
    qsizetype asked = 4;
    const auto blockCame = [&] {
        if (host.answers.size() < asked)
            return false;
        if (asked > 4 && host.last<HylDataCollectCmd>()->scanMask() != 0)
            return true;
        socket.write(ControlEncoder::frame('C', hex("2820")));
        ++asked;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(blockCame(), 10000);
    for (qsizetype i = 4; i + 1 < host.answers.size(); ++i)
        QCOMPARE(std::dynamic_pointer_cast<HylDataCollectCmd>(host.answers.at(i))->scanMask(), uint8_t(0));
    c = host.last<HylDataCollectCmd>();
    // (A busy machine may ask late enough for the block after it to be due as well.)
    QCOMPARE(c->scanMask() & 0x7F, 0x28);
    QCOMPARE(std::dynamic_pointer_cast<const DataCollWavTimeChunk>(c->getChunk(DataCollMask(0x2000)))
                 ->sampsIntoSec(),
             4000u);
    QCOMPARE(std::dynamic_pointer_cast<const DataCollWavChunk>(c->getChunk(DataCollMask(0x20)))->seqNum(),
             uint16_t(1));
}

void TestSimControlPeer::faultsOnTheWire_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("arg");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("answers"); // decoded by the reader
    // Bytes of the first read, -1 whatever. A split answer's first piece is read alone only when it is
    // read before the rest is written (30 ms on; 25 ms is taken as surely before); a host read later may
    // get both.
    QTest::addColumn<int>("firstRead");
    // An "E" answer for the default identity is 6 + 32 + 29 = 67 bytes.
    const QByteArray none;
    QTest::newRow("split after 6 bytes (header + 2 payload bytes)")
        << int(SimFault::Split) << 6 << none << 1 << 6;
    QTest::newRow("two frames in one write") << int(SimFault::TwoFrames) << 0 << none << 2 << 134;
    QTest::newRow("garbage before the frame") << int(SimFault::Garbage) << 0 << none << 1 << 71;
    QTest::newRow("late answer") << int(SimFault::Late) << 50 << none << 1 << 67;
    QTest::newRow("bad CRC on R, dropped by the reader") << int(SimFault::BadCrc) << 0 << none << 0 << -1;
    QTest::newRow("replaced by another frame")
        << int(SimFault::Replace) << 0 << ControlEncoder::frame('A', ControlEncoder::setTimePayload(5)) << 1
        << 10;
}

void TestSimControlPeer::faultsOnTheWire()
{
    QFETCH(int, kind);
    QFETCH(int, arg);
    QFETCH(QByteArray, bytes);
    QFETCH(int, answers);
    QFETCH(int, firstRead);

    SimControlPeer dev(kDevice);
    QTcpSocket socket;
    Host host;
    host.attach(&socket);
    socket.connectToHost(kDevice, 50000);
    QVERIFY(socket.waitForConnected(5000));

    const char code = kind == SimFault::BadCrc ? 'R' : 'E';
    dev.addFault({SimFault::Kind(kind), code, 1, arg, bytes});
    const qint64 askedMs = simSteadyMs();
    socket.write(kind == SimFault::BadCrc ? hex("2A520000A9C9") : hex("2A45000019CD"));
    QTRY_VERIFY(!host.reads.isEmpty());
    const bool readLate = kind == SimFault::Split && host.readMs.first() - askedMs >= 25;
    if (firstRead >= 0 && !readLate)
        QCOMPARE(host.reads.first().size(), firstRead);
    if (readLate)
        QVERIFY(host.reads.first().size() == firstRead || host.reads.first().size() == 67);
    // The fault spoils one answer only: a second request is answered cleanly after it.
    socket.write(hex("2A45000019CD"));
    QTRY_COMPARE(host.answers.size(), answers + 1);
}

void TestSimControlPeer::refuseDropAndStall()
{
    SimControlPeer dev(kDevice);
    dev.addFault({SimFault::Refuse});
    QTcpSocket refused;
    refused.connectToHost(kDevice, 50000);
    QVERIFY(!refused.waitForConnected(5000));
    QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);

    dev.clearFaults();
    dev.addFault({SimFault::Drop, 'E'});
    QTcpSocket socket;
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    socket.connectToHost(kDevice, 50000);
    QVERIFY(socket.waitForConnected(5000));
    socket.write(hex("2A45000019CD"));
    QVERIFY(closed.wait(5000));
    QTRY_VERIFY(!dev.hasClient());

    // A stalled device leaves the request that stalled it unanswered and reads nothing more until
    // the stall ends; then it answers what came meanwhile.
    dev.clearFaults();
    dev.addFault({SimFault::Stall, 'E', 1, 300, {}});
    QTcpSocket stalled;
    Host host;
    host.attach(&stalled);
    stalled.connectToHost(kDevice, 50000);
    QVERIFY(stalled.waitForConnected(5000));
    stalled.write(hex("2A45000019CD"));
    QTRY_COMPARE(dev.framesWithCode('E').size(), 2);
    stalled.write(hex("2A45000019CD"));
    QTRY_COMPARE(host.answers.size(), 1);
    const QList<SimFrame> e = dev.framesWithCode('E');
    QCOMPARE(e.size(), 3);
    QVERIFY(e[2].steadyMs - e[1].steadyMs >= 300);
}

void TestSimControlPeer::serialLinkThroughPty()
{
    SimPtyPair pty;
    if (!pty.start())
        QSKIP(qPrintable(QStringLiteral("socat pty pair unavailable: ") + pty.output()));
    SimIdentity id;
    id.serial = 77;
    id.devType = 8;
    auto dev = SimControlPeer::onSerialPort(pty.devicePath(), id);
    QVERIFY2(dev->isListening(), qPrintable(dev->errorString()));

    QSerialPort port;
    port.setPortName(pty.hostPath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    Host host;
    host.attach(&port);
    // The third enquiry is the first one answered, as a device that only hears the third baud rate.
    dev->addFault({SimFault::Silent, 'E', 2});
    for (int i = 0; i < 3; ++i)
        port.write(hex("2A45000019CD"));
    QTRY_COMPARE(host.answers.size(), 1);
    QCOMPARE(host.last<HylEnquireCmd>()->serial(), uint16_t(77));
    QVERIFY(std::dynamic_pointer_cast<HylEnqGTNData>(host.last<HylEnquireCmd>()->deviceData()));
    QCOMPARE(dev->framesWithCode('E').size(), 3);
}

void TestSimControlPeer::dataCollectKeepsToTheClock_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("blockSamples");  // 0: the default blocks
    QTest::addColumn<int>("pollMs");        // between an answer and the next request, unless asked at once
    QTest::addColumn<int>("block");         // the samples of a block
    QTest::addColumn<bool>("emptyAnswers"); // some answers hold no block: none was due yet
    QTest::addColumn<bool>("askedAtOnce");  // some answers ask for the next request at once
    // A host polling faster than blocks fall due gets answers without a block in between; one polling
    // slower is asked at once for each block that fell due meanwhile. (64000: whether a 62.5-ms block
    // is due at a poll depends on the load of the machine.)
    QTest::newRow("8000, default blocks, polled every 20 ms") << 8000 << 0 << 20 << 4000 << true << false;
    QTest::newRow("64000, default blocks, polled every 20 ms") << 64000 << 0 << 20 << 4000 << false << false;
    QTest::newRow("8000, blocks of 1000, polled every 300 ms")
        << 8000 << 1000 << 300 << 1000 << false << true;
}

// A device samples in real time: however fast it is polled, the blocks it answers with never hold more
// samples than its rate allows for the time since the first request, plus the one block it has ready;
// however slowly, it asks for the next request at once while a whole block is due, so that none waits.
// The blocks follow one another sample for sample, with their wave time entries.
void TestSimControlPeer::dataCollectKeepsToTheClock()
{
    QFETCH(int, rate);
    QFETCH(int, blockSamples);
    QFETCH(int, pollMs);
    QFETCH(int, block);
    QFETCH(bool, emptyAnswers);
    QFETCH(bool, askedAtOnce);
    constexpr qint64 kRunMs = 1500;

    SimControlPeer dev(kDevice);
    dev.setDataCollect(rate, 24, SimSignal::ramp(), blockSamples);
    QTcpSocket socket;
    Host host;
    host.attach(&socket);
    socket.connectToHost(kDevice, 50000);
    QVERIFY(socket.waitForConnected(5000));

    // Each answer with the times of its request and of its reading, and the samples sent so far.
    struct Answer
    {
        qint64 sent = 0;
        qint64 read = 0;
        uint64_t samples = 0;
        bool askedAgain = false;
    };
    QList<Answer> log;
    qint64 firstSent = -1, lastSent = -1;
    int seen = 0, empty = 0, repolls = 0;
    uint64_t delivered = 0;
    bool done = false;
    QTimer next;
    next.setSingleShot(true);
    const auto request = [&] {
        lastSent = simSteadyMs();
        if (firstSent < 0)
            firstSent = lastSent;
        socket.write(ControlEncoder::frame('C', hex("2820")));
    };
    connect(&next, &QTimer::timeout, &socket, request);
    QObject context;
    connect(&socket, &QIODevice::readyRead, &context, [&] {
        // After the host's own reader: the answers it decoded are there.
        while (!done && seen < host.answers.size()) {
            const auto c = std::dynamic_pointer_cast<HylDataCollectCmd>(host.answers.at(seen++));
            if (!c)
                continue;
            const auto wave = std::dynamic_pointer_cast<const DataCollWavChunk>(c->getChunk(DataCollWave));
            if (wave)
                delivered += wave->numBytes() / 3;
            else
                ++empty;
            const bool again = c->scanMask() & 0x80;
            log.append({lastSent, simSteadyMs(), delivered, again});
            // A host too slow for the blocks is asked again and again: the run ends by the clock.
            if (log.last().read - firstSent >= kRunMs && log.size() >= 6)
                done = true;
            else if (again)
                request();
            else
                next.start(pollMs);
            repolls += again ? 1 : 0;
        }
    });
    request();
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);

    uint64_t samples = 0;
    uint16_t seq = 0;
    for (const auto &answer : std::as_const(host.answers)) {
        const auto c = std::dynamic_pointer_cast<HylDataCollectCmd>(answer);
        QVERIFY(c);
        const auto wave = std::dynamic_pointer_cast<const DataCollWavChunk>(c->getChunk(DataCollWave));
        const auto time = std::dynamic_pointer_cast<const DataCollWavTimeChunk>(c->getChunk(DataCollWavTime));
        QCOMPARE(bool(time), bool(wave));
        if (!wave)
            continue;
        QCOMPARE(wave->seqNum(), seq++);
        QCOMPARE(int(wave->numBytes()), block * 3);
        QCOMPARE(time->sampsIntoSec(), uint32_t(samples % uint64_t(rate)));
        const uint8_t *b = wave->wavData();
        for (int i = 0; i < block; ++i, b += 3, ++samples) {
            const uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
            if (v != (samples & 0x7FFFFF))
                QFAIL(qPrintable(QStringLiteral("sample %1 reads %2").arg(samples).arg(v)));
        }
    }
    QCOMPARE(dev.dataCollectSamples(), samples);
    // The device's clock starts between the first request and its answer; each answer goes out between
    // its request and its reading. Never more than the clock allows, and, unless the device asks again
    // at once, less than a block behind it.
    const qint64 firstRead = log.first().read;
    for (const Answer &a : std::as_const(log)) {
        const uint64_t most = uint64_t(rate) * uint64_t(a.read - firstSent) / 1000 + uint64_t(block);
        const uint64_t least
            = a.askedAgain ? 0 : uint64_t(rate) * uint64_t(std::max<qint64>(a.sent - firstRead, 0)) / 1000;
        QVERIFY2(a.samples <= most && a.samples >= least,
                 qPrintable(QStringLiteral("%1 samples at %2 ms: %3..%4")
                                .arg(a.samples)
                                .arg(a.read - firstSent)
                                .arg(least)
                                .arg(most)));
    }
    if (emptyAnswers)
        QVERIFY(empty > 0);
    if (askedAtOnce)
        QVERIFY(repolls > 0);
}

QTEST_GUILESS_MAIN(TestSimControlPeer)
#include "tst_simcontrolpeer.moc"
