#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/KvlLog.h"

// Captures the libraries' diagnostic lines (KvlLog) for as long as it lives, from every thread, instead
// of letting them reach standard output. text() holds the lines as the default handler would print them,
// each ended by a line break. Captures nest: the previous handler is back when this one ends.
class LogCapture
{
public:
    struct Line
    {
        KvlLogLevel level;
        std::string area;
        std::string device;
        std::string text;
        // When the line was written, on the thread that wrote it.
        std::chrono::steady_clock::time_point at;
    };

    LogCapture()
    {
        m_previous = KvlLog::setHandler([this](const KvlLogRecord &r) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back({r.level, std::string(r.area), std::string(r.device), std::string(r.text),
                               std::chrono::steady_clock::now()});
            m_text += KvlLog::format(r);
            m_text += '\n';
        });
    }
    ~LogCapture() { KvlLog::setHandler(std::move(m_previous)); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::string text() const
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    std::vector<Line> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Whether a line of that level and area holds the text.
    bool has(KvlLogLevel level, std::string_view area, std::string_view text) const
    {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_lines.cbegin(), m_lines.cend(), [&](const Line &l) {
            return l.level == level && l.area == area && l.text.find(text) != std::string::npos;
        });
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_text.clear();
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
    std::vector<Line> m_lines;
    KvlLogHandler m_previous;
};
