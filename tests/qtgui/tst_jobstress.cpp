// kvl-test: netns
// The job controller under a user who does not wait: start, stop, pause, switch between WAVE and FFT
// streaming, reconnect and end the controller in tight loops against the simulated device, or replay a
// recording and stop it mid-play, with short random delays (seeded, so a failing run can be replayed), one
// controller or two at once. Each run must end without a crash or a sanitizer report, and the controller
// must then still connect, stream and end.
#include <QtTest>

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

#include "qtcommon/logging/KvlFFTFile.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/CountingConsumer.h"
#include "support/EnabledTrigger.h"
#include "support/FtpPortListener.h"
#include "support/SimDevice.h"
#include "support/SpecLogFixture.h"
#include "support/TarnJobControllerTestAccess.h"
#include "support/WavLogFixture.h"

namespace {

using Regime = TarnDeviceSettings::JobDevStreamRegime;

constexpr int kIterations = 50;
constexpr int kMaxDelayMs = 40;

enum class Op { Start, Stop, Pause, SwitchKind, Replay, StopReplay, Reconnect, End };

// A simulated hydrophone on 127.0.0.N, its reachability probe, and a controller serving a job of it
// with a consumer of its streams.
class StressRig
{
public:
    explicit StressRig(int n)
        : m_address(QStringLiteral("127.0.0.%1").arg(n))
        , m_ftp(m_address)
        , m_id(HYL_DEV_HYDREL_HF, uint16_t(600 + n), KvlNetHostInfo(m_address.toIPv4Address()))
    {
        SimDeviceConfig cfg;
        cfg.address = m_address;
        cfg.identity.serial = m_id.serialNo();
        cfg.wavRate = 8000;
        cfg.wavBits = 24;
        m_sim = std::make_unique<SimDevice>(cfg);
        // What the device holds of its job set-up.
        m_sim->control()->setJobTags({ControlEncoder::scalarTag(WAVE_SAMPLE_RATE, uint32_t(cfg.wavRate)),
                                      ControlEncoder::scalarTag(WAVE_BIT_DEPTH, 24),
                                      ControlEncoder::scalarTag(WAVE_GAIN, 6)});
        m_job = jobWith({m_id});
        m_job->setStreamReg(Regime(0));
        // A quarter of a second of another recorder, replayed at the highest speed.
        WavLogFixture::Spec wav;
        wav.frames = 2000;
        wav.serials = {uint16_t(1200 + n)};
        m_recording
            = WavLogFixture::write(m_dir.path(), "TNW" + std::to_string(1200 + n) + "_20250314_120000", wav);
        makeController();
    }
    ~StressRig() { endController(); }

    bool ready() const { return m_sim->isReady() && m_ftp.isListening(); }
    QString errorString() const { return m_sim->errorString(); }
    TarnJobController *controller() const { return m_ctrl.get(); }
    const CountingConsumer &consumer() const { return m_consumer; }
    HylDeviceId id() const { return m_id; }
    void setRegime(Regime regime) { m_job->setStreamReg(regime); }
    std::shared_ptr<TarnJob> fileJob() const { return m_fileJob; }
    // The live job records the device's waveform and spectra into folder.
    void recordInto(const QString &folder)
    {
        CLogSettings &log = m_job->logSettings();
        log.setLogWAVEMode(HYL_LOG_ON);
        log.setWavOutputDir(folder);
        log.setLogFftMode(HYL_LOG_ON);
        log.setFftOutputDir(folder);
    }

    void apply(Op op)
    {
        switch (op) {
        case Op::Start:
            // The start button: connects a job not connected yet, starts one that is.
            if (m_ctrl->jobState() == TarnJobStatePending)
                m_ctrl->connectJob(1);
            else
                m_ctrl->startJob();
            break;
        case Op::Stop:
            m_ctrl->stopJob();
            break;
        case Op::Pause:
            m_ctrl->pauseJob();
            break;
        case Op::SwitchKind:
            // As the Charts page switches: the job's regime, then a new connection that starts.
            m_job->setStreamReg(m_job->regComStream() == Regime(0) ? Regime(1) : Regime(0));
            m_ctrl->disconnectJob();
            m_ctrl->connectJob(1);
            break;
        case Op::Replay:
            // Play on the Replay Files page (offered only while nothing streams live): the running replay
            // is taken down first.
            m_ctrl->stopFilesStreamThreads();
            m_player = std::make_unique<KvlWAVFile>(m_recording);
            if (!m_player->headerPrepare(true))
                break;
            m_player->setReplayVel(ReplayMax, 1);
            m_fileJob->setChannelDevices(m_player->channelDevices());
            m_ctrl->initWAVFileStreams(m_player.get(), m_fileJob, false);
            m_player->processData();
            break;
        case Op::StopReplay:
            m_ctrl->stopFilesStreamThreads();
            break;
        case Op::Reconnect:
            m_ctrl->disconnectJob();
            m_ctrl->connectJob(0);
            break;
        case Op::End:
            endController();
            makeController();
            m_ctrl->connectJob(1);
            break;
        }
    }

private:
    void makeController()
    {
        m_ctrl = std::make_unique<TarnJobController>();
        m_ctrl->setWarningNotifier([](const QString &, const QString &) {});
        m_ctrl->addSpectrumStreamHandler(&m_consumer);
        m_ctrl->setJob(m_job);
        m_ctrl->setFileJob(m_fileJob);
    }
    void endController()
    {
        if (!m_ctrl)
            return;
        m_ctrl->removeSpectrumStreamHandler(&m_consumer);
        m_ctrl.reset();
    }

