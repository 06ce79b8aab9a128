/*
 * Gives typed access to a map of job tags, in which a missing setting reads as a default instead
 * of an error. Getters look a tag up with tagOf and fall back; setters wrap the value in a new tag
 * and hand it to setTag. Comparing and synchronising two jobs goes through the getters, so they
 * see the value a setting reads as; only operator== also looks at the number of entries. The
 * static calculators and format helpers touch no job state.
 */
#include "hyiface/device/HylJobSettings.h"

#include <cmath>
#include <limits>

#include "hyiface/device/FftParams.h"

namespace {

// The tag under key when it is of class Tag; null when the key is absent, empty or of another class.
template<class Tag>
const Tag *tagOf(const HylJobTagMap &map, JobTagKey key)
{
    const auto it = map.find(key);
    if (it == map.end() || !it->second)
        return nullptr;
    // The map holds base-class pointers, and setMap and mergeMap accept any tag under any key, so
    // the class is checked here rather than assumed. The result points at a tag the map owns, to
    // be used before the entry can be replaced.
    return dynamic_cast<const Tag *>(it->second.get());
}

constexpr uint32_t kDefaultRate = 32000;

} // namespace

HylJobSettings::HylJobSettings(const HylJobTagMap &map)
    : m_map(map)
{}

HylJobSettings::~HylJobSettings() = default;

void HylJobSettings::setMap(const HylJobTagMap &map)
{
    if (&map != &m_map)
        m_map = map;
}

AuxPinFunc HylJobSettings::auxFunc() const
{
    const auto *tag = tagOf<HylAuxPinTag>(m_map, AUX_PIN);
    return static_cast<AuxPinFunc>(tag ? tag->func() : 0);
}

void HylJobSettings::setAuxFunc(AuxPinFunc func)
{
    setTag(std::make_shared<HylAuxPinTag>(func));
}

AuxPinMsg HylJobSettings::auxMsg() const
{
    const auto *tag = tagOf<HylAuxMsgTag>(m_map, AUX_MSG);
    return static_cast<AuxPinMsg>(tag ? tag->msgType() : AUX_MSG_PPS_TIME);
}

void HylJobSettings::setAuxMsg(AuxPinMsg msg)
{
    setTag(std::make_shared<HylAuxMsgTag>(msg));
}

int32_t HylJobSettings::wavLogStartTime() const
{
    const auto *tag = tagOf<HylLogStartTimeTag>(m_map, LOG_START_TIME);
    return tag ? tag->time() : -1;
}

void HylJobSettings::setWavLogStartTime(int32_t time)
{
    setTag(std::make_shared<HylLogStartTimeTag>(time));
}

SampRate HylJobSettings::fftRate() const
{
    // realFftRate gives 0 for a missing tag as well as for a stored 0, so one test covers both.
    // Code that must tell an unset rate from a chosen 32000 has to ask realFftRate.
    const uint32_t rate = realFftRate();
    return static_cast<SampRate>(rate ? rate : kDefaultRate);
}

void HylJobSettings::setFftRate(SampRate rate)
{
    setTag(std::make_shared<HylSpecSampRateTag>(rate));
}

uint32_t HylJobSettings::realFftRate() const
{
    const auto *tag = tagOf<HylSpecSampRateTag>(m_map, FFT_SAMPLE_RATE);
    return tag ? tag->rate() : 0;
}

int32_t HylJobSettings::fftRef() const
{
    const auto *tag = tagOf<HylSpecRefTag>(m_map, FFT_REF_LEVEL);
    return tag ? tag->reference() : -180;
}

void HylJobSettings::setFftRef(int32_t reference)
{
    setTag(std::make_shared<HylSpecRefTag>(reference));
}

uint32_t HylJobSettings::fftPoints() const
{
    const auto *tag = tagOf<HylPtsPerFftTag>(m_map, FFT_PTS_PER);
    // The fallback is read anew on each call. Once checkSetupMap has copied it with setFftPoints,
    // it is an ordinary stored number and no longer follows FFT_Params_WAV.
    return tag ? tag->points() : FFT_Params_WAV.snapshot().ptsPerFft;
}

void HylJobSettings::setFftPoints(uint32_t points)
{
    setTag(std::make_shared<HylPtsPerFftTag>(points));
}

uint32_t HylJobSettings::fftPointsBtw() const
{
    const auto *tag = tagOf<HylPtsBtwFftTag>(m_map, FFT_PTS_BTW);
    return tag ? tag->points() : FFT_Params_WAV.snapshot().ptsBtwFft;
}

