/*
 * Plays the device end of a control link over TCP or a serial port. Received bytes go to parse,
 * which cuts out and logs frames; answer then applies a fault if one is set, gets the content from
 * answerPayload and sends it through write or hold. Connections and their buffers are handled in
 * the peer thread, while identity, tags, triggers, clock and data-collect settings are shared with
 * the owner's thread under one mutex. A setter therefore takes effect with the next answer built
 * after it.
 */
#include "SimControlPeer.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QPointer>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <map>
#include <utility>

#include "DataCollectEncoder.h"
#include "LittleEndianBytes.h"

namespace {

// Frames longer than this are taken as noise: the host never sends them, and waiting for one would
// stall the device on a stray "*".
constexpr int kMaxRequestPayload = 4096;

// A record given in the identity wins over the built one, so a test can send content the encoders
// would not produce. The other fields are used only when it is empty, and not every type carries
// all of them: type 8 takes just the firmware version.
QByteArray recordFor(const SimIdentity &id)
{
    if (!id.record.isEmpty())
        return id.record;
    switch (id.devType) {
    case 5:
    case 7:
    case 15: {
        ControlEncoder::HFRecord r;
        r.version = 5;
        r.sensitivity = id.sensitivity;
        r.temperature = id.temperature;
        r.humidity = id.humidity;
        r.battStat = 1;
        r.battPercent = id.battPercent;
        r.hardwareRev = 2;
        r.linkType = 1;
        r.firmwareRel = id.firmwareVer;
        r.syncStatus = 1;
        r.timeSrc = 1;
        r.modelString = id.modelString;
        return ControlEncoder::hfRecord(r);
    }
    case 8: {
        ControlEncoder::GTNRecord r;
        r.hardwareRev = 1;
        r.linkType = 1;
        r.firmwareRel = id.firmwareVer;
        return ControlEncoder::gtnRecord(r);
    }
    case 13: {
        ControlEncoder::DepotRecord r;
        r.hddSpace = 512ull << 30;
        r.modelString = id.modelString;
        r.battPercent = id.battPercent;
        return ControlEncoder::depotRecord(r);
    }
    // An unknown type still gets one zero byte, so the record is not empty.
    default:
        return QByteArray(1, '\0');
    }
}

// Tags of a "D" request: setup type, tag count, then key, length, value per tag.
QList<ControlEncoder::Tag> parseTags(const QByteArray &p)
{
    QList<ControlEncoder::Tag> tags;
    // The first tag starts after the two 16-bit fields. The count is not read: the loop runs by
    // size, so a 12-byte payload with one 4-byte value goes from 4 to 12 and ends.
    qsizetype at = 4;
    while (at + 4 <= p.size()) {
        ControlEncoder::Tag t;
        t.key = leU16At(p, size_t(at));
        const int len = leU16At(p, size_t(at + 2));
        // A length that runs past the end gives a shortened value, since mid stops at the last
        // byte. The step below then passes the end and finishes the loop.
        t.value = p.mid(at + 4, len);
        tags.append(t);
        at += 4 + len;
    }
    return tags;
}

// Replaces held tags by key and appends new ones, so held keeps one tag per key. When given
// repeats a key, its last value stays.
void mergeTags(QList<ControlEncoder::Tag> &held, const QList<ControlEncoder::Tag> &given)
{
    for (const ControlEncoder::Tag &t : given) {
        auto it = std::find_if(held.begin(), held.end(),
                               [&](const ControlEncoder::Tag &h) { return h.key == t.key; });
        if (it != held.end())
            *it = t;
        else
            held.append(t);
    }
    // Sorted by key, so the answers list tags in the same order whatever order they were set in.
    std::sort(held.begin(), held.end(),
              [](const ControlEncoder::Tag &a, const ControlEncoder::Tag &b) { return a.key < b.key; });
}

} // namespace

