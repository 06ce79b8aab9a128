/*
 * Exercises the base of the replay players, KvlDataFile, without a recording: the timer period,
 * the channel list, the epoch log and its buffer, the signals it relays, and the control and end
 * of its reader thread. Each test builds its own TestPlayer, sets protected state through it,
 * calls the player's handlers directly and compares the resulting state or signals. The last two
 * tests start a reader thread. Its effects are awaited with QTRY macros, because they happen
 * outside the test's thread.
 */
#include <QtTest>

#include <QTimer>

#include "qtcommon/logging/KvlDataFile.h"

namespace {

// A player whose pace inputs the test sets, as a derived player sets them from its file header.
class TestPlayer : public KvlDataFile
{
public:
    using KvlDataFile::KvlDataFile;
    void setBase(qint64 base, uint8_t divider)
    {
        m_baseTime = base;
        m_blockDivider = divider;
    }
    // The order counts: devId() looks devices up by their position in this list.
    void setChannels(const QList<HylDeviceId> &ids) { m_channelDevices = ids; }
    KvlEpochLog &log() { return m_epochLog; }
    KvlEpochLog &buffer() { return m_epochBuff; }
    // Starts a reader that only runs its event loop, as a derived player would.
    KvlDataThread *startIdleReader()
    {
        // The object is read back through reader(), so a test works on the very reader the player
        // holds and will stop.
        startReader(new KvlDataThread(QStringLiteral("none")));
        return reader();
    }
};

// The two ids differ in their serial number alone, so a lookup that ignored it would mix them up.
const HylDeviceId devA(HYL_DEV_WAV_BIN_FILE, 11);
const HylDeviceId devB(HYL_DEV_WAV_BIN_FILE, 12);

} // namespace

class TestReplayBase : public QObject
{
    Q_OBJECT
private slots:
    void timerPeriod_data()
    {
        QTest::addColumn<int>("velocity");
        QTest::addColumn<int>("divider");
        QTest::addColumn<int>("channels");
        QTest::addColumn<qint64>("base");
        QTest::addColumn<int>("fftMode");
        QTest::addColumn<int>("wavMode");
        QTest::addColumn<bool>("adjacent");
        QTest::addColumn<qint64>("period");
        // At velocity 0 the period is base × channels / divider: 333 × 3 / 1 = 999.
        QTest::newRow("3 channels x 333") << 0 << 1 << 3 << qint64(333) << 0 << 0 << false << qint64(999);
        // 1000 × 1 / 4 = 250, and a quarter of that is 62.5, which loses its fraction.
        QTest::newRow("divider 4, x4 truncates")
            << 2 << 4 << 1 << qint64(1000) << 0 << 0 << false << qint64(62);
        QTest::newRow("divider 2, x2") << 1 << 2 << 2 << qint64(500) << 0 << 0 << false << qint64(250);
        // A divider of 0 must not be divided by: the base alone is taken, so 1000 / 2 = 500 in
        // spite of 8 channels.
        QTest::newRow("divider 0 ignores channels")
            << 1 << 0 << 8 << qint64(1000) << 0 << 0 << false << qint64(500);
        // At velocity 3 the period no longer follows the base. FFT mode 3 gives 50 although
        // adjacent is set, which by itself would give 20.
        QTest::newRow("MAX, FFT mode 3") << 3 << 1 << 1 << qint64(1000) << 3 << 0 << true << qint64(50);
        QTest::newRow("MAX, WAV mode 1") << 3 << 1 << 1 << qint64(1000) << 0 << 1 << false << qint64(50);
        QTest::newRow("MAX adjacent") << 3 << 1 << 1 << qint64(1000) << 0 << 0 << true << qint64(20);
        QTest::newRow("MAX not adjacent") << 3 << 1 << 1 << qint64(1000) << 0 << 0 << false << qint64(5);
    }
    void timerPeriod()
    {
        QFETCH(int, velocity);
        QFETCH(int, divider);
        QFETCH(int, channels);
        QFETCH(qint64, base);
        QFETCH(int, fftMode);
        QFETCH(int, wavMode);
        QFETCH(bool, adjacent);
        QFETCH(qint64, period);
        TestPlayer player;
        player.setBase(base, uint8_t(divider));
        player.setRegFFTMode(FFTMode(fftMode));
        player.setRegWAVEMode(WAVEMode(wavMode));
        player.setAdjacent(adjacent, channels);
        // Called after the other inputs are set, so the period it leads to reflects them all.
        player.setReplayVel(ReplayFILEVelocity(velocity), channels);
        QCOMPARE(player.timerTime(), period);
    }

