// The device simulator's data streams, read back by the system's stream-frame reader: start and stop
// messages, event headers whose sequence steps by the rate, samples, spectra, status frames,
// notifications and the stream faults.
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "common/CircularByteBuffer.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamProcessor.h"
#include "support/SimStreamPeer.h"
#include "support/StreamEncoder.h"
#include "support/ThreadQuiesce.h"

namespace {

// The peers listen on this one address at fixed ports and the hosts connect to literal port
// numbers, so two tests using the same kind of stream can't run side by side. Within a test, the
// peer has to be built before its host.
const QHostAddress kDevice(QStringLiteral("127.0.0.32"));

// Builds a start request: a four-byte header whose last two bytes are the payload length, 4, then
// two 16-bit values, high byte first. With minutes 1 and flags 0x11 the result is 33 2A 00 04 00
// 01 00 11.
QByteArray startMessage(uint16_t minutes, uint16_t flags)
{
    QByteArray m = QByteArray::fromHex("332A0004");
    for (uint16_t v : {minutes, flags}) {
        m.append(char(v >> 8));
        m.append(char(v & 0xFF));
    }
    return m;
}

// A host end of one stream: connects, decodes everything with the stream reader.
struct StreamHost
{
    QTcpSocket socket;
    QTimer pause;
    // Holds 4 MiB (1 << 22 bytes) of raw stream bytes. The socket handler writes here, and the
    // reader gets at them through the event that take() builds.
    CircularByteBuffer ring{1 << 22};
    HylStreamProcessor reader{HylStreamType(1)};
    QList<std::shared_ptr<HylStreamEventHeaderPayload>> headers;
    QList<std::shared_ptr<HylStreamDataPayload>> data;
    QList<std::shared_ptr<HylStatusDataPayload>> status;
    QList<uint32_t> notifications;
    int afterNotification = 0; // frames of any other kind read after the first notification

    // Wires up all the handlers before connecting, so no signal of the connection is missed. The
    // handlers capture this, so a host has to stay where it was built. It needs a running event
    // loop, such as the one inside QTRY_VERIFY or QSignalSpy::wait, to decode anything.
    explicit StreamHost(quint16 port)
    {
        // A frame is taken once the next one's start shows, or once the bytes stop coming for a moment.
        pause.setSingleShot(true);
        // Every read that leaves a frame held restarts these 50 ms, so drain runs only after a
        // real gap in the bytes, not in the middle of a burst.
        pause.setInterval(50);
        const auto drain = [this] {
            reader.drain();
            take();
        };
        QObject::connect(&pause, &QTimer::timeout, &socket, drain);
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, drain); // nothing more comes
        // The bytes have to be in the ring before the reader is told of them, and take() then
        // decodes what is complete. A last frame has no successor to show where it ends, which is
        // why a held frame starts the timer.
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            const QByteArray b = socket.readAll();
            ring.write(reinterpret_cast<const uint8_t *>(b.constData()), uint64_t(b.size()));
            reader.notifyDataAvailable();
            take();
            if (reader.isHoldingFrame())
                pause.start();
        });
        socket.connectToHost(kDevice, port);
    }
    // The socket says it disconnected as it goes, after the reader and its ring.
    ~StreamHost() { QObject::disconnect(&socket, nullptr, &socket, nullptr); }
    // Dispatches until the reader runs out of data and sorts each finished payload into the list
    // of its type. It is called after every read and every drain, so the lists grow in stream
    // order.
    void take()
    {
        StreamInputEvent event(ring);
        while (!reader.outOfData()) {
            reader.dispatch(&event);
            // A dispatch can leave the reader part way through a frame; only at its end state,
            // with a message present, is there a payload to take.
            if (!reader.isAtEndState() || !reader.message())
                continue;
            const auto p = reader.message()->payload();
            // Checked before the payload is filed, so the first notification doesn't count itself.
            // A payload of a type that none of the lists take is counted here too.
            if (!notifications.isEmpty() && !std::dynamic_pointer_cast<HylStreamNotifyPayload>(p))
                ++afterNotification;
            if (auto h = std::dynamic_pointer_cast<HylStreamEventHeaderPayload>(p))
                headers.append(h);
            else if (auto d = std::dynamic_pointer_cast<HylStreamDataPayload>(p))
                data.append(d);
            else if (auto s = std::dynamic_pointer_cast<HylStatusDataPayload>(p))
                status.append(s);
            else if (auto n = std::dynamic_pointer_cast<HylStreamNotifyPayload>(p))
                notifications.append(n->errorCode());
        }
    }
    // Adds up the samples of the data frames whose key carries this time stamp. It sees only what
    // has been read so far, so the total is final only once a later event's header has arrived.
    int64_t samplesInEvent(int64_t timeStamp) const
    {
        int64_t n = 0;
        for (const auto &d : data)
            if (d->eventKey()->timeStamp() == timeStamp)
                n += d->data()->numSamples();
        return n;
    }
};