struct SimControlPeer::Private
{
    // Shared with the owner's thread, under the mutex.
    mutable QMutex mutex;
    SimIdentity identity;
    // Kept with one entry per key in ascending order, as every change goes through mergeTags.
    QList<ControlEncoder::Tag> tags;
    uint8_t jobStatus = 0;
    // While not empty, this is the whole "D" answer.
    QByteArray jobError;
    // Whole records as "S" payloads, with the trigger number in byte 2.
    QList<QByteArray> triggers;
    uint8_t triggerError = 0;
    // Holding the difference rather than a time lets the device clock run on by itself after it is
    // set.
    int64_t clockOffset = 0; // device seconds minus system seconds
    bool timeAllOnes = false;
    ControlEncoder::TimeSync timeSync;
    int dcRate = 64000;
    int dcBits = 24;
    // 0 or less means that dataCollectPayload derives the block size from the rate.
    int dcBlock = 0;
    SimSignal dcSignal = SimSignal::sine(1000.0);
    // Counts down by one with each data-collect answer.
    int moreAtOnce = 0;
    QList<SimFrame> frames;

    // Peer thread only.
    QString ptyPath;
    QTcpServer *server = nullptr;
    QSerialPort *serial = nullptr;
    struct Conn
    {
        QByteArray buf;
        bool stalled = false;
        bool stalledUntilCleared = false;
        // True from a late or split answer until its last part is written; meanwhile other output
        // goes to pending.
        bool holding = false;
        QList<QByteArray> pending;
    };
    std::map<QIODevice *, Conn> conns;
    // Position in the signal of the next wave sample to send. It moves under the mutex, because
    // dataCollectSamples reads it from the owner's thread.
    uint64_t dcSample = 0;
    // The sampling clock of the wave blocks: started by the first wave request after a change of rate or
    // block size, at the signal's sample dcClockSample.
    qint64 dcClockMs = -1;
    uint64_t dcClockSample = 0;
    // Device time of sample 0, taken at the first data-collect request and kept from then on. -1
    // means not taken yet.
    int64_t dcFirstSecond = -1;
    uint16_t dcWaveSeq = 0;
    uint16_t dcSpecSeq = 0;
};

SimControlPeer::SimControlPeer(const QHostAddress &address, const SimIdentity &identity, quint16 port,
                               QObject *parent)
    : SimControlPeer(address, port, identity, QString())
{
    setParent(parent);
}

std::unique_ptr<SimControlPeer>
SimControlPeer::onSerialPort(const QString &ptyPath, const SimIdentity &identity,
                             const std::function<void(SimControlPeer &)> &setUp)
{
    return std::unique_ptr<SimControlPeer>(new SimControlPeer(QHostAddress(), 0, identity, ptyPath, setUp));
}

// Both public ways to build a peer end here; a non-empty ptyPath selects the serial link. The
// order matters: the private data must exist before setUp calls any setter, and setUp must finish
// before the port opens.
SimControlPeer::SimControlPeer(const QHostAddress &address, quint16 port, const SimIdentity &identity,
                               const QString &ptyPath, const std::function<void(SimControlPeer &)> &setUp)
    : SimPeer(address, port, nullptr)
    , d(std::make_unique<Private>())
{
    d->identity = identity;
    d->ptyPath = ptyPath;
    if (setUp)
        setUp(*this);

    runInPeer([this, address, port] {
        if (!d->ptyPath.isEmpty()) {
            d->serial = new QSerialPort(peerContext());
            d->serial->setPortName(d->ptyPath);
            if (!d->serial->open(QIODevice::ReadWrite)) {
                setListening(false,
                             QStringLiteral("cannot open %1: %2").arg(d->ptyPath, d->serial->errorString()));
                return;
            }
            // A serial port has no accept step, so the open port counts as one connection for the
            // peer's whole life.
            addConnection(d->serial);
            setListening(true);
            return;
        }
        d->server = new QTcpServer(peerContext());
        QObject::connect(d->server, &QTcpServer::newConnection, d->server, [this] {
            // One newConnection signal can stand for several waiting clients, so the queue is
            // emptied each time.
            while (QTcpSocket *s = d->server->nextPendingConnection()) {
                // Without this the system may gather small writes, and the parts of a split answer
                // could reach the host together.
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                // The entry goes first, so that timers still waiting for this socket find no
                // connection and do nothing.
                QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
                    d->conns.erase(s);
                    s->deleteLater();
                    noteConnection(false);
                });
                addConnection(s);
            }
        });
        listenOn(d->server);
    });
}

