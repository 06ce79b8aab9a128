#include <QtTest>

#include <algorithm>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

#include "common/CircularByteBuffer.h"
#include "hyiface/protocol/HylStreamProcessor.h"
#include "support/LogCapture.h"
#include "support/StreamEncoder.h"

using namespace StreamEncoder;

namespace {
struct Decoded
{
    std::vector<std::shared_ptr<HylStreamMessagePayload>> payloads;
    std::string output;
    bool stalled = false;
};

// Delivers the bytes in blocks of the given sizes (cycled) the way the device link does: append,
// notify, dispatch until out of data, taking each message the reader ends on.
Decoded feed(const Bytes &all, const std::vector<size_t> &blocks,
             uint64_t capacity = HylStreamProcessor::MinBufferCapacity,
             HylStreamType type = HylStreamWaveform)
{
    Decoded d;
    LogCapture out;
    CircularByteBuffer buffer(capacity);
    HylStreamProcessor reader(type);
    size_t pos = 0;
    size_t block = 0;
    int idleRounds = 0;
    StreamInputEvent event(buffer);
    const auto dispatch = [&] {
        do {
            reader.dispatch(&event);
            if (reader.isAtEndState() && reader.message())
                d.payloads.push_back(reader.message()->payload());
        } while (!reader.outOfData());
    };
    while (pos < all.size()) {
        const size_t n = std::min(blocks[block++ % blocks.size()], all.size() - pos);
        const uint64_t stored = buffer.write(all.data() + pos, n);
        pos += stored;
        idleRounds = stored ? 0 : idleRounds + 1;
        if (idleRounds > 2) {
            d.stalled = true;
            break;
        }
        reader.notifyDataAvailable();
        dispatch();
    }
    // The stream ends here: a frame held for the bytes after it is taken as it is.
    if (reader.isHoldingFrame()) {
        reader.drain();
        dispatch();
    }
    d.output = out.text();
    return d;
}

std::vector<std::vector<size_t>> deliverySplits(size_t total)
{
    std::vector<std::vector<size_t>> splits = {{1}, {2}, {3}, {4}, {5}, {7}, {13}, {64}, {total}};
    std::mt19937 rng(20261213);
    for (int i = 0; i < 12; ++i) {
        std::vector<size_t> s;
        s.reserve(64);
        std::uniform_int_distribution<size_t> size(1, 40);
        for (int k = 0; k < 64; ++k)
            s.push_back(size(rng));
        splits.push_back(s);
    }
    return splits;
}
} // namespace

class TestStreamProcessor : public QObject
{
    Q_OBJECT
private slots:
    // Every frame of a stream is decoded the same way whatever way the connection splits it,
    // including garbage before and between frames, a frame of an unknown code and an empty data frame
    // (both junk: no frame of a known kind holds nothing).
    void decodesTheSameOverEveryDeliverySplit()
    {
        Bytes samples(3 * 2 * 40);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = uint8_t(i);
        const Bytes all = cat({
            Bytes{'x', 'y', 'z'},
            frame('2', cat({eventKey(1, 1000, 0, 0), deviceInfo(1, 5, {2, 1, 13}, 1001, -1700, 1),
                            streamStatus(0, 0, 0, 0, 1, 1), wavSetup(32000, 0, 0x83, 1)})),
            frame('1', cat({eventKey(1, 1000, 0, 0), dataChunk(0, 2, 0x83, 40, samples)})),
            Bytes{'g', 'a', 'r', 'b'},
            frame('3', Bytes{'*', '*', 1, 2, 3}),
            frame('5', cat({trigStatus(2, {1, 4, 0, 0, 0}), tempHumid(215, 400), endOfStatus()})),
            Bytes{'x', 'y'},
            frame('0', notify(3)),
            frame('1', Bytes{}),
        });

        for (const auto &split : deliverySplits(all.size())) {
            const Decoded d = feed(all, split);
            QVERIFY(!d.stalled);
            QVERIFY(QString::fromStdString(d.output).contains("Unknown message on stream. Code=3\n"));
            QCOMPARE(d.payloads.size(), size_t(4));
            for (const auto &p : d.payloads)
                QCOMPARE(p->m_streamType, HylStreamWaveform);

            auto hdr = std::dynamic_pointer_cast<HylStreamEventHeaderPayload>(d.payloads[0]);
            QVERIFY(hdr);
            QCOMPARE(hdr->deviceInfoChunks().at(0)->serialNo(), uint16_t(1001));
            QCOMPARE(hdr->streamSetupChunk().wavSetup()->sampleRate(), 32000u);

            auto data = std::dynamic_pointer_cast<HylStreamDataPayload>(d.payloads[1]);
            QVERIFY(data && data->data());
            QCOMPARE(data->data()->numSamples(), uint16_t(40));
            QVERIFY(std::equal(samples.begin(), samples.end(), data->data()->data().get()));

            auto status = std::dynamic_pointer_cast<HylStatusDataPayload>(d.payloads[2]);
            QVERIFY(status && status->trigChunk() && status->temhumChunk());
            QCOMPARE(status->trigChunk()->state()[1], uint8_t(4));

            auto note = std::dynamic_pointer_cast<HylStreamNotifyPayload>(d.payloads[3]);
            QVERIFY(note);
            QCOMPARE(QString::fromStdString(note->errorStr()), QString("Stream is stopped."));
        }
    }

