/*
 * Turns a device's waveform payloads into a spectrum stream computed on the host. handleStreamData
 * collects raw bytes in a ring and cutFrame takes a transform length at a time from it; calculate
 * unpacks the samples and finds their DC, calculateFFT builds overlapping windowed frames, and
 * accumulate combines their powers until a spectrum is due and goes out behind a synthesised
 * header. Incoming headers supply the rates and scaling that the levels depend on. The setters
 * repost themselves to the object's thread, and recalcFFTPrm rebuilds the buffers that depend on
 * the length. Data is taken only while m_numPtsFft equals the shared length in FFT_Params_WAV.
 */
#include "acoustics/KvlLocalSpectrumProcessor.h"

#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "acoustics/KvlThreadDelivery.h"
#include "common/KvlCpuFeatures.h"
#include "common/KvlLog.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/protocol/HylSampleUnpack.h"

namespace {

const std::string kNoFilterFile
    = "There is no FFT ambient noise filter file or the device FFT sample rate isn't "
      "equal to the noise filter sample rate.";
const std::string kRateMismatch = "The device FFT sample rate isn't equal to the noise filter sample rate.";
const std::string kLengthMismatch = "The program FFT length isn't equal to the noise filter FFT length.";

bool isWaveStream(HylStreamType type)
{
    return type == HylStreamWaveform || type == HylStreamWaveformScan;
}

// acc[k] += power[k] · share for k < n. In double: sums of single-precision powers keep far more than the
// powers' own precision, and the loop vectorises (a long double one would not).
inline void addShares(double *acc, const float *power, double share, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k)
        acc[k] += power[k] * share;
}

// acc[k] += (power[k] − acc[k]) / weight for k < n: the running filter of the filtered processing type. A
// division per bin, which the wider vectors halve.
inline void addFiltered(double *acc, const float *power, double weight, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k)
        acc[k] += (power[k] - acc[k]) / weight;
}

#ifdef KVL_HAS_AVX2_VARIANTS
// Gives the same loop a second body built for AVX2, so the arithmetic stays in one place. Call it
// only after kvlHaveAvx2() has said yes, as accumulate does: a processor without these
// instructions faults on them.
KVL_TARGET_AVX2 void addSharesAvx2(double *acc, const float *power, double share, uint32_t n)
{
    addShares(acc, power, share, n);
}

KVL_TARGET_AVX2 void addFilteredAvx2(double *acc, const float *power, double weight, uint32_t n)
{
    addFiltered(acc, power, weight, n);
}
#endif

} // namespace

KvlLocalSpectrumProcessor::FftBuffer::FftBuffer(uint32_t bins)
{
    // Each slot holds one value per bin, which SaveFft and SendFftStreamData rely on when they
    // copy m_bins values. A change of m_bins therefore needs a new buffer, which recalcFFTPrm
    // makes.
    for (auto &slot : spectra)
        slot.assign(bins, 0.0);
}

KvlLocalSpectrumProcessor::KvlLocalSpectrumProcessor(const HylDevice &device, QObject *parent)
    : QObject(parent)
    , m_devId(device.deviceId())
    , m_devType(device.deviceId().devType())
    , m_serial(device.deviceId().serialNo())
    , m_device(device)
    , m_jobSettings(device.jobSettings())
{
    kvlRegisterAcousticsMetaTypes();
    const SFFT_PARAMS params = FFT_Params_WAV.snapshot();
    m_biquad = params.biquadFFT;
    m_numPtsFft = params.ptsPerFft;
    m_bins = m_numPtsFft / 2 + 1;
    updateBandBins();
    applySampleRate(m_jobSettings.realWavRate());
    // May settle on a shorter length than the one asked for, so m_numPtsFft and m_bins above are
    // provisional until this returns. It reads the rate from m_jobSettings, which the initialiser
    // list has already filled.
    recalcFFTPrm(params.ptsPerFft);
    m_refLevel = int16_t(m_jobSettings.fftRef());
    m_samplesPerSpectrum = m_jobSettings.fftAccum() * params.ptsBtwFft;
    m_procType = int16_t(m_jobSettings.fftProcType());
    m_weighting = m_jobSettings.fftWeight();
    m_temperature = int16_t(device.temperature());
    m_humidity = int16_t(device.humidity());
    m_headerSensitivity = int16_t(device.sensitivity());
}

KvlLocalSpectrumProcessor::~KvlLocalSpectrumProcessor() = default;

// True means the call was handed to the object's own thread and the caller must return at once.
// The setters pass a lambda that calls the same setter again; there this returns false and the
// body runs. The lambdas capture by value, so the arguments outlive the caller's return.
template<typename F>
bool KvlLocalSpectrumProcessor::deliveredToOwnThread(F &&call)
{
    return kvlDeliveredToOwnThread(this, std::forward<F>(call));
}

// ---- configuration ----------------------------------------------------------------------------------

void KvlLocalSpectrumProcessor::applySampleRate(unsigned int rate)
{
    // The FFT rate follows the wave rate here; a header with an FFT setup chunk may set m_fftRate
    // apart from it afterwards.
    m_fftRate = m_wavRate = rate;
    m_accumCount = uint16_t(calcFftAccumOvL(rate, 0));
}

void KvlLocalSpectrumProcessor::setSampleRate(unsigned int rate)
{
    if (deliveredToOwnThread([=, this] { setSampleRate(rate); }))
        return;
    applySampleRate(rate);
    recalcFFTPrm(m_numPtsFft);
    // recalcFFTPrm ends in checkNoiseFFTL, which may just have switched the mode off for a wrong
    // length. Testing the mode after it keeps a second message from following the first.
    if (m_noiseFiltMode != NoiseFilterCheck && m_noiseFiltMode != NoiseFilterSubtract)
        return;
    if (m_noiseFilter && uint32_t(m_noiseFilter->rate()) != m_wavRate)
        emitNoNoiseFilter(kRateMismatch
                          + ", noise filter has: " + std::to_string(uint32_t(m_noiseFilter->rate())));
    else if (!m_noiseFilter && m_noiseFiltMode == NoiseFilterSubtract)
        emitNoNoiseFilter(kNoFilterFile);
}

void KvlLocalSpectrumProcessor::emitNoNoiseFilter(const std::string &message)
{
    // Switched off before the signal goes out, so that a directly connected slot which sets a new
    // mode does not have it overwritten on return.
    m_noiseFiltMode = NoiseFilterOff;
    emit signalNoNoiseFltr(message, m_devId);
}

