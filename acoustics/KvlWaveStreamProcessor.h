#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "acoustics/KvlAcousticsMetaTypes.h"
#include "acoustics/KvlIirFilter.h"
#include "acoustics/KvlImpulseKernels.h"
#include "acoustics/KvlRealFft.h"
#include "acoustics/KvlWaveStatistics.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/SSELSettings.h"
#include "hyiface/logfiles/StatisticsRecords.h"
#include "hyiface/protocol/HylBlockNumbering.h"
#include "kvlqtacoustics_export.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtcommon/settings/CImpDetectSettings.h"
#include "qtcommon/settings/TarnDeviceSettings.h"

// Per-device consumer of a waveform stream: assembles fixed-length blocks from payloads of any length and
// turns them into wave statistics with sound exposure (FFT mode 2, or whenever sound-exposure logging or the
// statistics stream is on), raw-wave payloads in volts (FFT mode 3), click records (FFT mode 9), and, in
// every mode, impulse records.
//
// Thread: lives in its device's worker thread and takes no lock. The stream operations arrive there through
// queued connections. Every configuration operation may be called from any thread: called from another one,
// it is delivered queued into the processor's thread and takes effect there between two payloads, so no
// buffer is freed or rebuilt while a payload uses it. Queries marked so may be called from any thread.
//
// Channels: the analyses are defined for one channel. Blocks are sized per channel × the header's channel
// count, but only channel 0 (the first block length of values) is analysed until channels are separated;
// a multi-channel header says so once in the log.
class KVLQTACOUSTICS_EXPORT KvlWaveStreamProcessor
    : public QObject
    , public IStreamHandler
{
    Q_OBJECT
    Q_INTERFACES(IStreamHandler)

public:
    // Calibration of one channel.
    struct ChannelScale
    {
        double sensitivity = -170; // hydrophone sensitivity, dB
        double countLevel = 0;     // level of one count, dB re 1 V: 20·log10(fullScaleRange / 2^bitDepth)
        double fullScaleRange = 6; // full-scale span, V
    };

    // Which weighting filter filterProc runs.
    enum FilterType { SoundExposureFilter = 0, ImpulseFilter = 1 };

    explicit KvlWaveStreamProcessor(HylDeviceId devId, QObject *parent = nullptr);
    ~KvlWaveStreamProcessor() override;
    KvlWaveStreamProcessor(const KvlWaveStreamProcessor &) = delete;
    KvlWaveStreamProcessor &operator=(const KvlWaveStreamProcessor &) = delete;

    // ---- stream operations (processor's thread) ----
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> header, HylDeviceId id) override;
    void handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId id) override;
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload> payload, HylDeviceId id) override;
    void handleStreamDataLost(HylDeviceId id) override;
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> payload, HylDeviceId id) override;
    // Restarts every block without changing the cumulative exposures.
    void resetData() override;

    // ---- configuration (any thread) ----
    void setSEParams(FFTMode fft, WAVEMode wave, const SSELSettings &settings, double initialCumExposure);
    void setFFTReg(FFTMode mode);
    void setWAVEReg(WAVEMode mode);
    void setTimeInterv(int tenths);
    void setTimeWindow(int seconds);
    void setAdjacent(bool adjacent);
    void setLogSoundExposureMode(HylLogMode mode);
    void setStreamSoundExposure(bool on);
    // Running exposure sum (counts² × s); empties the window queue.
    void setCumSEL(double exposure);
    // The job's queue of interval exposures, kept in step with the processor's window.
    void setDequeSEL(std::shared_ptr<std::deque<double>> queue);
    void setImpulseParams(const CImpDetectSettings &settings);
    void sewtMaxImpTime(int ms);
    void setLogImpulseMode(HylLogMode mode);
    void setCumImpSEL(double exposure);
    void updateDeviceInfo(HylDevice device);
    void updateDevAliasInfo(const HylDeviceId &id);
    // Zeroes the buffers, then resetData.
    void setBuffsToNull();
    // Restarts the blocks only.
    void resetContrData();
    // Designs the sound-exposure weighting for blocks of n samples.
    void prepareFilterSE(int n);

    // ---- queries (any thread for the first four) ----
    FFTMode FFTRegMode() const { return FFTMode(m_fftMode.load()); }
    WAVEMode WAVERegMode() const { return WAVEMode(m_waveMode.load()); }
    double cumSEL() const { return m_cumSELShown.load(); }
    double cumImpSEL() const { return m_cumImpEnergyShown.load(); }
    // Processor's thread only.
    const std::deque<double> *qssSELs() const { return &m_sel.queue; }
    bool isStatsProc() const;
    bool isImpProc() const { return true; }
    void getFFTParams(int &, int &, int) const {}
    // Capacities in samples over all channels; 0 when they do not fit the buffers' limit.
    uint32_t procBufCapacity() const;
    uint32_t waveBufCapacity() const;
    uint32_t statBufCapacity() const;
    uint32_t statFilterBufCapacity() const;
    uint32_t impulseBufCapacity() const;
    uint32_t impFilterBufCapacity() const;

    uint32_t sampleRate() const { return m_curFs; }
    uint8_t channelCount() const { return m_numChannels; }
    int32_t statBlockLen() const { return m_statBlockLen; }
    uint32_t impLen() const { return m_impLen; }
    int32_t octFftSize() const { return m_octFftSize; }
    const std::vector<ChannelScale> &chScales() const { return m_chScales; }
    const std::vector<SWavStatistics> &chStats() const { return m_chStats; }
    uint32_t statFill() const { return m_statFill; }
    uint32_t waveFill() const { return m_waveFill; }
    uint32_t clickFill() const { return m_clickFill; }
    uint32_t impFill() const { return m_impFill; }
    uint32_t impCarry() const { return m_impCarry; }
    const std::deque<double> &ambientQueue() const { return m_ambientQueue; }
    double impWindowSelDb() const { return m_impWindowSelDb; }
    // The sound-exposure weighting is designed and runs (filter type not 0 and a valid cut-off).
    bool isSEWeighting() const;
    const KvlIirFilter &seFilter() const { return m_seFilter; }

    // ---- analyses (processor's thread; the frame calls them) ----
    // Statistics of one interval of n samples for c channels; payload is the one that completed it.
    void calculate(unsigned char c, unsigned int n, std::shared_ptr<HylStreamDataPayload> payload,
                   HylDeviceId id, bool emitStats);
    // Variance of buffer[start … end − 1]; updates the moments.
    static double squarEnergyCalc(const float *buffer, unsigned start, unsigned end, double &min, double &max,
                                  double &mean, double &meanSquare);
    // Pre-roll, weighting and copy back from source into target, count samples, through the given filter.
    void filterProc(const float *source, float *target, int count, FilterType type);
    static double calcRMS(double x, double floor, double offset)
    {
        return KvlWaveStats::calcRMS(x, floor, offset);
    }
    static double calcScaleRMS(int bits, double x) { return KvlWaveStats::calcScaleRMS(bits, x); }
    // One payload of doubles in volts per channel, the second newest sample first.
    void extractRawWave(unsigned char c, std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId id);
    // Click detection over the click block (512000 S/s only): its whole sub-blocks, a second or the part
    // of one that ends an event, one trace point each; one record per call.
    void extractClickWave(unsigned char c, std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId id);
    uint64_t totalClicks() const { return m_totalClicks; }
    // Impulse gathering of one payload: blocks of one second plus the longest impulse time of look-ahead,
    // each analysed once. Its samples are those of the payload buffer, or with unpack, unpacked by the
    // gathering itself (straight into its block where they fit there).
    void impulseData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId id, bool unpack = false);
    // Impulse analysis of the first n samples of the gathered block (channel 0).
    void impulses(unsigned char channels, unsigned int n, std::shared_ptr<HylStreamDataPayload> payload,
                  HylDeviceId id, bool padded);
    // The sets of work arrays of the impulse analysis the program made, lent or idle: as many as blocks
    // were ever analysed at once, by all processors together.
    static std::size_t impulseWorkSets();
    // Third-octave levels of one impulse into imp, also emitted as impOctStatsReady.
    void CalcOneThirdOct(SImpulseStatistics::SIMP *imp, unsigned char channel, double a, double floor,
                         bool fromImpulse);
    // Sets curFs to rate and makes the raw-wave sample array; false (unconfigured) for rate 0.
    bool reset_dData(uint32_t rate);

