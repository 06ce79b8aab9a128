// kvl-test: netns
// One device of a two-device job fails while both stream and record: its command channel closes, its
// waveform stream answers a start with "busy" or "logging", or it restarts after a reset the user
// asked for. The other device records on untouched; the failed one is asked again after the retry
// policy's waits, one attempt at a time, and records again; the status line names it and says when the
// next attempt comes. Both devices are simulated on their own loopback addresses.
#include <QtTest>

#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtcommon/logging/KvlWavLogger.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/DeviceNoticeLog.h"
#include "support/FtpPortListener.h"
#include "support/LogCapture.h"
#include "support/LoggerPayloads.h"
#include "support/SimDevice.h"
#include "support/TarnJobControllerTestAccess.h"
#include "support/WavLogFixture.h"

namespace {

using Regime = TarnDeviceSettings::JobDevStreamRegime;

constexpr int kWavRate = 8000;

// Counts on the GUI thread the samples a device's stream delivers, and its payloads by the serial they
// came with (an array's members each have their own).
class SampleCounter
    : public QObject
    , public IStreamHandler
{
public:
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId) override {}
    void handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId devId) override
    {
        ++bySerial[devId.serialNo()];
        if (const auto key = payload ? payload->eventKey() : nullptr)
            seqs.append(key->seqNum());
        if (const auto chunk = payload ? payload->data() : nullptr)
            samples += chunk->numSamples();
    }
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    void handleStreamDataLost(HylDeviceId) override {}
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload>, HylDeviceId) override {}
    void resetData() override {}

    qint64 samples = 0;
    QHash<int, int> bySerial;
    QList<uint64_t> seqs;
};

// One simulated device of the job, with its reachability probe and what the job received from it.
struct Member
{
    Member(int lastOctet, int serial)
        : address(QStringLiteral("127.0.0.%1").arg(lastOctet))
        , id(HYL_DEV_HYDREL_HF, uint16_t(serial), KvlNetHostInfo(address.toIPv4Address()))
        , ftp(address)
    {
        SimDeviceConfig cfg;
        cfg.address = address;
        cfg.identity.serial = uint16_t(serial);
        cfg.wavRate = kWavRate;
        cfg.wavBits = 24;
        cfg.resetDownMs = 400;
        sim = std::make_unique<SimDevice>(cfg);
        sim->control()->setJobTags({ControlEncoder::scalarTag(WAVE_SAMPLE_RATE, kWavRate),
                                    ControlEncoder::scalarTag(WAVE_BIT_DEPTH, 24)});
    }
    int startMessages() const
    {
        const QList<SimStreamControl> messages = sim->wav()->controlMessages();
        return int(std::count_if(messages.begin(), messages.end(),
                                 [](const SimStreamControl &m) { return m.isStart; }));
    }

    QHostAddress address;
    HylDeviceId id;
    FtpPortListener ftp;
    std::unique_ptr<SimDevice> sim;
    SampleCounter received;
};

// One simulated array device of the job with two members (serials member and member + 1), its job
// configuration file served over FTP, sending its members' records every 200 ms, and what the job
// received from it.
struct Array
{
    Array(int lastOctet, int serial, int member)
        : address(QStringLiteral("127.0.0.%1").arg(lastOctet))
        , id(HylDeviceType(16), uint16_t(serial), KvlNetHostInfo(address.toIPv4Address()))
    {
        QDir(ftpRoot.path()).mkpath(QStringLiteral("Config"));
        QFile config(ftpRoot.path() + QStringLiteral("/Config/JOBSETUP.CFG"));
        if (config.open(QIODevice::WriteOnly))
            config.write("$FFT_SAMPLE_RATE=64000\r\n$ARRAY_SERIALS=" + QByteArray::number(member) + ","
                         + QByteArray::number(member + 1) + "\r\n");
        config.close();
        SimDeviceConfig cfg;
        cfg.address = address;
        cfg.identity.devType = 16;
        cfg.identity.serial = uint16_t(serial);
        cfg.ftpRoot = ftpRoot.path();
        SimQvrMember first;
        first.serial = uint16_t(member);
        first.channel = 1;
        SimQvrMember second = first;
        second.serial = uint16_t(member + 1);
        second.channel = 2;
        cfg.qvrMembers = {first, second};
        sim = std::make_unique<SimDevice>(cfg);
        sim->qvrWeb()->setPeriodMs(200);
    }

