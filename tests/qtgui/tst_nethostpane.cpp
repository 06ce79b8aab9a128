// kvl-test: netns
#include <QtTest>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QThreadPool>
#include <QUdpSocket>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

#include "qtcommon/devicelink/IpChecker.h"
#include "qtcommon/devicelink/KvlPingHelper.h"
#include "qtgui/widgets/DuzudConfigDialog.h"
#include "qtgui/widgets/KvlIpEdit.h"
#include "qtgui/widgets/KvlNetHostPane.h"
#include "support/FirstOctetCases.h"
#include "support/GuiRender.h"
#include "support/SimDiscoveryPeer.h"

using GuiRender::Theme;

namespace {

// Shared by the device and the simulated peer, so that the peer's answer counts as the device's
// own.
const DuzudEncoder::Mac kMac{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};

// Callers often pass a QByteArray from toLatin1(); the temporary lives until the end of the full
// expression, long enough for the address to be built.
KvlIpAddr ip(const char *text)
{
    return KvlIpAddr(text);
}

KvlNetHostInfo hostInfo(const char *address, const char *mask, const char *gateway, const char *dns,
                        KvlAddressMode mode)
{
    return KvlNetHostInfo(ip(address), ip(mask), ip(gateway), ip(dns), KvlMacAddr(kMac.data()), mode);
}

// The interface address set here is what the dialog shows as this computer's address before any
// answer has come in.
std::shared_ptr<HylDevice> device(const KvlNetHostInfo &info, uint16_t serial = 4321)
{
    auto dev = std::make_shared<HylDevice>(serial, HylDeviceType(5), info, HylJobTagMap());
    dev->setCommsIfaceAddr(ip("192.168.1.254"));
    return dev;
}

DuzudEncoder::NetSettings peerSettings(uint16_t serial, uint8_t type = 5, DuzudEncoder::Mac mac = kMac)
{
    DuzudEncoder::NetSettings s;
    s.deviceType = type;
    s.serial = serial;
    s.mac = mac;
    s.ip = 0xC0A80105;      // 192.168.1.5
    s.mask = 0xFFFFFF00;    // 255.255.255.0
    s.gateway = 0xC0A80101; // 192.168.1.1
    s.dns = 0x08080808;
    return s;
}

// The pane's enquiries go out from one loopback address to the simulated device.
void pointAt(HylDuzudAdapter &adapter, const SimDiscoveryPeer &peer, const QHostAddress &local)
{
    // The address is captured by value because the adapter keeps the lambda after this function
    // has returned.
    adapter.setInterfaceSource([local] { return QList<HylNetIfaceAddr>{{local, 0, local}}; });
    // Aiming the broadcast at the peer's own address and port keeps the enquiry on loopback.
    adapter.setBroadcastTarget(peer.address(), peer.port());
}

template<typename T>
T *child(QWidget &parent, const char *name)
{
    return GuiRender::child<T>(parent, name);
}

// Answers every modal message box with one button, noting "title: text" of each.
class BoxAnswerer : public QObject
{
public:
    // A modal box runs its own event loop and blocks the test function, so a timer inside that
    // loop has to press the button. Create the answerer before the action that may open a box.
    explicit BoxAnswerer(QMessageBox::StandardButton answer)
        : m_answer(answer)
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The cast gives null both when nothing modal is open and when the modal widget is
            // something else, such as the progress dialog of the search.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Noted before the click, since the click closes the box.
            seen << box->windowTitle() + QStringLiteral(": ") + box->text();
            // The box must offer the chosen answer as a standard button; button() returns null for
            // one it does not have.
            box->button(m_answer)->click();
        });
        m_timer.start();
    }
    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    QStringList seen;

private:
    QTimer m_timer;
    QMessageBox::StandardButton m_answer;
};

// Echoes as the test scripts them: each call noted (from any thread), answered by the script.
struct EchoScript
{
    // Guards the list of calls, which pool threads append to while the test thread counts them.
    std::mutex mutex;
    QStringList calls;
    // Receives the address and the number of the call, counted from 1 since the last init(), so a
    // script can change its answer partway.
    std::function<KvlEchoOutcome(const KvlIpAddr &, int call)> answer;

