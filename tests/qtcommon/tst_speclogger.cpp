/*
 * Feeds hand-made headers, spectra, statistics and sensor records to the loggers, then checks the
 * signals they emit and the files they leave. For spectra, a header with an event key opens and
 * dates the file, and the records that follow add lines until stopLogging closes it. Lines are
 * buffered until then, so a test stops the logger before it reads the file. The shared time
 * 1741953605 makes file names predictable, and signal spies are attached before the first event
 * because an earlier signal would be missed.
 */
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>

#include "hyiface/device/HylJobSettings.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "support/LoggerPayloads.h"

using namespace LoggerPayloads;

namespace {

const HylDeviceId kDevice(HylDeviceType(5), 1234);
const HylDeviceId kOther(HylDeviceType(5), 4321);
// Compared as part of the whole failure message, leading newline included, so a change of wording
// in the logger must be made here too.
const QString kAdvice = QStringLiteral("\nPlease ensure that there is space on the disk and that you have "
                                       "permission to write to the destination "
                                       "directory.");

HylJobSettings fftJob(uint32_t accum, uint32_t rate)
{
    HylJobSettings job;
    job.setFftRate(SampRate(rate));
    job.setFftAccum(accum);
    return job;
}

} // namespace

class TestSpecLogger : public QObject
{
    Q_OBJECT
private slots:
    // Serial 0 in the logger accepts any source; otherwise the two serials must match.
    void logsHeaderAndSpectraOfItsDevice_data()
    {
        QTest::addColumn<uint16_t>("loggerSerial");
        QTest::addColumn<uint16_t>("sourceSerial");
        QTest::addColumn<bool>("logged");
        QTest::newRow("any device") << uint16_t(0) << uint16_t(4321) << true;
        QTest::newRow("its device") << uint16_t(1234) << uint16_t(1234) << true;
        QTest::newRow("another device") << uint16_t(1234) << uint16_t(4321) << false;
    }
    void logsHeaderAndSpectraOfItsDevice()
    {
        QFETCH(uint16_t, loggerSerial);
        QFETCH(uint16_t, sourceSerial);
        QFETCH(bool, logged);
        QTemporaryDir dir;
        KvlSpecLogger logger(600, dir.path(), QStringLiteral("TNF1234"));
        logger.setDevId(HylDeviceId(HylDeviceType(5), loggerSerial));
        logger.setComment(QStringLiteral("calm sea"));
        QSignalSpy files(&logger, &KvlSpecLogger::newFileCreated);
        QSignalSpy times(&logger, &KvlSpecLogger::dataTime);
        QSignalSpy progress(&logger, &KvlSpecLogger::logProgress);
        const HylDeviceId source(HylDeviceType(5), sourceSerial);

        // 2025-03-14 12:00:05 UTC
        logger.handleEventHdr(fftHeader(1741953605, 1000, sourceSerial), source,
                              std::make_shared<HylDevice>());
        // Each spectrum covers 512 x 4 = 2048 samples, so the sample numbers run 0, 2048, 4096.
        for (int i = 0; i < 3; ++i)
            logger.handleData(spectrumPayload(1741953605, 1000, uint32_t(2048 * i), {10, 20, 30}), source);

        if (!logged) {
            QCOMPARE(files.count(), 0);
            QCOMPARE(times.count(), 0);
            QVERIFY(filesIn(dir.path()).isEmpty());
            return;
        }
        QCOMPARE(files.count(), 1);
        QCOMPARE(files.at(0).at(0).toString(), QStringLiteral("TNF1234_20250314_120005.txt"));
        QCOMPARE(times.count(), 1);
        QCOMPARE(times.at(0).at(0).toDateTime(), QDateTime(QDate(2025, 3, 14), QTime(12, 0, 5), Qt::UTC));
        // 512 x 4 points per record at 64000 S/s: 0.032 s each.
        QCOMPARE(progress.count(), 3);
        // Progress comes once per spectrum, in whole seconds: 3 x 0.032 s = 0.096 s gives 0.
        QCOMPARE(progress.at(2).at(0).value<uint32_t>(), 0u);

        logger.stopLogging(); // the writer buffers its lines until the file is closed
        const auto lines = dataLines(dir.filePath(QStringLiteral("TNF1234_20250314_120005.txt")));
        // The second line has event key 1000 and sample number 2048, hence 3048; its time is still
        // 12:00:05, as 0.032 s does not reach the next second.
        QCOMPARE(lines.size(), 3);
        // Time, comment, a tenth of the raw temperature and humidity, sequence = key + sample number, bins.
        QCOMPARE(lines.at(1), QByteArray("12:00:05\tcalm sea\t21.50\t45.00\t3048\t3\t10\t20\t30\t"));
    }

