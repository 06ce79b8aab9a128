#include "acoustics/KvlWaveStreamProcessor.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include "acoustics/KvlClickKernels.h"
#include "acoustics/KvlImpulseKernels.h"
#include "acoustics/KvlThreadDelivery.h"
#include "common/KvlLog.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/protocol/HylSampleUnpack.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"

namespace {

// No sample array of the processor grows beyond this many values (64 MiB of floats; 512000 S/s with 10 s of
// impulse look-ahead on 2 channels stays below): a header's sample rate and channel count come from the
// wire, and a damaged one must not take the program's memory with it.
constexpr uint64_t kMaxBufferSamples = uint64_t(1) << 24;
// Largest third-octave FFT made.
constexpr uint64_t kMaxOctFftSize = uint64_t(1) << 24;
constexpr uint64_t kMaxOctFftPrimeFactor = 8191;

// Trial division up to the square root: at most 4096 steps for the sizes allowed above.
uint64_t largestPrimeFactor(uint64_t n)
{
    uint64_t largest = 1;
    for (uint64_t p = 2; p * p <= n; ++p) {
        while (n % p == 0) {
            largest = p;
            n /= p;
        }
    }
    return n > 1 ? std::max(largest, n) : largest;
}

uint64_t truncatedCount(double value)
{
    if (!(value > 0))
        return 0;
    return value >= double(std::numeric_limits<uint64_t>::max()) ? std::numeric_limits<uint64_t>::max()
                                                                 : uint64_t(value);
}

uint32_t capacityOf(uint64_t count)
{
    return count > kMaxBufferSamples ? 0 : uint32_t(count);
}

// Buffers that hold one payload (its unpacked samples, the part of it beyond a block) are made for a
// device's largest payload (65535 bytes, at most 32767 samples) and grow only when a larger one comes, up to
// their capacity: at 512 kS/s a capacity of 1.5 s is 35 times what a device sends at once.
constexpr uint64_t kScratchStartSamples = 32768;

uint64_t scratchStart(uint64_t capacity, uint8_t channels)
{
    return std::min<uint64_t>(capacity, kScratchStartSamples * std::max<uint8_t>(channels, 1));
}

uint8_t payloadChannels(const HylStreamDataPayload &payload)
{
    return payload.numChannels() ? payload.numChannels() : 1;
}

// The unpacking writes one value for each of the chunk's samples: one channel, whole bytes per sample, and
// as many sample bytes as the samples take. Elsewhere it writes fewer, or none.
bool unpacksWhole(const HylStreamDataPayload &payload)
{
    const auto &chunk = payload.data();
    if (!chunk || !chunk->data() || payloadChannels(payload) != 1 || chunk->numChannels() != 1)
        return false;
    const uint8_t bits = chunk->bitDepth();
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Zeroes an array of the heap. The whole pages inside a large one are handed back to the kernel, which
// maps a zeroed page at the next touch: an array sized for the longest block is written only as far as
// a stream reaches, and a memset would write (and map) every page of it.
void zeroBytes(void *array, std::size_t bytes)
{
    auto *begin = static_cast<char *>(array);
#ifdef __linux__
    constexpr std::size_t kPagesFrom = std::size_t(1) << 18;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (bytes >= kPagesFrom && pageSize > 0) {
        const auto page = std::uintptr_t(pageSize);
        const std::uintptr_t first = (std::uintptr_t(begin) + page - 1) / page * page;
        const std::uintptr_t last = (std::uintptr_t(begin) + bytes) / page * page;
        // Private anonymous memory (the heap's) reads as zeros after MADV_DONTNEED.
        // The page boundaries as offsets into the array, so the pointers stay the array's own.
        const std::size_t head = first - std::uintptr_t(begin), tail = last - std::uintptr_t(begin);
        if (last > first && madvise(begin + head, tail - head, MADV_DONTNEED) == 0) {
            std::memset(begin, 0, head);
            std::memset(begin + tail, 0, bytes - tail);
            return;
        }
    }
#endif
    std::memset(begin, 0, bytes);
}

// What the impulse analysis of a block works in (the block's work copy, weighted where the weighting is
// on; its envelope's values, group tops and reduction; the median's work) is needed only while that block
// is analysed: some milliseconds once a second per device. The processors borrow a set for that time, so
// the program holds as many sets as ever were analysing at once (one per thread doing so), not megabytes
// per device idle between its blocks. The arrays keep their size from loan to loan. Never destroyed: a
// processor may end after the statics.
struct ImpulseWork
{
    std::vector<float> copy;
    std::vector<double> values;
    KvlImpulse::Envelope envelope, reduced;
    std::vector<float> medianWork, tops;
};

class ImpulseWorkSets
{
public:
    static ImpulseWorkSets &instance()
    {
        static auto *sets = new ImpulseWorkSets;
        return *sets;
    }
    std::unique_ptr<ImpulseWork> take()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                std::unique_ptr<ImpulseWork> work = std::move(m_idle.back());
                m_idle.pop_back();
                return work;
            }
            ++m_made;
        }
        return std::make_unique<ImpulseWork>();
    }
    void give(std::unique_ptr<ImpulseWork> work)
    {
        const std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(work));
    }
    std::size_t made()
    {
        const std::lock_guard lock(m_mutex);
        return m_made;
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<ImpulseWork>> m_idle;
    std::size_t m_made = 0;
};

} // namespace

std::size_t KvlWaveStreamProcessor::impulseWorkSets()
{
    return ImpulseWorkSets::instance().made();
}

template<typename T>
void KvlWaveStreamProcessor::Buffer<T>::zero()
{
    // All bits zero is 0 for every sample type: one memset, not a loop per sample (which instrumented
    // builds, fuzzing above all, run a hundred times slower).
    static_assert(std::is_arithmetic_v<T>);
    if (data)
        zeroBytes(data.get(), sizeof(T) * size);
}

KvlWaveStreamProcessor::KvlWaveStreamProcessor(HylDeviceId devId, QObject *parent)
    : QObject(parent)
    , m_devId(std::move(devId))
{
    kvlRegisterAcousticsMetaTypes();
}

KvlWaveStreamProcessor::~KvlWaveStreamProcessor()
{
    releaseFftPlan();
}

template<typename F>
bool KvlWaveStreamProcessor::deliveredToOwnThread(F &&call)
{
    return kvlDeliveredToOwnThread(this, std::forward<F>(call));
}

void KvlWaveStreamProcessor::report(const QString &text) const
{
    KVL_WARNING("dsp", m_devId.friendlyName()) << "Wave processor: " << text.toStdString();
}

void KvlWaveStreamProcessor::publishSums()
{
    m_cumSELShown.store(m_sel.cumSEL);
    m_cumImpEnergyShown.store(m_cumImpEnergy);
}

// ---- capacities --------------------------------------------------------------------------------

uint32_t KvlWaveStreamProcessor::procBufCapacity() const
{
    return capacityOf(truncatedCount(double(m_curFs) * 1.5 * m_numChannels));
}

uint32_t KvlWaveStreamProcessor::waveBufCapacity() const
{
    return capacityOf(uint64_t(m_numChannels) * m_curFs);
}

uint32_t KvlWaveStreamProcessor::statBufCapacity() const
{
    return capacityOf(uint64_t(m_numChannels) * uint64_t(std::max(m_statBlockLen, 0)));
}

uint32_t KvlWaveStreamProcessor::statFilterBufCapacity() const
{
    return capacityOf(
        truncatedCount(double(uint64_t(m_numChannels) * uint64_t(std::max(m_statBlockLen, 0))) * 1.15));
}

uint32_t KvlWaveStreamProcessor::impulseBufCapacity() const
{
    return capacityOf(uint64_t(m_numChannels) * m_impLen);
}

uint32_t KvlWaveStreamProcessor::impFilterBufCapacity() const
{
    return capacityOf(truncatedCount(double(uint64_t(m_numChannels) * m_impLen) * 1.15));
}

bool KvlWaveStreamProcessor::isStatsProc() const
{
    return m_fftMode.load() == FFT_PROC_STATISTICS || m_logSEMode == HYL_LOG_ON || m_streamSE;
}

bool KvlWaveStreamProcessor::isWeightingOn() const
{
    return m_settings.IRFilterPar().irType != IR_FILTER_NONE;
}

bool KvlWaveStreamProcessor::isSEWeighting() const
{
    return isWeightingOn() && m_seFilter.isDesigned();
}

// ---- sizing ------------------------------------------------------------------------------------

