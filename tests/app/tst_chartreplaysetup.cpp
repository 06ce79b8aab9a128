/*
 * Writes small WAV and spectrum logs to a temporary directory, opens them through the chart model
 * and checks what the replay set-up made of their headers. The path runs from the file's bytes
 * through openWAVFile or openFFTFile to the controller's file job, the default plot parameters and
 * the plots keyed by replay device. Some tests let the replay run, which needs the event loop, and
 * then look at the plots or the controller's chain. Others damage a header and expect an error in
 * the status bar. The FFT settings of WAV logs are global, so a value set by one test is still
 * there for the next.
 */
#include <QtTest>

#include <QApplication>
#include <QStatusBar>
#include <QTemporaryDir>

#include <memory>

#include "app/chart/CModelChart.h"
#include "app/chart/ReplayHeaderNumbers.h"
#include "app/common/GuiFunctions.h"
#include "hyiface/device/FftParams.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlSpectrumPlot.h"
#include "plots/KvlTimeScaleDraw.h"
#include "plots/KvlTimeScaleWidget.h"
#include "qtcommon/logging/KvlFFTFile.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"
#include "support/ChartModelFixture.h"
#include "support/SpecLogFixture.h"
#include "support/TarnJobControllerTestAccess.h"
#include "support/WavLogFixture.h"

namespace {

// Adds two views of the job controller to ChartModelFixture, which supplies the jobs, the model
// and the status bar used below.
struct Fixture : ChartModelFixture
{
    // Dereferences the file job without a check, so call it after a log has been opened.
    QList<HylDeviceId> fileChannels() const { return jobs.controller->fileJob()->channelDevices(); }
    // The controller's replay chain of the previous file has gone: a following file gets a new one.
    bool chainsGone() const
    {
        // The four containers are read through the test access class. One entry left in any of
        // them means that part of the chain is still alive, so the result is true only when they
        // are all empty.
        TarnJobController &c = *jobs.controller;
        return TarnJobControllerTestAccess::wavStreamers(c).isEmpty()
               && TarnJobControllerTestAccess::fftStreamers(c).isEmpty()
               && TarnJobControllerTestAccess::waveProcs(c).isEmpty()
               && TarnJobControllerTestAccess::spectrumProcs(c).isEmpty();
    }
};

// Spectrum lines of a log with a level that differs from line to line.
std::vector<std::vector<uint8_t>> specLines(int count)
{
    // Line i holds 410 bytes of the value 40 + 5 * i, so three lines have 40, 45 and 50. A count
    // of 0 gives an empty list, which the "header only" row uses. The values stay distinct and
    // rising up to i = 43 (255); the next one would wrap in uint8_t.
    std::vector<std::vector<uint8_t>> lines;
    for (int i = 0; i < count; ++i)
        lines.emplace_back(410, uint8_t(40 + 5 * i));
    return lines;
}

KvlSpectrumFileHeader specHeader(float overlap)
{
    // The expected numbers in spectrumLog() are worked out from these fields, so a change to the
    // rate, points, overlap or accumulations changes them too. adjacency() also relies on the
    // start time and on serial 1234 at 64000 S/s.
    KvlSpectrumFileHeader h;
    h.setStartDt(1741953600);
    h.setDeviceId(HylDeviceId(HylDeviceType(5), 1234));
    h.setSampleRate(64000);
    h.setNumPts(1024);
    h.setNumPtsBtw(512);
    h.setOverlap(overlap);
    h.setRefLevelVolts(-10);
    h.setSensitivity(-170.5f);
    h.setPowerCalc(1);
    h.setAccums(4);
    return h;
}

} // namespace

