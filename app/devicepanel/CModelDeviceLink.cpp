/*
 * Joins two device tables, the available devices and those picked for the job, to the discovery
 * adapter that enquires, scans, resets and reconfigures devices on the network. Methods take a
 * view and find its table through duzudModel, so the table models must be attached to their views
 * first; a view without one is left alone. Changes and resets sent from here are remembered by MAC
 * until an answer for that MAC comes in, so that their message boxes appear just for actions this
 * program asked for. Picked devices pass through addDevToJobTable, and connectApply hands them on
 * as the channels of a job and saves it.
 */
#include "app/devicepanel/CModelDeviceLink.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTextStream>

#include "app/common/GuiFunctions.h"
#include "app/common/ProgramSettings.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/BoxLater.h"
#include "qtgui/widgets/DuzudConfigDialog.h"
#include "qtgui/widgets/DuzudItemDelegate.h"

namespace {

// Key of the sets of sent changes and sent resets. Insertion and removal must both use this text
// form, or an answer would not find its request.
QString macKey(const KvlMacAddr &mac)
{
    return QString::fromStdString(mac.toString());
}

QHostAddress hostOf(const HylDevice &device)
{
    return QHostAddress(quint32(device.netHostInfo().ipAddress().toInt()));
}

// Why an enquiry of one address ended without an answer, for the status line.
QString unansweredReason(QAbstractSocket::SocketError error)
{
    // Errors without a text of their own still show their Qt code number, so the status line never
    // lacks a reason.
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("no answer in time");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("network unreachable");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("connection closed by the other end");
    default:
        return QStringLiteral("network error %1").arg(int(error));
    }
}

// Status line of a refused address; the page's address fields are where the user mends it.
constexpr int kRefusalLevel = 3;
constexpr int kRefusalLifetimeSec = 15;

} // namespace

// Wires the adapter's signals for the lifetime of this object: it is the context of each
// connection, so the lambdas stop being called once it is destroyed.
CModelDeviceLink::CModelDeviceLink(std::shared_ptr<TarnJobController> jobController)
    : m_availTblModel(this, false)
    , m_jobTblModel(this, true)
    , m_jobCtrl(std::move(jobController))
{
    // The discovery adapter's boxes are shown once its signal has returned: it carries on meanwhile.
    connect(&m_duzudAdapter, &HylDuzudAdapter::error, this, [this](const QString &errorText) {
        // The box has no parent here; showBoxLater gets this object along with it.
        showBoxLater(new QMessageBox(QMessageBox::Warning, tr("Program Error! Duzud adapter failed!"),
                                     errorText, QMessageBox::Ok),
                     this);
    });
    // A manual connect that no device answers is said; the addresses of a scan that do not answer are not.
    // Threaded enquiries report from their own threads: queued to this one.
    connect(&m_duzudAdapter, &HylDuzudAdapter::signalSocketError, this,
            [this](QAbstractSocket::SocketError error, const QHostAddress &address) {
                if (m_manualAddress.isNull() || address != m_manualAddress)
                    return;
                // Cleared before the message, so that a second error for the same attempt is not
                // shown again.
                m_manualAddress.clear();
                showStatusMessage(
                    m_statusBar,
                    tr("No device answered at %1: %2.").arg(address.toString(), unansweredReason(error)),
                    kRefusalLevel, kRefusalLifetimeSec);
            });
    // An answer ends the wait: with the address null again, a later socket error stays silent.
    connect(&m_duzudAdapter, &HylDuzudAdapter::deviceFoundIP, this,
            [this](const std::shared_ptr<HylDevice> &) { m_manualAddress.clear(); });
    m_jobTblModel.setDispRegime(DuzudShowNameAndAddress);
    m_availTblModel.setScreenSize(screenSize);
    m_jobTblModel.setScreenSize(screenSize);
}

CModelDeviceLink::~CModelDeviceLink() = default;

// ---- construction and wiring ----

void CModelDeviceLink::setAvailTblView(QTableView *view)
{
    m_availTblModel.setTblViewAndProxy(view);
}

void CModelDeviceLink::setJobTblView(QTableView *view)
{
    m_jobTblModel.setTblViewAndProxy(view);
}

