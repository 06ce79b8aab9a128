// Scrolling the paused charts: 8 devices, each with a spectrogram (60 s span, 4 lines a second, 410 bins,
// 240 lines held), its FFT plot (fed the spectrum at the scroll position), a wave-statistics plot and an
// impulse plot (7200 s of records each), all offscreen at 400 x 200. One step of the scroll bar per
// iteration, the redraws it queued included; against one immediate redraw of the same 32 plots. CPU time.
// It first checks that every spectrum plot holds the line the scroll bar stands at.
// kvl-bench: links Tarn2App KvlPlots KvlQtGui KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Widgets
// kvl-bench: support StreamEncoder
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <QApplication>
#include <QVBoxLayout>

#include "app/chart/CModelChart.h"
#include "app/chart/CSpectrScrollBar.h"
#include "bench/BenchGui.h"
#include "bench/BenchPairs.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlImpPlotDB.h"
#include "plots/KvlSpectrumPlot.h"
#include "plots/KvlWavStatsPlot.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtcommon/settings/CChartsSettings.h"
#include "qtgui/job/TarnJobController.h"
#include "support/LoggerPayloads.h"

namespace {

constexpr int kDevices = 8;
constexpr unsigned kBins = 410;
constexpr int kLines = 240;
constexpr int kStatsSeconds = 7200;

HylDeviceId device(int i)
{
    return HylDeviceId(HYL_DEV_HYDREL_HF, uint16_t(1000 + i));
}

// A spectrum line as a device sends it: a slope with a peak that moves with the line and the device.
uint8_t lineLevel(int dev, int index, unsigned b)
{
    return uint8_t(80 + b / 8 + (int(b) == (index * 5 + dev * 11) % int(kBins) ? 70 : 0));
}

std::shared_ptr<HylStreamDataPayload> line(int64_t time, int dev, int index)
{
    std::vector<uint8_t> bins(kBins);
    for (unsigned b = 0; b < kBins; ++b)
        bins[b] = lineLevel(dev, index, b);
    return LoggerPayloads::spectrumPayload(int32_t(time), uint64_t(index), 0, bins);
}

std::shared_ptr<SWavStatistics> statsRecord(int64_t time)
{
    auto s = std::make_shared<SWavStatistics>();
    s->timeStamp = time;
    s->sampleRate = 64000;
    s->splRmsDb = float(110.0 + 10.0 * std::sin(0.01 * double(time)));
    s->peakDb = s->splRmsDb + 12.0f;
    s->pkPkDb = s->peakDb + 6.0f;
    s->selCumDb = s->splRmsDb + 20.0f;
    return s;
}

std::shared_ptr<SImpulseStatistics> impRecord(int64_t time)
{
    auto r = std::make_shared<SImpulseStatistics>();
    r->timeStamp = time;
    r->numPoints = SImpulseStatistics::kTracePoints;
    for (int i = 0; i < SImpulseStatistics::kTracePoints; ++i)
        r->pressureTrace[i] = float(1e4 + 2e3 * std::sin(0.05 * i + double(time)));
    return r;
}

// The Charts page's model with its paused plots, built once.
struct Charts
{
    std::shared_ptr<TarnJobController> ctrl;
    QWidget page;
    std::shared_ptr<CModelChart> model;
    std::vector<CKvlComPlot *> plots;

