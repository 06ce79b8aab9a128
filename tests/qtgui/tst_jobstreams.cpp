// kvl-test: netns
// The job controller's live stream chains: what a device's chain is made of for its stream regime and
// log settings, built once per connection; a lost stream; and a whole run against the simulated device
// (discover, connect, configure, start, record, stop, disconnect, and again), with the WAV files read
// back by sox and the spectrum log by our reader.
#include <QtTest>

#include <QDeadlineTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>

#include "acoustics/KvlEpochProcessor.h"
#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/logfiles/KvlSpectrumEventData.h"
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"
#include "hyiface/protocol/HylBlockNumbering.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtcommon/devicelink/QvrStreamAdapter.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtcommon/logging/KvlWavLogger.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/FtpPortListener.h"
#include "support/LoggerPayloads.h"
#include "support/SimDevice.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

using Access = TarnJobControllerTestAccess;
using Regime = TarnDeviceSettings::JobDevStreamRegime;

const QHostAddress kSimAddress(QStringLiteral("127.0.0.2"));
constexpr int kSerial = 501;
constexpr int kWavRate = 8000;
// The simulated device's known run: three seconds of samples and twelve spectra, then silence.
constexpr int kRunSamples = 3 * kWavRate;
constexpr int kRunSpectra = 12;

HylDeviceId simId()
{
    return HylDeviceId(HYL_DEV_HYDREL_HF, uint16_t(kSerial), KvlNetHostInfo(kSimAddress.toIPv4Address()));
}

// Counts on the GUI thread what a consumer of a stream receives.
class CountingHandler
    : public QObject
    , public IStreamHandler
{
public:
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> header, HylDeviceId) override
    {
        ++headers;
        if (const auto key = header ? header->eventKey() : nullptr)
            stamps.append(key->timeStamp());
    }
    void handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId) override
    {
        if (const auto chunk = payload ? payload->data() : nullptr) {
            samples += chunk->numSamples();
            if (keepBins && chunk->data())
                received.append(
                    std::vector<uint8_t>(chunk->data().get(), chunk->data().get() + chunk->numSamples()));
            if (const auto key = payload->eventKey())
                firsts.append(numbering.firstSample(*key, *chunk));
        }
        ++payloads;
    }
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    void handleStreamDataLost(HylDeviceId) override { ++lost; }
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload>, HylDeviceId) override { ++status; }
    void resetData() override {}

    int headers = 0;
    int payloads = 0;
    qint64 samples = 0;
    int status = 0;
    int lost = 0;
    bool keepBins = false;                // spectra: one byte per bin
    QList<std::vector<uint8_t>> received; // the bins of each payload kept
    QList<int64_t> stamps;                // of the event headers
    HylBlockNumbering numbering;
    QList<uint64_t> firsts; // each payload's first sample, numbered as the loggers number them
};

// Hands each record of the spectrum logs of a folder, as the log reader parses it, to a function.
template<typename Record>
void forEachLoggedRecord(const QString &folder, Record &&record)
{
    for (const QString &name : LoggerPayloads::filesIn(folder)) {
        if (!name.endsWith(QStringLiteral(".txt")))
            continue;
        const QString path = QDir(folder).filePath(name);
        KvlSpectrumFileHeader header;
        if (header.deserialise(path.toStdWString()) < 0)
            continue;
        for (const QByteArray &line : LoggerPayloads::dataLines(path)) {
            std::string text = line.toStdString();
            KvlSpectrumFileData data;
            if (data.deserialise(text, header.startDt(), std::string()))
                record(data);
        }
    }
}

// The "Sequence #" column of the spectrum logs of a folder, in file order.
QList<uint64_t> loggedSequence(const QString &folder)
{
    QList<uint64_t> sequence;
    forEachLoggedRecord(folder, [&](KvlSpectrumFileData &data) { sequence.append(data.seqNum()); });
    return sequence;
}

// The spectra of the spectrum logs of a folder.
QList<std::vector<uint8_t>> loggedSpectra(const QString &folder)
{
    QList<std::vector<uint8_t>> spectra;
    forEachLoggedRecord(folder, [&](KvlSpectrumFileData &data) {
        const auto bins = data.readSpectrum();
        spectra.append(std::vector<uint8_t>(bins.get(), bins.get() + data.numBins()));
    });
    return spectra;
}

