// The job controller's loggers: WAV, spectrum and sensors loggers made from the job's log settings in
// their own threads, kept when a chain is built again, and local recording switched on and off while
// an adapter keeps emitting, with nothing recorded lost or written twice.
#include <QtTest>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

#include "hyiface/device/HylJobSettingsTag.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtcommon/logging/KvlWavLogger.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/DataCollectEncoder.h"
#include "support/FullDisk.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "support/LoggerPayloads.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

using Access = TarnJobControllerTestAccess;

constexpr int32_t kStartTime = 1741953600; // a whole multiple of 600 s
constexpr int kSamplesPerPayload = 16;

const HylDeviceId kHydrophone = JobFixture::deviceId(1234);

// A stream adapter without a socket in the device's chain, placed with the controller, and an emitter in
// the adapter's thread, which emits what a device would send from that thread: one event header, then
// numbered data payloads in bursts as fast as it can. Payload k carries the samples k x 16 ... k x 16 + 15,
// so a file shows which payloads it holds and in what order.
class EmittingAdapter : public QObject
{
public:
    EmittingAdapter(TarnJobController &c, HylStreamType type, const HylDeviceId &devId)
        : adapter(
            TarnJobControllerTestAccess::placeAdapters(
                c, devId,
                {type == HylStreamWaveform ? TarnDeviceChain::WavStreamer : TarnDeviceChain::FftStreamer})
                .first())
    {
        moveToThread(adapter->thread());
    }
    ~EmittingAdapter() override
    {
        // Back to the test's thread, where it is deleted; the adapter is its chain's.
        QThread *home = QCoreApplication::instance()->thread();
        QMetaObject::invokeMethod(
            this,
            [this, home] {
                stopTimer();
                moveToThread(home);
            },
            Qt::BlockingQueuedConnection);
    }
    void startEmitting()
    {
        QMetaObject::invokeMethod(this, [this] {
            const HylDeviceId devId = adapter->devId();
            auto header = LoggerPayloads::wavHeader(kStartTime, 0, devId.serialNo());
            auto device = std::make_shared<HylDevice>(HylDeviceType(5));
            emit adapter->eventHeader(header, devId, device);
            deliver({header, device, nullptr});
            m_timer = new QTimer(this);
            connect(m_timer, &QTimer::timeout, this, [this] {
                for (int i = 0; i < 8; ++i)
                    emitOne();
            });
            m_timer->start(1);
        });
    }
    void stopEmitting()
    {
        QMetaObject::invokeMethod(
            this, [this] { stopTimer(); }, Qt::BlockingQueuedConnection);
    }

    HylStreamAdapter *adapter;
    // Payloads whose emission has begun, and those whose emission has returned.
    std::atomic<int> started{0};
    std::atomic<int> emitted{0};

private:
    void emitOne()
    {
        const int k = emitted.load();
        started.store(k + 1);
        if (k * kSamplesPerPayload >= 32767 - kSamplesPerPayload)
            return; // samples are 16-bit
        auto data = LoggerPayloads::dataPayload(kStartTime, 0, uint32_t(k * kSamplesPerPayload),
                                                kSamplesPerPayload, 1, 0x82, k * kSamplesPerPayload);
        emit adapter->streamDataReady(data, adapter->devId());
        deliver({nullptr, nullptr, data});
        emitted.store(k + 1);
    }
    // As the adapter does: each header and payload also in a delivery, for the consumers that take them
    // so (a consumer fed both ways records everything twice).
    void deliver(HylStreamDelivery::Item item)
    {
        auto delivery = std::make_shared<HylStreamDelivery>();
        delivery->items.push_back(std::move(item));
        emit adapter->streamDelivered(std::move(delivery), adapter->devId());
    }
    void stopTimer()
    {
        delete m_timer;
        m_timer = nullptr;
    }
    QTimer *m_timer = nullptr;
};

QByteArray soxSamples(const QString &path)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {path, QStringLiteral("-t"), QStringLiteral("s16"), QStringLiteral("-")});
    sox.waitForFinished(60000);
    return sox.readAllStandardOutput();
}