template<typename T>
bool KvlWaveStreamProcessor::allocate(Buffer<T> &buffer, uint64_t count)
{
    static_assert(std::is_arithmetic_v<T>); // all bits zero is 0
    const std::size_t held = std::max<std::size_t>(std::size_t(count), 1);
    // An array that holds count values already is kept and zeroed whole as a new one comes (a large one's
    // pages handed back), and what lies beyond count is closed to AddressSanitizer as past a new array's
    // end: a new impulse time, interval or mode makes no array of megabytes anew.
    if (count <= kMaxBufferSamples && buffer.exists() && held <= buffer.capacity) {
        ASAN_UNPOISON_MEMORY_REGION(buffer.get(), sizeof(T) * buffer.capacity);
        zeroBytes(buffer.get(), sizeof(T) * buffer.capacity);
        ASAN_POISON_MEMORY_REGION(buffer.get() + held, sizeof(T) * (buffer.capacity - held));
        buffer.size = uint32_t(count);
        return true;
    }
    buffer.release();
    if (count <= kMaxBufferSamples) {
        buffer.data.reset(static_cast<T *>(std::calloc(held, sizeof(T))));
        if (buffer.data) {
            buffer.size = uint32_t(count);
            buffer.capacity = uint32_t(held);
            return true;
        }
    }
    // One line per configuration, not one per buffer.
    if (!m_sizingReported) {
        report(QStringLiteral("no buffer of %1 samples is made (limit %2); the stream is not analysed.")
                   .arg(count)
                   .arg(kMaxBufferSamples));
        m_sizingReported = true;
    }
    return false;
}

template<typename T>
bool KvlWaveStreamProcessor::fitScratch(Buffer<T> &buffer, uint64_t count, uint64_t capacity)
{
    if (buffer.exists() && count <= buffer.size)
        return true;
    return count <= capacity && allocate(buffer, count);
}

void KvlWaveStreamProcessor::calcCurFsTK()
{
    // Only what the mode uses: the counts beside the floats for the clicks alone, the blocks of the
    // mode's own analysis, payload-sized buffers at the payloads' size. The others go first; those
    // used again are remade in place where they are large enough (allocate).
    const uint8_t mode = m_fftMode.load();
    if (m_curFs == 0 || mode != FFT_PROC_CLICKS)
        for (Buffer<int32_t> *b : {&m_procBufInt, &m_clickBuf, &m_clickSpillBuf})
            b->release();
    if (m_curFs == 0 || mode != FFT_PROC_RAW_WAVE)
        for (Buffer<float> *b : {&m_waveBuf, &m_waveSpillBuf})
            b->release();
    if (m_curFs == 0 || !isStatsProc())
        for (Buffer<float> *b : {&m_statBuf, &m_statSpillBuf})
            b->release();
    if (m_curFs == 0) {
        for (Buffer<float> *b : {&m_procBuf, &m_impGatherBuf, &m_impSpillBuf})
            b->release();
        return;
    }

    m_sizingReported = false;
    allocate(m_procBuf, scratchStart(procBufCapacity(), m_numChannels));
    if (mode == FFT_PROC_CLICKS)
        allocate(m_procBufInt, scratchStart(procBufCapacity(), m_numChannels));
    calcCurFsImpulse();
    if (mode == FFT_PROC_RAW_WAVE) {
        allocate(m_waveBuf, waveBufCapacity());
        allocate(m_waveSpillBuf, scratchStart(waveBufCapacity(), m_numChannels));
    }
    if (mode == FFT_PROC_CLICKS) {
        allocate(m_clickBuf, waveBufCapacity());
        allocate(m_clickSpillBuf, scratchStart(waveBufCapacity(), m_numChannels));
    }
}

void KvlWaveStreamProcessor::calcCurFsImpulse()
{
    m_impBufSeconds = m_impSettings.maxImpTime() * 0.001 + 1;
    const int64_t product = int64_t(m_curFs) * std::max<int32_t>(m_settings.timeInterval(), 0);
    m_statBlockLen = int32_t(std::min<double>(double(product) * 0.1, std::numeric_limits<int32_t>::max()));
    // Whole samples from whole milliseconds, formed wide: curFs × (maxImpTime / 1000 + 1).
    const uint64_t impLen
        = uint64_t(m_curFs) + uint64_t(m_curFs) * uint64_t(std::max(m_impSettings.maxImpTime(), 0)) / 1000;
    m_impLen = uint32_t(std::min<uint64_t>(impLen, kMaxBufferSamples + 1));

    if (isStatsProc()) {
        allocate(m_statBuf, statBufCapacity());
        allocate(m_statSpillBuf, scratchStart(procBufCapacity(), m_numChannels));
    }
    allocate(m_impGatherBuf, uint64_t(m_numChannels) * m_impLen);
    allocate(m_impSpillBuf, scratchStart(procBufCapacity(), m_numChannels));
    designWeighting(m_impFilter, m_impLen, m_impCutOffReported, "impulse");
    m_impFilterFollows = false;
    calcFftPlanPar(HylDevice(m_device));
}

// The weighting's corner is the settings' cut-off in Hz over (block length × the analysed bandwidth's share
// of the rate): 20 Hz on 1-s blocks is about 50 Hz. A cut-off that leaves (0, 0.5) of the rate (short
// intervals at low rates) is no design: the weighting is then skipped, and said once.
void KvlWaveStreamProcessor::designWeighting(KvlIirFilter &filter, uint64_t blockLen, bool &reported,
                                             const char *what)
{
    const double share = FFT_Params_WAV.snapshot().bandwidthToRate;
    const double cutOff = double(m_settings.IRFilterPar().cutOffFreq()) / (double(blockLen) * share);
    if (filter.setup(KvlIirFilter::Kind::Butterworth, KvlIirFilter::Band::HighPass, cutOff)
        == KvlIirFilter::Design::Ok) {
        reported = false;
        return;
    }
    filter.clear();
    if (!reported && isWeightingOn() && blockLen > 0) {
        report(
            QStringLiteral("the %1 weighting cut-off %2 of the sample rate is outside (0, 0.5); samples are "
                           "not weighted.")
                .arg(QLatin1String(what))
                .arg(cutOff));
        reported = true;
    }
}

void KvlWaveStreamProcessor::releaseFftPlan()
{
    m_octFft.resize(0);
}

void KvlWaveStreamProcessor::calcFftPlanPar(const HylDevice &device)
{
    // The stream's own rate once a header gave it: the bins are curFs / N apart, and a window sized from a
    // device record of a higher rate would not fit the block. Formed wide: in 32 bits a high rate with a long
    // impulse time wraps into a wrong, small size.
    const uint64_t rate = m_curFs ? m_curFs : device.jobSettings().realWavRate();
    uint64_t n = rate * uint64_t(std::max(m_impSettings.maxImpTime(), 0)) / 1000;
    if (n > kMaxOctFftSize) {
        if (!m_sizingReported)
            report(
                QStringLiteral("a third-octave FFT of %1 points is beyond the limit; none is made.").arg(n));
        m_sizingReported = true;
        n = 0;
    }
    // A prime factor is planned by Rader's algorithm in a time that grows with its square (a prime of 65521
    // takes seconds): a damaged header rate must not stall the worker thread in the plan.
    if (n > 0 && largestPrimeFactor(n) > kMaxOctFftPrimeFactor) {
        if (!m_sizingReported)
            report(
                QStringLiteral("a third-octave FFT of %1 points has a prime factor beyond %2; none is made.")
                    .arg(n)
                    .arg(kMaxOctFftPrimeFactor));
        m_sizingReported = true;
        n = 0;
    }
    if (int64_t(n) == m_octFftSize)
        return;
    // Planned when the first impulse needs its levels (CalcOneThirdOct), not here: a size with a large
    // prime factor takes tens of milliseconds to plan, and every header and impulse-time change would
    // plan one whether the stream ever holds an impulse or not.
    m_octFftSize = int32_t(n);
    releaseFftPlan();
}

bool KvlWaveStreamProcessor::reset_dData(uint32_t rate)
{
    if (rate == 0 || rate > kMaxBufferSamples) {
        if (rate)
            report(
                QStringLiteral("sample rate %1 is beyond the limit; the stream is not analysed.").arg(rate));
        m_curFs = 0;
        m_sharedSamples.reset();
        return false;
    }
    // Not cleared: the click detector reads back only what it converted into it.
    if (m_curFs != rate || !m_sharedSamples)
        m_sharedSamples = std::make_shared_for_overwrite<double[]>(rate);
    m_curFs = rate;
    return true;
}

// ---- stream operations -------------------------------------------------------------------------

