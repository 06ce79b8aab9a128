/*
 * Drives KvlWavMerger from input logs to merged files and checks both what it writes and what it
 * signals. A test writes small logs into a temporary input folder, hands them to the merger with a
 * channel list, file length and time range, and calls startMerge, which has done its work by the
 * time it returns. The results are then read back from three sides: the bytes on disk, the soxi
 * and sox tools, and the text of the merge log. Signal spies have to exist before startMerge,
 * since its signals come during the call.
 */
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "hyiface/device/FftParams.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtcommon/logging/KvlWavMerger.h"
#include "support/WavLogFixture.h"

using namespace WavLogFixture;

namespace {

// Fixed and in UTC, so the file names expected below, such as MERGED_20250314_120000.wav, do not
// depend on the time zone of the machine.
const QDateTime noon(QDate(2025, 3, 14), QTime(12, 0, 0), Qt::UTC);

// A one-channel log of one device as the WAV logger names it, 1 kHz 16-bit.
Spec deviceLog(uint16_t serial, const QDateTime &start, uint32_t frames)
{
    Spec spec;
    spec.sampleRate = 1000;
    spec.bits = 16;
    spec.frames = frames;
    spec.serials = {serial};
    // The same instant goes into the header here and into the name by logName, so name and
    // contents of a log agree.
    spec.time = start.toSecsSinceEpoch();
    // Gives each device a sample pattern of its own: 501 % 7 is 4 and 502 % 7 is 5, so swapped
    // channels show up in the byte comparisons.
    spec.channelBase = serial % 7;
    spec.sensitivity = -176;
    return spec;
}

// For 501 at noon this gives TNW501_20250314_120000, the form from which the merger's name
// functions read serial and start time.
std::string logName(uint16_t serial, const QDateTime &start)
{
    return "TNW" + std::to_string(serial) + start.toString("_yyyyMMdd_hhmmss").toStdString();
}

// Runs a tool to its end, for at most a minute, and returns its trimmed text. Sample data must be
// taken through out instead, because the UTF-8 conversion and the trimming would change it. A tool
// that does not start yields an empty string, which fails the caller's comparison.
QString run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    const QByteArray bytes = p.readAllStandardOutput();
    if (out)
        *out = bytes;
    return QString::fromUtf8(bytes).trimmed();
}

// The sizes a file's header claims, next to its real length, so that a header left unpatched after
// writing shows.
struct Sizes
{
    qint64 fileSize;
    uint32_t riff;
    uint32_t data;
    qsizetype dataAt;
};

Sizes sizesOf(const QString &path)
{
    const QByteArray b = readAll(path);
    const qsizetype data = chunkAt(b, "data");
    // The RIFF size is at byte 4. A data chunk has its size 4 bytes after its name and its first
    // sample 8 bytes after it; dataAt has a meaning only where the chunk was found.
    return {b.size(), u32At(b, 4), data >= 0 ? u32At(b, data + 4) : 0, data + 8};
}

} // namespace

class TestWavMerger : public QObject
{
    Q_OBJECT

    QString makeLog(const QString &dir, uint16_t serial, const QDateTime &start, uint32_t frames)
    {
        // A failed write ends the whole run through qFatal, because QVERIFY returns without a
        // value and cannot be used in a function that returns a string.
        const QString path = write(dir, logName(serial, start), deviceLog(serial, start, frames));
        if (path.isEmpty())
            qFatal("the fixture could not write a log");
        return path;
    }

