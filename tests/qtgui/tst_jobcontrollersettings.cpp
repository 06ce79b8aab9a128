// The job controller's settings checks, local spectrum processors and audio outputs: job settings sent
// through real device controllers to simulated devices on 127.0.48.N:50000 (array members one after
// another, only to the job's channels), the FFT length cut to the waveform rate, the data format check,
// processors created in their threads and bound to the job, spectra reaching registered consumers on the
// GUI thread, and the audio outputs' lifetimes.
#include <QtTest>

#include <QPointer>
#include <QThread>

#include <memory>

#include "acoustics/KvlAudio.h"
#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/JobFixture.h"
#include "support/SimControlPeer.h"
#include "support/SimJobMember.h"
#include "support/TarnJobControllerTestAccess.h"
#include "support/WavePayloads.h"

namespace {

using Access = TarnJobControllerTestAccess;

QString address(int n)
{
    return QStringLiteral("127.0.48.%1").arg(n);
}

std::shared_ptr<HylDevice> hydrophone(int serial, int n, const HylJobSettings &settings = HylJobSettings())
{
    return simHydrophone(serial, address(n), settings);
}

HylDeviceId idOf(int serial)
{
    return JobFixture::deviceId(serial);
}

std::shared_ptr<TarnJob> newJob(bool arrayRegime, const QList<int> &serials)
{
    return JobFixture::makeJob(JobFixture::deviceIds(serials), arrayRegime);
}

// A simulated device with the controller of the job connected to its command channel.
struct Member : SimJobMember
{
    Member(TarnJobController &c, int serial, int n, const HylJobSettings &settings = HylJobSettings())
        : SimJobMember(c, serial, address(n), settings)
    {}
};

HylJobSettings arraySettings()
{
    HylJobSettings s;
    s.setAuxFunc(AuxPinFunc(1));
    s.setWavRate(SampRate(64000));
    s.setFftLogMode(HylLogMode(1));
    s.setFftLogLen(10);
    s.setWavLogMode(HylLogMode(1));
    s.setWavLogLen(10);
    return s;
}

// A spectrum consumer as the chart view is one: a QObject that notes the thread each call came in.
class FakeConsumer
    : public QObject
    , public IStreamHandler
{
    Q_OBJECT
    Q_INTERFACES(IStreamHandler)

public:
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId) override
    {
        ++headers;
        threads.insert(QThread::currentThread());
    }
    void handleStreamData(std::shared_ptr<HylStreamDataPayload>, HylDeviceId) override
    {
        ++spectra;
        threads.insert(QThread::currentThread());
    }
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    void handleStreamDataLost(HylDeviceId) override {}
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload>, HylDeviceId) override {}
    void resetData() override {}

    int headers = 0;
    int spectra = 0;
    QSet<QThread *> threads;
};

// A controller that tells how many connections its audio switch has: one more per output and per
// processor bound to an output.
class CountingController : public TarnJobController
{
public:
    int enableLinks() const { return receivers(SIGNAL(signalEnableAudio(bool, int, int))); }
};

