// Resident memory of the whole program as a user runs it, three ways.
//
// "ProgramMemory16x512kSps24bit/whole-program-full-windows": the main window as the program shows it
// (offscreen), idle, then a job of 16 simulated hydrophones streaming 24 bits at 512000 S/s with the
// default charts and WAV recording: the job controller, its chains, the streams, processors and loggers, the
// pages and their plots, all the program's own. After some seconds of streaming, each spectrogram's two
// hours are filled with spectra as many as two hours bring, fed into the chart model between the live ones
// (real time cannot be waited for); then the program runs on for three minutes while another half hour of
// spectra goes into the charts, its resident memory read every five seconds. The recordings are cut into
// files of a minute, so that the measured span sees files end and begin. Printed: the resident memory
// once every window is full, per device ("resident_mb_per_device", budget 20 MB: the whole process over
// the devices, the idle program's part included), the idle window and the memory at the end, and the
// growth: the least-squares slope of the readings in MB a minute and as the share of the memory at full it
// would add over 30 minutes ("growth_percent_30min", budget 2 %). The live span is real time: what grows
// with the streams' time is seen over three minutes and counted over thirty. The recordings are checked as
// below, else the figure is an error.
//
// "DeviceMemory512kSps24bit/whole-program-first-6s-histories-empty": the same program idle, then over jobs
// of 2, 4 and 8 devices each streaming for some seconds (every block of the processors filled and analysed,
// every buffer written, the charts drawn) before the resident memory is read. Printed: the idle window
// ("rss_idle_MB"), what each added device takes (a straight line through the three jobs' resident memory,
// "resident_mb_per_device", budget 20 MB), and what a job adds beside its devices ("fixed_MB", where the
// line meets no device, less the idle window). It leaves out what the program gathers over time: the
// charts' histories are six seconds deep, and what grows with the hours is not seen. The recordings are
// checked, else the figure is an error: every device's files hold exactly the samples its simulator sent
// from the first recorded one on, one after the other.
//
// "DeviceMemory512kSps24bit/processors-only-1024points": the wave stream processor in FFT mode 2
// (statistics, sound exposure and impulses) and the local spectrum processor with 1024-point FFTs of 8
// devices, after two seconds each, checked against what they made; it leaves out the rest of the program
// (streams, loggers, charts, the window).
//
// Each is measured in a child process made for each repetition, so that memory freed by earlier
// benchmarks is not reused (in this process with KVL_BENCH_IN_PROCESS set, for a heap profiler).
// kvl-bench: links Tarn2App KvlPlots KvlQtGui KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Widgets
// kvl-bench: links Qt6::Network Qt6::SerialPort Qt6::WebSockets
// kvl-bench: support SimDevice SimPeer SimControlPeer SimStreamPeer SimDiscoveryPeer SimQvrPeer
// kvl-bench: support SimSignal ControlEncoder StreamEncoder DuzudEncoder DataCollectEncoder FtpPyServer
// kvl-bench: support ThreadQuiesce WavePayloads
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "acoustics/KvlWaveStreamProcessor.h"
#include "app/chart/CModelChart.h"
#include "bench/BenchLocalSpectrum.h"
#include "bench/BenchPairs.h"
#include "bench/BenchProgram.h"
#include "bench/BenchWaveSecond.h"
#include "plots/KvlSpectrumPlot.h"
#include "support/LoggerPayloads.h"

