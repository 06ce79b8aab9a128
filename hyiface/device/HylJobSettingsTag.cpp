/*
 * Turns job tags into text and into little-endian bytes, and back. fromString finds the key by its
 * name in m_keyNames and builds the tag, addresses and lists in a switch and the other values
 * through a factory table. The list tags write a length, a count and their items, while their
 * deserialize starts at the count, after the length has been consumed. serialize takes no buffer
 * size and adds to *length, so the caller must provide at least serializedSize() bytes and
 * initialise the total.
 */
#include "hyiface/device/HylJobSettingsTag.h"

#include <algorithm>
#include <array>

#include "common/KvlIpAddr.h"
#include "common/LittleEndian.h"

namespace {

// Items of a "," separated text. An empty text has no item and a trailing "," adds none; an empty
// item at the start or between two commas is an item.
std::vector<std::string> splitItems(const std::string &text)
{
    std::vector<std::string> items;
    std::string::size_type pos = 0;
    while (pos < text.size()) {
        const std::string::size_type comma = text.find(',', pos);
        if (comma == std::string::npos) {
            items.push_back(text.substr(pos));
            break;
        }
        items.push_back(text.substr(pos, comma - pos));
        pos = comma + 1;
    }
    return items;
}

// The cast keeps the bits, so the text -1 for an unsigned tag is stored as 4294967295. ValueT has
// to be the tag's own value type, which selects its plain value constructor instead of the
// enumeration one.
template<class Tag, typename ValueT>
std::shared_ptr<HylJobSettingsTag> scalarFromBits(int32_t value)
{
    return std::make_shared<Tag>(static_cast<ValueT>(value));
}

using ScalarFactory = std::shared_ptr<HylJobSettingsTag> (*)(int32_t);

// Holds the 33 keys whose text value is a plain number; the other 5 of the 38 keys are built in
// fromString's switch. A new key with a name but no entry in either place makes fromString return
// an empty pointer.
const std::map<JobTagKey, ScalarFactory> &scalarFactories()
{
    static const std::map<JobTagKey, ScalarFactory> factories = {
        {AUX_PIN, &scalarFromBits<HylAuxPinTag, uint32_t>},
        {LOG_START_TIME, &scalarFromBits<HylLogStartTimeTag, int32_t>},
        {FFT_SAMPLE_RATE, &scalarFromBits<HylSpecSampRateTag, uint32_t>},
        {FFT_REF_LEVEL, &scalarFromBits<HylSpecRefTag, int32_t>},
        {FFT_PTS_PER, &scalarFromBits<HylPtsPerFftTag, uint32_t>},
        {FFT_PTS_BTW, &scalarFromBits<HylPtsBtwFftTag, uint32_t>},
        {FFT_TYPE, &scalarFromBits<HylFftProcTag, uint32_t>},
        {FFT_ACCUM, &scalarFromBits<HylFftAccumTag, uint32_t>},
        {FFT_WEIGHT, &scalarFromBits<HylFftWeightTag, uint32_t>},
        {FFT_LOG_MODE, &scalarFromBits<HylSpecLogModeTag, uint32_t>},
        {FFT_LOG_LENGTH, &scalarFromBits<HylSpecLogLenTag, uint32_t>},
        {DUTY_CYCLE_TIME, &scalarFromBits<HylDutyCycleTimeTag, uint32_t>},
        {DUTY_RUN_TIME, &scalarFromBits<HylDutyCycleActTag, uint32_t>},
        {DUTY_IGNORE_TIME_CHANGE, &scalarFromBits<HylDutyCycleIgnTimeTag, uint32_t>},
        {WAVE_SAMPLE_RATE, &scalarFromBits<HylWavSampleRateTag, uint32_t>},
        {WAVE_BIT_DEPTH, &scalarFromBits<HylWavBitDepthTag, uint32_t>},
        {WAVE_GAIN, &scalarFromBits<HylWavGainTag, uint32_t>},
        {WAVE_ENDIAN, &scalarFromBits<HylWavByteOrderTag, uint32_t>},
        {WAVE_LOG_MODE, &scalarFromBits<HylWavLogModeTag, uint32_t>},
        {WAVE_LOG_LENGTH, &scalarFromBits<HylWavLogLenTag, uint32_t>},
        {AUX_MSG, &scalarFromBits<HylAuxMsgTag, uint32_t>},
        {ARRAY_DEV_TYPE, &scalarFromBits<GtnDevTypeTag, int32_t>},
        {ARRAY_CTRL_MODE, &scalarFromBits<GtnControlModeTag, uint32_t>},
        {ARRAY_WAVE_LOG_MODE, &scalarFromBits<GtnWavLogModeTag, uint32_t>},
        {ARRAY_FFT_LOG_MODE, &scalarFromBits<GtnFftLogModeTag, uint32_t>},
        {ARRAY_EPOCH_LOG_MODE, &scalarFromBits<GtnEpochLogModeTag, uint32_t>},
        {ARRAY_WAVE_LOG_LENGTH, &scalarFromBits<GtnWavLogLenTag, uint32_t>},
        {ARRAY_FFT_LOG_LENGTH, &scalarFromBits<GtnFftLogLenTag, uint32_t>},
        {CONSERVE_BATT, &scalarFromBits<GtnConsvBattTag, uint32_t>},
        {ARRAY_LOG_START_TIME, &scalarFromBits<GtnLogStartTimeTag, int32_t>},
        {ARRAY_DUTY_CYCLE_TIME, &scalarFromBits<GtnDutyCycleTimeTag, uint32_t>},
        {ARRAY_DUTY_RUN_TIME, &scalarFromBits<GtnDutyCycleActTag, uint32_t>},
        {ARRAY_DUTY_DATA_TYPE, &scalarFromBits<GtnDutyCycleDataTag, uint32_t>},
    };
    return factories;
}

} // namespace

