/*
 * Runs the worker objects of one device in threads, one thread per role, and takes them down in a
 * fixed order. A worker is recorded under its role, shown in an optional index and moved into the
 * role's thread. Connections are kept so that the end can cut them first. The end then passes from
 * thread to thread as queued calls, deleting each role's workers where they live before the
 * threads quit. The owner may wait for this with a deadline or leave it to finish alone. The index
 * maps role and device to the worker currently shown.
 */
#include "qtgui/job/TarnDeviceChain.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostInfo>
#include <QSemaphore>

#include <algorithm>
#include <utility>

#include "acoustics/KvlEpochProcessor.h"
#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "common/KvlAssert.h"
#include "common/KvlLog.h"
#include "qtcommon/logging/KvlEpochLogger.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtcommon/logging/KvlWavLogger.h"
#include "qtgui/job/TarnJob.h"

namespace {

// What the epoch logger's constructor takes for its file length.
constexpr int kEpochLogFileArg = 60;

// One kind's part of a chain's end: its workers still alive, deleted in their thread, into which anchor
// (an object of that thread) carries the call; at once, wherever the end has got to, when the thread
// was not running.
struct EndStep
{
    QObject *anchor = nullptr;
    QList<QPointer<QObject>> workers;
};

// A chain's end on its way through the chain's threads: the kinds' steps in turn, then the quits, each
// carried by the anchor of its thread; through is released once all are queued.
struct EndRun
{
    QList<EndStep> steps;
    QList<QObject *> quitAnchors;
    QSemaphore through;
};

// Runs the steps from the one given: each in its thread, behind what that thread was handed before, the
// next queued from there once the step has run. Then queues each thread's quit behind the rest.
void runEnd(const std::shared_ptr<EndRun> &run, qsizetype from)
{
    for (qsizetype i = from; i < run->steps.size(); ++i) {
        const EndStep &step = run->steps.at(i);
        if (!step.anchor) {
            // Nothing else runs in a thread that is not running: nothing else deletes them meanwhile.
            for (const QPointer<QObject> &worker : step.workers)
                delete worker.data();
            continue;
        }
        QMetaObject::invokeMethod(
            step.anchor,
            [run, i] {
                // Whether a worker is still there is asked in its thread, the only one that deletes it
                // otherwise.
                for (const QPointer<QObject> &worker : run->steps.at(i).workers)
                    if (QObject *object = worker.data();
                        object && object->thread() == QThread::currentThread())
                        delete object;
                runEnd(run, i + 1);
            },
            Qt::QueuedConnection);
        return;
    }
    for (QObject *anchor : std::as_const(run->quitAnchors))
        QMetaObject::invokeMethod(
            anchor,
            [anchor] {
                // deleteLater() only posts the deletion, so the anchor can still be asked for its
                // thread on the next line. Qt carries out such pending deletions when the thread
                // finishes, even if its loop handles no further event.
                anchor->deleteLater();
                anchor->thread()->quit();
            },
            Qt::QueuedConnection);
    // Released when the quits are queued, not when the threads have ended. Whoever acquires it
    // must still wait for each thread.
    run->through.release();
}

} // namespace

// What the owner needs for waiting. The threads are held by QPointer because they may be deleted
// through their finished signal before anyone looks at them.
struct TarnDeviceChain::Ending
{
    std::shared_ptr<EndRun> run;
    QList<QPointer<QThread>> threads;
};

// The constructing thread becomes the owner, and the methods that change the chain assert that
// they run in it. The roles named in the spec get their threads at once, the others when thread()
// is first asked for them.
TarnDeviceChain::TarnDeviceChain(Spec spec)
    : m_spec(std::move(spec))
    , m_owner(QThread::currentThread())
{
    for (Role role : std::as_const(m_spec.roles))
        thread(role);
}

// Starts the end but does not wait for it. The steps still queued hold what they need, and the
// threads see to their own deletion.
TarnDeviceChain::~TarnDeviceChain()
{
    beginEnd();
}

QList<TarnDeviceChain::Role> TarnDeviceChain::allRoles()
{
    QList<Role> roles;
    for (int role = 0; role < RoleCount; ++role)
        roles << Role(role);
    return roles;
}

