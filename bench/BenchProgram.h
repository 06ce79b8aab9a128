#pragma once

// The whole program as a user runs it, for the benchmarks that measure it: the main window (offscreen,
// with the look main() gives it) over a job of simulated hydrophones streaming 24-bit waveforms, each
// recorded into WAV files. The simulators run in a child process (the benchmark program again, started
// with KVL_BENCH_SIM_DEVICES set), so that their work is not counted; both share a private network
// namespace made at start-up, so the simulators take the real ports on 127.0.0.N and nothing collides with
// other programs of the computer. The simulators send a ramp: sample n of a stream is n modulo 2^23.
//
// A benchmark calls kvlBenchProgramRegister() first thing in its registration: in the child it runs the
// simulators and never returns; in the parent it enters the private network and points the program's
// settings folders into the benchmark's folder, so that the user's own settings are never read or written.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/chart/CFormChart.h"
#include "app/common/ColorScheme.h"
#include "app/common/GuiFunctions.h"
#include "app/common/ProgramSettings.h"
#include "app/shell/AllocatorArenas.h"
#include "app/shell/MainWindow.h"
#include "app/shell/NetworkInterfaces.h"
#include "app/shell/PlatformServices.h"
#include "app/shell/PowerEvents.h"
#include "app/shell/TarnResources.h"
#include "bench/BenchFiles.h"
#include "bench/BenchGui.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/FtpPortListener.h"
#include "support/OneLan.h"
#include "support/SimDevice.h"
#include "support/SimStreamPeer.h"
#include "ui_cformchart.h"

namespace KvlBenchProgram {

constexpr int kRate = 512000;
constexpr int kMaxDevices = 64;
constexpr const char *kSimEnv = "KVL_BENCH_SIM_DEVICES";
constexpr uint32_t kRampMask = 0x7FFFFF;

inline QHostAddress simAddress(int i)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(20 + i));
}

inline uint16_t simSerial(int i)
{
    return uint16_t(1001 + i);
}

inline HylDeviceId deviceId(int i)
{
    return HylDeviceId(HYL_DEV_HYDREL_HF, simSerial(i), KvlNetHostInfo(simAddress(i).toIPv4Address()));
}

// ---- the child: the simulated devices, until its standard input closes

// Each line "c" on standard input is answered with one line: for every device, the WAV streams it has
// begun, the samples sent in the last of them, the most a frame of that run went out late (ms) and when
// (simSteadyMs, 0 for none) its last stop message came, as "runs:samples:late:stop" apart by spaces.
[[noreturn]] inline void runSimulators(int devices)
{
    static int argc = 1;
    static char name[] = "bench-simulators";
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
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&sims] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0) {
            QCoreApplication::quit();
            return;
        }
        if (c != 'c')
            return;
        std::string line;
        for (const auto &sim : sims) {
            const QList<qint64> runs = sim->wav()->sentRuns();
            const QList<SimStreamControl> controls = sim->wav()->controlMessages();
            const qint64 stopMs
                = !controls.isEmpty() && !controls.last().isStart ? controls.last().steadyMs : 0;
            line += std::to_string(runs.size()) + ":" + std::to_string(runs.isEmpty() ? 0 : runs.last()) + ":"
                    + std::to_string(sim->wav()->maxLateMs()) + ":" + std::to_string(stopMs) + " ";
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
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
// The straight line through (devices, figure) points by least squares: a fixed part and a part per device.
struct Line
{
    double fixed = 0;
    double perDevice = 0;
};
inline Line leastSquares(const std::vector<std::pair<double, double>> &points)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto &[x, y] : points) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = double(points.size());
    Line line;
    line.perDevice = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    line.fixed = (sy - line.perDevice * sx) / n;
    return line;
}

inline std::string enterPrivateNetwork()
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

inline std::string &networkProblem()
{
    static std::string problem;
    return problem;
}

inline void kvlBenchProgramRegister()
{
    if (const char *sims = std::getenv(kSimEnv))
        runSimulators(std::max(1, std::atoi(sims)));
    networkProblem() = enterPrivateNetwork();
    // Made before the handler is registered, so that it is destroyed after the handler ran.
    (void)kvlBenchDir();
    // The run's folder is this process's own: the settings, instance slots and recordings go with it.
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(kvlBenchDir(), ec);
    });
    // The program keeps its settings, last job and instance slots under these folders.
    const std::string home = (kvlBenchDir() / "home").string();
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string dir = home + "/" + name;
        QDir().mkpath(QString::fromStdString(dir));
        ::chmod(dir.c_str(), 0700);
        ::setenv(name, dir.c_str(), 1);
    }
}

