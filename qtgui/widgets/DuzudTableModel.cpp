/*
 * Presents a list of shared device records as a flat Qt table and lets callers find, update,
 * reorder and remove them. Updates pick their rows with compareDev, write into the record itself
 * and then report the touched cells through deviceDataChanged. Edits of the list go between Qt's
 * begin and end calls, so attached views and proxies keep their row mapping. The signal
 * deviceListChanged is separate from those notices: append and removeRows do not send it, so the
 * public methods built on them do. A view's selection comes back through selectedDevice, which
 * turns proxy rows into list positions.
 */
#include "qtgui/widgets/DuzudTableModel.h"

#include <QDesktopServices>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QUrl>

#include <utility>

#include "hyiface/device/HylUtil.h"

namespace {

// The bound 5 in headerData and the column ranges up to 5 in the update methods rely on this
// count, so they must change together with it.
constexpr int kFullColumns = 6;
constexpr int kShortColumns = 3;

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

// Serves both the Mode column and toCsv. The words are not passed through tr(), so the exported
// text is the same in every language.
QString addressModeText(KvlAddressMode mode)
{
    switch (mode) {
    case KvlAddressModeDhcp:
        return QStringLiteral("DHCP");
    case KvlAddressModeStatic:
        return QStringLiteral("Static");
    default:
        return QStringLiteral("Unknown");
    }
}

} // namespace

DuzudTableModel::DuzudTableModel(QObject *parent, bool tcpRegime)
    : QAbstractTableModel(nullptr)
    , m_tcpRegime(tcpRegime)
{
    Q_UNUSED(parent);
    // The index is stored through the signal, so any emission updates it. This connection is made
    // first and is direct within one thread, so slots connected later already read the new value
    // from curInd.
    connect(this, &DuzudTableModel::signalCurIndex, this, [this](int ind) { m_curInd = ind; });
}

DuzudTableModel::~DuzudTableModel() = default;

int DuzudTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children; answering 0 keeps the table flat.
    return parent.isValid() ? 0 : numDevices();
}

int DuzudTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Either condition alone shortens the table: with network information hidden, even the
    // type-and-serial layout has 3 columns.
    return (!m_showNetInfo || m_dispRegime == DuzudShowNameAndAddress) ? kShortColumns : kFullColumns;
}

QVariant DuzudTableModel::data(const QModelIndex &index, int role) const
{
    // Testing against columnCount() rather than 6 makes columns 3 to 5 answer nothing while the
    // short layout is in use.
    if (!index.isValid() || index.row() >= numDevices() || index.column() >= columnCount())
        return QVariant();
    const std::shared_ptr<HylDevice> &dev = m_devices.at(index.row());
    if (!dev)
        return QStringLiteral("n/a");
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const KvlNetHostInfo net = dev->netHostInfo();
    const bool typeAndSerial = m_dispRegime == DuzudShowTypeAndSerial;
    switch (index.column()) {
    case 0:
        // The status is handed out as a plain number, not as text.
        return int(dev->netStat());
    case 1:
        return typeAndSerial ? fromStd(HylUtil::deviceTypeStr(dev->devType())) : fromStd(dev->friendlyName());
    case 2:
        // The serial number stays an integer so that a sort proxy orders it by value, 9 before 10;
        // as text, "10" would come first. Both branches are wrapped in QVariant because the
        // conditional operator needs one common type.
        return typeAndSerial ? QVariant(int(dev->serial())) : QVariant(fromStd(net.ipAddress().toString()));
    case 3:
        return fromStd(net.ipAddress().toString());
    case 4:
        return m_tcpRegime ? fromStd(dev->modelString()) : addressModeText(net.addressMode());
    case 5:
        return m_tcpRegime ? fromStd(dev->firmwareVer()) : fromStd(net.macAddress().toString());
    default:
        return QVariant();
    }
}

QVariant DuzudTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Row headers show the zero-based row number. Sections outside 0 to 5 are also answered here,
    // which leaves only column 5 for the default branch below.
    if (orientation == Qt::Vertical || section < 0 || section > 5)
        return section;
    const bool typeAndSerial = m_dispRegime == DuzudShowTypeAndSerial;
    switch (section) {
    case 0:
        return m_tcpRegime ? tr("Status") : QString();
    case 1:
        return typeAndSerial ? tr("Device Type") : tr("Device Name");
    case 2:
        return typeAndSerial ? tr("Serial #") : tr("IP Address");
    case 3:
        return tr("IP Address");
    case 4:
        return m_tcpRegime ? tr("Model") : tr("Mode");
    default:
        return m_tcpRegime ? tr("Firmware") : tr("MAC Address");
    }
}

