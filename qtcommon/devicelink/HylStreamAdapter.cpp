#include "qtcommon/devicelink/HylStreamAdapter.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QTcpSocket>
#include <QThread>

#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "hyiface/protocol/DataCollChunk.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "qtcommon/logging/KvlLogCategories.h"
#include "qtcommon/logging/KvlNoiseFilter.h"

namespace {

const QString kSequenceError = QStringLiteral("Sequence delta is not equal the sample rate!");
const std::string kNoNoiseFilter
    = "There is no FFT ambient noise filter file or the device FFT sample rate isn't "
      "equal to the noise filter sample rate.";
const std::string kNoiseRateMismatch
    = "The device FFT sample rate isn't equal to the noise filter sample rate.";

// The spectrum bins the devices send are in half-dB steps: a byte b becomes (b + 1) / 2 dB.
inline uint8_t halfDbToDb(uint8_t b)
{
    return uint8_t((unsigned(b) + 1u) / 2u);
}

bool isConnecting(QAbstractSocket::SocketState state)
{
    return state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState;
}

uint32_t usableBins()
{
    return FFT_Params_FFT.snapshot().numBins;
}

// 10^(b / 10) for every byte value: the power of a bin of b dB, without a pow() per bin.
const std::array<double, 256> &powerOfByte()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (size_t b = 0; b < t.size(); ++b)
            t[b] = std::pow(10.0, double(b) * 0.1);
        return t;
    }();
    return table;
}

// Bins of a chunk read off the wire that its bytes really hold: the reader keeps only what the channel
// count and format announce, whatever the sample count claims.
uint32_t wireBins(const HylStreamDataChunk *chunk)
{
    if (!chunk)
        return 0;
    if (const auto *wire = dynamic_cast<const HylStreamDataChunkV0 *>(chunk))
        return std::min<uint32_t>(
            wire->numSamples(),
            HylStreamDataChunkV0::sampleBytes(wire->numChannels(), wire->format(), wire->numSamples()));
    return 0;
}

} // namespace

const QByteArray HylStreamAdapter::stopStreamMsg = QByteArray("4*\x00\x00", 4);

HylStreamAdapter::HylStreamAdapter(HylStreamType type, uint16_t port, HylDeviceId devId, int aliveCheckMs,
                                   bool withSocket)
    : HylStreamAdapter(type, port, QString(), std::move(devId), aliveCheckMs, withSocket)
{}

HylStreamAdapter::HylStreamAdapter(HylStreamType type, uint16_t port, const QString &host, HylDeviceId devId,
                                   int aliveCheckMs, bool withSocket)
    : HylStreamAdapter(type, port, host, std::move(devId), aliveCheckMs, withSocket, kBufferBytes)
{}

HylStreamAdapter::HylStreamAdapter(HylStreamType type, uint16_t port, const QString &host, HylDeviceId devId,
                                   int aliveCheckMs, bool withSocket, uint64_t ringBytes)
    : m_host(host.isEmpty() ? QHostAddress() : QHostAddress(host))
    , m_devId(std::move(devId))
    , m_device(HylDeviceType(0))
    , m_streamBuf(ringBytes)
    , m_streamProc(type)
    , m_streamType(type)
    , m_port(port)
    , m_aliveCheckMs(aliveCheckMs)
    , m_logTag(m_devId.friendlyName())
{
    m_aliveTimer = new QTimer(this);
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &HylStreamAdapter::connectStream);
    m_drainTimer = new QTimer(this);
    m_drainTimer->setSingleShot(true);
    m_drainTimer->setInterval(kDrainMs);
    connect(m_drainTimer, &QTimer::timeout, this, &HylStreamAdapter::drainHeldFrame);
    m_batchTimer = new QTimer(this);
    m_batchTimer->setSingleShot(true);
    connect(m_batchTimer, &QTimer::timeout, this, &HylStreamAdapter::decodeHeld);
    m_dataScale = m_device.getDataScale(REF_DB_UPA, 512000, false);
    m_minBin = m_signalPowerSet.getMinBinIndFFT();
    m_maxBin = m_signalPowerSet.getMaxBinIndFFT(int(usableBins()));
    prepare(withSocket);
}

HylStreamAdapter::~HylStreamAdapter()
{
    if (m_aliveTimer->isActive())
        m_aliveTimer->stop();
    stopStream();
    if (!m_socket)
        return;
    // What the socket reports while it is torn down must not come back into a half-destroyed adapter.
    disconnect(m_socket, nullptr, this, nullptr);
    closeStream();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        KVL_WARNING("stream", m_devId.friendlyName())
            << "Socket Error string:" << m_socket->errorString() << ", error:" << int(m_socket->error())
            << " " << m_devId.serialNo();
    // The socket is a child of the adapter and goes with it.
}

void HylStreamAdapter::prepare(bool withSocket)
{
    if (!withSocket || m_socket)
        return;
    m_socket = new QTcpSocket(this);
    // Kept outside the stream connections: isStreaming() reads it from other threads.
    connect(m_socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        m_socketConnected.store(state == QAbstractSocket::ConnectedState);
    });
    createConnections();
}

