/*
 * Drives one real main window through its menus and checks that entries, model, tab pages and
 * status bar agree. Tests either trigger an entry and look at the model and the page in front, or
 * call the window's setters and emit the chart side's signals and look at which entries are
 * disabled. The window is built once and keeps its streaming mode, current tab, file job and theme
 * from test to test, so later tests see what earlier ones left unless they set it themselves.
 * Dialogs are answered by a ModalDriver, and the last tests render the window in each theme row
 * and sample pixels from the image.
 */
#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/common/GuiFunctions.h"
#include "app/common/InstanceSlots.h"
#include "app/devicepanel/CFormDeviceDataLog.h"
#include "app/devicepanel/CFormDeviceLink.h"
#include "app/devicepanel/CFormDeviceSettings.h"
#include "app/devicepanel/CFormDeviceSetup.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/jobsetup/CFormClickDetection.h"
#include "app/jobsetup/CFormTarnDetection.h"
#include "app/jobsetup/CFormTarnEpoch.h"
#include "app/jobsetup/CFormTarnJobDetails.h"
#include "app/jobsetup/CFormTarnLogging.h"
#include "app/jobsetup/CFormTarnSetup.h"
#include "app/shell/MainWindow.h"
#include "app/shell/TarnResources.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/GuiRender.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDriver.h"

using GuiRender::Theme;

namespace {

// The lookup goes by object name through all descendants of the window. An unknown name ends the
// whole run through qFatal, so callers can use the result without a null check.
QAction *act(MainWindow &w, const QString &name)
{
    auto *a = w.findChild<QAction *>(name);
    if (!a)
        qFatal("no action %s", qPrintable(name));
    return a;
}

// Works like act(), for menus: a misspelt name aborts the run instead of failing a comparison
// later.
QMenu *menu(MainWindow &w, const QString &name)
{
    auto *m = w.findChild<QMenu *>(name);
    if (!m)
        qFatal("no menu %s", qPrintable(name));
    return m;
}

// Object names of the menu's disabled entries.
QStringList disabledEntries(QMenu *m)
{
    QStringList names;
    // The names come out in menu order, so the lists they are compared with must be in that order
    // too.
    for (QAction *a : m->actions()) {
        if (!a->isEnabled())
            names << a->objectName();
    }
    return names;
}

QTabWidget *mainTabs(MainWindow &w)
{
    return w.findChild<QTabWidget *>(QStringLiteral("mainTabWdg"));
}

// Whether every tab widget between the window and the page shows the way to the page.
bool isShown(MainWindow &w, QWidget *page)
{
    // A QTabWidget keeps its pages in an inner QStackedWidget, so a page's parent is the stack and
    // its grandparent the tab widget. The walk climbs from the page and fails at the first tab
    // widget whose current page is not the ancestor just passed. It reads current pages and not
    // visibility, so it also works before the window is shown. A null page gives true, so callers
    // must have a real page.
    for (QWidget *p = page; p && p != &w; p = p->parentWidget()) {
        auto *stack = qobject_cast<QStackedWidget *>(p->parentWidget());
        auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
        if (tabs && tabs->currentWidget() != p)
            return false;
    }
    return true;
}

// Entries of the spectrum menu that need waveforms. They stand in menu order because
// spectraStreamed() appends this list to lists compared with disabledEntries().
const QStringList kWaveDisplays
    = {"actShowPkRMS", "actShowWave", "actShowImpulsesdB", "actShowImpulsesuPa", "actShowClick"};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a _data slot supplies the
// rows for the slot of the same name. Since the window is shared, moving a test or a row can
// change the state another one starts from.
class TestMainWindowMenus : public QObject
{
    Q_OBJECT

    MainWindowFixture::Recorders m_rec;
    // Declared after the recorders handed to its creation, so it is destroyed before them even if
    // cleanupTestCase() has not reset it.
    std::unique_ptr<MainWindow> m_window;

    // Valid only between initTestCase() and cleanupTestCase(), since it dereferences the pointer
    // unchecked.
    MainWindow &window() { return *m_window; }

private slots:
    // One window for all: each test sets the states it starts from.
    void initTestCase()
    {
        // Resources, theme and ini file are prepared before the window is made, so that they are
        // in place while it is constructed.
        initTarnResources();
        colorTheme = 1;
        MainWindowFixture::writeIni(
            {{QStringLiteral("askAgain"), 1}, {QStringLiteral("arrayRegime"), false}});
        m_window = MainWindowFixture::makeSplashedWindow(m_rec);
        // This network namespace has no network: the watch's reports would replace the texts looked at.
        m_window->netCheckTimer().stop();
    }
    void cleanupTestCase() { m_window.reset(); }
    // Runs before each test and each data row. With the file gone, finding it later in a test
    // proves that this very test saved a job.
    void init() { QFile::remove(MainWindow::lastJobPath()); }
    void cleanup()
    {
        // Runs after each test and row, also after a failed one. A failing QCOMPARE or QVERIFY
        // returns from the test at once, so a reset at the end of the screen tests would be
        // skipped and a dark theme would leak into the next test.
        GuiRender::clearProgramSheet();
        colorTheme = 1;
    }

