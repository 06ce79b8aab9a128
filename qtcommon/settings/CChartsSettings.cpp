#include "qtcommon/settings/CChartsSettings.h"

namespace {
using R = CChartsSettings;
using T = KvlSettingsTable<R>;
} // namespace

const KvlSettingsTable<CChartsSettings> &CChartsSettings::keys()
{
    static const T table({
        T::Key{0, QStringLiteral("lgndAlignment"), KvlStored::Int, KvlRead::Int,
               [](const R &r) { return QVariant(qlonglong(r.lgndAlignment())); },
               [](R &r, const QVariant &v) {
                   // A number outside every alignment's bits names no place for the legend (and is no value
                   // the enum can hold): the legend stays where it was.
                   const qlonglong value = v.toLongLong();
                   if (value >= 0
                       && (value & ~qlonglong(Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)) == 0)
                       r.setLgndAlignment(Qt::AlignmentFlag(int(value)));
               }},
        T::boolean(1, "chartMarkers", &R::isChartMarkers, &R::setIsChartMarkers),
        T::number<int>(2, "markerSize", KvlStored::Int, KvlRead::IntIfPresent, &R::markerSize,
                       &R::setMarkerSize),
    });
    return table;
}

void CChartsSettings::save(KvlSettingsMap *settings, const QString &group) const
{
    keys().save(*this, settings, group);
}

void CChartsSettings::load(KvlSettingsMap *settings, const QString &group)
{
    keys().load(*this, settings, group);
}
