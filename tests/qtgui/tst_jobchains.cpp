#include <QtTest>

#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "acoustics/KvlEpochProcessor.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/logging/KvlEpochLogger.h"
#include "qtcommon/logging/KvlWavLogger.h"
#include "qtgui/job/TarnDeviceChain.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/job/TarnReplayChain.h"
#include "support/EnabledTrigger.h"
#include "support/JobFixture.h"
#include "support/LogCapture.h"
#include "support/LoggerPayloads.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

const HylDeviceId kDev(HYL_DEV_HYDREL_HF, 1234);

// A consumer that is not a QObject: nothing but its registration tells whether it may still be fed.
class PlainConsumer : public IStreamHandler
{
public:
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId) override { ++calls; }
    void handleStreamData(std::shared_ptr<HylStreamDataPayload>, HylDeviceId) override { ++calls; }
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override { ++calls; }
    void handleStreamDataLost(HylDeviceId) override { ++calls; }
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload>, HylDeviceId) override { ++calls; }
    void resetData() override {}
    int calls = 0;
};

void emitEveryPart(HylStreamAdapter &adapter)
{
    // The payloads themselves are not looked at.
    emit adapter.eventHeader(nullptr, kDev, nullptr);
    emit adapter.streamDataReady(nullptr, kDev);
    emit adapter.streamNotify(nullptr, kDev);
    emit adapter.streamDataLost(kDev);
}

// A job with a program trigger and a device of the job the controller knows: enough for an epoch
// processor and its logger.
std::shared_ptr<TarnJob> epochJob(JobFixture &jobs, const QString &dir)
{
    auto job = jobs.makeCurrentJob({kDev});
    job->setTriggers({enabledTrigger(0)});
    CEpochSettings epoch = job->epochSettings();
    epoch.setEpochOutputDir(dir);
    epoch.setLogEpochProgMode(HylLogMode(1));
    job->setEpochSettings(epoch);
    jobs.addKnownDevice(kDev.serialNo(), 64000);
    return job;
}

// A processor stand-in: counts what it is fed, and notes the thread it was fed in.
class CountingConsumer
    : public QObject
    , public IStreamHandler
{
public:
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId) override
    {
        ++headerCalls;
        fed();
    }
    void handleStreamData(std::shared_ptr<HylStreamDataPayload>, HylDeviceId) override { fed(); }
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override { fed(); }
    void handleStreamDataLost(HylDeviceId) override { fed(); }
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload>, HylDeviceId) override { fed(); }
    void resetData() override {}
    std::atomic<int> calls = 0;
    std::atomic<int> headerCalls = 0;
    std::atomic<bool> inItsThread = true;

private:
    void fed()
    {
        if (thread() != QThread::currentThread())
            inItsThread = false;
        ++calls;
    }
};

// A worker that notes, in its destructor, its name and whether it went in its own thread.
class NotingWorker : public QObject
{
public:
    NotingWorker(QString name, QStringList &gone, QMutex &lock)
        : m_name(std::move(name))
        , m_gone(gone)
        , m_lock(lock)
    {}
    ~NotingWorker() override
    {
        const QMutexLocker held(&m_lock);
        m_gone << m_name + (thread() == QThread::currentThread() ? QString() : QStringLiteral(" elsewhere"));
    }

private:
    QString m_name;
    QStringList &m_gone;
    QMutex &m_lock;
};

// Hands the worker a payload that takes its time, and notes in handled that it has been handled.
void queueSlowPayload(QObject *worker, std::atomic<bool> &handled)
{
    QMetaObject::invokeMethod(
        worker,
        [&handled] {
            QThread::msleep(50);
            handled = true;
        },
        Qt::QueuedConnection);
}

// Workers that never return until the test lets them: each, in its own thread, waits for release.
struct HeldWorkers
{
    ~HeldWorkers() { letGo(); }
    // A worker of the role, held in its thread once that thread runs.
    QObject *hold()
    {
        auto *worker = new QObject;
        workers << worker;
        return worker;
    }
    // Starts the wait of every worker, now in its thread, and returns once each is waiting.
    bool block()
    {
        for (const QPointer<QObject> &worker : std::as_const(workers))
            QMetaObject::invokeMethod(
                worker.data(),
                [this] {
                    held.release();
                    release.acquire();
                },
                Qt::QueuedConnection);
        return held.tryAcquire(int(workers.size()), 10000);
    }
    void letGo()
    {
        if (!released)
            release.release(int(workers.size()));
        released = true;
    }
    QList<QPointer<QObject>> workers;
    QSemaphore held;
    QSemaphore release;
    bool released = false;
};

