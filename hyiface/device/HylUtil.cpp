/*
 * Turns device codes, times, byte counts and FFT settings into text or numbers for display, logs
 * and file names, and turns device and link names back into codes. The code-to-text functions read
 * constant tables, nearly all through one helper that substitutes a fixed phrase for a code with
 * no entry, so a code from a newer device still yields text. The date and time functions share one
 * breakdown step that replaces an out-of-range time with the current local time. The FFT functions
 * at the end are plain arithmetic on sample rate, points per FFT and accumulation count. The only
 * state that changes between calls is a per-thread time buffer.
 */
#include "hyiface/device/HylUtil.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>

namespace {

// The last second that the original platform could break down (3000-12-31 23:59:59 UTC). Times
// outside [0, this] fall back to the current local time; the fallback is explicit here because this
// platform's gmtime accepts negative times.
constexpr int64_t kLastBrokenDownTime = 32535215999;

// Searches with find, so an unknown key leaves the table untouched and gives the fallback. The
// result is a new string, independent of the table. The key parameter takes its type from the
// table, so passing a code of a different enumeration does not compile.
template<typename Map>
std::string lookup(const Map &table, typename Map::key_type key, const char *fallback)
{
    const auto it = table.find(key);
    return it != table.end() ? it->second : std::string(fallback);
}

// Breaks a Unix time down as UTC, or gives the current local time if it is out of range or
// gmtime_r fails. A caller cannot tell from the result which of the two it got. Both calls fill a
// caller-owned structure, so threads do not share a buffer here.
std::tm utcOrNow(int64_t time)
{
    std::tm tm{};
    if (time >= 0 && time <= kLastBrokenDownTime) {
        const std::time_t t = static_cast<std::time_t>(time);
        if (gmtime_r(&t, &tm))
            return tm;
    }
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &tm);
    return tm;
}

// The pattern must take its integers in the order year, month, day, hour, minute, second. tm
// counts years from 1900 and months from 0, hence the two additions: tm_year 124 and tm_mon 0
// print as 2024 and 01.
std::string format(const char *pattern, const std::tm &tm)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    return buf;
}

} // namespace

// deviceType searches these same texts, so changing one changes both what is shown and which name
// is recognised on the way back. The texts must stay distinct, or the reverse search would stop at
// the lowest code sharing a name.
const std::map<HylDeviceType, std::string> HylUtil::deviceTypeNames = {
    {HYL_DEV_UNSUPPORTED, "Unsupported device"},
    {HYL_DEV_NONE, "No device"},
    {HYL_DEV_BRUVEL_LF, "Bruvel LF"},
    {HYL_DEV_HYDREL_LF, "Hydrel LF"},
    {HYL_DEV_QRDX, "QRDX"},
    {HYL_DEV_BRUVEL, "Bruvel"},
    {HYL_DEV_HYDREL_HF, "Hydrel HF"},
    {HYL_DEV_BRUVEL_HF, "Bruvel HF"},
    {HYL_DEV_HYDREL_AF, "Hydrel AF"},
    {HYL_DEV_GANTRY_UNIT, "Gantry Unit"},
    {HYL_DEV_GANTRY_SPAN, "Gantry Span"},
    {HYL_DEV_TETHRA, "Tethra"},
    {HYL_DEV_RELAY_GANTRY, "Relay Gantry"},
    {HYL_DEV_BRIDGE_CARD, "Bridge Card"},
    {HYL_DEV_POWER_CELL, "Power Cell"},
    {HYL_DEV_RELAY_NODE, "Relay Node"},
    {HYL_DEV_PELLOW, "Pellow"},
    {HYL_DEV_QVR, "QVR"},
    {HYL_DEV_PELLOW_GANTRY_UNIT, "Pellow Gantry Unit"},
    {HYL_DEV_HYDREL_PW, "Hydrel PW"},
    {HYL_DEV_HYDREL_MF, "Hydrel MF"},
    {HYL_DEV_ZQ, "ZQ"},
    {HYL_DEV_FFT_TXT_FILE, "FFT Txt File, "},
    {HYL_DEV_WAV_BIN_FILE, "WAV Bin File, "},
};

const std::map<HylDeviceStatus, std::string> HylUtil::statusStrings = {
    {HylDeviceStatus(0), "Ready"},
    {HylDeviceStatus(1), "Acq. Not Ready"},
    {HylDeviceStatus(2), "Not Ready"},
    {HylDeviceStatus(3), "Config Failed"},
    {HylDeviceStatus(4), "Baud Rate Config"},
    {HylDeviceStatus(5), "Filesystem Fault"},
};

