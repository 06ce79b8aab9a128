#include "qtgui/job/TarnJobController.h"
#include "qtgui/job/TarnDeviceChain.h"
#include "qtgui/job/TarnJobControllerWiring.h"
#include "qtgui/job/TarnReplayChain.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QMetaType>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <type_traits>

#include "acoustics/KvlAcousticsMetaTypes.h"
#include "acoustics/KvlAudio.h"
#include "acoustics/KvlEpochProcessor.h"
#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "common/KvlAssert.h"
#include "common/KvlLog.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtcommon/logging/KvlEpochLogger.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtcommon/logging/KvlWavLogger.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/widgets/BoxLater.h"
#include "qtgui/widgets/CJobTableModel.h"

namespace {

void registerControllerMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<HylDeviceId>("HylDeviceId");
        qRegisterMetaType<HylDevice>("HylDevice");
        qRegisterMetaType<std::shared_ptr<HylDevice>>("std::shared_ptr<HylDevice>");
        qRegisterMetaType<TarnJobCtrlState>("TarnJobCtrlState");
        qRegisterMetaType<HylStreamType>("HylStreamType");
        qRegisterMetaType<HylPort>("HylPort");
        qRegisterMetaType<HylNetworkStatus>("HylNetworkStatus");
        qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
        qRegisterMetaType<QHostAddress>("QHostAddress");
        qRegisterMetaType<std::string>("std::string");
        qRegisterMetaType<SActiveTrigger>("SActiveTrigger");
        qRegisterMetaType<CSignalPowerSettings>("CSignalPowerSettings");
        qRegisterMetaType<std::shared_ptr<const HylEnquireTimeSync>>(
            "std::shared_ptr<const HylEnquireTimeSync>");
        qRegisterMetaType<std::shared_ptr<HylStatusDataPayload>>("std::shared_ptr<HylStatusDataPayload>");
        qRegisterMetaType<std::vector<std::shared_ptr<HylTrigger>>>(
            "std::vector<std::shared_ptr<HylTrigger>>");
        qRegisterMetaType<std::shared_ptr<SWavStatistics>>("std::shared_ptr<SWavStatistics>");
        qRegisterMetaType<std::shared_ptr<SImpulseStatistics>>("std::shared_ptr<SImpulseStatistics>");
        qRegisterMetaType<std::shared_ptr<SImpulseOctStatistics>>("std::shared_ptr<SImpulseOctStatistics>");
        qRegisterMetaType<std::shared_ptr<SClickStatistics>>("std::shared_ptr<SClickStatistics>");
        qRegisterMetaType<uint32_t>("uint32_t");
        return true;
    }();
    (void)registered;
}

} // namespace

TarnJobController::TarnJobController(QObject *parent)
    : QObject(parent)
    , m_wiring(std::make_unique<TarnWiring::ControllerState>())
{
    registerControllerMetaTypes();
    // Each periodic timer has its interval from the start: a timer restarted without one would fire
    // at 0 ms and flood the devices with its queries.
    m_duzudTimer.setInterval(kDuzudIntervalMs);
    m_updateTimer.setInterval(kShortTimerMs);
    m_timeSyncTimer.setInterval(kShortTimerMs);
    createConnections();
}

TarnJobController::~TarnJobController()
{
    // One deadline for the whole end: every wait below counts against it, however many devices, kinds
    // of worker or replayed files there are.
    const TarnWiring::EndDeadline end(*m_wiring, *m_threadQuitWaitMs);
    stopJob();
    cancelTimersResume();
    stopFilesStreamThreads();
    // The replay threads' quits are queued: they end within what is left of the deadline, or on their own.
    for (QThread *thread : {m_fftFileThread, m_wavFileThread}) {
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater, Qt::DirectConnection);
        if (thread->wait(end.deadline())) {
            delete thread;
            continue;
        }
        KVL_WARNING("job") << "replay thread did not end within " << *m_threadQuitWaitMs
                           << " ms; it is left to end and delete itself";
    }
    // Every chain ends, side by side, with the click and noise loggers: their files are finished before
    // the members go.
    endChains(TarnDeviceChain::allRoles());
}

