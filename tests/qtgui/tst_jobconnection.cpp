// kvl-test: netns
#include <QtTest>

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <limits>
#include <memory>

#include "acoustics/KvlEpochProcessor.h"
#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "qtcommon/devicelink/HylDeviceController.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtcommon/devicelink/QvrDeviceController.h"
#include "qtcommon/logging/KvlEpochLogger.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtcommon/logging/KvlWavLogger.h"
#include "qtgui/job/TarnDeviceChain.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/job/TarnRetryPolicy.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "support/DeviceNoticeLog.h"
#include "support/FtpPortListener.h"
#include "support/GuiRender.h"
#include "support/LittleEndianBytes.h"
#include "support/LogCapture.h"
#include "support/LoggerPayloads.h"
#include "support/SimDevice.h"
#include "support/SimPtyPair.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

using Access = TarnJobControllerTestAccess;

QHostAddress address(int n)
{
    return QHostAddress(QStringLiteral("127.0.50.%1").arg(n));
}

HylDeviceId dev(int serial, int n = 0, int type = HYL_DEV_HYDREL_HF)
{
    return HylDeviceId(HylDeviceType(type), uint16_t(serial),
                       KvlNetHostInfo(n ? address(n).toIPv4Address() : 0u));
}

std::shared_ptr<HylDevice> device(int serial, int n, int type = HYL_DEV_HYDREL_HF)
{
    return foundDevice(serial, n ? address(n).toIPv4Address() : 0u, type);
}

SimDeviceConfig simConfig(int n, int serial)
{
    SimDeviceConfig cfg;
    cfg.address = address(n);
    cfg.wavRate = 128000;
    cfg.identity.serial = uint16_t(serial);
    cfg.streams = false;
    return cfg;
}

// Device n (serial n, on address n) gets its controller and opens its command channel, as a running
// job's device has it.
bool openCommandChannel(TarnJobController &ctrl, int n)
{
    ctrl.createDevController(device(n, n));
    const auto controller = ctrl.devControllers().value(dev(n, n));
    if (!controller)
        return false;
    controller->openChannel(HYL_CHAN_COMMAND);
    if (!QTest::qWaitFor([&] { return controller->isCmdChanOpen(); }))
        return false;
    TarnJobControllerTestAccess::channelFlags(ctrl).insert(dev(n, n), ChannelCmdOpen);
    return true;
}

// What a job's devices hold in the controller: every thread of their chains, every worker the worker
// maps and the stream adapter maps show, followed by QPointer; and whether any map still names one.
struct DeviceWorkers
{
    explicit DeviceWorkers(TarnJobController &c)
        : ctrl(c)
    {
        for (int role = 0; role < TarnDeviceChain::RoleCount; ++role)
            for (QThread *thread : c.threadMap(TarnDeviceChain::Role(role)))
                threads.append(thread);
        for (HylStreamType type : {HylStreamWaveform, HylStreamSpectrum, HylStreamSensor, HylStreamEpoch})
            for (HylStreamAdapter *adapter : *c.getStreamers(type))
                workers.append(adapter);
        const auto add = [this](const auto &map) {
            for (auto *worker : map)
                workers.append(worker);
        };
        add(c.wavLoggers());
        add(c.specLoggers());
        add(c.epochLoggers());
        add(c.selLoggers());
        add(c.impLoggers());
        add(c.clickLoggers());
        add(c.sensLoggers());
        add(c.noiseLoggers());
        add(c.spectrumProcs());
        add(c.waveProcs());
        add(c.epochProcs());
    }
    // Names of what is still there: threads and workers alive, and map entries.
    QStringList left() const
    {
        QStringList names;
        for (const QPointer<QThread> &thread : threads)
            if (thread)
                names << QStringLiteral("thread");
        for (const QPointer<QObject> &worker : workers)
            if (worker)
                names << QString::fromLatin1(worker->metaObject()->className());
        for (int role = 0; role < TarnDeviceChain::RoleCount; ++role)
            if (!ctrl.threadMap(TarnDeviceChain::Role(role)).isEmpty())
                names << QStringLiteral("thread map %1").arg(role);
        for (HylStreamType type : {HylStreamWaveform, HylStreamSpectrum, HylStreamSensor, HylStreamEpoch})
            if (!ctrl.getStreamers(type)->isEmpty())
                names << QStringLiteral("stream adapter map %1").arg(int(type));
        if (!ctrl.wavLoggers().isEmpty() || !ctrl.specLoggers().isEmpty() || !ctrl.epochLoggers().isEmpty()
            || !ctrl.selLoggers().isEmpty() || !ctrl.impLoggers().isEmpty() || !ctrl.clickLoggers().isEmpty()
            || !ctrl.sensLoggers().isEmpty() || !ctrl.noiseLoggers().isEmpty()
            || !ctrl.spectrumProcs().isEmpty() || !ctrl.waveProcs().isEmpty() || !ctrl.epochProcs().isEmpty())
            names << QStringLiteral("worker map");
        return names;
    }
    TarnJobController &ctrl;
    QList<QPointer<QThread>> threads;
    QList<QPointer<QObject>> workers;
};

} // namespace

class TestJobConnection : public QObject
{
    Q_OBJECT

private slots:
    // 16 enquiries; the delay notice at ticks 0, 3, 6, 9 and 12 with the first device not found; the
    // limit at the seventeenth with its address, after which the enquiries go on, one after each of the
    // retry policy's growing waits, each told by the limit again; the timer stops once every device is
    // found.
    void discoveryTicks()
    {
        TarnJobController ctrl;
        ctrl.setRetryPolicy({3000, 5000});
        auto job = jobWith({dev(11, 1), dev(12, 2)});
        Access::setJob(ctrl, job);
        Access::channelFlags(ctrl).insert(dev(11, 1), ChannelFound);
        Access::channelFlags(ctrl).insert(dev(12, 2), 0);
        Access::duzudTimer(ctrl).start(1000000);
        QSignalSpy delay(&ctrl, &TarnJobController::duzudInquireConDelay);
        QSignalSpy limit(&ctrl, qOverload<QHostAddress>(&TarnJobController::duzudInquireLimit));
        QList<uint32_t> delayTicks;
        connect(&ctrl, &TarnJobController::duzudInquireConDelay, this,
                [&] { delayTicks << ctrl.duzudTimer().count(); });
        for (int tick = 0; tick < 17; ++tick)
            ctrl.duzudTimerTick();
        QCOMPARE(delayTicks, QList<uint32_t>({0, 3, 6, 9, 12}));
        QCOMPARE(delay.at(0).at(0).value<HylDeviceId>(), dev(12));
        QCOMPARE(limit.count(), 1);
        QCOMPARE(limit.at(0).at(0).value<QHostAddress>(), address(2));
        QVERIFY(ctrl.duzudTimer().isActive());
        QCOMPARE(ctrl.duzudTimer().interval(), 3000);
        ctrl.duzudTimerTick(); // one enquiry
        QCOMPARE(limit.count(), 1);
        ctrl.duzudTimerTick(); // told again, the wait doubled to the maximum
        QCOMPARE(limit.count(), 2);
        QCOMPARE(ctrl.duzudTimer().interval(), 5000);

        Access::duzudTimer(ctrl).setCount(4);
        Access::duzudTimer(ctrl).start(1000000);
        Access::channelFlags(ctrl)[dev(12)] = ChannelFound;
        ctrl.duzudTimerTick();
        QVERIFY(!ctrl.duzudTimer().isActive());
        QCOMPARE(ctrl.duzudTimer().count(), 0u);
        QCOMPARE(limit.count(), 2);
    }

