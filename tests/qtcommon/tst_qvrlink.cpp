// The array device's WebSocket records: decoding, the stream adapter's payloads, the member devices
// filled from the first record of each member, and the reading of HTTP reply bodies.
#include <QtTest>

#include <QThread>

#include "hyiface/device/HylDevice.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "qtcommon/devicelink/CQVRWebSocket.h"
#include "qtcommon/devicelink/HylQvrCommandAdapter.h"
#include "qtcommon/devicelink/QvrStreamAdapter.h"
#include "support/LogCapture.h"
#include "support/SimQvrPeer.h"
#include "support/ThreadQuiesce.h"

namespace {

// Each peer listens on its own loopback address, so the plain socket test and the stream adapter
// tests never meet on one endpoint. The second address is repeated as a literal in arrayId() and
// in the adapters' constructor calls, and all of these have to change together.
const QHostAddress kWebHost(QStringLiteral("127.0.0.161"));
const QHostAddress kStreamHost(QStringLiteral("127.0.0.162"));

// Despite its name, serialize() reads the fields out of message. Its result is dropped here, so a
// caller passing too few bytes gets a record with its start values and no sign of failure;
// shortMessagesCarryNoRecord calls serialize() itself for that reason.
CQVRWebSocket::QVR_STREAM_STR decoded(const QByteArray &message)
{
    CQVRWebSocket::QVR_STREAM_STR r;
    r.message = message;
    r.serialize();
    return r;
}

SimQvrMember member(uint16_t serial, uint8_t channel)
{
    SimQvrMember m;
    m.serial = serial;
    m.channel = channel;
    return m;
}

// The array itself is type 16 with serial 700. The members filled from its records are expected as
// type 15 with their own serials, and with this 700 as their host number.
HylDeviceId arrayId()
{
    HylDeviceId id(HylDeviceType(16), 700, KvlNetHostInfo(KvlIpAddr("127.0.0.162")));
    return id;
}

} // namespace

// Peers, sockets and spies are locals of each test, so connection and signal counts start from
// zero every time. The two tests that listen on kStreamHost rely on running one after the other.
class TestQvrLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { kvlQuiesceThreadsAtExit(); }
    void decodesRecordFields_data();
    void decodesRecordFields();
    void shortMessagesCarryNoRecord();
    void socketOpensClosesAndDropsShortMessages();
    void streamAdapterTurnsRecordsIntoPayloads_data();
    void streamAdapterTurnsRecordsIntoPayloads();
    void streamAdapterLivesInItsThreadAndReportsStart();
    void streamEndedByTheDeviceIsReportedOnce_data();
    void streamEndedByTheDeviceIsReportedOnce();
    void withoutMembersEveryRecordReportsFilled();
    void readsReplyPieces_data();
    void readsReplyPieces();
};

void TestQvrLink::decodesRecordFields_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    // Wider than the field on purpose: a reference level read as unsigned would arrive as
    // 4294966996 instead of -300 and fail, where a 32-bit comparison could wrap and hide it.
    QTest::addColumn<qint64>("refLevel");
    QTest::addColumn<int>("sensitivity");
    // The bytes D4 FE FF FF are 0xFFFFFED4 in little-endian order, which is -300 as a signed
    // 32-bit value.
    QTest::newRow("negative reference") << 12 << QByteArray("\xD4\xFE\xFF\xFF", 4) << qint64(-300) << 0;
    // The explicit length matters: without it QByteArray would stop at the zero byte and hold C8
    // alone. The two bytes are 0x00C8, or 200.
    QTest::newRow("positive sensitivity") << 20 << QByteArray("\xC8\x00", 2) << qint64(0) << 200;
    // 56 FF is 0xFF56, so -170 when signed; an unsigned reading would give 65366.
    QTest::newRow("negative sensitivity") << 20 << QByteArray("\x56\xFF", 2) << qint64(0) << -170;
}