bool DuzudTableModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (count < 1)
        return true;
    // Subtracting count instead of adding it to row avoids integer overflow for huge arguments.
    // With 5 devices and a count of 2, row 3 passes and row 4 is refused; a count above 5 makes
    // the bound negative, so every row is refused.
    if (parent.isValid() || row < 0 || row > numDevices() - count)
        return false;
    // Qt requires this call before the list changes and endRemoveRows after it. The last argument
    // is inclusive: row 3 with count 2 announces rows 3 to 4.
    if (m_rowsAreDevices)
        beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_devices.remove(row, count);
    if (m_rowsAreDevices)
        endRemoveRows();
    return true;
}

Qt::ItemFlags DuzudTableModel::flags(const QModelIndex &index) const
{
    // The root holds the rows: it cannot be marked as never having children.
    if (!index.isValid())
        return Qt::NoItemFlags;
    return QAbstractTableModel::flags(index) | Qt::ItemNeverHasChildren;
}

bool DuzudTableModel::compareDev(const HylDevice &device, const std::shared_ptr<HylDevice> &row,
                                 bool macMatching)
{
    if (!row)
        return false;
    const KvlNetHostInfo mine = device.netHostInfo();
    const KvlNetHostInfo theirs = row->netHostInfo();
    // Empty addresses are left out because two devices without a known MAC would otherwise count
    // as the same one. Unequal addresses do not rule a match out: the test below still decides.
    if (macMatching && !mine.macAddress().empty() && !theirs.macAddress().empty()
        && mine.macAddress() == theirs.macAddress())
        return true;
    return mine.ipAddress() == theirs.ipAddress() && device.deviceId() == row->deviceId();
}

bool DuzudTableModel::compareDev(const std::shared_ptr<HylDevice> &device,
                                 const std::shared_ptr<HylDevice> &row, bool macMatching)
{
    // An empty pointer matches nothing, not even an empty row.
    return device && compareDev(*device, row, macMatching);
}

void DuzudTableModel::addDevice(std::shared_ptr<HylDevice> device, bool emitChanged, bool macMatching)
{
    // The count is taken first because append reports no result: a null or already listed device
    // leaves it unchanged, and then no signal is sent.
    const int before = numDevices();
    append(std::move(device), macMatching);
    if (emitChanged && numDevices() != before)
        emit deviceListChanged();
}

void DuzudTableModel::append(std::shared_ptr<HylDevice> device, bool macMatching)
{
    // The duplicate test has to come before the move into the list, which leaves this pointer
    // empty.
    if (!device || containsDevice(*device, macMatching))
        return;
    // Meant for a derived table that announces its own rows; a plain table still tells its views.
    const int row = numDevices();
    if (m_rowsAreDevices)
        beginInsertRows(QModelIndex(), row, row);
    m_devices.append(std::move(device));
    if (m_rowsAreDevices)
        endInsertRows();
}

bool DuzudTableModel::containsDevice(const HylDevice &device, bool macMatching) const
{
    return std::any_of(m_devices.cbegin(), m_devices.cend(), [&](const std::shared_ptr<HylDevice> &row) {
        return compareDev(device, row, macMatching);
    });
}

bool DuzudTableModel::containsDevice(const HylDeviceId &id) const
{
    // Matches by type and serial number only, whereas the other overload goes through compareDev
    // and also looks at the network addresses.
    return bool(device(id));
}

std::shared_ptr<HylDevice> DuzudTableModel::device(uint16_t serial, HylDeviceType devType) const
{
    // The identity takes the type first and the serial number second, the reverse of this method's
    // parameters.
    return device(HylDeviceId(devType, serial));
}

std::shared_ptr<HylDevice> DuzudTableModel::device(const HylDeviceId &id) const
{
    // An identity compares by type and serial number alone: the device's own are read, not a whole id
    // (network settings, alias, members) built for each row on every look-up of a view's cell.
    for (const auto &dev : m_devices) {
        if (dev && dev->devType() == id.devType() && dev->serial() == id.serialNo())
            return dev;
    }
    return nullptr;
}

std::shared_ptr<HylDevice> DuzudTableModel::device(const KvlMacAddr &mac) const
{
    for (const auto &dev : m_devices) {
        if (dev && dev->netHostInfo().macAddress() == mac)
            return dev;
    }
    return nullptr;
}

// The index must belong to this model. Only its row number is read, so an index from a sort proxy
// has to be mapped to the source first or it may pick another device.
std::shared_ptr<HylDevice> DuzudTableModel::deviceAtIndex(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= numDevices())
        return nullptr;
    return m_devices.at(index.row());
}

