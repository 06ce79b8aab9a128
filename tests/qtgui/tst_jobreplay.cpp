// Replay of recorded files through the job controller: WAV logs written by our WAV writer and a
// spectrum log written by our spectrum log writer build their replay chains (adapters in the replay
// threads, processors, loggers, epoch processors), reach a registered consumer, carry the cumulative
// sound exposure across adjacent files, and leave every map empty when their reader ends.
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include <QPointer>
#include <QRandomGenerator>

#include "acoustics/KvlEpochProcessor.h"
#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "hyiface/device/FftParams.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtcommon/logging/KvlEpochLogger.h"
#include "qtcommon/logging/KvlFFTFile.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/CountingConsumer.h"
#include "support/JobFixture.h"
#include "support/SpecLogFixture.h"
#include "support/TarnJobControllerTestAccess.h"
#include "support/WavLogFixture.h"

namespace {

using Access = TarnJobControllerTestAccess;

HylDeviceId wavId(int serial)
{
    return HylDeviceId(HylDeviceType(68), uint16_t(serial));
}

std::shared_ptr<HylTrigger_5_6> enabledTrigger()
{
    auto t = std::make_shared<HylTrigger_5_6>();
    t->setTrigNum(0);
    t->setEnabled(1);
    return t;
}

bool mapsEmpty(TarnJobController &c)
{
    return Access::wavStreamers(c).isEmpty() && Access::fftStreamers(c).isEmpty() && c.waveProcs().isEmpty()
           && c.spectrumProcs().isEmpty() && c.epochProcs().isEmpty() && c.specLoggers().isEmpty()
           && c.epochLoggers().isEmpty() && c.selLoggers().isEmpty();
}

// A file job with an active trigger and a counting consumer on a controller, and the player of a WAV
// log; prepared, the player reads its header and plays at the highest speed, and the file job's channels
// are the devices the header names (as the chart view does).
struct TriggeredFileReplay
{
    JobFixture jobs;
    std::shared_ptr<TarnJob> fileJob = jobs.makeFileJob();
    TarnJobController &c = *jobs.controller;
    CountingConsumer consumer;
    KvlWAVFile player;

    explicit TriggeredFileReplay(const QString &path)
        : player(path)
    {
        fileJob->setTriggers({enabledTrigger()});
        c.addSpectrumStreamHandler(&consumer);
    }
    ~TriggeredFileReplay() { c.removeSpectrumStreamHandler(&consumer); }
    TriggeredFileReplay(const TriggeredFileReplay &) = delete;
    TriggeredFileReplay &operator=(const TriggeredFileReplay &) = delete;

    bool prepare()
    {
        if (!player.headerPrepare(true))
            return false;
        fileJob->setChannelDevices(player.channelDevices());
        player.setReplayVel(ReplayMax, int(player.channelDevices().size()));
        return true;
    }
    // The spectra computed from the file's waveform are logged into folder.
    void logSpectraInto(const QString &folder)
    {
        CLogSettings &log = fileJob->logSettings();
        log.setLogFftMode(HylLogMode(HYL_LOG_ON));
        log.setFftFromWAVE(HylLogMode(HYL_LOG_ON));
        log.setFftOutputDir(folder);
    }
};

} // namespace

class TestJobReplay : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    SFFT_PARAMS m_saved;

    QString wavFile(const std::string &name, std::vector<uint16_t> serials, uint32_t frames, long long time)
    {
        WavLogFixture::Spec spec;
        spec.channels = uint16_t(serials.size());
        spec.serials = std::move(serials);
        spec.sampleRate = 64000;
        spec.frames = frames;
        spec.time = time;
        return WavLogFixture::write(m_dir.path(), name, spec);
    }

