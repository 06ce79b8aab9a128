#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// The sound a simulated device hears: a sine of a chosen frequency and level, or the samples of a PCM
// WAV file (8/16/24/32-bit integer, first channel, played in a loop; e.g. made by sox). Samples come as
// 24-bit values (full scale +-8388607) and are cut to the stream's bit depth by the stream peer.
// A plain value, copied into each peer; safe to read from any thread once made.
class SimSignal
{
public:
    // A sine of freqHz at `level` of full scale (0..1).
    static SimSignal sine(double freqHz, double level = 0.5);
    // Sample n is n itself (modulo 2^23): every recorded sample tells which one it was, so a test can
    // see each sample lost, repeated or made up. Meant for 24-bit streams.
    static SimSignal ramp();
    // The file's samples; an invalid signal (isValid() false, errorString() says why) when the file is
    // not a PCM WAV file this reader knows.
    static SimSignal wavFile(const QString &path);

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // The file's own rate (0 for a sine, which fits every rate).
    int fileRate() const { return m_fileRate; }
    double sineHz() const { return m_freqHz; }

    // Sample number `index` of a stream at `rate` samples per second, 24-bit scale.
    int32_t sample(uint64_t index, int rate) const;
    // The samples the signal repeats at `rate`, made once and shared by the copies of this signal: a file's
    // samples, or one second of a sine of whole hertz (sample(i, rate) = period[i % size]). Null for a sine
    // that does not repeat within a second.
    std::shared_ptr<const std::vector<int32_t>> period(int rate) const;
    // Samples first .. first + count - 1 at `rate` into out: the same values as sample(), copied from
    // the period or counted for a ramp where the signal has one (a stream's cost is mostly here).
    void fill(uint64_t first, int32_t *out, std::size_t count, int rate) const;
    // One spectrum of `bins` bytes (one per bin, 0..255, higher is louder) for an FFT of `points`
    // points at `rate`: a floor of 40 with the sine's bin at 200 (a file gives a flat 60).
    std::vector<uint8_t> spectrum(int bins, int points, int rate) const;

private:
    double m_freqHz = 1000.0;
    double m_level = 0.5;
    bool m_ramp = false;
    int m_fileRate = 0;
    std::shared_ptr<const std::vector<int32_t>> m_file;
    struct Periods;
    std::shared_ptr<Periods> m_periods; // by rate, made on first use
    QString m_error;
};
