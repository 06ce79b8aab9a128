#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/CircularByteBuffer.h"
#include "common/KvlIpAddr.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/protocol/HylControlMessage.h"
#include "hyiface/protocol/HylControlProcessor.h"
#include "kvlqtcommon_export.h"

class QSerialPort;
class QTcpSocket;
class QTimer;

// How a command channel reaches its device. Any other value opens, sends and reads nothing.
enum HylConnectionType : uint8_t {
    HYL_CONNTYPE_TCP = 0,    // TCP to the device's command port 50000
    HYL_CONNTYPE_SERIAL = 1, // a serial port, 8N1, no flow control
};

// Command channel of one device: writes control frames built from command payloads over TCP or a
// serial port, reads the answers back through the control-frame reader and emits each decoded answer.
// Scan mode (a period above 0) sends a data-collect request ("C") every period while a scan mask is
// set; a data-collect answer is staged until the next read that starts another one and is emitted
// then, one answer late.
//
// The adapter has no thread of its own: every member is used from the thread it lives in. A device
// controller moves it into a worker thread and reaches it only through queued signals; the serial
// port checker calls it directly in its own thread. Failures reach the caller only through error,
// signalErrorResponse and the result of sendCommand; everything else is a diagnostic line.
class KVLQTCOMMON_EXPORT HylCommandAdapter : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 kCommandPort = 50000;
    static constexpr uint64_t kRespBufBytes = 262144;
    static constexpr uint64_t kCollectBufBytes = 262144;
    // Holds a whole largest data-collect answer, CRC included.
    static constexpr uint64_t kStageBufBytes = HylControlMessage::maxFrameSize;
    static constexpr uint64_t kReadBytes = 262144;
    static constexpr int kScanSocketBufferBytes = 2621440;
    static constexpr int kInitialScanWaitMs = 1000;

    explicit HylCommandAdapter(HylConnectionType connType, QObject *parent = nullptr);
    ~HylCommandAdapter() override;

    HylCommandAdapter(const HylCommandAdapter &) = delete;
    HylCommandAdapter &operator=(const HylCommandAdapter &) = delete;

    HylConnectionType connType() const { return m_connType; }
    // Changing the type of an open channel is allowed but leaves the old transport as it is.
    void setConnType(const HylConnectionType &connType);
    void setIpAddr(const KvlIpAddr &address);
    KvlIpAddr ipAddr() const;
    void setSerialPortName(const QString &name);
    QString serialPortName() const;
    // Clears the port's buffers in both directions when it is open, then sets the rate for both.
    void setBaudRate(uint32_t baudRate);
    int32_t baudRate() const;
    bool keepConnection() const { return m_keepConnection; }
    // false closes the TCP socket after every answer.
    void setKeepConnection(bool keep) { m_keepConnection = keep; }
    // Serial: the port is open. TCP: the socket is connected to the address given by setIpAddr.
    bool isConnected() const;
    // Scan mode: a scan period above 0 (the initial period is 1000 ms with no scan mask).
    bool isCollectingData() const { return m_scanWait.load() > 0; }
    // Whether the scan timer runs; it starts with the first received data.
    bool isScanTimerActive() const;
    // Whether a serial channel whose sends keep failing closes and opens its port by itself (the
    // default), and polls a port that is gone. An owner that opens the channel again on a schedule of
    // its own turns this off: the channel then neither opens the port nor polls it until the owner has
    // opened it. Safe to call from any thread.
    void setReopensPortOnItsOwn(bool reopens) { m_reopensPort.store(reopens); }
    bool reopensPortOnItsOwn() const { return m_reopensPort.load(); }

    void openConnection();
    // Connects to the address given by setIpAddr, port 50000; the argument is not used.
    void openIpConnection(const QString &addr);
    void openSerConnection(const QString &portName, uint32_t baudRate);
    // Opens the serial port read-write and sets 8 data bits, no parity, one stop bit, no flow
    // control. false when the port could not be opened or does not report itself open.
    bool connectSerial();
    void closeConnection();

    // Frames and writes one command; true only when the whole frame was accepted by the transport.
    bool sendCommand(std::shared_ptr<HylControlMsgPayload> payload);
    // New scan period (ms, above 0 for scan mode) and scan mask (0: no requests). A positive period
    // given while the scan timer runs stops it until the next received data; 0 leaves scan mode and
    // hands on a data-collect answer still staged.
    void setDataScanConf(int scanWait, int8_t scanMask);
    // One data-collect request with the scan mask; nothing while the mask is 0.
    void scanData();

    // The bytes of one read, handled exactly as readStream handles what it reads from the transport.
    // The fuzz target and the tests feed reads through it without a socket.
    void processReceived(const uint8_t *bytes, uint64_t count);

