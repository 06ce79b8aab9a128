#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

#include "hyiface/device/HylJobSettings.h"
#include "hyiface/device/HylTypes.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/settings/KvlSettingsMap.h"
#include "qtcommon/settings/KvlSettingsTable.h"

// The lower chart's display mode of a job device.
enum WAVEMode : uint8_t {
    WAVE_DISP_SPECTROGRAM = 0,
    WAVE_DISP_THIRD_OCTAVE = 1,
    WAVE_DISP_NONE = 2,
};

// One device's settings in a job: its recording set-up as job tags plus the program-side choices for
// that device (time sync, stream regime and modes, reference type, chart display).
class KVLQTCOMMON_EXPORT TarnDeviceSettings : public HylJobSettings
{
public:
    enum SyncType : int32_t {};
    // What a job device streams: its spectra, or its waveforms, whose spectra the computer makes.
    enum JobDevStreamRegime : int32_t {
        StreamSpectra = 0,
        StreamWaves = 1,
    };

    TarnDeviceSettings();
    // A copy owns copies of the tags (the list tags of an array change in place).
    TarnDeviceSettings(const TarnDeviceSettings &other);
    // Replaces the tags (through setMap) and copies every value.
    TarnDeviceSettings &operator=(const TarnDeviceSettings &other);
    ~TarnDeviceSettings() override;

    SyncType timeSyncType() const { return m_timeSyncType; }
    void setTimeSyncType(SyncType type) { m_timeSyncType = type; }
    unsigned short syncMaster() const { return m_syncMaster; }
    void setSyncMaster(unsigned short master) { m_syncMaster = master; }
    JobDevStreamRegime regStream() const { return m_regStream; }
    void setStreamReg(JobDevStreamRegime regime) { m_regStream = regime; }
    FFTMode regFFTMode() const { return m_regFFTMode; }
    void setRegFFTMode(FFTMode mode) { m_regFFTMode = mode; }
    WAVEMode regWAVEMode() const { return m_regWAVEMode; }
    void setRegWAVEMode(WAVEMode mode) { m_regWAVEMode = mode; }
    eReferenceType refType() const { return m_refType; }
    void setRefType(eReferenceType type) { m_refType = type; }
    bool chartDisp() const { return m_chartDisp; }
    void setChartDisp(bool show) { m_chartDisp = show; }
    // A channel without an entry is shown; looking it up adds no entry.
    bool chartDisp(unsigned short channel) const;
    void setChartDisp(bool show, unsigned short channel) { m_chDisp[channel] = show; }

    // The waveform mode that applies.
    WAVEMode checkWAVEReg() const;

    // "SyncType" and "SyncMaster" at the settings object's current level.
    void save(KvlSettingsMap *settings) const;
    void load(KvlSettingsMap *settings);
    // The job tags, one key per tag: its key name and the value text of its text form.
    void saveJobMap(KvlSettingsMap *settings, const QString &group) const;
    // The tags of several devices in one group, as each device's saveJobMap() one after another leaves them
    // (a tag a later device holds too takes that device's value).
    static void saveJobMaps(const std::vector<const TarnDeviceSettings *> &devices, KvlSettingsMap *settings,
                            const QString &group);
    // Entries whose value does not parse are skipped with a warning; unknown key names are dropped.
    void loadJobMap(KvlSettingsMap *settings, const QString &group);

    static const KvlSettingsTable<TarnDeviceSettings> &keys();

private:
    SyncType m_timeSyncType{0};
    unsigned short m_syncMaster = 0;
    JobDevStreamRegime m_regStream = StreamWaves;
    FFTMode m_regFFTMode = FFT_DISP_SPECTRUM;
    WAVEMode m_regWAVEMode = WAVE_DISP_SPECTROGRAM;
    eReferenceType m_refType{0};
    bool m_chartDisp = true;
    std::map<unsigned short, bool> m_chDisp;
};
