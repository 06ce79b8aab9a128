/*
 * Holds the helpers the forms share for status messages, file and folder texts, host addresses,
 * widget looks and times. The theme set by setColorThemeFromPlatform picks the style sheet of each
 * status message shown afterwards; one already in the bar keeps its colours until the next. A
 * message with a lifetime writes the one expiry moment, and its timer compares the clock with that
 * moment before clearing the bar. The helpers accept a null widget, and then do nothing or fall
 * back on a default.
 */
#include "app/common/GuiFunctions.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include "app/common/ColorScheme.h"
#include "common/KvlLog.h"

#include <algorithm>
#include <limits>

int colorTheme = ColorThemeUnset;
QSize screenSize(1920, 1080);

// A const at namespace scope is local to its source file unless declared extern first; the
// header's declaration is what lets other files link to this one.
const QMap<int, QString> pageTitles = {
    {0, QStringLiteral("&Charts")},
    {1, QStringLiteral("Program Set&up")},
    {2, QStringLiteral("Device &Setup")},
    {3, QStringLiteral("Device &Link")},
    {4, QStringLiteral("&Job Setup Details")},
    {5, QStringLiteral("Recordin&g on Computer")},
    {6, QStringLiteral("Program De&tection and SEL Setup")},
    {7, QStringLiteral("Program Ep&och Setup")},
    {8, QStringLiteral("Device S&ettings")},
    {9, QStringLiteral("Device &Info")},
    {10, QStringLiteral("Device E&poch Settings")},
    {11, QStringLiteral("&Data Settings")},
    {12, QStringLiteral("&Retrieve Data")},
    {13, QStringLiteral("Special &Features")},
    {14, QStringLiteral("Click Detection")},
    {15, QStringLiteral("Data Server")},
};

namespace {

// When the latest message that was given a lifetime expires; null until the first one.
QDateTime &statusExpiry()
{
    // Built at the first call, so it does not depend on the order in which static objects of
    // different files are initialised.
    static QDateTime expiry;
    return expiry;
}

} // namespace

void setColorThemeFromPlatform()
{
    // The look is read once: a later override or palette change leaves colorTheme alone until this
    // is called again.
    colorTheme = ColorScheme::isDark() ? ColorThemeDark : ColorThemeLight;
}

QString statusStyleSheet(unsigned level, int theme)
{
    // The level is the index into both tables, so they must keep the same five rows. A further
    // level needs a row in each and a higher limit in the clamp below.
    static const char *const light[]
        = {"background-color: rgb(220, 220, 220);", "background-color: rgb(143, 255, 167);",
           "background-color: rgb(255, 255, 0);", "background-color: rgb(255, 115, 0);",
           "background-color: rgb(255, 77, 0);"};
    static const char *const dark[]
        = {"background-color: #262626;", "background-color: #035c15;", "background-color: #808005;",
           "background-color: #994703;", "background-color: #8f2c01;"};
    // A level beyond the table is shown as the most severe rather than read past its end.
    const unsigned row = level > 4 ? 4 : level;
    return QString::fromLatin1(theme == ColorThemeDark ? dark[row] : light[row]);
}

void showStatusMessage(QStatusBar *statusBar, const QString &text, unsigned level, int lifetimeSec)
{
    if (!statusBar)
        return;
    // Set only when it changes: each setting polishes the bar and its labels anew, and a job of many
    // unreachable devices puts a message of one level there at every retry.
    const QString sheet = statusStyleSheet(level, colorTheme);
    if (statusBar->styleSheet() != sheet)
        statusBar->setStyleSheet(sheet);
    statusBar->showMessage(text);
    // A message without a lifetime leaves the expiry as it was, so the timer of an earlier message
    // still clears it: after a 10 s message, an untimed one shown at 4 s goes at 10 s.
    if (lifetimeSec <= 0)
        return;
    statusExpiry() = QDateTime::currentDateTime().addSecs(lifetimeSec);
    // Multiplied in 64 bits and capped, as more than 2147483 s would overflow an int of
    // milliseconds. The bar is also the timer's context object, so the call is dropped when the
    // bar is destroyed first.
    const int delayMs = int(std::min<qint64>(qint64(lifetimeSec) * 1000, std::numeric_limits<int>::max()));
    // A precise timer: a coarse one may fire up to 5 % early, before the expiry it is meant to find
    // passed, and the message would then stay for good.
    QTimer::singleShot(delayMs, Qt::PreciseTimer, statusBar, [statusBar] {
        // A newer message with a later expiry keeps the bar.
        if (QDateTime::currentDateTime() >= statusExpiry())
            showStatusMessage(statusBar, QString(), 0);
    });
}

