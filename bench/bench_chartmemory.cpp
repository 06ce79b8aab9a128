// Memory over two hours of streaming: the Charts page of 16 devices whose spectra are computed with
// 16384-point FFTs (6554 bins) at 512000 samples/s, each shown as a spectrogram and a spectrum plot,
// offscreen. Two hours of spectra at the spectrogram's record interval are handed to the model as fast as
// it takes them (no real time), a frame drawn after every simulated second the way the frame clock would.
// Printed: the process's resident memory after the first simulated minute ("rss_1min_MB") and at the end
// ("rss_end_MB", budget 2048 MB for the whole program, which this process only part of). It first
// checks that every spectrum reached its spectrogram, that the newest is held as fed, and that the
// history reaches two hours back. One run: the figure is a size, not a time.
//
// Both lines count the Charts page alone ("charts-page-only"): they leave out the job's controller, the
// streams, processors and loggers, and the main window's other pages; bench_devicememory's
// whole-program-full-windows line counts the program as a user runs it.
// kvl-bench: links Tarn2App KvlPlots KvlQtGui KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Widgets
// kvl-bench: support StreamEncoder
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "bench/BenchChartRig.h"
#include "bench/BenchGui.h"
#include "bench/BenchPairs.h"
#include "plots/KvlFrameClock.h"
#include "plots/KvlSpectrumPlot.h"

