/*
 * Turns a recording's metadata into the body of a WAV INFO list and reads such a body back, once
 * for a single hydrophone and once for an array with a host and several channels.
 * fromStreamHeader() fills a record from a live stream header, serialized() lays it out as
 * sub-chunks, and the deserialize() functions rebuild a record from a stream. Reading goes through
 * readInfoBody(), which hands each known sub-chunk first to readCommon() and then to the reader of
 * that kind. Voltage, humidity and temperature are kept as integers in tenths, so comment() and
 * the comment readers must agree on scale and field order. In an array, entry 0 is the host and
 * entries 1 to n are the channels; changing the channel count clears them all.
 */
#include "hyiface/logfiles/KvlWavInfoData.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

#include "common/KvlLog.h"
#include "common/LittleEndian.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"

namespace {

// Peak voltage from the amplitude range: the difference wraps as 32-bit integers do on the device.
float voltsPeak(const HylAmplScalingChunk &scaling)
{
    // Subtracting as unsigned avoids signed overflow, which is undefined in C++. With a maximum of
    // 1000000 and a minimum of -1000000 the range is 2000000, which gives 1.0 V.
    const auto range = static_cast<int32_t>(static_cast<uint32_t>(scaling.maxAmplitude())
                                            - static_cast<uint32_t>(scaling.minAmplitude()));
    return static_cast<float>(range) / 2000000.0f;
}

// Largest sample count of a bit depth: 2^(bits - 1).
int maxCountOf(uint8_t bitDepth)
{
    // A depth of 0 would make the shift count below -1, which is undefined, so it is answered
    // first.
    if (bitDepth == 0)
        return 0;
    // The cap of 62 keeps the 64-bit shift clear of the sign bit. 16 bits give 1 << 15 = 32768 and
    // 24 bits give 8388608.
    return static_cast<int>(int64_t(1) << std::min<int>(bitDepth - 1, 62));
}

// The unscaled values have to be stored first, because the scan branch reads them back through the
// getters before multiplying: a scan temperature of 23 is stored as 23 and then replaced by 230.
void setStatus(KvlWavInfoData &info, const HylStreamStatusChunk &status, unsigned char ch, bool scan)
{
    info.setTemperature(status.temperature(), ch);
    info.setHumidity(status.humidity(), ch);
    info.setBatteryPercent(status.batteryPercent(), ch);
    if (!scan)
        return;
    // Scan streams report temperature, humidity and battery in tenths of what the record holds: the
    // stored values, as the record keeps them, are scaled up.
    info.setTemperature(static_cast<short>(info.temperature(ch) * 10), ch);
    info.setHumidity(static_cast<unsigned short>(info.humidity(ch) * 10), ch);
    info.setBatteryPercent(static_cast<unsigned char>(info.batteryPercent(ch) * 10), ch);
}

// Fills the identity fields of one index: 0 for a single hydrophone, 1 to n for the channels of an
// array. A wire sensitivity of -1805 is stored as -180.
void setDevice(KvlWavInfoData &info, const HylDeviceInfoChunk &device, unsigned char ch)
{
    info.setDeviceType(device.model(), ch);
    info.setSerialNo(device.serialNo(), ch);
    // Tenths of dB on the wire, whole dB in the record (truncated toward zero).
    info.setSensitivity(static_cast<short>(device.sensitivity() / 10), ch);
}

// Whether the first n entries of a header's chunk list are all there.
template<typename List>
bool present(const List &list, size_t n)
{
    // The size test must come first: it keeps begin() + n inside the list. Callers dereference the
    // chunks without further checks once this holds. For n = 0 the answer is true, so the array
    // path tests for zero channels itself.
    return list.size() >= n
           && std::all_of(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n),
                          [](const auto &chunk) { return chunk != nullptr; });
}

// Shifting instead of copying memory gives low byte first on any host: 0x00000104 is written as 04
// 01 00 00.
void appendU32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// One sub-chunk: ID, 32-bit little-endian length, text. Sub-chunks start on even offsets: an odd
// text gets one space (the single-hydrophone rule; the array kind's texts are always even).
void appendSubChunk(std::vector<uint8_t> &out, const char *id, std::string text)
{
    // The space is added before the length is written, so the length field counts it: a text of 5
    // characters is stored with length 6.
    if (text.size() % 2)
        text.push_back(' ');
    // Exactly four bytes are taken from id, so it must point to at least four characters.
    out.insert(out.end(), id, id + 4);
    appendU32(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// A sub-chunk whose text is first padded with spaces to a multiple of four bytes.
void appendPaddedSubChunk(std::vector<uint8_t> &out, const char *id, std::string text)
{
    // From here the length is a multiple of four, so the odd-length step in appendSubChunk() adds
    // nothing.
    padString(text);
    appendSubChunk(out, id, std::move(text));
}

std::string trimmed(const std::string &s)
{
    const char *ws = " \t\r\n";
    const auto b = s.find_first_not_of(ws);
    // A blank or empty text has no first character to keep. Returning here keeps npos out of the
    // substr() below, which would throw.
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Empty fields are kept, so n separators give n + 1 fields and an empty text gives one empty
// field. ",-180,-181" becomes "", "-180", "-181"; readers of such lists have to deal with the
// empty first field.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (;;) {
        const auto pos = s.find(sep, start);
        out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            return out;
        start = pos + 1;
    }
}

// The buffer bounds the result to 63 characters. fixed(0.7, 6) gives "0.700000".
std::string fixed(double v, int digits)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// Number readers for texts from files: a text that is not a number gives false, never an exception.
bool readDouble(const std::string &s, double &v)
{
    // strtod skips leading blanks and stops at the first character that is not part of the number,
    // so "-180 dBV re 1uPa" reads as -180. It also accepts "inf" and "nan", which the isfinite
    // test turns away. On failure v is left untouched.
    const char *p = s.c_str();
    char *end = nullptr;
    errno = 0;
    const double d = std::strtod(p, &end);
    if (end == p || errno == ERANGE || !std::isfinite(d))
        return false;
    v = d;
    return true;
}

bool readLong(const std::string &s, long long &v)
{
    double d = 0;
    if (!readDouble(s, d))
        return false;
    // The bounds lie just inside the range of long long, so the conversion is defined for any
    // finite double. The fraction is cut off: 12.9 gives 12.
    v = std::llround(std::trunc(std::fmax(std::fmin(d, 9.2e18), -9.2e18)));
    return true;
}

bool readU64(const std::string &s, uint64_t &v)
{
    const char *p = s.c_str();
    // The blanks are skipped by hand so that the sign can be seen: strtoull accepts a minus and
    // wraps the result, which would turn "-1" into the largest 64-bit value.
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '-')
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long long u = std::strtoull(p, &end, 10);
    if (end == p || errno == ERANGE)
        return false;
    v = u;
    return true;
}

