/*
 * Drives KvlSerialConnDialog through its widgets and checks its messages, its device list, the
 * device it hands out and how it closes. Helpers find widgets by object name and buttons by their
 * text, and turn the list into strings that can be compared. Devices reach the dialog in two ways:
 * a test emits the scanner's deviceFound itself where just the dialog's own handling matters, or a
 * real scan enquires simulated devices over pty pairs. An accepted device is observed through
 * deviceAccepted, a cancelled dialog through its result.
 */
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <memory>

#include "qtcommon/devicelink/HylSerialPortScanner.h"
#include "qtcommon/devicelink/KvlSerialConnDialog.h"
#include "support/GuiRender.h"
#include "support/SimControlPeer.h"
#include "support/SimPtyPair.h"

using GuiRender::Theme;

namespace {

struct PtyDevice
{
    // Declared before the peer, so it is destroyed after it and the peer never outlives the line
    // it is attached to.
    SimPtyPair pty;
    std::unique_ptr<SimControlPeer> peer;

    bool start(uint16_t serial)
    {
        SimIdentity id;
        id.serial = serial;
        if (!pty.start())
            return false;
        // The peer is attached once the pair is up, since it needs the path of the pair's device
        // end.
        peer = SimControlPeer::onSerialPort(pty.devicePath(), id);
        return peer != nullptr;
    }
    QString host() const { return pty.hostPath(); }
};

// The name decides the COM number a port counts as, while the location is the path that is opened
// and reported with a found device.
HylSerialPortDesc port(const QString &name, const QString &location)
{
    HylSerialPortDesc desc;
    desc.portName = name;
    desc.systemLocation = location;
    return desc;
}

std::shared_ptr<HylDevice> device(uint16_t serial)
{
    auto dev = HylDevice::createDevice(HylDeviceType(5));
    dev->setSerial(serial);
    return dev;
}

} // namespace

// The serial connection dialog, driven as a user drives it, with devices behind pty pairs listed under
// Linux port names (the scanner's port list is replaced: the platform does not list ptys).
class TestSerialConnDialog : public QObject
{
    Q_OBJECT

private:
    // Finds a widget by its object name, so these names are part of what the tests rely on. The
    // result is null if no child has both the name and the type.
    template<class T>
    static T *child(QWidget &w, const char *name)
    {
        return w.findChild<T *>(QString::fromLatin1(name));
    }
    // The text must match exactly; null means that the box has no such button.
    static QAbstractButton *button(KvlSerialConnDialog &dialog, const QString &text)
    {
        for (QAbstractButton *b : child<QDialogButtonBox>(dialog, "buttonBox")->buttons())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    static QString message(KvlSerialConnDialog &dialog)
    {
        return child<QLabel>(dialog, "lblMessage")->text();
    }
    // Joins each row's label with the port kept in its user data, so one comparison covers what
    // the user sees and what accepting the row will use.
    static QStringList items(KvlSerialConnDialog &dialog)
    {
        QStringList out;
        auto *list = child<QListWidget>(dialog, "lwDevices");
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text() + "@" + list->item(i)->data(Qt::UserRole).toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("qtcommon_tst_serialconndialog"));
    }

