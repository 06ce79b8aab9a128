// The chart model's two busy paths, offscreen, for a job of 8 devices streaming waveforms whose spectra are
// computed on the computer with 16384-point FFTs (6554 bins), each shown as a spectrogram and a spectrum
// plot.
// (1) Routing: one second of data, 8 spectra a second per device, each with its stream header, handed to
//     the model as the controller's queued calls do, the event loop run after every update period of
//     125 ms (the plots' queued replots run there). Measured: the CPU time per second of data as
//     "core_percent", and "latency_ms", the longest wall time one update period kept the event loop
//     busy. Limit: the same payloads into the same plots directly, without the model.
// (2) The live case in real time: 16 devices streaming 1024-point spectra (410 bins, 4 a second each,
//     the devices spread over the update period) from a thread of their own, handed to the model through
//     the event loop as the controller's queued signals do, into the Charts page laid out as the main
//     window shows it (its form in a tab page filling a window 1500 px wide: plots of about 1300 px, with
//     the time axis, scroll bar and side columns in their places), for 10 s per repetition. Printed: the
//     main thread's CPU time in percent of a core per streaming device ("main_core_percent_per_device",
//     goal 0.2 %) and the 99th percentile of the lag of a 10-ms timer on the main thread
//     ("timer_lag_p99_ms", goal 20 ms), with the worst lag beside it; the seconds alternate between the
//     timer's lags and the CPU time, so that the timer's own wake-ups are not counted as the page's. It first
//     checks that every spectrum reached its spectrogram, that each spectrum plot shows the last spectrum's
//     shape, and that the window, painted piece by piece as the updates came, shows what a full render of the
//     page shows.
// (3) A full buildChartPlots of the 8 devices x 2 plots, replacing the plots built before, against a
//     budget of 100 ms ("build_ms"); "shown_ms" adds the event loop's deletion of the previous plots and
//     the first paint of the new ones. Checked: the plots last built take one second of spectra through
//     the model, every spectrogram holding each spectrum and every spectrum plot the last one's shape.
// kvl-bench: links Tarn2App KvlPlots KvlQtGui KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Widgets
// kvl-bench: support StreamEncoder
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/BenchChartRig.h"
#include "bench/BenchGui.h"
#include "bench/BenchPairs.h"
#include "plots/CKvlSplineGraph.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlFrameClock.h"
#include "plots/KvlSpectrumPlot.h"

namespace {

constexpr int kDevices = 8;
constexpr int kUpdatesPerSecond = 8;
constexpr uint32_t kFftLength = 16384;
constexpr uint32_t kRate = 64000;

using Access = TarnJobControllerTestAccess;
HylDeviceId device(int i)
{
    return KvlBenchChartRig::device(i);
}

// The Charts page of a running job of 8 devices, 64000 samples/s, 8 spectra a second.
struct ChartRig : KvlBenchChartRig
{
    int64_t second = 1700000000;
    int index = 0;

