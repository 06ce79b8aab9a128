/*
 * Describes the impulse detection settings as fifteen named keys and moves them between the object
 * and a settings map. The table mixes accessors inherited from SImpDetectSettings with those of
 * this class, and save and load both go through it, so a key has one name and type for both
 * directions.
 */
#include "qtcommon/settings/CImpDetectSettings.h"

namespace {
using R = CImpDetectSettings;
using T = KvlSettingsTable<R>;

// Takes pointers to members of the base class, where the accessors of these 32-bit values are
// declared. The read kind is a parameter because the two detection times are read differently from
// the rest.
T::Key integer(int index, const char *name, int32_t (SImpDetectSettings::*get)() const,
               void (SImpDetectSettings::*set)(int32_t), KvlRead read = KvlRead::Int)
{
    return T::number<int32_t>(index, name, KvlStored::Int, read, get, set);
}
} // namespace

const KvlSettingsTable<CImpDetectSettings> &CImpDetectSettings::keys()
{
    // Built on the first call and shared by all objects after that, so the entries must hold
    // nothing that belongs to one object.
    static const T table({
        T::text(0, "ImpulseOutputDir", &R::impulseOutputDir, &R::setImpulseOutputDir),
        T::text(1, "ImpulsePrefix", &R::impulsePrefix, &R::setImpulsePrefix),
        T::text(2, "ImpulseComment", &R::impulseComment, &R::setImpulseComment),
        T::number<HylLogMode>(3, "LogImpulseMode", KvlStored::UInt, KvlRead::Int, &R::logImpulseMode,
                              &R::setLogImpulseMode),
        // A length of 0 would make the impulse logger split files by a modulo of 0.
        T::atLeast<uint16_t>(4, "LogImpulseLength", KvlStored::Int, KvlRead::Int, &R::logImpulseLength,
                             &R::setLogImpulseLength, 1, 1000),
        integer(5, "impDetectThresh", &R::impDetectThresh, &R::setImpDetectThresh),
        integer(6, "impResetThresh", &R::impResetThresh, &R::setImpResetThresh),
        T::atLeast<int32_t>(7, "impSELThresh", KvlStored::Int, KvlRead::Int, &R::impSELThresh,
                            &R::setImpSELThresh, 1, 160),
        // A missing or empty pre- or post-detection time keeps the current one.
        integer(8, "impPreDetect", &R::impPreDetect, &R::setImpPreDetect, KvlRead::IntIfNotEmpty),
        integer(9, "impPostDetect", &R::impPostDetect, &R::setImpPostDetect, KvlRead::IntIfNotEmpty),
        integer(10, "impSPLBandThresh", &R::impSPLBandThresh, &R::setImpSPLBandThresh),
        T::boolean(11, "impUseAmbientLvl", &R::impUseAmbientLvl, &R::setImpUseAmbientLvl),
        integer(12, "impAmbientLvl", &R::impAmbientLvl, &R::setImpAmbientLvl),
        integer(13, "maxImpTime", &R::maxImpTime, &R::setMaxImpTime),
        T::boolean(14, "impHistory", &R::isImpHistory, &R::setImpHistory),
    });
    return table;
}

CImpDetectSettings::CImpDetectSettings()
    : m_impulseOutputDir(KvlSettings::defaultOutputDir())
{}

void CImpDetectSettings::save(KvlSettingsMap *settings, const QString &group) const
{
    keys().save(*this, settings, group);
}

// The detection times can keep their current values, so the result may depend on what the object
// held before; load into a new object where the defaults should stand in.
void CImpDetectSettings::load(KvlSettingsMap *settings, const QString &group)
{
    keys().load(*this, settings, group);
}
