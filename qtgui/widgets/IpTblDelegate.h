#pragma once

#include <QStyledItemDelegate>

#include "kvlqtgui_export.h"

// Edits an address cell with a KvlIpEdit: the cell's dotted text in, the edit's address back as dotted
// text through the model's edit role. GUI thread only.
class KVLQTGUI_EXPORT IpTblDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit IpTblDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};
