// The whole program per streaming device: simulated hydrophones streaming 24-bit waveforms at 512000
// samples/s into the real job controller (command channels, stream adapters, processors and the local
// spectra), the Charts page shown offscreen with the charts it builds by default, and every device's
// WAV recording into a folder of the run. 4, 8, 16, 32 and 64 devices. The figure is the process's CPU time
// (every thread, getrusage) over a window after a warm-up, per second and per device, as
// "core_percent_per_device"; the budget is 2.5 % of a core per device. "wakeups_per_device_s" counts the
// times the process's threads went to sleep waiting over the window (getrusage's voluntary context switches),
// per second and device: on a virtual machine each wake-up of a thread costs tens of microseconds beside the
// work it brings. "sim_core_percent_per_device" is the simulators' child process's CPU time over the same
// window, per second and streaming device (its idle simulators included), for the devices' cost against the
// program's. "threads_per_device" is the threads the running job adds to the process, per device. At the end
// the process's share of a core is split into a fixed cost and a cost per device (a straight line through the
// medians of every device count), the way to a hundred devices on one machine.
//
// The simulators run in a child process (this program again, started with KVL_BENCH_SIM_DEVICES set), so
// their work is not counted; both share a private network namespace made at start-up, so the simulators
// may take the real ports on 127.0.0.N and nothing collides with other programs of the computer. The
// simulators send a ramp (sample n is n modulo 2^23): checked after each run, outside the window, every
// recorded file holds consecutive samples, and the devices' files together hold at least the samples of
// the measured window; a run that records less, or a sample lost, repeated or changed, reports an error
// and no figure.
// kvl-bench: links Tarn2App KvlPlots KvlQtGui KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Widgets
// kvl-bench: links Qt6::Network Qt6::SerialPort Qt6::WebSockets
// kvl-bench: support SimDevice SimPeer SimControlPeer SimStreamPeer SimDiscoveryPeer SimQvrPeer
// kvl-bench: support SimSignal ControlEncoder StreamEncoder DuzudEncoder DataCollectEncoder FtpPyServer
// kvl-bench: support ThreadQuiesce
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/common/ProgramSettings.h"
#include "app/shell/TarnResources.h"
#include "bench/BenchFiles.h"
#include "bench/BenchGui.h"
#include "bench/BenchPairs.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "support/FtpPortListener.h"
#include "support/SimDevice.h"
#include "ui_cformchart.h"

namespace {

constexpr int kRate = 512000;
constexpr int kMaxDevices = 64;
constexpr double kWarmUpSeconds = 4.0;
constexpr double kWindowSeconds = 10.0;
constexpr const char *kSimEnv = "KVL_BENCH_SIM_DEVICES";

QHostAddress simAddress(int i)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(20 + i));
}

uint16_t simSerial(int i)
{
    return uint16_t(1001 + i);
}

// ---- the child: the simulated devices, until its standard input closes

