/*
 * Keeps a window's geometry and a few program choices in an INI file, and converts the geometry
 * between its saved form and the screen. A record filled by read can pass through fitSaved, which
 * replaces an unusable rectangle, and then toApply, which gives the rectangle to set; store puts
 * the window's present place back into the record for write.
 */
#include "app/shell/ProgramSettings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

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
    // Without a file, only firstRun changes and the other fields keep the values they had. With a
    // file, a missing key reads as 0 or false, not as the field's earlier value.
    if (!QFileInfo(path).isFile()) {
        firstRun = true;
        return;
    }
    QSettings s(path, QSettings::IniFormat);
    startJob = uint8_t(s.value(QStringLiteral("startJob")).toInt());
    askAgain = uint8_t(s.value(QStringLiteral("askAgain")).toInt());
    posX = s.value(QStringLiteral("posX")).toInt();
    posY = s.value(QStringLiteral("posY")).toInt();
    width = s.value(QStringLiteral("width")).toInt();
    height = s.value(QStringLiteral("height")).toInt();
    isMaximized = s.value(QStringLiteral("isMaximized")).toBool();
    isSplitterVert = s.value(QStringLiteral("isSplitterVert")).toBool();
    arrayRegime = s.value(QStringLiteral("arrayRegime")).toBool();
    checkSameFFTWAVRate = s.value(QStringLiteral("checkSameFFTWAVRate")).toBool();
}

void SProgramSettings::write(const QString &path) const
{
    QSettings s(path, QSettings::IniFormat);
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
}

namespace WindowGeometry {

void fitSaved(SProgramSettings &s, const QRect &available)
{
    const QRect saved(s.posX, s.posY, s.width, s.height);
    // The saved rectangle must lie wholly inside the available area; one that sticks out on any
    // side, or has no size, is replaced.
    if (s.width > 0 && s.height > 0 && available.contains(saved))
        return;
    const int w = available.width();
    const int h = available.height();
    // An area of 1920 x 1080 gives 1632 x 918, placed at (144, 81) when not maximized.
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
    // Keeps the top at least one title bar down for a saved posY of 0 or more: with a bar of 30,
    // 10 becomes 40 while 30 stays.
    const int top = s.posY < titleBarHeight ? s.posY + titleBarHeight : s.posY;
    return QRect(s.posX, top, s.width, s.height);
}

void store(SProgramSettings &s, QPoint framePos, QSize clientSize, bool maximized, int titleBarHeight)
{
    const int w = clientSize.width();
    const int h = clientSize.height();
    if (maximized) {
        // A maximized window is saved as a smaller rectangle within it: a 1920 x 1000 client area
        // with its frame at (0, 0) and a bar of 30 gives 1440 x 750 at (192, 130).
        s.posX = int(framePos.x() + 0.1 * w);
        s.posY = int(framePos.y() + titleBarHeight + 0.1 * h);
        s.width = int(0.75 * w);
        s.height = int(0.75 * h);
    } else {
        s.posX = framePos.x();
        s.posY = framePos.y() + titleBarHeight;
        s.width = w;
        s.height = h;
    }
    s.isMaximized = maximized;
}

} // namespace WindowGeometry
