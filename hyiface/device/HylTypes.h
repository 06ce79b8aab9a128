#pragma once

#include <cstdint>

// Shared enumerations of the device model. Only their numeric values travel on the wire and through
// the job tags, so each one has the fixed width that the devices use; values without an enumerator
// are valid and kept as they are.

// Kind of device (signed: -1 stands for an unsupported device).
enum HylDeviceType : int8_t {};

// Sample rate in samples per second.
enum SampRate : uint32_t {};

// Analysed spectrum bandwidth in Hz.
enum SpectrumBw : uint32_t {};

// Logging mode of one kind of data; 1 means logging on.
enum HylLogMode : uint16_t {};

// FFT processing type.
enum HylFftProc : uint16_t {};

// Function of a device's auxiliary pin.
enum AuxPinFunc : uint16_t {};

// Message sent on a device's auxiliary pin.
enum AuxPinMsg : uint32_t {};

// Control mode of an array (also the type of the battery-conservation setting).
enum GtnControlMode : uint32_t {};

// Bits per WAV sample: 16, 24 or 32.
using HylWavBitDepth = uint8_t;

// Byte order of WAV samples: 1 = little endian, 0 = big endian.
using HylByteOrder = uint8_t;

// Packed WAV sample format: bits 0 to 6 bytes per sample, bit 7 set = little endian
// (2, 3, 4 big endian; 130, 131, 132 little endian).
using HylWavDataFormat = uint8_t;
