#pragma once

#include <QString>

#include "hyiface/device/HylTypes.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/settings/KvlSettingsMap.h"
#include "qtcommon/settings/KvlSettingsTable.h"

// What the program records on the computer during a job and where: WAV and spectrum logs,
// automatic screenshots, accelerometer/magnetometer and battery logs. Saved in four sub-groups
// ("LogPathData", "Screenshot", "AccelrMagntr", "Battery") of the caller's group. Loading reads the
// sub-groups whether or not they exist, never replaces a text by an empty one, and never accepts a
// file length or an interval below 1, which the loggers and timers would divide by.
class KVLQTCOMMON_EXPORT CLogSettings
{
public:
    CLogSettings();

    bool operator==(const CLogSettings &other) const;
    bool operator!=(const CLogSettings &other) const { return !(*this == other); }

    QString wavOutputDir() const { return m_wavOutDir; }
    void setWavOutputDir(const QString &dir) { m_wavOutDir = dir; }
    QString fftOutputDir() const { return m_fftOutDir; }
    void setFftOutputDir(const QString &dir) { m_fftOutDir = dir; }
    QString wavPrefix() const { return m_wavPrefix; }
    void setWavPrefix(const QString &prefix) { m_wavPrefix = prefix; }
    QString fftPrefix() const { return m_fftPrefix; }
    void setFftPrefix(const QString &prefix) { m_fftPrefix = prefix; }
    QString fftComment() const { return m_fftComment; }
    void setFftComment(const QString &comment) { m_fftComment = comment; }
    QString screenshotDir() const { return m_screenshotDir; }
    void setScreenshotDir(const QString &dir) { m_screenshotDir = dir; }
    QString accMagOutputDir() const { return m_accMagDir; }
    void setAccMagOutputDir(const QString &dir) { m_accMagDir = dir; }
    QString batteryDir() const { return m_batteryDir; }
    void setBatteryDir(const QString &dir) { m_batteryDir = dir; }

    HylLogMode logWAVEMode() const { return m_logWAVEMode; }
    void setLogWAVEMode(HylLogMode mode) { m_logWAVEMode = mode; }
    HylLogMode logFftMode() const { return m_logFftMode; }
    void setLogFftMode(HylLogMode mode) { m_logFftMode = mode; }
    HylLogMode fftFromWAVE() const { return m_fftFromWAVE; }
    void setFftFromWAVE(HylLogMode mode) { m_fftFromWAVE = mode; }
    HylLogMode wavTimeLog() const { return m_logWAVETime; }
    void setWavTimeLog(HylLogMode mode) { m_logWAVETime = mode; }
    HylLogMode screenshotMode() const { return m_screenshotMode; }
    void setScreenshotMode(HylLogMode mode) { m_screenshotMode = mode; }
    HylLogMode logAccMagMode() const { return m_logAccMagMode; }
    void setLogAccMagMode(HylLogMode mode) { m_logAccMagMode = mode; }
    HylLogMode logBatteryMode() const { return m_logBatteryMode; }
    void setLogBatteryMode(HylLogMode mode) { m_logBatteryMode = mode; }

    // File lengths in minutes.
    unsigned short logWAVELength() const { return m_logWAVELength; }
    void setLogWAVELength(unsigned short minutes) { m_logWAVELength = minutes; }
    unsigned short logFftLength() const { return m_logFftLength; }
    void setLogFftLength(unsigned short minutes) { m_logFftLength = minutes; }
    // Minutes between automatic screenshots.
    int screenshotTime() const { return m_screenshotTime; }
    void setScreenshotTime(int minutes) { m_screenshotTime = minutes; }
    int logAccMagLength() const { return m_logAccMagLength; }
    void setLogAccMagLength(int minutes) { m_logAccMagLength = minutes; }
    // Handed unchanged to the battery logger.
    int logBatteryLength() const { return m_logBatteryLength; }
    void setLogBatteryLength(int length) { m_logBatteryLength = length; }
    int logBatteryInterv() const { return m_logBatteryInterv; }
    void setLogBatteryInterv(int interval) { m_logBatteryInterv = interval; }

    void save(KvlSettingsMap *settings, const QString &group) const;
    void load(KvlSettingsMap *settings, const QString &group);

    // Key indices 0 to 20 and their names.
    static const KvlSettingsTable<CLogSettings> &keys();

private:
    QString m_fftPrefix = QStringLiteral("TNF");
    QString m_wavPrefix = QStringLiteral("TNW");
    QString m_fftComment;
    QString m_fftOutDir;
    QString m_wavOutDir;
    QString m_screenshotDir;
    QString m_accMagDir;
    QString m_batteryDir;
    HylLogMode m_logWAVEMode{0};
    HylLogMode m_logFftMode{0};
    HylLogMode m_fftFromWAVE{0};
    unsigned short m_logWAVELength = 1;
    unsigned short m_logFftLength = 1;
    HylLogMode m_screenshotMode{0};
    int m_screenshotTime = 1;
    HylLogMode m_logAccMagMode{0};
    int m_logAccMagLength = 1;
    HylLogMode m_logWAVETime{0};
    HylLogMode m_logBatteryMode{0};
    int m_logBatteryLength = 1000;
    int m_logBatteryInterv = 5;
};
