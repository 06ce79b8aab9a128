/*
 * Turns WebSocket records into the header and data payloads that stream consumers expect. init
 * makes the socket and wires it, startStream marks the stream as wanted and opens it, and
 * readStream converts each record as it arrives. m_wanted separates an end that was asked for from
 * one that was not: stopStream and disconnectStream clear it before closing, so the state handler
 * reports streamStopped only for an unexpected end.
 */
#include "qtcommon/devicelink/QvrStreamAdapter.h"

#include <QDateTime>
#include <QHostAddress>

#include <algorithm>
#include <cstring>

#include "hyiface/device/HylDevice.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"

namespace {

// Spectrum bins of a member: signed half-dB steps on the wire. The format byte says three bytes per
// sample, one byte is used; the buffer is sized for what the format announces so that a consumer that
// trusts it stays inside.
constexpr uint8_t kQvrSpectrumFormat = 0x83;
// A fixed value, not a reading: readStream puts it into the status of each member alike.
constexpr uint16_t kMemberHumidity = 200;
// The device chunk takes the sensitivity in tenths: 36 in the record becomes 360.
constexpr int16_t kSensitivityTenths = 10;

std::shared_ptr<const HylEventKeyChunk> eventKeyNow(uint32_t seqNum)
{
    auto *key = new stKEY_CHUNK_V1;
    key->length = sizeof(stKEY_CHUNK_V1);
    // The time is this computer's clock at the moment of conversion, not a time from the record.
    // Header and data each get their own key, so their times can differ by a second; the shared
    // sequence number ties them together.
    key->timeStamp = int32_t(uint32_t(QDateTime::currentSecsSinceEpoch()));
    key->setSeqNum(seqNum);
    return std::make_shared<HylEventKeyChunkV1>(key);
}

} // namespace

QvrStreamAdapter::QvrStreamAdapter(HylStreamType type, uint16_t port, HylDeviceId devId, int aliveCheckMs)
    : HylStreamAdapter(type, port, std::move(devId), aliveCheckMs, false)
{
    init(QString());
}

QvrStreamAdapter::QvrStreamAdapter(HylStreamType type, uint16_t port, const QString &host, HylDeviceId devId,
                                   int aliveCheckMs)
    : HylStreamAdapter(type, port, host, std::move(devId), aliveCheckMs, false)
{
    init(host);
}

void QvrStreamAdapter::init(const QString &host)
{
    m_webSocket = new CQVRWebSocket(QString(), QWebSocketProtocol::Version13, this);
    if (!host.isEmpty())
        m_webSocket->setHAddress(QHostAddress(host));
    connect(m_webSocket, &QWebSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        // The state is mirrored in an atomic so that isStreaming can be called from another thread
        // without touching the socket.
        m_webConnected.store(state == QAbstractSocket::ConnectedState);
        if (state == QAbstractSocket::UnconnectedState && m_wanted) {
            // Cleared before the signal, so that a receiver which calls startStream at once does
            // not have its new mark wiped.
            m_wanted = false;
            emit streamStopped();
        }
    });
    createConnections();
}

QvrStreamAdapter::~QvrStreamAdapter()
{
    // Disconnected first, since closing changes the socket's state and the handler would then emit
    // streamStopped from a half-destroyed adapter.
    disconnect(m_webSocket, nullptr, this, nullptr);
    m_webSocket->closeConnection();
    // The socket is the adapter's child and goes with it.
}

void QvrStreamAdapter::createConnections()
{
    // createConnections is public; the unique connection keeps a second call from delivering each
    // record twice.
    connect(m_webSocket, &CQVRWebSocket::signalWebSocketConnected, this, &HylStreamAdapter::streamConnected,
            Qt::UniqueConnection);
    connect(m_webSocket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError err) { emit socketError(err); });
    connect(m_webSocket, &CQVRWebSocket::signalWebSocBinMesReceived, this, &QvrStreamAdapter::readStream,
            Qt::UniqueConnection);
}

bool QvrStreamAdapter::isStreaming() const
{
    return m_webConnected.load();
}

void QvrStreamAdapter::setIpAddr(const QString &address)
{
    m_webSocket->setHAddress(QHostAddress(address));
}

// Opens the socket without setting m_wanted, so a later drop is not reported by streamStopped.
void QvrStreamAdapter::connectStream()
{
    m_webSocket->openConnection();
}

void QvrStreamAdapter::disconnectStream()
{
    m_wanted = false;
    m_webSocket->closeConnection();
}

void QvrStreamAdapter::startStream()
{
    m_wanted = true;
    // An open stream goes on as it is: opening again would first close it.
    if (m_webSocket->state() == QAbstractSocket::UnconnectedState)
        m_webSocket->openConnection();
    // Reported at once, while the socket may still be connecting; streamConnected tells when the
    // connection stands.
    emit streamStarted(false);
}

void QvrStreamAdapter::startStreamDevId(HylDeviceId devId, int delay)
{
    Q_UNUSED(delay); // the WebSocket opens on its own time: no start message waits for it
    // Repeated retries do nothing while the stream is wanted. After a drop m_wanted is false
    // again, so the next retry opens it.
    if (devId == this->devId() && !m_wanted)
        startStream();
}