// Needs a view that already has its proxy and DuzudTableModel; without them no setting is made.
void CModelDeviceLink::setupTableView(QTableView *view, bool sortable)
{
    DuzudTableModel *table = duzudModel(view);
    if (!table)
        return;
    view->setSortingEnabled(sortable);
    // A view does not take ownership of its delegate, so this object is the parent and deletes it.
    view->setItemDelegate(new DuzudItemDelegate(this));
    table->setStretchMode(view, 0);
    // Set after sorting is enabled, because moving the indicator then sorts as well: the rows
    // start in ascending order of the third column, index 2.
    if (sortable)
        view->horizontalHeader()->setSortIndicator(2, Qt::AscendingOrder);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time: selectedDevice and selectedRow deal with a single device.
    view->setSelectionMode(QAbstractItemView::SingleSelection);
}

void CModelDeviceLink::setConnectionTimeout(int timeoutMs)
{
    m_connChecker.setConnectionTimeout(timeoutMs);
}

void CModelDeviceLink::setDuzudTcpRegime(bool on)
{
    m_duzudAdapter.setTcpRegime(on);
}

void CModelDeviceLink::setTableTcpRegime(QTableView *view, bool on)
{
    if (DuzudTableModel *table = duzudModel(view))
        table->setTcpRegime(on);
}

void CModelDeviceLink::setArrayRegime(bool on)
{
    m_jobTblModel.setArrayRegime(on);
}

// The current job comes first, the file job stands in while there is none. The result is null
// without a controller or when neither job exists, and the address setters then drop their value.
std::shared_ptr<TarnJob> CModelDeviceLink::addressJob() const
{
    if (!m_jobCtrl)
        return nullptr;
    if (std::shared_ptr<TarnJob> job = m_jobCtrl->currentJob())
        return job;
    return m_jobCtrl->fileJob();
}

void CModelDeviceLink::setAddressAllowed(const QString &addresses)
{
    if (const std::shared_ptr<TarnJob> job = addressJob())
        job->setAddressAllowed(addresses);
}

void CModelDeviceLink::setAddressConnect(const QString &address)
{
    if (const std::shared_ptr<TarnJob> job = addressJob())
        job->setAddressConnect(address);
}

// Goes from the view through its sort proxy to the source model. A null view, a view without a
// proxy or a proxy over another kind of model all give null, which every caller has to check.
DuzudTableModel *CModelDeviceLink::duzudModel(QTableView *view) const
{
    if (!view)
        return nullptr;
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model());
    if (!proxy)
        return nullptr;
    return qobject_cast<DuzudTableModel *>(proxy->sourceModel());
}

// ---- table access ----

std::shared_ptr<HylDevice> CModelDeviceLink::selectedDevice(QTableView *view)
{
    DuzudTableModel *table = duzudModel(view);
    return table ? table->selectedDevice(view) : nullptr;
}

// Points at the table's own list, not at a copy, so it must not outlive the table and its contents
// change with it. Null means that the view has no table, which differs from an empty list.
const QList<std::shared_ptr<HylDevice>> *CModelDeviceLink::deviceList(QTableView *view) const
{
    const DuzudTableModel *table = duzudModel(view);
    return table ? &table->deviceList() : nullptr;
}

// Gives 0 both for an empty table and for a view without a table.
int CModelDeviceLink::numDevices(QTableView *view) const
{
    const DuzudTableModel *table = duzudModel(view);
    return table ? table->numDevices() : 0;
}

void CModelDeviceLink::clearTable(QTableView *view)
{
    if (DuzudTableModel *table = duzudModel(view))
        table->clearTable();
}

// The status goes into the device's row whichever port it was found on.
void CModelDeviceLink::updateDeviceStat(const HylDevice &device, QTableView *view, HylPort port,
                                        HylNetworkStatus status)
{
    Q_UNUSED(port);
    if (DuzudTableModel *table = duzudModel(view))
        table->updateDeviceStat(device, status, true);
}

void CModelDeviceLink::openDeviceWebserver(QTableView *view)
{
    if (DuzudTableModel *table = duzudModel(view))
        table->openDeviceWebserver(view);
}

void CModelDeviceLink::resizeTable(QTableView *view)
{
    if (!view)
        return;
    view->resizeRowsToContents();
    // Hidden while resizing, so the header does not size the columns to its own texts first.
    view->horizontalHeader()->hide();
    view->resizeColumnsToContents();
    // Done after the columns have taken the width of their contents, so that the last one fills
    // the space left over.
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->show();
}

