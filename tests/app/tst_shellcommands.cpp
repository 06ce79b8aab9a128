/*
 * Triggers the main window's menu commands and the signals between its pages, then checks which
 * page is in front, which message appeared and whether the epoch monitor lives. Each test makes
 * its own Shell, so jobs and tabs don't carry over from one to the next. Actions are found by
 * object name, and a job is placed straight into the controller without a device being connected.
 * Many tests therefore end in a refusal, and what they check is how it is reported: a modal box,
 * the status bar or nothing at all.
 */
#include <QtTest>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>

#include <memory>

#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CFormDeviceSettings.h"
#include "app/devicepanel/CFormDeviceSetup.h"
#include "app/devicepanel/CFormDeviceSpecial.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/jobsetup/CFormTarnEpoch.h"
#include "app/jobsetup/CFormTarnJobDetails.h"
#include "app/jobsetup/CFormTarnSetup.h"
#include "app/shell/TarnResources.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/EnabledTrigger.h"
#include "support/JobFixture.h"
#include "support/ModalDriver.h"
#include "support/ShellWindowFixture.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

const QString kNoJob
    = QStringLiteral("Please, setup new job. Current job is unavailable or you haven't added any devices.");

// The main window with its three pages.
struct Shell
{
    // The members are initialised in the order they are declared, so window must stay first: the
    // others search in it. They are plain pointers to its children and are valid only as long as
    // it lives.
    std::unique_ptr<MainWindow> window = makeShellWindow(QStringLiteral("sensor-stubs/NoSuchPlugin"));
    QTabWidget *tabs = window->findChild<QTabWidget *>(QStringLiteral("mainTabWdg"));
    CFormChart *chart = window->findChild<CFormChart *>();
    CFormTarnSetup *setup = window->findChild<CFormTarnSetup *>();
    CFormDeviceSetup *devices = window->findChild<CFormDeviceSetup *>();

    // The name must be that of an existing action. findChild gives null for an unknown one, and
    // the tests use the result directly.
    QAction *action(const char *name) { return window->findChild<QAction *>(QString::fromLatin1(name)); }
    // Returns the same job the controller now holds, so a test can change it afterwards or read
    // what a command did to it.
    std::shared_ptr<TarnJob> currentJob(const QList<HylDeviceId> &channels)
    {
        std::shared_ptr<TarnJob> job = JobFixture::makeJob(channels);
        TarnJobControllerTestAccess::setJob(*window->jobController(), job);
        return job;
    }
};

} // namespace

class TestShellCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        colorTheme = 1;
    }

    // The other tests use these pointers unchecked, so a page that can't be found shows up here as
    // a plain failure.
    void pagesAreThere()
    {
        Shell s;
        QVERIFY(s.chart && s.setup && s.devices);
        QVERIFY(s.devices->m_settingsPage && s.setup->m_formJobDetails);
    }

    // Each command first shows the Special Features tab; without a connected device the model sends nothing.
    void specialFeatures_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("reset") << QStringLiteral("actResetDevice");
        QTest::newRow("standby") << QStringLiteral("actStandby");
        QTest::newRow("password") << QStringLiteral("actResetPassword");
    }
    void specialFeatures()
    {
        QFETCH(QString, action);
        Shell s;
        // Starts on the Charts page, so that ending on the device page proves the command switched
        // there.
        s.tabs->setCurrentWidget(s.chart);
        ModalDriver modals;
        s.action(action.toLatin1().constData())->trigger();
        QCOMPARE(s.tabs->currentWidget(), s.devices);
        QCOMPARE(s.devices->currentPage(), s.devices->m_settingsPage);
        // isVisibleTo asks about the tab relative to its page, so the answer doesn't depend on the
        // window being on screen.
        QVERIFY(s.devices->m_settingsPage->specialTab()->isVisibleTo(s.devices->m_settingsPage));
        QCOMPARE(modals.count(), 0);
    }

    // Two refusals one after the other: without a job a modal warning, with a job but no selected
    // device a line in the status bar. The first already moves to the device page, and the arrow
    // cursor has to be back after both.
    void updateFirmware()
    {
        Shell s;
        {
            ModalDriver modals;
            s.action("actUpdateFirmware")->trigger();
            QCOMPARE(modals.count(), 1);
            QCOMPARE(modals.seen().at(0).title, QStringLiteral("Warning"));
            QCOMPARE(modals.seen().at(0).text, kNoJob);
        }
        QCOMPARE(s.tabs->currentWidget(), s.devices);
        QCOMPARE(s.window->cursor().shape(), Qt::ArrowCursor);
        s.currentJob(JobFixture::deviceIds({401}));
        // A new driver counts from 0, so the warning answered above is not mixed in.
        ModalDriver modals;
        s.action("actUpdateFirmware")->trigger();
        QCOMPARE(modals.count(), 0);
        QCOMPARE(s.window->statusBar()->currentMessage(),
                 QStringLiteral("You don't have any selected devices."));
        QCOMPARE(s.window->cursor().shape(), Qt::ArrowCursor);
    }

    // Checked: every program trigger off in the job; unchecked: on again. Away from the Charts page the
    // program epoch tab is shown; on it the Charts page stays.
    void programTriggerSwitch()
    {
        Shell s;
        std::shared_ptr<TarnJob> job = s.currentJob(JobFixture::deviceIds({411}));
        // Set before the form loads the job, so that it reads two enabled triggers.
        job->setTriggers({enabledTrigger(0), enabledTrigger(1)});
        CFormTarnEpoch *epoch = s.setup->m_formJobDetails->m_formEpoch;
        epoch->loadJobSettings(job);
        s.tabs->setCurrentWidget(s.devices);
        QAction *disable = s.action("actDisableProgTriggers");
        // The test relies on this: trigger() flips a checkable action, so the first call below
        // checks it and the second unchecks it.
        QVERIFY(disable->isCheckable());
        disable->trigger();
        QVERIFY(!job->hasActiveTriggers());
        QCOMPARE(s.tabs->currentWidget(), s.setup);
        QVERIFY(epoch->isVisibleTo(s.setup));

        s.tabs->setCurrentWidget(s.chart);
        disable->trigger();
        // The same job is asked again, so the triggers switched off above must have come back
        // without being set anew.
        QVERIFY(job->hasActiveTriggers());
        QCOMPARE(s.tabs->currentWidget(), s.chart);
    }

    // Goes through the requests that open the monitor and the events that close it. Each closing
    // is awaited until the QPointer is null, so a monitor found after the next request is a new
    // one, and its type shows who asked: the device settings get BatteryStatus, the menu and the
    // chart model EpochMessages.
    void epochMonitorRequests()
    {
        Shell s;
        s.currentJob(JobFixture::deviceIds({421}));
        s.action("actEpochMessages")->trigger();
        QPointer<CDlgEpochMes> monitor = s.window->epochMonitor();
        QVERIFY(monitor);
        QCOMPARE(monitor->winType(), CDlgEpochMes::EpochMessages);
        s.action("actEpochMessages")->trigger();
        QCOMPARE(s.window->epochMonitor(), monitor.data());

        // Applied device settings close it; the device settings ask for the status window.
        emit s.devices->m_settingsPage->m_model->signalDevSetUpdated();
        // The window forgets the monitor during the emit; the object itself is deleted later, once
        // the event loop runs.
        QVERIFY(!s.window->epochMonitor());
        QTRY_VERIFY(!monitor);
        s.devices->m_settingsPage->m_model->emitCreateEpochMesDlg();
        monitor = s.window->epochMonitor();
        QVERIFY(monitor);
        QCOMPARE(monitor->winType(), CDlgEpochMes::BatteryStatus);

        // A change of the Charts page's inner tab closes it; the chart model asks for the epoch messages.
        emit s.chart->signalChartTabChanged(CFormChart::RealTime);
        QTRY_VERIFY(!monitor);
        emit s.chart->modelChart()->signalCreateEpochMesDlg();
        monitor = s.window->epochMonitor();
        QVERIFY(monitor);
        QCOMPARE(monitor->winType(), CDlgEpochMes::EpochMessages);
        // So do newly loaded replay files, and new program triggers.
        emit s.chart->modelChart()->signalFileForPlayLoaded(QMap<QString, int>(), false);
        QTRY_VERIFY(!monitor);
        s.action("actEpochMessages")->trigger();
        monitor = s.window->epochMonitor();
        emit s.setup->m_formJobDetails->m_formEpoch->signalProgTriggesUdated();
        QTRY_VERIFY(!monitor);
    }

    // Without a current job, the files replayed on the Charts page: the monitor in file mode.
    void replayedFiles()
    {
        Shell s;
        const HylDeviceId replayed(HylDeviceType(68), 3);
        // Only the file job is set. The controller gets no current job, so nothing but the
        // replayed device can feed the monitor.
        s.window->jobController()->setFileJob(JobFixture::makeJob({replayed}));
        // A file job alone is not enough: asked from the device page, the monitor is refused like
        // any request without a job.
        s.tabs->setCurrentWidget(s.devices);
        {
            ModalDriver modals;
            s.action("actEpochMessages")->trigger();
            QCOMPARE(modals.count(), 1);
            QCOMPARE(modals.seen().at(0).text, kNoJob);
        }
        s.tabs->setCurrentWidget(s.chart);
        auto *inner = s.chart->findChild<QTabWidget *>(QStringLiteral("tabMainCharts"));
        // Both levels count here: the Charts page in front and its replay tab selected inside.
        inner->setCurrentWidget(s.chart->findChild<QWidget *>(QStringLiteral("tabReplayFiles")));
        s.action("actEpochMessages")->trigger();
        CDlgEpochMes *monitor = s.window->epochMonitor();
        QVERIFY(monitor);
        QVERIFY(monitor->isFileMode());
        // One panel for the one device in the file job.
        QCOMPARE(monitor->devicePanels().size(), 1);
    }

    // Added at start-up after the form's entries; a second call adds nothing.
    void soundExposureEntry()
    {
        Shell s;
        s.window->addSoundExposureAction();
        QMenu *charts = s.window->menuBar()->findChild<QMenu *>(QStringLiteral("menuCharts"));
        // All matches are collected, since findChild would return a single action and hide a
        // second one of the same name.
        QList<QAction *> entries;
        for (QAction *a : charts->actions())
            if (a->objectName() == QLatin1String("actSoundExposureSettings"))
                entries << a;
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.at(0)->text(), QStringLiteral("&Sound Exposure Settings"));
        QCOMPARE(entries.at(0)->statusTip(), QStringLiteral("SoundExposureSettings"));
        // With no file job left and no current job set, the entry can only answer with the message
        // about default parameters.
        s.window->jobController()->setFileJob(nullptr); // the job restored at start
        ModalDriver modals;
        entries.at(0)->trigger();
        QCOMPARE(modals.count(), 1);
        QCOMPARE(modals.seen().at(0).text,
                 QStringLiteral("Please, add devices to connect with the current job. "
                                "Files replaying will work with the filter with "
                                "default parameters."));
    }

    // The program epoch tab's triggers go to the device tab, which refuses without a connected device: the
    // page shown stays.
    void triggersToDevice()
    {
        Shell s;
        // The job lists device 431, but listing is not connecting, so the device tab has a job and
        // still refuses.
        s.currentJob(JobFixture::deviceIds({431}));
        s.tabs->setCurrentWidget(s.setup);
        ModalDriver modals;
        emit s.setup->m_formJobDetails->m_formEpoch->signalEpochToDev({enabledTrigger(0)});
        QCOMPARE(modals.count(), 0);
        QCOMPARE(s.tabs->currentWidget(), s.setup);
        // The refusal is told in the status bar only; the modal count above stays 0.
        QCOMPARE(s.window->statusBar()->currentMessage(), QStringLiteral("Device isn't connected."));
    }
};

QTEST_MAIN(TestShellCommands)
#include "tst_shellcommands.moc"
