#pragma once

#include <QString>
#include <QWidget>

#include <memory>

#include "app/jobsetup/CModelJobSetup.h"
#include "tarn2app_export.h"

class CFormClickDetection;
class CFormTarnDetection;
class CFormTarnEpoch;
class CFormTarnLogging;
class CFormUDPDataServer;
class CModelDataServer;
class QStatusBar;
class TarnJob;
class TarnJobController;
class Ui_CFormTarnJobDetails;

// The "Job Setup Details" page: the job's title data, opening and saving job files, "Apply Job Setup", and
// the five setup tabs (recording on the computer, program epoch triggers, detection and SEL, click
// detection, data server). Its title data, Save Job As and Apply act on the job it shows (see shownJob); it
// writes a job file only through the job's own save, and hands a file chosen for opening to the main window,
// which reads it and loads the job back here. A failed save is reported (status bar level 4 and a critical
// box naming the file) and never counts as done. GUI thread only.
class TARN2APP_EXPORT CFormTarnJobDetails : public QWidget
{
    Q_OBJECT

public:
    CFormTarnJobDetails(QWidget *parent, std::shared_ptr<TarnJobController> jobController);
    ~CFormTarnJobDetails() override;

    CFormTarnJobDetails(const CFormTarnJobDetails &) = delete;
    CFormTarnJobDetails &operator=(const CFormTarnJobDetails &) = delete;

    // The bar for this page's messages and those of the epoch, detection and click detection tabs.
    void setStatusBar(QStatusBar *statusBar);
    // Makes the page (one of the tab pointers below) the current setup tab.
    void setCurrentTab(QWidget *page);
    void setModelDataServer(std::shared_ptr<CModelDataServer> model);
    // Shows the job's title data and, with loadTabs, loads every tab from the job. Writes into no other
    // job. Every load after the first counts as an edit of the title data, so the next Apply saves.
    void loadJob(std::shared_ptr<TarnJob> job, bool loadTabs);
    // The controller's current job with its tabs; nothing without one.
    void loadCurrentJob();
    // The job the page shows: the job loaded last, while the controller still holds it and, when it is the
    // file job, the current job is the one there was at that load (a job file opened while a job is current
    // becomes the file job and is shown); otherwise the current job, else the file job.
    std::shared_ptr<TarnJob> shownJob() const;

signals:
    void fileJobOpenedSignal(QString fileName);
    void jobApplyedSignal();

private:
    void initUi();
    void setConnections();
    void storeJobDetails(const std::shared_ptr<TarnJob> &job);
    void jobDetailsEdited();
    void openJob();
    void saveJobAs();
    void applyJob();
    // Saves the job at the path; a failure is reported and gives false.
    bool saveJob(const std::shared_ptr<TarnJob> &job, const QString &path, CModelJobSetup::Save how);
    void clearEditedFlags();

    Ui_CFormTarnJobDetails *ui;

public:
    // The setup tabs, children of the tab widget; the main window selects them and reaches the epoch tab.
    CFormTarnLogging *m_formLogging = nullptr;
    CFormTarnDetection *m_formDetection = nullptr;
    CFormTarnEpoch *m_formEpoch = nullptr;
    CFormClickDetection *m_formClickDetection = nullptr;
    CFormUDPDataServer *m_formUDPDataServer = nullptr;

private:
    std::shared_ptr<TarnJobController> m_jobController;
    std::unique_ptr<CModelJobSetup> m_setup;
    QString m_jobFileName;
    std::weak_ptr<TarnJob> m_loadedJob;
    std::weak_ptr<TarnJob> m_currentAtLoad;
    bool m_isJobLoaded = false;
    bool m_isDetailsEdited = false;
    // The last Apply could not write the last-job file: the next one tries again.
    bool m_isSaveFailed = false;
    QStatusBar *m_statusBar = nullptr;
};
