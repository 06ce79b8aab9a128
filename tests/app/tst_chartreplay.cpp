#include <QtTest>

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QTemporaryDir>

#include <atomic>
#include <climits>
#include <memory>

#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "app/chart/CModelChart.h"
#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/chart/ReplayStatusLine.h"
#include "app/common/GuiFunctions.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/logfiles/KvlWavInfoData.h"
#include "plots/KvlSpectrumPlot.h"
#include "plots/KvlTimeScaleWidget.h"
#include "qtcommon/logging/KvlFFTFile.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"
#include "support/CModelChartTestAccess.h"
#include "support/ChartModelFixture.h"
#include "support/GuiRender.h"
#include "support/RunQueueDelay.h"
#include "support/SpecLogFixture.h"
#include "support/TarnJobControllerTestAccess.h"
#include "support/WavLogFixture.h"

namespace {

using Access = TarnJobControllerTestAccess;

// The Charts page's model replaying at the highest speed, its status bar recording every text with its
// style; the controller's periodic device update runs, as it does once a job was connected.
struct Fixture : ChartModelFixture
{
    QStringList texts;
    QStringList styles;
    QStringList started; // the file replayed at each signalFileForPlayStarted

    Fixture()
    {
        model->setReplayVel(ReplayMax);
        QObject::connect(bar, &QStatusBar::messageChanged, bar, [this](const QString &text) {
            if (text.isEmpty())
                return;
            texts << text;
            styles << bar->styleSheet();
        });
        QObject::connect(model.get(), &CModelChart::signalFileForPlayStarted, model.get(), [this] {
            const unsigned regime = model->streamRegime();
            started << QFileInfo(regime == 4 ? model->wavFile()->fileName() : model->fftFile()->fileName())
                           .fileName();
        });
        Access::updateTimer(*jobs.controller).start(60000);
        Access::timeSyncTimer(*jobs.controller).start(180000);
    }
    int updateInterval() const { return jobs.controller->updateTimerInterval(); }
    QTimer &replayTimer() { return CModelChartTestAccess::replayTimer(*model); }
};

QString specLog(const QString &dir, const std::wstring &name, int serial = 1234)
{
    KvlSpectrumFileHeader h
        = SpecLogFixture::header(HylDeviceId(HylDeviceType(5), uint16_t(serial)), 1024, 64000, 4);
    h.setOverlap(50);
    return SpecLogFixture::writeLog(dir, name, h,
                                    {std::vector<uint8_t>(410, 50), std::vector<uint8_t>(410, 60)});
}

QString wavLog(const QString &dir, const std::string &name)
{
    WavLogFixture::Spec spec;
    spec.frames = spec.sampleRate / 2;
    return WavLogFixture::write(dir, name, spec);
}

// A copy of a log under another name (names the writers do not make).
QString copyAs(const QString &source, const QString &path)
{
    QFile::remove(path);
    return QFile::copy(source, path) ? path : QString();
}

QString missingText(const QString &name)
{
    return QStringLiteral("Couldn't open the file: ") + name
           + QStringLiteral(". Check if file exists in this place.");
}

} // namespace

