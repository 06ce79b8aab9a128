#pragma once

#include <QString>

#include "hyiface/device/SSELSettings.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/settings/KvlSettingsMap.h"
#include "qtcommon/settings/KvlSettingsTable.h"

// A filter parameter set that persists itself: the job's audio filter (group "AudioIrFilter") and the
// filter of the sound-exposure settings (nested group "SEIRFiler"). Fractions are stored ×100 and dB
// values ×10 as whole numbers, rounded half away from zero.
class KVLQTCOMMON_EXPORT CIRFilterPar : public SIRFilterPar
{
public:
    CIRFilterPar() = default;
    CIRFilterPar(const SIRFilterPar &other)
        : SIRFilterPar(other)
    {}

    // `group` is the group entered; `other` only selects the key names: "Audio" + name when the two
    // are equal, the bare name otherwise.
    void save(KvlSettingsMap *settings, const QString &group, const QString &other) const;
    void load(KvlSettingsMap *settings, const QString &group, const QString &other);

    static const KvlSettingsTable<CIRFilterPar> &keys();
};
