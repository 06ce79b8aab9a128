/*
 * Exercises two device table models and their delegates by building devices in memory, passing
 * them through the models' public calls and comparing cells, signals and rendered pixels with
 * expected values. Devices are held by shared pointer, so a test keeps its own handle and reads
 * there what an update through the model changed. A slot whose name ends in _data fills a table,
 * and QtTest runs the slot of the same name once for each row of it. Each case builds its own
 * models and views, so the cases do not depend on one another's order. Painting cases show a view
 * first, apply a theme, render it to an image and then sample points in that image.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QDesktopServices>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <memory>

#include "common/KvlMacAddr.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "qtgui/widgets/CTarnJobStyledItemDelegate.h"
#include "qtgui/widgets/DuzudItemDelegate.h"
#include "qtgui/widgets/DuzudTableModel.h"
#include "support/GuiRender.h"

using namespace TarnStatusColors;
using GuiRender::Theme;

namespace {

using DevPtr = std::shared_ptr<HylDevice>;

// The parser hands back a heap object, which the unique_ptr frees after the value is copied out.
// The result is dereferenced at once, so the text must be a well-formed address.
KvlMacAddr mac(const char *text)
{
    std::unique_ptr<KvlMacAddr> parsed(KvlMacAddr::fromString(text));
    return *parsed;
}

// Only identity and network settings are filled in. Status, ports, sync and readings keep the
// defaults of HylDevice, and a test sets the ones it depends on. The type and serial are plain
// ints for easy use in loops and are converted here, the serial to 16 bits.
DevPtr makeDevice(int type, int serial, const char *ip, const char *macText = nullptr)
{
    auto dev = std::make_shared<HylDevice>(HylDeviceType(type));
    dev->setSerial(uint16_t(serial));
    KvlNetHostInfo net{KvlIpAddr(ip)};
    // Without a text the MAC stays at its default value, which duzudCsv expects to print as all
    // zeros and duzudLookups expects to find with a default KvlMacAddr.
    if (macText)
        net.setMacAddress(mac(macText));
    dev->setNetHostInfo(net);
    return dev;
}

// A reachable device with its command port and WAV stream connected and its clock in order.
DevPtr connectedDevice(int type, int serial, const char *ip)
{
    DevPtr dev = makeDevice(type, serial, ip);
    dev->setNetStat(HYL_NET_REACHABLE);
    dev->setCncPortStatus(HYL_CONN_CONNECTED);
    dev->setStreamStatus(HYL_PORT_WAV_STREAM, HYL_CONN_CONNECTED);
    return dev;
}

// Channel lists of the job table hold identities, not devices, so tests turn a device into its
// identity with this.
HylDeviceId idOf(const DevPtr &dev)
{
    return dev->deviceId();
}

// Building a QColor from a pixel value drops the alpha part and makes the colour opaque, so it
// compares equal to the opaque colour constants.
QColor pixelAt(const QImage &image, QPoint p)
{
    return QColor(image.pixel(p));
}

// A point inside the status square (or swatch) of a cell, in the coordinates of the rendered view.
QPoint squarePoint(QTableView *view, int row, int column = 0)
{
    // visualRect answers in viewport coordinates, but the image covers the whole view with its
    // headers. Mapping from the viewport to the view adds that offset; without it the sample would
    // land too far up and left.
    const QRect cell = view->visualRect(view->model()->index(row, column));
    return view->viewport()->mapTo(view, cell.topLeft() + QPoint(6, 6));
}

// Whether any pixel of a cell differs from the colour of its swatch.
bool cellHasMarks(const QImage &image, QTableView *view, int row, const QColor &fill)
{
    // The walk leaves out the outermost pixels, so an edge line does not count as a mark.
    // QRect::bottom is the last row inside the rectangle: for a cell with top 0 and height 30 it
    // is 29, and y runs from 1 to 28.
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    const QRect inView(view->viewport()->mapTo(view, cell.topLeft()), cell.size());
    for (int y = inView.top() + 1; y < inView.bottom(); ++y)
        for (int x = inView.left() + 1; x < inView.right(); ++x)
            if (QColor(image.pixel(x, y)) != fill)
                return true;
    return false;
}

// Gives a visible view with the delegate on column 0, or the standard painting if the delegate is
// null. The caller owns the view, and the view owns the delegate.
std::unique_ptr<QTableView> shownView(QAbstractItemModel *model, QStyledItemDelegate *delegate,
                                      int width = 700)
{
    auto view = std::make_unique<QTableView>();
    view->setModel(model);
    if (delegate) {
        // setItemDelegateForColumn does not take ownership, so the parent set here is what deletes
        // the delegate along with the view.
        delegate->setParent(view.get());
        view->setItemDelegateForColumn(0, delegate);
    }
    view->resize(width, 260);
    // Runs after the delegate is installed, so that its size hints decide the width of column 0,
    // and after the model is filled by the caller, so that the contents count.
    view->resizeColumnsToContents();
    view->show();
    // A window that is not exposed in time only gives a warning; the test goes on and renders the
    // view anyway.
    if (!QTest::qWaitForWindowExposed(view.get()))
        qWarning("view not exposed");
    return view;
}

// Stands in for the desktop's handler of "http" URLs, so that no browser starts.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
    // QDesktopServices calls the handler by the method name passed to setUrlHandler, so the method
    // has to be invokable through the meta-object and its name must match that string.
    Q_INVOKABLE void open(const QUrl &url) { urls.append(url); }
};

} // namespace

// Discovered-device table and job-device table: rows, values, notices views rely on, and what the
// delegates paint.
class TestDeviceTables : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before the other slots, so the application name is in place before a
    // model or view is created.
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("qtgui_tst_devicetables")); }

    // ---- discovered-device table ----

    void duzudColumnsAndHeaders_data()
    {
        // The two lists are in column order, and the length of the header list is also the
        // expected column count, so each row of this table must give both lists the same length.
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("netInfo");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("udp, mode 0") << false << 0 << true
                                     << QStringList{"",           "Device Type", "Serial #",
                                                    "IP Address", "Mode",        "MAC Address"}
                                     << QStringList{"1",        "Hydrel HF", "7",
                                                    "10.1.2.3", "Static",    "00:1a:2b:3c:4d:5e"};
        // In this layout type and serial share one cell, as in "Hydrel HF #7", where the first
        // layout has a column for each.
        QTest::newRow("tcp, mode 1") << true << 1 << true
                                     << QStringList{"Status", "Device Name", "IP Address"}
                                     << QStringList{"1", "Hydrel HF #7", "10.1.2.3"};
        // Two columns carry the header "IP Address" and show the same value here, so a column of
        // this layout is told apart by its number and not by its header.
        QTest::newRow("tcp, mode 2") << true << 2 << true
                                     << QStringList{"Status",     "Device Name", "IP Address",
                                                    "IP Address", "Model",       "Firmware"}
                                     << QStringList{"1",        "Hydrel HF #7", "10.1.2.3",
                                                    "10.1.2.3", "HF-1",         "2.01"};
        // With network information switched off, the address, mode and MAC columns go and the
        // first three of the same layout remain.
        QTest::newRow("no net info") << false << 0 << false << QStringList{"", "Device Type", "Serial #"}
                                     << QStringList{"1", "Hydrel HF", "7"};
    }
    // One device with known values is put through each layout, then each column is compared by
    // header and by cell.
    void duzudColumnsAndHeaders()
    {
        QFETCH(bool, tcp);
        QFETCH(int, mode);
        QFETCH(bool, netInfo);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, cells);
        DuzudTableModel model(nullptr, tcp);
        model.setDispRegime(DuzudDisplayReg(mode));
        model.setShowNetInfo(netInfo);
        // The MAC is given in upper case while the expected cell has it in lower case, so the
        // comparison also covers how the model writes the text.
        DevPtr dev = makeDevice(HYL_DEV_HYDREL_HF, 7, "10.1.2.3", "00:1A:2B:3C:4D:5E");
        // This is a copy of the settings, so the changed address mode reaches the device only when
        // the copy is set back two lines below.
        KvlNetHostInfo net = dev->netHostInfo();
        net.setAddressMode(KvlAddressModeStatic);
        dev->setNetHostInfo(net);
        dev->setModelString("HF-1");
        dev->setFirmwareVer("2.01");
        // With this status, column 0 is expected to read "1" in each of the layouts.
        dev->setNetStat(HYL_NET_UNREACHABLE);
        model.addDevice(dev, false, false);

        QCOMPARE(model.columnCount(), headers.size());
        // A table has no children: asked for the columns below a valid cell, the model must answer
        // 0, or views and proxies would take it for a tree.
        QCOMPARE(model.columnCount(model.index(0, 0)), 0);
        for (int c = 0; c < headers.size(); ++c) {
            QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), headers.at(c));
            QCOMPARE(model.data(model.index(0, c)).toString(), cells.at(c));
            // Editing and display roles give the same value, although the cells are not editable.
            QCOMPARE(model.data(model.index(0, c), Qt::EditRole), model.data(model.index(0, c)));
        }
        QCOMPARE(model.headerData(0, Qt::Vertical).toInt(), 0);
        // A section beyond the last header, as 7 is in each layout here, falls back to its own
        // number.
        QCOMPARE(model.headerData(7, Qt::Horizontal).toInt(), 7);
        QVERIFY(!model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
        QVERIFY(!model.data(model.index(0, 1), Qt::ForegroundRole).isValid());
        // Row 1 does not exist, so index gives an invalid index, and data must answer that with an
        // invalid variant.
        QVERIFY(!model.data(model.index(1, 0)).isValid());
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
    }

    void duzudRowIdentity_data()
    {
        QTest::addColumn<bool>("macMatching");
        QTest::addColumn<QString>("seenIp");
        QTest::addColumn<QString>("seenMac");
        QTest::addColumn<int>("seenSerial");
        QTest::addColumn<bool>("same");
        QTest::newRow("MAC on, same MAC, new address") << true << "10.0.0.9"
                                                       << "02:00:00:00:00:01" << 7 << true;
        // The equal MAC is ignored when MAC matching is off, and the changed address alone makes
        // this a different device.
        QTest::newRow("MAC off, same MAC, new address") << false << "10.0.0.9"
                                                        << "02:00:00:00:00:01" << 7 << false;
        // Differing MACs do not rule a match out: with matching on, equal address and identity are
        // still enough.
        QTest::newRow("MAC on, other MAC, same address and id") << true << "10.0.0.7"
                                                                << "02:00:00:00:00:02" << 7 << true;
        QTest::newRow("MAC on, no MAC, new address") << true << "10.0.0.9"
                                                     << "" << 7 << false;
        // Address alone is not enough either; serial 8 against serial 7 makes it another device.
        QTest::newRow("MAC off, same address, other serial") << false << "10.0.0.7"
                                                             << "02:00:00:00:00:01" << 8 << false;
    }
    // Checks the comparison by itself first and then its effect on addDevice, since both must draw
    // the same line between a known and a new device.
    void duzudRowIdentity()
    {
        QFETCH(bool, macMatching);
        QFETCH(QString, seenIp);
        QFETCH(QString, seenMac);
        QFETCH(int, seenSerial);
        QFETCH(bool, same);
        DuzudTableModel model(nullptr, false);
        // The tester listens to the model's signals and checks its rows and indexes after each
        // change; a breach is reported as a failure of the running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.addDevice(makeDevice(HYL_DEV_HYDREL_HF, 7, "10.0.0.7", "02:00:00:00:00:01"), true, macMatching);
        // The bytes need a named variable because makeDevice gets a bare pointer into them. The
        // address text can be a temporary, as it lives until the end of the full call.
        const QByteArray macText = seenMac.toLatin1();
        DevPtr seen = makeDevice(HYL_DEV_HYDREL_HF, seenSerial, seenIp.toLatin1().constData(),
                                 seenMac.isEmpty() ? nullptr : macText.constData());
        QCOMPARE(DuzudTableModel::compareDev(seen, model.deviceList().first(), macMatching), same);

        // Both spies start after the first device is in, so their counts concern the second
        // addDevice call only.
        QSignalSpy changed(&model, &DuzudTableModel::deviceListChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // A match keeps the one row and emits neither signal; a new device gives two rows and one
        // of each signal.
        model.addDevice(seen, true, macMatching);
        QCOMPARE(model.numDevices(), same ? 1 : 2);
        QCOMPARE(changed.count(), same ? 0 : 1);
        QCOMPARE(inserted.count(), same ? 0 : 1);
        // This holds in both outcomes, as the sighting either matched the first row or has just
        // been added.
        QCOMPARE(model.containsDevice(*seen, macMatching), true);
    }

    // Follows one row through the update calls and watches which cells are announced as changed.
    // Later steps build on the address and signal counts left by the earlier ones, so their order
    // matters.
    void duzudUpdates()
    {
        DuzudTableModel model(nullptr, true);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        DevPtr a = makeDevice(HYL_DEV_HYDREL_HF, 7, "10.0.0.7");
        // A separate object with the same type, serial and address as the first, to show that
        // correspondence goes by these values and not by the pointer.
        DevPtr b = makeDevice(HYL_DEV_HYDREL_HF, 7, "10.0.0.7");
        model.addDevice(a, false, false);
        model.append(b, false); // corresponds to a: refused
        QCOMPARE(model.numDevices(), 1);
        // A second row of the same device, as a table fed by two discovery answers can hold.
        model.addDevice(makeDevice(HYL_DEV_HYDREL_AF, 3, "10.0.0.3"), false, false);

        // A free-standing record, as an answer from the network would give: the model uses it to
        // find the row and as the source of the values, but it never becomes a row itself.
        HylDevice seen(HYL_DEV_HYDREL_HF);
        seen.setSerial(7);
        seen.setNetHostInfo(KvlNetHostInfo(KvlIpAddr("10.0.0.7")));
        seen.setModelString("HF-9");
        seen.setFirmwareVer("3.0");
        seen.setTemperature(12.5f);
        seen.setSyncStatus(HYL_SYNC_PPS_SYNCHRONIZED);
        seen.setNetStat(HYL_NET_UNREACHABLE);
        seen.setCncPortStatus(HYL_CONN_CONNECTED);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Copies the descriptive values into the device of the matching row, which is the object
        // the test still holds, so the results can be read from there.
        model.updateDevInfo(seen, false);
        QCOMPARE(a->modelString(), std::string("HF-9"));
        QCOMPARE(a->temperature(), 12.5f);
        QCOMPARE(a->syncStatus(), HYL_SYNC_PPS_SYNCHRONIZED);
        // Network status and port state are not copied.
        QCOMPARE(a->netStat(), HylDevice().netStat());
        // The record said connected, yet the row's device stays at unknown: port state arrives
        // through updatePortStat further down.
        QCOMPARE(a->cncPortStatus(), HYL_CONN_UNKNOWN);
        // One notice spans both changed cells, columns 4 to 5, instead of one notice for each
        // cell.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(0, 4));
        QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(0, 5));
        QCOMPARE(model.data(model.index(0, 4)).toString(), QStringLiteral("HF-9"));

        // No row has serial 99. This record and the rows have no MAC set, and with MAC matching
        // on, two unset MACs must not count as equal, or the update would land in the first row.
        HylDevice stranger(HYL_DEV_HYDREL_HF);
        stranger.setSerial(99);
        stranger.setModelString("X");
        model.updateDevInfo(stranger, true);
        QCOMPARE(model.numDevices(), 2);
        // Neither a row nor a notice came from the unknown device: an info update does not add
        // devices.
        QCOMPARE(changed.count(), 1);

        KvlNetHostInfo moved(KvlIpAddr("10.0.0.70"));
        // The row is found by the old address still held in the record; the new settings are then
        // stored and the status goes to pending until a fresh one arrives.
        model.updateDeviceConfig(seen, moved, false);
        QCOMPARE(a->netStat(), HYL_NET_PENDING);
        QCOMPARE(a->netHostInfo().ipAddress().toString(), std::string("10.0.0.70"));

        seen.setNetHostInfo(moved);
        model.updateDeviceStat(seen, HYL_NET_REACHABLE, false);
        model.updatePortStat(seen, HYL_CONN_LOST, false);
        QCOMPARE(a->netStat(), HYL_NET_REACHABLE);
        QCOMPARE(a->cncPortStatus(), HYL_CONN_LOST);
        // Status changes touch column 0 alone, so first and last index of the notice are the same
        // cell.
        QCOMPARE(changed.last().at(0).toModelIndex(), model.index(0, 0));
        QCOMPARE(changed.last().at(1).toModelIndex(), model.index(0, 0));

        // Two rows corresponding to one device (by MAC, and by address and identity): only the first
        // takes the enquiry data.
        DuzudTableModel twice(nullptr, true);
        // Same type and serial, but different MAC and address, so neither counts as the other and
        // the table takes both rows.
        DevPtr byMac = makeDevice(HYL_DEV_HYDREL_HF, 5, "10.0.0.5", "02:00:00:00:00:05");
        DevPtr byAddress = makeDevice(HYL_DEV_HYDREL_HF, 5, "10.0.0.6", "02:00:00:00:00:06");
        twice.addDevice(byMac, false, true);
        twice.addDevice(byAddress, false, true);
        QCOMPARE(twice.numDevices(), 2);
        // Carries the MAC of the first row together with the address and identity of the second,
        // so that with MAC matching on it corresponds to both.
        HylDevice both(HYL_DEV_HYDREL_HF);
        both.setSerial(5);
        both.setNetHostInfo(KvlNetHostInfo(KvlIpAddr("10.0.0.6"), KvlIpAddr(), KvlIpAddr(), KvlIpAddr(),
                                           mac("02:00:00:00:00:05"), KvlAddressModeDhcp));
        both.setModelString("first only");
        twice.updateDevInfo(both, true);
        QCOMPARE(byMac->modelString(), std::string("first only"));
        // "Unknown" is the model string of a device that was never given one, which shows that the
        // second row was left alone.
        QCOMPARE(byAddress->modelString(), std::string("Unknown"));
        // Unlike the info update, a status update goes to each corresponding row and does not stop
        // at the first.
        twice.updateDeviceStat(both, HYL_NET_UNREACHABLE, true);
        QCOMPARE(byMac->netStat(), HYL_NET_UNREACHABLE);
        QCOMPARE(byAddress->netStat(), HYL_NET_UNREACHABLE);

        // Display mode 1 has three columns: an info update has no cell to announce.
        model.setDispRegime(DuzudDisplayReg(1));
        // Counted after the layout switch, so that a notice caused by the switch itself cannot
        // disturb the comparison.
        const int before = changed.count();
        model.updateDevInfo(seen, false);
        QCOMPARE(changed.count(), before);
    }

    // Out-of-range rows must leave both the list and its signals untouched. The three devices
    // share an address and have serials 10, 11 and 12, so their order can be read from the
    // serials.
    void duzudRowsOutsideTheTable()
    {
        DuzudTableModel model(nullptr, false);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int i = 0; i < 3; ++i)
            model.addDevice(makeDevice(HYL_DEV_HYDREL_HF, 10 + i, "10.0.0.1"), false, false);
        QSignalSpy changed(&model, &DuzudTableModel::deviceListChanged);
        QVERIFY(!model.removeRows(3, 1));
        // The start row exists but the second row of the range does not; the whole request is
        // refused instead of removing what is there.
        QVERIFY(!model.removeRows(2, 2));
        QVERIFY(!model.removeRows(-1, 1));
        // Removing zero rows counts as success, yet it changes nothing and announces nothing.
        QVERIFY(model.removeRows(1, 0));
        // The cast picks the overload that takes a row number; the other one takes a device
        // identity. Row 3 is one past the end.
        model.removeDevice(uint8_t(3));
        model.moveUp(0);
        model.moveUp(7);
        // Row 2 is the last one and cannot go further down, just as row 0 above cannot go up.
        model.moveDown(2);
        model.moveDown(200);
        QCOMPARE(model.numDevices(), 3);
        QCOMPARE(changed.count(), 0);

        // From 10, 11, 12 this gives 11, 10, 12; the moveUp(2) below turns it into 11, 12, 10, and
        // removing row 0 leaves 12, 10.
        model.moveDown(0);
        QCOMPARE(model.deviceList().at(0)->serial(), uint16_t(11));
        model.moveUp(2);
        QCOMPARE(model.deviceList().at(1)->serial(), uint16_t(12));
        model.removeDevice(uint8_t(0));
        QCOMPARE(model.deviceList().at(0)->serial(), uint16_t(12));
        model.removeDevice(HylDeviceId(HYL_DEV_HYDREL_AF, 1));
        // Four notices are expected after four calls: two moves, one removal by row and one call
        // for an identity that has no row. That last call leaves the two rows as they are.
        QCOMPARE(changed.count(), 4);
        QCOMPARE(model.numDevices(), 2);
        model.removeDevice(HylDeviceId(HYL_DEV_HYDREL_HF, 10));
        QCOMPARE(model.numDevices(), 1);
    }

    // Both devices have serial 7, so a lookup that ignored the type would give the wrong one. A
    // lookup that finds nothing gives a null pointer.
    void duzudLookups()
    {
        DuzudTableModel model(nullptr, false);
        model.addDevice(makeDevice(HYL_DEV_HYDREL_HF, 7, "10.0.0.7", "02:00:00:00:00:07"), false, false);
        model.addDevice(makeDevice(HYL_DEV_HYDREL_AF, 7, "10.0.0.8"), false, false);
        QCOMPARE(model.device(7, HYL_DEV_HYDREL_AF)->netHostInfo().ipAddress().toString(),
                 std::string("10.0.0.8"));
        QCOMPARE(model.device(HylDeviceId(HYL_DEV_HYDREL_HF, 7)), model.deviceList().at(0));
        QVERIFY(!model.device(HylDeviceId(HYL_DEV_HYDREL_HF, 8)));
        QCOMPARE(model.device(mac("02:00:00:00:00:07")), model.deviceList().at(0));
        // A default MAC finds the first device whose MAC was never set, which here is the second
        // row.
        QCOMPARE(model.device(KvlMacAddr()), model.deviceList().at(1));
        QVERIFY(model.containsDevice(HylDeviceId(HYL_DEV_HYDREL_AF, 7)));
        // The column of the index does not matter; row 1 decides.
        QCOMPARE(model.deviceAtIndex(model.index(1, 2)), model.deviceList().at(1));
        QVERIFY(!model.deviceAtIndex(QModelIndex()));
    }

    // An empty table still gives the header line, and each line, including the last, ends in a
    // newline.
    void duzudCsv()
    {
        DuzudTableModel model(nullptr, false);
        const QString header = QStringLiteral(
            "Serial,Device Type,IP Address,Subnet Mask,Gateway,DNS Server,Address mode,MAC Address\n");
        QCOMPARE(model.toCsv(), header);
        DevPtr dev = makeDevice(HYL_DEV_HYDREL_HF, 7, "10.0.0.7", "02:AB:00:00:00:07");
        // Address mode 0 is expected to print as "Unknown", and the upper-case MAC comes out in
        // lower case.
        dev->setNetHostInfo(KvlNetHostInfo(KvlIpAddr("10.0.0.7"), KvlIpAddr("255.255.255.0"),
                                           KvlIpAddr("10.0.0.1"), KvlIpAddr("8.8.8.8"),
                                           mac("02:AB:00:00:00:07"), KvlAddressMode(0)));
        model.addDevice(dev, false, false);
        DevPtr dhcp = makeDevice(HYL_DEV_HYDREL_AF, 12345, "10.0.0.8");
        KvlNetHostInfo net = dhcp->netHostInfo();
        net.setAddressMode(KvlAddressModeDhcp);
        dhcp->setNetHostInfo(net);
        model.addDevice(dhcp, false, false);
        QCOMPARE(model.toCsv(),
                 header + "7,Hydrel HF,10.0.0.7,255.255.255.0,10.0.0.1,8.8.8.8,Unknown,02:ab:00:00:00:07\n"
                     + "12345,Hydrel AF,10.0.0.8,0.0.0.0,0.0.0.0,0.0.0.0,DHCP,00:00:00:00:00:00\n");
    }

    // With a sorted view, the row the user picks is not the row of the model. The model has to map
    // the selection back through the proxy before it looks up the device.
    void duzudSelectionThroughSortProxy()
    {
        DuzudTableModel model(nullptr, false);
        model.addDevice(makeDevice(HYL_DEV_HYDREL_HF, 1, "10.0.0.1"), false, false);
        model.addDevice(makeDevice(HYL_DEV_HYDREL_HF, 2, "10.0.0.2"), false, false);
        model.addDevice(makeDevice(HYL_DEV_HYDREL_HF, 3, "10.0.0.3"), false, false);
        QTableView view;
        // Puts a sort proxy between the model and the view, so view.model() is the proxy from here
        // on. The proxy is a child of the model and is deleted with it.
        model.setTblViewAndProxy(&view);
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(view.model());
        QVERIFY(proxy);
        QCOMPARE(proxy->parent(), &model);
        QAbstractItemModelTester tester(proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy cur(&model, &DuzudTableModel::signalCurIndex);

        // Without a selection the answer is null, no signal goes out and the current index stays
        // at -1.
        QVERIFY(!model.selectedDevice(&view));
        QCOMPARE(cur.count(), 0);
        QCOMPARE(model.curInd(), -1);

        // Column 2 holds the serial, so the view shows 3, 2, 1 and its row 0 is row 2 of the
        // model.
        proxy->sort(2, Qt::DescendingOrder);
        view.selectRow(0);
        const DevPtr selected = model.selectedDevice(&view);
        QVERIFY(selected);
        QCOMPARE(selected->serial(), uint16_t(3));
        QCOMPARE(cur.count(), 1);
        // The signal and curInd both carry the model row, 2, and not the view row, 0.
        QCOMPARE(cur.at(0).at(0).toInt(), 2);
        QCOMPARE(model.curInd(), 2);

        UrlCatcher handler;
        // The handler is a local object, so it must be unregistered before it goes out of scope;
        // otherwise a later "http" URL would be sent to a deleted object.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &handler, "open");
        model.openDeviceWebserver(&view);
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(handler.urls, QList<QUrl>{QUrl(QStringLiteral("http://10.0.0.3"))});

        // With 2 passed, section 0 has to stay fixed while sections 3 and 5 share the spare width.
        model.setStretchMode(&view, 2);
        QCOMPARE(view.horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        QCOMPARE(view.horizontalHeader()->sectionResizeMode(3), QHeaderView::Stretch);
        QCOMPARE(view.horizontalHeader()->sectionResizeMode(5), QHeaderView::Stretch);
    }

    // The proxy keeps its own row mapping from the model's notices alone. A wrong or missing
    // notice for a move, removal or change would show up as a tester failure or in the final list.
    void duzudNoticesAgreeWithRows()
    {
        DuzudTableModel model(nullptr, false);
        QTableView view;
        model.setTblViewAndProxy(&view);
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(view.model());
        proxy->sort(2, Qt::DescendingOrder);
        QAbstractItemModelTester direct(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester proxied(proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int i = 0; i < 5; ++i)
            model.addDevice(makeDevice(HYL_DEV_HYDREL_HF, 20 + i, "10.0.0.2"), true, false);
        // Serials start as 20 to 24. The moves give 20, 21, 22, 24, 23 and then 21, 20, 22, 24,
        // 23. Removing row 2 takes out 22 and the next call takes out 24, which leaves 21, 20, 23.
        model.moveUp(4);
        model.moveDown(0);
        model.removeDevice(uint8_t(2));
        model.removeDevice(HylDeviceId(HYL_DEV_HYDREL_HF, 24));
        model.updateDeviceStat(*makeDevice(HYL_DEV_HYDREL_HF, 20, "10.0.0.2"), HYL_NET_PENDING, false);
        QCOMPARE(proxy->rowCount(), model.numDevices());
        QStringList shown;
        for (int r = 0; r < proxy->rowCount(); ++r)
            shown << proxy->index(r, 2).data().toString();
        // The proxy has to re-sort the three that are left in descending order, whatever order the
        // moves gave them in the model.
        QCOMPARE(shown, QStringList({"23", "21", "20"}));
        model.clearTable();
        QCOMPARE(proxy->rowCount(), 0);
    }

    // Supplies the "theme" column that the test fetches, so the whole painting case runs once for
    // each theme.
    void duzudSwatches_data() { GuiRender::addThemeRows(); }
    void duzudSwatches()
    {
        QFETCH(int, theme);
        DuzudTableModel model(nullptr, false);
        // The value 9 stands outside the statuses used elsewhere and checks the fallback colour,
        // white.
        const QList<int> stats{0, 1, 2, 3, 9};
        for (int i = 0; i < stats.size(); ++i) {
            DevPtr dev = makeDevice(HYL_DEV_HYDREL_HF, 30 + i, "10.0.0.3");
            dev->setNetStat(HylNetworkStatus(stats.at(i)));
            dev->setCncPortStatus(HylPortConnStatus(stats.at(i)));
            model.addDevice(dev, false, false);
        }
        // A network-settings change leaves the row pending (gray) until a status arrives.
        model.updateDeviceConfig(*model.deviceList().at(0), model.deviceList().at(0)->netHostInfo(), false);

        // The view takes over the new delegate. The model is filled beforehand so that the column
        // widths fit its cells.
        auto view = shownView(&model, new DuzudItemDelegate);
        GuiRender::applyTheme(view.get(), Theme(theme));
        QImage image = GuiRender::render(
            view.get(),
            QStringLiteral("DuzudItemDelegate-status-%1").arg(GuiRender::themeName(Theme(theme))));
        // Row 0 began with status 0 but is gray because of the settings change above; row 3 is
        // gray because it was given status 3 directly.
        const QList<QColor> expected{Qt::gray, Qt::yellow, Qt::red, Qt::gray, Qt::white};
        for (int row = 0; row < expected.size(); ++row)
            QCOMPARE(pixelAt(image, squarePoint(view.get(), row)), expected.at(row));
        QVERIFY(!cellHasMarks(image, view.get(), 0, Qt::gray));
        QCOMPARE(view->model()->data(view->model()->index(1, 1)).toString(), QStringLiteral("Hydrel HF"));

        // The array mark: first row only, array regime, two or more devices.
        model.setArrayRegime(true);
        image = GuiRender::render(
            view.get(), QStringLiteral("DuzudItemDelegate-array-%1").arg(GuiRender::themeName(Theme(theme))));
        QVERIFY(cellHasMarks(image, view.get(), 0, Qt::gray));
        QVERIFY(!cellHasMarks(image, view.get(), 1, Qt::yellow));
        // Leaves row 0 alone in the table with the array regime still on, so the mark has to go
        // because of the device count.
        model.removeRows(1, 4);
        image = GuiRender::render(
            view.get(),
            QStringLiteral("DuzudItemDelegate-single-%1").arg(GuiRender::themeName(Theme(theme))));
        QVERIFY(!cellHasMarks(image, view.get(), 0, Qt::gray));

        // Port states, through a sort proxy.
        DuzudTableModel ports(nullptr, true);
        // Serials rise with the port state, 0 to 4 and then 7 for the last, so sorting by serial
        // later also reverses the order of the states.
        for (int i = 0; i < 6; ++i) {
            DevPtr dev = makeDevice(HYL_DEV_HYDREL_HF, 40 + i, "10.0.0.4");
            dev->setCncPortStatus(HylPortConnStatus(i == 5 ? 7 : i));
            ports.addDevice(dev, false, false);
        }
        auto portView = shownView(&ports, new DuzudPortStatDelegate);
        // Replaces the model that shownView installed with the proxy, so the delegate now gets
        // proxy indexes and must still paint the state of the right device.
        ports.setTblViewAndProxy(portView.get());
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(portView->model());
        proxy->sort(2, Qt::DescendingOrder);
        GuiRender::applyTheme(portView.get(), Theme(theme));
        image = GuiRender::render(
            portView.get(),
            QStringLiteral("DuzudItemDelegate-ports-%1").arg(GuiRender::themeName(Theme(theme))));
        // Listed from the highest serial down: state 7 first with the fallback white, then 4, 3,
        // 2, 1 and 0.
        const QList<QColor> portColours{Qt::white, Qt::red, Qt::green, Qt::darkGreen, Qt::yellow, Qt::gray};
        for (int row = 0; row < portColours.size(); ++row)
            QCOMPARE(pixelAt(image, squarePoint(portView.get(), row)), portColours.at(row));
    }

    // ---- job-device table ----

    void statusColoursAndTexts_data()
    {
        // Network status, ports, sync state and PPS flag go in; the name colour, the square colour
        // and the message come out. The three results are listed separately because they can
        // disagree for one device.
        QTest::addColumn<int>("net");
        QTest::addColumn<bool>("cmd");
        QTest::addColumn<bool>("wav");
        QTest::addColumn<bool>("fft");
        QTest::addColumn<int>("sync");
        QTest::addColumn<bool>("pps");
        QTest::addColumn<QColor>("name");
        QTest::addColumn<QColor>("square");
        QTest::addColumn<QString>("message");
        QTest::newRow("all connected, PPS locked")
            << 0 << true << true << true << 5 << true << darkGreen << brightGreen << "Time Sync'd";
        // Everything is connected, so the square stays bright green, while the missing time sync
        // turns only the name yellow.
        QTest::newRow("all connected, sync out, no PPS")
            << 0 << true << true << true << 1 << false << yellow << brightGreen << "No time sync (No PPS)";
        // Disabled sync does not turn the name yellow, although the message still says that there
        // is no time sync. The missing FFT stream does not matter beside a connected WAV stream.
        QTest::newRow("WAV and command, sync disabled")
            << 0 << true << true << false << 0 << false << darkGreen << brightGreen
            << "No time sync (No PPS)";
        QTest::newRow("PPS locking") << 0 << true << true << false << 4 << true << yellow << brightGreen
                                     << "Time Sync'd (PPS Locking)";
        // The command port with the FFT stream alone is enough for the message to speak of time
        // instead of missing streams.
        QTest::newRow("locked (RE) without PPS flag") << 0 << true << false << true << 8 << false << yellow
                                                      << brightGreen << "No time sync (PPS Locked)";
        // A stream without the command port counts as incomplete, and that message takes the place
        // of any remark on time.
        QTest::newRow("only WAV, sync out with PPS time")
            << 0 << false << true << false << 2 << false << yellow << brightGreen
            << "One or more streams not connected!";
        QTest::newRow("nothing connected")
            << 0 << false << false << false << 2 << false << yellow << brightGreen << "No streams connected!";
        // Two findings are joined with a comma when the device is missing and its sync state calls
        // for a remark too.
        QTest::newRow("unreachable") << 1 << true << true << true << 3 << false << red << amber
                                     << "Device not found!, No time sync (No PPS)";
        // Sync state 2 adds no remark on time, whereas 3 in the row above and 7 in the row below
        // do.
        QTest::newRow("pending") << 3 << false << false << false << 2 << false << red << darkGrey
                                 << "Device not found!";
        QTest::newRow("no IP") << 2 << false << false << false << 7 << false << red << red
                               << "Device not found!, No time sync (PPS Locking)";
        QTest::newRow("not found") << 4 << true << true << true << 5 << true << red << red
                                   << "Device not found!";
    }
    void statusColoursAndTexts()
    {
        QFETCH(int, net);
        QFETCH(bool, cmd);
        QFETCH(bool, wav);
        QFETCH(bool, fft);
        QFETCH(int, sync);
        QFETCH(bool, pps);
        QFETCH(QColor, name);
        QFETCH(QColor, square);
        QFETCH(QString, message);
        DevPtr dev = makeDevice(HYL_DEV_HYDREL_HF, 5, "10.0.0.5");
        dev->setNetStat(HylNetworkStatus(net));
        // The unconnected cases use two different states, available here and lost for the streams,
        // so only a connected state may count as connected.
        dev->setCncPortStatus(cmd ? HYL_CONN_CONNECTED : HYL_CONN_AVAILABLE);
        dev->setStreamStatus(HYL_PORT_WAV_STREAM, wav ? HYL_CONN_CONNECTED : HYL_CONN_LOST);
        dev->setStreamStatus(HYL_PORT_FFT_STREAM, fft ? HYL_CONN_CONNECTED : HYL_CONN_LOST);
        dev->setSyncStatus(HylSyncStatus(sync));
        // The PPS flag is a bit combined with the time source, so the source has to be recognised
        // with and without it.
        dev->setSysTimeStatus(HylTimeSource(pps ? (HYL_TIME_GPS | HYL_TIME_PPS_FLAG) : HYL_TIME_GPS));
        QCOMPARE(getStatusColor(*dev), name);
        QCOMPARE(getDuzudStatusColor(*dev), square);
        QCOMPARE(getStatusMessage(dev), message);
    }

    // Dark grey is expected when sensitivity and temperature both lie from 0 up to but not
    // including 1. The rows sit on the two limits and just beyond them.
    void qvrWithoutReadingsIsDarkGrey_data()
    {
        QTest::addColumn<float>("sensitivity");
        QTest::addColumn<float>("temperature");
        QTest::addColumn<bool>("grey");
        QTest::newRow("both zero") << 0.0f << 0.0f << true;
        QTest::newRow("just below one") << 0.999f << 0.5f << true;
        QTest::newRow("one is outside") << 1.0f << 0.0f << false;
        // A negative value close to zero is outside the range, so a test on the absolute value
        // would give the wrong answer here.
        QTest::newRow("negative") << -0.1f << 0.0f << false;
        // Each ordered comparison with NaN is false, so the range check has to be written as
        // "inside the range" and not as the negation of "outside".
        QTest::newRow("NaN is not in range") << std::numeric_limits<float>::quiet_NaN() << 0.0f << false;
    }
    void qvrWithoutReadingsIsDarkGrey()
    {
        QFETCH(float, sensitivity);
        QFETCH(float, temperature);
        QFETCH(bool, grey);
        // Connected and with its clock in order, so without the grey rule the device would be
        // green, and the grey can come only from the two readings.
        DevPtr qvr = connectedDevice(HYL_DEV_QVR, 16, "10.0.0.16");
        qvr->setSensitivity(sensitivity);
        qvr->setTemperature(temperature);
        QCOMPARE(getStatusColor(*qvr), grey ? darkGrey : darkGreen);
        QCOMPARE(getDuzudStatusColor(*qvr), grey ? darkGrey : brightGreen);
        // Only for the array kind.
        DevPtr plain = connectedDevice(HYL_DEV_HYDREL_HF, 16, "10.0.0.16");
        plain->setSensitivity(0.0f);
        plain->setTemperature(0.0f);
        QCOMPARE(getStatusColor(*plain), darkGreen);
        // The message function takes a pointer and has to cope with null, which the job table
        // needs for channels without a device.
        QCOMPARE(getStatusMessage(nullptr), QStringLiteral("No device."));
    }

    // Sync 0 with network status 0 leads to the dark green status, sync 3 to yellow and network
    // status 1 to red. On the current row green is lightened, off it yellow is darkened, and red
    // stays the same.
    void nameColourOnAndOffTheCurrentRow_data()
    {
        QTest::addColumn<int>("sync");
        QTest::addColumn<int>("net");
        QTest::addColumn<QColor>("current");
        QTest::addColumn<QColor>("other");
        QTest::newRow("dark green") << 0 << 0 << brightGreen << darkGreen;
        QTest::newRow("yellow") << 3 << 0 << yellow << olive;
        QTest::newRow("red") << 0 << 1 << red << red;
    }
    void nameColourOnAndOffTheCurrentRow()
    {
        QFETCH(int, sync);
        QFETCH(int, net);
        QFETCH(QColor, current);
        QFETCH(QColor, other);
        DevPtr dev = connectedDevice(HYL_DEV_HYDREL_HF, 1, "10.0.0.1");
        dev->setSyncStatus(HylSyncStatus(sync));
        dev->setNetStat(HylNetworkStatus(net));
        // Blue is not among the expected status colours, so seeing it come back proves that the
        // caller's text colour was passed through.
        const QColor text(Qt::blue);
        QCOMPARE(CTarnJobStyledItemDelegate::nameColor(dev.get(), true, text), current);
        QCOMPARE(CTarnJobStyledItemDelegate::nameColor(dev.get(), false, text), other);
        // Without a device there is no status to show: light grey on the current row, the ordinary
        // text colour elsewhere.
        QCOMPARE(CTarnJobStyledItemDelegate::nameColor(nullptr, true, text), lightGrey);
        QCOMPARE(CTarnJobStyledItemDelegate::nameColor(nullptr, false, text), text);
    }

    // Covers a complete device, one with hardly any values and a channel whose device is absent,
    // each in its own row.
    void jobTableValues()
    {
        CJobTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        DevPtr found = connectedDevice(HYL_DEV_HYDREL_HF, 7, "10.0.0.7");
        found->setModelString("HF-7");
        found->setBattPercent(87);
        // Expected as " 21.5": one decimal, padded on the left to five characters. The humidity of
        // 100.0 fills those five characters exactly.
        found->setTemperature(21.54f);
        found->setHumidity(100.0f);
        found->setLinkType(HYL_LINK_ETHERNET);
        found->setSysTimeStatus(HylTimeSource(HYL_TIME_GPS | HYL_TIME_PPS_FLAG));
        found->setSyncStatus(HYL_SYNC_PPS_SYNCHRONIZED);
        DevPtr silent = makeDevice(HYL_DEV_HYDREL_AF, 3, "10.0.0.3");
        const HylDeviceId missing(HYL_DEV_HYDREL_HF, 99);
        // The channel list alone fixes the number and order of rows; the devices added afterwards
        // fill in the rows of their channels.
        model.setChannelList({idOf(found), idOf(silent), missing});
        model.addDeviceToDevList(found);
        model.addDeviceToDevList(silent);

        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 8);
        // Row headers count from 1 in this table, while the discovered-device table counts from 0.
        QCOMPARE(model.headerData(0, Qt::Vertical).toInt(), 1);
        QCOMPARE(model.headerData(7, Qt::Horizontal).toString(), QStringLiteral("SyncStatus"));
        QCOMPARE(model.headerData(8, Qt::Horizontal).toInt(), 8);
        QStringList row0;
        for (int c = 0; c < 8; ++c) {
            row0 << model.data(model.index(0, c)).toString();
            // 0x84 is Qt::AlignHCenter (0x04) combined with Qt::AlignVCenter (0x80). It is
            // expected in every cell, including the row that has no device.
            for (int r = 0; r < 3; ++r)
                QCOMPARE(model.data(model.index(r, c), Qt::TextAlignmentRole).toInt(), 0x84);
        }
        QCOMPARE(row0, QStringList({"Hydrel HF #7", "HF-7", "87%", " 21.5", "100.0", "Ethernet", "PPS (GPS)",
                                    "PPS Synchronized"}));
        QCOMPARE(model.data(model.index(0, 0), Qt::ToolTipRole).toString(), QStringLiteral("Time Sync'd"));
        // The status message is the tooltip of column 0 only.
        QVERIFY(!model.data(model.index(0, 1), Qt::ToolTipRole).isValid());

        QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("Hydrel AF #3"));
        QCOMPARE(model.data(model.index(1, 5)).toString(), QStringLiteral("n/a"));
        // A channel without a device shows "--" in its cells, but its tooltip still explains why.
        QCOMPARE(model.data(model.index(2, 0)).toString(), QStringLiteral("--"));
        QCOMPARE(model.data(model.index(2, 7), Qt::EditRole).toString(), QStringLiteral("--"));
        QCOMPARE(model.data(model.index(2, 0), Qt::ToolTipRole).toString(), QStringLiteral("No device."));

        // Qt::UserRole gives the channel's identity even when the device is absent, while the role
        // after it gives the device record and is invalid without one.
        QCOMPARE(model.data(model.index(2, 0), Qt::UserRole).value<HylDeviceId>(), missing);
        QVERIFY(!model.data(model.index(2, 0), Qt::UserRole + 1).isValid());
        const HylDevice copy = model.data(model.index(0, 3), Qt::UserRole + 1).value<HylDevice>();
        QCOMPARE(copy.modelString(), std::string("HF-7"));
        // Looking a type up by name works only once it is registered under that name, so this
        // fails if the registration is dropped.
        QCOMPARE(QMetaType::fromName("HylDevice"), QMetaType::fromType<HylDevice>());
        QCOMPARE(QMetaType::fromName("HylDeviceId"), QMetaType::fromType<HylDeviceId>());
        QVERIFY(!model.data(model.index(3, 0)).isValid());
        QVERIFY(!model.data(model.index(0, 0), Qt::DecorationRole).isValid());

        // Views ask for a cell's roles together: each answer is the one data gives.
        const QList<int> roles
            = {Qt::DisplayRole,    Qt::DecorationRole, Qt::EditRole,       Qt::ToolTipRole,
               Qt::StatusTipRole,  Qt::SizeHintRole,   Qt::FontRole,       Qt::TextAlignmentRole,
               Qt::BackgroundRole, Qt::ForegroundRole, Qt::CheckStateRole, Qt::UserRole};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 8; ++c) {
                // The model fills the entries in place and keeps their order, so entry i belongs
                // to role i of the list above.
                QList<QModelRoleData> asked;
                for (int role : roles)
                    asked.emplace_back(role);
                // Appended last to keep the indexes of the other roles aligned. Its device record
                // is checked below by validity and serial and not against data.
                asked.emplace_back(Qt::UserRole + 1);
                model.multiData(model.index(r, c), asked);
                for (qsizetype i = 0; i < roles.size(); ++i)
                    QVERIFY2(asked.at(i).data() == model.data(model.index(r, c), roles.at(i)),
                             qPrintable(
                                 QStringLiteral("row %1 column %2 role %3").arg(r).arg(c).arg(roles.at(i))));
                const QVariant record = asked.last().data();
                // Rows 0 and 1 have a device and row 2 does not, so the same answer is expected in
                // each column of a row.
                QCOMPARE(record.isValid(), r < 2);
                if (record.isValid())
                    QCOMPARE(record.value<HylDevice>().serial(), r == 0 ? 7 : 3);
            }
        }
    }

    // Takes channels and devices through adding, selecting, removing and emptying behind a sorted
    // view. The steps share one model, and each starts from the lists the previous one left.
    void jobTableChannelsAndDevices()
    {
        CJobTableModel model;
        QTableView view;
        model.setTblViewAndProxy(&view);
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(view.model());
        proxy->sort(0, Qt::DescendingOrder);
        QAbstractItemModelTester direct(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester proxied(proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy listChanged(&model, &DuzudTableModel::deviceListChanged);
        QSignalSpy added(&model, &CJobTableModel::signalDevAdded);
        QSignalSpy trig(&model, &CJobTableModel::triggersChanged);

        DevPtr a = connectedDevice(HYL_DEV_HYDREL_HF, 1, "10.0.0.1");
        DevPtr b = connectedDevice(HYL_DEV_HYDREL_HF, 2, "10.0.0.2");
        DevPtr c = connectedDevice(HYL_DEV_HYDREL_HF, 3, "10.0.0.3");
        // The channel carries other network settings than the device found later, yet both have
        // the same type and serial and must be brought together by these.
        HylDeviceId cWithMac = idOf(c);
        cWithMac.setNetHostInfo(KvlNetHostInfo(KvlIpAddr("10.0.0.30"), KvlIpAddr("255.0.0.0"), KvlIpAddr(),
                                               KvlIpAddr(), mac("02:00:00:00:00:03"), KvlAddressModeStatic));
        model.setChannelList({idOf(a), idOf(b), cWithMac});
        QCOMPARE(listChanged.count(), 1);
        QCOMPARE(proxy->rowCount(), 3);

        // Found in another order: the list follows the channels once all are there.
        model.addDeviceToDevList(c);
        // The device came without a MAC; adding it gave it the settings stored in its channel.
        QCOMPARE(c->netHostInfo().macAddress(), mac("02:00:00:00:00:03"));
        // A device already in the list is not taken again, so signalDevAdded stays at one.
        model.addDeviceToDevList(c);
        QCOMPARE(added.count(), 1);
        model.addDeviceToDevList(b);
        model.addDeviceToDevList(a);
        QCOMPARE(added.count(), 3);
        // The devices arrived as c, b, a. With the third one the list became complete and was put
        // into the channel order a, b, c.
        QCOMPARE(model.deviceByIndex(0), a);
        QCOMPARE(model.deviceByIndex(2), c);
        QVERIFY(!model.deviceByIndex(3));
        QCOMPARE(model.devIdByIndex(1), idOf(b));
        // Past the end, a default identity is returned, where deviceByIndex gives null.
        QCOMPARE(model.devIdByIndex(5), HylDeviceId());

        model.deviceUpdated(idOf(b));
        // An identity without a channel must pass without effect, and for triggers also without a
        // signal.
        model.deviceUpdated(HylDeviceId(HYL_DEV_HYDREL_HF, 42));
        model.deviceTrigUpdated(HylDeviceId(HYL_DEV_HYDREL_HF, 42));
        QCOMPARE(trig.count(), 0);
        model.deviceTrigUpdated(idOf(b));
        QCOMPARE(trig.count(), 1);
        QCOMPARE(trig.at(0).at(0).value<DevPtr>(), b);

        // Selection through the descending proxy: proxy row 0 is channel 2.
        view.selectRow(0);
        // selectedIndex reports the row of the view, 0, whereas curInd below holds the row of the
        // model, 2.
        QCOMPARE(model.selectedIndex(&view), 0);
        QCOMPARE(model.selectedDevice(&view), c);
        QCOMPARE(model.curInd(), 2);

        // Removing a device that was found takes its channel away as well, so both lists shrink
        // from three to two.
        model.removeDevice(idOf(b));
        QCOMPARE(model.numChannels(), 2);
        QCOMPARE(model.numDevices(), 2);
        QCOMPARE(proxy->rowCount(), 2);
        model.moveUp(1);
        // The channels are a and then c, so re-ordering must put a in front whatever the move did
        // to the device list.
        model.resortToChanList();
        QCOMPARE(model.deviceByIndex(0), a);

        // An empty channel list empties the devices and keeps the rows.
        model.setChannelList({});
        QCOMPARE(model.numChannels(), 2);
        QCOMPARE(model.numDevices(), 0);
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("--"));

        // Equal lengths, but no device of that identity (one channel, one stray device): the channel stays.
        model.setChannelList({idOf(c)});
        model.addDeviceToDevList(b);
        // Channel and device list both have length 1, but the device is another one. Comparing
        // lengths alone would wrongly take the channel away.
        model.removeDevice(idOf(c));
        QCOMPARE(model.channelList(), QList<HylDeviceId>{idOf(c)});
        model.setChannelList({idOf(a), idOf(c)});

        // A channel not found yet is removed on its own.
        model.addDeviceToDevList(a);
        model.removeDevice(idOf(c));
        QCOMPARE(model.channelList(), QList<HylDeviceId>{idOf(a)});
        // Unlike an empty channel list, clear drops the rows as well as the devices.
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(proxy->rowCount(), 0);
    }

    // Re-ordering is tied to the device count reaching the channel count, with at least two
    // channels. Stray devices show what happens when the counts agree but the identities do not.
    void resortNeedsAllChannelsAndMoreThanOne()
    {
        CJobTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        DevPtr a = connectedDevice(HYL_DEV_HYDREL_HF, 1, "10.0.0.1");
        DevPtr stray = connectedDevice(HYL_DEV_HYDREL_HF, 9, "10.0.0.9");
        model.setChannelList({idOf(a)});
        model.addDeviceToDevList(stray);
        model.resortToChanList();
        QCOMPARE(model.deviceByIndex(0), stray);
        // With two channels and a stray device, the stray one is dropped by the re-ordering.
        DevPtr b = connectedDevice(HYL_DEV_HYDREL_HF, 2, "10.0.0.2");
        model.setChannelList({idOf(a), idOf(b)});
        model.addDeviceToDevList(stray);
        // Makes two devices for two channels, which starts the re-ordering. It collects devices
        // channel by channel: the first channel has none, the second has b, and the stray device
        // belongs to neither.
        model.addDeviceToDevList(b);
        QCOMPARE(model.numDevices(), 1);
        QCOMPARE(model.deviceByIndex(0), b);

        // Selection with a channel whose device is missing.
        QTableView view;
        view.setModel(&model);
        QSignalSpy cur(&model, &DuzudTableModel::signalCurIndex);
        // Row 1 is the channel of b, while b is device 0 in the list. The selection therefore has
        // to find the device by the channel's identity and not by row number.
        view.selectRow(1);
        QCOMPARE(model.selectedDevice(&view), b);
        QCOMPARE(cur.count(), 1);
        view.selectRow(0);
        // The channel is there without its device, so the device is null while the identity can
        // still be read.
        QVERIFY(!model.selectedDevice(&view));
        QCOMPARE(model.selectedDevId(&view), idOf(a));
        view.clearSelection();
        QCOMPARE(model.selectedIndex(&view), -1);
        QCOMPARE(model.selectedDevId(&view), HylDeviceId());
    }

    void jobTablePainting_data() { GuiRender::addThemeRows(); }
    // Four rows give four different squares: connected, unreachable, a QVR without readings, and a
    // channel with no device, which takes the palette's text colour.
    void jobTablePainting()
    {
        QFETCH(int, theme);
        const QString themeName = QString::fromLatin1(GuiRender::themeName(Theme(theme)));
        CJobTableModel model;
        DevPtr good = connectedDevice(HYL_DEV_HYDREL_HF, 1, "10.0.0.1");
        DevPtr lost = connectedDevice(HYL_DEV_HYDREL_HF, 2, "10.0.0.2");
        lost->setNetStat(HYL_NET_UNREACHABLE);
        DevPtr qvr = connectedDevice(HYL_DEV_QVR, 16, "10.0.0.16");
        qvr->setSensitivity(0.0f);
        qvr->setTemperature(0.0f);
        const HylDeviceId missing(HYL_DEV_HYDREL_AF, 44);
        model.setChannelList({idOf(good), idOf(lost), idOf(qvr), missing});
        model.addDeviceToDevList(good);
        model.addDeviceToDevList(lost);
        model.addDeviceToDevList(qvr);

        auto *delegate = new CTarnJobStyledItemDelegate;
        auto view = shownView(&model, delegate, 900);
        GuiRender::applyTheme(view.get(), Theme(theme));
        QImage image
            = GuiRender::render(view.get(), QStringLiteral("CTarnJobStyledItemDelegate-%1").arg(themeName));
        // Read after the theme is applied, since the expected colour of the last row follows the
        // palette in use.
        const QColor windowText = view->palette().color(QPalette::Active, QPalette::WindowText);
        // The column was sized to its contents, so its width reflects the delegate's minimum of
        // 175 for the name column.
        QVERIFY(view->columnWidth(0) >= 175);
        QCOMPARE(pixelAt(image, squarePoint(view.get(), 0)), brightGreen);
        QCOMPARE(pixelAt(image, squarePoint(view.get(), 1)), amber);
        QCOMPARE(pixelAt(image, squarePoint(view.get(), 2)), darkGrey);
        QCOMPARE(pixelAt(image, squarePoint(view.get(), 3)), windowText);
        // The other columns keep the standard painting: the battery cell shows no status colour.
        QVERIFY(pixelAt(image, squarePoint(view.get(), 0, 2)) != brightGreen);

        QStyleOptionViewItem option;
        option.initFrom(view.get());
        // The absent device shows only "--", so a width of 175 can come only from the minimum and
        // not from the text.
        QVERIFY(delegate->sizeHint(option, model.index(3, 0)).width() >= 175);
        // Other columns get the standard width plus 5, measured against a plain delegate with the
        // same option so that the font does not matter.
        QCOMPARE(delegate->sizeHint(option, model.index(3, 1)).width(),
                 QStyledItemDelegate().sizeHint(option, model.index(3, 1)).width() + 5);

        // The current row is announced by the selection; the rendering still carries the squares.
        view->selectRow(0);
        QCOMPARE(model.selectedDevice(view.get()), good);
        // With the array regime on and row 0 selected, the squares of the first and last rows must
        // keep their colours.
        model.setArrayRegime(true);
        image = GuiRender::render(
            view.get(), QStringLiteral("CTarnJobStyledItemDelegate-current-array-%1").arg(themeName));
        QCOMPARE(pixelAt(image, squarePoint(view.get(), 0)), brightGreen);
        QCOMPARE(pixelAt(image, squarePoint(view.get(), 3)), windowText);
    }
};

// Generates main with an application object and runs the slots of the class. The moc file included
// after it is needed because the Q_OBJECT classes are declared in this source file and not in a
// header.
QTEST_MAIN(TestDeviceTables)
#include "tst_devicetables.moc"
