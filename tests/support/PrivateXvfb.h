#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// An X server of the test's own (Xvfb) on the first free display, for tests that need a window system:
// screen grabs, modality, window activation. Made before the application object (it needs no Qt event
// loop), so the application can be pointed at it: setenv("DISPLAY", display()) and QT_QPA_PLATFORM=xcb.
// The server ends with the object.
//
//     PrivateXvfb xvfb(QStringLiteral("1920x1080x24"));
//     QVERIFY2(xvfb.isValid(), qPrintable(xvfb.errorString()));
//     qputenv("DISPLAY", xvfb.display().toLatin1());
class PrivateXvfb
{
public:
    explicit PrivateXvfb(const QString &screen = QStringLiteral("1920x1080x24"), int startTimeoutMs = 20000)
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            m_error = QStringLiteral("pipe: %1").arg(errno);
            return;
        }
        // Xvfb picks the first free display itself and writes its number to the descriptor it is given.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const QByteArray screenArg = screen.toLatin1();
        const char *argv[] = {"Xvfb",      "-displayfd", "3",        "-screen", "0", screenArg.constData(),
                              "-nolisten", "tcp",        "-noreset", nullptr};
        const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            m_pid = -1;
            ::close(fds[0]);
            m_error = QStringLiteral("Xvfb could not be started (error %1); is it installed?").arg(rc);
            return;
        }
        QByteArray number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
        while (!number.endsWith('\n')) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                break;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1)
                break; // the server ended before it took a display
            number.append(c);
        }
        ::close(fds[0]);
        bool ok = false;
        const int display = number.trimmed().toInt(&ok);
        if (!ok) {
            m_error = QStringLiteral("Xvfb gave no display within %1 ms").arg(startTimeoutMs);
            stop();
            return;
        }
        m_display = QStringLiteral(":%1").arg(display);
    }
    ~PrivateXvfb() { stop(); }
    PrivateXvfb(const PrivateXvfb &) = delete;
    PrivateXvfb &operator=(const PrivateXvfb &) = delete;

    bool isValid() const { return !m_display.isEmpty(); }
    QString errorString() const { return m_error; }
    // ":N", for DISPLAY.
    QString display() const { return m_display; }

private:
    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }

    pid_t m_pid = -1;
    QString m_display;
    QString m_error;
};
