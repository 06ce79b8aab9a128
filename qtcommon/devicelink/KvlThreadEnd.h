#pragma once

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <climits>

// Quits a worker thread behind what it was handed before (the quit is queued into its event loop, so its
// workers' queued stops and deletions come first) and waits at most waitMs for it to end. True when it has
// ended. Never waits without a bound: a thread that overruns is the caller's to report, and it ends on its
// own later.
inline bool kvlQuitThreadAndWait(QThread *thread, qint64 waitMs)
{
    if (!thread)
        return true;
    const QDeadlineTimer deadline(std::clamp<qint64>(waitMs, 0, INT_MAX));
    // A thread just started makes its event dispatcher a moment later, before its loop runs: quit at once,
    // it would leave its loop before the loop ever ran what was posted to it.
    QAbstractEventDispatcher *dispatcher = nullptr;
    while (thread->isRunning() && !(dispatcher = thread->eventDispatcher()) && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    if (dispatcher)
        QMetaObject::invokeMethod(
            dispatcher, [thread] { thread->quit(); }, Qt::QueuedConnection);
    else
        thread->quit();
    return thread->wait(deadline);
}