const std::map<HylSyncStatus, std::string> HylUtil::syncStatStrings = {
    {HylSyncStatus(0), "Sync disabled"},         {HylSyncStatus(1), "Sync Out"},
    {HylSyncStatus(2), "Sync Out/PPS Time"},     {HylSyncStatus(3), "No PPS"},
    {HylSyncStatus(4), "Syncing to PPS"},        {HylSyncStatus(5), "PPS Synchronized"},
    {HylSyncStatus(6), "No PPS (RE)"},           {HylSyncStatus(7), "Syncing to PPS (RE)"},
    {HylSyncStatus(8), "PPS Synchronized (RE)"},
};

// Keyed by the source without its PPS flag; timeSrcString strips bit 7 before searching, so
// flagged values need no entries of their own.
const std::map<HylTimeSource, std::string> HylUtil::timeSrcStrings = {
    {HylTimeSource(0), "Not Set"},    {HylTimeSource(1), "Manual"}, {HylTimeSource(2), "RTC"},
    {HylTimeSource(3), "Filesystem"}, {HylTimeSource(4), "NTP"},    {HylTimeSource(5), "GPS"},
    {HylTimeSource(6), "PTP"},
};

const std::map<ArrayStorageStat, std::string> HylUtil::hddStatStrings = {
    {ArrayStorageStat(0), "Unknown"},
    {ArrayStorageStat(1), "Drive not present"},
    {ArrayStorageStat(2), "Drive present"},
    {ArrayStorageStat(3), "Error"},
};

// The codes G, P, W and X have no entry and come out as "Unrecognized Command".
const std::map<HylCommandCode, std::string> HylUtil::cmdCodeStrings = {
    {HylCommandCode('A'), "SetTime"},       {HylCommandCode('B'), "SetBaud"},
    {HylCommandCode('C'), "CollectData"},   {HylCommandCode('D'), "JobSetup"},
    {HylCommandCode('E'), "Enquire"},       {HylCommandCode('F'), "EnquireSetup"},
    {HylCommandCode('H'), "ReadFile"},      {HylCommandCode('I'), "WriteFile"},
    {HylCommandCode('J'), "DeleteFile"},    {HylCommandCode('K'), "DirListing"},
    {HylCommandCode('L'), "FileSize"},      {HylCommandCode('M'), "RenameFile"},
    {HylCommandCode('N'), "CopyFile"},      {HylCommandCode('O'), "DeleteFolder"},
    {HylCommandCode('Q'), "StopStreams"},   {HylCommandCode('R'), "EnquireTriggers"},
    {HylCommandCode('S'), "SetupTrigger"},  {HylCommandCode('T'), "RemoveTrigger"},
    {HylCommandCode('U'), "ClearTriggers"}, {HylCommandCode('V'), "ResetPasswd"},
    {HylCommandCode('Y'), "ResetDevice"},   {HylCommandCode('Z'), "EnqireBatt"},
    {HylCommandCode('['), "EnquireSync"},
};

const std::map<HylBattStatus, std::string> HylUtil::chargeBattStatus = {
    {HylBattStatus(0), "No Data"},
    {HylBattStatus(1), "Charging"},
    {HylBattStatus(2), "Discharging"},
    {HylBattStatus(3), "Not Charging"},
};

const std::map<HylControlError, std::string> HylUtil::contlCmdError = {
    {HylControlError(0), "Not Connected"},          {HylControlError(1), "Socket Write Error"},
    {HylControlError(2), "Socket Connect Timeout"}, {HylControlError(3), "Serial Write Error"},
    {HylControlError(4), "Serial Port Error"},      {HylControlError(5), "Not Connected Time Out"},
};

const std::map<HylNetworkStatus, std::string> HylUtil::networkStatStrings = {
    {HylNetworkStatus(0), "Reachable"}, {HylNetworkStatus(1), "Unreachable"}, {HylNetworkStatus(2), "NoIp"},
    {HylNetworkStatus(3), "Pending"},   {HylNetworkStatus(4), "NotFound"},
};

