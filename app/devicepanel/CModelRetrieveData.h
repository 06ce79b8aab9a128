#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

#include "hyiface/device/HylDeviceId.h"
#include "qtcommon/ftp/KvlFtpDownloadRequest.h"
#include "qtcommon/ftp/QUrlInfo.h"
#include "tarn2app_export.h"

#ifndef Q_MOC_RUN
#include "common/KvlNetHostInfo.h"
#endif

class CModelDeviceSettings;
class DownloadQueueTableModel;
class HylFtpFileFinder;
class KvlDevice;
class QStatusBar;
class QTableView;
class TarnJobController;

// The model behind the Retrieve Data tab: lists the recordings in the "Data" folder of the selected job
// device over FTP (all of them or those created in a time range), keeps the wanted file types, queues them
// oldest first in the download queue, writes an array's channel file, and downloads or removes the rows
// the user selected. Writes the tab's retrieval settings through to the current job.
//
// A result always belongs to the device that was searched: its entries are queued with the address the
// search went to, whatever job device is selected when the listing arrives, and a listing name that is not
// a plain file name is never queued. A recording already in the queue is not queued twice. A search the
// device's server refused (no connection, a refused login or listing) is a failure, said with the server's
// own words, never an empty result.
//
// GUI thread only: the finder and the queue run their FTP clients on this thread's event loop, and their
// signals reach the model directly. signalFilesFound hands out a non-const reference: connect it directly.
class TARN2APP_EXPORT CModelRetrieveData : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultMaxDownloads = 4;

    CModelRetrieveData(std::shared_ptr<TarnJobController> jobController,
                       std::shared_ptr<CModelDeviceSettings> devSettingsModel);
    ~CModelRetrieveData() override;

    CModelRetrieveData(const CModelRetrieveData &) = delete;
    CModelRetrieveData &operator=(const CModelRetrieveData &) = delete;

    void createConnections();
    // Messages go to this status bar (not owned); dropped while there is none.
    void setStatusBar(QStatusBar *statusBar) { m_statusBar = statusBar; }

    std::shared_ptr<DownloadQueueTableModel> downloadQueueModel() const { return m_queueModel; }
    std::shared_ptr<KvlDevice> currentDevice() const { return m_device; }
    int maxDownloads() const { return m_maxDownloads; }
    unsigned fileTypes() const { return m_fileTypes; }
    QString retrieveDir() const { return m_retrieveDir; }
    // The last listing received for each device, as received.
    const QMap<HylDeviceId, QList<QUrlInfo>> &foundFiles() const { return m_foundFiles; }
    HylFtpFileFinder *finder() const { return m_finder; }

    void setTableView(QTableView *table, bool startPolling);
    void setDownloadDir(const QString &folder);
    // At most the processor's thread count.
    void setMaxDownloads(unsigned value);
    // 0 waveform and spectrum files, 1 waveform files only, 2 spectrum files only.
    void setFileTypes(unsigned types);
    void setRetrieveDate(QDate date, bool isStart);
    void setRetrieveTime(QTime time, bool isStart);
    void clearFoundFiles();
    // boxLater: the check answers a device's or a search's signal; its box is shown once that has
    // returned, without a nested event loop.
    bool checkRetrieveDir(const QString &folder, bool boxLater = false);

    bool markSelected(QTableView *table, KvlFtpDownloadRequest::WorkRegime regime);
    bool downloadSelected(QTableView *table);
    bool removeSelected(QTableView *table);

    void setDevice(std::shared_ptr<KvlDevice> device, bool present);
    void updateDevice(std::shared_ptr<KvlDevice> device);

    // Cancels every request of the queue. Cancelled requests are not failures: no error is shown for
    // them; a download or removal under way ends as cancelled, and says so.
    void cancelQueue();
    // Ends the download or removal under way, if any: true with the text and status level that say how
    // it ended ("DownLoad complete." only when every transfer succeeded); false when none was under way.
    bool endRun(QString *text, unsigned *level);
    bool isRunOpen() const { return m_runOpen; }

signals:
    void signalFilesFound(QList<QUrlInfo> &fileList);
    void signalCollectTimeOut();
    // The search ended without a listing of the device; failures as the finder words them.
    void signalSearchFailed(const QString &failures);

public slots:
    bool findDevFiles(QDateTime start, QDateTime end, QString retDir, bool isAllData);
    void handleFilesFound(QList<QUrlInfo> &fileList);
    void handleCollectTimeOut();
    void handleSearchFailed(const QString &failures);
    void handleQueueFailed(QString errStr);
    void handleNewJob();

private:
    // Filters, sorts and queues one listing of device, reached at host; emits signalFilesFound.
    void processResult(QList<QUrlInfo> &fileList, const std::shared_ptr<KvlDevice> &device,
                       const KvlNetHostInfo &host);
    // Writes the date or the time into the current job's start or end; the stored results go.
    template<typename T>
    void setRetrieveBound(T value, bool isStart);
    // Returns why the channel file could not be written, or nothing.
    QString writeChannelFile(const std::shared_ptr<KvlDevice> &device);
    void resetWorkRegimes();
    void forgetRemovedEntries();
    void status(const QString &text, unsigned level);

    HylFtpFileFinder *m_finder = nullptr;
    std::shared_ptr<DownloadQueueTableModel> m_queueModel;
    std::shared_ptr<TarnJobController> m_jobController;
    std::shared_ptr<KvlDevice> m_device;
    std::shared_ptr<CModelDeviceSettings> m_devSettingsModel;
    unsigned m_fileTypes = 0;
    QStatusBar *m_statusBar = nullptr;
    QString m_retrieveDir;
    int m_maxDownloads = kDefaultMaxDownloads;
    QMap<HylDeviceId, QList<QUrlInfo>> m_foundFiles;

    // The device a search went to and the address it was listed at, recorded when the search starts.
    std::shared_ptr<KvlDevice> m_searchDevice;
    KvlNetHostInfo m_searchHost;
    // The address each stored result was listed at.
    QMap<HylDeviceId, KvlNetHostInfo> m_foundHosts;
    // The download or removal under way.
    bool m_runOpen = false;
    int m_runFailures = 0;
    bool m_cancelling = false;
};
