#include <QtTest>

#include <QAudioDevice>
#include <QMediaDevices>

#include <functional>
#include <memory>
#include <vector>

#include "acoustics/KvlAudio.h"
#include "acoustics/KvlAudioPlayBuffer.h"
#include "support/PcmBytes.h"

namespace {

// A sink that pulls from the device it is started on, as a real one does, and keeps what it read.
class FakeSink : public KvlAudioSinkHandle
{
public:
    explicit FakeSink(const QAudioFormat &format)
        : m_format(format)
    {}
    void start(QIODevice *device) override
    {
        m_device = device;
        m_state = QAudio::ActiveState;
        QObject::connect(device, &QIODevice::readyRead, &m_context, [this] { pull(); });
        pull();
    }
    void suspend() override { m_state = QAudio::SuspendedState; }
    void resume() override
    {
        m_state = QAudio::ActiveState;
        pull();
    }
    void stop() override
    {
        m_state = QAudio::StoppedState;
        if (onState)
            onState(m_state);
    }
    QAudio::State state() const override { return m_state; }
    QAudio::Error error() const override { return failure; }
    QAudioFormat format() const override { return m_format; }
    void setVolume(qreal volume) override { m_volume = volume; }

    void pull()
    {
        if (m_device && m_state == QAudio::ActiveState && pulling)
            played += m_device->readAll();
    }

    QByteArray played;
    bool pulling = true; // false: a sink that has fallen behind
    qreal m_volume = 0;
    QAudio::Error failure = QAudio::NoError;
    std::function<void(QAudio::State)> onState;

    // The device fails under the sink, which stops by itself as a real one does.
    void fail(QAudio::Error error)
    {
        failure = error;
        m_state = QAudio::StoppedState;
        onState(m_state);
    }

private:
    QObject m_context;
    QAudioFormat m_format;
    QIODevice *m_device = nullptr;
    QAudio::State m_state = QAudio::StoppedState;
};

class FakeBackend : public KvlAudioBackend
{
public:
    KvlAudioDeviceInfo device;
    int sinksMade = 0;
    FakeSink *last = nullptr;

    FakeBackend()
    {
        device.isNull = false;
        device.description = QStringLiteral("Test output");
        device.minimumSampleRate = 8000;
        device.maximumSampleRate = 192000;
        device.supportedSampleFormats = {QAudioFormat::UInt8, QAudioFormat::Int16, QAudioFormat::Int32};
    }
    KvlAudioDeviceInfo defaultOutput() const override { return device; }
    std::unique_ptr<KvlAudioSinkHandle> createSink(const QAudioFormat &format,
                                                   std::function<void(QAudio::State)> onState) override
    {
        ++sinksMade;
        auto sink = std::make_unique<FakeSink>(format);
        sink->onState = std::move(onState);
        last = sink.get();
        return sink;
    }
};

std::shared_ptr<KvlAudio::SData> block(const QByteArray &bytes, int size, int rate, int64_t wallTime = 1)
{
    auto b = std::make_shared<KvlAudio::SData>();
    b->data = bytes;
    b->size = int(bytes.size());
    b->bytesPerSample = uint8_t(size);
    b->sampleRate = rate;
    b->wallTime = wallTime;
    return b;
}

// One second of 16-bit samples i × step (wrapping within 16 bits).
QByteArray second16(int rate, int step = 1)
{
    std::vector<int> s(static_cast<std::size_t>(rate));
    for (int i = 0; i < rate; ++i)
        s[std::size_t(i)] = int16_t(i * step);
    return le16Bytes(s);
}

struct Rig
{
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    KvlAudio audio{backend};
    explicit Rig(int serial = 1234)
    {
        audio.setSerialNo(serial);
        audio.setRegime(CIRFilter::OneDevice);
    }
    QByteArray played() const { return backend->last ? backend->last->played : QByteArray(); }
};

} // namespace

