/*
 * Serves a read-only table of fixed placeholder texts: the row number in the first column, "No
 * Device" in the second and "n/a" in the rest. Nothing updates it, so no change signals are
 * emitted.
 */
#include "qtgui/widgets/KvlChanStatTblMdl.h"

namespace {

constexpr int kColumns = 4;

} // namespace

KvlChanStatTblMdl::KvlChanStatTblMdl(QObject *)
    : QAbstractTableModel(nullptr)
{}

int KvlChanStatTblMdl::rowCount(const QModelIndex &parent) const
{
    // A flat table: cells have no children, so a valid parent gets 0 rows.
    return parent.isValid() ? 0 : m_rowCount;
}

int KvlChanStatTblMdl::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant KvlChanStatTblMdl::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rowCount || index.column() >= kColumns)
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    switch (index.column()) {
    case 0:
        return QString::number(index.row());
    case 1:
        return tr("No Device");
    default:
        return tr("n/a");
    }
}

QVariant KvlChanStatTblMdl::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal && section >= 0 && section < kColumns) {
        static const char *const names[kColumns] = {"Ch.", "Serial", "Link", "Synch"};
        return tr(names[section]);
    }
    // Row headers count from 0, matching the numbers in the first column.
    return section;
}
