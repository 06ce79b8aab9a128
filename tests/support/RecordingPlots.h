#pragma once

#include <QList>

#include <memory>

#include "hyiface/device/HylDeviceId.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"

// A plot of the real class that records the devices of what reaches it instead of drawing it.
template<class Plot>
class Recording : public Plot
{
public:
    using Plot::Plot;
    void handleStreamData(std::shared_ptr<HylStreamDataPayload>, HylDeviceId id) override { data.append(id); }
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId id) override
    {
        headers.append(id);
    }
    QList<HylDeviceId> data;
    QList<HylDeviceId> headers;
};

// A data payload of the stream type without chunks: enough for routing by type.
inline std::shared_ptr<HylStreamDataPayload> typedPayload(int type)
{
    auto payload = std::make_shared<HylStreamDataPayload>(nullptr, nullptr);
    payload->m_streamType = HylStreamType(type);
    return payload;
}