bool holdsTag(const SimDevice &sim, const ControlEncoder::Tag &wanted)
{
    const QList<ControlEncoder::Tag> tags = sim.control()->jobTags();
    return std::any_of(tags.begin(), tags.end(), [&wanted](const ControlEncoder::Tag &tag) {
        return tag.key == wanted.key && tag.value == wanted.value;
    });
}

// Every worker of the device's chain, followed by QPointer.
struct ChainGuards
{
    explicit ChainGuards(const TarnJobController &c, const HylDeviceId &id)
    {
        TarnJobController &m = const_cast<TarnJobController &>(c);
        for (HylStreamType type : {HylStreamWaveform, HylStreamSpectrum, HylStreamSensor})
            if (HylStreamAdapter *a = m.getStreamers(type)->value(id))
                objects.append(a);
        for (QObject *o : std::initializer_list<QObject *>{
                 c.wavLoggers().value(id), c.specLoggers().value(id), c.sensLoggers().value(id),
                 c.waveProcs().value(id), c.spectrumProcs().value(id)})
            if (o)
                objects.append(o);
    }
    bool allGone() const
    {
        return std::all_of(objects.begin(), objects.end(),
                           [](const QPointer<QObject> &p) { return p.isNull(); });
    }
    QList<QPointer<QObject>> objects;
};

// A device whose controller never connects (nothing listens at its address), in a job of the given
// stream regime that logs waveforms and spectra or not.
struct ChainFixture
{
    ChainFixture(int regime, bool logWave, bool logFft, HylDeviceType type = HYL_DEV_HYDREL_HF)
        : id(type, 601)
        , job(jobWith({id}))
    {
        job->setStreamReg(Regime(regime));
        CLogSettings &log = job->logSettings();
        log.setLogWAVEMode(HylLogMode(logWave ? 1 : 0));
        log.setWavOutputDir(dir.path());
        log.setLogFftMode(HylLogMode(logFft ? 1 : 0));
        log.setFftOutputDir(dir.path());
        Access::setJob(c, job);
        device = foundDevice(601, QHostAddress(QStringLiteral("127.0.0.9")).toIPv4Address(), type);
        device->setNetStat(HYL_NET_REACHABLE);
        Access::devices(c).insert(id, device);
        Access::devControllers(c).insert(id, KvlDeviceController::createController(device, HYL_CONNTYPE_TCP));
    }
    ~ChainFixture()
    {
        const ChainGuards chain(c, id);
        Access::disconnect(c);
        QVERIFY(chain.allGone());
    }
    HylStreamAdapter *adapter(HylStreamType type) { return c.getStreamers(type)->value(id); }

    const HylDeviceId id;
    QTemporaryDir dir;
    TarnJobController c;
    std::shared_ptr<TarnJob> job;
    std::shared_ptr<HylDevice> device;
};

} // namespace

