/*
 * Holds what one replayed file feeds, the workers adopted into the replay thread and one device
 * chain per device, and takes it down in one of two ways. When the file reports its own end, a
 * direct connection hides the workers from the index and queued links let followed workers delete
 * themselves. Otherwise end() does the work: it cuts those links, stops the reader and deletes the
 * workers from the source of the data downwards, with each wait measured against one deadline.
 * afterEnd() uses the same threads to pass a marker object along, so that its callback runs behind
 * what they were handed.
 */
#include "qtgui/job/TarnReplayChain.h"

#include <QDeadlineTimer>
#include <QMetaObject>

#include <algorithm>
#include <utility>

#include "common/KvlLog.h"
#include "qtcommon/logging/KvlDataFile.h"
#include "qtgui/job/TarnJobControllerWiring.h"

// Wraps the plain value in a shared pointer and delegates, so the other constructor does the
// wiring for both.
TarnReplayChain::TarnReplayChain(KvlDataFile *file, QThread *replayThread, unsigned long quitWaitMs,
                                 TarnWorkerIndex *index)
    : TarnReplayChain(file, replayThread, std::make_shared<const unsigned long>(quitWaitMs), index)
{}

TarnReplayChain::TarnReplayChain(KvlDataFile *file, QThread *replayThread,
                                 std::shared_ptr<const unsigned long> quitWaitMs, TarnWorkerIndex *index)
    : m_file(file)
    , m_replayThread(replayThread)
    , m_quitWaitMs(std::move(quitWaitMs))
    , m_index(index)
{
    // Direct, so the index is updated inside the emission, while the workers' deletions from
    // followFile() are still queued. The lambda captures this with the file as its context, so the
    // connection must be cut before the chain goes.
    if (file)
        m_connections << QObject::connect(
            file, &KvlDataFile::threadFinished, file, [this] { hideWorkers(); }, Qt::DirectConnection);
}

TarnReplayChain::~TarnReplayChain()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    // The processors' chains begin their ends as they go; nothing waits here: their threads end behind
    // their workers and delete themselves.
}

void TarnReplayChain::hideWorkers()
{
    // The shown entries stay set, so a call from end() after the file's own end passes the same
    // workers to leave() again.
    for (const Worker &w : std::as_const(m_workers))
        if (m_index && w.shown)
            m_index->leave(w.shown->second, w.shown->first, w.alive);
    for (const auto &entry : m_processors)
        entry.second->hideWorkers();
}

void TarnReplayChain::followFile(QObject *worker)
{
    // Queued, so deleteLater runs in the worker's own thread, behind the events already posted to
    // the worker.
    if (KvlDataFile *file = m_file.data(); file && worker)
        m_connections << QObject::connect(file, &KvlDataFile::threadFinished, worker, &QObject::deleteLater,
                                          Qt::QueuedConnection);
}

bool TarnReplayChain::endWorker(const QObject *worker, QDeadlineTimer deadline)
{
    // The weak pointers are gathered while the entries are removed. A null or unknown worker
    // matches no entry and leaves this list empty.
    QList<QPointer<QObject>> alive;
    m_workers.removeIf([this, worker, &alive](const Worker &w) {
        if (!worker || w.address != worker)
            return false;
        if (m_index && w.shown)
            m_index->leave(w.shown->second, w.shown->first, w.alive);
        alive << w.alive;
        return true;
    });
    return TarnWiring::deleteWorkersInThread(m_replayThread.data(), std::move(alive),
                                             TarnWiring::msLeft(deadline));
}

void TarnReplayChain::adopt(QObject *worker)
{
    QThread *thread = m_replayThread.data();
    if (!worker || !thread)
        return;
    // Entries of workers already gone are dropped first, so a new worker allocated at an old one's
    // address is not mistaken for it.
    m_workers.removeIf([](const Worker &w) { return w.alive.isNull(); });
    if (!thread->isRunning() || thread->isFinished())
        thread->start(QThread::InheritPriority);
    // Qt moves an object only when it has no parent and the call comes from the thread it lives in
    // now.
    worker->moveToThread(thread);
    // Must stay the last entry: the templated adopt() marks m_workers.last() as shown right after
    // this call.
    m_workers.append(Worker{worker, worker, {}});
}

bool TarnReplayChain::adopted(const QObject *worker) const
{
    return worker && std::any_of(m_workers.cbegin(), m_workers.cend(), [worker](const Worker &w) {
               return w.address == worker;
           });
}