private slots:
    void initTestCase() { m_saved = FFT_Params_WAV.snapshot(); }
    void cleanup() { FFT_Params_WAV.setPtsPerFftAndUpdates(m_saved.ptsPerFft, m_saved.updatesPerSec); }

    // A two-channel file gives two chains in the WAV replay thread; handed over again before it ends it
    // builds nothing more; its payloads reach the consumer on the GUI thread; its end empties every map.
    void wavFileChains()
    {
        TriggeredFileReplay f(wavFile("TNW1_20250314_120000", {1234, 1235}, 64000, 1741953600));
        QVERIFY2(f.prepare(), qPrintable(f.player.errorString()));
        TarnJobController &c = f.c;
        KvlWAVFile &player = f.player;
        const CountingConsumer &consumer = f.consumer;
        c.initWAVFileStreams(&player, f.fileJob, false);
        c.initWAVFileStreams(&player, f.fileJob, false);
        // One chain per channel, under the replayed-waveform identity of the channel's device.
        QList<HylDeviceId> ids;
        for (const HylDeviceId &channel : player.channelDevices())
            ids.append(wavId(channel.serialNo()));
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids.size(), 2);
        QCOMPARE(Access::wavStreamers(c).keys(), ids);
        QCOMPARE(c.waveProcs().keys(), ids);
        QCOMPARE(c.spectrumProcs().size(), 2);
        QCOMPARE(c.epochProcs().size(), 2);
        for (const HylDeviceId &id : std::as_const(ids)) {
            QCOMPARE(Access::wavStreamers(c).value(id)->thread(), &c.wavFileThread());
            QCOMPARE(c.waveProcs().value(id)->thread(), &c.wavFileThread());
        }

        QSignalSpy ended(&player, &KvlDataFile::threadFinished);
        QVERIFY(player.processData());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QTRY_VERIFY(mapsEmpty(c));
        // The processed waveform and the spectra computed from it, each with its header. The maps empty
        // as the file ends, while the chains' last outputs may still be on their way to the GUI thread.
        for (const HylDeviceId &id : std::as_const(ids)) {
            QTRY_VERIFY_WITH_TIMEOUT(consumer.headers.value(id) >= 2, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(consumer.data.value(id) > 1, 20000);
        }
    }

    // A file's end handed on through its chains (both channels' spectrum processors, the replay thread,
    // both epoch processors) comes behind every header and payload the file's chains deliver, once; with
    // the replay thread ended as the file ends, that thread is passed over.
    void endBehindChains_data()
    {
        QTest::addColumn<bool>("threadsStopped");
        QTest::newRow("chains running") << false;
        QTest::newRow("replay thread ended") << true;
    }
    void endBehindChains()
    {
        QFETCH(bool, threadsStopped);
        TriggeredFileReplay f(wavFile("TNW2_20250314_120000", {1234, 1235}, 128000, 1741953600));
        QVERIFY2(f.prepare(), qPrintable(f.player.errorString()));
        f.c.initWAVFileStreams(&f.player, f.fileJob, false);
        QList<QPointer<QObject>> workers;
        QList<QPointer<QThread>> threads;
        for (QObject *proc : f.c.spectrumProcs())
            workers << proc;
        for (QObject *proc : f.c.epochProcs())
            workers << proc;
        for (const QPointer<QObject> &proc : std::as_const(workers))
            threads << proc->thread();
        QCOMPARE(workers.size(), 4);

        QObject context;
        int ends = 0;
        QMap<HylDeviceId, int> headersAtEnd;
        QMap<HylDeviceId, int> dataAtEnd;
        QObject::connect(&f.player, &KvlDataFile::threadFinished, &context, [&] {
            f.c.afterReplayChains(&f.player, &context, [&] {
                ++ends;
                headersAtEnd = f.consumer.headers;
                dataAtEnd = f.consumer.data;
            });
            if (threadsStopped)
                f.c.stopFilesStreamThreads();
        });
        QVERIFY(f.player.processData());
        QTRY_COMPARE_WITH_TIMEOUT(ends, 1, 20000);
        // Once the processors are gone, nothing of theirs is left to arrive.
        const auto gone = [&] {
            return std::all_of(workers.cbegin(), workers.cend(), [](const auto &w) { return w.isNull(); });
        };
        QTRY_VERIFY(mapsEmpty(f.c) && gone());
        // The processors' threads were the file's chain's: they end with it once the hand-over is done, a
        // little after the workers they ran went.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(threads.cbegin(), threads.cend(), [](const auto &t) { return t.isNull(); }), 10000);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ends, 1);
        QCOMPARE(headersAtEnd, f.consumer.headers);
        QCOMPARE(dataAtEnd, f.consumer.data);
        QVERIFY(f.consumer.data.size() >= 2);
    }

    // The file's end takes the adapter, the wave and the epoch processor in their own threads while the GUI
    // thread goes on, and the GUI thread hands whatever the maps name its settings queued: from the moment
    // the end is reported, no map names any of them, even once they have gone.
    void endDropsEntriesAsReported()
    {
        TriggeredFileReplay f(wavFile("TNW3_20250314_120000", {1234}, 6400, 1741953600));
        QVERIFY2(f.prepare(), qPrintable(f.player.errorString()));
        f.c.initWAVFileStreams(&f.player, f.fileJob, false);
        const HylDeviceId id = wavId(1234);
        const QList<QObject *> workers{Access::wavStreamers(f.c).value(id), f.c.waveProcs().value(id),
                                       f.c.epochProcs().value(id)};
        QVERIFY(!workers.contains(nullptr));
        std::atomic<int> gone{0};
        for (QObject *worker : workers)
            QObject::connect(worker, &QObject::destroyed, [&gone] { ++gone; });

        QObject context;
        bool reported = false;
        bool allGone = false;
        bool named = true;
        QObject::connect(&f.player, &KvlDataFile::threadFinished, &context, [&] {
            // Still inside the report: the workers' threads take them meanwhile.
            QDeadlineTimer deadline(10000);
            while (gone.load() < int(workers.size()) && !deadline.hasExpired())
                QThread::msleep(1);
            reported = true;
            allGone = gone.load() == int(workers.size());
            named = Access::wavStreamers(f.c).contains(id) || f.c.waveProcs().contains(id)
                    || f.c.epochProcs().contains(id);
        });
        QVERIFY(f.player.processData());
        QTRY_VERIFY_WITH_TIMEOUT(reported, 20000);
        QVERIFY(allGone);
        QVERIFY(!named);
    }

    // A replay taken down before its file has ended (or even played) leaves nothing behind: its chain
    // deletes the adapters and wave processors in their replay thread, its spectrum and epoch processors
    // in threads of its own (never those of a live device of the same recorder), and the maps no longer
    // show them.
    void takenDownBeforeItsFileEnded()
    {
        TriggeredFileReplay f(wavFile("TNW1_20250314_120000", {1234}, 64000, 1741953600));
        QVERIFY2(f.prepare(), qPrintable(f.player.errorString()));
        TarnJobController &c = f.c;
        const HylDeviceId recorder = f.player.channelDevices().first();
        c.updateMapThreads(&c.thrSpectrumProcs(), recorder);
        c.updateMapThreads(&c.thrEpochProcs(), wavId(1234));
        c.initWAVFileStreams(&f.player, f.fileJob, false);
        const QPointer<HylStreamAdapter> adapter = Access::wavStreamers(c).value(wavId(1234));
        const QPointer<KvlWaveStreamProcessor> proc = c.waveProcs().value(wavId(1234));
        const QPointer<KvlLocalSpectrumProcessor> spectra = c.spectrumProcs().value(recorder);
        const QPointer<KvlEpochProcessor> epoch = c.epochProcs().value(wavId(1234));
        QVERIFY(adapter && proc && spectra && epoch);
        QCOMPARE(proc->thread(), &c.wavFileThread());
        QVERIFY(spectra->thread() != c.thrSpectrumProcs().value(recorder));
        QVERIFY(epoch->thread() != c.thrEpochProcs().value(wavId(1234)));
        const QList<QPointer<QThread>> threads{spectra->thread(), epoch->thread()};

        c.stopFilesStreamThreads();
        QVERIFY(!adapter && !proc && !spectra && !epoch);
        QVERIFY(!threads.at(0) && !threads.at(1));
        QVERIFY(mapsEmpty(c));
        QVERIFY(!c.wavFileThread().isRunning());
        // The live device's threads stay.
        QVERIFY(c.thrSpectrumProcs().value(recorder)->isRunning());
    }

    // A replay of a recorder whose ids also have chains of the live side (its recorder's and its replayed
    // channel's) makes its processors and their spectrum and epoch loggers in threads of its own: the
    // live chains adopt nothing, and they and their threads outlive the replay's end.
    void liveChainsOfTheSameIdsUntouched()
    {
        TriggeredFileReplay f(wavFile("TNW4_20250314_120000", {1234}, 6400, 1741953600));
        QVERIFY2(f.prepare(), qPrintable(f.player.errorString()));
        QTemporaryDir logs;
        f.logSpectraInto(logs.path());
        CEpochSettings epochs = f.fileJob->epochSettings();
        epochs.setEpochOutputDir(logs.path());
        epochs.setLogEpochProgMode(HylLogMode(HYL_LOG_ON));
        f.fileJob->setEpochSettings(epochs);
        TarnJobController &c = f.c;
        const HylDeviceId recorder = f.player.channelDevices().first();
        const HylDeviceId id = wavId(1234);
        // A recording of one channel names its recorder by its channel's id.
        QList<HylDeviceId> liveIds{recorder};
        if (id != recorder)
            liveIds << id;
        using Chain = TarnDeviceChain;
        const QList<Chain::Role> roles{Chain::SpectrumProc, Chain::EpochProc, Chain::SpecLogger,
                                       Chain::EpochLogger};
        QList<Chain *> live;
        for (const HylDeviceId &liveId : std::as_const(liveIds)) {
            auto chain = std::make_unique<Chain>(Chain::Spec{liveId, roles, 5000});
            live << chain.get();
            Access::placeChain(c, std::move(chain));
        }
        QList<QThread *> liveThreads;
        for (Chain *chain : std::as_const(live))
            for (const Chain::Role role : roles)
                liveThreads << chain->existingThread(role);
        QVERIFY(!liveThreads.contains(nullptr));

        c.initWAVFileStreams(&f.player, f.fileJob, false);
        const QList<QPointer<QObject>> workers{c.spectrumProcs().value(recorder), c.epochProcs().value(id),
                                               c.specLoggers().value(id), c.epochLoggers().value(id)};
        for (const QPointer<QObject> &worker : workers) {
            QVERIFY(worker);
            QVERIFY(!liveThreads.contains(worker->thread()));
        }
        const auto adoptedNothing = [&] {
            return std::all_of(live.cbegin(), live.cend(), [&](const Chain *chain) {
                return std::all_of(roles.cbegin(), roles.cend(),
                                   [chain](Chain::Role role) { return chain->workers(role).isEmpty(); });
            });
        };
        QVERIFY(adoptedNothing());

        QObject context;
        bool handedOver = false;
        QObject::connect(&f.player, &KvlDataFile::threadFinished, &context,
                         [&] { c.afterReplayChains(&f.player, &context, [&] { handedOver = true; }); });
        QVERIFY(f.player.processData());
        QTRY_VERIFY_WITH_TIMEOUT(handedOver, 20000);
        QTRY_VERIFY(mapsEmpty(c) && std::all_of(workers.cbegin(), workers.cend(), [](const auto &w) {
                        return w.isNull();
                    }));
        QVERIFY(adoptedNothing());
        for (Chain *chain : std::as_const(live))
            for (const Chain::Role role : roles)
                QVERIFY(chain->existingThread(role) && chain->existingThread(role)->isRunning());
    }

    // The spectra a replay logs ("FFT from WAVE") are the program's, computed from the file's waveform: the
    // log's header says so, not that the hydrophone made them.
    void replayedSpectraLoggedAsTheProgramsOwn()
    {
        TriggeredFileReplay f(wavFile("TNW6_20250314_120000", {1234}, 64000, 1741953600));
        QVERIFY2(f.prepare(), qPrintable(f.player.errorString()));
        QTemporaryDir logs;
        f.logSpectraInto(logs.path());
        f.c.initWAVFileStreams(&f.player, f.fileJob, false);
        QCOMPARE(f.c.specLoggers().size(), 1);
        // The logger outlives the maps' entries: it goes behind its processor, having written and closed
        // the log.
        const QPointer<KvlSpecLogger> logger = f.c.specLoggers().first();
        QSignalSpy ended(&f.player, &KvlDataFile::threadFinished);
        QVERIFY(f.player.processData());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QTRY_VERIFY(mapsEmpty(f.c));
        QTRY_VERIFY_WITH_TIMEOUT(logger.isNull(), 20000);
        const QStringList written = QDir(logs.path()).entryList({"*.txt"}, QDir::Files);
        QCOMPARE(written.size(), 1);
        QFile log(logs.filePath(written.first()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY2(text.contains("FFT data \tFFT calculations results from the program\n"), text.left(600));
    }

    // Taking the replay down, playing it again, destroying the player or the controller at random moments
    // of the file's play: the player reports each run's end exactly once (the chain stops its reader),
    // never after its destruction, and every worker of the file's chain goes.
    void stopRestartDestroyAtRandom_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::addColumn<QString>("action");
        QTest::addColumn<quint32>("seed");
        quint32 seed = 1214;
        for (const bool wav : {true, false})
            for (const char *action : {"take down", "play again", "destroy player", "destroy controller"})
                QTest::addRow("%s, %s", wav ? "WAV log" : "spectrum log", action)
                    << wav << QString::fromLatin1(action) << seed++;
    }
    void stopRestartDestroyAtRandom()
    {
        QFETCH(bool, wav);
        QFETCH(QString, action);
        QFETCH(quint32, seed);
        const QString path
            = wav ? wavFile("TNW1_20250314_140000", {1234}, 6400, 1741953600)
                  : SpecLogFixture::writeLog(
                      m_dir.path(), L"TNF1234_20250314_140000",
                      SpecLogFixture::header(HylDeviceId(HylDeviceType(5), 1234), 1024, 64000, 16),
                      std::vector<std::vector<uint8_t>>(8, std::vector<uint8_t>(410, 40)));
        QRandomGenerator random(seed);
        std::unique_ptr<JobFixture> jobs;
        std::shared_ptr<TarnJob> fileJob;
        // Twenty turns a row: the readers' own table (tst_replaylifetime) runs fifty without the controller.
        for (int i = 0; i < 20; ++i) {
            if (!jobs) {
                jobs = std::make_unique<JobFixture>();
                fileJob = jobs->makeFileJob();
                fileJob->setTriggers({enabledTrigger()});
            }
            TarnJobController &c = *jobs->controller;
            std::unique_ptr<KvlDataFile> player;
            if (wav)
                player = std::make_unique<KvlWAVFile>(path);
            else
                player = std::make_unique<KvlFFTFile>(path);
            const auto play = [&] {
                if (auto *w = qobject_cast<KvlWAVFile *>(player.get())) {
                    if (!w->headerPrepare(true))
                        return false;
                    fileJob->setChannelDevices(w->channelDevices());
                    c.initWAVFileStreams(w, fileJob, false);
                    return w->processData();
                }
                auto *s = static_cast<KvlFFTFile *>(player.get());
                if (!s->headerPrepare(true))
                    return false;
                c.initFFTFileStreams(s, fileJob);
                s->processData();
                return true;
            };
            player->setReplayVel(ReplayMax, 1);
            int ends = 0;
            QObject watch;
            QObject::connect(player.get(), &KvlDataFile::threadFinished, &watch, [&] { ++ends; });
            QVERIFY(play());
            QList<QPointer<QObject>> workers;
            for (QObject *w : Access::wavStreamers(c))
                workers << w;
            for (QObject *w : Access::fftStreamers(c))
                workers << w;
            for (QObject *w : c.waveProcs())
                workers << w;
            for (QObject *w : c.spectrumProcs())
                workers << w;
            for (QObject *w : c.epochProcs())
                workers << w;
            QCOMPARE(workers.size(), wav ? 4 : 2);
            const int ms = random.bounded(0, 25);
            if (ms > 0)
                QTest::qWait(ms);
            int expectedEnds = 1;
            if (action == QLatin1String("take down")) {
                c.stopFilesStreamThreads();
                QCOMPARE(ends, 1);
            } else if (action == QLatin1String("play again")) {
                c.stopFilesStreamThreads();
                QCOMPARE(ends, 1);
                QVERIFY(play());
                expectedEnds = 2;
                QVERIFY(QTest::qWaitFor([&] { return ends == 2; }, 10000));
                c.stopFilesStreamThreads();
            } else if (action == QLatin1String("destroy player")) {
                // A file that had ended before reported its end; a destroyed player reports nothing.
                expectedEnds = ends;
                player.reset();
                c.stopFilesStreamThreads();
            } else {
                jobs.reset();
                QCOMPARE(ends, 1);
            }
            // Polled more often than QTRY_* does: fifty turns a row.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return std::all_of(workers.cbegin(), workers.cend(),
                                       [](const auto &w) { return w.isNull(); });
                },
                10000));
            QTest::qWait(random.bounded(0, 5));
            QCoreApplication::sendPostedEvents();
            QCOMPARE(ends, expectedEnds);
            if (player)
                QVERIFY(!player->reader());
            if (jobs)
                QVERIFY(QTest::qWaitFor([&] { return mapsEmpty(*jobs->controller); }, 10000));
        }
    }

    // Adjacent files carry the cumulative sound exposure: two adjacent copies of one second of sound sum
    // to twice the exposure of one; a following file that is not adjacent starts again from nothing.
    void cumulativeExposureCarriesOver()
    {
        JobFixture jobs;
        auto fileJob = jobs.makeFileJob();
        fileJob->setRegFFTMode(FFTMode(2));
        TarnJobController &c = *jobs.controller;
        const auto play = [&](const std::string &name, bool adjacent) {
            KvlWAVFile player(wavFile(name, {1234}, 64000, 1741953600));
            if (!player.headerPrepare(true))
                return std::nan("");
            fileJob->setChannelDevices(player.channelDevices());
            player.setReplayVel(ReplayMax, 1);
            c.initWAVFileStreams(&player, fileJob, adjacent);
            // The processor's final levels are saved once the file's end has passed through its chain.
            QObject context;
            bool handedOver = false;
            QObject::connect(&player, &KvlDataFile::threadFinished, &context,
                             [&] { c.afterReplayChains(&player, &context, [&] { handedOver = true; }); });
            player.processData();
            if (!QTest::qWaitFor([&] { return handedOver && c.waveProcs().isEmpty(); }, 20000))
                return std::nan("");
            return Access::cumSEL(c).at(wavId(1234));
        };
        const double first = play("TNW1234_20250314_120000", false);
        const double second = play("TNW1234_20250314_120001", true);
        const double fresh = play("TNW1234_20250314_120002", false);
        QVERIFY2(first > 0 && std::isfinite(first), qPrintable(QString::number(first)));
        QVERIFY2(std::abs(second / first - 2.0) < 0.1,
                 qPrintable(QStringLiteral("%1 %2").arg(first).arg(second)));
        QVERIFY2(std::abs(fresh / first - 1.0) < 0.05,
                 qPrintable(QStringLiteral("%1 %2").arg(first).arg(fresh)));
    }

    // A spectrum log replays through its adapter in the FFT replay thread: every spectrum reaches the
    // consumer; the replayed device takes the header's rates and accumulations; an active trigger of the
    // file job gives an epoch processor with the spectrum period of the header.
    void spectrumFileChain()
    {
        JobFixture jobs;
        auto fileJob = jobs.makeFileJob();
        fileJob->setTriggers({enabledTrigger()});
        CEpochSettings epoch = fileJob->epochSettings();
        epoch.setMeasEventDur(2);
        fileJob->setEpochSettings(epoch);
        TarnJobController &c = *jobs.controller;
        CountingConsumer consumer;
        c.addSpectrumStreamHandler(&consumer);

        const HylDeviceId recorder(HylDeviceType(5), 1234);
        const std::vector<std::vector<uint8_t>> spectra(5, std::vector<uint8_t>(410, 40));
        KvlFFTFile player(SpecLogFixture::writeLog(m_dir.path(), L"TNF1234_20250314_120000",
                                                   SpecLogFixture::header(recorder, 1024, 64000, 16),
                                                   spectra));
        QVERIFY(player.headerPrepare(true));
        player.setReplayVel(ReplayMax, 1);
        c.initFFTFileStreams(&player, fileJob);
        const HylDeviceId id(HylDeviceType(67), 1234);
        HylStreamAdapter *adapter = Access::fftStreamers(c).value(id);
        QVERIFY(adapter);
        QCOMPARE(adapter->thread(), &c.fftFileThread());
        QCOMPARE(uint32_t(adapter->device().jobSettings().fftRate()), 64000u);
        QCOMPARE(adapter->device().jobSettings().realWavRate(), 64000u);
        QCOMPARE(adapter->device().jobSettings().fftAccum(), 16u);
        KvlEpochProcessor *proc = c.epochProcs().value(id);
        QVERIFY(proc);
        int counted = 0;
        QMetaObject::invokeMethod(
            proc, [&] { counted = proc->eventDurCount(); }, Qt::BlockingQueuedConnection);
        QCOMPARE(counted, 200 / 12); // 16 x 512 / 64000 s: 12 hundredths

        QSignalSpy ended(&player, &KvlDataFile::threadFinished);
        player.processData();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QTRY_COMPARE(consumer.data.value(id), int(spectra.size()));
        QTRY_VERIFY(mapsEmpty(c));
        c.removeSpectrumStreamHandler(&consumer);
    }

    // Level scales from the headers: a 16-bit mono file at 64000 S/s, and a spectrum log of 1024 points.
    void fileScales()
    {
        KvlWAVFile player(wavFile("TNW1234_20250314_130000", {1234}, 6400, 1741953600));
        QVERIFY(player.headerPrepare(true));
        const KvlDataScale wav = TarnJobController::wavFileScale(*player.header(), 1234, eReferenceType(2));
        QCOMPARE(wav.refLevel, -180.0f);
        QCOMPARE(wav.sensitivity, -170.0f);
        QVERIFY(std::abs(wav.binWidthDb - 8.93) < 0.01);
        QVERIFY(std::abs(wav.bandCorrDb - 35.05) < 0.01);
        QCOMPARE(wav.refType, eReferenceType(2));

        const KvlSpectrumFileHeader fft
            = SpecLogFixture::header(HylDeviceId(HylDeviceType(5), 1234), 1024, 64000, 16);
        const KvlDataScale spec = TarnJobController::fftFileScale(fft, eReferenceType(1));
        QCOMPARE(spec.binWidthDb, 0.0f);
        QCOMPARE(spec.refLevel, -10.0f);
        QCOMPARE(spec.sensitivity, -170.5f);
        // A header without points gives no correction, not an infinite one.
        const KvlSpectrumFileHeader empty
            = SpecLogFixture::header(HylDeviceId(HylDeviceType(5), 1234), 0, 64000, 16);
        QCOMPARE(TarnJobController::fftFileScale(empty, eReferenceType(1)).binWidthDb, 0.0f);
    }
};

QTEST_MAIN(TestJobReplay)
#include "tst_jobreplay.moc"
