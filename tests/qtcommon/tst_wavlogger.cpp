#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>

#include "common/ByteStream.h"
#include "hyiface/logfiles/KvlWavInfoData.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "qtcommon/logging/KvlWavLogger.h"
#include "support/LogCapture.h"
#include "support/LoggerPayloads.h"

using namespace LoggerPayloads;

namespace {

const HylDeviceId kDevice(HylDeviceType(5), 1234);
const QString kAdvice = QStringLiteral("\nPlease ensure that there is space on the disk and that you have "
                                       "permission to write to the destination "
                                       "directory.");
constexpr int32_t k20250314_120000 = 1741953600;

std::shared_ptr<HylDevice> device()
{
    auto d = std::make_shared<HylDevice>(HylDeviceType(5));
    d->setFirmwareRel("R7");
    d->setModelString("HF-2");
    d->setFirmwareVer("v1.2.3");
    return d;
}

QString soxi(const QString &option, const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("soxi"), {option, path});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The INFO record of a WAV file written by the logger (LIST chunk right after the RIFF header).
std::unique_ptr<KvlWavInfoDataHF> infoOf(const QString &path)
{
    const QByteArray file = contents(path);
    if (file.mid(12, 4) != "LIST")
        return nullptr;
    const auto *bytes = reinterpret_cast<const uint8_t *>(file.constData());
    const uint32_t size = bytes[16] | bytes[17] << 8 | bytes[18] << 16 | uint32_t(bytes[19]) << 24;
    return std::unique_ptr<KvlWavInfoDataHF>(KvlWavInfoDataHF::create(bytes + 20, size));
}

// An array header: device info of each channel and of the Gantry Unit, one status chunk per channel.
std::shared_ptr<HylStreamEventHeaderPayload> arrayHeader(int32_t time, uint8_t epoch, int channels,
                                                         uint64_t seq = 0)
{
    using namespace StreamEncoder;
    Bytes bytes = cat({eventKey(1, time, seq), deviceInfo(1, 8, {1, 0, 0}, 900, 0, 255),
                       wavSetup(8000, 0, 0x82, 0), amplScaling(0, 4, 2, 32767, 0, 3000000, -3000000)});
    for (int ch = 1; ch <= channels; ++ch)
        bytes = cat({bytes, deviceInfo(1, 5, {1, 2, 3}, uint16_t(1000 + ch), -1700, uint8_t(ch)),
                     streamStatus(200, 400, 90, 1, epoch, uint8_t(ch))});
    return read<HylStreamEventHeaderPayload>(bytes, HylStreamWaveform);
}

} // namespace

class TestWavLogger : public QObject
{
    Q_OBJECT
private slots:
    void firstHeaderOpensAWavFileThatSoxReads()
    {
        QTemporaryDir dir;
        KvlWavLogger logger(600, dir.path(), QStringLiteral("TNW1234"));
        QList<QByteArray> order;
        QSignalSpy files(&logger, &KvlWavLogger::newFileCreated);
        QSignalSpy progress(&logger, &KvlWavLogger::logProgress);
        connect(&logger, &KvlWavLogger::dataTime, this, [&] { order << "dataTime"; });
        connect(&logger, &KvlWavLogger::newFileCreated, this, [&] { order << "newFile"; });

        logger.handleWavEventHdr(wavHeader(k20250314_120000, 0, 1234, 1, 0x82, 8000), kDevice, device());
        QCOMPARE(order, (QList<QByteArray>{"dataTime", "newFile"}));
        QCOMPARE(files.at(0).at(0).toString(), QStringLiteral("TNW1234_20250314_120000.wav"));
        for (int i = 0; i < 10; ++i)
            logger.handleWavData(dataPayload(k20250314_120000, 0, uint32_t(800 * i), 800, 1, 0x82, 800 * i));
        QCOMPARE(files.count(), 1);
        QCOMPARE(progress.count(), 10);
        QCOMPARE(progress.last().at(0).value<uint32_t>(), 1u);   // 8000 frames at 8000 S/s
        QCOMPARE(progress.last().at(1).value<uint32_t>(), 600u); // the file started on a boundary
        logger.stopLogging();

        const QString path = dir.filePath(QStringLiteral("TNW1234_20250314_120000.wav"));
        QCOMPARE(soxi(QStringLiteral("-c"), path), QStringLiteral("1"));
        QCOMPARE(soxi(QStringLiteral("-r"), path), QStringLiteral("8000"));
        QCOMPARE(soxi(QStringLiteral("-b"), path), QStringLiteral("16"));
        QCOMPARE(soxi(QStringLiteral("-s"), path), QStringLiteral("8000"));
        QProcess sox;
        sox.start(QStringLiteral("sox"),
                  {path, QStringLiteral("-t"), QStringLiteral("s16"), QStringLiteral("-")});
        QVERIFY(sox.waitForFinished(60000));
        const QByteArray samples = sox.readAllStandardOutput();
        QCOMPARE(samples.size(), 16000);
        const auto *s = reinterpret_cast<const uint8_t *>(samples.constData());
        QCOMPARE(int16_t(s[2 * 4321] | s[2 * 4321 + 1] << 8), int16_t(4321));

        const auto info = infoOf(path);
        QVERIFY(info);
        QCOMPARE(info->serialNo(0), uint16_t(1234));
        QCOMPARE(info->sensitivity(0), short(-176)); // -1765 tenths, truncated toward zero
        QCOMPARE(info->maxCount(), 32768);
        QVERIFY(info->filename().rfind("TNW1234_20250314_120000", 0) == 0);
        QVERIFY(info->creatorStr().rfind("Kelvane' qtcommon_tst_wavlogger", 0) == 0);
    }