void QvrStreamAdapter::stopStream()
{
    m_wanted = false;
    m_webSocket->closeConnection();
    // Emitted here even when no stream was running; disconnectStream closes the socket without
    // this signal.
    emit streamStopped();
}

void QvrStreamAdapter::readStream(const CQVRWebSocket::QVR_STREAM_STR &qvrStream)
{
    const CQVRWebSocket::QVR_STREAM_STR &r = qvrStream;
    // A record shorter than its header is dropped. This also keeps the subtraction for held from
    // going below zero and wrapping to a huge size; a record of just the header passes with held
    // 0.
    if (r.message.size() < CQVRWebSocket::QVR_STREAM_STR::kHeaderBytes)
        return;

    auto *info = new stDEVICE_CHUNK_V1;
    info->length = sizeof(stDEVICE_CHUNK_V1);
    info->model = HYL_DEV_PELLOW;
    info->serialNo = r.serialNo;
    info->sensitivity = int16_t(uint16_t(r.sensitivity * kSensitivityTenths));
    info->channel = 1;

    auto *status = new stSTATUS_CHUNK_V0;
    status->length = sizeof(stSTATUS_CHUNK_V0);
    status->temperature = int16_t(r.temperature);
    status->humidity = kMemberHumidity;
    status->dataEpoch = 0;
    status->channel = 1;

    // The processing type, the weighting and the samples between FFTs come from the adapter's own
    // device; the remaining FFT values come from the record.
    const HylJobSettings &job = device().jobSettings();
    auto *fft = new stFFT_SETUP_CHUNK_V1;
    fft->length = sizeof(stFFT_SETUP_CHUNK_V1);
    fft->sampleRate = r.sampleRate;
    fft->numPoints = r.numPoints;
    fft->refLevel = uint16_t(r.refLevel);
    fft->procType = job.fftProcType();
    fft->samplesBtwFfts = uint16_t(device().getNumPtsFft());
    fft->accumCount = r.accumCount;
    fft->weighting = uint16_t(job.fftWeight());
    fft->channel = 1;

    auto *ampl = new stAMPLITUDE_CHUNK_V0;
    ampl->length = sizeof(stAMPLITUDE_CHUNK_V0);
    ampl->channel = 1;
    ampl->bytesPerSamp = 1;
    ampl->maxCount = 255;
    ampl->minCount = 0;

    auto header = std::make_shared<HylStreamEventHeaderPayload>(
        eventKeyNow(r.seqNum),
        HylStreamEventHeaderPayload::DeviceInfoList{std::make_shared<HylDeviceInfoChunkV1>(info)},
        HylStreamEventHeaderPayload::StreamStatusList{std::make_shared<HylStreamStatusChunkV0>(status)},
        HylStreamSetupContainer(
            std::shared_ptr<const HylFftSetupChunk>(std::make_shared<HylFftSetupChunkV1>(fft))),
        HylStreamEventHeaderPayload::AmplScalingList{std::make_shared<HylAmplScalingChunkV0>(ampl)}, 1,
        nullptr);
    header->m_streamType = HylStreamSpectrum;

    HylDeviceId memberId(HYL_DEV_PELLOW, r.serialNo, devId().netHostInfo());
    memberId.setHostDevNo(devId().serialNo());
    // The header goes out before the data of the same record, so a consumer has the setup when the
    // bins arrive. The device made here has an empty address; the array's address is in memberId.
    emit eventHeader(
        header, memberId,
        std::make_shared<HylDevice>(r.serialNo, HYL_DEV_PELLOW, KvlNetHostInfo(), HylJobTagMap()));

    const uint32_t held = uint32_t(r.message.size() - CQVRWebSocket::QVR_STREAM_STR::kHeaderBytes);
    const auto count = uint16_t(r.spectrumBins());
    // With 400 bins held, the three bytes per sample announced by the format make 1200, so 1200
    // bytes are allocated and the last 800 stay zero.
    const uint32_t size = std::max(held, HylStreamDataChunkV0::sampleBytes(1, kQvrSpectrumFormat, count));
    auto *bins = new uint8_t[size];
    std::memset(bins, 0, size);
    const char *spectrum = r.message.constData() + CQVRWebSocket::QVR_STREAM_STR::kHeaderBytes;
    // The cast to int8_t comes first because plain char may be unsigned. The byte 0xC3 is -61 and
    // division gives -30, where a right shift would give -31.
    for (uint32_t i = 0; i < held; ++i)
        bins[i] = uint8_t(int8_t(int(int8_t(spectrum[i])) / 2));
    auto chunk = std::make_shared<HylStreamDataChunkV0>(0, 1, kQvrSpectrumFormat, count, bins, false);
    auto data = std::make_shared<HylStreamDataPayload>(eventKeyNow(r.seqNum), chunk);
    data->m_streamType = HylStreamSpectrum;
    emit streamDataReady(data, memberId);
}