namespace {

constexpr uint32_t kRate = 512000;
constexpr int kDevices = 8;

// What the child hands back: megabytes per device (and the idle and fixed parts), or what was wrong.
struct Outcome
{
    double mb = -1;
    double idle = -1;
    double fixed = -1;
    double full = -1;       // resident MB once every window is full
    double growth = -1;     // % over 30 minutes
    double growthMbMin = 0; // MB a minute
    double end = -1;
    char wrong[240] = {};
};

Outcome wrongOutcome(const std::string &what)
{
    Outcome outcome;
    std::snprintf(outcome.wrong, sizeof outcome.wrong, "%s", what.c_str());
    return outcome;
}

// Runs measure in a child process and hands back its outcome; in this process with KVL_BENCH_IN_PROCESS
// set, for a heap profiler that follows no child.
Outcome inChild(Outcome (*measure)())
{
    if (std::getenv("KVL_BENCH_IN_PROCESS"))
        return measure();
    Outcome outcome;
    int fds[2];
    if (::pipe(fds) != 0)
        return wrongOutcome("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const Outcome measured = measure();
        [[maybe_unused]] const ssize_t n = ::write(fds[1], &measured, sizeof measured);
        ::_exit(0);
    }
    ::close(fds[1]);
    if (child < 0 || ::read(fds[0], &outcome, sizeof outcome) != ssize_t(sizeof outcome))
        outcome = wrongOutcome("the measuring child process failed");
    ::close(fds[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return outcome;
}

// ---- the whole program

// The simulators' counts once they have stopped: asked again until two answers agree.
std::vector<std::pair<int, qint64>> sentOnceStopped(KvlBenchProgram::Simulators &sims)
{
    std::vector<std::pair<int, qint64>> after = sims.sent();
    for (int tries = 0; tries < 50; ++tries) {
        KvlBenchProgram::runFor(0.1);
        const std::vector<std::pair<int, qint64>> again = sims.sent();
        if (again == after)
            break;
        after = again;
    }
    return after;
}

constexpr int kSteps[] = {2, 4, 8};
constexpr double kStreamSeconds = 6.0;

// The program in the child: the simulators, a folder for the recordings and a job file of the line's
// name, the main window, and its resident memory idle.
struct Program
{
    KvlBenchProgram::Simulators *sims = nullptr;
    QString folder, jobPath;
    std::unique_ptr<MainWindow> window;
    double idle = 0;

    // Empty when all is ready, else what is wrong.
    std::string start(const char *name)
    {
        using namespace KvlBenchProgram;
        if (!networkProblem().empty())
            return "no private network: " + networkProblem();
        makeProgramApplication("bench_devicememory");
        sims = &Simulators::instance();
        if (!sims->error().empty())
            return sims->error();
        folder = QString::fromStdString((kvlBenchDir() / name).string());
        jobPath = QString::fromStdString((kvlBenchDir() / (std::string(name) + ".ini")).string());
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        window = makeMainWindow();
        runFor(1.0);
        idle = kvlResidentMb();
        return {};
    }
};

// In the child: the main window idle, then one job after the other, each with more devices.
Outcome measureJobs()
{
    using namespace KvlBenchProgram;
    Program program;
    if (const std::string wrong = program.start("devicememory"); !wrong.empty())
        return wrongOutcome(wrong);
    Simulators &sims = *program.sims;
    const QString &folder = program.folder;
    const QString &jobPath = program.jobPath;
    std::unique_ptr<MainWindow> &window = program.window;
    const double idle = program.idle;
    std::vector<std::pair<double, double>> points; // devices, resident MB
    for (const int devices : kSteps) {
        std::string wrong = openJob(*window, devices, folder, jobPath);
        const std::vector<std::pair<int, qint64>> before = sims.sent();
        if (wrong.empty())
            wrong = startStreams(*window);
        if (!wrong.empty())
            return wrongOutcome(wrong);
        runFor(kStreamSeconds);
        points.emplace_back(devices, kvlResidentMb());
        stopStreams(*window);
        const std::vector<std::pair<int, qint64>> after = sentOnceStopped(sims);
        wrong = checkRecordedExactly(readRecordings(folder), devices, before, after);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        if (!wrong.empty())
            return wrongOutcome(wrong);
    }
    QDir(folder).removeRecursively();
    QFile::remove(jobPath);
    const KvlBenchProgram::Line line = KvlBenchProgram::leastSquares(points);
    Outcome outcome;
    outcome.mb = line.perDevice;
    outcome.idle = idle;
    outcome.fixed = line.fixed - idle;
    return outcome;
}

// The child's whole measurement of the program: measure, then the simulators ended (their ports free).
template<Outcome (*measure)()>
Outcome withSimulatorsEnded()
{
    const Outcome outcome = measure();
    if (KvlBenchProgram::networkProblem().empty())
        KvlBenchProgram::Simulators::instance().end();
    return outcome;
}

// The outcome of measure run in a child for each repetition; false (the benchmark skipped with what was
// wrong) when there is none.
bool measuredInChild(benchmark::State &state, Outcome (*measure)(), Outcome &outcome)
{
    for (auto _ : state)
        outcome = inChild(measure);
    if (outcome.wrong[0] != '\0' || outcome.mb < 0) {
        state.SkipWithError(outcome.wrong[0] != '\0' ? outcome.wrong : "the child measured nothing");
        return false;
    }
    return true;
}

void programMemory(benchmark::State &state)
{
    Outcome outcome;
    if (!measuredInChild(state, withSimulatorsEnded<measureJobs>, outcome))
        return;
    state.counters["resident_mb_per_device"] = outcome.mb;
    state.counters["rss_idle_MB"] = outcome.idle;
    state.counters["fixed_MB"] = outcome.fixed;
}

// ---- the whole program with every window full

constexpr int kFullDevices = 16;
constexpr double kFullWarmUpSeconds = 20.0;
constexpr double kFullMeasuredSeconds = 180.0;
constexpr double kFullSampleEvery = 5.0;
constexpr double kThirtyMinutes = 1800.0;
constexpr double kTwoHours = 7200.0;
constexpr int kFullFileMinutes = 1;

KvlSpectrumPlot *spectrogramOf(CModelChart &model, const HylDeviceId &id)
{
    return qobject_cast<KvlSpectrumPlot *>(model.spectrumPlots().value(id).data());
}

// Feeds every device's spectrum plots `records` more spectra (as many bins as the live ones) between the
// live spectra, in batches with the event loop running between them, so that the streams, processors and
// loggers go on as they do. What the spectrograms hold is what a user's would after so much time.
class ChartFiller
{
public:
    ChartFiller(CModelChart &model, int devices)
        : m_model(model)
        , m_devices(devices)
        , m_levels(FFT_Params_WAV.snapshot().numBins)
    {}
    void feed(uint64_t records, double realSeconds)
    {
        constexpr uint64_t kBatch = 64;
        QElapsedTimer clock;
        clock.start();
        for (uint64_t done = 0; done < records;) {
            const uint64_t n = std::min(kBatch, records - done);
            for (uint64_t r = 0; r < n; ++r, ++m_count) {
                const auto time = int32_t(QDateTime::currentSecsSinceEpoch());
                for (int d = 0; d < m_devices; ++d) {
                    for (std::size_t b = 0; b < m_levels.size(); ++b)
                        m_levels[b] = uint8_t(90 + (b * 40) / m_levels.size() + (m_count + b + d) % 7);
                    m_model.handleStreamData(LoggerPayloads::spectrumPayload(time, m_count, 0, m_levels),
                                             KvlBenchProgram::deviceId(d));
                }
            }
            done += n;
            // Spread over the real time asked for, or as fast as the program takes them.
            const double due = realSeconds * double(done) / double(records);
            KvlBenchProgram::runFor(std::max(0.001, due - double(clock.elapsed()) * 1e-3));
        }
    }

private:
    CModelChart &m_model;
    const int m_devices;
    std::vector<uint8_t> m_levels;
    uint64_t m_count = 0;
};

// Resident MB sampled every kFullSampleEvery seconds over `seconds` while the filler feeds `records`; the
// least-squares slope in MB a second.
double residentSlope(ChartFiller &filler, uint64_t records, double seconds, double &last)
{
    std::vector<std::pair<double, double>> points;
    const int samples = int(seconds / kFullSampleEvery);
    for (int i = 0; i <= samples; ++i) {
        if (i > 0)
            filler.feed(records / uint64_t(samples), kFullSampleEvery);
        last = kvlResidentMb();
        points.emplace_back(i * kFullSampleEvery, last);
    }
    return KvlBenchProgram::leastSquares(points).perDevice;
}

// In the child: the main window idle, then a job of kFullDevices streaming, every chart window brought to
// its full span, then the measured span.
Outcome measureFullWindows()
{
    using namespace KvlBenchProgram;
    Program program;
    if (const std::string wrong = program.start("fullwindows"); !wrong.empty())
        return wrongOutcome(wrong);
    Simulators &sims = *program.sims;
    const QString &folder = program.folder;
    const QString &jobPath = program.jobPath;
    std::unique_ptr<MainWindow> &window = program.window;
    const double idle = program.idle;
    std::string wrong = openJob(*window, kFullDevices, folder, jobPath);
    // Files of a minute: the measured span sees files end and begin, as the hours of a user's run do.
    if (wrong.empty())
        window->jobController()->currentJob()->logSettings().setLogWAVELength(kFullFileMinutes);
    const std::vector<std::pair<int, qint64>> before = sims.sent();
    if (wrong.empty())
        wrong = startStreams(*window);
    if (!wrong.empty())
        return wrongOutcome(wrong);
    runFor(kFullWarmUpSeconds);
    CModelChart &model = *window->formChart()->modelChart();
    KvlSpectrumPlot *first = spectrogramOf(model, deviceId(0));
    if (!first)
        return wrongOutcome("the Charts page shows no spectrogram");
    const KvlSpectrumRasterData &raster = *first->rasterData();
    const double delta = raster.timeDelta();
    const double span = kTwoHours;
    ChartFiller filler(model, kFullDevices);
    filler.feed(uint64_t(std::ceil(span / delta)), 0.0);
    for (int d = 0; d < kFullDevices; ++d) {
        KvlSpectrumPlot *plot = spectrogramOf(model, deviceId(d));
        if (!plot || plot->rasterData()->recordNumberAt(span - 2.0 * delta) < 0)
            return wrongOutcome("a spectrogram's history does not reach its whole span");
    }
    runFor(kFullSampleEvery);
    Outcome outcome;
    outcome.idle = idle;
    outcome.full = kvlResidentMb();
    // The measured span: live, with another half hour of spectra fed into the charts meanwhile.
    const double slope
        = residentSlope(filler, uint64_t(kThirtyMinutes / delta), kFullMeasuredSeconds, outcome.end);
    outcome.mb = outcome.full / kFullDevices;
    outcome.growthMbMin = slope * 60.0;
    outcome.growth = 100.0 * slope * kThirtyMinutes / outcome.full;
    stopStreams(*window);
    const std::vector<std::pair<int, qint64>> after = sentOnceStopped(sims);
    window.reset();
    wrong = checkRecordedExactly(readRecordings(folder), kFullDevices, before, after);
    QDir(folder).removeRecursively();
    QFile::remove(jobPath);
    if (!wrong.empty())
        return wrongOutcome(wrong);
    return outcome;
}

void fullWindowsMemory(benchmark::State &state)
{
    Outcome outcome;
    if (!measuredInChild(state, withSimulatorsEnded<measureFullWindows>, outcome))
        return;
    state.counters["resident_mb_per_device"] = outcome.mb;
    state.counters["rss_idle_MB"] = outcome.idle;
    state.counters["rss_full_MB"] = outcome.full;
    state.counters["rss_end_MB"] = outcome.end;
    state.counters["growth_MB_per_min"] = outcome.growthMbMin;
    state.counters["growth_percent_30min"] = outcome.growth;
}

// ---- the processors alone

constexpr uint32_t kBurstEvery = 128000;
constexpr uint32_t kBurstLength = 6000;

// The few values of a device's records and spectra the check reads, kept small so as not to weigh in the
// memory measured.
struct Made
{
    std::vector<float> maxDevs; // of each statistics record
    int impulseRecords = 0;
    std::vector<uint32_t> starts; // of each impulse found
    std::vector<uint32_t> peaks;  // strongest bin of each spectrum
};

// Empty when a device's records and spectra show the second fed, else what is wrong.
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
Outcome measureProcessors()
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
    for (const Device &dev : devices) {
        if (const std::string wrong = checkDevice(counts, dev.made); !wrong.empty())
            return wrongOutcome(wrong);
    }
    Outcome outcome;
    outcome.mb = (after - before) / kDevices;
    return outcome;
}

void processorMemory(benchmark::State &state)
{
    Outcome outcome;
    if (measuredInChild(state, measureProcessors, outcome))
        state.counters["resident_mb_per_device"] = outcome.mb;
}

void registerDeviceMemory()
{
    KvlBenchProgram::kvlBenchProgramRegister();
    benchmark::RegisterBenchmark("DeviceMemory512kSps24bit/whole-program-first-6s-histories-empty",
                                 programMemory)
        ->Iterations(1)
        ->Repetitions(3)
        ->Unit(benchmark::kSecond);
    kvlBenchBudget("DeviceMemory512kSps24bit/whole-program-first-6s", "resident_mb_per_device", 20.0, "MB");
    benchmark::RegisterBenchmark("ProgramMemory16x512kSps24bit/whole-program-full-windows", fullWindowsMemory)
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kSecond);
    kvlBenchBudget("ProgramMemory16x512kSps24bit/whole-program-full-windows", "resident_mb_per_device", 20.0,
                   "MB");
    kvlBenchBudget("ProgramMemory16x512kSps24bit/whole-program-full-windows", "growth_percent_30min", 2.0,
                   "%");
    benchmark::RegisterBenchmark("DeviceMemory512kSps24bit/processors-only-1024points", processorMemory)
        ->Iterations(1)
        ->Repetitions(3)
        ->Unit(benchmark::kMillisecond);
    kvlBenchBudget("DeviceMemory512kSps24bit/processors-only", "resident_mb_per_device", 20.0, "MB");
}

} // namespace

KVL_BENCH_REGISTER(registerDeviceMemory);
