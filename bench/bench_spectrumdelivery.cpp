// Spectra computed on the computer reaching the GUI: 8 devices streaming 24 bits at 512000 S/s, each
// with its local spectrum processor in its own thread, made and wired by the job controller
// (createSpectrumProc, connectSpectrumProc) to one consumer on the main thread, with the spectrum
// parameters at four updates per second. The processors accumulate 125 FFTs of 1024 points per spectrum at
// this rate, so each device sends about 8 spectra a second ("spectra_per_second" counts those of all 8),
// twice the quarter-second rate: the figure errs on the safe side. Per second of data of all 8 devices:
// the main thread's CPU time in the queued deliveries and the consumer, as "core_percent" of one core,
// against a budget of 5 %. Checked: every spectrum that arrives shows the stream's 73.5 kHz tone in its
// bin (147 at 500 Hz a bin). The second fed again and again holds whole cycles of its two sines, so the
// stream runs on without a jump where one second meets the next: with the processors' default
// weighting a spectrum is the power of its last frame, and a frame across a jump in phase and level
// spreads the tone over its neighbours.
// kvl-bench: links KvlQtGui KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Core
// kvl-bench: support WavePayloads
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "bench/BenchPairs.h"
#include "bench/BenchWaveSecond.h"
#include "hyiface/device/FftParams.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtgui/job/TarnJobController.h"
#include "support/TarnJobControllerTestAccess.h"
#include "support/WavePayloads.h"

namespace {

constexpr uint32_t kRate = 512000;
constexpr int kDevices = 8;
// 1024-point spectra, 500 Hz a bin: the tone of 73.5 kHz is bin 147 exactly.
constexpr int kToneBin = 147;

// A chart-like consumer: takes every header and spectrum on the main thread and reads the spectrum once.
class Consumer
    : public QObject
    , public IStreamHandler
{
public:
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId) override {}
    void handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId) override
    {
        if (payload && payload->data() && payload->data()->dData()) {
            // The strongest bin above the slow sine's low ones.
            const double *db = payload->data()->dData().get();
            const int bins = int(payload->data()->numSamples());
            const int peak = bins > 20 ? int(std::max_element(db + 20, db + bins) - db) : -1;
            if (peak != kToneBin) {
                ++offTone;
                offPeakBin = peak;
            }
        } else {
            ++offTone;
        }
        if (++spectra >= target && loop)
            loop->quit();
    }
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    void handleStreamDataLost(HylDeviceId) override {}
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload>, HylDeviceId) override {}
    void resetData() override {}

    uint64_t spectra = 0;
    uint64_t target = 0;
    uint64_t offTone = 0; // spectra whose strongest bin is not the tone's, or without levels
    int offPeakBin = -1;  // the last of those
    QEventLoop *loop = nullptr;
};

// One second of every device's stream, numbered on from the seconds before it.
KvlBenchSecond secondNumber(int second, const std::vector<int32_t> &counts)
{
    KvlBenchSecond payloads;
    constexpr std::size_t kPayload = 21840;
    for (std::size_t done = 0; done < counts.size(); done += kPayload) {
        const std::size_t n = std::min(kPayload, counts.size() - done);
        WavePayloads::Data d;
        d.seq = uint64_t(second) * kRate + done;
        d.time = 1700000000 + second;
        payloads.push_back(WavePayloads::data(
            std::vector<int32_t>(counts.begin() + long(done), counts.begin() + long(done + n)), d));
    }
    return payloads;
}

void feedAll(const std::vector<KvlLocalSpectrumProcessor *> &procs, const KvlBenchSecond &second)
{
    for (KvlLocalSpectrumProcessor *proc : procs) {
        const HylDeviceId id = proc->devId();
        QMetaObject::invokeMethod(proc, [proc, id, second] {
            for (const auto &p : second)
                proc->handleStreamData(p, id);
        });
    }
}