    QTemporaryDir m_dir;
    QString m_recording;
    std::shared_ptr<TarnJob> m_fileJob = jobWith({});
    std::unique_ptr<KvlWAVFile> m_player;
    QHostAddress m_address;
    FtpPortListener m_ftp;
    HylDeviceId m_id;
    std::unique_ptr<SimDevice> m_sim;
    std::shared_ptr<TarnJob> m_job;
    CountingConsumer m_consumer;
    std::unique_ptr<TarnJobController> m_ctrl;
};

// Connected again after the loop, the job streams in the regime: the consumer is fed again, by the device's
// spectra (FFT) or by the spectra and waveforms computed from its waveforms (WAVE). A connection that does
// not come up is tried again, as a user would, up to three times: on a loaded machine one may time out.
bool streamsAgain(StressRig &rig, Regime regime)
{
    TarnJobController &c = *rig.controller();
    rig.setRegime(regime);
    for (int attempt = 0; attempt < 3; ++attempt) {
        c.disconnectJob();
        const int before = rig.consumer().data.value(rig.id());
        c.connectJob(1);
        if (QTest::qWaitFor([&] { return c.jobState() == TarnJobStateRunning; }, 20000)
            && QTest::qWaitFor([&] { return rig.consumer().data.value(rig.id()) > before; }, 20000))
            return true;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Op>)
Q_DECLARE_METATYPE(Regime)

class TestJobStress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<std::vector<Op>>(); }

    // Each row repeats its operations kIterations times, in a random order when it has several, each
    // followed by a random delay of up to kMaxDelayMs in which the event loop runs.
    void tightLoops_data()
    {
        QTest::addColumn<std::vector<Op>>("ops");
        QTest::addColumn<int>("controllers");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("start and stop") << std::vector<Op>{Op::Start, Op::Stop} << 1 << 101u;
        QTest::newRow("pause and go on") << std::vector<Op>{Op::Start, Op::Pause} << 1 << 102u;
        QTest::newRow("switch WAVE and FFT") << std::vector<Op>{Op::SwitchKind} << 1 << 103u;
        QTest::newRow("reconnect") << std::vector<Op>{Op::Start, Op::Reconnect} << 1 << 104u;
        QTest::newRow("replay and stop it mid-play")
            << std::vector<Op>{Op::Replay, Op::StopReplay} << 1 << 107u;
        QTest::newRow("replay while streaming live")
            << std::vector<Op>{Op::Start, Op::Replay, Op::StopReplay} << 1 << 107u;
        QTest::newRow("end the controller") << std::vector<Op>{Op::End} << 1 << 105u;
        QTest::newRow("everything, two controllers")
            << std::vector<Op>{Op::Start, Op::Stop, Op::Pause, Op::SwitchKind, Op::Reconnect, Op::End} << 2
            << 106u;
    }
    void tightLoops()
    {
        QFETCH(std::vector<Op>, ops);
        QFETCH(int, controllers);
        QFETCH(quint32, seed);
        std::vector<std::unique_ptr<StressRig>> rigs;
        for (int i = 0; i < controllers; ++i) {
            rigs.push_back(std::make_unique<StressRig>(2 + i));
            QVERIFY2(rigs.back()->ready(), qPrintable(rigs.back()->errorString()));
        }
        QRandomGenerator rng(seed);
        for (int i = 0; i < kIterations; ++i) {
            for (auto &rig : rigs) {
                const Op op = ops.size() == 1 ? ops.front() : ops.at(rng.bounded(int(ops.size())));
                rig->apply(op);
                QTest::qWait(int(rng.bounded(kMaxDelayMs + 1)));
            }
        }
        for (auto &rig : rigs)
            for (const Regime regime : {Regime(0), Regime(1)})
                QVERIFY2(streamsAgain(*rig, regime),
                         qPrintable(QStringLiteral("seed %1, regime %2, state %3, flags 0x%4")
                                        .arg(seed)
                                        .arg(int(regime))
                                        .arg(rig->controller()->jobState())
                                        .arg(rig->controller()->channelFlags(rig->id()), 0, 16)));
    }

