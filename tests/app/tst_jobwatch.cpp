// kvl-test: netns
#include <QtTest>

#include <QAction>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>

#include <thread>

#include "app/chart/CModelChart.h"
#include "app/common/GuiFunctions.h"
#include "app/common/InstanceSlots.h"
#include "app/devicepanel/CFormDeviceLink.h"
#include "app/devicepanel/CFormDeviceSettings.h"
#include "app/devicepanel/CFormDeviceSetup.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/jobsetup/CFormTarnSetup.h"
#include "app/shell/MainWindow.h"
#include "app/shell/NetworkInterfaces.h"
#include "app/shell/PlatformServices.h"
#include "app/shell/PowerEvents.h"
#include "app/shell/TarnResources.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/FullDisk.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDriver.h"
#include "support/TarnJobControllerTestAccess.h"
#include "support/TestFiles.h"

using GuiRender::Theme;

namespace {

NetInterfaceState iface(bool up, bool running, QList<QHostAddress> addresses, bool loopBack = false,
                        bool pointToPoint = false)
{
    NetInterfaceState s;
    s.isUp = up;
    s.isRunning = running;
    s.isLoopBack = loopBack;
    s.isPointToPoint = pointToPoint;
    s.addresses = std::move(addresses);
    return s;
}

QTabWidget *pageTabs(MainWindow &w)
{
    return w.findChild<QTabWidget *>(QStringLiteral("mainTabWdg"));
}

const QHostAddress kLanAddress(QStringLiteral("192.168.1.20"));

// The network as the fake lister reports it: an Ethernet interface with an address, or nothing but
// the loopback interface.
struct FakeNetwork
{
    bool present = true;
    QList<NetInterfaceState> list() const
    {
        QList<NetInterfaceState> all{iface(true, true, {QHostAddress::LocalHost}, true)};
        if (present)
            all << iface(true, true, {kLanAddress});
        return all;
    }
};

// A main window whose start-up dialog runs as the plain splash, with the fake network and power
// events, short watch timings and its pages wired to the watch.
struct Window
{
    explicit Window(bool arrayRegime = true, int startJob = 0)
    {
        MainWindowFixture::writeIni({{QStringLiteral("askAgain"), 1},
                                     {QStringLiteral("startJob"), startJob},
                                     {QStringLiteral("arrayRegime"), arrayRegime}});
        w = MainWindowFixture::makeSplashedWindow(recorders, [this](ShellServices &services) {
            auto events = std::make_unique<IPowerEvents>();
            power = events.get();
            services.powerEvents = std::move(events);
            services.networkInterfaces = [this] {
                return network.list();
            };
            services.netCheckIntervalMs = 60;
            services.netReconnectDelayMs = 30;
            services.jobConnectDelayMs = 10;
            services.splashDelayMs = 1;
        });
        // The page shown at start has put its name in the status bar.
        showStatusMessage(w->statusBar(), QString(), 0);
        connections
            = std::make_unique<QSignalSpy>(settingsPage(), &CFormDeviceSettings::signalConnectJobChanged);
    }
    ~Window() { QFile::remove(MainWindow::lastJobPath()); }

    CFormDeviceSettings *settingsPage() const { return w->formDeviceSetup()->m_settingsPage; }
    CFormDeviceLink *linkPage() const { return w->formDeviceSetup()->m_linkPage; }
    QAction *action(const char *name) const { return w->findChild<QAction *>(QLatin1String(name)); }
    QString status() const { return w->statusBar()->currentMessage(); }
    bool statusLevel(unsigned level) const
    {
        return w->statusBar()->styleSheet() == statusStyleSheet(level, colorTheme);
    }
    TarnJobController &controller() const { return *w->jobController(); }
    // The device page's Connect applied, as the watch's connection switch does each time.
    int switches() const { return int(connections->count()); }
    bool deviceSettingsShown() const
    {
        return pageTabs(*w)->currentWidget() == w->formDeviceSetup()
               && w->formDeviceSetup()->currentPage() == settingsPage();
    }
    bool deviceSetupShowsLink() const
    {
        return pageTabs(*w)->currentWidget() == w->formDeviceSetup()
               && w->formDeviceSetup()->currentPage() == linkPage();
    }
    void showProgramSetup() const { pageTabs(*w)->setCurrentWidget(w->formTarnSetup()); }
    // The job actions follow the last switch: enabled when it switched the job on.
    bool switchedOn() const { return action("actClearJob")->isEnabled(); }