void HylJobSettings::setFftPointsBtw(uint32_t points)
{
    setTag(std::make_shared<HylPtsBtwFftTag>(points));
}

HylFftProc HylJobSettings::fftProcType() const
{
    const auto *tag = tagOf<HylFftProcTag>(m_map, FFT_TYPE);
    return static_cast<HylFftProc>(tag ? tag->value() : 0);
}

void HylJobSettings::setFftProcType(HylFftProc type)
{
    setTag(std::make_shared<HylFftProcTag>(type));
}

uint32_t HylJobSettings::fftAccum() const
{
    const auto *tag = tagOf<HylFftAccumTag>(m_map, FFT_ACCUM);
    return tag ? tag->value() : 4;
}

void HylJobSettings::setFftAccum(uint32_t accum)
{
    setTag(std::make_shared<HylFftAccumTag>(accum));
}

uint32_t HylJobSettings::fftWeight() const
{
    const auto *tag = tagOf<HylFftWeightTag>(m_map, FFT_WEIGHT);
    return tag ? tag->value() : 1;
}

void HylJobSettings::setFftWeight(uint32_t weight)
{
    setTag(std::make_shared<HylFftWeightTag>(weight));
}

HylLogMode HylJobSettings::fftLogMode() const
{
    const auto *tag = tagOf<HylSpecLogModeTag>(m_map, FFT_LOG_MODE);
    return static_cast<HylLogMode>(tag ? tag->value() : 0);
}

void HylJobSettings::setFftLogMode(HylLogMode mode)
{
    setTag(std::make_shared<HylSpecLogModeTag>(mode));
}

uint32_t HylJobSettings::fftLogLen() const
{
    const auto *tag = tagOf<HylSpecLogLenTag>(m_map, FFT_LOG_LENGTH);
    return tag ? tag->value() : 1;
}

void HylJobSettings::setFftLogLen(uint32_t length)
{
    setTag(std::make_shared<HylSpecLogLenTag>(length));
}

uint32_t HylJobSettings::dutyCyclePeriod() const
{
    const auto *tag = tagOf<HylDutyCycleTimeTag>(m_map, DUTY_CYCLE_TIME);
    return tag ? tag->value() : 0;
}

void HylJobSettings::setDutyCyclePeriod(uint32_t period)
{
    setTag(std::make_shared<HylDutyCycleTimeTag>(period));
}

uint32_t HylJobSettings::dutyCycleActive() const
{
    const auto *tag = tagOf<HylDutyCycleActTag>(m_map, DUTY_RUN_TIME);
    return tag ? tag->value() : 0;
}

void HylJobSettings::setDutyCycleActive(uint32_t active)
{
    setTag(std::make_shared<HylDutyCycleActTag>(active));
}

uint32_t HylJobSettings::dutyCycleIgn() const
{
    const auto *tag = tagOf<HylDutyCycleIgnTimeTag>(m_map, DUTY_IGNORE_TIME_CHANGE);
    return tag ? tag->value() : 0;
}

void HylJobSettings::setDutyCycleIgn(uint32_t ignore)
{
    setTag(std::make_shared<HylDutyCycleIgnTimeTag>(ignore));
}

SampRate HylJobSettings::wavRate() const
{
    const uint32_t rate = realWavRate();
    return static_cast<SampRate>(rate ? rate : kDefaultRate);
}

uint32_t HylJobSettings::realWavRate() const
{
    const auto *tag = tagOf<HylWavSampleRateTag>(m_map, WAVE_SAMPLE_RATE);
    return tag ? tag->value() : 0;
}

void HylJobSettings::setWavRate(SampRate rate)
{
    setTag(std::make_shared<HylWavSampleRateTag>(rate));
}

HylWavDataFormat HylJobSettings::wavDataFormat() const
{
    // The byte order sits in bit 7 and the whole bytes per sample in the bits below: order 1 with
    // 16 bits gives 128 | 2 = 130, order 0 with 24 bits gives 3. The division drops a remainder,
    // so a depth of 20 bits counts as 2 bytes.
    return static_cast<HylWavDataFormat>((wavByteOrder() * 128) | (wavBitDepth() / 8));
}

void HylJobSettings::setWavDataFormat(HylWavDataFormat format)
{
    setWavBitDepth(bitDepth(format));
    setWavByteOrder(byteOrder(format));
    // Masking with 127 strips the byte-order bit: 130 leaves 2 and keeps the gain, 131 leaves 3
    // and clears it. The test for a non-zero gain keeps a job without a gain tag from getting one,
    // which would change the entry count that operator== compares.
    if ((format & 127) != 2 && wavGain() != 0)
        setWavGain(0);
}

