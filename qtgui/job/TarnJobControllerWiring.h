#pragma once

// Wiring helpers of the job controller's per-device chains; private to the controller's sources.

#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "hyiface/device/HylDeviceId.h"
#include "qtcommon/devicelink/IStreamHandler.h"

namespace TarnWiring {

// Marks a device controller whose command channel the job closed itself, until its closed report comes.
inline constexpr char kClosedByJobProperty[] = "kvlClosedByJob";

// Deletes a worker in its own thread: at once when that is this thread or a thread no longer running,
// else blocking until its thread has done it.
inline void deleteInItsThread(QObject *object)
{
    if (!object)
        return;
    QThread *thread = object->thread();
    if (thread == QThread::currentThread() || !thread || !thread->isRunning())
        delete object;
    else
        QMetaObject::invokeMethod(object, [object] { delete object; }, Qt::BlockingQueuedConnection);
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

// Which registration of a device's worker is the current one, per kind of worker. A clean-up of an
// older worker (one whose device has been given a newer worker meanwhile) then leaves the newer
// worker's map entries alone. GUI thread only.
class Registrations
{
public:
    uint64_t enter(const HylDeviceId &devId)
    {
        m_current[devId] = ++m_next;
        return m_next;
    }
    // The device's current registration; 0 for none.
    uint64_t current(const HylDeviceId &devId) const { return m_current.value(devId); }
    // True, and forgotten, when ticket is the device's current registration.
    bool leave(const HylDeviceId &devId, uint64_t ticket)
    {
        const auto it = m_current.find(devId);
        if (it == m_current.end() || it.value() != ticket)
            return false;
        m_current.erase(it);
        return true;
    }

private:
    QMap<HylDeviceId, uint64_t> m_current;
    uint64_t m_next = 0;
};

// Whether a consumer may still be called: one that is itself a QObject may go before its source.
inline std::function<bool()> handlerAlive(IStreamHandler *handler)
{
    QObject *object = dynamic_cast<QObject *>(handler);
    const QPointer<QObject> guard(object);
    return [guard, object] {
        return !object || guard;
    };
}

// Delivers a source's data payloads to a consumer, queued with context, so the consumer runs in the
// context's thread.
template<typename Source>
void feedHandlerData(Source *source, IStreamHandler *handler, const QObject *context)
{
    if (!source || !handler)
        return;
    QObject::connect(
        source, &Source::streamDataReady, context,
        [handler, alive = handlerAlive(handler)](std::shared_ptr<HylStreamDataPayload> data, HylDeviceId id) {
            if (alive())
                handler->handleStreamData(std::move(data), std::move(id));
        },
        Qt::QueuedConnection);
}

// The same for the source's stream headers and data payloads.
template<typename Source>
void feedHandler(Source *source, IStreamHandler *handler, const QObject *context)
{
    if (!source || !handler)
        return;
    QObject::connect(
        source, &Source::streamHeaderReady, context,
        [handler, alive = handlerAlive(handler)](std::shared_ptr<HylStreamEventHeaderPayload> header,
                                                 HylDeviceId id, std::shared_ptr<HylDevice>) {
            if (alive())
                handler->handleStreamEventHdr(std::move(header), std::move(id));
        },
        Qt::QueuedConnection);
    feedHandlerData(source, handler, context);
}

// The registrations of the epoch processors and epoch loggers, shared by the live and replay chains.
Registrations &epochProcRegistrations();
Registrations &epochLoggerRegistrations();

} // namespace TarnWiring
