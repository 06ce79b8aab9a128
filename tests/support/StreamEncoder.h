#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Writes stream frames and their chunks byte for byte as a device sends them (big-endian fields,
// chunk length = bytes after the 4-byte chunk header). Used by the stream tests and by device
// simulators; it knows nothing of the readers.
namespace StreamEncoder {

using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts);

// A frame: code character, "*", 16-bit big-endian payload length, payload. A payload over 65535
// bytes breaks the contract: logged, and the frame is empty.
Bytes frame(char code, const Bytes &payload);
// A header whose length field claims more than follows (for false-frame tests).
Bytes frameHeader(char code, uint16_t length);

Bytes eventKey(uint8_t version, int32_t timeStamp, uint64_t seqNum, uint8_t channel = 0);
// format: bit 7 set = little-endian samples, bits 0-6 = bytes per sample.
Bytes dataChunk(uint32_t sampleNum, uint8_t numChannels, uint8_t format, uint16_t numSamples,
                const Bytes &samples, uint8_t version = 0);
Bytes streamStatus(int16_t temperature, uint16_t humidity, uint8_t batteryPercent, uint8_t batteryStat,
                   uint8_t dataEpoch, uint8_t channel, uint8_t version = 0);
Bytes deviceInfo(uint8_t version, uint8_t model, std::array<uint8_t, 3> fwVer, uint16_t serialNo,
                 int16_t sensitivity, uint8_t channel = 0);
Bytes wavSetup(uint32_t sampleRate, int16_t gain, uint8_t format, uint8_t channel, uint8_t version = 0);
Bytes fftSetup(uint8_t version, uint32_t sampleRate, uint16_t numPoints, uint16_t refLevel, uint16_t procType,
               uint16_t samplesBtwFfts, uint16_t accumCount, uint16_t weighting, uint8_t channel = 0);
Bytes amplScaling(uint8_t channel, uint8_t units, uint8_t bytesPerSamp, uint32_t maxCount, uint32_t minCount,
                  int32_t maxAmplitude, int32_t minAmplitude);
Bytes tempHumid(int16_t temperature, uint16_t humidity, uint8_t version = 0);
Bytes heading(std::array<int16_t, 6> accelMag, uint8_t version = 0);
Bytes battery(uint8_t battStat, uint8_t battPercent, std::array<int16_t, 7> values, uint8_t version = 0);
Bytes trigStatus(uint8_t numTrigs, std::array<uint8_t, 5> states, uint8_t version = 0);
Bytes endOfStatus();
// Any chunk header with a body of the given size (unknown types, wrong versions).
Bytes rawChunk(char type, uint8_t version, const Bytes &body);
// A notify payload: the 32-bit big-endian code.
Bytes notify(uint32_t code);

} // namespace StreamEncoder