void TestQvrLink::decodesRecordFields()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, refLevel);
    QFETCH(int, sensitivity);
    // 32 bytes is the shortest message that decodes, as 31 are turned down in
    // shortMessagesCarryNoRecord. With the rest left zero, the announced band width is 0 and so is
    // the bin count.
    QByteArray message(32, '\0');
    message.replace(offset, bytes.size(), bytes);
    const CQVRWebSocket::QVR_STREAM_STR r = decoded(message);
    QCOMPARE(qint64(r.refLevel), refLevel);
    QCOMPARE(int(r.sensitivity), sensitivity);
    QCOMPARE(r.spectrumBins(), 0u);

    // Every field at its place, little-endian; byte 0 and bytes 26-27 are not read.
    SimQvrMember m = member(0xA1B2, 7);
    // The multi-byte values are built from differing bytes, so a swapped byte order or a field
    // read from its neighbour's place gives a different number.
    m.temperature = 0x0102;
    m.bandWidth = 3;
    m.refLevel = -2;
    // 0x00030D40 is 3 * 65536 + 3392 = 200000, the value compared below.
    m.sampleRate = 0x00030D40;
    // One off the start value of -170, so a decoder that left the field untouched would be
    // noticed.
    m.sensitivity = -171;
    m.accumCount = 0x0304;
    m.numPoints = 0x0506;
    QByteArray full = simQvrRecord(m, 0x0A0B0C0D);
    // The two bytes that belong to no field get a value that would show up in a neighbouring field
    // if its offset or width were wrong.
    full[26] = char(0xEE);
    full[27] = char(0xEE);
    // The spare fields are patched straight into the finished record, low byte first: 22 11 at 28
    // reads as 0x1122, and 44 33 at 22 as 0x3344.
    full[28] = char(0x22);
    full[29] = char(0x11);
    full[22] = char(0x44);
    full[23] = char(0x33);
    const CQVRWebSocket::QVR_STREAM_STR f = decoded(full);
    QCOMPARE(int(f.channel), 7);
    QCOMPARE(f.serialNo, uint16_t(0xA1B2));
    QCOMPARE(f.temperature, uint16_t(0x0102));
    QCOMPARE(f.seqNum, 0x0A0B0C0Du);
    QCOMPARE(f.bandWidth, uint16_t(3));
    QCOMPARE(f.refLevel, -2);
    QCOMPARE(f.sampleRate, 200000u);
    QCOMPARE(f.sensitivity, int16_t(-171));
    QCOMPARE(f.spare22, uint16_t(0x3344));
    QCOMPARE(f.accumCount, uint16_t(0x0304));
    QCOMPARE(f.spare28, uint16_t(0x1122));
    QCOMPARE(f.numPoints, uint16_t(0x0506));
    // Decoding leaves the raw message whole. The bin count is worked out against its length, so
    // the bytes must stay with the record.
    QCOMPARE(f.message, full);
}

void TestQvrLink::shortMessagesCarryNoRecord()
{
    CQVRWebSocket::QVR_STREAM_STR r;
    // One byte short, and filled with 0x7F so that a field read in spite of the length would not
    // be zero: the serial would come out as 0x7F7F. The fields must instead keep their start
    // values, which for the sensitivity is -170 and not 0.
    r.message = QByteArray(31, '\x7F');
    QVERIFY(!r.serialize());
    QCOMPARE(r.serialNo, uint16_t(0));
    QCOMPARE(r.sensitivity, int16_t(-170));
    QCOMPARE(r.spectrumBins(), 0u);

    // The bin count is the announced bandWidth only as far as the message holds bytes.
    SimQvrMember m = member(5, 1);
    // The smaller of the two numbers counts: 600 announced with 10 bytes present gives 10, and 4
    // announced with the same 10 bytes gives 4.
    m.bandWidth = 600;
    m.bins = QByteArray(10, '\x02');
    QCOMPARE(decoded(simQvrRecord(m, 1)).spectrumBins(), 10u);
    m.bandWidth = 4;
    QCOMPARE(decoded(simQvrRecord(m, 1)).spectrumBins(), 4u);
}

