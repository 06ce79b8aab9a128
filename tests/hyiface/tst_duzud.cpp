/*
 * Checks the Duzud network protocol in both directions: commands are serialized and compared byte
 * by byte with independently encoded frames, and encoded answers are read back into command
 * objects. The reading tests push bytes through one ring buffer and state machine, whose state
 * carries over from datagram to datagram, so a test can show what a bad datagram leaves behind.
 * Log output is captured and compared too, because dropped frames and reset messages show up
 * there. A capture has to exist before the call whose output it is to hold.
 */
#include <QtTest>

#include <memory>
#include <vector>

#include "common/CircularByteBuffer.h"
#include "hyiface/protocol/HylDuzudCommand.h"
#include "hyiface/protocol/HylDuzudProcessor.h"
#include "support/ControlEncoder.h"
#include "support/DuzudEncoder.h"
#include "support/LogCapture.h"
#include "support/SerializedBytes.h"

namespace {

// In printed order, this is 00:1a:2b:3c:4d:5e; the requests carry the bytes in the same order.
const uint8_t kMac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};

// Feeds datagrams the way the discovery socket does: one datagram into the ring, dispatch until out
// of data, collect what the end state announces.
struct DatagramReader
{
    DatagramReader()
        : ring(65536)
    {}

    // QVERIFY and QCOMPARE return from this helper alone: a failure here marks the test as failed,
    // but the calling test runs on.
    void feed(const QByteArray &datagram)
    {
        ring.write(reinterpret_cast<const uint8_t *>(datagram.constData()), uint64_t(datagram.size()));
        DuzudMessageEvent event(ring);
        // The previous feed ended with this flag set; without clearing it, the loop below would
        // not run for a second datagram.
        processor.setOutOfData(false);
        int guard = 0;
        while (!processor.outOfData() && ++guard < 100000) {
            processor.dispatch(&event);
            // Checked after each dispatch, not after the loop, since one datagram can hold several
            // frames and each reaches the end state in turn.
            if (processor.isAtEndState())
                messages.push_back(processor.message());
        }
        // A state machine that stops consuming would loop forever; the guard ends it after 99999
        // dispatches with the count at 100000, which fails here.
        QVERIFY(guard < 100000);
        QCOMPARE(ring.size(), 0u); // nothing of one datagram is left for the next
    }

    CircularByteBuffer ring;
    // Kept across feeds on purpose, so a state left over from one datagram would disturb the next
    // and be noticed.
    HylDuzudProcessor processor;
    std::vector<std::shared_ptr<HylDuzudCommand>> messages;
};

DuzudEncoder::NetSettings device()
{
    DuzudEncoder::NetSettings s;
    s.deviceType = 7;
    s.serial = 4321;
    s.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    s.addressMode = 1;
    s.ip = 0xC0A80001;
    s.mask = 0xFFFFFF00;
    s.gateway = 0xC0A800FE;
    s.dns = 0x08080808;
    return s;
}

} // namespace

class TestDuzud : public QObject
{
    Q_OBJECT
private slots:
    void enquiryRequest()
    {
        auto w = std::make_shared<HylNetworkEnqireCmd>(5, 1234, KvlNetHostInfo(0, 0, 0, 0, kMac, 0));
        w->setResponsePort(62726);
        // Device type 05, serial 1234 = 0x04D2 sent low byte first as d2 04, the six MAC bytes,
        // then response port 62726 = 0xF506 as 06 f5.
        const QByteArray payload = QByteArray::fromHex("05d204001a2b3c4d5e06f5");
        QCOMPARE(serialized(HylDuzudCommand(w)), ControlEncoder::frame('W', payload));

        const auto seen = DuzudEncoder::decodeRequest(serialized(HylDuzudCommand(w)));
        QVERIFY(seen);
        QCOMPARE(seen->serial, uint16_t(1234));
        QCOMPARE(seen->responsePort, uint16_t(62726));
        // A command without a payload object writes nothing at all, not an empty frame.
        QCOMPARE(serialized(HylDuzudCommand(nullptr)), QByteArray());
    }

    void changeRequest()
    {
        KvlNetHostInfo info(KvlIpAddr("10.0.0.2"), KvlIpAddr("255.0.0.0"), KvlIpAddr("10.0.0.1"),
                            KvlIpAddr("10.0.0.3"), KvlMacAddr(kMac), KvlAddressModeStatic);
        auto x = std::make_shared<HylChangeNetworkCmd>(5, 1234, info);
        x->setResponsePort(62726);
        const QByteArray payload = QByteArray::fromHex("05d204001a2b3c4d5e06f502"
                                                       "0200000a"
                                                       "000000ff"
                                                       "0100000a"
                                                       "0300000a");
        QCOMPARE(serialized(HylDuzudCommand(x)), ControlEncoder::frame('X', payload));
    }