// Row of the first selected cell as the view counts it, or -1 without a selection. The callers
// hand it to the table model unmapped, which relies on the proxy keeping the table's own order.
int CModelDeviceLink::selectedRow(QTableView *view)
{
    if (!view || !view->selectionModel())
        return -1;
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// ---- discovery and device changes ----

void CModelDeviceLink::netEnquire()
{
    // A record of no kind: every device answers it.
    m_duzudAdapter.netEnquire(HylDevice(HYL_DEV_NONE));
}

void CModelDeviceLink::markAllPending(QTableView *view)
{
    DuzudTableModel *table = duzudModel(view);
    if (!table)
        return;
    // A copy of the list, so that the loop stays valid even if updating a row alters the table's
    // list.
    const QList<std::shared_ptr<HylDevice>> devices = table->deviceList();
    for (const std::shared_ptr<HylDevice> &device : devices)
        table->updateDeviceStat(*device, HYL_NET_PENDING, true);
}

// Brings a device into the table or refreshes the row it already has. The flag byMac sets how a
// match is looked for and is passed on when adding, so both steps go by the same identity.
void CModelDeviceLink::addOrUpdateDevice(std::shared_ptr<HylDevice> device, QTableView *view, bool byMac)
{
    DuzudTableModel *table = duzudModel(view);
    if (!table || !device)
        return;
    if (table->containsDevice(*device, byMac)) {
        // A record without a MAC carries no complete network settings, so it updates the device
        // information and leaves the row's configuration alone.
        if (device->netHostInfo().macAddress().empty())
            table->updateDevInfo(*device, !table->tcpRegime());
        else
            table->updateDeviceConfig(*device, device->netHostInfo(), byMac);
    } else {
        table->addDevice(device, true, byMac);
    }
    // Done for new and known devices alike, so that each report from a device leads to a fresh
    // check of its FTP port.
    m_connChecker.checkPort(*device, HYL_PORT_FTP);
}

// Ends in one of three ways: an unusable address is refused in the status line, a device the
// controller already knows is announced at once, and anything else is asked over the network.
void CModelDeviceLink::connectByIP(const QHostAddress &address)
{
    // 0.0.0.0 would reach this computer itself on Linux, so it counts as no address.
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol
        || address == QHostAddress(QHostAddress::AnyIPv4)) {
        showStatusMessage(m_statusBar, tr("No device IP address given: nothing was sent."), kRefusalLevel,
                          kRefusalLifetimeSec);
        return;
    }
    if (m_jobCtrl) {
        // Nothing is sent for a known device, so m_manualAddress stays as it was and no answer is
        // waited for.
        if (std::shared_ptr<HylDevice> known = m_jobCtrl->devByIPAddr(address)) {
            emit devConnectedSignal(known);
            return;
        }
    }
    // Stored before the enquiry starts: an error may arrive as soon as it is under way, and the
    // error handler compares against this address.
    m_manualAddress = address;
    m_duzudAdapter.netEnquireTCPIPAddr(address, true, false);
}

QString CModelDeviceLink::scanPrefix(const QString &address)
{
    QString text = address.trimmed();
    // Three dots without one at the end mean that a fourth octet is there; it is cut off, and the
    // dot before it stays.
    if (text.count(QLatin1Char('.')) > 2 && !text.endsWith(QLatin1Char('.')))
        text.truncate(text.lastIndexOf(QLatin1Char('.')) + 1);
    const QStringList parts = text.split(QLatin1Char('.'));
    // Three octets and the empty text after the final dot.
    if (parts.size() != 4 || !parts.last().isEmpty())
        return {};
    QString prefix;
    for (int i = 0; i < 3; ++i) {
        // Decimal on purpose: the address field's mask invites leading zeros, which an address parser
        // would read as octal.
        bool ok = false;
        const QString &part = parts.at(i);
        const uint octet = part.toUInt(&ok, 10);
        // Refuses an octet that is not a number, is longer than three characters or exceeds 255,
        // and a first octet of 0. So "010" counts as 10, while "0010" and "256" are refused.
        if (!ok || part.isEmpty() || part.size() > 3 || octet > 255 || (i == 0 && octet == 0))
            return {};
        prefix += QString::number(octet) + QLatin1Char('.');
    }
    return prefix;
}

