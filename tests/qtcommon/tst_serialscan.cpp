/*
 * Exercises the two layers of the serial search: HylSerialPortChecker, which enquires one port at
 * one baud rate after another, and HylSerialPortScanner, which selects ports by number, name or
 * vendor and has them checked. Simulated devices sit at the far end of pty pairs, and faults added
 * to them silence, delay or replace their answers to the 'E' enquiry. The outcome is read from the
 * signals, the captured log and the count of enquiries a device received. Whether a port was
 * closed again is tested by opening it.
 */
#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "qtcommon/devicelink/HylSerialPortChecker.h"
#include "qtcommon/devicelink/HylSerialPortScanner.h"
#include "support/ControlEncoder.h"
#include "support/LogCapture.h"
#include "support/SimControlPeer.h"
#include "support/SimPtyPair.h"

// Lets test data columns carry fault lists. The macro specializes a Qt template, so it has to
// stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(QList<SimFault>)

namespace {

// A device at the far end of a pty pair.
struct PtyDevice
{
    // Declared before the peer, so it is destroyed after it and the peer never outlives its line.
    SimPtyPair pty;
    std::unique_ptr<SimControlPeer> peer;

    // Gives false if either the pair or the peer cannot be set up. The default identity serves
    // tests in which the device never gets to answer.
    bool start(const SimIdentity &identity = {})
    {
        if (!pty.start())
            return false;
        peer = SimControlPeer::onSerialPort(pty.devicePath(), identity);
        return peer != nullptr;
    }
    QString host() const { return pty.hostPath(); }
};

SimIdentity identity(uint16_t serial, uint8_t devType = 5)
{
    SimIdentity id;
    id.serial = serial;
    id.devType = devType;
    return id;
}

// The description is filled in because a COM port without one is skipped by the range filter. A
// vendor id counts only together with its flag, so the defaults describe a port without an id.
HylSerialPortDesc port(const QString &name, const QString &location = {}, bool hasVid = false,
                       quint16 vid = 0)
{
    HylSerialPortDesc desc;
    desc.portName = name;
    desc.systemLocation = location;
    desc.description = QStringLiteral("USB serial");
    desc.hasVendorId = hasVid;
    desc.vendorId = vid;
    return desc;
}

// Whether the program could open the port now: QSerialPort locks a port while it is open.
bool portIsFree(const QString &path)
{
    QSerialPort probe(path);
    // A path that cannot be opened for another reason also reads as not free, so the tests ask
    // this about pairs that are still up.
    if (!probe.open(QIODevice::ReadWrite))
        return false;
    probe.close();
    return true;
}

// Keeps the order, so comparing the names also checks that a filter does not reorder the ports.
QStringList names(const QList<HylSerialPortDesc> &ports)
{
    QStringList out;
    for (const auto &p : ports)
        out << p.portName;
    return out;
}

} // namespace

class TestSerialScan : public QObject
{
    Q_OBJECT

private slots:
    // A pty ignores the rate, so "the device answers at the n-th rate" is "it answers the n-th enquiry".
    void checkerProbesRates_data()
    {
        QTest::addColumn<QList<unsigned>>("rates");
        QTest::addColumn<QList<SimFault>>("faults");
        QTest::addColumn<int>("foundAtRate"); // index into rates, -1: nothing found
        QTest::addColumn<int>("enquiries");

        const QList<unsigned> three{19200, 115200, 230400};
        QTest::newRow("answers at once") << three << QList<SimFault>{} << 0 << 1;
        QTest::newRow("one rate, silent")
            << QList<unsigned>{115200} << QList<SimFault>{{SimFault::Silent, 'E', -1}} << -1 << 1;
        // Two enquiries are swallowed, those at 19200 and 115200. The third, at 230400, is
        // answered: index 2 after 3 enquiries.
        QTest::newRow("answers at the third rate")
            << three << QList<SimFault>{{SimFault::Silent, 'E', 2}} << 2 << 3;
        QTest::newRow("silent at every rate")
            << three << QList<SimFault>{{SimFault::Silent, 'E', -1}} << -1 << 3;
        // An answer of another command is not the device's enquiry answer: the next rate is tried.
        SimFault otherCode{SimFault::Replace, 'E', 1};
        // A well-formed frame with the wrong code. It answers the enquiry at 19200, and the real
        // answer then comes at 115200: index 1 after 2 enquiries.
        otherCode.bytes = ControlEncoder::frame('A', ControlEncoder::setTimePayload(7));
        QTest::newRow("another code ignored")
            << QList<unsigned>{19200, 115200} << QList<SimFault>{otherCode} << 1 << 2;
        // Bytes that never form an answer: the checker moves on after a bounded wait.
        SimFault stray{SimFault::Replace, 'E', 1};
        // The hex escape ends before the z, which is not a hex digit, so these are four bytes.
        stray.bytes = "xy\x01z";
        QTest::newRow("stray bytes, then an answer")
            << QList<unsigned>{19200, 115200} << QList<SimFault>{stray} << 1 << 2;
        // The row above holds its own copy of the fault, so changing it here does not alter that
        // row.
        stray.times = -1;
        stray.bytes = "no frame here";
        QTest::newRow("stray bytes only") << QList<unsigned>{115200} << QList<SimFault>{stray} << -1 << 1;
    }

