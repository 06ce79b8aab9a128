#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

#include "common/KvlAssert.h"
#include "hyiface/device/HylDeviceId.h"
#include "kvlqtgui_export.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtgui/job/TarnJobControllerWiring.h"

class KvlEpochLogger;
class KvlEpochProcessor;
class KvlLocalSpectrumProcessor;
class KvlSpecLogger;
class KvlWavLogger;
class KvlWaveStreamProcessor;
class TarnJob;
class TarnWorkerIndex;

// One live device's chain: its workers (stream adapters, processors, loggers), one worker thread per kind
// of worker, the connections made between the chain's objects, and the chain's orderly end. What the
// device needs comes from its job's settings (describe); the chain makes those workers (make),
// each set up before it moves into its kind's thread, and wires them to each other: a processor is fed by
// its source through the one lifetime-checked wiring (feedWorker), a logger takes its source's signals
// queued into its own thread (link), and a worker follows its source's end (follow). The connections to
// the job controller are the controller's.
//
// A worker the chain adopts is the chain's: it lives in its kind's thread and, unless its own clean-ups
// (a deleteLater behind its source's end) took it before, the chain's end deletes it there, stream
// adapters first, then processors, then loggers, each kind behind what its thread was handed before, so
// that the last payloads, stops and files of a kind are through before the next kind goes.
//
// A thread's end is orderly: its quit is queued behind what the thread was handed before (the stops,
// deletions and last payloads of its workers), the wait for it is bounded, and a thread that overruns is
// reported through the job log route and left to delete itself once it ends; the chain never deletes a
// running thread. Ending one kind's thread on its own hands that kind's workers back: they stay where
// they are, for whoever holds them.
//
// The chain's end runs in the chain's threads, kind after kind, each kind's deletions queued from the
// thread of the kind before once they have run there, the quits behind the last of them: the GUI thread
// only starts it (beginEnd) and waits for it under one deadline (awaitEnd) that all its waits count
// against, however many kinds hold it up. Chains that end together start their ends first and then wait
// under one shared deadline, side by side. What overruns the deadline is reported and goes on in its
// threads: the workers are deleted there and the threads end and delete themselves.
//
// GUI thread only: made, used and ended there.
class KVLQTGUI_EXPORT TarnDeviceChain
{
public:
    // The kinds of worker of a device, each in its own thread.
    enum Role : int {
        WavStreamer,
        FftStreamer,
        EpochStreamer,
        SensStreamer,
        SpectrumProc,
        WaveProc,
        EpochProc,
        WavLogger,
        SpecLogger,
        EpochLogger,
        SelLogger,
        ImpLogger,
        SensLogger,
        ClickLogger,
        NoiseLogger,
        RoleCount
    };

    // What a chain is made for: its device, the workers whose threads run from the start, and how long
    // the end of one thread is waited for: quitWaitMs, or the wait its holder keeps for all its chains
    // (sharedQuitWaitMs, read at each use).
    struct Spec
    {
        HylDeviceId devId;
        QList<Role> roles;
        unsigned long quitWaitMs = 5000;
        std::shared_ptr<const unsigned long> sharedQuitWaitMs;
    };

    // What a live device needs, from its job's settings: the kinds of worker the job asks of it, and the
    // ids its spectra are logged under (each member of an array, or the device itself).
    struct Description
    {
        HylDeviceId devId;
        QList<Role> workers;
        QList<HylDeviceId> served;
        bool needs(Role role) const { return workers.contains(role); }
    };
    // The description of a device of job. deviceTriggers: the device itself reports triggers; fileJob,
    // when given, adds the loggers of the processors that the replayed files' job logs. It stands with
    // the wiring of each kind it lists, in TarnJobControllerChain.cpp.
    static Description describe(TarnJob &job, TarnJob *fileJob, const HylDeviceId &devId,
                                bool deviceTriggers);
    // Whether the device serves the TCP stream ports (waveform, sensor): an array device sends its
    // members' spectra over its web socket and nothing else.
    static bool servesStreamPorts(const HylDeviceId &devId);

