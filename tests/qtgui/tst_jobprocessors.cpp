// The job controller's processors of a device: the wave stream processor with the wave statistics,
// impulse and click loggers the job's log modes ask for (real loggers writing into a temporary folder),
// the epoch processor with its epoch logger, the relays of their reports onto the GUI thread, the
// spectrum period and bin width they are given, and their clean-ups.
#include <QtTest>

#include <memory>

#include "acoustics/KvlEpochProcessor.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "hyiface/device/HylDevice.h"
#include "qtcommon/logging/KvlEpochLogger.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/JobFixture.h"
#include "support/LoggerPayloads.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

using Access = TarnJobControllerTestAccess;
using namespace LoggerPayloads;

const HylDeviceId kDev = JobFixture::deviceId(1234);

// Runs fn in obj's thread and returns once it has run.
template<typename Fn>
void inThreadOf(QObject *obj, Fn fn)
{
    QMetaObject::invokeMethod(obj, fn, Qt::BlockingQueuedConnection);
}

std::shared_ptr<HylTrigger_5_6> enabledTrigger(int number)
{
    auto t = std::make_shared<HylTrigger_5_6>();
    t->setTrigNum(uint8_t(number));
    t->setEnabled(1);
    return t;
}

// A worker thread of the test, ended when it goes.
struct TestThread : QThread
{
    TestThread() { start(); }
    ~TestThread() override
    {
        quit();
        wait();
    }
};

} // namespace

class TestJobProcessors : public QObject
{
    Q_OBJECT

private slots:
    // A live device takes the current job's modes, not the arguments; a replayed file with only a
    // file job takes the arguments. Called again for the device, the registered processor comes back.
    void waveProcessorModes()
    {
        JobFixture jobs;
        auto job = jobs.makeCurrentJob({kDev});
        job->setRegFFTMode(FFTMode(3));
        TestThread thread;
        KvlWaveStreamProcessor *proc
            = jobs.controller->createWAVProcessor(kDev, &thread, FFTMode(9), WAVEMode(2), nullptr, false);
        QCOMPARE(proc->thread(), &thread);
        QTRY_COMPARE(proc->FFTRegMode(), FFTMode(3));
        Access::waveProcs(*jobs.controller).insert(kDev, proc);
        QCOMPARE(jobs.controller->createWAVProcessor(kDev, &thread, FFTMode(9), WAVEMode(2), nullptr, false),
                 proc);
        // A later regime change of the job reaches the processor in its own thread.
        job->setRegFFTMode(FFTMode(2));
        QTRY_COMPARE(proc->FFTRegMode(), FFTMode(2));

        JobFixture replay;
        replay.makeFileJob({kDev});
        KvlWaveStreamProcessor *fileProc
            = replay.controller->createWAVProcessor(kDev, &thread, FFTMode(9), WAVEMode(2), nullptr, true);
        QTRY_COMPARE(fileProc->FFTRegMode(), FFTMode(9));

        // A spy would be written in the processor's thread as it goes, and read here: its end is watched
        // through a guarded pointer instead.
        const QPointer<KvlWaveStreamProcessor> gone(proc);
        proc->deleteLater();
        fileProc->deleteLater();
        QTRY_VERIFY(gone.isNull());
    }

