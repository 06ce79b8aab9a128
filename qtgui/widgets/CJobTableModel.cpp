/*
 * Shows one row for each channel in m_channels and fills its cells from the device with the same
 * id in the base class's list. The two lists may differ in length: a channel whose device has not
 * been added shows dashes until addDeviceToDevList brings it. Once the counts match, the devices
 * are put into channel order, so that a row and a device position mean the same. The free
 * functions before the class turn a device's network, stream and clock state into a colour or a
 * message.
 */
#include "qtgui/widgets/CJobTableModel.h"

#include <QItemSelectionModel>
#include <QMetaType>
#include <QTableView>

#include <cmath>

#include "hyiface/device/HylUtil.h"

namespace {

// The values of roles 256 and 257 travel in variants and queued signals under their own names.
const bool kMetaTypesRegistered = [] {
    // The lambda runs once, while this file's statics are initialised; the constant exists for
    // that side effect.
    qRegisterMetaType<HylDeviceId>("HylDeviceId");
    qRegisterMetaType<HylDevice>("HylDevice");
    qRegisterMetaType<std::shared_ptr<HylDevice>>("std::shared_ptr<HylDevice>");
    return true;
}();

// Must agree with the titles in headerData and with the switch in cellData, whose default case is
// the last column, 7.
constexpr int kColumns = 8;
constexpr int kRoleDevId = Qt::UserRole;
constexpr int kRoleDevice = Qt::UserRole + 1;

bool streamConnected(const HylDevice &device)
{
    // One of the two streams is enough.
    return device.streamStatus(HYL_PORT_FFT_STREAM) == HYL_CONN_CONNECTED
           || device.streamStatus(HYL_PORT_WAV_STREAM) == HYL_CONN_CONNECTED;
}

bool commandConnected(const HylDevice &device)
{
    return device.cncPortStatus() == HYL_CONN_CONNECTED;
}

bool ppsFlag(const HylDevice &device)
{
    return (device.sysTimeStatus() & HYL_TIME_PPS_FLAG) != 0;
}

bool ppsLocked(HylSyncStatus sync)
{
    return sync == HYL_SYNC_PPS_SYNCHRONIZED || sync == HYL_SYNC_PPS_SYNCHRONIZED_RE;
}

bool inUnitRange(float value)
{
    // A NaN fails both comparisons.
    return value >= 0.0f && value < 1.0f;
}

// An array device reporting a sensitivity and a temperature below 1 has not delivered real readings.
bool qvrWithoutReadings(const HylDevice &device)
{
    return device.devType() == HYL_DEV_QVR && inUnitRange(device.sensitivity())
           && inUnitRange(device.temperature());
}

QString oneDecimal(float value)
{
    // Pads to a width of five: 21.5 becomes " 21.5" and 100 becomes "100.0".
    return QString::asprintf("%5.1f", double(value));
}

} // namespace

// Later checks override earlier ones, apart from red, which returns at once. A device with a
// stream and the command port connected starts dark green and drops to yellow when its clock is
// out of order, for example with a locked PPS status but the PPS flag clear. An array device
// without readings ends dark grey whatever its connections say.
QColor getStatusColor(const HylDevice &device)
{
    using namespace TarnStatusColors;
    if (device.netStat() != HYL_NET_REACHABLE)
        return red;
    QColor color = (streamConnected(device) && commandConnected(device)) ? darkGreen : yellow;
    const HylSyncStatus sync = device.syncStatus();
    const bool clockInOrder
        = sync == HYL_SYNC_DISABLED || sync == HYL_SYNC_OUT_PPS_TIME || (ppsFlag(device) && ppsLocked(sync));
    if (!clockInOrder && color == darkGreen)
        color = yellow;
    if (qvrWithoutReadings(device))
        color = darkGrey;
    return color;
}

QColor getDuzudStatusColor(const HylDevice &device)
{
    using namespace TarnStatusColors;
    switch (device.netStat()) {
    case HYL_NET_UNREACHABLE:
        return amber;
    case HYL_NET_PENDING:
        return darkGrey;
    case HYL_NET_REACHABLE:
        return qvrWithoutReadings(device) ? darkGrey : brightGreen;
    // Takes the remaining states, HYL_NET_NOT_FOUND among them.
    default:
        return red;
    }
}

