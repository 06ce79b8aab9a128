/*
 * Keeps the addresses, MAC and address mode of one device together as plain values. Setters change
 * one field at a time and do not check it against the others, so a gateway outside the subnet is
 * accepted. Copies share nothing with their source.
 */
#pragma once

#include <cstdint>

#include "common/KvlIpAddr.h"
#include "common/KvlMacAddr.h"
#include "kvlcommon_export.h"

// How a device obtains its address; other values mean unknown. Stored as 32 bits.
enum KvlAddressMode : int32_t {
    // Zero doubles as the default, so a record whose mode was never set reads as unknown.
    KvlAddressModeUnknown = 0,
    KvlAddressModeDhcp = 1,
    KvlAddressModeStatic = 2,
};

// A device's network settings. Every field not given to a constructor is 0 (MAC all zero, mode 0).
class KVLCOMMON_EXPORT KvlNetHostInfo
{
public:
    KvlNetHostInfo() = default;
    // Not explicit, so an address converts silently to a record: comparing a record with a bare
    // address also requires its other fields to be zero.
    KvlNetHostInfo(const KvlIpAddr &ipAddress);
    KvlNetHostInfo(uint32_t ipAddress);
    KvlNetHostInfo(const KvlIpAddr &ipAddress, const KvlIpAddr &subnetMask, const KvlIpAddr &gateway,
                   const KvlIpAddr &dns, const KvlMacAddr &macAddress, KvlAddressMode addressMode);
    // The mode byte is widened to the 32-bit field.
    KvlNetHostInfo(uint32_t ipAddress, uint32_t subnetMask, uint32_t gateway, uint32_t dns,
                   const uint8_t *mac, uint8_t addressMode);
    KvlNetHostInfo(const KvlNetHostInfo &other) = default;
    KvlNetHostInfo &operator=(const KvlNetHostInfo &other) = default;

    bool operator==(const KvlNetHostInfo &other) const;
    bool operator!=(const KvlNetHostInfo &other) const { return !(*this == other); }

    // The getters return copies; changing the result leaves the record as it was.
    KvlIpAddr ipAddress() const { return m_ipAddress; }
    KvlIpAddr subnetMask() const { return m_subnetMask; }
    KvlIpAddr gateway() const { return m_gateway; }
    KvlIpAddr dns() const { return m_dns; }
    KvlMacAddr macAddress() const { return m_macAddress; }
    KvlAddressMode addressMode() const { return m_addressMode; }

    void setIpAddress(const KvlIpAddr &address) { m_ipAddress = address; }
    // The number is in host order: 0xC0A80001 sets 192.168.0.1.
    void setIpAddress(uint32_t address) { m_ipAddress = address; }
    void setSubnet(const KvlIpAddr &mask) { m_subnetMask = mask; }
    void setSubnet(uint32_t mask) { m_subnetMask = mask; }
    void setGateway(const KvlIpAddr &gateway) { m_gateway = gateway; }
    void setGateway(uint32_t gateway) { m_gateway = gateway; }
    void setDns(const KvlIpAddr &dns) { m_dns = dns; }
    void setDns(uint32_t dns) { m_dns = dns; }
    void setMacAddress(const KvlMacAddr &mac) { m_macAddress = mac; }
    // Copies the six octets, so the caller's array may go away afterwards; null clears the
    // address.
    void setMacAddress(const uint8_t *octets) { m_macAddress.setOctets(octets); }
    // A raw number needs a cast to the enum here, unlike in the constructor that takes a byte.
    void setAddressMode(KvlAddressMode mode) { m_addressMode = mode; }

private:
    KvlIpAddr m_ipAddress;
    KvlIpAddr m_subnetMask;
    KvlIpAddr m_gateway;
    KvlIpAddr m_dns;
    KvlMacAddr m_macAddress;
    KvlAddressMode m_addressMode = KvlAddressModeUnknown;
};