void HylStreamAdapter::createConnections()
{
    if (!m_socket)
        return;
    m_socket->setReadBufferSize(qint64(kBufferBytes));
    if (m_duration == 0 && !m_aliveConn)
        m_aliveConn = connect(m_aliveTimer, &QTimer::timeout, this, &HylStreamAdapter::streamAliveTimeOut);
    connect(m_socket, &QIODevice::readyRead, this, &HylStreamAdapter::readStream, Qt::UniqueConnection);
    connect(m_socket, &QAbstractSocket::connected, this, &HylStreamAdapter::streamConnected,
            Qt::UniqueConnection);
    connect(m_socket, &QAbstractSocket::connected, this, &HylStreamAdapter::handleSocketConnected,
            Qt::UniqueConnection);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &HylStreamAdapter::handleStreamSocketError,
            Qt::UniqueConnection);
}

void HylStreamAdapter::disConnectStreamConnections()
{
    if (m_aliveConn)
        disconnect(m_aliveConn);
    if (!m_socket)
        return;
    disconnect(m_socket, &QIODevice::readyRead, this, &HylStreamAdapter::readStream);
    disconnect(m_socket, &QAbstractSocket::connected, this, &HylStreamAdapter::handleSocketConnected);
}

// ---- names and messages -------------------------------------------------------------------------

QString HylStreamAdapter::strStreamType() const
{
    return strStreamType(m_streamType, m_reqData);
}

QString HylStreamAdapter::strStreamType(HylStreamType type, uint16_t reqData)
{
    switch (type) {
    case HylStreamWaveform:
        return QStringLiteral("Waveform");
    case HylStreamSpectrum:
        return QStringLiteral("Spectrum");
    case HylStreamSensor: {
        QString name = QStringLiteral("Sensor");
        if (reqData & HylSensTempHumid)
            name += QStringLiteral("_Temperature_Humidity");
        if (reqData & HylSensTriggers)
            name += QStringLiteral("_Triggers");
        if (reqData & HylSensTimeSync)
            name += QStringLiteral("_Time_Synchronization");
        if (reqData & HylSensTimeBattery)
            name += QStringLiteral("_Time_Battery");
        if (reqData & HylSensAccelMag)
            name += QStringLiteral("_Accelerometer_Magnetometer");
        return name;
    }
    case HylStreamRawWave:
        return QStringLiteral("RawWave");
    case HylStreamEpoch:
        return QStringLiteral("Epoch");
    case HylStreamWaveformScan:
        return QStringLiteral("WaveformScan");
    case HylStreamSpectrumScan:
        return QStringLiteral("SpectrumScan");
    case HylStreamSensorScan:
        return QStringLiteral("SensorScan");
    case HylStreamWaveformFile:
        return QStringLiteral("WaveformFile");
    case HylStreamSpectrumFile:
        return QStringLiteral("SpectrumFile");
    default:
        return QStringLiteral("Unknown");
    }
}

QByteArray HylStreamAdapter::createStartMsg() const
{
    uint16_t minutes = 0;
    if (m_duration >= 60)
        minutes = uint16_t(m_duration / 60);
    else if (m_duration > 0)
        minutes = 1;
    QByteArray msg(8, '\0');
    msg[0] = '3';
    msg[1] = '*';
    msg[2] = 0x00;
    msg[3] = 0x04;
    msg[4] = char(minutes >> 8);
    msg[5] = char(minutes & 0xFF);
    msg[6] = char(m_reqData >> 8);
    msg[7] = char(m_reqData & 0xFF);
    return msg;
}

bool HylStreamAdapter::isSpectrumKind() const
{
    return m_streamType == HylStreamSpectrum || m_streamType == HylStreamSpectrumScan
           || m_streamType == HylStreamSpectrumFile;
}

bool HylStreamAdapter::isStreaming() const
{
    return m_isStreamingEnabled.load() && m_socketConnected.load();
}

void HylStreamAdapter::setReqData(unsigned short reqData)
{
    if (reqData != m_reqData)
        m_reqData = reqData;
}

bool HylStreamAdapter::containSensType(HylSensStreamType type) const
{
    return (m_reqData & type) == type;
}

void HylStreamAdapter::setDuration(uint16_t seconds)
{
    if (seconds == m_duration)
        return;
    m_duration = seconds;
    if (seconds == 0) {
        if (!m_aliveConn)
            m_aliveConn
                = connect(m_aliveTimer, &QTimer::timeout, this, &HylStreamAdapter::streamAliveTimeOut);
        if (!m_aliveTimer->isActive())
            startAliveTimerSoon(500);
        emit streamIsContinuous();
    } else {
        if (m_aliveConn)
            disconnect(m_aliveConn);
        stopAliveTimerSoon();
    }
}

void HylStreamAdapter::setMsecsClock(std::function<int64_t()> clock)
{
    m_clock = std::move(clock);
}

int64_t HylStreamAdapter::nowMs() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

// The timer is started and stopped only by single shots in the adapter's own thread, whoever asks.
void HylStreamAdapter::startAliveTimerSoon(int delayMs)
{
    QTimer::singleShot(delayMs, this, [this] {
        if (!m_aliveTimer->isActive())
            m_aliveTimer->start(m_aliveCheckMs);
    });
}

void HylStreamAdapter::stopAliveTimerSoon()
{
    // In the adapter's own thread the timer stops at once: a check already due would still run and
    // start the stream just closed (a refusal, which the job retries on its own) a second time.
    if (QThread::currentThread() == thread()) {
        m_aliveTimer->stop();
        return;
    }
    if (m_aliveTimer->isActive())
        QTimer::singleShot(1, this, [this] {
            if (m_aliveTimer->isActive())
                m_aliveTimer->stop();
        });
}