// Far more than one end's wait, far less than the waits of every role and device one after another.
constexpr int kEndWaitMs = 300;
constexpr int kEndBoundMs = 5 * kEndWaitMs;

} // namespace

class TestJobChains : public QObject
{
    Q_OBJECT

private slots:
    // ---- two controllers in one process ----

    // Each controller pauses and resumes its own timers: a second controller's pause neither takes
    // over nor drops the first one's resume.
    void twoControllersResumeTheirOwnTimers()
    {
        TarnJobController a;
        TarnJobController b;
        TarnJobControllerTestAccess::updateTimer(a).start(60000);
        TarnJobControllerTestAccess::updateTimer(b).start(60000);
        a.stopAllTimers(50, true);
        b.stopAllTimers(50, true);
        QVERIFY(!a.updateTimer().isActive() && !b.updateTimer().isActive());
        QTRY_VERIFY(a.updateTimer().isActive() && b.updateTimer().isActive());
        QCOMPARE(a.updateTimer().interval(), 500);
        QCOMPARE(b.updateTimer().interval(), 500);
    }

    // Two controllers serving the same device each know which of their workers is current: the first
    // one's disconnection takes its own epoch processor and logger out of its maps, whatever the second
    // built since, and leaves the second's alone.
    void twoControllersKeepTheirOwnWorkerRegistrations()
    {
        QTemporaryDir dir;
        JobFixture first;
        JobFixture second;
        epochJob(first, dir.path());
        epochJob(second, dir.path());
        auto *firstAdapter = new HylStreamAdapter(HylStreamSpectrum, 51679, kDev, 1000, false);
        auto *secondAdapter = new HylStreamAdapter(HylStreamSpectrum, 51679, kDev, 1000, false);
        const QPointer<KvlEpochProcessor> firstProc
            = first.controller->createEpochProcessor(kDev, nullptr, nullptr, nullptr, firstAdapter, false);
        const QPointer<KvlEpochProcessor> secondProc
            = second.controller->createEpochProcessor(kDev, nullptr, nullptr, nullptr, secondAdapter, false);
        QVERIFY(firstProc && secondProc);
        QCOMPARE(first.controller->epochLoggers().size(), 1);
        QCOMPARE(second.controller->epochLoggers().size(), 1);

        TarnJobControllerTestAccess::disconnect(*first.controller);
        QVERIFY(first.controller->epochProcs().isEmpty());
        QVERIFY(first.controller->epochLoggers().isEmpty());
        QCOMPARE(second.controller->epochProcs().value(kDev), secondProc.data());
        QCOMPARE(second.controller->epochLoggers().size(), 1);

        TarnJobControllerTestAccess::disconnect(*second.controller);
        QVERIFY(second.controller->epochProcs().isEmpty());
        delete firstAdapter; // the processors and loggers follow their stream adapters
        delete secondAdapter;
        QTRY_VERIFY(!firstProc && !secondProc);
    }

    // A worker that follows its source's end leaves the maps as it goes, before any disconnection: no
    // map names a processor or logger that has gone, and the device's next build makes new ones.
    void workersGoneLeaveTheMaps()
    {
        QTemporaryDir dir;
        JobFixture jobs;
        epochJob(jobs, dir.path());
        TarnJobController &c = *jobs.controller;
        auto *adapter = new HylStreamAdapter(HylStreamSpectrum, 51679, kDev, 1000, false);
        const QPointer<KvlEpochProcessor> proc
            = c.createEpochProcessor(kDev, nullptr, nullptr, nullptr, adapter, false);
        QVERIFY(proc);
        const QPointer<KvlEpochLogger> logger = c.epochLoggers().value(kDev);
        QVERIFY(logger);
        delete adapter;
        QTRY_VERIFY(!proc && !logger);
        QTRY_VERIFY(c.epochProcs().isEmpty() && c.epochLoggers().isEmpty());

        auto *next = new HylStreamAdapter(HylStreamSpectrum, 51679, kDev, 1000, false);
        const QPointer<KvlEpochProcessor> rebuilt
            = c.createEpochProcessor(kDev, nullptr, nullptr, nullptr, next, false);
        QVERIFY(rebuilt);
        QCOMPARE(c.epochProcs().value(kDev), rebuilt.data());
        delete next;
        QTRY_VERIFY(!rebuilt && c.epochProcs().isEmpty());
    }

    // ---- consumers ----

