/*
 * Keeps a record per device and refreshes it from enquiry answers, reporting whether the answer
 * altered what the record holds. KvlDevice takes the common fields first; the update then casts
 * the answer's device data to the kind its class understands and leaves the class's own fields
 * alone when the cast fails. Comparison comes before assignment, so an answer with the same values
 * writes nothing to those fields. An array device holds its channel records by shared pointer
 * while a channel points back weakly, so the two form no ownership cycle, and job settings flow
 * from the array record down to its channels.
 */
#include "hyiface/device/HylDevice.h"

#include <cmath>
#include <sstream>

#include "hyiface/protocol/HylEnquireCmd.h"

namespace {

// Scaled enquiry values count as unchanged within 0.001 of their unit; the difference is taken
// in float, as the values are stored.
bool withinTolerance(float stored, float reported)
{
    // Enquiry values move in steps of 0.1, so the smallest real change, such as 21.5 to 21.6, lies
    // far above this limit, while float rounding of the same reading stays below it.
    return std::fabs(stored - reported) <= 0.001;
}

// The classic locale keeps the text the same whatever global locale the program has set: serial
// 12345 prints without a grouping mark and a sensitivity keeps its decimal point.
std::ostringstream textStream()
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    return out;
}

} // namespace

// ---- HylDevice -------------------------------------------------------------------------------

HylDevice::HylDevice(HylDeviceType devType)
    : KvlDevice(devType)
{}

HylDevice::HylDevice(uint16_t serial, HylDeviceType devType, const KvlNetHostInfo &netHostInfo,
                     const HylJobTagMap &map)
    : KvlDevice(serial, devType, netHostInfo, map)
{}

HylDevice::HylDevice(const HylDevice &other)
    : KvlDevice(other)
{
    copyHylFields(other);
}

HylDevice &HylDevice::operator=(const HylDevice &other)
{
    setEqual(other);
    copyHylFields(other);
    return *this;
}

HylDevice::~HylDevice() = default;

// Copy construction and assignment, also those of the derived records, rely on this list. A field
// added to HylDevice has to be added here too, or a new copy keeps the default and an assigned
// record keeps its old value.
void HylDevice::copyHylFields(const HylDevice &o)
{
    m_sensitivity = o.m_sensitivity;
    m_temperature = o.m_temperature;
    m_humidity = o.m_humidity;
    m_battStat = o.m_battStat;
    m_battPercent = o.m_battPercent;
    m_hardwareRev = o.m_hardwareRev;
    m_linkType = o.m_linkType;
    m_firmwareRel = o.m_firmwareRel;
    m_syncStatus = o.m_syncStatus;
    m_sysTimeStatus = o.m_sysTimeStatus;
    m_modelString = o.m_modelString;
}

std::shared_ptr<HylDevice> HylDevice::createDevice(HylDeviceType devType)
{
    // The cast gives an empty pointer for an object that is not a HylDevice, so a class added to
    // the base factory must derive from HylDevice to reach callers of this function.
    return std::dynamic_pointer_cast<HylDevice>(KvlDevice::createDevice(devType));
}

bool HylDevice::updateDeviceInfo(const HylEnquireCmd &answer)
{
    // The base result is kept because it is the return value whenever the hydrophone part is
    // absent or unchanged.
    const bool changed = KvlDevice::updateDeviceInfo(answer);
    const auto hf = std::dynamic_pointer_cast<const HylEnqHFData>(answer.deviceData());
    if (!hf)
        return changed;
    // The answer carries these three in tenths: a temperature of 215 becomes 21.5. Dividing by
    // 10.0 rather than 10 keeps the last digit, which integer division would cut off.
    const float sensitivity = static_cast<float>(hf->sensitivity() / 10.0);
    const float temperature = static_cast<float>(hf->temperature() / 10.0);
    const float humidity = static_cast<float>(hf->humidity() / 10.0);
    const HylBattStatus battStat = HylBattStatus(hf->battStat());
    const HylLinkType linkType = HylLinkType(hf->linkType());
    const HylSyncStatus syncStatus = HylSyncStatus(hf->syncStatus());
    const HylTimeSource timeSrc = HylTimeSource(hf->timeSrc());
    // The comparison is against the values last stored, so a slow drift is still noticed once its
    // sum passes the tolerance. A field added to the assignments below must join this test as
    // well, or a change in that field alone would be dropped.
    if (withinTolerance(m_sensitivity, sensitivity) && withinTolerance(m_temperature, temperature)
        && withinTolerance(m_humidity, humidity) && m_battPercent == hf->battPercent()
        && m_battStat == battStat && m_hardwareRev == hf->hardwareRev() && m_linkType == linkType
        && m_syncStatus == syncStatus && m_sysTimeStatus == timeSrc && m_firmwareRel == hf->firmwareRel()
        && m_modelString == hf->modelString())
        return changed;
    m_sensitivity = sensitivity;
    m_temperature = temperature;
    m_humidity = humidity;
    m_battPercent = hf->battPercent();
    setBattStat(battStat);
    m_hardwareRev = hf->hardwareRev();
    m_linkType = linkType;
    m_syncStatus = syncStatus;
    m_sysTimeStatus = timeSrc;
    m_firmwareRel = hf->firmwareRel();
    m_modelString = hf->modelString();
    return true;
}

