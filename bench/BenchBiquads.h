#pragma once

#include <cstddef>

#include "acoustics/KvlIirFilter.h"

// The limit of a weighting or audio filter: its two second-order sections in direct form II, in double, run
// by the filter's bare block loop over count samples, state from rest.
inline void kvlBenchTwoSections(const KvlIirFilter &design, const float *in, float *out, std::size_t count)
{
    KvlIirFilter sections = design;
    sections.reset();
    sections.process(in, out, count);
}
