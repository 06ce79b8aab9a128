#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hyiface/device/KvlDevice.h"

// Record of every hydrophone-family device and of every type without a class of its own: the
// device record plus the hydrophone data of the enquiry answer.
class HYIFACE_EXPORT HylDevice : public KvlDevice
{
public:
    explicit HylDevice(HylDeviceType devType = HYL_DEV_NONE);
    HylDevice(uint16_t serial, HylDeviceType devType, const KvlNetHostInfo &netHostInfo,
              const HylJobTagMap &map);
    HylDevice(const HylDevice &other);
    HylDevice &operator=(const HylDevice &other);
    ~HylDevice() override;

    // The object KvlDevice::createDevice makes, as a HylDevice (every kind made is one).
    static std::shared_ptr<HylDevice> createDevice(HylDeviceType devType);

    // Also takes the hydrophone data of the answer; sensitivity, temperature and humidity count as
    // unchanged within 0.001 of their units.
    bool updateDeviceInfo(const HylEnquireCmd &answer) override;
    std::string toString() const override;
    // The record's sensitivity; with useJobRef, the job's spectrum reference level when it has one.
    KvlDataScale getDataScale(eReferenceType refType, double rate, bool useJobRef) const override;

    virtual float sensitivity() const { return m_sensitivity; } // dB
    virtual void setSensitivity(float dB) { m_sensitivity = dB; }
    virtual float temperature() const { return m_temperature; } // degrees
    virtual void setTemperature(float degrees) { m_temperature = degrees; }
    virtual float humidity() const { return m_humidity; } // percent
    virtual void setHumidity(float percent) { m_humidity = percent; }
    virtual HylBattStatus battStat() const { return m_battStat; }
    virtual void setBattStat(HylBattStatus status) { m_battStat = status; }
    virtual uint8_t battPercent() const { return m_battPercent; }
    virtual void setBattPercent(uint8_t percent) { m_battPercent = percent; }
    virtual uint8_t hardwareRev() const { return m_hardwareRev; }
    virtual void setHardwareRev(uint8_t revision) { m_hardwareRev = revision; }
    virtual HylLinkType linkType() const { return m_linkType; }
    virtual void setLinkType(HylLinkType type) { m_linkType = type; }
    virtual std::string firmwareRel() const { return m_firmwareRel; }
    virtual void setFirmwareRel(const std::string &release) { m_firmwareRel = release; }
    virtual HylSyncStatus syncStatus() const { return m_syncStatus; }
    virtual void setSyncStatus(HylSyncStatus status) { m_syncStatus = status; }
    virtual HylTimeSource sysTimeStatus() const { return m_sysTimeStatus; }
    virtual void setSysTimeStatus(HylTimeSource source) { m_sysTimeStatus = source; }
    virtual std::string modelString() const { return m_modelString; }
    virtual void setModelString(const std::string &model) { m_modelString = model; }

protected:
    void copyHylFields(const HylDevice &other);

    float m_sensitivity = -170.0f;
    float m_temperature = 0.0f;
    float m_humidity = 0.0f;
    HylBattStatus m_battStat = HYL_BATT_NO_DATA;
    uint8_t m_battPercent = 0;
    uint8_t m_hardwareRev = 0;
    HylLinkType m_linkType = HYL_LINK_UNKNOWN;
    std::string m_firmwareRel = "n/a";
    HylSyncStatus m_syncStatus = HYL_SYNC_DISABLED;
    HylTimeSource m_sysTimeStatus = HYL_TIME_NOT_SET;
    std::string m_modelString = "Unknown";
};

// Gantry Unit (type 8), the array controller.
class HYIFACE_EXPORT GtnDevice : public HylDevice
{
public:
    explicit GtnDevice(HylDeviceType devType = HYL_DEV_GANTRY_UNIT);
    GtnDevice(uint16_t serial, HylDeviceType devType, const KvlNetHostInfo &netHostInfo,
              const HylJobTagMap &map);

    // Takes the base fields and the gantry data; true only when the gantry data changed.
    bool updateDeviceInfo(const HylEnquireCmd &answer) override;
    std::string toString() const override;
};

// Recorder (type 13): its enquiry answers carry the recorder data.
class HYIFACE_EXPORT DepotDevice : public HylDevice
{
public:
    explicit DepotDevice(HylDeviceType devType = HYL_DEV_POWER_CELL);
    DepotDevice(uint16_t serial, HylDeviceType devType, const KvlNetHostInfo &netHostInfo,
                const HylJobTagMap &map);
    DepotDevice(const DepotDevice &other);
    DepotDevice &operator=(const DepotDevice &other);

