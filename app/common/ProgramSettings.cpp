/*
 * Reads and writes the program's own settings and fits the saved window geometry to the screen.
 * read fills the fields and keeps the opened file; write starts from a copy of that file and puts
 * the copy in its place once saved. values() supplies both the entries that write saves and the
 * baseline that read sets, so a new field needs a line there as well as in read. The geometry
 * functions touch the fields alone: store records a window, fitSaved corrects a rectangle that
 * does not fit, and toApply gives the one to set.
 */
#include "app/common/ProgramSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <limits>

#include "common/KvlLog.h"
#include "qtcommon/settings/KvlSettingsTable.h"

QString SProgramSettings::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/IniProg.ini");
}

QString SProgramSettings::lastJobPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/LastJob.ini");
}

void SProgramSettings::read(const QString &path)
{
    // Emptied before the early return, so problems of an earlier read do not outlast a read of a
    // missing file.
    m_problems.clear();
    // False for a folder as well as a missing file. The fields then keep the values they had, and
    // firstRun tells the caller.
    if (!QFileInfo(path).isFile()) {
        firstRun = true;
        return;
    }
    file = std::make_shared<KvlSettingsFile>(KvlSettingsFile::open(path));
    KvlSettingsMap s(file->values(), QStringLiteral("Settings file ") + path);
    // A number beyond its field reads 0, and is named: its low bits would be another value (a width of
    // 99999999999 some 1.2 billion pixels).
    const auto number = [&](const char *key, qint64 least, qint64 most) {
        const QVariant value = s.value(QLatin1String(key));
        if (!KvlSettings::readsAsInteger(value)) {
            KvlSettings::noteUnreadable(&s, QLatin1String(key), value.toString(), "a number", "0");
            return qint64(value.toInt());
        }
        const qint64 n = value.toLongLong();
        if (n < least || n > most) {
            const QByteArray what = QStringLiteral("a number from %1 to %2").arg(least).arg(most).toLatin1();
            KvlSettings::noteUnreadable(&s, QLatin1String(key), value.toString(), what.constData(), "0");
            return qint64(0);
        }
        return n;
    };
    const auto byte = [&](const char *key) {
        // The range is tested before the cast: 300 reads 0 and is noted, where the cast alone
        // would leave 44.
        return uint8_t(number(key, 0, 255));
    };
    const auto int32 = [&](const char *key) {
        return int32_t(number(key, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    const auto flag = [&](const char *key) {
        const QVariant value = s.value(QLatin1String(key));
        if (!KvlSettings::readsAsFlag(value))
            KvlSettings::noteUnreadable(&s, QLatin1String(key), value.toString(), "true or false",
                                        value.toBool() ? "true" : "false");
        return value.toBool();
    };
    startJob = byte("startJob");
    askAgain = byte("askAgain");
    posX = int32("posX");
    posY = int32("posY");
    // A window of a size below 0 is no window: named, and read as a missing size.
    width = int32_t(number("width", 0, std::numeric_limits<int32_t>::max()));
    height = int32_t(number("height", 0, std::numeric_limits<int32_t>::max()));
    isMaximized = flag("isMaximized");
    isSplitterVert = flag("isSplitterVert");
    arrayRegime = flag("arrayRegime");
    checkSameFFTWAVRate = flag("checkSameFFTWAVRate");
    file->holdNoted(s);
    // Taken after the fields are filled, so the baseline holds the values as accepted, with an
    // out-of-range number already 0.
    const KvlSettingsFile::Values written = values();
    // A misspelt key ("startJbo") is said to be, not passed over: its value is the default. So is every key
    // of a misspelt group ("[Genral]"): the program's keys are all in the general section.
    file->nameUnread(written, s, {}, {}, {QString()});
    file->setBaseline(written);

    const QString name = QFileInfo(path).fileName();
    for (const QString &problem : file->problems())
        m_problems << name + QStringLiteral(": ") + problem;
}

bool SProgramSettings::hasStartChoice() const
{
    bool ok = true;
    // Looks at the file's text because the field cannot tell: startJob is 0 both for a written 0
    // and for text that is no number. An empty text gives false; a first run, or no file read,
    // gives true.
    if (file && !firstRun)
        (void)file->values().value(QStringLiteral("startJob")).toString().toInt(&ok);
    return ok;
}

KvlSettingsFile::Values SProgramSettings::values() const
{
    KvlSettingsMap s;
    s.setValue(QStringLiteral("startJob"), int(startJob));
    s.setValue(QStringLiteral("askAgain"), int(askAgain));
    s.setValue(QStringLiteral("posX"), posX);
    s.setValue(QStringLiteral("posY"), posY);
    s.setValue(QStringLiteral("width"), width);
    s.setValue(QStringLiteral("height"), height);
    s.setValue(QStringLiteral("isMaximized"), isMaximized);
    s.setValue(QStringLiteral("isSplitterVert"), isSplitterVert);
    s.setValue(QStringLiteral("arrayRegime"), arrayRegime);
    s.setValue(QStringLiteral("checkSameFFTWAVRate"), checkSameFFTWAVRate);
    return s.values();
}

bool SProgramSettings::write(const QString &path, QString *error) const
{
    // Qt only names the data folder, so it may not exist before the first save.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written through a copy, so a failed write leaves the kept file as it was.
    KvlSettingsFile written = file ? *file : KvlSettingsFile();
    QString why;
    if (!written.write(path, values(), {}, &why)) {
        KVL_WARNING("settings") << why.toStdString();
        if (error)
            *error = why;
        return false;
    }
    // Allowed in a const method because only the object pointed to changes; copies of these
    // settings that share the pointer see it too.
    if (file)
        *file = written;
    return true;
}

namespace WindowGeometry {

void fitSaved(SProgramSettings &s, const QRect &available)
{
    const QRect saved(s.posX, s.posY, s.width, s.height);
    // The whole rectangle must lie inside: a single pixel beyond the edge is enough to replace it.
    if (s.width > 0 && s.height > 0 && available.contains(saved))
        return;
    const int w = available.width();
    const int h = available.height();
    // For an area of 1920 x 1040 at the origin this gives 1632 x 884, placed at 144, 78 when not
    // maximised, which leaves equal margins.
    s.width = int(0.85 * w);
    s.height = int(0.85 * h);
    if (s.isMaximized) {
        s.posX = available.left();
        s.posY = available.top();
    } else {
        s.posX = int(0.075 * w);
        s.posY = int(0.075 * h);
    }
}

QRect toApply(const SProgramSettings &s, int titleBarHeight)
{
    // posY is the top of the client area, so the title bar needs room above it. With a bar of 30,
    // a top of 10 becomes 40 and a top of 30 stays.
    const int top = s.posY < titleBarHeight ? s.posY + titleBarHeight : s.posY;
    return QRect(s.posX, top, s.width, s.height);
}

void store(SProgramSettings &s, QPoint framePos, QSize clientSize, bool maximized, int titleBarHeight)
{
    const int w = clientSize.width();
    const int h = clientSize.height();
    // A maximised window is saved as a smaller one to return to. At 0, 0 with a client area of
    // 1920 x 1000 and a bar of 30, that is 1440 x 750 at 192, 130.
    if (maximized) {
        s.posX = int(framePos.x() + 0.1 * w);
        s.posY = int(framePos.y() + titleBarHeight + 0.1 * h);
        s.width = int(0.75 * w);
        s.height = int(0.75 * h);
    } else {
        s.posX = framePos.x();
        // Moves from the frame's top to the client area's, the meaning of posY that toApply relies
        // on.
        s.posY = framePos.y() + titleBarHeight;
        s.width = w;
        s.height = h;
    }
    s.isMaximized = maximized;
}

} // namespace WindowGeometry
