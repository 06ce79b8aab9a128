// Operations that the state machine, the device controllers' wiring and the status tick call but
// whose own work is built with the stream chains, the settings sends and the trigger and sensor
// handling. Until then they do only what is written here; each goes from this file when its own
// file defines it.

#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

void TarnJobController::handleTriggersUpdated(const HylDeviceId &devId, const QString &host)
{
    Q_UNUSED(devId);
    Q_UNUSED(host);
}
