/*
 * Shows the event triggers of a job device in the rows of a CModelTriggers and carries the user's
 * changes back to it. showDevice loads the rows from the device; applyDeviceEpoch reads them back
 * through collectDeviceTriggers, sends them by way of the settings model and starts a timer for
 * one resend. The controller's report, handled in handleTriggersUpdated, ends that wait and marks
 * new data. Removing triggers changes the rows alone, so the device keeps its list until the user
 * applies. m_newTrgData links these paths: it is set by a report and cleared by showing a device
 * or applying.
 */
#include "app/devicepanel/CFormDevEpoch.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/devicepanel/DevicePanelForms.h"
#include "app/jobsetup/CModelTriggers.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

namespace {

const QString kNotConnected = QStringLiteral("Device isn't connected.");

// A null pointer counts as not connected, so callers can pass in the result of a lookup without
// checking it first.
bool isConnected(const std::shared_ptr<KvlDevice> &device)
{
    return device && device->cncPortStatus() == HYL_CONN_CONNECTED;
}

} // namespace

CFormDevEpoch::CFormDevEpoch(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
                             std::shared_ptr<CModelDeviceSettings> model)
    : QWidget(parent)
    , ui(new Ui_CFormDevEpoch)
    , m_jobController(std::move(jobController))
    , m_model(std::move(model))
{
    // The order matters: the row model looks for its widgets below this tab, which setupUi has to
    // create first, and setConnections uses the row model without a check.
    ui->setupUi(this);
    m_trgModel = std::make_shared<CModelTriggers>(m_jobController, this);
    m_trgModel->m_isDevice = true;
    m_trgModel->findTriggerWidgets(this, true);
    setConnections();
}

CFormDevEpoch::~CFormDevEpoch()
{
    delete ui;
    // Released before the widget's children go: the row model is one of them and must be gone first, so
    // that the widget does not delete it a second time.
    m_pendingDevice.reset();
    m_trgModel.reset();
    m_model.reset();
    m_jobController.reset();
}

void CFormDevEpoch::setConnections()
{
    CModelTriggers *rows = m_trgModel.get();
    connect(ui->btnSelectAllDevEpoch, &QPushButton::clicked, rows, &CModelTriggers::selectAll);
    connect(ui->btnClearSelDevEpoch, &QPushButton::clicked, rows, &CModelTriggers::clearSelection);
    connect(ui->btnClearDevEpoch, &QPushButton::clicked, this, &CFormDevEpoch::removeAllTriggers);
    connect(ui->btnApplyDevEpoch, &QPushButton::clicked, this, &CFormDevEpoch::applyDeviceEpoch);
    // The controller reports read-back lists from its device threads too: this tab as the context makes
    // the report queued then.
    if (m_jobController)
        connect(m_jobController.get(), &TarnJobController::signalTrigUdated, this,
                &CFormDevEpoch::handleTriggersUpdated);
    connect(rows, &CModelTriggers::signalRmvTrg, this, &CFormDevEpoch::removeTrigger);
}

void CFormDevEpoch::setStatusBar(QStatusBar *statusBar)
{
    m_statusBar = statusBar;
    m_trgModel->setStatusBar(statusBar);
}

void CFormDevEpoch::setButtonsEnabled(bool enabled)
{
    for (QPushButton *button :
         {ui->btnClearDevEpoch, ui->btnApplyDevEpoch, ui->btnClearSelDevEpoch, ui->btnSelectAllDevEpoch})
        button->setEnabled(enabled);
}

// The message appears only while m_newTrgData is set, so a caller that means to clear this flag
// has to do so after the call, as showDevice does.
void CFormDevEpoch::setTabEnabled(bool enabled, const QString &message)
{
    ui->grbEpochs->setEnabled(enabled);
    setButtonsEnabled(enabled);
    m_trgModel->setElEnabled(enabled);
    if (!message.isEmpty() && m_newTrgData)
        showStatusMessage(m_statusBar, message, 0);
}