// Saturates instead of wrapping: 70000 becomes 32767 as int16_t, and -5 becomes 0 as uint8_t. T
// must have a range that fits in long long.
template<typename T>
T clampTo(long long v)
{
    return T(std::clamp<long long>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// A reading written as a decimal in whole units (e.g. "45.6") back to tenths.
long long toTenths(double v)
{
    // Rounding recovers the stored integer even where the decimal has no exact binary form: 45.6
    // gives 456. The bounds are applied before the multiplication, so the product fits in long
    // long.
    return std::llround(std::fmax(std::fmin(v, 1e9), -1e9) * 10.0);
}

// Peak voltage in tenths, truncated toward zero; the nudge keeps "0.700000" from becoming 6.
int32_t voltsToTenths(double v)
{
    // copysign moves the value away from zero for either sign, so truncation does not lose a tenth
    // to a tiny binary error. -1.25 becomes -12.500001 and then -12.
    const double t = std::trunc(v * 10.0 + std::copysign(1e-6, v));
    // Both int32 limits are exact as doubles, so a huge voltage saturates and the cast stays
    // defined.
    return int32_t(std::fmax(std::fmin(t, double(INT32_MAX)), double(INT32_MIN)));
}

// This only logs; the callers then go on to the next value and leave the field as it was.
void reportMalformed(const std::string &value)
{
    KVL_WARNING("wavlog") << "Malformed value in WAV INFO comment: \"" << value << "\"; ignored.";
}

// Walks the sub-chunks of an INFO body. Each sub-chunk is read into a text of its own, bounded by
// what the body holds, so a damaged length or text never reaches past it.
template<class Handler>
void readInfoBody(ByteStream *stream, Handler handle)
{
    // The stream must stand at the list type, just past the LIST header, which is also where
    // serialized() starts its output.
    stream->ignore(4); // list type
    // A sub-chunk header takes 8 bytes, so a tail of 7 bytes or fewer ends the walk and is left
    // unread.
    while (stream->bytesAvailable() > 7) {
        char id[5] = {0, 0, 0, 0, 0};
        uint8_t len[4] = {0, 0, 0, 0};
        stream->read(id, 4);
        stream->read(reinterpret_cast<char *>(len), 4);
        uint64_t n = le::get<uint32_t>(len);
        // A length of 1000 with 20 bytes left is cut to 20; this also limits how much memory the
        // text below can take.
        n = std::min(n, stream->bytesAvailable());
        std::string data(n, '\0');
        stream->read(data.data(), std::streamsize(n));
        const std::string sid(id, 4);
        const bool known = sid == "IART" || sid == "IPRD" || sid == "ICRD" || sid == "ISFT" || sid == "INAM"
                           || sid == "ICMT";
        // The text has already been consumed at this point, so passing over an unknown ID leaves
        // the stream at the next sub-chunk.
        if (!known) {
            KVL_WARNING("wavlog") << "Ignoring tag" << sid;
            continue;
        }
        // Text ends at its first NUL, which drops the filler behind it: the 24-byte date of an
        // array record comes back as 22 characters.
        const auto nul = data.find('\0');
        handle(sid, nul == std::string::npos ? data : data.substr(0, nul));
    }
}

} // namespace

// A length of 5 grows to 8, while lengths that are already a multiple of four, zero included, stay
// as they are.
void padString(std::string &text)
{
    const auto rest = text.size() % 4;
    if (rest)
        text.append(4 - rest, ' ');
}

KvlWavEventData::~KvlWavEventData() = default;

// ---- common ---------------------------------------------------------------------------------------

KvlWavInfoData::KvlWavInfoData() = default;
KvlWavInfoData::~KvlWavInfoData() = default;

std::string KvlWavInfoData::datetimeStr() const
{
    return HylUtil::wavDateStamp(m_time);
}

// Pass a null buffer to learn the size, then call again with a buffer of at least that many bytes.
// The size is added to *length, not assigned, so the caller must initialise it; the bytes go to
// the start of buffer whatever *length holds.
void KvlWavInfoData::serialize(uint64_t *length, uint8_t *buffer) const
{
    const std::vector<uint8_t> body = serialized();
    if (buffer)
        std::memcpy(buffer, body.data(), body.size());
    *length += body.size();
}

std::string KvlWavInfoData::creationDate() const
{
    // Times before 1970 have no UTC breakdown in the file format.
    if (m_time < 0)
        return {};
    // gmtime_r fills the caller's tm instead of a shared static one. tm_year counts from 1900 and
    // tm_mon from 0, hence the offsets below. A time of 0 gives "1970-01-01T00:00:00+00", which is
    // 22 characters.
    const std::time_t t = m_time;
    std::tm tm{};
    if (!gmtime_r(&t, &tm))
        return {};
    char buf[64] = {};
    std::snprintf(buf, sizeof buf, "%4d-%02d-%02dT%02d:%02d:%02d+%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0);
    return std::string(buf);
}

// Handles the sub-chunks both kinds share. True means the ID belongs here, even when its date
// could not be parsed, so callers stop looking either way.
bool KvlWavInfoData::readCommon(const std::string &id, const std::string &text)
{
    if (id == "INAM") {
        m_filename = text;
    } else if (id == "ISFT") {
        m_creator = text;
    } else if (id == "ICRD") {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        // All six numbers are needed, otherwise the time keeps its earlier value. The "+00" that
        // creationDate() appends is not read.
        if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) == 6) {
            std::tm tm{};
            tm.tm_year = y - 1900;
            tm.tm_mon = mo - 1;
            tm.tm_mday = d;
            tm.tm_hour = h;
            tm.tm_min = mi;
            tm.tm_sec = s;
            tm.tm_isdst = 0;
            // timegm takes the fields as UTC, the inverse of gmtime_r in creationDate(); mktime
            // would shift the result by the local time zone.
            setTime(timegm(&tm));
        }
    } else {
        return false;
    }
    return true;
}