// Creates the role's thread on first use and starts it again if it has finished, so asking for a
// thread is never a mere lookup. The watch hears of a new thread before it starts.
QThread *TarnDeviceChain::thread(Role role)
{
    KVL_ASSERT(QThread::currentThread() == m_owner, );
    KVL_ASSERT(role >= 0 && role < RoleCount, return nullptr);
    QThread *&thread = m_threads[size_t(role)];
    if (!thread) {
        thread = new QThread();
        if (m_watch)
            m_watch(role, thread);
    }
    if (!thread->isRunning() || thread->isFinished())
        thread->start(QThread::InheritPriority);
    return thread;
}

void TarnDeviceChain::watchThreads(ThreadWatch watch)
{
    KVL_ASSERT(QThread::currentThread() == m_owner, );
    m_watch = std::move(watch);
    if (!m_watch)
        return;
    // A watch set late is told of the threads that already exist, so it misses none of those still
    // held.
    for (int role = 0; role < RoleCount; ++role)
        if (QThread *held = m_threads[size_t(role)])
            m_watch(Role(role), held);
}

// Hands the thread to the caller, who must end and delete it. The slot is empty afterwards, so a
// later thread() call for this role creates a new one.
QThread *TarnDeviceChain::releaseThread(Role role)
{
    QThread *thread = std::exchange(m_threads[size_t(role)], nullptr);
    if (thread && m_watch)
        m_watch(role, nullptr);
    return thread;
}

void TarnDeviceChain::stampLogger(KvlSpecLogger &logger, const HylDeviceId &devId, TarnJob *job)
{
    logger.setDevId(devId);
    KvlSpectrumFileHeader *header = logger.fileHeader();
    header->setComputerName(QHostInfo::localHostName().toStdString());
    // USER is the usual variable on Unix systems and USERNAME the one on Windows. If neither is
    // set, the name stays empty.
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    header->setUserName(user.toStdString());
    header->setAuthor(
        ("Kelvane' " + QFileInfo(QCoreApplication::applicationFilePath()).fileName()).toStdString());
    if (!job)
        return;
    logger.setComment(job->logSettings().fftComment());
    header->setClientName(job->jobDetails().client().toStdString());
    header->setJobName(job->jobDetails().jobName().toStdString());
    header->setPersonnel(job->jobDetails().personnel().toStdString());
}

// The settings come from the job if there is one, otherwise from the file job. Only a job also
// gets connections that pass on later changes of its settings. Without a processor or any settings
// the list comes back empty.
QList<std::pair<TarnDeviceChain::Role, KvlSpecLogger *>>
TarnDeviceChain::makeProcessorLoggers(KvlWaveStreamProcessor *proc, TarnJob *job, TarnJob *fileJob)
{
    QList<std::pair<Role, KvlSpecLogger *>> made;
    TarnJob *settings = job ? job : fileJob;
    if (!proc || !settings)
        return made;
    const HylDeviceId &devId = m_spec.devId;
    const QString serial = QString::number(devId.serialNo());
    const QList<Role> logged = loggersOf(job, fileJob);
    const auto followProc = [this, proc](KvlSpecLogger *logger) {
        // Queued into the logger's thread, after every payload the processor sent before.
        link(proc, &KvlWaveStreamProcessor::streamHeaderReady, logger, &KvlSpecLogger::handleEventHdr);
        link(proc, &KvlWaveStreamProcessor::streamStopped, logger, &KvlSpecLogger::stopLogging);
        follow(proc, logger);
    };

    if (logged.contains(SelLogger)) {
        const CSELSettings &se = settings->SELSettings();
        auto *logger = make<KvlWavStatsLogger>(
            SelLogger,
            [&](KvlWavStatsLogger &l) {
                stampLogger(l, devId, settings);
                l.setSELSettings(se);
            },
            int(se.logSELength()) * 60, se.soundExposureOutputDir(), se.SEPrefix() + serial);
        followProc(logger);
        link(proc, &KvlWaveStreamProcessor::waveStatsReady, logger, &KvlWavStatsLogger::handleStatsReady);
        if (job)
            keep(QObject::connect(job, &TarnJob::signalSEChanged, logger,
                                  &KvlWavStatsLogger::handleSEChanged));
        made.append({SelLogger, logger});
    }
    if (logged.contains(ImpLogger)) {
        const CImpDetectSettings &imp = settings->impDetectSettings();
        auto *logger = make<KvlImpLogger>(
            ImpLogger,
            [&](KvlImpLogger &l) {
                stampLogger(l, devId, settings);
                l.setImpSettings(imp);
                l.setComment(imp.impulseComment());
                l.setTimeType(false);
                // The record limit takes the configured length itself, while the constructor below
                // takes it times 60: a length of 5 gives 5 and 300.
                l.setMaxNumRecs(int(imp.logImpulseLength()));
            },
            int(imp.logImpulseLength()) * 60, imp.impulseOutputDir(), imp.impulsePrefix() + serial);
        followProc(logger);
        link(proc, &KvlWaveStreamProcessor::impStatsReady, logger, &KvlImpLogger::handleImpReady);
        if (job)
            keep(QObject::connect(
                job, &TarnJob::signalImpDetectChanged, logger,
                [logger](const CImpDetectSettings &changed) { logger->handleImpDetectChanged(changed); }));
        made.append({ImpLogger, logger});
    }
    if (logged.contains(ClickLogger)) {
        const CClickDetectSettings &click = settings->clickDetectSettings();
        auto *logger = make<KvlClickLogger>(
            ClickLogger,
            [&](KvlClickLogger &l) {
                stampLogger(l, devId, settings);
                l.setComment(click.clickComment());
                l.setTimeType(false);
                l.setMaxNumRecs(int(click.logClickLength()));
            },
            int(click.logClickLength()) * 60, click.clickOutputDir(), click.clickPrefix() + serial);
        followProc(logger);
        link(proc, &KvlWaveStreamProcessor::clickStatsReady, logger, &KvlClickLogger::handleClickReady);
        made.append({ClickLogger, logger});
    }
    return made;
}

