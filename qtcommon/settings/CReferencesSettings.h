#pragma once

#include <QString>

#include <cstdint>

#include "kvlqtcommon_export.h"
#include "qtcommon/settings/KvlSettingsMap.h"
#include "qtcommon/settings/KvlSettingsTable.h"

// How the charts show levels: dB reference and its step, audio gain (stored as tenths), how plots are
// sized and grouped, and the time length of the waveform plots. The job keeps it under "Reference".
class KVLQTCOMMON_EXPORT CReferencesSettings
{
public:
    // How the chart view sizes its plots and in which order it places them.
    enum PlotSizeMode : int32_t {
        PlotsShrinkToFit = 0,
        PlotsExpand = 1,
        PlotsMaxExpand = 2,
    };
    enum PlotGrouping : int32_t {
        GroupByChannel = 0,
        GroupByPlotType = 1,
    };

    CReferencesSettings() = default;

    int dBReference() const { return m_dBReference; }
    void setDBReference(int dB) { m_dBReference = dB; }
    int referenceStep() const { return m_referenceStep; }
    void setReferenceStep(int dB) { m_referenceStep = dB; }
    double gain() const { return m_gain; }
    void setGain(double gain) { m_gain = gain; }
    PlotSizeMode plotSizeMode() const { return m_plotSizeMode; }
    void setPlotSizeMode(PlotSizeMode mode) { m_plotSizeMode = mode; }
    PlotGrouping plotGroupMode() const { return m_plotGroupMode; }
    void setPlotGroupMode(PlotGrouping grouping) { m_plotGroupMode = grouping; }
    int waveTimeLength() const { return m_waveTimeLength; }
    void setWaveTimeLength(int length) { m_waveTimeLength = length; }

    void save(KvlSettingsMap *settings, const QString &group) const;
    void load(KvlSettingsMap *settings, const QString &group);

    static const KvlSettingsTable<CReferencesSettings> &keys();

private:
    int m_dBReference = 48;
    int m_referenceStep = 6;
    double m_gain = 0.0;
    PlotSizeMode m_plotSizeMode{0};
    PlotGrouping m_plotGroupMode{0};
    int m_waveTimeLength = 1;
};
