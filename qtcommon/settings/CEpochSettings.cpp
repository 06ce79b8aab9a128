/*
 * Keeps a job's epoch log settings together with its event triggers, held in a job-wide list and
 * in one list of copies per device. Plain values are saved and loaded through the key table, while
 * triggers go into numbered slots whose keys are a name stem plus the slot number. Loading records
 * each trigger's slot and a copy of its values, and saving compares against these to decide
 * whether the slots can be kept. The device lists follow a change of the job-wide list only once
 * reloadProgTriggers runs again.
 */
#include "qtcommon/settings/CEpochSettings.h"

#include <limits>
#include <utility>

namespace {

using R = CEpochSettings;
using T = KvlSettingsTable<R>;

// The values are the table indices of the stems in keys(), from 7 for SlotMarker to 18 for
// TrigTestType. Start and order must match the table, because load looks up names by these numbers
// and save switches on them.
enum SlotKey {
    SlotMarker = 7,
    TrigNum,
    TrigEnabled,
    TrigDuration,
    TrigEventHold,
    TrigMinFreq,
    TrigMaxFreq,
    TrigThreshType,
    TrigThreshold,
    TrigEffect,
    PreTrigger,
    TrigTestType
};

// An entry with empty accessor functions and kinds of None: it lends only its name and its place
// in the table. The slot values themselves are written by the callback in save and read by the
// loop in load.
T::Key stem(int index, const char *name)
{
    return T::Key{index, QString::fromLatin1(name), KvlStored::None, KvlRead::None, {}, {}};
}

// Empty for a trigger of another kind and for an empty pointer, so callers test the result first.
// It shares ownership with the list's object, so a change made through it shows in the list.
std::shared_ptr<HylTrigger_5_6> asEvent(const std::shared_ptr<HylTrigger> &t)
{
    return std::dynamic_pointer_cast<HylTrigger_5_6>(t);
}

// Empty entries and triggers of other kinds are passed over, so the list may contain them.
std::shared_ptr<HylTrigger_5_6> findByNumber(const HylTriggerList &list, int number)
{
    if (number < 0 || number > 255)
        return nullptr;
    for (const auto &t : list)
        if (auto e = asEvent(t); e && e->trigNum() == number)
            return e;
    return nullptr;
}

// Whether two event triggers save the same values.
bool savesAlike(const HylTrigger_5_6 &a, const HylTrigger_5_6 &b)
{
    // These are the values that save writes per slot besides the marker. A value added there
    // belongs here too, or a trigger changed only in it would still count as unchanged. The event
    // status is not compared, as it is not saved, so a status change does not move triggers to
    // other slots.
    return a.trigNum() == b.trigNum() && a.enabled() == b.enabled() && a.duration() == b.duration()
           && a.eventHold() == b.eventHold() && a.minFreq() == b.minFreq() && a.maxFreq() == b.maxFreq()
           && a.threshType() == b.threshType() && a.threshold() == b.threshold() && a.effect() == b.effect()
           && a.preTrigger() == b.preTrigger() && a.testType() == b.testType();
}

// Copies the record's regime into the matching triggers. A stream state reaches every event
// trigger in the list, any other state just those with the record's trigger number. The list is
// const, but the triggers it points to are changed.
void applyStatus(const HylTriggerList &list, uint8_t state, const HylTrigger_5_6 &from)
{
    // Both ends are included, and the test relies on the stream states being numbered in one run
    // between them.
    const bool streamChange = state >= ACT_STREAM_WAV_STARTED && state <= ACT_STREAM_FILE_STOPPED;
    for (const auto &t : list)
        if (auto e = asEvent(t); e && (streamChange || e->trigNum() == from.trigNum()))
            e->eventTrg().regime = uint8_t(from.trgRegime());
}

} // namespace