void KvlLocalSpectrumProcessor::setNumPtsFft(unsigned int n)
{
    if (deliveredToOwnThread([=, this] { setNumPtsFft(n); }))
        return;
    // An unchanged length is left alone, because recalcFFTPrm throws away the held samples and the
    // accumulated powers.
    if (n != m_numPtsFft)
        recalcFFTPrm(n);
}

void KvlLocalSpectrumProcessor::setFftProcType(HylFftProc type)
{
    if (deliveredToOwnThread([=, this] { setFftProcType(type); }))
        return;
    if (int16_t(type) == m_procType)
        return;
    m_procType = int16_t(type);
    // Clears the accumulated powers: a partial mean, a peak and a running filter value are
    // different quantities and must not be continued as one another.
    recalcFFTPrm(m_numPtsFft);
}

void KvlLocalSpectrumProcessor::setDevSettings(const HylJobSettings &settings)
{
    if (deliveredToOwnThread([=, this] { setDevSettings(settings); }))
        return;
    // The old type is read before the merge overwrites it. The merge in turn has to come before
    // recalcFFTPrm, which takes the rate and the accumulation count from m_jobSettings.
    const HylFftProc before = m_jobSettings.fftProcType();
    m_jobSettings.mergeMap(settings.map());
    if (m_jobSettings.fftProcType() != before) {
        m_procType = int16_t(m_jobSettings.fftProcType());
        recalcFFTPrm(m_numPtsFft);
    }
    if (m_jobSettings.realWavRate() != m_wavRate)
        setSampleRate(m_jobSettings.realWavRate());
}

void KvlLocalSpectrumProcessor::updateBandBins()
{
    const SFFT_PARAMS params = FFT_Params_WAV.snapshot();
    // The bin limits depend on the power settings and on the shared FFT parameters, so this runs
    // after a change of either. produceSpectrum treats both limits as inclusive.
    m_lowBin = m_signalPower.getMinBinIndWave();
    m_highBin = m_signalPower.getMaxBinIndWave(int(params.numBins));
}

void KvlLocalSpectrumProcessor::setSignalPowerSet(const CSignalPowerSettings &settings)
{
    if (deliveredToOwnThread([=, this] { setSignalPowerSet(settings); }))
        return;
    m_signalPower = settings;
    updateBandBins();
}

void KvlLocalSpectrumProcessor::setNoiseFilter(std::shared_ptr<KvlNoiseFilter> filter)
{
    if (deliveredToOwnThread([=, this] { setNoiseFilter(filter); }))
        return;
    // The filter is assigned into an object the processor holds itself, not shared by pointer with
    // the caller. A null filter keeps what is held; if nothing was held, a blank filter at 2000
    // S/s stays in place.
    if (!m_noiseFilter)
        m_noiseFilter = std::make_shared<KvlNoiseFilter>(m_devId, QString(), SampRate(2000));
    if (filter)
        *m_noiseFilter = *filter;
}

void KvlLocalSpectrumProcessor::setNoiseFiltMode(NOISE_FILTER_MODE mode, const QString &folder)
{
    if (deliveredToOwnThread([=, this] { setNoiseFiltMode(mode, folder); }))
        return;
    // Stored first, because the checks below may turn it back to off through emitNoNoiseFilter.
    m_noiseFiltMode = mode;
    if (mode != NoiseFilterCheck && mode != NoiseFilterSubtract)
        return;
    // The folder matters only while no filter is held; once there is one, a later call with
    // another folder does not read again. A failed read leaves m_noiseFilter null, so the next
    // call tries anew.
    if (!m_noiseFilter) {
        auto filter = std::make_shared<KvlNoiseFilter>(m_devId, folder, SampRate(2000));
        filter->setIfDeviceFFT(false);
        if (!filter->read(int(m_wavRate))) {
            emitNoNoiseFilter(kNoFilterFile);
            return;
        }
        filter->calcAvg();
        m_noiseFilter = filter;
    }
    // Rate and length are tested separately, so a filter that is wrong in both gives two messages.
    if (uint32_t(m_noiseFilter->rate()) != m_wavRate)
        emitNoNoiseFilter(kRateMismatch);
    if (m_noiseFilter->numPts() != m_numPtsFft)
        emitNoNoiseFilter(kLengthMismatch);
}

void KvlLocalSpectrumProcessor::checkNoiseFFTL()
{
    if (deliveredToOwnThread([this] { checkNoiseFFTL(); }))
        return;
    if (!m_noiseFilter)
        return;
    // Subtraction pairs the filter's levels with the spectrum bin by bin, so another length ends
    // it. In check mode the filter is told the new length instead and the mode stays.
    if (m_noiseFiltMode == NoiseFilterSubtract && m_noiseFilter->numPts() != m_numPtsFft)
        emitNoNoiseFilter(kLengthMismatch);
    else if (m_noiseFiltMode == NoiseFilterCheck)
        m_noiseFilter->setNumPts(m_numPtsFft);
}

bool KvlLocalSpectrumProcessor::isNoiseFiltered() const
{
    // The size test guards produceSpectrum, which reads data()[k] for k up to m_bins − 1.
    // SendFftStreamData marks its payloads by this same test, so the mark and the subtraction go
    // by one rule.
    return m_noiseFiltMode == NoiseFilterSubtract && m_noiseFilter && m_noiseFilter->data().size() >= m_bins;
}

void KvlLocalSpectrumProcessor::setBiquad_FFT(bool on)
{
    if (deliveredToOwnThread([=, this] { setBiquad_FFT(on); }))
        return;
    m_biquad = on;
}

void KvlLocalSpectrumProcessor::setWAVEReg(WAVEMode mode)
{
    if (deliveredToOwnThread([=, this] { setWAVEReg(mode); }))
        return;
    m_waveMode = uint8_t(mode);
}

void KvlLocalSpectrumProcessor::setFFTReg(FFTMode mode)
{
    if (deliveredToOwnThread([=, this] { setFFTReg(mode); }))
        return;
    m_fftMode = uint8_t(mode);
}

void KvlLocalSpectrumProcessor::setRefType(eReferenceType type)
{
    if (deliveredToOwnThread([=, this] { setRefType(type); }))
        return;
    m_refType = type;
}

