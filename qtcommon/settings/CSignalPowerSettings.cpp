/*
 * Holds a frequency band for each of two data sources, waveform and FFT, and turns its limits in
 * Hz into bin indices. Setting the rates is the central step: it resets the band of a changed
 * rate, computes the resolutions and then fits both bands to the usable part of the spectrum. The
 * index getters depend on the exact resolutions left by that step or by a load. The usable band
 * comes from two shared parameter blocks, read at the time of each computation, so a later change
 * in them has no effect here until the rates are set or loaded again.
 */
#include "qtcommon/settings/CSignalPowerSettings.h"

#include "hyiface/device/FftParams.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using R = CSignalPowerSettings;
using T = KvlSettingsTable<R>;

struct UsableBand
{
    double fraction; // usable band / sample rate
    uint32_t bins;   // bins over the usable band
};

// Both values come from one snapshot, so the fraction and the bin count belong to the same state
// of the block.
UsableBand usable(const SFftParamsBlock &block)
{
    const SFFT_PARAMS p = block.snapshot();
    return {p.bandwidthToRate, p.numBins};
}

// Truncation toward zero into an int; values outside the int range (or not numbers) cannot come
// out of a cast without undefined behaviour, so they are cut to the range (0 for not a number).
int truncToInt(double x)
{
    // Clamping does not catch this case: comparisons with not-a-number are false, so it would pass
    // through to the cast.
    if (std::isnan(x))
        return 0;
    constexpr double lo = double(std::numeric_limits<int>::min());
    constexpr double hi = double(std::numeric_limits<int>::max());
    return int(std::trunc(std::clamp(x, lo, hi)));
}

// Halves go away from zero: 2.5 gives 3, where truncation gives 2. The limits are the same as
// above.
int roundToInt(double x)
{
    if (std::isnan(x))
        return 0;
    constexpr double lo = double(std::numeric_limits<int>::min());
    constexpr double hi = double(std::numeric_limits<int>::max());
    return int(std::lround(std::clamp(x, lo, hi)));
}

// Exact resolution of a rate: the usable band divided by its bins. A block without bins gives no
// resolution (0), so that the bin indices fall back to the whole band.
double resolution(int rate, const UsableBand &u)
{
    if (u.bins == 0)
        return 0.0;
    // With a rate of 48000, a fraction of 0.8 and 400 bins this is 38400 / 400 = 96 Hz per bin.
    return double(rate) * u.fraction / double(u.bins);
}

// Brings a band in Hz within 0 to the usable band. The order matters, because cutting the upper
// limit can make the two meet: with a band of 38400, limits of 38400 and 50000 first become 38400
// and 38400, and the last test then opens them to 0 and 38400.
void fit(int &minHz, int &maxHz, double band)
{
    if (minHz > band)
        minHz = 0;
    if (maxHz > band)
        maxHz = truncToInt(band);
    if (minHz >= maxHz) {
        minHz = 0;
        maxHz = truncToInt(band);
    }
}

// Gives the bin in which the lower limit falls: 1000 Hz at 96 Hz per bin is 10.4, so 10. When
// disabled, or when the resolution is too small to divide by, the band starts at bin 0.
int minBin(bool enabled, int minHz, double res)
{
    return (enabled && res > 1e-6) ? truncToInt(minHz / res) : 0;
}

// Counterpart for the upper limit: 5000 Hz at 96 Hz per bin gives 52. The count serves only as the
// answer for the whole band and does not cap a computed index.
int maxBin(bool enabled, int maxHz, double res, int count)
{
    return (enabled && res > 1e-6) ? truncToInt(maxHz / res) : count;
}

// The setter is a plain function rather than a member pointer, because some of the fields have no
// public setter to point to. Lambdas passed here must therefore capture nothing.
T::Key integer(int index, const char *name, int (R::*get)() const, void (*set)(R &, int))
{
    return T::Key{index,
                  QString::fromLatin1(name),
                  KvlStored::Int,
                  KvlRead::Int,
                  [get](const R &r) { return QVariant(qlonglong((r.*get)())); },
                  [set](R &r, const QVariant &v) {
                      set(r, int(v.toLongLong()));
                  }};
}

} // namespace

