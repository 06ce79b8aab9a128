/*
 * Checks how epoch settings keep their event triggers in numbered key slots and how activity
 * records change the status of those triggers. Settings go through in-memory maps built from text,
 * so slots with gaps, foreign markers or leftovers can be written down directly and the saved keys
 * looked at one by one. The last test leaves storage aside: it gives each device its own copies of
 * the triggers and follows which objects a record reaches.
 */
#include <QtTest>

#include <memory>

#include "qtcommon/settings/CEpochSettings.h"
#include "support/SettingsText.h"

namespace {

std::shared_ptr<HylTrigger_5_6> eventTrigger(int number, int threshold = 100, int enabled = 1)
{
    auto t = std::make_shared<HylTrigger_5_6>(TEST_TYPE(5));
    t->setTrigNum(uint8_t(number));
    t->setThreshold(int16_t(threshold));
    t->setEnabled(uint8_t(enabled));
    t->setMinFreq(100);
    // Larger than a signed 32-bit number can hold, so the value survives saving and loading only
    // if it is treated as unsigned throughout.
    t->setMaxFreq(3000000000u);
    t->setDuration(4);
    t->eventTrg().flag = 0;
    return t;
}

// The regime inside the record's trigger is what matching triggers are expected to take over;
// state, number and device decide which ones match.
SActiveTrigger activity(uint8_t state, int number, uint8_t regime, const HylDeviceId &dev)
{
    SActiveTrigger r;
    r.state = state;
    r.devId = dev;
    r.trigger.setTrigNum(uint8_t(number));
    r.trigger.eventTrg().regime = regime;
    return r;
}

} // namespace

// Epoch settings: key slots of the program triggers, per-device copies and event status.
class TestEpochSettings : public QObject
{
    Q_OBJECT
private:
    static std::unique_ptr<KvlSettingsMap> ini(const QByteArray &text) { return settingsFromText(text); }

private slots:
    void defaults()
    {
        CEpochSettings e;
        QCOMPARE(e.epochOutputDir(), KvlSettings::defaultOutputDir());
        QCOMPARE(e.epochPrefix(), QStringLiteral("Epoch"));
        QCOMPARE(e.measEventDur(), -1);
        QVERIFY(e.trigBeepAlarm());
        QVERIFY(e.showDevTriggers());
        QVERIFY(e.triggers().empty());
        // The odd capital R is part of the stored key name. Correcting it would change the key
        // under which the value is written and looked up.
        QCOMPARE(CEpochSettings::keys().keyName(17), QStringLiteral("preTRigger"));
    }

    void saveClearsOldSlotsAndSkipsOtherKinds()
    {
        auto f = ini("");
        CEpochSettings e;
        e.setTriggers({eventTrigger(0), eventTrigger(1), eventTrigger(2), eventTrigger(3)});
        e.save(f.get(), QStringLiteral("Triggers"));
        // Two of the four entries can be stored, the other kind and the null are skipped. The
        // slots are numbered without gaps, so trigger 6 goes from place 2 in the list to slot 1,
        // and slots 2 and 3 of the first save must vanish.
        e.setTriggers({eventTrigger(5, -20), std::make_shared<HylTrigger_4>(), eventTrigger(6), nullptr});
        e.setMeasEventDur(7);
        e.save(f.get(), QStringLiteral("Triggers"));
        f->beginGroup(QStringLiteral("Triggers"));
        QVERIFY(f->contains(QStringLiteral("trigType1")));
        QVERIFY(!f->contains(QStringLiteral("trigType2")));
        QCOMPARE(f->value("trigNum1").toInt(), 6);
        QCOMPARE(f->value("trigThreshold0").toInt(), -20);
        QCOMPARE(f->value("trigMaxFreq0").toUInt(), 3000000000u);
        // Seven keys for the settings themselves and twelve for each of two triggers, 31 in all. A
        // leftover from the first save would raise the count, and a newly added key changes it
        // too.
        QCOMPARE(f->childKeys().size(), 7 + 2 * 12);
        f->endGroup();

        CEpochSettings back;
        back.load(f.get(), QStringLiteral("Triggers"));
        QCOMPARE(back.measEventDur(), 7);
        const HylTriggerList list = back.triggers();
        QCOMPARE(list.size(), size_t(2));
        const auto first = std::dynamic_pointer_cast<HylTrigger_5_6>(list.at(0));
        QVERIFY(first);
        QCOMPARE(first->threshold(), int16_t(-20));
        QCOMPARE(first->maxFreq(), 3000000000u);
        QCOMPARE(int(first->eventTrg().flag), 0);
        QVERIFY(back.compareTriggers({eventTrigger(5, -20), eventTrigger(6)}));
        // The comparison goes place by place: the same triggers in another order, or a shorter
        // list, do not count as equal.
        QVERIFY(!back.compareTriggers({eventTrigger(6), eventTrigger(5, -20)}));
        QVERIFY(!back.compareTriggers({eventTrigger(5, -20)}));
    }