void KvlLocalSpectrumProcessor::handleEnableAudio(bool audioEnabled, int serialDev, int)
{
    if (deliveredToOwnThread([=, this] { handleEnableAudio(audioEnabled, serialDev, 0); }))
        return;
    // A request names one serial number or all devices; one for another device leaves this
    // processor's audio state as it is.
    if (serialDev != KvlAudio::kAllDevices && serialDev != int(m_serial))
        return;
    m_audioEnabled = audioEnabled;
    m_audioSerial = serialDev;
    // Drops the part of a second left from earlier listening, so that the first block sent after
    // switching on does not begin with old sound.
    m_audio.clear();
}

void KvlLocalSpectrumProcessor::updateDeviceInfo(HylDevice device)
{
    if (deliveredToOwnThread([=, this] { updateDeviceInfo(device); }))
        return;
    const HylDeviceId id = device.deviceId();
    if (!(id == m_devId))
        return;
    // Only the processing type and the alias are taken from the device here; the job settings held
    // by the processor stay as they are.
    if (int16_t(device.jobSettings().fftProcType()) != m_procType) {
        m_procType = int16_t(device.jobSettings().fftProcType());
        recalcFFTPrm(m_numPtsFft);
    }
    m_devId.setAlias(id.alias());
    m_device.setAlias(id.alias());
}

void KvlLocalSpectrumProcessor::updateDevAliasInfo(HylDeviceId devId)
{
    if (deliveredToOwnThread([=, this] { updateDevAliasInfo(devId); }))
        return;
    if (!(devId == m_devId))
        return;
    m_devId.setAlias(devId.alias());
    m_device.setAlias(devId.alias());
}

// ---- geometry ---------------------------------------------------------------------------------------

void KvlLocalSpectrumProcessor::recalcFFTPrm(unsigned int n)
{
    if (deliveredToOwnThread([=, this] { recalcFFTPrm(n); }))
        return;
    // A length of zero is ignored and the present geometry kept: it would give empty frames and a
    // logarithm of zero below.
    if (n == 0)
        return;
    m_numPtsFft = n;
    const uint32_t rate = m_jobSettings.realWavRate();
    // Halves the length until it fits the larger of the rate and 1024. For 4096 points at 2000
    // S/s, 4096 and then 2048 are too long and 1024 stays; at 500 S/s the floor of 1024 gives the
    // same. Unless the shared length is the one signalled, lengthMatches turns payloads away.
    if (rate < n) {
        while (std::max<uint32_t>(rate, 1024) < m_numPtsFft)
            m_numPtsFft /= 2;
        emit signalFFTLNotFit(m_numPtsFft, m_devId);
    }
    const uint32_t N = m_numPtsFft;
    // A real signal's spectrum is complete from bin 0 to N / 2 inclusive: 1025 bins for 2048
    // points.
    m_bins = N / 2 + 1;
    // Takes the transform's growth with its length out of the levels: about −66.2 dB for 2048
    // points.
    m_lengthDb = -20.0 * std::log10(double(N));
    m_accumCount = uint16_t(calcFftAccumOvL(rate, 0));

    const SFFT_PARAMS params = FFT_Params_WAV.snapshot();
    // From here on the arrays sized by N or by m_bins are replaced together. The loops over them
    // use these two numbers as their bounds, so leaving one array at its old size would make them
    // run past its end.
    m_window.assign(N, 0.0);
    m_frames.assign(N, 0.0);
    m_acc.assign(m_bins, 0.0);
    m_input.assign(N, 0.0);
    m_spectrum.assign(m_bins, 0.0);
    m_samplesPerSpectrum = m_jobSettings.fftAccum() * params.ptsBtwFft;
    // Fills m_window over its present size, so it has to follow the assign above.
    calcFftWindow();
    m_stFftBuffer = std::make_unique<FftBuffer>(m_bins);
    m_fft.resize(N);
    // Room for two spectra, as calculateFFT transforms frames in pairs: the second starts at
    // m_bins.
    m_powers.assign(2 * std::size_t(m_bins), 0.0f);
    // The partly filled frame belonged to the old length; with zero here, calculate takes its
    // start numbers afresh from the next cut.
    m_fill = 0;
    updateBandBins();
    resetCData();
    // Comes last, as it compares the filter with the length just settled and may emit a signal.
    checkNoiseFFTL();
}

void KvlLocalSpectrumProcessor::calcFftWindow()
{
    const std::size_t n = m_window.size();
    if (n == 0)
        return;
    if (n == 1) {
        m_window[0] = 0.0; // a one-point symmetric window has no span to rise over
        return;
    }
    // A symmetric Hann window, zero at both ends: five points give 0, 0.5, 1, 0.5, 0. Dividing by
    // n − 1 is what puts the last zero on the last point, and why one point is handled apart.
    for (std::size_t i = 0; i < n; ++i)
        m_window[i] = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * double(i) / double(n - 1)));
}

void KvlLocalSpectrumProcessor::resetCData()
{
    m_ring.clear();
    m_means.clear();
    // Must go to zero together with m_means: calculate subtracts the means it drops from this sum,
    // and a stale sum would shift the DC of later cuts.
    m_meanSum = 0;
    std::fill(m_acc.begin(), m_acc.end(), 0.0);
}

void KvlLocalSpectrumProcessor::resetData()
{
    if (deliveredToOwnThread([this] { resetData(); }))
        return;
    resetCData();
}

// ---- stream operations ------------------------------------------------------------------------------

bool KvlLocalSpectrumProcessor::isActive() const
{
    // A spectrum is needed for the spectrogram, and for the third-octave display in two of its FFT
    // modes. Otherwise headers and payloads are ignored on arrival and not stored for later.
    return m_waveMode == WAVE_DISP_SPECTROGRAM
           || (m_waveMode == WAVE_DISP_THIRD_OCTAVE
               && (m_fftMode == FFT_DISP_SPECTRUM || m_fftMode == FFT_DISP_MULTIPLE_FFT));
}

bool KvlLocalSpectrumProcessor::acceptsPayload(const HylStreamMessagePayload *payload,
                                               const HylDeviceId &id) const
{
    return isActive() && payload && isWaveStream(payload->m_streamType) && id == m_devId;
}

bool KvlLocalSpectrumProcessor::lengthMatches()
{
    // A fresh look at the shared length each time: processing stops and resumes as it changes.
    if (m_numPtsFft == FFT_Params_WAV.snapshot().ptsPerFft)
        return true;
    // Empties the ring and clears the running means and the accumulated powers, so that samples
    // from before the stop are not cut together with those that come after it.
    resetData();
    return false;
}

