// Linked first into every test of the ThreadSanitizer tree (make tsan). Debian's Qt is not built with
// ThreadSanitizer: its mutexes, wait conditions and event queues wait on futexes that the sanitizer does not
// see, so an object handed to another thread through a queued signal, a queued call or QThread::wait looks
// unsynchronised, and every such hand-over would be reported as a race. This library tells the sanitizer
// about those hand-overs, where our code starts them and where Qt delivers them:
// - a connection made, a signal emitted or a queued call made by our code releases on the sender (or the
//   call's receiver), before and after Qt copies the arguments; Qt's delivery of a queued call acquires on
//   the sender and the receiver before the slot runs, once no other thread is still inside that emission;
// - a slot object that our code hands to Qt is wrapped: each call acquires before and releases after, and
//   its deletion acquires (Qt counts its references where the sanitizer does not see);
// - deleteLater releases on the object, which its deletion acquires on;
// - a thread releases on its QThread first thing when it finishes (so that what its finished signal hands
//   on is covered) and again last, when Qt deletes its thread-local data; QThread::wait and
//   QThread::isFinished acquire on it once they see the thread finished; QThread::quit and exit release on
//   it, which the finishing thread acquires on first thing;
// - an object's end acquires on it after Qt's part of it, behind the disconnect notices that objects ending
//   in other threads gave it as they read it.
// Our functions stand in for Qt's exported ones (this library comes before Qt in the lookup order) and
// call them through dlvsym; calls inside Qt itself are bound within Qt and are not seen here.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);

namespace {

std::mutex &setLock()
{
    static std::mutex lock;
    return lock;
}
// Addresses something was released on: only those are acquired on (words read from an event are ints and
// pointers alike, and only a released address may be handed to the sanitizer).
std::unordered_set<const void *> &released()
{
    static std::unordered_set<const void *> set;
    return set;
}

// Emissions and calls under way, by address: their receivers wait for them to end before acquiring, since
// Qt copies the arguments after the release before it and may deliver before the release after it.
std::unordered_map<const void *, int> &underWay()
{
    static std::unordered_map<const void *, int> map;
    return map;
}
thread_local std::unordered_map<const void *, int> ownUnderWay;

void publish(const void *object)
{
    if (!object)
        return;
    {
        std::lock_guard<std::mutex> guard(setLock());
        released().insert(object);
    }
    __tsan_release(const_cast<void *>(object));
}

void take(const void *object)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(setLock());
            if (!released().count(object))
                return;
            const auto found = underWay().find(object);
            const int own = ownUnderWay.count(object) ? ownUnderWay[object] : 0;
            // Bounded: an emission that waits on its receiver (a blocking queued connection) must not
            // stall it for long.
            if (found == underWay().end() || found->second <= own
                || std::chrono::steady_clock::now() > giveUp)
                break;
        }
        std::this_thread::yield();
    }
    __tsan_acquire(const_cast<void *>(object));
}

// Marks an emission or a call on `object` under way for as long as it lives; releases on entry and exit.
class UnderWay
{
public:
    explicit UnderWay(const void *object)
        : m_object(object)
    {
        if (!m_object)
            return;
        take(m_object);
        {
            std::lock_guard<std::mutex> guard(setLock());
            ++underWay()[m_object];
        }
        ++ownUnderWay[m_object];
        publish(m_object);
    }
    ~UnderWay()
    {
        if (!m_object)
            return;
        publish(m_object);
        if (--ownUnderWay[m_object] == 0)
            ownUnderWay.erase(m_object);
        std::lock_guard<std::mutex> guard(setLock());
        if (--underWay()[m_object] == 0)
            underWay().erase(m_object);
    }
    UnderWay(const UnderWay &) = delete;
    UnderWay &operator=(const UnderWay &) = delete;

private:
    const void *m_object;
};

// Stands between Qt and a slot object that our code hands to it (a connection, a queued call, a timer's
// call): each call acquires what came before it and releases what it did, and the deletion of the slot
// object (and of what its functor holds) acquires on every call. Qt counts the slot object's references
// in its own code, which the sanitizer does not see.
class SlotEdges : public QtPrivate::QSlotObjectBase
{
public:
    explicit SlotEdges(QtPrivate::QSlotObjectBase *inner)
        : QSlotObjectBase(&SlotEdges::impl)
        , m_inner(inner)
    {
        publish(this);
    }

private:
    static void impl(int which, QSlotObjectBase *self, QObject *receiver, void **args, bool *ret)
    {
        auto *that = static_cast<SlotEdges *>(self);
        switch (which) {
        case Destroy:
            take(that);
            that->m_inner->destroyIfLastRef();
            delete that;
            break;
        case Call:
            take(that);
            that->m_inner->call(receiver, args);
            publish(that);
            publish(receiver);
            break;
        case Compare:
            *ret = that->m_inner->compare(args);
            break;
        default:
            break;
        }
    }

