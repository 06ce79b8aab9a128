#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "common/ISerializable.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface_export.h"

// Key of one job setting, 16 bits on the wire. 0..20 are the settings of a single device,
// 0x4000..0x400E the scalar settings of an array, 0x8000 and 0x8002 its two lists (0x8001 is no key).
enum JobTagKey : uint16_t {
    AUX_PIN = 0,
    LOG_START_TIME = 1,
    FFT_SAMPLE_RATE = 2,
    FFT_REF_LEVEL = 3,
    FFT_PTS_PER = 4,
    FFT_PTS_BTW = 5,
    FFT_TYPE = 6,
    FFT_ACCUM = 7,
    FFT_WEIGHT = 8,
    FFT_LOG_MODE = 9,
    FFT_LOG_LENGTH = 10,
    DUTY_CYCLE_TIME = 11,
    DUTY_RUN_TIME = 12,
    DUTY_IGNORE_TIME_CHANGE = 13,
    WAVE_SAMPLE_RATE = 14,
    WAVE_BIT_DEPTH = 15,
    WAVE_GAIN = 16,
    WAVE_ENDIAN = 17,
    WAVE_LOG_MODE = 18,
    WAVE_LOG_LENGTH = 19,
    AUX_MSG = 20,
    ARRAY_DEV_TYPE = 0x4000,
    ARRAY_CTRL_MODE = 0x4001,
    ARRAY_WAVE_LOG_MODE = 0x4002,
    ARRAY_FFT_LOG_MODE = 0x4003,
    ARRAY_EPOCH_LOG_MODE = 0x4004,
    ARRAY_WAVE_LOG_LENGTH = 0x4005,
    ARRAY_FFT_LOG_LENGTH = 0x4006,
    ARRAY_NETMASK = 0x4007,
    ARRAY_GATEWAY = 0x4008,
    ARRAY_DNS = 0x4009,
    CONSERVE_BATT = 0x400A,
    ARRAY_LOG_START_TIME = 0x400B,
    ARRAY_DUTY_CYCLE_TIME = 0x400C,
    ARRAY_DUTY_RUN_TIME = 0x400D,
    ARRAY_DUTY_DATA_TYPE = 0x400E,
    ARRAY_SERIALS = 0x8000,
    ARRAY_IP_ADDR = 0x8002,
};

class HylJobSettingsTag;

// A job as it crosses every library: at most one tag per key, iterated in ascending key order.
// Tags are shared between maps, never copied.
using HylJobTagMap = std::map<JobTagKey, std::shared_ptr<HylJobSettingsTag>>;

// One job setting. Its wire form (after the key, which the job set-up payloads write) is a u16
// length followed by the value, all little-endian. Its text form is "$KEY_NAME=value".
// Tags are immutable once shared: code that changes a setting builds a new tag (the list tags of an
// array are the one exception, changed in place by the array job settings).
class HYIFACE_EXPORT HylJobSettingsTag : public ISerializable
{
public:
    ~HylJobSettingsTag() override;

    virtual JobTagKey tagKey() const;
    // "$", the key name, "=", the value text.
    virtual std::string toString() const = 0;
    // The bytes serialize() writes: the length field and the value.
    virtual uint64_t serializedSize() const = 0;

    // "$" + key name + "=".
    std::string keyString() const;

    // The key's name; "Unrecognized Key (<decimal>)" for a value that is no key.
    static std::string keyName(JobTagKey key);

    // Builds a tag from its text form. All white space is removed first (also inside numbers).
    // Returns an empty pointer when the text does not start with "$" or names no known key.
    // Numeric values follow the signed 32-bit decimal conversion: they throw std::invalid_argument
    // when no digits lead the value and std::out_of_range outside the int32 range; callers holding
    // user files catch both. Address values that do not parse give 0.
    static std::shared_ptr<HylJobSettingsTag> fromString(std::string text);

    // Key names of the 38 keys, filled when the library loads and never changed.
    static const std::map<JobTagKey, std::string> m_keyNames;

protected:
    explicit HylJobSettingsTag(JobTagKey key);

    // Wire helpers shared by the tag classes.
    static void writeScalar(uint64_t *length, uint8_t *buffer, uint32_t value);
    static bool readU16(ByteStream *stream, uint16_t &value);
    static bool readU32(ByteStream *stream, uint32_t &value);
    static std::string ipText(uint32_t hostOrderAddress);
    static uint32_t ipValue(const std::string &text);

private:
    JobTagKey m_key;
};

