#include <QtTest>

#include <algorithm>
#include <cmath>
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

// What a consumer sees of a payload, in a line.
std::string summary(const std::shared_ptr<HylStreamMessagePayload> &p)
{
    std::ostringstream out;
    if (const auto h = std::dynamic_pointer_cast<HylStreamEventHeaderPayload>(p)) {
        const auto &setup = h->streamSetupChunk();
        out << "header key=" << bool(h->eventKey()) << " dev=" << h->deviceInfoChunks().size()
            << " status=" << h->streamStatusChunks().size() << " setup="
            << (setup.wavSetup()   ? "wav"
                : setup.fftSetup() ? "fft"
                                   : "none")
            << " ampl=" << h->amplScalingChunks().size();
    } else if (const auto d = std::dynamic_pointer_cast<HylStreamDataPayload>(p)) {
        out << "data key=" << bool(d->eventKey());
        if (d->data())
            out << " samples=" << d->data()->numSamples() << (d->data()->isCorrupted() ? " cut" : "");
    } else if (const auto st = std::dynamic_pointer_cast<HylStatusDataPayload>(p)) {
        out << "status" << (st->trigChunk() ? " trig" : "") << (st->headChunk() ? " head" : "")
            << (st->temhumChunk() ? " temhum" : "") << (st->battChunk() ? " batt" : "");
    } else if (const auto n = std::dynamic_pointer_cast<HylStreamNotifyPayload>(p)) {
        out << "notify " << n->errorCode() << " " << n->errorStr();
    }
    return out.str();
}
} // namespace