void KvlLocalSpectrumProcessor::handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> header,
                                                     HylDeviceId id)
{
    if (!isActive() || (header && !isWaveStream(header->m_streamType)) || !(id == m_devId))
        return;
    if (!lengthMatches())
        return;
    // A null header passes the test above and means that the held one no longer applies; a null
    // header with none held does nothing.
    if (m_lastHeader && !header) {
        m_lastHeader.reset();
        return;
    }
    if (!header)
        return;
    const auto &wav = header->streamSetupChunk().wavSetup();
    if (m_lastHeader && wav && m_lastHeader->streamSetupChunk().wavSetup()) {
        const auto &held = m_lastHeader->streamSetupChunk().wavSetup();
        // Bytes still in the ring have the old depth or byte order and would be decoded wrongly
        // under the new one; recalcFFTPrm empties the ring.
        if (held->bitDepth() != wav->bitDepth() || held->isBigEndian() != wav->isBigEndian())
            recalcFFTPrm(FFT_Params_WAV.snapshot().ptsPerFft);
    }
    m_lastHeader = header;
    // Kept until the next synthesised header, which passes the mark on once and clears it.
    m_adjacentPending = header->isAdjacent();

    if (m_accumCount == 0 && wav)
        m_accumCount = uint16_t(calcFftAccumOvL(wav->sampleRate(), 0));
    const auto statuses = header->streamStatusChunks();
    if (!statuses.empty() && statuses.front()) {
        m_temperature = statuses.front()->temperature();
        m_humidity = int16_t(statuses.front()->humidity());
        m_dataEpoch = statuses.front()->dataEpoch();
    }
    // Must come before the FFT setup is read: setSampleRate sets m_fftRate to the wave rate, and
    // an FFT rate given by the header has to win over that.
    if (wav && wav->sampleRate() != m_wavRate)
        setSampleRate(wav->sampleRate());
    if (const auto &fft = header->streamSetupChunk().fftSetup()) {
        if (fft->sampleRate() != m_fftRate || int16_t(fft->refLevel()) != m_refLevel
            || int16_t(fft->procType()) != m_procType || fft->weighting() != m_weighting) {
            m_fftRate = fft->sampleRate();
            m_refLevel = int16_t(fft->refLevel());
            m_procType = int16_t(fft->procType());
            m_weighting = fft->weighting();
        }
    }
    const auto infos = header->deviceInfoChunks();
    if (!infos.empty() && infos.front()) {
        // The chunk counts in tenths: −1700 becomes −170.0, which is also the value assumed when
        // no chunk is there.
        m_sensitivity = int16_t(infos.front()->sensitivity()) * 0.1;
    } else {
        m_sensitivity = -170;
        emit signalError(QStringLiteral("Couldn't read phones sensitivity value."));
    }
    const auto scalings = header->amplScalingChunks();
    if (!scalings.empty() && scalings.front()) {
        // Limits of 3000000 and −3000000 give 6.0, the same as the fallback below. A span of 0.001
        // or less is replaced by 1.0, because produceSpectrum divides by it.
        const double v = scalings.front()->maxAmplitude() / 1e6 - scalings.front()->minAmplitude() / 1e6;
        m_voltsPPk = std::fabs(v) > 0.001 ? v : 1.0;
    } else {
        m_voltsPPk = 6.0;
        emit signalError(QStringLiteral("Couldn't read VoltsPPk value."));
    }
}

void KvlLocalSpectrumProcessor::takeAudio(const uint8_t *bytes, int count, int bps,
                                          const HylStreamDataPayload &payload, const HylDeviceId &id)
{
    m_audio.append(reinterpret_cast<const char *>(bytes), count);
    // The bytes of one second: 2 bytes at 48000 S/s make 96000. The product is formed in
    // qsizetype, and a zero rate ends the call below.
    const qsizetype second = qsizetype(bps) * m_wavRate;
    if (second <= 0 || m_audio.size() < second)
        return;
    auto block = std::make_shared<KvlAudio::SData>();
    block->data = m_audio.left(second);
    block->size = int(m_audio.size());
    block->bytesPerSample = uint8_t(bps);
    block->sampleRate = int(m_wavRate);
    block->timeStamp = payload.eventKey() ? payload.eventKey()->timeStamp() : 0;
    block->wallTime = QDateTime::currentSecsSinceEpoch();
    // One call sends at most one block; what lies beyond the second stays for later calls.
    m_audio.remove(0, second);
    emit signalSndData(block, id.serialNo());
}

