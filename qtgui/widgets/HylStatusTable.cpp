/*
 * Serves device records to views as a full table and, through a proxy, as a list whose cells a
 * delegate paints as cards. Adding, removing and clearing rows happens between the begin and end
 * calls that Qt requires, and deviceListChanged follows. Since rows hold shared pointers, a record
 * can change without the model noticing, and deviceUpdated must then be called so that views
 * repaint. The delegate fetches a copy of the whole record through role 257, so it works on the
 * table and on the list alike.
 */
#include "qtgui/widgets/HylStatusTable.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>

#include "hyiface/device/HylUtil.h"
#include "qtgui/widgets/ItemPainting.h"
#include "qtgui/widgets/SampleRateSelector.h"

namespace {

// Must agree with the titles in headerData and the column cases in data, where the last column is
// the default case.
constexpr int kColumns = 11;
constexpr int kLastColumn = kColumns - 1;

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

// Pads to four characters with leading spaces: 7 gives " 7.0" and 12.34 gives "12.3".
QString oneDecimal(float value)
{
    return QStringLiteral("%1").arg(double(value), 4, 'f', 1);
}

QString logMark(HylLogMode mode)
{
    if (mode == HYL_LOG_ON)
        return QStringLiteral("(L)");
    if (mode == HYL_LOG_ON_EPOCH)
        return QStringLiteral("(T)");
    // Any other mode leaves no mark, and secondLine then shows two spaces after the colon.
    return QString();
}

} // namespace

HylStatusTable::HylStatusTable(QObject *parent)
    : QAbstractTableModel(parent)
{}

HylStatusTable::~HylStatusTable() = default;

int HylStatusTable::rowCount(const QModelIndex &parent) const
{
    // Devices have no children, so a valid parent gets 0 rows, as Qt expects of a flat table.
    return parent.isValid() ? 0 : numDevices();
}

int HylStatusTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant HylStatusTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    static const char *const titles[kColumns] = {"Device", "Model", "Status", "Link",     "Sens",    "Temp",
                                                 "Hum",    "Batt",  "Sync",   "Time Src", "Firmware"};
    // Row headers show the plain section number, counted from 0.
    if (orientation == Qt::Vertical || section < 0 || section >= kColumns)
        return section;
    return tr(titles[section]);
}

QVariant HylStatusTable::data(const QModelIndex &index, int role) const
{
    // An index with a negative row or column is not valid, so past this check the column is 0 to
    // 10.
    if (!index.isValid() || index.row() >= numDevices() || index.column() >= columnCount(index.parent()))
        return QVariant();
    const std::shared_ptr<HylDevice> &dev = m_devices.at(index.row());
    if (!dev)
        return QStringLiteral("n/a");
    switch (role) {
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    // This role and the next ignore the column, so any cell of a row leads to its device.
    case Qt::UserRole:
        return QVariant::fromValue(dev->deviceId());
    case Qt::UserRole + 1:
        // A copy, so the reader keeps a steady record while the shared one goes on changing.
        return QVariant::fromValue(HylDevice(*dev));
    case Qt::DisplayRole:
    case Qt::EditRole:
        break;
    default:
        return QVariant();
    }
    switch (index.column()) {
    case 0:
        return fromStd(dev->friendlyName());
    case 1:
        return fromStd(dev->modelString());
    case 2:
        return fromStd(HylUtil::deviceStatusStr(dev->status()));
    case 3:
        return fromStd(HylUtil::linkTypeStr(dev->linkType()));
    case 4:
        return dev->sensitivity();
    case 5:
        return oneDecimal(dev->temperature());
    case 6:
        return oneDecimal(dev->humidity());
    case 7:
        return QString::number(dev->battPercent()) + QLatin1Char('%');
    case 8:
        return fromStd(HylUtil::syncStatusStr(dev->syncStatus()));
    case 9:
        return fromStd(HylUtil::timeSrcString(dev->sysTimeStatus()));
    default:
        return fromStd(dev->firmwareRel());
    }
}