    // The loggers of the processors (wave statistics, impulses, clicks, epochs) that the current job or
    // the replayed files' job logs; either may be null.
    static QList<Role> loggersOf(TarnJob *job, TarnJob *fileJob);

    // Every kind, in the order of the enumeration.
    static QList<Role> allRoles();

    explicit TarnDeviceChain(Spec spec);
    // Begins the end of what the chain still holds (beginEnd) and waits for nothing: its threads end
    // behind their workers and delete themselves. Whoever must know them ended ends the chain first.
    ~TarnDeviceChain();
    TarnDeviceChain(const TarnDeviceChain &) = delete;
    TarnDeviceChain &operator=(const TarnDeviceChain &) = delete;

    const HylDeviceId &devId() const { return m_spec.devId; }
    // The wait its reports of an overrun name.
    unsigned long quitWaitMs() const
    {
        return m_spec.sharedQuitWaitMs ? *m_spec.sharedQuitWaitMs : m_spec.quitWaitMs;
    }
    // Takes its holder's quit wait from now on, for a chain made elsewhere.
    void shareQuitWait(std::shared_ptr<const unsigned long> waitMs)
    {
        m_spec.sharedQuitWaitMs = std::move(waitMs);
    }

    // Told of each thread the chain takes on for a role (made) and lets go (null): whoever keeps an index
    // of the chains' threads keeps it from here, never on its own. Told at once of the threads held now.
    using ThreadWatch = std::function<void(Role role, QThread *thread)>;
    void watchThreads(ThreadWatch watch);

    // Shows the chain's workers in the index from now on (the workers held now at once), and drops them
    // from it as the chain lets them go; null for none.
    void indexWorkers(TarnWorkerIndex *index);
    // The index stops showing the workers held now; they stay the chain's.
    void hideWorkers();

    // The role's thread, running: made on first use, started again when it had ended.
    QThread *thread(Role role);
    // The role's thread, or null when the chain has none.
    QThread *existingThread(Role role) const { return m_threads.at(size_t(role)); }
    bool hasThreads() const;
    // Moves the worker into the role's thread; the worker stays its holder's.
    void moveToRole(QObject *worker, Role role);
    // Takes the worker into the chain: moved into the role's thread, deleted there at the chain's end
    // unless it has gone before, and shown in the index as the device's worker of the role (a worker
    // known as a QObject only is not shown). The role's thread, or null for no worker.
    template<typename Kind>
    QThread *adopt(Kind *worker, Role role);
    // Takes a worker that serves on the chain's own thread (an array's web adapter, whose socket the
    // GUI thread runs) into the chain as the role's: it stays there, shown in the index, and the chain's
    // end deletes it there, ahead of the kinds whose threads it feeds.
    template<typename Kind>
    void adoptHere(Kind *worker, Role role);
    // Whether the device's chain was built for the current connection; a chain's end forgets it.
    bool built() const { return m_built; }
    void setBuilt() { m_built = true; }
    // The role's adopted workers still alive. What a worker's own thread may delete at any moment is only
    // compared here, never dereferenced.
    QList<const QObject *> workers(Role role) const;
    // Whether the worker was adopted in the role, alive or gone since.
    bool adopted(const QObject *worker, Role role) const;
    // Lets one adopted worker go before the chain's end (a logger replaced or no longer wanted): the index
    // stops showing it, and it is deleted in its own thread behind what that thread was handed before.
    void dismiss(const QObject *worker);
    // Deletes the role's adopted workers still alive, each in its own thread behind what that thread was
    // handed before, waiting until the deadline at most (an overrun is reported, and the thread deletes
    // them later). True when they went within the wait, or there were none.
    bool endWorkers(Role role, QDeadlineTimer deadline);

    // Makes a worker of the role from args: setUp(worker) runs before the worker moves into the role's
    // thread, where nothing else can reach it yet; the chain adopts it.
    template<typename Worker, typename SetUp, typename... Args>
    Worker *make(Role role, SetUp &&setUp, Args &&...args)
    {
        auto *worker = new Worker(std::forward<Args>(args)...);
        std::forward<SetUp>(setUp)(*worker);
        adopt(worker, role);
        return worker;
    }
    // The role's last adopted worker still alive, or null. Its address only: the worker's own thread may
    // delete it at any moment.
    const QObject *current(Role role) const;

