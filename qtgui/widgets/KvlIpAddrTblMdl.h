#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <vector>

#include "common/KvlIpAddr.h"
#include "kvlqtgui_export.h"

// The channel addresses of an array: row r is channel r + 1; column 0 the channel number, column 1 the
// address in dotted form (editable; text that is no IPv4 address stores 0). Row operations outside the
// list are refused. GUI thread only.
class KVLQTGUI_EXPORT KvlIpAddrTblMdl : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit KvlIpAddrTblMdl(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // New rows of 0.0.0.0 at row, which may be any position from 0 to the row count.
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const std::vector<uint32_t> &addrList() const { return m_addrs; }
    void setAddrList(const std::vector<uint32_t> &addrs);
    void addAddr(uint32_t address);
    void addAddr(const KvlIpAddr &address);
    // Channel numbers start at 1; 0 or a channel beyond the list changes nothing.
    void removeChan(uint8_t channel);

private:
    std::vector<uint32_t> m_addrs;
};
