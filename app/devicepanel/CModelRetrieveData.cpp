/*
 * Searches the selected device for recordings in a time range and keeps a queue through which the
 * found files are downloaded or removed. A search remembers its device and address; the finder's
 * result then passes through a filter and a sort, and files not yet queued are appended. Raw
 * listings are also stored per device, so that a device shown again can have its files queued
 * without a new search. Downloads and removals mark the chosen rows first and then start the
 * queue. A run stays open from that start until endRun or a cancel closes it, and the failures
 * counted meanwhile decide its closing message.
 */
#include "app/devicepanel/CModelRetrieveData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTableView>
#include <QThread>

#include <algorithm>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "hyiface/device/ArrayJobSettings.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/device/KvlDevice.h"
#include "qtcommon/ftp/HylFtpFileFinder.h"
#include "qtcommon/ftp/KvlFtp.h"
#include "qtcommon/logging/KvlLogCategories.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/BoxLater.h"
#include "qtgui/widgets/DownloadQueueTableModel.h"

namespace {

// The folder on the device that is given to each download request as the place of its file.
const QString kRemoteDir = QStringLiteral("Data");

// Looked up on each call, so the text follows the translator installed at that time; a constant
// would be filled before the application could install one.
QString warningTitle()
{
    return QCoreApplication::translate("CModelRetrieveData", "Warning!");
}

// A listing name may become a local file name only when it names a file directly inside the folder.
bool isPlainFileName(const QString &name)
{
    // The second test refuses a name with a path in it: for "a/b.wav" QFileInfo returns "b.wav",
    // which differs from the name.
    return KvlFtpDownloadRequest::isSafeFileName(name) && QFileInfo(name).fileName() == name;
}

// For log lines only: a control character becomes a question mark, so a line break in a listing
// name cannot split the log entry.
QString printable(QString name)
{
    return name.replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")), QStringLiteral("?"));
}

// The identity of a recording in the queue: the same file of the same device is never queued twice, so two
// transfers can never write one local file at the same time.
QString queueKey(const KvlNetHostInfo &host, const QString &remoteName)
{
    // The slash keeps the two parts apart, since a plain file name cannot contain one: address
    // value 7 and a.wav give "7/a.wav". A device that changes its address gets new keys.
    return QString::number(host.ipAddress().toInt()) + QLatin1Char('/') + remoteName;
}

} // namespace

// Either shared pointer may be null; the methods test them before use. The connections are made
// last, once the finder and the queue model exist.
CModelRetrieveData::CModelRetrieveData(std::shared_ptr<TarnJobController> jobController,
                                       std::shared_ptr<CModelDeviceSettings> devSettingsModel)
    : QObject(nullptr)
    , m_finder(new HylFtpFileFinder())
    , m_queueModel(std::make_shared<DownloadQueueTableModel>(nullptr))
    , m_jobController(std::move(jobController))
    , m_devSettingsModel(std::move(devSettingsModel))
    , m_retrieveDir(defaultDataFolder())
{
    createConnections();
}

CModelRetrieveData::~CModelRetrieveData()
{
    // The finder was created without a parent, so nothing else in this class would free it.
    delete m_finder;
}

void CModelRetrieveData::createConnections()
{
    // The finder hands out its own list by non-const reference: only a direct call can take it.
    connect(m_finder, &HylFtpFileFinder::filesFound, this, &CModelRetrieveData::handleFilesFound,
            Qt::DirectConnection);
    connect(m_finder, &HylFtpFileFinder::timeout, this, &CModelRetrieveData::handleCollectTimeOut);
    connect(m_finder, &HylFtpFileFinder::searchFailed, this, &CModelRetrieveData::handleSearchFailed);
    connect(m_queueModel.get(), &DownloadQueueTableModel::signalFailed, this,
            &CModelRetrieveData::handleQueueFailed);
    // Without the settings model there is neither news of a new job nor a selected device, so
    // findDevFiles refuses to search.
    if (m_devSettingsModel)
        connect(m_devSettingsModel.get(), &CModelDeviceSettings::signalNewJob, this,
                &CModelRetrieveData::handleNewJob);
}

void CModelRetrieveData::status(const QString &text, unsigned level)
{
    showStatusMessage(m_statusBar, text, level);
}

