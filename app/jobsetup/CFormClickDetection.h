#pragma once

#include <QString>
#include <QWidget>

#include <memory>

#include "tarn2app_export.h"

class CModelJobSetup;
class QStatusBar;
class TarnJob;
class TarnJobController;
class Ui_CFormClickDetection;

// The "Click Detection" tab: whether the clicks the wave stream processors find are written to log files on
// the computer, in which folder, with which prefix and comment, and how many records a file holds. The
// values reach the job when the job details page applies the tab (a chosen folder at once); until the first
// load no edit is recorded. It works on the controller's current job, else the file job. Problems go to
// the status bar at level 4 and, for a missing folder, to a "Wrong path!" message box. GUI thread only.
class TARN2APP_EXPORT CFormClickDetection : public QWidget
{
    Q_OBJECT

public:
    CFormClickDetection(QWidget *parent, std::shared_ptr<TarnJobController> jobController);
    ~CFormClickDetection() override;

    CFormClickDetection(const CFormClickDetection &) = delete;
    CFormClickDetection &operator=(const CFormClickDetection &) = delete;

    // Messages are dropped while there is none.
    void setStatusBar(QStatusBar *statusBar) { m_statusBar = statusBar; }
    // Shows the job's click-log settings. With logging on, a missing or empty folder is reported and
    // replaced by the default data folder, in the tab and in this job; the job is left unmodified and no
    // other job is written. An empty pointer does nothing.
    void loadJobSettings(const std::shared_ptr<TarnJob> &job);
    void loadCurrentJob();
    // The tab holds edits the job's record does not have yet.
    bool isModified() const { return m_isModified; }
    // Writes the tab into the current job, else the file job. False, with the reason in the status bar,
    // when there is neither; the edits are then kept.
    bool apply();
    void applyToJob(const std::shared_ptr<TarnJob> &job);
    // Enables the folder, prefix, comment and record widgets; the switch, the format box and the hidden
    // index row are left as they are.
    void setElEnabled(bool on);
    void paramsEdited();
    // Lets the user pick the log folder; the chosen folder, or empty when the dialog was cancelled.
    QString browseFolder();

public slots:
    void usingEdited();

private:
    void initUi();
    void setConnections();
    void showError(const QString &text);
    void writeToJob(TarnJob &job);

    Ui_CFormClickDetection *ui;
    std::shared_ptr<TarnJobController> m_jobController;
    std::unique_ptr<CModelJobSetup> m_setup;
    bool m_isJobLoaded = false;
    QStatusBar *m_statusBar = nullptr;
    bool m_isModified = false;
};
