#include "qtcommon/settings/CReferencesSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using R = CReferencesSettings;
using T = KvlSettingsTable<R>;

// The gain in tenths, truncated toward zero (1.55 -> 15, -0.25 -> -2). A gain outside the int range
// or not a number cannot be cast without undefined behaviour: it is cut to the range, or 0.
qlonglong gainTenths(double gain)
{
    const double x = gain * 10.0;
    if (std::isnan(x))
        return 0;
    constexpr double hi = double(std::numeric_limits<int>::max());
    return qlonglong(std::trunc(std::clamp(x, -hi, hi)));
}

qlonglong gainTenthsOf(const R &r)
{
    return gainTenths(r.gain());
}

void setGainTenths(R &r, int32_t tenths)
{
    r.setGain(double(tenths) / 10.0);
}

} // namespace

const KvlSettingsTable<CReferencesSettings> &CReferencesSettings::keys()
{
    static const T table({
        T::number<int>(0, "dB_Reference", KvlStored::Int, KvlRead::Int, &R::dBReference, &R::setDBReference),
        T::number<int>(1, "ReferenceStep", KvlStored::Int, KvlRead::Int, &R::referenceStep,
                       &R::setReferenceStep),
        T::number<R::PlotSizeMode>(2, "PlotSizeMode", KvlStored::UInt, KvlRead::Int, &R::plotSizeMode,
                                   &R::setPlotSizeMode),
        T::number<R::PlotGrouping>(3, "PlotGrouping", KvlStored::UInt, KvlRead::Int, &R::plotGroupMode,
                                   &R::setPlotGroupMode),
        // Tenths, written as a 32-bit number: one beyond that is not taken.
        T::number<int32_t>(4, "AudioGain", KvlStored::Int, KvlRead::Int, &gainTenthsOf, &setGainTenths),
        T::number<int>(5, "WaveTimeLength", KvlStored::Int, KvlRead::Int, &R::waveTimeLength,
                       &R::setWaveTimeLength),
    });
    return table;
}

void CReferencesSettings::save(KvlSettingsMap *settings, const QString &group) const
{
    keys().save(*this, settings, group);
}

void CReferencesSettings::load(KvlSettingsMap *settings, const QString &group)
{
    keys().load(*this, settings, group);
}
