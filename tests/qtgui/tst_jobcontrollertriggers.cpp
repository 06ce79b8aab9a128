// The job controller's device triggers and sensor streams: trigger activity applied to the device or the
// job and relayed (a trigger number the device does not have is dropped), the trigger commands and
// resets with their timer pauses against simulated devices on 127.0.49.N:50000, and sensor stream
// requests restarted when their duration changes.
#include <QtTest>

#include <memory>

#include "acoustics/KvlEpochProcessor.h"
#include "hyiface/device/HylDevice.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/JobFixture.h"
#include "support/LogCapture.h"
#include "support/SimControlPeer.h"
#include "support/SimJobMember.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

using Access = TarnJobControllerTestAccess;

QString address(int n)
{
    return QStringLiteral("127.0.49.%1").arg(n);
}

HylDeviceId idOf(int serial)
{
    return JobFixture::deviceId(serial);
}

std::shared_ptr<HylDevice> hydrophone(int serial, int n)
{
    return simHydrophone(serial, address(n));
}

std::shared_ptr<TarnJob> newJob(const QList<int> &serials)
{
    return JobFixture::makeJob(JobFixture::deviceIds(serials));
}

// A simulated device with the job controller's device controller connected to its command channel.
struct Connected : SimJobMember
{
    Connected(TarnJobController &c, int serial, int n)
        : SimJobMember(c, serial, address(n))
    {}
};

} // namespace

