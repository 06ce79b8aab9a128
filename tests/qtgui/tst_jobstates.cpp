/*
 * Drives a job controller through its states without any hardware and checks the state, signals,
 * channel flags, timers and stream requests that result. Each test builds its own controller,
 * places a job, flags and device controllers in it through the Access helper, forces a starting
 * state, and then calls an operation or raises a device event. Spies are attached after that
 * setup, so they count just what the step under test fires. The last tests leave the controller
 * aside and check the names of job-file groups and the copying of device settings.
 */
#include <QtTest>

#include <memory>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "qtcommon/devicelink/HylDeviceController.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

using Access = TarnJobControllerTestAccess;

// Takes plain ints so that tests can write dev(1); the serial is narrowed to 16 bits. The same
// call is used as the key for flags, controllers and settings, so both arguments must match
// wherever one device is meant: an array device needs its type given each time.
HylDeviceId dev(int serial, int type = HYL_DEV_HYDREL_HF)
{
    return HylDeviceId(HylDeviceType(type), uint16_t(serial));
}

std::shared_ptr<HylDevice> device(int serial, int type = HYL_DEV_HYDREL_HF)
{
    return foundDevice(serial, 0, type);
}

// A hydrophone-family controller that records what the job controller asks of it.
class RecordingController : public HylDeviceController
{
public:
    using HylDeviceController::HylDeviceController;
    // Replaces the sending of a time with a note of it, so a test can tell which device was
    // addressed and with what value.
    void sendSetTime(int64_t time) const override { times.append(time); }
    void startUpProc() override { ++startUps; }
    // Mutable because sendSetTime is const and still has to append here.
    mutable QList<int64_t> times;
    int startUps = 0;
};

// The map and the caller share the controller, so a test can go on reading the recorded times
// after the job controller has used it.
std::shared_ptr<RecordingController> addController(TarnJobController &ctrl, int serial)
{
    auto controller = std::make_shared<RecordingController>(device(serial), HylConnectionType(0));
    Access::devControllers(ctrl)[dev(serial)] = controller;
    return controller;
}

// The names come out in the order the spies were registered, not the order of emission, and a
// signal that fired several times is listed once. Expected lists must therefore follow the
// registration order in operationByState.
QStringList firedSignals(const QList<std::pair<QString, QSignalSpy *>> &spies)
{
    QStringList fired;
    for (const auto &[name, spy] : spies) {
        if (spy->count())
            fired << name;
    }
    return fired;
}

} // namespace

