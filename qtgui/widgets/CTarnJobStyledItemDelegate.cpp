/*
 * Draws the name column of the job table by hand and leaves the other columns to Qt's delegate,
 * apart from their width. In column 0, paint draws the cell's frame without text, looks up the
 * row's device in the job table or through the model's roles, then puts the name and the status
 * square over the frame. Name and square take their colours from two different status functions,
 * so the two can differ for one device.
 */
#include "qtgui/widgets/CTarnJobStyledItemDelegate.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <optional>

#include "qtgui/widgets/CJobTableModel.h"
#include "qtgui/widgets/ItemPainting.h"

namespace {

constexpr int kTextIndent = 24;
constexpr int kSquareWidth = 20;
constexpr int kMinFirstColumn = 175;

} // namespace

QColor CTarnJobStyledItemDelegate::nameColor(const HylDevice *device, bool currentRow,
                                             const QColor &windowText)
{
    using namespace TarnStatusColors;
    if (!device)
        return currentRow ? lightGrey : windowText;
    const QColor status = getStatusColor(*device);
    if (status == yellow)
        return currentRow ? yellow : olive;
    if (status == darkGreen)
        return currentRow ? brightGreen : darkGreen;
    // Red and dark grey are used unchanged, on the current row too.
    return status;
}

void CTarnJobStyledItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    if (index.column() != 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QRect textRect = option.rect.adjusted(kTextIndent, 2, 0, -2);
    // The square is as tall as the hint plus 5, but never spills into the next row.
    const QRect square
        = QRect(option.rect.topLeft(), QSize(kSquareWidth, sizeHint(option, index).height() + 5))
              .intersected(option.rect);

    const QColor windowText = ItemPainting::viewWindowText(option);
    painter->setPen(windowText);
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // The name is drawn further down in its own font and colour; left in the option, the text
    // would go to the frame drawing as well.
    item.text.clear();
    ItemPainting::drawItemFrame(item, painter);

    QFont font = painter->font();
    font.setWeight(QFont::Bold);
    font.setPointSizeF(font.pointSizeF() * 1.1);

    auto *table = qobject_cast<const CJobTableModel *>(index.model());
    // The job table's own device is read where it is; through another model, as the copy role 257 gives.
    std::shared_ptr<HylDevice> shared;
    // Keeps the copy alive until the end of paint, since device then points into it.
    std::optional<HylDevice> copied;
    const HylDevice *device = nullptr;
    HylDeviceId id;
    if (table && index.row() >= 0 && index.row() < table->numChannels()) {
        id = table->devIdByIndex(index.row());
        shared = table->device(id);
        device = shared.get();
        // Named as the copy is: by the record's own type, serial and alias, without an array's
        // serial that a channel's full identity would add.
        if (device)
            id = HylDeviceId(device->devType(), device->serial(), device->netHostInfo(), device->alias());
    } else {
        const QVariant deviceValue = index.data(Qt::UserRole + 1);
        const QVariant idValue = index.data(Qt::UserRole);
        // The exact type is tested because value() on a variant holding something else could give
        // a default record.
        if (deviceValue.metaType() == QMetaType::fromType<HylDevice>()) {
            copied = deviceValue.value<HylDevice>();
            device = &*copied;
            id = device->deviceId();
        } else if (idValue.metaType() == QMetaType::fromType<HylDeviceId>()) {
            // device stays null here, so the square takes the window-text colour and the name is
            // coloured as for a channel without a device.
            id = idValue.value<HylDeviceId>();
        } else {
            painter->fillRect(square, windowText);
            return;
        }
    }
    const QString name = QString::fromStdString(id.friendlyName());

    painter->save();
    bool current = false;
    if (table) {
        const int cur = table->curInd();
        // The range check comes first: outside the list devIdByIndex gives a default id, which
        // could equal the id of a row.
        current = cur >= 0 && cur < table->numChannels() && table->devIdByIndex(cur) == id;
        if (table->isArrayRegime() && index.row() == 0) {
            font.setUnderline(true);
            font.setItalic(true);
        }
    }
    painter->setPen(nameColor(device, current, windowText));
    painter->setFont(font);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, name);
    painter->restore();

    painter->fillRect(square, device ? getDuzudStatusColor(*device) : windowText);
}

QSize CTarnJobStyledItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // A hint of 100 gives 145 and is raised to 175; a hint of 150 gives 205. The factor leaves
    // room for the bold font, which paint makes 1.1 times larger.
    if (index.column() == 0)
        size.setWidth(std::max(kMinFirstColumn, int(1.2 * size.width() + 20 + 5)));
    else
        size.setWidth(size.width() + 5);
    return size;
}
