#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <array>
#include <initializer_list>

#include "common/KvlAssert.h"
#include "hyiface/device/HylDeviceId.h"
#include "kvlqtgui_export.h"
#include "qtgui/job/TarnJobControllerWiring.h"

// The worker threads of one live device's chain, one per kind of worker (its stream adapters, its
// processors, its loggers), the connections made between the chain's objects, and the chain's orderly
// end. Made from a small description of what the device needs; further threads are made on first use.
//
// A thread's end is orderly: its quit is queued behind what the thread was handed before (the stops,
// deletions and last payloads of its workers), the wait for it is bounded, and a thread that overruns is
// reported through the job log route and left to delete itself once it ends; the chain never deletes a
// running thread. Workers moved into a thread are deleted by their own clean-ups (deleteLater, which a
// thread also runs when it ends), not by the chain.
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
    // the end of one thread is waited for.
    struct Spec
    {
        HylDeviceId devId;
        QList<Role> roles;
        unsigned long quitWaitMs = 5000;
    };

    explicit TarnDeviceChain(Spec spec);
    // Ends every thread of the chain.
    ~TarnDeviceChain();
    TarnDeviceChain(const TarnDeviceChain &) = delete;
    TarnDeviceChain &operator=(const TarnDeviceChain &) = delete;

    const HylDeviceId &devId() const { return m_spec.devId; }
    void setQuitWaitMs(unsigned long ms) { m_spec.quitWaitMs = ms; }

    // The role's thread, running: made on first use, started again when it had ended.
    QThread *thread(Role role);
    // The role's thread, or null when the chain has none.
    QThread *existingThread(Role role) const { return m_threads.at(size_t(role)); }
    bool hasThreads() const;
    // Moves the worker into the role's thread.
    void moveToRole(QObject *worker, Role role);

    // Feeds a consumer from a source of the chain through the one wiring function (TarnWiring::feed,
    // with its lifetime and registration checks); the chain's end drops the connections.
    template<typename Source>
    void feed(TarnWiring::ControllerState &state, Source *source, IStreamHandler *handler,
              const QObject *context, unsigned parts)
    {
        KVL_ASSERT(QThread::currentThread() == m_owner, );
        m_connections << TarnWiring::feed(state, source, handler, context, parts);
    }
    // Keeps a connection the chain made otherwise, for its end to drop.
    void keep(const QMetaObject::Connection &connection) { m_connections << connection; }

    // Waits, a bounded time per thread, until each running thread of the roles, in turn, has come past
    // what it was handed before (the queued ends its workers passed on to the next role among them). A
    // thread that does not is reported. True when every one did.
    bool settle(std::initializer_list<Role> roles);
    // Ends the role's thread (see above). True when it ended within the wait, or there was none.
    bool endThread(Role role);
    // Ends a worker thread of the device the same way, wherever it came from.
    static bool endWorkerThread(QThread *thread, unsigned long quitWaitMs, const HylDeviceId &devId);
    // Drops the chain's connections and ends its threads: stream adapters first, then processors, then
    // loggers, so that each kind's queued ends reach the next before its thread goes.
    void end();

private:
    Spec m_spec;
    // The thread that made the chain, the only one that may use it.
    QThread *m_owner = nullptr;
    std::array<QThread *, RoleCount> m_threads{};
    QList<QMetaObject::Connection> m_connections;
};
