/*
 * Connects a table view, its buttons and a channel model into an editor for an ordered list of
 * serial numbers. The model holds the list; the button handlers find the current row, read its
 * serial and ask the model to move or remove that serial, then select the row where the channel
 * ended up after a move. Changes reach the outside through listChanged, which relays the model's
 * dataChanged and is emitted directly after a removal.
 */
#include "qtgui/widgets/KvlChanList.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include <algorithm>

#include "qtgui/widgets/ChannelTableDelegate.h"
#include "ui_kvlchanlist.h"

namespace {

constexpr int kSerialColumn = 1;

} // namespace

KvlChanList::KvlChanList(QWidget *parent)
    : QFrame(parent)
    , m_ui(new Ui::KvlChanList)
{
    m_ui->setupUi(this);
    QTableView *table = m_ui->tblChannelList;
    table->setModel(&m_model);
    // Owned by the list, so that it lives exactly as long as the table it serves.
    table->setItemDelegate(new ChannelTableDelegate(this));
    table->verticalHeader()->setDefaultSectionSize(20);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->resizeColumnsToContents();

    connect(m_ui->btnAddChan, &QAbstractButton::clicked, this, &KvlChanList::onAddChannelClicked);
    connect(m_ui->btnRemoveChan, &QAbstractButton::clicked, this, &KvlChanList::onRemoveChannelClicked);
    connect(m_ui->btnMoveUp, &QAbstractButton::clicked, this, &KvlChanList::onMoveUpClicked);
    connect(m_ui->btnMoveDn, &QAbstractButton::clicked, this, &KvlChanList::onMoveDownClicked);
    connect(table, &QAbstractItemView::doubleClicked, this, &KvlChanList::onChannelDoubleClicked);
    connect(&m_model, &QAbstractItemModel::dataChanged, this, &KvlChanList::listChanged);
}

// The model is a member and is destroyed before QFrame deletes the child widgets, so the table
// would otherwise outlive its model. Deleting m_ui frees only the struct of pointers, not the
// widgets.
KvlChanList::~KvlChanList()
{
    // The view lets go of the model before the model member goes.
    m_ui->tblChannelList->setModel(nullptr);
    delete m_ui;
}

void KvlChanList::setChannelList(const QList<unsigned short> &serials)
{
    m_model.setDeviceList(serials);
}

void KvlChanList::setChannelList(const std::vector<unsigned short> &serials)
{
    m_model.setDeviceList(QList<unsigned short>(serials.cbegin(), serials.cend()));
}

void KvlChanList::onAddChannelClicked()
{
    if (!m_model.insertRows(m_model.rowCount(), 1))
        return;
    QTableView *table = m_ui->tblChannelList;
    table->scrollToBottom();
    table->setFocus();
    // The new row is the last one; its serial cell becomes current and opens for typing at once.
    const QModelIndex serial = m_model.index(m_model.rowCount() - 1, kSerialColumn);
    table->setCurrentIndex(serial);
    table->edit(serial);
}

void KvlChanList::onMoveUpClicked()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    m_model.moveUp(serialAt(row));
    // The selection follows the channel: from row 3 to row 2, while row 0 stays at 0.
    makeCurrent(std::max(row, 1) - 1);
}

void KvlChanList::onMoveDownClicked()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    m_model.moveDown(serialAt(row));
    // Stops at the last row: with four channels, row 3 gives min(4, 3) = 3.
    makeCurrent(std::min(row + 1, m_model.numChannels() - 1));
}

void KvlChanList::onRemoveChannelClicked()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    m_model.removeDevice(serialAt(row));
    // Needed here because the relay set up in the constructor covers dataChanged only.
    emit listChanged();
}

void KvlChanList::onChannelDoubleClicked(const QModelIndex &) {}

int KvlChanList::selectedRow() const
{
    const QItemSelectionModel *selection = m_ui->tblChannelList->selectionModel();
    // A view can have a current cell with nothing selected, so both are checked before a button
    // may act.
    if (!selection || !selection->hasSelection() || !selection->currentIndex().isValid())
        return -1;
    return selection->currentIndex().row();
}

unsigned short KvlChanList::serialAt(int row) const
{
    return static_cast<unsigned short>(
        m_model.data(m_model.index(row, kSerialColumn), Qt::EditRole).toUInt());
}

void KvlChanList::makeCurrent(int row)
{
    // Sets the current cell and the selection together, since selectedRow needs both; repeated
    // clicks then keep moving the same channel.
    m_ui->tblChannelList->selectionModel()->setCurrentIndex(m_model.index(row, kSerialColumn),
                                                            QItemSelectionModel::ClearAndSelect);
}
