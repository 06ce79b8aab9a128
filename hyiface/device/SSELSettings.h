#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hyiface_export.h"

// Parameters of the computer-side acoustic analysis, carried by value from the job set-up forms to
// the processors, the loggers and the log headers. Plain values: no threads, no locks.

// Kind of filter (SIRFilterPar::irType); the values are stored in settings files and log headers.
enum IRFilterKind : int32_t {
    IR_FILTER_NONE = 0,
    IR_FILTER_IIR = 1, // of the prototype and band that filterType and bandType give (Butterworth by default)
    IR_FILTER_FIR = 2, // FIR window design
    IR_FILTER_RESAMPLER = 3,
};

// Prototype of an IIR filter (SIRFilterPar::filterType).
enum IIRPrototype : int32_t {
    IIR_BUTTERWORTH = 0,
    IIR_CHEBYSHEV_1 = 1,
    IIR_CHEBYSHEV_2 = 2,
};

// Pass band of an IIR filter (SIRFilterPar::bandType).
enum IIRBand : int32_t {
    IIR_LOW_PASS = 0,
    IIR_HIGH_PASS = 1,
};

// Filter applied to the waveform before a sound-exposure or audio calculation. Frequencies given
// as fractions lie between 0 and 0.5 of the sample rate.
struct HYIFACE_EXPORT SIRFilterPar
{
    int32_t irType = IR_FILTER_NONE;      // an IRFilterKind
    uint32_t order = 4;                   // IIR order, > 0
    uint32_t decRate = 64000;             // decimation rate
    float normCutOffFreq = 0.1f;          // cut-off, fraction of the sample rate
    float centerFreq = 0.5f;              // centre frequency, fraction of the sample rate
    float passBandRipple = 1.0f;          // dB, > 0
    float stopBandAtten = 80.0f;          // dB, > 0
    int32_t filterType = IIR_BUTTERWORTH; // an IIRPrototype
    int32_t bandType = IIR_HIGH_PASS;     // an IIRBand
    uint32_t filterLength = 65;           // FIR taps, > 0
    float fracSampleOffset = 0.0f;        // FIR design offset, samples, -0.5 to 0.5
    float coefScaleFactor = 2.0f;
    int32_t seCutOffFreq = 20; // cut-off of the sound-exposure filter, Hz (see cutOffFreq())
    bool decRateCros = true;   // the decimation rate changes at the filter crossing
    bool isCDBlocker = true;   // DC blocking filter in use

    // Every field back to its default (no filter).
    void setDefault();
    // Cut-off of the sound-exposure filter, Hz.
    int32_t cutOffFreq() const { return seCutOffFreq; }

    // Whole-number fields must match; float fields may differ by less than 1e-9.
    bool operator==(const SIRFilterPar &other) const;
    bool operator!=(const SIRFilterPar &other) const { return !(*this == other); }
};

// Sound exposure level calculation.
class HYIFACE_EXPORT SSELSettings
{
public:
    SSELSettings();

    // Every field back to its default, the filter included, which becomes IR_FILTER_NONE.
    void setDefault();

    int32_t timeInterval() const { return m_timeInterval; }
    int32_t maxKeepInterv() const { return m_maxKeepInterv; }
    bool isInfinitKeepInterv() const { return m_isInfinitKeepInterv; }
    int32_t pkThresh() const { return m_pkThresh; }
    int32_t timeWindow() const { return m_timeWindow; }
    bool cumSEStart() const { return m_cumSEStart; }
    SIRFilterPar &IRFilterPar() { return m_IRFilterPar; }
    const SIRFilterPar &IRFilterPar() const { return m_IRFilterPar; }
    // "IIRButterWorth", "FIRWindow", "Resampl" or "None" for the filter's irType.
    std::string strFilterType() const;

    bool operator==(const SSELSettings &other) const;
    bool operator!=(const SSELSettings &other) const { return !(*this == other); }

    int32_t m_timeWindowUnits = 1;     // unit code in which the window is shown and edited
    int32_t m_timeInterval = 10;       // interval of the values, tenths of a second
    int32_t m_timeWindow = 120;        // window of the cumulative exposure, seconds
    int32_t m_maxKeepInterv = 120;     // how long the peak maximum is kept, seconds
    bool m_isInfinitKeepInterv = true; // keep the peak maximum for all time
    int32_t m_pkThresh = 160;          // peak sound pressure threshold, dB
    bool m_cumSEStart = true;          // cumulative exposure restarts from zero when streaming starts
    SIRFilterPar m_IRFilterPar;
};

// Impulse detection. Times in milliseconds, levels and thresholds in dB.
class HYIFACE_EXPORT SImpDetectSettings
{
public:
    SImpDetectSettings();

    int32_t impDetectThresh() const { return m_impDetectThresh; }
    void setImpDetectThresh(int32_t v) { m_impDetectThresh = v; }
    int32_t impResetThresh() const { return m_impResetThresh; }
    void setImpResetThresh(int32_t v) { m_impResetThresh = v; }
    int32_t impPreDetect() const { return m_impPreDetect; }
    void setImpPreDetect(int32_t v) { m_impPreDetect = v; }
    int32_t impPostDetect() const { return m_impPostDetect; }
    void setImpPostDetect(int32_t v) { m_impPostDetect = v; }
    int32_t impSELThresh() const { return m_impSELThresh; }
    void setImpSELThresh(int32_t v) { m_impSELThresh = v; }
    int32_t impSPLBandThresh() const { return m_impSPLBandThresh; }
    void setImpSPLBandThresh(int32_t v) { m_impSPLBandThresh = v; }
    bool impUseAmbientLvl() const { return m_impUseAmbientLvl; }
    void setImpUseAmbientLvl(bool v) { m_impUseAmbientLvl = v; }
    int32_t impAmbientLvl() const { return m_impAmbientLvl; }
    void setImpAmbientLvl(int32_t v) { m_impAmbientLvl = v; }
    int32_t maxImpTime() const { return m_maxImpTime; }
    void setMaxImpTime(int32_t v) { m_maxImpTime = v; }
    // Third-octave band centres, Hz, ascending.
    std::vector<float> &bands() { return m_bands; }
    const std::vector<float> &bands() const { return m_bands; }

private:
    int32_t m_impDetectThresh = 20;
    int32_t m_impResetThresh = 10;
    int32_t m_impPreDetect = 10;
    int32_t m_impPostDetect = 50;
    int32_t m_impSELThresh = 160;
    int32_t m_impSPLBandThresh = 120;
    bool m_impUseAmbientLvl = false;
    int32_t m_impAmbientLvl = 120;
    int32_t m_maxImpTime = 200;
    std::vector<float> m_bands;
};

// Third-octave band centres reference * 2^(i/3) for i from -below to +above, each computed in double
// and stored as float, keeping only those above 20 Hz. Ascending.
HYIFACE_EXPORT std::vector<float> calculateOctaveBands(double reference, int below, int above);
