#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QPalette>
#include <QProcess>
#include <QRegularExpression>
#include <QResource>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "qtgui/widgets/DarkPalette.h"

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

// The light theme is the style's own palette; the dark one is the program's (as a dark desktop gives it,
// and as the program sets it when the dark look is forced).
inline QPalette palette(Theme theme)
{
    return theme == Theme::Light ? QApplication::style()->standardPalette() : kvlDarkPalette();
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
    QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/../screens/") + name
                   + QStringLiteral(".png");
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

inline QImage render(QWidget *widget, const QString &name)
{
    widget->ensurePolished();
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(screenPath(name));
    return image;
}

// The whole screen (a window system's, as under Xvfb; the offscreen platform gives a null image), kept
// like a widget's picture.
inline QImage renderScreen(const QString &name)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QImage image = screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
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

// WCAG 2's relative luminance of a colour and contrast ratio of two (1 to 21; 4.5 is the least for text).
inline double luminance(const QColor &colour)
{
    auto linear = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
           + 0.0722 * linear(colour.blueF());
}
inline double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a reader sees in a rectangle of a picture: its ground (the commonest colour) and its ink (the
// colour whose luminance lies farthest from the ground's: the cores of the glyphs' strokes).
struct Ink
{
    QColor ground;
    QColor ink;
    double ratio = 1.0;
};
inline Ink inkIn(const QImage &image, const QRect &area)
{
    const QRect r = area.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    }
    Ink ink;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ink.ground = QColor(it.key());
        }
    }
    ink.ink = ink.ground;
    const double ground = luminance(ink.ground);
    double farthest = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double d = std::abs(luminance(QColor(it.key())) - ground);
        if (d > farthest) {
            farthest = d;
            ink.ink = QColor(it.key());
        }
    }
    ink.ratio = contrastRatio(ink.ground, ink.ink);
    return ink;
}

// The texts a user reads in a rendered picture of root that contrast with their ground by less than
// minimum: the labels and the table cells that are shown, enabled and hold text. Each is named as
// "<object name or class> \"<text>\": <ratio> (<ink> on <ground>)". Widgets named in exempt are left out
// (colours fixed for them on purpose, e.g. status colours).
inline QStringList poorContrast(const QImage &image, QWidget *root, const QStringList &exempt = {},
                                double minimum = 4.5)
{
    QStringList poor;
    // The part of a rectangle of owner that its ancestors up to root leave in sight (scroll areas,
    // splitters), in root's coordinates.
    auto inSight = [root](const QWidget *owner, const QRect &inOwner) {
        QRect r(owner->mapTo(root, inOwner.topLeft()), inOwner.size());
        for (const QWidget *w = owner; w && w != root; w = w->parentWidget())
            r &= QRect(w->mapTo(root, QPoint(0, 0)), w->size());
        return r;
    };
    auto check = [&](const QWidget *owner, const QRect &inOwner, const QString &text) {
        const QRect shown = inSight(owner, inOwner).intersected(image.rect());
        if (shown.width() < 4 || shown.height() < 6)
            return;
        const Ink ink = inkIn(image, shown);
        if (ink.ratio >= minimum)
            return;
        const QString name = owner->objectName().isEmpty()
                                 ? QString::fromLatin1(owner->metaObject()->className())
                                 : owner->objectName();
        poor << QStringLiteral("%1 \"%2\": %3 (%4 on %5)")
                    .arg(name, text.left(40))
                    .arg(ink.ratio, 0, 'f', 2)
                    .arg(ink.ink.name(), ink.ground.name());
    };
    // A window of its own (a message box over root) is not in root's picture.
    auto shownAndEnabled = [root](const QWidget *w) {
        return w->isVisibleTo(root) && w->isEnabled() && w->window() == root->window();
    };
    for (QLabel *label : root->findChildren<QLabel *>()) {
        const QString text = label->text();
        if (!shownAndEnabled(label) || exempt.contains(label->objectName()) || text.trimmed().isEmpty()
            || text.contains(QLatin1String("<img")) || !label->pixmap().isNull())
            continue;
        check(label, label->contentsRect(), text);
    }
    for (QAbstractItemView *view : root->findChildren<QAbstractItemView *>()) {
        if (!shownAndEnabled(view) || exempt.contains(view->objectName()) || !view->model())
            continue;
        const QAbstractItemModel *model = view->model();
        for (int row = 0; row < std::min(model->rowCount(), 30); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                const QString text = index.data().toString();
                if (text.trimmed().isEmpty())
                    continue;
                const QRect cell = view->visualRect(index).intersected(view->viewport()->rect());
                if (!cell.isEmpty())
                    check(view->viewport(), cell.adjusted(1, 1, -1, -1), text);
            }
        }
    }
    return poor;
}

