// The main window keeps the current job's connection in step with the user's Connect Job and Start
// Streams choices, the computer's network and its power state, and turns what the job controller and
// the device settings page report into status messages, the cursor and two actions' texts.

#include <QHostAddress>
#include <QStatusBar>
#include <QTabWidget>

#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CFormDeviceLink.h"
#include "app/devicepanel/CFormDeviceSettings.h"
#include "app/devicepanel/CFormDeviceSetup.h"
#include "app/devicepanel/CModelDeviceLink.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/jobsetup/CFormTarnJobDetails.h"
#include "app/jobsetup/CFormTarnSetup.h"
#include "app/shell/MainWindow.h"
#include "app/shell/PowerEvents.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "ui_mainwindow.h"

namespace {

const QString kJobUpdated = QStringLiteral("Job parameters were updated");
const QString kJobDevicesLost
    = QStringLiteral("Connection to every device of the job was lost: the job is disconnected. Connect to "
                     "Job connects it again.");

} // namespace

void MainWindow::makeJobWatchConnections()
{
    // The controller may report from its worker threads: with the window as context those reports
    // reach it queued, on the GUI thread.
    TarnJobController *controller = m_jobController.get();
    connect(controller, &TarnJobController::jobStartedConnection, this,
            &MainWindow::handleJobStartedConnection);
    connect(controller, &TarnJobController::jobFinishedConnection, this,
            [this] { setCursor(Qt::ArrowCursor); });
    connect(controller, &TarnJobController::duzudInquireLimit, this, &MainWindow::handleInquireLimit);
    connect(controller, &TarnJobController::duzudInquireConDelay, this, &MainWindow::handleInquireConDelay);
    // The job let go of its devices (every one of them lost): the page's Connect switch follows, and the
    // user is told why after the switch's own "disconnected".
    connect(controller, &TarnJobController::jobDisconnected, this, [this] {
        showDeviceSettings();
        m_formDeviceSetup->m_settingsPage->connectJob(false);
        showStatus(kJobDevicesLost, 4);
    });

    connect(m_formTarnSetup, &CFormTarnSetup::fileJobOpenedSignal, this,
            [this](const QString &path) { showUnreadable(loadJob(path)); });
    connect(m_formTarnSetup, &CFormTarnSetup::jobApplyedSignal, this, &MainWindow::handleJobApplied);
    connect(ui->actConnectJob, &QAction::triggered, this, &MainWindow::handleDevSetConection);
    connect(ui->actClearJob, &QAction::triggered, this, [this](bool checked) { clearJob(checked); });
    CFormDeviceSettings *page = m_formDeviceSetup->m_settingsPage;
    CModelDeviceSettings *model = page->m_model.get();
    connect(model, &CModelDeviceSettings::signalDeviceRemoved, this, &MainWindow::setJobDev);
    connect(page, &CFormDeviceSettings::signalConnectJobChanged, this, &MainWindow::handleConnectJobChanged);
    connect(model, &CModelDeviceSettings::signalNeedStopJob, this, &MainWindow::stopStreamsOnRequest);
    connect(model, &CModelDeviceSettings::signalTriggersUpdated, this, [this] {
        stopStreamsOnRequest();
        setConnectAction(false);
    });
    connect(m_formDeviceSetup->m_linkPage->model().get(), &CModelDeviceLink::connectApplySignal, this,
            &MainWindow::setJobDev);
    connect(ui->actStartJob, &QAction::triggered, this, &MainWindow::onActJobStartStop);
    connect(m_formChart, &CFormChart::signalJobStartStopChanged, this, &MainWindow::jobStartStopChanged);

    connect(m_powerEvents.get(), &IPowerEvents::off, this, &MainWindow::powerOff);
    connect(m_powerEvents.get(), &IPowerEvents::on, this, &MainWindow::powerOn);

    connect(&m_netCheckTimer, &QTimer::timeout, this, &MainWindow::isNetworkConnected);
    m_netCheckTimer.setInterval(m_netCheckInterval);
    m_netCheckTimer.start();
}

bool MainWindow::hasJobWithDevices() const
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    return job && !job->channelDevices().isEmpty();
}

void MainWindow::showDeviceSettings()
{
    if (m_formDeviceSetup)
        showTab(m_formDeviceSetup->m_settingsPage);
}

void MainWindow::showStatus(const QString &text, unsigned level, int lifetimeSec)
{
    showStatusMessage(statusBar(), text, level, lifetimeSec);
}

void MainWindow::handleDevSetConection(bool bConnect)
{
    setConnectAction(bConnect);
    if (m_formDeviceSetup && m_formDeviceSetup->m_settingsPage)
        m_formDeviceSetup->m_settingsPage->connectJob(bConnect);
    for (QAction *action : {ui->actClearJob, ui->actRemoveDev, ui->actOpenWebBrowser})
        action->setEnabled(bConnect);
}

void MainWindow::setConnectAction(bool bConnect)
{
    if (bConnect && !hasJobWithDevices()) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    ui->actConnectJob->setText(bConnect ? tr("Disconnect from Job") : tr("Connect to Job"));
    if (ui->actConnectJob->isChecked() != bConnect)
        ui->actConnectJob->setChecked(bConnect);
}

void MainWindow::isNetworkConnected()
{
    const bool available
        = isNetworkAvailable(m_networkInterfaces ? m_networkInterfaces() : platformNetworkInterfaces());
    if (available && !m_bNetworkConnected) {
        QTimer::singleShot(m_netReconnectDelayMs, Qt::CoarseTimer, this, [this] {
            if (m_bNetworkConnected)
                return;
            m_bNetworkConnected = true;
            handleDevSetConection(true);
        });
        showStatus(tr("Network connection restored. The program will attempt to reconnect to the hydrophones "
                      "within a few seconds."),
                   1);
    } else if (!available && m_bNetworkConnected) {
        m_bNetworkConnected = false;
        handleDevSetConection(false);
        showStatus(tr("Network connection interrupted."), 4);
    }
}