// ---- single hydrophone ------------------------------------------------------------------------------

KvlWavInfoDataHF::KvlWavInfoDataHF() = default;
KvlWavInfoDataHF::~KvlWavInfoDataHF() = default;

std::string KvlWavInfoDataHF::deviceStr(unsigned char) const
{
    return HylUtil::deviceTypeStr(m_devType);
}

// Serials are unsigned 16-bit but arrive here as short: 40000 comes in as -25536, and the cast
// turns it back into 40000 before comparing. A serial that does not match gives 0.
short KvlWavInfoDataHF::sensitivitySerial(short serial) const
{
    return uint16_t(serial) == m_serialNo ? m_sensitivity : short{0};
}

void KvlWavInfoDataHF::setHeadStatus(const std::shared_ptr<HylStreamHeadStatusChunk> &head)
{
    // The cast gives null both for an empty pointer and for a chunk of another version; in either
    // case the readings already held stay.
    const auto *v0 = dynamic_cast<const HylStreamHeadStatusChunkV0 *>(head.get());
    if (!v0)
        return;
    if (!m_headStatus)
        m_headStatus = std::make_shared<HylStreamHeadStatusChunkV0>(*v0);
    else
        *m_headStatus = *v0;
}

// readCommaComment() finds the values by position, so the order here is part of the file format.
// With 7, -180, 456, 231 and 87 stored, the text starts "0.700000 V pk, -180 dBV re 1uPa, 45.6 %
// RH, 23.1 deg C, 87 %, ". The sensor groups are left out when no head status was set.
std::string KvlWavInfoDataHF::comment() const
{
    std::string c = fixed(m_voltsPk * 0.1, 6) + " V pk, " + std::to_string(m_sensitivity) + " dBV re 1uPa, "
                    + fixed(m_humidity * 0.1, 1) + " % RH, " + fixed(m_temperature * 0.1, 1) + " deg C, "
                    + std::to_string(m_batteryPercent) + " %, ";
    if (m_headStatus) {
        const auto &h = *m_headStatus;
        c += "Acc(" + std::to_string(h.sAccelX()) + "," + std::to_string(h.sAccelY()) + ","
             + std::to_string(h.sAccelZ()) + "), Mag(" + std::to_string(h.sMagX()) + ","
             + std::to_string(h.sMagY()) + "," + std::to_string(h.sMagZ()) + "), ";
    }
    c += std::to_string(m_maxCount) + " = Max Count, " + std::to_string(m_seqNum) + " = Seq #";
    return c;
}

// The body starts with the list type; the LIST ID and its size are not part of it. Without a UTC
// breakdown the date sub-chunk is still written, with length 0.
std::vector<uint8_t> KvlWavInfoDataHF::serialized() const
{
    std::vector<uint8_t> out;
    out.reserve(256);
    out.insert(out.end(), {'I', 'N', 'F', 'O'});

    appendPaddedSubChunk(out, "IART", HylUtil::deviceTypeStr(m_devType) + " #" + std::to_string(m_serialNo));
    appendSubChunk(out, "IPRD", m_hwVersion + " " + m_hwRelease);
    appendSubChunk(out, "ICRD", creationDate());
    appendPaddedSubChunk(out, "ISFT", m_creator);
    appendSubChunk(out, "INAM", m_filename);
    appendPaddedSubChunk(out, "ICMT", comment());
    return out;
}