    // Devices number data blocks in one of two ways: the event key holds the second's first sample
    // (sampleNum the offset into the second) or the block's own running sample number. A continuous
    // stream makes one file either way; a real gap still ends the file at the next second.
    void blocksNumberedEitherWayMakeOneFileUnlessSamplesAreMissing_data()
    {
        QTest::addColumn<bool>("keyPerBlock");
        QTest::addColumn<bool>("gap");
        QTest::addColumn<int>("files");
        QTest::newRow("key per second, continuous") << false << false << 1;
        QTest::newRow("key per block, continuous") << true << false << 1;
        QTest::newRow("key per second, a block missing") << false << true << 2;
        QTest::newRow("key per block, a block missing") << true << true << 2;
    }
    void blocksNumberedEitherWayMakeOneFileUnlessSamplesAreMissing()
    {
        QFETCH(bool, keyPerBlock);
        QFETCH(bool, gap);
        QFETCH(int, files);
        QTemporaryDir dir;
        KvlWavLogger logger(60, dir.path(), QStringLiteral("TNW1234"));
        for (int second = 0; second < 3; ++second) {
            const int32_t time = k20250314_120000 + 1 + second;
            const uint64_t first = uint64_t(second) * 8000;
            logger.handleWavEventHdr(wavHeader(time, first, 1234), kDevice, device());
            for (uint32_t block = 0; block < 10; ++block) {
                if (gap && second == 1 && block == 5)
                    continue;
                const uint32_t offset = block * 800;
                logger.handleWavData(dataPayload(time, first + (keyPerBlock ? offset : 0), offset, 800));
            }
        }
        logger.stopLogging();
        QCOMPARE(filesIn(dir.path()).size(), files);
    }