[[noreturn]] void runSimulators(int devices)
{
    static int argc = 1;
    static char name[] = "bench_wholeprogram-simulators";
    static char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::vector<std::unique_ptr<SimDevice>> sims;
    std::vector<std::unique_ptr<FtpPortListener>> probes;
    for (int i = 0; i < devices; ++i) {
        SimDeviceConfig cfg;
        cfg.address = simAddress(i);
        cfg.identity.serial = simSerial(i);
        cfg.wavRate = kRate;
        cfg.wavBits = 24;
        cfg.fftRate = kRate;
        cfg.signal = SimSignal::ramp();
        sims.push_back(std::make_unique<SimDevice>(cfg));
        probes.push_back(std::make_unique<FtpPortListener>(cfg.address));
        if (!sims.back()->isReady() || !probes.back()->isListening()) {
            std::printf("failed: %s\n", qPrintable(sims.back()->errorString()));
            std::fflush(stdout);
            std::_Exit(1);
        }
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            QCoreApplication::quit();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    app.exec();
    sims.clear();
    std::_Exit(0);
}

// ---- the private network namespace of the run

// Empty when this process now has a network namespace of its own with loopback up; else why not.
// Called before any thread exists (a user namespace needs that).
std::string enterPrivateNetwork()
{
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNET) != 0)
            return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    } else {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return std::string("unshare(CLONE_NEWUSER | CLONE_NEWNET): ") + std::strerror(errno);
        const auto write = [](const char *path, const std::string &text) {
            const int fd = ::open(path, O_WRONLY);
            const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        if (!write("/proc/self/setgroups", "deny")
            || !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "cannot map the user into the new user namespace";
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    if (fd >= 0)
        ::close(fd);
    return up ? std::string() : std::string("cannot bring loopback up: ") + std::strerror(errno);
}

std::string &networkProblem()
{
    static std::string problem;
    return problem;
}

// ---- the check of what was recorded

struct Recorded
{
    std::string error; // empty when every file holds consecutive samples
    int files = 0;
    uint64_t samples = 0;
};

// Each WAV file under folder: 24-bit mono samples, each one more than the one before (modulo 2^23).
Recorded readRecordings(const QString &folder)
{
    Recorded r;
    QDirIterator it(folder, {QStringLiteral("*.wav"), QStringLiteral("*.WAV")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            r.error = "cannot read " + path.toStdString();
            return r;
        }
        const QByteArray bytes = f.readAll();
        // The chunks after "RIFF....WAVE": the format's bits and the samples' chunk.
        int bits = 0;
        qsizetype at = 12, dataAt = -1, dataSize = 0;
        while (at + 8 <= bytes.size()) {
            const QByteArray id = bytes.mid(at, 4);
            const quint32 size = quint32(uint8_t(bytes[at + 4])) | quint32(uint8_t(bytes[at + 5])) << 8
                                 | quint32(uint8_t(bytes[at + 6])) << 16
                                 | quint32(uint8_t(bytes[at + 7])) << 24;
            if (id == "fmt " && at + 8 + 16 <= bytes.size())
                bits = uint8_t(bytes[at + 8 + 14]) | uint8_t(bytes[at + 8 + 15]) << 8;
            if (id == "data") {
                dataAt = at + 8;
                dataSize = std::min<qsizetype>(size, bytes.size() - dataAt);
                break;
            }
            at += 8 + qsizetype(size) + (size & 1);
        }
        if (bits != 24 || dataAt < 0) {
            r.error = "not a 24-bit WAV file with samples: " + path.toStdString();
            return r;
        }
        const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData() + dataAt);
        const qsizetype n = dataSize / 3;
        for (qsizetype i = 1; i < n; ++i) {
            const uint32_t prev
                = uint32_t(p[3 * i - 3]) | uint32_t(p[3 * i - 2]) << 8 | uint32_t(p[3 * i - 1]) << 16;
            const uint32_t cur
                = uint32_t(p[3 * i]) | uint32_t(p[3 * i + 1]) << 8 | uint32_t(p[3 * i + 2]) << 16;
            if (cur != ((prev + 1) & 0x7FFFFF)) {
                r.error = "sample " + std::to_string(i) + " of " + path.toStdString() + " is "
                          + std::to_string(cur) + " after " + std::to_string(prev);
                return r;
            }
        }
        ++r.files;
        r.samples += uint64_t(n);
    }
    return r;
}

// ---- the program

// Runs the event loop, as the program's own does (waiting for events, never spinning), until done() or
// the timeout; true when done() came. done() is asked every 10 ms.
bool runUntil(const std::function<bool()> &done, double seconds)
{
    if (done())
        return true;
    QEventLoop loop;
    bool came = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            came = true;
            loop.quit();
        }
    });
    poll.start(10);
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return came;
}

void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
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
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto &[x, y] : points) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = double(points.size());
    const double per = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double fixed = (sy - per * sx) / n;
    std::printf(
        "\nWhole program, split over %zu device counts (least squares of the medians): fixed %.2f %% of a "
        "core, %.3f %% of a core per streaming device\n",
        points.size(), fixed, per);
    std::fflush(stdout);
}