void KvlWaveStreamProcessor::handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> header,
                                                  HylDeviceId id)
{
    if (!header)
        return;

    // 1. Republished for the chart consumers, whatever follows.
    auto republished = std::make_shared<HylStreamEventHeaderPayload>(
        header->eventKey(), header->deviceInfoChunks(), header->streamStatusChunks(),
        header->streamSetupChunk(), header->amplScalingChunks(), uint8_t(1), nullptr);
    republished->setAdjacent(m_adjacent);
    HylStreamType code = header->m_streamType;
    switch (m_fftMode.load()) {
    case FFT_PROC_STATISTICS:
        code = HylStreamWaveform;
        break;
    case FFT_PROC_RAW_WAVE:
        code = HylStreamRawWave;
        break;
    case FFT_PROC_IMPULSES_DB:
    case FFT_PROC_IMPULSES_UPA:
        code = HylStreamImpulses;
        break;
    case FFT_PROC_CLICKS:
        code = HylStreamClicks;
        break;
    default:
        break;
    }
    if (m_waveMode.load() == WAVE_DISP_THIRD_OCTAVE)
        code = HylStreamImpulses;
    republished->m_streamType = code;
    emit streamHeaderReady(republished, id, std::make_shared<HylDevice>(m_device));

    // 2, 3. Only a waveform header of this device with something new configures.
    const auto &wav = header->streamSetupChunk().wavSetup();
    if (!wav)
        return;
    const uint32_t rate = wav->sampleRate();
    if (m_curFs == rate
        && !(m_logSEMode == HYL_LOG_ON || m_streamSE || m_impSettings.logImpulseMode() == HYL_LOG_ON))
        return;
    if (!(header->m_streamType == HylStreamWaveform || header->m_streamType == HylStreamWaveformScan))
        return;
    if (id != m_devId)
        return;

    // 4, 5.
    const uint8_t n = header->numChannels() ? header->numChannels() : 1;
    if (!(m_curFs == rate && n == m_numChannels && m_procBuf.exists()
          && (m_fftMode.load() != FFT_PROC_CLICKS || m_procBufInt.exists()))) {
        // 6, 7.
        m_numChannels = n;
        const uint8_t mode = m_fftMode.load();
        if (mode == FFT_PROC_RAW_WAVE || mode == FFT_PROC_CLICKS) {
            if (!reset_dData(rate))
                return;
        } else {
            m_curFs = rate;
        }
        calcCurFsTK();

        // 8.
        if (n > 1 && !m_channelsReported) {
            report(QStringLiteral("the stream has %1 channels; only channel 0 is analysed.").arg(n));
            m_channelsReported = true;
        } else if (n == 1) {
            m_channelsReported = false;
        }
        m_chStats.clear();
        m_chScales.clear();
        const auto infos = header->deviceInfoChunks();
        const auto scalings = header->amplScalingChunks();
        for (unsigned c = 0; c < n; ++c) {
            SWavStatistics stats;
            stats.headerRate = m_curFs;
            m_chStats.push_back(stats);
            ChannelScale scale;
            if (infos.size() > c && infos[c])
                scale.sensitivity = 0.1 * infos[c]->sensitivity();
            if (scalings.size() > c && scalings[c])
                scale.fullScaleRange = scalings[c]->maxAmplitude() / 1e6 - scalings[c]->minAmplitude() / 1e6;
            m_chScales.push_back(scale);
        }

        // 9.
        resetData();
        designWeighting(m_seFilter, uint64_t(std::max(m_statBlockLen, 0)), m_seCutOffReported,
                        "sound exposure");
    }

    // 10.
    if (m_statFill >= uint32_t(std::max(m_statBlockLen, 0)) || m_waveFill >= m_curFs || m_clickFill >= m_curFs
        || m_impFill >= m_impLen) {
        m_statFill = m_waveFill = m_clickFill = 0;
        restartImpulseRun();
        m_impLastTime = 0;
        m_impCarry = 0;
    }
}

void KvlWaveStreamProcessor::handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId id)
{
    if (!payload
        || !(payload->m_streamType == HylStreamWaveform || payload->m_streamType == HylStreamWaveformScan))
        return;
    if (id != m_devId || !m_procBuf.exists())
        return;
    const auto key = payload->eventKey();
    const auto chunk = payload->data();
    if (!key || !chunk)
        return;
    const uint8_t mode = m_fftMode.load();
    const bool statsMissing = !m_statBuf.exists() || !m_statSpillBuf.exists();
    if (mode == FFT_PROC_STATISTICS) {
        if (statsMissing)
            return;
    } else if (((m_logSEMode == HYL_LOG_ON || m_streamSE) && statsMissing)
               || (mode == FFT_PROC_RAW_WAVE && (!m_waveBuf.exists() || !m_waveSpillBuf.exists()))
               || (mode == FFT_PROC_CLICKS
                   && (!m_clickBuf.exists() || !m_clickSpillBuf.exists() || !m_procBufInt.exists()))) {
        return;
    }
    if (!m_impGatherBuf.exists() || !m_impSpillBuf.exists() || m_curFs == 0)
        return;
    if (m_chScales.empty())
        return;
    const uint32_t k = chunk->numSamples();
    // The unpacking writes samples × the payload's channel count values: both must fit.
    const uint64_t values = uint64_t(k) * payloadChannels(*payload);
    if (k > procBufCapacity() || !fitScratch(m_procBuf, values, procBufCapacity())
        || (mode == FFT_PROC_CLICKS && !fitScratch(m_procBufInt, values, procBufCapacity())))
        return;

    // Where only the impulse gathering reads the samples, it unpacks them itself: straight into its block
    // where they fit there, not into the payload buffer to be copied on.
    const bool gatherUnpacks
        = mode != FFT_PROC_CLICKS && mode != FFT_PROC_RAW_WAVE && !isStatsProc() && unpacksWhole(*payload);
    if (!gatherUnpacks)
        unpackWAVData<float>(std::const_pointer_cast<const HylStreamDataPayload>(payload), m_procBuf.get(), 0,
                             0);
    if (mode == FFT_PROC_CLICKS)
        unpackWAVData<int>(std::const_pointer_cast<const HylStreamDataPayload>(payload), m_procBufInt.get(),
                           0, 0);

    if (isStatsProc())
        fillBlock(payload, id, BlockKind::Statistics, m_statBuf, m_statSpillBuf, m_procBuf.get(),
                  uint32_t(std::max(m_statBlockLen, 0)), m_statFill);
    if (mode == FFT_PROC_RAW_WAVE)
        fillBlock(payload, id, BlockKind::RawWave, m_waveBuf, m_waveSpillBuf, m_procBuf.get(), m_curFs,
                  m_waveFill);
    if (mode == FFT_PROC_CLICKS)
        fillBlock(payload, id, BlockKind::Clicks, m_clickBuf, m_clickSpillBuf, m_procBufInt.get(), m_curFs,
                  m_clickFill);
    impulseData(payload, id, gatherUnpacks);
}

template<typename T>
void KvlWaveStreamProcessor::fillBlock(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId id,
                                       BlockKind kind, Buffer<T> &block, Buffer<T> &spill, const T *source,
                                       uint32_t blockLen, uint32_t &fill)
{
    if (!block.exists() || !spill.exists() || !payload->eventKey())
        return;
    const uint64_t f = uint64_t(blockLen) * m_numChannels;
    const uint32_t k = payload->data()->numSamples();
    // An empty block never fills, and one bigger than its buffer (sizes from another configuration) or a
    // payload bigger than the spill buffer's capacity is never written.
    const uint64_t spillCapacity = kind == BlockKind::Statistics ? procBufCapacity() : waveBufCapacity();
    if (f == 0 || f > block.size || !fitScratch(spill, k, spillCapacity))
        return;

    uint64_t s = 0;
    if (f >= uint64_t(fill) + k) {
        std::copy_n(source, k, block.get() + fill);
        fill += k;
    } else {
        const int64_t r = int64_t(f) - int64_t(fill);
        if (r <= 0) {
            fill = 0; // a block that is already full restarts, and this payload's samples are dropped
        } else {
            std::copy_n(source, r, block.get() + fill);
            fill += uint32_t(r);
            s = k - uint64_t(r);
            std::copy_n(source + r, s, spill.get());
        }
    }

    const uint8_t c = payloadChannels(*payload);
    if (fill < f) {
        if (kind == BlockKind::Statistics || !payload->eventKey()->isLastEvent())
            return;
        runConsumer(kind, c, blockLen, payload, id); // the event ends: its partial second goes out
    } else {
        runConsumer(kind, c, blockLen, payload, id);
    }

    if (s == 0) {
        fill = 0;
        return;
    }
    while (s >= f) {
        std::copy_n(spill.get(), f, block.get());
        runConsumer(kind, c, blockLen, payload, id);
        s -= f;
        std::memmove(spill.get(), spill.get() + f, s * sizeof(T));
    }
    if (s > 0)
        std::copy_n(spill.get(), s, block.get());
    fill = uint32_t(s);
}

