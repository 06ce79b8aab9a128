#pragma once

#include <QStyledItemDelegate>

#include "kvlqtgui_export.h"

// Serial-number editor of the channel list: a frameless spin box of 0 to 99999 committed through the
// model's edit role (which refuses 0 and values above 65535 by removing the channel).
class KVLQTGUI_EXPORT ChannelTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};
