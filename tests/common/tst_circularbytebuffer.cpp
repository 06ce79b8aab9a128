#include <QtTest>

#include <numeric>
#include <sstream>
#include <vector>

#include "common/CircularByteBuffer.h"
#include "common/Crc16.h"
#include "support/LogCapture.h"

namespace {

std::vector<uint8_t> seq(uint8_t first, size_t count)
{
    std::vector<uint8_t> v(count);
    std::iota(v.begin(), v.end(), first);
    return v;
}

std::vector<uint8_t> drain(CircularByteBuffer &b)
{
    std::vector<uint8_t> out(b.size());
    const uint64_t n = b.read(out.data(), out.size());
    out.resize(n);
    return out;
}

// Leaves an 8-byte buffer holding 6..11 with start index 6 and end index 4 (wrapped).
void makeWrapped(CircularByteBuffer &b)
{
    const auto first = seq(0, 6);
    b.write(first.data(), first.size());
    std::vector<uint8_t> sink(6);
    b.read(sink.data(), 6);
    const auto second = seq(6, 6);
    b.write(second.data(), second.size());
}

} // namespace

class TestCircularByteBuffer : public QObject
{
    Q_OBJECT
private slots:
    void writesStoreOnlyTheFreeSpaceAndNeverOverwrite()
    {
        CircularByteBuffer b(8);
        const auto bytes = seq(1, 12);
        QCOMPARE(b.write(bytes.data(), 0), 0u);
        QCOMPARE(b.write(bytes.data(), 5), 5u);
        QCOMPARE(b.write(bytes.data() + 5, 7), 3u); // only the free space is taken
        QCOMPARE(b.size(), 8u);
        QCOMPARE(b.endIndex(), 0u);             // the write ended at the last array position
        QCOMPARE(b.write(bytes.data(), 4), 0u); // full: nothing stored
        QCOMPARE(drain(b), seq(1, 8));          // held bytes untouched by the refused writes
        QCOMPARE(b.startIndex(), 0u);           // the read ended at the last array position
    }

    void wrappedWriteAndReadKeepOrder()
    {
        CircularByteBuffer b(8);
        makeWrapped(b);
        QCOMPARE(b.startIndex(), 6u);
        QCOMPARE(b.endIndex(), 4u);
        QCOMPARE(b.size(), 6u);
        std::vector<uint8_t> out(20, 0xEE);
        QCOMPARE(b.read(out.data(), 20), 6u); // more than held: the held count
        out.resize(6);
        QCOMPARE(out, seq(6, 6));
        QCOMPARE(b.size(), 0u);
        QCOMPARE(b.startIndex(), 4u);
        QCOMPARE(b.read(out.data(), 3), 0u);
    }

    void heldRunOnlyWhereTheBytesDoNotWrap_data()
    {
        QTest::addColumn<bool>("wrapped");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("firstByte"); // -1: no run
        QTest::newRow("whole unwrapped content") << false << 6 << 0;
        QTest::newRow("part of it") << false << 2 << 0;
        QTest::newRow("more than held") << false << 7 << -1;
        QTest::newRow("nothing asked") << false << 0 << -1;
        QTest::newRow("wrapped: up to the array's end") << true << 2 << 6;
        QTest::newRow("wrapped: across the array's end") << true << 3 << -1;
    }

    void heldRunOnlyWhereTheBytesDoNotWrap()
    {
        QFETCH(bool, wrapped);
        QFETCH(int, length);
        QFETCH(int, firstByte);
        CircularByteBuffer b(8);
        if (wrapped) {
            makeWrapped(b);
        } else {
            const auto bytes = seq(0, 6);
            b.write(bytes.data(), bytes.size());
        }
        const uint64_t held = b.size();
        const uint8_t *run = b.heldRun(uint64_t(length));
        QCOMPARE(run == nullptr, firstByte < 0);
        if (run)
            QCOMPARE(std::vector<uint8_t>(run, run + length), seq(uint8_t(firstByte), std::size_t(length)));
        QCOMPARE(b.size(), held); // only looked at
    }