KvlEpochLogger *TarnDeviceChain::makeEpochLogger(KvlEpochProcessor *proc, TarnJob &settingsJob,
                                                 int updateRate)
{
    const CEpochSettings &epoch = settingsJob.epochSettings();
    const HylDeviceId &devId = m_spec.devId;
    auto *logger = make<KvlEpochLogger>(
        EpochLogger,
        [&epoch, &devId](KvlEpochLogger &made) {
            made.setMeasEventDur(epoch.measEventDur());
            made.setLogProgMode(epoch.logEpochProgMode());
            made.setLogDevMode(epoch.logEpochDevMode());
            made.setFilePrefix(epoch.epochPrefix());
            made.setDevId(devId);
        },
        kEpochLogFileArg, epoch.epochOutputDir(), updateRate);
    link(proc, &KvlEpochProcessor::signalTrigActive, logger, &KvlEpochLogger::handleTrigActive);
    return logger;
}

// Searches from the newest record back. If A was adopted before B, the result is B while it lives
// and A once B is gone.
const QObject *TarnDeviceChain::current(Role role) const
{
    const QList<Worker> &workers = m_workers.at(size_t(role));
    for (auto it = workers.crbegin(); it != workers.crend(); ++it)
        if (!it->alive.isNull())
            return it->address;
    return nullptr;
}

void TarnDeviceChain::follow(const QObject *source, QObject *worker)
{
    KVL_ASSERT(QThread::currentThread() == m_owner, );
    // Being queued, the deletion comes behind the calls the source had already posted to the
    // worker. A repeated follow() for the same pair makes no second connection: the unique flag
    // yields an invalid one, which keep() ignores.
    if (source && worker)
        keep(QObject::connect(source, &QObject::destroyed, worker, &QObject::deleteLater,
                              Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection)));
}

void TarnDeviceChain::keep(const QMetaObject::Connection &connection)
{
    // Connections whose source or worker has gone since are no longer kept.
    m_connections.removeIf([](const QMetaObject::Connection &c) { return !c; });
    if (connection)
        m_connections << connection;
}

void TarnDeviceChain::keep(const QList<QMetaObject::Connection> &connections)
{
    for (const QMetaObject::Connection &connection : connections)
        keep(connection);
}

bool TarnDeviceChain::hasThreads() const
{
    for (QThread *thread : m_threads)
        if (thread)
            return true;
    return false;
}

// The role's thread is created or started even when the worker is null, because thread() runs
// before the worker is checked.
void TarnDeviceChain::moveToRole(QObject *worker, Role role)
{
    if (QThread *target = thread(role); worker && target)
        worker->moveToThread(target);
}

