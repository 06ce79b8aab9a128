/*
 * Lets the user choose a UTC time range, file types and a folder, search the shown device for
 * files, and download or remove those listed in the queue table. Edits and clicks go to a
 * CModelRetrieveData made in the constructor; its signals and those of the queue table model come
 * back as regimes, which decide the enabled buttons and the cursor. A search that finds files
 * leads to handleFilesFound, the end of the queue to handleDownloadComplete. Jobs arrive through
 * handleNewJob and devices through setDevice, and both need a current job.
 */
#include "app/devicepanel/CFormRetrieveData.h"

#include <QDateTime>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMessageBox>
#include <QTabWidget>
#include <QThread>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/devicepanel/CModelRetrieveData.h"
#include "app/devicepanel/DevicePanelForms.h"
#include "hyiface/device/KvlDevice.h"
#include "qtcommon/logging/KvlLogCategories.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/DownloadQueueTableModel.h"

namespace {

// A date edit and a time edit as one instant, seconds dropped.
QDateTime toMinute(QDate date, QTime time)
{
    return QDateTime(date, QTime(time.hour(), time.minute()), Qt::UTC);
}

// Removing every row is one pass; a row that is still there after a few passes is left to the queue's own
// signals rather than spun on.
constexpr int kClearPasses = 3;

} // namespace

CFormRetrieveData::CFormRetrieveData(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
                                     std::shared_ptr<CModelDeviceSettings> devSettingsModel)
    : QWidget(parent)
    , ui(new Ui_CFormRetrieveData)
    , m_jobController(std::move(jobController))
    , m_devSettingsModel(std::move(devSettingsModel))
{
    ui->setupUi(this);
    // The model comes first because init and createConnections both use it. init runs before the
    // connections are made, so the defaults it puts into the edits do not trigger the change
    // handlers.
    m_model = std::make_shared<CModelRetrieveData>(m_jobController, m_devSettingsModel);
    init();
    createConnections();
}

CFormRetrieveData::~CFormRetrieveData()
{
    delete ui;
}

bool CFormRetrieveData::hasJob() const
{
    return m_jobController && m_jobController->currentJob();
}

int CFormRetrieveData::queueRows() const
{
    const QAbstractItemModel *rows = ui->tblDownloadQueue->model();
    return rows ? rows->rowCount() : 0;
}

void CFormRetrieveData::init()
{
    m_model->setTableView(ui->tblDownloadQueue, ui->btnStartQueue->isChecked());
    ui->spbMaxDownloads->setValue(m_model->maxDownloads());
    if (hasJob())
        ui->lneDownloadDir->setText(m_jobController->currentJob()->retrieveDir());
    setButtonsState(false, true);
    // The queue runs only while transfers are asked for: Start and Pause are never offered.
    ui->btnStartQueue->setChecked(true);
    ui->btnStartQueue->hide();
    ui->btnPauseQueue->hide();
    // The day is taken in UTC because the search reads the edits as UTC. At 20:00 on 4 May in a
    // UTC-5 zone this gives 5 May.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    ui->deStartDate->setDate(today);
    ui->deEndDate->setDate(today);
    // Today as a whole: an end at the start of the day would find nothing.
    ui->teStartTime->setTime(QTime(0, 0));
    ui->teEndTime->setTime(QTime(23, 59, 59));
    ui->spbMaxDownloads->setMaximum(QThread::idealThreadCount());
    ui->chbSearchRange->setChecked(true);
}

void CFormRetrieveData::setCursorWindow(QWidget *window)
{
    m_cursorWindow = window;
}

