/*
 * Runs a scan as a chain of asynchronous steps: a scan call picks a filter, startScan lists and
 * filters the ports in a pool task, and the future watcher passes the result to
 * handlePortInfoList, which makes the checkers. Their reports come back queued and go through
 * portDone until m_checkers, the ports still awaited, is empty. m_scanCheckers keeps a checker
 * reachable for deletion after it has left that map. Once moved to the worker thread, checkers are
 * driven by queued calls and deleteLater, because a direct call would use their port and timers
 * from the wrong thread.
 */
#include "HylSerialPortScanner.h"

#include <QSerialPortInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include "HylSerialPortChecker.h"
#include "KvlThreadEnd.h"
#include "qtcommon/logging/KvlLogCategories.h"

namespace {

// How long the scanner's end waits for its worker thread.
constexpr qint64 kThreadQuitWaitMs = 5000;

} // namespace

HylSerialPortDesc HylSerialPortDesc::fromInfo(const QSerialPortInfo &info)
{
    HylSerialPortDesc desc;
    desc.portName = info.portName();
    desc.systemLocation = info.systemLocation();
    desc.description = info.description();
    desc.hasVendorId = info.hasVendorIdentifier();
    desc.vendorId = info.vendorIdentifier();
    return desc;
}

HylSerialPortScanner::HylSerialPortScanner(QObject *parent)
    : QObject(parent)
{
    initialize();
}

HylSerialPortScanner::HylSerialPortScanner(const QList<unsigned int> &baudRates, QObject *parent)
    : QObject(parent)
    , m_baudRates(baudRates)
{
    initialize();
}

void HylSerialPortScanner::initialize()
{
    // Queued signals copy their arguments into events, so these types must be known to the
    // meta-object system before a checker reports across threads.
    qRegisterMetaType<std::shared_ptr<const HylEnquireCmd>>();
    qRegisterMetaType<std::shared_ptr<HylDevice>>();
    qRegisterMetaType<uint32_t>("uint32_t");
    m_lister = &HylSerialPortScanner::platformPorts;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("serial port scan"));
    m_thread->start(QThread::InheritPriority);
    // Connected before any outside receiver can be, and slots run in connection order, so
    // isScanning() is already false when a receiver of scanComplete runs and that receiver can
    // start the next scan at once.
    connect(
        this, &HylSerialPortScanner::scanComplete, this, [this] { m_scanning = false; },
        Qt::DirectConnection);
    connect(&m_futureWatcher, &QFutureWatcher<QList<HylSerialPortDesc>>::finished, this, [this] {
        // The listing of a cancelled scan (or of one replaced since) brings nothing.
        if (m_listingScanId != m_scanId || !m_scanning)
            return;
        handlePortInfoList(m_futureWatcher.result());
    });
}

HylSerialPortScanner::~HylSerialPortScanner()
{
    // A listing that finishes from here on must not create checkers in a scanner being destroyed.
    m_futureWatcher.disconnect(this);
    // Checkers own ports and timers of the worker thread: they are deleted there, before it ends (a
    // thread deletes what is left to delete later when it finishes). The quit is queued behind them, and
    // the wait for it bounded: a thread that overruns is reported and deletes itself once it ends.
    for (const auto &checker : std::as_const(m_scanCheckers)) {
        if (!checker)
            continue;
        disconnect(checker, nullptr, this, nullptr);
        checker->deleteLater();
    }
    m_scanCheckers.clear();
    QThread *thread = m_thread;
    // Connected before the quit, so it is in place however late the thread ends. When the wait
    // succeeds, the direct delete also discards the deletion this has posted, so the object is not
    // deleted twice.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater, Qt::DirectConnection);
    if (kvlQuitThreadAndWait(thread, kThreadQuitWaitMs))
        delete thread;
    else
        KVL_WARNING("serial") << "serial port scan thread did not end within " << kThreadQuitWaitMs
                              << " ms; it ends and deletes itself on its own";
}

void HylSerialPortScanner::setPortLister(PortLister lister)
{
    // An empty function restores the platform's list. A listing already running keeps the lister
    // it was started with.
    m_lister = lister ? std::move(lister) : PortLister(&HylSerialPortScanner::platformPorts);
}

QList<HylSerialPortDesc> HylSerialPortScanner::platformPorts()
{
    QList<HylSerialPortDesc> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append(HylSerialPortDesc::fromInfo(info));
    return ports;
}