// Runs the main loop until the consumer has target spectra; false when they do not come within 10 s.
bool deliver(Consumer &consumer, uint64_t target)
{
    QEventLoop loop;
    consumer.loop = &loop;
    consumer.target = target;
    bool timedOut = false;
    QTimer::singleShot(10000, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    if (consumer.spectra < target)
        loop.exec();
    consumer.loop = nullptr;
    return !timedOut;
}

void spectrumDelivery(benchmark::State &state)
{
    static int argc = 1;
    static char name[] = "bench_spectrumdelivery";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);

    FFT_Params_WAV.setPtsPerFftAndUpdates(1024, 4);
    TarnJobController controller;
    Consumer consumer;
    // Registered as the chart view is, without a view.
    TarnJobControllerTestAccess::spectrumHandlers(controller).append(&consumer);
    std::vector<KvlLocalSpectrumProcessor *> procs;
    for (int d = 0; d < kDevices; ++d) {
        HylJobSettings job;
        job.setWavRate(SampRate(kRate));
        HylDevice device(uint16_t(2000 + d), HYL_DEV_HYDREL_HF, KvlNetHostInfo(), job.map());
        procs.push_back(
            controller.createSpectrumProc(device, WAVE_DISP_THIRD_OCTAVE, FFT_DISP_MULTIPLE_FFT, false));
        const HylDeviceId id = procs.back()->devId();
        WavePayloads::Header header;
        header.rate = kRate;
        header.serial = uint16_t(2000 + d);
        const auto hdr = WavePayloads::header(header);
        QMetaObject::invokeMethod(procs.back(),
                                  [proc = procs.back(), hdr, id] { proc->handleStreamEventHdr(hdr, id); });
    }
    // 250 and 73500 cycles in the second.
    std::vector<int32_t> counts(kRate);
    const double radiansPerHz = 2 * std::numbers::pi / kRate;
    for (uint32_t i = 0; i < kRate; ++i)
        counts[i] = int32_t(1e5 * std::sin(250 * radiansPerHz * double(i))
                            + 3e3 * std::sin(kToneBin * 500 * radiansPerHz * double(i)));

    // Two seconds first: the rings fill, and the spectra a second of all devices makes are counted.
    int second = 0;
    feedAll(procs, secondNumber(second++, counts));
    feedAll(procs, secondNumber(second++, counts));
    QTimer settle;
    settle.setSingleShot(true);
    QEventLoop wait;
    QObject::connect(&settle, &QTimer::timeout, &wait, &QEventLoop::quit);
    settle.start(1500);
    wait.exec();
    const uint64_t perSecond = consumer.spectra / 2;
    if (perSecond == 0) {
        state.SkipWithError("no spectrum reached the consumer");
        return;
    }

    double gui = 0;
    bool complete = true;
    for (auto _ : state) {
        const KvlBenchSecond payloads = secondNumber(second++, counts);
        const uint64_t target = consumer.spectra + perSecond;
        feedAll(procs, payloads);
        const double start = kvlThreadCpuSeconds();
        complete = deliver(consumer, target) && complete;
        gui += kvlThreadCpuSeconds() - start;
    }
    TarnJobControllerTestAccess::spectrumHandlers(controller).clear();
    if (!complete) {
        state.SkipWithError("a second's spectra did not all arrive");
        return;
    }
    if (consumer.offTone > 0) {
        state.SkipWithError((std::to_string(consumer.offTone) + " of " + std::to_string(consumer.spectra)
                             + " spectra do not show the tone in bin 147 (the last such in bin "
                             + std::to_string(consumer.offPeakBin) + ")")
                                .c_str());
        return;
    }
    state.counters["spectra_per_second"] = double(perSecond);
    state.counters["core_percent"] = 100.0 * gui / double(state.iterations());
}

void registerSpectrumDelivery()
{
    benchmark::RegisterBenchmark("SpectrumDelivery8x512kSps/to-main-thread", spectrumDelivery)
        ->UseRealTime()
        ->Iterations(20)
        ->Unit(benchmark::kMillisecond);
    kvlBenchBudget("SpectrumDelivery8x512kSps", "core_percent", 5.0, "% of one core");
}

} // namespace

KVL_BENCH_REGISTER(registerSpectrumDelivery);