    void resetRequest()
    {
        // Unlike the other two requests, this payload is text, and serializing it also logs the
        // MAC and port, hence the capture before the call.
        auto y = std::make_shared<HylResetDeviceCmd>(KvlMacAddr(kMac));
        y->setResponsePort(62726);
        LogCapture out;
        QCOMPARE(serialized(HylDuzudCommand(y)),
                 ControlEncoder::frame('Y', "MAC=00:1a:2b:3c:4d:5e;PORT=62726"));
        QCOMPARE(out.text(), std::string("00:1a:2b:3c:4d:5e;62726\n"));
    }

    void answersAreDecoded()
    {
        DatagramReader r;
        DuzudEncoder::NetSettings s = device();
        LogCapture out;
        r.feed(DuzudEncoder::networkAnswer(s));
        r.feed(DuzudEncoder::changeNetworkAnswer(s, -3));
        r.feed(DuzudEncoder::resetAnswer(s.mac));
        QCOMPARE(r.messages.size(), size_t(3));

        auto w = std::dynamic_pointer_cast<HylNetworkEnqireCmd>(r.messages[0]->payload());
        QVERIFY(w);
        QCOMPARE(w->deviceType(), uint8_t(7));
        QCOMPARE(w->serialNo(), uint16_t(4321));
        // The response port belongs to the request; after decoding an answer it reads 0.
        QCOMPARE(w->responsePort(), uint16_t(0));
        QCOMPARE(w->netInfo().macAddress().toString(), std::string("00:1a:2b:3c:4d:5e"));
        QCOMPARE(w->netInfo().addressMode(), KvlAddressModeDhcp);
        QCOMPARE(w->netInfo().ipAddress().toString(), std::string("192.168.0.1"));
        QCOMPARE(w->netInfo().subnetMask().toString(), std::string("255.255.255.0"));
        QCOMPARE(w->netInfo().gateway().toString(), std::string("192.168.0.254"));
        QCOMPARE(w->netInfo().dns().toString(), std::string("8.8.8.8"));

        auto x = std::dynamic_pointer_cast<HylChangeNetworkCmd>(r.messages[1]->payload());
        QVERIFY(x);
        // The error code is signed and must survive as -3, while the settings sent with it decode
        // to the same values as in the enquiry answer.
        QCOMPARE(x->error(), int16_t(-3));
        QCOMPARE(x->netInfo(), w->netInfo());

        // The device sends the octets last first.
        auto y = std::dynamic_pointer_cast<HylResetDeviceCmd>(r.messages[2]->payload());
        QVERIFY(y);
        QCOMPARE(y->macAddress().toString(), std::string("00:1a:2b:3c:4d:5e"));
        // The reset answer's line is the whole log, so decoding the two network answers must stay
        // silent.
        QCOMPARE(out.text(), std::string("00:1a:2b:3c:4d:5e\n"));
    }

