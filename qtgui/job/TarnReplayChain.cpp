#include "qtgui/job/TarnReplayChain.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

#include "qtgui/job/TarnJobControllerWiring.h"

TarnReplayChain::TarnReplayChain(const KvlDataFile *file, QThread *replayThread, unsigned long quitWaitMs)
    : m_file(file)
    , m_replayThread(replayThread)
    , m_quitWaitMs(quitWaitMs)
{}

void TarnReplayChain::adopt(QObject *worker)
{
    QThread *thread = m_replayThread.data();
    if (!worker || !thread)
        return;
    m_workers.removeIf([](const Worker &w) { return w.alive.isNull(); });
    if (!thread->isRunning() || thread->isFinished())
        thread->start(QThread::InheritPriority);
    worker->moveToThread(thread);
    m_workers.append(Worker{worker, worker});
}

bool TarnReplayChain::adopted(const QObject *worker) const
{
    return worker && std::any_of(m_workers.cbegin(), m_workers.cend(), [worker](const Worker &w) {
               return w.address == worker;
           });
}

void TarnReplayChain::afterEnd(QObject *context, std::function<void()> done) const
{
    // Spectrum processors feed the replay thread's adapters, and both feed the epoch processors.
    QList<QPointer<QThread>> threads = m_processors;
    threads.append(m_replayThread);
    threads.append(m_epoch);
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
        auto *hop = new QObject;
        hop->moveToThread(thread);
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
    done();
}

bool TarnReplayChain::end()
{
    QList<QPointer<QObject>> alive;
    for (const Worker &w : std::exchange(m_workers, {}))
        alive << w.alive;
    return TarnWiring::deleteWorkersInThread(m_replayThread.data(), std::move(alive), m_quitWaitMs);
}
