/*
 * Ties the click log settings to five named keys and moves them between the object and a settings
 * map. The constructor sets the output directory, and save and load both pass the object to the
 * one table that keys() builds on its first call.
 */
#include "qtcommon/settings/CClickDetectSettings.h"

namespace {
using R = CClickDetectSettings;
using T = KvlSettingsTable<R>;
} // namespace

const KvlSettingsTable<CClickDetectSettings> &CClickDetectSettings::keys()
{
    // A length of 0 would make the click logger split files by a modulo of 0.
    static const T table({
        T::text(0, "ClickOutputDir", &R::clickOutputDir, &R::setClickOutputDir),
        T::text(1, "ClickPrefix", &R::clickPrefix, &R::setClickPrefix),
        T::text(2, "ClickComment", &R::clickComment, &R::setClickComment),
        T::number<HylLogMode>(3, "LogClickMode", KvlStored::UInt, KvlRead::Int, &R::logClickMode,
                              &R::setLogClickMode),
        T::atLeast<uint16_t>(4, "LogClickLength", KvlStored::Int, KvlRead::Int, &R::logClickLength,
                             &R::setLogClickLength, 1, 1000),
    });
    return table;
}

// The directory comes from a call, so it is set here, while the fixed defaults stand beside the
// fields.
CClickDetectSettings::CClickDetectSettings()
    : m_clickOutputDir(KvlSettings::defaultOutputDir())
{}

void CClickDetectSettings::save(KvlSettingsMap *settings, const QString &group) const
{
    keys().save(*this, settings, group);
}

void CClickDetectSettings::load(KvlSettingsMap *settings, const QString &group)
{
    keys().load(*this, settings, group);
}