    // A spectrum log replayed to its end again and again as the Charts page replays it (one player, each
    // end handed over behind its chain's last payloads before the next Play), while a connected job streams
    // and records: the log whole, without its last line end, and with its last line cut short. Every replay
    // must end once and hand on each spectrum of the log, without a crash or a sanitizer report, and the
    // live job must go on streaming.
    void spectrumLogsReplayedToTheirEnd_data()
    {
        QTest::addColumn<int>("cut"); // bytes taken off the log's end
        QTest::addColumn<int>("spectra");
        QTest::addColumn<Regime>("live");
        QTest::newRow("whole, live spectra") << 0 << 20 << Regime(0);
        QTest::newRow("without its last line end, live waveform") << 1 << 20 << Regime(1);
        QTest::newRow("last line cut short, live waveform") << 10 << 19 << Regime(1);
    }
    void spectrumLogsReplayedToTheirEnd()
    {
        QFETCH(int, cut);
        QFETCH(int, spectra);
        QFETCH(Regime, live);
        constexpr int kReplays = 15;
        // The folder outlives the rig, whose end finishes the recordings in it.
        QTemporaryDir dir;
        StressRig rig(5);
        QVERIFY2(rig.ready(), qPrintable(rig.errorString()));
        rig.recordInto(dir.path());
        rig.setRegime(live);
        TarnJobController &c = *rig.controller();
        c.connectJob(1);
        QVERIFY(QTest::qWaitFor([&] { return c.jobState() == TarnJobStateRunning; }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return rig.consumer().data.value(rig.id()) > 0; }, 20000));

        const HylDeviceId recorder(HylDeviceType(5), 1234);
        std::vector<std::vector<uint8_t>> levels;
        for (int i = 0; i < 20; ++i)
            levels.emplace_back(410, uint8_t(40 + i));
        const QString path = SpecLogFixture::writeLog(
            dir.path(), L"TNF1234_20250314_120000", SpecLogFixture::header(recorder, 1024, 64000, 4), levels);
        QFile log(path);
        QVERIFY(log.resize(log.size() - cut));
        // An active trigger: the replay's chain holds an epoch processor beside its adapter.
        rig.fileJob()->setTriggers({enabledTrigger(0)});

        KvlFFTFile player(path);
        player.setReplayVel(ReplayMax, 1);
        const HylDeviceId replayed(HYL_DEV_FFT_TXT_FILE, 1234);
        int ends = 0;
        int handedOver = 0;
        int powers = 0;
        QObject page;
        QObject::connect(&c, &TarnJobController::signalTotalPower, &page,
                         [&](HylDeviceId id, double) { powers += id == replayed ? 1 : 0; });
        QObject::connect(&player, &KvlDataFile::threadFinished, &page, [&] {
            ++ends;
            c.afterReplayChains(&player, &page, [&] { ++handedOver; });
        });
        QRandomGenerator rng(quint32(300 + cut));
        for (int i = 0; i < kReplays; ++i) {
            const int before = rig.consumer().data.value(replayed);
            // A Play starts anew; a file that follows the one before continues it.
            QVERIFY(player.headerPrepare(i % 2 == 0));
            c.initFFTFileStreams(&player, rig.fileJob());
            player.processData();
            QVERIFY2(QTest::qWaitFor([&] { return handedOver == i + 1; }, 20000),
                     qPrintable(QStringLiteral("replay %1 did not end").arg(i)));
            QVERIFY(QTest::qWaitFor([&] { return rig.consumer().data.value(replayed) == before + spectra; },
                                    5000));
            // One total power a spectrum, however many times the player has played.
            QCOMPARE(powers, (i + 1) * spectra);
            QTest::qWait(int(rng.bounded(5)));
        }
        QCOMPARE(ends, kReplays);
        const int streamed = rig.consumer().data.value(rig.id());
        QVERIFY(QTest::qWaitFor([&] { return rig.consumer().data.value(rig.id()) > streamed; }, 20000));
        QCOMPARE(c.jobState(), TarnJobStateRunning);
    }
};

QTEST_MAIN(TestJobStress)
#include "tst_jobstress.moc"