    // The loggers follow the log modes of either job and take the settings job's folder and prefix;
    // the processor's statistics reach them in their own threads and the controller's relays on the GUI
    // thread; when the processor goes, its loggers go and leave their maps.
    void waveProcessorLoggers()
    {
        QTemporaryDir currentDir, fileDir;
        JobFixture jobs;
        auto job = jobs.makeCurrentJob({kDev});
        CSELSettings se = job->SELSettings();
        se.setSoundExposureOutputDir(currentDir.path());
        job->setSELSettings(se); // sound exposure is logged by the file job only
        auto fileJob = jobs.makeFileJob({kDev});
        CSELSettings fileSe = fileJob->SELSettings();
        fileSe.setSoundExposureOutputDir(fileDir.path());
        fileSe.setLogSoundExposureMode(HylLogMode(1));
        fileJob->setSELSettings(fileSe);
        CImpDetectSettings imp = job->impDetectSettings();
        imp.setImpulseOutputDir(currentDir.path());
        imp.setLogImpulseMode(HylLogMode(1));
        imp.setLogImpulseLength(30);
        job->setImpDetectSettings(imp);

        TestThread thread;
        TarnJobController &c = *jobs.controller;
        KvlWaveStreamProcessor *proc
            = c.createWAVProcessor(kDev, &thread, FFTMode(2), WAVEMode(1), nullptr, false);
        Access::waveProcs(c).insert(kDev, proc);
        QCOMPARE(c.selLoggers().size(), 1);
        QCOMPARE(c.impLoggers().size(), 1);
        QVERIFY(c.clickLoggers().isEmpty());
        const QPointer<KvlSpecLogger> selLogger = c.selLoggers().value(kDev);
        const QPointer<KvlSpecLogger> impLogger = c.impLoggers().value(kDev);
        QVERIFY(qobject_cast<KvlWavStatsLogger *>(selLogger.data()));
        QVERIFY(qobject_cast<KvlImpLogger *>(impLogger.data()));
        QCOMPARE(selLogger->thread(), c.thrSelLoggers().value(kDev));
        QVERIFY(selLogger->thread() != &thread && selLogger->thread() != impLogger->thread());

        QSignalSpy relayed(&c, &TarnJobController::waveStatsReady);
        QThread *relayThread = nullptr;
        connect(&c, &TarnJobController::waveStatsReady, this,
                [&] { relayThread = QThread::currentThread(); });
        inThreadOf(proc, [proc] {
            const auto device = std::make_shared<HylDevice>();
            emit proc->streamHeaderReady(wavHeader(1741953605, 0, 1234), kDev, device);
            auto stats = std::make_shared<SWavStatistics>();
            stats->timeStamp = 1741953606;
            emit proc->waveStatsReady(stats, kDev);
            auto imps = std::make_shared<SImpulseStatistics>();
            imps->timeStamp = 1741953606;
            imps->impulses.resize(2);
            emit proc->impStatsReady(imps, kDev);
            emit proc->streamStopped();
        });
        QTRY_COMPARE(relayed.size(), 1);
        QCOMPARE(relayThread, QThread::currentThread());
        // Settings job: the current job's folder and the sound-exposure prefix with the serial number.
        const QString selLog = currentDir.filePath(QStringLiteral("TNSE1234_20250314_120005.txt"));
        const QString impLog = currentDir.filePath(QStringLiteral("Impulse1234_20250314_120005.txt"));
        QTRY_COMPARE(dataLines(selLog).size(), 1);
        QTRY_COMPARE(dataLines(impLog).size(), 2);
        QVERIFY(filesIn(fileDir.path()).isEmpty());

        // Counted on this thread: the processor goes in its own.
        int gone = 0;
        QObject watch;
        connect(
            proc, &QObject::destroyed, &watch, [&gone] { ++gone; }, Qt::QueuedConnection);
        proc->deleteLater();
        QTRY_COMPARE(gone, 1);
        QTRY_VERIFY(!selLogger && !impLogger);
        QTRY_VERIFY(c.selLoggers().isEmpty() && c.impLoggers().isEmpty());
    }

    // Whether a device needs an epoch processor: a program trigger of either job, an enabled trigger of
    // the device, or a wave processor of the device.
    void epochProcessorNeed_data()
    {
        QTest::addColumn<bool>("jobTrigger");
        QTest::addColumn<bool>("fileJobTrigger");
        QTest::addColumn<bool>("deviceTrigger");
        QTest::addColumn<bool>("waveProc");
        QTest::addColumn<bool>("built");
        QTest::newRow("nothing asks for one") << false << false << false << false << false;
        QTest::newRow("program trigger") << true << false << false << false << true;
        QTest::newRow("file job's trigger only") << false << true << false << false << true;
        QTest::newRow("device trigger") << false << false << true << false << true;
        QTest::newRow("wave processor alone") << false << false << false << true << true;
    }