std::string HylDevice::toString() const
{
    auto out = textStream();
    // Byte-sized values are converted before printing, since a stream writes a uint8_t as a
    // character: a battery percentage of 65 would otherwise appear as the letter A.
    out << "----------- HylDevice ---------- \n"
        << "Serial: " << serial() << "\n"
        << "Link type: " << unsigned(m_linkType) << "\n"
        << "FirmwareVer: " << firmwareVer() << "\n"
        << "Build Date: " << buildDate() << "\n"
        << "Device Type: " << int(devType()) << "\n"
        << "Status: " << unsigned(status()) << "\n"
        << "Enq.Version: " << unsigned(enqVersion()) << "\n"
        << "Sensitivity: " << m_sensitivity << "\n"
        << "FirmwareRel: " << m_firmwareRel << "\n"
        << "Model: " << m_modelString << "\n"
        << "Temperature: " << m_temperature << "\n"
        << "Batt Stat: " << unsigned(m_battStat) << "\n"
        << "Batt %: " << unsigned(m_battPercent) << "\n"
        << "\n";
    return out.str();
}

KvlDataScale HylDevice::getDataScale(eReferenceType refType, double rate, bool useJobRef) const
{
    // The base fills the whole scale first; only the sensitivity, and the reference level when the
    // job supplies one, are replaced afterwards. Reversing the order would lose both.
    KvlDataScale scale = KvlDevice::getDataScale(refType, rate, useJobRef);
    scale.sensitivity = m_sensitivity;
    if (useJobRef) {
        // An empty entry or a tag of another class leaves the default reference level.
        const HylJobTagMap &map = jobSettings().map();
        const auto it = map.find(FFT_REF_LEVEL);
        if (it != map.end()) {
            if (const auto ref = std::dynamic_pointer_cast<HylSpecRefTag>(it->second))
                scale.refLevel = static_cast<float>(ref->reference());
        }
    }
    return scale;
}

// ---- GtnDevice -------------------------------------------------------------------------------

GtnDevice::GtnDevice(HylDeviceType devType)
    : HylDevice(devType)
{}

GtnDevice::GtnDevice(uint16_t serial, HylDeviceType devType, const KvlNetHostInfo &netHostInfo,
                     const HylJobTagMap &map)
    : HylDevice(serial, devType, netHostInfo, map)
{}

bool GtnDevice::updateDeviceInfo(const HylEnquireCmd &answer)
{
    // The base record's fields only: the hydrophone fields of HylDevice's update do not apply here.
    KvlDevice::updateDeviceInfo(answer); // NOLINT(bugprone-parent-virtual-call)
    const auto gtn = std::dynamic_pointer_cast<const HylEnqGTNData>(answer.deviceData());
    if (!gtn)
        return false;
    // The raw link type is converted to the enum before comparing, exactly as it is before
    // storing, so a repeated answer compares equal to what the previous one left behind.
    if (hardwareRev() == gtn->hardwareRev() && linkType() == HylLinkType(gtn->linkType())
        && firmwareRel() == gtn->firmwareRel())
        return false;
    setHardwareRev(gtn->hardwareRev());
    setLinkType(HylLinkType(gtn->linkType()));
    setFirmwareRel(gtn->firmwareRel());
    return true;
}

std::string GtnDevice::toString() const
{
    auto out = textStream();
    out << "----------- GtnDevice ---------- "
        << "Serial: " << serial() << "\n"
        << "Link type: " << unsigned(linkType()) << "\n"
        << "FirmwareVer: " << firmwareVer() << "\n"
        << "Build Date: " << buildDate() << "\n"
        << "Device Type: " << int(devType()) << "\n"
        << "Status: " << unsigned(status()) << "\n"
        << "Enq.Version: " << unsigned(enqVersion()) << "\n"
        << "FirmwareRel: " << firmwareRel() << "\n"
        << "\n";
    return out.str();
}

// ---- DepotDevice -----------------------------------------------------------------------------

DepotDevice::DepotDevice(HylDeviceType devType)
    : HylDevice(devType)
{}

DepotDevice::DepotDevice(uint16_t serial, HylDeviceType devType, const KvlNetHostInfo &netHostInfo,
                         const HylJobTagMap &map)
    : HylDevice(serial, devType, netHostInfo, map)
{}

