#pragma once

#include <vector>

#include "hyiface/device/HylTypes.h"
#include "hyiface_export.h"

// The program's record of one device as it last reported itself.
class HYIFACE_EXPORT KvlDevice
{
public:
    // Sample rates of the hydrophone family and of the Pellow and Qvr kinds, and the analysed
    // bandwidth of each rate (entry i of a bandwidth table belongs to entry i of its rate table).
    // Built when the library is loaded; read-only.
    static const std::vector<SampRate> m_rates;
    static const std::vector<SampRate> m_ratesK;
    static const std::vector<SpectrumBw> m_bandwidths;
    static const std::vector<SpectrumBw> m_bandwidthsK;
};
