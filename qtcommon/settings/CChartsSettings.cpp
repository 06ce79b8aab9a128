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
                   r.setLgndAlignment(Qt::AlignmentFlag(int(v.toLongLong())));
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