KvlWavInfoDataHF *KvlWavInfoDataHF::deserialize(ByteStream *stream)
{
    // The caller owns the returned record. Fields whose sub-chunk is absent keep their defaults.
    auto *rec = new KvlWavInfoDataHF;
    readInfoBody(stream, [rec](const std::string &id, const std::string &text) {
        if (rec->readCommon(id, text))
            return;
        if (id == "IPRD") {
            // Two words are version and release (this program's layout); three or more are version,
            // model and the rest as release (devices and older files).
            std::string rest = trimmed(text);
            // "1.2 3.4" gives version "1.2" and release "3.4"; "1.2 M5 3.4 b" gives version "1.2",
            // model "M5" and release "3.4 b". With one word only the version is set, since
            // substr() with npos takes the whole text.
            auto sp = rest.find(' ');
            rec->m_hwVersion = trimmed(rest.substr(0, sp));
            if (sp == std::string::npos)
                return;
            rest = trimmed(rest.substr(sp + 1));
            sp = rest.find(' ');
            if (sp == std::string::npos) {
                rec->m_hwRelease = rest;
                return;
            }
            rec->m_modelStr = trimmed(rest.substr(0, sp));
            rec->m_hwRelease = trimmed(rest.substr(sp + 1));
        } else if (id == "IART") {
            // Without a '#' the whole text is taken as the device name and the serial number is
            // left alone.
            const auto hash = text.find('#');
            rec->m_devType = HylUtil::deviceType(trimmed(text.substr(0, hash)));
            uint64_t serial = 0;
            if (hash != std::string::npos && readU64(text.substr(hash + 1), serial))
                rec->m_serialNo = uint16_t(serial);
        } else if (id == "ICMT") {
            rec->readComment(text);
        }
    });
    return rec;
}

// The first four values of either comment form: volts peak, sensitivity, humidity, temperature.
void KvlWavInfoDataHF::setLevelField(int position, double d)
{
    // Shared by both comment forms so that they scale alike: voltage, humidity and temperature
    // become tenths, sensitivity stays in whole dB. Other positions change nothing.
    switch (position) {
    case 0:
        m_voltsPk = voltsToTenths(d);
        break;
    case 1:
        // Bounding to 1e9 first keeps llround defined; clampTo() then saturates to 16 bits. -180.7
        // is stored as -180.
        m_sensitivity = clampTo<int16_t>(std::llround(std::trunc(std::fmax(std::fmin(d, 1e9), -1e9))));
        break;
    case 2:
        m_humidity = clampTo<uint16_t>(toTenths(d));
        break;
    case 3:
        m_temperature = clampTo<int16_t>(toTenths(d));
        break;
    }
}

void KvlWavInfoDataHF::readComment(const std::string &text)
{
    const auto semi = text.find(';');
    if (semi == std::string::npos || semi == 0) {
        readCommaComment(text);
        return;
    }
    // Semicolon form, as an array writes it: the first channel's values.
    const auto fields = split(text, ';');
    // Fields are told apart by their index, not by the name before '='. One without '=' is skipped
    // but still uses up its index, so the fields after it keep their meaning.
    for (size_t i = 0; i < fields.size() && i < 5; ++i) {
        const auto eq = fields[i].find('=');
        if (eq == std::string::npos)
            continue;
        std::string value = trimmed(fields[i].substr(eq + 1));
        // These fields hold one value per channel with a comma before each. Turned into blanks,
        // ",-180,-181" becomes " -180 -181", from which readDouble() takes just the first number,
        // -180.
        if (i >= 1 && i <= 3) {
            for (char &ch : value)
                if (ch == ',')
                    ch = ' ';
        }
        double d = 0;
        uint64_t u = 0;
        // The sequence number is read as an integer because a double holds whole numbers exactly
        // only up to 2^53.
        const bool ok = (i == 4) ? readU64(value, u) : readDouble(value, d);
        if (!ok) {
            reportMalformed(value);
            continue;
        }
        switch (i) {
        case 0:
        case 1:
        case 2:
        case 3:
            setLevelField(static_cast<int>(i), d);
            break;
        case 4:
            m_seqNum = u;
            break;
        }
    }
}