    // Makes the loggers of a wave processor of the chain that job or fileJob log (loggersOf), from the
    // settings of job, else fileJob: each is fed the processor's stream headers, its stop and its
    // statistics, follows the processor's end, and takes later changes of the current job's settings.
    // Returns them with their roles.
    QList<std::pair<Role, KvlSpecLogger *>> makeProcessorLoggers(KvlWaveStreamProcessor *proc, TarnJob *job,
                                                                 TarnJob *fileJob);
    // Makes the epoch logger of an epoch processor of the chain from settingsJob's epoch settings, fed the
    // processor's trigger reports.
    KvlEpochLogger *makeEpochLogger(KvlEpochProcessor *proc, TarnJob &settingsJob, int updateRate);
    // Stamps a spectrum logger of the device with who recorded, and with job's comment and details
    // (none without a job).
    static void stampLogger(KvlSpecLogger &logger, const HylDeviceId &devId, TarnJob *job);

    // Feeds a processor of the chain from a source (TarnWiring::feedHandler: queued into the consumer's
    // thread, only while it lives); the consumer follows the source's end unless told otherwise.
    template<typename Source, typename Consumer>
    void feedWorker(Source *source, Consumer *consumer, unsigned parts, bool follows = true)
    {
        KVL_ASSERT(QThread::currentThread() == m_owner, );
        if (!source || !consumer)
            return;
        keep(TarnWiring::feedHandler(source, consumer, consumer, parts));
        if (follows)
            follow(source, consumer);
    }
    // Connects a source's signal to a worker's slot, queued into the worker's thread behind what the
    // source sent before, and once only.
    template<typename Source, typename Signal, typename Worker, typename Slot>
    void link(const Source *source, Signal signal, const Worker *worker, Slot slot)
    {
        KVL_ASSERT(QThread::currentThread() == m_owner, );
        if (source && worker)
            keep(QObject::connect(source, signal, worker, slot,
                                  Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection)));
    }
    // The worker is deleted in its own thread once the source has gone.
    void follow(const QObject *source, QObject *worker);

    // Feeds a consumer from a source of the chain through the one wiring function (TarnWiring::feed,
    // with its lifetime and registration checks); the chain's end drops the connections.
    template<typename Source>
    void feed(TarnWiring::ControllerState &state, Source *source, IStreamHandler *handler,
              const QObject *context, unsigned parts)
    {
        KVL_ASSERT(QThread::currentThread() == m_owner, );
        keep(TarnWiring::feed(state, source, handler, context, parts));
    }
    // Keeps a connection the chain made otherwise, for its end to drop.
    void keep(const QMetaObject::Connection &connection);
    void keep(const QList<QMetaObject::Connection> &connections);

    // Waits, until the deadline at most, until each running thread of the roles, in turn, has come past
    // what it was handed before (the queued ends its workers passed on to the next role among them). A
    // thread that does not is reported. True when every one did.
    bool settle(std::initializer_list<Role> roles, QDeadlineTimer deadline);
    // Ends the role's thread (see above), waiting until the deadline at most, and hands its adopted
    // workers back. True when it ended within the wait, or there was none.
    bool endThread(Role role, QDeadlineTimer deadline);
    // Ends a worker thread of the device the same way, wherever it came from; an overrun is reported
    // against quitWaitMs, the wait the deadline was given.
    static bool endWorkerThread(QThread *thread, QDeadlineTimer deadline, unsigned long quitWaitMs,
                                const HylDeviceId &devId);
    // Starts the chain's end (see above): drops the chain's connections, then, in the chain's threads,
    // deletes its workers, stream adapters first, then processors, then loggers, so that each kind's
    // queued ends reach the next before it goes, and quits its threads behind them. The chain holds
    // nothing more afterwards; its next use starts afresh.
    void beginEnd();
    // The same for the roles given only, in the same order; the chain's connections and its other
    // workers and threads stay (a new connection's start keeps some kinds of worker).
    void beginEnd(const QList<Role> &roles);
    // Waits until the deadline at most for the end begun to be through, its threads ended (those that
    // end in time are deleted here). An overrun is reported. True when all went within the wait, or no
    // end was begun.
    bool awaitEnd(QDeadlineTimer deadline);
    // Both, under one deadline.
    bool end(QDeadlineTimer deadline);