    void render_data() { GuiRender::addThemeRows(); }
    void render()
    {
        QFETCH(int, theme);
        KvlSerialConnDialog dialog;
        GuiRender::applyTheme(&dialog, Theme(theme));
        dialog.show();
        // Sizes and positions are checked below, so the window must have been shown and laid out
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Connect to Recorder"));
        // 250 × 277 as designed; the three buttons of the box need a little more width, which the
        // layout gives them.
        QCOMPARE(dialog.height(), 277);
        QVERIFY(dialog.width() >= 250 && dialog.width() < 300);
        QCOMPARE(message(dialog), QStringLiteral("No Devices."));
        QCOMPARE(child<QLabel>(dialog, "lblPortName")->text(), QStringLiteral("COM"));
        // Counting starts at 3 because that is the number of the first USB port; the lower ones
        // belong to built-in ports.
        QCOMPARE(child<QSpinBox>(dialog, "sbComPort")->minimum(), 3);
        QCOMPARE(child<QSpinBox>(dialog, "sbComPort")->value(), 3);
        QCOMPARE(child<QPushButton>(dialog, "btnManualConnect")->text(), QStringLiteral("Check Port"));
        for (const QString &text : {"Connect", "Scan Ports", "Cancel"})
            QVERIFY2(button(dialog, text) && button(dialog, text)->isEnabled(), qPrintable(text));
        QVERIFY(items(dialog).isEmpty());
        // Not scanning by itself when shown.
        QVERIFY(!dialog.scanner()->isScanning());

        // Emitted in the dialog's own thread, so the list is filled when the emit returns and no
        // wait is needed.
        emit dialog.scanner()->deviceFound(device(1234), "/dev/ttyUSB0", 115200);
        emit dialog.scanner()->deviceFound(device(77), "/dev/ttyACM0", 115200);
        emit dialog.scanner()->scanComplete();
        QCOMPARE(message(dialog), QStringLiteral("Finished scanning."));
        const QImage image = GuiRender::render(
            &dialog, QStringLiteral("serialconn-%1").arg(GuiRender::themeName(Theme(theme))));
        QCOMPARE(image.size(), dialog.size());
        // This pixel lies in the margin beside the widgets, so it shows the theme's window colour.
        QCOMPARE(QColor(image.pixel(2, 2)), GuiRender::palette(Theme(theme)).color(QPalette::Window));
        QCOMPARE(items(dialog),
                 (QStringList{QString::fromStdString(device(1234)->friendlyName()) + "@/dev/ttyUSB0",
                              QString::fromStdString(device(77)->friendlyName()) + "@/dev/ttyACM0"}));
        for (const char *name :
             {"lwDevices", "lblPortName", "sbComPort", "btnManualConnect", "lblMessage", "buttonBox"}) {
            QWidget *w = child<QWidget>(dialog, name);
            QVERIFY2(w && w->isVisible(), name);
            // A widget cut off by the dialog's size would have its bottom right corner outside the
            // dialog's rectangle.
            QVERIFY2(dialog.rect().contains(w->mapTo(&dialog, w->rect().bottomRight())), name);
        }
    }