// How a scalar tag writes its value as text.
enum class HylTagText { Unsigned, Signed, IpAddress };

// Common part of the 36 tags that hold one 32-bit value: 6 bytes on the wire (length 4, value).
// A reader given fewer than 4 bytes keeps the value 0 rather than a partial number.
template<class Derived, JobTagKey Key, typename ValueT, HylTagText Text>
class HYIFACE_EXPORT HylScalarJobTag
    : public HylJobSettingsTag
    , public DeserializationFactory<Derived>
{
    static_assert(sizeof(ValueT) == 4, "scalar job tags hold 32 bits");

public:
    static constexpr JobTagKey key = Key;

    void serialize(uint64_t *length, uint8_t *buffer) const override
    {
        writeScalar(length, buffer, static_cast<uint32_t>(m_value));
    }
    uint64_t serializedSize() const override { return 6; }

    std::string toString() const override
    {
        if constexpr (Text == HylTagText::Signed)
            return keyString() + std::to_string(static_cast<int32_t>(m_value));
        else if constexpr (Text == HylTagText::IpAddress)
            return keyString() + ipText(static_cast<uint32_t>(m_value));
        else
            return keyString() + std::to_string(static_cast<uint32_t>(m_value));
    }

    // Reads the value part (the stream stands after the key and the length).
    static Derived *deserialize(ByteStream *stream)
    {
        uint32_t raw = 0;
        readU32(stream, raw);
        return new Derived(static_cast<ValueT>(raw));
    }

protected:
    explicit HylScalarJobTag(ValueT value)
        : HylJobSettingsTag(Key)
        , m_value(value)
    {}

    ValueT m_value;
};

// Declares a scalar tag class with its value constructor and its named getter and setter.
#define HYL_SCALAR_TAG(Class, KeyValue, ValueT, Text, Getter, Setter)                                        \
    class HYIFACE_EXPORT Class : public HylScalarJobTag<Class, KeyValue, ValueT, Text>                       \
    {                                                                                                        \
    public:                                                                                                  \
        explicit Class(ValueT value = 0)                                                                     \
            : HylScalarJobTag(value)                                                                         \
        {}                                                                                                   \
        ValueT Getter() const { return m_value; }                                                            \
        void Setter(ValueT value) { m_value = value; }                                                       \
    };

// The same, with a second constructor from an enumeration (its numeric value is stored; a signed
// enumeration is sign-extended).
#define HYL_SCALAR_TAG_ENUM(Class, KeyValue, ValueT, Text, Getter, Setter, EnumT)                            \
    class HYIFACE_EXPORT Class : public HylScalarJobTag<Class, KeyValue, ValueT, Text>                       \
    {                                                                                                        \
    public:                                                                                                  \
        explicit Class(ValueT value = 0)                                                                     \
            : HylScalarJobTag(value)                                                                         \
        {}                                                                                                   \
        explicit Class(EnumT value)                                                                          \
            : HylScalarJobTag(static_cast<ValueT>(value))                                                    \
        {}                                                                                                   \
        ValueT Getter() const { return m_value; }                                                            \
        void Setter(ValueT value) { m_value = value; }                                                       \
    };

HYL_SCALAR_TAG_ENUM(HylAuxPinTag, AUX_PIN, uint32_t, HylTagText::Unsigned, func, setFunc, AuxPinFunc)
HYL_SCALAR_TAG(HylLogStartTimeTag, LOG_START_TIME, int32_t, HylTagText::Signed, time, setTime)
HYL_SCALAR_TAG_ENUM(HylSpecSampRateTag, FFT_SAMPLE_RATE, uint32_t, HylTagText::Unsigned, rate, setRate,
                    SampRate)