    // The three pages in their order, and the status text of each when it becomes current.
    void pagesAndTabTexts()
    {
        QTabWidget *tabs = mainTabs(window());
        QCOMPARE(tabs->count(), 3);
        // The casts give both sides the type QWidget *, which QCOMPARE needs to compare them.
        QCOMPARE(tabs->widget(0), static_cast<QWidget *>(window().formChart()));
        QCOMPARE(tabs->widget(1), static_cast<QWidget *>(window().formTarnSetup()));
        QCOMPARE(tabs->widget(2), static_cast<QWidget *>(window().formDeviceSetup()));
        QCOMPARE(QStringList({tabs->tabText(0), tabs->tabText(1), tabs->tabText(2)}),
                 QStringList({"&Charts", "Program Set&up", "Device &Setup"}));
        QStatusBar *bar = window().statusBar();
        const QStringList expected = {"Charts", "Program Settings", "Device Settings"};
        // From the Device Setup page, which the job restored at start brought to the front.
        QCOMPARE(tabs->currentIndex(), 2);
        // Each index differs from the one before it, 2 to 1, 0, 2 and 1, because a tab widget
        // reports a change only when the current index really changes. A repeated index would
        // leave the older message standing.
        for (int index : {1, 0, 2, 1}) {
            // Puts a foreign text in the bar first, so that a tab change that does not write its
            // own text fails the comparison.
            showStatusMessage(bar, QStringLiteral("older"), 4);
            tabs->setCurrentIndex(index);
            QCOMPARE(bar->currentMessage(), expected.at(index));
            QCOMPARE(bar->styleSheet(), statusStyleSheet(0, 1));
        }
    }

    // Every choice entry carries its value, its menu and its handler; choosing it makes it the one
    // disabled entry of its menu and brings the Charts page to the front.
    void choiceEntries_data()
    {
        QTest::addColumn<QString>("menuName");
        QTest::addColumn<QString>("entry");
        // The column is unsigned, so the rows need literals such as 1u: Qt Test insists that a
        // value has exactly the column's type.
        QTest::addColumn<uint>("value");
        QTest::newRow("spectrum") << "menuShowSpectrum"
                                  << "actShowMultipleFFT" << 1u;
        QTest::newRow("spectrum off") << "menuShowSpectrum"
                                      << "actShowOffSpectrum" << 11u;
        QTest::newRow("spectrogram") << "menuShowSpectrogram"
                                     << "actShowOctave" << 1u;
        QTest::newRow("group") << "menuGroup"
                               << "actByPlotType" << 1u;
        QTest::newRow("expand") << "menuExpand"
                                << "actMaxExpand" << 2u;
        // This row has to stay last. Once spectra are streamed, choosing a spectrum entry leaves
        // the waveform entries disabled as well, as spectraStreamed() shows, and the rows above
        // expect a single disabled entry.
        QTest::newRow("streaming") << "menuStreaming"
                                   << "actFFTStreaming" << 0u;
    }
    void choiceEntries()
    {
        QFETCH(QString, menuName);
        QFETCH(QString, entry);
        QFETCH(uint, value);
        QMenu *m = menu(window(), menuName);
        // Looks at the whole menu, not just the row's entry. QVariantMap sorts its keys, hence the
        // alphabetical order "func", "menu", "reg".
        for (QAction *a : m->actions()) {
            const QVariantMap data = a->data().toMap();
            QCOMPARE(QStringList(data.keys()), QStringList({"func", "menu", "reg"}));
            QCOMPARE(data.value(QStringLiteral("menu")).value<QObject *>(), m);
        }
        QAction *a = act(window(), entry);
        QCOMPARE(a->data().toMap().value(QStringLiteral("reg")).toUInt(), value);
        // Starts from the Device Setup page, so that the Charts page can only be in front
        // afterwards if the trigger brought it there.
        mainTabs(window())->setCurrentIndex(2);
        a->trigger();
        QCOMPARE(disabledEntries(m), QStringList({entry}));
        QVERIFY(isShown(window(), window().formChart()));
        CModelChart *model = window().modelChart();
        // Compares the value with the mode that the model or its plot grid now holds. For
        // "spectrum off", the entry carries 11 and regFFTMode() must then be 11. The streaming row
        // has no branch here and is judged by its disabled entry and the page in front.
        if (menuName == QLatin1String("menuShowSpectrum"))
            QCOMPARE(unsigned(model->regFFTMode()), value);
        else if (menuName == QLatin1String("menuShowSpectrogram"))
            QCOMPARE(unsigned(model->regWAVEMode()), value);
        else if (menuName == QLatin1String("menuGroup"))
            QCOMPARE(model->plotGridWidget()->plotGroupMode(), int(value));
        else if (menuName == QLatin1String("menuExpand"))
            QCOMPARE(model->plotGridWidget()->plotSizeMode(), int(value));
    }

