/*
 * Carries out the device panel's job changes by turning each request into calls on the shared job
 * controller, the job table model and the current job. Most operations begin by looking up a
 * device or job and do nothing when the lookup fails. Two notions of "device" run through the
 * code: the row selected in the stored table view, and a remembered current device that changes
 * only when a caller asks for it with a view. Settings edits go into the job's record first and
 * raise a flag; a later apply sends them and lowers it. Trigger lists go out directly, staggered
 * by timers in array regime.
 */
#include "app/devicepanel/CModelDeviceSettings.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QNetworkAccessManager>
#include <QTableView>
#include <QTimer>

#include <algorithm>

#include "app/common/GuiFunctions.h"
#include "app/common/InstanceSlots.h"
#include "app/common/ProgramSettings.h"
#include "app/devicepanel/CModelDeviceLink.h"
#include "common/KvlLog.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CDeviceAliasDialog.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "qtgui/widgets/CTarnJobStyledItemDelegate.h"

namespace {

// The controller's update interval while a device's settings are being edited.
constexpr unsigned kEditUpdateIntervalMs = 120000;

} // namespace

// Missing arguments are only logged and construction goes on, so the methods test these two
// pointers before using them. A new method has to do the same.
CModelDeviceSettings::CModelDeviceSettings(std::shared_ptr<TarnJobController> jobController,
                                           std::shared_ptr<CJobTableModel> jobTableModel)
    : m_jobController(std::move(jobController))
    , m_jobTableModel(std::move(jobTableModel))
{
    if (!m_jobController || !m_jobTableModel)
        KVL_DEBUG("devicepanel") << "CModelDeviceSettings: Initialization problems.";
    // Handed to the controller for the array kind's HTTP requests: it lives as long as the controller
    // that uses it, which outlives this model.
    if (m_jobController) {
        m_netManager = new QNetworkAccessManager(m_jobController.get());
        m_jobController->setNetworkAccessManager(m_netManager);
    } else {
        // Without a controller the manager is parented to this model, so it still has an owner and
        // netManager() is not null.
        m_netManager = new QNetworkAccessManager(this);
    }
    setConnections();
}

void CModelDeviceSettings::setConnections()
{
    // The controller relays some of these from worker threads: this model as the context makes them
    // queued then, so the status bar is only touched on the GUI thread.
    if (m_jobTableModel)
        connect(m_jobTableModel.get(), &CJobTableModel::signalDevAdded, this,
                &CModelDeviceSettings::handleDevAdded);
    // The table connection above needs no controller, so it is made before this return.
    if (!m_jobController)
        return;
    connect(m_jobController.get(), &TarnJobController::signalErrorMes, this, [this](const std::string &text) {
        showStatusMessage(m_statusBar, QString::fromStdString(text), 4, 15);
    });
    // A device back at work is good news: shown as work done, not in the colour of the trouble before it.
    connect(m_jobController->deviceNotices(), &TarnDeviceNotices::recovered, this,
            [this](const std::string &text) {
                showStatusMessage(m_statusBar, QString::fromStdString(text), 1, 15);
            });
    connect(m_jobController.get(), &TarnJobController::handleDuzudError, this,
            [this](const QString &text) { showStatusMessage(m_statusBar, text, 4); });
    // A report that not all settings are ready leaves the flag up, so applyDeviceSettings can
    // still send the edit.
    connect(m_jobController.get(), &TarnJobController::jobSettingsReady, this, [this](bool allReady) {
        if (allReady)
            m_devSetChanged = false;
    });
}

// ---- table views ----

void CModelDeviceSettings::setupJobTableView(QTableView *view)
{
    if (!view)
        return;
    // A view does not take ownership of its delegate, so this model is made the parent and the
    // delegate lives until the model is destroyed.
    view->setItemDelegate(new CTarnJobStyledItemDelegate(this));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->horizontalHeader()->setSectionsMovable(true);
}

void CModelDeviceSettings::attachJobTable(QTableView *view)
{
    if (!view || !m_jobTableModel)
        return;
    // setModel gives the view a new selection model, so connections made to the view's earlier
    // selection model do not carry over. The columns are sized afterwards because their widths
    // come from the model's contents.
    view->setModel(m_jobTableModel.get());
    m_jobTableModel->setStretchMode(view, 1);
    resizeTableColumns(view);
}

void CModelDeviceSettings::resizeTableColumns(QTableView *view)
{
    if (!view)
        return;
    // Hidden while resizing, so the header does not size the columns to its own texts first.
    view->horizontalHeader()->hide();
    view->resizeColumnsToContents();
    view->resizeRowsToContents();
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->show();
}