// The tests build a new Fixture each, but share m_dir, so a name written twice with the same
// extension refers to the same file. adjacency() therefore makes a subdirectory per row.
class TestChartReplaySetup : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Qt Test calls this once before the first test, so the registration is in place for every
    // Fixture.
    void initTestCase() { registerStreamMetaTypes(); }

    // One- and two-channel WAV logs: the file job's channels, the plot record and time step from the
    // header, the FFT length limited to the log's rate, and the plots built for the channels.
    void wavLog_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QList<int>>("serials");
        QTest::newRow("one channel") << 1 << QList<int>{1234};
        QTest::newRow("two channels") << 2 << QList<int>{701, 702};
    }
    void wavLog()
    {
        QFETCH(int, channels);
        QFETCH(QList<int>, serials);
        Fixture f;
        // The length must be set before the log is opened, and must lie above 8400, or the limit
        // checked below would have nothing to cut.
        FFT_Params_WAV.setPtsPerFft(16384);
        WavLogFixture::Spec spec;
        spec.channels = uint16_t(channels);
        spec.sampleRate = 8000;
        // With two channels the header holds three serials, and the expected channels are 701 and
        // 702: the leading 700 is not a channel's serial. With one channel the single entry 1234
        // is the channel itself.
        spec.serials = channels == 1 ? std::vector<uint16_t>{1234} : std::vector<uint16_t>{700, 701, 702};
        const QString path = WavLogFixture::write(m_dir.path(), "log" + std::to_string(channels), spec);
        QVERIFY(!path.isEmpty());
        // Created before the file is opened, since the plots are built during that call. Two
        // channels must still give one signal, not one per channel.
        QSignalSpy built(f.model.get(), &CModelChart::signalChartsBuilt);
        QVERIFY(f.model->openWAVFile(path, true));
        // The expected regime is 4 for a WAV log and 3 for a spectrum log; it is 0 after a stop or
        // a failed open.
        QCOMPARE(f.model->streamRegime(), 4u);
        QCOMPARE(built.count(), 1);
        // 8000 S/s: the 16384-point FFT is at most 8400 points long now.
        const SFFT_PARAMS wav = FFT_Params_WAV.snapshot();
        QVERIFY(wav.ptsPerFft <= 8400 && wav.ptsPerFft >= ReplayHeaderNumbers::kMinFftLength);
        QList<int> channelSerials;
        for (const HylDeviceId &id : f.fileChannels()) {
            QCOMPARE(int(id.devType()), int(HYL_DEV_WAV_BIN_FILE));
            channelSerials << id.serialNo();
        }
        QCOMPARE(channelSerials, serials);
        // Both sides are lists, so the order of the keys has to match the order of the channels as
        // well.
        QCOMPARE(f.model->spectrumPlots().keys(), f.fileChannels());
        const SChartStreamParams &p = f.model->defaultPlotParams();
        // 3200 is 0.4 times the log's rate of 8000. The frequency step below uses the length read
        // back after the open, not the 16384 that was asked for; at the upper limit of 8400 points
        // it would be about 0.95.
        QCOMPARE(p.wavBandwidth, 3200.0);
        QCOMPARE(p.freqStep, 8000.0 / wav.ptsPerFft);
        QCOMPARE(p.period, ReplayHeaderNumbers::wavLogTimeStep(8000));
        QCOMPARE(f.model->timeScaleWidget()->timeScaleDraw()->delta(), p.period);
        QCOMPARE(int(f.jobs.controller->fileJob()->regComStream()), 1);
    }

    // In the third-octave display the WAV reader is always told the file continues the previous one.
    void octaveDisplayIsAdjacent()
    {
        Fixture f;
        f.model->setRegWAVEMode(WAVEMode(1));
        const QString path = WavLogFixture::write(m_dir.path(), "octave", WavLogFixture::Spec());
        // Opened with true, as a first file, so there is no earlier log to continue: the adjacency
        // checked next comes from the display mode, which has to be set before the open.
        QVERIFY(f.model->openWAVFile(path, true));
        QVERIFY(f.model->wavFile()->isAdjacent());
        QCOMPARE(f.model->octavePlots().size(), 1);
    }

    // A spectrum log: time step from its overlap, accumulations and points, bin width from its header,
    // the level reference from its first spectrum.
    void spectrumLog()
    {
        Fixture f;
        // The two spectra have different levels, 50 and 60, so a reference taken from the second
        // one or from an average would not match the value expected below.
        const QString path
            = SpecLogFixture::writeLog(m_dir.path(), L"spec", specHeader(50),
                                       {std::vector<uint8_t>(410, 50), std::vector<uint8_t>(410, 60)});
        QSignalSpy ui(f.model.get(), &CModelChart::signalSetUIRef);
        QVERIFY(f.model->openFFTFile(path, true));
        QCOMPARE(f.model->streamRegime(), 3u);
        const SChartStreamParams &p = f.model->defaultPlotParams();
        // 1024 points at 64000 S/s last 0.016 s; an overlap of 50 percent leaves a new spectrum
        // each 0.008 s, and 4 accumulations make 0.032 s. The bandwidth of 25600 is 0.4 times the
        // rate.
        QCOMPARE(p.period, 0.032);
        QCOMPARE(p.fftBandwidth, 25600.0);
        // The header is written with HylDeviceType(5), yet the replay identity is expected to have
        // the type of a spectrum text file and to keep the serial 1234.
        QCOMPARE(f.fileChannels(), (QList<HylDeviceId>{HylDeviceId(HYL_DEV_FFT_TXT_FILE, 1234)}));
        QCOMPARE(f.model->spectrumPlots().keys(), f.fileChannels());
        QCOMPARE(f.model->fftPlots().keys(), f.fileChannels());
        QCOMPARE(ui.count(), 1);
        QCOMPARE(ui.at(0).at(1).toInt(), 3);
        const std::vector<uint8_t> first(410, 50);
        // The expected value comes from the same helper, fed with the first line and the reference
        // level of the opened file. The test thus pins which inputs are used, not the formula.
        // qFuzzyCompare is relative, so it suits a reference that is not close to zero.
        const auto expected = ReplayHeaderNumbers::autoReference(
            first.data(), 410, f.model->fftFile()->fileHeader()->refLeveluPa());
        QVERIFY(qFuzzyCompare(ui.at(0).at(0).toFloat(), expected.reference));
    }

    // Each kind of log played through the job controller's replay chain reaches the spectrogram and the
    // spectrum plot of the replayed device: the controller's replay identity is the plots' key, and what
    // reaches the chart carries a spectrum stream type the chart routes.
    void replayReachesPlots_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::newRow("WAV log") << true;
        QTest::newRow("spectrum log") << false;
    }
    void replayReachesPlots()
    {
        QFETCH(bool, wav);
        Fixture f;
        QString path;
        HylDeviceId device;
        if (wav) {
            WavLogFixture::Spec spec;
            // Two seconds of samples: frames are counted per channel, so twice the rate, 16000 at
            // 8000 S/s.
            spec.frames = 2 * spec.sampleRate;
            path = WavLogFixture::write(m_dir.path(), "chain", spec);
            device = HylDeviceId(HYL_DEV_WAV_BIN_FILE, 1234);
        } else {
            path = SpecLogFixture::writeLog(m_dir.path(), L"chain", specHeader(50), specLines(3));
            device = HylDeviceId(HYL_DEV_FFT_TXT_FILE, 1234);
        }
        QVERIFY(!path.isEmpty());
        QVERIFY(wav ? f.model->openWAVFile(path, true) : f.model->openFFTFile(path, true));
        QCOMPARE(f.fileChannels(), QList<HylDeviceId>{device});
        // A missing key gives a null pointer and a plot of another class fails the cast, so the
        // check of both pointers below covers either case.
        const auto *spectrogram
            = qobject_cast<KvlSpectrumPlot *>(f.model->spectrumPlots().value(device).data());
        const auto *fft = qobject_cast<KvlFFTPlot *>(f.model->fftPlots().value(device).data());
        QVERIFY(spectrogram && fft);
        // Must come before the at() below, which throws when the device has no curve.
        QVERIFY(fft->plotCurves().count(device));
        // The QTRY macros run the event loop while they wait, so the replay can deliver its data;
        // a plain QVERIFY here would look before anything had arrived.
        QTRY_VERIFY_WITH_TIMEOUT(spectrogram->numRecs() > 0, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(fft->plotCurves().at(device).maxLevel > -180.0, 15000);

        // Stopped while it plays: the chain is taken down at once, nothing of it left in the controller.
        f.model->stopFileReplay();
        // A plain QVERIFY on purpose: the chain has to be gone when stopFileReplay() returns,
        // without another turn of the event loop.
        QVERIFY(f.chainsGone());
        QCOMPARE(f.model->streamRegime(), 0u);
    }

    // A log that follows another of the same device and rate at most a second after the time the
    // previous one had reached keeps the plots; a longer gap, another device or rate, or no plots
    // rebuild them. In the third-octave display the WAV reader is told it continues in any case.
    void adjacency_data()
    {
        // The gap is counted in seconds from the time the first log reached to the start of the
        // second. "adjacent" tells whether the plots are kept, "readerAdjacent" what the file
        // reader is told; they differ in the octave row alone.
        QTest::addColumn<bool>("wav");
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("serial");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("clearPlots");
        QTest::addColumn<int>("lowerMode");
        QTest::addColumn<bool>("adjacent");
        QTest::addColumn<bool>("readerAdjacent");
        QTest::newRow("WAV, 1 s gap") << true << 1 << 1234 << 8000 << false << 0 << true << true;
        QTest::newRow("WAV, no gap") << true << 0 << 1234 << 8000 << false << 0 << true << true;
        QTest::newRow("WAV, 2 s gap") << true << 2 << 1234 << 8000 << false << 0 << false << false;
        QTest::newRow("WAV, other device") << true << 1 << 4321 << 8000 << false << 0 << false << false;
        QTest::newRow("WAV, other rate") << true << 1 << 1234 << 16000 << false << 0 << false << false;
        QTest::newRow("WAV, no plots") << true << 1 << 1234 << 8000 << true << 0 << false << false;
        QTest::newRow("WAV, octaves, 2 s gap") << true << 2 << 1234 << 8000 << false << 1 << false << true;
        QTest::newRow("spectra, 1 s gap") << false << 1 << 1234 << 64000 << false << 0 << true << true;
        QTest::newRow("spectra, 2 s gap") << false << 2 << 1234 << 64000 << false << 0 << false << false;
        QTest::newRow("spectra, other device") << false << 1 << 4321 << 64000 << false << 0 << false << false;
        QTest::newRow("spectra, other rate") << false << 1 << 1234 << 32000 << false << 0 << false << false;
    }
    void adjacency()
    {
        QFETCH(bool, wav);
        QFETCH(int, gap);
        QFETCH(int, serial);
        QFETCH(int, rate);
        QFETCH(bool, clearPlots);
        QFETCH(int, lowerMode);
        QFETCH(bool, adjacent);
        QFETCH(bool, readerAdjacent);
        Fixture f;
        f.model->setReplayVel(ReplayMax);
        // Velocity and display mode are set before the first open and hold for both logs, so a row
        // never changes the display between them.
        f.model->setRegWAVEMode(WAVEMode(lowerMode));
        const auto open = [&](const QString &path, bool first) {
            return wav ? f.model->openWAVFile(path, first) : f.model->openFFTFile(path, first);
        };
        KvlDataFile *reader = nullptr;
        // The files are called "first" and "second" in every row, so the row's tag goes into the
        // directory name to keep the rows apart.
        const QString dir = m_dir.path() + QStringLiteral("/adjacency-") + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(dir));

        // The first log played to its end: the time it reached is that of its last record.
        WavLogFixture::Spec spec;
        QString firstPath = wav ? WavLogFixture::write(dir, "first", spec)
                                : SpecLogFixture::writeLog(dir, L"first", specHeader(50), specLines(2));
        QVERIFY(open(firstPath, true));
        // A raw pointer to an object the model owns. It is read again after the second open, so
        // this test relies on the model keeping the same reader object for both files.
        reader = wav ? static_cast<KvlDataFile *>(f.model->wavFile().get()) : f.model->fftFile().get();
        // The inner reader becomes null when the log has been played to its end. The chain may go
        // a little later, hence the second wait; both must be over before the reached time is
        // taken and the next log opened.
        QTRY_VERIFY_WITH_TIMEOUT(!reader->reader(), 15000);
        QTRY_VERIFY(f.chainsGone());
        const qint64 reached = reader->curTime();
        // Guards the sums below: a time that was never set would give the second log a meaningless
        // start.
        QVERIFY(reached >= 1741953600);
        if (clearPlots)
            f.model->clearPlots();
        // QPointers turn null when their plot is deleted, so a rebuilt set differs from this list
        // even if a new plot lands at an old address. Taken after clearPlots(), the list reflects
        // what the second open finds.
        const QList<QPointer<CKvlComPlot>> before = f.model->plots();

        QString secondPath;
        if (wav) {
            // With a gap of 1 the second log starts at reached + 1 and still continues the first;
            // with 2 it does not. As many frames as the rate make it one second long.
            spec.time = reached + gap;
            spec.serials = {uint16_t(serial)};
            spec.sampleRate = uint32_t(rate);
            spec.frames = uint32_t(rate);
            secondPath = WavLogFixture::write(dir, "second", spec);
        } else {
            KvlSpectrumFileHeader h = specHeader(50);
            h.setStartDt(uint64_t(reached + gap));
            h.setDeviceId(HylDeviceId(HylDeviceType(5), uint16_t(serial)));
            h.setSampleRate(uint32_t(rate));
            secondPath = SpecLogFixture::writeLog(dir, L"second", h, specLines(2));
        }
        QVERIFY(!secondPath.isEmpty());
        // Made after the first open, whose own signal would otherwise be counted.
        QSignalSpy built(f.model.get(), &CModelChart::signalChartsBuilt);
        QVERIFY(open(secondPath, false));
        QCOMPARE(built.count(), adjacent ? 0 : 1);
        // In the octave row with a 2 s gap this is true although the plots have just been rebuilt.
        QCOMPARE(reader->isAdjacent(), readerAdjacent);
        if (adjacent)
            QCOMPARE(f.model->plots(), before);
    }

    // A header that cannot be read: the text with the full path and the reader's reason, regime 0, nothing
    // built.
    void unreadableHeader_data()
    {
        // "edit" names the damage that unreadableHeader() does to a whole log, and has to match
        // its comparisons letter for letter; a misspelt one leaves the log intact. "reason" is
        // compared in full with the end of the message.
        QTest::addColumn<bool>("wav");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("reason");
        QTest::newRow("WAV log") << true << "riff"
                                 << "the file ends inside its RIFF header (6 bytes)";
        QTest::newRow("WAV cut at 12 bytes") << true << "12"
                                             << "the file ends before its data chunk, after its RIFF header";
        QTest::newRow("WAV cut inside fmt") << true << "in fmt"
                                            << "the file ends inside its fmt chunk";
        QTest::newRow("WAV cut before data") << true << "before data"
                                             << "the file ends before its data chunk, after its fmt chunk";
        QTest::newRow("WAV cut inside the data header")
            << true << "in data"
            << "the file ends inside the header of its \"data\" chunk";
        QTest::newRow("WAV of 0 channels") << true << "channels 0"
                                           << "the fmt chunk declares no channels";
        QTest::newRow("WAV of rate 0") << true << "rate 0"
                                       << "the fmt chunk declares a sample rate of 0";
        // The text quotes the other fields of the default WAV: 1 channel of 2 bytes at 8000 Hz
        // makes the 16000 bytes per second, against which 0 bytes per frame cannot hold.
        QTest::newRow("WAV of block align 0")
            << true << "align 0"
            << "the fmt chunk is inconsistent (0 bytes per frame, 16000 bytes per second for 1 channels of "
               "16 bits at 8000 Hz)";
        QTest::newRow("spectrum log") << false << "riff"
                                      << "it holds no spectrum log header (no \"Data:\" line)";
        QTest::newRow("empty spectrum log") << false << "empty"
                                            << "the file is empty";
        QTest::newRow("spectrum log of its header only") << false << "header only"
                                                         << "it holds no spectrum line";
        QTest::newRow("spectrum log cut in its header")
            << false << "in header"
            << "it holds no spectrum log header (no \"Data:\" line)";
        QTest::newRow("random bytes") << false << "random"
                                      << "it holds no spectrum log header (no \"Data:\" line)";
    }
    void unreadableHeader()
    {
        QFETCH(bool, wav);
        QFETCH(QString, edit);
        QFETCH(QString, reason);
        Fixture f;
        // The row's tag, with underscores for spaces, names the file, so rows do not overwrite one
        // another.
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_')
                                            + (wav ? QStringLiteral(".wav") : QStringLiteral(".txt")));
        // The length is given because the last byte is a NUL: without it the array would end after
        // 5 bytes, and the message expected for the "riff" row counts 6. Both "riff" rows skip the
        // branches below and write these bytes as they are.
        QByteArray bytes("RIFF\x04\x00", 6);
        if (wav && edit != "riff") {
            bytes
                = WavLogFixture::readAll(WavLogFixture::write(m_dir.path(), "whole", WavLogFixture::Spec()));
            const qsizetype fmt = WavLogFixture::chunkAt(bytes, "fmt ");
            const qsizetype data = WavLogFixture::chunkAt(bytes, "data");
            QVERIFY(fmt > 0 && data > fmt);
            // Offsets count from the chunk's id: after 4 bytes of id and 4 of size, the fmt chunk
            // has its channels at 10, the rate at 12 and the block align at 20. Cutting at fmt +
            // 12 thus leaves 4 bytes of its body, and data + 5 falls inside the 8-byte chunk
            // header.
            if (edit == "12")
                bytes.truncate(12);
            else if (edit == "in fmt")
                bytes.truncate(fmt + 12);
            else if (edit == "before data")
                bytes.truncate(data);
            else if (edit == "in data")
                bytes.truncate(data + 5);
            else if (edit == "channels 0")
                WavLogFixture::putU16(bytes, fmt + 10, 0);
            else if (edit == "rate 0")
                WavLogFixture::putU32(bytes, fmt + 12, 0);
            else if (edit == "align 0")
                WavLogFixture::putU16(bytes, fmt + 20, 0);
        } else if (!wav && edit != "riff") {
            const QString log = SpecLogFixture::writeLog(m_dir.path(), L"whole", specHeader(50),
                                                         edit == "header only" ? specLines(0) : specLines(3));
            bytes = WavLogFixture::readAll(log);
            // Cutting 20 bytes before "Data:" removes that line and the end of the header before
            // it. The junk has an explicit length of 18 because it contains a NUL; repeated 50
            // times it makes 900 bytes.
            if (edit == "empty")
                bytes.clear();
            else if (edit == "in header")
                bytes.truncate(bytes.indexOf("Data:") - 20);
            else if (edit == "random")
                bytes = QByteArray("\x7f\x45LF\0\x02\x01\x03\xff\xfe junk\n\x90\x91", 18).repeated(50);
        }
        QVERIFY(WavLogFixture::writeAll(path, bytes));
        const bool opened = wav ? f.model->openWAVFile(path, true) : f.model->openFFTFile(path, true);
        QVERIFY(!opened);
        // The whole message is compared, so the prefix, the full path and the separators are part
        // of what is checked.
        QCOMPARE(f.bar->currentMessage(),
                 QStringLiteral("Error reading of the file: ") + path + ": " + reason);
        QCOMPARE(f.bar->styleSheet(), statusStyleSheet(3, colorTheme));
        QCOMPARE(f.model->streamRegime(), 0u);
        QVERIFY(!f.model->hasPlots());
    }

    // A WAV log whose header states 0 S/s never takes the FFT length below its minimum.
    void zeroRateWavLog()
    {
        Fixture f;
        const QString path = WavLogFixture::write(m_dir.path(), "zero", WavLogFixture::Spec());
        QByteArray bytes = WavLogFixture::readAll(path);
        const qsizetype fmt = WavLogFixture::chunkAt(bytes, "fmt ");
        QVERIFY(fmt >= 0);
        // Overwrites the sample rate, 12 bytes after the start of the fmt chunk's id; the rest of
        // the file stays valid.
        WavLogFixture::putU32(bytes, fmt + 12, 0);
        QVERIFY(WavLogFixture::writeAll(path, bytes));
        // The time step is compared only if the file opens. The check of the FFT length after it
        // runs either way, as the setting is global and must stay usable after a refused file too.
        if (f.model->openWAVFile(path, true))
            QCOMPARE(f.model->defaultPlotParams().period, ReplayHeaderNumbers::wavLogTimeStep(0));
        QVERIFY(FFT_Params_WAV.snapshot().ptsPerFft >= ReplayHeaderNumbers::kMinFftLength);
    }
};

// Supplies main() with the QApplication that the widgets need. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestChartReplaySetup)
#include "tst_chartreplaysetup.moc"
