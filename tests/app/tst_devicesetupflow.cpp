// kvl-test: netns
// Two simulated hydrophones on 127.0.0.2 and 127.0.0.3 with every port (command, streams, discovery,
// FTP on 21): the test runs in a network namespace of its own.
#include <QtTest>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CFormDeviceLink.h"
#include "app/devicepanel/CFormDeviceSettings.h"
#include "app/devicepanel/CFormDeviceSetup.h"
#include "app/devicepanel/CFormDeviceSpecial.h"
#include "app/devicepanel/CModelDeviceLink.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/shell/TarnResources.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "support/ControlEncoder.h"
#include "support/GuiRender.h"
#include "support/SimDevice.h"

using GuiRender::child;
using GuiRender::Theme;

namespace {

SimDeviceConfig simConfig(int n, int serial, const QString &ftpRoot)
{
    SimDeviceConfig cfg;
    cfg.address = QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
    cfg.identity.serial = uint16_t(serial);
    cfg.ftpRoot = ftpRoot;
    return cfg;
}

QStringList serials(const DuzudTableModel &table)
{
    QStringList list;
    for (const auto &d : table.deviceList())
        list << QString::number(d->serial());
    list.sort();
    return list;
}

} // namespace

class TestDeviceSetupFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        colorTheme = 1;
        QStandardPaths::setTestModeEnabled(true);
    }

    // Manual connect and a scan list both devices; Add; "Connect and Apply"; the job connects and the
    // Device Settings page shows the selected device with its tabs filled. Both pages are kept at
    // each step.
    void findAddConnectAndShow()
    {
        QTemporaryDir ftpRoot;
        SimDevice a(simConfig(2, 201, ftpRoot.path()));
        SimDevice b(simConfig(3, 202, ftpRoot.path()));
        QVERIFY2(a.isReady(), qPrintable(a.errorString()));
        QVERIFY2(b.isReady(), qPrintable(b.errorString()));
        // What each device holds of its job set-up, as a real device reports it when asked.
        for (SimDevice *sim : {&a, &b})
            sim->control()->setJobTags({ControlEncoder::scalarTag(WAVE_SAMPLE_RATE, 64000),
                                        ControlEncoder::scalarTag(FFT_SAMPLE_RATE, 64000),
                                        ControlEncoder::scalarTag(WAVE_GAIN, 0)});

        auto ctrl = std::make_shared<TarnJobController>();
        auto table = std::make_shared<CJobTableModel>();
        ctrl->setStatusModel(table.get());
        QStatusBar bar;
        CFormDeviceSetup setup(nullptr, ctrl, table);
        setup.setStatusBar(&bar);
        setup.resize(1200, 800);
        GuiRender::applyTheme(&setup, Theme::Light);
        CFormDeviceLink &link = *setup.m_linkPage;
        CFormDeviceSettings &settings = *setup.m_settingsPage;
        const std::shared_ptr<CModelDeviceLink> linkModel = link.model();
        // As the main window does with "Connect and Apply".
        connect(linkModel.get(), &CModelDeviceLink::connectApplySignal, settings.m_model.get(),
                [&](QList<HylDeviceId> channels, bool connectNow) {
                    settings.m_model->createJobForDevices(channels, false, connectNow);
                });
        int step = 0;
        const auto keep = [&](const char *what) {
            ++step;
            setup.setCurrentTab(&link);
            GuiRender::render(&link, QStringLiteral("CFormDeviceLink-flow%1-%2").arg(step).arg(what));
            setup.setCurrentTab(&settings);
            GuiRender::render(&settings, QStringLiteral("CFormDeviceSettings-flow%1-%2").arg(step).arg(what));
            setup.setCurrentTab(&link);
        };
        keep("start");

        // Manual connect to .2: the device goes into the selected list.
        child<QGroupBox>(link, "grbRemoteConnect")->setChecked(true);
        QTest::keyClicks(child<QLineEdit>(link, "lneIPAddress"), QStringLiteral("127.000.000.002"));
        child<QPushButton>(link, "btnIPAddress")->click();
        QTRY_COMPARE_WITH_TIMEOUT(serials(linkModel->m_jobTblModel), QStringList({"201"}), 15000);
        keep("manual");

        // A scan of 127.0.0.x lists both.
        QTest::keyClicks(child<QLineEdit>(link, "lneAllowedIPs"), QStringLiteral("127.000.000.000"));
        child<QSpinBox>(link, "spbTimeWaitScan")->setValue(500);
        child<QPushButton>(link, "btnNetWorkScan")->click();
        QTRY_COMPARE_WITH_TIMEOUT(serials(linkModel->m_availTblModel), QStringList({"201", "202"}), 20000);
        QCOMPARE(child<QLabel>(link, "lblDevCount")->text(), QStringLiteral("(2)"));
        // Port tests settle the rows' status before one is picked.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(linkModel->m_availTblModel.deviceList().cbegin(),
                                             linkModel->m_availTblModel.deviceList().cend(),
                                             [](const auto &d) { return d->netStat() == HYL_NET_REACHABLE; }),
                                 15000);
        keep("scan");

        // Add the other one.
        auto *avail = child<QTableView>(link, "tblAvailableDev");
        avail->selectRow(avail->model()->index(0, 2).data().toInt() == 202 ? 0 : 1);
        QCOMPARE(linkModel->selectedDevice(avail)->serial(), uint16_t(202));
        QVERIFY(child<QPushButton>(link, "btnAddDev")->isEnabled());
        child<QPushButton>(link, "btnAddDev")->click();
        QTRY_COMPARE(linkModel->m_jobTblModel.numDevices(), 2);
        QVERIFY(child<QPushButton>(link, "btnConnectApply")->isEnabled());
        keep("added");

        // Connect and Apply: the job is made of both, in list order, and connects.
        child<QPushButton>(link, "btnConnectApply")->click();
        QVERIFY(ctrl->currentJob());
        QCOMPARE(ctrl->currentJob()->channelDevices().size(), 2);
        QCOMPARE(ctrl->currentJob()->channelDevices().at(0).serialNo(), uint16_t(201));
        QTRY_VERIFY2_WITH_TIMEOUT(
            ctrl->jobState() == TarnJobStateReady,
            qPrintable(QStringLiteral("state %1, flags 0x%2 0x%3")
                           .arg(ctrl->jobState())
                           .arg(ctrl->channelFlags(ctrl->currentJob()->channelDevices().at(0)), 0, 16)
                           .arg(ctrl->channelFlags(ctrl->currentJob()->channelDevices().at(1)), 0, 16)),
            30000);
        auto *connectButton = child<QPushButton>(settings, "btnConnectDev");
        QTRY_VERIFY(connectButton->isChecked());
        QCOMPARE(connectButton->text(), QStringLiteral("Disconnect"));

        // The first device is selected and shown, its tabs filled.
        auto *jobView = child<QTableView>(settings, "tblJobDev");
        QTRY_VERIFY(jobView->selectionModel()->isRowSelected(0, {}));
        QTRY_VERIFY_WITH_TIMEOUT(
            child<QLabel>(settings, "lblCurrentDev")->text().contains(QStringLiteral("201")), 10000);
        QTRY_VERIFY(!child<QLabel>(*settings.specialTab(), "lblIPAddressVal")->text().isEmpty());
        QCOMPARE(child<QLabel>(*settings.specialTab(), "lblIPAddressVal")->text(),
                 QStringLiteral("127.0.0.2"));
        QVERIFY(child<QPushButton>(settings, "btnRemoveFromJob")->isEnabled());
        QVERIFY(child<QPushButton>(settings, "btnResetDev")->isEnabled());
        QTRY_VERIFY(a.control()->framesWithCode('[').size() >= 1);
        keep("connected");

        // The second device.
        jobView->selectRow(1);
        QTRY_VERIFY(child<QLabel>(settings, "lblCurrentDev")->text().contains(QStringLiteral("202")));
        QCOMPARE(child<QLabel>(*settings.specialTab(), "lblIPAddressVal")->text(),
                 QStringLiteral("127.0.0.3"));
        keep("second");

        settings.connectJob(false);
        QTRY_VERIFY(ctrl->jobState() != TarnJobStateReady);
        // The released device controllers go from the event loop, joining their command threads: here,
        // not while the application itself is torn down.
        QTRY_VERIFY(ctrl->devControllers().isEmpty());
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestDeviceSetupFlow)
#include "tst_devicesetupflow.moc"