void CModelDeviceSettings::openDeviceWebserver(QTableView *view)
{
    if (m_jobTableModel)
        m_jobTableModel->openDeviceWebserver(view);
}

// Returns -1 without a table model; removeSelectedDevice takes any negative row as no selection.
int CModelDeviceSettings::selectedIndex(QTableView *view) const
{
    return m_jobTableModel ? m_jobTableModel->selectedIndex(view) : -1;
}

// The result tells whether the job is ready or paused, not whether a row was selected: with a null
// view it is still true in those states.
bool CModelDeviceSettings::selectFirstDevice(QTableView *view)
{
    if (!m_jobController || !m_jobTableModel)
        return false;
    const TarnJobCtrlState state = m_jobController->jobState();
    if (state != TarnJobStateReady && state != TarnJobStatePaused)
        return false;
    // The range spans logical columns 0 to 7 of row 0. Moving header sections changes only their
    // visual order, so the range stays right after the user drags columns.
    const QItemSelection selection(m_jobTableModel->index(0, 0), m_jobTableModel->index(0, 7));
    if (view && view->selectionModel())
        view->selectionModel()->select(selection, QItemSelectionModel::Select);
    return true;
}

// ---- device queries ----

std::shared_ptr<HylDevice> CModelDeviceSettings::selectedDevice()
{
    if (!m_tableView || !m_jobTableModel)
        return nullptr;
    return m_jobTableModel->selectedDevice(m_tableView);
}

// Besides answering, this replaces the remembered current device, and a view with no selected
// device sets it to null. The settings and trigger operations work on that remembered device, so
// calling this for another view redirects them. The overload without a view only reads it.
std::shared_ptr<HylDevice> CModelDeviceSettings::currentDevice(QTableView *view)
{
    m_currentDevice = m_jobTableModel ? m_jobTableModel->selectedDevice(view) : nullptr;
    return m_currentDevice;
}

HylDeviceId CModelDeviceSettings::firstDeviceId() const
{
    if (!m_tableView || !m_jobTableModel)
        return HylDeviceId();
    return m_jobTableModel->devIdByIndex(0);
}

// Row 0 of the job table is the primary device. The device object and the id are looked up
// separately and must agree; if they differ, the result is null rather than a device that does not
// match the listed id.
std::shared_ptr<HylDevice> CModelDeviceSettings::primaryDevice() const
{
    if (!m_tableView || !m_jobTableModel)
        return nullptr;
    std::shared_ptr<HylDevice> first = m_jobTableModel->deviceByIndex(0);
    if (!first || !(first->deviceId() == m_jobTableModel->devIdByIndex(0)))
        return nullptr;
    return first;
}

// The job is a parameter so that a caller already holding one has the device checked against that
// same job. A result other than null also proves that job is not null, which is why
// editDeviceSettings and applyDeviceSettings use it without a further test.
std::shared_ptr<HylDevice>
CModelDeviceSettings::connectedDeviceInJob(const std::shared_ptr<TarnJob> &job) const
{
    if (!job || !m_currentDevice || m_currentDevice->cncPortStatus() != HYL_CONN_CONNECTED
        || !job->jobDevSetContain(m_currentDevice->deviceId()))
        return nullptr;
    return m_currentDevice;
}

// A result other than null implies that the controller exists. applyDeviceEpochSettings and
// clearDeviceTriggers rely on this and use m_jobController unchecked.
std::shared_ptr<HylDevice> CModelDeviceSettings::connectedCurrentDevice() const
{
    return m_jobController ? connectedDeviceInJob(m_jobController->currentJob()) : nullptr;
}

// ---- job operations ----

void CModelDeviceSettings::setNewJob(std::shared_ptr<TarnJob> job, bool connect)
{
    if (!m_jobController || !m_jobController->statusModel()) {
        KVL_DEBUG("devicepanel") << "CFormDeviceSettings: statusModel didn't set.";
        return;
    }
    // The status model gets the channel list before the controller gets the job. A null job leaves
    // that list as it was and is still passed on to setJob.
    if (job)
        m_jobController->statusModel()->setChannelList(job->channelDevices());
    m_jobController->setJob(job);
    if (connect) {
        // signalNewJob is sent only on this path; with connect false the job is set silently.
        m_jobController->connectJob(JobStartNone);
        emit signalNewJob();
    }
}