// Qt Test calls each private slot as a test, and one whose name ends in _data supplies the rows
// for the slot of the same name without that ending.
class TestJobStates : public QObject
{
    Q_OBJECT

private slots:
    // What each operation does in each state: new state, and the signals it fired.
    void operationByState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("newState");
        QTest::addColumn<QStringList>("fired");
        using L = QStringList;
        // Read a row as start state, operation, end state, signals. For example {5, "pause", 7,
        // ...} starts in state 5, calls pauseJob and expects state 7 with stateChanged,
        // jobFinishedConnection and jobPaused. An empty list means that none of the eight watched
        // signals may fire; signals outside that set go unnoticed.
        const struct
        {
            int state;
            const char *op;
            int newState;
            // Keep the names in the order in which operationByState creates its spies, because the
            // lists are compared element by element.
            L fired;
        } rows[] = {
            {0, "setJob", 1, {"stateChanged", "jobChanged"}},
            {1, "setJob", 1, {"jobChanged"}},
            {3, "setJob", 1, {"stateChanged", "jobChanged"}},
            {5, "setJob", 5, {"jobChanged"}},
            {4, "start", 5, {"stateChanged", "jobStarted"}},
            {7, "start", 5, {"stateChanged", "jobStarted"}},
            {1, "start", 1, {}},
            {2, "start", 2, {}},
            {5, "start", 5, {}},
            {1, "stop", 1, {}},
            {2, "stop", 1, {"stateChanged", "disconnectJobRqst"}},
            {4, "stop", 4, {"jobStopped"}},
            {5, "stop", 4, {"stateChanged", "jobFinishedConnection", "jobStopped"}},
            {7, "stop", 4, {"stateChanged", "jobFinishedConnection", "jobStopped"}},
            {3, "stop", 3, {}},
            {2, "pause", 1, {"stateChanged", "disconnectJobRqst"}},
            {4, "pause", 4, {}},
            {5, "pause", 7, {"stateChanged", "jobFinishedConnection", "jobPaused"}},
            {0, "disconnect", 0, {}},
            {1, "disconnect", 1, {}},
            {2, "disconnect", 1, {"stateChanged", "disconnectJobRqst"}},
            {3, "disconnect", 1, {"stateChanged", "jobStopped", "disconnectJobRqst"}},
            {4, "disconnect", 1, {"stateChanged", "disconnectJobRqst"}},
            {5, "disconnect", 1, {"stateChanged", "jobStopped", "disconnectJobRqst"}},
            {7, "disconnect", 1, {"stateChanged", "disconnectJobRqst"}},
            {0, "connect", 0, {"jobStartedConnection"}},
            {4, "connect", 4, {"jobStartedConnection"}},
            {3, "connect", 3, {}},
        };
        // The row is named after its state and operation, such as "5 stop", so a failure names the
        // case directly.
        for (const auto &r : rows)
            QTest::addRow("%d %s", r.state, r.op) << r.state << QString(r.op) << r.newState << r.fired;
    }

    void operationByState()
    {
        QFETCH(int, state);
        QFETCH(QString, operation);
        QFETCH(int, newState);
        QFETCH(QStringList, fired);
        TarnJobController ctrl;
        // Drops the warnings that an operation may raise; their text is checked in
        // connectInErrorWarnsAfterReturning.
        ctrl.setWarningNotifier([](const QString &, const QString &) {});
        // State 0 is the one without a job, so nothing is installed for it. The other states get a
        // job with no devices, which keeps the rows to the controller's own transitions.
        if (state != 0)
            Access::setJob(ctrl, jobWith({}));
        // Set after the job, so that the operation starts from the row's state whatever installing
        // the job did to it.
        Access::setState(ctrl, TarnJobCtrlState(state));
        QList<std::pair<QString, QSignalSpy *>> spies;
        // Takes the signal as auto because the signals may differ in their parameters, while
        // QSignalSpy accepts a pointer to any of them.
        const auto spy = [&](const char *name, auto signal) {
            spies.append({QString(name), new QSignalSpy(&ctrl, signal)});
        };
        spy("stateChanged", &TarnJobController::stateChanged);
        spy("jobChanged", &TarnJobController::jobChanged);
        spy("jobFinishedConnection", &TarnJobController::jobFinishedConnection);
        spy("jobStarted", &TarnJobController::jobStarted);
        spy("jobStopped", &TarnJobController::jobStopped);
        spy("jobPaused", &TarnJobController::jobPaused);
        spy("jobStartedConnection", &TarnJobController::jobStartedConnection);
        spy("disconnectJobRqst", &TarnJobController::disconnectJobRqst);
        // An operation name added to the rows needs a branch here: an unmatched name calls
        // nothing, and the row would then compare the untouched state.
        if (operation == "setJob")
            ctrl.setJob(jobWith({}));
        else if (operation == "start")
            ctrl.startJob();
        else if (operation == "stop")
            ctrl.stopJob();
        else if (operation == "pause")
            ctrl.pauseJob();
        else if (operation == "disconnect")
            ctrl.disconnectJob();
        else if (operation == "connect")
            ctrl.connectJob(0);
        QCOMPARE(int(ctrl.jobState()), newState);
        QCOMPARE(firedSignals(spies), fired);
        for (auto &s : spies)
            delete s.second;
    }

    // The events of the devices, by state: new state and flags.
    void eventsByState()
    {
        TarnJobController ctrl;
        Access::setJob(ctrl, jobWith({dev(1)}));
        Access::channelFlags(ctrl).insert(dev(1), 0);
        addController(ctrl, 1);
        // None of these six states accepts the set-up events: the flags stay 0 throughout. The
        // same events do set flags while the job is initializing, as
        // readyOnlyWhenEveryChannelHoldsTheMask shows. The flags are not reset between rounds, so
        // a flag set in one state would fail the check in that very round.
        for (int state : {0, 1, 3, 4, 5, 7}) {
            Access::setState(ctrl, TarnJobCtrlState(state));
            Access::raise(ctrl, TarnJobDeviceEvent<JobEvDeviceFound>(dev(1)));
            Access::raise(ctrl, TarnJobConnEvent<JobEvCmdChannelOpen>(dev(1), HYL_PORT_COMMAND));
            Access::raise(ctrl, TarnJobConnEvent<JobEvTriggersRead>(dev(1), HYL_PORT_COMMAND));
            QCOMPARE(ctrl.channelFlags(dev(1)), 0u);
        }
        // A stream stop clears its started flag in ready and paused only.
        for (int state : {4, 5, 7}) {
            // Both flags are set again in each round, since the round before may have cleared one.
            // Together they are 0x300; the end of the FFT stream takes away 0x200 in states 4 and
            // 7 and leaves the waveform's 0x100, while state 5 keeps both.
            Access::channelFlags(ctrl)[dev(1)] = ChannelWavStarted | ChannelFftStarted;
            Access::setState(ctrl, TarnJobCtrlState(state));
            Access::raise(ctrl, TarnJobConnEvent<JobEvStreamStopped>(dev(1), HYL_PORT_FFT_STREAM));
            QCOMPARE(ctrl.channelFlags(dev(1)), quint32(state == 5 ? 0x300 : 0x100));
        }
    }

    // Two networked devices become ready only once both are found, open, known and enquired, in any
    // order; the stream connections do not hold it back.
    void readyOnlyWhenEveryChannelHoldsTheMask()
    {
        TarnJobController ctrl;
        auto job = jobWith({dev(1), dev(2)});
        Access::setJob(ctrl, job);
        for (int s : {1, 2}) {
            Access::channelFlags(ctrl).insert(dev(s), 0);
            addController(ctrl, s);
        }
        Access::setState(ctrl, TarnJobStateInitializing);
        QSignalSpy finished(&ctrl, &TarnJobController::jobFinishedConnection);
        // Each device needs four events: found, command channel open, triggers read and job
        // settings. They are mixed across the two devices on purpose. After these seven, device 1
        // has all of its four and device 2 lacks its settings, so the job must still be
        // initializing.
        Access::raise(ctrl, TarnJobConnEvent<JobEvTriggersRead>(dev(2), HYL_PORT_COMMAND));
        Access::raise(ctrl, TarnJobConnEvent<JobEvJobSettings>(dev(1), HYL_PORT_COMMAND));
        Access::raise(ctrl, TarnJobDeviceEvent<JobEvDeviceFound>(dev(2)));
        Access::raise(ctrl, TarnJobConnEvent<JobEvCmdChannelOpen>(dev(1), HYL_PORT_COMMAND));
        Access::raise(ctrl, TarnJobDeviceEvent<JobEvDeviceFound>(dev(1)));
        Access::raise(ctrl, TarnJobConnEvent<JobEvCmdChannelOpen>(dev(2), HYL_PORT_COMMAND));
        Access::raise(ctrl, TarnJobConnEvent<JobEvTriggersRead>(dev(1), HYL_PORT_COMMAND));
        QCOMPARE(ctrl.jobState(), TarnJobStateInitializing);
        // The eighth event completes device 2 and with it the job. The connection is reported
        // finished once for the whole job, not once for each device.
        Access::raise(ctrl, TarnJobConnEvent<JobEvJobSettings>(dev(2), HYL_PORT_COMMAND));
        QCOMPARE(ctrl.jobState(), TarnJobStateReady);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(ctrl.channelFlags(dev(1)), quint32(ChannelReadyAll));
        QCOMPARE(ctrl.channelFlags(dev(2)), quint32(ChannelReadyAll));
    }

    // A connected stream is told to stop at once; the same event while paused makes the job ready.
    void streamConnectedStopsStreamsAndTestsItsMask()
    {
        TarnJobController ctrl;
        Access::setJob(ctrl, jobWith({dev(1)}));
        // The flags start at ChannelReadyCmd, without the trigger enquiry, so the step to ready
        // below rests on the mask tested for a connected stream and not on the fuller
        // ChannelReadyAll.
        Access::channelFlags(ctrl).insert(dev(1), ChannelReadyCmd);
        Access::setState(ctrl, TarnJobStatePaused);
        QSignalSpy stop(&ctrl, &TarnJobController::stopWaveFFTStreams);
        Access::raise(ctrl, TarnJobConnEvent<JobEvStreamConnected>(dev(1), HYL_PORT_WAV_STREAM));
        QCOMPARE(stop.count(), 1);
        QCOMPARE(ctrl.jobState(), TarnJobStateReady);
        // Raised again when the job is already ready: the streams are told to stop a second time,
        // but the state does not move.
        Access::raise(ctrl, TarnJobConnEvent<JobEvStreamConnected>(dev(1), HYL_PORT_WAV_STREAM));
        QCOMPARE(stop.count(), 2);
        QCOMPARE(ctrl.jobState(), TarnJobStateReady);
        // Initializing: the short intervals and the device-time timer start.
        Access::setState(ctrl, TarnJobStateInitializing);
        Access::raise(ctrl, TarnJobConnEvent<JobEvStreamConnected>(dev(1), HYL_PORT_FFT_STREAM));
        QVERIFY(ctrl.timeSyncTimer().isActive());
        QCOMPARE(ctrl.timeSyncTimer().interval(), 500);
        // The waveform flag from the earlier events is still there; the FFT connection has added
        // its own beside it.
        QCOMPARE(ctrl.channelFlags(dev(1)), quint32(ChannelReadyFft | ChannelWavConnected));
    }

    // An array device's settings make the job ready without its triggers (mask 83).
    void qvrSettingsAloneMakeTheJobReady()
    {
        TarnJobController ctrl;
        const HylDeviceId qvr = dev(9, HYL_DEV_QVR);
        Access::setJob(ctrl, jobWith({qvr}));
        // Preset as found and open, so that the settings event is the only thing left to arrive.
        Access::channelFlags(ctrl).insert(qvr, ChannelFound | ChannelCmdOpen);
        // RecordingController stands for the hydrophone family, so an array device gets its
        // controller from the factory, which is given the device with its QVR type.
        Access::devControllers(ctrl)[qvr]
            = KvlDeviceController::createController(device(9, HYL_DEV_QVR), HylConnectionType(0));
        Access::setState(ctrl, TarnJobStateInitializing);
        Access::raise(ctrl, TarnJobConnEvent<JobEvJobSettings>(qvr, HYL_PORT_COMMAND));
        QCOMPARE(ctrl.jobState(), TarnJobStateReady);
        QCOMPARE(ctrl.channelFlags(qvr), quint32(ChannelReadyFft | ChannelWavConnected));
    }

    // A job of an array and a hydrophone: each is ready by the flags its own kind reports (the array
    // answers no trigger enquiry, the hydrophone's settings connect no streams), whichever event of the
    // two comes last; a device short of its own kind's flags keeps the job initializing.
    void mixedJobReadyByEachKindsOwnFlags_data()
    {
        QTest::addColumn<quint32>("arrayFlags");
        QTest::addColumn<quint32>("hydrophoneFlags");
        QTest::addColumn<bool>("fromArray"); // the last event is the array's settings; else the hydrophone's
        QTest::addColumn<int>("event");      // the hydrophone's: 14 triggers read, 7 WAV stream connected
        QTest::addColumn<bool>("ready");
        const quint32 arraySet = ChannelReadyFft | ChannelWavConnected;
        const quint32 known = ChannelReadyCmd;
        // Here the array already has all its flags and the hydrophone lacks just the trigger
        // enquiry, which the raised event supplies.
        QTest::newRow("hydrophone's triggers last") << arraySet << known << false << 14 << true;
        // Ready although the triggers were never enquired: a connected stream tests the hydrophone
        // against a smaller mask. Compare the last row, where the hydrophone is already marked as
        // connected but the array's settings come last, and the job has to wait for the enquiry.
        QTest::newRow("hydrophone's stream last") << arraySet << known << false << 7 << true;
        QTest::newRow("array's settings last")
            << quint32(ChannelFound | ChannelCmdOpen) << quint32(ChannelReadyAll) << true << 0 << true;
        // The triggers complete the hydrophone, but the array is only found and open, so one
        // finished device must not carry the other.
        QTest::newRow("array not set up yet")
            << quint32(ChannelFound | ChannelCmdOpen) << known << false << 14 << false;
        QTest::newRow("hydrophone not enquired yet")
            << quint32(ChannelFound | ChannelCmdOpen) << quint32(known | ChannelWavConnected) << true << 0
            << false;
    }
    void mixedJobReadyByEachKindsOwnFlags()
    {
        QFETCH(quint32, arrayFlags);
        QFETCH(quint32, hydrophoneFlags);
        QFETCH(bool, fromArray);
        QFETCH(int, event);
        QFETCH(bool, ready);
        TarnJobController ctrl;
        const HylDeviceId qvr = dev(9, HYL_DEV_QVR);
        Access::setJob(ctrl, jobWith({qvr, dev(1)}));
        Access::channelFlags(ctrl).insert(qvr, arrayFlags);
        Access::channelFlags(ctrl).insert(dev(1), hydrophoneFlags);
        Access::devControllers(ctrl)[qvr]
            = KvlDeviceController::createController(device(9, HYL_DEV_QVR), HylConnectionType(0));
        addController(ctrl, 1);
        Access::setState(ctrl, TarnJobStateInitializing);
        // The event number is read only when the last event is the hydrophone's; the 0 in the
        // array's rows is a filler. Of the numbers, 14 is tested for and anything else raises the
        // stream event.
        if (fromArray)
            Access::raise(ctrl, TarnJobConnEvent<JobEvJobSettings>(qvr, HYL_PORT_COMMAND));
        else if (event == 14)
            Access::raise(ctrl, TarnJobConnEvent<JobEvTriggersRead>(dev(1), HYL_PORT_COMMAND));
        else
            Access::raise(ctrl, TarnJobConnEvent<JobEvStreamConnected>(dev(1), HYL_PORT_WAV_STREAM));
        QCOMPARE(ctrl.jobState(), ready ? TarnJobStateReady : TarnJobStateInitializing);
    }

    void startModeTwoStartsOnce()
    {
        TarnJobController ctrl;
        Access::setJob(ctrl, jobWith({dev(1)}));
        // Everything but the trigger enquiry is in place, so the one event raised below makes the
        // device ready.
        Access::channelFlags(ctrl).insert(dev(1), ChannelReadyAll & ~ChannelTrigEnquired);
        addController(ctrl, 1);
        Access::setState(ctrl, TarnJobStateInitializing);
        // With start mode 2, reaching ready starts the job by itself: a single event takes it from
        // initializing to running. The stop afterwards also ends in ready but must not start it
        // again, or the job could never be stopped.
        ctrl.setStartMode(2);
        QSignalSpy started(&ctrl, &TarnJobController::jobStarted);
        Access::raise(ctrl, TarnJobConnEvent<JobEvTriggersRead>(dev(1), HYL_PORT_COMMAND));
        QCOMPARE(ctrl.jobState(), TarnJobStateRunning);
        QCOMPARE(started.count(), 1);
        ctrl.stopJob();
        QCOMPARE(ctrl.jobState(), TarnJobStateReady);
        QCOMPARE(started.count(), 1);
    }

    // Stopping a pending job leaves its state alone. Two signals go out, first for waveforms and
    // then for spectra, and the second argument carries the new setting, false for off.
    void stopInPendingOnlySwitchesLocalRecordingOff()
    {
        TarnJobController ctrl;
        Access::setJob(ctrl, jobWith({}));
        Access::setState(ctrl, TarnJobStatePending);
        QSignalSpy toggled(&ctrl, &TarnJobController::localRecordToggled);
        QSignalSpy changed(&ctrl, &TarnJobController::stateChanged);
        ctrl.stopJob();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(toggled.at(0).at(0).value<HylStreamType>(), HylStreamWaveform);
        QCOMPARE(toggled.at(1).at(0).value<HylStreamType>(), HylStreamSpectrum);
        QCOMPARE(toggled.at(1).at(1).toBool(), false);
    }

    // No box inside the call: it opens once the operation has returned.
    void connectInErrorWarnsAfterReturning()
    {
        TarnJobController ctrl;
        QStringList shown;
        ctrl.setWarningNotifier([&](const QString &title, const QString &text) { shown << title << text; });
        Access::setState(ctrl, TarnJobStateError);
        QSignalSpy started(&ctrl, &TarnJobController::jobStartedConnection);
        ctrl.connectJob(0);
        // Checked before the event loop runs again, so a warning shown from inside connectJob
        // would be caught here. QTRY_COMPARE then processes events until the deferred warning
        // arrives.
        QVERIFY(shown.isEmpty());
        QTRY_COMPARE(shown, QStringList({"Warning!", "There is a problem to connect to device."}));
        QCOMPARE(started.count(), 0);
        // The refused connection starts nothing, yet the update timer is left running at 500 ms.
        QVERIFY(ctrl.updateTimer().isActive());
        QCOMPARE(ctrl.updateTimer().interval(), 500);
    }

    // The masks are sums of bits: 0x20 for waveforms, 0x10 for spectra, and 0x08 whenever either
    // is present, so both give 0x38. In regime 0 the device's waveforms count only if the computer
    // logs waveforms too, and its spectra count regardless. Regime 1 is the mirror image: spectra
    // depend on the computer's spectrum log and waveforms do not. Any other regime gives 0.
    void scanMask_data()
    {
        QTest::addColumn<int>("regime");
        QTest::addColumn<int>("fft");
        QTest::addColumn<int>("wav");
        QTest::addColumn<bool>("logW");
        QTest::addColumn<bool>("logF");
        QTest::addColumn<int>("mask");
        QTest::newRow("0: nothing") << 0 << 0 << 0 << true << true << 0;
        QTest::newRow("0: wav, not logged here") << 0 << 0 << 1 << false << true << 0;
        QTest::newRow("0: wav") << 0 << 0 << 1 << true << false << 0x28;
        // A log mode of 2 counts like 1: what matters is that it is not zero.
        QTest::newRow("0: both") << 0 << 1 << 2 << true << false << 0x38;
        QTest::newRow("0: fft") << 0 << 1 << 0 << true << false << 0x18;
        QTest::newRow("0: fft, wav not logged here") << 0 << 1 << 1 << false << false << 0x18;
        QTest::newRow("1: both") << 1 << 1 << 1 << false << true << 0x38;
        QTest::newRow("1: wav, fft not logged here") << 1 << 1 << 1 << true << false << 0x28;
        QTest::newRow("1: fft") << 1 << 1 << 0 << false << true << 0x18;
        QTest::newRow("1: nothing") << 1 << 0 << 0 << true << true << 0;
        QTest::newRow("other regime") << 2 << 1 << 1 << true << true << 0;
    }

    void scanMask()
    {
        QFETCH(int, regime);
        QFETCH(int, fft);
        QFETCH(int, wav);
        QFETCH(bool, logW);
        QFETCH(bool, logF);
        QFETCH(int, mask);
        TarnJobController ctrl;
        QCOMPARE(int(ctrl.getScanMask(dev(1))), 0); // no job
        auto job = jobWith({dev(1)});
        Access::setJob(ctrl, job);
        // Device 2 is not part of this job, so it has no settings to read and gets 0 like a
        // controller without a job.
        QCOMPARE(int(ctrl.getScanMask(dev(2))), 0); // no settings
        job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(regime), dev(1));
        job->jobDevSettings(dev(1))->setTag(std::make_shared<HylSpecLogModeTag>(uint32_t(fft)));
        job->jobDevSettings(dev(1))->setTag(std::make_shared<HylWavLogModeTag>(uint32_t(wav)));
        job->logSettings().setLogWAVEMode(HylLogMode(logW ? 1 : 0));
        job->logSettings().setLogFftMode(HylLogMode(logF ? 1 : 0));
        QCOMPARE(int(ctrl.getScanMask(dev(1))), mask);
    }

    // Regime 1, the device logs waveforms, the computer no spectra: data collection with mask 40 and
    // no stream started. An array device in regime 1 without the spectrum log gets nothing.
    void streamStartOnJobStarted()
    {
        TarnJobController ctrl;
        const HylDeviceId qvr = dev(9, HYL_DEV_QVR);
        auto job = jobWith({dev(1), dev(2), qvr});
        Access::setJob(ctrl, job);
        for (const HylDeviceId &id : {dev(1), dev(2), qvr})
            Access::channelFlags(ctrl).insert(id, 0);
        addController(ctrl, 1);
        addController(ctrl, 2);
        Access::devControllers(ctrl)[qvr]
            = KvlDeviceController::createController(device(9, HYL_DEV_QVR), HylConnectionType(0));
        // All three devices share regime 1, so what differs below comes from their own log tags
        // and their kind. Only device 1 gets a waveform log tag, which gives it the scan mask
        // 0x28, that is 40.
        for (const HylDeviceId &id : {dev(1), dev(2), qvr})
            job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(1), id);
        job->jobDevSettings(dev(1))->setTag(std::make_shared<HylWavLogModeTag>(uint32_t(1)));
        job->logSettings().setLogFftMode(HylLogMode(0));
        // A start is accepted from ready; from states 1 and 2 startJob does nothing, as the
        // operation table shows.
        Access::setState(ctrl, TarnJobStateReady);
        QSignalSpy collect(&ctrl, &TarnJobController::startDataCollect);
        QSignalSpy waves(&ctrl, &TarnJobController::startWaveStreamsDevId);
        QSignalSpy spectra(&ctrl, &TarnJobController::startSpectrumStreamsDevId);
        ctrl.startJob();
        QCOMPARE(collect.count(), 1);
        QCOMPARE(collect.at(0).at(0).value<HylDeviceId>(), dev(1));
        QCOMPARE(collect.at(0).at(1).value<quint8>(), quint8(40));
        // the second device logs nothing itself: its waveforms are streamed
        QCOMPARE(waves.count(), 1);
        QCOMPARE(waves.at(0).at(0).value<HylDeviceId>(), dev(2));
        QCOMPARE(waves.at(0).at(1).toInt(), 100);
        QCOMPARE(spectra.count(), 0);
        QCOMPARE(ctrl.channelFlags(dev(2)), quint32(ChannelWavStarted));
        // Data collection sets no started flag; only a stream started from here does.
        QCOMPARE(ctrl.channelFlags(dev(1)), 0u);

        // Spectra logged here: the array device streams them.
        job->logSettings().setLogFftMode(HylLogMode(1));
        // The log setting takes effect at the next start, so the job is stopped and started again.
        // The spies keep their counts, which is why the data collection below totals 2, one for
        // each start.
        ctrl.stopJob();
        ctrl.startJob();
        // both hydrophones (the first still collects its waveforms itself) and the array
        QCOMPARE(spectra.count(), 3);
        QCOMPARE(spectra.at(0).at(0).value<HylDeviceId>(), dev(1));
        QCOMPARE(spectra.at(2).at(0).value<HylDeviceId>(), qvr);
        QCOMPARE(collect.count(), 2);
    }

    void setDeviceTimeOnAnArrayJobSetsEveryClock()
    {
        TarnJobController ctrl;
        auto job = jobWith({dev(1), dev(2)});
        // In an array regime the devices share one time: naming device 1 sets device 2 as well.
        // With the regime off, only the device named is set.
        job->setArrayRegime(true);
        Access::setJob(ctrl, job);
        auto a = addController(ctrl, 1);
        auto b = addController(ctrl, 2);
        ctrl.setDeviceTime(dev(1), 1700000000);
        QCOMPARE(a->times, QList<int64_t>({1700000000}));
        QCOMPARE(b->times, QList<int64_t>({1700000000}));

        job->setArrayRegime(false);
        ctrl.setDeviceTime(dev(2), 5);
        QCOMPARE(a->times.size(), 1);
        QCOMPARE(b->times.last(), int64_t(5));

        // The clocks are asked of the devices whose channel is open only.
        b->handleAdapterConnection();
        ctrl.inqAllDevTime();
        QCOMPARE(a->times.size(), 1);
        // A clock is asked for through the same call that sets it, with -1 in place of a time.
        QCOMPARE(b->times.last(), int64_t(-1));
        a->handleAdapterConnection();
        ctrl.inqAllDevTime();
        QCOMPARE(a->times.last(), int64_t(-1));
        // Device 2 has recorded 1700000000, 5, and -1 from each of the two enquiries. Device 1
        // missed the 5 and the first enquiry.
        QCOMPARE(b->times.size(), 4);
    }

    // A pause pending at disconnection restarts no timer afterwards.
    void disconnectCancelsAPendingResume()
    {
        TarnJobController ctrl;
        Access::setJob(ctrl, jobWith({}));
        Access::setState(ctrl, TarnJobStateReady);
        // The update timer has to be running first, so that the stop below has something to
        // resume.
        Access::updateTimer(ctrl).start(500);
        // Stops the timers and arms the resume timer, which would start them again. disconnectJob
        // must cancel that one too, or polling would come back after the job is disconnected.
        ctrl.stopAllTimers(20, true);
        QVERIFY(ctrl.resumeTimer().isActive());
        ctrl.disconnectJob();
        QVERIFY(!ctrl.resumeTimer().isActive());
        QVERIFY(!ctrl.updateTimer().isActive());
    }

    void setJobRelaysTheJobsTriggerSignal()
    {
        TarnJobController ctrl;
        auto first = jobWith({});
        auto second = jobWith({});
        QSignalSpy relayed(&ctrl, &TarnJobController::signalJobTrigChanged);
        ctrl.setJob(nullptr);
        QCOMPARE(ctrl.jobState(), TarnJobStateNoJob);
        ctrl.setJob(first);
        // Replacing the job must also drop the link to the old one. The test still holds the first
        // job, so its signal really is emitted below and must not be relayed.
        ctrl.setJob(second);
        emit first->signalJobTrigChanged();
        QCOMPARE(relayed.count(), 0);
        emit second->signalJobTrigChanged();
        QCOMPARE(relayed.count(), 1);
    }

    // ---- job-file groups and records ----

    void groupNamesInTheirFixedOrder()
    {
        // The position in this list is the group's number: "JobDetails" is 0 and
        // "ProgServerStream" is 18. A name inserted in the middle would shift the numbers of those
        // after it.
        const QStringList names
            = {"JobDetails",     "JobCtrl",        "LogLocalData", "JobSetupTags",     "Channels",
               "Reference",      "Replay",         "ReplayFiles",  "Retrieving",       "Connection",
               "Triggers",       "AudioIrFilter",  "SELSettings",  "ImpulseDetection", "SignalPower",
               "ClickDetection", "ChartsSettings", "NoiseFilter",  "ProgServerStream"};
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(TarnJob::groupName(i), names.at(i));
        // One past the end and one before the start both give an empty name instead of failing.
        QVERIFY(TarnJob::groupName(19).isEmpty());
        QVERIFY(TarnJob::groupName(-1).isEmpty());
    }

    // A copy owns its tags: changing a list tag in place in one leaves the other alone.
    void deviceSettingsCopyOwnsItsTags()
    {
        TarnDeviceSettings original;
        QCOMPARE(int(original.refType()), 0);
        original.setTag(std::make_shared<HylWavGainTag>(uint32_t(6)));
        // A list tag is included because it can be changed in place, where a tag shared between
        // the copies would show the change in both.
        original.setTag(HylJobSettingsTag::fromString("$ARRAY_SERIALS=1,2,3"));
        original.setRefType(eReferenceType(2));
        original.setChartDisp(false, 4);
        const TarnDeviceSettings copy(original);
        QCOMPARE(copy.map().size(), original.map().size());
        for (const auto &[key, tag] : copy.map()) {
            // The objects must differ while their text agrees. With the sizes already equal,
            // finding each key of the copy in the original also proves that the two hold the same
            // keys.
            QVERIFY(tag.get() != original.map().at(key).get());
            QCOMPARE(tag->toString(), original.map().at(key)->toString());
        }
        QVERIFY(copy == original);
        QCOMPARE(int(copy.refType()), 2);
        QCOMPARE(copy.chartDisp(4), false);

        // Equal values, one tag more: the settings differ.
        TarnDeviceSettings more(copy);
        // The value 0 is deliberate: a tag that is present with 0 is not the same as a tag that is
        // absent.
        more.setTag(std::make_shared<HylWavLogLenTag>(uint32_t(0)));
        QVERIFY(!(more == copy));
    }
};

// Supplies main() with the application object that the timers and the deferred warning rely on.
// The moc output is included after it because the Q_OBJECT class is defined in a source file, not
// a header.
QTEST_MAIN(TestJobStates)
#include "tst_jobstates.moc"
