#pragma once

#include <array>
#include <complex>
#include <cstddef>

#include "kvlqtacoustics_export.h"

// Kernels of the click detector for 512000 S/s streams: the packed real FFT, the 100–150 kHz band-pass
// table, the spectral weights and the thresholds, as plain functions and constants.
namespace KvlClicks {

constexpr std::size_t kWindow = 1024; // two sub-blocks of 512
constexpr std::size_t kSubBlock = 512;
constexpr std::size_t kSubBlocks = 1000; // per second
constexpr std::size_t kShape = 128;      // samples of the spectral-ratio FFT
// Single-precision values, widened: 1/512000, the power of a 110 dB click, the spectral ratio threshold.
constexpr double kTimeFactor = double(1.0f / 512000.0f);
constexpr double kAbsoluteThreshold = 1.398805977714801e-7;
constexpr double kRatioThreshold = 2.2987759113311768;

// In-place radix-2 complex FFT of m points (2m doubles, real and imaginary interleaved) with the kernel
// e^(sign·2πi·jk/m), decimation in time with bit-reversed reordering. m must be a power of two.
KVLQTACOUSTICS_EXPORT void complexFft(double *data, std::size_t m, int sign);

// Packed real FFT of n = 2m doubles. Forward (sign +1, kernel e^(+2πi·jk/n)): element 0 the DC term, element
// 1 the Nyquist term, elements 2k and 2k + 1 the real and imaginary parts of bin k (k = 1 … m − 1). Inverse
// (sign −1) takes the same packing and returns m times the signal.
KVLQTACOUSTICS_EXPORT void realFft(double *data, std::size_t n, int sign);

// Band-pass of the 1024-point spectrum at 512000 S/s, one coefficient per bin 0 … 511 (500 Hz apart): zero
// outside bins 200 … 300 (100 to 150 kHz), largest at bin 270 (135 kHz, magnitude 1.5713), above half of
// that from bin 254 to 286; between the given rows linear in real and imaginary part.
KVLQTACOUSTICS_EXPORT const std::array<std::complex<float>, 512> &bandTable();

// Weights of the bins 23 … 40 of the 128-point spectrum (92 to 160 kHz).
KVLQTACOUSTICS_EXPORT const std::array<float, 18> &spectralWeights();

// The strongest squared-envelope value of one 1024-sample window in the band, its position (256 … 767)
// and the window's noise: the mean envelope over 0 … 923 without E − 34 … E + 32.
struct WindowPeak
{
    double peak = 0;
    int position = 0;
    double noise = 0;
};
KVLQTACOUSTICS_EXPORT WindowPeak windowPeak(const double *window);

// Σ w·|X_b| / Σ (1 − w)·|X_b| over the weighted bins of the 128-point spectrum of raw (128 samples).
KVLQTACOUSTICS_EXPORT double spectralRatio(const double *raw);

} // namespace KvlClicks
