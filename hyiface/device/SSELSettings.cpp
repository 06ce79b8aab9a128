/*
 * Supplies defaults and value comparison for the filter, exposure and impulse settings, and works
 * out the third-octave bands. The exposure comparison relies on the filter's own, and each impulse
 * record starts from a copy of one shared band list.
 */
#include "hyiface/device/SSELSettings.h"

#include <cmath>

namespace {

// The difference is taken in float, as the values are stored; its size is judged in double.
bool nearlyEqual(float a, float b)
{
    // Floats near 0.1 lie about 7e-9 apart, so there only identical values pass; a NaN equals
    // nothing, itself included.
    return std::fabs(static_cast<double>(a - b)) < 1e-9;
}

// The third-octave bands every impulse setting starts with: worked out once, not at every record made (a job
// makes one each time it is made or loaded).
const std::vector<float> &standardBands()
{
    // Gives 40 bands, from about 24.8 Hz (i = -16) up to about 203 kHz (i = 23).
    static const std::vector<float> bands = calculateOctaveBands(1000.0, 23, 23);
    return bands;
}

} // namespace

void SIRFilterPar::setDefault()
{
    *this = SIRFilterPar();
}

bool SIRFilterPar::operator==(const SIRFilterPar &o) const
{
    return irType == o.irType && order == o.order && decRate == o.decRate
           && nearlyEqual(normCutOffFreq, o.normCutOffFreq) && nearlyEqual(centerFreq, o.centerFreq)
           && nearlyEqual(passBandRipple, o.passBandRipple) && nearlyEqual(stopBandAtten, o.stopBandAtten)
           && filterType == o.filterType && bandType == o.bandType && filterLength == o.filterLength
           && nearlyEqual(fracSampleOffset, o.fracSampleOffset)
           && nearlyEqual(coefScaleFactor, o.coefScaleFactor) && seCutOffFreq == o.seCutOffFreq
           && decRateCros == o.decRateCros && isCDBlocker == o.isCDBlocker;
}

SSELSettings::SSELSettings()
{
    m_IRFilterPar.irType = IR_FILTER_IIR;
}

void SSELSettings::setDefault()
{
    *this = SSELSettings();
    // Must follow the assignment, which brings in the constructor's IIR filter; a reset record
    // therefore differs from a newly constructed one.
    m_IRFilterPar.irType = IR_FILTER_NONE;
}

std::string SSELSettings::strFilterType() const
{
    switch (m_IRFilterPar.irType) {
    case IR_FILTER_IIR:
        return "IIRButterWorth";
    case IR_FILTER_FIR:
        return "FIRWindow";
    case IR_FILTER_RESAMPLER:
        return "Resampl";
    // irType is a plain integer, so values outside the enum also end here.
    default:
        return "None";
    }
}

bool SSELSettings::operator==(const SSELSettings &o) const
{
    return m_timeInterval == o.m_timeInterval && m_timeWindow == o.m_timeWindow
           && m_timeWindowUnits == o.m_timeWindowUnits && m_cumSEStart == o.m_cumSEStart
           && m_maxKeepInterv == o.m_maxKeepInterv && m_isInfinitKeepInterv == o.m_isInfinitKeepInterv
           && m_pkThresh == o.m_pkThresh && m_IRFilterPar == o.m_IRFilterPar;
}

SImpDetectSettings::SImpDetectSettings()
    : m_bands(standardBands())
{}

std::vector<float> calculateOctaveBands(double reference, int below, int above)
{
    std::vector<float> bands;
    for (int i = -below; i <= above; ++i) {
        // Dividing by 3.0 keeps the fraction; integer division would give neighbouring bands the
        // same centre.
        const float b = static_cast<float>(std::pow(2.0, i / 3.0) * reference);
        if (b > 20.0f)
            bands.push_back(b);
    }
    return bands;
}
