#pragma once

#include <QWidget>

#include <memory>
#include <vector>

#include "hyiface/device/HylDeviceId.h"
#include "tarn2app_export.h"

class CModelDeviceSettings;
class CModelTriggers;
class HylDevice;
class HylTrigger;
class KvlDevice;
class QStatusBar;
class TarnJobController;
class Ui_CFormDevEpoch;

// The Device Epoch Settings tab: the event triggers a job device holds, shown in five editable rows and
// sent back with "Apply Device Epoch Settings" (once more 3 s later when the device has not reported its
// list by then); it also sets the program's configured triggers into the device, empties the rows and
// removes single triggers. An array's secondary devices are shown read-only. GUI thread only; the job
// controller's trigger report may come from another thread and reaches the tab queued.
//
// Slots, in meta-object order: handleEpochToDev, textEdited, handleTriggersUpdated. No signals.
class TARN2APP_EXPORT CFormDevEpoch : public QWidget
{
    Q_OBJECT

public:
    using TriggerList = std::vector<std::shared_ptr<HylTrigger>>;

    // Upper band edge the rows accept, in Hz.
    static constexpr int kMaxFreqHz = 204800;
    // Delay of the one resend after an apply.
    static constexpr int kResendDelayMs = 3000;

    CFormDevEpoch(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
                  std::shared_ptr<CModelDeviceSettings> model);
    ~CFormDevEpoch() override;

    CFormDevEpoch(const CFormDevEpoch &) = delete;
    CFormDevEpoch &operator=(const CFormDevEpoch &) = delete;

    void setStatusBar(QStatusBar *statusBar);
    void clearView();
    void showDevice(std::shared_ptr<KvlDevice> device, bool isCurrentTab);
    CModelTriggers *triggerModel() const { return m_trgModel.get(); }
    void setResendDelayMs(int ms) { m_resendDelayMs = ms; }

public slots:
    // The program's configured triggers into the device (or the array), after the user agrees; true when
    // they were sent.
    bool handleEpochToDev(TriggerList triggers);
    void textEdited();
    void handleTriggersUpdated(HylDeviceId devId);

private:
    void setConnections();
    void setButtonsEnabled(bool enabled);
    void setTabEnabled(bool enabled, const QString &message);
    void displayTriggers(const TriggerList &triggers);
    bool checkDeviceTriggers(std::shared_ptr<HylDevice> &device);
    bool collectDeviceTriggers(TriggerList &triggers, bool strict, bool resultOnInvalid);
    bool applyDeviceEpoch();
    void resendTriggers();
    void removeAllTriggers();
    bool removeTrigger(int row);
    std::shared_ptr<HylDevice> connectedDevice() const;

    Ui_CFormDevEpoch *ui = nullptr;
    std::shared_ptr<TarnJobController> m_jobController;
    std::shared_ptr<CModelDeviceSettings> m_model;
    std::shared_ptr<CModelTriggers> m_trgModel;
    std::shared_ptr<KvlDevice> m_pendingDevice;
    bool m_newTrgData = false;
    QStatusBar *m_statusBar = nullptr;
    // The row each entry of the last collected list was built from, entry by entry.
    std::vector<int> m_collectedRows;
    int m_resendDelayMs = kResendDelayMs;
};