    ChartRig()
        : KvlBenchChartRig(kDevices, kFftLength, kRate, 4, QSize(1600, 1600))
    {}
};

// One second of data through the model or straight into its plots; the longest update period in ms.
double feedSecond(ChartRig &rig, bool direct)
{
    double longest = 0.0;
    QElapsedTimer period;
    for (int u = 0; u < kUpdatesPerSecond; ++u) {
        period.start();
        for (int d = 0; d < kDevices; ++d) {
            const HylDeviceId id = device(d);
            auto hdr = LoggerPayloads::fftHeader(int32_t(rig.second), uint64_t(rig.index), id.serialNo());
            auto data = rig.spectrum(rig.second, d, rig.index);
            if (direct) {
                rig.model->spectrumPlots().value(id)->handleStreamEventHdr(hdr, id);
                rig.model->spectrumPlots().value(id)->handleStreamData(data, id);
                rig.model->fftPlots().value(id)->handleStreamData(data, id);
            } else {
                rig.model->handleStreamEventHdr(hdr, id);
                rig.model->handleStreamData(data, id);
            }
        }
        ++rig.index;
        // An update period is longer than a frame: each shown plot draws its new data once in it.
        KvlFrameClock::instance()->tick();
        QApplication::processEvents();
        longest = std::max(longest, double(period.nsecsElapsed()) / 1e6);
    }
    ++rig.second;
    return longest;
}

void routing(benchmark::State &state, bool direct)
{
    kvlBenchGuiApplication("bench_chart");
    ChartRig rig;
    Access::setState(*rig.ctrl, TarnJobStateReady);
    rig.build();
    Access::setState(*rig.ctrl, TarnJobStateRunning);
    if (!rig.built()) {
        state.SkipWithError("the plots were not built");
        return;
    }
    feedSecond(rig, direct);
    double cpu = 0.0;
    double latency = 0.0;
    for (auto _ : state) {
        const double start = kvlProcessCpuSeconds();
        latency = std::max(latency, feedSecond(rig, direct));
        cpu += kvlProcessCpuSeconds() - start;
    }
    state.counters["core_percent"] = 100.0 * cpu / double(state.iterations());
    state.counters["latency_ms"] = latency;
}

// ---- the live case ----

constexpr int kLiveDevices = 16;
constexpr int kLiveUpdatesPerSecond = 4;
constexpr int kLiveSeconds = 10;
constexpr int kLiveProbeWindowMs = 1000;

// Empty when the plots show what was fed, else what is wrong. A spectrum plot that draws fewer points than
// its bins (more bins than pixels) is checked on the levels it holds.
std::string checkLive(KvlBenchChartRig &rig, int fed)
{
    const unsigned bins = rig.bins();
    for (int d = 0; d < rig.devices; ++d) {
        const HylDeviceId id = device(d);
        auto *spectrogram = qobject_cast<KvlSpectrumPlot *>(rig.model->spectrumPlots().value(id).data());
        auto *fft = qobject_cast<KvlFFTPlot *>(rig.model->fftPlots().value(id).data());
        if (!spectrogram || !fft)
            return "a plot is missing";
        if (spectrogram->numRecs() != uint64_t(fed))
            return "a spectrogram holds " + std::to_string(spectrogram->numRecs()) + " records of "
                   + std::to_string(fed) + " fed";
        const auto curves = fft->plotCurves();
        if (curves.size() != 1)
            return "a spectrum plot has no curve";
        // A plot shown draws the last spectrum's shape (the level offset is the device scale's); one not
        // shown holds its levels for when it is.
        const plotCurve &curve = curves.begin()->second;
        const QSharedPointer<QCPGraphDataContainer> points = curve.curve->data();
        const bool thinned = bins > unsigned(fft->canvasWidth());
        const bool shown = fft->isShownNow() && !thinned;
        if (shown && points->size() != int(bins))
            return "a spectrum plot shows " + std::to_string(points->size()) + " points of "
                   + std::to_string(bins);
        const auto value = [&](unsigned b) {
            return shown ? points->at(int(b))->value : curve.level[b];
        };
        const double base = value(0) - KvlBenchChartRig::level(d, fed - 1, 0, bins);
        for (unsigned b = 0; b < bins; ++b)
            if (std::abs(value(b) - (base + KvlBenchChartRig::level(d, fed - 1, b, bins))) > 1e-9)
                return shown ? "a spectrum plot does not show the last spectrum"
                             : "a spectrum plot does not hold the last spectrum";
    }
    return {};
}

// Empty when the window shows what a full render of it shows (the plots and axes painted only in the parts
// their updates named), else what differs.
std::string checkPicture(QWidget &page)
{
    QApplication::processEvents();
    const QImage shown
        = page.screen()->grabWindow(page.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage full = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != full.size())
        return "the window's picture is not the page's size";
    int differ = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < full.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(full.constScanLine(y));
        for (int x = 0; x < full.width(); ++x) {
            if (a[x] == b[x])
                continue;
            if (differ++ == 0)
                first = QPoint(x, y);
        }
    }
    if (differ == 0)
        return {};
    const QWidget *at = page.childAt(first);
    return "the window differs from a full render of the page in " + std::to_string(differ)
           + " pixels, the first at (" + std::to_string(first.x()) + ", " + std::to_string(first.y())
           + ") in a " + (at ? at->metaObject()->className() : "page");
}