SimControlPeer::~SimControlPeer()
{
    // Must happen here: the base destructor runs after d is gone, while the handlers in the peer
    // thread still use d.
    shutdown();
}

void SimControlPeer::addConnection(QIODevice *io)
{
    d->conns[io] = Private::Conn{};
    QObject::connect(io, &QIODevice::readyRead, io, [this, io] { parse(io); });
    noteConnection(true);
}

// Collects bytes and takes out as many whole frames as they hold. A frame is "*", the code, a
// 16-bit length, the payload and a 16-bit CRC, low bytes first, so one with an empty payload is 6
// bytes and one with 4 payload bytes is 10.
void SimControlPeer::parse(QIODevice *io)
{
    {
        // A stalled connection leaves its bytes unread in the device; resume calls parse again to
        // fetch them.
        auto it = d->conns.find(io);
        if (it == d->conns.end() || it->second.stalled)
            return;
        it->second.buf += io->readAll();
    }
    for (;;) {
        // Looked up again for each frame: an answer may drop or stall this connection.
        auto it = d->conns.find(io);
        if (it == d->conns.end() || it->second.stalled)
            return;
        QByteArray &buf = it->second.buf;
        const qsizetype star = buf.indexOf('*');
        if (star < 0) {
            buf.clear();
            return;
        }
        // Bytes before the "*" are noise and are dropped without a log entry.
        buf.remove(0, star);
        // The length field ends at byte 3, so it can't be read any earlier.
        if (buf.size() < 4)
            return;
        const int len = leU16At(buf, 2);
        if (len > kMaxRequestPayload) {
            // Only the "*" is dropped, not the claimed length, so a real frame that starts within
            // these bytes is still found.
            buf.remove(0, 1);
            continue;
        }
        if (buf.size() < 6 + len)
            return;
        SimFrame f;
        f.steadyMs = simSteadyMs();
        f.raw = buf.left(6 + len);
        f.code = f.raw[1];
        f.payload = f.raw.mid(4, len);
        // The CRC covers everything before it, including the "*" and the length.
        f.crcOk = ControlEncoder::crc16Arc(f.raw.left(4 + len)) == leU16At(f.raw, size_t(4) + size_t(len));
        // Taken out before answering, as the answer may stall the connection and the frame must
        // not be parsed twice on resume.
        buf.remove(0, 6 + len);
        {
            // The lock ends with this block because answerPayload takes the same mutex, which is
            // not recursive. Logging before answering also means that a host holding the answer
            // can count on the frame being in the log.
            QMutexLocker lock(&d->mutex);
            d->frames.append(f);
        }
        postToOwner([this, f] { emit frameReceived(f); });
        if (f.crcOk)
            answer(io, f);
    }
}

// Refuse closes only the listening socket: connections already open stay up and are still
// answered. A serial peer has no server, so Refuse changes nothing there.
void SimControlPeer::faultsChanged(bool cleared)
{
    if (d->server) {
        const bool refuse = hasFault(SimFault::Refuse);
        if (refuse && d->server->isListening()) {
            d->server->close();
        } else if (!refuse && !d->server->isListening()) {
            listenOn(d->server);
        }
    }
    if (cleared) {
        // resume changes the entries but does not add or remove any, so the loop over the map
        // stays valid.
        for (auto &[io, c] : d->conns)
            if (c.stalled)
                resume(io);
    }
}

void SimControlPeer::resume(QIODevice *io)
{
    auto it = d->conns.find(io);
    if (it == d->conns.end())
        return;
    it->second.stalled = false;
    it->second.stalledUntilCleared = false;
    // The connection may be gone before the timer fires; the guard is null then.
    QPointer<QIODevice> guard(io);
    // Later, so that a resume from within a fault change does not parse inside the caller's loop.
    QTimer::singleShot(0, io, [this, guard] {
        if (guard)
            parse(guard);
    });
}