// ---- connecting, starting, stopping -------------------------------------------------------------

void HylStreamAdapter::connectStream()
{
    if (!m_socket || m_socket->state() == QAbstractSocket::ConnectedState)
        return;
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_socket->connectToHost(m_host, m_port, QIODevice::ReadWrite);
}

void HylStreamAdapter::disconnectStream()
{
    if (m_socket)
        closeStream();
}

void HylStreamAdapter::closeStream()
{
    decodeHeld(); // what came before the close goes on first
    m_lastWavSeqNum = 0;
    m_lastSeqNum = 0;
    m_eventSamples = 0;
    m_isStreamingEnabled = false;
    m_startPending = false;
    m_isAliveTimeOut = false;
    m_reconnectTimer->stop();
    stopAliveTimerSoon();
    if (!m_socket)
        return;
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_socket->disconnectFromHost();
        if (m_socket->state() == QAbstractSocket::ClosingState) {
            m_socket->flush();
            m_socket->abort();
        }
    }
}

void HylStreamAdapter::startStream()
{
    if (!m_socket)
        return;
    decodeHeld();
    m_lastWavSeqNum = 0;
    m_lastSeqNum = 0;
    m_eventSamples = 0;
    const QAbstractSocket::SocketState state = m_socket->state();
    if (state == QAbstractSocket::ConnectedState) {
        m_isStreamingEnabled = true;
        m_socket->write(createStartMsg());
        ++m_startsSent;
        // A start has the whole limit to bring its first frame: a check in between would find the stream
        // silent (its data of before the start, or none since a socket error) and start it once more,
        // which makes the device begin its stream anew. A stream that never sent keeps no clock.
        m_isAlive = true;
        if (m_lastDataMs != 0)
            m_lastDataMs = nowMs();
        emit streamStarted(m_isAliveTimeOut.exchange(false));
        if (m_aliveConn && m_duration == 0 && !m_aliveTimer->isActive()) {
            // Only while the stream is still wanted: a refusal answered at once (busy, logging) has
            // closed it already, and a liveness check running then would start it once more beside
            // the job's own retry.
            QTimer::singleShot(1, this, [this] {
                if (m_isStreamingEnabled && !m_aliveTimer->isActive())
                    m_aliveTimer->start(m_aliveCheckMs);
            });
        }
        if (m_streamType == HylStreamSensor && m_duration >= 1 && m_duration <= 59)
            QTimer::singleShot(int(m_duration) * 1000, this, &HylStreamAdapter::timedStopCheck);
        return;
    }

    KVL_DEBUG("stream", m_devId.friendlyName())
        << "Attempt to start stream before port is connected!: " << m_host.toString()
        << " m_socket->state(): " << int(state) << " m_socket->error(): " << int(m_socket->error())
        << " m_isStreamingEnabled: " << (m_isStreamingEnabled ? "true" : "false") << " " << strStreamType()
        << " " << m_devId.serialNo();
    if (m_isStreamingEnabled) {
        connectStream();
    } else if (!isConnecting(state)) {
        if (state == QAbstractSocket::ClosingState)
            m_socket->abort();
        connectStream();
        m_startPending = true;
    } else {
        m_startPending = true;
    }
}

void HylStreamAdapter::timedStopCheck()
{
    if (m_streamType != HylStreamSensor || (m_duration >= 1 && m_duration <= 59))
        stopStream();
}

void HylStreamAdapter::setTimeToStopStream(int ms)
{
    QTimer::singleShot(ms, this, &HylStreamAdapter::timedStopCheck);
}

void HylStreamAdapter::startStreamDevId(HylDeviceId devId, int delay)
{
    if (m_isStreamingEnabled || devId != m_devId || !m_socket)
        return;
    const QAbstractSocket::SocketState state = m_socket->state();
    if (isConnecting(state) || state == QAbstractSocket::ConnectedState)
        startStream();
    else
        delayConnectStream(delay, true);
}

void HylStreamAdapter::startSensorsStreamDevId(HylDeviceId devId, int delay, uint16_t duration)
{
    if (duration != m_duration)
        setDuration(duration);
    startStreamDevId(std::move(devId), delay);
}

void HylStreamAdapter::stopStream()
{
    if (!m_socket)
        return;
    decodeHeld(); // the consumers see the last frames before the stop
    m_lastWavSeqNum = 0;
    m_lastSeqNum = 0;
    m_eventSamples = 0;
    stopAliveTimerSoon();
    if (m_socket->isOpen()) {
        m_socket->write(stopStreamMsg);
        m_socket->flush();
    }
    m_isStreamingEnabled = false;
    m_startPending = false;
    m_isAliveTimeOut = false;
    emit streamStopped();
}