    Charts()
    {
        registerStreamMetaTypes();
        ctrl = std::make_shared<TarnJobController>();
        model = std::make_shared<CModelChart>(&page, ctrl, false);
        auto *layout = new QVBoxLayout(&page);
        const int64_t start = 1741953600;
        for (int d = 0; d < kDevices; ++d) {
            const HylDeviceId id = device(d);
            auto *spectrogram = new KvlSpectrumPlot(60, 0.25, 25625.0, kBins, &page);
            auto *fft = new KvlFFTPlot(25625.0, 62.5, kBins, &page);
            // The device's curve, which the spectra scrolled to replace.
            fft->addDevId(id, 0.25, 25625, 62.5);
            auto *stats = new KvlWavStatsPlot(kStatsSeconds, 10, CChartsSettings(), &page);
            auto *imp = new KvlImpPlotDB(kStatsSeconds, 10, 60, 25600, CChartsSettings(), &page);
            for (CKvlComPlot *plot : std::initializer_list<CKvlComPlot *>{spectrogram, fft, stats, imp}) {
                plot->setDevId(id);
                plot->setFixedSize(400, 200);
                layout->addWidget(plot);
                plots.push_back(plot);
            }
            model->registerPlot(model->spectrumPlots(), id, spectrogram);
            model->registerPlot(model->fftPlots(), id, fft);
            model->registerPlot(model->wavStatsPlots(), id, stats);
            model->registerPlot(model->impDBPlots(), id, imp);
            QObject::connect(spectrogram, &KvlSpectrumPlot::scrollFFTDataReady, model.get(),
                             &CModelChart::scrollFFTDataReady);
            for (int i = 0; i < kLines; ++i)
                spectrogram->handleStreamData(line(start + i / 4, d, i), id);
            for (int s = 0; s < kStatsSeconds; s += 10)
                stats->addData(statsRecord(start + s));
            for (int s = 0; s < 600; ++s)
                imp->addData(impRecord(start + s));
            model->devPlotParams().insert(id, SChartStreamParams{});
        }
        model->setStreamRgm(ChartRegimeLiveFft);
        model->setStreamRgm(ChartRegimeIdle);
        page.show();
        model->setPlotsPause(true);
        CSpectrScrollBar *bar = model->spectrScrollBar();
        bar->setLastTime(start + kLines / 4);
        bar->growRange(kLines, true);
        QCoreApplication::processEvents();
    }
};

Charts &charts()
{
    kvlBenchGuiApplication("bench_chartscroll");
    static Charts c;
    return c;
}

void scrollStep(benchmark::State &state)
{
    Charts &c = charts();
    CSpectrScrollBar *bar = c.model->spectrScrollBar();
    // Every step moves: a repetition starts where the last one stopped.
    static int value = 0;
    for (auto _ : state) {
        value = (value + 7) % (bar->maximum() + 1);
        bar->setValue(value);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Each device's spectrum plot holds the line the scroll bar stands at, counted back from the newest
    // (the level offset is the device scale's).
    const int index = kLines - 1 - std::min(bar->value(), kLines - 1);
    for (int d = 0; d < kDevices; ++d) {
        auto *fft = qobject_cast<KvlFFTPlot *>(c.model->fftPlots().value(device(d)).data());
        if (!fft || fft->plotCurves().count(device(d)) == 0) {
            state.SkipWithError("a spectrum plot is missing");
            return;
        }
        const auto curve = fft->plotCurves().find(device(d));
        const double *levels = curve->second.level.get();
        const double base = levels[0] - lineLevel(d, index, 0);
        for (unsigned b = 0; b < kBins; ++b) {
            if (std::abs(levels[b] - (base + lineLevel(d, index, b))) > 1e-9) {
                state.SkipWithError("a spectrum plot does not hold the line scrolled to");
                return;
            }
        }
    }
}

void immediateReplot(benchmark::State &state)
{
    Charts &c = charts();
    for (auto _ : state) {
        for (CKvlComPlot *plot : c.plots)
            plot->replot();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void registerChartScroll()
{
    const KvlBenchPair pair = kvlBenchPair("CModelChart/spctrScroll-step-8-devices-x-4-plots", scrollStep,
                                           "one immediate replot of the same 32 plots", immediateReplot, 1.2);
    // A step of either side takes about a second, one iteration a repetition: five repetitions hold the
    // ratio (0.84-1.15 over nine, against 1.2) in half the time of nine.
    for (benchmark::internal::Benchmark *b : {pair.measured, pair.limit})
        b->Repetitions(5);
}

} // namespace

KVL_BENCH_REGISTER(registerChartScroll);
