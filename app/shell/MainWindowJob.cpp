// The main window decides which of the controller's two jobs a job file becomes (the current job,
// connected and streamed, or the file job that replays recorded files), restores the last job at start,
// keeps "LastJob.ini" up to date, clears the job and builds a new one for the devices the device pages
// name.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTabWidget>

#include <optional>

#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/common/GuiFunctions.h"
#include "app/common/InstanceSlots.h"
#include "app/devicepanel/CFormDeviceLink.h"
#include "app/devicepanel/CFormDeviceSettings.h"
#include "app/devicepanel/CFormDeviceSetup.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/jobsetup/CFormTarnDetection.h"
#include "app/jobsetup/CFormTarnJobDetails.h"
#include "app/jobsetup/CFormTarnSetup.h"
#include "app/shell/MainWindow.h"
#include "common/KvlLog.h"
#include "qtcommon/settings/KvlSettingsFile.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "ui_mainwindow.h"

namespace {

// The bytes of a file, or nothing when there is none, so that an operation that must leave the file
// untouched can put it back.
struct FileSnapshot
{
    explicit FileSnapshot(const QString &path)
        : path(path)
    {
        QFile file(path);
        existed = file.open(QIODevice::ReadOnly);
        if (existed)
            bytes = file.readAll();
    }
    void restore() const
    {
        if (!existed) {
            QFile::remove(path);
            return;
        }
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }
    QString path;
    QByteArray bytes;
    bool existed = false;
};

} // namespace

QStringList MainWindow::loadJob(const QString &path)
{
    QString unchosen;
    if (m_jobController->currentJob())
        handleDevSetConection(false);
    const auto job = std::make_shared<TarnJob>(m_progSettings.arrayRegime, path, instanceNumber);
    CFormDeviceSettings *settingsPage = m_formDeviceSetup ? m_formDeviceSetup->m_settingsPage : nullptr;
    CFormDeviceLink *linkPage = m_formDeviceSetup ? m_formDeviceSetup->m_linkPage : nullptr;
    CFormTarnJobDetails *details = m_formTarnSetup ? m_formTarnSetup->m_formJobDetails : nullptr;
    if (settingsPage)
        settingsPage->setArrayRegime(m_progSettings.arrayRegime);
    if (linkPage)
        linkPage->setArrayRegime(m_progSettings.arrayRegime);

    if (m_progSettings.startJob && !job->channelDevices().isEmpty()) {
        if (settingsPage)
            settingsPage->m_model->setNewJob(job, true);
        if (m_formChart)
            setCurrentTab(ui->mainTabWdg, m_formChart);
        if (m_formDeviceSetup)
            m_formDeviceSetup->setCurrentTab(settingsPage);
        if (details)
            details->loadCurrentJob();
        setJobWindowTitle(job);
    } else {
        // Without "Work With Saved Job" the devices are not taken over; a job that simply had none is
        // kept as read.
        if (!m_progSettings.startJob) {
            // The close then replaces the saved job's devices: when that was no choice of the user's, say so.
            if (!m_progSettings.hasStartChoice() && !job->channelDevices().isEmpty()
                && path == lastJobPath()) {
                unchosen
                    = tr("No start-up choice in %1: the saved job's devices were left out, and %2 is "
                         "kept as %3 when it is replaced.")
                          .arg(QFileInfo(SProgramSettings::filePath()).fileName(), QFileInfo(path).fileName(),
                               QFileInfo(KvlSettingsFile::backupPath(path)).fileName());
            }
            job->leaveOutChannels();
        }
        m_jobController->setFileJob(job);
        CModelChart *model = modelChart();
        if (model)
            model->setFileJob(job);
        if (details)
            details->loadJob(job, true);
        if (linkPage)
            linkPage->setRemoteAddresses(job);
        if (m_formDeviceSetup) {
            setCurrentTab(ui->mainTabWdg, m_formDeviceSetup);
            m_formDeviceSetup->setCurrentTab(linkPage);
        }
        if (settingsPage)
            settingsPage->updateJobView(true);
        if (m_formChart)
            m_formChart->setSpectrumSettingEnabled(false);
        if (model) {
            model->setReplayDir(job->jobReplayDir());
            model->loadPlayFiles(job->replayFiles(), false);
        }
        if (m_formChart)
            m_formChart->jobLoaded();
        setJobWindowTitle(job);
        if (linkPage)
            linkPage->processInquire();
    }
    if (m_formChart) {
        m_formChart->setTimeUTC(job->isTimeUTC());
        m_formChart->updateFilterLabel();
        m_formChart->setJobRefType(job);
    }
    if (!m_progSettings.arrayRegime)
        showArrayModeLabel();
    // The display menus as the job has them. Marking a choice enables the menu's other entries, so the
    // entries that need waveforms are refused after it when the job streams spectra.
    setFFTMenu(job->regComFFTMode());
    setWAVEMenu(job->regComWAVEMode());
    if (job->regComStream() == TarnDeviceSettings::StreamSpectra) {
        setWaveDisplaysEnabled(false);
        ui->actShowOctave->setEnabled(false);
    }
    // The program settings' problems go with the last job's, read at the same start.
    return (unchosen.isEmpty() ? QStringList() : QStringList(unchosen))
           + (path == lastJobPath() ? m_progSettings.problems() : QStringList()) + job->fileProblems();
}