void TestQvrLink::socketOpensClosesAndDropsShortMessages()
{
    SimQvrWebSocketPeer peer(kWebHost);
    QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
    peer.setMembers({member(101, 1)});
    // With period 0 the peer sends one record on connecting and then stays quiet. The counts below
    // depend on that, since a periodic record could take the place of the one sent by hand.
    peer.setPeriodMs(0);

    CQVRWebSocket socket(QString(), QWebSocketProtocol::Version13, nullptr);
    socket.setHAddress(kWebHost);
    QCOMPARE(socket.webPort(), quint16(51675));
    QSignalSpy connected(&socket, &CQVRWebSocket::signalWebSocketConnected);
    QSignalSpy records(&socket, &CQVRWebSocket::signalWebSocBinMesReceived);
    socket.openConnection();
    QTRY_COMPARE(connected.count(), 1);
    QTRY_COMPARE(records.count(), 1);
    QCOMPARE(records.at(0).at(0).value<CQVRWebSocket::QVR_STREAM_STR>().serialNo, uint16_t(101));

    LogCapture log;
    // The order makes the check conclusive. A WebSocket delivers messages in sequence, so once
    // serial 102 arrives as the second record, the 31-byte message before it has already been
    // handled and dropped. The log has to be captured before either is sent.
    peer.sendMessage(QByteArray(31, '\x01'));
    peer.sendMessage(simQvrRecord(member(102, 2), 9));
    QTRY_COMPARE(records.count(), 2);
    QCOMPARE(records.at(1).at(0).value<CQVRWebSocket::QVR_STREAM_STR>().serialNo, uint16_t(102));
    QVERIFY(log.text().find("31 bytes") != std::string::npos);

    // On an open socket, opening only starts the close: no second connection is made.
    socket.openConnection();
    // Checked without running the event loop: the socket must leave the connected state within the
    // call itself, while the closing handshake finishes later.
    QVERIFY(socket.state() != QAbstractSocket::ConnectedState);
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    // 1000 is the WebSocket code for a normal closure, so the peer saw a proper close handshake
    // and not a broken link.
    QTRY_COMPARE(peer.closeCodes(), QList<int>{1000});
    // Leaves time for an unwanted reconnect to reach the peer before its connections are counted.
    QTest::qWait(100);
    QCOMPARE(peer.connectionCount(), 1);
    // From unconnected, it opens again.
    socket.openConnection();
    QTRY_COMPARE(connected.count(), 2);
}

void TestQvrLink::streamAdapterTurnsRecordsIntoPayloads_data()
{
    QTest::addColumn<QByteArray>("bins");
    QTest::addColumn<int>("bandWidth");
    QTest::addColumn<QByteArray>("expected");
    // The bins are signed bytes: 16 becomes 8, -16 becomes -8 (F8), -127 becomes -63 (C1) and 127
    // becomes 63 (3F). An arithmetic right shift would turn -127 into -64 (C0), so division and
    // shift are not interchangeable here.
    QTest::newRow("halved toward zero")
        << QByteArray("\x10\xF0\x81\x7F", 4) << 4 << QByteArray("\x08\xF8\xC1\x3F", 4);
    QTest::newRow("count limited to the bytes")
        << QByteArray("\x10\xF0", 2) << 500 << QByteArray("\x08\xF8", 2);
    QTest::newRow("fewer announced than sent") << QByteArray("\x10\xF0\x02", 3) << 1 << QByteArray("\x08", 1);
    // A record without bins still has to produce both a header and a data payload, the latter with
    // zero samples.
    QTest::newRow("no spectrum") << QByteArray() << 0 << QByteArray();
}

