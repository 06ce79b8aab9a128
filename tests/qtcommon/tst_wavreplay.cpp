/*
 * Checks how KvlWAVFile opens WAV files and replays them through its reader thread. A test writes
 * a file, may alter its bytes, and calls headerPrepare, which has to succeed before processData
 * can start the reader. Payloads travel from the reader's thread to the player and from there to
 * the test by signals, so the test must let events run before it counts them. Where the exact work
 * of one tick matters, Stepper stops the reader's timer and runs the ticks one by one; other tests
 * let the timer run and wait for the end. The waveform spectrum set-up is shared by the whole
 * process and is therefore saved and restored around each test.
 */
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylJobSettings.h"
#include "hyiface/device/HylUtil.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "support/WavLogFixture.h"

using namespace WavLogFixture;

namespace {

// One emitted block with the device it belongs to; the shared pointer keeps the samples alive
// after the reader is gone.
struct Payload
{
    HylDeviceId id;
    std::shared_ptr<HylStreamDataPayload> payload;
};

// Plays a prepared file tick by tick: the reader runs its first tick as it starts, its timer is stopped
// as soon as its loop runs, and the test runs each later tick itself, so what one tick emits is seen
// without any timing.
class Stepper : public QObject
{
public:
    // Connects before playback starts, so the payloads of the first tick are not missed.
    explicit Stepper(KvlWAVFile &player)
        : m_player(player)
    {
        connect(&player, &KvlDataFile::streamDataReady, this,
                [this](std::shared_ptr<HylStreamDataPayload> p, HylDeviceId id) {
                    payloads.push_back({id, p});
                });
        connect(&player, &KvlDataFile::threadFinished, this, [this] { ++finished; });
    }
    // Must succeed before tick() is used. It returns false if the player refuses to start or if
    // the timer got in a second tick before the pause.
    bool start()
    {
        if (!m_player.processData())
            return false;
        reader = qobject_cast<KvlWAVDataThread *>(m_player.reader());
        // The pause reaches the reader's thread as soon as its loop runs, behind its first tick.
        reader->pause();
        // The empty call queues up behind the pause, so once it has run the pause has taken
        // effect. Only then do the timer state and the count of ticks mean anything.
        if (!inReader([] {}) || reader->timer()->isActive() || reader->ticksRun() != 1)
            return false;
        QCoreApplication::processEvents(); // what the first tick sent to the player
        // Remembers how many payloads the first tick gave, so that the first call of tick() can
        // hand them out.
        m_firstTick = payloads.size();
        return true;
    }
    // Runs one tick in the reader's thread, as its timer would (the first one ran as the reader
    // started); returns the payloads it emitted.
    std::vector<Payload> tick()
    {
        // The first tick has already run in start(), so its payloads are returned without running
        // another. An optional is used because a first tick with no payloads differs from one
        // already handed out.
        if (m_firstTick) {
            std::vector<Payload> first(payloads.begin(), payloads.begin() + qsizetype(*m_firstTick));
            m_firstTick.reset();
            return first;
        }
        const size_t before = payloads.size();
        // The lambda runs in the reader's thread, so it takes a plain pointer by value and leaves
        // the QPointer member to this thread.
        KvlWAVDataThread *r = reader.data();
        if (inReader([r] { r->tickNow(); }))
            QCoreApplication::processEvents(); // what the tick sent to the player
        // Returns just what arrived since the call began; the result is empty when the samples
        // have run out or the reader has ended.
        return {payloads.begin() + qsizetype(before), payloads.end()};
    }
    // Runs fn in the reader's thread and waits for it; false when the reader has ended.
    bool inReader(std::function<void()> fn)
    {
        // Shared with the queued call, so the flag still exists if the wait times out and the call
        // runs later.
        auto done = std::make_shared<std::atomic<bool>>(false);
        if (!reader)
            return false;
        // The timer is the target because it lives in the reader's thread. The QThread object
        // itself belongs to the thread that created it, and a call queued to it would run there.
        QMetaObject::invokeMethod(
            reader->timer(),
            [fn, done] {
                fn();
                done->store(true);
            },
            Qt::QueuedConnection);
        // Waiting also handles this thread's events, so the reader may finish and be deleted
        // meanwhile; the wait then ends and the result is false unless fn has run.
        return QTest::qWaitFor([&] { return done->load() || !reader || reader->isFinished(); }, 5000)
               && done->load();
    }

    // Everything received since the start, across all ticks; tick() returns slices of it.
    std::vector<Payload> payloads;
    int finished = 0;
    // The player deletes its reader once the reader has reported its end.
    QPointer<KvlWAVDataThread> reader;

private:
    // Held by reference, so the player has to outlive the Stepper. The tests declare the player
    // first for that reason.
    KvlWAVFile &m_player;
    std::optional<size_t> m_firstTick;
};

std::vector<int> sampleCounts(const std::vector<Payload> &ps)
{
    std::vector<int> counts;
    for (const Payload &p : ps)
        counts.push_back(p.payload->data()->numSamples());
    return counts;
}

} // namespace

