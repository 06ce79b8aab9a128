#pragma once

#include <QObject>

#include <string>

#include "kvlqtgui_export.h"

// The good news about a job's devices: one connected again, a stream back, a command answered once it
// was sent again. signalErrorMes carries the troubles and is shown as an error; these texts (the device
// named first, as there) are shown as work done. They have an object of their own because the job
// controller's signals keep a fixed order that connections by index rely on.
class KVLQTGUI_EXPORT TarnDeviceNotices : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void recovered(const std::string &text);
};
