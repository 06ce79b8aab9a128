// Plots of 100 devices: one second of spectra at the device update rate (64000 S/s, 10 accumulations,
// 512 points: 12.5 lines a second per device, 410 bins) into (1) one spectrogram per device (60 s span) and
// (2) spectrum plots of 8 devices each with four program triggers, all offscreen at 800 x 400 (dense:
// about a bin a pixel), and (3) the sparse case the Charts page shows live: one spectrum plot per device
// for 16 devices, 1400 x 300 (410 bins over about 1300 pixels, drawn as a fitted curve); every redraw
// rendered as the plots' own throttle decides. The limit of each: a bare fill of the same pixels (widget
// pixels times redraws) into a QImage through a colour table. CPU time; "core_percent" is the share of one
// core that a second of data takes. Each run first checks what the plots hold against what was fed (the
// records of every spectrogram and its newest record's levels; the points of every curve and the shape of
// the last spectrum) and reports an error, and no ratio, when they differ.
// kvl-bench: links KvlPlots KvlQtCommon HyIface KvlCommon Qt6::Widgets
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include "bench/BenchGui.h"
#include "bench/BenchPairs.h"
#include "plots/CKvlSplineGraph.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlSpectrumPlot.h"

#include <qcustomplot.h>

namespace {

constexpr int kDevices = 100;
constexpr int kDevicesPerSpectrumPlot = 8;
constexpr unsigned kBins = 410;
constexpr double kTimeDelta = 512.0 * 10.0 / 64000.0; // 0.08 s
constexpr double kMaxFreq = 25625.0;                  // 410 bins of 62.5 Hz
constexpr int kWidth = 800;
constexpr int kHeight = 400;
constexpr int kSparseDevices = 16;
constexpr int kSparseWidth = 1400;
constexpr int kSparseHeight = 300;

void ensureApplication()
{
    kvlBenchGuiApplication("bench_plots");
}

HylDeviceId device(int i)
{
    return HylDeviceId(HYL_DEV_HYDREL_HF, uint16_t(1000 + i));
}

// Lines in second s: 12 and 13 in turn, 12.5 on average.
int linesIn(int64_t second)
{
    return second % 2 == 0 ? 13 : 12;
}

// Level of bin b of a device's line: a slope with a moving peak, so that levels and triggers change.
uint8_t lineLevel(int device, int index, unsigned b)
{
    const int peak = (index * 7 + device * 13) % int(kBins);
    return uint8_t(90 + (b * 40) / kBins + (std::abs(int(b) - peak) < 6 ? 60 : 0) + (b * 31 + index) % 7);
}

std::shared_ptr<HylStreamDataPayload> line(int64_t time, int device, int index)
{
    auto chunk = std::make_shared<HylStreamDataChunkV0>(0u, uint8_t(1), uint8_t(0x81), uint16_t(kBins),
                                                        uint32_t(kBins), false);
    uint8_t *bins = chunk->data().get();
    for (unsigned b = 0; b < kBins; ++b)
        bins[b] = lineLevel(device, index, b);
    auto *key = new stKEY_CHUNK_V1;
    key->timeStamp = int32_t(time);
    key->setSeqNum(uint64_t(index));
    auto payload = std::make_shared<HylStreamDataPayload>(std::make_shared<HylEventKeyChunkV1>(key), chunk);
    payload->m_streamType = HylStreamSpectrum;
    return payload;
}

std::vector<std::shared_ptr<HylTrigger>> programTriggers()
{
    std::vector<std::shared_ptr<HylTrigger>> triggers;
    for (int i = 0; i < 4; ++i) {
        auto t = std::make_shared<HylTrigger_5_6>(TEST_TYPE(i % 2 ? 6 : 5));
        t->setTrigNum(uint8_t(i));
        t->setEnabled(1);
        t->setDuration(1);
        t->setEventHold(2);
        t->setMinFreq(uint32_t(2000 + 5000 * i));
        t->setMaxFreq(uint32_t(4000 + 5000 * i));
        t->setThreshold(int16_t(i % 2 ? 60 : 120));
        t->eventTrg().flag = 0;
        triggers.push_back(t);
    }
    return triggers;
}

template<class Plot>
void show(Plot &plot, int width = kWidth, int height = kHeight)
{
    plot.resize(width, height);
    plot.show();
    QApplication::processEvents();
}

// The bare work the plots' pixels stand for: every widget pixel of every redraw written through a colour
// table.
void bareFill(benchmark::State &state, int64_t redrawsPerSecond, int width = kWidth, int height = kHeight)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    std::vector<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = qRgb(i, 255 - i, (i * 7) & 255);
    std::vector<uint8_t> levels(size_t(width) * height);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = uint8_t(i * 31 + i / 7);
    for (auto _ : state) {
        for (int64_t r = 0; r < redrawsPerSecond; ++r) {
            const uint8_t *level = levels.data() + (r % 7);
            for (int y = 0; y < height; ++y) {
                auto *scan = reinterpret_cast<QRgb *>(image.scanLine(y));
                const uint8_t *row = level + size_t(y) * (width - 8);
                for (int x = 0; x < width; ++x)
                    scan[x] = table[row[x]];
            }
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}

// ---- spectrograms -------------------------------------------------------------------------------------

struct Spectrograms
{
    std::vector<std::unique_ptr<KvlSpectrumPlot>> plots;
    int64_t second = 1000;
    uint64_t fed = 0;

    Spectrograms(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto plot = std::make_unique<KvlSpectrumPlot>(60, kTimeDelta, kMaxFreq, double(kBins));
            plot->setDevId(device(i));
            show(*plot);
            plots.push_back(std::move(plot));
        }
    }
    // One second of lines of every device; the redraws the plots made.
    int64_t feed()
    {
        int64_t before = 0, after = 0;
        for (const auto &plot : plots)
            before += plot->spectrogram()->imagesColoured();
        const int lines = linesIn(second);
        for (int l = 0; l < lines; ++l)
            for (size_t d = 0; d < plots.size(); ++d)
                plots[d]->handleStreamData(line(second, int(d), int(second * 13 + l)), device(int(d)));
        fed += uint64_t(lines);
        lastIndex = int(second * 13 + lines - 1);
        ++second;
        for (const auto &plot : plots)
            after += plot->spectrogram()->imagesColoured();
        return after - before;
    }
    // Every line held, the newest as fed.
    std::string check() const
    {
        for (size_t d = 0; d < plots.size(); ++d) {
            const KvlSpectrumRasterData &raster = *plots[d]->rasterData();
            if (raster.numRecs() != fed)
                return "a spectrogram holds " + std::to_string(raster.numRecs()) + " records of "
                       + std::to_string(fed);
            for (unsigned b = 0; b < kBins; ++b)
                if (raster.storedOf(fed - 1, b) != lineLevel(int(d), lastIndex, b))
                    return "a spectrogram's newest record differs from the line fed";
        }
        return {};
    }
    int lastIndex = 0;
};

// Redraws a second of 100 devices' spectrograms takes, as the throttle decides (counted on ten devices).
int64_t spectrogramRedrawsPerSecond()
{
    static const int64_t redraws = [] {
        Spectrograms sample(10);
        sample.feed();
        int64_t total = 0;
        for (int s = 0; s < 10; ++s)
            total += sample.feed();
        return total * kDevices / 10 / 10;
    }();
    return redraws;
}

// Seconds of data through a rig, with the redraws per second and the share of one core they took.
template<class Rig>
void measureSeconds(benchmark::State &state, Rig &rig)
{
    rig.feed();
    double cpu = 0;
    int64_t redraws = 0;
    for (auto _ : state) {
        const double start = kvlProcessCpuSeconds();
        redraws += rig.feed();
        cpu += kvlProcessCpuSeconds() - start;
    }
    if (redraws == 0)
        state.SkipWithError("the plots never redrew");
    else if (const std::string wrong = rig.check(); !wrong.empty())
        state.SkipWithError(wrong.c_str());
    state.counters["redraws"] = benchmark::Counter(double(redraws) / double(state.iterations()));
    state.counters["core_percent"] = 100.0 * cpu / double(state.iterations());
}

void spectrograms(benchmark::State &state)
{
    ensureApplication();
    Spectrograms rig(kDevices);
    measureSeconds(state, rig);
}

void spectrogramLimit(benchmark::State &state)
{
    ensureApplication();
    bareFill(state, spectrogramRedrawsPerSecond());
}

// ---- spectrum plots -----------------------------------------------------------------------------------

// Spectrum plots of `devices` devices, `perPlot` to a plot, at the size given.
struct SpectrumPlots
{
    std::vector<std::unique_ptr<KvlFFTPlot>> plots;
    const int devices, perPlot;
    qint64 nowMs = 1000000;
    int64_t second = 1000;
    int lastIndex = -1;

