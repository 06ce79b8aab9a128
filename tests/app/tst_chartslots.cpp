/*
 * Checks how the chart model reacts to events, dialogs, changed options, released spectra,
 * scrolling and screenshots, and how it ends its replay readers. The Fixture puts the model on a
 * page with a status bar, and a test gives the controller a current job, a file job or none,
 * because the model does not treat the two alike. A test then sets regime and modes, calls a slot
 * and reads the effect from the status bar, a signal spy, the plots or a folder. In the tables
 * regime 1 is live spectra, 2 live waveforms, 3 spectrum replay, 4 WAV replay, and 0 is the state
 * after a stop. The FFT settings are global, so a test that changes them holds a WavFftLength for
 * as long as it runs.
 */
#include <QtTest>

#include <QApplication>
#include <QFileDialog>
#include <QStatusBar>
#include <QTemporaryDir>

#include <memory>

#include "app/chart/CModelChart.h"
#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/chart/CSpectrScrollBar.h"
#include "app/common/GuiFunctions.h"
#include "hyiface/device/FftParams.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlImpPlotDB.h"
#include "plots/KvlOctavePlot.h"
#include "plots/KvlSpectrumPlot.h"
#include "plots/KvlTimeScaleDraw.h"
#include "plots/KvlTimeScaleWidget.h"
#include "plots/KvlWavStatsPlot.h"
#include "plots/KvlWavePlot.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"
#include "support/CModelChartTestAccess.h"
#include "support/GuiRender.h"
#include "support/ModalDriver.h"
#include "support/RecordingPlots.h"
#include "support/TarnJobControllerTestAccess.h"
#include "support/WavLogFixture.h"

using Access = TarnJobControllerTestAccess;
using ChartAccess = CModelChartTestAccess;

namespace {

HylDeviceId dev(int serial)
{
    // The serial is narrowed to 16 bits, so test numbers must stay below 65536 to remain distinct.
    return HylDeviceId(HylDeviceType(HYL_DEV_HYDREL_HF), uint16_t(serial));
}

using RecFFT = Recording<KvlFFTPlot>;

// The Charts page as far as the model needs it, shown so that it can be grabbed.
struct Fixture
{
    std::shared_ptr<TarnJobController> ctrl = std::make_shared<TarnJobController>();
    QWidget page;
    // A child of the page, which deletes it; the model gets only the pointer.
    QStatusBar *bar = new QStatusBar(&page);
    std::shared_ptr<CModelChart> model;

    Fixture()
    {
        model = std::make_shared<CModelChart>(&page, ctrl, false);
        model->setStatusBar(bar);
    }
    ~Fixture()
    {
        // The model goes first, then both jobs are taken from the controller. In the other order
        // the model would still be alive while its jobs disappear.
        model.reset();
        Access::setJob(*ctrl, nullptr);
        ctrl->setFileJob(nullptr);
    }
    // Puts a job for device 1 straight into the controller as the current one, without connecting.
    // In the tables below a stream setting of 0 means spectra and 1 means waveforms.
    std::shared_ptr<TarnJob> setJob(int streamSetting = 0)
    {
        auto job = jobWith({dev(1)});
        job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(streamSetting));
        Access::setJob(*ctrl, job);
        return job;
    }
    // The same job, but kept as the controller's file job. The returned pointer is the object the
    // controller holds, so a test can read what the model has written into it.
    std::shared_ptr<TarnJob> setFileJob(int streamSetting = 0)
    {
        auto job = jobWith({dev(1)});
        job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(streamSetting));
        ctrl->setFileJob(job);
        return job;
    }
    QString message() const { return bar->currentMessage(); }
    // The bar does not tell its level, so the level is recognised by its style sheet, built anew
    // for the current theme. Two levels with equal sheets could not be told apart.
    bool atLevel(unsigned level) const { return bar->styleSheet() == statusStyleSheet(level, colorTheme); }
};

// Restores the waveform spectrum length a test changed.
struct WavFftLength
{
    // Set before the constructor body runs, so it holds the old length and not the new one.
    const uint32_t saved = FFT_Params_WAV.snapshot().ptsPerFft;
    // The object must be a named local. A temporary would put the old length back at the end of
    // its own statement.
    explicit WavFftLength(uint32_t points) { FFT_Params_WAV.setPtsPerFft(points); }
    ~WavFftLength() { FFT_Params_WAV.setPtsPerFft(saved); }
};

