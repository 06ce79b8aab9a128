#include "qtcommon/settings/KvlSettingsTable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <charconv>

namespace KvlSettings {

QString defaultOutputDir()
{
    const auto lookUp = [] {
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
               + QStringLiteral("/Kelvane/") + QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    };
    // The program's path is known only once the application object is there.
    if (!QCoreApplication::instance())
        return lookUp();
    // Every settings record starts from it, a job from seven of them: the look-up (which may read the
    // user's folder settings from the disk) is done once.
    static const QString dir = lookUp();
    return dir;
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

const QString &numberedKey(QString &buffer, const QString &stem, int number)
{
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    buffer.resize(0);
    buffer += stem;
    buffer += QLatin1StringView(digits, end - digits);
    return buffer;
}

bool hasChildGroup(KvlSettingsMap *settings, const QString &group)
{
    return !group.isEmpty() && !group.contains(u'/') && settings->containsGroup(group);
}

} // namespace KvlSettings