// Attaches a table to the shared queue model, which the view does not own. With startPolling false
// the queue's timer is stopped, even if it was running for another table.
void CModelRetrieveData::setTableView(QTableView *table, bool startPolling)
{
    if (!table)
        return;
    table->setModel(m_queueModel.get());
    // A view does not take ownership of its delegate, so this object is made the parent.
    table->setItemDelegate(new DownloadQueueItemDelegate(this));
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setDefaultSectionSize(20);
    table->verticalHeader()->hide();
    // Set before the queue may start, so that the first transfers already keep to the limit.
    m_queueModel->setMaxDownloads(m_maxDownloads);
    if (startPolling)
        m_queueModel->startDownLoad();
    else
        m_queueModel->stopPollTimer();
    // markSelected relies on this: selectedRows reports only rows selected across all their
    // columns, so selecting single cells would count as no selection.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

// Stores the folder in the current job and in the queue model. The m_retrieveDir used for new
// requests is not touched here; checkRetrieveDir takes it from the job before files are queued.
void CModelRetrieveData::setDownloadDir(const QString &folder)
{
    if (m_jobController) {
        if (const std::shared_ptr<TarnJob> job = m_jobController->currentJob())
            job->setRetrieveDir(folder);
    }
    m_queueModel->setDestDir(folder);
}

void CModelRetrieveData::setMaxDownloads(unsigned value)
{
    // Caps the number at the threads this computer can run well: 16 asked for on a machine with 8
    // gives 8. The queue model learns the new value in setTableView or with the next result that
    // holds files.
    m_maxDownloads = int(std::min(value, unsigned(QThread::idealThreadCount())));
    if (m_jobController) {
        if (const std::shared_ptr<TarnJob> job = m_jobController->currentJob())
            job->setMaxRetrDownloads(unsigned(m_maxDownloads));
    }
}

void CModelRetrieveData::setFileTypes(unsigned types)
{
    m_fileTypes = types;
    // The stored listings belong to the earlier choice; dropping them keeps setDevice and
    // updateDevice from queueing them again. Files already in the queue stay there.
    clearFoundFiles();
    if (m_jobController) {
        if (const std::shared_ptr<TarnJob> job = m_jobController->currentJob())
            job->setFileTypeRetrieve(types);
    }
}

// One body for dates and times: the type of the value picks the matching overload of the job's
// setters.
template<typename T>
void CModelRetrieveData::setRetrieveBound(T value, bool isStart)
{
    if (m_jobController) {
        if (const std::shared_ptr<TarnJob> job = m_jobController->currentJob()) {
            if (isStart)
                job->setStartRetrieve(value);
            else
                job->setEndRetrieve(value);
        }
    }
    // Happens even without a job, because the stored listings answered the former time range.
    clearFoundFiles();
}

void CModelRetrieveData::setRetrieveDate(QDate date, bool isStart)
{
    setRetrieveBound(date, isStart);
}

void CModelRetrieveData::setRetrieveTime(QTime time, bool isStart)
{
    setRetrieveBound(time, isStart);
}

// The two maps share their keys and are filled together in processResult, so they must also be
// emptied together.
void CModelRetrieveData::clearFoundFiles()
{
    m_foundFiles.clear();
    m_foundHosts.clear();
}

// Refreshes m_retrieveDir and then tests that it exists. The current job's folder wins over the
// argument; without a job a non-empty argument is taken, and otherwise the earlier folder stays.
// Callers run it before processResult, which builds the local paths from m_retrieveDir.
bool CModelRetrieveData::checkRetrieveDir(const QString &folder, bool boxLater)
{
    const std::shared_ptr<TarnJob> job = m_jobController ? m_jobController->currentJob() : nullptr;
    if (job)
        m_retrieveDir = job->retrieveDir();
    else if (!folder.isEmpty())
        m_retrieveDir = folder;
    if (!m_retrieveDir.isEmpty() && QFileInfo(m_retrieveDir).isDir())
        return true;
    const QString text = tr("The directory \"%1\" does not exist. Please create the directory or select an "
                            "existing one.")
                             .arg(m_retrieveDir);
    status(tr("Input Error: ") + text, 3);
    // Handlers of finder results and device changes ask for the delayed box, so that no nested
    // event loop runs inside them. A direct user action may block until the box is closed.
    if (boxLater)
        showBoxLater(new QMessageBox(QMessageBox::Critical, tr("Input Error"), text, QMessageBox::Ok), this);
    else
        QMessageBox::critical(nullptr, tr("Input Error"), text, QMessageBox::Ok);
    return false;
}

// True means only that the search was started; the files arrive later through handleFilesFound.
// Without a selected device or an existing folder nothing is started and the user is told why.
bool CModelRetrieveData::findDevFiles(QDateTime start, QDateTime end, QString retDir, bool isAllData)
{
    const std::shared_ptr<HylDevice> device
        = m_devSettingsModel ? m_devSettingsModel->selectedDevice() : nullptr;
    if (!device) {
        status(tr("No devices were selected. Please, select devices."), 3);
        QMessageBox::warning(nullptr, warningTitle(), tr("No devices were were selected."), QMessageBox::Ok);
        return false;
    }
    if (!checkRetrieveDir(retDir))
        return false;
    // The result is queued under this device and this address, whatever is selected when it arrives.
    m_searchDevice = device;
    // A copy taken before the search begins, because handleFilesFound pairs it with m_searchDevice
    // for the queue entries.
    m_searchHost = device->netHostInfo();
    m_finder->initialize(isAllData);
    QList<QString> addresses{QString::fromStdString(m_searchHost.ipAddress().toString())};
    m_finder->findFilesInTimeRange(addresses, start, end);
    m_queueModel->setDestDir(retDir);
    return true;
}

// A device must still be selected when the result arrives, although the files are queued for the
// one that was searched. The folder check also updates m_retrieveDir, which may have changed with
// the job since the search began.
void CModelRetrieveData::handleFilesFound(QList<QUrlInfo> &fileList)
{
    const std::shared_ptr<HylDevice> selected
        = m_devSettingsModel ? m_devSettingsModel->selectedDevice() : nullptr;
    if (!selected) {
        status(tr("No devices were selected. Please, select devices."), 3);
        // The search's result asked for it: shown once the event loop is back, with no loop of its own.
        showBoxLater(new QMessageBox(QMessageBox::Warning, warningTitle(), tr("No devices were selected."),
                                     QMessageBox::Ok),
                     this);
        return;
    }
    if (!checkRetrieveDir(QString(), true))
        return;
    // With no search device remembered, the selected device and its present address stand in.
    if (!m_searchDevice) {
        processResult(fileList, selected, selected->netHostInfo());
        return;
    }
    // Only noted in the log: a changed selection does not redirect the result.
    if (!(m_searchDevice->deviceId() == selected->deviceId()))
        KVL_INFO("ftp") << "the listing of device " << m_searchDevice->serial()
                        << " is queued for that device, not for device " << selected->serial()
                        << " selected since the search began";
    processResult(fileList, m_searchDevice, m_searchHost);
}

// Narrows fileList in place, sorts it and queues what is new, so the caller's list is changed. It
// runs for fresh results and also for stored listings, and may therefore see files that are
// already queued.
void CModelRetrieveData::processResult(QList<QUrlInfo> &fileList, const std::shared_ptr<KvlDevice> &device,
                                       const KvlNetHostInfo &host)
{
    const HylDeviceId devId = device->deviceId();
    // Stored before the filter below, so the map keeps the full listing, and it is stored together
    // with the address that forgetRemovedEntries compares.
    m_foundFiles.insert(devId, fileList);
    m_foundHosts.insert(devId, host);

    // With RetrieveAllFiles the suffix is not consulted; a type other than that or spectrum files
    // means ".wav".
    const QLatin1String suffix(m_fileTypes == RetrieveSpectrumFiles ? ".txt" : ".wav");
    QList<QUrlInfo> kept;
    kept.reserve(fileList.size());
    for (const QUrlInfo &info : std::as_const(fileList)) {
        if (m_fileTypes != RetrieveAllFiles && !info.name().endsWith(suffix))
            continue;
        if (info.isDir())
            continue;
        // The name later serves as the local file name as well, so an entry that could lead out of
        // the target folder is dropped here.
        if (!isPlainFileName(info.name())) {
            KVL_WARNING("ftp") << "listing entry \"" << printable(info.name())
                               << "\" skipped: not a plain file name";
            continue;
        }
        kept.append(info);
    }
    fileList = std::move(kept);

    // Does not return: the channel file is still written, and signalFilesFound still goes out with
    // an empty list, so listeners learn that the search is over.
    if (fileList.isEmpty()) {
        status(tr("Search returned no results."), 3);
        showBoxLater(new QMessageBox(QMessageBox::Warning, warningTitle(),
                                     tr("No files were found on current array devices that matched the "
                                        "search criteria."),
                                     QMessageBox::Ok),
                     this);
    }
    // Oldest first; files with equal times keep the order of the listing.
    std::stable_sort(fileList.begin(), fileList.end(),
                     [](const QUrlInfo &a, const QUrlInfo &b) { return a.created() < b.created(); });

    const QString channelError = writeChannelFile(device);

    // Collects the keys of the rows already present, so the loop below needs one lookup per file
    // instead of a walk through the queue.
    QSet<QString> queued;
    queued.reserve(m_queueModel->rowCount() + fileList.size());
    for (int row = 0; row < m_queueModel->rowCount(); ++row) {
        if (KvlFtpDownloadRequest *request = m_queueModel->requestAtPos(row))
            queued.insert(queueKey(request->hostInfo(), request->remoteName()));
    }
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString dateFormat = QStringLiteral("MMM dd yyyy, hh:mm:ss");
    for (const QUrlInfo &info : std::as_const(fileList)) {
        const QString key = queueKey(host, info.name());
        if (queued.contains(key))
            continue;
        // Also catches a name that appears twice within the same listing.
        queued.insert(key);
        m_queueModel->push_back(
            new KvlFtpDownloadRequest(host, info.name(), kRemoteDir, m_retrieveDir, info.name(),
                                      english.toString(info.created(), dateFormat), info.size()));
    }
    // Counts the whole queue, not just the new files: 3 rows from before and 2 new ones report 5.
    status(QString::number(m_queueModel->rowCount()) + tr(" Files queued for download."), 1);
    // Told after the count, which would otherwise take the error off the bar.
    if (!channelError.isEmpty()) {
        status(tr("Error: ") + channelError, 4);
        showBoxLater(new QMessageBox(QMessageBox::Critical, tr("Error!"), tr("Error: ") + channelError,
                                     QMessageBox::Ok),
                     this);
    }
    if (!fileList.isEmpty())
        m_queueModel->setMaxDownloads(m_maxDownloads);
    emit signalFilesFound(fileList);
}

// Returns the error text only when writing an opened file fails. An empty result can also mean
// that the device has no array members or that the file could not be opened, which is merely
// logged.
QString CModelRetrieveData::writeChannelFile(const std::shared_ptr<KvlDevice> &device)
{
    const ArrayJobSettings array(device->jobSettings().map());
    // Refers to the list inside the local settings object, which has to live as long as the loop
    // below.
    const std::vector<uint16_t> &members = array.deviceList();
    if (members.empty())
        return {};
    QJsonArray serials;
    for (uint16_t serial : members)
        serials.append(int(serial));
    // The name is built from the current time, so a repeated result does not aim at one fixed
    // file.
    const QString name = QString::fromStdString(HylUtil::dateTimeFname(std::string("channels_"),
                                                                       QDateTime::currentSecsSinceEpoch()))
                         + QStringLiteral(".json");
    // Written whole or not at all: a failed write never leaves a shortened channel list beside the data.
    // The text sits in the file's buffer until it is flushed, so a full disk shows only then, and QSaveFile's
    // commit would rename the cut-short file into place all the same.
    QSaveFile file(m_retrieveDir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly)) {
        KVL_DEBUG("ftp") << "Couldn't open channel file to write.";
        return {};
    }
    const QByteArray text = QJsonDocument(serials).toJson(QJsonDocument::Indented);
    // The order matters: commit is reached only when the full length was written and flushed, and
    // a failure in any step falls through to the error text.
    if (file.write(text) == text.size() && file.flush() && file.commit())
        return {};
    // The reason is read before cancelWriting, while the file still holds the error of the failed
    // step.
    const QString why
        = tr("The channel file %1 could not be written: %2").arg(file.fileName(), file.errorString());
    file.cancelWriting();
    KVL_WARNING("ftp") << why;
    return why;
}

