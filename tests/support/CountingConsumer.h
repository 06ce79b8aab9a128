#pragma once

#include <QMap>
#include <QObject>
#include <QThread>

#include <memory>

#include "qtcommon/devicelink/IStreamHandler.h"

// A stream consumer that counts, per device, the headers and data payloads that reach it on its own
// thread (deliveries on any other thread are not counted), and the epoch-stream payloads among them.
class CountingConsumer
    : public QObject
    , public IStreamHandler
{
    Q_OBJECT
    Q_INTERFACES(IStreamHandler)
public:
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId id) override
    {
        if (QThread::currentThread() == thread())
            ++headers[id];
    }
    void handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId id) override
    {
        if (!payload || QThread::currentThread() != thread())
            return;
        ++data[id];
        if (payload->m_streamType == HylStreamEpoch)
            ++epochData;
    }
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    void handleStreamDataLost(HylDeviceId) override {}
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload>, HylDeviceId) override {}
    void resetData() override {}

    QMap<HylDeviceId, int> headers;
    QMap<HylDeviceId, int> data;
    int epochData = 0;
};
