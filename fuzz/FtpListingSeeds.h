/*
 * Turns one set of entry fields into a line of either form, so that a Unix and a DOS listing can
 * describe the same entries. The line functions keep no state between calls. The seeds are single
 * Unix lines first, then whole listings joined from the lines of the same six entries.
 */
#pragma once

#include <string>
#include <vector>

// Listing lines as FTP servers write them, made from the fields of an entry: the Unix "ls -l" form
// (recent dates with a time, older ones with a year) and the DOS form. Seeds of the listing targets.
struct KvlListingEntry
{
    std::string name;
    unsigned long long size = 0;
    bool dir = false;
    // Adds the arrow and target to the Unix line even when dir is set, though dir wins in the mode
    // column; the DOS line ignores it.
    bool link = false;
    int year = 2026, month = 12, day = 13, hour = 10, minute = 15; // year < 0: written with the time
};

inline std::string kvlUnixListingLine(const KvlListingEntry &e)
{
    // Months count from 1, so adding 11 modulo 12 gives the index: 1 gives 0 (Jan), 12 gives 11
    // (Dec), and 0 wraps to Dec instead of reading before the table.
    static const char *months[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char when[32];
    if (e.year < 0)
        std::snprintf(when, sizeof when, "%s %2d %02d:%02d", months[(e.month + 11) % 12], e.day, e.hour,
                      e.minute);
    else
        std::snprintf(when, sizeof when, "%s %2d  %d", months[(e.month + 11) % 12], e.day, e.year);
    char line[512];
    std::snprintf(line, sizeof line, "%s   1 user  group %10llu %s %s%s\r\n",
                  e.dir ? "drwxr-xr-x" : (e.link ? "lrwxrwxrwx" : "-rw-r--r--"), e.size, when, e.name.c_str(),
                  e.link ? " -> Data/target.wav" : "");
    return line;
}

inline std::string kvlDosListingLine(const KvlListingEntry &e)
{
    char line[512];
    // The 12-hour clock has no 0: hours 0 and 12 both print as 12, and 13 prints as 1.
    const int hour12 = e.hour % 12 == 0 ? 12 : e.hour % 12;
    if (e.dir)
        std::snprintf(line, sizeof line, "%02d-%02d-%02d  %02d:%02d%s       <DIR>          %s\r\n", e.month,
                      e.day, (e.year < 0 ? 2026 : e.year) % 100, hour12, e.minute, e.hour < 12 ? "AM" : "PM",
                      e.name.c_str());
    else
        std::snprintf(line, sizeof line, "%02d-%02d-%02d  %02d:%02d%s %20llu %s\r\n", e.month, e.day,
                      (e.year < 0 ? 2026 : e.year) % 100, hour12, e.minute, e.hour < 12 ? "AM" : "PM", e.size,
                      e.name.c_str());
    return line;
}

// A listing of recordings, folders and other files in both forms.
inline std::vector<std::string> kvlListingSeeds()
{
    std::vector<KvlListingEntry> entries(6);
    entries[0].name = "ABCD1234_20261213_101500.wav";
    entries[0].size = 96000044;
    entries[0].year = -1;
    entries[1].name = "ABCD1234_20250101_000000.txt";
    entries[1].size = 512;
    entries[1].year = 2025;
    entries[1].month = 1;
    entries[1].day = 1;
    entries[2].name = "Data";
    entries[2].dir = true;
    entries[3].name = "20261213";
    entries[3].dir = true;
    entries[3].year = -1;
    entries[4].name = "latest";
    entries[4].link = true;
    entries[5].name = "firmware.bin";
    entries[5].size = 1u << 20;
    // 29 February needs a leap year, so this entry's day and year belong together: with 2026 it
    // would be an impossible date.
    entries[5].month = 2;
    entries[5].day = 29;
    entries[5].year = 2028;
    std::string unixListing, dosListing;
    std::vector<std::string> seeds;
    for (const KvlListingEntry &e : entries) {
        unixListing += kvlUnixListingLine(e);
        dosListing += kvlDosListingLine(e);
        seeds.push_back(kvlUnixListingLine(e));
    }
    seeds.push_back(unixListing);
    seeds.push_back(dosListing);
    // Puts lines that are not entries at both ends of a listing.
    seeds.push_back("total 24\r\n" + unixListing + "ls: cannot access 'x': No such file or directory\r\n");
    return seeds;
}