HylWavBitDepth HylJobSettings::wavBitDepth() const
{
    const auto *tag = tagOf<HylWavBitDepthTag>(m_map, WAVE_BIT_DEPTH);
    return static_cast<HylWavBitDepth>(tag ? tag->value() : 24);
}

void HylJobSettings::setWavBitDepth(HylWavBitDepth depth)
{
    setTag(std::make_shared<HylWavBitDepthTag>(depth));
}

HylByteOrder HylJobSettings::wavByteOrder() const
{
    const auto *tag = tagOf<HylWavByteOrderTag>(m_map, WAVE_ENDIAN);
    return static_cast<HylByteOrder>(tag ? tag->value() : 1);
}

void HylJobSettings::setWavByteOrder(HylByteOrder order)
{
    setTag(std::make_shared<HylWavByteOrderTag>(order));
}

uint32_t HylJobSettings::wavGain() const
{
    const auto *tag = tagOf<HylWavGainTag>(m_map, WAVE_GAIN);
    return tag ? tag->value() : 0;
}

void HylJobSettings::setWavGain(uint32_t gain)
{
    setTag(std::make_shared<HylWavGainTag>(gain));
}

HylLogMode HylJobSettings::wavLogMode() const
{
    const auto *tag = tagOf<HylWavLogModeTag>(m_map, WAVE_LOG_MODE);
    return static_cast<HylLogMode>(tag ? tag->value() : 0);
}

void HylJobSettings::setWavLogMode(HylLogMode mode)
{
    setTag(std::make_shared<HylWavLogModeTag>(mode));
}

uint32_t HylJobSettings::wavLogLen() const
{
    const auto *tag = tagOf<HylWavLogLenTag>(m_map, WAVE_LOG_LENGTH);
    return tag ? tag->value() : 1;
}

void HylJobSettings::setWavLogLen(uint32_t length)
{
    setTag(std::make_shared<HylWavLogLenTag>(length));
}

std::string HylJobSettings::toString() const
{
    std::string text;
    for (const auto &[key, tag] : m_map) {
        // An entry without a tag has no setting to print; the getters read it as absent too.
        if (tag)
            text += tag->toString() + "\n";
    }
    return text;
}

// Compares first and writes only on a difference, so the result describes the job as it was before
// the call. One difference makes it write all the compared settings, defaults included: an empty
// plain job that differs only in gain ends with 15 tags, or 19 with logging. The entry counts can
// then differ, so operator== may still say false.
bool HylJobSettings::checkSetupMap(const HylJobSettings &reference, bool includeLogging)
{
    const HylJobSettings &ref = reference; // read through its own getters
    // A missing tag equals a stored default here: no wave rate against 32000 is no difference, and
    // the tag stays missing.
    bool same = wavLogStartTime() == ref.wavLogStartTime() && fftRate() == ref.fftRate()
                && fftRef() == ref.fftRef() && fftPoints() == ref.fftPoints()
                && fftPointsBtw() == ref.fftPointsBtw() && fftProcType() == ref.fftProcType()
                && fftAccum() == ref.fftAccum() && fftWeight() == ref.fftWeight()
                && dutyCyclePeriod() == ref.dutyCyclePeriod() && dutyCycleActive() == ref.dutyCycleActive()
                && dutyCycleIgn() == ref.dutyCycleIgn() && wavRate() == ref.wavRate()
                && wavDataFormat() == ref.wavDataFormat() && wavBitDepth() == ref.wavBitDepth()
                && wavByteOrder() == ref.wavByteOrder() && wavGain() == ref.wavGain();
    if (same && includeLogging)
        same = fftLogMode() == ref.fftLogMode() && fftLogLen() == ref.fftLogLen()
               && wavLogMode() == ref.wavLogMode() && wavLogLen() == ref.wavLogLen();
    if (same)
        return true;

    setWavLogStartTime(ref.wavLogStartTime());
    setFftRate(ref.fftRate());
    setFftRef(ref.fftRef());
    setFftPoints(ref.fftPoints());
    setFftPointsBtw(ref.fftPointsBtw());
    setFftProcType(ref.fftProcType());
    setFftAccum(ref.fftAccum());
    setFftWeight(ref.fftWeight());
    setDutyCyclePeriod(ref.dutyCyclePeriod());
    setDutyCycleActive(ref.dutyCycleActive());
    setDutyCycleIgn(ref.dutyCycleIgn());
    setWavRate(ref.wavRate());
    // The format step writes depth and byte order too; the two calls after it put in the
    // reference's own values, since a format carries only whole bytes and cannot hold, say, 20
    // bits.
    setWavDataFormat(ref.wavDataFormat());
    setWavBitDepth(ref.wavBitDepth());
    setWavByteOrder(ref.wavByteOrder());
    // After the format step, so the reference's gain wins even where the format cleared it.
    setWavGain(ref.wavGain());
    if (includeLogging) {
        setFftLogMode(ref.fftLogMode());
        setFftLogLen(ref.fftLogLen());
        setWavLogMode(ref.wavLogMode());
        setWavLogLen(ref.wavLogLen());
    }
    return false;
}

