/*
 * Runs one edit of an address cell: Qt has the editor created, placed over the cell and filled
 * from the model, and on commit has its address written back.
 */
#include "qtgui/widgets/IpTblDelegate.h"

#include "qtgui/widgets/KvlIpEdit.h"

IpTblDelegate::IpTblDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

QWidget *IpTblDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The view that asked for the editor deletes it when editing ends.
    return new KvlIpEdit(parent);
}

void IpTblDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // An editor of another class casts to null and is left untouched.
    auto *edit = qobject_cast<KvlIpEdit *>(editor);
    if (!edit || !index.model())
        return;
    edit->setIpAddress(KvlIpAddr(index.model()->data(index, Qt::EditRole).toString().toStdString()));
}

void IpTblDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *edit = qobject_cast<KvlIpEdit *>(editor);
    if (!edit || !model)
        return;
    model->setData(index, QString::fromStdString(edit->ipAddress().toString()), Qt::EditRole);
}

void IpTblDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                         const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}
