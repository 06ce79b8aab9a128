/*
 * Keeps one device's last known state and derives level scales, names and ids from it. Enquiry
 * answers enter through updateDeviceInfo and status streams through procStreamData, and both
 * overwrite the record in place. The constructors, getDataScale and the two spectrum size setters
 * each take a fresh snapshot of FFT_Params_WAV, so a later change of those parameters does not
 * reach a size already stored. setEqual does the copying for both the copy constructor and
 * assignment; a new member has to be added there to be copied.
 */
#include "hyiface/device/KvlDevice.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/protocol/HylEnquireCmd.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "hyiface/protocol/HylTrigger.h"

// Defined in this order, which is the order they are built in when the library loads.
const std::vector<SampRate> KvlDevice::m_rates = {
    SampRate(1000),  SampRate(2000),  SampRate(4000),   SampRate(8000),   SampRate(16000),
    SampRate(32000), SampRate(64000), SampRate(128000), SampRate(256000), SampRate(512000),
};
// Up to 32000 the entries are those of m_rates; 48000 and 96000 stand where m_rates has 64000 and
// 128000, a pairing that matchRate in KvlDeviceArrayChecks.cpp spells out.
const std::vector<SampRate> KvlDevice::m_ratesK = {
    SampRate(1000),  SampRate(2000),  SampRate(4000),   SampRate(8000),   SampRate(16000),  SampRate(32000),
    SampRate(48000), SampRate(96000), SampRate(120000), SampRate(240000), SampRate(480000),
};
// Each entry is its rate divided by 2.5: 1000 gives 400 and 512000 gives 204800. A rate added to
// m_rates needs its bandwidth at the same index here.
const std::vector<SpectrumBw> KvlDevice::m_bandwidths = {
    SpectrumBw(400),   SpectrumBw(800),   SpectrumBw(1600),  SpectrumBw(3200),   SpectrumBw(6400),
    SpectrumBw(12800), SpectrumBw(25600), SpectrumBw(51200), SpectrumBw(102400), SpectrumBw(204800),
};
// The first six entries are the rate divided by 2.5 (32000 gives 12800), the last five half the
// rate (48000 gives 24000), so no single factor converts this table.
const std::vector<SpectrumBw> KvlDevice::m_bandwidthsK = {
    SpectrumBw(400),   SpectrumBw(800),    SpectrumBw(1600),   SpectrumBw(3200),
    SpectrumBw(6400),  SpectrumBw(12800),  SpectrumBw(24000),  SpectrumBw(48000),
    SpectrumBw(60000), SpectrumBw(120000), SpectrumBw(240000),
};

bool KvlDataScale::operator==(const KvlDataScale &o) const
{
    // The floats are compared exactly, so any difference in rate or FFT size that moves binWidthDb
    // makes two scales unequal.
    return baseScale == o.baseScale && sensitivity == o.sensitivity && refLevel == o.refLevel
           && binWidthDb == o.binWidthDb && bandCorrDb == o.bandCorrDb && refType == o.refType;
}

float KvlDataScale::levelOffsetDb() const
{
    // With the default refLevel -180 and sensitivity -170 and a binWidthDb of 18, the four results
    // are, from top to bottom, -10, -28, -198 and -180.
    switch (refType) {
    case REF_DB_UPA:
    case REF_KIND_1:
        return refLevel - sensitivity;
    case REF_DB_UPA2_HZ:
        return refLevel - sensitivity - binWidthDb;
    case REF_DBV2_HZ:
        return refLevel - binWidthDb;
    default:
        return refLevel;
    }
}

float KvlDataScale::thresholdShiftDb() const
{
    // These are the cases of levelOffsetDb with refLevel - sensitivity taken off, so refLevel
    // cancels out; a change to one switch has to be matched in the other. With sensitivity -170
    // and binWidthDb 18 the results are 0, -18, -188 and -170; the third is -198 - (-10).
    switch (refType) {
    case REF_DB_UPA:
    case REF_KIND_1:
        return 0.0f;
    case REF_DB_UPA2_HZ:
        return -binWidthDb;
    case REF_DBV2_HZ:
        return sensitivity - binWidthDb;
    default:
        return sensitivity;
    }
}