void HylJobSettings::setTag(std::shared_ptr<HylJobSettingsTag> tag)
{
    if (!tag)
        return;
    // The key is the one the tag itself reports, read while the pointer still holds the object;
    // the move below empties it. A replaced tag lives on in other maps that share it.
    const JobTagKey key = tag->tagKey();
    m_map[key] = std::move(tag);
}

void HylJobSettings::mergeMap(const HylJobTagMap &map)
{
    // Unlike setTag, this keeps the keys of map as they are and copies empty pointers too: such an
    // entry replaces a stored tag, and the setting reads as its default again.
    for (const auto &[key, tag] : map)
        m_map[key] = tag;
}

bool HylJobSettings::compareSetupMap(const HylJobTagMap &map) const
{
    // The temporary job uses this class's own getters, whereas the left side keeps the overrides
    // of a derived class.
    const HylJobSettings plain(map);
    return *this == plain;
}

bool HylJobSettings::operator==(const HylJobSettings &other) const
{
    // Stored defaults matter here: an empty job and one holding only a gain of 0 read alike, yet 0
    // and 1 entries make them unequal. Tags under array keys count in this size check only, as
    // none of this class's getters reads them.
    if (m_map.size() != other.m_map.size())
        return false;
    return auxFunc() == other.auxFunc() && auxMsg() == other.auxMsg()
           && wavLogStartTime() == other.wavLogStartTime() && fftRate() == other.fftRate()
           && fftRef() == other.fftRef() && fftPoints() == other.fftPoints()
           && fftPointsBtw() == other.fftPointsBtw() && fftProcType() == other.fftProcType()
           && fftAccum() == other.fftAccum() && fftWeight() == other.fftWeight()
           && fftLogMode() == other.fftLogMode() && fftLogLen() == other.fftLogLen()
           && dutyCyclePeriod() == other.dutyCyclePeriod() && dutyCycleActive() == other.dutyCycleActive()
           && dutyCycleIgn() == other.dutyCycleIgn() && wavRate() == other.wavRate()
           && wavDataFormat() == other.wavDataFormat() && wavBitDepth() == other.wavBitDepth()
           && wavByteOrder() == other.wavByteOrder() && wavGain() == other.wavGain()
           && wavLogMode() == other.wavLogMode() && wavLogLen() == other.wavLogLen();
}

uint32_t HylJobSettings::calcAccumsPerUpdate(float sampleRate, float updateInterval, float pointsBetween)
{
    // 32000 samples per second with a step of 1024 make 31.25 FFTs per second; over 0.5 s that is
    // 15.625, rounded up to 16.
    const float accums = std::ceil(sampleRate / pointsBetween * updateInterval);
    // Callers pass positive figures; a zero step or rate, or a value that is not finite, gives no
    // FFTs per update instead of an undefined conversion.
    if (!std::isfinite(accums) || accums < 0.0f)
        return 0;
    // The limit 4294967295 has no exact float and rounds up to 4294967296, which no longer fits
    // uint32_t. Hence >= rather than >; the next smaller float, 4294967040, still converts.
    if (accums >= static_cast<float>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(accums);
}

float HylJobSettings::calcFftUpdateRate(float accumulations, float sampleRate, float pointsBetween)
{
    if (sampleRate == 0.0f)
        return 0.0f;
    // Shows the effect of the rounding up in calcAccumsPerUpdate: 16 FFTs with a step of 1024 at
    // 32000 take 0.512 s where 0.5 s was asked for.
    return accumulations * pointsBetween / sampleRate;
}

HylWavBitDepth HylJobSettings::bitDepth(HylWavDataFormat format)
{
    return static_cast<HylWavBitDepth>(format * 8);
}

HylByteOrder HylJobSettings::byteOrder(HylWavDataFormat format)
{
    return static_cast<HylByteOrder>((format >> 7) & 1);
}