std::shared_ptr<HylDevice> HylStatusTable::deviceAtIndex(const QModelIndex &index) const
{
    // Goes by row number alone, so an index of the list proxy, whose rows match, works too. An
    // invalid index has row -1 and gives null.
    const int row = index.row();
    return (row >= 0 && row < numDevices()) ? m_devices.at(row) : nullptr;
}

// Returns the first match or -1. Every lookup by identity comes through this linear search.
int HylStatusTable::rowOf(const HylDeviceId &id) const
{
    for (int row = 0; row < numDevices(); ++row) {
        if (m_devices.at(row) && m_devices.at(row)->deviceId() == id)
            return row;
    }
    return -1;
}

void HylStatusTable::addDevice(std::shared_ptr<HylDevice> device)
{
    // The null test must come first, as containsDevice needs the object.
    if (!device || containsDevice(*device))
        return;
    const int row = numDevices();
    // Views must hear of the row before the list grows. Its number is the old size: with three
    // devices the new row is 3.
    beginInsertRows(QModelIndex(), row, row);
    m_devices.append(std::move(device));
    endInsertRows();
    emit deviceListChanged();
}

void HylStatusTable::removeDevice(const HylDeviceId &id)
{
    // Looks the row up again after each removal, since later rows move up. An unknown identity
    // ends the loop at once, with no signal.
    for (int row = rowOf(id); row >= 0; row = rowOf(id)) {
        beginRemoveRows(QModelIndex(), row, row);
        m_devices.removeAt(row);
        endRemoveRows();
        emit deviceListChanged();
    }
}

// Assigns into the existing object, so other holders of the shared pointer see the new values and
// the row keeps its pointer.
void HylStatusTable::updateDevice(const HylDevice &device)
{
    const int row = rowOf(device.deviceId());
    if (row < 0)
        return;
    *m_devices.at(row) = device;
    // The empty role list means that any role may have changed, including the record copy from
    // which the card is painted.
    emit dataChanged(index(row, 0), index(row, kLastColumn), {});
}

void HylStatusTable::deviceUpdated(const HylDeviceId &id)
{
    const int row = rowOf(id);
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, kLastColumn), {});
}

bool HylStatusTable::containsDevice(const HylDevice &device) const
{
    return rowOf(device.deviceId()) >= 0;
}

bool HylStatusTable::containsDevice(const HylDeviceId &id) const
{
    return rowOf(id) >= 0;
}

std::shared_ptr<HylDevice> HylStatusTable::device(uint16_t serial, HylDeviceType devType) const
{
    // The parameters come serial first, while HylDeviceId takes the type first.
    return device(HylDeviceId(devType, serial));
}

std::shared_ptr<HylDevice> HylStatusTable::device(const HylDeviceId &id) const
{
    const int row = rowOf(id);
    return row >= 0 ? m_devices.at(row) : nullptr;
}

void HylStatusTable::clearTable()
{
    beginResetModel();
    m_devices.clear();
    endResetModel();
    emit deviceListChanged();
}

int HylStatListProxyModel::columnCount(const QModelIndex &parent) const
{
    Q_UNUSED(parent);
    return 1;
}

QVariant HylStatListProxyModel::data(const QModelIndex &index, int role) const
{
    // No filter on rows and no sort: row r of the list is row r of the table.
    return QSortFilterProxyModel::data(index, role);
}

bool HylStatListProxyModel::filterAcceptsColumn(int sourceColumn, const QModelIndex &sourceParent) const
{
    // Only the table's column 0 is mapped, so the table's notices over all its columns reach the
    // list's views as notices over its one column.
    Q_UNUSED(sourceParent);
    return sourceColumn == 0;
}

QString StatusItemDelegate::secondLine(const HylDevice &device)
{
    const HylJobSettings &settings = device.jobSettings();
    const HylDeviceType type = device.devType();
    return QStringLiteral("WAV: ") + logMark(settings.wavLogMode()) + QLatin1Char(' ')
           + SampleRateSelector::bandwidthString(settings.wavRate(), type) + QStringLiteral("  FFT: ")
           + logMark(settings.fftLogMode()) + QLatin1Char(' ')
           + SampleRateSelector::bandwidthString(settings.fftRate(), type);
}