void HylSerialPortScanner::scanPortsAll()
{
    startScan([](const QList<HylSerialPortDesc> &ports) { return ports; });
}

void HylSerialPortScanner::scanPortVid(quint16 vendorId)
{
    startScan([vendorId](const QList<HylSerialPortDesc> &ports) { return portsWithVid(ports, vendorId); });
}

void HylSerialPortScanner::scanComPortRange(quint16 first, quint16 last)
{
    startScan(
        [first, last](const QList<HylSerialPortDesc> &ports) { return portsInComRange(ports, first, last); });
}

void HylSerialPortScanner::scanPortName(const QString &portName)
{
    startScan([portName](const QList<HylSerialPortDesc> &ports) { return portsNamed(ports, portName); });
}

void HylSerialPortScanner::startScan(Filter filter)
{
    if (m_scanning) {
        KVL_DEBUG("serial") << "Scan already in progress!";
        return;
    }
    // A checker needs at least one rate, so the scan ends here, with scanComplete emitted before
    // the calling scan function returns.
    if (m_baudRates.isEmpty()) {
        emit scanComplete();
        return;
    }
    m_scanning = true;
    // Example: a first scan has id 1, cancelling it makes the count 2, and the next scan lists
    // under 3, so the listing started under 1 no longer matches.
    m_listingScanId = ++m_scanId;
    // The task holds copies of the lister and the filter and no pointer to the scanner, so it may
    // outlive a cancelled scan or the scanner itself.
    m_futureWatcher.setFuture(
        QtConcurrent::run([lister = m_lister, filter = std::move(filter)] { return filter(lister()); }));
}

// Works on the part after the last slash and joins all its digits: "/dev/ttyUSB0" gives 0 and so
// 3, "ttyS0" gives 1, "COM12" gives 12.
quint16 HylSerialPortScanner::comPortNumber(const QString &portName)
{
    const QString base = portName.section(QLatin1Char('/'), -1);
    QString digits;
    for (const QChar c : base)
        if (c.isDigit() && c.unicode() < 128)
            digits.append(c);
    if (digits.isEmpty())
        return 0;
    bool ok = false;
    const int number = digits.toInt(&ok);
    if (!ok)
        return 0;
    if (base.startsWith(QLatin1String("COM")))
        return quint16(number);
    if (base.startsWith(QLatin1String("ttyS")))
        return quint16(number + 1);
    return quint16(number + 3);
}

QList<HylSerialPortDesc> HylSerialPortScanner::portsWithVid(const QList<HylSerialPortDesc> &ports,
                                                            quint16 vendorId)
{
    QList<HylSerialPortDesc> out;
    for (const HylSerialPortDesc &port : ports) {
        KVL_DEBUG("serial") << "Found a port with name: " << port.portName;
        // The flag is tested too, so a port without a vendor ID does not match a search for vendor
        // 0.
        if (port.hasVendorId && port.vendorId == vendorId) {
            KVL_DEBUG("serial") << "Success, using port with name: " << port.portName;
            out.append(port);
        } else {
            KVL_DEBUG("serial") << "Skipping port with name: " << port.portName;
        }
    }
    return out;
}

QList<HylSerialPortDesc> HylSerialPortScanner::portsInComRange(const QList<HylSerialPortDesc> &ports,
                                                               quint16 first, quint16 last)
{
    QList<HylSerialPortDesc> out;
    for (const HylSerialPortDesc &port : ports) {
        const quint16 number = comPortNumber(port.portName);
        // Windows lists ports that have gone with no description; Linux lists only ports that exist
        // and often has none to give.
        const bool described
            = !port.description.isNull()
              || !port.portName.section(QLatin1Char('/'), -1).startsWith(QLatin1String("COM"));
        // Both ends belong to the range: 2 to 99 takes ttyUSB0 (3) and leaves out ttyS0 (1). A
        // name without digits passes only when first is 0.
        if (first <= number && number <= last && described)
            out.append(port);
        else
            KVL_DEBUG("serial") << "Skipping port " << number << " - Str: " << port.portName;
    }
    return out;
}

QList<HylSerialPortDesc> HylSerialPortScanner::portsNamed(const QList<HylSerialPortDesc> &ports,
                                                          const QString &portName)
{
    QList<HylSerialPortDesc> out;
    for (const HylSerialPortDesc &port : ports)
        if (port.portName == portName)
            out.append(port);
    return out;
}

