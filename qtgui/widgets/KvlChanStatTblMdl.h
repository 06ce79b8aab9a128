#pragma once

#include <QAbstractTableModel>

#include <cstdint>

#include "kvlqtgui_export.h"

// Channel status table of an array: "Ch.", "Serial", "Link", "Synch", four rows of placeholder texts
// ("No Device", "n/a", "n/a"). Belongs to whoever creates it: the parent given is not used.
class KVLQTGUI_EXPORT KvlChanStatTblMdl : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit KvlChanStatTblMdl(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    uint8_t m_rowCount = 4;
};
