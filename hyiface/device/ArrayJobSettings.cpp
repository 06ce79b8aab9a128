/*
 * Gives typed access to the array settings of a job, which live as tags in the map of the base
 * class. Getters look a tag up by key, check its class and fall back to a default, while scalar
 * setters wrap the value in a fresh tag and hand it to setTag. List changes go through
 * deviceListTag and ipListTag, which find the tag or put an empty one in, and then work on it
 * directly. The constructor and setMap both finish with initializeTags, so the two list keys are
 * there before other calls. networkTags and setNetworkTags carry the four address settings from
 * one job to another.
 */
#include "hyiface/device/ArrayJobSettings.h"

#include <memory>

#include "common/KvlIpAddr.h"

namespace {

// Gives null for a missing key, an empty pointer and a tag of another class alike, so callers need
// a single test. The map keeps ownership; the pointer must not be kept beyond a change of that
// entry.
template<class Tag>
const Tag *tagOf(const HylJobTagMap &map, JobTagKey key)
{
    const auto it = map.find(key);
    if (it == map.end() || !it->second)
        return nullptr;
    return dynamic_cast<const Tag *>(it->second.get());
}

// T comes from the fallback, so 0u yields a uint32_t and an enum constant yields that enum. The
// fallback replaces only a missing or unusable tag: with fallback 1u, a stored 0 is still returned
// as 0. The cast does no range check, so an enum result may be a number without an enumerator.
template<class Tag, typename T>
T valueOf(const HylJobTagMap &map, T fallback)
{
    const Tag *tag = tagOf<Tag>(map, Tag::key);
    return tag ? static_cast<T>(tag->value()) : fallback;
}

} // namespace

ArrayJobSettings::ArrayJobSettings(const HylJobTagMap &map)
    : HylJobSettings(map)
{
    // Called here because virtual calls made while the base is being constructed do not reach this
    // class.
    initializeTags();
}

ArrayJobSettings::~ArrayJobSettings() = default;

void ArrayJobSettings::setMap(const HylJobTagMap &map)
{
    HylJobSettings::setMap(map);
    // Has to follow the base call, since it tests the map now in place; run earlier, it would
    // judge the previous contents.
    initializeTags();
}

std::string ArrayJobSettings::toString() const
{
    return HylJobSettings::toString();
}

void ArrayJobSettings::initializeTags()
{
    // Only the key is tested, so existing lists are kept and a repeated call changes nothing. An
    // entry of another class also counts as present; it reads as an empty list until a list change
    // replaces it.
    if (!map().count(ARRAY_SERIALS))
        setTag(std::make_shared<GtnDeviceListTag>());
    if (!map().count(ARRAY_IP_ADDR))
        setTag(std::make_shared<GtnDeviceIpListTag>());
}

HylDeviceType ArrayJobSettings::arrDevType() const
{
    return valueOf<GtnDevTypeTag>(map(), HYL_DEV_HYDREL_HF);
}
void ArrayJobSettings::setArrDevType(HylDeviceType type)
{
    setTag(std::make_shared<GtnDevTypeTag>(type));
}

GtnControlMode ArrayJobSettings::arrCtrlMode() const
{
    // Without a tag the job reads as member logging. The setter stores the mode as a number and
    // valueOf casts it back.
    return valueOf<GtnControlModeTag>(map(), GTN_CTRL_MEMBER_LOGGING);
}
void ArrayJobSettings::setArrCtrlMode(GtnControlMode mode)
{
    setTag(std::make_shared<GtnControlModeTag>(static_cast<uint32_t>(mode)));
}

HylLogMode ArrayJobSettings::arrWavLogMode() const
{
    // A missing tag reads as logging off, as it does for the FFT mode below.
    return valueOf<GtnWavLogModeTag>(map(), HYL_LOG_OFF);
}
void ArrayJobSettings::setArrWavLogMode(HylLogMode mode)
{
    setTag(std::make_shared<GtnWavLogModeTag>(mode));
}

HylLogMode ArrayJobSettings::arrFftLogMode() const
{
    return valueOf<GtnFftLogModeTag>(map(), HYL_LOG_OFF);
}
void ArrayJobSettings::setArrFftLogMode(HylLogMode mode)
{
    setTag(std::make_shared<GtnFftLogModeTag>(mode));
}