QStringList screenshotsIn(const QString &folder)
{
    // QDir sorts by name, so with a time stamp in the name the newest picture comes last. A folder
    // that does not exist yet gives an empty list, which lets a test count before the model has
    // made it.
    return QDir(folder).entryList({QStringLiteral("Screenshot_*.png")}, QDir::Files);
}

} // namespace

class TestChartSlots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerStreamMetaTypes();
        // atLevel() builds its expected sheet from this global, so the theme has to be the same
        // when a message is shown and when it is checked.
        colorTheme = 1;
    }

    // Show and resize are taken (the time axes follow the plots); other events keep the base's answer.
    void eventHook()
    {
        Fixture f;
        QShowEvent show;
        QResizeEvent resize(QSize(300, 200), QSize(100, 100));
        QEvent other(QEvent::Type(900)); // a type no widget handles
        // sendEvent() delivers at once and returns the receiver's answer, so no event loop is
        // needed: true for the two events the model takes, false for the one nobody knows.
        QVERIFY(QCoreApplication::sendEvent(f.model.get(), &show));
        QVERIFY(QCoreApplication::sendEvent(f.model.get(), &resize));
        QVERIFY(!QCoreApplication::sendEvent(f.model.get(), &other));
        // Without time plots the common time axis stays hidden and keeps its length: it follows the plots'
        // data area only once there are plots (the Charts page's simulator test).
        const int length = f.model->timeScaleWidget()->timeScaleLength();
        f.model->plotGridWidget()->resize(640, 300);
        QVERIFY(QCoreApplication::sendEvent(f.model.get(), &resize));
        QVERIFY(f.model->timeScaleWidget()->isHidden());
        QCOMPARE(f.model->timeScaleWidget()->timeScaleLength(), length);
    }

    // The meta-object cast answers the class, the stream-handler interface under both its names, and the
    // widget base.
    void metaCasts()
    {
        Fixture f;
        CModelChart *model = f.model.get();
        // The interface is a second base with its own place inside the object. The cast has to
        // come before the conversion to void, because a void pointer made straight from the model
        // would hold a different address.
        void *handler = static_cast<IStreamHandler *>(model);
        QCOMPARE(model->qt_metacast("CModelChart"), static_cast<void *>(model));
        QCOMPARE(model->qt_metacast("IStreamHandler"), handler);
        QCOMPARE(model->qt_metacast("com.kvl.IStreamHandler"), handler);
        QCOMPARE(model->qt_metacast("QWidget"), static_cast<void *>(static_cast<QWidget *>(model)));
        // A class the model does not derive from must give null and not some pointer into the
        // object.
        QCOMPARE(model->qt_metacast("KvlFFTPlot"), nullptr);
    }

    // The replay file dialog: where it starts, where the chosen folder and files are kept.
    void selectPlayFiles_data()
    {
        QTest::addColumn<QString>("job"); // "none", "current", "file"
        QTest::addColumn<QStringList>("chosen");
        // QTest stores a plain string literal as a QString, so it fits the QString column.
        QTest::newRow("no job") << "none" << QStringList{"a/one.wav"};
        QTest::newRow("current job") << "current" << QStringList{"a/one.wav", "a/two.txt"};
        QTest::newRow("file job") << "file" << QStringList{"a/one.txt"};
        // The first file chosen decides which folder is kept: b here, although a/one.wav comes
        // first in sorted order.
        QTest::newRow("several folders") << "current" << QStringList{"b/three.wav", "a/one.wav"};
    }
    void selectPlayFiles()
    {
        QFETCH(QString, job);
        QFETCH(QStringList, chosen);
        QTemporaryDir tmp;
        QStringList paths;
        for (const QString &name : chosen) {
            const QString path = tmp.filePath(name);
            // The folder has to be made first, as opening a file does not create it. The files
            // stay empty; the model only has to list them.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            paths << path;
        }
        const QString folder = QFileInfo(paths.first()).absolutePath();
        Fixture f;
        std::shared_ptr<TarnJob> target = job == "current" ? f.setJob()
                                          : job == "file"  ? f.setFileJob()
                                                           : nullptr;
        // The signal is overloaded, so the spy has to name the variant with the map of files and
        // the flag; the flag is argument 1 below.
        QSignalSpy loaded(f.model.get(),
                          qOverload<QMap<QString, int>, bool>(&CModelChart::signalFileForPlayLoaded));

        ModalDriver modals;
        QString startedIn;
        // The answer is set before the call, because selectPlayFiles() does not return until its
        // dialog is closed.
        modals.answerWith([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            // The file dialog takes several files as one line of quoted names separated by spaces,
            // so each path gets its own quotes.
            QStringList quoted;
            for (const QString &p : std::as_const(paths))
                quoted << QLatin1Char('"') + p + QLatin1Char('"');
            dialog->selectFile(quoted.join(QLatin1Char(' ')));
            // QFileDialog makes done() protected, while it is public in QDialog. The call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        });
        f.model->selectPlayFiles();
        QCOMPARE(modals.count(), 1);
        QCOMPARE(modals.seen().at(0).title, QStringLiteral("Select Files to Replay"));
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(loaded.at(0).at(1).toBool(), true);
        // The model keeps the files as map keys and so in sorted order, while the job keeps them
        // in the order chosen, as the check of replayFiles() shows.
        QStringList sorted = paths;
        sorted.sort();
        QCOMPARE(QStringList(f.model->playFiles().keys()), sorted);
        QCOMPARE(f.message(), QStringLiteral("Files for Replaying loaded."));
        QVERIFY(f.atLevel(0));
        // Without a job there is nothing to read here. That row is covered by the second dialog,
        // which must open in the same folder all the same.
        if (target) {
            QCOMPARE(target->jobReplayDir(), folder);
            QCOMPARE(target->replayFiles(), paths);
        }

        // The next dialog starts in the kept folder; cancelling it changes nothing and says nothing.
        f.bar->clearMessage();
        // The second answer notes where the dialog opened and then cancels it. The bar was cleared
        // just before, so any text found afterwards would come from the cancelled dialog.
        modals.answerWith([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            startedIn = dialog->directory().absolutePath();
            dialog->reject();
        });
        f.model->selectPlayFiles();
        QCOMPARE(startedIn, folder);
        QCOMPARE(loaded.count(), 1);
        QVERIFY(f.message().isEmpty());
        QCOMPARE(f.model->playFiles().size(), paths.size());
    }

    void numBins_data()
    {
        QTest::addColumn<int>("regime");
        QTest::addColumn<QString>("job"); // "none", "current", "file"
        QTest::addColumn<int>("streamSetting");
        QTest::addColumn<double>("bandwidth");
        QTest::addColumn<double>("freqStep");
        QTest::addColumn<int>("bins");
        // The waveform block is set to 2048 points (820 bins); the device block keeps 410.
        QTest::newRow("spectrum replay") << 3 << "none" << 0 << 25600.0 << 62.5 << 409;
        // In the row above, 25600 / 62.5 = 409.6 is cut to 409. Here the quotient is 2560000 and
        // in the next row 10 / 20 is cut to 0; neither is used, and the 410 of the device block is
        // returned.
        QTest::newRow("spectrum replay, step 0.01") << 3 << "none" << 0 << 25600.0 << 0.01 << 410;
        QTest::newRow("spectrum replay, step above bandwidth") << 3 << "none" << 0 << 10.0 << 20.0 << 410;
        QTest::newRow("WAV replay") << 4 << "current" << 0 << 0.0 << 0.0 << 820;
        QTest::newRow("live spectra") << 1 << "current" << 0 << 0.0 << 0.0 << 410;
        QTest::newRow("live waveforms") << 2 << "current" << 1 << 0.0 << 0.0 << 820;
        // In regime 0 the job's stream setting picks the block, 0 the device's and 1 the
        // waveform's, and a file job is enough for that. Without a job the waveform block is used.
        QTest::newRow("file job of spectra") << 0 << "file" << 0 << 0.0 << 0.0 << 410;
        QTest::newRow("file job of waveforms") << 0 << "file" << 1 << 0.0 << 0.0 << 820;
        QTest::newRow("no job") << 0 << "none" << 0 << 0.0 << 0.0 << 820;
    }
    void numBins()
    {
        QFETCH(int, regime);
        QFETCH(QString, job);
        QFETCH(int, streamSetting);
        QFETCH(double, bandwidth);
        QFETCH(double, freqStep);
        QFETCH(int, bins);
        // Declared before the fixture and so destroyed after it: the old length returns only when
        // the model is gone.
        const WavFftLength wav(2048);
        Fixture f;
        if (job == "current")
            f.setJob(streamSetting);
        else if (job == "file")
            f.setFileJob(streamSetting);
        f.model->setStreamRgm(unsigned(regime));
        f.model->defaultPlotParams().fftBandwidth = bandwidth;
        f.model->defaultPlotParams().freqStep = freqStep;
        QCOMPARE(f.model->numBins(), bins);
    }

    // Refresh-rate and FFT-length reactions: restart the live job, stop (and restart) a WAV replay, or
    // nothing. Only the current job counts, never the file job.
    void optionReactions_data()
    {
        QTest::addColumn<bool>("fftLength"); // false: refresh rate
        QTest::addColumn<QString>("job");
        QTest::addColumn<int>("streamSetting");
        QTest::addColumn<int>("regime");
        QTest::addColumn<int>("waveMode");
        QTest::addColumn<int>("fftMode");
        QTest::addColumn<bool>("lengthsDiffer");
        QTest::addColumn<QString>("effect"); // "restart", "stop", "none"
        QTest::newRow("rate: live waveforms") << false << "current" << 1 << 2 << 0 << 0 << false << "restart";
        // The refresh rate counts only in wave mode 0. With mode 1 the live job is not restarted
        // here, and the WAV replay further down is not stopped.
        QTest::newRow("rate: live waveforms, wave mode 1")
            << false << "current" << 1 << 2 << 1 << 0 << false << "none";
        QTest::newRow("rate: live spectra") << false << "current" << 0 << 1 << 0 << 0 << false << "none";
        QTest::newRow("rate: WAV replay") << false << "none" << 0 << 4 << 0 << 0 << false << "stop";
        QTest::newRow("rate: WAV replay, file job of waveforms")
            << false << "file" << 1 << 4 << 0 << 0 << false << "stop";
        QTest::newRow("rate: WAV replay, wave mode 1")
            << false << "none" << 0 << 4 << 1 << 0 << false << "none";
        QTest::newRow("length: live waveforms, any mode")
            << true << "current" << 1 << 2 << 1 << 3 << false << "restart";
        // A WAV replay cares about the length only if the two FFT blocks differ, and then the
        // modes decide: wave mode 0 with FFT mode 3 stops it, as does 1 with 1, but 1 with 2 does
        // not.
        QTest::newRow("length: WAV replay, lengths differ")
            << true << "none" << 0 << 4 << 0 << 3 << true << "stop";
        QTest::newRow("length: WAV replay, equal lengths")
            << true << "none" << 0 << 4 << 0 << 0 << false << "none";
        QTest::newRow("length: WAV replay, modes 1 and 1")
            << true << "none" << 0 << 4 << 1 << 1 << true << "stop";
        QTest::newRow("length: WAV replay, modes 1 and 2")
            << true << "none" << 0 << 4 << 1 << 2 << true << "none";
        QTest::newRow("length: spectrum replay") << true << "none" << 0 << 3 << 0 << 0 << true << "none";
        // The same waveform setting that restarts a current job has no effect when it belongs to a
        // file job.
        QTest::newRow("length: file job of waveforms")
            << true << "file" << 1 << 0 << 0 << 0 << true << "none";
    }
    void optionReactions()
    {
        QFETCH(bool, fftLength);
        QFETCH(QString, job);
        QFETCH(int, streamSetting);
        QFETCH(int, regime);
        QFETCH(int, waveMode);
        QFETCH(int, fftMode);
        QFETCH(bool, lengthsDiffer);
        QFETCH(QString, effect);
        // For equal lengths the waveform block takes whatever the FFT block holds now. For
        // different ones it gets 2048, which works as long as the FFT block is not 2048 itself.
        const WavFftLength wav(lengthsDiffer ? 2048 : FFT_Params_FFT.snapshot().ptsPerFft);
        Fixture f;
        if (job == "current")
            f.setJob(streamSetting);
        else if (job == "file")
            f.setFileJob(streamSetting);
        f.model->setRegWAVEMode(WAVEMode(waveMode));
        f.model->setRegFFTMode(FFTMode(fftMode));
        f.model->setStreamRgm(unsigned(regime));
        // A restart forgets the devices' plot records; a stop says so.
        f.model->devPlotParams().insert(dev(1), SChartStreamParams{});
        // Made after the regime is set, so that only a stop caused by the slot under test is
        // counted.
        QSignalSpy stopped(f.model.get(), &CModelChart::signalFileForPlayStopped);
        if (fftLength)
            f.model->handleFFTLenChanged();
        else
            f.model->handleRefreshRateChanged();
        // Two observations tell the three effects apart: a restart empties the records without the
        // signal, a stop sends the signal once and keeps the records, and no effect leaves both
        // alone.
        QCOMPARE(f.model->devPlotParams().isEmpty(), effect == "restart");
        QCOMPARE(stopped.count(), effect == "stop" ? 1 : 0);
        if (effect == "stop") {
            QCOMPARE(f.model->streamRegime(), 0u);
            QCOMPARE(f.message(), QStringLiteral("Files Replaying stopped."));
        }
        // Ends what a restart may have begun before the fixture takes the job away. It is reached
        // in the rows without a current job too.
        f.ctrl->disconnectJob();
    }

    // Chart parameters count only with statistics or impulse plots.
    void chartParamsChanged()
    {
        Fixture f;
        f.setJob(1);
        // The record serves as a marker: it stays as long as nothing restarts the job.
        f.model->devPlotParams().insert(dev(1), SChartStreamParams{});
        f.model->handleChartParamsChanged();
        QVERIFY(!f.model->devPlotParams().isEmpty());
        // A single impulse plot is enough. The call that did nothing before now restarts the job,
        // which shows in the emptied records.
        auto *imp = new KvlImpPlotDB(60, 10, 60, 16000, CChartsSettings(), f.model.get());
        f.model->registerPlot(f.model->impDBPlots(), dev(1), imp);
        f.model->handleChartParamsChanged();
        QVERIFY(f.model->devPlotParams().isEmpty());
        f.ctrl->disconnectJob();
    }

    // Spectra released by a scrolled spectrogram.
    void scrollFFTDataReady_data()
    {
        QTest::addColumn<int>("fftMode");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("receiver"); // "first", "own", "" (dropped)
        QTest::newRow("spectrum to its plot") << 0 << int(HylStreamSpectrum) << 2 << "own";
        QTest::newRow("scan spectrum to its plot") << 0 << int(HylStreamSpectrumScan) << 2 << "own";
        QTest::newRow("waveform dropped") << 0 << int(HylStreamWaveform) << 2 << "";
        QTest::newRow("device without plot") << 0 << int(HylStreamSpectrum) << 9 << "";
        // In FFT mode 1 neither type nor device selects the plot. A waveform of device 9, which
        // has no plot, goes to the plot of device 1, and so does a spectrum of device 2, which has
        // one.
        QTest::newRow("multiple FFT takes all") << 1 << int(HylStreamWaveform) << 9 << "first";
        QTest::newRow("multiple FFT, second device") << 1 << int(HylStreamSpectrum) << 2 << "first";
    }
    void scrollFFTDataReady()
    {
        QFETCH(int, fftMode);
        QFETCH(int, type);
        QFETCH(int, device);
        QFETCH(QString, receiver);
        Fixture f;
        // Both plots record the device of what they are given, so a payload sent to the wrong plot
        // is noticed as well as a lost one.
        auto *first = new RecFFT(16000.0, 39.0, 410, f.model.get());
        auto *own = new RecFFT(16000.0, 39.0, 410, f.model.get());
        f.model->registerPlot(f.model->fftPlots(), dev(1), first);
        f.model->registerPlot(f.model->fftPlots(), dev(2), own);
        f.model->setRegFFTMode(FFTMode(fftMode));
        f.model->scrollFFTDataReady(typedPayload(type), dev(device));
        QCOMPARE(first->data.size(), receiver == "first" ? 1 : 0);
        QCOMPARE(own->data.size(), receiver == "own" ? 1 : 0);
        // The payload keeps its own device on the way: in FFT mode 1 the plot of device 1 records
        // device 9 or 2, not 1.
        if (!receiver.isEmpty())
            QCOMPARE((receiver == "first" ? first : own)->data.at(0), dev(device));
        // A plot gone is skipped.
        delete (receiver == "first" ? first : own);
        // The plot was deleted directly and not removed through the model, so the model itself has
        // to notice that it is gone. The check is that this call returns.
        f.model->scrollFFTDataReady(typedPayload(type), dev(device));
    }

    // Scrolling the paused plots: spectrograms and the shared axis always, statistics plots only for the
    // devices shown in the last regime, waveform plots by seconds back.
    void spctrScroll_data()
    {
        QTest::addColumn<int>("lastRegime");
        QTest::addColumn<bool>("statsScrolled");
        QTest::newRow("live spectra") << 1 << true;
        QTest::newRow("live waveforms") << 2 << true;
        QTest::newRow("spectrum replay") << 3 << false;
        // The record kept for device 1 makes its statistics plots scroll after a live regime.
        // After a replay that record does not count, and they stay where they are.
        QTest::newRow("WAV replay of another device") << 4 << false;
    }
    void spctrScroll()
    {
        QFETCH(int, lastRegime);
        QFETCH(bool, statsScrolled);
        Fixture f;
        auto *spectrogram = new KvlSpectrumPlot(60, 1.0, 16000.0, 410, f.model.get());
        auto *stats = new KvlWavStatsPlot(7200, 10, CChartsSettings(), f.model.get());
        stats->setParent(f.model.get()); // the statistics plot takes its parent from the grid
        auto *imp = new KvlImpPlotDB(60, 10, 60, 16000, CChartsSettings(), f.model.get());
        auto *wave = new KvlWavePlot(32000, 10, f.model.get());
        f.model->registerPlot(f.model->spectrumPlots(), dev(1), spectrogram);
        f.model->registerPlot(f.model->wavStatsPlots(), dev(1), stats);
        f.model->registerPlot(f.model->impDBPlots(), dev(1), imp);
        f.model->registerPlot(f.model->wavePlots(), dev(1), wave);
        auto impulses = std::make_shared<SImpulseStatistics>();
        // The scroll bar gets this same second as its last time further down, so the impulse data
        // and the bar agree on the newest moment.
        impulses->timeStamp = 1741953600;
        impulses->numPoints = SImpulseStatistics::kTracePoints;
        imp->addData(impulses);
        f.model->devPlotParams().insert(dev(1), SChartStreamParams{});
        f.model->setStreamRgm(unsigned(lastRegime));
        // Going back to 0 is what pauses the plots. The model remembers the regime it has left,
        // and scrolling uses that one to choose the devices.
        f.model->setStreamRgm(0);
        QCOMPARE(f.model->lastStreamRegime(), unsigned(lastRegime));

        CSpectrScrollBar *bar = f.model->spectrScrollBar();
        bar->setLastTime(1741953600);
        // Kept so that the call without a range can be shown to leave the shared axis where it
        // was.
        const QDateTime axisBefore = f.model->timeScaleWidget()->timeScaleDraw()->baseTime();
        // Without a range nothing moves.
        f.model->spctrScroll();
        QVERIFY(!stats->isScrolled());
        QCOMPARE(f.model->timeScaleWidget()->timeScaleDraw()->baseTime(), axisBefore);

        bar->growRange(100, true);
        // The range has to exist before the value is set. With a maximum of 0 the 30 would be cut
        // back to 0 and nothing would scroll.
        QVERIFY(bar->maximum() > 0);
        bar->setValue(30); // emits, and the model scrolls
        // The distance from the right end is the number of seconds back. If the bar stands 70
        // below its maximum, the axis has to start from 1741953600 - 70 = 1741953530.
        const double back = bar->spinMaximum() - bar->spinValue();
        QCOMPARE(f.model->timeScaleWidget()->timeScaleDraw()->baseTime(),
                 QDateTime::fromSecsSinceEpoch(qint64(1741953600 - back), Qt::UTC));
        QCOMPARE(stats->isScrolled(), statsScrolled);
        // Impulse plots follow the same rule as the statistics plots, so one column serves both
        // checks.
        QCOMPARE(imp->isScrolled(), statsScrolled);
    }

    // Time display in UTC: the job keeps it and every axis follows; nothing without a job.
    void timeUTC()
    {
        Fixture f;
        // There is no job yet to keep the choice, so the axis must stay on local time.
        f.model->setTimeUTC(true);
        QVERIFY(!f.model->timeScaleWidget()->isUTCTime());
        // A file job alone is enough; this test sets no current job.
        const std::shared_ptr<TarnJob> file = f.setFileJob();
        f.model->setTimeUTC(true);
        QVERIFY(file->isTimeUTC());
        QVERIFY(f.model->timeScaleWidget()->isUTCTime());
    }

    void smallForwards()
    {
        Fixture f;
        // 10 is the interval without a job. As soon as there is one, its own setting is returned,
        // here that of a file job.
        QCOMPARE(f.model->SELTimeInterval(), 10);
        const std::shared_ptr<TarnJob> file = f.setFileJob();
        file->SELSettings().m_timeInterval = 25;
        QCOMPARE(f.model->SELTimeInterval(), 25);

        QSignalSpy epochDlg(f.model.get(), &CModelChart::signalCreateEpochMesDlg);
        f.model->createEpochMesDlg();
        QCOMPARE(epochDlg.count(), 1);

        // Octave plots go from the map, the grid and the list of plots.
        auto *octave = new KvlOctavePlot(Qt::AlignRight, f.model.get());
        f.model->registerPlot(f.model->octavePlots(), dev(1), octave);
        // Turns null when the plot is destroyed, so the deletion can be checked without touching
        // the plot.
        QPointer<KvlOctavePlot> alive(octave);
        f.model->removeOctavePlots();
        QVERIFY(f.model->octavePlots().isEmpty());
        QVERIFY(!f.model->plots().contains(octave));
        // An object given to deleteLater() dies only when its deferred delete event is handled. No
        // event loop runs here, so that event is sent by hand before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!alive);
    }

    // At least a minute, and what a timer can hold.
    void screenshotInterval_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("ms");
        QTest::newRow("0") << 0 << 60000;
        QTest::newRow("negative") << -5 << 60000;
        QTest::newRow("1") << 1 << 60000;
        // 35791 * 60000 = 2147460000 still fits into an int. 35792 * 60000 = 2147520000 does not
        // and is held at 2147483647, so the minutes must be limited before an int product can
        // overflow.
        QTest::newRow("35791") << 35791 << 2147460000;
        QTest::newRow("35792") << 35792 << 2147483647;
        QTest::newRow("largest") << 2147483647 << 2147483647;
    }
    void screenshotInterval()
    {
        QFETCH(int, minutes);
        QFETCH(int, ms);
        QCOMPARE(CModelChart::screenshotIntervalMs(minutes), ms);
    }

    // Periodic screenshots start with the stream: one at once, then at the job's period.
    void screenshotTimer()
    {
        QTemporaryDir tmp;
        Fixture f;
        f.page.resize(400, 300);
        f.page.show();
        // The page has to be on the screen, since the first picture is taken as soon as the stream
        // starts.
        QVERIFY(QTest::qWaitForWindowExposed(&f.page));
        const std::shared_ptr<TarnJob> job = f.setJob(1);
        job->logSettings().setScreenshotMode(HylLogMode(1));
        // 0 minutes is raised to the shortest period, which is why the timer is expected at 60000
        // ms.
        job->logSettings().setScreenshotTime(0);
        job->logSettings().setScreenshotDir(tmp.filePath(QStringLiteral("shots")));
        // The controller is set to ready by hand, since no device is connected, so that
        // startStreaming() can succeed.
        Access::setState(*f.ctrl, TarnJobStateReady);
        QVERIFY(f.model->startStreaming());
        QVERIFY(ChartAccess::screenshotTimer(*f.model).isActive());
        QCOMPARE(ChartAccess::screenshotTimer(*f.model).interval(), 60000);
        // Checked without waiting: the first picture must come from the start itself, as the timer
        // would not fire for a minute.
        QCOMPARE(screenshotsIn(tmp.filePath(QStringLiteral("shots"))).size(), 1);
        f.model->stopStreaming();
        QVERIFY(!ChartAccess::screenshotTimer(*f.model).isActive());
        f.ctrl->disconnectJob();
    }

    // Where a screenshot goes: the job's folder (made when missing), else the default data folder; never
    // the file-system root. A failed save is said once at level 3 until one succeeds.
    void screenshotFolder_data()
    {
        QTest::addColumn<QString>("job"); // "none", "current", "file"
        QTest::addColumn<QString>("dir"); // relative to a temporary folder; "" for none set
        QTest::addColumn<bool>("toDefault");
        QTest::newRow("no job") << "none"
                                << "" << true;
        QTest::newRow("job without folder") << "current"
                                            << "" << true;
        // Neither new nor shots exists, so the model has to make both levels.
        QTest::newRow("job folder, made") << "current"
                                          << "new/shots" << false;
        QTest::newRow("file job folder") << "file"
                                         << "files" << false;
    }
    void screenshotFolder()
    {
        QFETCH(QString, job);
        QFETCH(QString, dir);
        QFETCH(bool, toDefault);
        QTemporaryDir tmp;
        Fixture f;
        // The text is in the bar before the picture is taken, so the last check can show that a
        // successful screenshot leaves the bar alone.
        f.bar->showMessage(QStringLiteral("Screenshot of the Charts page"));
        f.page.resize(400, 300);
        f.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.page));
        const QString folder = dir.isEmpty() ? QString() : tmp.filePath(dir);
        if (job != "none")
            (job == "current" ? f.setJob() : f.setFileJob())->logSettings().setScreenshotDir(folder);
        const QString expected = toDefault ? defaultDataFolder() : folder;
        // Two rows write into the real data folder. The path is checked before anything is saved,
        // so a folder outside the home and temporary folders ends the test first.
        QVERIFY(expected.startsWith(QDir::homePath()) || expected.startsWith(tmp.path()));
        QCOMPARE(f.model->screenshotFolder(), expected);
        // The default folder may hold pictures from earlier runs, so the test looks at the
        // difference and not at the total.
        const QStringList before = screenshotsIn(expected);
        f.model->screenShot();
        const QStringList after = screenshotsIn(expected);
        // Two screenshots in one second share a name.
        QVERIFY(after.size() == before.size() + 1 || (after == before && !after.isEmpty()));
        const QString &name = after.last();
        QVERIFY(
            QRegularExpression(QStringLiteral("^Screenshot_\\d{8}_\\d{6}\\.png$")).match(name).hasMatch());
        QImage picture(QDir(expected).filePath(name));
        // The window with the strip of its frame above it, where a window system draws the title bar.
        const int strip = f.page.geometry().top() - f.page.frameGeometry().top();
        // With a title bar of 30 pixels a page of 400 by 300 gives a picture of 400 by 330.
        // Without a window frame the strip is 0 and the sizes are equal.
        QCOMPARE(picture.size(), f.page.size() + QSize(0, strip));
        QVERIFY(!GuiRender::isBlank(picture));
        // Kept for a look by eye: the page with its status bar and the chart model's widgets.
        const QString kept = QCoreApplication::applicationDirPath()
                             + QStringLiteral("/../screens/CModelChart-screenshot.png");
        QDir().mkpath(QFileInfo(kept).absolutePath());
        // All rows write the same file name, so the picture of the last row run is the one that
        // stays.
        picture.save(kept);
        QCOMPARE(f.message(), QStringLiteral("Screenshot of the Charts page"));
    }

    void screenshotFailure()
    {
        QTemporaryDir tmp;
        Fixture f;
        f.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.page));
        // A folder below a plain file cannot be made.
        QFile plain(tmp.filePath(QStringLiteral("plain")));
        // Opening creates the file. Its path is then used as if it were a folder, which makes
        // every save below it fail.
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const std::shared_ptr<TarnJob> job = f.setJob();
        job->logSettings().setScreenshotDir(tmp.filePath(QStringLiteral("plain/shots")));
        f.model->screenShot();
        QVERIFY(f.message().startsWith(QStringLiteral("Screenshot couldn't be saved: ")));
        QVERIFY(f.atLevel(3));
        f.bar->clearMessage();
        // The same failure again. The bar was cleared in between, so an empty message shows that
        // the second failure was kept quiet.
        f.model->screenShot();
        QVERIFY(f.message().isEmpty());
        // A success ends the quiet.
        job->logSettings().setScreenshotDir(tmp.filePath(QStringLiteral("ok")));
        // This save works and resets the quiet, so the next failure in the unusable folder must be
        // reported again.
        f.model->screenShot();
        job->logSettings().setScreenshotDir(tmp.filePath(QStringLiteral("plain/shots")));
        f.model->screenShot();
        QVERIFY(!f.message().isEmpty());
    }

    // Releasing the model stops the replay readers and waits for them.
    void destructionJoinsReaders()
    {
        QTemporaryDir tmp;
        WavLogFixture::Spec spec;
        // 240000 frames give the reader enough work that it can be caught running. If it ends
        // sooner than the model, the final check still holds.
        spec.frames = 8000 * 30;
        const QString path = WavLogFixture::write(tmp.path(), "replay", spec);
        QVERIFY(!path.isEmpty());
        auto file = std::make_shared<KvlWAVFile>(path);
        QVERIFY(file->headerPrepare(true));
        QVERIFY(file->processData());
        // Becomes null if the reader is deleted together with its owner; the last check accepts
        // that as well as a finished thread.
        QPointer<KvlDataThread> reader = file->reader();
        QVERIFY(reader);
        // The thread starts in its own time, so the test polls for it and does not look just once.
        QTRY_VERIFY(reader->isRunning());

        Fixture f;
        // The test keeps its own pointer to the file, so the file outlives the model. The reader
        // therefore has to be ended by the model's destruction and not by that of the file.
        ChartAccess::setWavFile(*f.model, file);
        f.model.reset();
        // Nothing is waited for here: the reader must already be finished when reset() returns.
        // The fixture's destructor resets the model again, which does nothing on an empty pointer.
        QVERIFY(!reader || reader->isFinished());
    }
};

QTEST_MAIN(TestChartSlots)
#include "tst_chartslots.moc"
