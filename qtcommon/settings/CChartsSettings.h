/*
 * Holds the chart display values as a small value type with defaults, and moves them to and from a
 * settings map through one shared key table. Both save and load hand the object to the table from
 * keys(), whose entries call the public getters and setters, so loading goes through the same
 * setters as any other caller.
 */
#pragma once

#include <QString>

#include "kvlqtcommon_export.h"
#include "qtcommon/settings/KvlSettingsMap.h"
#include "qtcommon/settings/KvlSettingsTable.h"

// How the charts look: legend alignment, markers and their size. The job keeps it under
// "ChartsSettings".
class KVLQTCOMMON_EXPORT CChartsSettings
{
public:
    CChartsSettings() = default;
    bool operator==(const CChartsSettings &other) const
    {
        // A new field has to be added here too, or two objects that differ in it would compare
        // equal.
        return m_lgndAlignment == other.m_lgndAlignment && m_chartMarkers == other.m_chartMarkers
               && m_markerSize == other.m_markerSize;
    }
    bool operator!=(const CChartsSettings &other) const { return !(*this == other); }

    Qt::AlignmentFlag lgndAlignment() const { return m_lgndAlignment; }
    // Stores the value as given; the test for bits outside the alignment masks is made in the key
    // table's reader.
    void setLgndAlignment(Qt::AlignmentFlag alignment) { m_lgndAlignment = alignment; }
    bool isChartMarkers() const { return m_chartMarkers; }
    void setIsChartMarkers(bool on) { m_chartMarkers = on; }
    int markerSize() const { return m_markerSize; }
    void setMarkerSize(int size) { m_markerSize = size; }

    void save(KvlSettingsMap *settings, const QString &group) const;
    // A group without "markerSize" keeps the current marker size.
    void load(KvlSettingsMap *settings, const QString &group);

    static const KvlSettingsTable<CChartsSettings> &keys();

private:
    Qt::AlignmentFlag m_lgndAlignment = Qt::AlignLeft;
    bool m_chartMarkers = true;
    int m_markerSize = 7;
};