    static QString readLog(const QString &dir)
    {
        // Each test merges into a fresh folder, so the first match is the log of its own run.
        // Without a log the text is empty and the contains checks fail.
        const QStringList logs = QDir(dir).entryList({"MERGELOG_*.txt"});
        return logs.isEmpty() ? QString() : QString::fromUtf8(readAll(dir + "/" + logs.first()));
    }

private slots:
    void channelMapAndNames()
    {
        KvlWavMerger merger;
        // Channels are numbered from 1 in list order, which leaves 0 as the answer for a device
        // without a channel.
        merger.setChannels({501, 502});
        QCOMPARE(merger.getChannels(), QList<ushort>({501, 502}));
        QCOMPARE(int(merger.deviceChannel(502)), 2);
        QCOMPARE(int(merger.deviceChannel(999)), 0);
        // Device 501 is already on channel 1; naming it for channel 3 as well must not change the
        // channel that is looked up for it.
        merger.setChannelDevice(3, 501);
        QCOMPARE(int(merger.deviceChannel(501)), 1);

        QCOMPARE(KvlWavMerger::serialFromFname("abc.wav"), ushort(0));
        // Of the five digits 61234 the expected serial is 1234.
        QCOMPARE(KvlWavMerger::serialFromFname("TNW61234_20250314_120000"), ushort(1234));
        QCOMPARE(KvlWavMerger::datetimeFromFname("TNW1234_20250314_120000"),
                 QDateTime(QDate(2025, 3, 14), QTime(12, 0), Qt::UTC));
        // A name without its time part, or with a letter among the digits, must give an invalid
        // time and not a guessed one.
        QVERIFY(!KvlWavMerger::datetimeFromFname("TNW1234_20250314").isValid());
        QVERIFY(!KvlWavMerger::datetimeFromFname("TNW1234_2025031x_120000").isValid());
    }

    void mergesTwoDevicesPerSlot()
    {
        QTemporaryDir in, out;
        const QDateTime second = noon.addSecs(600);
        KvlWavMerger merger;
        // Four logs of 600 s, two devices in two slots. They are added before channels, length and
        // range are set, so the merger cannot depend on those in addFile.
        for (uint16_t serial : {501, 502})
            for (const QDateTime &start : {noon, second})
                merger.addFile(makeLog(in.path(), serial, start, 600 * 1000));
        merger.setChannels({501, 502});
        // The length is in minutes: 10 matches the 600,000 frames at 1 kHz of each input.
        merger.setFileLength(10);
        merger.setStartTime(noon);
        merger.setEndTime(noon.addSecs(1200));
        merger.setOutputDir(out.path());
        const SFFT_PARAMS before = FFT_Params_WAV.snapshot();
        QSignalSpy complete(&merger, &KvlWavMerger::mergeComplete);
        QSignalSpy failed(&merger, &KvlWavMerger::mergeFailed);
        QSignalSpy status(&merger, &KvlWavMerger::mergeStatusMsg);
        merger.startMerge();
        QCOMPARE(complete.size(), 1);
        QCOMPARE(failed.size(), 0);
        // Reading inputs of a low rate leaves the spectrum set-up of a running job alone.
        QCOMPARE(FFT_Params_WAV.snapshot().ptsPerFft, before.ptsPerFft);
        QVERIFY(status.at(0).at(0).toString().startsWith("Merge Log File: " + out.path() + "/MERGELOG_"));

        const QStringList merged = QDir(out.path()).entryList({"MERGED_*.wav"});
        // QDir sorts by name, which for these names is also the order in time.
        QCOMPARE(merged, QStringList({"MERGED_20250314_120000.wav", "MERGED_20250314_121000.wav"}));
        for (const QString &name : merged) {
            const QString path = out.filePath(name);
            // soxi serves as a second, independent reader of the header: -c prints the channels,
            // -s the samples per channel.
            QCOMPARE(run("soxi", {"-c", path}), QString("2"));
            QCOMPARE(run("soxi", {"-s", path}), QString("600000"));
            const Sizes s = sizesOf(path);
            // A RIFF size counts what follows its own field, so it is 8 less than the file length.
            QCOMPARE(qint64(s.riff), s.fileSize - 8);
            // A frame holds two channels of two bytes, so 600,000 frames take 2,400,000 bytes.
            QCOMPARE(s.data, 600000u * 4);

            QByteArray raw;
            run("sox", {path, "-t", "raw", "-"}, &raw);
            QCOMPARE(raw.size(), qsizetype(600000 * 4));
            const auto *p = reinterpret_cast<const uint8_t *>(raw.constData());
            // Looks at the start, both sides of the 4096-frame block boundary and the last frame,
            // where a lost or repeated block would show. Byte 1 of channel 2 in frame 4096 is at
            // 4096 * 4 + 2 + 1 = 16387.
            for (uint64_t j : {0ull, 1ull, 4095ull, 4096ull, 599999ull})
                for (unsigned c = 0; c < 2; ++c)
                    for (unsigned k = 0; k < 2; ++k)
                        QCOMPARE(p[j * 4 + c * 2 + k], sampleByte(j, (501 + c) % 7, k));
        }

        // The merged file replays as an array of the two devices.
        KvlWAVFile replay(out.filePath(merged.first()));
        QVERIFY2(replay.headerPrepare(true), qPrintable(replay.errorString()));
        QCOMPARE(replay.channelDevices().size(), 2);
        QCOMPARE(replay.channelDevices().at(1).serialNo(), uint16_t(502));
        QCOMPARE(replay.header()->info()->sensitivity(2), short(-176));
        QCOMPARE(QString::fromStdString(replay.header()->info()->creatorStr()), QString("KvlWavMergerV0  "));
        // Opening the merged 1 kHz file for replay may change the process-wide spectrum set-up, so
        // the values from before the merge are put back.
        FFT_Params_WAV.setPtsPerFftAndUpdates(before.ptsPerFft, before.updatesPerSec);

        const QString log = readLog(out.path());
        QVERIFY(log.contains("]: Merge Complete!\n"));
        QVERIFY(log.contains("\t" + noon.toString("yyyy-MM-dd hh:mm:ss") + " (2 channels) \n"));
        QVERIFY(log.contains("]: MERGED_20250314_121000 merged.\n"));
    }

