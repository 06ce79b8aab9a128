// kvl-test: netns
#include <QtTest>

#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>

#include <memory>

#include "hyiface/device/HylDevice.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "support/FtpPortListener.h"
#include "support/LogCapture.h"
#include "support/SimDiscoveryPeer.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

// The tests use addresses inside the loopback network, so several simulated devices can hold
// distinct local addresses on one machine. The argument becomes the last octet: address(21) is
// 127.0.47.21. It has to stay within 0 to 255, because QHostAddress turns a string it cannot parse
// into a null address.
QHostAddress address(int n)
{
    return QHostAddress(QStringLiteral("127.0.47.%1").arg(n));
}

HylDeviceId dev(int serial, int n = 0, int type = HYL_DEV_HYDREL_HF)
{
    return HylDeviceId(HylDeviceType(type), uint16_t(serial),
                       KvlNetHostInfo(n ? address(n).toIPv4Address() : 0u));
}

// Unlike dev(), this does not treat 0 as "no address": device(serial, 0) sits at 127.0.47.0. The
// device starts with an empty tag map, and its serial is cut to 16 bits, as in dev().
std::shared_ptr<HylDevice> device(int serial, int n)
{
    return std::make_shared<HylDevice>(uint16_t(serial), HylDeviceType(HYL_DEV_HYDREL_HF),
                                       KvlNetHostInfo(address(n).toIPv4Address()), HylJobTagMap());
}

// Stands for an adapter, processor or logger: a plain object whose thread the test reads.
class FakeWorker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

// A worker that holds its thread's event loop until released.
class BlockingWorker : public QObject
{
    Q_OBJECT
public:
    // Both semaphores start at zero. The worker raises this one, so a test that acquires it knows
    // block() is already running.
    QSemaphore entered;
    // The test raises this one to let block() return. Until then the worker's thread cannot handle
    // a quit request.
    QSemaphore release;
    // Must be invoked through the worker's own event loop; called directly it would hang the
    // calling thread.
    void block()
    {
        // Signals first and waits afterwards. In the reverse order the test would wait for an
        // entry that comes only after its own release.
        entered.release();
        release.acquire();
    }
};

} // namespace

// Qt Test runs the private slots as tests in the order they are declared, and a slot whose name
// ends in _data supplies the rows for the test of the same name. Tests that exercise the
// controller build a fresh one on the stack, so no timer, thread or flag carries over between
// them. They set private members directly to reach a situation, then check the signals, timers and
// maps that result.
class TestTarnJobController : public QObject
{
    Q_OBJECT

    static void addController(TarnJobController &ctrl, int serial, bool settingsReady)
    {
        // The controller is built around its own device object, which is not put into the job
        // controller's device map. Lookups by device and by device controller can therefore be set
        // up separately.
        auto controller = KvlDeviceController::createController(device(serial, 0), HylConnectionType(0));
        controller->setSettingsReady(settingsReady);
        ctrl.m_devControllers.insert(dev(serial), controller);
    }