const KvlSettingsTable<CEpochSettings> &CEpochSettings::keys()
{
    static const T table({
        T::text(0, "EpochOutDir", &R::epochOutputDir, &R::setEpochOutputDir),
        T::text(1, "EpochPrefix", &R::epochPrefix, &R::setEpochPrefix),
        T::number<HylLogMode>(2, "LogEpochDevMode", KvlStored::UInt, KvlRead::Int, &R::logEpochDevMode,
                              &R::setLogEpochDevMode),
        T::number<HylLogMode>(3, "LogEpochProgMode", KvlStored::UInt, KvlRead::Int, &R::logEpochProgMode,
                              &R::setLogEpochProgMode),
        T::number<int>(4, "measEventDur", KvlStored::Int, KvlRead::Int, &R::measEventDur,
                       &R::setMeasEventDur),
        T::boolean(5, "trigBeepAlarm", &R::trigBeepAlarm, &R::setTrigBeepAlarm),
        T::boolean(6, "showDevTriggers", &R::showDevTriggers, &R::setShowDevTriggers),
        // Name stems of the trigger slots: stem + slot number.
        stem(7, "trigType"),
        stem(8, "trigNum"),
        stem(9, "trigEnabled"),
        stem(10, "trigDuration"),
        stem(11, "trigEventHold"),
        stem(12, "trigMinFreq"),
        stem(13, "trigMaxFreq"),
        stem(14, "trigThreshType"),
        stem(15, "trigThreshold"),
        stem(16, "trigEffect"),
        stem(17, "preTRigger"),
        stem(18, "trigTestType"),
    });
    return table;
}

CEpochSettings::CEpochSettings()
    : m_outputDir(KvlSettings::defaultOutputDir())
{}

bool CEpochSettings::compareTriggers(HylTriggerList triggers) const
{
    if (triggers.size() != m_triggers.size())
        return false;
    for (size_t i = 0; i < triggers.size(); ++i) {
        // Where either entry is empty, the pointers themselves must be equal: two empty entries
        // match, an empty one against a trigger does not. This also keeps compare from being
        // called through an empty pointer.
        if (!m_triggers[i] || !triggers[i]) {
            if (m_triggers[i] != triggers[i])
                return false;
            continue;
        }
        if (!m_triggers[i]->compare(triggers[i].get()))
            return false;
    }
    return true;
}

std::shared_ptr<HylTrigger_5_6> CEpochSettings::trigger(int number) const
{
    return findByNumber(m_triggers, number);
}

// Looks at the job-wide list only, not at the device copies; any nonzero enabled value counts.
bool CEpochSettings::hasActiveTriggers() const
{
    for (const auto &t : m_triggers)
        if (auto e = asEvent(t); e && e->enabled() != 0)
            return true;
    return false;
}

// An unknown device gives an empty list. The returned list is a copy, but it points to the stored
// triggers, which handleTrigActive relies on to update them.
HylTriggerList CEpochSettings::triggersByDevId(const HylDeviceId &devId) const
{
    const auto it = m_devTriggers.find(devId);
    return it == m_devTriggers.end() ? HylTriggerList() : it->second;
}

std::shared_ptr<HylTrigger_5_6> CEpochSettings::triggerByDevId(const HylDeviceId &devId, int number) const
{
    // Searches the stored list in place; an unknown device and an unknown number both give an
    // empty pointer.
    const auto it = m_devTriggers.find(devId);
    return it == m_devTriggers.end() ? nullptr : findByNumber(it->second, number);
}

void CEpochSettings::reloadProgTriggers(QList<HylDeviceId> devIds)
{
    // Clearing comes first, so a device left out of devIds, or an empty job-wide list, ends up
    // with no device triggers. Pointers handed out earlier keep the old copies alive, but those
    // get no further status updates.
    m_devTriggers.clear();
    if (m_triggers.empty())
        return;
    for (const HylDeviceId &id : devIds) {
        HylTriggerList own;
        // Each device needs new objects, since shared ones would also share their status: two
        // devices and three event triggers make six copies. Other kinds are left out, so positions
        // here can differ from those in m_triggers.
        for (const auto &t : m_triggers)
            if (auto e = asEvent(t))
                own.push_back(std::make_shared<HylTrigger_5_6>(*e));
        m_devTriggers[id] = std::move(own);
    }
}

