#include "app/shell/PowerEvents.h"

#include "common/KvlLog.h"

LogindPowerEvents::LogindPowerEvents(QDBusConnection bus, QObject *parent)
    : IPowerEvents(parent)
{
    if (!bus.isConnected()) {
        KVL_DEBUG("power") << "no D-Bus system bus: suspend and resume are not followed";
        return;
    }
    // Only logind itself may say the computer sleeps: the match names its service, so another client
    // of the bus cannot drop the job's connection by sending the same signal.
    m_listening = bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                              QString::fromLatin1(kInterface), QString::fromLatin1(kSignal), this,
                              SLOT(handlePrepareForSleep(bool)));
}

void LogindPowerEvents::handlePrepareForSleep(bool start)
{
    if (start)
        emit off();
    else
        emit on();
}