class TestJobStreams : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerStreamMetaTypes(); }

    // What a device's chain holds follows its stream regime and the job's logging; a second build for
    // the same connection finds it built and keeps every object, the WAV logger in use above all.
    void chainIsBuiltOnceForItsRegime_data()
    {
        QTest::addColumn<int>("regime");
        QTest::addColumn<bool>("logWave");
        QTest::addColumn<bool>("logFft");
        QTest::addColumn<bool>("wavAdapter");
        QTest::addColumn<bool>("fftAdapter");
        QTest::addColumn<bool>("localSpectra");
        QTest::newRow("device spectra, nothing logged") << 0 << false << false << false << true << false;
        QTest::newRow("device spectra, everything logged") << 0 << true << true << true << true << false;
        QTest::newRow("local spectra, no spectrum log") << 1 << false << false << true << false << true;
        QTest::newRow("local spectra, spectra logged") << 1 << false << true << true << true << true;
    }
    void chainIsBuiltOnceForItsRegime()
    {
        QFETCH(int, regime);
        QFETCH(bool, logWave);
        QFETCH(bool, logFft);
        QFETCH(bool, wavAdapter);
        QFETCH(bool, fftAdapter);
        QFETCH(bool, localSpectra);
        ChainFixture f(regime, logWave, logFft);
        f.c.initializeDataStreams(f.id);
        QCOMPARE(bool(f.adapter(HylStreamWaveform)), wavAdapter);
        QCOMPARE(bool(f.adapter(HylStreamSpectrum)), fftAdapter);
        QVERIFY(f.adapter(HylStreamSensor));
        QCOMPARE(f.c.spectrumProcs().contains(f.id), localSpectra);
        QCOMPARE(f.c.wavLoggers().contains(f.id), logWave);
        QCOMPARE(f.c.specLoggers().contains(f.id), logFft);
        for (HylStreamType type : {HylStreamWaveform, HylStreamSpectrum, HylStreamSensor})
            if (HylStreamAdapter *a = f.adapter(type))
                QVERIFY(a->thread() != QThread::currentThread());

        const ChainGuards built(f.c, f.id);
        const QList<QObject *> before = [&] {
            QList<QObject *> objects;
            for (const QPointer<QObject> &o : built.objects)
                objects.append(o.data());
            return objects;
        }();
        f.c.initializeDataStreams(f.id);
        f.c.createWAVStreamer(f.id, f.c.wavLoggers().value(f.id), f.c.devControllers().value(f.id),
                              QStringLiteral("127.0.0.9"));
        f.c.createOtherSensorsStream(f.id, nullptr, QStringLiteral("127.0.0.9"));
        QTest::qWait(50); // a deletion would be queued
        const ChainGuards again(f.c, f.id);
        QCOMPARE(again.objects.size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            QVERIFY(built.objects.at(i));
            QCOMPARE(again.objects.at(i).data(), before.at(i));
        }
    }

    // An array's spectra come over its web socket: port 51675, served on the GUI thread.
    void arraySpectraStayOnTheGuiThread()
    {
        ChainFixture f(0, false, false, HYL_DEV_QVR);
        f.c.initializeDataStreams(f.id);
        HylStreamAdapter *adapter = f.adapter(HylStreamSpectrum);
        QVERIFY(dynamic_cast<QvrStreamAdapter *>(adapter));
        QCOMPARE(adapter->port(), uint16_t(51675));
        QCOMPARE(adapter->thread(), QThread::currentThread());
    }

    // A lost stream marks the device's stream ports lost and the device unreachable, and says so.
    void lostStreamIsReported()
    {
        ChainFixture f(0, false, false);
        f.c.initializeDataStreams(f.id);
        QSignalSpy texts(&f.c, &TarnJobController::signalErrorMes);
        emit f.adapter(HylStreamSpectrum)->streamConnectionLost(QAbstractSocket::RemoteHostClosedError, f.id);
        QTRY_COMPARE(texts.count(), 1);
        QCOMPARE(texts.first().at(0).value<std::string>(),
                 f.id.friendlyName() + ": connection to stream lost.");
        const KvlDevice *device = f.c.devControllers().value(f.id)->device();
        for (HylPort port : {HYL_PORT_FFT_STREAM, HYL_PORT_WAV_STREAM, HylPort(51681)})
            QCOMPARE(device->streamStatus(port), HYL_CONN_LOST);
        QCOMPARE(device->netStat(), HYL_NET_UNREACHABLE);
    }

    // A disconnection ends the device's chain, the wave processor and its loggers with it: once it has
    // returned no map names them, so neither a settings change, a comment, nor a chain built again reaches
    // one that has gone, and the new chain has a processor of its own, which nothing queued by the old
    // chain's end takes away.
    void disconnectionDropsTheWaveProcessorAsRequested()
    {
        ChainFixture f(1, false, false);
        f.job->SELSettings().setLogSoundExposureMode(HylLogMode(1));
        f.job->impDetectSettings().setLogImpulseMode(HylLogMode(1));
        f.c.initializeDataStreams(f.id);
        const QList<QObject *> workers{f.c.waveProcs().value(f.id), Access::selLoggers(f.c).value(f.id),
                                       Access::impLoggers(f.c).value(f.id)};
        QVERIFY(!workers.contains(nullptr));
        std::atomic<int> gone = 0;
        for (QObject *worker : workers)
            QObject::connect(worker, &QObject::destroyed, [&gone] { ++gone; });
        Access::disconnect(f.c);
        QCOMPARE(gone.load(), int(workers.size()));
        QVERIFY(!f.c.waveProcs().contains(f.id));
        QVERIFY(!Access::selLoggers(f.c).contains(f.id));
        QVERIFY(!Access::impLoggers(f.c).contains(f.id));
        f.c.changeSEParams();
        f.c.commentChanged(QStringLiteral("after the stop"));
        f.c.initializeDataStreams(f.id);
        const QPointer<KvlWaveStreamProcessor> fresh = f.c.waveProcs().value(f.id);
        QVERIFY(fresh);
        // The old chain's end has queued its clean-ups here.
        QCoreApplication::sendPostedEvents(&f.c, QEvent::MetaCall);
        QVERIFY(fresh);
        QCOMPARE(f.c.waveProcs().value(f.id), fresh.data());
        QVERIFY(Access::selLoggers(f.c).value(f.id) && Access::impLoggers(f.c).value(f.id));
    }

    // A connection that begins ends the worker threads of the last one: what the device's chain still holds
    // goes in those threads first, whether a disconnection just before queued its stream adapters' ends or
    // the adapters are still there, and no map names it. A worker left in a thread that has ended is never
    // deleted, and a chain that goes with its last thread drops the adapter's end it was to follow.
    void connectionBeginsWithTheLastChainGone_data()
    {
        QTest::addColumn<bool>("disconnected");
        QTest::newRow("disconnected just before") << true;
        QTest::newRow("adapters still there") << false;
    }
    void connectionBeginsWithTheLastChainGone()
    {
        QFETCH(bool, disconnected);
        ChainFixture f(1, false, false);
        f.c.initializeDataStreams(f.id);
        ChainGuards chain(f.c, f.id);
        QVERIFY(f.c.epochProcs().value(f.id));
        chain.objects.append(f.c.epochProcs().value(f.id));
        if (disconnected) {
            Access::setState(f.c, TarnJobStateReady);
            f.c.disconnectJob();
            f.c.connectJob(0);
        } else {
            f.c.initializeJob();
        }
        QTRY_VERIFY(chain.allGone());
        // The clean-ups the adapters' ends queued here find their workers gone.
        QCoreApplication::sendPostedEvents(&f.c, QEvent::MetaCall);
        QVERIFY(f.c.epochProcs().isEmpty());
        QVERIFY(f.c.spectrumProcs().isEmpty());
        QVERIFY(f.c.waveProcs().isEmpty());
    }

    // discover -> connect -> configure -> start -> record -> stop -> disconnect, twice.
    void recordsALiveRunCompletelyAndAgainAfterReconnecting()
    {
        SimDeviceConfig cfg;
        cfg.address = kSimAddress;
        cfg.identity.serial = uint16_t(kSerial);
        cfg.wavRate = kWavRate;
        // The format the controller sets up: 24-bit little-endian, so no change races the run.
        cfg.wavBits = 24;
        cfg.realTime = false;
        SimDevice sim(cfg);
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        sim.control()->setJobTags({ControlEncoder::scalarTag(WAVE_SAMPLE_RATE, kWavRate),
                                   ControlEncoder::scalarTag(WAVE_BIT_DEPTH, 24),
                                   ControlEncoder::scalarTag(WAVE_GAIN, 6)});
        FtpPortListener ftp(kSimAddress);
        QVERIFY(ftp.isListening());

        TarnJobController ctrl;
        auto job = jobWith({simId()});
        job->setStreamReg(Regime(0));
        CountingHandler spectra;
        spectra.keepBins = true;
        ctrl.addSpectrumStreamHandler(&spectra);
        ctrl.setJob(job);

        for (int run = 1; run <= 2; ++run) {
            QTemporaryDir dir;
            CLogSettings &log = job->logSettings();
            log.setLogWAVEMode(HylLogMode(1));
            log.setWavOutputDir(dir.path());
            log.setLogFftMode(HylLogMode(1));
            log.setFftOutputDir(dir.path());
            for (SimStreamPeer *peer : {sim.wav(), sim.fft()}) {
                SimStreamConfig stream = peer->config();
                stream.maxSamples = uint64_t(run) * (peer == sim.wav() ? kRunSamples : kRunSpectra);
                peer->setConfig(stream);
            }
            spectra.payloads = 0;
            spectra.received.clear();

            ctrl.connectJob(0);
            QTRY_VERIFY_WITH_TIMEOUT(ctrl.jobState() == TarnJobStateReady, 20000);
            const HylDeviceId id = simId();
            HylStreamAdapter *wavAdapter = ctrl.getStreamers(HylStreamWaveform)->value(id);
            QVERIFY(wavAdapter);
            QVERIFY(ctrl.getStreamers(HylStreamSpectrum)->value(id));
            QVERIFY(ctrl.getStreamers(HylStreamSensor)->value(id));
            QVERIFY(ctrl.wavLoggers().value(id));
            QVERIFY(ctrl.specLoggers().value(id));
            CountingHandler waves;
            ctrl.connectStreamHandler(wavAdapter, &waves, nullptr);
            int wavStopped = 0;
            int specStopped = 0;
            QObject thisRun; // ends the connections with the counters
            connect(ctrl.wavLoggers().value(id), &KvlWavLogger::loggingStopped, &thisRun,
                    [&] { ++wavStopped; });
            connect(ctrl.specLoggers().value(id), &KvlSpecLogger::loggingStopped, &thisRun,
                    [&] { ++specStopped; });

            // A change of the device's settings reaches it.
            const uint32_t gain = run == 1 ? 12 : 18;
            TarnJobController::JobTagMap change;
            change[WAVE_GAIN] = std::make_shared<HylWavGainTag>(gain);
            ctrl.updateMapSetup(id, change, {.keepArrayLogTags = true, .sendFlag = true});
            QTRY_VERIFY(holdsTag(sim, ControlEncoder::scalarTag(WAVE_GAIN, gain)));

            ctrl.startJob();
            QCOMPARE(ctrl.jobState(), TarnJobStateRunning);
            QTRY_VERIFY_WITH_TIMEOUT(waves.samples == kRunSamples && spectra.payloads == kRunSpectra, 20000);
            // One copy of the messages (each call returns its own), read until the simulator has taken
            // the start message in: it may have sent its run before reading it on its side.
            const auto started = [&sim] {
                const QList<SimStreamControl> messages = sim.wav()->controlMessages();
                return std::any_of(messages.begin(), messages.end(),
                                   [](const SimStreamControl &m) { return m.isStart; });
            };
            QTRY_VERIFY(started());
            ctrl.stopJob();
            QTRY_VERIFY(wavStopped > 0 && specStopped > 0);

            const QList<int32_t> samples = LoggerPayloads::soxSamples32(dir.path());
            QCOMPARE(samples.size(), kRunSamples);
            for (int i = 0; i < kRunSamples; ++i)
                QCOMPARE(samples.at(i), int32_t(uint32_t(cfg.signal.sample(uint64_t(i), kWavRate)) << 8));
            const QList<std::vector<uint8_t>> logged = loggedSpectra(dir.path());
            QCOMPARE(logged.size(), kRunSpectra);
            QCOMPARE(logged, spectra.received);

            const ChainGuards chain(ctrl, id);
            ctrl.disconnectJob();
            QTRY_VERIFY(chain.allGone());
            for (HylStreamType type : {HylStreamWaveform, HylStreamSpectrum, HylStreamSensor, HylStreamEpoch})
                QVERIFY(ctrl.getStreamers(type)->isEmpty());
            QVERIFY(ctrl.wavLoggers().isEmpty() && ctrl.specLoggers().isEmpty()
                    && ctrl.sensLoggers().isEmpty());
            QTRY_VERIFY(ctrl.waveProcs().isEmpty() && ctrl.spectrumProcs().isEmpty()
                        && ctrl.epochProcs().isEmpty());
        }
        ctrl.removeSpectrumStreamHandler(&spectra);
    }

    // A device keys its data frames by its second's first sample or by the frame's own first sample;
    // either way, with the device's spectra or with spectra computed here from its waveforms, a run is
    // recorded whole: the spectrum log's "Sequence #" steps on evenly, the spectra shown never step back
    // and the WAV file goes on. A second the device skips still shows in each: the log's sequence jumps by
    // it, the WAV file ends there, and the skip is reported.
    void recordsEitherSequenceConventionWholeAndSeesAGap_data()
    {
        QTest::addColumn<int>("regime");
        QTest::addColumn<bool>("keyPerBlock");
        QTest::newRow("device spectra, keys per second") << 0 << false;
        QTest::newRow("device spectra, keys per block") << 0 << true;
        QTest::newRow("local spectra, keys per second") << 1 << false;
        QTest::newRow("local spectra, keys per block") << 1 << true;
    }
    void recordsEitherSequenceConventionWholeAndSeesAGap()
    {
        QFETCH(int, regime);
        QFETCH(bool, keyPerBlock);
        // Device spectra 4 a second (64000 S/s, 32 x 512 samples apart): two seconds before the gap of
        // one second, two after it.
        constexpr int kFftRate = 64000;
        constexpr uint64_t kHop = 32 * 512;
        constexpr int kSpectraPerRun = 8;
        SimDeviceConfig cfg;
        cfg.address = kSimAddress;
        cfg.identity.serial = uint16_t(kSerial);
        cfg.wavRate = kWavRate;
        cfg.wavBits = 24;
        cfg.fftRate = kFftRate;
        cfg.keyPerBlock = keyPerBlock;
        cfg.realTime = false;
        SimDevice sim(cfg);
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        sim.control()->setJobTags({ControlEncoder::scalarTag(WAVE_SAMPLE_RATE, kWavRate),
                                   ControlEncoder::scalarTag(WAVE_BIT_DEPTH, 24)});
        FtpPortListener ftp(kSimAddress);
        QVERIFY(ftp.isListening());
        // Four seconds, the third second's sequence number one second on.
        for (SimStreamPeer *peer : {sim.wav(), sim.fft()}) {
            SimStreamConfig stream = peer->config();
            stream.maxSamples = peer == sim.wav() ? 4 * kWavRate : 2 * kSpectraPerRun;
            peer->setConfig(stream);
            peer->addFault({.kind = SimFault::SequenceGap, .code = '2', .skip = 2});
        }

        QTemporaryDir dir;
        TarnJobController ctrl;
        auto job = jobWith({simId()});
        job->setStreamReg(Regime(regime));
        CLogSettings &log = job->logSettings();
        log.setLogWAVEMode(HylLogMode(1));
        log.setWavOutputDir(dir.path());
        log.setLogWAVELength(60);
        log.setLogFftMode(HylLogMode(1));
        log.setFftOutputDir(dir.path());
        log.setLogFftLength(60);
        CountingHandler shown; // the spectra the job shows: the device's, or those computed here
        ctrl.addSpectrumStreamHandler(&shown);
        ctrl.setJob(job);
        QSignalSpy skips(&ctrl, &TarnJobController::headerError);
        ctrl.connectJob(0);
        QTRY_VERIFY_WITH_TIMEOUT(ctrl.jobState() == TarnJobStateReady, 20000);
        const HylDeviceId id = simId();
        HylStreamAdapter *wavAdapter = ctrl.getStreamers(HylStreamWaveform)->value(id);
        HylStreamAdapter *fftAdapter = ctrl.getStreamers(HylStreamSpectrum)->value(id);
        QVERIFY(wavAdapter && fftAdapter);
        QVERIFY(ctrl.wavLoggers().value(id) && ctrl.specLoggers().value(id));
        QCOMPARE(ctrl.spectrumProcs().contains(id), regime == 1);
        CountingHandler waves;
        CountingHandler spectra;
        ctrl.connectStreamHandler(wavAdapter, &waves, nullptr);
        ctrl.connectStreamHandler(fftAdapter, &spectra, nullptr);
        int wavStopped = 0;
        int specStopped = 0;
        QObject thisRun; // ends the connections with the counters
        connect(ctrl.wavLoggers().value(id), &KvlWavLogger::loggingStopped, &thisRun, [&] { ++wavStopped; });
        connect(ctrl.specLoggers().value(id), &KvlSpecLogger::loggingStopped, &thisRun,
                [&] { ++specStopped; });

        ctrl.startJob();
        QTRY_VERIFY_WITH_TIMEOUT(waves.samples == 4 * kWavRate && spectra.payloads == 2 * kSpectraPerRun,
                                 20000);
        if (KvlLocalSpectrumProcessor *proc = ctrl.spectrumProcs().value(id)) {
            // Every waveform payload is on the processor's queue: once it has had its turn, the spectra
            // made of them are on ours, ahead of the mark.
            QMetaObject::invokeMethod(
                proc, [] {}, Qt::BlockingQueuedConnection);
            bool marked = false;
            QMetaObject::invokeMethod(
                &thisRun, [&marked] { marked = true; }, Qt::QueuedConnection);
            QTRY_VERIFY(marked);
        }
        ctrl.stopJob();
        QTRY_VERIFY(wavStopped > 0 && specStopped > 0);

        // The device's spectra: 4 a second, numbered by the sample each starts at; the second skipped
        // moves the rest on by its samples.
        QList<uint64_t> expected;
        for (int i = 0; i < 2 * kSpectraPerRun; ++i)
            expected.append(uint64_t(i) * kHop + (i < kSpectraPerRun ? 0 : kFftRate));
        QCOMPARE(loggedSequence(dir.path()), expected);
        QCOMPARE(spectra.firsts, expected);
        // What the job shows: the device's spectra, or its own, evenly apart with one step over the gap.
        if (regime == 0) {
            QCOMPARE(shown.firsts, expected);
        } else {
            QVERIFY(shown.firsts.size() > 4);
            const uint64_t step = shown.firsts.at(1) - shown.firsts.at(0);
            // Each side of the gap has its two seconds in spectra, but for a frame or two at its ends.
            QVERIFY2(uint64_t(shown.firsts.size()) >= 2 * (2 * kWavRate / step - 2),
                     qPrintable(QStringLiteral("%1 spectra %2 apart").arg(shown.firsts.size()).arg(step)));
            QCOMPARE(shown.lost, 0);
            int over = 0;
            for (qsizetype i = 1; i < shown.firsts.size(); ++i) {
                const uint64_t at = shown.firsts.at(i);
                const uint64_t before = shown.firsts.at(i - 1);
                QVERIFY2(at > before, qPrintable(QStringLiteral("%1 after %2").arg(at).arg(before)));
                if (at - before != step) {
                    ++over;
                    // The next spectrum starts with the first sample after the second skipped.
                    QCOMPARE(at, 3 * uint64_t(kWavRate));
                }
            }
            QCOMPARE(over, 1);
        }

        // The samples all recorded, in two files: one each side of the gap (a file also ends on a whole
        // hour, which a run may cross).
        const QList<int32_t> samples = LoggerPayloads::soxSamples32(dir.path());
        QCOMPARE(samples.size(), 4 * kWavRate);
        for (int i = 0; i < samples.size(); ++i)
            QCOMPARE(samples.at(i), int32_t(uint32_t(cfg.signal.sample(uint64_t(i), kWavRate)) << 8));
        QVERIFY(!waves.stamps.isEmpty());
        const qsizetype hours = std::count_if(waves.stamps.begin() + 1, waves.stamps.end(),
                                              [](int64_t stamp) { return stamp % 3600 == 0; });
        const QStringList wavs = LoggerPayloads::filesIn(dir.path()).filter(QStringLiteral(".wav"));
        QCOMPARE(wavs.size(), 2 + hours);
        // The skip reported: the waveform headers' sequence moved on by two seconds once.
        QVERIFY(skips.count() >= 1);
        for (const QList<QVariant> &skip : std::as_const(skips))
            QCOMPARE(skip.at(3).toUInt(), 2u * kWavRate);

        const ChainGuards chain(ctrl, id);
        ctrl.disconnectJob();
        QTRY_VERIFY(chain.allGone());
        ctrl.removeSpectrumStreamHandler(&shown);
    }
};

QTEST_MAIN(TestJobStreams)
#include "tst_jobstreams.moc"