void KvlWaveStreamProcessor::runConsumer(BlockKind kind, unsigned char c, uint32_t blockLen,
                                         const std::shared_ptr<HylStreamDataPayload> &payload,
                                         const HylDeviceId &id)
{
    switch (kind) {
    case BlockKind::Statistics:
        calculate(c, blockLen, payload, id, true);
        break;
    case BlockKind::RawWave:
        extractRawWave(c, payload, id);
        break;
    case BlockKind::Clicks:
        extractClickWave(c, payload, id);
        break;
    }
}

void KvlWaveStreamProcessor::handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload> payload,
                                                HylDeviceId id)
{
    emit streamNotify(payload, id);
}

void KvlWaveStreamProcessor::handleStreamDataLost(HylDeviceId) {}

void KvlWaveStreamProcessor::handleStreamStatusData(std::shared_ptr<HylStatusDataPayload>, HylDeviceId) {}

void KvlWaveStreamProcessor::resetData()
{
    if (deliveredToOwnThread([this] { resetData(); }))
        return;
    m_statFill = m_waveFill = m_clickFill = 0;
    // The weighting's state holds the samples before the restart; the first new block starts afresh.
    m_seFilter.reset();
    restartImpulseRun();
    m_impLastTime = 0;
    m_impCarry = 0;
    m_impNumbering.reset();
    m_impHaveSeq = false;
    m_impCounter = 0;
    m_impWindowSelDb = 0;
    m_ambientSum = 0;
    m_impKeepQueue.clear();
    m_ambientQueue.clear();
    m_sel.queue.clear();
    if (m_sharedSelQueue)
        m_sel.queue = *m_sharedSelQueue;
    m_secondMaxMap.clear();
}

// ---- analyses ----------------------------------------------------------------------------------

double KvlWaveStreamProcessor::squarEnergyCalc(const float *buffer, unsigned start, unsigned end, double &min,
                                               double &max, double &mean, double &meanSquare)
{
    KvlWaveStats::Moments m;
    const double e = end > start
                         ? KvlWaveStats::energy(std::span<const float>(buffer + start, end - start), m)
                         : KvlWaveStats::energy({}, m);
    min = std::min(min, m.min);
    max = std::max(max, m.max);
    mean = m.mean;
    meanSquare = m.meanSquare;
    return e;
}

void KvlWaveStreamProcessor::filterProc(const float *source, float *target, int count, FilterType type)
{
    if (count <= 0 || !source || !target)
        return;
    KvlIirFilter *filter = type == SoundExposureFilter ? &m_seFilter
                           : type == ImpulseFilter     ? &m_impFilter
                                                       : nullptr;
    if (!filter)
        return;
    KvlWaveStats::weight(*filter, std::span<const float>(source, std::size_t(count)),
                         std::span<float>(target, std::size_t(count)));
}

void KvlWaveStreamProcessor::calculate(unsigned char c, unsigned int n,
                                       std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId id,
                                       bool emitStats)
{
    if (!payload || !payload->data() || !payload->eventKey() || n == 0 || m_curFs == 0)
        return;
    // Channel 0 only until channels are separated (see the class comment), and never beyond the buffer.
    const unsigned channels
        = std::min<std::size_t>({std::size_t(c), std::size_t(1), m_chStats.size(), m_chScales.size()});
    if (uint64_t(channels) * n > m_statBuf.size)
        return;
    const int bits = payload->data()->bitDepth();

    for (unsigned ch = 0; ch < channels; ++ch) {
        std::span<float> block(m_statBuf.get() + std::size_t(ch) * n, n);
        ChannelScale &scale = m_chScales[ch];
        scale.countLevel = KvlWaveStats::calcScaleRMS(bits, scale.fullScaleRange);
        const double o = scale.countLevel - scale.sensitivity;

        if (isSEWeighting()) {
            if (0.1 * m_settings.timeInterval() < 0.5)
                KvlWaveStats::removeMean(block);
            KvlWaveStats::weight(m_seFilter, block, block);
        }

        KvlWaveStats::Moments m;
        const double e = KvlWaveStats::energy(block, m);
        SWavStatistics &stats = m_chStats[ch];
        stats.splRmsDb = float(KvlWaveStats::calcRMS(e, KvlWaveStats::kLevelFloor, o));
        const double t = KvlWaveStats::amplitudeDb(m.mean, o);
        stats.meanDb
            = std::abs(stats.meanDb) < KvlWaveStats::kLevelFloor ? float(t) : float((t + stats.meanDb) / 2);
        stats.pkPkDb = float(KvlWaveStats::amplitudeDb(m.max - m.min, o));
        stats.maxDev = float(m.max - m.mean);
        stats.minDev = float(m.min - m.mean);
        stats.peakDb = float(KvlWaveStats::amplitudeDb(std::max(stats.maxDev, -stats.minDev), o));

        // Real division: read as unsigned integers, every interval under a second would have no exposure.
        const double exposure = double(n) / double(m_curFs) * e;
        stats.selCumDb = float(m_sel.add(exposure, o, m_settings.timeWindow(), m_settings.timeInterval(),
                                         m_sharedSelQueue.get()));
        stats.numSamples = n;
        stats.timeStamp = payload->eventKey()->timeStamp();
        stats.sampleRate = m_curFs;
        if (emitStats)
            emit waveStatsReady(std::make_shared<SWavStatistics>(stats), id);
    }
    publishSums();
}

void KvlWaveStreamProcessor::extractRawWave(unsigned char c, std::shared_ptr<HylStreamDataPayload> payload,
                                            HylDeviceId id)
{
    if (!payload || !payload->data() || !payload->eventKey())
        return;
    if (!m_sharedSamples && !reset_dData(m_curFs))
        return;
    if (!m_waveBuf.exists() || m_chScales.empty())
        return;

    auto *keyRecord = new stKEY_CHUNK_V0;
    keyRecord->timeStamp = int32_t(payload->eventKey()->timeStamp());
    keyRecord->setSeqNum(payload->eventKey()->seqNum());
    const std::shared_ptr<const HylEventKeyChunk> key = std::make_shared<HylEventKeyChunkV0>(keyRecord);
    const int bitDepth = payload->data()->bitDepth();

    // Channel 0 only, and at most one second: the block of several channels would not fit a second.
    const unsigned channels = std::min<unsigned>(c, 1);
    const uint32_t g = std::min({m_waveFill, m_curFs, m_waveBuf.size});
    for (unsigned ch = 0; ch < channels; ++ch) {
        auto chunk = std::make_shared<HylStreamDataChunkV0>(uint32_t(payload->eventKey()->seqNum()), c,
                                                            uint8_t(1), uint16_t(g), 1u, false);
        chunk->data()[0] = 0;
        // Each payload owns its samples: consumers in other threads may still read the previous second.
        auto samples = std::make_shared_for_overwrite<double[]>(std::max<uint32_t>(g, 1));
        const double w = m_chScales[ch].fullScaleRange / std::pow(2.0, bitDepth);
        const float *second = m_waveBuf.get();
        for (uint32_t j = 0; j < g; ++j)
            samples[j] = second[g - 1 - j] * w; // newest sample first
        chunk->ResetD(samples, g);
        auto out = std::make_shared<HylStreamDataPayload>(key, chunk);
        out->m_streamType = HylStreamRawWave;
        emit streamDataReady(out, id);
    }
}

uint64_t KvlWaveStreamProcessor::lookAheadSamples() const
{
    // Whole samples from whole milliseconds: (int)(64000 × (1.2 − 1)) in binary floating point is 12799,
    // which would shift every later second by a sample.
    return uint64_t(m_numChannels) * m_curFs * uint64_t(std::max(m_impSettings.maxImpTime(), 0)) / 1000;
}

