#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/KvlIpAddr.h"
#include "common/KvlNetHostInfo.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylJobSettings.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface_export.h"

class HylEnquireCmd;
class HylStatusDataPayload;
class HylStreamHeadStatusChunk;
class HylTrigger;
class HylTrigger_5_6;

// Level scale of a device's data, as plots and processors take it from getDataScale.
struct HYIFACE_EXPORT KvlDataScale
{
    float baseScale = 3.0f;
    float sensitivity = -170.0f; // dB
    float refLevel = -180.0f;    // dB
    float binWidthDb = 0.0f;     // 10 log10(rate / points per FFT)
    float bandCorrDb = 0.0f;     // 10 log10(0.8 * points between FFTs) + binWidthDb
    eReferenceType refType = REF_DB_UPA;

    bool operator==(const KvlDataScale &other) const;
    bool operator!=(const KvlDataScale &other) const { return !(*this == other); }

    // dB added to a raw spectrum level of this scale, by reference type: REF_DB_UPA and REF_KIND_1 reference
    // level minus sensitivity, REF_DB_UPA2_HZ also minus the bin width term, REF_DBV2_HZ reference level
    // minus the bin width term, REF_DBV and any other the reference level alone. In 32-bit floats, as the
    // devices compute it.
    float levelOffsetDb() const;
    // How far a trigger threshold, given in the reference of type 1, moves in this scale's reference:
    // the level offset minus that of reference type 1 (0 for types 0 and 1).
    float thresholdShiftDb() const;
};

// The program's record of one device as it last reported itself: identity, firmware, status,
// network settings, job, triggers, the state of its command channel and stream ports, its clock
// and its heading readings. Held through std::shared_ptr and shared by the job, its controllers and
// the GUI; it has no lock, so objects in worker threads are given copies. Base of the device kinds;
// createDevice makes the kind that belongs to a device type.
class HYIFACE_EXPORT KvlDevice
{
public:
    explicit KvlDevice(HylDeviceType devType = HYL_DEV_NONE);
    KvlDevice(uint16_t serial, HylDeviceType devType, const KvlNetHostInfo &netHostInfo,
              const HylJobTagMap &map);
    // A copy starts from a record of type 0 and takes setEqual of the source: it keeps its own
    // spectrum size, time-sync flag and (no) heading record.
    KvlDevice(const KvlDevice &other);
    KvlDevice &operator=(const KvlDevice &other);
    virtual ~KvlDevice();

    // The record of the kind that belongs to the device type, at its defaults.
    static std::shared_ptr<KvlDevice> createDevice(HylDeviceType devType);

    virtual bool hasWebserver() const;
    // Takes an enquiry answer in; true when anything changed.
    virtual bool updateDeviceInfo(const HylEnquireCmd &answer);
    virtual std::string toString() const;
    // The alias, when set, wins over the host number of the device's id.
    virtual std::string friendlyName() const;
    // Array checks, called on a secondary device with the array's primary as reference. True when
    // this record already agrees; otherwise it has been brought in line and the answer is false.
    // checkArray (same kind): the job's set-up (and logging, with includeLogging) is taken from the
    // reference, or, when the jobs agree but the trigger lists differ, the reference's triggers are
    // taken over when copyTriggers is set. checkArrayRates (kinds of the two rate families): the WAV
    // rate, then in a later call the FFT rate (keeping the time between spectrum updates), is moved to
    // the rate of this record's table that matches the reference's. The reference is never changed.
    virtual bool checkArray(const KvlDevice &reference, bool includeLogging, bool copyTriggers);
    virtual bool checkArrayRates(const KvlDevice &reference, bool includeLogging, bool copyTriggers);

