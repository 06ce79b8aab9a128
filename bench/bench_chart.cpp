// The chart model's two busy paths, offscreen, for a job of 8 devices streaming waveforms whose spectra are
// computed on the computer with 16384-point FFTs (6554 bins), each shown as a spectrogram and a spectrum
// plot.
// (1) Routing: one second of data, 8 spectra a second per device, each with its stream header, handed to
//     the model as the controller's queued calls do, the event loop run after every update period of
//     125 ms (the plots' queued replots run there). Measured: the CPU time per second of data as
//     "core_percent", and "latency_ms", the longest wall time one update period kept the event loop
//     busy. Limit: the same payloads into the same plots directly, without the model.
// (2) A full buildChartPlots of the 8 devices x 2 plots, replacing the plots built before, against a
//     budget of 100 ms ("build_ms"); "shown_ms" adds the event loop's deletion of the previous plots and
//     the first paint of the new ones.
// kvl-bench: links Tarn2App KvlPlots KvlQtGui KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Widgets
// kvl-bench: support StreamEncoder
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/chart/CModelChart.h"
#include "app/chart/CModelChartPlotGridWidget.h"
#include "bench/BenchGui.h"
#include "bench/BenchPairs.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlSpectrumPlot.h"
#include "qtgui/job/TarnJob.h"
#include "support/LoggerPayloads.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

constexpr int kDevices = 8;
constexpr int kUpdatesPerSecond = 8;
constexpr uint32_t kFftLength = 16384;
constexpr uint32_t kRate = 64000;

using Access = TarnJobControllerTestAccess;

HylDeviceId device(int i)
{
    return HylDeviceId(HYL_DEV_HYDREL_HF, uint16_t(1000 + i));
}

// A spectrum of the device as its stream delivers it: a slope with a moving tone.
std::shared_ptr<HylStreamDataPayload> spectrum(int64_t time, int dev, int index, unsigned bins)
{
    std::vector<uint8_t> levels(bins);
    const int peak = (index * 97 + dev * 13) % int(bins);
    for (unsigned b = 0; b < bins; ++b)
        levels[b]
            = uint8_t(90 + (b * 40) / bins + (std::abs(int(b) - peak) < 40 ? 60 : 0) + (b * 31 + index) % 7);
    return LoggerPayloads::spectrumPayload(int32_t(time), uint64_t(index), uint32_t(index) * kFftLength,
                                           levels);
}

// The Charts page of a running job of 8 devices, with the model's plots built.
struct ChartRig
{
    std::shared_ptr<TarnJobController> ctrl = std::make_shared<TarnJobController>();
    QWidget page;
    std::shared_ptr<CModelChart> model;
    std::shared_ptr<TarnJob> job;
    int64_t second = 1700000000;
    int index = 0;

    ChartRig()
    {
        FFT_Params_WAV.setPtsPerFft(kFftLength);
        model = std::make_shared<CModelChart>(&page, ctrl, true);
        QList<HylDeviceId> ids;
        for (int i = 0; i < kDevices; ++i)
            ids << device(i);
        job = std::make_shared<TarnJob>(false, QStringLiteral("/nonexistent/job.ini"), 1);
        job->setChannelDevices(ids);
        job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(1));
        for (int i = 0; i < kDevices; ++i) {
            auto d = HylDevice::createDevice(HYL_DEV_HYDREL_HF);
            d->setSerial(uint16_t(1000 + i));
            HylJobSettings s;
            s.setWavRate(SampRate(kRate));
            s.setFftRate(SampRate(kRate));
            s.setFftAccum(4);
            d->setJobSettings(s);
            Access::devices(*ctrl).insert(device(i), d);
        }
        Access::setJob(*ctrl, job);
        Access::setState(*ctrl, TarnJobStateReady);
        model->setStreamRgm(2);
        page.resize(1600, 1600);
        model->resize(1600, 1600);
        page.show();
        QApplication::processEvents();
    }
    ~ChartRig()
    {
        model.reset();
        Access::setJob(*ctrl, nullptr);
        FFT_Params_WAV.setPtsPerFft(1024);
    }
    void build()
    {
        model->buildChartPlots();
        model->plotGridWidget()->resize(1600, 1600);
        QApplication::processEvents();
    }
};

// One second of data through the model or straight into its plots; the longest update period in ms.
double feedSecond(ChartRig &rig, bool direct)
{
    const unsigned bins = FFT_Params_WAV.snapshot().numBins;
    double longest = 0.0;
    QElapsedTimer period;
    for (int u = 0; u < kUpdatesPerSecond; ++u) {
        period.start();
        for (int d = 0; d < kDevices; ++d) {
            const HylDeviceId id = device(d);
            auto hdr = LoggerPayloads::fftHeader(int32_t(rig.second), uint64_t(rig.index), id.serialNo());
            auto data = spectrum(rig.second, d, rig.index, bins);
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
    if (rig.model->spectrumPlots().size() != kDevices || rig.model->fftPlots().size() != kDevices) {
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
    if (rig.model->plotCount() != 2 * kDevices)
        state.SkipWithError("the plots were not built");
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
    benchmark::RegisterBenchmark("BuildChartPlots8x2", build)->Iterations(10)->Repetitions(3);
    kvlBenchBudget("BuildChartPlots8x2", "build_ms", 100.0, "ms");
}

} // namespace

KVL_BENCH_REGISTER(registerChart);
