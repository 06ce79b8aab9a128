#pragma once

// Wiring helpers of the job controller's per-device chains; private to the controller's sources.

#include <QDeadlineTimer>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "common/KvlLog.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtcommon/devicelink/KvlThreadEnd.h"

class KvlDataFile;
class TarnDeviceChain;
class TarnReplayChain;

namespace TarnWiring {

// Marks a device controller whose command channel the job closed itself, until its closed report comes.
inline constexpr char kClosedByJobProperty[] = "kvlClosedByJob";

// What is left of the deadline, in the milliseconds the waits below take; 0 once it has passed.
inline unsigned long msLeft(const QDeadlineTimer &deadline)
{
    return static_cast<unsigned long>(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
}

// Runs fn in object's thread, queued behind what that thread was handed before, and waits at most
// timeoutMs for the report that it has run (or that the call was dropped with object). The report is a
// semaphore, not the caller's event loop: a worker that is itself waiting on the GUI thread costs the
// wait, never a deadlock. At once when object is in this thread or its thread is not running. False when
// the wait ran out; fn then runs later, in its thread.
inline bool runInItsThread(QObject *object, std::function<void()> fn, unsigned long timeoutMs)
{
    QThread *thread = object ? object->thread() : nullptr;
    if (!object || thread == QThread::currentThread() || !thread || !thread->isRunning()) {
        fn();
        return true;
    }
    const auto done = std::make_shared<QSemaphore>();
    // Released when the call's last copy goes: after fn has run, or when the call is dropped unrun.
    std::shared_ptr<void> report(nullptr, [done](void *) { done->release(); });
    QMetaObject::invokeMethod(
        object, [fn = std::move(fn), report = std::move(report)] { fn(); }, Qt::QueuedConnection);
    return done->tryAcquire(1, int(std::min<unsigned long>(timeoutMs, INT_MAX)));
}

// Deletes a worker in its own thread: at once when that is this thread or a thread no longer running,
// else queued there, waiting at most timeoutMs for it to have gone. A worker still there then goes
// when its thread comes to the deletion, and a warning line says so.
inline void deleteInItsThread(QObject *object, unsigned long timeoutMs)
{
    if (!object)
        return;
    if (!runInItsThread(
            object, [object] { delete object; }, timeoutMs))
        KVL_WARNING("job") << "worker not deleted within " << timeoutMs << " ms; its thread deletes it later";
}

// Deletes the workers still alive, all of thread, in that thread behind what it was handed before, waiting
// at most timeoutMs (an overrun is reported, and the thread deletes them once it comes to it). Whether a
// worker is still there is asked in its thread, the only one that deletes it otherwise. At once when the
// thread is not running: nothing else can delete them meanwhile. True when they went within the wait.
inline bool deleteWorkersInThread(QThread *thread, QList<QPointer<QObject>> workers, unsigned long timeoutMs)
{
    workers.removeIf([](const QPointer<QObject> &worker) { return worker.isNull(); });
    if (workers.isEmpty())
        return true;
    if (!thread || !thread->isRunning()) {
        for (const QPointer<QObject> &worker : std::as_const(workers))
            delete worker.data();
        return true;
    }
    auto *anchor = new QObject;
    anchor->moveToThread(thread);
    const bool done = runInItsThread(
        anchor,
        [anchor, workers] {
            for (const QPointer<QObject> &worker : workers)
                if (QObject *object = worker.data(); object && object->thread() == QThread::currentThread())
                    delete object;
            anchor->deleteLater();
        },
        timeoutMs);
    if (!done)
        KVL_WARNING("job") << "workers not deleted within " << timeoutMs
                           << " ms; their thread deletes them later";
    return done;
}

// Connects signal to fn so that fn runs at most once: the connection drops itself before fn runs.
template<typename Sender, typename Signal, typename Fn>
void connectOnce(const Sender *sender, Signal signal, const QObject *context, Fn fn, Qt::ConnectionType type)
{
    auto handle = std::make_shared<QMetaObject::Connection>();
    *handle = QObject::connect(
        sender, signal, context,
        [handle, fn = std::move(fn)]() mutable {
            QObject::disconnect(*handle);
            fn();
        },
        type);
}

// Whether a consumer may still be called: one that is itself a QObject may go before its source.
inline std::function<bool()> handlerAlive(IStreamHandler *handler)
{
    QObject *object = dynamic_cast<QObject *>(handler);
    const QPointer<QObject> guard(object);
    return [guard, object] {
        return !object || guard;
    };
}

// The parts of a source's output a consumer is fed.
enum FeedPart : unsigned {
    FeedHeaders = 0x1,  // stream (event) headers
    FeedData = 0x2,     // data payloads
    FeedNotify = 0x4,   // notify payloads
    FeedDataLost = 0x8, // reports of lost data
    FeedStatus = 0x10,  // status payloads
    // Headers and data as the source's deliveries (streamDelivered): a pass of decoding in one queued
    // call, for a consumer whose thread would otherwise wake once per frame. Only for a source that
    // hands every header and payload it emits to its deliveries as well.
    FeedDelivered = 0x20,
    // What a stream adapter hands its consumers.
    FeedStream = FeedHeaders | FeedData | FeedNotify | FeedDataLost,
};

// The one way a stream consumer is fed by a source (a stream adapter, a replayed file, a processor): each
// part asked for that the source has is delivered queued with context, so the consumer runs in the
// context's thread, and only while the consumer is alive and, given registered, while *registered holds
// (read in the context's thread). Returns the connections made.
template<typename Source>
QList<QMetaObject::Connection> feedHandler(Source *source, IStreamHandler *handler, const QObject *context,
                                           unsigned parts, std::shared_ptr<const bool> registered = {})
{
    QList<QMetaObject::Connection> made;
    if (!source || !handler || !context)
        return made;
    const std::function<bool()> alive = [consumer = handlerAlive(handler), registered] {
        return consumer() && (!registered || *registered);
    };
    if constexpr (requires { &Source::streamDelivered; })
        if ((parts & FeedDelivered) && (parts & (FeedHeaders | FeedData))) {
            made << QObject::connect(
                source, &Source::streamDelivered, context,
                [handler, alive, parts](std::shared_ptr<const HylStreamDelivery> delivery, HylDeviceId id) {
                    if (!delivery)
                        return;
                    for (const HylStreamDelivery::Item &item : delivery->items) {
                        if (!alive())
                            return;
                        if (item.header && (parts & FeedHeaders))
                            handler->handleStreamEventHdr(item.header, id);
                        else if (item.data && (parts & FeedData))
                            handler->handleStreamData(item.data, id);
                    }
                },
                Qt::QueuedConnection);
            parts &= ~unsigned(FeedHeaders | FeedData);
        }
    if (parts & FeedHeaders) {
        const auto deliver = [handler, alive](std::shared_ptr<HylStreamEventHeaderPayload> header,
                                              HylDeviceId id, std::shared_ptr<HylDevice>) {
            if (alive())
                handler->handleStreamEventHdr(std::move(header), std::move(id));
        };
        if constexpr (requires { &Source::eventHeader; })
            made << QObject::connect(source, &Source::eventHeader, context, deliver, Qt::QueuedConnection);
        else if constexpr (requires { &Source::streamHeaderReady; })
            made << QObject::connect(source, &Source::streamHeaderReady, context, deliver,
                                     Qt::QueuedConnection);
    }
    if constexpr (requires { &Source::streamDataReady; })
        if (parts & FeedData)
            made << QObject::connect(
                source, &Source::streamDataReady, context,
                [handler, alive](std::shared_ptr<HylStreamDataPayload> data, HylDeviceId id) {
                    if (alive())
                        handler->handleStreamData(std::move(data), std::move(id));
                },
                Qt::QueuedConnection);
    if constexpr (requires { &Source::streamNotify; })
        if (parts & FeedNotify)
            made << QObject::connect(
                source, &Source::streamNotify, context,
                [handler, alive](std::shared_ptr<HylStreamNotifyPayload> notify, HylDeviceId id) {
                    if (alive())
                        handler->handleStreamNotify(std::move(notify), std::move(id));
                },
                Qt::QueuedConnection);
    if constexpr (requires { &Source::streamDataLost; })
        if (parts & FeedDataLost)
            made << QObject::connect(
                source, &Source::streamDataLost, context,
                [handler, alive](HylDeviceId id) {
                    if (alive())
                        handler->handleStreamDataLost(std::move(id));
                },
                Qt::QueuedConnection);
    if constexpr (requires { &Source::streamStatusData; })
        if (parts & FeedStatus)
            made << QObject::connect(
                source, &Source::streamStatusData, context,
                [handler, alive](std::shared_ptr<HylStatusDataPayload> status, HylDeviceId id) {
                    if (alive())
                        handler->handleStreamStatusData(std::move(status), std::move(id));
                },
                Qt::QueuedConnection);
    return made;
}

// A consumer registered with the controller (addSpectrumStreamHandler): whether it still is, and the
// connections made for it, which its removal drops.
struct RegisteredFeed
{
    std::shared_ptr<bool> registered = std::make_shared<bool>(true);
    QList<QMetaObject::Connection> connections;
};

// A controller's own book-keeping of its chains, one per controller object: two controllers alive in
// one process (tests make several) never see each other's registrations or pending work. GUI thread only,
// except where a member says otherwise.
struct ControllerState
{
    // The devices whose controllers this connection made, which its end closes and lets go, and the
    // device table the controllers were shown in, which every disconnection clears from then on.
    QList<HylDeviceId> madeControllers;
    QPointer<QObject> tableToClear;

    // The release of the replayed file's audio output.
    QMetaObject::Connection fileAudioRelease;

    // The resume of the paused timers: its connection, and the flag it was made with.
    QMetaObject::Connection resumeConnection;
    bool resumeFlag = false;
    bool resumeMade = false;

    // Pending sends of the same settings to the other members of an array, one pair per single shot.
    std::deque<HylDeviceId> memberSendIds;
    std::deque<HylJobTagMap> memberSendTags;

    // The consumers registered with the controller.
    QMap<IStreamHandler *, RegisteredFeed> registeredFeeds;

    // The index of the chains' threads, by role (TarnDeviceChain::Role) and device: the controller's
    // thread maps. Kept by the chains' own reports of the threads they take on and let go
    // (TarnDeviceChain::watchThreads), never written otherwise. Declared before the chains, whose ends
    // report into it.
    std::map<int, QMap<HylDeviceId, QThread *>> threadIndex;

    // The chain of each device that has worker threads, the only owner of its threads and workers.
    std::map<HylDeviceId, std::unique_ptr<TarnDeviceChain>> chains;

    // The chain of each replayed file playing or queued to play.
    std::map<const KvlDataFile *, std::unique_ptr<TarnReplayChain>> replayChains;

    // Whether the controller's previous state was paused: read in the stream adapters' threads when a
    // stream starts, written on the GUI thread at each change of state.
    std::shared_ptr<std::atomic<bool>> resumedFromPause = std::make_shared<std::atomic<bool>>(false);

    // The deadline of the end under way (the controller's own, a new connection's start, a replay's
    // stop): every wait of every chain it ends counts against it. None between ends.
    std::optional<QDeadlineTimer> endDeadline;
};

// One deadline for all the waits of an end, from its outermost start to its return: an end called within
// another shares the outer one's. GUI thread only.
class EndDeadline
{
public:
    EndDeadline(ControllerState &state, unsigned long waitMs)
        : m_state(state)
        , m_outermost(!state.endDeadline)
    {
        if (m_outermost)
            state.endDeadline = QDeadlineTimer(qint64(waitMs));
    }
    ~EndDeadline()
    {
        if (m_outermost)
            m_state.endDeadline.reset();
    }
    EndDeadline(const EndDeadline &) = delete;
    EndDeadline &operator=(const EndDeadline &) = delete;

    QDeadlineTimer deadline() const { return *m_state.endDeadline; }
    unsigned long msLeft() const { return TarnWiring::msLeft(deadline()); }

private:
    ControllerState &m_state;
    bool m_outermost;
};

// Feeds a consumer from source through feedHandler; a consumer registered with the controller
// (addSpectrumStreamHandler) is fed under its registration, so that its removal drops the connections and
// passes over what was already queued. Registered consumers take their feeds in the controller's thread,
// which alone ends a registration. Returns the connections made. GUI thread only.
template<typename Source>
QList<QMetaObject::Connection> feed(ControllerState &state, Source *source, IStreamHandler *handler,
                                    const QObject *context, unsigned parts)
{
    const auto it = state.registeredFeeds.find(handler);
    if (it == state.registeredFeeds.end())
        return feedHandler(source, handler, context, parts);
    // Connections of sources gone since are no longer kept.
    it->connections.removeIf([](const QMetaObject::Connection &c) { return !c; });
    QList<QMetaObject::Connection> made = feedHandler(source, handler, context, parts, it->registered);
    it->connections << made;
    return made;
}

// Ends the consumer's registered feed: its connections are dropped, and a delivery already queued is
// passed over.
inline void endRegisteredFeed(ControllerState &state, IStreamHandler *handler)
{
    const auto it = state.registeredFeeds.find(handler);
    if (it == state.registeredFeeds.end())
        return;
    *it->registered = false;
    for (const QMetaObject::Connection &c : std::as_const(it->connections))
        QObject::disconnect(c);
    state.registeredFeeds.erase(it);
}

} // namespace TarnWiring