// ---- waiting as the program's event loop does

// Runs the event loop (waiting for events, never spinning) until done() or the timeout; true when done()
// came. done() is asked every 10 ms.
inline bool runUntil(const std::function<bool()> &done, double seconds)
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

inline void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// ---- the simulators' child process

// Started on first use and ended with the program (its standard input closes).
class Simulators
{
public:
    static Simulators &instance()
    {
        // Never destroyed: the child ends when this process does.
        static auto *sims = new Simulators;
        return *sims;
    }
    const std::string &error() const { return m_error; }
    qint64 pid() const { return m_process.processId(); }
    // Ends the child and waits for it, for a process that leaves by _exit (the child's ports free again).
    void end()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
    }

    // Per device: the WAV streams begun so far and the samples sent in the last. Empty when the child
    // does not answer.
    std::vector<std::pair<int, qint64>> sent()
    {
        std::vector<std::pair<int, qint64>> out;
        m_lateMs = 0;
        m_stopsMs.clear();
        if (!m_error.empty())
            return out;
        m_process.write("c");
        if (!runUntil([this] { return m_process.canReadLine(); }, 10))
            return out;
        const QList<QByteArray> fields = m_process.readLine().trimmed().split(' ');
        for (const QByteArray &f : fields) {
            const QList<QByteArray> parts = f.split(':');
            if (parts.size() != 4)
                continue;
            out.emplace_back(parts[0].toInt(), parts[1].toLongLong());
            m_lateMs = std::max(m_lateMs, parts[2].toLongLong());
            m_stopsMs.push_back(parts[3].toLongLong());
        }
        return out;
    }
    // From the last sent(): the most a simulator's frame of its last run went out late, in ms (the
    // simulators falling behind real time shows here), and when each device's last stop message came
    // (simSteadyMs, 0 for none).
    qint64 lateMs() const { return m_lateMs; }
    const std::vector<qint64> &stopsMs() const { return m_stopsMs; }

private:
    Simulators()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kSimEnv), QString::number(kMaxDevices));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/proc/self/exe"), {});
        if (!m_process.waitForStarted(10000) || !runUntil([this] { return m_process.canReadLine(); }, 30)
            || m_process.readLine().trimmed() != "ready")
            m_error = "the simulated devices did not start";
    }
    QProcess m_process;
    std::string m_error;
    qint64 m_lateMs = 0;
    std::vector<qint64> m_stopsMs;
};

// ---- the program

// The application as main() makes it: the allocator's arenas, resources, palette, the platform's colour
// theme and its style sheet; offscreen. Once.
inline void makeProgramApplication(const char *name)
{
    limitAllocatorArenas();
    kvlBenchGuiApplication(name);
    static const bool once = [] {
        initTarnResources();
        registerStreamMetaTypes();
        ColorScheme::applyPalette();
        setColorThemeFromPlatform();
        const QString sheet = loadStyleSheet(colorTheme);
        if (!sheet.isEmpty())
            qApp->setStyleSheet(sheet);
        return true;
    }();
    (void)once;
}

// The main window as the program shows it, with no start-up question (the settings say "don't ask again"
// and "work with the saved job") on a network that is there: the private namespace has only loopback,
// which the job's connection watch would take for a lost network.
inline std::unique_ptr<MainWindow> makeMainWindow()
{
    QFile::remove(SProgramSettings::filePath());
    QFile::remove(SProgramSettings::lastJobPath());
    QDir().mkpath(QFileInfo(SProgramSettings::filePath()).path());
    {
        QSettings s(SProgramSettings::filePath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("askAgain"), 1);
        s.setValue(QStringLiteral("startJob"), 1);
    }
    ShellServices services;
    services.powerEvents = std::make_unique<IPowerEvents>();
    services.instanceFolder = QString::fromStdString((kvlBenchDir() / "instances").string());
    services.splashDelayMs = 1;
    services.networkInterfaces = oneLanUp;
    auto window = std::make_unique<MainWindow>(std::move(services));
    window->show();
    QApplication::processEvents();
    return window;
}