const std::map<HylPortConnStatus, std::string> HylUtil::portConnStatStrings = {
    {HylPortConnStatus(0), "Unknown"},        {HylPortConnStatus(1), "Unavailable"},
    {HylPortConnStatus(2), "Available"},      {HylPortConnStatus(3), "Connected"},
    {HylPortConnStatus(4), "ConnectionLost"},
};

const std::map<HylChannel, std::string> HylUtil::chanTypeStrings = {
    {HylChannel(1), "Epoch"},
    {HylChannel(0), "Command"},
};

// Indexed directly by link code, so the order of the entries must follow HylLinkType. The last two
// slots are null: linkTypeStr never goes past index 8, and linkType skips them, because a
// std::string must not be built from or compared with a null pointer.
const char *const HylUtil::linkTypeNames[11] = {
    "Link Type Unknown", "Serial RS232", "USB",   "Ethernet", "Serial RS422", "Serial RS485", "DSL",
    "Bluetooth",         "Serial Bt",    nullptr, nullptr,
};

std::string HylUtil::deviceTypeStr(HylDeviceType type)
{
    return lookup(deviceTypeNames, type, "Unrecognized Device");
}

std::string HylUtil::deviceStatusStr(HylDeviceStatus status)
{
    return lookup(statusStrings, status, "Invalid Status");
}

std::string HylUtil::syncStatusStr(HylSyncStatus status)
{
    return lookup(syncStatStrings, status, "Invalid Status");
}

// Names the source from the low seven bits and wraps it when bit 7 is set: 0x05 gives "GPS" and
// 0x85 gives "PPS (GPS)". A source with no entry gives the invalid text whether or not the flag is
// set.
std::string HylUtil::timeSrcString(HylTimeSource source)
{
    const auto it = timeSrcStrings.find(HylTimeSource(source & 0x7F));
    if (it == timeSrcStrings.end())
        return "Invalid Time Source";
    if (source & 0x80)
        return "PPS (" + it->second + ")";
    return it->second;
}

std::string HylUtil::hddStatString(ArrayStorageStat status)
{
    return lookup(hddStatStrings, status, "Invalid Status");
}

std::string HylUtil::cmdCodeStr(HylCommandCode code)
{
    return lookup(cmdCodeStrings, code, "Unrecognized Command");
}

std::string HylUtil::chargeBattStatusStr(HylBattStatus status)
{
    return lookup(chargeBattStatus, status, "Invalid Status");
}

std::string HylUtil::contlCmdErrorStr(HylControlError error)
{
    return lookup(contlCmdError, error, "Invalid Control Command Error message");
}

std::string HylUtil::networkStatusStr(HylNetworkStatus status)
{
    return lookup(networkStatStrings, status, "Invalid Status");
}

std::string HylUtil::portConnStatusStr(HylPortConnStatus status)
{
    return lookup(portConnStatStrings, status, "Invalid Status");
}

std::string HylUtil::chanTypeStr(HylChannel channel)
{
    return lookup(chanTypeStrings, channel, "Invalid Status");
}

std::string HylUtil::linkTypeStr(HylLinkType type)
{
    // A code above 8 is shown as entry 0, the unknown link, which keeps the index off the null
    // slots and inside the array.
    return linkTypeNames[type <= 8 ? type : 0];
}

std::string HylUtil::linkTypeStr(t_eLINKBOARD type)
{
    // The conversion to unsigned makes a negative value huge, so the single upper bound also
    // catches it: -1 becomes 4294967295 and selects entry 0.
    const uint32_t index = static_cast<uint32_t>(type);
    return linkTypeNames[index <= 8 ? index : 0];
}

// Reverse of deviceTypeStr by linear search; the match is exact, including case and punctuation.
// An unknown text gives the same result as "Unsupported device", so the two cannot be told apart.
HylDeviceType HylUtil::deviceType(const std::string &text)
{
    for (const auto &[type, name] : deviceTypeNames) {
        if (name == text)
            return type;
    }
    return HYL_DEV_UNSUPPORTED;
}

// Exact match against the link names. A text that matches none gives the unknown link, as "Link
// Type Unknown" itself does.
HylLinkType HylUtil::linkType(const std::string &text)
{
    for (int i = 0; i < 11; ++i) {
        if (linkTypeNames[i] && text == linkTypeNames[i])
            return HylLinkType(i);
    }
    return HYL_LINK_UNKNOWN;
}

