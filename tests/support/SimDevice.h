#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

#include "DuzudEncoder.h"
#include "SimControlPeer.h"
#include "SimDiscoveryPeer.h"
#include "SimQvrPeer.h"
#include "SimSignal.h"
#include "SimStreamPeer.h"

class FtpPyServer;

struct SimDeviceConfig
{
    QHostAddress address{QStringLiteral("127.0.0.2")};
    SimIdentity identity;    // type and serial, also used in the streams and discovery answers
    DuzudEncoder::Mac mac{}; // all zero: 02:00:00:00 and the serial
    int wavRate = 64000;
    int wavBits = 24;
    bool keyPerBlock
        = false; // WAV and FFT event keys number each data frame's first sample (SimStreamConfig)
    int fftRate = 64000;
    SimSignal signal = SimSignal::sine(1000.0);
    bool realTime = true;
    bool streams = true;        // WAV, FFT, epoch and sensor ports
    bool discovery = true;      // UDP 62726
    QHostAddress discoveryBind; // null: the device's address; AnyIPv4 (netns only) hears broadcasts
    QString serialPort;         // not empty: a second command peer on this pty path
    QString ftpRoot;            // not empty: pyftpdlib on address:21 serving it (root or netns)
    // Array device (identity type 16): its members; empty gives two, serials 101 and 102 on channels
    // 1 and 2. The web server binds httpPort (80 as the program expects: netns only).
    QList<SimQvrMember> qvrMembers;
    quint16 httpPort = 80;
    // At or above 0: a reset request ("Y") restarts the device (restart()) for this many ms after its
    // answer; below 0 the request is only answered.
    int resetDownMs = -1;
};

// One simulated device on its own loopback address 127.0.0.N with the real ports: command channel
// 50000 (and optionally a pty), streams 51678 WAV, 51679 FFT, 51680 epoch lines, 51681 sensor frames,
// discovery UDP 62726 and optionally FTP on 21 (the program probes port 21 before it opens the
// command channel; binding it needs root or a network namespace). Every peer runs in its own thread.
// The job set-up the command channel reports starts as the stream settings of the configuration
// (WAVE_SAMPLE_RATE, WAVE_BIT_DEPTH, FFT_SAMPLE_RATE), as a device's would. An accepted job set-up reaches
// the streams: FFT_SAMPLE_RATE (2), FFT_PTS_PER (4), FFT_PTS_BTW (5), FFT_TYPE (6), FFT_ACCUM (7),
// WAVE_SAMPLE_RATE (14) and WAVE_BIT_DEPTH (15) change what they send from the next second. An array device
// (type 16) has no command channel and no TCP streams: it answers HTTP on 80 (SimQvrHttpPeer) and sends its
// members' records on the WebSocket 51675 (SimQvrWebSocketPeer), besides discovery and FTP.
//
//   SimDeviceConfig cfg; cfg.address = QHostAddress("127.0.0.7"); cfg.identity.serial = 501;
//   SimDevice dev(cfg);
//   QVERIFY2(dev.isReady(), qPrintable(dev.errorString()));
//   dev.wav()->addFault({SimFault::SequenceGap});
//   dev.fireTrigger(0, true);                     // an epoch line for trigger 1
class SimDevice : public QObject
{
    Q_OBJECT
public:
    explicit SimDevice(const SimDeviceConfig &config, QObject *parent = nullptr);
    ~SimDevice() override;

    // Every peer listens; else errorString() names the ones that do not.
    bool isReady() const;
    QString errorString() const;
    const SimDeviceConfig &config() const { return m_config; }

    SimControlPeer *control() const { return m_control.get(); }
    SimControlPeer *serialControl() const { return m_serialControl.get(); } // null without a pty
    SimStreamPeer *wav() const { return m_wav.get(); }
    SimStreamPeer *fft() const { return m_fft.get(); }
    SimStreamPeer *epoch() const { return m_epoch.get(); }
    SimStreamPeer *sensor() const { return m_sensor.get(); }
    SimDiscoveryPeer *discovery() const { return m_discovery.get(); }
    FtpPyServer *ftp() const { return m_ftp.get(); }
    SimQvrHttpPeer *qvrHttp() const { return m_qvrHttp.get(); }    // type 16 only
    SimQvrWebSocketPeer *qvrWeb() const { return m_qvrWeb.get(); } // type 16 only

    // Given to every peer (a code filter then picks its requests or frames).
    void addFault(const SimFault &fault);
    void clearFaults();
    // The device restarts as after a reset or a power cut: every connection drops at once (streams with
    // a reset), nothing is accepted or answered for downMs, then every port listens again. The
    // comeback clears the peers' faults.
    void restart(int downMs);
    int restarts() const { return m_restarts; }

    // The epoch-stream line of a device trigger, 1-based as the device counts: a "Seq" line with the
    // trigger's band, test and threshold (from the triggers set up over "S") when it starts, an
    // "Ended" line when it ends.
    QByteArray epochLine(uint8_t trigNum, bool started, uint64_t seq) const;
    // Sends that line on the epoch stream and the trigger's state in the next status frames.
    void fireTrigger(uint8_t trigNum, bool started);

private:
    void makeControl();
    void makeOthers();
    void applyJobTags(const QList<ControlEncoder::Tag> &tags);
    QList<SimPeer *> peers() const;

    SimDeviceConfig m_config;
    std::unique_ptr<SimControlPeer> m_control;
    std::unique_ptr<SimControlPeer> m_serialControl;
    std::unique_ptr<SimStreamPeer> m_wav;
    std::unique_ptr<SimStreamPeer> m_fft;
    std::unique_ptr<SimStreamPeer> m_epoch;
    std::unique_ptr<SimStreamPeer> m_sensor;
    std::unique_ptr<SimDiscoveryPeer> m_discovery;
    std::unique_ptr<SimQvrHttpPeer> m_qvrHttp;
    std::unique_ptr<SimQvrWebSocketPeer> m_qvrWeb;
    std::unique_ptr<FtpPyServer> m_ftp;
    bool m_ftpStarted = false;
    QString m_ftpError;
    uint64_t m_epochSeq = 0;
    int m_restarts = 0;
};