    QtPrivate::QSlotObjectBase *m_inner;
};

QtPrivate::QSlotObjectBase *withEdges(QtPrivate::QSlotObjectBase *slot)
{
    return slot ? new SlotEdges(slot) : nullptr;
}

template<typename F>
F qtFunction(const char *symbol)
{
    void *found = dlvsym(RTLD_NEXT, symbol, "Qt_6");
    if (!found) {
        std::fprintf(stderr, "TsanQtEdges: Qt's %s is not found\n", symbol);
        std::abort();
    }
    return reinterpret_cast<F>(found);
}

// Deleted by Qt in the finishing thread after its finished signal and its last deferred deletions, before
// the thread is marked finished and its waiters woken.
struct ReleaseAtEnd
{
    const QThread *thread;
    ~ReleaseAtEnd() { publish(thread); }
};

QThreadStorage<ReleaseAtEnd *> &releaseAtEnd()
{
    static QThreadStorage<ReleaseAtEnd *> storage;
    return storage;
}

// Each thread, from its construction: first among its finished signal's slots, a release.
void hookThread(QThread *thread)
{
    QObject::connect(
        thread, &QThread::started, thread,
        [thread] {
            if (!releaseAtEnd().hasLocalData())
                releaseAtEnd().setLocalData(new ReleaseAtEnd{thread});
        },
        Qt::DirectConnection);
    QObject::connect(
        thread, &QThread::finished, thread,
        [thread] {
            take(thread);
            publish(thread);
        },
        Qt::DirectConnection);
}

// Runs in the receiving thread before each event is delivered. A queued call's event holds its sender
// among its first words after QEvent's own (Qt keeps that layout private): each word that is an address
// released on is acquired on.
bool beforeEvent(void **data)
{
    const auto *receiver = static_cast<const QObject *>(data[0]);
    const auto *event = static_cast<const QEvent *>(data[1]);
    take(receiver);
    take(event);
    if (event->type() == QEvent::MetaCall) {
        const auto *words
            = reinterpret_cast<const void *const *>(reinterpret_cast<const char *>(event) + sizeof(QEvent));
        for (int i = 0; i < 4; ++i)
            take(words[i]);
    }
    return false;
}

const bool registered = QInternal::registerCallback(QInternal::EventNotifyCallback, beforeEvent);

} // namespace

void QMetaObject::activate(QObject *sender, const QMetaObject *meta, int index, void **argv)
{
    static const auto qt = qtFunction<void (*)(QObject *, const QMetaObject *, int, void **)>(
        "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    UnderWay emission(sender);
    qt(sender, meta, index, argv);
}

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                   void *ret)
{
    static const auto qt = qtFunction<bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType,
                                               void *)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    const bool blocking = type == Qt::BlockingQueuedConnection;
    if (!blocking) {
        UnderWay call(object);
        return qt(object, withEdges(slot), type, ret);
    }
    // The caller waits for the call, which runs in the object's thread and releases on it after.
    publish(object);
    const bool done = qt(object, withEdges(slot), type, ret);
    take(object);
    return done;
}