// A controller whose current job logs waveforms (10 min files) and spectra (5 min files) into a
// temporary folder.
struct RecordingJob
{
    explicit RecordingJob(const QList<HylDeviceId> &channels = {kHydrophone})
        : job(jobs.makeCurrentJob(channels))
    {
        CLogSettings &log = job->logSettings();
        log.setLogWAVEMode(HylLogMode(1));
        log.setLogWAVELength(10);
        log.setWavOutputDir(dir.path());
        log.setLogFftMode(HylLogMode(1));
        log.setLogFftLength(5);
        log.setFftOutputDir(dir.path());
    }
    CLogSettings &log() { return job->logSettings(); }

    QTemporaryDir dir;
    JobFixture jobs;
    TarnJobController &c = *jobs.controller;
    std::shared_ptr<TarnJob> job;
};

const QString kAdvice = QStringLiteral(
    "Please ensure that there is space on the disk and that you have permission to write to the destination "
    "directory.");

// The warning boxes the program shows.
QList<QMessageBox *> warningBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

} // namespace

class TestJobControllerLoggers : public QObject
{
    Q_OBJECT
private slots:
    void wavLoggerIsMadeOnceInItsThread()
    {
        RecordingJob r;
        TarnJobController &c = r.c;
        r.jobs.clearCurrentJob();
        QVERIFY(!c.createWAVLoggers(kHydrophone));
        r.jobs.makeCurrentJob({kHydrophone}); // WAV logging off
        QVERIFY(!c.createWAVLoggers(kHydrophone));
        QVERIFY(c.wavLoggers().isEmpty());

        TarnJobControllerTestAccess::setJob(c, r.job);
        KvlWavLogger *logger = c.createWAVLoggers(kHydrophone);
        QVERIFY(logger);
        QCOMPARE(logger->fileLength(), 600); // 10 minutes
        QCOMPARE(logger->folder(), r.dir.path());
        QCOMPARE(c.createWAVLoggers(kHydrophone), logger);
        QCOMPARE(c.wavLoggers().size(), 1);
        QCOMPARE(logger->thread(), c.thrWavLoggers().value(kHydrophone));
        QVERIFY(logger->thread() != QThread::currentThread() && logger->thread()->isRunning());
        const QPointer<KvlWavLogger> guard(logger);
        c.clearStreamThreads();
        QVERIFY(!guard); // deleted in its thread before the thread ended
    }

    // A stand-in adapter emits steadily while WAV recording is switched on, on again, then off: the file
    // holds every payload from the first on to the off once, in order, and nothing sent after the off.
    void switchingRecordingLosesAndRepeatsNothing()
    {
        RecordingJob r;
        TarnJobController &c = r.c;
        QTemporaryDir &dir = r.dir;
        EmittingAdapter source(c, HylStreamWaveform, kHydrophone);
        KvlWavLogger *logger = c.createWAVLoggers(kHydrophone);
        QPointer<KvlWavLogger> guard(logger);
        std::atomic<uint32_t> maxLen{0};
        connect(
            logger, &KvlWavLogger::logProgress, logger, [&maxLen](uint32_t, uint32_t len) { maxLen = len; },
            Qt::DirectConnection);
        int stopped = 0;
        QObject counting; // ends before the job: a stop its teardown sends later counts nowhere
        connect(logger, &KvlWavLogger::loggingStopped, &counting, [&stopped] { ++stopped; });
        QSignalSpy toggled(&c, &TarnJobController::localRecordToggled);

        c.setLocalRecEnabled(HylStreamWaveform, true);
        source.startEmitting();
        QTRY_VERIFY(source.emitted >= 400);
        // Switched on again and again while payloads keep coming: none may slip between the calls.
        constexpr int kAgain = 300;
        for (int i = 0; i < kAgain; ++i)
            c.setLocalRecEnabled(HylStreamWaveform, true);
        QTRY_VERIFY(source.emitted >= 800);
        const int before = source.emitted;
        c.setLocalRecEnabled(HylStreamWaveform, false);
        const int after = source.started;
        QTRY_COMPARE(stopped, 1);
        QTRY_VERIFY(source.emitted >= after + 100); // still emitting, into no file
        source.stopEmitting();
        QCOMPARE(toggled.count(), kAgain + 2);
        QCOMPARE(toggled.last().at(1).toBool(), false);

        const QStringList files = LoggerPayloads::filesIn(dir.path());
        QCOMPARE(files, QStringList{QStringLiteral("TNW1234_20250314_120000.wav")});
        QCOMPARE(maxLen.load(), 600u);
        const QByteArray samples = soxSamples(dir.filePath(files.first()));
        const int count = int(samples.size() / 2);
        QVERIFY2(count % kSamplesPerPayload == 0, qPrintable(QString::number(count)));
        const int payloads = count / kSamplesPerPayload;
        QVERIFY2(
            payloads >= before && payloads <= after,
            qPrintable(
                QStringLiteral("%1 payloads written, %2..%3 expected").arg(payloads).arg(before).arg(after)));
        const auto *s = reinterpret_cast<const uint8_t *>(samples.constData());
        for (int i = 0; i < count; ++i)
            QCOMPARE(int16_t(s[2 * i] | s[2 * i + 1] << 8), int16_t(i));
        QVERIFY(guard);
    }

