#include <QtTest>

#include <QTcpSocket>

#include <atomic>

#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "qtcommon/devicelink/HylEpochStreamAdapter.h"
#include "qtcommon/devicelink/KvlBeep.h"
#include "support/LogCapture.h"
#include "support/SimStreamPeer.h"

namespace {

const QString kHost = QStringLiteral("127.0.0.61");

HylDeviceId adapterId()
{
    HylDeviceId id(HylDeviceType(5), 1234);
    id.setAlias("Buoy North");
    return id;
}

const QByteArray kStarted("2025-03-01 10:00:00, SN1234, Epoch 2, Seq 17, 10-2000 > 120dB, 5s");
const QByteArray kStarted3("2025-03-01 10:00:04, SN1234, Epoch 3, Seq 21, 50-900 < 95dB, 2s");
const QByteArray kEnded("2025-03-01 10:00:09, SN1234, Epoch 2, Ended");

// Exposes the socket, so a test can see that bytes arrived and were left unread.
struct Probe : HylEpochStreamAdapter
{
    using HylEpochStreamAdapter::HylEpochStreamAdapter;
    using HylStreamAdapter::socket;
};

// Counts beeps for as long as it lives.
struct BeepCounter
{
    std::atomic<int> count{0};
    BeepCounter()
    {
        kvlSetBeepHook([this] { ++count; });
    }
    ~BeepCounter() { kvlSetBeepHook({}); }
};

SActiveTrigger recordAt(const QSignalSpy &spy, int i)
{
    return spy.at(i).at(0).value<SActiveTrigger>();
}

std::shared_ptr<HylStreamDataPayload> payloadAt(const QSignalSpy &spy, int i)
{
    return spy.at(i).at(0).value<std::shared_ptr<HylStreamDataPayload>>();
}

} // namespace