void CModelDeviceSettings::createJobForDevices(const QList<HylDeviceId> &devices, bool arrayRegime,
                                               bool connect)
{
    if (!m_jobController)
        return;
    // The disconnect comes before the device list is changed, because an existing current job is
    // reused and altered in place below.
    m_jobController->disconnectJob();
    std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    // arrayRegime matters only in this branch; a job that already exists is not given it and just
    // receives the new device list.
    if (!job) {
        // A new job starts from the settings last saved, in the regime asked for now.
        job = std::make_shared<TarnJob>(arrayRegime, SProgramSettings::lastJobPath(), instanceNumber);
        if (std::shared_ptr<TarnJob> fileJob = m_jobController->fileJob())
            job->copyAddParams(fileJob);
    }
    job->setChannelDevices(devices);
    setNewJob(job, connect);
}

void CModelDeviceSettings::connectJob()
{
    if (!m_jobController)
        return;
    // A job without channel devices has nothing to connect to, so the request is dropped.
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (job && !job->channelDevices().isEmpty())
        m_jobController->connectJob(JobStartNone);
}

void CModelDeviceSettings::disconnectJob()
{
    if (m_jobController)
        m_jobController->disconnectJob();
    // Sent even without a controller, so a wait cursor set by applyDeviceSettings is taken back in
    // either case.
    emit signalSetCursor(QCursor(Qt::ArrowCursor));
}

// The job is disconnected before its table and the job itself are cleared. Listeners are told
// last, with an empty device list, when both are already gone.
void CModelDeviceSettings::clearJob()
{
    if (m_jobController)
        m_jobController->disconnectJob();
    if (m_jobTableModel)
        m_jobTableModel->clear();
    if (m_jobController)
        m_jobController->clearCurrentJob();
    emit signalDeviceRemoved({}, false);
    saveLastJob();
    emit signalSetCursor(QCursor(Qt::ArrowCursor));
}

void CModelDeviceSettings::removeSelectedDevice(QTableView *view, bool connected)
{
    if (!m_jobTableModel)
        return;
    const int row = m_jobTableModel->selectedIndex(view);
    if (row < 0)
        return;
    // The id has to be fixed before the removal, since afterwards the row stands for another
    // device or none. The device selected in the stored view takes precedence; the id listed at
    // the row is used when there is none.
    HylDeviceId id;
    std::shared_ptr<HylDevice> selected
        = m_tableView ? m_jobTableModel->selectedDevice(m_tableView) : nullptr;
    if (selected) {
        id = selected->deviceId();
    } else {
        id = m_jobTableModel->devIdByIndex(row);
        // Serial number 0 together with type HYL_DEV_NONE marks an id that names no device, so
        // there is nothing to remove.
        if (id.serialNo() == 0 && id.devType() == HYL_DEV_NONE)
            return;
    }
    m_jobTableModel->removeDevice(id);
    // The row below the removed one's old place, as the page has always done.
    if (view)
        view->selectRow(row + 1);
    // channelList() is read after the removal, so listeners receive the remaining devices only.
    emit signalDeviceRemoved(m_jobTableModel->channelList(), connected);
    saveLastJob();
}

// Without a current job nothing is written and the file keeps its earlier contents.
void CModelDeviceSettings::saveLastJob()
{
    if (!m_jobController)
        return;
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    // A failed save leaves the old file as it was: the user is told, with why.
    if (job && !job->saveAs(SProgramSettings::lastJobPath()))
        showStatusMessage(m_statusBar, jobNotSavedText(SProgramSettings::lastJobPath(), job->saveError()), 4);
}

// ---- settings ----

void CModelDeviceSettings::editDeviceSettings(const std::function<void(HylJobSettings &settings)> &edit)
{
    if (!m_jobController)
        return;
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    const std::shared_ptr<HylDevice> device = connectedDeviceInJob(job);
    if (!device)
        return;
    HylJobSettings *settings = job->jobDevSettings(device->deviceId());
    if (!settings)
        return;
    // 120000 ms is two minutes. The interval changes only after the device and its record are
    // found, so a refused edit leaves the controller's timing alone.
    m_jobController->setUpdateTimerInterval(kEditUpdateIntervalMs, true);
    edit(*settings);
    // Both marks are needed: applyDeviceSettings returns early unless the job is modified and
    // m_devSetChanged is set.
    job->setModified(true);
    m_devSetChanged = true;
}

void CModelDeviceSettings::setArrayCheckLog(bool on)
{
    const std::shared_ptr<TarnJob> job = m_jobController ? m_jobController->currentJob() : nullptr;
    // Written only on a real difference, so repeating the same value does not touch the job.
    // m_devSetChanged stays as it is: this option alone does not make an apply due.
    if (job && job->isArrayCheckLog() != on)
        job->setArrayCheckLog(on);
}