    QHostAddress address;
    HylDeviceId id;
    QTemporaryDir ftpRoot;
    std::unique_ptr<SimDevice> sim;
    SampleCounter received;
};

// Samples in the device's WAV files (24-bit mono) as their data chunks hold them, and the files.
struct Recorded
{
    int files = 0;
    qint64 samples = 0;
    QHash<int, int> bySerial;
    QList<uint64_t> seqs;
};
Recorded recorded(const QString &folder, int serial)
{
    Recorded r;
    for (const QString &name : LoggerPayloads::filesIn(folder)) {
        if (!name.endsWith(QStringLiteral(".wav")) || !name.contains(QString::number(serial) + '_'))
            continue;
        const QByteArray bytes = WavLogFixture::readAll(QDir(folder).filePath(name));
        const qsizetype data = WavLogFixture::chunkAt(bytes, "data");
        ++r.files;
        if (data >= 0)
            r.samples += WavLogFixture::u32At(bytes, data + 4) / 3;
    }
    return r;
}

// A job of the one device, recording its waveform into the folder, connected and streaming: false when it
// does not get so far.
[[nodiscard]] bool streamAndRecord(TarnJobController &ctrl, Member &member, const QString &folder)
{
    auto job = jobWith({member.id});
    job->setStreamReg(Regime(0));
    job->logSettings().setLogWAVEMode(HylLogMode(1));
    job->logSettings().setWavOutputDir(folder);
    ctrl.setJob(job);
    ctrl.connectJob(0);
    if (!QTest::qWaitFor([&ctrl] { return ctrl.jobState() == TarnJobStateReady; }, 20000))
        return false;
    HylStreamAdapter *adapter = ctrl.getStreamers(HylStreamWaveform)->value(member.id);
    if (!adapter)
        return false;
    ctrl.connectStreamHandler(adapter, &member.received, nullptr);
    ctrl.startJob();
    return QTest::qWaitFor([&member] { return member.received.samples >= kWavRate; }, 20000);
}

} // namespace