// 8000 samples/s, 16-bit, as fast as read.
SimStreamConfig fastWav16()
{
    SimStreamConfig cfg;
    cfg.sampleRate = 8000;
    cfg.bits = 16;
    cfg.realTime = false;
    return cfg;
}

int32_t sample24(const uint8_t *p)
{
    // The three little-endian bytes go into the top of a 32-bit word, so that the signed shift
    // back down extends the sign. Bytes FF FF FF become 0xFFFFFF00 and then -1; bytes 00 00 80
    // become -8388608.
    return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
}

// A 16-bit mono PCM WAV file of the given samples at 8000 samples/s.
bool writeWav16(const QString &path, const QList<int16_t> &samples)
{
    QByteArray b;
    // Appends the lowest given number of bytes of v, low byte first, as WAV requires: 8000 in four
    // bytes is 40 1F 00 00.
    const auto le = [&b](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            b.append(char(v >> (8 * k)));
    };
    const uint32_t data = uint32_t(samples.size()) * 2;
    b.append("RIFF");
    // The RIFF size leaves out its own eight-byte chunk header: seven samples make 14 data bytes,
    // so 50 is written for a file of 58 bytes.
    le(36 + data, 4);
    b.append("WAVEfmt ");
    // The format chunk is 16 bytes long: PCM, one channel, 8000 samples/s, 16000 bytes/s, 2 bytes
    // per sample frame, 16 bits. The rate, byte rate and frame size depend on each other, so
    // change them together.
    le(16, 4);
    le(1, 2);
    le(1, 2);
    le(8000, 4);
    le(16000, 4);
    le(2, 2);
    le(16, 2);
    b.append("data");
    le(data, 4);
    for (int16_t v : samples)
        le(uint16_t(v), 2);
    // A failed open or a short write returns false. The file is closed as f goes out of scope, so
    // the caller can read it as soon as this returns.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a slot once for each row of its
// _data partner. Each test builds its own peer and hosts, so no stream state passes from one to
// the next.
class TestSimStreamPeer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { kvlQuiesceThreadsAtExit(); }
    void wavEventsStepByTheRate();
    void dataFramesAreTheEncodersBytes_data();
    void dataFramesAreTheEncodersBytes();
    void widthChangesAtAnEventAndKeysNumberBlocksEitherWay_data();
    void widthChangesAtAnEventAndKeysNumberBlocksEitherWay();
    void headerFaults_data();
    void headerFaults();
    void spectraAndStatusFrames();
    void spectraKeysNumberThemEitherWay_data();
    void spectraKeysNumberThemEitherWay();
    void durationAndInvalidStart();
    void closingNotificationIsTheLastFrame_data();
    void closingNotificationIsTheLastFrame();
    void wavFileSignal();
};

