// kvl-test: netns
// Simulated hydrophones on 127.0.0.6x:50000 count the clock enquiries the page sends.
#include <QtTest>

#include <QHeaderView>
#include <QHostAddress>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>

#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CFormDevEpoch.h"
#include "app/devicepanel/CFormDeviceDataLog.h"
#include "app/devicepanel/CFormDeviceInfo.h"
#include "app/devicepanel/CFormDeviceLink.h"
#include "app/devicepanel/CFormDeviceSettings.h"
#include "app/devicepanel/CFormDeviceSetup.h"
#include "app/devicepanel/CFormDeviceSpecial.h"
#include "app/devicepanel/CFormRetrieveData.h"
#include "app/devicepanel/CModelDeviceLink.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/shell/TarnResources.h"
#include "support/DevicePanelFixture.h"
#include "support/GuiRender.h"
#include "support/SimJobMember.h"

using GuiRender::child;
using GuiRender::Theme;

namespace {

using DevicePtr = std::shared_ptr<HylDevice>;

// The defaults give a connected, reachable hydrophone, the case in which the page offers
// everything. The fixture takes no network status, so it is set on the finished device. Tests keep
// the returned pointer and change the device later, as when a reachable one becomes unreachable.
DevicePtr device(uint16_t serial, HylNetworkStatus net = HYL_NET_REACHABLE,
                 HylPortConnStatus cnc = HYL_CONN_CONNECTED, HylDeviceType type = HYL_DEV_HYDREL_HF)
{
    DevicePtr d = DevicePanelFixture::device(serial, cnc, type);
    d->setNetStat(net);
    return d;
}

// The page over a controller with its job table, and a status bar.
struct SettingsPage
{
    // Members are destroyed in reverse order, so the page goes before the status bar, to which it
    // was given a plain pointer, and before this struct's own references to the table and the
    // controller.
    std::shared_ptr<TarnJobController> ctrl = std::make_shared<TarnJobController>();
    std::shared_ptr<CJobTableModel> table = std::make_shared<CJobTableModel>();
    QStatusBar bar;
    QTemporaryDir folder;
    std::unique_ptr<CFormDeviceSettings> page;
    // Not owned: the table view belongs to the page and is gone once the page is.
    QTableView *view = nullptr;
    std::shared_ptr<TarnJob> job;

    SettingsPage()
    {
        // The adapter is given an empty interface list before the page is built, so what the page
        // finds does not depend on the network interfaces of the machine running the test.
        ctrl->duzudAdapter().setInterfaceSource([] { return QList<HylNetIfaceAddr>(); });
        ctrl->setStatusModel(table.get());
        page = std::make_unique<CFormDeviceSettings>(nullptr, ctrl, table);
        page->setStatusBar(&bar);
        page->resize(1100, 760);
        view = child<QTableView>(*page, "tblJobDev");
    }
    // A destructor's body runs before the members are destroyed, so the job is disconnected while
    // the page and the table still exist to hear of it.
    ~SettingsPage() { ctrl->disconnectJob(); }

    // Puts a job over the given devices into the controller, the page's model and the table. The
    // job is also kept in a member, so a test can change its channels afterwards. Tests that check
    // the buttons for a new job emit signalNewJob themselves after this call. The job's folder is
    // temporary and goes with this struct.
    std::shared_ptr<TarnJob> setJob(const QList<DevicePtr> &devices, bool array = false)
    {
        job = DevicePanelFixture::installJob(*ctrl, *page->m_model, *table, devices, array, folder.path());
        return job;
    }
    QPushButton *button(const char *name) { return child<QPushButton>(*page, name); }
    QTabWidget *tabs() { return child<QTabWidget>(*page, "tabWdgDevSettings"); }
    QString title() { return child<QLabel>(*page, "lblCurrentDev")->text(); }
    // Enabled states of Connect, Clear Job, Remove, Open In Web Browser, Reset and Status.
    QList<bool> buttons()
    {
        QList<bool> states;
        // This order fixes the places in each expected list: true, true, true, false, false, false
        // means that Connect, Clear Job and Remove are enabled and the three buttons that need a
        // reachable device are not.
        for (const char *name : {"btnConnectDev", "btnClearJob", "btnRemoveFromJob", "btnBrowserDev",
                                 "btnResetDev", "btnStatus"})
            states << button(name)->isEnabled();
        return states;
    }
};

} // namespace