    void unknownVelocityKeepsPeriod()
    {
        TestPlayer player;
        player.setBase(400, 1);
        player.setReplayVel(ReplayDouble, 1);
        QCOMPARE(player.timerTime(), qint64(200));
        // No velocity has the value 4, so the period stays at 400 / 2 = 200. The 3 channels would
        // show up in a period worked out anew.
        player.setReplayVel(ReplayFILEVelocity(4), 3);
        QCOMPARE(player.timerTime(), qint64(200));
    }

    void devIdOutsideList()
    {
        TestPlayer player;
        player.setChannels({devA, devB});
        QCOMPARE(player.devId(1), devB);
        // One past the end and one before the start: both give an id of type 0 and serial 0
        // instead of reading outside the list.
        for (int index : {2, -1}) {
            const HylDeviceId id = player.devId(index);
            QCOMPARE(int(id.devType()), 0);
            QCOMPARE(id.serialNo(), uint16_t(0));
        }
        QVERIFY(player.containsDevId(devA));
        // The serial equals that of devA, but the type differs, so both parts must match.
        QVERIFY(!player.containsDevId(HylDeviceId(HYL_DEV_HYDREL_HF, 11)));
    }

    void epochLogEntries()
    {
        TestPlayer player;
        player.setChannels({devA, devB});
        player.handleTrigActiveStr("dropped", devA); // no entry yet
        // The index operator creates an empty entry, and from then on lines for devA are kept.
        // devB is a channel too but has no entry, so its line below is dropped.
        player.log()[devA];
        player.handleTrigActiveStr("one", devA);
        player.addEpochMessg(devA, {"two", "three"});
        player.addEpochMessg(devB, {"dropped"});
        const KvlEpochLog lists = player.epochLogLists();
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.value(devA), QList<QString>({"one", "two", "three"}));

