#pragma once

#include <cstddef>

#include "acoustics/KvlIirFilter.h"

// The limit of a weighting or audio filter: its two second-order sections in direct form II, in double, run
// by a bare loop over count samples, state from rest.
inline void kvlBenchTwoSections(const KvlIirFilter &design, const float *in, float *out, std::size_t count)
{
    const KvlIirFilter::Section s0 = design.section(0), s1 = design.section(1);
    double a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double w0 = in[i] - s0.a1 * a1 - s0.a2 * a2;
        const double y0 = s0.b0 * w0 + s0.b1 * a1 + s0.b2 * a2;
        a2 = a1;
        a1 = w0;
        const double w1 = y0 - s1.a1 * b1 - s1.a2 * b2;
        out[i] = float(s1.b0 * w1 + s1.b1 * b1 + s1.b2 * b2);
        b2 = b1;
        b1 = w1;
    }
}
