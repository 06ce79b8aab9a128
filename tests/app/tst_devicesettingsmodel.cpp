// kvl-test: netns
// The trigger set-ups reach simulated devices on 127.0.0.N:50000.
#include <QtTest>

#include <QStatusBar>
#include <QTableView>

#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/common/InstanceSlots.h"
#include "app/common/ProgramSettings.h"
#include "app/devicepanel/CModelDeviceLink.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "support/DevicePanelFixture.h"
#include "support/GuiRender.h"
#include "support/LogCapture.h"
#include "support/SimControlPeer.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

// The serial number comes first here, the reverse of the HylDeviceId constructor, so that the type
// can be left to its default in the channel lists below.
HylDeviceId devId(uint16_t serial, HylDeviceType type = HYL_DEV_HYDREL_HF)
{
    return HylDeviceId(type, serial);
}

// The threshold is the mark by which the tests tell requests apart, since it is what they read
// back from the set-ups sent. A new trigger object is made on each call, so two lists with the
// same threshold are equal in content but never share pointers.
CModelDeviceSettings::TriggerList triggerList(int16_t threshold)
{
    auto trig = std::make_shared<HylTrigger_5_6>();
    trig->setEnabled(1);
    trig->setThreshold(threshold);
    return {trig};
}

// The device panel with the settings model's messages in its status bar.
struct Panel : DevicePanelFixture
{
    Panel() { attachStatusBar(); }
};

} // namespace

