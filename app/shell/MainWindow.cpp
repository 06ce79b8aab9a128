/*
 * Brings the main window up, applies changed program options and saves state on closing. The
 * constructor fills in the platform services, builds the job controller and table model, and opens
 * the modal splash, which calls back initAfterSplash() to make the pages, wire them and load the
 * last job. m_progSettings is shared with CDlgSplash: the dialog has it read from disk, edits it
 * in place and has it written back, and the window then acts on the result. On closing, the
 * geometry must enter these settings before they are written.
 */
#include "app/shell/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>

#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/common/GuiFunctions.h"
#include "app/common/InstanceSlots.h"
#include "app/devicepanel/CFormDeviceDataLog.h"
#include "app/devicepanel/CFormDeviceLink.h"
#include "app/devicepanel/CFormDeviceSettings.h"
#include "app/devicepanel/CFormDeviceSetup.h"
#include "app/shell/CDlgSplash.h"
#include "app/shell/PlatformServices.h"
#include "app/shell/PowerEvents.h"
#include "app/shell/StartupStage.h"
#include "qtcommon/logging/KvlLogCategories.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "qtgui/widgets/KvlAboutBox.h"
#include "ui_mainwindow.h"

namespace {

const char *const kTitle = "Tarn II";

// The widget style's figure, not a measurement of the window's real frame.
int titleBarHeight()
{
    return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : MainWindow(ShellServices{}, parent)
{}

MainWindow::MainWindow(ShellServices services, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
    , m_starter(std::move(services.starter))
    , m_opener(std::move(services.opener))
    , m_powerEvents(std::move(services.powerEvents))
    , m_instanceSlots(std::make_unique<InstanceSlots>(
          services.instanceFolder.isEmpty() ? InstanceSlots::defaultFolder() : services.instanceFolder))
    , m_splashDelayMs(services.splashDelayMs)
    , m_networkInterfaces(std::move(services.networkInterfaces))
    , m_netCheckInterval(services.netCheckIntervalMs)
    , m_netReconnectDelayMs(services.netReconnectDelayMs)
    , m_jobConnectDelayMs(services.jobConnectDelayMs)
    , m_sensorsPluginName(services.sensorsPlugin)
    , m_guideFolder(services.guideFolder)
{
    // An empty service is replaced here, so later code such as restart() can dereference the
    // pointer without testing it.
    if (!m_starter)
        m_starter = std::make_unique<SystemProcessStarter>();
    if (!m_opener)
        m_opener = std::make_unique<SystemDesktopOpener>();
    ui->setupUi(this);
    if (!m_powerEvents)
        m_powerEvents = std::make_unique<LogindPowerEvents>();
    m_jobController = std::make_shared<TarnJobController>();
    m_jobTableModel = std::make_shared<CJobTableModel>();
    // Comes last because the dialog calls back into this window before the constructor returns:
    // the form, services and controller must exist by then.
    runSplash();
}

MainWindow::~MainWindow()
{
    m_jobController->disconnectJob();
    // Frees just the structure of pointers. The widgets belong to the window and go in the base
    // class destructor, after the members.
    delete ui;
    // The model before the controller; the controller ends when no page holds it any more.
    m_jobTableModel.reset();
    m_jobController.reset();
}

QString MainWindow::lastJobPath()
{
    return SProgramSettings::lastJobPath();
}

void MainWindow::runSplash()
{
    // The dialog's constructor reads the program settings, so m_progSettings is filled before
    // initAfterSplash() takes the geometry from it.
    CDlgSplash splash(this, false);
    splash.exec();
    // The dialog initialises the window when it finishes; an event loop ended from outside returns
    // without finishing it.
    initAfterSplash(&splash);
}

void MainWindow::initAfterSplash(QWidget *splash)
{
    if (m_initialised)
        return;
    // Set before the work starts, so a call arriving meanwhile returns at once, as does the
    // closing call in runSplash() after a normal finish.
    m_initialised = true;

    const QRect available = widgetScreen(splash)->availableGeometry();
    screenSize = available.size();
    WindowGeometry::fitSaved(m_progSettings, available);
    setGeometry(WindowGeometry::toApply(m_progSettings, titleBarHeight()));
    // The XOR flips the maximized bit and keeps the others; it sets the bit because the new window
    // is not maximized yet. The geometry set before it remains the size to return to.
    if (m_progSettings.isMaximized)
        setWindowState(windowState() ^ Qt::WindowMaximized);

    countInstances();
    createPages();
    makeConnections();
    connectMonitorAndCommands();
    loadLastJob();
    addSensorsMenuEntry();
    // A splash showing just the picture closes on this signal, so it is sent after the job is
    // loaded. The closing calls runInitOnce() again, which returns at its own flag.
    emit signalEndInitProg();
    announceStartupStage("initialised");
}

void MainWindow::countInstances()
{
    // A slot of 3 makes this copy number 3; zero or a negative result counts as the first copy.
    const int slot = m_instanceSlots->acquire();
    instanceNumber = slot > 0 ? slot : 1;
}

void MainWindow::storeGeometry()
{
    // The corner of the window's own area, which the next start sets again. The frame's corner plus the
    // style's title-bar height is that corner only under a frame of that height without borders: under
    // any other (none, borders, another height) the window moved by the difference at every start.
    WindowGeometry::store(m_progSettings, geometry().topLeft(), geometry().size(), isMaximized(), 0);
}

void MainWindow::showArrayModeLabel()
{
    if (m_lblNotArrayMode)
        return;
    const QString text = QStringLiteral("<b>Not in Array Mode</b>");
    m_lblNotArrayMode = new QLabel(text, this);
    // Dark text in both themes: the dark theme's light text would not read on yellow.
    m_lblNotArrayMode->setStyleSheet(QStringLiteral("background-color: yellow; color: black;"));
    m_lblNotArrayMode->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The string is measured as plain text, so the bold tags count toward the width that is
    // doubled.
    m_lblNotArrayMode->setMinimumWidth(2 * m_lblNotArrayMode->fontMetrics().horizontalAdvance(text));
    statusBar()->addPermanentWidget(m_lblNotArrayMode, 0);
}

void MainWindow::progInitDlg()
{
    // The dialog's finish() overwrites m_progSettings, so the old values are copied beforehand to
    // tell what changed.
    const bool wasVertical = m_progSettings.isSplitterVert;
    const bool wasArray = m_progSettings.arrayRegime;
    {
        CDlgSplash dialog(this, true);
        dialog.exec();
    }
    if (m_progSettings.isSplitterVert != wasVertical) {
        const auto answer = QMessageBox::question(
            this, QLatin1String(kTitle),
            tr("You changed charts orientation. New orientation will be available only after restarting the "
               "program. Restart the program?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer == QMessageBox::Yes) {
            restart();
            // The remaining changes are not applied to the running window: finish() has already
            // passed them to writeProgSettings(). After No, the code goes on and applies them.
            return;
        }
    }
    if (m_progSettings.arrayRegime != wasArray) {
        const bool array = m_progSettings.arrayRegime;
        // Either job may be null, for instance when nothing is loaded.
        for (const std::shared_ptr<TarnJob> &job :
             {m_jobController->currentJob(), m_jobController->fileJob()}) {
            if (job)
                job->setArrayRegime(array);
        }
        emit m_jobController->signlPowerChanged();
        m_formChart->refreshRefType();
        m_formDeviceSetup->m_settingsPage->setArrayRegime(array);
        m_formDeviceSetup->m_linkPage->setArrayRegime(array);
        if (array) {
            if (m_lblNotArrayMode) {
                statusBar()->removeWidget(m_lblNotArrayMode);
                m_lblNotArrayMode->deleteLater();
                // deleteLater() leaves the label alive until the event loop runs. Clearing the
                // pointer now lets showArrayModeLabel() make a new one at once instead of
                // returning early.
                m_lblNotArrayMode = nullptr;
            }
        } else {
            showArrayModeLabel();
        }
    }
    // This and the UTC setting are passed on without comparing old and new values.
    m_formDeviceSetup->m_settingsPage->dataLogTab()->setCheckSameFFTWAVRate(
        m_progSettings.checkSameFFTWAVRate);
    m_formChart->setTimeUTC(m_progSettings.timeUTC);
}

void MainWindow::restart()
{
    restartProgram(m_instanceSlots.get(), *m_starter);
}

void MainWindow::onActClose()
{
    const auto answer
        = QMessageBox::question(nullptr, QLatin1String(kTitle), tr("Are you sure you want to quit?"),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    // close() leads to closeEvent(), where the job and settings are saved.
    if (answer == QMessageBox::Yes)
        close();
}

void MainWindow::onActAbout()
{
    KvlAboutBox about(QLatin1String(kTitle) + QStringLiteral(" project"), QStringLiteral("1.0.4"),
                      QStringLiteral("Wed Oct 15 10:35:48 2025"));
    about.exec();
}

void MainWindow::openUserGuide()
{
    const QString folder = m_guideFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_guideFolder;
    const QString guide = QDir(folder).filePath(QStringLiteral("Tarn II User Guide.pdf"));
    // A guide that is missing, or that no viewer takes, is said: nothing happening would look like success.
    QString problem;
    // The file is tested first, so the opener is not asked for a missing guide and the two
    // failures get different messages.
    if (!QFileInfo(guide).isFile())
        problem = tr("The user guide was not found:\n%1").arg(QDir::toNativeSeparators(guide));
    else if (!m_opener->openUrl(QUrl::fromLocalFile(guide)))
        problem = tr("No program could open the user guide:\n%1").arg(QDir::toNativeSeparators(guide));
    if (problem.isEmpty())
        return;
    // simplified() turns the line break before the path into a space, keeping the log entry on one
    // line.
    KVL_WARNING("gui") << problem.simplified();
    QMessageBox::warning(this, tr("User Guide"), problem, QMessageBox::Ok);
}

void MainWindow::saveProgSettingsAtClose()
{
    QString why;
    if (!writeProgSettings(&why))
        QMessageBox::critical(this, tr("Error!"),
                              settingsNotSavedText(SProgramSettings::filePath(), why, u'\n'));
}

QString MainWindow::programTitle()
{
    return QLatin1String(kTitle);
}

// A window can be shown more than once, so a box that is already visible is left alone.
void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // What the files read at start held that could not be read, told once the window is there to see.
    if (m_unreadableBox && !m_unreadableBox->isVisible())
        m_unreadableBox->show();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_dlgEpochMes)
        m_dlgEpochMes->closeDlg();
    saveLastJobAtClose();
    // Must precede saving the settings: it puts the present position, size and maximized state
    // into m_progSettings, and otherwise the file would keep the earlier ones.
    storeGeometry();
    saveProgSettingsAtClose();
    QMainWindow::closeEvent(event);
}
