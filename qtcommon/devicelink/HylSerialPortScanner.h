#pragma once

#include <QFutureWatcher>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/protocol/HylEnquireCmd.h"
#include "kvlqtcommon_export.h"

class HylSerialPortChecker;
class QSerialPortInfo;
class QThread;

// One serial port as the scanner lists it: what the platform's port description says of it.
struct KVLQTCOMMON_EXPORT HylSerialPortDesc
{
    QString portName;       // as the platform names it ("ttyUSB0", "COM3")
    QString systemLocation; // what the port is opened by ("/dev/ttyUSB0"); empty: portName
    QString description;    // null when the platform has none
    bool hasVendorId = false;
    quint16 vendorId = 0;

    static HylSerialPortDesc fromInfo(const QSerialPortInfo &info);
    QString openName() const { return systemLocation.isEmpty() ? portName : systemLocation; }
};

// Finds devices on the computer's serial ports. A scan lists the ports in a task of the global thread
// pool (all, one USB vendor's, a range of COM numbers, or one by name), then probes every listed port at
// once, one HylSerialPortChecker per port, in the scanner's own worker thread. Each device that answers
// (and is of the search device type, unless that is 0) is reported with the port it was opened by and
// the rate that worked; scanComplete ends every scan that was started, once.
//
// COM numbers: a Windows name "COMn" has the number n. A Linux name has none of its own, so the number
// comes from the family and the index in the name: ttySk (the built-in ports) is COM(k+1) as DOS counts
// them, and every other numbered port (ttyUSBk, ttyACMk, ...) is COM(k+3), so that the first USB serial
// device is COM3 and the range COM2 to COM99 holds every USB device. A name without digits has 0.
//
// The scanner lives in the thread that creates it; its flag, its map of checkers and every signal it
// emits belong to that thread. cancelSearch stops the checkers of the scan under way and drops what its
// listing still brings, so a scan started after it shares nothing with the cancelled one and the
// cancelled one reports nothing more. The destructor deletes the remaining checkers in the worker
// thread, then ends that thread and waits for it.
class KVLQTCOMMON_EXPORT HylSerialPortScanner : public QObject
{
    Q_OBJECT

public:
    // The ports a scan chooses from, in the platform's order. Runs in a thread of the global pool.
    using PortLister = std::function<QList<HylSerialPortDesc>()>;

    explicit HylSerialPortScanner(QObject *parent = nullptr);
    HylSerialPortScanner(const QList<unsigned int> &baudRates, QObject *parent = nullptr);
    ~HylSerialPortScanner() override;

    HylSerialPortScanner(const HylSerialPortScanner &) = delete;
    HylSerialPortScanner &operator=(const HylSerialPortScanner &) = delete;

    bool isScanning() const { return m_scanning; }
    QList<unsigned int> baudRates() const { return m_baudRates; }
    // Used by the checkers of the next scan.
    void setBaudRates(const QList<unsigned int> &baudRates) { m_baudRates = baudRates; }
    HylDeviceType searchDevType() const { return m_searchDevType; }
    // 0 accepts a device of any type.
    void setSearchDevType(const HylDeviceType &devType) { m_searchDevType = devType; }
    // Replaces the platform's port list (QSerialPortInfo), for ports it does not list, such as ptys.
    void setPortLister(PortLister lister);

    void scanPortsAll();
    void scanPortVid(quint16 vendorId);
    void scanComPortRange(quint16 first, quint16 last);
    void scanPortName(const QString &portName);

    // The listing functions over a given list, with their diagnostics.
    static quint16 comPortNumber(const QString &portName);
    static QList<HylSerialPortDesc> portsWithVid(const QList<HylSerialPortDesc> &ports, quint16 vendorId);
    static QList<HylSerialPortDesc> portsInComRange(const QList<HylSerialPortDesc> &ports, quint16 first,
                                                    quint16 last);
    static QList<HylSerialPortDesc> portsNamed(const QList<HylSerialPortDesc> &ports,
                                               const QString &portName);
    static QList<HylSerialPortDesc> platformPorts();

public slots:
    void cancelSearch();
    void handlePortInfoList(const QList<HylSerialPortDesc> &infoList);

signals:
    void deviceFound(std::shared_ptr<HylDevice> spDev, QString port, uint32_t baudRate);
    void startPortChecks();
    void scanComplete();
    void scanCancelled();

private:
    using Filter = std::function<QList<HylSerialPortDesc>(const QList<HylSerialPortDesc> &)>;

    void initialize();
    void startScan(Filter filter);
    void onEnquireResponse(std::shared_ptr<const HylEnquireCmd> resp, const QString &port, uint32_t baudRate);
    void onNoDeviceResponse(const QString &port);
    void portDone(const QString &port, const char *completeText);
    void finishScan();
    // Asks the checkers of the current scan to stop and to delete themselves, in the worker thread.
    void dropCheckers();

    QList<unsigned int> m_baudRates{19200, 115200, 230400, 460800, 921600};
    QMap<QString, HylSerialPortChecker *> m_checkers;
    bool m_scanning = false;
    QFutureWatcher<QList<HylSerialPortDesc>> m_futureWatcher;
    QThread *m_thread = nullptr;
    HylDeviceType m_searchDevType = HYL_DEV_NONE;
    PortLister m_lister;
    // Counts scans started and cancelled: a listing that finishes under another count is stale.
    quint64 m_scanId = 0;
    quint64 m_listingScanId = 0;
    // Every checker made and not yet deleted (the map drops a checker when it reports).
    QList<QPointer<HylSerialPortChecker>> m_scanCheckers;
};
