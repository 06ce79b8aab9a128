#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

#include <array>
#include <cstdint>
#include <memory>

#include "SimPeer.h"
#include "SimSignal.h"

// The data streams of a device and their ports.
enum class SimStreamKind { Wav, Fft, Epoch, Sensor };
// 51678 WAV, 51679 FFT, 51680 epoch lines, 51681 sensor (status) frames.
quint16 simStreamPort(SimStreamKind kind);

// What one stream sends. Changes through setConfig() apply from the next event (second).
struct SimStreamConfig
{
    SimStreamKind kind = SimStreamKind::Wav;
    // Identity in the event headers' device-info chunk.
    uint8_t devType = 5;
    uint16_t serial = 1234;
    int16_t sensitivity = -1700; // tenths of a dB
    std::array<uint8_t, 3> firmware{3, 1, 4};
    // WAV: samples per second; FFT: the sample rate the spectra are computed at.
    int sampleRate = 64000;
    int bits = 24;                 // WAV sample width, 16 or 24
    bool bigEndianSamples = false; // data chunks mark little-endian samples with format bit 7
    // WAV and FFT data frames: false, the event key's sequence number is the second's first sample and
    // the data chunk's sampleNum the offset into the second (of the frame's first sample, or of the
    // spectrum's); true, the key is the block's own running sample number (sampleNum still the offset),
    // as some devices number them.
    bool keyPerBlock = false;
    SimSignal signal = SimSignal::sine(1000.0);
    bool realTime = true;    // false: as fast as the connection takes the bytes
    int samplesPerFrame = 0; // WAV samples per data frame; 0: a tenth of a second (at most what fits)
    // The peer falls silent once it has sent this many WAV samples, or spectra, over all its
    // connections (samplesSent()); 0: no limit. A known run of data, then quiet.
    uint64_t maxSamples = 0;
    // Time stamp of the first second a start begins with (seconds since 1970); 0: the clock's.
    int64_t firstSecond = 0;
    // FFT set-up: one spectrum of fftBins bytes every samplesBetweenFfts x fftAccum samples.
    uint16_t fftPoints = 1024;
    uint16_t fftBins = 512;
    uint16_t samplesBetweenFfts = 512;
    uint16_t fftAccum = 32;
    uint16_t procType = 4;
    uint16_t refLevel = 0;
    uint16_t weighting = 0;
    // Status frames: the sensor stream sends one every statusPeriodMs after its start message, with
    // the chunks its request flags ask for; sendStatus() sends one on any stream.
    uint8_t numTriggers = 0;
    std::array<uint8_t, 5> triggerStates{}; // per trigger, 0-based
    int16_t temperature = 215;              // tenths of a degree
    uint16_t humidity = 400;                // tenths of a percent
    uint8_t battPercent = 87;
    // Heading chunk: raw accelerometer X, Y, Z (mg) and magnetometer X, Y, Z (hundreds of nT).
    std::array<int16_t, 6> heading{10, -20, 980, 120, -40, 300};
    int statusPeriodMs = 1000;
};

// A start ("3*", 8 bytes) or stop ("4*", 4 bytes) message as the device received it; all fields
// big-endian on the wire.
struct SimStreamControl
{
    qint64 steadyMs = 0;
    bool isStart = false;
    bool valid = true;    // false: neither a start nor a stop message (answered with notification 4)
    uint16_t minutes = 0; // start: requested duration in minutes, 0 continuous
    uint16_t flags = 0;   // start: request flags (sensor streams)
    QByteArray raw;
};
Q_DECLARE_METATYPE(SimStreamControl)

