#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kvlcommon_export.h"

// The one route of the libraries' diagnostics. Every line names its area (what it is about: "stream",
// "control", "duzud", "discovery", "wavlog", "speclog", "replay", "ftp", "settings", "dsp", ...) and,
// when the caller knows it, the device it is about:
//
//     KVL_WARNING("stream") << "Unknown message on stream. Code=" << code;
//     KVL_WARNING("control", m_logTag) << "bad CRC in message";   // tag: the device's id, e.g. "HY1234"
//     KVL_INFO("ftp") << "Connected to FTP server successfully.";
//
// The line is handed over when the statement ends. By default it goes to standard output, the device
// tag in front when there is one ("[HY1234] bad CRC ..."). KvlQtCommon routes the lines to the Qt
// logging categories kvl.<area> instead (KvlLogCategories.h); tests capture them with LogCapture
// (tests/support). Any thread may log; a handler sees each line whole, never interleaved.
// A reader that may repeat a line per frame guards it with a KvlLogLimit (see KvlLogScope).

enum class KvlLogLevel { Debug, Info, Warning, Critical };

struct KvlLogRecord
{
    KvlLogLevel level;
    std::string_view area;
    std::string_view device; // empty when the line is about no particular device
    std::string_view text;   // without a trailing line break
};

using KvlLogHandler = std::function<void(const KvlLogRecord &)>;

class KVLCOMMON_EXPORT KvlLog
{
public:
    // Hands one line to the current handler.
    static void write(KvlLogLevel level, std::string_view area, std::string_view device,
                      std::string_view text);
    // Replaces the handler for every thread and returns the previous one; an empty handler restores the
    // default (standard output). Lines being written meanwhile go to either.
    static KvlLogHandler setHandler(KvlLogHandler handler);
    // A line as the default handler prints it: "[device] text", or the text alone.
    static std::string format(const KvlLogRecord &record);
    static void writeToStdout(const KvlLogRecord &record);
};

class KvlLogLimit;

// Where a line is written in the source; lines of one site are "similar" for a KvlLogLimit.
struct KvlLogSite
{
    const char *file = nullptr;
    int line = 0;
};

// While it lives, lines written on this thread carry its device tag (unless a line names its own) and,
// when it has a limit, its warnings and worse pass that limit. A reader holds one around each step, so
// the lines of the decoders it calls say which device sent the bytes, and a device that sends garbage
// with every frame cannot flood the log. Tag and limit must outlive the scope. Scopes nest.
class KVLCOMMON_EXPORT KvlLogScope
{
public:
    explicit KvlLogScope(std::string_view device, KvlLogLimit *limit = nullptr);
    ~KvlLogScope();
    KvlLogScope(const KvlLogScope &) = delete;
    KvlLogScope &operator=(const KvlLogScope &) = delete;

    static std::string_view currentDevice();
    static KvlLogLimit *currentLimit();

private:
    std::string_view m_previousDevice;
    KvlLogLimit *m_previousLimit;
};

// One line under construction; written when it goes out of scope. Use the macros below.
class KVLCOMMON_EXPORT KvlLogLine
{
public:
    KvlLogLine(KvlLogLevel level, KvlLogSite site, std::string_view area, std::string_view device = {});
    ~KvlLogLine();
    KvlLogLine(const KvlLogLine &) = delete;
    KvlLogLine &operator=(const KvlLogLine &) = delete;

    template<class T>
    KvlLogLine &operator<<(const T &value)
    {
        m_text << value;
        return *this;
    }
    // std::hex, std::dec, std::setw(...) and the like.
    KvlLogLine &operator<<(std::ostream &(*manipulator)(std::ostream &))
    {
        m_text << manipulator;
        return *this;
    }
    KvlLogLine &operator<<(std::ios_base &(*manipulator)(std::ios_base &))
    {
        m_text << manipulator;
        return *this;
    }

private:
    KvlLogLevel m_level;
    KvlLogSite m_site;
    std::string m_area;
    std::string m_device;
    std::ostringstream m_text;
};

#define KVL_DEBUG(...) KvlLogLine(KvlLogLevel::Debug, KvlLogSite{__FILE__, __LINE__}, __VA_ARGS__)
#define KVL_INFO(...) KvlLogLine(KvlLogLevel::Info, KvlLogSite{__FILE__, __LINE__}, __VA_ARGS__)
#define KVL_WARNING(...) KvlLogLine(KvlLogLevel::Warning, KvlLogSite{__FILE__, __LINE__}, __VA_ARGS__)
#define KVL_CRITICAL(...) KvlLogLine(KvlLogLevel::Critical, KvlLogSite{__FILE__, __LINE__}, __VA_ARGS__)

// Keeps a line that can repeat per frame from flooding the log: of the lines written at one site, the
// first `burst` pass, then one in every `every`; lines of other sites keep their own counts. Streamed
// into the line that passes, it adds how many of its site were held back since the previous one:
// " (N similar lines not shown)". Belongs to its reader's thread, like the reader.
class KVLCOMMON_EXPORT KvlLogLimit
{
public:
    explicit KvlLogLimit(uint64_t burst = 10, uint64_t every = 1000)
        : m_burst(burst)
        , m_every(every ? every : 1)
    {}

    // Counts one occurrence of the line written at site; true when it is to be logged.
    bool admit(KvlLogSite site = {});
    // Occurrences of its site held back before the last admitted line.
    uint64_t heldBack() const { return m_heldBack; }

    KVLCOMMON_EXPORT friend std::ostream &operator<<(std::ostream &os, const KvlLogLimit &limit);

private:
    struct Count
    {
        KvlLogSite site;
        uint64_t count = 0;
        uint64_t sinceLast = 0;
    };
    uint64_t m_burst;
    uint64_t m_every;
    std::vector<Count> m_sites;
    uint64_t m_heldBack = 0;
};
