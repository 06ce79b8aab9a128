#pragma once

#include <cstdint>

// The kind of stream a payload came from. Each stream reader stamps its own kind on what it decodes,
// and builders of payloads that do not come off a socket (scan conversion, replay) stamp theirs.
// Any byte value may travel in the field; the names cover the kinds the system knows.
enum HylStreamType : uint8_t {
    HylStreamUnknown = 0,
    HylStreamWaveform = 1,
    HylStreamSpectrum = 2,
    HylStreamSensor = 3,
    HylStreamRawWave = 4,
    HylStreamEpoch = 5,
    // The wave stream processor's republished headers, which no socket carries: impulses (also third
    // octaves of a waveform), third octaves of impulses, clicks.
    HylStreamImpulses = 6,
    HylStreamImpulseOctaves = 7,
    HylStreamClicks = 8,
    HylStreamWaveformScan = 16,
    HylStreamSpectrumScan = 17,
    HylStreamSensorScan = 18,
    HylStreamWaveformFile = 32,
    HylStreamSpectrumFile = 33,
};