// Joins a connection part and a clock part. With one of the two connections up, the PPS flag set
// and PPS locked, the result is "One or more streams not connected!, Time Sync'd". With both up,
// the flag clear and PPS locked, it is "No time sync (PPS Locked)".
QString getStatusMessage(std::shared_ptr<HylDevice> device)
{
    if (!device)
        return QStringLiteral("No device.");
    QString text = QStringLiteral("Device not found!");
    const HylNetworkStatus net = device->netStat();
    if (net == HYL_NET_NOT_FOUND)
        return text;
    if (net == HYL_NET_REACHABLE) {
        const bool stream = streamConnected(*device);
        const bool command = commandConnected(*device);
        if (stream && command)
            text.clear();
        else if (stream || command)
            text = QStringLiteral("One or more streams not connected!");
        else
            text = QStringLiteral("No streams connected!");
    }
    // This status gets no clock part, so a fully connected device returns an empty message.
    const HylSyncStatus sync = device->syncStatus();
    if (sync == HYL_SYNC_OUT_PPS_TIME)
        return text;
    QString main;
    QString note;
    if (ppsFlag(*device)) {
        main = QStringLiteral("Time Sync'd");
        note = ppsLocked(sync) ? QString() : QStringLiteral("No PPS");
    } else {
        main = QStringLiteral("No time sync");
        note = ppsLocked(sync) ? QStringLiteral("PPS Locked") : QStringLiteral("No PPS");
    }
    // Replaces whichever note was chosen above, with or without the PPS flag.
    if (sync == HYL_SYNC_SYNCING_TO_PPS || sync == HYL_SYNC_SYNCING_TO_PPS_RE)
        note = QStringLiteral("PPS Locking");
    if (!text.isEmpty())
        text += QStringLiteral(", ");
    text += main;
    if (!note.isEmpty())
        text += QStringLiteral(" (") + note + QLatin1Char(')');
    return text;
}

CJobTableModel::CJobTableModel(QObject *parent)
    : DuzudTableModel(parent, false)
{
    Q_UNUSED(kMetaTypesRegistered);
    m_rowsAreDevices = false;
}

CJobTableModel::~CJobTableModel() = default;

int CJobTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : numChannels();
}

int CJobTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant CJobTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    static const char *const titles[kColumns]
        = {"Device", "Model", "Battery", "Temperature", "Humidity", "LinkType", "Time Source", "SyncStatus"};
    if (section < 0 || section >= kColumns)
        return section;
    return tr(titles[section]);
}

bool CJobTableModel::validCell(const QModelIndex &index) const
{
    // isValid already rules out negative positions. The upper bounds protect m_channels.at() from
    // an index kept from a longer list.
    return index.isValid() && index.row() < numChannels() && index.column() < kColumns;
}

QVariant CJobTableModel::data(const QModelIndex &index, int role) const
{
    if (!validCell(index))
        return QVariant();
    // Roles that need no device are answered before the lookup.
    if (!readsDevice(role, index.column()))
        return role == Qt::TextAlignmentRole ? QVariant(int(Qt::AlignCenter)) : QVariant();
    const HylDeviceId &id = m_channels.at(index.row());
    return cellData(index.column(), role, id, device(id));
}

void CJobTableModel::multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const
{
    // A view asks for some ten roles of each cell it paints or measures: the channel's device is looked
    // up once for them all, and only when one of them shows it.
    if (!validCell(index)) {
        for (QModelRoleData &roleData : roleDataSpan)
            roleData.clearData();
        return;
    }
    const HylDeviceId &id = m_channels.at(index.row());
    std::shared_ptr<HylDevice> dev;
    // Kept apart from dev because null is a possible result of the lookup, and a missing device
    // should not be searched for again with each role.
    bool looked = false;
    for (QModelRoleData &roleData : roleDataSpan) {
        const int role = roleData.role();
        if (!readsDevice(role, index.column())) {
            roleData.setData(role == Qt::TextAlignmentRole ? QVariant(int(Qt::AlignCenter)) : QVariant());
            continue;
        }
        if (!looked) {
            dev = device(id);
            looked = true;
        }
        roleData.setData(cellData(index.column(), role, id, dev));
    }
}