void KvlWaveStreamProcessor::extractClickWave(unsigned char c, std::shared_ptr<HylStreamDataPayload> payload,
                                              HylDeviceId id)
{
    using namespace KvlClicks;
    if (!payload || !payload->data() || !payload->eventKey())
        return;
    if (!m_sharedSamples && !reset_dData(m_curFs))
        return;
    if (m_curFs != kSubBlock * kSubBlocks || !m_clickBuf.exists())
        return;
    // Channel 0 only, and never more than the second that sharedSamples holds.
    const unsigned channels = std::min<unsigned>(c, 1);
    const uint32_t g = std::min({m_clickFill, m_curFs, m_clickBuf.size});
    const int bits = std::clamp<int>(payload->data()->bitDepth(), 1, 32);
    double *samples = m_sharedSamples.get();
    const int32_t *block = m_clickBuf.get();
    for (unsigned ch = 0; ch < channels; ++ch) {
        // Full scale maps into [−1, 1): the sample in the top bits of 32, over 2^31.
        for (uint32_t i = 0; i < g; ++i)
            samples[i] = double(int32_t(uint32_t(block[i]) << (32 - bits))) * (1.0 / 2147483648.0);

        // Only the sub-blocks this block holds: the part of a second that ends an event is not read on
        // into what an earlier second left behind it, whose clicks would be found again under this
        // block's time and counted twice.
        const std::size_t subBlocks = std::min<std::size_t>(g / kSubBlock, kSubBlocks);
        SClickStatistics record;
        record.numPoints = int32_t(subBlocks);
        record.timeTrace[0] = 0;
        record.snrTrace[0] = 0;
        std::array<double, kWindow> window;
        if (subBlocks > 1)
            std::copy_n(samples, kSubBlock, window.begin());
        const int64_t stamp = payload->eventKey()->timeStamp();
        for (std::size_t i = 1; i < subBlocks; ++i) {
            std::copy_n(samples + kSubBlock * i, kSubBlock, window.begin() + kSubBlock);
            const WindowPeak peak = windowPeak(window.data());
            record.timeTrace[i]
                = double(float(peak.position + int(kSubBlock * i) - 511) * float(kTimeFactor));
            record.snrTrace[i] = 0;
            if (peak.peak > 100 * peak.noise && peak.peak > kAbsoluteThreshold) {
                const double ratio = spectralRatio(window.data() + peak.position - 64);
                if (ratio > kRatioThreshold) {
                    record.snrTrace[i] = ratio;
                    SClickStatistics::SClick click;
                    click.snr = ratio;
                    click.amplitudeDb = 169 + 20 * std::log10(3 * std::sqrt(peak.peak));
                    click.timeStamp = stamp;
                    click.msec = record.timeTrace[i]; // seconds until the totals below
                    record.clicks.push_back(click);
                }
            }
            std::copy_n(window.begin() + kSubBlock, kSubBlock, window.begin());
        }

        const std::size_t n = record.clicks.size();
        m_totalClicks += n;
        record.clickCount = m_totalClicks;
        double sum = 0;
        for (std::size_t j = 0; j < n; ++j) {
            SClickStatistics::SClick &click = record.clicks[j];
            click.msec *= 1000;
            const double t = double(uint64_t(click.timeStamp)) * 1000 + click.msec;
            click.absTime = t;
            if (j >= 1) {
                click.interval = t - record.clicks[j - 1].absTime;
                sum += click.interval;
            } else if (m_lastClickTime > 0) {
                click.interval = t - m_lastClickTime; // to the previous block's last click, not summed
            }
        }
        if (n > 0) {
            m_lastClickTime = record.clicks.back().absTime;
            // The mean of the n − 1 intervals between the block's clicks, so that a train of clicks 20 ms
            // apart reads 20 ms however many of them the second holds; a lone click has none within it.
            if (n > 1)
                record.meanInterval = sum / double(n - 1);
        }
        emit clickStatsReady(std::make_shared<SClickStatistics>(record), id);
    }
}

void KvlWaveStreamProcessor::impulseData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId id,
                                         bool unpack)
{
    if (!payload || !payload->eventKey() || !payload->data())
        return;
    if (!m_impGatherBuf.exists() || !m_impSpillBuf.exists())
        return;
    const uint64_t f = uint64_t(m_impLen) * m_numChannels;
    if (f == 0 || f > m_impGatherBuf.size)
        return;
    const uint8_t c = payloadChannels(*payload);
    float *gather = m_impGatherBuf.get();
    ImpPayloadRun run;
    run.key = payload->eventKey()->seqNum();
    run.sampleNum = payload->data()->sampleNum();
    run.ownNumber = payload->m_streamType == HylStreamWaveformScan;
    if (!run.ownNumber)
        m_impNumbering.firstSample(*payload->eventKey(), *payload->data()); // learns the numbering

    // 1. A second or more missing: the partial block is flushed padded with zeros, and for a gap of 2 to 5
    // seconds as many zero blocks follow as seconds are missing.
    const int64_t t = payload->eventKey()->timeStamp();
    if (m_impLastTime > 0 && t - m_impLastTime > 1) {
        if (m_impFill < f)
            std::fill(gather + m_impFill, gather + f, 0.0f);
        m_impFill = uint32_t(f);
        impulses(c, m_impLen, payload, id, true);
        m_impRuns.clear(); // the zero blocks hold no payload's samples
        if (uint64_t(t - m_impLastTime - 2) <= 3) {
            for (int64_t z = 0; z < t - m_impLastTime - 1; ++z) {
                std::fill(gather, gather + f, 0.0f);
                m_impFill = uint32_t(f);
                impulses(c, m_impLen, payload, id, true);
            }
        }
    }
    m_impLastTime = t;

    // 3. Append; what does not fit waits in the spill buffer. A block found full restarts, and this payload's
    // samples are dropped.
    const uint32_t k = payload->data()->numSamples();
    if (!fitScratch(m_impSpillBuf, k, procBufCapacity()))
        return;
    const float *source = m_procBuf.get();
    const auto unpackInto = [&payload](float *to) {
        unpackWAVData<float>(std::const_pointer_cast<const HylStreamDataPayload>(payload), to, 0, 0);
    };
    uint64_t spilled = 0;
    if (m_impFill < f && k > 0) {
        // The payload's samples go on in one run, into this block and, spilled, into the next ones.
        run.at = m_impBlockAt + m_impFill;
        run.count = k;
        m_impRuns.push_back(run);
    }
    if (m_impFill >= f) {
        restartImpulseRun();
    } else if (uint64_t(m_impFill) + k <= f) {
        if (unpack)
            unpackInto(gather + m_impFill);
        else
            std::copy_n(source, k, gather + m_impFill);
        m_impFill += k;
    } else {
        if (unpack)
            unpackInto(m_procBuf.get());
        const uint64_t room = f - m_impFill;
        std::copy_n(source, room, gather + m_impFill);
        m_impFill = uint32_t(f);
        spilled = k - room;
        std::copy_n(source + room, spilled, m_impSpillBuf.get());
    }

    // 4. Each full block is analysed once; its look-ahead starts the next one. The spill goes in as room
    // allows, so a payload of more than a second fills (and analyses) as many blocks as it takes.
    const uint64_t keep = std::min(lookAheadSamples(), f);
    uint64_t taken = 0;
    while (m_impFill >= f) {
        impulses(c, m_impLen, payload, id, false);
        std::memmove(gather, gather + (f - keep), keep * sizeof(float));
        m_impFill = uint32_t(keep);
        m_impBlockAt += f - keep;
        while (!m_impRuns.empty() && m_impRuns.front().at + m_impRuns.front().count <= m_impBlockAt)
            m_impRuns.pop_front();
        const uint64_t take = std::min(spilled - taken, f - m_impFill);
        std::copy_n(m_impSpillBuf.get() + taken, take, gather + m_impFill);
        m_impFill += uint32_t(take);
        taken += take;
        if (keep >= f)
            break; // a look-ahead as long as the block leaves no room: never spin
    }
}

void KvlWaveStreamProcessor::restartImpulseRun()
{
    m_impFill = 0;
    m_impRuns.clear();
    m_impBlockAt = 0;
    m_impFilterFollows = false;
}

uint64_t KvlWaveStreamProcessor::impBlockFirstSample() const
{
    const uint64_t channels = std::max<uint8_t>(m_numChannels, 1);
    if (!m_impRuns.empty() && m_impRuns.front().at <= m_impBlockAt) {
        const ImpPayloadRun &run = m_impRuns.front();
        const uint64_t first
            = (run.ownNumber || m_impNumbering.keyIsPerBlock()) ? run.key : run.key + run.sampleNum;
        return first + (m_impBlockAt - run.at) / channels;
    }
    return m_impHaveSeq ? m_impLastSeq + m_curFs : 0;
}