class TestStreamProcessor : public QObject
{
    Q_OBJECT
private slots:
    // Every frame of a stream is decoded the same way whatever way the connection splits it. Junk costs
    // itself and the frame its start hit: the notification before "garb" is dropped (its length leads to
    // no frame), the frame of an unknown code with the junk; an empty data frame, last, is a frame.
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
            frame('0', notify(2)),
            Bytes{'g', 'a', 'r', 'b'},
            frame('3', Bytes{'*', '*', 1, 2, 3}),
            frame('5', cat({trigStatus(2, {1, 4, 0, 0, 0}), tempHumid(215, 400), endOfStatus()})),
            frame('0', notify(3)),
            frame('1', Bytes{}),
        });

        for (const auto &split : deliverySplits(all.size())) {
            const Decoded d = feed(all, split);
            QVERIFY(!d.stalled);
            QVERIFY2(QString::fromStdString(d.output).contains("Unknown message on stream. Code=3\n"),
                     d.output.c_str());
            QCOMPARE(d.payloads.size(), size_t(5));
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

            auto empty = std::dynamic_pointer_cast<HylStreamDataPayload>(d.payloads[4]);
            QVERIFY(empty && !empty->eventKey() && !empty->data());
        }
    }

    // Junk that holds a "*" (a stray byte, a line hit) or a frame cut off mid-way (its bytes lost and the
    // next frame's in their place): the reader drops the junk, the frame whose length leads into it, and
    // reads every other frame as it was sent, whatever way the connection splits the bytes; no byte
    // reaches a consumer as a sample that was not one.
    void junkAndCutFramesCostOnlyThemselves_data()
    {
        QTest::addColumn<QList<int>>("layout"); // frame indices; -1..-n junk pieces; 100 + i frame i cut
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("junk with a * and a length of a whole frame")
            << QList<int>{0, -1, 1, 2} << QList<int>{1, 2};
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

    // Frames the byte layouts define, each between two whole frames: read whole, its payload by the
    // payload readers' rules (trailing bytes ignored, an unknown type or version ends the reading, a
    // payload without its chunks delivered), whether the bytes come at once or one by one.
    void framesTheLayoutsDefineAreRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");
        const Bytes key = eventKey(0, 1000, 7);
        Bytes samples(3 * 40);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = uint8_t(i * 7);
        const Bytes data = dataChunk(0, 1, 0x83, 40, samples);
        const Bytes hdr = cat({key, deviceInfo(0, 5, {1, 2, 3}, 1234, -1700), streamStatus(1, 2, 3, 1, 1, 1),
                               wavSetup(8000, 0, 0x83, 1)});
        const auto row = [](const char *name, const Bytes &f, const auto &expected) {
            QTest::newRow(name) << QByteArray(reinterpret_cast<const char *>(f.data()), qsizetype(f.size()))
                                << QStringList(expected);
        };
        row("data, 1 byte after its chunks", frame('1', cat({key, data, Bytes{0xAA}})),
            "data key=1 samples=40");
        row("data, 4 bytes after its chunks", frame('1', cat({key, data, Bytes{'1', '*', 0, 9}})),
            "data key=1 samples=40");
        row("header, 3 bytes after its chunks", frame('2', cat({hdr, Bytes{'2', '*', 0}})),
            "header key=1 dev=1 status=1 setup=wav ampl=0");
        row("header with a chunk of an unknown type",
            frame('2', cat({key, rawChunk('Z', 0, Bytes(8, 1)), hdr})),
            "header key=1 dev=0 status=0 setup=none ampl=0");
        row("header with a data chunk", frame('2', cat({key, data, wavSetup(8000, 0, 0x83, 1)})),
            "header key=1 dev=0 status=0 setup=none ampl=0");
        row("header, device info of version 4", frame('2', cat({key, rawChunk('D', 4, Bytes(8, 0)), hdr})),
            "header key=1 dev=0 status=0 setup=none ampl=0");
        row("header, status, set-up and scaling of other versions",
            frame('2', cat({key, streamStatus(1, 2, 3, 1, 1, 1, 7), wavSetup(8000, 0, 0x83, 1, 3),
                            rawChunk('G', 9, Bytes(20, 0))})),
            "header key=1 dev=0 status=1 setup=wav ampl=1");
        row("data with a chunk of an unknown type",
            frame('1', cat({key, rawChunk('Q', 0, Bytes(6, '*')), data})), "data key=1");
        row("data chunk of version 5", frame('1', cat({key, dataChunk(0, 1, 0x83, 40, samples, 5)})),
            "data key=1");
        row("event key of version 2", frame('1', cat({rawChunk('A', 2, Bytes(12, 0)), data})), "data key=0");
        row("data payload of its key alone", frame('1', key), "data key=1");
        row("data payload of 3 bytes", frame('1', Bytes{'A', 0, 0}), "data key=0");
        row("data chunk cut short by the payload's end",
            frame('1', cat({key, Bytes(data.begin(), data.end() - 10)})), "data key=1 samples=40 cut");
        Bytes starts = samples;
        const Bytes inside = {'5', '*', 0, 9, 'J', 0, '1', '*', 0, 20, 'A', 2, '2', '*', 0, 4, 'B', 0};
        std::copy(inside.begin(), inside.end(), starts.begin() + 30);
        row("data whose samples hold frame starts", frame('1', cat({key, dataChunk(0, 1, 0x83, 40, starts)})),
            "data key=1 samples=40");
        row("status with a chunk of an unknown type",
            frame('5', cat({tempHumid(1, 2), rawChunk('M', 0, Bytes(4, 0)), trigStatus(1, {1, 0, 0, 0, 0})})),
            "status temhum");
        row("status, end of status of version 3",
            frame('5', cat({tempHumid(1, 2), rawChunk('J', 3, {}), trigStatus(1, {1, 0, 0, 0, 0})})),
            "status temhum");
        row("empty status payload", frame('5', {}), "status");
        row("notification of 6 bytes", frame('0', Bytes{0, 0, 0, 3, 7, 7}), "notify 3 Stream is stopped.");
        row("notification of 2 bytes", frame('0', Bytes{0, 3}), "notify 0 No error.");
        row("notification code 256", frame('0', notify(256)), "notify 256 Unknown Stream Error.");
        // A frame of a code this reader does not know (a later firmware's) is skipped whole: the frames on
        // both sides of it are read.
        const Bytes header = frame('2', hdr);
        row("a frame of an unknown code between known ones",
            cat({frame('0', notify(3)), frame('3', Bytes{'*', '*', 1, 2, 3}), frame('0', notify(2)),
                 frame('0', notify(0)), header, header}),
            QStringList{"notify 3 Stream is stopped.", "notify 2 Stream timeout.", "notify 0 No error.",
                        "header key=1 dev=1 status=1 setup=wav ampl=0",
                        "header key=1 dev=1 status=1 setup=wav ampl=0"});
    }
    void framesTheLayoutsDefineAreRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        const Bytes all
            = cat({frame('0', notify(4)), Bytes(bytes.begin(), bytes.end()), frame('0', notify(5))});
        for (const size_t block : {all.size(), size_t(1)}) {
            const Decoded d = feed(all, {block});
            QVERIFY(!d.stalled);
            QStringList got;
            for (const auto &p : d.payloads)
                got << QString::fromStdString(summary(p));
            QCOMPARE(got, QStringList("notify 4 Invalid start message.") + expected
                              + QStringList("notify 5 Device is logging, could not start stream."));
            const QString output = QString::fromStdString(d.output);
            QVERIFY2(!output.contains("out of step"), qPrintable(output));
            // Named once; frames of the codes read are not named.
            const bool unknown = bytes.contains(QByteArray("3*\0\5", 4));
            QCOMPARE(output.count("Unknown message on stream."), int(unknown));
            if (unknown)
                QVERIFY2(output.contains("Unknown message on stream. Code=3\n"), qPrintable(output));
        }
    }

    // A long healthy stream as a device sends it: data frames of 2,000 24-bit samples of Gaussian noise
    // (every byte value, "*" and frame codes among them), a header every 256 frames, in TCP-like pieces of
    // 1 to 65,536 bytes. Every frame comes out once, with its bytes, in order, and nothing else does.
    void healthyStreamLosesNoFrame_data()
    {
        QTest::addColumn<int>("bits");
        for (int bits = 12; bits <= 22; bits += 2)
            QTest::newRow(qPrintable(QStringLiteral("noise of 2^%1 counts").arg(bits))) << bits;
    }
    void healthyStreamLosesNoFrame()
    {
        QFETCH(int, bits);
        constexpr uint16_t kSamples = 2000;
        constexpr int kFrames = 4000;
        std::mt19937_64 rng(uint64_t(bits) * 7919);
        // Near-Gaussian noise of 2^bits counts: the sum of four uniform draws, cheap enough for every
        // sample of every frame to be drawn afresh.
        uint64_t state = uint64_t(bits) * 0x9E3779B97F4A7C15ull | 1;
        const auto uniform = [&state] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return double(state >> 11) * 0x1.0p-53 - 0.5;
        };
        const double scale = double(1 << bits) * std::sqrt(3.0); // four draws of variance 1/12 each
        std::vector<Bytes> samples(kFrames, Bytes(3 * kSamples));
        for (Bytes &frameSamples : samples)
            for (size_t i = 0; i < frameSamples.size(); i += 3) {
                const double v = (uniform() + uniform() + uniform() + uniform()) * scale;
                const auto count = int32_t(std::clamp(std::lround(v), -8388608L, 8388607L));
                frameSamples[i] = uint8_t(count);
                frameSamples[i + 1] = uint8_t(count >> 8);
                frameSamples[i + 2] = uint8_t(count >> 16);
            }
        const auto window = [&](int i) {
            return samples[size_t(i)].data();
        };
        const Bytes header = frame('2', cat({eventKey(0, 1000, 0), deviceInfo(0, 5, {1, 2, 3}, 1234, -1700),
                                             streamStatus(1, 2, 3, 1, 1, 1), wavSetup(512000, 0, 0x83, 1)}));
        Bytes all;
        for (int i = 0; i < kFrames; ++i) {
            if (i % 256 == 0)
                all.insert(all.end(), header.begin(), header.end());
            const Bytes f = frame('1', cat({eventKey(0, 1000 + i / 256, uint64_t(i)),
                                            dataChunk(uint32_t(i) * kSamples, 1, 0x83, kSamples,
                                                      Bytes(window(i), window(i) + 3 * kSamples))}));
            all.insert(all.end(), f.begin(), f.end());
        }

        LogCapture out;
        CircularByteBuffer buffer(3 * 1024 * 1024);
        HylStreamProcessor reader(HylStreamWaveform);
        StreamInputEvent event(buffer);
        int headers = 0;
        int next = 0; // the data frame expected next
        QString wrong;
        const auto take = [&] {
            do {
                reader.dispatch(&event);
                if (!reader.isAtEndState() || !reader.message() || !wrong.isEmpty())
                    continue;
                const auto p = reader.message()->payload();
                if (std::dynamic_pointer_cast<HylStreamEventHeaderPayload>(p)) {
                    if (next % 256 != 0 || headers++ != next / 256)
                        wrong = QStringLiteral("a header before frame %1").arg(next);
                    continue;
                }
                const auto d = std::dynamic_pointer_cast<HylStreamDataPayload>(p);
                if (!d || !d->data() || !d->eventKey() || d->eventKey()->seqNum() != uint64_t(next)
                    || d->data()->numSamples() != kSamples || d->data()->isCorrupted()
                    || !std::equal(window(next), window(next) + 3 * kSamples, d->data()->data().get()))
                    wrong = QStringLiteral("frame %1 came as: %2")
                                .arg(next)
                                .arg(QString::fromStdString(summary(p)));
                ++next;
            } while (!reader.outOfData());
        };
        std::uniform_int_distribution<size_t> piece(1, 65536);
        for (size_t pos = 0; pos < all.size();) {
            const uint64_t stored = buffer.write(all.data() + pos, std::min(piece(rng), all.size() - pos));
            QVERIFY(stored > 0);
            pos += stored;
            reader.notifyDataAvailable();
            take();
        }
        if (reader.isHoldingFrame()) {
            reader.drain();
            take();
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(next, kFrames);
        QCOMPARE(headers, (kFrames + 255) / 256);
        QCOMPARE(reader.skippedBytes(), uint64_t(0));
        QVERIFY2(out.text().empty(), out.text().c_str());
    }

    // A frame is taken once the bytes after it show the next frame's start: till then nothing is consumed.
    void waitsForAWholeHeaderWithoutConsuming()
    {
        CircularByteBuffer buffer(HylStreamProcessor::MinBufferCapacity);
        HylStreamProcessor reader(HylStreamSpectrum);
        const Bytes f = cat({frame('0', notify(2)), Bytes{'1', '*'}});
        buffer.write(f.data(), 3);
        reader.notifyDataAvailable();
        StreamInputEvent event(buffer);
        reader.dispatch(&event);
        QVERIFY(reader.outOfData());
        QCOMPARE(buffer.size(), uint64_t(3));
        QVERIFY(!reader.isAtEndState());

        buffer.write(f.data() + 3, f.size() - 4);
        reader.notifyDataAvailable();
        reader.dispatch(&event);
        QVERIFY(reader.outOfData()); // the frame is whole, the next one's start not here yet
        QCOMPARE(buffer.size(), uint64_t(f.size() - 1));

        buffer.write(f.data() + f.size() - 1, 1);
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
        const Bytes all = cat({frame('0', notify(3)), frameHeader('1', 0xFFFF), frame('0', notify(4))});
        for (const auto &split : deliverySplits(all.size())) {
            const Decoded d = feed(all, split, 1024);
            QVERIFY(!d.stalled);
            QCOMPARE(d.payloads.size(), size_t(2));
            QCOMPARE(std::dynamic_pointer_cast<HylStreamNotifyPayload>(d.payloads[1])->errorCode(), 4u);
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