// Gives the selected rows the wanted regime and takes it from the rest, so the queue acts on the
// present selection alone. False means that nothing was selected; in that case the earlier marks
// are left as they were.
bool CModelRetrieveData::markSelected(QTableView *table, KvlFtpDownloadRequest::WorkRegime regime)
{
    // Without a usable table there is no selection to read. This counts as success, and the caller
    // goes on with the marks already set.
    if (!table || !table->model() || !table->selectionModel())
        return true;
    QModelIndexList rows = table->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return false;
    resetWorkRegimes();
    // The selection model lists rows in the order of selection, so they are sorted to be marked
    // from top to bottom.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : std::as_const(rows)) {
        if (KvlFtpDownloadRequest *request = m_queueModel->requestAtPos(index.row()))
            request->setWorkRegime(regime);
    }
    return true;
}

void CModelRetrieveData::resetWorkRegimes()
{
    for (int row = 0; row < m_queueModel->rowCount(); ++row) {
        if (KvlFtpDownloadRequest *request = m_queueModel->requestAtPos(row))
            request->setWorkRegime(KvlFtpDownloadRequest::WorkNone);
    }
}

bool CModelRetrieveData::downloadSelected(QTableView *table)
{
    const bool marked = markSelected(table, KvlFtpDownloadRequest::WorkDownload);
    if (marked) {
        // A download started while a run is still open joins it and keeps its failures: after one
        // failed transfer, a second batch without errors still ends as incomplete with 1 failure.
        if (!m_runOpen)
            m_runFailures = 0;
        m_runOpen = true;
        m_queueModel->startDownLoad();
        status(tr("Download files from device."), 1);
    } else {
        status(tr("Download files from device command: No files were selected to download."), 3);
        QMessageBox::warning(nullptr, warningTitle(),
                             tr("No files were selected to download. Please, select files to download."),
                             QMessageBox::Ok);
    }
    return marked;
}

