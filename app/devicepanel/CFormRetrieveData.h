#pragma once

#include <QDate>
#include <QList>
#include <QPointer>
#include <QTime>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "qtcommon/ftp/QUrlInfo.h"
#include "tarn2app_export.h"

class CModelDeviceSettings;
class CModelRetrieveData;
class KvlDevice;
class QStatusBar;
class QTabWidget;
class TarnJobController;
class Ui_CFormRetrieveData;

// The Retrieve Data tab of the device settings page: the download folder, the search of the selected job
// device (all of its recordings or those of a time range; waveform files, spectrum files or both), the
// download queue with the download and removal of its selected rows, and the number of simultaneous
// downloads. A view over CModelRetrieveData, which searches and queues. Which buttons are enabled follows
// the retrieve regime, reported to the main window through signalRetrRegChanged. GUI thread only.
class TARN2APP_EXPORT CFormRetrieveData : public QWidget
{
    Q_OBJECT

public:
    enum RetrievRegime : int32_t {
        Searching = 0,
        FilesSelected = 1,
        Downloading = 2,
        Removing = 3,
        Cancelling = 4,
        NothingSelected = 5,
        Idle = 6
    };
    Q_ENUM(RetrievRegime)

    CFormRetrieveData(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
                      std::shared_ptr<CModelDeviceSettings> devSettingsModel);
    ~CFormRetrieveData() override;

    CFormRetrieveData(const CFormRetrieveData &) = delete;
    CFormRetrieveData &operator=(const CFormRetrieveData &) = delete;

    void setRetrievRegime(RetrievRegime regime, bool emitSignal);
    RetrievRegime retrievRegime() const { return m_retrRegime; }
    void setButtonsState(bool haveFiles, bool idle);
    void setStatusBar(QStatusBar *statusBar);
    // The window that shows the wait cursor with this tab while it searches or transfers (the main
    // window); none until set.
    void setCursorWindow(QWidget *window);
    std::shared_ptr<KvlDevice> currentDevice() const;
    std::shared_ptr<CModelRetrieveData> model() const { return m_model; }

    void clearDownloadQueue();
    void clearView();
    void updateDevice(std::shared_ptr<KvlDevice> device);
    void setDevice(std::shared_ptr<KvlDevice> device);

signals:
    void signalRetrRegChanged(CFormRetrieveData::RetrievRegime retrRegime);

public slots:
    void onFindFilesClicked();
    void onLoadFilesClicked();
    void onRemoveFilesClicked();
    void onCancelQueueClicked();
    void onBrowseDnld();
    void handleQueueLen(int32_t len);
    void handleFilesFound(QList<QUrlInfo> &fileList);
    void handleNewJob();
    void handleFileTypes();
    void handleDownloadComplete(uint lastCout);

private:
    void init();
    void createConnections();
    void setCursors(bool wait);
    int queueRows() const;
    bool hasJob() const;

    void onSearchRangeToggled(bool checked);
    void onStartDateChanged(QDate date);
    void onEndDateChanged(QDate date);
    void onStartTimeChanged(QTime time);
    void onEndTimeChanged(QTime time);
    void onMaxDownloadsChanged(int value);
    void onSelectAll();
    void onClearSelection();
    void onSelectionChanged();

    Ui_CFormRetrieveData *ui = nullptr;
    std::shared_ptr<TarnJobController> m_jobController;
    std::shared_ptr<CModelDeviceSettings> m_devSettingsModel;
    std::shared_ptr<CModelRetrieveData> m_model;
    QStatusBar *m_statusBar = nullptr;
    RetrievRegime m_retrRegime = Idle;
    bool m_loadingJob = false;
    QPointer<QWidget> m_cursorWindow;

    // The tab widget holding this tab, looked up once, on the first updateDevice.
    QPointer<QTabWidget> m_tabWidget;
    bool m_tabWidgetLookedUp = false;
};
