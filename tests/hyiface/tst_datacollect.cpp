/*
 * Checks how HylDataCollectCmd writes a request and reads an answer. DataCollectEncoder builds the
 * answer bytes, create() parses them, and the tests then ask the command for its chunks by mask
 * and compare the values. Further cases cover skipped, unknown and cut-off input and the text
 * logged for it. One case sends a complete frame through the ring buffer and HylControlProcessor,
 * so framing and CRC are covered too. The cases share no data, so their order does not matter.
 */
#include <QtTest>

#include <memory>
#include <vector>

#include "common/CircularByteBuffer.h"
#include "hyiface/protocol/HylControlMessage.h"
#include "hyiface/protocol/HylControlProcessor.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "support/DataCollectEncoder.h"
#include "support/LogCapture.h"

using Bytes = std::vector<uint8_t>;
// QTest::addColumn and QFETCH store cells as meta-types, so the byte vector has to be declared as
// one before a table can hold it.
Q_DECLARE_METATYPE(Bytes)

namespace {

// Takes ownership of the raw pointer that create() returns. For an empty vector data() may be
// null, so create() has to go by the size of 0.
std::unique_ptr<HylDataCollectCmd> decode(const Bytes &payload)
{
    return std::unique_ptr<HylDataCollectCmd>(HylDataCollectCmd::create(payload.data(), payload.size()));
}

// Gives null both when the command has no chunk for the mask and when the chunk is of another
// class. The result shares ownership, so it may outlive a temporary command, as in the processing
// type test.
template<class T>
std::shared_ptr<T> chunk(const HylDataCollectCmd &cmd, DataCollMask kind)
{
    return std::dynamic_pointer_cast<T>(cmd.getChunk(kind));
}

} // namespace

