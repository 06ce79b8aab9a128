#pragma once

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/CircularByteBuffer.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "hyiface/protocol/HylScanStreamConv.h"
#include "hyiface/protocol/HylStreamProcessor.h"
#include "hyiface/protocol/HylStreamType.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtcommon/settings/CSignalPowerSettings.h"

class QTcpSocket;
class KvlNoiseFilter;

// What a sensor stream's start message asks for, one bit each; the sensors plug-in asks for 0x1B.
enum HylSensStreamType : uint16_t {
    HylSensTempHumid = 0x01,
    HylSensAccelMag = 0x02,
    HylSensTimeSync = 0x04,
    HylSensTimeBattery = 0x08,
    HylSensTriggers = 0x10,
};

// 0 off; 1 the noise curve is loaded and checked but not subtracted here; 2 it is subtracted from
// every spectrum before the spectrum is emitted.
enum NOISE_FILTER_MODE : int32_t {
    NoiseFilterOff = 0,
    NoiseFilterCheck = 1,
    NoiseFilterSubtract = 2,
};

// The computer's end of one data stream of one device (waveform 51678, spectrum 51679, epoch 51680):
// sends the start and stop messages, watches that data keep arriving and restarts the stream when
// they stop, decodes the stream frames and hands every payload on through signals that match
// IStreamHandler. The same object serves scan mode (data-collect answers of the command channel
// become payloads) and replay (the file readers feed it payloads); then no socket is connected.
//
// Created by the job controller, moved into a worker thread of its own and driven there through
// queued connections; it takes no lock. The setters may be called directly only while the adapter
// is being wired up, before any payload can reach it. isStreaming() may be called from any thread.
// Payloads leave as shared pointers through queued connections and are not changed once emitted.
class KVLQTCOMMON_EXPORT HylStreamAdapter : public QObject
{
    Q_OBJECT
public:
    // aliveCheckMs: period of the liveness check; withSocket: create the TCP socket now.
    HylStreamAdapter(HylStreamType type, uint16_t port, HylDeviceId devId, int aliveCheckMs, bool withSocket);
    HylStreamAdapter(HylStreamType type, uint16_t port, const QString &host, HylDeviceId devId,
                     int aliveCheckMs, bool withSocket);
    ~HylStreamAdapter() override;

    HylStreamAdapter(const HylStreamAdapter &) = delete;
    HylStreamAdapter &operator=(const HylStreamAdapter &) = delete;

    static constexpr uint64_t kBufferBytes = 3145728;
    // The read position beyond which the bytes of a frame still to come move back to the ring's front.
    static constexpr uint64_t kRingFrontBytes = 256 * 1024;
    // "4*" and a zero length.
    static const QByteArray stopStreamMsg;

    // With true, creates the socket and its connections (for adapters built without one).
    void prepare(bool withSocket);
    void createConnections();
    void disConnectStreamConnections();

    // After ms, connects and (with start) starts the stream; reports "Streaming start failed: ..."
    // when the connection is not up 100 ms later (400 ms when it was still being made).
    void delayConnectStream(int ms, bool start);
    // After ms, stops the stream unless it is a sensor stream whose duration left 1 to 59 s.
    void setTimeToStopStream(int ms);

    // Thread-safe: the start was sent and no stop or close followed, and the socket is connected.
    bool isStreaming() const;
    HylStreamType streamType() const { return m_streamType; }
    uint16_t duration() const { return m_duration; }
    uint16_t reqData() const { return m_reqData; }
    uint16_t port() const { return m_port; }
    HylDeviceId devId() const { return m_devId; }
    void setReqData(unsigned short reqData);
    // Seconds; 0 is a continuous stream, watched by the liveness check.
    void setDuration(uint16_t seconds);
    bool containSensType(HylSensStreamType type) const;
    // The 8-byte start message: "3*", length 4, minutes and request flags, all big-endian.
    QByteArray createStartMsg() const;
    QString strStreamType() const;
    static QString strStreamType(HylStreamType type, uint16_t reqData);

    // Junk ends an episode after this many seconds without any.
    static constexpr int kJunkEpisodeSecs = 10;

    // Seconds of silence after which a continuous stream counts as stalled: 2, or for spectrum streams
    // twice the spectrum update period of the device's job (whole seconds, at least 2).
    int aliveLimitSecs() const;

    // The way in for bytes that did not come off the socket (fuzzing, tests, benchmarks): takes them as
    // one delivery after which the stream pauses, decodes every frame they complete and dispatches it.
    // Bytes of an incomplete frame are kept for the next call.
    void takeReceived(const uint8_t *bytes, uint64_t count);
    // The ring of received bytes not yet decoded.
    const CircularByteBuffer &ring() const { return m_streamBuf; }

