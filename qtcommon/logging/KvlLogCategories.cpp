/*
 * Sends the library's log records to Qt logging categories, which are created on first use and
 * kept until the program ends. The installed handler finds the category of a record's area,
 * formats the record and writes it at the matching Qt level.
 */
#include "qtcommon/logging/KvlLogCategories.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct Category
{
    std::string name; // QLoggingCategory keeps a pointer to its name
    std::unique_ptr<QLoggingCategory> category;
};

} // namespace

const QLoggingCategory &kvlLogCategory(std::string_view area)
{
    static std::mutex mutex;
    static std::map<std::string, Category, std::less<>> categories;
    // Covers lookup and insertion together. The returned reference stays valid after unlocking,
    // since no entry is ever erased.
    std::lock_guard lock(mutex);
    auto found = categories.find(area);
    if (found == categories.end()) {
        found = categories.emplace(std::string(area), Category{"kvl." + std::string(area), nullptr}).first;
        // Built only once the entry is in the map, whose nodes never move; moving a short string
        // afterwards would leave the category pointing at its old characters.
        found->second.category = std::make_unique<QLoggingCategory>(found->second.name.c_str(), QtInfoMsg);
    }
    return *found->second.category;
}

void kvlRouteLogToQt()
{
    KvlLog::setHandler([](const KvlLogRecord &record) {
        const QLoggingCategory &category = kvlLogCategory(record.area);
        const QString text = QString::fromStdString(KvlLog::format(record));
        switch (record.level) {
        case KvlLogLevel::Debug:
            qCDebug(category).noquote() << text;
            break;
        case KvlLogLevel::Info:
            qCInfo(category).noquote() << text;
            break;
        case KvlLogLevel::Warning:
            qCWarning(category).noquote() << text;
            break;
        case KvlLogLevel::Critical:
            qCCritical(category).noquote() << text;
            break;
        }
    });
}
