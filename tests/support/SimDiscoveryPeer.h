#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMetaType>

#include <memory>

#include "DuzudEncoder.h"
#include "SimPeer.h"

// One network-configuration request as the device received it.
struct SimDatagram
{
    qint64 steadyMs = 0;
    QHostAddress sender;
    quint16 senderPort = 0;
    QByteArray raw;
    char code = 0;          // 0 when the datagram is not one well-formed request
    quint16 answerPort = 0; // where the answer goes: the payload's response port ("Y": its PORT=)
    bool answered = false;  // the device's settings matched the request
};
Q_DECLARE_METATYPE(SimDatagram)

// The device end of the network-configuration protocol on UDP address:62726. Answers the sender's
// address at the response port that the request carries:
//   "W" when its type and serial are the device's or 0: type, serial, MAC and network settings;
//   "X" when type and serial are the device's: the verdict of setChangeVerdict() (0 takes the new
//        settings; 1..6, -1 or any other code rejects them) with the settings it then holds;
//   "Y" when "MAC=" names the device's MAC (any case): "MAC=" and its octets, last first.
// Bound to 127.0.0.N it hears datagrams sent to that address. Inside a network namespace (tests
// marked "// kvl-test: netns") it may bind QHostAddress::AnyIPv4 to hear broadcasts; several devices
// share the port then (address reuse).
// Faults (for a request code or any): Refuse (socket closed), Silent, Late (`arg` ms), TwoFrames (the
// answer twice in one datagram), Split (the answer over two datagrams, the first of `arg` bytes),
// Garbage, BadCrc.
class SimDiscoveryPeer : public SimPeer
{
    Q_OBJECT
public:
    explicit SimDiscoveryPeer(const QHostAddress &address, const DuzudEncoder::NetSettings &settings,
                              quint16 port = 62726, QObject *parent = nullptr);
    ~SimDiscoveryPeer() override;

    void setSettings(const DuzudEncoder::NetSettings &settings);
    DuzudEncoder::NetSettings settings() const;
    void setChangeVerdict(int16_t code);
    QList<SimDatagram> requests() const;

signals:
    void requestReceived(const SimDatagram &request);

protected:
    void faultsChanged(bool cleared) override;

private:
    struct Private;
    void bind();
    void onDatagram(const QByteArray &data, const QHostAddress &sender, quint16 senderPort);
    std::unique_ptr<Private> d;
};
