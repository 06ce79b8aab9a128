/*
 * Fills a record of network settings from address objects or from raw numbers and compares two
 * records field by field.
 */
#include "common/KvlNetHostInfo.h"

KvlNetHostInfo::KvlNetHostInfo(const KvlIpAddr &ipAddress)
    : m_ipAddress(ipAddress)
{}

KvlNetHostInfo::KvlNetHostInfo(uint32_t ipAddress)
    : m_ipAddress(ipAddress)
{}

KvlNetHostInfo::KvlNetHostInfo(const KvlIpAddr &ipAddress, const KvlIpAddr &subnetMask,
                               const KvlIpAddr &gateway, const KvlIpAddr &dns, const KvlMacAddr &macAddress,
                               KvlAddressMode addressMode)
    : m_ipAddress(ipAddress)
    , m_subnetMask(subnetMask)
    , m_gateway(gateway)
    , m_dns(dns)
    , m_macAddress(macAddress)
    , m_addressMode(addressMode)
{}

// The numbers are host-order values, as KvlIpAddr takes them, and a null mac gives the all-zero
// address. The mode is not range-checked: a byte of 7 is kept as 7.
KvlNetHostInfo::KvlNetHostInfo(uint32_t ipAddress, uint32_t subnetMask, uint32_t gateway, uint32_t dns,
                               const uint8_t *mac, uint8_t addressMode)
    : m_ipAddress(ipAddress)
    , m_subnetMask(subnetMask)
    , m_gateway(gateway)
    , m_dns(dns)
    , m_macAddress(mac)
    , m_addressMode(static_cast<KvlAddressMode>(addressMode))
{}

// Records with equal addresses still differ when only the mode does; a new field must be added
// here too.
bool KvlNetHostInfo::operator==(const KvlNetHostInfo &other) const
{
    return m_ipAddress == other.m_ipAddress && m_subnetMask == other.m_subnetMask
           && m_gateway == other.m_gateway && m_dns == other.m_dns && m_macAddress == other.m_macAddress
           && m_addressMode == other.m_addressMode;
}
