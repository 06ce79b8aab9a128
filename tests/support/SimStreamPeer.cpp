#include "SimStreamPeer.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <list>
#include <utility>

#include "StreamEncoder.h"

namespace {

// Largest payload a stream frame carries (16-bit length), less room for the chunk headers.
constexpr int kMaxDataBytes = 65000;
// As fast as read: keep at most this much waiting in the socket.
constexpr qint64 kFastBacklog = 1 << 20;
// Shortest wait between two passes of a connection that is waiting for nothing in particular.
constexpr int kTickMs = 10;
constexpr qint64 kNever = std::numeric_limits<qint64>::max();
// A data frame up to its samples: frame header (4), event key chunk (4 + 12), data chunk header (4 + 8).
constexpr int kDataFrameHeadBytes = 32;
// Bytes one pass may produce before the peer's event loop gets a turn again: a reader that keeps up
// would otherwise keep the loop producing for ever, and the stop message would never be read.
constexpr qsizetype kSliceBytes = 512 * 1024;

QByteArray bytes(const StreamEncoder::Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

uint16_t beU16(const QByteArray &b, qsizetype at)
{
    return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}

uint8_t *putBe16(uint8_t *p, uint16_t v)
{
    *p++ = uint8_t(v >> 8);
    *p++ = uint8_t(v);
    return p;
}

uint8_t *putBe32(uint8_t *p, uint32_t v)
{
    return putBe16(putBe16(p, uint16_t(v >> 16)), uint16_t(v));
}

// Writes into `frame` the data frame StreamEncoder::frame('1', cat({eventKey(0, timeStamp, seqNum),
// dataChunk(sampleNum, 1, format, numSamples, samples)})) would make, with room left for sampleBytes
// bytes of samples after the returned pointer: one buffer per connection, no bytes built twice.
uint8_t *dataFrameHead(QByteArray &frame, int32_t timeStamp, uint64_t seqNum, uint32_t sampleNum,
                       uint8_t format, uint16_t numSamples, int sampleBytes)
{
    frame.resize(kDataFrameHeadBytes + sampleBytes);
    uint8_t *p = reinterpret_cast<uint8_t *>(frame.data());
    *p++ = '1';
    *p++ = '*';
    p = putBe16(p, uint16_t(kDataFrameHeadBytes - 4 + sampleBytes));
    *p++ = 'A';
    *p++ = 0;
    p = putBe16(p, 12);
    p = putBe32(p, uint32_t(timeStamp));
    p = putBe32(p, uint32_t(seqNum >> 32));
    p = putBe32(p, uint32_t(seqNum));
    *p++ = 'B';
    *p++ = 0;
    p = putBe16(p, uint16_t(8 + sampleBytes));
    p = putBe32(p, sampleNum);
    *p++ = 1;
    *p++ = format;
    return putBe16(p, numSamples);
}

// Samples at 24-bit scale as `Width` bytes each (16-bit: the top two), in either byte order.
template<int Width, bool BigEndian>
void packSamples(const int32_t *values, std::size_t count, uint8_t *out)
{
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t v = uint32_t(Width == 2 ? values[i] >> 8 : values[i]);
        for (int k = 0; k < Width; ++k)
            *out++ = uint8_t(v >> (BigEndian ? 8 * (Width - 1 - k) : 8 * k));
    }
}

void packSamples(const int32_t *values, std::size_t count, int width, bool bigEndian, uint8_t *out)
{
    if (width == 2)
        bigEndian ? packSamples<2, true>(values, count, out) : packSamples<2, false>(values, count, out);
    else
        bigEndian ? packSamples<3, true>(values, count, out) : packSamples<3, false>(values, count, out);
}

uint64_t ceilDiv(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

} // namespace

quint16 simStreamPort(SimStreamKind kind)
{
    switch (kind) {
    case SimStreamKind::Wav:
        return 51678;
    case SimStreamKind::Fft:
        return 51679;
    case SimStreamKind::Epoch:
        return 51680;
    case SimStreamKind::Sensor:
        return 51681;
    }
    return 0;
}

struct SimStreamPeer::Conn
{
    QTcpSocket *socket = nullptr;
    QByteArray in;
    bool streaming = false;
    bool silent = false;
    qint64 startMs = 0;
    int64_t t0 = 0;    // time stamp of the first event, seconds since 1970
    uint64_t sent = 0; // WAV samples or spectra sent since the start
    int64_t lastEvent = -1;
    uint64_t seqOffset = 0; // sequence numbers skipped by gaps
    int bits = 24;          // WAV width and byte order of the event being sent
    bool bigEndian = false;
    uint16_t minutes = 0;
    uint16_t flags = 0;
    qint64 lastStatusMs = 0;
    qint64 stallUntil = 0; // steady ms; -1 until faults are cleared
    bool holding = false;  // a split frame is on its way: later bytes wait
    QList<QByteArray> pending;
    QByteArray held;        // first frame of a two-frame write
    bool pumping = false;   // a write may report bytes written from inside itself: no re-entry
    qint64 nextMs = kNever; // steady ms at which this connection has something to send next
    QByteArray frame;       // the data frame being made, reused
    std::vector<int32_t> values;
};

struct SimStreamPeer::Private
{
    mutable QMutex mutex;
    SimStreamConfig config;
    QList<SimStreamControl> controls;
    int streaming = 0;
    int events = 0;
    int frames = 0;
    qint64 samples = 0;
    QList<qint64> runs;
    qint64 maxLateMs = 0; // of the current run's WAV frames