class TestAudioOutput : public QObject
{
    Q_OBJECT

private slots:
    void bytesUnchangedWithoutFilter();
    void upperBytesOfWideSamples();
    void gainScales_data();
    void gainScales();
    void resampledIntoTheDeviceRange();
    void secondEnableKeepsTheSink();
    void serialNumbers();
    void floatOutputWritesNothing();
    void noDeviceNoSink();
    void failedSinkIsTold();
    void systemDeviceList();
    void playBufferStaysBounded();
    void mixingSumsOneSecond();
    void disableStopsAndEmpties();
};

void TestAudioOutput::bytesUnchangedWithoutFilter()
{
    Rig rig;
    const QByteArray bytes = second16(8000, 37);
    rig.audio.handleSndData(block(bytes, 2, 8000), 1234);
    QVERIFY(rig.audio.hasSink());
    QCOMPARE(rig.audio.sinkFormat().sampleRate(), 8000);
    QCOMPARE(rig.audio.sinkFormat().sampleFormat(), QAudioFormat::Int16);
    QCOMPARE(rig.audio.sinkFormat().channelCount(), 1);
    QCOMPARE(rig.backend->last->m_volume, 1.0);
    QCOMPARE(rig.played(), bytes);
}

void TestAudioOutput::upperBytesOfWideSamples()
{
    Rig rig;
    QByteArray bytes;
    for (int i = 0; i < 8000; ++i)
        bytes.append(char(0x11)).append(char(i & 0xFF)).append(char(0x80 | (i & 0x0F)));
    rig.audio.handleSndData(block(bytes, 3, 8000), 1234);
    const QByteArray played = rig.played();
    QCOMPARE(played.size(), 16000);
    for (int i = 0; i < 8000; ++i) {
        QCOMPARE(uint8_t(played[2 * i]), uint8_t(i & 0xFF));
        QCOMPARE(uint8_t(played[2 * i + 1]), uint8_t(0x80 | (i & 0x0F)));
    }
}

void TestAudioOutput::gainScales_data()
{
    QTest::addColumn<double>("gain");
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");

    QTest::newRow("gain 2.7: scale 2, × 4") << 2.7 << 1000 << 4000;
    QTest::newRow("gain -2: halved") << -2.0 << 1001 << 500;
    QTest::newRow("gain held to 16 bits") << 3.0 << 10000 << 32767;
    QTest::newRow("negative held to 16 bits") << 3.0 << -10000 << -32768;
}

void TestAudioOutput::gainScales()
{
    QFETCH(double, gain);
    QFETCH(int, in);
    QFETCH(int, out);

    Rig rig;
    rig.audio.handleJobGainChanged(gain);
    rig.audio.handleSndData(block(le16Bytes(std::vector<int>(8000, in)), 2, 8000), 1234);
    const QByteArray played = rig.played();
    QCOMPARE(played.size(), 16000);
    QCOMPARE(played.left(4), le16Bytes({out, out}));
}

// 512000 S/s on a device that takes 192000 at most: each second becomes 192000 samples, and the sink's
// format says 192000.
void TestAudioOutput::resampledIntoTheDeviceRange()
{
    Rig rig;
    rig.audio.handleSndData(block(le16Bytes(std::vector<int>(512000, 321)), 2, 512000), 1234);
    QCOMPARE(rig.audio.sinkFormat().sampleRate(), 192000);
    QCOMPARE(rig.audio.irfilter().resampleRate(), 192000u);
    const QByteArray played = rig.played();
    QCOMPARE(played.size(), 2 * 192000);
    QCOMPARE(played.mid(2 * 100000, 2), le16Bytes({321}));
    rig.audio.handleSndData(block(le16Bytes(std::vector<int>(512000, 321)), 2, 512000), 1234);
    QCOMPARE(rig.backend->sinksMade, 1);
}

