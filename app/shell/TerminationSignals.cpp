/*
 * Carries termination signals from the signal handler to the GUI thread over a socket pair. The
 * handler writes one byte, a socket notifier wakes the event loop, and handleReadable then closes
 * the windows.
 */
#include "app/shell/TerminationSignals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "common/KvlLog.h"

namespace {

// The write end is all a signal handler may touch: it writes the signal number, the GUI thread reads it.
int g_fds[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // The socket is non-blocking, so a full buffer drops the byte instead of hanging the
    // interrupted thread.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    // Descriptors already set mean another instance is active; this one then stays inactive, and
    // its destructor leaves the shared state alone.
    if (g_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
        KVL_WARNING("gui") << "termination signals are not followed";
        return;
    }
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::handleReadable);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    // Default handling comes back before the descriptors close, so a late signal does not run
    // onSignal on a closed socket.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (int s : kSignals)
        sigaction(s, &action, nullptr);
    delete m_notifier;
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void TerminationSignals::handleReadable()
{
    unsigned char byte = 0;
    // Reads until the non-blocking socket is empty, so signals that arrived together are each
    // handled.
    while (::read(g_fds[1], &byte, 1) == 1) {
        m_requested = true;
        emit received(byte);
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        }
        // Once the modal window's run has ended.
        QTimer::singleShot(0, qApp, &QApplication::closeAllWindows);
    }
}
