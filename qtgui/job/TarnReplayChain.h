#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "hyiface/device/HylDeviceId.h"
#include "kvlqtgui_export.h"
#include "qtgui/job/TarnDeviceChain.h"

class KvlDataFile;

// One replayed file's chain: the file's player, whose reader it stops at its end; the workers the file
// feeds in its replay thread (its replay stream adapters and wave processors); the spectrum and epoch
// processors of the file's devices and their spectrum and epoch loggers, each kind in threads of the
// chain's own (one per device and kind, held as device chains); the hand-over once the file's end has passed
// through its threads on its way to the GUI thread; and the orderly end of what the file's own end has not
// taken. Made from the file and the replay thread it plays through; a file that continues the one before
// plays on through the same chain. The player is held through a QPointer: it stays its page's, whose epoch
// log and header outlive one file.
//
// The file's end normally takes the workers (each goes by a deleteLater behind the file's last payloads);
// end() stops the reader and deletes those left, as when a replay is taken down before its file has
// ended or even played. The index stops showing the chain's workers as the file's end is reported, before
// any of them goes. Dropping the chain without end() hands the replay thread's workers back to their own
// clean-ups and begins the end of the processors' chains without waiting for it: their threads end and
// delete themselves. GUI thread only.
class KVLQTGUI_EXPORT TarnReplayChain
{
public:
    // index, when given, shows the chain's workers (TarnDeviceChain::indexWorkers). The quit wait is the
    // chain's own, or its holder's, read at each use.
    TarnReplayChain(KvlDataFile *file, QThread *replayThread, unsigned long quitWaitMs,
                    TarnWorkerIndex *index = nullptr);
    TarnReplayChain(KvlDataFile *file, QThread *replayThread, std::shared_ptr<const unsigned long> quitWaitMs,
                    TarnWorkerIndex *index = nullptr);
    ~TarnReplayChain();
    TarnReplayChain(const TarnReplayChain &) = delete;
    TarnReplayChain &operator=(const TarnReplayChain &) = delete;

    // The player, or null once it has gone.
    KvlDataFile *file() const { return m_file.data(); }
    QThread *replayThread() const { return m_replayThread; }

    // Takes the worker into the chain: moved into the replay thread, which is started when it is not
    // running.
    void adopt(QObject *worker);
    // The same, and shown in the index as the device's worker of the role until the chain lets it go.
    template<typename Worker>
    void adopt(Worker *worker, const HylDeviceId &devId, TarnDeviceChain::Role role)
    {
        adopt(worker);
        if (m_index && worker && adopted(worker)) {
            m_index->enter(role, devId, worker);
            m_workers.last().shown = {devId, role};
        }
    }
    // Whether the worker was adopted, alive or gone since (compared only, never dereferenced).
    bool adopted(const QObject *worker) const;
    // The worker, of this chain or of its processors' chains, is deleted in its own thread behind the
    // file's last payloads once the file has ended; the chain's end drops the link.
    void followFile(QObject *worker);
    // Lets an adopted worker go before the chain's end: the index stops showing it, and it is deleted in
    // the replay thread behind what that thread was handed before, waiting until the deadline at most.
    bool endWorker(const QObject *worker, QDeadlineTimer deadline);
    // The chain of a replayed device's processors and loggers: its spectrum processor (SpectrumProc),
    // epoch processor (EpochProc) and their loggers (SpecLogger, EpochLogger) are made there, in threads
    // of this chain's own. Made on first use.
    TarnDeviceChain &processors(const HylDeviceId &devId);
    // Runs forget at the chain's end, before anything goes.
    void onEnd(std::function<void()> forget) { m_forgets.append(std::move(forget)); }

    // Runs done in context's thread once the file's end has passed, in turn, through the chain's threads,
    // each time queued behind what that thread was handed before: the spectrum processors' (which feed
    // the replay thread's adapters), the replay thread, the epoch processors' (fed by both). What the
    // file's last payloads gave has then been handed to the GUI thread ahead of done. A thread no longer
    // running is passed over, and one that ends before its turn lets the turn go as it ends; done is
    // dropped with context.
    void afterEnd(QObject *context, std::function<void()> done) const;
    // Runs done the same way through the threads given.
    static void passThroughThreads(QList<QPointer<QThread>> threads, QObject *context,
                                   std::function<void()> done);

    // Runs the onEnd calls, stops the player's reader (its end is reported before this returns, once),
    // deletes the adopted workers still alive in the replay thread, behind what it was handed before,
    // then the processors, the loggers and their threads, the devices' chains side by side; every wait
    // counts against the one deadline (an overrun is reported). True when all went within it.
    bool end(QDeadlineTimer deadline);

private:
    struct Worker
    {
        const QObject *address = nullptr;
        QPointer<QObject> alive;
        // Where the index shows it, if it does.
        std::optional<std::pair<HylDeviceId, TarnDeviceChain::Role>> shown;
    };
    QPointer<KvlDataFile> m_file;
    QPointer<QThread> m_replayThread;
    std::shared_ptr<const unsigned long> m_quitWaitMs;
    TarnWorkerIndex *m_index;
    QList<Worker> m_workers;
    std::map<HylDeviceId, std::unique_ptr<TarnDeviceChain>> m_processors;
    QList<std::function<void()>> m_forgets;
    // The index stops showing the chain's workers: the file has ended, and they go behind its end.
    void hideWorkers();
    // The file's end reported (hideWorkers) and the follow links to it.
    QList<QMetaObject::Connection> m_connections;
};