// Without move, the worker stays where it is and the owner's thread is returned. Such a worker is
// deleted directly at the start of the end, not by a queued step. A worker to be moved must have
// no parent, since Qt refuses to move a child object.
QThread *TarnDeviceChain::adoptWorker(QObject *worker, Role role,
                                      std::function<void(TarnWorkerIndex &, const HylDeviceId &)> show,
                                      bool move)
{
    KVL_ASSERT(QThread::currentThread() == m_owner, return nullptr);
    KVL_ASSERT(role >= 0 && role < RoleCount, return nullptr);
    if (!worker)
        return nullptr;
    QList<Worker> &workers = m_workers[size_t(role)];
    workers.removeIf([](const Worker &w) { return w.alive.isNull(); });
    // Shown while it is still here, before its thread can reach it.
    if (m_index)
        show(*m_index, m_spec.devId);
    QThread *target = move ? thread(role) : m_owner;
    if (move)
        worker->moveToThread(target);
    // The worker is recorded twice: the guarded pointer tells whether it still lives, and the
    // plain address identifies it after its death.
    workers.append(Worker{worker, worker, std::move(show)});
    return target;
}

void TarnDeviceChain::indexWorkers(TarnWorkerIndex *index)
{
    KVL_ASSERT(QThread::currentThread() == m_owner, );
    m_index = index;
    if (!m_index)
        return;
    // Workers adopted earlier are shown to the new index in the order of their adoption, so the
    // latest of a role comes last.
    for (const QList<Worker> &workers : m_workers)
        for (const Worker &w : workers)
            if (!w.alive.isNull())
                w.show(*m_index, m_spec.devId);
}

// Takes the workers out of the index only. Their records, threads and connections stay, and they
// go on working.
void TarnDeviceChain::hideWorkers()
{
    KVL_ASSERT(QThread::currentThread() == m_owner, );
    for (int role = 0; role < RoleCount; ++role)
        for (const Worker &w : std::as_const(m_workers[size_t(role)]))
            unindex(Role(role), w);
}

void TarnDeviceChain::unindex(Role role, const Worker &worker)
{
    if (m_index)
        m_index->leave(role, m_spec.devId, worker.alive);
}

TarnWorkerIndex::TarnWorkerIndex() = default;

TarnWorkerIndex::~TarnWorkerIndex() = default;

void TarnWorkerIndex::erase(Role role, const HylDeviceId &devId)
{
    m_shown[size_t(role)].remove(devId);
    visit(role, [&devId](auto &map) { map.remove(devId); });
}

void TarnWorkerIndex::leave(Role role, const HylDeviceId &devId, const QPointer<QObject> &worker)
{
    KVL_ASSERT(role >= 0 && role < TarnDeviceChain::RoleCount, return );
    // A worker alive has an address of its own: the entry that shows that address shows this worker. A
    // worker gone takes an entry only while that entry's worker is gone too, whichever it was.
    const auto it = m_shown[size_t(role)].constFind(devId);
    // If the entry shows B and the older A leaves while B lives, the pointers differ and B stays.
    // If both are dead, both pointers are null and the stale entry goes.
    if (it != m_shown[size_t(role)].cend() && it->data() == worker.data())
        erase(role, devId);
}

void TarnWorkerIndex::leave(Role role, const HylDeviceId &devId)
{
    KVL_ASSERT(role >= 0 && role < TarnDeviceChain::RoleCount, return );
    erase(role, devId);
}

void TarnWorkerIndex::gone(Role role, const HylDeviceId &devId, const QObject *address)
{
    const auto it = m_shown[size_t(role)].constFind(devId);
    // The notice arrives late, so a living worker may have taken the entry by now; it must stay.
    if (it == m_shown[size_t(role)].cend() || !it->isNull())
        return;
    bool same = false;
    // The guarded pointer is null for any dead worker, so the plain address in the role's map
    // decides. If A dies, then B is shown and dies before A's notice arrives, the entry holds B's
    // address and is left to B's own notice.
    visit(role, [&](auto &map) { same = static_cast<const QObject *>(map.value(devId)) == address; });
    if (same)
        erase(role, devId);
}

void TarnWorkerIndex::watch(Role role, const HylDeviceId &devId, QObject *worker)
{
    m_shown[size_t(role)].insert(devId, worker);
    QObject::connect(
        worker, &QObject::destroyed, &m_context,
        [this, role, devId, address = static_cast<const QObject *>(worker)] { gone(role, devId, address); },
        Qt::QueuedConnection);
}

