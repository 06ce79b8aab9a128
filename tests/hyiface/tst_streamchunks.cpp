/*
 * Checks how binary stream chunks decode into typed objects. The tests build wire bytes, either
 * with the StreamEncoder helpers or by hand, pass them through make() to the chunk class's
 * create(), and compare the getters with the values that went in. Besides whole chunks, they pin
 * down what survives when a buffer is cut short or declares more than the chunk can hold. The
 * tests share no state, so their order does not matter.
 */
#include <QtTest>

#include <memory>

#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "support/StreamEncoder.h"

using namespace StreamEncoder;

// Callers often pass a temporary buffer that is destroyed at the end of the statement, before the
// getters are read. A chunk type used here therefore has to copy what it needs in create() and
// must not keep pointers into b.
template<class T>
static std::unique_ptr<T> make(const Bytes &b)
{
    return std::unique_ptr<T>(T::create(b.data(), b.size()));
}

// Qt Test finds the tests by running the private slots. A slot whose name ends in _data is not a
// test itself but fills the table for the slot named without that suffix.
class TestStreamChunks : public QObject
{
    Q_OBJECT
private slots:
    void peekChunkLeavesThePosition()
    {
        const Bytes b{'A', 0x01, 0, 16, 9};
        ByteStream s(b.data(), b.size());
        uint8_t type = 0, version = 0;
        // The version pointer comes before the type pointer, although the type is the first byte
        // on the wire.
        peekChunk(&s, &version, &type);
        QCOMPARE(type, uint8_t('A'));
        QCOMPARE(version, uint8_t(1));
        QCOMPARE(s.bytesAvailable(), 5u);
    }

    void eventKeys()
    {
        auto v0
            = make<HylEventKeyChunkV0>(Bytes{'A', 0, 0, 12, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 1, 0, 0, 0, 2});
        // Big-endian over two words: 1 * 4294967296 + 2.
        QCOMPARE(v0->seqNum(), 4294967298ull);
        QCOMPARE(v0->timeStamp(), int64_t(-2)); // signed 32-bit widened
        QCOMPARE(v0->channel(), uint8_t(1));
        QVERIFY(v0->reserved() == nullptr);
        QCOMPARE(v0->typecode(), uint8_t('A'));

        // All eight bytes of the sequence number differ, so a swapped or dropped byte changes the
        // result.
        Bytes w1 = eventKey(1, 1700000000, 0x0102030405060708ull, 7);
        w1[17] = 0xAA; // reserved bytes are not kept
        auto v1 = make<HylEventKeyChunkV1>(w1);
        QCOMPARE(v1->version(), uint8_t(1));
        QCOMPARE(v1->timeStamp(), int64_t(1700000000));
        QCOMPARE(v1->seqNum(), 0x0102030405060708ull);
        QCOMPARE(v1->channel(), uint8_t(7));
        QCOMPARE(v1->reserved()[0], uint8_t(0));
        QVERIFY(!v1->isLastEvent());
        QCOMPARE(v1->timeGap(), 0);
    }