// Time 0 gives "1970-01-01T00:00:00+00".
std::string HylUtil::wavDateStamp(int64_t time)
{
    return format("%04d-%02d-%02dT%02d:%02d:%02d+00", utcOrNow(time));
}

std::string HylUtil::specDateStamp(int64_t time)
{
    const std::tm tm = utcOrNow(time);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string HylUtil::specTimeStamp(int64_t time)
{
    // Written for every line of a spectrum log: a UTC time of day needs neither the calendar nor printf.
    int hour = 0, minute = 0, second = 0;
    // This range must stay the same as the one in utcOrNow, or specDateStamp and specTimeStamp
    // could take the date and the time of one record from different clocks.
    if (time >= 0 && time <= kLastBrokenDownTime) {
        // Unix time gives every day exactly 86400 seconds, so the remainder is the second of the
        // day. For 90061 it is 3661, which splits into 01:01:01.
        const int day = static_cast<int>(time % 86400);
        hour = day / 3600;
        minute = day / 60 % 60;
        second = day % 60;
    } else {
        const std::tm tm = utcOrNow(time);
        hour = tm.tm_hour;
        minute = tm.tm_min;
        second = tm.tm_sec; // 60 in a leap second of the local clock
    }
    const char text[8] = {char('0' + hour / 10),   char('0' + hour % 10),   ':',
                          char('0' + minute / 10), char('0' + minute % 10), ':',
                          char('0' + second / 10), char('0' + second % 10)};
    // The array has no terminating zero, so its length has to be passed.
    return std::string(text, sizeof text);
}

// Appends the stamp directly to the base, so any separator must already be in it: "log_" at time 0
// gives "log_19700101_000000".
std::string HylUtil::dateTimeFname(const std::string &base, int64_t time)
{
    return base + format("%04d%02d%02d_%02d%02d%02d", utcOrNow(time));
}

std::wstring HylUtil::dateTimeFname(const std::wstring &base, int64_t time)
{
    const std::string stamp = format("%04d%02d%02d_%02d%02d%02d", utcOrNow(time));
    // The stamp holds only ASCII digits and an underscore, so widening it character by character
    // is exact.
    return base + std::wstring(stamp.begin(), stamp.end());
}

std::string HylUtil::sizeString(uint64_t bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Stopping at unit 6 keeps the index within the table, whose last entry is EB.
    while (value >= 1024.0 && unit != 6) {
        // The factor is 1/1024, a power of two, so the scaling adds no rounding error.
        value *= 0.0009765625;
        ++unit;
    }
    // The classic locale keeps the decimal point whatever locale the program runs in.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(2);
    out << value << ' ' << units[unit];
    return out.str();
}

// The result points to storage owned by the calling thread. The next call on that thread
// overwrites it, so copy the structure to keep it, and do not use the pointer after the thread
// ends.
std::tm *HylUtil::currentTD()
{
    // One buffer per thread: loggers on worker threads call this while the GUI thread does too.
    thread_local std::tm buffer;
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &buffer);
    return &buffer;
}

// Number of FFTs needed to cover a time span, rounded up so that a part of an FFT counts as one.
// At 64000 Hz with 1024 points there are 62.5 FFTs per second, so a span of 1 s gives 63.
int HylUtil::fftAccums(float spanSec, uint32_t rate, uint16_t points)
{
    const float x = (static_cast<float>(rate) / static_cast<float>(points)) * spanSec;
    const float c = std::ceil(x);
    // Zero points give an infinite count; saturate rather than convert out of range.
    if (std::isnan(c))
        return 0;
    // The limit is 2 to the power 31, which float holds exactly; the largest int, one less, has no
    // exact float value.
    if (c >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (c <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return static_cast<int>(c);
}

// Seconds between output spectra, as samples consumed divided by sample rate: 4 FFTs of 1024
// points at 64000 Hz take 4096 samples, or 0.064 s.
float HylUtil::fftUpdateIval(uint16_t accums, uint32_t rate, uint16_t points)
{
    const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(points) * accums);
    return static_cast<float>(product) / static_cast<float>(rate);
}

// Spectra per second, the reciprocal of fftUpdateIval: the same 4 FFTs of 1024 points at 64000 Hz
// give 15.625. The accumulation count and the points must both be nonzero for a finite result.
float HylUtil::fftUpdateRate(uint16_t accums, uint32_t rate, uint16_t points)
{
    const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(points) * accums);
    return static_cast<float>(rate) / static_cast<float>(product);
}