    void resetAnswerText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("mac");
        // The expected MAC is the text's octets reversed, in lower case. An all-zero MAC in this
        // column marks a row whose text must be rejected.
        QTest::newRow("as sent") << QByteArray("MAC=00:1A:2B:3C:4D:5E") << "5e:4d:3c:2b:1a:00";
        QTest::newRow("lower case") << QByteArray("MAC=00:1a:2b:3c:4d:5e") << "5e:4d:3c:2b:1a:00";
        QTest::newRow("trailing text ignored")
            << QByteArray("MAC=01:02:03:04:05:06;PORT=1") << "06:05:04:03:02:01";
        // Three octets must not give a half-filled address; the MAC stays all zero.
        QTest::newRow("cut short") << QByteArray("MAC=00:1A:2B") << "00:00:00:00:00:00";
        QTest::newRow("no text") << QByteArray() << "00:00:00:00:00:00";
        QTest::newRow("not hex") << QByteArray("MAC=zz:1A:2B:3C:4D:5E") << "00:00:00:00:00:00";
    }

    // Calls the payload parser directly, without frame or CRC, so the text cases are tested apart
    // from the framing.
    void resetAnswerText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, mac);
        LogCapture out;
        std::unique_ptr<HylResetDeviceCmd> y(DeserializationFactory<HylResetDeviceCmd>::create(
            reinterpret_cast<const uint8_t *>(text.constData()), uint64_t(text.size())));
        QCOMPARE(QString::fromStdString(y->macAddress().toString()), mac);
        // The expected log follows from the row: the MAC for parsed text, the complaint for
        // rejected text. A row with a genuine all-zero MAC would therefore not work here.
        const bool parsed = mac != "00:00:00:00:00:00";
        QCOMPARE(out.text(),
                 parsed ? (mac.toStdString() + "\n")
                        : std::string("HylResetDeviceCmd::deserialize: no MAC address in the answer\n"));
    }

    void garbageAndSeveralFrames()
    {
        DatagramReader r;
        const QByteArray w = DuzudEncoder::networkAnswer(device());
        r.feed(w);
        r.feed(QByteArray("\x01\x02\x03", 3) + w);
        // The explicit length matters: without it, the literal would end at its first NUL and no
        // zero bytes would be fed. The three feeds give 1 + 1 + 2 = 4 messages.
        r.feed(QByteArray("junk") + w + QByteArray("\x00\x00", 2) + w);
        QCOMPARE(r.messages.size(), size_t(4));
        // Each frame must get its own message object; a reused one would change under a holder of
        // the earlier pointer.
        QVERIFY(r.messages[0] != r.messages[1]);
    }

    // The unknown frame has to be consumed to its last byte, or its remains would spoil the valid
    // frame behind it in the same datagram.
    void unknownCodeIsDroppedWithItsCrc()
    {
        DatagramReader r;
        LogCapture out;
        r.feed(DuzudEncoder::frame('Z', QByteArray("abc")) + DuzudEncoder::networkAnswer(device()));
        QCOMPARE(r.messages.size(), size_t(1));
        QCOMPARE(out.text(), std::string("Unknown Duzud message received! Code=Z\n"));
    }

    // Answers come from anyone on the network: a frame must pass its check and lie wholly in one
    // datagram, so bytes of one sender are never read as part of another's frame.
    void framesAreCheckedAndBoundToTheirDatagram()
    {
        DatagramReader r;
        const QByteArray w = DuzudEncoder::networkAnswer(device());
        QByteArray corrupted = w;
        // Flipping one bit guarantees a changed byte. The type code is untouched, as the log still
        // names 0x57, the letter W.
        corrupted[10] = char(corrupted.at(10) ^ 0x20);
        LogCapture out;
        r.feed(corrupted);
        QVERIFY(r.messages.empty());
        QVERIFY(QByteArray::fromStdString(out.text())
                    .startsWith("HylDuzudProcessor: warning bad CRC in message, typeCode: 0x57, "));

        out.clear();
        r.feed(w.left(20)); // first half from one host ...
        // The second half must add no log line: the text compared below holds the first half's
        // message alone.
        r.feed(w.mid(20));  // ... rest from another: neither is a frame
        QVERIFY(r.messages.empty());
        QCOMPARE(out.text(),
                 std::string("HylDuzudProcessor: datagram ends inside a frame's payload, frame dropped\n"));

        out.clear();
        // Losing just the last byte leaves the payload whole but the CRC short, which has its own
        // message.
        r.feed(w.left(w.size() - 1));
        QCOMPARE(out.text(),
                 std::string("HylDuzudProcessor: datagram ends inside a frame's CRC, frame dropped\n"));
        // Both length bytes are FF, so the claimed length is 65535 in either byte order. The
        // intact frame behind it counts as payload and is lost with it.
        r.feed(QByteArray("*W\xFF\xFF", 4) + w); // a length past the datagram's end
        QVERIFY(r.messages.empty());

        // After all the dropped frames, the same reader must still accept a good one.
        r.feed(w);
        QCOMPARE(r.messages.size(), size_t(1));
    }

    void noiseNeverWedgesTheReader()
    {
        DatagramReader r;
        // The fixed seed repeats the same noise on each run, so a failure can be reproduced.
        QRandomGenerator rng(42);
        for (int i = 0; i < 300; ++i) {
            // The upper bound is exclusive: sizes run from 1 to 79, never 0, so the random index
            // below has a valid range.
            QByteArray d(rng.bounded(1, 80), '\0');
            for (char &c : d)
                c = char(rng.bounded(256));
            // Every third datagram gets a frame start mark, 100 of the 300, so that the noise also
            // reaches the states behind it.
            if (i % 3 == 0)
                d[rng.bounded(int(d.size()))] = '*';
            LogCapture out;
            r.feed(d);
        }
        // The count is taken here instead of assumed to be 0, since noise could by chance form a
        // valid frame.
        const size_t before = r.messages.size();
        r.feed(DuzudEncoder::networkAnswer(device()));
        QCOMPARE(r.messages.size(), before + 1);
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this source file, not
// in a header.
QTEST_GUILESS_MAIN(TestDuzud)
#include "tst_duzud.moc"