// Runs a query in the processor's own thread and waits for it.
template<typename F>
auto inProcThread(KvlLocalSpectrumProcessor *proc, F &&query)
{
    decltype(query()) result{};
    QMetaObject::invokeMethod(
        proc, [&] { result = query(); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace

class TestJobControllerSettings : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { FFT_Params_WAV.setPtsPerFft(1024); }

    void fftLength_data()
    {
        QTest::addColumn<uint32_t>("length");
        QTest::addColumn<uint32_t>("rate");
        QTest::addColumn<uint32_t>("expected");
        QTest::newRow("rate half the length") << 8192u << 4096u << 4096u;
        QTest::newRow("rate between two lengths") << 8192u << 2000u << 1024u;
        QTest::newRow("rate below 1024") << 4096u << 512u << 1024u;
        QTest::newRow("rate not a power of two") << 8192u << 3000u << 2048u;
        QTest::newRow("length 1024 never shrinks") << 1024u << 512u << 1024u;
        QTest::newRow("rate equal to the length") << 4096u << 4096u << 4096u;
        QTest::newRow("rate above the length") << 2048u << 64000u << 2048u;
    }

    void fftLength()
    {
        QFETCH(uint32_t, length);
        QFETCH(uint32_t, rate);
        QFETCH(uint32_t, expected);
        FFT_Params_WAV.setPtsPerFft(length);
        TarnJobController c;
        QSignalSpy changed(&c, &TarnJobController::signalFFTLenChanged);
        HylJobSettings s;
        s.setWavRate(SampRate(rate));
        c.checkFFTLength(hydrophone(1, 1, s));
        const SFFT_PARAMS p = FFT_Params_WAV.snapshot();
        QCOMPARE(p.ptsPerFft, expected);
        QCOMPARE(changed.size(), expected == length ? 0 : 1);
        if (expected == 1024) {
            // The counts that follow the length, from the block's own overlap, accumulation and ratio.
            QCOMPARE(p.accumPts, 2048u);
            QCOMPARE(p.ptsBtwFft, 512u);
            QCOMPARE(p.hopPts, 512u);
            QCOMPARE(p.freshPts, 512u);
            QCOMPARE(p.numBins, 410u);
        }
    }

    // Without a controller for the device, or without a job, nothing is sent and no timer pauses.
    void nothingWithoutControllerOrJob()
    {
        TarnJobController c;
        Member m(c, 501, 1);
        QVERIFY(m.open());
        c.updateMapSetup(idOf(501), arraySettings(),
                         {.keepArrayLogTags = true, .sendFlag = true, .toArrayMembers = true});
        Access::setJob(c, newJob(false, {501}));
        c.updateMapSetup(idOf(999), arraySettings(),
                         {.keepArrayLogTags = true, .sendFlag = true, .toArrayMembers = true});
        QTest::qWait(300);
        QVERIFY(m.peer.framesWithCode('D').isEmpty());
        QVERIFY(!c.resumeTimer().isActive());
    }

    // An array job with the check-log option off: the device's own send keeps the log tags it was asked
    // to keep and the AUX pin; the members get neither, one after the other, and only the job's channels;
    // a member whose settings already equal them gets nothing.
    void arrayMembers()
    {
        TarnJobController c;
        const HylJobSettings sent = arraySettings();
        HylJobSettings memberEqual(sent.map());
        auto map = memberEqual.map();
        for (JobTagKey key : {AUX_PIN, FFT_LOG_MODE, FFT_LOG_LENGTH, WAVE_LOG_MODE, WAVE_LOG_LENGTH})
            map.erase(key);
        Member own(c, 601, 11), second(c, 602, 12), third(c, 603, 13), equal(c, 604, 14, HylJobSettings(map)),
            stranger(c, 605, 15);
        for (Member *m : {&own, &second, &third, &equal, &stranger})
            QVERIFY(m->open());
        auto job = newJob(true, {601, 602, 603, 604});
        job->setArrayCheckLog(false);
        Access::setJob(c, job);

        c.updateMapSetup(idOf(601), sent,
                         {.keepArrayLogTags = true, .sendFlag = true, .toArrayMembers = true});
        QVERIFY(c.resumeTimer().isActive());
        QCOMPARE(c.resumeTimer().interval(), 1000);
        QTRY_VERIFY(!own.peer.framesWithCode('D').isEmpty());
        QTRY_VERIFY(!second.peer.framesWithCode('D').isEmpty());
        QTRY_VERIFY(!third.peer.framesWithCode('D').isEmpty());
        for (uint16_t key : {uint16_t(AUX_PIN), uint16_t(FFT_LOG_MODE), uint16_t(WAVE_LOG_LENGTH)})
            QVERIFY(own.sentKeys().contains(key));
        for (const Member *m : {&second, &third}) {
            QVERIFY(m->sentKeys().contains(uint16_t(WAVE_SAMPLE_RATE)));
            for (uint16_t key : {uint16_t(AUX_PIN), uint16_t(FFT_LOG_MODE), uint16_t(FFT_LOG_LENGTH),
                                 uint16_t(WAVE_LOG_MODE), uint16_t(WAVE_LOG_LENGTH)})
                QVERIFY2(!m->sentKeys().contains(key), qPrintable(QString::number(key)));
        }
        // 150 ms apart, in key order, after the device's own send.
        const qint64 t0 = own.peer.framesWithCode('D').first().steadyMs;
        const qint64 t2 = second.peer.framesWithCode('D').first().steadyMs;
        const qint64 t3 = third.peer.framesWithCode('D').first().steadyMs;
        QVERIFY(t0 <= t2 && t2 < t3);
        QTest::qWait(600);
        QVERIFY(equal.peer.framesWithCode('D').isEmpty());
        QVERIFY(stranger.peer.framesWithCode('D').isEmpty());
    }

    // Outside an array the device gets its settings alone, after a pause of 2 s of the timers; the AUX pin
    // goes to the first channel only.
    void singleDevice()
    {
        TarnJobController c;
        Member first(c, 701, 21), other(c, 702, 22);
        QVERIFY(first.open() && other.open());
        Access::setJob(c, newJob(false, {701, 702}));
        c.updateMapSetup(idOf(702), arraySettings(),
                         {.dropAuxPin = true, .sendFlag = true, .toArrayMembers = true});
        QCOMPARE(c.resumeTimer().interval(), 2000);
        QTRY_VERIFY(!other.peer.framesWithCode('D').isEmpty());
        QVERIFY(!other.sentKeys().contains(uint16_t(AUX_PIN)));
        QVERIFY(other.sentKeys().contains(uint16_t(FFT_LOG_MODE)));
        c.updateMapSetup(idOf(701), arraySettings(),
                         {.dropAuxPin = true, .sendFlag = true, .toArrayMembers = true});
        QTRY_VERIFY(first.sentKeys().contains(uint16_t(AUX_PIN)));
        QTest::qWait(300);
        QCOMPARE(other.peer.framesWithCode('D').size(), 1);
    }

    void dataFormat()
    {
        TarnJobController c;
        Access::setJob(c, newJob(false, {801, 802}));
        HylJobSettings le24, sixteen;
        sixteen.setWavDataFormat(HylWavDataFormat(3));
        Member good(c, 801, 31, le24), bad(c, 802, 32, sixteen);
        QVERIFY(good.open() && bad.open());
        QSignalSpy noLe24(&c, &TarnJobController::signalDataFormatNoLE24);
        c.checkDevDataFormat(good.controller->devicePtr());
        QCOMPARE(noLe24.size(), 0);
        c.checkDevDataFormat(bad.controller->devicePtr());
        QCOMPARE(noLe24.size(), 1);
        QCOMPARE(noLe24.first().at(0).value<HylDeviceId>(), idOf(802));
        QCOMPARE(noLe24.first().at(1).value<HylWavDataFormat>(), HylWavDataFormat(3));
        QTRY_VERIFY(!bad.peer.framesWithCode('D').isEmpty());
        QCOMPARE(bad.controller->device()->jobSettings().wavDataFormat(), HylWavDataFormat(131));
        QTest::qWait(300);
        QVERIFY(good.peer.framesWithCode('D').isEmpty());
    }

    void statusOfUnknownDevice()
    {
        TarnJobController c;
        QSignalSpy status(&c, &TarnJobController::signalStreamStatusData);
        QSignalSpy triggers(&c, &TarnJobController::signalStreamTrigStatus);
        c.handleStreamStatusData(std::make_shared<HylStatusDataPayload>(nullptr, nullptr, nullptr, nullptr),
                                 idOf(42));
        QCOMPARE(status.size() + triggers.size(), 0);
    }

    // Without a job the processor takes the given modes and the device's rate and hears no job; its
    // spectra reach every registered consumer on the GUI thread.
    void spectrumProcWithoutJob()
    {
        TarnJobController c;
        FakeConsumer consumer;
        Access::spectrumHandlers(c).append(&consumer);
        HylJobSettings s;
        s.setWavRate(SampRate(64000));
        auto device = hydrophone(901, 41, s);
        KvlLocalSpectrumProcessor *proc = c.createSpectrumProc(*device, WAVEMode(1), FFTMode(1), false);
        QVERIFY(proc);
        QCOMPARE(proc->thread(), c.thrSpectrumProcs().value(idOf(901)));
        QVERIFY(proc->thread() != QThread::currentThread());
        Access::spectrumProcs(c).insert(idOf(901), proc);

        WavePayloads::Header header;
        header.rate = 64000;
        header.serial = 901;
        const auto hdr = WavePayloads::header(header);
        std::vector<int32_t> counts(64000);
        for (std::size_t i = 0; i < counts.size(); ++i)
            counts[i] = int32_t(1e5 * std::sin(0.05 * double(i)));
        const auto data = WavePayloads::data(counts);
        const HylDeviceId id = proc->devId();
        QMetaObject::invokeMethod(proc, [proc, hdr, data, id] {
            proc->handleStreamEventHdr(hdr, id);
            proc->handleStreamData(data, id);
        });
        QTRY_VERIFY(consumer.spectra > 0);
        QVERIFY(consumer.headers > 0);
        QCOMPARE(consumer.threads, QSet<QThread *>{QThread::currentThread()});
        proc->deleteLater(); // in its thread, before the controller ends that thread
    }

    // With a job the processor follows the job's reference type, set in its own thread, and its report
    // of a missing noise curve reaches a GUI receiver of the controller on the GUI thread.
    void spectrumProcFollowsJob()
    {
        TarnJobController c;
        auto job = newJob(false, {902});
        QTemporaryDir noNoiseCurves;
        job->logSettings().setFftOutputDir(noNoiseCurves.path());
        Access::setJob(c, job);
        c.setNoiseFiltrMode(NoiseFilterSubtract);
        QObject context;
        QList<QThread *> reportThreads;
        connect(&c, &TarnJobController::signalNoNoiseFltr, &context, [&](std::string, HylDeviceId id) {
            if (id == idOf(902))
                reportThreads.append(QThread::currentThread());
        });
        auto device = hydrophone(902, 42);
        KvlLocalSpectrumProcessor *proc = c.createSpectrumProc(*device, WAVEMode(1), FFTMode(1), false);
        QTRY_VERIFY(!reportThreads.isEmpty());
        QCOMPARE(reportThreads.first(), QThread::currentThread());
        Access::spectrumProcs(c).insert(idOf(902), proc);
        const eReferenceType before = inProcThread(proc, [proc] { return proc->refType(); });
        const eReferenceType other = eReferenceType(before == eReferenceType(0) ? 1 : 0);
        job->setRefType(other);
        QTRY_COMPARE(inProcThread(proc, [proc] { return proc->refType(); }), other);
        proc->deleteLater(); // in its thread, before the controller ends that thread
    }

    void enableAudioRate()
    {
        TarnJobController c;
        QSignalSpy enabled(&c, &TarnJobController::signalEnableAudio);
        c.enableAudio(true, 1001);
        HylJobSettings s;
        s.setWavRate(SampRate(128000));
        Access::setJob(c, newJob(false, {1001, 1002}));
        Access::devices(c).insert(idOf(1001), hydrophone(1001, 51, s));
        c.enableAudio(true, 1001);
        c.enableAudio(false, 1003);
        QCOMPARE(enabled.size(), 3);
        QCOMPARE(enabled.at(0).at(2).toInt(), 0); // no job
        QCOMPARE(enabled.at(1).at(2).toInt(), 128000);
        QCOMPARE(enabled.at(1).at(1).toInt(), 1001);
        QCOMPARE(enabled.at(2).at(2).toInt(), 0); // no channel with that serial
    }

    // The outputs: none for a serial that is not the job's audio device; a second binding adds nothing but
    // switches and applies the gain again; a changed audio device ends the old output before the new one;
    // a WAV adapter going ends the output bound to it; without a processor nothing is reported in place.
    void audioLifetimes()
    {
        CountingController c;
        auto job = newJob(false, {1101, 1102, 1103});
        job->setAudioDev(1101);
        job->setAudio(true);
        Access::setJob(c, job);
        HylStreamAdapter *adapter1
            = Access::placeAdapters(c, idOf(1101), {TarnDeviceChain::WavStreamer}).first();
        HylStreamAdapter *adapter2
            = Access::placeAdapters(c, idOf(1102), {TarnDeviceChain::WavStreamer}).first();
        auto proc1 = c.createSpectrumProc(*hydrophone(1101, 61), WAVEMode(1), FFTMode(1), false);
        auto proc2 = c.createSpectrumProc(*hydrophone(1102, 62), WAVEMode(1), FFTMode(1), false);
        Access::spectrumProcs(c).insert(idOf(1101), proc1);
        Access::spectrumProcs(c).insert(idOf(1102), proc2);
        QSignalSpy enabled(&c, &TarnJobController::signalEnableAudio);

        std::unique_ptr<KvlAudio> &audio = Access::audio(c);
        c.createAudioConAll(&audio, -11, job);
        QVERIFY(!audio);
        QCOMPARE(enabled.size(), 0);

        QVERIFY(c.createStreamAudioCon());
        QPointer<KvlAudio> first = audio.get();
        QVERIFY(first);
        QCOMPARE(c.audioStreamDev(), 1101);
        const int links = c.enableLinks();
        QCOMPARE(enabled.last().at(1).toInt(), 1101);

        const int before = enabled.size();
        job->setGain(2.0);
        c.createAudioConnections(&audio, proc1, adapter1, nullptr, idOf(1101), job);
        QCOMPARE(audio.get(), first.data());
        QCOMPARE(enabled.size(), before + 1);
        QCOMPARE(c.enableLinks(), links);

        // Already playing the job's audio device: only the switch again.
        QVERIFY(c.createStreamAudioCon());
        QCOMPARE(audio.get(), first.data());

        job->setAudioDev(1102);
        QVERIFY(c.createStreamAudioCon());
        QVERIFY(!first);
        QPointer<KvlAudio> second = audio.get();
        QVERIFY(second);
        QCOMPARE(c.audioStreamDev(), 1102);

        // The first device's adapter going leaves the second device's output alone; its own ends it.
        TarnWiring::deleteInItsThread(adapter1, 5000);
        QTRY_VERIFY(!Access::wavStreamers(c).contains(idOf(1101)));
        QTest::qWait(50);
        QVERIFY(second);
        TarnWiring::deleteInItsThread(adapter2, 5000);
        QTRY_VERIFY(!second);
        QCOMPARE(c.audioStreamDev(), 0);

        // No adapter, or an adapter but no processor: nothing is in place, and the call says so.
        QTRY_VERIFY(!Access::wavStreamers(c).contains(idOf(1102)));
        QVERIFY(!c.createStreamAudioCon());
        job->setAudioDev(1103);
        Access::placeAdapters(c, idOf(1103), {TarnDeviceChain::WavStreamer});
        Access::spectrumProcs(c)[idOf(1103)] = nullptr;
        QVERIFY(!c.createStreamAudioCon());
        QVERIFY(!audio);
    }

    // The mix of all devices ends when any WAV adapter goes.
    void audioOfAllDevices()
    {
        TarnJobController c;
        auto job = newJob(false, {1201, 1202});
        job->setAudioDev(-11);
        Access::setJob(c, job);
        Access::spectrumProcs(c).insert(
            idOf(1201), c.createSpectrumProc(*hydrophone(1201, 71), WAVEMode(1), FFTMode(1), false));
        HylStreamAdapter *adapter
            = Access::placeAdapters(c, idOf(1202), {TarnDeviceChain::WavStreamer}).first();
        QVERIFY(c.createStreamAudioCon());
        QPointer<KvlAudio> mix = Access::audio(c).get();
        QVERIFY(mix);
        QCOMPARE(mix->regime(), CIRFilter::AllDevices);
        TarnWiring::deleteInItsThread(adapter, 5000);
        QTRY_VERIFY(!mix);
        QTRY_VERIFY(!Access::wavStreamers(c).contains(idOf(1202)));
    }

    // An output that cannot play (no sound device, or one that failed) is told on the status line, naming
    // the device whose sound it is, or all devices for the mix.
    void silentOutputTold()
    {
        TarnJobController c;
        auto job = newJob(false, {1301, 1302});
        job->setAudioDev(1301);
        Access::setJob(c, job);
        HylStreamAdapter *adapter
            = Access::placeAdapters(c, idOf(1301), {TarnDeviceChain::WavStreamer}).first();
        auto *proc = c.createSpectrumProc(*hydrophone(1301, 81), WAVEMode(1), FFTMode(1), false);
        Access::spectrumProcs(c).insert(idOf(1301), proc);
        QSignalSpy texts(&c, &TarnJobController::signalErrorMes);
        c.createAudioConnections(&Access::audio(c), proc, adapter, nullptr, idOf(1301), job);
        QVERIFY(Access::audio(c));
        emit Access::audio(c)->outputUnavailable(QStringLiteral("no sound output device was found"));
        QCOMPARE(texts.size(), 1);
        QCOMPARE(QString::fromStdString(texts.first().first().value<std::string>()),
                 QString::fromStdString(idOf(1301).friendlyName())
                     + QStringLiteral(": the sound cannot be played (no sound output device was found)"));

        job->setAudioDev(-11);
        QVERIFY(c.createStreamAudioCon());
        emit Access::audio(c)->outputUnavailable(QStringLiteral("no sound output device was found"));
        QCOMPARE(texts.size(), 2);
        QCOMPARE(
            QString::fromStdString(texts.last().first().value<std::string>()),
            QStringLiteral("All devices: the sound cannot be played (no sound output device was found)"));
        TarnWiring::deleteInItsThread(adapter, 5000);
        QTRY_VERIFY(!Access::audio(c));
        QTRY_VERIFY(!Access::wavStreamers(c).contains(idOf(1301)));
    }
};

QTEST_MAIN(TestJobControllerSettings)
#include "tst_jobcontrollersettings.moc"
