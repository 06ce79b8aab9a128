#pragma once

#include <QMetaType>
#include <QtPlugin>

#include <memory>
#include <vector>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "kvlqtcommon_export.h"

// The consumer side of every decoded device stream. Producers (the stream adapters and the replay
// readers) never call it: they emit signals whose arguments match these operations, and the job
// controller wires a consumer to them through queued connections, so each operation runs in the
// consumer's own thread. One payload object reaches every consumer of an emission, possibly in
// several threads at once: consumers read it and never change it.
class IStreamHandler
{
public:
    // Opens a stream event: device information, stream status, WAV or FFT set-up, amplitude scaling.
    virtual void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> payload, HylDeviceId devId)
        = 0;
    // One block of samples, one spectrum, or a trigger record of the epoch stream.
    virtual void handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId devId) = 0;
    // A notification frame of the device (its code and text).
    virtual void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload> payload, HylDeviceId devId) = 0;
    // Data of the device's stream were lost.
    virtual void handleStreamDataLost(HylDeviceId devId) = 0;
    // A status frame: trigger status, heading, temperature and humidity, battery.
    virtual void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> payload, HylDeviceId devId) = 0;
    // Forget everything accumulated so far (buffers, running statistics).
    virtual void resetData() = 0;
};

// What a stream adapter decoded in one pass over the bytes it had, in the order the frames came: each item
// an event header (with the device as the adapter knew it) or a data payload. The pass is handed on in
// one queued call, so that a consumer's thread wakes once for the frames of a read, not once per frame.
// Not changed once emitted; the payloads in it follow the rules above.
struct HylStreamDelivery
{
    struct Item
    {
        std::shared_ptr<HylStreamEventHeaderPayload> header;
        std::shared_ptr<HylDevice> device; // the device record that goes with a header
        std::shared_ptr<HylStreamDataPayload> data;
    };
    std::vector<Item> items;
};

#define IStreamHandler_iid "com.kvl.IStreamHandler"
Q_DECLARE_INTERFACE(IStreamHandler, IStreamHandler_iid)

// Registers the payload pointers and HylDeviceId under their own names, so that queued connections
// made by signature can carry them. Runs once when the library loads; calling it again is harmless.
KVLQTCOMMON_EXPORT void registerStreamMetaTypes();