// The device end of one data stream on address:port (default: the kind's port). Waits for a start
// message on each connection, then streams, in real time or as fast as read:
//   WAV  one event per second: event header "2" (event key, device info, stream status, WAV set-up,
//        amplitude scaling), then data frames "1" (event key, data chunk of 16/24-bit samples from the
//        sine or WAV file); the event key's sequence number is the sample count, so it steps by the rate
//        (keyPerBlock: each data frame's key is its own first sample); width and byte order change only
//        at an event, as its header says;
//   FFT  event header with the FFT set-up at each new second, one data frame per spectrum (one byte
//        per bin, the sine's bin raised), keyed as the WAV frames are by the sample the spectrum
//        starts at;
//   Sensor status frames "5" with the chunks of the start message's flags (0x01 temperature/humidity,
//        0x02 heading, 0x08 battery, 0x10 trigger status), then the end chunk;
//   Epoch nothing by itself: sendEpochLine() writes text lines (no start message is needed).
// A stop message ends streaming (the connection stays); a start with a duration ends with
// notification 2 after that many minutes; anything else gets notification 4.
// Faults: Refuse; per frame (code '0', '1', '2', '5' or 0 for any): Drop (close after it), Garbage,
// Split (the frame in two writes), TwoFrames (it and the next in one write), Undecodable (a data frame
// holding `bytes` in its place), Cut (`arg` bytes of it lost); per start message: Silent (no data
// until the next start), Late (data `arg` ms late), NotifyStart (notification `arg` instead of data);
// Stall (nothing sent for `arg` ms, taken at once); per event header: WrongRate (the set-up claims
// `arg`), SequenceGap (sequence jumps `arg` events), Repeat (WAV: the last second sent again first, its
// header and its last `arg` frames or all; its samples do not count as sent).
//
//   SimStreamConfig c; c.sampleRate = 8000;
//   SimStreamPeer wav(QHostAddress("127.0.0.5"), c);            // listening on 51678 now
//   ... the adapter starts the stream ...
//   QTRY_VERIFY(wav.eventsSent() >= 2);
//   QCOMPARE(wav.controlMessages().first().isStart, true);
class SimStreamPeer : public SimPeer
{
    Q_OBJECT
public:
    explicit SimStreamPeer(const QHostAddress &address, const SimStreamConfig &config = {}, quint16 port = 0,
                           QObject *parent = nullptr);
    ~SimStreamPeer() override;

    void setConfig(const SimStreamConfig &config);
    SimStreamConfig config() const;

    QList<SimStreamControl> controlMessages() const;
    bool isStreaming() const;   // some connection is streaming
    int eventsSent() const;     // event headers
    int framesSent() const;     // frames of every code
    qint64 samplesSent() const; // WAV samples, or spectra
    // WAV samples sent after each start message, in order: each run is samples 0 to n - 1 of the
    // signal, since a start begins it anew.
    QList<qint64> sentRuns() const;
    // Real-time WAV streams: the most a data frame of the last run went out after the time it was due
    // (its last sample's), in ms; a peer whose thread was held up shows it here.
    qint64 maxLateMs() const;

    // To every open connection, now. A notification with code 1, 3 or 5 then closes the connection,
    // as a device does; 2 ends the streaming only.
    void sendNotify(uint32_t code);
    void sendStatus();
    void sendRaw(const QByteArray &bytes);
    // One epoch-stream text line; a line feed is added when the line has none.
    void sendEpochLine(const QByteArray &line);
    // Closes every connection: orderly (FIN), or with reset true by a reset (RST).
    void disconnectClients(bool reset = false);

signals:
    void controlReceived(const SimStreamControl &message);

protected:
    void faultsChanged(bool cleared) override;

private:
    struct Private;
    struct Conn;
    void onReadyRead(Conn &c);
    void startStreaming(Conn &c, const SimStreamControl &m);
    void stopStreaming(Conn &c);
    // Sends what is due on the connection and notes when the next is; schedule() then sets the timer.
    void pump(Conn &c);
    qint64 pumpOnce(Conn &c);
    qint64 pumpWav(Conn &c, const SimStreamConfig &cfg);
    qint64 pumpFft(Conn &c, const SimStreamConfig &cfg);
    void schedule();
    void wakeAll();
    // again: the header of an event sent before, sent once more (no faults taken, not counted).
    QByteArray eventHeader(Conn &c, const SimStreamConfig &cfg, int64_t event, bool again = false);
    // Makes c.frame the data frame "1" of n WAV samples from sample inEvent of the event.
    void makeWavDataFrame(Conn &c, const SimStreamConfig &cfg, int64_t event, uint64_t inEvent, int n);
    QByteArray statusFrame(const SimStreamConfig &cfg, uint16_t flags) const;
    void emitFrame(Conn &c, char code, const QByteArray &frame);
    void write(Conn &c, const QByteArray &bytes);
    void closeConn(Conn &c);
    std::unique_ptr<Private> d;
};
