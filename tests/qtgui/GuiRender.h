#pragma once

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QTest>
#include <QWidget>

// Renders widgets as a user would see them, in a light and a dark theme, and keeps each picture as a
// PNG under the build tree (bin/../renders/<test program>/) for a look by eye.
namespace GuiRender {

enum class Theme { Light, Dark };

inline const char *themeName(Theme theme)
{
    return theme == Theme::Light ? "light" : "dark";
}

// Rows of a data-driven test, one per theme (column "theme", an int).
inline void addThemeRows()
{
    QTest::addColumn<int>("theme");
    QTest::newRow("light") << int(Theme::Light);
    QTest::newRow("dark") << int(Theme::Dark);
}

inline QPalette palette(Theme theme)
{
    if (theme == Theme::Light)
        return QApplication::style()->standardPalette();
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 30), text(230, 230, 230);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    return p;
}

// Applies the theme to the application and the widget.
inline void applyTheme(QWidget *widget, Theme theme)
{
    QApplication::setPalette(palette(theme));
    widget->setPalette(palette(theme));
}

inline QImage render(QWidget *widget, const QString &name)
{
    widget->ensurePolished();
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../renders/")
             + QCoreApplication::applicationName());
    dir.mkpath(QStringLiteral("."));
    image.save(dir.filePath(name + QStringLiteral(".png")));
    return image;
}

} // namespace GuiRender