// Follows one waveform connection through its life: silence before the start, whole events, a stop
// that keeps the connection, and at last a disconnect by the peer.
void TestSimStreamPeer::wavEventsStepByTheRate()
{
    SimStreamConfig cfg;
    cfg.sampleRate = 8000;
    cfg.bits = 24;
    cfg.signal = SimSignal::sine(2000.0, 0.5); // a quarter period per sample: 0, +A, 0, -A
    cfg.realTime = false;
    SimStreamPeer wav(kDevice, cfg);
    QVERIFY2(wav.isListening(), qPrintable(wav.errorString()));
    QCOMPARE(wav.port(), quint16(51678));

    StreamHost host(51678);
    QVERIFY(host.socket.waitForConnected(5000));
    // Nothing comes before the start message.
    QTRY_VERIFY(wav.hasClient());
    QCOMPARE(wav.framesSent(), 0);
    host.socket.write(startMessage(0, 0));
    // The second header already ends the first event, so by the third all 8000 samples of the
    // first event have been read and can be counted.
    QTRY_VERIFY(host.headers.size() >= 3);

    const auto h0 = host.headers[0];
    const auto h1 = host.headers[1];
    // The key's sequence number counts samples and its time stamp counts seconds, so one event
    // moves them by 8000 and 1.
    QCOMPARE(h1->eventKey()->seqNum() - h0->eventKey()->seqNum(), uint64_t(8000));
    QCOMPARE(h1->eventKey()->timeStamp() - h0->eventKey()->timeStamp(), int64_t(1));
    QCOMPARE(h0->streamSetupChunk().wavSetup()->sampleRate(), 8000u);
    QCOMPARE(h0->deviceInfoChunks().size(), 1);
    QCOMPARE(h0->deviceInfoChunks()[0]->serialNo(), uint16_t(1234));
    QCOMPARE(host.samplesInEvent(h0->eventKey()->timeStamp()), int64_t(8000));

    const auto first = host.data[0]->data();
    QCOMPARE(int(first->bitDepth()), 24);
    QVERIFY(!first->isBigEndian());
    const uint8_t *s = first->data().get();
    // The half-scale peak: 0.5 * 8388607 is 4194303.5, which lround takes away from zero to
    // 4194304. Samples are three bytes apart, so s + 3 is the positive peak and s + 9 the negative
    // one.
    const int32_t a = int32_t(std::lround(0.5 * 8388607.0));
    QCOMPARE(sample24(s), 0);
    QCOMPARE(sample24(s + 3), a);
    QCOMPARE(sample24(s + 9), -a);

    // A stop message has no payload, so its length is 0. It ends the stream but not the
    // connection, which is checked after the control messages.
    host.socket.write(QByteArray::fromHex("342A0000"));
    QTRY_VERIFY(!wav.isStreaming());
    const QList<SimStreamControl> m = wav.controlMessages();
    QCOMPARE(m.size(), 2);
    QVERIFY(m[0].isStart && m[0].valid);
    QVERIFY(!m[1].isStart && m[1].valid);
    QVERIFY(m[0].steadyMs <= m[1].steadyMs);
    QVERIFY(host.socket.state() == QAbstractSocket::ConnectedState);

    wav.disconnectClients(true);
    QTRY_COMPARE(host.socket.state(), QAbstractSocket::UnconnectedState);
    QTRY_VERIFY(!wav.hasClient());
}

void TestSimStreamPeer::dataFramesAreTheEncodersBytes_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<bool>("keyPerBlock");
    QTest::newRow("ramp, 24-bit little-endian") << "ramp" << 24 << false << false;
    // At 8000 samples/s this sine repeats every 8 samples, so each second starts at the same
    // phase.
    QTest::newRow("whole-hertz sine, 16-bit big-endian, keys per block") << "sine" << 16 << true << true;
    // 1000.5 periods fit in a second, so each second starts half a period away from the last and
    // the signal repeats only after 16000 samples.
    QTest::newRow("sine of a fraction of a hertz, 24-bit big-endian") << "sine 0.5" << 24 << true << false;
    // Neither a frame nor a second is a multiple of 7: after 3000 samples the loop stands at file
    // sample 4, after 8000 at sample 6.
    QTest::newRow("7-sample file in a loop, 16-bit little-endian") << "file" << 16 << false << false;
}