// Decides which roles reach cellData, for data() and multiData() alike. A role added to cellData
// must be listed here too, or it is never asked for; one listed here without its own branch there
// would get the display text.
bool CJobTableModel::readsDevice(int role, int column)
{
    return role == kRoleDevId || role == kRoleDevice || role == Qt::DisplayRole || role == Qt::EditRole
           || (role == Qt::ToolTipRole && column == 0);
}

// The checks run from least to most needed: the id works without a device, the other roles have an
// answer for a missing one, and the readings need a connected command port. Without that port the
// first column still gives the name and the rest show "n/a". The edit role gets the same text as
// the display role.
QVariant CJobTableModel::cellData(int column, int role, const HylDeviceId &id,
                                  const std::shared_ptr<HylDevice> &dev)
{
    if (role == kRoleDevId)
        return QVariant::fromValue(id);
    if (role == kRoleDevice)
        return dev ? QVariant::fromValue(HylDevice(*dev)) : QVariant();
    if (role == Qt::ToolTipRole)
        return dev ? getStatusMessage(dev) : QStringLiteral("No device.");
    if (!dev)
        return QStringLiteral("--");
    if (!commandConnected(*dev))
        return column == 0 ? QString::fromStdString(dev->friendlyName()) : QStringLiteral("n/a");
    switch (column) {
    case 0:
        return QString::fromStdString(dev->friendlyName());
    case 1:
        return QString::fromStdString(dev->modelString());
    case 2:
        return QString::number(dev->battPercent()) + QLatin1Char('%');
    case 3:
        return oneDecimal(dev->temperature());
    case 4:
        return oneDecimal(dev->humidity());
    case 5:
        return QString::fromStdString(HylUtil::linkTypeStr(dev->linkType()));
    case 6:
        return QString::fromStdString(HylUtil::timeSrcString(dev->sysTimeStatus()));
    default:
        return QString::fromStdString(HylUtil::syncStatusStr(dev->syncStatus()));
    }
}

void CJobTableModel::setChannelList(const QList<HylDeviceId> &channels)
{
    clearTable();
    if (channels.isEmpty())
        return;
    // The rows are replaced as a whole: views drop what they knew of the old list.
    beginResetModel();
    m_channels = channels;
    endResetModel();
}

void CJobTableModel::clear()
{
    beginResetModel();
    m_channels.clear();
    endResetModel();
    clearTable();
}

HylDeviceId CJobTableModel::devIdByIndex(int pos) const
{
    // A position out of range, such as the -1 from selectedIndex, gives a default id, which
    // selectedDevice treats as no selection.
    return (pos >= 0 && pos < numChannels()) ? m_channels.at(pos) : HylDeviceId();
}

std::shared_ptr<HylDevice> CJobTableModel::deviceByIndex(int pos) const
{
    // The position counts devices, not rows; the two agree only when the device list is complete
    // and in channel order.
    return (pos >= 0 && pos < numDevices()) ? deviceList().at(pos) : nullptr;
}

int CJobTableModel::rowOfDevicePos(int pos) const
{
    // The result is -1 for a bad position or an empty entry, and also for a device that no channel
    // names, since indexOf then finds nothing.
    if (pos < 0 || pos >= numDevices() || !deviceList().at(pos))
        return -1;
    return int(m_channels.indexOf(deviceList().at(pos)->deviceId()));
}

void CJobTableModel::allRowsChanged()
{
    // An empty table has no last row to name. The empty role list tells views that any role may
    // have changed.
    if (numChannels() > 0)
        emit dataChanged(index(0, 0), index(numChannels() - 1, kColumns - 1), {});
}