// The rates and rounded resolutions have no public setters: only setRates and load change them.
struct CSignalPowerSettingsAccess
{
    // References let the table's setters assign a stored value directly, without resetting or
    // fitting a band.
    static int &smplRangeWave(R &r) { return r.m_smplRangeWave; }
    static int &smplRangeFFT(R &r) { return r.m_smplRangeFFT; }
    static int &freqResWave(R &r) { return r.m_freqResWave; }
    static int &freqResFFT(R &r) { return r.m_freqResFFT; }
};

const KvlSettingsTable<CSignalPowerSettings> &CSignalPowerSettings::keys()
{
    using A = CSignalPowerSettingsAccess;
    // The exact resolutions have no key, since they can be derived from the rates; only the
    // rounded ones are stored.
    static const T table({
        integer(0, "SmplRangeWave", &R::smplRangeWave, [](R &r, int v) { A::smplRangeWave(r) = v; }),
        integer(1, "SmplRangeFFT", &R::smplRangeFFT, [](R &r, int v) { A::smplRangeFFT(r) = v; }),
        integer(2, "MinFreqWave", &R::minFreqWave, [](R &r, int v) { r.setMinFreqWave(v); }),
        integer(3, "MaxFreqWave", &R::maxFreqWave, [](R &r, int v) { r.setMaxFreqWave(v); }),
        integer(4, "MinFreqFFT", &R::minFreqFFT, [](R &r, int v) { r.setMinFreqFFT(v); }),
        integer(5, "MaxFreqFFT", &R::maxFreqFFT, [](R &r, int v) { r.setMaxFreqFFT(v); }),
        integer(6, "FreqResWave", &R::freqResWave, [](R &r, int v) { A::freqResWave(r) = v; }),
        integer(7, "FreqResFFT", &R::freqResFFT, [](R &r, int v) { A::freqResFFT(r) = v; }),
        T::boolean(8, "Enabled", &R::isEnabled, &R::setEnabled),
        T::boolean(9, "SameRanges", &R::isSameRanges, &R::setSameRanges),
    });
    return table;
}

// Assignment leaves out the same-ranges flag, so it is set here: a copy starts with it on,
// whatever the source had. The next call of setRates with equal rates and enabled then puts the
// waveform band over the FFT band.
CSignalPowerSettings::CSignalPowerSettings(const CSignalPowerSettings &other)
{
    *this = other;
    m_sameRanges = true;
}

// The target keeps its own same-ranges flag.
CSignalPowerSettings &CSignalPowerSettings::operator=(const CSignalPowerSettings &other)
{
    m_smplRangeWave = other.m_smplRangeWave;
    m_smplRangeFFT = other.m_smplRangeFFT;
    m_minFreqWave = other.m_minFreqWave;
    m_maxFreqWave = other.m_maxFreqWave;
    m_minFreqFFT = other.m_minFreqFFT;
    m_maxFreqFFT = other.m_maxFreqFFT;
    m_freqResWave = other.m_freqResWave;
    m_freqResFFT = other.m_freqResFFT;
    m_dFreqResWave = other.m_dFreqResWave;
    m_dFreqResFFT = other.m_dFreqResFFT;
    m_enabled = other.m_enabled;
    return *this;
}

// The same-ranges flag does not count here either. The exact resolutions are results of
// floating-point division and are compared with a tolerance: 96.000001 and 96.000004 are equal.
bool CSignalPowerSettings::operator==(const CSignalPowerSettings &o) const
{
    return m_smplRangeWave == o.m_smplRangeWave && m_smplRangeFFT == o.m_smplRangeFFT
           && m_minFreqWave == o.m_minFreqWave && m_maxFreqWave == o.m_maxFreqWave
           && m_minFreqFFT == o.m_minFreqFFT && m_maxFreqFFT == o.m_maxFreqFFT
           && m_freqResWave == o.m_freqResWave && m_freqResFFT == o.m_freqResFFT
           && std::fabs(m_dFreqResWave - o.m_dFreqResWave) < 1e-5
           && std::fabs(m_dFreqResFFT - o.m_dFreqResFFT) < 1e-5 && m_enabled == o.m_enabled;
}

