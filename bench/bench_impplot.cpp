// Impulse plot in pressure units with its arrays full: 3.6 million level samples (7200 s at 500 per
// second) all in view. One record per iteration: the ring turning by 500 samples, the threshold outline,
// the min/max thinning of the 3.6 million samples to 6000 points and the plot's rendering on an offscreen
// 800 x 400 widget (level curve without symbols); against one plain min/max pass over the same 3.6
// million floats. CPU time. Checked: the plot's ring holds the records fed, newest first, level by level
// and at their ages, and the curve drawn (at most 6000 points) reaches the lowest and highest level held.
// kvl-bench: links KvlPlots KvlQtCommon HyIface KvlCommon Qt6::Widgets
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <QApplication>

#include "bench/BenchGui.h"
#include "bench/BenchPairs.h"
#include "plots/KvlImpPlotMPA.h"
#include "qtcommon/settings/CChartsSettings.h"

#include <qcustomplot.h>

namespace {

constexpr uint32_t kSamples = KvlImpPlotMPA::kSampleCapacity;
constexpr int kLevels = SImpulseStatistics::kTracePoints;

std::shared_ptr<SImpulseStatistics> second(uint32_t time)
{
    auto r = std::make_shared<SImpulseStatistics>();
    r->timeStamp = time;
    r->numPoints = kLevels;
    for (int i = 0; i < kLevels; ++i) {
        r->pressureTrace[i] = float(1e4 + 2e3 * std::sin(0.05 * i + time) + (i % 13));
        r->positionTrace[i] = float(i * 64 + 32);
    }
    r->detectThresh = 1.3e4;
    r->resetThresh = 1.2e4;
    SImpulseStatistics::SIMP imp;
    imp.startSample = 3200;
    imp.start90 = 6400;
    imp.end90 = 9600;
    imp.endSample = 16000;
    imp.peak = 1.25e4;
    r->impulses.push_back(imp);
    return r;
}

// Empty when the plot holds the `fed` records up to time `last` sample by sample and draws their extremes,
// else the first difference.
std::string checkHeld(const KvlImpPlotMPA &plot, uint32_t last, uint32_t fed)
{
    if (plot.heldSamples() != kSamples)
        return "the plot holds " + std::to_string(plot.heldSamples()) + " samples of "
               + std::to_string(kSamples);
    const uint32_t records = std::min<uint32_t>(fed, kSamples / kLevels);
    const double rate = plot.sampleRate();
    for (uint32_t j = 0; j < records; ++j) {
        const auto record = second(last - j);
        for (int p = 0; p < kLevels; ++p) {
            const uint32_t index = j * kLevels + uint32_t(p);
            const int src = kLevels - 1 - p;
            if (plot.sampleLevel(index) != record->pressureTrace[src])
                return "level " + std::to_string(index) + " is " + std::to_string(plot.sampleLevel(index))
                       + ", not " + std::to_string(record->pressureTrace[src]) + " of the record fed";
            // Ages are summed in float as the ring turns: exact enough for the newest records.
            const double age = j + (rate - record->positionTrace[src]) / rate;
            if (j < 100 && std::abs(plot.sampleAge(index) - age) > 1e-3)
                return "sample " + std::to_string(index) + " is at age "
                       + std::to_string(plot.sampleAge(index)) + ", not " + std::to_string(age);
        }
    }
    float lo = plot.sampleLevel(0), hi = lo;
    for (uint32_t i = 0; i < kSamples; ++i) {
        lo = std::min(lo, plot.sampleLevel(i));
        hi = std::max(hi, plot.sampleLevel(i));
    }
    const auto points = plot.levelCurve()->data();
    if (points->size() > KvlImpPlotMPA::kPlotPoints || points->size() < 5000)
        return "the curve has " + std::to_string(points->size()) + " points";
    double drawnLo = points->at(0)->value, drawnHi = drawnLo;
    for (auto it = points->constBegin(); it != points->constEnd(); ++it) {
        drawnLo = std::min(drawnLo, it->value);
        drawnHi = std::max(drawnHi, it->value);
    }
    if (drawnLo != double(lo) || drawnHi != double(hi))
        return "the curve spans " + std::to_string(drawnLo) + " to " + std::to_string(drawnHi)
               + ", the levels held " + std::to_string(lo) + " to " + std::to_string(hi);
    return {};
}

void intoPlot(benchmark::State &state)
{
    kvlBenchGuiApplication("bench_impplot");
    // The level curve as a line: 6000 symbols would measure QPainter's ellipses rather than the plot.
    CChartsSettings settings;
    settings.setIsChartMarkers(false);
    KvlImpPlotMPA plot(7200, 10, 7200, 12800, false, settings, true);
    plot.resize(800, 400);
    plot.show();
    QApplication::processEvents();
    plot.resetPlotData();
    // Two records a long gap apart fill the whole ring.
    uint32_t time = 1000;
    plot.addData(second(time));
    time += 8000;
    plot.addData(second(time++));
    for (auto _ : state) {
        state.PauseTiming();
        auto record = second(time++);
        state.ResumeTiming();
        plot.addData(record);
    }
    if (const std::string wrong = checkHeld(plot, time - 1, uint32_t(state.iterations()) + 1);
        !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}

void plainMinMax(benchmark::State &state)
{
    std::vector<float> levels(kSamples);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = float(1e4 + 2e3 * std::sin(0.05 * double(i)) + double(i % 13));
    for (auto _ : state) {
        float lo = levels[0], hi = levels[0];
        for (float v : levels) {
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}

void registerImpPlot()
{
    kvlBenchPair("KvlImpPlotMPA/record-into-full-7200s-with-redraw", intoPlot,
                 "plain min/max pass over the 3.6 million levels", plainMinMax, 2.0);
}

} // namespace

KVL_BENCH_REGISTER(registerImpPlot);