// The inherited fields come through the HylDevice copy; only the recorder's own three are listed,
// and a new one must be added both here and in the assignment operator.
DepotDevice::DepotDevice(const DepotDevice &other)
    : HylDevice(other)
    , m_sysTimeSrc(other.m_sysTimeSrc)
    , m_hddStat(other.m_hddStat)
    , m_hddSpace(other.m_hddSpace)
{}

DepotDevice &DepotDevice::operator=(const DepotDevice &other)
{
    HylDevice::operator=(other);
    m_sysTimeSrc = other.m_sysTimeSrc;
    m_hddStat = other.m_hddStat;
    m_hddSpace = other.m_hddSpace;
    return *this;
}

bool DepotDevice::updateDeviceInfo(const HylEnquireCmd &answer)
{
    // The base record's fields only: the hydrophone fields of HylDevice's update do not apply here.
    KvlDevice::updateDeviceInfo(answer); // NOLINT(bugprone-parent-virtual-call)
    const auto depot = std::dynamic_pointer_cast<const HylEnqDepotData>(answer.deviceData());
    if (!depot)
        return false;
    const HylLinkType link = HylLinkType(depot->linkType());
    const HylSyncStatus sync = HylSyncStatus(depot->syncStatus());
    const HylTimeSource timeSrc = HylTimeSource(depot->timeSrc());
    const ArrayStorageStat hdd = ArrayStorageStat(depot->hddStat());
    // The free space is compared exactly, without a tolerance, so a recorder whose space differs
    // by a single unit from the stored figure already counts as changed.
    if (hardwareRev() == depot->hardwareRev() && linkType() == link && syncStatus() == sync
        && m_sysTimeSrc == timeSrc && modelString() == depot->modelString() && m_hddStat == hdd
        && m_hddSpace == depot->hddSpace() && battPercent() == depot->battPercent())
        return false;
    setHardwareRev(depot->hardwareRev());
    setLinkType(link);
    setSyncStatus(sync);
    // The time source goes to the recorder's own field, read with sysTimeSrc(); this step does not
    // touch the inherited sysTimeStatus().
    setSysTimeSrc(timeSrc);
    setModelString(depot->modelString());
    setHddStat(hdd);
    setHddSpace(depot->hddSpace());
    setBattPercent(depot->battPercent());
    return true;
}

std::string DepotDevice::toString() const
{
    auto out = textStream();
    out << "----------- DepotDevice ---------- "
        << "Serial: " << serial() << "\n"
        << "Link type: " << unsigned(linkType()) << "\n"
        << "FirmwareVer: " << firmwareVer() << "\n"
        << "Build Date: " << buildDate() << "\n"
        << "Device Type: " << int(devType()) << "\n"
        << "Status: " << unsigned(status()) << "\n"
        << "Enq.Version: " << unsigned(enqVersion()) << "\n"
        << "\n";
    return out.str();
}

// ---- PellowDevice ----------------------------------------------------------------------------

PellowDevice::PellowDevice(HylDeviceType devType)
    : HylDevice(devType)
{
    // Replaces the -170 dB default of HylDevice. It is done in the body because a constructor's
    // initializer list cannot name a member of the base class.
    m_sensitivity = 0.0f;
}

PellowDevice::PellowDevice(uint16_t serial, HylDeviceType devType, const KvlNetHostInfo &netHostInfo,
                           const HylJobTagMap &map)
    : HylDevice(serial, devType, netHostInfo, map)
{
    m_sensitivity = 0.0f;
}

// The copy keeps the source's sensitivity instead of restarting at 0, and it points to the same
// array device without prolonging that device's life. The array device's list does not gain the
// copy.
PellowDevice::PellowDevice(const PellowDevice &other)
    : HylDevice(other)
    , m_owner(other.m_owner)
    , m_qvrChannel(other.m_qvrChannel)
    , m_bandWidth(other.m_bandWidth)
    , m_spectrumVRef(other.m_spectrumVRef)
{}

PellowDevice &PellowDevice::operator=(const PellowDevice &other)
{
    if (this == &other)
        return *this;
    HylDevice::operator=(other);
    m_owner = other.m_owner;
    m_qvrChannel = other.m_qvrChannel;
    m_bandWidth = other.m_bandWidth;
    m_spectrumVRef = other.m_spectrumVRef;
    return *this;
}

HylDeviceId PellowDevice::deviceId() const
{
    HylDeviceId id(devType(), serial(), netHostInfo(), alias());
    // The lock holds the array device alive while its serial is read. When the channel has no
    // owner, or the owner is gone, the host number stays at 0, which means none.
    if (const auto owner = m_owner.lock())
        id.setHostDevNo(owner->serial());
    return id;
}

// ---- QvrDevice -------------------------------------------------------------------------------

QvrDevice::QvrDevice(HylDeviceType devType)
    : HylDevice(devType)
{}