    // A header whose second does not start with the sample after the last one recorded (the stream
    // started again and numbers anew, whole seconds skipped, the end of a second lost) ends the file;
    // the samples of the new second open the next one. Counted in samples per file, in file order.
    void headersNotFollowingTheLastSampleEndTheFile_data()
    {
        QTest::addColumn<bool>("keyPerBlock");
        QTest::addColumn<QList<quint64>>("firsts"); // each second's first sample, as its header says
        QTest::addColumn<int>("lostBlock");         // of the 10 blocks of the second second; -1 none
        QTest::addColumn<QList<int>>("samples");
        const QList<int> whole{24000};
        QTest::newRow("key per second, continuous") << false << QList<quint64>{0, 8000, 16000} << -1 << whole;
        QTest::newRow("key per block, continuous") << true << QList<quint64>{0, 8000, 16000} << -1 << whole;
        QTest::newRow("key per second, started anew")
            << false << QList<quint64>{0, 8000, 0} << -1 << QList<int>{16000, 8000};
        QTest::newRow("key per block, started anew")
            << true << QList<quint64>{0, 8000, 0} << -1 << QList<int>{16000, 8000};
        QTest::newRow("key per second, seconds skipped")
            << false << QList<quint64>{0, 8000, 80000} << -1 << QList<int>{16000, 8000};
        QTest::newRow("key per second, the end of a second lost")
            << false << QList<quint64>{0, 8000, 16000} << 9 << QList<int>{15200, 8000};
        QTest::newRow("key per block, the end of a second lost")
            << true << QList<quint64>{0, 8000, 16000} << 9 << QList<int>{15200, 8000};
    }
    void headersNotFollowingTheLastSampleEndTheFile()
    {
        QFETCH(bool, keyPerBlock);
        QFETCH(QList<quint64>, firsts);
        QFETCH(int, lostBlock);
        QFETCH(QList<int>, samples);
        QTemporaryDir dir;
        KvlWavLogger logger(60, dir.path(), QStringLiteral("TNW1234"));
        QSignalSpy files(&logger, &KvlWavLogger::newFileCreated);
        for (int second = 0; second < firsts.size(); ++second) {
            const int32_t time = k20250314_120000 + 1 + second;
            logger.handleWavEventHdr(wavHeader(time, firsts.at(second), 1234), kDevice, device());
            for (uint32_t block = 0; block < 10; ++block) {
                if (second == 1 && int(block) == lostBlock)
                    continue;
                const uint32_t offset = block * 800;
                logger.handleWavData(
                    dataPayload(time, firsts.at(second) + (keyPerBlock ? offset : 0), offset, 800));
            }
        }
        logger.stopLogging();
        QList<int> counted;
        for (const QList<QVariant> &file : std::as_const(files))
            counted << soxi(QStringLiteral("-s"), dir.filePath(file.at(0).toString())).toInt();
        QCOMPARE(counted, samples);
    }

    // A second whose header brings another sample rate or bit depth, or whose blocks come in another
    // channel count, starts the next file with its first sample; nothing of it is dropped. Three seconds
    // of 8000 samples; per file: its name's second, samples, and the changed property as soxi shows it.
    void layoutChangesLoseNoSample_data()
    {
        QTest::addColumn<QList<int>>("rates");
        QTest::addColumn<QList<int>>("formats");
        QTest::addColumn<QList<int>>("channels");
        QTest::addColumn<QString>("option"); // of soxi, for the property that changes
        QTest::addColumn<QStringList>("files");
        QTest::newRow("sample rate") << QList<int>{8000, 16000, 16000} << QList<int>{0x82, 0x82, 0x82}
                                     << QList<int>{1, 1, 1} << QStringLiteral("-r")
                                     << QStringList{"01 8000 8000", "02 16000 16000"};
        QTest::newRow("bit depth") << QList<int>{8000, 8000, 8000} << QList<int>{0x82, 0x83, 0x83}
                                   << QList<int>{1, 1, 1} << QStringLiteral("-b")
                                   << QStringList{"01 8000 16", "02 16000 24"};
        QTest::newRow("channel count")
            << QList<int>{8000, 8000, 8000} << QList<int>{0x82, 0x82, 0x82} << QList<int>{1, 2, 2}
            << QStringLiteral("-c") << QStringList{"01 8000 1", "02 16000 2"};
        QTest::newRow("rate there and back")
            << QList<int>{8000, 16000, 8000} << QList<int>{0x82, 0x82, 0x82} << QList<int>{1, 1, 1}
            << QStringLiteral("-r") << QStringList{"01 8000 8000", "02 8000 16000", "03 8000 8000"};
    }
    void layoutChangesLoseNoSample()
    {
        QFETCH(QList<int>, rates);
        QFETCH(QList<int>, formats);
        QFETCH(QList<int>, channels);
        QFETCH(QString, option);
        QFETCH(QStringList, files);
        QTemporaryDir dir;
        KvlWavLogger logger(60, dir.path(), QStringLiteral("TNW1234"));
        QSignalSpy created(&logger, &KvlWavLogger::newFileCreated);
        QSignalSpy failed(&logger, &KvlWavLogger::loggingFailed);
        for (int second = 0; second < 3; ++second) {
            const int32_t time = k20250314_120000 + 1 + second;
            const uint64_t first = uint64_t(second) * 8000;
            const auto format = uint8_t(formats.at(second));
            logger.handleWavEventHdr(wavHeader(time, first, 1234, 1, format, uint32_t(rates.at(second))),
                                     kDevice, device());
            for (uint32_t block = 0; block < 10; ++block)
                logger.handleWavData(
                    dataPayload(time, first, block * 800, 800, uint8_t(channels.at(second)), format));
        }
        logger.stopLogging();
        QCOMPARE(failed.count(), 0);
        QStringList seen;
        for (const QList<QVariant> &file : std::as_const(created)) {
            const QString name = file.at(0).toString();
            const QString path = dir.filePath(name);
            seen << name.mid(21, 2) + ' ' + soxi(QStringLiteral("-s"), path) + ' ' + soxi(option, path);
        }
        QCOMPARE(seen, files);
    }