private:
    Spec m_spec;
    // The thread that made the chain, the only one that may use it.
    QThread *m_owner = nullptr;
    std::array<QThread *, RoleCount> m_threads{};
    ThreadWatch m_watch;
    // Lets go of the role's thread (told to the watch); the thread, or null.
    QThread *releaseThread(Role role);
    // An adopted worker: its address, kept for comparison only, whether it is still alive, and how the
    // index shows it (typed where it was adopted; only called while the worker is alive).
    struct Worker
    {
        const QObject *address = nullptr;
        QPointer<QObject> alive;
        std::function<void(TarnWorkerIndex &, const HylDeviceId &)> show;
    };
    QThread *adoptWorker(QObject *worker, Role role,
                         std::function<void(TarnWorkerIndex &, const HylDeviceId &)> show, bool move = true);
    // The index stops showing the worker (when it still does).
    void unindex(Role role, const Worker &worker);
    TarnWorkerIndex *m_index = nullptr;
    std::array<QList<Worker>, RoleCount> m_workers;
    QList<QMetaObject::Connection> m_connections;
    // The end begun and not yet waited for: its run through the threads, and the threads it quits.
    struct Ending;
    std::unique_ptr<Ending> m_ending;
    bool m_built = false;
};

// The index of the chains' workers, by kind and device: the job controller's worker maps. Kept by the
// chains as they adopt and let go of their workers (TarnDeviceChain, TarnReplayChain), and by the workers'
// own ends: an entry goes once its worker has gone, and a worker gone since never takes a newer worker's
// entry with it (each entry knows which worker it shows). A device's entry of a kind is its newest worker
// of that kind. GUI thread only.
class KVLQTGUI_EXPORT TarnWorkerIndex
{
public:
    using Role = TarnDeviceChain::Role;
    template<typename T>
    using Map = QMap<HylDeviceId, T *>;

    TarnWorkerIndex();
    ~TarnWorkerIndex();
    TarnWorkerIndex(const TarnWorkerIndex &) = delete;
    TarnWorkerIndex &operator=(const TarnWorkerIndex &) = delete;

    // Shows the worker as the device's worker of the role until it is let go or has gone. A worker of a
    // kind without a map, or known as a QObject only, is not shown.
    template<typename Worker>
    void enter(Role role, const HylDeviceId &devId, Worker *worker);
    // Stops showing the worker as the device's worker of the role, when the entry still shows it; a
    // worker gone meanwhile takes the entry only while the worker that entry shows has gone as well.
    void leave(Role role, const HylDeviceId &devId, const QPointer<QObject> &worker);
    // Stops showing whichever worker of the role the device has: the worker stays its chain's.
    void leave(Role role, const HylDeviceId &devId);
    // The device's worker of the role, for a later leave; null for none.
    QPointer<QObject> shown(Role role, const HylDeviceId &devId) const
    {
        return m_shown.at(size_t(role)).value(devId);
    }