void KvlLocalSpectrumProcessor::handleStreamData(std::shared_ptr<HylStreamDataPayload> payload,
                                                 HylDeviceId id)
{
    if (!acceptsPayload(payload.get(), id) || !payload->data())
        return;
    if (!lengthMatches())
        return;
    const auto &chunk = payload->data();
    const auto &key = payload->eventKey();
    const int bps = chunk->bitDepth() / 8;
    // The division above gives 0 for a depth under 8 bits, and the sample numbers below are found
    // by dividing by bps.
    if (bps <= 0 || m_numPtsFft == 0)
        return;
    const uint32_t frameBytes = m_numPtsFft * uint32_t(bps);
    // Stays set until SendFftStreamData has put it on a spectrum, so that damage in one payload is
    // still reported when the spectrum is completed by a later one.
    if (!m_corrupted)
        m_corrupted = chunk->isCorrupted();

    const uint32_t bytes = std::min<uint32_t>(
        uint32_t(chunk->numSamples()) * uint32_t(bps),
        HylStreamDataChunkV0::sampleBytes(chunk->numChannels(), uint8_t(bps), chunk->numSamples()));
    const uint8_t *sampleBytes = chunk->data().get();
    // A payload that does not continue the ring's samples starts them anew: the bytes left from before
    // the gap cannot make a whole frame with these.
    const bool replay = m_devType == HYL_DEV_WAV_BIN_FILE;
    if (key) {
        const uint64_t keyFirst = m_numbering.firstSample(*key, *chunk);
        // A replayed file is read through without a loss, but its player numbers the blocks of all its
        // channels from one running total, so a channel's own numbers skip the other channels' samples:
        // a replayed channel's samples are counted on from its ring's. Only a number that goes back (the
        // file played again from its start) begins the ring anew.
        const uint64_t ringNext = m_ringSeq + m_ring.size() / uint64_t(bps);
        // A ring that starts at sample 10000 and holds 512 bytes of 2-byte samples goes on at
        // 10256. A replayed payload numbered 20000 is then taken as 10256, while one numbered 0
        // lies behind and keeps its own number, which restarts the ring.
        const bool countedOn = replay && m_ringBps != 0 && uint8_t(bps) == m_ringBps && keyFirst >= ringNext;
        const uint64_t first = countedOn ? ringNext : keyFirst;
        // Lets calculate turn a cut's sample number into its distance from this payload's first
        // sample.
        m_payloadFirst = first;
        // Samples lost since the last payload of a device's stream (or the stream started anew): the
        // frames accumulated before them are not averaged with those after, whose spectrum starts with
        // this payload. (Scan answers and replayed files number their blocks their own way.)
        if (payload->m_streamType == HylStreamWaveform && m_ringBps != 0
            && first != m_ringSeq + m_ring.size() / uint64_t(m_ringBps)) {
            m_fftsAccumulated = 0;
            // The filtered type keeps its values over the gap: they are a running filter, not the
            // sum of one set of frames.
            if (m_procType != HYL_FFT_FILTERED)
                std::fill(m_acc.begin(), m_acc.end(), 0.0);
        }
        // A replayed channel's ring that goes on is kept even when empty: the last-event flush of a file
        // un-reads the bytes behind it.
        if (!countedOn
            && (m_ring.size() == 0 || uint8_t(bps) != m_ringBps
                || first != m_ringSeq + m_ring.size() / uint64_t(bps))) {
            m_ring.clear();
            // m_ringSeq is the number of the sample at the ring's front. Each move of the ring's
            // start has to move it by the same count of samples, or the next payload looks like a
            // gap.
            m_ringSeq = first;
        }
    } else if (m_ring.size() == 0) {
        // Without a key there is no number to take: an empty ring counts from 0, and one that
        // holds samples goes on from its own.
        m_ringSeq = 0;
    }
    m_ringBps = uint8_t(bps);
    // What is held, with the two frames behind it that a late second or a file's last event takes again,
    // goes back to the ring's front: the pages the ring keeps in use follow its frames and payloads, not its
    // capacity, which is there for a thread that falls behind.
    m_ring.moveToFront(kRingFrontBytes, 2ull * frameBytes);
    if (sampleBytes)
        m_ring.write(sampleBytes, bytes);
    if (m_audioEnabled && sampleBytes)
        takeAudio(sampleBytes, int(bytes), bps, *payload, id);

    const bool lastEvent = key && key->isLastEvent();
    // Less than a frame waits for the next payload. The last event of a replayed file goes on
    // regardless, as the end of this method may complete its spectrum with samples taken again.
    if (m_ring.size() < frameBytes && !(replay && lastEvent))
        return;

    int timeGap = key ? key->timeGap() : 0;
    if (!key) {
        // No time to stamp spectra with: the frames are cut and dropped.
        while (m_ring.size() >= frameBytes) {
            m_ring.moveStartIndex(int32_t(frameBytes));
            m_ringSeq += m_numPtsFft;
        }
        // Zero stands for no previous time and switches off the catching up of a second below.
        m_prevTime = 0;
        return;
    }
    const uint64_t stamp = uint64_t(key->timeStamp());
    // Here a frame is longer than a second: at 512 S/s, 1024 points last two. m_prevTime is the
    // stamp of the last payload that reached the end of this method, so seconds that returned
    // early for want of a whole frame lie between it and this one.
    if (m_wavRate < m_numPtsFft && !m_corrupted && m_prevTime != 0) {
        // Stamps one apart give a gap of 0, two apart a gap of 1. A stamp that went back wraps to
        // a huge unsigned value and leaves the key's own gap in place.
        const uint64_t diff = stamp - m_prevTime;
        if (diff <= 2)
            timeGap = int(diff) - 1;
        // One second was passed over and the ring holds between one and two frames. With frames of
        // 2048 bytes and 3072 held, a device's ring goes back 1024 bytes to hold exactly two: the
        // first is cut here for the second passed over, the other by processFrames for this one. A
        // replayed file goes back a whole frame instead.
        if (stamp == m_prevTime + 2 && m_ring.size() > frameBytes && m_ring.size() < 2ull * frameBytes) {
            const uint64_t back = replay ? frameBytes : 2ull * frameBytes - m_ring.size();
            // The start can go back only over bytes that lie before it in the ring.
            if (m_ring.startIndex() >= back) {
                m_ring.moveStartIndex(-int32_t(back));
                m_ringSeq -= back / uint64_t(bps);
                // The frame being filled may already contain the samples taken again. Emptied, it
                // starts at this cut, which then completes one frame.
                m_fill = 0;
                cutFrame(payload, frameBytes, m_prevTime + 1, timeGap);
            }
        }
    }
    processFrames(payload, frameBytes, timeGap);
    m_prevTime = stamp;

    // The file has ended one frame short of a spectrum. The start goes back until the ring holds a
    // whole frame: with 4096-byte frames and 1000 bytes left, by 3096. That last cut overlaps
    // samples already used and completes the spectrum.
    if (replay && lastEvent && m_fftsAccumulated + 1 == m_accumCount && m_ring.size() < frameBytes) {
        const uint64_t back = frameBytes - m_ring.size();
        m_ring.moveStartIndex(-int32_t(back));
        m_ringSeq -= back / uint64_t(bps);
        m_fill = 0;
        if (m_ring.size() >= frameBytes)
            cutFrame(payload, frameBytes, 0, timeGap);
    }
}

void KvlLocalSpectrumProcessor::processFrames(const std::shared_ptr<HylStreamDataPayload> &payload,
                                              uint32_t frameBytes, int timeGap)
{
    // A stamp of 0 makes calculate use the payload's own time.
    while (m_ring.size() >= frameBytes)
        cutFrame(payload, frameBytes, 0, timeGap);
}

void KvlLocalSpectrumProcessor::cutFrame(const std::shared_ptr<HylStreamDataPayload> &payload,
                                         uint32_t frameBytes, uint64_t timeStamp, int timeGap)
{
    // Unpacked where the bytes lie in the ring; only a cut across the ring's end is copied out first.
    // Nothing writes the ring before the cut is unpacked.
    const uint8_t *bytes = m_ring.heldRun(frameBytes);
    if (bytes) {
        m_ring.moveStartIndex(int32_t(frameBytes));
    } else {
        m_frameBytes.resize(frameBytes);
        m_ring.read(m_frameBytes.data(), frameBytes);
        bytes = m_frameBytes.data();
    }
    // Taken before m_ringSeq moves on: calculate needs the number of the cut's first sample.
    const uint64_t blockSeq = m_ringSeq;
    m_ringSeq += m_numPtsFft;
    calculate(payload, m_numPtsFft, bytes, timeStamp, blockSeq, timeGap);
}

