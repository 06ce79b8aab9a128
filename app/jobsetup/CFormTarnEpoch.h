#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "tarn2app_export.h"

class CModelTriggers;
class HylTrigger;
class QStatusBar;
class TarnJob;
class TarnJobController;
class Ui_CFormTarnEpoch;

// How the epoch tab gathers its trigger rows into the model's list.
struct STriggerCollectOptions
{
    bool requireTriggers = false; // refuse, with a status line, when no row holds a trigger
    bool checkedOnly = false;     // with requireTriggers: only checked rows count
    // Leave empty rows out and give up at the first row that cannot be read; otherwise every row is
    // read and the inactive rows at the end are dropped.
    bool skipEmpty = false;
    bool requireJob = false; // refuse, with a status line, without a current or file job
};

// The job details tab of the program's own epoch triggers: up to five band-level triggers that the program
// evaluates itself, shown in the rows of its form through a trigger rows model in program mode, and three
// switches of the job (alarm beep, device triggers on the FFT chart, measured event duration). The rows reach
// the current job (or the file job standing in for it) only when the tab is applied; the switches reach the
// current job at once through the controller, the file job when the tab is copied into it. Trigger files are
// read and written by the job. GUI thread only.
class TARN2APP_EXPORT CFormTarnEpoch : public QWidget
{
    Q_OBJECT

public:
    CFormTarnEpoch(QWidget *parent, std::shared_ptr<TarnJobController> jobController);
    ~CFormTarnEpoch() override;

    CFormTarnEpoch(const CFormTarnEpoch &) = delete;
    CFormTarnEpoch &operator=(const CFormTarnEpoch &) = delete;

    void setStatusBar(QStatusBar *statusBar);
    // Shows the job's triggers and switches, clears the edited mark and copies the tab into the file job
    // (made when there is none). Nothing for an empty job.
    void loadJobSettings(std::shared_ptr<TarnJob> job);
    bool isTriggersEdited() const;
    // Hands the rows and switches to the jobs. True when a job took the rows or something had changed; false
    // (with the reason in the status bar) when the rows cannot be collected or there is no job.
    bool applyProgTriggers();
    // As the user's click does, with its handler.
    void setEpochBeepChecked(bool checked);
    void setShowDevTriggersChecked(bool checked);
    std::shared_ptr<CModelTriggers> modelTriggers() const { return m_model; }

signals:
    void signalEpochToDev(std::vector<std::shared_ptr<HylTrigger>> triggers);
    void signalAlarmBeep(bool checked);
    void signalShowDevTrigges(bool checked);
    void signalProgTriggesUdated();

public slots:
    void textEdited();
    void clearAll();
    void setElEnabled(bool bEnabled);
    void saveEpochFile();
    void loadEpochFile();
    void setToDevice();

private:
    void init();
    void createConnections();
    void clearProgTriggers();
    void loadEpochSettings(const std::shared_ptr<TarnJob> &job);
    void showTriggers(std::vector<std::shared_ptr<HylTrigger>> triggers);
    void showJobTriggers();
    bool isRowActive(int row) const;
    bool hasTriggers(bool checked);
    bool collectProgTriggers(const STriggerCollectOptions &options, QString *message);
    bool applyToFileJob();
    void removeTrigger(int index);
    void setSettingsEdited() { m_settingsEdited = true; }
    // The measured-event duration as the job keeps it: negative while measuring is off.
    int signedDuration() const;
    void status(const QString &text, unsigned level, int lifetimeSec = 0) const;

    Ui_CFormTarnEpoch *ui;
    std::shared_ptr<TarnJobController> m_jobController;
    std::shared_ptr<CModelTriggers> m_model;
    bool m_settingsEdited = false;
    QStatusBar *m_statusBar = nullptr;
    // While another job than the current one is loaded, the switches' handlers leave the current job alone.
    bool m_loadingOtherJob = false;
};