// A job of devices 0 .. devices - 1 streaming waveforms, each recorded into folder, saved at jobPath and
// opened by the window as the user opens a job file; it connects at once. Empty when the job is ready to
// start (every device's WAV rate known), else what went wrong.
inline std::string openJob(MainWindow &window, int devices, const QString &folder, const QString &jobPath)
{
    QFile::remove(jobPath);
    {
        TarnJob job(false, jobPath, 1);
        QList<HylDeviceId> ids;
        for (int i = 0; i < devices; ++i)
            ids << deviceId(i);
        job.setChannelDevices(ids);
        job.setStreamReg(TarnDeviceSettings::StreamWaves);
        CLogSettings &log = job.logSettings();
        log.setLogWAVEMode(HYL_LOG_ON);
        log.setLogWAVELength(1); // the default: a file a minute, begun on the minute
        log.setWavOutputDir(folder);
        if (!job.saveAs(jobPath))
            return "cannot save the job at " + jobPath.toStdString();
    }
    window.loadJob(jobPath);
    const std::shared_ptr<TarnJobController> ctrl = window.jobController();
    if (!ctrl->currentJob() || ctrl->currentJob()->channelDevices().size() != devices)
        return "the window did not open the job";
    if (!runUntil([&] { return ctrl->jobState() == TarnJobStateReady; }, 60))
        return "the job did not connect; state " + std::to_string(ctrl->jobState());
    const QList<HylDeviceId> ids = ctrl->currentJob()->channelDevices();
    if (!runUntil(
            [&] {
                for (const HylDeviceId &id : ids) {
                    const auto d = ctrl->devByDevID(id);
                    if (!d || d->jobSettings().realWavRate() == 0)
                        return false;
                }
                return true;
            },
            30))
        return "the devices' settings did not come";
    if (ctrl->currentJob()->logSettings().logWAVEMode() != HYL_LOG_ON
        || ctrl->currentJob()->logSettings().wavOutputDir() != folder)
        return "the job read back does not record";
    return {};
}

inline QAction *startAction(MainWindow &window)
{
    return window.findChild<QAction *>(QStringLiteral("actStartJob"));
}

// "Start Streams" from the Charts menu, the wave streaming switch on as the job has it. Empty when the job
// runs.
inline std::string startStreams(MainWindow &window)
{
    QCheckBox *wave = window.formChart() ? window.formChart()->form()->chbStreamType : nullptr;
    QAction *start = startAction(window);
    if (!wave || !start)
        return "the window has no Charts page or Start Streams";
    if (!wave->isChecked())
        wave->click();
    start->trigger();
    const std::shared_ptr<TarnJobController> ctrl = window.jobController();
    if (!runUntil([&] { return ctrl->jobState() == TarnJobStateRunning; }, 60))
        return "the job did not start; state " + std::to_string(ctrl->jobState());
    return {};
}

// "Stop Streams", then the job disconnected, as the user leaves it.
inline void stopStreams(MainWindow &window)
{
    const std::shared_ptr<TarnJobController> ctrl = window.jobController();
    if (QAction *start = startAction(window); start && ctrl->jobState() == TarnJobStateRunning)
        start->trigger();
    runUntil([&] { return ctrl->jobState() != TarnJobStateRunning; }, 30);
    ctrl->disconnectJob();
    runFor(0.5);
}

// ---- the check of what was recorded

// What one device's files hold, put together in the order of their names (the recording's time).
struct DeviceRecording
{
    int files = 0;
    uint64_t samples = 0;
    uint32_t first = 0; // the first recorded sample's value: its number in the stream, modulo 2^23
};

struct Recorded
{
    std::string error; // empty when every device's files hold consecutive samples, file after file
    std::map<QString, DeviceRecording> devices; // by the device's part of the file path
    int files = 0;
    uint64_t samples = 0;
};

// The 24-bit mono samples of a WAV file, or an error.
inline std::string wavSamples(const QString &path, QByteArray &bytes, qsizetype &dataAt, qsizetype &count)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "cannot read " + path.toStdString();
    bytes = f.readAll();
    // The chunks after "RIFF....WAVE": the format's bits and the samples' chunk.
    int bits = 0;
    qsizetype at = 12, dataSize = 0;
    dataAt = -1;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = quint32(uint8_t(bytes[at + 4])) | quint32(uint8_t(bytes[at + 5])) << 8
                             | quint32(uint8_t(bytes[at + 6])) << 16 | quint32(uint8_t(bytes[at + 7])) << 24;
        if (id == "fmt " && at + 8 + 16 <= bytes.size())
            bits = uint8_t(bytes[at + 8 + 14]) | uint8_t(bytes[at + 8 + 15]) << 8;
        if (id == "data") {
            dataAt = at + 8;
            dataSize = std::min<qsizetype>(size, bytes.size() - dataAt);
            break;
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    if (bits != 24 || dataAt < 0)
        return "not a 24-bit WAV file with samples: " + path.toStdString();
    count = dataSize / 3;
    return {};
}

