/*
 * Runs the main window against stub sensor libraries and checks what its commands leave behind. A
 * test builds its window with makeShellWindow, which takes the library path, installs a job
 * through SensorJob where one is needed, and then triggers an action or calls the window directly.
 * Results are read from the status bar, from dynamic properties of the stub's dialog and from
 * QPointers. Windows that go away with a delay are awaited with QTRY_VERIFY, which keeps the event
 * loop running. The title and the about box are compared with fixed texts.
 */
#include <QtTest>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>

#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/common/InstanceSlots.h"
#include "app/shell/MainWindow.h"
#include "app/shell/PlatformServices.h"
#include "app/shell/PowerEvents.h"
#include "app/shell/TarnResources.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "support/ModalDriver.h"
#include "support/ShellWindowFixture.h"
#include "support/TarnJobControllerTestAccess.h"

using GuiRender::Theme;

namespace {

// Expected both with no job at all and with a job whose channels have no adapter entries. It is
// compared whole, so the two spaces before the slash count.
const QString kNoStreams = QStringLiteral("You don't have any job for work or devices aren't connected. To "
                                          "work with devices, connect to them, please, "
                                          "or select them in the Device Setup  / Device Link form.");
const QString kNoFactory
    = QStringLiteral("You don't have any job for work. To work with devices, select them, "
                     "please, in the Device Setup  / Device Link form.");
// QAction::text() keeps the mnemonic's ampersand, so it belongs in the text searched for; the
// status tip has none.
const QString kSensorsEntry = QStringLiteral("&Accelerometer/Magnetometer");

// Matches on the exact text and gives nullptr when the entry was not added, which is how
// missingPlugin sees that the library did not load. The Charts menu itself must exist.
QAction *sensorsEntry(MainWindow &window)
{
    QMenu *charts = window.menuBar()->findChild<QMenu *>(QStringLiteral("menuCharts"));
    for (QAction *a : charts->actions())
        if (a->text() == kSensorsEntry)
            return a;
    return nullptr;
}

// The window's controller with a current job of these channels and a sensor adapter entry per channel (the
// main window only counts them).
struct SensorJob
{
    // Held as a shared pointer, so the controller is still there when the destructor resets it.
    std::shared_ptr<TarnJobController> controller;
    std::shared_ptr<TarnJob> job;
    SensorJob(MainWindow &window, const QList<HylDeviceId> &channels, bool withAdapters)
        : controller(window.jobController())
        , job(JobFixture::makeJob(channels))
    {
        // The job goes in first, then one key per channel if asked for. The values stay null:
        // {301, 302} with adapters gives two entries, and only that number matters here.
        TarnJobControllerTestAccess::setJob(*controller, job);
        if (withAdapters)
            for (const HylDeviceId &id : channels)
                TarnJobControllerTestAccess::sensStreamers(*controller).insert(id, nullptr);
    }
    // Takes back what the constructor put in. Declare a SensorJob after its window, so that it is
    // destroyed first, and do not let two overlap on one window: the one that ends first would
    // clear the other's job and adapters.
    ~SensorJob()
    {
        TarnJobControllerTestAccess::sensStreamers(*controller).clear();
        TarnJobControllerTestAccess::setJob(*controller, nullptr);
    }
};

} // namespace

