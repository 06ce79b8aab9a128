#include "acoustics/KvlWaveStreamProcessor.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

#include <liquid/liquid.h>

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

constexpr uint8_t kModeStatistics = 2;
constexpr uint8_t kModeRawWave = 3;
constexpr uint8_t kModeClicks = 9;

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

uint8_t payloadChannels(const HylStreamDataPayload &payload)
{
    return payload.numChannels() ? payload.numChannels() : 1;
}

} // namespace

template<typename T>
void KvlWaveStreamProcessor::Buffer<T>::zero()
{
    if (data)
        std::fill_n(data.get(), size, T(0));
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
    if (QThread::currentThread() == thread())
        return false;
    QMetaObject::invokeMethod(this, std::forward<F>(call), Qt::QueuedConnection);
    return true;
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
    return m_fftMode.load() == kModeStatistics || m_logSEMode == 1 || m_streamSE;
}

bool KvlWaveStreamProcessor::isWeightingOn() const
{
    return m_settings.IRFilterPar().irType != 0;
}

bool KvlWaveStreamProcessor::isSEWeighting() const
{
    return isWeightingOn() && m_seFilter.isDesigned();
}

// ---- sizing ------------------------------------------------------------------------------------

template<typename T>
bool KvlWaveStreamProcessor::allocate(Buffer<T> &buffer, uint64_t count)
{
    buffer.release();
    if (count <= kMaxBufferSamples) {
        try {
            buffer.data = std::make_unique<T[]>(std::size_t(count));
            buffer.size = uint32_t(count);
            return true;
        } catch (const std::bad_alloc &) {
            buffer.release();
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

void KvlWaveStreamProcessor::calcCurFsTK()
{
    for (Buffer<float> *b :
         {&m_procBuf, &m_statBuf, &m_statSpillBuf, &m_statFilterBuf, &m_waveBuf, &m_waveSpillBuf,
          &m_impGatherBuf, &m_impWorkBuf, &m_impSpillBuf, &m_impFilterBuf})
        b->release();
    for (Buffer<int32_t> *b : {&m_procBufInt, &m_clickBuf, &m_clickSpillBuf})
        b->release();
    if (m_curFs == 0)
        return;

    m_sizingReported = false;
    allocate(m_procBuf, procBufCapacity());
    allocate(m_procBufInt, procBufCapacity());
    calcCurFsImpulse();
    if (m_fftMode.load() == kModeRawWave) {
        allocate(m_waveBuf, waveBufCapacity());
        allocate(m_waveSpillBuf, waveBufCapacity());
    }
    if (m_fftMode.load() == kModeClicks) {
        allocate(m_clickBuf, waveBufCapacity());
        allocate(m_clickSpillBuf, waveBufCapacity());
    }
}

void KvlWaveStreamProcessor::calcCurFsImpulse()
{
    m_impBufSeconds = m_impSettings.maxImpTime() * 0.001 + 1;
    const int64_t product = int64_t(m_curFs) * std::max<int32_t>(m_settings.timeInterval(), 0);
    m_statBlockLen = int32_t(std::min<double>(double(product) * 0.1, std::numeric_limits<int32_t>::max()));
    m_impLen = uint32_t(std::min<uint64_t>(truncatedCount(m_curFs * m_impBufSeconds), kMaxBufferSamples + 1));

    if (isStatsProc()) {
        allocate(m_statBuf, statBufCapacity());
        allocate(m_statSpillBuf, procBufCapacity());
        allocate(m_statFilterBuf, statFilterBufCapacity());
    }
    allocate(m_impGatherBuf, uint64_t(m_numChannels) * m_impLen);
    allocate(m_impWorkBuf, uint64_t(m_numChannels) * m_impLen);
    allocate(m_impSpillBuf, procBufCapacity());
    allocate(m_impFilterBuf, truncatedCount(double(uint64_t(m_numChannels) * m_impLen) * 1.15));
    designWeighting(m_impFilter, m_impLen, m_impCutOffReported, "impulse");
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
    if (m_octFftPlan) {
        fft_destroy_plan(m_octFftPlan);
        m_octFftPlan = nullptr;
    }
    m_octFftIn.clear();
    m_octFftIn.shrink_to_fit();
    m_octFftOut.clear();
    m_octFftOut.shrink_to_fit();
}

void KvlWaveStreamProcessor::calcFftPlanPar(const HylDevice &device)
{
    // Formed wide: in 32 bits a high rate with a long impulse time wraps into a wrong, small size.
    uint64_t n = uint64_t(device.jobSettings().realWavRate())
                 * uint64_t(std::max(m_impSettings.maxImpTime(), 0)) / 1000;
    if (n > kMaxOctFftSize) {
        report(QStringLiteral("a third-octave FFT of %1 points is beyond the limit; none is made.").arg(n));
        n = 0;
    }
    if (int64_t(n) == m_octFftSize)
        return;
    m_octFftSize = int32_t(n);
    releaseFftPlan();
    if (n == 0)
        return;
    m_octFftIn.assign(n, {});
    m_octFftOut.assign(n, {});
    m_octFftPlan = fft_create_plan(unsigned(n), reinterpret_cast<liquid_float_complex *>(m_octFftIn.data()),
                                   reinterpret_cast<liquid_float_complex *>(m_octFftOut.data()),
                                   LIQUID_FFT_FORWARD, 0);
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
    if (m_curFs != rate || !m_sharedSamples)
        m_sharedSamples = std::make_shared<double[]>(rate);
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
    case 2:
        code = HylStreamType(1);
        break;
    case 3:
        code = HylStreamType(4);
        break;
    case 4:
    case 5:
        code = HylStreamType(6);
        break;
    case 9:
        code = HylStreamType(8);
        break;
    default:
        break;
    }
    if (m_waveMode.load() == 1)
        code = HylStreamType(6);
    republished->m_streamType = code;
    emit streamHeaderReady(republished, id, std::make_shared<HylDevice>(m_device));

    // 2, 3. Only a waveform header of this device with something new configures.
    const auto &wav = header->streamSetupChunk().wavSetup();
    if (!wav)
        return;
    const uint32_t rate = wav->sampleRate();
    if (m_curFs == rate && !(m_logSEMode == 1 || m_streamSE || m_impSettings.logImpulseMode() == 1))
        return;
    if (!(header->m_streamType == HylStreamWaveform || header->m_streamType == HylStreamWaveformScan))
        return;
    if (id != m_devId)
        return;

    // 4, 5.
    const uint8_t n = header->numChannels() ? header->numChannels() : 1;
    if (!(m_curFs == rate && n == m_numChannels && m_procBuf.exists() && m_procBufInt.exists())) {
        // 6, 7.
        m_numChannels = n;
        const uint8_t mode = m_fftMode.load();
        if (mode == kModeRawWave || mode == kModeClicks) {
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
        m_statFill = m_waveFill = m_clickFill = m_impFill = 0;
        m_impLastTime = 0;
        m_impCarry = 0;
    }
}

void KvlWaveStreamProcessor::handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId id)
{
    if (!payload
        || !(payload->m_streamType == HylStreamWaveform || payload->m_streamType == HylStreamWaveformScan))
        return;
    if (id != m_devId || !m_procBuf.exists() || !m_procBufInt.exists())
        return;
    const auto key = payload->eventKey();
    const auto chunk = payload->data();
    if (!key || !chunk)
        return;
    const uint8_t mode = m_fftMode.load();
    const bool statsMissing = !m_statBuf.exists() || !m_statSpillBuf.exists();
    if (mode == kModeStatistics) {
        if (statsMissing)
            return;
    } else if (((m_logSEMode == 1 || m_streamSE) && statsMissing)
               || (mode == kModeRawWave && (!m_waveBuf.exists() || !m_waveSpillBuf.exists()))
               || (mode == kModeClicks && (!m_clickBuf.exists() || !m_clickSpillBuf.exists()))) {
        return;
    }
    if (!m_impGatherBuf.exists() || !m_impWorkBuf.exists() || !m_impSpillBuf.exists() || m_curFs == 0)
        return;
    if (m_chScales.empty())
        return;
    const uint32_t k = chunk->numSamples();
    // The unpacking writes samples × the payload's channel count values: both must fit.
    if (k > procBufCapacity() || uint64_t(k) * payloadChannels(*payload) > m_procBuf.size)
        return;

    unpackWAVData<float>(std::const_pointer_cast<const HylStreamDataPayload>(payload), m_procBuf.get(), 0, 0);
    if (mode == kModeClicks)
        unpackWAVData<int>(std::const_pointer_cast<const HylStreamDataPayload>(payload), m_procBufInt.get(),
                           0, 0);

    if (isStatsProc())
        fillBlock(payload, id, BlockKind::Statistics, m_statBuf, m_statSpillBuf, m_procBuf.get(),
                  uint32_t(std::max(m_statBlockLen, 0)), m_statFill);
    if (mode == kModeRawWave)
        fillBlock(payload, id, BlockKind::RawWave, m_waveBuf, m_waveSpillBuf, m_procBuf.get(), m_curFs,
                  m_waveFill);
    if (mode == kModeClicks)
        fillBlock(payload, id, BlockKind::Clicks, m_clickBuf, m_clickSpillBuf, m_procBufInt.get(), m_curFs,
                  m_clickFill);
    impulseData(payload, id);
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
    // payload bigger than the spill buffer is never written.
    if (f == 0 || f > block.size || k > spill.size)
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
        break; // the click detector builds on this frame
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
    m_impFill = 0;
    m_impLastTime = 0;
    m_impCarry = 0;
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
    Buffer<float> *work = type == SoundExposureFilter ? &m_statFilterBuf : &m_impFilterBuf;
    if (!filter || !work->exists())
        return;
    KvlWaveStats::weight(*filter, std::span<const float>(source, std::size_t(count)),
                         std::span<float>(target, std::size_t(count)),
                         std::span<float>(work->get(), work->size));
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
            KvlWaveStats::weight(m_seFilter, block, block,
                                 std::span<float>(m_statFilterBuf.get(), m_statFilterBuf.size));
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

void KvlWaveStreamProcessor::impulseData(std::shared_ptr<HylStreamDataPayload>, HylDeviceId) {}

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
        allocate(m_statSpillBuf, procBufCapacity());
    if (!m_statFilterBuf.exists())
        allocate(m_statFilterBuf, statFilterBufCapacity());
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
    if (m_fftMode.load() == kModeRawWave) {
        m_waveBuf.zero();
        m_waveSpillBuf.zero();
    }
    if (m_fftMode.load() == kModeClicks) {
        m_clickBuf.zero();
        m_clickSpillBuf.zero();
    }
    if (isStatsProc()) {
        m_statBuf.zero();
        m_statSpillBuf.zero();
        m_statFilterBuf.zero();
    }
    for (Buffer<float> *b : {&m_impGatherBuf, &m_impWorkBuf, &m_impSpillBuf, &m_impFilterBuf})
        b->zero();
    resetData();
}

void KvlWaveStreamProcessor::resetContrData()
{
    if (deliveredToOwnThread([this] { resetContrData(); }))
        return;
    m_statFill = m_waveFill = m_clickFill = 0;
    m_impFill = 0;
    m_impLastTime = 0;
    m_impCarry = 0;
}

void KvlWaveStreamProcessor::prepareFilterSE(int n)
{
    if (deliveredToOwnThread([=, this] { prepareFilterSE(n); }))
        return;
    designWeighting(m_seFilter, uint64_t(std::max(n, 0)), m_seCutOffReported, "sound exposure");
}
