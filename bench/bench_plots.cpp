// Plots of 100 devices: one second of spectra at the device update rate (64000 S/s, 10 accumulations,
// 512 points: 12.5 lines a second per device, 410 bins) into (1) one spectrogram per device (60 s span) and
// (2) spectrum plots of 8 devices each with four program triggers, all offscreen at 800 x 400, every redraw
// rendered as the plots' own throttle decides. The limit of each: a bare fill of the same pixels (widget
// pixels times redraws) into a QImage through a colour table. CPU time; "core_percent" is the share of one
// core that a second of data takes.
// kvl-bench: links KvlPlots KvlQtCommon HyIface KvlCommon Qt6::Widgets
#include <cmath>
#include <functional>
#include <memory>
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

void ensureApplication()
{
    kvlBenchGuiApplication("bench_plots");
}

HylDeviceId device(int i)
{
    return HylDeviceId(HylDeviceType(5), uint16_t(1000 + i));
}

// Lines in second s: 12 and 13 in turn, 12.5 on average.
int linesIn(int64_t second)
{
    return second % 2 == 0 ? 13 : 12;
}

// A spectrum line of a device: a slope with a moving peak, so that levels and triggers change.
std::shared_ptr<HylStreamDataPayload> line(int64_t time, int device, int index)
{
    auto chunk = std::make_shared<HylStreamDataChunkV0>(0u, uint8_t(1), uint8_t(0x81), uint16_t(kBins),
                                                        uint32_t(kBins), false);
    uint8_t *bins = chunk->data().get();
    const int peak = (index * 7 + device * 13) % int(kBins);
    for (unsigned b = 0; b < kBins; ++b)
        bins[b]
            = uint8_t(90 + (b * 40) / kBins + (std::abs(int(b) - peak) < 6 ? 60 : 0) + (b * 31 + index) % 7);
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
void show(Plot &plot)
{
    plot.resize(kWidth, kHeight);
    plot.show();
    QApplication::processEvents();
}

// The bare work the plots' pixels stand for: every widget pixel of every redraw written through a colour
// table.
void bareFill(benchmark::State &state, int64_t redrawsPerSecond)
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::vector<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = qRgb(i, 255 - i, (i * 7) & 255);
    std::vector<uint8_t> levels(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = uint8_t(i * 31 + i / 7);
    for (auto _ : state) {
        for (int64_t r = 0; r < redrawsPerSecond; ++r) {
            const uint8_t *level = levels.data() + (r % 7);
            for (int y = 0; y < kHeight; ++y) {
                auto *scan = reinterpret_cast<QRgb *>(image.scanLine(y));
                const uint8_t *row = level + size_t(y) * (kWidth - 8);
                for (int x = 0; x < kWidth; ++x)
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
        ++second;
        for (const auto &plot : plots)
            after += plot->spectrogram()->imagesColoured();
        return after - before;
    }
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
void measureSeconds(benchmark::State &state, Rig &rig, const std::function<bool()> &check)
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
    else if (!check())
        state.SkipWithError("a curve got more points than a redraw may hand it");
    state.counters["redraws"] = benchmark::Counter(double(redraws) / double(state.iterations()));
    state.counters["core_percent"] = 100.0 * cpu / double(state.iterations());
}

void spectrograms(benchmark::State &state)
{
    ensureApplication();
    Spectrograms rig(kDevices);
    measureSeconds(state, rig, [] { return true; });
}

void spectrogramLimit(benchmark::State &state)
{
    ensureApplication();
    bareFill(state, spectrogramRedrawsPerSecond());
}

// ---- spectrum plots -----------------------------------------------------------------------------------

struct SpectrumPlots
{
    std::vector<std::unique_ptr<KvlFFTPlot>> plots;
    qint64 nowMs = 1000000;
    int64_t second = 1000;

    SpectrumPlots()
    {
        const auto triggers = programTriggers();
        for (int first = 0; first < kDevices; first += kDevicesPerSpectrumPlot) {
            auto plot = std::make_unique<KvlFFTPlot>(kMaxFreq, kMaxFreq / kBins, kBins);
            plot->setDevId(device(first));
            for (int d = first; d < std::min(kDevices, first + kDevicesPerSpectrumPlot); ++d)
                plot->addDevId(device(d), 0.0, unsigned(kMaxFreq), kMaxFreq / kBins);
            plot->setTriggers(triggers, TrigType(0), 0);
            plot->setLevelRef_dB(48.0);
            plot->setClock([this] { return nowMs; });
            show(*plot);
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
            for (int d = 0; d < kDevices; ++d)
                plots[size_t(d / kDevicesPerSpectrumPlot)]->handleStreamData(
                    line(second, d, int(second * 13 + l)), device(d));
            nowMs += 80;
        }
        ++second;
        return total() - before;
    }
};

int64_t spectrumRedrawsPerSecond()
{
    static const int64_t redraws = [] {
        SpectrumPlots sample;
        sample.feed();
        return (sample.feed() + sample.feed()) / 2;
    }();
    return redraws;
}

void spectrumPlots(benchmark::State &state)
{
    ensureApplication();
    SpectrumPlots rig;
    // At most the visible bins (410) per curve and redraw.
    measureSeconds(state, rig, [&rig] {
        for (const auto &plot : rig.plots)
            for (const auto &[dev, curve] : plot->plotCurves())
                if (curve.curve->data()->size() > int(plot->maxDrawPts()))
                    return false;
        return true;
    });
}

void spectrumLimit(benchmark::State &state)
{
    ensureApplication();
    bareFill(state, spectrumRedrawsPerSecond());
}

void registerPlots()
{
    const auto spectrogram
        = kvlBenchPair("KvlSpectrumPlot/100-devices-1s", spectrograms,
                       "bare colour-table fill of the redrawn pixels", spectrogramLimit, 4.0);
    const auto spectrum = kvlBenchPair("KvlFFTPlot/100-devices-in-8s-1s", spectrumPlots,
                                       "bare colour-table fill of the redrawn pixels", spectrumLimit, 8.0);
    for (auto *b : {spectrogram.measured, spectrogram.limit, spectrum.measured, spectrum.limit})
        b->Unit(benchmark::kMillisecond)->Iterations(2);
}

} // namespace

KVL_BENCH_REGISTER(registerPlots);
