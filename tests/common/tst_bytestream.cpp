/*
 * Checks ByteStream over small fixed arrays: raw integer reads, the state a short read leaves, and
 * reuse on new bytes. Each test builds its own stream, so no failure state carries over between
 * them.
 */
#include <QtTest>

#include "common/ByteStream.h"

class TestByteStream : public QObject
{
    Q_OBJECT
private slots:
    void readsInOrderAndCountsWhatIsLeft()
    {
        const uint8_t bytes[] = {1, 2, 3, 4, 5};
        ByteStream s(bytes, sizeof bytes);
        QCOMPARE(s.bytesAvailable(), 5u);
        uint16_t v = 0;
        QVERIFY(s.readRaw(v));
        // The first byte is the low one: 1 + 2 * 256 = 0x0201.
        QCOMPARE(v, uint16_t(0x0201));
        QCOMPARE(s.bytesAvailable(), 3u);
    }

    void readPastTheEndFailsQuietlyAndKeepsTheDefault()
    {
        const uint8_t bytes[] = {1, 2, 3};
        ByteStream s(bytes, sizeof bytes);
        uint32_t v = 0xDEADBEEF;
        QVERIFY(!s.readRaw(v));
        QCOMPARE(v, 0xDEADBEEFu);
        QVERIFY(s.fail());
        QVERIFY(s.eof());
        uint8_t b = 7;
        // Failure sticks: after four bytes were asked of three, even a one-byte read is refused.
        QVERIFY(!s.readRaw(b));
        QCOMPARE(b, uint8_t(7));
        QCOMPARE(s.bytesAvailable(), 0u);
    }

    void readFromStartsAfreshAfterAFailedRead()
    {
        // One stream decodes record after record: a record cut short must not fail the next one.
        const uint8_t cut[] = {1};
        const uint8_t next[] = {0x34, 0x12, 9};
        ByteStream s(cut, sizeof cut);
        uint16_t v = 0;
        QVERIFY(!s.readRaw(v));
        s.readFrom(next, sizeof next);
        QVERIFY(s.good());
        QCOMPARE(s.bytesAvailable(), 3u);
        QVERIFY(s.readRaw(v));
        QCOMPARE(v, uint16_t(0x1234));
        uint16_t w = 0;
        QVERIFY(!s.readRaw(w)); // the end is the new bytes' end
        // Two of the three bytes are consumed, so this read gets only the 9 before failing.
        QCOMPARE(s.gcount(), std::streamsize(1));
    }
};

QTEST_GUILESS_MAIN(TestByteStream)
#include "tst_bytestream.moc"