QvrDevice::QvrDevice(uint16_t serial, HylDeviceType devType, const KvlNetHostInfo &netHostInfo,
                     const HylJobTagMap &map)
    : HylDevice(serial, devType, netHostInfo, map)
{}

QvrDevice::QvrDevice(const QvrDevice &other)
    : HylDevice(other)
{
    // Runs after the base part is constructed, because the member copies are given the network
    // settings of this record.
    copyMembersFrom(other);
}

QvrDevice &QvrDevice::operator=(const QvrDevice &other)
{
    // Assigning a record to itself would otherwise swap its members for fresh copies without an
    // owner link, leaving pointers held elsewhere referring to records no longer in the list.
    if (this != &other) {
        HylDevice::operator=(other);
        copyMembersFrom(other);
    }
    return *this;
}

QvrDevice::~QvrDevice() = default;

// Each member belongs to one array device: a copy gets member copies of its own, which carry no
// owner link (the copy has no shared pointer to itself yet) and this record's network settings.
// The source and its members are left untouched.
void QvrDevice::copyMembersFrom(const QvrDevice &other)
{
    std::vector<std::shared_ptr<HylDevice>> members;
    members.reserve(other.m_devList.size());
    for (const auto &member : other.m_devList) {
        // An empty entry or a record of another class fails the cast and is skipped, so the copy
        // can have fewer members than the source.
        const auto *pellow = dynamic_cast<const PellowDevice *>(member.get());
        if (!pellow)
            continue;
        auto copy = std::make_shared<PellowDevice>(*pellow);
        copy->setQVRDev(nullptr);
        copy->setNetHostInfo(netHostInfo());
        members.push_back(std::move(copy));
    }
    // The new list is complete before it replaces the old one, so a failed allocation in the loop
    // leaves the present members in place.
    m_devList.swap(members);
}

void QvrDevice::setJobSettings(const HylJobSettings &settings)
{
    // Copied first: the settings may belong to this record or to one of its members.
    const HylJobSettings job(settings); // NOLINT(performance-unnecessary-copy-initialization)
    HylDevice::setJobSettings(job);
    for (const auto &member : m_devList)
        member->setJobSettings(job);
}

// The second setDevList passes in the first member's own settings, and that member is among those
// changed by the loop; the local copy gives each member the same input.
void QvrDevice::mergeJobSettings(const HylJobSettings &settings)
{
    // Copied first, as in setJobSettings.
    const HylJobSettings job(settings); // NOLINT(performance-unnecessary-copy-initialization)
    HylDevice::mergeJobSettings(job);
    for (const auto &member : m_devList)
        member->mergeJobSettings(job);
}

void QvrDevice::setDevList(const std::vector<HylDeviceId> *ids, const std::shared_ptr<QvrDevice> &owner)
{
    // A null list therefore leaves the array device without members.
    m_devList.clear();
    if (!ids)
        return;
    for (const HylDeviceId &id : *ids) {
        // Members start with an empty job and the network settings of their own id, not those of
        // this record. Alias, host number and nested ids are not carried over.
        auto member
            = std::make_shared<PellowDevice>(id.serialNo(), id.devType(), id.netHostInfo(), HylJobTagMap());
        member->setQVRDev(owner);
        m_devList.push_back(std::move(member));
    }
}

void QvrDevice::setDevList(const std::vector<std::shared_ptr<HylDevice>> *devices,
                           const std::shared_ptr<QvrDevice> &owner)
{
    // Copied first: the list may be this record's own.
    const std::vector<std::shared_ptr<HylDevice>> given
        = devices ? *devices : std::vector<std::shared_ptr<HylDevice>>();
    m_devList.clear();
    for (const auto &device : given) {
        auto pellow = std::dynamic_pointer_cast<PellowDevice>(device);
        if (!pellow)
            continue;
        // The record is shared, not copied, so other holders see the new owner and network
        // settings. A channel taken from another array device now points here, although it also
        // remains in that device's list.
        pellow->setQVRDev(owner);
        pellow->setNetHostInfo(netHostInfo());
        m_devList.push_back(device);
    }
    if (m_devList.empty())
        return;
    // With members at 18.5 and 19.0 degrees the array device shows 18.5. The merge then passes the
    // first member's job to the array record and to all its members.
    const auto &first = static_cast<const HylDevice &>(*m_devList.front());
    setTemperature(first.temperature());
    mergeJobSettings(first.jobSettings());
}

HylDeviceId QvrDevice::deviceId() const
{
    HylDeviceId id(devType(), serial(), netHostInfo());
    for (const auto &member : m_devList) {
        // The host number is set here again, so a member's id names this array device even when
        // its owner link is empty.
        HylDeviceId memberId = member->deviceId();
        memberId.setHostDevNo(serial());
        id.devIdList().push_back(memberId);
    }
    return id;
}