    // A second the device sends again overlaps samples already recorded: only the samples beyond the
    // last one recorded are written, whether the second comes again whole, from its middle, without its
    // header or cut into other blocks. A stream the adapter started again numbers its samples anew: its
    // second is no repeat, even when its header matches one recorded (started within the same second),
    // and samples of the old run still on their way go on in the old file. A header dated later that
    // goes back in samples is a stream numbered anew too. Each step of a script: "H s [t]" the header of
    // second s (dated t seconds on, default s), "D s a b [n]" its samples a to b in blocks of n (800),
    // "S" the stream started again. Each file's samples run on by one from the previous.
    void secondsSentAgainAreWrittenOnce_data()
    {
        QTest::addColumn<bool>("keyPerBlock");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QList<int>>("samples"); // per file, in file order
        const QStringList again{"H 0", "D 0 0 8000", "H 1", "D 1 0 8000",
                                "H 1", "D 1 0 8000", "H 2", "D 2 0 8000"};
        const QList<int> whole{24000};
        for (bool perBlock : {false, true}) {
            const char *keys = perBlock ? "key per block" : "key per second";
            QTest::addRow("%s, a whole second again", keys) << perBlock << 1 << again << whole;
            QTest::addRow("%s, a second again after half of it", keys)
                << perBlock << 1 << QStringList{"H 0", "D 0 0 8000", "H 1", "D 1 0 4000",
                                                "H 1", "D 1 0 8000", "H 2", "D 2 0 8000"}
                << whole;
            QTest::addRow("%s, the last blocks again without their header", keys)
                << perBlock << 1
                << QStringList{"H 0", "D 0 0 8000", "H 1", "D 1 0 8000", "D 1 5600 8000", "H 2", "D 2 0 8000"}
                << whole;
            QTest::addRow("%s, a second again in other blocks", keys)
                << perBlock << 1 << QStringList{"H 0", "D 0 0 8000",     "H 1", "D 1 0 4000",
                                                "H 1", "D 1 0 8000 600", "H 2", "D 2 0 8000"}
                << whole;
            QTest::addRow("%s, a file's first second again", keys) // the minute begins a file
                << perBlock << 1 << QStringList{"H 0 58", "D 0 0 8000", "H 1 59", "D 1 0 8000",
                                                "H 1 59", "D 1 0 8000", "H 2 60", "D 2 0 8000"}
                << QList<int>{8000, 16000};
            QTest::addRow("%s, two channels, a whole second again", keys) << perBlock << 2 << again << whole;
            QTest::addRow("%s, started again within the same second", keys)
                << perBlock << 1
                << QStringList{"H 0", "D 0 0 7200", "S", "H 0", "D 0 0 8000", "H 1", "D 1 0 8000"}
                << QList<int>{7200, 16000};
            QTest::addRow("%s, started again, old samples still on their way", keys)
                << perBlock << 1 << QStringList{"H 0", "D 0 0 4000", "S",   "D 0 4000 7200",
                                                "H 0", "D 0 0 8000", "H 1", "D 1 0 8000"}
                << QList<int>{7200, 16000};
            QTest::addRow("%s, started again, an old second still on its way", keys)
                << perBlock << 1 << QStringList{"H 0", "D 0 0 8000", "S",   "H 1",       "D 1 0 2400",
                                                "H 0", "D 0 0 8000", "H 1", "D 1 0 8000"}
                << QList<int>{10400, 16000};
            // Seconds dated well after the start that still follow on: the device numbers on, and a
            // second it sends again later is a repeat.
            QTest::addRow("%s, started again, numbering on, then a second again", keys)
                << perBlock << 1
                << QStringList{"H 0",        "D 0 0 8000", "S",         "H 1",        "D 1 0 8000",
                               "H 2",        "D 2 0 8000", "H 3",       "D 3 0 8000", "H 3",
                               "D 3 0 8000", "H 4",        "D 4 0 8000"}
                << QList<int>{40000};
            QTest::addRow("%s, numbered anew at a later time", keys)
                << perBlock << 1 << QStringList{"H 0",   "D 0 0 8000", "H 1",   "D 1 0 8000",
                                                "H 0 5", "D 0 0 8000", "H 1 6", "D 1 0 8000"}
                << QList<int>{16000, 16000};
        }
    }
    void secondsSentAgainAreWrittenOnce()
    {
        QFETCH(bool, keyPerBlock);
        QFETCH(int, channels);
        QFETCH(QStringList, script);
        QFETCH(QList<int>, samples);
        constexpr uint32_t kRate = 8000;
        QTemporaryDir dir;
        KvlWavLogger logger(60, dir.path(), QStringLiteral("TNW1234"));
        QSignalSpy files(&logger, &KvlWavLogger::newFileCreated);
        int32_t time = 0;
        for (const QString &step : std::as_const(script)) {
            const QStringList f = step.split(QLatin1Char(' '));
            const uint64_t first = f.size() > 1 ? f.at(1).toULongLong() * kRate : 0;
            if (f.at(0) == QLatin1String("S")) {
                logger.handleStreamStarted();
            } else if (f.at(0) == QLatin1String("H")) {
                time = k20250314_120000 + 1 + (f.size() > 2 ? f.at(2) : f.at(1)).toInt();
                logger.handleWavEventHdr(channels == 1 ? wavHeader(time, first, 1234)
                                                       : arrayHeader(time, 1, channels, first),
                                         kDevice, channels == 1 ? device() : nullptr);
            } else {
                const uint32_t end = f.at(3).toUInt();
                const uint32_t block = f.size() > 4 ? f.at(4).toUInt() : 800;
                for (uint32_t offset = f.at(2).toUInt(); offset < end; offset += block) {
                    const auto n = uint16_t(std::min(block, end - offset));
                    // Channel c of sample k holds k x channels + c, as 16 bits: compared modulo 2^16.
                    logger.handleWavData(dataPayload(time, first + (keyPerBlock ? offset : 0), offset, n,
                                                     uint8_t(channels), 0x82,
                                                     int((first + offset) * channels)));
                }
            }
        }
        logger.stopLogging();
        QList<int> counted;
        for (const QList<QVariant> &file : std::as_const(files)) {
            const QList<int32_t> values
                = LoggerPayloads::soxFileSamples32(dir.filePath(file.at(0).toString()));
            counted << int(values.size() / channels);
            for (qsizetype i = 1; i < values.size(); ++i)
                QVERIFY2(uint16_t(values.at(i) >> 16) == uint16_t((values.at(i - 1) >> 16) + 1),
                         qPrintable(QStringLiteral("%1: sample %2 is %3 after %4")
                                        .arg(file.at(0).toString())
                                        .arg(i)
                                        .arg(uint16_t(values.at(i) >> 16))
                                        .arg(uint16_t(values.at(i - 1) >> 16))));
        }
        QCOMPARE(counted, samples);
    }

