/*
 * Checks a set of GUI helper functions by calling them on real widgets and comparing styles,
 * texts, signals, painted pixels, logged lines and dialogs with expected values. QtTest runs the
 * private slots one after another, and a slot whose name has a "_data" twin runs once for each row
 * that twin adds. The colour theme is a global shared with the code under test, so it is put back
 * before every run and a test that needs the dark theme sets it itself. Helpers such as the log
 * capture, the modal driver and the time zone scope are local objects that have to exist before
 * the call they observe.
 */
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStringListModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "app/common/GuiFunctions.h"
#include "support/GuiRender.h"
#include "support/LogCapture.h"
#include "support/ModalDriver.h"
#include "support/TimeZoneScope.h"

using GuiRender::Theme;

namespace {

// Counts the events of one type that reach the objects it filters.
class EventCounter : public QObject
{
public:
    // The counter writes through the pointer, so the int has to outlive the filter.
    EventCounter(QEvent::Type type, int *count)
        : m_type(type)
        , m_count(count)
    {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Returning false lets the event go on to the widget, so counting does not change how the
        // widget behaves.
        if (event->type() == m_type)
            ++*m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int *m_count;
};

} // namespace

class TestGuiFunctions : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and each data row, so a theme of 2 set by one
    // test does not leak into the next.
    void init() { colorTheme = 1; }