    // A consumer taken off the controller is fed nothing more by the chains built while it was on,
    // neither what their sources send afterwards nor what was already on its way; a consumer still on
    // goes on being fed.
    void removedConsumerIsFedNothing_data()
    {
        QTest::addColumn<bool>("queuedBeforeRemoval");
        QTest::newRow("sent after the removal") << false;
        QTest::newRow("on its way at the removal") << true;
    }
    void removedConsumerIsFedNothing()
    {
        QFETCH(bool, queuedBeforeRemoval);
        TarnJobController ctrl;
        PlainConsumer removed;
        PlainConsumer kept;
        ctrl.addSpectrumStreamHandler(&removed);
        ctrl.addSpectrumStreamHandler(&kept);
        HylStreamAdapter adapter(HylStreamSpectrum, 51679, kDev, 1000, false);
        ctrl.connectStreamHandler(&adapter, &removed, nullptr);
        ctrl.connectStreamHandler(&adapter, &kept, nullptr);

        if (queuedBeforeRemoval)
            emitEveryPart(adapter);
        ctrl.removeSpectrumStreamHandler(&removed);
        if (!queuedBeforeRemoval)
            emitEveryPart(adapter);
        QTRY_COMPARE(kept.calls, 4);
        QCOMPARE(removed.calls, 0);
        QCOMPARE(ctrl.spectrumHandlers(), QList<IStreamHandler *>{&kept});
        ctrl.removeSpectrumStreamHandler(&kept);
    }

    // ---- the GUI thread never waits on a worker that waits on it ----

    // The epoch log lists are read while the processor's thread is itself waiting for the GUI thread:
    // the read returns at once with the lines so far, and the worker goes on once the GUI thread runs.
    void epochLogListsWhileTheProcessorWaitsOnTheGuiThread()
    {
        QTemporaryDir dir;
        JobFixture jobs;
        epochJob(jobs, dir.path());
        auto *adapter = new HylStreamAdapter(HylStreamSpectrum, 51679, kDev, 1000, false);
        TarnJobController &c = *jobs.controller;
        const QPointer<KvlEpochProcessor> proc
            = c.createEpochProcessor(kDev, nullptr, nullptr, nullptr, adapter, false);
        QVERIFY(proc);
        QVERIFY(proc->thread() != QThread::currentThread());

        QSemaphore waiting;
        bool answered = false;
        QObject gui;
        QMetaObject::invokeMethod(
            proc.data(),
            [&] {
                waiting.release();
                // What a worker does that hands the GUI thread something and needs its answer.
                QMetaObject::invokeMethod(
                    &gui, [&] { answered = true; }, Qt::BlockingQueuedConnection);
            },
            Qt::QueuedConnection);
        QVERIFY(waiting.tryAcquire(1, 5000));
        QCOMPARE(c.epochLogLists().keys(), QList<HylDeviceId>{kDev});
        QTRY_VERIFY(answered);

        TarnJobControllerTestAccess::disconnect(c);
        QVERIFY(!proc);
        delete adapter;
    }

    // The controller ends while a wave processor's thread waits on the GUI thread: its end waits for that
    // thread a bounded time, says so, and the thread ends and deletes itself once it has its answer.
    void controllerEndsWhileAWorkerWaitsOnTheGuiThread()
    {
        LogCapture log;
        QSemaphore waiting;
        bool answered = false;
        QObject gui;
        QPointer<QThread> thread;
        {
            TarnJobController ctrl;
            ctrl.setThreadQuitWaitMs(100);
            ctrl.updateMapThreads(&ctrl.thrWaveProcs(), kDev);
            thread = ctrl.thrWaveProcs().value(kDev);
            auto *worker = new QObject;
            worker->moveToThread(thread);
            QMetaObject::invokeMethod(
                worker,
                [&, worker] {
                    waiting.release();
                    QMetaObject::invokeMethod(
                        &gui, [&] { answered = true; }, Qt::BlockingQueuedConnection);
                    worker->deleteLater();
                },
                Qt::QueuedConnection);
            QVERIFY(waiting.tryAcquire(1, 5000));
        }
        QVERIFY(!answered);
        QVERIFY(QString::fromStdString(log.text()).contains("did not end within 100 ms"));
        QTRY_VERIFY(answered && thread.isNull());
    }

    // ---- a device's chain ----

    // Made from its description: the threads it names run from the start, the others are made on first
    // use; a role keeps its one thread, started again when it had ended; the end takes every thread.
    void chainThreadsFromItsDescription()
    {
        QPointer<QThread> wav;
        QPointer<QThread> logger;
        {
            TarnDeviceChain chain({kDev, {TarnDeviceChain::WavStreamer, TarnDeviceChain::WaveProc}});
            wav = chain.existingThread(TarnDeviceChain::WavStreamer);
            QVERIFY(wav && wav->isRunning());
            QVERIFY(chain.existingThread(TarnDeviceChain::WaveProc));
            QVERIFY(!chain.existingThread(TarnDeviceChain::WavLogger));
            QCOMPARE(chain.thread(TarnDeviceChain::WavStreamer), wav.data());
            logger = chain.thread(TarnDeviceChain::WavLogger);
            QVERIFY(logger && logger != wav && logger->isRunning());

            wav->quit();
            QVERIFY(wav->wait(5000));
            QCOMPARE(chain.thread(TarnDeviceChain::WavStreamer), wav.data());
            QVERIFY(wav->isRunning());
            QVERIFY(chain.endThread(TarnDeviceChain::WavLogger, QDeadlineTimer(5000)));
            QVERIFY(!logger);
            QVERIFY(chain.hasThreads());
            QVERIFY(chain.end(QDeadlineTimer(5000)));
            QVERIFY(!wav);
        }
    }