    void planRejections()
    {
        QTemporaryDir in, out;
        KvlWavMerger merger;
        // Starts exactly at the end time, which still belongs to the range; the next log starts
        // one second later and is refused.
        const QString atEnd = makeLog(in.path(), 501, noon.addSecs(120), 60 * 1000);
        const QString past = makeLog(in.path(), 501, noon.addSecs(121), 60 * 1000);
        // 59,000 frames last 59 s, one second short of the one-minute slot.
        const QString shortLog = makeLog(in.path(), 501, noon.addSecs(60), 59 * 1000);
        const QString unmapped = makeLog(in.path(), 777, noon, 60 * 1000);
        // The name carries 502, a device that has a channel, so only the contents of the file can
        // reveal an array.
        Spec arraySpec = deviceLog(502, noon, 60 * 1000);
        arraySpec.channels = 2;
        arraySpec.serials = {600, 502, 503};
        const QString array = write(in.path(), logName(502, noon), arraySpec);
        // The valid file is added twice to check that a duplicate is planned once.
        for (const QString &f : {atEnd, past, shortLog, unmapped, array, atEnd})
            merger.addFile(f);
        merger.setChannels({501, 502});
        merger.setFileLength(1);
        merger.setStartTime(noon);
        merger.setEndTime(noon.addSecs(120));
        merger.setOutputDir(out.path());
        QSignalSpy complete(&merger, &KvlWavMerger::mergeComplete);
        merger.startMerge();
        QCOMPARE(complete.size(), 1);

        // Entries are keyed by slot, counted from the start time in file lengths: 120 s / 60 s
        // gives 2 and 60 s / 60 s gives 1. The refused files at noon leave no entry for slot 0.
        QCOMPARE(merger.mergePlan().size(), size_t(2));
        QCOMPARE(merger.mergePlan().at(2).at(1).size(), 1); // the file at the end time, once
        QVERIFY(merger.mergePlan().at(1).empty());          // the short file's entry has no channel
        const QString log = readLog(out.path());
        QVERIFY(log.contains("Error building merge plan:: Cannot merge " + past
                             + ". The file is outside of the specified time range.\n"));
        QVERIFY(log.contains("Error building merge plan: File length 59 doesn't match merge file length. "
                             + shortLog + "\n"));
        QVERIFY(log.contains("Warning: " + unmapped
                             + " is from a device (777) that is not assigned to a channel.\n"));
        QVERIFY(log.contains("Error building merge plan: Wav file is from an unsupported device: " + array
                             + "\n"));
        QVERIFY(log.contains("(0 channels) \n"));
        // Slot 1 has an entry but no channels, so it is logged and produces no file.
        QCOMPARE(QDir(out.path()).entryList({"MERGED_*.wav"}), QStringList({"MERGED_20250314_120200.wav"}));
    }

