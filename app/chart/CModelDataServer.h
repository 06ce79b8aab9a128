#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QMetaObject>
#include <QObject>

#include <cstdint>
#include <memory>

#include "hyiface/device/HylDeviceId.h"
#include "hyiface/logfiles/StatisticsRecords.h"
#include "tarn2app_export.h"

class CServerStreamSettings;
class QUdpSocket;
class TarnJob;
class TarnJobController;

// The UDP data server: every total-power value and wave-statistics record the job controller publishes
// becomes one sentence "$<id><type>,<device>,<fields>*<checksum>\r\n" sent as one datagram to 127.0.0.1 at
// the port of the job's data-server settings (the current job, else the file job). Type 0 carries the
// total power, type 1 SPL rms, peak and cumulative SEL (a value switched off leaves its field empty); every
// value is written with six significant digits. The checksum is the XOR of the bytes between "$" and "*",
// in two upper-case hex digits.
//
// The controller's signals stay connected for the server's life, whatever job existed when it was built:
// the send slots read the job's switches, port, identifier and alias switch afresh for every value. "$",
// "*", ",", and control bytes (CR, LF, ...) in the identifier or alias would break a sentence's fields or
// checksum for its readers: each is sent as "_".
//
// Lives on the GUI thread; the controller's signals may come from any thread and are queued to it.
class TARN2APP_EXPORT CModelDataServer : public QObject
{
    Q_OBJECT
public:
    static constexpr char kReplacement = '_';

    explicit CModelDataServer(std::shared_ptr<TarnJobController> jobCtrl, QObject *parent = nullptr);
    ~CModelDataServer() override;

    // Settings of the job for the data-server settings page; without a job a getter answers 0 or false and
    // a setter does nothing.
    uint16_t UDPServerPort() const;
    bool isStreamSgnPower() const;
    bool isUseDevAlias() const;
    bool isStreamSPLrms() const;
    bool isStreamPeak() const;
    bool isStreamSELcum() const;
    void setUseDevAlias(bool on);
    // The next datagram goes to the new port.
    void setUDPServerPort(uint16_t port);
    // The statistics switches also tell the controller, whose device streamers follow them.
    void setStreamSELcum(bool on);
    void setStreamPeak(bool on);
    void setStreamSPLrms(bool on);
    void setStreamSgnPower(bool on);

    // The text of an identifier or alias as it goes into a sentence (see above).
    static QByteArray sentenceSafe(const QByteArray &text);

signals:
    // Sending a datagram failed, or the socket reported an error; the value is lost.
    void serverDataError(QAbstractSocket::SocketError socketError);

public slots:
    void errorOccurred(QAbstractSocket::SocketError socketError);
    void streamTotalPower(HylDeviceId devId, double val);
    void handleWaveStatistics(std::shared_ptr<SWavStatistics> stats, HylDeviceId devId);

private:
    std::shared_ptr<TarnJob> serverJob() const;
    CServerStreamSettings *settings() const;
    void connectSignals();
    void updateStatsConnection();
    static void prependHeader(QByteArray &body, const HylDeviceId &devId,
                              const CServerStreamSettings &settings, int type);
    static void appendChecksum(QByteArray &datagram);
    static void finishDatagram(QByteArray &body, const HylDeviceId &devId,
                               const CServerStreamSettings &settings, int type);
    void send(const QByteArray &datagram, uint16_t port);

    std::shared_ptr<TarnJobController> m_jobCtrl;
    QMetaObject::Connection m_powerConn;
    QMetaObject::Connection m_statsConn;
    QHostAddress m_hostAddr;
    QUdpSocket *m_socket = nullptr;
};
