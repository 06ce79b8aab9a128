// kvl-test: netns
// Simulated hydrophones on 127.0.0.5x:50000 take the reset and password commands; firmware packages go to
// a real FTP server (pyftpdlib) or a scripted one on the device's address, port 21.
#include <QtTest>

#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <memory>

#include "app/devicepanel/CFormDeviceSpecial.h"
#include "app/shell/TarnResources.h"
#include "support/DevicePanelFixture.h"
#include "support/FtpPyServer.h"
#include "support/FtpScriptedPeer.h"
#include "support/GuiRender.h"
#include "support/ModalDriver.h"
#include "support/SimJobMember.h"
#include "support/TestFiles.h"

using GuiRender::Theme;

namespace {

// Object names of the tab's group boxes. One list serves both the enabled check after showDevice
// and the disabled check after clearView, and the name is also the text QVERIFY2 prints when a
// group fails.
const char *const kGroups[]
    = {"grbNetworkSettings", "grbResetStandby", "grbUpdateFirmware", "grbLoginSecurity"};

// The tab over a device panel's models, and one simulated hydrophone of the job at address, selected in
// the job table; what the job controller sends it reaches its command peer.
struct SpecialTab
{
    // Declared first because tab and member are built from its controller and settings. Members
    // are destroyed in reverse order, so both are gone before p is.
    DevicePanelFixture p;
    CFormDeviceSpecial tab{nullptr, p.ctrl, p.settings};
    std::unique_ptr<SimJobMember> member;
    std::shared_ptr<HylDevice> device;
    QStringList events; // status texts, cursor shapes, disconnections and boxes, in order

    // Builds the job and selects its device before the recorders are connected, so status texts
    // caused by the setup do not turn up in events. A test that expects frames at the peer still
    // has to call open() itself.
    explicit SpecialTab(const QString &address, int serial = 51, bool connected = true)
        : member(std::make_unique<SimJobMember>(*p.ctrl, serial, address))
        , device(simHydrophone(serial, address))
    {
        // The connected flag changes the command port status and nothing else; the network status
        // set next is reachable either way. A test can so have a device that lost its command
        // connection but still answers on the network.
        device->setCncPortStatus(connected ? HYL_CONN_CONNECTED : HYL_CONN_LOST);
        device->setNetStat(HYL_NET_REACHABLE);
        p.attachStatusBar();
        p.setJob({device});
        p.select(0);
        QObject::connect(&p.bar, &QStatusBar::messageChanged, [this](const QString &text) {
            // QStatusBar also emits messageChanged with an empty text when a message is cleared,
            // so those are left out and the compared lists hold real messages.
            if (!text.isEmpty())
                events << QStringLiteral("status: ") + text;
        });
        // The shape is written as its Qt::CursorShape number. The expected lists make their text
        // with the same conversion, for example from Qt::WaitCursor.
        QObject::connect(p.settings.get(), &CModelDeviceSettings::signalSetCursor,
                         [this](QCursor c) { events << QStringLiteral("cursor: %1").arg(int(c.shape())); });
        QObject::connect(p.settings.get(), &CModelDeviceSettings::signalDisconnectJob,
                         [this] { events << QStringLiteral("disconnect"); });
    }
    // The body runs while the members still exist. The channel is closed and the controller's
    // table emptied first, so p.ctrl has no device controllers registered when member is
    // destroyed, which happens ahead of p.
    ~SpecialTab()
    {
        member->controller->closeChannel(HYL_CHAN_COMMAND);
        TarnJobControllerTestAccess::devControllers(*p.ctrl).clear();
    }
    // The && stops at a peer that is not listening, so false can also mean that opening the
    // channel was not tried.
    bool open() const { return member->peer.isListening() && member->open(); }
    QString name() const { return QString::fromStdString(device->friendlyName()); }
    // Counts what the peer has received up to now. A zero says that nothing was sent only once
    // drained() has returned true; before that the frame may still be on its way.
    int frames(char code) const { return int(member->peer.framesWithCode(code).size()); }
    // Every command frame sent before now has reached the device once a password reset sent now has;
    // sentBefore is the number of password resets the test sent itself.
    bool drained(int sentBefore = 0)
    {
        // The extra password reset is a marker behind the earlier commands. When the test has
        // confirmed one reset itself, sentBefore is 1 and the wait ends at the second V frame;
        // otherwise it ends at the first. The wait gives up with false after its default time, so
        // callers check the result.
        p.ctrl->resetPassword(device->deviceId());
        return QTest::qWaitFor([&] { return frames('V') == sentBefore + 1; });
    }
    // Answers the next modal box with its button and writes it into the events.
    void answer(ModalDriver &modals, QMessageBox::StandardButton button)
    {
        // The handler runs later, when the box opens, so button is captured by value and this
        // object has to live until then. A failed QVERIFY in it leaves the handler, not the test
        // function.
        modals.answerWith([this, button](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            // Written before the click, because the click closes the box and lets the code behind
            // it go on and add its own events.
            events << QStringLiteral("box: ") + box->windowTitle() + QStringLiteral(" | ") + box->text();
            box->button(button)->click();
        });
    }
    // Picks the file in the update file dialog (an empty path cancels it).
    void pick(ModalDriver &modals, const QString &path)
    {
        modals.answerWith([this, path](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            // The name filters go into the event with the title, so the expected list also fixes
            // which files the dialog offers.
            events << QStringLiteral("dialog: ") + dialog->windowTitle() + QStringLiteral(" | ")
                          + dialog->nameFilters().join(QLatin1Char(';'));
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(path);
            // QFileDialog makes done() protected while QDialog has it public, so the cast makes it
            // callable; the call is virtual and still ends in the file dialog's own version. Going
            // past accept() leaves out its checks of the selection, which lets a test hand over a
            // folder as the chosen file.
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        });
    }
};

// Holds more than the title: it is the beginning of a box event, with the window title, the
// separator and the first words of the question. The test appends the device's name and the rest.
const QString kAskTitle
    = QStringLiteral("box: Tarn II | Applying this update will delete all logged data on the ");

} // namespace

