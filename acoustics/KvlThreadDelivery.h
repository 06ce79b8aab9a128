#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

// For the processors' configuration operations, which any thread may call: called from another thread than
// the object's own, the call is queued into the object's thread (where it runs between two payloads) and
// true is returned; called in the object's thread, false, and the caller goes on directly.
template<typename F>
bool kvlDeliveredToOwnThread(QObject *object, F &&call)
{
    if (QThread::currentThread() == object->thread())
        return false;
    QMetaObject::invokeMethod(object, std::forward<F>(call), Qt::QueuedConnection);
    return true;
}
