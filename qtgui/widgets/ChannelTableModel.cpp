/*
 * Keeps the serials in one list whose order is the channel order, so a channel number is not
 * stored but worked out from the row. Added and removed rows are announced to the views by begin
 * and end calls around the change to the list, while edits and swaps keep the row count and report
 * changed data. A refused edit does not take its row out at once but queues removeRows for the
 * event loop; removeDevice and clear go through removeRows too.
 */
#include "qtgui/widgets/ChannelTableModel.h"

namespace {

constexpr int kSerialColumn = 1;
constexpr int kMaxSerial = 65535;

} // namespace

ChannelTableModel::ChannelTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

int ChannelTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent would be a cell, and cells have no rows below them.
    return parent.isValid() ? 0 : int(m_devices.size());
}

int ChannelTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ChannelTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_devices.size() || index.column() > kSerialColumn)
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    if (index.column() == 0)
        return index.row() + 1;
    return unsigned(m_devices.at(index.row()));
}

bool ChannelTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_devices.size()
        || index.column() != kSerialColumn)
        return false;
    bool ok = false;
    const int serial = value.toInt(&ok);
    // The range is checked before the cast, which would turn 70000 into 4464. Input that is not a
    // number leaves ok false and is treated like 0.
    if (ok && serial >= 1 && serial <= kMaxSerial) {
        m_devices[index.row()] = static_cast<unsigned short>(serial);
        emit dataChanged(index, index);
        return true;
    }
    // No serial for the channel: the channel goes, once the editor that committed the value has
    // closed (removing its row during the commit would pull the row from under the open editor).
    QMetaObject::invokeMethod(
        this,
        [this, row = QPersistentModelIndex(index)] {
            // The persistent index follows its row if others are inserted or removed before the
            // queued call runs, and is invalid if the row has gone by then.
            if (row.isValid())
                removeRows(row.row(), 1);
        },
        Qt::QueuedConnection);
    return false;
}

QVariant ChannelTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section > kSerialColumn)
        return QVariant();
    if (role == Qt::DisplayRole)
        return section == 0 ? tr("Chan.") : tr("Serial#");
    if (role == Qt::ToolTipRole)
        return section == 0 ? tr("The array channel number.")
                            : tr("Enter the hydrophone serial number for this channel.");
    return QVariant();
}

bool ChannelTableModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || row > m_devices.size() || count < 1)
        return false;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    m_devices.insert(row, count, 0);
    endInsertRows();
    return true;
}

bool ChannelTableModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // Taking count from the size avoids an overflow of row + count. With 3 channels and a count of
    // 2, the last row allowed is 1.
    if (parent.isValid() || row < 0 || count < 1 || row > m_devices.size() - count)
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_devices.remove(row, count);
    endRemoveRows();
    return true;
}

Qt::ItemFlags ChannelTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags base = QAbstractTableModel::flags(index);
    // The channel number follows from the row, so it cannot be edited.
    return index.column() == kSerialColumn ? base | Qt::ItemIsEditable : base;
}

void ChannelTableModel::addDevice(unsigned short serial)
{
    const int row = int(m_devices.size());
    beginInsertRows(QModelIndex(), row, row);
    m_devices.append(serial);
    endInsertRows();
}

void ChannelTableModel::removeDevice(unsigned short serial)
{
    const qsizetype pos = m_devices.indexOf(serial);
    if (pos >= 0)
        removeRows(int(pos), 1);
}

void ChannelTableModel::clear()
{
    if (!m_devices.isEmpty())
        removeRows(0, int(m_devices.size()));
}

unsigned int ChannelTableModel::deviceChannel(unsigned short serial) const
{
    // indexOf gives -1 for an absent serial, which becomes 0; the serial in row 0 becomes channel
    // 1.
    return unsigned(m_devices.indexOf(serial) + 1);
}

unsigned short ChannelTableModel::channelDevice(unsigned int channel) const
{
    if (channel == 0 || channel > unsigned(m_devices.size()))
        return 0;
    return m_devices.at(qsizetype(channel) - 1);
}

void ChannelTableModel::setDeviceList(const QList<unsigned short> &devices)
{
    // Gives the removal notice. An empty new list ends after it, because an insertion of no rows
    // would have its last row before its first.
    clear();
    if (devices.isEmpty())
        return;
    beginInsertRows(QModelIndex(), 0, int(devices.size()) - 1);
    m_devices = devices;
    endInsertRows();
}

void ChannelTableModel::moveUp(unsigned short serial)
{
    const qsizetype pos = m_devices.indexOf(serial);
    if (pos <= 0)
        return;
    m_devices.swapItemsAt(pos - 1, pos);
    // Only the serials change places, but the notice covers both rows in full.
    emit dataChanged(index(int(pos) - 1, 0), index(int(pos), kSerialColumn));
}

void ChannelTableModel::moveDown(unsigned short serial)
{
    const qsizetype pos = m_devices.indexOf(serial);
    // An absent serial has position -1, and the last one has no next row to swap with.
    if (pos < 0 || pos >= m_devices.size() - 1)
        return;
    m_devices.swapItemsAt(pos, pos + 1);
    emit dataChanged(index(int(pos), 0), index(int(pos) + 1, kSerialColumn));
}
