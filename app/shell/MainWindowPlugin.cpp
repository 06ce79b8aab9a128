// The main window's binding of the sensors plug-in, its device commands, the epoch-message monitor and
// the window title.
#include <QApplication>
#include <QDialog>
#include <QLibrary>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/common/GuiFunctions.h"
#include "app/common/InstanceSlots.h"
#include "app/devicepanel/CFormDevEpoch.h"
#include "app/devicepanel/CFormDeviceSettings.h"
#include "app/devicepanel/CFormDeviceSetup.h"
#include "app/devicepanel/CFormDeviceSpecial.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/jobsetup/CFormTarnEpoch.h"
#include "app/jobsetup/CFormTarnJobDetails.h"
#include "app/jobsetup/CFormTarnSetup.h"
#include "app/jobsetup/CModelTriggers.h"
#include "app/shell/MainWindow.h"
#include "plugins/sensors/KvlSensorsPlugin.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "ui_mainwindow.h"

namespace {

// Milliseconds between the sensors dialog being accepted and its deletion, so the dialog is not
// destroyed inside its own accepted() emission.
constexpr int kSensorsDeleteDelayMs = 100;

// Handles a hidden window as well as one that is open behind others: show() makes it visible,
// raise() puts it on top of the stack, and activateWindow() asks for keyboard focus.
void showRaiseActivate(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

// Looks a menu up by object name among the menu bar's descendants and gives null when there is
// none, so callers test the result before adding actions.
QMenu *MainWindow::barMenu(const QString &objectName) const
{
    return menuBar()->findChild<QMenu *>(objectName);
}

// Gives null while the device setup form does not exist. The returned shared pointer keeps the
// model alive for as long as the caller holds it.
std::shared_ptr<CModelDeviceSettings> MainWindow::deviceSettingsModel() const
{
    return m_formDeviceSetup ? m_formDeviceSetup->m_settingsPage->m_model : nullptr;
}

void MainWindow::warnNoJob()
{
    QMessageBox::warning(
        this, tr("Warning"),
        tr("Please, setup new job. Current job is unavailable or you haven't added any devices."),
        QMessageBox::Ok);
}

// Needs the device setup form and the job setup form with its epoch page in place, because their
// signals are wired here through direct pointers. Each call makes a new set of connections, so a
// second call would run every command twice per click.
void MainWindow::connectMonitorAndCommands()
{
    connect(ui->actResetDevice, &QAction::triggered, this,
            [this] { runSpecialFeature(&CModelDeviceSettings::resetDevice); });
    connect(ui->actStandby, &QAction::triggered, this,
            [this] { runSpecialFeature(&CModelDeviceSettings::standbyDevice); });
    connect(ui->actResetPassword, &QAction::triggered, this,
            [this] { runSpecialFeature(&CModelDeviceSettings::resetPassword); });
    connect(ui->actUpdateFirmware, &QAction::triggered, this, &MainWindow::onUpdateFirmwareAction);
    connect(ui->actDisableProgTriggers, &QAction::triggered, this, &MainWindow::disableProgTriggers);
    // The menu action and the chart model open the monitor on its messages view, while the device
    // settings model opens it on battery status. The type matters only when a new monitor is
    // created.
    connect(ui->actEpochMessages, &QAction::triggered, this,
            [this] { epochMessages(CDlgEpochMes::EpochMessages); });
    connect(modelChart(), &CModelChart::signalCreateEpochMesDlg, this,
            [this] { epochMessages(CDlgEpochMes::EpochMessages); });
    connect(deviceSettingsModel().get(), &CModelDeviceSettings::signalCreateEpochMesDlg, this,
            [this] { epochMessages(CDlgEpochMes::BatteryStatus); });
    CFormTarnEpoch *epoch = m_formTarnSetup->m_formJobDetails->m_formEpoch;
    connect(epoch, &CFormTarnEpoch::signalEpochToDev, this, &MainWindow::epochToDevice);
    // New program triggers: the monitor's trigger labels would be out of date.
    connect(epoch, &CFormTarnEpoch::signalProgTriggesUdated, this, [this] {
        if (m_dlgEpochMes)
            m_dlgEpochMes->closeDlg();
    });
    addSoundExposureAction();
}

// ---- sensors plug-in -------------------------------------------------------------------------------

bool MainWindow::loadSensorsPlugin(const QString &name, QWidget *parent, bool bOpen)
{
    // Loads the library and, when bOpen is set, opens the dialog or raises the existing one. True
    // does not promise a visible dialog: it is also returned for a load without opening, for a job
    // without channel devices and when the factory yields null. False means no streamers, a failed
    // load or a missing factory symbol.
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    const bool hasChannels = job && !job->channelDevices().isEmpty();
    TarnJobController::StreamerMap *streamers = nullptr;
    // A current job without channel devices needs no sensor streams: the library loads, no dialog opens.
    if (bOpen && (!job || hasChannels)) {
        // An open request with no job also comes through here, so the user gets the status message
        // instead of silence. Whenever the factory is reached later, this branch has run and
        // streamers is neither null nor empty.
        streamers = m_jobController->getStreamers(HylStreamSensor);
        if (!streamers || streamers->isEmpty()) {
            showStatusMessage(
                statusBar(),
                tr("You don't have any job for work or devices aren't connected. To work with "
                   "devices, connect to them, please, or select them in the Device Setup  / Device "
                   "Link form."),
                3);
            return false;
        }
    }
    // The library object is created once and kept, so the name counts only on the first call.
    // After a failed load, the next call retries the same path.
    if (!m_libSensors)
        m_libSensors
            = std::make_unique<QLibrary>(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name);
    if (!m_libSensors->isLoaded() && !m_libSensors->load())
        return false;
    // Past this point a job with at least one channel device exists, which is what makes the use
    // of job below valid.
    if (!bOpen || !hasChannels)
        return true;

    // The cast must match the exported function's real signature, since the compiler cannot check
    // a resolved symbol.
    const auto factory = reinterpret_cast<CreateDlgSensorsFn>(m_libSensors->resolve(kCreateDlgSensorsSymbol));
    if (!factory) {
        showStatusMessage(
            statusBar(),
            tr("You don't have any job for work. To work with devices, select them, please, in the "
               "Device Setup  / Device Link form."),
            3);
        return false;
    }
    // At most one sensors dialog exists. A dialog that was closed without being accepted is still
    // held here and is simply shown again, with the devices and streamers it was built with.
    if (m_dlgSensors) {
        showRaiseActivate(m_dlgSensors.get());
        return true;
    }
    // The plug-in copies the list while it builds the dialog; the list it is handed stays valid anyway.
    m_sensorsDevices = job->channelDevices();
    m_dlgSensors.reset(factory(&m_sensorsDevices, streamers, m_jobController, parent));
    if (!m_dlgSensors)
        return true;
    showRaiseActivate(m_dlgSensors.get());
    if (!m_sensorsAcceptedConn) {
        // The handler removes its own connection, which makes the handle test false again, so the
        // next dialog created gets a fresh one. The timer re-reads the member when it fires
        // instead of capturing the dialog.
        m_sensorsAcceptedConn = connect(m_dlgSensors.get(), &QDialog::accepted, this, [this] {
            if (m_dlgSensors)
                QTimer::singleShot(kSensorsDeleteDelayMs, this, [this] { m_dlgSensors.reset(); });
            disconnect(m_sensorsAcceptedConn);
        });
    }
    if (!m_sensorsDisconnectConn) {
        // Accepting the dialog on a job disconnect sends it down the same delayed deletion path as
        // a user's accept. The connection belongs to the controller, not to one dialog, so it
        // outlives a closed dialog and serves the next; the handle test prevents a second one.
        m_sensorsDisconnectConn
            = connect(m_jobController.get(), &TarnJobController::disconnectJobRqst, this, [this] {
                  if (m_dlgSensors)
                      m_dlgSensors->accept();
                  disconnect(m_sensorsDisconnectConn);
              });
    }
    return true;
}

void MainWindow::addSensorsMenuEntry()
{
    // Loads without opening, as a probe: if the library cannot be loaded, the menu gets no entry.
    // On success the library is already in memory when the user clicks.
    if (!loadSensorsPlugin(m_sensorsPluginName, this, false))
        return;
    QMenu *charts = barMenu(QStringLiteral("menuCharts"));
    if (!charts)
        return;
    auto *action = new QAction(tr("&Accelerometer/Magnetometer"), this);
    action->setStatusTip(tr("Accelerometer/Magnetometer"));
    connect(action, &QAction::triggered, this,
            [this] { loadSensorsPlugin(m_sensorsPluginName, this, true); });
    charts->addAction(action);
}

void MainWindow::addSoundExposureAction()
{
    QMenu *charts = barMenu(QStringLiteral("menuCharts"));
    if (!charts)
        return;
    // The object name set below serves as the marker, so repeated calls leave a single entry in
    // the menu.
    for (const QAction *existing : charts->actions()) {
        if (existing->objectName() == QLatin1String("actSoundExposureSettings"))
            return;
    }
    auto *action = new QAction(tr("&Sound Exposure Settings"), this);
    action->setObjectName(QStringLiteral("actSoundExposureSettings"));
    action->setStatusTip(tr("SoundExposureSettings"));
    connect(action, &QAction::triggered, this, &MainWindow::soundExposureSettings);
    charts->addAction(action);
}

// ---- window title --------------------------------------------------------------------------------------

QString MainWindow::jobWindowTitle(const TarnJob &job, int instance)
{
    QString title = QStringLiteral("Tarn II") + QStringLiteral("\t\t") + job.jobDetails().getTtitles();
    // The first instance carries no suffix: instance 1 ends with the job title, while instance 2
    // gets " Instance 2" after two more tabs.
    if (instance >= 2)
        title += QStringLiteral("\t\t Instance ") + QString::number(instance);
    return title;
}

void MainWindow::setJobWindowTitle(std::shared_ptr<TarnJob> job)
{
    // A null job leaves the present title as it is.
    if (job)
        setWindowTitle(jobWindowTitle(*job, instanceNumber));
}

// ---- device commands -------------------------------------------------------------------------------

void MainWindow::runSpecialFeature(void (CModelDeviceSettings::*command)())
{
    // The special tab is brought forward first, so the user sees it while the command runs.
    showTab(m_formDeviceSetup->m_settingsPage->specialTab());
    // Held for the whole command: the model asks the user and may run a while.
    const std::shared_ptr<CModelDeviceSettings> model = deviceSettingsModel();
    (model.get()->*command)();
}

void MainWindow::onUpdateFirmwareAction()
{
    showTab(m_formDeviceSetup->m_settingsPage->specialTab());
    // updateFirmware() returns early without a job and does not touch the cursor on that path, so
    // the cursor is set back here.
    setCursor(Qt::WaitCursor);
    updateFirmware();
    setCursor(Qt::ArrowCursor);
}

void MainWindow::updateFirmware()
{
    if (!m_jobController->currentJob()) {
        warnNoJob();
        return;
    }
    // The local shared pointer keeps the model alive until the update returns, even if the form
    // lets go of it meanwhile.
    const std::shared_ptr<CModelDeviceSettings> model = deviceSettingsModel();
    setCursor(Qt::WaitCursor);
    model->updateFirmware();
    setCursor(Qt::ArrowCursor);
}

void MainWindow::disableProgTriggers(bool checked)
{
    CFormTarnEpoch *epoch = m_formTarnSetup->m_formJobDetails->m_formEpoch;
    // Checked means disabled, so it clears the selection; unchecked selects all triggers, not the
    // subset that was selected before. Without a model the selection step is skipped.
    if (const std::shared_ptr<CModelTriggers> model = epoch->modelTriggers()) {
        if (checked)
            model->clearSelection();
        else
            model->selectAll();
    }
    // Must follow the selection change, so that the new selection is what gets applied.
    epoch->applyProgTriggers();
    // A user on the Charts page stays there and has the plots checked again; from any other page
    // the epoch tab is shown.
    if (ui->mainTabWdg->currentWidget() == m_formChart)
        modelChart()->checkBuildChartPlots(false);
    else
        showTab(epoch);
}

void MainWindow::epochToDevice(std::vector<std::shared_ptr<HylTrigger>> triggers)
{
    CFormDevEpoch *epochTab = m_formDeviceSetup->m_settingsPage->epochTab();
    // The view switches only if the tab reports that it handled the triggers; otherwise the user
    // stays where they are.
    if (epochTab->handleEpochToDev(triggers))
        showTab(epochTab);
}

// ---- epoch-message monitor ---------------------------------------------------------------------------

void MainWindow::epochMessages(CDlgEpochMes::MESSAGE_WIN_TYPE mwType)
{
    CFormChart *chart = m_formChart;
    const bool chartsCurrent = chart && ui->mainTabWdg->currentWidget() == chart;
    // Null unless the Charts page is the current one, so replay files loaded there do not count
    // while the user is on another page.
    const std::shared_ptr<CModelChart> chartModel = chartsCurrent ? chart->modelChart() : nullptr;
    // Without a current job the monitor still shows the files replayed on the Charts page.
    if (!m_jobController->currentJob() && !(chartModel && chartModel->fileJob())) {
        warnNoJob();
        return;
    }
    // Replay mode needs both the Charts page and its replay tab. For example, with a job present
    // and another inner tab selected, replay is false and the three file arguments below are null.
    const bool replay = chartModel && chart->currentTab() == CFormChart::ReplayFiles;
    // An open monitor is only restored and raised: the requested type and the replay state are
    // ignored until it has been closed and a new one is built.
    if (m_dlgEpochMes) {
        if (m_dlgEpochMes->windowState() & Qt::WindowMinimized)
            m_dlgEpochMes->restoreWindowState();
        showRaiseActivate(m_dlgEpochMes.get());
        setCursor(Qt::ArrowCursor);
        return;
    }
    setCursor(Qt::WaitCursor);
    m_dlgEpochMes = std::make_unique<CDlgEpochMes>(
        m_jobController, deviceSettingsModel(), replay, mwType, replay ? chartModel->fileJob() : nullptr,
        replay ? chartModel->fftFile() : nullptr, replay ? chartModel->wavFile() : nullptr);
    CDlgEpochMes *monitor = m_dlgEpochMes.get();
    connect(monitor, &CDlgEpochMes::signalDlgEpochClosed, this, [this] {
        // Deleted once its close event has been handled.
        if (m_dlgEpochMes)
            m_dlgEpochMes.release()->deleteLater();
    });
    // Another inner tab of the Charts page, other replay files or new device settings end what it shows.
    if (chart) {
        // The monitor is the receiver in these connections, so Qt drops them when it is destroyed
        // and they do not pile up over successive monitors.
        connect(chart, &CFormChart::signalChartTabChanged, monitor, &CDlgEpochMes::closeDlg);
        if (CModelChart *model = chart->modelChart().get()) {
            // The signal has two overloads, and both are connected so that either form of the load
            // notice closes the monitor.
            connect(model, qOverload<QMap<QString, int>, bool>(&CModelChart::signalFileForPlayLoaded),
                    monitor, &CDlgEpochMes::closeDlg);
            connect(model, qOverload<QMap<QString, int>>(&CModelChart::signalFileForPlayLoaded), monitor,
                    &CDlgEpochMes::closeDlg);
        }
    }
    if (const std::shared_ptr<CModelDeviceSettings> model = deviceSettingsModel())
        connect(model.get(), &CModelDeviceSettings::signalDevSetUpdated, monitor, &CDlgEpochMes::closeDlg);
    showRaiseActivate(monitor);
    setCursor(Qt::ArrowCursor);
}
