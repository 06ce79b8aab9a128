#pragma once

#include <QItemSelection>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "common/KvlMacAddr.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylTypes.h"
#include "tarn2app_export.h"

class CModelDeviceLink;
class CModelDeviceSettings;
class QAction;
class QMenu;
class QShowEvent;
class QTableView;
class TarnJob;
class TarnJobController;
class Ui_CFormDeviceLink;

// The Device Link page: finds the devices on the network (broadcast enquiry, one typed address, a scan
// of a range), lists them, and builds the job's device list in array order for "Connect and Apply".
// A prompt line above the tables names the next step and flashes for 3 s whenever it changes.
//
// A view: every operation goes to its model with the table view it concerns. GUI thread only; the
// adapter's and the port checker's reports may come from worker threads and reach the page queued.
//
// Slots, in meta-object order: processInquire, clearAvailableTblModel, clearJobTblModel,
// handleAvailblDeviceFound, handleJobDeviceFound, handleAvailblStatus, handleAvailblDeviceChanged,
// handleAvailablDeviceReset, handleAvailblSelection, openConfigDialog, openDeviceWebserver, exportTable,
// addDeviceToJob, onResetClicked, upJobDev, downJobDev, removeJobDev. No signals.
class TARN2APP_EXPORT CFormDeviceLink : public QWidget
{
    Q_OBJECT

public:
    // How long "Find All Units" stays disabled after a click, and how long a new prompt flashes.
    static constexpr int kRefreshLockMs = 1000;
    static constexpr int kPromptFlashMs = 3000;

    CFormDeviceLink(QWidget *parent, std::shared_ptr<TarnJobController> jobController);
    ~CFormDeviceLink() override;

    CFormDeviceLink(const CFormDeviceLink &) = delete;
    CFormDeviceLink &operator=(const CFormDeviceLink &) = delete;

    std::shared_ptr<CModelDeviceLink> model() const { return m_model; }
    void setSettingsModel(std::shared_ptr<CModelDeviceSettings> model);
    void setArrayRegime(bool on);
    void setRemoteAddresses(std::shared_ptr<TarnJob> job);
    void loadRemoteAddresses();

    // The prompt's two backgrounds in the current theme: while new, and once calm.
    static QString promptHighlightStyle();
    static QString promptCalmStyle();

public slots:
    void processInquire();
    void clearAvailableTblModel();
    void clearJobTblModel();
    void handleAvailblDeviceFound(std::shared_ptr<HylDevice> device);
    void handleJobDeviceFound(std::shared_ptr<HylDevice> device);
    void handleAvailblStatus(HylDevice device, HylPort port, HylNetworkStatus status);
    void handleAvailblDeviceChanged(std::shared_ptr<HylDevice> dev);
    void handleAvailablDeviceReset(KvlMacAddr mac);
    void handleAvailblSelection(const QItemSelection &selected, const QItemSelection &deselected);
    void openConfigDialog();
    void openDeviceWebserver();
    void exportTable();
    void addDeviceToJob();
    void onResetClicked();
    void upJobDev();
    void downJobDev();
    void removeJobDev();

public:
    std::shared_ptr<CModelDeviceLink> m_model;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void initForm();
    void createConnections();
    void createAction(QAction *&slot, QMenu *menu, const QString &objectName, const QString &text,
                      const QString &iconFile);
    void showPrompt(int step);
    void updateDevCount();
    void availableListChanged();
    void jobListChanged();
    void collapseRemoteConnect();
    void expandRemoteConnect();
    void manualConnect();
    void scanNetwork();
    void showScanStep(double fraction);
    void copyIpAddress();
    void copyMacAddress();
    bool hasAvailableRows() const;
    bool hasArrayJob() const;

    Ui_CFormDeviceLink *ui = nullptr;
    QTimer m_timer;
    QMenu *m_availMenu = nullptr;
    QAction *actIPClipboard = nullptr;
    QAction *actMacClipboard = nullptr;
    QAction *actAddToJob = nullptr;
    QAction *actResetDev = nullptr;
    QAction *actConfDev = nullptr;
    QAction *actWBDev = nullptr;
    QMenu *m_jobMenu = nullptr;
    QAction *actDevUp = nullptr;
    QAction *actDevDown = nullptr;
    QAction *actRemoveDev = nullptr;
};
