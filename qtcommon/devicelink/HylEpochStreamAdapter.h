#pragma once

#include <QByteArray>
#include <QMetaObject>

#include <cstdint>
#include <memory>

#include "kvlqtcommon_export.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/logging/SActiveTrigger.h"

// The computer's end of a device's epoch stream (port 51680): the device reports trigger activity as text
// lines, one trigger event per line, in the epoch log's own line format. The adapter connects but sends no
// start message; "streaming" only means that it reads. Each readable line becomes an SActiveTrigger record
// (signalTrigActive) and, for the stream consumers, a stream-type-5 data payload whose event key carries
// the record's time, sequence number, trigger number (reserved byte 0) and state (reserved byte 1).
//
// Lines are kept across reads: TCP may cut a line anywhere, and the part after the last line feed waits
// for the rest. An unreadable line is dropped alone; the lines after it in the same read still count.
//
// Lives in its worker thread like the other stream adapters and is driven there through queued
// connections. The slots of the same names hide the base class's; the base's stay reachable through its
// meta-object.
class KVLQTCOMMON_EXPORT HylEpochStreamAdapter : public HylStreamAdapter
{
    Q_OBJECT
public:
    HylEpochStreamAdapter(HylStreamType type, uint16_t port, HylDeviceId devId, int aliveCheckMs,
                          bool withSocket);
    HylEpochStreamAdapter(HylStreamType type, uint16_t port, const QString &host, HylDeviceId devId,
                          int aliveCheckMs, bool withSocket);
    ~HylEpochStreamAdapter() override;

    // A line longer than this (in bytes, without its line feed) is no trigger line and is dropped, so a
    // peer sending no line feeds cannot make the adapter hold an ever-growing line.
    static constexpr qsizetype kMaxLineBytes = 4096;

    void createConnections();
    void setTrigAlarm(bool alarm) { m_trigAlarm = alarm; }
    bool trigAlarm() const { return m_trigAlarm; }
    // Whether the socket's readyRead reaches readStream.
    bool isReading() const { return bool(m_readConn); }

    // The line handling behind every read, also the way in for bytes that did not come off the socket
    // (fuzzing, tests): takes what arrived and handles every line it completes.
    void takeLines(const QByteArray &bytes);

    // The stream payload that stands for a record on the stream consumers' side.
    static std::shared_ptr<HylStreamDataPayload> makePayload(const SActiveTrigger &record);

signals:
    void signalTrigActive(SActiveTrigger actTrig);

public slots:
    void startStream();
    void startStreamDevId(HylDeviceId devId, int delay);
    void startSensorsStreamDevId(HylDeviceId devId, int delay, uint16_t duration);
    void stopStream();
    void readStream();

private:
    void epochStart();
    void handleLine(QByteArray line);
    void dropLongLine();

    QMetaObject::Connection m_readConn;
    bool m_trigAlarm = false;
    QByteArray m_pending;         // the unfinished line of the last reads
    bool m_skipToLineEnd = false; // the pending line grew too long: drop up to the next line feed
};
