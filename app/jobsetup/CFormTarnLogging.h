#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "tarn2app_export.h"

class CModelJobSetup;
class QLineEdit;
class TarnJob;
class TarnJobController;
class Ui_CFormTarnLogging;

// The "Recording on Computer" tab: what the computer records while a job streams (WAV and spectrum files,
// epoch messages, accelerometer/magnetometer data, automatic screenshots), where, with which prefixes and
// file lengths, and the job's ambient-noise collection time. Every value lives in the job; the tab writes
// each edit into the job at once. Until the first load no edit reaches a job; afterwards edits go to the
// controller's current job, or to the file job when there is no current job. GUI thread only.
class TARN2APP_EXPORT CFormTarnLogging : public QWidget
{
    Q_OBJECT

public:
    CFormTarnLogging(QWidget *parent, std::shared_ptr<TarnJobController> jobController);
    ~CFormTarnLogging() override;

    CFormTarnLogging(const CFormTarnLogging &) = delete;
    CFormTarnLogging &operator=(const CFormTarnLogging &) = delete;

    // Shows the job's recording settings. A switched-on recording whose folder is missing or empty is
    // reported and given the default data folder, in the tab and in this job; the job is left unmodified.
    // Writes into no other job. An empty pointer does nothing.
    void loadJobSettings(std::shared_ptr<TarnJob> job);

public slots:
    // Stores the "Wave time logging" box into the current job, else the file job.
    void setWavTimeLog();

private:
    using FolderSetter = std::function<void(TarnJob &, const QString &)>;

    void applyLogParams();
    void writeToJob(TarnJob &job);
    QString selectFolder(QLineEdit *lineEdit);
    void initUi();
    void setConnections();

    // The job edits go to: none before the first load, then the current job, else the file job.
    std::shared_ptr<TarnJob> targetJob() const;
    void notifyLogParamsEdited();
    void browseFolder(QLineEdit *lineEdit, const FolderSetter &store);
    void formatChanged(int index, QWidget *nextIndexLabel, QWidget *nextIndexBox);

    void wavSwitched(bool on);
    void fftSwitched(bool on);
    void epochSwitched(bool programs, bool on);
    void screenshotsSwitched(bool on);
    void accMagSwitched(bool on);
    void setWavWidgetsEnabled(bool on);
    void setFftWidgetsEnabled(bool on);
    void setEpochWidgetsEnabled(bool on);
    void setScreenshotWidgetsEnabled(bool on);
    void setAccMagWidgetsEnabled(bool on);

    Ui_CFormTarnLogging *ui;
    std::shared_ptr<TarnJobController> m_jobController;
    std::unique_ptr<CModelJobSetup> m_setup;
    bool m_isJobLoaded = false;

public:
    // Set by the user's edits, cleared by each load; the job details page clears it after its apply.
    bool m_isEdited = false;
};