uint32_t ArrayJobSettings::arrEpochLogMode() const
{
    return valueOf<GtnEpochLogModeTag>(map(), 0u);
}
void ArrayJobSettings::setArrEpochLogMode(uint32_t mode)
{
    setTag(std::make_shared<GtnEpochLogModeTag>(mode));
}

uint32_t ArrayJobSettings::arrWavLogLen() const
{
    return valueOf<GtnWavLogLenTag>(map(), 1u);
}
void ArrayJobSettings::setArrWavLogLen(uint32_t length)
{
    setTag(std::make_shared<GtnWavLogLenTag>(length));
}

uint32_t ArrayJobSettings::arrFftLogLen() const
{
    return valueOf<GtnFftLogLenTag>(map(), 1u);
}
void ArrayJobSettings::setArrFftLogLen(uint32_t length)
{
    setTag(std::make_shared<GtnFftLogLenTag>(length));
}

uint32_t ArrayJobSettings::gtnSubnet() const
{
    // A result of 0 can mean a stored 0 or no tag at all; networkTags tells them apart by testing
    // the key. The same holds for the gateway and DNS.
    return valueOf<GtnSubnetTag>(map(), 0u);
}
void ArrayJobSettings::setGtnSubnet(uint32_t mask)
{
    setTag(std::make_shared<GtnSubnetTag>(mask));
}

uint32_t ArrayJobSettings::gtnGateway() const
{
    return valueOf<GtnGatewayTag>(map(), 0u);
}
void ArrayJobSettings::setGtnGateway(uint32_t gateway)
{
    setTag(std::make_shared<GtnGatewayTag>(gateway));
}

uint32_t ArrayJobSettings::gtnDns() const
{
    return valueOf<GtnDnsTag>(map(), 0u);
}
void ArrayJobSettings::setGtnDns(uint32_t dns)
{
    setTag(std::make_shared<GtnDnsTag>(dns));
}

uint32_t ArrayJobSettings::consvBatt() const
{
    return valueOf<GtnConsvBattTag>(map(), 1u);
}
void ArrayJobSettings::setConsvBatt(uint32_t conserve)
{
    setTag(std::make_shared<GtnConsvBattTag>(conserve));
}

int32_t ArrayJobSettings::gtnLogStartTime() const
{
    // This tag offers time() rather than value(), so valueOf does not fit. The fallback is -1
    // because 0 is itself a valid time.
    const auto *tag = tagOf<GtnLogStartTimeTag>(map(), ARRAY_LOG_START_TIME);
    return tag ? tag->time() : -1;
}
void ArrayJobSettings::setGtnLogStartTime(int32_t time)
{
    setTag(std::make_shared<GtnLogStartTimeTag>(time));
}

uint32_t ArrayJobSettings::gtnDutyCyclePeriod() const
{
    // Period, active time and data type are separate tags, so setting one leaves the other two as
    // they were.
    return valueOf<GtnDutyCycleTimeTag>(map(), 0u);
}
void ArrayJobSettings::setGtnDutyCyclePeriod(uint32_t period)
{
    setTag(std::make_shared<GtnDutyCycleTimeTag>(period));
}

uint32_t ArrayJobSettings::gtnDutyCycleActive() const
{
    return valueOf<GtnDutyCycleActTag>(map(), 0u);
}
void ArrayJobSettings::setGtnDutyCycleActive(uint32_t active)
{
    setTag(std::make_shared<GtnDutyCycleActTag>(active));
}

uint32_t ArrayJobSettings::gtnDutyCycleDataType() const
{
    return valueOf<GtnDutyCycleDataTag>(map(), 0u);
}
void ArrayJobSettings::setGtnDutyCycleDataType(uint32_t type)
{
    setTag(std::make_shared<GtnDutyCycleDataTag>(type));
}

uint32_t ArrayJobSettings::gtnAddress() const
{
    const auto *tag = tagOf<GtnDeviceIpListTag>(map(), ARRAY_IP_ADDR);
    return tag ? tag->gtnAddr() : 0;
}
void ArrayJobSettings::setGtnAddress(uint32_t address)
{
    ipListTag().setGtnAddr(address);
}