// Builds the answer and carries out what the request changes, all under one lock so that no setter
// comes in between. An empty payload is a valid answer, hence the separate flag, which is false
// only for unknown codes.
QByteArray SimControlPeer::answerPayload(const SimFrame &f, bool *answers)
{
    *answers = true;
    QMutexLocker lock(&d->mutex);
    const QByteArray &p = f.payload;
    switch (f.code) {
    case 'E': {
        ControlEncoder::Enquiry e;
        e.serial = d->identity.serial;
        e.firmwareVer = d->identity.firmwareVer;
        e.buildDate = d->identity.buildDate;
        e.devType = d->identity.devType;
        e.status = d->identity.status;
        e.record = recordFor(d->identity);
        return ControlEncoder::enquiryPayload(e);
    }
    case 'A': {
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        // A shorter request only reads the clock. A time one hour ahead of the system gives an
        // offset of 3600, and every later reading is then 3600 seconds ahead.
        if (p.size() >= 4) {
            const int32_t t = int32_t(leU32At(p, 0));
            if (t != -1)
                d->clockOffset = int64_t(t) - now;
        }
        return ControlEncoder::setTimePayload(d->timeAllOnes ? -1 : int32_t(now + d->clockOffset));
    }
    case 'Y':
    case 'U':
    case 'V':
    case 'B':
        if (f.code == 'U')
            d->triggers.clear();
        return {};
    case 'D': {
        // Returns before the merge and the signal, so a refused job set-up leaves no trace in the
        // held tags.
        if (!d->jobError.isEmpty())
            return d->jobError;
        const QList<ControlEncoder::Tag> given = parseTags(p);
        mergeTags(d->tags, given);
        // The signal carries only the tags of this request, while the answer lists all held ones.
        postToOwner([this, given] { emit jobSetupReceived(given); });
        return ControlEncoder::jobSetupPayload(d->tags);
    }
    case 'F':
        return ControlEncoder::jobSetupEnqPayload(d->tags, d->jobStatus);
    case 'R':
        return ControlEncoder::triggerListPayload(d->triggers);
    case 'S': {
        // A record too short to hold a number is not stored but is still echoed. A known number is
        // overwritten in place, so the list keeps its order.
        if (p.size() >= 3) {
            auto it = std::find_if(d->triggers.begin(), d->triggers.end(),
                                   [&](const QByteArray &r) { return r.size() >= 3 && r[2] == p[2]; });
            if (it != d->triggers.end())
                *it = p;
            else
                d->triggers.append(p);
        }
        return ControlEncoder::triggerSetupPayload(d->triggerError, p);
    }
    case '[':
        return ControlEncoder::timeSyncPayload(d->timeSync);
    case 'C':
        return dataCollectPayload(p.isEmpty() ? uint8_t(0) : uint8_t(p[0]));
    default:
        *answers = false;
        return {};
    }
}