void TarnJobController::createConnections()
{
    connect(&m_duzudAdapter, &HylDuzudAdapter::deviceFoundIP, this, &TarnJobController::handleDeviceFound,
            Qt::QueuedConnection);
    connect(&m_duzudAdapter, &HylDuzudAdapter::deviceFound, this, &TarnJobController::handleDeviceFound,
            Qt::QueuedConnection);
    connect(&m_duzudAdapter, &HylDuzudAdapter::error, this, &TarnJobController::handleDuzudError,
            Qt::QueuedConnection);
    connect(&m_duzudAdapter, &HylDuzudAdapter::signalSocketError, this,
            &TarnJobController::handleDuzudSocketError, Qt::QueuedConnection);
    connect(&m_connChecker, &HylConnectionChecker::netHostStatus, this,
            &TarnJobController::handleNetHostStatus, Qt::QueuedConnection);
    connect(&m_duzudTimer, &QTimer::timeout, this, &TarnJobController::duzudTimerTick, Qt::QueuedConnection);
    connect(&m_serialScanner, &HylSerialPortScanner::deviceFound, this,
            &TarnJobController::handleSerialDeviceFound, Qt::QueuedConnection);
    connect(this, &TarnJobController::jobStarted, this, &TarnJobController::startStreamsOnJobStarted,
            Qt::DirectConnection);
    connect(this, &TarnJobController::jobStopped, this, &TarnJobController::stopDataCollect,
            Qt::DirectConnection);
    connect(&m_updateTimer, &QTimer::timeout, this, &TarnJobController::updateTimerTick,
            Qt::QueuedConnection);
    connect(&m_timeSyncTimer, &QTimer::timeout, this, &TarnJobController::inqAllDevTime,
            Qt::QueuedConnection);

    m_serialScanner.setBaudRates({1250000, 921600, 460800, 256000, 230400, 115200, 19200});

    for (const auto &controller : std::as_const(m_devControllers)) {
        controller->closeAll();
        controller->setSettingsReady(false);
        m_updateTimer.start(kShortTimerMs);
    }
}

void TarnJobController::setWarningNotifier(WarningNotifier notifier)
{
    m_warningNotifier = std::move(notifier);
    m_ownWarningBox = false;
}

void TarnJobController::postWarning(const QString &title, const QString &text, std::function<void()> after)
{
    // Never shown inside a loop over the controller's maps or inside a device controller's emission, where
    // a handler may change what is being walked: it comes once the event loop is back.
    const QPointer<TarnJobController> self(this);
    QTimer::singleShot(0, this, [self, title, text, after] {
        if (self->m_ownWarningBox) {
            // The program's own box runs no event loop of its own: the controller carries on while it is
            // open, after runs once it is closed, and a controller that goes first takes it along.
            auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
            box->setDefaultButton(QMessageBox::NoButton);
            std::function<void(int)> answered;
            if (after)
                answered = [after](int) {
                    after();
                };
            showBoxLater(box, self.data(), std::move(answered));
            return;
        }
        // A notifier a test set may run a loop of its own: the controller may be gone once it returns,
        // and with it this call's copies of what it shows.
        const WarningNotifier notify = self->m_warningNotifier;
        const QString shownTitle = title; // NOLINT(performance-unnecessary-copy-initialization)
        const QString shownText = text;   // NOLINT(performance-unnecessary-copy-initialization)
        const std::function<void()> then = after;
        if (notify)
            notify(shownTitle, shownText);
        if (self && then)
            then();
    });
}

// ---- state ----

void TarnJobController::changeState(TarnJobCtrlState state)
{
    // The state, the maps and the chains are the controller's own thread's; so is every call below.
    KVL_ASSERT(QThread::currentThread() == thread(), );
    if (state == m_state)
        return;
    if (m_state == TarnJobStateRunning)
        endStreamRetries();
    setPrevState(m_state);
    m_state = state;
    emit stateChanged(state);
    if (state == TarnJobStateError) {
        emit jobFinishedConnection();
        return;
    }
    if (state == TarnJobStateReady || state == TarnJobStatePaused) {
        emit jobFinishedConnection();
        if (m_startMode != JobStartNone) {
            const int mode = m_startMode;
            startJob();
            if (mode == JobStartOnce)
                m_startMode = JobStartNone;
        }
    }
}

void TarnJobController::setPrevState(TarnJobCtrlState state)
{
    m_prevState = state;
    m_wiring->resumedFromPause->store(state == TarnJobStatePaused, std::memory_order_relaxed);
}

// ---- worker threads ----

namespace {

// The thread maps, one per role of a device's chain.
std::array<TarnJobController::ThreadMap *, TarnDeviceChain::RoleCount> threadMaps(TarnJobController &c)
{
    std::array<TarnJobController::ThreadMap *, TarnDeviceChain::RoleCount> maps{};
    for (int role = 0; role < TarnDeviceChain::RoleCount; ++role)
        maps[size_t(role)] = &c.threadMap(TarnDeviceChain::Role(role));
    return maps;
}

// The role in a device's chain of the workers whose threads the map shows; -1 for a map of no chain.
int chainRole(TarnJobController &c, const TarnJobController::ThreadMap *threads)
{
    const auto maps = threadMaps(c);
    const auto found = std::find(maps.cbegin(), maps.cend(), threads);
    return found == maps.cend() ? -1 : int(found - maps.cbegin());
}

} // namespace