QList<const QObject *> TarnDeviceChain::workers(Role role) const
{
    QList<const QObject *> alive;
    for (const Worker &w : m_workers.at(size_t(role)))
        if (!w.alive.isNull())
            alive << w.address;
    return alive;
}

// Compares addresses without touching the object, so it also answers for a worker that has died
// but whose record has not been pruned yet.
bool TarnDeviceChain::adopted(const QObject *worker, Role role) const
{
    if (!worker)
        return false;
    const QList<Worker> &workers = m_workers.at(size_t(role));
    return std::any_of(workers.cbegin(), workers.cend(),
                       [worker](const Worker &w) { return w.address == worker; });
}

void TarnDeviceChain::dismiss(const QObject *worker)
{
    KVL_ASSERT(QThread::currentThread() == m_owner, );
    if (!worker)
        return;
    for (int role = 0; role < RoleCount; ++role)
        m_workers[size_t(role)].removeIf([this, role, worker](const Worker &w) {
            if (w.address != worker)
                return false;
            // The entry is given up before the deletion is posted, so the index no longer offers
            // this worker while it waits for its end. deleteLater() is used because the worker may
            // live in another thread.
            unindex(Role(role), w);
            if (QObject *alive = w.alive.data())
                alive->deleteLater();
            return true;
        });
}

// Ends a role's workers but keeps its thread for new ones. The records are taken out before the
// wait, so they are gone even if the deadline passes.
bool TarnDeviceChain::endWorkers(Role role, QDeadlineTimer deadline)
{
    KVL_ASSERT(QThread::currentThread() == m_owner, return true);
    KVL_ASSERT(role >= 0 && role < RoleCount, return true);
    QList<QPointer<QObject>> alive;
    for (const Worker &w : std::exchange(m_workers[size_t(role)], {})) {
        unindex(role, w);
        alive << w.alive;
    }
    return TarnWiring::deleteWorkersInThread(existingThread(role), std::move(alive),
                                             TarnWiring::msLeft(deadline));
}

// Posts a small call to each running thread and waits until it has run, which shows that the
// thread got through what was queued before it. All roles share one deadline, so a slow thread
// leaves less time for those after it. A timeout does not stop the loop.
bool TarnDeviceChain::settle(std::initializer_list<Role> roles, QDeadlineTimer deadline)
{
    KVL_ASSERT(QThread::currentThread() == m_owner, );
    bool settled = true;
    for (Role role : roles) {
        QThread *thread = existingThread(role);
        if (!thread || !thread->isRunning())
            continue;
        // An object of the thread carries the call: a thread just started has no event dispatcher yet.
        auto *anchor = new QObject;
        anchor->moveToThread(thread);
        if (TarnWiring::runInItsThread(
                anchor, [anchor] { anchor->deleteLater(); }, TarnWiring::msLeft(deadline)))
            continue;
        settled = false;
        KVL_WARNING("job", m_spec.devId.friendlyName())
            << "worker thread did not take its chain's end within " << quitWaitMs() << " ms";
    }
    return settled;
}

// Drops the records and index entries of the role's workers, but does not delete the objects
// itself. Only the thread is ended here.
bool TarnDeviceChain::endThread(Role role, QDeadlineTimer deadline)
{
    KVL_ASSERT(QThread::currentThread() == m_owner, );
    KVL_ASSERT(role >= 0 && role < RoleCount, return true);
    for (const Worker &w : std::exchange(m_workers[size_t(role)], {}))
        unindex(role, w);
    return endWorkerThread(releaseThread(role), deadline, quitWaitMs(), m_spec.devId);
}

bool TarnDeviceChain::endWorkerThread(QThread *thread, QDeadlineTimer deadline, unsigned long quitWaitMs,
                                      const HylDeviceId &devId)
{
    if (!thread)
        return true;
    // Connected before the quit, so a thread that overruns the wait still deletes itself once its event
    // loop returns; a running thread is never deleted here.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater, Qt::DirectConnection);
    if (kvlQuitThreadAndWait(thread, qint64(TarnWiring::msLeft(deadline)))) {
        // The thread has ended, so it can be deleted at once. Deleting it also discards the
        // deferred deletion that its finished signal may have posted.
        delete thread;
        return true;
    }
    KVL_WARNING("job", devId.friendlyName())
        << "worker thread did not end within " << quitWaitMs << " ms; it is left to end and delete itself";
    return false;
}

