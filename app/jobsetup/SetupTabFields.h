#pragma once

#include <QString>

#include <initializer_list>
#include <memory>

#include "hyiface/device/HylTypes.h"

class QCheckBox;
class QLineEdit;
class QWidget;
class TarnJob;
class TarnJobController;

// Small pieces the setup tabs share for their recording switches and folders. GUI thread only.
namespace SetupTabFields {

// A recording mode counts as on when it is not 0.
inline bool isOn(HylLogMode mode)
{
    return mode != HYL_LOG_OFF;
}

// The job the setup tabs work on: the controller's current job, else its file job; empty with neither
// (or without a controller).
std::shared_ptr<TarnJob> currentOrFileJob(const std::shared_ptr<TarnJobController> &controller);

// 1 for a ticked switch, 0 otherwise.
HylLogMode modeOf(const QCheckBox *box);

void setAllEnabled(std::initializer_list<QWidget *> widgets, bool on);

// The folder a recording keeps: the given one when the recording is off or the folder is usable, else the
// default data folder, which the check has already put into the line edit after telling the user under
// "Wrong path!". Creates no folder.
QString checkedFolder(bool on, const QString &folder, QLineEdit *lineEdit, const QString &message);

// Lets the user pick a folder for the line edit (see selectDirectory): the chosen folder, or empty when the
// dialog was cancelled. A tab not yet loaded marks the job it would write (current, else file) modified.
QString pickFolder(QLineEdit *lineEdit, QWidget *parent, const std::shared_ptr<TarnJobController> &controller,
                   bool isJobLoaded);

} // namespace SetupTabFields
