#pragma once

#include <QAbstractTableModel>
#include <QList>

#include "kvlqtgui_export.h"

// The ordered member serial numbers of an array: row i is channel i + 1 ("Chan.") with its serial
// ("Serial#", editable). Serial 0 marks a channel whose serial is not entered yet. Committing 0 or a
// value above 65535 removes the channel, as soon as control returns to the event loop (the editor
// that committed it closes first). Operations by serial act on its first occurrence; an absent
// serial or a range outside the list changes nothing. GUI thread only.
class KVLQTGUI_EXPORT ChannelTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ChannelTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Inserts serials 0; false for a row outside 0..rowCount or a count below 1.
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    // False for a range not inside the list.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void addDevice(unsigned short serial);
    void removeDevice(unsigned short serial);
    void clear();
    int numChannels() const { return int(m_devices.size()); }
    // Channel number (from 1) of the serial; 0 when absent.
    unsigned int deviceChannel(unsigned short serial) const;
    // Serial of a channel number; 0 for channel 0 or beyond the list.
    unsigned short channelDevice(unsigned int channel) const;
    const QList<unsigned short> &deviceList() const { return m_devices; }
    // Replaces the list: one removal and one insertion notice, no data change.
    void setDeviceList(const QList<unsigned short> &devices);
    // Swap with the previous (next) channel; nothing at the top (bottom).
    void moveUp(unsigned short serial);
    void moveDown(unsigned short serial);

private:
    QList<unsigned short> m_devices;
};
