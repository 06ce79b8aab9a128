#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "hyiface/device/FftParams.h"
#include "hyiface/device/KvlDevice.h"

// The numbers the charts take from the header of a replayed log, apart from the readers and the plots so
// that any header, however damaged, can be put through them: none divides by zero or reads past what
// is stored.
namespace ReplayHeaderNumbers {

// The shortest FFT the computer makes.
constexpr uint32_t kMinFftLength = 16;
// The rate the charts assume for a log that states none.
constexpr double kFallbackRate = 32000.0;

// FFT length for local spectra of a WAV log of rate S/s: halved until it is at most 1.05 times the rate,
// never below kMinFftLength. A log without a rate leaves the length as it is.
inline uint32_t limitedFftLength(uint32_t length, uint32_t rate)
{
    if (rate == 0)
        return length;
    // In doubles: 1.05 times the largest rates does not fit 32 bits.
    const double limit = std::floor(rate * 1.05);
    while (double(length) > limit && length / 2 >= kMinFftLength)
        length /= 2;
    return length;
}

// Seconds per spectrum line of a spectrum log: accums spectra of overlap percent of numPts new points
// each at rate S/s; without an overlap, of the device spectra's points between FFTs. A rate below 1 is
// taken as 32000.
inline double spectrumLogTimeStep(double rate, double overlapPercent, double accums, double numPts)
{
    const double r = rate < 1.0 ? kFallbackRate : rate;
    if (overlapPercent > 0.0)
        return accums * (overlapPercent * numPts * 0.01) / r;
    return accums * double(FFT_Params_FFT.snapshot().ptsBtwFft) / r;
}

// Seconds from one spectrum the program computes of a replayed WAV log of rate S/s (0: 32000) to the next.
inline double wavLogTimeStep(uint32_t rate)
{
    const double r = rate == 0 ? kFallbackRate : double(rate);
    const SFFT_PARAMS wav = FFT_Params_WAV.snapshot();
    return (1.0 - wav.overlap) * (double(calcLocalFftAccum(static_cast<uint32_t>(r), true)) * wav.ptsPerFft)
           / r;
}

// The rate a WAV log's level corrections are computed with: its bytes per second over its bits (not
// bytes) per sample, as the logs written so far were shown; 0 when the header states no sample size.
inline double wavCorrectionRate(uint32_t bytesPerSec, uint16_t bitsPerSamp)
{
    return bitsPerSamp ? double(bytesPerSec) / bitsPerSamp : 0.0;
}

// The level scale of a replayed log, as a device's for that rate; a rate of 0 or less gets no bin-width
// and band corrections.
inline KvlDataScale fileDataScale(float voltsPk, float sensitivity, float refLevel, double rate,
                                  eReferenceType refType)
{
    KvlDataScale scale = rate > 0.0 ? KvlDevice().getDataScale(refType, rate, false) : KvlDataScale();
    scale.baseScale = voltsPk;
    scale.sensitivity = sensitivity;
    scale.refLevel = refLevel;
    scale.refType = refType;
    return scale;
}

// Level reference and step that show the first spectrum of a log: from its lowest, highest and mean bin
// (bins 1 .. n-1 summed, divided by n), the step at least 3 dB. Reads count bins at most.
struct AutoReference
{
    bool valid = false;
    float reference = 0.0f;
    double step = 0.0;
};

inline AutoReference autoReference(const uint8_t *bins, int count, float refLeveluPa)
{
    AutoReference result;
    if (!bins || count <= 0)
        return result;
    double max = bins[0];
    double min = bins[0];
    double sum = 0.0;
    for (int i = 1; i < count; ++i) {
        max = std::max(max, double(bins[i]));
        min = std::min(min, double(bins[i]));
        sum += bins[i];
    }
    const double mean = sum / count;
    const double half = (mean - min) * 0.5;
    const auto wholeMean = static_cast<long>(mean);
    const double low = double(wholeMean) == min ? -1.0 : 0.0;
    const double high = double(wholeMean) == max ? 1.0 : 0.0;
    double step = (max - min + low + high) / 5.0;
    if (step <= 3.0)
        step = 3.0;
    result.valid = true;
    result.reference = float(min) + refLeveluPa + float(low) + float(half);
    result.step = step;
    return result;
}

} // namespace ReplayHeaderNumbers