// Serves both directions: keyName looks up by key, fromString searches by text. The names must
// therefore stay unique and free of white space and "=", and changing one makes text written
// earlier unreadable.
const std::map<JobTagKey, std::string> HylJobSettingsTag::m_keyNames = {
    {AUX_PIN, "AUX_PIN"},
    {LOG_START_TIME, "LOG_START_TIME"},
    {FFT_SAMPLE_RATE, "FFT_SAMPLE_RATE"},
    {FFT_REF_LEVEL, "FFT_REF_LEVEL"},
    {FFT_PTS_PER, "FFT_PTS_PER"},
    {FFT_PTS_BTW, "FFT_PTS_BTW"},
    {FFT_TYPE, "FFT_TYPE"},
    {FFT_ACCUM, "FFT_ACCUM"},
    {FFT_WEIGHT, "FFT_WEIGHT"},
    {FFT_LOG_MODE, "FFT_LOG_MODE"},
    {FFT_LOG_LENGTH, "FFT_LOG_LENGTH"},
    {DUTY_CYCLE_TIME, "DUTY_CYCLE_TIME"},
    {DUTY_RUN_TIME, "DUTY_RUN_TIME"},
    {DUTY_IGNORE_TIME_CHANGE, "DUTY_IGNORE_TIME_CHANGE"},
    {WAVE_SAMPLE_RATE, "WAVE_SAMPLE_RATE"},
    {WAVE_BIT_DEPTH, "WAVE_BIT_DEPTH"},
    {WAVE_GAIN, "WAVE_GAIN"},
    {WAVE_ENDIAN, "WAVE_ENDIAN"},
    {WAVE_LOG_MODE, "WAVE_LOG_MODE"},
    {WAVE_LOG_LENGTH, "WAVE_LOG_LENGTH"},
    {AUX_MSG, "AUX_MSG"},
    {ARRAY_DEV_TYPE, "ARRAY_DEV_TYPE"},
    {ARRAY_CTRL_MODE, "ARRAY_CTRL_MODE"},
    {ARRAY_WAVE_LOG_MODE, "ARRAY_WAVE_LOG_MODE"},
    {ARRAY_FFT_LOG_MODE, "ARRAY_FFT_LOG_MODE"},
    {ARRAY_EPOCH_LOG_MODE, "ARRAY_EPOCH_LOG_MODE"},
    {ARRAY_WAVE_LOG_LENGTH, "ARRAY_WAVE_LOG_LENGTH"},
    {ARRAY_FFT_LOG_LENGTH, "ARRAY_FFT_LOG_LENGTH"},
    {ARRAY_NETMASK, "ARRAY_NETMASK"},
    {ARRAY_GATEWAY, "ARRAY_GATEWAY"},
    {ARRAY_DNS, "ARRAY_DNS"},
    {CONSERVE_BATT, "CONSERVE_BATT"},
    {ARRAY_LOG_START_TIME, "ARRAY_LOG_START_TIME"},
    {ARRAY_DUTY_CYCLE_TIME, "ARRAY_DUTY_CYCLE_TIME"},
    {ARRAY_DUTY_RUN_TIME, "ARRAY_DUTY_RUN_TIME"},
    {ARRAY_DUTY_DATA_TYPE, "ARRAY_DUTY_DATA_TYPE"},
    {ARRAY_SERIALS, "ARRAY_SERIALS"},
    {ARRAY_IP_ADDR, "ARRAY_IP_ADDR"},
};