// Comma form: "<V> V pk, <dB> dBV re 1uPa, <h> % RH, <t> deg C, [<b> %, ][Acc(x,y,z), Mag(x,y,z), ]
// <max> = Max Count, <seq> = Seq #". Devices leave out the battery and sensor groups; this
// program writes them, so they are recognised by their shape and do not take a position.
void KvlWavInfoDataHF::readCommaComment(const std::string &text)
{
    // Commas inside parentheses do not split, so "Acc(1,2,3)" stays one item. A stray ')' is
    // ignored, which keeps the depth from going negative and blocking later splits.
    std::vector<std::string> items;
    std::string current;
    int depth = 0;
    for (char ch : text) {
        if (ch == '(')
            ++depth;
        else if (ch == ')' && depth > 0)
            --depth;
        if (ch == ',' && depth == 0) {
            items.push_back(current);
            current.clear();
        } else {
            current.push_back(ch);
        }
    }
    // The last item has no comma after it and is added here; a blank remainder, as after a
    // trailing comma, is dropped and takes no position.
    if (!trimmed(current).empty())
        items.push_back(current);

    auto endsWith = [](const std::string &s, const char *suffix) {
        const size_t n = std::strlen(suffix);
        return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
    };

    // Counts the six fixed values: volts, sensitivity, humidity, temperature, maximum count,
    // sequence number. Sensor groups and the battery skip the increment at the end of the loop.
    int position = 0;
    bool failed = false;
    for (const std::string &raw : items) {
        const std::string item = trimmed(raw);
        if (item.rfind("Acc(", 0) == 0 || item.rfind("Mag(", 0) == 0) {
            int x = 0, y = 0, z = 0;
            // The offset 4 steps over "Acc(" or "Mag(". A group without three integers is dropped
            // and, like a good one, takes no position.
            if (std::sscanf(item.c_str() + 4, "%d,%d,%d", &x, &y, &z) == 3) {
                if (!m_headStatus)
                    m_headStatus = std::make_shared<HylStreamHeadStatusChunkV0>(new stHEADING_CHUNK_V0);
                // Each group brings three of the six readings and the other three are taken from
                // what the record holds, so an Acc group followed by a Mag group leaves both in
                // place.
                stHEADING_CHUNK_V0 rec;
                rec.sAccelX = item[0] == 'A' ? clampTo<int16_t>(x) : m_headStatus->sAccelX();
                rec.sAccelY = item[0] == 'A' ? clampTo<int16_t>(y) : m_headStatus->sAccelY();
                rec.sAccelZ = item[0] == 'A' ? clampTo<int16_t>(z) : m_headStatus->sAccelZ();
                rec.sMagX = item[0] == 'M' ? clampTo<int16_t>(x) : m_headStatus->sMagX();
                rec.sMagY = item[0] == 'M' ? clampTo<int16_t>(y) : m_headStatus->sMagY();
                rec.sMagZ = item[0] == 'M' ? clampTo<int16_t>(z) : m_headStatus->sMagZ();
                *m_headStatus = HylStreamHeadStatusChunkV0(new stHEADING_CHUNK_V0(rec));
            }
            continue;
        }
        // The battery can stand only between temperature and maximum count. At position 4 "87 %"
        // matches and is taken as battery, while "32768 = Max Count" does not match and is read as
        // the count.
        if (position == 4 && endsWith(item, " %") && !endsWith(item, "% RH")) {
            long long b = 0;
            if (!failed && readLong(item, b))
                m_batteryPercent = clampTo<uint8_t>(b);
            continue;
        }
        // Anything after the sequence number is ignored.
        if (position >= 6)
            break;
        double d = 0;
        uint64_t u = 0;
        // A value that cannot be read counts as 0, and so does every value after it.
        if (!failed)
            failed = position == 5 ? !readU64(item, u) : !readDouble(item, d);
        // In "0.7 V pk, ?, 45.6 % RH" the second item fails, so sensitivity and humidity are both
        // stored as 0. Values whose items are missing altogether are not touched.
        if (failed) {
            d = 0;
            u = 0;
        }
        switch (position) {
        case 0:
        case 1:
        case 2:
        case 3:
            setLevelField(position, d);
            break;
        case 4:
            // The bound of 1e12 is wider than int32 but safe for llround; clampTo() does the final
            // saturation.
            m_maxCount = clampTo<int32_t>(std::llround(std::trunc(std::fmax(std::fmin(d, 1e12), -1e12))));
            break;
        case 5:
            m_seqNum = u;
            break;
        }
        ++position;
    }
}

// ---- array ------------------------------------------------------------------------------------------

KvlWavInfoDataGTN::KvlWavInfoDataGTN(unsigned char numChannels)
    : m_numChannels(numChannels)
{
    createNewData();
}

KvlWavInfoDataGTN::~KvlWavInfoDataGTN()
{
    releaseData();
}

void KvlWavInfoDataGTN::createNewData()
{
    // At least one channel is kept so that entry 1 exists: deviceType() and serialNo() read it
    // without a check.
    if (m_numChannels == 0)
        m_numChannels = 1;
    // One entry more than there are channels, since index 0 is the host. Until real serial numbers
    // are set, each entry carries its own index as one.
    m_entries.assign(size_t(m_numChannels) + 1, Entry{});
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_entries[i].serialNo = uint16_t(i);
}

void KvlWavInfoDataGTN::releaseData()
{
    m_entries.clear();
}

// A new count discards every entry, host included, so set it before filling in values. The same
// count returns early and keeps the data.
void KvlWavInfoDataGTN::setNumChannels(unsigned char count)
{
    if (count == m_numChannels)
        return;
    m_numChannels = count;
    releaseData();
    createNewData();
}

// These names are written into the artist text and matched again by readArtist(), so changing one
// makes existing files read differently. Other types give an empty name.
std::string KvlWavInfoDataGTN::arrayDeviceStr(HylDeviceType type)
{
    switch (type) {
    case HYL_DEV_GANTRY_UNIT:
        return "GTN";
    case HYL_DEV_HYDREL_HF:
        return "Hydrel HF";
    case HYL_DEV_HYDREL_AF:
        return "Hydrel AF";
    case HYL_DEV_QVR:
        return "QVR";
    case HYL_DEV_WAV_BIN_FILE:
        return "WAV File";
    default:
        return {};
    }
}