void TestQvrLink::streamAdapterTurnsRecordsIntoPayloads()
{
    QFETCH(QByteArray, bins);
    QFETCH(int, bandWidth);
    QFETCH(QByteArray, expected);

    // No peer is needed: the record goes straight into readStream(), and as adapter and test share
    // a thread, both signals have been emitted by the time the call returns.
    QvrStreamAdapter adapter(HylStreamSpectrum, 51675, QStringLiteral("127.0.0.162"), arrayId(), 1000);
    QSignalSpy headers(&adapter, &HylStreamAdapter::eventHeader);
    QSignalSpy data(&adapter, &HylStreamAdapter::streamDataReady);

    SimQvrMember m = member(101, 3);
    m.bins = bins;
    m.bandWidth = uint16_t(bandWidth);
    m.sensitivity = -170;
    m.temperature = 215;
    m.sampleRate = 128000;
    m.numPoints = 2048;
    m.refLevel = -130;
    m.accumCount = 16;
    adapter.readStream(decoded(simQvrRecord(m, 42)));
    QCOMPARE(headers.count(), 1);
    QCOMPARE(data.count(), 1);

    const auto header = headers.at(0).at(0).value<std::shared_ptr<HylStreamEventHeaderPayload>>();
    QCOMPARE(header->m_streamType, HylStreamSpectrum);
    QCOMPARE(header->eventKey()->seqNum(), 42u);
    // The member sits on channel 3 of the array, yet it is presented as a one-channel device of
    // its own. That is why the FFT setup further down names channel 1 and not 3.
    QCOMPARE(int(header->numChannels()), 1);
    QVERIFY(!header->isArray());
    QCOMPARE(header->deviceInfoChunks().size(), size_t(1));
    const auto info = header->deviceInfoChunks().front();
    QCOMPARE(int(info->model()), 15);
    QCOMPARE(info->serialNo(), uint16_t(101));
    // The sensitivity goes out ten times as large: -170 becomes -1700, whose 16-bit pattern is
    // 0xF95C.
    QCOMPARE(uint16_t(info->sensitivity()), uint16_t(0xF95C));
    const auto status = header->streamStatusChunks().front();
    QCOMPARE(status->temperature(), int16_t(215));
    // The record has no humidity field, so the 200 comes from the adapter and not from the
    // member's data.
    QCOMPARE(status->humidity(), uint16_t(200));
    const auto fft = header->streamSetupChunk().fftSetup();
    QVERIFY(fft);
    QCOMPARE(fft->sampleRate(), 128000u);
    QCOMPARE(fft->numPoints(), uint16_t(2048));
    // The record's reference level has 32 bits and the setup's has 16, so -130 travels as its low
    // 16 bits, 65406.
    QCOMPARE(fft->refLevel(), uint16_t(-130));
    QCOMPARE(fft->accumCount(), uint16_t(16));
    QCOMPARE(int(fft->channel()), 1);
    const auto ampl = header->amplScalingChunks().front();
    QCOMPARE(ampl->maxCount(), 255u);
    QCOMPARE(ampl->minCount(), 0u);
    QCOMPARE(int(ampl->bytesPerSamp()), 1);

    const auto memberId = headers.at(0).at(1).value<HylDeviceId>();
    QCOMPARE(int(memberId.devType()), 15);
    QCOMPARE(memberId.serialNo(), uint16_t(101));
    // The member's identity points back to its array through the host number, while type and
    // serial are its own. The data payload must carry the same identity as the header, so that a
    // consumer can match the two.
    QCOMPARE(memberId.hostDevNo(), uint16_t(700));
    QCOMPARE(headers.at(0).at(2).value<std::shared_ptr<HylDevice>>()->serial(), uint16_t(101));

    const auto payload = data.at(0).at(0).value<std::shared_ptr<HylStreamDataPayload>>();
    QCOMPARE(payload->m_streamType, HylStreamSpectrum);
    QCOMPARE(data.at(0).at(1).value<HylDeviceId>(), memberId);
    const auto *chunk = dynamic_cast<const HylStreamDataChunkV0 *>(payload->data().get());
    QVERIFY(chunk);
    QCOMPARE(int(chunk->format()), 0x83);
    QCOMPARE(int(chunk->numSamples()), expected.size());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(chunk->data().get()), expected.size()), expected);
    // A consumer that sizes the bins by the format byte stays inside the buffer: the rest is zero.
    const uint32_t announced = HylStreamDataChunkV0::sampleBytes(1, 0x83, chunk->numSamples());
    // Starts after the bytes sent, not after the samples counted: with three bytes sent and one
    // announced, the zero check begins at index 3.
    for (uint32_t i = uint32_t(bins.size()); i < announced; ++i)
        QCOMPARE(int(chunk->data()[i]), 0);
}