    // Junk before a frame that holds a "*" (a stray byte, a line hit) or a frame cut off mid-way (its
    // bytes lost and the next frame's in their place): the reader drops what does not add up and reads
    // every other frame as it was sent, whatever way the connection splits the bytes; no byte reaches
    // a consumer as a sample that was not one.
    void junkAndCutFramesCostOnlyThemselves_data()
    {
        QTest::addColumn<QList<int>>("layout"); // frame indices; -1..-n junk pieces; 100 + i frame i cut
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("junk with a * and a length of a whole frame")
            << QList<int>{0, -1, 1, 2} << QList<int>{0, 1, 2};
        QTest::newRow("junk posing as a data frame") << QList<int>{0, -2, 1} << QList<int>{0, 1};
        QTest::newRow("a header whose chunks do not add up")
            << QList<int>{0, -3, 1, 2} << QList<int>{0, 1, 2};
        QTest::newRow("junk posing as a notification") << QList<int>{-4, 0, 1} << QList<int>{0, 1};
        QTest::newRow("frame cut off in its samples") << QList<int>{0, 101, 2, 3} << QList<int>{0, 2, 3};
        QTest::newRow("frame cut off in its chunk headers") << QList<int>{0, 201, 2} << QList<int>{0, 2};
        QTest::newRow("frame cut off three bytes before its end")
            << QList<int>{0, 301, 2} << QList<int>{0, 2};
        QTest::newRow("two frames cut in a row") << QList<int>{0, 101, 102, 3} << QList<int>{0, 3};
        // The stream ends with the frame behind it: no bytes come that would tell the start is no frame.
        QTest::newRow("junk posing as the start of a long frame, then the last frame")
            << QList<int>{0, -5, 1} << QList<int>{0, 1};
        QTest::newRow("two of them, then the last frame") << QList<int>{0, -5, -5, 1} << QList<int>{0, 1};
    }
    void junkAndCutFramesCostOnlyThemselves()
    {
        QFETCH(QList<int>, layout);
        QFETCH(QList<int>, expected);
        std::mt19937 rng(101);
        std::vector<Bytes> samples;
        std::vector<Bytes> frames;
        for (int i = 0; i < 4; ++i) {
            Bytes s(3 * 700);
            for (uint8_t &b : s)
                b = uint8_t(rng());
            samples.push_back(s);
            frames.push_back(
                frame('1', cat({eventKey(0, 1000, 0), dataChunk(uint32_t(700 * i), 1, 0x83, 700, s)})));
        }
        const std::vector<Bytes> junk = {
            Bytes{'A', '*', 0xF0, 0x00, 'x'},
            cat({frameHeader('1', 0x7F10), Bytes{'A', 0, 0, 12, 1, 2}}),
            cat({frameHeader('2', 0x20), eventKey(0, 1, 2), Bytes{'z', 'z', 'z'}}),
            Bytes{'0', '*', 0, 4, 0, 0, 1},
            // A data chunk of 2047 samples of 3 bytes: far more than the stream holds after it.
            cat({frameHeader('1', 0x2000), Bytes{'B', 0, 0, 0, 0, 0, 0, 0, 1, 0x83, 0x07, 0xFF}}),
        };
        Bytes all;
        for (int piece : layout) {
            Bytes b;
            if (piece < 0) {
                b = junk[size_t(-piece - 1)];
            } else if (piece >= 100) {
                b = frames[size_t(piece % 100)];
                const size_t from = piece < 200 ? b.size() / 2 : piece < 300 ? 6 : b.size() - 3;
                const size_t count = piece < 200 ? 500 : piece < 300 ? 14 : 3;
                b.erase(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + count));
            } else {
                b = frames[size_t(piece)];
            }
            all.insert(all.end(), b.begin(), b.end());
        }
        for (const auto &split : deliverySplits(all.size())) {
            const Decoded d = feed(all, split);
            QVERIFY(!d.stalled);
            QList<int> got;
            for (const auto &p : d.payloads) {
                const auto data = std::dynamic_pointer_cast<HylStreamDataPayload>(p);
                QVERIFY(data && data->data());
                const auto found = std::find_if(samples.begin(), samples.end(), [&](const Bytes &s) {
                    return data->data()->numSamples() * 3u == s.size()
                           && std::equal(s.begin(), s.end(), data->data()->data().get());
                });
                QVERIFY2(found != samples.end(), "samples that no frame sent");
                got.append(int(found - samples.begin()));
            }
            QCOMPARE(got, expected);
        }
    }

    void waitsForAWholeHeaderWithoutConsuming()
    {
        CircularByteBuffer buffer(HylStreamProcessor::MinBufferCapacity);
        HylStreamProcessor reader(HylStreamSpectrum);
        const Bytes f = frame('0', notify(2));
        buffer.write(f.data(), 3);
        reader.notifyDataAvailable();
        StreamInputEvent event(buffer);
        reader.dispatch(&event);
        QVERIFY(reader.outOfData());
        QCOMPARE(buffer.size(), 3u);
        QVERIFY(!reader.isAtEndState());

        buffer.write(f.data() + 3, f.size() - 3);
        reader.notifyDataAvailable();
        QVERIFY(!reader.outOfData());
        reader.dispatch(&event); // header
        reader.dispatch(&event); // payload
        QVERIFY(reader.isAtEndState());
        auto note = std::dynamic_pointer_cast<HylStreamNotifyPayload>(reader.message()->payload());
        QVERIFY(note);
        QCOMPARE(note->errorCode(), 2u);
        QCOMPARE(note->m_streamType, HylStreamSpectrum);
        reader.dispatch(&event); // end state goes back to looking for a frame
        QVERIFY(!reader.isAtEndState());
        QVERIFY(reader.message()); // the last message stays until the next one replaces it
    }

    // Garbage followed by only the header of a frame, in one block: the frame is still decoded once
    // its payload arrives (the reader keeps a candidate frame start while its header is incomplete).
    void garbageThenBareHeaderKeepsTheFrame()
    {
        const Bytes f = frame('5', tempHumid(1, 2));
        const Bytes all = cat({Bytes{'x', 'y'}, f});
        const Decoded d = feed(all, {6, 100});
        QCOMPARE(d.payloads.size(), size_t(1));
        QVERIFY(std::dynamic_pointer_cast<HylStatusDataPayload>(d.payloads[0])->temhumChunk());
    }

    // The largest frame a device can send fits a buffer of the advertised minimum capacity.
    void largestFrameFitsTheMinimumBuffer()
    {
        const Bytes key = eventKey(0, 1, 2);
        const uint16_t n = uint16_t(HylStreamProcessor::MaxPayload - key.size() - 12);
        Bytes samples(n, 0x5A);
        samples.back() = 0xA5;
        const Bytes payload = cat({key, dataChunk(0, 1, 0x81, n, samples)});
        QCOMPARE(payload.size(), size_t(HylStreamProcessor::MaxPayload));
        const Decoded d = feed(frame('1', payload), {4096});
        QVERIFY(!d.stalled);
        QCOMPARE(d.payloads.size(), size_t(1));
        auto data = std::dynamic_pointer_cast<HylStreamDataPayload>(d.payloads[0]);
        QCOMPARE(data->data()->numSamples(), n);
        QCOMPARE(data->data()->data()[n - 1], uint8_t(0xA5));
        QVERIFY(!data->data()->isCorrupted());
    }

    // A stray "*" announcing more than the receive buffer can ever hold must not stall the stream.
    void falseFrameLongerThanTheBufferIsSkipped()
    {
        const Bytes all = cat({Bytes{'q'}, frameHeader('1', 0xFFFF), frame('0', notify(4))});
        for (const auto &split : deliverySplits(all.size())) {
            const Decoded d = feed(all, split, 1024);
            QVERIFY(!d.stalled);
            QCOMPARE(d.payloads.size(), size_t(1));
            QCOMPARE(std::dynamic_pointer_cast<HylStreamNotifyPayload>(d.payloads[0])->errorCode(), 4u);
            QVERIFY(QString::fromStdString(d.output).contains("exceeds the receive buffer"));
        }
    }

    void twoFramesInOneBlockGiveTwoMessages()
    {
        const Bytes all = cat({frame('0', notify(1)), frame('0', notify(5))});
        const Decoded d = feed(all, {all.size()}, HylStreamProcessor::MinBufferCapacity, HylStreamEpoch);
        QCOMPARE(d.payloads.size(), size_t(2));
        QCOMPARE(std::dynamic_pointer_cast<HylStreamNotifyPayload>(d.payloads[1])->errorCode(), 5u);
        QCOMPARE(d.payloads[1]->m_streamType, HylStreamEpoch);
    }
};

QTEST_GUILESS_MAIN(TestStreamProcessor)
#include "tst_streamprocessor.moc"
