// A queue of eight one-second WAV recordings (64 kHz, 24 bit, one after another) replayed on the Charts
// page's model at "Real Time", offscreen: the wall time from replayFiles() until the queue has ended
// ("wall_s", budget 8.5 s: the eight seconds of samples and the hand-overs between the files) and the
// spectra the spectrogram shows at the end, against those the files' spectrum processors computed
// ("spectra_shown", "spectra_computed"). Checked: every sample the files' readers handed on, gathered by
// its sample number, is the one written to its file, byte by byte, and every sample of the eight files
// was handed on once; else no figure is printed.
// kvl-bench: links Tarn2App KvlPlots KvlQtGui KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Widgets
// kvl-bench: support WavLogFixture
#include <QApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "app/chart/CModelChart.h"
#include "bench/BenchGui.h"
#include "bench/BenchPairs.h"
#include "hyiface/device/FftParams.h"
#include "plots/KvlSpectrumPlot.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJobController.h"
#include "support/WavLogFixture.h"

namespace {

constexpr int kFiles = 8;

// The sample payloads the readers handed on, by the sequence number of their first sample; from the
// readers' threads.
struct Replayed
{
    std::mutex lock;
    std::map<uint64_t, std::vector<uint8_t>> bytes;
    int repeated = 0;

    void take(const std::shared_ptr<HylStreamDataPayload> &p)
    {
        const auto data = p && p->eventKey() ? p->data() : nullptr;
        if (!data || !data->data() || data->numSamples() == 0)
            return;
        const std::size_t n = std::size_t(data->numSamples()) * data->numChannels() * (data->bitDepth() / 8);
        std::lock_guard<std::mutex> hold(lock);
        const bool added = bytes
                               .emplace(p->eventKey()->seqNum(),
                                        std::vector<uint8_t>(data->data().get(), data->data().get() + n))
                               .second;
        repeated += added ? 0 : 1;
    }
};

// Empty when the samples handed on are those of the files, each once, else the first difference.
std::string checkReplayed(Replayed &replayed, const WavLogFixture::Spec &spec)
{
    const unsigned width = spec.bits / 8;
    const uint64_t total = uint64_t(spec.frames) * kFiles;
    std::lock_guard<std::mutex> hold(replayed.lock);
    if (replayed.repeated > 0)
        return std::to_string(replayed.repeated) + " payloads were handed on twice";
    uint64_t next = 0;
    for (const auto &[first, bytes] : replayed.bytes) {
        if (first != next)
            return "the samples from " + std::to_string(next) + " to " + std::to_string(first)
                   + " were not handed on";
        for (std::size_t b = 0; b < bytes.size(); ++b) {
            const uint64_t frame = first + b / width;
            // Each file starts its pattern afresh.
            const uint8_t written = WavLogFixture::sampleByte(frame % spec.frames, 0, unsigned(b % width));
            if (bytes[b] != written)
                return "byte " + std::to_string(b % width) + " of sample " + std::to_string(frame) + " is "
                       + std::to_string(bytes[b]) + ", the file holds " + std::to_string(written);
        }
        next = first + bytes.size() / width;
    }
    if (next != total)
        return std::to_string(next) + " of the " + std::to_string(total) + " samples were handed on";
    return {};
}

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
    std::string wrong;
    for (auto _ : state) {
        auto replayed = std::make_shared<Replayed>();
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
        QSet<KvlDataFile *> listened;
        QObject::connect(model.get(), &CModelChart::signalFileForPlayStarted, model.get(), [&] {
            ++started;
            // The reader of a file that continues the one before goes on reading: listened to once.
            const auto reader = model->wavFile();
            if (reader && !listened.contains(reader.get())) {
                listened.insert(reader.get());
                QObject::connect(reader.get(), &QObject::destroyed, model.get(),
                                 [&listened, file = reader.get()] { listened.remove(file); });
                QObject::connect(
                    reader.get(), &KvlDataFile::streamDataReady, reader.get(),
                    [replayed](std::shared_ptr<HylStreamDataPayload> p, HylDeviceId) { replayed->take(p); },
                    Qt::DirectConnection);
            }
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
        if (wrong.empty())
            wrong = checkReplayed(*replayed, spec);
    }
    if (!wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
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