    void loadsOnlyMarkedSlotsZeroToFour()
    {
        CEpochSettings e;
        e.setTriggers({eventTrigger(9)});
        // Slots 0 and 2 carry the marker 3 and are loaded. Slot 3 has another marker, and slot 5
        // lies past the last one read, 4. Trigger 9 from before is replaced.
        e.load(ini("[Triggers]\ntrigType0=3\ntrigNum0=1\ntrigType2=3\ntrigNum2=2\ntrigThreshold2=-20\n"
                   "trigType5=3\ntrigNum5=5\ntrigType3=2\ntrigNum3=3\n")
                   .get(),
               QStringLiteral("Triggers"));
        const HylTriggerList list = e.triggers();
        QCOMPARE(list.size(), size_t(2));
        QVERIFY(e.trigger(1));
        QVERIFY(e.trigger(2));
        QCOMPARE(e.trigger(2)->threshold(), int16_t(-20));
        QVERIFY(!e.trigger(5));
        QVERIFY(!e.trigger(3));
        // Cut down to 8 bits, 258 would become 2 and find a trigger, so the number has to be
        // compared before it is narrowed.
        QVERIFY(!e.trigger(258)); // 258 is no trigger number, not 2

        CEpochSettings keep;
        keep.setTriggers({eventTrigger(9)});
        // A missing group leaves the triggers alone, while a group that is there but lists none
        // clears them. The empty prefix gives Epoch, not an empty text.
        keep.load(ini("[Other]\nx=1\n").get(), QStringLiteral("Triggers"));
        QCOMPARE(keep.triggers().size(), size_t(1));
        keep.load(ini("[Triggers]\nEpochPrefix=\n").get(), QStringLiteral("Triggers"));
        QVERIFY(keep.triggers().empty());
        QCOMPARE(keep.epochPrefix(), QStringLiteral("Epoch"));
    }

    // Saved as loaded, the triggers keep their slots, gaps and all, and a slot that holds no event trigger
    // keeps its lines; once the triggers are others, they are numbered from 0.
    void loadedTriggersKeepTheirSlots()
    {
        auto f = ini("[Triggers]\ntrigType1=3\ntrigNum1=1\ntrigType3=3\ntrigNum3=2\ntrigThreshold3=-20\n"
                     "trigType4=x\ntrigNum4=9\n");
        CEpochSettings e;
        e.load(f.get(), QStringLiteral("Triggers"));
        QCOMPARE(e.triggers().size(), size_t(2));
        QStringList held;
        for (const KvlSettingsMap::Note &note : f->notes())
            held << note.key;
        QVERIFY2(held.contains("Triggers/trigType4") && held.contains("Triggers/trigNum4"),
                 qPrintable(held.join(u' ')));
        // An empty map, so slots 1 and 3 can only come from what the settings remember of the
        // load.
        auto saved = ini("");
        e.save(saved.get(), QStringLiteral("Triggers"));
        saved->beginGroup(QStringLiteral("Triggers"));
        QCOMPARE(saved->value("trigNum1").toInt(), 1);
        QCOMPARE(saved->value("trigNum3").toInt(), 2);
        QCOMPARE(saved->value("trigThreshold3").toInt(), -20);
        QVERIFY(!saved->contains("trigType0") && !saved->contains("trigType2"));
        saved->endGroup();

        // Trigger 2 was loaded from slot 3 but is now second in a changed list, so it is saved in
        // slot 1 and slot 3 is removed.
        e.setTriggers({eventTrigger(5), e.triggers().at(1)});
        e.save(saved.get(), QStringLiteral("Triggers"));
        saved->beginGroup(QStringLiteral("Triggers"));
        QCOMPARE(saved->value("trigNum0").toInt(), 5);
        QCOMPARE(saved->value("trigNum1").toInt(), 2);
        QVERIFY(!saved->contains("trigType3"));
    }