// Sync out with the wake flag is 0x21; the mask leaves 1, which gives "(M)". Disabled sync, 4,
// matches no case and gives no mark.
QString StatusItemDelegate::syncMark(AuxPinFunc function)
{
    // Neither the edge nor the wake flag changes the mark.
    switch (function & AUX_SYNC_TYPE_MASK & ~AUX_SYNC_RISING_BIT) {
    case AUX_SYNC_IN_FALLING:
        return QStringLiteral("(S)");
    case AUX_SYNC_OUT_FALLING:
        return QStringLiteral("(M)");
    default:
        return QString();
    }
}

QString StatusItemDelegate::configIcon(int configStat)
{
    switch (configStat) {
    case HYL_JOBCFG_SENT:
        return QStringLiteral(":/img/Hourglass_16px_black.png");
    case HYL_JOBCFG_ACCEPTED:
        return QStringLiteral(":/img/Accepted_16px.png");
    case HYL_JOBCFG_REJECTED:
        return QStringLiteral(":/img/Bang_16px.png");
    default:
        return QString();
    }
}

QSize StatusItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The fixed height of 30 is the one paint uses for its status box.
    if (index.column() == 0)
        return QSize(175, 30);
    return QStyledItemDelegate::sizeHint(option, index);
}

// Paints in layers, each over the one before: the style's frame, the status box, then the name,
// icon, second line and sync mark.
void StatusItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    if (index.column() != 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QRect r = option.rect;
    const QColor windowText = ItemPainting::viewWindowText(option);
    // The outline and the card's text use this pen; the save and restore pairs below enclose font
    // changes only.
    painter->setPen(windowText);
    ItemPainting::drawItemFrame(option, painter);

    // A one-pixel outline from drawRect reaches one pixel past its rectangle at the right and
    // bottom, so it is drawn one pixel smaller to cover the same area as the filled box.
    const QRect box(r.left(), r.top(), 18, 30);
    if (option.state & QStyle::State_Selected)
        painter->fillRect(box, windowText);
    else
        painter->drawRect(box.adjusted(0, 0, -1, -1));

    // Starts 4 pixels right of the 18-pixel box. The name and the second line share this area, one
    // aligned to its top and the other to its bottom.
    const QRect textArea(QPoint(r.left() + 22, r.top() + 2), QPoint(r.right(), r.bottom() - 2));
    const QVariant value = index.data(Qt::UserRole + 1);
    // A cell without a record keeps its frame and box but gets no text; value() would otherwise
    // return a default-constructed device.
    if (value.metaType() != QMetaType::fromType<HylDevice>())
        return;
    const HylDevice device = value.value<HylDevice>();

    painter->save();
    QFont bold = painter->font();
    bold.setWeight(QFont::Bold);
    bold.setPointSizeF(bold.pointSizeF() * 1.1);
    painter->setFont(bold);
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignTop, fromStd(device.friendlyName()));
    painter->restore();

    // The 16-pixel icon is centred in the 18 by 30 box: (18 - 16) / 2 = 1 across and (30 - 16) / 2
    // = 7 down.
    const QString iconPath = configIcon(int(device.configStat()));
    if (!iconPath.isEmpty())
        painter->drawPixmap(r.left() + 1, r.top() + 7,
                            QIcon(iconPath).pixmap(16, 16, QIcon::Normal, QIcon::Off));

    // The restore above dropped the bold font, so 0.8 applies to the painter's original size.
    painter->save();
    QFont small = painter->font();
    small.setWeight(QFont::Normal);
    small.setPointSizeF(small.pointSizeF() * 0.8);
    painter->setFont(small);
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignBottom, secondLine(device));
    painter->restore();

    painter->drawText(QRect(QPoint(r.left(), r.top()), QPoint(r.right() - 3, r.bottom())),
                      Qt::AlignRight | Qt::AlignTop, syncMark(device.jobSettings().auxFunc()));
}
