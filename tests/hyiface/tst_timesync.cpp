/*
 * Checks the time-sync enquiry in both directions. Answers are built field by field, framed, and
 * fed through a ring buffer and the real control reader, so framing and payload decoding are
 * tested together. The request goes the other way, from object to frame bytes. The slots share no
 * state.
 */
#include <QtTest>

#include <memory>
#include <vector>

#include "common/CircularByteBuffer.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/protocol/HylControlMessage.h"
#include "hyiface/protocol/HylControlProcessor.h"
#include "hyiface/protocol/HylEnquireTimeSync.h"
#include "support/ControlEncoder.h"

class TestTimeSync : public QObject
{
    Q_OBJECT

    static std::shared_ptr<const HylEnquireTimeSync> readFrame(const QByteArray &frame)
    {
        // The reader takes its bytes from this ring through the event, so the frame is written
        // before the first dispatch. The loop stops at the end state or when the bytes run out; an
        // unfinished frame, or a payload of another class, gives a null pointer, which callers
        // test with QVERIFY.
        CircularByteBuffer ring(1024);
        ring.write(reinterpret_cast<const uint8_t *>(frame.constData()), uint64_t(frame.size()));
        HylControlProcessor reader;
        const ControlResponseEvent event(ring);
        while (!reader.outOfData()) {
            reader.dispatch(&event);
            if (reader.isAtEndState())
                return std::dynamic_pointer_cast<const HylEnquireTimeSync>(reader.message()->payload());
        }
        return nullptr;
    }

private slots:
    void answerThroughTheControlReader()
    {
        QByteArray payload;
        ControlEncoder::appendU16(payload, 0xBEEF); // reserved
        ControlEncoder::appendU8(payload, 5);
        ControlEncoder::appendU8(payload, 0x85);
        ControlEncoder::appendU32(payload, 10000);
        ControlEncoder::appendU32(payload, 77);
        ControlEncoder::appendU32(payload, 250);
        ControlEncoder::appendU32(payload, 1700000000);
        // The offset follows two reserved and two status bytes, low byte first: 10000 is 0x2710,
        // so 10 27 00 00.
        QCOMPARE(payload.mid(4, 4), QByteArray::fromHex("10270000"));

        const auto answer = readFrame(ControlEncoder::frame('[', payload));
        QVERIFY(answer);
        QCOMPARE(answer->commandCode(), uint8_t('['));
        QCOMPARE(answer->syncStatus(), uint8_t(5));
        QCOMPARE(HylUtil::syncStatusStr(HylSyncStatus(answer->syncStatus())),
                 std::string("PPS Synchronized"));
        QCOMPARE(HylUtil::timeSrcString(HylTimeSource(answer->sysTimeStatus())), std::string("PPS (GPS)"));
        QCOMPARE(answer->offset(), 10000u);
        QCOMPARE(answer->SysTime(), 1700000000u);
    }

    void shortAnswerReadsAsZero()
    {
        // Five bytes end inside the offset field: 0x27 is taken as its low byte and the three
        // absent bytes count as zero, as does the whole system time.
        const QByteArray payload = QByteArray::fromHex("0000031027");
        const auto answer = readFrame(ControlEncoder::frame('[', payload));
        QVERIFY(answer);
        QCOMPARE(answer->syncStatus(), uint8_t(3));
        QCOMPARE(answer->sysTimeStatus(), uint8_t(0x10));
        QCOMPARE(answer->offset(), 0x27u);
        QCOMPARE(answer->SysTime(), 0u);
    }

    void requestHasNoPayload()
    {
        auto request = std::make_shared<HylEnquireTimeSync>();
        uint64_t payloadLength = 0;
        uint8_t scratch[8] = {};
        request->serialize(&payloadLength, scratch);
        QCOMPARE(payloadLength, 0u);

        HylControlMessage message(request);
        // The buffer holds the largest frame; serialize reports the length used, and the resize
        // drops the rest before the comparison.
        std::vector<uint8_t> frame(HylControlMessage::maxFrameSize);
        uint64_t length = 0;
        message.serialize(&length, frame.data());
        frame.resize(length);
        const QByteArray expected = ControlEncoder::frame('[', QByteArray());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame.data()), int(frame.size())), expected);
    }
};

QTEST_GUILESS_MAIN(TestTimeSync)
#include "tst_timesync.moc"
