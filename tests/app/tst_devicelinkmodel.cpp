// kvl-test: netns
// Port tests on 127.0.0.N:21 and a scan of all of 127.0.0.x: the test runs in a network namespace of its
// own, where only its own peers listen.
#include <QtTest>

#include <QFileDialog>
#include <QStatusBar>
#include <QTableView>
#include <QTcpServer>

#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/common/ProgramSettings.h"
#include "app/devicepanel/CModelDeviceLink.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "support/DuzudEncoder.h"
#include "support/GuiRender.h"
#include "support/ModalDriver.h"
#include "support/SimControlPeer.h"
#include "support/SimDiscoveryPeer.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

using DevicePtr = std::shared_ptr<HylDevice>;

QHostAddress loop(int n)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
}

// Builds a device record without any network traffic. The status is set directly, so a row can
// start out reachable, pending or unreachable without a port test. The address is stored as the
// host-order number of toIPv4Address(): host 51 goes in as 0x7F000033, with the mask 255.0.0.0.
DevicePtr makeDevice(uint16_t serial, HylDeviceType type, int hostN, uint8_t macLast,
                     HylNetworkStatus status = HYL_NET_REACHABLE)
{
    DevicePtr dev = HylDevice::createDevice(type);
    dev->setSerial(serial);
    // MAC 02:00:00:00:00:<macLast>; 0 leaves it empty.
    const uint8_t mac[6] = {uint8_t(macLast ? 0x02 : 0), 0x00, 0x00, 0x00, 0x00, macLast};
    dev->setNetHostInfo(KvlNetHostInfo(loop(hostN).toIPv4Address(), 0xFF000000u, 0, 0, mac, 2));
    dev->setNetStat(status);
    return dev;
}

// The link model with both views bound and set up as the page does, the page's wiring of the adapter
// and the port checker, and the status bar the container hands over.
struct LinkPage
{
    // Declared first because link is built from it, and members are initialised in the order they
    // are declared.
    std::shared_ptr<TarnJobController> ctrl = std::make_shared<TarnJobController>();
    std::shared_ptr<CJobTableModel> jobTable = std::make_shared<CJobTableModel>();
    std::shared_ptr<CModelDeviceLink> link = std::make_shared<CModelDeviceLink>(ctrl);
    // Stays null until the constructor body, since it is made only after the controller has its
    // status model.
    std::shared_ptr<CModelDeviceSettings> settings;
    QTableView availView;
    QTableView jobView;
    QStatusBar bar;

    LinkPage()
    {
        // An empty interface list for the controller's adapter. The link model has an adapter of
        // its own, which this does not touch; useDiscoveryPeer() sets that one when a test needs
        // discovery traffic.
        ctrl->duzudAdapter().setInterfaceSource([] { return QList<HylNetIfaceAddr>(); });
        ctrl->setStatusModel(jobTable.get());
        settings = std::make_shared<CModelDeviceSettings>(ctrl, jobTable);
        // The two models are told about each other, so both have to exist before this pair of
        // calls.
        link->setSettingsModel(settings);
        settings->setLinkModel(link);
        link->setAvailTblView(&availView);
        link->setJobTblView(&jobView);
        link->setupTableView(&availView, true);
        link->setupTableView(&jobView, false);
        link->setStatusBar(&bar);
        // The silent case of manualConnectWithoutAnAnswerIsSaid() waits at most 10000 ms for its
        // message, so this timeout has to run out well before that.
        link->setConnectionTimeout(2000);
        // Brings the result of a port test back to the found table. Without it the rows in
        // portTestsGiveTheFoundRowsTheirStatus() would stay pending. With link as the context
        // object the connection ends when the model is destroyed.
        QObject::connect(&link->m_connChecker, &HylConnectionChecker::netHostStatus, link.get(),
                         [this](HylDevice d, HylPort port, HylNetworkStatus s) {
                             link->updateDeviceStat(d, &availView, port, s);
                         });
        // The answer to a changed setting takes the same path as a direct call of
        // applyDeviceChange(), so a test can play an announcement by calling the method itself.
        QObject::connect(&link->m_duzudAdapter, &HylDuzudAdapter::deviceChanged, link.get(),
                         [this](DevicePtr d) { link->applyDeviceChange(d, &availView); });
        // The signal carries only a MAC address, so the row has to be found by it. A device that
        // takes part in a reset test therefore needs the same MAC in its row and in its peer.
        QObject::connect(&link->m_duzudAdapter, &HylDuzudAdapter::deviceReset, link.get(),
                         [this](KvlMacAddr mac) { link->handleDeviceReset(mac, &availView); });
    }
    // A destructor body runs before any member is destroyed, so the views and models are still
    // there while the job is disconnected.
    ~LinkPage() { ctrl->disconnectJob(); }