void KvlWaveStreamProcessor::impulses(unsigned char channels, unsigned int n,
                                      std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId id,
                                      bool padded)
{
    if (channels == 0 || n == 0 || !payload || !payload->data() || !payload->eventKey() || m_chScales.empty()
        || m_curFs == 0 || n > m_impGatherBuf.size) {
        m_impFilterFollows = false; // the block is not weighted: the next one cannot follow it
        return;
    }
    // Taken for every block, also one that makes no record, so that the zero blocks of a gap count on.
    const uint64_t blockFirst = impBlockFirstSample();
    m_impLastSeq = blockFirst;
    m_impHaveSeq = true;
    // Channel 0 only (see the class comment).
    ChannelScale &scale = m_chScales[0];
    const double a = scale.fullScaleRange / std::pow(2.0, payload->data()->bitDepth());
    scale.countLevel = 20 * std::log10(a);
    const double L = scale.countLevel - scale.sensitivity;
    const double P = std::pow(10.0, scale.sensitivity / 20) * 1e6;
    const double perMs = m_curFs * 0.001;
    const auto M = int64_t(m_impSettings.maxImpTime() * perMs);
    const double Q = m_impSettings.impPostDetect() * perMs;
    const double R = m_impSettings.impPreDetect() * perMs;
    constexpr double kFloor = KvlWaveStats::kLevelFloor;

    // 2, 3. The work copy (weighted unless padded) and the mean of its scaled samples (the scaled block
    // itself is never stored: the envelope scales what it takes).
    // The sum for the mean and the envelope's group tops are taken as the work copy is written: the
    // filter's recursion leaves room in its loop for them, where each was a pass over the block of its own.
    // Borrowed for this block, and given back however the analysis ends. The third-octave window may reach
    // to the block length past n: zeros there.
    struct Loan
    {
        std::span<const float> &shown;
        std::unique_ptr<ImpulseWork> work = ImpulseWorkSets::instance().take();
        ~Loan()
        {
            shown = {};
            ImpulseWorkSets::instance().give(std::move(work));
        }
    } loan{m_impWork};
    ImpulseWork &kit = *loan.work;
    kit.copy.resize(std::max<std::size_t>(n, m_impLen));
    std::fill(kit.copy.begin() + n, kit.copy.end(), 0.0f);
    m_impWork = kit.copy;
    float *work = kit.copy.data();
    const std::size_t group = KvlImpulse::envelopeGroup(m_curFs);
    kit.tops.resize(group != 0 ? n / group : 0);
    KvlImpulse::BlockScan scan(a, group, kit.tops.data());
    const auto take = [&scan](float y) {
        scan.take(y);
    };
    bool scanned = false;
    if (isWeightingOn() && !padded && m_impFilter.isDesigned()) {
        // Blocks overlap by the look-ahead: the next one starts this block's length less the look-ahead
        // on, and the filter is left in its state at that sample, for the next block to follow on from
        // its own first sample. A block that does not follow the one weighted before (the first, one
        // after a restart or a gap, or after blocks not weighted) starts the filter afresh.
        const uint64_t blockValues = uint64_t(m_impLen) * m_numChannels;
        const uint64_t next = blockValues - std::min(lookAheadSamples(), blockValues);
        if (!m_impFilterFollows)
            m_impFilter.reset();
        const std::span<const float> source(m_impGatherBuf.get(), n);
        if (next <= n) {
            scanned = KvlWaveStats::weightOverlapping(m_impFilter, source, std::span<float>(work, n),
                                                      std::size_t(next), take);
            m_impFilterFollows = scanned;
        } else {
            // The next block starts beyond what is weighted here (channel 0 of several): it starts afresh.
            scanned = KvlWaveStats::weight(m_impFilter, source, std::span<float>(work, n), take);
            m_impFilterFollows = false;
        }
    } else {
        m_impFilterFollows = false;
        const float *gather = m_impGatherBuf.get();
        for (unsigned int i = 0; i < n; ++i) {
            work[i] = gather[i];
            scan.take(gather[i]);
        }
        scanned = true;
    }
    if (!scanned) // the weighting could not run: the work copy is what it was
        for (unsigned int i = 0; i < n; ++i)
            scan.take(work[i]);
    const double mean = scan.sum / n;

    // 4, 5, 6. The reduction reads the envelope's values alone; the whole envelope, positions and all, is
    // made only where the analysis falls back on it (a reduction too coarse, or too few entries in the
    // second), not for every block.
    const std::span<const float> block(work, n);
    KvlImpulse::envelopeValues(block, kit.tops, a, mean, m_curFs, kit.values);
    const KvlImpulse::Layout layout(n, m_curFs);
    bool haveFull = false;
    const auto full = [&]() -> const KvlImpulse::Envelope & {
        if (!haveFull)
            KvlImpulse::envelopeFromTops(block, kit.tops, a, mean, m_curFs, kit.envelope);
        haveFull = true;
        return kit.envelope;
    };
    const KvlImpulse::Envelope *working
        = KvlImpulse::reduceValues(kit.values, layout, m_curFs, kit.reduced) ? &kit.reduced : &full();
    if (working->empty())
        return;
    const double mu = KvlImpulse::median(*working, kit.medianWork);

    // 7. Ambient from the medians of the last ten seconds; a padded block leaves them alone.
    if (m_ambientQueue.empty()) {
        m_ambientQueue.push_back(mu);
        m_ambientSum += mu;
    } else if (!padded) {
        m_ambientQueue.push_back(mu);
        if (m_ambientQueue.size() > 10) {
            m_ambientSum -= m_ambientQueue.front();
            m_ambientQueue.pop_front();
        }
        m_ambientSum += mu;
    }
    const std::size_t q = m_ambientQueue.size();
    const double A = q >= 2 ? m_ambientSum / double(q) / a : m_ambientSum / a;
    double ambientDb = A > kFloor ? 20 * std::log10(A) + L : A;

    // 8, 9.
    if (m_impSettings.impUseAmbientLvl()) {
        ambientDb = m_impSettings.impAmbientLvl();
        if (m_impSettings.impAmbientLvl() + m_impSettings.impDetectThresh() < m_impSettings.impAmbientLvl())
            emit signalAmbientLevelBelow();
    }
    const double D = std::pow(10.0, (m_impSettings.impDetectThresh() + ambientDb - L) * 0.05) * a;
    const double Z = std::pow(10.0, (m_impSettings.impResetThresh() + ambientDb - L) * 0.05) * a;

    // 10.
    std::size_t n1 = KvlImpulse::splitIndex(*working, m_curFs);
    if (n1 < 500) {
        working = &full();
        n1 = KvlImpulse::splitIndex(*working, m_curFs);
    }
    const KvlImpulse::Envelope &w = *working;

    // 11, 12. The 500-point level trace of the second.
    SImpulseStatistics record;
    auto levelOf = [&](double v) {
        return v / a > kFloor ? 20 * std::log10(v / a) + L : v / a;
    };
    auto setPoint = [&](int p, double v, double u) {
        record.levelTrace[p] = float(levelOf(v));
        record.pressureTrace[p] = float(v * P);
        record.positionTrace[p] = float(u);
        record.maxLevelDb = std::max(record.maxLevelDb, double(record.levelTrace[p]));
    };
    const std::size_t g = n1 / 500;
    std::size_t extra = 0;
    if (g >= 1) {
        extra = g * (n1 / g - 500);
        n1 -= n1 % g;
    }
    if (n1 > 0 && n1 < 500) {
        // Fewer entries than points: every point repeats the first entry.
        for (int p = 0; p < SImpulseStatistics::kTracePoints; ++p)
            setPoint(p, w[0].value, w[0].position);
    } else if (n1 > 0) {
        bool crossed = m_impCarry != 0;
        std::size_t i = 0;
        for (int p = 0; p < SImpulseStatistics::kTracePoints && i < n1; ++p) {
            const std::size_t b = (std::size_t(p) < extra && i < n1 - 1) ? 1 : 0;
            const std::size_t end = std::min(i + 1 + g + b, n1);
            double v = w[i].value, u = w[i].position;
            for (std::size_t e = i + 1; e < end; ++e) {
                if (crossed && w[e].value <= Z) {
                    v = w[e].value;
                    u = w[e].position;
                    crossed = false;
                    break;
                }
                if (!crossed && w[e].value >= D) {
                    v = w[e].value;
                    u = w[e].position;
                    crossed = true;
                    break;
                }
                if (w[e].value > v) {
                    v = w[e].value;
                    u = w[e].position;
                }
            }
            setPoint(p, v, u);
            i += g + b;
        }
    }
    record.positionTrace[0] = 0;

    // 13.
    const int64_t stamp = payload->eventKey()->timeStamp() - 1;
    record.ambient = A * a * P;
    record.detectThresh = D * P;
    record.resetThresh = Z * P;
    record.ambientDb = ambientDb;
    record.detectThreshDb = m_impSettings.impDetectThresh() + ambientDb;
    record.resetThreshDb = m_impSettings.impResetThresh() + ambientDb;
    record.numPoints = SImpulseStatistics::kTracePoints;
    record.timeStamp = uint32_t(stamp);
    record.seqNum = blockFirst;

    // 14. Detection over the working envelope.
    const std::size_t size = w.size();
    std::size_t i = m_impCarry != 0 ? KvlImpulse::splitIndex(w, m_impCarry) : 0;
    while (i < size && w[i].position < m_curFs) {
        if (w[i].value <= D) {
            ++i;
            continue;
        }
        const std::size_t i0 = i;
        const auto start = uint32_t(w[i].position);
        double peak = w[i].value;
        std::size_t j = i;
        uint32_t duration = 0;
        bool ranOut = false;
        bool done = false;
        while (!done) {
            peak = std::max(peak, w[j].value);
            const auto dur = uint32_t(w[j].position - start);
            if (w[j].value <= Z) {
                // Fallen to the reset threshold: held long enough, it ends here; risen again, it goes on.
                const uint32_t fall = dur;
                const double p0 = w[j].position;
                std::size_t k = j;
                bool rose = false;
                while (true) {
                    if (w[k].value > Z) {
                        rose = true;
                        break;
                    }
                    if (w[k].position - p0 >= Q || w[k].position - start > double(M) || k + 1 >= size)
                        break;
                    ++k;
                }
                if (rose && int64_t(fall) <= M) {
                    j = k + 1;
                    if (j >= size) {
                        duration = uint32_t(w[size - 1].position - start);
                        j = size;
                        ranOut = true;
                        done = true;
                    }
                    continue;
                }
                duration = fall;
                j = k;
                done = true;
            } else if (int64_t(dur) > M) {
                duration = dur;
                done = true;
            } else if (++j >= size) {
                duration = dur;
                ranOut = true;
                done = true;
            }
        }

        if (double(duration) < R) {
            i = j + 1;
            continue;
        }
        if (ranOut) {
            i = j + 1;
        } else {
            if (int64_t(duration) > M)
                emit impLengthWarning();
            // No impulse starts within 2 ms of this one's end.
            const int b = int(m_curFs * 0.001 * 2);
            std::size_t j2 = j + 1;
            if (b > 0) {
                while (j2 < size) {
                    const int d = int(w[j2].position - w[j].position);
                    ++j2;
                    if (d >= b)
                        break;
                }
            }
            i = j2 + 1;
        }

        // 15. Measures.
        const auto end = std::min<uint32_t>(uint32_t(w[i0].position + duration), n);
        if (end <= start)
            continue;
        SImpulseStatistics::SIMP imp;
        imp.peak = peak * P;
        imp.peakDb = peak / a > kFloor ? 20 * std::log10(peak / a) + L : peak / a;
        imp.number = ++m_impCounter;
        // The impulse's energy and the halves of its magnitude sum that the 90 % energy part starts from,
        // in one pass: the sums are chains of additions that wait on each other, and two passes of them
        // cost twice what one pass carrying both does.
        const auto mid = uint32_t((double(start) + double(end)) * 0.5);
        KvlWaveStats::EnergyScan energyScan(end - start);
        double left = 0, right = 0;
        for (uint32_t s = start; s < mid; ++s) {
            energyScan.take(work[s]);
            left += std::abs(double(work[s])) * a;
        }
        for (uint32_t s = mid; s < end; ++s) {
            energyScan.take(work[s]);
            right += std::abs(double(work[s])) * a;
        }
        KvlWaveStats::Moments moments;
        const double e = energyScan.finish(moments);
        imp.splRmsDb = KvlWaveStats::calcRMS(e, kFloor, L);
        const double exposure = double(end - start) / double(m_curFs) * e;
        imp.selDb = exposure > kFloor ? 10 * std::log10(exposure) + L : 0;
        imp.selCumDb = m_cumImpEnergy > kFloor ? 10 * std::log10(m_cumImpEnergy + exposure) + L : imp.selDb;
        m_cumImpEnergy += exposure;
        if (m_settings.timeWindow() > 0) {
            m_impKeepQueue.emplace_back(stamp, exposure);
            while (!m_impKeepQueue.empty()
                   && stamp - m_impKeepQueue.front().first > m_settings.timeWindow()) {
                m_cumImpEnergy -= m_impKeepQueue.front().second;
                m_impKeepQueue.pop_front();
            }
        }
        m_impWindowSelDb = imp.selCumDb;
        imp.startSample = start;
        imp.endSample = end;
        CalcOneThirdOct(&imp, 0, a, kFloor, true);

        // The 90 % energy part.
        const double total = left + right;
        const double low = left > 0 ? right / left * (0.05 * total) : std::numeric_limits<double>::infinity();
        const double high = 0.9 * total;
        imp.start90 = start;
        imp.end90 = end;
        double running = 0;
        for (uint32_t s = start; s < end; ++s) {
            running += std::abs(double(work[s])) * a;
            if (running >= low) {
                imp.start90 = s;
                break;
            }
        }
        running = 0;
        for (uint32_t s = imp.start90; s < end; ++s) {
            running += std::abs(double(work[s])) * a;
            if (running >= high) {
                imp.end90 = s;
                break;
            }
        }
        double &second = m_secondMaxMap.try_emplace(stamp, imp.peakDb).first->second;
        second = std::max(second, imp.peakDb);
        record.impulses.push_back(std::move(imp));
    }

    // 16. Per-second maxima, window SEL, carry.
    double &second = m_secondMaxMap.try_emplace(stamp, record.maxLevelDb).first->second;
    second = std::max(second, record.maxLevelDb);
    while (!m_secondMaxMap.empty() && stamp - m_secondMaxMap.begin()->first > m_settings.maxKeepInterv())
        m_secondMaxMap.erase(m_secondMaxMap.begin());
    if (!m_secondMaxMap.empty()) {
        double top = m_secondMaxMap.begin()->second;
        for (const auto &entry : m_secondMaxMap)
            top = std::max(top, entry.second);
        record.maxLevelDb = top;
    }
    if (record.impulses.empty() && m_cumImpEnergy > kFloor)
        m_impWindowSelDb = 10 * std::log10(m_cumImpEnergy) + L;
    record.windowSelDb = m_impWindowSelDb;
    if (m_settings.timeWindow() > 0) {
        bool removed = false;
        while (!m_impKeepQueue.empty() && stamp - m_impKeepQueue.front().first > m_settings.timeWindow()) {
            m_cumImpEnergy -= m_impKeepQueue.front().second;
            m_impKeepQueue.pop_front();
            m_impWindowSelDb = m_cumImpEnergy > kFloor ? 10 * std::log10(m_cumImpEnergy) + L : 0;
            removed = true;
        }
        if (removed && m_impKeepQueue.empty()) {
            m_cumImpEnergy = 0;
            m_impWindowSelDb = 0;
        }
    }
    m_impCarry = record.impulses.empty()
                     ? 0
                     : uint32_t(std::max<int64_t>(0, int64_t(record.impulses.back().endSample) - m_curFs));
    record.padded = padded;
    publishSums();
    emit impStatsReady(std::make_shared<SImpulseStatistics>(record), id);
}