public slots:
    void setStartSEZero();

signals:
    void streamDataReady(std::shared_ptr<HylStreamDataPayload> pdata, HylDeviceId devId);
    void waveStatsReady(std::shared_ptr<SWavStatistics> stats, HylDeviceId devId);
    void impStatsReady(std::shared_ptr<SImpulseStatistics> stats, HylDeviceId devId);
    void impOctStatsReady(std::shared_ptr<SImpulseOctStatistics> stats, HylDeviceId devId);
    void clickStatsReady(std::shared_ptr<SClickStatistics> stats, HylDeviceId devId);
    void impLengthWarning();
    void streamHeaderReady(std::shared_ptr<HylStreamEventHeaderPayload> pHeader, HylDeviceId devId,
                           std::shared_ptr<HylDevice> dev);
    void streamStopped();
    void signalAmbientLevelBelow();
    void streamNotify(std::shared_ptr<HylStreamNotifyPayload> payload, HylDeviceId devId);

private:
    // A sample array that exists or not; zeroed when made. Taken from calloc, which hands out fresh pages
    // of a large array as they are, so the parts of a buffer sized for the longest block that a stream
    // never reaches cost no time. Made again for as many values or fewer, the array is kept (allocate).
    struct FreeArray
    {
        void operator()(void *p) const { std::free(p); }
    };
    template<typename T>
    struct Buffer
    {
        std::unique_ptr<T[], FreeArray> data;
        uint32_t size = 0;     // values in use
        uint32_t capacity = 0; // values the array holds
        bool exists() const { return data != nullptr; }
        T *get() const { return data.get(); }
        void release()
        {
            data.reset();
            size = capacity = 0;
        }
        void zero();
    };
    enum class BlockKind { Statistics, RawWave, Clicks };

    template<typename F>
    bool deliveredToOwnThread(F &&call);
    template<typename T>
    bool allocate(Buffer<T> &buffer, uint64_t count);
    // Grows a payload-sized buffer to count values (its contents are not kept) unless count exceeds its
    // capacity; false when it does not hold count values then.
    template<typename T>
    bool fitScratch(Buffer<T> &buffer, uint64_t count, uint64_t capacity);
    void calcCurFsTK();
    void calcCurFsImpulse();
    void calcFftPlanPar(const HylDevice &device);
    uint64_t lookAheadSamples() const;
    // The gathering starts anew: the next payload's samples open a block of their own.
    void restartImpulseRun();
    uint64_t impBlockFirstSample() const;
    void releaseFftPlan();
    template<typename T>
    void fillBlock(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId id, BlockKind kind,
                   Buffer<T> &block, Buffer<T> &spill, const T *source, uint32_t blockLen, uint32_t &fill);
    void runConsumer(BlockKind kind, unsigned char c, uint32_t blockLen,
                     const std::shared_ptr<HylStreamDataPayload> &payload, const HylDeviceId &id);
    void designWeighting(KvlIirFilter &filter, uint64_t blockLen, bool &reported, const char *what);
    bool isWeightingOn() const;
    void report(const QString &text) const;
    void publishSums();

    uint32_t m_curFs = 0;
    uint8_t m_numChannels = 1;
    std::vector<ChannelScale> m_chScales;
    std::atomic<uint8_t> m_fftMode{FFT_PROC_STATISTICS};
    std::atomic<uint8_t> m_waveMode{WAVE_DISP_THIRD_OCTAVE};
    HylDeviceId m_devId;
    HylDevice m_device{HylDeviceType(0)};
    Buffer<float> m_procBuf;
    Buffer<int32_t> m_procBufInt;
    Buffer<float> m_statBuf;
    Buffer<float> m_statSpillBuf;
    uint32_t m_statFill = 0;
    std::vector<SWavStatistics> m_chStats;
    Buffer<float> m_waveBuf, m_waveSpillBuf;
    uint32_t m_waveFill = 0;
    Buffer<int32_t> m_clickBuf, m_clickSpillBuf;
    uint32_t m_clickFill = 0;
    std::shared_ptr<double[]> m_sharedSamples;
    int32_t m_statBlockLen = 0;
    KvlWaveStats::SelWindow m_sel; // cumSEL and selQueue
    bool m_adjacent = false;
    std::shared_ptr<std::deque<double>> m_sharedSelQueue;
    KvlIirFilter m_seFilter;
    SSELSettings m_settings;
    HylLogMode m_logSEMode{0};

    // Impulse path state (its analysis builds on this frame).
    CImpDetectSettings m_impSettings;
    Buffer<float> m_impGatherBuf, m_impSpillBuf;
    // The work copy of the block being analysed (weighted where the weighting is on), borrowed with the
    // rest of the analysis's work for that block alone; empty between blocks.
    std::span<const float> m_impWork;
    uint32_t m_impFill = 0;
    int64_t m_impLastTime = 0;
    // A record is numbered by the first sample of its block. The gathered samples form one run since the
    // gathering last started anew; each payload in it is noted with where it starts in the run and its key
    // and sampleNum, which are read when a block is analysed: by then the stream has shown which way its
    // device numbers blocks (scan answers number their own). Blocks without a payload's sample at their
    // start (the zero blocks of a gap) count on from the record before.
    struct ImpPayloadRun
    {
        uint64_t at = 0;    // values gathered before the payload's first one
        uint64_t count = 0; // its values
        uint64_t key = 0;
        uint32_t sampleNum = 0;
        bool ownNumber = false; // the key is the block's own first sample, whatever the sampleNum
    };
    HylBlockNumbering m_impNumbering;
    std::deque<ImpPayloadRun> m_impRuns; // the payloads from the block's first sample on, in order
    uint64_t m_impBlockAt = 0;           // values gathered before the block's first one
    uint64_t m_impLastSeq = 0;           // the last record's number
    bool m_impHaveSeq = false;
    // The weighting filter is in its state at the block's first sample: the block before was weighted and
    // the block goes on from the look-ahead it left. Otherwise the block starts the filter afresh.
    bool m_impFilterFollows = false;
    uint32_t m_impCarry = 0;
    double m_ambientSum = 0;
    double m_impBufSeconds = 0;
    uint32_t m_impLen = 0;
    uint32_t m_impCounter = 0;
    double m_cumImpEnergy = 0;
    double m_impWindowSelDb = 0;
    std::deque<std::pair<int64_t, double>> m_impKeepQueue;
    std::deque<double> m_ambientQueue;
    KvlIirFilter m_impFilter;
    std::map<int64_t, double> m_secondMaxMap;

    KvlRealFft m_octFft;
    int32_t m_octFftSize = 0;
    double m_lastClickTime = 0;
    uint64_t m_totalClicks = 0;
    bool m_streamSE = false;

    // Said once until the condition goes away.
    bool m_seCutOffReported = false;
    bool m_impCutOffReported = false;
    bool m_channelsReported = false;
    bool m_sizingReported = false;
    std::atomic<double> m_cumSELShown{0};
    std::atomic<double> m_cumImpEnergyShown{0};
};
