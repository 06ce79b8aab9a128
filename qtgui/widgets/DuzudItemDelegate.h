#pragma once

#include <QStyledItemDelegate>

#include "kvlqtgui_export.h"

class DuzudTableModel;

// Paints column 0 of a discovered-device table as a swatch of the device's network status: 0 green,
// 1 yellow, 2 red, 3 gray, anything else white. In array regime, with two or more devices, the view's
// first row carries a "*" mark. Other columns are painted the standard way. Holds no state.
class KVLQTGUI_EXPORT DuzudItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // Swatch colour of a network status.
    static QColor statusColor(int netStat);
    // The discovered-device table behind an index: its model, or the source of a sort proxy.
    static const DuzudTableModel *tableOf(const QModelIndex &index, QModelIndex *sourceIndex = nullptr);
};

// Paints column 0 of a discovered-device table as a swatch of the device's command-port state:
// 0 gray, 1 yellow, 2 dark green, 3 green, 4 red, anything else white. Holds no state.
class KVLQTGUI_EXPORT DuzudPortStatDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    static QColor portColor(int portStatus);
};
