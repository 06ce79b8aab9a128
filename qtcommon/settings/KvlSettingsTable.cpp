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

bool readsAsFlag(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return false;
    const QString text = value.toString().trimmed().toLower();
    return text.isEmpty() || text == QLatin1String("true") || text == QLatin1String("false")
           || text == QLatin1String("1") || text == QLatin1String("0");
}

bool readsAsInteger(const QVariant &value, bool isUnsigned)
{
    if (value.typeId() == QMetaType::QStringList)
        return false;
    const QString text = value.toString();
    if (text.isEmpty())
        return true;
    bool ok = false;
    if (isUnsigned)
        (void)text.toULongLong(&ok);
    else
        (void)text.toLongLong(&ok);
    return ok;
}

bool hasChildGroup(QSettings *settings, const QString &group)
{
    // A child group is there when a key lies under it. Only the keys under the group are looked at: the list
    // of child groups would go through every key of the file, for every record read.
    if (group.isEmpty() || group.contains(u'/'))
        return false;
    settings->beginGroup(group);
    const bool has = !settings->allKeys().isEmpty();
    settings->endGroup();
    return has;
}

} // namespace KvlSettings
