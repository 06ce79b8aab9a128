// The whole program per streaming device, as a user runs it: the program's main window (offscreen, with the
// look main() gives it) opens a job file of simulated hydrophones streaming 24-bit waveforms at 512000
// samples/s, connects it and starts its streams from the Charts menu; the real job controller (command
// channels, stream adapters, processors and the local spectra), the Charts page with the charts it builds by
// default and every device's WAV recording in the default one-minute files. 4, 8, 16, 32 and 64 devices (two
// repetitions each). The job runs kWarmUpSeconds first, so that the waveform charts' 10-s windows hold what a
// user's do, and then until the measured window (10 s, 6 s above 16 devices) has a minute's turn in its
// middle: the files begin on the minute, so every device's recording rolls over to its next file in the
// window.
//
// Figures: "core_percent_per_device", the process's CPU time (every thread, getrusage) over the window per
// second and device, held to 1.0 % of a core at 64 devices; "main_core_percent_per_device", the main (GUI)
// thread's alone, held to 0.2 % at 64 devices; "wakeups_per_device_s", the times the process's threads went
// to sleep waiting (getrusage's voluntary context switches) per second and device: on a virtual machine each
// wake-up of a thread costs tens of microseconds beside the work it brings. "sim_core_percent_per_device" is
// the simulators' child process's CPU time over the same window, per second and streaming device (its idle
// simulators included), for the devices' cost against the program's; "sim_late_ms" the most a simulator's
// frame went out after it was due (a simulator that fell behind real time, not the program, would show
// here). "threads_per_device" is the threads the running job adds to the process, per device. At the end
// the process's share of a core is split into a fixed cost and a cost per device (a straight line through
// the medians of every device count), the way to a hundred devices on one machine.
//
// The simulators (bench/BenchProgram.h) send a ramp (sample n is n modulo 2^23). Checked after each run,
// outside the window: each device's files, in order, hold every sample its simulator sent from the first
// recorded one to the last, once and in order across the files, at least the measured window's, in two files
// at least (the roll-over), and none that was not sent; a sample lost, repeated or changed, a stream started
// again ("began 2 streams"), a sample of the stream's start not recorded ("unrecorded_head_s" above 0), or
// more left out at the end than the stop's latency explains reports an error and no figure.
// "unrecorded_tail_s" is what the recordings left out after their last sample, in seconds, the largest of the
// devices; "stop_latency_s" the time from "Stop Streams" until the last device had the stop message, against
// which the tail is held (with a frame's tenth of a second and a decoding batch's 150 ms beside it: what was
// sent just before the stop and still on its way).
// kvl-bench: links Tarn2App KvlPlots KvlQtGui KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Widgets
// kvl-bench: links Qt6::Network Qt6::SerialPort Qt6::WebSockets
// kvl-bench: support SimDevice SimPeer SimControlPeer SimStreamPeer SimDiscoveryPeer SimQvrPeer
// kvl-bench: support SimSignal ControlEncoder StreamEncoder DuzudEncoder DataCollectEncoder FtpPyServer
// kvl-bench: support ThreadQuiesce
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFiles.h"
#include "bench/BenchPairs.h"
#include "bench/BenchProgram.h"

namespace {

using namespace KvlBenchProgram;

// The waveform charts' window: the job runs that long before anything is measured.
constexpr double kWarmUpSeconds = 10.0;
// Of the end of a recording: a frame sent just before the stop and still on its way (a tenth of a second
// of samples, decoded in batches of up to 150 ms) is left out beside what the stop's latency explains.
constexpr double kTailInFlightSeconds = 0.25;
// The measured window: ten seconds up to 16 devices; above, the many devices' work averages out in six.
double windowSeconds(int devices)
{
    return devices > 16 ? 6.0 : 10.0;
}

// Seconds to wait from now so that a window of the given length has a minute's turn of the clock in its
// middle, give or take a second: the recordings roll over there even when the program's data lag a few
// seconds behind the clock on a loaded machine.
double secondsUntilWindowHoldsAMinute(double window)
{
    const double intoMinute = double(QDateTime::currentMSecsSinceEpoch() % 60000) / 1000.0;
    const double start = 60.0 - window / 2.0;
    if (intoMinute >= start - 1.0 && intoMinute <= start)
        return 0;
    return intoMinute < start ? start - intoMinute : 60.0 - intoMinute + start;
}

// The times this process's threads went to sleep waiting (each one a wake-up later), every thread.
double processWaits()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_nvcsw);
}

double processCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u); // this process's threads only, never its children
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
           + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// CPU seconds a process has used (user and system, /proc/<pid>/stat), -1 when it cannot be read.
double childCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may hold spaces, in brackets: utime and stime are the 12th
    // and 13th after it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// Threads of this process now (/proc/self/task).
int processThreads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The process's share of a core of every repetition, by device count, for the split into a fixed cost
// and a cost per device printed at the end.
std::map<int, std::vector<double>> &sharesByDevices()
{
    // Never destroyed: read by the handler that runs at exit.
    static auto *all = new std::map<int, std::vector<double>>;
    return *all;
}

// Least squares over the device counts (each the median of its repetitions): share = fixed + per × devices.
void printFixedAndPerDevice()
{
    std::vector<std::pair<double, double>> points;
    for (auto &[devices, shares] : sharesByDevices()) {
        if (shares.empty())
            continue;
        std::sort(shares.begin(), shares.end());
        const std::size_t n = shares.size();
        points.emplace_back(devices, n % 2 ? shares[n / 2] : (shares[n / 2 - 1] + shares[n / 2]) / 2);
    }
    if (points.size() < 2)
        return;
    const auto [fixed, per] = KvlBenchProgram::leastSquares(points);
    std::printf(
        "\nWhole program, split over %zu device counts (least squares of the medians): fixed %.2f %% of a "
        "core, %.3f %% of a core per streaming device\n",
        points.size(), fixed, per);
    std::fflush(stdout);
}