    // Devices put into the found table as the adapter reports them, without port tests.
    void fill(const QList<DevicePtr> &devices, QTableView &view)
    {
        // The table is looked up from the view, so this helper fills the job table as well as the
        // found table.
        DuzudTableModel *table = link->duzudModel(&view);
        for (const DevicePtr &d : devices)
            table->addDevice(d, true, true);
    }
    void useDiscoveryPeer(const SimDiscoveryPeer &peer)
    {
        // Gives the link model's adapter a single loopback interface. The next line then points
        // its broadcasts at the peer's own address and port, so that a request ends up at the
        // simulated device.
        link->m_duzudAdapter.setInterfaceSource([] { return QList<HylNetIfaceAddr>{{loop(1), 0, loop(1)}}; });
        link->m_duzudAdapter.setBroadcastTarget(peer.address(), peer.port());
    }
};

// Describes to the peer the same device that makeDevice() puts in the table: MAC
// 02:00:00:00:00:<macLast>, address 127.0.0.<hostN>, mask 255.0.0.0. Mind the order of the
// arguments: here the MAC byte comes before the host number, in makeDevice() after it.
DuzudEncoder::NetSettings simSettings(uint16_t serial, uint8_t macLast, int hostN)
{
    DuzudEncoder::NetSettings s;
    s.deviceType = 5;
    s.serial = serial;
    s.mac = {0x02, 0x00, 0x00, 0x00, 0x00, macLast};
    s.ip = loop(hostN).toIPv4Address();
    s.mask = 0xFF000000u;
    return s;
}

// A device whose discovery peer answers on 127.0.0.n, listed in the page's found table.
struct AnsweringDevice
{
    // Declared before the page, so it is listening when the constructor hands its address and port
    // over, and it outlives the page on the way out.
    SimDiscoveryPeer peer;
    LinkPage page;
    // The same object that the found table holds, not a copy: the tests read a changed address or
    // status from this pointer after the model has updated its row.
    DevicePtr row;
    AnsweringDevice(uint16_t serial, int n)
        : peer(loop(n), simSettings(serial, uint8_t(n), n))
        , row(makeDevice(serial, HYL_DEV_HYDREL_HF, n, uint8_t(n)))
    {
        page.useDiscoveryPeer(peer);
        page.fill({row}, page.availView);
    }
};

} // namespace

// Tests that need a page build a LinkPage of their own, so no rows, job or open connection carry
// over. What they do share is the global colorTheme, the last-job file on disk and the loopback
// addresses, so a peer has to be gone before another one binds the same address and port.
class TestDeviceLinkModel : public QObject
{
    Q_OBJECT

private slots:
    // The status bar's style is compared with statusStyleSheet() for this theme, so the value is
    // fixed before the first test runs.
    void initTestCase() { colorTheme = 1; }

