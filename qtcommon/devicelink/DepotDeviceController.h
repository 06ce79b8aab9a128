#pragma once

#include <memory>

#include "qtcommon/devicelink/KvlDeviceController.h"

// Controller of the recorder (type 13): the base commands and answers.
class KVLQTCOMMON_EXPORT DepotDeviceController : public KvlDeviceController
{
    Q_OBJECT

public:
    DepotDeviceController(std::shared_ptr<DepotDevice> device, HylConnectionType connType,
                          QObject *parent = nullptr);
    explicit DepotDeviceController(HylConnectionType connType, QObject *parent = nullptr);
    ~DepotDeviceController() override;

    // Nothing to connect beyond the base connections.
    void createConnections() {}

public slots:
    void sendJobSetup(const HylJobTagMap &map, bool queued) override;

signals:
    void channelStatus();
};
