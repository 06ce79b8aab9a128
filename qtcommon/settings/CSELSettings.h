#pragma once

#include <QString>

#include "hyiface/device/HylTypes.h"
#include "hyiface/device/SSELSettings.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/settings/KvlSettingsMap.h"
#include "qtcommon/settings/KvlSettingsTable.h"

// Sound exposure calculation (inherited) with the SEL log on the computer and the SEL threshold.
// The job keeps it under "SELSettings"; its filter goes into the nested group "SEIRFiler".
class KVLQTCOMMON_EXPORT CSELSettings : public SSELSettings
{
public:
    CSELSettings();

    QString soundExposureOutputDir() const { return m_outputDir; }
    void setSoundExposureOutputDir(const QString &dir) { m_outputDir = dir; }
    QString SEPrefix() const { return m_prefix; }
    void setSEPrefix(const QString &prefix) { m_prefix = prefix; }
    HylLogMode logSoundExposureMode() const { return m_logMode; }
    void setLogSoundExposureMode(HylLogMode mode) { m_logMode = mode; }
    // Minutes per log file.
    uint16_t logSELength() const { return m_logLength; }
    void setLogSELength(uint16_t minutes) { m_logLength = minutes; }
    int SELThreshold() const { return m_selThreshold; }
    void setSELThreshold(int dB) { m_selThreshold = dB; }

    void save(KvlSettingsMap *settings, const QString &group) const;
    void load(KvlSettingsMap *settings, const QString &group);

    static const KvlSettingsTable<CSELSettings> &keys();

private:
    HylLogMode m_logMode{0};
    uint16_t m_logLength = 1;
    int m_selThreshold = 160;
    QString m_outputDir;
    QString m_prefix = QStringLiteral("TNSE");
};
