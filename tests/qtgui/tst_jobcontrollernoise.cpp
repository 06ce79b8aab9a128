// The job controller's noise-filter collection: one noise logger per device in its own thread, fed by the
// device's local spectrum processor; a second collection replaces the first, a stopping feed ends its
// logger on the GUI thread, and the stop hands each logger's curve to its processor and ends the threads.
#include <QtTest>

#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <memory>

#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "hyiface/device/HylDevice.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/TarnJobControllerTestAccess.h"
#include "support/WavePayloads.h"

namespace {

using Access = TarnJobControllerTestAccess;
using Regime = TarnDeviceSettings::JobDevStreamRegime;

HylDeviceId idOf(int serial)
{
    return HylDeviceId(HYL_DEV_HYDREL_HF, uint16_t(serial));
}

std::shared_ptr<HylDevice> hydrophone(int serial)
{
    HylJobSettings s;
    s.setWavRate(SampRate(64000));
    return std::make_shared<HylDevice>(uint16_t(serial), HYL_DEV_HYDREL_HF, KvlNetHostInfo(), s.map());
}

// A job whose spectra come from the computer (regime 1) or another regime, its logs in folder, and one
// device with a controller (never connected), a WAV adapter and a local spectrum processor.
struct Fixture
{
    Fixture(TarnJobController &c, int regime, const QString &folder)
        : controller(c)
    {
        job = std::make_shared<TarnJob>(false, QStringLiteral("/nonexistent/job.ini"), 1);
        job->setChannelDevices({idOf(101)});
        job->setStreamReg(Regime(regime));
        job->logSettings().setFftOutputDir(folder);
        Access::setJob(c, job);
        Access::devControllers(c).insert(
            idOf(101), KvlDeviceController::createController(hydrophone(101), HYL_CONNTYPE_TCP));
        adapter = Access::placeAdapters(c, idOf(101), {TarnDeviceChain::WavStreamer}).first();
        proc = c.createSpectrumProc(*hydrophone(101), WAVEMode(1), FFTMode(1), false);
        Access::spectrumProcs(c).insert(idOf(101), proc);
    }
    // One second of a tone through the processor, in its thread.
    void feedSecond(int second)
    {
        WavePayloads::Header header;
        header.serial = 101;
        std::vector<int32_t> counts(64000);
        for (std::size_t i = 0; i < counts.size(); ++i)
            counts[i] = int32_t(1e5 * std::sin(0.05 * double(i)));
        WavePayloads::Data d;
        d.seq = uint64_t(second) * 64000;
        d.time = 1700000000 + second;
        const auto hdr = WavePayloads::header(header);
        const auto data = WavePayloads::data(counts, d);
        KvlLocalSpectrumProcessor *p = proc;
        const HylDeviceId id = p->devId();
        QMetaObject::invokeMethod(p, [p, hdr, data, id, second] {
            if (second == 0)
                p->handleStreamEventHdr(hdr, id);
            p->handleStreamData(data, id);
        });
    }

    TarnJobController &controller;
    std::shared_ptr<TarnJob> job;
    HylStreamAdapter *adapter = nullptr;
    KvlLocalSpectrumProcessor *proc = nullptr;
};

} // namespace

class TestJobControllerNoise : public QObject
{
    Q_OBJECT

private slots:
    void nothingWithoutJobOrSource()
    {
        TarnJobController c;
        c.startNFiltCollectS();
        QVERIFY(c.noiseLoggers().isEmpty());
        QTemporaryDir dir;
        Fixture f(c, 2, dir.path());
        c.startNFiltCollectS();
        QVERIFY(c.noiseLoggers().isEmpty());
        c.ambientFilterStart(true, false);
        QCOMPARE(c.noiseFiltrMode(), NoiseFilterSubtract);
    }

    // A collection on the processor's spectra; a second one replaces the first logger; the stop hands the
    // curve to the processor, which then subtracts it without asking for a noise file, and ends the threads.
    void collectAndHandOver()
    {
        TarnJobController c;
        QTemporaryDir dir;
        Fixture f(c, 1, dir.path());
        QSignalSpy noFilter(&c, &TarnJobController::signalNoNoiseFltr);
        c.startNFiltCollectS();
        QPointer<KvlSpecLogger> first = c.noiseLoggers().value(idOf(101));
        QVERIFY(first);
        QCOMPARE(first->thread(), c.thrNoiseLoggers().value(idOf(101)));
        c.startNFiltCollectS();
        QTRY_VERIFY(!first);
        QPointer<KvlSpecLogger> logger = c.noiseLoggers().value(idOf(101));
        QVERIFY(logger);
        for (int second = 0; second < 3; ++second)
            f.feedSecond(second);
        QTRY_VERIFY(QDir(dir.path()).entryList(QDir::Files).size() > 0);

        c.stopNFiltCollectS();
        QVERIFY(c.noiseLoggers().isEmpty());
        QVERIFY(c.thrNoiseLoggers().isEmpty());
        QTRY_VERIFY(!logger);
        c.ambientFilterStart(true, false);
        QTest::qWait(200);
        QCOMPARE(noFilter.size(), 0);
    }

    // The feeding stream stops: the logger goes and the device is reported, on the GUI thread; the stop
    // then finds nothing and still ends the noise threads.
    void feedStops()
    {
        TarnJobController c;
        QTemporaryDir dir;
        Fixture f(c, 1, dir.path());
        c.startNFiltCollectS();
        QPointer<KvlSpecLogger> logger = c.noiseLoggers().value(idOf(101));
        QVERIFY(logger);
        QSignalSpy stopped(&c, &TarnJobController::signalNoiselogSopped);
        emit f.adapter->streamStopped();
        QTRY_COMPARE(stopped.size(), 1);
        QCOMPARE(stopped.first().first().value<HylDeviceId>(), idOf(101));
        QVERIFY(c.noiseLoggers().isEmpty());
        QTRY_VERIFY(!logger);
        c.stopNFiltCollectS();
        QVERIFY(c.thrNoiseLoggers().isEmpty());
    }
};

QTEST_MAIN(TestJobControllerNoise)
#include "tst_jobcontrollernoise.moc"