void CJobTableModel::addDeviceToDevList(std::shared_ptr<HylDevice> device)
{
    if (!device || containsDevice(device->deviceId()))
        return;
    // Copied before the host info may be replaced, so the row search below uses the id the device
    // came with.
    const HylDeviceId id = device->deviceId();
    // A device that arrives without a MAC address takes over the host info of its channel, if that
    // one has it.
    if (device->netHostInfo().macAddress().empty()) {
        const qsizetype pos = m_channels.indexOf(id);
        if (pos >= 0 && !m_channels.at(pos).netHostInfo().macAddress().empty())
            device->setNetHostInfo(m_channels.at(pos).netHostInfo());
    }
    append(device, true);
    // The channel's row now shows the device.
    for (int row = 0; row < numChannels(); ++row) {
        // Goes through all rows, so a channel listed twice is refreshed in both places.
        if (m_channels.at(row) == id)
            emit dataChanged(index(row, 0), index(row, kColumns - 1), {});
    }
    if (numDevices() == numChannels())
        resortToChanList();
    // Comes last, so listeners find the device list already in its final order.
    emit signalDevAdded(device);
}

void CJobTableModel::resortToChanList()
{
    // Sorting waits until the counts match; a single channel has nothing to sort.
    if (numChannels() == 1 || numDevices() != numChannels())
        return;
    bool inOrder = true;
    for (int i = 0; i < numChannels() && inOrder; ++i)
        inOrder = deviceList().at(i) && m_channels.at(i) == deviceList().at(i)->deviceId();
    if (inOrder)
        return;
    // Collected before the table is cleared, because device() finds nothing afterwards; the shared
    // pointers keep the devices alive meanwhile. With channels A, B, C and devices C, A, B the
    // list becomes A, B, C. A device that no channel names is left out.
    QList<std::shared_ptr<HylDevice>> ordered;
    for (const HylDeviceId &id : std::as_const(m_channels)) {
        if (auto dev = device(id))
            ordered.append(dev);
    }
    clearTable();
    for (const auto &dev : std::as_const(ordered))
        append(dev, true);
    allRowsChanged();
}

void CJobTableModel::deviceUpdated(const HylDeviceId &id)
{
    if (!device(id))
        return;
    // A known device without a channel has no row, so nothing is announced for it.
    const int row = int(m_channels.indexOf(id));
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, kColumns - 1), {});
}

void CJobTableModel::deviceTrigUpdated(const HylDeviceId &id)
{
    for (const auto &dev : deviceList()) {
        if (dev && dev->deviceId() == id) {
            emit triggersChanged(dev);
            return;
        }
    }
}

void CJobTableModel::removeDevice(const HylDeviceId &id)
{
    // Decided before either list changes, since it compares their counts. With four channels and
    // three devices, a channel still waiting for its device can be removed; with equal counts, the
    // id must belong to a device in the list.
    const bool removeChannel = numChannels() == numDevices() ? containsDevice(id) : true;
    const int row = int(m_channels.indexOf(id));
    if (removeChannel && row >= 0) {
        beginRemoveRows(QModelIndex(), row, row);
        m_channels.removeAt(row);
        endRemoveRows();
    }
    // The count shows whether the base found the device; the rows are refreshed only if it did.
    const int before = numDevices();
    DuzudTableModel::removeDevice(id);
    if (numDevices() != before)
        allRowsChanged();
}

int CJobTableModel::selectedIndex(QTableView *view) const
{
    if (!view || !view->selectionModel())
        return -1;
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    // Takes the row of the first selected cell, not the current cell, and gives -1 when nothing is
    // selected.
    return selected.isEmpty() ? -1 : selected.first().row();
}

HylDeviceId CJobTableModel::selectedDevId(QTableView *view) const
{
    return devIdByIndex(selectedIndex(view));
}

std::shared_ptr<HylDevice> CJobTableModel::selectedDevice(QTableView *view)
{
    // With equal counts the base's own selection serves. Otherwise a row number need not be a
    // device position, so the device is found through the channel's id, and the result is null
    // while that device is missing.
    if (numChannels() == numDevices())
        return DuzudTableModel::selectedDevice(view);
    DuzudTableModel::selectedDevice(view);
    const HylDeviceId id = selectedDevId(view);
    if (id == HylDeviceId())
        return nullptr;
    return device(id);
}
