/*
 * Hands construction and job setup straight to KvlDeviceController; the sendJobSetup override adds
 * no step of its own, so a change to the base's job setup takes effect here too.
 */
#include "qtcommon/devicelink/DepotDeviceController.h"

DepotDeviceController::DepotDeviceController(std::shared_ptr<DepotDevice> device, HylConnectionType connType,
                                             QObject *parent)
    : KvlDeviceController(std::move(device), connType, parent)
{}

DepotDeviceController::DepotDeviceController(HylConnectionType connType, QObject *parent)
    : KvlDeviceController(connType, parent)
{}

DepotDeviceController::~DepotDeviceController() = default;

void DepotDeviceController::sendJobSetup(const HylJobTagMap &map, bool queued)
{
    KvlDeviceController::sendJobSetup(map, queued);
}