    // With spectra streamed the entries that need waveforms are refused without a word, even when the
    // chart side has enabled them again; the others are taken.
    void spectraStreamed()
    {
        // With waveforms streamed first, the two triggers set a known start: spectrum mode 0 and
        // spectrogram mode 0, the values checked again after the refused entries.
        window().setStreamingMenu(true);
        act(window(), QStringLiteral("actShowFFT"))->trigger();
        act(window(), QStringLiteral("actShowWAV"))->trigger();
        // Switching to spectra disables the entries that need waveforms, on top of the entry
        // already chosen in each menu. The expected list therefore holds actShowFFT and the five
        // waveform displays, then actShowWAV and actShowOctave.
        window().setStreamingMenu(false);
        QStringList expected = QStringList({"actShowFFT"}) + kWaveDisplays;
        expected << "actShowWAV"
                 << "actShowOctave";
        QStringList disabled = disabledEntries(menu(window(), QStringLiteral("menuShowSpectrum")))
                               + disabledEntries(menu(window(), QStringLiteral("menuShowSpectrogram")));
        QCOMPARE(disabled, QStringList(expected));
        QCOMPARE(disabledEntries(menu(window(), QStringLiteral("menuStreaming"))),
                 QStringList({"actFFTStreaming"}));

        // Setting the modes from the chart side leaves just the entry of mode 0 disabled, which
        // enables the waveform entries although spectra are still streamed. That is the state in
        // which the refusal has to come from the handler.
        CModelChart *model = window().modelChart();
        window().setFFTMenu(FFTMode(0));
        window().setWAVEMenu(WAVEMode(0));
        QCOMPARE(disabledEntries(menu(window(), QStringLiteral("menuShowSpectrum"))),
                 QStringList({"actShowFFT"}));
        ModalDriver modals;
        // An accepted choice would become the disabled entry of its menu. Staying enabled, with
        // both modes still 0 and no dialog counted, shows the trigger was dropped silently.
        for (const QString &name : kWaveDisplays + QStringList({"actShowOctave"})) {
            act(window(), name)->trigger();
            QVERIFY2(act(window(), name)->isEnabled(), qPrintable(name));
        }
        QCOMPARE(unsigned(model->regFFTMode()), 0u);
        QCOMPARE(unsigned(model->regWAVEMode()), 0u);
        QCOMPARE(modals.count(), 0);

        // A choice that works with spectra is taken, and taking it disables the waveform entries
        // again: the menu goes from one disabled entry to actShowMultipleFFT plus the five
        // waveform displays.
        act(window(), QStringLiteral("actShowMultipleFFT"))->trigger();
        QCOMPARE(unsigned(model->regFFTMode()), 1u);
        QCOMPARE(disabledEntries(menu(window(), QStringLiteral("menuShowSpectrum"))),
                 QStringList({"actShowMultipleFFT"}) + kWaveDisplays);
        act(window(), QStringLiteral("actShowOffSpectrogram"))->trigger();
        QCOMPARE(disabledEntries(menu(window(), QStringLiteral("menuShowSpectrogram"))),
                 QStringList({"actShowOctave", "actShowOffSpectrogram"}));

        // Returning to waveforms lifts the restriction on Octave and the waveform displays, and
        // leaves the shared window in that mode for the tests that follow.
        window().setStreamingMenu(true);
        QCOMPARE(disabledEntries(menu(window(), QStringLiteral("menuStreaming"))),
                 QStringList({"actWAVStreaming"}));
        QVERIFY(act(window(), QStringLiteral("actShowOctave"))->isEnabled());
        for (const QString &name : kWaveDisplays)
            QVERIFY(act(window(), name)->isEnabled());
    }