HYL_SCALAR_TAG(HylSpecRefTag, FFT_REF_LEVEL, int32_t, HylTagText::Signed, reference, setReference)
HYL_SCALAR_TAG(HylPtsPerFftTag, FFT_PTS_PER, uint32_t, HylTagText::Unsigned, points, setPoints)
HYL_SCALAR_TAG(HylPtsBtwFftTag, FFT_PTS_BTW, uint32_t, HylTagText::Unsigned, points, setPoints)
HYL_SCALAR_TAG_ENUM(HylFftProcTag, FFT_TYPE, uint32_t, HylTagText::Unsigned, value, setValue, HylFftProc)
HYL_SCALAR_TAG(HylFftAccumTag, FFT_ACCUM, uint32_t, HylTagText::Unsigned, value, setValue)
HYL_SCALAR_TAG(HylFftWeightTag, FFT_WEIGHT, uint32_t, HylTagText::Unsigned, value, setValue)
HYL_SCALAR_TAG_ENUM(HylSpecLogModeTag, FFT_LOG_MODE, uint32_t, HylTagText::Unsigned, value, setValue,
                    HylLogMode)
HYL_SCALAR_TAG(HylSpecLogLenTag, FFT_LOG_LENGTH, uint32_t, HylTagText::Unsigned, value, setValue)
HYL_SCALAR_TAG(HylDutyCycleTimeTag, DUTY_CYCLE_TIME, uint32_t, HylTagText::Unsigned, value, setValue)
HYL_SCALAR_TAG(HylDutyCycleActTag, DUTY_RUN_TIME, uint32_t, HylTagText::Unsigned, value, setValue)
HYL_SCALAR_TAG(HylDutyCycleIgnTimeTag, DUTY_IGNORE_TIME_CHANGE, uint32_t, HylTagText::Unsigned, value,
               setValue)
HYL_SCALAR_TAG_ENUM(HylWavSampleRateTag, WAVE_SAMPLE_RATE, uint32_t, HylTagText::Unsigned, value, setValue,
                    SampRate)
HYL_SCALAR_TAG(HylWavBitDepthTag, WAVE_BIT_DEPTH, uint32_t, HylTagText::Unsigned, value, setValue)
HYL_SCALAR_TAG(HylWavGainTag, WAVE_GAIN, uint32_t, HylTagText::Unsigned, value, setValue)
HYL_SCALAR_TAG(HylWavByteOrderTag, WAVE_ENDIAN, uint32_t, HylTagText::Unsigned, value, setValue)
HYL_SCALAR_TAG_ENUM(HylWavLogModeTag, WAVE_LOG_MODE, uint32_t, HylTagText::Unsigned, value, setValue,
                    HylLogMode)
HYL_SCALAR_TAG(HylWavLogLenTag, WAVE_LOG_LENGTH, uint32_t, HylTagText::Unsigned, value, setValue)
HYL_SCALAR_TAG_ENUM(HylAuxMsgTag, AUX_MSG, uint32_t, HylTagText::Unsigned, msgType, setMsgType, AuxPinMsg)

HYL_SCALAR_TAG_ENUM(GtnDevTypeTag, ARRAY_DEV_TYPE, int32_t, HylTagText::Signed, value, setValue,
                    HylDeviceType)
HYL_SCALAR_TAG(GtnControlModeTag, ARRAY_CTRL_MODE, uint32_t, HylTagText::Unsigned, value, setValue)
HYL_SCALAR_TAG_ENUM(GtnWavLogModeTag, ARRAY_WAVE_LOG_MODE, uint32_t, HylTagText::Unsigned, value, setValue,
                    HylLogMode)
HYL_SCALAR_TAG_ENUM(GtnFftLogModeTag, ARRAY_FFT_LOG_MODE, uint32_t, HylTagText::Unsigned, value, setValue,
                    HylLogMode)
HYL_SCALAR_TAG(GtnEpochLogModeTag, ARRAY_EPOCH_LOG_MODE, uint32_t, HylTagText::Unsigned, value, setValue)
HYL_SCALAR_TAG(GtnWavLogLenTag, ARRAY_WAVE_LOG_LENGTH, uint32_t, HylTagText::Unsigned, value, setValue)
HYL_SCALAR_TAG(GtnFftLogLenTag, ARRAY_FFT_LOG_LENGTH, uint32_t, HylTagText::Unsigned, value, setValue)
HYL_SCALAR_TAG(GtnSubnetTag, ARRAY_NETMASK, uint32_t, HylTagText::IpAddress, value, setValue)
HYL_SCALAR_TAG(GtnGatewayTag, ARRAY_GATEWAY, uint32_t, HylTagText::IpAddress, value, setValue)
HYL_SCALAR_TAG(GtnDnsTag, ARRAY_DNS, uint32_t, HylTagText::IpAddress, value, setValue)
HYL_SCALAR_TAG(GtnLogStartTimeTag, ARRAY_LOG_START_TIME, int32_t, HylTagText::Signed, time, setTime)
HYL_SCALAR_TAG(GtnDutyCycleTimeTag, ARRAY_DUTY_CYCLE_TIME, uint32_t, HylTagText::Unsigned, value, setValue)
HYL_SCALAR_TAG(GtnDutyCycleActTag, ARRAY_DUTY_RUN_TIME, uint32_t, HylTagText::Unsigned, value, setValue)
HYL_SCALAR_TAG(GtnDutyCycleDataTag, ARRAY_DUTY_DATA_TYPE, uint32_t, HylTagText::Unsigned, value, setValue)