namespace {

constexpr int kDevices = 16;
constexpr uint32_t kFftLength = 16384;
constexpr double kTwoHours = 7200.0;

KvlSpectrumPlot *spectrogram(KvlBenchChartRig &rig, int d)
{
    return qobject_cast<KvlSpectrumPlot *>(
        rig.model->spectrumPlots().value(KvlBenchChartRig::device(d)).data());
}

std::string check(KvlBenchChartRig &rig, uint64_t fed)
{
    const unsigned bins = rig.bins();
    for (int d = 0; d < kDevices; ++d) {
        KvlSpectrumPlot *plot = spectrogram(rig, d);
        if (!plot)
            return "a spectrogram is missing";
        const KvlSpectrumRasterData &raster = *plot->rasterData();
        if (raster.numRecs() != fed)
            return "a spectrogram holds " + std::to_string(raster.numRecs()) + " records of "
                   + std::to_string(fed) + " fed";
        for (unsigned b = 0; b < bins; ++b)
            if (raster.storedOf(fed - 1, b) != KvlBenchChartRig::level(d, int(fed - 1), b, bins))
                return "the newest record is not held as fed";
        if (raster.recordNumberAt(kTwoHours - 2.0 * raster.timeDelta()) < 0)
            return "the history does not reach two hours back";
    }
    return {};
}

// Record r of every device's spectrum stream, at the given time, into the chart model.
void feedRecord(KvlBenchChartRig &rig, int64_t time, uint64_t r)
{
    for (int d = 0; d < kDevices; ++d) {
        const HylDeviceId id = KvlBenchChartRig::device(d);
        rig.model->handleStreamEventHdr(LoggerPayloads::fftHeader(int32_t(time), r, id.serialNo()), id);
        rig.model->handleStreamData(rig.spectrum(time, d, int(r)), id);
    }
}

void twoHours(benchmark::State &state)
{
    kvlBenchGuiApplication("bench_chartmemory");
    KvlBenchChartRig rig(kDevices, kFftLength, 512000, 4, QSize(1400, 1600));
    rig.build();
    KvlBenchChartRig::Access::setState(*rig.ctrl, TarnJobStateRunning);
    if (!rig.built() || !spectrogram(rig, 0)) {
        state.SkipWithError("the plots were not built");
        return;
    }
    const double delta = spectrogram(rig, 0)->rasterData()->timeDelta();
    const uint64_t records = uint64_t(std::llround(kTwoHours / delta));
    const uint64_t perSecond = std::max<uint64_t>(1, uint64_t(std::llround(1.0 / delta)));
    const int64_t start = 1700000000;
    double atMinute = 0.0;
    uint64_t fed = 0;
    for (auto _ : state) {
        for (uint64_t r = 0; r < records; ++r) {
            const int64_t time = start + int64_t(double(r) * delta);
            feedRecord(rig, time, r);
            if ((r + 1) % perSecond == 0) {
                KvlFrameClock::instance()->tick();
                QApplication::processEvents();
            }
            if (r + 1 == std::llround(60.0 / delta))
                atMinute = kvlResidentMb();
        }
        fed += records;
    }
    if (const std::string wrong = check(rig, fed); !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    state.counters["rss_1min_MB"] = atMinute;
    state.counters["rss_end_MB"] = kvlResidentMb();
    state.counters["records_per_device"] = double(fed);
}

// ---- the default charts over two and a half hours

// The Charts page as the program shows it by default (a spectrogram and a spectrum plot of 1024-point
// spectra per device, laid out in the main window's tab at 1600 x 1000) while 16 devices stream for two and
// a half hours, simulated faster than real time: every spectrum at the spectrogram's record interval, a
// frame drawn every five simulated seconds. The histories reach their two hours; after that, memory must
// stay flat. Printed: the resident memory of the page built with nothing streamed ("rss_idle_MB"), what
// each streaming device adds by the two hours ("plateau_MB_per_device", budget 20 MB) and how much the
// whole process grows over the last 30 simulated minutes ("growth_percent", budget 2 %). Checked first:
// every spectrum reached its spectrogram, the newest is held as fed, the history reaches two hours back.
constexpr double kTwoAndHalfHours = 9000.0;
constexpr double kDrawEvery = 5.0;

void defaultChartsHours(benchmark::State &state)
{
    kvlBenchGuiApplication("bench_chartmemory");
    KvlBenchChartRig rig(kDevices, 1024, 512000, 4, QSize(1600, 1000), KvlBenchChartRig::Page::Form);
    rig.build();
    KvlBenchChartRig::Access::setState(*rig.ctrl, TarnJobStateRunning);
    if (!rig.built() || !spectrogram(rig, 0)) {
        state.SkipWithError("the plots were not built");
        return;
    }
    QApplication::processEvents();
    const double idle = kvlResidentMb();
    const double delta = spectrogram(rig, 0)->rasterData()->timeDelta();
    const uint64_t records = uint64_t(std::llround(kTwoAndHalfHours / delta));
    const uint64_t atTwoHours = uint64_t(std::llround(kTwoHours / delta));
    const uint64_t drawEvery = std::max<uint64_t>(1, uint64_t(std::llround(kDrawEvery / delta)));
    const int64_t start = 1700000000;
    double plateau = 0.0;
    uint64_t fed = 0;
    for (auto _ : state) {
        for (uint64_t r = 0; r < records; ++r) {
            const int64_t time = start + int64_t(double(r) * delta);
            feedRecord(rig, time, r);
            if ((r + 1) % drawEvery == 0) {
                KvlFrameClock::instance()->tick();
                QApplication::processEvents();
            }
            if (r + 1 == atTwoHours)
                plateau = kvlResidentMb();
        }
        fed += records;
    }
    if (const std::string wrong = check(rig, fed); !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    const double end = kvlResidentMb();
    state.counters["rss_idle_MB"] = idle;
    state.counters["rss_2h_MB"] = plateau;
    state.counters["rss_end_MB"] = end;
    state.counters["plateau_MB_per_device"] = (plateau - idle) / kDevices;
    state.counters["growth_percent"] = 100.0 * (end - plateau) / plateau;
}

void registerChartMemory()
{
    benchmark::RegisterBenchmark("ChartMemory16x1024-charts-page-only-2.5h", defaultChartsHours)
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kSecond);
    kvlBenchBudget("ChartMemory16x1024-charts-page-only-2.5h", "plateau_MB_per_device", 20.0, "MB");
    kvlBenchBudget("ChartMemory16x1024-charts-page-only-2.5h", "growth_percent", 2.0, "%");
    benchmark::RegisterBenchmark("ChartMemory16x16384-charts-page-only-2h", twoHours)
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kSecond);
    kvlBenchBudget("ChartMemory16x16384-charts-page-only-2h", "rss_end_MB", 2048.0, "MB");
}

} // namespace

KVL_BENCH_REGISTER(registerChartMemory);