void CFormRetrieveData::createConnections()
{
    connect(ui->chbSearchRange, &QCheckBox::toggled, this, &CFormRetrieveData::onSearchRangeToggled);
    connect(ui->deStartDate, &QDateEdit::dateChanged, this, &CFormRetrieveData::onStartDateChanged);
    connect(ui->deEndDate, &QDateEdit::dateChanged, this, &CFormRetrieveData::onEndDateChanged);
    connect(ui->teStartTime, &QTimeEdit::timeChanged, this, &CFormRetrieveData::onStartTimeChanged);
    connect(ui->teEndTime, &QTimeEdit::timeChanged, this, &CFormRetrieveData::onEndTimeChanged);
    connect(ui->btnFindDevFiles, &QPushButton::clicked, this, &CFormRetrieveData::onFindFilesClicked);
    connect(ui->btnLoadDevFiles, &QPushButton::clicked, this, &CFormRetrieveData::onLoadFilesClicked);
    connect(ui->btnRemoveDevFiles, &QPushButton::clicked, this, &CFormRetrieveData::onRemoveFilesClicked);
    connect(ui->btnSelectAllDlnQueue, &QPushButton::clicked, this, &CFormRetrieveData::onSelectAll);
    connect(ui->btnClearSelDlnQueue, &QPushButton::clicked, this, &CFormRetrieveData::onClearSelection);
    connect(ui->btnCancelQueue, &QPushButton::clicked, this, &CFormRetrieveData::onCancelQueueClicked);
    connect(ui->btnBrowseDnld, &QPushButton::clicked, this, &CFormRetrieveData::onBrowseDnld);
    connect(ui->rbFftWav, &QRadioButton::toggled, this, &CFormRetrieveData::handleFileTypes);
    connect(ui->rbWav, &QRadioButton::toggled, this, &CFormRetrieveData::handleFileTypes);
    connect(ui->rbFft, &QRadioButton::toggled, this, &CFormRetrieveData::handleFileTypes);
    connect(ui->spbMaxDownloads, &QSpinBox::valueChanged, this, &CFormRetrieveData::onMaxDownloadsChanged);
    DownloadQueueTableModel *queue = m_model->downloadQueueModel().get();
    connect(queue, &DownloadQueueTableModel::queueLength, this, &CFormRetrieveData::handleQueueLen);
    // A negative count is raised to 0 before the cast; -1 would otherwise become a huge unsigned
    // number and take the non-zero path in handleDownloadComplete.
    connect(queue, &DownloadQueueTableModel::signalProcTaskComplete, this,
            [this](int lastCout) { handleDownloadComplete(uint(qMax(0, lastCout))); });
    // The list travels by non-const reference: a direct call only.
    connect(m_model.get(), &CModelRetrieveData::signalFilesFound, this, &CFormRetrieveData::handleFilesFound,
            Qt::DirectConnection);
    connect(m_model.get(), &CModelRetrieveData::signalCollectTimeOut, this, [this] {
        ui->btnFindDevFiles->setEnabled(true);
        // A search that timed out has nothing left under way: the wait cursor goes with it.
        if (!m_model->isRunOpen())
            setCursors(false);
    });
    // A failed search listed nothing: the tab is idle again, as after an empty result.
    connect(m_model.get(), &CModelRetrieveData::signalSearchFailed, this,
            [this] { setRetrievRegime(Idle, true); });
    if (m_devSettingsModel)
        connect(m_devSettingsModel.get(), &CModelDeviceSettings::signalNewJob, this,
                &CFormRetrieveData::handleNewJob);
    // The table gets a new selection model whenever setModel is called on it, so replacing its
    // item model later would mean making this connection again.
    connect(ui->tblDownloadQueue->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CFormRetrieveData::onSelectionChanged);
}

void CFormRetrieveData::setCursors(bool wait)
{
    const QCursor cursor(wait ? Qt::WaitCursor : Qt::ArrowCursor);
    if (m_cursorWindow)
        m_cursorWindow->setCursor(cursor);
    setCursor(cursor);
}

// haveFiles offers the actions on listed files, its absence offers Cancel, and both need rows in
// the table. With 5 rows, (true, true) enables everything but Cancel, while (false, false) enables
// Cancel alone and shows the wait cursor. With 0 rows only Find can be enabled.
void CFormRetrieveData::setButtonsState(bool haveFiles, bool idle)
{
    const int rows = queueRows();
    const bool rowsThere = rows >= 1;
    ui->btnLoadDevFiles->setEnabled(haveFiles && rowsThere);
    ui->btnRemoveDevFiles->setEnabled(haveFiles && rowsThere);
    ui->btnSelectAllDlnQueue->setEnabled(haveFiles && rowsThere);
    ui->btnClearSelDlnQueue->setEnabled(haveFiles && rowsThere);
    ui->btnCancelQueue->setEnabled(!haveFiles && rows > 0);
    ui->btnFindDevFiles->setEnabled(idle);
    setCursors(!idle);
}

void CFormRetrieveData::setRetrievRegime(RetrievRegime regime, bool emitSignal)
{
    m_retrRegime = regime;
    switch (regime) {
    case Searching:
    case Downloading:
    case Removing:
    case Cancelling:
        setButtonsState(false, false);
        break;
    // Rows without a selection can be selected but not loaded or removed. Unlike the cases that go
    // through setButtonsState, this one leaves the Cancel button and the cursor as they were.
    case NothingSelected: {
        const bool rowsThere = queueRows() >= 1;
        ui->btnSelectAllDlnQueue->setEnabled(rowsThere);
        ui->btnClearSelDlnQueue->setEnabled(rowsThere);
        ui->btnLoadDevFiles->setEnabled(false);
        ui->btnRemoveDevFiles->setEnabled(false);
        ui->btnFindDevFiles->setEnabled(true);
        break;
    }
    // Idle and FilesSelected both end here, so the row count decides and not the regime: Idle with
    // 3 rows still enables Load and Remove.
    default:
        setButtonsState(queueRows() >= 1, true);
        break;
    }
    if (emitSignal)
        emit signalRetrRegChanged(regime);
}