    void checkerProbesRates()
    {
        QFETCH(QList<unsigned>, rates);
        QFETCH(QList<SimFault>, faults);
        QFETCH(int, foundAtRate);
        QFETCH(int, enquiries);

        PtyDevice dev;
        QVERIFY2(dev.start(identity(4321)), qPrintable(dev.pty.output()));
        // Added before the check starts, since the first enquiry may arrive right after it.
        for (const SimFault &f : faults)
            dev.peer->addFault(f);
        // Must exist before the check starts, or the log lines compared at the end would be
        // missed.
        LogCapture log;
        HylSerialPortChecker checker(dev.host(), rates);
        QSignalSpy found(&checker, &HylSerialPortChecker::enquireResponse);
        QSignalSpy nothing(&checker, &HylSerialPortChecker::noDeviceResponse);
        QElapsedTimer clock;
        clock.start();
        checker.enquireAllRates();

        // In the worst case a rate costs both waits, first for a response and then for the rest of
        // an answer; the 5 seconds are slack for a slow machine.
        const int limit
            = rates.size()
                  * (HylSerialPortChecker::kResponseTimeoutMs + HylSerialPortChecker::kAnswerTimeoutMs)
              + 5000;
        QTRY_VERIFY_WITH_TIMEOUT(found.size() + nothing.size() > 0, limit);
        // Exactly one report for the whole check, whichever kind it is, not one for each rate.
        QCOMPARE(found.size() + nothing.size(), 1);
        QVERIFY(checker.isFinished());
        // The count shows that the checker stops at the rate that answered and tries none beyond
        // it.
        QCOMPARE(dev.peer->framesWithCode('E').size(), enquiries);
        // Closed at the end.
        QTRY_VERIFY(portIsFree(dev.host()));
        if (foundAtRate < 0) {
            QCOMPARE(nothing.front().at(0).toString(), dev.host());
            // Every rate had its full response wait (less the 5 % a coarse timer may fire early).
            QVERIFY(clock.elapsed() >= rates.size() * HylSerialPortChecker::kResponseTimeoutMs * 95 / 100);
            QVERIFY(QString::fromStdString(log.text()).contains("Nothing found on " + dev.host()));
        } else {
            const auto resp = found.front().at(0).value<std::shared_ptr<const HylEnquireCmd>>();
            QVERIFY(resp);
            QCOMPARE(resp->serial(), 4321);
            QCOMPARE(found.front().at(1).toString(), dev.host());
            // The rate reported is the one in use when the answer came, not the first of the list.
            QCOMPARE(found.front().at(2).value<uint32_t>(), rates[foundAtRate]);
        }
        // Looks for the rates after the first. With an answer at the third rate of 19200, 115200
        // and 230400, these are the latter two.
        for (int i = 1; i < enquiries; ++i)
            QVERIFY(QString::fromStdString(log.text())
                        .contains(QStringLiteral("ENQUIRE PORT %1@ %2").arg(dev.host()).arg(rates[i])));
    }

    // A port that cannot be opened ends the check at once, also with more rates than the adapter's
    // reopen-after-failed-sends count.
    void checkerUnopenablePort()
    {
        const QString name = QStringLiteral("/nonexistent/kvl-tty");
        HylSerialPortChecker checker(name, {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200});
        QSignalSpy found(&checker, &HylSerialPortChecker::enquireResponse);
        QSignalSpy nothing(&checker, &HylSerialPortChecker::noDeviceResponse);
        checker.enquireAllRates();
        // Compared without waiting: the failure is reported before the call returns, and once in
        // spite of eight rates.
        QCOMPARE(nothing.size(), 1);
        QCOMPARE(nothing.front().at(0).toString(), name);
        // No timer is left to bring a second report.
        QTest::qWait(HylSerialPortChecker::kWriteTimeoutMs + 50);
        QCOMPARE(nothing.size(), 1);
        QCOMPARE(found.size(), 0);
    }