    virtual uint16_t serial() const { return m_serial; }
    virtual void setSerial(uint16_t serial) { m_serial = serial; }
    virtual HylDeviceType devType() const { return m_devType; }
    virtual void setDevType(HylDeviceType devType) { m_devType = devType; }
    virtual std::string firmwareVer() const { return m_firmwareVer; }
    virtual void setFirmwareVer(const std::string &version) { m_firmwareVer = version; }
    virtual HylDeviceStatus status() const { return m_status; }
    virtual void setStatus(HylDeviceStatus status) { m_status = status; }
    virtual const KvlNetHostInfo &netHostInfo() const { return m_netHostInfo; }
    virtual void setNetHostInfo(const KvlNetHostInfo &netHostInfo) { m_netHostInfo = netHostInfo; }
    virtual const HylJobSettings &jobSettings() const { return m_jobSettings; }
    // Replaces the job's tags by those of settings (tags shared).
    virtual void setJobSettings(const HylJobSettings &settings);
    // Takes over every tag of settings and keeps the job's other tags.
    virtual void mergeJobSettings(const HylJobSettings &settings);
    virtual std::vector<std::shared_ptr<HylTrigger>> triggers() const { return m_triggers; }
    virtual void setTriggers(const std::vector<std::shared_ptr<HylTrigger>> &triggers)
    {
        m_triggers = triggers;
    }
    // The first event trigger whose number is this, or empty. Other kinds are skipped.
    virtual std::shared_ptr<HylTrigger_5_6> trigger(int number) const;
    virtual uint8_t enqVersion() const { return m_enqVersion; }
    virtual void setEnqVersion(uint8_t version) { m_enqVersion = version; }
    virtual std::string buildDate() const { return m_buildDate; }
    virtual void setBuildDate(const std::string &date) { m_buildDate = date; }
    // Address of the computer's interface that reaches the device.
    virtual KvlIpAddr commsIfaceAddr() const { return m_commsIfaceAddr; }
    virtual void setCommsIfaceAddr(const KvlIpAddr &address) { m_commsIfaceAddr = address; }
    // Device clock as last reported, seconds since 1970-01-01 UTC.
    virtual int32_t timeUtc() const { return m_timeUtc; }
    virtual void setTimeUtc(int32_t time) { m_timeUtc = time; }
    virtual HylNetworkStatus netStat() const { return m_netStat; }
    virtual void setNetStat(HylNetworkStatus status) { m_netStat = status; }
    virtual HylPortConnStatus cncPortStatus() const { return m_cncPortStatus; }
    virtual void setCncPortStatus(HylPortConnStatus status) { m_cncPortStatus = status; }
    virtual void setStreamStatus(HylPort port, HylPortConnStatus status);
    // 0 (unknown) for a port that was never set.
    virtual HylPortConnStatus streamStatus(HylPort port) const;
    virtual HylJobConfigStatus configStat() const { return m_configStat; }
    virtual void setConfigStat(HylJobConfigStatus status) { m_configStat = status; }
    virtual JobErrCode jobSetupErr() const { return m_jobSetupErr; }
    virtual void setJobSetupErr(JobErrCode error) { m_jobSetupErr = error; }
    // Scale for data at this rate, from the FFT_Params_WAV of the moment. The base ignores useJobRef.
    virtual KvlDataScale getDataScale(eReferenceType refType, double rate, bool useJobRef) const;
    virtual uint32_t getNumBins() const { return m_numBins; }
    // Stores the bins and the FFT points that go with them in FFT_Params_WAV's proportion.
    virtual void setNumBins(uint32_t bins);
    virtual uint32_t getNumPtsFft() const { return m_numPtsFft; }
    // Stores the FFT points and the bins that go with them in FFT_Params_WAV's proportion.
    virtual void setNumPtsFft(uint32_t points);

    std::string alias() const { return m_alias; }
    // Stores the text without leading and trailing blanks, as HylDeviceId::setAlias.
    void setAlias(const std::string &alias) { m_alias = HylDeviceId::trimBlanks(alias); }
    bool timeSync() const { return m_timeSync; }
    void setTimeSync(bool synced) { m_timeSync = synced; }
    std::shared_ptr<HylStreamHeadStatusChunk> headStatus() const { return m_headStatus; }
    // Takes trigger states and heading readings from a status stream payload.
    void procStreamData(const HylStatusDataPayload &payload);
    // True when the list holds equal triggers at the same positions (two empty lists are equal).
    bool compareTriggers(const std::vector<std::shared_ptr<HylTrigger>> &triggers) const;
    // True when an event trigger is enabled.
    bool hasActiveTriggers() const;
    // Sets the regime of the first event trigger with this number; nothing when there is none.
    void updateTriggers(int number, TrigRegime regime);
    HylDeviceId deviceId() const;
    // Copies everything but the spectrum size and the time-sync flag; heading values only into a
    // heading record this record already has.
    void setEqual(const KvlDevice &other);

    // Same serial and type.
    bool operator==(const KvlDevice &other) const;
    bool operator!=(const KvlDevice &other) const { return !(*this == other); }

    // Sample rates of the hydrophone family and of the Pellow and Qvr kinds, and the analysed
    // bandwidth of each rate (entry i of a bandwidth table belongs to entry i of its rate table).
    // Built when the library is loaded; read-only.
    static const std::vector<SampRate> m_rates;
    static const std::vector<SampRate> m_ratesK;
    static const std::vector<SpectrumBw> m_bandwidths;
    static const std::vector<SpectrumBw> m_bandwidthsK;

private:
    std::string m_alias;
    uint16_t m_serial = 0;
    HylDeviceType m_devType = HYL_DEV_NONE;
    std::string m_firmwareVer = "n/a";
    std::string m_buildDate = "n/a";
    HylDeviceStatus m_status = HYL_STAT_NOT_READY;
    uint8_t m_enqVersion = 0;
    int32_t m_timeUtc = 0;
    KvlNetHostInfo m_netHostInfo;
    HylJobSettings m_jobSettings;
    std::vector<std::shared_ptr<HylTrigger>> m_triggers;
    std::shared_ptr<HylStreamHeadStatusChunk> m_headStatus;
    HylNetworkStatus m_netStat = HYL_NET_NOT_FOUND;
    HylPortConnStatus m_cncPortStatus = HYL_CONN_UNKNOWN;
    HylJobConfigStatus m_configStat = HYL_JOBCFG_CLEARED;
    KvlIpAddr m_commsIfaceAddr;
    JobErrCode m_jobSetupErr = JobErrCode(0);
    std::map<HylPort, HylPortConnStatus> m_streamStatus;
    uint32_t m_numBins = 0;
    uint32_t m_numPtsFft = 0;
    bool m_timeSync = false;
};