class TestJobControllerTriggers : public QObject
{
    Q_OBJECT

private slots:
    // A device trigger event changes the device's trigger only when the device has that number; every
    // event is relayed, a program trigger without a job only relayed.
    void triggerActivity_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("applied");
        QTest::newRow("first trigger") << 1 << true;
        QTest::newRow("number 0") << 0 << false;
        QTest::newRow("beyond the device's count") << 3 << false;
        QTest::newRow("far beyond") << 255 << false;
    }

    void triggerActivity()
    {
        QFETCH(int, number);
        QFETCH(bool, applied);
        TarnJobController c;
        auto device = hydrophone(301, 1);
        auto trigger = std::make_shared<HylTrigger_5_6>();
        trigger->setTrigNum(0);
        device->setTriggers({trigger, std::make_shared<HylTrigger_5_6>()});
        Access::devices(c).insert(idOf(301), device);
        QSignalSpy relayed(&c, &TarnJobController::signalTrigActive);
        LogCapture log;
        SActiveTrigger event;
        event.devId = idOf(301);
        event.trigType = TrigType(1);
        event.trigger.setTrigNum(uint8_t(number));
        event.trigger.eventTrg().regime = 2;
        c.handleTrigActive(event);
        QCOMPARE(relayed.size(), 1);
        QCOMPARE(trigger->trgRegime() == TrigRegime(2), applied);
        QCOMPARE((log.text().find("not applied") != std::string::npos), !applied);
    }

    void programTriggerWithoutJob()
    {
        TarnJobController c;
        QSignalSpy relayed(&c, &TarnJobController::signalTrigActive);
        SActiveTrigger event;
        event.trigType = TrigType(0);
        c.handleTrigActive(event);
        QCOMPARE(relayed.size(), 1);
    }

    // The device's own trigger set is not sent again and pauses nothing; a new one pauses the timers 5 s.
    void setupTriggers()
    {
        TarnJobController c;
        Connected dev(c, 401, 11);
        QVERIFY(dev.open());
        Access::devices(c).insert(idOf(401), hydrophone(401, 11));
        c.setupTriggers(idOf(401), {}, false);
        QVERIFY(!c.resumeTimer().isActive());
        auto trigger = std::make_shared<HylTrigger_5_6>();
        c.setupTriggers(idOf(401), {trigger}, false);
        QVERIFY(c.resumeTimer().isActive());
        QCOMPARE(c.resumeTimer().interval(), 5000);
        QTRY_VERIFY(!dev.peer.framesWithCode('S').isEmpty());
    }

    // Enquiry and clearing pause the timers 2 s; a Qvr recorder without a known MAC is not reset at all.
    void commandsPause()
    {
        TarnJobController c;
        Connected dev(c, 402, 12);
        QVERIFY(dev.open());
        c.enquireTriggers(idOf(402));
        QCOMPARE(c.resumeTimer().interval(), 2000);
        QTRY_VERIFY(!dev.peer.framesWithCode('R').isEmpty());
        c.clearTriggers(idOf(402));
        QTRY_VERIFY(!dev.peer.framesWithCode('U').isEmpty());

        c.cancelTimersResume();
        const HylDeviceId qvr(HylDeviceType(16), 403);
        Access::devControllers(c).insert(qvr,
                                         KvlDeviceController::createController(
                                             std::make_shared<HylDevice>(uint16_t(403), HylDeviceType(16),
                                                                         KvlNetHostInfo(), HylJobTagMap()),
                                             HYL_CONNTYPE_TCP));
        LogCapture log;
        c.resetDevice(qvr);
        QVERIFY(log.text().find("no MAC address") != std::string::npos);
        QVERIFY(!c.resumeTimer().isActive());
    }

    void epochSettings()
    {
        TarnJobController c;
        QSignalSpy duration(&c, &TarnJobController::signalMeasEventDur);
        QCOMPARE(c.measEventDur(), -1);
        c.setMeasEventDur(30);
        QCOMPARE(duration.size(), 1);
        Access::setJob(c, newJob({501}));
        QSignalSpy show(&c, &TarnJobController::signalSetShowDevTriggers);
        c.setShowDevTriggers(false);
        c.setShowDevTriggers(true);
        c.setShowDevTriggers(true);
        QCOMPARE(show.size(), 1);
        QVERIFY(c.showDevTriggers());
    }

    // Replayed files (device types 67 and 68) have no epoch log list of their own.
    void epochLogLists()
    {
        TarnJobController c;
        QVERIFY(!c.hasEpochProc());
        for (const HylDeviceId &id :
             {idOf(701), HylDeviceId(HylDeviceType(68), 1), HylDeviceId(HylDeviceType(67), 2)})
            Access::placeWorker<KvlEpochProcessor>(c, id, TarnDeviceChain::EpochProc, id);
        QVERIFY(c.hasEpochProc());
        QCOMPARE(c.epochLogLists().keys(), QList<HylDeviceId>{idOf(701)});
    }

    // A sensor adapter that is not streaming: -1 asks 3 s of a stream with a duration, 0 of an
    // open-ended one; the start follows 100 ms later with the delay 10.
    void sensorsRequest_data()
    {
        QTest::addColumn<int>("adapterDuration");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("expected");
        QTest::newRow("default of a timed stream") << 10 << -1 << 3;
        QTest::newRow("open-ended stream") << 0 << -1 << 0;
        QTest::newRow("given duration") << 10 << 20 << 20;
    }

    void sensorsRequest()
    {
        QFETCH(int, adapterDuration);
        QFETCH(int, requested);
        QFETCH(int, expected);
        TarnJobController c;
        Access::placeAdapters(
            c, idOf(601), {TarnDeviceChain::SensStreamer},
            [adapterDuration](HylStreamAdapter &made) { made.setDuration(uint16_t(adapterDuration)); });
        QSignalSpy start(&c, &TarnJobController::startSensorsStreamsDevId);
        QSignalSpy setDuration(&c, &TarnJobController::signalSetDuration);
        c.sensorsRequest(idOf(601), 27, requested);
        QCOMPARE(start.size(), 0);
        QTRY_COMPARE(start.size(), 1);
        QCOMPARE(start.first().at(1).toInt(), 10);
        QCOMPARE(start.first().at(2).value<quint16>(), quint16(expected));
        QCOMPARE(setDuration.size(), expected == adapterDuration ? 0 : 1);
    }

    void sensorsStartWithoutJob()
    {
        TarnJobController c;
        Access::placeAdapters(c, idOf(602), {TarnDeviceChain::SensStreamer});
        QSignalSpy start(&c, &TarnJobController::startSensorsStreamsDevId);
        c.sensorsStart(1);
        QTest::qWait(200);
        QCOMPARE(start.size(), 0);
    }
};

QTEST_MAIN(TestJobControllerTriggers)
#include "tst_jobcontrollertriggers.moc"
