// kvl-devsim: simulated devices for trying the program without hardware. Each device listens on its
// own loopback address with the real ports until SIGINT or SIGTERM. See the README's simulator section.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "support/FtpPortListener.h"
#include "support/SimDevice.h"

namespace {

// The self-pipe between the signal handler and the event loop: onSignal writes to end 1 and main's
// notifier watches end 0. It is global because a signal handler gets no context of its own, and
// both ends stay -1 until main has made the pipe.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls are allowed. write() is one and
// QCoreApplication::quit() is not, so the handler only sends a byte and the event loop does the
// quitting.
void onSignal(int)
{
    const char c = 1;
    // The result is taken and dropped because a handler can do nothing useful about a failed
    // write; the attribute keeps the compiler quiet about it.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// "kind[:code[:arg[:times]]]", e.g. "split:E:6", "late:A:800:-1", "refuse".
bool parseFault(const QString &text, SimFault *fault)
{
    // The keys are lower case because the lookup lowers the typed kind first, so "Split" and
    // "split" are the same fault.
    static const QMap<QString, SimFault::Kind> kinds{{"refuse", SimFault::Refuse},
                                                     {"drop", SimFault::Drop},
                                                     {"stall", SimFault::Stall},
                                                     {"garbage", SimFault::Garbage},
                                                     {"badcrc", SimFault::BadCrc},
                                                     {"split", SimFault::Split},
                                                     {"twoframes", SimFault::TwoFrames},
                                                     {"undecodable", SimFault::Undecodable},
                                                     {"late", SimFault::Late},
                                                     {"silent", SimFault::Silent},
                                                     {"wrongrate", SimFault::WrongRate},
                                                     {"seqgap", SimFault::SequenceGap},
                                                     {"cut", SimFault::Cut},
                                                     {"notifystart", SimFault::NotifyStart},
                                                     {"repeat", SimFault::Repeat},
                                                     {"headertwice", SimFault::HeaderTwice}};
    // Splitting always yields at least one part, so parts[0] exists even for an empty text, which
    // then fails as an unknown kind. "late:A:800:-1" gives four parts: kind Late, code 'A', arg
    // 800, times -1.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (!kinds.contains(parts[0].toLower()))
        return false;
    fault->kind = kinds.value(parts[0].toLower());
    bool ok = true;
    // An empty code is skipped and leaves the SimFault's own default, so "late::800" sets an arg
    // without naming a code.
    if (parts.size() > 1 && !parts[1].isEmpty()) {
        if (parts[1].size() != 1)
            return false;
        fault->code = parts[1][0].toLatin1();
    }
    // Unlike the code, an arg that is present must be a number: "split:E:" has an empty third
    // part, toInt clears ok and the fault is refused.
    if (parts.size() > 2)
        fault->arg = parts[2].toInt(&ok);
    // Tested behind ok, since a valid times would otherwise set ok back to true and hide a bad
    // arg.
    if (ok && parts.size() > 3)
        fault->times = parts[3].toInt(&ok);
    // A fifth part refuses the whole text. By then *fault may be partly filled, so the caller must
    // use it only when the result is true.
    return ok && parts.size() <= 4;
}

// Returns the exit code as well as printing, so that main can leave with "return fail(...)" at any
// point of the setup.
int fail(const QString &text)
{
    std::fprintf(stderr, "kvl-devsim: %s\n", qPrintable(text));
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvl-devsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated devices on loopback addresses with the real ports: command channel 50000, streams 51678 "
        "(WAV), "
        "51679 (FFT), 51680 (epoch lines), 51681 (sensor frames), discovery UDP 62726, port 21 (the "
        "program's "
        "probe; FTP with --ftp-root; root or a network namespace). "
        "Runs until SIGINT or SIGTERM."));
    parser.addHelpOption();
    const QCommandLineOption address({"a", "address"},
                                     "Loopback address of a device (127.0.0.N); repeat for more "
                                     "devices.",
                                     "ADDR");
    const QCommandLineOption type(
        {"t", "type"},
        "Device type code (5, 7, 15 hydrophones; 8; 13; 16 an array device with HTTP on 80 and "
        "its members' records on the WebSocket 51675).",
        "TYPE", "5");
    const QCommandLineOption serial(
        {"s", "serial"}, "Serial number of the first device; the next ones count up.", "SERIAL", "1001");
    const QCommandLineOption rate({"r", "rate"}, "WAV samples per second.", "HZ", "64000");
    const QCommandLineOption bits("bits", "WAV bits per sample, 16 or 24.", "BITS", "24");
    const QCommandLineOption fftRate("fft-rate", "Sample rate of the spectra.", "HZ", "64000");
    const QCommandLineOption sine("sine", "Stream a sine of this frequency (the default, 1000 Hz).", "HZ");
    const QCommandLineOption wav("wav", "Stream the samples of this PCM WAV file in a loop.", "FILE");
    const QCommandLineOption serialPort("serial-port", "Also answer on this pty (one end of a socat pair).",
                                        "PTY");
    const QCommandLineOption fault(
        "fault",
        "A fault for every device: kind[:code[:arg[:times]]] with kind refuse, drop, "
        "stall, garbage, badcrc, split, twoframes, undecodable, late, silent, wrongrate, "
        "seqgap, cut (a frame loses arg bytes), notifystart (arg instead of data, default 5), "
        "repeat (the last second, or its last arg frames, sent again), headertwice (a second's header "
        "sent twice); "
        "times -1 for ever.",
        "FAULT");
    const QCommandLineOption fast("fast", "Stream as fast as the connection reads, not in real time.");
    const QCommandLineOption keyPerBlock("key-per-block",
                                         "Number each WAV and FFT data frame's event key by its own first "
                                         "sample instead of the second's.");
    const QCommandLineOption ftpRoot("ftp-root",
                                     "Serve this folder by FTP on port 21 of each device (root or a "
                                     "network namespace).",
                                     "DIR");
    const QCommandLineOption anyAddress("discovery-any",
                                        "Bind discovery to the any-address to hear broadcasts "
                                        "(only inside a network namespace).");
    parser.addOptions({address, type, serial, rate, bits, fftRate, sine, wav, serialPort, fault, fast,
                       keyPerBlock, ftpRoot, anyAddress});
    // Ends the process itself for --help and for an unknown option, so the code below sees only
    // options the parser knows.
    parser.process(app);