    // The chart side's modes: the entry of the mode is disabled; a mode without an entry disables none.
    void menusFollowTheCharts_data()
    {
        QTest::addColumn<QString>("menuName");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("disabled");
        QTest::newRow("click") << "menuShowSpectrum" << 9 << "actShowClick";
        QTest::newRow("off") << "menuShowSpectrum" << 11 << "actShowOffSpectrum";
        // These modes have no entry of their own, so the menu must end up with nothing disabled,
        // which also means that the entry of the previous mode is released.
        for (int mode : {6, 7, 8, 10})
            QTest::addRow("spectrum mode %d", mode) << "menuShowSpectrum" << mode << "";
        QTest::newRow("octave") << "menuShowSpectrogram" << 1 << "actShowOctave";
        QTest::newRow("spectrogram mode 3") << "menuShowSpectrogram" << 3 << "";
        QTest::newRow("by plot type") << "menuGroup" << 1 << "actByPlotType";
        QTest::newRow("group 2") << "menuGroup" << 2 << "";
        QTest::newRow("expand plots") << "menuExpand" << 1 << "actExpandPlots";
        QTest::newRow("expand -1") << "menuExpand" << -1 << "";
    }
    void menusFollowTheCharts()
    {
        // Calls the setters directly, without the chart side's signals;
        // chartSignalsMoveTheChoice() covers the connections.
        QFETCH(QString, menuName);
        QFETCH(int, value);
        QFETCH(QString, disabled);
        if (menuName == QLatin1String("menuShowSpectrum"))
            window().setFFTMenu(FFTMode(value));
        else if (menuName == QLatin1String("menuShowSpectrogram"))
            window().setWAVEMenu(WAVEMode(value));
        else if (menuName == QLatin1String("menuGroup"))
            window().setGroupMenu(value);
        else
            window().setExpandMenu(value);
        // A row without an entry name is compared with an empty list. A list holding one empty
        // name would have length 1 and could not match a menu with nothing disabled.
        QCOMPARE(disabledEntries(menu(window(), menuName)),
                 disabled.isEmpty() ? QStringList() : QStringList({disabled}));
    }

    // The model's and the page's signals reach the menus.
    void chartSignalsMoveTheChoice()
    {
        CModelChart *model = window().modelChart();
        // Signals are public member functions in Qt, so the test can emit them for the model. That
        // checks the connection to the menu without making the charts change their mode.
        emit model->signalRegFFTChng(FFTMode(4));
        QCOMPARE(disabledEntries(menu(window(), QStringLiteral("menuShowSpectrum"))),
                 QStringList({"actShowImpulsesdB"}));
        emit model->signalRegWAVEChng(WAVEMode(2));
        QCOMPARE(disabledEntries(menu(window(), QStringLiteral("menuShowSpectrogram"))),
                 QStringList({"actShowOffSpectrogram"}));
        emit window().formChart()->signalPlotGroupChanged(CReferencesSettings::PlotGrouping(1));
        QCOMPARE(disabledEntries(menu(window(), QStringLiteral("menuGroup"))),
                 QStringList({"actByPlotType"}));
        emit window().formChart()->signalPlotSizeChanged(CReferencesSettings::PlotSizeMode(2));
        QCOMPARE(disabledEntries(menu(window(), QStringLiteral("menuExpand"))),
                 QStringList({"actMaxExpand"}));
        // The streaming signal exists on both the page and the model. The two emits carry opposite
        // values, so the second check cannot pass on the state left by the first.
        emit window().formChart()->signalStreamRegWAVFFT(false);
        QCOMPARE(disabledEntries(menu(window(), QStringLiteral("menuStreaming"))),
                 QStringList({"actFFTStreaming"}));
        emit model->signalStreamRegWAVFFT(true);
        QCOMPARE(disabledEntries(menu(window(), QStringLiteral("menuStreaming"))),
                 QStringList({"actWAVStreaming"}));
    }