std::string KvlWavInfoDataGTN::deviceStr(unsigned char ch) const
{
    return valid(ch) ? arrayDeviceStr(m_entries[ch].devType) : std::string();
}

// A value for an index that valid() rejects is dropped silently, here and in the setters below.
void KvlWavInfoDataGTN::setDeviceType(HylDeviceType type, unsigned char ch)
{
    if (valid(ch))
        m_entries[ch].devType = type;
}

// Only a host kind that carries channels answers per index; anything else answers with channel 1.
HylDeviceType KvlWavInfoDataGTN::deviceType(unsigned char ch) const
{
    const int host = m_entries[0].devType;
    if ((host == HYL_DEV_GANTRY_UNIT || host == HYL_DEV_QVR || host == HYL_DEV_WAV_BIN_FILE) && valid(ch))
        return m_entries[ch].devType;
    // Entry 1 is there even for a record created with zero channels, because createNewData()
    // raises that count to one.
    return m_entries[1].devType;
}

void KvlWavInfoDataGTN::setSerialNo(unsigned short serialNo, unsigned char ch)
{
    if (valid(ch))
        m_entries[ch].serialNo = serialNo;
}

// Uses the same host rule as deviceType(), so the type and the serial number for one index come
// from the same entry.
unsigned short KvlWavInfoDataGTN::serialNo(unsigned char ch) const
{
    const int host = m_entries[0].devType;
    if ((host == HYL_DEV_GANTRY_UNIT || host == HYL_DEV_QVR || host == HYL_DEV_WAV_BIN_FILE) && valid(ch))
        return m_entries[ch].serialNo;
    return m_entries[1].serialNo;
}

// A rejected index gives "0" for release and version, whereas modelStr() gives an empty text.
std::string KvlWavInfoDataGTN::hwRelease(unsigned char ch) const
{
    return valid(ch) ? m_entries[ch].hwRelease : "0";
}
std::string KvlWavInfoDataGTN::hwVersion(unsigned char ch) const
{
    return valid(ch) ? m_entries[ch].hwVersion : "0";
}

void KvlWavInfoDataGTN::setHwVersion(const std::string &version, unsigned char ch)
{
    if (valid(ch))
        m_entries[ch].hwVersion = version;
}

void KvlWavInfoDataGTN::setHwRelease(const std::string &release, unsigned char ch)
{
    if (valid(ch))
        m_entries[ch].hwRelease = release;
}

short KvlWavInfoDataGTN::sensitivity(unsigned char ch) const
{
    return valid(ch) ? m_entries[ch].sensitivity : short{0};
}

short KvlWavInfoDataGTN::sensitivitySerial(short serial) const
{
    // The host entry is searched too, and first, so when two entries share a serial number the
    // lower index answers. The cast undoes the signed parameter, as in the single-hydrophone
    // version.
    for (const Entry &e : m_entries) {
        if (e.serialNo == uint16_t(serial))
            return e.sensitivity;
    }
    return 0;
}

void KvlWavInfoDataGTN::setSensitivity(short sensitivity, unsigned char ch)
{
    if (valid(ch))
        m_entries[ch].sensitivity = sensitivity;
}

short KvlWavInfoDataGTN::temperature(unsigned char ch) const
{
    return valid(ch) ? m_entries[ch].temperature : short{0};
}

void KvlWavInfoDataGTN::setTemperature(short temperature, unsigned char ch)
{
    if (valid(ch))
        m_entries[ch].temperature = temperature;
}

unsigned short KvlWavInfoDataGTN::humidity(unsigned char ch) const
{
    return valid(ch) ? m_entries[ch].humidity : 0;
}

void KvlWavInfoDataGTN::setHumidity(unsigned short humidity, unsigned char ch)
{
    if (valid(ch))
        m_entries[ch].humidity = humidity;
}

unsigned char KvlWavInfoDataGTN::batteryPercent(unsigned char ch) const
{
    return valid(ch) ? m_entries[ch].batteryPercent : 0;
}

void KvlWavInfoDataGTN::setBatteryPercent(unsigned char percent, unsigned char ch)
{
    if (valid(ch))
        m_entries[ch].batteryPercent = percent;
}

std::string KvlWavInfoDataGTN::modelStr(unsigned char ch) const
{
    return valid(ch) ? m_entries[ch].modelStr : "";
}

void KvlWavInfoDataGTN::setModelStr(std::string &model, unsigned char ch)
{
    if (valid(ch))
        m_entries[ch].modelStr = model;
}

std::string KvlWavInfoDataGTN::comment() const
{
    // Each channel value is preceded by a comma, so every list starts with one; the loops begin at
    // 1 because the host has no readings. Two channels give "Vpk=0.700000;V re
    // 1uPa=,-180,-181;%RH=,45.6,44.0;deg C=,23.1,22.8;Seq # =12".
    std::string c = "Vpk=" + fixed(m_voltsPk * 0.1, 6) + ";V re 1uPa=";
    for (size_t i = 1; i < m_entries.size(); ++i)
        c += "," + std::to_string(m_entries[i].sensitivity);
    c += ";%RH=";
    for (size_t i = 1; i < m_entries.size(); ++i)
        c += "," + fixed(m_entries[i].humidity * 0.1, 1);
    c += ";deg C=";
    for (size_t i = 1; i < m_entries.size(); ++i)
        c += "," + fixed(m_entries[i].temperature * 0.1, 1);
    c += ";Seq # =" + std::to_string(m_seqNum);
    return c;
}