void CModelDeviceSettings::applyDeviceSettings()
{
    if (!m_devSetChanged || !m_jobController)
        return;
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job || !job->isModified())
        return;
    const std::shared_ptr<HylDevice> device = connectedDeviceInJob(job);
    if (!device)
        return;
    // The wait cursor is requested only after all the early returns, so an apply that has nothing
    // to do cannot leave it showing.
    emit signalSetCursor(QCursor(Qt::WaitCursor));
    // A running job is stopped before the new map is sent. signalNeedStopJob is sent only when
    // there was one to stop.
    if (m_jobController->jobState() == TarnJobStateRunning) {
        m_jobController->stopJob();
        emit signalNeedStopJob();
    }
    showStatusMessage(m_statusBar, QStringLiteral("Applying Device Settings"), 1);
    // Directly connected receivers run here, before the map is read below, so a change they make
    // to the job's record still goes out with this apply.
    emit signalDevSetUpdated();
    if (TarnDeviceSettings *settings = job->jobDevSettings(device->deviceId()))
        m_jobController->updateMapSetup(device->deviceId(), settings->map(),
                                        {.keepArrayLogTags = true, .sendFlag = true, .toArrayMembers = true});
    // Until another edit raises the flag, a repeated apply ends at the first check.
    m_devSetChanged = false;
}

// A function set with setTriggerSetup takes the controller's place completely. resendTriggers does
// not consult it and goes straight to the controller.
void CModelDeviceSettings::sendTriggers(const HylDeviceId &devId, const TriggerList &triggers)
{
    if (m_triggerSetup)
        m_triggerSetup(devId, triggers, true);
    else if (m_jobController)
        m_jobController->setupTriggers(devId, triggers, true);
}

void CModelDeviceSettings::resendTriggers(const HylDeviceId &devId, const TriggerList &triggers)
{
    if (m_jobController)
        m_jobController->setupTriggers(devId, triggers, true);
}

void CModelDeviceSettings::applyDeviceEpochSettings(const TriggerList &triggers)
{
    const std::shared_ptr<HylDevice> device = connectedCurrentDevice();
    if (!device) {
        showStatusMessage(m_statusBar, QStringLiteral("Current device issue!"), 4);
        return;
    }
    // This return comes before the running job is stopped and before the generation is raised, so
    // delayed set-ups from an earlier apply still go out.
    if (device->compareTriggers(triggers))
        return;
    if (m_jobController->jobState() == TarnJobStateRunning) {
        m_jobController->stopJob();
        emit signalTriggersUpdated();
    }
    showStatusMessage(m_statusBar, QStringLiteral("Applying Device Epoch Settings"), 1);

    // Whatever an earlier apply still has waiting is superseded by this list.
    m_pendingTriggerDevices.clear();
    // Started timers are not cancelled; they are outdated by number instead. If this raises the
    // generation from 1 to 2, a timer that captured 1 finds the mismatch when it fires and sends
    // nothing.
    const uint64_t generation = ++m_triggerGeneration;

    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (job && job->isArrayRegime()) {
        // Without a usable primary device only the current device gets the list; the other members
        // are not scheduled and the status bar reports the problem.
        const std::shared_ptr<HylDevice> primary = primaryDevice();
        if (!primary) {
            sendTriggers(device->deviceId(), triggers);
            showStatusMessage(m_statusBar, QStringLiteral("Primary device issue!"), 4);
        } else {
            const HylDeviceId primaryId = primary->deviceId();
            sendTriggers(primaryId, triggers);
            // The members one step apart, so the devices are not all set up at once.
            int delayMs = 0;
            for (const HylDeviceId &id : job->channelDevices()) {
                // The primary already has the list. Skipping it before the delay is raised means
                // it uses up no step.
                if (id == primaryId)
                    continue;
                m_pendingTriggerDevices.push_back(id);
                // The delay grows per device instead of being one shared wait. With a step of 100
                // ms and four channel devices including the primary, the other three fire at 100,
                // 200 and 300 ms.
                delayMs += m_triggerStepMs;
                // The id and list are captured by value because both outlive this call, though the
                // copied list still points to the same trigger objects. With this model as
                // context, Qt drops the timers when the model is destroyed.
                QTimer::singleShot(delayMs, this, [this, id, triggers, generation] {
                    if (generation != m_triggerGeneration)
                        return;
                    // The id leaves the queue before its list is sent, so pendingTriggerDevices()
                    // names only devices still waiting.
                    const auto it
                        = std::find(m_pendingTriggerDevices.begin(), m_pendingTriggerDevices.end(), id);
                    if (it != m_pendingTriggerDevices.end())
                        m_pendingTriggerDevices.erase(it);
                    sendTriggers(id, triggers);
                });
            }
        }
    } else {
        sendTriggers(device->deviceId(), triggers);
    }
    if (!m_jobController->showDevTriggers())
        m_jobController->setShowDevTriggers(true);
}