    // Regimes 0 to 6 have a fixed pattern of enabled entries, and 7 stands for a value that must
    // leave the entries as they are.
    void retrievalRegimes_data()
    {
        QTest::addColumn<int>("regime");
        QTest::addColumn<QString>("enabled"); // Find, Load, Delete, Cancel All as 1 or 0; "-" unchanged
        QTest::newRow("searching") << 0 << "0000";
        QTest::newRow("files selected") << 1 << "1110";
        QTest::newRow("downloading") << 2 << "0001";
        QTest::newRow("removing") << 3 << "0001";
        QTest::newRow("cancelling") << 4 << "0000";
        QTest::newRow("nothing selected") << 5 << "1000";
        QTest::newRow("idle") << 6 << "1000";
        QTest::newRow("other") << 7 << "-";
    }
    void retrievalRegimes()
    {
        QFETCH(int, regime);
        QFETCH(QString, enabled);
        const QStringList names
            = {"actRetrFindFiles", "actRetrLoadFiles", "actRetrRemoveFiles", "actRetrCancelAll"};
        // A pattern no regime gives, so "unchanged" shows.
        const QString before = QStringLiteral("0101");
        // Gives the row a known start: Find and Delete off, Load and Cancel All on. For regime 1
        // the result must then turn from 0101 to 1110, while for regime 7 it must still read 0101.
        for (int i = 0; i < 4; ++i)
            act(window(), names.at(i))->setEnabled(before.at(i) == QLatin1Char('1'));
        window().handleRetrRgmChanged(CFormRetrieveData::RetrievRegime(regime));
        QString now;
        for (const QString &name : names)
            now += act(window(), name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(now, enabled == QLatin1String("-") ? before : enabled);
    }

    // The retrieval entries bring the Retrieve Data tab to the front and start there; with nothing found
    // or selected the tab reports itself idle, and only Find stays enabled.
    void retrievalEntries()
    {
        CFormRetrieveData *retrieve = window().formDeviceSetup()->m_settingsPage->retrieveTab();
        const QStringList names
            = {"actRetrFindFiles", "actRetrLoadFiles", "actRetrRemoveFiles", "actRetrCancelAll"};
        ModalDriver modals;
        // Skips Find and runs Load, Delete and Cancel All in turn.
        for (const QString &name : names.mid(1)) {
            modals.answer(QMessageBox::Ok); // "No files were selected ..."; Cancel All asks nothing
            // Leaves the Device Setup page first, so that isShown() below depends on the trigger.
            mainTabs(window())->setCurrentIndex(0);
            // The idle state reached in the previous round leaves this entry disabled, so it is
            // enabled by hand before it is triggered.
            act(window(), name)->setEnabled(true);
            act(window(), name)->trigger();
            QVERIFY2(isShown(window(), retrieve), qPrintable(name));
            QCOMPARE(retrieve->retrievRegime(), CFormRetrieveData::Idle);
            QString now;
            for (const QString &entry : names)
                now += act(window(), entry)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
            QCOMPARE(now, QStringLiteral("1000"));
        }
        // Three answers were prepared but two boxes appeared, for Load and Delete. Cancel All
        // opened none.
        QCOMPARE(modals.count(), 2);
    }

    // Loading files enables Play File; starting swaps Play and Stop; the replay regimes keep Stop.
    void replayEntries()
    {
        QAction *play = act(window(), QStringLiteral("actPlayFile"));
        QAction *stop = act(window(), QStringLiteral("actStopPlaying"));
        CModelChart *model = window().modelChart();
        // An empty list is the state without anything to play, in which both entries must be off.
        model->loadPlayFiles({}, false);
        QVERIFY(!play->isEnabled() && !stop->isEnabled());

        model->loadPlayFiles({QStringLiteral("/data/b.wav"), QStringLiteral("/data/a.txt")}, false);
        QVERIFY(play->isEnabled() && !stop->isEnabled());
        // Emits the start signal directly, so the swap of the two entries is checked without
        // playing a file.
        emit model->signalFileForPlayStarted();
        QVERIFY(!play->isEnabled() && stop->isEnabled());
        for (int regime : {3, 4}) {
            window().handleChartRgmChanged(regime);
            QVERIFY(!play->isEnabled() && stop->isEnabled());
        }
        // Regime 2 is the one that gives Play back and takes Stop away, unlike 3 and 4 above.
        window().handleChartRgmChanged(2);
        QVERIFY(play->isEnabled() && !stop->isEnabled());
        // Regime 2 has just disabled Stop, so it is enabled by hand before it can be triggered.
        stop->setEnabled(true);
        stop->trigger(); // stops the replay: the model reports it stopped
        QVERIFY(play->isEnabled() && !stop->isEnabled());

        // Empties the replay list again, so that the shared window does not keep Play enabled for
        // later tests.
        model->loadPlayFiles({}, false);
        QVERIFY(!play->isEnabled() && !stop->isEnabled());
    }

    // The text names what the next click would do: with audio on it reads "Turn Off" and the entry
    // is checked.
    void audioEntry()
    {
        QAction *audio = act(window(), QStringLiteral("actAudioOnOff"));
        emit window().formChart()->signalAudioOnOff(true);
        QCOMPARE(audio->text(), QStringLiteral("Turn Off"));
        QVERIFY(audio->isChecked());
        emit window().formChart()->signalAudioOnOff(false);
        QCOMPARE(audio->text(), QStringLiteral("Turn On"));
        QVERIFY(!audio->isChecked());
        // Whether the entry can be used is a separate signal from on and off. The second emit also
        // leaves the entry enabled for later tests.
        emit window().formChart()->signalAudioEnabled(false);
        QVERIFY(!audio->isEnabled());
        emit window().formChart()->signalAudioEnabled(true);
        QVERIFY(audio->isEnabled());
    }

    // Entries that bring a tab to the front, through every tab widget on the way.
    void entriesShowTheirTab_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("tab"); // the page's class
        QTest::newRow("info") << "actInfo"
                              << "CFormDeviceInfo";
        QTest::newRow("data settings") << "actDevLogging"
                                       << "CFormDeviceDataLog";
        QTest::newRow("device epoch") << "actEpoch"
                                      << "CFormDevEpoch";
        QTest::newRow("recording") << "actProgLogging"
                                   << "CFormTarnLogging";
        QTest::newRow("program epoch") << "actProgEpochSetup"
                                       << "CFormTarnEpoch";
        QTest::newRow("detection") << "actProgDetectSetup"
                                   << "CFormTarnDetection";
        QTest::newRow("clicks") << "actProgClickSetup"
                                << "CFormClickDetection";
        QTest::newRow("clear units") << "actClearAllUnitsList"
                                     << "CFormDeviceLink";
        QTest::newRow("alarm") << "actAlarmTrigger"
                               << "CFormTarnEpoch";
        QTest::newRow("device triggers") << "actShowDevTriggers"
                                         << "CFormTarnEpoch";
        QTest::newRow("standby") << "actStandby"
                                 << "CFormDeviceSpecial";
        QTest::newRow("password") << "actResetPassword"
                                  << "CFormDeviceSpecial";
    }
    void entriesShowTheirTab()
    {
        QFETCH(QString, entry);
        QFETCH(QString, tab);
        QWidget *page = nullptr;
        // The page is found by its class name as text, which spares a header for each page class.
        // The name is that of the class itself, so a subclass would not match. Were there several
        // matches, the last would be used.
        for (QWidget *w : window().findChildren<QWidget *>()) {
            if (QLatin1String(w->metaObject()->className()) == tab)
                page = w;
        }
        // Needed before isShown(), which returns true for a null page.
        QVERIFY(page);
        // From a page that does not hold it; device triggers stay on the Charts page (below).
        mainTabs(window())->setCurrentIndex(entry == QLatin1String("actShowDevTriggers") ? 2 : 0);
        QVERIFY(!isShown(window(), page));
        act(window(), entry)->trigger();
        QVERIFY(isShown(window(), page));
    }