HylJobSettingsTag::HylJobSettingsTag(JobTagKey key)
    : m_key(key)
{}

HylJobSettingsTag::~HylJobSettingsTag() = default;

JobTagKey HylJobSettingsTag::tagKey() const
{
    return m_key;
}

std::string HylJobSettingsTag::keyString() const
{
    return "$" + keyName(m_key) + "=";
}

std::string HylJobSettingsTag::keyName(JobTagKey key)
{
    const auto it = m_keyNames.find(key);
    if (it != m_keyNames.end())
        return it->second;
    return "Unrecognized Key (" + std::to_string(static_cast<uint16_t>(key)) + ")";
}

std::shared_ptr<HylJobSettingsTag> HylJobSettingsTag::fromString(std::string text)
{
    // The text is a by-value copy, so the caller's string stays as it was. "$WAVE_GAIN = 1 2"
    // becomes "$WAVE_GAIN=12": spaces around "=" are dropped, and digits split by a space join up.
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](unsigned char c) {
                                  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f'
                                         || c == '\r';
                              }),
               text.end());
    if (text.empty() || text.front() != '$')
        return nullptr;

    const std::string::size_type equals = text.find('=');
    // The second argument of substr is a length: in "$FFT_ACCUM=4" the "=" stands at index 10 and
    // the name is 10 - 1 = 9 long. Without "=" the value is empty, which gives an empty serial
    // list but makes a scalar key throw in stoi.
    const std::string name = text.substr(1, equals == std::string::npos ? std::string::npos : equals - 1);
    const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);

    const auto named = std::find_if(m_keyNames.begin(), m_keyNames.end(),
                                    [&name](const auto &entry) { return entry.second == name; });
    if (named == m_keyNames.end())
        return nullptr;

    // These keys must be taken out before the number conversion below, as stoi would read a dotted
    // address or a list only up to its first dot or comma.
    switch (named->first) {
    case ARRAY_NETMASK:
        return std::make_shared<GtnSubnetTag>(ipValue(value));
    case ARRAY_GATEWAY:
        return std::make_shared<GtnGatewayTag>(ipValue(value));
    case ARRAY_DNS:
        return std::make_shared<GtnDnsTag>(ipValue(value));
    case ARRAY_SERIALS:
        return std::make_shared<GtnDeviceListTag>(value);
    case ARRAY_IP_ADDR:
        return std::make_shared<GtnDeviceIpListTag>(value);
    default:
        break;
    }
    const auto factory = scalarFactories().find(named->first);
    if (factory == scalarFactories().end())
        return nullptr;
    // Conversion stops at the first character after the digits that is not one, so "24bit" gives
    // 24.
    return factory->second(std::stoi(value)); // throws on a value that is not a number
}