void HylSerialPortScanner::handlePortInfoList(const QList<HylSerialPortDesc> &infoList)
{
    if (infoList.isEmpty()) {
        emit scanComplete();
        return;
    }
    QList<HylSerialPortChecker *> made;
    for (const HylSerialPortDesc &port : infoList) {
        // The name the port is opened by is also the map's key, and the handlers below look up the
        // reported port under it.
        const QString name = port.openName();
        // A port listed twice is probed once.
        if (m_checkers.contains(name))
            continue;
        auto *checker = new HylSerialPortChecker(name, m_baudRates);
        checker->moveToThread(m_thread);
        m_checkers.insert(name, checker);
        m_scanCheckers.append(checker);
        made.append(checker);
        // Disconnecting does not recall a report already queued, so one from a dropped checker can
        // still arrive. Comparing the pointer with the map's entry discards it, even when a newer
        // scan is probing the same port.
        connect(checker, &HylSerialPortChecker::enquireResponse, this,
                [this, checker](std::shared_ptr<const HylEnquireCmd> resp, QString p, uint32_t baud) {
                    if (m_checkers.value(p) == checker)
                        onEnquireResponse(std::move(resp), p, baud);
                });
        connect(checker, &HylSerialPortChecker::noDeviceResponse, this, [this, checker](QString p) {
            if (m_checkers.value(p) == checker)
                onNoDeviceResponse(p);
        });
        connect(this, &HylSerialPortScanner::startPortChecks, checker,
                &HylSerialPortChecker::enquireAllRates);
    }
    // Reaches each checker as a queued call in the worker thread. The disconnect that follows does
    // not withdraw calls already posted.
    emit startPortChecks();
    // A later scan's start must not restart these.
    for (HylSerialPortChecker *checker : made)
        disconnect(this, &HylSerialPortScanner::startPortChecks, checker, nullptr);
}

void HylSerialPortScanner::onEnquireResponse(std::shared_ptr<const HylEnquireCmd> resp, const QString &port,
                                             uint32_t baudRate)
{
    const auto devType = HylDeviceType(resp->devType());
    // A device of another type is not reported, but its port still counts as done below; otherwise
    // the scan would never end.
    if (m_searchDevType == HYL_DEV_NONE || m_searchDevType == devType) {
        // An answer whose type makes no device record is passed over like one of another type.
        if (auto device = HylDevice::createDevice(devType)) {
            device->updateDeviceInfo(*resp);
            emit deviceFound(device, port, baudRate);
            KVL_DEBUG("serial") << "Found device " << device->friendlyName() << " on port " << port
                                << " at baud rate " << baudRate;
        }
    }
    portDone(port, "Scan complete");
}

void HylSerialPortScanner::onNoDeviceResponse(const QString &port)
{
    portDone(port, "Scan complete ");
}

void HylSerialPortScanner::portDone(const QString &port, const char *completeText)
{
    // With three ports, the first two reports leave the map non-empty and the third ends the scan.
    m_checkers.remove(port);
    if (!m_checkers.isEmpty())
        return;
    KVL_DEBUG("serial") << completeText;
    finishScan();
}

void HylSerialPortScanner::finishScan()
{
    for (const auto &checker : std::as_const(m_scanCheckers))
        if (checker)
            checker->deleteLater();
    // Cleared before the signal, since a receiver may start a new scan that fills the list again.
    m_scanCheckers.clear();
    emit scanComplete();
}

void HylSerialPortScanner::dropCheckers()
{
    for (const auto &checker : std::as_const(m_scanCheckers)) {
        if (!checker)
            continue;
        disconnect(checker, nullptr, this, nullptr);
        // Posted ahead of the deletion, so the worker thread closes the port before it deletes the
        // checker.
        QMetaObject::invokeMethod(checker, &HylSerialPortChecker::stop, Qt::QueuedConnection);
        checker->deleteLater();
    }
    m_scanCheckers.clear();
    m_checkers.clear();
}

void HylSerialPortScanner::cancelSearch()
{
    // The flag and the count change before the signal, so a receiver of scanCancelled can start a
    // new scan at once. A listing under way is not interrupted; its result is ignored.
    m_scanning = false;
    ++m_scanId;
    dropCheckers();
    emit scanCancelled();
}
