/*
 * Implements a value that identifies a device by type and serial and carries descriptive data
 * beside them. Comparison reads the identifying pair alone, so changing an alias, network settings
 * or member list does not move an id within a sorted container. The display names are built from
 * the same pair plus the host number or alias.
 */
#include "hyiface/device/HylDeviceId.h"

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylUtil.h"

HylDeviceId::HylDeviceId() = default;

HylDeviceId::HylDeviceId(HylDeviceType devType, uint16_t serialNo)
    : m_devType(devType)
    , m_serialNo(serialNo)
{}

HylDeviceId::HylDeviceId(HylDeviceType devType, uint16_t serialNo, const KvlNetHostInfo &netHostInfo)
    : m_devType(devType)
    , m_serialNo(serialNo)
    , m_netHostInfo(netHostInfo)
{}

HylDeviceId::HylDeviceId(HylDeviceType devType, uint16_t serialNo, const KvlNetHostInfo &netHostInfo,
                         const std::string &alias)
    : m_devType(devType)
    , m_serialNo(serialNo)
    , m_netHostInfo(netHostInfo)
    , m_alias(alias)
{}

HylDeviceId::HylDeviceId(const HylDevice &device)
    : m_devType(device.devType())
    , m_serialNo(device.serial())
    , m_netHostInfo(device.netHostInfo())
{}

// The network settings are read through the virtual getter, so a derived source can supply its
// own. Member ids are copied with their own nested lists.
HylDeviceId::HylDeviceId(const HylDeviceId &other)
    : m_devType(other.m_devType)
    , m_serialNo(other.m_serialNo)
    , m_netHostInfo(other.netHostInfo())
    , m_devIdList(other.m_devIdList)
    , m_hostDevNo(other.m_hostDevNo)
    , m_alias(other.m_alias)
{}

HylDeviceId &HylDeviceId::operator=(const HylDeviceId &other)
{
    if (this == &other)
        return *this;
    m_devType = other.m_devType;
    m_serialNo = other.m_serialNo;
    m_netHostInfo = other.netHostInfo();
    m_devIdList = other.m_devIdList;
    m_hostDevNo = other.m_hostDevNo;
    m_alias = other.m_alias;
    return *this;
}

HylDeviceId::~HylDeviceId() = default;

const KvlNetHostInfo &HylDeviceId::netHostInfo() const
{
    return m_netHostInfo;
}

void HylDeviceId::setNetHostInfo(const KvlNetHostInfo &netHostInfo)
{
    m_netHostInfo = netHostInfo;
}

void HylDeviceId::setDevIdList(const std::vector<HylDeviceId> &ids)
{
    // Copy first: the ids may be this id's own list, or belong to one of its members.
    std::vector<HylDeviceId> copy(ids);
    m_devIdList.swap(copy);
}

void HylDeviceId::setDevIdList(const HylDeviceId &other)
{
    setDevIdList(other.m_devIdList);
}

// The result holds copies, so changing them leaves this id alone. An array device with four
// members yields four ids and not its own; other types yield one.
std::vector<HylDeviceId> HylDeviceId::membersOrSelf() const
{
    if (m_devType == HYL_DEV_QVR)
        return m_devIdList;
    return {*this};
}

void HylDeviceId::setAlias(const std::string &alias)
{
    m_alias = trimBlanks(alias);
}

std::string HylDeviceId::trimBlanks(const std::string &text)
{
    static const char blanks[] = "\t\n\r ";
    const size_t first = text.find_first_not_of(blanks);
    // Empty or all-blank text ends here, so the second search below is sure to find a character.
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(blanks);
    // For a tab, a space, "ab c" and a line feed, first is 2 and last is 5, giving length 4; the
    // inner space stays.
    return text.substr(first, last - first + 1);
}

// Must use the same fields as operator<, or map lookups and equality would disagree about which
// device is meant.
bool HylDeviceId::operator==(const HylDeviceId &other) const
{
    return m_devType == other.m_devType && m_serialNo == other.m_serialNo;
}

bool HylDeviceId::operator<(const HylDeviceId &other) const
{
    // The type decides before the serial: type 15 with serial 900 sorts ahead of type 16 with
    // serial 3. As a signed byte, 255 becomes -1 and precedes 0.
    if (m_devType != other.m_devType)
        return static_cast<int8_t>(m_devType) < static_cast<int8_t>(other.m_devType);
    return m_serialNo < other.m_serialNo;
}

std::string HylDeviceId::friendlyName() const
{
    std::string name = HylUtil::deviceTypeStr(m_devType) + " #" + std::to_string(m_serialNo);
    // The host number wins over the alias: serial 12 with host 7 ends in "#12 (7)" even when an
    // alias is set.
    if (m_hostDevNo != 0)
        return name + " (" + std::to_string(m_hostDevNo) + ")";
    if (!m_alias.empty())
        return name + " (" + m_alias + ")";
    return name;
}

std::string HylDeviceId::friendly2Name() const
{
    std::string name = HylUtil::deviceTypeStr(m_devType) + "\n #" + std::to_string(m_serialNo);
    if (m_hostDevNo != 0)
        name += "\n (" + std::to_string(m_hostDevNo) + ")";
    return name;
}