class TestJobDevRetry : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerStreamMetaTypes(); }

    void oneDeviceFailsTheOtherRecordsOn_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("told"); // the status-line text about the failed device
        QTest::addColumn<int>("refusals"); // notifications the device sends, the first unasked
        QTest::addColumn<bool>("newFile"); // the failed device's recording goes on in a new file
        QTest::newRow("command channel closed") << "drop"
                                                << "its command channel closed" << 0 << false;
        // A refusal is told by the reason the device gave, in its own words.
        QTest::newRow("busy notification") << "busy"
                                           << "waveform stream refused: the device is busy (No streaming "
                                              "connection availaible on this port.)"
                                           << 1 << true;
        QTest::newRow("notification 5, twice")
            << "logging"
            << "waveform stream refused: the device is logging (Device is logging, could not start stream.)"
            << 2 << true;
        QTest::newRow("reset asked for") << "reset"
                                         << "restarting after the reset asked for" << 0 << true;
    }
    void oneDeviceFailsTheOtherRecordsOn()
    {
        QFETCH(QString, fault);
        QFETCH(QString, told);
        QFETCH(int, refusals);
        QFETCH(bool, newFile);

        Member a(2, 501);
        Member b(3, 502);
        QVERIFY2(a.sim->isReady(), qPrintable(a.sim->errorString()));
        QVERIFY2(b.sim->isReady(), qPrintable(b.sim->errorString()));
        QVERIFY(a.ftp.isListening() && b.ftp.isListening());

        QTemporaryDir dir;
        TarnJobController ctrl;
        ctrl.setRetryPolicy({100, 400});
        auto job = jobWith({a.id, b.id});
        job->setStreamReg(Regime(0));
        job->logSettings().setLogWAVEMode(HylLogMode(1));
        job->logSettings().setWavOutputDir(dir.path());
        job->logSettings().setLogWAVELength(60);
        ctrl.setJob(job);
        // Troubles and recoveries alike: all that is told about the devices.
        DeviceNoticeLog notices(ctrl);
        QStringList &told_ = notices.told;

        ctrl.connectJob(0);
        QTRY_VERIFY_WITH_TIMEOUT(ctrl.jobState() == TarnJobStateReady, 20000);
        for (Member *m : {&a, &b}) {
            HylStreamAdapter *adapter = ctrl.getStreamers(HylStreamWaveform)->value(m->id);
            QVERIFY(adapter);
            ctrl.connectStreamHandler(adapter, &m->received, nullptr);
        }
        ctrl.startJob();
        QTRY_VERIFY_WITH_TIMEOUT(a.received.samples >= kWavRate && b.received.samples >= kWavRate, 20000);
        int aLoggerStops = 0;
        int bLoggerStops = 0;
        // Gone before the counters: a report the controller's end sends later counts nothing.
        QObject scope;
        connect(ctrl.wavLoggers().value(a.id), &KvlWavLogger::loggingStopped, &scope,
                [&] { ++aLoggerStops; });
        connect(ctrl.wavLoggers().value(b.id), &KvlWavLogger::loggingStopped, &scope,
                [&] { ++bLoggerStops; });
        const int startsBefore = a.startMessages();
        const int channelsBefore = a.sim->control()->connectionCount();
        told_.clear();

        if (fault == QLatin1String("drop")) {
            a.sim->control()->disconnectClients();
        } else if (fault == QLatin1String("reset")) {
            ctrl.resetDevice(a.id);
        } else {
            const int code = fault == QLatin1String("busy") ? 1 : 5;
            if (refusals > 1)
                a.sim->wav()->addFault({SimFault::NotifyStart, 0, refusals - 1, code});
            a.sim->wav()->sendNotify(uint32_t(code));
        }

        // The failed device is named with the time of the next attempt; the other records on meanwhile.
        const QString name = QString::fromStdString(a.id.friendlyName());
        QTRY_VERIFY_WITH_TIMEOUT(told_.contains(name + ": " + told + "; next attempt in 0.1 s"), 10000);
        const qint64 bAtFault = b.received.samples;
        QTRY_VERIFY_WITH_TIMEOUT(b.received.samples >= bAtFault + kWavRate, 10000);
        // ... and the failed one comes back and streams again.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(told_.begin(), told_.end(),
                                             [&name](const QString &t) {
                                                 return t.startsWith(name + ": ")
                                                        && (t.endsWith(QLatin1String("streams again"))
                                                            || t.contains(QLatin1String("connected again")));
                                             }),
                                 20000);
        const qint64 aBack = a.received.samples;
        QTRY_VERIFY_WITH_TIMEOUT(a.received.samples >= aBack + kWavRate, 20000);
        QCOMPARE(ctrl.jobState(), TarnJobStateRunning);
        QVERIFY(!ctrl.isRetrying(b.id));
        for (const QString &text : std::as_const(told_))
            QVERIFY2(!text.startsWith(QString::fromStdString(b.id.friendlyName())), qPrintable(text));

        // One start per attempt: the refused ones, then the one that streams.
        if (refusals > 0)
            QCOMPARE(a.startMessages() - startsBefore, refusals);
        // Attempts are spaced: a restarting device is not asked in a tight loop.
        QVERIFY2(a.sim->control()->connectionCount() - channelsBefore <= 6,
                 qPrintable(QString::number(a.sim->control()->connectionCount() - channelsBefore)));

        QCOMPARE(bLoggerStops, 0); // the healthy device's recording never stopped
        const qint64 bAtStop = b.received.samples;
        ctrl.stopJob();
        QTRY_VERIFY(aLoggerStops > 0 && bLoggerStops > 0);
        const Recorded ra = recorded(dir.path(), 501);
        const Recorded rb = recorded(dir.path(), 502);
        // Every sample of the healthy device that reached the program before the stop is in its file,
        // and none twice (what came after the stop message is not recorded).
        QVERIFY2(
            rb.samples >= bAtStop && rb.samples <= b.received.samples,
            qPrintable(QStringLiteral("%1 of %2..%3").arg(rb.samples).arg(bAtStop).arg(b.received.samples)));
        QVERIFY2(newFile ? ra.files >= 2 : ra.files >= 1, qPrintable(QString::number(ra.files)));
        // Nothing of the failed device is recorded twice.
        QVERIFY2(ra.samples <= a.sim->wav()->samplesSent(),
                 qPrintable(QStringLiteral("%1 of %2").arg(ra.samples).arg(a.sim->wav()->samplesSent())));
        ctrl.disconnectJob();
    }

    // The user stops or pauses the streams while a device keeps answering its waveform start "busy":
    // the stopped stream is no longer being brought back (a job that does not stream starts no
    // stream), so nothing may tell the user that the program tries to reconnect it, and the device is
    // not asked again. The job's next start asks it again with the others.
    void streamRetryEndsWhenTheStreamsStop_data()
    {
        QTest::addColumn<bool>("pause");
        QTest::newRow("stopped") << false;
        QTest::newRow("paused") << true;
    }
    void streamRetryEndsWhenTheStreamsStop()
    {
        QFETCH(bool, pause);
        Member a(2, 501);
        QVERIFY2(a.sim->isReady(), qPrintable(a.sim->errorString()));
        QVERIFY(a.ftp.isListening());
        QTemporaryDir dir;
        TarnJobController ctrl;
        ctrl.setRetryPolicy({300, 1200});
        QVERIFY(streamAndRecord(ctrl, a, dir.path()));

        a.sim->wav()->addFault({SimFault::NotifyStart, 0, 1000, 1});
        a.sim->wav()->sendNotify(1);
        QTRY_VERIFY(ctrl.isRetrying(a.id));
        if (pause)
            ctrl.pauseJob();
        else
            ctrl.stopJob();
        QVERIFY(ctrl.jobState() != TarnJobStateRunning);
        QVERIFY(!ctrl.isRetrying(a.id));
        const int starts = a.startMessages();
        QSignalSpy messages(a.sim->wav(), &SimStreamPeer::controlReceived);
        messages.wait(1500); // longer than the wait before the next attempt
        QCOMPARE(a.startMessages(), starts);

        a.sim->wav()->clearFaults();
        const qint64 before = a.received.samples;
        ctrl.startJob();
        QTRY_VERIFY_WITH_TIMEOUT(a.received.samples >= before + kWavRate, 20000);
        QVERIFY(!ctrl.isRetrying(a.id));
        ctrl.disconnectJob();
    }

    // A device goes silent on its waveform stream with the connection left open (frozen, or its sending
    // side hung), or closes the stream's connection and refuses the next ones for a while; then it sends
    // again. Meanwhile the stream is asked again, and the user is told what happened, not that it started:
    // it has not. When its data come again the user is told that too, once.
    void silentStreamIsToldAndSoIsItsReturn_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("notTold");
        QTest::newRow("silent, connection open") << "stall"
                                                 << "waveform stream stopped sending; asked to start again"
                                                 << "connection lost";
        QTest::newRow("connection closed by the device")
            << "close"
            << "waveform stream connection lost; connecting again"
            << "stopped sending";
    }
    void silentStreamIsToldAndSoIsItsReturn()
    {
        QFETCH(QString, fault);
        QFETCH(QString, told);
        QFETCH(QString, notTold);
        Member a(2, 501);
        QVERIFY2(a.sim->isReady(), qPrintable(a.sim->errorString()));
        QVERIFY(a.ftp.isListening());
        QTemporaryDir dir;
        TarnJobController ctrl;
        DeviceNoticeLog notices(ctrl);
        QVERIFY(streamAndRecord(ctrl, a, dir.path()));
        notices.clear();

        if (fault == QLatin1String("stall")) {
            a.sim->wav()->addFault({SimFault::Stall, 0, 1, 4500});
        } else {
            a.sim->wav()->addFault({SimFault::Refuse, 0, -1});
            a.sim->wav()->disconnectClients();
        }
        const QString name = QString::fromStdString(a.id.friendlyName());
        const QString silent = name + ": " + told;
        const QString back = name + ": waveform stream streams again";
        QTRY_VERIFY_WITH_TIMEOUT(notices.troubles.contains(silent), 10000);
        QVERIFY2(notices.recoveries.isEmpty(), qPrintable(notices.recoveries.join('|')));
        if (fault == QLatin1String("close"))
            a.sim->wav()->clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(notices.recoveries.contains(back), 15000);
        const qint64 backAt = a.received.samples;
        QTRY_VERIFY_WITH_TIMEOUT(a.received.samples >= backAt + kWavRate, 10000);
        // Told after every time it was said to be silent, and once; never by another cause.
        QCOMPARE(notices.recoveries, QStringList{back});
        QCOMPARE(notices.told.last(), back);
        QVERIFY2(std::none_of(notices.troubles.begin(), notices.troubles.end(),
                              [&notTold](const QString &t) { return t.contains(notTold); }),
                 qPrintable(notices.troubles.join('|')));
        QCOMPARE(ctrl.jobState(), TarnJobStateRunning);
        ctrl.disconnectJob();
    }

    // Messages of one kind about a device come in episodes. A flood is thinned (the first ten, then one in
    // ten), but it does not silence the device for good: once the kind stayed away for a while, the next
    // stall is told again, on the status line and in the log.
    void noticesComeBackAfterAQuietSpell()
    {
        Member a(2, 501);
        QVERIFY2(a.sim->isReady(), qPrintable(a.sim->errorString()));
        QTemporaryDir dir;
        TarnJobController ctrl;
        TarnJobControllerTestAccess::setNoticeQuietMs(ctrl, 1500);
        DeviceNoticeLog notices(ctrl);
        QVERIFY(streamAndRecord(ctrl, a, dir.path()));
        notices.clear();

        const QString name = QString::fromStdString(a.id.friendlyName());
        const std::string stall = "waveform stream stopped sending; asked to start again";
        const QString silent = name + ": " + QString::fromStdString(stall);
        for (int i = 0; i < 30; ++i)
            TarnJobControllerTestAccess::notice(ctrl, a.id, "stall", "stream", stall);
        QCOMPARE(notices.troubles.count(silent), 12);
        notices.clear();

        LogCapture log;
        TarnJobControllerTestAccess::ageNotices(ctrl, 2000); // the kind stays away past its quiet spell
        a.sim->wav()->addFault({SimFault::Stall, 0, 1, 4500});
        QTRY_VERIFY_WITH_TIMEOUT(notices.troubles.contains(silent), 10000);
        QTRY_VERIFY(log.has(KvlLogLevel::Warning, "stream", stall));
        ctrl.disconnectJob();
    }

    // Unreadable data that keeps coming between whole frames costs only itself: the stream is read on and
    // not started again, and nobody is told the device stopped sending.
    void junkIsNotToldAsSilence()
    {
        Member a(2, 501);
        QVERIFY2(a.sim->isReady(), qPrintable(a.sim->errorString()));
        QTemporaryDir dir;
        TarnJobController ctrl;
        DeviceNoticeLog notices(ctrl);
        QVERIFY(streamAndRecord(ctrl, a, dir.path()));
        // Past the stream's first liveness checks, which any later start would once have reported.
        const qint64 streaming = a.received.samples;
        QTRY_VERIFY_WITH_TIMEOUT(a.received.samples >= streaming + 2 * kWavRate, 10000);
        const int startsBefore = a.startMessages();

        SimFault junk{SimFault::Garbage, '1', 9};
        junk.bytes = QByteArray::fromHex("7a7a2a2a");
        a.sim->wav()->addFault(junk);
        const qint64 junked = a.received.samples;
        QTRY_VERIFY_WITH_TIMEOUT(a.received.samples >= junked + 3 * kWavRate, 15000);

        QCOMPARE(a.startMessages(), startsBefore);
        QVERIFY2(std::none_of(notices.troubles.begin(), notices.troubles.end(),
                              [](const QString &t) { return t.contains(QStringLiteral("stopped sending")); }),
                 qPrintable(notices.troubles.join('|')));
        ctrl.disconnectJob();
    }

    // A job channel whose port 21 does not answer is never connected: the status line names it, says
    // so and that the program keeps trying; once the port answers, the device is connected.
    void deviceSilentOnPort21IsTold()
    {
        const QHostAddress address(QStringLiteral("127.0.0.2"));
        SimDeviceConfig cfg;
        cfg.address = address;
        cfg.identity.serial = 501;
        cfg.wavRate = kWavRate;
        SimDevice sim(cfg);
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        const HylDeviceId id(HYL_DEV_HYDREL_HF, 501, KvlNetHostInfo(address.toIPv4Address()));
        TarnJobController ctrl;
        DeviceNoticeLog notices(ctrl);
        ctrl.setJob(jobWith({id}));
        ctrl.connectJob(0);
        const QString told = QString::fromStdString(id.friendlyName())
                             + ": does not answer on port 21; the program keeps trying";
        QTRY_VERIFY_WITH_TIMEOUT(notices.troubles.contains(told), 15000);
        QVERIFY(!(ctrl.channelFlags(id) & ChannelCmdOpen));

        FtpPortListener ftp(address);
        QVERIFY(ftp.isListening());
        QTRY_VERIFY_WITH_TIMEOUT(ctrl.channelFlags(id) & ChannelCmdOpen, 20000);
        ctrl.disconnectJob();
    }

    // The spectrum stream of one of two array devices (its WebSocket) drops while both record their
    // members' spectra: the array is asked again after the policy's growing waits while it refuses, named
    // on the status line with the time of the next attempt; once it listens again its members' spectra
    // come back, each member's log in a new file. The other array records on: every record it sent
    // reaches the job in order, its members' logs in one file each.
    void arrayStreamDropsAndReturns()
    {
        Array a(4, 700, 101);
        Array b(5, 800, 201);
        QVERIFY2(a.sim->isReady(), qPrintable(a.sim->errorString()));
        QVERIFY2(b.sim->isReady(), qPrintable(b.sim->errorString()));

        QTemporaryDir dir;
        QNetworkAccessManager web;
        TarnJobController ctrl;
        ctrl.setNetworkAccessManager(&web);
        ctrl.setRetryPolicy({100, 400});
        auto job = jobWith({a.id, b.id});
        job->setStreamReg(Regime(0));
        job->logSettings().setLogFftMode(HylLogMode(1));
        job->logSettings().setFftOutputDir(dir.path());
        job->logSettings().setLogFftLength(60);
        ctrl.setJob(job);
        DeviceNoticeLog notices(ctrl);
        const QStringList &told = notices.told;

        ctrl.connectJob(0);
        QTRY_VERIFY_WITH_TIMEOUT(ctrl.jobState() == TarnJobStateReady, 20000);
        for (Array *array : {&a, &b}) {
            HylStreamAdapter *adapter = ctrl.getStreamers(HylStreamSpectrum)->value(array->id);
            QVERIFY(adapter);
            ctrl.connectStreamHandler(adapter, &array->received, nullptr);
        }
        // Each member's spectrum log tells the files it opens; the loggers work in threads of their own.
        QObject scope;
        QHash<int, int> memberFiles;
        for (KvlSpecLogger *logger : ctrl.specLoggers()) {
            const int serial = logger->devId().serialNo();
            connect(logger, &KvlSpecLogger::newFileCreated, &scope,
                    [&memberFiles, serial] { ++memberFiles[serial]; });
        }
        QCOMPARE(memberFiles.size(), 0);
        QCOMPARE(ctrl.specLoggers().size(), 4);
        ctrl.startJob();
        QTRY_VERIFY_WITH_TIMEOUT(a.received.bySerial.value(102) >= 2 && b.received.bySerial.value(202) >= 2,
                                 20000);
        const QHash<int, int> oneEach{{101, 1}, {102, 1}, {201, 1}, {202, 1}};
        QTRY_COMPARE(memberFiles, oneEach);
        notices.clear();

        a.sim->qvrWeb()->addFault({SimFault::Refuse, 0, -1});
        a.sim->qvrWeb()->disconnectClients();
        const QString name = QString::fromStdString(a.id.friendlyName());
        QTRY_VERIFY_WITH_TIMEOUT(
            told.contains(name + ": spectrum stream connection lost; next attempt in 0.1 s"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            told.contains(name + ": spectrum stream connection lost; next attempt in 0.2 s"), 10000);
        const int bAtFault = b.received.bySerial.value(202);
        QTRY_VERIFY_WITH_TIMEOUT(b.received.bySerial.value(202) >= bAtFault + 3, 10000);
        QVERIFY(ctrl.isRetrying(a.id));
        const int connectionsWhileRefused = a.sim->qvrWeb()->connectionCount();

        a.sim->qvrWeb()->clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(told.contains(name + ": spectrum stream streams again"), 10000);
        const QHash<int, int> atReturn = a.received.bySerial;
        QTRY_VERIFY_WITH_TIMEOUT(a.received.bySerial.value(101) >= atReturn.value(101) + 2
                                     && a.received.bySerial.value(102) >= atReturn.value(102) + 2,
                                 10000);
        QCOMPARE(a.sim->qvrWeb()->connectionCount(), connectionsWhileRefused + 1);
        const QHash<int, int> newFilesForA{{101, 2}, {102, 2}, {201, 1}, {202, 1}};
        QTRY_COMPARE(memberFiles, newFilesForA);
        QCOMPARE(ctrl.jobState(), TarnJobStateRunning);
        QVERIFY(!ctrl.isRetrying(a.id));
        QVERIFY(!ctrl.isRetrying(b.id));
        for (const QString &text : std::as_const(told))
            QVERIFY2(!text.startsWith(QString::fromStdString(b.id.friendlyName())), qPrintable(text));

        // The healthy array lost nothing: from the first record of its stream (the ones before went to
        // the look-up of its members) to the last it sent, each came, one after another.
        const QList<uint64_t> &seqs = b.received.seqs;
        const auto sent = [&b] {
            return uint64_t(b.sim->qvrWeb()->recordsSent());
        };
        QTRY_VERIFY(!seqs.isEmpty() && seqs.last() >= sent());
        QVERIFY(seqs.size() >= 10);
        for (qsizetype i = 1; i < seqs.size(); ++i)
            QVERIFY2(
                seqs.at(i) == seqs.at(i - 1) + 1,
                qPrintable(
                    QStringLiteral("record %1: %2 after %3").arg(i).arg(seqs.at(i)).arg(seqs.at(i - 1))));
        ctrl.stopJob();
        QCOMPARE(memberFiles, newFilesForA);
        ctrl.disconnectJob();
    }

    // A job of an array and a hydrophone: each device reports what its own kind can (an array answers
    // no trigger enquiry, a hydrophone's settings connect no streams), and the job is ready once both
    // have. Both record: the array's members their spectrum logs, the hydrophone its waveform files and
    // its spectrum log. The array sends spectra only: the job's waveform logging gives it no waveform
    // stream and no WAV logger, and nothing of it is started on a port it does not serve. A drop of the
    // hydrophone's waveform stream is its own: the array records on in the same files while the
    // hydrophone comes back.
    void mixedJobIsReadyAndRecordsEveryDevice()
    {
        LogCapture log;
        Array array(6, 900, 301);
        Member hydrophone(7, 503);
        QVERIFY2(array.sim->isReady(), qPrintable(array.sim->errorString()));
        QVERIFY2(hydrophone.sim->isReady(), qPrintable(hydrophone.sim->errorString()));
        QVERIFY(hydrophone.ftp.isListening());

        QTemporaryDir dir;
        QNetworkAccessManager web;
        TarnJobController ctrl;
        ctrl.setNetworkAccessManager(&web);
        ctrl.setRetryPolicy({100, 400});
        auto job = jobWith({array.id, hydrophone.id});
        job->setStreamReg(Regime(0));
        job->logSettings().setLogWAVEMode(HylLogMode(1));
        job->logSettings().setWavOutputDir(dir.path());
        job->logSettings().setLogWAVELength(60);
        job->logSettings().setLogFftMode(HylLogMode(1));
        job->logSettings().setFftOutputDir(dir.path());
        job->logSettings().setLogFftLength(60);
        ctrl.setJob(job);
        DeviceNoticeLog notices(ctrl);
        QStringList streamErrors;
        QObject scope;
        connect(&ctrl, &TarnJobController::streamErrorMsg, &scope,
                [&streamErrors](const QString &text) { streamErrors << text; });

        ctrl.connectJob(0);
        QTRY_VERIFY2_WITH_TIMEOUT(ctrl.jobState() == TarnJobStateReady,
                                  qPrintable(QStringLiteral("flags: array %1, hydrophone %2")
                                                 .arg(ctrl.channelFlags(array.id), 0, 16)
                                                 .arg(ctrl.channelFlags(hydrophone.id), 0, 16)),
                                  20000);
        QCOMPARE(ctrl.channelFlags(array.id) & ChannelTrigEnquired, 0u);
        HylStreamAdapter *spectra = ctrl.getStreamers(HylStreamSpectrum)->value(array.id);
        HylStreamAdapter *waves = ctrl.getStreamers(HylStreamWaveform)->value(hydrophone.id);
        QVERIFY(spectra && waves);
        QVERIFY(!ctrl.getStreamers(HylStreamWaveform)->contains(array.id));
        QVERIFY(!ctrl.wavLoggers().contains(array.id));
        ctrl.connectStreamHandler(spectra, &array.received, nullptr);
        ctrl.connectStreamHandler(waves, &hydrophone.received, nullptr);
        QHash<int, int> specFiles;
        for (KvlSpecLogger *logger : ctrl.specLoggers()) {
            const int serial = logger->devId().serialNo();
            connect(logger, &KvlSpecLogger::newFileCreated, &scope,
                    [&specFiles, serial] { ++specFiles[serial]; });
        }
        int wavStops = 0;
        connect(ctrl.wavLoggers().value(hydrophone.id), &KvlWavLogger::loggingStopped, &scope,
                [&wavStops] { ++wavStops; });

        ctrl.startJob();
        QTRY_VERIFY_WITH_TIMEOUT(
            array.received.bySerial.value(302) >= 2 && hydrophone.received.samples >= kWavRate, 20000);
        const QHash<int, int> oneEach{{301, 1}, {302, 1}, {503, 1}};
        QTRY_COMPARE(specFiles, oneEach);
        notices.clear();

        hydrophone.sim->wav()->disconnectClients();
        const qint64 atDrop = hydrophone.received.samples;
        const QHash<int, int> arrayAtDrop = array.received.bySerial;
        QTRY_VERIFY_WITH_TIMEOUT(hydrophone.received.samples >= atDrop + kWavRate, 20000);
        QVERIFY(array.received.bySerial.value(301) >= arrayAtDrop.value(301) + 2);
        QVERIFY(array.received.bySerial.value(302) >= arrayAtDrop.value(302) + 2);
        QCOMPARE(ctrl.jobState(), TarnJobStateRunning);
        QVERIFY(!ctrl.isRetrying(array.id));
        for (const QString &text : std::as_const(notices.told))
            QVERIFY2(!text.startsWith(QString::fromStdString(array.id.friendlyName())), qPrintable(text));

        // The drop may have closed a file already: the stop closes the one written now.
        const int stopsBefore = wavStops;
        ctrl.stopJob();
        QTRY_VERIFY(wavStops > stopsBefore);
        QCOMPARE(specFiles, oneEach);
        const Recorded waved = recorded(dir.path(), 503);
        QVERIFY2(waved.files >= 1 && waved.samples >= atDrop + kWavRate,
                 qPrintable(QStringLiteral("%1 samples in %2 files").arg(waved.samples).arg(waved.files)));
        for (int serial : {900, 301, 302})
            QCOMPARE(recorded(dir.path(), serial).files, 0);
        ctrl.disconnectJob();
        const QString arrayName = QString::fromStdString(array.id.friendlyName());
        for (const QString &text : std::as_const(streamErrors))
            QVERIFY2(!text.contains(arrayName), qPrintable(text));
        for (const LogCapture::Line &line : log.lines())
            QVERIFY2(line.text.find("before port is connected") == std::string::npos
                         || line.text.find(" 900") == std::string::npos,
                     line.text.c_str());
    }
};

QTEST_MAIN(TestJobDevRetry)
#include "tst_jobdevretry.moc"
