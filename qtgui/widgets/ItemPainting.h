#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWidget>

// Pieces shared by the delegates that paint device cells.
namespace ItemPainting {

// Window-text colour of the view showing the item (its own palette), in the item's colour group.
inline QColor viewWindowText(const QStyleOptionViewItem &option)
{
    QPalette::ColorGroup group = QPalette::Disabled;
    if (option.state & QStyle::State_Enabled)
        group = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    const QPalette &palette = option.widget ? option.widget->palette() : option.palette;
    return palette.brush(group, QPalette::WindowText).color();
}

// The style's item background, selection and focus for the option.
inline void drawItemFrame(const QStyleOptionViewItem &option, QPainter *painter)
{
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, painter, option.widget);
}

} // namespace ItemPainting
