#include "hyiface/device/FftParams.h"

#include <cmath>
#include <limits>

// Both blocks are constant-initialised, so they hold their defaults before any other object of
// any library is constructed; FFT_Params_WAV is declared first as the load order requires.
constinit SFftParamsBlock FFT_Params_WAV{};
constinit const SFftParamsBlock FFT_Params_FFT{};

SFFT_PARAMS SFftParamsBlock::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_params;
}

void SFftParamsBlock::setPtsPerFft(uint32_t points)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_params.setPtsPerFft(points);
}

void SFftParamsBlock::setUpdatesPerSec(uint32_t updates)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_params.setUpdatesPerSec(updates);
}

void SFftParamsBlock::setPtsPerFftAndUpdates(uint32_t points, uint32_t updates)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_params.setUpdatesPerSec(updates);
    m_params.setPtsPerFft(points);
}

void SFftParamsBlock::setBiquadFFT(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_params.biquadFFT = on;
}

namespace {

double framesDivisor(int32_t points, const SFFT_PARAMS &params)
{
    return points >= 1 ? static_cast<double>(points) : static_cast<double>(params.accumPts);
}

// A block whose update rate or length was set to 0 has no frames per update: the quotient is then
// infinite or undefined and the count falls back to 1 instead of an out-of-range conversion.
uint32_t atLeastOne(double x)
{
    if (!(x >= 1.0) || std::isinf(x))
        return 1;
    if (x >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(x);
}

} // namespace

uint32_t calcAccumPtsFft(uint32_t, int32_t points)
{
    return points >= 1 ? static_cast<uint32_t>(points) : FFT_Params_WAV.snapshot().accumPts;
}

uint32_t calcFftAccum(uint32_t rate, int32_t points)
{
    const SFFT_PARAMS params = FFT_Params_WAV.snapshot();
    return atLeastOne(std::round(rate / framesDivisor(points, params)));
}

uint32_t calcFftAccumOvL(uint32_t rate, int32_t points)
{
    const SFFT_PARAMS params = FFT_Params_WAV.snapshot();
    return atLeastOne(std::round(rate / framesDivisor(points, params) * params.overlap));
}

uint32_t calcLocalFftAccum(uint32_t rate, bool replayedFile)
{
    const uint32_t frames = calcFftAccumOvL(rate, 0);
    return replayedFile ? 2 * frames : frames;
}

double calcFftAccumD(int32_t rate, int32_t points)
{
    const double x = rate / framesDivisor(points, FFT_Params_WAV.snapshot());
    return x > 0 ? x : 1.0;
}
