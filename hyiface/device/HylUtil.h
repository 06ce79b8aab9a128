#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

#include "hyiface/device/HylTypes.h"
#include "hyiface_export.h"

// Display texts of the device enumerations and the fixed formats of times, byte counts and log file
// names. Only static members. The tables are built when the library is loaded and never change
// afterwards, so any thread may read them. No lookup fails: a value without a text gives the
// lookup's fallback text.
//
// Times are seconds since 1970-01-01 00:00 UTC and are broken down in UTC. A time before 1970 or
// after the year 3000 cannot be broken down; the current local time stands in for it.
class HYIFACE_EXPORT HylUtil
{
public:
    HylUtil() = delete;

    static const std::map<HylDeviceType, std::string> deviceTypeNames;
    static const std::map<HylDeviceStatus, std::string> statusStrings;
    static const std::map<HylSyncStatus, std::string> syncStatStrings;
    static const std::map<HylTimeSource, std::string> timeSrcStrings; // keyed by bits 0 to 6
    static const std::map<ArrayStorageStat, std::string> hddStatStrings;
    static const std::map<HylCommandCode, std::string> cmdCodeStrings;
    static const std::map<HylBattStatus, std::string> chargeBattStatus;
    static const std::map<HylControlError, std::string> contlCmdError;
    static const std::map<HylNetworkStatus, std::string> networkStatStrings;
    static const std::map<HylPortConnStatus, std::string> portConnStatStrings;
    static const std::map<HylChannel, std::string> chanTypeStrings;
    // Indexed by link type; entries 9 and 10 are null (no text).
    static const char *const linkTypeNames[11];

    static std::string deviceTypeStr(HylDeviceType type);
    static std::string deviceStatusStr(HylDeviceStatus status);
    static std::string syncStatusStr(HylSyncStatus status);
    // "PPS (<source>)" when bit 7 marks a PPS-disciplined source.
    static std::string timeSrcString(HylTimeSource source);
    static std::string hddStatString(ArrayStorageStat status);
    static std::string cmdCodeStr(HylCommandCode code);
    static std::string chargeBattStatusStr(HylBattStatus status);
    static std::string contlCmdErrorStr(HylControlError error);
    static std::string networkStatusStr(HylNetworkStatus status);
    static std::string portConnStatusStr(HylPortConnStatus status);
    static std::string chanTypeStr(HylChannel channel);
    static std::string linkTypeStr(HylLinkType type);
    static std::string linkTypeStr(t_eLINKBOARD type);

    // Reverse lookups; the text must match exactly (case and trailing characters count).
    // No match gives -1 (unsupported device) and 0 (unknown link) respectively.
    static HylDeviceType deviceType(const std::string &text);
    static HylLinkType linkType(const std::string &text);

    // "YYYY-MM-DDThh:mm:ss+00"
    static std::string wavDateStamp(int64_t time);
    // "YYYY-MM-DD"
    static std::string specDateStamp(int64_t time);
    // "hh:mm:ss"
    static std::string specTimeStamp(int64_t time);
    // base + "YYYYMMDD_hhmmss", no extension.
    static std::string dateTimeFname(const std::string &base, int64_t time);
    static std::wstring dateTimeFname(const std::wstring &base, int64_t time);

    // The count in powers of 1024 with two significant digits and its unit: "1.5 KB", "1e+02 B".
    static std::string sizeString(uint64_t bytes);

    // Now, broken down as local time. The buffer belongs to the calling thread and is overwritten
    // by that thread's next call.
    static std::tm *currentTD();

    // Spectra to accumulate so that one update spans the given seconds.
    static int fftAccums(float spanSec, uint32_t rate, uint16_t points);
    // Seconds between spectrum updates, and updates per second.
    static float fftUpdateIval(uint16_t accums, uint32_t rate, uint16_t points);
    static float fftUpdateRate(uint16_t accums, uint32_t rate, uint16_t points);
};