    // Writes the field without going through changeState(), so no signal is emitted and the start
    // mode is not applied.
    static void setState(TarnJobController &ctrl, TarnJobCtrlState state) { ctrl.m_state = state; }
    // Returns a reference so that a test can register a channel by inserting it, usually with
    // flags 0. setChannelFlag() ignores a device that has no entry here.
    static QMap<HylDeviceId, quint32> &flags(TarnJobController &ctrl) { return ctrl.m_channelFlags; }

private slots:
    // Connections and invocations by name rely on these indices.
    void metaMethodsHaveTheirFixedNamesAndOrder()
    {
        // A name's position in this list is its method index within the class. duzudInquireLimit
        // stands twice because it has two forms, at indices 8 and 9. Inserting a signal in the
        // middle shifts the later indices and fails the comparison from that point on.
        const QStringList names = {
            "jobChanged",
            "stateChanged",
            "jobStarted",
            "jobStopped",
            "jobPaused",
            "jobDisconnected",
            "jobStartedConnection",
            "jobFinishedConnection",
            "duzudInquireLimit",
            "duzudInquireLimit",
            "duzudInquireConDelay",
            "connectWAVStreamsRqst",
            "connectFFTStreamsRqst",
            "disconnectJobRqst",
            "startSpectrumStreams",
            "startSpectrumStreamsDevId",
            "startWaveStreams",
            "startWaveStreamsDevId",
            "startEpochStreams",
            "startEpochStreamsDevId",
            "startSensorsStreamsDevId",
            "stopWaveFFTStreams",
            "stopSensorsStreams",
            "stopSensorsStreamsDevId",
            "stopEpochStreams",
            "signalSetDuration",
            "startDataCollect",
            "stopDataCollect",
            "localRecordToggled",
            "remoteRecordToggled",
            "fftCommentChanged",
            "waveStatsReady",
            "impStatsReady",
            "impLengthWarning",
            "impOctStatsReady",
            "clickStatsReady",
            "jobSettingsReady",
            "jobSettingsArentReady",
            "devTimeUpdated",
            "responseTimeSync",
            "handleDuzudError",
            "signalErrorMes",
            "signalDuzudSocketError",
            "signalEnableAudio",
            "signalJobTrigChanged",
            "signalTrigActive",
            "signalTrigActiveSt",
            "signalTrigUdated",
            "signalStreamStatusData",
            "signalStreamTrigStatus",
            "signalMeasEventDur",
            "headerError",
            "streamErrorMsg",
            "signalTotalPower",
            "signalLogPrmsEdited",
            "signalFFTLenChanged",
            "signalDataFormatNoLE24",
            "signalSgnlPowerSet",
            "signalNoNoiseFltr",
            "signalNoiselogSopped",
            "signalSetShowDevTriggers",
            "handleStreamStatusData",
            "handleDuzudSocketError",
            "needToAdjustTime",
        };
        QCOMPARE(names.size(), 64);
        const QMetaObject &mo = TarnJobController::staticMetaObject;
        // Methods inherited from the base class come first in the meta-object, so indices local to
        // this class start at this offset.
        const int offset = mo.methodOffset();
        // Comparing the count as well catches a method appended after the last name, which the
        // loop below would not reach.
        QCOMPARE(mo.methodCount() - offset, 64);
        for (int i = 0; i < 64; ++i) {
            const QMetaMethod m = mo.method(offset + i);
            QCOMPARE(QString::fromLatin1(m.name()), names.at(i));
            // moc places signals before slots, so indices 0 to 60 are signals and 61 to 63 are the
            // three slots.
            QCOMPARE(m.methodType(), i < 61 ? QMetaMethod::Signal : QMetaMethod::Slot);
        }
        // The names at 8 and 9 are equal, so the parameter count is what tells them apart: the
        // form with an argument must come first.
        QCOMPARE(mo.method(offset + 8).parameterCount(), 1);
        QCOMPARE(mo.method(offset + 9).parameterCount(), 0);
        // Connections by string compare normalized signatures, so a changed parameter type would
        // break them even though the name and index stayed the same.
        QCOMPARE(QByteArray(mo.method(offset + 20).methodSignature()),
                 QByteArray("startSensorsStreamsDevId(HylDeviceId,int,ushort)"));
        QCOMPARE(QByteArray(mo.method(offset + 62).methodSignature()),
                 QByteArray("handleDuzudSocketError(QAbstractSocket::SocketError,QHostAddress)"));
    }

    // ---- worker threads ----

    void updateMapThreadsKeepsOneThreadPerDevice()
    {
        TarnJobController ctrl;
        FakeWorker first;
        FakeWorker second;
        // The first call for a device creates and starts its thread; the second call below has to
        // find that entry and leave the thread alone, or the first worker would sit in a thread
        // the map no longer knows.
        ctrl.updateMapThreads(&ctrl.thrWaveProcs(), dev(1));
        first.moveToThread(ctrl.thrWaveProcs().value(dev(1)));
        ctrl.updateMapThreads(&ctrl.thrWaveProcs(), dev(1));
        second.moveToThread(ctrl.thrWaveProcs().value(dev(1)));
        QCOMPARE(ctrl.thrWaveProcs().size(), 1);
        QThread *thread = ctrl.thrWaveProcs().value(dev(1));
        QVERIFY(thread->isRunning());
        QCOMPARE(first.thread(), thread);
        QCOMPARE(second.thread(), thread);

        // A finished thread is started again on the next use.
        thread->quit();
        // quit() only asks the event loop to leave. Without the wait the thread could still count
        // as running at the next call, and the restart would not be tested.
        QVERIFY(thread->wait(5000));
        ctrl.updateMapThreads(&ctrl.thrWaveProcs(), dev(1));
        QCOMPARE(ctrl.thrWaveProcs().value(dev(1)), thread);
        QVERIFY(thread->isRunning());
        // The workers go back to this thread before their thread ends.
        QMetaObject::invokeMethod(
            &first, [&] { first.moveToThread(QCoreApplication::instance()->thread()); },
            Qt::BlockingQueuedConnection);
        // An object can be moved only from the thread it currently lives in, so the move is
        // invoked there. The blocking call returns after the move, which matters because the
        // workers are stack objects destroyed before ctrl, while their thread is still running.
        QMetaObject::invokeMethod(
            &second, [&] { second.moveToThread(QCoreApplication::instance()->thread()); },
            Qt::BlockingQueuedConnection);
    }