void HylStreamAdapter::stopStreamDevId(HylDeviceId devId)
{
    if (devId == m_devId && m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        stopStream();
}

void HylStreamAdapter::delayStartStream()
{
    delayConnectStream(100, true);
}

void HylStreamAdapter::delayConnectStream(int ms, bool start)
{
    // One start on its way at a time: a second request meanwhile would send a second start message,
    // and a device may then send every second twice.
    if (start && m_startOnItsWay)
        return;
    m_startOnItsWay = m_startOnItsWay || start;
    QTimer::singleShot(ms, this, [this, start] { delayedStart(start); });
}

void HylStreamAdapter::delayedStart(bool start)
{
    const auto connected = [this] {
        return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
    };
    // The epoch stream's start is its own slot of the same name, found through the meta-object.
    const auto doStart = [this] {
        m_startOnItsWay = false;
        if (m_streamType == HylStreamEpoch)
            QMetaObject::invokeMethod(this, "startStream", Qt::DirectConnection);
        else
            startStream();
    };
    if (start && connected()) {
        doStart();
        return;
    }
    connectStream();
    if (!start)
        return;
    // A stream still enabled is started by the connection itself (handleSocketConnected): a second
    // start would make the device begin its stream anew after the samples it has sent on the first.
    const uint64_t startsBefore = m_startsSent;
    const auto startOnce = [this, doStart, startsBefore] {
        if (m_startsSent == startsBefore)
            doStart();
        else
            m_startOnItsWay = false;
    };
    QTimer::singleShot(100, this, [this, connected, startOnce] {
        if (connected()) {
            startOnce();
        } else if (m_socket && isConnecting(m_socket->state())) {
            QTimer::singleShot(300, this, [this, connected, startOnce] {
                if (connected())
                    startOnce();
                else
                    reportStartFailed();
            });
        } else {
            reportStartFailed();
        }
    });
}

void HylStreamAdapter::reportStartFailed()
{
    m_startOnItsWay = false;
    emit streamErrorMsg(QStringLiteral("Streaming start failed: ") + strStreamType() + QStringLiteral(", ")
                        + QString::fromStdString(m_devId.friendlyName()));
}

void HylStreamAdapter::updateDevAliasInfo(HylDeviceId devId)
{
    if (devId != m_devId)
        return;
    m_devId.setAlias(devId.alias());
    m_device.setAlias(devId.alias());
}

void HylStreamAdapter::handleSocketConnected()
{
    m_reconnectTimer->stop();
    if (m_isStreamingEnabled)
        startStream();
    else if (m_startPending.exchange(false))
        startStream();
}

// ---- liveness and socket errors -----------------------------------------------------------------

int HylStreamAdapter::aliveLimitSecs() const
{
    if (m_streamType != HylStreamSpectrum && m_streamType != HylStreamSpectrumScan)
        return 2;
    const HylJobSettings &job = m_device.jobSettings();
    const float rate = float(job.fftRate());
    if (!(rate > 0))
        return 2;
    const double period = HylJobSettings::calcFftUpdateRate(float(job.fftAccum()), rate,
                                                            float(FFT_Params_WAV.snapshot().ptsBtwFft));
    // A period beyond any real job cannot wrap the limit into the past.
    const double twice = std::min(2.0 * period, 1e9);
    return std::max(2, int(twice));
}

void HylStreamAdapter::streamAliveTimeOut()
{
    m_isAliveTimeOut = true;
    // A check that falls due while this thread was held up (not scheduled, or busy with other work) runs
    // before the socket's read notice: the device kept sending meanwhile and its bytes wait in the
    // socket. They are read and decoded first, so that only a device that really fell silent is restarted
    // (what they hold may also close the stream: its state is read after them).
    if (m_isStreamingEnabled && m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        readWaiting();
    const bool enabled = m_isStreamingEnabled;
    const bool connected = m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
    const bool hasData = m_isAlive && enabled && m_lastDataMs != 0;

    bool checkSilence = false;
    if (enabled && connected) {
        checkSilence = m_duration != 0 || hasData;
    } else {
        if (m_duration == 0) {
            if (enabled)
                emit streamSilent(true);
            QTimer::singleShot(10, this, [this] { delayedStart(true); });
            return;
        }
        checkSilence = hasData;
    }
    // In milliseconds: a limit of 2 s counted in whole seconds would call a stream silent after anything
    // from a little over 1 s to 3 s without data, depending on where the seconds fell.
    if (checkSilence && nowMs() - m_lastDataMs > int64_t(aliveLimitSecs()) * 1000)
        m_isAlive = false;
    if (m_isAlive)
        return;

    if (!m_isStreamingEnabled || !m_socket)
        return;
    const QAbstractSocket::SocketState state = m_socket->state();
    if (isConnecting(state) || state == QAbstractSocket::UnconnectedState) {
        emit streamSilent(true);
        startStream();
    } else if (m_socket->peerAddress().isNull() || m_socket->error() != QAbstractSocket::UnknownSocketError) {
        emit streamConnectionLost(m_socket->error(), m_devId);
    } else {
        emit streamSilent(false);
        startStream();
    }
}

void HylStreamAdapter::handleStreamSocketError(QAbstractSocket::SocketError err)
{
    handleSocketError();
    emit socketError(err);
    if (!m_socket)
        return;
    const QAbstractSocket::SocketState state = m_socket->state();
    if (!isConnecting(state) && state != QAbstractSocket::UnconnectedState
        && m_socket->peerAddress().isNull())
        emit streamConnectionLost(m_socket->error(), m_devId);
}

void HylStreamAdapter::handleSocketError()
{
    if (!m_socket)
        return;
    drainHeldFrame(); // nothing more comes on this connection

    if (!m_isStreamingEnabled) {
        emit streamDisconnected(m_socket->error());
        return;
    }
    emit socketError(m_socket->error());
    m_isAlive = false;
    scheduleReconnect();
}

void HylStreamAdapter::scheduleReconnect()
{
    // Asking again at once would spin against a peer that refuses. A continuous stream is reconnected
    // by its liveness check, once a period; any other waits one period here, with a single reconnect
    // pending however many errors arrive meanwhile.
    if (m_aliveTimer->isActive() || m_reconnectTimer->isActive())
        return;
    m_reconnectTimer->start(std::max(m_aliveCheckMs, 1));
}

// ---- reception ----------------------------------------------------------------------------------

void HylStreamAdapter::readStream()
{
    if (!m_socket)
        return;
    // Straight into the ring's free space, in two runs where it wraps round the array's end: the bytes
    // of the socket's buffer are copied once, not through a buffer of their own first.
    uint64_t count = 0;
    for (int run = 0; run < 2; ++run) {
        uint64_t room = 0;
        uint8_t *at = m_streamBuf.freeRun(room);
        if (room == 0)
            break;
        const qint64 n = m_socket->read(reinterpret_cast<char *>(at), qint64(room));
        if (n <= 0)
            break;
        m_streamBuf.commit(uint64_t(n));
        count += uint64_t(n);
        if (uint64_t(n) < room)
            break;
    }
    if (count == 0)
        return;
    noteBytesCame();
    if (m_streamType != HylStreamWaveform) {
        decodeStored();
        return;
    }
    // A ring half full is decoded at once, as is a read that comes kBatchMs after the last decoding:
    // what was held and what came are then decoded together, in the order they came.
    if (m_streamBuf.freeSpace() < kBufferBytes / 2 || !m_lastDecode.isValid()
        || m_lastDecode.hasExpired(kBatchMs)) {
        m_readsHeld = false;
        m_batchTimer->stop();
        decodeStored();
        m_lastDecode.start();
        return;
    }
    if (!m_readsHeld) {
        m_readsHeld = true;
        m_batchTimer->start(int(std::max<qint64>(kBatchMs * 3 / 2 - m_lastDecode.elapsed(), 1)));
    }
}

void HylStreamAdapter::readWaiting()
{
    // Qt's own buffer first, then what the kernel holds: waitForReadyRead(0) reads that into Qt's buffer
    // and relays readyRead to readStream here and now. Asked only when bytes are there, as a wait that
    // finds nothing reports a time-out error on the socket.
    for (int round = 0; round < 2; ++round) {
        if (m_socket->bytesAvailable() > 0)
            readStream();
        int waiting = 0;
        const qintptr fd = m_socket->socketDescriptor();
        if (fd < 0 || ::ioctl(int(fd), FIONREAD, &waiting) != 0 || waiting <= 0)
            break;
        if (!m_socket->waitForReadyRead(0))
            break;
    }
    decodeHeld();
}

void HylStreamAdapter::noteBytesCame()
{
    // The liveness clock starts with the first bytes: a stream that never yields a whole frame is then
    // restarted once its limit has passed, as one that went silent is.
    if (m_lastDataMs == 0)
        m_lastDataMs = nowMs();
}

void HylStreamAdapter::decodeHeld()
{
    if (!m_readsHeld)
        return;
    m_readsHeld = false;
    m_batchTimer->stop();
    m_lastDecode.start();
    decodeStored();
}

void HylStreamAdapter::decodeStored()
{
    m_streamProc.notifyDataAvailable();
    decodeBuffered();
    // Bytes held back for those that tell where a frame ends are judged as they are when none come soon.
    if (m_streamProc.isHoldingFrame())
        m_drainTimer->start();
}

void HylStreamAdapter::takeReceived(const uint8_t *bytes, uint64_t count)
{
    if (!bytes || count == 0)
        return;
    noteBytesCame();
    while (count > 0) {
        const uint64_t stored = m_streamBuf.write(bytes, count);
        bytes += stored;
        count -= stored;
        m_streamProc.notifyDataAvailable();
        decodeBuffered();
        if (stored == 0)
            break; // the reader holds the whole ring and wants more: cannot happen with frames < the ring
    }
    // Bytes handed in by hand come whole: the stream pauses after them.
    if (m_streamProc.isHoldingFrame()) {
        m_streamProc.drain();
        decodeBuffered();
    }
}

void HylStreamAdapter::drainHeldFrame()
{
    decodeHeld(); // the bytes that came since may settle what is held
    if (!m_streamProc.isHoldingFrame())
        return;
    m_streamProc.drain();
    decodeBuffered();
}

int HylStreamAdapter::decodeBuffered()
{
    // Every frame is decoded before any is handed on, so that the payloads of a batch leave one right
    // after the other and a consumer's thread, once woken, finds them all.
    StreamInputEvent event(m_streamBuf);
    std::vector<std::shared_ptr<HylStreamMessage>> messages;
    {
        // What the reader and the payload readers log names the device that sent the bytes.
        KvlLogScope scope(m_logTag);
        do {
            m_streamProc.dispatch(&event);
            if (m_streamProc.isAtEndState())
                if (std::shared_ptr<HylStreamMessage> message = m_streamProc.message())
                    messages.push_back(std::move(message));
        } while (!m_streamProc.outOfData());
    }
    // A stream is alive while whole frames come: junk, however much of it, is no sign of life.
    if (!messages.empty()) {
        m_lastDataMs = nowMs();
        m_isAlive = true;
    }
    // Each consumer that takes deliveries gets the whole pass in one queued call: one wake-up of its
    // thread, however the scheduler interleaves the emitting and the consuming threads.
    // The part of a frame still to come goes back to the ring's front, so that the next reads land there:
    // the ring's pages in use follow what a batch of the stream's rate brings, not its capacity, which
    // is there for a worker that falls behind.
    m_streamBuf.moveToFront(kRingFrontBytes, 0);
    m_inPass = true;
    for (std::shared_ptr<HylStreamMessage> &message : messages)
        handleStreamMessage(std::move(message));
    m_inPass = false;
    flushDelivery();
    const int decoded = int(messages.size());
    if (m_streamProc.junkRuns() != m_seenJunkRuns) {
        m_seenJunkRuns = m_streamProc.junkRuns();
        noteJunk();
    }
    return decoded;
}

void HylStreamAdapter::noteJunk()
{
    // Junk costs only itself and the frame it hit; the stream is read on and restarted only when no whole
    // frame comes for the liveness limit. The user hears of it once per episode.
    const int64_t now = nowMs();
    if (m_lastJunkMs == 0 || now - m_lastJunkMs > int64_t(kJunkEpisodeSecs) * 1000) {
        const QString text
            = QString::fromStdString(m_devId.friendlyName()) + QStringLiteral(": unreadable data on the ")
              + strStreamType()
              + QStringLiteral(" stream skipped; recording goes on from the next whole frame.");
        KVL_WARNING("stream", m_devId.friendlyName()) << text;
        emit streamErrorMsg(text);
    }
    m_lastJunkMs = now;
}

void HylStreamAdapter::emitEventHeader(std::shared_ptr<HylStreamEventHeaderPayload> header)
{
    auto device = std::make_shared<HylDevice>(m_device);
    if (!addToDelivery({header, device, nullptr}))
        emit eventHeader(std::move(header), m_devId, std::move(device));
}

void HylStreamAdapter::emitData(std::shared_ptr<HylStreamDataPayload> data)
{
    if (!addToDelivery({nullptr, nullptr, data}))
        emit streamDataReady(std::move(data), m_devId);
}

bool HylStreamAdapter::addToDelivery(HylStreamDelivery::Item item)
{
    static const QMetaMethod delivered = QMetaMethod::fromSignal(&HylStreamAdapter::streamDelivered);
    if (!isSignalConnected(delivered))
        return false;
    if (!m_delivery)
        m_delivery = std::make_shared<HylStreamDelivery>();
    m_delivery->items.push_back(std::move(item));
    if (!m_inPass)
        flushDelivery();
    return true;
}

void HylStreamAdapter::flushDelivery()
{
    if (!m_delivery || m_delivery->items.empty())
        return;
    const std::shared_ptr<const HylStreamDelivery> delivery = std::exchange(m_delivery, nullptr);
    emit streamDelivered(delivery, m_devId);
    // The headers' and payloads' own signals follow their delivery, never precede it: whoever acts on a
    // payload seen by its signal (ends the recording, say) finds it already queued to every consumer that
    // takes deliveries, ahead of anything that consumer is told next.
    for (const HylStreamDelivery::Item &item : delivery->items) {
        if (item.header)
            emit eventHeader(item.header, m_devId, item.device);
        else if (item.data)
            emit streamDataReady(item.data, m_devId);
    }
}

void HylStreamAdapter::handleStreamMessage(std::shared_ptr<HylStreamMessage> msg)
{
    if (!msg)
        return;
    const std::shared_ptr<HylStreamMessagePayload> payload = msg->payload();
    const HylJobSettings &job = m_device.jobSettings();

    if (auto header = std::dynamic_pointer_cast<HylStreamEventHeaderPayload>(payload)) {
        const int rate = m_streamType == HylStreamWaveform ? int(job.wavRate()) : int(job.fftRate());
        if (rate != m_sampleRate)
            setSampleRate(job);
        if (const auto &key = header->eventKey()) {
            const uint64_t seq = key->seqNum();
            const int64_t ts = key->timeStamp();
            const bool exact = (m_streamType == HylStreamWaveform || m_streamType == HylStreamWaveformScan)
                               && job.map().count(JobTagKey(WAVE_SAMPLE_RATE)) != 0;
            if (exact) {
                // Differences in unsigned arithmetic: sequence numbers come off the wire and may be anything.
                const int64_t delta = int64_t(seq - uint64_t(m_lastWavSeqNum));
                if (m_lastWavSeqNum != 0 && delta != m_sampleRate && seq != 0) {
                    flushDelivery();
                    emit headerError(kSequenceError, m_devId, unsigned(m_sampleRate), unsigned(delta));
                }
                m_lastWavSeqNum = int64_t(seq);
            }
            if (ts != m_lastTimeStamp)
                m_eventSamples = 0;
            const int64_t delta = int64_t(seq - uint64_t(m_lastSeqNum));
            if (m_lastSeqNum != 0 && delta > m_sampleRate && exact) {
                flushDelivery();
                emit headerError(kSequenceError, m_devId, unsigned(m_sampleRate), unsigned(delta));
            }
            m_lastSeqNum = int64_t(seq);
            m_lastTimeStamp = ts;
        }
        emitEventHeader(std::move(header));
    } else if (auto data = std::dynamic_pointer_cast<HylStreamDataPayload>(payload)) {
        const auto chunk = data->data();
        if (const auto key = data->eventKey()) {
            if (key->timeStamp() != m_lastTimeStamp)
                m_eventSamples = 0;
            if (chunk)
                m_eventSamples += chunk->numSamples();
            if ((m_streamType == HylStreamWaveform || m_streamType == HylStreamWaveformScan)
                && int32_t(uint32_t(m_eventSamples)) >= m_sampleRate)
                data->setLastEvent(true);
        }
        if (m_streamType == HylStreamSpectrum)
            processSpectrum(std::move(data), wireBins(chunk.get()));
        else
            emitData(std::move(data));
    } else if (auto notify = std::dynamic_pointer_cast<HylStreamNotifyPayload>(payload)) {
        notifyProc(std::move(notify));
    } else if (auto status = std::dynamic_pointer_cast<HylStatusDataPayload>(payload)) {
        flushDelivery();
        emit streamStatusData(std::move(status), m_devId);
    }
}

void HylStreamAdapter::handleStreamMessagePayload(std::shared_ptr<HylStreamMessagePayload> payload)
{
    if (auto header = std::dynamic_pointer_cast<HylStreamEventHeaderPayload>(payload)) {
        emitEventHeader(std::move(header));
    } else if (auto data = std::dynamic_pointer_cast<HylStreamDataPayload>(payload)) {
        if (m_streamType == HylStreamSpectrum || m_streamType == HylStreamSpectrumFile)
            dataProcFFT(std::move(data));
        else
            emitData(std::move(data));
    } else if (auto notify = std::dynamic_pointer_cast<HylStreamNotifyPayload>(payload)) {
        notifyProc(std::move(notify));
    } else if (auto status = std::dynamic_pointer_cast<HylStatusDataPayload>(payload)) {
        emit streamStatusData(std::move(status), m_devId);
    } else {
        KVL_DEBUG("stream", m_devId.friendlyName()) << "handleStreamMessagePayload "
                                                    << "Got an unknown payload type.";
    }
}

void HylStreamAdapter::notifyProc(std::shared_ptr<HylStreamNotifyPayload> payload)
{
    if (!payload)
        return;
    const uint32_t code = payload->errorCode();
    flushDelivery();
    emit streamNotify(std::move(payload), m_devId);
    switch (code) {
    case HYL_NOTIFY_TIMEOUT:
    case HYL_NOTIFY_INVALID_START:
        break;
    case HYL_NOTIFY_STOPPED:
        if (m_socket)
            closeStream();
        break;
    default:
        emit streamStopped();
        if (m_socket)
            closeStream();
        break;
    }
}

void HylStreamAdapter::dataProcFFT(std::shared_ptr<HylStreamDataPayload> payload)
{
    const auto chunk = payload ? payload->data() : nullptr;
    processSpectrum(std::move(payload), chunk ? chunk->numSamples() : 0);
}

void HylStreamAdapter::processSpectrum(std::shared_ptr<HylStreamDataPayload> payload, uint32_t heldBins)
{
    if (!payload)
        return;
    const auto chunk = payload->data();
    const uint32_t bins = chunk ? chunk->numSamples() : 0;
    uint8_t *bytes = chunk ? chunk->data().get() : nullptr;
    if (!bytes)
        heldBins = 0;
    heldBins = std::min(heldBins, bins);

    const uint32_t n = usableBins();
    const bool filtering = chunk && isSpectrumKind() && m_noiseFiltMode == NoiseFilterSubtract
                           && m_noiseFilter && m_noiseFilter->data().size() >= bins;
    double offset = 0;
    double *filtered = nullptr;
    if (filtering) {
        payload->setNoiseFiltered(true);
        payload->ResetD(bins);
        filtered = chunk->dData().get();
        if (filtered)
            std::fill(filtered, filtered + bins, 0.0);
    } else {
        offset = double(m_dataScale.refLevel) - double(m_dataScale.sensitivity);
        payload->setNoiseFiltered(false);
    }

    const bool convert = m_streamType != HylStreamSpectrumFile;
    const std::vector<float> *curve = filtering ? &m_noiseFilter->data() : nullptr;
    // 10^((b + offset) / 10) = 10^(b / 10) x 10^(offset / 10)
    const std::array<double, 256> &power = powerOfByte();
    const double offsetFactor = std::pow(10.0, offset * 0.1);
    double sum = 0;
    for (uint32_t i = 0; i < heldBins; ++i) {
        uint8_t b = bytes[i];
        if (convert) {
            b = halfDbToDb(b);
            bytes[i] = b;
        }
        if (filtered)
            filtered[i] = double(float(b) - (*curve)[i]);
        if (i < n && int64_t(i) >= m_minBin && int64_t(i) <= m_maxBin)
            sum += power[b];
    }
    sum *= offsetFactor;
    const double total = sum > 1e-9 ? 10.0 * std::log10(sum) : 0.0;
    emit signalTotalPower(m_device.deviceId(), total);
    emitData(std::move(payload));
}

// ---- scan mode ----------------------------------------------------------------------------------

void HylStreamAdapter::handleDataCollectMessage(std::shared_ptr<const HylDataCollectCmd> answer)
{
    if (!answer)
        return;
    if (m_streamType == HylStreamWaveform && (answer->scanMask() & HYL_SCAN_WAVE)) {
        const auto time = std::dynamic_pointer_cast<DataCollWavTimeChunk>(answer->getChunk(DataCollWavTime));
        // A run's first answer opens its second even inside one: its samples would otherwise wait
        // for the header of the next second, and a logger between files would drop them.
        if (time && (time->sampsIntoSec() == 0 || !m_scanRunOpen))
            emitEventHeader(m_scanConv.extractEventHdr(answer, m_device, m_streamType, true));
        m_scanRunOpen = true;
        bool lost = false;
        if (auto data = m_scanConv.extractWaveData(answer, m_device, lost))
            emitData(std::move(data));
        if (lost)
            emit streamDataLost(m_devId);
    } else if (m_streamType == HylStreamSpectrum && (answer->scanMask() & HYL_SCAN_SPECTRUM)) {
        if (const auto time
            = std::dynamic_pointer_cast<DataCollSpecTimeChunk>(answer->getChunk(DataCollSpecTime))) {
            if (time->time() != m_lastScanSpecTime)
                emitEventHeader(m_scanConv.extractEventHdr(answer, m_device, m_streamType, true));
            m_lastScanSpecTime = time->time();
        }
        m_scanRunOpen = true;
        if (auto data = m_scanConv.extractSpectrumData(answer, m_device))
            dataProcFFT(std::move(data));
    }
}

void HylStreamAdapter::endDataCollectRun()
{
    if (!m_scanRunOpen)
        return;
    m_scanRunOpen = false;
    m_scanConv = HylScanStreamConv();
    m_lastScanSpecTime = 0;
    emit dataCollectRunEnded();
}

// ---- device, scale and noise filter -------------------------------------------------------------

void HylStreamAdapter::setSampleRate(const HylJobSettings &settings)
{
    m_sampleRate = m_streamType == HylStreamWaveform ? int(settings.wavRate()) : int(settings.fftRate());
    const bool modeOn = m_noiseFiltMode == NoiseFilterCheck || m_noiseFiltMode == NoiseFilterSubtract;
    if (isSpectrumKind() && modeOn) {
        if (!m_noiseFilter) {
            if (m_noiseFiltMode == NoiseFilterSubtract)
                reportMissingNoiseFilter();
        } else if (int(m_noiseFilter->rate()) != m_sampleRate) {
            emit signalNoNoiseFltr(kNoiseRateMismatch
                                       + ", noise filter has: " + std::to_string(int(m_noiseFilter->rate())),
                                   m_devId);
            m_noiseFiltMode = NoiseFilterOff;
        }
    } else if (!isSpectrumKind() && m_noiseFiltMode == NoiseFilterSubtract && !m_noiseFilter) {
        reportMissingNoiseFilter();
    }
}

void HylStreamAdapter::reportMissingNoiseFilter()
{
    emit signalNoNoiseFltr(kNoNoiseFilter, m_devId);
    m_noiseFiltMode = NoiseFilterOff;
}

void HylStreamAdapter::updateDeviceInfo(HylDevice device)
{
    if (device.deviceId() != m_devId)
        return;
    m_device = device;
    m_device.setSerial(device.serial());
    m_device.setDevType(device.devType());
    m_device.setFirmwareVer(device.firmwareVer());
    m_device.setSensitivity(device.sensitivity());
    m_device.setBattPercent(device.battPercent());
    m_device.setBattStat(device.battStat());
    setSampleRate(m_device.jobSettings());
}

void HylStreamAdapter::setDeviceScale(const KvlDataScale &scale)
{
    m_dataScale = scale;
    m_dataScale.refType = REF_DB_UPA;
}

void HylStreamAdapter::setRefType(eReferenceType)
{
    m_dataScale.refType = REF_DB_UPA;
}

void HylStreamAdapter::setSignalPowerSet(const CSignalPowerSettings &settings)
{
    m_signalPowerSet = settings;
    m_minBin = m_signalPowerSet.getMinBinIndFFT();
    m_maxBin = m_signalPowerSet.getMaxBinIndFFT(int(usableBins()));
}

void HylStreamAdapter::setNoiseFilter(std::shared_ptr<KvlNoiseFilter> filter)
{
    if (!m_noiseFilter)
        m_noiseFilter = std::make_shared<KvlNoiseFilter>(m_devId, QString(), SampRate(2000));
    if (filter)
        *m_noiseFilter = *filter;
}

void HylStreamAdapter::setNoiseFiltMode(NOISE_FILTER_MODE mode, const QString &folder)
{
    m_noiseFiltMode = mode;
    if (!isSpectrumKind() || (mode != NoiseFilterCheck && mode != NoiseFilterSubtract))
        return;
    const int fftRate = int(m_device.jobSettings().fftRate());
    if (!m_noiseFilter) {
        auto filter = std::make_shared<KvlNoiseFilter>(m_devId, folder, SampRate(2000));
        filter->setIfDeviceFFT(true);
        // A curve that could not be read is not kept: a later call reads the folder again.
        if (!filter->read(fftRate)) {
            reportMissingNoiseFilter();
            return;
        }
        filter->calcAvg();
        m_noiseFilter = std::move(filter);
    }
    if (fftRate != int(m_noiseFilter->rate())) {
        emit signalNoNoiseFltr(kNoiseRateMismatch, m_devId);
        m_noiseFiltMode = NoiseFilterOff;
    }
}

bool HylStreamAdapter::ifNoiseFilterSuitable() const
{
    return isSpectrumKind()
           && (m_noiseFiltMode == NoiseFilterCheck || m_noiseFiltMode == NoiseFilterSubtract);
}
