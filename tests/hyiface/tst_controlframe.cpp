/*
 * Checks control frames in both directions. A frame is '*', a command code, a 16-bit little-endian
 * payload length, the payload and a CRC over all that comes before it, so it is 6 bytes longer
 * than its payload. The writing tests compare messages with an independent encoder and with the
 * size their payloads state. The reading tests push bytes through ReaderHarness, whose ring and
 * processor keep partial frames between calls, and then check the collected messages and the
 * captured log text. Damaged, unknown or impossible frames must cost no more than themselves.
 */
#include <QtTest>

#include <memory>
#include <optional>
#include <vector>

#include "common/CircularByteBuffer.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "hyiface/protocol/HylControlMessage.h"
#include "hyiface/protocol/HylControlProcessor.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "hyiface/protocol/HylEnquireCmd.h"
#include "hyiface/protocol/HylEnquireTrigger.h"
#include "hyiface/protocol/HylJobSetupCmd.h"
#include "hyiface/protocol/HylResetCmd.h"
#include "hyiface/protocol/HylSetTimeCmd.h"
#include "hyiface/protocol/HylTrigger.h"
#include "support/ControlEncoder.h"
#include "support/LogCapture.h"
#include "support/SerializedBytes.h"
#include "support/StreamEncoder.h"

namespace {

QByteArray bytesOf(const uint8_t *p, uint64_t n)
{
    return QByteArray(reinterpret_cast<const char *>(p), static_cast<qsizetype>(n));
}

// A payload that would write data if it were asked to.
class NoisyPayload : public HylControlMsgPayload
{
public:
    explicit NoisyPayload(uint8_t code)
        : m_code(code)
    {}
    // Follows the payload contract: write at buffer[*length], then advance *length by what was
    // written.
    void serialize(uint64_t *length, uint8_t *buffer) const override
    {
        buffer[*length] = 0x99;
        *length += 1;
    }
    uint8_t commandCode() const override { return m_code; }
    // Agrees with the one byte written, so a frame that did include this payload would be 7 bytes
    // long instead of 6.
    std::optional<uint64_t> serializedSize() const override { return uint64_t(1); }

private:
    uint8_t m_code;
};

// A band trigger, sent to set it up or to remove it.
std::shared_ptr<HylControlMsgPayload> bandTrigger(uint8_t code)
{
    // The same trigger serves both requests; the command code alone tells setting up from
    // removing.
    auto trigger = std::make_shared<HylTrigger_5_6>();
    trigger->setCommandCode(code);
    trigger->setTrigNum(3);
    return trigger;
}

std::shared_ptr<HylControlMsgPayload> jobSetup(const HylJobTagMap &tags)
{
    return std::make_shared<HylJobSetupCmd>(tags, HylJobSetupCmd::tagBasedSetup);
}

enum class Delivery { Whole, ByteByByte, RandomSplits };

// Drives the reader the way the device link does: put what arrived into the ring, clear out-of-data,
// dispatch until out of data, taking the message each time the end state is reached.
struct ReaderHarness
{
    explicit ReaderHarness(uint64_t capacity)
        : ring(capacity)
    {}

    // Returns false when the reader keeps dispatching without ever running out of data. Bytes of
    // an unfinished frame stay with the harness, so the next call can complete it.
    bool feed(const QByteArray &bytes)
    {
        qsizetype offset = 0;
        // The ring may take fewer bytes than offered. Draining it after each write makes room for
        // the rest, which is how a stream longer than the ring gets through.
        do {
            offset += static_cast<qsizetype>(
                ring.write(reinterpret_cast<const uint8_t *>(bytes.constData()) + offset,
                           static_cast<uint64_t>(bytes.size() - offset)));
            ControlResponseEvent event(ring);
            // The flag is still set from the previous round and would end the loop below before
            // the new bytes were looked at.
            processor.setOutOfData(false);
            int guard = 0;
            while (!processor.outOfData()) {
                processor.dispatch(&event);
                // Tested after every dispatch, since one feed can pass the end state several times
                // and each pass yields a message.
                if (processor.isAtEndState())
                    messages.push_back(processor.message());
                // Turns a reader that loops without progress into a failed test instead of a hang.
                if (++guard > 1000000)
                    return false;
            }
        } while (offset < bytes.size());
        return true;
    }