TarnJobController::ThreadMap &TarnJobController::threadMap(TarnDeviceChain::Role role)
{
    return m_wiring->threadIndex[int(role)];
}

TarnDeviceChain &TarnJobController::chainOf(const HylDeviceId &devId, TarnDeviceChain::Role role)
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    std::unique_ptr<TarnDeviceChain> &chain = m_wiring->chains[devId];
    if (!chain) {
        chain = std::make_unique<TarnDeviceChain>(
            TarnDeviceChain::Spec{devId, {}, *m_threadQuitWaitMs, m_threadQuitWaitMs});
        watchChain(*chain);
    }
    if (role != TarnDeviceChain::RoleCount)
        chain->thread(role);
    return *chain;
}

void TarnJobController::watchChain(TarnDeviceChain &chain)
{
    // So are the worker maps: the chain shows its workers in the index as it adopts them.
    chain.indexWorkers(&m_workers);
    // The thread maps are the chains' own reports: what a chain takes on and lets go, and nothing else.
    chain.watchThreads(
        [index = &m_wiring->threadIndex, devId = chain.devId()](TarnDeviceChain::Role role, QThread *thread) {
            ThreadMap &map = (*index)[int(role)];
            if (thread)
                map.insert(devId, thread);
            else
                map.remove(devId);
        });
}

void TarnJobController::placeChain(std::unique_ptr<TarnDeviceChain> chain)
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    KVL_ASSERT(chain, return );
    const HylDeviceId devId = chain->devId();
    // A chain the device has already would take its workers away from under the maps.
    KVL_ASSERT(!m_wiring->chains.count(devId), return );
    chain->shareQuitWait(m_threadQuitWaitMs);
    watchChain(*chain);
    m_wiring->chains.emplace(devId, std::move(chain));
}

void TarnJobController::updateMapThreads(ThreadMap *threads, const HylDeviceId &devId, QObject *worker)
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    KVL_ASSERT(threads, return );
    const int role = chainRole(*this, threads);
    // Every thread map is a kind of a device's chain.
    KVL_ASSERT(role >= 0, return );
    // The device's chain owns its threads and the workers it is handed; the map shows the threads.
    TarnDeviceChain &chain = chainOf(devId, TarnDeviceChain::Role(role));
    if (worker)
        chain.adopt(worker, TarnDeviceChain::Role(role));
}

void TarnJobController::updateMapThreads(ThreadMap *threads, const HylDeviceId &devId)
{
    updateMapThreads(threads, devId, nullptr);
}

void TarnJobController::endConnection()
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    // The device controllers the connection made close their channels; the map lets go of them now, and
    // each goes once the current call has returned (a loss may be reported from within one).
    for (const HylDeviceId &devId : std::exchange(m_wiring->madeControllers, {})) {
        if (const std::shared_ptr<KvlDeviceController> released = m_devControllers.take(devId)) {
            released->closeAll();
            QTimer::singleShot(0, this, [released] {});
        }
    }
    // The table the device controllers were shown in, once any were, at every disconnection from then on.
    if (auto *table = qobject_cast<CJobTableModel *>(m_wiring->tableToClear.data()))
        table->clearTable();
    // Every kind of worker goes, the click and noise loggers with the rest: a new connection builds its
    // chains afresh. What a replayed file's devices hold is not the connection's and plays on.
    endChains(TarnDeviceChain::allRoles(), true);
}

void TarnJobController::endChains(const QList<TarnDeviceChain::Role> &roles, bool liveOnly)
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    const TarnWiring::EndDeadline end(*m_wiring, *m_threadQuitWaitMs);
    const auto ends = [liveOnly](const HylDeviceId &devId) {
        return !liveOnly || !isReplayedFile(devId.devType());
    };
    // The chains take their workers, the stream adapters among them, out of the index as their ends
    // begin. Every chain's end is under way in its own threads before any is waited for: the chains end side
    // by side, each kind by kind (an array's members' workers, fed by the array's adapter, follow its
    // end as queued deletions, which their threads come to first).
    for (const auto &entry : m_wiring->chains)
        if (ends(entry.first))
            entry.second->beginEnd(roles);
    for (auto it = m_wiring->chains.begin(); it != m_wiring->chains.end();) {
        if (!ends(it->first)) {
            ++it;
            continue;
        }
        it->second->awaitEnd(end.deadline());
        it = it->second->hasThreads() ? std::next(it) : m_wiring->chains.erase(it);
    }
}

