#include "qtcommon/settings/KvlSettingsTable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace KvlSettings {

QString defaultOutputDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Kelvane/")
           + QFileInfo(QCoreApplication::applicationFilePath()).baseName();
}

bool hasChildGroup(QSettings *settings, const QString &group)
{
    return settings->childGroups().contains(group, Qt::CaseSensitive);
}

} // namespace KvlSettings