KvlDevice::KvlDevice(HylDeviceType devType)
    : m_devType(devType)
{
    const SFFT_PARAMS fft = FFT_Params_WAV.snapshot();
    m_numBins = fft.numBins;
    m_numPtsFft = fft.ptsPerFft;
}

KvlDevice::KvlDevice(uint16_t serial, HylDeviceType devType, const KvlNetHostInfo &netHostInfo,
                     const HylJobTagMap &map)
    : m_serial(serial)
    , m_devType(devType)
    , m_netHostInfo(netHostInfo)
    , m_jobSettings(map)
{
    const SFFT_PARAMS fft = FFT_Params_WAV.snapshot();
    m_numBins = fft.numBins;
    m_numPtsFft = fft.ptsPerFft;
}

KvlDevice::KvlDevice(const KvlDevice &other)
    : KvlDevice(HYL_DEV_NONE)
{
    // Replaces the HYL_DEV_NONE given to the delegated constructor. Copying a derived device into
    // a plain KvlDevice leaves the data of its kind behind, while m_devType still names that kind;
    // deviceId allows for this.
    setEqual(other);
}

KvlDevice &KvlDevice::operator=(const KvlDevice &other)
{
    if (this != &other)
        setEqual(other);
    return *this;
}

KvlDevice::~KvlDevice() = default;

// The class of the object is fixed here for its whole life: a later setDevType or updateDeviceInfo
// changes m_devType only. A type without a case gets a HylDevice, so the result is never empty.
std::shared_ptr<KvlDevice> KvlDevice::createDevice(HylDeviceType devType)
{
    switch (devType) {
    case HYL_DEV_GANTRY_UNIT:
        return std::make_shared<GtnDevice>(devType);
    case HYL_DEV_POWER_CELL:
        return std::make_shared<DepotDevice>(devType);
    case HYL_DEV_PELLOW:
        return std::make_shared<PellowDevice>(devType);
    case HYL_DEV_QVR:
        return std::make_shared<QvrDevice>(devType);
    default:
        return std::make_shared<HylDevice>(devType);
    }
}

void KvlDevice::setEqual(const KvlDevice &o)
{
    // On self-assignment setMap below would be handed the record's own map, so the call ends
    // first.
    if (this == &o)
        return;
    m_serial = o.m_serial;
    m_devType = o.m_devType;
    m_firmwareVer = o.m_firmwareVer;
    m_status = o.m_status;
    m_netHostInfo = o.m_netHostInfo;
    m_jobSettings.setMap(o.m_jobSettings.map());
    // Copies the pointers, not the triggers: both records then refer to the same trigger objects,
    // and a regime set through one shows in the other.
    m_triggers = o.m_triggers;
    m_enqVersion = o.m_enqVersion;
    m_buildDate = o.m_buildDate;
    m_commsIfaceAddr = o.m_commsIfaceAddr;
    m_timeUtc = o.m_timeUtc;
    m_netStat = o.m_netStat;
    m_cncPortStatus = o.m_cncPortStatus;
    m_configStat = o.m_configStat;
    m_jobSetupErr = o.m_jobSetupErr;
    m_streamStatus = o.m_streamStatus;
    m_alias = o.m_alias;
    // Heading values go only into a heading record of our own, never by sharing the source's.
    auto *mine = dynamic_cast<HylStreamHeadStatusChunkV0 *>(m_headStatus.get());
    auto *theirs = dynamic_cast<const HylStreamHeadStatusChunkV0 *>(o.m_headStatus.get());
    if (mine && theirs && mine->version() == 0 && theirs->version() == 0)
        *mine = *theirs;
}

bool KvlDevice::operator==(const KvlDevice &other) const
{
    return m_serial == other.m_serial && m_devType == other.m_devType;
}

bool KvlDevice::hasWebserver() const
{
    switch (m_devType) {
    case HYL_DEV_HYDREL_HF:
    case HYL_DEV_HYDREL_AF:
    case HYL_DEV_GANTRY_UNIT:
    case HYL_DEV_QVR:
        return true;
    default:
        return false;
    }
}