    // Settling waits until each thread has come past what it was handed before, however long that takes
    // within the wait; a thread held up beyond the wait is reported, and settling goes on with the others.
    void chainSettlesItsThreadsInTurn()
    {
        LogCapture log;
        // A wait far beyond the job's 50 ms: settling returns as soon as the thread has come past it.
        // The wait its reports name is its holder's, read at each use.
        const auto waitMs = std::make_shared<unsigned long>(60000);
        TarnDeviceChain chain({kDev, {TarnDeviceChain::WaveProc, TarnDeviceChain::WavLogger}, 0, waitMs});
        std::atomic<bool> processed = false;
        QSemaphore release;
        QObject proc;
        QObject logger;
        chain.moveToRole(&proc, TarnDeviceChain::WaveProc);
        chain.moveToRole(&logger, TarnDeviceChain::WavLogger);
        QMetaObject::invokeMethod(
            &proc,
            [&] {
                QThread::msleep(50);
                processed = true;
            },
            Qt::QueuedConnection);
        QVERIFY(chain.settle({TarnDeviceChain::WaveProc}, QDeadlineTimer(60000)));
        QVERIFY(processed);

        // Held up until released: the wait runs out whatever the machine's load.
        QMetaObject::invokeMethod(
            &logger, [&] { release.acquire(); }, Qt::QueuedConnection);
        *waitMs = 200;
        QVERIFY(!chain.settle({TarnDeviceChain::WavLogger, TarnDeviceChain::WaveProc}, QDeadlineTimer(200)));
        QVERIFY(QString::fromStdString(log.text()).contains("did not take its chain's end within 200 ms"));
        release.release();
        for (QObject *worker : {&proc, &logger})
            QMetaObject::invokeMethod(
                worker, [worker] { worker->moveToThread(nullptr); }, Qt::QueuedConnection);
        chain.end(QDeadlineTimer(5000));
        proc.moveToThread(QThread::currentThread());
        logger.moveToThread(QThread::currentThread());
    }

    // The chain's end deletes the workers it adopted, each in its own thread and behind what that thread
    // was handed before: stream adapters, then processors, then loggers, whatever the order of adoption. A
    // worker gone before is passed over; one whose thread was ended on its own is handed back.
    void chainEndDeletesItsWorkersKindByKind()
    {
        QStringList gone;
        QMutex lock;
        std::atomic<bool> lastPayloadHandled = false;
        auto *handedBack = new NotingWorker(QStringLiteral("handed back"), gone, lock);
        QPointer<QThread> sensLogger;
        {
            TarnDeviceChain chain({kDev, {}, 2000});
            auto *logger = new NotingWorker(QStringLiteral("logger"), gone, lock);
            auto *proc = new NotingWorker(QStringLiteral("processor"), gone, lock);
            auto *adapter = new NotingWorker(QStringLiteral("adapter"), gone, lock);
            auto *early = new NotingWorker(QStringLiteral("gone before"), gone, lock);
            QThread *loggerThread = chain.adopt(logger, TarnDeviceChain::WavLogger);
            chain.adopt(proc, TarnDeviceChain::WaveProc);
            chain.adopt(adapter, TarnDeviceChain::WavStreamer);
            chain.adopt(early, TarnDeviceChain::WaveProc);
            sensLogger = chain.adopt(handedBack, TarnDeviceChain::SensLogger);
            QCOMPARE(logger->thread(), loggerThread);
            QVERIFY(loggerThread != QThread::currentThread() && proc->thread() != loggerThread);
            QCOMPARE(chain.workers(TarnDeviceChain::WaveProc).size(), 2);
            QVERIFY(chain.adopted(proc, TarnDeviceChain::WaveProc));
            QVERIFY(!chain.adopted(proc, TarnDeviceChain::WavLogger));

            QMetaObject::invokeMethod(
                early, [early] { early->deleteLater(); }, Qt::QueuedConnection);
            QTRY_COMPARE(chain.workers(TarnDeviceChain::WaveProc).size(), 1);
            QVERIFY(chain.endThread(TarnDeviceChain::SensLogger, QDeadlineTimer(5000)));
            QVERIFY(chain.workers(TarnDeviceChain::SensLogger).isEmpty());
            queueSlowPayload(logger, lastPayloadHandled);
            QVERIFY(chain.end(QDeadlineTimer(5000)));
        }
        QCOMPARE(gone, (QStringList{QStringLiteral("gone before"), QStringLiteral("adapter"),
                                    QStringLiteral("processor"), QStringLiteral("logger")}));
        QVERIFY(lastPayloadHandled);
        QVERIFY(!sensLogger);
        delete handedBack; // its thread has ended: it is its holder's again
    }

