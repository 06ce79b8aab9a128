/*
 * Joins the inherited detection parameters with the settings of the impulse log and a history
 * switch, so that one object carries both to and from a settings map. The accessors copy values
 * without checks; bounds are given in the table from keys(), which save and load use.
 */
#pragma once

#include <QString>

#include "hyiface/device/HylTypes.h"
#include "hyiface/device/SSELSettings.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/settings/KvlSettingsMap.h"
#include "qtcommon/settings/KvlSettingsTable.h"

// Impulse detection parameters (inherited) with the impulse log written on the computer and the
// impulse-history switch. The job keeps it under "ImpulseDetection". The octave bands are not saved.
class KVLQTCOMMON_EXPORT CImpDetectSettings : public SImpDetectSettings
{
public:
    CImpDetectSettings();

    QString impulseOutputDir() const { return m_impulseOutputDir; }
    void setImpulseOutputDir(const QString &dir) { m_impulseOutputDir = dir; }
    QString impulsePrefix() const { return m_impulsePrefix; }
    void setImpulsePrefix(const QString &prefix) { m_impulsePrefix = prefix; }
    QString impulseComment() const { return m_impulseComment; }
    void setImpulseComment(const QString &comment) { m_impulseComment = comment; }
    HylLogMode logImpulseMode() const { return m_logImpulseMode; }
    void setLogImpulseMode(HylLogMode mode) { m_logImpulseMode = mode; }
    uint16_t logImpulseLength() const { return m_logImpulseLength; }
    // Callers must pass 1 or more, because the impulse logger splits files by a modulo of this
    // length and the table's bound covers only values read through it.
    void setLogImpulseLength(uint16_t length) { m_logImpulseLength = length; }
    bool isImpHistory() const { return m_impHistory; }
    void setImpHistory(bool on) { m_impHistory = on; }

    void save(KvlSettingsMap *settings, const QString &group) const;
    void load(KvlSettingsMap *settings, const QString &group);

    static const KvlSettingsTable<CImpDetectSettings> &keys();

private:
    HylLogMode m_logImpulseMode{0};
    uint16_t m_logImpulseLength = 1000;
    QString m_impulsePrefix = QStringLiteral("Impulse");
    // Has no default here: the constructor fills it from a call.
    QString m_impulseOutputDir;
    QString m_impulseComment;
    bool m_impHistory = true;
};
