#pragma once

#include <cstdint>
#include <utility>

#include "hyiface_export.h"

// Conversion of raw stream samples into numbers. Every converter writes its values from the last to
// the first and reads each value before writing it, so the destination may start at the source's
// address (in-place widening): each output value is at least as wide as its input. Nothing allocates,
// and nothing is written beyond the count given.

// Signed 24-bit samples (3 bytes each, little- resp. big-endian) times scale.
HYIFACE_EXPORT void unpack_24le2f(const uint8_t *src, float *dst, int count, float scale);
HYIFACE_EXPORT void unpack_24be2f(const uint8_t *src, float *dst, int count, float scale);
// Signed 16-bit samples, little- resp. big-endian, times scale. The source is taken byte by byte,
// so any alignment and aliasing with dst is fine.
HYIFACE_EXPORT void unpack_16le2f(const int16_t *src, float *dst, int count, float scale);
HYIFACE_EXPORT void unpack_16be2f(const int16_t *src, float *dst, int count, float scale);

// Raw integer counts, unscaled: count × channels values (the product taken in 32 bits). Bit depth 8 gives
// the byte as 0..255; 16, 24 and 32 give signed integers in the byte order given; any other depth
// writes nothing.
template<typename T>
HYIFACE_EXPORT void unpackWAVData(const uint8_t *src, T *dst, uint32_t count, unsigned int bitDepth,
                                  bool isBigEndian, unsigned int channels);

// Statistics over count values starting at position first, counted from 1 (elements first-1 ..
// first+count-2; first >= 1). Sums are accumulated in double.
HYIFACE_EXPORT float calcMean(const float *data, int count, int first); // NaN for count 0
HYIFACE_EXPORT float calcRms(const float *data, int count, int first);
// Sample standard deviation (divides by count - 1): 0 for count 0; for count 1 infinite, or NaN when
// the value equals the mean.
HYIFACE_EXPORT float calcStdDev(const float *data, float mean, int count, int first);
// (minimum, maximum), starting from (FLT_MAX, -FLT_MAX); NaN values are passed over.
HYIFACE_EXPORT std::pair<float, float> findMinMax(const float *data, int count, int first);
