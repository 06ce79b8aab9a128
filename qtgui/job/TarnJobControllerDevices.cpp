// Device controllers of the job: creation, their reports, the status update tick and the settings
// check.

#include "common/KvlLog.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

void TarnJobController::createDevController(std::shared_ptr<HylDevice> device)
{
    Q_UNUSED(device);
}

void TarnJobController::updateTimerTick() {}