void MainWindow::showUnreadable(const QStringList &problems)
{
    if (problems.isEmpty())
        return;
    // A notice of the program's own (a sentence, ending in a full stop) goes first, and so does a file read
    // whole from UTF-16, which is no value left unread; then what could not be read. The line shows what
    // fits beside the permanent labels; its tool tip holds the whole list.
    QStringList parts;
    QStringList unread;
    for (const QString &problem : problems) {
        if (problem.endsWith(u'.'))
            parts << problem;
        else if (KvlSettingsFile::isReadWholeNotice(problem))
            parts << problem + u'.';
        else
            unread << problem;
    }
    constexpr int kShown = 3;
    QStringList shown = unread.mid(0, kShown);
    if (unread.size() > kShown)
        shown << tr("%1 more").arg(unread.size() - kShown);
    if (!unread.isEmpty())
        parts << tr("Could not read %1; kept in the file as written.").arg(shown.join(QStringLiteral("; ")));
    const QString text = parts.join(QLatin1Char(' '));
    showStatus(text, 3);
    // The whole list, up to a screenful: a file of random bytes names a hundred keys and more.
    constexpr int kListed = 20;
    QStringList listed = problems.mid(0, kListed);
    if (problems.size() > kListed)
        listed << tr("and %1 more").arg(problems.size() - kListed);
    statusBar()->setToolTip(listed.join(QLatin1Char('\n')));
    // The status line alone is not enough: at start, and whenever a job's devices are connected, the
    // connections' messages follow within a second and take its place. The box of an earlier read goes.
    delete m_unreadableBox;
    m_unreadableBox = new QMessageBox(QMessageBox::Warning, programTitle(), text, QMessageBox::Ok, this);
    m_unreadableBox->setObjectName(QStringLiteral("msgUnreadable"));
    m_unreadableBox->setAttribute(Qt::WA_DeleteOnClose);
    m_unreadableBox->setModal(false);
    if (unread.size() > kShown)
        m_unreadableBox->setDetailedText(listed.join(QLatin1Char('\n')));
    if (isVisible())
        m_unreadableBox->show();
}

void MainWindow::loadLastJob()
{
    m_jobController->setStatusModel(m_jobTableModel.get());
    if (CModelChart *model = modelChart())
        model->setJobTableModel(m_jobTableModel.get());
    const QStringList problems = loadJob(lastJobPath());
    // The charts' stream switch follows the job, and says so on the status line: before what could not be
    // read, which would otherwise be gone before the window is up.
    if (m_formChart)
        m_formChart->setJobInits();
    showUnreadable(problems);
    if (m_formDeviceSetup && m_formDeviceSetup->m_linkPage)
        m_formDeviceSetup->m_linkPage->loadRemoteAddresses();
    // Forms that record check the folder themselves when they use it; a failure here is not reported.
    const QFileInfo dataFolder(defaultDataFolder());
    if (!(dataFolder.exists() && dataFolder.isDir() && dataFolder.isWritable()))
        QDir().mkpath(dataFolder.absoluteFilePath());
}