    MainWindowFixture::Recorders recorders;
    FakeNetwork network;
    IPowerEvents *power = nullptr;
    std::unique_ptr<MainWindow> w;
    std::unique_ptr<QSignalSpy> connections;
};

std::shared_ptr<TarnJob> setCurrentJob(Window &win, const QList<HylDeviceId> &channels)
{
    auto job = JobFixture::makeJob(channels);
    TarnJobControllerTestAccess::setJob(win.controller(), job);
    return job;
}

// A job file as the program writes it, with channels, replay files and replay folder.
void writeJobFile(const QString &path, const QList<HylDeviceId> &channels,
                  const QStringList &replayFiles = {}, const QString &replayDir = {}, int streamRegime = 1,
                  int fftMode = 0)
{
    TarnJob job(true, QString(), 1);
    job.setChannelDevices(channels);
    job.setStreamReg(TarnDeviceSettings::JobDevStreamRegime(streamRegime));
    job.setRegFFTMode(FFTMode(fftMode));
    job.setReplayFiles(replayFiles);
    job.setJobReplayDir(replayDir);
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(job.saveAs(path));
}

} // namespace

class TestJobWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        colorTheme = 1;
    }
    void cleanup() { GuiRender::clearProgramSheet(); }

    void networkRule_data()
    {
        QTest::addColumn<QList<NetInterfaceState>>("interfaces");
        QTest::addColumn<bool>("available");
        const QHostAddress v6(QStringLiteral("fe80::1"));
        QTest::newRow("none") << QList<NetInterfaceState>{} << false;
        QTest::newRow("ethernet with IPv4")
            << QList<NetInterfaceState>{iface(true, true, {v6, kLanAddress})} << true;
        QTest::newRow("loopback interface")
            << QList<NetInterfaceState>{iface(true, true, {QHostAddress::LocalHost}, true)} << false;
        QTest::newRow("IPv6 only") << QList<NetInterfaceState>{iface(true, true, {v6})} << false;
        QTest::newRow("down") << QList<NetInterfaceState>{iface(false, true, {kLanAddress})} << false;
        QTest::newRow("not running") << QList<NetInterfaceState>{iface(true, false, {kLanAddress})} << false;
        QTest::newRow("point-to-point")
            << QList<NetInterfaceState>{iface(true, true, {kLanAddress}, false, true)} << false;
        // Any IPv4 address of the host but 127.0.0.1 counts, wherever it sits, once a link is up.
        QTest::newRow("127.0.0.2 on ethernet")
            << QList<NetInterfaceState>{iface(true, true, {QHostAddress(QStringLiteral("127.0.0.2"))})}
            << true;
        QTest::newRow("127.0.0.1 on ethernet")
            << QList<NetInterfaceState>{iface(true, true, {QHostAddress::LocalHost})} << false;
        QTest::newRow("address on a tunnel over the link")
            << QList<NetInterfaceState>{iface(true, true, {v6}),
                                        iface(true, true, {kLanAddress}, false, true)}
            << true;
        QTest::newRow("address on the loopback interface")
            << QList<NetInterfaceState>{iface(true, true, {v6}),
                                        iface(true, true, {QHostAddress(QStringLiteral("127.0.0.5"))}, true)}
            << true;
        QTest::newRow("address but no link")
            << QList<NetInterfaceState>{iface(true, true, {kLanAddress}, false, true),
                                        iface(true, true, {QHostAddress(QStringLiteral("127.0.0.5"))}, true)}
            << false;
        // A bridge that is down keeps its address: the platform's list of the host's addresses leaves it
        // out, and so does the check.
        QTest::newRow("address on an interface that is down")
            << QList<NetInterfaceState>{iface(true, true, {v6}), iface(false, false, {kLanAddress})} << false;
    }
    void networkRule()
    {
        QFETCH(QList<NetInterfaceState>, interfaces);
        QFETCH(bool, available);
        QCOMPARE(isNetworkAvailable(interfaces), available);
    }

    void defaultTimings()
    {
        const ShellServices services;
        QCOMPARE(services.netCheckIntervalMs, 5000);
        QCOMPARE(services.netReconnectDelayMs, 3000);
        QCOMPARE(services.jobConnectDelayMs, 200);
        Window win;
        QCOMPARE(win.w->netCheckTimer().interval(), 60);
        QVERIFY(win.w->netCheckTimer().isActive());
    }

    // Lost: one switch off and the level-4 message; back: the level-1 message at once and one switch on
    // after the delay; unchanged states do nothing.
    void networkLostAndBack()
    {
        Window win;
        win.w->netCheckTimer().stop();
        win.w->isNetworkConnected();
        QCOMPARE(win.switches(), 0);

        win.network.present = false;
        win.w->isNetworkConnected();
        win.w->isNetworkConnected();
        QCOMPARE(win.switches(), 1);
        QVERIFY(!win.switchedOn());
        QCOMPARE(win.status(), QStringLiteral("Network connection interrupted."));
        QVERIFY(win.statusLevel(4));

        win.network.present = true;
        win.w->isNetworkConnected();
        QCOMPARE(win.status(), QStringLiteral("Network connection restored. The program will attempt to "
                                              "reconnect to the hydrophones within a few seconds."));
        QVERIFY(win.statusLevel(1));
        QCOMPARE(win.switches(), 1);
        QTRY_COMPARE(win.switches(), 2);
        QVERIFY(win.switchedOn());
        QVERIFY(win.w->isNetworkConnectedFlag());
        win.w->isNetworkConnected();
        QTest::qWait(60);
        QCOMPARE(win.switches(), 2);
    }

    // Lost at start: nothing until the first check, one period after the watch started.
    void networkLostAtStart()
    {
        Window win;
        win.network.present = false;
        QCOMPARE(win.switches(), 0);
        QTRY_COMPARE(win.switches(), 1);
        QCOMPARE(win.status(), QStringLiteral("Network connection interrupted."));
        QTest::qWait(60); // one more check
        QCOMPARE(win.switches(), 1);
    }

    // The power gate: each "off" and "on" acts only when it changes the gate; the network is not asked.
    void powerGate_data()
    {
        QTest::addColumn<QString>("events");   // f off (suspend, display off), n on (resume, display on)
        QTest::addColumn<QString>("switches"); // 0 switched off, 1 switched on
        QTest::addColumn<bool>("networkLost");
        QTest::newRow("suspend, display off, resume") << "ffn"
                                                      << "01" << false;
        QTest::newRow("two offs") << "ff"
                                  << "0" << false;
        QTest::newRow("on without off") << "n"
                                        << "" << false;
        QTest::newRow("off, on, on") << "fnn"
                                     << "01" << false;
        QTest::newRow("twice round") << "fnfn"
                                     << "0101" << false;
        QTest::newRow("resume while the network is lost") << "fn"
                                                          << "01" << true;
    }
    void powerGate()
    {
        QFETCH(QString, events);
        QFETCH(QString, switches);
        QFETCH(bool, networkLost);
        Window win;
        win.w->netCheckTimer().stop();
        if (networkLost) {
            win.network.present = false;
            win.w->isNetworkConnected();
            win.connections->clear();
        }
        QString seen;
        for (QChar e : events) {
            const int before = win.switches();
            if (e == QLatin1Char('f'))
                emit win.power->off();
            else
                emit win.power->on();
            if (win.switches() > before)
                seen += win.switchedOn() ? QLatin1Char('1') : QLatin1Char('0');
        }
        QCOMPARE(seen, switches);
        QVERIFY(!win.w->isPowerSuspended() || events.endsWith(QLatin1Char('f')));
        QCOMPARE(win.w->isNetworkConnectedFlag(), !networkLost);
    }

    // Connect Job: the action's text and check state follow a job with devices only; the job actions
    // follow every switch.
    void connectAction()
    {
        Window win;
        QAction *connect = win.action("actConnectJob");
        win.w->handleDevSetConection(true); // no job: the device page reports itself disconnected
        QCOMPARE(connect->text(), QStringLiteral("Connect to Job"));
        QVERIFY(!connect->isChecked());
        for (const char *name : {"actClearJob", "actRemoveDev", "actOpenWebBrowser"})
            QVERIFY(win.action(name)->isEnabled());

        setCurrentJob(win, {}); // a job without devices
        win.w->handleDevSetConection(true);
        QCOMPARE(connect->text(), QStringLiteral("Connect to Job"));
        QVERIFY(!connect->isChecked());
        win.w->handleDevSetConection(false);
        QCOMPARE(connect->text(), QStringLiteral("Connect to Job"));
        for (const char *name : {"actClearJob", "actRemoveDev", "actOpenWebBrowser"})
            QVERIFY(!win.action(name)->isEnabled());

        setCurrentJob(win, JobFixture::deviceIds({1234}));
        win.w->setConnectAction(true);
        QCOMPARE(connect->text(), QStringLiteral("Disconnect from Job"));
        QVERIFY(connect->isChecked());
        win.w->setConnectAction(false);
        QCOMPARE(connect->text(), QStringLiteral("Connect to Job"));
        QVERIFY(!connect->isChecked());
    }

    // "Job parameters were updated" stays through the device page's "disconnected" report; without it
    // the report shows "Program is disconnected".
    void jobApplied()
    {
        {
            Window win;
            win.controller().setFileJob(nullptr);
            ModalDriver modals;
            modals.answer(QMessageBox::Ok);
            win.w->handleJobApplied();
            QCOMPARE(modals.count(), 1);
            QCOMPARE(modals.seen().at(0).title, QStringLiteral("Warning"));
            QCOMPARE(modals.seen().at(0).text,
                     QStringLiteral("Please, setup new job. Current job is unavailable "
                                    "or you haven't added any devices."));
            QVERIFY(!win.action("actPlayFile")->isEnabled());
        }
        {
            Window win;
            setCurrentJob(win, {});
            win.showProgramSetup();
            win.w->setCursor(Qt::WaitCursor);
            win.w->handleJobApplied();
            QCOMPARE(win.switches(), 1);
            QVERIFY(win.deviceSettingsShown());
            QCOMPARE(win.status(), QStringLiteral("Job parameters were updated"));
            QVERIFY(win.statusLevel(0));
            QVERIFY(win.action("actPlayFile")->isEnabled());
            // The reconnect finds no devices: only the cursor comes back.
            QTRY_COMPARE(win.w->cursor().shape(), Qt::ArrowCursor);
            emit win.settingsPage()->signalConnectJobChanged(false);
            QCOMPARE(win.status(), QStringLiteral("Job parameters were updated"));

            showStatusMessage(win.w->statusBar(), QString(), 0);
            emit win.settingsPage()->signalConnectJobChanged(false);
            QCOMPARE(win.status(), QStringLiteral("Program is disconnected"));
            emit win.settingsPage()->signalConnectJobChanged(true);
            QCOMPARE(win.status(), QStringLiteral("Program is connected to device"));
            QVERIFY(win.statusLevel(0));
        }
        {
            // Only a file job: no reconnect and no page switch.
            Window win;
            win.controller().setFileJob(JobFixture::makeJob());
            win.showProgramSetup();
            win.w->handleJobApplied();
            QCOMPARE(pageTabs(*win.w)->currentWidget(), win.w->formTarnSetup());
            QVERIFY(win.w->windowTitle().startsWith(QStringLiteral("Tarn II\t\t")));
            QCOMPARE(win.status(), QStringLiteral("Job parameters were updated"));
            QVERIFY(win.action("actPlayFile")->isEnabled());
        }
    }

    // The controller's reports, sent from a worker thread, reach the window queued on the GUI thread.
    void controllerReports()
    {
        Window win;
        TarnJobController *controller = &win.controller();
        auto fromWorker = [](std::function<void()> emitIt) {
            std::thread(std::move(emitIt)).join();
        };

        // Without a job with devices only the cursor changes.
        win.w->setCursor(Qt::WaitCursor);
        fromWorker(
            [controller] { emit controller->duzudInquireLimit(QHostAddress(QStringLiteral("10.0.0.5"))); });
        QCOMPARE(win.w->cursor().shape(), Qt::WaitCursor);
        QTRY_COMPARE(win.w->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(win.status().isEmpty());
        // Queued behind the window's own slot: once this one ran, the window has had the report.
        bool delivered = false;
        QMetaObject::Connection after = connect(controller, &TarnJobController::jobStartedConnection,
                                                win.w.get(), [&delivered] { delivered = true; });
        fromWorker([controller] { emit controller->jobStartedConnection(); });
        QTRY_VERIFY(delivered);
        disconnect(after);
        QCOMPARE(win.w->cursor().shape(), Qt::ArrowCursor);

        setCurrentJob(win, JobFixture::deviceIds({1234}));
        fromWorker([controller] { emit controller->jobStartedConnection(); });
        QTRY_COMPARE(win.w->cursor().shape(), Qt::WaitCursor);
        fromWorker([controller] { emit controller->jobFinishedConnection(); });
        QTRY_COMPARE(win.w->cursor().shape(), Qt::ArrowCursor);

        const struct
        {
            QHostAddress host;
            QString text;
        } limits[] = {
            {QHostAddress(), QStringLiteral("Connection to device failed.")},
            {QHostAddress(QStringLiteral("0.0.0.0")), QStringLiteral("Connection to device failed.")},
            {QHostAddress(QStringLiteral("10.0.0.5")),
             QStringLiteral(
                 "Connection to device failed: 10.0.0.5. Program's trying to reconnect to it, but you "
                 "can remove this device from job devices list to continue or clear the job.")},
        };
        for (const auto &limit : limits) {
            win.showProgramSetup();
            showStatusMessage(win.w->statusBar(), QString(), 0);
            fromWorker([controller, host = limit.host] { emit controller->duzudInquireLimit(host); });
            QVERIFY(win.status().isEmpty());
            QTRY_COMPARE(win.status(), limit.text);
            QVERIFY(win.statusLevel(4));
            QVERIFY(win.deviceSettingsShown());
        }

        win.showProgramSetup();
        const HylDeviceId device(HYL_DEV_HYDREL_HF, 1234, KvlNetHostInfo(uint32_t(0x0a000005)));
        fromWorker([controller, device] { emit controller->duzudInquireConDelay(device); });
        QTRY_COMPARE(win.status(),
                     QStringLiteral("Connection to device: 1234, 10.0.0.5 failed. Program's trying "
                                    "to reconnect to device."));
        QVERIFY(win.statusLevel(4));
        QVERIFY(win.deviceSettingsShown());

        win.showProgramSetup();
        const int before = win.switches();
        fromWorker([controller] { emit controller->jobDisconnected(); });
        QTRY_VERIFY(win.deviceSettingsShown());
        QCOMPARE(win.switches(), before + 1);
    }

    // A job that lost every device is shown disconnected, as the user would have switched it off: the
    // device page with its Connect switch off, both job actions back to their first texts, and the status
    // line saying what happened and what to do, in red.
    void everyDeviceLostShowsTheJobDisconnected()
    {
        Window win;
        QVERIFY(GuiRender::applyProgramTheme(win.w.get(), Theme::Light));
        win.w->netCheckTimer().stop();
        win.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.w.get()));
        setCurrentJob(win, JobFixture::deviceIds({1234}));
        auto *connectButton = GuiRender::child<QPushButton>(*win.settingsPage(), "btnConnectDev");
        connectButton->setChecked(true);
        win.w->setConnectAction(true);
        win.w->jobStartStopChanged(true);
        win.showProgramSetup();
        const int before = win.switches();

        TarnJobController *controller = &win.controller();
        std::thread([controller] { emit controller->jobDisconnected(); }).join();
        QTRY_VERIFY(win.deviceSettingsShown());
        QCOMPARE(win.switches(), before + 1);
        QVERIFY(!connectButton->isChecked());
        QCOMPARE(win.action("actConnectJob")->text(), QStringLiteral("Connect to Job"));
        QVERIFY(!win.action("actConnectJob")->isChecked());
        QCOMPARE(win.action("actStartJob")->text(), QStringLiteral("Start Streams"));
        QVERIFY(!win.action("actStartJob")->isChecked());
        QCOMPARE(win.status(), QStringLiteral("Connection to every device of the job was lost: the job is "
                                              "disconnected. Connect to Job connects it again."));
        QVERIFY(win.statusLevel(4));
        QStatusBar *bar = win.w->statusBar();
        const QImage image = GuiRender::render(win.w.get(), QStringLiteral("MainWindow-jobdeviceslost"));
        // The long text covers the bar's first quarter: its ground shows at the left edge.
        QCOMPARE(GuiRender::colourAt(image, win.w.get(), bar, QPoint(1, bar->height() / 2)),
                 QColor(255, 77, 0));
    }

    void streamingTexts_data()
    {
        QTest::addColumn<int>("job"); // -1 none, else the job's stream regime
        QTest::addColumn<bool>("start");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("prevState");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("level");
        QTest::newRow("start, no job") << -1 << true << 0 << 0 << "Streaming is started" << 1;
        QTest::newRow("start, waves") << 1 << true << 5 << 4 << "Streaming is started. Wave Streaming." << 1;
        QTest::newRow("start, spectra") << 0 << true << 5 << 4 << "Streaming is started. FFT streaming." << 1;
        QTest::newRow("stop while running") << 1 << false << 5 << 4 << "Streaming is stopped" << 0;
        QTest::newRow("stopped after running") << 1 << false << 4 << 5 << "Streaming is stopped" << 0;
        QTest::newRow("paused after running") << 1 << false << 7 << 5 << "Streaming is stopped" << 0;
        QTest::newRow("ready, never running") << 1 << false << 4 << 4 << "" << 0;
        QTest::newRow("stop, no job") << -1 << false << 5 << 4 << "" << 0;
    }
    void streamingTexts()
    {
        QFETCH(int, job);
        QFETCH(bool, start);
        QFETCH(int, state);
        QFETCH(int, prevState);
        QFETCH(QString, message);
        QFETCH(int, level);
        Window win;
        if (job >= 0)
            setCurrentJob(win, {})->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(job));
        TarnJobControllerTestAccess::setState(win.controller(), TarnJobCtrlState(state));
        TarnJobControllerTestAccess::setPrevState(win.controller(), TarnJobCtrlState(prevState));
        QAction *startJob = win.action("actStartJob");
        startJob->setChecked(!start);
        win.w->jobStartStopChanged(start);
        QCOMPARE(startJob->text(), start ? QStringLiteral("Stop Streams") : QStringLiteral("Start Streams"));
        QCOMPARE(startJob->isChecked(), start);
        QCOMPARE(win.status(), message);
        if (!message.isEmpty())
            QVERIFY(win.statusLevel(unsigned(level)));
    }

    // The Charts page refuses to start without a job: the window stays where it is, the action keeps the
    // state the click gave it.
    void startRefused()
    {
        Window win;
        win.showProgramSetup();
        const QString shown = win.status();
        QAction *startJob = win.action("actStartJob");
        ModalDriver modals;
        modals.answer(QMessageBox::Ok);
        startJob->trigger();
        QCOMPARE(modals.count(), 1); // the page's own warning
        QCOMPARE(pageTabs(*win.w)->currentWidget(), win.w->formTarnSetup());
        QVERIFY(startJob->isChecked());
        QCOMPARE(win.status(), shown);
    }

    // A saved job with devices becomes the current job with "Work With Saved Job", else the file job
    // without its devices but with its replay files and folder.
    void loadJob_data()
    {
        QTest::addColumn<int>("startJob");
        QTest::addColumn<bool>("withDevices");
        QTest::newRow("saved job with devices") << 1 << true;
        QTest::newRow("new job") << 0 << true;
        QTest::newRow("saved job without devices") << 1 << false;
    }
    void loadJob()
    {
        QFETCH(int, startJob);
        QFETCH(bool, withDevices);
        Window win(true, startJob);
        const QList<HylDeviceId> devices
            = withDevices ? JobFixture::deviceIds({1234, 1235}) : QList<HylDeviceId>{};
        const QString path = QDir::temp().filePath(QStringLiteral("opened-job.ini"));
        // Spectra streamed, Multiple FFT shown.
        writeJobFile(path, devices, {QStringLiteral("/data/a.wav")}, QStringLiteral("/data"), 0, 1);
        win.w->loadJob(path);
        QStringList disabled;
        for (const char *name :
             {"actShowFFT", "actShowMultipleFFT", "actShowPkRMS", "actShowWave", "actShowImpulsesdB",
              "actShowImpulsesuPa", "actShowClick", "actShowOctave"}) {
            if (!win.action(name)->isEnabled())
                disabled << QLatin1String(name);
        }
        QCOMPARE(disabled,
                 QStringList({"actShowMultipleFFT", "actShowPkRMS", "actShowWave", "actShowImpulsesdB",
                              "actShowImpulsesuPa", "actShowClick", "actShowOctave"}));
        TarnJobController &controller = win.controller();
        if (startJob && withDevices) {
            QVERIFY(controller.currentJob());
            QCOMPARE(controller.currentJob()->channelDevices(), devices);
            QVERIFY(controller.jobState() != TarnJobStateNoJob); // connecting
            QCOMPARE(win.w->formDeviceSetup()->currentPage(), win.settingsPage());
        } else {
            QVERIFY(!controller.currentJob());
            QVERIFY(controller.fileJob());
            QVERIFY(controller.fileJob()->channelDevices().isEmpty());
            QCOMPARE(controller.fileJob()->replayFiles(), QStringList({QStringLiteral("/data/a.wav")}));
            QCOMPARE(controller.fileJob()->jobReplayDir(), QStringLiteral("/data"));
            QVERIFY(win.deviceSetupShowsLink());
            QCOMPARE(win.w->modelChart()->playFiles().keys(), QStringList({QStringLiteral("/data/a.wav")}));
            // The enquiry under way locks the link page's refresh button.
            QVERIFY(!GuiRender::child<QPushButton>(*win.linkPage(), "btnRefresh")->isEnabled());
        }
        QVERIFY(win.w->windowTitle().startsWith(QStringLiteral("Tarn II\t\tClient: ")));
        QVERIFY(!win.w->arrayModeLabel());
        QFile::remove(path);
    }

    // First start: no "LastJob.ini", the default job is the file job, the default data folder is made.
    void firstStart()
    {
        QDir(defaultDataFolder()).removeRecursively();
        QFile::remove(MainWindow::lastJobPath());
        Window win(false);
        QVERIFY(!win.controller().currentJob());
        QVERIFY(win.controller().fileJob());
        QVERIFY(win.deviceSetupShowsLink());
        QVERIFY(QFileInfo(defaultDataFolder()).isDir());
        QVERIFY(win.w->arrayModeLabel());
        QVERIFY(!QFileInfo::exists(MainWindow::lastJobPath()));
        // reloadLastJob without the file leaves the jobs alone.
        const std::shared_ptr<TarnJob> fileJob = win.controller().fileJob();
        win.w->reloadLastJob();
        QCOMPARE(win.controller().fileJob(), fileJob);
    }

    // Opening a job file while a job is connected switches the connection off before the file is read.
    void loadWhileConnected()
    {
        Window win;
        setCurrentJob(win, JobFixture::deviceIds({1234}));
        win.w->setConnectAction(true);
        const QString path = QDir::temp().filePath(QStringLiteral("other-job.ini"));
        writeJobFile(path, {});
        win.w->loadJob(path);
        QCOMPARE(win.switches(), 1);
        QCOMPARE(win.connections->at(0).at(0).toBool(), false);
        QCOMPARE(win.action("actConnectJob")->text(), QStringLiteral("Connect to Job"));
        QFile::remove(path);
    }

    // Clear job: saves the current job; without one nothing; from the options dialog ("Start New Job")
    // the saved job stays as it was and an enquiry starts.
    void clearJob()
    {
        const QString last = MainWindow::lastJobPath();
        {
            Window win;
            QFile::remove(last);
            win.w->clearJob();
            QVERIFY(!QFileInfo::exists(last));
            QVERIFY(win.deviceSettingsShown());
        }
        {
            Window win;
            setCurrentJob(win, JobFixture::deviceIds({1234}));
            QFile::remove(last);
            win.w->clearJob(false);
            QVERIFY(QFileInfo::exists(last));
            QVERIFY(TarnJob(true, last, 1).channelDevices().isEmpty());
        }
        {
            Window win;
            writeJobFile(last, JobFixture::deviceIds({1234}));
            const QByteArray saved = readFile(last);
            setCurrentJob(win, JobFixture::deviceIds({1234}));
            win.w->clearJob(true);
            QCOMPARE(readFile(last), saved);
            QCOMPARE(TarnJob(true, last, 1).channelDevices(), JobFixture::deviceIds({1234}));
            QVERIFY(!GuiRender::child<QPushButton>(*win.linkPage(), "btnRefresh")->isEnabled());
        }
    }

    // Devices applied on the device pages make a new current job for them; an empty list disconnects.
    void setJobDev()
    {
        Window win(false);
        win.showProgramSetup();
        win.w->setJobDev(JobFixture::deviceIds({1234, 1235}), false);
        QVERIFY(win.controller().currentJob());
        QCOMPARE(win.controller().currentJob()->channelDevices(), JobFixture::deviceIds({1234, 1235}));
        QVERIFY(win.deviceSettingsShown());
        QVERIFY(win.w->arrayModeLabel());

        TarnJobControllerTestAccess::setState(win.controller(), TarnJobStateReady);
        CModelChart *model = win.w->modelChart();
        model->setStreamRgm(2);
        model->createFFTPlot(JobFixture::deviceId(1234), SChartStreamParams());
        QVERIFY(model->hasPlots());
        win.w->setJobDev({});
        QCOMPARE(win.controller().jobState(), TarnJobStatePending);
        QVERIFY(!model->hasPlots());
        QCOMPARE(model->streamRegime(), 0u);
    }

    void soundExposureJob()
    {
        Window win;
        auto job = setCurrentJob(win, JobFixture::deviceIds({1234}));
        QFile::remove(MainWindow::lastJobPath());
        win.w->applySoundExposureJob(job);
        QCOMPARE(TarnJob(true, MainWindow::lastJobPath(), 1).channelDevices(), JobFixture::deviceIds({1234}));
    }

    // At close: the current job, else the file job, else the replay list sorted with the first file's
    // folder; with none of them the file is not touched.
    void saveAtClose()
    {
        const QString last = MainWindow::lastJobPath();
        {
            Window win;
            win.controller().setFileJob(nullptr);
            QFile::remove(last);
            win.w->saveLastJobAtClose();
            QVERIFY(!QFileInfo::exists(last));
            writeJobFile(last, JobFixture::deviceIds({1234}));
            const QByteArray saved = readFile(last);
            win.w->saveLastJobAtClose();
            QCOMPARE(readFile(last), saved);

            win.w->modelChart()->loadPlayFiles({QStringLiteral("/rec/b/C.wav"),
                                                QStringLiteral("/rec/a/x.txt"),
                                                QStringLiteral("/rec/b/A.wav")},
                                               false);
            win.w->saveLastJobAtClose();
            const TarnJob job(true, last, 1);
            QCOMPARE(job.replayFiles(),
                     QStringList({QStringLiteral("/rec/a/x.txt"), QStringLiteral("/rec/b/A.wav"),
                                  QStringLiteral("/rec/b/C.wav")}));
            QCOMPARE(job.jobReplayDir(), QStringLiteral("/rec/a"));
            QCOMPARE(job.channelDevices(), JobFixture::deviceIds({1234}));
        }
        {
            Window win;
            auto fileJob = JobFixture::makeJob(JobFixture::deviceIds({7}));
            win.controller().setFileJob(fileJob);
            win.w->saveLastJobAtClose();
            QCOMPARE(TarnJob(true, last, 1).channelDevices(), JobFixture::deviceIds({7}));
            setCurrentJob(win, JobFixture::deviceIds({1234}));
            win.w->close();
            QCOMPARE(TarnJob(true, last, 1).channelDevices(), JobFixture::deviceIds({1234}));
        }
    }

    // A last job that cannot be saved (a full disk: no file may grow beyond a few bytes) is told, in a
    // dialog at close and on the status line when the device page clears the job, and the file there stays
    // as it was.
    void failedLastJobSaveIsTold()
    {
        const QString last = MainWindow::lastJobPath();
        Window win;
        setCurrentJob(win, JobFixture::deviceIds({1234}));
        QCoreApplication::processEvents();
        writeJobFile(last, JobFixture::deviceIds({7}));
        const QByteArray saved = readFile(last);
        {
            ModalDriver modals;
            modals.answer(QMessageBox::Ok);
            FullDisk full;
            QVERIFY(full.isActive());
            win.w->saveLastJobAtClose();
            full.release();
            QCOMPARE(modals.count(), 1);
            QVERIFY2(modals.seen().at(0).text.startsWith("The job could not be saved to the file \""
                                                         + QDir::toNativeSeparators(last) + "\"."),
                     qPrintable(modals.seen().at(0).text));
        }
        QCOMPARE(readFile(last), saved);
        {
            FullDisk full;
            win.w->clearJob(false);
        }
        QVERIFY2(win.status().startsWith("The job could not be saved to the file"), qPrintable(win.status()));
        QVERIFY(win.statusLevel(4));
        QCOMPARE(readFile(last), saved);
    }

    // The program settings file that cannot be written as the window closes (a full disk) is told as the last
    // job is, in a dialog naming the file and why; the file there stays as it was. With room again it is
    // written, and nothing is told.
    void failedSettingsSaveAtCloseIsTold()
    {
        const QString ini = SProgramSettings::filePath();
        Window win;
        const QByteArray saved = readFile(ini);
        QVERIFY(!saved.isEmpty());
        win.w->progSettings().width += 7; // differs from the file: there is something to write
        {
            ModalDriver modals(QStringLiteral("SettingsNotSaved"));
            modals.answer(QMessageBox::Ok);
            modals.answer(QMessageBox::Ok);
            FullDisk full;
            QVERIFY(full.isActive());
            win.w->close();
            full.release();
            QStringList told;
            for (const ModalDriver::Seen &seen : modals.seen()) {
                if (seen.text.startsWith(QStringLiteral("The program settings")))
                    told << seen.title + QStringLiteral(": ") + seen.text;
            }
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().startsWith(
                         QStringLiteral("Error!: The program settings could not be saved to the file \"")
                         + QDir::toNativeSeparators(ini) + QStringLiteral("\".\n")
                         + QDir::toNativeSeparators(ini) + QStringLiteral(" could not be written: ")),
                     qPrintable(told.first()));
        }
        QCOMPARE(readFile(ini), saved);
        ModalDriver modals;
        win.w->saveProgSettingsAtClose();
        QCOMPARE(modals.count(), 0);
        QVERIFY(readFile(ini) != saved);
    }

    // What a user sees after the network went away, and after an applied job set-up, in both themes.
    void screens_data() { GuiRender::addThemeRows(); }
    void screens()
    {
        QFETCH(int, theme);
        const Theme t = Theme(theme);
        Window win(false);
        QVERIFY(GuiRender::applyProgramTheme(win.w.get(), t));
        colorTheme = t == Theme::Dark ? 2 : 1;
        win.w->netCheckTimer().stop();
        win.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.w.get()));
        win.w->showArrayModeLabel();
        win.network.present = false;
        win.w->isNetworkConnected();
        QStatusBar *bar = win.w->statusBar();
        QImage image = GuiRender::render(win.w.get(),
                                         QStringLiteral("MainWindow-networklost-") + GuiRender::themeName(t));
        QCOMPARE(GuiRender::colourAt(image, win.w.get(), bar, QPoint(bar->width() / 4, bar->height() / 2)),
                 t == Theme::Dark ? QColor(0x8f, 0x2c, 0x01) : QColor(255, 77, 0));
        QCOMPARE(win.action("actConnectJob")->text(), QStringLiteral("Connect to Job"));
        QVERIFY(!win.action("actClearJob")->isEnabled());

        setCurrentJob(win, {});
        win.w->handleJobApplied();
        image = GuiRender::render(win.w.get(),
                                  QStringLiteral("MainWindow-jobapplied-") + GuiRender::themeName(t));
        QCOMPARE(GuiRender::colourAt(image, win.w.get(), bar, QPoint(bar->width() / 4, bar->height() / 2)),
                 t == Theme::Dark ? QColor(0x26, 0x26, 0x26) : QColor(220, 220, 220));
        QVERIFY(win.deviceSettingsShown());
        colorTheme = 1;
    }
};

QTEST_MAIN(TestJobWatch)
#include "tst_jobwatch.moc"
