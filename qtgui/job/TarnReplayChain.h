#pragma once

#include <QList>
#include <QPointer>
#include <QThread>

#include <functional>

#include "kvlqtgui_export.h"

class KvlDataFile;

// One replayed file's chain: the workers the file feeds in its replay thread (its replay stream adapters
// and wave processors), the further threads its end passes through on its way to the GUI thread (its
// spectrum processors' before the replay thread, its epoch processors' after it), the hand-over once its
// end has passed them all, and the deletion of what the file's own end has not taken. Made from the file
// and the replay thread it plays through; a file that continues the one before plays on through the same
// chain.
//
// The file's end normally takes the workers (each goes by a deleteLater behind the file's last payloads);
// end() deletes those left, as when a replay is taken down before its file has ended or even played.
// Dropping the chain without end() hands the workers back to their own clean-ups. GUI thread only.
class KVLQTGUI_EXPORT TarnReplayChain
{
public:
    TarnReplayChain(const KvlDataFile *file, QThread *replayThread, unsigned long quitWaitMs);
    TarnReplayChain(const TarnReplayChain &) = delete;
    TarnReplayChain &operator=(const TarnReplayChain &) = delete;

    const KvlDataFile *file() const { return m_file; }
    QThread *replayThread() const { return m_replayThread; }
    void setQuitWaitMs(unsigned long ms) { m_quitWaitMs = ms; }

    // Takes the worker into the chain: moved into the replay thread, which is started when it is not
    // running.
    void adopt(QObject *worker);
    // Whether the worker was adopted, alive or gone since (compared only, never dereferenced).
    bool adopted(const QObject *worker) const;
    // Threads the file's end passes through before the replay thread (spectrum processors that feed its
    // adapters) and after it (epoch processors fed by both).
    void addProcessorThread(QThread *thread) { m_processors << thread; }
    void addEpochThread(QThread *thread) { m_epoch << thread; }

    // Runs done in context's thread once the file's end has passed, in turn, through the chain's threads,
    // each time queued behind what that thread was handed before: what the file's last payloads gave has
    // then been handed to the GUI thread ahead of done. A thread no longer running is passed over, and one
    // that ends before its turn lets the turn go as it ends; done is dropped with context.
    void afterEnd(QObject *context, std::function<void()> done) const;
    // Runs done the same way through the threads given.
    static void passThroughThreads(QList<QPointer<QThread>> threads, QObject *context,
                                   std::function<void()> done);

    // Deletes the adopted workers still alive in the replay thread, behind what it was handed before,
    // waiting a bounded time (an overrun is reported). True when they went within the wait.
    bool end();

private:
    struct Worker
    {
        const QObject *address = nullptr;
        QPointer<QObject> alive;
    };
    const KvlDataFile *m_file = nullptr;
    QPointer<QThread> m_replayThread;
    unsigned long m_quitWaitMs;
    QList<QPointer<QThread>> m_processors;
    QList<QPointer<QThread>> m_epoch;
    QList<Worker> m_workers;
};