void MainWindow::reloadLastJob()
{
    if (QFileInfo::exists(lastJobPath()))
        showUnreadable(loadJob(lastJobPath()));
}

void MainWindow::clearJob(bool bActiveEnquire)
{
    // Clearing from the options dialog at start ("Start New Job") must leave the saved job as it was,
    // for a later "Work With Saved Job"; the device page's clearing writes the emptied job there.
    std::optional<FileSnapshot> saved;
    if (bActiveEnquire)
        saved.emplace(lastJobPath());
    if (m_formDeviceSetup && m_formDeviceSetup->m_settingsPage)
        m_formDeviceSetup->m_settingsPage->clearJob();
    showDeviceSettings();
    if (bActiveEnquire) {
        saved->restore();
        if (m_formDeviceSetup && m_formDeviceSetup->m_linkPage)
            m_formDeviceSetup->m_linkPage->processInquire();
    } else if (const std::shared_ptr<TarnJob> job = m_jobController->currentJob()) {
        saveLastJob(job);
    }
}

void MainWindow::setJobDev(QList<HylDeviceId> channelList, bool bConnect)
{
    CModelChart *model = modelChart();
    if (model)
        model->setStreamRgm(ChartRegimeIdle);
    if (!channelList.isEmpty()) {
        if (m_formDeviceSetup && m_formDeviceSetup->m_settingsPage)
            m_formDeviceSetup->m_settingsPage->m_model->createJobForDevices(
                channelList, m_progSettings.arrayRegime, bConnect);
        if (!m_progSettings.arrayRegime)
            showArrayModeLabel();
        showDeviceSettings();
        if (m_formChart)
            m_formChart->setJobStreamReg();
    } else {
        m_jobController->disconnectJob();
        if (model) {
            model->clearPlots();
            model->setStreamRgm(ChartRegimeIdle);
        }
        if (m_formChart)
            m_formChart->fillDevicePanels();
    }
}

void MainWindow::applySoundExposureJob(std::shared_ptr<TarnJob> job)
{
    if (!job)
        return;
    saveLastJob(job);
    if (CModelChart *model = modelChart())
        model->refreshPlotsIfAny();
    if (m_formChart)
        m_formChart->updateFilterLabel();
    m_jobController->changeSEParams();
    if (m_formTarnSetup && m_formTarnSetup->m_formJobDetails
        && m_formTarnSetup->m_formJobDetails->m_formDetection)
        m_formTarnSetup->m_formJobDetails->m_formDetection->loadJobSettings(job);
}

void MainWindow::saveLastJobAtClose()
{
    std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job)
        job = m_jobController->fileJob();
    const auto failed = [this](const QString &why) {
        KVL_WARNING("settings") << "LastJob.ini: " << why.toStdString();
        QMessageBox::critical(this, tr("Error!"), jobNotSavedText(lastJobPath(), why, u'\n'));
    };
    if (job) {
        if (!job->saveAs(lastJobPath()))
            failed(job->saveError());
        return;
    }
    CModelChart *model = modelChart();
    if (!model || model->playFiles().isEmpty())
        return;
    // Only the replay list and its folder go into the file; the rest of it stays as it was, byte for byte.
    const QStringList files = model->playFiles().keys();
    const TarnJob document(false, QString(), 0);
    KvlSettingsFile file = KvlSettingsFile::open(lastJobPath());
    KvlSettingsMap settings(file.values());
    file.setBaseline(settings.values());
    document.saveReplayFiles(&settings, &files);
    document.saveReplayDir(&settings, QFileInfo(files.first()).absolutePath());
    QDir().mkpath(QFileInfo(lastJobPath()).absolutePath());
    QString error;
    if (!file.write(lastJobPath(), settings.values(), {}, &error))
        failed(error);
}

bool MainWindow::saveLastJob(const std::shared_ptr<TarnJob> &job)
{
    if (job->saveAs(lastJobPath()))
        return true;
    showStatus(jobNotSavedText(lastJobPath(), job->saveError()), 4);
    return false;
}
