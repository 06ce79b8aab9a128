/*
 * Forwards both ways of construction, with a device record or with a connection type alone, to
 * KvlDeviceController and adds no behaviour.
 */
#include "qtcommon/devicelink/GtnDeviceController.h"

GtnDeviceController::GtnDeviceController(std::shared_ptr<GtnDevice> device, HylConnectionType connType,
                                         QObject *parent)
    : KvlDeviceController(std::move(device), connType, parent)
{}

GtnDeviceController::GtnDeviceController(HylConnectionType connType, QObject *parent)
    : KvlDeviceController(connType, parent)
{}

GtnDeviceController::~GtnDeviceController() = default;