class TestSensorsBinding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        // The theme is a global, so it is fixed once before any window is built. 1 is the value
        // that goes with a scheme that is not dark.
        colorTheme = 1;
    }

    // No library, no entry and no word about it.
    void missingPlugin()
    {
        std::unique_ptr<MainWindow> window = makeShellWindow(QStringLiteral("sensor-stubs/NoSuchPlugin"));
        QVERIFY(!sensorsEntry(*window));
        // Read before the direct load below, so that the empty status bar speaks for the window's
        // construction alone.
        QVERIFY(window->statusBar()->currentMessage().isEmpty());
        QVERIFY(!window->loadSensorsPlugin(QStringLiteral("sensor-stubs/NoSuchPlugin"), window.get(), false));
    }

    // One window goes through the whole life of the dialog, and each stage starts from the state
    // the last one left: refused twice, created, reused while hidden, reused after being accepted,
    // deleted, created anew, closed by the controller. Stages can't be reordered on their own.
    void dialogLifetime()
    {
        std::unique_ptr<MainWindow> window = makeShellWindow(QStringLiteral("sensor-stubs/KvlSensorsStub"));
        QAction *entry = sensorsEntry(*window);
        QVERIFY(entry);
        QCOMPARE(entry->statusTip(), QStringLiteral("Accelerometer/Magnetometer"));

        // No job: refused for want of sensor streams.
        entry->trigger();
        QCOMPARE(window->statusBar()->currentMessage(), kNoStreams);
        QVERIFY(!window->sensorsDialog());

        const QList<HylDeviceId> channels = JobFixture::deviceIds({301, 302});
        {
            // Kept in its own block so that its destructor has run before the next SensorJob is
            // made; ending later, it would wipe that one's adapters.
            SensorJob connectedNoStreams(*window, channels, false);
            // The refusal above left the very same text, which would otherwise satisfy the
            // comparison below without a new message.
            window->statusBar()->clearMessage();
            entry->trigger();
            QCOMPARE(window->statusBar()->currentMessage(), kNoStreams);
        }
        SensorJob sensors(*window, channels, true);
        entry->trigger();
        // A QPointer turns null when the dialog is deleted, which the checks further down wait
        // for; a plain pointer would dangle.
        QPointer<QDialog> first = window->sensorsDialog();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        // The factory was handed the address of the window's own list, which outlives the call.
        QCOMPARE(first->property("devicesAddress").value<quintptr>(), quintptr(&window->sensorsDevices()));
        QCOMPARE(window->sensorsDevices(), channels);
        // The stub's dialog reports what its factory received as properties. One that was not set
        // converts to an empty list, 0 or false, so a missing argument fails these checks as well.
        QCOMPARE(first->property("devices").toStringList().size(), 2);
        QCOMPARE(first->property("streamers").toInt(), 2);
        QVERIFY(first->property("hasController").toBool());

        // Asked again: the same dialog, shown again.
        first->hide();
        entry->trigger();
        QCOMPARE(window->sensorsDialog(), first.data());
        QVERIFY(first->isVisible());

        // Accepted and asked again at once: the old one once more, deleted when the 100 ms have passed.
        first->accept();
        // No event loop runs between accept() and this trigger, so the delayed deletion can't have
        // happened yet and the old dialog is still the one found.
        entry->trigger();
        QCOMPARE(window->sensorsDialog(), first.data());
        QTRY_VERIFY(!first);
        // The window's own pointer has to be empty too, or the next trigger would reach for a
        // deleted dialog.
        QVERIFY(!window->sensorsDialog());
        entry->trigger();
        QPointer<QDialog> second = window->sensorsDialog();
        QVERIFY(second && second != first);

        // The controller's disconnection request closes it, and it goes 100 ms later.
        QSignalSpy accepted(second.data(), &QDialog::accepted);
        emit window->jobController()->disconnectJobRqst();
        // Counted straight after the emit with no event loop in between, so the request must reach
        // the dialog during the emit itself.
        QCOMPARE(accepted.size(), 1);
        QTRY_VERIFY(!second);
    }

    // A current job with an empty channel list is neither refused nor served: the load returns
    // true, yet no dialog opens and no message appears. A job that has channels but no adapters
    // gets kNoStreams instead.
    void currentJobWithoutChannels()
    {
        std::unique_ptr<MainWindow> window = makeShellWindow(QStringLiteral("sensor-stubs/KvlSensorsStub"));
        SensorJob empty(*window, {}, false);
        QVERIFY(window->loadSensorsPlugin(QStringLiteral("sensor-stubs/KvlSensorsStub"), window.get(), true));
        QVERIFY(!window->sensorsDialog());
        QVERIFY(window->statusBar()->currentMessage().isEmpty());
    }

    void withoutFactory()
    {
        std::unique_ptr<MainWindow> window
            = makeShellWindow(QStringLiteral("sensor-stubs/KvlSensorsNoFactory"));
        QAction *entry = sensorsEntry(*window);
        QVERIFY(entry); // the library loads: the entry is there
        // Channel 311 has its adapter entry, so the refusal for missing streams can't come first
        // and the message seen is the one about the factory.
        SensorJob sensors(*window, JobFixture::deviceIds({311}), true);
        entry->trigger();
        QCOMPARE(window->statusBar()->currentMessage(), kNoFactory);
        QVERIFY(!window->sensorsDialog());
    }

    void windowTitle_data()
    {
        QTest::addColumn<int>("instance");
        QTest::addColumn<QString>("title");
        const QString base
            = QStringLiteral("Tarn II\t\tClient: Harbour Board;  \tJob: Pier 4;  \tPersonnel: A. Smith");
        // Instance 1 gets the bare title; from 2 on, two tabs and the number follow, so 12 ends in
        // "Instance 12".
        QTest::newRow("lone instance") << 1 << base;
        QTest::newRow("second instance") << 2 << base + QStringLiteral("\t\t Instance 2");
        QTest::newRow("twelfth instance") << 12 << base + QStringLiteral("\t\t Instance 12");
    }
    void windowTitle()
    {
        QFETCH(int, instance);
        std::shared_ptr<TarnJob> job = JobFixture::makeJob();
        job->jobDetails().setClient(QStringLiteral("Harbour Board"));
        job->jobDetails().setJobName(QStringLiteral("Pier 4"));
        job->jobDetails().setPersonnel(QStringLiteral("A. Smith"));
        QTEST(MainWindow::jobWindowTitle(*job, instance), "title");
        // The window takes its number from the global instanceNumber, which is 1 in this process,
        // so only the first row can be checked on a real window.
        if (instance == 1) {
            std::unique_ptr<MainWindow> window
                = makeShellWindow(QStringLiteral("sensor-stubs/KvlSensorsStub"));
            QCOMPARE(instanceNumber, 1);
            window->setJobWindowTitle(job);
            QTEST(window->windowTitle(), "title");
        }
    }

    // The epoch-message monitor: refused without a job, one at a time, a minimised one restored.
    void epochMonitor()
    {
        std::unique_ptr<MainWindow> window = makeShellWindow(QStringLiteral("sensor-stubs/NoSuchPlugin"));
        {
            // The driver has to exist before the call that opens the box. Its block ends here so
            // that the rest of the test runs without one.
            ModalDriver modals;
            window->epochMessages(CDlgEpochMes::EpochMessages);
            QCOMPARE(modals.count(), 1);
            QCOMPARE(modals.seen().at(0).title, QStringLiteral("Warning"));
            QCOMPARE(
                modals.seen().at(0).text,
                QStringLiteral("Please, setup new job. Current job is unavailable or you haven't added any "
                               "devices."));
        }
        QVERIFY(!window->epochMonitor());

        // No adapters are needed: the monitor opens for a job with a device, whereas the sensor
        // dialog also wants streams.
        SensorJob job(*window, JobFixture::deviceIds({321}), false);
        window->epochMessages(CDlgEpochMes::BatteryStatus);
        QPointer<CDlgEpochMes> monitor = window->epochMonitor();
        QVERIFY(monitor && monitor->isVisible());
        QCOMPARE(monitor->winType(), CDlgEpochMes::BatteryStatus);
        monitor->setWindowState(Qt::WindowMaximized);
        // setWindowState replaces the whole state, so the maximised flag is gone once this
        // returns. The request below must still bring back exactly WindowMaximized, not the normal
        // size.
        monitor->setWindowState(Qt::WindowMinimized);
        window->epochMessages(CDlgEpochMes::EpochMessages);
        QCOMPARE(window->epochMonitor(), monitor.data());
        // The second request asked for EpochMessages, but an open monitor is only raised again and
        // keeps the type it was made with.
        QCOMPARE(monitor->winType(), CDlgEpochMes::BatteryStatus);
        QCOMPARE(monitor->windowState(), Qt::WindowMaximized);

        // Closed: forgotten at once, deleted after its close event.
        monitor->closeDlg();
        QVERIFY(!window->epochMonitor());
        QTRY_VERIFY(!monitor);
        window->epochMessages(CDlgEpochMes::EpochMessages);
        QVERIFY(window->epochMonitor());
        QCOMPARE(window->epochMonitor()->winType(), CDlgEpochMes::EpochMessages);
        // Closing the main window closes it first.
        monitor = window->epochMonitor();
        // The window object outlives close(), so the monitor's disappearance comes from the
        // closing and not from its parent's destruction.
        window->close();
        QTRY_VERIFY(!monitor);
    }

    void aboutBox_data() { GuiRender::addThemeRows(); }
    void aboutBox()
    {
        QFETCH(int, theme);
        std::unique_ptr<MainWindow> window = makeShellWindow(QStringLiteral("sensor-stubs/NoSuchPlugin"));
        GuiRender::applyTheme(window.get(), Theme(theme));
        ModalDriver modals(
            QStringLiteral("KvlAboutBox-%1").arg(QLatin1String(GuiRender::themeName(Theme(theme)))));
        QStringList texts;
        // Set before onActAbout, because the box has to be accepted while it is open. The labels
        // are read first, and hidden ones are left out so that only text the user can see counts.
        modals.answerWith([&](QWidget *modal) {
            for (QLabel *l : modal->findChildren<QLabel *>())
                if (l->isVisible())
                    texts << l->text();
            qobject_cast<QDialog *>(modal)->accept();
        });
        window->onActAbout();
        QCOMPARE(modals.count(), 1);
        QVERIFY(!GuiRender::isBlank(modals.seen().at(0).image));
        // Joined into one text, so an expected string may stand in any label, and a failure prints
        // everything that was found.
        const QString all = texts.join(QLatin1Char('\n'));
        for (const char *expected : {"Tarn II project", "1.0.4", "Wed Oct 15 10:35:48 2025"})
            QVERIFY2(all.contains(QLatin1String(expected)), qPrintable(all));
    }
};

// The class is defined in a source file, so its generated meta-object code is included after it;
// Qt Test finds the test slots through it.
QTEST_MAIN(TestSensorsBinding)
#include "tst_sensorsbinding.moc"