    // The "Sequence #" column is each spectrum's first sample whichever way the device numbers its
    // blocks: in the event key the second's first sample, or each block's own.
    void sequenceColumnIsTheBlocksFirstSampleEitherWay_data()
    {
        QTest::addColumn<bool>("keyPerBlock");
        QTest::newRow("key per second") << false;
        QTest::newRow("key per block") << true;
    }
    void sequenceColumnIsTheBlocksFirstSampleEitherWay()
    {
        QFETCH(bool, keyPerBlock);
        QTemporaryDir dir;
        KvlSpecLogger logger(600, dir.path(), QStringLiteral("TNF1234"));
        const HylDeviceId source(HylDeviceType(5), 1234);
        logger.handleEventHdr(fftHeader(1741953605, 64000, 1234), source, std::make_shared<HylDevice>());
        // For i = 2 the first sample is 64000 + 4096 = 68096 in both rows. In the per-block row
        // the key already is 68096, and adding the sample number again would give 72192, so the
        // logger has to tell the two numberings apart.
        for (uint32_t i = 0; i < 4; ++i)
            logger.handleData(
                spectrumPayload(1741953605, 64000 + (keyPerBlock ? 2048 * i : 0), 2048 * i, {1, 2}), source);
        logger.stopLogging();
        const auto lines = dataLines(dir.filePath(QStringLiteral("TNF1234_20250314_120005.txt")));
        QCOMPARE(lines.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(lines.at(i).split('\t').at(4), QByteArray::number(64000 + 2048 * i));
    }

    // Without a header there is no record interval and no time to name a file by: data still
    // reports progress, as 0, but leaves no file.
    void beforeAnyHeaderNothingIsKnown()
    {
        QTemporaryDir dir;
        KvlSpecLogger logger(600, dir.path(), QStringLiteral("P"));
        QSignalSpy progress(&logger, &KvlSpecLogger::logProgress);
        logger.handleData(spectrumPayload(1741953605, 1000, 2048, {1, 2}), kDevice);
        QCOMPARE(progress.count(), 1);
        QCOMPARE(progress.at(0).at(0).value<uint32_t>(), 0u);
        QVERIFY(filesIn(dir.path()).isEmpty());

        // A header without an event key writes nothing.
        using namespace StreamEncoder;
        // Joins only the device and spectrum setup chunks. With no event key there is no time,
        // hence neither a dataTime signal nor a file.
        auto keyless = read<HylStreamEventHeaderPayload>(
            cat({deviceInfo(0, 5, {1, 2, 3}, 1234, -1700), fftSetup(1, 64000, 1024, 0, 2, 512, 4, 0)}),
            HylStreamSpectrum);
        QSignalSpy times(&logger, &KvlSpecLogger::dataTime);
        logger.handleEventHdr(keyless, kDevice, std::make_shared<HylDevice>());
        QCOMPARE(times.count(), 0);
        QVERIFY(filesIn(dir.path()).isEmpty());
    }

    void progressCountsRecordsOfTheCurrentFile()
    {
        QTemporaryDir dir;
        KvlSpecLogger logger(600, dir.path(), QStringLiteral("P"));
        QSignalSpy progress(&logger, &KvlSpecLogger::logProgress);
        logger.handleEventHdr(fftHeader(1741953605, 0, 1234), kDevice, std::make_shared<HylDevice>());
        // 63 is the first count past two seconds: 62 x 0.032 s = 1.984 s would still give 1.
        for (int i = 0; i < 63; ++i)
            logger.handleData(spectrumPayload(1741953605, 0, uint32_t(2048 * i), {1}), kDevice);
        QCOMPARE(progress.last().at(0).value<uint32_t>(), 2u); // 63 x 0.032 s = 2.016 s
    }

    void recordLimitFromTheJobsSpectrumRate()
    {
        KvlSpecLogger logger(600, QStringLiteral("/tmp"), QStringLiteral("P"));
        // One spectrum takes 125 x 512 / 64000 = 1 s, and 10 minutes hold 600 of them.
        logger.calcMaxNumRecs(fftJob(125, 64000), 10);
        QCOMPARE(logger.maxNumRecs(), 600);
        QCOMPARE(logger.updateRate(), 1.0f);
        // 4 x 512 / 64000 in single precision is slightly above 0.032 s.
        logger.calcMaxNumRecs(fftJob(4, 64000), 10);
        // 600 / 0.032 would be 18750; the slightly longer interval puts the quotient just below
        // that, and the fraction is cut off.
        QCOMPARE(logger.maxNumRecs(), 18749);
        QVERIFY(logger.writer().timeType());
        // No accumulations, no interval: the limit stays.
        logger.calcMaxNumRecs(fftJob(0, 64000), 10);
        QCOMPARE(logger.maxNumRecs(), 18749);
    }

    // Follows one calibration through a single logger, so the order of steps matters: mode 10
    // creates the filter, prepareNoiseLog selects the calibration file, spectra fill the filter,
    // and stopLogging reduces them to one averaged, smoothed spectrum.
    void noiseCalibrationLog()
    {
        QTemporaryDir dir;
        KvlSpecLogger logger(600, dir.path(), QStringLiteral("TNF1234"));
        logger.setDevId(kDevice);
        QVERIFY(!logger.noiseFilter());
        logger.setFFTMode(FFTMode(10));
        const auto filter = logger.noiseFilter();
        QVERIFY(filter);
        // Setting the same mode again must keep the filter object, or spectra already collected
        // would be lost.
        logger.setFFTMode(FFTMode(10));
        QCOMPARE(logger.noiseFilter(), filter);
        QCOMPARE(filter->rate(), SampRate(2000));
        // The new id must reach the existing filter. It is set back below, since the logger drops
        // spectra from a device other than its own.
        logger.setDevId(kOther);
        QCOMPARE(filter->devId().serialNo(), uint16_t(4321));
        logger.setDevId(kDevice);

        QSignalSpy files(&logger, &KvlSpecLogger::newFileCreated);
        // Comes before the header because the header opens the file: its name then carries serial
        // 1234 instead of the prefix and time.
        logger.prepareNoiseLog();
        logger.handleEventHdr(fftHeader(1741953605, 0, 1234), kDevice, std::make_shared<HylDevice>());
        logger.handleData(spectrumPayload(1741953605, 0, 0, {50, 60}), kDevice);
        logger.handleData(spectrumPayload(1741953605, 0, 2048, {51, 60}), kDevice);
        QCOMPARE(files.count(), 1);
        QCOMPARE(files.at(0).at(0).toString(), QStringLiteral("F_CAL_1234_DEV.txt"));
        QCOMPARE(filter->count(), 2);
        QCOMPARE(filter->dateTime(), QDateTime::fromSecsSinceEpoch(1741953605, Qt::UTC));

        // -1 cannot be a count, so it would reveal that the signal never came. The lambda runs
        // inside stopLogging and sees the filter just as a receiver of the signal would.
        int countWhenStopped = -1;
        connect(&logger, &KvlSpecLogger::loggingStopped, this, [&] { countWhenStopped = filter->count(); });
        logger.stopLogging();
        QCOMPARE(countWhenStopped, 1); // already averaged when the stop is announced
        QCOMPARE(filter->count(), 1);
        QCOMPARE(filter->data().size(), size_t(2));
        // Means 51.5 and 61, then each bin takes half of its neighbour.
        const auto smooth = [](double own, double other) {
            // Levels in decibels are turned into power before they are added. For own 61 and other
            // 51.5: 1258925 + 0.5 x 141254 = 1329552, or 61.24 dB; with + 0.5 and - 3 the result
            // is 58.74.
            return float(10 * std::log10(std::pow(10.0, own / 10) + 0.5 * std::pow(10.0, other / 10)) + 0.5)
                   - 3.0f;
        };
        QCOMPARE(filter->data()[0], smooth(51.5, 61));
        QCOMPARE(filter->data()[1], smooth(61, 51.5));

        // Another mode keeps the filter but no longer feeds it.
        logger.setFFTMode(FFTMode(0));
        QCOMPARE(logger.noiseFilter(), filter);
        logger.handleEventHdr(fftHeader(1741953700, 0, 1234), kDevice, std::make_shared<HylDevice>());
        logger.handleData(spectrumPayload(1741953700, 0, 0, {1, 1}), kDevice);
        QCOMPARE(filter->count(), 1);
        // The second header is 95 s after the first, hence 12:01:40, and the name is again built
        // from prefix and time.
        QCOMPARE(files.last().at(0).toString(), QStringLiteral("TNF1234_20250314_120140.txt"));
    }

    void statisticsLoggersWriteTheirKinds()
    {
        QTemporaryDir dir;
        KvlWavStatsLogger stats(600, dir.path(), QStringLiteral("SEL"));
        KvlImpLogger impulses(600, dir.path(), QStringLiteral("IMP"));
        KvlClickLogger clicks(600, dir.path(), QStringLiteral("CLK"));
        QVERIFY(stats.writer().timeType());
        QVERIFY(!impulses.writer().timeType());
        QVERIFY(!clicks.writer().timeType());
        QCOMPARE(stats.fileHeader()->typeMode(), FFTMode(2));
        QCOMPARE(impulses.writer().currHeader().typeMode(), FFTMode(4));
        QCOMPARE(clicks.fileHeader()->typeMode(), FFTMode(9));

        const auto device = std::make_shared<HylDevice>();
        stats.handleEventHdr(wavHeader(1741953605, 0, 1234), kDevice, device);
        impulses.handleEventHdr(wavHeader(1741953605, 0, 1234), kDevice, device);
        auto record = std::make_shared<SWavStatistics>();
        // One second after the header, yet the files checked below are named 120005: the header's
        // time names them, not the record's.
        record->timeStamp = 1741953606;
        record->splRmsDb = 101.5f;
        stats.handleStatsReady(record, kOther); // the statistics loggers do not filter by device
        auto imp = std::make_shared<SImpulseStatistics>();
        imp->timeStamp = 1741953606;
        // One record with two impulses, which must become two lines in the log.
        imp->impulses.resize(2);
        impulses.setComment(QStringLiteral("pile"));
        impulses.handleImpReady(imp, kDevice);

        stats.stopLogging();
        impulses.stopLogging();
        const QString selLog = dir.filePath(QStringLiteral("SEL_20250314_120005.txt"));
        const QString impLog = dir.filePath(QStringLiteral("IMP_20250314_120005.txt"));
        QVERIFY(contents(selLog).contains("Sound Exposure"));
        QCOMPARE(dataLines(selLog).size(), 1);
        QCOMPARE(dataLines(impLog).size(), 2);
        QVERIFY(dataLines(impLog).at(0).contains("pile"));
    }

    // These loggers get no event header here: the date comes from the device clock passed to
    // devTimeUpdated, and the next accepted record opens the file. Acc/mag also needs
    // readyToLogging first.
    void sensorLoggers()
    {
        QTemporaryDir dir;
        KvlSensorsLogger accMag(600, dir.path(), QStringLiteral("ACC"));
        KvlSensorsLogger battery(600, dir.path(), QStringLiteral("BAT"));
        accMag.setDevId(kDevice);
        battery.setDevId(kDevice);
        accMag.setLogParams(SENSOR_LOG_TYPE(0), 0, dir.path());
        battery.setLogParams(SENSOR_LOG_TYPE(1), 100, dir.path());
        QVERIFY(accMag.writer().timeType());
        QVERIFY(!battery.writer().timeType());
        QCOMPARE(battery.fileHeader()->typeMode(), FFTMode(7));
        HylDevice device(1234, HylDeviceType(5), KvlNetHostInfo(), HylJobTagMap());
        accMag.setDevice(device);
        battery.setDevice(device);

        QSignalSpy accFiles(&accMag, &KvlSpecLogger::newFileCreated);
        QSignalSpy batFiles(&battery, &KvlSpecLogger::newFileCreated);
        // The device clock is not known yet: nothing is dated, nothing written.
        battery.handleDataReady(sensorStatus(), kDevice);
        QCOMPARE(batFiles.count(), 0);

        device.setTimeUtc(1741953605);
        accMag.devTimeUpdated(device);
        battery.devTimeUpdated(device);
        HylDevice stranger(4321, HylDeviceType(5), KvlNetHostInfo(), HylJobTagMap());
        // A clock of 5 would date the file in 1970; the name checked below still says 2025, so
        // another device's time is ignored.
        stranger.setTimeUtc(5);
        battery.devTimeUpdated(stranger);

        accMag.handleDataReady(sensorStatus(), kDevice);
        battery.handleDataReady(sensorStatus(), kDevice);
        QCOMPARE(accFiles.count(), 0); // acc/mag waits for readyToLogging
        QCOMPARE(batFiles.count(), 1);
        QCOMPARE(batFiles.at(0).at(0).toString(), QStringLiteral("BAT_20250314_120005.txt"));

        accMag.readyToLogging();
        accMag.handleDataReady(sensorStatus(), kOther);
        QCOMPARE(accFiles.count(), 0);
        accMag.handleDataReady(sensorStatus(), kDevice);
        QCOMPARE(accFiles.count(), 1);
        QCOMPARE(accFiles.at(0).at(0).toString(), QStringLiteral("ACC_20250314_120005.txt"));
        accMag.stopLogging();
        // One line: the record given before readyToLogging was dropped, not kept for later, and
        // the one from kOther left nothing.
        QCOMPARE(dataLines(dir.filePath(QStringLiteral("ACC_20250314_120005.txt"))).size(), 1);
    }

    void writeFailureIsReportedOnceThenLoggingStops()
    {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("file"));
        // A plain file where a directory is needed makes the log path impossible to create, even
        // for root, whom missing write permission would not stop.
        QFile(blocker).open(QIODevice::WriteOnly);
        KvlSpecLogger logger(600, blocker + QStringLiteral("/logs"), QStringLiteral("P"));
        QSignalSpy failed(&logger, &KvlSpecLogger::loggingFailed);
        QSignalSpy stopped(&logger, &KvlSpecLogger::loggingStopped);
        QSignalSpy files(&logger, &KvlSpecLogger::newFileCreated);
        // The spies count each signal separately and cannot tell which came first; this list can.
        QList<QByteArray> order;
        connect(&logger, &KvlSpecLogger::loggingFailed, this, [&] { order << "failed"; });
        connect(&logger, &KvlSpecLogger::loggingStopped, this, [&] { order << "stopped"; });

        logger.handleEventHdr(fftHeader(1741953605, 0, 1234), kDevice, std::make_shared<HylDevice>());
        QCOMPARE(failed.count(), 1);
        // What the system said of it, then the advice.
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Not a directory.") + kAdvice);
        QCOMPARE(order, (QList<QByteArray>{"failed", "stopped"}));
        QCOMPARE(files.count(), 0);

        // Further data is dropped, not reported again and again.
        logger.handleData(spectrumPayload(1741953605, 0, 0, {1}), kDevice);
        logger.handleEventHdr(fftHeader(1741953606, 0, 1234), kDevice, std::make_shared<HylDevice>());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(stopped.count(), 1);

        // Once stopped by its owner, a later start may succeed.
        logger.stopLogging();
        // The failure announced the first stop, this call the second. It also ends the failed
        // state, so the next header tries to open a file again.
        QCOMPARE(stopped.count(), 2);
        logger.setLogPath(dir.path());
        logger.handleEventHdr(fftHeader(1741953607, 0, 1234), kDevice, std::make_shared<HylDevice>());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(files.count(), 1);
    }