void CSignalPowerSettings::setRates(int wavRate, int fftRate, bool enabled)
{
    // Only a changed rate discards the chosen band. The new upper limit is the full rate for now;
    // the fit below cuts it to the usable band.
    if (wavRate != m_smplRangeWave) {
        m_smplRangeWave = wavRate;
        m_minFreqWave = 0;
        m_maxFreqWave = wavRate;
    }
    if (fftRate != m_smplRangeFFT) {
        m_smplRangeFFT = fftRate;
        m_minFreqFFT = 0;
        m_maxFreqFFT = fftRate;
    }
    // Read even when neither rate has changed, because the bin count or fraction may have.
    const UsableBand uw = usable(FFT_Params_WAV);
    const UsableBand uf = usable(FFT_Params_FFT);
    const double bw = double(wavRate) * uw.fraction;
    const double bf = double(fftRate) * uf.fraction;
    m_dFreqResWave = resolution(wavRate, uw);
    m_dFreqResFFT = resolution(fftRate, uf);
    m_enabled = enabled;
    m_freqResWave = roundToInt(m_dFreqResWave);
    m_freqResFFT = roundToInt(m_dFreqResFFT);

    // Must follow the resets above, and comes before the copying below so that the waveform band
    // is already fitted when it is taken over.
    fit(m_minFreqWave, m_maxFreqWave, bw);
    fit(m_minFreqFFT, m_maxFreqFFT, bf);

    if (wavRate != fftRate) {
        // Bands of different rates cannot be shared. The flag stays off when a later call brings
        // equal rates again, as nothing here turns it back on.
        m_sameRanges = false;
    } else if (m_sameRanges && enabled) {
        m_minFreqFFT = m_minFreqWave;
        m_maxFreqFFT = m_maxFreqWave;
    }
}

// Opens the band to the whole usable range of the current rate. The resolutions stay as they are.
void CSignalPowerSettings::setDefWave()
{
    m_minFreqWave = 0;
    m_maxFreqWave = truncToInt(double(m_smplRangeWave) * usable(FFT_Params_WAV).fraction);
}

void CSignalPowerSettings::setDefFFT()
{
    m_minFreqFFT = 0;
    m_maxFreqFFT = truncToInt(double(m_smplRangeFFT) * usable(FFT_Params_FFT).fraction);
}

// Divides by the exact resolution, as the rounded one would drift at high frequencies: 3000 Hz at
// 2.6 Hz per bin is bin 1153, but at 3 Hz it would be 1000.
int CSignalPowerSettings::getMinBinIndWave() const
{
    return minBin(m_enabled, m_minFreqWave, m_dFreqResWave);
}

int CSignalPowerSettings::getMaxBinIndWave(int count) const
{
    return maxBin(m_enabled, m_maxFreqWave, m_dFreqResWave, count);
}

int CSignalPowerSettings::getMinBinIndFFT() const
{
    return minBin(m_enabled, m_minFreqFFT, m_dFreqResFFT);
}

int CSignalPowerSettings::getMaxBinIndFFT(int count) const
{
    return maxBin(m_enabled, m_maxFreqFFT, m_dFreqResFFT, count);
}

// Needs the rates to be in place already, so a load calls it last.
void CSignalPowerSettings::recomputeResolutions()
{
    m_dFreqResWave = resolution(m_smplRangeWave, usable(FFT_Params_WAV));
    m_dFreqResFFT = resolution(m_smplRangeFFT, usable(FFT_Params_FFT));
}

void CSignalPowerSettings::save(KvlSettingsMap *settings, const QString &group) const
{
    keys().save(*this, settings, group);
}

// A loaded band beyond the usable range stays so until setRates, which fits it even if the rates
// are unchanged.
void CSignalPowerSettings::load(KvlSettingsMap *settings, const QString &group)
{
    // The rounded resolutions stay as read; the exact ones follow the loaded rates. Bands are not
    // fitted here.
    if (keys().load(*this, settings, group))
        recomputeResolutions();
}
