#pragma once

#include <cmath>
#include <cstdint>
#include <mutex>

#include "hyiface_export.h"

// FFT parameters of one kind of spectrum: the points per FFT and everything derived from them. The
// derived fields follow the FFT length and the update rate (setPtsPerFft, setUpdatesPerSec);
// basePoints, rateToBandwidth, bandwidthToRate and overlap never change.
struct SFFT_PARAMS
{
    int32_t basePoints = 1024;    // reference FFT length; chosen lengths are multiples or divisors of it
    double rateToBandwidth = 2.5; // sample rate / analysed bandwidth
    double bandwidthToRate = 0.4; // analysed bandwidth / sample rate
    double overlap = 0.5;         // overlap of consecutive FFT frames, fraction of a frame
    uint32_t ptsPerFft = 1024;    // points per FFT
    uint32_t updatesPerSec = 4;   // spectrum updates per second
    uint32_t accumPts = 2048;     // rate / accumPts = FFT frames per update
    uint32_t ptsBtwFft = 512;     // points between consecutive FFTs
    uint32_t freshPts = 512;      // samples of a frame kept for the next FFT
    uint32_t hopPts = 512;        // new samples taken per FFT
    uint32_t numBins = 410;       // spectrum bins: ceil(ptsPerFft / rateToBandwidth)
    bool biquadFFT = false;       // biquad filter in the FFTs computed on the computer

    constexpr SFFT_PARAMS() = default;

    // Sets the FFT length and the fields derived from it.
    void setPtsPerFft(uint32_t points)
    {
        ptsPerFft = points;
        const uint32_t half = static_cast<uint32_t>(overlap * points);
        accumPts = static_cast<uint32_t>(static_cast<double>(points * updatesPerSec) * overlap);
        ptsBtwFft = half;
        hopPts = half;
        freshPts = points - half;
        numBins = static_cast<uint32_t>(std::ceil(points / rateToBandwidth));
    }

    // Sets the spectrum updates per second and the frames per update that follow from them.
    void setUpdatesPerSec(uint32_t updates)
    {
        updatesPerSec = updates;
        accumPts = static_cast<uint32_t>(static_cast<double>(updates * ptsPerFft) * overlap);
    }
};

// One process-wide FFT parameter block. The GUI thread rewrites it while processing, stream and
// logging threads read it, so its fields are reached only through a lock: a reader takes one
// snapshot() and uses it for the whole (re)configuration, which sees the fields of one update
// together; each setter is one update. All members are safe to call from any thread.
class HYIFACE_EXPORT SFftParamsBlock
{
public:
    constexpr SFftParamsBlock() = default;
    SFftParamsBlock(const SFftParamsBlock &) = delete;
    SFftParamsBlock &operator=(const SFftParamsBlock &) = delete;

    SFFT_PARAMS snapshot() const;

    void setPtsPerFft(uint32_t points);
    void setUpdatesPerSec(uint32_t updates);
    // FFT length and update rate in one update.
    void setPtsPerFftAndUpdates(uint32_t points, uint32_t updates);
    void setBiquadFFT(bool on);

private:
    mutable std::mutex m_mutex;
    SFFT_PARAMS m_params;
};

// Spectra computed on the computer from a waveform stream or a WAV file; changed at run time.
extern HYIFACE_EXPORT SFftParamsBlock FFT_Params_WAV;
// Spectra that the devices compute and stream; keeps its defaults for the life of the program.
extern HYIFACE_EXPORT const SFftParamsBlock FFT_Params_FFT;

// Frames per update: points when it is at least 1, else accumPts of FFT_Params_WAV. The rate is unused.
HYIFACE_EXPORT uint32_t calcAccumPtsFft(uint32_t rate, int32_t points);
// FFT frames to average per update: round(rate / P), at least 1, where P is points when it is at
// least 1, else accumPts of FFT_Params_WAV. Halves round away from zero.
HYIFACE_EXPORT uint32_t calcFftAccum(uint32_t rate, int32_t points);
// As calcFftAccum with round(rate / P * overlap of FFT_Params_WAV).
HYIFACE_EXPORT uint32_t calcFftAccumOvL(uint32_t rate, int32_t points);
// The frames behind each spectrum the program computes from a waveform of this rate, counted in steps of
// ptsBtwFft samples (as its spectra's set-up announces them): calcFftAccumOvL frames of a live stream,
// which half overlap, or as many whole frames, one after the other, of a replayed file (twice the steps).
// Times that step over the rate is the time from one such spectrum to the next.
HYIFACE_EXPORT uint32_t calcLocalFftAccum(uint32_t rate, bool replayedFile);
// rate / P unrounded, or 1.0 when that is not above 0.
HYIFACE_EXPORT double calcFftAccumD(int32_t rate, int32_t points);