        player.clearEpochLog();
        // Clearing removes the entries themselves, not just their lines, so this line finds
        // nowhere to go.
        player.handleTrigActiveStr("after clear", devA);
        QVERIFY(player.epochLogLists().isEmpty());
    }

    void adjacentFileContinuesBufferedLines()
    {
        TestPlayer player;
        player.setChannels({devA, devB});
        player.log()[devA] = {"now"};
        player.buffer()[devA] = {"before 1", "before 2"};
        // The buffered lines are appended behind those already logged, and the buffer is emptied
        // so that they cannot be added twice.
        player.setAdjacent(true, 2);
        QCOMPARE(player.log().value(devA), QList<QString>({"now", "before 1", "before 2"}));
        QVERIFY(player.buffer().value(devA).isEmpty());
        QVERIFY(!player.log().contains(devB)); // nothing buffered for it

        // A shared source list is copied, and the copy that shares it keeps its lines.
        player.buffer()[devB] = {"shared"};
        const KvlEpochLog copy = player.buffer();
        player.setAdjacent(true, 2);
        QCOMPARE(player.log().value(devB), QList<QString>({"shared"}));
        QCOMPARE(copy.value(devB), QList<QString>({"shared"}));
    }

    void separateFileDropsBufferedLines()
    {
        TestPlayer player;
        player.setChannels({devA, devB});
        player.log()[devA] = {};
        player.log()[devB] = {};
        player.buffer()[devA] = {"old"};
        player.buffer()[devB] = {"old"};
        player.setAdjacent(false, 2);
        // Both devices have a log entry, so their buffer entries stay as keys with empty lists.
        QCOMPARE(player.buffer().size(), 2);
        QVERIFY(player.buffer().value(devA).isEmpty());
        QVERIFY(player.log().value(devA).isEmpty());

        // A device without a log entry empties the whole buffer.
        player.log().remove(devB);
        player.buffer()[devA] = {"old"};
        player.setAdjacent(false, 2);
        QVERIFY(player.buffer().isEmpty());
    }

    void relayKeepsOrderAndTime()
    {
        TestPlayer player;
        QStringList order;
        // Sender and receiver live in the same thread, so the slots run inside the handler calls
        // and the order is known without an event loop.
        connect(&player, &KvlDataFile::streamHeaderReady, this, [&] { order << "header"; });
        connect(&player, &KvlDataFile::streamDataReady, this, [&] { order << "data"; });
        connect(&player, &KvlDataFile::signalTotalPower, this, [&] { order << "power"; });
        auto *key = new stKEY_CHUNK_V1;
        key->timeStamp = 1741953600;
        auto header = std::make_shared<HylStreamEventHeaderPayload>(
            std::make_shared<HylEventKeyChunkV1>(key), HylStreamEventHeaderPayload::DeviceInfoList{},
            HylStreamEventHeaderPayload::StreamStatusList{}, HylStreamSetupContainer{},
            HylStreamEventHeaderPayload::AmplScalingList{}, uint8_t(1), nullptr);
        player.handleHdrReady(header, devA, nullptr);
        QCOMPARE(player.curTime(), qint64(1741953600));
        player.handleTotalPower(devA, 3.0);
        player.handleDataReady(std::make_shared<HylStreamDataPayload>(nullptr, nullptr), devA);
        QCOMPARE(player.curTime(), qint64(0)); // a payload without a key
        QCOMPARE(order, QStringList({"header", "power", "data"}));
    }

    void readerControlAndEnd()
    {
        TestPlayer player;
        // Without a reader every control does nothing.
        player.processPause();
        player.processResume();
        player.processStop();

        player.setBase(300, 1);
        // Sets the period to 300 × 1 / 1 before the reader starts, so the reader begins with it.
        player.calcTimerTime(1);
        QSignalSpy finished(&player, &KvlDataFile::streamFileFinished);
        QSignalSpy threadEnd(&player, &KvlDataFile::threadFinished);
        KvlDataThread *reader = player.startIdleReader();
        QCOMPARE(reader->timerTime(), qint64(300));
        emit reader->startMTimer(); // as run() of a real reader does
        // The controls take effect in the reader's thread.
        QTRY_VERIFY(reader->timer()->isActive());
        QCOMPARE(reader->timer()->interval(), 300);
        player.processPause();
        QTRY_VERIFY(!reader->timer()->isActive());
        player.processResume();
        QTRY_VERIFY(reader->timer()->isActive());
        player.setReplayVel(ReplayQuadruple, 1);
        // The reader's stored period changes at once, 300 / 4 = 75, while its running timer
        // follows later in its own thread.
        QCOMPARE(reader->timerTime(), qint64(75));
        QTRY_COMPARE(reader->timer()->interval(), 75);

        // A QPointer becomes null when its object is deleted, so the deletion can be seen without
        // touching a dangling pointer.
        QPointer<KvlDataThread> watch(reader);
        player.processStop();
        QTRY_COMPARE(threadEnd.size(), 1);
        // Needs no wait of its own: the file's end is reported before the thread's end.
        QCOMPARE(finished.size(), 1);
        QVERIFY(player.reader() == nullptr);
        QTRY_VERIFY(watch.isNull()); // deleted later
    }

    void destroyingPlayerWaitsForReader()
    {
        auto *player = new TestPlayer;
        KvlDataThread *reader = player->startIdleReader();
        // The thread must be running first, or the delete would not meet a live reader.
        QTRY_VERIFY(reader->isRunning());
        delete player; // must end and join the reader thread rather than abort
    }
};

QTEST_GUILESS_MAIN(TestReplayBase)
#include "tst_replaybase.moc"