    // The order of the list matters: indices 0 to 12 are the maps that clearStreamThreads() must
    // empty, while 13 and 14 are the click and noise loggers, which must keep running.
    void clearStreamThreadsEndsThirteenMapsAndLeavesClickAndNoise()
    {
        TarnJobController ctrl;
        QList<TarnJobController::ThreadMap *> maps
            = {&ctrl.thrWavStreamers(),  &ctrl.thrFftStreamers(),  &ctrl.thrEpochStreamers(),
               &ctrl.thrSensStreamers(), &ctrl.thrSpectrumProcs(), &ctrl.thrWaveProcs(),
               &ctrl.thrEpochProcs(),    &ctrl.thrWavLoggers(),    &ctrl.thrSpecLoggers(),
               &ctrl.thrEpochLoggers(),  &ctrl.thrSelLoggers(),    &ctrl.thrImpLoggers(),
               &ctrl.thrSensLoggers(),   &ctrl.thrClickLoggers(),  &ctrl.thrNoiseLoggers()};
        // A QPointer becomes null when its object is destroyed, so the checks after the clearing
        // can detect deletion without touching freed memory.
        QList<QPointer<QThread>> threads;
        QList<QPointer<FakeWorker>> workers;
        for (TarnJobController::ThreadMap *map : maps) {
            // Created without a parent, since an object with a parent cannot be moved to another
            // thread.
            auto *adapter = new FakeWorker;
            workers << adapter;
            ctrl.updateMapThreads(map, dev(7));
            QThread *thread = map->value(dev(7));
            adapter->moveToThread(thread);
            // Ties the worker's life to its thread: when the thread finishes, the deferred
            // deletion is carried out as part of its shutdown.
            QObject::connect(thread, &QThread::finished, adapter, &QObject::deleteLater);
            threads << thread;
        }
        // The checks below run with no event processing in between, so this call has to wait for
        // the threads and delete them before it returns.
        ctrl.clearStreamThreads();
        for (int i = 0; i < 13; ++i) {
            QVERIFY(maps.at(i)->isEmpty());
            QVERIFY(threads.at(i).isNull());
            QVERIFY(workers.at(i).isNull()); // deleted by its own thread's end
        }
        QCOMPARE(ctrl.thrClickLoggers().size(), 1);
        QCOMPARE(ctrl.thrNoiseLoggers().size(), 1);
        QVERIFY(threads.at(13)->isRunning());
        QVERIFY(threads.at(14)->isRunning());

        // Empty maps: nothing to do.
        ctrl.clearStreamThreads();
    }

    // No logger outlives the controller: the click and noise logger threads end with it.
    void destructorEndsClickAndNoiseLoggerThreads()
    {
        // The pointers are declared outside the inner block so they can still be read after the
        // closing brace has destroyed the controller. No events are processed after that brace, so
        // the destructor must have completed the deletions itself.
        QPointer<QThread> click;
        QPointer<QThread> noise;
        QPointer<FakeWorker> logger;
        {
            TarnJobController ctrl;
            ctrl.updateMapThreads(&ctrl.thrClickLoggers(), dev(3));
            ctrl.updateMapThreads(&ctrl.thrNoiseLoggers(), dev(3));
            click = ctrl.thrClickLoggers().value(dev(3));
            noise = ctrl.thrNoiseLoggers().value(dev(3));
            logger = new FakeWorker;
            logger->moveToThread(click);
            QObject::connect(click, &QThread::finished, logger, &QObject::deleteLater);
        }
        QVERIFY(click.isNull());
        QVERIFY(noise.isNull());
        QVERIFY(logger.isNull());
    }

    // A thread whose worker blocks its event loop is not waited for without limit: the overrun is
    // logged, the thread is never deleted while it runs, and it deletes itself once it ends.
    void overrunningThreadDeletesItselfWhenItEnds()
    {
        // Declared before the controller, so the capture is still in place while the controller is
        // being destroyed.
        LogCapture log;
        TarnJobController ctrl;
        // Keeps the test short, and sets the number expected in the log message further down.
        ctrl.setThreadQuitWaitMs(50);
        ctrl.updateMapThreads(&ctrl.thrWavLoggers(), dev(5));
        QPointer<QThread> thread = ctrl.thrWavLoggers().value(dev(5));
        auto *worker = new BlockingWorker;
        worker->moveToThread(thread);
        QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        QMetaObject::invokeMethod(worker, &BlockingWorker::block, Qt::QueuedConnection);
        // Makes sure the worker is really holding its event loop before the threads are cleared.
        // Otherwise the thread might quit in time and no overrun would occur.
        QVERIFY(worker->entered.tryAcquire(1, 5000));

        ctrl.clearStreamThreads();
        // The map entry goes even though the thread is still running, so a later use of the same
        // device would not pick up a thread that is on its way out.
        QVERIFY(ctrl.thrWavLoggers().isEmpty());
        QVERIFY(!thread.isNull());
        QVERIFY(thread->isRunning());
        QVERIFY(QString::fromStdString(log.text()).contains("did not end within 50 ms"));

        // The worker pointer is still valid here, because its deletion hangs on the end of the
        // thread, which cannot come before this release.
        worker->release.release();
        // QTRY_VERIFY processes events while it waits, so a deletion deferred to this thread can
        // take place.
        QTRY_VERIFY(thread.isNull());
    }

    // ---- states ----

