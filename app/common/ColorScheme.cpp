/*
 * Chooses between a dark and a light look from three sources in turn: the override, the
 * environment variable, then the application palette. applyPalette replaces that same palette, so
 * later calls that get as far as the third source read what it put there.
 */
#include "app/common/ColorScheme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QStyle>

#include "qtgui/widgets/DarkPalette.h"

namespace {

std::optional<bool> & override()
{
    static std::optional<bool> value;
    return value;
}

bool paletteIsDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

} // namespace

namespace ColorScheme {

bool isDark()
{
    // An override of false ends here too: the test asks whether a value is held, not which.
    if (override())
        return *override();
    const QByteArray env = qgetenv("TARN2_COLOR_SCHEME").trimmed().toLower();
    if (env == "dark")
        return true;
    if (env == "light")
        return false;
    return paletteIsDark(QGuiApplication::palette());
}

void applyPalette()
{
    const bool dark = isDark();
    if (dark == paletteIsDark(QApplication::palette()))
        return;
    QApplication::setPalette(dark ? kvlDarkPalette() : QApplication::style()->standardPalette());
}

void setOverride(std::optional<bool> dark)
{
    override() = dark;
}

} // namespace ColorScheme
