#pragma once

#include <QAudio>
#include <QAudioFormat>
#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

#include "acoustics/CIRFilter.h"
#include "acoustics/KvlAudioBackend.h"
#include "kvlqtacoustics_export.h"

class KvlAudioPlayBuffer;

// Plays one device's sound (or, with serial number −11, the sound of all devices mixed) on the default audio
// output: one-second blocks of PCM bytes are converted, filtered, resampled into the output device's rate
// range when needed, scaled by the job's gain and queued for the sink, which pulls them from a bounded play
// buffer (nothing is played twice, and the delay cannot grow without end). Without an output device no sink
// is made and blocks are dropped; that, and a sink that stops on an error, is told once (outputUnavailable)
// until the sound is switched off and on again.
// Mixing (regime 1): blocks are grouped by the computer's clock second (wallTime); a block of a new second
// closes the group, whose blocks (of the group's rate and sample size; others are left out) are summed sample
// by sample into one second, resampled when the device needs it, filtered when a filter is chosen (or packed
// as they are without one) and queued; only then does the sink start or resume.
// GUI thread only; blocks arrive queued as std::shared_ptr and are only read.
class KVLQTACOUSTICS_EXPORT KvlAudio : public QObject
{
    Q_OBJECT

public:
    static constexpr int kAllDevices = -11;

    // One second of a device's raw sound.
    struct SData
    {
        QByteArray data;            // bytesPerSample × sampleRate bytes, little-endian
        int size = 0;               // bytes the producer had collected when it cut the block
        uint8_t bytesPerSample = 0; // 1 … 4
        int sampleRate = 0;
        int64_t timeStamp = 0; // stream seconds of the payload that completed the block, 0 without one
        int64_t wallTime = 0;  // the computer's clock (s since the epoch) when the block was cut
    };

    explicit KvlAudio(QObject *parent = nullptr);
    // With a backend of the caller's (tests).
    KvlAudio(std::shared_ptr<KvlAudioBackend> backend, QObject *parent = nullptr);
    ~KvlAudio() override;

    void setSerialNo(int serial) { m_serialNo = serial; }
    int serialNo() const { return m_serialNo; }
    void setRegime(CIRFilter::WorkRegime regime) { m_filter.setRegime(regime); }
    CIRFilter::WorkRegime regime() const { return m_filter.regime(); }
    CIRFilter &irfilter() { return m_filter; }
    // Takes other's parameters, sizes, rates, format and regime; the IIR states restart from rest.
    void setIRFilter(const CIRFilter &other);
    void calcScale();

    void checkAudioSink(int rate);
    void setupAudioSink(int rate);
    QAudioFormat createAudioFormat();
    void createAudioSink(const QAudioFormat &format);
    void checkAudioDescr(int rate);
    bool checkBackend() const;
    void checkQBuffer();
    void fillAudioBuffer();
    void stop();
    void stopAudioSink();

    bool hasSink() const { return m_sink != nullptr; }
    QAudioFormat sinkFormat() const;
    KvlAudioPlayBuffer *playBuffer() const { return m_playBuffer; }

signals:
    // The sound cannot be played, and why: said once while the sound stays switched on.
    void outputUnavailable(const QString &why);

public slots:
    void handleSndData(std::shared_ptr<KvlAudio::SData> sdata, int serialDev);
    void handleJobGainChanged(double gain);
    void handleEnableAudio(bool audioEnabled, int serialDev, int sampleRate);
    void handleAudioSinkStateChanged(QAudio::State state);

private:
    void dataProcess(QByteArray *bytes);
    void dataProcessF(float *floats, unsigned int n);
    void convData2Int(const QByteArray *in, QByteArray *out, int k);
    CIRFilter::FilterFn chosenFilter() const;
    // The closed mixing group into out bytes.
    void mixGroup(const KvlAudioDeviceInfo &device);
    void startOrResume();
    void tellUnavailable(const QString &why);

    std::shared_ptr<KvlAudioBackend> m_backend;
    std::unique_ptr<KvlAudioSinkHandle> m_sink;
    KvlAudioPlayBuffer *m_playBuffer = nullptr;
    QByteArray m_outBytes;
    QString m_description;
    QByteArray m_mix;
    int m_mixBlocks = 0;
    int64_t m_mixSecond = 0;
    int m_mixRate = 0;
    int m_mixSampleSize = 0;
    double m_gain = 0;
    int m_serialNo = 0;
    bool m_unavailableTold = false;
    CIRFilter m_filter;
};

Q_DECLARE_METATYPE(std::shared_ptr<KvlAudio::SData>)