    void comPortNumbers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        // A COM name gives its digits as they are, and 0 stands for a name without a usable
        // number. COM100 is still a number here; limits are applied by the range filter.
        QTest::newRow("COM1") << "COM1" << 1;
        QTest::newRow("COM99") << "COM99" << 99;
        QTest::newRow("COM100") << "COM100" << 100;
        QTest::newRow("no digits") << "ttyHost" << 0;
        // The digits exceed 32 bits, and the result must be 0 and not a wrapped number that might
        // pass a range.
        QTest::newRow("too many digits") << "COM99999999999" << 0;
        // Linux counts from 0, so built-in ports are shifted by one: ttyS0 gives 0 + 1 = 1.
        QTest::newRow("built-in ttyS0") << "ttyS0" << 1;
        QTest::newRow("built-in ttyS1") << "ttyS1" << 2;
        // USB ports are shifted by three to come after the first two built-in ones: ttyUSB0 gives
        // 3 and ttyUSB1 gives 4. Adapters and modems share these numbers, so ttyUSB0 and ttyACM0
        // are both 3.
        QTest::newRow("first USB adapter") << "ttyUSB0" << 3;
        QTest::newRow("first USB modem") << "ttyACM0" << 3;
        QTest::newRow("second USB adapter") << "ttyUSB1" << 4;
        QTest::newRow("path") << "/dev/ttyUSB0" << 3;
        QTest::newRow("digits of the folder ignored") << "/tmp/x42/ttyHost" << 0;
    }

    void comPortNumbers()
    {
        QFETCH(QString, name);
        QFETCH(int, number);
        QCOMPARE(int(HylSerialPortScanner::comPortNumber(name)), number);
    }

    void listingFilters()
    {
        LogCapture log;
        // The missing description matters for a COM name alone: COM5 is dropped although 5 is in
        // range, while ttyUSB2, which also counts as 5, is kept without one.
        auto vanished = port("COM5");
        vanished.description = QString();
        auto linuxUndescribed = port("ttyUSB2");
        linuxUndescribed.description = QString();
        const QList<HylSerialPortDesc> ports{port("COM1"),  port("COM2"),    port("COM99"), port("COM100"),
                                             port("ttyS0"), port("ttyUSB0"), vanished,      linuxUndescribed};
        // Both bounds belong to the range, so COM2 and COM99 stay. COM1 and ttyS0 count as 1 and
        // fall below it, COM100 lies above it.
        QCOMPARE(names(HylSerialPortScanner::portsInComRange(ports, 2, 99)),
                 (QStringList{"COM2", "COM99", "ttyUSB0", "ttyUSB2"}));
        QVERIFY(QString::fromStdString(log.text()).contains("Skipping port 100 - Str: COM100"));
        QVERIFY(QString::fromStdString(log.text()).contains("Skipping port 5 - Str: COM5"));
        QCOMPARE(names(HylSerialPortScanner::portsInComRange(ports, 3, 3)), (QStringList{"ttyUSB0"}));
        QCOMPARE(names(HylSerialPortScanner::portsNamed(ports, "COM2")), (QStringList{"COM2"}));
        // Names are compared with regard to case.
        QVERIFY(HylSerialPortScanner::portsNamed(ports, "com2").isEmpty());

        log.clear();
        // The first id is decimal and the other hexadecimal: 0x0403 is 1027, not 1003. ttyS0 has
        // no vendor id at all and must be skipped as well.
        const QList<HylSerialPortDesc> usb{port("ttyUSB0", {}, true, 1003), port("ttyUSB1", {}, true, 0x0403),
                                           port("ttyS0"), port("ttyACM0", {}, true, 1003)};
        QCOMPARE(names(HylSerialPortScanner::portsWithVid(usb, 1003)), (QStringList{"ttyUSB0", "ttyACM0"}));
        const QString text = QString::fromStdString(log.text());
        // A rejected port leaves two lines, one for being found and one for being skipped.
        QVERIFY(text.contains("Found a port with name: ttyUSB1"));
        QVERIFY(text.contains("Success, using port with name: ttyACM0"));
        QVERIFY(text.contains("Skipping port with name: ttyUSB1"));
        QVERIFY(text.contains("Skipping port with name: ttyS0"));
    }

    // Two devices behind USB ports of vendor 1003 and a third port of another vendor: both devices are
    // found and the scan completes once; a scan asked for meanwhile is refused.
    void scanVidTwoDevices()
    {
        PtyDevice a, b, other;
        QVERIFY(a.start(identity(101)));
        QVERIFY(b.start(identity(202, 13)));
        QVERIFY(other.start(identity(303)));
        // The first answer of b is delayed, so the scan has to stay open after a is found, and the
        // second report is that of b.
        b.peer->addFault({SimFault::Late, 'E', 1, 300});
        HylSerialPortScanner scanner;
        QCOMPARE(scanner.baudRates(), (QList<unsigned>{19200, 115200, 230400, 460800, 921600}));
        // One rate keeps the test short; the comparison above has already covered the default
        // list.
        scanner.setBaudRates({115200});
        scanner.setPortLister(
            [ports = QList<HylSerialPortDesc>{
                 port("ttyUSB0", a.host(), true, 1003), port("ttyACM0", b.host(), true, 1003),
                 port("ttyUSB1", other.host(), true, 0x0403)}] { return ports; });
        QSignalSpy found(&scanner, &HylSerialPortScanner::deviceFound);
        QSignalSpy complete(&scanner, &HylSerialPortScanner::scanComplete);
        LogCapture log;
        scanner.scanPortVid(1003);
        QVERIFY(scanner.isScanning());
        // The refusal shows in the log alone: the running scan goes on and completes once.
        scanner.scanPortsAll();
        QVERIFY(QString::fromStdString(log.text()).contains("Scan already in progress!"));

        QTRY_COMPARE_WITH_TIMEOUT(complete.size(), 1, 10000);
        QVERIFY(!scanner.isScanning());
        QCOMPARE(found.size(), 2);
        QMap<QString, uint16_t> serials;
        for (const auto &args : found) {
            const auto device = args.at(0).value<std::shared_ptr<HylDevice>>();
            QVERIFY(device);
            serials.insert(args.at(1).toString(), device->serial());
            QCOMPARE(args.at(2).value<uint32_t>(), 115200u);
        }
        // Keyed by port, so each serial is checked against the port it was found on, whatever the
        // order of the reports.
        QCOMPARE(serials, (QMap<QString, uint16_t>{{a.host(), 101}, {b.host(), 202}}));
        QCOMPARE(found.at(1).at(0).value<std::shared_ptr<HylDevice>>()->devType(), HylDeviceType(13));
        // The port of the other vendor was left out before any check, so its device received
        // nothing.
        QCOMPARE(other.peer->frames().size(), 0);
        QTRY_VERIFY(portIsFree(a.host()) && portIsFree(b.host()));
        // Leaves time for a second completion to arrive, should one be on its way.
        QTest::qWait(100);
        QCOMPARE(complete.size(), 1);

        // The scanner is ready for the next scan.
        scanner.scanPortName("ttyUSB0");
        // The spies keep counting across scans: one completion more makes 2, and the single device
        // on ttyUSB0 makes 2 + 1 = 3 found.
        QTRY_COMPARE_WITH_TIMEOUT(complete.size(), 2, 10000);
        QCOMPARE(found.size(), 3);
    }

    void scanEndsAtOnce_data()
    {
        QTest::addColumn<QList<unsigned>>("rates");
        QTest::addColumn<QString>("name");
        // In both rows there is nothing to check, so no checker will ever report an end. The scan
        // must still complete by itself, or a caller would wait for good.
        QTest::newRow("no rates") << QList<unsigned>{} << "ttyUSB0";
        QTest::newRow("no port passes") << QList<unsigned>{115200} << "ttyUSB9";
    }

    void scanEndsAtOnce()
    {
        QFETCH(QList<unsigned>, rates);
        QFETCH(QString, name);
        HylSerialPortScanner scanner(rates);
        scanner.setPortLister([] { return QList<HylSerialPortDesc>{port("ttyUSB0", "/nonexistent/a")}; });
        QSignalSpy complete(&scanner, &HylSerialPortScanner::scanComplete);
        QSignalSpy found(&scanner, &HylSerialPortScanner::deviceFound);
        scanner.scanPortName(name);
        QTRY_COMPARE(complete.size(), 1);
        QVERIFY(!scanner.isScanning());
        QCOMPARE(found.size(), 0);
    }

    // A device of another type than the one searched for is not reported, and its port no longer
    // holds the scan open; an unopenable port beside it ends at once.
    void scanTypeMismatch()
    {
        PtyDevice dev;
        QVERIFY(dev.start(identity(55, 5)));
        HylSerialPortScanner scanner({115200});
        scanner.setSearchDevType(HylDeviceType(13));
        QCOMPARE(scanner.searchDevType(), HylDeviceType(13));
        scanner.setPortLister([host = dev.host()] {
            return QList<HylSerialPortDesc>{port("ttyUSB0", host), port("ttyUSB1", "/nonexistent/kvl")};
        });
        QSignalSpy complete(&scanner, &HylSerialPortScanner::scanComplete);
        QSignalSpy found(&scanner, &HylSerialPortScanner::deviceFound);
        scanner.scanPortsAll();
        QTRY_COMPARE_WITH_TIMEOUT(complete.size(), 1, 10000);
        QCOMPARE(found.size(), 0);
        // The device was asked and did answer; it is its type, 5 instead of 13, that keeps it from
        // being reported.
        QCOMPARE(dev.peer->framesWithCode('E').size(), 1);
    }

    // A cancelled scan stops its checkers and reports nothing more; the next scan shares nothing with it.
    void cancelThenScanAgain()
    {
        PtyDevice dev;
        QVERIFY(dev.start(identity(77)));
        // Just the first enquiry is swallowed, so a checker that ran on after the cancel would get
        // an answer at 230400 and give itself away.
        dev.peer->addFault({SimFault::Silent, 'E', 1});
        HylSerialPortScanner scanner({115200, 230400});
        scanner.setPortLister(
            [host = dev.host()] { return QList<HylSerialPortDesc>{port("ttyUSB0", host)}; });
        QSignalSpy complete(&scanner, &HylSerialPortScanner::scanComplete);
        QSignalSpy cancelled(&scanner, &HylSerialPortScanner::scanCancelled);
        QSignalSpy found(&scanner, &HylSerialPortScanner::deviceFound);
        scanner.scanPortsAll();
        // Cancelling after the enquiry has arrived hits the checker while it waits for the answer.
        QTRY_COMPARE(dev.peer->framesWithCode('E').size(), 1);
        scanner.cancelSearch();
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(!scanner.isScanning());
        // The port is released a little after the cancel returns, so this is polled.
        QTRY_VERIFY(portIsFree(dev.host()));

        // The cancelled checker's second rate would have been answered: it never is asked.
        QTest::qWait(HylSerialPortChecker::kResponseTimeoutMs * 21 / 20); // a coarse timer's 5 % late
        QCOMPARE(dev.peer->framesWithCode('E').size(), 1);
        QCOMPARE(found.size(), 0);
        // A cancelled scan ends with scanCancelled and not with scanComplete, so the count of 1
        // below belongs to the second scan alone.
        QCOMPARE(complete.size(), 0);

        scanner.scanPortsAll();
        QTRY_COMPARE_WITH_TIMEOUT(complete.size(), 1, 10000);
        QCOMPARE(found.size(), 1);
        // The fault is used up, and the new scan starts again from the first rate, which is now
        // answered.
        QCOMPARE(found.front().at(2).value<uint32_t>(), 115200u);
    }

    // Deleting a scanner in the middle of a probe ends its worker thread and closes the ports.
    void destroyWhileProbing()
    {
        PtyDevice dev;
        QVERIFY(dev.start());
        dev.peer->addFault({SimFault::Silent, 'E', -1});
        auto scanner = std::make_unique<HylSerialPortScanner>(QList<unsigned>{115200});
        scanner->setPortLister(
            [host = dev.host()] { return QList<HylSerialPortDesc>{port("ttyUSB0", host)}; });
        scanner->scanPortsAll();
        QTRY_COMPARE(dev.peer->framesWithCode('E').size(), 1);
        // Shows that the probe really holds the port, without which the check after the deletion
        // would prove nothing.
        QVERIFY(!portIsFree(dev.host()));
        scanner.reset();
        // Not polled on purpose: the destructor itself has to end the worker and close the port
        // before it returns.
        QVERIFY(portIsFree(dev.host()));
    }
};

QTEST_MAIN(TestSerialScan)
#include "tst_serialscan.moc"