void CFormDevEpoch::clearView()
{
    // Emptying the rows is no edit of the user's: only trigger data not shown yet is reported below.
    m_trgModel->m_quietEdits = true;
    m_trgModel->clearTriggers();
    m_trgModel->m_quietEdits = false;
    QString message;
    // A job in another state, or no job at all, leaves the message empty, and the rows are then
    // emptied without a word in the status bar.
    if (m_jobController) {
        const TarnJobCtrlState state = m_jobController->jobState();
        if (state == TarnJobStateReady || state == TarnJobStateRunning || state == TarnJobStatePaused)
            message = QStringLiteral("Device Triggers Data edited");
    }
    setTabEnabled(false, message);
}

// Without a job or a connected device it returns before touching anything: the rows, their enabled
// state and m_newTrgData stay as they were.
void CFormDevEpoch::showDevice(std::shared_ptr<KvlDevice> device, bool isCurrentTab)
{
    const std::shared_ptr<TarnJob> job = m_jobController ? m_jobController->currentJob() : nullptr;
    if (!job || !isConnected(device))
        return;
    bool enable = true;
    if (job->isArrayRegime() && m_model) {
        // An array's secondary devices follow the primary: their triggers are shown read-only.
        if (const std::shared_ptr<HylDevice> primary = m_model->primaryDevice())
            enable = primary.get() == device.get();
    }
    const QString message
        = m_newTrgData && isCurrentTab ? QStringLiteral("New triggers data is displayed.") : QString();
    setTabEnabled(enable, message);

    // Filling the rows must not count as the user's edit: reports are held back during the load,
    // and m_edited is reset before they are let through again.
    m_trgModel->m_quietEdits = true;
    displayTriggers(device->triggers());
    m_newTrgData = false;
    m_trgModel->m_edited = false;
    m_trgModel->m_quietEdits = false;
}

void CFormDevEpoch::displayTriggers(const TriggerList &triggers)
{
    m_trgModel->loadTriggers(triggers, kMaxFreqHz);
}

void CFormDevEpoch::textEdited()
{
    m_trgModel->triggersEdited();
}

// Ends the wait begun by applyDeviceEpoch. With the pending device dropped and m_newTrgData set,
// the timer still fires later, but resendTriggers then sends nothing and just restores the cursor
// and buttons.
void CFormDevEpoch::handleTriggersUpdated(HylDeviceId devId)
{
    Q_UNUSED(devId);
    setCursor(Qt::ArrowCursor);
    m_pendingDevice.reset();
    m_newTrgData = true;
    setButtonsEnabled(true);
}

std::shared_ptr<HylDevice> CFormDevEpoch::connectedDevice() const
{
    std::shared_ptr<HylDevice> device = m_model ? m_model->currentDevice() : nullptr;
    return isConnected(device) ? device : nullptr;
}

// Sets device to the connected current device, or to null when it fails. A device that still holds
// triggers passes even with no row ticked; that is how applying after all rows were emptied can
// send an empty list.
bool CFormDevEpoch::checkDeviceTriggers(std::shared_ptr<HylDevice> &device)
{
    device = connectedDevice();
    if (!device) {
        showStatusMessage(m_statusBar, kNotConnected, 3, 10);
        return false;
    }
    const bool anyEnabled = std::any_of(m_trgModel->m_chbEnable.cbegin(), m_trgModel->m_chbEnable.cend(),
                                        [](const QCheckBox *box) { return box->isChecked(); });
    if (device->triggers().empty() && !anyEnabled) {
        showStatusMessage(
            m_statusBar,
            QStringLiteral("You don't have any epoch triggers or selected one in the selected device."), 3,
            10);
        return false;
    }
    return true;
}

