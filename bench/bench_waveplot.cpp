// Waveform plot: one second of 512000 samples into a 10 s window, with its redraw (the ring turning by a
// block, the history entry, the min/max decimation of the 5.12 million samples to 3000 points and the
// plot's rendering on an offscreen 800 x 400 widget), against one plain min/max pass over the same
// 5.12 million doubles. CPU time. Checked: the plot's window holds the last ten seconds fed, sample by
// sample, and the curve drawn is the minimum and maximum of every bucket of that window, made here from
// the seconds' own samples.
// kvl-bench: links KvlPlots KvlQtCommon HyIface KvlCommon Qt6::Widgets
// kvl-bench: support WavePayloads
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <QApplication>

#include "bench/BenchGui.h"
#include "bench/BenchPairs.h"
#include "plots/KvlWavePlot.h"

#include "support/WavePayloads.h"
#include <qcustomplot.h>

namespace {

constexpr uint32_t kRate = 512000;
constexpr int kSeconds = 10;
const HylDeviceId kDevice(HYL_DEV_HYDREL_HF, 1234);

double sample(int32_t time, uint32_t i)
{
    return 2.0 * std::sin(0.01 * i + time) + 0.001 * (i % 17);
}

std::shared_ptr<HylStreamDataPayload> second(int32_t time)
{
    WavePayloads::Data spec;
    spec.streamType = HylStreamRawWave;
    spec.time = time;
    auto payload = WavePayloads::data({}, spec);
    payload->ResetD(kRate);
    double *v = payload->data()->dData().get();
    for (uint32_t i = 0; i < kRate; ++i)
        v[i] = sample(time, i);
    return payload;
}

// Empty when the plot's window and curve show the seconds up to `last`, else the first difference. The
// window holds the newest second first, each second in its own order; the curve draws sample b of the
// window at (window length − b) / rate, each bucket of f samples (and the first of the next) as its
// minimum then its maximum.
std::string checkDrawn(const KvlWavePlot &plot, int32_t last)
{
    const qsizetype total = qsizetype(kRate) * kSeconds;
    if (plot.bufferSize() != total)
        return "the window holds " + std::to_string(plot.bufferSize()) + " samples";
    std::vector<double> window(static_cast<std::size_t>(total));
    for (int s = 0; s < kSeconds; ++s)
        for (uint32_t i = 0; i < kRate; ++i)
            window[std::size_t(s) * kRate + i] = sample(last - s, i);
    for (qsizetype i = 0; i < total; ++i)
        if (plot.bufferAt(i) != window[std::size_t(i)])
            return "window sample " + std::to_string(i) + " is " + std::to_string(plot.bufferAt(i)) + ", not "
                   + std::to_string(window[std::size_t(i)]);
    const qsizetype f = qsizetype(std::ceil(2.0 * double(total) / 3000));
    std::vector<std::pair<double, double>> expected;
    for (qsizetype b = 0; b < total && expected.size() < 3000; b += f) {
        const auto first = window.begin() + b;
        const auto [lo, hi] = std::minmax_element(first, window.begin() + std::min(b + f + 1, total));
        expected.emplace_back(double(total - b) / kRate, *lo);
        expected.emplace_back(double(total - b - 1) / kRate, *hi);
    }
    std::sort(expected.begin(), expected.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    const auto points = plot.curve()->data();
    if (points->size() != int(expected.size()))
        return "the curve has " + std::to_string(points->size()) + " points, not "
               + std::to_string(expected.size());
    for (int k = 0; k < points->size(); ++k) {
        const auto &[x, y] = expected[std::size_t(k)];
        if (std::abs(points->at(k)->key - x) > 1e-9 || points->at(k)->value != y)
            return "point " + std::to_string(k) + " is (" + std::to_string(points->at(k)->key) + ", "
                   + std::to_string(points->at(k)->value) + "), not (" + std::to_string(x) + ", "
                   + std::to_string(y) + ")";
    }
    return {};
}

void intoPlot(benchmark::State &state)
{
    kvlBenchGuiApplication("bench_waveplot");
    KvlWavePlot plot(kRate, kSeconds);
    plot.setDevId(kDevice);
    plot.resize(800, 400);
    plot.show();
    QApplication::processEvents();
    int32_t time = 1000;
    for (int t = 0; t < kSeconds; ++t)
        plot.handleStreamData(second(time++), kDevice);
    for (auto _ : state) {
        // A new second each time: the history takes one entry per second.
        state.PauseTiming();
        auto payload = second(time++);
        state.ResumeTiming();
        plot.handleStreamData(payload, kDevice);
    }
    if (const std::string wrong = checkDrawn(plot, time - 1); !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}

void plainMinMax(benchmark::State &state)
{
    std::vector<double> window(size_t(kRate) * kSeconds);
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = 2.0 * std::sin(0.01 * double(i)) + 0.001 * double(i % 17);
    for (auto _ : state) {
        double lo = window[0], hi = window[0];
        for (double v : window) {
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}

void registerWavePlot()
{
    const KvlBenchPair pair = kvlBenchPair("KvlWavePlot/512k-into-10s-with-redraw", intoPlot,
                                           "plain min/max pass over the window", plainMinMax, 2.0);
    // Each repetition makes its plot and fills its ten seconds afresh, and the first redraws after that
    // run slower: the library's half second per repetition, not the shorter default of these programs,
    // keeps them from weighing on the figure (0.2 s read 2.1-2.2x where 0.5 s read 1.6-1.95x, in turn).
    for (benchmark::internal::Benchmark *b : {pair.measured, pair.limit})
        b->MinTime(0.5);
}

} // namespace

KVL_BENCH_REGISTER(registerWavePlot);
