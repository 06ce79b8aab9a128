/*
 * Answers UDP configuration requests from one socket that lives in the peer thread. Each datagram
 * is decoded, matched against the held settings and recorded; a queued fault may then alter, delay
 * or suppress the answer before it goes to the sender's address at the port the request named.
 * Callers' threads share the settings, the verdict and the records with the peer thread under one
 * mutex, so a change they make counts from the next request on.
 */
#include "SimDiscoveryPeer.h"

#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

// The mutex guards settings, verdict and requests. The socket needs no lock because only the peer
// thread touches it; null means nothing is bound.
struct SimDiscoveryPeer::Private
{
    mutable QMutex mutex;
    DuzudEncoder::NetSettings settings;
    int16_t verdict = 0;
    QList<SimDatagram> requests;
    QUdpSocket *socket = nullptr;
};

SimDiscoveryPeer::SimDiscoveryPeer(const QHostAddress &address, const DuzudEncoder::NetSettings &settings,
                                   quint16 port, QObject *parent)
    : SimPeer(address, port, parent)
    , d(std::make_unique<Private>())
{
    d->settings = settings;
    // Blocks until bind() has run, so the constructor returns with the outcome already in
    // isListening() and errorString().
    runInPeer([this] { bind(); });
}

SimDiscoveryPeer::~SimDiscoveryPeer()
{
    // Must run while d still exists: it deletes the socket in the peer thread, and the handlers
    // there use d.
    shutdown();
}