int DuzudTableModel::positionOf(const std::shared_ptr<HylDevice> &device) const
{
    // Compares pointers, not identities: it finds this very record, and gives -1 once the record
    // has left the list.
    return int(m_devices.indexOf(device));
}

void DuzudTableModel::deviceDataChanged(int pos, int firstColumn, int lastColumn)
{
    const int row = rowOfDevicePos(pos);
    // Also catches -1, given for a device that no row shows or that has left the list.
    if (row < 0 || row >= rowCount())
        return;
    const int columns = columnCount();
    // The caller's columns describe the device layout. A derived table may place the data
    // elsewhere, so its whole row is announced.
    if (!m_rowsAreDevices) {
        firstColumn = 0;
        lastColumn = columns - 1;
    }
    // In the three-column layout a change of columns 4 to 5 is clamped to 4 to 2, an empty range,
    // and no notice goes out. A range of 0 to 5 becomes 0 to 2.
    lastColumn = std::min(lastColumn, columns - 1);
    if (firstColumn > lastColumn)
        return;
    emit dataChanged(index(row, firstColumn), index(row, lastColumn), {});
}

void DuzudTableModel::updateDevInfo(const HylDevice &device, bool macMatching)
{
    // The loop runs over a copy of the list, which shares its data until one side changes. Slots
    // reached by the change notice may then edit m_devices without invalidating the iteration or
    // the row reference.
    const auto snapshot = m_devices;
    for (const auto &row : snapshot) {
        if (!compareDev(device, row, macMatching))
            continue;
        row->setBuildDate(device.buildDate());
        row->setEnqVersion(device.enqVersion());
        row->setFirmwareVer(device.firmwareVer());
        row->setStatus(device.status());
        row->setBattPercent(device.battPercent());
        row->setBattStat(device.battStat());
        row->setFirmwareRel(device.firmwareRel());
        row->setHardwareRev(device.hardwareRev());
        row->setHumidity(device.humidity());
        row->setLinkType(device.linkType());
        row->setModelString(device.modelString());
        row->setSensitivity(device.sensitivity());
        row->setSyncStatus(device.syncStatus());
        row->setSysTimeStatus(device.sysTimeStatus());
        row->setTemperature(device.temperature());
        // The position is looked up afresh rather than counted in the loop. Only columns 4 and 5
        // are announced, where the TCP layout shows the model and firmware just copied.
        deviceDataChanged(positionOf(row), 4, 5);
        return;
    }
}

void DuzudTableModel::updateDeviceConfig(const HylDevice &device, const KvlNetHostInfo &netHostInfo,
                                         bool macMatching)
{
    const auto snapshot = m_devices;
    for (const auto &row : snapshot) {
        if (!compareDev(device, row, macMatching))
            continue;
        row->setNetStat(HYL_NET_PENDING);
        row->setNetHostInfo(netHostInfo);
        // The new settings can alter the address, mode and MAC cells, and the pending status
        // alters column 0, so the full range is announced.
        deviceDataChanged(positionOf(row), 0, 5);
        return;
    }
}

void DuzudTableModel::updateDeviceStat(const HylDevice &device, HylNetworkStatus status, bool macMatching)
{
    const auto snapshot = m_devices;
    for (const auto &row : snapshot) {
        if (!compareDev(device, row, macMatching))
            continue;
        row->setNetStat(status);
        // There is no return after a match, so the loop goes on to further matching rows. Of the
        // cells data() fills, only column 0 depends on this status.
        deviceDataChanged(positionOf(row), 0, 0);
    }
}

void DuzudTableModel::updatePortStat(const HylDevice &device, HylPortConnStatus status, bool macMatching)
{
    const auto snapshot = m_devices;
    for (const auto &row : snapshot) {
        if (!compareDev(device, row, macMatching))
            continue;
        row->setCncPortStatus(status);
        // No cell value from data() carries the port state; the notice makes views repaint column
        // 0.
        deviceDataChanged(positionOf(row), 0, 0);
    }
}

void DuzudTableModel::removeDevice(const HylDeviceId &id)
{
    // The copy is needed because removeRows shortens m_devices during the loop. Positions are
    // looked up per device since removals shift them: with matches at 1 and 3, the second is at 2
    // once the first is gone.
    const auto snapshot = m_devices;
    for (const auto &dev : snapshot) {
        if (!dev || dev->deviceId() != id)
            continue;
        const int pos = positionOf(dev);
        if (pos >= 0)
            removeRows(pos, 1);
    }
    emit deviceListChanged();
}

