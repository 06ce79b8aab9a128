/*
 * Keeps where and how the click log is written, and passes it to and from a settings map. The
 * accessors copy values in and out without checks; the key table refers to them by member pointer,
 * so a changed signature has to be matched there.
 */
#pragma once

#include <QString>

#include "hyiface/device/HylTypes.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/settings/KvlSettingsMap.h"
#include "qtcommon/settings/KvlSettingsTable.h"

// How the click log is written on the computer. The job keeps it under "ClickDetection".
class KVLQTCOMMON_EXPORT CClickDetectSettings
{
public:
    CClickDetectSettings();

    QString clickOutputDir() const { return m_clickOutputDir; }
    void setClickOutputDir(const QString &dir) { m_clickOutputDir = dir; }
    QString clickPrefix() const { return m_clickPrefix; }
    void setClickPrefix(const QString &prefix) { m_clickPrefix = prefix; }
    QString clickComment() const { return m_clickComment; }
    void setClickComment(const QString &comment) { m_clickComment = comment; }
    HylLogMode logClickMode() const { return m_logClickMode; }
    void setLogClickMode(HylLogMode mode) { m_logClickMode = mode; }
    uint16_t logClickLength() const { return m_logClickLength; }
    // Callers must pass 1 or more: the click logger splits files by a modulo of this length, and
    // the lower bound in the key table covers only values read through it.
    void setLogClickLength(uint16_t length) { m_logClickLength = length; }

    void save(KvlSettingsMap *settings, const QString &group) const;
    void load(KvlSettingsMap *settings, const QString &group);

    static const KvlSettingsTable<CClickDetectSettings> &keys();

private:
    HylLogMode m_logClickMode{0};
    uint16_t m_logClickLength = 1000;
    QString m_clickPrefix = QStringLiteral("Click");
    QString m_clickOutputDir;
    QString m_clickComment;
};