// Every WAV file under folder, by device: the device's files (those whose path, less the digits of its
// time, is the same) in the order of their names hold consecutive samples, each one more than the one
// before modulo 2^23, from file to file.
inline Recorded readRecordings(const QString &folder)
{
    Recorded r;
    std::map<QString, QStringList> byDevice;
    QDirIterator it(folder, {QStringLiteral("*.wav"), QStringLiteral("*.WAV")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QString key = QDir(folder).relativeFilePath(path);
        key.remove(QRegularExpression(QStringLiteral("[0-9]{8}_[0-9]{6}(_[0-9]+)?")));
        byDevice[key] << path;
    }
    const auto value = [](const uint8_t *p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    };
    for (auto &[key, paths] : byDevice) {
        paths.sort();
        DeviceRecording &d = r.devices[key];
        bool any = false;
        uint32_t last = 0;
        for (const QString &path : paths) {
            QByteArray bytes;
            qsizetype at = 0, n = 0;
            if (std::string e = wavSamples(path, bytes, at, n); !e.empty()) {
                r.error = e;
                return r;
            }
            const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData() + at);
            for (qsizetype i = 0; i < n; ++i) {
                const uint32_t cur = value(p + 3 * i);
                if (!any) {
                    d.first = cur;
                    any = true;
                } else if (cur != ((last + 1) & kRampMask)) {
                    r.error = "sample " + std::to_string(i) + " of " + path.toStdString() + " is "
                              + std::to_string(cur) + " after " + std::to_string(last)
                              + (i == 0 ? " at the end of the device's file before" : "");
                    return r;
                }
                last = cur;
            }
            ++d.files;
            d.samples += uint64_t(n);
        }
        r.files += d.files;
        r.samples += d.samples;
    }
    return r;
}

// Empty when each of the devices recorded, in its own files, exactly the samples its simulator sent over
// the recording's span: from the first recorded sample to the last, each once and in order, file after
// file, none that was not sent (the simulators' counts before the job started and after it stopped, one
// stream each between); else what differs. What the recordings left out at the start of the streams and
// after their last recorded samples (sent before the stop reached the device), in seconds of one device,
// largest of the devices, into head and tail.
inline std::string checkRecordedExactly(const Recorded &r, int devices,
                                        const std::vector<std::pair<int, qint64>> &before,
                                        const std::vector<std::pair<int, qint64>> &after,
                                        double *head = nullptr, double *tail = nullptr)
{
    if (!r.error.empty())
        return r.error;
    if (int(before.size()) < devices || int(after.size()) < devices)
        return "the simulators did not tell what they sent";
    if (int(r.devices.size()) != devices)
        return std::to_string(r.devices.size()) + " devices' recordings for " + std::to_string(devices)
               + " devices";
    // The devices' files, in the order of their names, are those of the devices in order.
    int i = 0;
    uint64_t mostBefore = 0, mostAfter = 0;
    for (const auto &[key, d] : r.devices) {
        const int runs0 = before[std::size_t(i)].first;
        const auto &[runs, sent] = after[std::size_t(i)];
        if (runs != runs0 + 1)
            return "device " + std::to_string(i) + " began " + std::to_string(runs - runs0)
                   + " streams where one was expected";
        // The recording begins within the stream's first 2^23 samples (16 s), so the first recorded
        // value is the sample's number in the stream; from there on every sample follows the one before.
        if (d.first + d.samples > uint64_t(sent))
            return key.toStdString() + ": " + std::to_string(d.samples) + " samples recorded from sample "
                   + std::to_string(d.first) + " on, only " + std::to_string(sent) + " sent";
        mostBefore = std::max<uint64_t>(mostBefore, d.first);
        mostAfter = std::max<uint64_t>(mostAfter, uint64_t(sent) - d.first - d.samples);
        ++i;
    }
    if (head)
        *head = double(mostBefore) / kRate;
    if (tail)
        *tail = double(mostAfter) / kRate;
    return {};
}

} // namespace KvlBenchProgram
