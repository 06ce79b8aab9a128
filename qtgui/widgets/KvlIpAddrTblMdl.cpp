/*
 * Presents a plain vector of 32-bit addresses as an editable two-column table. The channel number
 * is never stored: it is computed from the row, so inserting or removing a row renumbers the
 * channels after it. Each change to the vector's length sits between the matching begin and end
 * calls, which attached views and proxies need to keep their indexes valid.
 */
#include "qtgui/widgets/KvlIpAddrTblMdl.h"

#include <string>

KvlIpAddrTblMdl::KvlIpAddrTblMdl(QObject *parent)
    : QAbstractTableModel(parent)
{}

int KvlIpAddrTblMdl::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_addrs.size());
}

int KvlIpAddrTblMdl::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant KvlIpAddrTblMdl::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_addrs.size()) || index.column() > 1)
        return {};
    // EditRole gives the same text as DisplayRole, so an editor opens on the current address.
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (index.column() == 0)
            return index.row() + 1;
        return QString::fromStdString(KvlIpAddr(m_addrs[size_t(index.row())]).toString());
    }
    if (role == Qt::TextAlignmentRole)
        return int(index.column() == 0 ? Qt::AlignCenter : Qt::AlignLeft);
    return {};
}

bool KvlIpAddrTblMdl::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= int(m_addrs.size()) || index.column() != 1)
        return false;
    m_addrs[size_t(index.row())] = KvlIpAddr(value.toString().toStdString()).toInt();
    emit dataChanged(index, index);
    return true;
}

QVariant KvlIpAddrTblMdl::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return tr("Chan.");
    if (section == 1)
        return tr("Address");
    return {};
}

bool KvlIpAddrTblMdl::insertRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || row > int(m_addrs.size()) || count < 1)
        return false;
    // The last row is inclusive: 3 rows inserted at row 2 are announced as 2 to 4.
    beginInsertRows(QModelIndex(), row, row + count - 1);
    m_addrs.insert(m_addrs.begin() + row, size_t(count), 0u);
    endInsertRows();
    return true;
}

bool KvlIpAddrTblMdl::removeRows(int row, int count, const QModelIndex &parent)
{
    // Subtracting instead of adding row and count avoids int overflow. With 4 addresses, row 3 and
    // count 2 give 2 > 1 and are refused; a row past the end makes the right side negative and is
    // refused as well.
    if (parent.isValid() || row < 0 || count < 1 || count > int(m_addrs.size()) - row)
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_addrs.erase(m_addrs.begin() + row, m_addrs.begin() + row + count);
    endRemoveRows();
    return true;
}

Qt::ItemFlags KvlIpAddrTblMdl::flags(const QModelIndex &index) const
{
    // No flags for the root: views and proxies take flags there as drop permissions.
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() == 1)
        return QAbstractTableModel::flags(index) | Qt::ItemIsSelectable | Qt::ItemIsEditable
               | Qt::ItemIsEnabled;
    return QAbstractTableModel::flags(index);
}

void KvlIpAddrTblMdl::setAddrList(const std::vector<uint32_t> &addrs)
{
    // Replacing the list is reported as a removal followed by an insertion, so views follow even
    // when the length changes.
    if (!m_addrs.empty())
        removeRows(0, int(m_addrs.size()));
    // An empty list must stop here, because the range 0 to -1 is not a valid insertion.
    if (addrs.empty())
        return;
    beginInsertRows(QModelIndex(), 0, int(addrs.size()) - 1);
    m_addrs = addrs;
    endInsertRows();
}

void KvlIpAddrTblMdl::addAddr(uint32_t address)
{
    const int row = int(m_addrs.size());
    beginInsertRows(QModelIndex(), row, row);
    m_addrs.push_back(address);
    endInsertRows();
}

void KvlIpAddrTblMdl::addAddr(const KvlIpAddr &address)
{
    addAddr(address.toInt());
}

void KvlIpAddrTblMdl::removeChan(uint8_t channel)
{
    if (channel == 0 || channel > m_addrs.size())
        return;
    // Channel 3 is row 2; the former channel 4 then becomes channel 3.
    removeRows(int(channel) - 1, 1);
}