void TestAudioOutput::secondEnableKeepsTheSink()
{
    Rig rig;
    rig.audio.handleSndData(block(second16(8000), 2, 8000), 1234);
    QCOMPARE(rig.backend->sinksMade, 1);
    rig.audio.handleEnableAudio(true, 1234, 8000);
    rig.audio.handleEnableAudio(true, 1234, 8000);
    QCOMPARE(rig.backend->sinksMade, 1);
    // Another output device (another description) makes a new sink at the next enable.
    rig.backend->device.description = QStringLiteral("Headphones");
    rig.audio.handleEnableAudio(true, 1234, 8000);
    QCOMPARE(rig.backend->sinksMade, 2);
    // A new stream rate re-makes it with the block.
    rig.audio.handleSndData(block(second16(16000), 2, 16000), 1234);
    QCOMPARE(rig.backend->sinksMade, 3);
    QCOMPARE(rig.audio.sinkFormat().sampleRate(), 16000);
}

void TestAudioOutput::serialNumbers()
{
    Rig one(1234);
    one.audio.handleSndData(block(second16(8000), 2, 8000), 999);
    QVERIFY(!one.audio.hasSink());
    QVERIFY(one.played().isEmpty());

    Rig all(KvlAudio::kAllDevices);
    all.audio.setRegime(CIRFilter::ReplayFile);
    all.audio.handleSndData(block(second16(8000), 2, 8000), 999);
    QCOMPARE(all.played().size(), 16000);
}

void TestAudioOutput::floatOutputWritesNothing()
{
    for (int irType : {0, 1, 2}) {
        Rig rig;
        SIRFilterPar par;
        par.irType = irType;
        rig.audio.irfilter().setIRFilterPar(par);
        rig.audio.irfilter().setCurFormat(QAudioFormat::Float);
        rig.audio.handleSndData(block(second16(8000), 2, 8000), 1234);
        QVERIFY(rig.audio.hasSink());
        QVERIFY(rig.played().isEmpty());
        QCOMPARE(rig.audio.playBuffer()->bytesAvailable(), 0);
    }
}

// No output device at all (a machine without sound): no sink, the blocks are dropped, nothing breaks, and
// the user hears why there is no sound once, not once a second; again after the sound is switched on anew.
void TestAudioOutput::noDeviceNoSink()
{
    Rig rig;
    QSignalSpy told(&rig.audio, &KvlAudio::outputUnavailable);
    rig.backend->device = KvlAudioDeviceInfo{};
    for (int i = 0; i < 3; ++i)
        rig.audio.handleSndData(block(second16(512000 / 4), 2, 512000 / 4), 1234);
    rig.audio.handleEnableAudio(true, 1234, 8000);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().first().toString(), QStringLiteral("no sound output device was found"));
    rig.audio.handleEnableAudio(false, 1234, 8000);
    QVERIFY(!rig.audio.hasSink());
    QCOMPARE(rig.backend->sinksMade, 0);

    rig.audio.handleEnableAudio(true, 1234, 8000);
    rig.audio.handleSndData(block(second16(8000), 2, 8000), 1234);
    QCOMPARE(told.size(), 2);
}

// A sink that stops on an error (the device would not open, or went away) is told once with the device's
// name; a sink stopped because the sound was switched off is not.
void TestAudioOutput::failedSinkIsTold()
{
    Rig rig;
    QSignalSpy told(&rig.audio, &KvlAudio::outputUnavailable);
    rig.audio.handleSndData(block(second16(8000), 2, 8000), 1234);
    QVERIFY(rig.backend->last);
    rig.audio.handleEnableAudio(false, 1234, 8000);
    QCOMPARE(told.size(), 0);

    rig.audio.handleEnableAudio(true, 1234, 8000);
    rig.audio.handleSndData(block(second16(8000), 2, 8000), 1234);
    rig.backend->last->fail(QAudio::OpenError);
    rig.backend->last->fail(QAudio::OpenError);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().first().toString(),
             QStringLiteral("the sound output \"Test output\" could not be opened"));

    rig.audio.handleEnableAudio(false, 1234, 8000);
    rig.audio.handleEnableAudio(true, 1234, 8000);
    rig.audio.handleSndData(block(second16(8000), 2, 8000), 1234);
    rig.backend->last->fail(QAudio::IOError);
    QCOMPARE(told.size(), 2);
    QCOMPARE(told.last().first().toString(),
             QStringLiteral("the sound output \"Test output\" stopped working"));
}

