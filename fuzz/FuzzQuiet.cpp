// Linked into every fuzz target: the readers' diagnostic lines are still composed, so their formatting
// is fuzzed too, but go nowhere; a line per input would only slow the run down.
#include "common/KvlLog.h"

namespace {

const bool g_quiet = (KvlLog::setHandler([](const KvlLogRecord &) {}), true);

} // namespace