void HylJobSettingsTag::writeScalar(uint64_t *length, uint8_t *buffer, uint32_t value)
{
    // The length counts the value alone, not its own 2 bytes: 24 is written as 04 00 18 00 00 00.
    // *length grows by all 6, so several tags can be summed in one total.
    le::put<uint16_t>(buffer, 4);
    le::put<uint32_t>(buffer + 2, value);
    *length += 6;
}

// Writes value only after a full read, so on a short stream the caller's own start value stands.
// The deserialize methods ignore the result and rely on this by starting from 0.
bool HylJobSettingsTag::readU16(ByteStream *stream, uint16_t &value)
{
    std::array<uint8_t, 2> bytes;
    if (!stream->readRaw(bytes))
        return false;
    value = le::get<uint16_t>(bytes.data());
    return true;
}

bool HylJobSettingsTag::readU32(ByteStream *stream, uint32_t &value)
{
    std::array<uint8_t, 4> bytes;
    if (!stream->readRaw(bytes))
        return false;
    value = le::get<uint32_t>(bytes.data());
    return true;
}

std::string HylJobSettingsTag::ipText(uint32_t hostOrderAddress)
{
    return KvlIpAddr(hostOrderAddress).toString();
}

uint32_t HylJobSettingsTag::ipValue(const std::string &text)
{
    return KvlIpAddr(text).toInt();
}

// ---- GtnDeviceListTag

GtnDeviceListTag::GtnDeviceListTag()
    : HylJobSettingsTag(ARRAY_SERIALS)
{}

GtnDeviceListTag::GtnDeviceListTag(const std::vector<uint16_t> &serials)
    : HylJobSettingsTag(ARRAY_SERIALS)
    , m_devices(serials)
{}

GtnDeviceListTag::GtnDeviceListTag(const std::string &text)
    : HylJobSettingsTag(ARRAY_SERIALS)
{
    for (const std::string &item : splitItems(text))
        m_devices.push_back(static_cast<uint16_t>(std::stoi(item)));
}

void GtnDeviceListTag::addDevice(uint16_t serial)
{
    m_devices.push_back(serial);
}

void GtnDeviceListTag::removeDevice(uint16_t serial)
{
    // Removes the first match only, and addDevice does not look for duplicates: a serial added
    // twice is still contained after one removal. An unknown serial changes nothing.
    const auto it = std::find(m_devices.begin(), m_devices.end(), serial);
    if (it != m_devices.end())
        m_devices.erase(it);
}

bool GtnDeviceListTag::containsDevice(uint16_t serial) const
{
    return std::find(m_devices.begin(), m_devices.end(), serial) != m_devices.end();
}

void GtnDeviceListTag::serialize(uint64_t *length, uint8_t *buffer) const
{
    // Three serials give a length of 2 + 6 + 2 = 10 and 12 bytes in all, since the length field
    // leaves itself out. The count stays 3, so a reader can tell the pad from a serial of 0.
    const size_t count = m_devices.size();
    const bool odd = (count % 2) != 0;
    // The pad keeps the serials a multiple of four bytes.
    le::put<uint16_t>(buffer, static_cast<uint16_t>(2 + 2 * count + (odd ? 2 : 0)));
    le::put<uint16_t>(buffer + 2, static_cast<uint16_t>(count));
    uint8_t *at = buffer + 4;
    for (uint16_t serial : m_devices) {
        le::put<uint16_t>(at, serial);
        at += 2;
    }
    if (odd) {
        le::put<uint16_t>(at, 0);
        at += 2;
    }
    *length += static_cast<uint64_t>(at - buffer);
}

uint64_t GtnDeviceListTag::serializedSize() const
{
    // Has to change together with serialize, pad included: 3 and 4 serials both take 12 bytes.
    const uint64_t count = m_devices.size();
    return 4 + 2 * count + (count % 2 ? 2 : 0);
}

std::string GtnDeviceListTag::toString() const
{
    std::string text = keyString();
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (i)
            text += ",";
        text += std::to_string(m_devices[i]);
    }
    return text;
}

