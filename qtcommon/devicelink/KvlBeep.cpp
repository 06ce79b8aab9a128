/*
 * Runs an installed hook in the calling thread or, without one, queues the beep to the application
 * object's thread.
 */
#include "qtcommon/devicelink/KvlBeep.h"

#include <QApplication>
#include <QMetaObject>

#include <mutex>

namespace {

std::mutex &hookMutex()
{
    static std::mutex m;
    return m;
}

std::function<void()> &beepHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void kvlSetBeepHook(std::function<void()> hook)
{
    std::lock_guard lock(hookMutex());
    beepHook() = std::move(hook);
}

void kvlBeep()
{
    std::function<void()> hook;
    {
        // The lock covers the copy alone, so a hook may itself call kvlSetBeepHook without
        // deadlocking on this mutex.
        std::lock_guard lock(hookMutex());
        hook = beepHook();
    }
    if (hook) {
        hook();
        return;
    }
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app, [] { QApplication::beep(); }, Qt::QueuedConnection);
}