// Each data frame sent is byte for byte the frame the encoder makes of the signal's samples, across
// frames that end mid-period and events that end mid-frame.
void TestSimStreamPeer::dataFramesAreTheEncodersBytes()
{
    QFETCH(QString, signal);
    QFETCH(int, bits);
    QFETCH(bool, bigEndian);
    QFETCH(bool, keyPerBlock);
    using namespace StreamEncoder;
    constexpr int kRate = 8000;
    // Doesn't divide the rate, so each event is cut into frames of 3000, 3000 and 2000 samples.
    constexpr int kPerFrame = 3000;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("seven.wav"));
    QVERIFY(writeWav16(file, {0, 1000, -1000, 32767, -32768, 12345, -7}));
    SimStreamConfig cfg;
    cfg.sampleRate = kRate;
    cfg.bits = bits;
    cfg.bigEndianSamples = bigEndian;
    cfg.keyPerBlock = keyPerBlock;
    cfg.samplesPerFrame = kPerFrame;
    cfg.realTime = false;
    cfg.signal = signal == "ramp"       ? SimSignal::ramp()
                 : signal == "sine"     ? SimSignal::sine(1000.0, 0.9)
                 : signal == "sine 0.5" ? SimSignal::sine(1000.5, 0.9)
                                        : SimSignal::wavFile(file);
    QVERIFY(cfg.signal.isValid());
    SimStreamPeer wav(kDevice, cfg);

    // A plain socket rather than a StreamHost, because the raw bytes are compared.
    // waitForReadyRead serves this socket alone and runs no event loop, so the peer has to send
    // without help from this thread's loop.
    QTcpSocket socket;
    socket.connectToHost(kDevice, 51678);
    QVERIFY(socket.waitForConnected(5000));
    socket.write(startMessage(0, 0));
    QByteArray in;
    uint64_t first = 0; // the next data frame's first sample
    int frames = 0;
    const int bps = bits / 8;
    // Nine data frames are three whole events, so two event boundaries are crossed.
    while (frames < 9) {
        // Bytes 2 and 3 hold the payload length, high byte first, without the four header bytes:
        // 01 02 means 258, a frame of 262 bytes. Until that many are in, the loop reads more.
        if (in.size() < 4 || in.size() < 4 + qsizetype(uint8_t(in[2]) << 8 | uint8_t(in[3]))) {
            QVERIFY2(socket.waitForReadyRead(5000), "the stream stopped");
            in += socket.readAll();
            continue;
        }
        const qsizetype size = 4 + qsizetype(uint8_t(in[2]) << 8 | uint8_t(in[3]));
        const QByteArray got = in.left(size);
        in.remove(0, size);
        if (got[0] != '1')
            continue;
        // The offset within the current event also limits the frame: at offset 6000 only 2000
        // samples are left, so n is 2000, not 3000.
        const uint64_t inEvent = first % kRate;
        const int n = int(std::min<uint64_t>(kPerFrame, kRate - inEvent));
        Bytes samples;
        for (int i = 0; i < n; ++i) {
            // Signals give samples at 24-bit scale, so 16-bit frames carry them shifted down by 8.
            const uint32_t v
                = uint32_t(cfg.signal.sample(first + uint64_t(i), kRate) >> (bits == 16 ? 8 : 0));
            // For three bytes the shifts are 16, 8, 0 in big-endian order and 0, 8, 16 in
            // little-endian order.
            for (int k = 0; k < bps; ++k)
                samples.push_back(uint8_t(v >> (bigEndian ? 8 * (bps - 1 - k) : 8 * k)));
        }
        // The time stamp is the sender's clock: taken from the frame.
        const int32_t timeStamp = int32_t(uint8_t(got[8]) << 24 | uint8_t(got[9]) << 16
                                          | uint8_t(got[10]) << 8 | uint8_t(got[11]));
        // The frame that starts at sample 11000 lies 3000 into its event: its key says 8000, or
        // 11000 with keyPerBlock.
        const uint64_t seq = first - inEvent + (keyPerBlock ? inEvent : 0);
        // The format byte holds the bytes per sample, plus 0x80 for little-endian samples: 0x83
        // for 24-bit little-endian, 0x02 for 16-bit big-endian.
        const Bytes expected
            = frame('1', cat({eventKey(0, timeStamp, seq),
                              dataChunk(uint32_t(inEvent), 1, uint8_t((bigEndian ? 0 : 0x80) | bps),
                                        uint16_t(n), samples)}));
        QCOMPARE(got,
                 QByteArray(reinterpret_cast<const char *>(expected.data()), qsizetype(expected.size())));
        first += uint64_t(n);
        ++frames;
    }
}