    // Splits the stream into pieces and feeds them in order. The seed fixes the piece lengths, so
    // a failing split can be repeated.
    bool deliver(const QByteArray &stream, Delivery how, quint32 seed)
    {
        if (how == Delivery::Whole)
            return feed(stream);
        QRandomGenerator rng(seed);
        for (qsizetype i = 0; i < stream.size();) {
            // bounded(n) yields 0 to n - 1, so a random piece has 1 to 17 bytes and cannot run
            // past the end. With 3 bytes left, the result is 1, 2 or 3.
            const qsizetype n = how == Delivery::ByteByByte
                                    ? 1
                                    : 1 + rng.bounded(int(qMin<qsizetype>(17, stream.size() - i)));
            if (!feed(stream.mid(i, n)))
                return false;
            i += n;
        }
        return true;
    }

    CircularByteBuffer ring;
    HylControlProcessor processor;
    std::vector<std::shared_ptr<HylControlMessage>> messages;
};

// Gives 0 for a missing message or payload, so a test fails on the comparison rather than on a
// null pointer.
uint8_t codeOf(const std::shared_ptr<HylControlMessage> &m)
{
    return m && m->payload() ? m->payload()->commandCode() : 0;
}

} // namespace

// Needed for the payload column below: Qt Test carries its values in a QVariant.
Q_DECLARE_METATYPE(std::shared_ptr<HylControlMsgPayload>)