    void install()
    {
        // The installed function holds a pointer to this object, so cleanup() has to uninstall it
        // before the object goes away.
        KvlPingHelper::setEchoFunction([this](const KvlIpAddr &address, uint32_t) {
            int call = 0;
            {
                // The lock covers only the note, not the answer. A script may block, as in
                // oneCheckAtATime(), or start another search, and count() must still be able to
                // take the mutex meanwhile.
                std::lock_guard lock(mutex);
                calls << QString::fromStdString(address.toString());
                // Read under the same lock as the append, so two threads can't get the same
                // number.
                call = int(calls.size());
            }
            return answer(address, call);
        });
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return int(calls.size());
    }
};

// An answered ping: the address is in use.
KvlEchoOutcome replied()
{
    KvlEchoOutcome o;
    o.sent = true;
    o.replies = 1;
    return o;
}

// Sent but timed out, which both the search and the dialog take as a free address.
KvlEchoOutcome silent()
{
    KvlEchoOutcome o;
    o.sent = true;
    o.errorCode = KvlPingHelper::kTimedOutError;
    return o;
}

// The ping never left this computer. The search ends with an error on this outcome, whereas the
// dialog goes ahead and accepts.
KvlEchoOutcome notSent()
{
    KvlEchoOutcome o;
    o.errorCode = EPERM;
    return o;
}

} // namespace

// The network host pane's rules, refresh, free-address search, and the network configuration dialog's
// accept sequence, against a simulated device and scripted pings.
class TestNetHostPane : public QObject
{
    Q_OBJECT

    EchoScript m_echo;

private slots:
    void init()
    {
        // No lock is needed here, because cleanup() has already waited for the pool threads of the
        // previous test.
        m_echo.calls.clear();
        // Each test begins with no address answering, so one that sets no script of its own finds
        // addresses free.
        m_echo.answer = [](const KvlIpAddr &, int) {
            return silent();
        };
        m_echo.install();
    }
    void cleanup()
    {
        // Wait first, then uninstall: a check still running on the pool would otherwise reach past
        // this test and could add its call to the next one.
        QThreadPool::globalInstance()->waitForDone();
        KvlPingHelper::setEchoFunction({});
    }

    void firstOctetSetsTheClassMask_data() { FirstOctetCases::addRows(QStringLiteral("255.255.252.0")); }
    void firstOctetSetsTheClassMask()
    {
        QFETCH(QString, first);
        QFETCH(QString, mask);
        QFETCH(bool, refused);
        KvlNetHostPane pane;
        pane.setNetHostInfo(
            hostInfo("172.16.0.9", "255.255.252.0", "0.0.0.0", "0.0.0.0", KvlAddressModeStatic));
        pane.show();
        // The window must be active and not just exposed, since the test looks at keyboard focus
        // afterwards.
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        auto *address = child<KvlIpEdit>(pane, "ipeIpAddr");
        FirstOctetCases::type(address, first);

        auto *error = child<QLabel>(pane, "lblErrorDisplay");
        // The stored settings and the visible field are checked separately because both have to
        // follow the typed octet.
        QCOMPARE(pane.netHostInfo().subnetMask(), ip(mask.toLatin1()));
        QCOMPARE(child<KvlIpEdit>(pane, "ipeSubnet")->ipAddress(), ip(mask.toLatin1()));
        QCOMPARE(error->isVisible(), refused);
        if (refused) {
            QCOMPARE(error->text(), QStringLiteral("Please enter a value between 1 and 223, excluding 127."));
            // Back in the first octet, its text selected for retyping.
            auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            QVERIFY(field && field->parent() == address);
            QCOMPARE(field->selectedText(), first);
        } else {
            // The label keeps this text while it is hidden.
            QCOMPARE(error->text(), QStringLiteral("No error."));
        }
    }