void KvlWaveStreamProcessor::CalcOneThirdOct(SImpulseStatistics::SIMP *imp, unsigned char channel, double a,
                                             double floor, bool)
{
    const int32_t n = m_octFftSize;
    if (!imp || n <= 0 || channel >= m_chScales.size())
        return;
    // The window must lie inside the block: an FFT longer than the block (a device record with a higher rate
    // than the stream's) gives no levels.
    if (m_impWork.size() < m_impLen)
        return;
    const int64_t s0 = KvlImpulse::octaveWindowStart(imp->startSample, imp->endSample, m_impLen, n);
    if (s0 < 0)
        return;
    if (m_octFft.size() != uint32_t(n))
        m_octFft.resize(uint32_t(n));
    float *in = m_octFft.input();
    // The samples up to the block's end, then zeros: a count known before the loop lets it run in vectors.
    const auto count = std::size_t(std::min<int64_t>(n, int64_t(m_impLen) - s0));
    const float *window = m_impWork.data() + s0;
    for (std::size_t i = 0; i < count; ++i)
        in[i] = float(window[i] * a);
    std::fill(in + count, in + n, 0.0f);
    // The window is real: bins 0 … n/2 are its whole spectrum, and the bands read no further.
    std::complex<float> *spectrum = const_cast<std::complex<float> *>(m_octFft.transform());
    spectrum[0] = {};

    const double m = 10 * std::log10(2.0) - 20 * std::log10(double(n));
    const double c = m - m_chScales[channel].sensitivity;
    KvlImpulse::Bands bands = KvlImpulse::thirdOctaveLevels(
        std::span<const float>(reinterpret_cast<const float *>(spectrum), 2 * (std::size_t(n) / 2 + 1)), n,
        m_curFs, m_impSettings.bands(), c, floor);
    imp->bandLevels = bands.levels;
    imp->bandFreqs = bands.freqs;
    auto oct = std::make_shared<SImpulseOctStatistics>();
    oct->bandLevels = std::move(bands.levels);
    oct->bandFreqs = std::move(bands.freqs);
    emit impOctStatsReady(oct, m_devId);
}