    // A networked job from discovery to ready against a simulated device; a stranger that answers is
    // shown and probed but gets no command channel.
    void connectsAJobToReady()
    {
        SimDevice sim(simConfig(10, 501));
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        // What the device holds of its job set-up.
        sim.control()->setJobTags(
            {ControlEncoder::scalarTag(WAVE_SAMPLE_RATE, 128000), ControlEncoder::scalarTag(WAVE_GAIN, 6)});
        FtpPortListener ftp(address(10));
        QVERIFY(ftp.isListening());
        SimDevice strangerSim(simConfig(11, 777));
        FtpPortListener strangerFtp(address(11));

        TarnJobController ctrl;
        CJobTableModel model;
        ctrl.setStatusModel(&model);
        auto job = jobWith({dev(501, 10)});
        ctrl.setJob(job);
        QSignalSpy started(&ctrl, &TarnJobController::jobStartedConnection);
        // The status tick checks the settings too, and may be the first to take them into the job.
        QSignalSpy settingsReady(&ctrl, &TarnJobController::jobSettingsReady);
        ctrl.connectJob(0);
        QCOMPARE(ctrl.jobState(), TarnJobStateInitializing);
        QCOMPARE(started.count(), 1);
        QVERIFY(ctrl.duzudTimer().isActive());
        QTRY_VERIFY2_WITH_TIMEOUT(ctrl.jobState() == TarnJobStateReady,
                                  qPrintable(QStringLiteral("state %1, flags 0x%2")
                                                 .arg(ctrl.jobState())
                                                 .arg(ctrl.channelFlags(dev(501)), 0, 16)),
                                  20000);
        QCOMPARE(ctrl.channelFlags(dev(501)) & ChannelReadyAll, quint32(ChannelReadyAll));
        QVERIFY(ctrl.devControllers().contains(dev(501)));

        // The stranger: found, shown, probed reachable, no controller.
        ctrl.handleDeviceFound(device(777, 11));
        QTRY_COMPARE(ctrl.devices().value(dev(777))->netStat(), HYL_NET_REACHABLE);
        QVERIFY(model.containsDevice(dev(777)));
        QVERIFY(!ctrl.devControllers().contains(dev(777)));
        QVERIFY(sim.control()->framesWithCode('E').size() >= 1);
        QCOMPARE(strangerSim.control()->frames().size(), 0);

        // The settings check takes the device's settings into the job and lengthens the timers.
        QTRY_VERIFY(!ctrl.devControllers().value(dev(501))->device()->jobSettings().map().empty());
        ctrl.checkDevSettings();
        QVERIFY(ctrl.devControllers().value(dev(501))->settingsReady());
        QVERIFY(*job->jobDevSettings(dev(501))
                == ctrl.devControllers().value(dev(501))->device()->jobSettings());
        // Told once as all ready, when they were taken, whichever check took them (the device's answers
        // tell of settings not all ready yet).
        QCOMPARE(std::count_if(settingsReady.cbegin(), settingsReady.cend(),
                               [](const QList<QVariant> &args) { return args.first().toBool(); }),
                 1);
        QCOMPARE(ctrl.updateTimer().interval(), 60000);
        QCOMPARE(ctrl.timeSyncTimer().interval(), 180000);
        QVERIFY(ctrl.timeSyncTimer().isActive());

        ctrl.disconnectJob();
        QCOMPARE(ctrl.jobState(), TarnJobStatePending);
        QVERIFY(ctrl.devControllers().isEmpty());
        QVERIFY(!ctrl.updateTimer().isActive());
    }

    // A device as kvl-devsim makes it from its options (`--rate 128000 --bits 16`), its job set-up never
    // touched: the job reaches Ready and reads the stream settings back as the device's job settings.
    void devsimDeviceReachesReadyWithItsStreamSettings()
    {
        SimDeviceConfig cfg = simConfig(12, 502);
        cfg.wavBits = 16;
        cfg.fftRate = 32000;
        SimDevice sim(cfg);
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        QList<uint32_t> reported;
        for (const uint16_t key : {WAVE_SAMPLE_RATE, WAVE_BIT_DEPTH, FFT_SAMPLE_RATE})
            for (const ControlEncoder::Tag &tag : sim.control()->jobTags())
                if (tag.key == key)
                    reported.append(leU32At(tag.value, 0));
        QCOMPARE(reported, (QList<uint32_t>{128000, 16, 32000}));
        FtpPortListener ftp(address(12));
        QVERIFY(ftp.isListening());
        TarnJobController ctrl;
        CJobTableModel model;
        ctrl.setStatusModel(&model);
        ctrl.setJob(jobWith({dev(502, 12)}));
        ctrl.connectJob(0);
        QTRY_VERIFY2_WITH_TIMEOUT(ctrl.jobState() == TarnJobStateReady,
                                  qPrintable(QStringLiteral("state %1").arg(ctrl.jobState())), 20000);
        const auto settings = [&ctrl] {
            return ctrl.devControllers().value(dev(502))->device()->jobSettings();
        };
        QTRY_VERIFY(settings().realWavRate() != 0);
        QCOMPARE(settings().realWavRate(), 128000u);
        QCOMPARE(settings().realFftRate(), 32000u);
        ctrl.disconnectJob();
    }