    QStringList addresses = parser.values(address);
    if (addresses.isEmpty())
        addresses = {QStringLiteral("127.0.0.2")};
    SimSignal signal = SimSignal::sine(parser.isSet(sine) ? parser.value(sine).toDouble() : 1000.0);
    // --wav wins over --sine when both are given, as it replaces the signal made above.
    if (parser.isSet(wav)) {
        signal = SimSignal::wavFile(parser.value(wav));
        if (!signal.isValid())
            return fail(signal.errorString());
    }
    // All faults are parsed before the first device is made, so a mistyped one ends the program
    // before any port is opened.
    QList<SimFault> faults;
    for (const QString &f : parser.values(fault)) {
        SimFault parsed;
        if (!parseFault(f, &parsed))
            return fail(QStringLiteral("unknown fault \"%1\"").arg(f));
        faults.append(parsed);
    }

    // The pipe must exist before the handlers are installed, or an early signal would write to
    // descriptor -1 and be lost.
    if (::pipe(g_signalPipe) != 0)
        return fail(QStringLiteral("cannot make a signal pipe"));
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    // Runs in the event loop, outside signal context, where quit() is allowed. A signal that
    // arrives while devices are still being set up leaves its byte in the pipe, and the notifier
    // finds it once exec() runs.
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    std::vector<std::unique_ptr<SimDevice>> devices;
    // Without --ftp-root port 21 still answers: the program probes it before it opens a device's command
    // channel, and a device it cannot reach there is never connected.
    std::vector<std::unique_ptr<FtpPortListener>> probeListeners;
    // The serial of the first device; with the default and three addresses the devices get 1001,
    // 1002 and 1003.
    uint16_t nextSerial = uint16_t(parser.value(serial).toUInt());
    for (const QString &a : addresses) {
        const QHostAddress host(a);
        // The protocol test refuses text that is not an address, and also ::1, which is loopback
        // but not IPv4.
        if (host.protocol() != QAbstractSocket::IPv4Protocol || !host.isLoopback())
            return fail(
                QStringLiteral("%1 is not a loopback address 127.0.0.N: devices stay on this computer")
                    .arg(a));
        SimDeviceConfig cfg;
        cfg.address = host;
        cfg.identity.devType = uint8_t(parser.value(type).toUInt());
        cfg.identity.serial = nextSerial++;
        cfg.wavRate = parser.value(rate).toInt();
        cfg.wavBits = parser.value(bits).toInt();
        cfg.fftRate = parser.value(fftRate).toInt();
        cfg.signal = signal;
        cfg.realTime = !parser.isSet(fast);
        cfg.keyPerBlock = parser.isSet(keyPerBlock);
        // Only the first device gets the pty, as one end cannot be shared. This relies on each
        // device being added to the list at the end of its pass.
        if (devices.empty())
            cfg.serialPort = parser.value(serialPort);
        cfg.ftpRoot = parser.value(ftpRoot);
        if (parser.isSet(anyAddress))
            cfg.discoveryBind = QHostAddress(QHostAddress::AnyIPv4);
        auto dev = std::make_unique<SimDevice>(cfg);
        if (!dev->isReady())
            return fail(dev->errorString());
        // With --ftp-root the device itself is to serve port 21, so no separate listener is made
        // that would compete for it.
        bool port21 = !cfg.ftpRoot.isEmpty();
        if (!port21) {
            auto listener = std::make_unique<FtpPortListener>(host);
            port21 = listener->isListening();
            // A listener that is bound moves to the outer list, since it has to live as long as
            // the devices. A failure is only a warning: the device still runs, and the local
            // pointer is kept to read its error.
            if (port21)
                probeListeners.push_back(std::move(listener));
            else
                std::fprintf(
                    stderr,
                    "kvl-devsim: port 21 of %s cannot be bound (%s): the program probes it before it "
                    "connects, so it will not connect to this device. Run the simulator as root or in "
                    "a network namespace shared with the program (see the README).\n",
                    qPrintable(a), qPrintable(listener->errorString()));
        }
        for (const SimFault &f : faults)
            dev->addFault(f);
        // An array device has other ports, so it prints its own line and skips the common one. The
        // members are read from the device's configuration, because cfg is never given any here.
        if (cfg.identity.devType == 16) {
            QStringList members;
            for (const SimQvrMember &m : dev->config().qvrMembers)
                members.append(QString::number(m.serial));
            std::printf("kvl-devsim: array serial %u on %s: HTTP 80, WebSocket 51675 (members %s), discovery "
                        "62726%s\n",
                        unsigned(cfg.identity.serial), qPrintable(a),
                        qPrintable(members.join(QLatin1Char(','))), cfg.ftpRoot.isEmpty() ? "" : ", FTP 21");
            devices.push_back(std::move(dev));
            continue;
        }
        // Port 21 has three outcomes here: FTP with a root folder, probe only with a bound
        // listener, and no mention when binding failed.
        std::printf(
            "kvl-devsim: type %u serial %u on %s: command 50000, streams 51678 51679 51680 51681, discovery "
            "62726%s%s\n",
            unsigned(cfg.identity.devType), unsigned(cfg.identity.serial), qPrintable(a),
            cfg.ftpRoot.isEmpty() ? (port21 ? ", port 21 (probe only)" : "") : ", FTP 21",
            cfg.serialPort.isEmpty() ? "" : qPrintable(QStringLiteral(", serial ") + cfg.serialPort));
        devices.push_back(std::move(dev));
    }
    std::printf("kvl-devsim: ready\n");
    // Output to a pipe or file is buffered in blocks, so without the flush a script waiting for
    // the ready line would not see it while the loop runs.
    std::fflush(stdout);

    const int rc = app.exec();
    // The devices are destroyed while the application object still exists, and before the line
    // that reports the stop.
    devices.clear();
    std::printf("kvl-devsim: stopped\n");
    return rc;
}