GtnDeviceListTag *GtnDeviceListTag::deserialize(ByteStream *stream)
{
    auto *tag = new GtnDeviceListTag();
    uint16_t count = 0;
    readU16(stream, count);
    // Both limits matter: a count of 5 over 6 remaining bytes yields 3 serials, and without the
    // byte test a short stream would fill the list with zeros. The caller takes ownership of the
    // returned tag.
    while (tag->m_devices.size() < count && stream->bytesAvailable() >= 2) {
        uint16_t serial = 0;
        readU16(stream, serial);
        tag->m_devices.push_back(serial);
    }
    return tag;
}

// ---- GtnDeviceIpListTag

GtnDeviceIpListTag::GtnDeviceIpListTag()
    : HylJobSettingsTag(ARRAY_IP_ADDR)
{}

GtnDeviceIpListTag::GtnDeviceIpListTag(const std::vector<uint32_t> &addrs)
    : HylJobSettingsTag(ARRAY_IP_ADDR)
    , m_addrList(addrs)
{}

GtnDeviceIpListTag::GtnDeviceIpListTag(const std::string &text)
    : HylJobSettingsTag(ARRAY_IP_ADDR)
{
    const std::vector<std::string> items = splitItems(text);
    // The first place belongs to the unit even when it is blank: in a text that starts with a
    // comma, the next address is still a member's. front() needs an item, hence the test for an
    // empty list.
    m_gtnAddr = ipValue(items.empty() ? std::string() : items.front());
    for (size_t i = 1; i < items.size(); ++i)
        m_addrList.push_back(ipValue(items[i]));
}

void GtnDeviceIpListTag::addAddr(uint32_t addr)
{
    m_addrList.push_back(addr);
}

void GtnDeviceIpListTag::removeAddr(uint32_t addr)
{
    // Searches the members only, so the unit's own address in m_gtnAddr stays; of duplicates, only
    // the first goes.
    const auto it = std::find(m_addrList.begin(), m_addrList.end(), addr);
    if (it != m_addrList.end())
        m_addrList.erase(it);
}

void GtnDeviceIpListTag::serialize(uint64_t *length, uint8_t *buffer) const
{
    const size_t count = m_addrList.size();
    // 6 is the count field plus the unit's address, and the count includes the unit: two members
    // give a length of 14, a count of 3 and 16 bytes in all. Four-byte items need no pad.
    le::put<uint16_t>(buffer, static_cast<uint16_t>(6 + 4 * count));
    le::put<uint16_t>(buffer + 2, static_cast<uint16_t>(count + 1));
    le::put<uint32_t>(buffer + 4, m_gtnAddr);
    uint8_t *at = buffer + 8;
    for (uint32_t addr : m_addrList) {
        le::put<uint32_t>(at, addr);
        at += 4;
    }
    *length += static_cast<uint64_t>(at - buffer);
}

uint64_t GtnDeviceIpListTag::serializedSize() const
{
    return 8 + 4 * uint64_t(m_addrList.size());
}

std::string GtnDeviceIpListTag::toString() const
{
    // The unit's address is written even when it is 0; leaving it out would make the first member
    // read back as the unit.
    std::string text = keyString() + ipText(m_gtnAddr);
    for (uint32_t addr : m_addrList)
        text += "," + ipText(addr);
    return text;
}

GtnDeviceIpListTag *GtnDeviceIpListTag::deserialize(ByteStream *stream)
{
    auto *tag = new GtnDeviceIpListTag();
    uint16_t count = 0;
    readU16(stream, count);
    readU32(stream, tag->m_gtnAddr);
    // Needed above all for a count of 0: count - 1 would be -1, which is huge as size_t, and the
    // loop would take the rest of the stream as members.
    if (count < 2)
        return tag;
    while (tag->m_addrList.size() < static_cast<size_t>(count - 1) && stream->bytesAvailable() >= 4) {
        uint32_t addr = 0;
        readU32(stream, addr);
        tag->m_addrList.push_back(addr);
    }
    return tag;
}