    void epochProcessorNeed()
    {
        QFETCH(bool, jobTrigger);
        QFETCH(bool, fileJobTrigger);
        QFETCH(bool, deviceTrigger);
        QFETCH(bool, waveProc);
        QFETCH(bool, built);
        JobFixture jobs;
        auto job = jobs.makeCurrentJob({kDev});
        auto fileJob = jobs.makeFileJob({kDev});
        if (jobTrigger)
            job->setTriggers({enabledTrigger(0)});
        if (fileJobTrigger)
            fileJob->setTriggers({enabledTrigger(0)});
        auto device = jobs.addKnownDevice(1234, 64000);
        if (deviceTrigger)
            device->setTriggers({enabledTrigger(1)});
        if (waveProc)
            Access::placeWorker<KvlWaveStreamProcessor>(*jobs.controller, kDev, TarnDeviceChain::WaveProc,
                                                        kDev);
        KvlEpochProcessor *proc
            = jobs.controller->createEpochProcessor(kDev, nullptr, nullptr, nullptr, nullptr, true);
        QCOMPARE(proc != nullptr, built);
        QCOMPARE(jobs.controller->epochProcs().contains(kDev), built);
        if (!proc)
            return;
        QCOMPARE(proc->thread(), jobs.controller->thrEpochProcs().value(kDev));
        QCOMPARE(jobs.controller->createEpochProcessor(kDev, nullptr, nullptr, nullptr, nullptr, true), proc);
        // The device's chain holds it: the controller's end deletes it behind the wave processor it is
        // connected to, never at the same time in another thread.
    }

