// A queue of eight one-second WAV recordings (64 kHz, 24 bit, one after another) replayed on the Charts
// page's model at "Real Time", offscreen: the wall time from replayFiles() until the queue has ended
// ("wall_s", budget 8.5 s: the eight seconds of samples and the hand-overs between the files) and the
// spectra the spectrogram shows at the end, against those the files' spectrum processors computed
// ("spectra_shown", "spectra_computed").
// kvl-bench: links Tarn2App KvlPlots KvlQtGui KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Widgets
// kvl-bench: support WavLogFixture
#include <QApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "app/chart/CModelChart.h"
#include "bench/BenchGui.h"
#include "bench/BenchPairs.h"
#include "hyiface/device/FftParams.h"
#include "plots/KvlSpectrumPlot.h"
#include "qtgui/job/TarnJobController.h"
#include "support/WavLogFixture.h"

namespace {

constexpr int kFiles = 8;

void queue(benchmark::State &state)
{
    kvlBenchGuiApplication("bench_replayqueue");
    QTemporaryDir dir;
    WavLogFixture::Spec spec;
    spec.sampleRate = 64000;
    spec.bits = 24;
    spec.frames = spec.sampleRate;
    const QStringList files = WavLogFixture::writeSplit(dir.path(), "TNW1234_20250314_12000", spec, kFiles);
    const uint32_t savedLength = FFT_Params_WAV.snapshot().ptsPerFft;
    double wall = 0.0;
    double shown = 0.0;
    double computed = 0.0;
    for (auto _ : state) {
        auto controller = std::make_shared<TarnJobController>();
        QWidget page;
        auto *bar = new QStatusBar(&page);
        auto model = std::make_shared<CModelChart>(&page, controller, false);
        model->setStatusBar(bar);
        model->setReplayVel(ReplayRealTime);
        auto sent = std::make_shared<std::atomic<int>>(0);
        int started = 0;
        // A file that continues the one before plays through the same processor: counted once.
        QSet<KvlLocalSpectrumProcessor *> counted;
        QObject::connect(model.get(), &CModelChart::signalFileForPlayStarted, model.get(), [&] {
            ++started;
            for (KvlLocalSpectrumProcessor *proc : controller->spectrumProcs()) {
                if (counted.contains(proc))
                    continue;
                counted.insert(proc);
                QObject::connect(
                    proc, &KvlLocalSpectrumProcessor::streamDataReady, proc, [sent] { ++*sent; },
                    Qt::DirectConnection);
            }
        });
        model->loadPlayFiles(files, false);
        QElapsedTimer timer;
        timer.start();
        if (!model->replayFiles()) {
            state.SkipWithError("the queue did not start");
            break;
        }
        while ((started < kFiles || model->streamRegime() != 0u) && timer.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        wall += double(timer.nsecsElapsed()) / 1e9;
        const auto *spectrogram
            = model->spectrumPlots().isEmpty()
                  ? nullptr
                  : qobject_cast<KvlSpectrumPlot *>(model->spectrumPlots().first().data());
        shown += spectrogram ? double(spectrogram->numRecs()) : 0.0;
        computed += double(sent->load());
        model.reset();
        FFT_Params_WAV.setPtsPerFft(savedLength);
    }
    state.counters["wall_s"] = wall / double(state.iterations());
    state.counters["spectra_shown"] = shown / double(state.iterations());
    state.counters["spectra_computed"] = computed / double(state.iterations());
}

void registerReplayQueue()
{
    benchmark::RegisterBenchmark("ReplayQueue8x1sRealTime", queue)
        ->Iterations(1)
        ->Repetitions(2)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    kvlBenchBudget("ReplayQueue8x1sRealTime", "wall_s", 8.5, "s for 8 s of samples");
}

} // namespace

KVL_BENCH_REGISTER(registerReplayQueue);