public slots:
    void readStream();
    void handleSocketDisconnect();

signals:
    void connectionOpen();
    void connectionClosed();
    void error(HylControlError err, int serr);
    void serialDataReady();
    void serialDataWritten();
    void commandResponse(std::shared_ptr<const HylControlMsgPayload> resp);
    void signalErrorResponse(std::string errorMes);
    // An answer with this command code came with a bad CRC and was dropped.
    void answerCorrupt(quint8 code);

private:
    enum class SerialOpen { Opened, OpenFailed, NotOpen };

    SerialOpen openSerial();
    void openSerialAndReport();
    void connectSocket();
    // Empties the receive rings for a transport just opened.
    void clearReceiveRings();
    // Follows the frames through the bytes received (header, then payload and CRC by the header's
    // length), so that a read's first byte is known to begin a frame or not. With toFrameEnd it stops
    // at the end of the first frame that ends among them. Returns the bytes walked.
    uint64_t walkFrames(const uint8_t *bytes, uint64_t count, bool toFrameEnd);
    // One piece of a read, taken into the answer ring or staged as a data-collect answer. A piece that
    // decides and begins a frame chooses the ring; one that does not follows the choice before it.
    void takeReceived(const uint8_t *bytes, uint64_t count, bool atFrameStart, bool decides, bool scanMode);
    void parse(CircularByteBuffer &ring, HylControlProcessor &reader);
    void parseStaged();
    // Hands on a data-collect answer still staged: no later answer will push it out (scan mode left,
    // the channel closed), and it belongs before whatever is told next.
    void handOnStaged();
    void handleMessage(const std::shared_ptr<HylControlMessage> &message);
    void sendWhileNotConnected(const HylControlMsgPayload &payload);
    // The device's address or serial port, in front of every diagnostic line.
    std::string logTag() const;
    int socketError() const;
    int serialError() const;

    CircularByteBuffer m_respBuf{kRespBufBytes};
    CircularByteBuffer m_collectBuf{kCollectBufBytes};
    CircularByteBuffer m_stageBuf{kStageBufBytes};
    // The answers parsed now are the staged ones (parseStaged).
    bool m_parsingStaged = false;
    std::unique_ptr<uint8_t[]> m_readBuf;
    // Reader of m_respBuf; it keeps its state between reads and starts afresh when the ring is emptied.
    std::optional<HylControlProcessor> m_reader;
    // Reader of m_collectBuf, made afresh for every staged answer: that ring is emptied after each
    // parse, so no frame may continue across two of them.
    std::optional<HylControlProcessor> m_collectReader;
    QTcpSocket *m_socket = nullptr;
    QString m_host;
    bool m_keepConnection = true;
    HylConnectionType m_connType;
    QSerialPort *m_serial = nullptr;
    std::atomic<int8_t> m_scanMask{0};
    std::atomic<int32_t> m_scanWait{kInitialScanWaitMs};
    std::atomic<bool> m_reopensPort{true};
    QTimer *m_scanTimer = nullptr;
    uint32_t m_notConnCount = 0;
    bool m_collecting = false;
    // Where the bytes received so far leave off (walkFrames): bytes still owed by the frame under way,
    // and how much of a header has come, with its length bytes.
    uint32_t m_frameOwed = 0;
    uint8_t m_headSeen = 0;
    uint8_t m_headLength[2] = {0, 0};
    // Set by the port's error report while an open is under way, so a failed open is reported once.
    bool m_serialErrorSeen = false;
    std::vector<uint8_t> m_frameBuf;
};
