// kvl-test: netns
// A simulated hydrophone answers TCP enquiries on 127.0.0.N:50000 and the network scan covers all of
// 127.0.0.x: the test runs in a network namespace of its own, where only its own peers listen.
#include <QtTest>

#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include <functional>
#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CFormDeviceLink.h"
#include "app/devicepanel/CModelDeviceLink.h"
#include "app/devicepanel/LinkHelpPrompts.h"
#include "app/shell/TarnResources.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/GuiRender.h"
#include "support/SimControlPeer.h"
#include "support/TarnJobControllerTestAccess.h"

using GuiRender::child;
using GuiRender::Theme;

namespace {

using DevicePtr = std::shared_ptr<HylDevice>;

// The octet must fit 0 to 255; anything larger would not parse and would leave a null address.
QHostAddress loop(int n)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
}

DevicePtr makeDevice(uint16_t serial, int hostN, HylNetworkStatus status,
                     HylDeviceType type = HYL_DEV_HYDREL_HF)
{
    DevicePtr dev = HylDevice::createDevice(type);
    dev->setSerial(serial);
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, uint8_t(hostN)};
    dev->setNetHostInfo(KvlNetHostInfo(loop(hostN).toIPv4Address(), 0xFF000000u, 0, 0, mac, 2));
    dev->setNetStat(status);
    // The clipboard test looks for this text in column 5 once the table has been switched to its
    // TCP regime.
    dev->setFirmwareVer("3.1.4");
    return dev;
}

// The page over a controller without broadcast interfaces.
struct LinkPage
{
    // The order of the members matters: the page is built from the controller, and the pointers
    // below it are looked up in the finished page.
    std::shared_ptr<TarnJobController> ctrl = std::make_shared<TarnJobController>();
    CFormDeviceLink page{nullptr, ctrl};
    // These three belong to the page and are found by object name. They are valid only as long as
    // the page is.
    QTableView *avail = child<QTableView>(page, "tblAvailableDev");
    QTableView *jobView = child<QTableView>(page, "tblJobDev");
    QLabel *prompt = child<QLabel>(page, "lblPromtSelDev");

    LinkPage()
    {
        // The controller and the page's model each have an adapter, and both need the empty
        // interface list.
        ctrl->duzudAdapter().setInterfaceSource([] { return QList<HylNetIfaceAddr>(); });
        page.model()->m_duzudAdapter.setInterfaceSource([] { return QList<HylNetIfaceAddr>(); });
        page.resize(1100, 700);
    }
    // Runs before the members are destroyed, so the page still exists while the job is
    // disconnected.
    ~LinkPage() { ctrl->disconnectJob(); }

    // Rows listed as the adapter reports them, without port tests (their status stays as given).
    void list(const QList<DevicePtr> &devices)
    {
        for (const DevicePtr &d : devices)
            page.model()->m_availTblModel.addDevice(d, true, true);
    }
    void selectRow(int row) { avail->selectRow(row); }
    QPushButton *button(const char *name) { return child<QPushButton>(page, name); }
};

// Runs out once any timer of the prompt's flash started before it has (a coarse timer may fire up to 5 %
// late).
void waitPastPromptFlash()
{
    // Waits one flash, 5 % of it and 1 ms more: for a flash of 3 s that is 3000 + 150 + 1 = 3151
    // ms. A timer started earlier has run out by then even if it was as late as a coarse timer may
    // be.
    QTimer past;
    past.setSingleShot(true);
    // With the default coarse type this timer could itself fire up to 5 % early and use up the
    // margin.
    past.setTimerType(Qt::PreciseTimer);
    QSignalSpy ran(&past, &QTimer::timeout);
    past.start(CFormDeviceLink::kPromptFlashMs + CFormDeviceLink::kPromptFlashMs / 20 + 1);
    // wait() keeps the event loop turning, so the page's own timers can fire in the meantime. A
    // plain sleep would hold them up too.
    QVERIFY(ran.wait(4 * CFormDeviceLink::kPromptFlashMs));
}

// Calls back at every style sheet set on a widget.
class StyleWatch : public QObject
{
public:
    // Needed where the number of style changes counts and not just the final style: a sheet set
    // twice with the same text looks the same at the end.
    StyleWatch(QWidget *widget, std::function<void()> changed)
        : m_changed(std::move(changed))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The widget already returns its new sheet when this event arrives, so the callback can
        // compare styleSheet().
        if (event->type() == QEvent::StyleChange)
            m_changed();
        // False lets the event go on to the widget, which still has to restyle itself.
        return false;
    }