void TestQvrLink::streamAdapterLivesInItsThreadAndReportsStart()
{
    SimQvrWebSocketPeer peer(kStreamHost);
    QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
    peer.setMembers({member(101, 1), member(102, 2)});

    QThread worker;
    worker.start();
    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread. It is deleted through the worker's finished signal at the end of the test.
    auto *adapter
        = new QvrStreamAdapter(HylStreamSpectrum, 51675, QStringLiteral("127.0.0.162"), arrayId(), 1000);
    adapter->moveToThread(&worker);
    // The socket has to move along with the adapter, since Qt sockets may be used only from the
    // thread they live in.
    QCOMPARE(adapter->webSocket()->thread(), &worker);

    QSignalSpy started(adapter, &HylStreamAdapter::streamStarted);
    QSignalSpy connectedSpy(adapter, &HylStreamAdapter::streamConnected);
    QSignalSpy data(adapter, &HylStreamAdapter::streamDataReady);
    // Queued, so that startStream() runs in the worker. A direct call would open the socket from
    // the test's thread.
    QMetaObject::invokeMethod(adapter, &QvrStreamAdapter::startStream, Qt::QueuedConnection);
    QTRY_COMPARE(connectedSpy.count(), 1);
    QTRY_VERIFY(adapter->isStreaming());
    QTRY_VERIFY(data.count() >= 2);
    // Two members: two identities, both with the array's serial as host number.
    const auto first = data.at(0).at(1).value<HylDeviceId>();
    const auto second = data.at(1).at(1).value<HylDeviceId>();
    QCOMPARE(first.serialNo(), uint16_t(101));
    QCOMPARE(second.serialNo(), uint16_t(102));
    QCOMPARE(first.hostDevNo(), uint16_t(700));
    QCOMPARE(second.hostDevNo(), uint16_t(700));

    // Starting an open stream still reports the start, never as a liveness restart.
    QMetaObject::invokeMethod(adapter, &QvrStreamAdapter::startStream, Qt::QueuedConnection);
    // The spy was attached before the first start, so the count of two is one report for each
    // request.
    QTRY_COMPARE(started.count(), 2);
    QCOMPARE(started.at(0).at(0).toBool(), false);
    QCOMPARE(started.at(1).at(0).toBool(), false);

    QSignalSpy stopped(adapter, &HylStreamAdapter::streamStopped);
    QMetaObject::invokeMethod(adapter, &QvrStreamAdapter::stopStream, Qt::QueuedConnection);
    QTRY_COMPARE(stopped.count(), 1);
    QTRY_VERIFY(!adapter->isStreaming());
    QTRY_VERIFY(peer.closeCodes().contains(1000));

    // Has to be connected before quit(). Qt still carries out deferred deletions while a thread
    // finishes, so the adapter and its socket are destroyed in their own thread.
    QObject::connect(&worker, &QThread::finished, adapter, &QObject::deleteLater);
    worker.quit();
    // The worker must have ended before it goes out of scope, as destroying a running QThread
    // aborts the program.
    QVERIFY(worker.wait(5000));
}

