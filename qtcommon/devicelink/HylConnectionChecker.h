#pragma once

#include <QObject>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylTypes.h"
#include "kvlqtcommon_export.h"

// Probes one port of a device by connecting to it, with a time-out, and reports the device's network status
// and then the port's status, exactly once per probe: an attempt still running at the time-out is abandoned.
// Lives in its caller's thread (the GUI thread); the probes' sockets and timers run there.
class KVLQTCOMMON_EXPORT HylConnectionChecker : public QObject
{
    Q_OBJECT

public:
    explicit HylConnectionChecker(QObject *parent = nullptr);

    int connectionTimeout() const { return m_timeout; }
    // Applies to probes started afterwards.
    void setConnectionTimeout(const int &timeoutMs) { m_timeout = timeoutMs; }

    // Returns at once; the outcome arrives through netHostStatus then portStatus. A device without an
    // address reports NoIp and Unavailable before this returns.
    void checkPort(const HylDevice &device, HylPort port);

signals:
    void netHostStatus(HylDevice device, HylPort port, HylNetworkStatus status);
    void portStatus(HylDevice device, HylPort port, HylPortConnStatus status);

private:
    int m_timeout = 4000;
};
