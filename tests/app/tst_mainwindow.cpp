#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include "app/common/GuiFunctions.h"
#include "app/common/InstanceSlots.h"
#include "app/devicepanel/CFormDeviceSettings.h"
#include "app/devicepanel/CFormDeviceSetup.h"
#include "app/jobsetup/CFormTarnJobDetails.h"
#include "app/jobsetup/CFormTarnSetup.h"
#include "app/shell/CDlgSplash.h"
#include "app/shell/MainWindow.h"
#include "app/shell/PlatformServices.h"
#include "app/shell/PowerEvents.h"
#include "app/shell/TarnResources.h"
#include "common/KvlNetHostInfo.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/FileLines.h"
#include "support/GuiRender.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDriver.h"

using GuiRender::Theme;

namespace {

using MainWindowFixture::iniPath;
using MainWindowFixture::makeSplashedWindow;
using MainWindowFixture::makeWindow;
using MainWindowFixture::Recorders;
using MainWindowFixture::writeIni;

template<typename T>
T *child(QWidget *w, const char *name)
{
    return GuiRender::child<T>(*w, name);
}

// Clicks the dialog's OK once the main window has been initialised behind it, as a user who waits would.
ModalDriver::Answer okAfterInit(std::function<void(CDlgSplash *)> before = {})
{
    return [before](QWidget *modal) {
        auto *dialog = qobject_cast<CDlgSplash *>(modal);
        QVERIFY(dialog);
        if (before)
            before(dialog);
        QTimer::singleShot(1000, dialog, [dialog] { child<QPushButton>(dialog, "btnOK")->click(); });
    };
}

// Whether the version and build lines lie over the picture, as the dialog shows them, rather than below it
// over the options.
bool versionLinesOverPicture(QWidget *dialog)
{
    const auto shown = [dialog](QWidget *w) {
        return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size());
    };
    const QRect picture = shown(child<QLabel>(dialog, "lblImage"));
    return picture.contains(shown(child<QLabel>(dialog, "lblAppVer")))
           && picture.contains(shown(child<QLabel>(dialog, "lblBuildTime")));
}

// Sets the last job aside for a test that writes its own; the returned guard puts it back, dropping what the
// test left there and its backup.
auto lastJobAside()
{
    const QString lastJob = MainWindow::lastJobPath();
    QFile::rename(lastJob, lastJob + ".aside");
    return qScopeGuard([lastJob] {
        QFile::remove(lastJob);
        QFile::remove(lastJob + ".bak");
        QFile::rename(lastJob + ".aside", lastJob);
    });
}

// Rewrites a file with each text replaced by its typo.
bool putTypos(const QString &path, const QList<std::pair<QByteArray, QByteArray>> &typos)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    file.close();
    for (const auto &[text, typo] : typos)
        bytes.replace(text, typo);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Saves the job the setup page shows through "Save Job As ...", the file dialog answered with the path.
void saveJobAsFrom(MainWindow &window, const QString &path)
{
    ModalDriver modals;
    modals.answerWith([path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    });
    child<QPushButton>(&window, "btnSaveAs")->click();
    QCOMPARE(modals.count(), 1);
}