    // The epoch entries set the epoch tab's switches, and the tab's switches check the entries.
    void epochEntries()
    {
        CFormTarnEpoch *epoch = window().formTarnSetup()->m_formJobDetails->m_formEpoch;
        auto *beep = epoch->findChild<QCheckBox *>(QStringLiteral("chbEpochBeep"));
        auto *devTriggers = epoch->findChild<QCheckBox *>(QStringLiteral("chbShowDevTrig"));
        QAction *alarm = act(window(), QStringLiteral("actAlarmTrigger"));
        QAction *showDev = act(window(), QStringLiteral("actShowDevTriggers"));
        // A trigger flips a checkable entry, and entriesShowTheirTab() has already triggered both.
        // Unchecking them first makes each trigger below switch on.
        alarm->setChecked(false);
        showDev->setChecked(false);
        alarm->trigger();
        QVERIFY(beep->isChecked());
        // The way back from tab to menu: the signal alone, without touching the check box, must
        // uncheck the entry.
        emit epoch->signalAlarmBeep(false);
        QVERIFY(!alarm->isChecked());

        // Starting from the Charts page matters here, since the entry must leave that page in
        // front.
        mainTabs(window())->setCurrentIndex(0);
        showDev->trigger();
        QVERIFY(devTriggers->isChecked());
        QCOMPARE(mainTabs(window())->currentIndex(), 0); // the charts are rebuilt in place
        emit epoch->signalShowDevTrigges(false);
        QVERIFY(!showDev->isChecked());
    }

    // The filter and exposure entries without any job: one warning box, nothing else.
    void settingsWithoutJob_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("audio filter") << "actAudioFilterSettings";
        QTest::newRow("sound exposure") << "actSoundExposureSettings";
    }
    void settingsWithoutJob()
    {
        QFETCH(QString, entry);
        window().jobController()->setFileJob(nullptr); // the job restored at start
        ModalDriver modals;
        // The answer has to be ready before the trigger, because a modal box keeps trigger() from
        // returning until it is closed.
        modals.answer(QMessageBox::Ok);
        act(window(), entry)->trigger();
        QCOMPARE(modals.count(), 1);
        QCOMPARE(modals.seen().at(0).title, QStringLiteral("Warning"));
        QCOMPARE(
            modals.seen().at(0).text,
            QStringLiteral("Please, add devices to connect with the current job. Files replaying will work "
                           "with the filter with default parameters."));
        // init() removed the file before this row, so its presence here would mean that the
        // warning path had saved a job.
        QVERIFY(!QFileInfo::exists(MainWindow::lastJobPath()));
    }