    // The expected prefix is the first three octets without padding and with the dot after them,
    // so that only a last octet has to be appended. An empty prefix means that there is nothing to
    // scan.
    void scanPrefix_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("prefix");
        QTest::addRow("host address") << "192.168.1.25"
                                      << "192.168.1.";
        // The last octet is not needed: three octets closed by a dot are enough.
        QTest::addRow("ends in a dot") << "10.1.2."
                                       << "10.1.2.";
        QTest::addRow("zero-padded octets read as decimal") << "192.168.001.020"
                                                            << "192.168.1.";
        // Read as octal, 010 would be 8 and the prefix 8.1.2. instead of 10.1.2.
        QTest::addRow("010 is ten") << "010.001.002.003"
                                    << "10.1.2.";
        QTest::addRow("empty") << ""
                               << "";
        // It holds the three octets of a prefix, but without the third dot it is not taken as one.
        QTest::addRow("two dots") << "1.2.3"
                                  << "";
        QTest::addRow("0.0.0.0 reaches this host") << "0.0.0.0"
                                                   << "";
        QTest::addRow("octet too large") << "300.1.1.1"
                                         << "";
        QTest::addRow("letters") << "a.b.c.d"
                                 << "";
        // The three dots are all there, so counting dots would accept this text. The empty second
        // octet is what rules it out.
        QTest::addRow("empty octet") << "10..2.5"
                                     << "";
    }
    void scanPrefix()
    {
        QFETCH(QString, text);
        QFETCH(QString, prefix);
        QCOMPARE(CModelDeviceLink::scanPrefix(text), prefix);
    }

    // The flag picks the entry point. scanNetwork() gets the text itself, connectByIP() a
    // QHostAddress made from it, so an empty text arrives there as a null address.
    void unusableAddressesSendNothingAndSayWhy_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("scan");
        QTest::addRow("connect, empty") << "" << false;
        QTest::addRow("connect, 0.0.0.0") << "0.0.0.0" << false;
        // A valid QHostAddress and not null, so a check for null alone would let it pass.
        QTest::addRow("connect, IPv6") << "::1" << false;
        QTest::addRow("scan, empty") << "" << true;
        QTest::addRow("scan, 0.0.0.0") << "0.0.0.0" << true;
        QTest::addRow("scan, unreadable") << "1.2.3" << true;
    }
    void unusableAddressesSendNothingAndSayWhy()
    {
        QFETCH(QString, address);
        QFETCH(bool, scan);
        LinkPage page;
        QSignalSpy steps(&page.link->m_duzudAdapter, &HylDuzudAdapter::scanNetWorkStep);
        if (scan)
            page.link->scanNetwork(address, 500);
        else
            page.link->connectByIP(QHostAddress(address));
        // A scan emits its steps before scanNetwork() returns, 256 of them for a usable address,
        // so zero steps can be checked at once. The bar's text is likewise set within the call.
        QCOMPARE(steps.count(), 0);
        QCOMPARE(page.link->m_duzudAdapter.directEnquiries(), 0);
        QCOMPARE(page.bar.currentMessage(),
                 scan ? QStringLiteral("No network address to scan: nothing was sent.")
                      : QStringLiteral("No device IP address given: nothing was sent."));
        QCOMPARE(page.bar.styleSheet(), statusStyleSheet(3, colorTheme));
    }

    // Covers the two ways connectByIP() can go. An unknown address is asked over TCP and answers
    // later through the adapter's deviceFoundIP; an address on record at the controller is
    // reported through the model's devConnectedSignal before the call returns.
    void manualConnectEnquiresAnUnknownAddressAndNamesAJobDevice()
    {
        SimIdentity identity;
        identity.serial = 4101;
        SimControlPeer peer(loop(41), identity);
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
        LinkPage page;
        // The adapter's TCP regime decides which signal carries the answer. This test listens to
        // deviceFoundIP only, so the regime is set before the address is tried.
        page.link->setDuzudTcpRegime(true);
        QList<DevicePtr> foundIP;
        connect(&page.link->m_duzudAdapter, &HylDuzudAdapter::deviceFoundIP, this,
                [&](DevicePtr d) { foundIP << d; });
        QSignalSpy jobDevice(page.link.get(), &CModelDeviceLink::devConnectedSignal);

        page.link->connectByIP(loop(41));
        QTRY_COMPARE_WITH_TIMEOUT(foundIP.size(), 1, 10000);
        QCOMPARE(foundIP[0]->serial(), uint16_t(4101));
        QCOMPARE(jobDevice.count(), 0);

        // An address the controller knows from its job: the job's device record, no enquiry.
        DevicePtr known = makeDevice(4102, HYL_DEV_HYDREL_HF, 42, 0x42);
        TarnJobControllerTestAccess::devices(*page.ctrl).insert(known->deviceId(), known);
        page.link->connectByIP(loop(42));
        QCOMPARE(jobDevice.count(), 1);
        // Comparing pointers proves that the controller's own record is handed on, not another
        // device with the same serial.
        QCOMPARE(jobDevice.at(0).at(0).value<DevicePtr>().get(), known.get());
    }

    // An address typed by hand where no device answers: nobody listens there, or something accepts the
    // connection and never answers. The user is told which address and why, not left with nothing.
    void manualConnectWithoutAnAnswerIsSaid_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("text");
        QTest::addRow("refused") << false << "No device answered at 127.0.0.43: connection refused.";
        QTest::addRow("silent") << true << "No device answered at 127.0.0.43: no answer in time.";
    }
    // With nobody on the port the system refuses the connection at once. The silent server accepts
    // it but sends nothing, so there the timeout set in LinkPage has to run out before the message
    // appears.
    void manualConnectWithoutAnAnswerIsSaid()
    {
        QFETCH(bool, listening);
        QFETCH(QString, text);
        QTcpServer silent;
        // The port must be the one that enquiries go to. On another port this case would be
        // refused as well and would not differ from the first.
        if (listening)
            QVERIFY2(silent.listen(loop(43), 50000), qPrintable(silent.errorString()));
        LinkPage page;
        page.link->setDuzudTcpRegime(true);
        page.link->connectByIP(loop(43));
        QTRY_COMPARE_WITH_TIMEOUT(page.bar.currentMessage(), text, 10000);
        QCOMPARE(page.bar.styleSheet(), statusStyleSheet(3, colorTheme));

        // A scan's addresses that do not answer are not told one by one, the one typed earlier among them.
        page.bar.clearMessage();
        // Counted on this thread (the scan's enquiries report from threads of their own), after the page.
        int unanswered = 0;
        connect(
            &page.link->m_duzudAdapter, &HylDuzudAdapter::signalSocketError, this, [&] { ++unanswered; },
            Qt::QueuedConnection);
        page.link->scanNetwork(QStringLiteral("127.0.0.43"), 300);
        // One error for each last octet from 0 to 255. The silent server is among them: it accepts
        // the connection but never answers.
        QTRY_COMPARE_WITH_TIMEOUT(unanswered, 256, 20000);
        // Checked only after the last error has come in, since an address that reported late could
        // still have written to the bar.
        QCOMPARE(page.bar.currentMessage(), QString());
    }

    void scanReportsAnsweringDevicesAndListsTheJobsOwn()
    {
        SimIdentity identity;
        identity.serial = 777;
        SimControlPeer peer(loop(7), identity);
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
        LinkPage page;
        // A job device that the controller knows but that does not answer.
        DevicePtr known = makeDevice(778, HYL_DEV_HYDREL_HF, 200, 0x78, HYL_NET_UNREACHABLE);
        auto job = std::make_shared<TarnJob>(false, QString(), 1);
        // The job names two devices, but only 778 has a record at the controller. 779 has none and
        // is not reported, which is why one signal is expected below and not two.
        job->setChannelDevices({known->deviceId(), HylDeviceId(HYL_DEV_HYDREL_HF, 779)});
        page.settings->setNewJob(job, false);
        TarnJobControllerTestAccess::devices(*page.ctrl).insert(known->deviceId(), known);

        QList<DevicePtr> found;
        connect(&page.link->m_duzudAdapter, &HylDuzudAdapter::deviceFound, this,
                [&](DevicePtr d) { found << d; });
        QSignalSpy jobOwn(page.link.get(), &CModelDeviceLink::devConnectedScanSignal);
        QSignalSpy steps(&page.link->m_duzudAdapter, &HylDuzudAdapter::scanNetWorkStep);

        page.link->scanNetwork(QStringLiteral("127.000.000.31"), 2000);
        QCOMPARE(steps.count(), 256);
        // The job's own device is listed within the call, before any answer arrives. It counts
        // although it is unreachable and nothing listens at 127.0.0.200.
        QCOMPARE(jobOwn.count(), 1);
        QCOMPARE(jobOwn.at(0).at(0).value<DevicePtr>().get(), known.get());
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 10000);
        QCOMPARE(found[0]->serial(), uint16_t(777));
    }

    void portTestsGiveTheFoundRowsTheirStatus()
    {
        QTcpServer ftp;
        // Port 21 is the one the checker tries. Ports below 1024 normally need extra rights, so a
        // failed bind ends the test here and gives the reason.
        QVERIFY2(ftp.listen(loop(51), 21), qPrintable(ftp.errorString()));
        LinkPage page;
        // Both devices start pending, so reachable and unreachable are each a visible change that
        // only a finished port test can bring about.
        DevicePtr open = makeDevice(5101, HYL_DEV_HYDREL_HF, 51, 0x51, HYL_NET_PENDING);
        DevicePtr closed = makeDevice(5102, HYL_DEV_HYDREL_HF, 52, 0x52, HYL_NET_PENDING);
        // Unlike LinkPage::fill(), this path starts a port test for the row. The result returns
        // through netHostStatus and the connection made in LinkPage, so it has to be waited for.
        page.link->addOrUpdateDevice(open, &page.availView, true);
        page.link->addOrUpdateDevice(closed, &page.availView, true);
        QCOMPARE(page.link->numDevices(&page.availView), 2);
        QTRY_COMPARE_WITH_TIMEOUT(open->netStat(), HYL_NET_REACHABLE, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(closed->netStat(), HYL_NET_UNREACHABLE, 5000);

        // Answering again updates the row in place.
        DevicePtr again = makeDevice(5101, HYL_DEV_HYDREL_HF, 53, 0x51, HYL_NET_PENDING);
        // Serial 5101 and the MAC are those of the first row; only the address differs, 53 in
        // place of 51. The row is therefore recognised and keeps its record, and the new address
        // can be read from the old pointer.
        page.link->addOrUpdateDevice(again, &page.availView, true);
        QCOMPARE(page.link->numDevices(&page.availView), 2);
        QCOMPARE(open->netHostInfo().ipAddress().toInt(), loop(53).toIPv4Address());

        // A broadcast marks every row pending until it answers again.
        page.link->markAllPending(&page.availView);
        QCOMPARE(open->netStat(), HYL_NET_PENDING);
        QCOMPARE(closed->netStat(), HYL_NET_PENDING);
    }

    void onlyReachableDevicesOfTheConnectableKindsAreAdded_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("added");
        // Two rows for each of the five type numbers, ten in all. Type 1 is refused even when
        // reachable, and a pending status refuses the other four as well.
        for (int type : {1, 5, 7, 8, 16}) {
            const bool kind = type != 1;
            QTest::addRow("kind %d reachable", type) << type << int(HYL_NET_REACHABLE) << kind;
            QTest::addRow("kind %d pending", type) << type << int(HYL_NET_PENDING) << false;
        }
    }
    void onlyReachableDevicesOfTheConnectableKindsAreAdded()
    {
        QFETCH(int, type);
        QFETCH(int, status);
        QFETCH(bool, added);
        LinkPage page;
        DevicePtr dev = makeDevice(61, HylDeviceType(type), 61, 0x61, HylNetworkStatus(status));
        dev->setHardwareRev(1); // no enquiry for missing details here
        page.fill({dev}, page.availView);
        page.availView.selectRow(0);
        // Has to exist before the call: the warning is modal and would hold addDeviceToJob() up
        // with nobody there to close it.
        ModalDriver modals;
        QCOMPARE(page.link->addDeviceToJob(&page.availView, &page.jobView), added);
        QCOMPARE(page.link->numDevices(&page.jobView), added ? 1 : 0);
        // A wrong kind and a wrong status end in the same box. It has been closed by the time the
        // call returns, so the count needs no waiting.
        if (!added) {
            QCOMPARE(modals.count(), 1);
            QCOMPARE(modals.seen()[0].title, QStringLiteral("Warning!"));
            QCOMPARE(modals.seen()[0].text, QStringLiteral("Connection to this device is unsupported."));
            return;
        }
        // The same device again: one row, nothing said.
        QVERIFY(!page.link->addDeviceToJob(&page.availView, &page.jobView));
        // A duplicate returns false just as an unsupported device does. Only the missing box and
        // the unchanged row count tell the two apart.
        QCOMPARE(page.link->numDevices(&page.jobView), 1);
        QCOMPARE(modals.count(), 0);
    }

    // One call of addDevToJobTable() does two things. It fills the gaps from the controller's
    // record before it returns, and it asks the device itself, whose answer comes later by signal.
    void aDeviceWithoutDetailsIsAskedAgainAndTakesTheKnownFirmware()
    {
        SimIdentity identity;
        identity.serial = 7101;
        SimControlPeer peer(loop(71), identity);
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
        LinkPage page;
        QList<DevicePtr> foundIP;
        // The answer comes by the signal of the adapter's TCP regime, whichever the page has set.
        for (auto signal : {&HylDuzudAdapter::deviceFoundIP, &HylDuzudAdapter::deviceFound})
            connect(&page.link->m_duzudAdapter, signal, this, [&](DevicePtr d) { foundIP << d; });
        DevicePtr bare = makeDevice(7101, HYL_DEV_HYDREL_HF, 71, 0x71);
        // Type and serial match the bare device, so the two stand for the same unit. The MAC is
        // left empty here, so that details can be seen to flow both ways between the records.
        DevicePtr known = makeDevice(7101, HYL_DEV_HYDREL_HF, 71, 0);
        known->setFirmwareVer("3.1.4");
        known->setModelString("SIM-HYD");
        TarnJobControllerTestAccess::devices(*page.ctrl).insert(known->deviceId(), known);

        QVERIFY(page.link->addDevToJobTable(bare, page.link->duzudModel(&page.jobView)));
        QCOMPARE(bare->firmwareVer(), std::string("3.1.4"));
        QCOMPARE(bare->modelString(), std::string("SIM-HYD"));
        QCOMPARE(known->netHostInfo(), bare->netHostInfo()); // the known record had no MAC
        QTRY_COMPARE_WITH_TIMEOUT(foundIP.size(), 1, 10000);
        QCOMPARE(foundIP[0]->serial(), uint16_t(7101));
    }

    // serials is the expected order afterwards, selected the expected row, with -1 for no
    // selection. The removal values fit the index after the removed one: removing row 0 selects
    // row 1 of the two that are left, while rows 1 and 2 would point past the end and leave
    // nothing selected.
    void movingAndRemovingPickedDevices_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<int>>("serials");
        QTest::addColumn<int>("selected");
        QTest::addRow("remove first of three") << "remove" << 0 << QList<int>{2, 3} << 1;
        QTest::addRow("remove second to last") << "remove" << 1 << QList<int>{1, 3} << -1;
        QTest::addRow("remove last") << "remove" << 2 << QList<int>{1, 2} << -1;
        // The selection goes with the device: serial 3 moves from row 2 to row 1, and row 1 is
        // selected.
        QTest::addRow("up") << "up" << 2 << QList<int>{1, 3, 2} << 1;
        // There is no row above, so neither the order nor the selection changes. The same holds
        // for moving the last row down.
        QTest::addRow("first row up") << "up" << 0 << QList<int>{1, 2, 3} << 0;
        QTest::addRow("down") << "down" << 0 << QList<int>{2, 1, 3} << 1;
        QTest::addRow("last row down") << "down" << 2 << QList<int>{1, 2, 3} << 2;
        QTest::addRow("nothing selected") << "down" << -1 << QList<int>{1, 2, 3} << -1;
    }
    void movingAndRemovingPickedDevices()
    {
        QFETCH(QString, action);
        QFETCH(int, row);
        QFETCH(QList<int>, serials);
        QFETCH(int, selected);
        LinkPage page;
        page.fill({makeDevice(1, HYL_DEV_HYDREL_HF, 81, 1), makeDevice(2, HYL_DEV_HYDREL_HF, 82, 2),
                   makeDevice(3, HYL_DEV_HYDREL_HF, 83, 3)},
                  page.jobView);
        // A row of -1 skips this, so the action runs with no selection at all.
        if (row >= 0)
            page.jobView.selectRow(row);
        if (action == "remove")
            page.link->removeJobDev(&page.jobView);
        else if (action == "up")
            page.link->upJobDev(&page.jobView);
        else
            page.link->downJobDev(&page.jobView);
        QList<int> got;
        for (const DevicePtr &d : *page.link->deviceList(&page.jobView))
            got << d->serial();
        QCOMPARE(got, serials);
        QCOMPARE(CModelDeviceLink::selectedRow(&page.jobView), selected);
    }

    // An index cut to eight bits would turn 257 into 1 and swap the first two rows instead of 257
    // and 256. That is why rows 0 and 1 are checked along with row 256.
    void rowsPast255MoveAsThemselves()
    {
        DuzudTableModel table(nullptr, true);
        // Address and MAC are the same in all 260 rows; the serials 1000 to 1259 tell them apart.
        // Row i starts out with serial 1000 + i.
        for (int i = 0; i < 260; ++i)
            table.addDevice(makeDevice(uint16_t(1000 + i), HYL_DEV_HYDREL_HF, 1, 0), false, false);
        table.moveUp(257);
        QCOMPARE(table.deviceList().at(256)->serial(), uint16_t(1257));
        QCOMPARE(table.deviceList().at(0)->serial(), uint16_t(1000));
        QCOMPARE(table.deviceList().at(1)->serial(), uint16_t(1001));
        // Row 259 is the last one and -1 is no row, so neither call may move anything.
        table.moveDown(259);
        table.moveUp(-1);
        QCOMPARE(table.deviceList().at(259)->serial(), uint16_t(1259));
    }

    // Follows connectApply() from start to end: it emits the ids of the job table, the receiver
    // creates the job, and the model saves that job once the emit has returned.
    void connectApplyMakesTheJobThenSavesIt()
    {
        // A file left by an earlier run would make the check inside the receiver fail.
        QFile::remove(SProgramSettings::lastJobPath());
        LinkPage page;
        // The serials are out of order on purpose: the ids are expected as 3 and then 1, in the
        // order of the rows and not sorted.
        page.fill({makeDevice(3, HYL_DEV_HYDREL_HF, 91, 3), makeDevice(1, HYL_DEV_HYDREL_HF, 92, 1)},
                  page.jobView);
        QList<HylDeviceId> applied;
        // As the shell wires it: directly, so the job exists when the emit returns.
        connect(page.link.get(), &CModelDeviceLink::connectApplySignal, this,
                [&](QList<HylDeviceId> list, bool connect) {
                    QVERIFY(connect);
                    applied = list;
                    page.settings->createJobForDevices(list, false, false);
                    QVERIFY(!QFile::exists(SProgramSettings::lastJobPath()));
                });
        page.link->connectApply();
        QCOMPARE(applied,
                 QList<HylDeviceId>({HylDeviceId(HYL_DEV_HYDREL_HF, 3), HylDeviceId(HYL_DEV_HYDREL_HF, 1)}));
        QVERIFY(page.ctrl->currentJob()->isNewJobReg());
        // Reads the saved file into a second job, so the devices compared come from the disk and
        // not from the job in memory.
        TarnJob saved(false, SProgramSettings::lastJobPath(), 1);
        QCOMPARE(saved.channelDevices(), applied);

        // An empty list is handed on as it is.
        QObject::disconnect(page.link.get(), &CModelDeviceLink::connectApplySignal, this, nullptr);
        // The receiver above has been disconnected first, as it would otherwise create a job from
        // the empty list.
        QSignalSpy spy(page.link.get(), &CModelDeviceLink::connectApplySignal);
        page.link->clearTable(&page.jobView);
        page.link->connectApply();
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.at(0).at(0).value<QList<HylDeviceId>>().isEmpty());
    }

    // Both signals are invoked by name with the list alone, so the bool has to come from the
    // signal's default argument. The queued connection also makes Qt copy the list, which works
    // only if its type is known to the meta-object system.
    void defaultArgumentSignalsDeliverTrueAcrossAQueuedConnection()
    {
        LinkPage page;
        const QList<HylDeviceId> ids{HylDeviceId(HYL_DEV_HYDREL_AF, 5, KvlNetHostInfo(0x0A000005u), "aft"),
                                     HylDeviceId(HYL_DEV_HYDREL_HF, 6)};
        QList<HylDeviceId> got;
        QList<bool> flags;
        // Declared after got and flags, so it is destroyed before them. A queued call still
        // waiting goes with it and cannot write to variables that no longer exist.
        QObject receiver;
        connect(
            page.link.get(), &CModelDeviceLink::connectApplySignal, &receiver,
            [&](QList<HylDeviceId> list, bool connect) { got = list, flags << connect; },
            Qt::QueuedConnection);
        connect(
            page.settings.get(), &CModelDeviceSettings::signalDeviceRemoved, &receiver,
            [&](QList<HylDeviceId>, bool connect) { flags << connect; }, Qt::QueuedConnection);
        QVERIFY(
            QMetaObject::invokeMethod(page.link.get(), "connectApplySignal", Q_ARG(QList<HylDeviceId>, ids)));
        QVERIFY(QMetaObject::invokeMethod(page.settings.get(), "signalDeviceRemoved",
                                          Q_ARG(QList<HylDeviceId>, ids)));
        // The queued receivers run only when the event loop turns, which this wait sees to.
        QTRY_COMPARE(flags.size(), 2);
        QCOMPARE(flags, QList<bool>({true, true}));
        QCOMPARE(got, ids);
        // Alias and address are compared on their own, so the result does not depend on whether
        // comparing two ids looks at them.
        QCOMPARE(got[0].alias(), ids[0].alias());
        QCOMPARE(got[0].netHostInfo(), ids[0].netHostInfo());
    }

    void exportTable()
    {
        LinkPage page;
        ModalDriver modals;
        // An empty table asks for no file.
        page.link->exportTable(&page.availView);
        QCOMPARE(modals.count(), 0);

        page.fill({makeDevice(3, HYL_DEV_HYDREL_HF, 91, 3)}, page.availView);
        const QString target = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                   .filePath(QStringLiteral("found.csv"));
        // Makes the handler that answers the file dialog. The path is captured by value because
        // the handler runs after this lambda has returned.
        auto saveTo = [](QString path) {
            return [path](QWidget *modal) {
                auto *dialog = qobject_cast<QFileDialog *>(modal);
                QVERIFY(dialog);
                // Past the dialog's own checks, so that a folder comes back as the answer too.
                dialog->selectFile(path);
                // done() is protected in QFileDialog, so it is called through QDialog, where it is
                // public. accept() would run the checks that refuse a folder.
                static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
            };
        };
        modals.answerWith(saveTo(target));
        page.link->exportTable(&page.availView);
        QCOMPARE(modals.count(), 1);
        QCOMPARE(modals.seen()[0].title, QStringLiteral("Export CSV"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(
            file.readLine().trimmed(),
            QByteArray(
                "Serial,Device Type,IP Address,Subnet Mask,Gateway,DNS Server,Address mode,MAC Address"));

        // A folder in place of a file.
        QDir().mkpath(target + QStringLiteral(".d"));
        // The two answers are used in the order given: the first for the file dialog, the second
        // for the error box that follows. With the dialog of the earlier export this makes three
        // modals in all.
        modals.answerWith(saveTo(target + QStringLiteral(".d")));
        modals.answer(QMessageBox::Ok);
        page.link->exportTable(&page.availView);
        QTRY_COMPARE(modals.count(), 3);
        QCOMPARE(modals.seen()[2].title, QStringLiteral("Export Error!"));
        QCOMPARE(modals.seen()[2].text, QStringLiteral("The file could not be opened for writing."));
    }

    void configuringAJobDeviceClearsTheJobOnlyWhenTheUserAgrees_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addRow("no") << false;
        QTest::addRow("yes") << true;
    }
    void configuringAJobDeviceClearsTheJobOnlyWhenTheUserAgrees()
    {
        QFETCH(bool, yes);
        LinkPage page;
        DevicePtr dev = makeDevice(11, HYL_DEV_HYDREL_HF, 11, 0x11);
        auto job = std::make_shared<TarnJob>(false, QString(), 1);
        job->setChannelDevices({dev->deviceId()});
        page.settings->setNewJob(job, false);
        // Signals and dialog write into one list, so the comparison proves their order: the job is
        // cleared and disconnected before the settings dialog opens.
        QStringList order;
        connect(page.settings.get(), &CModelDeviceSettings::signalDeviceRemoved, this,
                [&] { order << "cleared"; });
        connect(page.settings.get(), &CModelDeviceSettings::signalDisconnectJob, this,
                [&] { order << "disconnect"; });
        ModalDriver modals;
        modals.answer(yes ? QMessageBox::Yes : QMessageBox::No);
        // Used only after a yes. Rejecting the dialog lets openConfigDialog() return without a
        // change to the device; after a no this handler is left over.
        modals.answerWith([&](QWidget *modal) {
            order << QString::fromLatin1(modal->metaObject()->className());
            qobject_cast<QDialog *>(modal)->reject();
        });
        page.link->openConfigDialog(dev, nullptr);
        QCOMPARE(modals.seen()[0].title,
                 QString::fromStdString(dev->friendlyName()) + " is in the current job!");
        QCOMPARE(modals.seen()[0].text,
                 QStringLiteral("To continue this operation the current job will be cleared. "
                                "Do you really want to remove all devices from the current "
                                "job?"));
        if (yes) {
            QCOMPARE(order, QStringList({"cleared", "disconnect", "DuzudConfigDialog"}));
            QVERIFY(job->channelDevices().isEmpty());
        } else {
            QCOMPARE(modals.count(), 1);
            QVERIFY(order.isEmpty());
            QCOMPARE(job->channelDevices().size(), 1);
        }
    }

    void changeAnswersRaiseTheBoxOnlyForAChangeThisProgramSent()
    {
        AnsweringDevice device(2101, 21);
        QVERIFY2(device.peer.isListening(), qPrintable(device.peer.errorString()));
        LinkPage &page = device.page;
        SimDiscoveryPeer &peer = device.peer;
        DevicePtr row = device.row;
        ModalDriver modals;

        // A device announcing new settings on its own: the row follows, nothing is shown.
        DevicePtr unasked = makeDevice(2101, HYL_DEV_HYDREL_HF, 22, 21);
        // Called directly, in place of the adapter's signal. Serial and MAC are those of the
        // listed row and only the address is new, 22 instead of 21, so the row is updated but no
        // box may appear.
        page.link->applyDeviceChange(unasked, &page.availView);
        QCOMPARE(row->netHostInfo().ipAddress().toInt(), loop(22).toIPv4Address());
        QCOMPARE(modals.count(), 0);

        // The change this program sent, answered by the device.
        modals.answer(QMessageBox::Ok);
        const uint8_t noMac[6] = {};
        KvlNetHostInfo wanted(loop(23).toIPv4Address(), 0xFF000000u, 0, 0, noMac, 2);
        // This goes out to the peer. Its answer comes back as deviceChanged and reaches
        // applyDeviceChange() by the connection made in LinkPage, so the box has to be waited for.
        page.link->changeNetSettings(*row, wanted);
        QTRY_COMPARE(modals.count(), 1);
        QCOMPARE(modals.seen()[0].title, QStringLiteral("Change Accepted"));
        QCOMPARE(modals.seen()[0].text,
                 QStringLiteral("The device's configuration was changed successfully"));
        QCOMPARE(row->netHostInfo().ipAddress().toInt(), loop(23).toIPv4Address());

        // A refused change is the adapter's error, in its own box.
        peer.setChangeVerdict(4);
        modals.answer(QMessageBox::Ok);
        page.link->changeNetSettings(*row, KvlNetHostInfo(0x7FFFFFFFu));
        QTRY_COMPARE(modals.count(), 2);
        QCOMPARE(modals.seen()[1].title, QStringLiteral("Program Error! Duzud adapter failed!"));
        QVERIFY(modals.seen()[1].text.contains(QStringLiteral("broadcast address")));
    }

    void resetAnswersRaiseTheBoxOnlyForAResetThisProgramSent()
    {
        AnsweringDevice device(2401, 24);
        QVERIFY2(device.peer.isListening(), qPrintable(device.peer.errorString()));
        LinkPage &page = device.page;
        SimDiscoveryPeer &peer = device.peer;
        DevicePtr row = device.row;
        ModalDriver modals;

        // Not asked: the row goes pending, nothing is shown.
        page.availView.selectRow(0);
        // Called directly, as if the device had reported a reset by itself. The row is found by
        // its MAC, and the selection survives, in contrast to a reset the user asked for.
        page.link->handleDeviceReset(row->netHostInfo().macAddress(), &page.availView);
        QCOMPARE(row->netStat(), HYL_NET_PENDING);
        QCOMPARE(modals.count(), 0);
        QCOMPARE(CModelDeviceLink::selectedRow(&page.availView), 0);

        // Refused by the user: nothing is sent.
        row->setNetStat(HYL_NET_REACHABLE);
        modals.answer(QMessageBox::No);
        page.link->resetSelectedDevice(&page.availView);
        const QString name = QString::fromStdString(row->friendlyName());
        QCOMPARE(modals.seen()[0].title, QStringLiteral("Confirm Reset!"));
        QCOMPARE(modals.seen()[0].text,
                 "This resets the connected hydrophone " + name
                     + ", ensure external power remains connected. Are you sure you wish "
                       "proceed?");
        // That nothing was sent can only be seen by waiting. The event loop runs meanwhile, so a
        // request would have time to reach the peer.
        QTest::qWait(200);
        QCOMPARE(peer.requests().size(), 0);

        // Confirmed: the device answers, the row goes pending and the box says so.
        modals.answer(QMessageBox::Yes);
        // The answers are used in order: yes for the question, OK for the notice that the device
        // is resetting.
        modals.answer(QMessageBox::Ok);
        page.link->resetSelectedDevice(&page.availView);
        // Three in total: the question answered with no, the question answered with yes, and the
        // notice.
        QTRY_COMPARE(modals.count(), 3);
        QCOMPARE(peer.requests().at(0).code, 'Y');
        QCOMPARE(modals.seen()[2].title, QStringLiteral("Device Resetting"));
        QCOMPARE(modals.seen()[2].text, name + " is resetting. This may take up to two minutes.");
        QCOMPARE(row->netStat(), HYL_NET_PENDING);
        // After a reset the user asked for, the row is no longer selected.
        QCOMPARE(CModelDeviceLink::selectedRow(&page.availView), -1);
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it.
QTEST_MAIN(TestDeviceLinkModel)
#include "tst_devicelinkmodel.moc"
