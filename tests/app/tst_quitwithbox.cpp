// kvl-test: netns
#include <QtTest>

#include <QMessageBox>
#include <QRegularExpression>

#include <csignal>
#include <functional>
#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CFormDeviceLink.h"
#include "app/devicepanel/CFormDeviceSetup.h"
#include "app/devicepanel/CModelDeviceLink.h"
#include "app/shell/MainWindow.h"
#include "app/shell/TarnResources.h"
#include "app/shell/TerminationSignals.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/FtpPortListener.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDriver.h"
#include "support/SimDevice.h"
#include "support/TarnJobControllerTestAccess.h"

// The program ended by the desktop session (SIGTERM, through its termination-signal path) while a box
// that a device's or the controller's signal raised is open: the box closes, the window saves
// "LastJob.ini" and goes, and nothing the signal's sender left on its way touches what went with it.

namespace {

using MainWindowFixture::makeSplashedWindow;
using MainWindowFixture::Recorders;
using MainWindowFixture::writeIni;

// What raises the box, in the window the test made; it may keep what it needs alive in keep, and calls
// returned once the signal that asked for the box has returned from all its receivers.
using Trigger
    = std::function<void(MainWindow &window, std::shared_ptr<void> &keep, std::function<void()> returned)>;

} // namespace

Q_DECLARE_METATYPE(Trigger)

class TestQuitWithBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        colorTheme = 1;
    }

    void quitWhileBoxOpen_data()
    {
        QTest::addColumn<Trigger>("trigger");
        QTest::addColumn<QString>("text");

        // A device that reports 16-bit samples: the box comes out of its settings' answer, and the
        // controller goes on setting the device to 24 bit.
        QTest::newRow("data format is not 24 bit little endian")
            << Trigger([](MainWindow &window, std::shared_ptr<void> &keep, std::function<void()> returned) {
                   SimDeviceConfig cfg;
                   cfg.address = QHostAddress(QStringLiteral("127.0.0.41"));
                   cfg.identity.serial = 4101;
                   // The program probes the device's FTP port before it opens the command channel.
                   struct Device
                   {
                       explicit Device(const SimDeviceConfig &c)
                           : sim(c)
                           , ftp(c.address)
                       {}
                       SimDevice sim;
                       FtpPortListener ftp;
                   };
                   auto device = std::make_shared<Device>(cfg);
                   SimDevice *sim = &device->sim;
                   QVERIFY2(sim->isReady() && device->ftp.isListening(), qPrintable(sim->errorString()));
                   sim->control()->setJobTags({ControlEncoder::scalarTag(WAVE_SAMPLE_RATE, 64000),
                                               ControlEncoder::scalarTag(FFT_SAMPLE_RATE, 64000),
                                               ControlEncoder::scalarTag(WAVE_BIT_DEPTH, 16),
                                               ControlEncoder::scalarTag(WAVE_ENDIAN, 1)});
                   keep = device;
                   const std::shared_ptr<TarnJobController> ctrl = window.jobController();
                   // Connected after the page's own receiver: called once that has returned.
                   QObject::connect(ctrl.get(), &TarnJobController::signalDataFormatNoLE24, ctrl.get(),
                                    returned, Qt::DirectConnection);
                   auto job = jobWith(
                       {HylDeviceId(HYL_DEV_HYDREL_HF, 4101, KvlNetHostInfo(cfg.address.toIPv4Address()))});
                   job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(0));
                   ctrl->setJob(job);
                   ctrl->connectJob(0);
               })
            << QStringLiteral("devices data format is not 24 bit little endian");
        QTest::newRow("settings aren't ready")
            << Trigger([](MainWindow &window, std::shared_ptr<void> &, std::function<void()> returned) {
                   emit window.jobController()->jobSettingsArentReady();
                   returned();
               })
            << QStringLiteral("Devices settings aren't ready to edit.");
        // The controller's own box, raised by a connection asked while the job is in error.
        QTest::newRow("problem to connect to device")
            << Trigger([](MainWindow &window, std::shared_ptr<void> &, std::function<void()> returned) {
                   const std::shared_ptr<TarnJobController> ctrl = window.jobController();
                   TarnJobControllerTestAccess::setState(*ctrl, TarnJobStateError);
                   ctrl->connectJob(0);
                   returned();
               })
            << QStringLiteral("There is a problem to connect to device.");
        QTest::newRow("discovery adapter failed")
            << Trigger([](MainWindow &window, std::shared_ptr<void> &, std::function<void()> returned) {
                   emit window.formDeviceSetup()->m_linkPage->model()->m_duzudAdapter.error(
                       QStringLiteral("no socket"));
                   returned();
               })
            << QStringLiteral("no socket");
    }
    void quitWhileBoxOpen()
    {
        QFETCH(Trigger, trigger);
        QFETCH(QString, text);
        writeIni({{QStringLiteral("askAgain"), 1}});
        Recorders rec;
        std::unique_ptr<MainWindow> window = makeSplashedWindow(rec);
        window->show();
        QFile::remove(MainWindow::lastJobPath());
        TerminationSignals termination;

        // The box is left open: the session's end closes it. Its picture is kept, as the user saw it.
        ModalDriver modals(
            QStringLiteral("QuitWithBox-%1")
                .arg(QString::fromLatin1(QTest::currentDataTag())
                         .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"))));
        bool raised = false;
        modals.answerWith([&](QWidget *) {
            raised = true;
            ::raise(SIGTERM);
        });
        std::shared_ptr<void> keep;
        // The box is not shown inside the signal that asked for it: its sender carries on first.
        int shownInsideSignal = -1;
        trigger(*window, keep, [&] {
            if (shownInsideSignal < 0)
                shownInsideSignal = modals.count();
        });
        QTRY_VERIFY_WITH_TIMEOUT(raised, 30000);
        QCOMPARE(shownInsideSignal, 0);
        QVERIFY2(modals.seen().first().text.contains(text), qPrintable(modals.seen().first().text));
        QTRY_VERIFY(termination.isRequested());
        QTRY_VERIFY(!window->isVisible());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(QFileInfo::exists(MainWindow::lastJobPath()));
        // As the program's entry does once its event loop has ended.
        window.reset();
        QCoreApplication::processEvents();
        keep.reset();
    }
};

QTEST_MAIN(TestQuitWithBox)
#include "tst_quitwithbox.moc"
