// kvl-test: netns
// One device of a two-device job misbehaves while both record locally: every sample each recorded is
// compared with what its simulator sent. The faulty device may lose at most its fault's own window;
// the healthy one loses nothing, and no byte that was not a sample reaches a file. Every case runs
// with both ways of numbering data blocks (the event key holds the second's first sample, or each
// block's own), and the healthy device's recording is not split by either.
//
// Adding a case: one entry in faultTable() below (a name, what the faulty device does, when, the run's
// length and how many samples the fault may cost).
#include <QtTest>

#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>

#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtcommon/logging/KvlWavLogger.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/FtpPortListener.h"
#include "support/LoggerPayloads.h"
#include "support/SimDevice.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

constexpr int kRate = 8000;
constexpr int kFrame = kRate / 10; // samples per data frame of the simulator

struct FaultCase
{
    const char *name;
    // What the faulty device does; called once it has sent injectAfterSecs of its run (0: before the
    // job starts, for faults that pick their frame by SimFault::skip).
    std::function<void(SimDevice &)> inject;
    double injectAfterSecs = 0;
    int runSecs = 3;
    qint64 mayLose = 0; // samples
};

const QList<FaultCase> &faultTable()
{
    static const QList<FaultCase> table = {
        {"no fault",
         [](SimDevice &) {
         }},
        // Junk costs itself and the frame before it, whose length then leads to no next frame (unless the
        // stream paused between the two, when that frame is whole as it came).
        {"junk with a * before a frame",
         [](SimDevice &d) {
             SimFault f{SimFault::Garbage, '1'};
             f.bytes = QByteArray::fromHex("412af000"
                                           "20"
                                           "312a7f10"
                                           "20"
                                           "322a0040"); // "A*", "1*", "2*"
             f.skip = 8;
             d.wav()->addFault(f);
         },
         0, 3, kFrame},
        {"a frame cut off mid-way",
         [](SimDevice &d) {
             SimFault f{SimFault::Cut, '1', 1, 500};
             f.skip = 8;
             d.wav()->addFault(f);
         },
         0, 3, kFrame},
        // A device that drops out is connected again after the retry policy's wait (short here) and
        // records on into a new file; what it sent before it dropped out is all recorded.
        {"command channel closed while the other streams",
         [](SimDevice &d) { d.control()->disconnectClients(); }, 1, 3, 0},
        {"busy notification on the waveform stream", [](SimDevice &d) { d.wav()->sendNotify(1); }, 1, 3, 0},
        {"notification 5, the next start refused too",
         [](SimDevice &d) {
             d.wav()->addFault({SimFault::NotifyStart, 0, 1, 5});
             d.wav()->sendNotify(5);
         },
         1, 3, 0},
        {"device restarted", [](SimDevice &d) { d.restart(300); }, 1, 3, kRate},
        // Silent past the liveness limit, the stream is started again on its connection and the device
        // numbers its samples anew: the recording goes on in a new file.
        {"waveform stream silent for 4.5 s",
         [](SimDevice &d) {
             d.wav()->addFault({SimFault::Stall, 0, 1, 4500});
         },
         1, 3, 0},
        // A second sent again is recorded once: a file holds each sample once, in the order sent.
        {"a second sent again",
         [](SimDevice &d) {
             d.wav()->addFault({SimFault::Repeat, '2'});
         }},
        {"the end of a second sent again",
         [](SimDevice &d) {
             d.wav()->addFault({SimFault::Repeat, '2', 1, 3});
         }},
        // A minute's first header sent twice: the file the first one opened, left without samples, goes.
        // (No file of any case is left without samples.)
        {"a minute's first header sent twice",
         [](SimDevice &d) {
             SimStreamConfig stream = d.wav()->config();
             stream.firstSecond = (QDateTime::currentSecsSinceEpoch() / 60 + 1) * 60 - 2;
             d.wav()->setConfig(stream);
             SimFault f{SimFault::HeaderTwice, '2'};
             f.skip = 2; // the third second's header: the minute's first
             d.wav()->addFault(f);
         }},
        {"junk again and again",
         [](SimDevice &d) {
             SimFault f{SimFault::Garbage, '1', 6};
             f.bytes = QByteArray::fromHex("312a0020"
                                           "7a7a2a2a"); // "1*", a length, "zz**"
             f.skip = 6;
             d.wav()->addFault(f);
         },
         0, 3, 6 * kFrame},
    };
    return table;
}

