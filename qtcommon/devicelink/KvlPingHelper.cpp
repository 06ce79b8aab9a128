/*
 * Sends one ICMP echo request and waits on the calling thread for the matching reply, then boils
 * the outcome down to replied or not. A ping runs through echo, which hands over to the injected
 * function if one is set and otherwise to the socket code; its outcome is then logged as text and
 * reduced to the result code. The injected function is shared by the whole process and read
 * without a lock, while each system echo opens its own socket and shares only an atomic sequence
 * counter.
 */
#include "KvlPingHelper.h"

#include "common/KvlLog.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace {

constexpr std::size_t kPayloadSize = 32;

// Returned by reference so that the setter can assign through it; being a local static, it is
// built on first use and starts empty.
KvlPingHelper::EchoFunction &echoFunction()
{
    static KvlPingHelper::EchoFunction function;
    return function;
}

// Internet checksum: the one's complement of the one's complement sum of big-endian 16-bit words.
// The checksum field itself must be zero while this runs.
uint16_t icmpChecksum(const uint8_t *data, std::size_t size)
{
    uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    // An odd last byte counts as the high half of a word padded with zero.
    if (size % 2)
        sum += uint32_t(data[size - 1]) << 8;
    // One fold can carry again, hence the loop: 0x2FFFF gives 0xFFFF + 2 = 0x10001, then 1 + 1 =
    // 2, and the result is 0xFFFD.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

// Closes the descriptor on every return path of the echo; copying is deleted because two owners
// would close it twice.
class SocketHandle
{
public:
    explicit SocketHandle(int fd)
        : m_fd(fd)
    {}
    ~SocketHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SocketHandle(const SocketHandle &) = delete;
    SocketHandle &operator=(const SocketHandle &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

KvlEchoOutcome systemEcho(const KvlIpAddr &address, uint32_t timeoutMs)
{
    KvlEchoOutcome outcome;
    bool raw = false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        // Kept because the raw attempt overwrites errno; if both fail, the datagram socket's error
        // is the one reported.
        const int datagramError = errno;
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd < 0) {
            outcome.errorCode = uint32_t(datagramError);
            return outcome;
        }
        raw = true;
    }
    SocketHandle socket(fd);

    static std::atomic<uint16_t> sequence{0};
    // Concurrent echoes draw different numbers here, so each can tell its own reply apart; the
    // counter wraps after 65535.
    const uint16_t seq = ++sequence;
    const uint16_t id = uint16_t(::getpid());

    std::array<uint8_t, 8 + kPayloadSize> request{};
    request[0] = ICMP_ECHO;
    request[4] = uint8_t(id >> 8);
    request[5] = uint8_t(id);
    request[6] = uint8_t(seq >> 8);
    request[7] = uint8_t(seq);
    std::memcpy(request.data() + 8, "Data Buffer", 11);
    const uint16_t checksum = icmpChecksum(request.data(), request.size());
    request[2] = uint8_t(checksum >> 8);
    request[3] = uint8_t(checksum);

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(address.toInt());
    QElapsedTimer clock;
    clock.start();
    if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr *>(&target),
                 sizeof target)
        < 0) {
        outcome.errorCode = uint32_t(errno);
        return outcome;
    }
    outcome.sent = true;

    std::array<uint8_t, 1500> reply{};
    for (;;) {
        // The wait shrinks with each pass, so foreign packets cannot extend it: with a 1000 ms
        // time-out and one discarded at 300 ms, the next poll waits at most 700 ms.
        const qint64 left = qint64(timeoutMs) - clock.elapsed();
        if (left <= 0)
            break;
        pollfd waitFor{fd, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got
            = ::recvfrom(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromSize);
        if (got <= 0)
            continue;
        std::size_t offset = 0;
        if (raw) {
            // A raw socket hands over the IP header too, and every ICMP message the host receives.
            offset = std::size_t(reply[0] & 0x0F) * 4;
            if (from.sin_addr.s_addr != target.sin_addr.s_addr)
                continue;
        }
        // The eight header bytes must have arrived before they are read; with a 20-byte IP header
        // on a raw socket that means at least 28.
        if (std::size_t(got) < offset + 8)
            continue;
        const uint8_t *icmp = reply.data() + offset;
        const uint16_t replyId = uint16_t(icmp[4] << 8 | icmp[5]);
        const uint16_t replySeq = uint16_t(icmp[6] << 8 | icmp[7]);
        // A datagram socket's replies carry the identifier the system chose; it delivers only those.
        if (icmp[0] != ICMP_ECHOREPLY || replySeq != seq || (raw && replyId != id))
            continue;
        outcome.replies = 1;
        outcome.replyFrom = KvlIpAddr(ntohl(from.sin_addr.s_addr));
        outcome.replyStatus = 0;
        // Counted from just before the send in whole milliseconds, so a very fast reply gives 0.
        outcome.roundTripMs = uint32_t(clock.elapsed());
        return outcome;
    }
    outcome.errorCode = KvlPingHelper::kTimedOutError;
    return outcome;
}

} // namespace

KvlPingHelper::KvlPingHelper(QObject *parent)
    : QObject(parent)
{}

void KvlPingHelper::handlePingFinished() {}

void KvlPingHelper::setEchoFunction(EchoFunction function)
{
    echoFunction() = std::move(function);
}

KvlEchoOutcome KvlPingHelper::echo(const KvlIpAddr &address, uint32_t timeoutMs)
{
    const EchoFunction &injected = echoFunction();
    return injected ? injected(address, timeoutMs) : systemEcho(address, timeoutMs);
}

QString KvlPingHelper::diagnostic(const KvlIpAddr &address, const KvlEchoOutcome &outcome)
{
    QString text;
    if (outcome.replies > 0) {
        text += "Sent icmp message to " + QString::fromStdString(address.toString()) + "\n";
        text += "Received " + QString::number(outcome.replies)
                + (outcome.replies == 1 ? " icmp message response \n" : " icmp message responses \n");
        text += "Information from the first response: ";
        text += "Received from " + QString::fromStdString(outcome.replyFrom.toString()) + "\n";
        text += "Status = " + QString::number(outcome.replyStatus);
        text += "Roundtrip time = " + QString::number(outcome.roundTripMs) + " milliseconds \n";
    } else {
        text += "Call to IcmpSendEcho failed.\n";
        text += "IcmpSendEcho returned error: " + QString::number(outcome.errorCode);
    }
    return text;
}

KvlPingResult KvlPingHelper::pingHost(const KvlIpAddr &address, uint32_t timeoutMs)
{
    const KvlEchoOutcome outcome = echo(address, timeoutMs);
    KVL_DEBUG("link") << diagnostic(address, outcome).toStdString();
    return outcome.replies > 0 ? KvlPingReplied : KvlPingNoReply;
}
