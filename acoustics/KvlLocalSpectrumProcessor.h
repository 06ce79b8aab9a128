#pragma once

#include <QByteArray>
#include <QObject>

#include <array>
#include <complex>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "acoustics/KvlAcousticsMetaTypes.h"
#include "acoustics/KvlAudio.h"
#include "acoustics/KvlRealFft.h"
#include "common/CircularByteBuffer.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylJobSettings.h"
#include "hyiface/protocol/HylBlockNumbering.h"
#include "kvlqtacoustics_export.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtcommon/logging/KvlNoiseFilter.h"
#include "qtcommon/settings/CSignalPowerSettings.h"
#include "qtcommon/settings/TarnDeviceSettings.h"

// Spectra computed on the computer from one device's waveform stream, republished as that device's
// spectrum stream (headers and data payloads of stream type 2), so that plots and spectrum loggers take
// them like the device's own. It also cuts the raw sound into one-second blocks for the audio output and
// reports the total power of every spectrum within the signal-power band.
//
// Frames of numPtsFft samples are cut from a byte ring, DC-corrected (or high-passed), windowed with a
// symmetric Hann window at half overlap, and their power spectra accumulated by the job's processing type.
// The frames a payload completes are transformed two at a time (one complex FFT carries two real frames).
//
// Thread: lives in its device's worker thread and takes no lock. Stream operations arrive queued. Every
// configuration operation may be called from any thread: from another one it is delivered queued into the
// processor's thread, so no buffer is rebuilt while a payload uses it.
class KVLQTACOUSTICS_EXPORT KvlLocalSpectrumProcessor
    : public QObject
    , public IStreamHandler
{
    Q_OBJECT
    Q_INTERFACES(IStreamHandler)

public:
    static constexpr uint64_t kRingBytes = 0x300000;
    // The read position beyond which the held bytes move back to the ring's front.
    static constexpr uint64_t kRingFrontBytes = 512 * 1024;
    static constexpr int kSlots = 32;
    // Power correction of the Hann window, 10·log10(8/3), kept to three decimals as the spectra always had.
    static constexpr double kHannCorrection = 4.259;
    static constexpr double kTwoDb = 3.010299956639812;

    // Spectra waiting to be sent as payloads.
    struct FftBuffer
    {
        explicit FftBuffer(uint32_t bins);
        std::array<std::vector<double>, kSlots> spectra;
        uint8_t ucCount = 0;
        uint8_t readIndex = 0;
        uint64_t readSeq = 0;
        uint64_t eventTime = 0;
        uint64_t expectedSeq = 0;
        uint32_t curSecond = 0;
        uint32_t writerSampleInSec = 0;
        uint32_t readerSampleInSec = 0;
    };

    explicit KvlLocalSpectrumProcessor(const HylDevice &device, QObject *parent = nullptr);
    ~KvlLocalSpectrumProcessor() override;
    KvlLocalSpectrumProcessor(const KvlLocalSpectrumProcessor &) = delete;
    KvlLocalSpectrumProcessor &operator=(const KvlLocalSpectrumProcessor &) = delete;

    // ---- configuration (any thread) ----
    void setSampleRate(unsigned int rate);
    void setNumPtsFft(unsigned int n);
    void setFftProcType(HylFftProc type);
    void setDevSettings(const HylJobSettings &settings);
    void setSignalPowerSet(const CSignalPowerSettings &settings);
    void setNoiseFilter(std::shared_ptr<KvlNoiseFilter> filter);
    void setNoiseFiltMode(NOISE_FILTER_MODE mode, const QString &folder);
    void checkNoiseFFTL();
    void setBiquad_FFT(bool on);
    void setWAVEReg(WAVEMode mode);
    void setFFTReg(FFTMode mode);
    void setRefType(eReferenceType type);

    // ---- queries (processor's thread) ----
    unsigned int numPtsFft() const { return m_numPtsFft; }
    NOISE_FILTER_MODE noiseFiltMode() const { return m_noiseFiltMode; }
    bool isNoiseFiltered() const;
    bool Biquad_FFT() const { return m_biquad; }
    HylDeviceId devId() const { return m_devId; }
    uint16_t accumCount() const { return m_accumCount; }
    uint32_t samplesPerSpectrum() const { return m_samplesPerSpectrum; }
    double sensitivity() const { return m_sensitivity; }
    double voltsPPk() const { return m_voltsPPk; }
    uint64_t ringSize() const { return m_ring.size(); }
    const std::vector<double> &window() const { return m_window; }
    // The ring of sample bytes not yet cut into frames.
    const CircularByteBuffer &ring() const { return m_ring; }
    const FftBuffer *fftBuffer() const { return m_stFftBuffer.get(); }
    eReferenceType refType() const { return m_refType; }

    // Empties the byte ring, the frame-mean queue and the accumulator.
    void resetCData();
    // The fixed high-pass biquad (corner 0.008 of the sample rate), state kept across calls.
    void FilterFftData(const double *src, double *dst, int count);

    // ---- spectrum stream synthesis (processor's thread) ----
    void SaveFft(const double *spectrum, uint64_t time, uint64_t sequence, unsigned int sampleInSec);
    void StreamFftData(int timeGap);
    void SendFftStreamEventHeader();
    void SendFftStreamData(int timeGap);

signals:
    void streamDataReady(std::shared_ptr<HylStreamDataPayload> pdata, HylDeviceId devId);
    void streamDataLost(HylDeviceId devId);
    void streamHeaderReady(std::shared_ptr<HylStreamEventHeaderPayload> pHeader, HylDeviceId devId,
                           std::shared_ptr<HylDevice> dev);
    void streamNotify(std::shared_ptr<HylStreamNotifyPayload> payload, HylDeviceId devId);
    void signalError(const QString &mes);
    void signalSndData(std::shared_ptr<KvlAudio::SData> sdata, int serial);
    void signalTotalPower(const HylDeviceId &devId, double val);
    void signalNoNoiseFltr(std::string mes, HylDeviceId devId);
    void signalFFTLNotFit(unsigned int fftPts, HylDeviceId devId);

public slots:
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> header, HylDeviceId id) override;
    void handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId id) override;
    void handleStreamDataLost(HylDeviceId id) override;
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload> payload, HylDeviceId id) override;
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> payload, HylDeviceId id) override;
    void resetData() override;
    void recalcFFTPrm(unsigned int numPtsPerFft);
    void handleEnableAudio(bool audioEnabled, int serialDev, int wavRate);
    void updateDeviceInfo(HylDevice device);
    void updateDevAliasInfo(HylDeviceId devId);