const std::vector<uint16_t> &ArrayJobSettings::deviceList() const
{
    // The function returns a reference, so the empty result must be an object that outlives the
    // call. Otherwise the reference leads into the tag itself; copy the list if it is needed after
    // the map or the list changes.
    static const std::vector<uint16_t> none;
    const auto *tag = tagOf<GtnDeviceListTag>(map(), ARRAY_SERIALS);
    return tag ? tag->deviceList() : none;
}
void ArrayJobSettings::setDeviceList(const std::vector<uint16_t> &serials)
{
    deviceListTag().setDeviceList(serials);
}
void ArrayJobSettings::addDevice(uint16_t serial)
{
    deviceListTag().addDevice(serial);
}
void ArrayJobSettings::removeDevice(uint16_t serial)
{
    deviceListTag().removeDevice(serial);
}
bool ArrayJobSettings::containsDevice(uint16_t serial) const
{
    // Looks up through tagOf and not deviceListTag, so a query on a const job never adds or
    // replaces an entry.
    const auto *tag = tagOf<GtnDeviceListTag>(map(), ARRAY_SERIALS);
    return tag && tag->containsDevice(serial);
}

const std::vector<uint32_t> &ArrayJobSettings::addrList() const
{
    static const std::vector<uint32_t> none;
    const auto *tag = tagOf<GtnDeviceIpListTag>(map(), ARRAY_IP_ADDR);
    return tag ? tag->addrList() : none;
}
void ArrayJobSettings::setAddrList(const std::vector<uint32_t> &addrs)
{
    ipListTag().setAddrList(addrs);
}

HylJobTagMap ArrayJobSettings::networkTags() const
{
    HylJobTagMap tags;
    if (map().count(ARRAY_IP_ADDR)) {
        // The host address comes first and the members follow, separated by commas: a host with
        // two members gives three entries. The host is written even when it is 0, so that the
        // first member does not take its place.
        std::string text = KvlIpAddr(gtnAddress()).toString();
        for (uint32_t addr : addrList())
            text += "," + KvlIpAddr(addr).toString();
        // Built anew instead of sharing the pointer, because list tags are changed in place and a
        // later setGtnAddress on one job would otherwise alter the other.
        tags[ARRAY_IP_ADDR] = std::make_shared<GtnDeviceIpListTag>(text);
    }
    // Testing the key keeps an absent setting absent; copying the getter's result regardless would
    // turn it into an explicit 0.
    if (map().count(ARRAY_NETMASK))
        tags[ARRAY_NETMASK] = std::make_shared<GtnSubnetTag>(gtnSubnet());
    if (map().count(ARRAY_GATEWAY))
        tags[ARRAY_GATEWAY] = std::make_shared<GtnGatewayTag>(gtnGateway());
    if (map().count(ARRAY_DNS))
        tags[ARRAY_DNS] = std::make_shared<GtnDnsTag>(gtnDns());
    return tags;
}

void ArrayJobSettings::setNetworkTags(const HylJobTagMap &tags)
{
    // A key missing from the given map leaves this job's own tag untouched, so nothing is cleared.
    // Passing the result of networkTags keeps the two jobs independent despite the sharing.
    for (JobTagKey key : {ARRAY_IP_ADDR, ARRAY_NETMASK, ARRAY_GATEWAY, ARRAY_DNS}) {
        const auto it = tags.find(key);
        if (it != tags.end())
            setTag(it->second);
    }
}

GtnDeviceListTag &ArrayJobSettings::deviceListTag()
{
    // Even where the map is const, its shared pointers lead to modifiable tags, which is what
    // allows changes without another setTag.
    const auto it = map().find(ARRAY_SERIALS);
    if (it != map().end() && it->second)
        if (auto *tag = dynamic_cast<GtnDeviceListTag *>(it->second.get()))
            return *tag;
    // An entry of the wrong kind (only a foreign map can bring one) gives way to an empty list.
    auto fresh = std::make_shared<GtnDeviceListTag>();
    setTag(fresh);
    // The reference stays valid after the local pointer is gone because the map now holds the same
    // object.
    return *fresh;
}

GtnDeviceIpListTag &ArrayJobSettings::ipListTag()
{
    const auto it = map().find(ARRAY_IP_ADDR);
    if (it != map().end() && it->second)
        if (auto *tag = dynamic_cast<GtnDeviceIpListTag *>(it->second.get()))
            return *tag;
    // Host and member addresses share this one tag, so replacing an entry of another class starts
    // both afresh.
    auto fresh = std::make_shared<GtnDeviceIpListTag>();
    setTag(fresh);
    return *fresh;
}