class TestDeviceSpecialTab : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    // A local package of these bytes in a folder whose name is not plain ASCII.
    QString package(const QString &name, const QByteArray &bytes)
    {
        const QString folder = m_tmp.filePath(QStringLiteral("Firmware é"));
        // mkpath also succeeds when the folder exists already, as it does from the second package
        // on.
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        writeFile(path, bytes);
        return path;
    }

private slots:
    void initTestCase()
    {
        initTarnResources();
        colorTheme = 1;
        QVERIFY(m_tmp.isValid());
    }
    // QtTest calls this after each data row, also after a failed one, so the style sheet and the
    // global colorTheme of a dark row do not reach the next row.
    void cleanup()
    {
        GuiRender::clearProgramSheet();
        colorTheme = 1;
    }

    // What a user sees: the network values, the power line by battery state, the four groups enabled for a
    // connected device and disabled after clearing, in both themes.
    void showsTheDeviceAndClears_data() { GuiRender::addThemeRows(); }
    void showsTheDeviceAndClears()
    {
        QFETCH(int, theme);
        // colorTheme counts from 1: 1 is light and 2 is dark. It is set before the tab is built,
        // so the tab is made under the theme it is rendered in.
        colorTheme = theme == int(Theme::Dark) ? 2 : 1;
        const QString suffix = theme == int(Theme::Dark) ? QStringLiteral("-dark") : QString();
        SpecialTab t(QStringLiteral("127.0.0.50"));
        QVERIFY(GuiRender::applyProgramTheme(&t.tab, Theme(theme)));
        t.tab.resize(620, 330);
        const uint8_t mac[6] = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
        // Address, mask and gateway all differ, so a label that shows the wrong one of them fails
        // its check.
        KvlNetHostInfo net(KvlIpAddr("192.168.10.45"), KvlIpAddr("255.255.255.0"), KvlIpAddr("192.168.10.1"),
                           KvlIpAddr(), KvlMacAddr(mac), KvlAddressMode(0));
        t.device->setNetHostInfo(net);
        auto *power = GuiRender::child<QLabel>(t.tab, "lblExternalPower");
        QCOMPARE(power->text(), QStringLiteral("External Power"));
        // Clearing first gives the checks below their meaning: the groups start disabled, and
        // showDevice has to enable them again.
        t.tab.clearView();

        t.device->setBattStat(HYL_BATT_DISCHARGING);
        t.tab.showDevice(t.device);
        for (const char *group : kGroups)
            QVERIFY2(GuiRender::child<QGroupBox>(t.tab, group)->isEnabled(), group);
        QCOMPARE(GuiRender::child<QLabel>(t.tab, "lblIPAddressVal")->text(), QStringLiteral("192.168.10.45"));
        QCOMPARE(GuiRender::child<QLabel>(t.tab, "lblNetworkMaskVal")->text(),
                 QStringLiteral("255.255.255.0"));
        QCOMPARE(GuiRender::child<QLabel>(t.tab, "lblDefaultGatewayVal")->text(),
                 QStringLiteral("192.168.10.1"));
        QCOMPARE(GuiRender::child<QLabel>(t.tab, "lblMACAddressVal")->text(),
                 QStringLiteral("02:1a:2b:3c:4d:5e"));
        // The same icon stands in front of both power texts, followed by two blanks that are part
        // of the label's text. The texts are compared whole, so the markup has to match to the
        // character.
        const QString icon = QStringLiteral(
            "<img width=16 height=16 src=\":/res/KvlQtCommon/img/connected-filled-50.png\">  ");
        QCOMPARE(power->text(), icon + QStringLiteral("External Power is disconnected."));
        const QImage shown = GuiRender::render(&t.tab, QStringLiteral("CFormDeviceSpecial") + suffix);
        // The reset warning's red words are drawn in both themes.
        auto *resetText = GuiRender::child<QLabel>(t.tab, "lblResetStandby");
        // The label's rectangle is mapped into the tab's coordinates because the image shows the
        // whole tab. Searching just there keeps a red elsewhere from passing the check.
        QVERIFY(GuiRender::holdsColour(shown, QRect(resetText->mapTo(&t.tab, QPoint()), resetText->size()),
                                       QColor(168, 50, 50)));

        // Discharging is the one state shown as disconnected power. The other three count as
        // connected, including the state in which the device has sent no battery data.
        for (HylBattStatus status : {HYL_BATT_NO_DATA, HYL_BATT_CHARGING, HYL_BATT_NOT_CHARGING}) {
            t.device->setBattStat(status);
            t.tab.showDevice(t.device);
            QCOMPARE(power->text(), icon + QStringLiteral("External Power is connected."));
        }

        // A device that is not connected changes nothing.
        t.device->setCncPortStatus(HYL_CONN_LOST);
        t.device->setNetHostInfo(KvlNetHostInfo(KvlIpAddr("10.0.0.9")));
        t.tab.showDevice(t.device);
        QCOMPARE(GuiRender::child<QLabel>(t.tab, "lblIPAddressVal")->text(), QStringLiteral("192.168.10.45"));

        t.tab.clearView();
        for (const char *group : kGroups)
            QVERIFY2(!GuiRender::child<QGroupBox>(t.tab, group)->isEnabled(), group);
        for (const char *label :
             {"lblIPAddressVal", "lblNetworkMaskVal", "lblDefaultGatewayVal", "lblMACAddressVal"})
            QVERIFY(GuiRender::child<QLabel>(t.tab, label)->text().isEmpty());
        const QImage cleared
            = GuiRender::render(&t.tab, QStringLiteral("CFormDeviceSpecial-cleared") + suffix);
        QVERIFY(cleared != shown);

        // No link model yet: the network settings button opens nothing.
        ModalDriver modals;
        t.device->setCncPortStatus(HYL_CONN_CONNECTED);
        // click() does nothing on a disabled button, and clearView has just disabled the groups.
        // Without showing the connected device again, a count of 0 boxes would prove nothing.
        t.tab.showDevice(t.device);
        GuiRender::child<QPushButton>(t.tab, "btnUpdateNetworkSettings")->click();
        QCOMPARE(modals.count(), 0);
    }

    // An empty title means that no question may appear, and an empty warning that no second box
    // follows. Reset and standby both send a Y frame and differ in their texts and in the
    // disconnection; a frame of '\0' stands for nothing sent.
    void commandsAskThenSend_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("question"); // %1: the device's name
        QTest::addColumn<QString>("warning");  // empty: none
        QTest::addColumn<char>("frame");
        const QString reset = QStringLiteral(
            "This resets the connected hydrophone %1, ensure external power remains connected. Are "
            "you sure you wish proceed?");
        const QString standby = QStringLiteral(
            "This puts the connected hydrophone %1 into low power standby mode, until external power "
            "is applied. After confirming please disconnect external power. Are you shure you wish "
            "proceed?");
        const QString password = QStringLiteral("Do you really want to remove the password from device %1?");
        const QString lostWait = QStringLiteral(
            "Ethernet connection lost for this hydrophone: %1. Please wait and check your connection.");
        const QString lost = QStringLiteral(
            "Ethernet connection lost for this hydrophone: %1. Please check your connection.");
        QTest::newRow("reset") << "btnReset" << true << true << "Confirm Reset!" << reset << lostWait << 'Y';
        QTest::newRow("reset declined")
            << "btnReset" << true << false << "Confirm Reset!" << reset << "" << '\0';
        // A reset is asked and sent for a selected device even without a connection, whereas the
        // standby and password rows for such a device expect neither a box nor a frame.
        QTest::newRow("reset of a selected device not connected")
            << "btnReset" << false << true << "Confirm Reset!" << reset << lostWait << 'Y';
        QTest::newRow("standby") << "btnStandby" << true << true << "Confirm Reset Standby!" << standby
                                 << lost << 'Y';
        QTest::newRow("standby declined")
            << "btnStandby" << true << false << "Confirm Reset Standby!" << standby << "" << '\0';
        QTest::newRow("standby not connected") << "btnStandby" << false << true << ""
                                               << ""
                                               << "" << '\0';
        QTest::newRow("password") << "btnResetPassword" << true << true << "Confirm Reset Password!"
                                  << password << "" << 'V';
        QTest::newRow("password declined")
            << "btnResetPassword" << true << false << "Confirm Reset Password!" << password << "" << '\0';
        QTest::newRow("password not connected") << "btnResetPassword" << false << true << ""
                                                << ""
                                                << "" << '\0';
    }
    void commandsAskThenSend()
    {
        QFETCH(QString, button);
        QFETCH(bool, connected);
        QFETCH(bool, yes);
        QFETCH(QString, title);
        QFETCH(QString, question);
        QFETCH(QString, warning);
        QFETCH(char, frame);
        SpecialTab t(QStringLiteral("127.0.0.51"), 51, connected);
        QVERIFY(t.open());
        t.tab.showDevice(t.device);
        t.tab.setGroupsEnabled(
            true); // the buttons of a device that is not connected, as the menu reaches them
        ModalDriver modals;
        // Queued for every row, also for those that expect no question. If a box did open there,
        // it would be answered and written into events, and the comparison would fail instead of
        // the test hanging in the box.
        t.answer(modals, yes ? QMessageBox::Yes : QMessageBox::No);
        if (!warning.isEmpty())
            t.answer(modals, QMessageBox::Ok);

        // The boxes run their own event loops inside this call, so events can be compared as soon
        // as it returns.
        GuiRender::child<QPushButton>(t.tab, button.toLatin1().constData())->click();

        QStringList expected;
        if (!title.isEmpty())
            expected << QStringLiteral("box: ") + title + QStringLiteral(" | ") + question.arg(t.name());
        if (!warning.isEmpty())
            expected << QStringLiteral("box: Warning! | ") + warning.arg(t.name());
        // A reset keeps the job connected (the device is connected again once it is back); standby
        // ends the connection.
        if (!warning.isEmpty() && button == QLatin1String("btnStandby"))
            expected << QStringLiteral("disconnect");
        QCOMPARE(t.events, expected);
        // In the confirmed password row the button has sent one V frame, so two are awaited, which
        // also proves the first. In the other rows a single one is awaited, and the Y count after
        // it is final.
        QVERIFY(t.drained(frame == 'V' ? 1 : 0));
        QCOMPARE(t.frames('Y'), frame == 'Y' ? 1 : 0);
    }

    void resetWithoutAnyDeviceAsksNothing()
    {
        // The device is not connected and the selection is cleared below, so neither offers a
        // target. Both are needed here, since a selected device is asked about even without a
        // connection.
        SpecialTab t(QStringLiteral("127.0.0.52"), 52, false);
        t.p.jobView.clearSelection();
        ModalDriver modals;
        t.p.settings->resetDevice();
        t.p.settings->standbyDevice();
        t.p.settings->resetPassword();
        QCOMPARE(modals.count(), 0);
        QVERIFY(t.events.isEmpty());
    }

    // The package arrives under its own name, however it is spelt, and only then is the device reset, with
    // the messages in their order; the window keeps reacting while it goes.
    void firmwareUploadedThenDeviceReset_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("throttle");
        QTest::newRow("pkg_1.hyu") << "pkg_1.hyu" << 0;
        // 150000 bytes at 60000 bytes per second take about 2.5 seconds, long enough for the
        // checks made during the transfer. A blank and a hash have a special role in a URL, so the
        // name arrives whole only if it is encoded.
        QTest::newRow("blank and hash, slow server") << "pkg 2#.hyu" << 60000;
    }
    void firmwareUploadedThenDeviceReset()
    {
        QFETCH(QString, fileName);
        QFETCH(int, throttle);
        const QString address = QStringLiteral("127.0.0.53");
        QTemporaryDir served;
        // The upload goes into the folder update below the served root, which is made before the
        // server starts; the received file is read back from there.
        QVERIFY(QDir(served.path()).mkpath(QStringLiteral("update")));
        FtpPyServer server;
        server.throttleBytesPerSec = throttle;
        QString why;
        QVERIFY2(server.start(address, 21, served.path(), &why), qPrintable(why));
        // The command connection counts as lost here, yet the update goes through: what it asks
        // for is a device reachable on the network.
        SpecialTab t(address, 53, false);
        QVERIFY(t.open());
        QByteArray bytes(150000, Qt::Uninitialized);
        // The shift makes neighbouring blocks of 512 bytes differ. Byte 0 is 0, while byte 512 is
        // the low byte of 3584, which is 0, combined with 1, which gives 1. A dropped or swapped
        // block therefore shows up in the comparison.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7) ^ (i >> 9));
        const QString local = package(fileName, bytes);

        ModalDriver modals;
        // The answers are used in the order they are queued: the question, the file dialog, the
        // box after the upload and the box about the lost connection. The last two open long after
        // the click has returned.
        t.answer(modals, QMessageBox::Yes);
        t.pick(modals, local);
        t.answer(modals, QMessageBox::Ok);
        t.answer(modals, QMessageBox::Ok);
        GuiRender::child<QPushButton>(t.tab, "btnUpdateFirmware")->click();

        if (throttle > 0) {
            // The window's loop runs while the package goes: a timer keeps firing, and a second update
            // is refused rather than started beside it.
            QVERIFY(t.p.settings->isFirmwareUploading());
            int ticks = 0;
            QTimer timer;
            QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
            timer.start(20);
            QTRY_VERIFY(ticks >= 5);
            // Still uploading after five ticks of 20 ms, so the ticks were counted during the
            // transfer and not after it.
            QVERIFY(t.p.settings->isFirmwareUploading());
            t.p.settings->updateFirmware();
            QVERIFY(t.p.barShows(QStringLiteral("An update file is still uploading."), 4));
            // The refusal is the newest event. It is taken out so that one expected list fits both
            // rows.
            t.events.removeLast();
        }
        QTRY_VERIFY_WITH_TIMEOUT(t.events.contains(QStringLiteral("disconnect")), 30000);
        // The last box opens after the disconnection, so seeing that event is not enough; the list
        // is complete once the last queued answer has been used.
        QTRY_COMPARE(modals.pendingAnswers(), 0);

        const QString shown = QStringLiteral("%1").arg(t.name());
        // After an update the disconnection comes before the box about the lost connection. For
        // standby in commandsAskThenSend it is the other way round.
        const QStringList expected{
            kAskTitle + shown + QStringLiteral(".\nAre you sure you want to continue?"),
            QStringLiteral("dialog: Select Update File | (*.hyu)"),
            QStringLiteral("cursor: %1").arg(int(Qt::WaitCursor)),
            QStringLiteral("status: File ") + fileName + QStringLiteral(" is uploading."),
            QStringLiteral("status: File ") + fileName + QStringLiteral(" has uploaded."),
            QStringLiteral("cursor: %1").arg(int(Qt::ArrowCursor)),
            QStringLiteral(
                "box: Warning! | Update file uploaded.\nThe hydrophone will now reboot to apply the "
                "update.\nThis will take between 2-10 minutes."),
            QStringLiteral("disconnect"),
            QStringLiteral("box: Warning! | Ethernet connection lost for this hydrophone: ") + shown
                + QStringLiteral(". Please wait and check your connection."),
        };
        QCOMPARE(t.events, expected);
        QCOMPARE(readFile(served.path() + QStringLiteral("/update/") + fileName), bytes);
        QVERIFY(t.drained());
        QCOMPARE(t.frames('Y'), 1);
        QVERIFY(!t.p.settings->isFirmwareUploading());
    }

    // A failed transfer says so, gives the arrow back and resets nothing: the device keeps its firmware and
    // its data, and the local package is as it was.
    void failedUploadResetsNothing_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("no server") << "none";
        QTest::newRow("server drops the connection mid-upload") << "drops";
    }
    void failedUploadResetsNothing()
    {
        QFETCH(QString, server);
        const QString address = QStringLiteral("127.0.0.54");
        FtpScriptedPeer peer;
        if (server == QLatin1String("drops")) {
            QVERIFY(peer.listen(QHostAddress(address), 21));
            peer.replies["PWD"] = "257 \"/\" is the current directory\r\n";
            // The connection breaks after 60000 of the 200000 bytes, so the failure falls into the
            // middle of the file.
            peer.closeAfterDataBytes = 60000;
        }
        SpecialTab t(address, 54);
        QVERIFY(t.open());
        const QByteArray bytes(200000, 'f');
        const QString local = package(QStringLiteral("pkg_3.hyu"), bytes);

        ModalDriver modals;
        t.answer(modals, QMessageBox::Yes);
        t.pick(modals, local);
        t.p.settings->updateFirmware();
        QTRY_VERIFY_WITH_TIMEOUT(t.events.contains(QStringLiteral("status: File wasn't uploaded.")), 30000);

        // mid(2) leaves out the question and the file dialog. Both rows give the same four events,
        // so the start is announced even when no server answers.
        QCOMPARE(t.events.mid(2), QStringList({QStringLiteral("cursor: %1").arg(int(Qt::WaitCursor)),
                                               QStringLiteral("status: File pkg_3.hyu is uploading."),
                                               QStringLiteral("status: File wasn't uploaded."),
                                               QStringLiteral("cursor: %1").arg(int(Qt::ArrowCursor))}));
        QCOMPARE(t.p.bar.styleSheet(), t.p.barLevelStyle(4));
        // Two windows, the question and the file dialog: a failure is told in the status bar and
        // opens no box.
        QCOMPARE(modals.count(), 2);
        QVERIFY(t.drained());
        QCOMPARE(t.frames('Y'), 0);
        QCOMPARE(readFile(local), bytes);
        // The STOR command proves that the transfer had begun, so the row does not pass on a
        // failure at login.
        if (server == QLatin1String("drops"))
            QVERIFY(peer.verbsReceived().contains("STOR"));
    }

    // Nothing is sent, and the user is told why, when the device cannot be the target or the chosen file
    // cannot be a package.
    void firmwareRefusals_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("file"); // empty: the dialog is cancelled
        // The number of windows shows how far the update got: 0 when the device is refused before
        // the question, 1 when the question is declined, 2 when the file dialog was reached and
        // its result refused.
        QTest::addColumn<int>("modals");
        QTest::addColumn<QString>("message"); // %1: the device's name
        const QString unreachable
            = QStringLiteral("Device %1 can't be reached on the network. File wasn't uploaded.");
        QTest::newRow("no selected device") << "unselected"
                                            << "" << 0 << "You don't have any selected devices.";
        QTest::newRow("address 0.0.0.0") << "address"
                                         << "" << 0 << unreachable;
        QTest::newRow("not reachable") << "unreachable"
                                       << "" << 0 << unreachable;
        QTest::newRow("declined") << "no"
                                  << "" << 1 << "";
        QTest::newRow("no file chosen") << ""
                                        << "" << 2 << "File name is empty.";
        QTest::newRow("not a package")
            << ""
            << "pkg.bin" << 2 << "File pkg.bin isn't a firmware update package (*.hyu).";
        // The folder has the right ending, so a check of the name alone would let it through.
        QTest::newRow("a folder") << ""
                                  << "dir.hyu" << 2
                                  << "File dir.hyu isn't a firmware update package (*.hyu).";
        QTest::newRow("empty package") << ""
                                       << "empty.hyu" << 2 << "File empty.hyu is empty.";
    }
    void firmwareRefusals()
    {
        QFETCH(QString, fault);
        QFETCH(QString, file);
        QFETCH(int, modals);
        QFETCH(QString, message);
        const QString address = QStringLiteral("127.0.0.55");
        // A server that would take anything: nothing may reach it.
        QTemporaryDir served;
        FtpPyServer server;
        QString why;
        QVERIFY2(server.start(address, 21, served.path(), &why), qPrintable(why));
        SpecialTab t(address, 55);
        QString path;
        if (file == QLatin1String("pkg.bin"))
            path = package(file, "firmware");
        else if (file == QLatin1String("empty.hyu"))
            path = package(file, QByteArray());
        else if (file == QLatin1String("dir.hyu"))
            QVERIFY(QDir().mkpath(path = m_tmp.filePath(file)));
        if (fault == QLatin1String("unselected"))
            t.p.jobView.clearSelection();
        else if (fault == QLatin1String("address"))
            t.device->setNetHostInfo(KvlNetHostInfo(KvlIpAddr()));
        else if (fault == QLatin1String("unreachable"))
            t.device->setNetStat(HYL_NET_UNREACHABLE);

        ModalDriver driver;
        // Both answers are queued in every row, and the rows refused earlier leave them unused.
        // The number of windows that opened is checked below.
        t.answer(driver, fault == QLatin1String("no") ? QMessageBox::No : QMessageBox::Yes);
        t.pick(driver, path);
        t.p.settings->updateFirmware();

        QCOMPARE(driver.count(), modals);
        // replace() is used instead of arg() because several messages have no %1, and arg() prints
        // a warning when there is nothing to fill in.
        QCOMPARE(t.p.bar.currentMessage(), QString(message).replace(QStringLiteral("%1"), t.name()));
        if (!message.isEmpty())
            QCOMPARE(t.p.bar.styleSheet(), t.p.barLevelStyle(4));
        // A started upload sets the wait cursor, so the absence of cursor events shows that none
        // began.
        QVERIFY(!t.events.join(QLatin1Char('\n')).contains(QStringLiteral("cursor")));
        QVERIFY(!t.p.settings->isFirmwareUploading());
        QCOMPARE(QDir(served.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

// The class has Q_OBJECT in a .cpp file, so the moc output has to be included after it, under this
// file's own name.
QTEST_MAIN(TestDeviceSpecialTab)
#include "tst_devicespecialtab.moc"