class TestControlFrame : public QObject
{
    Q_OBJECT
private slots:
    void msgPayloadFrames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("head");
        // A flags value of -1 selects the constructor without flags, because each value from 0 to
        // 255 could be a real flag byte.
        QTest::newRow("enquiry") << int('E') << -1 << QByteArray("*E\x00\x00", 4);
        QTest::newRow("collect, one flag byte") << int('C') << 0x01 << QByteArray("*C\x01\x00\x01", 5);
        // Without flags the collect request uses 0xFE. Bit 4 is set in it, so the second byte is
        // 0x10.
        QTest::newRow("collect, code alone") << int('C') << -1 << QByteArray("*C\x02\x00\xFE\x10", 6);
        QTest::newRow("collect, bit 4 wins over bit 5")
            << int('C') << 0x18 << QByteArray("*C\x02\x00\x18\x10", 6);
        QTest::newRow("collect, bit 5 only") << int('C') << 0x28 << QByteArray("*C\x02\x00\x28\x20", 6);
        // Bits 4 and 5 are both set in 0x38, and the second byte follows bit 4: 0x10, not 0x20.
        QTest::newRow("collect, bits 4 and 5") << int('C') << 0x38 << QByteArray("*C\x02\x00\x38\x10", 6);
    }

    void msgPayloadFrames()
    {
        QFETCH(int, code);
        QFETCH(int, flags);
        QFETCH(QByteArray, head);
        HylMsgPayload p
            = flags < 0 ? HylMsgPayload(uint8_t(code)) : HylMsgPayload(uint8_t(code), uint8_t(flags));
        QByteArray expected = head;
        // The CRC covers the star, code, length and payload, and goes out low byte first.
        ControlEncoder::appendU16(expected, ControlEncoder::crc16Arc(head));
        QCOMPARE(serialized(p), expected);

        uint64_t len = 0;
        // The second way to obtain the frame, with its length returned through the argument, must
        // give the same bytes.
        const uint8_t *frame = p.getMessage(len);
        QCOMPARE(bytesOf(frame, len), expected);
    }

    void msgPayloadInsideAMessageNestsTheFrame()
    {
        HylControlMessage m(std::make_shared<HylMsgPayload>('U'));
        const QByteArray inner = serialized(HylMsgPayload('U'));
        QCOMPARE(inner.size(), 6);
        // This payload is already a complete frame, so wrapping it adds a second header and CRC: 6
        // + 6 = 12 bytes.
        QCOMPARE(serialized(m), ControlEncoder::frame('U', inner));
        QCOMPARE(serialized(m).size(), 12);
    }

    void enquiriesGoOutWithoutPayload_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("trigger enquiry") << int('R');
        QTest::newRow("time-sync enquiry") << int('[');
    }

    void enquiriesGoOutWithoutPayload()
    {
        QFETCH(int, code);
        HylControlMessage m(std::make_shared<NoisyPayload>(uint8_t(code)));
        // The payload's 0x99 must appear neither in the bytes nor in the length field, which has
        // to be zero.
        QCOMPARE(serialized(m), ControlEncoder::frame(char(code), QByteArray()));
    }

    void requestsCarryTheirPayload()
    {
        QCOMPARE(serialized(HylControlMessage(std::make_shared<HylSetTimeCmd>(1000))),
                 ControlEncoder::frame('A', QByteArray("\xE8\x03\x00\x00", 4)));
        QCOMPARE(serialized(HylControlMessage(std::make_shared<HylEnquireCmd>())),
                 ControlEncoder::frame('E', QByteArray()));
        QCOMPARE(serialized(HylControlMessage(std::make_shared<HylResetCmd>())),
                 ControlEncoder::frame('Y', QByteArray()));
        // With no payload there is no command code to send, so nothing is written, not even a
        // header.
        QCOMPARE(serialized(HylControlMessage(nullptr)), QByteArray());
    }

    // The frame writer sizes its buffer from what a payload says of itself: every frame fits exactly
    // (a heap buffer of that size, so that a byte beyond it is caught), whatever its kind and length.
    void framesFitTheSizeTheirPayloadStates_data()
    {
        QTest::addColumn<std::shared_ptr<HylControlMsgPayload>>("payload");
        const auto serials = [](int n) {
            return std::vector<uint16_t>(size_t(n), 7);
        };
        QTest::newRow("set time") << std::shared_ptr<HylControlMsgPayload>(
            std::make_shared<HylSetTimeCmd>(1));
        QTest::newRow("enquiry") << std::shared_ptr<HylControlMsgPayload>(std::make_shared<HylEnquireCmd>());
        QTest::newRow("collect, one flag byte")
            << std::shared_ptr<HylControlMsgPayload>(std::make_shared<HylDataCollectCmd>(0x01));
        QTest::newRow("collect, extended")
            << std::shared_ptr<HylControlMsgPayload>(std::make_shared<HylDataCollectCmd>(0x38));
        QTest::newRow("code alone, nested frame")
            << std::shared_ptr<HylControlMsgPayload>(std::make_shared<HylMsgPayload>('C', 0x38));
        // The size must leave the payload out just as the bytes do; otherwise the buffer and the
        // frame would disagree by one byte.
        QTest::newRow("trigger enquiry, payload left out")
            << std::shared_ptr<HylControlMsgPayload>(std::make_shared<NoisyPayload>('R'));
        QTest::newRow("band trigger set up") << bandTrigger('S');
        QTest::newRow("band trigger removed") << bandTrigger(HYL_CMD_REMOVE_TRIGGER);
        QTest::newRow("level trigger")
            << std::shared_ptr<HylControlMsgPayload>(std::make_shared<HylTrigger_0_1>());
        QTest::newRow("job set-up, no tags") << jobSetup({});
        QTest::newRow("job set-up, scalars and lists")
            << jobSetup({{FFT_ACCUM, std::make_shared<HylFftAccumTag>(4)},
                         {ARRAY_SERIALS, std::make_shared<GtnDeviceListTag>(serials(3))},
                         {ARRAY_IP_ADDR, std::make_shared<GtnDeviceIpListTag>(std::vector<uint32_t>(5, 1))}});
        QTest::newRow("job set-up, even member list")
            << jobSetup({{ARRAY_SERIALS, std::make_shared<GtnDeviceListTag>(serials(4))}});
        // 32000 serials of two bytes are 64000 bytes, close to the 65535 that the length field can
        // state.
        QTest::newRow("job set-up, largest member list")
            << jobSetup({{ARRAY_SERIALS, std::make_shared<GtnDeviceListTag>(serials(32000))}});
    }

    void framesFitTheSizeTheirPayloadStates()
    {
        QFETCH(std::shared_ptr<HylControlMsgPayload>, payload);
        const HylControlMessage message(payload);
        const std::optional<uint64_t> size = message.serializedSize();
        // Must hold before *size is used, as an empty optional has no value to allocate from.
        QVERIFY(size.has_value());
        const auto buffer = std::make_unique<uint8_t[]>(*size);
        uint64_t length = 0;
        message.serialize(&length, buffer.get());
        // serialize() counts from the 0 set above, so the final length is the number of bytes
        // written and must fill the buffer exactly.
        QCOMPARE(length, *size);
        QCOMPARE(serialized(message).size(), qsizetype(*size));
    }

    // A set-up that holds an empty tag cannot be written: no size, so no frame is made of it.
    void aSetUpWithAnEmptyTagStatesNoSize()
    {
        // The null tag sits under a valid key, so the set-up cannot know how many bytes the entry
        // would take.
        const HylControlMessage message(jobSetup({{FFT_ACCUM, nullptr}}));
        QVERIFY(!message.serializedSize().has_value());
        QVERIFY(!HylControlMessage(nullptr).serializedSize().has_value());
    }

    void readerDecodesAnySplit_data()
    {
        QTest::addColumn<int>("delivery");
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("capacity");
        QTest::newRow("whole") << int(Delivery::Whole) << 0u << 4096;
        QTest::newRow("byte by byte") << int(Delivery::ByteByByte) << 0u << 4096;
        // Fixed seeds give six different but repeatable ways to cut the same stream.
        for (quint32 seed = 1; seed <= 6; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("random splits %1").arg(seed)))
                << int(Delivery::RandomSplits) << seed << 4096;
        // A ring smaller than the stream: the harness stores what fits, like the device link must.
        QTest::newRow("small ring, whole") << int(Delivery::Whole) << 0u << 64;
        QTest::newRow("small ring, random splits") << int(Delivery::RandomSplits) << 7u << 64;
    }

    void readerDecodesAnySplit()
    {
        QFETCH(int, delivery);
        QFETCH(quint32, seed);
        QFETCH(int, capacity);

        ControlEncoder::Enquiry enq;
        enq.serial = 1234;
        enq.firmwareVer = "1.2.3";
        enq.buildDate = "Jan 01 2024";
        enq.devType = 1;
        const QByteArray goodY = ControlEncoder::frame('Y', QByteArray());
        QByteArray badY = goodY;
        // The last byte is the high half of the CRC, so flipping it leaves the header and length
        // intact and the reader still finds the end of the frame.
        badY[badY.size() - 1] = char(badY.at(badY.size() - 1) ^ 0x5A);

        QByteArray stream;
        // Noise without a '*', which the reader has to step over silently.
        stream += QByteArray("\x01\x02garbage\x00\xff", 11);
        stream += ControlEncoder::frame('E', ControlEncoder::enquiryPayload(enq));
        stream += ControlEncoder::frame('A', ControlEncoder::setTimePayload(1700000000));
        stream += badY;
        // 'U' is a known code that is not handled and 'W' an unknown one. Each gives one log line
        // and no message, while the 'B' frame after them gives neither.
        stream += ControlEncoder::frame('U', QByteArray("xyz"));
        stream += ControlEncoder::frame('W', QByteArray());
        stream += ControlEncoder::frame('B', QByteArray("\x01", 1));
        stream += goodY;
        stream += ControlEncoder::frame('A', ControlEncoder::setTimePayload(-5));

        ReaderHarness h{uint64_t(capacity)};
        LogCapture out;
        QVERIFY(h.deliver(stream, Delivery(delivery), seed));

        // Eight frames go in and four come out: 'E', 'A', the good 'Y' and the last 'A'.
        QCOMPARE(h.messages.size(), size_t(4));
        QCOMPARE(codeOf(h.messages[0]), uint8_t('E'));
        auto e = std::dynamic_pointer_cast<HylEnquireCmd>(h.messages[0]->payload());
        QVERIFY(e);
        QCOMPARE(e->serial(), uint16_t(1234));
        QCOMPARE(e->firmwareVer(), std::string("1.2.3"));
        auto a = std::dynamic_pointer_cast<HylSetTimeCmd>(h.messages[1]->payload());
        QVERIFY(a);
        QCOMPARE(a->time(), 1700000000);
        QCOMPARE(codeOf(h.messages[2]), uint8_t('Y'));
        a = std::dynamic_pointer_cast<HylSetTimeCmd>(h.messages[3]->payload());
        QVERIFY(a);
        // A negative time checks that the four bytes are read back as a signed number.
        QCOMPARE(a->time(), -5);

        const uint16_t goodCrc = ControlEncoder::crc16Arc(goodY.left(4));
        // 0x5A was applied to the second CRC byte, which is the high one, hence 0x5A00 in the
        // 16-bit value.
        const uint16_t badCrc = goodCrc ^ 0x5A00;
        const std::string expected
            = "HylControlProcessor: warning bad CRC in message, typeCode: 0x59, crc calc'd: 0x"
              + QByteArray::number(goodCrc, 16).toStdString() + ", crc msg: 0x"
              + QByteArray::number(badCrc, 16).toStdString()
              + "\n"
                "One of the not handled Command response received! Code = 0x55\n"
                "Unknown Command response received! Code = 0x57\n";
        // The whole text is compared, so no split may add a line, lose one or change the order.
        QCOMPARE(out.text(), expected);
    }

    void answersAreDecodedByCode()
    {
        ReaderHarness h(256);
        const QList<ControlEncoder::Tag> tags{ControlEncoder::scalarTag(FFT_ACCUM, 4)};
        ControlEncoder::LevelTrigger trigger;
        trigger.trigNum = 3;
        const QByteArray record = ControlEncoder::levelTriggerRecord(trigger);
        // All four answers arrive in one feed. The casts below succeed only if each code led to
        // its own payload class.
        QVERIFY(h.feed(ControlEncoder::frame('D', ControlEncoder::jobSetupPayload(tags))
                       + ControlEncoder::frame('F', ControlEncoder::jobSetupEnqPayload(tags))
                       + ControlEncoder::frame('R', ControlEncoder::triggerListPayload({record, record}))
                       + ControlEncoder::frame('S', ControlEncoder::triggerSetupPayload(0xFA, record))));
        QCOMPARE(h.messages.size(), size_t(4));
        auto d = std::dynamic_pointer_cast<HylJobSetupCmd>(h.messages[0]->payload());
        auto f = std::dynamic_pointer_cast<HylJobSetupEnq>(h.messages[1]->payload());
        auto r = std::dynamic_pointer_cast<HylEnquireTrigger>(h.messages[2]->payload());
        auto s = std::dynamic_pointer_cast<HylTrigger_5_6>(h.messages[3]->payload());
        QVERIFY(d && d->containsTag(FFT_ACCUM));
        QVERIFY(f && f->containsTag(FFT_ACCUM));
        QVERIFY(r && r->triggers().size() == 2);
        // The set-up answer carries an error code in front of the trigger record, and both have to
        // be read.
        QVERIFY(s && s->trigNum() == 3 && s->errorCode() == 0xFA);
    }

    void endStateOncePerFrame()
    {
        ReaderHarness h(256);
        const QByteArray two
            = ControlEncoder::frame('Y', QByteArray()) + ControlEncoder::frame('Y', QByteArray());
        QVERIFY(h.feed(two));
        QCOMPARE(h.messages.size(), size_t(2));
        // Each frame must get a message object of its own; a reused one would let the second frame
        // overwrite the first.
        QVERIFY(h.messages[0] != h.messages[1]);
    }

    void starWaitsForItsHeader()
    {
        ReaderHarness h(256);
        const QByteArray f = ControlEncoder::frame('A', ControlEncoder::setTimePayload(7));
        // Noise, then just '*' and the code: the length is still missing, so the reader must wait
        // and keep what it has.
        QVERIFY(h.feed(QByteArray("zz") + f.left(2)));
        QVERIFY(h.messages.empty());
        // The rest of the header and frame completes the message, which shows that the first two
        // bytes were not thrown away.
        QVERIFY(h.feed(f.mid(2)));
        QCOMPARE(h.messages.size(), size_t(1));
    }

    // Every response is checked, not only trigger, reset and time-sync answers: an enquiry or
    // job set-up answer that arrives corrupted must not be merged into the device's state.
    void corruptedAnswersAreDropped_data()
    {
        QTest::addColumn<char>("code");
        for (char c : {'A', 'C', 'D', 'E', 'F', 'R', 'S', 'Y', '['})
            QTest::newRow(QByteArray(1, c).constData()) << c;
    }

    void corruptedAnswersAreDropped()
    {
        QFETCH(char, code);
        const QByteArray payload("\x01\x02\x03\x04", 4);
        QByteArray bad = ControlEncoder::frame(code, payload);
        // Index 5 is the second payload byte, after 4 header bytes: 0x02 becomes 0x03. The length
        // is untouched, so the reader stays in step and the 'Y' frame behind it decodes.
        bad[5] = char(bad.at(5) ^ 0x01); // a flipped payload bit
        ReaderHarness h(256);
        LogCapture out;
        QVERIFY(h.feed(bad + ControlEncoder::frame('Y', QByteArray())));
        QCOMPARE(h.messages.size(), size_t(1));
        QCOMPARE(codeOf(h.messages[0]), uint8_t('Y'));
        // The log line must name the code of the dropped frame in hex, for example 0x41 for 'A'.
        QVERIFY(QByteArray::fromStdString(out.text())
                    .contains("HylControlProcessor: warning bad CRC in message, typeCode: 0x"
                              + QByteArray::number(uint8_t(code), 16) + ","));
    }

    // A data-collect answer's CRC is consumed with the frame: a CRC byte equal to "*" must not be
    // taken as the start of a frame.
    void collectCrcIsConsumed()
    {
        QByteArray payload("\x10\x20\x30", 3);
        // Tries values of the first two payload bytes until one of the CRC bytes is '*'. The bound
        // ends the search if none fits, and the check after the loop would then report it.
        for (int b = 0; b < 65536 && !ControlEncoder::frame('C', payload).right(2).contains('*'); ++b) {
            payload[0] = char(b & 0xFF);
            payload[1] = char(b >> 8);
        }
        const QByteArray f = ControlEncoder::frame('C', payload);
        QVERIFY(f.right(2).contains('*'));
        ReaderHarness h(256);
        LogCapture out;
        QVERIFY(h.feed(f + ControlEncoder::frame('Y', QByteArray())));
        QCOMPARE(h.messages.size(), size_t(2));
        QCOMPARE(codeOf(h.messages[1]), uint8_t('Y'));
        // If the CRC were left in the ring, its '*' would be read as a header and leave a warning
        // here.
        QCOMPARE(out.text(), std::string());
    }

    // A stray "*" whose length the ring can never hold must not block the channel.
    void impossibleLengthIsSkipped()
    {
        ReaderHarness h(64);
        LogCapture out;
        // The length bytes FF 7F read as 0x7FFF = 32767, far more than the 64 bytes of this ring.
        // Waiting for such a frame would never end.
        const QByteArray stray("*E\xFF\x7F", 4);
        QVERIFY(h.feed(stray + ControlEncoder::frame('Y', QByteArray())));
        QCOMPARE(h.messages.size(), size_t(1));
        QCOMPARE(codeOf(h.messages[0]), uint8_t('Y'));
        QCOMPARE(out.text(),
                 std::string("HylControlProcessor: frame length 32767 exceeds the receive buffer of 64 "
                             "bytes, searching for the next frame\n"));
    }

    // The encoders' 16-bit length fields cannot carry a longer payload: no frame, rather than a wrong one.
    void encodersRefuseAPayloadTheirLengthCannotHold()
    {
        LogCapture log;
        const QByteArray largest(0xFFFF, 'x');
        // 65535 is the largest payload that fits the length field; star, code, length and CRC add
        // 6 bytes.
        QCOMPARE(ControlEncoder::frame('U', largest).size(), 0xFFFF + 6);
        QVERIFY(ControlEncoder::frame('U', largest + 'x').isEmpty());
        QVERIFY(ControlEncoder::frameWithCrc('U', largest + 'x', 0).isEmpty());
        // Stream frames add 4 bytes instead of 6, but their payload limit is the same 65535.
        QCOMPARE(StreamEncoder::frame('1', StreamEncoder::Bytes(0xFFFF)).size(), size_t(0xFFFF + 4));
        QVERIFY(StreamEncoder::frame('1', StreamEncoder::Bytes(0x10000)).empty());
        const auto lines = log.lines();
        // One line for each of the three refusals; the two largest valid frames log nothing.
        QCOMPARE(lines.size(), size_t(3));
        for (const auto &line : lines)
            QCOMPARE(line.area, std::string("contract"));
    }

    // A link that corrupts every frame shows a burst of lines, then one in a thousand with the count of
    // those not shown; every line names the device, also the lines of the payload decoders it calls.
    void garbageOnEveryFrameDoesNotFloodTheLog()
    {
        ReaderHarness h(256);
        h.processor.setLogTag("HY1234");
        QByteArray bad = ControlEncoder::frame('Y', QByteArray("\x01", 1));
        // Index 4 is the single payload byte. Its CRC was computed before the flip, so every copy
        // of this frame fails the check.
        bad[4] = char(bad.at(4) ^ 0x01);
        LogCapture out;
        for (int i = 0; i < 2020; ++i)
            QVERIFY(h.feed(bad));
        // This frame has a correct CRC but a payload too short to decode, so its line comes from
        // the payload decoder and not from the CRC check.
        QVERIFY(h.feed(ControlEncoder::frame('D', QByteArray("\x01", 1))));
        const auto lines = out.lines();
        // Of 2020 bad frames the first 10 are shown, then the 1010th and the 2010th; the decoder's
        // line is the last one.
        QCOMPARE(lines.size(), size_t(10 + 2 + 1));
        for (const auto &line : lines)
            QCOMPARE(line.device, std::string("HY1234"));
        QVERIFY(lines[9].text.find("not shown") == std::string::npos);
        // The 1010th frame reports those skipped since the burst: 11 to 1009 make 999.
        QVERIFY2(lines[10].text.find(" (999 similar lines not shown)") != std::string::npos,
                 lines[10].text.c_str());
        QCOMPARE(lines[12].area, std::string("control"));
        QVERIFY2(lines[12].text.find("HylJobSetupCmd") != std::string::npos, lines[12].text.c_str());
    }

    // A stray "*" whose length fits swallows that many bytes, then fails its check; what follows decodes.
    void strayStarRecovers()
    {
        ReaderHarness h(64);
        LogCapture out;
        // A length of 8 makes the reader take 8 bytes and 2 for the CRC: the first 'Y' frame and
        // four bytes of the second. The two bytes left of it are noise before the third.
        QByteArray stream("*E\x08\x00", 4);
        for (int i = 0; i < 3; ++i)
            stream += ControlEncoder::frame('Y', QByteArray()); // 18 bytes: 8 + 2 are swallowed
        QVERIFY(h.feed(stream));
        QVERIFY(h.feed(ControlEncoder::frame('A', ControlEncoder::setTimePayload(1))));
        // How many 'Y' frames survive is left open; what matters is that the request sent
        // afterwards is decoded last.
        QVERIFY(!h.messages.empty());
        QCOMPARE(codeOf(h.messages.back()), uint8_t('A'));
    }
};

// Supplies main() with an application object but no GUI. The .moc include has to follow because
// the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestControlFrame)
#include "tst_controlframe.moc"
