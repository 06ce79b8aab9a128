// Resident memory of one device's processing at start: the wave stream processor in FFT mode 2 (statistics,
// sound exposure and impulses, with the defaults of a job) and the local spectrum processor with 1024-point
// FFTs, of 8 devices streaming 24 bits at 512000 S/s, after each has taken two seconds of its stream
// (every block filled and analysed once, every buffer written). Measured in a child process made for each
// repetition, so that memory freed by earlier benchmarks is not reused: the child's resident memory after
// the two seconds less before the devices were made, over 8, as "resident_mb_per_device" (budget 20 MB).
// What the devices made is checked on the way, else the figure is an error: every device's statistics
// records (the deviation of the largest sample against that of the second fed), impulse records (every
// impulse at one of the 3 kHz bursts) and spectra (the strongest bin at 1 or 3 kHz).
// kvl-bench: links KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Core
// kvl-bench: support WavePayloads
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "acoustics/KvlWaveStreamProcessor.h"
#include "bench/BenchLocalSpectrum.h"
#include "bench/BenchPairs.h"
#include "bench/BenchWaveSecond.h"

namespace {

constexpr uint32_t kRate = 512000;
constexpr int kDevices = 8;

// What the child hands back: megabytes per device, or what was wrong.
struct Outcome
{
    double mb = -1;
    char wrong[240] = {};
};

constexpr uint32_t kBurstEvery = 128000;
constexpr uint32_t kBurstLength = 6000;

// Empty when a device's records and spectra show the second fed, else what is wrong.
// The few values of a device's records and spectra the check reads, kept small so as not to weigh in the
// memory measured.
struct Made
{
    std::vector<float> maxDevs; // of each statistics record
    int impulseRecords = 0;
    std::vector<uint32_t> starts; // of each impulse found
    std::vector<uint32_t> peaks;  // strongest bin of each spectrum
};

std::string checkDevice(const std::vector<int32_t> &counts, const Made &made)
{
    if (made.maxDevs.empty() || made.impulseRecords == 0 || made.peaks.empty())
        return "a device made no statistics, impulse records or spectra";
    double mean = 0;
    for (const int32_t c : counts)
        mean += double(c) / double(counts.size());
    const double top = *std::max_element(counts.begin(), counts.end()) - mean;
    for (const float maxDev : made.maxDevs)
        if (std::abs(maxDev - top) > 0.05 * top)
            return "a statistics record's largest deviation is " + std::to_string(maxDev) + ", the samples' "
                   + std::to_string(top);
    for (const uint32_t start : made.starts) {
        const uint32_t at = start % kBurstEvery;
        if (at > kBurstLength && at < kBurstEvery - kBurstLength)
            return "an impulse starts at sample " + std::to_string(start) + ", away from the bursts";
    }
    if (made.starts.empty())
        return "no impulse was found in the bursts";
    // 500 Hz apart at 1024 points: 1 kHz is bin 2, 3 kHz bin 6.
    for (const uint32_t peak : made.peaks)
        if (peak != 2 && peak != 6)
            return "a spectrum's strongest bin is " + std::to_string(peak) + ", not that of 1 or 3 kHz";
    return {};
}

// In the child: megabytes per device, or what was wrong.
Outcome measure()
{
    std::vector<int32_t> counts(kRate);
    for (uint32_t i = 0; i < kRate; ++i)
        counts[i] = int32_t(2e5 * std::sin(2 * M_PI * 1000.0 * i / kRate))
                    + (i % 128000 < 6000 ? int32_t(3e6 * std::sin(2 * M_PI * 3000.0 * i / kRate)) : 0);
    const KvlBenchSecond seconds[2] = {kvlBenchPayloads(counts, 0), kvlBenchPayloads(counts, kRate)};
    const double before = kvlResidentMb();

    struct Device
    {
        std::unique_ptr<KvlWaveStreamProcessor> wave;
        std::unique_ptr<KvlLocalSpectrumProcessor> local;
        Made made;
    };
    std::vector<Device> devices(kDevices);
    for (int d = 0; d < kDevices; ++d) {
        Device &dev = devices[std::size_t(d)];
        const HylDeviceId id(HYL_DEV_HYDREL_HF, uint16_t(1000 + d));
        dev.wave = std::make_unique<KvlWaveStreamProcessor>(id);
        SSELSettings se;
        se.IRFilterPar().irType = IR_FILTER_IIR;
        dev.wave->setSEParams(FFT_PROC_STATISTICS, WAVE_DISP_SPECTROGRAM, se, 0);
        WavePayloads::Header header;
        header.rate = kRate;
        header.serial = uint16_t(1000 + d);
        dev.wave->handleStreamEventHdr(WavePayloads::header(header), id);
        QObject::connect(dev.wave.get(), &KvlWaveStreamProcessor::waveStatsReady,
                         [&dev](const std::shared_ptr<SWavStatistics> &s, HylDeviceId) {
                             dev.made.maxDevs.push_back(s->maxDev);
                         });
        QObject::connect(dev.wave.get(), &KvlWaveStreamProcessor::impStatsReady,
                         [&dev](const std::shared_ptr<SImpulseStatistics> &s, HylDeviceId) {
                             ++dev.made.impulseRecords;
                             for (const SImpulseStatistics::SIMP &imp : s->impulses)
                                 dev.made.starts.push_back(imp.startSample);
                         });
        dev.local = kvlBenchLocalProcessor(kRate, 1024);
        QObject::connect(dev.local.get(), &KvlLocalSpectrumProcessor::streamDataReady,
                         [&dev](const std::shared_ptr<HylStreamDataPayload> &p, HylDeviceId) {
                             const double *d = p->data()->dData().get();
                             dev.made.peaks.push_back(uint32_t(std::max_element(d + 1, d + 512) - d));
                         });
        for (const KvlBenchSecond &second : seconds)
            for (const auto &p : second) {
                dev.wave->handleStreamData(p, id);
                dev.local->handleStreamData(p, dev.local->devId());
            }
    }
    const double after = kvlResidentMb();
    Outcome outcome;
    for (const Device &dev : devices) {
        if (const std::string wrong = checkDevice(counts, dev.made); !wrong.empty()) {
            std::snprintf(outcome.wrong, sizeof outcome.wrong, "%s", wrong.c_str());
            return outcome;
        }
    }
    outcome.mb = (after - before) / kDevices;
    return outcome;
}

void deviceMemory(benchmark::State &state)
{
    Outcome outcome;
    for (auto _ : state) {
        int fds[2];
        if (::pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            const Outcome measured = measure();
            [[maybe_unused]] const ssize_t n = ::write(fds[1], &measured, sizeof measured);
            ::_exit(0);
        }
        ::close(fds[1]);
        if (child < 0 || ::read(fds[0], &outcome, sizeof outcome) != ssize_t(sizeof outcome))
            outcome = {-1, "the measuring child process failed"};
        ::close(fds[0]);
        if (child > 0)
            ::waitpid(child, nullptr, 0);
    }
    if (outcome.wrong[0] != '\0' || outcome.mb < 0)
        state.SkipWithError(outcome.wrong[0] != '\0' ? outcome.wrong : "the child measured nothing");
    else
        state.counters["resident_mb_per_device"] = outcome.mb;
}

void registerDeviceMemory()
{
    benchmark::RegisterBenchmark("DeviceMemory512kSps24bit/1024points", deviceMemory)
        ->Iterations(1)
        ->Repetitions(3)
        ->Unit(benchmark::kMillisecond);
    kvlBenchBudget("DeviceMemory512kSps24bit/1024points", "resident_mb_per_device", 20.0, "MB");
}

} // namespace

KVL_BENCH_REGISTER(registerDeviceMemory);