private:
    template<typename F>
    bool deliveredToOwnThread(F &&call);
    bool isActive() const;
    bool acceptsPayload(const HylStreamMessagePayload *payload, const HylDeviceId &id) const;
    bool lengthMatches();
    void applySampleRate(unsigned int rate);
    void updateBandBins();
    void calcFftWindow();
    // Where a frame started: its first sample's number and place in its second.
    struct FrameStart
    {
        uint64_t seq = 0;
        uint32_t sampleInSec = 0;
    };
    void accumulate(const float *power, const FrameStart &start, unsigned char bitDepth, int timeGap);
    void emitNoNoiseFilter(const std::string &message);
    void takeAudio(const uint8_t *bytes, int count, int bps, const HylStreamDataPayload &payload,
                   const HylDeviceId &id);
    // Cuts one frame of F bytes from the ring and prepares it; sampleSeq is its first sample's number.
    void cutFrame(const std::shared_ptr<HylStreamDataPayload> &payload, uint32_t frameBytes,
                  uint64_t timeStamp, int timeGap);
    void processFrames(const std::shared_ptr<HylStreamDataPayload> &payload, uint32_t frameBytes,
                       int timeGap);
    void calculate(const std::shared_ptr<HylStreamDataPayload> &payload, unsigned int count,
                   const uint8_t *bytes, uint64_t timeStamp, uint64_t blockSeq, int timeGap);
    // Cuts the count samples of m_input, less dc, into frames and takes their spectra.
    void calculateFFT(unsigned int count, double dc, unsigned char bitDepth, int timeGap);
    void produceSpectrum(unsigned char bitDepth);

    // Identity and settings.
    HylDeviceId m_devId;
    HylDeviceType m_devType;
    uint16_t m_serial;
    HylDevice m_device;
    HylJobSettings m_jobSettings;
    uint32_t m_numPtsFft = 0;
    uint32_t m_bins = 0;
    double m_lengthDb = 0;
    uint32_t m_fftRate = 0;
    uint32_t m_wavRate = 0;
    uint16_t m_accumCount = 0;
    uint32_t m_samplesPerSpectrum = 0;
    int16_t m_refLevel = 0;
    int16_t m_procType = HYL_FFT_MEAN;
    uint32_t m_weighting = 1;
    double m_sensitivity = 0;
    double m_voltsPPk = 6.0;
    int16_t m_headerSensitivity = 0;
    int16_t m_temperature = 0;
    int16_t m_humidity = 0;
    uint8_t m_dataEpoch = 0;

    // Sample path.
    CircularByteBuffer m_ring{kRingBytes};
    uint64_t m_ringSeq = 0; // sample number of the ring's oldest unread sample
    HylBlockNumbering m_numbering;
    uint64_t m_payloadFirst = 0; // sample number of the current payload's first sample
    uint8_t m_ringBps = 0;
    std::vector<uint8_t> m_frameBytes; // a cut that wraps round the ring's end, copied out of it
    std::vector<double> m_input;
    uint32_t m_fill = 0;     // samples of the frame being filled, held at the front of m_frames
    uint64_t m_nextSeq = 0;  // sample number the frame expects next
    uint64_t m_frameSeq = 0; // sample number of the frame's first sample, and its place in its second
    uint32_t m_frameSampleInSec = 0;
    std::vector<double> m_window;
    // The frames completed by one cut, one after the other, then the frame being filled; between cuts
    // that one alone, at the front.
    std::vector<double> m_frames;
    std::vector<FrameStart> m_windowedAt; // where each of them started
    std::vector<float> m_powers;          // their power spectra, two at a time
    KvlRealFftPair m_fft;
    std::vector<double> m_acc;
    std::vector<double> m_spectrum;
    uint32_t m_fftsAccumulated = 0;
    std::deque<double> m_means;
    double m_meanSum = 0;
    bool m_biquad = false;
    double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;

    // Time keeping.
    uint64_t m_frameTime = 0;
    // The first frame of the spectrum being accumulated: its spectrum is numbered by it.
    uint64_t m_accumStartSeq = 0;
    uint32_t m_sampleInSec = 0;
    uint64_t m_prevTime = 0;
    bool m_corrupted = false;

    uint8_t m_waveMode = 0;
    uint8_t m_fftMode = 0;
    bool m_audioEnabled = false;
    int m_audioSerial = 0;
    QByteArray m_audio;

    std::shared_ptr<HylStreamEventHeaderPayload> m_lastHeader;
    // The held header's adjacency, passed to exactly one spectrum header (the shared payload is never
    // changed).
    bool m_adjacentPending = false;
    CSignalPowerSettings m_signalPower;
    int m_lowBin = 0;
    int m_highBin = 0;
    NOISE_FILTER_MODE m_noiseFiltMode = NoiseFilterOff;
    std::shared_ptr<KvlNoiseFilter> m_noiseFilter;
    eReferenceType m_refType{0};

    std::unique_ptr<FftBuffer> m_stFftBuffer;
    uint64_t m_eventTime = 0;
    uint64_t m_eventSeq = 0;
    uint64_t m_headerTime = 0;
};