// Qt Test runs each private slot as a case, and a slot ending in _data fills the table for the
// slot of the same name. QVERIFY and QCOMPARE return from the slot on failure, so a check on a
// pointer or size protects the reads after it.
class TestDataCollect : public QObject
{
    Q_OBJECT
private slots:
    // In these rows bit 0x08 calls for a second byte, which repeats the spectrum and wave bits:
    // 0x38 gives 0x38, 0x30. Without 0x08, as in 0x10, the request is one byte long.
    void requestBytes_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("spectrum and wave with times") << 0x38 << Bytes{0x38, 0x30};
        QTest::newRow("wave with time") << 0x28 << Bytes{0x28, 0x20};
        QTest::newRow("spectrum with time") << 0x18 << Bytes{0x18, 0x10};
        QTest::newRow("spectrum alone") << 0x10 << Bytes{0x10};
    }
    void requestBytes()
    {
        QFETCH(int, mask);
        QFETCH(Bytes, bytes);
        HylDataCollectCmd request(static_cast<uint8_t>(mask));
        QCOMPARE(request.commandCode(), uint8_t('C'));
        // The buffer is longer than the two bytes expected at most, and its 0xEE filling shows up
        // in the comparison if serialize() counts a byte that it did not write.
        Bytes out(4, 0xEE);
        uint64_t length = 0;
        request.serialize(&length, out.data());
        QCOMPARE(length, uint64_t(bytes.size()));
        out.resize(length);
        QCOMPARE(out, bytes);
    }

    // Sends each kind of chunk in one answer. Negative values and 65535 show whether each field is
    // read with the right sign and width.
    void fullAnswerInBitOrder()
    {
        DcSpectrum spec;
        spec.seqNum = 9;
        spec.procType = 4;
        spec.accumsPerRslt = 3;
        spec.weight = 2;
        spec.ptsBtwFft = 256;
        spec.ptsPerFft = 2048;
        spec.bins = {10, 20, 255};
        DcWaveBlock wave;
        wave.seqNum = 65535;
        wave.dataFormat = 0x98;
        wave.gain = -3;
        wave.sensitivity = -1705;
        wave.samples = {1, 2, 3, 4, 5, 6};
        const Bytes payload = DataCollectEncoder()
                                  .humidity(456)
                                  .temperature(-123)
                                  .spectrum(spec)
                                  .wave(wave)
                                  .heading(1, -2, 3, -4, 5, -6)
                                  .specTime(11, 1700000000)
                                  .wavTime(0, 1700000001)
                                  .payload();
        const auto cmd = decode(payload);
        QCOMPARE(cmd->scanMask(), uint8_t(0x3E));

        // Both readings travel as whole tenths: 456 is read as 45.6 and -123 as -12.3.
        QCOMPARE(chunk<DataCollHumidityChunk>(*cmd, DataCollHumidity)->humidity(), 45.6f);
        QCOMPARE(chunk<DataCollTemperatureChunk>(*cmd, DataCollTemperature)->temperature(), -12.3f);

        const auto s = chunk<DataCollSpecChunk>(*cmd, DataCollSpectrum);
        QVERIFY(s);
        QCOMPARE(s->seqNum(), uint16_t(9));
        QCOMPARE(s->numBytes(), uint16_t(3));
        // The test sets neither this rate nor the full scale checked further down, so changing the
        // defaults behind 64000 or 6000 breaks these comparisons.
        QCOMPARE(s->sampleRate(), 64000u);
        QCOMPARE(s->accumsPerRslt(), uint16_t(3));
        QCOMPARE(s->weight(), uint16_t(2));
        QCOMPARE(s->ptsBtwFft(), uint16_t(256));
        QCOMPARE(s->ptsPerFft(), uint16_t(2048));
        // The range of three bytes is allowed because numBytes() was compared with 3 before.
        QCOMPARE(Bytes(s->specData(), s->specData() + 3), spec.bins);

        const auto w = chunk<DataCollWavChunk>(*cmd, DataCollWave);
        QVERIFY(w);
        QCOMPARE(w->seqNum(), uint16_t(65535));
        QCOMPARE(w->dataFormat(), uint8_t(0x98));
        QCOMPARE(w->numBytes(), uint16_t(6));
        QCOMPARE(w->gain(), int8_t(-3));
        QCOMPARE(w->sensitivity(), int16_t(-1705));
        QCOMPARE(w->fullScale_mV(), int16_t(6000));
        QCOMPARE(Bytes(w->wavData(), w->wavData() + 6), wave.samples);

        const auto h = chunk<DataCollHeadingChunk>(*cmd, DataCollHeading);
        QVERIFY(h);
        QCOMPARE(h->accY(), int16_t(-2));
        QCOMPARE(h->magZ(), int16_t(-6));
        const auto st = chunk<DataCollSpecTimeChunk>(*cmd, DataCollSpecTime);
        QCOMPARE(st->sampsIntoSec(), 11u);
        QCOMPARE(st->time(), 1700000000);
        QCOMPARE(chunk<DataCollWavTimeChunk>(*cmd, DataCollWavTime)->time(), 1700000001);
    }

    // The fixed part grows from 17 to 21 bytes when the processing type carries the accumulations
    // and the weighting, two bytes each. Type 2 carries neither, and both getters then give 0.
    void spectrumFieldOrderFollowsProcessingType_data()
    {
        QTest::addColumn<int>("procType");
        QTest::addColumn<int>("accums");
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("fixedPart");
        QTest::newRow("type 5: accumulations first") << 5 << 7 << 1 << 21;
        QTest::newRow("type 6: weighting first") << 6 << 7 << 1 << 21;
        QTest::newRow("type 2: neither") << 2 << 0 << 0 << 17;
    }
    void spectrumFieldOrderFollowsProcessingType()
    {
        QFETCH(int, procType);
        QFETCH(int, accums);
        QFETCH(int, weight);
        QFETCH(int, fixedPart);
        DcSpectrum spec;
        spec.procType = uint16_t(procType);
        // The two numbers differ so that reading the fields in the wrong order shows as 1 and 7
        // instead of 7 and 1. They are set for type 2 as well, where they must not come through.
        spec.accumsPerRslt = 7;
        spec.weight = 1;
        spec.bins = {42, 43};
        const Bytes payload = DataCollectEncoder().spectrum(spec).payload();
        // One mask byte, the fixed part and two bins: 1 + 21 + 2 = 24 bytes for types 5 and 6, and
        // 1 + 17 + 2 = 20 for type 2.
        QCOMPARE(int(payload.size()), 1 + fixedPart + 2);
        QCOMPARE(payload[1 + fixedPart], uint8_t(42)); // the bins start right after the fixed part
        const auto s = chunk<DataCollSpecChunk>(*decode(payload), DataCollSpectrum);
        QCOMPARE(int(s->accumsPerRslt()), accums);
        QCOMPARE(int(s->weight()), weight);
        QCOMPARE(s->ptsPerFft(), uint16_t(1024));
        QCOMPARE(s->specData()[1], uint8_t(43));
    }

    void twoBytesOfBitZeroAreSkipped()
    {
        // If the two bytes were not stepped over, 0xAA and 0xBB would be read as the temperature
        // instead of 215.
        const Bytes payload = DataCollectEncoder().skipped(0xAA, 0xBB).temperature(215).payload();
        const auto cmd = decode(payload);
        QCOMPARE(chunk<DataCollTemperatureChunk>(*cmd, DataCollTemperature)->temperature(), 21.5f);
        QVERIFY(!cmd->getChunk(DataCollWave));
        QVERIFY(!decode(DataCollectEncoder().skipped(1, 2).payload())->getChunk(DataCollHumidity));
    }

    void extendedEntries()
    {
        // The capture has to exist before decode() runs, because the message is written during
        // parsing. Exactly one line is expected, so code 0x0110 must pass as 0x10 without a
        // message.
        LogCapture out;
        // Only the low byte of the code counts; an unknown code is skipped by its length.
        const Bytes payload = DataCollectEncoder()
                                  .specTime(5, 77, 0x0110)
                                  .entry(0x02, {9, 9, 9, 9, 9})
                                  .wavTime(6, 88)
                                  .payload();
        const auto cmd = decode(payload);
        QCOMPARE(chunk<DataCollSpecTimeChunk>(*cmd, DataCollSpecTime)->time(), 77);
        QCOMPARE(chunk<DataCollWavTimeChunk>(*cmd, DataCollWavTime)->sampsIntoSec(), 6u);
        QCOMPARE(out.text(), std::string("Got Unexpected Extended Data, Unexpected Mask: 0x2\n"));
    }

    void unexpectedBitDropsTheRest()
    {
        LogCapture out;
        const Bytes payload
            = DataCollectEncoder().temperature(10).unexpected({1, 2, 3}).wavTime(1, 2).payload();
        // The mask is 0x04 for the temperature, 0x08 for the extended part and 0x40 for the
        // unexpected bit. This makes sure the fixture really sets the bit under test.
        QCOMPARE(payload[0], uint8_t(0x4C));
        const auto cmd = decode(payload);
        QVERIFY(cmd->getChunk(DataCollTemperature)); // read before the unexpected bit
        QVERIFY(!cmd->getChunk(DataCollWavTime));    // the extended part went with the rest
        QCOMPARE(out.text(),
                 std::string("Got Unexpected Data in HylDataCollectCmd message. Skipping message.\n"));
    }

    void shortAnswerKeepsWhatItHas()
    {
        DcWaveBlock wave;
        wave.samples = Bytes(30, 0x11);
        Bytes payload = DataCollectEncoder().wave(wave).wavTime(3, 4).payload();
        // One mask byte, the 14 fixed bytes of the wave block and 10 of its 30 samples remain.
        // numBytes() still gives the announced 30, so the buffer must have that size and the
        // samples from index 10 on must be zero.
        payload.resize(1 + 14 + 10); // cut inside the samples
        const auto cmd = decode(payload);
        const auto w = chunk<DataCollWavChunk>(*cmd, DataCollWave);
        QVERIFY(w);
        QCOMPARE(w->numBytes(), uint16_t(30));
        QCOMPARE(w->wavData()[9], uint8_t(0x11));
        QCOMPARE(w->wavData()[10], uint8_t(0)); // what never arrived is zero, not stale memory
        QVERIFY(!cmd->getChunk(DataCollWavTime));

        // An empty payload still gives a command object, with an empty mask, and not a null
        // pointer.
        const auto empty = decode(Bytes{});
        QCOMPARE(empty->scanMask(), uint8_t(0));
    }

    // An answer arrives byte by byte through the control reader; its CRC holds a "*" (0x2A), which must
    // not be taken for the start of a frame. The enquiry frame behind it must still be read.
    void controlReaderDeliversAnswerWhoseCrcHoldsTheSyncByte()
    {
        // Tries temperatures from 0 upwards until one of the last two bytes of the frame, the CRC,
        // is 0x2A. The limit of 30000 ends the search with a failure before int16_t can overflow.
        Bytes frame;
        for (int16_t t = 0;; ++t) {
            frame = DataCollectEncoder().temperature(t).wavTime(0, 1000).frame();
            const size_t n = frame.size();
            if (frame[n - 1] == 0x2A || frame[n - 2] == 0x2A)
                break;
            QVERIFY(t < 30000);
        }
        HylMsgPayload enquiry('E');
        uint64_t enquiryLength = 0;
        const uint8_t *enquiryFrame = enquiry.getMessage(enquiryLength);
        frame.insert(frame.end(), enquiryFrame, enquiryFrame + enquiryLength);

        CircularByteBuffer ring(70000);
        HylControlProcessor reader;
        // One event bound to the ring serves for all dispatches, although the bytes are written to
        // the ring later.
        const ControlResponseEvent event(ring);
        std::vector<uint8_t> codes;
        std::shared_ptr<const HylDataCollectCmd> answer;
        for (uint8_t byte : frame) {
            ring.write(&byte, 1);
            // The flag stays set from the previous byte, so it must be cleared after each write or
            // the inner loop would not run. One byte can need several dispatches, and the end
            // state is looked at after each of them.
            reader.setOutOfData(false);
            while (!reader.outOfData()) {
                reader.dispatch(&event);
                if (reader.isAtEndState()) {
                    const auto payload = reader.message()->payload();
                    // A message without a payload is noted as 0, so it fails the comparison of the
                    // codes below instead of crashing here.
                    codes.push_back(payload ? payload->commandCode() : 0);
                    if (!answer)
                        answer = std::dynamic_pointer_cast<const HylDataCollectCmd>(payload);
                }
            }
        }
        // Exactly two messages, in this order: a false frame start inside the CRC would lose one
        // or add another.
        QCOMPARE(codes, (std::vector<uint8_t>{'C', 'E'}));
        QVERIFY(answer);
        QCOMPARE(answer->scanMask(), uint8_t(0x0C));
        QVERIFY(answer->getChunk(DataCollWavTime));
    }

    // The take methods pass ownership to the caller, who frees the array with delete[]. Afterwards
    // the chunk holds null, so a second take gives null and the memory cannot be freed twice.
    void buffersAreHandedOverOnce()
    {
        DcWaveBlock wave;
        wave.samples = {1, 2, 3};
        DcSpectrum spec;
        spec.bins = {4, 5};
        const auto cmd = decode(DataCollectEncoder().spectrum(spec).wave(wave).payload());
        const auto w = chunk<DataCollWavChunk>(*cmd, DataCollWave);
        std::unique_ptr<uint8_t[]> samples(w->takeWavData());
        QVERIFY(samples);
        QCOMPARE(samples[2], uint8_t(3));
        QVERIFY(!w->wavData());
        QVERIFY(!w->takeWavData());
        const auto s = chunk<DataCollSpecChunk>(*cmd, DataCollSpectrum);
        std::unique_ptr<uint8_t[]> bins(s->takeSpecData());
        QCOMPARE(bins[1], uint8_t(5));
        QVERIFY(!s->takeSpecData());
    }
};

QTEST_GUILESS_MAIN(TestDataCollect)
#include "tst_datacollect.moc"