// Called with the mutex held.
QByteArray SimControlPeer::dataCollectPayload(uint8_t mask)
{
    const int rate = std::max(d->dcRate, 1);
    int block = d->dcBlock;
    if (block <= 0) {
        // Whole blocks per second, so that some block starts each second (sampsIntoSec 0).
        int n = (rate + 4095) / 4096;
        while (rate % n != 0)
            ++n;
        block = rate / n;
    }
    if (d->dcFirstSecond < 0)
        d->dcFirstSecond = QDateTime::currentSecsSinceEpoch() + d->clockOffset;
    // A block is sent once all its samples are due by the clock; one is ready at the first request, as
    // the device sampled before it was asked. Blocks not fetched wait, none is dropped.
    bool waveDue = false;
    bool moreDue = false;
    if (mask & 0x20) {
        const qint64 now = simSteadyMs();
        if (d->dcClockMs < 0) {
            d->dcClockMs = now;
            d->dcClockSample = d->dcSample;
        }
        // The extra block makes the first one ready at once. At 64000 with blocks of 4000, due is
        // 4000 at the start, so block one goes out. The second needs 8000: after 62 ms due is
        // 7968, after 63 ms it is 8032.
        const uint64_t due
            = d->dcClockSample + uint64_t(rate) * uint64_t(now - d->dcClockMs) / 1000 + uint64_t(block);
        waveDue = d->dcSample + uint64_t(block) <= due;
        moreDue = d->dcSample + 2 * uint64_t(block) <= due;
    }
    // Both are taken before dcSample moves on, so they give the time of the block's first sample.
    // At 64000, sample 68000 is 4000 samples into the second after dcFirstSecond.
    const uint32_t intoSec = uint32_t(d->dcSample % uint64_t(rate));
    const int32_t second = int32_t(d->dcFirstSecond + int64_t(d->dcSample / uint64_t(rate)));

    DataCollectEncoder enc;
    if (mask & 0x01)
        enc.skipped(0, 0);
    if (mask & 0x02)
        enc.humidity(int16_t(d->identity.humidity));
    if (mask & 0x04)
        enc.temperature(d->identity.temperature);
    if (mask & 0x10) {
        DcSpectrum s;
        s.seqNum = d->dcSpecSeq++;
        s.sampleRate = uint32_t(rate);
        s.sensitivity = d->identity.sensitivity;
        s.bins = d->dcSignal.spectrum(512, 1024, rate);
        enc.spectrum(s);
    }
    if (waveDue) {
        DcWaveBlock w;
        w.seqNum = d->dcWaveSeq++;
        // Any depth other than 16 is sent as 3 bytes per sample.
        const int bytes = d->dcBits == 16 ? 2 : 3;
        w.dataFormat = uint8_t(bytes * 8);
        w.sampleRate = uint32_t(rate);
        w.sensitivity = d->identity.sensitivity;
        w.samples.reserve(size_t(block) * size_t(bytes));
        for (int i = 0; i < block; ++i) {
            // For 16 bits the lowest byte is shifted out. 0x123456 goes out as 56 34 12 in 3
            // bytes, or as 34 12 in 2.
            const int32_t v = d->dcSignal.sample(d->dcSample + uint64_t(i), rate) >> (bytes == 2 ? 8 : 0);
            for (int k = 0; k < bytes; ++k)
                w.samples.push_back(uint8_t(uint32_t(v) >> (8 * k)));
        }
        enc.wave(w);
        // Only a block that was sent moves the position, so the next block joins on without a gap.
        d->dcSample += uint64_t(block);
    }
    if (mask & 0x08) {
        if (mask & 0x10)
            enc.specTime(intoSec, second);
        // Without a wave block in this answer there is nothing for the entry to date, so it is
        // left out.
        if (waveDue)
            enc.wavTime(intoSec, second);
    }
    // The host is asked back at once while another whole block is due, so that a device polled more
    // slowly than its blocks fill still sends every one of them in time.
    if (d->moreAtOnce > 0) {
        --d->moreAtOnce;
        enc.nextAtOnce();
    } else if (moreDue) {
        enc.nextAtOnce();
    }
    const std::vector<uint8_t> payload = enc.payload();
    return QByteArray(reinterpret_cast<const char *>(payload.data()), qsizetype(payload.size()));
}