void CFormRetrieveData::setStatusBar(QStatusBar *statusBar)
{
    m_statusBar = statusBar;
    m_model->setStatusBar(statusBar);
}

std::shared_ptr<KvlDevice> CFormRetrieveData::currentDevice() const
{
    return m_model->currentDevice();
}

// ---- time range ----

void CFormRetrieveData::onSearchRangeToggled(bool checked)
{
    ui->chbSearchRange->setText(checked ? tr("Search Time Range") : tr("All the Data"));
    for (QWidget *edit : {static_cast<QWidget *>(ui->deStartDate), static_cast<QWidget *>(ui->teStartTime),
                          static_cast<QWidget *>(ui->deEndDate), static_cast<QWidget *>(ui->teEndTime)})
        edit->setEnabled(checked);
    clearDownloadQueue();
    m_model->clearFoundFiles();
}

// Moving the start past the end drags the end along: with an end of 3 May, a start of 5 May makes
// both 5 May. setDate runs onEndDateChanged before it returns, and the model is given the new end
// before the new start, so it is not handed a start later than its end.
void CFormRetrieveData::onStartDateChanged(QDate date)
{
    if (date > ui->deEndDate->date()) {
        ui->deEndDate->setDate(date);
        if (!m_loadingJob)
            m_model->setRetrieveDate(date, false);
    }
    // The second argument of setRetrieveDate and setRetrieveTime picks the edge: true for the
    // start, false for the end.
    if (!m_loadingJob)
        m_model->setRetrieveDate(date, true);
}

void CFormRetrieveData::onEndDateChanged(QDate date)
{
    const QDate start = ui->deStartDate->date();
    if (date < start) {
        // An end before the start snaps back to the start. The nested call this triggers sees
        // equal dates and takes the other branch, so the recursion is one level deep.
        ui->deEndDate->setDate(start);
        if (!m_loadingJob)
            m_model->setRetrieveDate(start, false);
    } else if (!m_loadingJob) {
        m_model->setRetrieveDate(date, false);
    }
}

void CFormRetrieveData::onStartTimeChanged(QTime time)
{
    const QDateTime start = toMinute(ui->deStartDate->date(), time);
    // Dates are part of the comparison, so a start time later in the day than the end time is
    // accepted when the end lies on a later day. On the same day, a start of 13:15 moves an end of
    // 12:00 to 13:15.
    if (toMinute(ui->deEndDate->date(), ui->teEndTime->time()) < start) {
        ui->deEndDate->setDate(start.date());
        ui->teEndTime->setTime(time);
        if (!m_loadingJob) {
            m_model->setRetrieveTime(time, false);
            m_model->setRetrieveDate(start.date(), false);
        }
    }
    if (!m_loadingJob)
        m_model->setRetrieveTime(time, true);
}

void CFormRetrieveData::onEndTimeChanged(QTime time)
{
    const QDate startDate = ui->deStartDate->date();
    const QTime startTime = ui->teStartTime->time();
    // The end gives way here, not the start: with a start of 5 May 10:00, an end of 09:30 that day
    // becomes 10:00.
    if (toMinute(ui->deEndDate->date(), time) < toMinute(startDate, startTime)) {
        ui->deEndDate->setDate(startDate);
        ui->teEndTime->setTime(startTime);
        if (!m_loadingJob) {
            m_model->setRetrieveTime(startTime, false);
            m_model->setRetrieveDate(startDate, false);
        }
    } else if (!m_loadingJob) {
        m_model->setRetrieveTime(time, false);
    }
}

// Switching between two radio buttons toggles both, so this can run twice for one change. It reads
// which button is checked and not the signal's argument, so both runs give the model the same
// type.
void CFormRetrieveData::handleFileTypes()
{
    if (ui->rbFftWav->isChecked())
        m_model->setFileTypes(RetrieveAllFiles);
    else if (ui->rbWav->isChecked())
        m_model->setFileTypes(RetrieveWavFiles);
    else if (ui->rbFft->isChecked())
        m_model->setFileTypes(RetrieveSpectrumFiles);
}

