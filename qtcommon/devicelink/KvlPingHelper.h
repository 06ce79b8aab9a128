#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

#include "common/KvlIpAddr.h"
#include "kvlqtcommon_export.h"

// Result of one ICMP echo: 1 when a reply came back, 3 when none did or the echo could not be sent.
using KvlPingResult = uint32_t;
constexpr KvlPingResult KvlPingReplied = 1;
constexpr KvlPingResult KvlPingNoReply = 3;

// What one echo found, in more detail than its result: whether the request left at all (no permission for an
// ICMP socket, no route: sent is false and errorCode holds errno) or went out and met no reply in time
// (sent is true, errorCode is KvlPingHelper::kTimedOutError). The free-address search tells the two apart.
struct KvlEchoOutcome
{
    bool sent = false;
    int replies = 0;
    uint32_t errorCode = 0;
    KvlIpAddr replyFrom;
    uint32_t replyStatus = 0;
    uint32_t roundTripMs = 0;
};

// One ICMP echo with a 32-byte payload ("Data Buffer" and zeros), blocking its caller up to the time-out.
// Sent through an ICMP datagram socket where the system allows one to this user, else a raw socket (root or
// CAP_NET_RAW). Safe to call from several threads at once.
class KVLQTCOMMON_EXPORT KvlPingHelper : public QObject
{
    Q_OBJECT

public:
    // Error code of an echo that met no reply within its time-out (the code the ICMP helper of the desktop
    // platform gives for a timed-out request, so that the diagnostic reads the same everywhere).
    static constexpr uint32_t kTimedOutError = 11010;

    explicit KvlPingHelper(QObject *parent = nullptr);

    // Blocks up to timeoutMs; writes the echo's diagnostic text to the debug output.
    static KvlPingResult pingHost(const KvlIpAddr &address, uint32_t timeoutMs);
    // The echo itself, without the diagnostic.
    static KvlEchoOutcome echo(const KvlIpAddr &address, uint32_t timeoutMs);
    // The diagnostic text pingHost writes for an outcome.
    static QString diagnostic(const KvlIpAddr &address, const KvlEchoOutcome &outcome);

    // Replaces the system echo (tests: targets that never answer, sockets that cannot be had). An empty
    // function restores the system echo. Not to be changed while echoes run.
    using EchoFunction = std::function<KvlEchoOutcome(const KvlIpAddr &, uint32_t)>;
    static void setEchoFunction(EchoFunction function);

public slots:
    void handlePingFinished();

signals:
    void pingResult(KvlPingResult rslt);
};
