// Device settings checks, sends of job settings, the FFT length and the small job operations.

#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

// Not built yet: these keep the calls of the state machine and the slot table working.
void TarnJobController::powerRatesUpdate() {}

void TarnJobController::needToAdjustTime(HylDeviceId devId)
{
    Q_UNUSED(devId);
}

void TarnJobController::handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> spStatus,
                                               HylDeviceId devId)
{
    Q_UNUSED(spStatus);
    Q_UNUSED(devId);
}
