#pragma once

#include <QString>
#include <QWidget>

#include <memory>

#include "tarn2app_export.h"

class CModelJobSetup;
class CModelSEL;
class QLineEdit;
class QStatusBar;
class TarnJob;
class TarnJobController;
class Ui_CFormTarnDetection;

// The "Program Detection and SEL Setup" tab: impulse detection with its recording, and the sound-exposure
// settings (through a CModelSEL) with their recording. It works on the current job, else the file job.
// The sound-exposure recording values reach the job with each edit; the impulse values and the
// sound-exposure processing values when the job details page applies the tab. Until the first load no
// edit writes a setting into a job. Problems go to the status bar at level 4 and, for missing folders, to a
// "Wrong path!" message box. GUI thread only.
class TARN2APP_EXPORT CFormTarnDetection : public QWidget
{
    Q_OBJECT

public:
    CFormTarnDetection(QWidget *parent, std::shared_ptr<TarnJobController> jobController);
    ~CFormTarnDetection() override;

    CFormTarnDetection(const CFormTarnDetection &) = delete;
    CFormTarnDetection &operator=(const CFormTarnDetection &) = delete;

    void setStatusBar(QStatusBar *statusBar) { m_statusBar = statusBar; }
    // Shows the job's impulse and sound-exposure settings; a switched-on recording whose folder is missing
    // or empty is reported and given the default data folder, in the tab and in this job, which is left
    // unmodified. Writes into no other job.
    void loadJobSettings(const std::shared_ptr<TarnJob> &job);
    void loadCurrentJob();
    // The tab or its sound-exposure model was edited since the last load or apply.
    bool isModified() const;
    // Writes the tab into the current job, else the file job, and the sound-exposure model's changes with
    // it (handing them to the processors). False with neither job.
    bool apply();

public slots:
    void usingEdited();

signals:
    void signlSELParChanged();
    void signlImpParChanged();

private:
    void initUi();
    void setConnections();
    std::shared_ptr<TarnJob> targetJob() const;
    void paramsEdited();
    // Colours the threshold and time boxes by their rules and says what is wrong.
    void checkValues();
    void writeSELogToJob(TarnJob &job);
    void applyToJob(const std::shared_ptr<TarnJob> &job);
    // The impulse detection and log values into the job; whether the SEL or band SPL threshold changed.
    bool writeImpulsesToJob(TarnJob &job);
    void setImpLogEnabled(bool on);
    void setSELogEnabled(bool on);
    void setSELogWidgetsEnabled(bool on);
    QString browseFolder(QLineEdit *field);
    void showError(const QString &text);

    Ui_CFormTarnDetection *ui;
    std::shared_ptr<TarnJobController> m_jobController;
    std::unique_ptr<CModelJobSetup> m_setup;
    bool m_isJobLoaded = false;
    bool m_isEdited = false;
    QStatusBar *m_statusBar = nullptr;
    std::shared_ptr<CModelSEL> m_modelSEL;
};
