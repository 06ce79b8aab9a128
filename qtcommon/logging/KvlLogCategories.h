#pragma once

#include <ostream>
#include <string_view>

#include <QLoggingCategory>
#include <QString>

#include "common/KvlLog.h"
#include "kvlqtcommon_export.h"

// Qt side of the diagnostics route (common/KvlLog.h). Each area has the logging category "kvl.<area>"
// (kvl.ftp, kvl.stream, kvl.wavlog, ...), info and above enabled unless QT_LOGGING_RULES or
// QLoggingCategory::setFilterRules says otherwise ("kvl.ftp.debug=true", "kvl.stream.warning=false").
// The program calls kvlRouteLogToQt() once at start-up; from then on every library line goes to its
// area's category at its level (Debug → qCDebug, ..., Critical → qCCritical), the device tag in front.
// Without it (tests, tools) the lines keep going to standard output. Thread-safe.
KVLQTCOMMON_EXPORT const QLoggingCategory &kvlLogCategory(std::string_view area);
KVLQTCOMMON_EXPORT void kvlRouteLogToQt();

// Lets Qt strings be streamed into a KVL_WARNING(...) line as UTF-8.
inline std::ostream &operator<<(std::ostream &os, const QString &text)
{
    return os << text.toStdString();
}