    void unevenChannelsKeepEverySample()
    {
        QTemporaryDir in, out;
        KvlWavMerger merger;
        // 60,999 frames are 60.999 s, which still counts as a one-minute file. The other channel
        // ends 999 frames earlier.
        merger.addFile(makeLog(in.path(), 501, noon, 60999));
        merger.addFile(makeLog(in.path(), 502, noon, 60000));
        merger.setChannels({501, 502});
        merger.setFileLength(1);
        merger.setStartTime(noon);
        // Start and end may be equal: the range then holds the single slot at noon.
        merger.setEndTime(noon);
        merger.setOutputDir(out.path());
        merger.startMerge();
        const QString path = out.filePath("MERGED_20250314_120000.wav");
        QCOMPARE(run("soxi", {"-s", path}), QString("60999"));
        const Sizes s = sizesOf(path);
        QCOMPARE(qint64(s.riff), s.fileSize - 8);
        const QByteArray b = readAll(path);
        const auto *p = reinterpret_cast<const uint8_t *>(b.constData() + s.dataAt);
        // Checks the last frame both devices have, the first that only 501 has, and the very last.
        // From frame 60000 on, the second channel must be zeros so that the frames stay aligned.
        for (uint64_t j : {59999ull, 60000ull, 60998ull}) {
            QCOMPARE(p[j * 4], sampleByte(j, 501 % 7, 0));
            QCOMPARE(p[j * 4 + 2], j < 60000 ? sampleByte(j, 502 % 7, 0) : uint8_t(0));
        }
    }

    void abortFinishesTheOpenFile()
    {
        QTemporaryDir in, out;
        KvlWavMerger merger;
        // The second slot is there so that an abort that was ignored would leave a second merged
        // file.
        for (const QDateTime &start : {noon, noon.addSecs(60)})
            merger.addFile(makeLog(in.path(), 501, start, 60 * 1000));
        merger.setChannels({501});
        merger.setFileLength(1);
        merger.setStartTime(noon);
        merger.setEndTime(noon.addSecs(60));
        merger.setOutputDir(out.path());
        // Aborted by a slot of the same thread while the first file is being merged.
        connect(&merger, &KvlWavMerger::mergeStatusMsg, &merger, [&](const QString &msg) {
            // The zero timer does not abort within the signal but waits for the event loop. It can
            // fire before startMerge returns only because the merger handles events while it
            // merges.
            if (msg.startsWith("Merging file"))
                QTimer::singleShot(0, &merger, &KvlWavMerger::abortMerge);
        });
        QSignalSpy aborted(&merger, &KvlWavMerger::mergeAborted);
        QSignalSpy complete(&merger, &KvlWavMerger::mergeComplete);
        merger.startMerge();
        QCOMPARE(aborted.size(), 1);
        QCOMPARE(complete.size(), 0);
        QCOMPARE(QDir(out.path()).entryList({"MERGED_*.wav"}), QStringList({"MERGED_20250314_120000.wav"}));
        const Sizes s = sizesOf(out.filePath("MERGED_20250314_120000.wav"));
        QCOMPARE(s.data, 4096u * 2); // the one block written before the abort
        // The header must describe the shortened file: both sizes fit the 8192 bytes of samples
        // really written, and the samples reach to the end of the file.
        QCOMPARE(qint64(s.riff), s.fileSize - 8);
        QCOMPARE(qint64(s.dataAt) + s.data, s.fileSize);
        const QString log = readLog(out.path());
        // The open file is closed and logged as merged first, and the abort is logged after it.
        QVERIFY(log.indexOf("MERGED_20250314_120000 merged.") < log.indexOf("Merge Aborted!"));
    }

