/*
 * Carries a diagnostic from the statement that builds it to the installed handler, or to standard
 * output when there is none. A line collects its text while the statement runs, and its destructor
 * asks the thread's current limit for admission before passing the text on. Device tag and limit
 * are kept per thread by nested scopes, whereas the handler is shared by all threads behind a
 * mutex.
 */
#include "common/KvlLog.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>

#include "common/KvlAssert.h"

namespace {

// A function-local static is built on first use, so logging also works while other static objects
// are still being initialised.
std::mutex &handlerMutex()
{
    static std::mutex m;
    return m;
}

// Shared, so that a line being written keeps its handler alive while another thread replaces it.
std::shared_ptr<const KvlLogHandler> &currentHandler()
{
    static std::shared_ptr<const KvlLogHandler> handler;
    return handler;
}

// Only a view of the tag is kept, so its text must outlive the scope; a new thread starts with
// neither tag nor limit.
thread_local std::string_view t_device;
thread_local KvlLogLimit *t_limit = nullptr;

std::mutex &stdoutMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

void KvlLog::write(KvlLogLevel level, std::string_view area, std::string_view device, std::string_view text)
{
    // The trailing breaks go because writeToStdout ends the line itself.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    const KvlLogRecord record{level, area, device, text};
    std::shared_ptr<const KvlLogHandler> handler;
    {
        std::lock_guard lock(handlerMutex());
        handler = currentHandler();
    }
    // Called outside the lock: a handler may itself log or replace the handler.
    if (handler)
        (*handler)(record);
    else
        writeToStdout(record);
}

KvlLogHandler KvlLog::setHandler(KvlLogHandler handler)
{
    // Allocating before the lock means that a failed allocation leaves the old handler in place.
    auto next = handler ? std::make_shared<const KvlLogHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(handlerMutex());
    auto previous = std::move(currentHandler());
    currentHandler() = std::move(next);
    // A copy is returned because another thread may still be running the shared one.
    return previous ? *previous : KvlLogHandler();
}

std::string KvlLog::format(const KvlLogRecord &record)
{
    std::string line;
    if (!record.device.empty()) {
        line.reserve(record.device.size() + record.text.size() + 3);
        line += '[';
        line += record.device;
        line += "] ";
    }
    line += record.text;
    return line;
}

void KvlLog::writeToStdout(const KvlLogRecord &record)
{
    // Formatting needs no shared state, so the lock covers just the output.
    const std::string line = format(record);
    std::lock_guard lock(stdoutMutex());
    std::cout << line << std::endl;
}

// The scope's tag is copied now, while the limit is looked up only in the destructor.
KvlLogLine::KvlLogLine(KvlLogLevel level, KvlLogSite site, std::string_view area, std::string_view device)
    : m_level(level)
    , m_site(site)
    , m_area(area)
    , m_device(device.empty() ? KvlLogScope::currentDevice() : device)
{}

KvlLogLine::~KvlLogLine()
{
    try {
        // Debug and Info lines bypass the limit and are not counted by it.
        if (KvlLogLimit *limit = KvlLogScope::currentLimit(); limit && m_level >= KvlLogLevel::Warning) {
            if (!limit->admit(m_site))
                return;
            // Must follow admit, which sets the held-back number that is appended here.
            m_text << *limit;
        }
        KvlLog::write(m_level, m_area, m_device, m_text.view());
    } catch (...) {
        // A diagnostic that cannot be delivered (no memory, a throwing handler) is dropped.
    }
}

KvlLogScope::KvlLogScope(std::string_view device, KvlLogLimit *limit)
    : m_previousDevice(t_device)
    , m_previousLimit(t_limit)
{
    // Both values are replaced together: an inner scope created without a limit suspends the outer
    // one until it ends.
    t_device = device;
    t_limit = limit;
}

KvlLogScope::~KvlLogScope()
{
    t_device = m_previousDevice;
    t_limit = m_previousLimit;
}

std::string_view KvlLogScope::currentDevice()
{
    return t_device;
}

KvlLogLimit *KvlLogScope::currentLimit()
{
    return t_limit;
}

bool KvlLogLimit::admit(KvlLogSite site)
{
    // The file text is compared as well as the pointer, since equal literals may have different
    // addresses. A null file matches only another null.
    auto same = [&site](const Count &c) {
        return c.site.line == site.line
               && (c.site.file == site.file
                   || (c.site.file && site.file && std::strcmp(c.site.file, site.file) == 0));
    };
    auto found = std::find_if(m_sites.begin(), m_sites.end(), same);
    if (found == m_sites.end()) {
        m_sites.push_back({site});
        found = m_sites.end() - 1;
    }
    Count &c = *found;
    ++c.count;
    if (c.count <= m_burst) {
        // m_heldBack is shared by all sites, so it is cleared here lest this line report another
        // site's number.
        m_heldBack = 0;
        return true;
    }
    // With burst 10 and every 1000, occurrences 1 to 10 pass, 11 to 1009 are held back, and 1010
    // passes reporting 999.
    if (++c.sinceLast < m_every)
        return false;
    m_heldBack = c.sinceLast - 1;
    c.sinceLast = 0;
    return true;
}

std::ostream &operator<<(std::ostream &os, const KvlLogLimit &limit)
{
    if (limit.m_heldBack > 0)
        os << " (" << limit.m_heldBack << " similar lines not shown)";
    return os;
}

void kvlContractBroken(const char *condition, const char *file, int line)
{
    // The site is that of the broken condition, so under a limit each contract keeps its own
    // count.
    KvlLogLine(KvlLogLevel::Critical, KvlLogSite{file, line}, "contract")
        << "Contract broken at " << file << ':' << line << ": " << condition;
}