void CModelDeviceSettings::clearDeviceTriggers()
{
    if (const std::shared_ptr<HylDevice> device = connectedCurrentDevice())
        m_jobController->clearTriggers(device->deviceId());
}

void CModelDeviceSettings::syncDeviceTimeToPc()
{
    // Seconds since the epoch count in UTC, so the PC's time zone does not enter into the value.
    setDeviceTime(QDateTime::currentSecsSinceEpoch());
}

void CModelDeviceSettings::setDeviceTime(int64_t secondsSinceEpoch)
{
    if (!m_tableView || !m_jobController)
        return;
    // This goes to the row selected in the stored view, not to the remembered current device, and
    // the connection state is not checked here.
    if (const std::shared_ptr<HylDevice> device = selectedDevice())
        m_jobController->setDeviceTime(device->deviceId(), secondsSinceEpoch);
}

// ---- other operations ----

void CModelDeviceSettings::setDeviceAlias(QTableView *view, QWidget *parent)
{
    // Using currentDevice(view) also makes the row's device the current one for later settings and
    // trigger operations, even if the dialog is then cancelled.
    if (std::shared_ptr<HylDevice> device = currentDevice(view))
        openAliasDialog(std::move(device), parent);
}

void CModelDeviceSettings::openAliasDialog(std::shared_ptr<HylDevice> device, QWidget *parent)
{
    if (!device || !m_jobController)
        return;
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job || !job->ifDevInJob(device->deviceId()))
        return;
    auto *dialog = new CDeviceAliasDialog(device, parent);
    dialog->setModal(true);
    connect(dialog, &CDeviceAliasDialog::devAliasAccepted, this, &CModelDeviceSettings::handleAliasAccepted);
    // The dialog is still inside exec() when either signal arrives, so it must be deleted later
    // rather than at once. Both outcomes are connected because exactly one of them ends the
    // dialog.
    connect(dialog, &QDialog::accepted, dialog, &QObject::deleteLater);
    connect(dialog, &QDialog::rejected, dialog, &QObject::deleteLater);
    dialog->exec();
}

void CModelDeviceSettings::handleAliasAccepted(std::shared_ptr<HylDevice> dev)
{
    if (!dev)
        return;
    KVL_DEBUG("devicepanel") << dev->friendlyName();
    const HylDeviceId id = dev->deviceId();
    // The table row is refreshed even without a controller or job. With a job, its channel device
    // entry is updated before the streamers for that id.
    if (m_jobTableModel)
        m_jobTableModel->deviceUpdated(id);
    if (!m_jobController)
        return;
    if (const std::shared_ptr<TarnJob> job = m_jobController->currentJob()) {
        job->updateChanlDev(id);
        m_jobController->updateDevStreamersById(id);
    }
}

void CModelDeviceSettings::configureSelectedDevice(std::shared_ptr<CModelDeviceLink> linkModel,
                                                   QWidget *parent)
{
    if (!m_tableView || !linkModel)
        return;
    if (std::shared_ptr<HylDevice> device = selectedDevice())
        linkModel->openConfigDialog(std::move(device), parent);
}

// Each call adds a connection, so connecting the same button and member twice would run the member
// twice per click.
void CModelDeviceSettings::connectButton(void (CModelDeviceSettings::*member)(), QAbstractButton *button)
{
    if (button && member)
        connect(button, &QAbstractButton::clicked, this, member);
}

void CModelDeviceSettings::handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> status,
                                                  HylDeviceId devId)
{
    Q_UNUSED(status);
    Q_UNUSED(devId);
}

// Fills in network details for a job device that has no MAC address yet, copying them from the
// link page's table of found devices. A device that already has a MAC address keeps its own
// details.
void CModelDeviceSettings::handleDevAdded(std::shared_ptr<HylDevice> dev)
{
    // The locked pointer is held for the whole method because the table referenced below is a
    // member of the link model and must not go away during the lookup.
    const std::shared_ptr<CModelDeviceLink> link = m_linkModel.lock();
    if (!dev || !link || !dev->netHostInfo().macAddress().empty())
        return;
    const DuzudTableModel &available = link->m_availTblModel;
    if (!available.containsDevice(dev->deviceId()))
        return;
    if (const std::shared_ptr<HylDevice> found = available.device(dev->serial(), dev->devType()))
        dev->setNetHostInfo(found->netHostInfo());
}
