#pragma once

#include <memory>

#include "qtcommon/devicelink/KvlDeviceController.h"

// Controller of the Gantry Unit (type 8): the base commands and answers, nothing of its own.
class KVLQTCOMMON_EXPORT GtnDeviceController : public KvlDeviceController
{
    Q_OBJECT

public:
    GtnDeviceController(std::shared_ptr<GtnDevice> device, HylConnectionType connType,
                        QObject *parent = nullptr);
    explicit GtnDeviceController(HylConnectionType connType, QObject *parent = nullptr);
    ~GtnDeviceController() override;

    // Nothing to connect beyond the base connections.
    void createConnections() {}

signals:
    void channelStatus();
};
