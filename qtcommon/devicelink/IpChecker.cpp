#include "IpChecker.h"

#include "common/KvlLog.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {
constexpr uint32_t kIpCheckTimeoutMs = 50;
}

IpChecker::IpChecker(const HylDevice &device, const KvlNetHostInfo &netHostInfo)
    : m_device(device)
    , m_netHostInfo(netHostInfo)
{}

// The echo may still be running in the pool: it shares nothing with the checker, so it simply ends there.
IpChecker::~IpChecker() = default;

void IpChecker::checkIpExistence()
{
    connect(&m_watcher, &QFutureWatcher<KvlPingResult>::finished, this, &IpChecker::handleFinished,
            Qt::UniqueConnection);
    const KvlIpAddr address = m_netHostInfo.ipAddress();
    m_watcher.setFuture(
        QtConcurrent::run([address] { return KvlPingHelper::pingHost(address, kIpCheckTimeoutMs); }));
}

void IpChecker::handleFinished()
{
    const KvlPingResult result = m_watcher.result();
    KVL_DEBUG("link") << "Ping result: " << result;
    emit ipCheckResult(result, m_device, m_netHostInfo);
}