class TestEpochStreamAdapter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerStreamMetaTypes(); }

    // Over the device's epoch port: no start message is sent, and three lines of one write give three
    // records and three payloads in line order, the payload carrying the record in its event key.
    void threeLinesFromTheDevice()
    {
        SimStreamConfig cfg;
        cfg.kind = SimStreamKind::Epoch;
        SimStreamPeer peer(QHostAddress(kHost), cfg);
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
        HylEpochStreamAdapter adapter(HylStreamEpoch, simStreamPort(SimStreamKind::Epoch), kHost, adapterId(),
                                      1000, true);
        QSignalSpy records(&adapter, &HylEpochStreamAdapter::signalTrigActive);
        QSignalSpy payloads(&adapter, &HylStreamAdapter::streamDataReady);
        QSignalSpy started(&adapter, &HylStreamAdapter::streamStarted);

        adapter.startStreamDevId(adapterId(), 10);
        QTRY_VERIFY(peer.hasClient());
        QTRY_VERIFY(adapter.isReading());
        peer.sendRaw(kStarted + '\n' + kStarted3 + '\n' + kEnded + '\n');
        QTRY_COMPARE(records.size(), 3);
        QCOMPARE(payloads.size(), 3);
        QVERIFY(peer.controlMessages().isEmpty());
        QCOMPARE(started.size(), 0);
        QVERIFY(!adapter.isStreaming());

        const int trigNums[] = {2, 3, 2};
        const int states[] = {2, 2, 6};
        const uint64_t seqs[] = {17, 21, 0};
        for (int i = 0; i < 3; ++i) {
            const SActiveTrigger r = recordAt(records, i);
            QCOMPARE(int(r.trigger.trigNum()), trigNums[i]);
            QCOMPARE(int(r.state), states[i]);
            QCOMPARE(int(r.trigType), 1);
            QCOMPARE(r.devId, adapterId());
            const auto p = payloadAt(payloads, i);
            QCOMPARE(int(p->m_streamType), int(HylStreamEpoch));
            QCOMPARE(payloads.at(i).at(1).value<HylDeviceId>(), adapterId());
            const auto key = p->eventKey();
            QVERIFY(key && key->reserved());
            QCOMPARE(key->timeStamp(), r.time);
            QCOMPARE(key->seqNum(), seqs[i]);
            QCOMPARE(int(key->reserved()[0]), trigNums[i]);
            QCOMPARE(int(key->reserved()[1]), states[i]);
            const auto data = p->data();
            QVERIFY(data);
            QCOMPARE(int(data->numSamples()), 0);
            QCOMPARE(int(data->numChannels()), 0);
            QVERIFY(!data->isCorrupted());
        }
        QCOMPARE(recordAt(records, 0).time,
                 QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC).toSecsSinceEpoch());
    }

    // Which lines of one read become records: the line handling is fed without a socket.
    void lineRules_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("states"); // state of each record, in order
        const QByteArray nineteen("x,SN1,Epoch 1,Ended");
        QCOMPARE(nineteen.size(), 19);
        QTest::newRow("19 characters skipped") << nineteen + '\n' << QList<int>{};
        QTest::newRow("20 characters parsed") << QByteArray("x, SN1,Epoch 1,Ended\n") << QList<int>{6};
        QTest::newRow("characters, not bytes") << QByteArray("\xc3\xa9,SN1,Epoch 1,Ended\n") << QList<int>{};
        QTest::newRow("leading NUL removed") << QByteArray(1, '\0') + nineteen + '\n' << QList<int>{6};
        QTest::newRow("unreadable line drops only itself")
            << kStarted + "\nthis line is no trigger record\n" + kEnded + '\n'
            << QList<int>{2, 6};
        QTest::newRow("empty lines") << QByteArray("\n\n") + kEnded + "\n\n" << QList<int>{6};
        QTest::newRow("unfinished line waits") << kStarted + '\n' + kEnded << QList<int>{2};
    }
    void lineRules()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, states);
        LogCapture log;
        HylEpochStreamAdapter adapter(HylStreamEpoch, 51680, adapterId(), 1000, false);
        QSignalSpy records(&adapter, &HylEpochStreamAdapter::signalTrigActive);
        QSignalSpy payloads(&adapter, &HylStreamAdapter::streamDataReady);
        adapter.takeLines(bytes);
        QCOMPARE(records.size(), states.size());
        QCOMPARE(payloads.size(), states.size());
        for (int i = 0; i < states.size(); ++i)
            QCOMPARE(int(recordAt(records, i).state), states.at(i));
        // A dropped line is said in the stream diagnostics, with the device.
        const bool unreadable = QByteArray(QTest::currentDataTag()).startsWith("unreadable");
        QCOMPARE(log.text().find("Unreadable epoch line dropped: this line is no trigger record")
                     != std::string::npos,
                 unreadable);
    }

    // A line cut by TCP is kept until its end arrives and is parsed once, whole; the NUL the device
    // puts in front of a line is removed so that its time reads.
    void splitLineParsedWhole()
    {
        HylEpochStreamAdapter adapter(HylStreamEpoch, 51680, adapterId(), 1000, false);
        QSignalSpy records(&adapter, &HylEpochStreamAdapter::signalTrigActive);
        const QByteArray line = QByteArray(1, '\0') + kStarted + '\n' + kEnded + '\n';
        for (qsizetype cut :
             {qsizetype(1), qsizetype(5), qsizetype(30), line.indexOf('\n'), line.size() - 3}) {
            records.clear();
            adapter.takeLines(line.left(cut));
            adapter.takeLines(line.mid(cut));
            QCOMPARE(records.size(), 2);
            const SActiveTrigger r = recordAt(records, 0);
            QCOMPARE(r.seqNum, uint64_t(17));
            QCOMPARE(int(r.trigger.duration()), 5);
            QCOMPARE(r.time, QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC).toSecsSinceEpoch());
        }
        // One byte at a time, with a multi-byte character cut in two.
        records.clear();
        const QByteArray odd = QByteArray("2025-03-01 10:00:00, SN1234 \xc3\xa9, Epoch 2, Ended\n");
        for (char c : odd)
            adapter.takeLines(QByteArray(1, c));
        QCOMPARE(records.size(), 1);
    }

    // A peer that never ends its line cannot make the adapter hold an ever-growing line: the over-long
    // line is dropped up to its line feed, and the next line counts again.
    void overlongLineDropped()
    {
        LogCapture log;
        HylEpochStreamAdapter adapter(HylStreamEpoch, 51680, adapterId(), 1000, false);
        QSignalSpy records(&adapter, &HylEpochStreamAdapter::signalTrigActive);
        const QByteArray junk(HylEpochStreamAdapter::kMaxLineBytes, 'x');
        adapter.takeLines(kEnded.left(20));
        adapter.takeLines(junk);
        adapter.takeLines(junk);
        adapter.takeLines("tail of it\n" + kEnded + '\n');
        QCOMPARE(records.size(), 1);
        QCOMPARE(log.lines().size(), size_t(1));
        QCOMPARE(log.lines().at(0).text, std::string("Epoch line longer than 4096 bytes dropped"));
        QCOMPARE(log.lines().at(0).area, std::string("stream"));
    }

    void identity_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("ours");
        QTest::newRow("matching serial") << kStarted << true;
        QTest::newRow("other serial") << QByteArray("2025-03-01 10:00:00, SN99, Epoch 2, Ended") << false;
    }
    // A record of the adapter's device takes the adapter's whole identity (alias included) in both
    // signals; one of another device keeps what was parsed.
    void identity()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, ours);
        HylEpochStreamAdapter adapter(HylStreamEpoch, 51680, adapterId(), 1000, false);
        QSignalSpy records(&adapter, &HylEpochStreamAdapter::signalTrigActive);
        QSignalSpy payloads(&adapter, &HylStreamAdapter::streamDataReady);
        adapter.takeLines(line + '\n');
        QCOMPARE(records.size(), 1);
        const HylDeviceId got = recordAt(records, 0).devId;
        QCOMPARE(payloads.at(0).at(1).value<HylDeviceId>(), got);
        if (ours) {
            QCOMPARE(got, adapterId());
            QCOMPARE(got.alias(), adapterId().alias());
        } else {
            QCOMPARE(int(got.serialNo()), 99);
            QVERIFY(got != adapterId());
        }
    }

    // The beep is for a "Started" line with the alarm set, nothing else.
    void beep_data()
    {
        QTest::addColumn<bool>("alarm");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("beeps");
        QTest::newRow("started, alarm") << true << kStarted << 1;
        QTest::newRow("ended, alarm") << true << kEnded << 0;
        QTest::newRow("started, no alarm") << false << kStarted << 0;
    }
    void beep()
    {
        QFETCH(bool, alarm);
        QFETCH(QByteArray, line);
        QFETCH(int, beeps);
        BeepCounter counter;
        HylEpochStreamAdapter adapter(HylStreamEpoch, 51680, adapterId(), 1000, false);
        adapter.setTrigAlarm(alarm);
        adapter.takeLines(line + '\n');
        QCOMPARE(counter.count.load(), beeps);
    }

    // Without a QApplication the beep does nothing (and does not crash).
    void beepWithoutGuiIsSilent() { kvlBeep(); }

    // Stop and start again leaves one readyRead connection: a second stop ends reading for good, and a
    // line then stays unread in the socket.
    void stopStartReadsOnce()
    {
        SimStreamConfig cfg;
        cfg.kind = SimStreamKind::Epoch;
        SimStreamPeer peer(QHostAddress(kHost), cfg);
        Probe adapter(HylStreamEpoch, simStreamPort(SimStreamKind::Epoch), kHost, adapterId(), 1000, true);
        QSignalSpy records(&adapter, &HylEpochStreamAdapter::signalTrigActive);
        adapter.startStream();
        QTRY_COMPARE(adapter.socket()->state(), QAbstractSocket::ConnectedState);
        QTRY_VERIFY(peer.hasClient()); // the peer has taken the connection: what it sends reaches us
        adapter.stopStream();
        adapter.startStream();
        adapter.startStream();
        peer.sendEpochLine(kStarted);
        QTRY_COMPARE(records.size(), 1);

        adapter.stopStream();
        QVERIFY(!adapter.isReading());
        peer.sendEpochLine(kEnded);
        QTRY_VERIFY(adapter.socket()->bytesAvailable() > 0);
        QCOMPARE(records.size(), 1);
        // The socket stays connected and no stop message went out.
        QCOMPARE(adapter.socket()->state(), QAbstractSocket::ConnectedState);
        QVERIFY(peer.controlMessages().isEmpty());
    }

    // Starts for another device, and without a socket, do nothing.
    void startIgnored()
    {
        SimStreamConfig cfg;
        cfg.kind = SimStreamKind::Epoch;
        SimStreamPeer peer(QHostAddress(kHost), cfg);
        Probe other(HylStreamEpoch, simStreamPort(SimStreamKind::Epoch), kHost, adapterId(), 1000, true);
        other.startStreamDevId(HylDeviceId(HylDeviceType(5), 77), 0);
        QVERIFY(!other.isReading());
        QCOMPARE(other.socket()->state(), QAbstractSocket::UnconnectedState);
        HylEpochStreamAdapter bare(HylStreamEpoch, 51680, adapterId(), 1000, false);
        bare.startStreamDevId(adapterId(), 0);
        bare.startStream();
        bare.readStream();
        QVERIFY(!bare.isReading());
    }
};

QTEST_GUILESS_MAIN(TestEpochStreamAdapter)
#include "tst_epochstreamadapter.moc"