    void handleStreamMessagePayload(std::shared_ptr<HylStreamMessagePayload> payload);
    void handleDataCollectMessage(std::shared_ptr<const HylDataCollectCmd> answer);
    // The command channel that carried the data-collect answers went (a serial link pulled, a device
    // restarting). The answers that come once it is back are a new run of the device, whose block
    // numbers and clock may start afresh: dataCollectRunEnded tells it, when answers had come.
    void endDataCollectRun();
    void notifyProc(std::shared_ptr<HylStreamNotifyPayload> payload);
    void dataProcFFT(std::shared_ptr<HylStreamDataPayload> payload);

    void setSampleRate(const HylJobSettings &settings);
    int sampleRate() const { return m_sampleRate; }
    void updateDeviceInfo(HylDevice device);
    const HylDevice &device() const { return m_device; }
    void setDeviceScale(const KvlDataScale &scale);
    // The level offset always uses reference kind 0, whatever is asked for.
    void setRefType(eReferenceType refType);
    const KvlDataScale &dataScale() const { return m_dataScale; }
    void setSignalPowerSet(const CSignalPowerSettings &settings);
    // The adapter keeps its own copy of the curve.
    void setNoiseFilter(std::shared_ptr<KvlNoiseFilter> filter);
    void setNoiseFiltMode(NOISE_FILTER_MODE mode, const QString &folder);
    bool ifNoiseFilterSuitable() const;
    NOISE_FILTER_MODE noiseFiltMode() const { return m_noiseFiltMode; }

    // Source of the current time in milliseconds since 1970 for the liveness bookkeeping; the system
    // clock unless a test sets another.
    void setMsecsClock(std::function<int64_t()> clock);

signals:
    void eventHeader(std::shared_ptr<HylStreamEventHeaderPayload> payload, HylDeviceId devId,
                     std::shared_ptr<HylDevice> dev);
    void streamDataReady(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId devId);
    // The headers and data payloads of one pass of decoding, in order, besides their own signals above:
    // a consumer that takes them this way takes them from here only. Emitted only while connected, at
    // the pass's end and before any other signal of the pass (a notification, status, a header error).
    void streamDelivered(std::shared_ptr<const HylStreamDelivery> delivery, HylDeviceId devId);
    void streamDataLost(HylDeviceId devId);
    // Data-collect answers ended with the channel that carried them: a file being recorded ends here.
    void dataCollectRunEnded();
    void streamNotify(std::shared_ptr<HylStreamNotifyPayload> payload, HylDeviceId devId);
    void streamStatusData(std::shared_ptr<HylStatusDataPayload> payload, HylDeviceId devId);
    void streamStopped();
    void streamStarted(bool isAliveTimeOut);
    // The liveness check asks for the stream again: it fell silent on its open connection
    // (connectionGone false), or its connection is gone, closed by the device or lost on the way, and is
    // made anew (true). A start the program sends for any other reason (junk, a retry, the job) is not
    // this.
    void streamSilent(bool connectionGone);
    void streamConnected();
    void streamDisconnected(QAbstractSocket::SocketError err);
    void streamConnectionLost(QAbstractSocket::SocketError err, HylDeviceId devId);
    void socketError(QAbstractSocket::SocketError err);
    void headerError(QString errStr, HylDeviceId devId, unsigned int rate, unsigned int delta);
    void connectionTimeout();
    void streamIsContinuous();
    void streamErrorMsg(QString msg);
    void signalTotalPower(const HylDeviceId &devId, double val);
    void signalNoNoiseFltr(std::string mes, HylDeviceId devId);

public slots:
    void connectStream();
    void disconnectStream();
    void startStream();
    void startStreamDevId(HylDeviceId devId, int delay);
    void startSensorsStreamDevId(HylDeviceId devId, int delay, uint16_t duration);
    void stopStream();
    void stopStreamDevId(HylDeviceId devId);
    void delayStartStream();
    void updateDevAliasInfo(HylDeviceId devId);
    void handleStreamMessage(std::shared_ptr<HylStreamMessage> msg);
    void handleSocketError();
    void readStream();
    void streamAliveTimeOut();
    void handleSocketConnected();
    void handleStreamSocketError(QAbstractSocket::SocketError err);

protected:
    // For a stream of no frames (the epoch stream's text lines): ringBytes is the frame ring's size, 0 for
    // none, where a ring of kBufferBytes would only take memory.
    HylStreamAdapter(HylStreamType type, uint16_t port, const QString &host, HylDeviceId devId,
                     int aliveCheckMs, bool withSocket, uint64_t ringBytes);
    QTcpSocket *socket() const { return m_socket; }
    bool isSpectrumKind() const;
    // The start message was sent and no stop followed (whatever the socket's state).
    bool streamingEnabled() const { return m_isStreamingEnabled.load(); }

private:
    void initMembers();
    void closeStream();
    void delayedStart(bool start);
    void timedStopCheck();
    void startAliveTimerSoon(int delayMs);
    void stopAliveTimerSoon();
    void reportStartFailed();
    // Spectrum processing over the first heldBins bins, the ones the chunk's bytes really hold.
    void processSpectrum(std::shared_ptr<HylStreamDataPayload> payload, uint32_t heldBins);
    void reportMissingNoiseFilter();
    void scheduleReconnect();
    // Dispatches the reader over the received bytes, handing on every message; returns their count.
    int decodeBuffered();
    void drainHeldFrame();
    // Bytes came in: starts the liveness clock of a stream that has not yielded a frame yet.
    void noteBytesCame();
    // Decodes what the ring holds after a read into it.
    void decodeStored();
    // Decodes the bytes kept back, if any.
    void decodeHeld();
    // The reader gave up junk: says so once per episode.
    void noteJunk();
    int64_t nowMs() const;
    // Reads and decodes what waits in the socket, Qt's buffer and the kernel's, now.
    void readWaiting();
    // Emitted header with a copy of the adapter's device.
    void emitEventHeader(std::shared_ptr<HylStreamEventHeaderPayload> header);
    void emitData(std::shared_ptr<HylStreamDataPayload> data);
    // Adds a header or payload to the pass's delivery when anyone takes deliveries (false when nobody
    // does: its own signal is then emitted at once); outside a pass it leaves at once.
    bool addToDelivery(HylStreamDelivery::Item item);
    // Emits what the delivery holds, if anything, then each of its headers' and payloads' own signals.
    void flushDelivery();