void TestSimStreamPeer::widthChangesAtAnEventAndKeysNumberBlocksEitherWay_data()
{
    QTest::addColumn<bool>("keyPerBlock");
    QTest::newRow("key: the second's first sample") << false;
    QTest::newRow("key: the block's own first sample") << true;
}

// A width set mid-second applies from the next event header, which announces it; every data frame's key
// is the second's first sample, or with keyPerBlock that plus the frame's offset (sampleNum).
void TestSimStreamPeer::widthChangesAtAnEventAndKeysNumberBlocksEitherWay()
{
    QFETCH(bool, keyPerBlock);
    SimStreamConfig cfg;
    cfg.sampleRate = 8000;
    cfg.bits = 24;
    cfg.keyPerBlock = keyPerBlock;
    SimStreamPeer wav(kDevice, cfg);
    StreamHost host(51678);
    QVERIFY(host.socket.waitForConnected(5000));
    host.socket.write(startMessage(0, 0));
    // Waiting for a few data frames makes sure the stream is running at 24 bits before the width
    // is changed.
    QTRY_VERIFY(host.data.size() >= 3);
    cfg.bits = 16;
    // setConfig is given a whole configuration, so the one the peer was built with is reused with
    // only the width altered.
    wav.setConfig(cfg);
    QTRY_VERIFY_WITH_TIMEOUT(host.headers.size() >= 3, 10000);

    // A data frame and the header of its event share a time stamp, which makes it the way to find
    // the header a frame belongs to.
    QHash<int64_t, std::shared_ptr<HylStreamEventHeaderPayload>> headerOf;
    for (const auto &h : host.headers)
        headerOf.insert(h->eventKey()->timeStamp(), h);
    QSet<int> widths;
    for (const auto &d : host.data) {
        const auto h = headerOf.value(d->eventKey()->timeStamp());
        // A time stamp without a header gives a null pointer, so this catches data that no header
        // announced before it is dereferenced.
        QVERIFY(h);
        QCOMPARE(d->data()->bitDepth(), h->streamSetupChunk().wavSetup()->bitDepth());
        widths.insert(d->data()->bitDepth());
        QCOMPARE(d->eventKey()->seqNum(),
                 h->eventKey()->seqNum() + (keyPerBlock ? d->data()->sampleNum() : 0));
    }
    // Without this the loop would also pass on a stream that never changed its width.
    QCOMPARE(widths, QSet<int>({24, 16}));
}

void TestSimStreamPeer::headerFaults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("arg");
    QTest::addColumn<uint64_t>("faultDelta");
    QTest::addColumn<uint32_t>("faultRate");
    // The step is the usual 8000 plus one skipped event of 8000.
    QTest::newRow("sequence gap of one event") << int(SimFault::SequenceGap) << 1 << uint64_t(16000) << 8000u;
    // The false rate shows only in the header's setup; the sequence still steps by the true 8000.
    QTest::newRow("wrong sample rate claimed")
        << int(SimFault::WrongRate) << 16000 << uint64_t(8000) << 16000u;
}