void wholeProgram(benchmark::State &state)
{
    const int devices = int(state.range(0));
    // A run of a loaded machine may fail (a job that does not start in time) where the next succeeds.
    const std::string key = "wholeprogram/" + std::to_string(devices);
    if (kvlBenchFailedBefore(state, key))
        return;
    if (!networkProblem().empty()) {
        kvlBenchFail(state, key, "no private network: " + networkProblem());
        return;
    }
    makeProgramApplication("bench_wholeprogram");
    Simulators &sims = Simulators::instance();
    if (!sims.error().empty()) {
        kvlBenchFail(state, key, sims.error());
        return;
    }
    const QString folder = QString::fromStdString((kvlBenchDir() / "wholeprogram").string());
    const QString jobPath = QString::fromStdString((kvlBenchDir() / "wholeprogram.ini").string());
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);

    double share = 0, perDevice = 0, mainPerDevice = 0, wakeUps = 0, simPerDevice = 0, simLate = 0,
           threadsPerDevice = 0, head = 0, tail = 0, stopLatency = 0;
    for (auto _ : state) {
        std::unique_ptr<MainWindow> window = makeMainWindow();
        const int idleThreads = processThreads();
        std::string wrong = openJob(*window, devices, folder, jobPath);
        const std::vector<std::pair<int, qint64>> sentBefore = sims.sent();
        if (wrong.empty())
            wrong = startStreams(*window);
        if (!wrong.empty()) {
            kvlBenchFail(state, key, wrong);
            window->jobController()->disconnectJob();
            break;
        }
        runFor(kWarmUpSeconds);
        runFor(secondsUntilWindowHoldsAMinute(windowSeconds(devices)));
        QElapsedTimer wall;
        const double main0 = kvlThreadCpuSeconds(); // this is the program's main thread
        const double cpu0 = processCpuSeconds();
        const double waits0 = processWaits();
        const double sim0 = childCpuSeconds(sims.pid());
        wall.start();
        runFor(windowSeconds(devices));
        threadsPerDevice = double(processThreads() - idleThreads) / devices;
        const double cpu = processCpuSeconds() - cpu0;
        const double mainCpu = kvlThreadCpuSeconds() - main0;
        const double sim = childCpuSeconds(sims.pid()) - sim0;
        const double waits = processWaits() - waits0;
        const double seconds = double(wall.nsecsElapsed()) * 1e-9;
        share = cpu / seconds * 100.0;
        perDevice = share / devices;
        mainPerDevice = mainCpu / seconds * 100.0 / devices;
        wakeUps = waits / seconds / devices;
        simPerDevice = sim0 < 0 ? -1 : sim / seconds * 100.0 / devices;

        const qint64 stopAt = simSteadyMs();
        stopStreams(*window);
        window.reset();
        runFor(0.2);

        state.PauseTiming();
        // The simulators' last counts once they have stopped: asked again until two answers agree.
        std::vector<std::pair<int, qint64>> sentAfter = sims.sent();
        for (int tries = 0; tries < 50; ++tries) {
            runFor(0.1);
            const std::vector<std::pair<int, qint64>> again = sims.sent();
            if (again == sentAfter)
                break;
            sentAfter = again;
        }
        simLate = double(sims.lateMs());
        stopLatency = 0;
        for (int i = 0; i < devices && i < int(sims.stopsMs().size()); ++i)
            stopLatency = std::max(stopLatency, double(sims.stopsMs()[std::size_t(i)] - stopAt) / 1000.0);
        const Recorded r = readRecordings(folder);
        std::string recorded = checkRecordedExactly(r, devices, sentBefore, sentAfter, &head, &tail);
        for (const auto &[name, d] : r.devices) {
            if (recorded.empty() && d.samples < uint64_t(kRate * windowSeconds(devices)))
                recorded = name.toStdString() + " holds " + std::to_string(d.samples)
                           + " samples, fewer than the measured window's";
            if (recorded.empty() && d.files < 2)
                recorded = name.toStdString() + " was recorded into " + std::to_string(d.files)
                           + " file: no roll-over to the next minute's";
        }
        if (recorded.empty() && head > 0)
            recorded = std::to_string(head) + " s of a stream's start not recorded";
        if (recorded.empty() && tail > stopLatency + kTailInFlightSeconds)
            recorded = std::to_string(tail) + " s of a stream's end not recorded, the stop took "
                       + std::to_string(stopLatency) + " s";
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        state.ResumeTiming();
        if (!recorded.empty()) {
            kvlBenchFail(state, key, recorded);
            break;
        }
        sharesByDevices()[devices].push_back(share);
    }
    QDir(folder).removeRecursively();
    QFile::remove(jobPath);
    state.counters["core_percent"] = share;
    state.counters["core_percent_per_device"] = perDevice;
    state.counters["main_core_percent_per_device"] = mainPerDevice;
    state.counters["wakeups_per_device_s"] = wakeUps;
    state.counters["sim_core_percent_per_device"] = simPerDevice;
    state.counters["threads_per_device"] = threadsPerDevice;
    state.counters["unrecorded_head_s"] = head;
    state.counters["unrecorded_tail_s"] = tail;
    state.counters["stop_latency_s"] = stopLatency;
    state.counters["sim_late_ms"] = simLate;
}

void registerWholeProgram()
{
    kvlBenchProgramRegister();
    benchmark::RegisterBenchmark("WholeProgram/512kHz-wave-charts-recording", wholeProgram)
        ->Arg(4)
        ->Arg(8)
        ->Arg(16)
        ->Arg(32)
        ->Arg(64)
        ->Iterations(1)
        ->Repetitions(2)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
    // The goals are those of many devices, where the fixed cost no longer weighs: the line of
    // 100 devices on one machine with room to spare.
    kvlBenchBudget("WholeProgram/512kHz-wave-charts-recording/64", "core_percent_per_device", 1.0,
                   "% of a core per device");
    kvlBenchBudget("WholeProgram/512kHz-wave-charts-recording/64", "main_core_percent_per_device", 0.2,
                   "% of a core per device");
    std::atexit(printFixedAndPerDevice);
}

} // namespace

KVL_BENCH_REGISTER(registerWholeProgram);