    QHostAddress m_host;
    HylDeviceId m_devId;
    HylDevice m_device;
    CircularByteBuffer m_streamBuf;
    HylStreamProcessor m_streamProc;
    HylStreamType m_streamType;
    uint16_t m_port;
    QTcpSocket *m_socket = nullptr;
    QTimer *m_aliveTimer = nullptr;
    QMetaObject::Connection m_aliveConn;
    std::atomic<bool> m_isStreamingEnabled{false};
    // Set in the adapter's thread, read by the job controller on the GUI thread as it switches recording.
    std::atomic<uint16_t> m_duration{0};
    uint16_t m_reqData = 0;
    std::atomic<bool> m_startPending{false};
    // A delayed start was asked for and has neither started the stream nor failed yet.
    bool m_startOnItsWay = false;
    // Start messages written; a delayed start sends none when one went since it connected the socket.
    uint64_t m_startsSent = 0;
    std::atomic<bool> m_isAliveTimeOut{false};
    int m_aliveCheckMs;
    int m_lastScanSpecTime = 0;
    HylScanStreamConv m_scanConv;
    // An answer of this stream's kind came since the current run of data-collect answers began.
    bool m_scanRunOpen = false;
    bool m_isAlive = true;
    int64_t m_lastWavSeqNum = 0;
    int64_t m_lastSeqNum = 0;
    int64_t m_eventSamples = 0;
    int64_t m_lastTimeStamp = 0;
    int m_sampleRate = 0;
    // Milliseconds since 1970 of the last whole frame (or of the first bytes, before any frame came).
    int64_t m_lastDataMs = 0;
    KvlDataScale m_dataScale;
    CSignalPowerSettings m_signalPowerSet;
    int m_minBin = 0;
    int m_maxBin = 0;
    NOISE_FILTER_MODE m_noiseFiltMode = NoiseFilterOff;
    std::shared_ptr<KvlNoiseFilter> m_noiseFilter;

    // The socket's connected state as other threads may read it; kept by its state changes.
    std::atomic<bool> m_socketConnected{false};
    // One reconnect at a time after a socket error while streaming, one liveness period later, so a
    // refusing peer is not asked again in a tight loop.
    QTimer *m_reconnectTimer = nullptr;
    // Lets the reader take a frame it holds for the bytes after it (see HylStreamProcessor::drain).
    QTimer *m_drainTimer = nullptr;
    static constexpr int kDrainMs = 50;
    // Each payload handed on wakes the thread of each consumer (wave processor, local spectra, recorder);
    // at a few tens of frames a second the wake-ups cost those threads more than the work they bring. A
    // waveform stream's reads are therefore decoded together, kBatchMs apart at most, so that the payloads
    // of several frames reach each consumer in one wake-up. The bytes of one decoding are never older
    // than kBatchMs plus a frame's interval, or kBatchMs * 3 / 2 when the frames stop (the batch timer).
    static constexpr int kBatchMs = 100;
    QTimer *m_batchTimer = nullptr;
    QElapsedTimer m_lastDecode;
    bool m_readsHeld = false;
    // The headers and payloads of the current pass of decoding, for streamDelivered; a pass is open while
    // m_inPass holds.
    std::shared_ptr<HylStreamDelivery> m_delivery;
    bool m_inPass = false;
    std::function<int64_t()> m_clock;
    // Junk episodes: runs of junk seen so far, and when the last came.
    uint64_t m_seenJunkRuns = 0;
    int64_t m_lastJunkMs = 0;
    // The device's name for the lines the reader logs while decoding.
    std::string m_logTag;
};