// ---- configuration -----------------------------------------------------------------------------

void KvlWaveStreamProcessor::setSEParams(FFTMode fft, WAVEMode wave, const SSELSettings &settings,
                                         double initialCumExposure)
{
    if (deliveredToOwnThread([=, this] { setSEParams(fft, wave, settings, initialCumExposure); }))
        return;
    const int32_t interval = m_settings.timeInterval();
    const bool changed = settings != m_settings;
    if (changed)
        m_settings = settings;
    setCumSEL(initialCumExposure);
    if (uint8_t(fft) != m_fftMode.load()) {
        m_fftMode.store(uint8_t(fft));
        if (uint8_t(wave) != m_waveMode.load())
            m_waveMode.store(uint8_t(wave));
        calcCurFsTK();
    } else if (uint8_t(wave) != m_waveMode.load()) {
        m_waveMode.store(uint8_t(wave));
        calcCurFsTK();
    } else if (m_settings.timeInterval() != interval) {
        calcCurFsTK();
    }
    if (changed && m_statBlockLen != 0)
        designWeighting(m_seFilter, uint64_t(std::max(m_statBlockLen, 0)), m_seCutOffReported,
                        "sound exposure");
}

void KvlWaveStreamProcessor::setFFTReg(FFTMode mode)
{
    if (deliveredToOwnThread([=, this] { setFFTReg(mode); }))
        return;
    if (uint8_t(mode) == m_fftMode.load())
        return;
    m_fftMode.store(uint8_t(mode));
    calcCurFsTK();
}

void KvlWaveStreamProcessor::setWAVEReg(WAVEMode mode)
{
    if (deliveredToOwnThread([=, this] { setWAVEReg(mode); }))
        return;
    if (uint8_t(mode) == m_waveMode.load())
        return;
    m_waveMode.store(uint8_t(mode));
    calcCurFsTK();
}

void KvlWaveStreamProcessor::setTimeInterv(int tenths)
{
    if (deliveredToOwnThread([=, this] { setTimeInterv(tenths); }))
        return;
    if (tenths == m_settings.m_timeInterval)
        return;
    m_settings.m_timeInterval = tenths;
    calcCurFsTK();
}

void KvlWaveStreamProcessor::setTimeWindow(int seconds)
{
    if (deliveredToOwnThread([=, this] { setTimeWindow(seconds); }))
        return;
    m_settings.m_timeWindow = seconds;
}

void KvlWaveStreamProcessor::setAdjacent(bool adjacent)
{
    if (deliveredToOwnThread([=, this] { setAdjacent(adjacent); }))
        return;
    m_adjacent = adjacent;
}

void KvlWaveStreamProcessor::setLogSoundExposureMode(HylLogMode mode)
{
    if (deliveredToOwnThread([=, this] { setLogSoundExposureMode(mode); }))
        return;
    m_logSEMode = mode;
}

void KvlWaveStreamProcessor::setStreamSoundExposure(bool on)
{
    if (deliveredToOwnThread([=, this] { setStreamSoundExposure(on); }))
        return;
    if (on == m_streamSE)
        return;
    m_streamSE = on;
    if (!on)
        return;
    if (!m_statBuf.exists())
        allocate(m_statBuf, statBufCapacity());
    if (!m_statSpillBuf.exists())
        allocate(m_statSpillBuf, scratchStart(procBufCapacity(), m_numChannels));
}

void KvlWaveStreamProcessor::setCumSEL(double exposure)
{
    if (deliveredToOwnThread([=, this] { setCumSEL(exposure); }))
        return;
    m_sel.cumSEL = exposure;
    m_sel.queue.clear();
    publishSums();
}

void KvlWaveStreamProcessor::setDequeSEL(std::shared_ptr<std::deque<double>> queue)
{
    if (deliveredToOwnThread([=, this] { setDequeSEL(queue); }))
        return;
    m_sharedSelQueue = std::move(queue);
}

void KvlWaveStreamProcessor::setStartSEZero()
{
    if (deliveredToOwnThread([this] { setStartSEZero(); }))
        return;
    m_sel.cumSEL = 0;
    publishSums();
}

void KvlWaveStreamProcessor::setImpulseParams(const CImpDetectSettings &settings)
{
    if (deliveredToOwnThread([=, this] { setImpulseParams(settings); }))
        return;
    const int32_t before = m_impSettings.maxImpTime();
    m_impSettings = settings;
    if (m_impSettings.maxImpTime() != before)
        calcCurFsImpulse();
}

void KvlWaveStreamProcessor::sewtMaxImpTime(int ms)
{
    if (deliveredToOwnThread([=, this] { sewtMaxImpTime(ms); }))
        return;
    if (ms == m_impSettings.maxImpTime())
        return;
    m_impSettings.setMaxImpTime(ms);
    calcCurFsImpulse();
}

void KvlWaveStreamProcessor::setLogImpulseMode(HylLogMode mode)
{
    if (deliveredToOwnThread([=, this] { setLogImpulseMode(mode); }))
        return;
    m_impSettings.setLogImpulseMode(mode);
}

void KvlWaveStreamProcessor::setCumImpSEL(double exposure)
{
    if (deliveredToOwnThread([=, this] { setCumImpSEL(exposure); }))
        return;
    m_cumImpEnergy = exposure;
    m_impKeepQueue.clear();
    publishSums();
}

void KvlWaveStreamProcessor::updateDeviceInfo(HylDevice device)
{
    if (deliveredToOwnThread([=, this] { updateDeviceInfo(device); }))
        return;
    if (device.deviceId() != m_devId)
        return;
    const bool sameRate = device.jobSettings().realWavRate() == m_device.jobSettings().realWavRate();
    m_device = device;
    if (!sameRate)
        calcFftPlanPar(device);
}

void KvlWaveStreamProcessor::updateDevAliasInfo(const HylDeviceId &id)
{
    if (deliveredToOwnThread([=, this] { updateDevAliasInfo(id); }))
        return;
    if (id != m_devId)
        return;
    m_devId.setAlias(id.alias());
    m_device.setAlias(id.alias());
}

void KvlWaveStreamProcessor::setBuffsToNull()
{
    if (deliveredToOwnThread([this] { setBuffsToNull(); }))
        return;
    m_procBuf.zero();
    m_procBufInt.zero();
    if (m_fftMode.load() == FFT_PROC_RAW_WAVE) {
        m_waveBuf.zero();
        m_waveSpillBuf.zero();
    }
    if (m_fftMode.load() == FFT_PROC_CLICKS) {
        m_clickBuf.zero();
        m_clickSpillBuf.zero();
    }
    if (isStatsProc()) {
        m_statBuf.zero();
        m_statSpillBuf.zero();
    }
    for (Buffer<float> *b : {&m_impGatherBuf, &m_impSpillBuf})
        b->zero();
    resetData();
}

void KvlWaveStreamProcessor::resetContrData()
{
    if (deliveredToOwnThread([this] { resetContrData(); }))
        return;
    m_statFill = m_waveFill = m_clickFill = 0;
    restartImpulseRun();
    m_impLastTime = 0;
    m_impCarry = 0;
    m_impNumbering.reset();
    m_impHaveSeq = false;
}

void KvlWaveStreamProcessor::prepareFilterSE(int n)
{
    if (deliveredToOwnThread([=, this] { prepareFilterSE(n); }))
        return;
    designWeighting(m_seFilter, uint64_t(std::max(n, 0)), m_seCutOffReported, "sound exposure");
}
