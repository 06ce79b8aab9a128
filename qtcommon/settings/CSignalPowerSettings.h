#pragma once

#include <QString>

#include "kvlqtcommon_export.h"
#include "qtcommon/settings/KvlSettingsMap.h"
#include "qtcommon/settings/KvlSettingsTable.h"

// The frequency band over which signal power is computed, once for waveform data and once for
// spectrum data, with the sample rates the bands were set for and the resolutions derived from the
// process-wide FFT parameter blocks (FFT_Params_WAV for the waveform side, FFT_Params_FFT for the
// spectrum side). Turns the bands into bin indices. Frequencies and rates in Hz. The job keeps it
// under "SignalPower".
class KVLQTCOMMON_EXPORT CSignalPowerSettings
{
public:
    CSignalPowerSettings() = default;
    // Copies everything but SameRanges, which starts true.
    CSignalPowerSettings(const CSignalPowerSettings &other);
    // Copies everything but SameRanges, which keeps the target's value.
    CSignalPowerSettings &operator=(const CSignalPowerSettings &other);
    // SameRanges is not compared; exact resolutions within 1e-5.
    bool operator==(const CSignalPowerSettings &other) const;
    bool operator!=(const CSignalPowerSettings &other) const { return !(*this == other); }

    int smplRangeWave() const { return m_smplRangeWave; }
    int smplRangeFFT() const { return m_smplRangeFFT; }
    int minFreqWave() const { return m_minFreqWave; }
    int &minFreqWave() { return m_minFreqWave; }
    int maxFreqWave() const { return m_maxFreqWave; }
    int &maxFreqWave() { return m_maxFreqWave; }
    int minFreqFFT() const { return m_minFreqFFT; }
    int &minFreqFFT() { return m_minFreqFFT; }
    int maxFreqFFT() const { return m_maxFreqFFT; }
    int &maxFreqFFT() { return m_maxFreqFFT; }
    void setMinFreqWave(int hz) { m_minFreqWave = hz; }
    void setMaxFreqWave(int hz) { m_maxFreqWave = hz; }
    void setMinFreqFFT(int hz) { m_minFreqFFT = hz; }
    void setMaxFreqFFT(int hz) { m_maxFreqFFT = hz; }
    int freqResWave() const { return m_freqResWave; }
    int freqResFFT() const { return m_freqResFFT; }
    double dFreqResWave() const { return m_dFreqResWave; }
    double dFreqResFFT() const { return m_dFreqResFFT; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    bool isSameRanges() const { return m_sameRanges; }
    void setSameRanges(bool on) { m_sameRanges = on; }

    // Adopts new sample rates (a new rate resets its band to the full usable band), recomputes the
    // resolutions and fits both bands into the usable bands.
    void setRates(int wavRate, int fftRate, bool enabled);
    // The band set to [0, usable band of the rate].
    void setDefWave();
    void setDefFFT();

    // Bin indices of the band; 0 and `count` when disabled or without a resolution.
    int getMinBinIndWave() const;
    int getMaxBinIndWave(int count) const;
    int getMinBinIndFFT() const;
    int getMaxBinIndFFT(int count) const;

    void save(KvlSettingsMap *settings, const QString &group) const;
    void load(KvlSettingsMap *settings, const QString &group);

    static const KvlSettingsTable<CSignalPowerSettings> &keys();

private:
    friend struct CSignalPowerSettingsAccess;
    void recomputeResolutions();

    int m_smplRangeWave = 0;
    int m_smplRangeFFT = 0;
    int m_minFreqWave = 0;
    int m_maxFreqWave = 0;
    int m_minFreqFFT = 0;
    int m_maxFreqFFT = 0;
    int m_freqResWave = 0;
    int m_freqResFFT = 0;
    double m_dFreqResWave = 0.0;
    double m_dFreqResFFT = 0.0;
    bool m_enabled = true;
    bool m_sameRanges = true;
};