// The child process of the simulators, started on first use and ended with the program.
QProcess *simulators(std::string &error)
{
    static QProcess *process = nullptr;
    static std::string startError;
    if (!process) {
        process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kSimEnv), QString::number(kMaxDevices));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral("/proc/self/exe"), {});
        if (!process->waitForStarted(10000) || !runUntil([] { return process->canReadLine(); }, 30)
            || process->readLine().trimmed() != "ready")
            startError = "the simulated devices did not start";
    }
    error = startError;
    return process;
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
    kvlBenchGuiApplication("bench_wholeprogram");
    static const bool once = [] {
        initTarnResources();
        registerStreamMetaTypes();
        return true;
    }();
    (void)once;
    std::string error;
    const qint64 simPid = simulators(error)->processId();
    if (!error.empty()) {
        kvlBenchFail(state, key, error);
        return;
    }
    const QString folder = QString::fromStdString((kvlBenchDir() / "wholeprogram").string());
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);

    double share = 0, perDevice = 0, wakeUps = 0, simPerDevice = 0, threadsPerDevice = 0;
    for (auto _ : state) {
        auto ctrl = std::make_shared<TarnJobController>();
        ctrl->setWarningNotifier([](const QString &, const QString &) {});
        CJobTableModel table;
        ctrl->setStatusModel(&table);
        QList<HylDeviceId> ids;
        for (int i = 0; i < devices; ++i)
            ids << HylDeviceId(HYL_DEV_HYDREL_HF, simSerial(i),
                               KvlNetHostInfo(simAddress(i).toIPv4Address()));
        auto job = std::make_shared<TarnJob>(false, QStringLiteral("/nonexistent/job.ini"), 1);
        job->setChannelDevices(ids);
        job->setStreamReg(TarnDeviceSettings::StreamWaves);
        CLogSettings &log = job->logSettings();
        log.setLogWAVEMode(HYL_LOG_ON);
        log.setLogWAVELength(10);
        log.setWavOutputDir(folder);
        ctrl->setJob(job);
        auto form = std::make_unique<CFormChart>(nullptr, ctrl, SProgramSettings());
        form->form()->chbStreamType->setChecked(true);
        form->resize(1600, 1000);
        form->show();

        QApplication::processEvents();
        const int idleThreads = processThreads();
        ctrl->connectJob(0);
        bool ok = runUntil([&] { return ctrl->jobState() == TarnJobStateReady; }, 60)
                  && runUntil(
                      [&] {
                          for (const HylDeviceId &id : ids) {
                              const auto d = ctrl->devByDevID(id);
                              if (!d || d->jobSettings().realWavRate() == 0)
                                  return false;
                          }
                          return true;
                      },
                      30);
        if (ok) {
            ctrl->checkDevSettings();
            ctrl->startJob();
            ok = runUntil([&] { return ctrl->jobState() == TarnJobStateRunning; }, 60);
        }
        if (!ok) {
            kvlBenchFail(state, key, "the job did not start; state " + std::to_string(ctrl->jobState()));
            ctrl->disconnectJob();
            break;
        }
        runFor(kWarmUpSeconds);
        QElapsedTimer wall;
        const double cpu0 = processCpuSeconds();
        const double waits0 = processWaits();
        const double sim0 = childCpuSeconds(simPid);
        wall.start();
        runFor(kWindowSeconds);
        threadsPerDevice = double(processThreads() - idleThreads) / devices;
        const double cpu = processCpuSeconds() - cpu0;
        const double sim = childCpuSeconds(simPid) - sim0;
        const double waits = processWaits() - waits0;
        const double seconds = double(wall.nsecsElapsed()) * 1e-9;
        share = cpu / seconds * 100.0;
        perDevice = share / devices;
        wakeUps = waits / seconds / devices;
        simPerDevice = sim0 < 0 ? -1 : sim / seconds * 100.0 / devices;

        ctrl->stopJob();
        runUntil([&] { return ctrl->jobState() != TarnJobStateRunning; }, 30);
        ctrl->disconnectJob();
        runFor(0.5);
        form.reset();
        ctrl.reset();
        runFor(0.2);

        state.PauseTiming();
        const Recorded r = readRecordings(folder);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        state.ResumeTiming();
        if (!r.error.empty()) {
            kvlBenchFail(state, key, r.error);
            break;
        }
        const uint64_t expected = uint64_t(devices) * uint64_t(kRate * kWindowSeconds);
        if (r.files < devices || r.samples < expected) {
            kvlBenchFail(state, key,
                         std::to_string(r.files) + " files with " + std::to_string(r.samples)
                             + " samples recorded, at least " + std::to_string(devices) + " with "
                             + std::to_string(expected) + " expected");
            break;
        }
        sharesByDevices()[devices].push_back(share);
    }
    QDir(folder).removeRecursively();
    state.counters["core_percent"] = share;
    state.counters["core_percent_per_device"] = perDevice;
    state.counters["wakeups_per_device_s"] = wakeUps;
    state.counters["sim_core_percent_per_device"] = simPerDevice;
    state.counters["threads_per_device"] = threadsPerDevice;
}

void registerWholeProgram()
{
    if (const char *sims = std::getenv(kSimEnv))
        runSimulators(std::max(1, std::atoi(sims)));
    networkProblem() = enterPrivateNetwork();
    benchmark::RegisterBenchmark("WholeProgram/512kHz-wave-charts-recording", wholeProgram)
        ->Arg(4)
        ->Arg(8)
        ->Arg(16)
        ->Arg(32)
        ->Arg(64)
        ->Iterations(1)
        ->Repetitions(3)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
    kvlBenchBudget("WholeProgram/512kHz-wave-charts-recording", "core_percent_per_device", 2.5,
                   "% of a core per device");
    std::atexit(printFixedAndPerDevice);
}

} // namespace

KVL_BENCH_REGISTER(registerWholeProgram);
