#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

#include "qtcommon/devicelink/CQVRWebSocket.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"

// The spectrum stream of an array device (type 16): its members' spectra arrive as WebSocket records
// (CQVRWebSocket), each of which becomes an event header and a spectrum data payload emitted with the
// member's identity (type 15, the array's serial as host number), so stream consumers treat a member
// like any hydrophone with a spectrum stream. The base's TCP socket, start message and liveness check
// are not used; the operations below hide the base's of the same names.
//
// The WebSocket is the adapter's child, so it moves with the adapter into its worker thread; the
// adapter is driven there through queued connections. isStreaming() may be called from any thread.
// A stream that was started and ends without a stop asked for (the device closed or dropped the
// WebSocket, or refused it) is reported by streamStopped once, as a device that stops a TCP stream is.
class KVLQTCOMMON_EXPORT QvrStreamAdapter : public HylStreamAdapter
{
    Q_OBJECT
public:
    QvrStreamAdapter(HylStreamType type, uint16_t port, HylDeviceId devId, int aliveCheckMs);
    QvrStreamAdapter(HylStreamType type, uint16_t port, const QString &host, HylDeviceId devId,
                     int aliveCheckMs);
    ~QvrStreamAdapter() override;

    void createConnections();
    // True while the WebSocket is connected.
    bool isStreaming() const;
    void setIpAddr(const QString &address);
    CQVRWebSocket *webSocket() const { return m_webSocket; }

public slots:
    void connectStream();
    void disconnectStream();
    // Opens the WebSocket unless it is open or opening, and reports the start (never as a liveness
    // restart).
    void startStream();
    // The job's start or retry for one device: starts the stream when it is this adapter's device and
    // the stream is not wanted already.
    void startStreamDevId(HylDeviceId devId, int delay);
    void stopStream();
    // One record: an event header, then the spectrum as signed half-dB bins halved toward zero. The
    // sample count is the record's bandWidth, at most the spectrum bytes the message holds.
    void readStream(const CQVRWebSocket::QVR_STREAM_STR &qvrStream);

private:
    void init(const QString &host);

    CQVRWebSocket *m_webSocket = nullptr;
    std::atomic<bool> m_webConnected{false};
    // Started and not stopped since: the socket's end is then the device's doing.
    bool m_wanted = false;
};