void live(benchmark::State &state)
{
    kvlBenchGuiApplication("bench_chart");
    // The text cursor of the focused field blinks on a timer of its own: a blink that falls between the
    // last paint and the check changes the page's picture but not yet the window's. It stays lit here, so
    // the check compares what the plots' updates painted and nothing else.
    QApplication::setCursorFlashTime(0);
    KvlBenchChartRig rig(kLiveDevices, 1024, 512000, 4, QSize(1500, 1600), KvlBenchChartRig::Page::Form);
    rig.build();
    Access::setState(*rig.ctrl, TarnJobStateRunning);
    if (!rig.built()) {
        state.SkipWithError("the plots were not built");
        return;
    }
    // A job streams for hours: the spectrograms' shown span is full long before anyone looks at the CPU. The
    // span is filled first (and a little more, so that it scrolls), else the window would measure the first
    // seconds of a job, whose spectrograms draw only the few columns their records reach.
    int fed = 0;
    const int fill = (int(rig.model->timeScaleSec()) + 2) * kLiveUpdatesPerSecond;
    for (; fed < fill; ++fed) {
        const int64_t second = 1700000000 + fed / kLiveUpdatesPerSecond;
        for (int d = 0; d < kLiveDevices; ++d) {
            const HylDeviceId id = device(d);
            rig.model->handleStreamEventHdr(
                LoggerPayloads::fftHeader(int32_t(second), uint64_t(fed), id.serialNo()), id);
            rig.model->handleStreamData(rig.spectrum(second, d, fed), id);
        }
        KvlFrameClock::instance()->tick();
        QApplication::processEvents();
    }
    std::vector<double> lags;
    double mainCpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        // The devices' spectra from a thread of their own, each device at its own phase of the period.
        const int64_t second = 1700000000 + fed / kLiveUpdatesPerSecond;
        const int first = fed;
        std::thread devices([&rig, first, second] {
            using namespace std::chrono;
            const auto start = steady_clock::now();
            const auto slot = microseconds(1000000 / kLiveUpdatesPerSecond / kLiveDevices);
            for (int u = 0; u < kLiveSeconds * kLiveUpdatesPerSecond; ++u) {
                for (int d = 0; d < kLiveDevices; ++d) {
                    std::this_thread::sleep_until(start + slot * (u * kLiveDevices + d));
                    const HylDeviceId id = device(d);
                    const int index = first + u;
                    auto hdr = LoggerPayloads::fftHeader(int32_t(second + u / kLiveUpdatesPerSecond),
                                                         uint64_t(index), id.serialNo());
                    auto data = rig.spectrum(second + u / kLiveUpdatesPerSecond, d, index);
                    CModelChart *model = rig.model.get();
                    QMetaObject::invokeMethod(
                        model,
                        [model, hdr, data, id] {
                            model->handleStreamEventHdr(hdr, id);
                            model->handleStreamData(data, id);
                        },
                        Qt::QueuedConnection);
                }
            }
        });
        QElapsedTimer clock;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(10);
        qint64 last = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            lags.push_back(std::max(0.0, double(now - last) / 1e6 - 10.0));
            last = now;
        });
        // The probe's hundred wake-ups a second made about a fifth of the main thread's CPU time in this
        // run, and the program has no such timer: the seconds alternate between the probe running (its
        // lags gathered) and the main thread's CPU measured without it.
        QTimer windows;
        windows.setTimerType(Qt::PreciseTimer);
        windows.setInterval(kLiveProbeWindowMs);
        bool probing = true;
        double cpuMark = 0.0, wallMark = 0.0;
        const auto window = [&] {
            const double cpu = kvlThreadCpuSeconds(), now = double(clock.nsecsElapsed()) / 1e9;
            if (probing) {
                tick.stop();
            } else {
                mainCpu += cpu - cpuMark;
                wall += now - wallMark;
                last = clock.nsecsElapsed();
                tick.start();
            }
            probing = !probing;
            cpuMark = cpu;
            wallMark = now;
        };
        QObject::connect(&windows, &QTimer::timeout, window);
        clock.start();
        tick.start();
        windows.start();
        QEventLoop loop;
        QTimer::singleShot(kLiveSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        windows.stop();
        if (!probing) // the last window measured the CPU: it counts up to here
            window();
        tick.stop();
        devices.join();
        fed += kLiveSeconds * kLiveUpdatesPerSecond;
        // What is still queued, and the frame that shows it.
        QApplication::processEvents();
        KvlFrameClock::instance()->tick();
    }
    std::string wrong = checkLive(rig, fed);
    if (wrong.empty())
        wrong = checkPicture(rig.page);
    if (!wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    std::sort(lags.begin(), lags.end());
    const double p99 = lags.empty() ? 0.0 : lags[std::min(lags.size() - 1, lags.size() * 99 / 100)];
    state.counters["main_core_percent_per_device"] = 100.0 * mainCpu / wall / kLiveDevices;
    state.counters["timer_lag_p99_ms"] = p99;
    state.counters["timer_lag_max_ms"] = lags.empty() ? 0.0 : lags.back();
    state.counters["plot_px"] = rig.model->spectrumPlots().value(device(0))->canvasWidth();
    int shown = 0;
    for (const QPointer<CKvlComPlot> &plot : rig.model->fftPlots())
        shown += plot && plot->isShownNow() ? 1 : 0;
    for (const QPointer<CKvlComPlot> &plot : rig.model->spectrumPlots())
        shown += plot && plot->isShownNow() ? 1 : 0;
    state.counters["plots_shown"] = shown;
}

