#include "ThreadQuiesce.h"

#include <QDir>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

void waitForOtherThreads()
{
    for (int i = 0; i < 100; ++i) {
        if (QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() <= 1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

void kvlQuiesceThreadsAtExit()
{
    static std::once_flag once;
    // The sanitizer's leak check was registered before main, so this handler runs before it.
    std::call_once(once, [] { std::atexit(waitForOtherThreads); });
}
