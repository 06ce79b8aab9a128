#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "tarn2app_export.h"

class TarnJob;
class TarnJobController;

// The job set-up tabs' way into the job they edit (recording, detection, click detection, job details),
// and the epoch-message window's for the battery log and the replayed files' triggers: which job that
// is, the edits of it and what the controller is told of them. The forms read the job themselves and
// change it only here. A plain object each form holds; GUI thread only.
class TARN2APP_EXPORT CModelJobSetup
{
public:
    explicit CModelJobSetup(std::shared_ptr<TarnJobController> jobController);

    // The controller's current job, else its file job; empty with neither (or without a controller).
    std::shared_ptr<TarnJob> targetJob() const;
    bool isCurrentJob(const std::shared_ptr<TarnJob> &job) const;

    // Runs edit on the job; false, with nothing run, for an empty pointer.
    bool editJob(const std::shared_ptr<TarnJob> &job, const std::function<void(TarnJob &job)> &edit) const;
    void setModified(const std::shared_ptr<TarnJob> &job, bool modified) const;

    // The controller's loggers and processors take the job's edited log, sound exposure or other analysis
    // parameters; nothing without a controller.
    void logParamsEdited() const;
    void changeSEParams() const;

    // The current job's battery log on or off, its sensor loggers with it; nothing without a controller.
    void setBatteryLogging(bool on) const;
    // The current job's program triggers into another job (the replayed files' job shows the triggers the
    // user works with); nothing without a current job or without the other job.
    void copyProgramTriggers(const std::shared_ptr<TarnJob> &to) const;

    // How a job is written: as the program's copy of it (the devices it holds; the job stays the file's it
    // came from), or as the user's file, which the job then is, listing the devices the job was read with
    // while it holds none of its own (a job file opened without taking its devices over).
    enum class Save { Copy, AsRead };
    // Writes the job to the file; false when it could not be written.
    bool saveJob(const std::shared_ptr<TarnJob> &job, const QString &path, Save how) const;
    // The current job stops and disconnects (the program connects it again as applied); another job is
    // left alone.
    void stopIfCurrent(const std::shared_ptr<TarnJob> &job) const;

private:
    std::shared_ptr<TarnJobController> m_jobController;
};