    // A file-size limit stands for a disk that fills: before the header has reached it, among the first
    // spectra (still buffered when the log is closed), or after many. The failure is reported once,
    // including one that only closing the file brings out; a log left has its whole header and ends with
    // a whole line (a line the disk took only part of is cut away), and one without its header is removed.
    void fullDiskLeavesNoHeaderlessLog_data()
    {
        QTest::addColumn<int>("roomAfterHeader"); // bytes; -1: not even the header fits
        QTest::addColumn<int>("spectra");
        QTest::newRow("full before the header") << -1 << 3;
        QTest::newRow("full among the first spectra") << 40 << 20;
        QTest::newRow("full among many spectra") << 40 << 2000;
    }
    void fullDiskLeavesNoHeaderlessLog()
    {
        QFETCH(int, roomAfterHeader);
        QFETCH(int, spectra);
        const QString name = QStringLiteral("P_20250314_120005.txt");
        // Shared by the reference run and the limited run so that both write the same header; the
        // size limit and the startsWith check rely on that.
        auto record = [](KvlSpecLogger &logger, int count) {
            logger.handleEventHdr(fftHeader(1741953605, 0, 1234), kDevice, std::make_shared<HylDevice>());
            for (int i = 0; i < count; ++i)
                logger.handleData(spectrumPayload(1741953605, 0, uint32_t(2048 * i), {10, 20, 30, 40}),
                                  kDevice);
        };
        QTemporaryDir reference; // the header alone
        {
            KvlSpecLogger logger(600, reference.path(), QStringLiteral("P"));
            record(logger, 0);
            logger.stopLogging();
        }
        const QByteArray header = contents(reference.filePath(name));
        QVERIFY(header.contains("Data:\n"));

        QTemporaryDir dir;
        KvlSpecLogger logger(600, dir.path(), QStringLiteral("P"));
        QSignalSpy failed(&logger, &KvlSpecLogger::loggingFailed);
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default SIGXFSZ kills the process at a write past the limit; when it is ignored, the
        // write fails with an error the logger can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Only the soft limit is lowered, because an unprivileged process may raise it again up to
        // the hard limit but could not restore a lowered hard limit.
        small.rlim_cur = rlim_t(roomAfterHeader < 0 ? 8 : header.size() + roomAfterHeader);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // No checks until the old values are back: a failing QCOMPARE returns at once and would
        // leave the limit on the whole process. stopLogging belongs inside, as closing the file is
        // what writes the buffered lines.
        record(logger, spectra);
        logger.stopLogging();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(failed.count(), 1);
        // The file-size limit that stands for the full disk is what the system names.
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("File too large.") + kAdvice);
        if (roomAfterHeader < 0) {
            QCOMPARE(filesIn(dir.path()), QStringList());
            return;
        }
        QCOMPARE(filesIn(dir.path()), QStringList{name});
        const QByteArray log = contents(dir.filePath(name));
        QVERIFY(log.startsWith(header));
        QVERIFY(log.endsWith('\n'));
    }

    void stopLoggingStartsANewFileOnTheNextHeader()
    {
        QTemporaryDir dir;
        KvlSpecLogger logger(600, dir.path(), QStringLiteral("P"));
        QSignalSpy stopped(&logger, &KvlSpecLogger::loggingStopped);
        QSignalSpy files(&logger, &KvlSpecLogger::newFileCreated);
        // A stop is announced even when no file was ever open.
        logger.stopLogging();
        QCOMPARE(stopped.count(), 1);
        logger.handleEventHdr(fftHeader(1741953605, 0, 1234), kDevice, std::make_shared<HylDevice>());
        // While a file is open, another header does not start a new one. The header after
        // stopLogging does, and the file takes that header's time, 12:00:15.
        logger.handleEventHdr(fftHeader(1741953610, 0, 1234), kDevice, std::make_shared<HylDevice>());
        QCOMPARE(files.count(), 1);
        logger.stopLogging();
        logger.handleEventHdr(fftHeader(1741953615, 0, 1234), kDevice, std::make_shared<HylDevice>());
        QCOMPARE(files.count(), 2);
        QCOMPARE(files.at(1).at(0).toString(), QStringLiteral("P_20250314_120015.txt"));
    }
};

QTEST_GUILESS_MAIN(TestSpecLogger)
#include "tst_speclogger.moc"