    void writeFailureIsReported()
    {
        QTemporaryDir in, out;
        // An ordinary file stands where a folder is needed, so nothing can be created below it.
        // Unlike withdrawn permissions, this also holds when the test runs as root.
        const QString blocker = out.filePath("not-a-folder");
        QVERIFY(writeAll(blocker, "x"));
        KvlWavMerger merger;
        merger.addFile(makeLog(in.path(), 501, noon, 60 * 1000));
        merger.setChannels({501});
        merger.setFileLength(1);
        merger.setStartTime(noon);
        merger.setEndTime(noon);
        merger.setOutputDir(blocker + "/sub");
        QSignalSpy failed(&merger, &KvlWavMerger::mergeFailed);
        QSignalSpy complete(&merger, &KvlWavMerger::mergeComplete);
        QSignalSpy aborted(&merger, &KvlWavMerger::mergeAborted);
        merger.startMerge();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(
            failed.at(0).at(0).toString(),
            QString("Error opening wav file for writing.\nPlease ensure that there is space on the disk and "
                    "that you have permission to write to the destination directory."));
        // A write failure has one outcome only: neither completion nor an abort may be signalled
        // beside it.
        QCOMPARE(complete.size(), 0);
        QCOMPARE(aborted.size(), 0);
    }

    void dataWriteFailureIsReported()
    {
        QTemporaryDir in, out;
        KvlWavMerger merger;
        // The input has to be written before the limit is set, as its 120,000 bytes of samples
        // exceed 64 KiB themselves.
        merger.addFile(makeLog(in.path(), 501, noon, 60 * 1000));
        merger.setChannels({501});
        merger.setFileLength(1);
        merger.setStartTime(noon);
        merger.setEndTime(noon);
        merger.setOutputDir(out.path());
        QSignalSpy failed(&merger, &KvlWavMerger::mergeFailed);
        QSignalSpy complete(&merger, &KvlWavMerger::mergeComplete);
        {
            // A disk that fills up under the output: no file may grow beyond 64 KiB during the merge.
            struct rlimit old;
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
            // By default SIGXFSZ ends the process; once it is ignored, a write beyond the limit
            // returns an error that the merger can report.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = old;
            // Only the soft limit is lowered, because a process without privileges can raise that
            // one again. The 120,000 bytes of output cross 65,536 about half way.
            small.rlim_cur = 64 * 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            merger.startMerge();
            // The limit goes back before the handler, so no write can meet the small limit with
            // the default action in place. Both precede the checks, whose output may itself go to
            // a file.
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        }
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.at(0).at(0).toString().startsWith(
                     "Failed to write wav data.\nPlease ensure that there is space"),
                 qPrintable(failed.at(0).at(0).toString()));
        QCOMPARE(complete.size(), 0);
    }

    void noFiles()
    {
        QTemporaryDir out;
        KvlWavMerger merger;
        merger.setOutputDir(out.path());
        QSignalSpy failed(&merger, &KvlWavMerger::mergeFailed);
        QSignalSpy complete(&merger, &KvlWavMerger::mergeComplete);
        merger.startMerge();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(),
                 QString("No files were found that matched the merge criteria."));
        // With nothing to merge, completion is signalled as well as the failure, unlike after a
        // write error.
        QCOMPARE(complete.size(), 1);
    }
};

// A QCoreApplication is enough here: timers, processes and queued signals need an event loop but
// no display.
QTEST_GUILESS_MAIN(TestWavMerger)
#include "tst_wavmerger.moc"
