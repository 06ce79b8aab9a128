#pragma once

#include <QAudio>
#include <QAudioFormat>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "kvlqtacoustics_export.h"

class QIODevice;

// What the audio output needs of the system's sound: the default output device's description, rate limits
// and sample formats, and a sink that plays by pulling bytes from a QIODevice. The system backend wraps
// QMediaDevices::defaultAudioOutput and QAudioSink; tests give a device and a sink of their own, so that no
// sound card or audio server is needed. GUI thread only.

struct KvlAudioDeviceInfo
{
    bool isNull = true; // no output device at all
    QString description;
    int minimumSampleRate = 0;
    int maximumSampleRate = 0;
    QList<QAudioFormat::SampleFormat> supportedSampleFormats;
};

class KVLQTACOUSTICS_EXPORT KvlAudioSinkHandle
{
public:
    virtual ~KvlAudioSinkHandle();
    // Starts pulling from device (which stays the caller's).
    virtual void start(QIODevice *device) = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual QAudio::State state() const = 0;
    virtual QAudioFormat format() const = 0;
    virtual void setVolume(qreal volume) = 0;
    // Why the sink stopped by itself (the device could not be opened, or went away); none by default.
    virtual QAudio::Error error() const { return QAudio::NoError; }
};

class KVLQTACOUSTICS_EXPORT KvlAudioBackend
{
public:
    virtual ~KvlAudioBackend();
    virtual KvlAudioDeviceInfo defaultOutput() const = 0;
    // A sink on the default output for format; onStateChanged hears its state changes. Null without a device.
    virtual std::unique_ptr<KvlAudioSinkHandle> createSink(const QAudioFormat &format,
                                                           std::function<void(QAudio::State)> onStateChanged)
        = 0;

    // The system's sound through Qt Multimedia.
    static std::shared_ptr<KvlAudioBackend> system();
};
