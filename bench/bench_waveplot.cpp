// Waveform plot: one second of 512000 samples into a 10 s window, with its redraw (the ring turning by a
// block, the history entry, the min/max decimation of the 5.12 million samples to 3000 points and the
// plot's rendering on an offscreen 800 x 400 widget), against one plain min/max pass over the same
// 5.12 million doubles. CPU time.
// kvl-bench: links KvlPlots KvlQtCommon HyIface KvlCommon Qt6::Widgets
// kvl-bench: support WavePayloads
#include <cmath>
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

std::shared_ptr<HylStreamDataPayload> second(int32_t time)
{
    WavePayloads::Data spec;
    spec.streamType = HylStreamRawWave;
    spec.time = time;
    auto payload = WavePayloads::data({}, spec);
    payload->ResetD(kRate);
    double *v = payload->data()->dData().get();
    for (uint32_t i = 0; i < kRate; ++i)
        v[i] = 2.0 * std::sin(0.01 * i + time) + 0.001 * (i % 17);
    return payload;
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
    // The drawing kept the bucket extremes: at most 3000 points, reaching the sine's peaks.
    const auto points = plot.curve()->data();
    double top = 0;
    for (auto it = points->constBegin(); it != points->constEnd(); ++it)
        top = std::max(top, it->value);
    if (points->size() < 2 || points->size() > 3000 || top < 2.0)
        state.SkipWithError("the waveform drawn is not the decimated window");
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
    kvlBenchPair("KvlWavePlot/512k-into-10s-with-redraw", intoPlot, "plain min/max pass over the window",
                 plainMinMax, 2.0);
}

} // namespace

KVL_BENCH_REGISTER(registerWavePlot);