std::vector<uint8_t> KvlWavInfoDataGTN::serialized() const
{
    std::vector<uint8_t> out;
    out.reserve(256 + 32 * m_entries.size());
    out.insert(out.end(), {'I', 'N', 'F', 'O'});
    appendPaddedSubChunk(out, "ISFT", m_creator);
    std::string date = creationDate();
    date.resize(24, '\0'); // 22 characters and two NULs, or all NULs without a UTC breakdown
    // 24 is even, so no space is appended behind the NULs. An all-NUL date reads back as an empty
    // text, which leaves the reader's time unchanged.
    appendSubChunk(out, "ICRD", date);
    // The host comes first and the channels follow in index order, as in "GTN #5,Hydrel HF
    // #101,Hydrel HF #102"; readArtist() relies on that order.
    std::string artist = arrayDeviceStr(m_entries[0].devType) + " #" + std::to_string(m_entries[0].serialNo);
    for (size_t i = 1; i < m_entries.size(); ++i)
        artist += "," + arrayDeviceStr(m_entries[i].devType) + " #" + std::to_string(m_entries[i].serialNo);
    // The artist must precede the comment: reading it can change the channel count, which clears
    // all entries and would wipe the sensitivity, humidity and temperature read from a comment
    // before it.
    appendPaddedSubChunk(out, "IART", artist);
    appendPaddedSubChunk(out, "ICMT", comment());
    return out;
}

KvlWavInfoDataGTN *KvlWavInfoDataGTN::deserialize(ByteStream *stream)
{
    // Starts with one channel; the artist sub-chunk is what raises the count, so without it the
    // record stays at one. The caller owns the result.
    auto *rec = new KvlWavInfoDataGTN(1);
    readInfoBody(stream, [rec](const std::string &id, const std::string &text) {
        if (rec->readCommon(id, text))
            return;
        if (id == "IART")
            rec->readArtist(text);
        else if (id == "ICMT")
            rec->readComment(text);
        else if (id == "IPRD")
            rec->readProduct(text);
    });
    return rec;
}

// "<host> #<serial>,<device> #<serial>,...": the host and then one entry per channel.
void KvlWavInfoDataGTN::readArtist(const std::string &text)
{
    // All pairs are collected before the entries are touched, because their number decides the
    // channel count and setting that may clear the entries.
    std::vector<std::pair<HylDeviceType, uint16_t>> pairs;
    for (const std::string &item : split(text, ',')) {
        const auto hash = item.find('#');
        // An item without '#' ends the list; the pairs found before it are still used.
        if (hash == std::string::npos)
            break;
        const std::string name = trimmed(item.substr(0, hash));
        uint64_t serial = 0;
        // The result is not checked: an unreadable serial number leaves the 0 set above, and the
        // device still takes its place in the list.
        readU64(item.substr(hash + 1), serial);
        // Our own array names first (they are not the device table's names), then the table.
        HylDeviceType type = HylUtil::deviceType(name);
        for (HylDeviceType t :
             {HYL_DEV_GANTRY_UNIT, HYL_DEV_HYDREL_HF, HYL_DEV_HYDREL_AF, HYL_DEV_QVR, HYL_DEV_WAV_BIN_FILE}) {
            if (!name.empty() && arrayDeviceStr(t) == name)
                type = t;
        }
        pairs.emplace_back(type, uint16_t(serial));
    }
    if (pairs.empty())
        return;
    const size_t c = pairs.size();
    // The first pair is the host, so three pairs mean two channels. A lone pair still gives one
    // channel, and the cap of 255 keeps the count within its 8-bit type.
    setNumChannels(uint8_t(std::min<size_t>(c >= 2 ? c - 1 : c, 255)));
    for (size_t k = 0; k < pairs.size() && k < m_entries.size(); ++k) {
        m_entries[k].devType = pairs[k].first;
        m_entries[k].serialNo = pairs[k].second;
    }
}