class TestChartReplay : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { registerStreamMetaTypes(); }

    // The line naming a replayed file, from its header.
    void statusLine_data()
    {
        QTest::addColumn<int>("kind"); // 0 one-device WAV, 1 array WAV, 2 spectrum log
        QTest::addColumn<int>("serial");
        QTest::addColumn<QString>("line");
        QTest::newRow("one device")
            << 0 << 1234
            << "Replaying file: rec.wav, Hydrel HF #1234, sensitivity: -170 dBV re 1uPa , "
               "sample rate: 64000, RH 42.5 %, temperature 12.3 deg";
        QTest::newRow("one device, serial 0")
            << 0 << 0 << "Replaying file: rec.wav, sensitivity: -170 dBV re 1uPa , sample rate: 64000";
        QTest::newRow("array")
            << 1 << 900
            << "Replaying file: rec.wav, Gantry Unit #900, 901, 902, sensitivity: -170, -171 "
               "dBV re 1uPa , sample rate: 64000, RH 40.1, 40.2 %, temperature -1.5, 2.0 deg";
        QTest::newRow("spectrum log")
            << 2 << 1234 << "Replaying file: rec.wav, Hydrel HF #1234, sample rate: 64000";
        QTest::newRow("spectrum log, serial 0") << 2 << 0 << "Replaying file: rec.wav";
    }
    void statusLine()
    {
        QFETCH(int, kind);
        QFETCH(int, serial);
        QFETCH(QString, line);
        const auto name = QStringLiteral("rec.wav");
        if (kind == 2) {
            KvlSpectrumFileHeader h;
            h.setDeviceId(HylDeviceId(HYL_DEV_HYDREL_HF, uint16_t(serial)));
            h.setSampleRate(64000);
            QCOMPARE(ReplayStatusLine::forSpectrumLog(name, &h), line);
            return;
        }
        KvlWavHeader header;
        if (kind == 0) {
            auto info = std::make_shared<KvlWavInfoDataHF>();
            info->setDeviceType(HYL_DEV_HYDREL_HF, 0);
            info->setSerialNo(uint16_t(serial), 0);
            info->setSensitivity(-170, 0);
            info->setHumidity(425, 0);
            info->setTemperature(123, 0);
            header.setInfo(info);
            QCOMPARE(ReplayStatusLine::forWavLog(name, &header, 1, 0, uint16_t(serial), 64000), line);
        } else {
            auto info = std::make_shared<KvlWavInfoDataGTN>(2);
            info->setDeviceType(HYL_DEV_GANTRY_UNIT, 0);
            for (unsigned char ch = 0; ch <= 2; ++ch) {
                info->setSerialNo(uint16_t(serial + ch), ch);
                info->setSensitivity(short(-169 - ch), ch);
                info->setHumidity(uint16_t(400 + ch), ch);
            }
            info->setTemperature(-15, 1);
            info->setTemperature(20, 2);
            header.setInfo(info);
            QCOMPARE(ReplayStatusLine::forWavLog(name, &header, 2, uint16_t(serial), 901, 64000), line);
        }
        // Without its INFO record a WAV log is not named at all.
        QVERIFY(ReplayStatusLine::forWavLog(name, nullptr, 1, 0, 1234, 64000).isEmpty());
        const KvlWavHeader bare;
        QVERIFY(ReplayStatusLine::forWavLog(name, &bare, 1, 0, 1234, 64000).isEmpty());
    }

    // Selected files in two folders, with names in both cases, play one after another in the
    // case-sensitive order of their paths; ".wav" in any case is a WAV log, anything else a spectrum log.
    // The last one ends the replay by itself: no stop signal, no stop text, the update interval back.
    void queueToItsEnd()
    {
        Fixture f;
        const QString dir = m_dir.filePath(QStringLiteral("queue"));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/B")) && QDir().mkpath(dir + QStringLiteral("/a")));
        const QString wav = wavLog(dir, "source");
        const QString spec = specLog(dir, L"source");
        const QStringList files{
            copyAs(wav, dir + QStringLiteral("/a/b.wav")),
            copyAs(spec, dir + QStringLiteral("/a/a.txt")),
            copyAs(wav, dir + QStringLiteral("/a/C.wav")),
            copyAs(spec, dir + QStringLiteral("/a/WAV")),
            copyAs(spec, dir + QStringLiteral("/B/a.WAV.txt")),
            copyAs(wav, dir + QStringLiteral("/B/z.WAV")),
        };
        QVERIFY(!files.contains(QString()));
        f.model->loadPlayFiles(files, true);
        QSignalSpy stopped(f.model.get(), &CModelChart::signalFileForPlayStopped);
        QSignalSpy regimes(f.model.get(), &CModelChart::signalStreamRgmChanged);
        QVERIFY(f.model->replayFiles());
        QVERIFY(f.replayTimer().isActive());
        QCOMPARE(f.replayTimer().interval(), 100);
        QCOMPARE(f.updateInterval(), INT_MAX);
        QTRY_COMPARE_WITH_TIMEOUT(f.started.size(), 6, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.replayTimer().isActive(), 15000);
        QCOMPARE(f.updateInterval(), 60000);
        QCOMPARE(f.started, (QStringList{"a.WAV.txt", "z.WAV", "C.wav", "WAV", "a.txt", "b.wav"}));
        QCOMPARE(f.model->streamRegime(), 0u);
        QCOMPARE(regimes.last().at(0).toInt(), 0);
        QCOMPARE(stopped.count(), 0);
        QVERIFY(!f.texts.contains(QStringLiteral("Files Replaying stopped.")));
        // Not the last file's name in the colour of a running replay: the line says the replay ended.
        QCOMPARE(f.texts.last(), QStringLiteral("Files Replaying ended."));
        QCOMPARE(f.styles.last(), statusStyleSheet(0, colorTheme));
        QVERIFY(f.texts.contains(
            QStringLiteral("Replaying file: b.wav, WAV Bin File,  #1234, sensitivity: -170 "
                           "dBV re 1uPa , sample rate: 8000, RH 4.0 %, temperature 21.5 deg")));
        QCOMPARE(f.styles.at(f.texts.indexOf(QStringLiteral("Replaying file: a.txt, Hydrel HF #1234, sample "
                                                            "rate: 64000"))),
                 statusStyleSheet(1, colorTheme));
    }

    // Selected files that are missing are named one by one; with none left to play the replay stops and
    // names the last one again. A deselected file is not looked at.
    void missingFiles()
    {
        Fixture f;
        const QString dir = m_dir.filePath(QStringLiteral("missing"));
        f.model->loadPlayFiles({dir + QStringLiteral("/one.wav"), dir + QStringLiteral("/two.txt"),
                                dir + QStringLiteral("/zz.wav")},
                               false);
        f.model->playFiles()[dir + QStringLiteral("/zz.wav")] = 0;
        QSignalSpy stopped(f.model.get(), &CModelChart::signalFileForPlayStopped);
        QVERIFY(!f.model->replayFiles());
        QCOMPARE(f.texts, (QStringList{missingText("one.wav"), missingText("two.txt"),
                                       QStringLiteral("Files Replaying stopped."), missingText("two.txt")}));
        QCOMPARE(f.styles.last(), statusStyleSheet(3, colorTheme));
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(f.model->streamRegime(), 0u);
    }

    // A lone file that cannot be opened starts nothing and says why; with a second one after it the replay
    // starts and the second plays at the first tick.
    void brokenFirstFile_data()
    {
        QTest::addColumn<bool>("second");
        QTest::newRow("alone") << false;
        QTest::newRow("followed by a log") << true;
    }
    void brokenFirstFile()
    {
        QFETCH(bool, second);
        Fixture f;
        const QString dir = m_dir.filePath(QStringLiteral("broken-%1").arg(second));
        QVERIFY(QDir().mkpath(dir));
        const QString broken = dir + QStringLiteral("/A.wav");
        QVERIFY(WavLogFixture::writeAll(broken, QByteArray("RIFF\x04\x00", 6)));
        QStringList files{broken};
        if (second)
            files << wavLog(dir, "b");
        f.model->loadPlayFiles(files, false);
        QCOMPARE(f.model->replayFiles(), second);
        QCOMPARE(f.texts.first(), QStringLiteral("Error reading of the file: ") + broken
                                      + QStringLiteral(": the file ends inside its RIFF header (6 bytes)"));
        QCOMPARE(f.styles.first(), statusStyleSheet(3, colorTheme));
        if (!second) {
            QCOMPARE(f.model->streamRegime(), 0u);
            QCOMPARE(f.updateInterval(), 60000);
            return;
        }
        QVERIFY(f.started.isEmpty());
        QTRY_COMPARE(f.started, QStringList{QStringLiteral("b.wav")});
        QCOMPARE(f.updateInterval(), INT_MAX);
    }

    // A file that played but not all of itself says so once it has been read: a spectrum log names the lines
    // it passed over, a WAV file whose data chunk claims less than the file holds what it played.
    void damagedFilesSayWhatPlayed_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::newRow("spectrum log with damaged lines") << false;
        QTest::newRow("WAV file of a short data chunk") << true;
    }
    void damagedFilesSayWhatPlayed()
    {
        QFETCH(bool, wav);
        Fixture f;
        const QString dir = m_dir.filePath(QStringLiteral("played-%1").arg(wav));
        QVERIFY(QDir().mkpath(dir));
        QString path;
        QString text;
        if (wav) {
            path = wavLog(dir, "short");
            QByteArray bytes = WavLogFixture::readAll(path);
            const qsizetype data = WavLogFixture::chunkAt(bytes, "data");
            WavLogFixture::putU32(bytes, data + 4, 20); // 10 frames of a file of 8000
            QVERIFY(WavLogFixture::writeAll(path, bytes));
            text = QFileInfo(path).fileName()
                   + QStringLiteral(": 0 of the 10 frames of its data chunk played; the %1 bytes after that "
                                    "chunk were not played")
                         .arg(bytes.size() - (data + 8) - 20);
        } else {
            KvlSpectrumFileHeader h
                = SpecLogFixture::header(HylDeviceId(HylDeviceType(5), uint16_t(1234)), 1024, 64000, 4);
            path = SpecLogFixture::writeLog(dir, L"lines", h, std::vector<std::vector<uint8_t>>(6, {50, 60}));
            KvlFFTFile probe(path);
            QVERIFY(probe.headerPrepare(true));
            QByteArray bytes = WavLogFixture::readAll(path);
            const int first = int(bytes.left(probe.dataOffset()).count('\n')) + 2;
            QList<QByteArray> lines = bytes.split('\n');
            lines[first - 1 + 1] = "damaged";
            lines[first - 1 + 4] = lines[first - 1 + 4].chopped(3);
            QVERIFY(WavLogFixture::writeAll(path, lines.join('\n')));
            text = QFileInfo(path).fileName()
                   + QStringLiteral(": 2 lines that are no spectrum were passed over (lines %1, %2)")
                         .arg(first + 1)
                         .arg(first + 4);
        }
        f.model->loadPlayFiles({path}, false);
        QVERIFY(f.model->replayFiles());
        QTRY_VERIFY_WITH_TIMEOUT(f.texts.contains(text), 15000);
        QCOMPARE(f.styles.at(f.texts.indexOf(text)), statusStyleSheet(2, colorTheme));
        QTRY_COMPARE_WITH_TIMEOUT(f.model->streamRegime(), 0u, 15000);
        // The line that says the replay ended keeps what the file said, which it would otherwise replace.
        QTRY_COMPARE(f.texts.last(), QStringLiteral("Files Replaying ended. ") + text);
        QCOMPARE(f.styles.last(), statusStyleSheet(2, colorTheme));
    }

    // One log: no replay timer; its end ends the replay, the update interval is back and the status line
    // says the replay ended.
    void singleLog_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::newRow("WAV log") << true;
        QTest::newRow("spectrum log") << false;
    }
    void singleLog()
    {
        QFETCH(bool, wav);
        Fixture f;
        f.model->setRegWAVEMode(WAVEMode(1));
        const QString path = wav ? wavLog(m_dir.path(), "single") : specLog(m_dir.path(), L"single");
        f.model->loadPlayFiles({path}, false);
        QVERIFY(f.model->replayFiles());
        QCOMPARE(f.model->streamRegime(), wav ? 4u : 3u);
        if (wav)
            QCOMPARE(f.model->octavePlots().size(), 1);
        QVERIFY(!f.replayTimer().isActive());
        QCOMPARE(f.updateInterval(), INT_MAX);
        QVERIFY(f.texts.last().startsWith(QStringLiteral("Replaying file: single")));
        QTRY_COMPARE_WITH_TIMEOUT(f.model->streamRegime(), 0u, 15000);
        QCOMPARE(f.updateInterval(), 60000);
        QTRY_COMPARE(f.texts.last(), QStringLiteral("Files Replaying ended."));
        QCOMPARE(f.styles.last(), statusStyleSheet(0, colorTheme));
    }

    // Stopping when nothing plays still tells the page and says so; stopping a replay takes it down.
    void stop_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::newRow("idle") << false;
        QTest::newRow("playing") << true;
    }
    void stop()
    {
        QFETCH(bool, playing);
        Fixture f;
        if (playing) {
            f.model->setReplayVel(ReplayRealTime);
            WavLogFixture::Spec spec;
            spec.frames = 20 * spec.sampleRate;
            const QString dir = m_dir.filePath(QStringLiteral("stop"));
            QVERIFY(QDir().mkpath(dir));
            f.model->loadPlayFiles(
                {WavLogFixture::write(dir, "a", spec), WavLogFixture::write(dir, "b", spec)}, false);
            QVERIFY(f.model->replayFiles());
            QCOMPARE(f.updateInterval(), INT_MAX);
        }
        QSignalSpy stopped(f.model.get(), &CModelChart::signalFileForPlayStopped);
        f.model->stopFileReplay();
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(f.texts.last(), QStringLiteral("Files Replaying stopped."));
        QCOMPARE(f.styles.last(), statusStyleSheet(0, colorTheme));
        QCOMPARE(f.model->streamRegime(), 0u);
        QCOMPARE(f.updateInterval(), 60000);
        QVERIFY(f.jobs.controller->fileJob() == nullptr
                || f.jobs.controller->fileJob()->channelDevices().isEmpty());
        // Nothing of the stopped replay comes back.
        QVERIFY(!f.replayTimer().isActive());
        QCOMPARE(f.started.size(), playing ? 1 : 0);
        if (!playing)
            return;
        // Nor does the stopped file's end, handed on through its chains, end a replay started at once: the
        // first file plays on, the second waits.
        QVERIFY(f.model->replayFiles());
        const auto *spectrogram = qobject_cast<KvlSpectrumPlot *>(f.model->spectrumPlots().first().data());
        QVERIFY(spectrogram);
        QTRY_VERIFY(spectrogram->numRecs() >= 3);
        QCOMPARE(f.model->streamRegime(), 4u);
        QCOMPARE(f.started.size(), 2);
        QCOMPARE(f.started.last(), f.started.first());
        f.model->stopFileReplay();
    }

    // The speed reaches the readers at once, except while streaming live; the job keeps it either way.
    void replaySpeed()
    {
        Fixture f;
        const QString path = wavLog(m_dir.path(), "speed");
        QVERIFY(f.model->openPlayFile(path, true));
        f.model->setReplayVel(ReplayQuadruple);
        QCOMPARE(f.model->wavFile()->replayVel(), ReplayQuadruple);
        QCOMPARE(f.jobs.controller->fileJob()->replayVel(), ReplayQuadruple);
        f.model->stopFileReplay();
        f.model->setStreamRgm(1);
        f.model->setReplayVel(ReplayDouble);
        QCOMPARE(f.model->replayVel(), uint8_t(ReplayDouble));
        QCOMPARE(f.jobs.controller->fileJob()->replayVel(), ReplayDouble);
        QCOMPARE(f.model->wavFile()->replayVel(), ReplayQuadruple);
    }

    // A spectrogram's cursor read-out names the replayed file; otherwise it stands alone.
    void cursorReadout()
    {
        Fixture f;
        emit f.model->signalCursorReadout(QStringLiteral("12 s, 100 Hz"));
        QCOMPARE(f.texts.last(), QStringLiteral("12 s, 100 Hz"));
        QCOMPARE(f.styles.last(), statusStyleSheet(0, colorTheme));
        WavLogFixture::Spec spec;
        spec.frames = 20 * spec.sampleRate;
        f.model->setReplayVel(ReplayRealTime);
        QVERIFY(f.model->openPlayFile(WavLogFixture::write(m_dir.path(), "readout", spec), true));
        auto *spectrogram = qobject_cast<KvlSpectrumPlot *>(f.model->spectrumPlots().first().data());
        QVERIFY(spectrogram);
        emit spectrogram->cursorReadout(QStringLiteral("12 s, 100 Hz"));
        QCOMPARE(f.texts.last(), QStringLiteral("Replaying file: readout.wav,  12 s, 100 Hz"));
        QCOMPARE(f.styles.last(), statusStyleSheet(1, colorTheme));
    }

    // At the highest speed a file's end reaches the model only behind its spectra: each end finds every
    // spectrum of its file in the spectrogram, so the time axes follow them all, and the next file of the
    // queue (another device's, so the plots are rebuilt) comes only once the previous one's tail is shown.
    void endBehindLastSpectra_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::newRow("WAV logs") << true;
        QTest::newRow("spectrum logs") << false;
    }
    void endBehindLastSpectra()
    {
        QFETCH(bool, wav);
        constexpr int kSpectrumLogRecords = 60;
        Fixture f;
        const QString dir = m_dir.filePath(QStringLiteral("tail-%1").arg(wav));
        QVERIFY(QDir().mkpath(dir));
        QStringList files;
        for (const uint16_t serial : {uint16_t(1234), uint16_t(1235)}) {
            if (wav) {
                WavLogFixture::Spec spec;
                spec.frames = 4 * spec.sampleRate;
                spec.serials = {serial};
                files << WavLogFixture::write(dir, "f" + std::to_string(serial), spec);
            } else {
                const KvlSpectrumFileHeader h
                    = SpecLogFixture::header(HylDeviceId(HylDeviceType(5), serial), 1024, 64000, 4);
                files << SpecLogFixture::writeLog(
                    dir, L"f" + std::to_wstring(serial), h,
                    std::vector<std::vector<uint8_t>>(kSpectrumLogRecords, std::vector<uint8_t>(410, 55)));
            }
        }
        // What each file's chain hands on, counted where its spectrum processor sends them.
        QList<std::shared_ptr<std::atomic<int>>> sent;
        QList<QPointer<KvlLocalSpectrumProcessor>> procs;
        QObject::connect(f.model.get(), &CModelChart::signalChartsBuilt, f.model.get(), [&] {
            auto count = std::make_shared<std::atomic<int>>(0);
            sent << count;
            for (KvlLocalSpectrumProcessor *proc : f.jobs.controller->spectrumProcs()) {
                procs << proc;
                QObject::connect(
                    proc, &KvlLocalSpectrumProcessor::streamDataReady, proc, [count] { ++*count; },
                    Qt::DirectConnection);
            }
        });
        // The spectrogram's records at each end, and the first file's as the second one is opened, before
        // its plots are built.
        QList<qulonglong> shownAtEnd;
        qulonglong shownAtNext = 0;
        QObject::connect(f.model.get(), &CModelChart::signalStreamRgmChanged, f.model.get(), [&](int regime) {
            if (f.model->spectrumPlots().size() != 1)
                return;
            const auto *spectrogram
                = qobject_cast<KvlSpectrumPlot *>(f.model->spectrumPlots().first().data());
            const qulonglong shown = spectrogram ? spectrogram->numRecs() : 0;
            if (regime == 0)
                shownAtEnd << shown;
            else if (shownAtEnd.size() == 1)
                shownAtNext = shown;
        });
        f.model->loadPlayFiles(files, false);
        QVERIFY(f.model->replayFiles());
        QTRY_VERIFY_WITH_TIMEOUT(shownAtEnd.size() == 2 && !f.replayTimer().isActive(), 30000);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(f.started,
                 (QStringList{QFileInfo(files.at(0)).fileName(), QFileInfo(files.at(1)).fileName()}));
        if (wav) {
            // One processor a file; once both are gone nothing of theirs is left to arrive.
            QCOMPARE(procs.size(), 2);
            QTRY_VERIFY(procs.at(0).isNull() && procs.at(1).isNull());
            QCoreApplication::sendPostedEvents();
            QVERIFY(sent.at(0)->load() > 2);
            QCOMPARE(shownAtEnd,
                     (QList<qulonglong>{qulonglong(sent.at(0)->load()), qulonglong(sent.at(1)->load())}));
        } else {
            QCOMPARE(shownAtEnd, (QList<qulonglong>{kSpectrumLogRecords, kSpectrumLogRecords}));
        }
        QCOMPARE(shownAtNext, shownAtEnd.first());
    }

    // Eight one-second recordings that follow each other, queued: each file's end opens the next at
    // once - the replay timer only passes over files that cannot be opened - and every spectrum each
    // file's chain computes reaches the spectrogram, as many as the same eight seconds recorded in one
    // file give. At "Real Time" the queue plays at the pace of its samples: about eight seconds (a loose
    // bound: a behaviour, not a speed figure), never less than seven, and at most eleven of the time the
    // machine gave the program: what its threads waited for a CPU the machine gave to others is not
    // counted against it.
    void queueHandsOnEverySpectrum_data()
    {
        QTest::addColumn<int>("velocity");
        QTest::addColumn<bool>("slowTimer");
        QTest::newRow("MAX, replay timer too slow to matter") << int(ReplayMax) << true;
        QTest::newRow("Real Time") << int(ReplayRealTime) << false;
    }
    void queueHandsOnEverySpectrum()
    {
        QFETCH(int, velocity);
        QFETCH(bool, slowTimer);
        constexpr int kFiles = 8;
        const QString dir = m_dir.filePath(QStringLiteral("eight"));
        QVERIFY(QDir().mkpath(dir));
        WavLogFixture::Spec spec;
        spec.sampleRate = 64000;
        spec.bits = 24;
        spec.frames = spec.sampleRate;
        const QStringList files = WavLogFixture::writeSplit(dir, "TNW1234_20250314_12000", spec, kFiles);
        spec.frames = kFiles * spec.sampleRate;
        const QString whole = WavLogFixture::write(dir, "TNW1234_20250314_130000", spec);

        // The spectra each played file's processors send, the spectrogram's records at the end, and the
        // milliseconds from Play to the end of the last file.
        struct Played
        {
            int sent = -1;
            qulonglong shown = 0;
            qint64 ms = 0;
            qint64 starvedMs = 0;
        };
        const auto play = [](Fixture &f, const QStringList &queue, bool slow, ReplayFILEVelocity vel) {
            Played played;
            f.model->setReplayVel(vel);
            auto sent = std::make_shared<std::atomic<int>>(0);
            auto counted = std::make_shared<QSet<KvlLocalSpectrumProcessor *>>();
            QObject::connect(f.model.get(), &CModelChart::signalFileForPlayStarted, f.model.get(),
                             [&f, sent, counted] {
                                 for (KvlLocalSpectrumProcessor *proc : f.jobs.controller->spectrumProcs()) {
                                     if (counted->contains(proc))
                                         continue;
                                     counted->insert(proc);
                                     QObject::connect(
                                         proc, &KvlLocalSpectrumProcessor::streamDataReady, proc,
                                         [sent] { ++*sent; }, Qt::DirectConnection);
                                 }
                             });
            f.model->loadPlayFiles(queue, false);
            RunQueueDelay starved;
            QElapsedTimer clock;
            clock.start();
            if (!f.model->replayFiles())
                return played;
            if (slow)
                f.replayTimer().setInterval(3600 * 1000);
            if (!QTest::qWaitFor(
                    [&] { return f.started.size() == queue.size() && f.model->streamRegime() == 0u; },
                    30000)) {
                played.sent = -2;
                return played;
            }
            played.ms = clock.elapsed();
            played.starvedMs = starved.ms();
            const auto *spectrogram
                = qobject_cast<KvlSpectrumPlot *>(f.model->spectrumPlots().first().data());
            // The last spectra are still on their way from the processors' threads.
            QTest::qWaitFor([&] { return spectrogram && spectrogram->numRecs() >= uint64_t(sent->load()); },
                            10000);
            played.sent = sent->load();
            played.shown = spectrogram ? spectrogram->numRecs() : 0;
            return played;
        };
        Fixture queued;
        const Played q = play(queued, files, slowTimer, ReplayFILEVelocity(velocity));
        QCOMPARE(queued.started.size(), kFiles);
        QVERIFY(!queued.replayTimer().isActive());
        Fixture single;
        const Played w = play(single, {whole}, false, ReplayMax);
        QCOMPARE(q.shown, qulonglong(q.sent));
        QCOMPARE(w.shown, qulonglong(w.sent));
        QCOMPARE(q.sent, w.sent);
        if (velocity == ReplayRealTime)
            QVERIFY2(
                q.ms >= 7000 && q.ms - q.starvedMs <= 11000,
                qPrintable(
                    QStringLiteral("%1 ms, of which %2 ms waiting for a CPU").arg(q.ms).arg(q.starvedMs)));
    }

    // Stop, Play again and closing the page at random moments of a replay, through the controller's
    // replay chains: nothing crashes, a stop leaves nothing playing, a replay started again plays to its
    // end, and a queue plays every file.
    void stopRestartDestroyAtRandom_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("wav");
        QTest::addColumn<quint32>("seed");
        quint32 seed = 4711;
        for (const bool wav : {true, false})
            for (const char *action : {"stop", "restart", "destroy", "queue"})
                QTest::addRow("%s, %s", wav ? "WAV logs" : "spectrum logs", action)
                    << QString::fromLatin1(action) << wav << seed++;
    }
    void stopRestartDestroyAtRandom()
    {
        QFETCH(QString, action);
        QFETCH(bool, wav);
        QFETCH(quint32, seed);
        const QString dir = m_dir.filePath(QStringLiteral("random-%1").arg(seed));
        QVERIFY(QDir().mkpath(dir));
        QStringList files;
        for (const uint16_t serial : {uint16_t(1234), uint16_t(1235)}) {
            if (wav) {
                WavLogFixture::Spec spec;
                spec.frames = spec.sampleRate;
                spec.serials = {serial};
                files << WavLogFixture::write(dir, "r" + std::to_string(serial), spec);
            } else {
                files << specLog(dir, L"r" + std::to_wstring(serial), serial);
            }
        }
        if (action != QLatin1String("queue"))
            files.removeLast();
        QRandomGenerator random(seed);
        // One page pressed Stop and Play on again and again; a new page for each one closed.
        const bool destroy = action == QLatin1String("destroy");
        std::unique_ptr<Fixture> f;
        // Each turn rebuilds the page's plots: fewer turns than the readers' own table
        // (tst_replaylifetime), which runs fifty a row without the page.
        for (int i = 0; i < 10; ++i) {
            if (!f)
                f = std::make_unique<Fixture>();
            f->model->loadPlayFiles(files, false);
            const qsizetype startedBefore = f->started.size();
            QVERIFY(f->model->replayFiles());
            const int ms = random.bounded(0, 30);
            if (ms > 0)
                QTest::qWait(ms);
            if (action == QLatin1String("stop")) {
                f->model->stopFileReplay();
                QCOMPARE(f->model->streamRegime(), 0u);
                QVERIFY(!f->replayTimer().isActive());
                QCOMPARE(f->texts.last(), QStringLiteral("Files Replaying stopped."));
                QTest::qWait(random.bounded(0, 10));
                QCOMPARE(f->model->streamRegime(), 0u);
            } else if (action == QLatin1String("restart")) {
                QVERIFY(f->model->replayFiles());
                QTRY_COMPARE_WITH_TIMEOUT(f->model->streamRegime(), 0u, 15000);
            } else if (action == QLatin1String("queue")) {
                QTRY_VERIFY_WITH_TIMEOUT(f->started.size() == startedBefore + files.size()
                                             && f->model->streamRegime() == 0u,
                                         15000);
                QTRY_VERIFY(!f->replayTimer().isActive());
            }
            if (destroy)
                f.reset(); // the page goes, wherever its replay is
        }
    }

    // What a user sees of a replayed WAV log: its spectrogram and spectrum, in both themes.
    void replayedPlots_data() { GuiRender::addThemeRows(); }
    void replayedPlots()
    {
        QFETCH(int, theme);
        Fixture f;
        GuiRender::applyTheme(&f.page, GuiRender::Theme(theme));
        f.page.resize(900, 600);
        f.model->setGeometry(0, 0, 900, 560);
        // The page lays these out in its own layout.
        f.model->timeScaleWidget()->setGeometry(0, 0, 900, 40);
        f.model->plotGridWidget()->setGeometry(0, 40, 900, 520);
        f.bar->setGeometry(0, 570, 900, 30);
        f.page.show();
        WavLogFixture::Spec spec;
        spec.frames = 3 * spec.sampleRate;
        f.model->loadPlayFiles({WavLogFixture::write(m_dir.path(), "shown", spec)}, true);
        QVERIFY(f.model->replayFiles());
        QTRY_COMPARE_WITH_TIMEOUT(f.model->streamRegime(), 0u, 15000);
        const auto *spectrogram = qobject_cast<KvlSpectrumPlot *>(f.model->spectrumPlots().first().data());
        QVERIFY(spectrogram && spectrogram->numRecs() > 0);
        const QImage image = GuiRender::render(
            &f.page,
            QStringLiteral("CModelChart-replayed-%1").arg(GuiRender::themeName(GuiRender::Theme(theme))));
        QVERIFY(!GuiRender::isBlank(image));
    }
};

QTEST_MAIN(TestChartReplay)
#include "tst_chartreplay.moc"