void CEpochSettings::handleTrigActive(SActiveTrigger actTrig)
{
    applyStatus(m_triggers, actTrig.state, actTrig.trigger);
    // Only the device named in the record is updated; the copies of other devices keep their
    // status.
    applyStatus(triggersByDevId(actTrig.devId), actTrig.state, actTrig.trigger);
}

void CEpochSettings::save(KvlSettingsMap *settings, const QString &group) const
{
    // The clearing has to come before the table writes anything, or it would take the new values
    // with it.
    settings->beginGroup(group);
    settings->remove(QString());
    settings->endGroup();

    // Slots count event triggers, not positions in m_triggers: a list of another kind followed by
    // two event triggers gives entries 0 and 1 here.
    std::vector<std::shared_ptr<HylTrigger_5_6>> events;
    for (const auto &t : m_triggers) {
        if (auto e = asEvent(t))
            events.push_back(std::move(e));
    }
    // Unchanged since loading, each trigger keeps the slot it came from: a job saved as it was read keeps
    // its lines, also where the slots had gaps.
    bool asLoaded = events.size() == m_loadedEvents.size();
    // The comparison goes by position, so one edited value renumbers all triggers. Those loaded
    // from slots 0, 2 and 4 return there if untouched, but go to 0, 1 and 2 after an edit. The
    // length check above keeps the index within m_loadedEvents and m_loadedSlots.
    for (std::size_t i = 0; asLoaded && i < events.size(); ++i)
        asLoaded = savesAlike(*events[i], *m_loadedEvents[i]);
    std::vector<int> slotOf(events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        slotOf[i] = asLoaded ? m_loadedSlots[i] : int(i);
    // The slots' keys in the order of their texts ("trigNum10" before "trigNum2"), among the table's own:
    // written in order, the values need no sort.
    std::vector<int> order = KvlSettings::inKeyOrder(int(events.size()));
    if (asLoaded) {
        // The order so far is for slot numbers equal to the indices. Loaded slots can have gaps,
        // so the indices are sorted again by the slot each one stands for.
        std::stable_sort(order.begin(), order.end(), [&slotOf](int a, int b) {
            return KvlSettings::keyOrderLess(slotOf[std::size_t(a)], slotOf[std::size_t(b)]);
        });
    }
    QString buffer;
    // For the key it is given, the callback writes one value per trigger, so the slots of one stem
    // stay together instead of the values of one trigger.
    keys().save(*this, settings, group, QString(), [&](const T::Key &stem) {
        for (const int i : order) {
            const int n = slotOf[std::size_t(i)];
            const HylTrigger_5_6 &e = *events[std::size_t(i)];
            QVariant value;
            switch (stem.index) {
            case SlotMarker:
                // load accepts a slot as an event trigger only if this reads back as 3.
                value = 3;
                break;
            case TrigNum:
                value = int(e.trigNum());
                break;
            case TrigEnabled:
                value = int(e.enabled());
                break;
            case TrigDuration:
                value = int(e.duration());
                break;
            case TrigEventHold:
                value = int(e.eventHold());
                break;
            case TrigMinFreq:
                // Frequencies are read back as uint32_t, so they are written unsigned: as int, a
                // number above 2147483647 would come out negative and be refused on loading.
                value = uint(e.minFreq());
                break;
            case TrigMaxFreq:
                value = uint(e.maxFreq());
                break;
            case TrigThreshType:
                value = int(e.threshType());
                break;
            case TrigThreshold:
                value = int(e.threshold());
                break;
            case TrigEffect:
                value = int(e.effect());
                break;
            case PreTrigger:
                value = int(e.preTrigger());
                break;
            case TrigTestType:
                value = int(e.testType());
                break;
            default:
                return;
            }
            settings->setValue(KvlSettings::numberedKey(buffer, stem.name, n), value);
        }
    });
}

void CEpochSettings::load(KvlSettingsMap *settings, const QString &group)
{
    // Returning before anything is cleared leaves the present triggers and their recorded slots as
    // they were, and comes before beginGroup, so the group calls stay paired.
    if (!keys().load(*this, settings, group))
        return;
    settings->beginGroup(group);
    // The three lists are cleared together because save matches them index by index.
    m_triggers.clear();
    m_loadedSlots.clear();
    m_loadedEvents.clear();
    const T &k = keys();
    // A save of other triggers numbers them from 0 again: a line can keep a value that could not be read only
    // where the numbers are what they would be then.
    bool renumbered = false;
    QString buffer;
    // kept counts the slots with marker 3 met so far, which is the number a renumbering save would
    // give. Slots 0 and 1 match their counts; with slots 0 and 2, the second has n = 2 against a
    // count of 1, so renumbered becomes true.
    for (int n = 0, kept = 0; n < kLoadedSlots; ++n) {
        const QVariant *marker = settings->find(KvlSettings::numberedKey(buffer, k.keyName(SlotMarker), n));
        if (marker && marker->toLongLong() == 3)
            renumbered = renumbered || n != kept++;
    }
    for (int n = 0; n < kLoadedSlots; ++n) {
        // Missing or damaged numbers read 0 (damaged ones noted). So does a number beyond its field, noted:
        // its low bits would be another value.
        auto readIn = [&](int index, std::pair<qint64, qint64> range) {
            const QString &key = KvlSettings::numberedKey(buffer, k.keyName(index), n);
            const QVariant *value = settings->find(key);
            const QString text = value ? value->toString() : QString();
            bool ok = false;
            const qint64 number = text.toLongLong(&ok);
            if (!ok && !text.isEmpty())
                KvlSettings::noteUnreadable(settings, key, text, "a number", "0", !renumbered);
            // For an 8-bit field, 300 is refused and read as 0, where a plain cast would make it
            // 44.
            if (ok && (number < range.first || number > range.second)) {
                const QByteArray what
                    = QStringLiteral("a number from %1 to %2").arg(range.first).arg(range.second).toLatin1();
                KvlSettings::noteUnreadable(settings, key, text, what.constData(), "0", !renumbered);
                return qint64(0);
            }
            return ok ? number : 0;
        };
        // With the full 64-bit range only unreadable text is noted: a marker other than 3 is a
        // valid number that means another kind of slot.
        auto read = [&](int index) {
            return readIn(index, {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()});
        };
        // The second argument only names the type: field(TrigNum, uint8_t()) checks against that
        // type's range first, so the cast that follows loses nothing.
        auto field = [&]<typename F>(int index, F) {
            return F(readIn(index, KvlSettings::fieldRange<F>()));
        };
        if (read(SlotMarker) != 3) {
            // A slot that holds no event trigger (another kind, a marker that could not be read, or none) is
            // not the program's: its lines stay as they stand. The triggers loaded keep their slots while
            // they are those, and a save of others, numbered from 0, writes over what it needs.
            for (int index = SlotMarker; index <= TrigTestType; ++index) {
                const QString &key = KvlSettings::numberedKey(buffer, k.keyName(index), n);
                if (settings->find(key))
                    KvlSettings::keepUnread(settings, key);
            }
            continue;
        }
        auto t = std::make_shared<HylTrigger_5_6>();
        t->setTrigNum(field(TrigNum, uint8_t()));
        t->setEnabled(field(TrigEnabled, uint8_t()));
        t->setDuration(field(TrigDuration, uint16_t()));
        t->setEventHold(field(TrigEventHold, uint16_t()));
        t->setMinFreq(field(TrigMinFreq, uint32_t()));
        t->setMaxFreq(field(TrigMaxFreq, uint32_t()));
        t->setThreshType(field(TrigThreshType, uint16_t()));
        t->setThreshold(field(TrigThreshold, int16_t()));
        t->setEffect(field(TrigEffect, uint16_t()));
        t->setPreTrigger(field(PreTrigger, uint16_t()));
        t->setTestType(TEST_TYPE(field(TrigTestType, uint16_t())));
        t->eventTrg().flag = 0; // a program trigger
        m_loadedSlots.push_back(n);
        // The copy has to be a separate object. The live trigger is shared and may be edited, and
        // comparing it with itself in save would always find it unchanged.
        m_loadedEvents.push_back(std::make_shared<const HylTrigger_5_6>(*t));
        m_triggers.push_back(std::move(t));
    }
    settings->endGroup();
}
