/*
 * Decides between dark and light by the first source that answers: the stored override, then the
 * environment variable, then the application palette.
 */
#include "app/shell/ColorScheme.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

std::optional<bool> & override()
{
    static std::optional<bool> value;
    return value;
}

} // namespace

namespace ColorScheme {

bool isDark()
{
    if (override())
        return *override();
    const QByteArray env = qgetenv("TARN2_COLOR_SCHEME").trimmed().toLower();
    if (env == "dark")
        return true;
    if (env == "light")
        return false;
    // Reached when the variable is unset or holds another word; equal lightness counts as light.
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void setOverride(std::optional<bool> dark)
{
    override() = dark;
}

} // namespace ColorScheme
