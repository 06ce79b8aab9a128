#pragma once

#include <QFrame>
#include <QList>
#include <QModelIndex>

#include <vector>

#include "kvlqtgui_export.h"
#include "qtgui/widgets/ChannelTableModel.h"

namespace Ui {
class KvlChanList;
}

// Editor of an array's member list: a "Chan." / "Serial#" table with buttons to add a channel, remove
// the selected one and move it up or down. listChanged follows every committed serial, move and
// removal made by the user; setChannelList raises none. GUI thread only.
class KVLQTGUI_EXPORT KvlChanList : public QFrame
{
    Q_OBJECT

public:
    explicit KvlChanList(QWidget *parent = nullptr);
    ~KvlChanList() override;

    void setChannelList(const QList<unsigned short> &serials);
    void setChannelList(const std::vector<unsigned short> &serials);
    const QList<unsigned short> &channelList() const { return m_model.deviceList(); }

signals:
    void listChanged();

public slots:
    // Appends a channel with serial 0 and opens its serial editor.
    void onAddChannelClicked();
    // Act on the serial of the current row, when a row is selected.
    void onMoveUpClicked();
    void onMoveDownClicked();
    void onRemoveChannelClicked();
    // The table's own edit triggers open the editor.
    void onChannelDoubleClicked(const QModelIndex &index);

private:
    // The current row when the table has a selection and a valid current index, else -1.
    int selectedRow() const;
    unsigned short serialAt(int row) const;
    void makeCurrent(int row);

    Ui::KvlChanList *m_ui;
    ChannelTableModel m_model;
};