// Suspend and display off are "off", resume and display on are "on"; only a change of the gate acts, so
// a suspend after a display-off disconnects once and the first "on" afterwards reconnects once. The gate
// does not look at the network: a resume reconnects also while the network is known lost.
void MainWindow::powerOff()
{
    if (m_bPowerSuspended)
        return;
    m_bPowerSuspended = true;
    handleDevSetConection(false);
}

void MainWindow::powerOn()
{
    if (!m_bPowerSuspended)
        return;
    m_bPowerSuspended = false;
    handleDevSetConection(true);
}

void MainWindow::handleJobApplied()
{
    const std::shared_ptr<TarnJob> current = m_jobController->currentJob();
    const std::shared_ptr<TarnJob> fileJob = m_jobController->fileJob();
    if (!current && !fileJob) {
        warnNoJob();
        return;
    }
    // The job applied is the one the setup page shows: a job file opened while a job was current is applied
    // as the file job, and the current job, which the opening disconnected, stays so.
    const std::shared_ptr<TarnJob> applied
        = m_formTarnSetup ? m_formTarnSetup->m_formJobDetails->shownJob() : (current ? current : fileJob);
    setJobWindowTitle(applied);
    if (m_formDeviceSetup && m_formDeviceSetup->m_settingsPage)
        m_formDeviceSetup->m_settingsPage->connectJob(false);
    if (current && applied == current) {
        QTimer::singleShot(m_jobConnectDelayMs, Qt::PreciseTimer, this, [this] {
            if (hasJobWithDevices())
                m_jobController->connectJob(JobStartNone);
            else
                setCursor(Qt::ArrowCursor);
        });
        showDeviceSettings();
    }
    // The replay is stopped before the news is shown: its own "stopped" text would hide it at once.
    if (CModelChart *model = modelChart())
        model->stopFileReplay();
    showStatus(kJobUpdated, 0, 15);
    ui->actPlayFile->setEnabled(true);
}

void MainWindow::handleJobStartedConnection()
{
    if (hasJobWithDevices())
        setCursor(Qt::WaitCursor);
}

void MainWindow::handleInquireLimit(const QHostAddress &host)
{
    setCursor(Qt::ArrowCursor);
    if (!hasJobWithDevices())
        return;
    showDeviceSettings();
    bool isIPv4 = false;
    const quint32 address = host.toIPv4Address(&isIPv4);
    if (isIPv4 && address != 0) {
        showStatus(tr("Connection to device failed: ") + host.toString()
                       + tr(". Program's trying to reconnect to it, but you can remove this device from job "
                            "devices list to continue or clear the job."),
                   4);
    } else {
        showStatus(tr("Connection to device failed."), 4);
    }
}

void MainWindow::handleInquireConDelay(const HylDeviceId &devId)
{
    if (!hasJobWithDevices())
        return;
    showDeviceSettings();
    showStatus(tr("Connection to device: ") + QString::number(devId.serialNo()) + QStringLiteral(", ")
                   + QString::fromStdString(devId.netHostInfo().ipAddress().toString())
                   + tr(" failed. Program's trying to reconnect to device."),
               4);
}

void MainWindow::handleConnectJobChanged(bool isConnected)
{
    if (!isConnected) {
        const bool hasJob = m_jobController->currentJob() != nullptr;
        if (hasJob && m_formChart)
            m_formChart->jobStartStop(false);
        jobStartStopChanged(false);
        if (hasJob && m_formDeviceSetup && ui->mainTabWdg->currentWidget() != m_formDeviceSetup
            && m_formDeviceSetup->currentPage() != m_formDeviceSetup->m_linkPage)
            showDeviceSettings();
        setCursor(Qt::ArrowCursor);
    }
    setConnectAction(isConnected);
    // An applied job set-up is the news the user waits for; the disconnection it causes is not.
    if (statusBar()->currentMessage() != kJobUpdated) {
        showStatus(isConnected ? tr("Program is connected to device") : tr("Program is disconnected"), 0, 10);
    }
}

void MainWindow::onActJobStartStop(bool bStart)
{
    if (!m_formChart || !m_formChart->jobStartStop(bStart))
        return;
    setCurrentTab(ui->mainTabWdg, m_formChart);
    jobStartStopChanged(bStart);
}

void MainWindow::jobStartStopChanged(bool bStart)
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (bStart) {
        ui->actStartJob->setText(tr("Stop Streams"));
        QString text = tr("Streaming is started");
        if (job)
            text += job->regComStream() == TarnDeviceSettings::StreamWaves ? tr(". Wave Streaming.")
                                                                           : tr(". FFT streaming.");
        showStatus(text, 1);
    } else {
        ui->actStartJob->setText(tr("Start Streams"));
        const TarnJobCtrlState state = m_jobController->jobState();
        const bool wasRunning = m_jobController->jobPrevState() == TarnJobStateRunning;
        if (job
            && (state == TarnJobStateRunning
                || ((state == TarnJobStateReady || state == TarnJobStatePaused) && wasRunning)))
            showStatus(tr("Streaming is stopped"), 0);
    }
    ui->actStartJob->setChecked(bStart);
}

void MainWindow::stopStreamsOnRequest()
{
    if (m_formChart)
        m_formChart->jobStartStop(false);
    jobStartStopChanged(false);
}