    QTcpServer *server = nullptr;
    // Fires when the first connection has something due: a peer wakes up once per frame it sends, and
    // not at all while nothing streams (a device's idle ports cost nothing).
    QTimer *tick = nullptr;
    qint64 tickAtMs = kNever;
    std::list<Conn> conns;
};

SimStreamPeer::SimStreamPeer(const QHostAddress &address, const SimStreamConfig &config, quint16 port,
                             QObject *parent)
    : SimPeer(address, port ? port : simStreamPort(config.kind), parent)
    , d(std::make_unique<Private>())
{
    d->config = config;
    runInPeer([this] {
        d->server = new QTcpServer(peerContext());
        QObject::connect(d->server, &QTcpServer::newConnection, d->server, [this] {
            while (QTcpSocket *s = d->server->nextPendingConnection()) {
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                d->conns.push_back(Conn{});
                Conn *c = &d->conns.back();
                c->socket = s;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, c] {
                    onReadyRead(*c);
                    schedule();
                });
                QObject::connect(s, &QTcpSocket::bytesWritten, s, [this, c] {
                    pump(*c);
                    schedule();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
                    // The entry goes later: a disconnection may come from inside a write to it.
                    QObject::disconnect(s, nullptr, s, nullptr);
                    for (Conn &x : d->conns) {
                        if (x.socket != s)
                            continue;
                        QMutexLocker lock(&d->mutex);
                        if (x.streaming)
                            --d->streaming;
                        x.streaming = false;
                        x.socket = nullptr;
                    }
                    s->deleteLater();
                    QTimer::singleShot(0, d->server, [this] {
                        d->conns.remove_if([](const Conn &x) { return x.socket == nullptr; });
                    });
                    noteConnection(false);
                });
                noteConnection(true);
            }
        });
        d->tick = new QTimer(peerContext());
        d->tick->setSingleShot(true);
        d->tick->setTimerType(Qt::PreciseTimer); // a coarse timer may fire early: a wake-up for nothing
        QObject::connect(d->tick, &QTimer::timeout, d->tick, [this] {
            d->tickAtMs = kNever;
            const qint64 now = simSteadyMs();
            for (Conn &c : d->conns)
                if (c.nextMs <= now)
                    pump(c);
            schedule();
        });
        listenOn(d->server);
    });
}

SimStreamPeer::~SimStreamPeer()
{
    shutdown();
}

void SimStreamPeer::faultsChanged(bool cleared)
{
    const bool refuse = hasFault(SimFault::Refuse);
    if (refuse && d->server->isListening())
        d->server->close();
    else if (!refuse && !d->server->isListening())
        listenOn(d->server);
    if (std::optional<SimFault> stall = takeFault(0, {SimFault::Stall})) {
        for (Conn &c : d->conns)
            c.stallUntil = stall->arg > 0 ? simSteadyMs() + stall->arg : -1;
    }
    if (cleared)
        for (Conn &c : d->conns)
            c.stallUntil = 0;
    // A stall may have begun or ended: every connection looks again.
    wakeAll();
}

void SimStreamPeer::wakeAll()
{
    const qint64 now = simSteadyMs();
    for (Conn &c : d->conns)
        c.nextMs = std::min(c.nextMs, now);
    schedule();
}