    void statusLevels_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<unsigned>("level");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QColor>("colour");
        // QColor cannot parse the style sheet form "rgb(r, g, b)" from a string, so the light
        // colours are listed a second time as values. The dark ones are "#rrggbb", which QColor
        // does parse, so one table serves both columns. Both light arrays must keep the same
        // order.
        const char *const light[] = {"rgb(220, 220, 220)", "rgb(143, 255, 167)", "rgb(255, 255, 0)",
                                     "rgb(255, 115, 0)", "rgb(255, 77, 0)"};
        const QColor lightColours[] = {QColor(220, 220, 220), QColor(143, 255, 167), QColor(255, 255, 0),
                                       QColor(255, 115, 0), QColor(255, 77, 0)};
        const char *const dark[] = {"#262626", "#035c15", "#808005", "#994703", "#8f2c01"};
        // Makes ten rows, named for instance "light-3" and "dark-3", with the level as the index
        // into the tables.
        for (unsigned level = 0; level < 5; ++level) {
            QTest::addRow("light-%u", level)
                << 1 << level << QStringLiteral("background-color: %1;").arg(QLatin1String(light[level]))
                << lightColours[level];
            QTest::addRow("dark-%u", level)
                << 2 << level << QStringLiteral("background-color: %1;").arg(QLatin1String(dark[level]))
                << QColor(QLatin1String(dark[level]));
        }
        // Beyond the table: the most severe colour, not a read past its end.
        QTest::addRow("light-9") << 1 << 9u << QStringLiteral("background-color: rgb(255, 77, 0);")
                                 << QColor(255, 77, 0);
    }
    void statusLevels()
    {
        QFETCH(int, theme);
        QFETCH(unsigned, level);
        QFETCH(QString, style);
        QFETCH(QColor, colour);
        colorTheme = theme;
        QWidget window;
        GuiRender::applyTheme(&window, theme == 2 ? Theme::Dark : Theme::Light);
        auto *bar = new QStatusBar(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(bar);
        // With zero margins the bar fills the window, and 480 pixels leave an empty stretch to the
        // right of the message.
        window.resize(480, bar->sizeHint().height());
        showStatusMessage(bar, QStringLiteral("Network connection interrupted."), level);
        QCOMPARE(bar->styleSheet(), style);
        QCOMPARE(bar->currentMessage(), QStringLiteral("Network connection interrupted."));
        // The style sheet text alone does not prove what is painted, so the window is also
        // rendered. At a bar width of 480 the sampled pixel lies at x = 450, halfway down the bar.
        const QImage image = GuiRender::render(
            &window, QStringLiteral("QStatusBar-level%1-%2").arg(level).arg(theme == 2 ? "dark" : "light"));
        // Right of the text, where only the background is painted.
        QCOMPARE(GuiRender::colourAt(image, &window, bar, QPoint(bar->width() - 30, bar->height() / 2)),
                 colour);
        QVERIFY(!GuiRender::isBlank(image));
    }

    // Nothing to compare: the test passes if the call with a null bar returns.
    void statusNullBarDoesNothing() { showStatusMessage(nullptr, QStringLiteral("x"), 4, 1); }

    // Messages of one level restyle the bar once: a job of many unreachable devices puts a message there
    // for each retry, and each restyle polishes the bar and its labels anew. Another level restyles it.
    void statusSameLevelRestylesOnce()
    {
        colorTheme = 1;
        QStatusBar bar;
        bar.addPermanentWidget(new QLabel(QStringLiteral("Not in Array Mode")));
        int restyled = 0;
        // Declared after both the bar and the int, so it is destroyed first; Qt then drops the
        // filter and nothing is counted through a dead pointer.
        EventCounter counter(QEvent::StyleChange, &restyled);
        bar.installEventFilter(&counter);
        // The fresh bar has no style sheet yet, so the first message has to cause one style
        // change.
        showStatusMessage(&bar, QStringLiteral("Connection to device failed: 127.0.0.61."), 4);
        QCOMPARE(restyled, 1);
        // The text must still change on every call even though the style does not: the last pass
        // has i = 9, hence the address ending in 9 below.
        for (int i = 0; i < 10; ++i)
            showStatusMessage(&bar, QStringLiteral("Connection to device failed: 127.0.0.%1.").arg(i), 4);
        QCOMPARE(restyled, 1);
        QCOMPARE(bar.currentMessage(), QStringLiteral("Connection to device failed: 127.0.0.9."));
        QCOMPARE(bar.styleSheet(), QStringLiteral("background-color: rgb(255, 77, 0);"));
        showStatusMessage(&bar, QStringLiteral("Program is connected to device"), 0);
        QCOMPARE(restyled, 2);
        QCOMPARE(bar.styleSheet(), QStringLiteral("background-color: rgb(220, 220, 220);"));
    }

    // A later message with a later expiry survives the earlier message's timer and is cleared by its own.
    void statusLaterExpiryWins()
    {
        QStatusBar bar;
        colorTheme = 2;
        showStatusMessage(&bar, QStringLiteral("first"), 3, 1);
        // Lifetimes are in seconds: the first message's timer is due after 1 s and this one's
        // after 3 s.
        showStatusMessage(&bar, QStringLiteral("second"), 4, 3);
        // Due after the first message's timer, so run out only once that one has.
        QTimer firstRunOut;
        firstRunOut.setSingleShot(true);
        // Qt's default coarse timer may be off by 5 percent, so 1001 ms could end around 951 ms,
        // before the first message's timer. The precise type keeps the order.
        firstRunOut.setTimerType(Qt::PreciseTimer);
        QSignalSpy passed(&firstRunOut, &QTimer::timeout);
        firstRunOut.start(1000 + 1);
        // Waiting on the spy runs the event loop, without which the timers of the messages could
        // not fire either.
        QVERIFY(passed.wait(5000));
        QCOMPARE(bar.currentMessage(), QStringLiteral("second"));
        // About 2 s of the second lifetime remain here. Once the message is cleared the bar goes
        // back to the level 0 colour, which in the dark theme is #262626.
        QTRY_COMPARE_WITH_TIMEOUT(bar.currentMessage(), QString(), 4000);
        QCOMPARE(bar.styleSheet(), QStringLiteral("background-color: #262626;"));
    }

    // A message without lifetime is cleared by the earlier message's timer once that has expired; a
    // lifetime of 0 or below starts no timer of its own.
    void statusWithoutLifetime()
    {
        QStatusBar bar;
        showStatusMessage(&bar, QStringLiteral("with lifetime"), 1, 1);
        // No lifetime argument is given, so the pending 1 s timer of the message before is the one
        // that clears this text and brings back the level 0 style.
        showStatusMessage(&bar, QStringLiteral("without"), 2);
        QTRY_COMPARE_WITH_TIMEOUT(bar.currentMessage(), QString(), 3000);
        QCOMPARE(bar.styleSheet(), QStringLiteral("background-color: rgb(220, 220, 220);"));

        // The shared expiry has passed: a timer of this message would clear it at once.
        showStatusMessage(&bar, QStringLiteral("negative"), 3, -5);
        // Runs the event loop long enough for a timer with no delay to fire, so a message wrongly
        // given one would be gone by the comparison.
        QTest::qWait(50);
        QCOMPARE(bar.currentMessage(), QStringLiteral("negative"));
        showStatusMessage(&bar, QStringLiteral("zero"), 3, 0);
        QTest::qWait(50);
        QCOMPARE(bar.currentMessage(), QStringLiteral("zero"));
    }

    void hostAddr_data()
    {
        QTest::addColumn<QString>("text");
        // An empty address marks text that must be rejected. Empty parts after the first count as
        // 0, while an empty first part, as in ".1.2.3", makes the whole text invalid.
        QTest::addColumn<QString>("address"); // empty: null
        QTest::newRow("plain") << "192.168.1.10"
                               << "192.168.1.10";
        QTest::newRow("empty part") << "192.168..10"
                                    << "192.168.0.10";
        QTest::newRow("final dot") << "192.168.1."
                                   << "192.168.1.0";
        QTest::newRow("three empty parts") << "10..."
                                           << "10.0.0.0";
        QTest::newRow("leading dot") << ".1.2.3"
                                     << "";
        QTest::newRow("letters") << "abc"
                                 << "";
        QTest::newRow("ipv6") << "::1"
                              << "::1";
        // Octets typed into the masked fields are decimal, never octal.
        QTest::newRow("zero-padded octets") << "192.168.001.020"
                                            << "192.168.1.20";
        QTest::newRow("zero-padded first octet") << "010.001.002.003"
                                                 << "10.1.2.3";
        QTest::newRow("zero-padded with empty part") << "010.000..008"
                                                     << "10.0.0.8";
        // Read as decimal, 0256 is 256 and does not fit an octet; the leading zero does not rescue
        // it.
        QTest::newRow("zero-padded octet above 255") << "192.168.001.0256"
                                                     << "";
        // Joined from pieces because a plain C string would already end at the NUL, and "junk"
        // would never reach the function.
        QTest::newRow("up to NUL") << QStringLiteral("10.0.0.1") + QChar(0) + QStringLiteral("junk")
                                   << "10.0.0.1";
    }
    void hostAddr()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        // Set up before the call so that it catches the line logged during parsing. A rejected
        // text logs exactly one line, an accepted one logs none.
        LogCapture log;
        const QHostAddress ha = hostAddrFromStr(text);
        if (address.isEmpty()) {
            QVERIFY(ha.isNull());
            QCOMPARE(log.lines().size(), size_t(1));
            QCOMPARE(log.lines().front().text,
                     std::string("hostAddrFromStr: !ha.setAddress(addrConnect.c_str())"));
        } else {
            QCOMPARE(ha, QHostAddress(address));
            QVERIFY(log.lines().empty());
        }
    }

    void checkLogDirectory_data()
    {
        QTest::addColumn<bool>("check");
        // The markers stand in for paths that are only known once the test has made its temporary
        // folder; the test swaps them for real ones.
        QTest::addColumn<QString>("path"); // "<dir>": an existing folder, "<file>": a plain file
        QTest::addColumn<bool>("usable");
        QTest::newRow("logging off, empty path") << false << "" << true;
        // With logging off the path is not checked at all, so even a missing folder counts as
        // usable.
        QTest::newRow("logging off, missing folder") << false << "/no/such/folder" << true;
        QTest::newRow("empty path") << true << "" << false;
        QTest::newRow("missing folder") << true << "/no/such/folder" << false;
        QTest::newRow("a file") << true << "<file>" << false;
        QTest::newRow("existing folder") << true << "<dir>" << true;
    }
    void checkLogDirectory()
    {
        QFETCH(bool, check);
        QFETCH(QString, path);
        QFETCH(bool, usable);
        QTemporaryDir dir;
        if (path == QLatin1String("<dir>"))
            path = dir.path();
        if (path == QLatin1String("<file>")) {
            path = dir.filePath(QStringLiteral("plain.txt"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QLineEdit edit(QStringLiteral("before"));
        // The answer is registered before the call, because a modal dialog blocks its caller until
        // something closes it.
        ModalDriver modals(usable ? QString() : QStringLiteral("checkLogDirectory-critical"));
        modals.answer(QMessageBox::Ok);
        // The leading :: is needed: inside this class the plain name finds the test slot, which
        // hides the global function.
        QCOMPARE(
            ::checkLogDirectory(check, path, &edit, QStringLiteral("Logging"), QStringLiteral("Wrong path.")),
            usable);
        if (usable) {
            QCOMPARE(modals.count(), 0);
            // A usable path replaces "before" in the edit as it stands, including the empty path
            // of the first row.
            QCOMPARE(edit.text(), path);
            return;
        }
        QCOMPARE(modals.count(), 1);
        QCOMPARE(modals.seen().at(0).title, QStringLiteral("Logging"));
        QCOMPARE(modals.seen().at(0).text,
                 QStringLiteral("Wrong path. The path will be Set to the Default value."));
        // The default folder ends in the program's file name without its last suffix, so
        // "tst_guifunctions.exe" would give "tst_guifunctions".
        const QString expected = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                 + QStringLiteral("/Kelvane/")
                                 + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        QCOMPARE(edit.text(), expected);
        QCOMPARE(defaultDataFolder(), expected);
        QVERIFY(!QFileInfo::exists(expected)); // named, not made
    }

    void selectDirectory()
    {
        QTemporaryDir dir;
        QLineEdit edit(dir.path());
        {
            // No answer is registered here, and the dialog ends without a choice: the result is
            // empty and the edit keeps its path. The block ends this driver before the second one
            // starts, so their dialogs are counted apart.
            ModalDriver modals;
            QCOMPARE(::selectDirectory(&edit, nullptr), QString());
            QCOMPARE(modals.count(), 1);
            QCOMPARE(modals.seen().at(0).title, QStringLiteral("Select Directory"));
            QCOMPARE(edit.text(), dir.path());
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("logs")));
        ModalDriver modals;
        modals.answerWith([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            // A failed check here leaves only the lambda, not the test function.
            QVERIFY(dialog);
            dialog->setDirectory(dir.filePath(QStringLiteral("logs")));
            // QFileDialog makes accept() protected while QDialog has it public, so the call goes
            // through the base type. Being virtual, it still runs the file dialog's own version.
            static_cast<QDialog *>(dialog)->accept();
        });
        // The returned path uses the platform's separators but the edit gets the form with forward
        // slashes, so on Windows the two differ.
        QCOMPARE(::selectDirectory(&edit, nullptr),
                 QDir::toNativeSeparators(dir.filePath(QStringLiteral("logs"))));
        QCOMPARE(edit.text(), dir.filePath(QStringLiteral("logs")));
    }

    void checkedButtonLook()
    {
        QPushButton button(QStringLiteral("start"));
        const QString icon = QStringLiteral(":/no/icon.png");
        // The checked state picks the first pair of text and icon, so the button takes "Stop" and
        // the second pair has no effect.
        setCheckedButtonLook(&button, true, QStringLiteral("Stop"), QString(), QStringLiteral("Start"), icon);
        QCOMPARE(button.text(), QStringLiteral("Stop"));
        QVERIFY(button.icon().isNull()); // empty icon path: left as it was
        QPixmap pixmap(8, 8);
        pixmap.fill(Qt::red);
        button.setIcon(QIcon(pixmap));
        // Unchecked, the second pair is chosen, and both of its strings are empty: the text "Stop"
        // and the red icon set above have to stay.
        setCheckedButtonLook(&button, false, QStringLiteral("Stop"), QString(), QString(), QString());
        QCOMPARE(button.text(), QStringLiteral("Stop"));
        QVERIFY(!button.icon().isNull());
        setCheckedButtonLook(nullptr, true, QStringLiteral("x"), QString(), QString(), QString());
    }

    void currentTab()
    {
        QTabWidget tabs;
        auto *first = new QWidget;
        auto *second = new QWidget;
        tabs.addTab(first, QStringLiteral("1"));
        tabs.addTab(second, QStringLiteral("2"));
        QWidget foreign;
        // Created after the tabs are added, because adding the first page to an empty tab widget
        // makes it current and emits the signal.
        QSignalSpy spy(&tabs, &QTabWidget::currentChanged);
        // None of these four calls may emit: the page is already current, is not in the tab
        // widget, is null, or the tab widget itself is null.
        setCurrentTab(&tabs, first);
        setCurrentTab(&tabs, &foreign);
        setCurrentTab(&tabs, nullptr);
        setCurrentTab(nullptr, second);
        QCOMPARE(spy.count(), 0);
        setCurrentTab(&tabs, second);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(tabs.currentWidget(), second);
    }

    void comboByData()
    {
        QComboBox combo;
        combo.addItem(QStringLiteral("one"), 1);
        combo.addItem(QStringLiteral("ten"), 10);
        combo.addItem(QStringLiteral("ten again"), 10);
        QSignalSpy spy(&combo, &QComboBox::currentIndexChanged);
        // Two items carry the value 10; the first match wins, so the index becomes 1 and not 2.
        setComboIndexByData(&combo, 10);
        QCOMPARE(combo.currentIndex(), 1);
        setComboIndexByData(&combo, 10);
        // The repeated value and the unknown 7 both leave the index alone, so the spy has seen one
        // change in total.
        setComboIndexByData(&combo, 7);
        QCOMPARE(combo.currentIndex(), 1);
        QCOMPARE(spy.count(), 1);

        // The argument 1 is the item's data, not its row: it belongs to "one" in row 0, whose
        // flags are checked below. An unknown value such as 7 gives false.
        QVERIFY(setComboItemDisabled(&combo, 1, true));
        auto *model = qobject_cast<QStandardItemModel *>(combo.model());
        QVERIFY(!(model->item(0)->flags() & Qt::ItemIsEnabled));
        QVERIFY(setComboItemDisabled(&combo, 1, false));
        QVERIFY(model->item(0)->flags() & Qt::ItemIsEnabled);
        QVERIFY(!setComboItemDisabled(&combo, 7, true));

        QComboBox listCombo;
        // A combo box on a model other than QStandardItemModel has to report false. The combo is
        // passed as the model's parent because setModel() does not take ownership.
        listCombo.setModel(new QStringListModel({QStringLiteral("a")}, &listCombo));
        listCombo.setItemData(0, 1);
        QVERIFY(!setComboItemDisabled(&listCombo, 1, true));
    }

    void backgrounds()
    {
        QWidget outer;
        // The line edit sits two levels below the widget passed in, so the search has to go deeper
        // than direct children.
        auto *inner = new QWidget(&outer);
        auto *edit = new QLineEdit(inner);
        setChildLineEditColor(&outer, QColor(255, 115, 0));
        // The three groups are checked separately, since a colour set only for the active one
        // would be lost when the window loses focus or the edit is disabled.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(edit->palette().color(group, edit->backgroundRole()), QColor(255, 115, 0));
        QWidget empty;
        setChildLineEditColor(&empty, Qt::red); // no line edit: nothing to do
    }

    void screens()
    {
        QCOMPARE(widgetScreen(nullptr), QGuiApplication::primaryScreen());
        QWidget unshown;
        // A widget that was never shown has no native window to ask, so the primary screen is the
        // fallback, as for null.
        QCOMPARE(widgetScreen(&unshown), QGuiApplication::primaryScreen());
        QWidget window;
        auto *child = new QWidget(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.windowHandle());
        // The child has no window handle of its own, so its screen comes from the top-level
        // window, which gets its handle when shown.
        QCOMPARE(widgetScreen(child), window.windowHandle()->screen());
    }

    void dateTimes()
    {
        // Fixes local time at UTC+5:30 while the object lives, so the result does not depend on
        // the machine's zone.
        TimeZoneScope zone("Asia/Kolkata");
        // 86400 s is one day after the epoch, midnight UTC on 2 January 1970, which is 05:30 in
        // this zone.
        const QDateTime local = dateTimeFromSecs(86400, false);
        QCOMPARE(local.timeSpec(), Qt::LocalTime);
        QCOMPARE(local.time(), QTime(5, 30));
        const QDateTime utc = dateTimeFromSecs(86400, true);
        QCOMPARE(utc.timeSpec(), Qt::UTC);
        QCOMPARE(utc, QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC));
        // Negative seconds count back from the epoch: one day before it is 31 December 1969.
        QCOMPARE(dateTimeFromSecs(-86400, true), QDateTime(QDate(1969, 12, 31), QTime(0, 0), Qt::UTC));
    }
};

// Creates the QApplication the widgets need and runs the slots. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestGuiFunctions)
#include "tst_guifunctions.moc"