    void perDeviceCopiesAndEventStatus()
    {
        const HylDeviceId a(HylDeviceType(5), 1), b(HylDeviceType(5), 2), c(HylDeviceType(5), 3);
        CEpochSettings e;
        e.reloadProgTriggers({a, b});
        QVERIFY(e.triggersByDevId(a).empty());

        e.setTriggers({eventTrigger(3), std::make_shared<HylTrigger_4>(), eventTrigger(4, 100, 0)});
        QVERIFY(e.hasActiveTriggers());
        e.reloadProgTriggers({a, b, c});
        const HylTriggerList la = e.triggersByDevId(a), lb = e.triggersByDevId(b);
        QCOMPARE(la.size(), size_t(2));
        // Compares pointers: each device has objects of its own, apart from the program's, though
        // compare finds the values equal. The disabled trigger is copied too; only the other kind
        // is left out.
        QVERIFY(la.at(0) != lb.at(0));
        QVERIFY(la.at(0) != e.triggers().at(0));
        QVERIFY(la.at(0)->compare(e.triggers().at(0).get()));

        const CEpochSettings copy(e); // shares every trigger object
        // Reaches the program's trigger 3, seen through the copy that shares it, and the copy held
        // for device a. The one held for b keeps regime 0.
        e.handleTrigActive(activity(2, 3, 2, a));
        QCOMPARE(int(copy.trigger(3)->trgRegime()), 2);
        QCOMPARE(int(copy.trigger(4)->trgRegime()), 0);
        QCOMPARE(int(e.triggerByDevId(a, 3)->trgRegime()), 2);
        QCOMPARE(int(e.triggerByDevId(b, 3)->trgRegime()), 0);

        // Number 99 matches no trigger, yet state 14 sets the regimes back to 0, device a's copy
        // included, which had been 2.
        e.handleTrigActive(activity(14, 99, 0, a)); // a stream stop reaches every trigger
        QCOMPARE(int(e.trigger(3)->trgRegime()), 0);
        e.handleTrigActive(activity(9, 4, 1, a)); // state 9 matches by number only
        QCOMPARE(int(e.trigger(4)->trgRegime()), 1);
        QCOMPARE(int(e.trigger(3)->trgRegime()), 0);
        const HylDeviceId none(HylDeviceType(5), 77);
        // For a device without copies the program's trigger still takes regime 3, but a's copy
        // stays at 0 and no copies are made for the unknown device.
        e.handleTrigActive(activity(2, 3, 3, none));
        QCOMPARE(int(e.trigger(3)->trgRegime()), 3);
        QCOMPARE(int(e.triggerByDevId(a, 3)->trgRegime()), 0);
        QVERIFY(!e.triggerByDevId(none, 3));

        e.setTriggers({eventTrigger(4, 100, 0)});
        QVERIFY(!e.hasActiveTriggers());
    }
};

QTEST_GUILESS_MAIN(TestEpochSettings)
#include "tst_epochsettings.moc"