// Builds three lists that run in parallel: triggers for the caller, copies in the row model's
// m_triggers, and the source rows in m_collectedRows. The last two are cleared here but triggers
// is only appended to, so it must come in empty or the indexes no longer match. With strict set, a
// filled row that cannot be read ends the pass with false; otherwise reading goes on and
// resultOnInvalid is returned.
bool CFormDevEpoch::collectDeviceTriggers(TriggerList &triggers, bool strict, bool resultOnInvalid)
{
    CModelTriggers &rows = *m_trgModel;
    rows.m_triggers.clear();
    m_collectedRows.clear();

    const int rowCount = int(rows.m_rowCount);
    int last = 0;
    // Searches upwards from the bottom for the last row with a tick or an entry. With rows 0 and 2
    // in use out of five, last becomes 2 and rows 3 and 4 are not read. With none in use it stays
    // 0, so row 0 is still visited.
    for (int row = rowCount - 1; row >= 0; --row) {
        const bool used = rows.m_chbEnable[row]->isChecked()
                          || (row < rows.m_chbWAV.size() && rows.m_chbWAV[row]->isChecked())
                          || (row < rows.m_chbFFT.size() && rows.m_chbFFT[row]->isChecked())
                          || !rows.isRowEmpty(row);
        if (used) {
            last = row;
            break;
        }
    }

    bool valid = true;
    QString errorText;
    for (int row = 0; row <= last && row < rowCount; ++row) {
        std::shared_ptr<HylTrigger> trigger;
        if (!rows.collectTriggers(trigger, row, true, &valid, strict, &errorText) && strict
            && !rows.isRowEmpty(row)) {
            if (!errorText.isEmpty())
                showStatusMessage(m_statusBar, errorText, 2, 10);
            return false;
        }
        if (!trigger)
            continue;
        triggers.push_back(trigger);
        // The row model gets its own copy, so later changes to the caller's objects do not reach
        // the list that resendTriggers sends. The cast relies on the rows building HylTrigger_5_6
        // objects.
        rows.m_triggers.push_back(
            std::make_shared<HylTrigger_5_6>(static_cast<const HylTrigger_5_6 &>(*trigger)));
        m_collectedRows.push_back(row);
    }

    // Empty rows between filled ones are left out, and the triggers after them move up a number.
    bool renumber = false;
    // Goes from the back so that an erase does not shift the entries still to be checked. If rows
    // 0, 1 and 2 were collected and row 1 is empty, its entry goes, m_collectedRows becomes 0 and
    // 2, and the trigger from row 2 is renumbered to 1. Dropping the last entry leaves no gap and
    // needs no renumbering.
    for (int i = int(triggers.size()) - 1; i >= 0; --i) {
        if (!rows.isRowEmpty(m_collectedRows[i]))
            continue;
        if (i != int(triggers.size()) - 1)
            renumber = true;
        triggers.erase(triggers.begin() + i);
        rows.m_triggers.erase(rows.m_triggers.begin() + i);
        m_collectedRows.erase(m_collectedRows.begin() + i);
    }
    if (renumber) {
        for (size_t i = 0; i < triggers.size(); ++i) {
            static_cast<HylTrigger_5_6 *>(triggers[i].get())->setTrigNum(uint8_t(i));
            static_cast<HylTrigger_5_6 *>(rows.m_triggers[i].get())->setTrigNum(uint8_t(i));
        }
    }

    if (!valid) {
        if (!errorText.isEmpty())
            showStatusMessage(m_statusBar, errorText, 3, 10);
        return resultOnInvalid;
    }
    return true;
}

bool CFormDevEpoch::applyDeviceEpoch()
{
    std::shared_ptr<HylDevice> device;
    if (!checkDeviceTriggers(device))
        return false;
    TriggerList triggers;
    if (!collectDeviceTriggers(triggers, true, false))
        return false;
    if (device->compareTriggers(triggers))
        return false;

    // Cleared before sending, so that a report arriving from now on can be told from an older one.
    // The disabled buttons keep a second apply from starting during the wait.
    m_newTrgData = false;
    setButtonsEnabled(false);
    setCursor(Qt::WaitCursor);
    if (m_model)
        m_model->applyDeviceEpochSettings(triggers);
    m_trgModel->m_edited = false;
    // A report handled during the sending has already set m_newTrgData, which stops the resend
    // although the pending device is stored only now. With this tab as the timer's context,
    // nothing fires once the tab is gone.
    m_pendingDevice = device;
    QTimer::singleShot(m_resendDelayMs, this, &CFormDevEpoch::resendTriggers);
    return true;
}