void DuzudTableModel::removeDevice(uint8_t row)
{
    if (row >= numDevices())
        return;
    removeRows(row, 1);
    emit deviceListChanged();
}

void DuzudTableModel::clearTable()
{
    // A reset is sent whatever m_rowsAreDevices says, so views of a derived table also drop their
    // indexes and selection.
    beginResetModel();
    m_devices.clear();
    endResetModel();
    emit deviceListChanged();
}

// The callers guarantee that upper and upper + 1 are both valid positions. moveUp(3) and
// moveDown(2) both arrive here as swapRows(2).
void DuzudTableModel::swapRows(int upper)
{
    // Views follow the swap as a move of the lower row above the upper one.
    if (m_rowsAreDevices)
        beginMoveRows(QModelIndex(), upper + 1, upper + 1, QModelIndex(), upper);
    m_devices.swapItemsAt(upper, upper + 1);
    if (m_rowsAreDevices)
        endMoveRows();
    emit deviceListChanged();
}

void DuzudTableModel::moveUp(int row)
{
    if (row <= 0 || row >= numDevices())
        return;
    swapRows(row - 1);
}

void DuzudTableModel::moveDown(int row)
{
    if (row < 0 || row + 1 >= numDevices())
        return;
    swapRows(row);
}

std::shared_ptr<HylDevice> DuzudTableModel::selectedDevice(QTableView *view)
{
    if (!view || !view->selectionModel() || !view->selectionModel()->hasSelection())
        return nullptr;
    QItemSelectionModel *selection = view->selectionModel();
    // With a proxy, the selection holds proxy rows, which differ from list positions once the view
    // is sorted or filtered; mapToSource gives the list position.
    if (auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model())) {
        const QModelIndexList selected = selection->selectedIndexes();
        if (selected.isEmpty())
            return nullptr;
        const int row = proxy->mapToSource(selected.first()).row();
        emit signalCurIndex(row);
        // The range is tested after the signal, since a slot may have shortened the list, and an
        // unmapped index gives row -1.
        return (row >= 0 && row < numDevices()) ? m_devices.at(row) : nullptr;
    }
    if (!view->model())
        return nullptr;
    // Without a proxy only fully selected rows count, whereas one selected cell is enough in the
    // proxy branch above.
    const QModelIndexList rows = selection->selectedRows(0);
    if (rows.isEmpty())
        return nullptr;
    const int row = rows.first().row();
    emit signalCurIndex(row);
    return (row >= 0 && row < numDevices()) ? m_devices.at(row) : nullptr;
}

void DuzudTableModel::openDeviceWebserver(QTableView *view)
{
    // Going through selectedDevice also announces the row, so curInd changes here too.
    const std::shared_ptr<HylDevice> dev = selectedDevice(view);
    if (!dev)
        return;
    const QString address = fromStd(dev->netHostInfo().ipAddress().toString());
    QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + address, QUrl::TolerantMode));
}

void DuzudTableModel::setTblViewAndProxy(QTableView *view)
{
    if (!view)
        return;
    // A view does not own its model, so the proxy is parented to this table. setModel also gives
    // the view a new selection model; connections to the selection must be made after this call.
    auto *proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(this);
    view->setModel(proxy);
}

void DuzudTableModel::setStretchMode(QTableView *view, int n)
{
    if (!view || !view->horizontalHeader())
        return;
    QHeaderView *header = view->horizontalHeader();
    // The header must already have its sections, so give the view its model first. Columns 1 to n
    // keep their mode: with n = 2, a six-column table stretches 3, 4 and 5, and a three-column one
    // stretches none.
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    for (int column = n + 1; column < columnCount(); ++column)
        header->setSectionResizeMode(column, QHeaderView::Stretch);
}

QString DuzudTableModel::toCsv() const
{
    // The exported columns are fixed and ignore the display settings. The order of the fields
    // below must stay in step with this heading line.
    QString text = QStringLiteral(
        "Serial,Device Type,IP Address,Subnet Mask,Gateway,DNS Server,Address mode,MAC Address\n");
    for (const auto &dev : m_devices) {
        if (!dev)
            continue;
        const KvlNetHostInfo net = dev->netHostInfo();
        const QStringList fields = {
            QString::number(dev->serial()),      fromStd(HylUtil::deviceTypeStr(dev->devType())),
            fromStd(net.ipAddress().toString()), fromStd(net.subnetMask().toString()),
            fromStd(net.gateway().toString()),   fromStd(net.dns().toString()),
            addressModeText(net.addressMode()),  fromStd(net.macAddress().toString()),
        };
        text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return text;
}
