/*
 * Puts null checks between the set-up forms and the job controller: a form picks a job, edits it,
 * then tells the controller, saves or stops. The object holds just the controller and looks jobs
 * up at each call, so two calls can meet different jobs; a form with several steps for one job
 * should keep the pointer.
 */
#include "app/jobsetup/CModelJobSetup.h"

#include "app/jobsetup/SetupTabFields.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

CModelJobSetup::CModelJobSetup(std::shared_ptr<TarnJobController> jobController)
    : m_jobController(std::move(jobController))
{}

std::shared_ptr<TarnJob> CModelJobSetup::targetJob() const
{
    return SetupTabFields::currentOrFileJob(m_jobController);
}

bool CModelJobSetup::isCurrentJob(const std::shared_ptr<TarnJob> &job) const
{
    // Without the test of job, an empty pointer would equal a missing current job and pass as
    // current.
    return m_jobController && job && job == m_jobController->currentJob();
}

bool CModelJobSetup::editJob(const std::shared_ptr<TarnJob> &job,
                             const std::function<void(TarnJob &job)> &edit) const
{
    if (!job)
        return false;
    // An empty std::function would throw std::bad_function_call here.
    edit(*job);
    return true;
}

void CModelJobSetup::setModified(const std::shared_ptr<TarnJob> &job, bool modified) const
{
    if (job)
        job->setModified(modified);
}

void CModelJobSetup::logParamsEdited() const
{
    if (m_jobController)
        m_jobController->logParamsEdited();
}

void CModelJobSetup::changeSEParams() const
{
    if (m_jobController)
        m_jobController->changeSEParams();
}

void CModelJobSetup::setBatteryLogging(bool on) const
{
    if (m_jobController)
        m_jobController->sensorsLog(on);
}

void CModelJobSetup::copyProgramTriggers(const std::shared_ptr<TarnJob> &to) const
{
    const std::shared_ptr<TarnJob> current = m_jobController ? m_jobController->currentJob() : nullptr;
    if (current && to)
        to->setTriggers(current->triggers());
}

bool CModelJobSetup::saveJob(const std::shared_ptr<TarnJob> &job, const QString &path, Save how) const
{
    if (!job)
        return false;
    return how == Save::AsRead ? job->saveAsRead(path) : job->saveCopyAs(path);
}

void CModelJobSetup::stopIfCurrent(const std::shared_ptr<TarnJob> &job) const
{
    if (!isCurrentJob(job))
        return;
    // No controller check is needed: isCurrentJob is true only with a controller.
    m_jobController->stopJob();
    m_jobController->disconnectJob();
}