void SimStreamPeer::schedule()
{
    qint64 next = kNever;
    for (const Conn &c : d->conns)
        if (c.socket)
            next = std::min(next, c.nextMs);
    if (next == kNever) {
        d->tick->stop();
        d->tickAtMs = kNever;
        return;
    }
    if (d->tick->isActive() && d->tickAtMs == next)
        return;
    d->tickAtMs = next;
    d->tick->start(int(std::clamp<qint64>(next - simSteadyMs(), 0, INT_MAX)));
}

void SimStreamPeer::onReadyRead(Conn &c)
{
    c.in += c.socket->readAll();
    for (;;) {
        if (c.in.size() < 4)
            return;
        SimStreamControl m;
        m.steadyMs = simSteadyMs();
        const char code = c.in[0];
        const int len = beU16(c.in, 2);
        if (c.in[1] == '*' && code == '3' && len == 4) {
            if (c.in.size() < 8)
                return;
            m.isStart = true;
            m.minutes = beU16(c.in, 4);
            m.flags = beU16(c.in, 6);
            m.raw = c.in.left(8);
        } else if (c.in[1] == '*' && code == '4' && len == 0) {
            m.raw = c.in.left(4);
        } else {
            // Not a message of this port: take what it claims to be (or one byte of noise) and say so.
            const qsizetype take
                = c.in[1] == '*' && len <= 64 ? std::min<qsizetype>(4 + len, c.in.size()) : 1;
            m.valid = false;
            m.raw = c.in.left(take);
        }
        c.in.remove(0, m.raw.size());
        {
            QMutexLocker lock(&d->mutex);
            d->controls.append(m);
        }
        postToOwner([this, m] { emit controlReceived(m); });
        std::optional<SimFault> refused;
        if (m.valid && m.isStart)
            refused = takeFault(0, {SimFault::NotifyStart});
        if (!m.valid) {
            emitFrame(c, '0', bytes(StreamEncoder::frame('0', StreamEncoder::notify(4))));
        } else if (refused) {
            const uint32_t code = uint32_t(refused->arg > 0 ? refused->arg : 5);
            // Ended before the notification goes: writing it may pump the connection from inside, and a
            // device sends nothing after it.
            if (code != 4)
                stopStreaming(c);
            emitFrame(c, '0', bytes(StreamEncoder::frame('0', StreamEncoder::notify(code))));
            if (code == 1 || code == 3 || code == 5)
                closeConn(c);
        } else if (m.isStart) {
            startStreaming(c, m);
        } else if (c.streaming) {
            c.streaming = false;
            QMutexLocker lock(&d->mutex);
            --d->streaming;
        }
        if (!c.socket)
            return;
    }
}

void SimStreamPeer::startStreaming(Conn &c, const SimStreamControl &m)
{
    {
        QMutexLocker lock(&d->mutex);
        if (!c.streaming)
            ++d->streaming;
        d->runs.append(0);
        d->maxLateMs = 0;
    }
    c.streaming = true;
    c.silent = false;
    c.startMs = simSteadyMs();
    const int64_t firstSecond = config().firstSecond;
    c.t0 = firstSecond != 0 ? firstSecond : QDateTime::currentSecsSinceEpoch();
    c.sent = 0;
    c.lastEvent = -1;
    c.seqOffset = 0;
    c.minutes = m.minutes;
    c.flags = m.flags;
    c.lastStatusMs = 0;
    if (std::optional<SimFault> f = takeFault(0, {SimFault::Silent, SimFault::Late})) {
        if (f->kind == SimFault::Silent)
            c.silent = true;
        else
            c.startMs += std::max(f->arg, 0);
    }
    pump(c);
}

void SimStreamPeer::stopStreaming(Conn &c)
{
    if (!c.streaming)
        return;
    c.streaming = false;
    QMutexLocker lock(&d->mutex);
    --d->streaming;
}

void SimStreamPeer::pump(Conn &c)
{
    if (c.pumping)
        return;
    if (!c.streaming || c.silent || !c.socket || c.socket->state() != QAbstractSocket::ConnectedState) {
        c.nextMs = kNever;
        return;
    }
    c.pumping = true;
    c.nextMs = pumpOnce(c);
    c.pumping = false;
}