// A header fault spoils exactly one header; the sequence steps by the rate again after it.
void TestSimStreamPeer::headerFaults()
{
    QFETCH(int, kind);
    QFETCH(int, arg);
    QFETCH(uint64_t, faultDelta);
    QFETCH(uint32_t, faultRate);

    SimStreamPeer wav(kDevice, fastWav16());
    StreamHost host(51678);
    QVERIFY(host.socket.waitForConnected(5000));
    host.socket.write(startMessage(0, 0));
    // The fault is added only after a header has been read, because a spoiled header is recognised
    // by its step from the one before.
    QTRY_VERIFY(!host.headers.isEmpty());
    wav.addFault({SimFault::Kind(kind), '2', 1, arg, {}});

    // Lists the headers with a wrong step or a wrong rate, working them out afresh on each poll.
    // The step is unsigned, so a sequence going backwards wraps to a huge number and is listed
    // too.
    auto spoiled = [&] {
        QList<int> at;
        for (int i = 1; i < host.headers.size(); ++i) {
            const uint64_t delta
                = host.headers[i]->eventKey()->seqNum() - host.headers[i - 1]->eventKey()->seqNum();
            if (delta != 8000 || host.headers[i]->streamSetupChunk().wavSetup()->sampleRate() != 8000)
                at.append(i);
        }
        return at;
    };
    // Waits for one header beyond the spoiled one, to see the stream return to normal. For the
    // sequence gap this means later headers keep the gap: falling back to the old count would give
    // a second wrong step.
    QTRY_VERIFY(!spoiled().isEmpty() && spoiled().first() + 1 < host.headers.size());
    const QList<int> at = spoiled();
    QCOMPARE(at.size(), 1);
    const int i = at.first();
    QCOMPARE(host.headers[i]->eventKey()->seqNum() - host.headers[i - 1]->eventKey()->seqNum(), faultDelta);
    QCOMPARE(host.headers[i]->streamSetupChunk().wavSetup()->sampleRate(), faultRate);
    QCOMPARE(int(host.data[0]->data()->bitDepth()), 16);
}

void TestSimStreamPeer::spectraAndStatusFrames()
{
    SimStreamConfig cfg;
    cfg.kind = SimStreamKind::Fft;
    cfg.sampleRate = 32000;
    cfg.fftPoints = 1024;
    cfg.fftBins = 512;
    cfg.samplesBetweenFfts = 512;
    cfg.fftAccum = 8; // 7.8 spectra a second
    cfg.signal = SimSignal::sine(1000.0);
    cfg.realTime = false;
    SimStreamPeer fft(kDevice, cfg);
    QCOMPARE(fft.port(), quint16(51679));
    StreamHost fftHost(51679);
    QVERIFY(fftHost.socket.waitForConnected(5000));
    fftHost.socket.write(startMessage(0, 0));
    // Ten spectra of 4096 samples each span 40960 samples, more than one second of 32000, so at
    // least two headers have come by then.
    QTRY_VERIFY(fftHost.data.size() >= 10);
    QVERIFY(fftHost.headers.size() >= 2);
    const auto setup = fftHost.headers[0]->streamSetupChunk().fftSetup();
    QVERIFY(setup);
    QCOMPARE(setup->sampleRate(), 32000u);
    const auto bins = fftHost.data[0]->data();
    // For a spectrum the number of samples is the number of bins.
    QCOMPARE(int(bins->numSamples()), 512);
    QCOMPARE(int(bins->data()[32]), 200); // 1000 Hz at 31.25 Hz per bin
    QCOMPARE(int(bins->data()[31]), 40);

    SimStreamConfig sc;
    sc.kind = SimStreamKind::Sensor;
    sc.numTriggers = 2;
    // Five states are configured, but numTriggers limits the count reported in the frame to 2.
    sc.triggerStates = {0, 2, 0, 0, 0};
    SimStreamPeer sensor(kDevice, sc);
    QCOMPARE(sensor.port(), quint16(51681));
    StreamHost sensorHost(51681);
    QVERIFY(sensorHost.socket.waitForConnected(5000));
    sensorHost.socket.write(startMessage(0, 0x11)); // temperature/humidity and triggers only
    QTRY_COMPARE(sensorHost.status.size(), 1);
    const auto st = sensorHost.status[0];
    QVERIFY(st->temhumChunk());
    QVERIFY(st->trigChunk());
    // The flags of the start message choose the chunks; those not asked for are null in the
    // payload.
    QVERIFY(!st->headChunk());
    QVERIFY(!st->battChunk());
    QCOMPARE(int(st->trigChunk()->numTrigs()), 2);
    QCOMPARE(int(st->trigChunk()->state()[1]), 2);
    QCOMPARE(sensor.controlMessages()[0].flags, uint16_t(0x11));
}