void KvlLocalSpectrumProcessor::calculate(const std::shared_ptr<HylStreamDataPayload> &payload,
                                          unsigned int count, const uint8_t *bytes, uint64_t timeStamp,
                                          uint64_t blockSeq, int timeGap)
{
    // The shared length may have changed since handleStreamData compared it, so it is looked at
    // again for each cut.
    if (m_numPtsFft != FFT_Params_WAV.snapshot().ptsPerFft || m_fft.size() == 0 || !payload->eventKey())
        return;
    const auto &chunk = payload->data();
    m_frameTime = timeStamp != 0 ? timeStamp : uint64_t(payload->eventKey()->timeStamp());
    if (payload->m_streamType == HylStreamWaveformScan || m_fill == 0 || blockSeq != m_nextSeq) {
        // A gap (or a fresh start): the partly filled frame is dropped; the next frame starts here.
        m_fill = 0;
        m_frameSeq = blockSeq;
        // Where the frame begins within its second: the payload's own position plus the distance
        // of the cut from the payload's first sample. With 1000 for the payload and a cut 2048
        // samples on, 3048.
        m_frameSampleInSec = chunk->sampleNum() + uint32_t(blockSeq - m_payloadFirst);
    }
    // A next cut that starts anywhere else counts as a gap and drops the partly filled frame.
    m_nextSeq = blockSeq + count;

    // The samples fill the frame's first count values, and only the rest is zeroed; a depth the unpacking
    // does not take writes nothing, and the frame is all zeros.
    const unsigned depth = chunk->bitDepth();
    const bool unpacked = depth == 8 || depth == 16 || depth == 24 || depth == 32;
    std::fill(m_input.begin() + (unpacked ? std::min<std::size_t>(count, m_input.size()) : 0), m_input.end(),
              0.0);
    unpackWAVData<double>(bytes, m_input.data(), count, chunk->bitDepth(), chunk->isBigEndian(), 1);
    double dc = 0;
    // Two ways to remove the DC: the filter does it sample by sample and leaves dc at 0; otherwise
    // the mean over the recent cuts is subtracted in calculateFFT.
    if (m_biquad) {
        FilterFftData(m_input.data(), m_input.data(), int(count));
    } else {
        // Trimmed before the new mean is added, so up to m_accumCount + 1 means are averaged: with
        // a count of 4, this cut and the four before it.
        while (m_means.size() > m_accumCount) {
            m_meanSum -= m_means.front();
            m_means.pop_front();
        }
        // The samples are whole counts, so their sum (below 2^53) is exact in any order: eight running sums
        // give the same value as one, and the loop vectorises.
        const double *x = m_input.data();
        double lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        unsigned i = 0;
        for (; i + 8 <= count; i += 8)
            for (unsigned l = 0; l < 8; ++l)
                lanes[l] += x[i + l];
        for (; i < count; ++i)
            lanes[0] += x[i];
        double sum = 0;
        for (const double lane : lanes)
            sum += lane;
        const double mean = sum / count;
        m_means.push_back(mean);
        m_meanSum += mean;
        // Taken off as the samples enter their frames.
        dc = m_meanSum / double(m_means.size());
    }
    calculateFFT(count, dc, chunk->bitDepth(), timeGap);
}

void KvlLocalSpectrumProcessor::FilterFftData(const double *src, double *dst, int count)
{
    if (m_numPtsFft != FFT_Params_WAV.snapshot().ptsPerFft)
        return;
    // A second-order recursive filter whose last two inputs and outputs live in members, so it
    // runs on from cut to cut without a new transient. Its input weights add up to about zero (2 ×
    // 0.965080986 − 1.930161973), which is what removes a constant. It works on the cuts, before
    // frames overlap, so that the overlap does not filter samples twice.
    for (int i = 0; i < count; ++i) {
        // Read before dst[i] is written, as calculate passes the same array for both.
        const double x0 = src[i];
        const double y0
            = 0.965080986 * (x0 + m_x2) - 1.930161973 * m_x1 + 1.928942263 * m_y1 - 0.931381682 * m_y2;
        m_x2 = m_x1;
        m_x1 = x0;
        m_y2 = m_y1;
        m_y1 = y0;
        dst[i] = y0;
    }
}

void KvlLocalSpectrumProcessor::calculateFFT(unsigned int count, double dc, unsigned char bitDepth,
                                             int timeGap)
{
    const uint32_t N = m_numPtsFft;
    const SFFT_PARAMS params = FFT_Params_WAV.snapshot();
    if (N != params.ptsPerFft)
        return;
    // The frames these samples complete, less the DC, in order (two per cut at half overlap), each filled
    // in its own place of m_frames, where its transform windows it; the next frame starts with the samples
    // a completed one keeps.
    const uint32_t kept = params.freshPts;
    std::size_t frames = 0;
    m_windowedAt.clear();
    if (m_frames.size() < N)
        m_frames.resize(N);
    unsigned remaining = count;
    // With 2048 points and 1024 kept, the first cut completes one frame and leaves 1024 samples in
    // the next. A following cut of 2048 then completes that frame with its first half and another
    // with its second.
    while (remaining > 0) {
        const unsigned take = std::min(remaining, N - m_fill);
        const double *x = m_input.data() + (count - remaining);
        double *to = m_frames.data() + frames * N + m_fill;
        for (unsigned i = 0; i < take; ++i)
            to[i] = x[i] - dc;
        m_fill += take;
        remaining -= take;
        if (m_fill < N)
            break;
        // Noted before the two numbers move on to the next frame; accumulate dates a spectrum by
        // the first frame in it.
        m_windowedAt.push_back({m_frameSeq, m_frameSampleInSec});
        ++frames;
        if (m_frames.size() < (frames + 1) * N)
            m_frames.resize((frames + 1) * N);
        // Taken after the resize, which may have moved the array.
        const double *done = m_frames.data() + (frames - 1) * N;
        // Copies samples [kept, 2 × kept), which are the end of the frame when kept is half of N:
        // 1024 to 2047 of 2048.
        std::copy(done + kept, done + 2 * std::ptrdiff_t(kept), m_frames.data() + frames * N);
        m_fill = kept;
        // The frame moved on by what it dropped from its front.
        m_frameSeq += N - kept;
        m_frameSampleInSec += N - kept;
        if (m_fftRate > 0 && m_frameSampleInSec >= m_fftRate)
            m_frameSampleInSec -= m_fftRate;
    }
    // Two frames per transform; their spectra are then taken in order as one frame's were.
    float *powA = m_powers.data(), *powB = m_powers.data() + m_bins;
    for (std::size_t f = 0; f < frames; f += 2) {
        const double *a = m_frames.data() + f * N;
        // An odd last frame is transformed alone, and powB is then not read.
        const double *b = f + 1 < frames ? a + N : nullptr;
        m_fft.packWindowed(a, b, m_window.data());
        m_fft.packedPowers(b != nullptr, powA, powB);
        accumulate(powA, m_windowedAt[f], bitDepth, timeGap);
        if (b)
            accumulate(powB, m_windowedAt[f + 1], bitDepth, timeGap);
    }
    // The frame being filled goes to the front for the next cut.
    if (frames > 0 && m_fill > 0 && m_frames.size() >= (frames + 1) * N)
        std::copy_n(m_frames.data() + frames * N, m_fill, m_frames.data());
    StreamFftData(timeGap);
}