// The test object lives for the whole run, so the folder is shared by its tests, and files of the
// same name replace each other.
class TestWavReplay : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    SFFT_PARAMS m_savedParams;

    QString file(const Spec &spec, const std::string &name = "TNW1234_20250314_120000")
    {
        QString path = write(m_dir.path(), name, spec);
        // Ends the run, because the QtTest check macros cannot return from a function with a
        // result.
        if (path.isEmpty())
            qFatal("the fixture could not write %s", name.c_str());
        return path;
    }

private slots:
    // QtTest calls init and cleanup around every data row, also when a check in the row has
    // failed.
    void init() { m_savedParams = FFT_Params_WAV.snapshot(); }
    void cleanup()
    {
        // Replay adapts the process-wide waveform spectrum length: put it back for the next test.
        FFT_Params_WAV.setPtsPerFftAndUpdates(m_savedParams.ptsPerFft, m_savedParams.updatesPerSec);
    }

    void pacing_data()
    {
        QTest::addColumn<uint32_t>("rate");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("channels");
        // In these rows the period is the base time times the channels, divided by the divider:
        // 500 ms * 2 / 4 = 250 ms for the stereo file and 1000 ms * 1 / 4 = 250 ms for the same
        // rate in mono.
        QTest::addColumn<qint64>("base");
        QTest::addColumn<int>("divider");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<std::vector<int>>("firstTick"); // sample counts per payload of channel 1
        // A one-second tick of 64,000 samples is cut into blocks of at most 1024: 62 full blocks
        // make 63,488 and the last carries the other 512.
        QTest::newRow("64 kHz 24-bit") << 64000u << 24 << 1 << qint64(1000) << 1 << qint64(1000) << [] {
            std::vector<int> v(62, 1024);
            v.push_back(512);
            return v;
        }();
        // A quarter second is 128,000 samples, exactly 125 full blocks, so no short block follows.
        QTest::newRow("512 kHz 24-bit")
            << 512000u << 24 << 1 << qint64(1000) << 4 << qint64(250) << std::vector<int>(125, 1024);
        // A quarter second is 2000 samples: one full block and the remaining 976.
        QTest::newRow("8 kHz 16-bit")
            << 8000u << 16 << 1 << qint64(1000) << 4 << qint64(250) << std::vector<int>{1024, 976};
        QTest::newRow("8 kHz 16-bit stereo")
            << 8000u << 16 << 2 << qint64(500) << 4 << qint64(250) << std::vector<int>{1024, 976};
        // A quarter second is only 500 samples, less than one block, and goes out as a single
        // short payload.
        QTest::newRow("2 kHz 24-bit")
            << 2000u << 24 << 1 << qint64(1000) << 4 << qint64(250) << std::vector<int>{500};
    }
    void pacing()
    {
        QFETCH(uint32_t, rate);
        QFETCH(int, bits);
        QFETCH(int, channels);
        QFETCH(qint64, base);
        QFETCH(int, divider);
        QFETCH(qint64, period);
        QFETCH(std::vector<int>, firstTick);
        Spec spec;
        spec.sampleRate = rate;
        spec.bits = uint8_t(bits);
        spec.channels = uint16_t(channels);
        spec.serials = {900, 901, 902};
        spec.frames = rate / 2 + 10; // two quarter-second ticks, or the first tick of a one-second pace
        // A one-second tick needs a full second of samples: at 64 kHz the 32,010 frames set above
        // would not fill the first one.
        if (divider == 1)
            spec.frames = rate + 10;
        KvlWAVFile player(file(spec));
        // The speed is set before the header is read here and after it in tickSchedule; the timing
        // must come out right in both orders.
        player.setReplayVel(ReplayRealTime, 1);
        QVERIFY2(player.headerPrepare(true), qPrintable(player.errorString()));
        QCOMPARE(player.baseTime(), base);
        QCOMPARE(int(player.blockDivider()), divider);
        QCOMPARE(player.timerTime(), period);

        Stepper step(player);
        QVERIFY(step.start());
        QCOMPARE(step.reader->timerTime(), period);
        const std::vector<Payload> tick = step.tick();
        std::vector<Payload> first;
        // The expected counts are for one channel, so the payloads of the first channel are picked
        // out of the mixed list.
        for (const Payload &p : tick)
            if (p.id == player.channelDevices().first())
                first.push_back(p);
        QCOMPARE(sampleCounts(first), firstTick);
        // Every channel must get as many payloads as the first.
        QCOMPARE(tick.size(), first.size() * size_t(channels));
    }

    // The reader's clock against the file's samples: each tick hands on the samples that begin at its due
    // time (sped up by the replay speed), from the first tick at the start, and the tick that finds the
    // samples run out - the end - is due when the file's time has passed. A queue of files, each opened
    // at the end of the one before, so plays in the time its samples span.
    void tickSchedule_data()
    {
        QTest::addColumn<uint32_t>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("velocity");
        QTest::addColumn<uint32_t>("frames");
        QTest::addColumn<int>("speed");
        // The rows cover both tick lengths, two channels and higher speeds. At x2 the 12,000
        // frames at 8 kHz, 1.5 s of sound, take six ticks of 125 ms.
        QTest::newRow("64 kHz, one-second ticks") << 64000u << 1 << int(ReplayRealTime) << 128000u << 1;
        QTest::newRow("8 kHz, quarter-second ticks") << 8000u << 1 << int(ReplayRealTime) << 8000u << 1;
        QTest::newRow("8 kHz stereo, x2") << 8000u << 2 << int(ReplayDouble) << 12000u << 2;
        QTest::newRow("64 kHz, x4") << 64000u << 1 << int(ReplayQuadruple) << 128000u << 4;
    }
    void tickSchedule()
    {
        QFETCH(uint32_t, rate);
        QFETCH(int, channels);
        QFETCH(int, velocity);
        QFETCH(uint32_t, frames);
        QFETCH(int, speed);
        Spec spec;
        spec.sampleRate = rate;
        spec.channels = uint16_t(channels);
        spec.serials = {900, 901, 902};
        spec.frames = frames;
        // A start other than 0 shows that sequence numbers count on from the one in the file.
        spec.seqNum = 1000;
        KvlWAVFile player(file(spec));
        QVERIFY2(player.headerPrepare(true), qPrintable(player.errorString()));
        player.setReplayVel(ReplayFILEVelocity(velocity), 1);
        Stepper step(player);
        QVERIFY(step.start());
        QCOMPARE(step.reader->tickDueMs(0), qint64(0));
        uint64_t handedOn = 0; // frames
        quint64 tick = 0;
        // The bound of 100 keeps the test from running forever if the reader never ends.
        for (; tick < 100 && step.finished == 0; ++tick) {
            // The due time is read before the tick runs, because the tick that finds no samples
            // ends the reader and the pointer then becomes null.
            const qint64 due = step.reader ? step.reader->tickDueMs(tick) : -1;
            const std::vector<Payload> payloads = step.tick();
            // Leaving here skips the increment, so tick stays at the index of the tick that found
            // nothing, which is also the number of ticks that played.
            if (payloads.empty())
                break;
            // The sequence counts samples over all channels, so the distance from its start is
            // divided by their number. The second stereo tick starts at 1000 + 2 * 2000 = 5000,
            // which gives frame 2000.
            const uint64_t firstFrame
                = (payloads.front().payload->eventKey()->seqNum() - spec.seqNum) / uint64_t(channels);
            QCOMPARE(firstFrame, handedOn);
            // Compares file time with clock time: frame 2000 at 8 kHz is 250 ms into the file and,
            // at double speed, due after 125 ms.
            QCOMPARE(qint64(firstFrame * 1000 / rate), due * speed);
            for (const Payload &p : payloads)
                if (p.id == player.channelDevices().first())
                    handedOn += p.payload->data()->numSamples();
        }
        QCOMPARE(handedOn, uint64_t(frames));
        // The tick that found no samples left ended the reader, at the file's end on its clock.
        QTRY_COMPARE(step.finished, 1);
        // The end falls due when the file's time is over: 6 ticks * 125 ms * 2 = 1500 ms, the
        // length of 12,000 frames at 8 kHz.
        QCOMPARE(qint64(tick) * player.timerTime() * speed, qint64(frames) * 1000 / rate);
    }

    void lowRateShortensSpectrum()
    {
        Spec spec;
        spec.sampleRate = 2000;
        spec.bits = 24;
        spec.frames = 2000;
        KvlWAVFile player(file(spec));
        // The length is adapted inside headerPrepare, so the spy has to be in place before that
        // call.
        QSignalSpy changed(&player, &KvlWAVFile::signalFWFFTLenChanged);
        QVERIFY(player.headerPrepare(true));
        QCOMPARE(changed.size(), 1);
        const SFFT_PARAMS p = FFT_Params_WAV.snapshot();
        // The dependent values must move with the shortened length: 1024 accumulated points are
        // two spectra of 512, and the step of 256 is half of one.
        QCOMPARE(p.ptsPerFft, 512u);
        QCOMPARE(p.accumPts, 1024u);
        QCOMPARE(p.ptsBtwFft, 256u);
        QCOMPARE(p.freshPts, 256u);
        QCOMPARE(p.hopPts, 256u);
        QCOMPARE(p.numBins, 205u);
    }

    void shortTailIsNotPlayed()
    {
        Spec spec;           // 8 kHz 16-bit mono: quarter-second ticks
        spec.frames = 10400; // 1.3 s
        KvlWAVFile player(file(spec));
        QVERIFY(player.headerPrepare(true));
        QSignalSpy ended(&player, &KvlDataFile::streamFileFinished);
        Stepper step(player);
        QVERIFY(step.start());
        // Five ticks carry samples, and the sixth finds only 400 frames, less than a tick, and
        // ends the reader.
        for (int i = 0; i < 6; ++i)
            step.tick();
        // The end is reported from the reader's thread through the event queue, so the test waits
        // for it instead of checking at once.
        QTRY_COMPARE(step.finished, 1);
        QCOMPARE(ended.size(), 1);
        QVERIFY(player.reader() == nullptr);
        uint64_t samples = 0;
        for (const Payload &p : step.payloads)
            samples += p.payload->data()->numSamples();
        QCOMPARE(samples, uint64_t(10000)); // five ticks of 2000 samples
    }

    void channelsAreDeinterleaved_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("bigEndian");
        QTest::newRow("16-bit RIFF") << 16 << false;
        QTest::newRow("24-bit RIFX") << 24 << true;
    }
    void channelsAreDeinterleaved()
    {
        QFETCH(int, bits);
        QFETCH(bool, bigEndian);
        Spec spec;
        spec.channels = 2;
        spec.bits = uint8_t(bits);
        spec.bigEndian = bigEndian;
        // With an array the first serial is the host and the others are its channels, so the
        // second channel is 702 under host 700.
        spec.serials = {700, 701, 702};
        spec.seqNum = 5000;
        spec.frames = 4100;
        KvlWAVFile player(file(spec));
        QVERIFY2(player.headerPrepare(true), qPrintable(player.errorString()));
        QCOMPARE(player.channelDevices().size(), 2);
        QCOMPARE(player.channelDevices().at(1).serialNo(), uint16_t(702));
        QCOMPARE(player.channelDevices().at(1).hostDevNo(), uint16_t(700));
        QCOMPARE(player.hostDevId().serialNo(), uint16_t(700));

        Stepper step(player);
        QVERIFY(step.start());
        const std::vector<Payload> tick = step.tick(); // 2000 frames: blocks of 1024 and 976
        // Two blocks for each of two channels, ordered block by block: both channels of the first
        // block come before the second block.
        QCOMPARE(tick.size(), size_t(4));
        const unsigned b = unsigned(bits / 8);
        uint64_t frame = 0;
        for (size_t i = 0; i < tick.size(); ++i) {
            const unsigned channel = unsigned(i % 2);
            const auto data = tick[i].payload->data();
            QCOMPARE(tick[i].id, player.channelDevices().at(int(channel)));
            QCOMPARE(tick[i].payload->m_streamType, HylStreamType(16));
            QCOMPARE(data->numChannels(), uint8_t(1));
            // The low bits hold the bytes per sample and 0x80 marks little-endian data: 0x82 for
            // the 16-bit RIFF file, 0x03 for the 24-bit RIFX file.
            QCOMPARE(std::static_pointer_cast<const HylStreamDataChunkV0>(data)->format(),
                     uint8_t(b | (bigEndian ? 0 : 0x80)));
            for (unsigned s = 0; s < data->numSamples(); ++s)
                for (unsigned k = 0; k < b; ++k)
                    QCOMPARE(data->data()[s * b + k], sampleByte(frame + s, channel, k));
            // Both channels of a block start at the same frame, so the position moves on only
            // after the second one.
            if (channel == 1)
                frame += data->numSamples();
        }
        // Both channels of a block carry one sample number; the sequence counts over all channels.
        QCOMPARE(tick[0].payload->data()->sampleNum(), tick[1].payload->data()->sampleNum());
        // Each payload advances the sequence by its own samples, so the second channel of the
        // first block starts 1024 later although its sample number is the same.
        QCOMPARE(tick[0].payload->eventKey()->seqNum(), 5000ull);
        QCOMPARE(tick[1].payload->eventKey()->seqNum(), 5000ull + 1024);
        QCOMPARE(tick[0].payload->eventKey()->timeStamp(), spec.time);
    }

    void eventHeadersAndDevices()
    {
        Spec spec;
        spec.bits = 24;
        spec.sampleRate = 64000;
        spec.frames = 64000;
        KvlWAVFile player(file(spec));
        QVERIFY(player.headerPrepare(true));
        // A sensitivity beyond +-999 is taken as tenths of dB.
        QCOMPARE(player.header()->info()->sensitivity(1), short(-170));
        QCOMPARE(int(player.header()->info()->deviceType(0)), int(HYL_DEV_WAV_BIN_FILE));
        QCOMPARE(player.timestamp(), spec.time);
        QCOMPARE(player.sampleRate(), 64000u);
        QCOMPARE(player.length(), 1u);
        QCOMPARE(player.curTime(), spec.time);

        QSignalSpy devices(&player, &KvlDataFile::signalDeviceReady);
        QSignalSpy headers(&player, &KvlDataFile::streamHeaderReady);
        QSignalSpy started(&player, &KvlDataFile::streamFileStarted);
        // Device, header and start are signalled before processData returns, so the counts can be
        // checked without waiting.
        QVERIFY(player.processData());
        QCOMPARE(headers.size(), 1);
        QCOMPARE(devices.size(), 1);
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.at(0).at(1).value<qint64>(), spec.time);

        const auto header = headers.at(0).at(0).value<std::shared_ptr<HylStreamEventHeaderPayload>>();
        const auto id = headers.at(0).at(1).value<HylDeviceId>();
        const auto dev = headers.at(0).at(2).value<std::shared_ptr<HylDevice>>();
        QCOMPARE(id, HylDeviceId(HYL_DEV_WAV_BIN_FILE, 1234));
        QCOMPARE(header->m_streamType, HylStreamType(16));
        QCOMPARE(header->eventKey()->timeStamp(), spec.time);
        // The device chunk holds the sensitivity in tenths of a dB, -1700, while the INFO list and
        // the device object give the same value as -170 dB.
        QCOMPARE(header->deviceInfoChunks().at(0)->sensitivity(), int16_t(-1700));
        QCOMPARE(header->deviceInfoChunks().at(0)->serialNo(), uint16_t(1234));
        QCOMPARE(header->streamSetupChunk().wavSetup()->sampleRate(), 64000u);
        QCOMPARE(header->streamSetupChunk().wavSetup()->format(), uint8_t(3));
        const auto ampl = header->amplScalingChunks().at(0);
        // The limits of a signed 24-bit sample: 2^23 - 1 = 8388607 and -2^23 = -8388608. The
        // minimum is converted to a signed number before it is compared.
        QCOMPARE(ampl->maxCount(), 8388607u);
        QCOMPARE(int32_t(ampl->minCount()), -8388608);
        // Despite its name this value is in bits: 24 for a three-byte sample.
        QCOMPARE(ampl->bytesPerSamp(), uint8_t(24));
        QCOMPARE(ampl->maxAmplitude(), 3000000);

        QCOMPARE(dev->sensitivity(), -170.0f);
        QCOMPARE(dev->serial(), uint16_t(1234));
        QCOMPARE(dev->temperature(), 215.0f);
        QCOMPARE(dev->firmwareVer(), std::string("2.1"));
        QCOMPARE(uint32_t(dev->jobSettings().wavRate()), 64000u);
        // The job settings state the depth in bytes, so 24-bit samples give 3.
        QCOMPARE(int(dev->jobSettings().wavBitDepth()), 3);
        QCOMPARE(int(dev->jobSettings().fftProcType()), 4);
    }

    void infoListAfterSamples()
    {
        Spec spec;
        spec.frames = 8000;
        spec.serials = {4321};
        const QString path = file(spec);
        // With the INFO list behind the samples, the header reader has to pass over the data chunk
        // to find the device and still play from the start of the samples.
        QByteArray bytes = listAfterData(readAll(path));
        QVERIFY(writeAll(path, bytes));
        KvlWAVFile player(path);
        QVERIFY2(player.headerPrepare(true), qPrintable(player.errorString()));
        // 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk header come before the
        // first sample.
        QCOMPARE(player.dataOffset(), 44);
        QCOMPARE(player.header()->dataSize(), 16000u);
        // The file name says 1234, so 4321 can only come from the INFO list.
        QCOMPARE(player.channelDevices().first().serialNo(), uint16_t(4321));

        Stepper step(player);
        QVERIFY(step.start());
        const auto tick = step.tick();
        QCOMPARE(tick.at(0).payload->data()->data()[0], sampleByte(0, 0, 0));
    }

    void refusesMalformedFiles_data()
    {
        // The first column selects the damage done to an otherwise good file, the second is a
        // piece of the error text it must cause. Checking the text makes sure the file is refused
        // for that reason and not for another.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no channels") << "channels 0"
                                     << "no channels";
        QTest::newRow("rate 0") << "rate 0"
                                << "sample rate of 0";
        QTest::newRow("12-bit samples") << "bits 12"
                                        << "12 bits";
        QTest::newRow("byte rate off") << "byterate 1"
                                       << "inconsistent";
        QTest::newRow("INFO and fmt disagree") << "stereo"
                                               << "INFO list describes 1";
        QTest::newRow("not a WAVE form") << "form"
                                         << "known layout";
        QTest::newRow("ends in the header") << "truncate"
                                            << "ends inside the header of its \"data\" chunk";
        QTest::newRow("oversized LIST") << "biglist"
                                        << "larger than";
    }
    void refusesMalformedFiles()
    {
        QFETCH(QString, edit);
        QFETCH(QString, reason);
        Spec spec;
        spec.frames = 4000;
        // The name uses the character code of the first letter of the row, so "no channels" gives
        // bad_110. Rows with the same first letter share a name, and each writes its file again.
        const QString path = file(spec, "bad_" + std::to_string(QTest::currentDataTag()[0]));
        QByteArray bytes = readAll(path);
        // Offsets are counted from the body of the fmt chunk: channels at 2, sample rate at 4,
        // byte rate at 8, bytes per frame at 12 and bits per sample at 14.
        const qsizetype fmt = chunkAt(bytes, "fmt ") + 8;
        if (edit == "channels 0")
            putU16(bytes, fmt + 2, 0);
        else if (edit == "rate 0")
            putU32(bytes, fmt + 4, 0);
        else if (edit == "bits 12")
            putU16(bytes, fmt + 14, 12);
        else if (edit == "byterate 1")
            putU32(bytes, fmt + 8, 1);
        else if (edit == "stereo") { // a consistent stereo fmt under a single-hydrophone INFO list
            // All three fields have to change together: 8000 frames of 4 bytes are 32,000 bytes a
            // second. Otherwise the file would be refused as inconsistent before its INFO list was
            // compared.
            putU16(bytes, fmt + 2, 2);
            putU32(bytes, fmt + 8, 32000);
            putU16(bytes, fmt + 12, 4);
        } else if (edit == "form")
            bytes.replace(8, 4, "WAVX");
        else if (edit == "truncate")
            bytes.truncate(chunkAt(bytes, "data") + 4);
        else if (edit == "biglist")
            putU32(bytes, chunkAt(bytes, "LIST") + 4, 5000);
        QVERIFY(writeAll(path, bytes));

        KvlWAVFile player(path);
        QVERIFY(!player.headerPrepare(true));
        QVERIFY2(player.errorString().contains(reason), qPrintable(player.errorString()));
        // After a refusal, playback must not start and no reader may be left behind.
        QVERIFY(!player.processData());
        QVERIFY(player.reader() == nullptr);
    }

    // A plain WAV file of a few samples (as other tools write one): its data chunk ends the file a few bytes
    // after its header, and is read and played all the same.
    void readsTheDataOfATinyFile_data()
    {
        QTest::addColumn<int>("samples");
        QTest::newRow("2 samples, 48 bytes") << 2;
        QTest::newRow("1 sample") << 1;
        QTest::newRow("8 samples") << 8;
    }
    void readsTheDataOfATinyFile()
    {
        QFETCH(int, samples);
        // A 44-byte header with dots in place of its numbers; the calls below overwrite all of
        // them.
        QByteArray bytes("RIFF....WAVEfmt ....................data....");
        // The 44 header bytes less the first 8 make 36, and each sample adds 2: two samples give
        // 40 in a file of 48 bytes.
        putU32(bytes, 4, uint32_t(36 + 2 * samples));
        putU32(bytes, 16, 16);
        putU16(bytes, 20, 1);     // integer PCM
        putU16(bytes, 22, 1);     // one channel
        putU32(bytes, 24, 8000);  // samples a second
        putU32(bytes, 28, 16000); // bytes a second
        putU16(bytes, 32, 2);     // bytes a frame
        putU16(bytes, 34, 16);    // bits a sample
        putU32(bytes, 40, uint32_t(2 * samples));
        for (int i = 0; i < samples; ++i)
            bytes += QByteArray::fromRawData(i % 2 ? "\x34\x12" : "\xcc\xed", 2);
        const QString path = m_dir.filePath(QStringLiteral("tiny%1.wav").arg(samples));
        QVERIFY(writeAll(path, bytes));

        KvlWAVFile player(path);
        QVERIFY2(player.headerPrepare(true), qPrintable(player.errorString()));
        QCOMPARE(player.dataOffset(), 44);
        player.setReplayVel(ReplayMax, 1);
        // These files hold far less than one tick, so the test asks only that playback reaches its
        // end within ten seconds.
        QSignalSpy done(&player, &KvlDataFile::threadFinished);
        QVERIFY(player.processData());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
    }

    void impulseLines()
    {
        Spec spec;
        KvlWAVFile player(file(spec));
        QVERIFY(player.headerPrepare(true));
        auto imps = std::make_shared<SImpulseStatistics>();
        imps->timeStamp = 1741953600;
        SImpulseStatistics::SIMP imp;
        imp.selDb = 150.5;
        imp.splRmsDb = 160.25;
        imp.peakDb = 170;
        imp.startSample = 100;
        imp.endSample = 350;
        imp.start90 = 120;
        imp.end90 = 300;
        imps->impulses = {imp};
        // The serial is the same but the device type is not the one the replay uses, so the id
        // does not match any channel of the player.
        player.handleImp(imps, HylDeviceId(HYL_DEV_HYDREL_HF, 1234)); // no entry: dropped
        const HylDeviceId id = player.channelDevices().first();
        player.handleImp(imps, id);
        const QList<QString> lines = player.epochLogLists().value(id);
        QCOMPARE(lines.size(), 1);
        // The durations are differences of sample positions, 350 - 100 = 250 and 300 - 120 = 180,
        // and the last number is the start sample. Date and time come from the HylUtil functions,
        // so the comparison does not fix their format.
        const QString expected = QString::fromStdString(HylUtil::specDateStamp(1741953600) + " "
                                                        + HylUtil::specTimeStamp(1741953600))
                                 + ", Impulse: SEL (dB)=150.500000, SPL (dB)=160.250000, Pk (dB)=170.000000"
                                   ", Duration (smpls)=250, Duration 90%=180, Sequence in second:100\n";
        QCOMPARE(lines.first(), expected);
    }

    void stopAndDestroyWhilePlaying()
    {
        Spec spec;
        spec.frames = 16000;
        // Allocated on the heap so that the test decides when the player is destroyed.
        KvlWAVFile *player = new KvlWAVFile(file(spec));
        QVERIFY(player->headerPrepare(true));
        player->setReplayVel(ReplayMax, 1);
        QSignalSpy data(player, &KvlDataFile::streamDataReady);
        QVERIFY(player->processData());
        // Waiting for a payload makes sure the reader has really begun before the player goes.
        QTRY_VERIFY(data.size() > 0);
        delete player; // joins the reader thread
    }

    // A player made and started on the GUI thread: its reader's ticks, and so its file reads and
    // payloads, run in the reader's own thread.
    void readsInTheReaderThread()
    {
        // Written in the reader's thread and read in this one, hence atomic. It is declared before
        // the player so that it still exists while the player shuts its reader down.
        std::atomic<QThread *> readIn{nullptr};
        Spec spec;
        spec.frames = 16000; // 2 s of quarter-second ticks in real time
        KvlWAVFile player(file(spec));
        QVERIFY(player.headerPrepare(true));
        player.setReplayVel(ReplayRealTime, 1);
        QVERIFY(player.processData());
        KvlDataThread *reader = player.reader();
        // A timer fires in the thread it lives in, and a QThread object does not live in the
        // thread it runs, so the timer's thread has to be checked by itself.
        QCOMPARE(reader->timer()->thread(), reader);
        // A direct connection runs the lambda in the thread that emits, which is what is being
        // measured; a queued one would report the receiver's thread. If the first tick is over
        // before this connection exists, a later quarter-second tick supplies the signal.
        connect(
            reader, &KvlDataThread::streamDataReady, reader,
            [&readIn](std::shared_ptr<HylStreamDataPayload>, HylDeviceId) {
                readIn.store(QThread::currentThread());
            },
            Qt::DirectConnection);
        QTRY_VERIFY(readIn.load() != nullptr);
        QCOMPARE(readIn.load(), static_cast<QThread *>(reader));
        QVERIFY(readIn.load() != QThread::currentThread());
        player.processStop();
    }

    void playsToTheEndAtTopSpeed()
    {
        Spec spec;
        spec.frames = 16000; // 2 s: eight quarter-second ticks
        KvlWAVFile player(file(spec));
        QVERIFY(player.headerPrepare(true));
        player.setReplayVel(ReplayMax, 1);
        // At top speed the timer no longer follows the sample rate but ticks every 5 ms.
        QCOMPARE(player.timerTime(), qint64(5));
        QSignalSpy data(&player, &KvlDataFile::streamDataReady);
        QSignalSpy done(&player, &KvlDataFile::threadFinished);
        QVERIFY(player.processData());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
        // Each tick plays 2000 frames as blocks of 1024 and 976, so 16,000 frames give 8 * 2 = 16
        // payloads. The spy goes on counting, which is why the second run ends at 32.
        QCOMPARE(data.size(), 16); // eight ticks of two payloads
        // Playing again starts from the beginning.
        QVERIFY(player.processData());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 10000);
        QCOMPARE(data.size(), 32);
    }

    // Files of another tool: sox writes 24-bit and multi-channel files with a 40-byte extensible fmt chunk
    // and a fact chunk before the data. Replay must play exactly the samples sox itself reads from them.
    void filesWrittenBySox_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("channels");
        // With the extensible fmt chunk the samples start at 12 + (8 + 40) + (8 + 4) + 8 = 80,
        // with the plain one at 12 + (8 + 16) + 8 = 44.
        QTest::addColumn<int>("dataOffset");
        QTest::newRow("24-bit mono") << 24 << 1 << 80;
        QTest::newRow("24-bit, three channels") << 24 << 3 << 80;
        QTest::newRow("16-bit, three channels") << 16 << 3 << 80;
        QTest::newRow("16-bit mono, plain fmt chunk") << 16 << 1 << 44;
    }

    void filesWrittenBySox()
    {
        QFETCH(int, bits);
        QFETCH(int, channels);
        QFETCH(int, dataOffset);
        const QString path = m_dir.filePath(QStringLiteral("sox_%1_%2.wav").arg(bits).arg(channels));
        // One tone per channel, so that a channel carrying another's samples shows.
        QStringList args{"-n", "-r",    "8000", "-b", QString::number(bits), "-c", QString::number(channels),
                         path, "synth", "1"};
        // Channels get 300, 500 and 700 Hz.
        for (int c = 0; c < channels; ++c)
            args << "sine" << QString::number(300 + 200 * c);
        QProcess sox;
        sox.start(QStringLiteral("sox"), args);
        QVERIFY(sox.waitForFinished(30000) && sox.exitCode() == 0);
        QProcess raw;
        // The same file decoded by sox to bare interleaved samples is the reference for the
        // replay.
        raw.start(QStringLiteral("sox"), {path, "-t", "raw", "-"});
        QVERIFY(raw.waitForFinished(30000) && raw.exitCode() == 0);
        const QByteArray samples = raw.readAllStandardOutput();
        // One second at 8 kHz, for example 8000 * 3 * 24 / 8 = 72,000 bytes for three 24-bit
        // channels.
        QCOMPARE(samples.size(), qsizetype(8000 * channels * bits / 8));

        KvlWAVFile player(path);
        QVERIFY2(player.headerPrepare(true), qPrintable(player.errorString()));
        QCOMPARE(player.dataOffset(), dataOffset);
        QCOMPARE(player.channelDevices().size(), channels);

        Stepper step(player);
        QVERIFY(step.start());
        const unsigned b = unsigned(bits / 8);
        // Frames played so far, counted for each channel, since the payloads of the channels
        // arrive separately.
        std::vector<uint64_t> played(size_t(channels), 0);
        for (int t = 0; t < 20 && played[0] < 8000; ++t) {
            const std::vector<Payload> tick = step.tick();
            if (tick.empty())
                break;
            for (size_t i = 0; i < tick.size(); ++i) {
                // Finds the channel by its device id and not by its place in the tick; an id that
                // is not in the list gives -1 and fails the check.
                const int c = int(player.channelDevices().indexOf(tick[i].id));
                QVERIFY(c >= 0);
                const auto data = tick[i].payload->data();
                // Maps a sample of one channel to its place in the interleaved reference: frame
                // 1000 of the third 24-bit channel starts at byte (1000 * 3 + 2) * 3 = 9006.
                for (unsigned s = 0; s < data->numSamples(); ++s)
                    for (unsigned k = 0; k < b; ++k)
                        QCOMPARE(data->data()[s * b + k],
                                 uint8_t(samples[qsizetype(
                                     ((played[size_t(c)] + s) * unsigned(channels) + unsigned(c)) * b + k)]));
                played[size_t(c)] += data->numSamples();
            }
        }
        // Everything but a tail shorter than one block is played.
        QVERIFY2(played[0] >= 7000, qPrintable(QString::number(played[0])));
        // No channel may run ahead of the others or fall behind.
        for (uint64_t n : played)
            QCOMPARE(n, played[0]);
    }

    void refusesSamplesThatAreNotIntegerPcm()
    {
        Spec spec;
        spec.frames = 4000;
        const QString path = file(spec, "float_samples");
        QByteArray bytes = readAll(path);
        // The format code is the first field of the fmt body. Nothing else is changed, so the
        // refusal can only come from this code, and the message must quote it.
        putU16(bytes, chunkAt(bytes, "fmt ") + 8, 3); // IEEE float
        QVERIFY(writeAll(path, bytes));
        KvlWAVFile player(path);
        QVERIFY(!player.headerPrepare(true));
        QVERIFY2(player.errorString().contains("not integer PCM (format code 3)"),
                 qPrintable(player.errorString()));
    }
};

// The event loop of a QCoreApplication is needed for the signals that cross from the reader's
// thread; no display is used.
QTEST_GUILESS_MAIN(TestWavReplay)
#include "tst_wavreplay.moc"
