#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

#include <cstdint>
#include <functional>
#include <memory>

#include "ControlEncoder.h"
#include "SimPeer.h"
#include "SimSignal.h"

// What a simulated device says about itself in its enquiry answer "E".
struct SimIdentity
{
    uint8_t devType = 5; // 5, 7, 15 hydrophones; 8 gantry unit; 13 recorder; others: no record
    uint16_t serial = 1234;
    QByteArray firmwareVer = "3.1.4";
    QByteArray buildDate = "Dec 01 2026 12:00";
    uint8_t status = 0;
    int16_t sensitivity = -1700; // tenths of a dB
    int16_t temperature = 215;   // tenths of a degree
    uint16_t humidity = 400;     // tenths of a percent
    uint8_t battPercent = 87;
    QByteArray modelString = "SIM-HYD";
    // The device-type record as sent; empty: the record built from the fields above for the type.
    QByteArray record;
};

// One control frame as the device received it.
struct SimFrame
{
    qint64 steadyMs = 0; // simSteadyMs() when it was complete
    char code = 0;
    QByteArray payload; // for "U"/"V" the inner 6-byte frame
    QByteArray raw;     // the whole frame
    bool crcOk = true;  // frames with a bad CRC are logged and not answered
};
Q_DECLARE_METATYPE(SimFrame)

// The device end of the command channel: TCP on address:50000 (or another port), or one end of a pty
// pair (SimPtyPair) for the serial link. Parses "*" frames (CRC-16/ARC checked), logs every frame with
// a time stamp and answers as a device does:
//   "E" enquiry answer from identity(); "A" the device's clock (a set time of -1/all ones only reads
//   it), or all ones with setTimeAnswerAllOnes(true); "Y" empty "Y"; "D" stores the tags and answers
//   with all held tags, or with setJobSetupError()'s payload; "F" status byte and held tags; "R" held
//   triggers; "S" stores the trigger (by number) and echoes it with setTriggerError()'s verdict;
//   "U" (a frame in a frame) clears the triggers, "V" (likewise) answers; "[" setTimeSync();
//   "C" a data-collect answer for the request's mask (wave block with sequence number, spectrum,
//   humidity, temperature, WAV/spectrum time entries with sampsIntoSec); bit 0x80 on the next
//   setMoreAtOnce() answers. Wave blocks keep to the device's sampling clock: a block (and its time
//   entry) only once all its samples are due, one ready at the first request; bit 0x80 while another
//   whole block is due. Other codes get no answer.
// Faults (SimPeer::addFault): Refuse, Drop, Stall, Garbage, BadCrc, Split, TwoFrames, Undecodable,
// Late, Silent, Replace, each for one request code or any. sendRaw() writes unsolicited bytes.
//
//   SimControlPeer dev(QHostAddress("127.0.0.5"));                 // listening now
//   dev.addFault({SimFault::Split, 'E', 1, 6});                    // next "E" answer in two writes
//   QTRY_COMPARE(dev.framesWithCode('E').size(), 1);
class SimControlPeer : public SimPeer
{
    Q_OBJECT
public:
    explicit SimControlPeer(const QHostAddress &address, const SimIdentity &identity = {},
                            quint16 port = 50000, QObject *parent = nullptr);
    // The device on a serial link: opens ptyPath (one link of a SimPtyPair) read-write. setUp, when
    // given, sets the device up before it opens the port: a host already polling the link gets no
    // answer of the defaults.
    static std::unique_ptr<SimControlPeer>
    onSerialPort(const QString &ptyPath, const SimIdentity &identity = {},
                 const std::function<void(SimControlPeer &)> &setUp = {});
    ~SimControlPeer() override;

    QList<SimFrame> frames() const;
    QList<SimFrame> framesWithCode(char code) const;
    void clearFrames();
    void disconnectClients();              // closes every connection from the device side
    void sendRaw(const QByteArray &bytes); // to every open connection, now, in one write

    void setIdentity(const SimIdentity &identity);
    SimIdentity identity() const;
    void setJobTags(const QList<ControlEncoder::Tag> &tags);
    QList<ControlEncoder::Tag> jobTags() const;
    void setJobSetupStatus(uint8_t status);
    // "D" answers carry this error payload (ControlEncoder::jobSetupErrorPayload and friends) while it
    // is not empty; the tags are then not taken.
    void setJobSetupError(const QByteArray &errorPayload);
    void setTriggers(const QList<QByteArray> &records); // kind + fields, as ControlEncoder writes them
    QList<QByteArray> triggers() const;
    void setTriggerError(uint8_t verdict);
    // The device clock in seconds since 1970; a set-time request sets it too.
    void setClock(int32_t secs);
    int32_t clock() const;
    void setTimeAnswerAllOnes(bool on);
    void setTimeSync(const ControlEncoder::TimeSync &t);
    // What data-collect answers hold: the wave block's rate and bit depth, the sound, and the sample
    // count of one wave block (0: the rate split evenly into blocks of at most 4096 samples). A new
    // rate or block size starts the sampling clock again at the next wave request.
    void setDataCollect(int rate, int bits, const SimSignal &signal, int blockSamples = 0);
    // Wave samples sent in data-collect answers so far: the signal's samples 0 .. this - 1.
    uint64_t dataCollectSamples() const;
    void setMoreAtOnce(int answers);

signals:
    void frameReceived(const SimFrame &frame);
    // An accepted job set-up: the tags as received.
    void jobSetupReceived(const QList<ControlEncoder::Tag> &tags);

protected:
    void faultsChanged(bool cleared) override;

private:
    struct Private;
    SimControlPeer(const QHostAddress &address, quint16 port, const SimIdentity &identity,
                   const QString &ptyPath, const std::function<void(SimControlPeer &)> &setUp = {});
    // Peer thread.
    void addConnection(QIODevice *io);
    void parse(QIODevice *io);
    void answer(QIODevice *io, const SimFrame &f);
    void resume(QIODevice *io);
    void write(QIODevice *io, const QByteArray &bytes);
    void hold(QIODevice *io, int ms, const QByteArray &bytes);
    QByteArray answerPayload(const SimFrame &f, bool *answers);
    QByteArray dataCollectPayload(uint8_t mask);

    std::unique_ptr<Private> d;
};
