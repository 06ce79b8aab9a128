#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>

#include <memory>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "kvlqtgui_export.h"

// Live status of devices: one row per device (in the order added, one per identity) and eleven
// columns of its last reported state. Rows hold the system's shared device records. Role 256 gives a
// row's HylDeviceId, role 257 a copy of its HylDevice record. GUI thread only.
class KVLQTGUI_EXPORT HylStatusTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit HylStatusTable(QObject *parent = nullptr);
    ~HylStatusTable() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int numDevices() const { return int(m_devices.size()); }
    const QList<std::shared_ptr<HylDevice>> &deviceList() const { return m_devices; }
    std::shared_ptr<HylDevice> deviceAtIndex(const QModelIndex &index) const;

    // Appends the device unless one of its identity is already there (then nothing is emitted).
    void addDevice(std::shared_ptr<HylDevice> device);
    void removeDevice(const HylDeviceId &id);
    // Copies the values into the stored record of that identity; a device not in the table is not added.
    void updateDevice(const HylDevice &device);
    // Announces that the record of that identity was changed in place.
    void deviceUpdated(const HylDeviceId &id);
    bool containsDevice(const HylDevice &device) const;
    bool containsDevice(const HylDeviceId &id) const;
    std::shared_ptr<HylDevice> device(uint16_t serial, HylDeviceType devType) const;
    std::shared_ptr<HylDevice> device(const HylDeviceId &id) const;
    // Resets the model and emits deviceListChanged, also when already empty.
    void clearTable();

signals:
    void deviceListChanged();

private:
    int rowOf(const HylDeviceId &id) const;

    QList<std::shared_ptr<HylDevice>> m_devices;
};

// The status table as a one-column list: row r is device r, its column the table's column 0.
class KVLQTGUI_EXPORT HylStatListProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex &sourceParent) const override;
};

// Paints column 0 as a two-line device card: a status box with the job-configuration icon, the name
// in bold, the logging marks and bandwidths of the waveform and spectrum streams, and the sync role
// ("(S)" sync in, "(M)" sync out) in the top right corner. Icons come from ":/img/...".
class KVLQTGUI_EXPORT StatusItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // 175 by 30 in column 0.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // "WAV: (L) <bandwidth>  FFT: <mark> <bandwidth>" of the device's job settings.
    static QString secondLine(const HylDevice &device);
    // "(S)", "(M)" or empty, from the auxiliary-pin function.
    static QString syncMark(AuxPinFunc function);
    // Resource path of the icon of a job-configuration status; empty for none.
    static QString configIcon(int configStat);
};