void KvlLocalSpectrumProcessor::accumulate(const float *power, const FrameStart &start,
                                           unsigned char bitDepth, int timeGap)
{
    // The first frame of a set gives the spectrum its sequence number and its place in the second.
    if (m_fftsAccumulated == 0) {
        m_accumStartSeq = start.seq;
        m_sampleInSec = start.sampleInSec;
    }
    ++m_fftsAccumulated;
    // In double, as addShares says.
    double *acc = m_acc.data();
    if (m_procType == HYL_FFT_MEAN) {
        // Adding a share of each power makes the finished sum the mean itself: four frames at 0.25
        // each. A count of 0 is taken as 1 to avoid a division by zero.
        const double share = 1.0 / double(std::max<uint16_t>(m_accumCount, 1));
#ifdef KVL_HAS_AVX2_VARIANTS
        if (kvlHaveAvx2())
            addSharesAvx2(acc, power, share, m_bins);
        else
#endif
            addShares(acc, power, share, m_bins);
    } else if (m_procType == HYL_FFT_PEAK) {
        for (uint32_t k = 0; k < m_bins; ++k)
            acc[k] = std::max<double>(acc[k], power[k]);
    } else {
        // A weight of 4 moves a held 8 towards a new 16 by a quarter of the difference, to 10; a
        // weight of 1 takes the new power as it is. Zero is treated as 1.
        const double weight = double(std::max<uint32_t>(m_weighting, 1));
#ifdef KVL_HAS_AVX2_VARIANTS
        if (kvlHaveAvx2())
            addFilteredAvx2(acc, power, weight, m_bins);
        else
#endif
            addFiltered(acc, power, weight, m_bins);
    }
    if (m_fftsAccumulated < m_accumCount)
        return;
    produceSpectrum(bitDepth);
    // Only after produceSpectrum has read the powers. The filtered type carries its values into
    // the next spectrum.
    if (m_procType != HYL_FFT_FILTERED)
        std::fill(m_acc.begin(), m_acc.end(), 0.0);
    m_fftsAccumulated = 0;
    SaveFft(m_spectrum.data(), m_frameTime, m_accumStartSeq, m_sampleInSec);
    // Sent before another frame is accumulated: SaveFft writes to the same slot each time, so a
    // second spectrum finished in the same cut would otherwise replace this one.
    StreamFftData(timeGap);
    // Summed anew from the held means, so that rounding from the repeated additions and
    // subtractions in calculate does not build up.
    m_meanSum = 0;
    for (double mean : m_means)
        m_meanSum += mean;
}

void KvlLocalSpectrumProcessor::produceSpectrum(unsigned char bitDepth)
{
    // The scale of a count against the full range: 16 bits over 6.0 give about −99.2 dB, which the
    // offset below subtracts and so adds to the levels.
    const double G = 20.0 * std::log10(std::pow(2.0, bitDepth) / (1e9 * m_voltsPPk));
    const double offset = m_lengthDb - G + kTwoDb + kHannCorrection;
    const bool filtered = isNoiseFiltered();
    const uint32_t usable = FFT_Params_WAV.snapshot().numBins;
    long double band = 0;
    for (uint32_t k = 0; k < m_bins; ++k) {
        const long double acc = m_acc[k];
        // An empty bin is set to 0, as its logarithm would be minus infinity.
        m_spectrum[k] = acc != 0 ? 10.0 * std::log10(double(acc)) + offset : 0.0;
        if (filtered)
            m_spectrum[k] -= m_noiseFilter->data()[k];
        // The total leaves out the DC bin and is formed from the accumulated powers, so
        // subtracting a noise filter does not change it.
        if (k > 0 && k < usable && int(k) >= m_lowBin && int(k) <= m_highBin)
            band += acc;
    }
    // The window took 10·log10(8/3) of every frame's power, broadband and tonal alike: the band's power
    // gets it back as each bin does, so that it reads a tone at its level and agrees with the sum of the
    // spectrum's own bins (which a replay of the logged spectra shows).
    const double total = (band > 1e-10 ? 10.0 * std::log10(double(band)) : 0.0)
                         + (-180.0 - m_sensitivity + m_lengthDb - G + kTwoDb + kHannCorrection);
    emit signalTotalPower(m_devId, total);
}

// ---- spectrum stream synthesis ----------------------------------------------------------------------

void KvlLocalSpectrumProcessor::SaveFft(const double *spectrum, uint64_t time, uint64_t sequence,
                                        unsigned int sampleInSec)
{
    if (m_numPtsFft != FFT_Params_WAV.snapshot().ptsPerFft || !m_stFftBuffer)
        return;
    FftBuffer &b = *m_stFftBuffer;
    b.readSeq = b.expectedSeq = sequence;
    b.eventTime = time;
    b.curSecond = uint32_t(time);
    b.writerSampleInSec = b.readerSampleInSec = sampleInSec;
    b.readIndex = 0;
    std::copy_n(spectrum, m_bins, b.spectra[0].begin());
    // The buffer then holds exactly this spectrum, whatever it held before.
    b.ucCount = 1;
    b.expectedSeq += m_samplesPerSpectrum;
    b.writerSampleInSec += m_samplesPerSpectrum;
    // Carries the position into the next second: at 48000 S/s, 47000 + 2048 becomes 1048 of the
    // following one.
    if (m_fftRate > 0 && b.writerSampleInSec >= m_fftRate) {
        b.curSecond += 1;
        b.writerSampleInSec -= m_fftRate;
    }
}