void KvlWavInfoDataGTN::readComment(const std::string &text)
{
    const auto semi = text.find(';');
    if (semi == std::string::npos || semi == 0) {
        // A single hydrophone's comment (comma form), read as that kind reads it: its values are the
        // first channel's.
        KvlWavInfoDataHF one;
        // A temporary record does the parsing, so the comma form follows the same position and
        // failure rules in both kinds.
        one.readCommaComment(text);
        m_voltsPk = one.m_voltsPk;
        m_seqNum = one.m_seqNum;
        if (m_entries.size() > 1) {
            m_entries[1].sensitivity = one.m_sensitivity;
            m_entries[1].humidity = one.m_humidity;
            m_entries[1].temperature = one.m_temperature;
        }
        return;
    }
    const auto fields = split(text, ';');
    for (size_t i = 0; i < fields.size() && i < 5; ++i) {
        const auto eq = fields[i].find('=');
        if (eq == std::string::npos)
            continue;
        const std::string value = trimmed(fields[i].substr(eq + 1));
        // Fields 0 and 4, peak voltage and sequence number, hold one value for the whole array;
        // fields 1 to 3 hold one value per channel.
        if (i == 0 || i == 4) {
            double d = 0;
            uint64_t u = 0;
            if (i == 0 ? !readDouble(value, d) : !readU64(value, u)) {
                reportMalformed(value);
                continue;
            }
            if (i == 0)
                m_voltsPk = voltsToTenths(d);
            else
                m_seqNum = u;
            continue;
        }
        // Counts the non-empty items, so the empty one before the leading comma is passed over and
        // the first number goes to entry 1, not to the host.
        size_t k = 0;
        for (const std::string &raw : split(value, ',')) {
            const std::string item = trimmed(raw);
            if (item.empty())
                continue;
            ++k;
            // There are m_numChannels + 1 entries, so this limit keeps the index below in range;
            // surplus values are ignored.
            if (k > m_numChannels)
                break;
            double d = 0;
            // A malformed item has already used up its channel, which keeps the rest aligned: with
            // ",-180,x,-182" channel 2 keeps its old value and channel 3 gets -182.
            if (!readDouble(item, d)) {
                reportMalformed(item);
                continue;
            }
            Entry &e = m_entries[k];
            if (i == 1)
                e.sensitivity
                    = clampTo<int16_t>(std::llround(std::trunc(std::fmax(std::fmin(d, 1e9), -1e9))));
            else if (i == 2)
                e.humidity = clampTo<uint16_t>(toTenths(d));
            else
                e.temperature = clampTo<int16_t>(toTenths(d));
        }
    }
}

void KvlWavInfoDataGTN::readProduct(const std::string &text)
{
    // Item 0 belongs to the host. Unlike in readComment(), an empty item counts here and clears
    // the version of its entry.
    size_t k = 0;
    for (const std::string &raw : split(text, ',')) {
        if (k >= m_entries.size())
            break;
        const std::string item = trimmed(raw);
        m_entries[k].hwVersion = item;
        // Text up to the first space is dropped: "GTN 1.2" gives version "1.2", while an item
        // without a space is kept whole.
        const auto sp = item.find(' ');
        if (sp != std::string::npos)
            m_entries[k].hwVersion = trimmed(item.substr(sp));
        ++k;
    }
}

std::unique_ptr<KvlWavInfoData> KvlWavInfoData::fromStreamHeader(const HylStreamEventHeaderPayload &header,
                                                                 const StreamSource &source)
{
    const auto devices = header.deviceInfoChunks();
    const auto status = header.streamStatusChunks();
    const auto scaling = header.amplScalingChunks();
    const auto &key = header.eventKey();
    // A header without an event key is accepted; time and sequence number are then 0.
    const int32_t timeStamp = key ? static_cast<int32_t>(key->timeStamp()) : 0;
    const uint64_t seqNum = key ? key->seqNum() : 0;
    const bool scan = header.m_streamType == HylStreamWaveformScan;

    if (header.isArray()) {
        const uint8_t n = header.numChannels();
        const auto master = header.arrayMasterInfo();
        // Everything dereferenced below is checked here, before a record is built, and callers
        // must expect null. One scaling chunk is enough, because the array stores a single peak
        // voltage taken from the first.
        if (n == 0 || !present(devices, n) || !present(status, n) || !present(scaling, 1) || !master)
            return nullptr;
        auto gtn = std::make_unique<KvlWavInfoDataGTN>(n);
        gtn->setNumChannels(n);
        gtn->setTime(timeStamp);
        gtn->setCreator(source.creator);
        gtn->setFilename(source.fileName);
        gtn->setVoltsPk(voltsPeak(*scaling.front()));
        gtn->setSeqNum(seqNum);
        // The counter is wider than n on purpose: with 255 channels an 8-bit counter would wrap to
        // 0 and the loop would not end. Entries count channels from 1 and the chunk lists from 0,
        // hence i - 1.
        for (unsigned i = 1; i <= n; ++i) {
            const auto ch = static_cast<unsigned char>(i);
            setDevice(*gtn, *devices[i - 1], ch);
            setStatus(*gtn, *status[i - 1], ch, scan);
        }
        // Entry 0 gets its type and serial number from the array master. deviceType() and
        // serialNo() depend on this type to decide whether they answer per channel.
        gtn->setDeviceType(master->model(), 0);
        gtn->setSerialNo(master->serialNo(), 0);
        return gtn;
    }
    // A single hydrophone also needs the device object, which supplies the firmware and model
    // texts below.
    if (!source.device || !present(devices, 1) || !present(status, 1) || !present(scaling, 1))
        return nullptr;
    const std::shared_ptr<const HylWavSetupChunk> wav = header.streamSetupChunk().wavSetup();
    auto hf = std::make_unique<KvlWavInfoDataHF>();
    hf->setTime(timeStamp);
    hf->setCreator(source.creator);
    hf->setFilename(source.fileName);
    hf->setVoltsPk(voltsPeak(*scaling.front()));
    hf->setSeqNum(seqNum);
    setDevice(*hf, *devices.front(), 0);
    hf->setHwRelease(source.device->firmwareRel() + " " + source.device->modelString());
    hf->setHwVersion(source.device->firmwareVer(), 0);
    setStatus(*hf, *status.front(), 0, scan);
    // The WAV setup is optional; without it the maximum count is 0, as for a bit depth of 0.
    hf->setMaxCount(wav ? maxCountOf(wav->bitDepth()) : 0);
    hf->setHeadStatus(source.headStatus);
    return hf;
}
