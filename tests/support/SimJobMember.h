#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTest>

#include <cstdint>
#include <memory>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylJobSettings.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtgui/job/TarnJobController.h"
#include "support/ControlEncoder.h"
#include "support/JobFixture.h"
#include "support/SimControlPeer.h"
#include "support/TarnJobControllerTestAccess.h"

// A hydrophone at a loopback address holding these job settings, as the controller tests hand it over.
inline std::shared_ptr<HylDevice> simHydrophone(int serial, const QString &address,
                                                const HylJobSettings &settings = HylJobSettings())
{
    return std::make_shared<HylDevice>(uint16_t(serial), HYL_DEV_HYDREL_HF,
                                       KvlNetHostInfo(KvlIpAddr(address.toStdString())), settings.map());
}

// A simulated hydrophone whose device controller, registered with the job controller, opens its command
// channel to the simulator's command peer at that address: what the job controller sends reaches the peer.
struct SimJobMember
{
    SimJobMember(TarnJobController &c, int serial, const QString &address,
                 const HylJobSettings &settings = HylJobSettings())
        : peer(QHostAddress(address), SimIdentity{5, uint16_t(serial)})
        , controller(KvlDeviceController::createController(simHydrophone(serial, address, settings),
                                                           HYL_CONNTYPE_TCP))
    {
        controller->openChannel(HYL_CHAN_COMMAND);
        TarnJobControllerTestAccess::devControllers(c).insert(JobFixture::deviceId(serial), controller);
    }
    bool open() const
    {
        return QTest::qWaitFor([this] { return controller->isCmdChanOpen(); });
    }
    // The keys of the job set-up tags the peer received, in order.
    QList<uint16_t> sentKeys() const
    {
        QList<uint16_t> keys;
        for (const ControlEncoder::Tag &tag : peer.jobTags())
            keys.append(tag.key);
        return keys;
    }
    SimControlPeer peer;
    std::shared_ptr<KvlDeviceController> controller;
};