    // The spectrum period an epoch processor divides by, and the bin width it is given.
    void epochRateAndBinWidth_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<int>("wavRate");
        QTest::addColumn<int>("fftRate");
        QTest::addColumn<int>("accums");
        QTest::addColumn<int>("updateRate");
        QTest::addColumn<double>("binWidth");
        // Spectra computed of a live waveform: 16 half-overlapping frames at 64 kS/s, 0.128 s apart; 12 at
        // 48 kS/s, also 0.128 s. A replayed file's come twice as far apart (replayedLocalSpectra).
        QTest::newRow("local spectra") << true << 64000 << 0 << 0 << 12 << 64000 * 0.4 / 410;
        QTest::newRow("local spectra, 48 kS/s") << true << 48000 << 0 << 0 << 12 << 48000 * 0.4 / 410;
        QTest::newRow("device spectra, 10 accumulations")
            << false << 0 << 64000 << 10 << 8 << 64000 * 0.4 / 410;
        QTest::newRow("16 accumulations") << false << 0 << 64000 << 16 << 12 << 64000 * 0.4 / 410;
        // 1 x 512 / 64000 s is 0.8 hundredths: the processor would divide by 0.
        QTest::newRow("period below one hundredth") << false << 0 << 64000 << 1 << 1 << 64000 * 0.4 / 410;
        QTest::newRow("no accumulations") << false << 0 << 8000 << 0 << 1 << 8000 * 0.4 / 410;
    }

    // A replayed file's spectra follow one another without overlap: 32 steps at 64 kS/s, 0.256 s; a stream
    // whose rate is not known yet is given a quarter of a second.
    void replayedLocalSpectra()
    {
        HylJobSettings settings;
        QCOMPARE(TarnJobController::epochUpdateRate(settings, true, false), 25);
        settings.setWavRate(SampRate(64000));
        QCOMPARE(TarnJobController::epochUpdateRate(settings, true, true), 25);
        QCOMPARE(TarnJobController::epochUpdateRate(settings, true, false), 12);
    }

    void epochRateAndBinWidth()
    {
        QFETCH(bool, local);
        QFETCH(int, wavRate);
        QFETCH(int, fftRate);
        QFETCH(int, accums);
        QFETCH(int, updateRate);
        QFETCH(double, binWidth);
        HylJobSettings settings;
        if (wavRate)
            settings.setWavRate(SampRate(wavRate));
        if (fftRate)
            settings.setFftRate(SampRate(fftRate));
        settings.setFftAccum(uint32_t(accums));
        QCOMPARE(TarnJobController::epochUpdateRate(settings, local), updateRate);
        QVERIFY(qAbs(TarnJobController::epochBinWidth(settings, local) - binWidth) < 1e-9);

        // What the processor is given: two seconds of measurement are 200 / rate spectra.
        JobFixture jobs;
        auto job = jobs.makeCurrentJob({kDev});
        job->setTriggers({enabledTrigger(0)});
        CEpochSettings epoch = job->epochSettings();
        epoch.setMeasEventDur(2);
        job->setEpochSettings(epoch);
        auto device = jobs.addKnownDevice(1234, 0);
        device->setJobSettings(settings);
        KvlEpochProcessor *proc
            = jobs.controller->createEpochProcessor(kDev, nullptr, nullptr, nullptr, nullptr, local);
        QVERIFY(proc);
        int counted = 0;
        inThreadOf(proc, [&] { counted = proc->eventDurCount(); });
        QCOMPARE(counted, 200 / updateRate);
    }

    // Trigger reports reach the job's epoch settings and the controller's listeners on the GUI thread;
    // a device trigger's report is relayed as activity only, and leaves the job alone.
    void epochRelays()
    {
        JobFixture jobs;
        auto job = jobs.makeCurrentJob({kDev});
        auto progTrigger = enabledTrigger(0);
        job->setTriggers({progTrigger});
        TarnJobController &c = *jobs.controller;
        KvlEpochProcessor *proc = c.createEpochProcessor(kDev, nullptr, nullptr, nullptr, nullptr, true);
        QVERIFY(proc);
        QSignalSpy active(&c, &TarnJobController::signalTrigActive);
        QSignalSpy activeSt(&c, &TarnJobController::signalTrigActiveSt);
        QList<QThread *> relayThreads;
        connect(&c, &TarnJobController::signalTrigActive, this,
                [&] { relayThreads.append(QThread::currentThread()); });
        connect(&c, &TarnJobController::signalTrigActiveSt, this,
                [&] { relayThreads.append(QThread::currentThread()); });

        SActiveTrigger device;
        device.devId = kDev;
        device.trigType = TrigType(1);
        device.state = 2;
        device.trigger.setTrigNum(0);
        device.trigger.eventTrg().regime = 2;
        SActiveTrigger program = device;
        program.trigType = TrigType(0);
        inThreadOf(proc, [&] {
            emit proc->signalTrigActive(device);
            emit proc->signalTrigActiveSt(device);
        });
        QTRY_COMPARE(active.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(activeSt.size(), 0);
        QCOMPARE(progTrigger->trgRegime(), TrigRegime(0));

        inThreadOf(proc, [&] { emit proc->signalTrigActiveSt(program); });
        QTRY_COMPARE(activeSt.size(), 1);
        QCOMPARE(progTrigger->trgRegime(), TrigRegime(2));
        QCOMPARE(relayThreads, QList<QThread *>({QThread::currentThread(), QThread::currentThread()}));
    }

    // The epoch logger: made when the job logs epochs, in its own thread, fed by the processor; the
    // controller's disconnection request takes the processor and the logger out of their maps. Built
    // again, nothing is made twice.
    void epochLoggerAndCleanUp()
    {
        QTemporaryDir dir;
        JobFixture jobs;
        auto job = jobs.makeCurrentJob({kDev});
        job->setTriggers({enabledTrigger(0)});
        CEpochSettings epoch = job->epochSettings();
        epoch.setEpochOutputDir(dir.path());
        epoch.setLogEpochProgMode(HylLogMode(1));
        job->setEpochSettings(epoch);
        jobs.addKnownDevice(1234, 64000);
        TarnJobController &c = *jobs.controller;
        auto *adapter = new HylStreamAdapter(HylStreamSpectrum, 51679, kDev, 1000, false);
        KvlEpochProcessor *proc = c.createEpochProcessor(kDev, nullptr, nullptr, nullptr, adapter, false);
        QVERIFY(proc);
        QCOMPARE(c.createEpochProcessor(kDev, nullptr, nullptr, nullptr, adapter, false), proc);
        QCOMPARE(c.epochLoggers().size(), 1);
        const QPointer<KvlEpochLogger> logger = c.epochLoggers().value(kDev);
        QCOMPARE(logger->thread(), c.thrEpochLoggers().value(kDev));
        QVERIFY(logger->thread() != proc->thread());

        SActiveTrigger record;
        record.devId = kDev;
        record.time = 1741953605;
        record.state = 10; // the WAV stream started
        inThreadOf(proc, [&] { emit proc->signalTrigActive(record); });
        QTRY_COMPARE(filesIn(dir.path()).size(), 1);

        const QPointer<KvlEpochProcessor> guard(proc);
        // The disconnection ends the device's chain, the processor and the logger with it.
        Access::disconnect(c);
        QVERIFY(c.epochProcs().isEmpty());
        QVERIFY(c.epochLoggers().isEmpty());
        QVERIFY(!guard && !logger);
        delete adapter;
    }
};

QTEST_MAIN(TestJobProcessors)
#include "tst_jobprocessors.moc"