bool KvlDevice::updateDeviceInfo(const HylEnquireCmd &answer)
{
    // The cast through int8_t gives the type byte its sign: 0xFF becomes -1, the value
    // HylUtil::deviceType returns for an unsupported device, and not 255.
    const HylDeviceType type = HylDeviceType(static_cast<int8_t>(answer.devType()));
    const HylDeviceStatus status = HylDeviceStatus(answer.status());
    bool changed = false;
    if (m_serial != answer.serial() || m_devType != type || m_firmwareVer != answer.firmwareVer()
        || m_buildDate != answer.buildDate() || m_status != status) {
        m_serial = answer.serial();
        m_devType = type;
        m_firmwareVer = answer.firmwareVer();
        m_buildDate = answer.buildDate();
        m_status = status;
        changed = true;
    }
    // The enquiry version is taken only when the answer carries device data. It has no part in the
    // result: a new version alone still returns false.
    if (const auto data = answer.deviceData())
        m_enqVersion = data->enqVersion();
    return changed;
}

std::string KvlDevice::toString() const
{
    std::ostringstream out;
    // The classic locale keeps digit grouping out of the numbers, whatever the global locale is.
    // The unsigned cast on m_enqVersion is needed because a stream prints a uint8_t as a
    // character.
    out.imbue(std::locale::classic());
    out << "----------- KvlDevice ---------- \n"
        << "Serial: " << m_serial << "\n"
        << "FirmwareVer: " << m_firmwareVer << "\n"
        << "Build Date: " << m_buildDate << "\n"
        << "Device Type: " << int(m_devType) << "\n"
        << "Status: " << unsigned(m_status) << "\n"
        << "Enq.Version: " << unsigned(m_enqVersion) << "\n"
        << "\n";
    return out.str();
}

std::string KvlDevice::friendlyName() const
{
    if (!m_alias.empty())
        return HylUtil::deviceTypeStr(m_devType) + " #" + std::to_string(m_serial) + " (" + m_alias + ")";
    return deviceId().friendlyName();
}

void KvlDevice::setJobSettings(const HylJobSettings &settings)
{
    m_jobSettings.setMap(settings.map());
}

void KvlDevice::mergeJobSettings(const HylJobSettings &settings)
{
    // A copy of the map: the settings may be this record's own.
    const HylJobTagMap map = settings.map(); // NOLINT(performance-unnecessary-copy-initialization)
    m_jobSettings.mergeMap(map);
}

void KvlDevice::setStreamStatus(HylPort port, HylPortConnStatus status)
{
    m_streamStatus[port] = status;
}

HylPortConnStatus KvlDevice::streamStatus(HylPort port) const
{
    // find leaves the map as it is, where operator[] would add an entry for the port asked about.
    const auto it = m_streamStatus.find(port);
    return it != m_streamStatus.end() ? it->second : HYL_CONN_UNKNOWN;
}

KvlDataScale KvlDevice::getDataScale(eReferenceType refType, double rate, bool) const
{
    const SFFT_PARAMS fft = FFT_Params_WAV.snapshot();
    KvlDataScale scale;
    // At rate 64000 with 1024 points per FFT a bin is 62.5 Hz wide, which gives 17.96 dB. With
    // 1000 points between FFTs, bandCorrDb is then 10 log10(800) + 17.96 = 46.99 dB. baseScale,
    // sensitivity and refLevel keep the defaults of the struct.
    scale.binWidthDb = static_cast<float>(10.0 * std::log10(rate / fft.ptsPerFft));
    scale.bandCorrDb = static_cast<float>(10.0 * std::log10(fft.ptsBtwFft * 0.8) + scale.binWidthDb);
    scale.refType = refType;
    return scale;
}

// A block set to 0 bins or 0 points has no proportion; the other figure then keeps its value
// rather than dividing by zero.
void KvlDevice::setNumBins(uint32_t bins)
{
    // With 1024 points and 512 bins in the snapshot, 256 bins give 1024 * 256 / 512 = 512 points.
    const SFFT_PARAMS fft = FFT_Params_WAV.snapshot();
    m_numBins = bins;
    if (fft.numBins != 0)
        m_numPtsFft = fft.ptsPerFft * bins / fft.numBins;
}

