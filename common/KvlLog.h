#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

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
// A reader that may repeat a line per frame guards it with a KvlLogLimit.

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

// One line under construction; written when it goes out of scope. Use the macros below.
class KVLCOMMON_EXPORT KvlLogLine
{
public:
    KvlLogLine(KvlLogLevel level, std::string_view area, std::string_view device = {});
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
    std::string m_area;
    std::string m_device;
    std::ostringstream m_text;
};

#define KVL_DEBUG(...) KvlLogLine(KvlLogLevel::Debug, __VA_ARGS__)
#define KVL_INFO(...) KvlLogLine(KvlLogLevel::Info, __VA_ARGS__)
#define KVL_WARNING(...) KvlLogLine(KvlLogLevel::Warning, __VA_ARGS__)
#define KVL_CRITICAL(...) KvlLogLine(KvlLogLevel::Critical, __VA_ARGS__)

// Keeps a line that can repeat per frame from flooding the log: the first `burst` occurrences pass,
// then one in every `every`. Streamed into the line that passes, it adds how many were held back since
// the previous one: " (N similar lines not shown)". Belongs to its reader's thread, like the reader.
class KVLCOMMON_EXPORT KvlLogLimit
{
public:
    explicit KvlLogLimit(uint64_t burst = 10, uint64_t every = 1000)
        : m_burst(burst)
        , m_every(every ? every : 1)
    {}

    // Counts one occurrence; true when it is to be logged.
    bool admit();
    // Occurrences held back before the last admitted one.
    uint64_t heldBack() const { return m_heldBack; }
    uint64_t occurrences() const { return m_count; }

    KVLCOMMON_EXPORT friend std::ostream &operator<<(std::ostream &os, const KvlLogLimit &limit);

private:
    uint64_t m_burst;
    uint64_t m_every;
    uint64_t m_count = 0;
    uint64_t m_sinceLast = 0;
    uint64_t m_heldBack = 0;
};
