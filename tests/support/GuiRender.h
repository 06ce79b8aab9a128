#pragma once

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLibraryInfo>
#include <QPalette>
#include <QProcess>
#include <QResource>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// Renders widgets as a user would see them, in a light and a dark theme, and keeps each picture as a
// PNG under the build tree (bin/../screens/<Class>-<state>.png) for a look by eye. Style and font are
// pinned (Fusion, DejaVu Sans 9 pt) so that pictures and layout checks do not follow the machine.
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
    // Bevels and disabled texts in shades of the dark theme, not the light defaults: a disabled control
    // must look disabled and a sunken line must not glare.
    p.setColor(QPalette::Light, QColor(75, 75, 80));
    p.setColor(QPalette::Midlight, QColor(60, 60, 64));
    p.setColor(QPalette::Mid, QColor(35, 35, 38));
    p.setColor(QPalette::Dark, QColor(25, 25, 27));
    p.setColor(QPalette::Shadow, Qt::black);
    const QColor disabledText(128, 128, 128);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

inline void pinStyleAndFont()
{
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
}

// Applies the theme to the application and the widget, on the pinned style and font.
inline void applyTheme(QWidget *widget, Theme theme)
{
    pinStyleAndFont();
    QApplication::setPalette(palette(theme));
    widget->setPalette(palette(theme));
}

// A form's child by its object name; the test stops when the form lacks it.
template<typename T>
T *child(QWidget &parent, const char *name)
{
    T *found = parent.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Where a picture of that name is kept: build/test/screens/<name>.png; a name may hold a folder
// ("walkthrough/1-start"), which is made when missing.
inline QString screenPath(const QString &name)
{
    const QString path
        = QCoreApplication::applicationDirPath() + QStringLiteral("/../screens/") + name + QStringLiteral(".png");
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

inline QImage render(QWidget *widget, const QString &name)
{
    widget->ensurePolished();
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(screenPath(name));
    return image;
}

// The whole screen (a window system's, as under Xvfb; the offscreen platform gives a null image), kept
// like a widget's picture.
inline QImage renderScreen(const QString &name)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QImage image
        = screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    if (!image.isNull())
        image.save(screenPath(name));
    return image;
}

// Colour of a rendered picture of root at a point given in child's coordinates (child is root or one of
// its descendants); invalid outside the picture.
inline QColor colourAt(const QImage &image, const QWidget *root, const QWidget *child, QPoint inChild)
{
    const QPoint p = child == root ? inChild : child->mapTo(root, inChild);
    if (!image.valid(p))
        return {};
    return image.pixelColor(p);
}

// Whether the picture holds a pixel of exactly that colour inside the rectangle (picture coordinates).
inline bool holdsColour(const QImage &image, const QRect &area, const QColor &colour)
{
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (image.pixelColor(x, y) == colour)
                return true;
        }
    }
    return false;
}

// The program's application style sheet of a theme, from its resource bundle (":/res/"), which a test of
// the program's forms registers first; empty when it is not there.
inline QString programStyleSheet(Theme theme)
{
    QFile file(theme == Theme::Dark ? QStringLiteral(":/res/tarnstylesheet_dark.qss")
                                    : QStringLiteral(":/res/tarnstylesheet.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll());
}

// Applies the theme as applyTheme does and sets the program's style sheet of that theme on the
// application, as the program does at start. False when the sheet is not there. clearProgramSheet()
// undoes it for the next test.
inline bool applyProgramTheme(QWidget *widget, Theme theme)
{
    applyTheme(widget, theme);
    const QString sheet = programStyleSheet(theme);
    qApp->setStyleSheet(sheet);
    return !sheet.isEmpty();
}

inline void clearProgramSheet()
{
    qApp->setStyleSheet(QString());
}

// True when every pixel has one colour: nothing was painted but a background.
inline bool isBlank(const QImage &image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

// Registers a plain image of one colour under a resource path (":/img/x.png"), as the program's
// resource bundle provides its images: the image and a one-file collection go to a temporary folder
// and Qt's rcc compiles them.
inline bool registerImage(const QString &path, int width, int height, const QColor &colour)
{
    static QTemporaryDir dir;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    const QString name = path.section(QLatin1Char('/'), -1);
    const QString prefix = path.section(QLatin1Char('/'), 0, -2).mid(1);
    const QString base = dir.filePath(QString::number(qHash(path)));
    QDir().mkpath(base);
    if (!image.save(base + QLatin1Char('/') + name))
        return false;
    QFile qrc(base + QStringLiteral("/images.qrc"));
    if (!qrc.open(QIODevice::WriteOnly))
        return false;
    qrc.write(QStringLiteral("<RCC><qresource prefix=\"%1\"><file>%2</file></qresource></RCC>")
                  .arg(prefix, name)
                  .toUtf8());
    qrc.close();
    const QString rcc = base + QStringLiteral("/images.rcc");
    QProcess proc;
    proc.start(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/rcc"),
               {QStringLiteral("--binary"), qrc.fileName(), QStringLiteral("-o"), rcc});
    return proc.waitForFinished() && proc.exitCode() == 0 && QResource::registerResource(rcc);
}

} // namespace GuiRender