// Takes at most one fault for the request. Silent, Drop and Stall return before answerPayload, so
// the request changes nothing on the device. With the other faults the request is carried out in
// full and only the bytes sent back differ.
void SimControlPeer::answer(QIODevice *io, const SimFrame &f)
{
    using K = SimFault;
    const std::optional<SimFault> fault
        = takeFault(f.code, {K::Drop, K::Stall, K::Garbage, K::BadCrc, K::Split, K::TwoFrames, K::Undecodable,
                             K::Late, K::Silent, K::Replace});
    const SimFault::Kind kind = fault ? fault->kind : K::Refuse; // Refuse here means "no fault"
    if (kind == K::Silent)
        return;
    if (kind == K::Drop) {
        // For a socket the disconnected handler may remove the connection during this call, so
        // nothing after it may use the entry.
        if (auto *s = qobject_cast<QTcpSocket *>(io))
            s->disconnectFromHost();
        else
            io->close();
        return;
    }
    if (kind == K::Stall) {
        Private::Conn &c = d->conns[io];
        c.stalled = true;
        // The request that met the stall is never answered. After arg milliseconds, or when faults
        // are cleared if arg is 0 or less, parsing goes on with the frames behind it.
        c.stalledUntilCleared = fault->arg <= 0;
        if (fault->arg > 0) {
            QPointer<QIODevice> guard(io);
            QTimer::singleShot(fault->arg, io, [this, guard] {
                if (guard)
                    resume(guard);
            });
        }
        return;
    }

    bool answers = false;
    QByteArray payload = answerPayload(f, &answers);
    if (!answers)
        return;
    // The payload is exchanged before framing, so the host gets a valid CRC around content it
    // can't decode. Replace instead sends its bytes with no frame added.
    if (kind == K::Undecodable)
        payload = fault->bytes.isEmpty() ? QByteArray(1, '\xFF') : fault->bytes;
    QByteArray out = kind == K::Replace ? fault->bytes : ControlEncoder::frame(f.code, payload);
    if (kind == K::BadCrc) {
        // Inverting both CRC bytes makes sure that the result differs from the right one.
        out[out.size() - 1] = char(~uint8_t(out[out.size() - 1]));
        out[out.size() - 2] = char(~uint8_t(out[out.size() - 2]));
    } else if (kind == K::Garbage) {
        out.prepend(fault->bytes.isEmpty() ? QByteArray("xy\x01z") : fault->bytes);
    } else if (kind == K::TwoFrames) {
        out += fault->bytes.isEmpty() ? out : fault->bytes;
    }

    Private::Conn &c = d->conns[io];
    // A Late or Split fault taken while holding adds no delay of its own; the answer just joins
    // the queue.
    if (c.holding) {
        // A late or split answer is still on its way: later answers follow it, as on a real link.
        c.pending.append(out);
        return;
    }
    if (kind == K::Late) {
        c.holding = true;
        hold(io, std::max(fault->arg, 0), out);
    } else if (kind == K::Split) {
        // The clamp lets a test ask for any split point: 0 holds back the whole answer, and one
        // past the end sends it whole at once.
        const qsizetype k = std::clamp<qsizetype>(fault->arg, 0, out.size());
        write(io, out.left(k));
        c.holding = true;
        hold(io, 30, out.mid(k));
    } else {
        write(io, out);
    }
}

void SimControlPeer::write(QIODevice *io, const QByteArray &bytes)
{
    // A serial port closed by Drop keeps its connection entry, so later output can still come
    // here.
    if (!io->isOpen())
        return;
    io->write(bytes);
    // Sends the bytes now, so that each write leaves on its own.
    if (auto *s = qobject_cast<QTcpSocket *>(io))
        s->flush();
}

// Sends bytes after ms milliseconds, then everything queued meanwhile, in order. The caller sets
// holding first, and it is cleared here only after the queue is written, so that no later answer
// overtakes.
void SimControlPeer::hold(QIODevice *io, int ms, const QByteArray &bytes)
{
    QPointer<QIODevice> guard(io);
    QTimer::singleShot(ms, io, [this, guard, bytes] {
        auto it = guard ? d->conns.find(guard.data()) : d->conns.end();
        if (it == d->conns.end())
            return;
        write(guard, bytes);
        // Takes the queue out of the connection before writing, which leaves it empty for the next
        // hold.
        for (const QByteArray &b : std::exchange(it->second.pending, {}))
            write(guard, b);
        it->second.holding = false;
    });
}

QList<SimFrame> SimControlPeer::frames() const
{
    QMutexLocker lock(&d->mutex);
    return simRecordsCopy(d->frames);
}

QList<SimFrame> SimControlPeer::framesWithCode(char code) const
{
    QList<SimFrame> out;
    // Filters a copy, so the lock is not held during the loop and must not be taken here.
    for (const SimFrame &f : frames())
        if (f.code == code)
            out.append(f);
    return out;
}

