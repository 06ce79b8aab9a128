#pragma once

#include <QWidget>

#include <memory>

#include "tarn2app_export.h"

class CModelDeviceLink;
class CModelDeviceSettings;
class KvlDevice;
class TarnJobController;
class Ui_CFormDeviceSpecial;

// The Special Features tab of the Device Settings page: the selected job device's network settings with
// the button to change them, and the reset, standby, password removal and firmware update commands, which
// the device settings model carries out. Fills its labels only for a connected device of the current job.
// GUI thread only; no signals or slots of its own.
class TARN2APP_EXPORT CFormDeviceSpecial : public QWidget
{
    Q_OBJECT

public:
    CFormDeviceSpecial(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
                       std::shared_ptr<CModelDeviceSettings> model);
    ~CFormDeviceSpecial() override;

    CFormDeviceSpecial(const CFormDeviceSpecial &) = delete;
    CFormDeviceSpecial &operator=(const CFormDeviceSpecial &) = delete;

    void setLinkModel(std::shared_ptr<CModelDeviceLink> linkModel) { m_linkModel = std::move(linkModel); }
    void clearView();
    void showDevice(std::shared_ptr<KvlDevice> device);
    void setGroupsEnabled(bool enabled);
    // Opens the network configuration dialog for the selected device; nothing before a link model is set.
    void configureDevice();

private:
    void setResetStandbyText();
    void setConnections();

    Ui_CFormDeviceSpecial *ui = nullptr;
    std::shared_ptr<TarnJobController> m_jobController;
    std::shared_ptr<CModelDeviceSettings> m_model;
    std::shared_ptr<CModelDeviceLink> m_linkModel;
};