// Starts the scan and then reports the current job's devices from the controller's records,
// without waiting for answers.
void CModelDeviceLink::scanNetwork(const QString &address, unsigned int timeWait)
{
    const QString prefix = scanPrefix(address);
    if (prefix.isEmpty()) {
        showStatusMessage(m_statusBar, tr("No network address to scan: nothing was sent."), kRefusalLevel,
                          kRefusalLifetimeSec);
        return;
    }
    // Forgets a manual connect still waiting, as the scan may try the same address and its silence
    // is not to be reported.
    m_manualAddress.clear();
    m_duzudAdapter.scanNetWork(prefix, timeWait);
    if (!m_jobCtrl)
        return;
    // The job's own devices are listed even when they do not answer the scan.
    if (const std::shared_ptr<TarnJob> job = m_jobCtrl->currentJob()) {
        // Held in a local list, so that a slot changing the job during the emits does not disturb
        // the loop.
        const QList<HylDeviceId> channels = job->channelDevices();
        for (const HylDeviceId &id : channels) {
            // A channel whose device the controller does not know is passed over.
            if (std::shared_ptr<HylDevice> known = m_jobCtrl->devByDevID(id))
                emit devConnectedScanSignal(known);
        }
    }
}

// Takes over new network settings reported by a device. The row is found by MAC, because the IP
// address may be the very thing that changed; a device not in this table is ignored.
void CModelDeviceLink::applyDeviceChange(std::shared_ptr<HylDevice> device, QTableView *view)
{
    DuzudTableModel *table = duzudModel(view);
    if (!table || !device)
        return;
    const KvlMacAddr mac = device->netHostInfo().macAddress();
    const std::shared_ptr<HylDevice> row = table->device(mac);
    if (!row)
        return;
    // Any answer for that MAC settles the change this program sent to it.
    const bool asked = m_changesSent.remove(macKey(mac));
    // Unchanged settings need no update and bring no box, though the request has been struck off
    // by now.
    if (row->netHostInfo() == device->netHostInfo())
        return;
    table->updateDeviceConfig(*row, device->netHostInfo(), true);
    // Reachability found under the old settings says nothing about the new ones, so the port is
    // checked again.
    m_connChecker.checkPort(*row, HYL_PORT_FTP);
    if (asked)
        showBoxLater(new QMessageBox(QMessageBox::Information, QStringLiteral("Change Accepted"),
                                     QStringLiteral("The device's configuration was changed successfully"),
                                     QMessageBox::Ok),
                     this);
}

// The request is noted before it is sent, so that even a quick answer finds it in
// applyDeviceChange. Sending twice to one device leaves a single entry, and the first answer
// removes it.
void CModelDeviceLink::changeNetSettings(const HylDevice &device, const KvlNetHostInfo &netHostInfo)
{
    m_changesSent.insert(macKey(device.netHostInfo().macAddress()));
    m_duzudAdapter.changeNetSettings(device.serial(), device.devType(), netHostInfo);
}

// ---- device actions ----

void CModelDeviceLink::openConfigDialog(QTableView *view, QWidget *parent)
{
    if (std::shared_ptr<HylDevice> device = selectedDevice(view))
        openConfigDialog(std::move(device), parent);
}

// Lets the user edit a device's network settings. A device of the current job can be configured
// only after the user agrees to clear that job.
void CModelDeviceLink::openConfigDialog(std::shared_ptr<HylDevice> device, QWidget *parent)
{
    if (!device)
        return;
    const std::shared_ptr<TarnJob> job = m_jobCtrl ? m_jobCtrl->currentJob() : nullptr;
    if (job && job->ifDevInJob(device->deviceId())) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            nullptr,
            QString::fromStdString(device->friendlyName()) + QStringLiteral(" is in the current job!"),
            QStringLiteral(
                "To continue this operation the current job will be cleared. Do you really want to "
                "remove all devices from the current job?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        // Whatever is not a clear Yes, closing the box included, leaves job and device untouched.
        if (answer != QMessageBox::Yes)
            return;
        if (m_devSettingsModel) {
            // The job is cleared before the disconnect is announced, so listeners find it already
            // gone.
            m_devSettingsModel->clearJob();
            m_devSettingsModel->emitDisconnectJob();
        }
    }
    auto *dialog = new DuzudConfigDialog(device, parent);
    dialog->setModal(true);
    connect(dialog, &DuzudConfigDialog::configAccepted, this, &CModelDeviceLink::changeNetSettings);
    // Accepting and rejecting both delete the dialog. It is still running its own code when these
    // signals arrive, so deletion has to wait for the event loop.
    connect(dialog, &DuzudConfigDialog::configAccepted, dialog, &QObject::deleteLater);
    connect(dialog, &QDialog::rejected, dialog, &QObject::deleteLater);
    dialog->exec();
}