// A stream the device ends (the link dropped, or the device refusing while it restarts) is a stopped
// stream, told once; a start then opens it again, and a start of an open stream leaves it open. A stop
// the program asked for is told once, by the stop itself.
void TestQvrLink::streamEndedByTheDeviceIsReportedOnce_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("link dropped") << false;
    QTest::newRow("refused while restarting") << true;
}

// The stop reports are counted through the whole test. A dropped link gives 1, and the program's
// own stop makes it 2. In the refused row the drop gives 1, the refused start 2 and the final stop
// 3.
void TestQvrLink::streamEndedByTheDeviceIsReportedOnce()
{
    QFETCH(bool, refused);
    SimQvrWebSocketPeer peer(kStreamHost);
    QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
    peer.setMembers({member(101, 1)});
    // A steady flow is needed here: with a single member, the checks for two or more records
    // depend on the peer repeating itself.
    peer.setPeriodMs(50);
    QvrStreamAdapter adapter(HylStreamSpectrum, 51675, QStringLiteral("127.0.0.162"), arrayId(), 1000);
    QSignalSpy stopped(&adapter, &HylStreamAdapter::streamStopped);
    QSignalSpy data(&adapter, &HylStreamAdapter::streamDataReady);

    // Another device's start is not this one's.
    adapter.startStreamDevId(HylDeviceId(HylDeviceType(16), 701), 0);
    QTest::qWait(100);
    QCOMPARE(peer.connectionCount(), 0);
    adapter.startStreamDevId(arrayId(), 0);
    QTRY_VERIFY(adapter.isStreaming());
    QTRY_VERIFY(data.count() >= 2);
    // Both ways of starting are tried on the open stream. CQVRWebSocket::openConnection() closes a
    // socket that is already open, so a start that got through to it would show up here as a
    // stopped stream.
    adapter.startStreamDevId(arrayId(), 0);
    adapter.startStream();
    QTest::qWait(100);
    QVERIFY(adapter.isStreaming());
    QCOMPARE(peer.connectionCount(), 1);
    QCOMPARE(stopped.count(), 0);

    if (refused) {
        // The refusal is set up before the link is cut, so the start that follows the drop is sure
        // to meet it.
        peer.addFault({SimFault::Refuse, 0, -1});
        peer.disconnectClients();
        QTRY_COMPARE(stopped.count(), 1);
        adapter.startStreamDevId(arrayId(), 0);
        // The refused start never opened a stream, but it is still reported as a stop, which tells
        // a waiting caller that the attempt is over.
        QTRY_COMPARE(stopped.count(), 2);
        QVERIFY(!adapter.isStreaming());
        peer.clearFaults();
    } else {
        peer.disconnectClients();
        QTRY_COMPARE(stopped.count(), 1);
    }
    // Qt can announce one lost link both as a socket error and as a disconnection. The wait gives
    // a second report time to arrive before the count is compared.
    QTest::qWait(100);
    QCOMPARE(stopped.count(), refused ? 2 : 1);
    QVERIFY(!adapter.isStreaming());

    // The spy still holds the records of the first connection, so only those beyond this mark show
    // that the reopened stream delivers.
    const qsizetype before = data.count();
    adapter.startStreamDevId(arrayId(), 0);
    QTRY_VERIFY(adapter.isStreaming());
    QTRY_VERIFY(data.count() >= before + 2);
    // Two in both rows: the refused attempt is not counted as a connection.
    QCOMPARE(peer.connectionCount(), 2);

    adapter.stopStream();
    QTRY_VERIFY(!adapter.isStreaming());
    QTest::qWait(100);
    QCOMPARE(stopped.count(), refused ? 3 : 2);
}

void TestQvrLink::withoutMembersEveryRecordReportsFilled()
{
    HylQvrCommandAdapter adapter;
    QSignalSpy filled(&adapter, &HylQvrCommandAdapter::signalQvrDevListFilled);

    // Without members every record reports the list filled.
    adapter.FillDevIdList(decoded(simQvrRecord(member(101, 1), 1)));
    adapter.FillDevIdList(decoded(simQvrRecord(member(102, 1), 2)));
    QCOMPARE(filled.count(), 2);
}

