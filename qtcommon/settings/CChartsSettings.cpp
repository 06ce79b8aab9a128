#include "qtcommon/settings/CChartsSettings.h"

namespace {
using R = CChartsSettings;
using T = KvlSettingsTable<R>;
} // namespace

const KvlSettingsTable<CChartsSettings> &CChartsSettings::keys()
{
    static const T table({
        T::numeric(
            0, QStringLiteral("lgndAlignment"), KvlStored::Int, KvlRead::Int,
            [](const R &r) { return QVariant(int(r.lgndAlignment())); },
            [](R &r, qint64 value) {
                // A number outside every alignment's bits names no place for the legend (and is no
                // value the enum can hold): the legend stays where it was.
                if (value >= 0
                    && (value & ~qlonglong(Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)) == 0)
                    r.setLgndAlignment(Qt::AlignmentFlag(int(value)));
            }),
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
