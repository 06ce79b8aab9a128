#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMetaType>
#include <QWebSocket>

#include <cstdint>

#include "kvlqtcommon_export.h"

// The WebSocket over which an array device (type 16) pushes one binary message per member and
// spectrum, on port 51675. Each message is decoded into a QVR_STREAM_STR and handed on by signal.
// Lives in the thread that owns it (its parent's when it has one); all its connections are automatic.
class KVLQTCOMMON_EXPORT CQVRWebSocket : public QWebSocket
{
    Q_OBJECT
public:
    // One decoded message. Multi-byte fields are little-endian on the wire; byte 0 and bytes 26-27 are
    // not read; the spectrum bytes, one per bin, follow the 32-byte header and stay in message.
    struct KVLQTCOMMON_EXPORT QVR_STREAM_STR
    {
        static constexpr int kHeaderBytes = 32;

        uint8_t channel = 0;      // channel of the member in the array
        uint16_t serialNo = 0;    // serial number of the member
        uint16_t temperature = 0; // tenths of a degree Celsius
        uint32_t seqNum = 0;
        uint16_t bandWidth = 0; // also the spectrum bin count the device announces
        int32_t refLevel = 0;   // FFT reference level
        uint32_t sampleRate = 0;
        int16_t sensitivity = -170; // dB
        uint16_t spare22 = 0;
        uint16_t accumCount = 0;
        uint16_t spare28 = 0;
        uint16_t numPoints = 0;
        QByteArray message;

        // Fills the fields from message. A message shorter than the header leaves them as they are and
        // answers false: such a message carries no record.
        bool serialize();
        // Spectrum bins the message really holds: the announced bandWidth, at most the bytes present.
        uint32_t spectrumBins() const;
    };

    static constexpr quint16 kWebPort = 51675;

    CQVRWebSocket(const QString &origin, QWebSocketProtocol::Version version, QObject *parent);
    ~CQVRWebSocket() override;

    // Closes first; opens "ws://<address>:51675" only when the socket is then unconnected, so on a
    // socket that was open this call only starts the close.
    void openConnection();
    // Closes with the normal close code (1000) unless already unconnected.
    void closeConnection();

    QHostAddress hAddress() const { return m_hAddress; }
    void setHAddress(const QHostAddress &address) { m_hAddress = address; }
    quint16 webPort() const { return m_webPort; }
    void setWebPort(quint16 port) { m_webPort = port; }

signals:
    void signalWebSocketConnected();
    void signalWebSocBinMesReceived(const CQVRWebSocket::QVR_STREAM_STR &qvrStream);

public slots:
    void webSocketConnected();
    // Messages shorter than the record header are dropped with a diagnostic.
    void readWebStream(const QByteArray &message);

private:
    void handleError(QAbstractSocket::SocketError err);

    QHostAddress m_hAddress;
    quint16 m_webPort = kWebPort;
};

Q_DECLARE_METATYPE(CQVRWebSocket::QVR_STREAM_STR)