// Sends a reset to the selected device once the user confirms; handleDeviceReset picks up the
// report that follows.
void CModelDeviceLink::resetSelectedDevice(QTableView *view)
{
    const std::shared_ptr<HylDevice> device = selectedDevice(view);
    if (!device)
        return;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        nullptr, QStringLiteral("Confirm Reset!"),
        QStringLiteral("This resets the connected hydrophone ")
            + QString::fromStdString(device->friendlyName())
            + QStringLiteral(", ensure external power remains connected. Are you sure you wish proceed?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    const KvlMacAddr mac = device->netHostInfo().macAddress();
    // Noted before sending, so that the report is recognised as the outcome of this request.
    m_resetsSent.insert(macKey(mac));
    m_duzudAdapter.resetDevice(mac);
}

// Each reported reset of a listed device sets its row to pending. Only one requested here goes on
// to clear the selection and show the box.
void CModelDeviceLink::handleDeviceReset(KvlMacAddr mac, QTableView *view)
{
    DuzudTableModel *table = duzudModel(view);
    if (!table)
        return;
    const std::shared_ptr<HylDevice> row = table->device(mac);
    if (!row)
        return;
    table->updateDeviceStat(*row, HYL_NET_PENDING, true);
    if (!m_resetsSent.remove(macKey(mac)))
        return;
    // The view cannot be null at this point, since duzudModel found a table through it.
    if (view->selectionModel())
        view->selectionModel()->clearSelection();
    showBoxLater(new QMessageBox(QMessageBox::Information, QStringLiteral("Device Resetting"),
                                 QString::fromStdString(row->friendlyName())
                                     + QStringLiteral(" is resetting. This may take up to two minutes."),
                                 QMessageBox::Ok),
                 this);
}

// ---- the list of devices picked for the job ----

bool CModelDeviceLink::isConnectable(const HylDevice &device)
{
    // Both are needed: a device with a webserver is still refused while its status is pending, as
    // after markAllPending or a reset, until it is reachable again.
    return device.hasWebserver() && device.netStat() == HYL_NET_REACHABLE;
}

void CModelDeviceLink::warnUnsupported()
{
    QMessageBox::warning(nullptr, QStringLiteral("Warning!"),
                         QStringLiteral("Connection to this device is unsupported."), QMessageBox::Ok);
}

// Returns true only if the selected device was newly added. No selection, an unconnectable device,
// a missing table and a duplicate all give false.
bool CModelDeviceLink::addDeviceToJob(QTableView *availView, QTableView *jobView)
{
    DuzudTableModel *available = duzudModel(availView);
    if (!available)
        return false;
    const std::shared_ptr<HylDevice> device = available->selectedDevice(availView);
    if (!device)
        return false;
    // addDevToJobTable makes the same check for its other callers; returning here keeps the
    // warning from appearing twice.
    if (!isConnectable(*device)) {
        warnUnsupported();
        return false;
    }
    DuzudTableModel *picked = duzudModel(jobView);
    if (!picked)
        return false;
    const bool added = addDevToJobTable(device, picked);
    if (added)
        resizeTable(jobView);
    return added;
}

bool CModelDeviceLink::addDevToJobTable(std::shared_ptr<HylDevice> device, DuzudTableModel *table)
{
    if (!device || !table)
        return false;
    if (!isConnectable(*device)) {
        warnUnsupported();
        return false;
    }
    // A record that only a broadcast filled has no model details yet: ask the device again directly.
    if (device->devType() != HYL_DEV_QVR && device->hardwareRev() == 0 && device->modelString() == "Unknown")
        m_duzudAdapter.netEnquireTCPIPAddr(hostOf(*device), true, true);
    // A device already picked, judged by MAC, is refused without a message. The enquiry above has
    // gone out by then, so picking it again can still fetch missing details.
    if (table->containsDevice(*device, true))
        return false;
    table->addDevice(device, true, true);
    if (m_jobCtrl) {
        // The controller's record and the picked one complete each other: model and firmware come
        // from the known record, and the MAC settings go to it if it has none.
        if (const std::shared_ptr<HylDevice> known = m_jobCtrl->devByDevID(device->deviceId())) {
            // "n/a" stands for a firmware version not yet known; copying it would overwrite better
            // data in the picked record.
            if (known->firmwareVer() != "n/a") {
                device->setModelString(known->modelString());
                device->setFirmwareVer(known->firmwareVer());
            }
            if (known->netHostInfo().macAddress().empty())
                known->setNetHostInfo(device->netHostInfo());
        }
    }
    return true;
}

// Row 0 has nowhere to go and -1 means no selection, so both stop here. The selection follows the
// device: from row 2 it moves to row 1, and repeated calls keep moving the same one.
void CModelDeviceLink::upJobDev(QTableView *view)
{
    DuzudTableModel *table = duzudModel(view);
    const int row = selectedRow(view);
    if (!table || row <= 0 || row >= table->numDevices())
        return;
    table->moveUp(row);
    view->selectRow(row - 1);
}

void CModelDeviceLink::downJobDev(QTableView *view)
{
    DuzudTableModel *table = duzudModel(view);
    const int row = selectedRow(view);
    // The last row cannot move down: with four devices, row 3 gives 3 + 1 >= 4 and nothing
    // happens.
    if (!table || row < 0 || row + 1 >= table->numDevices())
        return;
    table->moveDown(row);
    view->selectRow(row + 1);
}

void CModelDeviceLink::removeJobDev(QTableView *view)
{
    DuzudTableModel *table = duzudModel(view);
    const int row = selectedRow(view);
    if (!table || row < 0)
        return;
    table->removeRows(row, 1, QModelIndex());
    // Sent once the row is gone, so that listeners read the shortened list.
    emit table->deviceListChanged();
    // r + 1 of the shortened list, as the page has always done; past its end nothing is selected.
    if (view->selectionModel())
        view->selectionModel()->clearSelection();
    // Removing row 1 of five selects row 2 of the four left, the device that stood in row 3.
    // Removing row 3 asks for row 4, which no longer exists, and selectRow ignores it.
    view->selectRow(row + 1);
}

// Hands the picked devices over as channels in table order, so moving rows up or down decides the
// channel order. The current job is read after the emit, because the slot creates it.
void CModelDeviceLink::connectApply()
{
    QList<HylDeviceId> channels;
    for (const std::shared_ptr<HylDevice> &device : m_jobTblModel.deviceList())
        channels.append(device->deviceId());
    // Direct connection: the shell has made and set the job when the emit returns.
    emit connectApplySignal(channels, true);
    if (!m_jobCtrl)
        return;
    if (const std::shared_ptr<TarnJob> job = m_jobCtrl->currentJob()) {
        // A failed save is only reported in the status line; the job stays current and is marked
        // as new all the same.
        if (!job->saveAs(SProgramSettings::lastJobPath()))
            showStatusMessage(m_statusBar, jobNotSavedText(SProgramSettings::lastJobPath(), job->saveError()),
                              4);
        job->setNewJobReg(true);
    }
}

// ---- export ----

void CModelDeviceLink::exportTable(QTableView *view)
{
    const DuzudTableModel *table = duzudModel(view);
    // An empty table ends here, before the user is asked for a file name.
    if (!table || table->numDevices() == 0)
        return;
    const QString path = QFileDialog::getSaveFileName(
        nullptr, tr("Export CSV"),
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QStringLiteral("/devices.csv"),
        tr("Comma Separated Values (*.csv)"));
    // An empty path means that the user cancelled the dialog.
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QMessageBox::critical(nullptr, QStringLiteral("Export Error!"),
                              QStringLiteral("The file could not be opened for writing."), QMessageBox::Ok);
        return;
    }
    QTextStream out(&file);
    out << table->toCsv();
    // Pushes the text still buffered in the stream into the file before the file is closed beneath
    // it.
    out.flush();
    file.close();
}