namespace {

QString notSavedText(const QString &sentence, const QString &path, const QString &why, QChar separator)
{
    // The sentence must hold %1 for the path. The reason is appended after arg() has run, so a
    // percent sign in it is never taken for a placeholder.
    const QString text = sentence.arg(QDir::toNativeSeparators(path));
    return why.isEmpty() ? text : text + separator + why;
}

} // namespace

QString jobNotSavedText(const QString &path, const QString &why, QChar separator)
{
    // The sentence stands as a literal inside translate(), where Qt's extraction tool finds it;
    // handed over as a variable it would be missing from the translation files.
    return notSavedText(
        QCoreApplication::translate("GuiFunctions", "The job could not be saved to the file \"%1\"."), path,
        why, separator);
}

QString settingsNotSavedText(const QString &path, const QString &why, QChar separator)
{
    return notSavedText(QCoreApplication::translate(
                            "GuiFunctions", "The program settings could not be saved to the file \"%1\"."),
                        path, why, separator);
}

QString defaultDataFolder()
{
    // completeBaseName drops only the last suffix: "prog.v2.exe" gives "prog.v2".
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Kelvane/")
           + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

bool checkLogDirectory(bool check, const QString &path, QLineEdit *lineEdit, const QString &title,
                       const QString &message)
{
    // An empty path is tested as such: a relative name would be looked up in the working folder.
    if (!check || (!path.isEmpty() && QFileInfo(path).isDir())) {
        // With check false this is reached untested, so even an empty path is written into the
        // line edit.
        if (lineEdit)
            lineEdit->setText(path);
        return true;
    }
    // The box is modal: the line edit keeps its old text until the user closes it. The default
    // folder put in afterwards is not tested and may not exist yet.
    QMessageBox::critical(nullptr, title,
                          message + QStringLiteral(" The path will be Set to the Default value."));
    if (lineEdit)
        lineEdit->setText(defaultDataFolder());
    return false;
}

QString selectDirectory(QLineEdit *lineEdit, QWidget *parent)
{
    // Links stay unresolved, so a folder picked through a symbolic link keeps the link's path.
    const QString dir = QFileDialog::getExistingDirectory(
        parent, QCoreApplication::translate("GuiFunctions", "Select Directory"),
        lineEdit ? lineEdit->text() : QString(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (dir.isEmpty())
        return {};
    // The line edit gets Qt's forward slashes and the caller the platform's separators: on Windows
    // C:/Data in the field, C:\Data as the result.
    if (lineEdit)
        lineEdit->setText(dir);
    return QDir::toNativeSeparators(dir);
}

QHostAddress hostAddrFromStr(const QString &text)
{
    // The text is read as far as its first NUL, as a C string would be.
    const QByteArray bytes = text.toUtf8();
    QString addr = QString::fromUtf8(bytes.constData());
    // Octets are decimal, as typed into the masked address fields ("192.168.001.020"): an address
    // parser would read a leading zero as octal and reach another host.
    static const QRegularExpression dottedDigits(QStringLiteral("^[0-9.]+$"));
    // Texts with any other character, such as IPv6 addresses or host names, reach the parser with
    // their zeros untouched.
    if (dottedDigits.match(addr).hasMatch()) {
        static const QRegularExpression leadingZeros(QStringLiteral("(^|\\.)0+(?=[0-9])"));
        addr.replace(leadingZeros, QStringLiteral("\\1"));
    }
    QHostAddress ha;
    if (ha.setAddress(addr))
        return ha;
    // The size is read anew at each pass because the text grows. "10..." becomes "10.0..", then
    // "10.0.0."; the last part, with no second dot after it, is filled below.
    for (qsizetype i = 0; i + 1 < addr.size(); ++i) {
        if (addr.at(i) == QLatin1Char('.') && addr.at(i + 1) == QLatin1Char('.'))
            addr.insert(i + 1, QLatin1Char('0'));
    }
    if (addr.endsWith(QLatin1Char('.')))
        addr.append(QLatin1Char('0'));
    if (ha.setAddress(addr))
        return ha;
    KVL_DEBUG("gui") << "hostAddrFromStr: !ha.setAddress(addrConnect.c_str())";
    return {};
}

void setCheckedButtonLook(QAbstractButton *button, bool checked, const QString &checkedText,
                          const QString &checkedIcon, const QString &uncheckedText,
                          const QString &uncheckedIcon)
{
    if (!button)
        return;
    const QString &text = checked ? checkedText : uncheckedText;
    const QString &icon = checked ? checkedIcon : uncheckedIcon;
    if (!icon.isEmpty())
        button->setIcon(QIcon(icon));
    if (!text.isEmpty())
        button->setText(text);
}

void setCurrentTab(QTabWidget *tabs, QWidget *page)
{
    if (!tabs || !page)
        return;
    // A page that is not in this tab widget gives -1, which the test below turns into no change.
    const int index = tabs->indexOf(page);
    if (index >= 0 && index != tabs->currentIndex())
        tabs->setCurrentIndex(index);
}

void setComboIndexByData(QComboBox *combo, int value)
{
    if (!combo)
        return;
    // A value that no item holds gives -1, and the combo box then keeps its selection without
    // emitting a change signal.
    const int index = combo->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0 && index != combo->currentIndex())
        combo->setCurrentIndex(index);
}

bool setComboItemDisabled(QComboBox *combo, int value, bool disable)
{
    if (!combo)
        return false;
    const int index = combo->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // The enabled flag is set through the item, which only a QStandardItemModel offers. QComboBox
    // makes such a model by default; one given another kind fails the cast.
    auto *model = qobject_cast<QStandardItemModel *>(combo->model());
    if (index < 0 || !model)
        return false;
    QStandardItem *item = model->item(index, 0);
    if (!item)
        return false;
    // Only the enabled bit changes; the item's other flags stay. A disabled item that is current
    // remains current, and setComboIndexByData can still select it, since the flag stops only the
    // user's choice.
    item->setFlags(disable ? item->flags() & ~Qt::ItemIsEnabled : item->flags() | Qt::ItemIsEnabled);
    return true;
}

void setWidgetBackground(QWidget *widget, const QColor &colour)
{
    if (!widget)
        return;
    // This is a copy, so the widget changes only at setPalette, and its other roles, such as the
    // text colour, are kept.
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::All, widget->backgroundRole(), QBrush(colour, Qt::SolidPattern));
    widget->setPalette(palette);
}

void setChildLineEditColor(QWidget *widget, const QColor &colour)
{
    if (!widget)
        return;
    // The whole subtree is searched, which also reaches the edit that a spin box or an editable
    // combo box keeps inside it.
    if (auto *edit = widget->findChild<QLineEdit *>(QString(), Qt::FindChildrenRecursively))
        setWidgetBackground(edit, colour);
}

QScreen *widgetScreen(QWidget *widget)
{
    // Child widgets mostly have no native window of their own, so the walk climbs to one that has.
    // parentWidget also leads from a dialog to its owner, so a dialog without a native window yet
    // takes its owner's screen.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (QWindow *window = w->windowHandle()) {
            if (QScreen *screen = window->screen())
                return screen;
            // The nearest native window decides: when it has no screen, those further up are not
            // asked.
            break;
        }
    }
    return QGuiApplication::primaryScreen();
}

QDateTime dateTimeFromSecs(qint64 secondsSinceEpoch, bool toUtc)
{
    // toUTC changes how the instant is expressed, not the instant: where local time is an hour
    // ahead, 0 is 01:00 local and 00:00 UTC.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::LocalTime);
    return toUtc ? local.toUTC() : local;
}