    // The stream adapter kinds (waveforms, spectra, epoch lines, sensors); an empty map for another kind.
    const Map<HylStreamAdapter> &streamers(Role role) const { return m_streamers.at(size_t(role)); }
    // The same map, for a reader that takes it by pointer (the sensors plug-in); only the chains write it.
    Map<HylStreamAdapter> *liveStreamers(Role role) { return &m_streamers[size_t(role)]; }
    const Map<KvlWavLogger> &wavLoggers() const { return m_wavLoggers; }
    const Map<KvlEpochLogger> &epochLoggers() const { return m_epochLoggers; }
    // The spectrum logger kinds: spectra, SEL, impulses, sensors, clicks, noise.
    const Map<KvlSpecLogger> &specLoggers(Role role) const { return m_specLoggers.at(size_t(role)); }
    const Map<KvlLocalSpectrumProcessor> &spectrumProcs() const { return m_spectrumProcs; }
    const Map<KvlWaveStreamProcessor> &waveProcs() const { return m_waveProcs; }
    const Map<KvlEpochProcessor> &epochProcs() const { return m_epochProcs; }

private:
    // Calls fn with the role's map; not at all for a kind without one.
    template<typename Fn>
    void visit(Role role, Fn &&fn)
    {
        switch (role) {
        case TarnDeviceChain::WavStreamer:
        case TarnDeviceChain::FftStreamer:
        case TarnDeviceChain::EpochStreamer:
        case TarnDeviceChain::SensStreamer:
            fn(m_streamers[size_t(role)]);
            break;
        case TarnDeviceChain::WavLogger:
            fn(m_wavLoggers);
            break;
        case TarnDeviceChain::EpochLogger:
            fn(m_epochLoggers);
            break;
        case TarnDeviceChain::SpecLogger:
        case TarnDeviceChain::SelLogger:
        case TarnDeviceChain::ImpLogger:
        case TarnDeviceChain::SensLogger:
        case TarnDeviceChain::ClickLogger:
        case TarnDeviceChain::NoiseLogger:
            fn(m_specLoggers[size_t(role)]);
            break;
        case TarnDeviceChain::SpectrumProc:
            fn(m_spectrumProcs);
            break;
        case TarnDeviceChain::WaveProc:
            fn(m_waveProcs);
            break;
        case TarnDeviceChain::EpochProc:
            fn(m_epochProcs);
            break;
        default:
            break;
        }
    }
    void erase(Role role, const HylDeviceId &devId);
    // The entry's worker has gone: the entry goes, unless it shows a newer worker by now.
    void gone(Role role, const HylDeviceId &devId, const QObject *address);
    // Takes the worker's end as its entry's (queued here).
    void watch(Role role, const HylDeviceId &devId, QObject *worker);

    std::array<Map<HylStreamAdapter>, TarnDeviceChain::RoleCount> m_streamers;
    Map<KvlWavLogger> m_wavLoggers;
    Map<KvlEpochLogger> m_epochLoggers;
    std::array<Map<KvlSpecLogger>, TarnDeviceChain::RoleCount> m_specLoggers;
    Map<KvlLocalSpectrumProcessor> m_spectrumProcs;
    Map<KvlWaveStreamProcessor> m_waveProcs;
    Map<KvlEpochProcessor> m_epochProcs;
    // Which worker each entry shows, and whether it is still there.
    std::array<QMap<HylDeviceId, QPointer<QObject>>, TarnDeviceChain::RoleCount> m_shown;
    // The context of the workers' ends, on the GUI thread.
    QObject m_context;

    friend class TarnJobControllerTestAccess;
};

template<typename Worker>
void TarnWorkerIndex::enter(Role role, const HylDeviceId &devId, Worker *worker)
{
    if constexpr (!std::is_same_v<Worker, QObject>) {
        if (!worker)
            return;
        bool shown = false;
        visit(role, [&](auto &map) {
            using Shown = std::remove_pointer_t<typename std::decay_t<decltype(map)>::mapped_type>;
            if constexpr (std::is_convertible_v<Worker *, Shown *>) {
                map.insert(devId, worker);
                shown = true;
            }
        });
        if (shown)
            watch(role, devId, worker);
    }
}

template<typename Kind>
QThread *TarnDeviceChain::adopt(Kind *worker, Role role)
{
    return adoptWorker(worker, role, [worker, role](TarnWorkerIndex &index, const HylDeviceId &devId) {
        index.enter(role, devId, worker);
    });
}

template<typename Kind>
void TarnDeviceChain::adoptHere(Kind *worker, Role role)
{
    adoptWorker(
        worker, role,
        [worker, role](TarnWorkerIndex &index, const HylDeviceId &devId) {
            index.enter(role, devId, worker);
        },
        false);
}