    // A reader that fills the free space in place: the run ends at the array's end or at the held bytes,
    // and bytes committed in two runs read back as one write of them would.
    void freeRunIsWhereTheNextWriteGoes_data()
    {
        // 0 empty, 1 holding 0..5 from index 0, 2 wrapped, 3 full, 4 holding 4..5 (free space on both sides)
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("runStart");
        QTest::addColumn<int>("runLength");
        QTest::newRow("empty") << 0 << 0 << 8;
        QTest::newRow("up to the array's end") << 1 << 6 << 2;
        QTest::newRow("wrapped: up to the held bytes") << 2 << 4 << 2;
        QTest::newRow("full") << 3 << 0 << 0;
        QTest::newRow("then from the array's start") << 4 << 6 << 2;
    }

    void freeRunIsWhereTheNextWriteGoes()
    {
        QFETCH(int, layout);
        QFETCH(int, runStart);
        QFETCH(int, runLength);
        CircularByteBuffer b(8);
        if (layout == 2) {
            makeWrapped(b);
        } else if (layout != 0) {
            const auto bytes = seq(0, layout == 3 ? 8 : 6);
            b.write(bytes.data(), bytes.size());
            if (layout == 4) {
                std::vector<uint8_t> sink(4);
                b.read(sink.data(), sink.size());
            }
        }
        const std::vector<uint8_t> held = [&b] {
            std::vector<uint8_t> v(b.size());
            b.copy(0, v.data(), v.size());
            return v;
        }();
        uint64_t length = 99;
        uint8_t *run = b.freeRun(length);
        QCOMPARE(length, uint64_t(runLength));
        QCOMPARE(b.endIndex(), uint64_t(runStart));
        if (length == 0)
            return;
        std::fill(run, run + length, uint8_t(0xA0));
        b.commit(length);
        QCOMPARE(b.size(), held.size() + length);
        uint64_t rest = 0;
        run = b.freeRun(rest);
        QCOMPARE(rest, b.freeSpace()); // what is left lies in one run now
        std::fill(run, run + rest, uint8_t(0xB0));
        b.commit(rest);
        std::vector<uint8_t> expected = held;
        expected.insert(expected.end(), length, uint8_t(0xA0));
        expected.insert(expected.end(), rest, uint8_t(0xB0));
        QCOMPARE(drain(b), expected);
    }

    void writeFromAnotherBufferCopiesTailThenFrontAndLeavesItAlone()
    {
        CircularByteBuffer other(8);
        makeWrapped(other);
        CircularByteBuffer b(16);
        const uint8_t lead = 99;
        b.write(&lead, 1);
        QCOMPARE(b.write(&other), 6u);
        std::vector<uint8_t> expected{99};
        const auto tail = seq(6, 6);
        expected.insert(expected.end(), tail.begin(), tail.end());
        QCOMPARE(drain(b), expected);
        QCOMPARE(other.size(), 6u);
        QCOMPARE(other.startIndex(), 6u);
        QCOMPARE(drain(other), seq(6, 6));

        CircularByteBuffer small(4);
        CircularByteBuffer again(8);
        makeWrapped(again);
        QCOMPARE(small.write(&again), 4u); // limited by the free space like a plain write
        QCOMPARE(drain(small), seq(6, 4));
    }

    // Equal indices are ambiguous; a full ring must not be recounted as empty, or a whole
    // buffer of received bytes would vanish.
    void fullBufferStaysFullWhenRecounted()
    {
        CircularByteBuffer b(8);
        makeWrapped(b);
        const auto more = seq(12, 2);
        QCOMPARE(b.write(more.data(), 2), 2u);
        QCOMPARE(b.startIndex(), b.endIndex());
        QCOMPARE(b.size(), 8u);
        QCOMPARE(b.recalcSize(), 8u);
        b.setStartIndex(b.startIndex());
        QCOMPARE(b.size(), 8u);
        b.moveStartIndex(0);
        QCOMPARE(b.size(), 8u);
        QCOMPARE(drain(b), seq(6, 8));
        QCOMPARE(b.recalcSize(), 0u); // the same indices after a read mean empty
    }

