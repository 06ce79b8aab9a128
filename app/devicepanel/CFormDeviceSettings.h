#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "hyiface/device/HylDeviceId.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "tarn2app_export.h"

class CFormDevEpoch;
class CFormDeviceDataLog;
class CFormDeviceInfo;
class CFormDeviceSpecial;
class CFormRetrieveData;
class CJobTableModel;
class CModelDeviceLink;
class CModelDeviceSettings;
class HylDevice;
class QAction;
class QMenu;
class QModelIndex;
class QStatusBar;
class QStyle;
class QTableView;
class TarnJobController;
class Ui_CFormDeviceSettings;

// The Device Settings page: the current job's device table with the job and device buttons, the
// Connect/Disconnect button, a title naming the selected device (and the array's primary device), and
// the five device tabs that show it. A view over the device settings model, which it creates and shares
// with its tabs, the Device Link page's model and the main window.
//
// GUI thread only. The job controller's signals may be emitted from other threads: the page is the
// context of every connection, so those reach it queued. Checking the Connect button from code never
// connects or disconnects: only a click runs applyConnection.
//
// Meta-object order: the signal signalConnectJobChanged, then the slots resizeJobTableCols,
// setButtonsJob, handleStreamStatusData, devStatus, setDevAlias.
class TARN2APP_EXPORT CFormDeviceSettings : public QWidget
{
    Q_OBJECT

public:
    CFormDeviceSettings(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
                        std::shared_ptr<CJobTableModel> jobTableModel);
    ~CFormDeviceSettings() override;

    CFormDeviceSettings(const CFormDeviceSettings &) = delete;
    CFormDeviceSettings &operator=(const CFormDeviceSettings &) = delete;

    void updateJobView(bool refreshTriggers);
    void connectJob(bool on);
    void applyConnection();
    void setArrayRegime(bool on);
    void clearJob();
    void removeSelectedDevice();
    void openDeviceWebserver();
    void resetDevice();
    void setStatusBar(QStatusBar *statusBar);
    void setCurrentTab(QWidget *page);
    void setLinkModel(std::shared_ptr<CModelDeviceLink> linkModel);

    void handleDevTimeUpdated(const HylDevice &device);
    void handleJobStateChanged();
    void setDeviceButtons(bool enable);
    void clearDeviceView();
    void updateConnectButton();

    // The title of a connected device: plain, or in an array the primary device's own title (green) or
    // another channel's, naming the primary device (blue), in the colours of the theme.
    static QString plainTitle(const QString &name);
    static QString primaryTitle(const QString &name, int theme);
    static QString arrayTitle(const QString &name, const QString &primaryName, int theme);

    CFormDeviceInfo *infoTab() const { return m_infoTab; }
    CFormDeviceDataLog *dataLogTab() const { return m_dataLogTab; }
    CFormDevEpoch *epochTab() const { return m_epochTab; }
    CFormDeviceSpecial *specialTab() const { return m_specialTab; }
    CFormRetrieveData *retrieveTab() const { return m_retrieveTab; }

signals:
    void signalConnectJobChanged(bool isConnected);

public slots:
    void resizeJobTableCols();
    void setButtonsJob();
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> spStatus, HylDeviceId devId);
    void devStatus();
    void setDevAlias();

public:
    std::shared_ptr<CModelDeviceSettings> m_model;

private:
    void initTabs(std::shared_ptr<TarnJobController> jobController);
    void setConnections();
    void showTabStatus(int index);
    void showStatus(const QString &text, unsigned level, int lifetimeSec = 0);
    // Whether the job table's last fit still holds after a change of those cells.
    bool jobTableStillFits(const QModelIndex &topLeft, const QModelIndex &bottomRight) const;
    static QList<int> sectionSizes(const QTableView *view);

    Ui_CFormDeviceSettings *ui = nullptr;
    CFormDeviceInfo *m_infoTab = nullptr;
    CFormDevEpoch *m_epochTab = nullptr;
    CFormDeviceDataLog *m_dataLogTab = nullptr;
    CFormRetrieveData *m_retrieveTab = nullptr;
    CFormDeviceSpecial *m_specialTab = nullptr;
    std::shared_ptr<TarnJobController> m_jobController;
    std::shared_ptr<CJobTableModel> m_jobTableModel;
    QStatusBar *m_statusBar = nullptr;
    QString m_connectText;
    QString m_disconnectText;
    HylDeviceId m_shownDevId;
    QMenu *m_contextMenu = nullptr;
    QAction *m_actDevAlias = nullptr;
    // The job table's texts (row by row), section sizes, font and style at its last fit.
    QStringList m_fittedTexts;
    QList<int> m_fittedSections;
    QFont m_fittedFont;
    const QStyle *m_fittedStyle = nullptr;
    int m_fittedColumns = 0;
};