void SimDiscoveryPeer::bind()
{
    d->socket = new QUdpSocket(peerContext());
    if (!d->socket->bind(address(), port(), QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        setListening(false, QStringLiteral("cannot bind %1:%2: %3")
                                .arg(address().toString())
                                .arg(port())
                                .arg(d->socket->errorString()));
        delete d->socket;
        d->socket = nullptr;
        return;
    }
    QObject::connect(d->socket, &QUdpSocket::readyRead, d->socket, [this] {
        // Drains the queue, since readyRead is not emitted again for datagrams left pending.
        while (d->socket && d->socket->hasPendingDatagrams()) {
            const QNetworkDatagram dg = d->socket->receiveDatagram();
            onDatagram(dg.data(), dg.senderAddress(), quint16(dg.senderPort()));
        }
    });
    setListening(true);
}

// Compares the wanted state with the socket instead of using the argument, so unrelated faults
// leave an open socket alone. After a failed bind, a change of the fault list without Refuse in it
// tries to bind again.
void SimDiscoveryPeer::faultsChanged(bool)
{
    const bool refuse = hasFault(SimFault::Refuse);
    if (refuse && d->socket) {
        delete d->socket;
        d->socket = nullptr;
        setListening(false, QStringLiteral("refusing"));
    } else if (!refuse && !d->socket) {
        bind();
    }
}

void SimDiscoveryPeer::onDatagram(const QByteArray &data, const QHostAddress &sender, quint16 senderPort)
{
    SimDatagram r;
    r.steadyMs = simSteadyMs();
    r.sender = sender;
    r.senderPort = senderPort;
    r.raw = data;
    QByteArray answer;
    // A datagram that does not decode is still recorded, with code 0 and no answer.
    if (const std::optional<DuzudEncoder::Request> req = DuzudEncoder::decodeRequest(data)) {
        r.code = req->code;
        r.answerPort = req->responsePort;
        QMutexLocker lock(&d->mutex);
        DuzudEncoder::NetSettings &s = d->settings;
        const bool typeOk = req->deviceType == s.deviceType;
        const bool serialOk = req->serial == s.serial;
        // Zero is a wildcard for "W" only: a device of type 5, serial 501 answers type 0 with
        // serial 501, but not type 4 with serial 501.
        if (req->code == 'W' && (typeOk || req->deviceType == 0) && (serialOk || req->serial == 0)) {
            answer = DuzudEncoder::networkAnswer(s);
        } else if (req->code == 'X' && typeOk && serialOk) {
            // s refers to the stored settings, so an accepted change is in place before the answer
            // is built from it; a rejected one reports the old values. The MAC is kept whatever
            // the request carries.
            if (d->verdict == 0) {
                DuzudEncoder::NetSettings next = req->settings;
                next.mac = s.mac;
                s = next;
            }
            answer = DuzudEncoder::changeNetworkAnswer(s, d->verdict);
        } else if (req->code == 'Y') {
            // "MAC=aa:bb:cc:dd:ee:ff;PORT=n"
            const QList<QByteArray> parts = req->text.split(';');
            QByteArray mac;
            for (const QByteArray &p : parts) {
                if (p.startsWith("MAC="))
                    mac = p.mid(4).toLower();
                else if (p.startsWith("PORT="))
                    r.answerPort = quint16(p.mid(5).toUInt());
            }
            // Builds the MAC as lower-case, two-digit hex to match the lowered request text: octet
            // 0x0A gives "0a", not "a".
            QByteArray own;
            for (int i = 0; i < 6; ++i)
                own += QByteArray::number(s.mac[size_t(i)], 16).rightJustified(2, '0') + (i < 5 ? ":" : "");
            if (mac == own)
                answer = DuzudEncoder::resetAnswer(s.mac);
        }
        // Set before faults apply, so a request whose answer is then silenced still counts as
        // answered.
        r.answered = !answer.isEmpty();
    }
    {
        // Recorded before the answer is sent, so a test that holds the answer also finds the
        // request.
        QMutexLocker lock(&d->mutex);
        d->requests.append(r);
    }
    postToOwner([this, r] { emit requestReceived(r); });
    if (answer.isEmpty() || r.answerPort == 0)
        return;

    using K = SimFault;
    // Taken only once there is an answer to spoil; requests that match nothing use up no fault.
    const std::optional<SimFault> f
        = takeFault(r.code, {K::Silent, K::Late, K::TwoFrames, K::Split, K::Garbage, K::BadCrc});
    const K::Kind kind = f ? f->kind : K::Refuse; // Refuse here means "no fault"
    if (kind == K::Silent)
        return;
    if (kind == K::TwoFrames)
        answer += answer;
    else if (kind == K::Garbage)
        answer.prepend(f->bytes.isEmpty() ? QByteArray("xy\x01z") : f->bytes);
    else if (kind == K::BadCrc)
        answer[answer.size() - 1] = char(~uint8_t(answer[answer.size() - 1]));
    // Split keeps at least one byte on each side: for a 40-byte answer, `arg` 0 gives 1 and 39
    // bytes, `arg` 100 gives 39 and 1.
    QList<QByteArray> datagrams{answer};
    if (kind == K::Split) {
        const qsizetype k = std::clamp<qsizetype>(f->arg, 1, answer.size() - 1);
        datagrams = {answer.left(k), answer.mid(k)};
    }
    auto send = [this, datagrams, sender, port = r.answerPort] {
        // A late answer may come due after Refuse has closed the socket.
        if (!d->socket)
            return;
        for (const QByteArray &g : datagrams)
            d->socket->writeDatagram(g, sender, port);
    };
    if (kind == K::Late)
        QTimer::singleShot(std::max(f->arg, 0), peerContext(), send);
    else
        send();
}

void SimDiscoveryPeer::setSettings(const DuzudEncoder::NetSettings &settings)
{
    QMutexLocker lock(&d->mutex);
    d->settings = settings;
}

DuzudEncoder::NetSettings SimDiscoveryPeer::settings() const
{
    QMutexLocker lock(&d->mutex);
    return d->settings;
}

void SimDiscoveryPeer::setChangeVerdict(int16_t code)
{
    QMutexLocker lock(&d->mutex);
    d->verdict = code;
}

QList<SimDatagram> SimDiscoveryPeer::requests() const
{
    QMutexLocker lock(&d->mutex);
    return simRecordsCopy(d->requests);
}
