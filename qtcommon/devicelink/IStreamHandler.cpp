/*
 * Registers the stream pointer types with Qt's meta-type system, from a static initialiser as well
 * as on request.
 */
#include "qtcommon/devicelink/IStreamHandler.h"

void registerStreamMetaTypes()
{
    qRegisterMetaType<HylDeviceId>("HylDeviceId");
    qRegisterMetaType<std::shared_ptr<HylStreamEventHeaderPayload>>(
        "std::shared_ptr<HylStreamEventHeaderPayload>");
    qRegisterMetaType<std::shared_ptr<HylStreamDataPayload>>("std::shared_ptr<HylStreamDataPayload>");
    qRegisterMetaType<std::shared_ptr<HylStreamNotifyPayload>>("std::shared_ptr<HylStreamNotifyPayload>");
    qRegisterMetaType<std::shared_ptr<HylStatusDataPayload>>("std::shared_ptr<HylStatusDataPayload>");
    qRegisterMetaType<std::shared_ptr<HylStreamMessagePayload>>("std::shared_ptr<HylStreamMessagePayload>");
    qRegisterMetaType<std::shared_ptr<const HylStreamDelivery>>("std::shared_ptr<const HylStreamDelivery>");
}

namespace {

// The comma expression gives the void call a value, so that initialising this constant runs the
// registration.
const bool registered = (registerStreamMetaTypes(), true);

} // namespace