qint64 SimStreamPeer::pumpOnce(Conn &c)
{
    const qint64 now = simSteadyMs();
    if (c.stallUntil != 0) {
        if (c.stallUntil < 0)
            return kNever; // until the faults are cleared
        if (now < c.stallUntil)
            return c.stallUntil;
        c.stallUntil = 0;
    }
    if (now < c.startMs)
        return c.startMs;
    SimStreamConfig cfg;
    {
        QMutexLocker lock(&d->mutex);
        cfg = d->config;
    }
    qint64 next = kNever;
    switch (cfg.kind) {
    case SimStreamKind::Wav:
        next = pumpWav(c, cfg);
        break;
    case SimStreamKind::Fft:
        next = pumpFft(c, cfg);
        break;
    case SimStreamKind::Sensor:
        if (c.lastStatusMs == 0 || now - c.lastStatusMs >= cfg.statusPeriodMs) {
            c.lastStatusMs = now;
            emitFrame(c, '5', statusFrame(cfg, c.flags));
        }
        next = c.lastStatusMs + std::max(cfg.statusPeriodMs, kTickMs);
        break;
    case SimStreamKind::Epoch:
        break;
    }
    if (!c.streaming || !c.socket)
        return kNever;
    // A requested duration ends the stream with "Stream timeout." and keeps the connection.
    const int rate = std::max(cfg.sampleRate, 1);
    const double secondsSent = cfg.kind == SimStreamKind::Wav   ? double(c.sent) / rate
                               : cfg.kind == SimStreamKind::Fft ? double(c.sent) * cfg.samplesBetweenFfts
                                                                      * std::max<int>(cfg.fftAccum, 1) / rate
                                                                : (now - c.startMs) / 1000.0;
    if (c.minutes > 0 && secondsSent >= c.minutes * 60.0) {
        emitFrame(c, '0', bytes(StreamEncoder::frame('0', StreamEncoder::notify(2))));
        c.streaming = false;
        QMutexLocker lock(&d->mutex);
        --d->streaming;
        return kNever;
    }
    // Streams that send by samples end after their last frame; the others by the clock.
    if (c.minutes > 0 && cfg.kind != SimStreamKind::Wav && cfg.kind != SimStreamKind::Fft)
        next = std::min(next, c.startMs + qint64(c.minutes) * 60000);
    return next;
}

QByteArray SimStreamPeer::eventHeader(Conn &c, const SimStreamConfig &cfg, int64_t event, bool again)
{
    using namespace StreamEncoder;
    uint32_t claimed = uint32_t(cfg.sampleRate);
    while (!again) {
        const std::optional<SimFault> f = takeFault('2', {SimFault::WrongRate, SimFault::SequenceGap});
        if (!f)
            break;
        if (f->kind == SimFault::WrongRate)
            claimed = uint32_t(f->arg);
        else
            c.seqOffset += uint64_t(std::max(f->arg, 1)) * uint64_t(cfg.sampleRate);
    }
    const uint64_t seq = uint64_t(event) * uint64_t(cfg.sampleRate) + c.seqOffset;
    // The header announces the width and byte order of its event's samples: they hold until the next.
    if (!again) {
        c.bits = cfg.bits;
        c.bigEndian = cfg.bigEndianSamples;
    }
    const int bps = c.bits == 16 ? 2 : 3;
    Bytes setup = cfg.kind == SimStreamKind::Fft
                      ? fftSetup(0, claimed, cfg.fftPoints, cfg.refLevel, cfg.procType,
                                 cfg.samplesBetweenFfts, cfg.fftAccum, cfg.weighting)
                      : wavSetup(claimed, 0, uint8_t((c.bigEndian ? 0 : 0x80) | bps), 0);
    const uint32_t maxCount = bps == 2 ? 32767u : 8388607u;
    Bytes payload = cat({eventKey(0, int32_t(c.t0 + event), seq),
                         deviceInfo(0, cfg.devType, cfg.firmware, cfg.serial, cfg.sensitivity),
                         streamStatus(cfg.temperature, cfg.humidity, cfg.battPercent, 1, 0, 0), setup,
                         amplScaling(0, 0, uint8_t(bps), maxCount, ~maxCount, 3000000, -3000000)});
    if (!again) {
        QMutexLocker lock(&d->mutex);
        ++d->events;
    }
    return bytes(frame('2', payload));
}