    void dataChunkShapes_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("samples");
        // Expected payload size, which is the per-instant size times the samples: 4 channels x 4
        // bytes x 3 samples = 48. In the wrapping row the wrapped size counts, so 2 x 2 = 4 and
        // not 516. In the format byte, the low digit gives the bytes per sample and the high bit
        // marks little-endian.
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("bitDepth");
        QTest::addColumn<bool>("bigEndian");
        QTest::newRow("1ch 24-bit LE") << 1 << 0x83 << 4 << 12 << 24 << false;
        QTest::newRow("1ch 16-bit BE") << 1 << 0x02 << 5 << 10 << 16 << true;
        QTest::newRow("4ch 32-bit LE") << 4 << 0x84 << 3 << 48 << 32 << false;
        // One byte holds the per-instant size on the wire: 86 x 3 = 258 wraps to 2.
        QTest::newRow("per-instant size wraps") << 86 << 0x83 << 2 << 4 << 24 << false;
        QTest::newRow("no samples") << 2 << 0x83 << 0 << 0 << 24 << false;
    }

    void dataChunkShapes()
    {
        QFETCH(int, channels);
        QFETCH(int, format);
        QFETCH(int, samples);
        QFETCH(int, bytes);
        QFETCH(int, bitDepth);
        QFETCH(bool, bigEndian);
        // Stepping by 7 modulo 256 gives a different value at each position for these sizes, so
        // reordered bytes cannot go unnoticed.
        Bytes s(bytes);
        for (int i = 0; i < bytes; ++i)
            s[i] = uint8_t(i * 7 + 1);
        auto c = make<HylStreamDataChunkV0>(
            dataChunk(0x01020304, uint8_t(channels), uint8_t(format), uint16_t(samples), s));
        QCOMPARE(c->sampleNum(), 0x01020304u);
        QCOMPARE(c->numChannels(), uint8_t(channels));
        QCOMPARE(c->numSamples(), uint16_t(samples));
        QCOMPARE(int(c->bitDepth()), bitDepth);
        QCOMPARE(c->isBigEndian(), bigEndian);
        QCOMPARE(c->numDSamps(), uint32_t(bytes));
        QVERIFY(!c->isCorrupted());
        QVERIFY(!c->isNoiseFiltered());
        // Decoding fills only the raw byte buffer; the double buffer stays null until ResetD().
        QVERIFY(!c->dData());
        QVERIFY(std::equal(s.begin(), s.end(), c->data().get())); // samples stay in wire order
    }

    // A payload that ends inside the samples must not hand unwritten memory on as data.
    void shortDataChunkIsZeroFilledAndMarked()
    {
        Bytes w = dataChunk(9, 1, 0x83, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        // Leaves 7 of the 12 sample bytes, ending one byte into the third 24-bit sample. The
        // declared count of 4 is kept and the missing 5 bytes read as zero.
        w.resize(w.size() - 5);
        auto c = make<HylStreamDataChunkV0>(w);
        QCOMPARE(c->numSamples(), uint16_t(4));
        QVERIFY(c->isCorrupted());
        const uint8_t expect[12] = {1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0};
        QVERIFY(std::equal(expect, expect + 12, c->data().get()));

        // Cut inside the chunk's own header: no samples at all.
        auto h = make<HylStreamDataChunkV0>(Bytes{'B', 0, 0, 8, 0, 0, 0, 1, 1, 0x83, 0xFF});
        // Only 7 of the 8 declared payload bytes arrived, so the trailing 0xFF must not surface as
        // part of a sample count.
        QCOMPARE(h->numSamples(), uint16_t(0));
        QVERIFY(h->isCorrupted());
    }

    void dataChunkResets()
    {
        HylStreamDataChunkV0 c(1, 1, 0x82, 3, uint32_t(6), false);
        // numDSamps() follows the latest reset: it counts bytes after decoding, but doubles here.
        c.ResetD(3);
        QCOMPARE(c.numDSamps(), 3u);
        QVERIFY(c.dData());
        auto shared = std::make_shared<double[]>(5);
        // This overload shares the caller's array instead of copying it, hence the pointer
        // comparison.
        c.ResetD(shared, 5);
        QCOMPARE(c.dData().get(), shared.get());
        QCOMPARE(c.numDSamps(), 5u);
        c.ResetI8(8);
        QCOMPARE(c.numDSamps(), 8u);
        c.setNumDSamps(2);
        QCOMPARE(c.numDSamps(), 2u);
    }

    void statusDeviceAndSetupChunks()
    {
        auto st = make<HylStreamStatusChunkV0>(streamStatus(-25, 600, 80, 2, 7, 0));
        QCOMPARE(st->temperature(), int16_t(-25));
        QCOMPARE(st->humidity(), uint16_t(600));
        QCOMPARE(st->batteryPercent(), uint8_t(80));
        QCOMPARE(st->batteryStat(), HylBattStatus(2));
        QCOMPARE(st->dataEpoch(), uint8_t(7));
        QCOMPARE(st->channel(), uint8_t(1)); // 0 on the wire means channel 1

        auto d0 = make<HylDeviceInfoChunkV0>(deviceInfo(0, 5, {2, 1, 13}, 1001, -1705, 9));
        QCOMPARE(d0->model(), HYL_DEV_HYDREL_HF);
        QCOMPARE(d0->fwVer()[2], uint8_t(13));
        QCOMPARE(d0->serialNo(), uint16_t(1001));
        QCOMPARE(d0->sensitivity(), int16_t(-1705));
        // The 9 passed in does not surface in version 0, which reports channel 1; version 1
        // returns its channel as given.
        QCOMPARE(d0->channel(), uint8_t(1));
        auto d1 = make<HylDeviceInfoChunkV1>(deviceInfo(1, 8, {1, 0, 0}, 100, -1700, 255));
        QCOMPARE(d1->channel(), uint8_t(255));
        QCOMPARE(d1->serialNo(), uint16_t(100));

        auto w = make<HylWavSetupChunk>(wavSetup(512000, -3, 0x83, 2));
        QCOMPARE(w->sampleRate(), 512000u);
        QCOMPARE(w->gain(), int16_t(-3));
        QCOMPARE(w->bitDepth(), uint8_t(24));
        QVERIFY(!w->isBigEndian());
        QCOMPARE(w->channel(), uint8_t(2));

        auto f0 = make<HylFftSetupChunkV0>(fftSetup(0, 64000, 1024, 120, 2, 512, 4, 1));
        QCOMPARE(f0->sampleRate(), 64000u);
        QCOMPARE(f0->numPoints(), uint16_t(1024));
        QCOMPARE(f0->refLevel(), uint16_t(120));
        QCOMPARE(f0->procType(), uint16_t(2));
        QCOMPARE(f0->samplesBtwFfts(), uint16_t(512));
        QCOMPARE(f0->accumCount(), uint16_t(4));
        QCOMPARE(f0->weighting(), uint16_t(1));
        // Unlike the version 0 chunks above, version 0 of the FFT setup reports channel 0.
        QCOMPARE(f0->channel(), uint8_t(0));
        auto f1 = make<HylFftSetupChunkV1>(fftSetup(1, 32000, 2048, 0, 0, 1024, 1, 0, 3));
        QCOMPARE(f1->channel(), uint8_t(3));
        QCOMPARE(f1->version(), uint8_t(1));

        auto g = make<HylAmplScalingChunkV0>(amplScaling(0, 4, 3, 8388607, 0xFF800000u, 3000000, -3000000));
        QCOMPARE(g->channel(), uint8_t(1));
        QCOMPARE(g->units(), uint8_t(4));
        QCOMPARE(g->bytesPerSamp(), uint8_t(3));
        QCOMPARE(g->maxCount(), 8388607u);
        // The getter is unsigned, so a negative minimum appears as its 32-bit two's complement:
        // 0xFF800000 is -8388608, the lowest 24-bit value.
        QCOMPARE(g->minCount(), 0xFF800000u);
        QCOMPARE(g->maxAmplitude(), 3000000);
        QCOMPARE(g->minAmplitude(), -3000000);
    }

    void sensorChunks()
    {
        auto th = make<HylStreamTempHumidChunkV0>(tempHumid(-123, 456));
        QCOMPARE(th->temperature(), int16_t(-123));
        QCOMPARE(th->humidity(), uint16_t(456));

        // Mixed signs and both int16 limits catch lost sign bits and swapped bytes.
        auto hd = make<HylStreamHeadStatusChunkV0>(heading({-1, 2, -300, 400, -32768, 32767}));
        QCOMPARE(hd->sAccelX(), int16_t(-1));
        QCOMPARE(hd->sAccelZ(), int16_t(-300));
        QCOMPARE(hd->sMagY(), int16_t(-32768));
        QCOMPARE(hd->sMagZ(), int16_t(32767));
        HylStreamHeadStatusChunkV0 copy(*hd);
        QCOMPARE(copy.sMagX(), int16_t(400));

        auto b = make<HylStreamBatteryChunkV0>(battery(1, 93, {1200, 2400, -150, 3700, 215, 5000, 3300}));
        QCOMPARE(b->battStat(), HylBattStatus(1));
        QCOMPARE(b->battPercent(), uint8_t(93));
        QCOMPARE(b->battCharge(), int16_t(1200));
        QCOMPARE(b->battCapacity(), int16_t(2400));
        QCOMPARE(b->battCurrent(), int16_t(-150));
        QCOMPARE(b->battVoltage(), int16_t(3700));
        QCOMPARE(b->battTemperature(), int16_t(215));
        QCOMPARE(b->battBoardVoltage(), int16_t(5000));
        QCOMPARE(b->battMicroprocVoltage(), int16_t(3300));
    }

    void triggerStatusIsTakenByteForByte()
    {
        auto t = make<HylStreamTrigStatusChunkV0>(trigStatus(2, {1, 4, 0, 0, 0}));
        QCOMPARE(t->numTrigs(), uint8_t(2));
        QCOMPARE(t->state()[0], uint8_t(1));
        QCOMPARE(t->state()[1], uint8_t(4));

        // More triggers than the chunk has room for: callers walking state() stay inside it.
        auto many = make<HylStreamTrigStatusChunkV0>(trigStatus(9, {1, 2, 3, 4, 5}));
        // The count is limited to the five state bytes, while reportedTrigs() keeps the 9 from the
        // wire.
        QCOMPARE(many->numTrigs(), uint8_t(5));
        QCOMPARE(many->reportedTrigs(), uint8_t(9));
    }

    void chunkCutShortKeepsWhatArrived()
    {
        Bytes w = battery(2, 50, {0x0102, 2, 3, 4, 5, 6, 7});
        // Four header bytes, status, percent and one byte of the charge remain. The missing low
        // byte reads as zero, so 0x0102 becomes 0x0100, and later fields are zero.
        w.resize(7); // ends after the high byte of battCharge
        auto b = make<HylStreamBatteryChunkV0>(w);
        QCOMPARE(b->battPercent(), uint8_t(50));
        QCOMPARE(b->battCharge(), int16_t(0x0100));
        QCOMPARE(b->battMicroprocVoltage(), int16_t(0));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include must follow
// the class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestStreamChunks)
#include "tst_streamchunks.moc"