void TestSimStreamPeer::spectraKeysNumberThemEitherWay_data()
{
    QTest::addColumn<bool>("keyPerBlock");
    QTest::newRow("key: the second's first sample") << false;
    QTest::newRow("key: the spectrum's own first sample") << true;
}

// Several spectra a second: each one's key is its second's first sample (the event header's), or with
// keyPerBlock that plus the spectrum's offset (sampleNum); either way the spectra are a hop apart.
void TestSimStreamPeer::spectraKeysNumberThemEitherWay()
{
    QFETCH(bool, keyPerBlock);
    SimStreamConfig cfg;
    cfg.kind = SimStreamKind::Fft;
    cfg.sampleRate = 32000;
    cfg.samplesBetweenFfts = 512;
    cfg.fftAccum = 8; // a spectrum every 4096 samples
    cfg.keyPerBlock = keyPerBlock;
    cfg.realTime = false;
    // In this kind of stream the limit counts spectra, so exactly 20 data frames arrive.
    cfg.maxSamples = 20;
    SimStreamPeer fft(kDevice, cfg);
    StreamHost host(51679);
    QVERIFY(host.socket.waitForConnected(5000));
    host.socket.write(startMessage(0, 0));
    QTRY_COMPARE(host.data.size(), 20);

    QHash<int64_t, uint64_t> secondFirst;
    for (const auto &h : host.headers)
        secondFirst.insert(h->eventKey()->timeStamp(), h->eventKey()->seqNum());
    // Spectra 0 to 7 start in the first second, 8 to 15 in the next and 16 to 19 in the third, the
    // last one at sample 77824.
    QCOMPARE(secondFirst.size(), 3);
    for (qsizetype i = 0; i < host.data.size(); ++i) {
        const auto &d = host.data.at(i);
        // Spectrum 8 starts at sample 32768: its offset is 768, its second begins at 32000, and
        // its key is 32000, or 32768 with keyPerBlock. The sums rely on the sequence starting from
        // 0.
        const uint64_t first = uint64_t(i) * 4096u;
        QCOMPARE(uint64_t(d->data()->sampleNum()), first % 32000u);
        QCOMPARE(secondFirst.value(d->eventKey()->timeStamp()), first - first % 32000u);
        QCOMPARE(d->eventKey()->seqNum(), keyPerBlock ? first : first - first % 32000u);
    }
}

void TestSimStreamPeer::durationAndInvalidStart()
{
    SimStreamPeer wav(kDevice, fastWav16());
    StreamHost host(51678);
    QVERIFY(host.socket.waitForConnected(5000));

    host.socket.write(QByteArray::fromHex("332A0002 0001")); // a start message of the wrong length
    // A malformed start is answered with notification 4 and recorded as invalid, but the
    // connection stays open for the proper start that follows.
    QTRY_COMPARE(host.notifications, QList<uint32_t>{4});
    QVERIFY(!wav.controlMessages()[0].valid);

    // One minute requested: 60 events of data, then "Stream timeout.", and the connection stays.
    host.socket.write(startMessage(1, 0));
    QTRY_COMPARE_WITH_TIMEOUT(host.notifications.size(), 2, 20000);
    QCOMPARE(host.notifications[1], 2u);
    // Exactly 60 also shows that the malformed start set off no stream of its own.
    QCOMPARE(host.headers.size(), 60);
    QCOMPARE(wav.samplesSent(), qint64(60 * 8000));
    QVERIFY(!wav.isStreaming());

    // Notification 3 closes the connection from the device's side.
    QSignalSpy closed(&host.socket, &QTcpSocket::disconnected);
    wav.sendNotify(3);
    // The host's own drain was connected to this signal before the spy, so the notification has
    // been decoded by the time wait returns.
    QVERIFY(closed.wait(5000));
    QCOMPARE(host.notifications.last(), 3u);

    // A device that is logging answers a start with notification 5 and closes: no data.
    wav.addFault({SimFault::NotifyStart});
    // The same peer accepts a new connection after closing the first. The fault was given no code,
    // and the answer is then 5.
    StreamHost again(51678);
    QVERIFY(again.socket.waitForConnected(5000));
    QSignalSpy refused(&again.socket, &QTcpSocket::disconnected);
    again.socket.write(startMessage(0, 0));
    QVERIFY(refused.wait(5000));
    QCOMPARE(again.notifications, QList<uint32_t>{5});
    QVERIFY(again.data.isEmpty());
}