    void subnetRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // The ones bits must be unbroken from the left; here a zero octet is followed by ones.
        QTest::newRow("255.255.0.255 refused") << "255.255.0.255"
                                               << "255.255.252.0";
        QTest::newRow("255.255.255.255 refused") << "255.255.255.255"
                                                 << "255.255.252.0";
        QTest::newRow("0.0.0.0 taken") << "0.0.0.0"
                                       << "0.0.0.0";
        QTest::newRow("255.255.255.128 taken") << "255.255.255.128"
                                               << "255.255.255.128";
    }
    void subnetRule()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        KvlNetHostPane pane;
        pane.setNetHostInfo(
            hostInfo("172.16.0.9", "255.255.252.0", "0.0.0.0", "0.0.0.0", KvlAddressModeStatic));
        auto *subnet = child<KvlIpEdit>(pane, "ipeSubnet");
        subnet->setIpAddress(ip(typed.toLatin1()));
        // Emitted by hand in place of the user leaving the field, which is when the pane checks
        // and stores the mask.
        emit subnet->editingFinished();
        QCOMPARE(pane.netHostInfo().subnetMask(), ip(stored.toLatin1()));
        // A refused mask leaves the old one stored, so a difference between the two columns marks
        // the refusal rows.
        const bool refused = typed != stored;
        // The pane is never shown in this test, so isVisible() would be false throughout;
        // isVisibleTo() asks only about the label's own state.
        QCOMPARE(child<QLabel>(pane, "lblErrorDisplay")->isVisibleTo(&pane), refused);
        if (refused)
            QCOMPARE(child<QLabel>(pane, "lblErrorDisplay")->text(),
                     QStringLiteral("The subnet mask is not valid."));
    }

    void shownSettingsSwitchesAndMode()
    {
        KvlNetHostPane pane;
        pane.setNetHostInfo(
            hostInfo("192.168.1.5", "255.255.255.0", "0.0.0.0", "0.0.0.0", KvlAddressModeDhcp));
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QCOMPARE(child<QLabel>(pane, "lblMacAddress")->text(), QStringLiteral("00:1a:2b:3c:4d:5e"));
        QVERIFY(child<QRadioButton>(pane, "rbModeAuto")->isChecked());
        QVERIFY(!child<QGroupBox>(pane, "gbIpDetails")->isEnabled());
        QVERIFY(!child<QPushButton>(pane, "btnSuggest")->isEnabled());
        for (const char *name : {"cbGatewayEnabled", "cbDnsEnabled"})
            QVERIFY2(!child<QCheckBox>(pane, name)->isChecked(), name);
        for (const char *name : {"ipeGateway", "ipeDnsServer"}) {
            QVERIFY2(child<KvlIpEdit>(pane, name)->isEmpty(), name);
            // DHCP disables the whole group box, which would make each field look disabled. Asking
            // relative to the box shows that the switch itself disabled the field.
            QVERIFY2(!child<KvlIpEdit>(pane, name)->isEnabledTo(child<QGroupBox>(pane, "gbIpDetails")), name);
        }

        QTest::mouseClick(child<QRadioButton>(pane, "rbModeManual"), Qt::LeftButton);
        QCOMPARE(pane.netHostInfo().addressMode(), KvlAddressModeStatic);
        QVERIFY(child<QGroupBox>(pane, "gbIpDetails")->isEnabled());
        QVERIFY(child<QPushButton>(pane, "btnSuggest")->isEnabled());
        QTest::mouseClick(child<QRadioButton>(pane, "rbModeAuto"), Qt::LeftButton);
        QCOMPARE(pane.netHostInfo().addressMode(), KvlAddressModeDhcp);

        pane.setNetHostInfo(
            hostInfo("192.168.1.5", "255.255.255.0", "192.168.1.1", "8.8.8.8", KvlAddressModeStatic));
        auto *box = child<QCheckBox>(pane, "cbGatewayEnabled");
        auto *gateway = child<KvlIpEdit>(pane, "ipeGateway");
        QVERIFY(box->isChecked() && gateway->isEnabled());
        QCOMPARE(gateway->ipAddress(), ip("192.168.1.1"));
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(gateway->isEmpty() && !gateway->isEnabled()
                && !child<QLabel>(pane, "lblGateway")->isEnabled());
        QCOMPARE(pane.netHostInfo().gateway(), ip("0.0.0.0"));
        // Checking again restores nothing until the field is edited.
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(gateway->isEnabled() && gateway->isEmpty());
        QCOMPARE(pane.netHostInfo().gateway(), ip("0.0.0.0"));
        gateway->setIpAddress(ip("192.168.1.2"));
        emit gateway->editingFinished();
        QCOMPARE(pane.netHostInfo().gateway(), ip("192.168.1.2"));

        QTest::mouseClick(child<QCheckBox>(pane, "cbDnsEnabled"), Qt::LeftButton);
        QCOMPARE(pane.netHostInfo().dns(), ip("0.0.0.0"));
        QVERIFY(!child<QLabel>(pane, "lblDns")->isEnabled());
    }

    // Each row differs from the real device in just one of serial, type and MAC, so all three have
    // to match before an answer is taken.
    void refreshTakesOnlyTheDevicesOwnAnswer_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("serial");
        QTest::addColumn<bool>("otherMac");
        QTest::newRow("another serial") << 5 << 99 << false;
        QTest::newRow("another type") << 16 << 4321 << false;
        QTest::newRow("same device, another MAC") << 5 << 4321 << true;
    }
    void refreshTakesOnlyTheDevicesOwnAnswer()
    {
        QFETCH(int, type);
        QFETCH(int, serial);
        QFETCH(bool, otherMac);
        // Device and computer get separate loopback addresses, .21 and .22, so the local address
        // reported later can be traced to the interface that sent the enquiry.
        SimDiscoveryPeer peer(QHostAddress(QStringLiteral("127.0.0.21")), peerSettings(4321));
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
        KvlNetHostPane pane;
        pointAt(pane.duzudAdapter(), peer, QHostAddress(QStringLiteral("127.0.0.22")));
        pane.setDevice(
            device(hostInfo("192.168.1.9", "255.255.255.0", "0.0.0.0", "0.0.0.0", KvlAddressModeStatic)));

        pane.onRefreshClicked();
        // The answer arrives over a real socket, so the event loop has to run until it is there.
        QTRY_COMPARE(pane.netHostInfo().ipAddress(), ip("192.168.1.5"));
        QCOMPARE(peer.requests().at(0).code, 'W');
        // The request names the serial of the device it is meant for.
        const auto request = DuzudEncoder::decodeRequest(peer.requests().at(0).raw);
        QVERIFY(request);
        QCOMPARE(request->serial, uint16_t(4321));
        QCOMPARE(pane.netHostInfo().gateway(), ip("192.168.1.1"));
        QCOMPARE(pane.localIp(), ip("127.0.0.22"));
        QCOMPARE(child<QLabel>(pane, "lblThisCompIp")->text(), QStringLiteral("127.0.0.22"));
        QVERIFY(child<QCheckBox>(pane, "cbGatewayEnabled")->isChecked());

        // Any host on the network may answer; another device's answer must not become this device's plan.
        DuzudEncoder::Mac mac = kMac;
        if (otherMac)
            mac[5] = 0x99;
        DuzudEncoder::NetSettings other = peerSettings(uint16_t(serial), uint8_t(type), mac);
        other.ip = 0x0A000063;
        const QByteArray answer = DuzudEncoder::networkAnswer(other);
        pane.duzudAdapter().takeDatagram(reinterpret_cast<const uint8_t *>(answer.constData()),
                                         uint64_t(answer.size()), 0x7F000063);
        QCOMPARE(pane.netHostInfo().ipAddress(), ip("192.168.1.5"));
        QCOMPARE(pane.localIp(), ip("127.0.0.22"));
    }

    void searchStartsBelowTheTakenAddresses()
    {
        KvlNetHostPane pane;
        pane.setNetHostInfo(
            hostInfo("192.168.1.253", "255.255.0.0", "0.0.0.0", "0.0.0.0", KvlAddressModeStatic));
        // With .254 belonging to this computer and .253 to the device, the downward search makes
        // its first ping at .252.
        pane.setLocalIp(ip("192.168.1.254"));
        // Calls 1 and 2, to .252 and .251, are answered. Call 3, to .250, stays silent, so .250 is
        // taken.
        m_echo.answer = [](const KvlIpAddr &, int call) {
            return call < 3 ? replied() : silent();
        };
        BoxAnswerer boxes(QMessageBox::Ok);
        // The search is finished when this returns, so the results can be compared without
        // waiting.
        pane.onSuggestClicked();
        QCOMPARE(m_echo.calls, QStringList({"192.168.1.252", "192.168.1.251", "192.168.1.250"}));
        QCOMPARE(pane.netHostInfo().ipAddress(), ip("192.168.1.250"));
        QCOMPARE(pane.netHostInfo().subnetMask(), ip("255.255.255.0"));
        QCOMPARE(child<KvlIpEdit>(pane, "ipeIpAddr")->ipAddress(), ip("192.168.1.250"));
        QCOMPARE(child<KvlIpEdit>(pane, "ipeSubnet")->ipAddress(), ip("255.255.255.0"));
        QVERIFY(boxes.seen.isEmpty());
    }

    void searchEnds_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("localIp");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("error");
        QTest::newRow("every address answers")
            << "replied"
            << "10.1.2.7" << 252
            << QStringList{"No address!: No available addresses were found on the current subnet."} << "";
        // One failure ends the search, as the next ping would hardly fare better. The address
        // named is the first candidate, 10.1.2.254.
        QTest::newRow("ping cannot be sent")
            << "notsent"
            << "10.1.2.7" << 1 << QStringList{} << "No ping could be sent to 10.1.2.254";
        // Without a local address there is no subnet to search, so no ping is made even though the
        // script would call any address free.
        QTest::newRow("local address unknown")
            << "silent"
            << "0.0.0.0" << 0 << QStringList{} << "This computer's address is not known yet";
        // Aborting is the user's choice and brings up neither a box nor an error.
        QTest::newRow("abort on the third ping") << "abort"
                                                 << "10.1.2.7" << 3 << QStringList{} << "";
    }
    void searchEnds()
    {
        QFETCH(QString, script);
        QFETCH(QString, localIp);
        QFETCH(int, calls);
        QFETCH(QStringList, boxes);
        QFETCH(QString, error);
        KvlNetHostPane pane;
        // Kept to show that a search without a result changes nothing, not even the mask, which a
        // successful search replaces.
        const KvlNetHostInfo before
            = hostInfo("10.1.2.3", "255.0.0.0", "0.0.0.0", "0.0.0.0", KvlAddressModeStatic);
        pane.setNetHostInfo(before);
        pane.setLocalIp(ip(localIp.toLatin1()));
        // Capturing by reference is enough, because the calls come from the search inside
        // onSuggestClicked() while these locals are alive.
        m_echo.answer = [&](const KvlIpAddr &, int call) {
            if (script == QLatin1String("notsent"))
                return notSent();
            if (script == QLatin1String("silent"))
                return silent();
            if (script == QLatin1String("abort") && call == 1)
                pane.onSuggestClicked(); // a second search while one runs is refused, not nested
            if (script == QLatin1String("abort") && call == 3) {
                // The progress dialog is looked for among the top-level windows, since the pane
                // offers no accessor used here to reach it.
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    auto *progress = qobject_cast<QProgressDialog *>(w);
                    if (progress && progress->isVisible()) {
                        auto *abort = progress->findChild<QPushButton *>();
                        if (abort && abort->text() == QLatin1String("Abort"))
                            abort->click();
                    }
                }
            }
            // The third ping still gets its reply after the click; the abort takes effect before a
            // fourth one, so the count stays at 3.
            return replied();
        };
        BoxAnswerer answerer(QMessageBox::Ok);
        pane.onSuggestClicked();
        QCOMPARE(m_echo.count(), calls);
        QCOMPARE(answerer.seen, boxes);
        QCOMPARE(pane.netHostInfo(), before);
        auto *label = child<QLabel>(pane, "lblErrorDisplay");
        // The pane is not shown, so visibility is asked relative to it.
        QCOMPARE(label->isVisibleTo(&pane), !error.isEmpty());
        if (!error.isEmpty())
            QVERIFY2(label->text().startsWith(error), qPrintable(label->text()));
        // Each way of ending must also take the progress dialog off the screen.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!(qobject_cast<QProgressDialog *>(w) && w->isVisible()));
    }

    void paneClosedDuringTheSearch()
    {
        // Created on the heap because it is deleted from inside its own search; a local object
        // would be destroyed a second time at the end of the test.
        auto *pane = new KvlNetHostPane;
        pane->setLocalIp(ip("10.1.2.7"));
        // Turns null when the pane is destroyed, which makes the deletion visible without touching
        // the dead object.
        QPointer<KvlNetHostPane> alive(pane);
        m_echo.answer = [pane](const KvlIpAddr &, int call) {
            // The zero timer puts the deletion into the event loop that the search runs, so the
            // pane is not destroyed within the echo call itself. Using the pane as context drops
            // the timer if the pane is already gone.
            if (call == 2)
                QTimer::singleShot(0, pane, [pane] { delete pane; });
            return replied();
        };
        pane->onSuggestClicked();
        QVERIFY(!alive);
        // The second ping is the last: once the pane is gone the search must stop and return
        // without using its members.
        QCOMPARE(m_echo.count(), 2);
    }

    void dialogShowsTheDeviceAndAsksWhenItsGatewayIsUnknown()
    {
        SimDiscoveryPeer peer(QHostAddress(QStringLiteral("127.0.0.31")), peerSettings(4321));
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
        auto dev
            = device(hostInfo("192.168.1.9", "255.255.255.0", "0.0.0.0", "0.0.0.0", KvlAddressModeStatic));
        DuzudConfigDialog dialog(dev);
        // Redirected before the event loop runs, so that the enquiry the dialog makes by itself
        // reaches the simulated peer.
        pointAt(dialog.pane()->duzudAdapter(), peer, QHostAddress(QStringLiteral("127.0.0.32")));
        const QString name = QString::fromStdString(dev->friendlyName());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Configure ") + name);
        QCOMPARE(child<QGroupBox>(dialog, "gbDevicePanel")->title(), name);
        QCOMPARE(dialog.device(), dev);
        QCOMPARE(dialog.sendButton()->text(), QStringLiteral("Send to Device"));
        // This comes from the interface address stored in the device, as no answer has been
        // received yet.
        QCOMPARE(child<QLabel>(*dialog.pane(), "lblThisCompIp")->text(), QStringLiteral("192.168.1.254"));

        QTRY_COMPARE(peer.requests().size(), 1);
        QCOMPARE(peer.requests().at(0).code, 'W');
        QTRY_COMPARE(dialog.pane()->netHostInfo().gateway(), ip("192.168.1.1"));

        // A known gateway asks nothing: no enquiry socket is ever opened.
        DuzudConfigDialog known(
            device(hostInfo("192.168.1.9", "255.255.255.0", "192.168.1.1", "0.0.0.0", KvlAddressModeStatic)));
        pointAt(known.pane()->duzudAdapter(), peer, QHostAddress(QStringLiteral("127.0.0.34")));
        // Gives a pending enquiry the chance to start, so that finding no socket afterwards means
        // something.
        QCoreApplication::processEvents();
        QVERIFY(known.pane()->duzudAdapter().findChildren<QUdpSocket *>().isEmpty());
        // The same lookup on the first dialog does find a socket, so the empty result above is not
        // due to searching in the wrong place.
        QVERIFY(!dialog.pane()->duzudAdapter().findChildren<QUdpSocket *>().isEmpty());
    }

    // Each row gives the settings to send, how pings and the first question are answered, and what
    // must follow. The checks column is the number of pings expected, and a mode of 1 is DHCP
    // while 2 is static.
    void sendToDevice_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("echo");
        QTest::addColumn<int>("answer"); // to the first message box
        QTest::addColumn<QStringList>("boxTitles");
        QTest::addColumn<int>("checks");
        QTest::addColumn<bool>("emitted");
        QTest::addColumn<QString>("error");
        const QStringList none;
        const int yes = QMessageBox::Yes, no = QMessageBox::No;
        QTest::newRow("DHCP accepts at once") << "0.0.0.0"
                                              << "0.0.0.0"
                                              << "" << 1 << "replied" << yes << none << 0 << true << "";
        QTest::newRow("free static address")
            << "192.168.1.20"
            << "255.255.255.0"
            << "192.168.1.1" << 2 << "silent" << yes << none << 1 << true << "";
        // This row and the next differ only in the answer given: the warning leaves the decision
        // to the user, and No keeps the dialog open.
        QTest::newRow("address in use, No") << "192.168.1.20"
                                            << "255.255.255.0"
                                            << "192.168.1.1" << 2 << "replied" << no
                                            << QStringList{"Duplicate IP Detected!"} << 1 << false << "";
        QTest::newRow("address in use, Yes") << "192.168.1.20"
                                             << "255.255.255.0"
                                             << "192.168.1.1" << 2 << "replied" << yes
                                             << QStringList{"Duplicate IP Detected!"} << 1 << true << "";
        // A ping that can't be sent proves nothing about the address, so the settings are accepted
        // without a question.
        QTest::newRow("ping cannot be sent") << "192.168.1.20"
                                             << "255.255.255.0"
                                             << "" << 2 << "notsent" << yes << none << 1 << true << "";
        // From here to the broadcast row the address itself is wrong, so it is refused with an
        // error line before any ping.
        QTest::newRow("0.0.0.0 refused")
            << "0.0.0.0"
            << "255.255.255.0"
            << "" << 2 << "silent" << yes << none << 0 << false << "Please enter the device's IP address.";
        QTest::newRow("loopback refused")
            << "127.0.0.5"
            << "255.0.0.0"
            << "" << 2 << "silent" << yes << none << 0 << false << "127.0.0.5 is a loopback address";
        QTest::newRow("multicast refused") << "224.0.0.1"
                                           << "255.255.255.0"
                                           << "" << 2 << "silent" << yes << none << 0 << false
                                           << "224.0.0.1 is a multicast or reserved address";
        QTest::newRow("network address refused") << "192.168.1.0"
                                                 << "255.255.255.0"
                                                 << "" << 2 << "silent" << yes << none << 0 << false
                                                 << "192.168.1.0 is the network address of its subnet.";
        QTest::newRow("broadcast address refused")
            << "10.255.255.255"
            << "255.0.0.0"
            << "" << 2 << "silent" << yes << none << 0 << false
            << "10.255.255.255 is the broadcast address of its subnet.";
        // The gateway question comes before the ping: No ends the sequence with 0 checks, and Yes
        // in the next row goes on to 1.
        QTest::newRow("gateway outside the subnet, No")
            << "192.168.1.20"
            << "255.255.255.0"
            << "10.0.0.1" << 2 << "silent" << no << QStringList{"Gateway outside subnet"} << 0 << false << "";
        QTest::newRow("gateway outside the subnet, Yes")
            << "192.168.1.20"
            << "255.255.255.0"
            << "10.0.0.1" << 2 << "silent" << yes << QStringList{"Gateway outside subnet"} << 1 << true << "";
    }
    void sendToDevice()
    {
        QFETCH(QString, address);
        QFETCH(QString, mask);
        QFETCH(QString, gateway);
        QFETCH(int, mode);
        QFETCH(QString, echo);
        QFETCH(int, answer);
        QFETCH(QStringList, boxTitles);
        QFETCH(int, checks);
        QFETCH(bool, emitted);
        QFETCH(QString, error);
        // The word is captured by value, since the script runs on a pool thread during the check.
        m_echo.answer = [echo](const KvlIpAddr &, int) {
            return echo == QLatin1String("replied")   ? replied()
                   : echo == QLatin1String("notsent") ? notSent()
                                                      : silent();
        };
        // The device has a known gateway, so the dialog sends no enquiry of its own that could
        // change the settings under test.
        auto dev = device(
            hostInfo("192.168.1.9", "255.255.255.0", "192.168.1.1", "0.0.0.0", KvlAddressModeStatic));
        DuzudConfigDialog dialog(dev);
        const KvlNetHostInfo chosen(ip(address.toLatin1()), ip(mask.toLatin1()), ip(gateway.toLatin1()),
                                    ip("0.0.0.0"), KvlMacAddr(kMac.data()), KvlAddressMode(mode));
        dialog.pane()->setNetHostInfo(chosen);
        QList<KvlNetHostInfo> sent;
        connect(&dialog, &DuzudConfigDialog::configAccepted, this,
                [&](const HylDevice &d, const KvlNetHostInfo &info) {
                    // A failed comparison here leaves only the lambda. Nothing is then added to
                    // the list, so the count below fails as well.
                    QCOMPARE(d.serial(), uint16_t(4321));
                    sent << info;
                });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // In place before the click, so a box opened during the click is answered too.
        BoxAnswerer boxes{QMessageBox::StandardButton(answer)};
        QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
        if (checks)
            QTRY_COMPARE(m_echo.count(), checks);
        // The dialog owns an IpChecker while a check is in progress; when none is left, the result
        // has been handled.
        QTRY_VERIFY(dialog.findChildren<IpChecker *>().isEmpty());
        QTRY_COMPARE(boxes.seen.size(), boxTitles.size());
        QStringList titles;
        // Takes the part before the first ": ", which is the box title in the form BoxAnswerer
        // notes it.
        for (const QString &seen : boxes.seen)
            titles << seen.section(QStringLiteral(": "), 0, 0);
        QCOMPARE(titles, boxTitles);
        QCOMPARE(sent.size(), emitted ? 1 : 0);
        if (emitted) {
            // The settings go out exactly as chosen, with the MAC and the mode included.
            QCOMPARE(sent.first(), chosen);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(!dialog.isVisible());
        } else {
            QVERIFY(dialog.isVisible());
            // After a refusal the button has to work again so that the user can correct the entry
            // and retry.
            QVERIFY(dialog.sendButton()->isEnabled());
        }
        auto *label = child<QLabel>(*dialog.pane(), "lblErrorDisplay");
        // An accepted dialog is already hidden at this point, so the label's state is asked
        // relative to the pane.
        QCOMPARE(label->isVisibleTo(dialog.pane()), !error.isEmpty());
        if (!error.isEmpty())
            QVERIFY2(label->text().startsWith(error), qPrintable(label->text()));
        if (boxTitles.contains(QStringLiteral("Duplicate IP Detected!")))
            QVERIFY(boxes.seen.first().endsWith(
                QStringLiteral("The IP address already exists on the current subnet. Using this address may "
                               "cause network problems. "
                               "Are you sure you want to use this address?")));
    }

    void oneCheckAtATime()
    {
        // Holds the first check in flight for as long as the test needs to try starting more.
        QSemaphore release;
        m_echo.answer = [&release](const KvlIpAddr &, int) {
            // This blocks a pool thread. The GUI thread stays free, otherwise the clicks below
            // could never be made.
            release.acquire();
            KvlEchoOutcome o = silent();
            return o;
        };
        DuzudConfigDialog dialog(
            device(hostInfo("192.168.1.9", "255.255.255.0", "192.168.1.1", "0.0.0.0", KvlAddressModeStatic)));
        QSignalSpy accepted(&dialog, &DuzudConfigDialog::configAccepted);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
        QVERIFY(!dialog.sendButton()->isEnabled());
        // The click tests the disabled button. The direct call after it gets past the button and
        // tests that the handler itself refuses a second check.
        QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
        dialog.onButtonBoxClicked(dialog.sendButton());
        QTRY_COMPARE(m_echo.count(), 1);
        // Three permits for three attempts: if extra checks had started they would finish and be
        // counted, instead of leaving a thread blocked.
        release.release(3);
        QTRY_COMPARE(accepted.size(), 1);
        // Empties the pool and then the event queue, so a late second acceptance would have
        // arrived before the final counts.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(m_echo.count(), 1);
    }

    void cancelRejectsOnce()
    {
        DuzudConfigDialog dialog(
            device(hostInfo("192.168.1.9", "255.255.255.0", "192.168.1.1", "0.0.0.0", KvlAddressModeDhcp)));
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        QSignalSpy accepted(&dialog, &DuzudConfigDialog::configAccepted);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Cancel),
                          Qt::LeftButton);
        // Cancel must close the dialog by one route only, hence exactly one signal.
        QCOMPARE(rejected.size(), 1);
        QCOMPARE(accepted.size(), 0);
        QVERIFY(!dialog.isVisible());
    }

    void render_data() { GuiRender::addThemeRows(); }
    void render()
    {
        QFETCH(int, theme);
        // Static mode with a gateway but no DNS server shows both states of the optional fields in
        // one picture.
        auto dev = device(
            hostInfo("192.168.1.9", "255.255.255.0", "192.168.1.1", "0.0.0.0", KvlAddressModeStatic));
        DuzudConfigDialog dialog(dev);
        KvlNetHostPane *pane = dialog.pane();
        // Set before rendering because the error label is in the list of widgets that must be
        // visible.
        pane->setError(QStringLiteral("The subnet mask is not valid."));
        GuiRender::applyTheme(&dialog, Theme(theme));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QImage image = GuiRender::render(
            &dialog, QStringLiteral("DuzudConfigDialog-%1").arg(GuiRender::themeName(Theme(theme))));
        QCOMPARE(image.size(), dialog.size());
        QCOMPARE(child<QLabel>(*pane, "lblMacAddress")->text(), QStringLiteral("00:1a:2b:3c:4d:5e"));
        QVERIFY(child<QRadioButton>(*pane, "rbModeManual")->isChecked());
        for (const char *name : {"rbModeAuto", "rbModeManual", "gbIpDetails", "ipeIpAddr", "ipeSubnet",
                                 "ipeGateway", "cbGatewayEnabled", "ipeDnsServer", "cbDnsEnabled",
                                 "lblErrorDisplay", "lblThisCompIp", "btnSuggest", "btnRefresh"}) {
            QWidget *w = child<QWidget>(*pane, name);
            QVERIFY2(w->isVisible(), name);
            // The corner is mapped into the dialog rather than the pane, so a pane that is itself
            // cut off by the dialog is noticed too.
            QVERIFY2(dialog.rect().contains(w->mapTo(&dialog, w->rect().bottomRight())), name);
        }
        // The error line is red in both themes.
        auto *error = child<QLabel>(*pane, "lblErrorDisplay");
        // The colour group is named explicitly, as the current group would depend on whether the
        // window happens to be active.
        QCOMPARE(error->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::red));
        QVERIFY(!child<KvlIpEdit>(*pane, "ipeDnsServer")->isEnabled());
        QVERIFY(child<KvlIpEdit>(*pane, "ipeGateway")->isEnabled());
    }
};

QTEST_MAIN(TestNetHostPane)
#include "tst_nethostpane.moc"
