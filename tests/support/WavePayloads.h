#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hyiface/device/HylTypes.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"

// Waveform stream payloads built from the chunk classes, as the stream adapter hands them on: headers and
// data of any rate, bit depth, channel count, size and event key, for the processors' tests.
namespace WavePayloads {

struct Header
{
    uint32_t rate = 64000;
    uint8_t channels = 1;
    uint8_t bytesPerSample = 3; // little-endian samples
    HylDeviceType deviceType = HylDeviceType(5);
    uint16_t serial = 1234;
    int16_t sensitivityTenths = -1700; // per device info chunk
    int32_t maxAmplitudeUv = 3000000;  // per amplitude scaling chunk: 6 V full scale
    int32_t minAmplitudeUv = -3000000;
    int deviceInfoChunks = -1;  // −1: one per channel
    int amplScalingChunks = -1; // −1: one per channel
    bool wavSetup = true;
    HylStreamType streamType = HylStreamWaveform;
    int32_t time = 1700000000;
    uint64_t seq = 0;
};

std::shared_ptr<HylStreamEventHeaderPayload> header(const Header &spec);

struct Data
{
    uint8_t channels = 1;
    uint8_t bytesPerSample = 3; // little-endian samples
    int32_t time = 1700000000;
    uint64_t seq = 0;
    // The data chunk's sampleNum, the block's offset into its second; -1: the sequence number's low bits.
    int64_t sampleNum = -1;
    bool lastEvent = false;
    HylStreamType streamType = HylStreamWaveform;
};

// A data payload carrying the given counts (interleaved when several channels), numSamples = counts /
// channels.
std::shared_ptr<HylStreamDataPayload> data(const std::vector<int32_t> &counts, const Data &spec = {});

// count samples first, first + 1, … (wrapping within the bit depth).
std::vector<int32_t> ramp(std::size_t count, int32_t first = 0);

} // namespace WavePayloads