// Battery conservation: its setter takes the array control mode type.
class HYIFACE_EXPORT GtnConsvBattTag
    : public HylScalarJobTag<GtnConsvBattTag, CONSERVE_BATT, uint32_t, HylTagText::Unsigned>
{
public:
    explicit GtnConsvBattTag(uint32_t value = 0)
        : HylScalarJobTag(value)
    {}
    explicit GtnConsvBattTag(GtnControlMode value)
        : HylScalarJobTag(static_cast<uint32_t>(value))
    {}
    uint32_t value() const { return m_value; }
    void setValue(GtnControlMode value) { m_value = static_cast<uint32_t>(value); }
};

#undef HYL_SCALAR_TAG
#undef HYL_SCALAR_TAG_ENUM

// Serial numbers of an array's member devices, in the order they were added.
// Wire: length (2 + 2n, plus 2 when n is odd), count n, the serials, a zero pad when n is odd.
class HYIFACE_EXPORT GtnDeviceListTag
    : public HylJobSettingsTag
    , public DeserializationFactory<GtnDeviceListTag>
{
public:
    static constexpr JobTagKey key = ARRAY_SERIALS;

    GtnDeviceListTag();
    explicit GtnDeviceListTag(const std::vector<uint16_t> &serials);
    // Items separated by ","; each a signed 32-bit decimal whose low 16 bits are kept. Throws
    // std::invalid_argument / std::out_of_range on an item that is no number.
    explicit GtnDeviceListTag(const std::string &text);

    const std::vector<uint16_t> &deviceList() const { return m_devices; }
    void setDeviceList(const std::vector<uint16_t> &serials) { m_devices = serials; }
    void addDevice(uint16_t serial);
    void removeDevice(uint16_t serial);
    bool containsDevice(uint16_t serial) const;

    void serialize(uint64_t *length, uint8_t *buffer) const override;
    uint64_t serializedSize() const override;
    std::string toString() const override;
    // Reads the count and the serials; stops quietly at the end of the stream. It does not read the
    // pad: whoever frames the tag skips to the end of its length.
    static GtnDeviceListTag *deserialize(ByteStream *stream);

private:
    std::vector<uint16_t> m_devices;
};

// Address of the Gantry Unit and of its member devices (IPv4, host order).
// Wire: length 6 + 4n, count n + 1, gtnAddr, the n member addresses.
class HYIFACE_EXPORT GtnDeviceIpListTag
    : public HylJobSettingsTag
    , public DeserializationFactory<GtnDeviceIpListTag>
{
public:
    static constexpr JobTagKey key = ARRAY_IP_ADDR;

    GtnDeviceIpListTag();
    explicit GtnDeviceIpListTag(const std::vector<uint32_t> &addrs);
    // Items separated by ","; the first is the Gantry Unit's address, the others the members'.
    // A text that is no dotted IPv4 address gives 0.
    explicit GtnDeviceIpListTag(const std::string &text);

    const std::vector<uint32_t> &addrList() const { return m_addrList; }
    void setAddrList(const std::vector<uint32_t> &addrs) { m_addrList = addrs; }
    void addAddr(uint32_t addr);
    void removeAddr(uint32_t addr);
    uint32_t gtnAddr() const { return m_gtnAddr; }
    void setGtnAddr(uint32_t addr) { m_gtnAddr = addr; }

    void serialize(uint64_t *length, uint8_t *buffer) const override;
    uint64_t serializedSize() const override;
    std::string toString() const override;
    // Reads the count and gtnAddr, then as many member addresses as the count announces and the
    // stream holds.
    static GtnDeviceIpListTag *deserialize(ByteStream *stream);

private:
    std::vector<uint32_t> m_addrList;
    uint32_t m_gtnAddr = 0;
};
