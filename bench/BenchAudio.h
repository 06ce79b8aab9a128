#pragma once

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <string>

#include "acoustics/CIRFilter.h"
#include "acoustics/KvlIirFilter.h"

// The audio output's path as the benchmarks run it: a device streaming 24 bits at 512000 S/s, played on
// an output of 192000 S/s through the audio filter's Butterworth high-pass (0.1 of the rate) into 16-bit
// samples at gain 1.
constexpr uint32_t kKvlBenchAudioInRate = 512000;
constexpr uint32_t kKvlBenchAudioOutRate = 192000;

inline void kvlBenchSetUpAudio(CIRFilter &filter)
{
    SIRFilterPar par;
    par.irType = 1;
    filter.setIRFilterPar(par);
    filter.setSampleSizeBytes(3);
    filter.setSampleRate(kKvlBenchAudioInRate);
    filter.setCurFormat(QAudioFormat::Int16);
    filter.setScale(1);
}

// One second, 24-bit little-endian: a tone of `hz` that the high-pass keeps and one of 500 Hz, as loud,
// that it takes away, each of `amplitude` counts.
inline QByteArray kvlBenchAudioSecond(double hz, double amplitude)
{
    QByteArray b;
    b.reserve(int(kKvlBenchAudioInRate * 3));
    for (uint32_t i = 0; i < kKvlBenchAudioInRate; ++i) {
        const double t = double(i) / kKvlBenchAudioInRate;
        const int32_t v
            = int32_t(std::lround(amplitude * (std::sin(2 * M_PI * hz * t) + std::sin(2 * M_PI * 500 * t))));
        b.append(char(v)).append(char(v >> 8)).append(char(v >> 16));
    }
    return b;
}

// Empty when out holds what the path makes of that second: one second of 16-bit samples at the output
// rate whose RMS over the second half (the filter settled) is the kept tone's alone, its counts over 2^8
// (the path plays the top 16 bits) through the high-pass's response at its frequency, within 0.5 dB. A
// filter that let the 500 Hz tone through would read 3 dB more.
inline std::string kvlBenchAudioCheck(const QByteArray &out, double hz, double amplitude)
{
    const qsizetype samples = out.size() / 2;
    if (samples != qsizetype(kKvlBenchAudioOutRate))
        return "the audio path made " + std::to_string(samples) + " samples, not "
               + std::to_string(kKvlBenchAudioOutRate);
    double sum = 0;
    for (qsizetype i = samples / 2; i < samples; ++i) {
        const int16_t v = int16_t(uint16_t(uint8_t(out[2 * i])) | uint16_t(uint8_t(out[2 * i + 1])) << 8);
        sum += double(v) * v;
    }
    const double rms = std::sqrt(sum / double(samples - samples / 2));
    KvlIirFilter design;
    design.setup(KvlIirFilter::Kind::Butterworth, KvlIirFilter::Band::HighPass,
                 SIRFilterPar().normCutOffFreq);
    const double expected
        = amplitude / 256 / std::sqrt(2.0) * std::abs(design.response(hz / kKvlBenchAudioOutRate));
    const double offDb = 20 * std::log10(rms / expected);
    if (!(std::fabs(offDb) <= 0.5))
        return "the audio output's level is " + std::to_string(offDb) + " dB off the filtered tone's";
    return {};
}