    // However a connection ends (the user disconnects, the main window disconnects as the network is lost,
    // a stop while connecting, every device lost at once), the job's devices keep no thread and no
    // worker: each device's chain has ended by the time the disconnection returns, and no map names
    // anything of it.
    void disconnectionLeavesNoThreadOrWorker_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("road");
        QTest::newRow("the user disconnects a ready job") << int(TarnJobStateReady) << "disconnect";
        QTest::newRow("the network is lost while running") << int(TarnJobStateRunning) << "disconnect";
        QTest::newRow("stopped while connecting") << int(TarnJobStateInitializing) << "stop";
        QTest::newRow("every device lost") << int(TarnJobStateRunning) << "lost";
    }
    void disconnectionLeavesNoThreadOrWorker()
    {
        QFETCH(int, state);
        QFETCH(QString, road);
        SimControlPeer first(address(31));
        SimControlPeer second(address(32));
        QVERIFY2(first.isListening() && second.isListening(),
                 qPrintable(first.errorString() + second.errorString()));
        QTemporaryDir dir;
        TarnJobController ctrl;
        ctrl.setRetryPolicy({100, 400});
        auto job = jobWith({dev(31, 31), dev(32, 32)});
        // Everything a device's chain can hold: waveforms and the spectra computed from them, the
        // device's spectra, their logs and the statistics logged from the waveforms.
        job->setStreamReg(TarnDeviceSettings::StreamWaves);
        CLogSettings &log = job->logSettings();
        log.setLogWAVEMode(HylLogMode(1));
        log.setWavOutputDir(dir.path());
        log.setLogFftMode(HylLogMode(1));
        log.setFftOutputDir(dir.path());
        job->SELSettings().setLogSoundExposureMode(HylLogMode(1));
        job->impDetectSettings().setLogImpulseMode(HylLogMode(1));
        ctrl.setJob(job);
        Access::setState(ctrl, TarnJobCtrlState(state));
        for (int n : {31, 32}) {
            QVERIFY(openCommandChannel(ctrl, n));
            ctrl.initializeDataStreams(dev(n, n));
        }
        const DeviceWorkers held(ctrl);
        QVERIFY(held.threads.size() >= 10);
        QVERIFY(held.workers.size() >= 10);
        QSignalSpy requested(&ctrl, &TarnJobController::disconnectJobRqst);

        if (road == QLatin1String("disconnect")) {
            ctrl.disconnectJob();
        } else if (road == QLatin1String("stop")) {
            ctrl.stopJob();
        } else {
            for (SimControlPeer *peer : {&first, &second}) {
                peer->addFault({SimFault::Refuse, 0, -1});
                peer->disconnectClients();
            }
            QTRY_COMPARE(ctrl.jobState(), TarnJobStatePending);
        }
        QCOMPARE(ctrl.jobState(), TarnJobStatePending);
        QCOMPARE(requested.count(), 1);
        QCOMPARE(held.left(), QStringList());
    }

    // An unreachable device is probed again after a growing delay, and not at all after a
    // disconnection.
    void unreachableDeviceIsProbedWithGrowingDelays()
    {
        TarnJobController ctrl;
        auto job = jobWith({dev(31, 20)});
        ctrl.setJob(job);
        Access::channelFlags(ctrl).insert(dev(31), 0);
        Access::setState(ctrl, TarnJobStateInitializing);
        QSignalSpy probes(&ctrl.connChecker(), &HylConnectionChecker::netHostStatus);
        ctrl.handleDeviceFound(device(31, 20)); // nothing listens on its port 21
        // The checker's report reaches the controller queued: the spy counts it before the
        // controller has taken it in.
        QTRY_COMPARE(probes.count(), 1);
        QTRY_COMPARE(ctrl.devices().value(dev(31))->netStat(), HYL_NET_UNREACHABLE);
        QTRY_COMPARE(Access::probeDelayMs(ctrl).value(dev(31)), 1000);
        QTRY_COMPARE(probes.count(), 2);
        QTRY_COMPARE(Access::probeDelayMs(ctrl).value(dev(31)), 2000);

        ctrl.disconnectJob();
        bool later = false;
        QTimer::singleShot(2500, this, [&] { later = true; });
        QTRY_VERIFY_WITH_TIMEOUT(later, 10000);
        QCOMPARE(probes.count(), 2);
    }

    // An enquiry still on its way when the user disconnects fails afterwards, refused or unanswered:
    // the failure starts no discovery again. Nothing is enquired any more, so nothing tells the user
    // that the program is trying to reconnect.
    void enquiryFailingAfterTheDisconnectionStartsNoDiscovery_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("refused") << int(SimFault::Refuse);
        QTest::newRow("unanswered") << int(SimFault::Silent);
    }
    void enquiryFailingAfterTheDisconnectionStartsNoDiscovery()
    {
        QFETCH(int, fault);
        SimControlPeer peer(address(5));
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
        peer.addFault({SimFault::Kind(fault), 'E', -1});
        TarnJobController ctrl;
        ctrl.setJob(jobWith({dev(51, 5)}));
        QSignalSpy failed(&ctrl, &TarnJobController::signalDuzudSocketError);
        QSignalSpy limit(&ctrl, qOverload<QHostAddress>(&TarnJobController::duzudInquireLimit));
        ctrl.connectJob(0);
        if (fault == SimFault::Silent)
            QTRY_COMPARE(peer.connectionCount(), 1);
        ctrl.disconnectJob();
        QTRY_VERIFY_WITH_TIMEOUT(failed.count() >= 1, 5000);
        QVERIFY(!ctrl.duzudTimer().isActive());
        QCOMPARE(limit.count(), 0);
    }

    // The serial path: the scanner's report opens the command channel over the pty.
    void serialDeviceOpensItsChannel()
    {
        SimPtyPair pty;
        QVERIFY(pty.start());
        SimIdentity identity;
        identity.serial = 88;
        auto peer = SimControlPeer::onSerialPort(pty.devicePath(), identity);
        TarnJobController ctrl;
        auto job = jobWith({dev(88)});
        job->setControlType(TarnJobCtrlSerial);
        ctrl.setJob(job);
        Access::setState(ctrl, TarnJobStateInitializing);
        Access::channelFlags(ctrl).insert(dev(88), 0);
        auto found = device(88, 0);
        emit ctrl.serialScanner().deviceFound(found, pty.hostPath(), 115200);
        QTRY_VERIFY(ctrl.devControllers().contains(dev(88)));
        const auto controller = ctrl.devControllers().value(dev(88));
        QCOMPARE(int(controller->connType()), 1);
        QCOMPARE(controller->serialPortName(), pty.hostPath());
        QCOMPARE(controller->baudRate(), 115200u);
        QCOMPARE(found->netStat(), HYL_NET_REACHABLE);
        QTRY_VERIFY(ctrl.channelFlags(dev(88)) & ChannelCmdOpen);
        QVERIFY(ctrl.channelFlags(dev(88)) & ChannelFound);
        QVERIFY(!ctrl.duzudTimer().isActive());
    }

    void duplicateControllerIsRefused()
    {
        LogCapture log;
        TarnJobController ctrl;
        ctrl.setJob(jobWith({dev(5)}));
        ctrl.createDevController(device(5, 0));
        const auto first = ctrl.devControllers().value(dev(5));
        QCOMPARE(int(first->connType()), 0);
        ctrl.createDevController(device(5, 0));
        QCOMPARE(ctrl.devControllers().value(dev(5)), first);
        QVERIFY(
            QString::fromStdString(log.text())
                .contains("void TarnJobController::createDevController(std::shared_ptr<HylDevice>): Warning! "
                          "trying to create duplicate controllers Hydrel HF #5"));
    }

    // channelOpen raises the command-channel event for the id the signal carries.
    void channelOpenUsesTheSignalsId()
    {
        TarnJobController ctrl;
        ctrl.setJob(jobWith({dev(1), dev(2)}));
        Access::setState(ctrl, TarnJobStateInitializing);
        Access::channelFlags(ctrl).insert(dev(1), 0);
        Access::channelFlags(ctrl).insert(dev(2), 0);
        ctrl.createDevController(device(1, 0));
        ctrl.createDevController(device(2, 0));
        emit ctrl.devControllers().value(dev(1))->channelOpen(dev(2), HYL_CHAN_COMMAND);
        QCOMPARE(ctrl.channelFlags(dev(1)), 0u);
        QCOMPARE(ctrl.channelFlags(dev(2)), quint32(ChannelCmdOpen));
    }

    // Every device counts its own errors: two devices' bursts that together pass fifty change nothing.
    // More than fifty of one device are its alone: its open channel is closed and opened again after the
    // retry policy's wait, while the job and its other device go on with their channel as it was.
    void errorBurstStaysWithItsDevice()
    {
        SimControlPeer failing(address(3));
        SimControlPeer healthy(address(6));
        QVERIFY2(failing.isListening() && healthy.isListening(),
                 qPrintable(failing.errorString() + healthy.errorString()));
        QStringList order; // outlives the controller, whose destruction stops the job
        TarnJobController ctrl;
        ctrl.setRetryPolicy({100, 400});
        ctrl.setJob(jobWith({dev(3, 3), dev(6, 6)}));
        Access::setState(ctrl, TarnJobStateRunning);
        for (int n : {3, 6})
            QVERIFY(openCommandChannel(ctrl, n));
        // Each peer has taken its connection: a count read later tells what came since.
        QTRY_COMPARE(failing.connectionCount(), 1);
        QTRY_COMPARE(healthy.connectionCount(), 1);
        const auto controller = ctrl.devControllers().value(dev(3, 3));
        const auto other = ctrl.devControllers().value(dev(6, 6));
        connect(&ctrl, &TarnJobController::disconnectJobRqst, this, [&] { order << "disconnectJobRqst"; });
        connect(&ctrl, &TarnJobController::jobStopped, this, [&] { order << "jobStopped"; });
        connect(&ctrl, &TarnJobController::jobDisconnected, this, [&] { order << "jobDisconnected"; });
        DeviceNoticeLog notices(ctrl);
        for (int i = 0; i < 30; ++i) {
            emit other->error(HYL_CTL_SOCKET_WRITE_ERROR, 0);
            emit controller->error(HYL_CTL_SOCKET_WRITE_ERROR, 0);
        }
        QVERIFY(order.isEmpty());
        QCOMPARE(ctrl.contrErrorCount(dev(3, 3)), 30);
        QCOMPARE(ctrl.contrErrorCount(dev(6, 6)), 30);
        QVERIFY(!ctrl.isRetrying(dev(3, 3)));
        for (int i = 0; i < 20; ++i)
            emit controller->error(HYL_CTL_SOCKET_WRITE_ERROR, 0);
        QVERIFY(!ctrl.isRetrying(dev(3, 3)));
        // The status line hears of each device's first ten, then of one in ten.
        QCOMPARE(notices.troubles.filter(" received from controller for Hydrel HF #3").size(), 14);
        QCOMPARE(notices.troubles.filter(" received from controller for Hydrel HF #6").size(), 12);
        QVERIFY(notices.troubles.at(0).startsWith("KvlDeviceController::error signal "));

        emit controller->error(HYL_CTL_SOCKET_WRITE_ERROR, 0);
        QCOMPARE(ctrl.contrErrorCount(dev(3, 3)), 0);
        QCOMPARE(ctrl.contrErrorCount(dev(6, 6)), 30);
        QVERIFY(ctrl.isRetrying(dev(3, 3)));
        QTRY_VERIFY(!notices.recoveries.filter("Hydrel HF #3: connected again after 1 attempt").isEmpty());
        QTRY_COMPARE(failing.connectionCount(), 2);
        QVERIFY(controller->isCmdChanOpen());
        QVERIFY(!ctrl.isRetrying(dev(3, 3)));
        QVERIFY(order.isEmpty());
        QCOMPARE(ctrl.jobState(), TarnJobStateRunning);
        QCOMPARE(ctrl.devControllers().size(), 2);
        QVERIFY(other->isCmdChanOpen());
        QCOMPARE(healthy.connectionCount(), 1);
        QVERIFY(!ctrl.isRetrying(dev(6, 6)));
    }

    // One lost device is brought back while the other records on; once the other is lost too, within
    // moments, the job has nothing left, and is let go as a disconnected job is: stopped, disconnected and
    // told so, for the main window to show, in that order and once; no attempt comes after.
    void everyDeviceLostDisconnectsTheJob()
    {
        SimControlPeer first(address(7));
        SimControlPeer last(address(8));
        QVERIFY2(first.isListening() && last.isListening(),
                 qPrintable(first.errorString() + last.errorString()));
        QStringList order; // outlives the controller, whose destruction stops the job
        TarnJobController ctrl;
        ctrl.setRetryPolicy({100, 400});
        ctrl.setJob(jobWith({dev(7, 7), dev(8, 8)}));
        Access::setState(ctrl, TarnJobStateRunning);
        for (int n : {7, 8})
            QVERIFY(openCommandChannel(ctrl, n));
        connect(&ctrl, &TarnJobController::disconnectJobRqst, this, [&] { order << "disconnectJobRqst"; });
        connect(&ctrl, &TarnJobController::jobStopped, this, [&] { order << "jobStopped"; });
        connect(&ctrl, &TarnJobController::jobDisconnected, this, [&] { order << "jobDisconnected"; });

        first.addFault({SimFault::Refuse, 0, -1});
        first.disconnectClients();
        QTRY_VERIFY(ctrl.isRetrying(dev(7, 7)));
        QTRY_VERIFY(first.connectionCount() == 1 && !ctrl.devControllers().value(dev(7, 7))->isCmdChanOpen());
        QCOMPARE(ctrl.jobState(), TarnJobStateRunning);
        QVERIFY(order.isEmpty());

        last.addFault({SimFault::Refuse, 0, -1});
        last.disconnectClients();
        QTRY_COMPARE(order, QStringList({"jobStopped", "disconnectJobRqst", "jobDisconnected"}));
        QCOMPARE(ctrl.jobState(), TarnJobStatePending);
        QVERIFY(!ctrl.isRetrying(dev(7, 7)));
        QVERIFY(!ctrl.isRetrying(dev(8, 8)));
        first.clearFaults();
        last.clearFaults();
        QTest::qWait(400 + 50); // past the policy's longest wait
        QCOMPARE(order.size(), 3);
        QCOMPARE(first.connectionCount(), 1);
        QCOMPARE(last.connectionCount(), 1);
    }

    // A channel that timed out is its device's alone: the job's clock queries go on to the other device,
    // and the one whose channel is closed is skipped meanwhile.
    void timedOutChannelLeavesTheOthersClocksAsked()
    {
        SimControlPeer failing(address(7));
        SimControlPeer healthy(address(8));
        QVERIFY2(failing.isListening() && healthy.isListening(),
                 qPrintable(failing.errorString() + healthy.errorString()));
        TarnJobController ctrl;
        // No attempt comes within the test: the failed channel stays closed.
        ctrl.setRetryPolicy({600000, 600000});
        ctrl.setJob(jobWith({dev(7, 7), dev(8, 8)}));
        Access::setState(ctrl, TarnJobStateRunning);
        for (int n : {7, 8})
            QVERIFY(openCommandChannel(ctrl, n));
        const auto controller = ctrl.devControllers().value(dev(7, 7));
        QObject scope;
        int unsent = 0;
        connect(controller.get(), &KvlDeviceController::error, &scope,
                [&unsent](HylControlError err) { unsent += err == HYL_CTL_NOT_CONNECTED; });
        Access::timeSyncTimer(ctrl).start(100);
        QTRY_VERIFY(failing.framesWithCode('A').size() >= 2 && healthy.framesWithCode('A').size() >= 2);

        failing.addFault({SimFault::Refuse, 0, -1});
        failing.disconnectClients();
        QTRY_VERIFY(!controller->isCmdChanOpen());
        QVERIFY(ctrl.isRetrying(dev(7, 7)));
        // The loss itself is told by the socket; what follows would be the job's own doing.
        unsent = 0;
        // What the channel reports once its unsent queries pass their limit.
        emit controller->error(HYL_CTL_NOT_CONNECTED_TIMEOUT, 0);
        const qsizetype asked = healthy.framesWithCode('A').size();
        QTRY_VERIFY(healthy.framesWithCode('A').size() >= asked + 3);
        QVERIFY(Access::timeSyncTimer(ctrl).isActive());
        QCOMPARE(unsent, 0);
        QVERIFY(ctrl.devControllers().value(dev(8, 8))->isCmdChanOpen());
    }

    // "Set Time Using PC" on a device that answers the time with all ones (its clock refused): the user is
    // told, by device, rather than left to notice the device's time unchanged; the device that took its
    // time says nothing.
    void clockTheDeviceDidNotTakeIsTold()
    {
        SimControlPeer refusing(address(9));
        SimControlPeer taking(address(12));
        QVERIFY2(refusing.isListening() && taking.isListening(),
                 qPrintable(refusing.errorString() + taking.errorString()));
        refusing.setTimeAnswerAllOnes(true);
        TarnJobController ctrl;
        ctrl.setJob(jobWith({dev(9, 9), dev(12, 12)}));
        Access::setState(ctrl, TarnJobStateRunning);
        for (int n : {9, 12}) {
            ctrl.createDevController(device(n, n));
            ctrl.devControllers().value(dev(n, n))->openChannel(HYL_CHAN_COMMAND);
            QTRY_VERIFY(ctrl.devControllers().value(dev(n, n))->isCmdChanOpen());
        }
        DeviceNoticeLog notices(ctrl);
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        ctrl.setDeviceTime(dev(9, 9), now);
        ctrl.setDeviceTime(dev(12, 12), now);
        QTRY_COMPARE(refusing.framesWithCode('A').size(), 1);
        QTRY_COMPARE(notices.troubles,
                     QStringList({"Hydrel HF #9: the device did not set or report its clock"}));
        QTRY_COMPARE(taking.framesWithCode('A').size(), 1);
    }

    // A closed channel is its device's alone: the job streams on, the status line names the device and
    // the time of the next attempt, and the channel is opened again after the policy's wait, the wait
    // doubling after each failed attempt (the device refuses while it restarts), one attempt at a time
    // however often the loss is reported. A device without a controller changes nothing.
    void closedChannelIsOpenedAgainAfterGrowingWaits()
    {
        SimControlPeer peer(address(4));
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
        TarnJobController ctrl;
        ctrl.setRetryPolicy({100, 400});
        ctrl.setJob(jobWith({dev(4, 4)}));
        Access::setState(ctrl, TarnJobStateRunning);
        ctrl.createDevController(device(4, 4));
        const auto controller = ctrl.devControllers().value(dev(4, 4));
        controller->openChannel(HYL_CHAN_COMMAND);
        QTRY_VERIFY(controller->isCmdChanOpen());
        // The channel's side sees the connection open before the peer's thread takes it; a peer that
        // stops listening before then drops it uncounted.
        QTRY_COMPARE(peer.connectionCount(), 1);
        controller->devicePtr()->setNetStat(HYL_NET_REACHABLE);
        Access::channelFlags(ctrl).insert(dev(4, 4), ChannelCmdOpen);
        QSignalSpy stopped(&ctrl, &TarnJobController::jobStopped);
        DeviceNoticeLog notices(ctrl);
        const QStringList &texts = notices.troubles;
        const QStringList &recoveries = notices.recoveries;

        peer.addFault({SimFault::Refuse, 0, -1});
        peer.disconnectClients();
        QTRY_VERIFY(texts.contains("Hydrel HF #4: its command channel closed; next attempt in 0.1 s"));
        QCOMPARE(ctrl.jobState(), TarnJobStateRunning);
        // The socket's error may tell the loss before the channel's close marks the device.
        QTRY_COMPARE(controller->devicePtr()->netStat(), HYL_NET_UNREACHABLE);
        QVERIFY(ctrl.isRetrying(dev(4, 4)));
        QTRY_VERIFY(
            texts.contains("Hydrel HF #4: no connection to its command channel; next attempt in 0.2 s"));
        peer.clearFaults();
        // The return is good news, told apart from the troubles before it.
        const QRegularExpression back("^Hydrel HF #4: connected again after [2-4] attempts$");
        QTRY_VERIFY_WITH_TIMEOUT(!recoveries.filter(back).isEmpty(), 10000);
        QVERIFY(texts.filter(back).isEmpty());
        QVERIFY(!ctrl.isRetrying(dev(4, 4)));
        QCOMPARE(controller->devicePtr()->netStat(), HYL_NET_REACHABLE);
        // The peer counts a connection when its own thread takes it, which may be after the channel's
        // side has seen it open: on a loaded machine (the whole suite in parallel beside other work) once
        // more than the default five seconds after.
        QTRY_COMPARE_WITH_TIMEOUT(peer.connectionCount(), 2, 20000);
        QCOMPARE(stopped.count(), 0);

        emit controller->channelClosed(dev(99), HYL_CHAN_COMMAND);
        QVERIFY(!ctrl.isRetrying(dev(99)));
        QCOMPARE(stopped.count(), 0);
    }

    // The retry policy as the program has it: a first attempt within seconds, each further wait twice the
    // one before, up to a minute, and a minute from then on however long the device stays away.
    void retryPolicyDefaults_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("first") << 1 << 2000;
        QTest::newRow("second") << 2 << 4000;
        QTest::newRow("last below the cap") << 5 << 32000;
        QTest::newRow("cap reached") << 6 << 60000;
        QTest::newRow("cap held") << 7 << 60000;
        QTest::newRow("an hour of attempts") << 60 << 60000;
        QTest::newRow("no overflow at the far end") << std::numeric_limits<int>::max() << 60000;
    }

    void retryPolicyDefaults()
    {
        QFETCH(int, attempt);
        QFETCH(int, delayMs);
        QCOMPARE(TarnRetryPolicy().delayMs(attempt), delayMs);
        QCOMPARE(TarnJobController().retryPolicy().delayMs(attempt), delayMs);
    }

    // At the default policy the status line names each wait as it grows to the minute and stays there, and a
    // device that came back starts again from the first wait when it fails next. The test lets each wait
    // pass at once: nothing is waited for.
    void defaultWaitsGrowToAMinuteAndStartAgainAfterAReturn()
    {
        SimControlPeer peer(address(21));
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
        TarnJobController ctrl;
        const HylDeviceId id = dev(21, 21);
        ctrl.setJob(jobWith({id}));
        Access::setState(ctrl, TarnJobStateRunning);
        ctrl.createDevController(device(21, 21));
        const auto controller = ctrl.devControllers().value(id);
        controller->openChannel(HYL_CHAN_COMMAND);
        QTRY_VERIFY(controller->isCmdChanOpen());
        // Taken by the peer before it stops listening, which would otherwise drop it uncounted.
        QTRY_COMPARE(peer.connectionCount(), 1);
        controller->devicePtr()->setNetStat(HYL_NET_REACHABLE);
        Access::channelFlags(ctrl).insert(id, ChannelCmdOpen);
        DeviceNoticeLog notices(ctrl);
        // The waits told so far, in the order told.
        const auto waits = [&notices] {
            QStringList told;
            const QRegularExpression wait("^Hydrel HF #21: .*; next attempt in (\\d+(\\.\\d)? s)$");
            for (const QString &text : notices.troubles)
                if (const QRegularExpressionMatch m = wait.match(text); m.hasMatch())
                    told << m.captured(1);
            return told;
        };

        peer.addFault({SimFault::Refuse, 0, -1});
        peer.disconnectClients();
        QTRY_VERIFY(
            notices.troubles.contains("Hydrel HF #21: its command channel closed; next attempt in 2 s"));
        const QStringList growing{"2 s", "4 s", "8 s", "16 s", "32 s", "60 s", "60 s", "60 s"};
        while (waits().size() < growing.size()) {
            const qsizetype told = waits().size();
            // An attempt the wait's own timer started is already on its way: its refusal is awaited alike.
            Access::passRetryWait(ctrl, id);
            QTRY_VERIFY(waits().size() > told);
        }
        QCOMPARE(waits(), growing);

        peer.clearFaults();
        QVERIFY(Access::passRetryWait(ctrl, id));
        QTRY_VERIFY(!notices.recoveries.filter("Hydrel HF #21: connected again after 8 attempts").isEmpty());
        QVERIFY(!ctrl.isRetrying(id));
        QTRY_COMPARE(peer.connectionCount(), 2);

        peer.addFault({SimFault::Refuse, 0, -1});
        peer.disconnectClients();
        QTRY_COMPARE(waits().size(), growing.size() + 1);
        QCOMPARE(notices.troubles.filter("#21: its command channel closed; next attempt in ").last(),
                 "Hydrel HF #21: its command channel closed; next attempt in 2 s");
    }

    // A serial device whose link goes (the cable pulled) is asked again after growing waits, like a
    // network device, while the job's other serial device stays connected and records on, however long
    // the link stays away and however many errors its polls raise; once the link is back its channel
    // opens again and its recording goes on in a new file. Both record a ramp by
    // data collect: every file holds exactly the samples its device sent, in order, none lost or twice.
    void lostSerialLinkIsOpenedAgainAfterGrowingWaits()
    {
        constexpr int kRate = 8000;
        const auto collectsARamp = [](SimControlPeer &peer) {
            peer.setJobTags({ControlEncoder::scalarTag(WAVE_SAMPLE_RATE, kRate),
                             ControlEncoder::scalarTag(WAVE_BIT_DEPTH, 24)});
            // An eighth of a second of samples an answer, as the job polls at this rate: the device's
            // clock keeps to the wall clock, as a real one does.
            peer.setDataCollect(kRate, 24, SimSignal::ramp(), kRate / 8);
        };
        SimPtyPair lostPty;
        SimPtyPair keptPty;
        QVERIFY2(lostPty.start(), qPrintable(lostPty.output()));
        QVERIFY2(keptPty.start(), qPrintable(keptPty.output()));
        SimIdentity identity;
        identity.serial = 88;
        auto lost = SimControlPeer::onSerialPort(lostPty.devicePath(), identity, collectsARamp);
        identity.serial = 89;
        auto kept = SimControlPeer::onSerialPort(keptPty.devicePath(), identity, collectsARamp);
        QVERIFY2(lost->isListening() && kept->isListening(),
                 qPrintable(lost->errorString() + kept->errorString()));
        QTemporaryDir dir;
        TarnJobController ctrl;
        ctrl.setRetryPolicy({100, 400});
        auto job = jobWith({dev(88), dev(89)});
        job->setControlType(TarnJobCtrlSerial);
        job->setStreamReg(TarnDeviceSettings::StreamWaves);
        job->logSettings().setLogWAVEMode(HYL_LOG_ON);
        job->logSettings().setWavOutputDir(dir.path());
        // A day: no file boundary of the job's length falls within the test (but at midnight).
        job->logSettings().setLogWAVELength(24 * 60);
        // The waveforms come over the serial link, in data-collect answers.
        for (int serial : {88, 89})
            job->jobDevSettings(dev(serial))->setTag(std::make_shared<HylWavLogModeTag>(1));
        ctrl.setJob(job);
        Access::setState(ctrl, TarnJobStateInitializing);
        for (int serial : {88, 89})
            Access::channelFlags(ctrl).insert(dev(serial), 0);
        for (auto [serial, pty] : {std::pair{88, &lostPty}, std::pair{89, &keptPty}})
            emit ctrl.serialScanner().deviceFound(device(serial, 0), pty->hostPath(), 115200);
        // Both answered their enquiries and have their chains: the job is ready.
        QTRY_VERIFY_WITH_TIMEOUT(ctrl.jobState() == TarnJobStateReady, 10000);
        for (int serial : {88, 89}) {
            QVERIFY(ctrl.devControllers().value(dev(serial))->isCmdChanOpen());
            QVERIFY(ctrl.wavLoggers().contains(dev(serial)));
            // Reaching ready starts the job's channel bookkeeping afresh: the channels are open.
            Access::channelFlags(ctrl).insert(dev(serial), ChannelCmdOpen);
        }
        // The samples the program receives of each device, as its channel hands them over: under load
        // the devices may have made answers well beyond them, not yet read.
        QObject counting;
        uint64_t lostReceived = 0;
        uint64_t keptReceived = 0;
        for (auto [serial, received] : {std::pair{88, &lostReceived}, std::pair{89, &keptReceived}})
            connect(dynamic_cast<HylDeviceController *>(ctrl.devControllers().value(dev(serial)).get()),
                    &HylDeviceController::dataCollected, &counting,
                    [received](std::shared_ptr<const HylDataCollectCmd> answer) {
                        if (const auto wave = std::dynamic_pointer_cast<const DataCollWavChunk>(
                                answer->getChunk(DataCollWave)))
                            *received += wave->numBytes() / 3;
                    });
        ctrl.startJob();
        QCOMPARE(ctrl.jobState(), TarnJobStateRunning);
        QTRY_VERIFY_WITH_TIMEOUT(lostReceived >= kRate && keptReceived >= kRate, 10000);
        QSignalSpy stopped(&ctrl, &TarnJobController::jobStopped);
        DeviceNoticeLog notices(ctrl);
        const QStringList &texts = notices.troubles;
        // A device polled for its data is asked on no stream port: a refusal there would end its file.
        int streamPortErrors = 0;
        connect(ctrl.getStreamers(HylStreamWaveform)->value(dev(88)), &HylStreamAdapter::socketError,
                &counting, [&streamPortErrors] { ++streamPortErrors; });

        // The requests the lost device's channel could not send while its link is away.
        int lostUnsent = 0;
        connect(ctrl.devControllers().value(dev(88)).get(), &KvlDeviceController::error, &counting,
                [&lostUnsent](HylControlError err) { lostUnsent += err == HYL_CTL_NOT_CONNECTED; });
        // Every opening of the missing port, and every attempt of the job, as they are written.
        LogCapture log;
        const auto portOpenings = [&log, &lostPty] {
            QList<std::chrono::steady_clock::time_point> at;
            for (const LogCapture::Line &line : log.lines())
                if (line.text == "opening port " + lostPty.hostPath().toStdString())
                    at << line.at;
            return at;
        };
        const auto jobAttempts = [&log] {
            int n = 0;
            for (const LogCapture::Line &line : log.lines())
                n += line.device == "Hydrel HF #88"
                     && line.text.starts_with("opening the command channel again, attempt ");
            return n;
        };

        const uint64_t keptAtPull = keptReceived;
        lostPty.stop();
        lost.reset();
        QTRY_VERIFY_WITH_TIMEOUT(
            texts.contains("Hydrel HF #88: its command channel closed; next attempt in 0.1 s"), 5000);
        QTRY_VERIFY(
            texts.contains("Hydrel HF #88: no connection to its command channel; next attempt in 0.2 s"));
        QTRY_VERIFY(
            texts.contains("Hydrel HF #88: no connection to its command channel; next attempt in 0.4 s"));
        // The link stays away for attempts well past the longest wait, while the other device records
        // seconds more.
        QTRY_VERIFY_WITH_TIMEOUT(jobAttempts() >= 8 && keptReceived >= keptAtPull + 5 * kRate, 30000);
        // The port is opened by the job's attempts alone, each after its wait (the channel left to itself
        // opens it every few failed requests), and it is not polled meanwhile: only requests on their
        // way when the link went find it closed.
        QTRY_COMPARE(portOpenings().size(), jobAttempts());
        const QList<std::chrono::steady_clock::time_point> openings = portOpenings();
        for (qsizetype i = 1; i < openings.size(); ++i) {
            const auto gap
                = std::chrono::duration_cast<std::chrono::milliseconds>(openings.at(i) - openings.at(i - 1));
            // A timer may fire up to 5 % early.
            const int wait = ctrl.retryPolicy().delayMs(int(i) + 1);
            QVERIFY2(
                gap.count() >= wait * 95 / 100,
                qPrintable(QStringLiteral("opening %1 came %2 ms after the one before; the wait is %3 ms")
                               .arg(i + 1)
                               .arg(gap.count())
                               .arg(wait)));
        }
        QVERIFY2(lostUnsent <= 2, qPrintable(QString::number(lostUnsent)));
        QCOMPARE(ctrl.jobState(), TarnJobStateRunning);
        QVERIFY(ctrl.devControllers().value(dev(89))->isCmdChanOpen());
        QVERIFY(!ctrl.isRetrying(dev(89)));
        QVERIFY(texts.filter("#89").isEmpty());
        const uint64_t keptAtReturn = keptReceived;

        // All the program received of the device before it returns.
        const uint64_t lostReceivedBeforeReturn = lostReceived;
        QVERIFY2(lostPty.start(), qPrintable(lostPty.output()));
        identity.serial = 88;
        // The returned device answers the job's first requests already as set up.
        lost = SimControlPeer::onSerialPort(lostPty.devicePath(), identity, collectsARamp);
        QVERIFY2(lost->isListening(), qPrintable(lost->errorString()));
        // The return is good news, told apart from the troubles before it.
        const QRegularExpression back("^Hydrel HF #88: connected again after \\d+ attempts$");
        QTRY_VERIFY_WITH_TIMEOUT(!notices.recoveries.filter(back).isEmpty(), 10000);
        QVERIFY(texts.filter(back).isEmpty());
        QVERIFY(!ctrl.isRetrying(dev(88)));
        QVERIFY(ctrl.channelFlags(dev(88)) & ChannelCmdOpen);
        QCOMPARE(ctrl.jobState(), TarnJobStateRunning);
        QVERIFY(ctrl.devControllers().value(dev(89))->isCmdChanOpen());
        QCOMPARE(stopped.count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(lostReceived >= lostReceivedBeforeReturn + 4 * kRate
                                     && keptReceived >= keptAtReturn + kRate,
                                 20000);
        QCOMPARE(streamPortErrors, 0);

        // The loggers work in threads of their own: their reports are counted here.
        QHash<int, int> logStops;
        QObject scope; // gone before the counts: a report the controller's end sends later counts nothing
        for (int serial : {88, 89})
            connect(ctrl.wavLoggers().value(dev(serial)), &KvlWavLogger::loggingStopped, &scope,
                    [&logStops, serial] { ++logStops[serial]; });
        const uint64_t lostReceivedAtStop = lostReceived;
        const uint64_t keptReceivedAtStop = keptReceived;
        ctrl.stopJob();
        QTRY_VERIFY(logStops.value(88) > 0 && logStops.value(89) > 0);
        // What the program received of each device before the stop, sample for sample, none lost or
        // twice: the kept device's in one file; the returned one's in two, the first with all it had
        // received when the link went, the second from the returned link's first sample on.
        const auto ramp = [](const QList<int32_t> &samples, uint64_t received, const QString &what) {
            QVERIFY2(uint64_t(samples.size()) == received,
                     qPrintable(QStringLiteral("%1: %2 samples of %3 received")
                                    .arg(what)
                                    .arg(samples.size())
                                    .arg(received)));
            for (qsizetype i = 0; i < samples.size(); ++i)
                if (samples.at(i) != int32_t(uint32_t(i) << 8))
                    QFAIL(qPrintable(
                        QStringLiteral("%1: sample %2 is %3").arg(what).arg(i).arg(samples.at(i) >> 8)));
        };
        QStringList lostFiles;
        QStringList keptFiles;
        for (const QString &name : LoggerPayloads::filesIn(dir.path())) {
            if (name.contains(QStringLiteral("88_")))
                lostFiles << dir.filePath(name);
            else if (name.contains(QStringLiteral("89_")))
                keptFiles << dir.filePath(name);
        }
        QCOMPARE(keptFiles.size(), 1);
        QCOMPARE(lostFiles.size(), 2);
        ramp(LoggerPayloads::soxFileSamples32(keptFiles.at(0)), keptReceivedAtStop, "kept");
        ramp(LoggerPayloads::soxFileSamples32(lostFiles.at(0)), lostReceivedBeforeReturn,
             "before the link went");
        ramp(LoggerPayloads::soxFileSamples32(lostFiles.at(1)), lostReceivedAtStop - lostReceivedBeforeReturn,
             "returned");
    }

    // A serial device polled for its spectra: the link goes, and its spectrum log ends there, with the
    // spectra the program had received; once the device is back its spectra go on in a new file.
    void polledSpectrumLogEndsWithItsLink()
    {
        const auto collectsSpectra = [](SimControlPeer &peer) {
            peer.setJobTags({ControlEncoder::scalarTag(WAVE_SAMPLE_RATE, 8000),
                             ControlEncoder::scalarTag(FFT_SAMPLE_RATE, 8000)});
            peer.setDataCollect(8000, 24, SimSignal::sine(1000.0), 1000);
        };
        SimPtyPair pty;
        QVERIFY2(pty.start(), qPrintable(pty.output()));
        SimIdentity identity;
        identity.serial = 87;
        auto peer = SimControlPeer::onSerialPort(pty.devicePath(), identity, collectsSpectra);
        QVERIFY2(peer->isListening(), qPrintable(peer->errorString()));
        QTemporaryDir dir;
        TarnJobController ctrl;
        ctrl.setRetryPolicy({100, 400});
        auto job = jobWith({dev(87)});
        job->setControlType(TarnJobCtrlSerial);
        job->setStreamReg(TarnDeviceSettings::StreamSpectra);
        job->logSettings().setLogFftMode(HYL_LOG_ON);
        job->logSettings().setFftOutputDir(dir.path());
        job->logSettings().setLogFftLength(24 * 60);
        // The spectra come over the serial link, in data-collect answers.
        job->jobDevSettings(dev(87))->setTag(std::make_shared<HylSpecLogModeTag>(1));
        ctrl.setJob(job);
        Access::setState(ctrl, TarnJobStateInitializing);
        Access::channelFlags(ctrl).insert(dev(87), 0);
        emit ctrl.serialScanner().deviceFound(device(87, 0), pty.hostPath(), 115200);
        QTRY_VERIFY_WITH_TIMEOUT(ctrl.jobState() == TarnJobStateReady, 10000);
        Access::channelFlags(ctrl).insert(dev(87), ChannelCmdOpen);
        KvlSpecLogger *logger = ctrl.specLoggers().value(dev(87));
        QVERIFY(logger);
        // The logger works in a thread of its own: its reports are counted here.
        QObject scope;
        QStringList files;
        int stops = 0;
        connect(logger, &KvlSpecLogger::newFileCreated, &scope,
                [&files](const QString &name) { files << name; });
        connect(logger, &KvlSpecLogger::loggingStopped, &scope, [&stops] { ++stops; });
        uint64_t received = 0;
        connect(dynamic_cast<HylDeviceController *>(ctrl.devControllers().value(dev(87)).get()),
                &HylDeviceController::dataCollected, &scope,
                [&received](std::shared_ptr<const HylDataCollectCmd> answer) {
                    if (answer->getChunk(DataCollSpectrum))
                        ++received;
                });
        DeviceNoticeLog notices(ctrl);
        ctrl.startJob();
        QTRY_VERIFY_WITH_TIMEOUT(received >= 4 && files.size() == 1, 10000);

        const uint64_t receivedAtPull = received;
        pty.stop();
        peer.reset();
        QTRY_VERIFY_WITH_TIMEOUT(
            notices.troubles.contains("Hydrel HF #87: its command channel closed; next attempt in 0.1 s"),
            5000);
        QTRY_VERIFY(notices.troubles.contains(
            "Hydrel HF #87: no connection to its command channel; next attempt in 0.2 s"));
        const uint64_t receivedWhileAway = received;

        QVERIFY2(pty.start(), qPrintable(pty.output()));
        peer = SimControlPeer::onSerialPort(pty.devicePath(), identity, collectsSpectra);
        QVERIFY2(peer->isListening(), qPrintable(peer->errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(!notices.recoveries.filter("Hydrel HF #87: connected again").isEmpty(),
                                 10000);
        const uint64_t receivedAtReturn = received;
        QTRY_VERIFY_WITH_TIMEOUT(received >= receivedAtReturn + 3 && files.size() == 2, 10000);
        QCOMPARE(ctrl.jobState(), TarnJobStateRunning);
        const uint64_t receivedAtStop = received;
        ctrl.stopJob();
        // The link's end and the job's.
        QTRY_VERIFY(stops >= 2);
        QCOMPARE(files.size(), 2);
        // The first file holds every spectrum received before the link went and none after it; the two
        // hold every spectrum received before the stop, none received after it.
        const QList<QByteArray> before = LoggerPayloads::dataLines(dir.filePath(files.at(0)));
        const QList<QByteArray> after = LoggerPayloads::dataLines(dir.filePath(files.at(1)));
        QVERIFY2(uint64_t(before.size()) >= receivedAtPull && uint64_t(before.size()) <= receivedWhileAway
                     && after.size() >= 3 && uint64_t(before.size() + after.size()) == receivedAtStop,
                 qPrintable(QStringLiteral("%1 + %2 lines; %3 spectra received at the pull, %4 while away, "
                                           "%5 at the stop")
                                .arg(before.size())
                                .arg(after.size())
                                .arg(receivedAtPull)
                                .arg(receivedWhileAway)
                                .arg(receivedAtStop)));
    }

    // An array whose secondary differs: the settings are sent again on every check, the box shows
    // once per new job and only after the check has returned; a disconnection from inside the box is
    // safe.
    void arrayDifferenceWarnsOncePerNewJob()
    {
        TarnJobController ctrl;
        auto job = jobWith({dev(1), dev(2)});
        job->setArrayRegime(true);
        job->setNewJobReg(true);
        ctrl.setJob(job);
        QStringList shown;
        ctrl.setWarningNotifier([&](const QString &title, const QString &text) {
            shown << title << text;
            ctrl.disconnectJob();
        });
        for (int s : {1, 2}) {
            ctrl.createDevController(device(s, 0));
            HylJobSettings settings(HylJobTagMap{});
            settings.setTag(std::make_shared<HylWavGainTag>(uint32_t(s == 1 ? 0 : 12)));
            ctrl.devControllers().value(dev(s))->devicePtr()->setJobSettings(settings);
        }
        Access::setState(ctrl, TarnJobStateReady);
        ctrl.checkDevSettings();
        QVERIFY(shown.isEmpty());
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0), QStringLiteral("Warning!"));
        QCOMPARE(shown.at(1),
                 QStringLiteral("Some settings are different on the primary and secondary devices in "
                                "the array. All settings except PPS will be set the same as the primary "
                                "device settings for all secondary hydrophones."));
        QVERIFY(!job->isNewJobReg());
        QTRY_VERIFY(ctrl.devControllers().isEmpty());
        QCOMPARE(ctrl.jobState(), TarnJobStatePending);
        // Not a new job any more: a later difference sends again but shows nothing.
        for (int s : {1, 2})
            ctrl.createDevController(device(s, 0));
        for (int s : {1, 2}) {
            HylJobSettings settings(HylJobTagMap{});
            settings.setTag(std::make_shared<HylWavGainTag>(uint32_t(s == 1 ? 0 : 18)));
            ctrl.devControllers().value(dev(s))->devicePtr()->setJobSettings(settings);
        }
        ctrl.checkDevSettings();
        QCoreApplication::processEvents();
        QCOMPARE(shown.size(), 2);
    }

    // A device whose settings hold no tags stays not ready, and the short intervals stay.
    void deviceWithoutSettingsKeepsTheShortIntervals()
    {
        TarnJobController ctrl;
        ctrl.setJob(jobWith({dev(6)}));
        ctrl.createDevController(device(6, 0));
        ctrl.startUpdateTimer();
        ctrl.devControllers().value(dev(6))->setSettingsReady(true);
        ctrl.checkDevSettings();
        QVERIFY(!ctrl.devControllers().value(dev(6))->settingsReady());
        QCOMPARE(ctrl.updateTimer().interval(), 500);
        QVERIFY(!ctrl.timeSyncTimer().isActive());
    }

    // The status tick never cuts a long interval: a minute comes only from the settings check.
    void statusTickKeepsALongInterval()
    {
        TarnJobController ctrl;
        ctrl.setJob(jobWith({dev(7)}));
        ctrl.createDevController(device(7, 0));
        ctrl.devControllers().value(dev(7))->setSettingsReady(true);
        Access::updateTimer(ctrl).start(INT_MAX);
        ctrl.updateTimerTick();
        QCOMPARE(ctrl.updateTimer().interval(), INT_MAX);
    }

    // Destroyed while running: the job stops first.
    void destroyedWhileRunningStopsTheJob()
    {
        int stopped = 0;
        {
            TarnJobController ctrl;
            ctrl.setJob(jobWith({dev(8)}));
            Access::setState(ctrl, TarnJobStateRunning);
            connect(&ctrl, &TarnJobController::jobStopped, this, [&] { ++stopped; });
        }
        QCOMPARE(stopped, 1);
    }
    // The program's own warning box runs no event loop of its own: the controller and the caller's loop
    // go on while it is open, and the channel is marked once the user has closed it; a controller that goes
    // first takes its box along and marks nothing.
    void ownWarningBoxWaitsForNothing_data()
    {
        QTest::addColumn<bool>("closedByUser");
        QTest::newRow("closed by the user") << true;
        QTest::newRow("controller goes first") << false;
    }
    void ownWarningBoxWaitsForNothing()
    {
        QFETCH(bool, closedByUser);
        const auto openBox = []() -> QMessageBox * {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                    return box;
            return nullptr;
        };
        auto ctrl = std::make_unique<TarnJobController>();
        const HylDeviceId qvrId = dev(41, 0, HYL_DEV_QVR);
        ctrl->setJob(jobWith({qvrId}));
        Access::channelFlags(*ctrl).insert(qvrId, 0);
        Access::setState(*ctrl, TarnJobStateRunning);
        const auto qvrDev = device(41, 0, HYL_DEV_QVR);
        Access::devices(*ctrl).insert(qvrId, qvrDev);
        ctrl->createDevController(qvrDev);
        auto *qvr = dynamic_cast<QvrDeviceController *>(ctrl->devControllers().value(qvrId).get());
        QVERIFY(qvr);
        emit qvr->signalQVRnoArray(qvr->devicePtr());
        QTRY_VERIFY(openBox());
        QPointer<QMessageBox> box = openBox();
        QCOMPARE(box->text(),
                 QStringLiteral("QVR device 41 doesn't have array. Please, set array for this device."));
        QCOMPARE(box->windowTitle(), QStringLiteral("Warning!"));
        QVERIFY(!GuiRender::isBlank(GuiRender::render(box, QStringLiteral("JobControllerWarning-open"))));
        QCOMPARE(GuiRender::cutTexts(box), QStringList());
        QCOMPARE(ctrl->jobState(), TarnJobStateError);
        QCOMPARE(ctrl->channelFlags(qvrId), 0u);
        if (closedByUser) {
            box->button(QMessageBox::Ok)->click();
            QTRY_COMPARE(ctrl->channelFlags(qvrId), quint32(ChannelConnFailed));
            QTRY_VERIFY(!box);
            return;
        }
        ctrl.reset();
        QTRY_VERIFY(!box);
    }

    // The array kind's reports: the state is error while the box is open and the channel is marked
    // once it has closed; the clock report reaches the found device.
    void qvrReports()
    {
        TarnJobController ctrl;
        const HylDeviceId qvrId = dev(40, 0, HYL_DEV_QVR);
        ctrl.setJob(jobWith({qvrId}));
        Access::channelFlags(ctrl).insert(qvrId, 0);
        Access::setState(ctrl, TarnJobStateRunning);
        const auto qvrDev = device(40, 0, HYL_DEV_QVR);
        Access::devices(ctrl).insert(qvrId, qvrDev);
        ctrl.createDevController(qvrDev);
        auto *qvr = dynamic_cast<QvrDeviceController *>(ctrl.devControllers().value(qvrId).get());
        QVERIFY(qvr);
        QStringList texts;
        QList<int> states;
        QList<quint32> flagsSeen;
        ctrl.setWarningNotifier([&](const QString &title, const QString &text) {
            texts << title + "|" + text;
            states << int(ctrl.jobState());
            flagsSeen << ctrl.channelFlags(qvrId);
        });
        emit qvr->signalQVRErrorStream(qvr->devicePtr());
        QCOMPARE(ctrl.jobState(), TarnJobStateError);
        QVERIFY(texts.isEmpty());
        QTRY_COMPARE(texts.size(), 1);
        QCOMPARE(texts.at(0),
                 QStringLiteral(
                     "Warning!|QVR device 40 has a streaming error. Please, check array or reset device."));
        QCOMPARE(states.at(0), 3);
        QCOMPARE(flagsSeen.at(0), 0u);
        QCOMPARE(ctrl.channelFlags(qvrId), quint32(ChannelConnFailed));
        emit qvr->signalQVRnoArray(qvr->devicePtr());
        QTRY_COMPARE(texts.size(), 2);
        QCOMPARE(
            texts.at(1),
            QStringLiteral("Warning!|QVR device 40 doesn't have array. Please, set array for this device."));
        emit qvr->signalResetQVR(qvrId);
        QTRY_COMPARE(texts.size(), 3);
        QCOMPARE(texts.at(2),
                 QStringLiteral("Warning!|QVR device 40 had setting distinguish from main device. It "
                                "needs to reset this device to apply new settings."));
        QSignalSpy time(&ctrl, &TarnJobController::devTimeUpdated);
        emit qvr->signalQvrTime(40, 1700000000);
        QCOMPARE(time.count(), 1);
    }
};

QTEST_MAIN(TestJobConnection)
#include "tst_jobconnection.moc"