    // A full disk stops the recording of waveforms: the user is told which device and what stopped, with
    // the advice, on the status line and in a warning box. Another logger failing while the box is open
    // joins it, the advice once, its line with what the system said of it too; a failure after the box was
    // closed gets a box of its own.
    void fullDiskIsToldInOneBox()
    {
        RecordingJob r;
        TarnJobController &c = r.c;
        QSignalSpy errors(&c, &TarnJobController::signalErrorMes);
        EmittingAdapter source(c, HylStreamWaveform, kHydrophone);
        KvlWavLogger *logger = c.createWAVLoggers(kHydrophone);
        QSignalSpy failed(logger, &KvlWavLogger::loggingFailed);
        {
            // Room for the first bytes only: what the file is handed stays in its buffers until the
            // switch-off finishes it, which fails.
            FullDisk full(16);
            QVERIFY(full.isActive());
            c.setLocalRecEnabled(HylStreamWaveform, true);
            source.startEmitting();
            QTRY_VERIFY(source.emitted >= 100);
            c.setLocalRecEnabled(HylStreamWaveform, false);
            QTRY_COMPARE(failed.count(), 1);
            source.stopEmitting();
        }
        const QString wavStopped = QStringLiteral("Hydrel HF #1234: WAV recording stopped: ");
        QTRY_COMPARE(warningBoxes().size(), 1);
        QMessageBox *box = warningBoxes().first();
        QCOMPARE(box->windowTitle(), QStringLiteral("Warning!"));
        QVERIFY2(box->text().startsWith(wavStopped + QStringLiteral("Failed to ")), qPrintable(box->text()));
        QVERIFY(box->text().endsWith(QStringLiteral("\n\n") + kAdvice));
        QCOMPARE(errors.count(), 1);
        QVERIFY(QString::fromStdString(errors.first().first().value<std::string>()).startsWith(wavStopped));

        QList<KvlSpecLogger *> spectra;
        c.createSpecFFTLoggers(kHydrophone, &spectra);
        QCOMPARE(spectra.size(), 1);
        {
            // The spectrum log's header finds the disk full (a file-size limit: the system says "File too
            // large").
            FullDisk full(16);
            QVERIFY(full.isActive());
            KvlSpecLogger *spectrum = spectra.first();
            QMetaObject::invokeMethod(
                spectrum,
                [spectrum] {
                    spectrum->handleEventHdr(LoggerPayloads::fftHeader(1741953605, 0, 1234), kHydrophone,
                                             std::make_shared<HylDevice>());
                },
                spectrum->thread() == QThread::currentThread() ? Qt::DirectConnection
                                                               : Qt::BlockingQueuedConnection);
        }
        QTRY_VERIFY2(box->text().contains(QStringLiteral(
                         "\nHydrel HF #1234: spectrum recording stopped: File too large.\n\n")),
                     qPrintable(box->text()));
        QCOMPARE(warningBoxes().size(), 1);
        QCOMPARE(box->text().count(kAdvice), 1);
        for (GuiRender::Theme theme : {GuiRender::Theme::Light, GuiRender::Theme::Dark}) {
            GuiRender::applyTheme(box, theme);
            GuiRender::render(box, QStringLiteral("RecordingStoppedBox-%1").arg(GuiRender::themeName(theme)));
        }

        const QPointer<QMessageBox> first(box);
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!first);
        emit spectra.first()->loggingFailed(QStringLiteral("\n") + kAdvice);
        QTRY_COMPARE(warningBoxes().size(), 1);
        QCOMPARE(warningBoxes().first()->text(),
                 QStringLiteral("Hydrel HF #1234: spectrum recording stopped.\n\n") + kAdvice);
        warningBoxes().first()->button(QMessageBox::Ok)->click();
    }

    // The device's sensor stream runs continuously while waveforms are recorded and goes back to 3 s
    // requests after; the files end 10 ms after the switch-off.
    void sensorStreamFollowsWaveformRecording()
    {
        RecordingJob r;
        TarnJobController &c = r.c;
        QTemporaryDir &dir = r.dir;
        Access::placeAdapters(c, kHydrophone, {TarnDeviceChain::WavStreamer, TarnDeviceChain::SensStreamer});
        KvlWavLogger *logger = c.createWAVLoggers(kHydrophone);
        int stopped = 0;
        QObject counting; // ends before the job: a stop its teardown sends later counts nowhere
        connect(logger, &KvlWavLogger::loggingStopped, &counting, [&stopped] { ++stopped; });
        QSignalSpy starts(&c, &TarnJobController::startSensorsStreamsDevId);
        QSignalSpy durations(&c, &TarnJobController::signalSetDuration);

        c.setLocalRecEnabled(HylStreamWaveform, true);
        QTRY_COMPARE(starts.count(), 1);
        QCOMPARE(starts.first().at(2).value<quint16>(), quint16(0));
        QCOMPARE(stopped, 0);
        c.setLocalRecEnabled(HylStreamWaveform, false);
        QCOMPARE(durations.count(), 1);
        QCOMPARE(durations.first().at(0).value<quint16>(), quint16(3));
        QTRY_COMPARE(stopped, 1);
    }

    void spectrumRecordingOnTwiceWritesEachSpectrumOnce()
    {
        RecordingJob r;
        TarnJobController &c = r.c;
        QTemporaryDir &dir = r.dir;
        HylStreamAdapter *adapter
            = Access::placeAdapters(c, kHydrophone, {TarnDeviceChain::FftStreamer}).first();
        QList<KvlSpecLogger *> loggers;
        c.createSpecFFTLoggers(kHydrophone, &loggers);
        QCOMPARE(loggers.size(), 1);
        int stopped = 0;
        QObject counting; // ends before the job: a stop its teardown sends later counts nowhere
        connect(loggers.first(), &KvlSpecLogger::loggingStopped, &counting, [&stopped] { ++stopped; });

        c.setLocalRecEnabled(HylStreamSpectrum, true);
        c.setLocalRecEnabled(HylStreamSpectrum, true);
        emit adapter->eventHeader(LoggerPayloads::fftHeader(kStartTime, 0, 1234), kHydrophone,
                                  std::make_shared<HylDevice>(HylDeviceType(5)));
        for (int i = 0; i < 5; ++i)
            emit adapter->streamDataReady(
                LoggerPayloads::spectrumPayload(kStartTime + i, 0, uint32_t(512 * i), {1, 2, 3, 4}),
                kHydrophone);
        c.setLocalRecEnabled(HylStreamSpectrum, false);
        QTRY_COMPARE(stopped, 1);

        const QStringList files = LoggerPayloads::filesIn(dir.path());
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().startsWith(QStringLiteral("TNF1234_")));
        QCOMPARE(LoggerPayloads::dataLines(dir.filePath(files.first())).size(), 5);
    }

    // A device polled over its command channel, its adapter's thread held (as a loaded machine holds
    // it) while the channel hands it answers: the answers handed over before the stop reach the file,
    // the one handed over after it does not.
    void stopKeepsTheAnswersReceivedBeforeIt_data()
    {
        QTest::addColumn<bool>("waves");
        QTest::newRow("spectra") << false;
        QTest::newRow("waveforms") << true;
    }
    void stopKeepsTheAnswersReceivedBeforeIt()
    {
        QFETCH(bool, waves);
        RecordingJob r;
        TarnJobController &c = r.c;
        const HylStreamType type = waves ? HylStreamWaveform : HylStreamSpectrum;
        r.job->setStreamReg(waves ? TarnDeviceSettings::StreamWaves : TarnDeviceSettings::StreamSpectra);
        if (waves)
            r.job->jobDevSettings(kHydrophone)->setTag(std::make_shared<HylWavLogModeTag>(1));
        else
            r.job->jobDevSettings(kHydrophone)->setTag(std::make_shared<HylSpecLogModeTag>(1));
        HylStreamAdapter *adapter
            = Access::placeAdapters(c, kHydrophone,
                                    {waves ? TarnDeviceChain::WavStreamer : TarnDeviceChain::FftStreamer})
                  .first();
        int stopped = 0;
        QObject counting; // ends before the job: a stop its teardown sends later counts nowhere
        if (waves) {
            connect(c.createWAVLoggers(kHydrophone), &KvlWavLogger::loggingStopped, &counting,
                    [&stopped] { ++stopped; });
        } else {
            QList<KvlSpecLogger *> loggers;
            c.createSpecFFTLoggers(kHydrophone, &loggers);
            QCOMPARE(loggers.size(), 1);
            connect(loggers.first(), &KvlSpecLogger::loggingStopped, &counting, [&stopped] { ++stopped; });
        }
        c.setLocalRecEnabled(type, true);

        QSemaphore gate;
        // Released on every way out: the adapter's thread must end with the job.
        const std::unique_ptr<QSemaphore, void (*)(QSemaphore *)> opened(&gate,
                                                                         [](QSemaphore *g) { g->release(); });
        QMetaObject::invokeMethod(
            adapter, [&gate] { gate.acquire(); }, Qt::QueuedConnection);
        // Queued into the adapter's thread, as the channel's answers are.
        constexpr int kBlock = 100;
        const auto handOver = [adapter, waves](int k) {
            DataCollectEncoder answer;
            if (waves) {
                DcWaveBlock block;
                block.seqNum = uint16_t(k);
                block.samples.assign(3 * kBlock, uint8_t(k + 1));
                answer.wave(block).wavTime(uint32_t(k * kBlock), kStartTime);
            } else {
                DcSpectrum spectrum;
                spectrum.seqNum = uint16_t(k);
                spectrum.bins.assign(512, uint8_t(k + 1));
                answer.spectrum(spectrum).specTime(uint32_t(k * 512), kStartTime);
            }
            const std::vector<uint8_t> payload = answer.payload();
            std::shared_ptr<const HylDataCollectCmd> collected(
                HylDataCollectCmd::create(payload.data(), payload.size()));
            QMetaObject::invokeMethod(
                adapter, [adapter, collected] { adapter->handleDataCollectMessage(collected); },
                Qt::QueuedConnection);
        };
        for (int k = 0; k < 3; ++k)
            handOver(k);
        c.setLocalRecEnabled(type, false);
        handOver(3);
        gate.release();
        QTRY_COMPARE(stopped, 1);

        const QStringList files = LoggerPayloads::filesIn(r.dir.path());
        QCOMPARE(files.size(), 1);
        const QString path = r.dir.filePath(files.first());
        if (waves)
            QCOMPARE(soxSamples(path).size() / 2, 3 * kBlock);
        else
            QCOMPARE(LoggerPayloads::dataLines(path).size(), 3);
    }

    void switchingWithNoAdaptersOnlyReports()
    {
        JobFixture jobs;
        TarnJobController &c = *jobs.controller;
        QSignalSpy toggled(&c, &TarnJobController::localRecordToggled);
        c.setLocalRecEnabled(HylStreamSpectrum, true);
        c.setLocalRecEnabled(HylStreamEpoch, true); // no such recording: nothing, no signal
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.first().at(0).value<HylStreamType>(), HylStreamSpectrum);
    }

    // An array device of three members: one logger per member under the member's id, each in a thread
    // of its own, stamped with the recording computer, user, program and job; a second build keeps them.
    void arrayMembersGetALoggerEach()
    {
        qputenv("USER", "diver");
        HylDeviceId qvr(HYL_DEV_QVR, 500);
        std::vector<HylDeviceId> members;
        for (int serial : {501, 502, 503}) {
            HylDeviceId member(HYL_DEV_HYDREL_HF, uint16_t(serial));
            member.setHostDevNo(500);
            members.push_back(member);
        }
        qvr.setDevIdList(members);
        RecordingJob r({qvr});
        TarnJobController &c = r.c;
        r.job->jobDetails().setClient(QStringLiteral("Harbour"));
        r.log().setFftComment(QStringLiteral("pier"));

        QList<KvlSpecLogger *> loggers;
        c.createSpecFFTLoggers(qvr, &loggers);
        QCOMPARE(loggers.size(), 3);
        QCOMPARE(c.specLoggers().size(), 3);
        QSet<QThread *> threads;
        for (int i = 0; i < 3; ++i) {
            KvlSpecLogger *logger = loggers.at(i);
            QCOMPARE(c.specLoggers().value(members[size_t(i)]), logger);
            QCOMPARE(logger->devId().hostDevNo(), uint16_t(500));
            QCOMPARE(logger->prefix(), QStringLiteral("TNF") + QString::number(501 + i));
            QCOMPARE(logger->fileLenSecs(), 300);
            QCOMPARE(logger->thread(), c.thrSpecLoggers().value(members[size_t(i)]));
            threads.insert(logger->thread());
            KvlSpectrumFileHeader *header = logger->fileHeader();
            QCOMPARE(QString::fromStdString(header->userName()), QStringLiteral("diver"));
            QCOMPARE(QString::fromStdString(header->clientName()), QStringLiteral("Harbour"));
            QVERIFY(
                QString::fromStdString(header->author()).startsWith(QStringLiteral("Kelvane' qtgui_tst_")));
        }
        QCOMPARE(threads.size(), 3);

        QList<KvlSpecLogger *> again;
        c.createSpecFFTLoggers(qvr, &again);
        QCOMPARE(again, loggers);
        QCOMPARE(c.specLoggers().size(), 3);
        const QList<QPointer<KvlSpecLogger>> guards(loggers.cbegin(), loggers.cend());
        c.clearStreamThreads();
        for (const QPointer<KvlSpecLogger> &guard : guards)
            QVERIFY(!guard); // deleted in its thread before the thread ended
    }

    // Spectra logged from the WAV side end and go with the device's WAV adapter.
    void spectrumLoggersFollowTheWavAdapterWhenLoggedFromWaveforms()
    {
        RecordingJob r;
        TarnJobController &c = r.c;
        r.log().setFftFromWAVE(HylLogMode(1));
        HylStreamAdapter *adapter
            = Access::placeAdapters(c, kHydrophone, {TarnDeviceChain::WavStreamer}).first();
        QList<KvlSpecLogger *> loggers;
        c.createSpecFFTLoggers(kHydrophone, &loggers);
        c.createSpecFFTLoggers(kHydrophone, &loggers); // connections made once
        QCOMPARE(loggers.size(), 2);
        QPointer<KvlSpecLogger> logger(loggers.first());
        int stopped = 0;
        QObject counting; // ends before the job: a stop its teardown sends later counts nowhere
        connect(logger, &KvlSpecLogger::loggingStopped, &counting, [&stopped] { ++stopped; });

        emit adapter->streamStopped();
        QTRY_COMPARE(stopped, 1);
        TarnWiring::deleteInItsThread(adapter, 5000);
        QTRY_VERIFY(!logger);
        QCOMPARE(stopped, 1);
        QTRY_VERIFY(!Access::wavStreamers(c).contains(kHydrophone)); // the map follows its chain
    }

    // Battery logging switched on twice: one line per status frame; switched off, the file ends and the
    // logger goes back to accelerometer/magnetometer parameters.
    void batteryLoggingOnTwiceLogsEachRecordOnce()
    {
        RecordingJob r;
        TarnJobController &c = r.c;
        r.log().setBatteryDir(r.dir.path());
        r.log().setLogAccMagLength(2);
        r.log().setAccMagOutputDir(r.dir.filePath(QStringLiteral("am")));
        std::shared_ptr<HylDevice> device = foundDevice(1234, 0);
        device->setTimeUtc(kStartTime + 5);
        Access::devControllers(c).insert(kHydrophone,
                                         KvlDeviceController::createController(device, HYL_CONNTYPE_TCP));
        HylStreamAdapter *adapter
            = Access::placeAdapters(c, kHydrophone, {TarnDeviceChain::SensStreamer}).first();

        c.sensorsLog(true);
        c.sensorsLog(true);
        QCOMPARE(r.log().logBatteryMode(), HylLogMode(1));
        auto *logger = qobject_cast<KvlSensorsLogger *>(c.sensLoggers().value(kHydrophone));
        QVERIFY(logger);
        QPointer<KvlSensorsLogger> guard(logger);
        int stopped = 0;
        QObject counting; // ends before the job: a stop its teardown sends later counts nowhere
        connect(logger, &KvlSensorsLogger::loggingStopped, &counting, [&stopped] { ++stopped; });
        for (int i = 0; i < 4; ++i)
            emit adapter->streamStatusData(LoggerPayloads::sensorStatus(), kHydrophone);
        c.sensorsLog(false);
        QCOMPARE(r.log().logBatteryMode(), HylLogMode(0));
        QTRY_COMPARE(stopped, 1);
        QTRY_COMPARE(logger->logType(), SENSOR_LOG_TYPE(0));
        QCOMPARE(logger->writer().maxNumRecs(), 120);
        QCOMPARE(logger->logPath(), r.dir.filePath(QStringLiteral("am")));

        const QStringList files = LoggerPayloads::filesIn(r.dir.path());
        QCOMPARE(files, QStringList{QStringLiteral("BAT1234_20250314_120005.txt")});
        QCOMPARE(LoggerPayloads::dataLines(r.dir.filePath(files.first())).size(), 4);

        TarnWiring::deleteInItsThread(adapter, 5000);
        QTRY_VERIFY(!guard);
        QTRY_VERIFY(!Access::sensStreamers(c).contains(kHydrophone)); // the map follows its chain
    }

    void sensorsLoggerTakesItsLengthsAndKind_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("maxRecs");
        QTest::addColumn<bool>("subfolderBattery");
        // The constructor gets the acc/mag length x 60 for both kinds; the battery record limit is the
        // stored value as it is.
        QTest::newRow("accelerometer/magnetometer") << 0 << "AM1234" << 420 << false;
        QTest::newRow("battery") << 1 << "BAT1234" << 250 << true;
    }
    void sensorsLoggerTakesItsLengthsAndKind()
    {
        QFETCH(int, type);
        QFETCH(QString, prefix);
        QFETCH(int, maxRecs);
        QFETCH(bool, subfolderBattery);
        RecordingJob r;
        TarnJobController &c = r.c;
        QTemporaryDir &dir = r.dir;
        auto *adapter = new HylStreamAdapter(HylStreamSensor, 51681, kHydrophone, 1000, false);
        r.jobs.clearCurrentJob();
        c.createSensLogger(kHydrophone, adapter, SENSOR_LOG_TYPE(type));
        TarnJobControllerTestAccess::setJob(c, r.job);
        CLogSettings &log = r.log();
        log.setLogAccMagLength(7);
        log.setLogBatteryLength(250);
        log.setAccMagOutputDir(dir.filePath(QStringLiteral("am")));
        log.setBatteryDir(dir.filePath(QStringLiteral("bat")));
        c.createSensLogger(kHydrophone, adapter, SENSOR_LOG_TYPE(type)); // its mode is off
        c.createSensLogger(kHydrophone, adapter, SENSOR_LOG_TYPE(2));
        QVERIFY(c.sensLoggers().isEmpty());

        log.setLogAccMagMode(HylLogMode(1));
        log.setLogBatteryMode(HylLogMode(1));
        c.createSensLogger(kHydrophone, adapter, SENSOR_LOG_TYPE(type));
        c.createSensLogger(kHydrophone, adapter, SENSOR_LOG_TYPE(type));
        QCOMPARE(c.sensLoggers().size(), 1);
        auto *logger = qobject_cast<KvlSensorsLogger *>(c.sensLoggers().value(kHydrophone));
        QVERIFY(logger);
        QPointer<KvlSensorsLogger> guard(logger);
        QCOMPARE(logger->prefix(), prefix);
        QCOMPARE(logger->fileLenSecs(), 420);
        QCOMPARE(logger->writer().maxNumRecs(), maxRecs);
        QCOMPARE(logger->logType(), SENSOR_LOG_TYPE(type));
        QCOMPARE(logger->logPath(),
                 dir.filePath(subfolderBattery ? QStringLiteral("bat") : QStringLiteral("am")));
        QCOMPARE(logger->devId(), kHydrophone);
        QCOMPARE(logger->thread(), c.thrSensLoggers().value(kHydrophone));

        // The disconnection ends the device's chain: the logger, its entry and its thread go with it.
        Access::disconnect(c);
        QVERIFY(c.sensLoggers().isEmpty());
        QVERIFY(c.thrSensLoggers().isEmpty());
        QVERIFY(!guard);
        delete adapter;
    }
};

QTEST_MAIN(TestJobControllerLoggers)
#include "tst_jobcontrollerloggers.moc"
