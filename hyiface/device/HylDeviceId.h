#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/KvlNetHostInfo.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface_export.h"

class HylDevice;

// Identity of one device throughout the system: the key of every per-device map, thread, plot,
// logger and table row. Equality and order look at the device type and the serial number only;
// the network settings, the member ids of an array device, the host device's serial number and
// the alias ride along. A plain value: copies are deep, and it may be passed between threads.
class HYIFACE_EXPORT HylDeviceId
{
public:
    // Type 0, serial 0: no device.
    HylDeviceId();
    HylDeviceId(HylDeviceType devType, uint16_t serialNo);
    HylDeviceId(HylDeviceType devType, uint16_t serialNo, const KvlNetHostInfo &netHostInfo);
    // The alias is kept as given (not trimmed).
    HylDeviceId(HylDeviceType devType, uint16_t serialNo, const KvlNetHostInfo &netHostInfo,
                const std::string &alias);
    // Type, serial and network settings of the device; no members, no host, no alias.
    explicit HylDeviceId(const HylDevice &device);
    HylDeviceId(const HylDeviceId &other);
    HylDeviceId &operator=(const HylDeviceId &other);
    virtual ~HylDeviceId();

    virtual const KvlNetHostInfo &netHostInfo() const;
    virtual void setNetHostInfo(const KvlNetHostInfo &netHostInfo);

    HylDeviceType devType() const { return m_devType; }
    uint16_t serialNo() const { return m_serialNo; }

    // Member ids of an array device, in member order.
    std::vector<HylDeviceId> &devIdList() { return m_devIdList; }
    const std::vector<HylDeviceId> &cDevIdList() const { return m_devIdList; }
    void setDevIdList(const std::vector<HylDeviceId> &ids);
    // Takes copies of the other id's member ids.
    void setDevIdList(const HylDeviceId &other);
    // The devices that do the work: an array device's members in its place (none when it has no
    // members yet), any other device itself.
    std::vector<HylDeviceId> membersOrSelf() const;

    // Serial number of the array device this device belongs to; 0 for none.
    uint16_t hostDevNo() const { return m_hostDevNo; }
    void setHostDevNo(uint16_t serialNo) { m_hostDevNo = serialNo; }

    std::string alias() const { return m_alias; }
    // Stores the text without leading and trailing blanks (tab, line feed, carriage return, space).
    void setAlias(const std::string &alias);

    bool operator==(const HylDeviceId &other) const;
    bool operator!=(const HylDeviceId &other) const { return !(*this == other); }
    // By type as a signed byte (the unsupported device first), then by serial number.
    bool operator<(const HylDeviceId &other) const;

    // "<type name> #<serial>", followed by " (<host serial>)" or else " (<alias>)" when set.
    std::string friendlyName() const;
    // "<type name>\n #<serial>", and "\n (<host serial>)" when the device has a host.
    std::string friendly2Name() const;

    // The text without leading and trailing tabs, line feeds, carriage returns and spaces.
    static std::string trimBlanks(const std::string &text);

private:
    HylDeviceType m_devType = HYL_DEV_NONE;
    uint16_t m_serialNo = 0;
    KvlNetHostInfo m_netHostInfo;
    std::vector<HylDeviceId> m_devIdList;
    uint16_t m_hostDevNo = 0;
    std::string m_alias;
};
