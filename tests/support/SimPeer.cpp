/*
 * Gives each peer a thread and a context object in it that parents the peer's objects. Work enters
 * that thread through runInPeer(), which blocks, and signals leave through postToOwner(), which
 * does not. One mutex guards the fault queue, the listening state and the connection counts, which
 * both sides read.
 */
#include "SimPeer.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QTcpServer>

#include <algorithm>
#include <chrono>

qint64 simSteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SimPeer::SimPeer(const QHostAddress &address, quint16 port, QObject *parent)
    : QObject(parent)
    , m_address(address)
    , m_port(port)
{
    // Created without a parent because Qt does not move an object that has one to another thread.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("sim-peer"));
    m_thread.start();
}

SimPeer::~SimPeer()
{
    shutdown();
}

void SimPeer::shutdown()
{
    // Makes a second call harmless: derived destructors call this before the base destructor does.
    if (!m_thread.isRunning())
        return;
    // Deletes the context while its event loop still runs, so sockets and timers below it die in
    // their own thread. The null pointer turns later runInPeer() calls into no-ops.
    runInPeer([this] {
        delete m_context;
        m_context = nullptr;
    });
    m_thread.quit();
    m_thread.wait();
}

void SimPeer::runInPeer(const std::function<void()> &fn)
{
    // A blocking queued call from the peer thread to itself would deadlock.
    if (QThread::currentThread() == &m_thread) {
        fn();
        return;
    }
    if (!m_context)
        return;
    QMetaObject::invokeMethod(m_context, fn, Qt::BlockingQueuedConnection);
}

void SimPeer::postToOwner(const std::function<void()> &fn)
{
    QMetaObject::invokeMethod(this, fn, Qt::QueuedConnection);
}

bool SimPeer::isListening() const
{
    QMutexLocker lock(&m_mutex);
    return m_listening;
}

QString SimPeer::errorString() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

void SimPeer::setListening(bool listening, const QString &error)
{
    QMutexLocker lock(&m_mutex);
    m_listening = listening;
    m_error = error;
}

void SimPeer::addFault(const SimFault &fault)
{
    {
        // The lock ends before faultsChanged() runs, because an override may call hasFault(),
        // which takes the same non-recursive mutex.
        QMutexLocker lock(&m_mutex);
        m_faults.append(fault);
    }
    runInPeer([this] { faultsChanged(false); });
}

void SimPeer::clearFaults()
{
    {
        QMutexLocker lock(&m_mutex);
        m_faults.clear();
    }
    runInPeer([this] { faultsChanged(true); });
}

// Searches in queue order; a fault that is still skipping lets a later match be taken for the same
// answer. With skip 1 and times 2, the first matching call only lowers skip, the next two return
// the fault, and the second of those removes it. A negative times is not counted down.
std::optional<SimFault> SimPeer::takeFault(char code, std::initializer_list<SimFault::Kind> kinds)
{
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < m_faults.size(); ++i) {
        SimFault &f = m_faults[i];
        if ((f.code != 0 && f.code != code) || std::find(kinds.begin(), kinds.end(), f.kind) == kinds.end())
            continue;
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        // Copied first, since f refers to the list element that may be removed next.
        const SimFault taken = f;
        if (f.times > 0 && --f.times == 0)
            m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

// Consumes nothing and ignores the code and skip, which suits lasting states such as Refuse.
bool SimPeer::hasFault(SimFault::Kind kind) const
{
    QMutexLocker lock(&m_mutex);
    for (const SimFault &f : m_faults)
        if (f.kind == kind)
            return true;
    return false;
}

void SimPeer::listenOn(QTcpServer *server)
{
    if (server->listen(m_address, m_port))
        setListening(true);
    else
        setListening(false, QStringLiteral("cannot listen on %1:%2: %3")
                                .arg(m_address.toString())
                                .arg(m_port)
                                .arg(server->errorString()));
}

void SimPeer::noteConnection(bool opened)
{
    {
        QMutexLocker lock(&m_mutex);
        if (opened)
            ++m_connections;
        // Each opened call needs one closed call, or hasClient() stays wrong; the total above only
        // grows.
        m_open += opened ? 1 : -1;
    }
    postToOwner([this, opened] {
        if (opened)
            emit clientConnected();
        else
            emit clientDisconnected();
    });
}

int SimPeer::connectionCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_connections;
}

bool SimPeer::hasClient() const
{
    QMutexLocker lock(&m_mutex);
    return m_open > 0;
}