void TarnDeviceChain::beginEnd()
{
    KVL_ASSERT(QThread::currentThread() == m_owner, );
    // The kept connections are cut before any worker goes, so a dying source no longer triggers
    // the deletion of its followers out of turn. Calls already queued are still delivered.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    m_connections.clear();
    QList<Role> roles;
    for (int role = 0; role < RoleCount; ++role)
        roles << Role(role);
    beginEnd(roles);
}

void TarnDeviceChain::beginEnd(const QList<Role> &roles)
{
    KVL_ASSERT(QThread::currentThread() == m_owner, );
    m_built = false;
    // What serves on this thread goes first, here: the kinds it feeds take its end behind what it sent.
    for (Role role : roles) {
        m_workers[size_t(role)].removeIf([this, role](const Worker &w) {
            QObject *object = w.alive.data();
            if (!object || object->thread() != m_owner)
                return false;
            unindex(role, w);
            delete object;
            return true;
        });
    }
    // An end begun before and never waited for is left to go on in its threads.
    m_ending = std::make_unique<Ending>();
    auto run = std::make_shared<EndRun>();
    std::array<QObject *, RoleCount> anchors{};
    for (int role = 0; role < RoleCount; ++role) {
        if (!roles.contains(Role(role)))
            continue;
        QThread *thread = releaseThread(Role(role));
        if (!thread)
            continue;
        // Connected before the quit: a thread that overruns the wait deletes itself once it ends.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater, Qt::DirectConnection);
        if (!thread->isRunning()) {
            // The anchor for this role stays null, which tells runEnd() to delete the role's
            // workers directly instead of queueing a step.
            delete thread;
            continue;
        }
        // Carries the end's calls into the thread, also one just started whose loop has not run yet.
        auto *anchor = new QObject;
        anchor->moveToThread(thread);
        anchors[size_t(role)] = anchor;
        // Every running thread gets an anchor and so a quit, even if its role has no workers and
        // adds no step.
        run->quitAnchors << anchor;
        m_ending->threads << thread;
    }
    // The steps follow the numeric order of the roles, whatever order the caller listed them in:
    // for roles 2 and 0, role 0's workers go first. Only the workers on the owner's thread were
    // deleted in the listed order.
    for (int role = 0; role < RoleCount; ++role) {
        if (!roles.contains(Role(role)))
            continue;
        EndStep step{anchors[size_t(role)], {}};
        for (const Worker &w : std::exchange(m_workers[size_t(role)], {})) {
            unindex(Role(role), w);
            if (!w.alive.isNull())
                step.workers << w.alive;
        }
        if (!step.workers.isEmpty())
            run->steps << step;
    }
    m_ending->run = run;
    // The run must be complete by now. From here on other threads read it without a lock, so
    // nothing may change it afterwards.
    runEnd(run, 0);
}

bool TarnDeviceChain::awaitEnd(QDeadlineTimer deadline)
{
    KVL_ASSERT(QThread::currentThread() == m_owner, return true);
    // Taking the end out means it can be waited for only once; a second call finds nothing and
    // returns true.
    const std::unique_ptr<Ending> ending = std::move(m_ending);
    if (!ending)
        return true;
    bool ended = ending->run->through.tryAcquire(1, int(TarnWiring::msLeft(deadline)));
    if (!ended)
        KVL_WARNING("job", m_spec.devId.friendlyName())
            << "workers not deleted within " << quitWaitMs() << " ms; their threads delete them later";
    for (const QPointer<QThread> &thread : ending->threads) {
        if (!thread)
            continue;
        // Once something has overrun the deadline, the remaining threads are not waited for. They
        // are reported and left to their finished signal, since deleting a running QThread would
        // abort the program.
        if (ended && thread->wait(deadline)) {
            delete thread.data();
            continue;
        }
        ended = false;
        KVL_WARNING("job", m_spec.devId.friendlyName()) << "worker thread did not end within " << quitWaitMs()
                                                        << " ms; it is left to end and delete itself";
    }
    return ended;
}

bool TarnDeviceChain::end(QDeadlineTimer deadline)
{
    beginEnd();
    return awaitEnd(deadline);
}
