/*
 * Edits a cell in a spin box: the view has the box created, filled from the model's edit role and
 * laid over the cell, and on commit the box's value goes back through setData.
 */
#include "qtgui/widgets/ChannelTableDelegate.h"

#include <QSpinBox>

QWidget *ChannelTableDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                            const QModelIndex &) const
{
    auto *editor = new QSpinBox(parent);
    editor->setFrame(false);
    editor->setRange(0, 99999);
    return editor;
}

void ChannelTableDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    static_cast<QSpinBox *>(editor)->setValue(index.model()->data(index, Qt::EditRole).toInt());
}

void ChannelTableDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                        const QModelIndex &index) const
{
    auto *spinBox = static_cast<QSpinBox *>(editor);
    // Parses text that is still being typed, so that value() matches what the box shows.
    spinBox->interpretText();
    model->setData(index, spinBox->value(), Qt::EditRole);
}

void ChannelTableDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}