void KvlDevice::setNumPtsFft(uint32_t points)
{
    // The product comes before the division because an integer 512 / 1024 would already be 0; 2048
    // points give 2048 * 512 / 1024 = 1024 bins.
    const SFFT_PARAMS fft = FFT_Params_WAV.snapshot();
    m_numPtsFft = points;
    if (fft.ptsPerFft != 0)
        m_numBins = points * fft.numBins / fft.ptsPerFft;
}

std::shared_ptr<HylTrigger_5_6> KvlDevice::trigger(int number) const
{
    for (const auto &t : m_triggers) {
        // The cast gives null for an empty entry as well as for another kind of trigger, so both
        // are passed over.
        auto event = std::dynamic_pointer_cast<HylTrigger_5_6>(t);
        if (event && int(event->trigNum()) == number)
            return event;
    }
    return {};
}

bool KvlDevice::compareTriggers(const std::vector<std::shared_ptr<HylTrigger>> &triggers) const
{
    // Equal sizes are also what keeps the index into m_triggers in range below.
    if (triggers.size() != m_triggers.size())
        return false;
    for (size_t i = 0; i < triggers.size(); ++i) {
        // An empty entry equals only an empty entry.
        if (!triggers[i] || !m_triggers[i]) {
            if (triggers[i] != m_triggers[i])
                return false;
            continue;
        }
        if (!m_triggers[i]->compare(triggers[i].get()))
            return false;
    }
    return true;
}

bool KvlDevice::hasActiveTriggers() const
{
    for (const auto &t : m_triggers) {
        const auto *event = dynamic_cast<const HylTrigger_5_6 *>(t.get());
        if (event && event->enabled())
            return true;
    }
    return false;
}

void KvlDevice::updateTriggers(int number, TrigRegime regime)
{
    if (const auto event = trigger(number))
        event->setStatus(regime);
}

void KvlDevice::procStreamData(const HylStatusDataPayload &payload)
{
    // Each state byte belongs to the trigger with that number, not to the entry at that position.
    // The chunk holds at most five states, whatever count a device reports.
    if (const auto trig = payload.trigChunk()) {
        const int count = std::min<int>(trig->numTrigs(), HylStreamTrigStatusChunkV0::MaxTrigs);
        const uint8_t *states = trig->state();
        // A null state array ends the loop before the first read, and a state whose number has no
        // event trigger is dropped.
        for (int i = 0; states && i < count; ++i) {
            if (const auto event = trigger(i))
                event->setStatus(states[i]);
        }
    }
    // A payload without a heading chunk, or with one of another class or version, leaves the last
    // readings in place.
    const auto head = std::dynamic_pointer_cast<const HylStreamHeadStatusChunkV0>(payload.headChunk());
    if (head && head->version() == 0) {
        auto *mine = dynamic_cast<HylStreamHeadStatusChunkV0 *>(m_headStatus.get());
        // The record is created at the first heading and refilled in place afterwards, so a
        // pointer obtained earlier from headStatus sees the new readings. mine is set before the
        // move, which leaves created empty.
        if (!m_headStatus) {
            auto created = std::make_shared<HylStreamHeadStatusChunkV0>(new stHEADING_CHUNK_V0());
            mine = created.get();
            m_headStatus = std::move(created);
        }
        // The payload's chunk is never kept: its values are copied into our own record.
        if (mine)
            *mine = *head;
    }
}

HylDeviceId KvlDevice::deviceId() const
{
    // deviceId is not virtual, so a call through a KvlDevice pointer arrives here and is passed on
    // by type. Both the type and the cast must fit: a plain KvlDevice that carries one of these
    // types falls through to the general id. The two classes must declare a deviceId of their own,
    // since an inherited one would call itself without end.
    if (m_devType == HYL_DEV_PELLOW) {
        if (const auto *pellow = dynamic_cast<const PellowDevice *>(this))
            return pellow->deviceId();
    }
    if (m_devType == HYL_DEV_QVR) {
        if (const auto *qvr = dynamic_cast<const QvrDevice *>(this))
            return qvr->deviceId();
    }
    return HylDeviceId(m_devType, m_serial, m_netHostInfo, m_alias);
}