void TestSimStreamPeer::closingNotificationIsTheLastFrame_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("answeringAStart");
    QTest::newRow("1 sent") << 1 << false;
    QTest::newRow("3 sent") << 3 << false;
    QTest::newRow("5 sent") << 5 << false;
    QTest::newRow("1 answering a start while streaming") << 1 << true;
}

// A notification that closes the connection is the last frame on it, however much data is due: a device
// that stops sends nothing after saying so (the program would take a frame after it for the stream back).
void TestSimStreamPeer::closingNotificationIsTheLastFrame()
{
    QFETCH(int, code);
    QFETCH(bool, answeringAStart);
    SimStreamPeer wav(kDevice, fastWav16()); // as fast as read: data is always due
    StreamHost host(51678);
    QVERIFY(host.socket.waitForConnected(5000));
    host.socket.write(startMessage(0, 0));
    // Data has to be flowing already, so that more frames could follow the notification.
    QTRY_VERIFY(host.data.size() >= 10);
    QSignalSpy closed(&host.socket, &QTcpSocket::disconnected);
    // The fault is added only now, so that the first start gets its stream and the second one is
    // answered with the notification.
    if (answeringAStart) {
        wav.addFault({.kind = SimFault::NotifyStart, .arg = code});
        host.socket.write(startMessage(0, 0));
    } else {
        wav.sendNotify(uint32_t(code));
    }
    QVERIFY(closed.wait(5000));
    QCOMPARE(host.notifications, QList<uint32_t>{uint32_t(code)});
    // The drain on disconnection has run by now, so this includes the frames that were still held
    // when the connection closed.
    QCOMPARE(host.afterNotification, 0);
}

// The sound of a PCM file made by sox: the samples sox reads back, at 24-bit scale, played in a loop.
void TestSimStreamPeer::wavFileSignal()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    QProcess sox;
    // Makes 0.01 s of tone at 8000 samples/s: 80 samples, or 160 bytes once the header is gone.
    sox.start(QStringLiteral("sox"),
              {"-n", "-r", "8000", "-b", "16", "-c", "1", path, "synth", "0.01", "sine", "1000"});
    // waitForFinished also returns false when the program can't be started, so a machine without
    // sox skips the test rather than failing it.
    if (!sox.waitForFinished(10000) || sox.exitCode() != 0)
        QSKIP("sox unavailable");
    QProcess raw;
    // The expected samples are read back from the file itself, so the test needs no knowledge of
    // the level or rounding sox used.
    raw.start(QStringLiteral("sox"), {path, "-t", "raw", "-"});
    QVERIFY(raw.waitForFinished(10000));
    const QByteArray pcm = raw.readAllStandardOutput();
    QCOMPARE(pcm.size(), 160);

    const SimSignal s = SimSignal::wavFile(path);
    QVERIFY2(s.isValid(), qPrintable(s.errorString()));
    QCOMPARE(s.fileRate(), 8000);
    // The cast to int16_t restores the sign before scaling by 256 from 16 to 24 bits: bytes FF FF
    // are 65535, then -1, then -256.
    for (int i = 0; i < 80; ++i)
        QCOMPARE(s.sample(uint64_t(i), 8000),
                 int32_t(int16_t(uint8_t(pcm[2 * i]) | uint8_t(pcm[2 * i + 1]) << 8)) * 256);
    // Sample 80 is one past the end of the file, so it comes from the start of the loop again.
    QCOMPARE(s.sample(80, 8000), s.sample(0, 8000));
    QVERIFY(!SimSignal::wavFile(dir.filePath(QStringLiteral("missing.wav"))).isValid());
}

// Runs the tests under a QCoreApplication: the sockets and timers need an event loop, but no
// display.
QTEST_GUILESS_MAIN(TestSimStreamPeer)
#include "tst_simstreampeer.moc"