void build(benchmark::State &state)
{
    kvlBenchGuiApplication("bench_chart");
    ChartRig rig;
    rig.build();
    double buildMs = 0.0;
    double shownMs = 0.0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        rig.model->buildChartPlots();
        buildMs += double(timer.nsecsElapsed()) / 1e6;
        // The event loop then deletes the previous plots and paints the new ones.
        QApplication::processEvents();
        shownMs += double(timer.nsecsElapsed()) / 1e6;
    }
    if (rig.model->plotCount() != 2 * kDevices) {
        state.SkipWithError("the plots were not built");
        return;
    }
    Access::setState(*rig.ctrl, TarnJobStateRunning);
    feedSecond(rig, false);
    if (const std::string wrong = checkLive(rig, rig.index); !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    state.counters["build_ms"] = buildMs / double(state.iterations());
    state.counters["shown_ms"] = shownMs / double(state.iterations());
}

void registerChart()
{
    const KvlBenchPair pair = kvlBenchPair(
        "ChartRouting8x8x6554", [](benchmark::State &s) { routing(s, false); },
        "the same payloads straight into the plots", [](benchmark::State &s) { routing(s, true); }, 1.25,
        KvlBenchClock::Real);
    for (benchmark::internal::Benchmark *b : {pair.measured, pair.limit})
        b->Iterations(10)->Repetitions(3);
    kvlBenchBudget("ChartRouting8x8x6554", "latency_ms", 125.0, "ms of the 125 ms update period");
    benchmark::RegisterBenchmark("ChartLive16x1024", live)->Iterations(1)->Repetitions(3)->UseRealTime();
    kvlBenchBudget("ChartLive16x1024", "main_core_percent_per_device", 0.2, "% of a core");
    kvlBenchBudget("ChartLive16x1024", "timer_lag_p99_ms", 20.0, "ms");
    benchmark::RegisterBenchmark("BuildChartPlots8x2", build)->Iterations(10)->Repetitions(3);
    kvlBenchBudget("BuildChartPlots8x2", "build_ms", 100.0, "ms");
}

} // namespace

KVL_BENCH_REGISTER(registerChart);
