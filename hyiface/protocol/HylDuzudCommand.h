#pragma once

#include <cstdint>
#include <memory>

#include "common/ISerializable.h"
#include "common/KvlMacAddr.h"
#include "common/KvlNetHostInfo.h"
#include "hyiface/protocol/HylCommand.h"
#include "hyiface_export.h"

// Payload of the network-configuration ("Duzud") protocol, carried in UDP datagrams. All numbers are
// little-endian; IPv4 addresses travel as their host-order 32-bit value, so 192.168.0.1 is 01 00 A8 C0.
class HYIFACE_EXPORT HylDuzudCommandPayload : public HylCommandPayload
{
public:
    ~HylDuzudCommandPayload() override;
    virtual uint8_t commandCode() const = 0;

    // Port the host asks the device to answer to; set by the sender before writing (0 in answers).
    uint16_t responsePort() const { return m_responsePort; }
    void setResponsePort(uint16_t port) { m_responsePort = port; }

protected:
    uint16_t m_responsePort = 0;
};

// One Duzud frame: "*", code, uint16 payload length, payload, uint16 CRC-16/ARC of all before it.
class HYIFACE_EXPORT HylDuzudCommand : public HylCommand
{
public:
    explicit HylDuzudCommand(std::shared_ptr<HylDuzudCommandPayload> payload);
    ~HylDuzudCommand() override;

    // Writes the whole frame at buffer and adds its size to *length (nothing without a payload).
    void serialize(uint64_t *length, uint8_t *buffer) const override;
    std::shared_ptr<HylDuzudCommandPayload> payload() const { return m_payload; }

private:
    std::shared_ptr<HylDuzudCommandPayload> m_payload;
};

// Network enquiry "W". Request (11 bytes): type, serial, MAC, response port. Answer (26 bytes): type,
// serial, MAC, address mode, address, mask, gateway, name server.
class HYIFACE_EXPORT HylNetworkEnqireCmd
    : public HylDuzudCommandPayload
    , public DeserializationFactory<HylNetworkEnqireCmd>
{
public:
    HylNetworkEnqireCmd();
    HylNetworkEnqireCmd(uint8_t deviceType, uint16_t serialNo, const KvlNetHostInfo &netInfo);
    ~HylNetworkEnqireCmd() override;

    void serialize(uint64_t *length, uint8_t *buffer) const override;
    uint8_t commandCode() const override { return 'W'; }
    static HylNetworkEnqireCmd *deserialize(ByteStream *stream);

    uint8_t deviceType() const { return m_deviceType; }
    void setDeviceType(uint8_t type) { m_deviceType = type; }
    uint16_t serialNo() const { return m_serialNo; }
    void setSerialNo(uint16_t serial) { m_serialNo = serial; }
    const KvlNetHostInfo &netInfo() const { return m_netInfo; }
    void setNetInfo(const KvlNetHostInfo &info) { m_netInfo = info; }

private:
    uint8_t m_deviceType = 0;
    uint16_t m_serialNo = 0;
    KvlNetHostInfo m_netInfo;
};

// Change network "X" (28 bytes both ways): type, serial, MAC, response port (request) or the device's
// verdict (answer, 0 = accepted), address mode, address, mask, gateway, name server.
class HYIFACE_EXPORT HylChangeNetworkCmd
    : public HylDuzudCommandPayload
    , public DeserializationFactory<HylChangeNetworkCmd>
{
public:
    HylChangeNetworkCmd();
    HylChangeNetworkCmd(uint8_t deviceType, uint16_t serialNo, const KvlNetHostInfo &netInfo);
    ~HylChangeNetworkCmd() override;

    void serialize(uint64_t *length, uint8_t *buffer) const override;
    uint8_t commandCode() const override { return 'X'; }
    static HylChangeNetworkCmd *deserialize(ByteStream *stream);

    uint8_t deviceType() const { return m_deviceType; }
    void setDeviceType(uint8_t type) { m_deviceType = type; }
    uint16_t serialNo() const { return m_serialNo; }
    void setSerialNo(uint16_t serial) { m_serialNo = serial; }
    int16_t error() const { return m_error; }
    void setError(int16_t error) { m_error = error; }
    const KvlNetHostInfo &netInfo() const { return m_netInfo; }
    void setNetInfo(const KvlNetHostInfo &info) { m_netInfo = info; }

private:
    uint8_t m_deviceType = 0;
    uint16_t m_serialNo = 0;
    int16_t m_error = 0;
    KvlNetHostInfo m_netInfo;
};

// Reset device "Y", addressed by MAC. The request is the text "MAC=<mac>;PORT=<port>"; the answer is
// "MAC=" and 17 characters of upper-case hex whose octets arrive in reverse order.
class HYIFACE_EXPORT HylResetDeviceCmd
    : public HylDuzudCommandPayload
    , public DeserializationFactory<HylResetDeviceCmd>
{
public:
    HylResetDeviceCmd();
    explicit HylResetDeviceCmd(const KvlMacAddr &macAddress);
    ~HylResetDeviceCmd() override;

    void serialize(uint64_t *length, uint8_t *buffer) const override;
    uint8_t commandCode() const override { return 'Y'; }
    // An answer without six hex fields leaves the address all zero.
    static HylResetDeviceCmd *deserialize(ByteStream *stream);

    const KvlMacAddr &macAddress() const { return m_macAddress; }
    void setMacAddress(const KvlMacAddr &mac) { m_macAddress = mac; }

private:
    KvlMacAddr m_macAddress;
};
