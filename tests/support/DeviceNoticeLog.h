#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <string>

#include "qtgui/job/TarnDeviceNotices.h"
#include "qtgui/job/TarnJobController.h"

// What a job controller tells the user about its devices, collected as it is told (on the thread of
// the log): the troubles of the status line, the recoveries, and both in the order they came.
class DeviceNoticeLog : public QObject
{
public:
    explicit DeviceNoticeLog(TarnJobController &ctrl)
    {
        connect(&ctrl, &TarnJobController::signalErrorMes, this, [this](const std::string &text) {
            troubles << QString::fromStdString(text);
            told << troubles.last();
        });
        connect(ctrl.deviceNotices(), &TarnDeviceNotices::recovered, this, [this](const std::string &text) {
            recoveries << QString::fromStdString(text);
            told << recoveries.last();
        });
    }
    void clear()
    {
        troubles.clear();
        recoveries.clear();
        told.clear();
    }

    QStringList troubles;
    QStringList recoveries;
    QStringList told;
};
