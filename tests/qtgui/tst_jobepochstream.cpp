// The job controller's epoch stream of a device: a device whose triggers are active gets an epoch
// processor and an epoch stream adapter on port 51680, here against the simulator's epoch peer on
// 127.0.52.N sending trigger-activity lines; repeated trigger updates only renew the trigger lists; a
// disconnection ends the adapter with its device's chain.
#include <QtTest>

#include <atomic>
#include <memory>

#include "acoustics/KvlEpochProcessor.h"
#include "hyiface/device/HylDevice.h"
#include "qtcommon/devicelink/HylEpochStreamAdapter.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/CountingConsumer.h"
#include "support/JobFixture.h"
#include "support/SimJobMember.h"
#include "support/SimStreamPeer.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

using Access = TarnJobControllerTestAccess;

const HylDeviceId kDev = JobFixture::deviceId(1234);
const QByteArray kStarted("2025-03-01 10:00:00, SN1234, Epoch 2, Seq 17, 10-2000 > 120dB, 5s");

QString address(int n)
{
    return QStringLiteral("127.0.52.%1").arg(n);
}

std::shared_ptr<HylTrigger_5_6> trigger(int number, bool enabled)
{
    auto t = std::make_shared<HylTrigger_5_6>();
    t->setTrigNum(uint8_t(number));
    t->setEnabled(enabled ? 1 : 0);
    return t;
}

// A job controller with one running hydrophone at the address, whose device controller is known (its
// command channel is not needed here) and whose spectra come from a stand-in FFT adapter in its chain.
struct EpochRig
{
    explicit EpochRig(const QString &host, bool withTriggers)
    {
        job = jobs.makeCurrentJob({kDev});
        job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(0));
        device = simHydrophone(1234, host);
        if (withTriggers)
            device->setTriggers({trigger(0, false), activeTrigger});
        Access::devices(c()).insert(kDev, device);
        Access::devControllers(c()).insert(kDev,
                                           KvlDeviceController::createController(device, HYL_CONNTYPE_TCP));
        Access::placeAdapters(c(), kDev, {TarnDeviceChain::FftStreamer});
        c().addSpectrumStreamHandler(&consumer);
        jobs.setState(TarnJobStateRunning);
    }
    ~EpochRig()
    {
        Access::disconnect(c());
        c().removeSpectrumStreamHandler(&consumer);
    }
    TarnJobController &c() { return *jobs.controller; }

    JobFixture jobs;
    std::shared_ptr<TarnJob> job;
    std::shared_ptr<HylDevice> device;
    std::shared_ptr<HylTrigger_5_6> activeTrigger = trigger(1, true);
    CountingConsumer consumer;
};

} // namespace

class TestJobEpochStream : public QObject
{
    Q_OBJECT

private slots:
    // Neither the device nor the job has an active trigger: nothing is built.
    void nothingWithoutTriggers()
    {
        EpochRig rig(address(1), false);
        rig.c().handleTriggersUpdated(kDev, address(1));
        QVERIFY(rig.c().epochProcs().isEmpty());
        QVERIFY(Access::epochStreamers(rig.c()).isEmpty());
    }

    // The device's trigger lines reach the device's trigger, the controller's listeners, the epoch
    // processor and the spectrum consumers; a second update renews the lists and restarts the stream
    // only; the disconnection ends the adapter with its device's chain.
    void deviceTriggerChain()
    {
        SimStreamConfig cfg;
        cfg.kind = SimStreamKind::Epoch;
        SimStreamPeer peer(QHostAddress(address(2)), cfg);
        EpochRig rig(address(2), true);
        TarnJobController &c = rig.c();
        QSignalSpy starts(&c, &TarnJobController::startEpochStreamsDevId);
        QSignalSpy relayed(&c, &TarnJobController::signalTrigActive);

        c.handleTriggersUpdated(kDev, address(2));
        QVERIFY(c.epochProcs().contains(kDev));
        const QPointer<HylStreamAdapter> adapter = Access::epochStreamers(c).value(kDev);
        QVERIFY(qobject_cast<HylEpochStreamAdapter *>(adapter.data()));
        QCOMPARE(adapter->thread(), c.thrEpochStreamers().value(kDev));
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts.at(0).at(1).toInt(), 10);
        QTRY_VERIFY(peer.hasClient());
        // The adapter reads once its delayed start has run, in its own thread.
        auto *epochAdapter = static_cast<HylEpochStreamAdapter *>(adapter.data());
        const auto reading = [epochAdapter] {
            bool on = false;
            QMetaObject::invokeMethod(
                epochAdapter, [&] { on = epochAdapter->isReading(); }, Qt::BlockingQueuedConnection);
            return on;
        };
        QTRY_VERIFY(reading());

        peer.sendEpochLine(kStarted);
        QTRY_COMPARE(relayed.size(), 1);
        QCOMPARE(rig.activeTrigger->trgRegime(), TrigRegime(2));
        QTRY_COMPARE(rig.consumer.epochData, 1);
        QStringList lines;
        KvlEpochProcessor *proc = c.epochProcs().value(kDev);
        QTRY_VERIFY([&] {
            QMetaObject::invokeMethod(
                proc, [&] { lines = proc->log(); }, Qt::BlockingQueuedConnection);
            return !lines.isEmpty();
        }());

        c.handleTriggersUpdated(kDev, address(2));
        QCOMPARE(Access::epochStreamers(c).value(kDev), adapter.data());
        QCOMPARE(starts.size(), 2);

        Access::disconnect(c);
        QVERIFY(Access::epochStreamers(c).isEmpty());
        QVERIFY(c.epochProcs().isEmpty());
        QVERIFY(!adapter);
    }
};

QTEST_MAIN(TestJobEpochStream)
#include "tst_jobepochstream.moc"