void SimControlPeer::clearFrames()
{
    QMutexLocker lock(&d->mutex);
    d->frames.clear();
}

void SimControlPeer::disconnectClients()
{
    runInPeer([this] {
        // Gathered first, as disconnecting may erase entries from the map at once and break a loop
        // over it. A serial link stays open.
        std::vector<QIODevice *> ios;
        for (auto &[io, c] : d->conns)
            ios.push_back(io);
        for (QIODevice *io : ios) {
            if (auto *s = qobject_cast<QTcpSocket *>(io))
                s->disconnectFromHost();
        }
    });
}

void SimControlPeer::sendRaw(const QByteArray &bytes)
{
    runInPeer([this, bytes] {
        for (auto &[io, c] : d->conns) {
            // Queued behind a held answer, so that raw bytes never land in the middle of a split
            // frame.
            if (c.holding)
                c.pending.append(bytes);
            else
                write(io, bytes);
        }
    });
}

void SimControlPeer::setIdentity(const SimIdentity &identity)
{
    QMutexLocker lock(&d->mutex);
    d->identity = identity;
}

SimIdentity SimControlPeer::identity() const
{
    QMutexLocker lock(&d->mutex);
    return d->identity;
}

void SimControlPeer::setJobTags(const QList<ControlEncoder::Tag> &tags)
{
    QMutexLocker lock(&d->mutex);
    d->tags.clear();
    // Going through the merge puts the tags in key order and removes repeated keys, as a "D"
    // request would.
    mergeTags(d->tags, tags);
}

QList<ControlEncoder::Tag> SimControlPeer::jobTags() const
{
    QMutexLocker lock(&d->mutex);
    return simRecordsCopy(d->tags);
}

void SimControlPeer::setJobSetupStatus(uint8_t status)
{
    QMutexLocker lock(&d->mutex);
    d->jobStatus = status;
}

void SimControlPeer::setJobSetupError(const QByteArray &errorPayload)
{
    QMutexLocker lock(&d->mutex);
    d->jobError = errorPayload;
}

void SimControlPeer::setTriggers(const QList<QByteArray> &records)
{
    QMutexLocker lock(&d->mutex);
    d->triggers = records;
}

QList<QByteArray> SimControlPeer::triggers() const
{
    QMutexLocker lock(&d->mutex);
    return simRecordsCopy(d->triggers);
}

void SimControlPeer::setTriggerError(uint8_t verdict)
{
    QMutexLocker lock(&d->mutex);
    d->triggerError = verdict;
}

void SimControlPeer::setClock(int32_t secs)
{
    QMutexLocker lock(&d->mutex);
    d->clockOffset = int64_t(secs) - QDateTime::currentSecsSinceEpoch();
}

int32_t SimControlPeer::clock() const
{
    QMutexLocker lock(&d->mutex);
    return int32_t(QDateTime::currentSecsSinceEpoch() + d->clockOffset);
}

void SimControlPeer::setTimeAnswerAllOnes(bool on)
{
    QMutexLocker lock(&d->mutex);
    d->timeAllOnes = on;
}

void SimControlPeer::setTimeSync(const ControlEncoder::TimeSync &t)
{
    QMutexLocker lock(&d->mutex);
    d->timeSync = t;
}

void SimControlPeer::setDataCollect(int rate, int bits, const SimSignal &signal, int blockSamples)
{
    QMutexLocker lock(&d->mutex);
    // The clock goes on through a change of depth or sound, as the device's sampling does.
    if (rate != d->dcRate || blockSamples != d->dcBlock)
        d->dcClockMs = -1;
    d->dcRate = rate;
    d->dcBits = bits;
    d->dcSignal = signal;
    d->dcBlock = blockSamples;
}

uint64_t SimControlPeer::dataCollectSamples() const
{
    QMutexLocker lock(&d->mutex);
    return d->dcSample;
}

void SimControlPeer::setMoreAtOnce(int answers)
{
    QMutexLocker lock(&d->mutex);
    d->moreAtOnce = answers;
}
