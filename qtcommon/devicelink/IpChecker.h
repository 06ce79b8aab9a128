#pragma once

#include <QFutureWatcher>
#include <QObject>

#include "common/KvlNetHostInfo.h"
#include "hyiface/device/HylDevice.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/devicelink/KvlPingHelper.h"

// Asks whether a device's address is already in use: one echo (50 ms) on the global thread pool, the result
// reported with the device in the checker's own thread. Connect ipCheckResult before checkIpExistence; the
// caller owns the checker.
class KVLQTCOMMON_EXPORT IpChecker : public QObject
{
    Q_OBJECT

public:
    IpChecker(const HylDevice &device, const KvlNetHostInfo &netHostInfo);
    ~IpChecker() override;

    void checkIpExistence();

signals:
    void ipCheckResult(KvlPingResult rslt, HylDevice device, KvlNetHostInfo netHostInfo);

private:
    void handleFinished();

    HylDevice m_device;
    KvlNetHostInfo m_netHostInfo;
    QFutureWatcher<KvlPingResult> m_watcher;
};