// Texts under root that a user sees cut: a shown label without word wrap narrower than its text, a
// word-wrapped one narrower than its longest word or lower than its wrapped lines, a shown button, check
// box or radio button narrower than its size hint and a combo box squeezed below its minimum size (its
// text then overruns or is cut), and any of them that root or a widget between does not show whole (a
// text in a scroll area's contents counts as shown: it is scrolled to). Each is named as "<object name
// or class> \"<text>\": <what>".
inline QStringList cutTexts(QWidget *root)
{
    QStringList cut;
    auto note = [&cut](const QWidget *w, const QString &text, const QString &what) {
        const QString name
            = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        cut << QStringLiteral("%1 \"%2\": %3").arg(name, text.left(40), what);
    };
    auto narrow = [&note](const QWidget *w, const QString &text, int width, int needed) {
        if (needed > width)
            note(w, text, QStringLiteral("%1 < %2").arg(width).arg(needed));
    };
    // Whether root shows w only in part: a widget up to root cuts its rectangle, or a scroll area cuts
    // its width (a text scrolled to sideways is not read; one scrolled to downwards is, and beyond the
    // scroll area's contents nothing more is asked). What a widget inside root keeps wholly out of
    // sight, or keeps while it is held smaller than its contents need (a collapsed group), is put away
    // on purpose, not cut.
    auto collapsed = [](const QWidget *up) {
        const QSize needed = up->layout() ? up->layout()->minimumSize() : QSize();
        return up->maximumHeight() < needed.height() || up->maximumWidth() < needed.width();
    };
    auto partShown = [root, &collapsed](const QWidget *w) {
        const QRect whole(w->mapTo(root, QPoint(0, 0)), w->size());
        QRect shown = whole;
        auto rectOf = [root](const QWidget *up) {
            return QRect(up == root ? QPoint(0, 0) : up->mapTo(root, QPoint(0, 0)), up->size());
        };
        for (const QWidget *up = w->parentWidget(); up; up = up->parentWidget()) {
            shown &= rectOf(up);
            if (shown.isEmpty())
                return up == root;
            if (up != root && collapsed(up))
                return false;
            if (up == root)
                break;
            const QWidget *viewport = up->parentWidget();
            if (viewport && qobject_cast<QAbstractScrollArea *>(viewport->parentWidget())) {
                const QRect sight = rectOf(viewport);
                shown.setLeft(std::max(shown.left(), sight.left()));
                shown.setRight(std::min(shown.right(), sight.right()));
                break;
            }
        }
        return shown != whole;
    };
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(root) || w->width() <= 0 || w->window() != root->window())
            continue;
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            text = label->text();
            if (text.trimmed().isEmpty() || !label->pixmap().isNull() || Qt::mightBeRichText(text))
                continue;
            const QFontMetrics metrics = label->fontMetrics();
            const int width = label->contentsRect().width() - 2 * std::max(0, label->margin()) + 1;
            if (label->wordWrap()) {
                int widest = 0;
                for (const QString &word :
                     text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                    widest = std::max(widest, metrics.horizontalAdvance(word));
                narrow(label, text, width, widest);
                const int lines = label->heightForWidth(label->width());
                if (lines > label->height() + 1)
                    note(label, text, QStringLiteral("%1 high < %2").arg(label->height()).arg(lines));
            } else {
                narrow(label, text, width, metrics.horizontalAdvance(text));
            }
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            text = button->text();
            if (text.isEmpty())
                continue;
            narrow(button, text, button->width(), button->sizeHint().width());
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            text = combo->currentText();
            narrow(combo, text, combo->width(), combo->minimumSizeHint().width());
        } else {
            continue;
        }
        if (partShown(w))
            note(w, text, QStringLiteral("not shown whole"));
    }
    return cut;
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