void TarnJobController::restartThread(QThread *thread)
{
    KVL_ASSERT(thread, return );
    if (!thread->isRunning() || thread->isFinished())
        thread->start(QThread::InheritPriority);
}

void TarnJobController::clearMapThr(ThreadMap *threads)
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    KVL_ASSERT(threads, return );
    const int role = chainRole(*this, threads);
    KVL_ASSERT(role >= 0, return );
    const TarnWiring::EndDeadline end(*m_wiring, *m_threadQuitWaitMs);
    // Each chain's report of the thread it lets go takes the thread out of the map.
    const QList<HylDeviceId> devIds = threads->keys();
    for (const HylDeviceId &devId : devIds) {
        const auto chain = m_wiring->chains.find(devId);
        if (chain == m_wiring->chains.end())
            continue;
        chain->second->endThread(TarnDeviceChain::Role(role), end.deadline());
        if (!chain->second->hasThreads())
            m_wiring->chains.erase(chain);
    }
}

void TarnJobController::clearStreamThreads()
{
    using Chain = TarnDeviceChain;
    // A worker still in a thread that ends here is never deleted after it: a deletion queued into an ended
    // thread never runs, and a chain that goes with its last thread drops the links (its stream adapter's
    // end) that would have taken it. What the chains still hold of these kinds goes first, in its threads,
    // and the threads end behind it.
    endChains({Chain::WavStreamer, Chain::FftStreamer, Chain::EpochStreamer, Chain::SensStreamer,
               Chain::WavLogger, Chain::SpecLogger, Chain::EpochLogger, Chain::SelLogger, Chain::ImpLogger,
               Chain::SensLogger, Chain::SpectrumProc, Chain::WaveProc, Chain::EpochProc});
}

void TarnJobController::stopFilesStreamThreads()
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    const TarnWiring::EndDeadline end(*m_wiring, *m_threadQuitWaitMs);
    // What the replayed files' own ends have not taken (a replay taken down before its file ended, or
    // even played) goes with its chain, behind what its thread was handed before; the maps stop showing it.
    // The chains leave the controller first: a reader they stop reports its end at once, and that end
    // finds no chain left to hand over.
    const auto replays = std::exchange(m_wiring->replayChains, {});
    for (const auto &replay : replays) {
        // The chain's end first drops the maps' entries of its workers that are still registered (a live
        // device's worker may since sit where a replay's once was), then ends them.
        replay.second->end(end.deadline());
    }
    // Each quit is queued behind what was posted into the thread, the replay chains' clean-ups among
    // them, so none is left behind in a stopped thread. The wait is bounded: the GUI thread calls this,
    // and a thread that overruns is reported and ends on its own.
    for (QThread *thread : {m_fftFileThread, m_wavFileThread}) {
        if (!kvlQuitThreadAndWait(thread, qint64(end.msLeft())))
            KVL_WARNING("job") << "replay thread did not end within " << *m_threadQuitWaitMs
                               << " ms; it ends on its own";
    }
}

void TarnJobController::removeDevIdStreams(const HylDeviceId &devId)
{
    // A replay stopped before it played never reports its end, which is what deletes its adapter
    // otherwise: its chain lets the adapter go, and the index with it.
    const TarnWiring::EndDeadline end(*m_wiring, *m_threadQuitWaitMs);
    HylStreamAdapter *adapter = fftStreamers().value(devId);
    for (const auto &replay : m_wiring->replayChains)
        if (replay.second->adopted(adapter)) {
            replay.second->endWorker(adapter, end.deadline());
            return;
        }
    // One no chain holds (put there from outside) goes the same way, in its own thread.
    m_workers.leave(TarnDeviceChain::FftStreamer, devId);
    TarnWiring::deleteInItsThread(adapter, end.msLeft());
}

TarnJobController::StreamerMap *TarnJobController::getStreamers(HylStreamType type)
{
    switch (type) {
    case HylStreamWaveform:
        return m_workers.liveStreamers(TarnDeviceChain::WavStreamer);
    case HylStreamSpectrum:
        return m_workers.liveStreamers(TarnDeviceChain::FftStreamer);
    case HylStreamSensor:
        return m_workers.liveStreamers(TarnDeviceChain::SensStreamer);
    case HylStreamEpoch:
        return m_workers.liveStreamers(TarnDeviceChain::EpochStreamer);
    default:
        return nullptr;
    }
}

void TarnJobController::stopStreamers(HylStreamType type)
{
    switch (type) {
    case HylStreamSensor:
        emit stopSensorsStreams();
        break;
    case HylStreamWaveform:
    case HylStreamSpectrum:
        emit stopWaveFFTStreams();
        break;
    case HylStreamEpoch:
        emit stopEpochStreams();
        break;
    default:
        break;
    }
}