void CFormRetrieveData::onMaxDownloadsChanged(int value)
{
    if (value > QThread::idealThreadCount()) {
        value = QThread::idealThreadCount();
        ui->spbMaxDownloads->setValue(value);
    }
    m_model->setMaxDownloads(unsigned(qMax(0, value)));
}

// ---- search, download, removal ----

void CFormRetrieveData::onFindFilesClicked()
{
    clearDownloadQueue();
    const QString folder = ui->lneDownloadDir->text();
    if (!QFileInfo(folder).isDir()) {
        const QString missing = tr("The directory \"%1\" does not exist. ").arg(folder);
        showStatusMessage(m_statusBar, missing, 3);
        QMessageBox::critical(this, tr("Input Error"),
                              missing + tr("Please create the directory or select an existing one."),
                              QMessageBox::Ok);
        return;
    }
    setButtonsState(false, false);
    const bool range = ui->chbSearchRange->isChecked();
    const QDateTime start = range ? QDateTime(ui->deStartDate->date(), ui->teStartTime->time(), Qt::UTC)
                                  : QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime end = range ? QDateTime(ui->deEndDate->date(), ui->teEndTime->time(), Qt::UTC)
                                : QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC);
    // A false return brings the tab back to Idle here; otherwise it stays busy until
    // signalFilesFound, signalSearchFailed or signalCollectTimeOut arrives.
    if (!m_model->findDevFiles(start, end, folder, !range))
        setRetrievRegime(Idle, true);
}

void CFormRetrieveData::handleFilesFound(QList<QUrlInfo> &fileList)
{
    ui->btnFindDevFiles->setEnabled(true);
    ui->tblDownloadQueue->selectAll();
    setRetrievRegime(fileList.isEmpty() ? Idle : FilesSelected, true);
}

void CFormRetrieveData::onLoadFilesClicked()
{
    setButtonsState(false, false);
    // When the download starts, the busy buttons stay until the queue reports its end to
    // handleDownloadComplete; a false return restores them at once. The removal below works the
    // same way.
    if (!m_model->downloadSelected(ui->tblDownloadQueue))
        setRetrievRegime(Idle, true);
}

void CFormRetrieveData::onRemoveFilesClicked()
{
    setButtonsState(false, false);
    if (!m_model->removeSelected(ui->tblDownloadQueue))
        setRetrievRegime(Idle, true);
}

void CFormRetrieveData::onCancelQueueClicked()
{
    m_model->downloadQueueModel()->stopPollTimer();
    m_model->cancelQueue();
    setRetrievRegime(Idle, true);
}

void CFormRetrieveData::onSelectAll()
{
    ui->tblDownloadQueue->selectAll();
    setRetrievRegime(queueRows() >= 1 ? FilesSelected : Idle, true);
}

void CFormRetrieveData::onClearSelection()
{
    ui->tblDownloadQueue->clearSelection();
    setRetrievRegime(NothingSelected, true);
}

void CFormRetrieveData::onSelectionChanged()
{
    // Rows that finish leave the selection while transfers go on: the buttons stay as the download or
    // removal set them (Cancel All offered) until the queue reports its end.
    if (m_model->isRunOpen())
        return;
    const QItemSelectionModel *selection = ui->tblDownloadQueue->selectionModel();
    setRetrievRegime(selection && selection->hasSelection() ? FilesSelected : NothingSelected, true);
}

// A length of 1234 is shown as 1,234. A negative length is shown as 0 but does not end the run;
// only exactly 0 does.
void CFormRetrieveData::handleQueueLen(int32_t len)
{
    // The one place this tab formats a number for people: in English (United States), without making it
    // the whole program's default.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    ui->lblQueueLenVal->setText(english.toString(qMax(0, len)));
    if (len == 0)
        handleDownloadComplete(0);
}

void CFormRetrieveData::handleDownloadComplete(uint lastCout)
{
    ui->btnFindDevFiles->setEnabled(true);
    QString text;
    unsigned level = 0;
    if (m_model->endRun(&text, &level))
        showStatusMessage(m_statusBar, text, level);
    m_model->downloadQueueModel()->stopPollTimer();
    if (lastCout == 0) {
        setButtonsState(false, true);
    } else {
        // endRun comes before this because onSelectionChanged ignores changes while isRunOpen is
        // true. When it does react, it sets NothingSelected, and the setButtonsState call that
        // follows has the last word on the buttons.
        ui->tblDownloadQueue->clearSelection();
        setButtonsState(true, true);
    }
}