void SimStreamPeer::makeWavDataFrame(Conn &c, const SimStreamConfig &cfg, int64_t event, uint64_t inEvent,
                                     int n)
{
    const int rate = std::max(cfg.sampleRate, 1);
    const int bps = c.bits == 16 ? 2 : 3;
    const uint64_t first = uint64_t(event) * uint64_t(rate); // of the event, in the run
    const uint64_t seq = first + c.seqOffset + (cfg.keyPerBlock ? inEvent : 0);
    uint8_t *out = dataFrameHead(c.frame, int32_t(c.t0 + event), seq, uint32_t(inEvent),
                                 uint8_t((c.bigEndian ? 0 : 0x80) | bps), uint16_t(n), n * bps);
    c.values.resize(std::size_t(n));
    cfg.signal.fill(first + inEvent, c.values.data(), std::size_t(n), rate);
    packSamples(c.values.data(), std::size_t(n), bps, c.bigEndian, out);
}

qint64 SimStreamPeer::pumpWav(Conn &c, const SimStreamConfig &cfg)
{
    const int rate = std::max(cfg.sampleRate, 1);
    int perFrame = cfg.samplesPerFrame > 0 ? cfg.samplesPerFrame : std::max(rate / 10, 1);
    // The width may change at the next event: a frame must fit either way.
    const int widest = std::max(cfg.bits == 16 ? 2 : 3, c.bits == 16 ? 2 : 3);
    perFrame = std::min(perFrame, kMaxDataBytes / widest);
    const qint64 now = simSteadyMs();
    const uint64_t due = uint64_t(now - c.startMs) * uint64_t(rate) / 1000u;
    for (qsizetype slice = 0;;) {
        if (!c.streaming || !c.socket)
            return kNever;
        // More is due: after the event loop had its turn (a split frame's tail first).
        if (slice >= kSliceBytes)
            return c.holding ? now + kTickMs : now;
        const uint64_t inEvent = c.sent % uint64_t(rate);
        const int64_t event = int64_t(c.sent / uint64_t(rate));
        int n = int(std::min<uint64_t>(uint64_t(perFrame), uint64_t(rate) - inEvent));
        if (cfg.maxSamples > 0) {
            const uint64_t total = uint64_t(samplesSent());
            if (total >= cfg.maxSamples)
                return kNever; // until the configuration changes or a new start
            n = int(std::min<uint64_t>(uint64_t(n), cfg.maxSamples - total));
        }
        if (c.minutes > 0 && c.sent >= uint64_t(c.minutes) * 60u * uint64_t(rate))
            return kNever;
        if (cfg.realTime && c.sent + uint64_t(n) > due)
            return c.startMs + qint64(ceilDiv((c.sent + uint64_t(n)) * 1000u, uint64_t(rate)));
        if (!cfg.realTime && c.socket->bytesToWrite() > kFastBacklog)
            return now + kTickMs; // bytes written bring the next pass sooner
        if (event != c.lastEvent) {
            // A second sent again goes in the blocks it went in, before the next second begins.
            if (event > 0 && c.lastEvent == event - 1) {
                if (const std::optional<SimFault> f = takeFault('2', {SimFault::Repeat})) {
                    const int frames = (rate + perFrame - 1) / perFrame;
                    emitFrame(c, '2', eventHeader(c, cfg, event - 1, true));
                    for (int k = f->arg > 0 ? std::max(frames - f->arg, 0) : 0; k < frames && c.socket; ++k) {
                        const uint64_t at = uint64_t(k) * uint64_t(perFrame);
                        makeWavDataFrame(c, cfg, event - 1, at,
                                         int(std::min<uint64_t>(uint64_t(perFrame), uint64_t(rate) - at)));
                        emitFrame(c, '1', c.frame);
                    }
                    if (!c.socket)
                        return kNever;
                }
            }
            c.lastEvent = event;
            emitFrame(c, '2', eventHeader(c, cfg, event));
            if (c.socket && takeFault('2', {SimFault::HeaderTwice}))
                emitFrame(c, '2', eventHeader(c, cfg, event));
            if (!c.socket)
                return kNever;
        }
        makeWavDataFrame(c, cfg, event, inEvent, n);
        c.sent += uint64_t(n);
        const qint64 dueAt = c.startMs + qint64(ceilDiv(c.sent * 1000u, uint64_t(rate)));
        {
            QMutexLocker lock(&d->mutex);
            if (cfg.realTime)
                d->maxLateMs = std::max(d->maxLateMs, now - dueAt);
            d->samples += n;
            if (!d->runs.isEmpty())
                d->runs.last() += n;
        }
        slice += c.frame.size();
        emitFrame(c, '1', c.frame);
    }
}

