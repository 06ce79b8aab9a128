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
    // Whether samples ran through since the design or the last clear or reset: the state then carries the
    // signal's history.
    bool hasHistory() const { return m_hasHistory; }
    // Back to passing samples unchanged, state cleared.
    void clear();
    // Clears the state, keeps the design.
    void reset();

    double filter(double x)
    {
        m_hasHistory = true;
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
    // The same, handing each output value, as stored, to each(value) in order: work over the filtered
    // samples done in this loop, whose pace the filter's recursion sets, costs next to nothing.
    template<typename Each>
    void process(const float *in, float *out, std::size_t count, Each &&each)
    {
        run(
            count, [in](std::size_t i) { return in[i]; },
            [out, &each](std::size_t i, float y) {
                out[i] = y;
                each(y);
            });
    }
    // Runs last[0], last[−1], … last[−(count − 1)] through the filter for its state alone: a mirrored
    // pre-roll, read where it lies, with nothing copied or stored.
    void runBackwards(const float *last, std::size_t count)
    {
        run(
            count, [last](std::size_t i) { return last[-std::ptrdiff_t(i)]; }, [](std::size_t, float) {});
    }

    // Complex response at frequency f (fraction of the sample rate).
    std::complex<double> response(double f) const;
    Section section(int i) const { return m_sections[std::size_t(i)]; }

private:
    // filter() over count values read(i), each output handed to write(i, value) as stored.
    template<typename Read, typename Write>
    void run(std::size_t count, Read &&read, Write &&write)
    {
        // filter() sample by sample, with the state held in locals: the same operations in the same order,
        // so the same values, without a store and load of every section's state per sample.
        static_assert(kSections == 2);
        const Section s0 = m_sections[0], s1 = m_sections[1];
        double a1 = m_sections[0].w1, a2 = m_sections[0].w2, b1 = m_sections[1].w1, b2 = m_sections[1].w2;
        for (std::size_t i = 0; i < count; ++i) {
            const double w0 = double(read(i)) - s0.a1 * a1 - s0.a2 * a2;
            const double y0 = s0.b0 * w0 + s0.b1 * a1 + s0.b2 * a2;
            a2 = a1;
            a1 = w0;
            const double w1 = y0 - s1.a1 * b1 - s1.a2 * b2;
            const auto y = float(s1.b0 * w1 + s1.b1 * b1 + s1.b2 * b2);
            write(i, y);
            b2 = b1;
            b1 = w1;
        }
        m_sections[0].w1 = a1;
        m_sections[0].w2 = a2;
        m_sections[1].w1 = b1;
        m_sections[1].w2 = b2;
        m_hasHistory = m_hasHistory || count > 0;
    }

    struct RunningSection : Section
    {
        double w1 = 0, w2 = 0;
    };
    std::array<RunningSection, kSections> m_sections{};
    bool m_designed = false;
    bool m_hasHistory = false;
};