// The last sample of each data payload a stream consumer got, on the GUI thread.
class LastSample
    : public QObject
    , public IStreamHandler
{
public:
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId) override {}
    void handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId) override
    {
        const auto chunk = payload ? payload->data() : nullptr;
        if (!chunk || !chunk->data() || chunk->numSamples() == 0 || chunk->bitDepth() != 24)
            return;
        const uint8_t *b = chunk->data().get() + 3 * (chunk->numSamples() - 1);
        last = int32_t(b[0] | b[1] << 8 | b[2] << 16);
        samples += chunk->numSamples();
    }
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    void handleStreamDataLost(HylDeviceId) override {}
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload>, HylDeviceId) override {}
    void resetData() override {}

    int32_t last = -1;
    qint64 samples = 0;
};

// What a recording kept of a ramp the device sent as runs of samples 0..n-1 (a run per start): the
// samples it lost, or an error when it holds one that was never sent or not in the order sent.
struct Comparison
{
    qint64 lost = 0;
    QString error;
};

Comparison compareWithSent(const QList<int32_t> &recorded, const QList<qint64> &runs)
{
    Comparison c;
    int run = 0;
    qint64 next = 0; // the sample of runs[run] expected next
    for (qsizetype i = 0; i < recorded.size(); ++i) {
        const qint64 v = recorded.at(i) >> 8; // sox reads 24 bits into the top of 32
        while (run < runs.size() && (v < next || v >= runs.at(run))) {
            // Not in what is left of this run: the rest of it was lost, the sample must be in a later one.
            c.lost += runs.at(run) - next;
            ++run;
            next = 0;
        }
        if (run == runs.size()) {
            c.error = QStringLiteral("recorded sample %1 (value %2) was never sent there").arg(i).arg(v);
            return c;
        }
        c.lost += v - next;
        next = v + 1;
    }
    for (; run < runs.size(); ++run, next = 0)
        c.lost += runs.at(run) - next;
    return c;
}

struct SimMember
{
    SimMember(const QString &address, int serial, bool keyPerBlock)
        : ftp(QHostAddress(address))
    {
        SimDeviceConfig cfg;
        cfg.address = QHostAddress(address);
        cfg.identity.serial = uint16_t(serial);
        cfg.wavRate = kRate;
        cfg.wavBits = 24;
        cfg.keyPerBlock = keyPerBlock;
        cfg.signal = SimSignal::ramp();
        sim = std::make_unique<SimDevice>(cfg);
        sim->control()->setJobTags({ControlEncoder::scalarTag(WAVE_SAMPLE_RATE, kRate),
                                    ControlEncoder::scalarTag(WAVE_BIT_DEPTH, 24)});
        id = HylDeviceId(HYL_DEV_HYDREL_HF, uint16_t(serial), KvlNetHostInfo(cfg.address.toIPv4Address()));
    }
    void setRun(int secs)
    {
        SimStreamConfig stream = sim->wav()->config();
        stream.maxSamples = uint64_t(secs) * kRate;
        sim->wav()->setConfig(stream);
    }
    // Sent all of its run, and the consumer got its last sample.
    bool done(const LastSample &seen) const
    {
        const QList<qint64> runs = sim->wav()->sentRuns();
        return !runs.isEmpty() && uint64_t(sim->wav()->samplesSent()) == sim->wav()->config().maxSamples
               && seen.last == runs.last() - 1;
    }

    FtpPortListener ftp;
    std::unique_ptr<SimDevice> sim;
    HylDeviceId id;
};

} // namespace

class TestJobFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerStreamMetaTypes(); }

    void oneDevicesFaultCostsAtMostItsWindow_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("keyPerBlock");
        for (int i = 0; i < faultTable().size(); ++i)
            for (bool perBlock : {false, true})
                QTest::addRow("%s, keys %s", faultTable().at(i).name, perBlock ? "per block" : "per second")
                    << i << perBlock;
    }
    void oneDevicesFaultCostsAtMostItsWindow()
    {
        QFETCH(int, row);
        QFETCH(bool, keyPerBlock);
        const FaultCase &fault = faultTable().at(row);
        SimMember faulty(QStringLiteral("127.0.0.2"), 501, keyPerBlock);
        SimMember healthy(QStringLiteral("127.0.0.3"), 502, keyPerBlock);
        QVERIFY2(faulty.sim->isReady(), qPrintable(faulty.sim->errorString()));
        QVERIFY2(healthy.sim->isReady(), qPrintable(healthy.sim->errorString()));
        QVERIFY(faulty.ftp.isListening() && healthy.ftp.isListening());
        faulty.setRun(fault.runSecs);
        healthy.setRun(fault.runSecs);

        QTemporaryDir faultyDir;
        QTemporaryDir healthyDir;
        TarnJobController ctrl;
        ctrl.setRetryPolicy({100, 400});
        auto job = jobWith({faulty.id, healthy.id});
        job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(0));
        CLogSettings &log = job->logSettings();
        log.setLogWAVEMode(HylLogMode(1));
        log.setWavOutputDir(faultyDir.path());
        ctrl.setJob(job);
        ctrl.connectJob(0);
        QTRY_VERIFY_WITH_TIMEOUT(ctrl.jobState() == TarnJobStateReady, 20000);

        LastSample seenFaulty;
        LastSample seenHealthy;
        for (auto [member, seen] : {std::pair{&faulty, &seenFaulty}, std::pair{&healthy, &seenHealthy}}) {
            HylStreamAdapter *adapter = ctrl.getStreamers(HylStreamWaveform)->value(member->id);
            QVERIFY(adapter);
            QVERIFY(ctrl.wavLoggers().value(member->id));
            ctrl.connectStreamHandler(adapter, seen, nullptr);
        }
        if (fault.injectAfterSecs <= 0)
            fault.inject(*faulty.sim);
        ctrl.startJob();
        QCOMPARE(ctrl.jobState(), TarnJobStateRunning);
        if (fault.injectAfterSecs > 0) {
            QTRY_VERIFY_WITH_TIMEOUT(
                faulty.sim->wav()->samplesSent() >= qint64(fault.injectAfterSecs * kRate), 20000);
            fault.inject(*faulty.sim);
        }
        const int wait = 20000 + 1000 * fault.runSecs;
        QTRY_VERIFY_WITH_TIMEOUT(healthy.done(seenHealthy), wait);
        QTRY_VERIFY_WITH_TIMEOUT(faulty.done(seenFaulty), wait);
        QSet<const SimMember *> stopped;
        QObject thisRun; // ends the connections with the set
        for (const SimMember *member : {&faulty, &healthy})
            connect(ctrl.wavLoggers().value(member->id), &KvlWavLogger::loggingStopped, &thisRun,
                    [&stopped, member] { stopped.insert(member); });
        ctrl.stopJob();
        QTRY_COMPARE(stopped.size(), 2);

        // The job records every device into the one folder, each file named by prefix and serial.
        const QString folder = faultyDir.path();
        for (const QString &name : LoggerPayloads::filesIn(folder))
            if (name.startsWith(log.wavPrefix() + QStringLiteral("502_")))
                QVERIFY(QFile::rename(QDir(folder).filePath(name), QDir(healthyDir.path()).filePath(name)));
        const Comparison h = compareWithSent(LoggerPayloads::soxSamples32(healthyDir.path()),
                                             healthy.sim->wav()->sentRuns());
        QVERIFY2(h.error.isEmpty(), qPrintable(QStringLiteral("healthy device: ") + h.error));
        QCOMPARE(h.lost, 0);
        // Files end on whole minutes: a run of a few seconds may cross one, no more.
        const QStringList healthyFiles = LoggerPayloads::filesIn(healthyDir.path());
        QVERIFY2(healthyFiles.size() <= 2, qPrintable(healthyFiles.join(QLatin1Char(' '))));
        const Comparison f
            = compareWithSent(LoggerPayloads::soxSamples32(folder), faulty.sim->wav()->sentRuns());
        QVERIFY2(f.error.isEmpty(), qPrintable(QStringLiteral("faulty device: ") + f.error));
        QVERIFY2(
            f.lost <= fault.mayLose,
            qPrintable(
                QStringLiteral("lost %1 samples, the fault may cost %2").arg(f.lost).arg(fault.mayLose)));

        // A file holds one stretch of one run: its ramp never starts again inside it.
        for (const QString &dir : {folder, healthyDir.path()})
            for (const QString &name : LoggerPayloads::filesIn(dir)) {
                if (!name.endsWith(QStringLiteral(".wav")))
                    continue;
                const QList<int32_t> samples = LoggerPayloads::soxFileSamples32(QDir(dir).filePath(name));
                QVERIFY2(!samples.isEmpty(), qPrintable(name + QStringLiteral(" holds no samples")));
                // The message only for the sample that fails: made for each, it cost minutes per row.
                for (qsizetype i = 1; i < samples.size(); ++i)
                    if (samples.at(i) <= samples.at(i - 1))
                        QFAIL(qPrintable(QStringLiteral("%1: sample %2 (%3) after %4")
                                             .arg(name)
                                             .arg(i)
                                             .arg(samples.at(i) >> 8)
                                             .arg(samples.at(i - 1) >> 8)));
            }

        const QList<QPointer<QObject>> loggers{ctrl.wavLoggers().value(faulty.id),
                                               ctrl.wavLoggers().value(healthy.id)};
        ctrl.disconnectJob();
        QTRY_VERIFY(std::all_of(loggers.begin(), loggers.end(),
                                [](const QPointer<QObject> &p) { return p.isNull(); }));
    }
};

QTEST_MAIN(TestJobFaults)
#include "tst_jobfaults.moc"