qint64 SimStreamPeer::pumpFft(Conn &c, const SimStreamConfig &cfg)
{
    const int rate = std::max(cfg.sampleRate, 1);
    const uint64_t hop
        = uint64_t(std::max<int>(cfg.samplesBetweenFfts, 1)) * uint64_t(std::max<int>(cfg.fftAccum, 1));
    const qint64 now = simSteadyMs();
    const uint64_t due = uint64_t(now - c.startMs) * uint64_t(rate) / 1000u / hop;
    const std::vector<uint8_t> bins = cfg.signal.spectrum(cfg.fftBins, cfg.fftPoints, rate);
    for (qsizetype slice = 0;;) {
        if (!c.streaming || !c.socket)
            return kNever;
        if (slice >= kSliceBytes)
            return c.holding ? now + kTickMs : now;
        if (cfg.maxSamples > 0 && uint64_t(samplesSent()) >= cfg.maxSamples)
            return kNever;
        const uint64_t sample = c.sent * hop;
        if (c.minutes > 0 && sample >= uint64_t(c.minutes) * 60u * uint64_t(rate))
            return kNever;
        if (cfg.realTime && c.sent >= due)
            return c.startMs + qint64(ceilDiv((c.sent + 1) * hop * 1000u, uint64_t(rate)));
        if (!cfg.realTime && c.socket->bytesToWrite() > kFastBacklog)
            return now + kTickMs;
        const int64_t event = int64_t(sample / uint64_t(rate));
        if (event != c.lastEvent) {
            c.lastEvent = event;
            emitFrame(c, '2', eventHeader(c, cfg, event));
            if (!c.socket)
                return kNever;
        }
        const uint64_t inEvent = sample % uint64_t(rate);
        const uint64_t seq = uint64_t(event) * uint64_t(rate) + c.seqOffset + (cfg.keyPerBlock ? inEvent : 0);
        uint8_t *out = dataFrameHead(c.frame, int32_t(c.t0 + event), seq, uint32_t(inEvent), 1,
                                     uint16_t(bins.size()), int(bins.size()));
        std::copy(bins.begin(), bins.end(), out);
        ++c.sent;
        {
            QMutexLocker lock(&d->mutex);
            ++d->samples;
        }
        slice += c.frame.size();
        emitFrame(c, '1', c.frame);
    }
}

QByteArray SimStreamPeer::statusFrame(const SimStreamConfig &cfg, uint16_t flags) const
{
    using namespace StreamEncoder;
    Bytes payload;
    auto add = [&payload](const Bytes &b) {
        payload.insert(payload.end(), b.begin(), b.end());
    };
    if (flags & 0x01)
        add(tempHumid(cfg.temperature, cfg.humidity));
    if (flags & 0x02)
        add(heading(cfg.heading));
    if (flags & 0x08)
        add(battery(1, cfg.battPercent, {1200, 1190, 0, 0, 0, 0, 0}));
    if (flags & 0x10)
        add(trigStatus(cfg.numTriggers, cfg.triggerStates));
    add(endOfStatus());
    return bytes(frame('5', payload));
}

void SimStreamPeer::emitFrame(Conn &c, char code, const QByteArray &frame)
{
    using K = SimFault;
    QByteArray out = frame;
    const std::optional<SimFault> f
        = takeFault(code, {K::Drop, K::Garbage, K::Split, K::TwoFrames, K::Undecodable, K::Cut});
    const K::Kind kind = f ? f->kind : K::Refuse; // Refuse here means "no fault"
    if (kind == K::Undecodable)
        out = bytes(StreamEncoder::frame('1', f->bytes.isEmpty()
                                                  ? StreamEncoder::Bytes{0xFF}
                                                  : StreamEncoder::Bytes(f->bytes.begin(), f->bytes.end())));
    if (kind == K::Garbage)
        out.prepend(f->bytes.isEmpty() ? QByteArray("xy\x01z") : f->bytes);
    if (kind == K::Cut) {
        const qsizetype lost = std::min<qsizetype>(f->arg > 0 ? f->arg : 1000, out.size() / 2);
        out.remove(out.size() / 2 - lost / 2, lost);
    }
    {
        QMutexLocker lock(&d->mutex);
        ++d->frames;
    }
    if (kind == K::TwoFrames) {
        c.held += out;
        return;
    }
    if (!c.held.isEmpty())
        out = std::exchange(c.held, {}) + out;
    if (kind == K::Split) {
        const qsizetype k = std::clamp<qsizetype>(f->arg, 0, out.size());
        write(c, out.left(k));
        c.holding = true;
        QPointer<QTcpSocket> guard(c.socket);
        QTimer::singleShot(30, c.socket, [this, guard, rest = out.mid(k)] {
            auto it = std::find_if(d->conns.begin(), d->conns.end(),
                                   [&](const Conn &x) { return x.socket == guard; });
            if (!guard || it == d->conns.end())
                return;
            it->holding = false;
            write(*it, rest);
            for (const QByteArray &b : std::exchange(it->pending, {}))
                write(*it, b);
        });
        return;
    }
    write(c, out);
    if (kind == K::Drop)
        closeConn(c);
}

