#include "hyiface/device/KvlDevice.h"

// Defined in this order, which is the order they are built in when the library loads.
const std::vector<SampRate> KvlDevice::m_rates = {
    SampRate(1000),  SampRate(2000),  SampRate(4000),   SampRate(8000),   SampRate(16000),
    SampRate(32000), SampRate(64000), SampRate(128000), SampRate(256000), SampRate(512000),
};
const std::vector<SampRate> KvlDevice::m_ratesK = {
    SampRate(1000),  SampRate(2000),  SampRate(4000),   SampRate(8000),   SampRate(16000),  SampRate(32000),
    SampRate(48000), SampRate(96000), SampRate(120000), SampRate(240000), SampRate(480000),
};
const std::vector<SpectrumBw> KvlDevice::m_bandwidths = {
    SpectrumBw(400),   SpectrumBw(800),   SpectrumBw(1600),  SpectrumBw(3200),   SpectrumBw(6400),
    SpectrumBw(12800), SpectrumBw(25600), SpectrumBw(51200), SpectrumBw(102400), SpectrumBw(204800),
};
const std::vector<SpectrumBw> KvlDevice::m_bandwidthsK = {
    SpectrumBw(400),   SpectrumBw(800),   SpectrumBw(1600),  SpectrumBw(3200),   SpectrumBw(6400),
    SpectrumBw(12800), SpectrumBw(24000), SpectrumBw(48000), SpectrumBw(60000),  SpectrumBw(120000),
    SpectrumBw(240000),
};
