#pragma once

#include <array>
#include <complex>
#include <cstddef>

#include "kvlqtacoustics_export.h"

// Fourth-order IIR low-pass or high-pass filter (Butterworth, Chebyshev type I or type II), run as two
// second-order sections in direct form II, in double precision, one sample at a time; the state carries
// over from call to call until reset(). The cut-off is a fraction of the sample rate (0 < c < 0.5),
// pre-warped and mapped by the bilinear transform of the analog prototype, all in double: a design in
// single precision drifts by tenths of a dB at the cut-offs of the sound-exposure weighting (about 1e-4
// of the rate). Conventions: Butterworth is -3.01 dB at the cut-off; Chebyshev I ripples between 0 and
// -rippleDb in the pass band and is -rippleDb at the cut-off; for Chebyshev II the cut-off is the edge of
// the stop band, where the response is -stopBandDb.
// Until a design succeeds, the filter passes samples unchanged. Not thread-safe: one owner.
class KVLQTACOUSTICS_EXPORT KvlIirFilter
{
public:
    static constexpr int kOrder = 4;
    static constexpr int kSections = kOrder / 2;

    enum class Kind { Butterworth, ChebyshevI, ChebyshevII };
    enum class Band { LowPass, HighPass };
    enum class Design {
        Ok,
        CutOffOutOfRange,   // the cut-off is not inside (0, 0.5), or not a number
        ParameterOutOfRange // ripple or stop-band attenuation not above 0 dB
    };

    // One second-order section: y = b0·w + b1·w1 + b2·w2 with w = x − a1·w1 − a2·w2.
    struct Section
    {
        double b0 = 1, b1 = 0, b2 = 0;
        double a1 = 0, a2 = 0;
    };

    KvlIirFilter() = default;

    // Designs the filter and clears its state. A refused design leaves coefficients and state as they were.
    Design setup(Kind kind, Band band, double cutOff, double rippleDb = 1.0, double stopBandDb = 60.0);
    bool isDesigned() const { return m_designed; }
    // Back to passing samples unchanged, state cleared.
    void clear();
    // Clears the state, keeps the design.
    void reset();

    double filter(double x)
    {
        for (auto &s : m_sections) {
            const double w = x - s.a1 * s.w1 - s.a2 * s.w2;
            x = s.b0 * w + s.b1 * s.w1 + s.b2 * s.w2;
            s.w2 = s.w1;
            s.w1 = w;
        }
        return x;
    }
    // Filters count values; out may be in.
    void process(const float *in, float *out, std::size_t count);

    // Complex response at frequency f (fraction of the sample rate).
    std::complex<double> response(double f) const;
    Section section(int i) const { return m_sections[std::size_t(i)]; }

private:
    struct RunningSection : Section
    {
        double w1 = 0, w2 = 0;
    };
    std::array<RunningSection, kSections> m_sections{};
    bool m_designed = false;
};
