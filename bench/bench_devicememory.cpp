// Resident memory of one device's processing at start: the wave stream processor in FFT mode 2 (statistics,
// sound exposure and impulses, with the defaults of a job) and the local spectrum processor with 1024-point
// FFTs, of 8 devices streaming 24 bits at 512000 S/s, after each has taken two seconds of its stream
// (every block filled and analysed once, every buffer written). Measured in a child process made for each
// repetition, so that memory freed by earlier benchmarks is not reused: the child's resident memory after
// the two seconds less before the devices were made, over 8, as "resident_mb_per_device" (budget 20 MB).
// The samples are checked on the way: every device must have made its statistics, impulse records and
// spectra, else the figure is an error.
// kvl-bench: links KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Core
// kvl-bench: support WavePayloads
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "acoustics/KvlWaveStreamProcessor.h"
#include "bench/BenchLocalSpectrum.h"
#include "bench/BenchPairs.h"
#include "bench/BenchWaveSecond.h"

namespace {

constexpr uint32_t kRate = 512000;
constexpr int kDevices = 8;

// In the child: megabytes per device, or a negative number when a device made nothing.
double measure()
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
        int stats = 0, impulses = 0, spectra = 0;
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
                         [&dev](auto, HylDeviceId) { ++dev.stats; });
        QObject::connect(dev.wave.get(), &KvlWaveStreamProcessor::impStatsReady,
                         [&dev](auto, HylDeviceId) { ++dev.impulses; });
        dev.local = kvlBenchLocalProcessor(kRate, 1024);
        QObject::connect(dev.local.get(), &KvlLocalSpectrumProcessor::streamDataReady,
                         [&dev](auto, HylDeviceId) { ++dev.spectra; });
        for (const KvlBenchSecond &second : seconds)
            for (const auto &p : second) {
                dev.wave->handleStreamData(p, id);
                dev.local->handleStreamData(p, dev.local->devId());
            }
    }
    const double after = kvlResidentMb();
    for (const Device &dev : devices)
        if (dev.stats == 0 || dev.impulses == 0 || dev.spectra == 0)
            return -1;
    return (after - before) / kDevices;
}

void deviceMemory(benchmark::State &state)
{
    double perDevice = -1;
    for (auto _ : state) {
        int fds[2];
        if (::pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            const double mb = measure();
            [[maybe_unused]] const ssize_t n = ::write(fds[1], &mb, sizeof mb);
            ::_exit(0);
        }
        ::close(fds[1]);
        if (child < 0 || ::read(fds[0], &perDevice, sizeof perDevice) != ssize_t(sizeof perDevice))
            perDevice = -2;
        ::close(fds[0]);
        if (child > 0)
            ::waitpid(child, nullptr, 0);
    }
    if (perDevice == -1)
        state.SkipWithError("a device made no statistics, impulse records or spectra");
    else if (perDevice < 0)
        state.SkipWithError("the measuring child process failed");
    else
        state.counters["resident_mb_per_device"] = perDevice;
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