void CFormDevEpoch::resendTriggers()
{
    if (m_pendingDevice && !m_newTrgData) {
        // A device that has not reported its list by now may have missed the set-up: it gets it once more.
        std::shared_ptr<HylDevice> device = connectedDevice();
        // The user may have moved to another device during the delay, so the list is sent again
        // only if the current device is still the one it was applied to. The copies kept at
        // collection are sent, without reading the rows again.
        if (device && device->deviceId() == m_pendingDevice->deviceId() && m_model)
            m_model->resendTriggers(device->deviceId(), m_trgModel->m_triggers);
    }
    setCursor(Qt::ArrowCursor);
    setButtonsEnabled(true);
}

// Sends the caller's list, not what the rows hold, and then shows that list in the rows. It starts
// no resend timer. Any answer but Yes, closing the box included, changes nothing.
bool CFormDevEpoch::handleEpochToDev(std::vector<std::shared_ptr<HylTrigger>> triggers)
{
    const std::shared_ptr<HylDevice> device = connectedDevice();
    if (!device) {
        showStatusMessage(m_statusBar, kNotConnected, 3);
        return false;
    }
    const std::shared_ptr<TarnJob> job = m_jobController ? m_jobController->currentJob() : nullptr;
    const QString text
        = job && job->isArrayRegime()
              ? QStringLiteral(
                  "Do you really want to set up all configured triggers from program into the all "
                  "device's array?")
              : QStringLiteral(
                    "Do you really want to set up all configured triggers from program into device ")
                    + QString::fromStdString(device->friendlyName()) + QLatin1Char('?');
    if (QMessageBox::question(nullptr, QStringLiteral("Confirm setting configured triggers into Hydrel!"),
                              text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        != QMessageBox::Yes)
        return false;
    if (m_model)
        m_model->applyDeviceEpochSettings(triggers);
    displayTriggers(triggers);
    return true;
}

// Empties the rows only. The device keeps its triggers until the user applies, and because it
// still holds them, checkDeviceTriggers lets that apply through.
void CFormDevEpoch::removeAllTriggers()
{
    std::shared_ptr<HylDevice> device;
    if (!checkDeviceTriggers(device))
        return;
    const std::shared_ptr<TarnJob> job = m_jobController ? m_jobController->currentJob() : nullptr;
    const QString target = job && job->channelDevices().size() > 1 && job->isArrayRegime()
                               ? QStringLiteral("All devices in array")
                               : QStringLiteral("device ") + QString::fromStdString(device->friendlyName());
    if (QMessageBox::question(
            nullptr, QStringLiteral("Confirm removing all configured triggers from Hydrel!"),
            QStringLiteral("Do you really want to remove all configured triggers from ") + target
                + QStringLiteral("? (To apply changes use 'Apply Device Epoch Settings' command)"),
            QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes)
        m_trgModel->clearTriggers();
}

// Collects leniently, so an invalid value in another row does not prevent the removal. With rows
// 0, 2 and 3 filled and row 2 pressed, m_collectedRows is 0, 2, 3; the entry at place 1 goes and
// the other two are numbered anew and shown. A row that gave no entry leaves the display as it is.
bool CFormDevEpoch::removeTrigger(int row)
{
    TriggerList triggers;
    const bool collected = collectDeviceTriggers(triggers, false, true);
    // The entry built from the pressed row, found by its row: empty rows above it were left out of the
    // list, so its place in the list can be lower than the row.
    const auto found = std::find(m_collectedRows.cbegin(), m_collectedRows.cend(), row);
    if (!collected || row < 0 || row >= int(m_trgModel->m_rowCount) || found == m_collectedRows.cend())
        return collected;
    triggers.erase(triggers.begin() + (found - m_collectedRows.cbegin()));
    CModelTriggers::numberTriggers(triggers);
    if (!connectedDevice()) {
        showStatusMessage(m_statusBar, kNotConnected, 3);
        return false;
    }
    displayTriggers(triggers);
    m_trgModel->triggersEdited();
    return true;
}