void SimStreamPeer::write(Conn &c, const QByteArray &bytes)
{
    if (!c.socket || c.socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (c.holding) {
        c.pending.append(bytes);
        return;
    }
    c.socket->write(bytes);
    c.socket->flush();
}

void SimStreamPeer::closeConn(Conn &c)
{
    if (c.socket)
        c.socket->disconnectFromHost();
}

void SimStreamPeer::setConfig(const SimStreamConfig &config)
{
    {
        QMutexLocker lock(&d->mutex);
        d->config = config;
    }
    // A new rate or a larger run may make something due sooner than planned.
    QMetaObject::invokeMethod(
        d->tick, [this] { wakeAll(); }, Qt::QueuedConnection);
}

SimStreamConfig SimStreamPeer::config() const
{
    QMutexLocker lock(&d->mutex);
    return d->config;
}

QList<SimStreamControl> SimStreamPeer::controlMessages() const
{
    QMutexLocker lock(&d->mutex);
    return simRecordsCopy(d->controls);
}

bool SimStreamPeer::isStreaming() const
{
    QMutexLocker lock(&d->mutex);
    return d->streaming > 0;
}

int SimStreamPeer::eventsSent() const
{
    QMutexLocker lock(&d->mutex);
    return d->events;
}

int SimStreamPeer::framesSent() const
{
    QMutexLocker lock(&d->mutex);
    return d->frames;
}

qint64 SimStreamPeer::samplesSent() const
{
    QMutexLocker lock(&d->mutex);
    return d->samples;
}

qint64 SimStreamPeer::maxLateMs() const
{
    QMutexLocker lock(&d->mutex);
    return d->maxLateMs;
}

QList<qint64> SimStreamPeer::sentRuns() const
{
    QMutexLocker lock(&d->mutex);
    return d->runs;
}

void SimStreamPeer::sendNotify(uint32_t code)
{
    runInPeer([this, code] {
        // Writing may close a connection, and closing one may end another: each is looked at again.
        std::vector<QPointer<QTcpSocket>> sockets;
        for (Conn &c : d->conns) {
            if (!c.socket)
                continue;
            // Ended before the notification goes, which may pump the connection from inside the write.
            if (code != 0 && code != 4)
                stopStreaming(c);
            emitFrame(c, '0', bytes(StreamEncoder::frame('0', StreamEncoder::notify(code))));
            if ((code == 1 || code == 3 || code == 5) && c.socket)
                sockets.emplace_back(c.socket);
        }
        for (const QPointer<QTcpSocket> &s : sockets)
            if (s)
                s->disconnectFromHost();
    });
}

void SimStreamPeer::sendStatus()
{
    runInPeer([this] {
        const QByteArray f = statusFrame(config(), 0x1B);
        for (Conn &c : d->conns)
            if (c.socket)
                emitFrame(c, '5', f);
    });
}

void SimStreamPeer::sendRaw(const QByteArray &raw)
{
    runInPeer([this, raw] {
        for (Conn &c : d->conns)
            write(c, raw);
    });
}

void SimStreamPeer::sendEpochLine(const QByteArray &line)
{
    sendRaw(line.endsWith('\n') ? line : line + '\n');
}

void SimStreamPeer::disconnectClients(bool reset)
{
    runInPeer([this, reset] {
        std::vector<QTcpSocket *> sockets;
        for (Conn &c : d->conns)
            if (c.socket)
                sockets.push_back(c.socket);
        for (QTcpSocket *s : sockets) {
            if (reset) {
                // A zero linger time makes the close a reset.
                const linger l{1, 0};
                ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
                s->abort();
            } else {
                s->disconnectFromHost();
            }
        }
    });
}