    // Three devices: on the built-in ttyS0 (COM1), the first USB adapter (COM3) and the second USB
    // modem (COM4). "Check Port" at its initial value checks COM3 only; "Scan Ports" (COM2 to COM99)
    // finds the two USB devices and never opens COM1. Double-clicking the second accepts it.
    void checkAndScanPorts()
    {
        PtyDevice builtIn, usb, modem;
        // The serials 1, 2 and 3 tell the devices apart in the list texts.
        QVERIFY(builtIn.start(1) && usb.start(2) && modem.start(3));
        KvlSerialConnDialog dialog;
        dialog.scanner()->setPortLister(
            [ports = QList<HylSerialPortDesc>{port("ttyS0", builtIn.host()), port("ttyUSB0", usb.host()),
                                              port("ttyACM1", modem.host())}] { return ports; });
        dialog.show();
        QSignalSpy accepted(&dialog, &KvlSerialConnDialog::deviceAccepted);

        child<QPushButton>(dialog, "btnManualConnect")->click();
        // The click is handled before it returns, so the message can be compared at once; the
        // result comes later and is awaited.
        QCOMPARE(message(dialog), QStringLiteral("Connecting to COM3"));
        QTRY_COMPARE_WITH_TIMEOUT(message(dialog), QStringLiteral("Finished scanning."), 10000);
        QCOMPARE(items(dialog), (QStringList{"Hydrel HF #2@" + usb.host()}));
        // No frame at all: the modem counts as COM4 and was not even enquired.
        QCOMPARE(modem.peer->frames().size(), 0);

        button(dialog, "Scan Ports")->click();
        QCOMPARE(message(dialog), QStringLiteral("Scanning ports..."));
        // A new scan clears the rows of the previous check before any device answers.
        QVERIFY(items(dialog).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(message(dialog), QStringLiteral("Finished scanning."), 10000);
        QCOMPARE(items(dialog).size(), 2);
        // Which device answers first is not fixed, so the row is searched for instead of assumed.
        QVERIFY(items(dialog).contains("Hydrel HF #3@" + modem.host()));
        QCOMPARE(builtIn.peer->frames().size(), 0);

        auto *list = child<QListWidget>(dialog, "lwDevices");
        const int row = items(dialog).indexOf("Hydrel HF #3@" + modem.host());
        // Records the dialog's state at the moment of the signal: it must already be hidden with
        // its result set, so that a receiver does not meet a dialog that is still open.
        bool closedWhenEmitted = false;
        connect(&dialog, &KvlSerialConnDialog::deviceAccepted, this,
                [&] { closedWhenEmitted = !dialog.isVisible() && dialog.result() == QDialog::Accepted; });
        // The rectangle is in viewport coordinates, so the clicks below go to the viewport and not
        // to the list itself.
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        // One acceptance for the whole gesture: the single click before the double click accepts
        // nothing.
        QCOMPARE(accepted.size(), 1);
        QVERIFY(closedWhenEmitted);
        QCOMPARE(accepted.front().at(0).value<std::shared_ptr<KvlDevice>>()->serial(), 3);
        QCOMPARE(accepted.front().at(1).toString(), modem.host());
        QCOMPARE(accepted.front().at(2).value<uint32_t>(), 115200u);
    }

    // The same port reported twice keeps the later device and rate, listed twice; Connect needs a
    // selection.
    void samePortTwiceAndConnect()
    {
        KvlSerialConnDialog dialog;
        dialog.show();
        QSignalSpy accepted(&dialog, &KvlSerialConnDialog::deviceAccepted);
        emit dialog.scanner()->deviceFound(device(10), "/dev/ttyUSB0", 115200);
        emit dialog.scanner()->deviceFound(device(11), "/dev/ttyUSB0", 9600);
        QCOMPARE(items(dialog).size(), 2);

        button(dialog, "Connect")->click();
        QCOMPARE(accepted.size(), 0);
        QVERIFY(dialog.isVisible());
        // A port that no device was reported on is ignored, and the dialog stays open.
        dialog.acceptSelected("/dev/ttyUSB9");
        QCOMPARE(accepted.size(), 0);
        QVERIFY(dialog.isVisible());

        auto *list = child<QListWidget>(dialog, "lwDevices");
        // Row 0 was added for serial 10, but both rows carry the same port. The device is looked
        // up by that port, so the later report wins: serial 11 at 9600.
        list->setCurrentRow(0);
        button(dialog, "Connect")->click();
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(accepted.front().at(0).value<std::shared_ptr<KvlDevice>>()->serial(), 11);
        QCOMPARE(accepted.front().at(2).value<uint32_t>(), 9600u);
    }

    // A rescan that finds nothing after an earlier find still says "Finished scanning.", and the
    // earlier device can still be accepted by its port.
    void rescanFindingNothing()
    {
        KvlSerialConnDialog dialog;
        dialog.scanner()->setPortLister([] { return QList<HylSerialPortDesc>{}; });
        dialog.show();
        button(dialog, "Scan Ports")->click();
        QTRY_COMPARE(message(dialog), QStringLiteral("No Devices Found!"));

        // Reported outside a scan, this makes the device known to the dialog. The rescan below
        // clears the visible list but not this knowledge, which is why the closing message differs
        // from the first one.
        emit dialog.scanner()->deviceFound(device(5), "/dev/ttyACM0", 115200);
        button(dialog, "Scan Ports")->click();
        QTRY_COMPARE(message(dialog), QStringLiteral("Finished scanning."));
        QVERIFY(items(dialog).isEmpty());
        QSignalSpy accepted(&dialog, &KvlSerialConnDialog::deviceAccepted);
        dialog.acceptSelected("/dev/ttyACM0");
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // Cancel during a scan stops it and rejects the dialog; a rescan asked for meanwhile is ignored.
    void cancelDuringScan()
    {
        PtyDevice silent;
        QVERIFY(silent.start(9));
        // The count of -1 silences each enquiry, so the scan is still waiting when the buttons are
        // clicked.
        silent.peer->addFault({SimFault::Silent, 'E', -1});
        KvlSerialConnDialog dialog;
        dialog.scanner()->setPortLister(
            [host = silent.host()] { return QList<HylSerialPortDesc>{port("ttyUSB0", host)}; });
        dialog.show();
        QSignalSpy accepted(&dialog, &KvlSerialConnDialog::deviceAccepted);
        QSignalSpy cancelled(dialog.scanner(), &HylSerialPortScanner::scanCancelled);
        button(dialog, "Scan Ports")->click();
        // Once the enquiry has arrived, the port is open and the check is truly under way.
        QTRY_COMPARE(silent.peer->framesWithCode('E').size(), 1);
        button(dialog, "Scan Ports")->click();
        QCOMPARE(message(dialog), QStringLiteral("Scanning ports..."));
        QVERIFY(dialog.scanner()->isScanning());

        button(dialog, "Cancel")->click();
        // Cancelling takes effect within the click, so the signal, the result and the scanner's
        // state are checked without waiting.
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        QVERIFY(!dialog.scanner()->isScanning());
        QCOMPARE(accepted.size(), 0);
    }
};

QTEST_MAIN(TestSerialConnDialog)
#include "tst_serialconndialog.moc"
