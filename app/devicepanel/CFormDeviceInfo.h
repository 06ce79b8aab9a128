#pragma once

#include <QString>
#include <QWidget>

#include <memory>

#include "hyiface/device/HylDeviceId.h"
#include "qtcommon/logging/SActiveTrigger.h"
#include "tarn2app_export.h"

class CModelDeviceSettings;
class KvlDevice;
class TarnJobController;
class Ui_CFormDeviceInfo;

// The Device Info tab: seven read-only panels (device time, status, recording status, properties,
// epoch triggers, network configuration, accelerometer and magnetometer) for the device selected in the
// Device Settings page, built by the device settings model. Trigger events of the selected device and
// its status data refresh the trigger and head-status panels between the page's refreshes. GUI thread
// only; the controller's trigger signal reaches the tab queued when it comes from another thread.
class TARN2APP_EXPORT CFormDeviceInfo : public QWidget
{
    Q_OBJECT
public:
    CFormDeviceInfo(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
                    std::shared_ptr<CModelDeviceSettings> model);
    ~CFormDeviceInfo() override;

    Ui_CFormDeviceInfo *form() const { return ui; }
    QString textStyle() const { return m_textStyle; }

    void clearView();
    // Nothing for a device whose command port is not connected.
    void showDevice(std::shared_ptr<KvlDevice> device);
    void updateDevTime(std::shared_ptr<KvlDevice> device);
    void updateHeadStatus(std::shared_ptr<KvlDevice> device);
    void updateTriggers(std::shared_ptr<KvlDevice> device);
    // A status payload of the device arrived: its trigger and head-status panels follow when it is the
    // selected device.
    void handleStatusData(HylDeviceId devId);

public slots:
    void handleTrigActive(SActiveTrigger actTrig);

private:
    Ui_CFormDeviceInfo *ui = nullptr;
    std::shared_ptr<TarnJobController> m_jobController;
    std::shared_ptr<CModelDeviceSettings> m_model;
    QString m_textStyle;
};