// The rows are marked before the question is asked, so each way out without a yes has to clear the
// marks again. On yes the stored listings are cleaned first, then the queue starts.
bool CModelRetrieveData::removeSelected(QTableView *table)
{
    if (!markSelected(table, KvlFtpDownloadRequest::WorkRemove)) {
        status(tr("Remove files from device command: No files were selected to remove."), 3);
        QMessageBox::warning(nullptr, warningTitle(),
                             tr("No files were selected to remove. Please, select files to remove."),
                             QMessageBox::Ok);
        return false;
    }
    const QMessageBox::StandardButton answer = QMessageBox::question(
        nullptr, tr("Confirm Delete!"), tr("Are You Sure You wish to delete these files?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes) {
        // A refused removal leaves no mark behind that a running queue could still act on.
        resetWorkRegimes();
        return false;
    }
    // Has to come before startRemove, because it finds the files by the marks on rows that are
    // still in the queue.
    forgetRemovedEntries();
    if (!m_runOpen)
        m_runFailures = 0;
    m_runOpen = true;
    m_queueModel->startRemove();
    status(tr("Remove files from device."), 1);
    return true;
}

// Takes the files marked for removal out of the stored listings, so that setDevice and
// updateDevice do not queue them again. It does not wait for the outcome of the removal.
void CModelRetrieveData::forgetRemovedEntries()
{
    for (int row = 0; row < m_queueModel->rowCount(); ++row) {
        KvlFtpDownloadRequest *request = m_queueModel->requestAtPos(row);
        if (!request || request->workRegime() != KvlFtpDownloadRequest::WorkRemove)
            continue;
        const uint32_t address = request->hostInfo().ipAddress().toInt();
        for (auto it = m_foundFiles.begin(); it != m_foundFiles.end(); ++it) {
            // The listings are keyed by device but a request knows only its host, so the address
            // links the two. Without this test, a file of the same name on another device would be
            // forgotten too.
            if (m_foundHosts.value(it.key()).ipAddress().toInt() != address)
                continue;
            it.value().removeIf([&](const QUrlInfo &info) { return info.name() == request->remoteName(); });
        }
    }
}

void CModelRetrieveData::setDevice(std::shared_ptr<KvlDevice> device, bool present)
{
    if (!device)
        return;
    // The same device connected anew is another object: its state is the new one's, the rest stays.
    const bool same = m_device && m_device->deviceId() == device->deviceId();
    m_device = device;
    if (same)
        return;
    // Another device than before: its stored listing is queued again, provided the device is
    // present. Without a listing the method ends before the folder check, so no needless error box
    // appears.
    const auto stored = m_foundFiles.find(device->deviceId());
    if (!present || stored == m_foundFiles.end())
        return;
    if (!checkRetrieveDir(QString(), true))
        return;
    // A copy, because processResult narrows the list it is given and writes to the same map entry;
    // the stored listing has to stay complete.
    QList<QUrlInfo> list = stored.value();
    processResult(list, device, device->netHostInfo());
}

// Unlike setDevice, this queues the stored listing again even when the device is the same. Files
// that still have a row are skipped by their key, so only missing ones are added.
void CModelRetrieveData::updateDevice(std::shared_ptr<KvlDevice> device)
{
    if (!device)
        return;
    if (!m_device || !(m_device->deviceId() == device->deviceId())) {
        setDevice(std::move(device), true);
        return;
    }
    m_device = device;
    const auto stored = m_foundFiles.find(device->deviceId());
    if (stored == m_foundFiles.end() || !checkRetrieveDir(QString(), true))
        return;
    QList<QUrlInfo> list = stored.value();
    processResult(list, device, device->netHostInfo());
}

void CModelRetrieveData::cancelQueue()
{
    // The run ends first: the queue's own end, reported while it empties, must not read as a completion.
    const bool wasRunning = m_runOpen;
    m_runOpen = false;
    // While this is set, handleQueueFailed only logs, so transfers broken off by the clearing
    // raise no error boxes.
    m_cancelling = true;
    m_queueModel->clear();
    m_cancelling = false;
    // Without an open run the queue is emptied silently.
    if (wasRunning)
        status(tr("DownLoad cancelled."), 2);
}

// Closes the run and supplies its closing message. When it returns false, text and level are left
// untouched, so the caller must not use them; a second call for the same run returns false. No
// failures give level 0, and 3 failures give "DownLoad incomplete: 3 transfers failed." with level
// 3.
bool CModelRetrieveData::endRun(QString *text, unsigned *level)
{
    if (!m_runOpen)
        return false;
    m_runOpen = false;
    if (m_runFailures == 0) {
        *text = tr("DownLoad complete.");
        *level = 0;
    } else {
        *text = m_runFailures == 1 ? tr("DownLoad incomplete: 1 transfer failed.")
                                   : tr("DownLoad incomplete: %1 transfers failed.").arg(m_runFailures);
        *level = 3;
    }
    m_runFailures = 0;
    return true;
}

void CModelRetrieveData::handleCollectTimeOut()
{
    status(tr("Remote file search timed out. Devices might not respond."), 3);
    showBoxLater(new QMessageBox(QMessageBox::Warning, warningTitle(),
                                 tr("The file collection operation timed out. This means that one or more "
                                    "devices did not respond."),
                                 QMessageBox::Ok),
                 this);
    emit signalCollectTimeOut();
    // Stops the queue's polling as well, not just the search.
    m_queueModel->stopPollTimer();
}

void CModelRetrieveData::handleSearchFailed(const QString &failures)
{
    // The status line gets the failures on one line, so two of them read "a; b", while the box
    // keeps the line breaks.
    QString line = failures;
    line.replace(QLatin1Char('\n'), QStringLiteral("; "));
    status(tr("File search failed: ") + line, 4);
    // Unlike the other handlers this one blocks, so signalSearchFailed goes out only after the
    // user has closed the box.
    QMessageBox::critical(nullptr, tr("Error!"),
                          tr("The files on the device could not be listed:\n") + failures, QMessageBox::Ok);
    emit signalSearchFailed(failures);
}

// Counts the failure for endRun, halts the queue and tells the user. The run is left open here,
// since transfers under way may still finish or fail.
void CModelRetrieveData::handleQueueFailed(QString errStr)
{
    if (m_cancelling) {
        KVL_DEBUG("ftp") << errStr;
        return;
    }
    if (m_runOpen)
        ++m_runFailures;
    // Stopped at once: the event loop goes on while the box is open and would otherwise start further
    // transfers; the rows not yet started stay queued, unmarked, so the queue reports its end once the
    // transfers under way are over.
    m_queueModel->stopPollTimer();
    for (int row = 0; row < m_queueModel->rowCount(); ++row) {
        KvlFtpDownloadRequest *request = m_queueModel->requestAtPos(row);
        // A transfer in progress keeps its mark; only waiting rows lose theirs and need to be
        // selected again.
        if (request && !m_queueModel->downloadQueue()->isInProgress(request->requestId()))
            request->setWorkRegime(KvlFtpDownloadRequest::WorkNone);
    }
    status(tr("Error: ") + errStr, 4);
    showBoxLater(
        new QMessageBox(QMessageBox::Critical, tr("Error!"), tr("Error: ") + errStr, QMessageBox::Ok), this);
    // The same signal as after a search timeout, so a listener cannot tell the two cases apart by
    // it.
    emit signalCollectTimeOut();
}

// Takes over the file types of the new job. Going through setFileTypes also drops the listings
// stored under the previous job; without a current job nothing changes.
void CModelRetrieveData::handleNewJob()
{
    if (!m_jobController)
        return;
    if (const std::shared_ptr<TarnJob> job = m_jobController->currentJob())
        setFileTypes(job->fileTypeRetrieve());
}