    // A chain's end has one deadline for all its waits, however many of its kinds hold it up: the GUI
    // thread gets back within it. What was held up goes on once let go: the workers are deleted in their
    // threads and the threads end and delete themselves.
    void chainEndKeepsOneDeadline()
    {
        LogCapture log;
        HeldWorkers held;
        QList<QPointer<QThread>> threads;
        QElapsedTimer elapsed;
        {
            TarnDeviceChain chain({kDev, {}, kEndWaitMs});
            for (TarnDeviceChain::Role role :
                 {TarnDeviceChain::WavStreamer, TarnDeviceChain::FftStreamer, TarnDeviceChain::WaveProc,
                  TarnDeviceChain::SpectrumProc, TarnDeviceChain::WavLogger, TarnDeviceChain::SpecLogger})
                threads << chain.adopt(held.hold(), role);
            QVERIFY(held.block());
            elapsed.start();
            QVERIFY(!chain.end(QDeadlineTimer(kEndWaitMs)));
        }
        QVERIFY2(elapsed.elapsed() < kEndBoundMs, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(QString::fromStdString(log.text()).contains("within 300 ms"));
        held.letGo();
        QTRY_VERIFY(std::all_of(held.workers.cbegin(), held.workers.cend(),
                                [](const QPointer<QObject> &w) { return w.isNull(); }));
        QTRY_VERIFY(std::all_of(threads.cbegin(), threads.cend(),
                                [](const QPointer<QThread> &t) { return t.isNull(); }));
    }

    // The controller's end shares that one deadline among all its devices' chains, which end side by side.
    void controllerEndKeepsOneDeadlineForAllDevices()
    {
        LogCapture log;
        HeldWorkers held;
        QElapsedTimer elapsed;
        QList<QPointer<QThread>> threads;
        {
            TarnJobController ctrl;
            ctrl.setThreadQuitWaitMs(kEndWaitMs);
            for (int serial = 1; serial <= 3; ++serial) {
                const HylDeviceId devId(HYL_DEV_HYDREL_HF, uint16_t(serial));
                for (TarnJobController::ThreadMap *map : {&ctrl.thrWavStreamers(), &ctrl.thrWaveProcs(),
                                                          &ctrl.thrWavLoggers(), &ctrl.thrClickLoggers()}) {
                    ctrl.updateMapThreads(map, devId, held.hold());
                    threads << map->value(devId);
                }
            }
            QVERIFY(held.block());
            elapsed.start();
        }
        QVERIFY2(elapsed.elapsed() < kEndBoundMs, qPrintable(QString::number(elapsed.elapsed())));
        held.letGo();
        QTRY_VERIFY(std::all_of(held.workers.cbegin(), held.workers.cend(),
                                [](const QPointer<QObject> &w) { return w.isNull(); }));
        QTRY_VERIFY(std::all_of(threads.cbegin(), threads.cend(),
                                [](const QPointer<QThread> &t) { return t.isNull(); }));
    }

    // The replay threads end under that deadline too: one whose worker never returns is left to end and
    // delete itself. A watchdog lets the workers go once the end has returned, or long past the deadline
    // if it does not, so that a wait without limit fails the test rather than hanging it.
    void controllerEndBoundsTheReplayThreads()
    {
        LogCapture log;
        HeldWorkers held;
        QElapsedTimer elapsed;
        QList<QPointer<QThread>> threads;
        std::thread watchdog;
        std::promise<void> ended;
        {
            TarnJobController ctrl;
            ctrl.setThreadQuitWaitMs(kEndWaitMs);
            for (QThread *replay : {&ctrl.wavFileThread(), &ctrl.fftFileThread()}) {
                replay->start();
                held.hold()->moveToThread(replay);
                threads << replay;
            }
            QVERIFY(held.block());
            watchdog = std::thread([&held, done = ended.get_future()] {
                done.wait_for(std::chrono::milliseconds(4 * kEndBoundMs));
                held.letGo();
            });
            elapsed.start();
        }
        const qint64 took = elapsed.elapsed();
        ended.set_value();
        watchdog.join();
        QVERIFY2(took < kEndBoundMs, qPrintable(QString::number(took)));
        QVERIFY(QString::fromStdString(log.text()).contains("replay thread did not end within 300 ms"));
        QTRY_VERIFY(std::all_of(threads.cbegin(), threads.cend(),
                                [](const QPointer<QThread> &t) { return t.isNull(); }));
        // Nothing ran them out of their ended threads: they are the test's.
        for (const QPointer<QObject> &worker : std::as_const(held.workers))
            delete worker.data();
    }

    // A replayed file's chain ends what the file's own end has not taken, in the replay thread behind what
    // it was handed before; dropped without its end, it leaves its workers to their own clean-ups.
    void replayChainEndsWhatItsFileLeft()
    {
        QStringList gone;
        QMutex lock;
        QThread replay;
        auto *kept = new NotingWorker(QStringLiteral("kept"), gone, lock);
        {
            TarnReplayChain dropped(nullptr, &replay, 2000);
            dropped.adopt(kept);
            QVERIFY(replay.isRunning());
            QCOMPARE(kept->thread(), &replay);
        }
        TarnReplayChain chain(nullptr, &replay, 2000);
        auto *adapter = new NotingWorker(QStringLiteral("adapter"), gone, lock);
        auto *early = new NotingWorker(QStringLiteral("gone before"), gone, lock);
        chain.adopt(adapter);
        chain.adopt(early);
        QVERIFY(chain.adopted(adapter) && !chain.adopted(kept));
        const QPointer<QObject> earlyGuard(early);
        QMetaObject::invokeMethod(
            early, [early] { early->deleteLater(); }, Qt::QueuedConnection);
        QTRY_VERIFY(!earlyGuard);
        std::atomic<bool> lastPayloadHandled = false;
        queueSlowPayload(adapter, lastPayloadHandled);
        const bool ended = chain.end(QDeadlineTimer(5000));
        const bool againEnded = chain.end(QDeadlineTimer(5000)); // nothing left
        replay.quit();
        QVERIFY(replay.wait(5000));
        QVERIFY(ended && againEnded);
        QVERIFY(lastPayloadHandled);
        QCOMPARE(gone, (QStringList{QStringLiteral("gone before"), QStringLiteral("adapter")}));
        delete kept; // its holder's
    }

    // The controller's end deletes the workers it made that nothing else took (here a WAV logger whose
    // stream adapter was never made), in their threads, and its maps no longer show them.
    void controllerEndDeletesWhatNoCleanUpTook()
    {
        QTemporaryDir dir;
        JobFixture jobs;
        auto job = jobs.makeCurrentJob({kDev});
        CLogSettings &log = job->logSettings();
        log.setLogWAVEMode(HylLogMode(1));
        log.setWavOutputDir(dir.path());
        const QPointer<KvlWavLogger> logger = jobs.controller->createWAVLoggers(kDev);
        QVERIFY(logger);
        QVERIFY(logger->thread() != QThread::currentThread());
        QCOMPARE(jobs.controller->wavLoggers().value(kDev), logger.data());
        jobs.controller.reset();
        QVERIFY(!logger);
    }

    // What a device's chain holds follows the job's settings: which streams, which processors, which
    // loggers (a processor's loggers only with the processor), and the epoch processor only where triggers
    // are watched.
    void describedWorkersFollowTheJob_data()
    {
        using C = TarnDeviceChain;
        QTest::addColumn<int>("regime");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<bool>("deviceTriggers");
        QTest::addColumn<QList<int>>("workers");
        const QStringList none;
        QTest::newRow("waveforms") << 1 << none << false
                                   << QList<int>{C::WavStreamer, C::SensStreamer, C::SpectrumProc,
                                                 C::WaveProc, C::EpochProc};
        QTest::newRow("spectra") << 0 << none << false << QList<int>{C::FftStreamer, C::SensStreamer};
        QTest::newRow("spectra, a job trigger") << 0 << QStringList{"trigger"} << false
                                                << QList<int>{C::FftStreamer, C::SensStreamer, C::EpochProc};
        QTest::newRow("spectra, the device's triggers")
            << 0 << none << true
            << QList<int>{C::FftStreamer, C::EpochStreamer, C::SensStreamer, C::EpochProc};
        QTest::newRow("spectra and epochs logged")
            << 0 << QStringList{"trigger", "spectra", "epochs", "accmag"} << false
            << QList<int>{C::FftStreamer, C::SensStreamer, C::EpochProc,
                          C::SpecLogger,  C::EpochLogger,  C::SensLogger};
        QTest::newRow("epochs logged, no trigger")
            << 0 << QStringList{"epochs"} << false << QList<int>{C::FftStreamer, C::SensStreamer};
        QTest::newRow("spectra regime, waveforms logged")
            << 0 << QStringList{"waveforms"} << false
            << QList<int>{C::WavStreamer, C::FftStreamer, C::SensStreamer,
                          C::WaveProc,    C::EpochProc,   C::WavLogger};
        QTest::newRow("statistics served")
            << 0 << QStringList{"served"} << false
            << QList<int>{C::WavStreamer, C::FftStreamer, C::SensStreamer, C::WaveProc, C::EpochProc};
        QTest::newRow("statistics logged")
            << 1 << QStringList{"exposure", "impulses", "clicks"} << false
            << QList<int>{C::WavStreamer, C::SensStreamer, C::SpectrumProc, C::WaveProc,
                          C::EpochProc,   C::SelLogger,    C::ImpLogger,    C::ClickLogger};
        QTest::newRow("clicks logged by the replayed files' job")
            << 1 << QStringList{"file clicks"} << false
            << QList<int>{C::WavStreamer, C::SensStreamer, C::SpectrumProc,
                          C::WaveProc,    C::EpochProc,    C::ClickLogger};
        QTest::newRow("clicks logged, no waveforms")
            << 0 << QStringList{"clicks"} << false << QList<int>{C::FftStreamer, C::SensStreamer};
    }

    void describedWorkersFollowTheJob()
    {
        QFETCH(int, regime);
        QFETCH(QStringList, settings);
        QFETCH(bool, deviceTriggers);
        QFETCH(QList<int>, workers);
        JobFixture jobs;
        auto job = jobs.makeCurrentJob({kDev});
        auto fileJob = jobs.makeFileJob({kDev});
        job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(regime));
        const auto on = HylLogMode(1);
        if (settings.contains("trigger"))
            job->setTriggers({enabledTrigger(0)});
        if (settings.contains("waveforms"))
            job->logSettings().setLogWAVEMode(on);
        if (settings.contains("spectra"))
            job->logSettings().setLogFftMode(on);
        if (settings.contains("accmag"))
            job->logSettings().setLogAccMagMode(on);
        if (settings.contains("epochs"))
            job->epochSettings().setLogEpochProgMode(on);
        if (settings.contains("exposure"))
            job->SELSettings().setLogSoundExposureMode(on);
        if (settings.contains("impulses"))
            job->impDetectSettings().setLogImpulseMode(on);
        if (settings.contains("clicks"))
            job->clickDetectSettings().setLogClickMode(on);
        if (settings.contains("file clicks"))
            fileJob->clickDetectSettings().setLogClickMode(on);
        if (settings.contains("served"))
            job->srvStreamSettings().setStreamPeak(true);

        const TarnDeviceChain::Description described
            = TarnDeviceChain::describe(*job, fileJob.get(), kDev, deviceTriggers);
        QList<int> got;
        for (TarnDeviceChain::Role role : described.workers)
            got << int(role);
        std::sort(got.begin(), got.end());
        std::sort(workers.begin(), workers.end());
        QCOMPARE(got, workers);
        QCOMPARE(described.served, QList<HylDeviceId>{kDev});
    }

