#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

#include "common/KvlMacAddr.h"
#include "common/KvlNetHostInfo.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylTypes.h"
#include "qtcommon/devicelink/HylConnectionChecker.h"
#include "qtcommon/devicelink/HylDuzudAdapter.h"
#include "qtgui/widgets/DuzudTableModel.h"
#include "tarn2app_export.h"

class CModelDeviceSettings;
class QStatusBar;
class QTableView;
class QWidget;
class TarnJob;
class TarnJobController;

// The model behind the Device Link page: the table of devices found on the network, the list of
// devices picked for the job (in array order), and the discovery that fills them: the broadcast
// enquiry, a TCP enquiry to one typed address, and a TCP scan of a /24 range. It opens a device's
// network configuration, sends resets, hands the picked list to the job and exports the found table.
//
// Held by std::shared_ptr (the page, and copies for the settings pages and their model). The fields
// are public: the page connects to their signals, the device settings model looks devices up in the
// found table. GUI thread only; the adapter's threaded enquiries come back queued.
//
// Answers to a network change or a reset raise their box only when this program sent that request to
// the device's MAC and has not heard it confirmed yet: a device that announces a change of its own
// updates its row without a box.
class TARN2APP_EXPORT CModelDeviceLink : public QObject
{
    Q_OBJECT

public:
    explicit CModelDeviceLink(std::shared_ptr<TarnJobController> jobController);
    ~CModelDeviceLink() override;

    CModelDeviceLink(const CModelDeviceLink &) = delete;
    CModelDeviceLink &operator=(const CModelDeviceLink &) = delete;

    // ---- construction and wiring ----
    void setAvailTblView(QTableView *view);
    void setJobTblView(QTableView *view);
    void setupTableView(QTableView *view, bool sortable);
    void setSettingsModel(std::shared_ptr<CModelDeviceSettings> model)
    {
        m_devSettingsModel = std::move(model);
    }
    void setConnectionTimeout(int timeoutMs);
    void setDuzudTcpRegime(bool on);
    void setTableTcpRegime(QTableView *view, bool on);
    void setArrayRegime(bool on);
    std::shared_ptr<TarnJobController> jobController() const { return m_jobCtrl; }
    // The job the remote-connection addresses belong to: the current job, else the file job; null without
    // either.
    std::shared_ptr<TarnJob> addressJob() const;
    // The addresses allowed to connect and the address to connect to, kept in that job (as decimal text).
    void setAddressAllowed(const QString &addresses);
    void setAddressConnect(const QString &address);
    // The table model behind a view bound by setAvailTblView or setJobTblView; null for any other view.
    DuzudTableModel *duzudModel(QTableView *view) const;
    // Where the page's refusals of an unusable address are shown (the Device Setup container's bar).
    void setStatusBar(QStatusBar *statusBar) { m_statusBar = statusBar; }

    // ---- table access ----
    std::shared_ptr<HylDevice> selectedDevice(QTableView *view);
    const QList<std::shared_ptr<HylDevice>> *deviceList(QTableView *view) const;
    int numDevices(QTableView *view) const;
    void clearTable(QTableView *view);
    void updateDeviceStat(const HylDevice &device, QTableView *view, HylPort port, HylNetworkStatus status);
    void openDeviceWebserver(QTableView *view);
    static void resizeTable(QTableView *view);
    static int selectedRow(QTableView *view);

    // ---- discovery and device changes ----
    void netEnquire();
    void markAllPending(QTableView *view);
    void addOrUpdateDevice(std::shared_ptr<HylDevice> device, QTableView *view, bool byMac);
    // An empty, unreadable or 0.0.0.0 address is no address: nothing is sent and the status bar says so.
    void connectByIP(const QHostAddress &address);
    // The range is the address text's first three octets; a text that gives none (empty, unreadable,
    // or in 0.0.0.0/8) scans nothing and the status bar says so.
    void scanNetwork(const QString &address, unsigned int timeWait);
    void applyDeviceChange(std::shared_ptr<HylDevice> device, QTableView *view);
    void changeNetSettings(const HylDevice &device, const KvlNetHostInfo &netHostInfo);

    // ---- device actions ----
    void openConfigDialog(QTableView *view, QWidget *parent);
    void openConfigDialog(std::shared_ptr<HylDevice> device, QWidget *parent);
    void resetSelectedDevice(QTableView *view);
    void handleDeviceReset(KvlMacAddr mac, QTableView *view);

    // ---- the list of devices picked for the job ----
    bool addDeviceToJob(QTableView *availView, QTableView *jobView);
    bool addDevToJobTable(std::shared_ptr<HylDevice> device, DuzudTableModel *table);
    void upJobDev(QTableView *view);
    void downJobDev(QTableView *view);
    void removeJobDev(QTableView *view);
    void connectApply();

    // ---- export ----
    void exportTable(QTableView *view);

    // The scan range of an address text: "a.b.c." with each octet in decimal, or empty when the text
    // gives none.
    static QString scanPrefix(const QString &address);

signals:
    void connectApplySignal(QList<HylDeviceId> channelDevices, bool bConnect = true);
    void devConnectedSignal(std::shared_ptr<HylDevice> dev);
    void devConnectedScanSignal(std::shared_ptr<HylDevice> dev);

public:
    DuzudTableModel m_availTblModel;
    DuzudTableModel m_jobTblModel;
    HylConnectionChecker m_connChecker;
    HylDuzudAdapter m_duzudAdapter;

private:
    static bool isConnectable(const HylDevice &device);
    void warnUnsupported();

    std::shared_ptr<TarnJobController> m_jobCtrl;
    std::shared_ptr<CModelDeviceSettings> m_devSettingsModel;
    QStatusBar *m_statusBar = nullptr;
    // MAC addresses (as text) to which this program sent a network change, or a reset, and whose
    // answer has not come yet.
    QSet<QString> m_changesSent;
    QSet<QString> m_resetsSent;
    // The address of the manual connect whose answer has not come yet; null when none is awaited.
    QHostAddress m_manualAddress;
};