TarnDeviceChain &TarnReplayChain::processors(const HylDeviceId &devId)
{
    // operator[] leaves a null pointer for a new device. It is filled at once, as the loops over
    // m_processors use their entries without a check.
    std::unique_ptr<TarnDeviceChain> &chain = m_processors[devId];
    if (!chain) {
        chain = std::make_unique<TarnDeviceChain>(
            TarnDeviceChain::Spec{devId, {}, *m_quitWaitMs, m_quitWaitMs});
        chain->indexWorkers(m_index);
    }
    return *chain;
}

void TarnReplayChain::afterEnd(QObject *context, std::function<void()> done) const
{
    // With two devices A and B the order is spectrum A, spectrum B, replay, epoch A, epoch B,
    // leaving out threads that were not made.
    QList<QPointer<QThread>> threads;
    for (const auto &entry : m_processors)
        if (QThread *thread = entry.second->existingThread(TarnDeviceChain::SpectrumProc))
            threads.append(thread);
    threads.append(m_replayThread);
    for (const auto &entry : m_processors)
        if (QThread *thread = entry.second->existingThread(TarnDeviceChain::EpochProc))
            threads.append(thread);
    passThroughThreads(std::move(threads), context, std::move(done));
}

void TarnReplayChain::passThroughThreads(QList<QPointer<QThread>> threads, QObject *context,
                                         std::function<void()> done)
{
    if (!context || !done)
        return;
    // Every next hop is queued from context's thread once the previous one has gone.
    while (!threads.isEmpty()) {
        QThread *thread = threads.takeFirst();
        if (!thread || !thread->isRunning())
            continue;
        // The hop's destruction is the signal that the thread has reached this point in its queue;
        // the lambda below then carries the remaining threads to the next round.
        auto *hop = new QObject;
        hop->moveToThread(thread);
        // Covers a thread that finishes before it handles the hop's own call: QThread still
        // processes deferred deletions after finished, so the turn is passed on.
        QObject::connect(thread, &QThread::finished, hop, &QObject::deleteLater, Qt::DirectConnection);
        QObject::connect(
            hop, &QObject::destroyed, context,
            [threads = std::move(threads), context, done = std::move(done)] {
                passThroughThreads(threads, context, done);
            },
            Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            hop, [hop] { hop->deleteLater(); }, Qt::QueuedConnection);
        return;
    }
    // Reached when no thread in the list is running any more, at the first call as well; done then
    // runs before this call returns.
    done();
}

bool TarnReplayChain::end(QDeadlineTimer deadline)
{
    // The links go first, or the end reported while the reader stops would queue deletions for
    // workers that are deleted here as well. The exchange leaves the member empty, so a second
    // call finds nothing.
    for (const QMetaObject::Connection &connection : std::exchange(m_connections, {}))
        QObject::disconnect(connection);
    for (const std::function<void()> &forget : std::exchange(m_forgets, {}))
        forget();
    // The index stops showing what the chain holds before anything goes: a reader stopped reports its end
    // at once, and whoever takes it finds none of these workers shown.
    hideWorkers();
    bool ended = true;
    // The reader first: nothing more reaches the workers once they start to go.
    if (KvlDataFile *file = m_file.data()) {
        if (!file->stopReader(deadline)) {
            KVL_WARNING("job") << "replay reader did not end within " << *m_quitWaitMs << " ms";
            ended = false;
        }
    }
    QList<QPointer<QObject>> alive;
    for (const Worker &w : std::exchange(m_workers, {}))
        alive << w.alive;
    // The call stands left of && so that it runs even when an earlier step has failed; the loops
    // below do the same.
    ended = TarnWiring::deleteWorkersInThread(m_replayThread.data(), std::move(alive),
                                              TarnWiring::msLeft(deadline))
            && ended;
    // The processors' spectra feed the replay thread's adapters and the epoch processors: each kind goes
    // behind what it was handed before, in every device's chain, before the next.
    for (const TarnDeviceChain::Role role : {TarnDeviceChain::SpectrumProc, TarnDeviceChain::EpochProc})
        for (const auto &entry : m_processors)
            ended = entry.second->endWorkers(role, deadline) && ended;
    // All chains are told to end before the first wait, so their ends overlap: three that need 200
    // ms each take about 200 ms together, not 600.
    for (const auto &entry : m_processors)
        entry.second->beginEnd();
    for (const auto &entry : m_processors)
        ended = entry.second->awaitEnd(deadline) && ended;
    m_processors.clear();
    return ended;
}