void CFormRetrieveData::onBrowseDnld()
{
    const QString folder = selectDirectory(ui->lneDownloadDir, this);
    if (!folder.isEmpty())
        m_model->setDownloadDir(folder);
}

void CFormRetrieveData::handleNewJob()
{
    if (!hasJob())
        return;
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    // While this is set, the date and time handlers still keep start and end in order but do not
    // pass the intermediate values to the model. handleFileTypes and onMaxDownloadsChanged do not
    // look at the flag.
    m_loadingJob = true;
    ui->lneDownloadDir->setText(job->retrieveDir());
    const QDateTime start = job->startRetrieve();
    const QDateTime end = job->endRetrieve();
    // The start goes in before the end because onEndDateChanged checks against the start edit.
    // With 10 May still shown as the start and a new job of 1 to 3 May, an end set first would be
    // pushed to 10 May and stay there.
    ui->deStartDate->setDate(start.date());
    ui->teStartTime->setTime(start.time());
    ui->deEndDate->setDate(end.date());
    ui->teEndTime->setTime(end.time());
    switch (job->fileTypeRetrieve()) {
    case RetrieveWavFiles:
        ui->rbWav->setChecked(true);
        break;
    case RetrieveSpectrumFiles:
        ui->rbFft->setChecked(true);
        break;
    default:
        ui->rbFftWav->setChecked(true);
        break;
    }
    const unsigned threads = unsigned(QThread::idealThreadCount());
    // A job asking for 16 downloads on a machine with 8 threads gives the model 8. The job's value
    // is read again for the spin box, whose maximum is the same thread count.
    if (threads < job->maxRetrDownloads())
        m_model->setMaxDownloads(threads);
    ui->spbMaxDownloads->setValue(int(job->maxRetrDownloads()));
    m_loadingJob = false;
    m_model->clearFoundFiles();
}

// ---- queue and device ----

void CFormRetrieveData::clearDownloadQueue()
{
    setCursors(true);
    m_model->cancelQueue();
    QAbstractItemModel *rows = ui->tblDownloadQueue->model();
    for (int pass = 0; rows && rows->rowCount() > 0 && pass < kClearPasses; ++pass) {
        setButtonsState(false, false);
        rows->removeRows(0, rows->rowCount());
        // If the removal makes the queue report length 0, handleDownloadComplete puts the arrow
        // cursor back, so the wait cursor is set again for the remaining work.
        setCursors(true);
    }
    if (rows && rows->rowCount() > 0)
        KVL_WARNING("ftp") << rows->rowCount() << " rows of the download queue could not be removed";
    setCursors(false);
}

void CFormRetrieveData::clearView()
{
    ui->grbDestFileDirectory->setEnabled(false);
    ui->grbFileSelection->setEnabled(false);
    ui->gbRemoteFiles->setEnabled(false);
    clearDownloadQueue();
}

void CFormRetrieveData::updateDevice(std::shared_ptr<KvlDevice> device)
{
    if (!device)
        return;
    if (!m_tabWidgetLookedUp) {
        m_tabWidgetLookedUp = true;
        // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is the
        // grandparent. The lookup is done once and a null result is kept, so the first call with a
        // device has to come after this tab was added.
        QWidget *stack = parentWidget();
        m_tabWidget = qobject_cast<QTabWidget *>(stack ? stack->parentWidget() : nullptr);
    }
    const bool current = m_tabWidget && m_tabWidget->currentWidget() == this;
    setCursors(true);
    const std::shared_ptr<KvlDevice> shown = m_model->currentDevice();
    if (shown && shown->deviceId() == device->deviceId()) {
        if (current)
            m_model->updateDevice(device);
    } else {
        m_model->setDevice(device, current);
    }
    setCursors(false);
}

// A null or unconnected device, or no current job, changes nothing, not even the groups. A new id
// goes through updateDevice, the same id in another object replaces the model's pointer, and the
// same object needs no further work.
void CFormRetrieveData::setDevice(std::shared_ptr<KvlDevice> device)
{
    if (!device || device->cncPortStatus() != HYL_CONN_CONNECTED || !hasJob())
        return;
    ui->grbDestFileDirectory->setEnabled(true);
    ui->grbFileSelection->setEnabled(true);
    ui->gbRemoteFiles->setEnabled(true);
    const std::shared_ptr<KvlDevice> shown = m_model->currentDevice();
    if (!shown || !(shown->deviceId() == device->deviceId()))
        updateDevice(std::move(device));
    else if (shown != device)
        m_model->setDevice(std::move(device), false);
}
