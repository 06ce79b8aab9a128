/*
 * Wraps Qt Multimedia's default output behind the two interfaces: the backend copies the device's
 * limits into a plain struct and makes sinks, and each sink forwards its calls to the QAudioSink
 * it owns. The backend holds no state, so describing the device and making a sink each ask for the
 * default output anew.
 */
#include "acoustics/KvlAudioBackend.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>

KvlAudioSinkHandle::~KvlAudioSinkHandle() = default;
KvlAudioBackend::~KvlAudioBackend() = default;

namespace {

class QtSink : public KvlAudioSinkHandle
{
public:
    QtSink(const QAudioDevice &device, const QAudioFormat &format, std::function<void(QAudio::State)> onState)
        : m_sink(device, format)
    {
        // An empty callback is never connected. The sink itself is the context object, so the
        // connection ends with it.
        if (onState)
            QObject::connect(&m_sink, &QAudioSink::stateChanged, &m_sink, std::move(onState));
    }
    void start(QIODevice *device) override { m_sink.start(device); }
    void suspend() override { m_sink.suspend(); }
    void resume() override { m_sink.resume(); }
    void stop() override { m_sink.stop(); }
    QAudio::Error error() const override { return m_sink.error(); }
    QAudio::State state() const override { return m_sink.state(); }
    QAudioFormat format() const override { return m_sink.format(); }
    void setVolume(qreal volume) override { m_sink.setVolume(volume); }

private:
    QAudioSink m_sink;
};

class QtBackend : public KvlAudioBackend
{
public:
    KvlAudioDeviceInfo defaultOutput() const override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        KvlAudioDeviceInfo info;
        info.isNull = device.isNull();
        // Without a device the struct keeps its defaults: zero rates and no formats.
        if (info.isNull)
            return info;
        info.description = device.description();
        info.minimumSampleRate = device.minimumSampleRate();
        info.maximumSampleRate = device.maximumSampleRate();
        info.supportedSampleFormats = device.supportedSampleFormats();
        return info;
    }

    std::unique_ptr<KvlAudioSinkHandle> createSink(const QAudioFormat &format,
                                                   std::function<void(QAudio::State)> onStateChanged) override
    {
        // The default may have changed or gone since defaultOutput() was read, hence the second
        // null check.
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return nullptr;
        return std::make_unique<QtSink>(device, format, std::move(onStateChanged));
    }
};

} // namespace

std::shared_ptr<KvlAudioBackend> KvlAudioBackend::system()
{
    return std::make_shared<QtBackend>();
}
