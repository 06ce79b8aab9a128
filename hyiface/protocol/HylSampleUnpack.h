#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "hyiface_export.h"

class HylStreamDataPayload;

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

// Samples of a data payload's chunk as counts. start = max(offset, 0); n = count when 0 < count <=
// the samples left after start, else all samples left. Converts n × channels values (channels = the
// payload's numChannels, 0 read as 1) from sample start on; dst must hold that many. Never reads
// beyond the chunk's sample bytes.
template<typename T>
HYIFACE_EXPORT void unpackWAVData(const std::shared_ptr<const HylStreamDataPayload> &payload, T *dst,
                                  int count, int offset);

// Samples of a data payload as full-scale floats in [-1, 1): 16-bit × 2^-15, 24-bit × 2^-23 and
// 32-bit × 2^-31 (signed integers in the chunk's byte order); other depths write nothing. Writes
// numSamples × channels values (channels = the payload's numChannels, 0 read as 1), fewer when the
// chunk holds fewer sample bytes; dst must hold that many.
HYIFACE_EXPORT void unpackData(const std::shared_ptr<const HylStreamDataPayload> &payload, float *dst);

// Statistics over count values starting at position first, counted from 1 (elements first-1 ..
// first+count-2; first >= 1). Sums are accumulated in double.
HYIFACE_EXPORT float calcMean(const float *data, int count, int first); // NaN for count 0
HYIFACE_EXPORT float calcRms(const float *data, int count, int first);
// Sample standard deviation (divides by count - 1): 0 for count 0; for count 1 infinite, or NaN when
// the value equals the mean.
HYIFACE_EXPORT float calcStdDev(const float *data, float mean, int count, int first);
// (minimum, maximum), starting from (FLT_MAX, -FLT_MAX); NaN values are passed over.
HYIFACE_EXPORT std::pair<float, float> findMinMax(const float *data, int count, int first);