    // Takes the base fields and the recorder data; true only when the recorder data changed.
    bool updateDeviceInfo(const HylEnquireCmd &answer) override;
    std::string toString() const override;

    virtual HylTimeSource sysTimeSrc() const { return m_sysTimeSrc; }
    virtual void setSysTimeSrc(HylTimeSource source) { m_sysTimeSrc = source; }
    virtual ArrayStorageStat hddStat() const { return m_hddStat; }
    virtual void setHddStat(ArrayStorageStat status) { m_hddStat = status; }
    virtual uint64_t hddSpace() const { return m_hddSpace; }
    virtual void setHddSpace(uint64_t space) { m_hddSpace = space; }

private:
    // Meaningful only after the first recorder answer.
    HylTimeSource m_sysTimeSrc = HYL_TIME_NOT_SET;
    ArrayStorageStat m_hddStat = HYL_HDD_UNKNOWN;
    uint64_t m_hddSpace = 0;
};

class QvrDevice;

// One channel (hydrophone) of a Qvr array device (type 15). It refers back to its array device
// without owning it: the link reads empty once the array device is gone.
class HYIFACE_EXPORT PellowDevice : public HylDevice
{
public:
    explicit PellowDevice(HylDeviceType devType = HYL_DEV_PELLOW);
    PellowDevice(uint16_t serial, HylDeviceType devType, const KvlNetHostInfo &netHostInfo,
                 const HylJobTagMap &map);
    PellowDevice(const PellowDevice &other);
    PellowDevice &operator=(const PellowDevice &other);

    // The array device this channel belongs to, or empty.
    std::shared_ptr<QvrDevice> QVR_KVL_Dev() const { return m_owner.lock(); }
    std::shared_ptr<QvrDevice> QVRDev() const { return m_owner.lock(); }
    void setQVRDev(const std::shared_ptr<QvrDevice> &owner) { m_owner = owner; }
    uint8_t qvrChannel() const { return m_qvrChannel; }
    void setQvrChanhel(uint8_t channel) { m_qvrChannel = channel; }
    uint32_t bandWidth() const { return m_bandWidth; } // Hz
    void setBandWidth(uint32_t hz) { m_bandWidth = hz; }
    float spectrumVRef() const { return m_spectrumVRef; } // dB
    void setSpectrumVRef(float dB) { m_spectrumVRef = dB; }

    // Type, serial, network settings and alias, with the array device's serial as host number.
    HylDeviceId deviceId() const;

private:
    std::weak_ptr<QvrDevice> m_owner;
    uint8_t m_qvrChannel = 0;
    uint32_t m_bandWidth = 2000;
    float m_spectrumVRef = -180.0f;
};

// Qvr array device (type 16). It owns its members, each a PellowDevice standing for one channel.
// A copy of an array device gets copies of the members, so the source and its members stay as
// they are.
class HYIFACE_EXPORT QvrDevice : public HylDevice
{
public:
    explicit QvrDevice(HylDeviceType devType = HYL_DEV_QVR);
    QvrDevice(uint16_t serial, HylDeviceType devType, const KvlNetHostInfo &netHostInfo,
              const HylJobTagMap &map);
    QvrDevice(const QvrDevice &other);
    QvrDevice &operator=(const QvrDevice &other);
    ~QvrDevice() override;

    // Apply to this record, then to every member in order.
    void setJobSettings(const HylJobSettings &settings) override;
    void mergeJobSettings(const HylJobSettings &settings) override;

    std::vector<std::shared_ptr<HylDevice>> *devList() { return &m_devList; }
    // New Pellow members made from the ids, each linked to owner.
    void setDevList(const std::vector<HylDeviceId> *ids, const std::shared_ptr<QvrDevice> &owner);
    // Takes the given records as members (shared), links them to owner and gives them this record's
    // network settings; the array device then takes the first member's temperature and job.
    // Records that are not PellowDevice are left out.
    void setDevList(const std::vector<std::shared_ptr<HylDevice>> *devices,
                    const std::shared_ptr<QvrDevice> &owner);

    // Type, serial and network settings, no alias, and the members' ids with this serial as host.
    HylDeviceId deviceId() const;

    // True when every member has a record of the same serial number in devices (types are not
    // compared; extra records do not matter).
    bool compareDevLists(const std::vector<std::shared_ptr<HylDevice>> *devices) const;

private:
    void copyMembersFrom(const QvrDevice &other);

    std::vector<std::shared_ptr<HylDevice>> m_devList;
};