    SpectrumPlots(int deviceCount, int devicesPerPlot, int width, int height, bool triggers)
        : devices(deviceCount)
        , perPlot(devicesPerPlot)
    {
        const auto programs = programTriggers();
        for (int first = 0; first < devices; first += perPlot) {
            auto plot = std::make_unique<KvlFFTPlot>(kMaxFreq, kMaxFreq / kBins, kBins);
            plot->setDevId(device(first));
            for (int d = first; d < std::min(devices, first + perPlot); ++d)
                plot->addDevId(device(d), 0.0, unsigned(kMaxFreq), kMaxFreq / kBins);
            if (triggers)
                plot->setTriggers(programs, TrigType(0), 0);
            plot->setLevelRef_dB(48.0);
            plot->setClock([this] { return nowMs; });
            show(*plot, width, height);
            plots.push_back(std::move(plot));
        }
    }
    int total() const
    {
        int sum = 0;
        for (const auto &plot : plots)
            sum += plot->redraws();
        return sum;
    }
    int64_t feed()
    {
        const int before = total();
        const int lines = linesIn(second);
        for (int l = 0; l < lines; ++l) {
            for (int d = 0; d < devices; ++d)
                plots[size_t(d / perPlot)]->handleStreamData(line(second, d, int(second * 13 + l)),
                                                             device(d));
            nowMs += 80;
        }
        lastIndex = int(second * 13 + lines - 1);
        ++second;
        return total() - before;
    }
    // Every curve shows all its bins, in the shape of the last line (the level offset is the scale's), once
    // the throttle's last redraw is made: it may have drawn a plot's first devices before the others came.
    std::string check() const
    {
        for (const auto &plot : plots) {
            plot->replot();
            for (const auto &[dev, curve] : plot->plotCurves()) {
                const int d = int(dev.serialNo()) - 1000;
                const auto points = curve.curve->data();
                if (points->size() != int(kBins))
                    return "a curve shows " + std::to_string(points->size()) + " points of "
                           + std::to_string(kBins);
                const double base = points->at(0)->value - lineLevel(d, lastIndex, 0);
                for (unsigned b = 0; b < kBins; ++b)
                    if (std::abs(points->at(int(b))->value - (base + lineLevel(d, lastIndex, b))) > 1e-9)
                        return "a curve does not show the last line fed";
            }
        }
        return {};
    }
};

int64_t spectrumRedrawsPerSecond(int devices, int perPlot, int width, int height, bool triggers)
{
    SpectrumPlots sample(devices, perPlot, width, height, triggers);
    sample.feed();
    return (sample.feed() + sample.feed()) / 2;
}

void spectrumPlots(benchmark::State &state)
{
    ensureApplication();
    SpectrumPlots rig(kDevices, kDevicesPerSpectrumPlot, kWidth, kHeight, true);
    measureSeconds(state, rig);
}

void spectrumLimit(benchmark::State &state)
{
    ensureApplication();
    static const int64_t redraws
        = spectrumRedrawsPerSecond(kDevices, kDevicesPerSpectrumPlot, kWidth, kHeight, true);
    bareFill(state, redraws);
}

void sparseSpectrumPlots(benchmark::State &state)
{
    ensureApplication();
    SpectrumPlots rig(kSparseDevices, 1, kSparseWidth, kSparseHeight, false);
    if (rig.plots.front()->plotCurves().begin()->second.curve->curveFitter().has_value()) {
        measureSeconds(state, rig);
        return;
    }
    state.SkipWithError("the sparse curves are not fitted");
}

void sparseSpectrumLimit(benchmark::State &state)
{
    ensureApplication();
    static const int64_t redraws
        = spectrumRedrawsPerSecond(kSparseDevices, 1, kSparseWidth, kSparseHeight, false);
    bareFill(state, redraws, kSparseWidth, kSparseHeight);
}

void registerPlots()
{
    const auto spectrogram
        = kvlBenchPair("KvlSpectrumPlot/100-devices-1s", spectrograms,
                       "bare colour-table fill of the redrawn pixels", spectrogramLimit, 4.0);
    const auto spectrum = kvlBenchPair("KvlFFTPlot/100-devices-in-8s-1s", spectrumPlots,
                                       "bare colour-table fill of the redrawn pixels", spectrumLimit, 8.0);
    const auto sparse
        = kvlBenchPair("KvlFFTPlot/sparse-16-devices-410-bins-1300-px-1s", sparseSpectrumPlots,
                       "bare colour-table fill of the redrawn pixels", sparseSpectrumLimit, 8.0);
    for (auto *b : {spectrogram.measured, spectrogram.limit, spectrum.measured, spectrum.limit,
                    sparse.measured, sparse.limit})
        b->Unit(benchmark::kMillisecond)->Iterations(2);
}

} // namespace

KVL_BENCH_REGISTER(registerPlots);
