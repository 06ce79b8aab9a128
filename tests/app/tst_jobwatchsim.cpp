// kvl-test: netns
// The main window over a job of one simulated hydrophone (its own loopback address, the real ports):
// what the window says about a device that fails, and for how long.
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QStatusBar>

#include <memory>

#include "app/chart/CModelChart.h"
#include "app/shell/MainWindow.h"
#include "app/shell/NetworkInterfaces.h"
#include "app/shell/PlatformServices.h"
#include "app/shell/PowerEvents.h"
#include "app/shell/TarnResources.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/FtpPortListener.h"
#include "support/MainWindowFixture.h"
#include "support/OneLan.h"
#include "support/SimDevice.h"

namespace {

// A main window whose start-up dialog runs as the plain splash, on a network that is there (an Ethernet
// interface with an address) and with short watch timings.
struct Window
{
    Window()
    {
        MainWindowFixture::writeIni({{QStringLiteral("askAgain"), 1},
                                     {QStringLiteral("startJob"), 0},
                                     {QStringLiteral("arrayRegime"), true}});
        w = MainWindowFixture::makeSplashedWindow(recorders, [](ShellServices &services) {
            services.powerEvents = std::make_unique<IPowerEvents>();
            services.networkInterfaces = oneLanUp;
            services.jobConnectDelayMs = 10;
            services.splashDelayMs = 1;
        });
    }
    ~Window() { QFile::remove(MainWindow::lastJobPath()); }

    QAction *action(const char *name) const { return w->findChild<QAction *>(QLatin1String(name)); }
    QString status() const { return w->statusBar()->currentMessage(); }
    TarnJobController &controller() const { return *w->jobController(); }

    MainWindowFixture::Recorders recorders;
    std::unique_ptr<MainWindow> w;
};

// A simulated hydrophone on a loopback address of its own, with the FTP port the job looks for answering.
struct SimHydrophone
{
    SimHydrophone(const QHostAddress &address, uint16_t serial)
        : sim(config(address, serial))
        , ftp(address)
        , id(HYL_DEV_HYDREL_HF, serial, KvlNetHostInfo(address.toIPv4Address()))
    {}
    static SimDeviceConfig config(const QHostAddress &address, uint16_t serial)
    {
        SimDeviceConfig cfg;
        cfg.address = address;
        cfg.identity.serial = serial;
        return cfg;
    }

    // Empty when the device and its FTP port listen, else why not.
    QString notReady() const
    {
        if (!sim.isReady())
            return sim.errorString();
        return ftp.isListening() ? QString() : QStringLiteral("FTP port: ") + ftp.errorString();
    }

    SimDevice sim;
    FtpPortListener ftp;
    const HylDeviceId id;
};

} // namespace

class TestJobWatchSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTarnResources(); }

    // A device answers its stream "busy" while the job streams: the window advises that the program
    // is trying to reconnect it while the job brings it back. Once the user stops the streams,
    // disconnects or clears the job, no such advice remains or comes later, on the status line or in a
    // warning.
    void reconnectAdviceEndsWithTheUsersChoice_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::newRow("streams stopped") << "stop";
        QTest::newRow("disconnected") << "disconnect";
        QTest::newRow("job cleared") << "clear";
    }
    void reconnectAdviceEndsWithTheUsersChoice()
    {
        QFETCH(QString, choice);
        Window win;
        SimHydrophone device(QHostAddress(QStringLiteral("127.0.71.2")), 711);
        QVERIFY2(device.notReady().isEmpty(), qPrintable(device.notReady()));
        CModelChart *model = win.w->modelChart();
        QList<QPair<QString, QString>> warnings;
        model->setWarningNotifier([&warnings](const QString &t, const QString &x) {
            warnings.append({t, x});
        });
        model->setConnCheckDelayMs(300);
        win.controller().setRetryPolicy({200, 800});
        // Every text the status line shows, as it shows it.
        QStringList shown;
        QObject scope;
        connect(win.w->statusBar(), &QStatusBar::messageChanged, &scope,
                [&shown](const QString &text) { shown << text; });

        win.w->setJobDev({device.id}, true);
        QTRY_COMPARE_WITH_TIMEOUT(win.controller().jobState(), TarnJobStateReady, 20000);
        win.action("actStartJob")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(win.controller().jobState(), TarnJobStateRunning, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(device.sim.wav()->isStreaming() || device.sim.fft()->isStreaming(), 10000);

        for (SimStreamPeer *stream : {device.sim.wav(), device.sim.fft()}) {
            stream->addFault({SimFault::NotifyStart, 0, 1000, 1});
            stream->sendNotify(1);
        }
        const QString trying = QStringLiteral("Program's trying to reconnect to ");
        const auto tried = [&] {
            return !shown.filter(trying).isEmpty();
        };
        // Told while the device is being asked again, each refusal of an attempt told anew.
        QTRY_VERIFY(tried() && win.controller().isRetrying(device.id));
        QTRY_VERIFY(device.sim.wav()->controlMessages().size() + device.sim.fft()->controlMessages().size()
                    >= 3);

        QSignalSpy checked(model, &CModelChart::signalSocketError);
        if (choice == QLatin1String("stop"))
            win.action("actStartJob")->trigger();
        else if (choice == QLatin1String("disconnect"))
            win.action("actConnectJob")->trigger();
        else
            win.w->clearJob();
        shown.clear();
        QVERIFY(!win.controller().isRetrying(device.id));
        QVERIFY2(!win.status().contains(trying), qPrintable(win.status()));
        checked.wait(1500); // longer than the connection check's delay and the next attempt's wait
        QVERIFY2(!tried(), qPrintable(shown.join('\n')));
        QVERIFY(warnings.isEmpty());
    }

    // A job file without devices opened while a device is connected only disconnects it: once the user
    // connects it again on the Device Settings tab, the Charts page's stream controls and the display menus
    // work as before.
    void chartControlsComeBackAfterAJobFileWithoutDevices()
    {
        Window win;
        SimHydrophone device(QHostAddress(QStringLiteral("127.0.71.3")), 712);
        QVERIFY2(device.notReady().isEmpty(), qPrintable(device.notReady()));
        auto *start = win.w->findChild<QPushButton *>(QStringLiteral("btnStartJob"));
        auto *waves = win.w->findChild<QCheckBox *>(QStringLiteral("chbStreamType"));
        auto *connect = win.w->findChild<QPushButton *>(QStringLiteral("btnConnectDev"));
        QVERIFY(start && waves && connect);

        win.w->setJobDev({device.id}, true);
        QTRY_COMPARE_WITH_TIMEOUT(win.controller().jobState(), TarnJobStateReady, 20000);
        QTRY_VERIFY(start->isEnabled() && waves->isEnabled());

        // The file job streams spectra, so the displays that need waveforms are refused while it is shown.
        const QString path = QDir::temp().filePath(QStringLiteral("no-devices.ini"));
        TarnJob spectra(true, QString(), 1);
        spectra.setStreamReg(TarnDeviceSettings::StreamSpectra);
        QVERIFY(spectra.saveAs(path));
        win.w->loadJob(path);
        QVERIFY(!connect->isChecked());
        QVERIFY(!start->isEnabled());
        QVERIFY(!win.action("actShowWave")->isEnabled());

        QTest::mouseClick(connect, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(win.controller().jobState(), TarnJobStateReady, 20000);
        QTRY_VERIFY(start->isEnabled());
        QVERIFY(waves->isEnabled() && waves->isChecked());
        // The connected job streams waveforms: its displays are offered again.
        for (const char *name :
             {"actShowWave", "actShowPkRMS", "actShowImpulsesdB", "actShowClick", "actShowOctave"})
            QVERIFY2(win.action(name)->isEnabled(), name);
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(win.controller().jobState(), TarnJobStateRunning, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(device.sim.wav()->isStreaming() || device.sim.fft()->isStreaming(), 10000);
        QFile::remove(path);
    }
};

QTEST_MAIN(TestJobWatchSim)
#include "tst_jobwatchsim.moc"
