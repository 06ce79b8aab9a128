/*
 * Finds the job a setup tab works on, reads and switches its recording widgets, and settles which
 * folder a recording uses, keeping no state of its own between calls.
 */
#include "SetupTabFields.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QWidget>

#include "app/common/GuiFunctions.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

namespace SetupTabFields {

std::shared_ptr<TarnJob> currentOrFileJob(const std::shared_ptr<TarnJobController> &controller)
{
    if (!controller)
        return {};
    // The file job is asked for only without a current job, and it may be null too, so callers
    // have to test the result.
    if (std::shared_ptr<TarnJob> job = controller->currentJob())
        return job;
    return controller->fileJob();
}

HylLogMode modeOf(const QCheckBox *box)
{
    return box->isChecked() ? HYL_LOG_ON : HYL_LOG_OFF;
}

void setAllEnabled(std::initializer_list<QWidget *> widgets, bool on)
{
    for (QWidget *w : widgets)
        w->setEnabled(on);
}

QString checkedFolder(bool on, const QString &folder, QLineEdit *lineEdit, const QString &message)
{
    // Free functions have no tr() of their own, so the title names its translation context itself.
    return checkLogDirectory(on, folder, lineEdit,
                             QCoreApplication::translate("SetupTabFields", "Wrong path!"), message)
               ? folder
               : defaultDataFolder();
}

QString pickFolder(QLineEdit *lineEdit, QWidget *parent, const std::shared_ptr<TarnJobController> &controller,
                   bool isJobLoaded)
{
    QString dir = selectDirectory(lineEdit, parent);
    if (!isJobLoaded) {
        if (std::shared_ptr<TarnJob> job = currentOrFileJob(controller))
            job->setModified(true);
    }
    return dir;
}

} // namespace SetupTabFields