    void scanStreamsScaleTheStatusByTen_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("temperature");
        QTest::addColumn<int>("humidity");
        QTest::newRow("waveform") << int(HylStreamWaveform) << 215 << 450;
        QTest::newRow("waveform scan") << int(HylStreamWaveformScan) << 2150 << 4500;
    }
    void scanStreamsScaleTheStatusByTen()
    {
        QFETCH(int, type);
        QFETCH(int, temperature);
        QFETCH(int, humidity);
        QTemporaryDir dir;
        KvlWavLogger logger(600, dir.path(), QStringLiteral("P"));
        logger.handleWavEventHdr(
            wavHeader(k20250314_120000 + 5, 0, 1234, 1, 0x82, 8000, -1700, HylStreamType(type)), kDevice,
            device());
        logger.handleWavData(dataPayload(k20250314_120000 + 5, 0, 0, 100)); // a file without samples goes
        logger.stopLogging();
        const auto info = infoOf(dir.filePath(QStringLiteral("P_20250314_120005.wav")));
        QVERIFY(info);
        QCOMPARE(int(info->temperature(0)), temperature);
        QCOMPARE(int(info->humidity(0)), humidity);
    }

    void progressReachesTheNextBoundary()
    {
        QTemporaryDir dir;
        KvlWavLogger logger(600, dir.path(), QStringLiteral("P"));
        QSignalSpy progress(&logger, &KvlWavLogger::logProgress);
        logger.handleWavEventHdr(wavHeader(1000000230, 0, 1234), kDevice, device());
        logger.handleWavData(dataPayload(1000000230, 0, 0, 100));
        QCOMPARE(progress.last().at(1).value<uint32_t>(), 570u);
        logger.stopLogging();
    }

    void dataEpochsStartNewFiles()
    {
        QTemporaryDir dir;
        KvlWavLogger logger(600, dir.path(), QStringLiteral("P"));
        QSignalSpy files(&logger, &KvlWavLogger::newFileCreated);
        const std::vector<uint8_t> epochs{3, 3, 4, 2, 3};
        QList<int> newFileAt;
        int t = k20250314_120000 + 7;
        for (size_t i = 0; i < epochs.size(); ++i, t += 3) {
            if (i == 2) {
                // A header of the wrong stream changes nothing, not even the remembered epoch.
                LogCapture out;
                using namespace StreamEncoder;
                auto fft = read<HylStreamEventHeaderPayload>(
                    cat({eventKey(1, t, 0), deviceInfo(0, 5, {1, 2, 3}, 1234, -1700),
                         streamStatus(1, 1, 1, 1, 9, 0), fftSetup(1, 64000, 1024, 0, 2, 512, 4, 0)}),
                    HylStreamWaveform);
                logger.handleWavEventHdr(fft, kDevice, device());
                QCOMPARE(
                    QString::fromStdString(out.text()),
                    QStringLiteral("WARNING: Event header contains no wav setup chunk. Wav Logger may be "
                                   "connected to the wrong stream.\n"));
            }
            const qsizetype before = files.count();
            const uint64_t first = 100 * i; // one stream, its samples running on
            logger.handleWavEventHdr(wavHeader(t, first, 1234, epochs[i]), kDevice, device());
            logger.handleWavData(dataPayload(t, first, 0, 100));
            if (files.count() > before)
                newFileAt << int(i);
        }
        QCOMPARE(newFileAt, (QList<int>{0, 2, 4}));

        // Array headers never end a file by their data epoch.
        QSignalSpy arrayFiles(&logger, &KvlWavLogger::newFileCreated);
        logger.stopLogging();
        logger.handleWavEventHdr(arrayHeader(t, 1, 2), kDevice, nullptr);
        logger.handleWavData(dataPayload(t, 0, 0, 100, 2));
        logger.handleWavEventHdr(arrayHeader(t + 1, 5, 2, 100), kDevice, nullptr);
        QCOMPARE(arrayFiles.count(), 1);
        logger.stopLogging();
        QCOMPARE(soxi(QStringLiteral("-c"), dir.filePath(arrayFiles.at(0).at(0).toString())),
                 QStringLiteral("2"));
    }

    void incompleteHeadersAreSkipped()
    {
        QTemporaryDir dir;
        KvlWavLogger logger(600, dir.path(), QStringLiteral("P"));
        QSignalSpy times(&logger, &KvlWavLogger::dataTime);

        // Three channels announced, chunks for two: never read past the lists.
        const auto full = arrayHeader(k20250314_120000 + 5, 1, 2);
        auto shortLists = std::make_shared<HylStreamEventHeaderPayload>(
            full->eventKey(), full->deviceInfoChunks(), full->streamStatusChunks(), full->streamSetupChunk(),
            full->amplScalingChunks(), uint8_t(3), full->arrayMasterInfo());
        logger.handleWavEventHdr(shortLists, kDevice, nullptr);

        using namespace StreamEncoder;
        auto noScaling = read<HylStreamEventHeaderPayload>(
            cat({eventKey(1, 5, 0), deviceInfo(0, 5, {1, 2, 3}, 1234, -1700), streamStatus(1, 1, 1, 1, 1, 0),
                 wavSetup(8000, 0, 0x82, 0)}),
            HylStreamWaveform);
        logger.handleWavEventHdr(noScaling, kDevice, device());
        logger.handleWavEventHdr(wavHeader(5, 0, 1234), kDevice, nullptr); // no device record
        QCOMPARE(times.count(), 0);
        QVERIFY(filesIn(dir.path()).isEmpty());

        // A block whose format claims more bytes than it carries is not copied.
        QSignalSpy progress(&logger, &KvlWavLogger::logProgress);
        logger.handleWavEventHdr(wavHeader(k20250314_120000 + 5, 0, 1234), kDevice, device());
        logger.handleWavData(dataPayload(k20250314_120000 + 5, 0, 0, 64, 128, 0x82));
        QCOMPARE(progress.count(), 0);
        logger.stopLogging();
    }

    void timeTestModeWritesTheTestLogOnly()
    {
        QTemporaryDir dir;
        KvlWavLogger logger(600, dir.path(), QStringLiteral("TNW1234"));
        logger.setWavTimeLog(HylLogMode(1));
        QCOMPARE(logger.wavTimeLog(), HylLogMode(1));
        QSignalSpy tests(&logger, &KvlWavLogger::testDataReady);
        QSignalSpy files(&logger, &KvlWavLogger::newFileCreated);

        logger.handleWavEventHdr(wavHeader(k20250314_120000 + 1, 1000, 1234), kDevice, device());
        logger.handleWavData(dataPayload(k20250314_120000 + 1, 1000, 0, 100));
        logger.handleWavEventHdr(wavHeader(k20250314_120000 + 2, 9000, 1234), kDevice, device());
        QCOMPARE(tests.count(), 2);
        const auto first = tests.at(0).at(0).value<KvlWavTestInfoData>();
        QCOMPARE(first.seqNum(), 1000ull);
        QCOMPARE(first.serialNo(), uint16_t(1234));
        QVERIFY(first.filename() == std::wstring(L"Test_Time_20250314_120001"));
        QCOMPARE(files.count(), 1);
        QCOMPARE(files.at(0).at(0).toString(), QStringLiteral("Test_Time_20250314_120001.txt"));
        logger.stopLogging();

        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("Test_Time_20250314_120001.txt")});
        const QByteArray text = contents(dir.filePath(QStringLiteral("Test_Time_20250314_120001.txt")));
        QVERIFY(text.contains("Wave Data Time Test"));
        const QList<QByteArray> lines = text.mid(text.indexOf("Data:\n") + 6).split('\n');
        QVERIFY(lines.size() >= 4);
        // The heading line, then one line per header.
        const QList<QByteArray> one = lines.at(1).split(','), two = lines.at(2).split(',');
        QCOMPARE(one.size(), 5);
        QCOMPARE(one.at(2).trimmed(), QByteArray("0"));
        QCOMPARE(one.at(3).trimmed(), QByteArray("0"));
        QCOMPARE(two.at(2).trimmed(), QByteArray("8000"));
        QVERIFY(two.at(3).trimmed().toInt() >= 0);
        QCOMPARE(two.at(4).trimmed(), QByteArray("9000"));
    }

    // A folder that cannot be written, or a disk that fills while samples are written: one report, then
    // nothing more is taken. The report says what the system said; only a full disk gets the advice to
    // check it (its last line, empty otherwise). What a full disk leaves is a file sox reads, its sizes
    // those on the disk.
    void writeFailureIsReportedOnceThenLoggingStops_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("folder cannot be written")
            << false
            << QStringList{QStringLiteral("Error opening wav file for writing. Not a directory.\n"),
                           QStringLiteral("stopped")};
        QTest::newRow("disk full among the samples")
            << true
            << QStringList{QStringLiteral("newFile"),
                           QStringLiteral("Failed to write wav data. File too large.") + kAdvice,
                           QStringLiteral("stopped")};
    }
    void writeFailureIsReportedOnceThenLoggingStops()
    {
        QFETCH(bool, diskFull);
        QFETCH(QStringList, order);
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("file"));
        QFile(blocker).open(QIODevice::WriteOnly);
        KvlWavLogger logger(600, diskFull ? dir.path() : blocker + QStringLiteral("/wav"),
                            QStringLiteral("P"));
        QStringList seen;
        connect(&logger, &KvlWavLogger::loggingFailed, this, [&](const QString &m) { seen << m; });
        connect(&logger, &KvlWavLogger::loggingStopped, this, [&] { seen << QStringLiteral("stopped"); });
        connect(&logger, &KvlWavLogger::newFileCreated, this, [&] { seen << QStringLiteral("newFile"); });

        // A file-size limit stands for the full disk; the writer holds 512 KiB of samples before it
        // writes them, so 40 s of 16 kB reach it.
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 64 * 1024 + 1;
        if (diskFull)
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        for (int second = 0; second < 40; ++second) {
            const int32_t time = k20250314_120000 + 5 + second;
            logger.handleWavEventHdr(wavHeader(time, uint64_t(second) * 8000, 1234), kDevice, device());
            for (uint32_t block = 0; block < 10; ++block)
                logger.handleWavData(dataPayload(time, uint64_t(second) * 8000, block * 800, 800));
        }
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(seen, order);
        if (!diskFull)
            return;
        const QString path = dir.filePath(QStringLiteral("P_20250314_120005.wav"));
        const QByteArray file = contents(path);
        const auto *b = reinterpret_cast<const uint8_t *>(file.constData());
        QVERIFY(file.size() > 44 && file.size() <= 64 * 1024 + 1);
        QCOMPARE(qsizetype(b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24) + 8, file.size());
        QVERIFY(soxi(QStringLiteral("-s"), path).toInt() > 0);
    }

    void stopLoggingAlwaysReportsStopped()
    {
        QTemporaryDir dir;
        KvlWavLogger logger(0, dir.path(), QStringLiteral("P")); // taken as one second, never divided by 0
        QSignalSpy stopped(&logger, &KvlWavLogger::loggingStopped);
        logger.stopLogging();
        logger.stopLogging();
        QCOMPARE(stopped.count(), 2);
        QSignalSpy progress(&logger, &KvlWavLogger::logProgress);
        logger.handleWavEventHdr(wavHeader(k20250314_120000 + 5, 0, 1234), kDevice, device());
        logger.handleWavData(dataPayload(k20250314_120000 + 5, 0, 0, 100));
        QCOMPARE(progress.last().at(1).value<uint32_t>(), 1u);
        logger.stopLogging();
        QCOMPARE(stopped.count(), 3);
    }

    void headStatusReachesTheNextInfoRecord()
    {
        QTemporaryDir dir;
        KvlWavLogger logger(600, dir.path(), QStringLiteral("P"));
        using namespace StreamEncoder;
        logger.handleStreamStatusData(
            read<HylStatusDataPayload>(cat({heading({11, 12, 13, 14, 15, 16}), endOfStatus()}),
                                       HylStreamSensor),
            kDevice);
        logger.handleWavEventHdr(wavHeader(k20250314_120000 + 5, 0, 1234), kDevice, device());
        logger.handleWavData(dataPayload(k20250314_120000 + 5, 0, 0, 100)); // a file without samples goes
        logger.stopLogging();
        const auto info = infoOf(dir.filePath(QStringLiteral("P_20250314_120005.wav")));
        QVERIFY(info && info->headStatus());
        QCOMPARE(info->headStatus()->sAccelX(), int16_t(11));
        QCOMPARE(info->headStatus()->sMagZ(), int16_t(16));
    }
};

QTEST_GUILESS_MAIN(TestWavLogger)
#include "tst_wavlogger.moc"