    void changeStateEmitsOnChangeOnly()
    {
        TarnJobController ctrl;
        QSignalSpy changed(&ctrl, &TarnJobController::stateChanged);
        QSignalSpy finished(&ctrl, &TarnJobController::jobFinishedConnection);
        // A new controller is already in this state, so setting it again counts as no change.
        ctrl.changeState(TarnJobStateNoJob);
        QCOMPARE(changed.count(), 0);
        ctrl.changeState(TarnJobStateInitializing);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(finished.count(), 0);
        ctrl.changeState(TarnJobStateError);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().at(0).value<TarnJobCtrlState>(), TarnJobStateError);
        // Leaving the initializing state for an error also ends the connection phase. Repeating
        // the error state below emits neither signal again.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(ctrl.jobPrevState(), TarnJobStateInitializing);
        ctrl.changeState(TarnJobStateError);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(finished.count(), 1);
    }

    // The test passes through Ready, Pending and Paused. Mode 1 starts at Ready and again at
    // Paused, which gives 2 starts. Mode 2 starts at Ready, falls back to 0, and so leaves Paused
    // alone, which gives 1.
    void startModeStartsOnReadyOrPaused_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("modeAfter");
        QTest::newRow("none") << 0 << 0 << 0;
        QTest::newRow("every time") << 1 << 2 << 1;
        QTest::newRow("once") << 2 << 1 << 0;
    }

    void startModeStartsOnReadyOrPaused()
    {
        QFETCH(int, mode);
        QFETCH(int, starts);
        QFETCH(int, modeAfter);
        TarnJobController ctrl;
        QSignalSpy started(&ctrl, &TarnJobController::jobStarted);
        ctrl.setStartMode(mode);
        ctrl.changeState(TarnJobStateInitializing);
        ctrl.changeState(TarnJobStateInitializing); // no change: the mode survives
        QCOMPARE(ctrl.startMode(), mode);
        ctrl.changeState(TarnJobStateReady);
        ctrl.changeState(TarnJobStatePending);
        ctrl.changeState(TarnJobStatePaused);
        QCOMPARE(started.count(), starts);
        QCOMPARE(ctrl.startMode(), modeAfter);
        // In mode 1 the start triggered by Paused moves the state on to Running before
        // changeState() returns. In the other modes nothing follows the last change.
        QCOMPARE(ctrl.jobState(), mode == 1 ? TarnJobStateRunning : TarnJobStatePaused);
    }

    void streamerMapsByType()
    {
        TarnJobController ctrl;
        // Types without a streamer map give a null pointer, so a caller must check the result
        // before using it.
        QCOMPARE(ctrl.getStreamers(HylStreamType(0)), nullptr);
        QCOMPARE(ctrl.getStreamers(HylStreamRawWave), nullptr);
        QVERIFY(ctrl.getStreamers(HylStreamWaveform) != ctrl.getStreamers(HylStreamSpectrum));
        QVERIFY(ctrl.getStreamers(HylStreamSensor) && ctrl.getStreamers(HylStreamEpoch));

        // A replay adapter removed before its file played goes with its entry.
        QPointer<HylStreamAdapter> adapter
            = new HylStreamAdapter(HylStreamSpectrumFile, HYL_PORT_FFT_STREAM, dev(2), 1000, true);
        ctrl.getStreamers(HylStreamSpectrum)->insert(dev(2), adapter.data());
        // The pointer is checked right afterwards without running the event loop, so the removal
        // has to delete the adapter at once and not just drop the entry.
        ctrl.removeDevIdStreams(dev(2));
        QVERIFY(ctrl.getStreamers(HylStreamSpectrum)->isEmpty());
        QVERIFY(!adapter);

        QSignalSpy waveFft(&ctrl, &TarnJobController::stopWaveFFTStreams);
        QSignalSpy sensors(&ctrl, &TarnJobController::stopSensorsStreams);
        QSignalSpy epoch(&ctrl, &TarnJobController::stopEpochStreams);
        // Waveform and spectrum share one stop signal, hence the count of 2 for it below. Sensor
        // and epoch have their own, and the last two types in the list emit none of the three.
        for (HylStreamType t : {HylStreamWaveform, HylStreamSpectrum, HylStreamSensor, HylStreamEpoch,
                                HylStreamRawWave, HylStreamUnknown})
            ctrl.stopStreamers(t);
        QCOMPARE(waveFft.count(), 2);
        QCOMPARE(sensors.count(), 1);
        QCOMPARE(epoch.count(), 1);
    }

    // ---- discovery timer ----

    void stopDuzudTimer_data()
    {
        // The rows cover the timer being stopped, an address being given, and a null address,
        // where the channel flags decide whether there is anything to report.
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allFound");
        QTest::addColumn<QString>("reported"); // empty: nothing emitted
        QTest::newRow("stopped, with an address") << false << "127.0.47.9" << false << "";
        QTest::newRow("running, with an address") << true << "127.0.47.9" << false << "127.0.47.9";
        QTest::newRow("running, null address, all found") << true << "" << true << "";
        QTest::newRow("running, null address, one missing") << true << "" << false << "127.0.47.2";
    }

    void stopDuzudTimer()
    {
        QFETCH(bool, active);
        QFETCH(QString, address);
        QFETCH(bool, allFound);
        QFETCH(QString, reported);
        TarnJobController ctrl;
        flags(ctrl).insert(dev(10, 1), ChannelFound);
        flags(ctrl).insert(dev(11, 2), allFound ? ChannelFound : 0);
        // The long interval keeps the timer from firing on its own during the test.
        if (active)
            ctrl.m_duzudTimer.start(100000);
        // The signal is overloaded, so the form that carries an address has to be picked
        // explicitly.
        QSignalSpy limit(&ctrl, qOverload<QHostAddress>(&TarnJobController::duzudInquireLimit));
        ctrl.stopDuzudTimer(QHostAddress(address));
        QVERIFY(!ctrl.duzudTimer().isActive());
        QCOMPARE(limit.count(), reported.isEmpty() ? 0 : 1);
        if (!reported.isEmpty())
            QCOMPARE(limit.at(0).at(0).value<QHostAddress>(), QHostAddress(reported));
    }

    void socketErrorRestartsDiscoveryUnlessUnidentified()
    {
        TarnJobController ctrl;
        QSignalSpy relayed(&ctrl, &TarnJobController::signalDuzudSocketError);
        QSignalSpy limit(&ctrl, qOverload<QHostAddress>(&TarnJobController::duzudInquireLimit));
        // Count 5 and interval 2000 are marker values: if they survive, discovery was left alone,
        // and if they become 0 and 10000, it was restarted.
        ctrl.m_duzudTimer.setCount(5);
        ctrl.m_duzudTimer.start(2000);
        // An unidentified error is passed on to listeners but changes neither the timer nor its
        // count.
        ctrl.handleDuzudSocketError(QAbstractSocket::UnknownSocketError, address(4));
        QCOMPARE(relayed.count(), 1);
        QCOMPARE(ctrl.duzudTimer().interval(), 2000);
        QCOMPARE(ctrl.duzudTimer().count(), 5u);
        QCOMPARE(limit.count(), 0);

        // An identified error is passed on too, reports the address once as having reached its
        // limit, and restarts discovery from count 0.
        ctrl.handleDuzudSocketError(QAbstractSocket::HostNotFoundError, address(4));
        QCOMPARE(relayed.count(), 2);
        QCOMPARE(relayed.last().at(1).value<QHostAddress>(), address(4));
        QCOMPARE(limit.count(), 1);
        QVERIFY(ctrl.duzudTimer().isActive());
        QCOMPARE(ctrl.duzudTimer().interval(), 10000);
        QCOMPARE(ctrl.duzudTimer().count(), 0u);
    }

    // ---- update interval ----

    void setUpdateTimerInterval_data()
    {
        QTest::addColumn<bool>("updateActive");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("timeSyncActive");
        QTest::addColumn<bool>("newJob");
        QTest::addColumn<bool>("allReady");
        QTest::addColumn<bool>("report");
        QTest::addColumn<uint>("request");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("readyAfter");
        QTest::addColumn<int>("arentReady");
        // The baseline row: both timers run, the job is not new and both devices are ready, so 500
        // becomes 2000. The later rows that expect 500 ms to stay each break one of these
        // conditions.
        QTest::newRow("applied") << true << 500 << true << false << true << true << 2000u << 2000 << true
                                 << 0;
        QTest::newRow("above a minute, no cut")
            << true << 500 << true << false << true << true << 300000u << 300000 << true << 0;
        QTest::newRow("update timer stopped")
            << false << 500 << true << false << true << true << 2000u << 500 << true << 0;
        QTest::newRow("a minute already")
            << true << 60000 << true << false << true << true << 60000u << 60000 << true << 0;
        QTest::newRow("time timer stopped")
            << true << 500 << false << false << true << true << 2000u << 500 << true << 0;
        QTest::newRow("new job") << true << 500 << true << true << true << true << 2000u << 500 << true << 0;
        // One device that is not ready blocks the change, and the report flag decides whether
        // jobSettingsArentReady is emitted. The next row is the same case without the report.
        QTest::newRow("not ready, reported")
            << true << 500 << true << false << false << true << 2000u << 500 << true << 1;
        QTest::newRow("not ready, quiet")
            << true << 500 << true << false << false << false << 2000u << 500 << true << 0;
        // Going from 60000 to 150 is applied and also resets the devices' ready marks.
        QTest::newRow("short clears the marks")
            << true << 60000 << true << false << true << true << 150u << 150 << false << 0;
        // The limit is inclusive: 500 still clears the marks, whereas 2000 in the first row leaves
        // them set.
        QTest::newRow("500 clears the marks")
            << true << 60000 << true << false << true << true << 500u << 500 << false << 0;
    }

    void setUpdateTimerInterval()
    {
        QFETCH(bool, updateActive);
        QFETCH(int, current);
        QFETCH(bool, timeSyncActive);
        QFETCH(bool, newJob);
        QFETCH(bool, allReady);
        QFETCH(bool, report);
        QFETCH(uint, request);
        QFETCH(int, expected);
        QFETCH(bool, readyAfter);
        QFETCH(int, arentReady);
        TarnJobController ctrl;
        auto job = jobWith({dev(1), dev(2)});
        job->setNewJobReg(newJob);
        ctrl.m_job = job;
        addController(ctrl, 1, true);
        // Device 1 is ready in all rows, so a false allReady means that exactly one of the two
        // devices lags behind. The check at the end reads device 1, whose mark can therefore
        // change only through the call under test.
        addController(ctrl, 2, allReady);
        ctrl.m_updateTimer.setInterval(current);
        if (updateActive)
            ctrl.m_updateTimer.start();
        if (timeSyncActive)
            ctrl.m_timeSyncTimer.start(100000);
        QSignalSpy spy(&ctrl, &TarnJobController::jobSettingsArentReady);
        ctrl.setUpdateTimerInterval(request, report);
        QCOMPARE(ctrl.updateTimerInterval(), expected);
        QCOMPARE(spy.count(), arentReady);
        QCOMPARE(ctrl.m_devControllers.value(dev(1))->settingsReady(), readyAfter);
    }

    // ---- pause and resume ----

    void secondPauseKeepsTheFirstCountdownAndResumesOnce()
    {
        TarnJobController ctrl;
        ctrl.m_duzudTimer.start(2000);
        ctrl.m_duzudTimer.setCount(4);
        ctrl.m_updateTimer.start(60000);
        // the device-time timer is not running: it stays stopped
        ctrl.m_timeSyncTimer.setInterval(180000);

        // Stops the running timers and arms the resume timer for 200 ms. The discovery count of 4
        // is reset to 0, while the intervals are kept for the resume.
        ctrl.stopAllTimers(200, false);
        QVERIFY(!ctrl.duzudTimer().isActive());
        QVERIFY(!ctrl.updateTimer().isActive());
        QCOMPARE(ctrl.duzudTimer().count(), 0u);
        QVERIFY(ctrl.resumeTimer().isActive());
        // Taken before the second pause as an upper bound. A countdown restarted at 100000 ms
        // would show far more than the 200 ms or less left here.
        const int firstRemaining = ctrl.resumeTimer().remainingTime();
        ctrl.stopAllTimers(100000, false);
        QVERIFY(ctrl.resumeTimer().remainingTime() <= firstRemaining); // not restarted at 100 s

        int resumes = 0;
        // Counts how often the countdown runs out, to show that two pauses lead to a single
        // resume.
        connect(&ctrl.m_resumeTimer, &QTimer::timeout, this, [&] { ++resumes; });
        QTRY_VERIFY(ctrl.duzudTimer().isActive());
        QVERIFY(ctrl.updateTimer().isActive());
        QVERIFY(!ctrl.timeSyncTimer().isActive());
        QCOMPARE(ctrl.updateTimer().interval(), 60000);
        QCOMPARE(ctrl.duzudTimer().interval(), 2000);
        QVERIFY(!ctrl.resumeTimer().isActive());
        QCOMPARE(resumes, 1);
    }

    // As a connection begins (the update timer started, the device-time timer stopped) a settings
    // change pauses the timers: the resume must not start the never-started device-time timer, which
    // had no interval and fired at 0 ms, flooding the device with clock queries.
    void pauseResumesOnlyTimersThatRanAndNoneAtZero()
    {
        TarnJobController ctrl;
        // A QTimer with interval 0 fires on each pass of the event loop, so a usable interval must
        // be in place before anything starts these timers.
        for (const QTimer *timer :
             {static_cast<const QTimer *>(&ctrl.duzudTimer()), &ctrl.updateTimer(), &ctrl.timeSyncTimer()})
            QVERIFY(timer->interval() > 0);
        // Of the three timers just this one runs, so it is the one the resume may bring back.
        ctrl.startUpdateTimer();
        ctrl.stopAllTimers(20, true);
        ctrl.stopAllTimers(20, true); // a second pause keeps what the first one paused
        // The resume timer going inactive marks the end of the pause, so the states read below are
        // those after the resume.
        QTRY_VERIFY(!ctrl.resumeTimer().isActive());
        QVERIFY(ctrl.updateTimer().isActive());
        QVERIFY(!ctrl.timeSyncTimer().isActive());
        QVERIFY(!ctrl.duzudTimer().isActive());

        // the device-time timer started later by its owner is paused and comes back at its interval
        ctrl.m_timeSyncTimer.start();
        ctrl.stopAllTimers(20, false);
        QVERIFY(!ctrl.timeSyncTimer().isActive());
        QTRY_VERIFY(ctrl.timeSyncTimer().isActive());
        QCOMPARE(ctrl.timeSyncTimer().interval(), int(TarnJobController::kShortTimerMs));
    }

    // With the flag false, as in secondPauseKeepsTheFirstCountdownAndResumesOnce, an update
    // interval of 60000 comes back as 60000. With the flag true it comes back as 500.
    void pauseWithFlagBringsUpdatesBackAtHalfASecond()
    {
        TarnJobController ctrl;
        ctrl.m_updateTimer.start(60000);
        ctrl.stopAllTimers(50, true);
        QTRY_VERIFY(ctrl.updateTimer().isActive());
        QCOMPARE(ctrl.updateTimer().interval(), 500);
    }

    // A disconnection while a pause is pending restarts no timer afterwards.
    void cancelledResumeRestartsNothing()
    {
        TarnJobController ctrl;
        ctrl.m_updateTimer.start(500);
        ctrl.stopAllTimers(30, false);
        // Stopping the resume timer is not enough: the record of which timers were paused has to
        // go too, which the direct resumeTimers() call below checks.
        ctrl.cancelTimersResume();
        QVERIFY(!ctrl.resumeTimer().isActive());
        ctrl.resumeTimers(false); // a resume that still came would find nothing to restart
        QVERIFY(!ctrl.updateTimer().isActive());
        QVERIFY(!ctrl.duzudTimer().isActive());
        QVERIFY(!ctrl.timeSyncTimer().isActive());
    }

    // ---- found devices ----

    void discoveredChannelIsStoredShownFlaggedAndProbed()
    {
        // The listener has to be up before the device is discovered, because the probe follows on
        // discovery and needs a port to connect to.
        FtpPortListener ftp(address(21));
        QVERIFY(ftp.isListening());
        DuzudEncoder::NetSettings s;
        s.deviceType = HYL_DEV_HYDREL_HF;
        s.serial = 4711;
        s.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
        s.ip = address(21).toIPv4Address();
        s.mask = 0xFF000000;
        SimDiscoveryPeer peer(address(21), s);
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));

        TarnJobController ctrl;
        CJobTableModel model;
        ctrl.setStatusModel(&model);
        // The alias is set on the job's channel and not in the simulated reply, so finding it on
        // the discovered device shows that it was taken over from the job.
        HylDeviceId channel = dev(4711, 21);
        channel.setAlias("north buoy");
        auto job = jobWith({channel, dev(4712, 22)});
        ctrl.m_job = job;
        model.setChannelList(job->channelDevices());
        flags(ctrl).insert(channel, 0);
        flags(ctrl).insert(dev(4712, 22), 0);
        // The found flag is set in this state; foundOutsideInitializingSetsNoFlag shows that it
        // stays 0 in the Ready state.
        setState(ctrl, TarnJobStateInitializing);

        // A fixed interface list makes the enquiry independent of the network interfaces of the
        // machine running the test.
        ctrl.duzudAdapter().setInterfaceSource([] {
            return QList<HylNetIfaceAddr>{{address(30), 0, address(30)}};
        });
        // Sends the enquiry straight to the simulated peer's address and port. This must be set
        // before netEnquire().
        ctrl.duzudAdapter().setBroadcastTarget(peer.address(), peer.port());
        ctrl.duzudAdapter().netEnquire(HylDeviceType(HYL_DEV_HYDREL_HF), 4711);

        // The reply arrives through the event loop, so the test has to keep processing events
        // until the device is stored.
        QTRY_VERIFY(ctrl.devices().contains(channel));
        const std::shared_ptr<HylDevice> found = ctrl.devices().value(channel);
        QCOMPARE(found->alias(), std::string("north buoy"));
        QVERIFY(model.containsDevice(channel));
        QCOMPARE(ctrl.channelFlags(channel), quint32(ChannelFound));
        // The second channel did not answer, so its flags remain 0: finding one device must not
        // mark another.
        QCOMPARE(ctrl.channelFlags(dev(4712)), 0u);
        QTRY_COMPARE(ftp.probes, 1);
        QTRY_COMPARE(found->netStat(), HYL_NET_REACHABLE);
    }

    // Without a job-device table, and for a device that is no channel of the job.
    void strangerIsStoredAndProbedWithoutAModel()
    {
        FtpPortListener ftp(address(23));
        QVERIFY(ftp.isListening());
        TarnJobController ctrl;
        ctrl.m_job = jobWith({dev(100, 24)});
        flags(ctrl).insert(dev(100, 24), 0);
        setState(ctrl, TarnJobStateInitializing);
        auto stranger = device(555, 23);
        stranger->setAlias("own name");
        // Hands over the device directly, without any network discovery, and with no status model
        // set.
        ctrl.handleDeviceFound(stranger);
        QCOMPARE(stranger->alias(), std::string("own name"));
        QVERIFY(ctrl.devices().contains(dev(555)));
        // The probe is asynchronous, so the device is pending as soon as the call returns and
        // becomes reachable only after events are processed.
        QCOMPARE(stranger->netStat(), HYL_NET_PENDING);
        // A device outside the job must not gain a flag entry, since isAllChannelsReady() would
        // then wait for it as well.
        QVERIFY(!flags(ctrl).contains(dev(555)));
        QTRY_COMPARE(ftp.probes, 1);
        QTRY_COMPARE(stranger->netStat(), HYL_NET_REACHABLE);
        QVERIFY(ctrl.devControllers().isEmpty());
    }

    void foundOutsideInitializingSetsNoFlag()
    {
        TarnJobController ctrl;
        ctrl.m_job = jobWith({dev(100)});
        flags(ctrl).insert(dev(100), 0);
        setState(ctrl, TarnJobStateReady);
        // Serial 100 is a channel of the job, so the state is the one thing that keeps the flag
        // from being set.
        ctrl.handleDeviceFound(device(100, 25));
        QCOMPARE(ctrl.channelFlags(dev(100)), 0u);
    }

    void lookUps()
    {
        TarnJobController ctrl;
        auto a = device(300, 31);
        auto b = device(301, 32);
        ctrl.m_devices.insert(dev(300), a);
        ctrl.m_devices.insert(dev(301), b);
        QCOMPARE(ctrl.devByIPAddr(address(32)), b);
        QVERIFY(!ctrl.devByIPAddr(address(33)));
        QCOMPARE(ctrl.devByDevID(dev(300)), a);
        QVERIFY(!ctrl.devByDevID(dev(302)));
        // A stored device does not imply a controller: the two live in separate maps, so callers
        // have to handle a device whose controller is null.
        QVERIFY(!ctrl.devContrByID(dev(300)));
        addController(ctrl, 300, false);
        QVERIFY(ctrl.devContrByID(dev(300)));
    }

    void channelFlagsOnlyForChannels()
    {
        TarnJobController ctrl;
        // With no channels there is nothing left to wait for, so the answer is true.
        QVERIFY(ctrl.isAllChannelsReady(ChannelReadyAll)); // no channels
        flags(ctrl).insert(dev(1), 0);
        flags(ctrl).insert(dev(2), 0);
        ctrl.setChannelFlag(dev(9), ChannelFound);
        QVERIFY(!flags(ctrl).contains(dev(9)));
        // Sets three of the flags needed for readiness, which together make 0x13. The enquiry flag
        // is still missing, so the check below fails.
        for (const HylDeviceId &id : {dev(1), dev(2)})
            ctrl.setChannelFlag(id, ChannelFound | ChannelCmdOpen | ChannelSettingsReady);
        QVERIFY(!ctrl.isAllChannelsReady(ChannelReadyAll));
        ctrl.setChannelFlag(dev(2), ChannelTrigEnquired);
        // Flags are added to those already set. The extra ChannelWavStarted does not disturb the
        // check, which needs the required bits to be present and not an exact match.
        ctrl.setChannelFlag(dev(1), ChannelTrigEnquired | ChannelWavStarted);
        QVERIFY(ctrl.isAllChannelsReady(ChannelReadyAll));
        // Clears two flags in one call. What remains is the 0x13 set earlier, so this channel, and
        // with it the whole set, is no longer ready.
        ctrl.clearChannelFlag(dev(1), ChannelWavStarted | ChannelTrigEnquired);
        QCOMPARE(ctrl.channelFlags(dev(1)), 0x13u);
        QVERIFY(!ctrl.isAllChannelsReady(ChannelReadyAll));
    }

    // ---- signals from worker threads ----

    // A relay emitted in a worker thread reaches a GUI-thread receiver on the GUI thread.
    void workerThreadEmissionReachesGuiReceiverQueued()
    {
        TarnJobController ctrl;
        QThread *emitterThread = nullptr;
        QThread *seenOn = nullptr;
        // Lives on the test's thread. As the context object of the connection it decides where the
        // lambda runs: an emission from another thread is queued to this one.
        QObject receiver;
        connect(&ctrl, &TarnJobController::streamErrorMsg, &receiver,
                [&](const QString &) { seenOn = QThread::currentThread(); });
        ctrl.updateMapThreads(&ctrl.thrWavStreamers(), dev(1));
        FakeWorker worker;
        worker.moveToThread(ctrl.thrWavStreamers().value(dev(1)));
        QMetaObject::invokeMethod(
            &worker,
            [&] {
                // Recorded so the test can prove that the signal really was emitted away from the
                // GUI thread; otherwise a direct call would pass as well.
                emitterThread = QThread::currentThread();
                emit ctrl.streamErrorMsg(QStringLiteral("lost"));
                // The worker is a stack object, so it goes back to the test's thread before it is
                // destroyed there. The move is made from inside the worker's current thread, as Qt
                // requires.
                worker.moveToThread(QCoreApplication::instance()->thread());
            },
            Qt::BlockingQueuedConnection);
        // The blocking call waits for the emission, not for the delivery. The queued call to the
        // receiver runs once this thread processes events.
        QTRY_VERIFY(seenOn);
        QVERIFY(emitterThread != QThread::currentThread());
        QCOMPARE(seenOn, QThread::currentThread());
    }
};

// Creates the application object before the tests run. Timers and queued calls depend on it, and
// the workers are moved back to the thread of QCoreApplication::instance().
QTEST_MAIN(TestTarnJobController)
#include "tst_jobcontroller.moc"
