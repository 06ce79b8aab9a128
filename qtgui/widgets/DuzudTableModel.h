#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

#include "common/KvlMacAddr.h"
#include "common/KvlNetHostInfo.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "kvlqtgui_export.h"

class QTableView;

// What columns 1 and 2 show. Any other value shows device name and IPv4 address in all six columns.
enum DuzudDisplayReg : int32_t {
    DuzudShowTypeAndSerial = 0,  // device type and serial number, in six columns
    DuzudShowNameAndAddress = 1, // device name and IPv4 address, in three columns
};

// Devices found by the network-configuration discovery, one row per device in the order they were
// added. Holds the system's shared device records: its updates write into those records, so every
// other holder sees them. The model never sorts; a view sorts through the proxy of setTblViewAndProxy.
// Colours come from DuzudItemDelegate and DuzudPortStatDelegate. GUI thread only.
//
// Row identity (compareDev): with MAC matching, two equal non-empty MAC addresses make a match;
// otherwise the IPv4 address and the device identity (type and serial number) must both agree.
class KVLQTGUI_EXPORT DuzudTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The parent is accepted and not used: the owner keeps the model as a member or a shared pointer.
    DuzudTableModel(QObject *parent, bool tcpRegime);
    ~DuzudTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Removes count devices from position row; false, changing nothing, for a range outside the
    // table. A count below 1 removes nothing and answers true.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    static bool compareDev(const HylDevice &device, const std::shared_ptr<HylDevice> &row, bool macMatching);
    static bool compareDev(const std::shared_ptr<HylDevice> &device, const std::shared_ptr<HylDevice> &row,
                           bool macMatching);

    const QList<std::shared_ptr<HylDevice>> &deviceList() const { return m_devices; }
    int numDevices() const { return int(m_devices.size()); }
    bool showNetInfo() const { return m_showNetInfo; }
    void setShowNetInfo(bool show) { m_showNetInfo = show; }
    bool tcpRegime() const { return m_tcpRegime; }
    void setTcpRegime(bool on) { m_tcpRegime = on; }
    // Source row last announced by signalCurIndex; -1 before the first.
    int curInd() const { return m_curInd; }
    bool isArrayRegime() const { return m_arrayRegime; }
    void setArrayRegime(bool on) { m_arrayRegime = on; }
    DuzudDisplayReg dispRegime() const { return m_dispRegime; }
    void setDispRegime(DuzudDisplayReg regime) { m_dispRegime = regime; }
    QSize screenSize() const { return m_screenSize; }
    void setScreenSize(const QSize &size) { m_screenSize = size; }

    // Appends the device unless a row corresponds to it (which then stays as it is).
    void addDevice(std::shared_ptr<HylDevice> device, bool emitChanged, bool macMatching);
    void append(std::shared_ptr<HylDevice> device, bool macMatching);
    bool containsDevice(const HylDevice &device, bool macMatching) const;
    bool containsDevice(const HylDeviceId &id) const;
    std::shared_ptr<HylDevice> device(uint16_t serial, HylDeviceType devType) const;
    std::shared_ptr<HylDevice> device(const HylDeviceId &id) const;
    std::shared_ptr<HylDevice> device(const KvlMacAddr &mac) const;
    std::shared_ptr<HylDevice> deviceAtIndex(const QModelIndex &index) const;

    // Copies the enquiry data of the device into the first corresponding row's device.
    void updateDevInfo(const HylDevice &device, bool macMatching);
    // The first corresponding row's device takes the settings and the network status Pending.
    void updateDeviceConfig(const HylDevice &device, const KvlNetHostInfo &netHostInfo, bool macMatching);
    // Every corresponding row's device takes the network status.
    void updateDeviceStat(const HylDevice &device, HylNetworkStatus status, bool macMatching);
    // Every corresponding row's device takes the command-port state.
    void updatePortStat(const HylDevice &device, HylPortConnStatus status, bool macMatching);

    // Removes every device of that identity; emits deviceListChanged, also when none was there.
    void removeDevice(const HylDeviceId &id);
    // A row outside the table changes nothing.
    void removeDevice(uint8_t row);
    void clearTable();
    // Swap the row with its neighbour above or below; a row outside the table, the first row up or
    // the last row down changes nothing.
    void moveUp(int row);
    void moveDown(int row);

    // The device of the view's first selected row (mapped to this table through a sort proxy), after
    // announcing that row with signalCurIndex; empty without a selection.
    std::shared_ptr<HylDevice> selectedDevice(QTableView *view);
    // Hands "http://<address>" of the selected device to the desktop's URL handler.
    void openDeviceWebserver(QTableView *view);
    // Gives the view a new sort proxy (child of this table) over this table.
    void setTblViewAndProxy(QTableView *view);
    // Column 0 fixed, columns after n stretched.
    void setStretchMode(QTableView *view, int n);
    // The device list as the text of "devices.csv", in list order.
    QString toCsv() const;

signals:
    void deviceListChanged();
    void signalCurIndex(const int ind);

protected:
    // Whether the rows are the device list. A derived table whose rows are something else announces
    // its own rows; device-list changes then send no row notices of their own.
    bool m_rowsAreDevices = true;
    // The row showing the device at this position of the device list; -1 when no row shows it.
    virtual int rowOfDevicePos(int pos) const { return pos; }
    // Announces changed cells of the row showing the device at that list position.
    void deviceDataChanged(int pos, int firstColumn, int lastColumn);

private:
    int positionOf(const std::shared_ptr<HylDevice> &device) const;
    void swapRows(int upper);

    QList<std::shared_ptr<HylDevice>> m_devices;
    bool m_showNetInfo = true;
    bool m_tcpRegime = false;
    int m_curInd = -1;
    bool m_arrayRegime = false;
    DuzudDisplayReg m_dispRegime{0};
    QSize m_screenSize{1920, 1080};
};
