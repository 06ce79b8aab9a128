#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include "kvlqtgui_export.h"

class HylDevice;

// Paints column 0 of the job-device table: a status square in the device's network colour and the
// device's name in its status colour, bold (underlined and italic on row 0 of an array job). The
// current row shows yellow and dark green in their bright forms; other rows show yellow as olive.
// A channel whose device is not found is named in the window-text colour (light grey when current).
// Holds no state.
class KVLQTGUI_EXPORT CTarnJobStyledItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // Column 0 is at least 175 pixels wide.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Colour of the name: from the device's status colour, or windowText without a device.
    static QColor nameColor(const HylDevice *device, bool currentRow, const QColor &windowText);
};