bool QMetaObject::invokeMethod(QObject *object, const char *member, Qt::ConnectionType type,
                               QGenericReturnArgument ret, QGenericArgument a0, QGenericArgument a1,
                               QGenericArgument a2, QGenericArgument a3, QGenericArgument a4,
                               QGenericArgument a5, QGenericArgument a6, QGenericArgument a7,
                               QGenericArgument a8, QGenericArgument a9)
{
    using Qt6Invoke
        = bool (*)(QObject *, const char *, Qt::ConnectionType, QGenericReturnArgument, QGenericArgument,
                   QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                   QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument);
    static const auto qt = qtFunction<Qt6Invoke>("_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14Connection"
                                                 "TypeE22QGenericReturnArgument16QGenericArgumentS7_"
                                                 "S7_S7_S7_S7_S7_S7_S7_S7_");
    if (type != Qt::BlockingQueuedConnection) {
        UnderWay call(object);
        return qt(object, member, type, ret, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
    }
    publish(object);
    return qt(object, member, type, ret, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}

void QCoreApplication::postEvent(QObject *receiver, QEvent *event, int priority)
{
    static const auto qt = qtFunction<void (*)(QObject *, QEvent *, int)>(
        "_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    publish(event);
    qt(receiver, event, priority);
}

QMetaObject::Connection QObject::connectImpl(const QObject *sender, void **signal, const QObject *receiver,
                                             void **slot, QtPrivate::QSlotObjectBase *slotObject,
                                             Qt::ConnectionType type, const int *types,
                                             const QMetaObject *senderMetaObject)
{
    using Qt6Connect = QMetaObject::Connection (*)(const QObject *, void **, const QObject *, void **,
                                                   QtPrivate::QSlotObjectBase *, Qt::ConnectionType,
                                                   const int *, const QMetaObject *);
    static const auto qt
        = qtFunction<Qt6Connect>("_ZN7QObject11connectImplEPKS_PPvS1_S3_"
                                 "PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    UnderWay connecting(sender);
    return qt(sender, signal, receiver, slot, withEdges(slotObject), type, types, senderMetaObject);
}

void QTimer::singleShotImpl(int msec, Qt::TimerType timerType, const QObject *receiver,
                            QtPrivate::QSlotObjectBase *slotObj)
{
    static const auto qt
        = qtFunction<void (*)(int, Qt::TimerType, const QObject *, QtPrivate::QSlotObjectBase *)>(
            "_ZN6QTimer14singleShotImplEiN2Qt9TimerTypeEPK7QObjectPN9QtPrivate15QSlotObjectBaseE");
    UnderWay call(receiver);
    qt(msec, timerType, receiver, withEdges(slotObj));
}

// Connected as a slot through its address, which is this function's: a thread's finished signal often
// deletes the thread, and that deletion must see what the thread did up to the signal.
void QObject::deleteLater()
{
    static const auto qt = qtFunction<void (*)(QObject *)>("_ZN7QObject11deleteLaterEv");
    publish(this);
    qt(this);
}

// An object being destroyed reads each of its senders' meta-objects and tells each sender that it is
// disconnected, under its own lock, which the sender's end must take before that connection is gone: a
// sender ending in another thread at the same moment is not freed before. Both sides of that lock are
// Qt's: the notice releases on the sender, and the sender's end acquires on it once Qt's part of it has
// returned, before its memory is freed.
void QObject::disconnectNotify(const QMetaMethod &signal)
{
    static const auto qt = qtFunction<void (*)(QObject *, const QMetaMethod &)>(
        "_ZN7QObject16disconnectNotifyERK11QMetaMethod");
    publish(this);
    qt(this, signal);
}

// QObject's destructor as the destructors of its subclasses call it, under its symbol name.
extern "C" Q_DECL_EXPORT void kvlTsanObjectD2(QObject *self) __asm__("_ZN7QObjectD2Ev");

extern "C" void kvlTsanObjectD2(QObject *self)
{
    static const auto qt = qtFunction<void (*)(QObject *)>("_ZN7QObjectD2Ev");
    qt(self);
    take(self);
}

// QThread's constructors, under their symbol names: a constructor cannot be named as a function in C++.
extern "C" Q_DECL_EXPORT void kvlTsanThreadC1(QThread *self,
                                              QObject *parent) __asm__("_ZN7QThreadC1EP7QObject");
extern "C" Q_DECL_EXPORT void kvlTsanThreadC2(QThread *self,
                                              QObject *parent) __asm__("_ZN7QThreadC2EP7QObject");

extern "C" void kvlTsanThreadC1(QThread *self, QObject *parent)
{
    static const auto qt = qtFunction<void (*)(QThread *, QObject *)>("_ZN7QThreadC1EP7QObject");
    qt(self, parent);
    hookThread(self);
}

extern "C" void kvlTsanThreadC2(QThread *self, QObject *parent)
{
    static const auto qt = qtFunction<void (*)(QThread *, QObject *)>("_ZN7QThreadC2EP7QObject");
    qt(self, parent);
    hookThread(self);
}

// A quit reaches the thread under the thread's own lock, which the thread takes again as it finishes: what
// the quitting thread did before is seen by everything the finishing thread does from its finished signal
// on (the deletions it hands on among them).
void QThread::quit()
{
    static const auto qt = qtFunction<void (*)(QThread *)>("_ZN7QThread4quitEv");
    publish(this);
    qt(this);
}

void QThread::exit(int returnCode)
{
    static const auto qt = qtFunction<void (*)(QThread *, int)>("_ZN7QThread4exitEi");
    publish(this);
    qt(this, returnCode);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    static const auto qt
        = qtFunction<bool (*)(QThread *, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = qt(this, deadline);
    if (ended)
        take(this);
    return ended;
}

bool QThread::isFinished() const
{
    static const auto qt = qtFunction<bool (*)(const QThread *)>("_ZNK7QThread10isFinishedEv");
    const bool ended = qt(this);
    if (ended)
        take(this);
    return ended;
}