// QtTest runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for its namesake. The tests share more than the class: the last-job file on disk and the
// globals colorTheme and instanceNumber outlive a test, so whatever changes them has to put them
// back.
class TestDeviceSettingsModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        colorTheme = 1;
        // Several tests take the existence of this file as proof that a save happened, so one left
        // by an earlier run has to go before the first test.
        QFile::remove(SProgramSettings::lastJobPath());
    }
    // QtTest calls this after each test function and each data row, also after a failed one, so a
    // saved job cannot become the starting point of the next test.
    void cleanup() { QFile::remove(SProgramSettings::lastJobPath()); }

    void createJobForDevicesStartsFromLastJobOrKeepsTheCurrentJob()
    {
        // A saved last job: its settings, not the defaults, are where a new job starts.
        {
            // The job is saved with instance number 1, while the job made from it further down
            // must carry 2. The number therefore comes from the running instance and not from the
            // file.
            TarnJob saved(false, QString(), 1);
            saved.jobDetails().setJobName(QStringLiteral("North buoy"));
            QVERIFY(saved.saveAs(SProgramSettings::lastJobPath()));
        }
        Panel p;
        instanceNumber = 2;
        auto fileJob = std::make_shared<TarnJob>(false, QString(), 1);
        // This is set on the file job alone. The new job is put together from several sources: its
        // name from the saved last job, this log mode from the file job, its channels and regime
        // from the call.
        fileJob->logSettings().setWavTimeLog(HylLogMode(1));
        p.ctrl->setFileJob(fileJob);
        QSignalSpy newJob(p.settings.get(), &CModelDeviceSettings::signalNewJob);

        // The second argument asks for an array job and the third says whether to connect at once.
        // The later call swaps both, which shows that the regime is taken only when a job is made.
        p.settings->createJobForDevices({devId(11), devId(12)}, true, false);
        // Holding the job here keeps it alive, so the address comparison after the second call
        // cannot be met by a new job placed in freed memory.
        const std::shared_ptr<TarnJob> made = p.ctrl->currentJob();
        QVERIFY(made);
        QCOMPARE(made->jobDetails().jobName(), QStringLiteral("North buoy"));
        QVERIFY(made->isArrayRegime());
        QCOMPARE(made->instanceNumber(), 2);
        QCOMPARE(made->logSettings().wavTimeLog(), HylLogMode(1));
        QCOMPARE(made->channelDevices(), QList<HylDeviceId>({devId(11), devId(12)}));
        QCOMPARE(p.table->channelList(), made->channelDevices());
        QCOMPARE(newJob.count(), 0); // not connected

        // The current job is reused: its channels change, its regime does not.
        p.settings->createJobForDevices({devId(13)}, false, true);
        QCOMPARE(p.ctrl->currentJob().get(), made.get());
        QVERIFY(made->isArrayRegime());
        QCOMPARE(made->channelDevices(), QList<HylDeviceId>({devId(13)}));
        // The spy counts over both calls: 0 after the first and 1 now, because only the second one
        // asked to connect. The same request moves the job on to Initializing.
        QCOMPARE(newJob.count(), 1);
        QCOMPARE(p.ctrl->jobState(), TarnJobStateInitializing);
        // The global outlives this test, and the ones after it expect instance 1.
        instanceNumber = 1;
    }

    void setNewJobNeedsTheControllersTableModel()
    {
        auto ctrl = std::make_shared<TarnJobController>();
        // Controller and model are built by hand instead of through Panel, with no table model
        // given to either, so setNewJob has to refuse the job: it logs and leaves the controller
        // without a current job.
        CModelDeviceSettings model(ctrl, nullptr);
        LogCapture log;
        auto job = std::make_shared<TarnJob>(false, QString(), 1);
        model.setNewJob(job, true);
        // The test matches the exact wording of the log line, so a change to that text has to be
        // made here too.
        QVERIFY(log.text().find("CFormDeviceSettings: statusModel didn't set.") != std::string::npos);
        QVERIFY(!ctrl->currentJob());
    }

    void connectJobWithoutChannelsDoesNothing()
    {
        Panel p;
        p.setJob({});
        p.settings->connectJob();
        QCOMPARE(p.ctrl->jobState(), TarnJobStatePending);
    }

    void clearJobAnnouncesTheRemovalBeforeSavingAndEndsWithTheArrow()
    {
        Panel p;
        auto job = p.setJob({DevicePanelFixture::device(21), DevicePanelFixture::device(22)});
        QStringList order;
        // The handlers run inside clearJob, so looking for the file at that moment tells whether
        // the save has happened yet. A QVERIFY that fails in a lambda leaves only the lambda; the
        // entry is then missing from the order list as well.
        connect(p.settings.get(), &CModelDeviceSettings::signalDeviceRemoved, this,
                [&](QList<HylDeviceId> list, bool connect) {
                    QVERIFY(list.isEmpty());
                    QVERIFY(!connect);
                    order << (QFile::exists(SProgramSettings::lastJobPath()) ? "removed-after-save"
                                                                             : "removed");
                });
        connect(p.settings.get(), &CModelDeviceSettings::signalSetCursor, this, [&](QCursor c) {
            QCOMPARE(c.shape(), Qt::ArrowCursor);
            order << (QFile::exists(SProgramSettings::lastJobPath()) ? "arrow-after-save" : "arrow");
        });
        p.settings->clearJob();
        QCOMPARE(order, QStringList({"removed", "arrow-after-save"}));
        // Clearing empties the current job in place: the same object stays with the controller,
        // now without channels.
        QCOMPARE(p.ctrl->currentJob().get(), job.get());
        QVERIFY(job->channelDevices().isEmpty());
        QCOMPARE(p.table->rowCount(), 0);
    }

    void removeSelectedDeviceSelectsTheRowBelowAndSaves()
    {
        Panel p;
        p.setJob({DevicePanelFixture::device(1), DevicePanelFixture::device(2), DevicePanelFixture::device(3),
                  DevicePanelFixture::device(4), DevicePanelFixture::device(5)});
        QSignalSpy removed(p.settings.get(), &CModelDeviceSettings::signalDeviceRemoved);
        // Row 2 holds device 3. After the removal the list is 1, 2, 4, 5 and the selection stands
        // at row 3, which is then device 5.
        p.jobView.selectRow(2);
        p.settings->removeSelectedDevice(&p.jobView, true);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(0).value<QList<HylDeviceId>>(),
                 QList<HylDeviceId>({devId(1), devId(2), devId(4), devId(5)}));
        // The second argument of the signal passes on the flag given to removeSelectedDevice.
        QCOMPARE(removed.at(0).at(1).toBool(), true);
        QCOMPARE(CModelDeviceLink::selectedRow(&p.jobView), 3);
        QVERIFY(QFile::exists(SProgramSettings::lastJobPath()));

        // Nothing selected: nothing removed, nothing said, nothing saved.
        QFile::remove(SProgramSettings::lastJobPath());
        p.jobView.clearSelection();
        p.settings->removeSelectedDevice(&p.jobView, true);
        // Still 1, the count from the first removal: the spy was not cleared.
        QCOMPARE(removed.count(), 1);
        QVERIFY(!QFile::exists(SProgramSettings::lastJobPath()));
    }

    void removeSelectedDeviceIgnoresAnEmptyIdentity()
    {
        Panel p;
        p.setJob({});
        // The list is put straight into the table model, which gives a row that can be selected
        // but whose identity is empty. The removal must leave it in place, send no signal and save
        // nothing.
        p.table->setChannelList({HylDeviceId()});
        QSignalSpy removed(p.settings.get(), &CModelDeviceSettings::signalDeviceRemoved);
        p.jobView.selectRow(0);
        p.settings->removeSelectedDevice(&p.jobView, false);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(p.table->numChannels(), 1);
        QVERIFY(!QFile::exists(SProgramSettings::lastJobPath()));
    }

    void selectFirstDeviceOnlyWhenReadyOrPaused_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("selects");
        // States 1 to 7 are tried by number, and only 4 and 7 let the first row be selected.
        for (int s = 1; s <= 7; ++s)
            QTest::addRow("state %d", s) << s << (s == 4 || s == 7);
    }
    void selectFirstDeviceOnlyWhenReadyOrPaused()
    {
        QFETCH(int, state);
        QFETCH(bool, selects);
        Panel p;
        p.setJob({DevicePanelFixture::device(1), DevicePanelFixture::device(2)});
        p.ctrl->changeState(TarnJobCtrlState(state));
        QCOMPARE(p.settings->selectFirstDevice(&p.jobView), selects);
        // selectedRow gives -1 when nothing is selected, so a refused call must also leave the
        // view without a selection.
        QCOMPARE(CModelDeviceLink::selectedRow(&p.jobView), selects ? 0 : -1);
        p.ctrl->changeState(TarnJobStatePending);
    }

    void applyDeviceEpochSettings_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("sameTriggers");
        QTest::addColumn<bool>("array");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("message");
        QTest::addColumn<unsigned>("level");
        // Only set-ups sent before applyDeviceEpochSettings returns are listed. In the array row
        // that is the primary, device 1, although device 2 is the selected one; the other members
        // follow on timers.
        QTest::addColumn<QList<int>>("sentTo"); // serial numbers at once
        QTest::addRow("not connected")
            << false << false << false << false << "Current device issue!" << 4u << QList<int>();
        // Nothing is sent when the device already has equal triggers. The empty message also means
        // that the level 0 is not compared with the bar's style.
        QTest::addRow("same triggers") << true << true << false << false << "" << 0u << QList<int>();
        QTest::addRow("single device")
            << true << false << false << false << "Applying Device Epoch Settings" << 1u << QList<int>({2});
        QTest::addRow("running job stopped")
            << true << false << false << true << "Applying Device Epoch Settings" << 1u << QList<int>({2});
        QTest::addRow("array primary first")
            << true << false << true << false << "Applying Device Epoch Settings" << 1u << QList<int>({1});
    }
    void applyDeviceEpochSettings()
    {
        QFETCH(bool, connected);
        QFETCH(bool, sameTriggers);
        QFETCH(bool, array);
        QFETCH(bool, running);
        QFETCH(QString, message);
        QFETCH(unsigned, level);
        QFETCH(QList<int>, sentTo);
        Panel p;
        auto selected = DevicePanelFixture::device(2, connected ? HYL_CONN_CONNECTED : HYL_CONN_LOST);
        if (sameTriggers)
            selected->setTriggers(triggerList(-40));
        p.setJob({DevicePanelFixture::device(1), selected, DevicePanelFixture::device(3)}, array);
        // Row 1 is device 2, the one whose connection and triggers vary. Device 1 in row 0 is the
        // primary in the array case.
        p.select(1);
        if (running)
            p.ctrl->changeState(TarnJobStateRunning);
        // The spies are made after the change to Running, so they count only what applying the
        // settings causes.
        QSignalSpy updated(p.settings.get(), &CModelDeviceSettings::signalTriggersUpdated);
        QSignalSpy stopped(p.ctrl.get(), &TarnJobController::jobStopped);
        QSignalSpy shown(p.ctrl.get(), &TarnJobController::signalSetShowDevTriggers);

        p.settings->applyDeviceEpochSettings(triggerList(-40));

        QCOMPARE(p.bar.currentMessage(), message);
        if (!message.isEmpty())
            QCOMPARE(p.bar.styleSheet(), p.barLevelStyle(level));
        QList<int> serials;
        for (const SentTriggers &s : p.sent)
            serials << s.id.serialNo();
        QCOMPARE(serials, sentTo);
        // The update signal belongs to stopping a running job. When no job runs, the triggers are
        // sent without it.
        QCOMPARE(updated.count(), running ? 1 : 0);
        QCOMPARE(stopped.count(), running ? 1 : 0);
        // Device triggers are shown from the first list sent on.
        QCOMPARE(p.ctrl->showDevTriggers(), !sentTo.isEmpty());
        QCOMPARE(shown.count(), sentTo.isEmpty() ? 0 : 1);
        p.ctrl->changeState(TarnJobStatePending);
    }

    void arrayMembersFollowThePrimaryOneStepApartInChannelOrder()
    {
        Panel p;
        p.settings->setTriggerStepMs(40);
        // Row 0 is the primary; a second channel of the same type and serial counts as the primary.
        p.setJob(
            {DevicePanelFixture::device(1), DevicePanelFixture::device(2), DevicePanelFixture::device(3)},
            true);
        auto job = p.ctrl->currentJob();
        // The channels are replaced after setJob to bring in the repeated device 1, while the
        // primary still comes from the table's first row.
        job->setChannelDevices({devId(1), devId(2), devId(1), devId(3)});
        p.select(1);
        p.settings->applyDeviceEpochSettings(triggerList(-30));
        // Of the channels 1, 2, 1, 3 the primary has been served at once and its repeat is
        // skipped, which leaves 2 and 3 waiting.
        QCOMPARE(p.settings->pendingTriggerDevices().size(), size_t(2));
        QTRY_COMPARE(p.sent.size(), 3);
        QCOMPARE(p.sent[0].id, devId(1));
        QCOMPARE(p.sent[1].id, devId(2));
        QCOMPARE(p.sent[2].id, devId(3));
        // Ordered by their own delays: the second member after the first, neither before its step.
        QVERIFY(p.sent[1].atMs >= 40 - 5);
        // The last member is checked for its order only, not for its own delay, so a slow machine
        // that bunches the timers does not fail the test.
        QVERIFY(p.sent[2].atMs >= p.sent[1].atMs);
        QVERIFY(p.settings->pendingTriggerDevices().empty());
    }

    void theDevicesReceiveTheirSetUpsPrimaryFirstThenInChannelOrder()
    {
        // Three simulated hydrophones with the controller's device controllers connected; channel order
        // primary 1, then 3, then 2.
        struct Sim
        {
            // Members are destroyed in reverse order, so a Sim lets go of its controller before
            // the peer that the controller talks to.
            std::unique_ptr<SimControlPeer> peer;
            std::shared_ptr<HylDevice> device;
            std::shared_ptr<KvlDeviceController> controller;
        };
        Panel p;
        // This takes out the fixture's recording of set-ups, so the evidence here is the frames
        // that the simulated peers receive and not p.sent.
        p.settings->setTriggerSetup(nullptr); // the controller's own set-up
        p.settings->setTriggerStepMs(30);
        std::vector<Sim> sims;
        for (int serial : {1, 3, 2}) {
            Sim sim;
            const QHostAddress address(QStringLiteral("127.0.0.%1").arg(10 + serial));
            sim.peer = std::make_unique<SimControlPeer>(address, SimIdentity{5, uint16_t(serial)});
            QVERIFY2(sim.peer->isListening(), qPrintable(sim.peer->errorString()));
            sim.device = DevicePanelFixture::device(uint16_t(serial));
            sim.device->setNetHostInfo(KvlNetHostInfo(address.toIPv4Address()));
            // The controller gets its own copy of the device, separate from the object that goes
            // into the job.
            sim.controller = KvlDeviceController::createController(std::make_shared<HylDevice>(*sim.device),
                                                                   HYL_CONNTYPE_TCP);
            sim.controller->openChannel(HYL_CHAN_COMMAND);
            // Both maps are keyed by the same device identity, so a set-up meant for a channel
            // finds its device and its open controller.
            TarnJobControllerTestAccess::devControllers(*p.ctrl).insert(sim.device->deviceId(),
                                                                        sim.controller);
            TarnJobControllerTestAccess::devices(*p.ctrl).insert(sim.device->deviceId(), sim.device);
            sims.push_back(std::move(sim));
        }
        // The channels open while the event loop runs, which QTRY_VERIFY does while it waits. All
        // three must be open before the settings are applied.
        for (const Sim &sim : sims)
            QTRY_VERIFY(sim.controller->isCmdChanOpen());
        p.setJob({sims[0].device, sims[1].device, sims[2].device}, true);
        // Row 2 is device 2, the last channel, so the order seen shows that the primary goes first
        // whichever device is selected.
        p.select(2);

        p.settings->applyDeviceEpochSettings(triggerList(-25));
        for (const Sim &sim : sims)
            QTRY_COMPARE_WITH_TIMEOUT(sim.peer->framesWithCode('S').size(), 1, 5000);
        const qint64 primaryAt = sims[0].peer->framesWithCode('S').first().steadyMs;
        const qint64 secondAt = sims[1].peer->framesWithCode('S').first().steadyMs;
        const qint64 thirdAt = sims[2].peer->framesWithCode('S').first().steadyMs;
        // Equal times are accepted, because two frames can arrive within the same millisecond.
        QVERIFY(primaryAt <= secondAt);
        QVERIFY(secondAt <= thirdAt);
        for (Sim &sim : sims)
            sim.controller->closeChannel(HYL_CHAN_COMMAND);
        // The panel's controller gives up its references here, while the local list still holds
        // the closed controllers until the test ends.
        TarnJobControllerTestAccess::devControllers(*p.ctrl).clear();
    }

    void aSecondApplySupersedesTheFirstsDelayedSetUps_data()
    {
        QTest::addColumn<int>("stepMs");
        QTest::addRow("back to back") << 100;
        // With 100000 ms the first request's members would stay pending for 100 seconds, far
        // beyond the wait below. The pending list can empty in time only if the second request
        // drops them.
        QTest::addRow("long step") << 100000;
    }
    void aSecondApplySupersedesTheFirstsDelayedSetUps()
    {
        QFETCH(int, stepMs);
        Panel p;
        p.settings->setTriggerStepMs(stepMs);
        p.setJob(
            {DevicePanelFixture::device(1), DevicePanelFixture::device(2), DevicePanelFixture::device(3)},
            true);
        p.select(2);
        p.settings->applyDeviceEpochSettings(triggerList(-10));
        // The second request names other members: the first's list must go to none of them.
        p.ctrl->currentJob()->setChannelDevices({devId(1), devId(3), devId(2)});
        // The second request gets a short step so that its own two members are served soon,
        // whatever step the first one used.
        p.settings->setTriggerStepMs(20);
        p.settings->applyDeviceEpochSettings(triggerList(-20));
        QTRY_VERIFY(p.settings->pendingTriggerDevices().empty());
        // Give any stray shot of the first request the time to fire (only the long step could not).
        if (stepMs <= 100)
            QTest::qWait(2 * stepMs + 50);
        QList<QPair<int, int>> got;
        for (const SentTriggers &s : p.sent)
            got << qMakePair(int(s.id.serialNo()), int(s.threshold));
        // The first request reached only its primary, with -10, before it was replaced. The second
        // one goes to its primary and then to 3 and 2, the new channel order.
        QCOMPARE(got, (QList<QPair<int, int>>{{1, -10}, {1, -20}, {3, -20}, {2, -20}}));
    }

    void arrayWithoutPrimarySendsToTheCurrentDeviceOnly()
    {
        Panel p;
        auto job = p.setJob({DevicePanelFixture::device(1), DevicePanelFixture::device(2)}, true);
        p.select(1);
        // The view is taken away after the selection, so the current device is still known and
        // only the primary cannot be found. The selected device 2 still gets its triggers, and the
        // error is shown as well.
        p.settings->setTableView(nullptr); // no view: no primary
        p.settings->applyDeviceEpochSettings(triggerList(-5));
        QCOMPARE(p.sent.size(), 1);
        QCOMPARE(p.sent[0].id, devId(2));
        QCOMPARE(p.bar.currentMessage(), QStringLiteral("Primary device issue!"));
        QCOMPARE(p.bar.styleSheet(), p.barLevelStyle(4));
        QVERIFY(p.settings->pendingTriggerDevices().empty());
    }

    void applyDeviceSettingsPreconditions_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("running");
        // The three low bits give all eight combinations of the conditions; for example bits = 5
        // means changed and connected but not modified. The running case is added once, with all
        // conditions met.
        for (int bits = 0; bits < 8; ++bits)
            QTest::addRow("changed %d modified %d connected %d", bits & 1, (bits >> 1) & 1, (bits >> 2) & 1)
                << bool(bits & 1) << bool(bits & 2) << bool(bits & 4) << false;
        QTest::addRow("all, running") << true << true << true << true;
    }
    void applyDeviceSettingsPreconditions()
    {
        QFETCH(bool, changed);
        QFETCH(bool, modified);
        QFETCH(bool, connected);
        QFETCH(bool, running);
        Panel p;
        auto job
            = p.setJob({DevicePanelFixture::device(7, connected ? HYL_CONN_CONNECTED : HYL_CONN_AVAILABLE)});
        job->setModified(modified);
        p.select(0);
        // The edit mark is set by hand, in place of a user changing a field.
        p.settings->setDevSetChanged(changed);
        if (running)
            p.ctrl->changeState(TarnJobStateRunning);
        QSignalSpy updated(p.settings.get(), &CModelDeviceSettings::signalDevSetUpdated);
        QSignalSpy needStop(p.settings.get(), &CModelDeviceSettings::signalNeedStopJob);
        QSignalSpy cursor(p.settings.get(), &CModelDeviceSettings::signalSetCursor);

        p.settings->applyDeviceSettings();

        // All three conditions are needed. If one is missing, there is no signal, no message and
        // no wait cursor, and the edit mark stays as it was, so the edits still count as not
        // applied.
        const bool applies = changed && modified && connected;
        QCOMPARE(updated.count(), applies ? 1 : 0);
        QCOMPARE(cursor.count(), applies ? 1 : 0);
        if (applies) {
            QCOMPARE(cursor.at(0).at(0).value<QCursor>().shape(), Qt::WaitCursor);
            QCOMPARE(p.bar.currentMessage(), QStringLiteral("Applying Device Settings"));
            QCOMPARE(p.bar.styleSheet(), p.barLevelStyle(1));
            QVERIFY(!p.settings->isDevSetChanged());
        } else {
            QVERIFY(p.bar.currentMessage().isEmpty());
            QCOMPARE(p.settings->isDevSetChanged(), changed);
        }
        QCOMPARE(needStop.count(), running ? 1 : 0);
        // A running job is asked to stop and ends in Ready. In the other rows the state stays
        // Pending.
        QCOMPARE(p.ctrl->jobState(), running ? TarnJobStateReady : TarnJobStatePending);
        p.ctrl->changeState(TarnJobStatePending);
    }

    void settingsReadyClearsTheEditMark()
    {
        Panel p;
        p.settings->setDevSetChanged(true);
        // The flag tells whether the settings succeeded: false keeps the edit mark and true clears
        // it.
        emit p.ctrl->jobSettingsReady(false);
        QVERIFY(p.settings->isDevSetChanged());
        emit p.ctrl->jobSettingsReady(true);
        QVERIFY(p.settings->isDevSetChanged() == false);
    }

    void controllerMessagesReachTheStatusBarAtTheirLevel()
    {
        Panel p;
        emit p.ctrl->handleDuzudError(QStringLiteral("no discovery socket"));
        QCOMPARE(p.bar.currentMessage(), QStringLiteral("no discovery socket"));
        QCOMPARE(p.bar.styleSheet(), p.barLevelStyle(4));

        // A stream chain's lost connection is relayed from its worker thread.
        std::thread worker([&] { emit p.ctrl->signalErrorMes("WAV stream connection lost"); });
        // The signal came from another thread, so the message reaches the bar only once this
        // thread's event loop runs. That is why the next check waits, while those for signals sent
        // from this thread compare at once.
        worker.join();
        QTRY_COMPARE(p.bar.currentMessage(), QStringLiteral("WAV stream connection lost"));
        QCOMPARE(p.bar.styleSheet(), p.barLevelStyle(4));

        // The device's recovery replaces the trouble in the colour of work done, not of an error.
        emit p.ctrl->deviceNotices()->recovered("Hydrel HF #4: connected again after 2 attempts");
        QCOMPARE(p.bar.currentMessage(), QStringLiteral("Hydrel HF #4: connected again after 2 attempts"));
        QCOMPARE(p.bar.styleSheet(), p.barLevelStyle(1));
        p.bar.resize(600, 22);
        const QImage back = GuiRender::render(&p.bar, QStringLiteral("status-device-back"));
        // The pixel is taken 3 from the right edge at half height, clear of the message text,
        // which starts at the left, so it shows the background colour.
        QCOMPARE(back.pixelColor(back.width() - 3, back.height() / 2), QColor(143, 255, 167));
        emit p.ctrl->signalErrorMes("WAV stream connection lost");
        QCOMPARE(p.bar.styleSheet(), p.barLevelStyle(4));
        const QImage trouble = GuiRender::render(&p.bar, QStringLiteral("status-device-trouble"));
        QCOMPARE(trouble.pixelColor(trouble.width() - 3, trouble.height() / 2), QColor(255, 77, 0));

        // Without a status bar the messages are dropped.
        p.settings->statusBar() = nullptr;
        emit p.ctrl->handleDuzudError(QStringLiteral("dropped"));
        // The bar itself still exists after it is detached, so its unchanged text shows that the
        // message was dropped.
        QCOMPARE(p.bar.currentMessage(), QStringLiteral("WAV stream connection lost"));
    }

    void anAddedDeviceWithoutMacTakesTheDiscoveredSettings_data()
    {
        QTest::addColumn<bool>("hasMac");
        QTest::addColumn<int>("discoveredSerial");
        QTest::addColumn<bool>("takes");
        QTest::addRow("no MAC, same serial") << false << 31 << true;
        QTest::addRow("no MAC, other serial") << false << 32 << false;
        QTest::addRow("own MAC kept") << true << 31 << false;
    }
    void anAddedDeviceWithoutMacTakesTheDiscoveredSettings()
    {
        QFETCH(bool, hasMac);
        QFETCH(int, discoveredSerial);
        QFETCH(bool, takes);
        Panel p;
        auto link = std::make_shared<CModelDeviceLink>(p.ctrl);
        p.settings->setLinkModel(link);
        const uint8_t discoveredMac[6] = {0x02, 0, 0, 0, 0, 0x31};
        const uint8_t ownMac[6] = {0x02, 0, 0, 0, 0, 0x99};
        auto discovered = DevicePanelFixture::device(uint16_t(discoveredSerial));
        KvlNetHostInfo net(0x7F000005u);
        net.setMacAddress(discoveredMac);
        discovered->setNetHostInfo(net);
        // The discovered device has to be in the available table before setJob, since that is the
        // call after which the added device's settings are checked.
        link->m_availTblModel.addDevice(discovered, true, true);

        auto added = DevicePanelFixture::device(31);
        KvlNetHostInfo own(0x7F000009u);
        if (hasMac)
            own.setMacAddress(ownMac);
        added->setNetHostInfo(own);
        p.setJob({added});
        // The two checks together allow only a full takeover or no change; a mixture of the two,
        // such as the new MAC with the old address, would fail.
        QCOMPARE(added->netHostInfo() == net, takes);
        QCOMPARE(added->netHostInfo() == own, !takes);
    }
};

// The views and the status bar need the application object that QTEST_MAIN creates. The moc file
// is included below because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(TestDeviceSettingsModel)
#include "tst_devicesettingsmodel.moc"
