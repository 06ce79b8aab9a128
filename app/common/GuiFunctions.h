#pragma once

#include <QColor>
#include <QDateTime>
#include <QHostAddress>
#include <QMap>
#include <QSize>
#include <QString>

#include "tarn2app_export.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QScreen;
class QStatusBar;
class QTabWidget;
class QWidget;

// Small functions every form, dialog and model of the program uses, and the program-wide values they
// share. GUI thread only: nothing here is synchronised.

// Values of colorTheme and of the theme parameters below.
enum ColorTheme : int {
    ColorThemeUnset = 0, // until the program entry sets it
    ColorThemeLight = 1,
    ColorThemeDark = 2,
};

// Colour theme of the program (a ColorTheme value).
TARN2APP_EXPORT extern int colorTheme;
// Available size of the screen that shows the start-up dialog; 1920 x 1080 until the main window's
// initialisation sets it. Forms size widgets relative to it.
TARN2APP_EXPORT extern QSize screenSize;

// Tab titles of the program's pages by page key (0 Charts, 1 Program Setup, 2 Device Setup, 3 Device Link,
// 4 Job Setup Details, 5 Recording on Computer, 6 Program Detection and SEL Setup, 7 Program Epoch Setup,
// 8 Device Settings, 9 Device Info, 10 Device Epoch Settings, 11 Data Settings, 12 Retrieve Data,
// 13 Special Features, 14 Click Detection, 15 Data Server), with their mnemonics. A missing key gives an
// empty title.
TARN2APP_EXPORT extern const QMap<int, QString> pageTitles;

// Sets colorTheme by the platform's colour scheme: dark when it is dark, otherwise light (also when
// unknown).
TARN2APP_EXPORT void setColorThemeFromPlatform();

// Style text of the status bar for a severity level (0 information, 1 work under way or done, 2 advice,
// 3 warning, 4 error; a larger value counts as 4) in a theme (ColorThemeDark dark, any other value light).
TARN2APP_EXPORT QString statusStyleSheet(unsigned level, int theme);

// Shows text in the status bar (null: nothing happens) with the background of its level in the current
// theme. A lifetime above 0 seconds clears the bar once it has passed, unless a later message with a
// lifetime expires after it: every status bar shares one expiry time.
TARN2APP_EXPORT void showStatusMessage(QStatusBar *statusBar, const QString &text, unsigned level,
                                       int lifetimeSec = 0);

// "The job could not be saved to the file "<path>"." and, when it is known, why, after the separator: a space
// for a status line, a line break for a message box.
TARN2APP_EXPORT QString jobNotSavedText(const QString &path, const QString &why, QChar separator = u' ');
// The same of the program settings file: "The program settings could not be saved to the file "<path>"."
TARN2APP_EXPORT QString settingsNotSavedText(const QString &path, const QString &why, QChar separator = u' ');

// The program's default data folder: the user's documents folder + "/Kelvane/" + the program file's
// base name. Only named here, not created.
TARN2APP_EXPORT QString defaultDataFolder();

// Whether a logging folder is usable. With check false (the caller's logging is off) the path is taken
// untested. A missing folder (an empty path counts as missing) is reported in a critical message box
// (title, then message followed by " The path will be Set to the Default value."), the line edit gets the
// default data folder and the result is false; otherwise the line edit gets the path.
TARN2APP_EXPORT bool checkLogDirectory(bool check, const QString &path, QLineEdit *lineEdit,
                                       const QString &title, const QString &message);

// Lets the user pick a folder, starting at the line edit's text. A chosen folder goes into the line edit
// and is returned with native separators; cancelled: the line edit keeps its text and the result is empty.
TARN2APP_EXPORT QString selectDirectory(QLineEdit *lineEdit, QWidget *parent);

// Host address of a text, tolerant of dotted IPv4 texts with empty parts ("192.168..10" reads as
// 192.168.0.10, "10..." as 10.0.0.0); null when the text cannot be read.
TARN2APP_EXPORT QHostAddress hostAddrFromStr(const QString &text);

// Gives the button the text and icon of its checked or unchecked look; an empty string leaves that
// property as it is.
TARN2APP_EXPORT void setCheckedButtonLook(QAbstractButton *button, bool checked, const QString &checkedText,
                                          const QString &checkedIcon, const QString &uncheckedText,
                                          const QString &uncheckedIcon);

// Makes page current when it is a page of tabs and not current yet; otherwise nothing (no signal).
TARN2APP_EXPORT void setCurrentTab(QTabWidget *tabs, QWidget *page);

// Makes the first item whose user-role data equals value current, unless there is none or it is current.
TARN2APP_EXPORT void setComboIndexByData(QComboBox *combo, int value);

// Disables (or enables again) the first item whose user-role data equals value. False when there is no
// such item or the combo box's model is not a standard item model.
TARN2APP_EXPORT bool setComboItemDisabled(QComboBox *combo, int value, bool disable);

// A solid background of the colour for the widget's background role, in every colour group.
TARN2APP_EXPORT void setWidgetBackground(QWidget *widget, const QColor &colour);

// The same for the first line edit found among the widget's descendants, when there is one.
TARN2APP_EXPORT void setChildLineEditColor(QWidget *widget, const QColor &colour);

// Screen of the first native window up the widget's parent chain; the primary screen when the widget is
// null, no ancestor has a native window or that window has no screen.
TARN2APP_EXPORT QScreen *widgetScreen(QWidget *widget);

// The instant secondsSinceEpoch (UTC seconds since 1970) in local time, or in UTC when toUtc is set.
TARN2APP_EXPORT QDateTime dateTimeFromSecs(qint64 secondsSinceEpoch, bool toUtc);