    // An array's spectra are logged under each of its members. Its spectra are all it sends: whatever
    // the job logs or serves, and whichever regime it names, the array gets its spectrum stream and
    // loggers only, nothing on the waveform or sensor ports.
    void describedArrayServesItsMembers()
    {
        using C = TarnDeviceChain;
        HylDeviceId qvr(HYL_DEV_QVR, 500);
        std::vector<HylDeviceId> members;
        for (int serial : {501, 502}) {
            HylDeviceId member(HYL_DEV_HYDREL_HF, uint16_t(serial));
            member.setHostDevNo(500);
            members.push_back(member);
        }
        qvr.setDevIdList(members);
        auto job = JobFixture::makeJob({qvr});
        const auto on = HylLogMode(1);
        job->logSettings().setLogWAVEMode(on);
        job->logSettings().setLogFftMode(on);
        job->logSettings().setLogAccMagMode(on);
        job->SELSettings().setLogSoundExposureMode(on);
        job->srvStreamSettings().setStreamPeak(true);
        for (int regime : {0, 1}) {
            job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(regime));
            const C::Description described = C::describe(*job, nullptr, qvr, false);
            QCOMPARE(described.served, QList<HylDeviceId>(members.cbegin(), members.cend()));
            QList<C::Role> got = described.workers;
            std::sort(got.begin(), got.end());
            QCOMPARE(got, (QList<C::Role>{C::FftStreamer, C::SpecLogger}));
        }
        QVERIFY(!C::servesStreamPorts(qvr));
        QVERIFY(C::servesStreamPorts(members.front()));
    }

    // The chain makes a worker set up before it moves into its kind's thread; a consumer it feeds is fed
    // in its own thread, and goes once its source has gone.
    void chainMakesFeedsAndEndsItsWorkers()
    {
        TarnDeviceChain chain({kDev, {}});
        QThread *setUpIn = nullptr;
        auto *adapter = chain.make<HylStreamAdapter>(
            TarnDeviceChain::WavStreamer, [&setUpIn](HylStreamAdapter &made) { setUpIn = made.thread(); },
            HylStreamWaveform, uint16_t(51678), kDev, 1000, false);
        QCOMPARE(setUpIn, QThread::currentThread());
        QCOMPARE(adapter->thread(), chain.existingThread(TarnDeviceChain::WavStreamer));
        const QPointer<CountingConsumer> consumer
            = chain.make<CountingConsumer>(TarnDeviceChain::WaveProc, [](CountingConsumer &) {});
        QCOMPARE(chain.current(TarnDeviceChain::WaveProc), consumer.data());
        QCOMPARE(chain.current(TarnDeviceChain::WavLogger), nullptr);

        chain.feedWorker(adapter, consumer.data(), TarnWiring::FeedStream);
        emitEveryPart(*adapter);
        QTRY_COMPARE(consumer->calls.load(), 4);
        QVERIFY(consumer->inItsThread);

        TarnWiring::deleteInItsThread(adapter, 5000);
        QTRY_VERIFY(!consumer);
        QVERIFY(chain.workers(TarnDeviceChain::WaveProc).isEmpty());
    }

    // A consumer fed the adapter's deliveries takes headers and data from them alone, in their order and
    // in its own thread, and the other parts from their own signals: nothing reaches it twice.
    void deliveriesFeedHeadersAndDataOnce()
    {
        TarnDeviceChain chain({kDev, {}});
        auto *adapter = chain.make<HylStreamAdapter>(
            TarnDeviceChain::WavStreamer, [](HylStreamAdapter &) {}, HylStreamWaveform, uint16_t(51678), kDev,
            1000, false);
        const QPointer<CountingConsumer> consumer
            = chain.make<CountingConsumer>(TarnDeviceChain::WaveProc, [](CountingConsumer &) {});
        chain.feedWorker(adapter, consumer.data(), TarnWiring::FeedStream | TarnWiring::FeedDelivered);
        auto delivery = std::make_shared<HylStreamDelivery>();
        delivery->items.push_back(
            {LoggerPayloads::wavHeader(1700000000, 0, kDev.serialNo()), nullptr, nullptr});
        for (uint32_t i = 0; i < 2; ++i)
            delivery->items.push_back(
                {nullptr, nullptr, LoggerPayloads::dataPayload(1700000000, 0, 4 * i, 4)});
        emitEveryPart(*adapter); // the header and payload of these go in deliveries
        emit adapter->streamDelivered(delivery, kDev);
        QTRY_COMPARE(consumer->calls.load(), 2 + 3);
        QVERIFY(consumer->inItsThread);
        QCOMPARE(consumer->headerCalls.load(), 1);
        TarnWiring::deleteInItsThread(adapter, 5000);
        QTRY_VERIFY(!consumer);
    }

    // The chain's end drops the connections it made: its consumers hear nothing more from its sources.
    void chainEndDropsItsConnections()
    {
        TarnWiring::ControllerState state;
        PlainConsumer consumer;
        HylStreamAdapter adapter(HylStreamSpectrum, 51679, kDev, 1000, false);
        QObject context;
        TarnDeviceChain chain({kDev, {}});
        chain.feed(state, &adapter, &consumer, &context, TarnWiring::FeedStream);
        emitEveryPart(adapter);
        QTRY_COMPARE(consumer.calls, 4);
        chain.end(QDeadlineTimer(5000));
        emitEveryPart(adapter);
        QCoreApplication::processEvents();
        QCOMPARE(consumer.calls, 4);
    }

    // The controller's maps and a chain belong to the thread that made them: a use from another thread
    // is reported as a broken contract where it happens.
    void useFromAnotherThreadIsReported()
    {
        LogCapture log;
        TarnJobController ctrl;
        TarnDeviceChain chain({kDev, {}});
        PlainConsumer consumer;
        std::thread other([&] {
            ctrl.addSpectrumStreamHandler(&consumer);
            ctrl.removeSpectrumStreamHandler(&consumer);
            chain.endThread(TarnDeviceChain::WavLogger, QDeadlineTimer(5000));
        });
        other.join();
        int broken = 0;
        for (const LogCapture::Line &line : log.lines())
            broken += line.area == "contract";
        QCOMPARE(broken, 3);
    }
};

QTEST_MAIN(TestJobChains)
#include "tst_jobchains.moc"