void KvlLocalSpectrumProcessor::StreamFftData(int timeGap)
{
    if (!m_stFftBuffer)
        return;
    while (m_stFftBuffer->ucCount > 0) {
        // A new time opens a new event with its own header, sent before its data. Spectra with the
        // same time follow under one header, and m_eventSeq stays the base their positions are
        // counted from. SendFftStreamData lowers ucCount, which ends the loop.
        if (m_stFftBuffer->eventTime != m_headerTime) {
            m_headerTime = m_stFftBuffer->eventTime;
            m_eventTime = m_stFftBuffer->eventTime;
            m_eventSeq = m_stFftBuffer->readSeq;
            SendFftStreamEventHeader();
        }
        SendFftStreamData(timeGap);
    }
}

void KvlLocalSpectrumProcessor::SendFftStreamEventHeader()
{
    auto *key = new stKEY_CHUNK_V0;
    key->length = 12;
    key->timeStamp = int32_t(m_eventTime);
    key->setSeqNum(m_eventSeq);
    auto *info = new stDEVICE_CHUNK_V0;
    info->length = 8;
    info->model = uint8_t(m_devType);
    info->fwVer[0] = 0x63;
    info->fwVer[1] = 0x62;
    info->fwVer[2] = 0x61;
    info->serialNo = m_serial;
    // Back to the tenths that handleStreamEventHdr reads: −170 goes out as −1700.
    info->sensitivity = int16_t(m_headerSensitivity * 10);
    auto *status = new stSTATUS_CHUNK_V0;
    status->length = 20;
    status->temperature = m_temperature;
    // Keeps the low eight bits alone, so that a negative value does not spread its sign into the
    // upper byte.
    status->humidity = uint16_t(uint8_t(m_humidity));
    status->dataEpoch = m_dataEpoch;
    auto *fft = new stFFT_SETUP_CHUNK_V0;
    fft->length = 16;
    fft->sampleRate = m_fftRate;
    fft->numPoints = uint16_t(m_numPtsFft);
    fft->refLevel = uint16_t(m_refLevel);
    fft->procType = uint16_t(m_procType);
    fft->samplesBtwFfts = uint16_t(FFT_Params_WAV.snapshot().ptsBtwFft);
    fft->accumCount = uint16_t(m_devType == HYL_DEV_WAV_BIN_FILE ? 2 * m_accumCount : m_accumCount);
    fft->weighting = uint16_t(m_weighting);
    auto *ampl = new stAMPLITUDE_CHUNK_V0;
    ampl->length = 20;
    ampl->units = 4;
    ampl->bytesPerSamp = 1;
    ampl->maxCount = 255;
    ampl->minCount = 0;
    // The 256 counts span 128 above the reference level, about half a unit per count: a reference
    // of −10 runs from −10 to 118.
    ampl->maxAmplitude = int32_t(m_refLevel) + 128;
    ampl->minAmplitude = m_refLevel;

    HylStreamSetupContainer setup(
        std::shared_ptr<const HylFftSetupChunk>(std::make_shared<HylFftSetupChunkV0>(fft)));
    auto header = std::make_shared<HylStreamEventHeaderPayload>(
        std::make_shared<HylEventKeyChunkV0>(key),
        HylStreamEventHeaderPayload::DeviceInfoList{std::make_shared<HylDeviceInfoChunkV0>(info)},
        HylStreamEventHeaderPayload::StreamStatusList{std::make_shared<HylStreamStatusChunkV0>(status)},
        setup, HylStreamEventHeaderPayload::AmplScalingList{std::make_shared<HylAmplScalingChunkV0>(ampl)}, 1,
        nullptr);
    header->m_streamType = HylStreamSpectrum;
    if (m_lastHeader) {
        header->setAdjacent(m_adjacentPending);
        // Only the first spectrum header after an incoming one carries its mark; later ones go out
        // without it.
        m_adjacentPending = false;
    }
    emit streamHeaderReady(header, HylDeviceId(m_devType, m_serial), std::make_shared<HylDevice>(m_device));
}

void KvlLocalSpectrumProcessor::SendFftStreamData(int timeGap)
{
    FftBuffer &b = *m_stFftBuffer;
    auto *key = new stKEY_CHUNK_V0;
    key->length = 12;
    key->timeStamp = int32_t(m_eventTime);
    key->setSeqNum(m_eventSeq);
    auto keyChunk = std::make_shared<HylEventKeyChunkV0>(key);
    keyChunk->setTimeGap(timeGap);
    // The position is relative to the event's header: 0 for the spectrum that opened the event,
    // and m_eventSeq less for those after it.
    auto chunk = std::make_shared<HylStreamDataChunkV0>(uint32_t(b.readSeq - m_eventSeq), 1, 1,
                                                        uint16_t(m_bins), m_bins, m_corrupted);
    // Reported on this spectrum, so it is cleared for the next; handleStreamData sets it again if
    // further damage arrives.
    m_corrupted = false;
    chunk->ResetD(m_bins);
    std::copy_n(b.spectra[b.readIndex].begin(), m_bins, chunk->dData().get());
    b.readIndex = uint8_t((b.readIndex + 1) % kSlots);
    if (b.ucCount == 0)
        KVL_DEBUG("dsp") << "tries to reduce unsigned number when 0 == m_stFftBuffer->ucCount";
    else
        --b.ucCount;
    b.readSeq += m_samplesPerSpectrum;
    b.readerSampleInSec += m_samplesPerSpectrum;
    if (m_fftRate > 0 && b.readerSampleInSec >= m_fftRate)
        b.readerSampleInSec -= m_fftRate;
    auto payload = std::make_shared<HylStreamDataPayload>(keyChunk, chunk);
    payload->m_streamType = HylStreamSpectrum;
    payload->setNoiseFiltered(isNoiseFiltered());
    emit streamDataReady(payload, HylDeviceId(m_devType, m_serial));
}

void KvlLocalSpectrumProcessor::handleStreamDataLost(HylDeviceId id)
{
    emit streamDataLost(id);
}

void KvlLocalSpectrumProcessor::handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload> payload,
                                                   HylDeviceId id)
{
    emit streamNotify(payload, id);
}

// Status payloads end here, unlike the loss and notify messages above, which are passed on
// unchanged.
void KvlLocalSpectrumProcessor::handleStreamStatusData(std::shared_ptr<HylStatusDataPayload>, HylDeviceId) {}
