#include "qtgui/widgets/DuzudItemDelegate.h"

#include <QPainter>
#include <QSortFilterProxyModel>

#include "hyiface/device/HylTypes.h"
#include "qtgui/widgets/DuzudTableModel.h"

const DuzudTableModel *DuzudItemDelegate::tableOf(const QModelIndex &index, QModelIndex *sourceIndex)
{
    if (sourceIndex)
        *sourceIndex = index;
    if (auto *table = qobject_cast<const DuzudTableModel *>(index.model()))
        return table;
    if (auto *proxy = qobject_cast<const QSortFilterProxyModel *>(index.model())) {
        if (auto *table = qobject_cast<const DuzudTableModel *>(proxy->sourceModel())) {
            if (sourceIndex)
                *sourceIndex = proxy->mapToSource(index);
            return table;
        }
    }
    return nullptr;
}

QColor DuzudItemDelegate::statusColor(int netStat)
{
    switch (netStat) {
    case HYL_NET_REACHABLE:
        return QColor(Qt::green);
    case HYL_NET_UNREACHABLE:
        return QColor(Qt::yellow);
    case HYL_NET_NO_IP:
        return QColor(Qt::red);
    case HYL_NET_PENDING:
        return QColor(Qt::gray);
    default:
        return QColor(Qt::white);
    }
}

void DuzudItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    if (index.column() != 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    const int value = index.model() ? index.data(Qt::DisplayRole).toInt() : 0;
    painter->fillRect(option.rect, QBrush(statusColor(value), Qt::SolidPattern));

    const DuzudTableModel *table = tableOf(index);
    if (index.row() == 0 && table && table->isArrayRegime() && table->numDevices() > 1) {
        QFont font = painter->font();
        font.setWeight(QFont::Bold);
        font.setPointSizeF(font.pointSizeF() * 1.5);
        painter->setFont(font);
        painter->drawText(option.rect.adjusted(14, 2, 0, -2), Qt::AlignLeft | Qt::AlignTop,
                          QStringLiteral("*"));
    }
    painter->restore();
}

QColor DuzudPortStatDelegate::portColor(int portStatus)
{
    switch (portStatus) {
    case HYL_CONN_UNKNOWN:
        return QColor(Qt::gray);
    case HYL_CONN_UNAVAILABLE:
        return QColor(Qt::yellow);
    case HYL_CONN_AVAILABLE:
        return QColor(Qt::darkGreen);
    case HYL_CONN_CONNECTED:
        return QColor(Qt::green);
    case HYL_CONN_LOST:
        return QColor(Qt::red);
    default:
        return QColor(Qt::white);
    }
}

void DuzudPortStatDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    QModelIndex source;
    const DuzudTableModel *table = DuzudItemDelegate::tableOf(index, &source);
    const std::shared_ptr<HylDevice> dev = table ? table->deviceAtIndex(source) : nullptr;
    if (!table || index.column() != 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    painter->fillRect(option.rect, QBrush(portColor(dev ? int(dev->cncPortStatus()) : -1), Qt::SolidPattern));
    painter->restore();
}
