#pragma once

#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <vector>

#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/protocol/HylTrigger.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/logging/SActiveTrigger.h"
#include "qtcommon/settings/KvlSettingsMap.h"
#include "qtcommon/settings/KvlSettingsTable.h"

using HylTriggerList = std::vector<std::shared_ptr<HylTrigger>>;

// The job's epoch settings: where and how the epoch log is written, the measured event duration,
// alarms, and the program triggers (event triggers the program evaluates itself), once for the job
// and once per device so that each device's copies carry their own event status. The job keeps it
// under "Triggers", the event triggers in numbered slots.
//
// Copies share the trigger objects (job-wide and per-device): an event status set through one copy is
// seen by every holder. Not synchronised: one thread at a time.
class KVLQTCOMMON_EXPORT CEpochSettings
{
public:
    CEpochSettings();

    QString epochOutputDir() const { return m_outputDir; }
    void setEpochOutputDir(const QString &dir) { m_outputDir = dir; }
    QString epochPrefix() const { return m_prefix; }
    void setEpochPrefix(const QString &prefix) { m_prefix = prefix; }
    HylLogMode logEpochDevMode() const { return m_devMode; }
    void setLogEpochDevMode(HylLogMode mode) { m_devMode = mode; }
    HylLogMode logEpochProgMode() const { return m_progMode; }
    void setLogEpochProgMode(HylLogMode mode) { m_progMode = mode; }
    int measEventDur() const { return m_measEventDur; }
    void setMeasEventDur(int seconds) { m_measEventDur = seconds; }
    bool trigBeepAlarm() const { return m_beepAlarm; }
    void setTrigBeepAlarm(bool on) { m_beepAlarm = on; }
    bool showDevTriggers() const { return m_showDevTriggers; }
    void setShowDevTriggers(bool on) { m_showDevTriggers = on; }

    // The job-wide list (the same trigger objects).
    HylTriggerList triggers() const { return m_triggers; }
    void setTriggers(HylTriggerList triggers) { m_triggers = std::move(triggers); }
    // Same length and, position by position, equal triggers.
    bool compareTriggers(HylTriggerList triggers) const;
    // First event trigger with that number; empty when none (numbers outside 0..255 match nothing).
    std::shared_ptr<HylTrigger_5_6> trigger(int number) const;
    bool hasActiveTriggers() const;
    HylTriggerList triggersByDevId(const HylDeviceId &devId) const;
    std::shared_ptr<HylTrigger_5_6> triggerByDevId(const HylDeviceId &devId, int number) const;
    // Gives each device its own deep copies of the job-wide event triggers.
    void reloadProgTriggers(QList<HylDeviceId> devIds);
    // Applies the event status of a program trigger's activity record to the matching triggers.
    void handleTrigActive(SActiveTrigger actTrig);

    // Clears the group first, so slots of an earlier, longer list do not survive. The event triggers go into
    // slots 0, 1... but where they are still the ones loaded, which keep their slots.
    void save(KvlSettingsMap *settings, const QString &group) const;
    // Loads the five slots 0..4; a slot whose marker is not 3 is skipped.
    void load(KvlSettingsMap *settings, const QString &group);

    static const KvlSettingsTable<CEpochSettings> &keys();
    static constexpr int kLoadedSlots = 5;

private:
    QString m_outputDir;
    QString m_prefix = QStringLiteral("Epoch");
    HylLogMode m_devMode{0};
    HylLogMode m_progMode{0};
    int m_measEventDur = -1;
    bool m_beepAlarm = true;
    bool m_showDevTriggers = true;
    HylTriggerList m_triggers;
    std::map<HylDeviceId, HylTriggerList> m_devTriggers;
    // The slots the event triggers were loaded from, and what was loaded there: while the triggers are
    // those, a save writes them into the same slots.
    std::vector<int> m_loadedSlots;
    std::vector<std::shared_ptr<const HylTrigger_5_6>> m_loadedEvents;
};