void TestQvrLink::readsReplyPieces_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("serial");
    QTest::addColumn<int>("time");
    // Tells a reply that carried a rate from one that did not, which the value 0 alone could not
    // do.
    QTest::addColumn<bool>("rateSeen");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("startTime");
    QTest::addColumn<QList<int>>("members");
    // The body breaks off without its closing brace, and the number is in quotes; neither may
    // spoil the value.
    QTest::newRow("quoted serial") << QByteArray("{\"serialNumber\":\"1234\"") << 1234 << 0 << false << 0 << 0
                                   << QList<int>();
    QTest::newRow("time with brace") << QByteArray("\"currentTime\":1700000000}") << 0 << 1700000000 << false
                                     << 0 << 0 << QList<int>();
    // The key contains two known names. The value goes to the sample rate alone, and the start
    // time stays 0.
    QTest::newRow("first key wins") << QByteArray("\"wavSampRate_startTime\":96000") << 0 << 0 << true
                                    << 96000 << 0 << QList<int>();
    // A value that is not wholly a number counts as 0; the leading 12 of "12a" is not used.
    QTest::newRow("not a number") << QByteArray("\"serialNumber\":\"12a\",\"startTime\":abc") << 0 << 0
                                  << false << 0 << 0 << QList<int>();
    // The repeated 101 is dropped and the order of first appearance kept. The array's own serial,
    // 7, is not mixed up with the members' devSerial entries.
    QTest::newRow("members once each") << QByteArray(
        "{\"serialNumber\":\"7\",\"devs\":[{\"devSerial\":101},{\"devSerial\":102},{\"devSerial\":101}]}")
                                       << 7 << 0 << false << 0 << 0 << QList<int>{101, 102};
    // Serials are 16 bits wide, so 65637 becomes 65637 - 65536 = 101. The second entry shows that
    // devSerial need not come first in its braces.
    QTest::newRow("member with more keys")
        << QByteArray("\"devs\":[{\"devSerial\":65637,\"chan\":1},{\"chan\":2,\"devSerial\":9}]") << 0 << 0
        << false << 0 << 0 << QList<int>{101, 9};
    QTest::newRow("empty pieces") << QByteArray(",,,\"startTime\":5,,") << 0 << 0 << false << 0 << 5
                                  << QList<int>();
    QTest::newRow("empty") << QByteArray() << 0 << 0 << false << 0 << 0 << QList<int>();
}

void TestQvrLink::readsReplyPieces()
{
    QFETCH(QByteArray, body);
    QFETCH(int, serial);
    QFETCH(int, time);
    QFETCH(bool, rateSeen);
    QFETCH(int, rate);
    QFETCH(int, startTime);
    QFETCH(QList<int>, members);
    const HylQvrCommandAdapter::Reply r = HylQvrCommandAdapter::readReply(body);
    QCOMPARE(r.serialNumber, serial);
    QCOMPARE(r.currentTime, time);
    QCOMPARE(r.wavSampRateSeen, rateSeen);
    QCOMPARE(r.wavSampRate, rate);
    QCOMPARE(r.startTime, startTime);
    QList<int> got;
    for (const HylDeviceId &id : r.devIds) {
        QCOMPARE(int(id.devType()), 15);
        got.append(id.serialNo());
    }
    QCOMPARE(got, members);
    // In these rows the flag is set exactly when at least one member was read.
    QCOMPARE(r.memberIdsSeen, !members.isEmpty());
    // Values a reply lacks keep their start values.
    QCOMPARE(r.fftRef, -120);
    QCOMPARE(r.fftPoints, 1024);
    QCOMPARE(r.bitDepth, 24);
}

QTEST_MAIN(TestQvrLink)
#include "tst_qvrlink.moc"