private:
    std::function<void()> m_changed;
};

} // namespace

class TestDeviceLinkPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs before any page is built, as the first test requires an icon on each menu entry
        // that is not a separator.
        initTarnResources();
        colorTheme = 1;
    }
    // promptsFlashThenCalmInEachTheme() sets the theme to 2, and a failed check leaves a test at
    // once. QtTest calls this after each test function run, so the next one starts from the light
    // theme again.
    void cleanup() { colorTheme = 1; }

    void startsWithTheFirstPromptHighlightedAndTheGroupsDisabled()
    {
        LinkPage p;
        QCOMPARE(p.prompt->styleSheet(), QStringLiteral("QLabel { background-color : #ffff03; }"));
        // A timer started by the constructor would have calmed the prompt by now, so the unchanged
        // colour shows that there is none.
        waitPastPromptFlash();
        // No 3 s reset for the first prompt.
        QCOMPARE(p.prompt->styleSheet(), QStringLiteral("QLabel { background-color : #ffff03; }"));
        QVERIFY(!child<QGroupBox>(p.page, "grpSelectDev")->isEnabled());
        QVERIFY(!p.button("btnAddDev")->isEnabled());
        QVERIFY(!p.button("btnExport")->isEnabled());
        QVERIFY(!child<QGroupBox>(p.page, "grpJobCom")->isEnabled());
        QVERIFY(p.button("btnRefresh")->isEnabled());
        QVERIFY(p.button("btnClearAvailable")->isEnabled());

        // The menus' entries, in order, with their separators.
        auto *availMenu = p.avail->findChild<QMenu *>();
        // The menu is looked up as a child of the view, so each of the two tables is checked for
        // its own.
        QVERIFY(availMenu);
        QStringList entries;
        // Separators are written as "|", so that their places are compared along with the texts.
        for (QAction *a : availMenu->actions())
            entries << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(entries,
                 QStringList({"Copy IP address to clipboard", "Copy MAC address to clipboard", "|",
                              "Add Device to Job", "|", "Reset", "Configure ...", "Open in web browser"}));
        auto *jobMenu = p.jobView->findChild<QMenu *>();
        QVERIFY(jobMenu);
        entries.clear();
        for (QAction *a : jobMenu->actions())
            entries << a->text();
        QCOMPARE(entries, QStringList({"Move Device Up", "Move Device Down", "Remove Selected Device"}));
        // Separators have no icon and are let through; each other entry of both menus must have
        // one.
        for (QAction *a : availMenu->actions() + jobMenu->actions())
            QVERIFY2(a->isSeparator() || !a->icon().isNull(), qPrintable(a->text()));
    }

    void promptsFlashThenCalmInEachTheme_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("highlight");
        QTest::addColumn<QString>("calm");
        QTest::newRow("light") << 1 << "#ffff03"
                               << "#f7ffde";
        QTest::newRow("dark") << 2 << "#636301"
                              << "#525c32";
    }
    void promptsFlashThenCalmInEachTheme()
    {
        QFETCH(int, theme);
        QFETCH(QString, highlight);
        QFETCH(QString, calm);
        // Set before the page is built, so that the first prompt is already drawn in the theme
        // under test.
        colorTheme = theme;
        LinkPage p;
        GuiRender::applyTheme(&p.page, theme == 2 ? Theme::Dark : Theme::Light);
        p.list({makeDevice(11, 11, HYL_NET_REACHABLE)});
        const QString suffix = theme == 2 ? QStringLiteral("-dark") : QStringLiteral("-light");

        // Selecting a row brings up prompt 2, and clearing the selection brings back prompt 0.
        // Each change highlights the line and starts a timer of its own.
        p.selectRow(0);
        QCOMPARE(p.prompt->text(), linkHelpPrompts.value(2));
        const auto styleOf = [](const QString &colour) {
            return QStringLiteral("QLabel { background-color : %1; }").arg(colour);
        };
        QCOMPARE(p.prompt->styleSheet(), styleOf(highlight));
        QImage shown = GuiRender::render(&p.page, QStringLiteral("CFormDeviceLink-selected") + suffix);
        // Two pixels in from the corner lies the background and not the text. This checks what is
        // really painted, as another style sheet could override the label's own.
        QCOMPARE(GuiRender::colourAt(shown, &p.page, p.prompt, QPoint(2, 2)), QColor(highlight));

        // A second prompt within the first's 3 s: each prompt's own timer calms the line, the first's as
        // well as the second's.
        int calmed = 0;
        // Counts only changes that end in the calm colour, so the highlight set by
        // clearSelection() is left out. The selection's timer gives the first, the cleared
        // selection's the second. The constructor's prompt starts none, so two is the exact
        // number.
        StyleWatch watch(p.prompt, [&] { calmed += p.prompt->styleSheet() == styleOf(calm) ? 1 : 0; });
        p.avail->clearSelection();
        QCOMPARE(p.prompt->text(), linkHelpPrompts.value(0));
        QCOMPARE(p.prompt->styleSheet(), styleOf(highlight));
        QTRY_COMPARE_WITH_TIMEOUT(calmed, 2, 2 * CFormDeviceLink::kPromptFlashMs);
        QCOMPARE(p.prompt->styleSheet(), styleOf(calm));
        QCOMPARE(p.prompt->text(), linkHelpPrompts.value(0));
        shown = GuiRender::render(&p.page, QStringLiteral("CFormDeviceLink-calm") + suffix);
        QCOMPARE(GuiRender::colourAt(shown, &p.page, p.prompt, QPoint(2, 2)), QColor(calm));
    }

    void findAllUnitsIsLockedForOneSecond()
    {
        LinkPage p;
        QPushButton *refresh = p.button("btnRefresh");
        QElapsedTimer clock;
        // Started before the click, so the measured time can only be longer than the lock and
        // never shorter.
        clock.start();
        refresh->click();
        QVERIFY(!refresh->isEnabled());
        // A second click while locked does nothing.
        QTest::mouseClick(refresh, Qt::LeftButton);
        QVERIFY(!refresh->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(refresh->isEnabled(), 3000);
        // A coarse timer may fire up to 5 % early, which is 50 ms of one second.
        QVERIFY(clock.elapsed() >= CFormDeviceLink::kRefreshLockMs - 50);
    }

    void listChangesAndClearAll()
    {
        LinkPage p;
        QPushButton *refresh = p.button("btnRefresh");
        auto *count = child<QLabel>(p.page, "lblDevCount");
        p.list({makeDevice(21, 21, HYL_NET_REACHABLE), makeDevice(22, 22, HYL_NET_REACHABLE)});
        // The rows went straight into the table model, so the count, the export button and the
        // refresh text are updated from the model's changes and not by a button's handler.
        QCOMPARE(count->text(), QStringLiteral("(2)"));
        QVERIFY(p.button("btnExport")->isEnabled());
        QCOMPARE(refresh->text(), QStringLiteral("Refresh units"));
        // Icons cannot be compared with each other, but their images can. This one is kept for the
        // check after the list has been cleared.
        const QImage refreshIcon = refresh->icon().pixmap(16).toImage();
        QVERIFY(!refreshIcon.isNull());

        // Something has to be selected first, otherwise the disabled group and the empty label
        // below would prove nothing about clearing.
        p.selectRow(1);
        QVERIFY(child<QGroupBox>(p.page, "grpSelectDev")->isEnabled());
        p.button("btnClearAvailable")->click();
        QCOMPARE(count->text(), QStringLiteral("(0)"));
        QVERIFY(!p.button("btnExport")->isEnabled());
        QCOMPARE(refresh->text(), QStringLiteral("Find all units"));
        // Only the text goes back: the icon stays the refresh icon.
        QCOMPARE(refresh->icon().pixmap(16).toImage(), refreshIcon);
        QCOMPARE(p.prompt->text(), linkHelpPrompts.value(0));
        QVERIFY(!child<QGroupBox>(p.page, "grpSelectDev")->isEnabled());
        QVERIFY(!p.button("btnAddDev")->isEnabled());
        QVERIFY(child<QLabel>(p.page, "lblSelectDev")->text().isEmpty());
    }

    // The two flags follow different rules. Reset and configure need a status other than pending;
    // adding to the job and opening the web page need a reachable device of a suitable type. An
    // unreachable device can therefore be reset but not added.
    void selectionEnablesByTheDeviceAtThatMoment_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("resetConfigure");
        QTest::addColumn<bool>("addWeb");
        QTest::newRow("reachable hydrophone")
            << int(HYL_NET_REACHABLE) << int(HYL_DEV_HYDREL_HF) << true << true;
        QTest::newRow("pending") << int(HYL_NET_PENDING) << int(HYL_DEV_HYDREL_HF) << false << false;
        QTest::newRow("unreachable") << int(HYL_NET_UNREACHABLE) << int(HYL_DEV_HYDREL_HF) << true << false;
        QTest::newRow("reachable without web server")
            << int(HYL_NET_REACHABLE) << int(HYL_DEV_NONE) << true << false;
    }
    void selectionEnablesByTheDeviceAtThatMoment()
    {
        QFETCH(int, status);
        QFETCH(int, type);
        QFETCH(bool, resetConfigure);
        QFETCH(bool, addWeb);
        LinkPage p;
        DevicePtr dev = makeDevice(31, 31, HylNetworkStatus(status), HylDeviceType(type));
        p.list({dev});
        p.selectRow(0);
        QVERIFY(child<QGroupBox>(p.page, "grpSelectDev")->isEnabled());
        QCOMPARE(child<QLabel>(p.page, "lblSelectDev")->text(),
                 QString::fromStdString(dev->friendlyName()) + QStringLiteral(" : 127.0.0.31"));
        QCOMPARE(p.button("btnReset")->isEnabled(), resetConfigure);
        QCOMPARE(p.button("btnConfigure")->isEnabled(), resetConfigure);
        QCOMPARE(p.button("btnWebOpen")->isEnabled(), addWeb);
        // The menu action has to follow the same rule as the button, since both open the web page.
        QCOMPARE(p.page.findChild<QAction *>(QStringLiteral("actWBDev"))->isEnabled(), addWeb);
        QCOMPARE(p.button("btnAddDev")->isEnabled(), addWeb);

        // A later status change shows only once the selection changes again.
        p.page.model()->m_availTblModel.updateDeviceStat(*dev, HYL_NET_REACHABLE, true);
        // The device is now reachable in the model, but the buttons are set only when the
        // selection changes. In the pending case reset stays disabled here and is enabled after
        // the row is selected again; in the other cases it was enabled all along.
        QCOMPARE(p.button("btnReset")->isEnabled(), resetConfigure);
        p.avail->clearSelection();
        QVERIFY(!p.button("btnAddDev")->isEnabled());
        p.selectRow(0);
        QVERIFY(p.button("btnReset")->isEnabled());
    }

    void jobListEnablesItsButtons()
    {
        LinkPage p;
        auto *group = child<QGroupBox>(p.page, "grpJobCom");
        DevicePtr a = makeDevice(41, 41, HYL_NET_REACHABLE), b = makeDevice(42, 42, HYL_NET_REACHABLE);
        p.list({a, b});
        p.selectRow(0);
        p.button("btnAddDev")->click();
        QVERIFY(group->isEnabled());
        // With a single device there is nothing to change places with, so both move buttons wait
        // for the second one.
        QVERIFY(!p.button("btnUpDev")->isEnabled());
        QVERIFY(!p.button("btnDownDev")->isEnabled());
        // A double click adds as well.
        p.selectRow(1);
        // The signal is emitted by hand with the index of row 1. That row is selected as well, as
        // it would be after a real double click.
        emit p.avail->doubleClicked(p.avail->model()->index(1, 0));
        QCOMPARE(p.page.model()->numDevices(p.jobView), 2);
        QVERIFY(p.button("btnUpDev")->isEnabled());
        QVERIFY(p.button("btnDownDev")->isEnabled());
        p.button("btnClearJobDev")->click();
        QVERIFY(!group->isEnabled());
    }

    void clipboardCopiesTheRowsAddresses()
    {
        LinkPage p;
        QClipboard *clipboard = QGuiApplication::clipboard();
        // A marker text: it shows that the action leaves the clipboard alone while no row is
        // selected.
        clipboard->setText(QStringLiteral("untouched"));
        auto *ip = p.page.findChild<QAction *>(QStringLiteral("actIPClipboard"));
        auto *mac = p.page.findChild<QAction *>(QStringLiteral("actMacClipboard"));
        // Added in falling order, so that sorting has to swap the rows and a row number means
        // different devices in the view and in the table behind it.
        p.list({makeDevice(52, 52, HYL_NET_REACHABLE), makeDevice(51, 51, HYL_NET_REACHABLE)});
        ip->trigger();
        QCOMPARE(clipboard->text(), QStringLiteral("untouched"));

        // The sorted view's row is the one the user sees.
        p.avail->sortByColumn(3, Qt::AscendingOrder);
        p.selectRow(0);
        ip->trigger();
        QCOMPARE(clipboard->text(), QStringLiteral("127.0.0.51"));
        mac->trigger();
        // 51 is 0x33, the last MAC byte given by makeDevice().
        QCOMPARE(clipboard->text(), QStringLiteral("02:00:00:00:00:33"));

        // After a scan the column shows the firmware; the MAC address is still the device's.
        p.page.model()->setTableTcpRegime(p.avail, true);
        // Column 5 no longer holds the MAC address, so the copy action has to read it from the
        // device and not from the cell.
        QCOMPARE(p.avail->model()->index(0, 5).data().toString(), QStringLiteral("3.1.4"));
        // Emptied first, because the MAC copied earlier would otherwise satisfy the check below.
        clipboard->setText(QString());
        mac->trigger();
        QCOMPARE(clipboard->text(), QStringLiteral("02:00:00:00:00:33"));
    }

    void remoteGroupCollapsesAndExpands()
    {
        LinkPage p;
        auto *group = child<QGroupBox>(p.page, "grbRemoteConnect");
        QVERIFY(group->isCheckable());
        QVERIFY(!group->isChecked());
        // Collapsing sets minimum and maximum to the same height, which leaves the layout no room
        // to stretch the group. Expanding has to change both back.
        QCOMPARE(group->maximumHeight(), 20);
        QCOMPARE(group->minimumHeight(), 20);
        QCOMPARE(group->toolTip(),
                 QStringLiteral("Click on the Title to Expand Parameters to Remote Connection."));
        // Qt disables the children of a checkable group box while it is unchecked, so the scan
        // button needs no handling of its own.
        QVERIFY(!child<QPushButton>(p.page, "btnNetWorkScan")->isEnabled());
        group->setChecked(true);
        QCOMPARE(group->maximumHeight(), 65535);
        QCOMPARE(group->minimumHeight(), 140);
        QCOMPARE(group->toolTip(),
                 QStringLiteral("Click on the Title to Collapse Parameters to Remote Connection."));
        QVERIFY(child<QPushButton>(p.page, "btnNetWorkScan")->isEnabled());
        QVERIFY(child<QLineEdit>(p.page, "lneIPAddress")->isEnabled());
        GuiRender::applyTheme(&p.page, Theme::Light);
        GuiRender::render(&p.page, QStringLiteral("CFormDeviceLink-remote-light"));
        group->setChecked(false);
        QCOMPARE(group->maximumHeight(), 20);
    }

    void addressFieldsFollowTheJob()
    {
        LinkPage p;
        auto *connectField = child<QLineEdit>(p.page, "lneIPAddress");
        auto *allowedField = child<QLineEdit>(p.page, "lneAllowedIPs");
        // A 0 in the mask allows a digit without requiring one, and the dots are fixed. Octets may
        // therefore be typed with leading zeros, which must still be read as decimal.
        QCOMPARE(connectField->inputMask(), QStringLiteral("000.000.000.000;_"));
        QCOMPARE(allowedField->inputMask(), QStringLiteral("000.000.000.000;_"));

        // The fields are disabled while the group is collapsed, and a disabled field takes no
        // typed keys.
        child<QGroupBox>(p.page, "grbRemoteConnect")->setChecked(true);
        // No job: the text goes nowhere.
        connectField->setText(QStringLiteral("10.1.2.3"));

        // No current job: the file job takes the connect address, typed zero-padded, in decimal.
        auto fileJob = std::make_shared<TarnJob>(false, QString(), 1);
        fileJob->setAddressAllowed(QStringLiteral("192.168.7.0"));
        // With no current job set, what is typed from here on goes to this one.
        p.ctrl->setFileJob(fileJob);
        connectField->clear();
        QTest::keyClicks(connectField, QStringLiteral("010.001.002.003"));
        QCOMPARE(fileJob->addressConnect(), QHostAddress(QStringLiteral("10.1.2.3")));
        // Typing into one field must not overwrite the address that belongs to the other.
        QCOMPARE(fileJob->addressAllowed(), QHostAddress(QStringLiteral("192.168.7.0")));

        // A current job goes first, both ways.
        auto job = std::make_shared<TarnJob>(false, QString(), 1);
        job->setAddressConnect(QStringLiteral("172.16.0.9"));
        job->setAddressAllowed(QStringLiteral("172.16.0.0"));
        TarnJobControllerTestAccess::setJob(*p.ctrl, job);
        // Fills the fields from the job. The test has put the current job in place directly, so
        // the fields are loaded by hand here.
        p.page.loadRemoteAddresses();
        // The field's text depends on mask and padding, so the parsed addresses are compared and
        // not the strings.
        QCOMPARE(hostAddrFromStr(connectField->text()), QHostAddress(QStringLiteral("172.16.0.9")));
        QCOMPARE(hostAddrFromStr(allowedField->text()), QHostAddress(QStringLiteral("172.16.0.0")));
        allowedField->clear();
        QTest::keyClicks(allowedField, QStringLiteral("192.168.001.000"));
        QCOMPARE(job->addressAllowed(), QHostAddress(QStringLiteral("192.168.1.0")));
        // The file job still has the address typed earlier, so the later input went to the current
        // job alone.
        QCOMPARE(fileJob->addressConnect(), QHostAddress(QStringLiteral("10.1.2.3")));
    }

    void scanProgressClimbsAndEndsAtZero()
    {
        LinkPage p;
        auto *bar = child<QProgressBar>(p.page, "prbScanIPs");
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        // The bar as shown after each of the adapter's steps.
        QList<int> values;
        // Connected after the page's own slot. Qt calls slots in the order of connection, so the
        // bar already shows the new value when it is read here.
        connect(&p.page.model()->m_duzudAdapter, &HylDuzudAdapter::scanNetWorkStep, this,
                [&] { values << bar->value(); });
        child<QGroupBox>(p.page, "grbRemoteConnect")->setChecked(true);
        auto *allowed = child<QLineEdit>(p.page, "lneAllowedIPs");
        allowed->setText(QStringLiteral("127.000.000.000"));
        child<QSpinBox>(p.page, "spbTimeWaitScan")->setValue(100);
        child<QPushButton>(p.page, "btnNetWorkScan")->click();
        QVERIFY(p.page.model()->m_availTblModel.tcpRegime());
        // The steps are emitted while click() is still running, one for each last octet from 0 to
        // 255, so nothing has to be waited for.
        QCOMPARE(values.size(), 256);
        // The last value is left out: it is the return to 0, which would break the rising order.
        // Before it the bar gets as far as 99 and never shows 100.
        QVERIFY(std::is_sorted(values.begin(), values.end() - 1));
        QCOMPARE(values.at(values.size() - 2), 99);
        QCOMPARE(values.last(), 0);
        QCOMPARE(bar->value(), 0);
    }

    void manualConnectReadsTheOctetsAsDecimal()
    {
        // 041 read as octal would be 127.0.0.33, where nothing listens.
        SimIdentity identity;
        identity.serial = 4141;
        SimControlPeer peer(loop(41), identity);
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
        LinkPage p;
        child<QGroupBox>(p.page, "grbRemoteConnect")->setChecked(true);
        auto *field = child<QLineEdit>(p.page, "lneIPAddress");
        QTest::keyClicks(field, QStringLiteral("127.000.000.041"));
        child<QPushButton>(p.page, "btnIPAddress")->click();
        // A device reached by a typed address goes into the job table and not into the found
        // table. The answer comes over a real socket, hence the long limit.
        QTRY_COMPARE_WITH_TIMEOUT(p.page.model()->numDevices(p.jobView), 1, 10000);
        QCOMPARE(p.page.model()->deviceList(p.jobView)->at(0)->serial(), uint16_t(4141));
        QVERIFY(p.page.model()->deviceList(p.jobView)->at(0)->netHostInfo().ipAddress().toString()
                == std::string("127.0.0.41"));
    }
};

// Needs an application object with widgets, which this macro creates before it runs the tests.
QTEST_MAIN(TestDeviceLinkPage)
#include "tst_devicelinkpage.moc"
