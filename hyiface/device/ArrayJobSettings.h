#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hyiface/device/HylJobSettings.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface_export.h"

// The job of an array host (Gantry Unit, recorder): the job settings plus the array keys. Every array
// setting is a tag of the inherited map. The member serial list (ARRAY_SERIALS) and the address list
// (ARRAY_IP_ADDR) are always present; the member-list operations change those tag objects in place,
// so every map sharing them sees the change, while the scalar setters put a new tag in place.
// Addresses are IPv4 values in host order (KvlIpAddr). Not locked: one thread at a time.
class HYIFACE_EXPORT ArrayJobSettings : public HylJobSettings
{
public:
    explicit ArrayJobSettings(const HylJobTagMap &map = HylJobTagMap());
    ~ArrayJobSettings() override;

    void setMap(const HylJobTagMap &map) override;
    std::string toString() const override;
    // Adds an empty member list and an empty address list where the map lacks them.
    void initializeTags();

    HylDeviceType arrDevType() const; // 5 (Hydrel HF) when absent
    void setArrDevType(HylDeviceType type);
    GtnControlMode arrCtrlMode() const;
    void setArrCtrlMode(GtnControlMode mode);
    HylLogMode arrWavLogMode() const;
    void setArrWavLogMode(HylLogMode mode);
    HylLogMode arrFftLogMode() const;
    void setArrFftLogMode(HylLogMode mode);
    uint32_t arrEpochLogMode() const;
    void setArrEpochLogMode(uint32_t mode);
    uint32_t arrWavLogLen() const; // 1 when absent
    void setArrWavLogLen(uint32_t length);
    uint32_t arrFftLogLen() const; // 1 when absent
    void setArrFftLogLen(uint32_t length);
    uint32_t gtnSubnet() const;
    void setGtnSubnet(uint32_t mask);
    uint32_t gtnGateway() const;
    void setGtnGateway(uint32_t gateway);
    uint32_t gtnDns() const;
    void setGtnDns(uint32_t dns);
    uint32_t consvBatt() const; // 1 when absent
    void setConsvBatt(uint32_t conserve);
    int32_t gtnLogStartTime() const; // seconds since 1970 UTC; -1 (no start time) when absent
    void setGtnLogStartTime(int32_t time);
    uint32_t gtnDutyCyclePeriod() const;
    void setGtnDutyCyclePeriod(uint32_t period);
    uint32_t gtnDutyCycleActive() const;
    void setGtnDutyCycleActive(uint32_t active);
    uint32_t gtnDutyCycleDataType() const;
    void setGtnDutyCycleDataType(uint32_t type);
    // The host's own address, kept in the address list tag (changed in place).
    uint32_t gtnAddress() const;
    void setGtnAddress(uint32_t address);

    const std::vector<uint16_t> &deviceList() const;
    void setDeviceList(const std::vector<uint16_t> &serials);
    void addDevice(uint16_t serial);    // no duplicate test
    void removeDevice(uint16_t serial); // the first equal serial
    bool containsDevice(uint16_t serial) const;
    // Member addresses (the host address is not among them).
    const std::vector<uint32_t> &addrList() const;
    void setAddrList(const std::vector<uint32_t> &addrs);

    // A new map with fresh copies of this job's address list, netmask, gateway and DNS tags (those present).
    HylJobTagMap networkTags() const;
    // Takes over (shares) the address list, netmask, gateway and DNS tags that map holds; nothing else.
    void setNetworkTags(const HylJobTagMap &map);

private:
    // The list tags, replaced by empty ones of the right class when the entry holds something else.
    GtnDeviceListTag &deviceListTag();
    GtnDeviceIpListTag &ipListTag();
};