QStringList visibleChildren(QWidget *dialog)
{
    QStringList names;
    for (QWidget *w : dialog->findChildren<QWidget *>()) {
        if (w->isVisibleTo(dialog) && !w->objectName().isEmpty()
            && !w->objectName().startsWith(QLatin1String("qt_")))
            names << w->objectName();
    }
    names.sort();
    return names;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        colorTheme = 1;
    }
    void init() { QFile::remove(iniPath()); }
    void cleanup() { GuiRender::clearProgramSheet(); }

    void geometryFit_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1920, 1080);
        QTest::newRow("inside") << screen << QRect(100, 100, 800, 600) << false << QRect(100, 100, 800, 600);
        QTest::newRow("touching the edges")
            << screen << QRect(0, 0, 1920, 1080) << false << QRect(0, 0, 1920, 1080);
        QTest::newRow("one pixel beyond")
            << screen << QRect(0, 0, 1921, 1080) << false << QRect(144, 81, 1632, 918);
        QTest::newRow("first run") << screen << QRect(0, 0, 0, 0) << false << QRect(144, 81, 1632, 918);
        QTest::newRow("height 0") << screen << QRect(10, 10, 500, 0) << false << QRect(144, 81, 1632, 918);
        QTest::newRow("first run maximised")
            << QRect(1920, 40, 1366, 728) << QRect(0, 0, 0, 0) << true << QRect(1920, 40, 1161, 618);
        // From the desktop origin, not from the second screen's corner.
        QTest::newRow("off the second screen")
            << QRect(1920, 0, 1366, 768) << QRect(0, 0, 800, 600) << false << QRect(102, 57, 1161, 652);
    }
    void geometryFit()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, saved);
        QFETCH(bool, maximized);
        QFETCH(QRect, expected);
        SProgramSettings s;
        s.posX = saved.x();
        s.posY = saved.y();
        s.width = saved.width();
        s.height = saved.height();
        s.isMaximized = maximized;
        WindowGeometry::fitSaved(s, available);
        QCOMPARE(QRect(s.posX, s.posY, s.width, s.height), expected);
    }

    void geometryApplyAndStore()
    {
        SProgramSettings s;
        s.posX = 10;
        s.posY = 20;
        s.width = 800;
        s.height = 600;
        QCOMPARE(WindowGeometry::toApply(s, 30), QRect(10, 50, 800, 600)); // above the title bar
        s.posY = 30;
        QCOMPARE(WindowGeometry::toApply(s, 30), QRect(10, 30, 800, 600));

        WindowGeometry::store(s, QPoint(0, 0), QSize(1920, 1040), true, 30);
        QCOMPARE(QRect(s.posX, s.posY, s.width, s.height), QRect(192, 134, 1440, 780));
        QVERIFY(s.isMaximized);
        WindowGeometry::store(s, QPoint(5, 7), QSize(1000, 700), false, 30);
        QCOMPARE(QRect(s.posX, s.posY, s.width, s.height), QRect(5, 37, 1000, 700));
        QVERIFY(!s.isMaximized);
    }

    void settingsFile()
    {
        SProgramSettings missing;
        missing.read(iniPath());
        QVERIFY(missing.firstRun);
        QCOMPARE(missing.isSplitterVert, true); // defaults kept

        SProgramSettings out;
        out.startJob = 1;
        out.askAgain = 1;
        out.posX = -5;
        out.posY = 12;
        out.width = 1000;
        out.height = 800;
        out.isMaximized = true;
        out.isSplitterVert = false;
        out.arrayRegime = false;
        out.checkSameFFTWAVRate = false;
        out.timeUTC = false;
        QDir().mkpath(QFileInfo(iniPath()).path());
        out.write(iniPath());
        SProgramSettings in;
        in.read(iniPath());
        QVERIFY(!in.firstRun);
        QCOMPARE(QList<int>({in.startJob, in.askAgain, in.posX, in.posY, in.width, in.height, in.isMaximized,
                             in.isSplitterVert, in.arrayRegime, in.checkSameFFTWAVRate}),
                 QList<int>({1, 1, -5, 12, 1000, 800, 1, 0, 0, 0}));
        QVERIFY(in.timeUTC); // not stored
        QSettings raw(iniPath(), QSettings::IniFormat);
        QCOMPARE(raw.allKeys().size(), 10);

        // A key missing from an existing file reads false, not its default.
        writeIni({{QStringLiteral("startJob"), 0}});
        SProgramSettings partial;
        partial.read(iniPath());
        QVERIFY(!partial.isSplitterVert);
        QVERIFY(!partial.arrayRegime);

        // A value that cannot be read is named and, unchanged, written back as it stands, with a key the
        // program does not know (named as not taken in); the previous file is the backup.
        const QByteArray typo = "[General]\nstartJob=1\narrayRegime=ture\naskAgain=1x\nmine=kept\n";
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(typo);
        file.close();
        SProgramSettings damaged;
        damaged.read(iniPath());
        QVERIFY(damaged.arrayRegime);
        QCOMPARE(damaged.askAgain, 0);
        QCOMPARE(damaged.problems(), QStringList({"IniProg.ini: askAgain is not a number",
                                                  "IniProg.ini: arrayRegime is not true or false",
                                                  "IniProg.ini: mine was not taken in"}));
        QVERIFY(damaged.hasStartChoice());
        damaged.width = 640;
        damaged.write(iniPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        QVERIFY2(written.startsWith("[General]\nstartJob=1\narrayRegime=ture\naskAgain=1x\nmine=kept\n")
                     && written.contains("\nwidth=640\n"),
                 written.constData());
        QFile backup(iniPath() + ".bak");
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), typo);
        QVERIFY(backup.remove());

        // A folder of that name is no settings file.
        QFile::remove(iniPath());
        QVERIFY(QDir().mkpath(iniPath()));
        SProgramSettings folder;
        folder.read(iniPath());
        QVERIFY(folder.firstRun);
        QVERIFY(QDir().rmdir(iniPath()));
    }

    // Damaged settings files, read and written as the program does at start and close: what could not be
    // read is named and costs only itself; the write keeps every line as it stands but the edited one, and
    // the previous file is the backup.
    void damagedSettingsFilesKeepTheirLines_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("problem");

        SProgramSettings defaults;
        defaults.startJob = 1;
        defaults.posX = 12;
        defaults.width = 1000;
        defaults.height = 800;
        QDir().mkpath(QFileInfo(iniPath()).path());
        QFile::remove(iniPath());
        defaults.write(iniPath());
        QFile in(iniPath());
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray ini = in.readAll();
        in.close();
        QFile::remove(iniPath());
        const auto replaced = [&ini](const QByteArray &what, const QByteArray &with) {
            const qsizetype at = ini.indexOf(what);
            return at < 0 ? QByteArray("<" + what + " not in the fixture>")
                          : QByteArray(ini).replace(at, what.size(), with);
        };
        QTest::newRow("as written") << ini << QString();
        QTest::newRow("typo in a number") << replaced("posX=12", "posX=12x") << "posX is not a number";
        QTest::newRow("typo in a start-up flag")
            << replaced("startJob=1", "startJob=yes") << "startJob is not a number";
        QTest::newRow("typo in a flag")
            << replaced("isMaximized=false", "isMaximized=flase") << "isMaximized is not true or false";
        QTest::newRow("misspelt key") << replaced("startJob=1", "startJbo=1") << "startJbo was not taken in";
        // A number beyond its field: its low bits would be another value.
        QTest::newRow("width beyond 32 bits")
            << replaced("width=1000", "width=99999999999") << "width is not a number from 0 to 2147483647";
        // A size below 0 is no window: read as a missing one, which the window's fitting replaces.
        QTest::newRow("negative width")
            << replaced("width=1000", "width=-5") << "width is not a number from 0 to 2147483647";
        QTest::newRow("start-up choice beyond a byte")
            << replaced("startJob=1", "startJob=257") << "startJob is not a number from 0 to 255";
        // Bytes that are no UTF-8 are shown as the bytes they are, not as the U+FFFD they read as.
        QTest::newRow("misspelt key of bytes that are no UTF-8")
            << replaced("startJob=1", "start\xffJob=1") << "start\\xffJob was not taken in";
        QTest::newRow("misspelt group of bytes that are no UTF-8")
            << replaced("[General]", "[Gen\xe3ral]")
            << "[Gen\\xe3ral] arrayRegime, askAgain, checkSameFFTWAVRate and 7 more were not taken in";
        QTest::newRow("misspelt group")
            << replaced("[General]", "[Genral]")
            << "[Genral] arrayRegime, askAgain, checkSameFFTWAVRate and 7 more were "
               "not taken in";
        QTest::newRow("empty") << QByteArray() << "IniProg.ini: the file is empty.";
        QTest::newRow("cut short") << ini.left(ini.indexOf("width=") + 3) << "(no key or group)";
        QByteArray zeros = ini;
        const qsizetype line = ini.indexOf("posY=");
        zeros.replace(line, ini.indexOf('\n', line) - line, QByteArray(ini.indexOf('\n', line) - line, '\0'));
        QTest::newRow("zero-filled line") << zeros << "(zero bytes)";
        QTest::newRow("UTF-16") << FileLines::utf16(ini) << "UTF-16 text (read, and kept so)";
        QTest::newRow("UTF-16 without a byte-order mark")
            << FileLines::utf16(ini, false) << "UTF-16 text without a byte-order mark (read, and kept so)";
        QTest::newRow("CRLF") << QByteArray(ini).replace("\n", "\r\n") << QString();
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + ini << QString();
        QTest::newRow("huge line") << replaced("posX=", QByteArray(1 << 20, 'x') + "\nposX=")
                                   << "(no key or group)";
        QTest::newRow("duplicate groups") << ini + "\n[Mine]\na=1\n[Mine]\nb=2\n[General]\nposY=3\n"
                                          << "group [Mine] appears more than once";
    }
    void damagedSettingsFilesKeepTheirLines()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, problem);
        QFile out(iniPath());
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(file);
        out.close();
        const auto readBack = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };
        const auto cleanup = qScopeGuard([] { QFile::remove(iniPath() + ".bak"); });
        SProgramSettings read;
        read.read(iniPath());
        QCOMPARE(readBack(iniPath()), file);
        QVERIFY(!read.firstRun);
        const QString problems = read.problems().join(u'\n');
        if (problem.isEmpty())
            QVERIFY2(problems.isEmpty(), qPrintable(problems));
        else
            QVERIFY2(problems.startsWith("IniProg.ini: ") && problems.contains(problem),
                     qPrintable(problems));

        read.height = 777;
        read.write(iniPath());
        const QByteArray written = readBack(iniPath());
        FileLines::verifyLinesKept(file, written, {"height"});
        QVERIFY(FileLines::linesOf(written).contains("height=777"));
        QCOMPARE(readBack(iniPath() + ".bak"), file);
        SProgramSettings again;
        again.read(iniPath());
        QCOMPARE(
            QList<int>({again.startJob, again.askAgain, again.posX, again.posY, again.width, again.height,
                        again.isMaximized, again.isSplitterVert, again.arrayRegime,
                        again.checkSameFFTWAVRate}),
            QList<int>({read.startJob, read.askAgain, read.posX, read.posY, read.width, 777, read.isMaximized,
                        read.isSplitterVert, read.arrayRegime, read.checkSameFFTWAVRate}));
    }

    // First run: the options dialog with "Don't ask again" checked and "Work With Saved Job" chosen; the
    // window comes up with the replacement geometry; closing the dialog stores askAgain=1, startJob=1.
    void firstRun_data() { GuiRender::addThemeRows(); }
    void firstRun()
    {
        QFETCH(int, theme);
        const Theme t = Theme(theme);
        ModalDriver modals;
        QStringList checked;
        QImage picture;
        bool linesOverPicture = false;
        modals.answerWith(okAfterInit([&](CDlgSplash *dialog) {
            GuiRender::applyTheme(dialog, t);
            for (const char *name : {"chbDontAsk", "rdbWorkWithOld", "rdbStartNew", "chbVerticalSplitter",
                                     "chbArrayRegime", "chbSameFFTWAVRates", "chbTimeUTC"}) {
                if (child<QAbstractButton>(dialog, name)->isChecked())
                    checked << QLatin1String(name);
            }
            linesOverPicture = versionLinesOverPicture(dialog);
            picture
                = GuiRender::render(dialog, QStringLiteral("CDlgSplash-firstrun-") + GuiRender::themeName(t));
        }));
        Recorders rec;
        auto window = makeWindow(rec);
        QCOMPARE(modals.count(), 1);
        QCOMPARE(modals.seen().at(0).className, QStringLiteral("CDlgSplash"));
        QCOMPARE(checked, QStringList({"chbDontAsk", "rdbWorkWithOld", "chbVerticalSplitter",
                                       "chbArrayRegime", "chbSameFFTWAVRates", "chbTimeUTC"}));
        QVERIFY(!GuiRender::isBlank(picture));
        // On this screen, shorter than the form was drawn for, as on any other.
        QVERIFY(linesOverPicture);
        QVERIFY(window->isInitialised());
        // All was read: no box.
        QVERIFY(!window->unreadableBox());

        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(screenSize, available.size());
        const SProgramSettings &s = window->progSettings();
        QCOMPARE(QRect(s.posX, s.posY, s.width, s.height),
                 QRect(int(0.075 * available.width()), int(0.075 * available.height()),
                       int(0.85 * available.width()), int(0.85 * available.height())));
        // The window's minimum size holds on a screen smaller than it.
        QCOMPARE(window->geometry().size(), QSize(s.width, s.height).expandedTo(window->minimumSize()));
        QCOMPARE(window->geometry().x(), s.posX);

        QSettings ini(iniPath(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("askAgain")).toInt(), 1);
        QCOMPARE(ini.value(QStringLiteral("startJob")).toInt(), 1);
        QCOMPARE(instanceNumber, 1);
    }

    // "Start New Job" chosen at start over a saved "Work With Saved Job": the restored job is cleared at
    // once and the Device Settings tab comes to the front, where the restore had shown Device Link.
    void startNewJobAtStart()
    {
        writeIni({{QStringLiteral("askAgain"), 0}, {QStringLiteral("startJob"), 1}});
        ModalDriver modals;
        modals.answerWith(okAfterInit(
            [](CDlgSplash *dialog) { child<QRadioButton>(dialog, "rdbStartNew")->setChecked(true); }));
        Recorders rec;
        auto window = makeWindow(rec);
        QCOMPARE(window->progSettings().startJob, 0);
        auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("mainTabWdg"));
        QCOMPARE(tabs->currentWidget(), static_cast<QWidget *>(window->formDeviceSetup()));
        QCOMPARE(window->formDeviceSetup()->currentPage(),
                 static_cast<QWidget *>(window->formDeviceSetup()->m_settingsPage));
        QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value(QStringLiteral("startJob")).toInt(), 0);
    }

    // The dialog closed before its timer: the window is still initialised, once.
    void closedBeforeTimer()
    {
        ModalDriver modals;
        int ends = 0;
        modals.answerWith([&](QWidget *modal) {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *w = qobject_cast<MainWindow *>(top))
                    connect(w, &MainWindow::signalEndInitProg, modal, [&ends] { ++ends; });
            }
            qobject_cast<QDialog *>(modal)->reject();
        });
        Recorders rec;
        // A timer far beyond the test's run: only the closing can have initialised the window.
        const int delayMs = 600000;
        QElapsedTimer clock;
        clock.start();
        auto window = makeWindow(rec, delayMs);
        QVERIFY(clock.elapsed() < delayMs);
        QVERIFY(window->isInitialised());
        QCOMPARE(ends, 1);
        QTest::qWait(200);
        QCOMPARE(ends, 1);
        window->initAfterSplash(nullptr);
        QCOMPARE(ends, 1);
    }

    // "Don't ask again": only the picture with version and build, closed by the initialisation, and
    // nothing stored when it closes.
    void plainSplash()
    {
        writeIni({{QStringLiteral("askAgain"), 1}, {QStringLiteral("startJob"), 0}});
        ModalDriver modals(QStringLiteral("CDlgSplash-splash"));
        QStringList shown;
        QString version, build;
        bool linesOverPicture = false;
        int besidePicture = -1;
        modals.answerWith([&](QWidget *modal) {
            shown = visibleChildren(modal);
            linesOverPicture = versionLinesOverPicture(modal);
            besidePicture = modal->width() - child<QLabel>(modal, "lblImage")->width();
            version = child<QLabel>(modal, "lblAppVer")->text();
            build = child<QLabel>(modal, "lblBuildTime")->text();
        });
        Recorders rec;
        auto window = makeWindow(rec);
        QVERIFY(window->isInitialised());
        QCOMPARE(modals.count(), 1);
        QCOMPARE(shown.join(QLatin1Char(',')),
                 QStringLiteral("layoutWidget,lblAppVer,lblBuildTime,lblImage"));
        QVERIFY(linesOverPicture);
        // The picture fills the dialog but for the layout's margins: no bare strip beside it.
        QCOMPARE(besidePicture, 2);
        QCOMPARE(version,
                 QStringLiteral("<p style=\"color: rgb(0, 255, 0); font-size: 10px; \">Version: 1.0.4</p>"));
        QVERIFY(QRegularExpression(
                    QStringLiteral("^<p style=\"color: rgb\\(0, 255, 0\\); font-size: 10px; \">Build: "
                                   "\\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}</p>$"))
                    .match(build)
                    .hasMatch());
        QSettings ini(iniPath(), QSettings::IniFormat);
        QVERIFY(!ini.contains(QStringLiteral("width")));
    }

    // Toggling the chart orientation at start: a note that it takes effect after a restart.
    void startupEditShowsRestartNote()
    {
        writeIni({{QStringLiteral("askAgain"), 0}, {QStringLiteral("isSplitterVert"), true}});
        ModalDriver modals;
        modals.answerWith(okAfterInit(
            [](CDlgSplash *dialog) { child<QCheckBox>(dialog, "chbVerticalSplitter")->toggle(); }));
        modals.answer(QMessageBox::Ok);
        Recorders rec;
        auto window = makeWindow(rec);
        QCOMPARE(modals.count(), 2);
        QCOMPARE(modals.seen().at(1).title, QStringLiteral("Tarn II"));
        QCOMPARE(
            modals.seen().at(1).text,
            QStringLiteral("Some of the new parameters be available only after restarting the program."));
        QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value(QStringLiteral("isSplitterVert")).toBool(),
                 false);
    }

    void programInit_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<bool>("toggleVertical");
        QTest::addColumn<bool>("toggleArray");
        QTest::addColumn<int>("answer"); // to the restart question
        QTest::addColumn<int>("restarts");
        QTest::newRow("unchanged, light") << int(Theme::Light) << false << false << 0 << 0;
        QTest::newRow("unchanged, dark") << int(Theme::Dark) << false << false << 0 << 0;
        QTest::newRow("orientation, restart")
            << int(Theme::Light) << true << false << int(QMessageBox::Yes) << 1;
        QTest::newRow("orientation and array, no restart")
            << int(Theme::Light) << true << true << int(QMessageBox::No) << 0;
        QTest::newRow("array off") << int(Theme::Light) << false << true << 0 << 0;
    }
    void programInit()
    {
        QFETCH(int, theme);
        QFETCH(bool, toggleVertical);
        QFETCH(bool, toggleArray);
        QFETCH(int, answer);
        QFETCH(int, restarts);
        writeIni({{QStringLiteral("askAgain"), 1},
                  {QStringLiteral("isSplitterVert"), true},
                  {QStringLiteral("arrayRegime"), true}});
        Recorders rec;
        std::unique_ptr<MainWindow> window = makeSplashedWindow(rec);
        const Theme t = Theme(theme);
        QVERIFY(GuiRender::applyProgramTheme(window.get(), t));

        ModalDriver modals;
        QStringList hidden;
        modals.answerWith([&](QWidget *modal) {
            auto *dialog = qobject_cast<CDlgSplash *>(modal);
            GuiRender::applyTheme(dialog, t);
            for (const char *name : {"chbArrayRegime", "chbVerticalSplitter"}) {
                if (!child<QWidget>(dialog, name)->isVisibleTo(dialog))
                    hidden << QLatin1String(name);
            }
            GuiRender::render(dialog, QStringLiteral("CDlgSplash-programinit-") + GuiRender::themeName(t));
            // The two hidden options come back with Ctrl+A.
            dialog->setArrayEnabled(true);
            dialog->setVertChartsEnabled(true);
            if (toggleVertical)
                child<QCheckBox>(dialog, "chbVerticalSplitter")->toggle();
            if (toggleArray)
                child<QCheckBox>(dialog, "chbArrayRegime")->toggle();
            child<QPushButton>(dialog, "btnOK")->click();
        });
        if (toggleVertical)
            modals.answer(QMessageBox::StandardButton(answer));
        window->findChild<QAction *>(QStringLiteral("actProgramInit"))->trigger();

        QCOMPARE(hidden, QStringList({"chbArrayRegime", "chbVerticalSplitter"}));
        QCOMPARE(modals.count(), toggleVertical ? 2 : 1);
        if (toggleVertical) {
            QCOMPARE(
                modals.seen().at(1).text,
                QStringLiteral("You changed charts orientation. New orientation will be available only after "
                               "restarting the program. Restart the program?"));
            QCOMPARE(
                QSettings(iniPath(), QSettings::IniFormat).value(QStringLiteral("isSplitterVert")).toBool(),
                false);
        }
        QCOMPARE(rec.starter->programs.size(), restarts);
        const bool labelled = toggleArray && restarts == 0;
        QCOMPARE(window->arrayModeLabel() != nullptr, labelled);
        if (labelled) {
            QCOMPARE(window->arrayModeLabel()->text(), QStringLiteral("<b>Not in Array Mode</b>"));
            QCOMPARE(window->arrayModeLabel()->styleSheet(),
                     QStringLiteral("background-color: yellow; color: black;"));
            window->showArrayModeLabel();
            const QList<QLabel *> labels = window->statusBar()->findChildren<QLabel *>();
            QCOMPARE(std::count_if(labels.begin(), labels.end(),
                                   [](QLabel *l) { return l->text().contains(QLatin1String("Array Mode")); }),
                     1);
        }
    }

    // Array mode switched off shows the label once; switched on again removes it.
    void arrayModeLabelComesAndGoes()
    {
        writeIni({{QStringLiteral("askAgain"), 1}, {QStringLiteral("arrayRegime"), true}});
        Recorders rec;
        std::unique_ptr<MainWindow> window = makeSplashedWindow(rec);
        for (bool on : {false, true}) {
            ModalDriver modals;
            modals.answerWith([](QWidget *modal) {
                auto *dialog = qobject_cast<CDlgSplash *>(modal);
                dialog->setArrayEnabled(true);
                child<QCheckBox>(dialog, "chbArrayRegime")->toggle();
                child<QPushButton>(dialog, "btnOK")->click();
            });
            window->progInitDlg();
            QCOMPARE(window->progSettings().arrayRegime, on);
            QCOMPARE(window->arrayModeLabel() != nullptr, !on);
        }
    }

    void closeFromMenu()
    {
        writeIni({{QStringLiteral("askAgain"), 1}});
        Recorders rec;
        std::unique_ptr<MainWindow> window = makeSplashedWindow(rec);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        {
            ModalDriver modals;
            modals.answer(QMessageBox::No);
            window->findChild<QAction *>(QStringLiteral("actClose"))->trigger();
            QCOMPARE(modals.count(), 1);
            QCOMPARE(modals.seen().at(0).title, QStringLiteral("Tarn II"));
            QCOMPARE(modals.seen().at(0).text, QStringLiteral("Are you sure you want to quit?"));
            QVERIFY(window->isVisible());
            QVERIFY(!QSettings(iniPath(), QSettings::IniFormat).contains(QStringLiteral("width")));
        }
        // Without a current job the replay job is the one kept.
        QVERIFY(!window->jobController()->currentJob());
        auto fileJob = std::make_shared<TarnJob>(true, QString(), instanceNumber);
        window->jobController()->setFileJob(fileJob);
        QVERIFY(!QFileInfo::exists(MainWindow::lastJobPath()));
        ModalDriver modals;
        modals.answer(QMessageBox::Yes);
        window->findChild<QAction *>(QStringLiteral("actClose"))->trigger();
        QVERIFY(!window->isVisible());
        QVERIFY(QFileInfo::exists(MainWindow::lastJobPath()));
        QCOMPARE(MainWindow::lastJobPath(),
                 QFileInfo(iniPath()).dir().filePath(QStringLiteral("LastJob.ini")));
        QSettings ini(iniPath(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("width")).toInt(), window->geometry().width());
        QCOMPARE(ini.value(QStringLiteral("height")).toInt(), window->geometry().height());
    }

    // An empty "IniProg.ini" and a saved job with a typo: the status line names what could not be read and
    // that the saved job is kept; the close that replaces the job's devices keeps the old file as the backup
    // and the line it could not read as it stands.
    void damagedFilesAreNamedAndKept()
    {
        // The tests after this one find the last job as they would without it.
        QMap<QString, QByteArray> before;
        for (const QString &path :
             {MainWindow::lastJobPath(), MainWindow::lastJobPath() + ".bak", iniPath() + ".bak"}) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                before.insert(path, file.readAll());
        }
        const auto restore = qScopeGuard([before] {
            for (const QString &path :
                 {MainWindow::lastJobPath(), MainWindow::lastJobPath() + ".bak", iniPath() + ".bak"}) {
                QFile::remove(path);
                QFile file(path);
                if (before.contains(path) && file.open(QIODevice::WriteOnly))
                    file.write(before.value(path));
            }
        });
        QDir().mkpath(QFileInfo(iniPath()).path());
        QFile(iniPath()).open(QIODevice::WriteOnly | QIODevice::Truncate);
        {
            TarnJob saved(true, QString(), 1);
            saved.setChannelDevices(
                {HylDeviceId(HylDeviceType(5), 101, KvlNetHostInfo(KvlIpAddr("10.0.0.11"))),
                 HylDeviceId(HylDeviceType(5), 102, KvlNetHostInfo(KvlIpAddr("10.0.0.12")))});
            QVERIFY(saved.saveAs(MainWindow::lastJobPath()));
        }
        QFile job(MainWindow::lastJobPath());
        QVERIFY(job.open(QIODevice::ReadOnly));
        const QByteArray damaged = job.readAll().replace("Channel2=102", "Channel2=102x");
        job.close();
        QVERIFY(job.open(QIODevice::WriteOnly | QIODevice::Truncate));
        job.write(damaged);
        job.close();

        ModalDriver modals;
        bool startNew = false;
        modals.answerWith(okAfterInit(
            [&](CDlgSplash *dialog) { startNew = child<QRadioButton>(dialog, "rdbStartNew")->isChecked(); }));
        Recorders rec;
        auto window = makeWindow(rec);
        QVERIFY(startNew);
        QVERIFY(window->jobController()->fileJob());
        QVERIFY(window->jobController()->fileJob()->channelDevices().isEmpty());
        const QString message = window->statusBar()->currentMessage();
        QVERIFY2(message.startsWith("No start-up choice in IniProg.ini")
                     && message.contains("LastJob.ini is kept as LastJob.ini.bak")
                     && message.contains("Could not read LastJob.ini: [Channels] Channel2 is not a number"),
                 qPrintable(message));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        GuiRender::render(window.get(), QStringLiteral("MainWindow-damaged-files"));

        window->close();
        QFile backup(MainWindow::lastJobPath() + ".bak");
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), damaged);
        QVERIFY(job.open(QIODevice::ReadOnly));
        const QByteArray after = job.readAll();
        QVERIFY(after.contains("Channel2=102x\n") && !after.contains("Channel1="));
    }

    // "Work With Saved Job" with a saved job none of whose channels can be read: what could not be read is
    // still on the status line once the window is up, not replaced by the charts' stream mode, which the
    // start sets from the job after it was read, and in a warning box that stays when the connections'
    // messages take the line; the close keeps the job's lines.
    void savedJobDamageIsNamedOnceStarted_data() { GuiRender::addThemeRows(); }
    void savedJobDamageIsNamedOnceStarted()
    {
        QFETCH(int, theme);
        const Theme t = Theme(theme);
        const QString lastJob = MainWindow::lastJobPath();
        const auto restore = lastJobAside();
        writeIni({{QStringLiteral("askAgain"), 1}, {QStringLiteral("startJob"), 1}});
        {
            TarnJob saved(true, QString(), 1);
            saved.setChannelDevices(
                {HylDeviceId(HylDeviceType(5), 101, KvlNetHostInfo(KvlIpAddr("127.0.0.61"))),
                 HylDeviceId(HylDeviceType(5), 102, KvlNetHostInfo(KvlIpAddr("127.0.0.62")))});
            // Spectra: the charts' stream switch, which starts at waves, changes with the job.
            saved.setStreamReg(TarnDeviceSettings::StreamSpectra);
            // A threshold the trigger rows cannot show, which must not cost the trigger.
            auto trigger = std::make_shared<HylTrigger_5_6>(TEST_TYPE(5));
            trigger->setThreshold(-20);
            saved.setTriggers({trigger});
            QVERIFY(saved.saveAs(lastJob));
        }
        // Neither channel can be read: the job comes up without devices.
        QVERIFY(putTypos(lastJob, {{"Channel1=101", "Channel1=101x"}, {"Channel2=102", "Channel2=102x"}}));
        QFile job(lastJob);

        Recorders rec;
        auto window = makeSplashedWindow(rec);
        // Read before the window shows: the box waits for it.
        QVERIFY(window->unreadableBox() && !window->unreadableBox()->isVisible());
        QVERIFY(GuiRender::applyProgramTheme(window.get(), t));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
        const QString message = window->statusBar()->currentMessage();
        QVERIFY2(
            message.contains("Could not read LastJob.ini: [Channels] Channel1 is not a number; LastJob.ini: "
                             "[Channels] Channel2 is not a number; kept in the file as written."),
            qPrintable(message));
        showStatusMessage(window->statusBar(), QStringLiteral("Connection to device failed."), 4);
        QMessageBox *box = window->unreadableBox();
        QVERIFY(box && box->isVisible() && !box->isModal());
        QCOMPARE(box->windowTitle(), QStringLiteral("Tarn II"));
        QCOMPARE(box->text(), message);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QVERIFY(box->button(QMessageBox::Ok) && box->button(QMessageBox::Ok)->isEnabled());
        const QImage shown
            = GuiRender::render(box, QStringLiteral("msgUnreadable-") + GuiRender::themeName(t));
        QVERIFY(!GuiRender::isBlank(shown));
        QCOMPARE(GuiRender::poorContrast(shown, box), QStringList());
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!window->unreadableBox());

        // Closed, the job is saved over the file: its channels' lines stand as they were, and so does the
        // rest of the job, its trigger among it.
        window->close();
        QVERIFY(job.open(QIODevice::ReadOnly));
        const QByteArray after = job.readAll();
        QVERIFY2(after.contains("\nChannel1=101x\n") && after.contains("\nChannel2=102x\n")
                     && after.contains("\ntrigThreshold0=-20\n") && after.contains("\ntrigTestType0=5\n"),
                 after.constData());
    }

    // A job file opened from the job setup page while the window is up, with a channel that cannot be read:
    // its box comes at once. One in UTF-16 is read whole: the box says so, and names as not read only what
    // was not.
    void openedJobDamageIsNamedAtOnce_data()
    {
        QTest::addColumn<bool>("utf16");
        QTest::addColumn<QByteArray>("channel");
        QTest::addColumn<QString>("text");
        QTest::newRow("a typo") << false << QByteArray("Channel1=101x")
                                << QStringLiteral("Could not read Opened.ini: [Channels] Channel1 is not a "
                                                  "number; kept in the file as written.");
        QTest::newRow("UTF-16") << true << QByteArray("Channel1=101")
                                << QStringLiteral("Opened.ini: UTF-16 text (read, and kept so).");
        QTest::newRow("UTF-16, a typo")
            << true << QByteArray("Channel1=101x")
            << QStringLiteral("Opened.ini: UTF-16 text (read, and kept so). Could not read Opened.ini: "
                              "[Channels] Channel1 is not a number; kept in the file as written.");
    }
    void openedJobDamageIsNamedAtOnce()
    {
        QFETCH(bool, utf16);
        QFETCH(QByteArray, channel);
        QFETCH(QString, text);
        const auto restore = lastJobAside();
        writeIni({{QStringLiteral("askAgain"), 1}, {QStringLiteral("startJob"), 0}});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Opened.ini"));
        {
            TarnJob saved(true, QString(), 1);
            saved.setChannelDevices({HylDeviceId(HylDeviceType(5), 101)});
            QVERIFY(saved.saveAs(path));
        }
        QVERIFY(putTypos(path, {{"Channel1=101", channel}}));
        if (utf16) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray job = file.readAll();
            file.close();
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(FileLines::utf16(job));
        }

        Recorders rec;
        auto window = makeSplashedWindow(rec);
        QVERIFY(!window->unreadableBox());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *setup = window->findChild<CFormTarnSetup *>();
        QVERIFY(setup);
        emit setup->fileJobOpenedSignal(path);
        QVERIFY(window->unreadableBox() && window->unreadableBox()->isVisible());
        QCOMPARE(window->unreadableBox()->text(), text);
        QCOMPARE(window->statusBar()->currentMessage(), text);
        window->close();
    }

    // A file of random bytes opened as a job: what could not be read is listed as the user can read it, its
    // bytes that are no text escaped, and no more of it than a screenful.
    void randomBytesAreNamedReadably()
    {
        const auto restore = lastJobAside();
        writeIni({{QStringLiteral("askAgain"), 1}, {QStringLiteral("startJob"), 0}});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Random.ini"));
        QByteArray bytes(64 * 1024, Qt::Uninitialized);
        QRandomGenerator random(140);
        for (char &c : bytes)
            c = char(random.bounded(256));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        Recorders rec;
        auto window = makeSplashedWindow(rec);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *setup = window->findChild<CFormTarnSetup *>();
        QVERIFY(setup);
        emit setup->fileJobOpenedSignal(path);
        QMessageBox *box = window->unreadableBox();
        QVERIFY(box && box->isVisible());
        const QStringList listed = box->detailedText().split(u'\n');
        QVERIFY2(listed.size() == 21 && listed.last().startsWith("and ") && listed.last().endsWith(" more"),
                 qPrintable(listed.last()));
        for (const QString &text : {box->text(), box->detailedText(), window->statusBar()->toolTip()}) {
            QVERIFY(text.size() < 6000);
            for (const QChar c : text)
                QVERIFY2(c == u'\n' || c.isPrint(), qPrintable(QString::number(c.unicode(), 16)));
        }
        GuiRender::render(box, QStringLiteral("MainWindow-random-job"));
        window->close();
    }

    // A job file opened while a job is current becomes the file job, and the setup page shows it: Save Job As
    // writes that job, not the current one, and the file keeps every line it was read with, its devices and
    // the lines that could not be read included; Apply saves it too, and leaves the current job, which the
    // opening disconnected, as it was.
    void openedJobIsSavedAsOpened_data()
    {
        QTest::addColumn<int>("startJob");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("damaged");
        // The file's one device cannot be read: it becomes the file job as read.
        QTest::newRow("saved job, its device damaged")
            << 1 << QByteArray("Channel1=7000") << QByteArray("Channel1=70000");
        // A new job each start: the file's devices are left out of the job, not out of its file.
        QTest::newRow("new job, devices left out")
            << 0 << QByteArray("Channel2=7000") << QByteArray("Channel2=70000");
    }
    void openedJobIsSavedAsOpened()
    {
        QFETCH(int, startJob);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, damaged);
        const auto restore = lastJobAside();
        writeIni({{QStringLiteral("askAgain"), 1}, {QStringLiteral("startJob"), startJob}});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("job_bravo.ini"));
        {
            TarnJob bravo(false, QString(), 1);
            bravo.jobDetails().setJobName(QStringLiteral("Bravo"));
            bravo.jobDetails().setOperatorName(QStringLiteral("Olga"));
            QList<HylDeviceId> devices{HylDeviceId(HylDeviceType(5), 7000)};
            if (startJob == 0)
                devices.prepend(HylDeviceId(HylDeviceType(5), 4321));
            bravo.setChannelDevices(devices);
            QVERIFY(bravo.saveAs(path));
        }
        QVERIFY(putTypos(path, {{line, damaged}}));
        const QByteArray opened = fileBytes(path);

        Recorders rec;
        auto window = makeSplashedWindow(rec);
        window->setJobDev({HylDeviceId(HylDeviceType(5), 4322)}, false);
        const std::shared_ptr<TarnJob> current = window->jobController()->currentJob();
        QVERIFY(current);
        auto *setup = window->findChild<CFormTarnSetup *>();
        emit setup->fileJobOpenedSignal(path);
        QCOMPARE(window->jobController()->currentJob(), current);
        QCOMPARE(child<QLineEdit>(window.get(), "leJobName")->text(), QStringLiteral("Bravo"));
        QCOMPARE(child<QLineEdit>(window.get(), "leOperator")->text(), QStringLiteral("Olga"));
        QCOMPARE(setup->m_formJobDetails->shownJob(), window->jobController()->fileJob());

        saveJobAsFrom(*window, path);
        QCOMPARE(fileBytes(path), opened);

        QSignalSpy stopped(window->jobController().get(), &TarnJobController::jobStopped);
        child<QPushButton>(window.get(), "btnApply")->click();
        QCOMPARE(QSettings(MainWindow::lastJobPath(), QSettings::IniFormat)
                     .value(QStringLiteral("JobDetails/JobName"))
                     .toString(),
                 QStringLiteral("Bravo"));
        QVERIFY(window->windowTitle().contains(QStringLiteral("Bravo")));
        QCOMPARE(stopped.count(), 0);
        QCOMPARE(current->jobDetails().jobName(), QStringLiteral("Untitled Job"));
        // Apply wrote a copy: saved again, the file is still the opened job's, byte for byte, its devices and
        // damaged lines included.
        saveJobAsFrom(*window, path);
        QCOMPARE(fileBytes(path), opened);
        window->close();
    }

    // The saved top edge is the window's own, with the title bar the platform gave it (none here, as
    // none under some window managers, and another height under others): one of the style's height added
    // moved the window down by it at every start.
    void savedPositionIsTheWindows()
    {
        writeIni({{QStringLiteral("askAgain"), 1}, {QStringLiteral("startJob"), 0}});
        Recorders rec;
        auto window = makeSplashedWindow(rec);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QRect shown = window->geometry();
        window->close();
        QSettings ini(iniPath(), QSettings::IniFormat);
        QCOMPARE(QPoint(ini.value(QStringLiteral("posX")).toInt(), ini.value(QStringLiteral("posY")).toInt()),
                 shown.topLeft());
    }

    // A value of "IniProg.ini" that cannot be read, without a saved job: the status line names the file and
    // the entry at start, and the close keeps the line as it stands.
    void damagedSettingsFileIsNamed()
    {
        QDir().mkpath(QFileInfo(iniPath()).path());
        const QString lastJob = MainWindow::lastJobPath();
        QFile::rename(lastJob, lastJob + ".aside");
        const auto restore = qScopeGuard([lastJob] {
            QFile::remove(lastJob);
            QFile::rename(lastJob + ".aside", lastJob);
        });
        QFile ini(iniPath());
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[General]\nstartJob=0\naskAgain=1\narrayRegime=ture\n");
        ini.close();
        Recorders rec;
        auto window = makeSplashedWindow(rec);
        QCOMPARE(window->statusBar()->currentMessage(),
                 QStringLiteral(
                     "Could not read IniProg.ini: arrayRegime is not true or false; kept in the file as "
                     "written."));
        QVERIFY(window->unreadableBox());
        QCOMPARE(window->unreadableBox()->text(), window->statusBar()->currentMessage());
        window->close();
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray after = ini.readAll();
        QVERIFY2(after.contains("\narrayRegime=ture\n") && after.contains("\nwidth="), after.constData());
    }

    // The window's menus, actions and start-up states, rendered in both themes with a message at each level.
    void mainWindow_data() { GuiRender::addThemeRows(); }
    void mainWindow()
    {
        QFETCH(int, theme);
        const Theme t = Theme(theme);
        writeIni({{QStringLiteral("askAgain"), 1}, {QStringLiteral("arrayRegime"), false}});
        Recorders rec;
        std::unique_ptr<MainWindow> window = makeSplashedWindow(rec);
        QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
        // The form's title gives way to the title of the job restored at start.
        QVERIFY(window->jobController()->fileJob());
        QCOMPARE(window->windowTitle(),
                 MainWindow::jobWindowTitle(*window->jobController()->fileJob(), instanceNumber));
        QVERIFY(!window->windowIcon().isNull());
        QCOMPARE(window->minimumSize(), QSize(1100, 700));
        QStringList titles;
        for (QAction *a : window->menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, QStringList({"Program", "Device Setup", "Program Setup", "Charts", "Help"}));
        QStringList charts;
        for (QAction *a : window->findChild<QMenu *>(QStringLiteral("menuCharts"))->actions())
            charts << (a->menu() ? a->menu()->objectName() : a->objectName());
        // The last entry, without object name, is the sensors plug-in's: it is built beside the tests.
        QCOMPARE(charts,
                 QStringList({"actStartJob", "menuDisplay", "menuStreaming", "menuFilesReplay", "menuEpoch",
                              "menuAudio", "actAddOpt", "actSoundExposureSettings", QString()}));
        QCOMPARE(window->findChild<QMenu *>(QStringLiteral("menuCharts"))->actions().last()->text(),
                 QStringLiteral("&Accelerometer/Magnetometer"));
        QStringList checkable, disabled, checked;
        const QList<QAction *> actions = window->findChildren<QAction *>(
            QRegularExpression(QStringLiteral("^act")), Qt::FindDirectChildrenOnly);
        QCOMPARE(actions.size(), 56); // the form's 55 and the sound exposure entry
        for (QAction *a : actions) {
            QCOMPARE(a->parent(), window.get());
            QVERIFY(a->shortcut().isEmpty());
            if (a->isCheckable())
                checkable << a->objectName();
            if (!a->isEnabled())
                disabled << a->objectName();
            if (a->isChecked())
                checked << a->objectName();
        }
        // Only the Epoch menu's entries that follow the job restored at start, which shows the devices'
        // triggers and beeps on an alarm.
        QCOMPARE(checked, QStringList({"actShowDevTriggers", "actAlarmTrigger"}));
        checkable.sort();
        disabled.sort();
        QCOMPARE(checkable, QStringList({"actAlarmTrigger", "actAudioOnOff", "actConnectJob",
                                         "actDisableProgTriggers", "actShowDevTriggers", "actStartJob"}));
        // The restored job's display modes (FFT, FFT Spectrogram) are the marked choices; without
        // replay files neither replay entry is offered.
        QCOMPARE(disabled, QStringList({"actByChannel", "actPlayFile", "actRetrCancelAll", "actRetrLoadFiles",
                                        "actRetrRemoveFiles", "actShowFFT", "actShowWAV", "actShrinkToFit",
                                        "actStopPlaying", "actWAVStreaming"}));
        QCOMPARE(window->findChild<QAction *>(QStringLiteral("actAudioOnOff"))->text(),
                 QStringLiteral("Turn On"));
        QCOMPARE(window->findChild<QMenu *>(QStringLiteral("menuRetrieveingData"))->title(),
                 QStringLiteral("Retrieving Data"));

        QVERIFY(GuiRender::applyProgramTheme(window.get(), t));
        colorTheme = t == Theme::Dark ? 2 : 1;
        window->showArrayModeLabel();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QStatusBar *bar = window->statusBar();
        const QColor light[] = {QColor(220, 220, 220), QColor(143, 255, 167), QColor(255, 255, 0),
                                QColor(255, 115, 0), QColor(255, 77, 0)};
        const QColor dark[] = {QColor(0x26, 0x26, 0x26), QColor(0x03, 0x5c, 0x15), QColor(0x80, 0x80, 0x05),
                               QColor(0x99, 0x47, 0x03), QColor(0x8f, 0x2c, 0x01)};
        for (unsigned level = 0; level < 5; ++level) {
            showStatusMessage(bar, QStringLiteral("Network connection interrupted."), level);
            const QImage image = GuiRender::render(
                window.get(),
                QStringLiteral("MainWindow-%1-level%2").arg(GuiRender::themeName(t)).arg(level));
            QCOMPARE(
                GuiRender::colourAt(image, window.get(), bar, QPoint(bar->width() / 2, bar->height() / 2)),
                t == Theme::Dark ? dark[level] : light[level]);
            const QLabel *label = window->arrayModeLabel();
            QCOMPARE(GuiRender::colourAt(image, window.get(), label, QPoint(3, label->height() / 2)),
                     QColor(Qt::yellow));
        }
        colorTheme = 1;
    }

    void aboutAndUserGuide()
    {
        writeIni({{QStringLiteral("askAgain"), 1}});
        Recorders rec;
        std::unique_ptr<MainWindow> window = makeSplashedWindow(rec);
        ModalDriver modals(QStringLiteral("KvlAboutBox-tarn"));
        QStringList texts;
        modals.answerWith([&](QWidget *modal) {
            for (QLabel *l : modal->findChildren<QLabel *>())
                texts << l->text();
            qobject_cast<QDialog *>(modal)->accept();
        });
        window->findChild<QAction *>(QStringLiteral("actAbout"))->trigger();
        QCOMPARE(modals.count(), 1);
        const QString all = texts.join(QLatin1Char('\n'));
        QVERIFY2(all.contains(QLatin1String("Tarn II project")) && all.contains(QLatin1String("1.0.4"))
                     && all.contains(QLatin1String("Wed Oct 15 10:35:48 2025")),
                 qPrintable(all));

        // The guide built with the program lies beside it.
        window->findChild<QAction *>(QStringLiteral("actContents"))->trigger();
        QCOMPARE(rec.opener->urls.size(), 1);
        QCOMPARE(rec.opener->urls.at(0), QUrl::fromLocalFile(QCoreApplication::applicationDirPath()
                                                             + QStringLiteral("/Tarn II User Guide.pdf")));
    }

    // A guide that is missing, or that no viewer opens, is said in a box; an opened one says nothing.
    void userGuideOpenedOrNot_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("says");
        QTest::newRow("opened") << true << true << QString();
        QTest::newRow("missing") << false << true << QStringLiteral("The user guide was not found:\n");
        QTest::newRow("no viewer") << true << false
                                   << QStringLiteral("No program could open the user guide:\n");
    }
    void userGuideOpenedOrNot()
    {
        QFETCH(bool, present);
        QFETCH(bool, opens);
        QFETCH(QString, says);
        QTemporaryDir folder;
        const QString guide = folder.filePath(QStringLiteral("Tarn II User Guide.pdf"));
        if (present) {
            QFile file(guide);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\n") > 0);
        }
        writeIni({{QStringLiteral("askAgain"), 1}});
        Recorders rec;
        std::unique_ptr<MainWindow> window
            = makeSplashedWindow(rec, [&](ShellServices &s) { s.guideFolder = folder.path(); });
        rec.opener->opens = opens;
        ModalDriver modals;
        window->findChild<QAction *>(QStringLiteral("actContents"))->trigger();
        QCOMPARE(rec.opener->urls, present ? QList<QUrl>{QUrl::fromLocalFile(guide)} : QList<QUrl>{});
        if (says.isEmpty()) {
            QCOMPARE(modals.count(), 0);
            return;
        }
        QCOMPARE(modals.count(), 1);
        QCOMPARE(modals.seen().at(0).title, QStringLiteral("User Guide"));
        QCOMPARE(modals.seen().at(0).text, says + guide);
    }

    // Two windows alive together never share a number.
    void instanceNumbers()
    {
        writeIni({{QStringLiteral("askAgain"), 1}});
        Recorders rec;
        std::unique_ptr<MainWindow> first, second;
        {
            ModalDriver splash;
            splash.answerWith([](QWidget *) {});
            splash.answerWith([](QWidget *) {});
            first = makeWindow(rec);
            QCOMPARE(instanceNumber, 1);
            second = makeWindow(rec);
            QCOMPARE(instanceNumber, 2);
        }
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