// Qt Test runs each private slot as a test, calling a slot ending in _data first to fill the rows
// for its namesake. Each test builds its own page and controller, so the one thing they share is
// the global colorTheme. Most tests drive the page by selecting rows, clicking buttons or emitting
// the model's and controller's signals by hand, then read back widgets, signal counts or the
// frames a simulated device received.
class TestDeviceSettingsPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        colorTheme = 1;
    }
    // Runs after each test and each data row, also after a failed one. The title test sets the
    // theme to 2 for its dark rows, which would otherwise carry over into the tests that follow.
    void cleanup() { colorTheme = 1; }

    void setupPageHoldsBothPagesAndHandsTheModelsOver()
    {
        auto ctrl = std::make_shared<TarnJobController>();
        auto table = std::make_shared<CJobTableModel>();
        ctrl->setStatusModel(table.get());
        CFormDeviceSetup setup(nullptr, ctrl, table);
        auto *tabs = child<QTabWidget>(setup, "tabWdgDeviceSetup");
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Device &Link"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Device S&ettings"));
        // The link page is in front without any call to setCurrentTab. QCOMPARE needs both sides
        // to have the same type, hence the cast to QWidget pointer.
        QCOMPARE(setup.currentPage(), static_cast<QWidget *>(setup.m_linkPage));
        setup.setCurrentTab(setup.m_settingsPage);
        QCOMPARE(setup.currentPage(), static_cast<QWidget *>(setup.m_settingsPage));
        // The link page's model knows the settings model: one shared instance, two holders.
        QCOMPARE(setup.m_settingsPage->m_model.use_count() > 1, true);
        QStatusBar bar;
        setup.setStatusBar(&bar);
        setup.m_settingsPage->setCurrentTab(setup.m_settingsPage->specialTab());
        QCOMPARE(bar.currentMessage(), QStringLiteral("Device additioinal parameters"));
        // The link page's own messages (an address refused, a device that does not answer, the job not
        // saved at Connect and Apply) reach the same bar.
        setup.m_linkPage->model()->connectByIP(QHostAddress());
        // A default-constructed QHostAddress is null, so the model refuses it at once and the
        // message can be checked without a device or a wait.
        QCOMPARE(bar.currentMessage(), QStringLiteral("No device IP address given: nothing was sent."));
    }

    // The two models know each other, but only the link page's model holds the other: once the page
    // goes, so do both models and the job controller they hold. A controller kept past the window keeps
    // its released device controllers until the application itself is torn down, and joining their
    // command threads there hangs the program's exit.
    void setupPageLetsGoOfTheController()
    {
        auto ctrl = std::make_shared<TarnJobController>();
        auto table = std::make_shared<CJobTableModel>();
        // A weak pointer watches the controller without owning it, so it does not change the
        // outcome being measured.
        const std::weak_ptr<TarnJobController> held = ctrl;
        {
            CFormDeviceSetup setup(nullptr, ctrl, table);
            // Drops the test's own reference. From here the controller lives only through the
            // set-up page and what that page holds; without this line the last check could not
            // succeed.
            ctrl.reset();
            QVERIFY(!held.expired());
        }
        // No event loop runs between the closing brace and this check, so the controller must be
        // released by the time the page's destructor returns, not through a deferred deletion.
        QVERIFY(held.expired());
    }

    void tabsAndTheirStatusTexts()
    {
        SettingsPage s;
        QTabWidget *tabs = s.tabs();
        const QStringList titles{"Device &Info", "&Data Settings", "Device E&poch Settings",
                                 "Special &Features", "&Retrieve Data"};
        const QList<QWidget *> pages{s.page->infoTab(), s.page->dataLogTab(), s.page->epochTab(),
                                     s.page->specialTab(), s.page->retrieveTab()};
        const QStringList texts{"Device information", "Device logging data and time parameters",
                                "Device triggers", "Device additioinal parameters", "Device's files store"};
        QCOMPARE(tabs->count(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(tabs->tabText(i), titles.at(i));
            QCOMPARE(tabs->widget(i), pages.at(i));
        }
        // QTabWidget signals only a change of the current tab, and the first tab is normally
        // current in a fresh one. Starting at 4 and ending at 0 makes each call a real change, so
        // each text must have been set by its own step.
        for (int i : {4, 3, 2, 1, 0}) {
            s.page->setCurrentTab(pages.at(i));
            QCOMPARE(s.bar.currentMessage(), texts.at(i));
            QCOMPARE(s.bar.styleSheet(), statusStyleSheet(0, colorTheme));
        }
        // The alias menu has one entry.
        auto *menu = s.view->findChild<QMenu *>();
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Set Device Alias"));
        QCOMPARE(menu->actions().at(0)->objectName(), QStringLiteral("actDevAlias"));
        QCOMPARE(s.view->contextMenuPolicy(), Qt::CustomContextMenu);
    }

    void buttonsFollowTheJobAndTheSelection()
    {
        SettingsPage s;
        using B = QList<bool>;
        QCOMPARE(s.buttons(), B({false, false, false, false, false, false}));
        QCOMPARE(s.button("btnConnectDev")->text(), QStringLiteral("Connect"));

        // Two channels: one found and reachable, the other not found yet.
        DevicePtr found = device(71);
        s.setJob({found});
        // The job was made with one device and is now widened to two channels. Serial 72 exists
        // only as an id, so row 0 has a device behind it and row 1 has none. The table is given
        // the same list before the device is added to it.
        s.job->setChannelDevices({found->deviceId(), HylDeviceId(HYL_DEV_HYDREL_HF, 72)});
        s.table->setChannelList(s.job->channelDevices());
        s.table->addDeviceToDevList(found);
        QSignalSpy connectChanged(s.page.get(), &CFormDeviceSettings::signalConnectJobChanged);
        // Kept to show below that checking the button from code leaves the controller's state as
        // it was.
        const TarnJobCtrlState before = s.ctrl->jobState();
        emit s.page->m_model->signalNewJob();
        // No row is selected yet, so only the two buttons that act on the whole job are enabled.
        QCOMPARE(s.buttons(), B({true, true, false, false, false, false}));
        QVERIFY(s.button("btnConnectDev")->isChecked());
        QCOMPARE(s.button("btnConnectDev")->text(), QStringLiteral("Disconnect"));
        QCOMPARE(connectChanged.count(), 1);
        QCOMPARE(connectChanged.at(0).at(0).toBool(), true);
        // Checked from code: nothing was connected.
        QCOMPARE(s.ctrl->jobState(), before);

        s.view->selectRow(0);
        QCOMPARE(s.buttons(), B({true, true, true, true, true, true}));
        // A channel without a device can still be taken out of the job, but there is nothing to
        // browse, reset or ask for its status, and no name for the title.
        s.view->selectRow(1);
        QCOMPARE(s.buttons(), B({true, true, true, false, false, false}));
        QVERIFY(s.title().isEmpty());
        s.view->clearSelection();
        QCOMPARE(s.buttons(), B({true, true, false, false, false, false}));

        // An unreachable device: Remove only, the information tab shows it, nothing else does.
        found->setNetStat(HYL_NET_UNREACHABLE);
        // The selection was cleared above, so this is a new selection and the page looks at the
        // device's changed network status.
        s.view->selectRow(0);
        QCOMPARE(s.buttons(), B({true, true, true, false, false, false}));
        QVERIFY(s.title().isEmpty());

        s.button("btnClearJob")->click();
        QCOMPARE(s.buttons(), B({false, false, false, false, false, false}));
        // Still the one signal from the new job: clearing the job disables the buttons without
        // another signalConnectJobChanged.
        QCOMPARE(connectChanged.count(), 1);
    }

    // A saved job opened with its devices out of reach: no device answers, so no row's data ever change, and
    // the rows came with the job's channel list. The Device column must still show the whole names.
    void namesOfChannelsNotFoundShowWhole()
    {
        SettingsPage s;
        s.setJob({});
        const QList<HylDeviceId> channels
            = {HylDeviceId(HYL_DEV_HYDREL_HF, 1234), HylDeviceId(HYL_DEV_HYDREL_HF, 1235)};
        s.job->setChannelDevices(channels);
        s.table->setChannelList(channels);
        s.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.page.get()));
        QCOMPARE(s.table->rowCount(), 2);
        // The names are painted in bold, a tenth larger than the table's text, after the status square.
        QFont bold = s.view->font();
        bold.setWeight(QFont::Bold);
        bold.setPointSizeF(bold.pointSizeF() * 1.1);
        for (const HylDeviceId &id : channels) {
            // The width is measured with the font in use, so the check does not rest on one
            // machine's fonts. A name 100 pixels wide needs 24 + 100 = 124, and since the
            // comparison is strict the column must have at least 125.
            const int needed
                = 24 + QFontMetrics(bold).horizontalAdvance(QString::fromStdString(id.friendlyName()));
            QVERIFY2(s.view->columnWidth(0) > needed,
                     qPrintable(QStringLiteral("%1 <= %2").arg(s.view->columnWidth(0)).arg(needed)));
        }
        GuiRender::render(s.page.get(), QStringLiteral("DeviceSettings-channels-not-found"));
    }

    // Every device answer marks its row changed; the table is fitted again only when that could change
    // a size, and then has the sizes a fit gives. A fit hides the header while it measures.
    void jobTableRefitsWhenASizeCouldChange_data()
    {
        // The number picks one branch of the test below; 0 matches none of them, so that row sends
        // an update with nothing changed.
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("refits");
        QTest::newRow("nothing shown changed") << 0 << false;
        QTest::newRow("a longer name") << 1 << true;
        QTest::newRow("a temperature") << 2 << true;
        QTest::newRow("a column sized by hand") << 3 << true;
        QTest::newRow("another font") << 4 << true;
    }
    void jobTableRefitsWhenASizeCouldChange()
    {
        QFETCH(int, change);
        QFETCH(bool, refits);
        SettingsPage s;
        const DevicePtr first = device(61);
        const DevicePtr second = device(62);
        // Starts with one digit before the point, so the later change to 14.5 makes the
        // temperature longer as well as different.
        second->setTemperature(4.5f);
        s.setJob({first, second});
        s.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.page.get()));
        // This first update lets the table settle at its fitted sizes before the counter is
        // installed, so a hide counted later belongs to the change under test.
        s.table->deviceUpdated(first->deviceId());
        QCoreApplication::processEvents();
        struct HideCounter : QObject
        {
            int hides = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                // The comparison adds 1 for a Hide event and 0 for another. Returning false passes
                // the event on, so the header behaves as it would without the filter.
                hides += event->type() == QEvent::Hide;
                return false;
            }
        } counter;
        s.view->horizontalHeader()->installEventFilter(&counter);
        const auto widths = [&s] {
            QList<int> w;
            for (int c = 0; c < s.table->columnCount(); ++c)
                w << s.view->columnWidth(c);
            return w;
        };
        const QList<int> before = widths();

        if (change == 1)
            second->setAlias("a name much longer than the device's own");
        else if (change == 2)
            second->setTemperature(14.5f);
        else if (change == 3)
            s.view->horizontalHeader()->resizeSection(1, 3);
        else if (change == 4)
            s.view->setFont(QFont(s.view->font().family(), s.view->font().pointSize() + 6));
        // Each case ends in this same update, also the two that touch only the view. A column set
        // to 3 pixels or a larger font is therefore noticed when the next device answer arrives.
        s.table->deviceUpdated(second->deviceId());
        QCOMPARE(counter.hides, refits ? 1 : 0);
        const QList<int> after = widths();
        if (!refits)
            QCOMPARE(after, before);
        if (change == 1)
            QVERIFY(after.at(0) > before.at(0));
        // A fit forced by hand must change nothing. That shows both that a refit gave the right
        // sizes and that a skipped one left none out of date.
        s.page->resizeJobTableCols();
        QCOMPARE(widths(), after);
    }

    void removingTheLastDeviceLeavesThePageAsClearJob()
    {
        SettingsPage s;
        s.setJob({device(75)});
        emit s.page->m_model->signalNewJob();
        s.view->selectRow(0);
        QVERIFY(s.button("btnRemoveFromJob")->isEnabled());
        s.page->removeSelectedDevice();
        QCOMPARE(s.table->rowCount(), 0);
        // Connect and Clear Job need no selection, so their being disabled shows that the page
        // treats the emptied job as no job, not merely as a lost selection.
        QCOMPARE(s.buttons(), QList<bool>({false, false, false, false, false, false}));
    }

    void titleNamesTheDeviceAndTheArraysPrimary_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<bool>("array");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("kind"); // plain, primary, array
        // Two themes by four cases give eight rows, such as "primary dark". An array of one device
        // counts as plain, because there is no other member to tell the primary from.
        for (int theme : {1, 2}) {
            const char *t = theme == 2 ? "dark" : "light";
            QTest::addRow("plain %s", t) << theme << false << 2 << 1 << "plain";
            QTest::addRow("one-device array %s", t) << theme << true << 1 << 0 << "plain";
            QTest::addRow("primary %s", t) << theme << true << 2 << 0 << "primary";
            QTest::addRow("array member %s", t) << theme << true << 2 << 1 << "array";
        }
    }
    void titleNamesTheDeviceAndTheArraysPrimary()
    {
        QFETCH(int, theme);
        QFETCH(bool, array);
        QFETCH(int, channels);
        QFETCH(int, row);
        QFETCH(QString, kind);
        colorTheme = theme;
        SettingsPage s;
        GuiRender::applyTheme(s.page.get(), theme == 2 ? Theme::Dark : Theme::Light);
        QList<DevicePtr> devices{device(81), device(82)};
        // With channels at 1 only serial 81 remains; with 2 both do. The row is also the index
        // into this list, and index 0 is the array's primary.
        devices = devices.mid(0, channels);
        s.setJob(devices, array);
        s.view->selectRow(row);
        const QString name = QString::fromStdString(devices.at(row)->friendlyName());
        const QString primary = QString::fromStdString(devices.at(0)->friendlyName());
        const QString green = theme == 2 ? "#72ff4f" : "#167000";
        const QString blue = theme == 2 ? "#0080ff" : "#011c7d";
        // The opening stops inside the span's style attribute, where the colour belongs, and the
        // closing completes that attribute. For the primary in the light theme the parts join as
        // opening, #167000, closing, and then the text.
        const QString opening = "<p style=\"font-size:150%;\">" + name + " <span style=\"color: ";
        const QString closing = "; font-size: 14px; font-weight: bold;font-style: italic;\"";
        QString expected;
        QColor colour;
        if (kind == "plain") {
            expected = "<p style=\"font-size:150%;\">" + name + "</p>";
        } else if (kind == "primary") {
            expected = opening + green + closing + ">(Primary Device)</span></p>";
            colour = QColor(green);
        } else {
            expected = opening + blue + closing
                       + ">(The primary device in array is: <span style=\"color: " + blue
                       + "; font-size: 14px; font-weight: bold;font-style: italic;text-decoration: underline "
                         "overline;\">"
                       + primary + "</span>)</span></p>";
            colour = QColor(blue);
        }
        QCOMPARE(s.title(), expected);
        const QImage shown = GuiRender::render(
            s.page.get(),
            QStringLiteral("CFormDeviceSettings-title-%1-%2").arg(kind, theme == 2 ? "dark" : "light"));
        // The label is searched for the colour in its own rectangle only, mapped to the page's
        // coordinates, so the same colour elsewhere on the page does not count. A plain title
        // leaves the colour invalid and skips the search.
        auto *label = child<QLabel>(*s.page, "lblCurrentDev");
        if (colour.isValid())
            QVERIFY(GuiRender::holdsColour(shown, QRect(label->mapTo(s.page.get(), QPoint()), label->size()),
                                           colour));
    }

    void aNameShowsAsItStandsInTheTitle()
    {
        SettingsPage s;
        DevicePtr d = device(85);
        // The alias holds both angle brackets and an ampersand. The title is rich text, so unless
        // they are escaped the b would be read as bold markup and vanish from the name.
        d->setAlias("<b>dock</b> & pier");
        s.setJob({d});
        s.view->selectRow(0);
        const QString name = QString::fromStdString(d->friendlyName());
        QCOMPARE(s.title(), "<p style=\"font-size:150%;\">" + name.toHtmlEscaped() + "</p>");
    }

    void oneClockEnquiryPerShownConnectedDevice()
    {
        SettingsPage s;
        // Each member ties a serial number to a simulated peer at its own address. The devices put
        // into the job below carry the same serials, 61 and 62, so an enquiry for a row reaches
        // the matching peer, which records it.
        SimJobMember a(*s.ctrl, 61, QStringLiteral("127.0.0.61"));
        SimJobMember b(*s.ctrl, 62, QStringLiteral("127.0.0.62"));
        QVERIFY(a.open());
        QVERIFY(b.open());
        s.setJob({device(61), device(62)});
        s.view->selectRow(0);
        // The frame travels over a socket, so the count is polled while events are processed
        // instead of being read once.
        QTRY_COMPARE(a.peer.framesWithCode('[').size(), 1);
        // The same device again, also after another row without a device and a rebuild.
        s.view->clearSelection();
        s.view->selectRow(0);
        s.page->updateJobView(true);
        s.view->selectRow(1);
        QTRY_COMPARE(b.peer.framesWithCode('[').size(), 1);
        s.view->selectRow(1);
        // The counts are already 1 here, so a polling check would pass at once. The fixed wait
        // gives an unwanted second enquiry time to arrive before the counts are read.
        QTest::qWait(300);
        QCOMPARE(a.peer.framesWithCode('[').size(), 1);
        QCOMPARE(b.peer.framesWithCode('[').size(), 1);

        // Without a current job no enquiry goes out.
        TarnJobControllerTestAccess::setJob(*s.ctrl, nullptr);
        // Row 1 was selected, so this is a real change of selection; the missing job is what keeps
        // the enquiry back.
        s.view->selectRow(0);
        QTest::qWait(300);
        QCOMPARE(a.peer.framesWithCode('[').size(), 1);
    }

    void aQvrDeviceDisablesTheRetrieveTab()
    {
        SettingsPage s;
        DevicePtr qvr = device(91, HYL_NET_REACHABLE, HYL_CONN_CONNECTED, HYL_DEV_QVR);
        // Makes sure that the fixture built the QvrDevice class for this type, not just a device
        // carrying the type's number.
        QVERIFY(std::dynamic_pointer_cast<QvrDevice>(qvr));
        s.setJob({qvr, device(92)});
        const int retrieve = s.tabs()->indexOf(s.page->retrieveTab());
        s.view->selectRow(0);
        QVERIFY(!s.tabs()->isTabEnabled(retrieve));
        GuiRender::applyTheme(s.page.get(), Theme::Light);
        GuiRender::render(s.page.get(), QStringLiteral("CFormDeviceSettings-qvr-light"));
        s.view->selectRow(1);
        QVERIFY(s.tabs()->isTabEnabled(retrieve));
        // A failed QVERIFY returns from the test, so the next line does not dereference a null
        // device.
        QVERIFY(s.page->retrieveTab()->currentDevice());
        QCOMPARE(s.page->retrieveTab()->currentDevice()->deviceId(), HylDeviceId(HYL_DEV_HYDREL_HF, 92));
    }

    // Clear Job, then the same device in a job of its own again (connected anew, so a new device object):
    // its recordings can be searched and downloaded again. The Retrieve Data tab kept the device of the
    // cleared job, which the clear had disconnected, and took that one's state for the new one's.
    void retrieveTabServesTheSameDeviceAfterClearJob()
    {
        SettingsPage s;
        const QStringList groups = {"grbDestFileDirectory", "grbFileSelection", "gbRemoteFiles"};
        // Gives the enabled states in the order of the names above, read anew from the tab at each
        // call.
        auto groupsEnabled = [&] {
            QList<bool> enabled;
            for (const QString &name : groups)
                enabled << child<QWidget>(*s.page->retrieveTab(), qPrintable(name))->isEnabled();
            return enabled;
        };
        // The tab the user had open to download, as the job was cleared.
        s.tabs()->setCurrentWidget(s.page->retrieveTab());
        DevicePtr before = device(93);
        s.setJob({before});
        emit s.page->m_model->signalNewJob();
        s.view->selectRow(0);
        QCOMPARE(groupsEnabled(), QList<bool>({true, true, true}));

        s.button("btnClearJob")->click();
        // The test still owns the old device object and can mark its connection lost after the
        // clear. A tab that went on following this object would keep its groups disabled later on.
        before->setCncPortStatus(HYL_CONN_LOST);
        QCOMPARE(groupsEnabled(), QList<bool>({false, false, false}));

        // Same serial, so the same device id, but a different object with its own connection
        // state. Telling the two apart by id alone would take the new one for the old.
        DevicePtr again = device(93);
        s.setJob({again});
        emit s.page->m_model->signalNewJob();
        s.view->selectRow(0);
        QCOMPARE(groupsEnabled(), QList<bool>({true, true, true}));
        // Compares the pointers, not the ids, so the old object with its equal id would fail here.
        // The conversion gives both sides the tab's pointer type.
        QCOMPARE(s.page->retrieveTab()->currentDevice(), std::shared_ptr<KvlDevice>(again));
        GuiRender::applyTheme(s.page.get(), Theme::Light);
        GuiRender::render(s.page.get(), QStringLiteral("CFormDeviceSettings-retrieve-after-clear-job"));
    }

    void connectJobWithoutChannelsDisconnects()
    {
        SettingsPage s;
        QSignalSpy changed(s.page.get(), &CFormDeviceSettings::signalConnectJobChanged);
        // With no job at all, a request to connect ends as a disconnect: the button is unchecked
        // and the signal carries false.
        s.page->connectJob(true);
        QVERIFY(!s.button("btnConnectDev")->isChecked());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), false);
        QCOMPARE(s.button("btnConnectDev")->text(), QStringLiteral("Connect"));

        // A job with an empty channel list must end the same way, with a second signal rather than
        // silence.
        s.setJob({});
        s.page->connectJob(true);
        QVERIFY(!s.button("btnConnectDev")->isChecked());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).toBool(), false);
    }

    void jobStateChangesSelectTheFirstDevice()
    {
        SettingsPage s;
        s.setJob({device(95), device(96)});
        QSignalSpy changed(s.page.get(), &CFormDeviceSettings::signalConnectJobChanged);

        // Not ready: nothing happens.
        TarnJobControllerTestAccess::setState(*s.ctrl, TarnJobStateInitializing);
        emit s.ctrl->stateChanged(TarnJobStateInitializing);
        QVERIFY(!s.view->selectionModel()->hasSelection());

        // Ready with the button unchecked: checked, said, no connection made.
        TarnJobControllerTestAccess::setState(*s.ctrl, TarnJobStateReady);
        emit s.ctrl->stateChanged(TarnJobStateReady);
        QVERIFY(s.view->selectionModel()->isRowSelected(0, {}));
        QVERIFY(s.button("btnConnectDev")->isChecked());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!s.title().isEmpty());

        // Ready again with the button checked: the message, unless the bar tells of an update.
        emit s.ctrl->stateChanged(TarnJobStateReady);
        QCOMPARE(s.bar.currentMessage(), QStringLiteral("Program is connected to device"));
        // Puts another text in the bar, so that the next ready signal shows whether the page
        // overwrites it. The count checked below stays at 1, as a repeated ready announces no new
        // connection.
        showStatusMessage(&s.bar, QStringLiteral("Job parameters were updated"), 1);
        emit s.ctrl->stateChanged(TarnJobStateReady);
        QCOMPARE(s.bar.currentMessage(), QStringLiteral("Job parameters were updated"));
        QCOMPARE(changed.count(), 1);

        // After running the view is not rebuilt by the handler.
        s.page->clearDeviceView();
        TarnJobControllerTestAccess::setPrevState(*s.ctrl, TarnJobStateRunning);
        // The view was emptied just before, so the title tells whether the handler filled it
        // again. After Running it stays empty; with Initializing as the previous state the same
        // signal brings the title back.
        emit s.ctrl->stateChanged(TarnJobStateReady);
        QVERIFY(s.title().isEmpty());
        TarnJobControllerTestAccess::setPrevState(*s.ctrl, TarnJobStateInitializing);
        emit s.ctrl->stateChanged(TarnJobStateReady);
        QVERIFY(!s.title().isEmpty());
    }

    void controllerSignalsFromAnotherThreadReachThePageQueued()
    {
        SettingsPage s;
        s.setJob({device(97)});
        TarnJobControllerTestAccess::setState(*s.ctrl, TarnJobStateReady);
        QThread worker;
        worker.start();
        QObject sender;
        // An object's queued calls run in the thread it lives in, so the lambda below emits from
        // the worker. Without the move the blocking call would wait on its own thread and never
        // return.
        sender.moveToThread(&worker);
        QMetaObject::invokeMethod(
            &sender, [&] { emit s.ctrl->stateChanged(TarnJobStateReady); }, Qt::BlockingQueuedConnection);
        worker.quit();
        worker.wait();
        // The emission has finished and the worker has stopped, but the page's slot waits as an
        // event in this thread's queue. Polling runs the event loop that delivers it.
        QTRY_VERIFY(s.button("btnConnectDev")->isChecked());
        QVERIFY(s.view->selectionModel()->isRowSelected(0, {}));
    }
};

// Supplies the main function, with the application object that widgets need. The class is declared
// in a source file, so the moc output has to be included after it.
QTEST_MAIN(TestDeviceSettingsPage)
#include "tst_devicesettingspage.moc"