    // Accepted dialogs save the job they edited to "LastJob.ini"; without a job nothing is saved.
    void acceptedDialogsSaveTheJob()
    {
        window().jobController()->setFileJob(nullptr); // the job restored at start
        ModalDriver modals;
        // Each answer serves one dialog, so a new one is given before each trigger. Accepting the
        // dialog is what should lead to a save.
        modals.answerWith([](QWidget *modal) { qobject_cast<QDialog *>(modal)->accept(); });
        act(window(), QStringLiteral("actAddOpt"))->trigger();
        QCOMPARE(modals.count(), 1);
        QCOMPARE(modals.seen().at(0).className, QStringLiteral("CDlgAddChartOpt"));
        QVERIFY(!QFileInfo::exists(MainWindow::lastJobPath()));

        // The local shared pointer keeps the job alive for the spy, whatever the controller does
        // with its own reference.
        auto job = std::make_shared<TarnJob>(true, QString(), instanceNumber);
        window().jobController()->setFileJob(job);
        // Created after the job is set, so it counts just what the filter dialog causes and
        // nothing emitted while the job was being taken over.
        QSignalSpy filterChanged(job.get(), &TarnJob::signalAudioIRrfilterChanged);
        modals.answerWith([](QWidget *modal) { qobject_cast<QDialog *>(modal)->accept(); });
        act(window(), QStringLiteral("actAudioFilterSettings"))->trigger();
        // The driver counts over the whole test, so the filter dialog is number 2 and stands at
        // index 1.
        QCOMPARE(modals.count(), 2);
        QCOMPARE(modals.seen().at(1).className, QStringLiteral("CDlgAudioFilter"));
        QCOMPARE(filterChanged.count(), 1);
        QVERIFY(QFileInfo::exists(MainWindow::lastJobPath()));

        // The accepted filter dialog has just written this file. Without removing it, the check
        // after the rejected dialog would find the old file and fail.
        QFile::remove(MainWindow::lastJobPath());
        modals.answerWith([](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); });
        act(window(), QStringLiteral("actAddOpt"))->trigger();
        QCOMPARE(modals.count(), 3);
        QVERIFY(!QFileInfo::exists(MainWindow::lastJobPath()));
        modals.answerWith([](QWidget *modal) { qobject_cast<QDialog *>(modal)->accept(); });
        act(window(), QStringLiteral("actAddOpt"))->trigger();
        QVERIFY(QFileInfo::exists(MainWindow::lastJobPath()));
        // Leaves the shared window without a file job, as it was at the start of this test.
        window().jobController()->setFileJob(nullptr);
    }

    // Ctrl+D in the window shows the Data Settings tab's advanced switch.
    void advancedShortcut()
    {
        auto *advanced = window().formDeviceSetup()->m_settingsPage->dataLogTab()->findChild<QCheckBox *>(
            QStringLiteral("chbAdvanced"));
        QVERIFY(advanced);
        // isVisibleTo() tells whether the switch would be visible if the tab were, so the answer
        // does not depend on which tab is in front. The shortcut proves itself only if the switch
        // is hidden beforehand.
        QVERIFY(!advanced->isVisibleTo(window().formDeviceSetup()->m_settingsPage->dataLogTab()));
        window().show();
        window().activateWindow();
        // Activation is asynchronous, and a shortcut of the window works only while that window is
        // active. A key sent too early would be lost.
        QVERIFY(QTest::qWaitForWindowActive(&window()));
        QTest::keyClick(&window(), Qt::Key_D, Qt::ControlModifier);
        QVERIFY(advanced->isVisibleTo(window().formDeviceSetup()->m_settingsPage->dataLogTab()));
    }

    // A saved job with replay files loaded as the file job: the Device Link tab in front, Play File
    // offered, the job's title in the window; then the Charts page with the file in its replay list.
    void loadedJobScreens_data() { GuiRender::addThemeRows(); }
    void loadedJobScreens()
    {
        QFETCH(int, theme);
        const Theme t = Theme(theme);
        const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                 .filePath(QStringLiteral("replayjob.ini"));
        // A separate job object writes the file, so what the window shows afterwards has gone
        // through saving and loading.
        TarnJob saved(true, QString(), instanceNumber);
        saved.setReplayFiles({QStringLiteral("/data/rec-0001.wav")});
        QVERIFY(saved.saveAs(path));
        QVERIFY(GuiRender::applyProgramTheme(&window(), t));
        // Keeps the global theme number in step with the sheet just applied: 2 for dark, 1 for
        // light. cleanup() sets it back to 1.
        colorTheme = t == Theme::Dark ? 2 : 1;
        window().resize(1400, 800);
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));

        window().loadJob(path);
        QVERIFY(window().jobController()->fileJob());
        QVERIFY(isShown(window(), window().formDeviceSetup()->m_linkPage));
        QVERIFY(act(window(), QStringLiteral("actPlayFile"))->isEnabled());
        QVERIFY(window().windowTitle().startsWith(QLatin1String("Tarn II\t\t")));
        // Lets pending layout and paint events run, so that the image shows the page as it is
        // after loading.
        QCoreApplication::processEvents();
        QVERIFY(!GuiRender::isBlank(GuiRender::render(&window(), QStringLiteral("MainWindow-loadedjob-link-")
                                                                     + GuiRender::themeName(t))));

        mainTabs(window())->setCurrentIndex(0);
        QCOMPARE(window().statusBar()->currentMessage(), QStringLiteral("Charts"));
        QCoreApplication::processEvents();
        QVERIFY(!GuiRender::isBlank(GuiRender::render(
            &window(), QStringLiteral("MainWindow-loadedjob-charts-") + GuiRender::themeName(t))));
        // Drops the loaded job, so that the next theme row loads it afresh and later tests do not
        // inherit it.
        window().jobController()->setFileJob(nullptr);
    }

    // What a user sees: the menu bar, the three tabs with the Device Link tab in front, the status bar
    // after a tab change and the yellow array-mode label; then the Charts page in front.
    void screens_data() { GuiRender::addThemeRows(); }
    void screens()
    {
        QFETCH(int, theme);
        const Theme t = Theme(theme);
        QVERIFY(GuiRender::applyProgramTheme(&window(), t));
        colorTheme = t == Theme::Dark ? 2 : 1;
        window().showArrayModeLabel();
        window().resize(1100, 700);
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));

        QStringList titles;
        for (QAction *a : window().menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, QStringList({"Program", "Device Setup", "Program Setup", "Charts", "Help"}));

        QTabWidget *tabs = mainTabs(window());
        // Goes to Program Setup first, so that showTab() must really change the main tab for
        // "Device Settings" to appear in the status bar.
        tabs->setCurrentIndex(1);
        window().showTab(window().formDeviceSetup()->m_linkPage);
        QCOMPARE(window().statusBar()->currentMessage(), QStringLiteral("Device Settings"));
        // The bold selected tab is wider: the tab bar takes its new size on the pending layout request.
        QCoreApplication::processEvents();
        const QImage link = GuiRender::render(&window(), QStringLiteral("MainWindow-devicelink-")
                                                             + GuiRender::themeName(t));
        QTabBar *bar = tabs->tabBar();
        // tabRect() is relative to the tab bar, while the image covers the whole window, so both
        // rectangles are moved by the bar's position in the window. Index 2 is the selected Device
        // Setup tab and index 0 an unselected one.
        const QRect selected = bar->tabRect(2).translated(bar->mapTo(&window(), QPoint()));
        const QRect other = bar->tabRect(0).translated(bar->mapTo(&window(), QPoint()));
        // The light sheet's tab rule: the selected tab's text black and bold, the others' grey. Its
        // background colours are not painted: the style sheet engine draws tab backgrounds only for
        // rounded tabs, and these are triangular.
        QCOMPARE(tabs->tabShape(), QTabWidget::Triangular);
        // Tested in both directions: black but no grey on the selected tab, grey but no black on
        // the other. One direction alone would also pass if both tabs were drawn alike or the
        // rectangles overlapped.
        if (t == Theme::Light) {
            QVERIFY(GuiRender::holdsColour(link, selected, QColor(0, 0, 0)));
            QVERIFY(!GuiRender::holdsColour(link, selected, QColor(115, 115, 115)));
            QVERIFY(GuiRender::holdsColour(link, other, QColor(115, 115, 115)));
            QVERIFY(!GuiRender::holdsColour(link, other, QColor(0, 0, 0)));
        } else {
            // For the dark theme the checks are negative: the light sheet's grey must not appear
            // on the unselected tab, nor pure white on the selected one.
            QVERIFY(!GuiRender::holdsColour(link, other, QColor(115, 115, 115)));
            QVERIFY(!GuiRender::holdsColour(link, selected, QColor(255, 255, 255)));
        }
        // The pixel in the middle of the bar is compared exactly: 0x26, that is 38, in each
        // channel for dark and 220 for light.
        QStatusBar *status = window().statusBar();
        QCOMPARE(
            GuiRender::colourAt(link, &window(), status, QPoint(status->width() / 2, status->height() / 2)),
            t == Theme::Dark ? QColor(0x26, 0x26, 0x26) : QColor(220, 220, 220));
        // The label's colours are expected to be the same in both themes: yellow near the left
        // edge at half height, and black somewhere within the label.
        const QLabel *label = window().arrayModeLabel();
        QCOMPARE(label->text(), QStringLiteral("<b>Not in Array Mode</b>"));
        QCOMPARE(GuiRender::colourAt(link, &window(), label, QPoint(3, label->height() / 2)),
                 QColor(Qt::yellow));
        QVERIFY(GuiRender::holdsColour(link, QRect(label->mapTo(&window(), QPoint()), label->size()),
                                       QColor(Qt::black)));

        // Mode 11 makes the Off entry the disabled one. That frees actShowFFT, which may be the
        // current choice from an earlier test or row, so that it can be triggered.
        window().setFFTMenu(FFTMode(11));
        act(window(), QStringLiteral("actShowFFT"))->trigger();
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(window().statusBar()->currentMessage(), QStringLiteral("Charts"));
        QCoreApplication::processEvents();
        const QImage charts
            = GuiRender::render(&window(), QStringLiteral("MainWindow-charts-") + GuiRender::themeName(t));
        QVERIFY(!GuiRender::isBlank(charts));
        // Measured anew, because the Charts tab is now the selected one, and bold text changes its
        // width. The rectangle taken earlier belongs to the old layout.
        const QRect chartsTab = bar->tabRect(0).translated(bar->mapTo(&window(), QPoint()));
        if (t == Theme::Light)
            QVERIFY(GuiRender::holdsColour(charts, chartsTab, QColor(0, 0, 0)));
    }
};

// Creates the QApplication that widgets need and runs the class. The moc file has to be included
// at the end because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindowMenus)
#include "tst_mainwindowmenus.moc"
