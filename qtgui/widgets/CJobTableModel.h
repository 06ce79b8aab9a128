#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <memory>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "kvlqtgui_export.h"
#include "qtgui/widgets/DuzudTableModel.h"

class QTableView;

// Colours of the device status. Fixed values, the same in every theme.
namespace TarnStatusColors {
inline const QColor red{255, 0, 0};
inline const QColor yellow{255, 255, 0};
inline const QColor darkGrey{128, 128, 128};
inline const QColor darkGreen{0, 148, 0};
inline const QColor brightGreen{0, 255, 0};
inline const QColor amber{255, 186, 0};
inline const QColor olive{158, 142, 0};
inline const QColor lightGrey{196, 196, 196};
} // namespace TarnStatusColors

// Colour of a device's name: red when not reachable; dark green when reachable with the command port
// and a stream connected and its clock in order, else yellow; dark grey for an array device whose
// sensitivity and temperature both lie in [0, 1).
KVLQTGUI_EXPORT QColor getStatusColor(const HylDevice &device);
// Colour of a device's status square: amber unreachable, dark grey pending, bright green reachable
// (dark grey for the array rule above), red otherwise.
KVLQTGUI_EXPORT QColor getDuzudStatusColor(const HylDevice &device);
// Tool tip of a device: its connection state, then its time-sync state ("Time Sync'd (PPS Locking)").
// An empty pointer gives "No device.".
KVLQTGUI_EXPORT QString getStatusMessage(std::shared_ptr<HylDevice> device);

// The devices of the current job with their live state: one row per job channel, in job order. The
// base's device list holds the devices found so far; row r shows channel r and the found device of
// that identity, or "--" while it is not found. Role 256 gives the channel's HylDeviceId, role 257 a
// copy of the HylDevice record. The job controller keeps it current; GUI thread only.
class KVLQTGUI_EXPORT CJobTableModel : public DuzudTableModel
{
    Q_OBJECT

public:
    explicit CJobTableModel(QObject *parent = nullptr);
    ~CJobTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Empties the device list; a non-empty list then becomes the channel list (an empty one keeps it).
    void setChannelList(const QList<HylDeviceId> &channels);
    // Empties the channel list and the device list.
    void clear();
    // Empties the device list only.
    void clearDevList() { clearTable(); }
    int numChannels() const { return int(m_channels.size()); }
    QList<HylDeviceId> channelList() const { return m_channels; }
    // The channel at that position; a default id outside the list.
    HylDeviceId devIdByIndex(int pos) const;
    // The device at that position of the device list (not of the channel list).
    std::shared_ptr<HylDevice> deviceByIndex(int pos) const;

    // Takes a found device of the job into the device list (once per identity); once every channel
    // has its device, the list is put in channel order. Emits signalDevAdded.
    void addDeviceToDevList(std::shared_ptr<HylDevice> device);
    // Puts the device list in channel order, dropping devices without a channel.
    void resortToChanList();
    // Tells the views that the channel's row changed.
    void deviceUpdated(const HylDeviceId &id);
    // Emits triggersChanged with the first device of that identity.
    void deviceTrigUpdated(const HylDeviceId &id);
    // Removes the channel and the devices of that identity.
    void removeDevice(const HylDeviceId &id);

    int selectedIndex(QTableView *view) const;
    HylDeviceId selectedDevId(QTableView *view) const;
    std::shared_ptr<HylDevice> selectedDevice(QTableView *view);

signals:
    void signalDevAdded(std::shared_ptr<HylDevice> dev);
    void triggersChanged(std::shared_ptr<HylDevice> dev);

protected:
    int rowOfDevicePos(int pos) const override;

private:
    void allRowsChanged();
    bool validCell(const QModelIndex &index) const;
    // Whether the role's value of a cell in that column comes from the channel's device.
    static bool readsDevice(int role, int column);
    static QVariant cellData(int column, int role, const HylDeviceId &id,
                             const std::shared_ptr<HylDevice> &dev);

    QList<HylDeviceId> m_channels;
};