// The system's own device list (none on a machine without sound): whatever it holds, a block is handled.
void TestAudioOutput::systemDeviceList()
{
    KvlAudio audio;
    audio.setSerialNo(5);
    audio.setRegime(CIRFilter::OneDevice);
    audio.handleSndData(block(second16(8000), 2, 8000), 5);
    QCOMPARE(audio.hasSink(), !QMediaDevices::defaultAudioOutput().isNull());
    audio.handleEnableAudio(false, 5, 8000);
}

// A sink that falls behind: at most two seconds of sound wait, the oldest giving way in whole samples;
// once played, bytes are gone (nothing is played twice).
void TestAudioOutput::playBufferStaysBounded()
{
    Rig rig;
    rig.audio.handleSndData(block(second16(8000, 1), 2, 8000), 1234);
    QCOMPARE(rig.played().size(), 16000);
    rig.backend->last->pulling = false;
    for (int s = 2; s <= 6; ++s)
        rig.audio.handleSndData(block(second16(8000, s), 2, 8000), 1234);
    KvlAudioPlayBuffer *buffer = rig.audio.playBuffer();
    QCOMPARE(buffer->bytesAvailable(), 32000);
    QCOMPARE(buffer->droppedBytes(), 3 * 16000);
    rig.backend->last->pulling = true;
    rig.backend->last->pull();
    const QByteArray played = rig.played();
    QCOMPARE(played.size(), 16000 + 32000);
    QCOMPARE(played.mid(16000), second16(8000, 5) + second16(8000, 6));
    QCOMPARE(buffer->bytesAvailable(), 0);
}

// All devices (-11, regime 1): the blocks of one clock second are summed; the block of the next second
// closes the group, which then plays as one second.
void TestAudioOutput::mixingSumsOneSecond()
{
    Rig rig(KvlAudio::kAllDevices);
    rig.audio.setRegime(CIRFilter::AllDevices);
    rig.audio.handleSndData(block(le16Bytes(std::vector<int>(8000, 100)), 2, 8000, 50), 11);
    rig.audio.handleSndData(block(le16Bytes(std::vector<int>(8000, 23)), 2, 8000, 50), 12);
    QVERIFY(rig.played().isEmpty());
    rig.audio.handleSndData(block(le16Bytes(std::vector<int>(8000, 7)), 2, 8000, 51), 11);
    QCOMPARE(rig.played(), le16Bytes(std::vector<int>(8000, 123)));
    rig.audio.handleSndData(block(le16Bytes(std::vector<int>(8000, 1)), 2, 8000, 52), 12);
    QCOMPARE(rig.played().mid(16000), le16Bytes(std::vector<int>(8000, 7)));
}

void TestAudioOutput::disableStopsAndEmpties()
{
    Rig rig;
    rig.audio.handleSndData(block(second16(8000), 2, 8000), 1234);
    rig.backend->last->pulling = false;
    rig.audio.handleSndData(block(second16(8000), 2, 8000), 1234);
    QVERIFY(rig.audio.playBuffer()->bytesAvailable() > 0);
    rig.audio.handleEnableAudio(false, 1234, 8000);
    QCOMPARE(rig.backend->last->state(), QAudio::SuspendedState);
    QCOMPARE(rig.audio.playBuffer()->bytesAvailable(), 0);
    // The next block resumes the sink.
    rig.backend->last->pulling = true;
    rig.audio.handleSndData(block(second16(8000), 2, 8000), 1234);
    QCOMPARE(rig.backend->last->state(), QAudio::ActiveState);
    QCOMPARE(rig.played().size(), 2 * 16000);
}

QTEST_GUILESS_MAIN(TestAudioOutput)
#include "tst_audiooutput.moc"
