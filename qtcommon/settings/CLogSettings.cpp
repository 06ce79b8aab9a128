/*
 * Moves the settings of the WAVE, FFT and battery logs, the screenshots and the AccelrMagntr group
 * to and from a settings map, spread over four subgroups. One table in keys() ties each name to
 * its subgroup and its accessors, and save and load both run through it. The object starts with
 * the same default directory for every kind of output.
 */
#include "qtcommon/settings/CLogSettings.h"

namespace {

using R = CLogSettings;
using T = KvlSettingsTable<R>;

// Each value is the position of a name in the list that ends the table: Battery is 3, the fourth
// name. Reordering one without the other would put keys into the wrong subgroup.
enum SubGroup { LogPathData, Screenshot, AccelrMagntr, Battery };

// Also serves the LogWAVETime and fftFromWAVE entries, whose accessors use HylLogMode as well.
// Modes are written as UInt but read as Int, as in the other settings classes.
T::Key mode(int index, const char *name, int sub, HylLogMode (R::*get)() const, void (R::*set)(HylLogMode))
{
    return T::number<HylLogMode>(index, name, KvlStored::UInt, KvlRead::Int, get, set, sub);
}

// Reads with TextIfNotEmpty, where the click, epoch and impulse tables leave T::text at its
// default read kind. An entry that needs another way of reading has to call T::text itself.
T::Key text(int index, const char *name, int sub, QString (R::*get)() const, void (R::*set)(const QString &))
{
    return T::text(index, name, get, set, KvlRead::TextIfNotEmpty, sub);
}

} // namespace

const KvlSettingsTable<CLogSettings> &CLogSettings::keys()
{
    // Lengths and intervals below 1 are never taken from a file: the loggers split files by a modulo
    // of the length (× 60 s) and the screenshot timer would fire without pause.
    static const T table(
        {
            text(0, "WavPrefix", LogPathData, &R::wavPrefix, &R::setWavPrefix),
            text(1, "FftPrefix", LogPathData, &R::fftPrefix, &R::setFftPrefix),
            text(2, "FftComment", LogPathData, &R::fftComment, &R::setFftComment),
            mode(3, "LogWAVEMode", LogPathData, &R::logWAVEMode, &R::setLogWAVEMode),
            mode(4, "LogFftMode", LogPathData, &R::logFftMode, &R::setLogFftMode),
            text(5, "WavOutDir", LogPathData, &R::wavOutputDir, &R::setWavOutputDir),
            text(6, "FftOutDir", LogPathData, &R::fftOutputDir, &R::setFftOutputDir),
            T::atLeast<unsigned short>(7, "LogWAVELength", KvlStored::UInt, KvlRead::Int, &R::logWAVELength,
                                       &R::setLogWAVELength, 1, 1, LogPathData),
            T::atLeast<unsigned short>(8, "LogFftLength", KvlStored::UInt, KvlRead::Int, &R::logFftLength,
                                       &R::setLogFftLength, 1, 1, LogPathData),
            mode(9, "LogWAVETime", LogPathData, &R::wavTimeLog, &R::setWavTimeLog),
            mode(10, "fftFromWAVE", LogPathData, &R::fftFromWAVE, &R::setFftFromWAVE),
            text(11, "screenshotDir", Screenshot, &R::screenshotDir, &R::setScreenshotDir),
            mode(12, "screenshotMode", Screenshot, &R::screenshotMode, &R::setScreenshotMode),
            T::atLeast<int>(13, "screenshotTime", KvlStored::Int, KvlRead::Int, &R::screenshotTime,
                            &R::setScreenshotTime, 1, 1, Screenshot),
            text(14, "logAccMagDir", AccelrMagntr, &R::accMagOutputDir, &R::setAccMagOutputDir),
            mode(15, "logAccMagMode", AccelrMagntr, &R::logAccMagMode, &R::setLogAccMagMode),
            T::atLeast<int>(16, "logAccMagLength", KvlStored::Int, KvlRead::Int, &R::logAccMagLength,
                            &R::setLogAccMagLength, 1, 1, AccelrMagntr),
            text(17, "logBatteryDir", Battery, &R::batteryDir, &R::setBatteryDir),
            mode(18, "logBatteryMode", Battery, &R::logBatteryMode, &R::setLogBatteryMode),
            T::atLeast<int>(19, "logBatteryLength", KvlStored::Int, KvlRead::Int, &R::logBatteryLength,
                            &R::setLogBatteryLength, 1, 360, Battery),
            T::atLeast<int>(20, "logBatteryInterv", KvlStored::Int, KvlRead::Int, &R::logBatteryInterv,
                            &R::setLogBatteryInterv, 1, 10, Battery),
        },
        {QStringLiteral("LogPathData"), QStringLiteral("Screenshot"), QStringLiteral("AccelrMagntr"),
         QStringLiteral("Battery")});
    // The table is a local static, so every caller gets a reference to the same object, which
    // stays valid until the program ends.
    return table;
}

CLogSettings::CLogSettings()
{
    // Asked for once and copied, so all five directories start out equal; each can then be changed
    // on its own through its setter.
    const QString dir = KvlSettings::defaultOutputDir();
    m_fftOutDir = dir;
    m_wavOutDir = dir;
    m_screenshotDir = dir;
    m_accMagDir = dir;
    m_batteryDir = dir;
}

bool CLogSettings::operator==(const CLogSettings &o) const
{
    // Covers the 21 fields behind the 21 table keys. A setting added to the table needs its line
    // here too, or a change in it alone would go unnoticed by whoever compares two objects.
    return m_fftPrefix == o.m_fftPrefix && m_wavPrefix == o.m_wavPrefix && m_fftComment == o.m_fftComment
           && m_fftOutDir == o.m_fftOutDir && m_wavOutDir == o.m_wavOutDir
           && m_screenshotDir == o.m_screenshotDir && m_accMagDir == o.m_accMagDir
           && m_batteryDir == o.m_batteryDir && m_logWAVEMode == o.m_logWAVEMode
           && m_logFftMode == o.m_logFftMode && m_fftFromWAVE == o.m_fftFromWAVE
           && m_logWAVELength == o.m_logWAVELength && m_logFftLength == o.m_logFftLength
           && m_screenshotMode == o.m_screenshotMode && m_screenshotTime == o.m_screenshotTime
           && m_logAccMagMode == o.m_logAccMagMode && m_logAccMagLength == o.m_logAccMagLength
           && m_logWAVETime == o.m_logWAVETime && m_logBatteryMode == o.m_logBatteryMode
           && m_logBatteryLength == o.m_logBatteryLength && m_logBatteryInterv == o.m_logBatteryInterv;
}

// The group passed in is the outer one; the subgroup of each value comes from its table entry.
void CLogSettings::save(KvlSettingsMap *settings, const QString &group) const
{
    keys().save(*this, settings, group);
}

void CLogSettings::load(KvlSettingsMap *settings, const QString &group)
{
    // Names the group as optional instead of leaving that to the table's default, as the chart,
    // click and impulse settings do.
    keys().load(*this, settings, group, KvlSettingsTable<CLogSettings>::GroupOptional);
}