    void moveStartIndex_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<quint64>("size");
        // From the wrapped state: start 6, end 4, six bytes held, two free.
        QTest::newRow("skip some") << 2 << quint64(0) << quint64(4);
        QTest::newRow("skip all held") << 6 << quint64(4) << quint64(0);
        QTest::newRow("skip more than held") << 9 << quint64(4) << quint64(0);
        QTest::newRow("un-read one") << -1 << quint64(5) << quint64(7);
        QTest::newRow("un-read exactly the free space") << -2 << quint64(4) << quint64(8);
        QTest::newRow("un-read more than the free space") << -3 << quint64(4) << quint64(0);
        QTest::newRow("no move") << 0 << quint64(6) << quint64(6);
    }
    void moveStartIndex()
    {
        QFETCH(int, delta);
        QFETCH(quint64, start);
        QFETCH(quint64, size);
        CircularByteBuffer b(8);
        makeWrapped(b);
        b.moveStartIndex(delta);
        QCOMPARE(b.startIndex(), start);
        QCOMPARE(b.size(), size);
    }

    // A reader that keeps up: bytes come in writes of 5 and are read in 3s, the ring moving what is held
    // to its front once the read position passes 16. Every byte comes out in order, and no write goes
    // beyond 16 + what a write and the bytes held add, in a ring of 64 cycled many times over.
    void keptAtTheFrontWhileTheReaderKeepsUp()
    {
        CircularByteBuffer b(64);
        uint8_t next = 0, expected = 0;
        uint64_t reach = 0;
        int moves = 0;
        for (int round = 0; round < 400; ++round) {
            const auto bytes = seq(next, 5);
            QCOMPARE(b.write(bytes.data(), 5), 5u);
            next = uint8_t(next + 5);
            reach = std::max(reach, b.endIndex());
            std::vector<uint8_t> out(3);
            const uint64_t n = b.read(out.data(), 3);
            for (uint64_t i = 0; i < n; ++i)
                QCOMPARE(out[i], expected++);
            if (b.size() > 12)
                for (const uint8_t byte : drain(b))
                    QCOMPARE(byte, expected++);
            moves += b.moveToFront(16, 4) ? 1 : 0;
        }
        QVERIFY(moves > 50);
        QVERIFY2(reach <= 16 + 5 + 12, QByteArray::number(quint64(reach)).constData());
        // The bytes read just before the held ones are there to re-expose.
        const uint8_t held = b.size() > 0 ? b.peek(0) : expected;
        b.moveStartIndex(-4);
        QCOMPARE(b.peek(0), uint8_t(held - 4));
    }

    void moveToFrontOnlyWhereItIsCheapAndSafe_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<quint64>("from");
        QTest::addColumn<quint64>("behind");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<quint64>("start");
        // Layout 0: a 16-byte ring holding 10..13 at positions 10..13; 1: the wrapped 8-byte ring.
        QTest::newRow("read position past from") << 0 << quint64(8) << quint64(2) << true << quint64(2);
        QTest::newRow("read position before from") << 0 << quint64(11) << quint64(0) << false << quint64(10);
        QTest::newRow("more to move than from") << 0 << quint64(8) << quint64(6) << false << quint64(10);
        QTest::newRow("held bytes wrap") << 1 << quint64(2) << quint64(0) << false << quint64(6);
    }
    void moveToFrontOnlyWhereItIsCheapAndSafe()
    {
        QFETCH(int, layout);
        QFETCH(quint64, from);
        QFETCH(quint64, behind);
        QFETCH(bool, moved);
        QFETCH(quint64, start);
        CircularByteBuffer b(layout == 0 ? 16 : 8);
        if (layout == 0) {
            const auto bytes = seq(0, 14);
            b.write(bytes.data(), 14);
            std::vector<uint8_t> sink(10);
            b.read(sink.data(), 10);
        } else {
            makeWrapped(b);
        }
        std::vector<uint8_t> before(b.size());
        b.copy(0, before.data(), before.size());
        QCOMPARE(b.moveToFront(from, behind), moved);
        QCOMPARE(b.startIndex(), start);
        QCOMPARE(drain(b), before);
        if (moved) {
            QCOMPARE(b.endIndex(), start + before.size());
            QCOMPARE(b.at(0), uint8_t(10 - behind)); // the bytes kept behind came along
        }
    }

    void unReadWrapsOverTheFront()
    {
        CircularByteBuffer b(8);
        const auto bytes = seq(1, 8);
        b.write(bytes.data(), 8);
        std::vector<uint8_t> out(8);
        b.read(out.data(), 8); // start and end back at 0
        b.write(bytes.data(), 2);
        b.read(out.data(), 2); // start 2, end 2, empty
        b.moveStartIndex(-4);  // back over position 0
        QCOMPARE(b.startIndex(), 6u);
        QCOMPARE(b.size(), 4u);
        QCOMPARE(drain(b), (std::vector<uint8_t>{7, 8, 1, 2}));
    }

    // Un-reading past what was ever written exposes bytes no write stored: they read as zeros, in a
    // small ring as in one of megabytes (an allocation the allocator maps afresh).
    void neverWrittenBytesReadAsZero_data()
    {
        QTest::addColumn<quint64>("capacity");
        QTest::newRow("8 bytes") << quint64(8);
        QTest::newRow("4 MB") << quint64(4u << 20);
    }
    void neverWrittenBytesReadAsZero()
    {
        QFETCH(quint64, capacity);
        CircularByteBuffer b(capacity);
        const uint8_t bytes[] = {5, 6};
        b.write(bytes, 2);
        b.moveStartIndex(-3); // the last array position, then the two written bytes
        QCOMPARE(b.startIndex(), capacity - 3);
        QCOMPARE(drain(b), (std::vector<uint8_t>{0, 0, 0, 5, 6}));
        QCOMPARE(b.at(capacity / 2), uint8_t(0));
    }

    void positionsOutsideTheArrayGiveNothing()
    {
        CircularByteBuffer b(4);
        const uint8_t bytes[] = {5, 6};
        b.write(bytes, 2);
        QCOMPARE(b.at(1), uint8_t(6));
        QCOMPARE(*b.atp(0), uint8_t(5));
        QCOMPARE(b.at(4), uint8_t(0));
        QVERIFY(b.atp(4) == nullptr);
        b.clear();
        QCOMPARE(b.size(), 0u);
        QCOMPARE(b.at(0), uint8_t(5)); // clear keeps the array's bytes
    }

    void dumpListsHeldBytesInOrder_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QByteArray>("dump");
        QTest::newRow("wrapped") << 0 << QByteArray("\n6,7,8,9,10,11,\n");
        QTest::newRow("emptied: no stale bytes") << 1 << QByteArray("\n\n");
        QTest::newRow("full at equal indices") << 2 << QByteArray("\n6,7,8,9,10,11,12,13,\n");
    }
    void dumpListsHeldBytesInOrder()
    {
        QFETCH(int, state);
        QFETCH(QByteArray, dump);
        CircularByteBuffer b(8);
        makeWrapped(b);
        if (state == 1) {
            drain(b);
        } else if (state == 2) {
            const uint8_t more[] = {12, 13};
            b.write(more, 2);
        }
        std::ostringstream os;
        os << b;
        QCOMPARE(QByteArray::fromStdString(os.str()), dump);
    }

    // What a caller can get wrong is logged with its place and leaves the buffer usable.
    void brokenContractsTakeTheSafePath()
    {
        LogCapture log;
        CircularByteBuffer b(8);
        makeWrapped(b);
        b.setStartIndex(8);
        b.setStartIndex(1000);
        QCOMPARE(b.startIndex(), 6u);
        QCOMPARE(b.size(), 6u);
        QCOMPARE(b.peek(0), uint8_t(6));
        QCOMPARE(b.peek(5), uint8_t(11));
        QCOMPARE(b.peek(6), uint8_t(0));
        CircularByteBuffer none(0);
        QCOMPARE(none.peek(0), uint8_t(0));
        const auto lines = log.lines();
        QCOMPARE(lines.size(), size_t(4));
        for (const auto &line : lines) {
            QCOMPARE(line.area, std::string("contract"));
            QVERIFY2(line.text.find("CircularByteBuffer.cpp:") != std::string::npos, line.text.c_str());
        }
        QCOMPARE(drain(b), seq(6, 6));
    }

    void crc16Arc()
    {
        const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
        QCOMPARE(calculateCrc(digits, sizeof digits), uint16_t(0xBB3D));
        QCOMPARE(calculateCrc(digits, 0), uint16_t(0));
        uint16_t running = 0;
        for (uint8_t d : digits)
            running = crcUpdate(d, running);
        QCOMPARE(running, uint16_t(0xBB3D));
    }
};

QTEST_GUILESS_MAIN(TestCircularByteBuffer)
#include "tst_circularbytebuffer.moc"
